/*
 * Computes MD5 digests. Md5_Update keeps a 64-bit bit count and feeds data through FeedBlocks,
 * which collects a partial block in ctx->buffer and compresses whole blocks straight from the
 * input. Md5_Final pads so that 56 bytes of the last block stay in the buffer, then builds that
 * block's words itself with the saved bit count and writes the little-endian digest into
 * ctx->digest. Md5_Transform, Md5_TransformBytes and Md5_FinalRaw reach the compression and
 * running state directly, with no padding or count change. Md5_Init must run first, since it sets
 * count and state.
 */
#include "crypto/primitives/md5.h"

#include <cstring>

#include "crypto/primitives/digest_bytes.h"
#include "crypto/primitives/secure_wipe.h"

using namespace digest_detail;

namespace {

// F takes y where x is 1 and z where x is 0, in one operation fewer than (x & y) | (~x & z).
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// G = (b & d) | (c & ~d): the two halves never share a bit, so they may be
// added, and the half without b is ready early.
#define MD5_STEP_G(a, b, c, d, x, t, s) \
    (a) += (x) + (t) + ((c) & ~(d));    \
    (a) += (b) & (d);                   \
    (a) = Rotl32((a), (s)) + (b);
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// The message word and constant are added first, off the chain through b.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
    (a) += (x) + (t);                    \
    (a) += f((b), (c), (d));             \
    (a) = Rotl32((a), (s)) + (b);

inline void Md5Compress(uint32_t state[4], const uint32_t* X) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Round 1 reads the words in order; rounds 2 to 4 use permuted orders. Each step writes the
    // next of a, d, c, b, so the names line up again every four steps.
    MD5_STEP(MD5_F, a, b, c, d, X[0], 0xd76aa478, 7)
    MD5_STEP(MD5_F, d, a, b, c, X[1], 0xe8c7b756, 12)
    MD5_STEP(MD5_F, c, d, a, b, X[2], 0x242070db, 17)
    MD5_STEP(MD5_F, b, c, d, a, X[3], 0xc1bdceee, 22)
    MD5_STEP(MD5_F, a, b, c, d, X[4], 0xf57c0faf, 7)
    MD5_STEP(MD5_F, d, a, b, c, X[5], 0x4787c62a, 12)
    MD5_STEP(MD5_F, c, d, a, b, X[6], 0xa8304613, 17)
    MD5_STEP(MD5_F, b, c, d, a, X[7], 0xfd469501, 22)
    MD5_STEP(MD5_F, a, b, c, d, X[8], 0x698098d8, 7)
    MD5_STEP(MD5_F, d, a, b, c, X[9], 0x8b44f7af, 12)
    MD5_STEP(MD5_F, c, d, a, b, X[10], 0xffff5bb1, 17)
    MD5_STEP(MD5_F, b, c, d, a, X[11], 0x895cd7be, 22)
    MD5_STEP(MD5_F, a, b, c, d, X[12], 0x6b901122, 7)
    MD5_STEP(MD5_F, d, a, b, c, X[13], 0xfd987193, 12)
    MD5_STEP(MD5_F, c, d, a, b, X[14], 0xa679438e, 17)
    MD5_STEP(MD5_F, b, c, d, a, X[15], 0x49b40821, 22)

