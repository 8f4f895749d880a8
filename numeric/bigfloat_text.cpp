// BigFloat text output and input, conversions to and from the primitive types,
// the operator families with int, Int1024 and double operands, and Int1024's
// operators with BigFloat operands.
//
// Conversions are defined by their text: printf with a fixed number of decimals on
// the way in, the radix-10 text read by strtol/strtoul (32-bit long), the engine's
// 64-bit readers or strtod/strtold on the way out.  Most of them compute the same
// result directly; the *ViaText forms keep the literal route as a reference.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/bigfloat.h"
#include "numeric/bigfloat_internal.h"
#include "numeric/limbs.h"
#include "numeric/biginteger.h"
#include "numeric/intparse.h"
#include "numeric/winstr.h"

using namespace bfi;
using u64 = uint64_t;
using u128 = unsigned __int128;

namespace {

// 10^e modulo 2^1024 for any e >= 0.
Int1024 pow10Mod(int64_t e) {
    // 10^e carries the factor 2^e, so from e = 1024 on it is a multiple of 2^1024 and the residue
    // is zero; smaller e stays inside the range BigFloat_PowerOfTen accepts.
    if (e >= 1024) return Int1024();
    return BigFloat_PowerOfTen(static_cast<int>(e));
}

// |integer part| of a wide value, modulo 2^1024.
Int1024 intPartMod(const Wide& w) {
    // A non-negative exponent means the value is already an integer, m x 10^e, so only the
    // multiplication is needed.
    if (w.e >= 0) return Int1024_Mul(w.m, pow10Mod(w.e));
    Int1024 m = w.m;
    // A negative exponent cuts -e digits and so drops the fraction: m = 12345, e = -2 gives 123.
    // Counts past 308 already give zero, so the cap at 400 leaves the result unchanged.
    cutDigits(m, -w.e > 400 ? 400 : -w.e);
    return m;
}

// The value as the text writer sees it: normalised and cut to 153 digits.
Wide reducedCopy(const BigFloat& x) {
    Wide w = wide(x);
    // The same reduction BigFloat_ToText applies before writing, so the integer conversions below
    // see the digits the text would show.
    reduceToHalfWide(w);
    return w;
}

// Just enough of the radix-10 integer text for the strtol/strtoul emulations below: its sign,
// whether it is beyond every 32-bit range, and its low 64 bits for the 64-bit readers.
struct IntText {
    bool negative;  // the text starts with "-"
    // Twenty digits means at least 10^19, above 2^32 and so out of range for both 32-bit readers.
    bool big;       // the integer part has 20 or more digits
    u64 low;        // the integer part modulo 2^64
};

IntText intText(const BigFloat& x) {
    const Wide w = reducedCopy(x);
    // The sign comes from x.sign, not from the value, so "-0.5" and a negative zero still count as
    // negative, as their text starts with "-".
    IntText t{x.sign < 0, false, 0};
    if (Int1024_IsZero(w.m)) return t;
    // Digits before the point: mantissa 12345 with exponent -2 has 5 - 2 = 3, the integer part
    // 123; zero or less means the integer part is 0.
    const int64_t k = static_cast<int64_t>(digits(w.m)) + w.e;  // integer digits
    t.big = k >= 20;
    t.low = Int1024_ToUInt64(intPartMod(w));
    return t;
}

// Exact decimal of a binary value M * 2^E rounded to `decimals` places, as printf
// writes it (ties to even), then read with the 128-digit cap.  Handles the cases
// where the scaled value fits; returns false for the others.
bool fixedDecimal(u64 M, int E, int decimals, bool negative, BigFloat* out) {
    Wide w;
    w.s = negative ? -1 : 1;
    // A non-negative E makes the value an integer, so every printed decimal is a zero and only the
    // integer digits matter.
    if (E >= 0) {
        // M is below 2^64, so M x 2^E fits in 1024 bits only while E + 64 stays within 1023;
        // larger values go back to the caller's text route.
        if (E + 64 > 1023) return false;
        w.m = Int1024_ShiftLeft(Int1024(M), E);
        // The text keeps 128 significant digits.
        const int d = digits(w.m);
        // The same cap the parser applies: digits past the 128th are cut and their count moves
        // into the exponent.
        if (d > BigFloatInputDigits) {
            cutDigits(w.m, d - BigFloatInputDigits);
            w.e = d - BigFloatInputDigits;
        }
        *out = settle(w);
        return true;
    }
    // For negative E the scaling to 10^decimals is exact: |v| x 10^decimals = M x 5^decimals x
    // 2^(decimals + E), so X collects the factor 5 and s the remaining power of two. With decimals
    // up to 20 and 5^20 below 2^47, a 64-bit M keeps X below 2^111.
    u128 X = M;
    for (int i = 0; i < decimals; ++i) X *= 5;  // M * 5^decimals < 2^111
    const int s = decimals + E;                 // X * 2^s = |v| * 10^decimals
    // Builds an Int1024 from 128 bits: the low 64 through the constructor, the high 64 as 32-bit
    // words 2 and 3.
    auto fromU128 = [](u128 v) {
        Int1024 r(static_cast<u64>(v));
        r.words[2] = static_cast<uint32_t>(v >> 64);
        r.words[3] = static_cast<uint32_t>(v >> 96);
        return r;
    };
    // s >= 0: the scaled value is the integer X x 2^s; with E negative, s is below decimals, so
    // this stays under 2^131.
    if (s >= 0) {
        w.m = Int1024_ShiftLeft(fromU128(X), s);
    } else {
        const int k = -s;
        u128 N = 0;
        // For k of 120 or more X, below 2^111, lies under half of 2^k, so the rounded quotient is
        // 0; skipping keeps every shift of the 128-bit value below 128.
        if (k < 120) {
            N = X >> k;
            const u128 rem = X & ((static_cast<u128>(1) << k) - 1);
            const u128 half = static_cast<u128>(1) << (k - 1);
            // Rounds X / 2^k to nearest, ties to even as printf does: 0.75 is (3 x 2^51) x 2^-53,
            // and with 13 decimals X = 3 x 2^51 x 5^13, k = 40 and N = 7500000000000 with no
            // remainder, read as 7500000000000 x 10^-13 = 0.75.
            if (rem > half || (rem == half && (N & 1))) ++N;
        }
        // N is below 2^111, at most 34 digits, so the 128-digit cap never applies here.
        settle128(N, -decimals, w.s, out);
        return true;
    }
    // The exponent -decimals undoes the scaling; settle removes the trailing zeros.
    w.e = -decimals;
    *out = settle(w);
    return true;
}

// printf output is read like any other radix-10 text, with the same 128-digit cap.
BigFloat parseFormatted(const char* fmtText) { return BigFloat_Parse(fmtText, 10); }

}  // namespace

