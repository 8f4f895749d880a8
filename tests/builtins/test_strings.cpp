// The QVStr_* builtins called through the builtin table.
#include <unistd.h>

#include <string>
#include <vector>

#include "builtin_call_fixture.h"
#include "builtins/runtime_lib.h"

namespace {

using builtin_fixture::BuiltinCallTest;
using StringBuiltins = BuiltinCallTest;

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(char(b));
    return s;
}

TEST_F(StringBuiltins, SearchingAndTesting) {
    struct Case {
        const char* call;
        int64_t result;
    } cases[] = {
        {"QVStr_IndexOf(\"abc\", 'c', 0)", 2},
        {"QVStr_IndexOf(\"abc\", 99, 3)", -1},
        {"QVStr_IndexOf(\"abc\", 97, -1)", -1},
        {"QVStr_IndexOf(\"abc\", 0, 0)", -1},
        {"QVStr_IndexOf(\"\", 97, 0)", -1},
        {"QVStr_IndexOf(\"ab\\x00c\", 99, 0)", -1},  // the text ends at its NUL byte
        {"QVStr_LastIndexOf(\"abcabc\", 'c', 1)", 5},
        {"QVStr_LastIndexOf(\"abcabc\", 'a', 1)", 3},
        {"QVStr_LastIndexOf(\"abcabc\", 'z', 0)", 0},
        {"QVStr_LastIndexOf(\"abcabc\", 'a', 7)", -1},
        {"QVStr_LastIndexOf(\"\", 'a', 0)", -1},
        {"QVStr_StartsWith(\"Hello\", \"he\", 1)", 1},
        {"QVStr_StartsWith(\"Hello\", \"he\", 0)", 0},
        {"QVStr_StartsWith(\"Hello\", \"\", 0)", 0},
        {"QVStr_EndsWith(\"Hello\", \"LLO\", 1)", 1},
        {"QVStr_EndsWith(\"Hello\", \"LLO\", 0)", 0},
        {"QVStr_TokenCount(\"a,b,c\", ',', 0)", 3},
        {"QVStr_TokenCount(\",,a,b\", ',', 1)", 2},
        {"QVStr_TokenCount(\"\", ',', 0)", 0},
        {"QVStr_CharAt(\"abc\", 1)", 'b'},
        {"QVStr_CharAt(\"abc\", 3)", 0},
        {"QVStr_CharAt(\"abc\", -1)", 0},
        {"QVStr_CharAt(\"a\\x00\\xFF\", 2)", 255},  // bytes after a NUL are reachable
        {"QVStr_IsUtf8(\"\\xC3\\xA9\", 2)", 1},
        {"QVStr_IsUtf8(\"\\xC3\\xA9\", 1)", 0},
        {"QVStr_IsUtf8(\"abc\", 0)", 0},
        {"QVStr_DetectEncoding(\"abc\", 0)", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CallInt(c.call), c.result) << c.call;
    EXPECT_EQ(CallTag("QVStr_StartsWith(\"ab\", \"a\", 0)"), VT_BYTE);
    EXPECT_EQ(CallTag("QVStr_CharAt(\"ab\", 0)"), VT_BYTE);
    EXPECT_EQ(CallTag("QVStr_IndexOf(\"ab\", 97, 0)"), VT_INT);
    EXPECT_NE(CallInt("QVStr_DetectEncoding(\"\\xEF\\xBB\\xBFabc\", 6)"), 0);
}

TEST_F(StringBuiltins, FindKeywordComparesBytesWithNuls) {
    DeclareBytes("d", B({'x', 0, 'k', 'e', 'y', 0, 'z'}));
    DeclareBytes("k", B({'y', 0, 'z'}));
    EXPECT_EQ(CallInt("QVStr_FindKeyword(d, 7, \"key\", 3)"), 2);
    EXPECT_EQ(CallInt("QVStr_FindKeyword(d, 100, k, 100)"), 4);
    EXPECT_EQ(CallInt("QVStr_FindKeyword(d, 5, k, 3)"), 0);  // beyond the first n bytes
    EXPECT_EQ(CallInt("QVStr_FindKeyword(\"keyword\", 7, \"key\", 3)"), 0);  // found at offset 0
    EXPECT_EQ(CallInt("QVStr_FindKeyword(\"abc\", 3, \"zz\", 2)"), 0);
    EXPECT_EQ(CallInt("QVStr_FindKeyword(\"\", 3, \"a\", 1)"), 0);
}

TEST_F(StringBuiltins, WrongArgumentClassGivesNoValue) {
    std::string rest;
    EXPECT_EQ(Call("QVStr_IndexOf(5, 97, 0);", &rest), nullptr);
    EXPECT_EQ(Call("QVStr_IndexOf(\"abc\", \"a\", 0);", &rest), nullptr);
    EXPECT_EQ(rest, ", 0);");
    EXPECT_EQ(Call("QVStr_BASE64Encode(\"a\", 1.5)"), nullptr);
    EXPECT_EQ(Call("QVStr_Trim(\"s\", \"a\")"), nullptr);  // the variable must be a name
    EXPECT_EQ(Call("QVStr_MakeRandomBytes(\"3\")"), nullptr);
}

TEST_F(StringBuiltins, NumbersInTheRadix) {
    ScriptValue* v = Call("QVStr_StringToInteger(\"-12345678901234567890123\")");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tag, VT_BIGINT);
    Value_Free(v);
    Declare("big", VT_BIGINT, "0");
    Declare("f", VT_BIGFLOAT, "0");
    v = Call("QVStr_StringToInteger(\"-12345678901234567890123\")");
    Interpreter_AssignVariable(&ip, "big", v);
    Value_Free(v);
    EXPECT_EQ(Var("big"), "-12345678901234567890123");
    v = Call("QVStr_StringToFloat(\"2.5\")");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tag, VT_BIGFLOAT);
    Interpreter_AssignVariable(&ip, "f", v);
    Value_Free(v);
    EXPECT_EQ(Var("f"), "2.5");
    EXPECT_EQ(CallInt("QVStr_StringToInteger(\"\")"), 0);
}

