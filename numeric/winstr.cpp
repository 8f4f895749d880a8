/*
 * Parses the digits of a C-style integer string into a 64-bit magnitude with a sign and an
 * overflow flag; the two public conversions share that one scan and differ only in how they clamp
 * or wrap the magnitude into 32 bits. Each caller reads neg and ovf straight after the scan.
 */
#include "numeric/winstr.h"

#include <cerrno>
#include <cstdint>

namespace {

// Reads the magnitude; *overflow when it exceeds 2^32 - 1.
uint64_t readMagnitude(const char* text, char** endptr, int base, bool* negative, bool* overflow) {
    const char* p = text;
    *negative = false;
    *overflow = false;
    if (endptr) *endptr = const_cast<char*>(text);
    if (!text) return 0;
    // An unsupported base reads nothing: the result is 0 and endptr stays at the start of the
    // text.
    if (base != 0 && (base < 2 || base > 36)) return 0;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '-' || *p == '+') {
        *negative = *p == '-';
        ++p;
    }
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    // The prefix is taken only when a hex digit follows. With "0xg" in base 0, the base becomes 8,
    // only the "0" is read, and endptr stops at the "x".
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isHex(p[2])) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    uint64_t acc = 0;
    const char* digitsStart = p;
    for (;; ++p) {
        const char c = *p;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        else break;
        if (d >= base) break;
        // Once the flag is set, accumulation stops but the loop keeps consuming digits, so endptr
        // still lands past the whole number. One step from at most 2^32 - 1 gives at most (2^32 -
        // 1) * 36 + 35, which fits in 64 bits.
        if (!*overflow) {
            acc = acc * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            if (acc > 0xFFFFFFFFull) *overflow = true;
        }
    }
    if (p == digitsStart) {
        *negative = false;
        return 0;  // no digits: endptr stays at the start of the text
    }
    if (endptr) *endptr = const_cast<char*>(p);
    return acc;
}

}  // namespace

int32_t Win32_strtol(const char* text, char** endptr, int base) {
    bool neg, ovf;
    uint64_t m = readMagnitude(text, endptr, base, &neg, &ovf);
    if (neg) {
        // A magnitude of 2147483648 is allowed only with a minus sign, where it becomes exactly
        // INT32_MIN.
        if (ovf || m > 2147483648ull) {
            errno = ERANGE;
            return INT32_MIN;
        }
        return static_cast<int32_t>(-static_cast<int64_t>(m));
    }
    if (ovf || m > 2147483647ull) {
        errno = ERANGE;
        return INT32_MAX;
    }
    return static_cast<int32_t>(m);
}

uint32_t Win32_strtoul(const char* text, char** endptr, int base) {
    bool neg, ovf;
    uint64_t m = readMagnitude(text, endptr, base, &neg, &ovf);
    if (ovf) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    uint32_t v = static_cast<uint32_t>(m);
    // The minus sign wraps modulo 2^32: "-1" gives 0 - 1 = 4294967295.
    return neg ? 0u - v : v;
}
