/*
 * Checks the equation solvers at two levels: the double-precision complex solvers for quadratics,
 * cubics and quartics, and the BigFloat solvers that give return codes and fill output slots.
 * Fixed13 and ExpectRoots turn each ComplexNumber into two strings, either rectangular or polar,
 * in the 13-decimal text the builtins write. Cubic and Quartic initialise the output slots and
 * require a return of 1. A seeded random test builds polynomials from chosen roots with Expand,
 * and ExpectSameRoots matches every solver root to one of those roots. The BigFloat tests start
 * every output at zero with Zeros, so a slot a solver leaves alone reads as "0".
 */
#include "builtins/equation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// A root as the equation builtins write it: the "%.13f" text of the double,
// read back as a decimal (no digits for NaN and infinity: 0), shown without
// trailing zeros.
std::string Fixed13(double v) {
    // NaN and infinities, which %.13f would print as letters, map to "0", so the 0 / 0 cases below
    // read as 0.
    if (!std::isfinite(v)) return "0";
    // 512 bytes hold the widest %.13f text: a finite double needs at most 309 integer digits, plus
    // a sign, a point and 13 decimals.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.13f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    // Trailing zeros go first, then a bare point: 3.0 prints as "3.0000000000000", becomes "3."
    // and then "3".
    if (s.back() == '.') s.pop_back();
    // A tiny negative value such as -1e-15 prints as "-0.0000000000000" and strips to "-0"; it is
    // read as 0, as -0.0 is.
    if (s == "-0") s = "0";
    return s;
}

// The expected text of one root: the real and imaginary parts, or the modulus and argument in
// polar checks.
struct Root {
    std::string re, im;
};

// Roots are compared one by one in the solver's output order, so each expectation list also pins
// that order; polar selects modulus and argument instead of real and imaginary parts.
void ExpectRoots(const std::vector<ComplexNumber>& z, const std::vector<Root>& expected, bool polar) {
    ASSERT_EQ(z.size(), expected.size());
    for (size_t i = 0; i < z.size(); ++i) {
        // Failures are numbered from 1, as the outputs are named.
        SCOPED_TRACE(testing::Message() << "root " << i + 1);
        double first = polar ? ComplexNumber_GetModulus(z[i]) : ComplexNumber_GetReal(z[i]);
        double second = polar ? ComplexNumber_GetArgument(z[i]) : ComplexNumber_GetImag(z[i]);
        EXPECT_EQ(Fixed13(first), expected[i].re);
        EXPECT_EQ(Fixed13(second), expected[i].im);
    }
}

// The slots are initialised before the call, so any slot the solver does not set still holds its
// Init state.
std::vector<ComplexNumber> Cubic(double a, double b, double c, double d) {
    std::vector<ComplexNumber> z(3);
    for (auto& x : z) ComplexNumber_Init(x);
    EXPECT_EQ(Equation_SolveCubicComplex(a, b, c, d, z[0], z[1], z[2]), 1);
    return z;
}

std::vector<ComplexNumber> Quartic(double a, double b, double c, double d, double e) {
    std::vector<ComplexNumber> z(4);
    for (auto& x : z) ComplexNumber_Init(x);
    EXPECT_EQ(Equation_SolveQuarticComplex(a, b, c, d, e, z[0], z[1], z[2], z[3]), 1);
    return z;
}

// The 512-byte buffer holds the 155 characters of the text of 1/3 checked below.
std::string Text(const BigFloat& x) {
    char buf[512];
    BigFloat_ToText(x, buf, 10);
    return buf;
}

