/*
 * Computes SHA-224 and SHA-256 over 32-bit words and SHA-384 and SHA-512 over 64-bit words, either
 * through a Begin/Hash/End sequence per context or with the one-shot Digest calls. The Sha2_*
 * calls select a variant by ctx->digestLength and forward to the 256 or 512 path in the union.
 * Hash buffers bytes until a block is full, converts it to big-endian words in ctx->buffer and
 * compresses it; whole blocks taken straight from the input go through Sha256Blocks or
 * Sha512Blocks instead. Finish pads the block in place, writes the bit length into its last two
 * words, compresses it and copies out a prefix of the state.
 */
#include "crypto/primitives/sha2.h"

#include <cstring>

#include "crypto/primitives/digest_accel.h"
#include "crypto/primitives/digest_bytes.h"
#include "crypto/primitives/secure_wipe.h"
#include "crypto/primitives/sha256_constants.h"

using namespace digest_detail;

namespace {

// One constant per SHA-512 round, read by SHA2_PASS as K[r + j].
const uint64_t K512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL, 0x3956c25bf348b538ULL,
    0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL, 0xd807aa98a3030242ULL, 0x12835b0145706fbeULL,
    0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL, 0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL,
    0xc19bf174cf692694ULL, 0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL, 0x983e5152ee66dfabULL,
    0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL, 0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL,
    0x06ca6351e003826fULL, 0x142929670a0e6e70ULL, 0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL,
    0x53380d139d95b3dfULL, 0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL, 0xd192e819d6ef5218ULL,
    0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL, 0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL,
    0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL, 0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL,
    0x682e6ff3d6b2b8a3ULL, 0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL, 0xca273eceea26619cULL,
    0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL, 0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL,
    0x113f9804bef90daeULL, 0x1b710b35131c471bULL, 0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL,
    0x431d67c49c100d4cULL, 0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

// Rounds in passes of sixteen over a rolling 16-word schedule.
#define SHA2_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// CH picks y or z bit by bit according to x; MAJ is bitwise majority, shared by both word sizes.
#define SHA2_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))

#define S256_S0(x) (Rotr32(x, 2) ^ Rotr32(x, 13) ^ Rotr32(x, 22))
#define S256_S1(x) (Rotr32(x, 6) ^ Rotr32(x, 11) ^ Rotr32(x, 25))
#define S256_s0(x) (Rotr32(x, 7) ^ Rotr32(x, 18) ^ ((x) >> 3))
#define S256_s1(x) (Rotr32(x, 17) ^ Rotr32(x, 19) ^ ((x) >> 10))

#define S512_S0(x) (Rotr64(x, 28) ^ Rotr64(x, 34) ^ Rotr64(x, 39))
#define S512_S1(x) (Rotr64(x, 14) ^ Rotr64(x, 18) ^ Rotr64(x, 41))
#define S512_s0(x) (Rotr64(x, 1) ^ Rotr64(x, 8) ^ ((x) >> 7))
#define S512_s1(x) (Rotr64(x, 19) ^ Rotr64(x, 61) ^ ((x) >> 6))

// T1 is accumulated into h, d receives T1, and then h becomes T1+T2. The caller shifts the
// argument order by one each round, so no register is ever copied.
#define SHA2_ROUND(S0, S1, a, b, c, d, e, f, g, h, k, w) \
    h += S1(e) + SHA2_CH(e, f, g) + (k) + (w);           \
    d += h;                                              \
    h += S0(a) + SHA2_MAJ(a, b, c);

// This adds to the slot of W[j-16] in the 16-word ring: (j+14)&15 is j-2, (j+9)&15 is j-7 and
// (j+1)&15 is j-15. For example, the first expanded round rebuilds W[0] from W[14], W[9] and W[1].
#define SHA2_EXPAND(s0, s1, W, j) (W[(j)&15] += s1(W[((j) + 14) & 15]) + W[((j) + 9) & 15] + s0(W[((j) + 1) & 15]))

// A pass is 16 rounds, run as two sets of eight argument rotations. r must be set by the caller to
// the number of the pass's first round, because K is indexed by r + j while WX only sees j within
// the pass.
#define SHA2_PASS(S0, S1, K, WX)                                            \
    for (int j = 0; j < 16; j += 8) {                                       \
        SHA2_ROUND(S0, S1, a, b, c, d, e, f, g, h, K[r + j + 0], WX(j + 0)) \
        SHA2_ROUND(S0, S1, h, a, b, c, d, e, f, g, K[r + j + 1], WX(j + 1)) \
        SHA2_ROUND(S0, S1, g, h, a, b, c, d, e, f, K[r + j + 2], WX(j + 2)) \
        SHA2_ROUND(S0, S1, f, g, h, a, b, c, d, e, K[r + j + 3], WX(j + 3)) \
        SHA2_ROUND(S0, S1, e, f, g, h, a, b, c, d, K[r + j + 4], WX(j + 4)) \
        SHA2_ROUND(S0, S1, d, e, f, g, h, a, b, c, K[r + j + 5], WX(j + 5)) \
        SHA2_ROUND(S0, S1, c, d, e, f, g, h, a, b, K[r + j + 6], WX(j + 6)) \
        SHA2_ROUND(S0, S1, b, c, d, e, f, g, h, a, K[r + j + 7], WX(j + 7)) \
    }

// W holds the sixteen message words of the block; it is used as the schedule.
void Sha256Rounds(uint32_t state[8], uint32_t W[16]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    int r = 0;
#define W256_FIRST(j) W[j]
#define W256_NEXT(j) SHA2_EXPAND(S256_s0, S256_s1, W, j)
    // The first pass (r = 0) uses the message words unchanged; the loop then runs expanding passes
    // at r = 16, 32 and 48, for 64 rounds in total. W is overwritten, so callers pass a scratch
    // copy.
    SHA2_PASS(S256_S0, S256_S1, kSha256K, W256_FIRST)
    for (r = 16; r < 64; r += 16) {
        SHA2_PASS(S256_S0, S256_S1, kSha256K, W256_NEXT)
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void Sha512Rounds(uint64_t state[8], uint64_t W[16]) {
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    int r = 0;
#define W512_FIRST(j) W[j]
#define W512_NEXT(j) SHA2_EXPAND(S512_s0, S512_s1, W, j)
    // The same pass structure, with four expanding passes at r = 16 to 64, gives the 80 rounds.
    SHA2_PASS(S512_S0, S512_S1, K512, W512_FIRST)
    for (r = 16; r < 80; r += 16) {
        SHA2_PASS(S512_S0, S512_S1, K512, W512_NEXT)
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void Sha256Blocks(uint32_t state[8], const uint8_t* p, size_t blocks) {
    // Only SHA-256 blocks have an accelerated branch; Sha512Blocks below always uses the portable
    // rounds.
    if (DigestAccel_Active()) {
        DigestAccel_Sha256Blocks(state, p, blocks);
        return;
    }
    CompressBlocks<uint32_t, LoadBe32>(p, blocks, [state](uint32_t* W) { Sha256Rounds(state, W); });
}

void Sha512Blocks(uint64_t state[8], const uint8_t* p, size_t blocks) {
    CompressBlocks<uint64_t, LoadBe64>(p, blocks, [state](uint64_t* W) { Sha512Rounds(state, W); });
}

const uint32_t kInit224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                              0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
const uint32_t kInit256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
const uint64_t kInit384[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                              0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                              0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
const uint64_t kInit512[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                              0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                              0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

}  // namespace

void Sha224_Begin(Sha256Context* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    std::memcpy(ctx->state, kInit224, sizeof kInit224);
}
void Sha256_Begin(Sha256Context* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    std::memcpy(ctx->state, kInit256, sizeof kInit256);
}

// ctx->buffer must already hold the block as host-order words. They are copied because the rounds
// expand the schedule in place and would otherwise overwrite the buffer.
void Sha256_Compress(Sha256Context* ctx) {
    uint32_t W[16];
    std::memcpy(W, ctx->buffer, sizeof W);
    Sha256Rounds(ctx->state, W);
    SecureWipe(W, sizeof W);
}

void Sha256_Hash(const void* data, uint32_t length, Sha256Context* ctx) {
    if (length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint8_t* buf = reinterpret_cast<uint8_t*>(ctx->buffer);
    // i is the byte offset within the current 64-byte block, taken before the count grows. The
    // carry into count[1] works as in a 64-bit add.
    uint32_t i = ctx->count[0] & 63;
    if ((ctx->count[0] += length) < length) ctx->count[1]++;
    FeedBlocks<64>(
        buf, i, p, length,
        [ctx, buf] {
            // Converting in place is sound because word k is read from bytes 4k to 4k+3 before
            // slot k is written, and no later word reads those bytes.
            for (int k = 0; k < 16; ++k) ctx->buffer[k] = LoadBe32(buf + 4 * k);
            Sha256_Compress(ctx);
        },
        [ctx](const uint8_t* q, size_t n) { Sha256Blocks(ctx->state, q, n); });
}

void Sha256_Finish(uint8_t* out, Sha256Context* ctx, int digestLength) {
    uint8_t* buf = reinterpret_cast<uint8_t*>(ctx->buffer);
    uint32_t low = ctx->count[0], high = ctx->count[1];
    uint32_t i = low & 63;
    // The 0x80 byte always fits, since i is at most 63. For example, 55 buffered bytes leave i=56,
    // so the length still fits in this block; 56 bytes leave i=57, so this block is zero-filled
    // and compressed first.
    buf[i++] = 0x80;
    if (i > 56) {
        std::memset(buf + i, 0, 64 - i);
        for (int k = 0; k < 16; ++k) ctx->buffer[k] = LoadBe32(buf + 4 * k);
        Sha256_Compress(ctx);
        i = 0;
    }
    std::memset(buf + i, 0, 56 - i);
    for (int k = 0; k < 14; ++k) ctx->buffer[k] = LoadBe32(buf + 4 * k);
    // The byte count becomes a bit count: the top three bits of low move into the high word, and
    // the length fills the last two schedule words.
    ctx->buffer[14] = (high << 3) | (low >> 29);
    ctx->buffer[15] = low << 3;
    Sha256_Compress(ctx);
    // Values above 32 are capped, and zero or negative values write nothing. The context is not
    // reset afterwards.
    if (digestLength > 32) digestLength = 32;
    uint8_t full[32];
    for (int k = 0; k < 8; ++k) StoreBe32(full + 4 * k, ctx->state[k]);
    if (digestLength > 0) std::memcpy(out, full, size_t(digestLength));
    SecureWipe(full, sizeof full);
}

void Sha224_End(uint8_t out[28], Sha256Context* ctx) { Sha256_Finish(out, ctx, 28); }
void Sha256_End(uint8_t out[32], Sha256Context* ctx) { Sha256_Finish(out, ctx, 32); }

void Sha224_Digest(uint8_t out[28], const void* data, uint32_t length) {
    Sha256Context ctx;
    Sha224_Begin(&ctx);
    Sha256_Hash(data, length, &ctx);
    Sha224_End(out, &ctx);
    SecureWipe(&ctx, sizeof ctx);
}
void Sha256_Digest(uint8_t out[32], const void* data, uint32_t length) {
    Sha256Context ctx;
    Sha256_Begin(&ctx);
    Sha256_Hash(data, length, &ctx);
    Sha256_End(out, &ctx);
    SecureWipe(&ctx, sizeof ctx);
}

void Sha384_Begin(Sha512Context* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    std::memcpy(ctx->state, kInit384, sizeof kInit384);
}
void Sha512_Begin(Sha512Context* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    std::memcpy(ctx->state, kInit512, sizeof kInit512);
}

void Sha512_Compress(Sha512Context* ctx) {
    uint64_t W[16];
    std::memcpy(W, ctx->buffer, sizeof W);
    Sha512Rounds(ctx->state, W);
    SecureWipe(W, sizeof W);
}

void Sha512_Hash(const void* data, uint32_t length, Sha512Context* ctx) {
    if (length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint8_t* buf = reinterpret_cast<uint8_t*>(ctx->buffer);
    // Blocks are 128 bytes here, and the count halves are 64-bit words.
    uint32_t i = uint32_t(ctx->count[0] & 127);
    if ((ctx->count[0] += length) < length) ctx->count[1]++;
    FeedBlocks<128>(
        buf, i, p, length,
        [ctx, buf] {
            for (int k = 0; k < 16; ++k) ctx->buffer[k] = LoadBe64(buf + 8 * k);
            Sha512_Compress(ctx);
        },
        [ctx](const uint8_t* q, size_t n) { Sha512Blocks(ctx->state, q, n); });
}

void Sha512_Finish(uint8_t* out, Sha512Context* ctx, int digestLength) {
    uint8_t* buf = reinterpret_cast<uint8_t*>(ctx->buffer);
    uint64_t low = ctx->count[0], high = ctx->count[1];
    uint32_t i = uint32_t(low & 127);
    buf[i++] = 0x80;
    // The length field is 16 bytes, so the marker must land at or before byte 112 to share its
    // block with it.
    if (i > 112) {
        std::memset(buf + i, 0, 128 - i);
        for (int k = 0; k < 16; ++k) ctx->buffer[k] = LoadBe64(buf + 8 * k);
        Sha512_Compress(ctx);
        i = 0;
    }
    std::memset(buf + i, 0, 112 - i);
    for (int k = 0; k < 14; ++k) ctx->buffer[k] = LoadBe64(buf + 8 * k);
    // Same as the 256 case, but with 64-bit words the three carried bits come from bit 61 and up.
    ctx->buffer[14] = (high << 3) | (low >> 61);
    ctx->buffer[15] = low << 3;
    Sha512_Compress(ctx);
    if (digestLength > 64) digestLength = 64;
    uint8_t full[64];
    for (int k = 0; k < 8; ++k) StoreBe64(full + 8 * k, ctx->state[k]);
    if (digestLength > 0) std::memcpy(out, full, size_t(digestLength));
    SecureWipe(full, sizeof full);
}

void Sha384_End(uint8_t out[48], Sha512Context* ctx) { Sha512_Finish(out, ctx, 48); }
void Sha512_End(uint8_t out[64], Sha512Context* ctx) { Sha512_Finish(out, ctx, 64); }

void Sha384_Digest(uint8_t out[48], const void* data, uint32_t length) {
    Sha512Context ctx;
    Sha384_Begin(&ctx);
    Sha512_Hash(data, length, &ctx);
    Sha384_End(out, &ctx);
    SecureWipe(&ctx, sizeof ctx);
}
void Sha512_Digest(uint8_t out[64], const void* data, uint32_t length) {
    Sha512Context ctx;
    Sha512_Begin(&ctx);
    Sha512_Hash(data, length, &ctx);
    Sha512_End(out, &ctx);
    SecureWipe(&ctx, sizeof ctx);
}

// Each size is accepted either in bytes or in bits, so 28 and 224 both give 28.
int Sha2_DigestLength(int size) {
    switch (size) {
        case 28:
        case 224: return 28;
        case 32:
        case 256: return 32;
        case 48:
        case 384: return 48;
        case 64:
        case 512: return 64;
        default: return 0;
    }
}

int Sha2_Begin(int size, Sha2Context* ctx) {
    int len = Sha2_DigestLength(size);
    // The digest length chooses the union member: 28 and 32 use ctx256, 48 and 64 use ctx512. Hash
    // and End must therefore see the same digestLength that was set here.
    switch (len) {
        case 28: Sha224_Begin(&ctx->u.ctx256); break;
        case 32: Sha256_Begin(&ctx->u.ctx256); break;
        case 48: Sha384_Begin(&ctx->u.ctx512); break;
        case 64: Sha512_Begin(&ctx->u.ctx512); break;
        default: return 0;
    }
    ctx->digestLength = len;
    return 1;
}

void Sha2_Hash(const void* data, uint32_t length, Sha2Context* ctx) {
    // Any other digestLength, such as on a context that Sha2_Begin refused, makes this a no-op.
    switch (ctx->digestLength) {
        case 28:
        case 32: Sha256_Hash(data, length, &ctx->u.ctx256); break;
        case 48:
        case 64: Sha512_Hash(data, length, &ctx->u.ctx512); break;
        default: break;
    }
}

void Sha2_End(uint8_t* out, Sha2Context* ctx) {
    switch (ctx->digestLength) {
        case 28:
        // Passing the stored length truncates the output: SHA-224 writes the first 28 of 32 state
        // bytes, and SHA-384 the first 48 of 64.
        case 32: Sha256_Finish(out, &ctx->u.ctx256, ctx->digestLength); break;
        case 48:
        case 64: Sha512_Finish(out, &ctx->u.ctx512, ctx->digestLength); break;
        default: break;
    }
}

int Sha2_Digest(uint8_t* out, int size, const void* data, uint32_t length) {
    Sha2Context ctx;
    // The context lives on the stack and is wiped after the digest is written.
    if (!Sha2_Begin(size, &ctx)) return 0;
    Sha2_Hash(data, length, &ctx);
    Sha2_End(out, &ctx);
    SecureWipe(&ctx, sizeof ctx);
    return 1;
}
