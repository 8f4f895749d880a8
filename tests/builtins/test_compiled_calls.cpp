// A builtin called from the compiled form gets the values it computed
// (Builtin_CallComputed) and reads them with the same checks as from the
// text: the same values, the same stop at the first missing or mistyped
// argument, the arguments after it never evaluated, the same cursor
// afterwards. Every program runs its calls several times with the caches off
// (the text) and on (compiled from the second pass).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/func_plan.h"
#include "interp/interpreter.h"
#include "interp/operators.h"
#include "interp/token_cache.h"
#include "interp/value.h"
#include "script_program.h"

namespace {

int g_calls = 0;
int g_given = 0;

// A call counted, and whether compiled code computed its list.
void Count(const BuiltinArgs& a) {
    ++g_calls;
    if (a.computed_) ++g_given;
}

ScriptValue* Int(int32_t k) { return Value_NewInt32(VT_INT, k); }

// "sii" on the debug row: length + 10 * second + 100 * third.
ScriptValue* Probe(Interpreter*, BuiltinArgs& a) {
    Count(a);
    return Int(int32_t(a.Text(0).size()) + a.Int(1) * 10 + a.Int(2) * 100);
}

// "vsi" on the puts row: stores the string's first n bytes into the named
// variable, gives n.
ScriptValue* Store(Interpreter*, BuiltinArgs& a) {
    Count(a);
    const std::string_view s = a.Text(0);
    int32_t k = a.Int(1);
    if (k > int32_t(s.size())) k = int32_t(s.size());
    a.StoreBytes(0, s.data(), size_t(k > 0 ? k : 0));
    return Int(k);
}

// "vii" on the handletype row: stores 100 into the named variable first,
// then gives 10 * first + second (an argument that is the variable itself
// must still read as it was).
ScriptValue* StoreThenRead(Interpreter*, BuiltinArgs& a) {
    Count(a);
    a.Assign(0, Int(100));
    return Int(a.Int(0) * 10 + a.Int(1));
}

// "vvs" on the atan row: stores the string into the first variable, then its
// first two bytes and "+" into the second (the same variable twice, or one
// the string is read from, must take both stores in that order), and gives
// the string's length.
ScriptValue* StoreTwice(Interpreter*, BuiltinArgs& a) {
    Count(a);
    const std::string_view s = a.Text(0);
    const int32_t n = int32_t(s.size());
    a.StoreBytes(0, s.data(), s.size());
    char head[3] = {n > 0 ? s[0] : '.', n > 1 ? s[1] : '.', '+'};
    a.StoreBytes(1, head, 3);
    return Int(n);
}

// "i" on the tan row: radix 16 for 2, else 10, as a handler changing what
// the run reads under a compiled loop.
ScriptValue* Radix(Interpreter* ip, BuiltinArgs& a) {
    Interpreter_SetRadix(ip, a.Int(0) == 2 ? 16 : 10);
    return Int(1);
}

// "i" on the cos row: for 1, the function f is defined again with the body
// of the function g (as a later definition of the same name would).
ScriptValue* Redefine(Interpreter* ip, BuiltinArgs& a) {
    Count(a);
    if (a.Int(0) == 1) {
        const char* at = std::strstr(ip->programText, "int g(");
        if (at) Interpreter_RegisterFunction(ip, VT_INT, "f", at + 5);
    }
    return Int(1);
}

// "ii" on the sin row: the global g0 declared again (a fresh variable)
// holding the first value, an int, or a string for 0; gives the second.
ScriptValue* Redeclare(Interpreter* ip, BuiltinArgs& a) {
    Count(a);
    const int32_t k = a.Int(0);
    const std::string text = std::to_string(k);
    if (k == 0) Interpreter_DeclareVariable(ip, SCOPE_GLOBAL, "g0", VT_STRING, "text", -1);
    else Interpreter_DeclareVariable(ip, SCOPE_GLOBAL, "g0", VT_INT, text.c_str(), -1);
    return Int(a.Int(1));
}

// Any pattern on the debug row (Run installs it when set): gives 1000 *
// values + 100 * values that are none + 10 * tail values + outputs, and
// stores "set" into its first output.
const char* g_pattern = nullptr;
ScriptValue* Log(Interpreter*, BuiltinArgs& a) {
    Count(a);
    int32_t k = a.count * 1000 + a.outputs;
    for (int j = 0; j < a.count; ++j) k += a[j] ? 0 : 100;
    for (const ScriptValue* v; a.Next(&v);) k += 10;
    if (a.outputs > 0) a.StoreBytes(0, "set", 3);
    return Int(k);
}

struct Result {
    std::string out;
    int given;
    int calls = 0;
    uint64_t compiled = 0;  // loop passes and body calls run on the compiled form's slots
};

Result Run(bool caches, const std::string& text) {
    const bool savedCaches = Interp_CachesEnabled();
    const bool savedGeneral = Value_GeneralPathOnly();
    Interp_SetCachesEnabled(caches);
    Value_SetGeneralPathOnly(!caches);
    Result r;
    {
        script_program::Program p(text);
        Builtin_SetValueHandler("debug", g_pattern ? Log : Probe, g_pattern ? g_pattern : "sii");
        Builtin_SetValueHandler("puts", Store, "vsi");
        Builtin_SetValueHandler("handletype", StoreThenRead, "vii");
        Builtin_SetValueHandler("tan", Radix, "i");
        Builtin_SetValueHandler("atan", StoreTwice, "vvs");
        Builtin_SetValueHandler("cos", Redefine, "i");
        Builtin_SetValueHandler("sin", Redeclare, "ii");
        g_calls = g_given = 0;
        const uint64_t before = FuncPlan_LoopPasses() + FuncPlan_BodyCalls();
        r.out = p.RunMain();
        r.given = g_given;
        r.calls = g_calls;
        r.compiled = FuncPlan_LoopPasses() + FuncPlan_BodyCalls() - before;
    }
    Builtins_InstallConsole();  // the rows' own handlers back
    Builtins_InstallRuntime();
    Builtins_InstallMath();
    Interp_SetCachesEnabled(savedCaches);
    Value_SetGeneralPathOnly(savedGeneral);
    return r;
}

// given: some call must have been given its list (arguments that assign or
// step, which the compiled form does not take, leave every call to the text).
void ExpectSame(const std::string& program, const char* expected, bool given = true) {
    Result off = Run(false, program);
    Result on = Run(true, program);
    EXPECT_EQ(off.out, expected);
    EXPECT_EQ(on.out, off.out);
    EXPECT_EQ(off.given, 0);
    if (given) {
        EXPECT_GT(on.given, 0) << "no call was given its arguments";
    }
}

// (A postfix step gives the variable's new value.)
TEST(CompiledCalls, ValuesInOrderAndTheFirstRefusedArgumentStopsTheList) {
    ExpectSame(R"(main() {
    int i; int n = 0; int m = 0; string s = "abc";
    for (i = 0; i < 3; i++) {
        printf("%d ", debug(s, n++, m++));
        if (debug(n++, m++, 5)) printf("? "); else printf("none ");
        if (debug(s, "x", m++)) printf("? "); else printf("none ");
        if (debug(s, n++)) printf("? "); else printf("none ");
        printf("%d ", debug(s + "d", n = n + 1, m = m + m));
        printf("%d %d\n", n, m);
    }
})",
               "113 none none none 244 4 2\n"
               "353 none none none 684 8 6\n"
               "793 none none none 1524 12 14\n",
               false);
}

