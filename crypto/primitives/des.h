// DES (FIPS 46-3) with a 7-byte key: the 56 key bits without parity
// positions, most significant bit of byte 0 first. Blocks are 8 bytes.

#pragma once

#include <cstdint>

struct DesContext {
    // 16 encryption subkey pairs in round order, then the same pairs in
    // reverse order for decryption. Each pair holds the eight 6-bit groups
    // of a round key: groups 1, 3, 5, 7 in the bytes of the first word (high
    // to low) and groups 2, 4, 6, 8 in the second.
    uint32_t subkeys[64];
};

// 16 round keys (32 words) from the 7 key bytes; an eighth byte is never read.
void Des_KeySchedule(uint32_t subkeys[32], const uint8_t key[7]);
// Returns 1, or -1 (context untouched) when keyLength is below 7 bytes.
// Only the first 7 key bytes count.
int Des_SetKey(DesContext* ctx, const uint8_t* key, int keyLength);

// One 8-byte block with the given 16 subkey pairs.
void Des_CryptBlock(const uint32_t subkeys[32], const uint8_t input[8], uint8_t output[8]);

// floor(length / 8) whole blocks; a rest below 8 bytes is not touched.
void Des_EncryptEcb(const DesContext* ctx, const uint8_t* input, int length, uint8_t* output);
void Des_DecryptEcb(const DesContext* ctx, const uint8_t* input, int length, uint8_t* output);

void Des_EncryptBlock(const DesContext* ctx, const uint8_t input[8], uint8_t output[8]);
void Des_DecryptBlock(const DesContext* ctx, const uint8_t input[8], uint8_t output[8]);
