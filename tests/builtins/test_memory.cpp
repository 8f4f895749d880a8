// The memory builtins called through the builtin table: raw bytes of strings
// and fixed-width integers, every offset and count cut to the value's bytes.
#include <string>

#include "builtin_call_fixture.h"
#include "value_row_fixture.h"
#include "builtins/memory_builtins.h"

namespace {

using builtin_fixture::BuiltinCallTest;
using MemoryBuiltins = BuiltinCallTest;  // rows that read their own lists
using MemoryValues = value_rows::RowCallTest;

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(char(b));
    return s;
}

TEST_F(MemoryValues, SizeofGivesTheRawWidth) {
    const struct {
        int tag;
        const char* text;
        int64_t size;
    } cases[] = {
        {VT_INT, "7", 4},   {VT_UINT16, "7", 2}, {VT_CHAR, "7", 1},
        {VT_INT64, "7", 8}, {VT_BIGINT, "7", 0}, {VT_FLOAT, "7", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CallInt("sizeof", {Number(c.tag, c.text)}), c.size) << c.tag;
    EXPECT_EQ(CallInt("sizeof", {Str("abc")}), 3);
    EXPECT_EQ(CallInt("sizeof", {Str(B({'a', 0, 'c'}))}), 3);
    EXPECT_EQ(CallInt("sizeof", {nullptr}), 0);  // no value (an unknown name)
}

// memset and memcpy: the variable given by its name and its value (a value
// of its own, as the reader evaluates it).
TEST_F(MemoryValues, MemsetStaysInsideTheValue) {
    auto own = [&](const char* name) { return Keep(Value_Copy(VarValue(name))); };
    auto set = [&](const char* var, const ScriptValue* byte, int32_t count, int32_t offset) {
        return Call("memset", {own(var), byte, Int(count), Int(offset)}, {var});
    };
    Declare("i", VT_INT, "0");
    EXPECT_EQ(set("i", Int(255), 2, 0), nullptr);
    EXPECT_EQ(Var("i"), "65535");
    EXPECT_EQ(set("i", Int(1), 2, 4), nullptr);  // offset at the end
    EXPECT_EQ(set("i", Int(1), 2, -1), nullptr);
    EXPECT_EQ(set("i", Int(1), 0, 0), nullptr);
    EXPECT_EQ(Var("i"), "65535");
    EXPECT_EQ(set("i", Int(0x80), 100, 3), nullptr);  // count cut to one byte
    EXPECT_EQ(Var("i"), "-2147418113");
    DeclareBytes("s", B({'a', 'b', 'c', 'd'}));
    EXPECT_EQ(set("s", Int(0), 1000000, 1), nullptr);
    EXPECT_EQ(Var("s"), B({'a', 0, 0, 0}));
    EXPECT_EQ(set("s", Str("x"), 1, 1), nullptr);  // the byte must be an integer
    EXPECT_EQ(Var("s"), B({'a', 0, 0, 0}));
    EXPECT_EQ(Call("memset", {nullptr, Int(1), Int(1), Int(0)}, {"nosuch"}), nullptr);  // no value: nothing stored
    EXPECT_EQ(VarValue("nosuch"), nullptr);
}

TEST_F(MemoryValues, MemcpyCutsToBothValues) {
    auto own = [&](const char* name) { return Keep(Value_Copy(VarValue(name))); };
    auto copy = [&](const char* var, const ScriptValue* src, int32_t count, int32_t to, int32_t from) {
        return Call("memcpy", {own(var), src, Int(count), Int(to), Int(from)}, {var});
    };
    Declare("t", VT_STRING, "ABCD");
    EXPECT_EQ(copy("t", Str("wxyz"), 10, 2, 0), nullptr);
    EXPECT_EQ(Var("t"), "ABwx");
    EXPECT_EQ(copy("t", Str("wxyz"), 10, 0, 3), nullptr);  // one source byte left
    EXPECT_EQ(Var("t"), "zBwx");
    EXPECT_EQ(copy("t", Str("wxyz"), 2, -1, 0), nullptr);
    EXPECT_EQ(copy("t", Str("wxyz"), 2, 0, -1), nullptr);
    EXPECT_EQ(copy("t", Str("wxyz"), 2, 0, 9), nullptr);
    EXPECT_EQ(Var("t"), "zBwx");
    // An int's little-endian bytes into a string and back; a source read
    // where its variable keeps it stays as it is.
    Declare("n", VT_INT, "0");
    Declare("u", VT_UINT16, "513");
    EXPECT_EQ(copy("t", VarValue("u"), 2, 0, 0), nullptr);
    EXPECT_EQ(Var("t"), B({1, 2, 'w', 'x'}));
    EXPECT_EQ(copy("n", VarValue("t"), 4, 0, 0), nullptr);
    EXPECT_EQ(Var("n"), std::to_string(0x78770201));
    EXPECT_EQ(Var("t"), B({1, 2, 'w', 'x'}));
    Declare("f", VT_FLOAT, "1");
    EXPECT_EQ(copy("f", VarValue("t"), 4, 0, 0), nullptr);  // no raw form: nothing happens
    EXPECT_EQ(Var("f"), "1");
    // A source that gives no value is refused before the counts are read.
    EXPECT_EQ(Call("memcpy", {own("t"), nullptr, Int(4), Int(0), Int(0)}, {"t"}), nullptr);
    EXPECT_EQ(Var("t"), B({1, 2, 'w', 'x'}));
}

// The first argument is a plain name first: anything else ends the list.
TEST_F(MemoryBuiltins, TheVariableIsAPlainName) {
    DeclareBytes("s", B({'a', 0, 0, 0}));
    EXPECT_EQ(Call("memset(5, 1, 1, 1)"), nullptr);
    EXPECT_EQ(Call("memcpy(5, s, 1, 0, 0)"), nullptr);
    EXPECT_EQ(Var("s"), B({'a', 0, 0, 0}));
}

TEST_F(MemoryValues, MemcmpComparesUnsignedBytes) {
    const struct {
        std::string a, b;
        int count, offA, offB;
        int64_t result;
    } cases[] = {
        {"abc", "abc", 3, 0, 0, 0},    {"abc", "abd", 3, 0, 0, -1},
        {"abc", "abd", 0, 0, 0, 0},    {B({0xFF}), B({0x01}), 1, 0, 0, 1},
        {"xabc", "abc", 100, 1, 0, 0},                                                     // cut to the shorter rest
        {"abc", "abc", 3, -1, 0, 0},   {B({'a', 0, 'b'}), B({'a', 0, 'c'}), 3, 0, 0, -1},  // NUL bytes compared too
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallInt("memcmp", {Str(c.a), Str(c.b), Int(c.count), Int(c.offA), Int(c.offB)}), c.result)
            << c.a << " " << c.b << " " << c.count << " " << c.offA;
    // An int's raw form is its little-endian bytes.
    EXPECT_EQ(CallInt("memcmp", {Int(258), Str(B({0x02, 0x01})), Int(2), Int(0), Int(0)}), 0);
    EXPECT_EQ(CallInt("memcmp", {Str("a"), Str("b"), Str("1"), Int(0), Int(0)}), INT64_MIN);
}

TEST_F(MemoryValues, MallocGivesZeroBytes) {
    EXPECT_EQ(CallText("malloc", {Int(3)}), B({0, 0, 0}));
    EXPECT_EQ(CallText("malloc", {Int(0)}), "");
    EXPECT_EQ(CallText("malloc", {Int(-5)}), "");
}

TEST_F(MemoryBuiltins, MempackJoinsRawForms) {
    Declare("i", VT_INT, "1");
    Declare("b", VT_BYTE, "2");
    Declare("f", VT_FLOAT, "2");
    std::string rest;
    ScriptValue* v = Call("mempack(i, b); x", &rest);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v->text, size_t(v->length)), B({1, 0, 0, 0, 2}));
    Value_Free(v);
    EXPECT_EQ(rest, "; x");
    EXPECT_EQ(CallText("mempack(i f \"a\\x00\" b)"), B({1, 0, 0, 0, 'a', 0, 2}));  // separators optional
    EXPECT_EQ(CallText("mempack()"), "");
    EXPECT_EQ(CallText("mempack(f)"), "");
    // A token that is no expression is an item the evaluator reads as int 0;
    // the list still ends at its ")".
    EXPECT_EQ(CallText("mempack(b ] b)"), B({2, 0, 0, 0, 0, 2}));
    EXPECT_EQ(CallText("mempack(b"), B({2}));
}

