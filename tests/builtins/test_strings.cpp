// The QVStr_* builtins called through the builtin table.
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "builtin_call_fixture.h"
#include "value_row_fixture.h"
#include "builtins/runtime_lib.h"

namespace {

// The rows that take values are called with values; the reading of lists
// from text through the text.
using StringBuiltins = value_rows::RowCallTest;
using StringsFromText = builtin_fixture::BuiltinCallTest;
using value_rows::Values;

// Builds a std::string byte by byte from ints, so NUL bytes and bytes above 127 stay in the text
// where a string literal would stop at its first NUL; each int is cast to char, keeping its low
// byte.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(char(b));
    return s;
}

// Each row names a builtin, its argument values and the integer the call must return, so one loop
// checks them all. The rows fix edge cases: a negative or too-large start, a zero byte and an
// empty text all make IndexOf return -1, while out-of-range CharAt indexes return 0.
TEST_F(StringBuiltins, SearchingAndTesting) {
    const struct {
        const char* row;
        Values values;
        // The expected return, compared as a 64-bit integer even for builtins whose result is a
        // byte.
        int64_t result;
    } cases[] = {
        {"QVStr_IndexOf", {Str("abc"), Char('c'), Int(0)}, 2},
        {"QVStr_IndexOf", {Str("abc"), Int(99), Int(3)}, -1},
        {"QVStr_IndexOf", {Str("abc"), Int(97), Int(-1)}, -1},
        {"QVStr_IndexOf", {Str("abc"), Int(0), Int(0)}, -1},
        {"QVStr_IndexOf", {Str(""), Int(97), Int(0)}, -1},
        {"QVStr_IndexOf", {Str(B({'a', 'b', 0x00, 'c'})), Int(99), Int(0)}, -1},  // the text ends at its NUL byte
        {"QVStr_LastIndexOf", {Str("abcabc"), Char('c'), Int(1)}, 5},
        {"QVStr_LastIndexOf", {Str("abcabc"), Char('a'), Int(1)}, 3},
        {"QVStr_LastIndexOf", {Str("abcabc"), Char('z'), Int(0)}, 0},
        {"QVStr_LastIndexOf", {Str("abcabc"), Char('a'), Int(7)}, -1},
        {"QVStr_LastIndexOf", {Str(""), Char('a'), Int(0)}, -1},
        {"QVStr_StartsWith", {Str("Hello"), Str("he"), Int(1)}, 1},
        {"QVStr_StartsWith", {Str("Hello"), Str("he"), Int(0)}, 0},
        {"QVStr_StartsWith", {Str("Hello"), Str(""), Int(0)}, 0},
        {"QVStr_EndsWith", {Str("Hello"), Str("LLO"), Int(1)}, 1},
        {"QVStr_EndsWith", {Str("Hello"), Str("LLO"), Int(0)}, 0},
        {"QVStr_TokenCount", {Str("a,b,c"), Char(','), Int(0)}, 3},
        {"QVStr_TokenCount", {Str(",,a,b"), Char(','), Int(1)}, 2},
        {"QVStr_TokenCount", {Str(""), Char(','), Int(0)}, 0},
        {"QVStr_CharAt", {Str("abc"), Int(1)}, 'b'},
        {"QVStr_CharAt", {Str("abc"), Int(3)}, 0},
        {"QVStr_CharAt", {Str("abc"), Int(-1)}, 0},
        {"QVStr_CharAt", {Str(B({'a', 0x00, 0xFF})), Int(2)}, 255},  // bytes after a NUL are reachable
        {"QVStr_IsUtf8", {Str(B({0xC3, 0xA9})), Int(2)}, 1},
        {"QVStr_IsUtf8", {Str(B({0xC3, 0xA9})), Int(1)}, 0},
        {"QVStr_IsUtf8", {Str("abc"), Int(0)}, 0},
        {"QVStr_DetectEncoding", {Str("abc"), Int(0)}, 0},
    };
    // Several rows share one builtin name, so the row index in the failure message is what
    // identifies the failing case.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CallInt(cases[i].row, cases[i].values), cases[i].result) << cases[i].row << " case " << i;
    // The result tags are fixed separately: StartsWith and CharAt return VT_BYTE and IndexOf
    // returns VT_INT, which decides the type a script sees when it assigns the result.
    EXPECT_EQ(CallTag("QVStr_StartsWith", {Str("ab"), Str("a"), Int(0)}), VT_BYTE);
    EXPECT_EQ(CallTag("QVStr_CharAt", {Str("ab"), Int(0)}), VT_BYTE);
    EXPECT_EQ(CallTag("QVStr_IndexOf", {Str("ab"), Int(97), Int(0)}), VT_INT);
    // Only a nonzero code is required here, so the test does not depend on which code is returned;
    // the plain "abc" row above expects 0.
    EXPECT_NE(CallInt("QVStr_DetectEncoding", {Str(B({0xEF, 0xBB, 0xBF, 'a', 'b', 'c'})), Int(6)}), 0);
}

