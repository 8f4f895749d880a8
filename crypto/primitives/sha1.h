#pragma once
// SHA-1 (FIPS 180-4).
#include <cstdint>

struct Sha1Context {
    uint32_t count[2];  // message length in bytes, low word first
    uint32_t state[5];
    uint8_t buffer[64];  // bytes of a partly collected block
};

void Sha1_Begin(Sha1Context* ctx);
// Adds the bytes; a length of 0 or less adds nothing.
void Sha1_Hash(Sha1Context* ctx, const void* data, int32_t length);
void Sha1_Append(Sha1Context* ctx, const void* data, uint32_t length);
// One block of 64 bytes, read as sixteen big-endian words.
void Sha1_Compress(Sha1Context* ctx, const uint8_t block[64]);
void Sha1_End(Sha1Context* ctx, uint8_t out[20]);
// One-shot digest; a length of 0 or less is the empty message.
void Sha1_Digest(const void* data, int32_t length, uint8_t out[20]);