// ---- text out ----------------------------------------------------------------------

int BigFloat_ToText(const BigFloat& x, char* buf, int radix, int /*decimals*/) {
    if (radix < 2 || radix > 16) radix = 10;
    const bool neg = x.sign < 0;
    Wide w = wide(x);
    int measured = -1;
    if (!buf && radix == 10) {
        // Measuring: the cut to 153 digits only moves the exponent.
        normalizeWide(w);
        measured = digits(w.m);
        if (measured >= HalfDigits) {
            w.e += measured - (HalfDigits - 1);
            measured = HalfDigits - 1;
        }
    } else {
        reduceToHalfWide(w);
    }
    // Digits of the mantissa (radix 10) or of the integer part (other radixes).
    char digitsBuf[1100];
    // digitsBuf's 1100 characters exceed the longest output, the 1024 binary digits of an integer
    // part below 2^1024.
    int n = 0;
    if (radix == 10) {
        if (!buf) {
            n = measured;
        } else if (Int1024_BitLength(w.m) <= 64) {
            uint64_t v = Int1024_ToUInt64(w.m);
            char tmp[24];
            int t = 0;
            while (v) {
                tmp[t++] = static_cast<char>('0' + v % 10);
                v /= 10;
            }
            for (int i = 0; i < t; ++i) digitsBuf[i] = tmp[t - 1 - i];
            n = t;
        } else {
            n = Int1024_ToText(w.m, digitsBuf, 10);
        }
    } else {
        // Other radixes write only the integer part, modulo 2^1024; a zero integer part leaves n
        // at 0 and the text "0", so -0.5 in radix 16 writes "-0".
        const Int1024 ip = intPartMod(w);
        if (!Int1024_IsZero(ip)) n = Int1024_ToText(ip, digitsBuf, radix);
    }
    // k is the number of digits before the point; in other radixes every digit is an integer
    // digit.
    const int64_t k = radix == 10 ? n + static_cast<int64_t>(w.e) : n;
    int64_t len;
    // Mantissa 12345 with exponent -7 gives k = -2 and "0.0012345" (2 - k + n = 9 characters),
    // with -2 gives k = 3 and "123.45", with 2 gives k = 7 and "1234500"; no digits gives "0".
    if (n == 0) len = 1;
    else if (k <= 0) len = 2 - k + n;
    else if (k < n) len = n + 1;
    else len = k;
    // The sign comes from x.sign, so a negative zero writes "-0".
    len += neg ? 1 : 0;
    if (!buf) return static_cast<int>(len);

    char* p = buf;
    if (neg) *p++ = '-';
    if (n == 0) {
        *p++ = '0';
    } else if (k <= 0) {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', static_cast<size_t>(-k));
        p += -k;
        std::memcpy(p, digitsBuf, static_cast<size_t>(n));
        p += n;
    } else if (k < n) {
        std::memcpy(p, digitsBuf, static_cast<size_t>(k));
        p += k;
        *p++ = '.';
        std::memcpy(p, digitsBuf + k, static_cast<size_t>(n - k));
        p += n - k;
    } else {
        std::memcpy(p, digitsBuf, static_cast<size_t>(n));
        p += n;
        std::memset(p, '0', static_cast<size_t>(k - n));
        p += k - n;
    }
    *p = '\0';
    // The count excludes the terminator written just above.
    return static_cast<int>(p - buf);
}