TEST_F(StringBuiltins, Substring) {
    Declare("s", VT_STRING, "old");
    EXPECT_EQ(CallInt("QVStr_Substring(s, \"abcdef\", 1, 3)"), 2);
    EXPECT_EQ(Var("s"), "bc");
    EXPECT_EQ(CallInt("QVStr_Substring(s, \"abcdef\", 1, -1)"), 5);
    EXPECT_EQ(Var("s"), "bcdef");
    Declare("s", VT_STRING, "old");
    EXPECT_EQ(CallInt("QVStr_Substring(s, \"abcdef\", 1, -5)"), -6);
    EXPECT_EQ(Var("s"), "old");
    EXPECT_EQ(CallInt("QVStr_Substring(s, \"abcdef\", 4, 2)"), 0);
    EXPECT_EQ(CallInt("QVStr_Substring(s, \"abcdef\", 9, -1)"), 0);
    EXPECT_EQ(CallInt("QVStr_Substring(s, \"abcdef\", 2, 100)"), 4);
    EXPECT_EQ(Var("s"), "cdef");
    EXPECT_EQ(Var("s"), "cdef");
    // The text is cut at its first NUL byte.
    EXPECT_EQ(CallInt("QVStr_Substring(s, \"ab\\x00cd\", 0, -1)"), 2);
    EXPECT_EQ(Var("s"), "ab");
}

