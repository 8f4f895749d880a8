// The expression evaluator: the language's own precedence and quirks, run
// through small programs.
#include <gtest/gtest.h>

#include <string>

#include "script_harness.h"

namespace {

using harness::Program;
using harness::RunMain;

// One row of the quirk table. Table places globals before three helpers and body inside main. The
// helpers are f, which prints "f" and returns 1; g, which prints "g" and returns 2; and v, which
// prints "v". debug prints value and tag. In the cases shown, 33 goes with int 0 from a void call,
// 37 with a comparison, 40 with 2 * 3 and 28 with a shifted byte.
struct QuirkCase {
    const char* what;
    const char* globals;   // declarations before main
    const char* body;      // main's body
    const char* expected;  // printed output
};

// debug(x) prints "value:tag"; puts(x) prints the value.
const QuirkCase kQuirks[] = {
    {"a + b < c is a + (b < c)", "int a = 1; int b = 2; int c = 3;", "puts(a + b < c);", "2\n"},
    {"a * b < c is a * (b < c)", "int a = 2; int b = 2; int c = 3;", "debug(a * b < c);", "2:40\n"},
    {"a == b && c is a == (b && c)", "int a = 0; int b = 1; int c = 0;", "puts(a == b && c);", "1\n"},
    {"a && b == c is a && (b == c)", "int a = 1; int b = 2; int c = 2;", "puts(a && b == c);", "1\n"},
    {"a - b - c is (a - b) - c", "int a = 10; int b = 3; int c = 2;", "puts(a - b - c);", "5\n"},
    {"a / b / c is (a / b) / c", "int a = 24; int b = 4; int c = 2;", "puts(a / b / c);", "3\n"},
    {"a + b * c is a + (b * c)", "int a = 1; int b = 2; int c = 3;", "puts(a + b * c);", "7\n"},
    {"a * b + c multiplies first", "int a = 2; int b = 3; int c = 4;", "puts(a * b + c);", "10\n"},
    {"x = y = 3 assigns both", "int x; int y;", "x = y = 3; puts(x); puts(y);", "3\n3\n"},
    {"c ? f() : g() calls both", "int c = 1;", "puts(c ? f() : g());", "f\ng\n1\n"},
    {"the chosen branch keeps its type", "int c = 0;", "debug(c ? 2 : \"x\"); debug(1 ? 2 : \"x\");", "x:26\n2:33\n"},
    {"a[1] = 5 + 1 stores 6", "int a[3];", "puts(a[1] = 5 + 1); puts(a[1]);", "6\n6\n"},
    {"a[1] = b[0] * 2 stores the product", "int a[3]; int b[1];", "b[0] = 4; puts(a[1] = b[0] * 2); puts(a[1]);",
     "8\n8\n"},
    {"++ and -- before an element change the element", "int a[3]; int i = 1;",
     "puts(++a[i]); puts(++a[1]); puts(--a[2]); puts(a[1]); puts(a[2]);", "1\n2\n-1\n2\n-1\n"},
    {"x++ yields the new value", "int x = 5;", "puts(x++); puts(x);", "6\n6\n"},
    {"++x yields the new value", "int x = 5;", "puts(++x); puts(x);", "6\n6\n"},
    {"++x == 5 increments x == 5", "int x = 4;", "puts(++x == 5); puts(x);", "1\n1\n"},
    {"a void call in an expression is int 0", "", "debug(v());", "v\n0:33\n"},
    {"2 * 3 is a bigfloat", "", "debug(2 * 3);", "6:40\n"},
    {"1 + 2.5 takes the larger literal type", "", "debug(1 + 2.5);", "3.5:38\n"},
    {"7 / 2 is 3.5", "", "puts(7 / 2);", "3.5\n"},
    {"comparisons give bigint", "", "debug(1 < 2);", "1:37\n"},
    {"a shift takes the left type", "byte b = 3;", "debug(b << 1);", "6:28\n"},
    {"unary minus binds to the operand", "int a = 2; int b = 5;", "puts(-a + b);", "3\n"},
    {"a compound assignment narrows", "byte c = 250;", "c += 10; puts(c);", "4\n"},
    {"a plain assignment does not narrow", "byte c;", "c = 300; puts(c);", "300\n"},
    {"string concatenation", "string s = \"a\";", "puts(s + 1 + 2);", "a12\n"},
    {"an undefined name gives no value", "", "puts(nosuch);", "<none>\n"},
    {"an unclosed parenthesis gives no value", "", "puts((1 + 2;", "<none>\n"},
    {"parentheses group", "", "puts((1 + 2) * 3);", "9\n"},
    {"element to element assignment copies", "int a[2]; int b[2];", "b[1] = 9; puts(a[0] = b[1]); puts(a[0]);",
     "9\n9\n"},
    {"a string expression into an element", "string s[2];", "puts(s[1] = \"hi\" + \"!\"); puts(s[1]);", "hi!\nhi!\n"},
    {"!x and ~x", "int x = 0;", "puts(!x); puts(~5);", "1\n2147483647\n"},
    {"x-- and --x", "int x = 5;", "puts(x--); puts(--x);", "4\n3\n"},
    {"a shift's right side is a full expression", "int a = 1;", "puts(a << 1 + 1);", "4\n"},
    {"int % works on magnitudes", "", "puts(-7 % 3);", "1\n"},
    {"||", "int a = 0;", "puts(a || 0); puts(a || 3);", "0\n1\n"},
};

// Worked cases: a + b < c is 1 + (2 < 3) = 2. a == b && c is 0 == (1 && 0), which is 1. A
// conditional prints f and g before its value 1, because both branches are called.
TEST(EvalQuirks, Table) {
    for (const QuirkCase& c : kQuirks) {
        std::string program = std::string(c.globals) +
                              "\nint f() { puts(\"f\"); return 1; }\nint g() { puts(\"g\"); return 2; }\n"
                              "void v() { puts(\"v\"); }\nmain() { " +
                              c.body + " }\n";
        // Each program is run fresh, and a mismatch is labelled with the case's what text.
        EXPECT_EQ(RunMain(program), c.expected) << c.what;
    }
}

// Direct calls of the entry point.
TEST(EvalQuirks, EmptyExpressionAndEndOfText) {
    // The global x = 1 is declared. The expressions below are evaluated straight through the entry
    // point, outside any function.
    Program r("int x = 1;");
    const char* text = "; rest";
    const char* cur = text;
    // An empty expression gives int 0 and consumes the ";", so cur is left at the space before
    // "rest".
    ScriptValue* v = Interpreter_EvalExpression(&r.ip, &cur, -1);
    EXPECT_EQ(harness::Show(&r.ip, v, true), "0:33");
    EXPECT_EQ(*cur, ' ');  // the ";" was consumed
    Value_Free(v);
    // At the end of the text a primary is int 0 and the cursor stays.
    const char* empty = "";
    cur = empty;
    v = Interpreter_EvalExpression(&r.ip, &cur, -1);
    EXPECT_EQ(harness::Show(&r.ip, v, true), "0:33");
    // Compared as pointers: at the end of the text the cursor does not move at all.
    EXPECT_EQ(cur, empty);
    Value_Free(v);
    // A full expression of the global.
    const char* e = "x * 10 + 2, 7";
    cur = e;
    // 1 * 10 + 2 = 12. Evaluation stops at the comma and leaves ", 7" unread.
    v = Interpreter_EvalExpression(&r.ip, &cur, -1);
    EXPECT_EQ(harness::Show(&r.ip, v), "12");
    EXPECT_EQ(std::string(cur), ", 7");
    Value_Free(v);
}

TEST(EvalQuirks, BigfloatLiteralOption) {
    Program r("");
    // With this option the literal 5 and the quotient 7 / 2 both carry tag 40. The table instead
    // shows 1 + 2.5 as tag 38.
    Interpreter_SetOptions(&r.ip, OPT_BIGFLOAT_LITERALS);
    const char* cur = "7 / 2";
    ScriptValue* v = Interpreter_EvalExpression(&r.ip, &cur, -1);
    EXPECT_EQ(harness::Show(&r.ip, v, true), "3.5:40");
    Value_Free(v);
    cur = "5";
    v = Interpreter_EvalExpression(&r.ip, &cur, -1);
    EXPECT_EQ(harness::Show(&r.ip, v, true), "5:40");
    Value_Free(v);
    // Restores the default options on this interpreter.
    Interpreter_SetOptions(&r.ip, 0);
}

TEST(EvalQuirks, DeepNestingEndsWithoutCrash) {
    // Thousands of nested parentheses end the run at the nesting limit, in
    // bounded native stack.
    std::string expr(20000, '(');
    // A single literal wrapped in 20000 pairs of parentheses.
    expr += "1";
    expr += std::string(20000, ')');
    Program p("main() { puts(" + expr + "); puts(\"after\"); }");
    EXPECT_EQ(p.Call("main"), "<none>\n");  // the failed argument; nothing after it runs
    // The nesting failure is recorded on the interpreter, not only shown by the missing output.
    EXPECT_EQ(p.ip.failure, RUN_FAILURE_NESTING);
}

}  // namespace
