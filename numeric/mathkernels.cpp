#include "numeric/mathkernels.h"

#include <bit>
#include <cmath>

#include "numeric/bigfloat_internal.h"

using namespace bfi;

namespace {

BigFloat one() { return BigFloat_FromInt(1); }

// The long-double path: x to long double, the runtime function, back through text.
// A result that is not a finite number (the logarithm of 0, -inf; asin(2), NaN)
// comes back as a plain 0, without the sign of a negative infinity.
BigFloat viaLongDouble(long double (*f)(long double), const BigFloat& x) {
    const long double r = f(BigFloat_ToLongDouble(x));
    if (!std::isfinite(r)) return BigFloat();
    return BigFloat_FromLongDouble(r);
}

bool enhanced() { return EnhancedMath.load(std::memory_order_relaxed) != 0; }

// The log kernels: above 100000 the argument is divided down by 100000 first.
BigFloat logKernel(BigFloat x, long double (*f)(long double)) {
    if (!BigFloat_GreaterDouble(x, 100000.0)) return viaLongDouble(f, x);
    const BigFloat T = BigFloat_FromDouble(100000.0);
    long k = 0;
    while (BigFloat_GreaterDouble(x, 100000.0)) {  // at most ~6600 passes (16-bit exponent)
        x = quot(x, T);
        ++k;
    }
    BigFloat r = viaLongDouble(f, x);
    const BigFloat fT = viaLongDouble(f, T);
    for (long i = 0; i < k; ++i) r = BigFloat_Add(r, fT);
    return r;
}

long double log10Fn(long double v) { return log10l(v); }
long double logFn(long double v) { return logl(v); }
long double sinFn(long double v) { return sinl(v); }
long double cosFn(long double v) { return cosl(v); }
long double tanFn(long double v) { return tanl(v); }
long double asinFn(long double v) { return asinl(v); }
long double acosFn(long double v) { return acosl(v); }
long double atanFn(long double v) { return atanl(v); }
long double sinhFn(long double v) { return sinhl(v); }
long double coshFn(long double v) { return coshl(v); }
long double tanhFn(long double v) { return tanhl(v); }

// pi / 180 and the grad factor (the double 0.015707963000006999..., which enters
// as its 13-decimal text 0.015707963).
BigFloat degFactor() { return quotInt(ConstPi, 180); }
BigFloat gradFactor() { return BigFloat_FromDouble(std::bit_cast<double>(0x3F9015BF8D7CBB44ull)); }

bool isMax(const BigFloat& x) {
    return x.exponent == 32767 && x.mantissa == Int1024_Sub(BigFloat_PowerOfTen(307), Int1024(1));
}

}  // namespace

// ---- logarithms ---------------------------------------------------------------------------

BigFloat Math_Log10(BigFloat x) { return logKernel(x, log10Fn); }
BigFloat Math_Ln(BigFloat x) { return logKernel(x, logFn); }
BigFloat Math_LogBase(BigFloat a, BigFloat b) { return quot(Math_Log10(b), Math_Log10(a)); }

// ---- angle conversions ----------------------------------------------------------------------

BigFloat Math_DegToRad(BigFloat x) {
    Int1024 n = Int1024_FromBigFloat(x);
    BigFloat r = BigFloat_SubInt1024(x, n);
    Int1024_ModAssignInt(n, 360);
    BigFloat_AddAssignInt1024(r, n);
    return mul(degFactor(), r);
}

BigFloat Math_GradToRad(BigFloat x) {
    BigFloat r = x;
    BigFloat_ModAssignInt(r, 400);
    return mul(gradFactor(), r);
}

BigFloat Math_RadToDeg(BigFloat x) { return quot(x, degFactor()); }
BigFloat Math_RadToGrad(BigFloat x) { return quot(x, gradFactor()); }

// ---- trigonometry --------------------------------------------------------------------------

BigFloat Math_Sin(BigFloat x) { return enhanced() ? BigFloat_Sin(x) : viaLongDouble(sinFn, x); }
BigFloat Math_Cos(BigFloat x) { return enhanced() ? BigFloat_Cos(x) : viaLongDouble(cosFn, x); }
BigFloat Math_Tan(BigFloat x) { return enhanced() ? BigFloat_Tan(x) : viaLongDouble(tanFn, x); }
BigFloat Math_Asin(BigFloat x) { return enhanced() ? BigFloat_Asin(x) : viaLongDouble(asinFn, x); }
BigFloat Math_Acos(BigFloat x) { return enhanced() ? BigFloat_Acos(x) : viaLongDouble(acosFn, x); }
BigFloat Math_Atan(BigFloat x) { return enhanced() ? BigFloat_Atan(x) : viaLongDouble(atanFn, x); }

