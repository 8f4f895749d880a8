/*
 * Checks the script value operators two ways. First, against fixed expectations for text, status
 * and result tag. Second, against themselves: each operator runs once with its shortcuts and once
 * after Value_SetGeneralPathOnly(true). Operands come from short spec strings or from
 * Value_NewInt64, and every result is a value created beforehand with the tag it must be stored
 * in, so one operation can be checked into many tags; a status of -1 marks a failed operation.
 * SameValue compares tag, status, text and both number records byte for byte, so the shortcuts
 * must reproduce even zero signs and exponents. SmallQuotients walks the fraction forms an inexact
 * division may take and compares each outcome with the bigfloat quotient the general path stores.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "interp/handles.h"
#include "interp/interpreter.h"
#include "interp/evaluator.h"
#include "interp/operators.h"
#include "interp/small_ops.h"
#include "interp/value.h"
#include "interp/variables.h"

namespace {

using BinaryOp = void (*)(const Interpreter*, const ScriptValue*, const ScriptValue*, ScriptValue*);

// Value_ToCString hands back a malloc'ed buffer, freed here with std::free. len is used instead of
// strlen so that NUL bytes inside strings survive. A null result gives "".
std::string Text(const Interpreter* ip, const ScriptValue* v) {
    int32_t len = 0;
    char* t = Value_ToCString(ip, v, &len);
    if (!t) return "";
    std::string s(t, size_t(len));
    std::free(t);
    return s;
}

// Operand spec: "i:7" int, "I:7" bigint, "b:5" byte, "f:2.5" float, "F:2.5"
// bigfloat, "s:abc" string, "h" the test handle, "e" the empty handle, "-" missing.
class OperatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Interpreter_Construct(&ip);
        record = HandleRecord_New(4, &object);
    }
    void TearDown() override {
        HandleRecord_Free(record);
        Interpreter_Destroy(&ip);
    }

    // "-" yields nullptr, a missing operand. "h" yields a handle value on the fixture's record,
    // and "e" one with no record. Any other spec parses the text after the colon into the tag
    // chosen by its letter.
    ScriptValue* Make(const std::string& spec) {
        if (spec == "-") return nullptr;
        if (spec == "h") return Value_NewHandle(41, record);
        if (spec == "e") return Value_NewHandle(41, nullptr);
        char k = spec[0];
        std::string body = spec.substr(2);
        if (k == 'b') return Value_NewInt32(28, std::atoi(body.c_str()));  // text would give its first byte
        uint8_t tag = k == 'i'   ? 33
                      : k == 'I' ? 37
                      : k == 'b' ? 28
                      : k == 'f' ? 38
                      : k == 'F' ? 40
                      : k == 'd' ? 39
                                 : 26;
        return Value_NewFromText(&ip, tag, body.c_str(), int32_t(body.size()));
    }

    struct Outcome {
        std::string text;
        int status;
        int tag;
    };

    // The result value is created with resultTag beforehand, since the operator stores into
    // whatever tag its result already has. Text, status and tag are read before all three values
    // are freed.
    Outcome Binary(BinaryOp op, const std::string& l, const std::string& r, int resultTag) {
        ScriptValue* a = Make(l);
        ScriptValue* b = Make(r);
        ScriptValue* res = Value_New(uint8_t(resultTag));
        op(&ip, a, b, res);
        Outcome o{Text(&ip, res), res->status, res->tag};
        Value_Free(a);
        Value_Free(b);
        Value_Free(res);
        return o;
    }

    Interpreter ip;
    int object = 0;
    // Made in SetUp on the fixture's object and freed in TearDown, so it outlives every handle
    // value a test creates.
    HandleRecord* record = nullptr;
};

struct BinCase {
    const char* name;
    BinaryOp op;
    const char* l;
    const char* r;
    int tag;
    const char* text;
    int status;
};

// The result tag sets how the result is kept. 2147483647 + 1 into tag 33 stays at 2147483647, but
// into 35 it gives 2147483648. 7 - 10 into 34 wraps to 4294967293 (2^32 - 3). 7 / 2 gives 3.5 into
// 40 but 3 into 33, and 1 << 40 into 33 stays at 2147483647. Dividing, or taking a remainder, by
// zero gives 0 with status -1.
TEST_F(OperatorTest, BinaryTable) {
    // The rows also fix these rules. Remainders ignore operand signs: -7 % 3 and 7 % -3 are both
    // 1. "+" with a string operand concatenates the other operand's text, while other arithmetic
    // on strings fails. String "==" gives 1 when the left is a prefix of the right ("abc" ==
    // "abcdef", but not the reverse). An empty handle equals both 0 and a missing operand. Bitwise
    // operators use magnitudes, so -5 | 2 is 7. A shift count acts by its magnitude, and a count
    // of 1024 yields 0.
    const BinCase cases[] = {
        {"2+3", Value_Add, "i:2", "i:3", 33, "5", 0},
        {"2+3.0", Value_Add, "i:2", "f:3.0", 38, "5", 0},
        {"2*3", Value_Multiply, "i:2", "i:3", 40, "6", 0},
        {"7/2", Value_Divide, "i:7", "i:2", 40, "3.5", 0},
        {"x/=2 into int", Value_Divide, "i:7", "i:2", 33, "3", 0},
        {"7.5/2", Value_Divide, "F:7.5", "i:2", 40, "3.75", 0},
        {"3/1.5", Value_Divide, "i:3", "F:1.5", 40, "2", 0},
        {"1/0", Value_Divide, "i:1", "i:0", 40, "0", -1},
        {"1.5/0.0", Value_Divide, "F:1.5", "F:0", 40, "0", -1},
        {"7-10", Value_Subtract, "i:7", "i:10", 33, "-3", 0},
        {"7-10 uint32", Value_Subtract, "i:7", "i:10", 34, "4294967293", 0},
        {"1.5-0.25", Value_Subtract, "F:1.5", "F:0.25", 40, "1.25", 0},
        {"2^31 sum int", Value_Add, "i:2147483647", "i:1", 33, "2147483647", 0},
        {"2^31 sum int64", Value_Add, "i:2147483647", "i:1", 35, "2147483648", 0},
        {"7%3", Value_Modulo, "i:7", "i:3", 40, "1", 0},
        {"-7%3", Value_Modulo, "i:-7", "i:3", 40, "1", 0},
        {"7%-3", Value_Modulo, "i:7", "i:-3", 40, "1", 0},
        {"7%2.5", Value_Modulo, "i:7", "F:2.5", 40, "1", 0},
        {"7.0%2", Value_Modulo, "F:7.0", "i:2", 40, "1", 0},
        {"7%0", Value_Modulo, "i:7", "i:0", 40, "0", -1},
        {"7.5%0.0", Value_Modulo, "F:7.5", "F:0", 40, "0", -1},
        {"7.5%0", Value_Modulo, "F:7.5", "i:0", 40, "0", -1},
        {"s-1", Value_Subtract, "s:abc", "i:1", 26, "", -1},
        {"s*2", Value_Multiply, "s:abc", "i:2", 40, "0", -1},
        {"missing+1", Value_Add, "-", "i:1", 33, "0", -1},
        {"h+1", Value_Add, "h", "i:1", 33, "0", -1},
        {"ab+1", Value_Add, "s:ab", "i:1", 26, "ab1", 0},
        {"1.5+x", Value_Add, "F:1.5", "s:x", 26, "1.5x", 0},
        {"x+missing", Value_Add, "s:x", "-", 26, "", -1},
        {"x+h", Value_Add, "s:x", "h", 26, "", -1},
        {"s+=1 into int", Value_Add, "s:x", "i:1", 33, "0", -1},
        {"''+''", Value_Add, "s:", "s:", 26, "", 0},
        {"abc==abcdef", Value_Equal, "s:abc", "s:abcdef", 37, "1", 0},
        {"abcdef==abc", Value_Equal, "s:abcdef", "s:abc", 37, "0", 0},
        {"''==x", Value_Equal, "s:", "s:x", 37, "1", 0},
        {"x!=xy", Value_NotEqual, "s:x", "s:xy", 37, "0", 0},
        {"ab!=ac", Value_NotEqual, "s:ab", "s:ac", 37, "1", 0},
        {"h==0", Value_Equal, "h", "i:0", 37, "0", 0},
        {"h!=0", Value_NotEqual, "h", "i:0", 37, "1", 0},
        {"h==h", Value_Equal, "h", "h", 37, "1", 0},
        {"e==0", Value_Equal, "e", "i:0", 37, "1", 0},
        {"e==missing", Value_Equal, "e", "-", 37, "1", 0},
        {"0==e", Value_Equal, "i:0", "e", 37, "1", 0},
        {"h==e", Value_Equal, "h", "e", 37, "0", 0},
        {"s==1", Value_Equal, "s:1", "i:1", 37, "0", -1},
        {"1==missing", Value_Equal, "i:1", "-", 37, "0", -1},
        {"3==3.0", Value_Equal, "i:3", "F:3.0", 37, "1", 0},
        {"3==3.5", Value_Equal, "i:3", "F:3.5", 37, "0", 0},
        {"3<'4'", Value_Less, "i:3", "s:4", 37, "0", -1},
        {"a<b", Value_Less, "s:a", "s:b", 37, "0", -1},
        {"-5<-3", Value_Less, "i:-5", "i:-3", 37, "1", 0},
        {"2.5<=2.5", Value_LessEqual, "F:2.5", "F:2.5", 37, "1", 0},
        {"3>2.5", Value_Greater, "i:3", "F:2.5", 37, "1", 0},
        {"2>=3", Value_GreaterEqual, "i:2", "i:3", 37, "0", 0},
        {"h<1", Value_Less, "h", "i:1", 37, "0", -1},
        {"0.5&&x", Value_LogicalAnd, "F:0.5", "s:x", 37, "1", 0},
        {"0||''", Value_LogicalOr, "i:0", "s:", 37, "0", 0},
        {"h&&1", Value_LogicalAnd, "h", "i:1", 37, "0", -1},
        {"1&&missing", Value_LogicalAnd, "i:1", "-", 37, "0", -1},
        {"0.0||0", Value_LogicalOr, "F:0", "i:0", 37, "0", 0},
        {"-5|0", Value_BitOr, "i:-5", "i:0", 37, "5", 0},
        {"-5|2", Value_BitOr, "i:-5", "i:2", 37, "7", 0},
        {"12&-5", Value_BitAnd, "i:12", "i:-5", 37, "4", 0},
        {"6^3", Value_BitXor, "i:6", "i:3", 37, "5", 0},
        {"1.5|1", Value_BitOr, "F:1.5", "i:1", 37, "0", -1},
        {"3|s", Value_BitOr, "i:3", "s:1", 37, "0", -1},
        {"-8>>1", Value_ShiftRight, "i:-8", "i:1", 33, "4", 0},
        {"1<<40 int", Value_ShiftLeft, "i:1", "i:40", 33, "2147483647", 0},
        {"1<<40 bigint", Value_ShiftLeft, "i:1", "i:40", 37, "1099511627776", 0},
        {"1<<0", Value_ShiftLeft, "i:1", "i:0", 37, "1", 0},
        {"1<<-1", Value_ShiftLeft, "i:1", "i:-1", 37, "2", 0},                  // the count is a magnitude
        {"1<<4294967295", Value_ShiftLeft, "i:1", "I:4294967295", 37, "1", 0},  // low word read as -1
        {"5<<1024", Value_ShiftLeft, "i:5", "i:1024", 37, "0", 0},
    };
    // Text, status and tag are all checked, and the tag must never change, even on failure.
    for (const BinCase& c : cases) {
        Outcome o = Binary(c.op, c.l, c.r, c.tag);
        EXPECT_EQ(o.text, c.text) << c.name;
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.tag, c.tag) << c.name;
    }
}

// Without options, a real operand makes "|" fail. With options set to 2, the real is cut to its
// integer part (1.5 | 1 is 1), and a string beside a real counts as 0, though a string beside an
// integer still fails. With options set to 1, "<<" takes a real left operand by its integer part:
// 3.9 << 2 is 3 << 2, which is 12. Options go back to 0 at the end.
TEST_F(OperatorTest, RealOperandsInBitwiseNeedAnOption) {
    EXPECT_EQ(Binary(Value_BitOr, "F:1.5", "i:1", 37).status, -1);
    Interpreter_SetOptions(&ip, 2);
    Outcome o = Binary(Value_BitOr, "F:1.5", "i:1", 37);
    EXPECT_EQ(o.text, "1");
    EXPECT_EQ(o.status, 0);
    // Beside a real operand a string counts as 0.
    o = Binary(Value_BitOr, "s:7", "F:2.0", 37);
    EXPECT_EQ(o.text, "2");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(Binary(Value_BitOr, "s:7", "i:2", 37).status, -1);
    Interpreter_SetOptions(&ip, 1);
    EXPECT_EQ(Binary(Value_ShiftLeft, "F:3.9", "i:2", 37).text, "12");
    Interpreter_SetOptions(&ip, 0);
}

TEST_F(OperatorTest, ConcatenationGoesLeftToRight) {
    // 1 + 2 + x gives 3x, x + 1 + 2 gives x12.
    ScriptValue* one = Make("i:1");
    ScriptValue* two = Make("i:2");
    ScriptValue* x = Make("s:x");
    // The first sum goes into an integer result, so 1 + 2 is the number 3 before "x" is appended.
    // In the other order the result is a string at once, so each number is appended as text.
    ScriptValue* sum = Value_New(33);
    Value_Add(&ip, one, two, sum);
    ScriptValue* r1 = Value_New(26);
    Value_Add(&ip, sum, x, r1);
    EXPECT_EQ(Text(&ip, r1), "3x");
    ScriptValue* r2 = Value_New(26);
    Value_Add(&ip, x, one, r2);
    ScriptValue* r3 = Value_New(26);
    Value_Add(&ip, r2, two, r3);
    EXPECT_EQ(Text(&ip, r3), "x12");
    // NUL bytes inside either piece are kept.
    ScriptValue* n = Value_NewFromText(&ip, 26, "a\0b", 3);
    // n serves as both operands and the result, so both 3-byte pieces come from the value being
    // replaced; the 6 bytes checked show neither piece was lost.
    Value_Add(&ip, n, n, n);  // the result may be an operand
    EXPECT_EQ(n->length, 6);
    EXPECT_EQ(std::string(n->text, 6), std::string("a\0ba\0b", 6));
    for (ScriptValue* v : {one, two, x, sum, r1, r2, r3, n}) Value_Free(v);
}

// Appending in place stores what "s = s + piece" stores: the concatenation
// converted into the string variable, whatever the piece (numbers as their
// text, a failing piece empties the target).
TEST_F(OperatorTest, AppendInPlaceStoresWhatAddAndAssignStore) {
    // Three targets: the empty string, a plain string and one holding a NUL byte. Each meets
    // strings, integers of two tags, reals of two tags, a byte, both handles and a missing piece.
    const std::string targets[] = {"s:", "s:ab", std::string("s:a\0b", 5)};
    const char* pieces[] = {"s:xyz", "s:", "i:-42", "I:123456789012345678901234567890", "f:2.5", "F:0.125", "b:7",
                            "h",     "e",  "-"};
    for (const std::string& target : targets) {
        for (const char* piece : pieces) {
            ScriptValue* t = Make(target);
            ScriptValue* p = Make(piece);
            ScriptValue* sum = Value_New(26);
            // The expected value is built the long way: the Add result goes into a string, then
            // Value_AssignConverted copies it into a fresh copy of the target.
            Value_Add(&ip, t, p, sum);
            ScriptValue* expected = Make(target);
            Value_AssignConverted(&ip, expected, sum);
            Value_AppendConverted(&ip, t, p);
            EXPECT_EQ(Text(&ip, t), Text(&ip, expected)) << target << " + " << piece;
            EXPECT_EQ(t->length, expected->length) << target << " + " << piece;
            // Beyond equal text and length, the two must agree on whether a text buffer is held at
            // all, not only on an empty length.
            EXPECT_EQ(t->text == nullptr, expected->text == nullptr) << target << " + " << piece;
            for (ScriptValue* v : {t, p, sum, expected}) Value_Free(v);
        }
    }
}

TEST_F(OperatorTest, AppendInPlaceGrowsAndReadsItself) {
    // The value as its own piece, across the reallocations of its text.
    ScriptValue* s = Make("s:ab");
    std::string model = "ab";
    for (int i = 0; i < 14; ++i) {
        // Appending s to itself doubles it each time, so 2 bytes become 2 * 2^14 = 32768 after 14
        // rounds.
        Value_AppendConverted(&ip, s, s);
        model += model;
    }
    for (int i = 0; i < 1000; ++i) {
        // Piece lengths cycle from 1 to 10, adding 100 * 55 = 5500 bytes. With the 3 and 5 bytes
        // that follow, the final length is 38276.
        Value_AppendBytes(s, "0123456789", 1 + i % 10);
        model.append("0123456789", size_t(1 + i % 10));
    }
    // The piece points into s's own text, which growing the value may move.
    Value_AppendBytes(s, s->text + 1, 3);  // a piece from inside its own text
    model.append(model, 1, 3);
    // A null piece pointer appends that many NUL bytes, as the model shows.
    Value_AppendBytes(s, nullptr, 5);
    model.append(5, '\0');
    ASSERT_EQ(size_t(s->length), model.size());
    EXPECT_EQ(std::string(s->text, size_t(s->length)), model);
    // The text stays NUL-terminated one byte past its length.
    EXPECT_EQ(s->text[s->length], '\0');
    Value_Free(s);

    // Past the longest text the concatenation cannot be had: the run ends as
    // when memory runs out, and nothing is emptied (the length alone is made
    // that long: neither reads the text).
    ScriptValue* big = Make("s:abc");
    big->length = kMaxTextLength - 1;
    ScriptValue* two = Make("s:yz");
    ScriptValue* sum = Value_New(26);
    EXPECT_THROW(Value_Add(&ip, big, two, sum), std::bad_alloc);
    EXPECT_THROW(Value_AppendConverted(&ip, big, two), std::bad_alloc);
    // The failed append leaves the length as it was.
    EXPECT_EQ(big->length, kMaxTextLength - 1);
    ScriptValue* number = Make("i:12");
    EXPECT_THROW(Value_AppendConverted(&ip, big, number), std::bad_alloc);
    Value_Free(number);
    // The real 3-byte length is restored before the value is freed.
    big->length = 3;
    for (ScriptValue* v : {big, two, sum}) Value_Free(v);
}

TEST_F(OperatorTest, UnaryInPlace) {
    struct Case {
        const char* name;
        void (*op)(const Interpreter*, ScriptValue*);
        const char* v;
        const char* text;
        int status;
    };
    // The tag never changes, but results are not always narrowed to it: ++ on byte 255 gives 256
    // and -- on int -2147483648 gives -2147483649, yet negating byte 5 gives 251. "!" of a string
    // tests whether it is empty. ++, -- and unary minus fail on strings with status -1.
    const Case cases[] = {
        {"!abc", Value_LogicalNot, "s:abc", "0", 0},   {"!''", Value_LogicalNot, "s:", "1", 0},
        {"!0.0", Value_LogicalNot, "F:0", "1", 0},     {"!7", Value_LogicalNot, "i:7", "0", 0},
        {"!h", Value_LogicalNot, "h", nullptr, -1},    {"~5 int", Value_BitNot, "i:5", "2147483647", 0},
        {"~0 byte", Value_BitNot, "b:0", "255", 0},    {"~1.5", Value_BitNot, "F:1.5", "0", -1},
        {"~s", Value_BitNot, "s:1", "", -1},           {"++byte 255", Value_Increment, "b:255", "256", 0},
        {"++1.5", Value_Increment, "F:1.5", "2.5", 0}, {"--int", Value_Decrement, "i:-2147483648", "-2147483649", 0},
        {"++s", Value_Increment, "s:abc", "", -1},     {"-byte 5", Value_Negate, "b:5", "251", 0},
        {"-int", Value_Negate, "i:7", "-7", 0},        {"-real", Value_Negate, "F:2.5", "-2.5", 0},
        {"-s", Value_Negate, "s:5", "", -1},
    };
    for (const Case& c : cases) {
        ScriptValue* v = Make(c.v);
        uint8_t tag = v->tag;
        c.op(&ip, v);
        // A null text means only status and tag are checked, as for "!" of a handle.
        if (c.text) {
            EXPECT_EQ(Text(&ip, v), c.text) << c.name;
        }
        EXPECT_EQ(v->status, c.status) << c.name;
        EXPECT_EQ(v->tag, tag) << c.name;
        Value_Free(v);
    }
    // ~5 in a uint32 and in a bigint.
    ScriptValue* u = Value_NewFromText(&ip, 34, "5", 0);
    Value_BitNot(&ip, u);
    EXPECT_EQ(Text(&ip, u), "4294967295");
    Value_Free(u);
    ScriptValue* b = Value_NewFromText(&ip, 37, "0", 0);
    Value_BitNot(&ip, b);
    EXPECT_GT(Text(&ip, b).size(), 300u);  // close to 2^1024
    Value_Free(b);
    // A missing in-place operand is left alone.
    Value_Increment(&ip, nullptr);
    Value_Negate(&ip, nullptr);
}

// A failed operator sets status -1 but leaves the result's tag and handle record in place. A
// successful one into a handle result keeps the record as well.
TEST_F(OperatorTest, FailureKeepsTagAndHandle) {
    ScriptValue* res = Value_NewHandle(41, record);
    ScriptValue* a = Make("s:a");
    ScriptValue* b = Make("i:1");
    Value_Subtract(&ip, a, b, res);
    EXPECT_EQ(res->status, -1);
    EXPECT_EQ(res->tag, 41);
    EXPECT_EQ(Value_GetHandle(res), record);
    // A handle result of a successful operator keeps its fields too.
    ScriptValue* res2 = Value_NewHandle(41, record);
    Value_Add(&ip, b, b, res2);
    EXPECT_EQ(res2->status, 0);
    EXPECT_EQ(Value_GetHandle(res2), record);
    for (ScriptValue* v : {res, a, b, res2}) Value_Free(v);
}

}  // namespace

namespace {

// Two values count as the same only when tag, status, text bytes and both number records match,
// down to every mantissa word, exponent and sign. The records are compared whatever the tag, so a
// stray write to an unused record, or a zero with the other sign, shows up as a difference.
bool SameValue(const ScriptValue* a, const ScriptValue* b) {
    if (a->tag != b->tag || a->status != b->status || a->length != b->length) return false;
    if (a->length > 0 && std::memcmp(a->text, b->text, size_t(a->length)) != 0) return false;
    auto same = [](const BigFloat& x, const BigFloat& y) {
        return x.exponent == y.exponent && x.sign == y.sign &&
               std::memcmp(x.mantissa.words, y.mantissa.words, sizeof x.mantissa.words) == 0;
    };
    return same(Value_Real(a), Value_Real(b)) && same(Value_Integer(a), Value_Integer(b));
}

// The small-integer shortcuts against the general path: the same records
// (sign of zero included) for every operator, operand pair and result tag.
TEST(OperatorShortcuts, MatchTheGeneralPath) {
    Interpreter ip;
    Interpreter_Construct(&ip);
    std::vector<int64_t> values = {0,
                                   1,
                                   -1,
                                   2,
                                   -2,
                                   3,
                                   7,
                                   -7,
                                   10,
                                   -10,
                                   100,
                                   2147483647,
                                   -2147483648LL,
                                   2147483648LL,
                                   4294967296LL,
                                   1LL << 40,
                                   -(1LL << 40),
                                   (1LL << 62) - 1,
                                   -((1LL << 62) - 1),
                                   1LL << 62,
                                   999999999999LL,
                                   1000000,
                                   -5000,
                                   120000000000LL,
                                   4611686018427387900LL,
                                   1000000000000000000LL};
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 20; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Shifting right by x % 64 spreads the random values over all magnitudes, from a full 64
        // bits down to 0 or -1.
        values.push_back(int64_t(x) >> (x % 64));
    }
    using Op = void (*)(const Interpreter*, const ScriptValue*, const ScriptValue*, ScriptValue*);
    const Op ops[] = {Value_Add,       Value_Subtract, Value_Multiply,     Value_Modulo, Value_Less,
                      Value_LessEqual, Value_Greater,  Value_GreaterEqual, Value_Equal,  Value_NotEqual};
    const uint8_t tags[] = {33, 37, 40, 28, 26};
    std::vector<ScriptValue*> operands;
    for (int64_t v : values) operands.push_back(Value_NewInt64(35, v));
    operands.push_back(Value_NewFromText(&ip, 37, "-0", 0));  // a zero with sign -1
    for (Op op : ops)
        for (ScriptValue* a : operands)
            for (ScriptValue* b : operands)
                for (uint8_t tag : tags) {
                    ScriptValue* fast = Value_New(tag);
                    ScriptValue* slow = Value_New(tag);
                    op(&ip, a, b, fast);
                    // The second run takes the general path only. The flag is reset at once so
                    // that the next fast run uses the shortcuts again.
                    Value_SetGeneralPathOnly(true);
                    op(&ip, a, b, slow);
                    Value_SetGeneralPathOnly(false);
                    EXPECT_TRUE(SameValue(fast, slow))
                        << "tag " << int(tag) << " a " << Value_ToInt64(a) << " b " << Value_ToInt64(b);
                    Value_Free(fast);
                    Value_Free(slow);
                }
    for (ScriptValue* v : operands) Value_Free(v);
    Interpreter_Destroy(&ip);
}

}  // namespace

namespace {

// The shortcuts for reals that hold small integers (2 * 3 is a bigfloat 6, and
// (i * 3) % 7 takes it on) against the general path, for integer and real
// operands of every real tag, integral or not, and results of several tags.
TEST(OperatorShortcuts, RealOperandsMatchTheGeneralPath) {
    Interpreter ip;
    Interpreter_Construct(&ip);
    // (2^24 and 2^53 and their neighbours: the integers float and float64 hold
    // exactly end there.)
    const int64_t values[] = {0,
                              1,
                              -1,
                              2,
                              3,
                              7,
                              -7,
                              10,
                              100,
                              2147483647,
                              -2147483648LL,
                              2147483648LL,
                              1LL << 40,
                              (1LL << 62) - 1,
                              999999999999LL,
                              1000000,
                              -5000,
                              120,
                              (1LL << 24) - 1,
                              1LL << 24,
                              (1LL << 24) + 1,
                              -(1LL << 24) - 1,
                              (1LL << 53) - 1,
                              1LL << 53,
                              (1LL << 53) + 1,
                              -(1LL << 53) - 1};
    std::vector<ScriptValue*> operands;
    for (int64_t v : values) {
        operands.push_back(Value_NewInt64(35, v));
        for (uint8_t tag : {38, 39, 40}) operands.push_back(Value_NewInt64(tag, v));
    }
    for (const char* text : {"2.5", "-0.5", "-0", "1e3", "123456789012345678901234567890"})
        operands.push_back(Value_NewFromText(&ip, 40, text, -1));
    using Op = void (*)(const Interpreter*, const ScriptValue*, const ScriptValue*, ScriptValue*);
    const Op ops[] = {Value_Add, Value_Subtract, Value_Multiply, Value_Divide, Value_Modulo};
    const uint8_t tags[] = {33, 35, 37, 40, 39, 38, 28, 34, 26};
    for (Op op : ops)
        for (ScriptValue* a : operands)
            for (ScriptValue* b : operands)
                for (uint8_t tag : tags) {
                    ScriptValue* fast = Value_New(tag);
                    ScriptValue* slow = Value_New(tag);
                    op(&ip, a, b, fast);
                    Value_SetGeneralPathOnly(true);
                    op(&ip, a, b, slow);
                    Value_SetGeneralPathOnly(false);
                    ASSERT_TRUE(SameValue(fast, slow))
                        << "tag " << int(tag) << " a " << Value_ToInt64(a) << ":" << int(a->tag) << " b "
                        << Value_ToInt64(b) << ":" << int(b->tag);
                    Value_Free(fast);
                    Value_Free(slow);
                }
    for (ScriptValue* v : operands) Value_Free(v);
    Interpreter_Destroy(&ip);
}

}  // namespace

namespace {

using Op = void (*)(const Interpreter*, const ScriptValue*, const ScriptValue*, ScriptValue*);

// Runs op once with the shortcuts and once on the general path into fresh
// results of the tag and reports whether both results are the same, byte for
// byte (text, status and both number records).
::testing::AssertionResult FastMatchesGeneral(const Interpreter* ip, Op op, const ScriptValue* a, const ScriptValue* b,
                                              uint8_t tag) {
    ScriptValue* fast = Value_New(tag);
    ScriptValue* slow = Value_New(tag);
    op(ip, a, b, fast);
    Value_SetGeneralPathOnly(true);
    op(ip, a, b, slow);
    Value_SetGeneralPathOnly(false);
    bool same = SameValue(fast, slow);
    std::string detail;
    if (!same) {
        // n is overwritten by the second call; the texts are printed as C strings only for the
        // failure message.
        int32_t n = 0;
        char* ft = Value_ToCString(ip, fast, &n);
        char* st = Value_ToCString(ip, slow, &n);
        detail = std::string("fast ") + (ft ? ft : "") + " general " + (st ? st : "");
        std::free(ft);
        std::free(st);
    }
    Value_Free(fast);
    Value_Free(slow);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << detail;
}

// Gives "missing" for a null operand, and otherwise the tag and the value's text, for failure
// messages.
std::string Describe(const Interpreter* ip, const ScriptValue* v) {
    if (!v) return "missing";
    int32_t n = 0;
    char* t = Value_ToCString(ip, v, &n);
    std::string s = std::to_string(v->tag) + ":" + (t ? std::string(t, size_t(n)) : "");
    std::free(t);
    return s;
}

// Edge and random operands of every numeric class: 0 and -0, +-1, values at
// 2^31, 2^62 and 2^63, reals with fractions, records that are not in canonical
// form, and a string for the truth operators.
class SmallNumberPaths : public ::testing::Test {
protected:
    // Each of the 12 edges goes under eight tags. Then come single cases: 2^63 unsigned,
    // INT64_MIN, 16777217 and 2^53 + 1, seven shift counts, -0 in two tags, seven reals from text,
    // a 10 written straight into a mantissa, a signed zero with an exponent, and 24 random values,
    // for 142 operands in all.
    void SetUp() override {
        Interpreter_Construct(&ip);
        const int64_t edges[] = {0,
                                 1,
                                 -1,
                                 7,
                                 -10,
                                 2147483647,
                                 2147483649LL,
                                 -2147483649LL,
                                 (1LL << 62) - 1,
                                 -((1LL << 62) - 1),
                                 1LL << 62,
                                 1000000000000000000LL};
        for (uint8_t tag : {27, 28, 33, 36, 37, 38, 39, 40})
            for (int64_t v : edges) operands.push_back(Value_NewInt64(tag, v));
        operands.push_back(Value_NewUInt64(36, 1ull << 63));
        operands.push_back(Value_NewInt64(35, INT64_MIN));
        operands.push_back(Value_NewInt64(35, 16777217));  // beyond float's exact integers
        operands.push_back(Value_NewInt64(35, (1LL << 53) + 1));
        for (int count : {30, 61, 62, 63, 64, 100, 1024})  // shift counts
            operands.push_back(Value_NewInt64(33, count));
        for (uint8_t tag : {37, 40}) operands.push_back(Value_NewFromText(&ip, tag, "-0", -1));
        for (const char* text : {"2.5", "-0.5", "0.1", "1e3", "-7e2", "123456789012345678901234567890"})
            operands.push_back(Value_NewFromText(&ip, 40, text, -1));
        operands.push_back(Value_NewFromText(&ip, 38, "3.25", -1));
        ScriptValue* ten = Value_New(33);  // 10 with the zero in the mantissa
        // Written straight into the integer record's first word, without going through a
        // constructor.
        Value_Integer(ten).mantissa.words[0] = 10;
        operands.push_back(ten);
        ScriptValue* zero = Value_New(40);  // a zero with an exponent and sign -1
        Value_Real(zero).exponent = 3;
        Value_Real(zero).sign = -1;
        operands.push_back(zero);
        uint64_t x = 0x2545f4914f6cdd1dull;
        for (int i = 0; i < 24; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // Alternating tags 35 and 40 puts half the random values in an integer tag and half in
            // a real one.
            int64_t v = int64_t(x) >> (x % 64);
            operands.push_back(Value_NewInt64(i % 2 ? 35 : 40, v));
        }
    }
    void TearDown() override {
        for (ScriptValue* v : operands) Value_Free(v);
        Interpreter_Destroy(&ip);
    }

    Interpreter ip;
    std::vector<ScriptValue*> operands;
};

// Every binary operator on every operand pair, into the tag the evaluator
// chooses and into one more tag picked at random, so that over the pairs every
// result tag is met.
TEST_F(SmallNumberPaths, BinaryOperatorsMatchTheGeneralPath) {
    struct Named {
        Op op;
        uint8_t tag;  // the evaluator's result tag; 0 for the larger operand tag
    };
    const Named ops[] = {{Value_Add, 0},           {Value_Subtract, 0},  {Value_Multiply, 40},  {Value_Divide, 40},
                         {Value_Modulo, 40},       {Value_Less, 37},     {Value_LessEqual, 37}, {Value_Greater, 37},
                         {Value_GreaterEqual, 37}, {Value_Equal, 37},    {Value_NotEqual, 37},  {Value_LogicalAnd, 37},
                         {Value_LogicalOr, 37},    {Value_BitOr, 37},    {Value_BitXor, 37},    {Value_BitAnd, 37},
                         {Value_ShiftLeft, 0},     {Value_ShiftRight, 0}};
    const uint8_t tags[] = {26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (const Named& n : ops)
        for (ScriptValue* a : operands)
            for (ScriptValue* b : operands) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                // A tag of 0 in the table means the larger of the two operand tags; for example,
                // tags 33 and 40 give 40.
                uint8_t own = n.tag ? n.tag : std::max(a->tag, b->tag);
                // The second tag is drawn from the xorshift state, which advances once per pair,
                // so the choice repeats from run to run.
                for (uint8_t tag : {own, tags[x % std::size(tags)]})
                    ASSERT_TRUE(FastMatchesGeneral(&ip, n.op, a, b, tag))
                        << "op " << (&n - ops) << " tag " << int(tag) << " " << Describe(&ip, a) << " "
                        << Describe(&ip, b);
            }
}

// The in-place operators and the truth of every operand.
TEST_F(SmallNumberPaths, UnaryOperatorsMatchTheGeneralPath) {
    using Unary = void (*)(const Interpreter*, ScriptValue*);
    // Each operator works in place, so both runs start from copies of the same operand.
    const Unary ops[] = {Value_Increment, Value_Decrement, Value_LogicalNot, Value_Negate};
    std::vector<ScriptValue*> all = operands;
    ScriptValue* text = Value_NewFromText(&ip, 26, "x", -1);
    all.push_back(text);
    for (ScriptValue* v : all) {
        for (Unary op : ops) {
            ScriptValue* fast = Value_Copy(v);
            ScriptValue* slow = Value_Copy(v);
            op(&ip, fast);
            Value_SetGeneralPathOnly(true);
            op(&ip, slow);
            Value_SetGeneralPathOnly(false);
            EXPECT_TRUE(SameValue(fast, slow)) << "op " << (&op - ops) << " " << Describe(&ip, v) << " fast "
                                               << Describe(&ip, fast) << " general " << Describe(&ip, slow);
            Value_Free(fast);
            Value_Free(slow);
        }
        // Truth is also compared on both paths, including for the string "x" that only this loop
        // adds.
        bool fast = Value_IsTrue(v);
        Value_SetGeneralPathOnly(true);
        bool slow = Value_IsTrue(v);
        Value_SetGeneralPathOnly(false);
        EXPECT_EQ(fast, slow) << Describe(&ip, v);
    }
    Value_Free(text);
}

// Storing an operand's number, as an integer record and as a real one, into
// results of every tag.
TEST_F(SmallNumberPaths, StoresMatchTheGeneralPath) {
    for (ScriptValue* v : operands)
        for (int tag = 26; tag <= 40; ++tag)
            for (bool asReal : {false, true}) {
                // Integer tags are read through their integer record, and the rest through their
                // real record. The integer store receives the same record viewed as a BigInteger.
                const BigFloat& n = Type_IsInteger(v->tag) ? static_cast<const BigFloat&>(Value_Integer(v)) : Value_Real(v);
                ScriptValue* fast = Value_New(uint8_t(tag));
                ScriptValue* slow = Value_New(uint8_t(tag));
                // The same result tag receives the value twice: the fast value with shortcuts on,
                // and the slow one with the general path alone.
                for (bool general : {false, true}) {
                    Value_SetGeneralPathOnly(general);
                    ScriptValue* res = general ? slow : fast;
                    if (asReal) Value_StoreBigFloat(&ip, res, n);
                    else Value_StoreBigInteger(&ip, res, static_cast<const BigInteger&>(n));
                }
                Value_SetGeneralPathOnly(false);
                EXPECT_TRUE(SameValue(fast, slow))
                    << "tag " << tag << (asReal ? " real " : " integer ") << Describe(&ip, v) << " fast "
                    << Describe(&ip, fast) << " general " << Describe(&ip, slow);
                Value_Free(fast);
                Value_Free(slow);
            }
}

}  // namespace

namespace {

// The fractions the small forms keep for an inexact "/" (small_ops.h)
// against the general operators: each outcome the rule gives (an integer
// record, a truth, an order) must be what the general path makes of the
// bigfloat quotient, byte for byte, after chains of sums, differences and
// negations, at the edges of the small range and with large denominators.
class SmallQuotients : public ::testing::Test {
protected:
    // A small operand. k is the value, and when tag is VT_QUOTIENT the value is the fraction k /
    // d; otherwise d is unused.
    struct Form {
        uint8_t tag;
        int64_t k, d;
    };
    // sop is the small-form operator, op is the general operator it stands in for, and rule is the
    // result-tag rule that Small_ResultTag applies.
    struct Step {
        SmallOp sop;
        Op op;
        uint8_t rule;
    };

    void SetUp() override { Interpreter_Construct(&ip); }
    void TearDown() override { Interpreter_Destroy(&ip); }

    // The caller frees the returned value.
    ScriptValue* General(Op op, const ScriptValue* a, const ScriptValue* b, uint8_t tag) {
        ScriptValue* r = Value_New(tag);
        Value_SetGeneralPathOnly(true);
        op(&ip, a, b, r);
        Value_SetGeneralPathOnly(false);
        return r;
    }
    // A value of the given tag holding k, as Value_SetSmall writes it. It is the reference each
    // integer outcome is compared against.
    static ScriptValue* Canonical(uint8_t tag, int64_t k) {
        ScriptValue* v = Value_New(tag);
        Value_SetSmall(v, k);
        return v;
    }
    std::string Show(const Form& f) {
        return std::to_string(f.k) + (f.tag == VT_QUOTIENT ? "/" + std::to_string(f.d) : ":" + std::to_string(f.tag));
    }

    // An integer outcome of the rule against the general value.
    void ExpectRecord(const ScriptValue* general, uint8_t tag, int64_t k, const std::string& what) {
        // The small rule's outcome (tag, k) is built canonically and must equal the general
        // result, record for record; taken counts these checks.
        ScriptValue* small = Canonical(tag, k);
        EXPECT_TRUE(SameValue(small, general))
            << what << ": small " << Describe(&ip, small) << " general " << Describe(&ip, general);
        Value_Free(small);
        ++taken;
    }

    // A fraction's integer part as the plain assignments into integer
    // variables store it, and its truths.
    void Truncations(const Form& f, const ScriptValue* q, const std::string& path) {
        // The caller must pass a true fraction: VT_QUOTIENT with d > 1 and k not a multiple of d,
        // so 7/2 qualifies but 6/3 does not.
        ASSERT_EQ(f.tag, VT_QUOTIENT);
        ASSERT_GT(f.d, 1);
        ASSERT_NE(f.k % f.d, 0) << path;
        ++fractions;
        for (uint8_t tag : {uint8_t(VT_INT), uint8_t(VT_BIGINT), uint8_t(VT_BYTE)}) {
            ScriptValue* var = Value_New(tag);
            Value_AssignConverted(&ip, var, q);
            int64_t k;
            // When Value_QuotientAssigned gives an integer for the variable, the general store
            // must hold exactly that record.
            if (Value_QuotientAssigned(f.k, f.d, &k))
                ExpectRecord(var, tag, k, path + " assigned to " + std::to_string(tag));
            else EXPECT_EQ(Value_Integer(var).sign, -1) << path;  // (the zero it leaves to the general path)
            Value_Free(var);
        }
        // The two truth readings, as an int32 and as a number, must each match Value_QuotientTruth
        // for the fraction.
        EXPECT_EQ(EvalTruthOf(q, TRUTH_INT32) == 1, Value_QuotientTruth(f.k, f.d, true)) << path;
        EXPECT_EQ(EvalTruthOf(q, TRUTH_NUMERIC) == 1, Value_QuotientTruth(f.k, f.d, false)) << path;
    }

    // Everything the rule lets a fraction f (the general value q) do, and
    // the fractions it leads to, up to depth more steps.
    void Check(const Form& f, const ScriptValue* q, int depth, const std::string& path) {
        // The walk checks the fraction itself, its logical not, its negation, and every operator
        // beside every other operand on both sides. It recurses into new fractions while depth
        // remains.
        Truncations(f, q, path);
        // "!" and unary minus, in place.
        ScriptValue* v = Value_Copy(q);
        // A true fraction is never zero, so "!" must give the bigfloat 0.
        Value_LogicalNot(&ip, v);
        ExpectRecord(v, VT_BIGFLOAT, 0, path + " negated logically");
        Value_Free(v);
        if (depth > 0) {
            v = Value_Copy(q);
            // The negation is computed on the general path, and its form is (-k, d): 7/2 becomes
            // -7/2.
            Value_SetGeneralPathOnly(true);
            Value_Negate(&ip, v);
            Value_SetGeneralPathOnly(false);
            Check(Form{VT_QUOTIENT, -f.k, f.d}, v, depth - 1, "-(" + path + ")");
            Value_Free(v);
        }
        // Every binary operator beside the small numbers, on both sides.
        for (const Step& s : kSteps)
            for (size_t o = 0; o < others.size(); ++o) {
                const Form& c = others[o];
                const ScriptValue* cv = otherValues[o];
                for (bool left : {true, false}) {
                    const Form& a = left ? f : c;
                    const Form& b = left ? c : f;
                    // Small_ResultTag picks the result tag from the rule and both operand tags. A
                    // fractional result tag means a bigfloat on the general path.
                    uint8_t rest = Small_ResultTag(s.rule, a.tag, b.tag);
                    uint8_t generalTag = rest == VT_QUOTIENT ? uint8_t(VT_BIGFLOAT) : rest;
                    Form out{0, 0, 0};
                    // When the small rule declines the pair, the general path alone handles it and
                    // nothing is compared.
                    if (!Value_SmallBinaryOrQuotient(s.sop, a.tag, a.k, a.d, b.tag, b.k, b.d, rest, &out.tag, &out.k,
                                                     &out.d))
                        continue;
                    ScriptValue* g = General(s.op, left ? q : cv, left ? cv : q, generalTag);
                    std::string what = path + " op " + std::to_string(s.sop) + (left ? " " : " left of ") + Show(c);
                    // Integer outcomes are compared at once. Only every 16th fractional outcome
                    // gets a full recursive walk while depth remains; the rest get only
                    // truncations and truths, which keeps the tree of checks small.
                    if (out.tag != VT_QUOTIENT) ExpectRecord(g, out.tag, out.k, what);
                    else if (depth > 0 && ++turn % 16 == 0) Check(out, g, depth - 1, "(" + what + ")");
                    else Truncations(out, g, "(" + what + ")");
                    Value_Free(g);
                }
                // The compound assignments of an integer variable holding c.
                if (c.tag != VT_QUOTIENT && Type_IsInteger(c.tag) && (s.sop == SOP_ADD || s.sop == SOP_SUB)) {
                    Form out{0, 0, 0};
                    if (Value_SmallBinaryOrQuotient(s.sop, c.tag, c.k, 0, VT_QUOTIENT, f.k, f.d, c.tag, &out.tag,
                                                    &out.k, &out.d)) {
                        ScriptValue* g = General(s.op, cv, q, c.tag);
                        ExpectRecord(g, out.tag, out.k, path + " compound " + std::to_string(s.sop) + " " + Show(c));
                        Value_Free(g);
                    }
                }
            }
    }

    static constexpr Step kSteps[] = {
        {SOP_ADD, Value_Add, TAG_LARGER},
        {SOP_SUB, Value_Subtract, TAG_LARGER},
        {SOP_MUL, Value_Multiply, TAG_BIGFLOAT},
        {SOP_DIV, Value_Divide, TAG_BIGFLOAT},
        {SOP_MOD, Value_Modulo, TAG_BIGFLOAT},
        {SOP_LESS, Value_Less, TAG_BIGINT},
        {SOP_LESS_EQUAL, Value_LessEqual, TAG_BIGINT},
        {SOP_GREATER, Value_Greater, TAG_BIGINT},
        {SOP_GREATER_EQUAL, Value_GreaterEqual, TAG_BIGINT},
        {SOP_EQUAL, Value_Equal, TAG_BIGINT},
        {SOP_NOT_EQUAL, Value_NotEqual, TAG_BIGINT},
        {SOP_AND, Value_LogicalAnd, TAG_BIGINT},
        {SOP_OR, Value_LogicalOr, TAG_BIGINT},
        {SOP_BIT_OR, Value_BitOr, TAG_BIGINT},
        {SOP_SHIFT_LEFT, Value_ShiftLeft, TAG_LEFT},
    };

    Interpreter ip;
    // The operands beside the fractions: small numbers (zeros of either
    // sign) and other fractions, with their values.
    std::vector<Form> others;
    std::vector<ScriptValue*> otherValues;
    // taken counts the integer outcomes compared, fractions counts the fractions truncated, and
    // turn counts the fractional outcomes Check meets, to pick every 16th.
    int taken = 0, fractions = 0, turn = 0;
};

// The namespace-scope definition that the constexpr static array needs before C++17 when it is
// odr-used, as the range-for in Check does.
constexpr SmallQuotients::Step SmallQuotients::kSteps[];

TEST_F(SmallQuotients, OutcomesMatchTheGeneralPath) {
    // 2^62 - 1 and its negation sit among the largest numbers tried.
    const int64_t kLimit = (int64_t(1) << 62) - 1;
    const int64_t numbers[] = {0,
                               1,
                               -1,
                               2,
                               -2,
                               3,
                               -3,
                               7,
                               -7,
                               10,
                               -10,
                               12,
                               18,
                               4096,
                               -4096,
                               1000,
                               3,
                               6,
                               2147483647,
                               -2147483648LL,
                               123456789,
                               95367431640625LL /* 5^20 */,
                               1LL << 40,
                               999999999999999989LL,
                               300000000000000000LL,
                               kLimit,
                               -kLimit,
                               (1LL << 61) + 1,
                               1000000000000000000LL};
    // Quotients of every pair, kept as the fractions the rule makes, or
    // integer outcomes checked at once.
    std::vector<std::pair<Form, ScriptValue*>> made;
    for (int64_t n : numbers)
        for (int64_t d : numbers)
            for (uint8_t nt : {uint8_t(VT_INT64), uint8_t(VT_BIGFLOAT)}) {
                // The divisor's tag follows the parity of n: odd n divides by a bigint, and even n
                // by a float64. When |d| exceeds 2^53, where float64 stops holding every integer,
                // a bigint is used instead.
                uint8_t dt = (n & 1) ? VT_BIGINT : VT_FLOAT64;
                if (dt == VT_FLOAT64 && (d > (1LL << 53) || d < -(1LL << 53))) dt = VT_BIGINT;
                ScriptValue* a = Canonical(nt, n);
                ScriptValue* b = Canonical(dt, d);
                for (uint8_t rest : {uint8_t(VT_BIGFLOAT), uint8_t(VT_INT), uint8_t(VT_BIGINT), uint8_t(VT_UINT64),
                                     uint8_t(VT_BYTE), uint8_t(VT_INT64), uint8_t(VT_FLOAT)}) {
                    Form out{0, 0, 0};
                    // Each quotient is tried into seven result tags, and the pair is skipped when
                    // the rule gives no small outcome.
                    if (!Value_SmallBinaryOrQuotient(SOP_DIV, nt, n, 0, dt, d, 0, rest, &out.tag, &out.k, &out.d))
                        continue;
                    ScriptValue* g = General(Value_Divide, a, b, rest);
                    std::string what = std::to_string(n) + " / " + std::to_string(d) + " into " + std::to_string(rest);
                    if (out.tag != VT_QUOTIENT) {
                        ExpectRecord(g, out.tag, out.k, what);
                        Value_Free(g);
                        continue;
                    }
                    // A fraction may only come out for a bigfloat result. Its denominator is the
                    // divisor's magnitude, not reduced: 1 / -3 keeps d = 3, and 12 / 18 keeps 18.
                    ASSERT_EQ(rest, VT_BIGFLOAT) << what;
                    ASSERT_EQ(out.d, d < 0 ? -d : d) << what;
                    made.push_back({out, g});
                }
                Value_Free(a);
                Value_Free(b);
            }
    // More than 300 fractions also makes the stride made.size() / 12 used below at least 25, never
    // 0.
    ASSERT_GT(made.size(), 300u);
    // A few of them stand beside the others as second fractions (two of
    // them equal: 2/3 and 12/18), with the small numbers of every class.
    for (size_t i = 0; i < made.size(); i += made.size() / 12) {
        others.push_back(made[i].first);
        otherValues.push_back(Value_Copy(made[i].second));
    }
    for (auto [n, d] : {std::pair<int64_t, int64_t>{2, 3}, {12, 18}}) {
        ScriptValue* a = Canonical(VT_INT, n);
        ScriptValue* b = Canonical(VT_INT, d);
        others.push_back(Form{VT_QUOTIENT, n, d});
        otherValues.push_back(General(Value_Divide, a, b, VT_BIGFLOAT));
        Value_Free(a);
        Value_Free(b);
    }
    // Zeros with sign -1 in the bigint and bigfloat tags, whose forms hold k 0.
    for (uint8_t tag : {uint8_t(VT_BIGINT), uint8_t(VT_BIGFLOAT)}) {
        others.push_back(Form{tag, 0, 0});
        otherValues.push_back(Value_NewFromText(&ip, tag, "-0", -1));
    }
    // Of the 8 numbers times 6 tags, every third pair is kept, 16 in all. Value_SmallStore then
    // drops any tag that cannot hold its number exactly.
    uint8_t turnTag = 0;
    for (int64_t c :
         {int64_t(0), int64_t(1), int64_t(-1), int64_t(-3), int64_t(4096), int64_t(2147483647), kLimit, -kLimit})
        for (uint8_t tag : {uint8_t(VT_INT64), uint8_t(VT_INT), uint8_t(VT_BYTE), uint8_t(VT_BIGINT),
                            uint8_t(VT_BIGFLOAT), uint8_t(VT_FLOAT64)}) {
            if (++turnTag % 3) continue;  // (each number in two of the tags)
            int64_t k;
            if (!Value_SmallStore(tag, c, &k) || k != c) continue;
            others.push_back(Form{tag, c, 0});
            otherValues.push_back(Canonical(tag, c));
        }
    // Every fraction's integer part and truths; every operator on some of
    // them, and on fractions their sums and negations lead to.
    for (size_t i = 0; i < made.size(); ++i) {
        // Every sixth fraction gets the full walk one level deep, and the others only truncations
        // and truths. The loop ends on the first fatal failure, since an ASSERT inside a helper
        // returns only from that helper.
        if (i % 6 == 0) Check(made[i].first, made[i].second, 1, Show(made[i].first));
        else Truncations(made[i].first, made[i].second, Show(made[i].first));
        if (HasFatalFailure()) break;
    }
    // Every kind of outcome was met, not only the general path's.
    EXPECT_GT(fractions, 10000);
    EXPECT_GT(taken, 100000);
    for (auto& m : made) Value_Free(m.second);
    for (ScriptValue* v : otherValues) Value_Free(v);
}

}  // namespace
