// The constructors behind Cipher_CreateAlgorithm, one per source file of
// classes. Each gives a new, not yet started object, or null for an id it
// does not build (or lack of memory).
#pragma once

#include <cstdint>

#include "crypto/cipher_algorithm.h"

// DES, Rijndael, RC4, AES, CAST-128, Twofish, Blowfish, Serpent.
CipherAlgorithm* Cipher_NewCipherClass(int32_t id);
// MD5, SHA-1, RIPEMD-160, SHA-2 (ids 9 to 13), Whirlpool, NT hash, MySQL hash, Base64.
CipherAlgorithm* Cipher_NewDigestClass(int32_t id);

// A copy of `length` bytes plus one zero byte (length 0: just the zero
// byte), or null when memory runs out.
uint8_t* Cipher_CopyBytes(const uint8_t* bytes, int32_t length);
// Wipes `length` bytes of a copy and frees it; null is allowed.
void Cipher_FreeBytes(uint8_t* bytes, int32_t length);
