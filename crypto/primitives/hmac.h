#pragma once
// HMAC (RFC 2104) over the digests of this folder.
//
// All one-shot forms take (key, key length, data, data length, output, output
// length). A negative length counts as 0. Each writes min(output length, D)
// bytes, D being the digest length, and leaves the rest of the output alone.
#include <cstdint>

#include "crypto/primitives/sha1.h"

void Sha1_Hmac(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
               int32_t outLength);
void Ripemd160_Hmac(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
                    int32_t outLength);
void Sha2_Hmac224(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
                  int32_t outLength);
void Sha2_Hmac256(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
                  int32_t outLength);
void Sha2_Hmac384(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
                  int32_t outLength);
void Sha2_Hmac512(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
                  int32_t outLength);
void Whirlpool_Hmac(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
                    int32_t outLength);

// Streaming HMAC-SHA-1.
struct Sha1HmacContext {
    Sha1Context hash;  // the inner hash, later the outer hash
    uint8_t innerPad[64];
    uint8_t outerPad[64];
};

// Sets the key and begins the inner hash.
void Sha1Hmac_Key(Sha1HmacContext* ctx, const void* key, int32_t keyLength);
// Adds data to the message; a length of 0 or less adds nothing.
void Sha1Hmac_Data(Sha1HmacContext* ctx, const void* data, int32_t length);
// Finishes and writes the 20-byte HMAC. Restart (or Key) before the next message.
void Sha1Hmac_End(Sha1HmacContext* ctx, uint8_t out[20]);
// Begins a new message under the same key.
void Sha1Hmac_Restart(Sha1HmacContext* ctx);
// Wipes the key pads and the hash state.
void Sha1Hmac_Clear(Sha1HmacContext* ctx);