int BigFloat_ToIntegerText(const BigFloat& x, char* buf, int radix) {
    const int len = BigFloat_ToText(x, buf, radix, -1);
    // Measuring returns the full length including any fraction, which leaves room for the shorter
    // cut text.
    if (!buf) return len;
    // The text ends at its point, if any: "-12.5" becomes "-12" with length 3.
    if (char* dot = std::strrchr(buf, '.')) {
        *dot = '\0';
        return static_cast<int>(dot - buf);
    }
    return len;
}

// ---- text in -----------------------------------------------------------------------

namespace {

// Letters a to f count in either case; a digit not below the radix, such as 9 in radix 8, returns
// -1 and is then skipped like any other character.
int digitIn(unsigned char c, int radix) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return -1;
    return v < radix ? v : -1;
}

}  // namespace

BigFloat BigFloat_Parse(const char* text, int radix) {
    if (radix != 2 && radix != 8 && radix != 16) radix = 10;
    Wide w;
    // A null text reads as zero with sign +1.
    if (!text) return settle(w);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // Only a "-" as the very first character sets the sign; a later "-" is skipped with the other
    // non-digits.
    w.s = p[0] == '-' ? -1 : 1;
    // Skip to the first significant character: a non-zero digit, "." or the end.
    while (*p && *p != '.' && digitIn(*p, radix) <= 0) ++p;

    // Collect.  Only the first 128 significant digits are kept; later digits count
    // as zeros.  Leading zeros of the digit string carry no value.
    int64_t len = 0;     // digits collected
    int64_t point = -1;  // digits before the last point
    int sig = 0;         // significant digits taken into S
    int64_t extra = 0;   // digits beyond the cap (read as zeros)
    bool seenNonZero = false;
    // Radix-10 digits are gathered 19 at a time in a u64 (nineteen nines stay below 2^64), so S
    // takes one multiply-add per 19 digits.
    u64 chunk = 0;  // pending radix-10 digits not yet in S
    int chunkLen = 0;
    Int1024 S;
    const int bitsPerDigit = radix == 2 ? 1 : radix == 8 ? 3 : 4;
    for (; *p; ++p) {
        if (*p == '.') {
            // Each point overwrites the last, so only the last point counts.
            point = len;
            continue;
        }
        const int d = digitIn(*p, radix);
        if (d < 0) continue;
        // len counts every digit, leading zeros included, so len - point is still the full number
        // of fraction digits.
        ++len;
        if (!seenNonZero) {
            if (d == 0) continue;
            seenNonZero = true;
        }
        // Digits past the cap are only counted; the exponent or radix power restores their
        // position as zeros.
        if (sig >= BigFloatInputDigits) {
            ++extra;
            continue;
        }
        ++sig;
        if (radix == 10) {
            chunk = chunk * 10 + static_cast<u64>(d);
            if (++chunkLen == 19) {
                S = Int1024_Add(Int1024_MulSmall(S, limbs::kP10[19]), Int1024(chunk));
                chunk = 0;
                chunkLen = 0;
            }
        } else {
            // Each digit in radix 2, 8 or 16 appends 1, 3 or 4 bits at the bottom of S.
            S = Int1024_ShiftLeft(S, bitsPerDigit);
            S.words[0] |= static_cast<uint32_t>(d);
        }
    }
    if (radix == 10 && chunkLen) S = Int1024_Add(Int1024_MulSmall(S, limbs::kP10[chunkLen]), Int1024(chunk));
    // Without a point every digit is an integer digit.
    if (point < 0) point = len;

    if (radix == 10) {
        // Value = S * 10^extra * 10^(point - len).
        w.m = S;
        // "12.5" gives len 3, point 2, S 125 and e = -1; 130 integer digits keep 128 in S and
        // extra 2 gives e = 2.
        const int64_t e = extra + point - len;
        // The clamp keeps a huge digit count from overflowing the 32-bit exponent; settle then
        // applies the record's range.
        w.e = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(e, 1 << 20), -(1 << 20)));
        return settle(w);
    }

    // Radix 2, 8, 16: the digits after the point are read in the text's radix.
    int64_t t = extra - (len - point);  // power of the radix applied to S
    // Trailing zero digits of S are dropped while t is negative, shrinking the divisor: "0.80" in
    // radix 16 gives S = 0x80, t = -2, then S = 8, t = -1.
    while (t < 0 && !Int1024_IsZero(S) && (S.words[0] & ((1u << bitsPerDigit) - 1)) == 0) {
        S = Int1024_ShiftRight(S, bitsPerDigit);
        ++t;
    }
    if (t >= 0 || Int1024_IsZero(S)) {
        const int64_t shift = t * bitsPerDigit;
        // A shift of 1024 bits or more gives zero; a zero S with negative t keeps shift at 0.
        w.m = shift >= 1024 ? Int1024() : Int1024_ShiftLeft(S, static_cast<int>(shift < 0 ? 0 : shift));
        return settle(w);
    }
    // S / 2^bits: keep the divisor within Int1024 by dropping excess low bits of S.
    int64_t bits = -t * bitsPerDigit;
    // 2^1000 still fits in an Int1024 as the divisor; for larger powers the low bits of S go and
    // the divisor shrinks by the same amount.
    if (bits > 1000) {
        S = Int1024_ShiftRight(S, static_cast<int>(std::min<int64_t>(bits - 1000, 1024)));
        bits = 1000;
    }
    // Numerator and divisor are built positive and the text's sign is set on the quotient
    // afterwards: "0.8" in radix 16 gives 8 / 16 = 0.5.
    BigFloat num = settle(Wide{S, 0, 1});
    BigFloat den = settle(Wide{Int1024_ShiftLeft(Int1024(1), static_cast<int>(bits)), 0, 1});
    BigFloat q;
    BigFloat_Div(num, den, &q);
    Wide r = wide(q);
    reduceToHalfWide(r);
    r.s = w.s;
    return settle(r);
}

