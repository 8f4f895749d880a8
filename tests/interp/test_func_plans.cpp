// Script functions compiled on small numbers: which functions are compiled,
// that a run the compiled form cannot finish leaves the function to the
// general calls, and that a stop request or another radix is met as the
// general calls meet it. Outputs are compared with the caches off.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "builtins/builtin_args.h"
#include "interp/func_plan.h"
#include "interp/token_cache.h"
#include "script_harness.h"

namespace {

struct CacheSwitch {
    bool saved = Interp_CachesEnabled();
    ~CacheSwitch() { Interp_SetCachesEnabled(saved); }
};

// strlen(x) as the runtime builtin gives it for a text: its length up to the
// first NUL, an int. Other, as a host might install under that name: one more.
ScriptValue* TextLength(Interpreter*, BuiltinArgs& a) {
    const ScriptValue* v = a[0];
    return Value_NewInt32(VT_INT, v && v->tag == VT_STRING ? Value_TextLength(v) : -1);
}
ScriptValue* OtherLength(Interpreter* ip, BuiltinArgs& a) {
    ScriptValue* v = TextLength(ip, a);
    ScriptValue* r = Value_NewInt32(VT_INT, Value_ToInt32(v) + 1);
    Value_Free(v);
    return r;
}

// The compiled state of f's call plan after main ran (0: no plan).
int FastState(harness::Program& p, const char* f) {
    const char* position = Interpreter_GetFunctionPosition(&p.ip, f);
    for (const CallPlan& plan : p.ip.callPlans)
        if (plan.position == position && position) return plan.fastState;
    return 0;
}

std::string RunProgram(bool caches, const std::string& text, int* state = nullptr,
                       FuncPlanHandler strlenHandler = TextLength) {
    CacheSwitch keep;
    Interp_SetCachesEnabled(caches);
    Builtin_SetValueHandler("tan", harness::RadixSwitch, "x");
    const BuiltinRow strlenRow[] = {{"strlen", strlenHandler, "x"}};
    Builtin_InstallRows(strlenRow);
    FuncPlan_SetTextLengthBuiltin(TextLength);
    harness::Program p(text);
    std::string out = p.Call("main");
    if (state) *state = FastState(p, "f");
    return out;
}

// Globals the cases with texts and arrays pass.
const std::string kArrays =
    "string gs = \"text\"; string ge = \"\"; string gz = \"ab\\x00cd\"; int ga[4] = {5, 300, -7, 2}; int gb[4] = {1, 2, 3, 0}; float gf[2] = {1.5, 2};"
    " bigint gh[2] = {123456789012345678901234567890, 1}; int gu[3]; int64 gw[2] = {1, 2};"
    " int gm[2][2] = {{1, 2}, {3, 4}}; ";

TEST(FuncPlans, WhichFunctionsAreCompiledAndWhichAreGivenUp) {
    struct Case {
        std::string functions;
        const char* main;
        int state;  // of f after the run: 1 compiled, -1 not or given up
    };
    const Case cases[] = {
        {"int f(int n) { if (n < 2) { return n; } return f(n - 1) + f(n - 2); }", "puts(f(15));", 1},
        {"int f(int a, int64 b) { if (a > b) { return g(a - b); } else if (a == b) { return 0; } return -g(b - a); }"
         " int g(int v) { return v * 2 + !v; }",
         "puts(f(3, 9)); puts(f(9, 3)); puts(f(4, 4));", 1},
        // Bodies of "if" and "else" without braces: one "return" or "if"
        // (an "else" belongs to the innermost "if").
        {"int f(int n) { if (n < 2) return n; return f(n - 1) + f(n - 2); }", "puts(f(12));", 1},
        {"int f(int n) { if (n > 0) if (n > 5) return 1; else return 2; return 3; }",
         "puts(f(k - 1)); puts(f(k + 4)); puts(f(k * 9));", 1},
        {"int f(int n) { if (n == 0) return 10; else if (n == 1) { return 20; } else return n * 3; }",
         "puts(f(k)); puts(f(k + 1));", 1},
        {"int f(int n) { if (n > 1) return n }", "puts(f(k));", -1},
        // Outside the subset, compiled as functions with bodies (a store, a
        // local, a global integer, a loop, no return type; a global string, a
        // builtin and a string in a return that the statements run alone).
        {"int f(int n) { if (n > 1) n = 2; return n; }", "puts(f(k));", 1},
        {"int f(int n) { int t = n; return t; }", "puts(f(4));", 1},
        {"int g0 = 2; int f(int n) { return n + g0; }", "puts(f(4));", 1},
        {"string g0 = \"2\"; int f(int n) { return n + g0; }", "puts(f(4));", 1},
        {"int f(int n) { return n + strlen(\"ab\"); }", "puts(f(4));", 1},
        {"int f(string s) { return strlen(s + \"x\"); }", "puts(f(\"x\"));", 1},
        {"int f(int n) { while (n > 0) { n--; } return n; }", "puts(f(4));", 1},
        // (A callee whose output statement runs alone is a body compiled.)
        {"int f(int n) { return g(n); } int g(int n) { puts(n); return n; }", "puts(f(4));", 1},
        {"f(int n) { return n; }", "puts(f(4));", 1},
        // A function of "return" only that meets a product past the small
        // range, a division by zero or an argument that does not narrow is
        // made again by its form with a body, which stays compiled; so is a
        // call of one that ends without a value.
        {"int64 f(int64 n) { if (n < 1) { return 1; } return f(n - 1) * 1000; }",
         "puts(f(3)); puts(f(30)); puts(f(2));", 1},
        {"int f(int a, int b) { return a / b; }", "puts(f(8, 2)); puts(f(8, 0)); puts(f(9, 3));", 1},
        {"uint64 f(int v) { return g(v - 10); } uint64 g(uint64 v) { return v; }", "puts(f(15)); puts(f(5));", 1},
        {"int f(int v) { if (v > 0) { return v; } }", "puts(f(5)); puts(f(-5));", 1},
        // Arguments the call does not hand over as small integers of the
        // parameters' range leave the function compiled for the next call.
        {"int f(int v) { return v + 1; }", "puts(f(2.5)); puts(f(\"7\")); puts(f(4 / 2)); puts(f(1));", 1},
        {"uint64 f(uint64 v) { return v; }", "puts(f(5)); puts(f(-5));", 1},
        // The function called may take strings read only by strlen and
        // one-dimensional integer arrays read only as "a[index]".
        {kArrays + "int f(string s) { return 1; }", "puts(f(\"x\"));", 1},
        {kArrays +
             "int f(string s, int a[], int i) { if (strlen(s) > 1) { return a[i % 4] * strlen(s); } return 0 - a[3 - i]; }",
         "puts(f(gs, ga[], k)); puts(f(ge, ga[], k + 1)); puts(f(gz, ga[], k));", 1},
        {kArrays + "int f(int a[], int i) { return a[a[i] % 4] + sq(1 + a[i]); } int sq(int x) { return x * x; }",
         "puts(f(gb[], k)); puts(f(gb[], k + 1));", 1},
        // Arguments refused at the entry: a number for the text, a record
        // that is not plain small integers (floats, a bigint past them).
        {kArrays + "int f(string s, int a[]) { return strlen(s) + a[0]; }",
         "puts(f(5, ga[])); puts(f(gs, gf[])); puts(f(gs, gh[])); puts(f(gs, ga[]));", 1},
        // A read outside the copy (past the end, negative, a fraction), of an
        // absent cell, of a cell the narrower parameter would change or of a
        // cell of another integer type goes on in the form with a body.
        {kArrays + "int f(int a[], int i) { return a[i] + 1; }",
         "puts(f(ga[], 2)); puts(f(ga[], 4)); puts(f(ga[], 1));", 1},
        {kArrays + "int f(int a[], int i) { return a[i] + 1; }", "puts(f(ga[], 2)); puts(f(ga[], -1));", 1},
        {kArrays + "int f(int a[], int i) { return a[i / 2] + 1; }", "puts(f(ga[], 2)); puts(f(ga[], 3));", 1},
        {kArrays + "int f(int a[], int i) { return a[i] + 1; }",
         "gu[4] = 4; gu.length = 5; puts(f(gu[], 4)); puts(f(gu[], 3));", 1},
        {kArrays + "int f(byte a[], int i) { return a[i] + 1; }", "puts(f(ga[], 0)); puts(f(ga[], 2));", 1},
        {kArrays + "int f(int a[], int i) { return a[i] + 1; }", "puts(f(ga[], 0)); puts(f(gw[], 0));", 1},
        // The parameter's length variable: the size of the call's copy,
        // which the caller's own length variable decides; an empty copy
        // goes on in the form with a body.
        {kArrays + "int f(int a[], int i) { return a[i] + a.length; }", "puts(f(ga[], 1));", 1},
        {kArrays + "int f(int a[], int i) { return a.length * 10 + i; }",
         "gu.length = 2; puts(f(gu[], k)); gu.length = 3; puts(f(gu[], k));", 1},
        {kArrays + "int f(int a[], int i) { return a.length * 10 + i; }",
         "puts(f(gu[], k)); gu.length = 0; puts(f(gu[], k)); gu.length = 3;", 1},
        // A negative index computed from a cell.
        {kArrays + "int f(int a[], int i) { return 1 + a[a[i] % 4 - 2]; }", "puts(f(gb[], 2)); puts(f(gb[], 0));", 1},
        // Outside the subset: strlen of a number or of a global, the array
        // as a value, a text passed on to a callee taking a text (each a
        // return the statements run alone in a function with a body). (An
        // element returned alone, an array passed on to a call whose value
        // is returned and a 2-D parameter, bound as the call binds it,
        // compile as functions with bodies.)
        {kArrays + "int f(int s) { return strlen(s); }", "puts(f(4));", 1},
        {kArrays + "int f(string s) { return strlen(gs) + strlen(s); }", "puts(f(\"x\"));", 1},
        {kArrays + "int f(int a[], int i) { return a + i; }", "puts(f(ga[], 1));", 1},
        {kArrays + "int f(int a[], int i) { return a[i]; }", "puts(f(ga[], 1));", 1},
        {kArrays + "int f(int m[][], int i) { return m[i][0]; }", "puts(f(gm[], 1));", 1},
        {kArrays + "int f(int m[][], int i) { return m[i][0] + m.length; }", "puts(f(gm[][], k));", 1},
        {kArrays + "int f(string w[], int i) { return strlen(w[i]); }", "puts(f(ga[], 1));", 1},
        {kArrays + "int f(int a[], int i) { return g(a[], i); } int g(int a[], int i) { return a[i]; }",
         "puts(f(ga[], 1));", 1},
        {kArrays + "int f(string s) { return g(s); } int g(string s) { return strlen(s); }", "puts(f(\"x\"));", 1},
    };
    for (const Case& c : cases) {
        std::string program = c.functions + " main() { int k; for (k = 0; k < 3; k++) { " + c.main + " } }";
        int state = 0;
        std::string off = RunProgram(false, program);
        std::string on = RunProgram(true, program, &state);
        EXPECT_EQ(off, on) << program;
        EXPECT_EQ(state, c.state) << program;
    }
}

TEST(FuncPlans, AStrlenOtherThanTheTextLengthIsNotCompiled) {
    std::string program =
        "string gs = \"ab\\x00c\"; int f(string s, int i) { return strlen(s) * 10 + i; }"
        " main() { int k; for (k = 0; k < 3; k++) { puts(f(gs, k)); } }";
    int state = 0;
    std::string off = RunProgram(false, program, nullptr, OtherLength);
    EXPECT_EQ(off, RunProgram(true, program, &state, OtherLength));
    EXPECT_NE(off, RunProgram(false, program));
    EXPECT_EQ(RunProgram(false, program), RunProgram(true, program, &state));
    EXPECT_EQ(state, 1);
}

TEST(FuncPlans, AnotherRadixLeavesTheCallToTheGeneralPath) {
    std::string program =
        "int f(int v) { if (v > 12) { return v * 16 + 1; } return f(v + 1) - 1; }"
        " main() { int k; for (k = 0; k < 4; k++) { puts(f(k)); tan(k); puts(f(k + 10)); puts(k); } }";
    EXPECT_EQ(RunProgram(false, program), RunProgram(true, program));
}

// getpi(x) as the marker the stop raiser below waits for: the program got
// this far.
std::promise<void>* g_reached = nullptr;
ScriptValue* ReachedHandler(Interpreter*, BuiltinArgs&) {
    if (g_reached != nullptr) g_reached->set_value();
    g_reached = nullptr;
    return Value_NewInt32(VT_INT, 1);
}

// Runs main with the caches on and a stop request raised 200 ms after the
// program called the marker (however slow the machine, what comes before it
// has run).
std::string RunStopped(const char* text) {
    CacheSwitch keep;
    Interp_SetCachesEnabled(true);
    static int32_t stop;
    stop = 0;
    harness::Program p(text);
    Builtin_SetValueHandler("getpi", ReachedHandler, "x");
    std::promise<void> reached;
    std::future<void> wait = reached.get_future();
    g_reached = &reached;
    Interpreter_SetStopFlag(&p.ip, &stop);
    std::thread raiser([&]() {
        wait.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    });
    std::string out = p.Call("main");
    if (g_reached != nullptr) {  // ended before the marker: let the raiser go
        g_reached->set_value();
        g_reached = nullptr;
    }
    raiser.join();
    Interpreter_SetStopFlag(&p.ip, nullptr);
    return out;
}

TEST(FuncPlans, StopRequestEndsACompiledRun) {
    // fib(90) would take years: only the stop request ends it.
    std::string out = RunStopped(
        "int fib(int n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }"
        " main() { puts(fib(20)); getpi(0); puts(fib(90)); }");
    EXPECT_EQ(out.substr(0, 5), "6765\n");
}

// Loops whose passes run compiled, and loops left to the usual passes;
// either way the output is the general path's.
TEST(FuncPlans, WhichLoopsRunCompiledPasses) {
    struct Case {
        const char* text;
        bool compiled;
    };
    const std::string functions = kArrays +
                                  "int w(string s, int a[], int i) { return strlen(s) + a[i % 4]; }"
                                  " int sq(int x) { if (x < 0) { return 0 - x * x; } return x * x; }"
                                  " int64 g64 = 7; byte gb8 = 3;"
                                  " int tick(int n) { int k = n * 2; g64 = g64 + 1; return k; }";
    const Case cases[] = {
        {"int i; int t = 0; for (i = 0; i < 50; i++) { t += w(gs, ga[], i); } puts(t); puts(i);", true},
        {"int i; int64 t = 1; bigint b = 1; for (i = 0; i < 90; i++) { t = t * 3 + 1; b *= 5; } puts(t); puts(b);",
         true},
        {"int i; byte b = 0; char c = 0; uint32 q = 0; bigfloat x = 0;"
         " for (i = 0; i < 300; i += 1) { b += 7; c -= 9; q -= 3; x = x + i * 2; }"
         " puts(b); puts(c); puts(q); puts(x);",
         true},
        {"int i; int t = 100; for (i = 9; i > -4; i--) { t = t % i; t += sq(i - 4) + 60; } puts(t); puts(i);", true},
        {"int i; int t = 0; for (i = -5; i < 5; i++) { t += i; g64 += sq(i); gb8 *= 3; } puts(t); puts(g64); puts(gb8);",
         true},
        {"int i; int t = 1000; for (i = 0; i < 20; i++) { t /= 2; t++; } puts(t);", true},
        {"int i; int t = 0; for (i = 0; i < 40; i++) { t += w(gz, gb[], i) * strlen(gs); } puts(t);", true},
        // Elements read, of one and two dimensions, a local array before a
        // global of the same name; "if" / "else" in the body; "while".
        {"int i; int t = 0; for (i = 0; i < 9; i++) { t += ga[i % 4] * gm[i % 2][(i + 1) % 2]; } puts(t);", true},
        {"int ga[2] = {10, 20}; int i; int t = 0; for (i = 0; i < 8; i++) { t += ga[i % 4]; } puts(t);", true},
        {"int i; int t = 0; for (i = 0; i < 40; i++) { if (ga[i % 4] > 3) { t += 2; } else if (i % 3) { t -= 1; }"
         " else { t *= 2; } } puts(t);",
         true},
        {"int i = 0; int t = 0; while (i < 5) { t += i; i++; } puts(t);", true},
        // A loop whose runs are short is entered later in each execution.
        {"int r; int j; int n = 3; int t = 0; for (r = 0; r < 40; r++) { if (r == 30) { n = 40; } for (j = 0; j < n; j++) { t += j * r; } }"
         " puts(t);",
         true},
        // A body of one statement without braces (the statement after it
        // is not the loop's); "if" and "else" bodies without braces (an
        // "else" belongs to the innermost "if").
        {"int i; int t = 0; for (i = 0; i < 5; i++) t += i * gb8; t *= 2; puts(t);", true},
        {"int i = 9; while (i > 2) i -= 2; puts(i);", true},
        {"int i; int t = 0; for (i = 0; i < 5; i++) if (i > 2) { t += i; } else t--; puts(t);", true},
        {"int i; int t = 0; for (i = 0; i < 9; i++) if (i > 2) if (i < 6) t += i; else t -= 100; puts(t);", true},
        {"int i = 9; int t = 0; while (i) { i--; t += sq(i); } puts(t); puts(i);", true},
        // Elements stored: in place, seen by the reads after them; a pass
        // that meets a statement without a small outcome (a division by
        // zero) after a store goes on from that statement by the statements,
        // the store kept; a cell of another kind or an absent one is stored
        // by the statements.
        {"int m[4][4]; int i; int j; int t = 0; for (i = 0; i < 4; i++) { for (j = 0; j < 4; j++) { m[i][j] = i * 4 + j + 1; } }"
         " for (i = 0; i < 16; i++) { t += m[i / 4][i % 4] * m[i % 4][i / 4]; } puts(t);",
         true},
        {"int a[3] = {1, 2, 3}; int i; int t = 0; for (i = 0; i < 12; i++) { a[0] = a[0] + 1; t += 60 / (i - 5); a[i % 3] = a[i % 3] * 2; }"
         " puts(t); puts(a[0]); puts(a[1]); puts(a[2]);",
         true},
        // ... the same where an "if" condition, the step or the test has no
        // small outcome, inside nested bodies, with stores before and after.
        {"int i; int t = 0; for (i = 0; i < 12; i++) { t += 3; if (i > 1) { if (100 / (i - 4) > 10) { t *= 2; gb[i % 4] = t; }"
         " else { t -= 1; } } g64 += t; ga[i % 4] = ga[(i + 3) % 4] + t; } puts(t); puts(g64); puts(ga[0]); puts(ga[3]); puts(gb[2]);",
         true},
        {"int64 x; int t = 0; for (x = 4611686018427387890; x > 0; x++) { t++; if (t > 30) { x = -5; } } puts(t); puts(x);",
         true},
        {"int i = 0; int t = 0; while (100 / (9 - i) > 0) { i++; t += i; } puts(i); puts(t);", true},
        {"int i; int64 t = 1; for (i = 0; i < 70; i++) { t = t * 2 + 1; gb[i % 4] = i; } puts(t); puts(gb[1]);", true},
        {"int i; for (i = 0; i < 6; i++) { gf[i % 2] = i * 3; gu[i % 4] = i; gb[i % 4] = gb[(i + 1) % 4] + 7; } puts(gf[0]); puts(gf[1]);"
         " puts(gu[3]); puts(gb[0]); puts(gb[3]);",
         true},
        {"string q[2]; int i; for (i = 0; i < 4; i++) { q[i % 2] = i; } puts(q[0]);", true},
        // Fixed-point steps: quotients that are not integers, added to ints,
        // compared, truncated by plain and compound assignments; a "while"
        // test reads a quotient's integer part, a "for" loop's later tests
        // take any quotient but 0 as true.
        // (A quotient that is an exact 0 goes the general path: the sign of
        // its zero is not known.)
        {"int i; int t = 0; int z = 5; for (i = 1; i < 40; i++) { z = z * 7 / 4 + i; if ((z / 3) > 100) { z = z / 5 + 2; }"
         " t += z / 7; } puts(t); puts(z);",
         true},
        {"int i; int64 t = 1000000; int b = 200; for (i = 1; i < 30; i++) { t /= 3; t += 1000000 / i; b /= -3; b -= 500 / i; }"
         " puts(t); puts(b);",
         true},
        {"int i = 9; int t = 0; while (i / 4) { i--; t += 10 / i + (i / 3 - 1) * 2; } puts(i); puts(t);", true},
        {"int i; int t = 0; for (i = 9; i / 4; i--) { t -= 0 - i / 2; } puts(i); puts(t);", true},
        // Given up on a pass (a cell that is absent, an element of another
        // type, an index past the array, a negative index): that pass is the
        // usual one, the run starts again after it.
        {"int i; int t = 0; gu[0] = 1; gu[1] = 2; for (i = 0; i < 9; i++) { t += w(gs, gu[], i); } puts(t);", true},
        {"int i; int t = 0; gu[0] = 1; gu[1] = 2; for (i = 0; i < 9; i++) { t += gu[i % 3]; } puts(t);", true},
        {"int i; int t = 0; for (i = 0; i < 9; i++) { t += ga[i % 6] + gm[i % 3][i % 2]; } puts(t);", true},
        {"int i; bigint t = 0; for (i = 0; i < 9; i++) { t += gw[i % 2] * gb[i % 4]; } puts(t);", true},
        {"int i; int64 t = 0; int q = 1; for (i = 1; i < 3000; i++) { if ((i % 100) == 0) { q = 0; } else { q = 1; }"
         " t += 1000 / (q + 1) + i / q; } puts(t);",
         true},
        // ... and passes none the form takes: a float past 2^24, fractions,
        // a negative index.
        // (A float past 2^24 gets a unit compiled for the loop's new types.)
        {"int i; float f = 0; for (i = 0; i < 300; i++) { f += 123457; } puts(f);", true},
        {"int i; int t = 0; for (i = 0; i < 9; i++) { t += gf[0]; } puts(t);", false},
        {"int i; int t = 0; for (i = -9; i < 0; i++) { t += ga[i]; } puts(t);", false},
        // (Passes past the negative indices run on the slots.)
        {"int i; int t = 0; for (i = -4; i < 9; i++) { t += ga[i]; } puts(t);", true},
        // Loops nested in the body, in "if" bodies braced or not, with
        // "break" and "continue"; handed over inside the inner loop (a
        // division by zero after a store, a test, a step and a first
        // statement without a small outcome), the rest of that inner loop
        // and of the outer pass by the statements.
        {"int i; int j; int t = 0; for (i = 0; i < 9; i++) { if (i % 2) { j = i; while (j < 12) { gb[j % 4] = j; j += i; } }"
         " for (j = 0; j < i; j++) t += gb[j % 4]; } puts(t); puts(gb[3]);",
         true},
        {"int i; int j; int t = 0; for (i = 0; i < 6; i++) { for (j = 0; j < 9; j++) { if (j > i) break; if (j % 2) continue;"
         " t += j; } if (i == 2) { continue; } t *= 2; if (t > 500) { break; } } puts(t); puts(i); puts(j);",
         true},
        {"int i; int j; int t = 0; for (i = 0; i < 6; i++) { j = 0; while (j < 6) { j++; gb[j % 4] = t; t += 60 / (j - 3);"
         " if (j > i) { break; } t++; } t += 1000; } puts(t); puts(gb[0]); puts(gb[2]);",
         true},
        {"int i; int j; int64 x; int t = 0; for (i = 0; i < 6; i++) { for (x = 4611686018427387890 + i; x < 4611686018427387899 + i;"
         " x += 2) { t++; } for (j = ga[i - 2]; j < 3; j++) { t += 10; } j = 0; while (j < 4) { j++; t += 12 / (i - 3); } }"
         " puts(t); puts(x); puts(j);",
         true},
        {"int i; int j; int t = 0; for (i = 0; i < 6; i++) { j = 5 - i; while (ga[j - 2] > 0) { j++; t += j; } t += j; } puts(t);",
         true},
        {"int i; int t = 0; for (i = 0; i < 5; i++) { t += i; if (t > 3) { break; } } puts(t);", true},
        // A string variable assigned, an element stepped, a function with a
        // body called (a global counter of its own).
        {"int i; string s = \"\"; for (i = 0; i < 5; i++) { s = s + \"x\"; } puts(s);", true},
        {"int i; for (i = 0; i < 9; i++) { gu[i % 3]++; gb[i % 4]--; } puts(gu[0]); puts(gb[1]);", true},
        {"int i; int64 t = 0; for (i = 0; i < 9; i++) { t += tick(i); } puts(t); puts(g64);", true},
        // A declaration run alone by the statements between compiled ones.
        {"int i; int t = 0; for (i = 0; i < 5; i++) { int k = i; t += k; } puts(t);", true},
        // A body of a builtin alone, an element assigned alone, "op=" on an
        // element: statements run alone between the compiled ones; a length
        // variable assigned and read where the statements find it.
        {"int i; for (i = 0; i < 5; i++) { puts(i); }", true},
        {"int i; int t = 0; for (i = 0; i < 4; i++) { t = ga[i]; } puts(t);", true},
        {"int i; for (i = 0; i < 4; i++) { ga[i] += i; } puts(ga[3]);", true},
        {"int i; int t = 0; for (i = 0; i < 6; i++) { gu.length = i + 3; t += gu.length; } puts(t); puts(gu.length);",
         true},
        // An element stored into and passed whole: the call reads it again.
        {"int i; int t = 0; for (i = 0; i < 4; i++) { ga[i] = i; t += w(gs, ga[], i); } puts(t);", true},
        // (A global number beside a call is written and read around the call.)
        {"int i; for (g64 = 0; g64 < 9; g64++) { i = tick(2); } puts(i); puts(g64);", true},
        // (A real that holds no small number, stepped on its record.)
        {"int i; float h = 0.5; for (i = 0; i < 5; i++) { h += 1; } puts(h);", true},
        // (An integer given "op=" a string: held as its record, the
        // script's operator on it.)
        {"int i; string n = \"4\"; int t = 0; for (i = 0; i < 5; i++) { t += n; } puts(t);", true},
    };
    for (const Case& c : cases) {
        std::string program = functions + " main() { " + c.text + " }";
        std::string off = RunProgram(false, program);
        uint64_t before = FuncPlan_LoopPasses();
        std::string on = RunProgram(true, program);
        EXPECT_EQ(off, on) << program;
        EXPECT_EQ(FuncPlan_LoopPasses() > before, c.compiled) << program;
    }
}

// Functions with bodies (integer locals, loops, element stores into global
// arrays, call statements, "return"), and functions left to the general
// path; either way the output is the general path's. Each is called from a
// loop, from plans from its second pass on.
TEST(FuncPlans, WhichBodiesRunOnSlots) {
    struct Case {
        const char* functions;
        const char* call;
        bool compiled;
    };
    const Case cases[] = {
        // A recursive sort of a global array; a body with nested loops,
        // "break", "continue" and a "return" inside them.
        {"int a[40]; void sort(int lo, int hi) { int i = lo; int j = hi; int p = a[(lo + hi) / 2]; int t;"
         " while (i <= j) { while (a[i] < p) { i++; } while (a[j] > p) { j--; } if (i <= j) { t = a[i]; a[i] = a[j]; a[j] = t;"
         " i++; j--; } } if (lo < j) { sort(lo, j); } if (i < hi) { sort(i, hi); } }"
         " void fill(int s) { int i; for (i = 0; i < 40; i++) { s = (s * 1103 + 12345) % 32768; a[i] = s % 100; } }",
         "fill(r + 7); sort(0, 39); puts(a[0]); puts(a[17]); puts(a[39]);", true},
        {"int f(int n) { int i; int j; int s = 1; for (i = 0; i < n; i++) { for (j = 0; j < 9; j++) { if (j > i) break;"
         " if (j == 1) continue; s += j; if (s > 200) return s; } } return s; }",
         "puts(f(r * 5)); puts(f(r + 30));", true},
        // Given up in the innermost call after stores (a product past 2^62,
        // a negative index, a division by zero), the callers going on on
        // the slots; a local declared past its type's range.
        {"int a[30]; void g(int n) { int8 k = n * 30; a[n] = k; if (n == 6) { a[n + 1] = a[n] * 4611686018427387 * 100; }"
         " if (n == 8) { a[n] = a[n - 20]; } if (n == 9) { a[n] = 5 / (n - 9); } if (n < 12) { g(n + 1); } a[n + 15] = a[n] + 1; }",
         "g(r); puts(a[5]); puts(a[7]); puts(a[8]); puts(a[9]); puts(a[21]); puts(a[26]);", true},
        {"int64 h(int n) { int64 s = 1; while (n > 1) { s = s * 1000; n--; } return s + 1; }",
         "puts(h(3 + r)); puts(h(9));", true},
        // A global integer written through its record.
        {"int gt = 0; void f(int n) { gt = gt + n; }", "f(r); puts(gt);", true},
        // Local integer arrays of constant sizes: elements on the call's
        // registers, stepped, in two dimensions, in recursive calls; a
        // negative index handed to the statements in the call with r 0.
        {"int f(int n) { int d[10]; int k; int s = 0; while (n > 0) { d[n % 10]++; n = n / 10; }"
         " for (k = 0; k < 10; k++) { s = s * 3 + d[k]; } return s; }",
         "puts(f(r * 1231 + 5)); puts(f(99887));", true},
        {"int f(int n) { int m[3][4]; int i; int j; for (i = 0; i < 3; i++) { for (j = 0; j < 4; j++) {"
         " m[i][j] = i * n + j; } } m[n % 3][1]--; return m[2][3] + m[n % 3][1]; }",
         "puts(f(r + 2));", true},
        {"int gt = 0; void f(int n) { int d[2]; d[0] = n; d[1] = n * 3; if (n > 0) { f(n - 1); } gt = gt * 7 + d[0] - d[1]; }",
         "f(r + 3); puts(gt);", true},
        {"int d[3]; int f(int n) { int d[3]; d[1] = n; return d[n - 1] + d[1]; }", "d[2] = 40; puts(f(r));", true},
        // With an initializer, its length read.
        {"int f(int n) { int d[3] = {1, 2, 3}; return d[n % 3]; }", "puts(f(r));", true},
        {"int f(int n) { int d[3]; d[0] = n; return d.length + d[0]; }", "puts(f(r));", true},
        // Left to the general path: a local array passed whole (to a function
        // itself left to it: one taking the array on registers counts), sized by an
        // expression, of reals.
        {"int s(int a[]) { if (a[0] > 100) { break; } return a[0]; } int f(int n) { int d[3]; d[0] = n; return s(d[]); }",
         "puts(f(r));", false},
        {"int f(int n) { int d[n + 1]; d[0] = n; return d[0]; }", "puts(f(r));", false},
        {"int f(int n) { float64 d[3]; d[0] = n; return d[0]; }", "puts(f(r));", false},
        // A call's value taken whole by a local or a "return": the callee
        // on registers, and handed over part way (a quotient, a value past
        // the int range returned as it is).
        {"int f(int n) { if (n < 2) { return n; } int a = f(n - 1); int b = f(n - 2); return a + b; }",
         "puts(f(r + 9));", true},
        {"int64 g(int n) { int64 t = 1; while (n > 0) { t = t * 7; n--; } return t; }"
         " int f(int n) { int k = 0; if (n > 1) { return f(n - 2); } int64 a = g(n * 30); int h = (n + 1) / 2;"
         " int b = g(h * 12); k = a % 1000; return k + b; }",
         "puts(f(r)); puts(f(r + 3));", true},
        // An array parameter read by element and passed on (the caller's
        // record read in place); one whose body stores into it (its call's
        // own copy, the caller's array unchanged), with its callers.
        {"int s(int a[], int n) { if (n < 0) { return 0; } int t = s(a[], n - 1); return t + a[n]; }"
         " int v[8]; void fill(int k) { int i; for (i = 0; i < 8; i++) { v[i] = i * k; } }",
         "fill(r + 1); puts(s(v[], 7)); puts(s(v[], 9));", true},
        {"int w(int a[], int n) { a[n] = 5; return a[n]; } int s(int a[], int n) { int t = w(a[], n); return t + a[n]; }"
         " int v[8];",
         "puts(s(v[], r)); puts(v[r]);", true},
        {"int w(int a[], int n) { a[n] += 7; a[n]++; int t = a[n]; return t; }"
         " int s(int a[], int n) { a[0] = n; int t = w(a[], n); return t * 100 + a[0] + a[n]; } int v[8];",
         "puts(s(v[], r)); puts(v[0] + v[r]);", true},
        // Output run alone by the statements, the call back on its slots.
        {"void f(int n) { int k = n; puts(k); k = k * 2; puts(k); k++; }", "f(r);", true},
        // Only a global string written, a declaration inside a loop: run
        // alone between the compiled statements.
        {"string gt = \"\"; void f(int n) { gt = gt + n; }", "f(r); puts(gt);", true},
        {"int f(int n) { int i; for (i = 0; i < n; i++) { int k = i; } return n; }", "puts(f(r));", true},
        // A real local, held as its record; left to the general path:
        // "break" outside a loop.
        {"int f(int n) { float64 x = n; return x; }", "puts(f(r));", true},
        {"int f(int n) { if (n > 1) { break; } return n; }", "puts(f(r));", false},
    };
    for (const Case& c : cases) {
        std::string program =
            std::string(c.functions) + " main() { int r; for (r = 0; r < 3; r++) { " + c.call + " } }";
        std::string off = RunProgram(false, program);
        uint64_t before = FuncPlan_BodyCalls();
        std::string on = RunProgram(true, program);
        EXPECT_EQ(off, on) << program;
        EXPECT_EQ(FuncPlan_BodyCalls() > before, c.compiled) << program;
    }
}

// Loops whose variables hold bigints and decimals past the small range,
// or take number literals without a small form, run their passes on the
// compiled form (the variables held as their records), with the output the
// text gives: nearly every pass whole, the few that meet "op=" on a record
// or a division by zero handed to the statements.
TEST(FuncPlans, BigNumbersRunCompiled) {
    struct Case {
        const char* text;
        uint64_t passes;  // compiled passes at least
    };
    const Case cases[] = {
        {"int i; bigint b = 1; for (i = 0; i < 200; i++) { b = b * 3 + i; } puts(b);", 190},
        {"int i; float64 s = 0; for (i = 1; i < 200; i++) { s = s + 1 / i; } puts(s);", 190},
        {"int i; float64 q = 0; bigfloat r = 1; for (i = 0; i < 200; i++) { q = q + 0.5 * i - 0.125; r = r * 1.01; }"
         " puts(q); puts(r);",
         190},
        // From small to big and back; an int big when the loop starts.
        {"int i; bigint x = 1; for (i = 0; i < 200; i++) { x = x * 1000000007; if ((i % 4) == 3) { x = x % 1000; } }"
         " puts(x);",
         190},
        {"int i; int n = 9223372036854775807; n = n * 4; for (i = 0; i < 200; i++) { n = n - i * 3; } puts(n);", 190},
        // A decimal into an integer, a test over a decimal, "op=" and a
        // division by zero now and then.
        {"int i; int w = 0; float64 d = 0.75; for (i = 0; i < 200; i++) { d = d * 1.5 - 0.1; w = d / 1000; if (d > 1000) {"
         " d = d / 7; } } puts(w); puts(d);",
         190},
        {"int i; bigint z = 0; float64 d = 2.5; for (i = 0; i < 200; i++) { if ((i % 50) == 0) { d += 1; } d = d + 1 / (z + i % 9); }"
         " puts(d);",
         100},
    };
    for (const Case& c : cases) {
        std::string program = std::string("main() { ") + c.text + " }";
        std::string off = RunProgram(false, program);
        uint64_t before = FuncPlan_LoopPasses();
        std::string on = RunProgram(true, program);
        EXPECT_EQ(off, on) << program;
        EXPECT_GE(FuncPlan_LoopPasses(), before + c.passes) << program;
    }
}

TEST(FuncPlans, StopRequestEndsACompiledLoop) {
    // Passes without end: only the stop request ends the loop.
    uint64_t before = FuncPlan_LoopPasses();
    std::string out =
        RunStopped("main() { int i; int t = 0; getpi(0); for (i = 1; i > 0; i += 0) { t += 1; } puts(\"out\"); }");
    EXPECT_GT(FuncPlan_LoopPasses(), before + 1000);
    EXPECT_EQ(out.find("out"), std::string::npos);
}

TEST(FuncPlans, StopRequestEndsACompiledInnerLoop) {
    // An inner loop without end inside a compiled nest, from the outer
    // loop's third pass on (its second is compiled).
    uint64_t before = FuncPlan_LoopPasses();
    std::string out = RunStopped(
        "main() { int i; int j; int t = 0; getpi(0); for (i = 0; i < 3; i++) { j = 1; if (i < 2) { j = -1; }"
        " while (j > 0) { t += 1; } } puts(\"out\"); }");
    EXPECT_GT(FuncPlan_LoopPasses(), before);
    EXPECT_EQ(out.find("out"), std::string::npos);
}

}  // namespace