BigFloat Math_SinDeg(BigFloat x) { return Math_Sin(Math_DegToRad(x)); }
BigFloat Math_CosDeg(BigFloat x) { return Math_Cos(Math_DegToRad(x)); }
BigFloat Math_TanDeg(BigFloat x) { return Math_Tan(Math_DegToRad(x)); }
BigFloat Math_AsinDeg(BigFloat x) { return Math_RadToDeg(Math_Asin(x)); }
BigFloat Math_AcosDeg(BigFloat x) { return Math_RadToDeg(Math_Acos(x)); }
BigFloat Math_AtanDeg(BigFloat x) { return Math_RadToDeg(Math_Atan(x)); }
BigFloat Math_SinGrad(BigFloat x) { return Math_Sin(Math_GradToRad(x)); }
BigFloat Math_CosGrad(BigFloat x) { return Math_Cos(Math_GradToRad(x)); }
BigFloat Math_TanGrad(BigFloat x) { return Math_Tan(Math_GradToRad(x)); }
BigFloat Math_AsinGrad(BigFloat x) { return Math_RadToGrad(Math_Asin(x)); }
BigFloat Math_AcosGrad(BigFloat x) { return Math_RadToGrad(Math_Acos(x)); }
BigFloat Math_AtanGrad(BigFloat x) { return Math_RadToGrad(Math_Atan(x)); }

// ---- combinatorics ----------------------------------------------------------------------------

BigFloat Math_Factorial(BigFloat n, BigFloat stop) {
    BigFloat result = one();
    BigFloat b = n;
    // One multiplication per factor.  Once the product sits at the largest
    // magnitude it stays there for factors of magnitude >= 1, so those stretches
    // are skipped (only their sign matters); the loop is also capped.
    for (long pass = 0; BigFloat_GreaterEqual(b, stop) && pass < 1000000; ++pass) {
        BigFloat_MulAssign(result, b);
        b = BigFloat_SubInt(b, 1);
        if (BigFloat_IsZero(result)) break;  // a zero factor: the product stays 0
        if (!isMax(result)) continue;
        if (BigFloat_GreaterEqualInt(b, 1)) {
            // Factors b, b-1, ... down to the fraction of b are all >= 1.
            BigFloat fraction;
            BigFloat_Mod(b, one(), &fraction);
            b = fraction;
        } else if (BigFloat_LessInt(b, -1) || BigFloat_EqualInt(b, -1)) {
            if (BigFloat_Less(b, stop)) break;
            // Every remaining factor is <= -1: the sign flips once per factor.
            const Int1024 count = Int1024_Add(Int1024_FromBigFloat(BigFloat_Sub(b, stop)), Int1024(1));
            if (count.words[0] & 1u) result = negate(result);
            break;
        }
    }
    return result;
}

BigFloat Math_Permutations(BigFloat n, BigFloat r) { return Math_Factorial(n, BigFloat_AddInt(BigFloat_Sub(n, r), 1)); }

BigFloat Math_Combinations(BigFloat n, BigFloat r) { return quot(Math_Permutations(n, r), Math_Factorial(r, one())); }

// ---- roots and powers -------------------------------------------------------------------------

BigFloat Math_Sqrt(BigFloat x) { return BigFloat_Sqrt(x); }
BigFloat Math_MinusSqr(BigFloat x) { return quot(one(), x); }

BigFloat Math_Pow(BigFloat x, BigFloat y) {
    if (BigFloat_EqualInt(y, 0) || BigFloat_EqualInt(x, 1)) return one();
    if (BigFloat_EqualInt(x, 0)) return BigFloat();
    if (BigFloat_EqualInt(y, 1)) return x;
    const bool negBase = BigFloat_LessInt(x, 0);
    if (negBase) x = negate(x);
    const bool negExp = BigFloat_LessInt(y, 0);
    if (negExp) y = negate(y);
    const Int1024 n = Int1024_FromBigFloat(y);
    BigFloat power;
    bool oddInteger = false;
    if (BigFloat_EqualInt1024(y, n)) {
        power = BigFloat_PowIntCopy(x, y);
        oddInteger = (n.words[0] & 1u) != 0;
    } else {
        // e^c with c = y ln x split as k + f, k = floor(c), f in [0, 1).
        const BigFloat c = mul(y, Math_Ln(x));
        // e^c beyond 10^6 in magnitude is far outside the 16-bit exponent range.
        if (BigFloat_GreaterInt(c, 1000000) || BigFloat_LessInt(c, -1000000)) {
            BigFloat r;  // the result's logarithm is c, or -c for a negative exponent
            if (BigFloat_GreaterInt(c, 0) != negExp) {
                r.mantissa = Int1024_Sub(BigFloat_PowerOfTen(307), Int1024(1));
                r.exponent = 32767;
            }
            return negBase ? negate(r) : r;
        }
        Int1024 k = Int1024_FromBigFloat(c);
        BigFloat kf = BigFloat_FromInt1024(k);
        const bool cNeg = BigFloat_LessInt(c, 0);
        if (cNeg) {
            if (!BigFloat_Equal(negate(kf), c)) kf = BigFloat_AddInt(kf, 1);  // floor below c
            kf = negate(kf);
        }
        const BigFloat f = BigFloat_Sub(c, kf);
        BigFloat ek = BigFloat_PowIntCopy(ConstE, cNeg ? negate(kf) : kf);
        if (cNeg) ek = quot(one(), ek);
        const BigFloat ef = BigFloat_FromLongDouble(powl(BigFloat_ToLongDouble(ConstE), BigFloat_ToLongDouble(f)));
        power = mul(ek, ef);
    }
    if (negExp) {
        if (BigFloat_IsZero(power)) {  // x^|y| fell below the range: 1/x^|y| is above it
            power.mantissa = Int1024_Sub(BigFloat_PowerOfTen(307), Int1024(1));
            power.exponent = 32767;
            power.sign = 1;
        } else {
            power = quot(one(), power);
        }
    }
    // A negative base: (-x)^k has the sign of (-1)^k for an integer k; other
    // exponents give the negated power of the magnitude.
    if (negBase && (oddInteger || !BigFloat_EqualInt1024(y, n))) power = negate(power);
    return power;
}