// FindKeyword takes the data, its length, the keyword and the keyword's length, so NUL bytes
// inside either are compared like any other byte.
TEST_F(StringBuiltins, FindKeywordComparesBytesWithNuls) {
    DeclareBytes("d", B({'x', 0, 'k', 'e', 'y', 0, 'z'}));
    DeclareBytes("k", B({'y', 0, 'z'}));
    // "key" starts at byte 2 of the seven-byte buffer.
    EXPECT_EQ(CallInt("QVStr_FindKeyword", {VarValue("d"), Int(7), Str("key"), Int(3)}), 2);
    // Lengths of 100 are larger than the 7-byte and 3-byte buffers, yet the match of "y\0z" at
    // offset 4 is still found.
    EXPECT_EQ(CallInt("QVStr_FindKeyword", {VarValue("d"), Int(100), VarValue("k"), Int(100)}), 4);
    // The match would need bytes 4 to 6, but only 5 bytes may be searched, so it is not found.
    EXPECT_EQ(CallInt("QVStr_FindKeyword", {VarValue("d"), Int(5), VarValue("k"), Int(3)}),
              0);  // beyond the first n bytes
    // A match at offset 0 returns the same 0 as the misses below, so a caller cannot tell the two
    // apart from the return value.
    EXPECT_EQ(CallInt("QVStr_FindKeyword", {Str("keyword"), Int(7), Str("key"), Int(3)}), 0);  // found at offset 0
    EXPECT_EQ(CallInt("QVStr_FindKeyword", {Str("abc"), Int(3), Str("zz"), Int(2)}), 0);
    EXPECT_EQ(CallInt("QVStr_FindKeyword", {Str(""), Int(3), Str("a"), Int(1)}), 0);
}

// The argument lists are given as source text and read by the interpreter. A value of the wrong
// class makes the call return no value instead of converting it.
TEST_F(StringsFromText, WrongArgumentClassGivesNoValue) {
    std::string rest;
    EXPECT_EQ(Call("QVStr_IndexOf(5, 97, 0);", &rest), nullptr);
    EXPECT_EQ(Call("QVStr_IndexOf(\"abc\", \"a\", 0);", &rest), nullptr);
    // Reading stops at the rejected "a" argument, so the unread rest of the list starts at the
    // comma after it.
    EXPECT_EQ(rest, ", 0);");
    // 1.5 is a float where an integer length belongs.
    EXPECT_EQ(Call("QVStr_BASE64Encode(\"a\", 1.5)"), nullptr);
    EXPECT_EQ(Call("QVStr_Trim(\"s\", \"a\")"), nullptr);  // the variable must be a name
}

// A number too large for 64 bits comes back as VT_BIGINT. Assigning it to a variable declared
// VT_BIGINT keeps every digit, and the test frees each returned value after use.
TEST_F(StringBuiltins, NumbersInTheRadix) {
    ScriptValue* v = Call("QVStr_StringToInteger", {Str("-12345678901234567890123")});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tag, VT_BIGINT);
    Value_Free(v);
    Declare("big", VT_BIGINT, "0");
    Declare("f", VT_BIGFLOAT, "0");
    v = Call("QVStr_StringToInteger", {Str("-12345678901234567890123")});
    Interpreter_AssignVariable(&ip, "big", v);
    Value_Free(v);
    EXPECT_EQ(Var("big"), "-12345678901234567890123");
    v = Call("QVStr_StringToFloat", {Str("2.5")});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tag, VT_BIGFLOAT);
    Interpreter_AssignVariable(&ip, "f", v);
    Value_Free(v);
    EXPECT_EQ(Var("f"), "2.5");
    // An empty text converts to 0.
    EXPECT_EQ(CallInt("QVStr_StringToInteger", {Str("")}), 0);
}

