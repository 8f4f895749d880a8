// Serpent in bitsliced form. Each S-box is applied to 32 nibbles at once
// (bit i of words x0..x3 is one nibble, x0 holding the low bit); the boolean
// form of every S-box is its algebraic normal form, derived at compile time
// from the published 4-bit tables.

#include "crypto/primitives/serpent.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "crypto/primitives/digest_bytes.h"

static_assert(std::endian::native == std::endian::little, "block words are loaded little-endian");

namespace {

constexpr uint8_t kSbox[8][16] = {
    {3, 8, 15, 1, 10, 6, 5, 11, 14, 13, 4, 2, 7, 0, 9, 12}, {15, 12, 2, 7, 9, 0, 5, 10, 1, 11, 14, 8, 6, 13, 3, 4},
    {8, 6, 7, 9, 3, 12, 10, 15, 13, 1, 14, 4, 0, 11, 5, 2}, {0, 15, 11, 8, 12, 9, 6, 3, 13, 1, 2, 4, 10, 7, 5, 14},
    {1, 15, 8, 3, 12, 0, 11, 6, 2, 5, 4, 10, 9, 14, 7, 13}, {15, 5, 2, 11, 4, 10, 9, 12, 0, 3, 14, 8, 13, 6, 7, 1},
    {7, 2, 12, 5, 8, 4, 6, 11, 14, 9, 1, 15, 13, 3, 10, 0}, {1, 13, 15, 0, 14, 8, 2, 11, 7, 4, 12, 10, 9, 3, 5, 6},
};

constexpr uint32_t kPhi = 0x9e3779b9;

// anf[box][bit] has bit m set when the monomial prod_{i in m} x_i appears in
// output bit `bit` of the S-box (box 0..7 forward, 8..15 inverse).
using AnfTable = std::array<std::array<uint16_t, 4>, 16>;

constexpr AnfTable BuildAnf() {
    AnfTable anf{};
    for (int box = 0; box < 16; ++box) {
        uint8_t table[16] = {};
        for (int v = 0; v < 16; ++v) {
            if (box < 8) {
                table[v] = kSbox[box][v];
            } else {
                table[kSbox[box - 8][v]] = static_cast<uint8_t>(v);
            }
        }
        for (int bit = 0; bit < 4; ++bit) {
            uint8_t c[16];
            for (int v = 0; v < 16; ++v) c[v] = (table[v] >> bit) & 1;
            // Moebius transform: truth table to ANF coefficients.
            for (int step = 1; step < 16; step <<= 1) {
                for (int v = 0; v < 16; ++v) {
                    if (v & step) c[v] ^= c[v ^ step];
                }
            }
            uint16_t mask = 0;
            for (int m = 0; m < 16; ++m) mask |= uint16_t(c[m]) << m;
            anf[box][bit] = mask;
        }
    }
    return anf;
}

constexpr AnfTable kAnf = BuildAnf();

constexpr bool SboxesArePermutations() {
    for (const auto& box : kSbox) {
        unsigned seen = 0;
        for (uint8_t v : box) seen |= 1u << v;
        if (seen != 0xffff) return false;
    }
    return true;
}
static_assert(SboxesArePermutations(), "Serpent S-boxes must be permutations");

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Output bit Bit of S-box Box: the xor of the monomials of its normal form
// (terms whose coefficient is 0 fold away at compile time).
template <int Box, int Bit, size_t... K> inline uint32_t EvalAnf(const uint32_t m[16], std::index_sequence<K...>) {
    return ((((kAnf[Box][Bit] >> K) & 1) ? m[K] : 0u) ^ ...);
}

// Applies S-box Box (0..7 forward, 8..15 inverse) to the 32 nibbles of x.
template <int Box> inline void ApplySbox(uint32_t x[4]) {
    uint32_t m[16];
    m[0] = 0xffffffffu;
    m[1] = x[0];
    m[2] = x[1];
    m[3] = x[0] & x[1];
    m[4] = x[2];
    m[5] = x[0] & x[2];
    m[6] = x[1] & x[2];
    m[7] = m[3] & x[2];
    m[8] = x[3];
    for (int i = 1; i < 8; ++i) m[8 + i] = m[i] & x[3];
    const auto terms = std::make_index_sequence<16>();
    const uint32_t y0 = EvalAnf<Box, 0>(m, terms);
    const uint32_t y1 = EvalAnf<Box, 1>(m, terms);
    const uint32_t y2 = EvalAnf<Box, 2>(m, terms);
    const uint32_t y3 = EvalAnf<Box, 3>(m, terms);
    x[0] = y0;
    x[1] = y1;
    x[2] = y2;
    x[3] = y3;
}

template <int Base> inline void ApplySboxByIndex(int index, uint32_t x[4]) {
    switch (index & 7) {
        case 0: ApplySbox<Base + 0>(x); break;
        case 1: ApplySbox<Base + 1>(x); break;
        case 2: ApplySbox<Base + 2>(x); break;
        case 3: ApplySbox<Base + 3>(x); break;
        case 4: ApplySbox<Base + 4>(x); break;
        case 5: ApplySbox<Base + 5>(x); break;
        case 6: ApplySbox<Base + 6>(x); break;
        default: ApplySbox<Base + 7>(x); break;
    }
}

inline void LinearTransform(uint32_t x[4]) {
    x[0] = Rotl(x[0], 13);
    x[2] = Rotl(x[2], 3);
    x[1] ^= x[0] ^ x[2];
    x[3] ^= x[2] ^ (x[0] << 3);
    x[1] = Rotl(x[1], 1);
    x[3] = Rotl(x[3], 7);
    x[0] ^= x[1] ^ x[3];
    x[2] ^= x[3] ^ (x[1] << 7);
    x[0] = Rotl(x[0], 5);
    x[2] = Rotl(x[2], 22);
}

inline void InverseLinearTransform(uint32_t x[4]) {
    x[2] = Rotr(x[2], 22);
    x[0] = Rotr(x[0], 5);
    x[2] ^= x[3] ^ (x[1] << 7);
    x[0] ^= x[1] ^ x[3];
    x[3] = Rotr(x[3], 7);
    x[1] = Rotr(x[1], 1);
    x[3] ^= x[2] ^ (x[0] << 3);
    x[1] ^= x[0] ^ x[2];
    x[2] = Rotr(x[2], 3);
    x[0] = Rotr(x[0], 13);
}

using digest_detail::LoadLe32;
using digest_detail::StoreLe32;

inline void AddKey(uint32_t x[4], const uint32_t* k) {
    for (int i = 0; i < 4; ++i) x[i] ^= k[i];
}

}  // namespace

