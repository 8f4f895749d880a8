/*
 * Unit tests for BigInteger, each checking the radix-10 text of a result against an expected
 * string. The first tests pin single behaviours: arithmetic, remainders, bitwise operations,
 * shifts, construction and truncation, comparisons, increments and conversions. The last two tests
 * are randomized with fixed seeds. They build raw BigFloat records by setting mantissa, exponent
 * and sign directly, then require the BigInteger shortcuts to give the same record as the general
 * BigFloat route followed by truncation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "numeric/biginteger.h"
#include "tests/numeric/records.h"

namespace {

using numeric_test::same;
using numeric_test::show;

// Calls BigFloat_ToText twice: first with a null buffer to learn the length, then into a buffer
// one byte longer, trimmed to the count the second call returns.
std::string text(const BigFloat& x) {
    std::string s(static_cast<size_t>(BigFloat_ToText(x, nullptr, 10)) + 1, '\0');
    s.resize(static_cast<size_t>(BigFloat_ToText(x, s.data(), 10)));
    return s;
}

// Shorthand used throughout the tests to build a BigInteger from an int64_t.
BigInteger bi(long long v) { return BigInteger_FromInt64(v); }

// Truncation as the text route makes it: the radix-10 text, cut at its last
// point, parsed back.
BigInteger truncatedByText(const BigFloat& x) {
    std::string t = text(x);
    // The last point is the one cut, so text with no point is parsed back whole.
    const size_t point = t.rfind('.');
    if (point != std::string::npos) t.resize(point);
    BigInteger r;
    // Only the BigFloat base of r is assigned, so the parsed record is kept as it is, with no
    // integer conversion.
    static_cast<BigFloat&>(r) = BigFloat_Parse(t.c_str(), 10);
    return r;
}

}  // namespace

// 100! has 158 digits, but the product keeps only its first 128 digits; the remaining 30 places
// come back as zeros.
TEST(BigInteger, FactorialKeepsLeadingDigits) {
    BigInteger x = bi(1);
    for (int k = 1; k <= 100; ++k) x = BigInteger_Mul(x, bi(k));
    const std::string f100 =
        "93326215443944152681699238856266700490715968264381621468592963895217599993229915608941463976156518286253697920827223758251185210916864000000000000000000000000";
    EXPECT_EQ(text(x), f100.substr(0, 128) + std::string(30, '0'));
}

TEST(BigInteger, Routes) {
    BigFloat q;
    // Division returns a BigFloat that keeps its fraction (7/2 gives 3.5), and it reports failure
    // through its bool result.
    ASSERT_TRUE(BigInteger_Div(bi(7), 2, &q));
    EXPECT_EQ(text(q), "3.5");
    EXPECT_EQ(text(BigInteger_Mul(bi(7), bi(2))), "14");
    EXPECT_EQ(text(BigInteger_Add(bi(-7), BigFloat_FromText("0.5"))), "-6.5");
    EXPECT_EQ(text(BigInteger_Add(bi(-7), bi(0))), "-7");
    EXPECT_EQ(text(BigInteger_Add(bi(5), int64_t(-9))), "-4");
    EXPECT_EQ(text(BigInteger_Sub(bi(5), static_cast<signed char>(-1))), "6");
    EXPECT_EQ(text(BigInteger_MulInt(bi(5), -1)), "-5");
    BigInteger r;
    // Both remainders below are 1, the remainder of the magnitudes 7 and 3, whichever operand is
    // negative.
    ASSERT_TRUE(BigInteger_Mod(bi(-7), bi(3), &r));
    EXPECT_EQ(text(r), "1");
    ASSERT_TRUE(BigInteger_Mod(bi(7), bi(-3), &r));
    EXPECT_EQ(text(r), "1");
    // With a float divisor the fraction stays: 7 - 2*2.5 = 2. The BigFloat and assigning forms
    // below expect 1, the remainder by 2.
    ASSERT_TRUE(BigInteger_Mod(bi(7), 2.5f, &r));
    EXPECT_EQ(text(r), "2");
    ASSERT_TRUE(BigInteger_ModBigFloat(bi(7), BigFloat_FromText("2.5"), &r));
    EXPECT_EQ(text(r), "1");
    BigInteger a = bi(7);
    ASSERT_TRUE(BigInteger_ModAssign(a, 2.5f));
    EXPECT_EQ(text(a), "1");
    ASSERT_TRUE(BigInteger_Mod(bi(10), static_cast<signed char>(-3), &r));  // divisor 4294967293
    EXPECT_EQ(text(r), "10");
    // A zero divisor makes Mod and Div return false.
    EXPECT_FALSE(BigInteger_Mod(bi(10), bi(0), &r));
    EXPECT_FALSE(BigInteger_Div(bi(10), 0, &q));
    // Bitwise results follow the magnitudes: 1100 & 0101 = 0100 gives 4, -8 >> 1 gives 4, and 1100
    // ^ 0100 = 1000 gives 8.
    EXPECT_EQ(text(BigInteger_And(bi(12), bi(-5))), "4");
    EXPECT_EQ(text(BigInteger_ShiftLeft(bi(1), 0)), "1");
    EXPECT_EQ(text(BigInteger_ShiftLeft(bi(1), 10)), "1024");
    EXPECT_EQ(text(BigInteger_ShiftRight(bi(-8), 1)), "4");
    EXPECT_EQ(text(BigInteger_Or(bi(12), 3)), "15");
    EXPECT_EQ(text(BigInteger_Xor(bi(12), int64_t(-4))), "8");
    // Not of zero is expected to count 128 digits, while its text runs to 309 characters.
    BigInteger n = BigInteger_Not(bi(0));
    EXPECT_EQ(BigFloat_CountDigits(n.mantissa), 128);
    EXPECT_EQ(text(n).size(), 309u);
}

TEST(BigInteger, ConstructionAndTruncation) {
    EXPECT_EQ(text(BigInteger_FromFloat(3.99f)), "3");
    EXPECT_EQ(text(BigInteger_FromFloat(-3.99f)), "-3");
    // Out-of-range inputs give the type's minimum: -2147483648 through float, -9223372036854775808
    // through double, and NaN too.
    EXPECT_EQ(text(BigInteger_FromFloat(1e20f)), "-2147483648");
    EXPECT_EQ(text(BigInteger_FromDouble(1e20)), "-9223372036854775808");
    EXPECT_EQ(text(BigInteger_FromDouble(NAN)), "-9223372036854775808");
    EXPECT_EQ(text(BigInteger_FromBigFloat(BigFloat_FromText("7.9"))), "7");
    EXPECT_EQ(text(BigInteger_FromBigFloat(BigFloat_FromText("-7.9"))), "-7");
    // -0.5 truncates to a zero that keeps sign -1 but still equals 0.
    BigInteger nz = BigInteger_FromBigFloat(BigFloat_FromText("-0.5"));
    EXPECT_EQ(nz.sign, -1);
    EXPECT_EQ(BigInteger_EqualInt(nz, 0), 1);
    EXPECT_EQ(text(BigInteger_Parse("ff", 16)), "255");
    EXPECT_EQ(text(BigInteger_Parse("12.9", 10)), "12");
    EXPECT_EQ(text(BigInteger_Parse("-12.9", 10)), "-12");
    // FromText keeps the fraction, whereas Parse above drops it.
    EXPECT_EQ(text(BigInteger_FromText("12.9")), "12.9");
    EXPECT_EQ(text(BigInteger_FromInt1024(Int1024(4294967295u))), "4294967295");
}

TEST(BigInteger, ComparisonsMakeTheRightOperandIntegral) {
    EXPECT_EQ(BigInteger_Equal(bi(3), BigInteger_Integral(3.7)), 1);
    EXPECT_EQ(BigInteger_Equal(bi(3), BigInteger_Integral(BigFloat_FromText("3.7"))), 1);
    EXPECT_EQ(BigInteger_Less(bi(-4), BigInteger_Integral(int64_t(-3))), 1);
    EXPECT_EQ(BigInteger_EqualInt(bi(0), 0), 1);
    EXPECT_EQ(BigInteger_Equal(bi(3), 3.7), 1);
    EXPECT_EQ(BigInteger_Equal(bi(3), BigFloat_FromText("3.7")), 1);
    // 3.7f becomes 3, so 3 < 3 is false.
    EXPECT_EQ(BigInteger_Less(bi(3), 3.7f), 0);
    EXPECT_EQ(BigInteger_Greater(bi(3), int64_t(-3)), 1);
    EXPECT_EQ(BigInteger_LessEqual(bi(3), Int1024(3)), 1);
    BigInteger x = bi(10);
    BigInteger_AddAssign(x, 2.9);  // 2.9 made integral: 2
    BigInteger_MulAssign(x, static_cast<short>(-3));
    BigInteger_SubAssign(x, BigFloat_FromText("-0.5"));  // -0.5 truncated: -0
    // Worked example: 10 + 2 = 12, then 12 * -3 = -36, then subtracting -0 leaves -36.
    EXPECT_EQ(text(x), "-36");
    ASSERT_TRUE(BigInteger_DivAssign(x, 8));
    // Division keeps its fraction even when it assigns into a BigInteger: -36/8 = -4.5.
    EXPECT_EQ(text(x), "-4.5");
}

TEST(BigInteger, IncrementAndConversions) {
    BigInteger x = bi(9);
    // PostIncrement returns a reference to its operand itself, not a copy.
    EXPECT_EQ(&BigInteger_PostIncrement(x), &x);
    EXPECT_EQ(text(x), "10");
    BigInteger_PreDecrement(x);
    EXPECT_EQ(text(x), "9");
    BigInteger big = BigInteger_FromText("100000000000000000000");
    EXPECT_EQ(BigInteger_ToInt64(big), 7766279631452241920);
    EXPECT_EQ(BigInteger_ToInt(big), 2147483647);
    EXPECT_EQ(BigInteger_ToDouble(big), 7766279631452241920.0);
    EXPECT_EQ(BigInteger_ToFloat(bi(-3)), -3.0f);
    // The conversion gives the magnitude, so -12 becomes 12.
    EXPECT_EQ(BigInteger_ToInt1024(bi(-12)), Int1024(12));
    BigInteger d = bi(7);
    ASSERT_TRUE(BigInteger_DivAssign(d, bi(2)));
    EXPECT_EQ(text(d), "3.5");
}

// Every record shape through the integer route's shortcuts (the product of
// fewer than 308 digits made and truncated on limbs, the three cuts made as
// one) against the text route: digit counts on both sides of 128, 153 and 308,
// trailing zeros, fractions, exponents near both ends, zeros of both signs,
// mantissas of one limb (cut in 64 bits).
TEST(BigInteger, TruncationMatchesTheTextRoute) {
    // The fixed seed makes every run draw the same records, so any failure can be reproduced.
    std::mt19937_64 rng(32);
    auto digitsText = [&](int n) { return numeric_test::randomDigits(rng, n); };
    auto record = [&](bool integral) {
        std::string t;
        // Cases 4 to 7 fall to the default, so mid-length mantissas are drawn 4 times in 9.
        switch (rng() % 9) {
            case 0: t = digitsText(1 + static_cast<int>(rng() % 40)); break;
            case 8: t = digitsText(1 + static_cast<int>(rng() % 19)); break;  // one limb
            case 1: t = digitsText(120 + static_cast<int>(rng() % 40)); break;
            case 2: t = digitsText(280 + static_cast<int>(rng() % 29)); break;
            case 3: t = "0"; break;
            default: t = digitsText(41 + static_cast<int>(rng() % 79));
        }
        if (rng() % 3 == 0) t += std::string(rng() % 30, '0');  // not canonical
        BigFloat x;
        x.mantissa = Int1024_Parse(t.c_str(), 10);
        int32_t e;
        switch (rng() % 7) {
            // These exponents sit within 400 of the int16_t maximum, and the next case within 400
            // of its minimum.
            case 0: e = 32767 - static_cast<int32_t>(rng() % 400); break;
            case 1: e = -32768 + static_cast<int32_t>(rng() % 400); break;
            case 2: e = -static_cast<int32_t>(rng() % 400); break;
            case 3: e = -static_cast<int32_t>(rng() % 25); break;  // a short fraction
            default: e = static_cast<int32_t>(rng() % 80);
        }
        // Integral records never get a negative exponent, so the operands of Mul, Add and Sub are
        // all integral.
        x.exponent = static_cast<int16_t>(integral ? std::max(e, 0) : e);
        x.sign = rng() % 2 ? 1 : -1;
        return x;
    };
    for (int i = 0; i < 2000; ++i) {
        const BigFloat x = record(false);
        ASSERT_TRUE(same(BigInteger_FromBigFloat(x), truncatedByText(x))) << show(x);
        BigInteger a, b;
        static_cast<BigFloat&>(a) = record(true);
        static_cast<BigFloat&>(b) = record(true);
        // c is a plain BigFloat copy of a, so the product takes the BigFloat route and not the
        // BigInteger one.
        BigFloat c = a;
        ASSERT_TRUE(same(BigInteger_Mul(a, b), truncatedByText(BigFloat_Mul(c, b)))) << show(a) << " * " << show(b);
        ASSERT_TRUE(same(BigInteger_Add(a, b), truncatedByText(BigFloat_Add(a, b)))) << show(a) << " + " << show(b);
        ASSERT_TRUE(same(BigInteger_Sub(a, b), truncatedByText(BigFloat_Sub(a, b)))) << show(a) << " - " << show(b);
    }
}

// Products of short integer records take a shortcut (one 128-bit product, its
// trailing zeros gone); it must give the record of the general route, the
// BigFloat product truncated: factors up to 2^128 with products past it (where
// the shortcut declines), trailing zeros, zeros of either sign, exponents up to
// the top of the range.
TEST(BigInteger, ShortProductsMatchTheGeneralRoute) {
    std::mt19937_64 rng(61);
    auto factor = [&]() {
        BigInteger x;
        uint64_t lo = 0, hi = 0;
        // Of the six cases, only the case that sets hi gives a factor wider than 64 bits.
        switch (rng() % 6) {
            case 0: lo = rng() % 1000; break;
            case 1: lo = rng() >> (rng() % 64); break;
            case 2: lo = 2305843009213693951ull - rng() % 1000; break;
            case 3:
                lo = rng();
                hi = rng() >> (rng() % 64);
                break;
            case 4: lo = 1000000000000000000ull * (1 + rng() % 18); break;  // trailing zeros
            default: lo = rng();
        }
        x.mantissa = numeric_test::mantissaOf(lo, hi);
        switch (rng() % 5) {
            // Exponents near the int16_t maximum test the top of the range.
            case 0: x.exponent = static_cast<int16_t>(32767 - rng() % 100); break;
            case 1: x.exponent = static_cast<int16_t>(rng() % 16000); break;
            default: x.exponent = static_cast<int16_t>(rng() % 20);
        }
        x.sign = rng() % 2 ? 1 : -1;
        return x;
    };
    for (int i = 0; i < 100000; ++i) {
        const BigInteger a = factor(), b = factor();
        BigFloat c = a;
        // The expected value is the general route: a BigFloat product, then truncation through
        // BigInteger_FromBigFloat.
        const BigInteger want = BigInteger_FromBigFloat(BigFloat_Mul(c, b));
        const BigInteger got = BigInteger_Mul(a, b);
        ASSERT_TRUE(same(got, want)) << show(a) << " * " << show(b) << " gave " << show(got) << ", not " << show(want);
    }
}