// Substring(text, start, end) stores the piece into s and returns its length. An end of -1 means
// "to the end": (1, 3) gives "bc" and 2, and (1, -1) gives "bcdef" and 5.
TEST_F(StringBuiltins, Substring) {
    Declare("s", VT_STRING, "old");
    EXPECT_EQ(CallInt("QVStr_Substring", {Str("abcdef"), Int(1), Int(3)}, {"s"}), 2);
    EXPECT_EQ(Var("s"), "bc");
    EXPECT_EQ(CallInt("QVStr_Substring", {Str("abcdef"), Int(1), Int(-1)}, {"s"}), 5);
    EXPECT_EQ(Var("s"), "bcdef");
    Declare("s", VT_STRING, "old");
    // Any other negative end returns a negative number, here -5 - 1 = -6, and leaves s holding
    // "old", so a caller can test the sign before using s.
    EXPECT_EQ(CallInt("QVStr_Substring", {Str("abcdef"), Int(1), Int(-5)}, {"s"}), -6);
    EXPECT_EQ(Var("s"), "old");
    // An end before the start, and a start past the six-byte text, both return 0.
    EXPECT_EQ(CallInt("QVStr_Substring", {Str("abcdef"), Int(4), Int(2)}, {"s"}), 0);
    EXPECT_EQ(CallInt("QVStr_Substring", {Str("abcdef"), Int(9), Int(-1)}, {"s"}), 0);
    // An end past the text is clamped: start 2 to the end gives "cdef", 4 bytes.
    EXPECT_EQ(CallInt("QVStr_Substring", {Str("abcdef"), Int(2), Int(100)}, {"s"}), 4);
    EXPECT_EQ(Var("s"), "cdef");
    EXPECT_EQ(Var("s"), "cdef");
    // The text is cut at its first NUL byte.
    EXPECT_EQ(CallInt("QVStr_Substring", {Str(B({'a', 'b', 0x00, 'c', 'd'})), Int(0), Int(-1)}, {"s"}), 2);
    EXPECT_EQ(Var("s"), "ab");
}

// StringReplace(text, search, replacement, all, ignoreCase) stores the result into s and returns
// how many replacements were made.
TEST_F(StringBuiltins, StringReplace) {
    Declare("s", VT_STRING, "old");
    // A search text longer than the text can never match, so nothing is replaced and s keeps
    // "old".
    EXPECT_EQ(CallInt("QVStr_StringReplace", {Str("abc"), Str("abcd"), Str("x"), Int(0), Int(0)}, {"s"}), 0);
    EXPECT_EQ(Var("s"), "old");
    EXPECT_EQ(CallInt("QVStr_StringReplace", {Str("abc"), Str("abcd"), Str(""), Int(0), Int(0)}, {"s"}), 0);
    EXPECT_EQ(Var("s"), "abc");
    EXPECT_EQ(CallInt("QVStr_StringReplace", {Str("aaa"), Str("aa"), Str("a"), Int(1), Int(0)}, {"s"}), 2);
    EXPECT_EQ(Var("s"), "a");
    EXPECT_EQ(CallInt("QVStr_StringReplace", {Str("aaa"), Str("aa"), Str("a"), Int(0), Int(0)}, {"s"}), 1);
    EXPECT_EQ(Var("s"), "aa");
    EXPECT_EQ(CallInt("QVStr_StringReplace", {Str("a-A-a"), Str("a"), Str("<b>"), Int(1), Int(1)}, {"s"}), 3);
    EXPECT_EQ(Var("s"), "<b>-<b>-<b>");
    EXPECT_EQ(CallInt("QVStr_StringReplace", {Str("a-A-a"), Str("a"), Str("xx"), Int(1), Int(0)}, {"s"}), 2);
    EXPECT_EQ(Var("s"), "xx-A-xx");
    // A replacement holding the search text ends after one pass.
    EXPECT_EQ(CallInt("QVStr_StringReplace", {Str("aba"), Str("a"), Str("aa"), Int(1), Int(0)}, {"s"}), 2);
    EXPECT_EQ(Var("s"), "aabaa");
    // An empty text returns 0 and s keeps its previous value.
    EXPECT_EQ(CallInt("QVStr_StringReplace", {Str(""), Str("a"), Str("b"), Int(1), Int(0)}, {"s"}), 0);
    EXPECT_EQ(Var("s"), "aabaa");
}

