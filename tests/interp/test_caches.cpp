// The interpreter's caches (tokens by text position, literal values, variables
// by site) must give exactly what reading the text again gives. Each program
// runs with the caches off and on; the outputs are compared, and checked
// against the expected text.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "interp/token_cache.h"
#include "script_harness.h"

namespace {

struct CacheSwitch {
    bool saved = Interp_CachesEnabled();
    ~CacheSwitch() { Interp_SetCachesEnabled(saved); }
};

std::string RunWith(bool caches, const std::string& text) {
    CacheSwitch keep;
    Interp_SetCachesEnabled(caches);
    return harness::RunMain(text);
}

struct Case {
    const char* program;
    const char* expected;
};

// Each program prints what is expected with the caches off, and the same
// with them on.
template <size_t N> void ExpectSameBothWays(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        std::string off = RunWith(false, c.program);
        std::string on = RunWith(true, c.program);
        EXPECT_EQ(off, c.expected) << c.program;
        EXPECT_EQ(on, off) << c.program;
    }
}

TEST(Caches, SameOutputWithAndWithout) {
    const Case cases[] = {
        {"main() { int s = 0; int i; for (i = 0; i < 200; i++) s += (i * 3) % 7; puts(s); }", "599\n"},
        {"int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } main() { puts(fib(12)); }", "144\n"},
        {"main() { int a[50]; int i; int s = 0; for (i = 0; i < 50; i++) a[i] = i * i;"
         " for (i = 0; i < 50; i++) s += a[i]; puts(s); puts(a[7]); }",
         "40425\n49\n"},
        {"main() { string s = \"\"; int i; for (i = 0; i < 5; i++) s = s + \"ab\"; puts(s); }", "ababababab\n"},
        // Literals reused on every pass, narrowed by declarations and
        // compound assignments each time.
        {"main() { int i; for (i = 0; i < 3; i++) { byte b = 300 + i; puts(b); float f = 1.0 / 3; puts(f); } }",
         "44\n0.33333\n45\n0.33333\n46\n0.33333\n"},
        // A local and a global of the same name, recursion, shadowing, and a
        // variable declared inside a loop (re-created on every pass).
        {"int x = 5; int f(int n) { int x = n * 10; if (n > 0) f(n - 1); puts(x); return x; }"
         " main() { f(2); puts(x); int i; for (i = 0; i < 3; i++) { int y; y += i; puts(y); } }",
         "0\n10\n20\n5\n0\n1\n2\n"},
        // Index expressions read twice (the assignment level looks for "=" and
        // then reads the text again) still run twice.
        {"main() { int a[5]; a[2] = 9; int i = 0; puts(a[i++]); puts(i); }", "9\n2\n"},
        // A postfix increment in an index yields the new value.
        {"main() { int a[5]; int i = 0; a[i++] = 7; puts(i); puts(a[0]); puts(a[1]); }", "1\n0\n7\n"},
        {"main() { int i = 0; while (i < 4) { i++; if (i == 2) continue; puts(i); } }", "1\n3\n4\n"},
        {"int g() { return 3; } main() { int a = g() ? 1 : 2; puts(a); puts(2 * 3 < 7); puts(10 - 4 - 3); }",
         "1\n2\n3\n"},
    };
    ExpectSameBothWays(cases);
}

