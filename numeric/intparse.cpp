/*
 * Reads integer text into 32- or 64-bit values without ever failing. One template accumulates
 * digits in an unsigned type of the target width, so overflow wraps. Four wrappers choose that
 * width, say whether T counts as a suffix, and cast to signed where needed.
 */
#include "numeric/intparse.h"

namespace {

template <typename U> U parseLenient(const char* text, int suffixFlag, int base, bool allowT) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 0) return 0;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    // A "+" is also skipped after "-", so "-+5" gives -5, while "+-5" stops at the "-" and gives
    // 0.
    if (*p == '+') ++p;
    // The p[2] test keeps a bare "0x" in the given base: the "0" is read, the "x" ends the text,
    // and the result is 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && p[2] != 0) {
        base = 16;
        p += 2;
    }
    // The base is used as given (even 0 or a base below a digit's value); the
    // arithmetic is unsigned so every product wraps in the accumulator's width.
    const U b = static_cast<U>(static_cast<int64_t>(base));
    U acc = 0;
    const bool suffixes = (suffixFlag & 0xFF) != 0;
    for (;; ++p) {
        const unsigned char c = *p;
        if (c == 0) break;
        // Blanks inside the number are skipped, so "1 000" reads as 1000.
        if (c == ' ' || c == '\t') continue;
        if (c >= '0' && c <= '9') {
            acc = static_cast<U>(acc * b + static_cast<U>(c - '0'));
            continue;
        }
        if (base == 16) {
            if (c >= 'A' && c <= 'F') {
                acc = static_cast<U>(acc * 16u + static_cast<U>(c - 'A' + 10));
                continue;
            }
            if (c >= 'a' && c <= 'f') {
                acc = static_cast<U>(acc * 16u + static_cast<U>(c - 'a' + 10));
                continue;
            }
        }
        if (suffixes) {
            int shift = 0;
            switch (c) {
                case 'K':
                case 'k': shift = 10; break;
                case 'M':
                case 'm': shift = 20; break;
                case 'G':
                case 'g': shift = 30; break;
                case 'T':
                case 't': shift = allowT ? 40 : 0; break;
                default: break;
            }
            // The loop ends after a suffix, so "3k" gives 3072 and anything after it is ignored.
            if (shift) acc = static_cast<U>(acc << shift);
        }
        break;
    }
    // Negation is unsigned: "-5" gives 4294967291 as a uint32_t, which the signed wrapper casts
    // back to -5.
    if (negative) acc = static_cast<U>(U(0) - acc);
    return acc;
}

}  // namespace

int32_t StrUtil_ParseInt(const char* text, int suffixFlag, int base) {
    // T is not accepted here, since its shift of 40 is wider than the 32-bit accumulator.
    return static_cast<int32_t>(parseLenient<uint32_t>(text, suffixFlag, base, false));
}
uint32_t StrUtil_ParseUInt(const char* text, int suffixFlag, int base) {
    return parseLenient<uint32_t>(text, suffixFlag, base, false);
}
int64_t StrUtil_ParseInt64(const char* text, int suffixFlag, int base) {
    return static_cast<int64_t>(parseLenient<uint64_t>(text, suffixFlag, base, true));
}
uint64_t StrUtil_ParseUInt64(const char* text, int suffixFlag, int base) {
    return parseLenient<uint64_t>(text, suffixFlag, base, true);
}