// SplitPath returns no value and writes the directory, the base name and the extension into the
// three named variables. Both '/' and '\\' count as separators; the directory has no trailing
// separator, and the extension has no dot.
TEST_F(StringBuiltins, SplitPathAndTrim) {
    Declare("d", VT_STRING, "x");
    Declare("n", VT_STRING, "x");
    Declare("e", VT_STRING, "x");
    EXPECT_EQ(Call("QVStr_SplitPath", {Str("/usr/lib/libz.so")}, {"d", "n", "e"}), nullptr);
    EXPECT_EQ(Var("d"), "/usr/lib");
    EXPECT_EQ(Var("n"), "libz");
    EXPECT_EQ(Var("e"), "so");
    EXPECT_EQ(Call("QVStr_SplitPath", {Str("c:\\dir\\file")}, {"d", "n", "e"}), nullptr);
    EXPECT_EQ(Var("d"), "c:\\dir");
    EXPECT_EQ(Var("n"), "file");
    // With no dot in the last part, the extension is stored as an empty string.
    EXPECT_EQ(Var("e"), "");
    EXPECT_EQ(Call("QVStr_SplitPath", {Str("")}, {"d", "n", "e"}), nullptr);  // nothing stored
    EXPECT_EQ(Var("n"), "file");

    Declare("t", VT_STRING, "x");
    // Trim removes spaces and tabs at both ends, keeps the inner space and returns the stored
    // length, 3.
    EXPECT_EQ(CallInt("QVStr_Trim", {Str(" \t a b \t")}, {"t"}), 3);
    EXPECT_EQ(Var("t"), "a b");
    // An empty input returns 0 and t keeps "a b".
    EXPECT_EQ(CallInt("QVStr_Trim", {Str("")}, {"t"}), 0);
    EXPECT_EQ(Var("t"), "a b");
}

// TokenValue(text, key, separator, delimiter) matches the key ignoring case ("B" finds "b") and
// drops the spaces around '='. It returns 1 on a match; a missing key returns -1 and empties v.
TEST_F(StringBuiltins, Tokens) {
    Declare("v", VT_STRING, "x");
    EXPECT_EQ(CallInt("QVStr_TokenValue", {Str("a=1; b = 2"), Str("B"), Char('='), Char(';')}, {"v"}), 1);
    EXPECT_EQ(Var("v"), "2");
    EXPECT_EQ(CallInt("QVStr_TokenValue", {Str("a=1; b = 2"), Str("c"), Char('='), Char(';')}, {"v"}), -1);
    EXPECT_EQ(Var("v"), "");
    // TokenGet(text, index, delimiter, skipEmpty) stores the token and returns the offset where
    // the next token starts. For "b" that is offset 4, just after "b,".
    EXPECT_EQ(CallInt("QVStr_TokenGet", {Str("a,b,c"), Int(1), Char(','), Int(0)}, {"v"}), 4);
    EXPECT_EQ(Var("v"), "b");
    // The last token has no next token, so the call returns -1 but still stores "c"; an index past
    // the end returns -1 and stores "".
    EXPECT_EQ(CallInt("QVStr_TokenGet", {Str("a,b,c"), Int(2), Char(','), Int(0)}, {"v"}), -1);
    EXPECT_EQ(Var("v"), "c");
    EXPECT_EQ(CallInt("QVStr_TokenGet", {Str("a,b,c"), Int(5), Char(','), Int(0)}, {"v"}), -1);
    EXPECT_EQ(Var("v"), "");
    // skipEmpty 1 skips the two empty leading fields, so index 0 is "a" and the next token, "b",
    // starts at offset 4.
    EXPECT_EQ(CallInt("QVStr_TokenGet", {Str(",,a,b"), Int(0), Char(','), Int(1)}, {"v"}), 4);
    EXPECT_EQ(Var("v"), "a");
    // An empty text returns 0 and leaves v as it was.
    EXPECT_EQ(CallInt("QVStr_TokenGet", {Str(""), Int(0), Char(','), Int(0)}, {"v"}), 0);
    EXPECT_EQ(Var("v"), "a");

    // GetTokenValue(text, n, key, keyLength) finds key=value within the first n bytes. It allows
    // spaces before '=' and strips the quotes, and quotes keep the inner space in the value.
    EXPECT_EQ(Call("QVStr_GetTokenValue", {Str("k1=v1 name ='x y' z"), Int(100), Str("name"), Int(4)}, {"v"}), nullptr);
    EXPECT_EQ(Var("v"), "x y");
    // A tab ends an unquoted value.
    EXPECT_EQ(Call("QVStr_GetTokenValue", {Str("id=42\tq"), Int(100), Str("id"), Int(2)}, {"v"}), nullptr);
    EXPECT_EQ(Var("v"), "42");
    EXPECT_EQ(Call("QVStr_GetTokenValue", {Str("id=4200"), Int(5), Str("id"), Int(2)}, {"v"}), nullptr);
    EXPECT_EQ(Var("v"), "42");  // cut at the first n bytes
    // A key followed by a space and no '=' has no value, so "" is stored.
    EXPECT_EQ(Call("QVStr_GetTokenValue", {Str("id 42"), Int(5), Str("id"), Int(2)}, {"v"}), nullptr);
    EXPECT_EQ(Var("v"), "");
}

