// Every string, memory and bit-string builtin called with random byte strings,
// extreme integers and variables of every width: no call may read or write
// outside its values (checked by the sanitizers), and every string result
// keeps an explicit length.
#include <cstdio>
#include <random>
#include <string>

#include "builtin_call_fixture.h"

namespace {

using builtin_fixture::BuiltinCallTest;
using BuiltinRobustness = BuiltinCallTest;

struct Signature {
    const char* name;
    // One letter per argument, in order; the generator picks a value of that class.
    const char* args;  // s string, i integer, v output variable
};

const Signature kSignatures[] = {
    {"QVStr_IndexOf", "sii"},
    {"QVStr_LastIndexOf", "sii"},
    {"QVStr_StringToInteger", "s"},
    {"QVStr_StringToFloat", "s"},
    {"QVStr_Substring", "vsii"},
    {"QVStr_StringReplace", "vsssii"},
    {"QVStr_StartsWith", "ssi"},
    {"QVStr_EndsWith", "ssi"},
    {"QVStr_SplitPath", "svvv"},
    {"QVStr_Trim", "vs"},
    {"QVStr_TokenValue", "vssii"},
    {"QVStr_TokenGet", "vsiii"},
    {"QVStr_TokenCount", "sii"},
    {"QVStr_FindKeyword", "sisi"},
    {"QVStr_GetTokenValue", "sisiv"},
    {"QVStr_ConvertIntToCommaInt", "iv"},
    {"QVStr_Convert_QueryDecode", "vs"},
    {"QVStr_Convert_QueryEncode", "vsi"},
    {"QVStr_CharAt", "si"},
    {"QVStr_SetCharAt", "vii"},
    {"QVStr_Utf8ToUtf16", "si"},
    {"QVStr_Utf16ToUtf8", "si"},
    {"QVStr_IsUtf8", "si"},
    {"QVStr_UUDecode", "si"},
    {"QVStr_BASE64Encode", "si"},
    {"QVStr_BASE64Decode", "si"},
    {"QVStr_URLDecode", "s"},
    {"QVStr_URLEncode", "si"},
    {"QVStr_DetectEncoding", "si"},
    {"QVStr_BytesToHexString", "vsii"},
    {"QVStr_HexStringToBytes", "vsi"},
    {"QVStr_UnicodeConvertEncode", "sss"},
    {"QVStr_MakeRandomBytes", "i"},
    {"QVStr_GetRealPath", "s"},
    {"memset", "viii"},
    {"memcpy", "vsiii"},
    {"memcmp", "ssiii"},
    {"malloc", "i"},
    {"sizeof", "s"},
    {"mempack", "sss"},
    {"memunpack", "svvv"},
    {"BITPROC_MakeBitString", "siiii"},
    {"BITPROC_RightShiftString", "si"},
    {"BITPROC_LeftShiftString", "si"},
    {"BITPROC_XorMask", "sisi"},
};

// Declared again before each round with one type each. Index 0 is a string, 1 to 8 are integer
// widths, then a big integer, a float and an empty string.
const char* kVariables[] = {"vs", "vc", "vb", "v16", "vu16", "vi", "vu32", "v64", "vu64", "vbig", "vf", "vz"};
// Values at the edges: 0, -1, the limits of a 32-bit int, 255 and 256 around a byte, and 7, 8 and
// 9 around a byte's bit count.
const char* kIntegers[] = {"0",  "1",  "2",   "3",   "7",          "8",           "9",  "-1",
                           "-2", "-8", "255", "256", "2147483647", "-2147483648", "17", "1000"};
// Quoted, so they stand as literals; the last one is a name no converter knows.
const char* kCharsets[] = {"\"UTF-8\"", "\"UTF-16LE\"", "\"EUC-KR\"", "\"ISO-8859-1\"", "\"BOGUS\""};

class Generator {
public:
    // A fixed seed makes the same calls every run, so a failure can be reproduced.
    explicit Generator(uint32_t seed) : rng_(seed) {}
    int Pick(int n) { return int(rng_() % uint32_t(n)); }
    std::string String() {
        // About one string in eight is a charset name, and of the rest about one in six is a
        // variable instead of a literal.
        if (Pick(8) == 0) return kCharsets[Pick(5)];
        if (Pick(6) == 0) return kVariables[Pick(12)];
        static const char kAlphabet[] = {'a', 'A',  '0',  '9',    'f',    ' ',    '\t',   '=',    ';',    ',',
                                         '/', '\\', '.',  '%',    '+',    '"',    '\'',   '\n',   '\r',   '`',
                                         'M', '#',  '\0', '\x80', '\xC3', '\xA9', '\xFF', '\xEF', '\xBB', '\xBF'};
        // One literal in four is long (0 to 299 bytes); the rest are 0 to 11 bytes.
        const int n = Pick(4) == 0 ? Pick(300) : Pick(12);
        std::string s = "\"";
        char buf[8];
        for (int i = 0; i < n; ++i) {
            // Each byte is written as a \xNN escape, so NUL, quotes, newlines and high bytes all
            // reach the builtin without ending the literal; buf holds the four characters plus the
            // terminator.
            std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(uint8_t(kAlphabet[Pick(sizeof kAlphabet)])));
            s += buf;
        }
        return s + "\"";
    }
    std::string Integer() {
        // 1 + Pick(8) takes indexes 1 to 8, the fixed-width integer variables; the string, big,
        // float and empty ones are left out.
        if (Pick(10) == 0) return kVariables[1 + Pick(8)];  // an integer variable
        return kIntegers[Pick(16)];
    }
    std::string Variable() { return kVariables[Pick(12)]; }

private:
    std::mt19937 rng_;
};

