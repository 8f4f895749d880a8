// Blowfish, 16 rounds, 8-byte blocks with big-endian halves, keys of 8 to 56 bytes.

#pragma once

#include <cstdint>

struct BlowfishContext {
    uint32_t s[4][256];
    uint32_t p[18];
};

// Returns 1, or 0 with the context untouched when keyLength is outside 8..56
// or rounds is other than 0 and 16 (rounds has no further effect).
int Blowfish_SetKey(const uint8_t* key, int keyLength, int rounds, BlowfishContext* ctx);

// One 8-byte block; both return 1.
int Blowfish_Encrypt(const uint8_t input[8], uint8_t output[8], const BlowfishContext* ctx);
int Blowfish_Decrypt(const uint8_t input[8], uint8_t output[8], const BlowfishContext* ctx);
