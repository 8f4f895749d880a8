// Serpent, 32 rounds in the bitsliced form: 16-byte blocks as four
// little-endian words, keys of up to 32 bytes padded as the standard pads
// short keys.

#pragma once

#include <cstdint>

struct SerpentContext {
    // The 8 words of the padded key, then the 132 prekey words, which the key
    // set-up turns into the 33 round keys (4 words each) in place.
    uint32_t words[140];
};

// Only the first 32 key bytes count; a shorter key gets a single 1 bit right
// after its last byte. Returns 1, or -1 (context untouched) for a negative
// length or a missing key.
int Serpent_SetKey(const uint8_t* key, int keyLength, SerpentContext* ctx);

void Serpent_Encrypt(const uint8_t input[16], uint8_t output[16], const SerpentContext* ctx);
void Serpent_Decrypt(const uint8_t input[16], uint8_t output[16], const SerpentContext* ctx);