TEST_F(BuiltinRobustness, RandomArgumentsStayInBounds) {
    constexpr int kRounds = 400;
    Generator gen(12345);
    int calls = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The explicit length 8 keeps the NUL after 'a' inside the value; declaring again each
        // round undoes what output variables received.
        Declare("vs", VT_STRING, "a\0b=c; d", 8);
        Declare("vc", VT_CHAR, "-5");
        Declare("vb", VT_BYTE, "200");
        Declare("v16", VT_INT16, "-300");
        Declare("vu16", VT_UINT16, "60000");
        Declare("vi", VT_INT, "-7");
        Declare("vu32", VT_UINT32, "4000000000");
        Declare("v64", VT_INT64, "-9000000000");
        Declare("vu64", VT_UINT64, "18000000000000000000");
        Declare("vbig", VT_BIGINT, "123456789012345678901234567890");
        Declare("vf", VT_FLOAT, "1.5");
        Declare("vz", VT_STRING, "");
        for (const auto& sig : kSignatures) {
            std::string call = std::string(sig.name) + "(";
            for (const char* a = sig.args; *a; ++a) {
                // One separator in twenty is a space instead of a comma.
                if (a != sig.args) call += gen.Pick(20) == 0 ? " " : ", ";
                // Now and then an argument of the wrong class.
                char cls = *a;
                if (gen.Pick(25) == 0) cls = "siv"[gen.Pick(3)];
                call += cls == 's' ? gen.String() : cls == 'i' ? gen.Integer() : gen.Variable();
            }
            // One call in thirty has no closing parenthesis, and every call is followed by extra
            // text.
            call += gen.Pick(30) == 0 ? "" : ")";
            call += "; tail";
            // Gigabyte allocations are allowed but too slow for a test.
            const std::string name = sig.name;
            // Skipped when the size could be huge: the largest int, or a variable first argument
            // such as vu32 with 4000000000.
            if ((name == "malloc" || name == "QVStr_MakeRandomBytes") &&
                (call.find("2147483647") != std::string::npos || call.find("(v") != std::string::npos))
                continue;
            ScriptValue* v = Call(call.c_str());
            // A string result must have a length that is not negative, and a nonempty one must
            // have text with a terminator at text[length].
            if (v && v->tag == VT_STRING) {
                ASSERT_GE(v->length, 0) << call;
                if (v->length > 0) {
                    ASSERT_NE(v->text, nullptr) << call;
                    ASSERT_EQ(v->text[v->length], '\0') << call;  // terminated after its bytes
                }
            }
            Value_Free(v);
            ++calls;
        }
    }
    // 45 signatures over 400 rounds make 18000 calls; at least 360 * 45 = 16200 must run, so the
    // allocation skips may take no more than a tenth.
    EXPECT_GT(calls, kRounds * 9 / 10 * int(sizeof kSignatures / sizeof kSignatures[0]));
}

}  // namespace
