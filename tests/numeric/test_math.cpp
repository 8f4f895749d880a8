/*
 * Tests BigFloat, which keeps an Int1024 mantissa, a 16-bit signed exponent and a sign, together
 * with the Math_ kernels built on it. The checks cover constants, series results against truncated
 * bc texts, exact special angles, saturation at the exponent limits, out-of-domain zeros and
 * bounded CPU time. Expected values come from math_vectors.txt, read once into a shared Vectors
 * object: "approx" lines give long-double references and all other lines give named texts. The
 * global EnhancedMath selects the series path; Enhanced sets it for one scope and then clears it,
 * so every test starts with it off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "numeric/mathkernels.h"
#include "tests/platform/work_meter.h"

namespace {

BigFloat bf(const char* t) { return BigFloat_FromText(t); }
BigFloat bi(int v) { return BigFloat_FromInt(v); }

// This is the same measure-then-write pattern as in the integer tests.
std::string text(const BigFloat& x) {
    std::string s(static_cast<size_t>(BigFloat_ToText(x, nullptr, 10)) + 1, '\0');
    s.resize(static_cast<size_t>(BigFloat_ToText(x, s.data(), 10)));
    return s;
}

struct Vectors {
    std::map<std::string, std::string> named;  // trunc153 and exact values
    struct Approx {
        std::string fn, x;
        // The reference value, parsed as a long double.
        long double v;
    };
    std::vector<Approx> approx;
    // A missing file leaves both containers empty; the named-vector test asserts on that.
    Vectors() {
        std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/numeric/data/math_vectors.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ss(line);
            std::string kind, a, b, c;
            ss >> kind >> a >> b >> c;
            // Any kind other than "approx" is stored as name a with text b.
            if (kind == "approx") approx.push_back({a, b, std::strtold(c.c_str(), nullptr)});
            else named[a] = b;
        }
    }
};
const Vectors& vectors() {
    // The file is parsed on first use and shared by every test.
    static const Vectors v;
    return v;
}

struct Enhanced {
    explicit Enhanced(bool on) { EnhancedMath = on ? 1 : 0; }
    // The destructor always writes 0, whatever the value was before the constructor ran.
    ~Enhanced() { EnhancedMath = 0; }
};

// The result is narrowed to double for EXPECT_NEAR checks.
double near(const BigFloat& x) { return BigFloat_ToDouble(x); }

}  // namespace

TEST(Constants, TextsAndDerivedValues) {
    EXPECT_EQ(
        text(ConstPi),
        "3.1415926535897932384626433832795028841971693993751058209749445923078164062862089986280348253421170679821480865132823066470938446");
    // The expected size is the two characters "3." plus 127 decimals.
    EXPECT_EQ(text(ConstPi).size(), 129u);  // "3." and 127 decimals
    EXPECT_EQ(BigFloat_CountDigits(ConstE.mantissa), 128);
    EXPECT_EQ(text(ConstE).substr(0, 20), "2.718281828459045235");
    BigFloat twice = BigFloat_Add(ConstHalfPi, ConstHalfPi);
    // Two half-pi constants add up to pi exactly, and pi divided by 4 equals the quarter constant.
    EXPECT_EQ(BigFloat_Equal(twice, ConstPi), 1);
    BigFloat q;
    ASSERT_TRUE(BigFloat_DivInt(ConstPi, 4, &q));
    EXPECT_EQ(BigFloat_Equal(q, ConstQuarterPi), 1);
    EXPECT_EQ(text(AtanP4), "16.1536412982230228262");
    EXPECT_EQ(text(AtanQ0), "896.78597403663861962481162");
}

TEST(SeriesFunctions, MatchBcTruncated) {
    const auto& v = vectors().named;
    // An empty map means the vector file was not generated.
    ASSERT_FALSE(v.empty()) << "run tests/numeric/gen_math_vectors.py";
    EXPECT_EQ(text(BigFloat_Sqrt(bi(2))), v.at("sqrt2"));
    EXPECT_EQ(text(BigFloat_Sqrt(bi(3))), v.at("sqrt3"));
    EXPECT_EQ(text(BigFloat_Sin(bi(1))), v.at("sin1"));
    EXPECT_EQ(text(BigFloat_Cos(bi(1))), v.at("cos1"));
    EXPECT_EQ(text(BigFloat_Sin(bf("0.5"))), v.at("sin0.5"));
    EXPECT_EQ(text(BigFloat_Sin(bi(3))), v.at("sin3"));
    EXPECT_EQ(text(BigFloat_Cos(bi(3))), v.at("cos3"));
    // sin is odd and cos even, so -1 gives the negated and the same text.
    EXPECT_EQ(text(BigFloat_Sin(bi(-1))), "-" + v.at("sin1"));
    EXPECT_EQ(text(BigFloat_Cos(bi(-1))), v.at("cos1"));
    EXPECT_EQ(text(BigFloat_Atan(bi(5))).substr(0, 22), "1.37340076694501586085");
    EXPECT_EQ(text(BigFloat_Atan(bi(-1))), text(BigFloat_MulInt(ConstQuarterPi, -1)));
    // atan(1) is exactly the quarter-pi constant, and atan(-1) its negation.
    EXPECT_EQ(BigFloat_Equal(BigFloat_Atan(bi(1)), ConstQuarterPi), 1);
    EXPECT_TRUE(BigFloat_IsZero(BigFloat_Atan(bi(0))));
    EXPECT_NEAR(near(BigFloat_Asin(bf("0.5"))), 0.5235987755982988, 1e-15);
}

TEST(SeriesFunctions, SpecialAnglesAndExactEnds) {
    BigFloat sixth, half;
    ASSERT_TRUE(BigFloat_DivInt(ConstPi, 6, &sixth));
    ASSERT_TRUE(BigFloat_DivInt(ConstPi, 2, &half));
    // At these angles the results print exactly, with no trailing digits.
    EXPECT_EQ(text(BigFloat_Sin(sixth)), "0.5");
    EXPECT_EQ(text(BigFloat_Sin(half)), "1");
    EXPECT_EQ(text(BigFloat_Sin(ConstPi)), "0");
    EXPECT_EQ(text(BigFloat_Cos(ConstPi)), "-1");
    EXPECT_EQ(text(BigFloat_Tan(half)), "0");
    EXPECT_EQ(text(BigFloat_Tan(ConstQuarterPi)), "1");
    BigFloat twoPi = BigFloat_MulInt(ConstPi, 2);
    EXPECT_EQ(text(BigFloat_Sin(twoPi)), "0");
    EXPECT_EQ(text(BigFloat_Sqrt(bi(0))), "0");
    // Negative arguments to the square root give zero.
    EXPECT_EQ(text(BigFloat_Sqrt(bi(-4))), "0");
    EXPECT_EQ(text(BigFloat_Sqrt(bf("-0.5"))), "0");
    EXPECT_EQ(text(BigFloat_Sqrt(bi(4))), "2");
    EXPECT_EQ(text(BigFloat_Sqrt(bi(100))), "10");
    EXPECT_EQ(text(BigFloat_Sqrt(bi(1))), "1");
    // Extreme exponents: the root is taken away from the 16-bit edge.
    BigFloat top;
    // The largest mantissa, 10^307 - 1, is paired with the largest exponent.
    top.mantissa = Int1024_Sub(BigFloat_PowerOfTen(307), Int1024(1));
    top.exponent = 32767;
    const BigFloat r = BigFloat_Sqrt(top);
    EXPECT_EQ(r.sign, 1);
    BigFloat rr = r, ratio;
    // r*r / top must be within 1e-15 of 1.
    ASSERT_TRUE(BigFloat_Div(BigFloat_Mul(rr, r), top, &ratio));
    EXPECT_LT(std::fabs(near(ratio) - 1.0), 1e-15);
    BigFloat tiny;
    tiny.mantissa = Int1024(4);
    tiny.exponent = -32768;
    // The square of the smallest record underflows to zero.
    EXPECT_EQ(text(BigFloat_Mul(tiny, tiny)), "0");
    const BigFloat rt = BigFloat_Sqrt(tiny);
    // The root halves the exponent, -32768 to -16384, and the mantissa, 4 to 2.
    EXPECT_EQ(rt.exponent, -16384);
    EXPECT_EQ(rt.mantissa, Int1024(2));
    EXPECT_EQ(text(BigFloat_Asin(bi(0))), "0");
    EXPECT_EQ(BigFloat_Equal(BigFloat_Asin(bi(1)), ConstHalfPi), 1);
    EXPECT_EQ(BigFloat_Equal(BigFloat_Asin(bi(-1)), BigFloat_MulInt(ConstHalfPi, -1)), 1);
    EXPECT_EQ(text(BigFloat_Acos(bi(1))), "0");
    EXPECT_EQ(BigFloat_Equal(BigFloat_Acos(bi(-1)), ConstPi), 1);
    EXPECT_EQ(BigFloat_Equal(BigFloat_Acos(bi(0)), ConstHalfPi), 1);
    // Arguments outside [-1, 1] give zero.
    EXPECT_TRUE(BigFloat_IsZero(BigFloat_Asin(bi(2))));
    EXPECT_TRUE(BigFloat_IsZero(BigFloat_Acos(bi(2))));
}

TEST(SeriesFunctions, NegativeArgumentsUseSymmetry) {
    const BigFloat s500 = BigFloat_Sin(bi(500));
    // The negative argument must give exactly the negated text.
    EXPECT_EQ(text(BigFloat_Sin(bi(-500))), text(BigFloat_MulInt(s500, -1)));
    EXPECT_NEAR(near(BigFloat_Sin(bi(-500))), std::sin(-500.0), 1e-12);
    EXPECT_NEAR(near(BigFloat_Cos(bi(-500))), std::cos(-500.0), 1e-12);
    EXPECT_NEAR(near(BigFloat_Tan(bi(-500))), std::tan(-500.0), 1e-11);
}

TEST(SeriesFunctions, PowInt) {
    EXPECT_EQ(text(BigFloat_PowInt(bi(2), bi(10))), "1024");
    EXPECT_EQ(text(BigFloat_PowInt(bf("1.5"), bi(0))), "1");
    EXPECT_EQ(text(BigFloat_PowInt(bf("1.5"), bi(1))), "1.5");
    EXPECT_EQ(text(BigFloat_PowIntCopy(bi(-3), bi(3))), "-27");
    // Only the integer part of the exponent is used, so 10.7 acts as 10.
    EXPECT_EQ(text(BigFloat_PowInt(bi(2), bf("10.7"))), "1024");  // integer part of n
    BigFloat e400;
    e400.mantissa = Int1024(1);
    e400.exponent = 400;
    // A huge exponent makes 0.5^n underflow to zero and 2^n saturate at exponent 32767.
    EXPECT_TRUE(BigFloat_IsZero(BigFloat_PowInt(bf("0.5"), e400)));
    EXPECT_EQ(BigFloat_PowInt(bi(2), e400).exponent, 32767);
}

TEST(MathKernels, IssueOracles) {
    const auto& v = vectors().named;
    EXPECT_EQ(text(Math_Factorial(bi(100), bi(1))), v.at("fact100"));
    EXPECT_EQ(text(Math_Combinations(bi(50), bi(25))), v.at("comb50_25"));
    EXPECT_EQ(text(Math_Permutations(bi(5), bi(2))), v.at("perm5_2"));
    EXPECT_EQ(text(Math_Factorial(bi(5), bi(1))), "120");
    // 0 and negative arguments give 1.
    EXPECT_EQ(text(Math_Factorial(bi(0), bi(1))), "1");
    EXPECT_EQ(text(Math_Factorial(bi(-3), bi(1))), "1");
    // A non-integer counts down by one: 3.5 × 2.5 × 1.5 = 13.125.
    EXPECT_EQ(text(Math_Factorial(bf("3.5"), bi(1))), "13.125");
    EXPECT_EQ(text(Math_Combinations(bi(5), bi(2))), "10");
}

TEST(MathKernels, Powers) {
    EXPECT_EQ(text(Math_Pow(bi(-2), bi(2))), "4");
    EXPECT_EQ(text(Math_Pow(bi(-2), bi(3))), "-8");
    // (-2)^-3 = 1 / (-8) = -0.125.
    EXPECT_EQ(text(Math_Pow(bi(-2), bi(-3))), "-0.125");
    EXPECT_EQ(text(Math_Square(bi(-3))), "9");
    // 0 to a negative power gives 0, and 0^0 gives 1.
    EXPECT_EQ(text(Math_Pow(bi(0), bi(-1))), "0");
    EXPECT_EQ(text(Math_Pow(bi(0), bi(0))), "1");
    EXPECT_EQ(text(Math_Pow(bi(1), bf("123.4"))), "1");
    EXPECT_EQ(text(Math_Pow(bi(2), bi(-2))), "0.25");
    EXPECT_NEAR(near(Math_Pow(bf("0.1"), bf("10.5"))), 3.1622776601683794e-11, 1e-25);
    EXPECT_NEAR(near(Math_Pow(bi(2), bf("0.5"))), std::sqrt(2.0), 1e-15);
    BigFloat third;
    ASSERT_TRUE(BigFloat_Div(bi(1), bi(3), &third));
    // A negative base with exponent 1/3 gives the real cube root -2.
    EXPECT_NEAR(near(Math_Pow(bi(-8), third)), -2.0, 1e-15);
    EXPECT_NEAR(near(Math_Exp(bi(1))), std::exp(1.0), 1e-15);
    EXPECT_NEAR(near(Math_Exp(bf("-2.5"))), std::exp(-2.5), 1e-17);
    EXPECT_NEAR(near(Math_RootN(bi(3), bi(27))), 3.0, 1e-15);
    EXPECT_EQ(text(Math_Pow10(bi(3))), "1000");
    EXPECT_EQ(text(Math_Cube(bi(3))), "27");
    // Out of range results saturate or vanish, quickly.
    EXPECT_EQ(Math_Exp(bi(1000000)).exponent, 32767);
    EXPECT_TRUE(BigFloat_IsZero(Math_Exp(bi(-1000000))));
    EXPECT_EQ(Math_Pow(bf("0.5"), bi(-100000000)).exponent, 32767);
}

TEST(MathKernels, AngleConversions) {
    EXPECT_NEAR(near(Math_AsinDeg(bf("0.5"))), 30.0, 1e-15);
    EXPECT_NEAR(near(Math_AcosDeg(bf("0.5"))), 60.0, 1e-15);
    EXPECT_NEAR(near(Math_AtanDeg(bi(1))), 45.0, 1e-15);
    EXPECT_NEAR(near(Math_AtanGrad(bi(1))), 50.0, 1e-6);
    EXPECT_NEAR(near(Math_SinDeg(bi(30))), 0.5, 1e-17);
    EXPECT_NEAR(BigFloat_ToLongDouble(Math_SinDeg(bf("370.5"))),
                sinl(10.5L * 3.14159265358979323846264338327950288L / 180), 1e-18);
    EXPECT_EQ(text(Math_GradToRad(bi(100))), "1.5707963");
    // 800 grads are two full turns, so the result is zero.
    EXPECT_TRUE(BigFloat_IsZero(Math_GradToRad(bi(800))));
    BigFloat d = Math_DegToRad(bf("370.5"));
    BigFloat e = Math_DegToRad(bf("10.5"));
    // 370.5 degrees reduces by 360 first, so it equals 10.5 degrees exactly.
    EXPECT_EQ(BigFloat_Equal(d, e), 1);
    // From here the same conversions are checked again with EnhancedMath on.
    Enhanced on(true);
    EXPECT_NEAR(near(Math_AsinDeg(bf("0.5"))), 30.0, 1e-15);
    EXPECT_NEAR(near(Math_AcosDeg(bi(0))), 90.0, 1e-15);
}

TEST(MathKernels, LongDoublePathAgreesWithBc) {
    for (const auto& a : vectors().approx) {
        const BigFloat x = bf(a.x.c_str());
        BigFloat r;
        if (a.fn == "sin") r = Math_Sin(x);
        else if (a.fn == "cos") r = Math_Cos(x);
        else if (a.fn == "tan") r = Math_Tan(x);
        else if (a.fn == "atan") r = Math_Atan(x);
        else if (a.fn == "asin") r = Math_Asin(x);
        else if (a.fn == "acos") r = Math_Acos(x);
        else if (a.fn == "sinh") r = Math_Sinh(x);
        else if (a.fn == "cosh") r = Math_Cosh(x);
        else if (a.fn == "tanh") r = Math_Tanh(x);
        else if (a.fn == "ln") r = Math_Ln(x);
        else if (a.fn == "log10") r = Math_Log10(x);
        else continue;
        const long double got = BigFloat_ToLongDouble(r);
        // The argument itself enters as a long double (64-bit mantissa): a large one
        // carries its rounding into periodic functions.
        const long double xv = std::strtold(a.x.c_str(), nullptr);
        // The tolerance is relative 1e-17 with a 2e-20 floor, plus 1.1e-19 |x| scaled by 1 + v²,
        // which covers the slope of tan in terms of its value.
        const long double tol = std::max(1e-17L * std::fabs(a.v), 2e-20L) + std::fabs(xv) * 1.1e-19L * (1 + a.v * a.v);
        EXPECT_LE(std::fabs(got - a.v), tol) << a.fn << "(" << a.x << ") = " << static_cast<double>(got);
    }
}

TEST(MathKernels, EnhancedSeriesAgreeWithBc) {
    Enhanced on(true);
    for (const auto& a : vectors().approx) {
        const BigFloat x = bf(a.x.c_str());
        BigFloat r;
        if (a.fn == "sin") r = Math_Sin(x);
        else if (a.fn == "cos") r = Math_Cos(x);
        else if (a.fn == "asin") r = Math_Asin(x);
        else if (a.fn == "acos") r = Math_Acos(x);
        else if (a.fn == "atan") r = Math_Atan(x);
        else if (a.fn == "sinh") r = Math_Sinh(x);
        else continue;
        const long double got = BigFloat_ToLongDouble(r);
        // With the series path there is no allowance for the argument: relative 1e-17 with a 1e-19
        // floor.
        EXPECT_LE(std::fabs(got - a.v), std::max(1e-17L * std::fabs(a.v), 1e-19L)) << a.fn << "(" << a.x << ")";
    }
}

TEST(MathKernels, FailureValuesAndSmallFunctions) {
    EXPECT_TRUE(BigFloat_IsZero(Math_Ln(bi(0))));
    EXPECT_TRUE(BigFloat_IsZero(Math_Log10(bi(-5))));
    EXPECT_TRUE(BigFloat_IsZero(Math_Acosh(bf("0.5"))));
    EXPECT_TRUE(BigFloat_IsZero(Math_Atanh(bi(2))));
    // atanh at ±1 has no finite value and gives zero.
    EXPECT_TRUE(BigFloat_IsZero(Math_Atanh(bi(1))));
    EXPECT_TRUE(BigFloat_IsZero(Math_Atanh(bi(-1))));
    EXPECT_TRUE(BigFloat_IsZero(Math_MinusSqr(bi(0))));
    EXPECT_EQ(text(Math_Acosh(bi(1))), "0");
    EXPECT_NEAR(near(Math_Atanh(bf("0.5"))), std::log(3.0) / 2, 1e-17);
    // A very small argument comes back unchanged.
    EXPECT_EQ(text(Math_Asinh(bf("0.000001"))), "0.000001");
    EXPECT_NEAR(near(Math_Asinh(bf("-0.0005"))), std::asinh(-0.0005), 1e-18);
    EXPECT_NEAR(near(Math_Asinh(bi(3))), std::asinh(3.0), 1e-15);
    EXPECT_NEAR(near(Math_Acosh(bi(3))), std::acosh(3.0), 1e-15);
    EXPECT_NEAR(near(Math_LogBase(bi(2), bi(8))), 3.0, 1e-17);
    // sin of 1e-25 returns zero rather than the argument.
    EXPECT_TRUE(BigFloat_IsZero(Math_Sin(bf("0.0000000000000000000000001"))));
    EXPECT_EQ(text(Math_Abs(bf("-2.5"))), "2.5");
    EXPECT_EQ(text(Math_Percent(bi(50))), "0.5");
    EXPECT_EQ(text(Math_PerMillion(bi(5))), "0.000005");
    EXPECT_EQ(text(Math_GetPi()), text(ConstPi));
    EXPECT_EQ(text(Math_GetE()), text(ConstE));
    // Log10 must equal the value taken through log10l.
    EXPECT_EQ(text(Math_Log10(bi(100000))), text(BigFloat_FromLongDouble(log10l(100000.0L))));
}

// A long-double result that is no finite number (log(0) is -inf, atanh(1) takes
// the log of 0, asin(2) and acosh(0.5) are NaN) comes back as a zero that
// prints as "0", never as "-0".
TEST(MathKernels, OutOfDomainGivesAPlainZero) {
    const struct {
        const char* name;
        BigFloat r;
    } cases[] = {
        {"ln(0)", Math_Ln(bi(0))},
        {"log10(0)", Math_Log10(bi(0))},
        {"ln(-1)", Math_Ln(bi(-1))},
        {"atanh(1)", Math_Atanh(bi(1))},
        {"atanh(-1)", Math_Atanh(bi(-1))},
        {"atanh(2)", Math_Atanh(bi(2))},
        {"acosh(0.5)", Math_Acosh(bf("0.5"))},
        {"asin(2)", Math_Asin(bi(2))},
        {"acos(-2)", Math_Acos(bi(-2))},
        {"logbase(0, 8)", Math_LogBase(bi(0), bi(8))},
    };
    // Each result must be zero and must print as "0".
    for (const auto& c : cases) {
        EXPECT_TRUE(BigFloat_IsZero(c.r)) << c.name;
        EXPECT_EQ(text(c.r), "0") << c.name;
    }
}

// Every series and reduction ends in bounded time, whatever the argument.
TEST(MathKernels, NothingHangs) {
    Enhanced on(true);
    // The meter measures CPU time from here on.
    const work_meter::Meter meter;
    const char* args[] = {"1000000", "-1000000", "123456.789", "1e300"};
    for (const char* a : args) {
        BigFloat x = bf(a);
        // The "1e300" argument is built directly as mantissa 1 and exponent 300.
        if (std::string(a) == "1e300") {
            x.mantissa = Int1024(1);
            x.exponent = 300;
        }
        (void)BigFloat_Sin(x);
        (void)BigFloat_Cos(x);
        (void)BigFloat_Tan(x);
        (void)Math_Sinh(x);
        (void)Math_Log10(x);
    }
    // An exponent of 32000 lies near the upper limit.
    BigFloat huge;
    huge.mantissa = Int1024(7);
    huge.exponent = 32000;
    (void)BigFloat_Sin(huge);
    (void)Math_Ln(huge);
    (void)Math_Exp(huge);
    (void)Math_Pow(huge, huge);
    (void)Math_DegToRad(huge);
    (void)Math_GradToRad(huge);
    (void)Math_Factorial(huge, bi(1));
    (void)Math_Factorial(bi(1000000), bi(1));
    (void)Math_Factorial(bf("0.5"), BigFloat_MulInt(huge, -1));
    (void)BigFloat_PowInt(bf("1.0001"), huge);
    (void)BigFloat_Sqrt(huge);
    EXPECT_LT(meter.CpuSeconds(), 60.0);  // CPU time, not the wall clock of a busy machine
    // 1000000! saturates at exponent 32767, and a negative second argument gives zero.
    EXPECT_EQ(Math_Factorial(bi(1000000), bi(1)).exponent, 32767);
    EXPECT_TRUE(BigFloat_IsZero(Math_Factorial(bi(1000000), bi(-5))));
}

// Every kernel accepts arbitrary records (any exponent, mantissas up to 2^1024-1).
TEST(MathKernels, ArbitraryRecordsAreSafe) {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 60; ++i) {
        BigFloat x;
        // Mantissas take 0 to 32 random words, up to all ones.
        const int words = static_cast<int>(rng() % 33);
        for (int w = 0; w < words; ++w) x.mantissa.words[w] = static_cast<uint32_t>(rng());
        x.exponent =
            rng() % 3 ? static_cast<int16_t>(static_cast<int>(rng() % 400) - 350) : static_cast<int16_t>(rng());
        x.sign = rng() % 2 ? 1 : -1;
        BigFloat y = BigFloat_FromText("2.5");
        // The path alternates each iteration, and the destructor clears the flag at the end of
        // each one.
        Enhanced on(i % 2 == 0);
        (void)Math_Sqrt(x);
        (void)Math_Sin(x);
        (void)Math_Cos(x);
        (void)Math_Tan(x);
        (void)Math_Asin(x);
        (void)Math_Atan(x);
        (void)Math_Ln(x);
        (void)Math_Log10(x);
        (void)Math_Exp(x);
        (void)Math_Pow(x, y);
        (void)Math_Pow(y, x);
        (void)Math_Sinh(x);
        (void)Math_Tanh(x);
        (void)Math_Asinh(x);
        (void)Math_Acosh(x);
        (void)Math_Atanh(x);
        (void)Math_DegToRad(x);
        (void)Math_SinDeg(x);
        (void)Math_AtanGrad(x);
        (void)Math_Factorial(x, y);
        (void)BigFloat_PowInt(y, x);
    }
}