TEST(CompiledCalls, NamesViewsAndAssignmentsInTheList) {
    ExpectSame(R"(main() {
    int i; string out = "-"; string s = "hello"; string t = "";
    for (i = 0; i < 3; i++) {
        printf("%d %s ", puts(out, s, i + 1), out);
        if (puts(3, s, 1)) printf("? "); else printf("none %s ", out);
        printf("%d %s %s ", puts(out, t = s + "!", 9), out, t);
        printf("%d %s\n", puts(s, s, 4 - i), s);
    }
})",
               "1 h none h 6 hello! hello! 4 hell\n"
               "2 he none he 5 hell! hell! 3 hel\n"
               "3 hel none hel 4 hel! hel! 2 he\n",
               false);
}

// Arguments read where they are kept (variables, literals, elements) while
// a later argument changes them, an earlier one changed them, or the handler
// stores into one; int results taken by compound assignments and comparisons.
TEST(CompiledCalls, ArgumentsReadInPlaceAndResultsAsSmallNumbers) {
    ExpectSame(R"(main() {
    int i; int n = 1; int m = 2; int64 sum = 0; string s = "ab"; string z = "a";
    int a[3];
    string w[2];
    w[0] = "xyz"; w[1] = "q";
    for (i = 0; i < 3; i++) {
        a[i] = i * 7;
        printf("%d ", debug(s, n, n++));
        printf("%d ", debug(s, m = n + 1, m));
        printf("%d ", debug(w[i % 2], a[i], 3));
        printf("%d ", debug(s, a[i], a[i]++));
        printf("%d %d ", handletype(n, n, m), n);
        printf("%d %d ", handletype(m, n, m + 1), m);
        sum += debug(s, n, 2);
        sum -= debug(z, 1, 1) * 2;
        if (debug(s, 0, 0) > 1) n++;
        if (debug(s, 0, 0) == 2) m++; else n--;
        if (debug(z, 0, 0) != 1) n--;
        else m += 3;
        printf("%d %d %d\n", n, m, sum);
    }
})",
               "212 332 303 102 23 100 1004 100 101 104 980\n"
               "11212 11332 371 872 1123 100 1104 100 101 104 1960\n"
               "11212 11332 443 1642 1123 100 1104 100 101 104 2940\n");
}

