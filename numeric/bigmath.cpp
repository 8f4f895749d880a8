/*
 * Computes the engine's BigFloat constants and its elementary functions in BigFloat arithmetic
 * alone. The constants are built by constexpr helpers that imitate the text reader and
 * BigFloat_DivInt, so every constinit value is fixed before any code runs. Asin and Acos reduce to
 * Atan, which splits its range across AtanPositive and the rational kernel. Sin, Cos and Tan
 * reduce the angle modulo 2 pi, return closed forms for a few exact angles, and otherwise sum a
 * Taylor series.
 */
#include "numeric/bigmath.h"

#include "numeric/bigfloat_internal.h"

using namespace bfi;

// ---- compile-time constants -----------------------------------------------------------

namespace {

// m = m * mul + add over 32-bit words, low word first; the carry out of the top word is returned,
// so anything past 1024 bits is lost. It is constexpr so the constant initializers below can call
// it.
constexpr uint32_t mulAddSmall(Int1024& m, uint32_t mul, uint32_t add) {
    uint64_t carry = add;
    for (int i = 0; i < Int1024::kWords; ++i) {
        const uint64_t v = static_cast<uint64_t>(m.words[i]) * mul + carry;
        m.words[i] = static_cast<uint32_t>(v);
        carry = v >> 32;
    }
    return static_cast<uint32_t>(carry);
}

// Divides in place from the top word down and returns the remainder; d must be non-zero.
constexpr uint32_t divSmall(Int1024& m, uint32_t d) {
    uint64_t rem = 0;
    for (int i = Int1024::kWords - 1; i >= 0; --i) {
        const uint64_t cur = (rem << 32) | m.words[i];
        m.words[i] = static_cast<uint32_t>(cur / d);
        rem = cur % d;
    }
    return static_cast<uint32_t>(rem);
}

constexpr bool isZero(const Int1024& m) {
    for (uint32_t w : m.words)
        if (w) return false;
    return true;
}

// Strips trailing decimal zeros, raising the exponent once per zero; for example, mantissa 1500
// with exponent -3 becomes 15 with exponent -1. Zero gets exponent 0.
constexpr void normalizeConst(BigFloat& x) {
    if (isZero(x.mantissa)) {
        x.exponent = 0;
        return;
    }
    for (;;) {
        Int1024 t = x.mantissa;
        // The division runs on the copy t, so when a digit is left over the mantissa keeps that
        // digit.
        if (divSmall(t, 10) != 0) return;
        x.mantissa = t;
        ++x.exponent;
    }
}

// The decimal text read as the engine's text reader reads it: 128 significant
// digits, the point placed by the exponent.
constexpr BigFloat constFromText(const char* t) {
    BigFloat r;
    int len = 0, point = -1, sig = 0, extra = 0;
    bool nonZero = false;
    for (const char* p = t; *p; ++p) {
        if (*p == '.') {
            point = len;
            continue;
        }
        // Characters other than digits and the point are skipped.
        if (*p < '0' || *p > '9') continue;
        ++len;
        // Leading zeros advance len, which fixes the point's place, but they are not significant
        // digits.
        if (!nonZero && *p == '0') continue;
        nonZero = true;
        // Digits past BigFloatInputDigits are dropped, not rounded; counting them in extra keeps
        // the magnitude.
        if (sig == BigFloatInputDigits) {
            ++extra;
            continue;
        }
        ++sig;
        mulAddSmall(r.mantissa, 10, static_cast<uint32_t>(*p - '0'));
    }
    if (point < 0) point = len;
    // For "16.1536": len 6, point 2, extra 0, so mantissa 161536 gets exponent -4.
    r.exponent = static_cast<int16_t>(extra + point - len);
    normalizeConst(r);
    return r;
}

// x / n as BigFloat_DivInt computes it: the dividend widened to 307 digits.
constexpr BigFloat constDivSmall(BigFloat x, uint32_t n) {
    int digitCount = 0;
    for (Int1024 t = x.mantissa; !isZero(t); divSmall(t, 10)) ++digitCount;
    // The mantissa is widened to MaxDigits - 1 digits, lowering the exponent to match, so the
    // integer division keeps that many digits; the remainder is discarded.
    for (int s = (MaxDigits - 1) - digitCount; s > 0; --s) {
        mulAddSmall(x.mantissa, 10, 0);
        --x.exponent;
    }
    divSmall(x.mantissa, n);
    normalizeConst(x);
    return x;
}

// kPi is a constexpr value, so the constant initializers of ConstHalfPi and ConstQuarterPi can
// evaluate it.
constexpr BigFloat kPi = constFromText(
    "3.141592653589793238462643383279502884197169399375105820974944592307816406286208998628034825342117067982148086513282306647093844609550582231725359408128481117450284102701938521105559644622948954930381964428810975665933446128475648233786783165271201909145648566923460348610454326648213393607260249141273724587006");

}  // namespace

