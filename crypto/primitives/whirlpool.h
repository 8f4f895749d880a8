#pragma once
// Whirlpool (ISO/IEC 10118-3, the version with the diffusion matrix
// circ(1, 1, 4, 1, 8, 5, 2, 9)); input is counted in bits.
#include <cstdint>

struct WhirlpoolContext {
    uint8_t bitLength[32];  // bits added so far, 256-bit big-endian
    uint8_t buffer[64];     // bits of the block being collected, MSB of byte 0 first
    int32_t bufferBits;     // bits held in the buffer, 0..511
    int32_t bufferPos;      // index of the buffer byte being filled
    uint64_t state[8];      // rows of the state, byte 0 of a row most significant
};

void Whirlpool_Init(WhirlpoolContext* ctx);
// Adds the last `bits` bits of the first ceil(bits / 8) bytes of data; whole
// bytes are passed as 8 * byte count.
void Whirlpool_Add(const void* data, uint32_t bits, WhirlpoolContext* ctx);
// Adds `length` whole bytes, of any count (Whirlpool_Add counts bits in 32
// bits, so they go in pieces of 2^28 bytes).
void Whirlpool_AddBytes(WhirlpoolContext* ctx, const void* data, uint32_t length);
void Whirlpool_Transform(WhirlpoolContext* ctx);
void Whirlpool_Finalize(WhirlpoolContext* ctx, uint8_t out[64]);