BigFloat BigFloat_FromText(const char* text) { return BigFloat_Parse(text, 10); }

// ---- to primitive types ----------------------------------------------------------------

namespace {

// Emulates a 32-bit strtol: out-of-range values saturate at INT32_MIN or INT32_MAX, others lose
// their fraction ("-5.7" gives -5); a magnitude of 2^31 is allowed only when negative, where 0 -
// low wraps to INT32_MIN.
int32_t strtolOf(const IntText& t) {
    if (t.negative) return (t.big || t.low > 2147483648ull) ? INT32_MIN : static_cast<int32_t>(0 - t.low);
    return (t.big || t.low > 2147483647ull) ? INT32_MAX : static_cast<int32_t>(t.low);
}

// Like strtoul, a sign negates in unsigned arithmetic ("-1" gives 4294967295) and anything over 32
// bits, of either sign, gives UINT32_MAX.
uint32_t strtoulOf(const IntText& t) {
    if (t.big || t.low > 0xFFFFFFFFull) return UINT32_MAX;
    const uint32_t v = static_cast<uint32_t>(t.low);
    return t.negative ? 0u - v : v;
}

std::string textOf(const BigFloat& x) {
    // Measures first, writes into a buffer one longer for the terminator, then trims to the count
    // written.
    std::string s(static_cast<size_t>(BigFloat_ToText(x, nullptr, 10)) + 1, '\0');
    s.resize(static_cast<size_t>(BigFloat_ToText(x, s.data(), 10)));
    return s;
}

}  // namespace

// The narrow types take the low bits of the 32-bit result: 300 becomes 44 as a signed char.
signed char BigFloat_ToChar(const BigFloat& x) { return static_cast<signed char>(strtolOf(intText(x))); }
unsigned char BigFloat_ToUChar(const BigFloat& x) { return static_cast<unsigned char>(strtoulOf(intText(x))); }
short BigFloat_ToShort(const BigFloat& x) { return static_cast<short>(strtolOf(intText(x))); }
unsigned short BigFloat_ToUShort(const BigFloat& x) { return static_cast<unsigned short>(strtoulOf(intText(x))); }
int32_t BigFloat_ToInt(const BigFloat& x) { return strtolOf(intText(x)); }
uint32_t BigFloat_ToUInt(const BigFloat& x) { return strtoulOf(intText(x)); }
int64_t BigFloat_ToInt64(const BigFloat& x) { return static_cast<int64_t>(BigFloat_ToUInt64(x)); }
uint64_t BigFloat_ToUInt64(const BigFloat& x) {
    const IntText t = intText(x);
    // Negation modulo 2^64, so -1 gives 2^64 - 1; integer parts of 20 or more digits wrap to their
    // low 64 bits.
    return t.negative ? 0 - t.low : t.low;
}

long double BigFloat_ToLongDoubleViaText(const BigFloat& x) { return std::strtold(textOf(x).c_str(), nullptr); }
double BigFloat_ToDoubleViaText(const BigFloat& x) { return static_cast<double>(BigFloat_ToLongDoubleViaText(x)); }
float BigFloat_ToFloatViaText(const BigFloat& x) { return static_cast<float>(std::strtod(textOf(x).c_str(), nullptr)); }

