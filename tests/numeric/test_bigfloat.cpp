/*
 * Tests BigFloat records (an Int1024 mantissa, a 16-bit decimal exponent and a sign field) against
 * independent routes. These routes are a file of precomputed vectors, the step-by-step internal
 * routines under bfi (wide, align, addAligned, prepareMul, divWide, modWide, settle), text round
 * trips, and conversions through text. The randomized tests use fixed seeds, so any failure
 * repeats exactly. They build operands, compute the wanted record by the slow route, and require
 * the public function to give the same record field by field with same(), printing show() of the
 * operands when they differ. The remaining tests pin concrete edge values such as exponent
 * saturation, refusal of zero divisors, truncated remainders and integer conversion wrapping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/bigfloat.h"
#include "numeric/bigfloat_internal.h"
#include "numeric/biginteger.h"
#include "tests/numeric/records.h"

namespace {

using numeric_test::same;
using numeric_test::show;

// Shorthand for decimal text; the Parse test below shows what the reader accepts and skips.
BigFloat bf(const char* text) { return BigFloat_FromText(text); }

// Calls BigFloat_ToText twice: first with a null buffer to learn the length, then into a string
// one byte longer. It then trims to the count the second call returns, so the string holds no
// terminator and can be compared directly with expected text.
std::string text(const BigFloat& x, int radix = 10) {
    std::string s(static_cast<size_t>(BigFloat_ToText(x, nullptr, radix)) + 1, '\0');
    const int n = BigFloat_ToText(x, s.data(), radix);
    s.resize(static_cast<size_t>(n));
    return s;
}

// "m:e:s" fields of a vector.
BigFloat fields(const std::string& f) {
    // Splits at the first and last colon, so a negative exponent such as "125:-1:-1" parses as
    // mantissa 125, exponent -1 and sign -1. This is the same layout show() writes.
    const size_t c1 = f.find(':'), c2 = f.rfind(':');
    BigFloat r;
    r.mantissa = Int1024_Parse(f.substr(0, c1).c_str(), 10);
    // Narrowed to int16_t like the record's exponent field; vector files are expected to hold
    // values in that range.
    r.exponent = static_cast<int16_t>(std::stoi(f.substr(c1 + 1, c2 - c1 - 1)));
    r.sign = std::stoi(f.substr(c2 + 1));
    return r;
}

// Turns pairs of hex digits into bytes, for example "2D31" into "-1". An odd trailing character is
// dropped because the loop needs i + 1 below the size. Expected texts come hex-encoded so each
// stays a single whitespace-free field on a vector line.
std::string unhex(const std::string& s) {
    std::string r;
    for (size_t i = 0; i + 1 < s.size(); i += 2) r += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
    return r;
}

// x + y (or x - y) by the route of aligned wide mantissas, step by step.
BigFloat StepByStepSum(const BigFloat& x, const BigFloat& y, bool subtract) {
    // Reference route for addition and subtraction: widen both records, bring them to a common
    // exponent, negate the second sign for a difference, add in sign-magnitude form and settle
    // back into a record. The shortcut paths of BigFloat_Add and BigFloat_Sub must reproduce this
    // record exactly.
    bfi::Wide wx = bfi::wide(x), wy = bfi::wide(y);
    bfi::align(wx, wy);
    if (subtract) wy.s = -wy.s;
    return bfi::settle(bfi::addAligned(wx, wy));
}

}  // namespace

// Each vector line holds an operation, two operands in m:e:s form and the expected result. It runs
// the named public operation and compares the shown result as text. Every mismatch is counted, but
// only the first ten are reported, each cut to 300 characters so that long mantissas keep the
// output bounded.
TEST(BigFloatVectors, MatchDecimalCheckedModel) {
    // QV_SOURCE_DIR is a build-time definition of the source root; the data file must be generated
    // beforehand, which is what the assertion message says.
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/numeric/data/bigfloat_vectors.txt");
    ASSERT_TRUE(in.good()) << "run tests/numeric/gen_bigfloat_vectors.py";
    std::string line;
    int count = 0, failures = 0;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string op, fa, fb, fr;
        // For "cmp" the fourth field is an integer whose sign is the expected order, and for
        // "text" the third field is a radix and the fourth is hex-encoded text.
        ss >> op >> fa >> fb >> fr;
        ++count;
        BigFloat a = fields(fa);
        std::string got, want = fr;
        if (op == "add") got = show(BigFloat_Add(a, fields(fb)));
        else if (op == "sub") got = show(BigFloat_Sub(a, fields(fb)));
        else if (op == "mul") got = show(BigFloat_Mul(a, fields(fb)));
        else if (op == "div") {
            BigFloat q;
            // A refused division is written as the word "refused", so a vector can expect refusal
            // of a zero divisor just as it expects a record.
            got = BigFloat_Div(a, fields(fb), &q) ? show(q) : "refused";
        } else if (op == "mod") {
            BigFloat r;
            got = BigFloat_Mod(a, fields(fb), &r) ? show(r) : "refused";
        } else if (op == "cmp") {
            BigFloat b = fields(fb);
            // Besides matching the Compare result, all six predicates must agree with the sign of
            // c. Appending "(inconsistent)" makes the line fail even when Compare alone matched.
            int c = std::stoi(fr);
            got = std::to_string(BigFloat_Compare(a, b));
            if (BigFloat_Less(a, b) != (c < 0) || BigFloat_LessEqual(a, b) != (c <= 0) ||
                BigFloat_Greater(a, b) != (c > 0) || BigFloat_GreaterEqual(a, b) != (c >= 0) ||
                BigFloat_Equal(a, b) != (c == 0) || BigFloat_NotEqual(a, b) != (c != 0))
                got += "(inconsistent)";
        } else if (op == "text") {
            // Here fb is the radix and the expected text is decoded from hex; an operation name
            // not handled above leaves got empty and fails the line.
            got = text(a, std::stoi(fb));
            want = unhex(fr);
        } else if (op == "trunc") {
            got = show(BigInteger_FromBigFloat(a));
        }
        // Because of short-circuit evaluation, failures is incremented only for mismatches, so the
        // final count covers every mismatch even though at most ten are printed.
        if (got != want && ++failures <= 10) ADD_FAILURE() << line.substr(0, 300) << "\n  got " << got.substr(0, 300);
    }
    // Guards against an empty or cut-short vector file passing with zero failures.
    EXPECT_GT(count, 1000);
    EXPECT_EQ(failures, 0);
}

// Int1024_Not of zero is 2^1024 - 1, which has 309 decimal digits, so MaxDigits is 308. Shifted
// right by 512 it is 2^512 - 1 with 155 digits, so HalfDigits is 154.
TEST(BigFloat, LimitsAndZero) {
    EXPECT_EQ(MaxDigits, 308);
    EXPECT_EQ(HalfDigits, 154);
    EXPECT_EQ(MaxDigits, BigFloat_CountDigits(Int1024_Not(Int1024())) - 1);
    EXPECT_EQ(HalfDigits, BigFloat_CountDigits(Int1024_ShiftRight(Int1024_Not(Int1024()), 512)) - 1);
    // An initialized record is zero with sign 1, and CountDigits reports 0 digits for zero rather
    // than 1.
    BigFloat z;
    BigFloat_Init(z);
    EXPECT_TRUE(BigFloat_IsZero(z));
    EXPECT_EQ(z.sign, 1);
    EXPECT_EQ(BigFloat_CountDigits(Int1024()), 0);
    EXPECT_EQ(BigFloat_CountDigits(Int1024(999)), 3);
    EXPECT_EQ(BigFloat_CountDigits(Int1024(1000)), 4);
}

// Normalize moves trailing zeros into the exponent: 1200 becomes 12 with exponent 2. A zero
// mantissa with exponent 5 is reset to exponent 0, so every zero has one canonical exponent.
TEST(BigFloat, NormalizeScaleReduce) {
    BigFloat x;
    x.mantissa = Int1024(1200);
    BigFloat_Normalize(x);
    EXPECT_EQ(show(x), "12:2:1");
    BigFloat z;
    z.exponent = 5;
    BigFloat_Normalize(z);
    EXPECT_EQ(z.exponent, 0);
    BigFloat s = bf("12.5");
    // ScaleUp widens the mantissa to 307 digits and lowers the exponent to match. For 12.5 the
    // mantissa 125 (exponent -1) becomes 125 followed by 304 zeros (exponent -305), and the text
    // is unchanged.
    BigFloat_ScaleUp(s);
    EXPECT_EQ(BigFloat_CountDigits(s.mantissa), 307);
    EXPECT_EQ(text(s), "12.5");
    BigFloat third;
    // A non-terminating quotient such as 1/3 comes out with 306 digits, and ReduceToHalf cuts it
    // to 153, half of that count.
    ASSERT_TRUE(BigFloat_Div(bf("1"), bf("3"), &third));
    EXPECT_EQ(BigFloat_CountDigits(third.mantissa), 306);
    BigFloat_ReduceToHalf(third);
    EXPECT_EQ(BigFloat_CountDigits(third.mantissa), 153);
}

// The decimal text of quotients shows 153 fractional digits here: 25 repetitions of 142857 give
// 150 digits, plus "142" gives 153, and 2/3 gives 153 sixes.
TEST(BigFloat, IssueOracles) {
    BigFloat q;
    ASSERT_TRUE(BigFloat_Div(bf("1"), bf("7"), &q));
    std::string want = "0.";
    for (int i = 0; i < 25; ++i) want += "142857";
    EXPECT_EQ(text(q), want + "142");
    ASSERT_TRUE(BigFloat_Div(bf("2"), bf("3"), &q));
    EXPECT_EQ(text(q), "0." + std::string(153, '6'));
    // Commas are skipped by the reader, and the trailing zero after the point is dropped on
    // output.
    EXPECT_EQ(text(bf("1,234.50")), "1234.5");
    // Only 128 significant digits are kept on reading, so 200 ones print as 128 ones followed by
    // 72 zeros.
    BigFloat ones = bf(std::string(200, '1').c_str());
    EXPECT_EQ(text(ones), std::string(128, '1') + std::string(72, '0'));
    EXPECT_EQ(text(bf("100000000000000000000"), 16), "56BC75E2D63100000");
    // UpperCaseDigits is global state, so it is set back to 1 right after; later checks in this
    // and other tests expect upper-case hex.
    UpperCaseDigits = 0;
    EXPECT_EQ(text(bf("100000000000000000000"), 16), "56bc75e2d63100000");
    UpperCaseDigits = 1;
    // Non-decimal radixes print only the integer part: -255.9 gives "-FF" and 5.5 gives "101" in
    // binary.
    EXPECT_EQ(text(bf("-255.9"), 16), "-FF");
    EXPECT_EQ(text(bf("5.5"), 2), "101");
}

TEST(BigFloat, TextLayout) {
    // Each case must round-trip through text unchanged, and the sizing call with a null buffer
    // must report its length; for example, "-0.00123" is 8 characters.
    const char* cases[] = {"12.345", "-0.00123", "500", "0", "0.1"};
    const int lens[] = {6, 8, 3, 1, 3};
    for (int i = 0; i < 5; ++i) {
        BigFloat x = bf(cases[i]);
        EXPECT_EQ(text(x), cases[i]);
        EXPECT_EQ(BigFloat_ToText(x, nullptr, 10), lens[i]);
    }
    BigFloat big;
    big.mantissa = Int1024(1);
    big.exponent = 300;
    // Large and small exponents are written out in full without scientific notation: exponent 300
    // gives 300 zeros after the 1, and exponent -300 gives 299 zeros between the point and the 1.
    EXPECT_EQ(text(big), std::string("1").append(300, '0'));
    big.exponent = -300;
    EXPECT_EQ(text(big), "0." + std::string(299, '0') + "1");
    // Multiplying the default zero by -1 yields a zero with sign -1, which prints with its minus
    // sign.
    BigFloat negZero = BigFloat_MulInt(BigFloat(), -1);
    EXPECT_EQ(text(negZero), "-0");
    // Radix-2 text of a large value has up to 1024 digits (no fixed scratch).
    BigFloat huge;
    // The mantissa is 154 nines (10^154 - 1) at exponent 150, a value just under 10^304, which is
    // about 2^1010. Its binary integer text is therefore over 1000 digits, and it must contain
    // only 0 and 1.
    huge.mantissa = Int1024_Sub(BigFloat_PowerOfTen(154), Int1024(1));
    huge.exponent = 150;
    const std::string bin = text(huge, 2);
    EXPECT_GT(bin.size(), 900u);
    EXPECT_EQ(bin.find_first_not_of("01"), std::string::npos);
    // The sizing call reports 6 for -12.75, while the text written is "-12"; eight bytes cover
    // both the reported size and the written text.
    char buf[8];
    EXPECT_EQ(BigFloat_ToIntegerText(bf("-12.75"), nullptr, 10), 6);
    BigFloat_ToIntegerText(bf("-12.75"), buf, 10);
    EXPECT_STREQ(buf, "-12");
}

// Trailing zeros of a fraction go to the exponent: "-12.50" becomes 125 with exponent -1 and sign
// -1, and "0.050" becomes 5 with exponent -2.
TEST(BigFloat, Parse) {
    EXPECT_EQ(show(bf("-12.50")), "125:-1:-1");
    EXPECT_EQ(show(bf("007")), "7:0:1");
    EXPECT_EQ(show(bf("0.050")), "5:-2:1");
    // A leading space before the minus leaves the sign positive, while a doubled minus still gives
    // sign -1.
    EXPECT_EQ(show(bf(" -5")), "5:0:1");
    EXPECT_EQ(show(bf("--5")), "5:0:-1");
    // Characters that are not digits are skipped rather than ending the number, so "1e5" reads as
    // 15 and "12 34" as 1234.
    EXPECT_EQ(show(bf("1e5")), "15:0:1");
    EXPECT_EQ(show(bf("12 34")), "1234:0:1");
    // Texts with no digits read as zero; a lone minus keeps sign -1, and a null pointer gives the
    // default zero.
    EXPECT_EQ(show(bf("")), "0:0:1");
    EXPECT_EQ(show(bf("-")), "0:0:-1");
    EXPECT_EQ(show(bf(".")), "0:0:1");
    EXPECT_EQ(show(bf("abc")), "0:0:1");
    EXPECT_EQ(show(BigFloat_Parse(nullptr, 10)), "0:0:1");
    EXPECT_EQ(show(BigFloat_Parse("ff", 16)), "255:0:1");
    EXPECT_EQ(show(BigFloat_Parse("777", 8)), "511:0:1");
    EXPECT_EQ(show(BigFloat_Parse("101", 2)), "5:0:1");
    // Fractional digits in other radixes are exact: ff.8 in hex is 255 + 8/16, and -0.01 in binary
    // is -1/4.
    EXPECT_EQ(text(BigFloat_Parse("ff.8", 16)), "255.5");
    EXPECT_EQ(text(BigFloat_Parse("-0.01", 2)), "-0.25");
    // 200 digits and a point behind: 128 digits kept, the rest to the exponent.
    std::string t = std::string(200, '9') + ".5";
    // Of 200 integer digits, 128 are kept and the other 72 become the exponent, so the ".5" past
    // the cut is lost entirely.
    BigFloat x = bf(t.c_str());
    EXPECT_EQ(BigFloat_CountDigits(x.mantissa), 128);
    EXPECT_EQ(x.exponent, 72);
    // Very long texts and huge exponents stay bounded.
    std::string longText(200000, '7');
    // Each of the 200000 digits beyond the first 128 raises the exponent, which stops at the int16
    // maximum 32767 instead of wrapping.
    BigFloat y = bf(longText.c_str());
    EXPECT_EQ(y.exponent, 32767);  // saturated
    // A 1 at the 40001st decimal place lies below the lowest exponent -32768, so the result is
    // zero.
    std::string tiny = "0." + std::string(40000, '0') + "1";
    EXPECT_TRUE(BigFloat_IsZero(bf(tiny.c_str())));
}

TEST(BigFloat, ArithmeticEdges) {
    // Decimal mantissas add 0.1 and 0.2 exactly, with no binary rounding.
    EXPECT_EQ(text(BigFloat_Add(bf("0.1"), bf("0.2"))), "0.3");
    // An exact cancellation gives the canonical zero with exponent 0 and sign 1.
    BigFloat z = BigFloat_Sub(bf("1"), bf("1"));
    EXPECT_EQ(show(z), "0:0:1");
    EXPECT_EQ(text(BigFloat_Sub(bf("5"), bf("8"))), "-3");
    BigFloat p300;
    p300.mantissa = Int1024(1);
    p300.exponent = 300;
    BigFloat s = BigFloat_Add(p300, bf("1"));
    // 10^300 + 1 has 301 digits, within the 308-digit limit, so the 1 is kept.
    EXPECT_EQ(BigFloat_CountDigits(s.mantissa), 301);
    BigFloat p400 = p300;
    p400.exponent = 400;
    // For 10^400 + 1 the 1 lies 400 places below the leading digit, past the digit limit, so the
    // sum is the same record as 10^400.
    EXPECT_TRUE(same(BigFloat_Add(p400, bf("1")), p400));
    // 0 * -1 is a zero with sign -1; it equals 0 and is not below it.
    BigFloat nz = BigFloat_MulInt(bf("0"), -1);
    EXPECT_EQ(nz.sign, -1);
    EXPECT_TRUE(BigFloat_IsZero(nz));
    EXPECT_EQ(BigFloat_EqualInt(nz, 0), 1);
    EXPECT_EQ(BigFloat_LessInt(nz, 0), 0);
    BigFloat q;
    // A zero dividend over a negative divisor still compares equal to zero, whatever sign it
    // carries.
    ASSERT_TRUE(BigFloat_Div(bf("0"), bf("-4"), &q));
    EXPECT_EQ(BigFloat_EqualInt(q, 0), 1);
    // Order among negatives follows magnitude reversed: -5 is below -3.
    EXPECT_EQ(BigFloat_Less(bf("-5"), bf("-3")), 1);
    EXPECT_EQ(BigFloat_Greater(bf("-5"), bf("-3")), 0);
    EXPECT_EQ(BigFloat_LessEqual(bf("-3"), bf("-3")), 1);
    EXPECT_EQ(BigFloat_Less(bf("-1"), bf("1")), 1);
}

// Trailing zeros are stripped in runs of 19 and then the rest: every count
// from 0 up (within and across 64-bit limbs, on both sides of 19 and 38)
// leaves the digits before them and moves the count into the exponent, when
// normalising a record and when a long sum settles.
TEST(BigFloat, TrailingZerosOfEveryCountAreStripped) {
    // Forcing the last digit to 1..9 gives x no trailing zero, so normalizing x·10^t must give
    // exactly those digits with exponent t. The loop keeps len + t within 300.
    std::mt19937_64 rng(11);
    for (int len : {1, 19, 20, 45, 120}) {
        std::string digits = numeric_test::randomDigits(rng, len);
        digits.back() = static_cast<char>('1' + rng() % 9);  // not a multiple of 10
        const Int1024 x = Int1024_Parse(digits.c_str(), 10);
        // y is 41 digits ending in 3, so the second operand of the sum has no trailing zero.
        const std::string y = numeric_test::randomDigits(rng, 40) + "3";
        const Int1024 ym = Int1024_Parse(y.c_str(), 10);
        for (int t = 0; len + t <= 300; ++t) {
            const Int1024 scaled = t ? Int1024_Mul(x, BigFloat_PowerOfTen(t)) : x;
            BigFloat r;
            r.mantissa = scaled;
            BigFloat_Normalize(r);
            EXPECT_EQ(show(r), digits + ":" + std::to_string(t) + ":1") << "t=" << t;
            // (x 10^t - y) + y, both operands without trailing zeros.
            if (len + t <= 45) continue;
            BigFloat a, b;
            a.mantissa = Int1024_Sub(scaled, ym);
            b.mantissa = ym;
            BigFloat sum;
            BigFloat_AddInto(a, b, &sum);
            EXPECT_EQ(show(sum), digits + ":" + std::to_string(t) + ":1") << "sum, t=" << t;
        }
    }
}

// +, - and * take shortcuts on limb arrays; these must give exactly the record the
// step-by-step route gives (align, sign-magnitude sum, settle; cut, product,
// settle), on operands of every shape: short and 300-digit mantissas, trailing
// zeros, the 308/309-digit limits, zeros with any exponent, exponents close
// together, far apart and at the ends of the range.
TEST(BigFloat, ShortcutsMatchTheStepByStepRoute) {
    // Fixed seed, so any failing operand pair repeats on every run.
    std::mt19937_64 rng(5);
    auto digitsText = [&](int n) { return numeric_test::randomDigits(rng, n); };
    // Picks a mantissa shape from eight cases, of which three give 280 to 308 digits. It appends
    // up to 29 zeros in a third of cases and picks an exponent: anywhere, within 40 of either end,
    // or (half the time) within 30 of nearExponent, clamped to int16.
    auto operand = [&](int32_t nearExponent) {
        BigFloat x;
        std::string t;
        switch (rng() % 8) {
            case 0: t = digitsText(1 + static_cast<int>(rng() % 20)); break;
            case 1: t = digitsText(21 + static_cast<int>(rng() % 20)); break;
            case 2: t = std::string(308, '9'); break;
            case 3: t = digitsText(309); break;  // may wrap modulo 2^1024: still a record
            case 4: t = "0"; break;
            default: t = digitsText(280 + static_cast<int>(rng() % 29));
        }
        if (rng() % 3 == 0) t += std::string(rng() % 30, '0');  // not canonical
        x.mantissa = Int1024_Parse(t.c_str(), 10);
        switch (rng() % 4) {
            case 0: x.exponent = static_cast<int16_t>(static_cast<int>(rng() % 65536) - 32768); break;
            case 1: x.exponent = static_cast<int16_t>(rng() % 2 ? 32767 - rng() % 40 : -32768 + rng() % 40); break;
            default: {
                const int32_t e = nearExponent + static_cast<int32_t>(rng() % 61) - 30;
                x.exponent = static_cast<int16_t>(std::clamp(e, -32768, 32767));
            }
        }
        x.sign = rng() % 2 ? 1 : -1;
        return x;
    };
    for (int i = 0; i < 20000; ++i) {
        // The second operand is drawn near the first one's exponent, so many pairs have small
        // alignment gaps where the digits overlap.
        const BigFloat a = operand(static_cast<int32_t>(rng() % 400) - 200);
        const BigFloat b = operand(a.exponent);
        for (const bool subtract : {false, true}) {
            const BigFloat want = StepByStepSum(a, b, subtract);
            const BigFloat got = subtract ? BigFloat_Sub(a, b) : BigFloat_Add(a, b);
            // same() compares mantissa, exponent and sign, so an equal value in another form still
            // fails.
            ASSERT_TRUE(same(got, want)) << show(a) << (subtract ? " - " : " + ") << show(b) << " gave " << show(got)
                                         << ", not " << show(want);
            // Written into either operand's own record.
            BigFloat intoLeft = a, intoRight = b;
            (subtract ? BigFloat_SubInto : BigFloat_AddInto)(intoLeft, b, &intoLeft);
            (subtract ? BigFloat_SubInto : BigFloat_AddInto)(a, intoRight, &intoRight);
            ASSERT_TRUE(same(intoLeft, want)) << show(a) << (subtract ? " - " : " + ") << show(b) << " into left";
            ASSERT_TRUE(same(intoRight, want)) << show(a) << (subtract ? " - " : " + ") << show(b) << " into right";
        }
        // Reference product: prepareMul cuts the factors, then the mantissas are multiplied,
        // exponents added and signs multiplied before settling. The exponent sum is formed on the
        // Wide fields and may exceed the int16 range until settle handles it.
        bfi::Wide wa = bfi::wide(a), wb = bfi::wide(b);
        bfi::prepareMul(wa, wb);
        const BigFloat want = bfi::settle(bfi::Wide{Int1024_Mul(wa.m, wb.m), wa.e + wb.e, wa.s * wb.s});
        BigFloat left = a;
        // BigFloat_Mul takes its left operand by non-const reference and leaves the cut form in
        // it. That is checked only when the cut exponent fits int16; the long-cut test checks that
        // otherwise the operand is unchanged.
        const BigFloat got = BigFloat_Mul(left, b);
        ASSERT_TRUE(same(got, want)) << show(a) << " * " << show(b) << " gave " << show(got) << ", not " << show(want);
        if (wa.e >= -32768 && wa.e <= 32767) {
            ASSERT_TRUE(left.mantissa == wa.m && left.exponent == wa.e) << "left operand " << show(left);
        }
        BigFloat intoLeft = a, intoRight = b, square = b;
        BigFloat_MulInto(intoLeft, b, &intoLeft);
        BigFloat_MulInto(a, intoRight, &intoRight);
        ASSERT_TRUE(same(intoLeft, want)) << show(a) << " * " << show(b) << " into left";
        ASSERT_TRUE(same(intoRight, want)) << show(a) << " * " << show(b) << " into right";
        // Squaring with the output and both inputs being one record must equal Mul on separate
        // copies.
        BigFloat_MulInto(square, square, &square);
        BigFloat bb = b;
        ASSERT_TRUE(same(square, BigFloat_Mul(bb, b))) << show(b) << " squared in place";
    }
}

// A quotient by one limb of a mantissa below 2^128 is the long division of
// the mantissa widened to 307 digits (by one pass when it has one limb):
// the edges of the widening (1, 19 and 20 digits, 2^64 - 1, 2^64, the
// largest two-limb value), divisors prime to 10, with twos and fives, the
// largest odd limb, signs, zeros and exponents at the ends of the range, and
// the quotient written into either operand.
TEST(BigFloat, OneLimbQuotientsMatchTheWideningDivision) {
    // Covers 11 dividends, 15 divisors, 7 and 4 exponents, and 4 sign pairs, 18480 divisions in
    // all, each done three ways.
    const uint64_t top = ~uint64_t(0);
    // clang-format off
    const struct {
        // A dividend is hi·2^64 + lo, built by mantissaOf into the low four 32-bit words.
        uint64_t lo, hi;
    } dividends[] = {{1, 0}, {2, 0}, {7, 0}, {9999999999999999999u, 0}, {10000000000000000001u, 0},
                     {top, 0}, {0, 1}, {1, 1}, {top, top}, {123456789, 0}, {0, 0}};
    // Every divisor is nonzero, so divWide and BigFloat_Div are both asserted to succeed.
    const uint64_t divisors[] = {3, 7, 9, 11, 13, 99991, 399999, 3 * 4096, 7 * 625, 4000037,
                                 0xFFFFFFFFu, 0x100000001u, top, top - 2, uint64_t(1) << 63 | 1};
    const int16_t exponents[] = {0, -5, 7, -32768, 32767, -32700, 32700};
    // clang-format on
    for (const auto& dv : dividends)
        for (uint64_t d : divisors)
            for (int16_t ea : exponents)
                for (int16_t eb : {int16_t(0), int16_t(-3), int16_t(32767), int16_t(-32768)})
                    for (int signs = 0; signs < 4; ++signs) {
                        BigFloat a, b;
                        a.mantissa = numeric_test::mantissaOf(dv.lo, dv.hi);
                        b.mantissa = numeric_test::mantissaOf(d, 0);
                        a.exponent = ea;
                        b.exponent = eb;
                        // Bit 0 of signs sets the dividend's sign and bit 1 the divisor's, so the
                        // four values cover every sign pair.
                        a.sign = signs & 1 ? -1 : 1;
                        b.sign = signs & 2 ? -1 : 1;
                        bfi::Wide w;
                        ASSERT_TRUE(bfi::divWide(bfi::wide(a), bfi::wide(b), &w));
                        // The wanted quotient is the wide division settled into a record; the
                        // plain call and both aliased calls must give that exact record.
                        const BigFloat want = bfi::settle(w);
                        BigFloat got, intoLeft = a, intoRight = b;
                        ASSERT_TRUE(BigFloat_Div(a, b, &got));
                        ASSERT_TRUE(BigFloat_Div(intoLeft, b, &intoLeft));
                        ASSERT_TRUE(BigFloat_Div(a, intoRight, &intoRight));
                        ASSERT_TRUE(same(got, want))
                            << show(a) << " / " << show(b) << " gave " << show(got) << ", not " << show(want);
                        ASSERT_TRUE(same(intoLeft, want)) << show(a) << " / " << show(b) << " into left";
                        ASSERT_TRUE(same(intoRight, want)) << show(a) << " / " << show(b) << " into right";
                    }
}

// The short routes take a mantissa only when its words above the low 128 bits
// are all zero: a mantissa with one bit set in any of those words beside a
// short low part (and a short one beside it, either side) must give the
// records of the step-by-step routes for sums, differences, products,
// quotients and remainders.
TEST(BigFloat, ShortRoutesSeeEveryHighWord) {
    // bit runs from 64 to 1008 in steps of 8, so each 32-bit word from index 2 to 31 gets one set
    // bit at offsets 0, 8, 16 and 24, with word 31 only up to 16.
    const uint64_t lows[] = {7, 123456789, ~uint64_t(0)};
    for (int bit = 64; bit < 1016; bit += 8)
        for (uint64_t low : lows)
            for (const int16_t e : {int16_t(-20), int16_t(0), int16_t(3)})
                for (int order = 0; order < 2; ++order) {
                    BigFloat longer, shorter;
                    longer.mantissa = numeric_test::mantissaOf(low, 0);
                    // The set bit makes the mantissa long while its low part stays short, which is
                    // the case a shortcut would misread if it checked too few words.
                    longer.mantissa.words[bit / 32] |= uint32_t(1) << (bit % 32);
                    longer.exponent = e;
                    // The short operand is -0.37 (mantissa 37, exponent -2, sign -1).
                    shorter.mantissa = numeric_test::mantissaOf(37, 0);
                    shorter.exponent = -2;
                    shorter.sign = -1;
                    // order swaps the long and short operands between left and right.
                    const BigFloat& a = order ? shorter : longer;
                    const BigFloat& b = order ? longer : shorter;
                    for (const bool subtract : {false, true}) {
                        const BigFloat got = subtract ? BigFloat_Sub(a, b) : BigFloat_Add(a, b);
                        ASSERT_TRUE(same(got, StepByStepSum(a, b, subtract)))
                            << show(a) << (subtract ? " - " : " + ") << show(b) << " gave " << show(got);
                    }
                    bfi::Wide wa = bfi::wide(a), wb = bfi::wide(b);
                    bfi::prepareMul(wa, wb);
                    const BigFloat product = bfi::settle(bfi::Wide{Int1024_Mul(wa.m, wb.m), wa.e + wb.e, wa.s * wb.s});
                    BigFloat left = a;
                    ASSERT_TRUE(same(BigFloat_Mul(left, b), product)) << show(a) << " * " << show(b);
                    // Beside a long factor too: a word high up makes it long.
                    BigFloat other;
                    // 250 sevens make the other factor long too, so the product needs cuts on both
                    // sides.
                    other.mantissa = Int1024_Parse(std::string(250, '7').c_str(), 10);
                    wa = bfi::wide(longer);
                    bfi::Wide wo = bfi::wide(other);
                    bfi::prepareMul(wa, wo);
                    BigFloat got2;
                    // The same order swap applies to this product, while the wanted record is
                    // always formed with longer on the left; the test expects the product not to
                    // depend on the order of the factors.
                    BigFloat_MulInto(order ? other : longer, order ? longer : other, &got2);
                    ASSERT_TRUE(same(got2, bfi::settle(bfi::Wide{Int1024_Mul(wa.m, wo.m), wa.e + wo.e, wa.s * wo.s})))
                        << show(longer) << " * 7...7";
                    bfi::Wide w;
                    ASSERT_TRUE(bfi::divWide(bfi::wide(a), bfi::wide(b), &w));
                    BigFloat got;
                    ASSERT_TRUE(BigFloat_Div(a, b, &got));
                    ASSERT_TRUE(same(got, bfi::settle(w))) << show(a) << " / " << show(b);
                    BigFloat want;
                    // modWide returns the wanted remainder record directly; no settle step follows
                    // it.
                    ASSERT_TRUE(bfi::modWide(a, b, &want));
                    ASSERT_TRUE(BigFloat_Mod(a, b, &got));
                    ASSERT_TRUE(same(got, want)) << show(a) << " % " << show(b);
                }
}

// Quotients of short mantissas take a shortcut (the exact value's record built
// directly, or one long division by one limb); it must give the record of the
// widening division and settle: exact and inexact quotients, divisors of twos
// and fives, shared factors, mantissas up to 2^128 with trailing zeros, zeros of
// either sign and exponents at the ends of the range.
TEST(BigFloat, ShortQuotientsMatchTheWideningDivision) {
    // Fixed seed; 200000 random divisions.
    std::mt19937_64 rng(41);
    // Seven cases of 64-bit magnitudes: small values, single powers of two, 2^i·5^j times 1..9,
    // and full or shifted random words. Only a dividend gets the two-limb case 5; a divisor falls
    // through to values below 100000. One in five is multiplied by 1000 to add trailing zeros.
    auto mantissa = [&](bool divisor) -> Int1024 {
        uint64_t lo = 0, hi = 0;
        switch (rng() % 7) {
            case 0: lo = rng() % 100; break;
            case 1: lo = uint64_t(1) << (rng() % 64); break;
            case 2: {  // 2^i x 5^j x a small factor
                lo = uint64_t(1) << (rng() % 20);
                for (int k = static_cast<int>(rng() % 12); k > 0; --k) lo *= 5;
                lo *= 1 + rng() % 9;
                break;
            }
            case 3: lo = rng(); break;
            case 4: lo = rng() >> (rng() % 64); break;
            case 5:
                if (!divisor) {
                    lo = rng();
                    hi = rng() >> (rng() % 64);
                    break;
                }
                [[fallthrough]];
            default: lo = rng() % 100000;
        }
        Int1024 m = numeric_test::mantissaOf(lo, hi);
        if (rng() % 5 == 0) m = Int1024_MulSmall(m, 1000);  // not canonical
        return m;
    };
    // Exponents lie within 400 of an end of the int16 range, anywhere in it, or (three times in
    // five) between -20 and 20.
    auto exponent = [&]() -> int16_t {
        switch (rng() % 5) {
            case 0: return static_cast<int16_t>(rng() % 2 ? 32767 - rng() % 400 : -32768 + rng() % 400);
            case 1: return static_cast<int16_t>(static_cast<int>(rng() % 65536) - 32768);
            default: return static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
        }
    };
    int exact = 0;
    for (int i = 0; i < 200000; ++i) {
        BigFloat a, b;
        a.mantissa = mantissa(false);
        b.mantissa = mantissa(true);
        // Multiplying a by b makes about a third of the quotients exact.
        if (rng() % 3 == 0) a.mantissa = Int1024_Mul(a.mantissa, b.mantissa);  // a multiple
        a.exponent = exponent();
        b.exponent = exponent();
        a.sign = rng() % 2 ? 1 : -1;
        b.sign = rng() % 2 ? 1 : -1;
        BigFloat got, want;
        bfi::Wide w;
        // divWide refuses zero divisors, which case 0 can produce. BigFloat_Div must refuse
        // exactly the same cases, and the wanted record is only formed when there is one.
        const bool refused = !bfi::divWide(bfi::wide(a), bfi::wide(b), &w);
        if (!refused) want = bfi::settle(w);
        ASSERT_EQ(BigFloat_Div(a, b, &got), !refused) << show(a) << " / " << show(b);
        if (refused) continue;
        // Terminating quotients settle to short mantissas, while non-terminating ones run to
        // hundreds of digits, as 1/3 does. Requiring more than 20000 short results makes sure the
        // exact-quotient path is actually exercised.
        exact += BigFloat_CountDigits(want.mantissa) < 100;
        ASSERT_TRUE(same(got, want)) << show(a) << " / " << show(b) << " gave " << show(got) << ", not " << show(want);
    }
    EXPECT_GT(exact, 20000);
}

TEST(BigFloat, SignMagnitudeNeverFlipsNearTwoTo1023) {
    // Two 308-digit mantissas near 2^1023: the sum stays positive.
    BigFloat a;
    // 2^1023 - 1 is odd, so Normalize leaves it unchanged. Doubling it gives 2^1024 - 2, which
    // sets the top bit of the mantissa; the sign must still come only from the sign field.
    a.mantissa = Int1024_Sub(Int1024_ShiftLeft(Int1024(1), 1023), Int1024(1));
    BigFloat_Normalize(a);
    BigFloat s = BigFloat_Add(a, a);
    EXPECT_EQ(s.sign, 1);
    EXPECT_EQ(BigFloat_Greater(s, a), 1);
    BigFloat na = BigFloat_MulInt(a, -1);
    // -a - a has magnitude 2^1024 - 2 as well and must stay negative and below -a.
    BigFloat d = BigFloat_Sub(na, a);
    EXPECT_EQ(d.sign, -1);
    EXPECT_EQ(BigFloat_Less(d, na), 1);
}

TEST(BigFloat, MultiplicationCutsLongFactors) {
    // A 200-digit mantissa squared would need 400 digits, so Mul cuts the left operand to 154
    // digits (HalfDigits) and keeps that cut in a.
    std::string t200 = std::string("1").append(199, '3');  // 200 digits through the mantissa
    BigFloat a;
    a.mantissa = Int1024_Parse(t200.c_str(), 10);
    BigFloat b = a;
    BigFloat p = BigFloat_Mul(a, b);
    EXPECT_EQ(BigFloat_CountDigits(a.mantissa), 154);  // the left operand keeps its cut
    EXPECT_LE(BigFloat_CountDigits(p.mantissa), 308);
    BigFloat s1, s2;
    s1.mantissa = BigFloat_PowerOfTen(9);
    s1.mantissa = Int1024_Sub(s1.mantissa, Int1024(1));  // 10 digits
    s2.mantissa = Int1024_Parse((std::string(300, '7')).c_str(), 10);
    // Beside a short factor, PrepareMul cuts only the long one, from 300 to 298 digits, so the
    // product stays within 308.
    BigFloat_PrepareMul(s1, s2);
    EXPECT_EQ(BigFloat_CountDigits(s2.mantissa), 298);
}

// Long mantissas on the limb routes against the step-by-step ones: every
// alignment gap from 0 to 320 digits (cuts of one division by 10^k, of a
// shift and one limb of 5^k, of a shift and a long division by 5^k, and past
// every magnitude), and products over a grid of digit counts around the sum
// of 308 (no cut, the longer factor alone, both factors) with the left
// operand's cut, mantissas of 309 digits (wrapped) and of all nines, trailing
// zeros, and exponents near the ends of the range.
TEST(BigFloat, LongCutsAndProductsMatchTheStepByStepRoute) {
    // The same seed as the trailing-zero test, though the draws differ because the order of calls
    // differs.
    std::mt19937_64 rng(11);
    // Returns a bool instead of asserting so it can be wrapped in ASSERT_TRUE from the loops; it
    // reports only the first mismatch of a pair.
    auto checkSums = [](const BigFloat& x, const BigFloat& y) {
        for (const bool subtract : {false, true}) {
            const BigFloat want = StepByStepSum(x, y, subtract);
            const BigFloat got = subtract ? BigFloat_Sub(x, y) : BigFloat_Add(x, y);
            if (!same(got, want)) {
                ADD_FAILURE() << show(x) << (subtract ? " - " : " + ") << show(y) << " gave " << show(got)
                              << ", not " << show(want);
                return false;
            }
        }
        return true;
    };
    // The product of the step-by-step route, and the left operand as it cuts it.
    auto stepByStepProduct = [](const BigFloat& x, const BigFloat& y, bfi::Wide* cutLeft) {
        bfi::Wide wx = bfi::wide(x), wy = bfi::wide(y);
        bfi::prepareMul(wx, wy);
        if (cutLeft) *cutLeft = wx;
        return bfi::settle(bfi::Wide{Int1024_Mul(wx.m, wy.m), wx.e + wy.e, wx.s * wy.s});
    };
    // One record in seven has all nines, which carries into a new digit whenever one is added. The
    // exponent is clamped to int16.
    auto record = [&](int digitCount, int32_t exponent, int sign) {
        BigFloat x;
        const std::string t = rng() % 7 == 0 ? std::string(static_cast<size_t>(digitCount), '9')
                                             : numeric_test::randomDigits(rng, digitCount);
        x.mantissa = Int1024_Parse(t.c_str(), 10);
        x.exponent = static_cast<int16_t>(std::clamp(exponent, -32768, 32767));
        x.sign = sign;
        return x;
    };
    // Every gap from 0 to 320 digits between exponents 100 and 100 - gap is covered, in both
    // orders. The first three reps use 307-digit and 300..302-digit mantissas; the rest use random
    // lengths of 1..309.
    for (int gap = 0; gap <= 320; ++gap) {
        for (int rep = 0; rep < 6; ++rep) {
            const int da = 1 + static_cast<int>(rng() % 309), db = 1 + static_cast<int>(rng() % 309);
            const BigFloat a = record(rep < 3 ? 307 : da, 100, rng() % 2 ? 1 : -1);
            const BigFloat b = record(rep < 3 ? 300 + rep : db, 100 - gap, rng() % 2 ? 1 : -1);
            ASSERT_TRUE(checkSums(a, b));
            ASSERT_TRUE(checkSums(b, a));
        }
    }
    const int32_t exponents[] = {0, -200, 32767, -32768, 32700, -32700};
    // A zero of either sign (and any exponent) beside values of 1 to 309
    // digits, with trailing zeros or not, on either side of + and -.
    for (int d : {1, 19, 20, 39, 40, 150, 306, 307, 308, 309}) {
        for (int rep = 0; rep < 8; ++rep) {
            BigFloat z;
            // Odd reps put the zero at exponent 0, even reps at one from the list; reps 0, 1, 4
            // and 5 give it sign 1.
            z.exponent = static_cast<int16_t>(rep % 2 ? 0 : exponents[rng() % 6]);
            z.sign = rep % 4 < 2 ? 1 : -1;
            BigFloat v = record(d, exponents[rng() % 6], rng() % 2 ? 1 : -1);
            // Multiplying by 100 adds two trailing zeros, which may wrap for 308 and 309 digits.
            if (rep >= 4) v.mantissa = Int1024_MulSmall(v.mantissa, 100);
            ASSERT_TRUE(checkSums(z, v));
            ASSERT_TRUE(checkSums(v, z));
        }
    }
    // Squares (one mantissa cut once for both factors), the same mantissa at
    // two exponents, and mantissas that differ in their lowest digit or limb
    // only.
    for (int d = 150; d <= 309; ++d) {
        const BigFloat x = record(d, exponents[rng() % 6], rng() % 2 ? 1 : -1);
        BigFloat twins[4] = {x, x, x, x};
        // The twins are: the same record; the same mantissa seven places lower; a mantissa 1
        // higher, changing the lowest digit; and one 2^64 higher, changing the second 64-bit limb.
        twins[1].exponent = static_cast<int16_t>(std::clamp(x.exponent - 7, -32768, 32767));
        twins[2].mantissa = Int1024_Add(x.mantissa, Int1024(1));
        twins[3].mantissa = Int1024_Add(x.mantissa, Int1024_ShiftLeft(Int1024(1), 64));
        for (const BigFloat& y : twins) {
            BigFloat left = x;
            ASSERT_TRUE(same(BigFloat_Mul(left, y), stepByStepProduct(x, y, nullptr))) << show(x) << " * " << show(y);
            BigFloat self = y;
            BigFloat_MulInto(self, self, &self);
            ASSERT_TRUE(same(self, stepByStepProduct(y, y, nullptr))) << show(y) << " squared";
        }
    }
    // Short factors beside long ones: 1 (also as 0.1, 0.001, 10^5), 2, 4, 9,
    // 19 nines, 2^64 - 1.
    const uint64_t shorts[] = {1, 1, 1, 2, 4, 9, 9999999999999999999ull, ~uint64_t(0)};
    for (const uint64_t m : shorts) {
        for (int db = 280; db <= 309; ++db) {
            BigFloat a;
            a.mantissa = numeric_test::mantissaOf(m);
            a.exponent = static_cast<int16_t>(static_cast<int>(rng() % 11) - 5);
            a.sign = rng() % 2 ? 1 : -1;
            const BigFloat b = record(db, exponents[rng() % 6], rng() % 2 ? 1 : -1);
            for (const bool swap : {false, true}) {
                // x is not const because BigFloat_Mul writes its cut back into the left operand.
                BigFloat x = swap ? b : a;
                const BigFloat y = swap ? a : b;
                const BigFloat want = stepByStepProduct(x, y, nullptr);
                const BigFloat got = BigFloat_Mul(x, y);
                ASSERT_TRUE(same(got, want)) << show(a) << " * " << show(b) << " gave " << show(got);
            }
        }
    }
    // Digit counts step by 1 below 20 and above 140, and by 7 between them. Each is paired with
    // the listed counts around 154, 290 and 308, where the cut rules change.
    for (int da = 1; da <= 309; da += (da < 20 || da > 140) ? 1 : 7) {
        for (int db : {2, 20, 21, 40, 100, 153, 154, 155, 200, 288, 289, 290, 306, 307, 308, 309}) {
            BigFloat a = record(da, exponents[rng() % 6], rng() % 2 ? 1 : -1);
            BigFloat b = record(db, exponents[rng() % 6], rng() % 2 ? 1 : -1);
            if (rng() % 4 == 0) a.mantissa = Int1024_MulSmall(a.mantissa, 1000);  // not canonical (may wrap)
            for (const bool swap : {false, true}) {
                BigFloat x = swap ? b : a;
                const BigFloat y = swap ? a : b;
                bfi::Wide wx;
                const BigFloat want = stepByStepProduct(x, y, &wx);
                BigFloat left = x;
                const BigFloat got = BigFloat_Mul(left, y);
                ASSERT_TRUE(same(got, want)) << show(x) << " * " << show(y) << " gave " << show(got) << ", not "
                                             << show(want);
                // When the cut exponent fits int16, the left operand must hold exactly the cut
                // mantissa and exponent; otherwise it must be left as it was.
                if (wx.e >= -32768 && wx.e <= 32767) {
                    ASSERT_TRUE(left.mantissa == wx.m && left.exponent == wx.e) << "left operand " << show(left);
                } else {
                    ASSERT_TRUE(same(left, x)) << "left operand out of range " << show(left);
                }
            }
        }
    }
}

TEST(BigFloat, DivisionAndRemainderRefuseZero) {
    // out starts as 42, so the last check shows that no refusal writes to the output.
    BigFloat out = bf("42");
    EXPECT_FALSE(BigFloat_Div(bf("1"), bf("0"), &out));
    EXPECT_FALSE(BigFloat_Mod(bf("1"), bf("0"), &out));
    EXPECT_FALSE(BigFloat_Mod(bf("0"), bf("-0"), &out));
    EXPECT_FALSE(BigFloat_DivInt(bf("1"), 0, &out));
    // 1e-14 enters as zero (see PrimitiveConversionsIn), so dividing by it is refused like any
    // zero divisor.
    EXPECT_FALSE(BigFloat_DivAssignDouble(out, 1e-14));  // enters as 0.0000000000000
    EXPECT_EQ(text(out), "42");
}

// The remainder takes the dividend's sign (-7 % 5 is -2, 7 % -5 is 2) and is exact for fractions:
// 7.25 - 14·0.5 leaves 0.25.
TEST(BigFloat, RemainderIsTruncatedAndExact) {
    struct Case {
        const char* a;
        const char* b;
        const char* r;
    } cases[] = {
        {"10", "5", "0"},    {"-7", "5", "-2"},  {"7", "-5", "2"},        {"-7", "-5", "-2"},
        {"7", "5", "2"},     {"3", "5", "3"},    {"0", "5", "0"},         {"1000000000000", "7", "1"},
        {"5.5", "2", "1.5"}, {"-10", "-5", "0"}, {"7.25", "0.5", "0.25"}, {"0.001", "1000", "0.001"},
    };
    for (auto& c : cases) {
        BigFloat r;
        ASSERT_TRUE(BigFloat_Mod(bf(c.a), bf(c.b), &r));
        EXPECT_EQ(text(r), c.r) << c.a << " % " << c.b;
    }
    BigFloat a = bf("7");
    ASSERT_TRUE(BigFloat_ModAssignInt(a, 3));
    EXPECT_EQ(text(a), "1");
    a = bf("9");
    ASSERT_TRUE(BigFloat_ModAssignInt(a, 3));
    EXPECT_EQ(text(a), "0");
    BigFloat big;
    big.mantissa = Int1024(1);
    big.exponent = 30000;
    BigFloat r;
    // 10 mod 7 is 3 and 10^6 mod 7 is 1; 30000 is a multiple of 6, so 10^30000 leaves 1 and
    // 10^30001 leaves 3. The remainder is found without expanding the power into a mantissa.
    ASSERT_TRUE(BigFloat_Mod(big, bf("7"), &r));  // 10^30000 mod 7 = 1
    EXPECT_EQ(text(r), "1");
    big.exponent = 30001;
    ASSERT_TRUE(BigFloat_Mod(big, bf("7"), &r));  // 10^30001 mod 7 = 3
    EXPECT_EQ(text(r), "3");
}

TEST(BigFloat, ExponentRangeSaturatesOrTruncates) {
    BigFloat big;
    big.mantissa = Int1024(5);
    big.exponent = 32000;
    // 5e32000 squared is 25e64000, far above the range, so the exponent saturates at 32767 with
    // sign 1 and the result stays greater than big.
    BigFloat sq = BigFloat_Mul(big, big);
    EXPECT_EQ(sq.exponent, 32767);
    EXPECT_EQ(sq.sign, 1);
    EXPECT_EQ(BigFloat_Greater(sq, big), 1);
    BigFloat small;
    small.mantissa = Int1024(5);
    small.exponent = -32000;
    // 25e-64000 is below the range and becomes zero, as does 1e-64000 from small / big.
    BigFloat tiny = BigFloat_Mul(small, small);
    EXPECT_TRUE(BigFloat_IsZero(tiny));
    BigFloat q;
    ASSERT_TRUE(BigFloat_Div(small, big, &q));
    EXPECT_TRUE(BigFloat_IsZero(q));
    ASSERT_TRUE(BigFloat_Div(big, small, &q));
    EXPECT_EQ(q.exponent, 32767);
    BigFloat nb = BigFloat_MulInt(big, -1);
    // Saturation keeps the product's sign: -5e32000 times 5e32000 stays negative.
    EXPECT_EQ(BigFloat_Mul(nb, big).sign, -1);
}

TEST(BigFloat, AlignmentBeyondTheDigitLimitGivesZero) {
    BigFloat a, b;
    a.mantissa = Int1024(1);
    a.exponent = 3000;
    b.mantissa = Int1024(123456789);
    b.exponent = -3000;
    // A gap of 6000 exceeds any digit count, so the larger operand is widened to 307 digits at its
    // lowest exponent and the smaller one, aligned to it, becomes zero.
    BigFloat_AlignExponents(a, b);
    EXPECT_EQ(a.exponent, b.exponent);
    EXPECT_TRUE(Int1024_IsZero(b.mantissa));
    EXPECT_EQ(BigFloat_CountDigits(a.mantissa), 307);
}

TEST(BigFloat, PrimitiveConversionsOut) {
    // ToInt saturates to INT32_MAX and INT32_MIN. ToChar and ToShort keep the low bits of that
    // 32-bit result: 300 gives 44, 3e9 saturates to 2147483647 whose low byte reads as -1, and
    // 40000 gives -25536.
    EXPECT_EQ(BigFloat_ToInt(bf("3000000000")), 2147483647);
    EXPECT_EQ(BigFloat_ToInt(bf("-3000000000")), INT32_MIN);
    EXPECT_EQ(BigFloat_ToChar(bf("300")), 44);
    EXPECT_EQ(BigFloat_ToChar(bf("3000000000")), -1);
    EXPECT_EQ(BigFloat_ToShort(bf("40000")), -25536);
    // ToUInt negates -1 to 4294967295, as strtoul does, and saturates -5e9 and 2^32 to the same
    // value.
    EXPECT_EQ(BigFloat_ToUInt(bf("-1")), 4294967295u);
    EXPECT_EQ(BigFloat_ToUInt(bf("-5000000000")), 4294967295u);
    EXPECT_EQ(BigFloat_ToUInt(bf("4294967296")), 4294967295u);
    // Fractions are truncated toward zero on both sides of zero.
    EXPECT_EQ(BigFloat_ToInt(bf("2.9")), 2);
    EXPECT_EQ(BigFloat_ToInt(bf("-2.9")), -2);
    // ToInt64 wraps instead of saturating: 10^20 - 5·2^64 = 7766279631452241920.
    EXPECT_EQ(BigFloat_ToInt64(bf("100000000000000000000")), 7766279631452241920);
    EXPECT_EQ(BigFloat_ToInt64(bf("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(BigFloat_ToUInt64(bf("-1")), UINT64_MAX);
    EXPECT_EQ(BigFloat_ToDouble(bf("0.1")), 0.1);
    EXPECT_EQ(BigFloat_ToFloat(bf("0.1")), 0.1f);
    EXPECT_EQ(BigFloat_ToLongDouble(bf("0.1")), 0.1L);
}

TEST(BigFloat, PrimitiveConversionsIn) {
    // The double nearest 0.1 comes back as the text "0.1", not as its full binary expansion.
    EXPECT_EQ(text(BigFloat_FromDouble(0.1)), "0.1");
    EXPECT_EQ(text(BigFloat_FromFloat(0.1f)), "0.1");
    // Tiny doubles and floats become zero, keeping the sign of a negative input; -infinity gives
    // sign -1 and NaN gives zero.
    EXPECT_TRUE(BigFloat_IsZero(BigFloat_FromFloat(1e-7f)));
    EXPECT_TRUE(BigFloat_IsZero(BigFloat_FromDouble(1e-14)));
    EXPECT_EQ(BigFloat_FromDouble(-1e-14).sign, -1);
    EXPECT_EQ(BigFloat_FromDouble(-INFINITY).sign, -1);
    EXPECT_TRUE(BigFloat_IsZero(BigFloat_FromDouble(NAN)));
    EXPECT_EQ(text(BigFloat_FromDouble(0.7)), "0.7");
    EXPECT_EQ(text(BigFloat_FromLongDouble(0.1L)), "0.1");
    EXPECT_EQ(text(BigFloat_FromInt(-2147483647 - 1)), "-2147483648");
    EXPECT_EQ(text(BigFloat_FromUInt64(UINT64_MAX)), "18446744073709551615");
    BigFloat x;
    BigFloat_AssignUShort(x, 65535);
    EXPECT_EQ(text(x), "65535");
    BigFloat_AssignChar(x, -5);
    EXPECT_EQ(text(x), "-5");
    // An Int1024 enters as its decimal text: 128 significant digits kept.
    BigFloat m = BigFloat_FromInt1024(Int1024_Not(Int1024()));
    EXPECT_EQ(BigFloat_CountDigits(m.mantissa), 128);
    EXPECT_EQ(m.exponent, 309 - 128);
    // 1e300 keeps the first 128 digits of the double's exact decimal value.
    EXPECT_EQ(text(BigFloat_FromDouble(1e300)), text(BigFloat_FromDoubleViaText(1e300)));
    EXPECT_EQ(text(BigFloat_FromLongDouble(1e4000L)), text(BigFloat_FromLongDoubleViaText(1e4000L)));
}

// The direct conversions must give what the text route gives.
TEST(BigFloat, DirectConversionsMatchTheTextRoute) {
    std::mt19937_64 rng(12345);
    // Picks from four kinds of double: raw 64-bit patterns (which may be infinite or NaN and are
    // skipped), 53-bit integers scaled by 2^0 to 2^-79, thousandths in [-1000, 1000], and signed
    // powers of two from 2^-60 to 2^59.
    auto randomDouble = [&]() {
        double d;
        switch (rng() % 4) {
            case 0: {
                uint64_t bits = rng();
                std::memcpy(&d, &bits, sizeof d);
                break;
            }
            case 1: d = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80)); break;
            case 2: d = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 1000.0; break;
            default: d = std::ldexp(1.0, static_cast<int>(rng() % 120) - 60) * (rng() % 2 ? -1 : 1);
        }
        return d;
    };
    for (int i = 0; i < 4000; ++i) {
        const double d = randomDouble();
        if (!std::isfinite(d)) continue;
        ASSERT_TRUE(same(BigFloat_FromDouble(d), BigFloat_FromDoubleViaText(d))) << d;
        // The float is checked only when narrowing keeps it finite.
        const float f = static_cast<float>(d);
        if (std::isfinite(f)) {
            ASSERT_TRUE(same(BigFloat_FromFloat(f), BigFloat_FromFloatViaText(f))) << f;
        }
        // The factor moves the value by up to 999·10^-19 relative, which can set bits beyond a
        // double where long double is wider.
        const long double ld = static_cast<long double>(d) * (1.0L + static_cast<long double>(rng() % 1000) * 1e-19L);
        ASSERT_TRUE(same(BigFloat_FromLongDouble(ld), BigFloat_FromLongDoubleViaText(ld))) << static_cast<double>(ld);
    }
    // Ties at the printed decimal: 2^-14 * 10^13 ends in exactly .5.
    ASSERT_TRUE(same(BigFloat_FromDouble(std::ldexp(1.0, -14)), BigFloat_FromDoubleViaText(std::ldexp(1.0, -14))));
    ASSERT_TRUE(same(BigFloat_FromDouble(std::ldexp(3.0, -15)), BigFloat_FromDoubleViaText(std::ldexp(3.0, -15))));
    for (int i = 0; i < 4000; ++i) {
        BigFloat x;
        // Mantissas of up to 64 bits, or in a third of cases up to 128 bits, at exponents -40..39;
        // each direct conversion out must equal the conversion of its text.
        x.mantissa = Int1024(rng() >> (rng() % 64));
        if (rng() % 3 == 0) x.mantissa = Int1024_Mul(x.mantissa, Int1024(rng()));
        x.exponent = static_cast<int16_t>(static_cast<int>(rng() % 80) - 40);
        x.sign = rng() % 2 ? 1 : -1;
        ASSERT_EQ(BigFloat_ToLongDouble(x), BigFloat_ToLongDoubleViaText(x)) << text(x);
        ASSERT_EQ(BigFloat_ToDouble(x), BigFloat_ToDoubleViaText(x)) << text(x);
        ASSERT_EQ(BigFloat_ToFloat(x), BigFloat_ToFloatViaText(x)) << text(x);
    }
}

// Long mantissas and far exponents: the binary digits of the exact value, rounded
// once, must be what strtold makes of the text.  Quotients, long random mantissas,
// exact midpoints between two long doubles and their decimal neighbours.
TEST(BigFloat, LongMantissasConvertLikeTheirText) {
    std::mt19937_64 rng(777);
    // Only long double and double are compared here; float is covered in the previous test.
    auto check = [](const BigFloat& x) {
        ASSERT_EQ(BigFloat_ToLongDouble(x), BigFloat_ToLongDoubleViaText(x)) << text(x);
        ASSERT_EQ(BigFloat_ToDouble(x), BigFloat_ToDoubleViaText(x)) << text(x);
    };
    // Signed 63-bit-or-shorter integers at exponents -40..19; a zero divisor makes Div refuse, and
    // that iteration is skipped.
    auto small = [&]() {
        BigFloat v = BigFloat_FromInt64(static_cast<int64_t>(rng() >> (rng() % 63)) * (rng() % 2 ? 1 : -1));
        v.exponent = static_cast<int16_t>(static_cast<int>(rng() % 60) - 40);
        return v;
    };
    for (int i = 0; i < 3000; ++i) {
        BigFloat q;
        const BigFloat d = small();
        if (!BigFloat_Div(small(), d, &q)) continue;
        check(q);
        BigFloat x;
        // Odd factors multiplied up to seven times give mantissas of up to 512 bits. After
        // Normalize they are placed at exponents -330..329, well outside the double's decimal
        // precision.
        x.mantissa = Int1024(rng() | 1);
        for (int k = static_cast<int>(rng() % 8); k > 0; --k) x.mantissa = Int1024_Mul(x.mantissa, Int1024(rng() | 1));
        BigFloat_Normalize(x);
        x.exponent = static_cast<int16_t>(static_cast<int>(rng() % 660) - 330);
        x.sign = rng() % 2 ? 1 : -1;
        check(x);
    }
    // (2t + 1) x 2^-j with t of 64 bits is halfway between two long doubles;
    // written in decimal it is (2t + 1) x 5^j x 10^-j.
    for (int i = 0; i < 1500; ++i) {
        const int j = 1 + static_cast<int>(rng() % 150);
        // 2t + 1 with t's top bit set is a 65-bit odd number. Multiplying by 5^j and taking
        // exponent -j gives the exact value (2t + 1)/2^j, with j up to 150, so m stays within
        // about 420 bits.
        Int1024 m = Int1024_Add(Int1024_ShiftLeft(Int1024(rng() | (uint64_t(1) << 63)), 1), Int1024(1));
        for (int k = 0; k < j; ++k) m = Int1024_Mul(m, Int1024(5));
        BigFloat mid;
        mid.mantissa = m;
        mid.exponent = static_cast<int16_t>(-j);
        mid.sign = i % 2 ? -1 : 1;
        check(mid);
        // One unit of the next decimal place either side of the midpoint.
        BigFloat up = mid, down = mid;
        // Appending a digit 1 above or below (m·10 ± 1 at exponent -j - 1) places values a hair
        // either side of the midpoint, which must round away from it in opposite directions.
        up.mantissa = Int1024_Add(Int1024_Mul(m, Int1024(10)), Int1024(1));
        down.mantissa = Int1024_Sub(Int1024_Mul(m, Int1024(10)), Int1024(1));
        up.exponent = down.exponent = static_cast<int16_t>(-j - 1);
        check(up);
        check(down);
        // The midpoint times 2^64 (an integer) is a midpoint too.
        BigFloat big = mid;
        // Shifting by 64..363 bits keeps m within 1024 bits. Normalize then moves any common
        // factors of 2 and 5 out as powers of ten without changing the value.
        big.mantissa = Int1024_ShiftLeft(m, 64 + static_cast<int>(rng() % 300));
        big.exponent = static_cast<int16_t>(-j);
        BigFloat_Normalize(big);
        check(big);
    }
}

TEST(BigFloat, OperatorFamilies) {
    BigFloat a = bf("2.5");
    // AddInt returns a new record and leaves a unchanged.
    EXPECT_EQ(text(BigFloat_AddInt(a, 1)), "3.5");
    EXPECT_EQ(text(a), "2.5");
    // PostIncrement returns a reference to a itself and has already added 1 to it.
    EXPECT_EQ(&BigFloat_PostIncrement(a), &a);
    EXPECT_EQ(text(a), "3.5");
    BigFloat_PostDecrement(a);
    EXPECT_EQ(text(a), "2.5");
    BigFloat q;
    ASSERT_TRUE(BigFloat_DivInt(bf("1"), 4, &q));
    EXPECT_EQ(text(q), "0.25");
    EXPECT_EQ(BigFloat_GreaterDouble(bf("0.7000000000000001"), 0.7), 1);
    // 1e-14 converts to zero, so -1e-15 is below it while +1e-15 is not.
    EXPECT_EQ(BigFloat_LessDouble(bf("-0.000000000000001"), 1e-14), 1);
    EXPECT_EQ(BigFloat_LessDouble(bf("0.000000000000001"), 1e-14), 0);
    EXPECT_EQ(text(BigFloat_SubInt1024(bf("2.5"), Int1024(5))), "-2.5");
    EXPECT_EQ(BigFloat_EqualInt1024(bf("5"), Int1024(5)), 1);
    EXPECT_EQ(text(BigFloat_MulDouble(bf("3"), 0.5)), "1.5");
    EXPECT_EQ(BigFloat_GreaterEqualInt(bf("3"), 3), 1);
    EXPECT_EQ(BigFloat_GreaterInt(bf("3"), 3), 0);
    BigFloat b = bf("10");
    BigFloat_MulAssignInt(b, -3);
    // 10·-3 + 5 = -25.
    BigFloat_AddAssignInt1024(b, Int1024(5));
    EXPECT_EQ(text(b), "-25");
}

TEST(BigFloat, Int1024WithRealOperands) {
    BigFloat q;
    // The quotient is real (3.5), while dividing in place into the Int1024 keeps only 3.
    ASSERT_TRUE(Int1024_DivBigFloat(Int1024(7), BigFloat_FromDouble(2.0), &q));
    EXPECT_EQ(text(q), "3.5");
    Int1024 x(7);
    ASSERT_TRUE(Int1024_DivAssignBigFloat(x, BigFloat_FromDouble(2.0)));
    EXPECT_EQ(x, Int1024(3));
    // Converting to Int1024 drops the fraction and gives the magnitude without the sign: -12.9
    // gives 12 and 0.5 gives zero.
    EXPECT_EQ(Int1024_FromBigFloat(bf("-12.9")), Int1024(12));
    EXPECT_EQ(Int1024_FromBigFloat(bf("0.5")), Int1024());
    EXPECT_EQ(text(Int1024_SubBigFloat(Int1024(2), bf("2.5"))), "-0.5");
    Int1024 y(10);
    // 10 - 12.5 is -2.5; stored back into the Int1024 it becomes 2, following the same rule.
    Int1024_SubAssignBigFloat(y, bf("12.5"));
    EXPECT_EQ(y, Int1024(2));
    EXPECT_EQ(Int1024_LessBigFloat(Int1024(3), bf("3.1")), 1);
    EXPECT_EQ(Int1024_EqualBigFloat(Int1024(3), bf("3")), 1);
    EXPECT_FALSE(Int1024_ModBigFloat(Int1024(3), bf("0"), &q));
    // 7 - 2·2.5 leaves 2; a zero divisor is refused here too.
    ASSERT_TRUE(Int1024_ModBigFloat(Int1024(7), bf("2.5"), &q));
    EXPECT_EQ(text(q), "2");
}

#include "numeric/intparse.h"
#include "numeric/winstr.h"

// Integer conversions computed directly equal the readers applied to the text.
TEST(BigFloat, IntegerConversionsMatchTheTextReaders) {
    // The mantissa has 1..8 random words (up to 256 bits), or in half the cases a value of up to
    // 64 bits. The exponent is -60..29, so fractions, integers and values far past every integer
    // range all occur.
    std::mt19937_64 rng(777);
    for (int i = 0; i < 5000; ++i) {
        BigFloat x;
        const int words = 1 + static_cast<int>(rng() % 8);
        for (int w = 0; w < words; ++w) x.mantissa.words[w] = static_cast<uint32_t>(rng());
        if (rng() % 2) x.mantissa = Int1024(rng() >> (rng() % 64));
        x.exponent = static_cast<int16_t>(static_cast<int>(rng() % 90) - 60);
        x.sign = rng() % 2 ? 1 : -1;
        const std::string t = text(x);
        const char* s = t.c_str();
        ASSERT_EQ(BigFloat_ToInt(x), Win32_strtol(s, nullptr, 10)) << t;
        ASSERT_EQ(BigFloat_ToUInt(x), Win32_strtoul(s, nullptr, 10)) << t;
        // The narrow conversions must equal the 32-bit reader's result cast down, so they wrap the
        // saturated value rather than the true one.
        ASSERT_EQ(BigFloat_ToChar(x), static_cast<signed char>(Win32_strtol(s, nullptr, 10))) << t;
        ASSERT_EQ(BigFloat_ToUChar(x), static_cast<unsigned char>(Win32_strtoul(s, nullptr, 10))) << t;
        ASSERT_EQ(BigFloat_ToShort(x), static_cast<short>(Win32_strtol(s, nullptr, 10))) << t;
        ASSERT_EQ(BigFloat_ToUShort(x), static_cast<unsigned short>(Win32_strtoul(s, nullptr, 10))) << t;
        ASSERT_EQ(BigFloat_ToInt64(x), StrUtil_ParseInt64(s, 0, 10)) << t;
        ASSERT_EQ(BigFloat_ToUInt64(x), StrUtil_ParseUInt64(s, 0, 10)) << t;
        ASSERT_EQ(Int1024_FromBigFloat(x), Int1024_Parse(s, 10)) << t;
    }
}

// Arbitrary records (mantissas up to 2^1024 - 1, any exponent, non-canonical
// forms) and arbitrary texts go through every operation without a fault.
TEST(BigFloat, ArbitraryRecordsAndTextsAreSafe) {
    // Records get 0..32 random words, up to the full 1024 bits, and exponents of any value, an end
    // value, or -100..99. Results are discarded; only the text length is checked against the
    // sizing call.
    std::mt19937_64 rng(4242);
    auto record = [&]() {
        BigFloat x;
        const int words = static_cast<int>(rng() % 33);
        for (int w = 0; w < words; ++w) x.mantissa.words[w] = static_cast<uint32_t>(rng());
        switch (rng() % 4) {
            case 0: x.exponent = static_cast<int16_t>(rng()); break;
            case 1: x.exponent = rng() % 2 ? 32767 : -32768; break;
            default: x.exponent = static_cast<int16_t>(static_cast<int>(rng() % 200) - 100);
        }
        x.sign = rng() % 2 ? 1 : -1;
        return x;
    };
    for (int i = 0; i < 1500; ++i) {
        BigFloat a = record(), b = record(), r;
        (void)BigFloat_Add(a, b);
        (void)BigFloat_Sub(a, b);
        BigFloat c = a;
        (void)BigFloat_Mul(c, b);
        (void)BigFloat_Div(a, b, &r);
        (void)BigFloat_Mod(a, b, &r);
        (void)BigFloat_Compare(a, b);
        (void)BigFloat_Equal(a, b);
        BigFloat na = a, nb = b;
        BigFloat_AlignExponents(na, nb);
        BigFloat_PrepareMul(na, nb);
        const int radix = 2 + static_cast<int>(rng() % 15);
        const std::string t = text(a, radix);
        // For every radix from 2 to 16, the sizing call with a null buffer must report exactly the
        // length that is written.
        ASSERT_EQ(static_cast<int>(t.size()), BigFloat_ToText(a, nullptr, radix));
        (void)BigFloat_Parse(t.c_str(), radix);
        (void)BigFloat_ToInt(a);
        (void)BigFloat_ToUInt64(a);
        (void)BigFloat_ToDouble(a);
        (void)BigFloat_ToFloat(a);
        (void)Int1024_FromBigFloat(a);
        (void)BigInteger_FromBigFloat(a);
        std::string junk;
        // Bytes start at 1, so no embedded terminator shortens the text c_str() passes.
        for (int k = 0, n = static_cast<int>(rng() % 80); k < n; ++k) junk += static_cast<char>(1 + rng() % 255);
        (void)BigFloat_Parse(junk.c_str(), 10);
        (void)BigFloat_Parse(junk.c_str(), 16);
        (void)BigFloat_Parse(junk.c_str(), 2);
        (void)Int1024_Parse(junk.c_str(), static_cast<int>(rng() % 40) - 3);
    }
}

// Remainders of short mantissas take a shortcut (the exact remainder in 128-bit
// arithmetic, residues of 10^k by square and multiply); it must give the record
// of the step-by-step route: dividends up to 2^128 and divisors up to 2^64 (and
// past them, where the shortcut declines), multiples, trailing zeros, zeros,
// exponents equal, near, far apart and at the ends of the range, both signs.
TEST(BigFloat, ShortRemaindersMatchTheStepByStepRoute) {
    std::mt19937_64 rng(43);
    // Eight cases of magnitude: small values, powers of two, values just below the 61-bit bound
    // noted in case 2, full and shifted words, the two largest 64-bit values, and two-limb values
    // (three in four divisors stay at one limb). Values not yet below 2^128 are then multiplied by
    // 1000 in one case in five.
    auto mantissa = [&](bool divisor) -> Int1024 {
        uint64_t lo = 0, hi = 0;
        switch (rng() % 8) {
            case 0: lo = rng() % 100; break;
            case 1: lo = uint64_t(1) << (rng() % 64); break;
            case 2: lo = 2305843009213693951ull - rng() % 3; break;  // near a 61-bit prime
            case 3: lo = rng(); break;
            case 4: lo = rng() >> (rng() % 64); break;
            case 5: lo = ~uint64_t(0) - rng() % 2; break;
            case 6:
                lo = rng();
                hi = divisor && rng() % 4 ? 0 : rng() >> (rng() % 64);
                break;
            default: lo = rng() % 100000;
        }
        Int1024 m = numeric_test::mantissaOf(lo, hi);
        if (rng() % 5 == 0) m = Int1024_MulSmall(m, 1000);  // not canonical
        return m;
    };
    // near is used as is, within 45 of it (clamped), anywhere, or within 60 of an end of the
    // range.
    auto exponent = [&](int near) -> int16_t {
        switch (rng() % 6) {
            case 0: return static_cast<int16_t>(rng() % 2 ? 32767 - rng() % 60 : -32768 + rng() % 60);
            case 1: return static_cast<int16_t>(static_cast<int>(rng() % 65536) - 32768);
            case 2: return static_cast<int16_t>(near);
            default: return static_cast<int16_t>(std::clamp(near + static_cast<int>(rng() % 91) - 45, -32768, 32767));
        }
    };
    int taken = 0;
    for (int i = 0; i < 100000; ++i) {
        BigFloat a, b;
        a.mantissa = mantissa(false);
        b.mantissa = mantissa(true);
        // The multiple is made only when the bit lengths sum to 128 or less, so the product still
        // fits the 128-bit short route.
        if (rng() % 4 == 0 && Int1024_BitLength(a.mantissa) + Int1024_BitLength(b.mantissa) <= 128)
            a.mantissa = Int1024_Mul(a.mantissa, b.mantissa);  // a multiple
        a.exponent = exponent(static_cast<int>(rng() % 81) - 40);
        b.exponent = exponent(a.exponent);
        a.sign = rng() % 2 ? 1 : -1;
        b.sign = rng() % 2 ? 1 : -1;
        BigFloat got, want, quick;
        // modWide refuses zero divisors, and BigFloat_Mod must refuse exactly the same cases.
        const bool ok = bfi::modWide(a, b, &want);
        ASSERT_EQ(BigFloat_Mod(a, b, &got), ok) << show(a) << " % " << show(b);
        if (!ok) continue;
        // modSmall reports whether its shortcut handled the pair. Requiring over 50000 of the
        // 100000 pairs makes sure the comparison mostly checks the shortcut and not the fallback.
        taken += bfi::modSmall(a, b, &quick);
        ASSERT_TRUE(same(got, want)) << show(a) << " % " << show(b) << " gave " << show(got) << ", not " << show(want);
    }
    EXPECT_GT(taken, 50000);
}

// Remainders of mantissas of any length on limbs (at one exponent, or the
// dividend brought down to the divisor's exponent while it keeps at most 308
// digits) must give the record of the step-by-step route, which reduces the
// mantissa and the power of ten separately: 1 to 309 digits, 308 nines,
// trailing zeros, zeros, exponents equal, near and far apart.
TEST(BigFloat, RemaindersOnLimbsMatchTheStepByStepRoute) {
    std::mt19937_64 rng(47);
    // Seven cases: 1 to 40 digits, 308 nines, 309 digits, zero, or 1 to 308 digits, with up to 39
    // trailing zeros in a third of cases. The exponent lies within 150 of near, or anywhere in one
    // case in six.
    auto operand = [&](int near) {
        BigFloat x;
        std::string t;
        switch (rng() % 7) {
            case 0: t = numeric_test::randomDigits(rng, 1 + static_cast<int>(rng() % 40)); break;
            case 1: t = std::string(308, '9'); break;
            case 2: t = numeric_test::randomDigits(rng, 309); break;  // may wrap modulo 2^1024
            case 3: t = "0"; break;
            default: t = numeric_test::randomDigits(rng, 1 + static_cast<int>(rng() % 308));
        }
        if (rng() % 3 == 0) t += std::string(rng() % 40, '0');
        x.mantissa = Int1024_Parse(t.c_str(), 10);
        const int e =
            rng() % 6 == 0 ? static_cast<int>(rng() % 65536) - 32768 : near + static_cast<int>(rng() % 301) - 150;
        x.exponent = static_cast<int16_t>(std::clamp(e, -32768, 32767));
        x.sign = rng() % 2 ? 1 : -1;
        return x;
    };
    for (int i = 0; i < 30000; ++i) {
        const BigFloat b = operand(static_cast<int>(rng() % 200) - 100);
        // The dividend is drawn near the divisor's exponent, so many pairs can be brought to one
        // exponent within 308 digits, the limb route the comment above describes.
        const BigFloat a = operand(b.exponent);
        BigFloat got, want;
        const bool ok = bfi::modWide(a, b, &want);
        ASSERT_EQ(BigFloat_Mod(a, b, &got), ok) << show(a) << " % " << show(b);
        if (!ok) continue;
        ASSERT_TRUE(same(got, want)) << show(a) << " % " << show(b) << " gave " << show(got) << ", not " << show(want);
    }
}