// ConvertIntToCommaInt returns no value and writes the grouped digits into s. The BIGINT row shows
// grouping also works past the 64-bit range.
TEST_F(StringBuiltins, CommaGrouping) {
    Declare("s", VT_STRING, "");
    const struct {
        const ScriptValue* n;
        const char* text;
    } cases[] = {
        {Int(1234567), "1,234,567"},
        {Int(999), "999"},
        {Int(1000), "1,000"},
        {Int(-123), "-,123"},
        {Int(-1234), "-1,234"},
        {Int(0), "0"},
        {Number(VT_BIGINT, "123456789012345678901234"), "123,456,789,012,345,678,901,234"},
    };
    for (const auto& c : cases) {
        // c.text in the message identifies which row failed.
        EXPECT_EQ(Call("QVStr_ConvertIntToCommaInt", {c.n}, {"s"}), nullptr) << c.text;
        EXPECT_EQ(Var("s"), c.text);
    }
}

TEST_F(StringBuiltins, QueryEscapes) {
    Declare("q", VT_STRING, "x");
    // The decoder turns %41 into 'A' and '+' into a space, and %00 into a real NUL byte that is
    // kept. The return value, 6, is the decoded byte count, NUL included.
    EXPECT_EQ(CallInt("QVStr_Convert_QueryDecode", {Str("a%41+b%00c")}, {"q"}), 6);
    EXPECT_EQ(Var("q"), B({'a', 'A', ' ', 'b', 0, 'c'}));
    // Both the decoder and the encoder return -1 for an empty input.
    EXPECT_EQ(CallInt("QVStr_Convert_QueryDecode", {Str("")}, {"q"}), -1);
    // Mode 0 escapes the space and the newline with uppercase hex, and each escape is three bytes,
    // 6 in all.
    EXPECT_EQ(CallInt("QVStr_Convert_QueryEncode", {Str(" \n"), Int(0)}, {"q"}), 6);
    EXPECT_EQ(Var("q"), "%20%0A");
    // Mode 4 writes a space as '+' and leaves '&' as it is.
    EXPECT_EQ(CallInt("QVStr_Convert_QueryEncode", {Str("a b&1"), Int(4)}, {"q"}), 5);
    EXPECT_EQ(Var("q"), "a+b&1");
    EXPECT_EQ(CallInt("QVStr_Convert_QueryEncode", {Str(""), Int(0)}, {"q"}), -1);
}

