/*
 * Computes SHA-1 digests, either in steps (Sha1_Begin, then any number of Sha1_Append or Sha1_Hash
 * calls, then Sha1_End once) or in one call with Sha1_Digest. Sha1_Append keeps a 64-bit byte
 * count split over two words and collects partial blocks in ctx->buffer. Each full 64-byte block
 * goes to Sha1Blocks, which uses the accelerated routine when one is active and otherwise the
 * unrolled 80 rounds below. Sha1_End feeds the padding and the bit length back through
 * Sha1_Append, so they are buffered and compressed exactly like message bytes.
 */
#include "crypto/primitives/sha1.h"

#include <cstring>

#include "crypto/primitives/digest_accel.h"
#include "crypto/primitives/digest_bytes.h"
#include "crypto/primitives/secure_wipe.h"

using namespace digest_detail;

namespace {

// Compresses `blocks` consecutive 64-byte blocks into state.
void Sha1Blocks(uint32_t state[5], const uint8_t* p, size_t blocks) {
    // When DigestAccel_Active() reports true, every block goes to DigestAccel_Sha1Blocks and the
    // portable rounds below do not run.
    if (DigestAccel_Active()) {
        DigestAccel_Sha1Blocks(state, p, blocks);
        return;
    }
    uint32_t W[16];
    for (; blocks > 0; --blocks, p += 64) {
        for (int k = 0; k < 16; ++k) W[k] = LoadBe32(p + 4 * k);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

// The schedule lives in a 16-word ring, so W[t&15] is overwritten in place; for t=16 it becomes
// rotl(W[13]^W[8]^W[2]^W[0],1), the words at t-3, t-8, t-14 and t-16.
#define SHA1_W(t) (W[(t)&15] = Rotl32(W[((t) + 13) & 15] ^ W[((t) + 8) & 15] ^ W[((t) + 2) & 15] ^ W[(t)&15], 1))
// Registers are never moved: each round call names them in a rotated order, and after five calls
// the names are back where they started, which is why SHA1_5 is the unit of unrolling.
#define SHA1_R(a, b, c, d, e, f, k, w)   \
    e += Rotl32(a, 5) + (f) + (k) + (w); \
    b = Rotl32(b, 30);
// F1 picks c or d bit by bit according to b, F2 is parity and F3 is majority, each written with
// few operations.
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define SHA1_5(t, f, k, X)                         \
    SHA1_R(a, b, c, d, e, f(b, c, d), k, X(t))     \
    SHA1_R(e, a, b, c, d, f(a, b, c), k, X(t + 1)) \
    SHA1_R(d, e, a, b, c, f(e, a, b), k, X(t + 2)) \
    SHA1_R(c, d, e, a, b, f(d, e, a), k, X(t + 3)) \
    SHA1_R(b, c, d, e, a, f(c, d, e), k, X(t + 4))
#define SHA1_W0(t) W[t]

        // Rounds 0 to 15 read the message words as loaded; from round 16 on SHA1_W builds each
        // word while overwriting the slot it replaces.
        SHA1_5(0, SHA1_F1, 0x5a827999, SHA1_W0)
        SHA1_5(5, SHA1_F1, 0x5a827999, SHA1_W0)
        SHA1_5(10, SHA1_F1, 0x5a827999, SHA1_W0)
        SHA1_R(a, b, c, d, e, SHA1_F1(b, c, d), 0x5a827999, W[15])
        SHA1_R(e, a, b, c, d, SHA1_F1(a, b, c), 0x5a827999, SHA1_W(16))
        SHA1_R(d, e, a, b, c, SHA1_F1(e, a, b), 0x5a827999, SHA1_W(17))
        SHA1_R(c, d, e, a, b, SHA1_F1(d, e, a), 0x5a827999, SHA1_W(18))
        SHA1_R(b, c, d, e, a, SHA1_F1(c, d, e), 0x5a827999, SHA1_W(19))
        SHA1_5(20, SHA1_F2, 0x6ed9eba1, SHA1_W)
        SHA1_5(25, SHA1_F2, 0x6ed9eba1, SHA1_W)
        SHA1_5(30, SHA1_F2, 0x6ed9eba1, SHA1_W)
        SHA1_5(35, SHA1_F2, 0x6ed9eba1, SHA1_W)
        SHA1_5(40, SHA1_F3, 0x8f1bbcdc, SHA1_W)
        SHA1_5(45, SHA1_F3, 0x8f1bbcdc, SHA1_W)
        SHA1_5(50, SHA1_F3, 0x8f1bbcdc, SHA1_W)
        SHA1_5(55, SHA1_F3, 0x8f1bbcdc, SHA1_W)
        SHA1_5(60, SHA1_F2, 0xca62c1d6, SHA1_W)
        SHA1_5(65, SHA1_F2, 0xca62c1d6, SHA1_W)
        SHA1_5(70, SHA1_F2, 0xca62c1d6, SHA1_W)
        SHA1_5(75, SHA1_F2, 0xca62c1d6, SHA1_W)

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
    SecureWipe(W, sizeof W);  // may hold key pads
}

}  // namespace

void Sha1_Begin(Sha1Context* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->state[4] = 0xc3d2e1f0;
}

void Sha1_Compress(Sha1Context* ctx, const uint8_t block[64]) { Sha1Blocks(ctx->state, block, 1); }

// i is the fill level of the buffer, taken before the count grows. The carry test catches
// wrap-around: with count[0]=0xFFFFFFF0 and length 0x20, the sum wraps to 0x10, which is less than
// 0x20, so count[1] is incremented.
void Sha1_Append(Sha1Context* ctx, const void* data, uint32_t length) {
    if (length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t i = ctx->count[0] & 63;
    if ((ctx->count[0] += length) < length) ctx->count[1]++;
    FeedBlocks<64>(
        ctx->buffer, i, p, length, [ctx] { Sha1Blocks(ctx->state, ctx->buffer, 1); },
        [ctx](const uint8_t* q, size_t n) { Sha1Blocks(ctx->state, q, n); });
}

void Sha1_Hash(Sha1Context* ctx, const void* data, int32_t length) {
    if (length > 0) Sha1_Append(ctx, data, uint32_t(length));
}

void Sha1_End(Sha1Context* ctx, uint8_t out[20]) {
    static const uint8_t kPad[64] = {0x80};
    uint32_t low = ctx->count[0], high = ctx->count[1];
    uint32_t i = low & 63;
    // The pad brings the count to 56 mod 64, leaving exactly 8 bytes for the length: i=0 adds 56
    // bytes, and i=60 adds 60 bytes, for 120 in total, which is 56 mod 64.
    Sha1_Append(ctx, kPad, i < 56 ? 56 - i : 120 - i);
    uint8_t len[8];
    // The byte count is turned into a bit count across two words: the top 3 bits of low move into
    // high, so low=0x20000000 adds 1 to the high word.
    StoreBe32(len, (high << 3) | (low >> 29));
    StoreBe32(len + 4, low << 3);
    Sha1_Append(ctx, len, 8);
    for (int k = 0; k < 5; ++k) StoreBe32(out + 4 * k, ctx->state[k]);
}

void Sha1_Digest(const void* data, int32_t length, uint8_t out[20]) {
    Sha1Context ctx;
    Sha1_Begin(&ctx);
    if (length > 0) Sha1_Append(&ctx, data, uint32_t(length));
    Sha1_End(&ctx, out);
    SecureWipe(&ctx, sizeof ctx);
}