int Serpent_SetKey(const uint8_t* key, int keyLength, SerpentContext* ctx) {
    if (ctx == nullptr || keyLength < 0 || (key == nullptr && keyLength > 0)) return -1;
    const int n = keyLength > 32 ? 32 : keyLength;
    uint8_t padded[32] = {};
    if (n > 0) std::memcpy(padded, key, n);
    if (n < 32) padded[n] = 0x01;
    uint32_t* w = ctx->words;
    for (int i = 0; i < 8; ++i) w[i] = LoadLe32(padded + 4 * i);
    uint32_t* pre = w + 8;  // pre[i - 8] .. pre[i - 1] are w[i] .. w[i + 7] for i < 8
    for (int i = 0; i < 132; ++i) {
        pre[i] = Rotl(pre[i - 8] ^ pre[i - 5] ^ pre[i - 3] ^ pre[i - 1] ^ kPhi ^ uint32_t(i), 11);
    }
    // Round key i passes through S-box (3 - i) mod 8.
    for (int i = 0; i < 33; ++i) {
        ApplySboxByIndex<0>((3 - i) & 7, pre + 4 * i);
    }
    std::memset(padded, 0, sizeof padded);
    return 1;
}

void Serpent_Encrypt(const uint8_t input[16], uint8_t output[16], const SerpentContext* ctx) {
    const uint32_t* k = ctx->words + 8;
    uint32_t x[4];
    for (int i = 0; i < 4; ++i) x[i] = LoadLe32(input + 4 * i);
    for (int round = 0; round < 32; ++round) {
        AddKey(x, k + 4 * round);
        ApplySboxByIndex<0>(round, x);
        if (round < 31) {
            LinearTransform(x);
        } else {
            AddKey(x, k + 128);
        }
    }
    for (int i = 0; i < 4; ++i) StoreLe32(output + 4 * i, x[i]);
}

void Serpent_Decrypt(const uint8_t input[16], uint8_t output[16], const SerpentContext* ctx) {
    const uint32_t* k = ctx->words + 8;
    uint32_t x[4];
    for (int i = 0; i < 4; ++i) x[i] = LoadLe32(input + 4 * i);
    for (int round = 31; round >= 0; --round) {
        if (round < 31) {
            InverseLinearTransform(x);
        } else {
            AddKey(x, k + 128);
        }
        ApplySboxByIndex<8>(round, x);
        AddKey(x, k + 4 * round);
    }
    for (int i = 0; i < 4; ++i) StoreLe32(output + 4 * i, x[i]);
}