// x starts at 99 so each case shows that the solver wrote it, and every case returns 1, including
// a = 0.
TEST(Equation, Linear) {
    struct Case {
        const char* a;
        const char* b;
        const char* x;
    } cases[] = {
        {"2", "4", "-2"},        {"3", "-1", nullptr},  // 1/3, checked below
        {"-0.5", "0.25", "0.5"}, {"1", "0", "zero"},    // (0 * -1) / 1: a zero of either sign
        {"7", "-7", "1"},        {"0", "5", "0"},       // refused division: the root stays 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " x + " << c.b);
        BigFloat x = BigFloat_FromInt(99);
        EXPECT_EQ(Equation_SolveLinear(BigFloat_FromText(c.a), BigFloat_FromText(c.b), x), 1);
        if (c.x == nullptr) {
            EXPECT_EQ(Text(x), "0." + std::string(153, '3'));  // the text keeps 153 digits
        } else if (std::string(c.x) == "zero") {
            EXPECT_TRUE(BigFloat_IsZero(x));
        } else {
            EXPECT_EQ(Text(x), c.x);
        }
    }
    // A zero with sign -1 is a zero divisor too.
    BigFloat negative_zero = BigFloat_MulInt(BigFloat_FromInt(0), -1);
    // The same preset applies here: a divisor that is a negative zero is refused like 0, and the
    // root is written as zero.
    BigFloat x = BigFloat_FromInt(99);
    EXPECT_EQ(Equation_SolveLinear(negative_zero, BigFloat_FromInt(3), x), 1);
    EXPECT_TRUE(BigFloat_IsZero(x));
}

// The argument follows atan(im / re), not atan2, so (-1, -1) gets pi/4 and (-0.5, 0.866) gets
// -pi/3; pi is kept for the negative real axis and +-pi/2 for the imaginary axis.
TEST(ComplexNumber, PolarFormFollowsTheAtanRule) {
    struct Case {
        double re, im;
        double modulus, argument;
    } cases[] = {
        {3, 4, 5, std::atan(4.0 / 3.0)},
        {-2, 0, 2, 3.141592653589793},  // negative real axis: pi
        {2, 0, 2, 0},
        {0, 1, 1, 1.5707963267948966},  // imaginary axis: +-pi/2
        {0, -1, 1, -1.5707963267948966},
        {-0.5, 0.8660254037844386, 1, -1.0471975511965976},  // mirrored: -pi/3
        {-1, -1, std::sqrt(2.0), 0.7853981633974483},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.re << " " << c.im);
        ComplexNumber z;
        ComplexNumber_Set(z, c.re, c.im);
        // Set keeps the parts exactly and fills the polar form at once.
        EXPECT_EQ(ComplexNumber_GetReal(z), c.re);
        EXPECT_EQ(ComplexNumber_GetImag(z), c.im);
        EXPECT_DOUBLE_EQ(ComplexNumber_GetModulus(z), c.modulus);
        EXPECT_DOUBLE_EQ(ComplexNumber_GetArgument(z), c.argument);
    }
    // Init gives modulus and argument 0, but recomputing the polar form of zero makes the argument
    // NaN while the modulus stays 0.
    ComplexNumber zero;
    ComplexNumber_Init(zero);
    EXPECT_EQ(zero.modulus, 0.0);
    EXPECT_EQ(zero.argument, 0.0);
    ComplexNumber_UpdatePolar(zero);  // 0 / 0: no angle
    EXPECT_TRUE(std::isnan(zero.argument));
    EXPECT_EQ(zero.modulus, 0.0);
}

TEST(ComplexNumber, AddUpdatesPolarForm) {
    ComplexNumber a, b;
    ComplexNumber_Set(a, 1.5, -2);
    ComplexNumber_Set(b, -4.5, 2);
    // Add returns the sum with its polar form already filled: (1.5 - 2i) + (-4.5 + 2i) = -3, with
    // modulus 3 and argument pi.
    ComplexNumber s = ComplexNumber_Add(a, b);
    EXPECT_EQ(s.re, -3.0);
    EXPECT_EQ(s.im, 0.0);
    EXPECT_EQ(s.modulus, 3.0);
    EXPECT_EQ(s.argument, 3.141592653589793);
}