// A program that may run on the compiled form: its output with the caches
// off, the same output and the same handler calls with them on, and whether
// any of it ran compiled.
struct CompiledCase {
    const char* text;
    const char* expected;
    bool compiled;
};

void ExpectSameCompiled(const CompiledCase& c) {
    Result off = ::Run(false, c.text);
    Result on = ::Run(true, c.text);
    EXPECT_EQ(off.out, c.expected) << c.text;
    EXPECT_EQ(on.out, off.out) << c.text;
    EXPECT_EQ(on.calls, off.calls) << c.text;
    EXPECT_EQ(on.compiled > 0, c.compiled) << c.text;
}

// Loops and function bodies that call builtins run on the compiled form's
// slots, which evaluates the planned arguments itself: the same output, and
// every handler called exactly as often as by the text (a statement the
// compiled form hands over after a call, at a result that is no small number,
// a sum leaving the small range, a handler stopping at a mistyped argument,
// a radix changed by the handler, replays the calls made in it). A loop
// whose builtin stores into a number variable by name is not compiled.
TEST(CompiledCalls, CompiledLoopsAndBodiesCallBuiltins) {
    const CompiledCase cases[] = {
        {R"(main() { int i; int n = 0; int64 sum = 0; string s = "abc";
    for (i = 0; i < 40; i++) {
        sum += debug(s, i & 3, 1) + debug("xy", 2, i);
        if (debug(s, i, 0) > 30) n++;
        if (i > 35) {
            if (debug(s, "x", i)) n += 1000;
            n += debug(s, i);
        }
    }
    printf("%d %d\n", n, sum);
})",
         "0 83600\n", true},
        {R"(main() { int i; int n = 0; string out = "-"; string s = "hello";
    for (i = 0; i < 30; i++) {
        puts(out, s, i & 7);
        n += strlen(out) * 10;
        puts(s, s, 5 - (i & 1));
        n += puts(out, out, 3) + strlen(s);
    }
    printf("%d %s %s\n", n, out, s);
})",
         "987 hel hell\n", true},
        {R"(main() { int i; int n = 0; int64 big = 4611686018427387600; byte small; int64 wide;
    for (i = 0; i < 30; i++) {
        big = big + debug("ab", 1, 0);
        small = debug("ab", i, 0);
        wide = debug("ab", i, 0) - 100;
        n = n + debug("abcd", i, 0) / 2;
    }
    printf("%s %d %d %s\n", "" + big, n, small, "" + wide);
})",
         "4611686018427387960 2235 292 192\n", true},
        {R"(main() { int i; int n = 0;
    for (i = 0; i < 30; i++) {
        n += debug("ab", 1, 0);
        if (i == 20) tan(2);
        n += 10;
    }
    tan(0);
    printf("%d\n", n);
})",
         "1224\n", true},
        {R"(int f(int k) { int t = 0; int j;
    for (j = 0; j < k; j++) { t += debug("abc", j, 1); if (j > 30) debug("abc", "x", j); }
    return t;
}
main() { int i; int n = 0; for (i = 0; i < 20; i++) n += f(i * 2); printf("%d\n", n); })",
         "86640\n", true},
        {R"(main() { int i; int j; int n = 0; int64 t = 1;
    for (i = 0; i < 20; i++) {
        for (j = 0; j < 6; j++) { n += debug("ab", j, 0); t = t * 100000; }
        t = i;
    }
    printf("%d %s\n", n, "" + t);
})",
         "3240 19\n", true},
        {R"(main() { int i; int j; int n = 0;
    for (i = 0; i < 20; i++) {
        for (j = 7 / (i - 15) - 3; j < 2; j++) { n += debug("abc", j, 1); }
    }
    printf("%d\n", n);
})",
         "8939\n", true},
        // A hand-over after a call three loops deep, "break" and
        // "continue" around calls, a result compared with a result.
        {R"(main() { int i; int j; int k; int n = 0; int64 t = 4611686018427380000;
    for (i = 0; i < 8; i++) {
        for (j = 0; j < 5; j++) {
            if (j == 3) continue;
            k = 0;
            while (k < 4) {
                k++;
                if (debug("abc", k, j) == 213) continue;
                t = t + debug("ab", i, k);
                n += debug("a", k, 0) - (10 * k);
                if (debug("a", k, 0) > (10 * i)) break;
            }
            if (debug("a", j, i) > 700) break;
        }
    }
    printf("%d %s\n", n, "" + t);
})",
         "75 4611686018427400290\n", true},
        {R"(main() { int i; int n = 0; int m = 0;
    for (i = 0; i < 40; i++) {
        if (debug("ab", i, 0) < debug("abc", 20, 0)) { n++; } else { m += debug("a", 0, i % 3); }
        if ((i % 7) == 0) continue;
        m += debug("xyz", 1, 1);
        if (m > 4000) break;
    }
    printf("%d %d %d\n", n, m, i);
})",
         "21 113 40\n", true},
        // More calls in one statement than are kept for a replay.
        {R"(main() { int i; int n = 0;
    for (i = 0; i < 40; i++) {
        if ((i % 4) == 0) {
            n += debug("a", i, 0) + debug("ab", 1, 0) + debug("abc", 2, 0) + debug("abcd", 3, 0) + debug("", i, 1);
        } else {
            n += debug("a", i, 0);
        }
    }
    printf("%d\n", n);
})",
         "11330\n", true},
        // Output variables handed over by the loop: a local and a global of
        // one name, the same variable twice, one read by a later argument.
        {R"(string out = "g";
int f(int k) { int i; int n = 0; string out = "-"; string s = "local";
    for (i = 0; i < k; i++) { n += puts(out, s, i & 7) * 10 + strlen(out); }
    return n * 100 + strlen(out);
}
main() { int i; int n = 0; string s = "global";
    for (i = 0; i < 12; i++) { n += f(i) + puts(out, s, i & 3); }
    printf("%d %s\n", n, out);
})",
         "174947 glo\n", true},
        {R"(main() { int i; int n = 0; string a = "start"; string b = "-"; string s = "abcdef"; string t = "xy";
    for (i = 0; i < 20; i++) {
        n += atan(a, b, s) * 1000 + strlen(a) * 100 + strlen(b) * 10;
        n += atan(b, a, t) + strlen(a) * 100 + strlen(b) * 10;
        n += atan(a, a, b) + strlen(a) * 10;
        n += atan(b, a, b) * 100 + strlen(a) * 10 + strlen(b);
    }
    printf("%d %s %s\n", n, a, b);
})",
         "144320 xy+ xy\n", true},
        // A builtin in a loop's test, the pass's own and a nested loop's,
        // also one storing into a string variable the body reads: called
        // once for each test.
        {R"(main() { int i; int j; int k; int n = 0; string out = "-"; string s = "hello";
    i = 0;
    while (debug(s, i, 0) < 300) {
        j = 0;
        while (puts(out, s, j) < 4) { n += strlen(out) * 10; j++; }
        for (j = 0; (j + debug("ab", k, 1)) < 104; j++) { n += j; }
        k = debug("", j, 0);
        i++;
    }
    printf("%d %d %s\n", n, i, out);
})",
         "1815 30 hell\n", true},
        // Both operands of "||" and "&&" are evaluated: a builtin on the
        // right is called whatever the left gives.
        {R"(main() { int i; int n = 0; int m = 0; string s = "abc";
    for (i = 0; i < 40; i++) {
        n += (i > 3) || debug(s, i, 0);
        m += (i < 0) && debug(s, 0, i);
        if ((i % 3) || debug("ab", i, 1)) n += 2;
    }
    printf("%d %d\n", n, m);
})",
         "120 0\n", true},
        // A builtin in a nested "for" loop's first statement (the nested
        // loops compiled with the pass, their bodies never run), also one
        // that stops at a mistyped argument or stores into a string
        // variable, and an operand of "&&", also one handed over at a
        // mistyped argument.
        {R"(main() { int i; int j; int n = 0; int m = 0; byte b; int64 w = 4611686018427387000; string t = "-";
    for (i = 0; i < 24; i++) {
        for (j = debug("abc", i, 1); j < 0; j++) { n += 1000; }
        for (b = debug("ab", i, 0) + 200; b < 0; b++) { n += 1000; }
        if (i > 20) {
            for (j = debug("ab", "x", i); j < 0; j++) { n += 1000; }
            m += (i > 21) && debug("ab", "x", i);
            m += (i < 30) && debug("a", "x", i) > 200;
        }
        for (j = puts(t, "hello", i & 3); j < 0; j++) { n += 1000; }
        n += j + b + strlen(t);
        m += (i < 30) && debug("a", i, 1) > 200;
        w = w + ((i & 1) && debug("ab", i, 5));
    }
    printf("%d %d %d %s %s\n", n, m, b, t, "" + w);
})",
         "7680 14 432 hel 4611686018427387012\n", true},
        // (A statement of a builtin storing into a loop's variable by name
        // runs alone, the loop's other statements on registers.)
        {R"(main() { int i; int n = 0; int m = 0;
    for (i = 0; i < 30; i++) { n += handletype(m, i, 1); m = i; }
    printf("%d %d\n", n, m);
})",
         "4380 29\n", true},
    };
    for (const CompiledCase& c : cases) ExpectSameCompiled(c);
}

