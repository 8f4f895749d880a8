// Polynomial equation solvers behind the equation_1 .. equation_4 builtins.
// Degrees 1 and 2 are solved on BigFloat; degrees 3 and 4 in double precision
// with their roots as ComplexNumber values, written back to BigFloat outputs
// through the "%.13f" text of each double (13 decimal places). A leading
// coefficient of zero (of either sign) drops the equation to the next lower
// degree; every test compares exactly with 0.
//
// The formulas are evaluated in a fixed order with plain IEEE doubles (the
// build forbids contraction and fast-math), so the roots carry the same
// digits on every platform. Nothing is tested for zero or for a negative
// square root: such cases yield infinities or NaNs, which the callers write
// as 0.
#pragma once

#include "numeric/bigfloat.h"

// Result codes of the solvers (and of the equation builtins).
constexpr int EQUATION_NONE = 0;          // every coefficient that could lead is 0
constexpr int EQUATION_LINEAR = 1;        // one root
constexpr int EQUATION_TWO_REAL = 2;      // quadratic, two real roots
constexpr int EQUATION_DOUBLE_ROOT = 3;   // quadratic, the same root twice
constexpr int EQUATION_COMPLEX_PAIR = 4;  // quadratic, real part and imaginary part
constexpr int EQUATION_CARTESIAN = 5;     // degree 3 or 4, real and imaginary parts
constexpr int EQUATION_POLAR = 6;         // degree 3 or 4, modulus and argument

// a x + b = 0: x = (b * -1) / a; returns 1. A zero a (of either sign) makes
// the division refuse, and x is then 0.
int Equation_SolveLinear(BigFloat a, BigFloat b, BigFloat& x);

// a x^2 + b x + c = 0 with D = b * b - (a * c) * 4:
//   a = 0: b = 0 gives 0 and writes nothing, else the linear b x + c into x1 (1);
//   D = 0: x1 = x2 = -(b / 2a) (3);
//   D > 0: x1 = (-b + sqrt D) / 2a, x2 = (-b - sqrt D) / 2a (2);
//   D < 0: x1 = -(b / 2a), x2 = sqrt(-D) / 2a, the roots x1 +- x2 i (4).
int Equation_SolveQuadratic(BigFloat a, BigFloat b, BigFloat c, BigFloat& x1, BigFloat& x2);

// a x^3 + b x^2 + c x + d = 0. A zero a drops to the quadratic b, c, d (roots
// into re1 and re2) or the linear c, d (root into re1), with their codes.
// Otherwise the roots of Equation_SolveCubicComplex: with form nonzero as
// real and imaginary parts (5), with form 0 as modulus and argument (6).
// Outputs that no root reaches are left alone.
int Equation_SolveCubic(BigFloat a, BigFloat b, BigFloat c, BigFloat d, unsigned char form, BigFloat& re1,
                        BigFloat& im1, BigFloat& re2, BigFloat& im2, BigFloat& re3, BigFloat& im3);

// a x^4 + b x^3 + c x^2 + d x + e = 0, as the cubic: a zero a drops to
// Equation_SolveCubic (b .. e), the quadratic (c, d, e into re1 and re2) or the
// linear (d, e into re1); otherwise the roots of Equation_SolveQuarticComplex
// by form (5 or 6).
int Equation_SolveQuartic(BigFloat a, BigFloat b, BigFloat c, BigFloat d, BigFloat e, unsigned char form, BigFloat& re1,
                          BigFloat& im1, BigFloat& re2, BigFloat& im2, BigFloat& re3, BigFloat& im3, BigFloat& re4,
                          BigFloat& im4);

// A complex number in both forms. re and im are the primary pair; every
// operation that sets them recomputes modulus and argument with
// ComplexNumber_UpdatePolar.
struct ComplexNumber {
    double modulus;   // sqrt(re * re + im * im)
    double argument;  // see ComplexNumber_UpdatePolar
    double re;
    double im;
};

// All four fields 0.
void ComplexNumber_Init(ComplexNumber& z);
// Stores re and im, then updates the polar pair.
void ComplexNumber_Set(ComplexNumber& z, double re, double im);
// modulus = sqrt(re * re + im * im); argument = 3.141592653589793 when im is 0
// and re is negative, otherwise atan(im / re). The argument is therefore not
// the full-circle angle: a number in the left half-plane off the negative
// real axis gets the angle of its mirror image through the origin
// (-0.5 + 0.866i gets -pi/3), re = 0 gives +-pi/2, and 0 gives NaN.
void ComplexNumber_UpdatePolar(ComplexNumber& z);
// a + b, polar pair updated.
ComplexNumber ComplexNumber_Add(const ComplexNumber& a, const ComplexNumber& b);
double ComplexNumber_GetModulus(const ComplexNumber& z);
double ComplexNumber_GetArgument(const ComplexNumber& z);
double ComplexNumber_GetReal(const ComplexNumber& z);
double ComplexNumber_GetImag(const ComplexNumber& z);

// a x^2 + b x + c = 0. Real roots (discriminant >= 0): z1 = (s - b) / 2a,
// z2 = (-b - s) / 2a, result 1. Otherwise the pair -b / 2a +- i s / 2a, z1
// with the positive imaginary part, result 0.
int Equation_SolveQuadraticComplex(double a, double b, double c, ComplexNumber& z1, ComplexNumber& z2);

// a x^3 + b x^2 + c x + d = 0 (a not 0) by Cardano's method, with the
// trigonometric form when all three roots are real (z1 the largest, z2 the
// smallest, z3 the middle one); otherwise z1 is the real root and z2, z3 the
// complex pair (z2 with the imaginary part of sign S - T). Returns 1.
int Equation_SolveCubicComplex(double a, double b, double c, double d, ComplexNumber& z1, ComplexNumber& z2,
                               ComplexNumber& z3);

// a x^4 + b x^3 + c x^2 + d x + e = 0 (a not 0) by Ferrari's method through
// the resolvent cubic; z1, z2 and z3, z4 are the roots of its two quadratic
// factors. Returns 1.
int Equation_SolveQuarticComplex(double a, double b, double c, double d, double e, ComplexNumber& z1, ComplexNumber& z2,
                                 ComplexNumber& z3, ComplexNumber& z4);