// Parameter lists are read once per function and then bound from what was
// read: every odd list must bind the same locals in the same order, with the
// same arguments taken from the shared queue, as reading the text each time.
TEST(Caches, CallsBindTheSameWithAndWithout) {
    const Case cases[] = {
        // Fewer arguments than parameters: the missing one reads the empty
        // string (0); more arguments: the rest are dropped before the body.
        {"f(int a, int b, string s) { puts(a); puts(b); puts(s); } main() { f(1); f(1, 2, 3, 4); f(); f(5, 6); }",
         "1\n0\n\n1\n2\n3\n0\n0\n\n5\n6\n\n"},
        // A repeated name: the second binding replaces the first.
        {"f(int a, int a) { puts(a); } main() { f(1, 2); f(3); }", "2\n0\n"},
        // The list ends the call before the body: a type of 0 or a missing
        // name. The parameters before it were bound and are gone again; the
        // queue is emptied.
        {"f(int a, void b) { puts(a); } g(int a, int , int c) { puts(c); } h(int a) { puts(a); }"
         " main() { int x = 4; f(1, 2); g(1, 2, 3); h(); puts(x); }",
         "0\n4\n"},
        // Tokens that are no type word between parameters are passed over.
        {"f(int a; 7 int b = 9 x, string c) { puts(a); puts(b); puts(c); } main() { f(1, 2, 3); }", "1\n2\n3\n"},
        // Narrowing through the parameter's type; a string argument for an
        // integer parameter; a real for an integer.
        {"f(byte b, int8 c, float x, int n, string s) { puts(b); puts(c); puts(x); puts(n); puts(s); }"
         " main() { f(300, 200, 1.0 / 3, \"12\", 2.5); f(-1, -129, 2, 3.9, -7); }",
         "44\n-56\n0.33333\n12\n2.5\n255\n127\n2\n3\n-7\n"},
        // Array parameters are bound through the array protocol, before and
        // after value parameters, in the order of the list.
        {"int sum(int n, int a[], int k) { int s = 0; int i; for (i = 0; i < n; i++) s += a[i]; return s * k; }"
         " main() { int v[4]; v[0] = 1; v[1] = 2; v[2] = 3; v[3] = 4; puts(sum(4, v[], 10)); puts(sum(2, v[], 1)); }",
         "100\n3\n"},
        // Each call binds its own arguments, in any nesting; recursion with
        // several parameters.
        {"int g(int a) { return a * 10; } int f(int a, int b) { puts(a); puts(b); return 0; }"
         " int sumto(int n, int acc) { if (n == 0) return acc; return sumto(n - 1, acc + n); }"
         " main() { f(1, g(2)); f(g(1), g(g(3))); puts(sumto(10, 0)); }",
         "1\n20\n10\n300\n55\n"},
        // Blocks passed over again and again: nested braces, braces inside
        // literals and comments, else chains, a loop body skipped at its end.
        {"main() { int i; for (i = 0; i < 4; i++) { if (i % 2) { puts(\"}\"); { /* } */ } }"
         " else if (i == 2) { puts('{'); } else { puts(i); } } while (0) { puts(9); } puts(i); }",
         "0\n}\n123\n}\n4\n"},
        // A parameter list that runs to the end of the text.
        {"main() { f(1); puts(2); } f(int a", "2\n"},
        // A parameter that shadows a global, and a function that is called
        // from two places with its list read once.
        {"int a = 7; f(int a) { puts(a); a = 1; } main() { f(3); puts(a); f(5); puts(a); }", "3\n7\n5\n7\n"},
        // Variables found at a position stay found across calls in a loop,
        // until the caller's own locals change: a local declared after the
        // global was read shadows it from then on.
        {"int x = 5; int f(int x) { int y = x + 1; return y; } main() { int i; int s = 0;"
         " for (i = 0; i < 3; i++) { puts(x); s += f(i); if (i == 0) { int x = 9; } } puts(s); }",
         "5\n9\n9\n6\n"},
        // A callee that assigns a global the caller reads at the same position.
        {"int g = 0; bump(int k) { g = g + k; } main() { int i; for (i = 1; i <= 4; i++) { bump(i); puts(g); } }",
         "1\n3\n6\n10\n"},
        // The same position read in every frame of a recursion, and again in a
        // frame after its callees returned.
        {"int down(int n) { int here = n * 2; if (n > 0) down(n - 1); puts(here); return here; }"
         " main() { down(3); }",
         "0\n2\n4\n6\n"},
    };
    ExpectSameBothWays(cases);
}

// A variable site that found a local of one frame tries the local of the
// same number in the next frame (and a planned block declares its values
// itself): what it finds must be the variable reading the text finds, when
// the frames' locals are laid out differently, when a local declared in the
// middle of the block shadows a global, in recursion, and when the function
// is called from frames that hold other locals. The functions hold strings,
// so that they take the general call.
TEST(Caches, LocalsFoundByNumberAcrossFrames) {
    const Case cases[] = {
        // A global read before a local of its name is declared, then the local.
        {"int x = 1; int f(int n) { string s = \"\"; int a = n; puts(x); int x = 7 + n; puts(x); a += x;"
         " s += a; return a; } main() { int i; for (i = 0; i < 3; i++) puts(f(i)); }",
         "1\n7\n7\n1\n8\n9\n1\n9\n11\n"},
        // The same site with the local at another number: a local declared
        // on one path only comes first.
        {"int q = 99; int h(int n) { string s = \"\"; puts(q); if (n % 2) { int p = 10; } int q = 20 + n;"
         " puts(q); s += q; return q; } main() { int i; for (i = 0; i < 4; i++) h(i); h(1); h(0); }",
         "99\n20\n99\n21\n99\n22\n99\n23\n99\n21\n99\n20\n"},
        // Recursion: every frame reads its own locals after its callees return.
        {"int r(int n) { string s = \"x\"; int a = n * 2; int b = a + 1; if (n > 0) r(n - 1); s += b;"
         " puts(a + b); puts(s); return 0; } main() { r(3); r(1); }",
         "1\nx1\n5\nx3\n9\nx5\n13\nx7\n1\nx1\n5\nx3\n"},
        // Called from main and from a frame that holds locals of its own.
        {"int inner(int n) { string s = \"\"; int t = n + 1; int u = t * 2; s += u; return u; }"
         " int outer(int n) { string s = \"\"; int v = 5; int w = 6; s += v; return inner(n) + v + w; }"
         " main() { int i; for (i = 0; i < 3; i++) { puts(inner(i)); puts(outer(i)); } }",
         "2\n13\n4\n15\n6\n17\n"},
        // Declarations of several names, a local of a parameter's name, a
        // string declared from a variable (a copy) and from a call (handed
        // over), and a global returned alone (never handed over).
        {"string g = \"glob\"; string rg() { return g; } string id(string s) { return s; }"
         " string two(string s) { string t = s; t += \"!\"; return t; }"
         " int m(int a) { int a = a + 1, b, c = a * 3; string s = \"p\", t = s; s += \"q\"; puts(t); puts(s);"
         " return a + b + c; }"
         " main() { string k = \"abc\"; int i; for (i = 0; i < 3; i++) { string r = id(k); string w = two(r);"
         " string x = rg(); x += i; puts(k); puts(r); puts(w); puts(m(i)); puts(x); puts(g); } }",
         "abc\nabc\nabc!\np\npq\n4\nglob0\nglob\nabc\nabc\nabc!\np\npq\n8\nglob1\nglob\n"
         "abc\nabc\nabc!\np\npq\n12\nglob2\nglob\n"},
        // Loops after declarations, left by break, continue and return, in
        // a recursion that runs the same loops from inside them.
        {"int walk(int n) { string s = \"\"; int t = 0; int i; for (i = 0; i < n; i++) { if (i == 3) continue;"
         " t += i; if (t > 20) break; } while (n > 0) { n--; s += n; if (n == 2) return t + walk(n); } return t; }"
         " main() { int k; for (k = 0; k < 7; k++) puts(walk(k)); }",
         "0\n0\n1\n4\n4\n8\n13\n"},
        // A declaration whose value calls: the names after it are declared
        // from the text as they come.
        {"int seven() { string s = \"\"; s += 7; return 7; } int f(int n) { string s = \"\";"
         " int a = n, b = seven() + a, c = b * 2; s += c; return a + b + c; }"
         " main() { int i; for (i = 0; i < 3; i++) puts(f(i)); }",
         "21\n25\n29\n"},
    };
    ExpectSameBothWays(cases);
}

