// Expressions run again and again, with the caches off and on: with them on,
// a position's expression is planned and the compiled form runs the loops and
// bodies it can take, handing the rest to the text evaluator wherever it
// cannot follow (a stop, a builtin leaving the cursor elsewhere, a radix
// changed by a call). Every program here runs its expressions at least four
// times, and the outputs must be the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "interp/token_cache.h"
#include "script_harness.h"

namespace {

struct CacheSwitch {
    bool saved = Interp_CachesEnabled();
    ~CacheSwitch() { Interp_SetCachesEnabled(saved); }
};

int32_t g_stop = 0;

// sin(x): puts x, then raises the stop flag when x is 2.
ScriptValue* StopAtTwo(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue* v = a[0];
    harness::Output() += "stop? " + harness::Show(ip, v) + "\n";
    if (v && Value_ToInt32(v) == 2) __atomic_store_n(&g_stop, 1, __ATOMIC_RELEASE);
    return Value_NewInt32(VT_INT, 5);
}

// cos(x) (pattern "x*"): reads its argument but leaves the ")" (and a further
// argument) to whoever reads on; past 5 it passes over one token for the
// ")", and x == 0 passes over the rest of the list.
ScriptValue* LeavesTheRest(Interpreter*, BuiltinArgs& a) {
    const ScriptValue* v = a[0];
    if (v && Value_ToInt32(v) == 0) a.Abandon();
    else if (!v || Value_ToInt32(v) <= 5) a.Stop();
    return v ? Value_Copy(v) : nullptr;
}

std::string Run(bool caches, const std::string& text) {
    CacheSwitch keep;
    Interp_SetCachesEnabled(caches);
    static const BuiltinRow rows[] = {
        {"sin", StopAtTwo, "x"}, {"cos", LeavesTheRest, "x*"}, {"tan", harness::RadixSwitch, "x"}};
    Builtin_InstallRows(rows);
    return harness::RunMainWithStop(text, &g_stop);
}

void ExpectSame(const std::string& program, const char* expected = nullptr) {
    std::string off = Run(false, program);
    std::string on = Run(true, program);
    EXPECT_EQ(off, on) << program;
    if (expected) {
        EXPECT_EQ(off, expected) << program;
    }
}

// Wraps statements in a loop of four passes over k.
std::string Loop(const std::string& body, const std::string& before = "") {
    return before + " main() { int k; for (k = 0; k < 4; k++) { " + body + " } }";
}

TEST(ExprPlans, OperatorsAndLevels) {
    const char* bodies[] = {
        "puts(1 << 2 < 3 == 1 & 1 ^ 0 | 1 && 1 || 0);",
        "puts(k - 3 - 1); puts(k * 2 + 1 < 4); puts(10 / 4 * k % 3); puts(-k + +k - -(k));",
        "puts(k ? 1 : 2); puts(k > 1 ? k : k == 0 ? 7 : 8); puts((k : 3));",
        "int a = 1; a += k * 2; a <<= 1; a -= 1; puts(a); a = a % 5 + (a = 3); puts(a);",
        "int i = k; puts(i++); puts(++i); puts(i--); puts(--i); puts(!i); puts(~i); puts(i);",
        "string s = \"x\" + k; s = s + \"-\" + 2 * k; puts(s); puts(\"a\" < s);",
        "bigfloat f = 1.5; f = f * k / 3; puts(f); puts(.5 + k); puts(0x1F + k);",
        "puts(((k)) * ((2 + (3)))); puts((k + 1) (2)); puts(k +);",
        "int b; int c; b = (c = 2) * 3; puts(b); puts(c);",
        "puts(;); puts(1 ? : 2); puts(k ? 2);",
        "int m = 7; puts(m + m * m - m / m);",
    };
    for (const char* b : bodies) ExpectSame(Loop(b));
    ExpectSame(Loop("puts(k * 3 % 7 + k);"), "0\n4\n8\n5\n");
}

TEST(ExprPlans, CallsInExpressions) {
    const char* fns =
        "int f(int n) { return n + 1; } int g(int a, int b) { return a * 10 + b; }"
        " void v() { puts(99); } int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }";
    const char* bodies[] = {
        "puts(f(k - 1) + f(k - 2)); puts(g(k, k + 1) - g(1, 2));",
        "puts(g(f(k), f(f(k)))); puts(g(k, )); puts(g(, k)); puts(g(k; 1));",
        "puts(v() + 1); puts(fib(k + 5));",
        "puts(g(zz++, 2)); puts(g(1, zz++)); puts(f(zz++) + 1);",
        "int x = f(k) * f(k) + g(k, k) % 3; puts(x);",
    };
    for (const char* b : bodies) ExpectSame(Loop(b, fns));
}

TEST(ExprPlans, TextTakesOverWhereAPlanCannotFollow) {
    const char* fns = "int f(int n) { sin(n); return n * 2; } int h(int n) { tan(n); return n; }";
    const char* bodies[] = {
        // A postfix operator on a missing variable is not read as a postfix.
        "puts(zz++ + 1); puts(1 + zz++ * 2); puts(k + zz--);",
        // A builtin that stops elsewhere than after its ")".
        "puts(cos(k) + 1); puts(cos(k + 6) * 2); puts(1 + cos(k), 3);",
        // The radix changes inside a call: the literals after it are read in
        // the new radix.
        "puts(h(k) + 10 + h(0) + 10);",
        // A stop raised inside a call ends the run where the text would.
        "int s = 1; s = s + f(k) * 2 + 1; puts(s); s += f(k) ? 3 : puts(7);",
        "puts(f(k) + sin(k + 10));",
        // The same inside appends to a local string (done in place).
        ("string s = \"a\"; s = s + h(k) + 10 + \"|\" + h(0) + 10; puts(s); s = s + (h(k) + 10); puts(s);"
         " s = s + f(k) * 2 + \".\"; puts(s);"),
    };
    for (const char* b : bodies) ExpectSame(Loop(b, fns));
}

// Blocks run again: anything unexpected in them is read from the text where
// it stands.
TEST(ExprPlans, BlocksRunAgain) {
    const char* fns =
        "int f(int n) { if (n < 2) { return n; } return f(n - 1) + f(n - 2); }"
        " int g(int n) { if (n > 1) { puts(n); } else { puts(-n); } { { puts(n * 2); } } ; ; return n; }"
        " int h(int n) { sin(n); return n; } int fab = 0;";
    const char* bodies[] = {
        // The radix changes inside the block: "1fab" becomes one number.
        "tan(k); 1fab++; puts(fab); tan(0);",
        "puts(f(k + 3)); puts(g(k)); int x = k; x += 2; puts(x);",
        "int i; for (i = 0; i < 5; i++) { if (i == k) { continue; } if (i > 3) { break; } puts(i); }",
        "int j = 0; while (j < 3) { j++; if (j == 2) { puts(j); } else if (j == 3) puts(0 - j); else { puts(j + 10); } }",
        "if (zz++) { puts(1); } else { puts(2); } puts(3); if (k) { puts(4); } puts(5);",
        "cos(k) + 1; puts(6); cos(k + 6); puts(7); 3 + ; x; puts(8);",
        "tan(k); puts(10); tan(0); puts(10);",
        "{ puts(k); { puts(k + 1); } } puts(k + 2);",
        // Calls as statements: a void function, a list cut by a missing value,
        // a function whose result is dropped, one that changes the radix.
        "g(k); f(k + 1); g(); h(k); f(k, ); puts(fab);",
        "int s = 1; s = s + h(k) * 2; puts(s); puts(9);",
    };
    for (const char* b : bodies) ExpectSame(Loop(b, fns));
}

TEST(ExprPlans, NestingGuardMeetsPlans) {
    // Builtin arguments nest evaluations beyond the guard: some levels get no
    // value, the same with and without the caches.
    std::string e = "k";
    for (int i = 0; i < 30; ++i) e = "puts(" + std::string(150, '(') + e + std::string(150, ')') + ")";
    ExpectSame(Loop(e + ";"));
}

}  // namespace
