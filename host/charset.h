// Multibyte character sets of the host: for each set, which byte sequences
// form one character. Read from the character-set configuration file.
#pragma once

#include <cstdint>

constexpr int32_t CHARSET_NAME_MAX = 32;
constexpr int32_t CHARSET_MAX_PATTERNS = 10;
constexpr int32_t CHARSET_PATTERN_BYTES = 4;

// One multibyte character set: up to 10 patterns of 4 byte ranges. Range k of
// a pattern describes byte k of a character; the pair (low 0xFF, high 0x00)
// marks an empty range, and a pattern's character is as long as the number of
// ranges before its first empty one.
struct CharsetRanges {
  CharsetRanges* next;
  char name[CHARSET_NAME_MAX + 1];
  uint8_t patternCount;
  uint8_t ranges[CHARSET_MAX_PATTERNS][CHARSET_PATTERN_BYTES][2];  // [pattern][byte][low, high]
};

// Frees a whole list.
void Charset_FreeList(CharsetRanges* first);
