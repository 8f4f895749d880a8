#pragma once
// Base64 (RFC 4648 alphabet, "=" padding) between caller buffers.
#include <cstdint>

// Writes 4 * ceil(length / 3) characters (no line breaks, no terminating zero)
// and returns that count; a length of 0 or less writes nothing and gives 0.
int32_t Base64_Encode(char* output, const void* input, int32_t length);
// Decodes groups of four characters; positions past the end count as "A".
// Characters outside the alphabet decode as 63 (blanks and line ends are not
// skipped). A third character "=" drops the group's second byte, a fourth "="
// its third byte. Writes at most 3 * ceil(length / 4) bytes and
// returns the count; a negative length gives 0.
int32_t Base64_Decode(uint8_t* output, const char* input, int32_t length);

// Digit characters for values 52..63: "0".."9", "+", "/" (other values give "/").
char Base64_DigitChar(int value);
// 52 + digit for "0".."9", 62 for "+", 63 for anything else.
int Base64_DigitValue(char c);
// The character of any value 0..63 (taken modulo 64).
char Base64_ValueChar(int value);
// The value of any character, as the decoder reads it.
int Base64_CharValue(char c);
