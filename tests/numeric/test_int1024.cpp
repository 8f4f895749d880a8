/*
 * Tests Int1024, a 1024-bit unsigned integer held as 32 words of 32 bits that wraps modulo 2^1024,
 * and the 64-bit limb kernels in limbs. The checks come from three sources: a generated vector
 * file, fixed edge cases, and seeded random operands. The anonymous-namespace helpers build
 * operands without going through the parser under test: fromHex reads hex into words, unhexText
 * decodes hex-coded text fields, and toText measures and then writes decimal. Every random test
 * uses a fixed-seed mt19937_64 so that failures reproduce. structured() supplies operands with
 * long bit runs to the division, kernel and reciprocal tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/int1024.h"
#include "numeric/limbs.h"

namespace {

// Independent hex reader so the vectors do not depend on the parser under test.
Int1024 fromHex(const std::string& s) {
    // Digits are read from the last character, four bits each, so the rightmost digit lands in bit
    // 0; an empty string gives zero and digits past bit 1024 are dropped.
    Int1024 r;
    int bit = 0;
    for (size_t i = s.size(); i-- > 0 && bit < 1024; bit += 4) {
        char c = s[i];
        // Setting bit 0x20 folds 'A'-'F' to lower case, so 'B' and 'b' both give 11.
        uint32_t d = (c >= '0' && c <= '9') ? c - '0' : (c | 0x20) - 'a' + 10;
        // Four divides 32, so a digit never straddles two words.
        r.words[bit / 32] |= d << (bit % 32);
    }
    return r;
}

std::string unhexText(const std::string& s) {
    // A lone "-" stands for empty text, since a whitespace-split field can never be empty.
    if (s == "-") return "";
    std::string r;
    // Each pair of hex digits becomes one byte; an odd trailing digit is ignored.
    for (size_t i = 0; i + 1 < s.size(); i += 2) r += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
    return r;
}

std::string toText(const Int1024& a) {
    // The call with a null buffer returns a length that can exceed what is written (10^9 measures
    // 18 but writes 10), so the buffer is sized from it plus a terminator and then cut to the
    // count the writing call returns.
    int n = Int1024_ToText(a, nullptr, 10);
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    int w = Int1024_ToText(a, buf.data(), 10);
    buf.resize(static_cast<size_t>(w));
    return buf;
}

// Counts of 1024 or more give zero, as the Shifts test shows.
Int1024 pow2(int n) { return Int1024_ShiftLeft(Int1024(1), n); }
Int1024 dec(const char* s) { return Int1024_Parse(s, 10); }

// All 1024 bits set, that is 2^1024 - 1.
const Int1024 kMax = Int1024_Not(Int1024());

}  // namespace

TEST(Int1024Vectors, MatchPythonOracle) {
    // Each line is "op f1 f2 f3 f4" with hex operands; the file comes from the generator script
    // named in the failure message.
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/numeric/data/int1024_vectors.txt");
    ASSERT_TRUE(in.good()) << "vectors missing: run tests/numeric/gen_int1024_vectors.py";
    std::string line;
    int count = 0, failures = 0;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string op, f1, f2, f3, f4;
        // Fields absent from a line stay empty strings.
        ss >> op >> f1 >> f2 >> f3 >> f4;
        ++count;
        bool ok = true;
        if (op == "add") ok = Int1024_Add(fromHex(f1), fromHex(f2)) == fromHex(f3);
        else if (op == "sub") ok = Int1024_Sub(fromHex(f1), fromHex(f2)) == fromHex(f3);
        else if (op == "mul") ok = Int1024_Mul(fromHex(f1), fromHex(f2)) == fromHex(f3);
        else if (op == "and") ok = Int1024_And(fromHex(f1), fromHex(f2)) == fromHex(f3);
        else if (op == "or") ok = Int1024_Or(fromHex(f1), fromHex(f2)) == fromHex(f3);
        else if (op == "xor") ok = Int1024_Xor(fromHex(f1), fromHex(f2)) == fromHex(f3);
        else if (op == "cmp") {
            Int1024 a = fromHex(f1), b = fromHex(f2);
            int c = std::stoi(f3);
            // Compare must return exactly the number in the file, and each of the six predicates
            // must agree with its sign.
            ok = Int1024_Compare(a, b) == c && Int1024_Less(a, b) == (c < 0) && Int1024_LessEqual(a, b) == (c <= 0) &&
                 Int1024_Greater(a, b) == (c > 0) && Int1024_GreaterEqual(a, b) == (c >= 0) &&
                 Int1024_Equal(a, b) == (c == 0) && Int1024_NotEqual(a, b) == (c != 0);
        } else if (op == "divmod") {
            Int1024 q, r;
            // DivMod must report success and both outputs must match.
            ok = Int1024_DivMod(fromHex(f1), fromHex(f2), &q, &r) && q == fromHex(f3) && r == fromHex(f4);
        } else if (op == "not") ok = Int1024_Not(fromHex(f1)) == fromHex(f2);
        else if (op == "neg") ok = Int1024_Negate(fromHex(f1)) == fromHex(f2);
        else if (op == "sqrt") ok = Int1024_Sqrt(fromHex(f1)) == fromHex(f2);
        else if (op == "shl") ok = Int1024_ShiftLeft(fromHex(f1), std::stoi(f2)) == fromHex(f3);
        else if (op == "shr") ok = Int1024_ShiftRight(fromHex(f1), std::stoi(f2)) == fromHex(f3);
        else if (op == "totext") {
            Int1024 a = fromHex(f1);
            // f2 is the expected decimal text, hex coded, and f3 the length the measuring call
            // must report.
            ok = toText(a) == unhexText(f2) && Int1024_ToText(a, nullptr, 10) == std::stoi(f3);
        } else if (op == "parse") {
            // f1 is the radix and f2 the hex-coded input text.
            ok = Int1024_Parse(unhexText(f2).c_str(), std::stoi(f1)) == fromHex(f3);
        } else if (op == "low64") {
            Int1024 a = fromHex(f1);
            uint64_t v = std::strtoull(f2.c_str(), nullptr, 16);
            // Both conversions keep the low 64 bits; the signed one is the same bit pattern.
            ok = Int1024_ToUInt64(a) == v && Int1024_ToInt64(a) == static_cast<int64_t>(v);
        } else {
            ADD_FAILURE() << "unknown op " << op;
        }
        // Only the first ten failures are printed, but every one is counted.
        if (!ok && ++failures <= 10) ADD_FAILURE() << "vector failed: " << line.substr(0, 200);
    }
    // Guards against an empty or truncated vector file passing silently.
    EXPECT_GT(count, 1000);
    EXPECT_EQ(failures, 0);
}

TEST(Int1024, WrapAroundAndNegation) {
    // One past the all-ones value wraps to zero.
    EXPECT_EQ(Int1024_Add(kMax, Int1024(1)), Int1024());
    Int1024 m1 = Int1024_Sub(Int1024(), Int1024(1));
    for (uint32_t w : m1.words) EXPECT_EQ(w, 4294967295u);
    // The expected text is the decimal form of 2^1024 - 5, the wrapped result of 0 - 5.
    EXPECT_EQ(
        toText(Int1024_Sub(Int1024(), Int1024(5))),
        "179769313486231590772930519078902473361797697894230657273430081157732675805500963132708477322407536021120113879871393357658789768814416622492847430639474124377767893424865485276302219601246094119453082952085005768838150682342462881473913110540827237163350510684586298239947245938479716304835356329624224137211");
    Int1024 n5 = Int1024_Negate(Int1024(5));
    // Negation is two's complement and comparison is unsigned, so -5 is a 309-digit value above 5.
    EXPECT_TRUE(Int1024_Greater(n5, Int1024(5)));
    EXPECT_EQ(toText(n5).size(), 309u);
    // 2^1023 * 2 carries out of the top word and leaves zero.
    EXPECT_EQ(Int1024_Mul(pow2(1023), Int1024(2)), Int1024());
}

TEST(Int1024, WideningConstruction) {
    // Signed 8, 16 and 32-bit inputs sign-extend only to 32 bits, so -1 gives 0xFFFFFFFF and not
    // all ones.
    EXPECT_EQ(Int1024_FromChar(-1), Int1024(4294967295u));
    EXPECT_EQ(Int1024_FromShort(-1), Int1024(4294967295u));
    EXPECT_EQ(Int1024_FromInt(-1), Int1024(4294967295u));
    EXPECT_EQ(Int1024_FromShort(-2), Int1024(4294967294u));
    EXPECT_EQ(Int1024_FromUChar(255), Int1024(255));
    EXPECT_EQ(Int1024_FromUShort(65535), Int1024(65535));
    // EqualInt compares against the int's 32-bit pattern.
    EXPECT_EQ(Int1024_EqualInt(Int1024(4294967295u), -1), 1);
    // 64-bit operands enter as their magnitude.
    EXPECT_EQ(Int1024_FromInt64(-5), Int1024(5));
    // The magnitude of INT64_MIN, 2^63, is representable even though the value itself has no
    // positive int64 counterpart.
    EXPECT_EQ(toText(Int1024_FromInt64(INT64_MIN)), "9223372036854775808");
    EXPECT_EQ(toText(Int1024_FromUInt64(UINT64_MAX)), "18446744073709551615");
}

TEST(Int1024, IncrementDecrementReturnTheObject) {
    Int1024 x = kMax;
    // Each of these returns a reference to its argument; PostDecrement also hands back the object
    // itself, already decremented, not a copy of the old value.
    EXPECT_EQ(&Int1024_Increment(x), &x);
    EXPECT_EQ(x, Int1024());
    EXPECT_EQ(&Int1024_PostDecrement(x), &x);
    EXPECT_EQ(x, kMax);
    Int1024 y(0xFFFFFFFFu);
    Int1024_PreIncrement(y);
    // 0xFFFFFFFF + 1 must carry from word 0 into word 1.
    EXPECT_EQ(y, Int1024(uint64_t(1) << 32));
    Int1024_PreDecrement(y);
    EXPECT_EQ(y, Int1024(0xFFFFFFFFu));
}

TEST(Int1024, DivisionByZeroIsRefused) {
    // The outputs are preset to 77 and 88 to prove that a refused division leaves them untouched.
    Int1024 q(77), r(88);
    EXPECT_FALSE(Int1024_DivMod(Int1024(5), Int1024(), &q, &r));
    EXPECT_EQ(q, Int1024(77));
    EXPECT_EQ(r, Int1024(88));
    Int1024 a(10);
    // The assigning and int forms also return false, and the target stays 10.
    EXPECT_FALSE(Int1024_DivAssign(a, Int1024()));
    EXPECT_FALSE(Int1024_ModAssign(a, Int1024()));
    EXPECT_FALSE(Int1024_ModInt(a, 0, &q));
    EXPECT_FALSE(Int1024_ModInt64(a, 0, &q));
    EXPECT_EQ(a, Int1024(10));
    EXPECT_FALSE(Int1024_Div(kMax, Int1024(), &q));
}

TEST(Int1024, DivisionEdgeCases) {
    Int1024 q, r;
    ASSERT_TRUE(Int1024_DivMod(Int1024(7), Int1024(2), &q, &r));
    EXPECT_EQ(q, Int1024(3));
    EXPECT_EQ(r, Int1024(1));
    // Equal operands of full width give quotient 1 and remainder 0.
    ASSERT_TRUE(Int1024_DivMod(kMax, kMax, &q, &r));
    EXPECT_EQ(q, Int1024(1));
    EXPECT_EQ(r, Int1024());
    ASSERT_TRUE(Int1024_DivMod(pow2(1023), Int1024(3), &q, &r));
    // 2^n leaves remainder 2 modulo 3 for every odd n, including 1023.
    EXPECT_EQ(r, Int1024(2));
    EXPECT_EQ(Int1024_Add(Int1024_Mul(q, Int1024(3)), r), pow2(1023));
    // A negative int divisor keeps its 32-bit pattern.
    ASSERT_TRUE(Int1024_ModInt(Int1024(uint64_t(4294967293u) * 2 + 1), -3, &r));
    EXPECT_EQ(r, Int1024(1));
}

TEST(Int1024, Shifts) {
    Int1024 x = dec("123456789123456789123456789");
    EXPECT_EQ(Int1024_ShiftLeft(x, 0), x);
    EXPECT_EQ(Int1024_ShiftRight(x, 0), x);
    // A negative count leaves the value unchanged in either direction.
    EXPECT_EQ(Int1024_ShiftLeft(x, -3), x);
    EXPECT_EQ(Int1024_ShiftRight(x, -3), x);
    Int1024 top = Int1024_ShiftLeft(Int1024(1), 1023);
    EXPECT_EQ(top.words[31], 0x80000000u);
    for (int i = 0; i < 31; ++i) EXPECT_EQ(top.words[i], 0u);
    EXPECT_EQ(Int1024_ShiftLeft(Int1024(1), 1024), Int1024());
    EXPECT_EQ(Int1024_ShiftRight(kMax, 1024), Int1024());
    // A count far beyond the width still clears the value.
    EXPECT_EQ(Int1024_ShiftRight(kMax, INT32_MAX), Int1024());
    Int1024 y = x;
    // The in-place forms follow the same rules for negative counts.
    Int1024_ShiftLeftInPlace(y, -1);
    EXPECT_EQ(y, x);
    Int1024_ShiftLeftInPlace(y, 4);
    // x is far below the top, so shifting left by 4 loses no bits and shifting back restores it.
    Int1024_ShiftRightInPlace(y, 4);
    EXPECT_EQ(y, x);
}

TEST(Int1024, SquareRootFollowsTheNewtonIteration) {
    // The expected results are the smallest r with r*r >= n: 2 gives 2, 6 gives 3, and kMax gives
    // 2^512.
    const int in[] = {0, 1, 2, 3, 4, 6, 8, 9, 100};
    const int out[] = {0, 1, 2, 2, 2, 3, 3, 3, 10};
    for (size_t i = 0; i < sizeof in / sizeof in[0]; ++i)
        EXPECT_EQ(Int1024_Sqrt(Int1024(in[i])), Int1024(out[i])) << in[i];
    EXPECT_EQ(Int1024_Sqrt(kMax), pow2(512));
}

TEST(Int1024, TextOutAndMeasure) {
    // Zero measures one character and prints as "0".
    EXPECT_EQ(Int1024_ToText(Int1024(), nullptr, 10), 1);
    EXPECT_EQ(toText(Int1024()), "0");
    // The measure is an upper bound: 10^9 measures 18 but writes 10, while 999999999 measures
    // exactly 9 and kMax, with 309 digits, measures 315.
    EXPECT_EQ(Int1024_ToText(Int1024(1000000000), nullptr, 10), 18);
    char buf[32];
    EXPECT_EQ(Int1024_ToText(Int1024(1000000000), buf, 10), 10);
    EXPECT_STREQ(buf, "1000000000");
    EXPECT_EQ(Int1024_ToText(kMax, nullptr, 10), 315);
    EXPECT_EQ(Int1024_ToText(Int1024(999999999), nullptr, 10), 9);
    // Other radixes write the value in that radix, with the digit-letter switch.
    char hex[300];
    Int1024_ToText(Int1024(0xBEEFu), hex, 16);
    EXPECT_STREQ(hex, "BEEF");
    // UpperCaseDigits is a global; it is set back to 1 before the assertion so the lower-case
    // setting does not leak into later tests.
    UpperCaseDigits = 0;
    Int1024_ToText(Int1024(0xBEEFu), hex, 16);
    UpperCaseDigits = 1;
    EXPECT_STREQ(hex, "beef");
    std::vector<char> bin(static_cast<size_t>(Int1024_ToText(kMax, nullptr, 2)) + 1);
    // kMax in binary is 1024 ones.
    EXPECT_EQ(Int1024_ToText(kMax, bin.data(), 2), 1024);
}

TEST(Int1024, ParseEdgeCases) {
    // Parsing stops at '.', so the fraction is dropped and ".5" gives zero.
    EXPECT_EQ(dec("123.9"), Int1024(123));
    EXPECT_EQ(dec(".5"), Int1024());
    // A character that is not a digit of the radix, or a trailing space, makes the whole result
    // zero.
    EXPECT_EQ(dec("12a"), Int1024());
    EXPECT_EQ(dec("FF"), Int1024());
    // A leading '-' or 'x' is passed over, and the magnitude is returned.
    EXPECT_EQ(dec("-123"), Int1024(123));
    EXPECT_EQ(dec("x12"), Int1024(12));
    EXPECT_EQ(dec("12 "), Int1024());
    EXPECT_EQ(dec(""), Int1024());
    EXPECT_EQ(Int1024_Parse(nullptr, 10), Int1024());
    EXPECT_EQ(Int1024_Parse("ff", 16), Int1024(255));
    // Radixes 0 and 1 yield zero.
    EXPECT_EQ(Int1024_Parse("123", 0), Int1024());
    EXPECT_EQ(Int1024_Parse("111", 1), Int1024());
    // FromText parses decimal; 2^32 needs the carry into word 1.
    EXPECT_EQ(Int1024_FromText("4294967296"), Int1024(uint64_t(1) << 32));
}

TEST(Int1024, SixtyFourBitConversions) {
    // The low 64 bits are read as two's complement, so 2^63 becomes INT64_MIN.
    EXPECT_EQ(Int1024_ToInt64(pow2(63)), INT64_MIN);
    EXPECT_EQ(Int1024_ToInt64(Int1024_Add(pow2(64), Int1024(5))), 5);
    EXPECT_EQ(Int1024_ToUInt64(Int1024_Sub(Int1024(), Int1024(1))), UINT64_MAX);
    EXPECT_EQ(Int1024_ToInt(Int1024(uint64_t(1) << 32 | 7)), 7);
    // Narrowing keeps the low bits: 300 - 256 = 44 and 70000 - 65536 = 4464.
    EXPECT_EQ(Int1024_ToChar(Int1024(300)), 44);
    EXPECT_EQ(Int1024_ToUShort(Int1024(70000)), 4464);
    EXPECT_EQ(Int1024_LowWord(Int1024(4294967295u)), -1);
}

TEST(Int1024, FloatingConversionsIn) {
    // Float conversion truncates toward zero and keeps the magnitude.
    EXPECT_EQ(Int1024_FromFloat(2.75f), Int1024(2));
    EXPECT_EQ(Int1024_FromFloat(-2.75f), Int1024(2));
    EXPECT_EQ(Int1024_FromDouble(1e20), dec("100000000000000000000"));
    // Rounding to 13 decimals can carry into the integer part.
    EXPECT_EQ(Int1024_FromDouble(2.9999999999999996), Int1024(3));
    EXPECT_EQ(Int1024_FromFloat(2.999999f), Int1024(3));
    // -0.5 gives zero, and so do infinity and NaN.
    EXPECT_EQ(Int1024_FromDouble(-0.5), Int1024());
    EXPECT_EQ(Int1024_FromDouble(1.0 / 0.0), Int1024());
    EXPECT_EQ(Int1024_FromDouble(0.0 / 0.0), Int1024());
    // The largest double gives its exact 309-digit integer value.
    EXPECT_EQ(
        Int1024_FromDouble(1.7976931348623157e308),
        dec("179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368"));
}

// The direct conversions must equal the text route: the decimal text read by
// strtod / strtold, and "%.13f" / "%.5f" text parsed for the way in.
TEST(Int1024, DirectConversionsMatchTheTextRoute) {
    // The first loop checks Int1024 to floating point and the second floating point to Int1024.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 3000; ++i) {
        Int1024 a;
        // Operands take 1 to 32 random words.
        int words = 1 + static_cast<int>(rng() % 32);
        for (int w = 0; w < words; ++w) a.words[w] = static_cast<uint32_t>(rng());
        if (i % 3 == 0) {  // runs of ones around the rounding points
            // 2^len minus 1 to 3, with len from 54 to 133 bits, gives long runs of ones just past
            // the 53-bit and 64-bit mantissa widths; the shift of up to 799 bits then moves them
            // up.
            int len = 54 + static_cast<int>(rng() % 80);
            a = Int1024_ShiftLeft(Int1024_Sub(Int1024_ShiftLeft(Int1024(1), len), Int1024(1 + (rng() % 3))),
                                  static_cast<int>(rng() % 800));
        }
        std::string t = toText(a);
        EXPECT_EQ(Int1024_ToLongDouble(a), std::strtold(t.c_str(), nullptr)) << t;
        // The expected double is the strtold value cast down, and the float is the strtod value
        // cast down.
        EXPECT_EQ(Int1024_ToDouble(a), static_cast<double>(std::strtold(t.c_str(), nullptr))) << t;
        EXPECT_EQ(Int1024_ToFloat(a), static_cast<float>(std::strtod(t.c_str(), nullptr))) << t;
    }
    for (int i = 0; i < 3000; ++i) {
        double d;
        uint64_t bits = rng();
        // Random bit patterns become doubles of any exponent; infinities and NaNs are skipped.
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        // Odd iterations use small values with a fractional part instead: up to 10^8 scaled by 2^0
        // to 2^-29, then nudged by 1.0000001.
        if (i % 2) d = std::ldexp(static_cast<double>(rng() % 100000000), -static_cast<int>(rng() % 30)) * 1.0000001;
        std::vector<char> buf(400);
        std::snprintf(buf.data(), buf.size(), "%.13f", d);
        // The expected value is Parse of the "%.13f" text, which stops at the '.' and passes over
        // a leading '-'.
        EXPECT_EQ(Int1024_FromDouble(d), Int1024_Parse(buf.data(), 10)) << buf.data();
        float f = static_cast<float>(d);
        // Large doubles overflow to infinity as floats and are skipped.
        if (std::isfinite(f)) {
            std::snprintf(buf.data(), buf.size(), "%.5f", static_cast<double>(f));
            EXPECT_EQ(Int1024_FromFloat(f), Int1024_Parse(buf.data(), 10)) << buf.data();
        }
    }
}

TEST(Int1024, MixedOperandFamilies) {
    Int1024 x(10);
    // 8-32 bit operands keep their 32-bit pattern; 64-bit ones their magnitude.
    EXPECT_EQ(x + static_cast<signed char>(-1), Int1024(uint64_t(4294967295u) + 10));
    // int64 -5 acts as 5, so adding gives 15 and subtracting gives 5.
    EXPECT_EQ(x + int64_t(-5), Int1024(15));
    EXPECT_EQ(x - int64_t(-5), Int1024(5));
    // 3 - 5 wraps to 2^1024 - 2.
    EXPECT_EQ(Int1024(3) - int64_t(-5), Int1024_Sub(Int1024(), Int1024(2)));
    EXPECT_EQ(x * static_cast<unsigned short>(3), Int1024(30));
    EXPECT_EQ(x & 6, Int1024(2));
    EXPECT_EQ(x | uint64_t(5), Int1024(15));
    // short -1 is 0xFFFFFFFF, and 0xFFFFFFFF xor 10 is 0xFFFFFFF5.
    EXPECT_EQ(x ^ static_cast<short>(-1), Int1024(0xFFFFFFF5u));
    // int64 -11 compares as 11, and int64 -10 equals 10.
    EXPECT_TRUE(x < int64_t(-11));
    EXPECT_TRUE(x == int64_t(-10));
    EXPECT_TRUE(x != 11);
    EXPECT_TRUE(Int1024(4294967295u) == -1);
    Int1024 r;
    ASSERT_TRUE(Int1024_ModInt(Int1024(17), 5, &r));
    EXPECT_EQ(r, Int1024(2));
    // The int64 divisor -5 acts as 5: 17 mod 5 = 2.
    ASSERT_TRUE(Int1024_ModInt64(Int1024(17), -5, &r));
    EXPECT_EQ(r, Int1024(2));
    Int1024 y(17);
    ASSERT_TRUE(Int1024_ModAssignInt(y, 10));
    EXPECT_EQ(y, Int1024(7));
    // 7 plus the magnitude 3 gives 10, and then 10 * 'A' (65) gives 650.
    y += int64_t(-3);
    EXPECT_EQ(y, Int1024(10));
    y *= 'A';
    EXPECT_EQ(y, Int1024(650));
}

// Structured random operands: long runs of ones and zeros drive Knuth's estimate
// corrections and the carries of the single-limb kernels.
static Int1024 structured(std::mt19937_64& rng) {
    Int1024 v;
    // Each call picks one of four shapes: random words, a block of ones, a shifted 64-bit value,
    // or a 64-bit value with its top bits cleared.
    switch (rng() % 4) {
        case 0:
            for (int w = 0, n = 1 + static_cast<int>(rng() % 32); w < n; ++w) v.words[w] = static_cast<uint32_t>(rng());
            break;
        case 1: {
            int hi = 1 + static_cast<int>(rng() % 1024), lo = static_cast<int>(rng() % hi);
            // 2^hi - 2^lo sets bits lo through hi-1; for example hi = 5 and lo = 2 give 0b11100,
            // which is 28.
            v = Int1024_Sub(Int1024_ShiftLeft(Int1024(1), hi), Int1024_ShiftLeft(Int1024(1), lo));
            if (hi == 1024) v = Int1024_Sub(Int1024(), Int1024_ShiftLeft(Int1024(1), lo));
            break;
        }
        // A shift of up to 999 bits can push the high bits of the 64-bit value out of the top.
        case 2: v = Int1024_ShiftLeft(Int1024(rng()), static_cast<int>(rng() % 1000)); break;
        // The result can be zero, which callers that divide skip.
        default: v = Int1024(rng() >> (rng() % 64));
    }
    return v;
}

// Quotient and remainder satisfy a = q*b + r with r < b.
TEST(Int1024, DivModInvariantOnStructuredOperands) {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 20000; ++i) {
        Int1024 a = structured(rng), b = structured(rng), q, r;
        // DivMod refuses zero divisors, so these are skipped.
        if (Int1024_IsZero(b)) continue;
        ASSERT_TRUE(Int1024_DivMod(a, b, &q, &r));
        ASSERT_TRUE(Int1024_Less(r, b));
        ASSERT_EQ(Int1024_Add(Int1024_Mul(q, b), r), a);
        // q*b must not have wrapped: q <= a / b means q*b <= a.
        ASSERT_TRUE(Int1024_IsZero(q) || Int1024_BitLength(q) + Int1024_BitLength(b) <= 1025);
    }
}

// The single-limb kernels (division by 10^k, product with one limb) give what the
// general division and product give.
TEST(Int1024, SingleLimbKernelsMatchTheGeneralOperations) {
    std::mt19937_64 rng(17);
    for (int i = 0; i < 4000; ++i) {
        const Int1024 a = structured(rng);
        uint64_t p = 1;
        // p runs from 10^0 to 10^19, and 10^19 still fits in a uint64_t.
        for (int k = 0; k <= 19; ++k, p *= 10) {
            Int1024 q, r, q2;
            ASSERT_TRUE(Int1024_DivMod(a, Int1024(p), &q, &r));
            // The remainder is returned and the quotient written to q2.
            const uint64_t rem = Int1024_DivPow10Small(a, k, &q2);
            ASSERT_EQ(q2, q) << "k=" << k;
            ASSERT_EQ(Int1024(rem), r) << "k=" << k;
        }
        // Two thirds of the multipliers are full 64-bit values and the rest have random leading
        // zeros.
        const uint64_t m = i % 3 ? rng() : rng() >> (rng() % 64);
        ASSERT_EQ(Int1024_MulSmall(a, m), Int1024_Mul(a, Int1024(m)));
        // The residue modulo 5 read from the limbs (their sum, carries brought round).
        uint64_t l[limbs::kLimbs];
        // load turns the 32-bit words into 64-bit limbs, and usedLimbs counts the significant
        // ones.
        limbs::load(a, l);
        // A null quotient pointer makes DivSmall return only the remainder.
        ASSERT_EQ(limbs::mod5(l, limbs::usedLimbs(l)), Int1024_DivSmall(a, 5, nullptr));
    }
    // Limbs whose sum carries out of 64 bits on every step.
    uint64_t ones[limbs::kLimbs];
    for (int n = 1; n <= limbs::kLimbs; ++n) {
        // The first n limbs hold all ones minus their index and the rest are zero.
        for (int i = 0; i < limbs::kLimbs; ++i) ones[i] = i < n ? ~uint64_t(0) - uint64_t(i) : 0;
        Int1024 a;
        limbs::store(a, ones);
        EXPECT_EQ(limbs::mod5(ones, n), Int1024_DivSmall(a, 5, nullptr)) << n << " limbs";
    }
}

// The kernels of the decimal cuts and sums against the general operations:
// division by 10 and 100 through the remainder table, by 5^k (k 1 to 27)
// after a shift, the shift itself, and the one-pass H x m - L with the
// magnitude of a difference that borrowed.
TEST(Int1024, DecimalCutKernelsMatchTheGeneralOperations) {
    std::mt19937_64 rng(29);
    for (int i = 0; i < 3000; ++i) {
        const Int1024 a = structured(rng);
        uint64_t l[limbs::kLimbs];
        limbs::load(a, l);
        const int n = limbs::usedLimbs(l);
        // 10 and 100 each instantiate their own kernel.
        for (const uint64_t d : {10u, 100u}) {
            uint64_t u[limbs::kLimbs];
            // The kernels work in place, so each one gets a fresh copy of the limbs.
            std::memcpy(u, l, sizeof u);
            if (d == 10) limbs::divSmallPow10<10>(u, n);
            else limbs::divSmallPow10<100>(u, n);
            Int1024 q, got;
            ASSERT_TRUE(Int1024_Div(a, Int1024(d), &q));
            limbs::store(got, u);
            ASSERT_EQ(got, q) << "d=" << d;
        }
        uint64_t p5 = 1;
        // 5^27 still fits in 64 bits.
        for (int k = 1; k <= 27; ++k) {
            p5 *= 5;
            uint64_t u[limbs::kLimbs];
            std::memcpy(u, l, sizeof u);
            limbs::divPow5(u, n, k);
            Int1024 q, got;
            ASSERT_TRUE(Int1024_Div(a, Int1024(p5), &q));
            limbs::store(got, u);
            ASSERT_EQ(got, q) << "5^" << k;
        }
        // The counts straddle limb boundaries (63, 64, 65, 127) and approach the full width.
        for (int k : {0, 1, 63, 64, 65, 127, 500, 1000, 1023}) {
            uint64_t u[limbs::kLimbs];
            std::memcpy(u, l, sizeof u);
            // The returned used-limb count must equal a fresh count of the shifted limbs.
            const int nu = limbs::shiftRight(u, n, k);
            Int1024 got;
            limbs::store(got, u);
            ASSERT_EQ(got, Int1024_ShiftRight(a, k)) << "k=" << k;
            ASSERT_EQ(nu, limbs::usedLimbs(u)) << "k=" << k;
        }
        // H x m - L over one limb more than H: either sign of the difference.
        const Int1024 h = Int1024_ShiftRight(structured(rng), 70);
        const uint64_t m = 1 + rng() % 10000000000000000000ull;
        const Int1024 hm = Int1024_MulSmall(h, m);
        // lo is either unrelated to hm or up to 2 below it, so the difference takes both signs and
        // comes close to zero.
        const Int1024 lo = rng() % 2 ? Int1024_ShiftRight(a, 1) : Int1024_Sub(hm, Int1024(rng() % 3));
        uint64_t H[limbs::kLimbs], L[limbs::kLimbs];
        limbs::load(h, H);
        limbs::load(lo, L);
        // The span is one limb past H for the product's carry, at least L's length, and capped at
        // kLimbs.
        const int span = std::min(limbs::kLimbs, std::max(limbs::usedLimbs(H) + 1, limbs::usedLimbs(L)));
        // The result H*m - L replaces H, and a nonzero return signals a borrow.
        const bool borrowed = limbs::mulSubLimbs(H, m, L, span) != 0;
        ASSERT_EQ(borrowed, Int1024_Compare(hm, lo) < 0);
        // After a borrow H holds the two's complement, and negation recovers the magnitude.
        if (borrowed) limbs::negateLimbs(H, span);
        Int1024 got;
        limbs::store(got, H);
        ASSERT_EQ(got, borrowed ? Int1024_Sub(lo, hm) : Int1024_Sub(hm, lo));
    }
}

// The square of up to 8 limbs (each cross product made once and doubled) is
// the product mulLimbs makes: random limbs, every limb all ones (the doubling
// and the diagonal carry on every step), and one limb set among zeros.
TEST(Int1024, SquaresMatchTheProduct) {
    std::mt19937_64 rng(31);
    for (int i = 0; i < 3000; ++i) {
        // n runs from 0 to 8, so the empty square is included.
        const int n = i % 9;
        uint64_t a[limbs::kLimbs] = {};
        for (int j = 0; j < n; ++j) {
            // Each group of nine consecutive iterations shares one fill pattern.
            switch (i / 9 % 3) {
                case 0: a[j] = rng(); break;
                case 1: a[j] = ~uint64_t(0); break;
                default: a[j] = j == static_cast<int>(rng() % static_cast<uint64_t>(n)) ? rng() : 0;
            }
        }
        uint64_t sq[limbs::kLimbs], p[limbs::kLimbs];
        limbs::sqrLimbs(a, n, sq);
        limbs::mulLimbs(a, n, a, n, p);
        // The whole kLimbs of both outputs are compared, so limbs above the product's length must
        // also agree.
        ASSERT_TRUE(std::equal(sq, sq + limbs::kLimbs, p)) << n << " limbs, case " << i / 9 % 3;
    }
}

// Division by one limb normalises the divisor by its leading zeros: every shift
// from 0 (top bit set) to 63 (the divisor 1), dividends of every length, the
// quotient and remainder checked by a = q*d + r with r < d.
TEST(Int1024, OneLimbDivisorsOfEveryShift) {
    std::mt19937_64 rng(23);
    for (int i = 0; i < 3000; ++i) {
        const Int1024 a = structured(rng);
        for (int s = 0; s < 64; ++s) {
            // The divisor has exactly s leading zero bits, because top is 2^(63-s).
            const uint64_t top = uint64_t(1) << (63 - s);
            uint64_t d;
            switch (rng() % 3) {
                case 0: d = top; break;                        // a power of two
                case 1: d = top | (rng() & (top - 1)); break;  // any of that length
                default: d = top | (top - 1); break;           // all ones
            }
            Int1024 q, r;
            ASSERT_TRUE(Int1024_DivMod(a, Int1024(d), &q, &r));
            ASSERT_TRUE(Int1024_Less(r, Int1024(d))) << "d=" << d;
            ASSERT_EQ(Int1024_Add(Int1024_MulSmall(q, d), r), a) << "d=" << d;
            // DivSmall takes a 32-bit divisor, so it is checked only when d fits.
            if (d <= 0xFFFFFFFFu) {
                Int1024 q2;
                ASSERT_EQ(Int1024(Int1024_DivSmall(a, static_cast<uint32_t>(d), &q2)), r);
                ASSERT_EQ(q2, q);
            }
        }
    }
}

// The reciprocal of a normalised divisor computed at run time from a table
// seed (limbs::reciprocalOf) is the exact floor((2^128 - 1) / d) - 2^64:
// every seed's nine-bit prefix at its ends and inside, the extreme divisors,
// divisors with long runs of ones or zeros, and random ones; the one-limb
// and two-limb divisions built on it give a = q*d + r with r < d.
TEST(Int1024, RunTimeReciprocalsAreExact) {
    std::mt19937_64 rng(29);
    uint64_t wrong = 0, first = 0;
    auto check = [&](uint64_t d) {
        // Mismatches are counted, and the first failing divisor is kept for the message.
        if (limbs::reciprocalOf(d) != limbs::reciprocal(d) && wrong++ == 0) first = d;
    };
    // Prefixes 256 to 511 are every nine-bit value with its top bit set, placed in bits 63 to 55.
    for (uint64_t prefix = 256; prefix < 512; ++prefix) {
        const uint64_t base = prefix << 55, rest = (uint64_t(1) << 55) - 1;
        // The low 55 bits take their extremes, their midpoint and values around bit 24.
        for (uint64_t low : {uint64_t(0), uint64_t(1), rest, rest - 1, rest >> 1, (rest >> 1) + 1, rest >> 24,
                             (uint64_t(1) << 24) - 1, uint64_t(1) << 24})
            check(base | low);
        for (int i = 0; i < 2000; ++i) check(base | (rng() & rest));
    }
    for (int run = 1; run < 63; ++run) {
        // ones has the top run bits set, so each run length is checked with zeros, with random
        // bits and, in the middle call, as a top bit followed by zeros and then ones.
        const uint64_t ones = ~uint64_t(0) << (64 - run);
        check(ones | (uint64_t(1) << 63));
        check((uint64_t(1) << 63) | (~uint64_t(0) >> run));
        check(ones | (rng() >> run));
    }
    // Two million random divisors are checked, each normalised by setting bit 63.
    for (int i = 0; i < 2000000; ++i) check(rng() | (uint64_t(1) << 63));
    EXPECT_EQ(wrong, 0u) << std::hex << "first at d=0x" << first;
    for (int i = 0; i < 20000; ++i) {
        const Int1024 a = structured(rng);
        // Random leading zeros exercise every normalisation shift; a zero d is skipped.
        const uint64_t d = rng() >> (rng() % 64);
        if (d == 0) continue;
        Int1024 q, r;
        ASSERT_TRUE(Int1024_DivMod(a, Int1024(d), &q, &r));
        ASSERT_TRUE(Int1024_Less(r, Int1024(d)));
        ASSERT_EQ(Int1024_Add(Int1024_MulSmall(q, d), r), a);
        // rng() | 1 keeps the high limb nonzero, so d2 spans exactly two limbs.
        const Int1024 d2 = Int1024_Add(Int1024_ShiftLeft(Int1024(rng() | 1), 64), Int1024(rng()));
        ASSERT_TRUE(Int1024_DivMod(a, d2, &q, &r));
        ASSERT_TRUE(Int1024_Less(r, d2));
        ASSERT_EQ(Int1024_Add(Int1024_Mul(q, d2), r), a);
    }
}