// A return of 1 means real roots with imaginary part 0, and 0 means a complex pair. The first root
// takes +sqrt(D): for 2x^2 + 4x + 10, D = -64, re = -4 / 4 = -1 and im = 8 / 4 = 2.
TEST(Equation, QuadraticComplex) {
    ComplexNumber z1, z2;
    EXPECT_EQ(Equation_SolveQuadraticComplex(1, -3, 2, z1, z2), 1);
    ExpectRoots({z1, z2}, {{"2", "0"}, {"1", "0"}}, false);
    EXPECT_EQ(Equation_SolveQuadraticComplex(1, 2, 1, z1, z2), 1);  // D = 0 is real
    ExpectRoots({z1, z2}, {{"-1", "0"}, {"-1", "0"}}, false);
    EXPECT_EQ(Equation_SolveQuadraticComplex(2, 4, 10, z1, z2), 0);
    ExpectRoots({z1, z2}, {{"-1", "2"}, {"-1", "-2"}}, false);
    // For -x^2 + 4, D = 16 and (0 + 4) / (2 * -1) = -2 comes first.
    EXPECT_EQ(Equation_SolveQuadraticComplex(-1, 0, 4, z1, z2), 1);  // negative leading term
    ExpectRoots({z1, z2}, {{"-2", "0"}, {"2", "0"}}, false);
}

TEST(Equation, CubicDigits) {
    // Three real roots: largest, smallest, middle.
    ExpectRoots(Cubic(1, -6, 11, -6), {{"3", "0"}, {"1", "0"}, {"2", "0"}}, false);
    // The same real roots in polar form have moduli 3, 1, 2 and argument 0.
    ExpectRoots(Cubic(1, -6, 11, -6), {{"3", "0"}, {"1", "0"}, {"2", "0"}}, true);
    // One real root and a complex pair.
    ExpectRoots(Cubic(1, 0, 0, -1), {{"1", "0"}, {"-0.5", "0.8660254037844"}, {"-0.5", "-0.8660254037844"}}, false);
    // The pair's arguments follow the atan rule: -0.5 + 0.866i gets atan(0.866 / -0.5) = -pi/3, so
    // the signs run opposite to the rectangular line above.
    ExpectRoots(Cubic(1, 0, 0, -1), {{"1", "0"}, {"1", "-1.0471975511966"}, {"1", "1.0471975511966"}}, true);
    ExpectRoots(Cubic(1, 0, 0, -8), {{"2", "0"}, {"-1", "1.7320508075689"}, {"-1", "-1.7320508075689"}}, false);
    // (x - 1)^3: Q = R = 0 makes 0 / 0, and every output is written as 0.
    ExpectRoots(Cubic(1, -3, 3, -1), {{"0", "0"}, {"0", "0"}, {"0", "0"}}, false);
    // The moduli and arguments of this case also read as 0.
    ExpectRoots(Cubic(1, -3, 3, -1), {{"0", "0"}, {"0", "0"}, {"0", "0"}}, true);
    // Scaling all coefficients changes nothing.
    ExpectRoots(Cubic(-2, 12, -22, 12), {{"3", "0"}, {"1", "0"}, {"2", "0"}}, false);
}

TEST(Equation, QuarticDigits) {
    // The four real roots come out as 2, 1, 4, 3, and this order is pinned as the solver gives it.
    ExpectRoots(Quartic(1, -10, 35, -50, 24), {{"2", "0"}, {"1", "0"}, {"4", "0"}, {"3", "0"}}, false);
    ExpectRoots(Quartic(1, 0, -5, 0, 4), {{"-1", "0"}, {"-2", "0"}, {"2", "0"}, {"1", "0"}}, false);
    // x^4 - 1: the resolvent's first root is 0 and both factors get 0 / 0.
    ExpectRoots(Quartic(1, 0, 0, 0, -1), {{"0", "0"}, {"0", "0"}, {"0", "0"}, {"0", "0"}}, false);
    ExpectRoots(Quartic(1, 0, 0, 0, -1), {{"0", "0"}, {"0", "0"}, {"0", "0"}, {"0", "0"}}, true);
    // (x^2 + 1)(x - 1)(x - 2): a complex pair and two real roots.
    std::vector<ComplexNumber> z = Quartic(1, -3, 3, -3, 2);
    std::vector<std::string> got;
    for (const auto& r : z) got.push_back(Fixed13(r.re) + "," + Fixed13(r.im));
    // Only the set of roots is checked here, so the strings are sorted first; "0,-1" sorts before
    // "0,1".
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"0,-1", "0,1", "1,0", "2,0"}));
}