// A handler called from a compiled loop or body that changes what the
// compiled form took as fixed: a function the loop calls defined again, a
// global it reads declared again (also of another kind). The run after the
// call sees the change as the text does.
TEST(CompiledCalls, ChangesMadeByAHandlerAreSeenByTheCompiledRun) {
    const CompiledCase cases[] = {
        {R"(int f(int x) { if (x < 0) { return 0; } return x + 1; }
int g(int x) { if (x < 0) { return 0; } return x * 100; }
main() { int i; int n = 0;
    for (i = 0; i < 30; i++) { n += f(i); if (i == 10) cos(1); n += cos(0); }
    printf("%d\n", n);
})",
         "38096\n", true},
        // (A function with a body calls the function redefined.)
        {R"(int f(int x) { return x + 1; }
int g(int x) { return x * 100; }
int h(int x) { int t = f(x); cos(x); return t; }
main() { int i; int n = 0;
    for (i = 0; i < 30; i++) { n += h(i - 9); }
    printf("%d\n", n);
})",
         "20867\n", true},
        {R"(int g0 = 1;
int f(int x) { int t = x + g0; return t; }
main() { int i; int n = 0;
    for (i = 0; i < 30; i++) { n += f(i); if (i == 10) sin(5, 0); n += g0; }
    printf("%d\n", n);
})",
         "651\n", true},
        {R"(int g0 = 1;
int f(int x) { int t = x + g0; return t; }
main() { int i; int n = 0;
    for (i = 0; i < 30; i++) { n += f(i); if (i == 20) sin(0, 0); }
    printf("%d %s\n", n, g0);
})",
         "456 text\n", true},
        // (Read again after the call, in the call that made it.)
        {R"(int g0 = 1;
int f(int x) { int t = x + g0; sin(x + 1, 0); t = t * 100 + g0; return t; }
main() { int i; int n = 0;
    for (i = 0; i < 30; i++) { n += f(i); }
    printf("%d %d\n", n, g0);
})",
         "87565 30\n", true},
    };
    for (const CompiledCase& c : cases) ExpectSameCompiled(c);
}

