/*
 * Unit tests for script values: how they are built from text, buffers, primitives, handle records
 * and big numbers, how they are read back as integers, reals and text, and how tags narrow them.
 * Most cases read results back through the Text helper and free values through ValuePtr. The later
 * tests switch Value_SetGeneralPathOnly on and off to check that each shortcut gives the same
 * record as the general path. That switch is process-wide, so every test that sets it resets it to
 * false before it returns. Several tests also refill the record pool with dirty records, so that
 * leftovers from reused storage would show in the results.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/handles.h"
#include "interp/interpreter.h"
#include "interp/operators.h"
#include "interp/small_ops.h"
#include "interp/value.h"

namespace {

// Text of a value (radix 10), "<null>" for no text.
std::string Text(const ScriptValue* v) {
    // The -7 is overwritten whenever text comes back. It is read only after a non-null result,
    // when it holds the text length.
    int32_t len = -7;
    char* t = Value_ToCString(nullptr, v, &len);
    if (!t) return "<null>";
    // The string is built from the returned length, not from the terminator, so embedded NUL bytes
    // are kept. The caller owns the buffer, which is why it is released with free.
    std::string s(t, size_t(len));
    std::free(t);
    return s;
}

// Owns one value and frees it at scope end. The conversion operator lets a ValuePtr be passed
// wherever a ScriptValue* is taken.
struct ValuePtr {
    ScriptValue* v;
    explicit ValuePtr(ScriptValue* p) : v(p) {}
    ~ValuePtr() { Value_Free(v); }
    ScriptValue* operator->() const { return v; }
    operator ScriptValue*() const { return v; }
};

// Builds a value of the given tag from decimal text. A length of 0 takes the text up to its
// terminator, as the "hello" case in ConstructorsFromText shows.
ScriptValue* Int(uint8_t tag, const char* text) { return Value_NewFromText(nullptr, tag, text, 0); }

TEST(Values, TypeNames) {
    struct Case {
        const char* name;
        int tag;
    };
    const Case cases[] = {
        {"string", 26}, {"char", 27},  {"byte", 28},    {"int8", 29},    {"uint8", 30},    {"int16", 31},
        {"uint16", 32}, {"int", 33},   {"int32", 33},   {"uint32", 34},  {"int64", 35},    {"uint64", 36},
        {"bigint", 37}, {"float", 38}, {"float32", 38}, {"float64", 39}, {"bigfloat", 40}, {"handle", 41},
        {"Int", -1},    {"void", -1},  {"", -1},
    };
    // Name matching is case-sensitive: "Int" gives -1 while "int" gives 33. Several names share a
    // tag, such as "int" and "int32", or "float" and "float32".
    for (const Case& c : cases) EXPECT_EQ(Type_FromName(c.name), c.tag) << c.name;
    // A null name gives the string tag (26) rather than -1.
    EXPECT_EQ(Type_FromName(nullptr), 26);
}

TEST(Values, ConstructorsFromText) {
    ValuePtr a(Value_NewFromText(nullptr, 27, "Abc", 0));
    // Tag 27 takes the code of the first character: 'A' is 65. The rest of the text is ignored.
    EXPECT_EQ(Text(a), "65");
    ValuePtr b(Value_NewFromText(nullptr, 28, "\xe9z", 0));
    // The first byte is read unsigned, giving 233 rather than a negative char.
    EXPECT_EQ(Text(b), "233");
    ValuePtr c(Value_NewFromText(nullptr, 27, "\xe9", 0));
    EXPECT_EQ(Text(c), "233");  // constructors do not narrow
    // The text constructor accepts the 0x prefix, so "0x1F" is 31.
    ValuePtr d(Value_NewFromText(nullptr, 33, "0x1F", 0));
    EXPECT_EQ(Text(d), "31");
    ValuePtr e(Value_NewFromBuffer(nullptr, 33, "0x1F", 0));
    // The same text through the buffer constructor gives 1, not 31.
    EXPECT_EQ(Text(e), "1");
    ValuePtr f(Value_NewFromText(nullptr, 40, "-12.50", 0));
    // The trailing zero of "-12.50" is not kept in the text.
    EXPECT_EQ(Text(f), "-12.5");
    ValuePtr g(Value_NewFromText(nullptr, 33, "12.9", 0));
    // A fractional source for an integer tag is cut at the point: 12.9 gives 12.
    EXPECT_EQ(Text(g), "12");
    // An explicit length of 3 keeps the embedded NUL, so both characters around it stay.
    ValuePtr s(Value_NewFromText(nullptr, 26, "a\0b", 3));
    EXPECT_EQ(s->length, 3);
    EXPECT_EQ(Text(s), std::string("a\0b", 3));
    ValuePtr s2(Value_NewFromText(nullptr, 26, "hello", 0));
    EXPECT_EQ(s2->length, 5);
    // Null text with a nonzero length gives an empty string: null text pointer and length 0.
    ValuePtr empty(Value_NewFromText(nullptr, 26, nullptr, 5));
    EXPECT_EQ(empty->text, nullptr);
    EXPECT_EQ(empty->length, 0);
    ValuePtr none(Value_NewFromText(nullptr, 33, nullptr, 0));
    // Null text for an integer tag reads as zero.
    EXPECT_EQ(Text(none), "0");
    ValuePtr odd(Value_NewFromText(nullptr, 7, "x", 0));
    // A tag outside the named ones is still stored as given.
    EXPECT_EQ(odd->tag, 7);
}

TEST(Values, PrimitiveConstructors) {
    // The tag-28 value keeps 300 as it is: the primitive constructors do not narrow either.
    ValuePtr a(Value_NewInt32(28, 300));
    EXPECT_EQ(a->tag, 28);
    EXPECT_EQ(Text(a), "300");
    ValuePtr b(Value_NewInt32(26, -5));
    EXPECT_EQ(Text(b), "-5");
    // The wrap to 44 happens in the C++ conversion to uint8_t (300 - 256), before the constructor
    // is called.
    ValuePtr c(Value_NewUInt8(26, uint8_t(300)));
    EXPECT_EQ(Text(c), "44");
    ValuePtr d(Value_NewInt64(40, -9000000000000000000LL));
    EXPECT_EQ(Text(d), "-9000000000000000000");
    ValuePtr e(Value_NewUInt64(26, 18446744073709551615ULL));
    EXPECT_EQ(Text(e), "18446744073709551615");
    ValuePtr f(Value_NewInt16(38, -3));
    EXPECT_EQ(Text(f), "-3");
    // Tag 0 and tag 42, one past the handle tag 41 in TypeNames, give no value at all.
    EXPECT_EQ(Value_NewInt32(0, 1), nullptr);
    EXPECT_EQ(Value_NewInt32(42, 1), nullptr);
    // A number that names no live handle record gives the empty handle.
    ValuePtr h(Value_NewInt8(41, -1));
    EXPECT_EQ(h->tag, 41);
    // The handle number is 0 because -1 matches no live record.
    EXPECT_EQ(Value_HandleNumber(h), 0u);
    EXPECT_EQ(Value_GetHandle(h), nullptr);
}

TEST(Values, GettersOfStrings) {
    struct Case {
        const char* text;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        int8_t i8;
    };
    const Case cases[] = {
        {"12abc", 12, 12, 12, 12},       {"0x10", 16, 16, 16, 16},
        {"-1", -1, 4294967295u, -1, -1}, {"4294967297", 1, 1, 4294967297LL, 1},
        {"300", 300, 300, 300, 44},      {"abc", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ValuePtr v(Value_NewFromText(nullptr, 26, c.text, 0));
        EXPECT_EQ(Value_ToInt32(v), c.i32) << c.text;
        EXPECT_EQ(Value_ToUInt32(v), c.u32) << c.text;
        EXPECT_EQ(Value_ToInt64(v), c.i64) << c.text;
        EXPECT_EQ(Value_ToInt8(v), c.i8) << c.text;
    }
    ValuePtr s(Value_NewFromText(nullptr, 26, "Abc", 0));
    // For strings, ToChar and ToByte give the first character's code, not a parsed number.
    EXPECT_EQ(Value_ToChar(s), 'A');
    EXPECT_EQ(Value_ToByte(s), 'A');
    ValuePtr comma(Value_NewFromText(nullptr, 26, "1,5", 0));
    // The comma does not act as a decimal point here: "1,5" reads as 15.
    EXPECT_EQ(Value_ToFloat(nullptr, comma), 15.0f);
    EXPECT_EQ(Value_ToDouble(nullptr, comma), 15.0);
    ValuePtr empty(Value_NewEmptyString());
    EXPECT_EQ(Value_ToInt32(empty), 0);
    EXPECT_EQ(Value_ToDouble(nullptr, empty), 0.0);
    // An empty string has no text, so Value_ToCString returns null and Text prints "<null>".
    EXPECT_EQ(Text(empty), "<null>");
    EXPECT_EQ(Value_ToInt32(nullptr), 0);
    EXPECT_EQ(Value_ToCString(nullptr, nullptr, nullptr), nullptr);
}

TEST(Values, GettersOfNumbersFollowThe32BitReaders) {
    ValuePtr big(Int(37, "3000000000"));
    // The 32-bit signed reader saturates: 3000000000 becomes 2147483647, while the char reader
    // gives -1. Both match the tag-33 and tag-27 rows of NarrowingTable.
    EXPECT_EQ(Value_ToInt32(big), 2147483647);
    EXPECT_EQ(Value_ToChar(big), -1);
    EXPECT_EQ(Value_ToUInt32(big), 3000000000u);
    ValuePtr c300(Int(33, "300"));
    EXPECT_EQ(Value_ToChar(c300), 44);
    ValuePtr r(Value_NewFromText(nullptr, 40, "-2.9", 0));
    // Reals are cut toward zero: -2.9 gives -2, not -3.
    EXPECT_EQ(Value_ToInt32(r), -2);
    EXPECT_EQ(Value_ToInt64(r), -2);
    EXPECT_EQ(Value_ToDouble(nullptr, r), -2.9);
    ValuePtr twoFive(Value_NewFromText(nullptr, 40, "2.5", 0));
    EXPECT_EQ(Text(twoFive), "2.5");
    ValuePtr m7(Int(33, "-7"));
    EXPECT_EQ(Text(m7), "-7");
    // Value_GetBigInteger of a real drops the fraction in the same way.
    BigInteger n = Value_GetBigInteger(nullptr, r);
    EXPECT_EQ(BigInteger_ToInt(n), -2);
}

TEST(Values, HandlesAreRegistryIds) {
    int object = 0;
    // The 4 is the record's kind, which ToChar and ToInt16 return below. The wider readers return
    // the record's registry id.
    HandleRecord* rec = HandleRecord_New(4, &object);
    ASSERT_NE(rec, nullptr);
    ValuePtr h(Value_NewHandle(41, rec));
    EXPECT_EQ(Value_GetHandle(h), rec);
    EXPECT_EQ(Value_ToChar(h), 4);
    EXPECT_EQ(Value_ToInt16(h), 4);
    EXPECT_EQ(Value_ToUInt32(h), rec->id);
    EXPECT_EQ(Value_ToInt32(h), int32_t(rec->id));
    EXPECT_EQ(Value_ToDouble(nullptr, h), double(rec->id));
    char hex[16];
    snprintf(hex, sizeof hex, "%x", rec->id);
    // A handle's text is its id in lower-case hexadecimal.
    EXPECT_EQ(Text(h), hex);
    // Number and text turned back into a handle find the same record.
    ValuePtr fromText(Value_NewFromText(nullptr, 41, hex, 0));
    EXPECT_EQ(Value_GetHandle(fromText), rec);
    ValuePtr fromNumber(Value_NewUInt32(41, rec->id));
    EXPECT_EQ(Value_GetHandle(fromNumber), rec);
    // Given a record, integer and string tags store the id (the string as hex) instead of a
    // handle.
    ValuePtr asInt(Value_NewHandle(33, rec));
    EXPECT_EQ(Value_ToUInt32(asInt), rec->id);
    ValuePtr asText(Value_NewHandle(26, rec));
    EXPECT_EQ(Text(asText), hex);
    ValuePtr copy(Value_Copy(h));
    EXPECT_EQ(Value_GetHandle(copy), rec);  // copies share the record
    // A made-up number names no record: the empty handle, kind checks fail.
    ValuePtr bogus(Value_NewFromText(nullptr, 41, "deadbeef", 0));
    EXPECT_EQ(Value_GetHandle(bogus), nullptr);
    // With no record behind it, the kind read through ToChar is 0.
    EXPECT_EQ(Value_ToChar(bogus), 0);
    uint32_t id = rec->id;
    HandleRecord_Free(rec);
    // After HandleRecord_Free, the value still holding the old id resolves to null.
    EXPECT_EQ(Value_GetHandle(h), nullptr);  // a freed record is never reached
    ValuePtr stale(Value_NewUInt32(41, id));
    // Building a handle from the freed id finds no live record, so its number is cleared to 0.
    EXPECT_EQ(Value_HandleNumber(stale), 0u);
    ValuePtr emptyHandle(Value_NewHandle(41, nullptr));
    // An empty handle reads as 0 both as text and as a number.
    EXPECT_EQ(Text(emptyHandle), "0");
    EXPECT_EQ(Value_ToFloat(nullptr, emptyHandle), 0.0f);
}

TEST(Values, CopyInto) {
    ValuePtr s(Value_NewFromText(nullptr, 26, "x\0y", 3));
    ValuePtr d(Value_New(0));
    // Status is set to a marker before the copy, to show that CopyInto leaves it alone.
    d->status = -1;
    Value_CopyInto(d, s);
    EXPECT_EQ(d->tag, 26);
    EXPECT_EQ(d->status, -1);  // status is not touched
    EXPECT_EQ(Text(d), std::string("x\0y", 3));
    // The text is duplicated: the target gets its own buffer, not the source's pointer.
    EXPECT_NE(d->text, s->text);
    ValuePtr n(Int(35, "-123456789012"));
    ValuePtr d2(Value_New(0));
    Value_CopyInto(d2, n);
    EXPECT_EQ(Text(d2), "-123456789012");
}

TEST(Values, NarrowingTable) {
    struct Case {
        int tag;
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {28, "300", "44"},
        {30, "-1", "255"},
        {33, "3000000000", "2147483647"},
        {33, "-3000000000", "-2147483648"},
        {27, "3000000000", "-1"},
        {29, "300", "44"},
        {31, "70000", "4464"},
        {32, "-1", "65535"},
        {34, "-1", "4294967295"},
        {34, "5000000000", "4294967295"},
        {35, "18446744073709551621", "5"},
        {36, "-1", "18446744073709551615"},
        {37, "123456789012345678901234567890", "123456789012345678901234567890"},
    };
    for (const Case& c : cases) {
        BigInteger n = BigInteger_Parse(c.source, 10);
        ValuePtr v(Value_NewFromBigInteger(nullptr, uint8_t(c.tag), BigInteger_NarrowToType(c.tag, n)));
        EXPECT_EQ(Text(v), c.expected) << c.tag << " " << c.source;
    }
    // A real source is cut at its point for every integer tag.
    for (int tag = 27; tag <= 37; ++tag) {
        // -7.9 is cut to -7 before narrowing. Unsigned tags then wrap it: 256 - 7 = 249, 65536 - 7
        // = 65529, and so on for 32 and 64 bits.
        BigInteger n = BigFloat_NarrowToIntType(tag, BigFloat_Parse("-7.9", 10));
        ValuePtr v(Value_NewFromBigInteger(nullptr, 37, n));
        std::string t = Text(v);
        if (tag == 28 || tag == 30) EXPECT_EQ(t, "249") << tag;
        else if (tag == 32) EXPECT_EQ(t, "65529") << tag;
        else if (tag == 34) EXPECT_EQ(t, "4294967289") << tag;
        else if (tag == 36) EXPECT_EQ(t, "18446744073709551609") << tag;
        else EXPECT_EQ(t, "-7") << tag;
    }
    BigFloat third;
    BigFloat_Div(BigFloat_FromInt(1), BigFloat_FromInt(3), &third);
    ValuePtr f(Value_NewFromBigFloat(nullptr, 38, BigFloat_NarrowToType(38, third)));
    // Tag 38 keeps five decimals of 1/3 and tag 39 keeps thirteen. Tag 40 keeps 1.5 exactly.
    EXPECT_EQ(Text(f), "0.33333");
    ValuePtr d(Value_NewFromBigFloat(nullptr, 39, BigFloat_NarrowToType(39, third)));
    EXPECT_EQ(Text(d), "0.3333333333333");
    ValuePtr bf(Value_NewFromBigFloat(nullptr, 40, BigFloat_NarrowToType(40, BigFloat_Parse("1.5", 10))));
    EXPECT_EQ(Text(bf), "1.5");
    // An integer source narrowed to float goes through its int conversion.
    ValuePtr fi(
        Value_NewFromBigFloat(nullptr, 38, BigInteger_ToBigFloatOfType(38, BigInteger_Parse("3000000000", 10))));
    // Per the comment above, 3000000000 is first clamped to 2147483647, which tag 38 shows as
    // 2147483648.
    EXPECT_EQ(Text(fi), "2147483648");
    // Narrowing to the string tag gives zero.
    EXPECT_TRUE(BigFloat_IsZero(BigFloat_NarrowToType(26, third)));
}

// Compares raw records (exponent, sign and every mantissa word byte for byte), so two equal
// numbers held in different forms count as different. The tests below use this to require
// canonical records.
bool SameRecord(const BigInteger& a, const BigInteger& b) {
    return a.exponent == b.exponent && a.sign == b.sign &&
           std::memcmp(a.mantissa.words, b.mantissa.words, sizeof a.mantissa.words) == 0;
}

// A number given in place reads, copies and writes as its canonical record,
// whatever the value's record block held before (a big number's high words),
// on both sides of the 2^62 bound of the in-place form.
TEST(Values, NumbersInPlaceReadAsTheirRecords) {
    const BigInteger big = BigInteger_Parse("-123456789012345678901234567890123456789", 10);
    // Each value starts with a long negative number in its record, so that stale high words would
    // show if the in-place form failed to clear them.
    auto dirty = [&](uint8_t tag) {
        ScriptValue* v = Value_New(tag);
        Value_Integer(v) = big;
        return v;
    };
    // kMax is 2^62 - 1. Value_SmallNumber is expected to succeed only for -kMax through kMax, so
    // kMax + 1 and the int64 limits test the other side.
    const int64_t kMax = (int64_t(1) << 62) - 1;
    const int64_t values[] = {0,     1,     -1,      10,     -1000, kMax, -kMax, kMax + 1, -kMax - 1, INT64_MAX,
                              INT64_MIN, 1000000000000000000LL, -999999999999999999LL};
    for (uint8_t tag : {uint8_t(37), uint8_t(40)}) {
        for (int64_t k : values) {
            const BigInteger expected = Value_IntegerFromInt64(k);
            ValuePtr src(dirty(tag));
            // Each number is stored in place and then read back, copied and printed. Tag 37 must
            // print as integer text and tag 40 as real text.
            Value_SetSmall(src.v, k);
            int64_t got = 0;
            const bool inRange = k >= -kMax && k <= kMax;
            EXPECT_EQ(Value_SmallNumber(src.v, &got), inRange) << k;
            if (inRange) {
                EXPECT_EQ(got, k);
            }
            // This copy is taken before the source's text and record are read, and the second copy
            // after. Both copies must hold the canonical record either way.
            ValuePtr inPlaceCopy(dirty(tag));
            Value_CopyInto(inPlaceCopy.v, src.v);
            int32_t len = 0;
            char* text = Value_ToCString(nullptr, src.v, &len);
            char* want = tag == 37 ? Value_IntegerText(expected, 10, &len) : Value_RealText(expected, 10, &len);
            EXPECT_STREQ(text, want) << k;
            std::free(text);
            std::free(want);
            EXPECT_TRUE(SameRecord(Value_Integer(src.v), expected)) << k;
            ValuePtr recordCopy(dirty(tag));
            Value_CopyInto(recordCopy.v, src.v);
            EXPECT_TRUE(SameRecord(Value_Integer(inPlaceCopy.v), expected)) << k;
            EXPECT_TRUE(SameRecord(Value_Integer(recordCopy.v), expected)) << k;
            ValuePtr copy(Value_Copy(src.v));
            EXPECT_TRUE(SameRecord(Value_Integer(copy.v), expected)) << k;
        }
    }
}

TEST(Values, CanonicalIntegerRecordsMatchTheEngine) {
    std::vector<int64_t> values = {0,
                                   1,
                                   -1,
                                   10,
                                   -10,
                                   100,
                                   120,
                                   5000,
                                   -5000,
                                   1000000000000000000LL,
                                   INT64_MAX,
                                   INT64_MIN,
                                   INT64_MIN + 1,
                                   2147483647,
                                   -2147483648LL};
    // A xorshift generator. The right shift by x % 64 spreads the values over every magnitude from
    // 0 up to the full 64 bits.
    uint64_t x = 0x853c49e6748fea9bull;
    for (int i = 0; i < 2000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        int64_t v = int64_t(x) >> (x % 64);
        values.push_back(v);
        // Multiples of 1000 add values that end in decimal zeros.
        values.push_back(v / 1000 * 1000);
    }
    for (int64_t v : values) EXPECT_TRUE(SameRecord(Value_IntegerFromInt64(v), BigInteger_FromInt64(v))) << v;
}

TEST(Values, NarrowingShortcutMatchesTheGeneralPath) {
    std::vector<BigInteger> inputs;
    const char* texts[] = {"0",
                           "-0",
                           "1",
                           "-1",
                           "10",
                           "-10",
                           "100",
                           "7",
                           "2147483647",
                           "2147483648",
                           "-2147483648",
                           "-2147483649",
                           "4294967296",
                           "9223372036854775807",
                           "9223372036854775808",
                           "-9223372036854775808",
                           "-9223372036854775809",
                           "18446744073709551616",
                           "123456789012345678901234567890",
                           "2147483640"};
    for (const char* t : texts) inputs.push_back(BigInteger_Parse(t, 10));
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 2000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Here the shift is x % 63, and each draw adds three inputs: the value itself, a sum built
        // from thirds and sevenths of it, and a negated remainder below 100000.
        int64_t v = int64_t(x) >> (x % 63);
        inputs.push_back(BigInteger_FromInt64(v));
        inputs.push_back(BigInteger_Add(BigInteger_FromInt64(v / 3), BigInteger_FromInt64(-(v / 7))));
        inputs.push_back(BigInteger_MulInt(BigInteger_FromInt64(v % 100000), -1));
    }
    BigFloat q;
    BigInteger_Div(BigInteger_FromInt(7), BigFloat_FromInt(2), &q);
    // The static_cast works because BigInteger is a base of BigFloat. It passes the quotient's
    // record to the integer narrowing unchanged.
    inputs.push_back(static_cast<const BigInteger&>(static_cast<const BigFloat&>(q)));  // 3.5 held as an integer record
    inputs.push_back(BigInteger_MulInt(BigInteger_FromInt(0), -1));                     // negative zero
    for (const char* t : {"255", "256", "-129", "65536", "-32769", "4294967295", "5000", "-100", "44"})
        inputs.push_back(BigInteger_Parse(t, 10));
    BigInteger ten;  // 10 held with a trailing zero in the mantissa
    ten.mantissa.words[0] = 10;
    inputs.push_back(ten);
    // Every input goes through every integer tag from 27 to 37. The shortcut must match the
    // general path record for record, both when written to a fresh result and when written over a
    // target.
    for (const BigInteger& n : inputs)
        for (int tag = 27; tag <= 37; ++tag) {
            BigInteger general = BigInteger_NarrowToTypeGeneral(tag, n);
            EXPECT_TRUE(SameRecord(BigInteger_NarrowToType(tag, n), general)) << tag << " " << BigInteger_ToInt64(n);
            // Written in place, also over the source itself.
            BigInteger into = BigInteger_FromInt64(-987654321987LL);
            BigInteger_NarrowToTypeInto(tag, n, &into);
            EXPECT_TRUE(SameRecord(into, general)) << tag << " " << BigInteger_ToInt64(n);
            BigInteger self = n;
            // Source and target are the same object here, so the narrowing must read the source
            // before it writes.
            BigInteger_NarrowToTypeInto(tag, self, &self);
            EXPECT_TRUE(SameRecord(self, general)) << tag << " " << BigInteger_ToInt64(n);
        }
}

// Records the shortcuts must treat like the general path: 10 held with a
// trailing zero in the mantissa, a zero with an exponent and sign -1, and 300
// pseudo-random 64-bit integers of every size.
void AddOddRecordsAndRandomIntegers(std::vector<BigFloat>* inputs, uint64_t seed) {
    BigFloat ten;
    ten.mantissa.words[0] = 10;
    inputs->push_back(ten);
    BigFloat zero;
    // Zero with a nonzero exponent and a negative sign: a non-canonical zero.
    zero.exponent = 4;
    zero.sign = -1;
    inputs->push_back(zero);
    uint64_t x = seed;
    for (int i = 0; i < 300; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Random integers of every size, built the same way as in the tests above.
        inputs->push_back(BigFloat_FromInt64(int64_t(x) >> (x % 64)));
    }
}

// The narrowings between the classes with their small-number shortcuts and on
// the general path: the same records for integral, fractional, negative-zero
// and non-canonical numbers around every type's limits.
TEST(Values, CrossClassNarrowingShortcutsMatchTheGeneralPath) {
    std::vector<BigFloat> inputs;
    const char* texts[] = {"0",
                           "-0",
                           "1",
                           "-1",
                           "7",
                           "-10",
                           "255",
                           "256",
                           "-129",
                           "65536",
                           "2147483647",
                           "2147483648",
                           "-2147483649",
                           "4294967295",
                           "4294967296",
                           "16777216",
                           "16777217",
                           "-16777217",
                           "9007199254740992",
                           "9007199254740993",
                           "4611686018427387903",
                           "4611686018427387904",
                           "-4611686018427387903",
                           "9223372036854775808",
                           "1e18",
                           "2.5",
                           "-0.5",
                           "123456789012345678901234567890",
                           "1e-3"};
    for (const char* t : texts) inputs.push_back(BigFloat_Parse(t, 10));
    AddOddRecordsAndRandomIntegers(&inputs, 0xd1b54a32d192ed03ull);
    // Compares two reals through their BigInteger part, using the raw record test.
    auto same = [](const BigFloat& a, const BigFloat& b) {
        return SameRecord(static_cast<const BigInteger&>(a), static_cast<const BigInteger&>(b));
    };
    for (const BigFloat& n : inputs) {
        const BigInteger& asInteger = static_cast<const BigInteger&>(n);
        for (int tag = 27; tag <= 40; ++tag) {
            // The shortcut results are computed first. The general-path results are computed next,
            // with the switch on, and it is turned off again before the next tag, so the next pass
            // starts with shortcuts. EXPECT does not end the test, so the reset is reached even
            // after a failure.
            BigInteger fromReal = BigFloat_NarrowToIntType(tag, n);
            BigFloat real = BigFloat_NarrowToType(tag, n);
            BigFloat fromInteger = BigInteger_ToBigFloatOfType(tag, asInteger);
            Value_SetGeneralPathOnly(true);
            EXPECT_TRUE(SameRecord(fromReal, BigFloat_NarrowToIntType(tag, n))) << tag << " " << BigFloat_ToDouble(n);
            EXPECT_TRUE(same(real, BigFloat_NarrowToType(tag, n))) << tag << " " << BigFloat_ToDouble(n);
            EXPECT_TRUE(same(fromInteger, BigInteger_ToBigFloatOfType(tag, asInteger)))
                << tag << " " << BigFloat_ToDouble(n);
            Value_SetGeneralPathOnly(false);
        }
    }
}

// Short decimals narrowed to float and float64 where the shortcut keeps them
// (exactly held by the type, or below 128 / 256 with at most 5 / 13
// decimals) and beside those limits: the records of the conversion through
// the binary value and its text, and of the general path.
TEST(Values, ShortDecimalsNarrowAsTheirConversion) {
    auto same = [](const BigFloat& a, const BigFloat& b) {
        return SameRecord(static_cast<const BigInteger&>(a), static_cast<const BigInteger&>(b));
    };
    std::vector<BigFloat> inputs;
    for (const char* t : {"0.5", "-0.5", "12345.5", "-16777216.5", "16777217.5", "8388607.5", "8388609.25",
                          "127.99999", "128.00001", "-127.99999", "128.5", "0.00001", "-0.00001", "0.000015",
                          "255.9999999999999", "256.0000000000001", "255.1234567890123", "0.0000000000001",
                          "0.0617275", "1.00381028425625", "4503599627370495.5", "4503599627370496.5",
                          "9007199254740993", "1152921504606846976", "0.1234567890123456", "100.000001",
                          "0.1", "-0.3", "0.33333", "0.3333333333333", "99999.99999", "1e-14", "1.5e-6"})
        inputs.push_back(BigFloat_Parse(t, 10));
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 4000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // m x 10^-k with k up to 14, m near the limits (128 or 256 x 10^k, a
        // 24- or 53-bit odd part times 5^k) or anywhere below 2^64.
        const int k = int(x % 15);
        uint64_t p10 = 1, p5 = 1;
        for (int j = 0; j < k; ++j) p10 *= 10, p5 *= 5;
        uint64_t m;
        switch ((x >> 8) % 4) {
            // m is 128·10^k or 256·10^k, moved by -2 to +2, so the decimal lands just around 128
            // or 256.
            case 0: m = ((x >> 16) % 2 ? 128 * p10 : 256 * p10) + (x >> 20) % 5 - 2; break;
            // An odd part below 2^25 times 5^k and times 2^0 to 2^7. Divided by 10^k, this leaves
            // odd·2^s/2^k, a binary fraction.
            case 1: m = ((x >> 16) % (uint64_t(1) << 25)) * p5 << ((x >> 48) % 8); break;
            case 2: m = ((x >> 16) % (uint64_t(1) << 54)) * p5; break;
            default: m = x >> ((x >> 58) % 60); break;
        }
        BigFloat n = BigFloat_FromUInt64(m);
        // Lowering the exponent by k divides the record by 10^k. The top bit of x gives the sign.
        n.exponent = int16_t(n.exponent - k);
        n.sign = (x >> 63) ? -1 : 1;
        inputs.push_back(n);
    }
    // 300 sevens with a point after the third digit, so targets written by NarrowInto start with a
    // long mantissa.
    const BigFloat longRecord = BigFloat_Parse(std::string(300, '7').insert(3, ".").c_str(), 10);
    for (const BigFloat& n : inputs) {
        for (int tag : {int(VT_FLOAT), int(VT_FLOAT64)}) {
            BigFloat shortcut = BigFloat_NarrowToType(tag, n);
            BigFloat viaText = tag == VT_FLOAT ? BigFloat_FromFloatViaText(BigFloat_ToFloatViaText(n))
                                               : BigFloat_FromDoubleViaText(BigFloat_ToDoubleViaText(n));
            Value_SetGeneralPathOnly(true);
            BigFloat general = BigFloat_NarrowToType(tag, n);
            Value_SetGeneralPathOnly(false);
            EXPECT_TRUE(same(shortcut, general)) << tag << " " << BigFloat_ToDouble(n);
            // The comparison with the float or double conversion through text is made only for
            // nonzero inputs. Zero is checked against the general path alone.
            if (!BigFloat_IsZero(n)) {
                EXPECT_TRUE(same(shortcut, viaText)) << tag << " " << BigFloat_ToDouble(n);
            }
            // In place: over a record that held a long mantissa, and over
            // the number's own record.
            BigFloat into = longRecord;
            BigFloat_NarrowInto(tag, n, &into);
            EXPECT_TRUE(same(shortcut, into)) << tag << " " << BigFloat_ToDouble(n);
            BigFloat self = n;
            BigFloat_NarrowInto(tag, self, &self);
            EXPECT_TRUE(same(shortcut, self)) << tag << " " << BigFloat_ToDouble(n);
        }
    }
}

// "+", "-", "*" and "/" of reals into a float or float64 result write the
// outcome in the result's own record and narrow it there: the same value as
// into a fresh result when the result is the left or the right operand
// itself (as the compiled code reuses an operand it made), and a zero
// divisor leaves the failed zero.
TEST(Values, RealOutcomesIntoAnOperandsRecord) {
    const char* texts[] = {"4.0", "1.38103768480625", "-0.0617275", "12345.5", "0.000005", "3",
                           "3.1415926535897932384626433832795028841971693993751058209749445923",
                           "-2718281828459045235360287471352662497757247093.69995957496696762772407663", "0"};
    const ValueBinaryOp ops[] = {Value_Add, Value_Subtract, Value_Multiply, Value_Divide};
    for (uint8_t tag : {uint8_t(VT_FLOAT64), uint8_t(VT_FLOAT)}) {
        for (const char* lt : texts) {
            for (const char* rt : texts) {
                for (int k = 0; k < 4; ++k) {
                    const ValueBinaryOp op = ops[k];
                    // Both operands are narrowed to the result tag first, so the kernel and the
                    // operator work from the same values.
                    const BigFloat l = BigFloat_NarrowToType(tag, BigFloat_Parse(lt, 10));
                    const BigFloat r = BigFloat_NarrowToType(tag, BigFloat_Parse(rt, 10));
                    // The kernel's outcome narrowed to the tag.
                    BigFloat q;
                    if (k == 0) BigFloat_AddInto(l, r, &q);
                    if (k == 1) BigFloat_SubInto(l, r, &q);
                    if (k == 2) BigFloat_MulInto(l, r, &q);
                    // Only division can fail (a zero divisor). In that case there is no expected
                    // quotient, and only the statuses are compared.
                    const bool fails = k == 3 && !BigFloat_Div(l, r, &q);
                    ValuePtr a(Value_NewFromBigFloat(nullptr, VT_BIGFLOAT, l));
                    ValuePtr b(Value_NewFromBigFloat(nullptr, VT_BIGFLOAT, r));
                    ValuePtr fresh(Value_New(tag));
                    // The operands are bigfloat values, and the result tag decides the narrowing.
                    // Only this result's status is checked.
                    op(nullptr, a, b, fresh);
                    ValuePtr left(Value_NewFromBigFloat(nullptr, tag, l));
                    ValuePtr right(Value_NewFromBigFloat(nullptr, tag, r));
                    ValuePtr freshT(Value_New(tag));
                    op(nullptr, left, right, freshT);
                    if (!fails) {
                        ValuePtr expected(Value_NewFromBigFloat(nullptr, tag, BigFloat_NarrowToType(tag, q)));
                        EXPECT_EQ(Text(freshT), Text(expected)) << lt << " " << rt << " " << k;
                    }
                    // The left operand is also the result. Its text and status must match the
                    // fresh result.
                    op(nullptr, left, right, left);
                    EXPECT_EQ(Text(left), Text(freshT)) << lt << " " << rt;
                    EXPECT_EQ(left->status, freshT->status) << lt << " " << rt;
                    // New operands are made because left now holds the outcome. This time the
                    // right operand is the result.
                    ValuePtr left2(Value_NewFromBigFloat(nullptr, tag, l));
                    ValuePtr right2(Value_NewFromBigFloat(nullptr, tag, r));
                    op(nullptr, left2, right2, right2);
                    EXPECT_EQ(Text(right2), Text(freshT)) << lt << " " << rt;
                    EXPECT_EQ(right2->status, freshT->status) << lt << " " << rt;
                    EXPECT_EQ(fresh->status, fails ? -1 : 0);
                    EXPECT_EQ(freshT->status, fails ? -1 : 0);
                }
            }
        }
    }
}

// The compiled form's arithmetic on records (Value_ArithmeticOf: operands
// given by tag and record, a bigfloat result written in its own record
// without the general operator's steps) gives what the operator functions
// give: integers and reals of each width, small and long, a zero divisor
// (the failed zero), into a fresh result and into the left operand's own
// value.
TEST(Values, ArithmeticOnRecordsMatchesTheOperators) {
    struct Operand {
        uint8_t tag;
        const char* text;
    };
    const Operand operands[] = {{VT_INT, "7"},          {VT_INT, "0"},
                                {VT_BIGINT, "-123456789012345678901234567890"},
                                {VT_FLOAT64, "0.001"},  {VT_FLOAT64, "-2.5"},
                                {VT_BIGFLOAT, "4"},     {VT_BIGFLOAT, "0"},
                                {VT_BIGFLOAT, "3.14159265358979323846264338327950288419716939937510582097494459"}};
    const ValueBinaryOp ops[] = {Value_Add, Value_Subtract, Value_Multiply, Value_Divide};
    const SmallOp smallOps[] = {SOP_ADD, SOP_SUB, SOP_MUL, SOP_DIV};
    for (uint8_t tag : {uint8_t(VT_BIGFLOAT), uint8_t(VT_FLOAT64), uint8_t(VT_BIGINT)}) {
        for (const Operand& l : operands) {
            for (const Operand& r : operands) {
                for (int k = 0; k < 4; ++k) {
                    auto make = [](const Operand& o) {
                        return Value_NewFromText(nullptr, o.tag, o.text, int32_t(std::strlen(o.text)));
                    };
                    ValuePtr a(make(l)), b(make(r));
                    ValuePtr expected(Value_New(tag));
                    ops[k](nullptr, a, b, expected);
                    ValuePtr fresh(Value_New(tag));
                    // Value_Number passes each operand's record. The result must match the
                    // operator function in both text and status.
                    Value_ArithmeticOf(nullptr, smallOps[k], l.tag, Value_Number(a.v), r.tag, Value_Number(b.v), fresh,
                                       false);
                    EXPECT_EQ(Text(fresh), Text(expected)) << l.text << " " << r.text << " " << k << " " << int(tag);
                    EXPECT_EQ(fresh->status, expected->status) << l.text << " " << r.text << " " << k;
                    // Only an operand that already has the result's tag can also be the result, so
                    // the in-place case runs for those alone.
                    if (l.tag != tag) continue;
                    // (Into the left operand's own value.)
                    ValuePtr own(make(l));
                    Value_ArithmeticOf(nullptr, smallOps[k], l.tag, Value_Number(own.v), r.tag, Value_Number(b.v),
                                       own, false);
                    EXPECT_EQ(Text(own), Text(expected)) << l.text << " " << r.text << " " << k << " " << int(tag);
                    EXPECT_EQ(own->status, expected->status) << l.text << " " << r.text << " " << k;
                }
            }
        }
    }
}

// Number text with the small-integer shortcut and on the general path, in
// every radix: signs (a negative zero included), trailing zeros held in the
// exponent or in the mantissa, and numbers beside the shortcut's limits.
TEST(Values, NumberTextShortcutMatchesTheGeneralPath) {
    std::vector<BigFloat> inputs;
    for (const char* t : {"0", "-0", "1", "-1", "10", "-1000", "7", "4611686018427387903", "4611686018427387904",
                          "-4611686018427387903", "1e18", "1e19", "2.5", "-0.001", "123456789012345678901234567890"})
        inputs.push_back(BigFloat_Parse(t, 10));
    AddOddRecordsAndRandomIntegers(&inputs, 0x8c1f0a3b5e7d9264ull);
    // Text and length of both writers, as "<length>:<text>".
    auto texts = [](const BigFloat& n, int radix) {
        std::string out;
        for (bool real : {false, true}) {
            int32_t len = -1;
            char* p = real ? Value_RealText(n, radix, &len)
                           : Value_IntegerText(static_cast<const BigInteger&>(n), radix, &len);
            out += std::to_string(len) + ":" + (p ? std::string(p, size_t(len)) : "<null>") + " ";
            std::free(p);
        }
        return out;
    };
    for (const BigFloat& n : inputs)
        for (int radix : {10, 16, 2}) {
            std::string fast = texts(n, radix);
            Value_SetGeneralPathOnly(true);
            EXPECT_EQ(fast, texts(n, radix)) << radix;
            Value_SetGeneralPathOnly(false);
        }
}

// Released records are reused: a new value must still start with every field
// zero whatever the record held before, and a copy must hold its source's
// number (zero for a string or null value).
TEST(Values, ReusedRecordsStartEmpty) {
    const BigInteger big = BigInteger_Parse("-123456789012345678901234567890123456789", 10);
    const BigFloat bigReal = BigFloat_Parse("-98765432109876543210.123456789", 10);
    for (int tag : {0, 26, 27, 33, 37, 38, 40, 41}) {
        std::vector<ScriptValue*> used;
        for (int i = 0; i < 8; ++i) {
            // A length of -1 is passed here. Each value is then given a status, real and integer
            // records and a handle number, so the records released into the pool are full.
            ScriptValue* v = Value_NewFromText(nullptr, 26, "some text", -1);
            v->status = -1;
            Value_Real(v) = bigReal;
            Value_Integer(v) = big;
            v->handle = 77;
            used.push_back(v);
        }
        // Freeing all eight first lets the eight new values below take the same storage.
        for (ScriptValue* v : used) Value_Free(v);
        for (int i = 0; i < 8; ++i) {
            ValuePtr v(Value_New(uint8_t(tag)));
            ASSERT_TRUE(v.v);
            EXPECT_EQ(v->tag, tag);
            EXPECT_EQ(v->status, 0);
            EXPECT_EQ(v->text, nullptr);
            EXPECT_EQ(v->length, 0);
            EXPECT_EQ(v->handle, 0u);
            EXPECT_TRUE(SameRecord(Value_Integer(v), BigInteger{})) << tag;
            EXPECT_TRUE(SameRecord(static_cast<const BigInteger&>(Value_Real(v)), BigInteger{})) << tag;
        }
    }
    struct Case {
        ScriptValue* source;
        const char* text;
    };
    ScriptValue* real = Value_NewFromText(nullptr, 40, "-2.5", -1);
    real->status = -1;
    // The real source carries status -1, so the copy must carry the status over as well. The
    // string keeps an embedded NUL.
    Case cases[] = {{Int(35, "-123456789012"), "-123456789012"},
                    {real, "-2.5"},
                    {Value_NewFromText(nullptr, 26, "a\0b", 3), "a\0b"},
                    {Value_New(0), "<null>"}};
    for (const Case& c : cases) {
        // Dirty records go into the pool again before each copy, so a copy that leaves the record
        // unset would show the long numbers.
        for (int i = 0; i < 4; ++i) {  // dirty records into the pool first
            ScriptValue* v = Value_New(26);
            Value_Real(v) = bigReal;
            Value_Integer(v) = big;
            Value_Free(v);
        }
        ValuePtr copy(Value_Copy(c.source));
        EXPECT_EQ(copy->tag, c.source->tag);
        EXPECT_EQ(copy->status, c.source->status);
        // Only the string case counts three characters, to keep its NUL. The others use the
        // terminator, so the null value is compared with "<null>".
        EXPECT_EQ(Text(copy), std::string(c.text, c.source->tag == 26 ? 3 : std::strlen(c.text)));
        // Numeric copies must hold the source's record. String and null copies must hold an empty
        // record.
        if (Type_IsNumeric(c.source->tag)) EXPECT_TRUE(SameRecord(Value_Integer(copy), Value_Integer(c.source)));
        else EXPECT_TRUE(SameRecord(Value_Integer(copy), BigInteger{}));
        Value_Free(c.source);
    }
}

TEST(Values, IntegerGetterShortcutsMatchTheEngine) {
    std::vector<int64_t> values = {0,
                                   1,
                                   -1,
                                   127,
                                   128,
                                   -128,
                                   -129,
                                   255,
                                   256,
                                   32767,
                                   32768,
                                   -32768,
                                   -32769,
                                   65535,
                                   65536,
                                   2147483647,
                                   2147483648LL,
                                   -2147483648LL,
                                   -2147483649LL,
                                   4294967295LL,
                                   4294967296LL,
                                   -4294967295LL,
                                   -4294967296LL,
                                   1000000,
                                   -5000,
                                   (1LL << 62) - 1,
                                   -((1LL << 62) - 1),
                                   1000000000000000000LL};
    uint64_t x = 0x2545F4914F6CDD1Dull;
    for (int i = 0; i < 500; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        values.push_back(int64_t(x) >> (x % 64));
    }
    for (int64_t v : values) {
        // (The value keeps its number as it was made: the record is built apart.)
        ScriptValue* val = Value_NewInt64(37, v);
        const BigInteger n = Value_IntegerFromInt64(v);
        EXPECT_EQ(Value_ToChar(val), BigInteger_ToChar(n)) << v;
        EXPECT_EQ(Value_ToByte(val), BigInteger_ToUChar(n)) << v;
        EXPECT_EQ(Value_ToInt16(val), BigInteger_ToShort(n)) << v;
        EXPECT_EQ(Value_ToUInt16(val), BigInteger_ToUShort(n)) << v;
        EXPECT_EQ(Value_ToInt32(val), BigInteger_ToInt(n)) << v;
        EXPECT_EQ(Value_ToUInt32(val), BigInteger_ToUInt(n)) << v;
        EXPECT_EQ(Value_ToInt64(val), BigInteger_ToInt64(n)) << v;
        EXPECT_EQ(Value_ToUInt64(val), BigInteger_ToUInt64(n)) << v;
        Value_Free(val);
    }
}

TEST(Values, OfTypeReaders) {
    ValuePtr s(Value_NewFromText(nullptr, 26, "300.7", 0));
    BigInteger b = Value_ToBigIntegerOfType(nullptr, 28, s);
    // The text "300.7" is cut to 300 and then wrapped into tag 28: 300 - 256 = 44.
    EXPECT_EQ(BigInteger_ToInt(b), 44);
    ValuePtr r(Value_NewFromText(nullptr, 40, "0.123456789", 0));
    ValuePtr f(Value_NewFromBigFloat(nullptr, 40, Value_ToBigFloatOfType(nullptr, 38, r)));
    // Tag 38 keeps five decimals, so 0.123456789 comes back as 0.12346.
    EXPECT_EQ(Text(f), "0.12346");
    // A null value reads as zero.
    EXPECT_TRUE(BigFloat_IsZero(Value_ToBigFloatOfType(nullptr, 38, nullptr)));
}

TEST(Values, RadixOfTheInterpreter) {
    Interpreter ip;
    Interpreter_Construct(&ip);
    // The interpreter's radix applies to parsing as well as printing: "ff" reads as 255.
    Interpreter_SetRadix(&ip, 16);
    ValuePtr v(Value_NewFromText(&ip, 33, "ff", 0));
    EXPECT_EQ(Value_ToInt32(v), 255);
    char* t = Value_ToCString(&ip, v, nullptr);
    // Digit letters are upper case by default.
    EXPECT_STREQ(t, "FF");
    std::free(t);
    ValuePtr s(Value_NewInt32(26, 255));  // the string form is always decimal
    EXPECT_EQ(Text(s), "255");
    Interpreter_SetOptions(&ip, 4);  // lower-case digit letters
    t = Value_ToCString(&ip, v, nullptr);
    EXPECT_STREQ(t, "ff");
    std::free(t);
    // Options are reset to 0 before the interpreter is destroyed.
    Interpreter_SetOptions(&ip, 0);
    Interpreter_Destroy(&ip);
}

}  // namespace