TEST_F(StringBuiltins, StringReplace) {
    Declare("s", VT_STRING, "old");
    EXPECT_EQ(CallInt("QVStr_StringReplace(s, \"abc\", \"abcd\", \"x\", 0, 0)"), 0);
    EXPECT_EQ(Var("s"), "old");
    EXPECT_EQ(CallInt("QVStr_StringReplace(s, \"abc\", \"abcd\", \"\", 0, 0)"), 0);
    EXPECT_EQ(Var("s"), "abc");
    EXPECT_EQ(CallInt("QVStr_StringReplace(s, \"aaa\", \"aa\", \"a\", 1, 0)"), 2);
    EXPECT_EQ(Var("s"), "a");
    EXPECT_EQ(CallInt("QVStr_StringReplace(s, \"aaa\", \"aa\", \"a\", 0, 0)"), 1);
    EXPECT_EQ(Var("s"), "aa");
    EXPECT_EQ(CallInt("QVStr_StringReplace(s, \"a-A-a\", \"a\", \"<b>\", 1, 1)"), 3);
    EXPECT_EQ(Var("s"), "<b>-<b>-<b>");
    EXPECT_EQ(CallInt("QVStr_StringReplace(s, \"a-A-a\", \"a\", \"xx\", 1, 0)"), 2);
    EXPECT_EQ(Var("s"), "xx-A-xx");
    // A replacement holding the search text ends after one pass.
    EXPECT_EQ(CallInt("QVStr_StringReplace(s, \"aba\", \"a\", \"aa\", 1, 0)"), 2);
    EXPECT_EQ(Var("s"), "aabaa");
    EXPECT_EQ(CallInt("QVStr_StringReplace(s, \"\", \"a\", \"b\", 1, 0)"), 0);
    EXPECT_EQ(Var("s"), "aabaa");
}

TEST_F(StringBuiltins, SplitPathAndTrim) {
    Declare("d", VT_STRING, "x");
    Declare("n", VT_STRING, "x");
    Declare("e", VT_STRING, "x");
    EXPECT_EQ(Call("QVStr_SplitPath(\"/usr/lib/libz.so\", d, n, e)"), nullptr);
    EXPECT_EQ(Var("d"), "/usr/lib");
    EXPECT_EQ(Var("n"), "libz");
    EXPECT_EQ(Var("e"), "so");
    EXPECT_EQ(Call("QVStr_SplitPath(\"c:\\\\dir\\\\file\", d, n, e)"), nullptr);
    EXPECT_EQ(Var("d"), "c:\\dir");
    EXPECT_EQ(Var("n"), "file");
    EXPECT_EQ(Var("e"), "");
    EXPECT_EQ(Call("QVStr_SplitPath(\"\", d, n, e)"), nullptr);  // nothing stored
    EXPECT_EQ(Var("n"), "file");

    Declare("t", VT_STRING, "x");
    EXPECT_EQ(CallInt("QVStr_Trim(t, \" \\t a b \\t\")"), 3);
    EXPECT_EQ(Var("t"), "a b");
    EXPECT_EQ(CallInt("QVStr_Trim(t, \"\")"), 0);
    EXPECT_EQ(Var("t"), "a b");
}

TEST_F(StringBuiltins, Tokens) {
    Declare("v", VT_STRING, "x");
    EXPECT_EQ(CallInt("QVStr_TokenValue(v, \"a=1; b = 2\", \"B\", '=', ';')"), 1);
    EXPECT_EQ(Var("v"), "2");
    EXPECT_EQ(CallInt("QVStr_TokenValue(v, \"a=1; b = 2\", \"c\", '=', ';')"), -1);
    EXPECT_EQ(Var("v"), "");
    EXPECT_EQ(CallInt("QVStr_TokenGet(v, \"a,b,c\", 1, ',', 0)"), 4);
    EXPECT_EQ(Var("v"), "b");
    EXPECT_EQ(CallInt("QVStr_TokenGet(v, \"a,b,c\", 2, ',', 0)"), -1);
    EXPECT_EQ(Var("v"), "c");
    EXPECT_EQ(CallInt("QVStr_TokenGet(v, \"a,b,c\", 5, ',', 0)"), -1);
    EXPECT_EQ(Var("v"), "");
    EXPECT_EQ(CallInt("QVStr_TokenGet(v, \",,a,b\", 0, ',', 1)"), 4);
    EXPECT_EQ(Var("v"), "a");
    EXPECT_EQ(CallInt("QVStr_TokenGet(v, \"\", 0, ',', 0)"), 0);
    EXPECT_EQ(Var("v"), "a");

    EXPECT_EQ(Call("QVStr_GetTokenValue(\"k1=v1 name ='x y' z\", 100, \"name\", 4, v)"), nullptr);
    EXPECT_EQ(Var("v"), "x y");
    EXPECT_EQ(Call("QVStr_GetTokenValue(\"id=42\\tq\", 100, \"id\", 2, v)"), nullptr);
    EXPECT_EQ(Var("v"), "42");
    EXPECT_EQ(Call("QVStr_GetTokenValue(\"id=4200\", 5, \"id\", 2, v)"), nullptr);
    EXPECT_EQ(Var("v"), "42");  // cut at the first n bytes
    EXPECT_EQ(Call("QVStr_GetTokenValue(\"id 42\", 5, \"id\", 2, v)"), nullptr);
    EXPECT_EQ(Var("v"), "");
}

