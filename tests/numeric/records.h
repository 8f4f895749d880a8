// Helpers of the numeric tests that look at BigFloat records whole.
#pragma once

#include <random>
#include <string>

#include "numeric/bigfloat.h"

namespace numeric_test {

// "mantissa:exponent:sign", the mantissa in decimal.
inline std::string show(const BigFloat& x) {
    char m[400];
    Int1024_ToText(x.mantissa, m, 10);
    return std::string(m) + ":" + std::to_string(x.exponent) + ":" + std::to_string(x.sign);
}

// The same record, field by field.
inline bool same(const BigFloat& a, const BigFloat& b) {
    return a.mantissa == b.mantissa && a.exponent == b.exponent && a.sign == b.sign;
}

// The magnitude hi x 2^64 + lo.
inline Int1024 mantissaOf(uint64_t lo, uint64_t hi = 0) {
    Int1024 m;
    m.words[0] = static_cast<uint32_t>(lo);
    m.words[1] = static_cast<uint32_t>(lo >> 32);
    m.words[2] = static_cast<uint32_t>(hi);
    m.words[3] = static_cast<uint32_t>(hi >> 32);
    return m;
}

// n random decimal digits, the first not zero.
inline std::string randomDigits(std::mt19937_64& rng, int n) {
    std::string t(static_cast<size_t>(n), '0');
    for (char& c : t) c = static_cast<char>('0' + rng() % 10);
    t[0] = static_cast<char>('1' + rng() % 9);
    return t;
}

}  // namespace numeric_test