namespace {

// m < 2^64 and a small exponent: one correctly rounded operation on exact operands.
bool smallDecimal(const BigFloat& x, u64* m, int* e) {
    const Wide w = reducedCopy(x);
    if (Int1024_BitLength(w.m) > 64) return false;
    *m = Int1024_ToUInt64(w.m);
    *e = w.e;
    return true;
}

// The long double nearest sign x m x 10^e (ties to even), m the mantissa of a
// reduced record (at most 153 digits, below 2^509) and |e| <= 308: the binary
// digits of the exact quotient or product, rounded once, as strtold reads the
// record's text.  False when m is zero or the exponent is out of that range.
bool wideLongDouble(const Wide& w, long double* out) {
    using namespace limbs;
    // pow10 holds exact powers only up to 10^308.
    if (w.e < -308 || w.e > 308) return false;
    u64 m[kLimbs];
    load(w.m, m);
    const int nm = usedLimbs(m);
    if (nm == 0) return false;
    u64 q[2 * kLimbs + 1] = {};  // |value| x 2^shift, truncated
    int nq;
    int shift = 0;               // binary places of q below the point
    bool sticky = false;         // a non-zero remainder below q
    const Int1024& p = pow10(w.e < 0 ? -w.e : w.e);
    u64 d[kLimbs];
    load(p, d);
    const int nd = usedLimbs(d);
    if (w.e >= 0) {
        // The product must fit within 1023 bits; otherwise the caller takes the text route.
        if (bitLength(m, nm) + bitLength(d, nd) > 1023) return false;
        mulLimbs(m, nm, d, nd, q);
        nq = usedLimbs(q, kLimbs);
    } else {
        // q = floor(m x 2^shift / 10^-e) with at least 66 bits.
        shift = 66 + bitLength(d, nd) - bitLength(m, nm);
        if (shift < 0) shift = 0;
        u64 u[2 * kLimbs] = {};
        const int ls = shift / 64, bs = shift % 64;
        // m moves up ls whole limbs and bs bits into u; the bs test avoids a shift by 64.
        for (int i = 0; i < nm; ++i) {
            u[i + ls] |= m[i] << bs;
            if (bs) u[i + ls + 1] |= m[i] >> (64 - bs);
        }
        const int nu = usedLimbs(u, 2 * kLimbs);
        // A one-limb divisor uses the short division, whose result is the remainder; a non-zero
        // remainder sets sticky.
        if (nd == 1) {
            std::memcpy(q, u, sizeof(u64) * size_t(nu));
            sticky = divLimbs(q, nu, d[0]) != 0;
        } else {
            u64 r[kLimbs] = {};
            divKnuth(u, nu, d, nd, q, r);
            sticky = usedLimbs(r, nd) != 0;
        }
        nq = usedLimbs(q, nu);
    }
    // The top 64 bits of q, the bit below them and whether anything lower is set.
    const int bits = bitLength(q, nq);
    const int low = bits - 64;  // bits of q below the 64 kept
    u64 top;
    bool half = false;
    // A q of 64 bits or fewer is moved up so its top bit is bit 63; exp2 drops by the same amount
    // and nothing lies below.
    if (low <= 0) {
        top = q[0] << -low;
    } else {
        const int li = low / 64, bo = low % 64;
        top = q[li] >> bo;
        if (bo) top |= q[li + 1] << (64 - bo);
        const int hb = low - 1;  // the bit below the kept ones
        half = (q[hb / 64] >> (hb % 64)) & 1;
        // sticky also gathers every bit below the rounding bit: whole limbs first, then the lower
        // part of the rounding bit's limb.
        for (int i = 0; i < hb / 64 && !sticky; ++i) sticky = q[i] != 0;
        if (hb % 64) sticky = sticky || (q[hb / 64] & ((u64(1) << (hb % 64)) - 1)) != 0;
    }
    // |value| = q x 2^-shift and q is top x 2^low plus the dropped bits.
    int exp2 = low - shift;  // |value| = top x 2^exp2 before rounding
    // Round to nearest, ties to even; an all-ones top wraps to 0, standing for 2^64, and becomes
    // 2^63 with exp2 one higher.
    if (half && (sticky || (top & 1))) {
        if (++top == 0) {
            top = u64(1) << 63;
            ++exp2;
        }
    }
    const long double v = std::ldexp(static_cast<long double>(top), exp2);
    *out = w.s < 0 ? -v : v;
    return true;
}

}  // namespace

long double BigFloat_ToLongDouble(const BigFloat& x) {
    const Wide w = reducedCopy(x);
    long double v;
    // Mantissas over 64 bits take the exact route; the text route only when it refuses.
    if (Int1024_BitLength(w.m) > 64) return wideLongDouble(w, &v) ? v : BigFloat_ToLongDoubleViaText(x);
    const u64 m = Int1024_ToUInt64(w.m);
    const int e = w.e;
    // With m below 2^64 and |e| at most 27 both operands have at most 64 significant bits (10^27 =
    // 2^27 x 5^27, 5^27 below 2^63), so one multiply or divide gives the result.
    if (e >= -27 && e <= 27) {
        static const long double p10[28] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                            1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                            1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
        v = static_cast<long double>(m);
        v = e >= 0 ? v * p10[e] : v / p10[-e];
        // The sign comes from x.sign; a negative zero gives -0.0.
        return x.sign < 0 ? -v : v;
    }
    // Short mantissas with larger exponents also use the exact route before the text.
    if (wideLongDouble(w, &v)) return v;
    return BigFloat_ToLongDoubleViaText(x);
}

