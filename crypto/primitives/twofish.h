// Twofish, 16 rounds, 16-byte blocks as four little-endian words, keys of
// 128, 192 or 256 bits. The g function runs through the key-independent MDS
// tables, which are built once per process and shared by all threads.

#pragma once

#include <cstdint>

struct TwofishContext {
    uint32_t subkeys[40];  // input whitening, output whitening, 32 round subkeys
    uint32_t sboxKeys[4];  // k words S(k-1) .. S0
    int32_t keyWords;      // k = key bits / 64
};

// Builds the fixed tables on first use, then the key schedule from
// keyBits / 64 key words. Returns 1, or -1 (context untouched) unless
// 128 <= keyBits < 320, so that k is 2, 3 or 4 and only whole 8-byte key
// words inside the key are read.
int Twofish_SetKey(TwofishContext* ctx, const uint8_t* key, int keyBits);

void Twofish_Encrypt(const TwofishContext* ctx, const uint8_t input[16], uint8_t output[16]);
void Twofish_Decrypt(const TwofishContext* ctx, const uint8_t input[16], uint8_t output[16]);

// The h function for the context's k key words (L0 = keyWords[0] ...).
uint32_t Twofish_H(const TwofishContext* ctx, uint32_t x, const uint32_t* keyWords);
// The Reed-Solomon step of the key schedule over the pair (low, high).
uint32_t Twofish_RsRemainder(uint32_t low, uint32_t high);

// Build the q permutations and the four MDS tables; each runs once per
// process (later calls, from any thread, wait for and then reuse the result).
void Twofish_BuildQTables();
void Twofish_BuildMdsTables();
// One value of q permutation 0 or 1, computed from the 4-bit tables.
uint8_t Twofish_Q(int table, uint8_t x);