// The variable as its own record (a variable alone, written where it is
// kept) and as a value of its own (written back).
TEST_F(StringBuiltins, SetCharAtKeepsLengthAndNuls) {
    // The same steps run twice: once with the variable itself as the target and once with a copy
    // of its value, so both ways of writing back are checked.
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "own");
        // The lambda reads s again on every call, so the copy always holds the result of the
        // previous write.
        auto set = [&](int32_t index, const ScriptValue* byte) {
            const ScriptValue* var = kept ? VarValue("s") : Keep(Value_Copy(VarValue("s")));
            return Call("QVStr_SetCharAt", {var, Int(index), byte}, {"s"});
        };
        DeclareBytes("s", B({'a', 0, 'c'}));
        // SetCharAt writes one byte in place: the length stays 3 and the NUL at index 1 survives.
        EXPECT_EQ(set(2, Char('Z')), nullptr);
        EXPECT_EQ(Var("s"), B({'a', 0, 'Z'}));
        // Writing a zero byte does not shorten the text either.
        EXPECT_EQ(set(0, Int(0)), nullptr);
        EXPECT_EQ(Var("s"), B({0, 0, 'Z'}));
        // Index 3, equal to the length, and index -1 are outside the text, so both writes are
        // ignored.
        EXPECT_EQ(set(3, Char('x')), nullptr);
        EXPECT_EQ(set(-1, Char('x')), nullptr);
        EXPECT_EQ(Var("s"), B({0, 0, 'Z'}));
    }
    Declare("n", VT_INT, "5");
    // An integer variable is not a string, so the call changes nothing.
    EXPECT_EQ(Call("QVStr_SetCharAt", {VarValue("n"), Int(0), Char('x')}, {"n"}), nullptr);  // not a string
    EXPECT_EQ(Var("n"), "5");
    // A value other than the variable (an expression the name starts) is
    // changed and stored into the variable.
    DeclareBytes("s", "abc");
    EXPECT_EQ(Call("QVStr_SetCharAt", {Str("xyzw"), Int(3), Char('!')}, {"s"}), nullptr);
    EXPECT_EQ(Var("s"), "xyz!");
}

// BytesToHexString(bytes, n, uppercase) writes two hex digits per byte and returns the text
// length. An n of 10 is cut to the three bytes that exist, and the NUL byte is converted like any
// other.
TEST_F(StringBuiltins, Hexadecimal) {
    Declare("h", VT_STRING, "x");
    DeclareBytes("raw", B({0x00, 0xAB, 0x10}));
    EXPECT_EQ(CallInt("QVStr_BytesToHexString", {VarValue("raw"), Int(10), Int(1)}, {"h"}), 6);
    EXPECT_EQ(Var("h"), "00AB10");
    // With n = 2 only two bytes are converted, and the third argument 0 selects lowercase digits.
    EXPECT_EQ(CallInt("QVStr_BytesToHexString", {VarValue("raw"), Int(2), Int(0)}, {"h"}), 4);
    EXPECT_EQ(Var("h"), "00ab");
    // n = 0 returns 0 and leaves h with its earlier text.
    EXPECT_EQ(CallInt("QVStr_BytesToHexString", {VarValue("raw"), Int(0), Int(0)}, {"h"}), 0);
    EXPECT_EQ(Var("h"), "00ab");

    Declare("b", VT_STRING, "x");
    // HexStringToBytes(text, n) returns the byte count. Here the odd trailing digit '4' becomes a
    // byte of its own, 0x04.
    EXPECT_EQ(CallInt("QVStr_HexStringToBytes", {Str("414"), Int(3)}, {"b"}), 2);
    EXPECT_EQ(Var("b"), B({0x41, 0x04}));
    EXPECT_EQ(CallInt("QVStr_HexStringToBytes", {Str("4142"), Int(3)}, {"b"}), 2);
    EXPECT_EQ(Var("b"), B({0x41, 0x42}));
    // An n larger than the text stops at the text's six digits, and the zero bytes are kept.
    EXPECT_EQ(CallInt("QVStr_HexStringToBytes", {Str("00ff00"), Int(100)}, {"b"}), 3);
    EXPECT_EQ(Var("b"), B({0x00, 0xFF, 0x00}));
    EXPECT_EQ(CallInt("QVStr_HexStringToBytes", {Str("4"), Int(1)}, {"b"}), 0);
    EXPECT_EQ(Var("b"), B({0x00, 0xFF, 0x00}));
}

