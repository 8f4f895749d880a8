/*
 * Checks how the interpreter declares, assigns, reads and scopes named variables, using
 * GoogleTest. Each fixture test builds a fresh Interpreter, calls the Interpreter_* entry points
 * and reads results back as text. It covers narrowing on declaration versus conversion on
 * assignment, handles reached through strings and numbers, and local names keyed by the scope
 * path. The VariableShortcuts tests bind one value two ways and require identical records: once
 * through its text with Interpreter_DeclareVariable, and once through
 * Interpreter_DeclareSmallInteger or Interpreter_ParameterValue.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
#include <string>
#include <utility>

#include "interp/handles.h"
#include "interp/interpreter.h"
#include "interp/operators.h"
#include "interp/token_cache.h"
#include "interp/value.h"
#include "interp/variables.h"

namespace {

// Fixture giving each test its own interpreter, so variables and locals never carry over between
// tests.
class VariablesTest : public ::testing::Test {
protected:
    // The scope path is reset right after construction, so global declarations and the first
    // PushScope start from the same base path.
    void SetUp() override {
        Interpreter_Construct(&ip);
        Interpreter_ResetScopePath(&ip);
    }
    void TearDown() override { Interpreter_Destroy(&ip); }

    std::string Get(const char* name) {
        int32_t len = 0;
        char* t = Interpreter_GetVariableText(&ip, name, &len);
        if (!t) return Interpreter_LookupVariable(&ip, name) ? "" : "<none>";
        std::string s(t, size_t(len));
        std::free(t);
        return s;
    }
    // Frees v after assigning, so every call site can pass a freshly built value without a
    // separate free.
    void Assign(const char* name, ScriptValue* v) {
        Interpreter_AssignVariable(&ip, name, v);
        Value_Free(v);
    }

    Interpreter ip;
};

// Redeclaring "v" with a new tag and text each time shows that a declaration parses the text and
// then narrows it to the tag. The stored type stays exactly the declared tag.
TEST_F(VariablesTest, DeclarationNarrowsThroughText) {
    struct Case {
        int tag;
        const char* text;
        const char* expected;
    };
    // Expected texts: under tag 33, 3.7 truncates to 3 and 3000000000 saturates to 2147483647. Tag
    // 27 gives -1 for the same text, and a null text reads as "0".
    const Case cases[] = {
        {28, "300", "44"},
        {33, "3.7", "3"},
        {33, "3000000000", "2147483647"},
        {27, "3000000000", "-1"},
        {38, "0.333333333333", "0.33333"},
        {39, "0.333333333333333", "0.3333333333333"},
        {40, "0.333333333333333", "0.333333333333333"},
        {37, "-12.9", "-12"},
        {30, "-1", "255"},
        {33, nullptr, "0"},
        {38, nullptr, "0"},
    };
    // ASSERT_NE stops the test if a declaration returns null, since the reads after it would be
    // meaningless.
    for (const Case& c : cases) {
        ASSERT_NE(Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "v", c.tag, c.text, -1), nullptr);
        EXPECT_EQ(Get("v"), c.expected) << c.tag << " " << (c.text ? c.text : "null");
        EXPECT_EQ(Interpreter_GetVariableType(&ip, "v"), c.tag);
    }
    // An explicit length of 5 keeps the NUL inside "ab\0cd". Length -1 reads up to the terminator,
    // and length 0 gives an empty string even though the text is "abc".
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "s", 26, "ab\0cd", 5);
    EXPECT_EQ(Get("s"), std::string("ab\0cd", 5));
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "s", 26, "abc", -1);
    EXPECT_EQ(Get("s"), "abc");
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "s", 26, "abc", 0);
    EXPECT_EQ(Get("s"), "");
    // An unknown tag or scope declares nothing.
    EXPECT_EQ(Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "s", 99, "1", -1), nullptr);
    // The earlier "s" is not found either, so a rejected redeclaration leaves no old variable
    // under that name.
    EXPECT_EQ(Interpreter_LookupVariable(&ip, "s"), nullptr);
    // Scope value 3 is rejected, and GetVariableType reports -1 for a name that does not exist.
    EXPECT_EQ(Interpreter_DeclareVariable(&ip, 3, "q", 33, "1", -1), nullptr);
    EXPECT_EQ(Interpreter_GetVariableType(&ip, "q"), -1);
}

// Assignment converts to the variable's tag without the narrowing a declaration applies.
TEST_F(VariablesTest, AssignmentConvertsWithoutNarrowing) {
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "b", 28, "0", -1);
    // Under tag 28, "300" declared as 44, but assigning 300 here reads back as 300.
    Assign("b", Value_NewInt32(33, 300));
    EXPECT_EQ(Get("b"), "300");
    // b = b + 0 computes in int (the larger tag) and stores 300 again.
    ScriptValue* zero = Value_NewInt32(33, 0);
    // Value_Add writes into sum; Assign frees sum, while zero still needs its own free.
    ScriptValue* sum = Value_New(33);
    Value_Add(&ip, Interpreter_LookupVariable(&ip, "b"), zero, sum);
    Assign("b", sum);
    Value_Free(zero);
    EXPECT_EQ(Get("b"), "300");
    // The tag stays 28 even though the variable now holds 300.
    EXPECT_EQ(Interpreter_GetVariableType(&ip, "b"), 28);

    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "i", 33, "0", -1);
    // The real 2.9 becomes 2, text "12" converts to 12, and 3000000000 is kept whole instead of
    // being saturated as in a declaration.
    Assign("i", Value_NewFromText(&ip, 40, "2.9", 0));
    EXPECT_EQ(Get("i"), "2");
    Assign("i", Value_NewFromText(&ip, 26, "12", 0));
    EXPECT_EQ(Get("i"), "12");
    Assign("i", Value_NewFromText(&ip, 37, "3000000000", 0));
    EXPECT_EQ(Get("i"), "3000000000");
    // An empty string assigned to this numeric variable reads as 0.
    Assign("i", Value_NewEmptyString());
    EXPECT_EQ(Get("i"), "0");
    Interpreter_AssignVariable(&ip, "i", nullptr);  // no value: unchanged
    EXPECT_EQ(Get("i"), "0");

    // A variable declared with tag 38 keeps all the digits of a tag-40 value, where a declaration
    // would have cut them to 0.33333-style precision.
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "r", 38, "0", -1);
    Assign("r", Value_NewFromText(&ip, 40, "1.123456789", 0));
    EXPECT_EQ(Get("r"), "1.123456789");  // no narrowing to float
    Assign("r", Value_NewFromText(&ip, 26, "2.5", 0));
    EXPECT_EQ(Get("r"), "2.5");

    // A string variable takes the text form of whatever is assigned to it.
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "s", 26, "old", -1);
    Assign("s", Value_NewInt32(33, 255));
    EXPECT_EQ(Get("s"), "255");
    Assign("s", Value_NewFromText(&ip, 40, "-0.5", 0));
    EXPECT_EQ(Get("s"), "-0.5");
    // A null value clears this string variable to "", while the same call left the numeric "i"
    // unchanged.
    Interpreter_AssignVariable(&ip, "s", nullptr);
    EXPECT_EQ(Get("s"), "");
    // A variable assigned to itself.
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "s", 26, "self", -1);
    // The source and the target are the same stored value; the text must survive the assignment.
    Interpreter_AssignVariable(&ip, "s", Interpreter_LookupVariable(&ip, "s"));
    EXPECT_EQ(Get("s"), "self");

    // Assignment never creates a variable.
    ScriptValue* one = Value_NewInt32(33, 1);
    // AssignVariable returns false for an unknown name and adds nothing; the value is still freed
    // by the test.
    EXPECT_FALSE(Interpreter_AssignVariable(&ip, "undeclared", one));
    Value_Free(one);
    EXPECT_EQ(Interpreter_LookupVariable(&ip, "undeclared"), nullptr);
    EXPECT_EQ(Interpreter_GetVariableType(&ip, "undeclared"), -1);
}

// A handle variable (tag 41) exchanges its record with string and numeric variables: as hex text
// of rec->id, or as the id itself.
TEST_F(VariablesTest, HandlesThroughStrings) {
    int object = 0;
    HandleRecord* rec = HandleRecord_New(5, &object);
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "h", 41, nullptr, -1);
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "s", 26, nullptr, -1);
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "n", 35, nullptr, -1);
    Assign("h", Value_NewHandle(41, rec));
    EXPECT_EQ(Interpreter_GetVariableHandle(&ip, "h"), rec);
    Interpreter_AssignVariable(&ip, "s", Interpreter_LookupVariable(&ip, "h"));
    // The handle's string form is expected to equal the id formatted with %x.
    char hex[16];
    snprintf(hex, sizeof hex, "%x", rec->id);
    EXPECT_EQ(Get("s"), hex);
    Interpreter_AssignVariable(&ip, "n", Interpreter_LookupVariable(&ip, "h"));
    EXPECT_EQ(Interpreter_GetVariableUInt32(&ip, "n"), rec->id);
    // Assigning integer 0 leaves the handle variable with no record.
    Assign("h", Value_NewInt32(33, 0));
    EXPECT_EQ(Interpreter_GetVariableHandle(&ip, "h"), nullptr);
    // Hex text and the numeric id both resolve back to the same record.
    Interpreter_AssignVariable(&ip, "h", Interpreter_LookupVariable(&ip, "s"));
    EXPECT_EQ(Interpreter_GetVariableHandle(&ip, "h"), rec);
    Assign("h", Value_NewInt32(33, 0));
    Interpreter_AssignVariable(&ip, "h", Interpreter_LookupVariable(&ip, "n"));
    EXPECT_EQ(Interpreter_GetVariableHandle(&ip, "h"), rec);
    // Declared from its text.
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "h2", 41, hex, -1);
    EXPECT_EQ(Interpreter_GetVariableHandle(&ip, "h2"), rec);
    // "ffffffff" names no live record, so the handle reads as null.
    Assign("h", Value_NewFromText(&ip, 26, "ffffffff", 0));
    EXPECT_EQ(Interpreter_GetVariableHandle(&ip, "h"), nullptr);
    // The record is freed only after all lookups that resolve it.
    HandleRecord_Free(rec);
}

// Locals are stored under "local/<scope path>:<name>". A lookup sees only the current frame's
// locals and then the globals, never a caller's locals.
TEST_F(VariablesTest, LocalsShadowGlobalsPerCall) {
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "x", 33, "1", -1);
    Interpreter_PushScope(&ip, "main");
    EXPECT_EQ(Get("x"), "1");  // no local yet: the global
    Interpreter_DeclareVariable(&ip, SCOPE_LOCAL, "x", 33, "2", -1);
    Interpreter_DeclareVariable(&ip, SCOPE_LOCAL, "m", 33, "5", -1);
    // After PushScope("main") the path is local/main, so the key includes it.
    EXPECT_TRUE(ip.locals->Contains("local/main:x"));
    EXPECT_EQ(Get("x"), "2");
    Assign("x", Value_NewInt32(33, 3));
    EXPECT_EQ(Get("x"), "3");
    // A called function does not see main's locals.
    Interpreter_PushScope(&ip, "f");
    EXPECT_EQ(Get("x"), "1");
    EXPECT_EQ(Get("m"), "<none>");
    Interpreter_DeclareVariable(&ip, SCOPE_LOCAL, "y", 33, "7", -1);
    // A recursive call gets its own names.
    Interpreter_PushScope(&ip, "f");
    EXPECT_EQ(Get("y"), "<none>");
    Interpreter_DeclareVariable(&ip, SCOPE_LOCAL, "y", 33, "8", -1);
    EXPECT_TRUE(ip.locals->Contains("local/main/f/f:y"));
    Interpreter_PopScope(&ip, "f");
    EXPECT_EQ(Get("y"), "7");
    Interpreter_PopScope(&ip, "f");
    EXPECT_EQ(Get("x"), "3");
    EXPECT_EQ(Get("y"), "<none>");
    Interpreter_PopScope(&ip, "main");
    EXPECT_EQ(Get("x"), "1");  // the global was never touched
    // Popping main removes every local declared beneath it.
    EXPECT_TRUE(ip.locals->Empty());
}

// Locals of deep recursion: each level's local reads as its own whole name
// ("scopePath:name") however its path is stored, lookups and returns find
// each level's value, and a path changed from outside the calls still finds
// and removes the locals stored under the same text before the change.
TEST_F(VariablesTest, DeepFramesKeepWholeNames) {
    // The flag is saved and restored so the two passes below leave caching as they found it.
    bool saved = Interp_CachesEnabled();
    for (bool caches : {true, false}) {
        Interp_SetCachesEnabled(caches);
        Interpreter_ResetScopePath(&ip);
        Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "x", 33, "-1", -1);
        Interpreter_PushScope(&ip, "main");
        // Levels that are multiples of 5 declare no x. paths[d-1] holds the scope path at level d.
        const int depth = 3001;
        std::vector<std::string> paths;
        for (int d = 1; d <= depth; ++d) {
            Interpreter_PushScope(&ip, (d % 3) ? "f" : "g2");
            paths.push_back(ip.scopePath);
            if (d % 5 != 0) Interpreter_DeclareVariable(&ip, SCOPE_LOCAL, "x", 33, std::to_string(d).c_str(), -1);
        }
        // Tail is the newest local (level 3001) and Head the first one (level 1).
        EXPECT_EQ(ip.locals->Tail()->Name(), paths.back() + ":x");
        EXPECT_EQ(ip.locals->Head()->Name(), paths[0] + ":x");
        // paths[1233] is level 1234, which declared x; paths[1234] is level 1235, a multiple of 5.
        EXPECT_TRUE(ip.locals->Contains(paths[1233] + ":x"));
        EXPECT_FALSE(ip.locals->Contains(paths[1234] + ":x"));  // level 1235 declared none
        // From outside: the path gets one more piece, then loses it again.
        ip.scopePath += "/z";
        Interpreter_DeclareVariable(&ip, SCOPE_LOCAL, "q", 33, "9", -1);
        EXPECT_EQ(ip.locals->Tail()->Name(), paths.back() + "/z:q");
        Interpreter_PopScope(&ip, "z");
        EXPECT_EQ(Get("q"), "<none>");
        // After popping z the path text equals level 3001's path again, so that level's x (3001)
        // is found.
        EXPECT_EQ(Get("x"), std::to_string(depth));                        // found by its text, another frame now
        Interpreter_DeclareVariable(&ip, SCOPE_LOCAL, "x", 33, "77", -1);  // replaces it
        EXPECT_EQ(Get("x"), "77");
        for (int d = depth; d >= 1; --d) {
            // Each level reads its own x, except the top, now 77. Multiples of 5 fall through to
            // the global -1.
            EXPECT_EQ(Get("x"), d == depth ? "77" : d % 5 ? std::to_string(d) : "-1") << d;
            Interpreter_PopScope(&ip, (d % 3) ? "f" : "g2");
            if (d % 500 == 0) {
                // After popping level d, levels 1..d-1 remain, minus the multiples of 5. For d =
                // 500 that is 499 - 99 = 400 locals.
                EXPECT_EQ(ip.locals->Size(), size_t(d - 1 - (d - 1) / 5)) << d;
            }
        }
        Interpreter_PopScope(&ip, "main");
        EXPECT_TRUE(ip.locals->Empty());
        EXPECT_EQ(Get("x"), "-1");
    }
    Interp_SetCachesEnabled(saved);
}

// Each pass redeclares k in the same frame. It reads 10 again despite the previous assignment, and
// only one local remains.
TEST_F(VariablesTest, RedeclarationReplaces) {
    Interpreter_PushScope(&ip, "main");
    for (int pass = 0; pass < 3; ++pass) {
        Interpreter_DeclareVariable(&ip, SCOPE_LOCAL, "k", 33, "10", -1);
        EXPECT_EQ(Get("k"), "10");
        Assign("k", Value_NewInt32(33, pass));
    }
    EXPECT_EQ(ip.locals->Size(), 1u);
    Interpreter_PopScope(&ip, "main");
}

// Getters convert 3000000000 per return type: Int32 saturates, Char gives -1, and the wider types
// keep it. Missing names give 0 or null.
TEST_F(VariablesTest, ByNameGetters) {
    Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "v", 37, "3000000000", -1);
    EXPECT_EQ(Interpreter_GetVariableInt32(&ip, "v"), 2147483647);
    EXPECT_EQ(Interpreter_GetVariableChar(&ip, "v"), -1);
    EXPECT_EQ(Interpreter_GetVariableUInt32(&ip, "v"), 3000000000u);
    EXPECT_EQ(Interpreter_GetVariableInt64(&ip, "v"), 3000000000LL);
    EXPECT_EQ(Interpreter_GetVariableDouble(&ip, "v"), 3000000000.0);
    EXPECT_EQ(Interpreter_GetVariableInt32(&ip, "missing"), 0);
    EXPECT_EQ(Interpreter_GetVariableText(&ip, "missing", nullptr), nullptr);
    EXPECT_EQ(Interpreter_GetVariableHandle(&ip, "missing"), nullptr);
    // AddIncludeDir records the directory in includeDirs.
    Interpreter_AddIncludeDir(&ip, "/usr/include/qv");
    EXPECT_TRUE(ip.includeDirs->Contains("/usr/include/qv"));
}

}  // namespace

namespace {

// Whether two values have the same tag and the same integer record.
::testing::AssertionResult SameIntegerValue(const ScriptValue* a, const ScriptValue* b) {
    // Compares tag, exponent, sign and the mantissa words byte for byte. The failure message
    // prints every field except the words.
    if (!a || !b) return ::testing::AssertionFailure() << "a value is missing";
    if (a->tag != b->tag || Value_Integer(a).exponent != Value_Integer(b).exponent || Value_Integer(a).sign != Value_Integer(b).sign ||
        std::memcmp(Value_Integer(a).mantissa.words, Value_Integer(b).mantissa.words, sizeof Value_Integer(a).mantissa.words) != 0)
        return ::testing::AssertionFailure()
               << "tags " << int(a->tag) << " " << int(b->tag) << ", exponents " << Value_Integer(a).exponent << " "
               << Value_Integer(b).exponent << ", signs " << int(Value_Integer(a).sign) << " " << int(Value_Integer(b).sign);
    return ::testing::AssertionSuccess();
}

// A small integer declared directly gives the same record as declaring it from
// its text (what a parameter binding does), for every integer tag.
TEST(VariableShortcuts, SmallIntegerDeclarationMatchesTheText) {
    // Uses its own Interpreter, since this test has no fixture.
    Interpreter ip;
    Interpreter_Construct(&ip);
    Interpreter_ResetScopePath(&ip);
    // Boundary values just around 2^8, 2^16, 2^31, 2^32 and 2^62, with both signs.
    std::vector<int64_t> values = {0,
                                   1,
                                   -1,
                                   2,
                                   7,
                                   -7,
                                   10,
                                   -10,
                                   100,
                                   255,
                                   256,
                                   300,
                                   -300,
                                   65535,
                                   65536,
                                   2147483647,
                                   -2147483647,
                                   -2147483648LL,
                                   2147483648LL,
                                   4294967295LL,
                                   4294967296LL,
                                   1LL << 40,
                                   -(1LL << 40),
                                   1000000,
                                   120000000000LL,
                                   (1LL << 62) - 1,
                                   -((1LL << 62) - 1),
                                   1000000000000000000LL};
    // Xorshift with a fixed seed gives the same 40 values on every run. Shifting right by x % 64
    // spreads them from full 64-bit width down to 0 or -1.
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 40; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        values.push_back(int64_t(x) >> (x % 64));
    }
    // Every integer tag from VT_CHAR to VT_BIGINT is tried for each value.
    for (int64_t n : values)
        for (int tag = VT_CHAR; tag <= VT_BIGINT; ++tag) {
            ScriptValue* arg = Value_NewInt64(VT_INT64, n);
            ScriptValue* big = Value_NewFromBigInteger(&ip, VT_BIGINT, Value_IntegerFromInt64(n));
            // Zeros as other records may hold them: negative, or with an exponent.
            ScriptValue* negativeZero = Value_NewFromBigInteger(&ip, VT_BIGINT, BigInteger{});
            // A zero record with sign -1, which the shortcut must treat like any other zero.
            Value_Integer(negativeZero).sign = -1;
            ScriptValue* scaledZero = Value_NewFromBigInteger(&ip, VT_INT, BigInteger{});
            Value_Integer(scaledZero).exponent = 3;
            for (ScriptValue* a : {arg, big, negativeZero, scaledZero}) {
                int32_t len = 0;
                // The text is produced with an explicit length and declared with that length.
                char* text = Value_ToCString(&ip, a, &len);
                // The declared value is copied so the comparison owns its record; the copy is
                // freed at the end of the iteration.
                ScriptValue* slow = Value_Copy(Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "slow", tag, text, len));
                std::free(text);
                // The shortcut may decline a case by returning false; only handled cases are
                // compared.
                bool handled = Interpreter_DeclareSmallInteger(&ip, SCOPE_GLOBAL, "fast", tag, a);
                const ScriptValue* fast = Interpreter_LookupVariable(&ip, "fast");
                if (handled) {
                    EXPECT_TRUE(SameIntegerValue(fast, slow)) << n << " tag " << tag;
                }
                Value_Free(slow);
            }
            Value_Free(arg);
            Value_Free(big);
            Value_Free(negativeZero);
            Value_Free(scaledZero);
        }
    Interpreter_Destroy(&ip);
}

}  // namespace

namespace {

// A parameter of the tag bound to arg (which it takes) as the binding does it
// (*fast) and as a declaration from arg's text does it (*slow).
void BindBothWays(Interpreter* ip, int tag, ScriptValue* arg, ScriptValue** fast, ScriptValue** slow) {
    int32_t len = 0;
    char* text = Value_ToCString(ip, arg, &len);
    *slow = Value_Copy(Interpreter_DeclareVariable(ip, SCOPE_GLOBAL, "slow", tag, text ? text : "0", len));
    std::free(text);
    *fast = Interpreter_ParameterValue(ip, tag, arg);
}

// A real given to an integer parameter binds the integer its text reads as,
// whether the binding reads the text or takes the integer part directly:
// fractions of both signs (-0.5 keeps its negative zero), reals with an
// exponent, quotients with more digits than the short form takes, and
// values beside 2^62, for every real tag into every integer tag.
TEST(VariableShortcuts, RealParameterMatchesTheText) {
    // Every real tag bound into every integer tag must give exactly the record that declaring from
    // its text gives.
    Interpreter ip;
    Interpreter_Construct(&ip);
    Interpreter_ResetScopePath(&ip);
    std::vector<BigFloat> reals;
    for (const char* t : {"0",
                          "-0",
                          "2.75",
                          "-2.75",
                          "0.5",
                          "-0.5",
                          "-0.000001",
                          "1.999999999999999999",
                          "-1.5",
                          "299.99999",
                          "1e3",
                          "-25e2",
                          "123456789.000000001",
                          "4611686018427387903.5",
                          "4611686018427387904.5",
                          "-4611686018427387903.25",
                          "9223372036854775807.9",
                          "3000000000.5",
                          "-3000000000.5",
                          "65535.5",
                          "300.7",
                          "-129.9",
                          "0.1234567890123456789"})
        reals.push_back(BigFloat_Parse(t, 10));
    // Division by 3, 4 and 3 yields long repeating and short exact quotients.
    for (auto [a, b] : {std::pair{1, 3}, {-20, 3}, {7, 4}, {2, 3}}) {  // quotients of 308 digits
        BigFloat q;
        BigFloat_Div(BigFloat_FromInt(a), BigFloat_FromInt(b), &q);
        reals.push_back(q);
    }
    for (const BigFloat& r : reals)
        for (int realTag : {VT_FLOAT, VT_FLOAT64, VT_BIGFLOAT})
            for (int tag = VT_CHAR; tag <= VT_BIGINT; ++tag) {
                ScriptValue *fast, *slow;
                // The value built from r is handed straight to BindBothWays; the test frees only
                // fast and slow afterwards.
                BindBothWays(&ip, tag, Value_NewFromBigFloat(&ip, uint8_t(realTag), r), &fast, &slow);
                EXPECT_TRUE(SameIntegerValue(fast, slow)) << realTag << " " << tag;
                Value_Free(slow);
                Value_Free(fast);
            }
    Interpreter_Destroy(&ip);
}

// A number given to a float or float64 parameter binds what its text
// declares, whether the binding reads the text or narrows the number
// directly: ties at the kept decimals, values past 10^15, mantissas of 127 to
// 129 digits, far exponents, zeros of both signs, integers and quotients of
// 308 digits, from every numeric tag, and random short decimals.
TEST(VariableShortcuts, NumberToRealParameterMatchesTheText) {
    // Same comparison for float and float64 targets, fed from five numeric source tags.
    Interpreter ip;
    Interpreter_Construct(&ip);
    Interpreter_ResetScopePath(&ip);
    std::vector<BigFloat> numbers;
    // The 127-digit string, plus variants with one and two extra digits, covers 127, 128 and 129
    // digits.
    const std::string digits127(127, '7');
    for (std::string t : {std::string("0"), std::string("-0"), std::string("0.00006103515625"),
                          std::string("0.000091552734375"), std::string("0.000005"), std::string("-2.5e-6"),
                          std::string("1234567890123456.7"), std::string("-123456789.123456789"),
                          std::string("3.4028236e38"), std::string("16777217"), std::string("9007199254740993"),
                          std::string("1e-390"), std::string("-7e395"), std::string("1e-45"), digits127,
                          digits127 + "1", digits127 + "12", "0." + digits127 + "35", "-9." + digits127 + "5",
                          std::string("4503599627370496.500244140625")})
        numbers.push_back(BigFloat_Parse(t.c_str(), 10));
    {
        // 2^52 + 2^-1 + 2^-12 (above) is halfway between two long doubles whose
        // doubles differ; here it is passed at the 129th digit, which the text
        // no longer holds (the record is made whole: the reader keeps 128).
        BigFloat past;
        // 28 digits, 100 zeros and a final 1 make a 129-digit mantissa. With exponent -113 the
        // value is 4503599627370496.500244140625 plus 10^-113.
        past.mantissa = Int1024_Parse(("4503599627370496500244140625" + std::string(100, '0') + "1").c_str(), 10);
        past.exponent = -113;
        numbers.push_back(past);
    }
    for (auto [a, b] : {std::pair{1, 3}, {-20, 3}, {2, 7}}) {
        BigFloat q;
        BigFloat_Div(BigFloat_FromInt(a), BigFloat_FromInt(b), &q);
        numbers.push_back(q);
    }
    // A fixed seed makes the 3000 random numbers repeatable. The exponent rng() % 60 - 45 lies in
    // -45..14.
    std::mt19937_64 rng(99);
    for (int i = 0; i < 3000; ++i) {
        BigFloat x = BigFloat_FromInt64(static_cast<int64_t>(rng() >> (rng() % 64)) * (rng() % 2 ? 1 : -1));
        x.exponent = static_cast<int16_t>(static_cast<int>(rng() % 60) - 45);
        numbers.push_back(x);
    }
    for (const BigFloat& n : numbers)
        for (int from : {VT_INT, VT_BIGINT, VT_FLOAT, VT_FLOAT64, VT_BIGFLOAT})
            for (int tag : {VT_FLOAT, VT_FLOAT64}) {
                ScriptValue *fast, *slow;
                BindBothWays(&ip, tag, Value_NewFromBigFloat(&ip, uint8_t(from), n), &fast, &slow);
                // Requires an identical tag, exponent, sign and mantissa. ASSERT stops at the
                // first mismatch and prints the source and target tags and the number as a double.
                ASSERT_TRUE(fast && slow && fast->tag == slow->tag && Value_Real(fast).exponent == Value_Real(slow).exponent &&
                            Value_Real(fast).sign == Value_Real(slow).sign && Value_Real(fast).mantissa == Value_Real(slow).mantissa)
                    << from << " into " << tag << ": " << BigFloat_ToDouble(n);
                Value_Free(slow);
                Value_Free(fast);
            }
    Interpreter_Destroy(&ip);
}

}  // namespace
