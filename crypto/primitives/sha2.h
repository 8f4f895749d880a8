#pragma once
// SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180-4).
// The hash calls take the data first and the context last.
#include <cstdint>

struct Sha256Context {
    uint32_t count[2];  // message length in bytes, low word first
    uint32_t state[8];
    uint32_t buffer[16];  // the block being collected
};

struct Sha512Context {
    uint64_t count[2];  // message length in bytes, low word first
    uint64_t state[8];
    uint64_t buffer[16];  // the block being collected
};

struct Sha2Context {
    union {
        Sha256Context ctx256;
        Sha512Context ctx512;
    } u;
    int32_t digestLength;  // 28, 32, 48 or 64 selects the variant; anything else: inert
};

void Sha224_Begin(Sha256Context* ctx);
void Sha256_Begin(Sha256Context* ctx);
void Sha256_Hash(const void* data, uint32_t length, Sha256Context* ctx);
void Sha256_Compress(Sha256Context* ctx);
// Finishes and writes the first min(digestLength, 32) bytes of the state.
void Sha256_Finish(uint8_t* out, Sha256Context* ctx, int digestLength);
void Sha224_End(uint8_t out[28], Sha256Context* ctx);
void Sha256_End(uint8_t out[32], Sha256Context* ctx);
void Sha224_Digest(uint8_t out[28], const void* data, uint32_t length);
void Sha256_Digest(uint8_t out[32], const void* data, uint32_t length);

void Sha384_Begin(Sha512Context* ctx);
void Sha512_Begin(Sha512Context* ctx);
void Sha512_Hash(const void* data, uint32_t length, Sha512Context* ctx);
void Sha512_Compress(Sha512Context* ctx);
// Finishes and writes the first min(digestLength, 64) bytes of the state.
void Sha512_Finish(uint8_t* out, Sha512Context* ctx, int digestLength);
void Sha384_End(uint8_t out[48], Sha512Context* ctx);
void Sha512_End(uint8_t out[64], Sha512Context* ctx);
void Sha384_Digest(uint8_t out[48], const void* data, uint32_t length);
void Sha512_Digest(uint8_t out[64], const void* data, uint32_t length);

// size: 28/224, 32/256, 48/384 or 64/512 (bytes or bits). Returns 1, or 0 for
// any other size with the context left untouched.
int Sha2_Begin(int size, Sha2Context* ctx);
void Sha2_Hash(const void* data, uint32_t length, Sha2Context* ctx);
// Writes ctx->digestLength bytes (nothing when the context holds no variant).
void Sha2_End(uint8_t* out, Sha2Context* ctx);
// One-shot; returns 0 and writes nothing when the size is refused.
int Sha2_Digest(uint8_t* out, int size, const void* data, uint32_t length);
// Digest length in bytes for a size accepted by Sha2_Begin, else 0.
int Sha2_DigestLength(int size);
