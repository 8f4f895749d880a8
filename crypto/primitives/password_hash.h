#pragma once
// Fixed password hashes: the NT hash and the old (pre-4.1) MySQL password hash.
// Both read the input as raw bytes 0..255 with no character-set conversion.
#include <cstdint>

// MD4 (RFC 1320) of the input widened to UTF-16LE (each byte b -> b, 0).
// A length of 0 or less is the empty message.
void NtHash_Compute(const void* input, int32_t length, uint8_t out[16]);
// Two 31-bit words, each written big-endian. A length of 0 or less hashes
// nothing and writes the start values 50 30 57 35 12 34 56 71.
void MysqlHash_Compute(uint8_t out[8], const void* input, int32_t length);