// Utf8ToUtf16(text, n) converts n input bytes into little-endian 16-bit units, so n = 1 converts
// only the 'A'.
TEST_F(StringBuiltins, Utf8AndUtf16) {
    EXPECT_EQ(CallText("QVStr_Utf8ToUtf16", {Str("AB"), Int(2)}), B({0x41, 0, 0x42, 0}));
    EXPECT_EQ(CallText("QVStr_Utf8ToUtf16", {Str("AB"), Int(1)}), B({0x41, 0}));
    // A two-byte sequence and a three-byte sequence each become one 16-bit unit, so 5 input bytes
    // give 4 output bytes.
    EXPECT_EQ(CallText("QVStr_Utf8ToUtf16", {Str(B({0xC3, 0xA9, 0xE2, 0x82, 0xAC})), Int(5)}),
              B({0xE9, 0, 0xAC, 0x20}));
    // A NUL byte in the input becomes a zero unit and does not end the conversion.
    EXPECT_EQ(CallText("QVStr_Utf8ToUtf16", {Str(B({'A', 0x00, 'B'})), Int(3)}), B({0x41, 0, 0, 0, 0x42, 0}));
    EXPECT_EQ(CallText("QVStr_Utf8ToUtf16", {Str("AB"), Int(0)}), "");
    // In Utf16ToUtf8, n counts 16-bit units. An n of 9 is cut to the two units in the four-byte
    // text.
    EXPECT_EQ(CallText("QVStr_Utf16ToUtf8", {Str(B({'A', 0x00, 'B', 0x00})), Int(2)}), "AB");
    EXPECT_EQ(CallText("QVStr_Utf16ToUtf8", {Str(B({'A', 0x00, 'B', 0x00})), Int(9)}), "AB");
    EXPECT_EQ(CallText("QVStr_Utf16ToUtf8", {Str(B({0xE9, 0x00, 0xAC, ' '})), Int(2)}), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(CallText("QVStr_Utf16ToUtf8", {Str("A"), Int(1)}), "");  // no whole unit
    // A zero unit between 'A' and 'B' comes out as a NUL byte in the UTF-8 text.
    EXPECT_EQ(CallText("QVStr_Utf16ToUtf8", {Str(B({'A', 0x00, 0x00, 0x00, 'B', 0x00})), Int(3)}), B({'A', 0, 'B'}));
}

// BASE64Encode encodes the first n bytes: n = 2 of "Man" leaves a partial group, padded with '='.
TEST_F(StringBuiltins, Base64AndUudecode) {
    EXPECT_EQ(CallText("QVStr_BASE64Encode", {Str(B({0x00})), Int(1)}), "AA==");
    EXPECT_EQ(CallText("QVStr_BASE64Encode", {Str("Man"), Int(3)}), "TWFu");
    EXPECT_EQ(CallText("QVStr_BASE64Encode", {Str("Man"), Int(2)}), "TWE=");
    // NUL bytes are encoded like any other byte, and the decode below turns "YQBi" back into the
    // same three bytes.
    EXPECT_EQ(CallText("QVStr_BASE64Encode", {Str(B({'a', 0x00, 'b'})), Int(3)}), "YQBi");
    EXPECT_EQ(CallText("QVStr_BASE64Encode", {Str("Man"), Int(0)}), "");
    EXPECT_EQ(CallText("QVStr_BASE64Decode", {Str("YQBi"), Int(4)}), B({'a', 0, 'b'}));
    EXPECT_EQ(CallText("QVStr_BASE64Decode", {Str("TWFu"), Int(0)}), "");
    EXPECT_EQ(CallText("QVStr_UUDecode", {Str("#86)C\n"), Int(6)}), "abc");
    // A length of 0 gives an empty result, for UUDecode as for the base64 calls.
    EXPECT_EQ(CallText("QVStr_UUDecode", {Str("#86)C\n"), Int(0)}), "");
}

TEST_F(StringBuiltins, UrlEscapes) {
    // With mode 2, the '/' is escaped as well as the space.
    EXPECT_EQ(CallText("QVStr_URLEncode", {Str("a b/c"), Int(2)}), "a%20b%2Fc");
    EXPECT_EQ(CallText("QVStr_URLEncode", {Str(""), Int(2)}), "");
    EXPECT_EQ(CallText("QVStr_URLDecode", {Str("a%20b%2Fc")}), "a b/c");
    EXPECT_EQ(CallText("QVStr_URLDecode", {Str("")}), "");
    // A decoded run that is UTF-8 goes through the ANSI conversion, which ends
    // at a NUL: "%00" leaves nothing.
    EXPECT_EQ(CallText("QVStr_URLDecode", {Str("a%00b")}), "ab");
    // 0xFF followed by 'A' is not valid UTF-8, so the decoded bytes are returned as they are.
    EXPECT_EQ(CallText("QVStr_URLDecode", {Str("%ff%41")}), B({0xFF, 'A'}));
}

// UnicodeConvertEncode(target, source, text) takes the target character set first: this first call
// converts from UTF-8 to UTF-16LE.
TEST_F(StringBuiltins, CharacterSetConversion) {
    EXPECT_EQ(CallText("QVStr_UnicodeConvertEncode", {Str("UTF-16LE"), Str("UTF-8"), Str(B({'A', 0xC3, 0xA9}))}),
              B({0x41, 0, 0xE9, 0}));
    // The whole value is converted, so the NUL byte in the middle and the 'x' after it are kept.
    EXPECT_EQ(CallText("QVStr_UnicodeConvertEncode", {Str("UTF-8"), Str("ISO-8859-1"), Str(B({0xE9, 0x00, 'x'}))}),
              B({0xC3, 0xA9, 0, 'x'}));
    // An unknown set name, and an empty input, give an empty result.
    EXPECT_EQ(CallText("QVStr_UnicodeConvertEncode", {Str("NO-SUCH-SET"), Str("UTF-8"), Str("abc")}), "");
    EXPECT_EQ(CallText("QVStr_UnicodeConvertEncode", {Str("UTF-8"), Str("UTF-8"), Str("")}), "");
    // Input that cannot be converted ends the output there.
    EXPECT_EQ(
        CallText("QVStr_UnicodeConvertEncode", {Str("ASCII"), Str("UTF-8"), Str(B({'a', 'b', 0xC3, 0xA9, 'c', 'd'}))}),
        "ab");
}

// The script generator is seeded before the random bytes are drawn, so the two Runtime_Rand values
// checked afterwards show whether MakeRandomBytes used or reseeded that generator.
TEST_F(StringBuiltins, RandomBytesComeFromTheSystemAndLeaveRandAlone) {
    Runtime_Srand(1);
    const std::string a = CallText("QVStr_MakeRandomBytes", {Int(64)});
    const std::string b = CallText("QVStr_MakeRandomBytes", {Int(64)});
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(b.size(), 64u);
    EXPECT_NE(a, b);  // two calls within the same second differ
    // The script's generator was not reseeded: seed 1 still starts 41, 18467.
    EXPECT_EQ(Runtime_Rand(), 41);
    EXPECT_EQ(Runtime_Rand(), 18467);
    EXPECT_EQ(CallText("QVStr_MakeRandomBytes", {Int(3)}).size(), 3u);
    // Zero and negative counts give an empty result rather than an error.
    EXPECT_EQ(CallText("QVStr_MakeRandomBytes", {Int(0)}), "");
    EXPECT_EQ(CallText("QVStr_MakeRandomBytes", {Int(-4)}), "");
    EXPECT_EQ(Call("QVStr_MakeRandomBytes", {Str("3")}), nullptr);  // a string for the count
    // Over many bytes every high bit shows up (no byte is forced below 128).
    const std::string many = CallText("QVStr_MakeRandomBytes", {Int(4096)});
    int high[8] = {};
    // Splits the 4096 bytes into 8 groups by position modulo 8, 512 bytes each, and counts the
    // bytes with the high bit set in each group.
    for (size_t i = 0; i < many.size(); ++i) high[i % 8] += (uint8_t(many[i]) >= 128);
    for (int h : high) EXPECT_GT(h, 0);
}

// GetRealPath works on the text alone. A relative path is joined to the current directory, and
// ".." removes the component before it even when that directory does not exist. "." and doubled
// separators disappear, and backslashes become '/'.
TEST_F(StringBuiltins, RealPathIsLexical) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // When the current directory is "/", base is empty so that the expected path is "/x.txt"
    // rather than "//x.txt".
    const std::string base = std::string(cwd) == "/" ? "" : cwd;
    EXPECT_EQ(CallText("QVStr_GetRealPath", {Str("no_such_dir/../x.txt")}), base + "/x.txt");
    EXPECT_EQ(CallText("QVStr_GetRealPath", {Str("/a/./b//c/..")}), "/a/b");
    EXPECT_EQ(CallText("QVStr_GetRealPath", {Str("\\a\\b")}), "/a/b");
    EXPECT_EQ(CallText("QVStr_GetRealPath", {Str("")}), "");
    // The result is limited to 259 bytes.
    const std::string longPath = "/" + std::string(300, 'x');
    // A 301-byte path is longer than the limit, so the result is empty.
    EXPECT_EQ(CallText("QVStr_GetRealPath", {Str(longPath)}), "");
}

}  // namespace