double BigFloat_ToDouble(const BigFloat& x) { return static_cast<double>(BigFloat_ToLongDouble(x)); }

float BigFloat_ToFloat(const BigFloat& x) {
    u64 m;
    int e;
    // m below 2^53 and |e| up to 22 (5^22 is below 2^53) fit a double's 53-bit significand, so one
    // double operation suffices before the narrowing; other values use the text route.
    if (smallDecimal(x, &m, &e) && m < (u64(1) << 53) && e >= -22 && e <= 22) {
        static const double p10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        double v = static_cast<double>(m);
        v = e >= 0 ? v * p10[e] : v / p10[-e];
        return static_cast<float>(x.sign < 0 ? -v : v);
    }
    return BigFloat_ToFloatViaText(x);
}

// ---- from primitive types --------------------------------------------------------------

namespace {

BigFloat fromSigned(int64_t v) {
    Wide w;
    w.s = v < 0 ? -1 : 1;
    w.m = Int1024(v);  // magnitude
    return settle(w);
}

BigFloat fromUnsigned(u64 v) {
    Wide w;
    w.m = Int1024(v);
    return settle(w);
}

}  // namespace

BigFloat BigFloat_FromInt(int32_t v) { return fromSigned(v); }
BigFloat BigFloat_FromUInt(uint32_t v) { return fromUnsigned(v); }
BigFloat BigFloat_FromInt64(int64_t v) { return fromSigned(v); }
BigFloat BigFloat_FromUInt64(uint64_t v) { return fromUnsigned(v); }

BigFloat BigFloat_FromDoubleViaText(double v) {
    std::vector<char> buf(400);
    // 400 characters exceed the longest "%.13f" of a double: up to 309 integer digits, the point,
    // 13 decimals and a sign.
    std::snprintf(buf.data(), buf.size(), "%.13f", v);
    return parseFormatted(buf.data());
}
BigFloat BigFloat_FromFloatViaText(float v) {
    std::vector<char> buf(400);
    std::snprintf(buf.data(), buf.size(), "%.5f", static_cast<double>(v));
    return parseFormatted(buf.data());
}
BigFloat BigFloat_FromLongDoubleViaText(long double v) {
    // The long double is measured first, as its integer part can be far longer than a double's.
    const int n = std::snprintf(nullptr, 0, "%.20Lf", v);
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), "%.20Lf", v);
    return parseFormatted(buf.data());
}

BigFloat BigFloat_FromDouble(double v) {
    const bool neg = std::signbit(v);
    // NaN, infinities and zeros all give zero, with the sign bit kept as the record's sign.
    if (!std::isfinite(v) || v == 0) {
        BigFloat z;
        z.sign = neg ? -1 : 1;
        return z;
    }
    int E;
    // frexp gives 0.5 <= f < 1, so f x 2^53 is the exact 53-bit integer M and |v| = M x 2^(E -
    // 53); 13 decimals match "%.13f".
    const double f = std::frexp(std::fabs(v), &E);  // |v| = f * 2^E, 0.5 <= f < 1
    const u64 M = static_cast<u64>(std::ldexp(f, 53));
    BigFloat r;
    if (fixedDecimal(M, E - 53, 13, neg, &r)) return r;
    return BigFloat_FromDoubleViaText(v);
}

BigFloat BigFloat_FromFloat(float v) {
    // A float widens to double exactly, so the double route applies with 5 decimals for "%.5f".
    const double d = static_cast<double>(v);
    const bool neg = std::signbit(d);
    if (!std::isfinite(d) || d == 0) {
        BigFloat z;
        z.sign = neg ? -1 : 1;
        return z;
    }
    int E;
    const double f = std::frexp(std::fabs(d), &E);
    const u64 M = static_cast<u64>(std::ldexp(f, 53));
    BigFloat r;
    if (fixedDecimal(M, E - 53, 5, neg, &r)) return r;
    return BigFloat_FromFloatViaText(v);
}

BigFloat BigFloat_FromLongDouble(long double v) {
    const bool neg = std::signbit(v);
    if (!std::isfinite(v) || v == 0) {
        BigFloat z;
        z.sign = neg ? -1 : 1;
        return z;
    }
    int E;
    const long double f = std::frexp(std::fabs(v), &E);
    // A 64-bit significand and 20 decimals for "%.20Lf"; M x 5^20 still stays below 2^111.
    const u64 M = static_cast<u64>(std::ldexp(f, 64));
    BigFloat r;
    if (fixedDecimal(M, E - 64, 20, neg, &r)) return r;
    return BigFloat_FromLongDoubleViaText(v);
}