// Polynomials built from known roots: every solver root must be one of them.
std::vector<double> Expand(const std::vector<std::complex<double>>& roots, double lead) {
    // Builds the coefficients of lead times the product of (x - r), highest degree first. Each
    // root shifts p one place and subtracts r times it: lead 1 and roots 1, 2 give {1}, then {1,
    // -1}, then {1, -3, 2}.
    std::vector<std::complex<double>> p{lead};
    for (const auto& r : roots) {
        std::vector<std::complex<double>> next(p.size() + 1);
        for (size_t i = 0; i < p.size(); ++i) {
            next[i] += p[i];
            next[i + 1] -= p[i] * r;
        }
        p = next;
    }
    std::vector<double> out;
    // Only real parts are kept, because complex roots enter as conjugate pairs and their imaginary
    // parts cancel up to rounding.
    for (const auto& c : p) out.push_back(c.real());
    return out;
}

// Each solver root takes its nearest remaining wanted root, which is then erased, so a repeated
// solver root cannot match one wanted root twice.
void ExpectSameRoots(std::vector<ComplexNumber> got, std::vector<std::complex<double>> want) {
    ASSERT_EQ(got.size(), want.size());
    for (const auto& z : got) {
        std::complex<double> r(z.re, z.im);
        auto best = std::min_element(want.begin(), want.end(),
                                     [&](auto x, auto y) { return std::abs(x - r) < std::abs(y - r); });
        // The tolerance is relative: for a wanted root of modulus 4, the distance must stay below
        // 5e-6.
        EXPECT_LT(std::abs(*best - r), 1e-6 * (1 + std::abs(*best))) << r;
        want.erase(best);
    }
}

TEST(Equation, RandomPolynomialsFromKnownRoots) {
    // A fixed seed keeps the 300 polynomials the same on every run.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-5, 5);
    for (int iter = 0; iter < 300; ++iter) {
        SCOPED_TRACE(iter);
        double lead = u(rng);
        // A leading coefficient near zero would make the polynomial nearly one degree lower, so it
        // is replaced by 1.
        if (std::fabs(lead) < 0.1) lead = 1;
        // Cubic: three real roots or one real root and a pair.
        std::vector<std::complex<double>> roots3 = {u(rng)};
        // Odd iterations use three real roots; even ones use one real root and a conjugate pair.
        if (iter % 2) {
            roots3.push_back(u(rng));
            roots3.push_back(u(rng));
        } else {
            // The imaginary part is at least 0.5, which keeps the pair off the real axis.
            std::complex<double> c(u(rng), 0.5 + std::fabs(u(rng)));
            roots3.push_back(c);
            roots3.push_back(std::conj(c));
        }
        std::vector<double> k3 = Expand(roots3, lead);
        ExpectSameRoots(Cubic(k3[0], k3[1], k3[2], k3[3]), roots3);

        // Quartic: 4, 2 or 0 real roots.
        std::vector<std::complex<double>> roots4;
        // 0, 1 or 2 conjugate pairs are chosen, then real roots fill the list up to four.
        int pairs = iter % 3;
        for (int i = 0; i < pairs; ++i) {
            std::complex<double> c(u(rng), 0.5 + std::fabs(u(rng)));
            roots4.push_back(c);
            roots4.push_back(std::conj(c));
        }
        while (roots4.size() < 4) roots4.push_back(u(rng));
        std::vector<double> k4 = Expand(roots4, lead);
        ExpectSameRoots(Quartic(k4[0], k4[1], k4[2], k4[3], k4[4]), roots4);
    }
}

}  // namespace

