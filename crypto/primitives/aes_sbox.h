// The AES S-box and its inverse, derived at compile time from GF(2^8)
// inversion and the affine map of the cipher, plus the field helpers the
// table builders of the two AES implementations share.

#pragma once

#include <array>
#include <cstdint>

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t AesField_XTime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00)); }

constexpr uint8_t AesField_Mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1) r ^= a;
        a = AesField_XTime(a);
        b >>= 1;
    }
    return r;
}

struct AesSboxPair {
    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> inverse{};
};

constexpr AesSboxPair AesSbox_Build() {
    AesSboxPair t;
    for (int x = 0; x < 256; ++x) {
        // Multiplicative inverse (0 maps to 0): x^254.
        uint8_t inv = 0;
        if (x != 0) {
            uint8_t r = 1, base = static_cast<uint8_t>(x);
            int e = 254;
            while (e > 0) {
                if (e & 1) r = AesField_Mul(r, base);
                base = AesField_Mul(base, base);
                e >>= 1;
            }
            inv = r;
        }
        uint8_t s = inv;
        uint8_t y = inv;
        for (int i = 0; i < 4; ++i) {
            y = static_cast<uint8_t>((y << 1) | (y >> 7));
            s ^= y;
        }
        s ^= 0x63;
        t.forward[x] = s;
        t.inverse[s] = static_cast<uint8_t>(x);
    }
    return t;
}

inline constexpr AesSboxPair kAesSbox = AesSbox_Build();

static_assert(kAesSbox.forward[0x00] == 0x63 && kAesSbox.forward[0x53] == 0xed && kAesSbox.inverse[0x63] == 0x00,
              "AES S-box derivation");
