// AES-GCM (NIST SP 800-38D) on the CPU's AES and carry-less multiply
// instructions: counter mode eight blocks at a time, and GHASH over four
// blocks per reduction with the powers H, H^2, H^3, H^4 of the hash key.
// There is no table-driven form: where the CPU lacks the instructions, a key
// cannot be set and callers keep to another implementation.
//
// Tags are 16 bytes. IVs of any length above 0 are accepted (12 bytes is the
// usual and fastest form). Input and output may be the same buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/primitives/aes.h"

struct AesGcmContext {
    AesContext aes;                   // encryption schedule of the key
    alignas(16) uint8_t hash[4][16];  // H^1..H^4, byte-reversed (the form the multiply takes)
    int32_t ready;                    // 1 after a key was set
};

// Whether this CPU runs AES-GCM here (AES, PCLMULQDQ and SSSE3), and the
// setting allows it. Tests force it off with AesGcm_SetHardwareEnabled(0).
bool AesGcm_Available();
// Allows (1) or forbids (0) the instructions; returns AesGcm_Available()
// after the call.
int AesGcm_SetHardwareEnabled(int enabled);

// Sets a 16-, 24- or 32-byte key: 1, or 0 when the CPU cannot run it or the
// size is another (the context is then not ready).
int AesGcm_SetKey(AesGcmContext* ctx, const uint8_t* key, int keyBytes);
// Wipes the key schedule and the hash powers.
void AesGcm_Wipe(AesGcmContext* ctx);

// Enciphers `length` bytes and writes the tag.
void AesGcm_Encrypt(const AesGcmContext* ctx, const uint8_t* iv, size_t ivLength, const uint8_t* aad, size_t aadLength,
                    const uint8_t* input, size_t length, uint8_t* output, uint8_t tag[16]);
// Checks the tag over the ciphertext first (in constant time) and deciphers
// only when it matches: true then; false leaves the output untouched (so a
// record deciphered in place keeps its ciphertext).
bool AesGcm_Decrypt(const AesGcmContext* ctx, const uint8_t* iv, size_t ivLength, const uint8_t* aad, size_t aadLength,
                    const uint8_t* input, size_t length, uint8_t* output, const uint8_t tag[16]);