constinit const BigFloat ConstPi = kPi;
constinit const BigFloat ConstE = constFromText(
    "2.718281828459045235360287471352662497757247093699959574966967627724076630353547594571382178525166427427466391932003059921817413596629043572900334295260595630738132328627943490763233829880753195251019011573834187930702154089149934884167509244761460668082264800168477411853742345442437107539077744992069");
constinit const BigFloat ConstHalfPi = constDivSmall(kPi, 2);
constinit const BigFloat ConstQuarterPi = constDivSmall(kPi, 4);
constinit const BigFloat AtanP4 = constFromText("16.1536412982230228262");
constinit const BigFloat AtanP3 = constFromText("268.42548195503973794141");
constinit const BigFloat AtanP2 = constFromText("1153.0293515404850115428136");
constinit const BigFloat AtanP1 = constFromText("1780.40631643319697105464587");
constinit const BigFloat AtanP0 = constFromText("896.78597403663861959987488");
constinit const BigFloat AtanQ4 = constFromText("58.95697050844462222791");
constinit const BigFloat AtanQ3 = constFromText("536.265374031215315104235");
constinit const BigFloat AtanQ2 = constFromText("1666.7838148816337184521798");
constinit const BigFloat AtanQ1 = constFromText("2079.33497444540981287275926");
constinit const BigFloat AtanQ0 = constFromText("896.78597403663861962481162");

std::atomic<unsigned char> EnhancedMath{0};

// ---- helpers -----------------------------------------------------------------------------

namespace {

// A zero with a negative sign counts as non-negative, so it is never negated.
bool isNegative(const BigFloat& x) { return !BigFloat_IsZero(x) && x.sign < 0; }

BigFloat absolute(const BigFloat& x) { return isNegative(x) ? negate(x) : x; }

// 10^-616, the size below which a series term ends the series.
BigFloat seriesEnd() {
    BigFloat t;
    t.mantissa = Int1024(1);
    t.exponent = -2 * MaxDigits;
    return t;
}

}  // namespace

// ---- square root and powers ---------------------------------------------------------------

BigFloat BigFloat_Sqrt(const BigFloat& x) {
    if (BigFloat_IsZero(x) || x.sign < 0) return BigFloat();
    // Every step below is unchanged by an even power of ten, so the exponent is
    // brought near 0 first (keeping the 16-bit range clear) and restored at the end.
    const int half = x.exponent / 2;
    BigFloat X = x;
    X.exponent = static_cast<int16_t>(x.exponent - 2 * half);
    BigFloat_ScaleUp(X);
    // An odd exponent is made even by dropping one mantissa digit: exponent -307 becomes -306, and
    // the root's exponent is -153.
    if (X.exponent % 2 != 0) {
        Int1024_DivPow10Small(X.mantissa, 1, &X.mantissa);
        X.exponent = static_cast<int16_t>(X.exponent + 1);
    }
    BigFloat R;
    R.mantissa = Int1024_Sqrt(X.mantissa);
    R.exponent = static_cast<int16_t>(X.exponent / 2);
    // The Newton step R + (X - R^2) / (2R); the halving is a one-bit right shift of Q's mantissa,
    // which truncates.
    const BigFloat P = BigFloat_Mul(R, R);  // R continues as cut for the product
    const BigFloat D = BigFloat_Sub(X, P);
    BigFloat Q = quot(D, R);
    Int1024_ShiftRightInPlace(Q.mantissa, 1);
    Wide r = wide(BigFloat_Add(R, Q));
    // The saved half goes back into the exponent in the wide form, not in the 16-bit field.
    r.e += half;
    return settle(r);
}