TEST_F(StringBuiltins, CommaGrouping) {
    Declare("s", VT_STRING, "");
    struct Case {
        const char* call;
        const char* text;
    } cases[] = {
        {"QVStr_ConvertIntToCommaInt(1234567, s)", "1,234,567"},
        {"QVStr_ConvertIntToCommaInt(999, s)", "999"},
        {"QVStr_ConvertIntToCommaInt(1000, s)", "1,000"},
        {"QVStr_ConvertIntToCommaInt(-123, s)", "-,123"},
        {"QVStr_ConvertIntToCommaInt(-1234, s)", "-1,234"},
        {"QVStr_ConvertIntToCommaInt(0, s)", "0"},
        {"QVStr_ConvertIntToCommaInt(123456789012345678901234, s)", "123,456,789,012,345,678,901,234"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call(c.call), nullptr) << c.call;
        EXPECT_EQ(Var("s"), c.text) << c.call;
    }
}

TEST_F(StringBuiltins, QueryEscapes) {
    Declare("q", VT_STRING, "x");
    EXPECT_EQ(CallInt("QVStr_Convert_QueryDecode(q, \"a%41+b%00c\")"), 6);
    EXPECT_EQ(Var("q"), B({'a', 'A', ' ', 'b', 0, 'c'}));
    EXPECT_EQ(CallInt("QVStr_Convert_QueryDecode(q, \"\")"), -1);
    EXPECT_EQ(CallInt("QVStr_Convert_QueryEncode(q, \" \\n\", 0)"), 6);
    EXPECT_EQ(Var("q"), "%20%0A");
    EXPECT_EQ(CallInt("QVStr_Convert_QueryEncode(q, \"a b&1\", 4)"), 5);
    EXPECT_EQ(Var("q"), "a+b&1");
    EXPECT_EQ(CallInt("QVStr_Convert_QueryEncode(q, \"\", 0)"), -1);
}

TEST_F(StringBuiltins, SetCharAtKeepsLengthAndNuls) {
    DeclareBytes("s", B({'a', 0, 'c'}));
    EXPECT_EQ(Call("QVStr_SetCharAt(s, 2, 'Z')"), nullptr);
    EXPECT_EQ(Var("s"), B({'a', 0, 'Z'}));
    EXPECT_EQ(Call("QVStr_SetCharAt(s, 0, 0)"), nullptr);
    EXPECT_EQ(Var("s"), B({0, 0, 'Z'}));
    EXPECT_EQ(Call("QVStr_SetCharAt(s, 3, 'x')"), nullptr);
    EXPECT_EQ(Call("QVStr_SetCharAt(s, -1, 'x')"), nullptr);
    EXPECT_EQ(Var("s"), B({0, 0, 'Z'}));
    Declare("n", VT_INT, "5");
    EXPECT_EQ(Call("QVStr_SetCharAt(n, 0, 'x')"), nullptr);  // not a string
    EXPECT_EQ(Var("n"), "5");
}

