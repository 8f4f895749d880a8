// CAST-128 (RFC 2144) with a 16-byte key and always 16 rounds; 8-byte blocks
// with big-endian halves.

#pragma once

#include <cstdint>

struct Cast128Context {
    uint32_t masking[16];   // Km1 .. Km16
    uint32_t rotation[16];  // Kr1 .. Kr16 (the low 5 bits count)
};

// The RFC 2144 key schedule over the first 16 key bytes. Returns 1, or -1
// (context untouched) when keyLength is below 16: shorter keys are not padded.
int Cast128_SetKey(Cast128Context* ctx, int keyLength, const uint8_t* key);

void Cast128_Encrypt(const uint8_t input[8], uint8_t output[8], const Cast128Context* ctx);
void Cast128_Decrypt(const uint8_t input[8], uint8_t output[8], const Cast128Context* ctx);

// Rotates a 32-bit word left by count mod 32.
uint32_t Cipher_RotateLeft32(uint32_t value, int count);