BigFloat BigFloat_PowInt(const BigFloat& x, const BigFloat& n) {
    const Int1024 k = Int1024_FromBigFloat(absolute(n));
    const int bits = Int1024_BitLength(k);
    // Beyond 1024 bits the integer part wrapped: the power is out of range anyway.
    const int64_t intDigits = static_cast<int64_t>(BigFloat_CountDigits(n.mantissa)) + n.exponent;
    if (intDigits > 308) {
        const int c = BigFloat_Compare(absolute(x), BigFloat_FromInt(1));
        // |x| below 1 underflows to 0; |x| equal to 1 returns x unchanged.
        if (c < 0) return BigFloat();
        if (c == 0) return x;
        BigFloat big;
        // Otherwise the result saturates: 307 nines at exponent 32767, negative for a negative x
        // when k is odd.
        big.mantissa = Int1024_Sub(BigFloat_PowerOfTen(307), Int1024(1));
        big.exponent = 32767;
        big.sign = isNegative(x) && (k.words[0] & 1) ? -1 : 1;
        return big;
    }
    // k = 0 gives 1, even for x = 0.
    if (bits == 0) return BigFloat_FromInt(1);
    // From the top bit down: square, then multiply by x for a set bit -- the same
    // products, in the same order, as halving n recursively.
    BigFloat r = x;
    // r already holds x for the top bit. For n = 5 (101): b = 1 squares to x^2, and b = 0 squares
    // to x^4 and then multiplies to x^5.
    for (int b = bits - 2; b >= 0; --b) {
        BigFloat t = r;
        r = BigFloat_Mul(t, t);
        if ((k.words[b / 32] >> (b % 32)) & 1u) {
            BigFloat u = r;
            r = BigFloat_Mul(u, x);
        }
    }
    return r;
}

BigFloat BigFloat_PowIntCopy(BigFloat x, BigFloat n) { return BigFloat_PowInt(x, n); }

// ---- arc tangent family -----------------------------------------------------------------------

BigFloat BigFloat_AtanKernel(const BigFloat& x) {
    // Horner's rule in z: P has degree 4, and Q starts from z + AtanQ4, so it is monic of degree
    // 5. The result is x * P / Q.
    const BigFloat z = mul(x, x);
    BigFloat p = mul(AtanP4, z);
    p = BigFloat_Add(p, AtanP3);
    p = BigFloat_Add(mul(p, z), AtanP2);
    p = BigFloat_Add(mul(p, z), AtanP1);
    p = BigFloat_Add(mul(p, z), AtanP0);
    BigFloat q = BigFloat_Add(z, AtanQ4);
    q = BigFloat_Add(mul(q, z), AtanQ3);
    q = BigFloat_Add(mul(q, z), AtanQ2);
    q = BigFloat_Add(mul(q, z), AtanQ1);
    q = BigFloat_Add(mul(q, z), AtanQ0);
    return mul(quot(p, q), x);
}

