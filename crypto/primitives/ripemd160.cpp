/*
 * Computes the RIPEMD-160 digest of a byte stream. Init loads the five chaining words and zeroes
 * the bit count. Update adds to the count, collects bytes in ctx->buffer and passes each full
 * 64-byte block, read as sixteen little-endian words, to the two-line compression. Final appends
 * 0x80, zeros and the 64-bit little-endian bit length, then writes the state little-endian and
 * wipes the context. Calls run as Init, any number of Updates, then Final.
 */
#include "crypto/primitives/ripemd160.h"

#include <cstring>

#include "crypto/primitives/digest_bytes.h"
#include "crypto/primitives/secure_wipe.h"

using namespace digest_detail;

namespace {

// Message word used at each of the 80 steps of the left line; kRR does the same for the right
// line.
constexpr uint8_t kRL[80] = {0,  1, 2,  3, 4,  5,  6, 7,  8, 9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
                             10, 6, 15, 3, 12, 0,  9, 5,  2, 14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,
                             2,  7, 0,  6, 13, 11, 5, 12, 1, 9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15,
                             14, 5, 6,  2, 4,  0,  5, 9,  7, 12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
constexpr uint8_t kRR[80] = {5,  14, 7,  0,  9,  2,  11, 4,  13, 6, 15, 8, 1,  10, 3,  12, 6, 11, 3, 7,
                             0,  13, 5,  10, 14, 15, 8,  12, 4,  9, 1,  2, 15, 5,  1,  3,  7, 14, 6, 9,
                             11, 8,  12, 2,  10, 0,  4,  13, 8,  6, 4,  1, 3,  11, 15, 0,  5, 12, 2, 13,
                             9,  7,  10, 14, 12, 15, 10, 4,  1,  5, 8,  7, 6,  2,  13, 14, 0, 3,  9, 11};
// Left-rotation amount for each step of the left line; kSR gives the right line's amounts.
constexpr uint8_t kSL[80] = {11, 14, 15, 12, 5, 8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
                             11, 9,  7,  15, 7, 12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
                             14, 8,  13, 6,  5, 12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
                             8,  6,  5,  12, 9, 15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kSR[80] = {8,  9,  9,  11, 13, 15, 15, 5, 7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
                             12, 8,  9,  11, 7,  7,  12, 7, 6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
                             12, 13, 5,  14, 13, 13, 7,  5, 15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
                             12, 5,  15, 8,  8,  5,  12, 9, 12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// Added constant for each group of 16 steps, indexed by step / 16.
constexpr uint32_t kKL[5] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xa953fd4e};
constexpr uint32_t kKR[5] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9, 0x00000000};

// Five boolean functions. The left line uses them in order 0..4, and the right line uses them in
// reverse through 4 - round.
inline uint32_t RmdF(int round, uint32_t x, uint32_t y, uint32_t z) {
    switch (round) {
        case 0: return x ^ y ^ z;
        case 1: return (x & y) | (~x & z);
        case 2: return (x | ~y) ^ z;
        case 3: return (x & z) | (y & ~z);
        default: return x ^ (y | ~z);
    }
}

inline void RmdCompress(uint32_t state[5], const uint32_t* X) {
    uint32_t al = state[0], bl = state[1], cl = state[2], dl = state[3], el = state[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    // Fully unrolled by the compiler: every table index and round number is a
    // constant in the generated code.
#pragma GCC unroll 80
    for (int j = 0; j < 80; ++j) {
        const int round = j / 16;
        uint32_t t = Rotl32(al + RmdF(round, bl, cl, dl) + X[kRL[j]] + kKL[round], kSL[j]) + el;
        al = el;
        el = dl;
        dl = Rotl32(cl, 10);
        cl = bl;
        bl = t;
        t = Rotl32(ar + RmdF(4 - round, br, cr, dr) + X[kRR[j]] + kKR[round], kSR[j]) + er;
        ar = er;
        er = dr;
        dr = Rotl32(cr, 10);
        cr = br;
        br = t;
    }
    // The two lines are folded in with the words crossed one position: the new state[0] is the old
    // state[1] + cl + dr, and so on around the ring. t holds the first result because state[0] is
    // still needed for state[4].
    uint32_t t = state[1] + cl + dr;
    state[1] = state[2] + dl + er;
    state[2] = state[3] + el + ar;
    state[3] = state[4] + al + br;
    state[4] = state[0] + bl + cr;
    state[0] = t;
}

// Whole blocks straight from bytes; the word copy is wiped once at the end.
void RmdBlocks(uint32_t state[5], const uint8_t* p, size_t blocks) {
    CompressBlocks<uint32_t, LoadLe32>(p, blocks, [state](const uint32_t* X) { RmdCompress(state, X); });
}

}  // namespace

// Masking to 0..31 keeps the rotation within the word size.
uint32_t Ripemd160_RotateLeft(uint32_t value, unsigned count) { return Rotl32(value, count & 31); }

void Ripemd160_Init(Ripemd160Context* ctx) {
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->state[4] = 0xc3d2e1f0;
    ctx->count = 0;
}

void Ripemd160_Compress(uint32_t state[5], const uint32_t block[16]) { RmdCompress(state, block); }

void Ripemd160_Update(Ripemd160Context* ctx, const void* data, uint32_t length) {
    if (length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Bytes already waiting in the buffer are the byte count mod 64; a count of 520 bits (65
    // bytes) leaves 1.
    uint32_t i = uint32_t(ctx->count >> 3) & 63;
    // Widening to 64 bits before the shift keeps a length above 2^29 bytes from losing high bits.
    ctx->count += uint64_t(length) << 3;
    FeedBlocks<64>(
        ctx->buffer, i, p, length, [ctx] { RmdBlocks(ctx->state, ctx->buffer, 1); },
        [ctx](const uint8_t* q, size_t n) { RmdBlocks(ctx->state, q, n); });
}

void Ripemd160_Pad(Ripemd160Context* ctx) {
    static const uint8_t kPad[64] = {0x80};
    uint8_t len[8];
    // The bit length is captured before the padding changes count, and is laid out least
    // significant byte first.
    for (int k = 0; k < 8; ++k) len[k] = uint8_t(ctx->count >> (8 * k));
    uint32_t i = uint32_t(ctx->count >> 3) & 63;
    // Pads up to byte 56 of a block: at i = 0 this adds 56 bytes, at i = 56 a full 64, and at i =
    // 60 it adds 60. The 8 length bytes then complete the block.
    Ripemd160_Update(ctx, kPad, i < 56 ? 56 - i : 120 - i);
    Ripemd160_Update(ctx, len, 8);
}

void Ripemd160_StoreDigest(uint8_t out[20], Ripemd160Context* ctx) {
    for (int k = 0; k < 5; ++k) StoreLe32(out + 4 * k, ctx->state[k]);
    SecureWipe(ctx, sizeof *ctx);
}

void Ripemd160_Final(uint8_t* out, Ripemd160Context* ctx) {
    Ripemd160_Pad(ctx);
    // With a null output only the padding is done, and the context is not wiped.
    if (out != nullptr) Ripemd160_StoreDigest(out, ctx);
}