// printf and sprintf take a format and any number of values after it: a
// plan or a compiled loop evaluates the values itself and hands them over as
// the tail of the list. Every conversion over values of
// every kind, fewer values than conversions (the format stops at the list's
// end), more (the rest never evaluated), a value of the wrong kind, a format
// that is no string or an output that is no name (the list left there), and
// the output variable read among the values.
TEST(CompiledCalls, FormatsTakeTheirValuesAsPlannedOrCompiled) {
    const CompiledCase cases[] = {
        {R"(main() { int i; int k; int64 big = 9007199254740993; string s = "ab"; string out = "";
    for (i = 0; i < 30; i++) {
        k = i - 27;
        if (k >= 0) {
            printf("%c|%d|%u|%x|%b|%D|%s|%%|%s|%d|", 65 + k, k - 1, k - 1, k * 255, k + 4, k, s, "lit", big + k);
            sprintf(out, "[%s:%d:%x]", s, k * 3, k * 30);
            printf("%s %d\n", out, strlen(out));
        }
    }
})",
         "A|-1|4294967295|0|100|0|ab|%|lit|2147483647|[ab:0:0] 8\n"
         "B|0|0|FF|101|1|ab|%|lit|2147483647|[ab:3:1E] 9\n"
         "C|1|1|1FE|110|2|ab|%|lit|2147483647|[ab:6:3C] 9\n",
         true},
        {R"(main() { int i; int k; int64 big = 9007199254740993; float64 r = 0.25; string out = "";
    for (i = 0; i < 30; i++) {
        k = i - 27;
        if (k >= 0) {
            printf("%s|%f %f %x %d|%D|", "" + (big + k), r * k, r + k, k * 4095, r * 10 + k, k * 7);
            printf("%s|%D|%d\n", out, 0.5 + k, k);
        }
    }
})",
         "9007199254740993|0 0.25 0 2||9007199254740994|0.25 1.25 FFF 3||9007199254740995|0.5 2.25 1FFE 4||", true},
        {R"(main() { int i; int k; int n = 0; string out = "x";
    for (i = 0; i < 30; i++) {
        k = i - 26;
        if (k >= 0) {
            n += printf("%d %d %d|", k, k * 2);
            n += printf("%d|", k, k + 1, k * 5);
            n += sprintf(out, "%s%d", out, k);
            printf("%d %s\n", n, out);
        }
    }
})",
         "0 0 0|4 x0\n1 2 1|9 x01\n2 4 2|15 x012\n3 6 3|22 x0123\n", true},
        {R"(main() { int i; int n = 0; int m = 0; string out = "keep";
    for (i = 0; i < 3; i++) {
        n += printf("%d|", i, m++, n++);
        n += printf(i, "%d", m++);
        n += sprintf(out, i, m++);
        n += sprintf(3, "%d", m++);
        printf("%d %d %s\n", n, m, out);
    }
})",
         "0|0 4 keep\n1|0 8 keep\n2|0 12 keep\n", true},
    };
    for (const CompiledCase& c : cases) ExpectSameCompiled(c);
}

