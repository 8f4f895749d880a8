#pragma once
// MD5 message digest (RFC 1321).
#include <cstddef>
#include <cstdint>

struct Md5Context {
    uint32_t count[2];   // message length in bits, low word first
    uint32_t state[4];   // A, B, C, D
    uint8_t buffer[64];  // bytes of the block being collected
    uint8_t digest[16];  // result of Md5_Final / Md5_FinalRaw
};

void Md5_Init(Md5Context* ctx);
void Md5_Update(Md5Context* ctx, const void* data, uint32_t length);
// The compression function: 64 steps over sixteen words, added into state.
void Md5_Transform(uint32_t state[4], const uint32_t block[16]);
// Pads, appends the bit count and writes the digest into ctx->digest.
void Md5_Final(Md5Context* ctx);
// Writes the running state (A first, little-endian) into ctx->digest, no padding.
void Md5_FinalRaw(Md5Context* ctx);
// Runs Md5_Transform once over a raw block read from at most `available` bytes
// of data (little-endian words); bytes past `available` count as zero, so a
// short buffer is never read beyond its end. The bit count is not changed.
void Md5_TransformBytes(Md5Context* ctx, const void* data, size_t available);
