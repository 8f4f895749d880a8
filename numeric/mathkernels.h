// Math kernels: the elementary functions behind the math builtins.  Each takes
// BigFloat operands by value and returns a new BigFloat; none fails.
//
// Some compute in BigFloat (roots, powers, factorials, and the trigonometric and
// hyperbolic functions when EnhancedMath is on); the others go through the 80-bit
// long double: the operand becomes a long double, the runtime's function runs, and
// the result comes back through its "%.20Lf" text.  A result that is not a finite
// number (log of 0, asin beyond [-1, 1]) therefore comes back as 0.
#pragma once

#include "numeric/bigfloat.h"
#include "numeric/bigmath.h"

BigFloat Math_Log10(BigFloat x);
BigFloat Math_Ln(BigFloat x);
BigFloat Math_LogBase(BigFloat a, BigFloat b);  // log of b to the base a

BigFloat Math_DegToRad(BigFloat x);
BigFloat Math_GradToRad(BigFloat x);
// Radians back to degrees or grads (the inverses of the two conversions).
BigFloat Math_RadToDeg(BigFloat x);
BigFloat Math_RadToGrad(BigFloat x);

BigFloat Math_Sin(BigFloat x);
BigFloat Math_Cos(BigFloat x);
BigFloat Math_Tan(BigFloat x);
BigFloat Math_Asin(BigFloat x);
BigFloat Math_Acos(BigFloat x);
BigFloat Math_Atan(BigFloat x);
BigFloat Math_SinDeg(BigFloat x);
BigFloat Math_CosDeg(BigFloat x);
BigFloat Math_TanDeg(BigFloat x);
// The inverse functions take the plain argument and return degrees / grads.
BigFloat Math_AsinDeg(BigFloat x);
BigFloat Math_AcosDeg(BigFloat x);
BigFloat Math_AtanDeg(BigFloat x);
BigFloat Math_SinGrad(BigFloat x);
BigFloat Math_CosGrad(BigFloat x);
BigFloat Math_TanGrad(BigFloat x);
BigFloat Math_AsinGrad(BigFloat x);
BigFloat Math_AcosGrad(BigFloat x);
BigFloat Math_AtanGrad(BigFloat x);

BigFloat Math_Factorial(BigFloat n, BigFloat stop);  // n (n-1) ... while >= stop
BigFloat Math_Permutations(BigFloat n, BigFloat r);
BigFloat Math_Combinations(BigFloat n, BigFloat r);

BigFloat Math_Sqrt(BigFloat x);
BigFloat Math_MinusSqr(BigFloat x);  // 1 / x
BigFloat Math_Pow(BigFloat x, BigFloat y);
BigFloat Math_RootN(BigFloat n, BigFloat x);  // x^(1/n)
BigFloat Math_Exp(BigFloat x);
BigFloat Math_Pow10(BigFloat x);
BigFloat Math_Cube(BigFloat x);
BigFloat Math_Square(BigFloat x);

BigFloat Math_Sinh(BigFloat x);
BigFloat Math_Cosh(BigFloat x);
BigFloat Math_Tanh(BigFloat x);
BigFloat Math_Asinh(BigFloat x);
BigFloat Math_Acosh(BigFloat x);
BigFloat Math_Atanh(BigFloat x);

BigFloat Math_GetE();
BigFloat Math_GetPi();
BigFloat Math_PerMillion(BigFloat x);
BigFloat Math_Percent(BigFloat x);
BigFloat Math_Abs(BigFloat x);