    MD5_STEP_G(a, b, c, d, X[1], 0xf61e2562, 5)
    MD5_STEP_G(d, a, b, c, X[6], 0xc040b340, 9)
    MD5_STEP_G(c, d, a, b, X[11], 0x265e5a51, 14)
    MD5_STEP_G(b, c, d, a, X[0], 0xe9b6c7aa, 20)
    MD5_STEP_G(a, b, c, d, X[5], 0xd62f105d, 5)
    MD5_STEP_G(d, a, b, c, X[10], 0x02441453, 9)
    MD5_STEP_G(c, d, a, b, X[15], 0xd8a1e681, 14)
    MD5_STEP_G(b, c, d, a, X[4], 0xe7d3fbc8, 20)
    MD5_STEP_G(a, b, c, d, X[9], 0x21e1cde6, 5)
    MD5_STEP_G(d, a, b, c, X[14], 0xc33707d6, 9)
    MD5_STEP_G(c, d, a, b, X[3], 0xf4d50d87, 14)
    MD5_STEP_G(b, c, d, a, X[8], 0x455a14ed, 20)
    MD5_STEP_G(a, b, c, d, X[13], 0xa9e3e905, 5)
    MD5_STEP_G(d, a, b, c, X[2], 0xfcefa3f8, 9)
    MD5_STEP_G(c, d, a, b, X[7], 0x676f02d9, 14)
    MD5_STEP_G(b, c, d, a, X[12], 0x8d2a4c8a, 20)

    MD5_STEP(MD5_H, a, b, c, d, X[5], 0xfffa3942, 4)
    MD5_STEP(MD5_H, d, a, b, c, X[8], 0x8771f681, 11)
    MD5_STEP(MD5_H, c, d, a, b, X[11], 0x6d9d6122, 16)
    MD5_STEP(MD5_H, b, c, d, a, X[14], 0xfde5380c, 23)
    MD5_STEP(MD5_H, a, b, c, d, X[1], 0xa4beea44, 4)
    MD5_STEP(MD5_H, d, a, b, c, X[4], 0x4bdecfa9, 11)
    MD5_STEP(MD5_H, c, d, a, b, X[7], 0xf6bb4b60, 16)
    MD5_STEP(MD5_H, b, c, d, a, X[10], 0xbebfbc70, 23)
    MD5_STEP(MD5_H, a, b, c, d, X[13], 0x289b7ec6, 4)
    MD5_STEP(MD5_H, d, a, b, c, X[0], 0xeaa127fa, 11)
    MD5_STEP(MD5_H, c, d, a, b, X[3], 0xd4ef3085, 16)
    MD5_STEP(MD5_H, b, c, d, a, X[6], 0x04881d05, 23)
    MD5_STEP(MD5_H, a, b, c, d, X[9], 0xd9d4d039, 4)
    MD5_STEP(MD5_H, d, a, b, c, X[12], 0xe6db99e5, 11)
    MD5_STEP(MD5_H, c, d, a, b, X[15], 0x1fa27cf8, 16)
    MD5_STEP(MD5_H, b, c, d, a, X[2], 0xc4ac5665, 23)

    MD5_STEP(MD5_I, a, b, c, d, X[0], 0xf4292244, 6)
    MD5_STEP(MD5_I, d, a, b, c, X[7], 0x432aff97, 10)
    MD5_STEP(MD5_I, c, d, a, b, X[14], 0xab9423a7, 15)
    MD5_STEP(MD5_I, b, c, d, a, X[5], 0xfc93a039, 21)
    MD5_STEP(MD5_I, a, b, c, d, X[12], 0x655b59c3, 6)
    MD5_STEP(MD5_I, d, a, b, c, X[3], 0x8f0ccc92, 10)
    MD5_STEP(MD5_I, c, d, a, b, X[10], 0xffeff47d, 15)
    MD5_STEP(MD5_I, b, c, d, a, X[1], 0x85845dd1, 21)
    MD5_STEP(MD5_I, a, b, c, d, X[8], 0x6fa87e4f, 6)
    MD5_STEP(MD5_I, d, a, b, c, X[15], 0xfe2ce6e0, 10)
    MD5_STEP(MD5_I, c, d, a, b, X[6], 0xa3014314, 15)
    MD5_STEP(MD5_I, b, c, d, a, X[13], 0x4e0811a1, 21)
    MD5_STEP(MD5_I, a, b, c, d, X[4], 0xf7537e82, 6)
    MD5_STEP(MD5_I, d, a, b, c, X[11], 0xbd3af235, 10)
    MD5_STEP(MD5_I, c, d, a, b, X[2], 0x2ad7d2bb, 15)
    MD5_STEP(MD5_I, b, c, d, a, X[9], 0xeb86d391, 21)

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Whole blocks straight from bytes, read as little-endian words. The word
// copy (which may hold key pads) is wiped once at the end.
void Md5Blocks(uint32_t state[4], const uint8_t* p, size_t blocks) {
    // Md5Compress adds into state, so passing the caller's array chains many blocks without
    // copying.
    CompressBlocks<uint32_t, LoadLe32>(p, blocks, [state](const uint32_t* X) { Md5Compress(state, X); });
}

void WriteState(Md5Context* ctx) {
    // Each state word is written least significant byte first, A at digest[0..3].
    for (int k = 0; k < 4; ++k) StoreLe32(ctx->digest + 4 * k, ctx->state[k]);
}

}  // namespace