namespace {

// Parses decimal text into a BigFloat.
BigFloat Num(const char* text) { return BigFloat_FromText(text); }

// Outputs start at 0, as the builtins give them.
std::vector<BigFloat> Zeros(int n) {
    // Each slot is initialised with BigFloat_Init, so an untouched output reads as zero.
    std::vector<BigFloat> v(n);
    for (BigFloat& x : v) BigFloat_Init(x);
    return v;
}

std::vector<std::string> Texts(const std::vector<BigFloat>& v) {
    std::vector<std::string> out;
    // Zeros are written as "0" directly, without going through BigFloat_ToText.
    for (const BigFloat& x : v) out.push_back(BigFloat_IsZero(x) ? "0" : Text(x));
    return out;
}

using Strings = std::vector<std::string>;

// The codes are: 2 for distinct real roots, 3 for a double root, 4 for a complex pair (real part
// in x1, imaginary part in x2), 1 for a linear equation and 0 for none.
TEST(Equation, Quadratic) {
    struct Case {
        const char *a, *b, *c;
        int code;
        Strings roots;
    } cases[] = {
        {"1", "-3", "2", 2, {"2", "1"}},
        {"1", "2", "1", 3, {"-1", "-1"}},
        {"1", "2", "5", 4, {"-1", "2"}},  // -1 +- 2i
        {"0", "2", "4", 1, {"-2", "0"}},  // linear; x2 untouched
        {"0", "0", "4", 0, {"0", "0"}},   // no equation; nothing written
        {"2", "0", "-8", 2, {"2", "-2"}},
        {"-1", "0", "1", 2, {"-1", "1"}},
        {"4", "4", "1", 3, {"-0.5", "-0.5"}},
        {"1", "0", "1", 4, {"0", "1"}},
        {"1",
         "-1",
         "-1",
         2,  // the golden ratio
         {"1.6180339887498948482045868343656381177203091798057628621354",
          "-0.618033988749894848204586834365638117720309179805762862135"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
        std::vector<BigFloat> x = Zeros(2);
        EXPECT_EQ(Equation_SolveQuadratic(Num(c.a), Num(c.b), Num(c.c), x[0], x[1]), c.code);
        Strings got = Texts(x);
        for (size_t i = 0; i < 2; ++i) {
            // Irrational roots (long expectations): their leading digits.
            std::string want = c.roots[i];
            // Expectations longer than 40 characters are compared only against the solver's first
            // digits.
            EXPECT_EQ(want.size() > 40 ? got[i].substr(0, want.size()) : got[i], want) << "root " << i + 1;
        }
    }
}

// form 1 asks for real and imaginary parts and form 0 for modulus and argument; outputs holds the
// expected text of every slot in order.
struct PolyCase {
    Strings coefficients;
    int form;
    int code;
    Strings outputs;  // re1 im1 re2 im2 ...
};

// A cubic gets six slots and a quartic eight, one pair per root. The form is cast to unsigned
// char, so 256 acts as 0.
Strings SolveCubic(const PolyCase& c, int* code) {
    std::vector<BigFloat> o = Zeros(6);
    *code = Equation_SolveCubic(Num(c.coefficients[0].c_str()), Num(c.coefficients[1].c_str()),
                                Num(c.coefficients[2].c_str()), Num(c.coefficients[3].c_str()),
                                static_cast<unsigned char>(c.form), o[0], o[1], o[2], o[3], o[4], o[5]);
    return Texts(o);
}

Strings SolveQuartic(const PolyCase& c, int* code) {
    std::vector<BigFloat> o = Zeros(8);
    *code = Equation_SolveQuartic(Num(c.coefficients[0].c_str()), Num(c.coefficients[1].c_str()),
                                  Num(c.coefficients[2].c_str()), Num(c.coefficients[3].c_str()),
                                  Num(c.coefficients[4].c_str()), static_cast<unsigned char>(c.form), o[0], o[1], o[2],
                                  o[3], o[4], o[5], o[6], o[7]);
    return Texts(o);
}

TEST(Equation, Cubic) {
    // Codes 5 and 6 mark a full cubic in rectangular and polar form. A leading zero falls back to
    // codes 2, 1, 0 or 4, with the lower solver's two values in r1 and r2 and every other slot 0,
    // so the pair -1 +- 2i lands as r1 = -1 and r2 = 2.
    const PolyCase cases[] = {
        {{"1", "-6", "11", "-6"}, 1, 5, {"3", "0", "1", "0", "2", "0"}},
        {{"1", "-6", "11", "-6"}, 0, 6, {"3", "0", "1", "0", "2", "0"}},
        {{"1", "-6", "11", "-6"}, 256, 6, {"3", "0", "1", "0", "2", "0"}},  // low 8 bits
        {{"1", "0", "0", "-1"}, 1, 5, {"1", "0", "-0.5", "0.8660254037844", "-0.5", "-0.8660254037844"}},
        {{"1", "0", "0", "-1"}, 0, 6, {"1", "0", "1", "-1.0471975511966", "1", "1.0471975511966"}},
        {{"1", "0", "0", "-8"}, 1, 5, {"2", "0", "-1", "1.7320508075689", "-1", "-1.7320508075689"}},
        {{"1", "-3", "3", "-1"}, 1, 5, {"0", "0", "0", "0", "0", "0"}},  // 0 / 0 inside
        {{"0", "1", "-3", "2"}, 1, 2, {"2", "0", "1", "0", "0", "0"}},   // quadratic
        {{"0", "0", "2", "4"}, 1, 1, {"-2", "0", "0", "0", "0", "0"}},   // linear
        {{"0", "0", "0", "4"}, 1, 0, {"0", "0", "0", "0", "0", "0"}},    // none
        {{"0", "1", "2", "5"}, 1, 4, {"-1", "0", "2", "0", "0", "0"}},   // complex pair
    };
    for (const PolyCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.coefficients) + " form " + std::to_string(c.form));
        int code = -1;
        EXPECT_EQ(SolveCubic(c, &code), c.outputs);
        EXPECT_EQ(code, c.code);
    }
}

TEST(Equation, Quartic) {
    // A leading zero drops the quartic to the cubic (x^3 - 8 gives code 5, with the last pair left
    // at 0) or further down, and doubling every coefficient changes no root.
    const PolyCase cases[] = {
        {{"1", "-10", "35", "-50", "24"}, 1, 5, {"2", "0", "1", "0", "4", "0", "3", "0"}},
        {{"1", "0", "-5", "0", "4"}, 1, 5, {"-1", "0", "-2", "0", "2", "0", "1", "0"}},
        {{"1", "0", "0", "0", "-1"}, 1, 5, {"0", "0", "0", "0", "0", "0", "0", "0"}},
        {{"1", "0", "0", "0", "-1"}, 0, 6, {"0", "0", "0", "0", "0", "0", "0", "0"}},
        {{"0", "0", "1", "-3", "2"}, 1, 2, {"2", "0", "1", "0", "0", "0", "0", "0"}},
        {{"0", "1", "0", "0", "-8"}, 1, 5, {"2", "0", "-1", "1.7320508075689", "-1", "-1.7320508075689", "0", "0"}},
        {{"0", "0", "0", "2", "4"}, 1, 1, {"-2", "0", "0", "0", "0", "0", "0", "0"}},
        {{"0", "0", "0", "0", "4"}, 1, 0, {"0", "0", "0", "0", "0", "0", "0", "0"}},
        {{"2", "-20", "70", "-100", "48"}, 0, 6, {"2", "0", "1", "0", "4", "0", "3", "0"}},
    };
    for (const PolyCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.coefficients) + " form " + std::to_string(c.form));
        int code = -1;
        EXPECT_EQ(SolveQuartic(c, &code), c.outputs);
        EXPECT_EQ(code, c.code);
    }
}

}  // namespace