BigFloat BigFloat_AtanPositive(const BigFloat& x) {
    // sqrt(2) is recomputed on every call.
    const BigFloat root2 = BigFloat_Sqrt(BigFloat_FromInt(2));
    const BigFloat t1 = BigFloat_SubInt(root2, 1);
    const BigFloat t2 = BigFloat_AddInt(root2, 1);
    if (BigFloat_Less(x, t1)) return BigFloat_AtanKernel(x);
    // Above sqrt(2) + 1, atan(x) = pi/2 - atan(1/x), and 1/x is below sqrt(2) - 1.
    if (BigFloat_Greater(x, t2)) return BigFloat_Sub(ConstHalfPi, BigFloat_AtanKernel(quot(BigFloat_FromInt(1), x)));
    // Between the bounds, atan(x) = pi/4 + atan((x-1)/(x+1)), and that argument lies within the
    // kernel's range.
    return BigFloat_Add(ConstQuarterPi, BigFloat_AtanKernel(quot(BigFloat_SubInt(x, 1), BigFloat_AddInt(x, 1))));
}

BigFloat BigFloat_Atan(const BigFloat& x) {
    // Zero and negative x take the odd-symmetry branch.
    if (BigFloat_GreaterInt(x, 0)) return BigFloat_AtanPositive(x);
    return negate(BigFloat_AtanPositive(negate(x)));
}

BigFloat BigFloat_Asin(const BigFloat& x) {
    const bool neg = BigFloat_LessInt(x, 0);
    const BigFloat a = neg ? negate(x) : x;
    if (BigFloat_GreaterInt(a, 1)) return BigFloat();
    // The exact ends, where the general steps would divide by zero.
    if (BigFloat_IsZero(a)) return BigFloat();
    BigFloat r;
    if (BigFloat_EqualInt(a, 1)) {
        r = ConstHalfPi;
    } else {
        const BigFloat c = BigFloat_Sqrt(BigFloat_Sub(BigFloat_FromInt(1), mul(a, a)));
        // For a > 0 with c = sqrt(1 - a^2), asin a = atan(a/c) = pi/2 - atan(c/a), and c picks the
        // form. For a = 0.6, c = 0.8, so the result is pi/2 - atan(1.333...).
        if (BigFloat_GreaterDouble(c, 0.7)) r = BigFloat_Sub(ConstHalfPi, BigFloat_Atan(quot(c, a)));
        else r = BigFloat_Atan(quot(a, c));
    }
    return neg ? negate(r) : r;
}

BigFloat BigFloat_Acos(const BigFloat& x) {
    // The range is checked here because Asin returns 0 out of range, and that would otherwise give
    // pi/2.
    if (BigFloat_GreaterInt(x, 1) || BigFloat_LessInt(x, -1)) return BigFloat();
    return BigFloat_Sub(ConstHalfPi, BigFloat_Asin(x));
}

// ---- sine, cosine, tangent ---------------------------------------------------------------------

namespace {

// x reduced modulo 2 pi (x >= 0 gives [0, 2 pi)).
BigFloat reduceAngle(const BigFloat& x) {
    BigFloat twoPi = ConstPi;
    BigFloat_MulAssignInt(twoPi, 2);
    BigFloat y;
    // twoPi is non-zero, so the failure flag is not checked.
    BigFloat_Mod(x, twoPi, &y);
    return y;
}

// Rebuilt on each trig call. Only reduced angles that compare equal to these quotients take the
// closed forms.
struct SpecialAngles {
    BigFloat sixth, quarter, third, half;
    SpecialAngles()
        : sixth(quotInt(ConstPi, 6)), quarter(quotInt(ConstPi, 4)), third(quotInt(ConstPi, 3)),
          half(quotInt(ConstPi, 2)) {}
};

// Taylor series: sum of (-1)^j y^(2j+start) / (2j+start)!, from the first term.
BigFloat series(const BigFloat& y, int start) {
    const BigFloat limit = seriesEnd();
    BigFloat sum, power, term;
    if (start == 1) {
        sum = power = term = y;
    } else {
        sum = power = term = BigFloat_FromInt(1);
    }
    BigFloat factorial = BigFloat_FromInt(1);
    // The loop tests the previous term. Multiplying the factorial by v - 1 and then v extends it:
    // with start 1, v = 3 gives 3!, and v = 5 gives 5!.
    for (int v = start + 2; BigFloat_Greater(absolute(term), limit); v += 2) {
        power = mul(mul(power, y), y);
        BigFloat_MulAssignInt(factorial, v - 1);
        BigFloat_MulAssignInt(factorial, v);
        term = quot(power, factorial);
        // v & 2 alternates the sign: with start 1, v = 3, 5, 7 gives -, +, -; with start 0, v = 2,
        // 4 gives -, +.
        if (v & 2) term = negate(term);
        sum = BigFloat_Add(sum, term);
        // Terms shrink once v passes y; a reduced y is below 7, so this only
        // guards against a saturated factorial never letting the term fall.
        if (v > 4000) break;
    }
    return sum;
}

}  // namespace

