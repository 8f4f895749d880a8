// Lenient integer-text readers shared by the engine, the value layer and the
// clients.  They never fail: blanks and tabs are skipped anywhere, a leading "-"
// (optionally followed by "+") negates, "0x" switches to base 16, digits wrap in the
// accumulator's width, and the first other character ends the text.  With the
// suffix flag (lowest byte non-zero) a closing K, M, G (and T for the 64-bit pair)
// multiplies by 2^10, 2^20, 2^30 (2^40).  A null or empty text gives 0.
#pragma once

#include <cstdint>

int32_t StrUtil_ParseInt(const char* text, int suffixFlag, int base);
uint32_t StrUtil_ParseUInt(const char* text, int suffixFlag, int base);
int64_t StrUtil_ParseInt64(const char* text, int suffixFlag, int base);
uint64_t StrUtil_ParseUInt64(const char* text, int suffixFlag, int base);