// A compiled loop's printf whose tail calls script functions computes each
// value when the format reaches it: what a call prints follows the pieces
// before it, a value read after a call that changes it is the changed one,
// a value the format never reaches is never computed, a call that gives no
// value ends the output there, and a value the compiled code does not take
// is read from the text without making its calls again.
TEST(CompiledCalls, TailsWithCallsAreComputedAsTheHandlerAsks) {
    const CompiledCase cases[] = {
        {R"(int g = 0;
int shout(int x) { g = g + 1; printf("<%d>", x); return x * 3; }
int none(int x) { if (x != 2) return x; return; }
int twice(int x) { return x + x; }
int big(int x) { return x * 1000000000000; }
main() { int i;
    for (i = 0; i < 4; i++) {
        printf("%d %d %d|", g, shout(i), g);
        printf("%d|", twice(i), shout(i));
        printf("%d %d|", none(i), shout(i));
        printf("%d %s|", big(shout(i)) * big(i + 3), "" + twice(i));
        printf("%d %d\n", strlen("ab") + shout(i), g);
    }
})",
         "0 <0>0 1|0|<0>0 <0>0|<0>0 0|<0>2 5\n"
         "5 <1>3 6|2|<1>1 <1>3|<1>2147483647 2|<1>5 10\n"
         "10 <2>6 11|4|<2><2><2>2147483647 4|<2>8 15\n"
         "15 <3>9 16|6|<3>3 <3>9|<3>2147483647 6|<3>11 20\n",
         true},
    };
    for (const CompiledCase& c : cases) ExpectSameCompiled(c);
}

