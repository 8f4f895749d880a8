// Polynomial equation solvers and ComplexNumber. See equation.h.
#include "builtins/equation.h"

#include <cmath>

#include "numeric/mathkernels.h"

namespace {

// π, 2π/3, 4π/3, 1/3 and √3 as doubles.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPiThirds = 2.0943951023931953;
constexpr double kFourPiThirds = 4.1887902047863905;
constexpr double kOneThird = 0.3333333333333333;
constexpr double kSqrt3 = 1.7320508075688772;

// |x|^(1/3) with the sign of x (0 stays 0).
double SignedCubeRoot(double x) {
    // std::pow gives NaN for a negative base with exponent 1/3, so |x| is used and the sign
    // restored: -8 gives -2.
    double r = std::pow(std::fabs(x), kOneThird);
    return x < 0.0 ? -r : r;
}

}  // namespace

void ComplexNumber_Init(ComplexNumber& z) {
    z.modulus = 0.0;
    z.argument = 0.0;
    z.re = 0.0;
    z.im = 0.0;
}

// The Cartesian parts are stored first and the polar ones derived from them, so all four agree
// after a Set.
void ComplexNumber_Set(ComplexNumber& z, double re, double im) {
    z.re = re;
    z.im = im;
    ComplexNumber_UpdatePolar(z);
}

// The negative real axis gets the argument π, any other point atan(im/re): (3, 4) gives modulus 5
// and argument about 0.927.
void ComplexNumber_UpdatePolar(ComplexNumber& z) {
    z.modulus = std::sqrt(z.re * z.re + z.im * z.im);
    if (z.im == 0.0 && z.re < 0.0) {
        z.argument = kPi;
    } else {
        z.argument = std::atan(z.im / z.re);
    }
}

// Goes through ComplexNumber_Set, so the sum's polar fields are recomputed, not added.
ComplexNumber ComplexNumber_Add(const ComplexNumber& a, const ComplexNumber& b) {
    ComplexNumber z;
    ComplexNumber_Set(z, a.re + b.re, a.im + b.im);
    return z;
}

double ComplexNumber_GetModulus(const ComplexNumber& z) { return z.modulus; }
double ComplexNumber_GetArgument(const ComplexNumber& z) { return z.argument; }
double ComplexNumber_GetReal(const ComplexNumber& z) { return z.re; }
double ComplexNumber_GetImag(const ComplexNumber& z) { return z.im; }

// Returns 1 for real roots (two equal ones on a zero discriminant) and 0 for a conjugate pair: a =
// 1, b = 0, c = 1 gives disc -4 and z1, z2 = ±i.
int Equation_SolveQuadraticComplex(double a, double b, double c, ComplexNumber& z1, ComplexNumber& z2) {
    double disc = b * b - a * 4.0 * c;
    if (disc >= 0.0) {
        double s = std::sqrt(disc);
        ComplexNumber_Set(z1, (s - b) / (2.0 * a), 0.0);
        ComplexNumber_Set(z2, (-b - s) / (2.0 * a), 0.0);
        return 1;
    }
    double s = std::sqrt(-disc);
    ComplexNumber_Set(z1, -b / (2.0 * a), s / (2.0 * a));
    ComplexNumber_Set(z2, -b / (2.0 * a), -s / (2.0 * a));
    return 0;
}

int Equation_SolveCubicComplex(double a, double b, double c, double d, ComplexNumber& z1, ComplexNumber& z2,
                               ComplexNumber& z3) {
    // Depressed cubic with x = y + shift. Example x^3 - 6x^2 + 11x - 6: q = -1/3, r = 0, disc =
    // -1/27, shift = 2 and t = π/6, giving 3, 1 and 2.
    double q = (c * 3.0 * a - b * b) / (9.0 * a * a);
    double r = (b * b * b) / (-27.0 * a * a * a) + (b * c) / (6.0 * a * a) + d / (-2.0 * a);
    double disc = q * q * q + r * r;
    double shift = b / (-3.0 * a);

    if (disc <= 0.0) {
        // Three real roots: the trigonometric form.
        double o = std::sqrt(-q);
        double t = std::acos(r / (o * o * o)) / 3.0;
        ComplexNumber_Set(z1, shift + 2.0 * o * std::cos(t), 0.0);
        ComplexNumber_Set(z2, shift + 2.0 * o * std::cos(t + kTwoPiThirds), 0.0);
        ComplexNumber_Set(z3, shift + 2.0 * o * std::cos(t + kFourPiThirds), 0.0);
        return 1;
    }
    // One real root and a complex pair.
    double s = std::sqrt(disc);
    // Real cube roots of r ± s. Example x^3 - 1: r = 0.5, s = 0.5, big_s = 1 and big_t = 0, so z1
    // = 1 and z2, z3 = -0.5 ± 0.866i.
    double big_s = SignedCubeRoot(r + s);
    double big_t = SignedCubeRoot(r - s);
    ComplexNumber_Set(z1, big_s + big_t + shift, 0.0);
    ComplexNumber_Set(z2, shift - (big_s + big_t) * 0.5, (big_s - big_t) * kSqrt3 * 0.5);
    ComplexNumber_Set(z3, shift - (big_s + big_t) * 0.5, (big_s - big_t) * -kSqrt3 * 0.5);
    return 1;
}