void Md5_Init(Md5Context* ctx) {
    // The count is in bits, split over two 32-bit words.
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void Md5_Update(Md5Context* ctx, const void* data, uint32_t length) {
    if (length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The offset in the current block is bits / 8 mod 64: after 100 bytes count[0] is 800, giving
    // offset 36.
    uint32_t i = (ctx->count[0] >> 3) & 63;
    // length << 3 drops the top three bits of length; they go to the high word as length >> 29.
    // Example: length 0x20000000 adds 0 to the low word and 1 to the high word. A wrapped low sum
    // is smaller than the old value, which carries one into count[1].
    uint32_t low = ctx->count[0] + (length << 3);
    if (low < ctx->count[0]) ctx->count[1]++;
    ctx->count[0] = low;
    ctx->count[1] += length >> 29;
    // The first lambda compresses the buffer once filled; the second takes whole blocks straight
    // from p.
    FeedBlocks<64>(
        ctx->buffer, i, p, length, [ctx] { Md5Blocks(ctx->state, ctx->buffer, 1); },
        [ctx](const uint8_t* q, size_t n) { Md5Blocks(ctx->state, q, n); });
}

void Md5_Transform(uint32_t state[4], const uint32_t block[16]) { Md5Compress(state, block); }

void Md5_TransformBytes(Md5Context* ctx, const void* data, size_t available) {
    // Zero-initialised, so bytes past available, or the whole block when data is null, count as
    // zero.
    uint8_t block[64] = {};
    if (data != nullptr) std::memcpy(block, data, available < 64 ? available : 64);
    Md5Blocks(ctx->state, block, 1);
    SecureWipe(block, sizeof block);
}

void Md5_Final(Md5Context* ctx) {
    static const uint8_t kPad[64] = {0x80};
    // The count is read before padding because Md5_Update below adds the padding to it.
    uint32_t low = ctx->count[0], high = ctx->count[1];
    uint32_t i = (low >> 3) & 63;
    // Pads until 56 bytes of a block are used: offset 10 gets 46 bytes (0x80 then zeros); offset
    // 60 gets 60, which completes this block and leaves 56 in the next. The most needed is 64, at
    // offset 56, which kPad covers.
    Md5_Update(ctx, kPad, i < 56 ? 56 - i : 120 - i);
    uint32_t X[16];
    // Those 56 bytes are still uncompressed in the buffer, so the last block is built here from
    // them plus the saved count in words 14 and 15.
    for (int k = 0; k < 14; ++k) X[k] = LoadLe32(ctx->buffer + 4 * k);
    X[14] = low;
    X[15] = high;
    Md5Compress(ctx->state, X);
    WriteState(ctx);
    SecureWipe(X, sizeof X);
}

// Adds no padding or count, so the digest is the state after the blocks compressed so far; bytes
// waiting in buffer are left out.
void Md5_FinalRaw(Md5Context* ctx) { WriteState(ctx); }