TEST_F(MemoryBuiltins, MemunpackFillsVariablesInOrder) {
    DeclareBytes("buf", B({1, 0, 0, 0, 2}));
    Declare("i", VT_INT, "0");
    Declare("b", VT_BYTE, "0");
    EXPECT_EQ(CallInt("memunpack(buf, i, b)"), 2);
    EXPECT_EQ(Var("i"), "1");
    EXPECT_EQ(Var("b"), "2");

    Declare("x", VT_INT, "0");
    Declare("y", VT_INT, "-1");
    Declare("z", VT_INT, "7");
    EXPECT_EQ(CallInt("memunpack(buf, x, y, z)"), 2);
    EXPECT_EQ(Var("x"), "1");
    EXPECT_EQ(Var("y"), "-254");  // low byte 2, the other bytes kept (0xFFFFFF02)
    EXPECT_EQ(Var("z"), "7");

    Declare("s", VT_STRING, "");
    Declare("t", VT_STRING, "ab");
    EXPECT_EQ(CallInt("memunpack(buf, s, t)"), 1);
    EXPECT_EQ(Var("s"), "");
    EXPECT_EQ(Var("t"), B({1, 0}));

    // Another token ends the list early; the rest up to ")" is skipped.
    std::string rest;
    EXPECT_EQ(CallInt("memunpack(buf, i, 5, b) + 1", &rest), 1);
    EXPECT_EQ(rest, " + 1");
    EXPECT_EQ(CallInt("memunpack(5, i)"), INT64_MIN);
}

TEST_F(MemoryBuiltins, RawFormsRoundTrip) {
    struct Case {
        int tag;
        const char* text;
        std::string bytes;
    } cases[] = {
        {VT_CHAR, "-1", B({0xFF})},
        {VT_UINT8, "200", B({200})},
        {VT_INT16, "-2", B({0xFE, 0xFF})},
        {VT_UINT32, "4294967295", B({0xFF, 0xFF, 0xFF, 0xFF})},
        {VT_INT64, "-2", B({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {VT_UINT64, "18446744073709551615", B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        ScriptValue* v = Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "v", c.tag, c.text, -1);
        ASSERT_NE(v, nullptr);
        RawValueBytes raw;
        ASSERT_TRUE(Value_ToRawBytes(v, &raw)) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(raw.data), size_t(raw.length)), c.bytes) << c.text;
        ScriptValue* back = Value_FromRawBytes(&ip, raw);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->tag, c.tag);
        char* t = Value_ToCString(&ip, back, nullptr);
        EXPECT_STREQ(t, c.text);
        std::free(t);
        Value_Free(back);
    }
}

}  // namespace
