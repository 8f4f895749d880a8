// strtol / strtoul with a 32-bit long, as the conversions of the engine and the
// value layer read numbers: strtol saturates at -2147483648 and 2147483647;
// strtoul negates a leading minus modulo 2^32 and saturates at 4294967295 when the
// magnitude exceeds 32 bits.  Otherwise standard C semantics: leading white space,
// an optional sign, base 0 (auto: 0x.. hex, 0.. octal, else decimal) or 2..36, an
// optional "0x" in base 16; endptr (may be null) receives the end of the digits, or
// the start of the text when no digit was read.  Overflow sets errno to ERANGE.
#pragma once

#include <cstdint>

int32_t Win32_strtol(const char* text, char** endptr, int base);
uint32_t Win32_strtoul(const char* text, char** endptr, int base);