// A name that becomes a builtin (a plug-in library loaded while the program
// runs) is classed anew at once, also at positions read before.
std::atomic<bool> g_zedIsBuiltin{false};

bool ZedLookup(std::string_view name) { return g_zedIsBuiltin.load() && name == "zed"; }

ScriptValue* LoadHandler(Interpreter*, BuiltinArgs&) {
    g_zedIsBuiltin.store(true);
    Builtin_BumpGeneration();
    return Value_NewInt32(VT_INT, 1);
}

ScriptValue* ZedCall(Interpreter*, std::string_view, const char** cursor) {
    (void)cursor;
    return Value_NewInt32(VT_INT, 99);
}

// Runs the program with the caches off and then on; "ncr()" loads the plug-in
// that makes "zed" a builtin.
void RunAcrossPluginLoad(const char* program, std::string outputs[2]) {
    Builtin_SetValueHandler("ncr", LoadHandler, "");  // any row will do as the loader
    Builtin_SetPluginLookup(ZedLookup);
    Builtin_SetPluginCall(ZedCall);
    for (int caches = 0; caches < 2; ++caches) {
        g_zedIsBuiltin.store(false);
        Builtin_BumpGeneration();
        outputs[caches] = RunWith(caches == 1, program);
    }
    Builtin_SetPluginLookup(nullptr);
    Builtin_SetPluginCall(nullptr);
    Builtin_BumpGeneration();
}

TEST(Caches, NamesClassedAgainAfterAPluginLoads) {
    std::string outputs[2];
    RunAcrossPluginLoad("main() { int zed = 1; int i; for (i = 0; i < 3; i++) { puts(zed); if (i == 0) ncr(); } }",
                        outputs);
    EXPECT_EQ(outputs[0], "1\n99\n99\n");
    EXPECT_EQ(outputs[1], outputs[0]);
}

// A parameter list read before is read again when its tokens change: once
// "zed" is a builtin, "int zed" is a type with no name after it and the call
// ends before the body.
TEST(Caches, ParameterListsReadAgainAfterAPluginLoads) {
    std::string outputs[2];
    RunAcrossPluginLoad(
        "f(int zed) { puts(zed); } main() { int i; for (i = 0; i < 3; i++) { f(i); if (i == 0) ncr(); } puts(\"end\"); }",
        outputs);
    EXPECT_EQ(outputs[0], "0\nend\n");
    EXPECT_EQ(outputs[1], outputs[0]);
}

// The stop flag ends the run at the next token even where the token is cached.
int32_t g_stop = 0;
int g_calls = 0;

ScriptValue* CountHandler(Interpreter*, BuiltinArgs&) {
    if (++g_calls == 5) __atomic_store_n(&g_stop, 1, __ATOMIC_RELEASE);
    return Value_NewInt32(VT_INT, 1);
}

TEST(Caches, StopFlagEndsTheRunAtCachedTokens) {
    Builtin_SetValueHandler("npr", CountHandler, "");
    for (int caches = 0; caches < 2; ++caches) {
        CacheSwitch keep;
        Interp_SetCachesEnabled(caches == 1);
        g_stop = 0;
        g_calls = 0;
        harness::Program p("main() { int i; for (i = 0; i < 100; i++) { npr(); puts(i); } }");
        Interpreter_SetStopFlag(&p.ip, &g_stop);
        std::string out = p.Call("main");
        EXPECT_EQ(out, "0\n1\n2\n3\n") << "caches " << caches;
        EXPECT_EQ(g_calls, 5);
    }
}

}  // namespace
