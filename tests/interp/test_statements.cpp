// Statements, the prescan and script calls, run through small programs.
#include <gtest/gtest.h>

#include <string>

#include "script_harness.h"

namespace {

using harness::Program;
using harness::RunMain;

// Each case pairs the behaviour it pins, which a failure prints, with a whole script run from main
// and the exact text its puts calls must write, one line per call.
struct ProgramCase {
    const char* what;
    const char* program;
    const char* expected;
};

// The expected strings carry the worked numbers. A byte set to 300 prints 44, because 300 - 256 =
// 44. fib(15) is 610. In the real for condition r takes 1, 0.5 and 0.25, and n reaches 3 before
// the break. In the skipped-statement case only the else's c() runs, so n ends at 1 and x at 3.
const ProgramCase kPrograms[] = {
    {"if / else chains", "main() { int x = 2; if (x == 1) puts(1); else if (x == 2) puts(2); else puts(3); }", "2\n"},
    {"if with braces and else", "main() { if (0) { puts(1); } else { puts(2); } puts(3); }", "2\n3\n"},
    {"while counts", "main() { int i = 0; while (i < 3) { puts(i); i++; } }", "0\n1\n2\n"},
    {"for counts", "main() { int i; for (i = 0; i < 3; i++) puts(i); }", "0\n1\n2\n"},
    {"break ends the loop", "main() { int i; for (i = 0; i < 9; i++) { if (i == 2) break; puts(i); } puts(i); }",
     "0\n1\n2\n"},
    {"continue in a for runs the increment",
     "main() { int i; for (i = 0; i < 3; i++) { if (i == 1) continue; puts(i); } puts(\"end\"); }", "0\n2\nend\n"},
    {"continue in a while tests again", "main() { int i = 0; while (i < 3) { i++; if (i == 2) continue; puts(i); } }",
     "1\n3\n"},
    {"return inside an if ends the call",
     "int f(int x) { if (x) { return 1; } return 2; } main() { puts(f(1)); puts(f(0)); }", "1\n2\n"},
    {"return inside a while ends the call",
     "int f() { int i = 0; while (1) { i++; if (i == 3) return i; } return 99; } main() { puts(f()); }", "3\n"},
    {"return inside a for ends the call",
     "int f() { int i; for (i = 0; i < 10; i++) { if (i == 4) { return i * 10; } } return -1; } "
     "main() { puts(f()); }",
     "40\n"},
    // (the else belongs to the skipped if: c() runs once there)
    {"a skipped statement has no effects: neither a for header nor a while condition runs",
     "int n; int c() { n++; return 1; } main() { int i = 7; int x = 5; if (0) for (i = 0; i < 3; i++) x = 1;"
     " if (0) while (c()) x = 2; else if (c()) x = 3; puts(i); puts(x); puts(n); }",
     "7\n3\n1\n"},
    {"while (0.5) does not run", "main() { while (0.5) { puts(1); break; } puts(2); }", "2\n"},
    {"for (; 0.5; ) does not run", "main() { for (; 0.5; ) { puts(1); break; } puts(2); }", "2\n"},
    {"for (;;) does not run: the empty condition is 0", "main() { for (;;) { puts(1); break; } puts(2); }", "2\n"},
    {"a for condition of a real between 0 and 1 keeps running after the first pass",
     "main() { float r = 1; int n = 0; for (; r; r = r / 2) { n++; if (n == 3) break; } puts(n); }", "3\n"},
    {"a call in an argument binds only its own arguments",
     "int g(int a) { puts(a); return 10; } int f(int a, int b) { puts(a); puts(b); return 0; } main() { f(1, g(2)); }",
     "2\n1\n10\n"},
    {"parameters narrow through their type",
     "f(byte b, string s, float x) { puts(b); puts(s); puts(x); } main() { f(300, 12, 0.333333333); }",
     "44\n12\n0.33333\n"},
    // What a call leaves on the return stack belongs to that call alone.
    {"a void function that returns 5, called in an expression; a call that returns nothing",
     "void v() { return 5; } int m() { int r[] = {7, 8}; return r[]; } main() { int x = v(); puts(x); puts(w());"
     " x = m(); puts(x); puts(w()); m(); puts(w()); } int w() { }",
     "0\n\n1\n\n\n"},
    {"a statement call pops one value even of a void function",
     "void v() { return 5; } int w() { } main() { v(); puts(w()); }", "\n"},
    {"a (void) parameter list means no parameters; the caller's locals stay",
     "f(void) { puts(\"body\"); } main() { int x = 3; f(); puts(x); }", "body\n3\n"},
    {"break outside a loop ends the function", "f() { puts(1); if (1) { break; } puts(2); } main() { f(); puts(3); }",
     "1\n3\n"},
    {"the returned value is not converted to the return type", "byte f() { return 300; } main() { puts(f()); }",
     "300\n"},
    {"locals are per call", "int f(int n) { int x = n; if (n > 0) f(n - 1); puts(x); return 0; } main() { f(2); }",
     "0\n1\n2\n"},
    {"recursion", "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } main() { puts(fib(15)); }",
     "610\n"},
    {"declarations narrow; a list declares each",
     "main() { byte b = 300, c = 2; int i = 3.9; string s = 5 * 2; puts(b); puts(c); puts(i); puts(s); }",
     "44\n2\n3\n10\n"},
    {"a declaration of a handle from a number declares nothing", "main() { handle h = 5; puts(h); }", "<none>\n"},
    {"++x as a statement does nothing; x++ increments", "main() { int x = 1; ++x; puts(x); x++; puts(x); }", "1\n2\n"},
    {"an if whose block ends early goes on after the whole if",
     "main() { if (1) { puts(1); void; puts(2); } puts(3); }", "1\n3\n"},
    {"an if whose condition has no value is not taken",
     "main() { if (nosuch) { puts(1); } else { puts(2); } puts(3); }", "2\n3\n"},
    {"a repeated definition is a definition: the last wins", "f() { puts(1); } f() { puts(2); } main() { f(); }",
     "2\n"},
    {"the body of a repeated definition declares no globals", "f() { } f() { int z = 3; } main() { puts(z); }",
     "<none>\n"},
    {"stray tokens in a block are passed over", "main() { 5; ) ] , puts(1); }", "1\n"},
};

// EXPECT rather than ASSERT lets one failing program leave the later ones running, and the
// streamed c.what names the case that failed.
TEST(Statements, Programs) {
    for (const ProgramCase& c : kPrograms) EXPECT_EQ(RunMain(c.program), c.expected) << c.what;
}

// The statements' word table gives what the value layer's type names give.
TEST(Statements, TypeWordsMatchTheTypeNames) {
    // Every reserved word has to resolve to the same type through both lookups. That keeps the
    // statement layer's word table in step with the value layer's type names.
    for (int i = 0; i < kReservedWordCount; ++i) {
        const char* w = kReservedWords[i];
        EXPECT_EQ(Statement_TypeOfWord(w), Type_FromName(w)) << w;
    }
    // These near misses are the empty word, prefixes, a changed case, an embedded space, unknown
    // type-like words and longer words. Both lookups have to agree on them too, whatever they
    // return.
    for (const char* w : {"", "i", "in", "integer", "Int", "int 8", "uint", "float16", "bigfloats", "handl", "strin",
                          "ifelse", "0123456789abcdefgh"})
        EXPECT_EQ(Statement_TypeOfWord(w), Type_FromName(w)) << w;
}

TEST(Statements, ReturnLeavesExactlyOneValue) {
    Program p(
        "int f(int x) { if (x) { return 1; } return 2; } void g() { return; } "
        "main() { int a = f(1); g(); }");
    // With no argument pushed, x binds to 0. The if is skipped and the second return leaves 2.
    p.Call("f");  // no argument: x is 0
    // A return from inside a nested block still leaves exactly one value, not one per block it
    // leaves.
    EXPECT_EQ(p.ip.returnCount, 1);
    // The popped value is freed by the test once it has been shown.
    ScriptValue* v = Interpreter_PopReturnValue(&p.ip);
    EXPECT_EQ(harness::Show(&p.ip, v), "2");
    Value_Free(v);
    // The pushed 1 binds to x, so the return inside the braces runs and leaves 1.
    Interpreter_PushArgument(&p.ip, Value_NewInt32(VT_INT, 1));
    p.Call("f");
    EXPECT_EQ(p.ip.returnCount, 1);
    v = Interpreter_PopReturnValue(&p.ip);
    EXPECT_EQ(harness::Show(&p.ip, v), "1");
    Value_Free(v);
    // A bare return in a void function leaves nothing on the return stack.
    p.Call("g");
    EXPECT_EQ(p.ip.returnCount, 0);
    // After main has used f's value in an initializer and called g as a statement, both queues are
    // empty and the scope path is back at local.
    p.Call("main");
    EXPECT_EQ(p.ip.returnCount, 0);
    EXPECT_EQ(p.ip.argCount, 0);
    EXPECT_EQ(p.ip.scopePath, "local");
}

// The entry's argument array arrives in the queue as the array protocol.
TEST(Statements, MainReceivesAStringArray) {
    Program p(
        "int main(string args[]) { int i; for (i = 0; i < args.length; i++) puts(args[i]); return args.length; }");
    // The two integers pushed ahead of the element strings make up the array argument as the entry
    // expects it. The script prints both strings and returns args.length, which is 2.
    Interpreter_PushArgument(&p.ip, Value_NewInt32(VT_INT, 1));
    Interpreter_PushArgument(&p.ip, Value_NewInt32(VT_INT, 2));
    Interpreter_PushArgument(&p.ip, Value_NewFromText(&p.ip, VT_STRING, "s.qvs", -1));
    Interpreter_PushArgument(&p.ip, Value_NewFromText(&p.ip, VT_STRING, "x y", -1));
    EXPECT_EQ(p.Call("main"), "s.qvs\nx y\n");
    ASSERT_EQ(p.ip.returnCount, 1);
    ScriptValue* v = Interpreter_PopReturnValue(&p.ip);
    EXPECT_EQ(harness::Show(&p.ip, v), "2");
    Value_Free(v);
}

TEST(Statements, PrescanGlobals) {
    // The prescan registers globals without running main, including the declaration that follows
    // main.
    Program p(
        "int a = 5; int b = a; string s = \"hi\", t; float f = 'A'; int c = 1 + d;\n"
        "int arr[] = {1, 2, 3}; int m[][] = {{1, 2}, {3, 4}}; handle h;\n"
        "int main() { return 0; }\n"
        "int z = 1;\n");
    EXPECT_EQ(p.Global("a"), "5");
    EXPECT_EQ(p.Global("b"), "5");
    EXPECT_EQ(p.Global("s"), "hi");
    EXPECT_EQ(p.Global("t"), "");
    EXPECT_EQ(p.Global("f"), "0");  // a character literal from its text
    // When c is read, d has only just been declared as a plain name with no value, so 1 + d gives
    // 1.
    EXPECT_EQ(p.Global("c"), "1");
    EXPECT_EQ(p.Global("d"), "0");  // a plain name after a declarator declares
    // Global takes member and index paths. m is 2 by 2, so m[1][0] is 3 and both lengths are 2.
    EXPECT_EQ(p.Global("arr.length"), "3");
    EXPECT_EQ(p.Global("arr[2]"), "3");
    EXPECT_EQ(p.Global("m[1][0]"), "3");
    EXPECT_EQ(p.Global("m[1].length"), "2");
    EXPECT_EQ(p.Global("m.length"), "2");
    EXPECT_EQ(p.Global("h"), "0");
    EXPECT_EQ(p.Global("z"), "1");
    EXPECT_TRUE(Interpreter_FunctionExists(&p.ip, "main"));
    // The return type comes from the declared type word in front of main.
    EXPECT_EQ(Interpreter_GetFunctionReturnType(&p.ip, "main"), VT_INT);
}

// A signed number is the initializer's value; an initializer the prescan
// does not read declares nothing, and what follows it is still registered.
TEST(Statements, PrescanGoesOnAfterAnUnreadInitializer) {
    // Signed literals fold into the value even with a space after the minus. A function definition
    // in the middle does not stop the scan.
    Program p(
        "int g = -5; bigfloat r = - 2.5; int64 p = +7; int f() { return 1; } int h = 2;\n"
        "string s = \"x\"; int k = s; int e = -q * 2, n = 4; int x = f(); int y = 3;");
    EXPECT_EQ(p.Global("g"), "-5");
    EXPECT_EQ(p.Global("r"), "-2.5");
    EXPECT_EQ(p.Global("p"), "7");
    EXPECT_TRUE(Interpreter_FunctionExists(&p.ip, "f"));
    EXPECT_EQ(p.Global("h"), "2");
    // k, e, n and x are not registered, but y, which follows them, still is. A call such as f() is
    // not run during the prescan.
    EXPECT_EQ(p.Global("k"), "<none>");  // a string for an int
    EXPECT_EQ(p.Global("e"), "<none>");
    EXPECT_EQ(p.Global("n"), "<none>");  // passed over with the rest of its declaration
    EXPECT_EQ(p.Global("x"), "<none>");
    EXPECT_EQ(p.Global("y"), "3");
    // A global set by the prescan is visible inside a function when main runs.
    EXPECT_EQ(RunMain("int g = -5; int f() { return g; } main() { puts(f()); }"), "-5\n");
}

// Reaching the call depth or the nesting limit ends the whole run at once:
// nothing after it runs, and the failure names the limit and the line.
TEST(Statements, LimitsEndTheRun) {
    // 5000 nested parentheses go past the 4096-level nesting limit. The 5000 nested ifs built next
    // do the same through statements.
    std::string parens = std::string(5000, '(') + "1" + std::string(5000, ')');
    std::string ifs;
    for (int i = 0; i < 5000; ++i) ifs += "if (1) ";
    // Each case gives the script, the text printed before the run ended, the failure kind and the
    // exact message naming the limit and the line.
    struct Case {
        std::string program;
        const char* output;
        RunFailure failure;
        const char* message;
    } cases[] = {
        {"int depth; int g(int n) { depth = n; if ((n % 1000) == 0) puts(n); g(n + 1); }\n"
         "main() { g(1); puts(\"after\"); }",
         "1000\n2000\n3000\n4000\n5000\n6000\n7000\n8000\n9000\n", RUN_FAILURE_CALL_DEPTH,
         "line 1: call depth limit of 10000 calls reached"},
        // Two calls per level would make 2^10000 calls if the limit let the
        // caller run on.
        {"int n; void f() { n++; f(); f(); }\nmain() { f(); puts(n); }", "", RUN_FAILURE_CALL_DEPTH,
         "line 1: call depth limit of 10000 calls reached"},
        // (the test's puts prints the missing value of the failed expression)
        {"main() { puts(1);\n puts(" + parens + "); puts(2); }", "1\n<none>\n", RUN_FAILURE_NESTING,
         "line 2: nesting limit of 4096 levels reached"},
        {"main() {\n" + ifs + "puts(1); puts(2); }", "", RUN_FAILURE_NESTING,
         "line 2: nesting limit of 4096 levels reached"},
    };
    for (const Case& c : cases) {
        Program p(c.program);
        // Only the first 80 characters are streamed, so a failure does not print the
        // 5000-character programs in full.
        EXPECT_EQ(p.Call("main"), c.output) << c.program.substr(0, 80);
        EXPECT_EQ(p.ip.failure, c.failure);
        char message[256];
        // The failure message is written into a fixed buffer sized with sizeof.
        Interpreter_FailureMessage(&p.ip, message, sizeof message);
        EXPECT_STREQ(message, c.message);
    }
}

TEST(Statements, DeepRecursionRuns) {
    // A depth of 5000 stays under the 10000-call limit. The sum 1 + ... + 5000 = 5000 * 5001 / 2 =
    // 12502500.
    EXPECT_EQ(RunMain("int s(int n) { if (n == 0) return 0; return n + s(n - 1); } main() { puts(s(5000)); }"),
              "12502500\n");
}

TEST(Statements, TruncatedScriptsEnd) {
    // Each text breaks off in the middle of a construct. The run has to come back at the end of
    // the text instead of running on or failing the test.
    const char* texts[] = {
        "main() { f(1, 2",
        "main() { puts(1",
        "int f(int a) { puts(a); } main() { f(1, 2",
        "main() { while (1",
        "main() { for (i = 0",
        "main() { if (1) {",
        "main() { int a[",
        "main() { int a[] = {1, 2",
        "int f(int a",
        "main() { x = ",
        "main() { \"abc",
        "main() { while (1) { x",
        "main() { for (i = 0; 1; i++) { puts(",
        "main() { if (1) while (1) puts(",
    };
    for (const char* t : texts) {
        RunMain(t);  // ends; no output expected beyond what ran
        SUCCEED() << t;
    }
    // Even with the closing parenthesis missing, the argument 7 is bound and f's body runs.
    EXPECT_EQ(RunMain("int f(int a) { puts(a); } main() { f(7"), "7\n");
}

TEST(Statements, StopFlagEndsLoops) {
    Program p("main() { int i = 0; while (1) { i++; if (i == 100) stopnow(); } }");
    int32_t stop = 0;
    Interpreter_SetStopFlag(&p.ip, &stop);
    // A lambda with no captures cannot reach the local stop, so a static pointer set just before
    // carries its address into the handler.
    static int32_t* flag;
    flag = &stop;
    Builtin_SetValueHandler(
        "sleep",
        [](Interpreter*, BuiltinArgs&) -> ScriptValue* {
            // The release store writes 2 into the word the interpreter was given as its stop flag
            // while the script's loop is running.
            __atomic_store_n(flag, 2, __ATOMIC_RELEASE);
            return nullptr;
        },
        "");
    // "sleep()" sets the word to 2: statements stop (not 0), the lexer still reads.
    Program q("main() { int i = 0; while (1) { i++; if (i == 100) sleep(); } }");
    Interpreter_SetStopFlag(&q.ip, &stop);
    // The script loops forever with while (1), so the call coming back at all shows that the flag
    // ended the loop.
    q.Call("main");
    EXPECT_EQ(q.Global("i"), "<none>");  // a local, gone
    // The flag keeps the 2 the handler stored. Nothing puts it back to 0.
    EXPECT_EQ(stop, 2);
    Builtin_SetValueHandler("sleep", nullptr, nullptr);
}

}  // namespace
