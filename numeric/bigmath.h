// The engine's BigFloat constants and the elementary functions computed entirely
// in BigFloat arithmetic: square root, integer power, arc tangent family, and the
// sine, cosine and tangent series.
//
// The constants are built at compile time from their texts (128 significant digits
// each, as the text reader keeps them), so they exist before any code runs.
#pragma once

#include <atomic>

#include "numeric/bigfloat.h"

extern const BigFloat ConstPi;         // pi, 128 significant digits
extern const BigFloat ConstE;          // e, 128 significant digits
extern const BigFloat ConstHalfPi;     // ConstPi / 2
extern const BigFloat ConstQuarterPi;  // ConstPi / 4
// Rational arc-tangent approximation: P(z) / Q(z) with z = x^2, Q monic of degree 5.
extern const BigFloat AtanP4, AtanP3, AtanP2, AtanP1, AtanP0;
extern const BigFloat AtanQ4, AtanQ3, AtanQ2, AtanQ1, AtanQ0;

// Process-wide switch: the trigonometric and hyperbolic kernels use the BigFloat
// series when it is 1, the long-double runtime functions when it is 0 (default).
extern std::atomic<unsigned char> EnhancedMath;

// Square root: the Int1024 root of the 307-digit mantissa as seed, one Newton
// correction (about 305 correct digits).  0 for 0 and for negative arguments.
BigFloat BigFloat_Sqrt(const BigFloat& x);
// x^n for the integer part of |n| (callers pass non-negative integers), by
// squaring from the top bit of n.
BigFloat BigFloat_PowInt(const BigFloat& x, const BigFloat& n);
BigFloat BigFloat_PowIntCopy(BigFloat x, BigFloat n);
BigFloat BigFloat_AtanKernel(const BigFloat& x);    // |x| <= sqrt(2) - 1
BigFloat BigFloat_AtanPositive(const BigFloat& x);  // x >= 0
BigFloat BigFloat_Atan(const BigFloat& x);
BigFloat BigFloat_Asin(const BigFloat& x);  // 0 when |x| > 1
BigFloat BigFloat_Acos(const BigFloat& x);  // 0 when |x| > 1
// Taylor series after reduction modulo 2 pi; odd/even symmetry for x < 0.
BigFloat BigFloat_Sin(const BigFloat& x);
BigFloat BigFloat_Cos(const BigFloat& x);
BigFloat BigFloat_Tan(const BigFloat& x);
