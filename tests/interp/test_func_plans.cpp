// Script functions compiled on small numbers: which functions are compiled,
// that a run the compiled form cannot finish leaves the function to the
// general calls, and that a stop request or another radix is met as the
// general calls meet it. Outputs are compared with the caches off.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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
ScriptValue* TextLength(Interpreter* ip, const char** cursor) {
    Interpreter_SkipToken(ip, cursor);
    ScriptValue* v = Interpreter_EvalExpression(ip, cursor, -1);
    Interpreter_SkipCloseParen(ip, cursor);
    int32_t n = v && v->tag == VT_STRING ? Value_TextLength(v) : -1;
    Value_Free(v);
    return Value_NewInt32(VT_INT, n);
}
ScriptValue* OtherLength(Interpreter* ip, const char** cursor) {
    ScriptValue* v = TextLength(ip, cursor);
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
                       BuiltinHandler strlenHandler = TextLength) {
    CacheSwitch keep;
    Interp_SetCachesEnabled(caches);
    Builtin_SetHandler("tan", harness::RadixSwitch);
    Builtin_SetHandler("strlen", strlenHandler);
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
        // Outside the subset: a local, a global, a builtin, a string, a loop,
        // a call of such a function, a function without a return type.
        {"int f(int n) { int t = n; return t; }", "puts(f(4));", -1},
        {"int g0 = 2; int f(int n) { return n + g0; }", "puts(f(4));", -1},
        {"int f(int n) { return n + strlen(\"ab\"); }", "puts(f(4));", -1},
        {"int f(string s) { return strlen(s + \"x\"); }", "puts(f(\"x\"));", -1},
        {"int f(int n) { while (n > 0) { n--; } return n; }", "puts(f(4));", -1},
        {"int f(int n) { return g(n); } int g(int n) { puts(n); return n; }", "puts(f(4));", -1},
        {"f(int n) { return n; }", "puts(f(4));", -1},
        // Compiled, then given up once: a product past the small range, a
        // division by zero, an argument that does not narrow, no value.
        {"int64 f(int64 n) { if (n < 1) { return 1; } return f(n - 1) * 1000; }", "puts(f(3)); puts(f(30)); puts(f(2));", -1},
        {"int f(int a, int b) { return a / b; }", "puts(f(8, 2)); puts(f(8, 0)); puts(f(9, 3));", -1},
        {"uint64 f(int v) { return g(v - 10); } uint64 g(uint64 v) { return v; }", "puts(f(15)); puts(f(5));", -1},
        {"int f(int v) { if (v > 0) { return v; } }", "puts(f(5)); puts(f(-5));", -1},
        // Arguments the call does not hand over as small integers of the
        // parameters' range leave the function compiled for the next call.
        {"int f(int v) { return v + 1; }", "puts(f(2.5)); puts(f(\"7\")); puts(f(4 / 2)); puts(f(1));", 1},
        {"uint64 f(uint64 v) { return v; }", "puts(f(5)); puts(f(-5));", 1},
        // The function called may take strings read only by strlen and
        // one-dimensional integer arrays read only as "a[index]".
        {kArrays + "int f(string s) { return 1; }", "puts(f(\"x\"));", 1},
        {kArrays + "int f(string s, int a[], int i) { if (strlen(s) > 1) { return a[i % 4] * strlen(s); } return 0 - a[3 - i]; }",
         "puts(f(gs, ga[], k)); puts(f(ge, ga[], k + 1)); puts(f(gz, ga[], k));", 1},
        {kArrays + "int f(int a[], int i) { return a[a[i] % 4] + sq(1 + a[i]); } int sq(int x) { return x * x; }",
         "puts(f(gb[], k)); puts(f(gb[], k + 1));", 1},
        // Arguments refused at the entry: a number for the text, a record
        // that is not plain small integers (floats, a bigint past them).
        {kArrays + "int f(string s, int a[]) { return strlen(s) + a[0]; }",
         "puts(f(5, ga[])); puts(f(gs, gf[])); puts(f(gs, gh[])); puts(f(gs, ga[]));", 1},
        // Given up at a read: outside the copy (past the end, negative, a
        // fraction), an absent cell, a cell the narrower parameter would
        // change, a cell of another integer type.
        {kArrays + "int f(int a[], int i) { return a[i] + 1; }", "puts(f(ga[], 2)); puts(f(ga[], 4)); puts(f(ga[], 1));", -1},
        {kArrays + "int f(int a[], int i) { return a[i] + 1; }", "puts(f(ga[], 2)); puts(f(ga[], -1));", -1},
        {kArrays + "int f(int a[], int i) { return a[i / 2] + 1; }", "puts(f(ga[], 2)); puts(f(ga[], 3));", -1},
        {kArrays + "int f(int a[], int i) { return a[i] + 1; }", "gu[4] = 4; gu.length = 5; puts(f(gu[], 4)); puts(f(gu[], 3));", -1},
        {kArrays + "int f(byte a[], int i) { return a[i] + 1; }", "puts(f(ga[], 0)); puts(f(ga[], 2));", -1},
        {kArrays + "int f(int a[], int i) { return a[i] + 1; }", "puts(f(ga[], 0)); puts(f(gw[], 0));", -1},
        // A negative index computed from a cell.
        {kArrays + "int f(int a[], int i) { return 1 + a[a[i] % 4 - 2]; }", "puts(f(gb[], 2)); puts(f(gb[], 0));", -1},
        // Outside the subset: strlen of a number or of a global, the array
        // as a value, an element returned alone (as a reference), its length, a 2-D parameter, an array or text passed
        // on, a callee taking a text.
        {kArrays + "int f(int s) { return strlen(s); }", "puts(f(4));", -1},
        {kArrays + "int f(string s) { return strlen(gs) + strlen(s); }", "puts(f(\"x\"));", -1},
        {kArrays + "int f(int a[], int i) { return a + i; }", "puts(f(ga[], 1));", -1},
        {kArrays + "int f(int a[], int i) { return a[i]; }", "puts(f(ga[], 1));", -1},
        {kArrays + "int f(int a[], int i) { return a[i] + a.length; }", "puts(f(ga[], 1));", -1},
        {kArrays + "int f(int m[][], int i) { return m[i][0]; }", "puts(f(gm[], 1));", -1},
        {kArrays + "int f(int a[], int i) { return g(a[], i); } int g(int a[], int i) { return a[i]; }", "puts(f(ga[], 1));", -1},
        {kArrays + "int f(string s) { return g(s); } int g(string s) { return strlen(s); }", "puts(f(\"x\"));", -1},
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
    EXPECT_EQ(state, -1);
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

TEST(FuncPlans, StopRequestEndsACompiledRun) {
    CacheSwitch keep;
    Interp_SetCachesEnabled(true);
    static int32_t stop;
    stop = 0;
    // fib(90) would take years: only the stop request ends it.
    harness::Program p(
        "int fib(int n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }"
        " main() { puts(fib(20)); puts(fib(90)); }");
    Interpreter_SetStopFlag(&p.ip, &stop);
    std::thread raiser([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    });
    std::string out = p.Call("main");
    raiser.join();
    Interpreter_SetStopFlag(&p.ip, nullptr);
    EXPECT_EQ(out.substr(0, 5), "6765\n");
}

}  // namespace
