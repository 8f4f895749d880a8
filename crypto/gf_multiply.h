// Field arithmetic and bit-string helpers of the tweaked modes (LRW, XTS).
#pragma once

#include <cstdint>

// Z := X * Y in GF(2^128) in the bit order of NIST SP 800-38D (bit 0x80 of
// byte 0 is the coefficient of x^0), reduced by x^128 + x^7 + x^2 + x + 1.
// Z may be X or Y.
void Gf128_Multiply(const uint8_t x[16], const uint8_t y[16], uint8_t z[16]);
// The same over 8 bytes, reduced by x^64 + x^4 + x^3 + x + 1.
void Gf64_Multiply(const uint8_t x[8], const uint8_t y[8], uint8_t z[8]);

// The eight bits of a byte in reverse order.
uint8_t Crypt_ReverseBits8(uint8_t b);
// dst[i] := reverse bits of src[n - 1 - i]: the whole n * 8-bit string
// reversed. src and dst must not overlap.
void Crypt_ReverseBitString(const uint8_t* src, uint8_t* dst, int n);
// dst[i] := src[n - 1 - i]. src and dst must not overlap.
void Crypt_ReverseBytes(const uint8_t* src, uint8_t* dst, int n);
// block ^= x over 16 or 8 bytes.
void Crypt_Xor128(uint8_t block[16], const uint8_t x[16]);
void Crypt_Xor64(uint8_t block[8], const uint8_t x[8]);
// Shifts a 16- or 8-byte string right by one bit, read big-endian; a zero
// enters at the top.
void Crypt_ShiftRight128(uint8_t v[16]);
void Crypt_ShiftRight64(uint8_t v[8]);
