// Bit strings: a byte string read as bits, bit 7 of byte 0 first.
#pragma once

#include <cstdint>
#include <string>

// Writes k bits (1..8) of v at the bit position of the buffer: the k lowest
// bits with takeLow, else the k highest (k = 8: the whole byte). Bits already
// written before the position stay. Returns the new position. The buffer must
// hold the byte after the one the position falls in.
uint64_t BitString_PutBits(uint8_t* buffer, uint64_t position, uint8_t v, int k, bool takeLow);

// Packs `bits` bits (the high ones with `high`) of the bytes at offsets 0,
// step, 2 * step ... below min(length, byteLength). *ok is false (and the
// result empty) for no bytes, bits outside 1..8 or a step below 1.
std::string BitString_Make(const char* bytes, int32_t byteLength, int32_t length, int32_t step, bool high, int32_t bits,
                           bool* ok);

// The bits moved n (>= 0) places toward the end (same length) or toward the
// start (n / 8 whole bytes shorter).
std::string BitString_ShiftRight(const char* bytes, int32_t len, int64_t n);
std::string BitString_ShiftLeft(const char* bytes, int32_t len, int64_t n);

// The first min(len, length) bytes XORed with the repeating mask of maskLength
// bytes, the rest copied. A length of 0 or less copies everything; *ok is false
// (and the result empty) for no bytes, or a positive length with an empty mask.
std::string BitString_XorMask(const char* bytes, int32_t len, int32_t length, const char* mask, int32_t maskLength,
                              bool* ok);