int Equation_SolveQuarticComplex(double a, double b, double c, double d, double e, ComplexNumber& z1, ComplexNumber& z2,
                                 ComplexNumber& z3, ComplexNumber& z4) {
    // With x = y + shift: y^4 + 2p y^2 - q y - r = 0.
    double a2 = a * a, a3 = a2 * a, a4 = a3 * a;
    double b2 = b * b, b3 = b2 * b, b4 = b3 * b;
    double p = c / (2.0 * a) - 3.0 * b2 / (16.0 * a2);
    double q = b * c / (2.0 * a2) - d / a - b3 / (8.0 * a3);
    double r = 3.0 * b4 / (256.0 * a4) - c * b2 / (16.0 * a3) + b * d / (4.0 * a2) - e / a;
    double shift = b / (-4.0 * a);

    // Resolvent cubic 8 m^3 + 16p m^2 + 8(p^2 + r) m - q^2 = 0; its first root.
    ComplexNumber m1, m2, m3;
    ComplexNumber_Init(m1);
    ComplexNumber_Init(m2);
    ComplexNumber_Init(m3);
    Equation_SolveCubicComplex(8.0, 16.0 * p, 8.0 * (p * p + r), -(q * q), m1, m2, m3);
    // m1 has imaginary part 0 from both cubic branches; with three real roots it is the largest,
    // since t lies in [0, π/3].
    double m = m1.re;

    // Two quadratics y^2 ± s y + (m + p ± k). Example x^4 - 5x^2 + 4: p = -2.5, q = 0, r = -4, m =
    // 4.5, s = 3 and k = 0, giving -1, -2, 1 and 2.
    double s = std::sqrt(2.0 * m);
    double k = q * s / (4.0 * m);
    Equation_SolveQuadraticComplex(1.0, s, k + m + p, z1, z2);
    Equation_SolveQuadraticComplex(1.0, -s, m + p - k, z3, z4);

    ComplexNumber offset;
    // The roots are of y, so shift = -b/4a is added back to each.
    ComplexNumber_Set(offset, shift, 0.0);
    z1 = ComplexNumber_Add(z1, offset);
    z2 = ComplexNumber_Add(z2, offset);
    z3 = ComplexNumber_Add(z3, offset);
    z4 = ComplexNumber_Add(z4, offset);
    return 1;
}

// ---- BigFloat solvers --------------------------------------------------------

namespace {

// a / b; a refused division (a zero divisor) gives 0.
BigFloat DivOrZero(const BigFloat& a, const BigFloat& b) {
    BigFloat q;
    // Equation_SolveLinear does not check a, so a = 0 gives x = 0.
    if (!BigFloat_Div(a, b, &q)) BigFloat_Init(q);
    return q;
}

bool IsZero(const BigFloat& x) { return BigFloat_EqualInt(x, 0) != 0; }

// b * b - (a * c) * 4. The solver's own copies of a and b are the left
// factors, and a product may cut its left operand.
BigFloat Discriminant(BigFloat& a, BigFloat& b, const BigFloat& c) {
    BigFloat bb = BigFloat_Mul(b, b);
    BigFloat ac = BigFloat_Mul(a, c);
    return BigFloat_Sub(bb, BigFloat_MulInt(ac, 4));
}

// The roots of the double solvers into the outputs (re, im pairs or modulus,
// argument pairs), each through its "%.13f" text.
int WriteRoots(const ComplexNumber* z, int count, unsigned char form, BigFloat* const* out) {
    for (int k = 0; k < count; ++k) {
        // A nonzero form writes (re, im) and zero writes (modulus, argument); root k fills out[2k]
        // and out[2k + 1].
        double first = form != 0 ? z[k].re : z[k].modulus;
        double second = form != 0 ? z[k].im : z[k].argument;
        BigFloat_AssignDouble(*out[2 * k], first);
        BigFloat_AssignDouble(*out[2 * k + 1], second);
    }
    return form != 0 ? EQUATION_CARTESIAN : EQUATION_POLAR;
}

}  // namespace