BigFloat Math_RootN(BigFloat n, BigFloat x) { return Math_Pow(x, quot(one(), n)); }
BigFloat Math_Exp(BigFloat x) { return Math_Pow(ConstE, x); }
BigFloat Math_Pow10(BigFloat x) { return Math_Pow(BigFloat_FromInt(10), x); }
BigFloat Math_Cube(BigFloat x) { return Math_Pow(x, BigFloat_FromInt(3)); }
BigFloat Math_Square(BigFloat x) { return Math_Pow(x, BigFloat_FromInt(2)); }

// ---- hyperbolic functions ------------------------------------------------------------------------

BigFloat Math_Sinh(BigFloat x) {
    if (!enhanced()) return viaLongDouble(sinhFn, x);
    return quotInt(BigFloat_Sub(Math_Exp(x), Math_Exp(negate(x))), 2);
}

BigFloat Math_Cosh(BigFloat x) {
    if (!enhanced()) return viaLongDouble(coshFn, x);
    return quotInt(BigFloat_Add(Math_Exp(x), Math_Exp(negate(x))), 2);
}

BigFloat Math_Tanh(BigFloat x) {
    if (!enhanced()) return viaLongDouble(tanhFn, x);
    return quot(Math_Sinh(x), Math_Cosh(x));
}

BigFloat Math_Asinh(BigFloat x) {
    const bool neg = BigFloat_LessInt(x, 0);
    const BigFloat a = Math_Abs(x);
    if (BigFloat_LessDouble(a, 7.62939453125e-6)) return x;
    BigFloat r;
    if (BigFloat_LessDouble(a, 0.0009765625)) {
        const BigFloat s = mul(a, a);
        BigFloat t = BigFloat_FromDouble(-1.0);
        BigFloat_DivAssignDouble(t, 6.0);
        BigFloat u = BigFloat_MulDouble(s, 3.0);
        BigFloat_DivAssignDouble(u, 40.0);
        r = mul(a, BigFloat_AddInt(mul(s, BigFloat_Add(t, u)), 1));
    } else if (BigFloat_GreaterDouble(a, 67108864.0)) {
        r = Math_Ln(BigFloat_Add(a, a));
    } else {
        r = Math_Ln(BigFloat_Add(a, Math_Sqrt(BigFloat_AddInt(mul(a, a), 1))));
    }
    return neg ? negate(r) : r;
}

BigFloat Math_Acosh(BigFloat x) {
    if (BigFloat_LessInt(x, 1)) return Math_Ln(BigFloat_FromInt(-1));
    if (BigFloat_EqualInt(x, 1)) return BigFloat();
    if (BigFloat_GreaterDouble(x, 67108864.0)) return Math_Ln(BigFloat_Add(x, x));
    return Math_Ln(BigFloat_Add(x, Math_Sqrt(mul(BigFloat_SubInt(x, 1), BigFloat_AddInt(x, 1)))));
}

BigFloat Math_Atanh(BigFloat x) {
    const bool neg = BigFloat_LessInt(x, 0);
    const BigFloat a = Math_Abs(x);
    if (BigFloat_LessDouble(a, 7.62939453125e-6)) return x;
    BigFloat q;
    if (BigFloat_GreaterInt(a, 1)) q = BigFloat_FromInt(-1);
    else q = quot(BigFloat_AddInt(a, 1), BigFloat_Sub(one(), a));  // |x| = 1: 0, so ln gives 0
    const BigFloat r = quotInt(Math_Ln(q), 2);
    return neg && !BigFloat_IsZero(r) ? negate(r) : r;  // |x| >= 1 gives a plain 0
}

// ---- small functions -------------------------------------------------------------------------------

BigFloat Math_GetE() { return ConstE; }
BigFloat Math_GetPi() { return ConstPi; }
BigFloat Math_PerMillion(BigFloat x) { return quotInt(x, 1000000); }
BigFloat Math_Percent(BigFloat x) { return quotInt(x, 100); }
BigFloat Math_Abs(BigFloat x) { return BigFloat_LessInt(x, 0) ? negate(x) : x; }