BigFloat BigFloat_FromInt1024(const Int1024& v) {
    Wide w;
    w.m = v;
    const int d = digits(v);
    // The same 128-digit cap the parser applies: a 130-digit value loses its last 2 digits and
    // gets exponent 2.
    if (d > BigFloatInputDigits) {
        cutDigits(w.m, d - BigFloatInputDigits);
        w.e = d - BigFloatInputDigits;
    }
    return settle(w);
}

BigFloat& BigFloat_AssignChar(BigFloat& x, signed char v) { return x = fromSigned(v); }
BigFloat& BigFloat_AssignUChar(BigFloat& x, unsigned char v) { return x = fromUnsigned(v); }
BigFloat& BigFloat_AssignShort(BigFloat& x, short v) { return x = fromSigned(v); }
BigFloat& BigFloat_AssignUShort(BigFloat& x, unsigned short v) { return x = fromUnsigned(v); }
BigFloat& BigFloat_AssignInt(BigFloat& x, int32_t v) { return x = fromSigned(v); }
BigFloat& BigFloat_AssignUInt(BigFloat& x, uint32_t v) { return x = fromUnsigned(v); }
BigFloat& BigFloat_AssignInt64(BigFloat& x, int64_t v) { return x = fromSigned(v); }
BigFloat& BigFloat_AssignUInt64(BigFloat& x, uint64_t v) { return x = fromUnsigned(v); }
BigFloat& BigFloat_AssignFloat(BigFloat& x, float v) { return x = BigFloat_FromFloat(v); }
BigFloat& BigFloat_AssignDouble(BigFloat& x, double v) { return x = BigFloat_FromDouble(v); }
BigFloat& BigFloat_AssignLongDouble(BigFloat& x, long double v) { return x = BigFloat_FromLongDouble(v); }
BigFloat& BigFloat_AssignInt1024(BigFloat& x, const Int1024& v) { return x = BigFloat_FromInt1024(v); }

// ---- families with int, Int1024 and double operands --------------------------------------

BigFloat BigFloat_AddInt(const BigFloat& a, int n) { return BigFloat_Add(a, BigFloat_FromInt(n)); }
BigFloat BigFloat_SubInt(const BigFloat& a, int n) { return BigFloat_Sub(a, BigFloat_FromInt(n)); }
BigFloat BigFloat_MulInt(const BigFloat& a, int n) {
    BigFloat c = a;
    return BigFloat_Mul(c, BigFloat_FromInt(n));
}
bool BigFloat_DivInt(const BigFloat& a, int n, BigFloat* out) { return BigFloat_Div(a, BigFloat_FromInt(n), out); }
// a itself is returned after the change; no earlier value is kept.
BigFloat& BigFloat_PostIncrement(BigFloat& a) { return a = BigFloat_AddInt(a, 1); }
BigFloat& BigFloat_PostDecrement(BigFloat& a) { return a = BigFloat_SubInt(a, 1); }
BigFloat& BigFloat_AddAssignInt(BigFloat& a, int n) { return a = BigFloat_AddInt(a, n); }
BigFloat& BigFloat_SubAssignInt(BigFloat& a, int n) { return a = BigFloat_SubInt(a, n); }
BigFloat& BigFloat_MulAssignInt(BigFloat& a, int n) { return BigFloat_MulAssign(a, BigFloat_FromInt(n)); }
bool BigFloat_DivAssignInt(BigFloat& a, int n) { return BigFloat_DivAssign(a, BigFloat_FromInt(n)); }
bool BigFloat_ModAssignInt(BigFloat& a, int n) { return BigFloat_ModAssign(a, BigFloat_FromInt(n)); }
int BigFloat_GreaterEqualInt(const BigFloat& a, int n) { return BigFloat_GreaterEqual(a, BigFloat_FromInt(n)); }
int BigFloat_LessInt(const BigFloat& a, int n) { return BigFloat_Less(a, BigFloat_FromInt(n)); }
int BigFloat_GreaterInt(const BigFloat& a, int n) { return BigFloat_Greater(a, BigFloat_FromInt(n)); }
int BigFloat_EqualInt(const BigFloat& a, int n) { return BigFloat_Equal(a, BigFloat_FromInt(n)); }

BigFloat BigFloat_SubInt1024(const BigFloat& a, const Int1024& m) { return BigFloat_Sub(a, BigFloat_FromInt1024(m)); }
BigFloat& BigFloat_AddAssignInt1024(BigFloat& a, const Int1024& m) {
    return a = BigFloat_Add(a, BigFloat_FromInt1024(m));
}
BigFloat& BigFloat_SubAssignInt1024(BigFloat& a, const Int1024& m) {
    return a = BigFloat_Sub(a, BigFloat_FromInt1024(m));
}
int BigFloat_EqualInt1024(const BigFloat& a, const Int1024& m) { return BigFloat_Equal(a, BigFloat_FromInt1024(m)); }

