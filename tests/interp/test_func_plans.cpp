// Script functions compiled on small numbers: which functions are compiled,
// that a run the compiled form cannot finish leaves the function to the
// general calls, and that a stop request or another radix is met as the
// general calls meet it. Outputs are compared with the caches off.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "interp/token_cache.h"
#include "script_harness.h"

namespace {

struct CacheSwitch {
    bool saved = Interp_CachesEnabled();
    ~CacheSwitch() { Interp_SetCachesEnabled(saved); }
};

// tan(x): switches the radix to 16 when x is 2, else to 10.
ScriptValue* RadixSwitch(Interpreter* ip, const char** cursor) {
    Interpreter_SkipToken(ip, cursor);
    ScriptValue* v = Interpreter_EvalExpression(ip, cursor, -1);
    Interpreter_SkipCloseParen(ip, cursor);
    Interpreter_SetRadix(ip, v && Value_ToInt32(v) == 2 ? 16 : 10);
    return v;
}

// The compiled state of f's call plan after main ran (0: no plan).
int FastState(harness::Program& p, const char* f) {
    const char* position = Interpreter_GetFunctionPosition(&p.ip, f);
    for (const CallPlan& plan : p.ip.callPlans)
        if (plan.position == position && position) return plan.fastState;
    return 0;
}

std::string RunProgram(bool caches, const std::string& text, int* state = nullptr) {
    CacheSwitch keep;
    Interp_SetCachesEnabled(caches);
    Builtin_SetHandler("tan", RadixSwitch);
    harness::Program p(text);
    std::string out = p.Call("main");
    if (state) *state = FastState(p, "f");
    return out;
}

TEST(FuncPlans, WhichFunctionsAreCompiledAndWhichAreGivenUp) {
    struct Case {
        const char* functions;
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
        {"int f(string s) { return 1; }", "puts(f(\"x\"));", -1},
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
    };
    for (const Case& c : cases) {
        std::string program = std::string(c.functions) + " main() { int k; for (k = 0; k < 3; k++) { " + c.main + " } }";
        int state = 0;
        std::string off = RunProgram(false, program);
        std::string on = RunProgram(true, program, &state);
        EXPECT_EQ(off, on) << program;
        EXPECT_EQ(state, c.state) << program;
    }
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
