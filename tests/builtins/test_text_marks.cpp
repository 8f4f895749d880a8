// What a string value knows of its first NUL byte (ScriptValue::nulFrom)
// against reading the text: strcat, strncat and strlen trust it, so every
// writer of a text must keep it true or forget it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/operators.h"
#include "interp/value.h"
#include "script_program.h"

namespace {

// Whether what the value knows of its NUL bytes is true of its text: nothing,
// or for this very text block and length, no NUL among the first nulFrom bytes.
bool MarkHolds(const ScriptValue* v) {
    if (!v->nulText) return true;
    if (v->nulText != v->text || v->nulLength != v->length || v->nulFrom < 0 || v->nulFrom > v->length) return false;
    return std::memchr(v->text, 0, size_t(v->nulFrom)) == nullptr;
}

TEST(TextMarks, AppendsCarryWhatIsKnownAndTheScanStartsPastIt) {
    ScriptValue* v = Value_NewEmptyString();
    Value_AppendBytes(v, "abc", 3);
    EXPECT_EQ(Value_TextLength(v), 3);
    Value_AppendBytes(v, "d\0e", 3);  // a NUL in the appended bytes
    EXPECT_EQ(Value_TextLength(v), 4);
    for (int i = 0; i < 200; ++i) Value_AppendBytes(v, "fgh", 3);  // reallocations
    EXPECT_TRUE(MarkHolds(v));
    EXPECT_EQ(Value_TextLength(v), 4);
    v->text[2] = 0;  // a write in place, as the builtins do it: forgotten
    Value_ForgetNul(v);
    EXPECT_EQ(Value_TextLength(v), 2);
    Value_AppendBytes(v, nullptr, 5);  // NUL padding
    EXPECT_EQ(Value_TextLength(v), 2);

    // A mark made for another length is not read; with the shortcuts off no
    // mark is read at all (a false one shows which).
    ScriptValue* w = Value_NewFromBuffer(nullptr, VT_STRING, "ab\0cd", 5);
    Value_KnowNulFree(w, 5);
    EXPECT_EQ(Value_TextLength(w), 5);  // trusted
    Value_SetGeneralPathOnly(true);
    EXPECT_EQ(Value_TextLength(w), 2);
    Value_SetGeneralPathOnly(false);
    Value_KnowNulFree(w, 5);
    w->length = 4;
    EXPECT_EQ(Value_TextLength(w), 2);
    Value_Free(v);
    Value_Free(w);
}

// check(name), installed as the row of "cos" (which the programs do not
// use): "!name" when the variable's mark does not hold for its text, else "".
ScriptValue* CheckHandler(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue* v = a.OutputRecord(0);
    if (v && !MarkHolds(v)) return Value_NewFromText(ip, VT_STRING, (std::string("!") + a.Output(0)).c_str(), -1);
    return Value_NewEmptyString();
}

// A random program of string writers and readers over four local strings, a
// global, an array and a parameter, in a loop so that later rounds take the
// planned and in-place forms. After every step it prints strlen and sizeof of
// the variable written and whether its mark holds.
std::string RandomProgram(std::mt19937& rng) {
    static const char* const kSteps[] = {
        "strcat(X, Y);",
        "strcat(X, \"ab\");",
        "strcat(X, \"c\\x00d\");",
        "strcat(X, X);",
        "strcat(X, (Y));",
        "strncat(X, Y, K);",
        "X = Y;",
        "X = \"pq\\x00r\";",
        "X = X + Y;",
        "X += Y;",
        "X = Y + X;",
        "X = X + K;",
        "X += \"\\x00\";",
        "QVStr_SetCharAt(X, K, 0);",
        "QVStr_SetCharAt(X, K, 70);",
        "memset(X, 0, 2, K);",
        "memset(X, 71, 3, K);",
        "memcpy(X, Y, 3, K, 0);",
        "memunpack(Y, X);",
        "strcpy(X, Y);",
        "strncpy(X, Y, K);",
        "X = malloc(K);",
        "QVStr_HexStringToBytes(X, \"61006200\", 8);",
        "QVStr_BytesToHexString(X, Y, sizeof(Y), 0);",
        "a[J] = X;",
        "X = a[J];",
        "a[J] = a[J] + Y;",
        "X = pass(Y);",
        "X = X + h;",
        "g = X; strcat(g, Y); X = g;",
        "strcat(X, Y); strcat(X, Y); X = Y; X = Z;",
        "strcat(X, Y + \"\\x00e\" + X);",
        "strcat(X, pass(Y));",
        "strncat(X, Y + X, K);",
        "strcat(X, (K > 3 ? Y : a[J]));",
    };
    const char* vars[] = {"s0", "s1", "s2", "s3"};
    std::string body;
    std::uniform_int_distribution<int> step(0, int(std::size(kSteps)) - 1), var(0, 3), k(0, 6), j(0, 1);
    for (int n = 0; n < 24; ++n) {
        std::string s = kSteps[step(rng)];
        const std::string x = vars[var(rng)];
        const std::string subs[][2] = {{"X", x},
                                       {"Y", vars[var(rng)]},
                                       {"Z", vars[var(rng)]},
                                       {"K", std::to_string(k(rng))},
                                       {"J", std::to_string(j(rng))}};
        for (const auto& [from, to] : subs)
            for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
                s.replace(at, from.size(), to);
        body += "        " + s + " printf(\"%s%d %d|\", cos(" + x + "), strlen(" + x + "), sizeof(" + x +
                "));\n        if (sizeof(" + x + ") > 2000) " + x + " = \"\";\n";
    }
    return "string g = \"\";\n"
           "string pass(string t) { strcat(t, \"q\"); t += \"\\x00\"; strcat(t, \"w\"); return t; }\n"
           "int main() {\n    string s0 = \"\"; string s1 = \"ab\"; string s2 = \"c\\x00de\"; string s3 = \"fghij\";\n"
           "    string a[2]; handle h; int r;\n    for (r = 0; r < 3; r++) {\n" +
           body + "        printf(\"\\n\");\n    }\n    return 0;\n}\n";
}

std::string RunProgram(const std::string& text, bool general) {
    Value_SetGeneralPathOnly(general);
    script_program::Program p(text);
    Builtin_SetValueHandler("cos", CheckHandler, "v");
    std::string out = p.RunMain();
    Value_SetGeneralPathOnly(false);
    return out;
}

TEST(TextMarks, StrcatAndStrlenReadWhatAFullScanReadsAfterAnyWriter) {
    std::mt19937 rng(20261214);
    for (int program = 0; program < 60; ++program) {
        const std::string text = RandomProgram(rng);
        const std::string trusted = RunProgram(text, false);
        EXPECT_EQ(trusted.find('!'), std::string::npos) << text << "\n" << trusted;
        EXPECT_EQ(trusted, RunProgram(text, true)) << text;
        EXPECT_GT(trusted.size(), 100u) << text;  // the program ran
    }
}

}  // namespace
