/*
 * Computes the NT hash and the old MySQL password hash. NtHash_Compute runs a local MD4
 * compression over the input widened to two bytes per byte, building each 16-word block straight
 * from the input rather than a widened copy, and puts padding and length into its last one or two
 * blocks. MysqlHash_Compute folds each byte into two 32-bit accumulators and writes them
 * big-endian with the top bit cleared.
 */
#include "crypto/primitives/password_hash.h"

#include "crypto/primitives/digest_bytes.h"
#include "crypto/primitives/secure_wipe.h"

using namespace digest_detail;

namespace {

#define MD4_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// G is the bitwise majority: each bit takes the value held by at least two of x, y, z.
#define MD4_G(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define MD4_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD4_STEP(f, a, b, c, d, x, s) (a) = Rotl32((a) + f((b), (c), (d)) + (x), (s));

// The MD4 compression function (RFC 1320).
void Md4Compress(uint32_t state[4], const uint32_t X[16]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int k = 0; k < 16; k += 4) {
        MD4_STEP(MD4_F, a, b, c, d, X[k], 3)
        MD4_STEP(MD4_F, d, a, b, c, X[k + 1], 7)
        MD4_STEP(MD4_F, c, d, a, b, X[k + 2], 11)
        MD4_STEP(MD4_F, b, c, d, a, X[k + 3], 19)
    }
    for (int k = 0; k < 4; ++k) {
        MD4_STEP(MD4_G, a, b, c, d, X[k] + 0x5a827999, 3)
        MD4_STEP(MD4_G, d, a, b, c, X[k + 4] + 0x5a827999, 5)
        MD4_STEP(MD4_G, c, d, a, b, X[k + 8] + 0x5a827999, 9)
        MD4_STEP(MD4_G, b, c, d, a, X[k + 12] + 0x5a827999, 13)
    }
    // Round 3 visits words 0, 8, 4, 12, 2, 10, 6, 14, then 1, 9, 5, 13, 3, 11, 7, 15.
    static const int kOrder[4] = {0, 2, 1, 3};
    for (int k : kOrder) {
        MD4_STEP(MD4_H, a, b, c, d, X[k] + 0x6ed9eba1, 3)
        MD4_STEP(MD4_H, d, a, b, c, X[k + 8] + 0x6ed9eba1, 9)
        MD4_STEP(MD4_H, c, d, a, b, X[k + 4] + 0x6ed9eba1, 11)
        MD4_STEP(MD4_H, b, c, d, a, X[k + 12] + 0x6ed9eba1, 15)
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void NtHash_Compute(const void* input, int32_t length, uint8_t out[16]) {
    const uint8_t* p = static_cast<const uint8_t*>(input);
    uint32_t n = length > 0 ? uint32_t(length) : 0;
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint32_t X[16];

    // The widened message is built word by word straight from the input: each
    // 64-byte block holds 32 input bytes, two code units per word.
    uint32_t pos = 0;
    while (n - pos >= 32) {
        // Byte 2k goes to bits 0 to 7 and byte 2k+1 to bits 16 to 23; the zero high bytes of each
        // code unit stay empty.
        for (int k = 0; k < 16; ++k) X[k] = uint32_t(p[pos + 2 * k]) | (uint32_t(p[pos + 2 * k + 1]) << 16);
        Md4Compress(state, X);
        pos += 32;
    }

    // Last partial block: r code units, the marker byte 0x80, zeros, then the
    // bit count 16n. With r of 28 or more the count goes into a second block.
    uint32_t r = n - pos;
    for (int k = 0; k < 16; ++k) X[k] = 0;
    uint32_t k = 0;
    for (; 2 * k + 1 < r; ++k) X[k] = uint32_t(p[pos + 2 * k]) | (uint32_t(p[pos + 2 * k + 1]) << 16);
    // Odd r puts the last byte and the marker in one word; even r gives the marker a fresh word.
    // Example r = 5: words 0 and 1 hold bytes 0 to 3, word 2 holds byte 4 and 0x80.
    X[k] = (r & 1) ? (uint32_t(p[pos + r - 1]) | (0x80u << 16)) : 0x80u;
    // Each input byte becomes 16 bits of message.
    uint64_t bits = uint64_t(n) * 16;
    // The rest takes 2r bytes plus the marker and must end by byte 56: r = 27 ends at byte 55,
    // while r = 28 puts the marker in word 14, so that block is compressed and the count goes into
    // a zeroed block.
    if (r >= 28) {
        Md4Compress(state, X);
        for (int w = 0; w < 16; ++w) X[w] = 0;
    }
    X[14] = uint32_t(bits);
    X[15] = uint32_t(bits >> 32);
    Md4Compress(state, X);

    for (int w = 0; w < 4; ++w) StoreLe32(out + 4 * w, state[w]);
    SecureWipe(X, sizeof X);
    SecureWipe(state, sizeof state);
}

void MysqlHash_Compute(uint8_t out[8], const void* input, int32_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(input);
    uint32_t nr = 0x50305735u, nr2 = 0x12345671u, add = 7;
    for (int32_t i = 0; i < length; ++i) {
        uint32_t b = p[i];
        // add grows by each byte value, so each byte is weighted by the sum of all earlier ones.
        nr ^= (((nr & 63) + add) * b) + (nr << 8);
        nr2 += (nr2 << 8) ^ nr;
        add += b;
    }
    // Clearing bit 31 leaves each word 31 bits.
    StoreBe32(out, nr & 0x7fffffffu);
    StoreBe32(out + 4, nr2 & 0x7fffffffu);
}