BigFloat BigFloat_Sin(const BigFloat& x) {
    // Recurses once: negate(x) is never negative.
    if (isNegative(x)) return negate(BigFloat_Sin(negate(x)));  // sin(-x) = -sin(x)
    const BigFloat y = reduceAngle(x);
    const SpecialAngles s;
    // Closed forms cover only angles up to pi; any other reduced angle goes to the series.
    if (BigFloat_EqualInt(y, 0) || BigFloat_Equal(y, ConstPi)) return BigFloat();
    if (BigFloat_Equal(y, s.sixth)) return BigFloat_FromDouble(0.5);
    if (BigFloat_Equal(y, s.quarter)) return quotInt(BigFloat_Sqrt(BigFloat_FromInt(2)), 2);
    if (BigFloat_Equal(y, s.third)) return quotInt(BigFloat_Sqrt(BigFloat_FromInt(3)), 2);
    if (BigFloat_Equal(y, s.half)) return BigFloat_FromInt(1);
    return series(y, 1);
}

BigFloat BigFloat_Cos(const BigFloat& x) {
    if (isNegative(x)) return BigFloat_Cos(negate(x));  // cos(-x) = cos(x)
    const BigFloat y = reduceAngle(x);
    const SpecialAngles s;
    if (BigFloat_EqualInt(y, 0)) return BigFloat_FromInt(1);
    if (BigFloat_Equal(y, ConstPi)) return BigFloat_FromInt(-1);
    if (BigFloat_Equal(y, s.sixth)) return quotInt(BigFloat_Sqrt(BigFloat_FromInt(3)), 2);
    if (BigFloat_Equal(y, s.quarter)) return quotInt(BigFloat_Sqrt(BigFloat_FromInt(2)), 2);
    if (BigFloat_Equal(y, s.third)) return BigFloat_FromDouble(0.5);
    if (BigFloat_Equal(y, s.half)) return BigFloat();
    return series(y, 0);
}

BigFloat BigFloat_Tan(const BigFloat& x) {
    if (isNegative(x)) return negate(BigFloat_Tan(negate(x)));  // tan(-x) = -tan(x)
    const BigFloat y = reduceAngle(x);
    const SpecialAngles s;
    if (BigFloat_EqualInt(y, 0) || BigFloat_Equal(y, ConstPi)) return BigFloat();
    if (BigFloat_Equal(y, s.sixth)) return quot(BigFloat_FromInt(1), BigFloat_Sqrt(BigFloat_FromInt(3)));
    if (BigFloat_Equal(y, s.quarter)) return BigFloat_FromInt(1);
    if (BigFloat_Equal(y, s.third)) return BigFloat_Sqrt(BigFloat_FromInt(3));
    if (BigFloat_Equal(y, s.half)) return BigFloat();
    // Sin and Cos each reduce x again. A reduced angle equal to half returned 0 above.
    return quot(BigFloat_Sin(x), BigFloat_Cos(x));
}
