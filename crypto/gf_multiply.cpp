#include "crypto/gf_multiply.h"

#include <cstring>

namespace {

void ShiftRight(uint8_t* v, int n) {
    for (int k = n - 1; k > 0; --k) v[k] = uint8_t((v[k] >> 1) | (v[k - 1] << 7));
    v[0] >>= 1;
}

// Z := X * Y over n bytes: for each bit of Y from the x^0 end, add V when it
// is set, then multiply V by x (a right shift in this bit order) and reduce
// with `reduction` when a bit falls off the end.
void GfMultiply(const uint8_t* x, const uint8_t* y, uint8_t* z, int n, uint8_t reduction) {
    uint8_t acc[16] = {}, v[16];
    std::memcpy(v, x, size_t(n));
    for (int i = 0; i < n * 8; ++i) {
        if (y[i / 8] & (0x80 >> (i % 8))) {
            for (int k = 0; k < n; ++k) acc[k] ^= v[k];
        }
        const bool carry = v[n - 1] & 1;
        ShiftRight(v, n);
        if (carry) v[0] ^= reduction;
    }
    std::memcpy(z, acc, size_t(n));
}

}  // namespace

void Gf128_Multiply(const uint8_t x[16], const uint8_t y[16], uint8_t z[16]) { GfMultiply(x, y, z, 16, 0xE1); }

void Gf64_Multiply(const uint8_t x[8], const uint8_t y[8], uint8_t z[8]) { GfMultiply(x, y, z, 8, 0xD8); }

uint8_t Crypt_ReverseBits8(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

void Crypt_ReverseBitString(const uint8_t* src, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = Crypt_ReverseBits8(src[n - 1 - i]);
}

void Crypt_ReverseBytes(const uint8_t* src, uint8_t* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
}

void Crypt_Xor128(uint8_t block[16], const uint8_t x[16]) {
    for (int i = 0; i < 16; ++i) block[i] ^= x[i];
}

void Crypt_Xor64(uint8_t block[8], const uint8_t x[8]) {
    for (int i = 0; i < 8; ++i) block[i] ^= x[i];
}

void Crypt_ShiftRight128(uint8_t v[16]) { ShiftRight(v, 16); }
void Crypt_ShiftRight64(uint8_t v[8]) { ShiftRight(v, 8); }