BigFloat BigFloat_MulDouble(const BigFloat& a, double x) {
    BigFloat c = a;
    // The double enters as its "%.13f" value: 0.1 enters as exactly 0.1, 1e-14 as zero.
    return BigFloat_Mul(c, BigFloat_FromDouble(x));
}
bool BigFloat_DivAssignDouble(BigFloat& a, double x) { return BigFloat_DivAssign(a, BigFloat_FromDouble(x)); }
int BigFloat_LessDouble(const BigFloat& a, double x) { return BigFloat_Less(a, BigFloat_FromDouble(x)); }
int BigFloat_GreaterDouble(const BigFloat& a, double x) { return BigFloat_Greater(a, BigFloat_FromDouble(x)); }

// ---- Int1024 with BigFloat operands ------------------------------------------------------

Int1024 Int1024_FromBigFloat(const BigFloat& x) { return intPartMod(reducedCopy(x)); }
void Int1024_AssignBigFloat(Int1024& dst, const BigFloat& x) { dst = Int1024_FromBigFloat(x); }
Int1024 Int1024_FromBigInteger(const BigInteger& x) { return Int1024_FromBigFloat(x); }

// The Int1024 enters through BigFloat_FromInt1024, so beyond 128 digits it loses its low digits
// before the arithmetic.
BigFloat Int1024_AddBigFloat(const Int1024& a, const BigFloat& b) { return BigFloat_Add(BigFloat_FromInt1024(a), b); }
BigFloat Int1024_SubBigFloat(const Int1024& a, const BigFloat& b) { return BigFloat_Sub(BigFloat_FromInt1024(a), b); }
BigFloat Int1024_MulBigFloat(const Int1024& a, const BigFloat& b) {
    BigFloat t = BigFloat_FromInt1024(a);
    return BigFloat_Mul(t, b);
}
bool Int1024_DivBigFloat(const Int1024& a, const BigFloat& b, BigFloat* out) {
    return BigFloat_Div(BigFloat_FromInt1024(a), b, out);
}
bool Int1024_ModBigFloat(const Int1024& a, const BigFloat& b, BigFloat* out) {
    return BigFloat_Mod(BigFloat_FromInt1024(a), b, out);
}
// clang-format off
Int1024& Int1024_AddAssignBigFloat(Int1024& a, const BigFloat& b) { return a = Int1024_FromBigFloat(Int1024_AddBigFloat(a, b)); }
// Results return through Int1024_FromBigFloat, which keeps only the magnitude of the integer part:
// 3 - 5 = -2 stores 2.
Int1024& Int1024_SubAssignBigFloat(Int1024& a, const BigFloat& b) { return a = Int1024_FromBigFloat(Int1024_SubBigFloat(a, b)); }
Int1024& Int1024_MulAssignBigFloat(Int1024& a, const BigFloat& b) { return a = Int1024_FromBigFloat(Int1024_MulBigFloat(a, b)); }
// clang-format on
bool Int1024_DivAssignBigFloat(Int1024& a, const BigFloat& b) {
    BigFloat q;
    // A zero divisor returns false with a unchanged; otherwise 7 / 2 = 3.5 stores 3.
    if (!Int1024_DivBigFloat(a, b, &q)) return false;
    a = Int1024_FromBigFloat(q);
    return true;
}
bool Int1024_ModAssignBigFloat(Int1024& a, const BigFloat& b) {
    BigFloat r;
    if (!Int1024_ModBigFloat(a, b, &r)) return false;
    a = Int1024_FromBigFloat(r);
    return true;
}
int Int1024_CompareBigFloat(const Int1024& a, const BigFloat& b) {
    // The comparison sees a with at most 128 significant digits, so a longer integer is compared
    // as cut.
    return BigFloat_Compare(BigFloat_FromInt1024(a), b);
}
int Int1024_LessBigFloat(const Int1024& a, const BigFloat& b) { return Int1024_CompareBigFloat(a, b) < 0; }
int Int1024_LessEqualBigFloat(const Int1024& a, const BigFloat& b) { return Int1024_CompareBigFloat(a, b) <= 0; }
int Int1024_GreaterBigFloat(const Int1024& a, const BigFloat& b) { return Int1024_CompareBigFloat(a, b) > 0; }
int Int1024_GreaterEqualBigFloat(const Int1024& a, const BigFloat& b) { return Int1024_CompareBigFloat(a, b) >= 0; }
int Int1024_EqualBigFloat(const Int1024& a, const BigFloat& b) { return Int1024_CompareBigFloat(a, b) == 0; }
int Int1024_NotEqualBigFloat(const Int1024& a, const BigFloat& b) { return Int1024_CompareBigFloat(a, b) != 0; }
