// A stop met inside a script call that stands in a builtin's list: the text
// reads every token after the call as the end of the text, so the
// expression around the call ends where it stands (the operators already
// read still apply, none after it is read), the list gets no further
// argument, the builtin is called when what it was given fits its letters,
// and no later statement runs. The compiled form must do exactly that: each
// program runs with the caches off (the text), on, and on within a budget
// that empties them every few hundred characters, and prints the same.
#include <gtest/gtest.h>

#include <string>

#include "interp/evaluator.h"
#include "interp/token_cache.h"
#include "script_harness.h"

namespace {

int32_t g_stop = 0;

// stop(n) and fail(n): print n and, when n is 2, raise the stop flag (as
// exit() does) or end the run as an interpreter limit does; their values
// are 5 and 6.
template <bool FAIL>
ScriptValue* RaiseAtTwo(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue* v = a[0];
    harness::Output() += (FAIL ? "fail? " : "stop? ") + harness::Show(ip, v) + "\n";
    if (v && Value_ToInt32(v) == 2) {
        if (FAIL) Interpreter_FailRun(ip, RUN_FAILURE_NESTING, nullptr);
        else __atomic_store_n(&g_stop, 1, __ATOMIC_RELEASE);
    }
    return Value_NewInt32(VT_INT, FAIL ? 6 : 5);
}

// two(x, y): prints both values (either may be none).
ScriptValue* Two(Interpreter* ip, BuiltinArgs& a) {
    harness::Output() += "two " + harness::Show(ip, a[0]) + " " + harness::Show(ip, a[1]) + "\n";
    return Value_NewInt32(VT_INT, 2);
}

// ints(n, n): prints both numbers; called only when both are given.
ScriptValue* Ints(Interpreter* ip, BuiltinArgs& a) {
    harness::Output() += "ints " + std::to_string(a.Int(0)) + " " + std::to_string(a.Int(1)) + "\n";
    (void)ip;
    return Value_NewInt32(VT_INT, 3);
}

// id(x): prints and gives back its value.
ScriptValue* Id(Interpreter* ip, BuiltinArgs& a) {
    harness::Output() += "id " + harness::Show(ip, a[0]) + "\n";
    return a[0] ? Value_Copy(a[0]) : nullptr;
}

// list(x, ...): prints its first value and each value of its tail as it reads them.
ScriptValue* List(Interpreter* ip, BuiltinArgs& a) {
    std::string line = "list " + harness::Show(ip, a[0]);
    const ScriptValue* v;
    while (a.Next(&v)) line += " " + harness::Show(ip, v);
    harness::Output() += line + "\n";
    return Value_NewInt32(VT_INT, 4);
}

struct Modes {
    bool caches = Interp_CachesEnabled();
    ~Modes() {
        Interp_SetCachesEnabled(caches);
        Interp_SetCacheBudget(0);
    }
};

// mode 0: no caches (the text); 1: caches; 2: caches that empty themselves.
std::string RunIn(int mode, const std::string& text, std::string* global) {
    Modes keep;
    Interp_SetCachesEnabled(mode != 0);
    Interp_SetCacheBudget(mode == 2 ? 4096 : 0);
    static const BuiltinRow rows[] = {{"stop", RaiseAtTwo<false>, "x"}, {"fail", RaiseAtTwo<true>, "x"},
                                      {"two", Two, "xx"},  {"ints", Ints, "nn"},
                                      {"id", Id, "x"},     {"list", List, "x*"}};
    Builtin_InstallRows(rows);
    return harness::RunMainWithStop(text, &g_stop, global);
}

// The functions the bodies call: each meets the stop when its n is 2, by
// each of the three causes.
const char* kFunctions[] = {
    // A builtin that raises the stop flag, as exit() does.
    "int f(int n) { stop(n); return n * 2; } int fv(int n) { return stop(n) + n; }",
    // An interpreter limit met in a builtin.
    "int f(int n) { fail(n); return n * 2; } int fv(int n) { return fail(n) + n; }",
    // The call-depth limit.
    ("int deep(int n) { return deep(n + 1) + 1; }"
     " int f(int n) { if (n == 2) deep(0); return n * 2; } int fv(int n) { if (n == 2) return deep(n) + n; return n; }"),
};

// Statements with a script call in a builtin's list.
const char* kBodies[] = {
    "puts(f(k)); puts(k);",
    "puts(f(k) * 3 + 1); puts(1 + f(k)); puts(-f(k));",
    "puts(fv(k) * 3 + 1); puts(1 - fv(k) * 2);",
    "two(f(k), k + 100); two(k, f(k) + 1); two(k, fv(k));",
    "ints(f(k), 5); ints(5, f(k) + 1);",
    "puts(id(f(k)) + 1); puts(id(fv(k) - 1) * 2);",
    "puts(id(k) + id(f(k) + 1) + id(k + 10));",
    "list(k, f(k), k + 1); list(f(k) + 1, k); list(7, f(k), k + 1); list(8, k, f(k) * 2, k);",
    "g = puts(f(k) + 1); puts(g);",
    "int s = 0; s = two(k, f(k)) + 10; puts(s); g = s;",
    "g += two(k, f(k)) * 2; puts(g); g = g + id(fv(k) + 1) - 1; puts(g);",
    "g -= id(f(k) + 1); g = id(k) + g;",
    "puts(k > 1 ? f(k) : 9); puts(k && f(k)); puts((f(k) + 1) * 2);",
    "puts(r(k)); puts(rv(k) + 1);",
    "puts(stop(k) + 1); two(fail(k), k);",
};

std::string Program(const char* functions, const char* body, bool inFunction) {
    std::string text = std::string("int g = 0; ") + functions +
                       " int r(int n) { return puts(f(n)) + 10; } int rv(int n) { return two(n, fv(n) + 1) * 3; }";
    if (inFunction)
        return text + " void w(int k) { " + body + " } main() { int k; for (k = 0; k < 4; k++) { w(k); } puts(g); }";
    return text + " main() { int k; for (k = 0; k < 4; k++) { " + body + " } puts(g); }";
}

TEST(BuiltinStops, ScriptCallInABuiltinsList) {
    for (const char* functions : kFunctions) {
        for (const char* body : kBodies) {
            for (bool inFunction : {false, true}) {
                const std::string program = Program(functions, body, inFunction);
                std::string g0, g1, g2;
                const std::string text = RunIn(0, program, &g0);
                EXPECT_EQ(text, RunIn(1, program, &g1)) << program;
                EXPECT_EQ(text, RunIn(2, program, &g2)) << program;
                EXPECT_EQ(g0, g1) << program;
                EXPECT_EQ(g0, g2) << program;
            }
        }
    }
}

}  // namespace