TEST_F(StringBuiltins, Hexadecimal) {
    Declare("h", VT_STRING, "x");
    DeclareBytes("raw", B({0x00, 0xAB, 0x10}));
    EXPECT_EQ(CallInt("QVStr_BytesToHexString(h, raw, 10, 1)"), 6);
    EXPECT_EQ(Var("h"), "00AB10");
    EXPECT_EQ(CallInt("QVStr_BytesToHexString(h, raw, 2, 0)"), 4);
    EXPECT_EQ(Var("h"), "00ab");
    EXPECT_EQ(CallInt("QVStr_BytesToHexString(h, raw, 0, 0)"), 0);
    EXPECT_EQ(Var("h"), "00ab");

    Declare("b", VT_STRING, "x");
    EXPECT_EQ(CallInt("QVStr_HexStringToBytes(b, \"414\", 3)"), 2);
    EXPECT_EQ(Var("b"), B({0x41, 0x04}));
    EXPECT_EQ(CallInt("QVStr_HexStringToBytes(b, \"4142\", 3)"), 2);
    EXPECT_EQ(Var("b"), B({0x41, 0x42}));
    EXPECT_EQ(CallInt("QVStr_HexStringToBytes(b, \"00ff00\", 100)"), 3);
    EXPECT_EQ(Var("b"), B({0x00, 0xFF, 0x00}));
    EXPECT_EQ(CallInt("QVStr_HexStringToBytes(b, \"4\", 1)"), 0);
    EXPECT_EQ(Var("b"), B({0x00, 0xFF, 0x00}));
}