int Equation_SolveLinear(BigFloat a, BigFloat b, BigFloat& x) {
    // For 2x + 4: x = -4 / 2 = -2.
    x = DivOrZero(BigFloat_MulInt(b, -1), a);
    return EQUATION_LINEAR;
}

int Equation_SolveQuadratic(BigFloat a, BigFloat b, BigFloat c, BigFloat& x1, BigFloat& x2) {
    // A zero a drops to the linear solver on b and c, writing only x1.
    if (IsZero(a)) {
        if (IsZero(b)) return EQUATION_NONE;
        return Equation_SolveLinear(b, c, x1);
    }
    BigFloat d = Discriminant(a, b, c);
    if (IsZero(d)) {
        // a = 1, b = -4, c = 4 gives x1 = x2 = 2.
        x1 = BigFloat_MulInt(DivOrZero(b, BigFloat_MulInt(a, 2)), -1);
        x2 = x1;
        return EQUATION_DOUBLE_ROOT;
    }
    if (BigFloat_GreaterInt(d, 0)) {
        // a = 1, b = -3, c = 2: d = 1, s = 1, x1 = 2, x2 = 1.
        BigFloat s = Math_Sqrt(d);
        BigFloat minus_b = BigFloat_MulInt(b, -1);
        BigFloat two_a = BigFloat_MulInt(a, 2);
        x1 = DivOrZero(BigFloat_Add(minus_b, s), two_a);
        x2 = DivOrZero(BigFloat_Sub(minus_b, s), two_a);
        return EQUATION_TWO_REAL;
    }
    // x1 is the shared real part and x2 the imaginary magnitude: a = 1, b = 2, c = 5 gives d =
    // -16, x1 = -1, x2 = 2, for -1 ± 2i.
    x1 = BigFloat_MulInt(DivOrZero(b, BigFloat_MulInt(a, 2)), -1);
    d = Discriminant(a, b, c);
    x2 = DivOrZero(Math_Sqrt(BigFloat_MulInt(d, -1)), BigFloat_MulInt(a, 2));
    return EQUATION_COMPLEX_PAIR;
}

int Equation_SolveCubic(BigFloat a, BigFloat b, BigFloat c, BigFloat d, unsigned char form, BigFloat& re1,
                        BigFloat& im1, BigFloat& re2, BigFloat& im2, BigFloat& re3, BigFloat& im3) {
    // A zero leading coefficient drops to a lower solver with the coefficients moved down; that
    // solver's code and layout apply, so a quadratic complex pair leaves the real part in re1 and
    // the imaginary magnitude in re2.
    if (IsZero(a)) {
        if (IsZero(b)) {
            if (IsZero(c)) return EQUATION_NONE;
            return Equation_SolveLinear(c, d, re1);
        }
        return Equation_SolveQuadratic(b, c, d, re1, re2);
    }
    ComplexNumber z[3];
    for (ComplexNumber& v : z) ComplexNumber_Init(v);
    // The coefficients pass through double, so these roots carry double precision only.
    Equation_SolveCubicComplex(BigFloat_ToDouble(a), BigFloat_ToDouble(b), BigFloat_ToDouble(c), BigFloat_ToDouble(d),
                               z[0], z[1], z[2]);
    BigFloat* const out[] = {&re1, &im1, &re2, &im2, &re3, &im3};
    return WriteRoots(z, 3, form, out);
}

int Equation_SolveQuartic(BigFloat a, BigFloat b, BigFloat c, BigFloat d, BigFloat e, unsigned char form, BigFloat& re1,
                          BigFloat& im1, BigFloat& re2, BigFloat& im2, BigFloat& re3, BigFloat& im3, BigFloat& re4,
                          BigFloat& im4) {
    // The same cascade as the cubic; form is passed on when it reaches Equation_SolveCubic.
    if (IsZero(a)) {
        if (IsZero(b)) {
            if (IsZero(c)) {
                if (IsZero(d)) return EQUATION_NONE;
                return Equation_SolveLinear(d, e, re1);
            }
            return Equation_SolveQuadratic(c, d, e, re1, re2);
        }
        return Equation_SolveCubic(b, c, d, e, form, re1, im1, re2, im2, re3, im3);
    }
    ComplexNumber z[4];
    for (ComplexNumber& v : z) ComplexNumber_Init(v);
    Equation_SolveQuarticComplex(BigFloat_ToDouble(a), BigFloat_ToDouble(b), BigFloat_ToDouble(c), BigFloat_ToDouble(d),
                                 BigFloat_ToDouble(e), z[0], z[1], z[2], z[3]);
    BigFloat* const out[] = {&re1, &im1, &re2, &im2, &re3, &im3, &re4, &im4};
    return WriteRoots(z, 4, form, out);
}