// A list shorter than its pattern, read by letter as the text reads it at
// the ")": a missing 'x' is no value (the handler runs, also before a tail),
// any other missing letter ends the list before the ")" (the handler never
// runs, the rest of the statement read from there), and a mistyped argument
// before the missing ones ends it first.
TEST(CompiledCalls, ListsShorterThanTheirPatterns) {
    const char* program = R"(main() { int i; int z = 7; int w = 3; int n = 0; int m = 0; int p = 0;
    string o = "-"; string s = "ab";
    for (i = 0; i < 30; i++) {
        n += i;
        if (i > 25) {
            n += debug(z);
            m += debug(o);
            p += debug(s, w);
        }
    }
    printf("%d %d %d %s\n", n, m, p, o);
})";
    struct Case {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"x", "4435 4000 4000 -\n"},
        {"xx", "8835 8400 8000 -\n"},
        {"xxx", "13235 12800 12400 -\n"},
        {"xx*", "8835 8400 8000 -\n"},
        {"xxx*", "13235 12800 12400 -\n"},
        {"vx", "4839 4404 4004 set\n"},
        {"vxx", "9239 8804 8404 set\n"},
        {"ixi", "0 0 0 -\n"},
        {"xs", "0 0 0 -\n"},
        {"xi", "0 0 8000 -\n"},
        {"xn", "0 0 8000 -\n"},
        {"xr", "0 0 0 -\n"},
        {"xh", "0 0 0 -\n"},
        {"xf", "0 0 0 -\n"},
        {"xd", "0 0 0 -\n"},
        {"xe", "0 0 0 -\n"},
        {"xp", "0 0 0 -\n"},
        {"xy", "0 0 8000 -\n"},
        {"xv", "0 0 4004 -\n"},
        {"xws", "0 0 0 -\n"},
        {"xxs*", "0 0 0 -\n"},
        {"sx", "0 8400 8000 -\n"},
    };
    for (const Case& c : cases) {
        g_pattern = c.pattern;
        ExpectSameCompiled({program, c.expected, true});
        g_pattern = nullptr;
    }
}

}  // namespace