TEST_F(StringBuiltins, Utf8AndUtf16) {
    EXPECT_EQ(CallText("QVStr_Utf8ToUtf16(\"AB\", 2)"), B({0x41, 0, 0x42, 0}));
    EXPECT_EQ(CallText("QVStr_Utf8ToUtf16(\"AB\", 1)"), B({0x41, 0}));
    EXPECT_EQ(CallText("QVStr_Utf8ToUtf16(\"\\xC3\\xA9\\xE2\\x82\\xAC\", 5)"), B({0xE9, 0, 0xAC, 0x20}));
    EXPECT_EQ(CallText("QVStr_Utf8ToUtf16(\"A\\x00B\", 3)"), B({0x41, 0, 0, 0, 0x42, 0}));
    EXPECT_EQ(CallText("QVStr_Utf8ToUtf16(\"AB\", 0)"), "");
    EXPECT_EQ(CallText("QVStr_Utf16ToUtf8(\"A\\x00B\\x00\", 2)"), "AB");
    EXPECT_EQ(CallText("QVStr_Utf16ToUtf8(\"A\\x00B\\x00\", 9)"), "AB");
    EXPECT_EQ(CallText("QVStr_Utf16ToUtf8(\"\\xE9\\x00\\xAC\\x20\", 2)"), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(CallText("QVStr_Utf16ToUtf8(\"A\", 1)"), "");  // no whole unit
    EXPECT_EQ(CallText("QVStr_Utf16ToUtf8(\"A\\x00\\x00\\x00B\\x00\", 3)"), B({'A', 0, 'B'}));
}

TEST_F(StringBuiltins, Base64AndUudecode) {
    EXPECT_EQ(CallText("QVStr_BASE64Encode(\"\\x00\", 1)"), "AA==");
    EXPECT_EQ(CallText("QVStr_BASE64Encode(\"Man\", 3)"), "TWFu");
    EXPECT_EQ(CallText("QVStr_BASE64Encode(\"Man\", 2)"), "TWE=");
    EXPECT_EQ(CallText("QVStr_BASE64Encode(\"a\\x00b\", 3)"), "YQBi");
    EXPECT_EQ(CallText("QVStr_BASE64Encode(\"Man\", 0)"), "");
    EXPECT_EQ(CallText("QVStr_BASE64Decode(\"YQBi\", 4)"), B({'a', 0, 'b'}));
    EXPECT_EQ(CallText("QVStr_BASE64Decode(\"TWFu\", 0)"), "");
    EXPECT_EQ(CallText("QVStr_UUDecode(\"#86)C\\n\", 6)"), "abc");
    EXPECT_EQ(CallText("QVStr_UUDecode(\"#86)C\\n\", 0)"), "");
}

TEST_F(StringBuiltins, UrlEscapes) {
    EXPECT_EQ(CallText("QVStr_URLEncode(\"a b/c\", 2)"), "a%20b%2Fc");
    EXPECT_EQ(CallText("QVStr_URLEncode(\"\", 2)"), "");
    EXPECT_EQ(CallText("QVStr_URLDecode(\"a%20b%2Fc\")"), "a b/c");
    EXPECT_EQ(CallText("QVStr_URLDecode(\"\")"), "");
    // A decoded run that is UTF-8 goes through the ANSI conversion, which ends
    // at a NUL: "%00" leaves nothing.
    EXPECT_EQ(CallText("QVStr_URLDecode(\"a%00b\")"), "ab");
    EXPECT_EQ(CallText("QVStr_URLDecode(\"%ff%41\")"), B({0xFF, 'A'}));
}

TEST_F(StringBuiltins, CharacterSetConversion) {
    EXPECT_EQ(CallText("QVStr_UnicodeConvertEncode(\"UTF-16LE\", \"UTF-8\", \"A\\xC3\\xA9\")"),
              B({0x41, 0, 0xE9, 0}));
    EXPECT_EQ(CallText("QVStr_UnicodeConvertEncode(\"UTF-8\", \"ISO-8859-1\", \"\\xE9\\x00x\")"),
              B({0xC3, 0xA9, 0, 'x'}));
    EXPECT_EQ(CallText("QVStr_UnicodeConvertEncode(\"NO-SUCH-SET\", \"UTF-8\", \"abc\")"), "");
    EXPECT_EQ(CallText("QVStr_UnicodeConvertEncode(\"UTF-8\", \"UTF-8\", \"\")"), "");
    // Input that cannot be converted ends the output there.
    EXPECT_EQ(CallText("QVStr_UnicodeConvertEncode(\"ASCII\", \"UTF-8\", \"ab\\xC3\\xA9cd\")"), "ab");
}

TEST_F(StringBuiltins, RandomBytesComeFromTheSystemAndLeaveRandAlone) {
    Runtime_Srand(1);
    const std::string a = CallText("QVStr_MakeRandomBytes(64)");
    const std::string b = CallText("QVStr_MakeRandomBytes(64)");
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(b.size(), 64u);
    EXPECT_NE(a, b);  // two calls within the same second differ
    // The script's generator was not reseeded: seed 1 still starts 41, 18467.
    EXPECT_EQ(Runtime_Rand(), 41);
    EXPECT_EQ(Runtime_Rand(), 18467);
    EXPECT_EQ(CallText("QVStr_MakeRandomBytes(3)").size(), 3u);
    EXPECT_EQ(CallText("QVStr_MakeRandomBytes(0)"), "");
    EXPECT_EQ(CallText("QVStr_MakeRandomBytes(-4)"), "");
    // Over many bytes every high bit shows up (no byte is forced below 128).
    const std::string many = CallText("QVStr_MakeRandomBytes(4096)");
    int high[8] = {};
    for (size_t i = 0; i < many.size(); ++i) high[i % 8] += (uint8_t(many[i]) >= 128);
    for (int h : high) EXPECT_GT(h, 0);
}

TEST_F(StringBuiltins, RealPathIsLexical) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string base = std::string(cwd) == "/" ? "" : cwd;
    EXPECT_EQ(CallText("QVStr_GetRealPath(\"no_such_dir/../x.txt\")"), base + "/x.txt");
    EXPECT_EQ(CallText("QVStr_GetRealPath(\"/a/./b//c/..\")"), "/a/b");
    EXPECT_EQ(CallText("QVStr_GetRealPath(\"\\\\a\\\\b\")"), "/a/b");
    EXPECT_EQ(CallText("QVStr_GetRealPath(\"\")"), "");
    // The result is limited to 259 bytes.
    const std::string longPath = "/" + std::string(300, 'x');
    const std::string call = "QVStr_GetRealPath(\"" + longPath + "\")";
    EXPECT_EQ(CallText(call.c_str()), "");
}

}  // namespace
