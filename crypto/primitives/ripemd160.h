#pragma once
// RIPEMD-160 (ISO/IEC 10118-3).
#include <cstdint>

struct Ripemd160Context {
    uint32_t state[5];
    uint64_t count;      // message length in bits
    uint8_t buffer[64];  // bytes of a partly collected block
};

void Ripemd160_Init(Ripemd160Context* ctx);
void Ripemd160_Update(Ripemd160Context* ctx, const void* data, uint32_t length);
// Two parallel lines of 80 steps over sixteen words, folded into state.
void Ripemd160_Compress(uint32_t state[5], const uint32_t block[16]);
// Appends the padding and the length field; no output.
void Ripemd160_Pad(Ripemd160Context* ctx);
// Pads; with an output also stores the digest (and zeroes the context).
void Ripemd160_Final(uint8_t* out, Ripemd160Context* ctx);
// Writes the five state words little-endian, then zeroes the whole context.
void Ripemd160_StoreDigest(uint8_t out[20], Ripemd160Context* ctx);
uint32_t Ripemd160_RotateLeft(uint32_t value, unsigned count);
