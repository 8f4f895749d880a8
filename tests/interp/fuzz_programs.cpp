// Differential fuzzer of whole programs: a seeded generator writes a script
// (nested loops over every numeric type, values around 2^31, 2^53, 2^62, 2^63,
// 2^64 and the 1024-bit limit, "/" and "%" by zero and by negative numbers,
// fixed-point steps: inexact quotients of small numbers added, subtracted,
// compared, tested, negated, truncated by assignments and taken by a
// remainder, product, quotient or "&",
// arrays of one to three dimensions read and written through computed,
// negative, fractional and out-of-range indices, calls with int, string and
// array parameters, functions of numbers with bodies of locals (a local
// integer array among them), loops,
// stores into global arrays and a global integer, and recursive call
// statements; those functions called from loops, from each other and from
// the functions of strings, as statements, inside expressions, tests and
// element stores; a function of real and integer parameters with a loop over
// real variables, called from a loop whose step mixes reals with integers;
// appends (of one piece and of several, "s = s + a + b", the variable read
// again among them), if/else
// chains, break and continue, builtins
// called with good, missing, mistyped and extra arguments, inside expressions,
// as statements and in a loop's first statement, those with an output variable given a name, a number or
// the variable they also read), "?:", "&&" and "||" whose operands step,
// assign and call, tested by builtins, in assignments, tests and arguments of
// call statements; a second part (ShapeWriter) of string scans, string
// arrays, builtins nested three deep in arguments, tests and indices,
// recursions on integers, reals and bigints whose values feed expressions,
// globals changed by functions called from loop tests and bodies, while loops
// with break and continue, early returns from loops, real and bigint
// variables mixed with integers in loop steps, parameters and returns. The
// real qvscript runs it twice: as it is, and with QV_NO_CACHES=1 (the text
// evaluator alone). Both runs must print the same bytes on both streams and
// end with the same status; a sanitizer report in either is a failure too.
//
// Every loop the generator writes counts up to a small bound, and every
// recursion takes its depth as its first parameter, which each call lowers
// (first, so that an argument after it that leaves the text mid-list cannot
// keep it from being bound), so each program is bounded work; a few programs
// end with a recursion that reaches the call-depth limit on purpose. A run that still outlasts the time-out (an index that
// refuses its reference can leave the text mid-statement, and the text read
// from there is the language's business) is stopped and that pair is not
// compared: no verdict depends on the machine's speed.
//
//   fuzz_programs <qvscript> --seeds <first> <count>   the seeds in turn
//   fuzz_programs <qvscript> --seconds <n> [--first <seed>]
//   fuzz_programs --print <seed>                        the program of a seed
// Options: --dir <work dir> (default: a new one under $TMPDIR or /tmp; a
// program that differs is kept there as diff_<seed>.qvs), --timeout-ms <n>.
// The exit status is 1 when a pair differed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/interp/program_pair.h"

// GCC 12 warns, wrongly, about the literal + std::string temporaries below.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

// ---- the generator ----

struct Rng {
    uint64_t s;
    uint64_t Next() {  // splitmix64: the same programs on every platform
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return n <= 1 ? 0 : int(Next() % uint64_t(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    template <class T, size_t N> const T& Pick(const T (&a)[N]) { return a[Below(int(N))]; }
    template <class T> const T& Pick(const std::vector<T>& v) { return v[size_t(Below(int(v.size())))]; }
    template <class T, size_t N> const T& Pick(const T (&a)[N], int first) { return a[Below(first)]; }
};

const char* const kNumericTypes[] = {"char",   "byte",  "int8",   "uint8",  "int16", "uint16",  "int",     "int32",
                                     "uint32", "int64", "uint64", "bigint", "float", "float32", "float64", "bigfloat"};

// 2^1024 - 1, the largest bigint.
const char* const kTop1024 =
    "17976931348623159077293051907890247336179769789423065727343008115773267580550096313270847732240753602112011387"
    "98713933576587897688144166224928474306394741243777678934248654852763022196012460941194530829520850057688381506"
    "82342462881473913110540827237163350510684586298239947245938479716304835356329624224137215";

const char* const kLiterals[] = {
    "0",
    "1",
    "2",
    "3",
    "5",
    "7",
    "10",
    "100",
    "127",
    "128",
    "255",
    "256",
    "65535",
    "65536",
    "2147483647",
    "2147483648",
    "4294967295",
    "4294967296",
    "9007199254740992",
    "9007199254740993",
    "4611686018427387903",
    "4611686018427387904",
    "9223372036854775807",
    "9223372036854775808",
    "18446744073709551615",
    "18446744073709551616",
    "340282366920938463463374607431768211456",
    "0.5",
    "1.5",
    "2.25",
    "0.1",
    "3.14159",
    "1234567.875",
    "16777217",
};

const char* const kStrings[] = {"\"\"", "\"a\"", "\"xy\"", "\"12\"", "\"-3\"", "\"0.5\"", "\"hello\"", "\"7z\""};

struct Arr {
    std::string name;
    std::string type;  // a numeric type or "string"
    int dims;
    int size[3];
};

// What an expression may read where it is written.
struct Scope {
    std::vector<std::string> nums;      // numeric variables that may be assigned
    std::vector<std::string> strs;      // string variables
    std::vector<std::string> counters;  // loop counters: read only
    std::vector<Arr> arrays;
    int loops = 0;       // loops open around the statement
    int maxLoops = 3;    // and how deep they may nest
    int callable = 0;    // functions f0 .. f(callable-1) may be called
    int smallFns = 0;    // functions c0 .. c(smallFns-1) on integers may be called
    bool pure = false;   // numbers only: no output, no strings, no f calls
    std::string prefix;  // of the loop counters: "i" in main, "j" in functions
    // Functions b0 .. b(bodies-1) with bodies may be called (in a function
    // with a body, outside its loops: their first argument "d - 1", their
    // array "passOn").
    int bodies = 0;
    bool inBody = false;
    std::string passOn;
    // main: the functions of the second part (xr, xn, xq, xp, xy, xtr) may
    // be called.
    bool shapes = false;
};

struct Func {
    std::string name;
    std::string ret;  // "int", "int64", "bigint", "float64", "string", "void"
    std::string arrType;
    // Whether it takes the array parameter r[]: one without it declares a
    // string local w (a body the compiled form may hold whole).
    bool array = true;
};

// ---- text scanning, string arrays, recursion, globals and while loops ----
//
// A second part of every program, written from a random stream of its own
// (the rest of the program is the same with or without it) and run first by
// main through xmain(0), its functions also called by main's expressions:
// builtins nested in the arguments of builtins, in tests and in indices
// (isalpha(QVStr_CharAt(line, i)), hist[strlen(w)]++, three deep),
// global and local string arrays, recursions whose values feed expressions,
// globals changed by functions called from loops, while loops with break and
// continue, early returns from loops, real counters and integer counters
// stepped by reals, functions of reals given integers and the reverse, real
// and bigint recursions. Every loop counts up to a small
// bound or walks a string of bounded length, every string that grows is
// tested against a length first, and every recursion lowers its depth first.
class ShapeWriter {
public:
    explicit ShapeWriter(uint64_t seed) : r_{seed * 0x9e3779b97f4a7c15ull + 0x51ed27} {}

    // The globals, the functions and xmain.
    std::string Functions() {
        Line("int xg = " + std::to_string(r_.Below(40)) + ";");
        Line("int xh[8];");
        Line("string xw[5];");
        Line("string xt = " + Text() + ";");
        Line("float64 xd = " + RealLit() + ";");
        Line("bigint xe = " + std::string(r_.Chance(50) ? "0" : "9223372036854775807") + ";");
        Recursion();
        StringRecursion();
        Bump();
        Next();
        Find();
        Scan();
        RealRecursion();
        BigRecursion();
        RealLoop();
        Truncate();
        GlobalRecursion();
        LoopReturn();
        XMain();
        return out_;
    }

private:
    Rng r_;
    std::string out_;
    int indent_ = 0;
    // The names the statements being written may use.
    std::vector<std::string> nums_;      // int variables they may assign
    std::vector<std::string> strs_;      // string variables they may assign
    std::vector<std::string> counters_;  // loop counters: read only
    std::vector<std::string> free_;      // loop counters not in use
    std::vector<std::string> reals_;         // real and bigint variables they may assign
    std::vector<std::string> realCounters_;  // real loop counters: read only
    std::vector<std::string> realFree_;      // real loop counters not in use
    int loops_ = 0;

    void Line(const std::string& s) {
        out_.append(size_t(indent_) * 4, ' ');
        out_ += s;
        out_ += '\n';
    }

    std::string Text() {
        static const char* const kTexts[] = {
            "\"the quick Brown fox\"", "\"a1 b22 c333\"",  "\"\"",   "\"x,y;z\"", "\"Hello, World 42\"",
            "\"  lead  trail  \"",     "\"ab\\x00cd ef\"", "\"Zz9\""};
        return r_.Pick(kTexts);
    }

    std::string Small() { return std::to_string(r_.Below(12) - 2); }

    std::string Counter() { return counters_.empty() ? Small() : r_.Pick(counters_); }

    // A string array element: the global xw[5] or the local xv[4] (inside
    // xmain), the index mostly computed and in range.
    std::string WordElem(int depth) {
        bool local = !strs_.empty() && strs_[0] == "xl" && r_.Chance(40);
        int n = local ? 4 : 5;
        std::string a = local ? "xv" : "xw";
        std::string c = Counter();
        switch (r_.Below(7)) {
            case 0: return a + "[" + std::to_string(r_.Below(n)) + "]";
            case 1: return a + "[" + c + " % " + std::to_string(n) + "]";
            case 2: return a + "[strlen(" + Str(depth + 1) + ") % " + std::to_string(n) + "]";
            case 3: return a + "[QVStr_CharAt(" + Str(depth + 1) + ", " + c + ") % " + std::to_string(n) + "]";
            case 4: return a + "[(" + c + " + 1) & 3]";
            case 5:
                if (depth < 3)
                    return a + "[abs(strcmp(" + Str(depth + 1) + ", xw[strlen(" + Str(depth + 2) + ") % 5])) % " +
                           std::to_string(n) + "]";
                return a + "[" + c + "]";
            default: return a + "[" + c + "]";  // past the end now and then
        }
    }

    // A string expression.
    std::string Str(int depth) {
        if (depth > 3) return r_.Chance(50) ? Text() : r_.Pick(strs_);
        switch (r_.Below(9)) {
            case 0: return Text();
            case 1:
            case 2: return r_.Pick(strs_);
            case 3:
            case 4: return WordElem(depth);
            case 5: return "xt";
            case 6: return "xs(" + std::to_string(r_.Below(4)) + ", " + Str(depth + 1) + ")";
            case 7: return "(" + Str(depth + 1) + " + " + Num(depth + 1) + ")";
            default: return "(\"<\" + " + Str(depth + 1) + ")";
        }
    }

    // An index into xh[8]: a builtin's value, mostly kept in range.
    std::string HistIndex(int depth) {
        switch (r_.Below(8)) {
            case 0: return "strlen(" + Str(depth + 1) + ") % 8";
            case 1: return "QVStr_CharAt(" + Str(depth + 1) + ", " + Num(depth + 1) + ") & 7";
            case 2: return "isdigit(QVStr_CharAt(" + Str(depth + 1) + ", " + Counter() + ")) ? 1 : 2";
            case 3: return "(QVStr_IndexOf(" + Str(depth + 1) + ", " + Char() + ", 0) + 1) % 8";
            case 4: return "xr(2, " + Counter() + ") & 7";
            case 5: return "strlen(" + Str(depth + 1) + ")";  // past the end now and then
            case 6: return "MIN(abs(QVStr_IndexOf(" + Str(depth + 1) + ", QVStr_CharAt(" + Str(depth + 1) + ", " +
                           Counter() + "), 0)), 7)";
            default: return Counter() + " & 7";
        }
    }

    std::string Char() {
        static const char* const kChars[] = {"32", "44", "111", "120", "0", "97", "66"};
        if (r_.Chance(20)) return "QVStr_CharAt(" + Str(3) + ", " + Counter() + ")";
        return r_.Pick(kChars);
    }

    std::string RealLit() {
        static const char* const kReals[] = {"0.5", "1.25", "(0 - 0.75)", "3", "2.5", "0.1", "(0 - 4)", "7.875"};
        return r_.Pick(kReals);
    }

    // A real expression: the real variables and counters, integers mixed
    // in, the functions of reals and of bigints, their values nested.
    std::string Real(int depth) {
        if (depth > 3 || r_.Chance(30)) {
            switch (r_.Below(6)) {
                case 0: return RealLit();
                case 1: return Counter();
                case 2: return r_.Pick(nums_);
                case 3: return "xd";
                case 4: return realCounters_.empty() ? "xe" : r_.Pick(realCounters_);
                default: return reals_.empty() ? "xd" : r_.Pick(reals_);
            }
        }
        const char* const ops[] = {" + ", " - ", " * "};
        switch (r_.Below(9)) {
            case 0:
            case 1: return "(" + Real(depth + 1) + r_.Pick(ops) + Real(depth + 1) + ")";
            case 2: {
                // (A divisor kept away from zero.)
                std::string d = Real(depth + 1);
                return "(" + Real(depth + 1) + " / (" + d + " * " + d + " + 1.5))";
            }
            case 3: return "(" + Num(depth + 1) + r_.Pick(ops) + RealLit() + ")";
            case 4: return "xq(" + Real(depth + 1) + ", " + Num(depth + 1) + ", " + Real(depth + 1) + ")";
            case 5: return "xp(" + std::to_string(r_.Below(4)) + ", " + Real(depth + 1) + ")";
            case 6: return "abs(" + Real(depth + 1) + ")";
            case 7: return "MAX(" + Real(depth + 1) + ", " + Num(depth + 1) + ")";
            default: return "(" + Real(depth + 1) + " > " + Real(depth + 1) + " ? " + Real(depth + 1) + " : " +
                            Num(depth + 1) + ")";
        }
    }

    // Builtins nested three deep (a script call among them).
    std::string Deep(int depth) {
        std::string c = Counter();
        switch (r_.Below(5)) {
            case 0: return "isdigit(QVStr_CharAt(" + Str(depth + 1) + ", strlen(" + Str(depth + 1) + ") - 1))";
            case 1:
                return "abs(QVStr_IndexOf(" + Str(depth + 1) + ", toupper(QVStr_CharAt(" + Str(depth + 1) + ", " + c +
                       ")), 0))";
            case 2:
                return "MIN(strlen(" + Str(depth + 1) + "), MAX(QVStr_CharAt(" + Str(depth + 1) + ", " + c +
                       ") % 7, abs(" + Num(depth + 1) + ")))";
            case 3:
                return "MAX(abs(strcmp(" + Str(depth + 1) + ", " + Str(depth + 1) + ")), isalpha(toupper(QVStr_CharAt(" +
                       Str(depth + 1) + ", " + c + "))))";
            default:
                return "strlen(xs(abs(QVStr_IndexOf(" + Str(depth + 1) + ", 32, 0)) % 3, " + Str(depth + 1) + "))";
        }
    }

    // A test of a character: builtins nested in a builtin's argument.
    std::string CharTest(const std::string& s, const std::string& i) {
        switch (r_.Below(8)) {
            case 6: return "isalpha(toupper(QVStr_CharAt(" + s + ", " + i + ")))";
            case 7: return "isdigit(QVStr_CharAt(" + s + ", QVStr_IndexOf(" + s + ", " + Char() + ", " + i + ")))";
            case 0: return "isalpha(QVStr_CharAt(" + s + ", " + i + "))";
            case 1: return "isdigit(QVStr_CharAt(" + s + ", " + i + "))";
            case 2: return "(QVStr_CharAt(" + s + ", " + i + ") == " + Char() + ")";
            case 3: return "(toupper(QVStr_CharAt(" + s + ", " + i + ")) == QVStr_CharAt(" + s + ", " + i + "))";
            case 4: return "!isalpha(QVStr_CharAt(" + s + ", " + i + "))";
            default: return "(isalpha(QVStr_CharAt(" + s + ", " + i + ")) && (" + i + " > 1))";
        }
    }

    // An integer expression.
    std::string Num(int depth) {
        if (depth > 3) return r_.Chance(50) ? Small() : (r_.Chance(50) ? r_.Pick(nums_) : Counter());
        const char* const ops[] = {"+", "-", "*", "%", "/", "&", "|", "^"};
        const char* const rel[] = {"<", "<=", ">", "==", "!="};
        switch (r_.Below(28)) {
            case 20:
            case 21: return Deep(depth);
            case 22: return "(" + Num(depth + 1) + " + " + Real(depth + 1) + ")";
            case 23: return "xtr(" + Real(depth + 1) + ", " + Num(depth + 1) + ")";
            case 24: return "(" + Real(depth + 1) + " > " + Num(depth + 1) + ")";
            case 25: return "xy(" + std::to_string(r_.Below(4)) + ", " + Num(depth + 1) + ") % 1000";
            case 26: return "xgr(" + std::to_string(r_.Below(5)) + ", " + Num(depth + 1) + ")";
            case 27: return "xlr(" + std::to_string(r_.Below(4)) + ", " + Num(depth + 1) + ")";
            case 0: return Small();
            case 1:
            case 2: return r_.Pick(nums_);
            case 3: return Counter();
            case 4: return "xg";
            case 5: return "strlen(" + Str(depth + 1) + ")";
            case 6: return "QVStr_CharAt(" + Str(depth + 1) + ", " + Num(depth + 1) + ")";
            case 7: return "QVStr_IndexOf(" + Str(depth + 1) + ", " + Char() + ", " + Num(depth + 1) + ")";
            case 8: return "strcmp(" + Str(depth + 1) + ", " + Str(depth + 1) + ")";
            case 9: return CharTest(Str(depth + 1), Num(depth + 1));
            case 10: return "xh[" + HistIndex(depth) + "]";
            case 11: return "(" + Num(depth + 1) + " " + r_.Pick(ops) + " " + Num(depth + 1) + ")";
            case 12: return "(" + Num(depth + 1) + " " + r_.Pick(rel) + " " + Num(depth + 1) + ")";
            case 13:
            case 14: return "xr(" + std::to_string(r_.Below(5)) + ", " + Num(depth + 1) + ")";
            case 15: return "xn(" + Num(depth + 1) + ")";
            case 16: return "xf(" + Str(depth + 1) + ", " + Char() + ")";
            case 17: return "toupper(QVStr_CharAt(" + Str(depth + 1) + ", " + Counter() + "))";
            case 18:
                return "MAX(strlen(" + Str(depth + 1) + "), QVStr_IndexOf(" + Str(depth + 1) + ", " + Char() +
                       ", MIN(" + Counter() + ", 3)))";
            default: return "xc(" + Str(depth + 1) + ")";
        }
    }

    std::string Cond(int depth) {
        switch (r_.Below(7)) {
            case 5: return "(" + Real(depth + 1) + " < " + Num(depth + 1) + ")";
            case 6: return "(xq(" + Real(depth + 1) + ", " + Counter() + ", " + Num(depth + 1) + ") > xd)";
            case 0: return CharTest(Str(depth + 1), Counter());
            case 1: return "(" + Num(depth + 1) + " > " + Num(depth + 1) + ")";
            case 2: return "(xr(" + std::to_string(r_.Below(4)) + ", " + Counter() + ") > xg)";
            case 3: return "(strcmp(" + Str(depth + 1) + ", " + WordElem(depth + 1) + ") < 0)";
            default: return Num(depth);
        }
    }

    // A statement of a loop or function body.
    // A statement on the real and bigint variables: assigned, stepped by
    // integers, given the value of a function of reals (an integer variable
    // takes it truncated), printed.
    void RealStatement() {
        std::string v = reals_.empty() ? "xd" : r_.Pick(reals_);
        switch (r_.Below(8)) {
            case 0: Line(v + " = " + Real(0) + ";"); break;
            case 1: Line("xd = xd * 0.5 + " + Real(1) + ";"); break;
            case 2: Line(v + " += " + Num(1) + ";"); break;
            case 3:
                Line(r_.Pick(nums_) + " = xq(" + Real(1) + ", " + Counter() + ", " + r_.Pick(nums_) + ");");
                break;
            case 4: Line(r_.Pick(nums_) + " += xtr(" + Real(1) + ", " + Num(1) + ");"); break;
            case 5: Line("xe = xy(" + std::to_string(r_.Below(4)) + ", xe % 100000 + " + Num(1) + ");"); break;
            case 6: Line("printf(\"%s|\", \"\" + " + Real(0) + ");"); break;
            default: Line("if (abs(" + v + ") > 1000000) " + v + " = " + v + " / 1000000;"); break;
        }
    }

    void Statement() {
        if (r_.Chance(15)) {
            RealStatement();
            return;
        }
        const char* const ops[] = {"=", "+=", "-=", "^="};
        switch (r_.Below(loops_ > 0 ? 17 : 14)) {
            case 0:
            case 1: Line(r_.Pick(nums_) + " " + r_.Pick(ops) + " " + Num(0) + ";"); break;
            case 2: Line("if (" + Cond(0) + ") " + r_.Pick(nums_) + "++;"); break;
            case 3: Line("xh[" + HistIndex(1) + "]++;"); break;
            case 4: Line(r_.Pick(nums_) + " += strlen(" + WordElem(1) + ");"); break;
            case 5: {
                // A string array element grown from another, its length tested first.
                std::string e = WordElem(1);
                Line("if (strlen(" + e + ") < 24) " + e + " = " + WordElem(1) + " + " +
                     (r_.Chance(50) ? Text() : Num(2)) + ";");
                break;
            }
            case 6: {
                std::string s = r_.Pick(strs_);
                switch (r_.Below(3)) {
                    case 0: Line("QVStr_Substring(" + s + ", " + Str(1) + ", " + Num(1) + ", " + Num(1) + ");"); break;
                    case 1: Line(s + " = " + Str(1) + ";"); break;
                    default: Line("if (strlen(" + s + ") < 40) " + s + " = " + s + " + " + Str(2) + ";"); break;
                }
                break;
            }
            case 7:
                if (r_.Chance(30)) Line("xlr(" + std::to_string(r_.Below(4)) + ", " + Num(1) + ");");
                else Line("xb(" + Num(1) + ");");
                break;
            case 8: Line(r_.Pick(nums_) + " = " + Num(1) + " + xn(" + Counter() + ") * 2;"); break;
            case 9: Line("printf(\"%d|\", " + Num(0) + ");"); break;
            case 10: Line("printf(\"[%s]\", " + Str(0) + ");"); break;
            case 11:
            case 12: Loop(); break;
            case 13: ScanLoop(); break;
            case 14: Line("if (" + Cond(0) + ") continue;"); break;
            case 15: Line("if (" + Cond(0) + ") break;"); break;
            default: Line(r_.Pick(nums_) + " = " + Num(0) + ";"); break;
        }
    }

    void Block(int n) {
        ++indent_;
        for (int k = 0; k < n; ++k) Statement();
        --indent_;
    }

    // A for loop, or a while loop that steps its counter first (so that
    // "continue" still counts), of a few passes; the test may also read the
    // global that the loop's calls change, and the counter is read after the
    // loop (where a "break" left it).
    void Loop() {
        if (loops_ >= 2 || free_.empty()) {
            Line("xb(" + Counter() + ");");
            return;
        }
        if (realFree_.size() > 0 && r_.Chance(20)) {
            RealLoopHere();
            return;
        }
        std::string i = free_.back();
        free_.pop_back();
        std::string test = i + " < " + std::to_string(1 + r_.Below(6));
        switch (r_.Below(8)) {
            case 0:
            case 1: test = "(" + test + ") && ((xg % " + std::to_string(2 + r_.Below(5)) + ") != 0)"; break;
            // (A function changing the global called by the test.)
            case 2: test = "(" + test + ") && ((xn(" + i + ") % " + std::to_string(3 + r_.Below(5)) + ") != 0)"; break;
            // (A bound that a recursion gives, or a real.)
            case 3: test = i + " < (" + std::string(r_.Chance(50) ? "xr(2, xg)" : "xgr(3, " + i + ")") + " & 3) + 1"; break;
            case 5: test = "(" + test + ") && (xlr(2, " + i + ") != xg)"; break;
            case 4: test = i + " < " + RealLit() + " + " + std::to_string(r_.Below(4)); break;
            default: break;
        }
        // (An integer counter stepped by a real: truncated, at least 1.)
        const char* const steps[] = {"++", "++", " = %s + 1.5", " += 1.25", " = %s + 2.5 - 1", " = 1 + %s"};
        std::string step = r_.Pick(steps);
        if (size_t at = step.find("%s"); at != std::string::npos) step.replace(at, 2, i);
        if (r_.Chance(50)) {
            Line("for (" + i + " = 0; " + test + "; " + i + step + ") {");
        } else {
            Line(i + " = 0;");
            Line("while (" + test + ") {");
            Line("    " + i + step + ";");
        }
        counters_.push_back(i);
        ++loops_;
        Block(1 + r_.Below(4));
        --loops_;
        counters_.pop_back();
        free_.push_back(i);
        Line("}");
        if (r_.Chance(40)) Line(r_.Pick(nums_) + " += " + i + ";");
    }

    // A loop over a real counter, stepped by a real or an integer.
    void RealLoopHere() {
        std::string c = realFree_.back();
        realFree_.pop_back();
        const char* const steps[] = {" = %s + 0.75", " += 1", " = %s + 0.5", " += 1.25"};
        std::string step = r_.Pick(steps);
        if (size_t at = step.find("%s"); at != std::string::npos) step.replace(at, 2, c);
        Line("for (" + c + " = " + RealLit() + "; " + c + " < " + std::to_string(1 + r_.Below(5)) + "; " + c + step +
             ") {");
        realCounters_.push_back(c);
        ++loops_;
        Block(1 + r_.Below(3));
        --loops_;
        realCounters_.pop_back();
        realFree_.push_back(c);
        Line("}");
        if (r_.Chance(40)) Line(r_.Pick(nums_) + " += " + c + " * 2;");
    }

    // A walk over a string: a character that passes a test and the letters
    // after it skipped by a while whose test holds a builtin nested in a
    // builtin, the other characters one by one.
    void ScanLoop() {
        if (loops_ >= 2 || free_.empty()) {
            Line("xh[" + HistIndex(1) + "] += xc(" + Str(1) + ");");
            return;
        }
        std::string i = free_.back();
        free_.pop_back();
        std::string s = r_.Pick(strs_);
        std::string n = r_.Pick(nums_);
        Line(i + " = 0;");
        Line("while (" + i + " < strlen(" + s + ")) {");
        ++indent_;
        Line("if (" + CharTest(s, i) + ") {");
        Line("    " + i + "++;");
        Line("    while ((" + i + " < strlen(" + s + ")) && isalpha(QVStr_CharAt(" + s + ", " + i + "))) " + i + "++;");
        Line("    " + n + " += " + (r_.Chance(50) ? "xr(2, " + i + ")" : "QVStr_IndexOf(" + s + ", 32, " + i + ")") +
             ";");
        Line("} else {");
        Line("    " + i + "++;");
        if (r_.Chance(50)) Line("    if (isdigit(QVStr_CharAt(" + s + ", " + i + " - 1))) continue;");
        if (r_.Chance(30)) Line("    if (" + n + " > 50) break;");
        Line("    xh[QVStr_CharAt(" + s + ", " + i + " - 1) % 8]++;");
        Line("}");
        --indent_;
        Line("}");
        free_.push_back(i);
    }

    // A recursion whose values feed expressions: of a sum, a product, a
    // comparison, an index, a builtin's argument.
    void Recursion() {
        Line("int xr(int d, int a) {");
        Line("    if (d <= 0) return " + std::string(r_.Chance(50) ? "a % 7" : "(a & 15) - 3") + ";");
        if (r_.Chance(50)) Line("    if (a > 40) return xr(d - 1, a / 2) + 1;");
        const std::string forms[] = {
            "xr(d - 1, a + 1) * 2 - xr(d - 2, a)",
            "(xr(d - 1, a - 1) > xr(d - 2, a + 2)) + xr(d - 1, a * 2 % 13)",
            "xh[(xr(d - 1, a) & 7)] + a",
            "strlen(xw[(xr(d - 1, a) & 3)]) + xr(d - 2, a + 1)",
            "MAX(xr(d - 1, a), xr(d - 2, a - 1)) + 1",
            "QVStr_CharAt(xt, xr(d - 1, a)) % 5 + xr(d - 2, a)",
        };
        Line("    return " + r_.Pick(forms) + ";");
        Line("}");
    }

    // A recursion on strings: the depth lowered first, an early return when
    // the text is long, each level appending a piece.
    void StringRecursion() {
        Line("string xs(int d, string s) {");
        Line("    if (d <= 0) return s;");
        Line("    if (strlen(s) > 20) return " + std::string(r_.Chance(50) ? "s" : "xw[d % 5]") + ";");
        const std::string pieces[] = {"QVStr_CharAt(xt, d)", "\"-\"", "xw[d & 3]", "strlen(s)", "xr(d - 1, d)"};
        Line("    return xs(d - 1, s + " + r_.Pick(pieces) + ");");
        Line("}");
    }

    // Globals changed by a function called from loops.
    void Bump() {
        Line("void xb(int k) {");
        Line("    xg = xg * 3 + k;");
        Line("    if (xg > 10000) xg = xg % 101;");
        Line("    xh[k & 7] += " + std::string(r_.Chance(50) ? "1" : "strlen(xw[k & 3])") + ";");
        Line("    if (strlen(xw[k & 3]) < 20) xw[k & 3] = xw[k & 3] + " +
             std::string(r_.Chance(50) ? "\"k\"" : "(xg % 10)") + ";");
        if (r_.Chance(40)) Line("    if (k > 3) return;");
        if (r_.Chance(50)) Line("    xt = xw[(k + 1) & 3];");
        Line("}");
        // (nums_ and strs_ serve the bodies of the functions below.)
    }

    // A function that changes a global and returns a value read from it.
    void Next() {
        Line("int xn(int k) {");
        Line("    xg = (xg * 7 + k) % 1009;");
        Line("    return xg + strlen(xw[xg & 3]);");
        Line("}");
    }

    // A search by a while loop with continue, break and early returns.
    void Find() {
        Line("int xf(string s, int c) {");
        ++indent_;
        Line("int i = 0;");
        Line("int n = 0;");
        Line("while (i < strlen(s)) {");
        Line("    i++;");
        Line("    if (QVStr_CharAt(s, i - 1) == c) return i - 1;");
        if (r_.Chance(60)) Line("    if (isdigit(QVStr_CharAt(s, i - 1))) continue;");
        if (r_.Chance(40)) Line("    if (QVStr_CharAt(s, i - 1) == 44) break;");
        Line("    n += isalpha(QVStr_CharAt(s, i - 1)) ? 1 : 0;");
        if (r_.Chance(40)) Line("    if (n > 3) return 100 + n;");
        Line("}");
        Line("return " + std::string(r_.Chance(50) ? "0 - 1" : "0 - n") + ";");
        --indent_;
        Line("}");
    }

    // Counts the words of a text: the first letter of each found by a test
    // of a builtin nested in a builtin, its length counted in xh.
    void Scan() {
        Line("int xc(string s) {");
        ++indent_;
        Line("int i = 0;");
        Line("int w = 0;");
        Line("int st;");
        Line("while (i < strlen(s)) {");
        Line("    if (isalpha(QVStr_CharAt(s, i))) {");
        Line("        st = i;");
        Line("        while ((i < strlen(s)) && isalpha(QVStr_CharAt(s, i))) i++;");
        Line("        xh[(i - st) & 7]++;");
        Line("        w++;");
        if (r_.Chance(40)) Line("        if (w > 2) return w * 10;");
        Line("    } else {");
        Line("        i++;");
        Line("    }");
        Line("}");
        Line("return w;");
        --indent_;
        Line("}");
    }

    // A recursion on reals whose values feed an expression of reals and
    // integers; a large value halved on the way down.
    void RealRecursion() {
        const char* const reals[] = {"float64", "float64", "float", "bigfloat"};
        Line(std::string(r_.Pick(reals)) + " xp(int d, " + r_.Pick(reals) + " v) {");
        Line("    if (d <= 0) return " + std::string(r_.Chance(50) ? "v * 0.5 + 0.25" : "v - d") + ";");
        if (r_.Chance(60)) Line("    if (abs(v) > 1000) return xp(d - 1, v / 8) + 1;");
        const std::string forms[] = {
            "xp(d - 1, v + d * 0.5) * 0.75 - xp(d - 2, v - 1.5)",
            "(xp(d - 1, v) > d) + xp(d - 1, v * 1.5 - d)",
            "xp(d - 1, v - xh[d & 7]) + xr(d - 1, d) * 0.5",
            "MAX(xp(d - 1, v), d) / 2",
            "v * d + xp(d - 2, v + xg % 7)",
        };
        Line("    return " + r_.Pick(forms) + ";");
        Line("}");
    }

    // A recursion on bigints past 64 bits whose value comes back reduced.
    void BigRecursion() {
        Line("bigint xy(int d, bigint b) {");
        Line("    if (d <= 0) return b * 3 + 1;");
        const std::string forms[] = {
            "xy(d - 1, b * 4294967296 + d) % 1000000000000000000000007",
            "(xy(d - 1, b + 1) * xy(d - 2, b - 1)) % 18446744073709551629",
            "xy(d - 1, b * b % 340282366920938463463374607431768211507) - b",
            "xy(d - 1, b / 3 - d) + 9223372036854775807 * d",
        };
        Line("    return " + r_.Pick(forms) + ";");
        Line("}");
    }

    // A function of real and integer parameters with a loop that returns
    // early, continues and breaks, and changes the real global.
    void RealLoop() {
        const char* const reals[] = {"float64", "float64", "float", "bigfloat"};
        Line(std::string(r_.Pick(reals)) + " xq(" + r_.Pick(reals) + " v, int n, " + r_.Pick(reals) + " w) {");
        ++indent_;
        Line("int k;");
        Line(std::string(r_.Pick(reals)) + " t = v * 0.5;");
        Line("for (k = 0; k < n % 5; k" + std::string(r_.Chance(50) ? "++" : " = k + 1.5") + ") {");
        Line("    t = t * 0.75 + k - w / 4;");
        Line("    if (t > 100) return t / 3;");
        if (r_.Chance(50)) Line("    if (k == 2) continue;");
        Line("    xd = xd + " + std::string(r_.Chance(50) ? "0.25" : "t / 8") + ";");
        if (r_.Chance(50)) Line("    if (t < -100) break;");
        Line("}");
        Line("return t + w * n;");
        --indent_;
        Line("}");
    }

    // An integer function of a real: the real returned truncated, from a
    // while loop with an early return and a break, its integer parameter
    // stepped down by a real.
    void Truncate() {
        Line("int xtr(float64 v, int n) {");
        ++indent_;
        Line("int k = 0;");
        Line("if (v < 0) return v - n;");
        Line("while (n > 3) {");
        Line("    k++;");
        Line("    if (k > 5) break;");
        Line("    n = n - 1.5;");
        Line("    if (v > n * 4) return v * n;");
        Line("}");
        Line("return v * 2 + 0.5;");
        --indent_;
        Line("}");
    }

    // A recursion of "if" and "return" only on integers that reads the
    // global the loops' calls change.
    void GlobalRecursion() {
        const char* const ops[] = {"+", "-", "*", "/", "%"};
        Line("int xgr(int d, int a) {");
        Line("    if (d <= 0) return a " + std::string(r_.Pick(ops)) + " xg;");
        Line("    if (a % 3 == 1) return xgr(d - 1, a * 2) - " + std::to_string(r_.Below(5)) + ";");
        Line("    if (a > xg) return xgr(d - 2, a - xg) " + std::string(r_.Pick(ops)) + " " +
             std::to_string(1 + r_.Below(4)) + ";");
        Line("    return xgr(d - 1, a + d) " + std::string(r_.Pick(ops)) + " xgr(d - 2, a);");
        Line("}");
    }

    // A function of integer locals and a loop that returns early, breaks,
    // continues and changes the global, then calls itself a level down and
    // returns the value in an expression.
    void LoopReturn() {
        Line("int xlr(int d, int a) {");
        ++indent_;
        Line("int k;");
        Line("int s = a;");
        Line("for (k = 0; k < " + std::to_string(2 + r_.Below(4)) + "; k++) {");
        Line("    s = s " + std::string(r_.Chance(50) ? "+ k * a" : "* 2 - k") + ";");
        Line("    if (s > " + std::to_string(20 + r_.Below(60)) + ") return s + xg;");
        if (r_.Chance(50)) Line("    if (k == 1) continue;");
        Line("    xg = xg " + std::string(r_.Chance(50) ? "+ 1" : "* 2 % 1009") + ";");
        if (r_.Chance(50)) Line("    if (k == d) break;");
        Line("}");
        Line("if (d > 0) return xlr(d - 1, s % 17) " + std::string(r_.Chance(50) ? "+" : "*") + " k;");
        Line("return s - xg % 5;");
        --indent_;
        Line("}");
    }

    void XMain() {
        const char* const types[] = {"int", "int", "int64", "bigint", "uint16", "int8"};
        Line("void xmain(int z) {");
        ++indent_;
        Line("int xi;");
        Line("int xj;");
        Line("int xk;");
        Line("int xm = " + Small() + ";");
        Line(std::string(r_.Pick(types)) + " xa = " + Small() + ";");
        Line("string xl = " + Text() + ";");
        Line("string xu = " + Text() + ";");
        Line("string xv[4];");
        const char* const reals[] = {"float64", "float64", "float", "bigfloat", "bigint"};
        Line(std::string(r_.Pick(reals)) + " xo = " + RealLit() + ";");
        Line(std::string(r_.Pick(reals)) + " xz = " + RealLit() + ";");
        // (The counters of real types only: a bigint counter stepped by 0.5
        // would stay put.)
        Line(std::string(r_.Pick(reals, 4)) + " xo1;");
        Line(std::string(r_.Pick(reals, 4)) + " xo2;");
        for (int k = 0; k < 5; ++k) Line("xw[" + std::to_string(k) + "] = " + Text() + ";");
        for (int k = 0; k < 4; ++k) Line("xv[" + std::to_string(k) + "] = " + Text() + ";");
        nums_ = {"xm", "xa"};
        strs_ = {"xl", "xu"};
        free_ = {"xk", "xj", "xi"};
        reals_ = {"xo", "xz", "xd", "xe"};
        realFree_ = {"xo2", "xo1"};
        for (int n = 2 + r_.Below(4); n > 0; --n) {
            if (r_.Chance(60)) Loop();
            else Statement();
        }
        Line("printf(\"%d %s %d:\", xm, \"\" + xa, xg);");
        Line("for (xi = 0; xi < 8; xi++) printf(\"%d,\", xh[xi]);");
        Line("for (xi = 0; xi < 5; xi++) printf(\"[%s]\", xw[xi]);");
        Line("for (xi = 0; xi < 4; xi++) printf(\"[%s]\", xv[xi]);");
        Line("printf(\"[%s][%s][%s]\\n\", xl, xu, xt);");
        Line("printf(\"%s %s %s %s\\n\", \"\" + xo, \"\" + xz, \"\" + xd, \"\" + xe);");
        --indent_;
        Line("}");
    }
};

class Generator {
public:
    explicit Generator(uint64_t seed) : r_{seed * 0x2545f4914f6cdd1dull + 1}, shapes_{seed} {}

    std::string Program() {
        Scope globals;
        Line("// generated program");
        std::string gt = r_.Pick(kNumericTypes);
        Line("int64 g = " + Lit() + ";");
        Line("string gs = " + std::string(r_.Pick(kStrings)) + ";");
        Line(gt + " ga[4];");
        Line("int gm[2][3];");
        globals.nums = {"g"};
        globals.strs = {"gs"};
        globals.arrays.push_back({"ga", gt, 1, {4, 0, 0}});
        globals.arrays.push_back({"gm", "int", 2, {2, 3, 0}});
        // A small recursion on integers (compiled on small numbers).
        Line("int rec(int n, int k) {");
        Line("    if (n < 2) return n + k;");
        const char* const recOps[] = {"+", "-", "*", "%", "/", "^", "&", "|"};
        Line(std::string("    return rec(n - 1, k) ") + r_.Pick(recOps) + " rec(n - 2, k " + r_.Pick(recOps) + " " +
             std::to_string(r_.Below(9) - 2) + ");");
        Line("}");
        // Now and then a recursion without an end, called last: the call-depth
        // limit's message and status, reached in a few thousand calls.
        deep_ = r_.Chance(2);
        if (deep_) {
            Line("int deep(int n) {");
            Line("    return deep(n + 1) + 1;");
            Line("}");
        }
        int nc = r_.Below(3);
        for (int c = 0; c < nc; ++c) SmallFunction(c);
        globals.smallFns = nc;
        bodyFns_ = r_.Below(3);
        for (int b = 0; b < bodyFns_; ++b) BodyFunction(globals, b);
        arrayFn_ = r_.Chance(60);
        if (arrayFn_) ArrayFunction();
        paramFn_ = r_.Chance(60);
        if (paramFn_) ParamFunction();
        stringFn_ = r_.Chance(60);
        if (stringFn_) StringParamFunction();
        int nf = 1 + r_.Below(3);
        for (int f = 0; f < nf; ++f) Function(globals, f);
        realFn_ = r_.Chance(60);
        if (realFn_) RealFunction();
        out_ += shapes_.Functions();
        Main(globals, nf);
        return out_;
    }

private:
    Rng r_;
    ShapeWriter shapes_;  // the program's second part, run first by main
    std::string out_;
    int indent_ = 0;
    int budget_ = 0;  // statements left for the function being written
    std::vector<Func> funcs_;
    int bodyFns_ = 0;                    // functions b0 .. b(bodyFns_-1) with bodies of numbers
    std::vector<std::string> bodyRets_;  // and their return types
    std::vector<bool> bodyArrays_;       // and whether they take the array parameter v[]
    bool deep_ = false;                  // main ends by calling deep(0)
    bool arrayFn_ = false;               // the function lb with a local array
    bool paramFn_ = false;               // the function pw storing into its array parameter
    bool realFn_ = false;                // the function rr of real and integer parameters
    Arr paramArr_;                       // its parameter (the size its indices mostly keep within)
    bool stringFn_ = false;              // the function sp writing its string parameters and passing them on

    void Line(const std::string& s) {
        out_.append(size_t(indent_) * 4, ' ');
        out_ += s;
        out_ += '\n';
    }

    std::string Lit() {
        if (r_.Chance(3)) return kTop1024;
        std::string s = r_.Pick(kLiterals);
        if (r_.Chance(15)) return "(0 - " + s + ")";
        if (r_.Chance(5)) return "-" + s;
        return s;
    }

    std::string Counter(const Scope& sc) {
        if (sc.counters.empty()) return std::to_string(r_.Below(4));
        return r_.Pick(sc.counters);
    }

    std::string NumVar(const Scope& sc) { return r_.Pick(sc.nums); }

    // An index for a dimension of the size n: usually inside it, often
    // computed, sometimes negative, fractional or past the end.
    std::string Index(const Scope& sc, int n, int depth) {
        std::string c = Counter(sc);
        switch (r_.Below(16)) {
            case 0: return std::to_string(r_.Below(n));
            case 1: return c;
            case 2: return c + " % " + std::to_string(n);
            case 3: return c + " - 1";
            case 4: return c + " + 1";
            case 5: return "0 - 1";
            case 6: return "(" + NumVar(sc) + " % " + std::to_string(n) + ")";
            case 7: return c + " + 0.5";
            case 8: return c + " - 0.5";
            case 9: return "(" + c + " * 2 - " + std::to_string(n) + ")";
            case 10: return std::to_string(n) + " + " + c;
            case 11: return "2147483648 + " + c;
            case 12: return c + " / 2";
            case 13: return "(" + Num(sc, depth + 1) + ") % " + std::to_string(n);
            case 14: return c + " % (" + c + " - " + c + ")";
            default: return c;
        }
    }

    std::string Element(const Scope& sc, const Arr& a, int depth) {
        std::string s = a.name;
        for (int d = 0; d < a.dims; ++d) s += "[" + Index(sc, a.size[d], depth) + "]";
        return s;
    }

    // A random array of the scope (of a numeric type when numeric).
    const Arr* SomeArray(const Scope& sc, bool numeric) {
        std::vector<const Arr*> fit;
        for (const Arr& a : sc.arrays)
            if (!numeric || a.type != "string") fit.push_back(&a);
        if (fit.empty()) return nullptr;
        return fit[size_t(r_.Below(int(fit.size())))];
    }

    std::string Call(const Scope& sc, int depth, bool wantString) {
        std::vector<int> fit;
        for (int f = 0; f < sc.callable; ++f)
            if ((funcs_[size_t(f)].ret == "string") == wantString && funcs_[size_t(f)].ret != "void") fit.push_back(f);
        if (fit.empty()) return wantString ? std::string(r_.Pick(kStrings)) : Lit();
        const Func& fn = funcs_[size_t(fit[size_t(r_.Below(int(fit.size())))])];
        return fn.name + "(" + Args(sc, depth, fn.array) + ")";
    }

    // Whether a function with a body (one that returns a value, when value)
    // may be called where the scope stands (in one loop at most, none in a
    // function with a body: the work stays small).
    bool BodyCallable(const Scope& sc, bool value) {
        if (sc.bodies == 0 || sc.loops > (sc.inBody ? 0 : 1)) return false;
        for (int b = 0; b < sc.bodies; ++b)
            if (!value || bodyRets_[size_t(b)] != "void") return true;
        return false;
    }

    // A call of a function with a body (BodyCallable), its arguments small
    // expressions.
    std::string BodyCall(const Scope& sc, bool value) {
        std::vector<int> fit;
        for (int b = 0; b < sc.bodies; ++b)
            if (!value || bodyRets_[size_t(b)] != "void") fit.push_back(b);
        int b = fit[size_t(r_.Below(int(fit.size())))];
        std::string d = sc.inBody ? std::string("d - 1") : std::to_string(r_.Below(4));
        std::string arr;
        if (bodyArrays_[size_t(b)]) arr = ", " + (sc.inBody ? sc.passOn : ArrayArg(sc));
        return "b" + std::to_string(b) + "(" + d + ", " + Num(sc, 3) + ", " + Num(sc, 3) + arr + ")";
    }

    std::string Args(const Scope& sc, int depth, bool array) {
        // The string argument is never a variable: a function that returns
        // it doubled, appended in a loop, would grow without bound.
        // An element alone is passed as the element (a missing one as 0).
        std::string q = r_.Chance(50) ? std::string(r_.Pick(kStrings)) : "\"\" + " + Num(sc, depth + 1);
        if (const Arr* a = r_.Chance(20) ? SomeArray(sc, true) : nullptr) q = Element(sc, *a, depth + 1);
        return Num(sc, depth + 1) + ", " + q + (array ? ", " + ArrayArg(sc) : std::string());
    }

    // A whole array or a row of one, as the call passes it.
    std::string ArrayArg(const Scope& sc) {
        const Arr* a = SomeArray(sc, false);
        if (!a) return "ga[]";
        std::string s = a->name;
        int fixed = a->dims > 1 && r_.Chance(60) ? a->dims - 1 : 0;
        if (r_.Chance(10)) fixed = 0;  // a shape the parameter may not take
        for (int d = 0; d < fixed; ++d) s += "[" + std::to_string(r_.Below(a->size[d] + 1)) + "]";
        for (int d = fixed; d < a->dims; ++d) s += "[]";
        return s;
    }

    std::string Num(const Scope& sc, int depth) {
        if (depth > 3) {
            int k = r_.Below(3);
            if (k == 0) return Lit();
            if (k == 1) return NumVar(sc);
            return Counter(sc);
        }
        const char* const binops[] = {"+", "-", "*",  "/", "%",  "<<", ">>", "&",  "|",
                                      "^", "<", "<=", ">", ">=", "==", "!=", "&&", "||"};
        switch (r_.Below(30)) {
            case 0:
            case 1: return Lit();
            case 2:
            case 3: return NumVar(sc);
            case 4: return Counter(sc);
            case 5:
            case 6: {
                const Arr* a = SomeArray(sc, true);
                return a ? Element(sc, *a, depth) : Lit();
            }
            case 7: {
                const Arr* a = SomeArray(sc, false);
                return a ? a->name + ".length" : Lit();
            }
            case 8:
            case 9:
            case 10: return "(" + Num(sc, depth + 1) + " " + r_.Pick(binops) + " " + Num(sc, depth + 1) + ")";
            case 11:  // unparenthesized: the levels' own precedence
                return Num(sc, depth + 1) + " " + r_.Pick(binops) + " " + Num(sc, depth + 1);
            case 12: {
                const char* const un[] = {"-", "!", "~", "-", "+"};
                std::string u = r_.Pick(un);
                if (r_.Chance(40)) {  // right before a variable or an element
                    const Arr* a = r_.Chance(30) ? SomeArray(sc, true) : nullptr;
                    return u + (a ? Element(sc, *a, depth) : NumVar(sc));
                }
                return u + "(" + Num(sc, depth + 1) + ")";
            }
            case 13: return "(" + Num(sc, depth + 1) + " ? " + Num(sc, depth + 1) + " : " + Num(sc, depth + 1) + ")";
            case 14: {
                const char* const steps[] = {"++", "--"};
                std::string v = NumVar(sc);
                return r_.Chance(50) ? v + r_.Pick(steps) : r_.Pick(steps) + v;
            }
            case 15: {
                const char* const ops[] = {"=", "+=", "-=", "*=", "%=", "<<=", "|="};
                return "(" + NumVar(sc) + " " + r_.Pick(ops) + " " + Num(sc, depth + 1) + ")";
            }
            case 16:
            case 17:
                if (sc.smallFns > 0 && (sc.pure || r_.Chance(40))) {
                    std::string c = "c" + std::to_string(r_.Below(sc.smallFns));
                    std::string a = Num(sc, depth + 1);
                    std::string b = Num(sc, depth + 1);
                    return c + "(" + std::to_string(r_.Below(20)) + ", " + a + ", " + b + ")";
                }
                if (sc.pure) return Lit();
                return Call(sc, depth, false);
            case 18:
                if (sc.pure) return sc.strs.empty() ? Lit() : "strlen(" + r_.Pick(sc.strs) + ")";
                return "strlen(" + Str(sc, depth + 1) + ")";
            case 19: return "(" + Num(sc, depth + 1) + " / " + (r_.Chance(50) ? "0" : "(0 - 3)") + ")";
            case 20: return "(" + Num(sc, depth + 1) + " % " + (r_.Chance(50) ? "0" : "(0 - 7)") + ")";
            case 22:
            case 23:
                if (sc.pure) return r_.Chance(50) ? PlainBuiltin(sc, depth) : Lit();
                return BuiltinCall(sc, depth);
            case 21:
                if (BodyCallable(sc, true)) return BodyCall(sc, true);
                if (sc.shapes && r_.Chance(60)) return ShapeCall(sc, depth);
                return "(g << " + std::to_string(r_.Below(1100)) + ")";
            case 24:
            case 25:
            case 26:
            case 27: return Quotient(sc, depth);
            case 28:
            case 29: return Choice(sc, depth);
            default: return "(g << " + std::to_string(r_.Below(1100)) + ")";
        }
    }

    // A call of a function of the second part: a recursion, a function
    // changing the global, a function of reals given integers (or the
    // reverse).
    std::string ShapeCall(const Scope& sc, int depth) {
        std::string c = Counter(sc);
        switch (r_.Below(6)) {
            case 0: return "xr(" + std::to_string(r_.Below(4)) + ", " + Num(sc, depth + 1) + ")";
            case 1: return "xn(" + c + ")";
            case 2: return "xq(" + Num(sc, depth + 1) + ", " + c + ", " + NumVar(sc) + ")";
            case 3: return "xp(" + std::to_string(r_.Below(4)) + ", " + Num(sc, depth + 1) + ")";
            case 4: return "xy(" + std::to_string(r_.Below(4)) + ", " + NumVar(sc) + ")";
            default: return "xtr(" + Num(sc, depth + 1) + ", " + c + " + 2.5)";
        }
    }

    // A divisor of a fixed-point step: small, negative, a power of two, of 18
    // digits, or read from a counter or a variable (0 among them).
    std::string Divisor(const Scope& sc) {
        const char* const fixed[] = {"2", "3", "7", "4096", "(0 - 6)", "(0 - 1)", "1000000007", "999999999999999989"};
        switch (r_.Below(6)) {
            case 0: return "(" + Counter(sc) + " + 1)";
            case 1: return NumVar(sc);
            default: return r_.Pick(fixed);
        }
    }

    // An operand of such a step: mostly small integers.
    std::string Small(const Scope& sc, int depth) {
        switch (r_.Below(5)) {
            case 0: return Counter(sc);
            case 1: return std::to_string(r_.Below(9000) - 3000);
            case 2: return Num(sc, depth + 2);
            default: return NumVar(sc);
        }
    }

    // A quotient of small numbers that is seldom exact, where the small forms
    // keep it as a fraction: added to or subtracted from a number, compared
    // (parenthesized: the right operand of "/" reaches over a comparison),
    // tested, negated.
    std::string Quotient(const Scope& sc, int depth) {
        // (Sometimes a factor that is zero, of either sign: the product and
        // the quotient are then zeros whose sign shows only in some places.)
        const char* const zeros[] = {"0", "(0 * (0 - 1))", "((0 - 2) * 0)"};
        std::string lead = Small(sc, depth);
        if (r_.Chance(20)) lead = "(" + lead + " * " + r_.Pick(zeros) + ")";
        std::string q = lead + (r_.Chance(50) ? " * " + Small(sc, depth) : "") + " / " + Divisor(sc);
        const char* const rel[] = {"<", "<=", ">", ">=", "==", "!="};
        switch (r_.Below(8)) {
            case 0:
            case 1: return "(" + q + " + " + Small(sc, depth) + ")";
            case 2: return "(" + Small(sc, depth) + " - " + q + ")";
            case 3: return "((" + q + ") " + r_.Pick(rel) + " " + Small(sc, depth) + ")";
            case 4:
                return "((" + q + ") " + r_.Pick(rel) + " (" + Small(sc, depth) + " / " + Divisor(sc) + " - " +
                       Small(sc, depth) + "))";
            case 5: return std::string(r_.Chance(50) ? "-" : "!") + "(" + q + ")";
            case 6: return "((" + q + ") && " + Small(sc, depth) + ")";
            default:
                // (Sometimes taken by an operator no exact fraction rule
                // covers: a remainder, product, quotient or bitwise "&" of
                // the sum.)
                if (r_.Chance(30)) {
                    const char* const general[] = {"%", "*", "/", "&"};
                    return "((" + q + " + " + Small(sc, depth) + ") " + r_.Pick(general) + " " + Divisor(sc) + ")";
                }
                return "(" + q + ")";
        }
    }

    // A builtin that reads its list by pattern, inside an expression (where
    // the compiled form hands it its arguments): usually with good arguments, sometimes
    // with one of the wrong class, a tail missing or one too many. Arguments
    // are expressions of their own (assignments, steps and calls among them),
    // so whether and in which order each is evaluated shows.
    std::string BuiltinCall(const Scope& sc, int depth) {
        struct Row {
            const char* name;
            const char* pattern;
        };
        static const Row kRows[] = {
            {"QVStr_IndexOf", "sii"},
            {"QVStr_LastIndexOf", "sii"},
            {"QVStr_CharAt", "si"},
            {"QVStr_StartsWith", "ssi"},
            {"QVStr_TokenCount", "sii"},
            {"QVStr_FindKeyword", "sisi"},
            {"QVStr_StringToInteger", "s"},
            {"strcmp", "ss"},
            {"strncmp", "ssi"},
            {"atoi", "s"},
            {"isdigit", "i"},
            {"toupper", "i"},
            {"abs", "n"},
            {"MAX", "nn"},
            {"MIN", "nn"},
            {"DIFF", "nn"},
            {"strlen", "s"},
        };
        const Row& b = r_.Pick(kRows);
        const int n = int(std::strlen(b.pattern));
        const int mode = r_.Below(10);  // 0: a tail missing, 1: one of the wrong class, 2: one too many
        const int count = mode == 0 ? r_.Below(n) : n;
        const int wrong = mode == 1 ? r_.Below(n) : -1;
        std::string call = std::string(b.name) + "(";
        for (int j = 0; j < count; ++j) {
            if (j > 0) call += ", ";
            const bool text = (b.pattern[j] == 's') != (j == wrong);
            call += text ? Str(sc, depth + 1) : Num(sc, depth + 1);
        }
        if (mode == 2) call += (count > 0 ? ", " : "") + Num(sc, depth + 1);
        return call + ")";
    }

    // An operand with an effect of its own, for "?:", "&&" and "||": a step,
    // an assignment (parenthesized or not), a call of a script function or
    // of a builtin, another such choice.
    std::string EffectOperand(const Scope& sc, int depth) {
        if (depth > 3) return NumVar(sc);
        std::string v = NumVar(sc);
        const char* const ops[] = {"=", "+=", "-="};
        switch (r_.Below(8)) {
            case 0: return r_.Chance(50) ? "--" + v : v + "++";
            case 1: return r_.Chance(50) ? "++" + v : v + "--";
            case 2: return "(" + v + " " + r_.Pick(ops) + " " + Num(sc, depth + 1) + ")";
            case 3: return v + " " + r_.Pick(ops) + " " + std::to_string(r_.Below(9));
            case 4:
                if (sc.smallFns > 0 && (sc.pure || r_.Chance(40)))
                    return "c" + std::to_string(r_.Below(sc.smallFns)) + "(3, " + v + "++, " + Num(sc, depth + 1) + ")";
                return sc.pure ? v + "++" : Call(sc, depth, false);
            case 5: return sc.pure ? "--" + v : BuiltinCall(sc, depth + 1);
            case 6: return Choice(sc, depth + 1);
            default: return Num(sc, depth + 1);
        }
    }

    // What "?:", "&&" and "||" test: often a builtin (MIN, MAX, strcmp,
    // strlen, QVStr_IndexOf ...), a comparison of one, or an effect.
    std::string ChoiceTest(const Scope& sc, int depth) {
        if (sc.pure || depth > 3) return r_.Chance(50) ? EffectOperand(sc, depth) : Num(sc, depth + 1);
        const char* const rel[] = {"<", ">", "==", "!="};
        switch (r_.Below(6)) {
            case 0: return "MIN(\"12\", 2147483648)";
            case 1: return BuiltinCall(sc, depth + 1);
            case 2: return BuiltinCall(sc, depth + 1) + " " + r_.Pick(rel) + " " + Num(sc, depth + 1);
            case 3: return "strcmp(" + Str(sc, depth + 1) + ", " + Str(sc, depth + 1) + ")";
            case 4: return EffectOperand(sc, depth);
            default: return Num(sc, depth + 1);
        }
    }

    // "?:", "&&" or "||" with effects in the operands, parenthesized or as
    // the level's own operand, nested.
    std::string Choice(const Scope& sc, int depth) {
        std::string test = ChoiceTest(sc, depth);
        std::string s;
        switch (r_.Below(4)) {
            case 0:
            case 1: s = test + " ? " + EffectOperand(sc, depth + 1) + " : " + EffectOperand(sc, depth + 1); break;
            case 2: s = test + " && " + EffectOperand(sc, depth + 1); break;
            default: s = test + " || " + EffectOperand(sc, depth + 1); break;
        }
        return r_.Chance(85) ? "(" + s + ")" : s;
    }

    // A text chosen by "?:" whose operands step, append or call.
    std::string StrChoice(const Scope& sc, int depth) {
        std::string first = r_.Chance(50) ? Str(sc, depth + 1) : "\"\" + " + EffectOperand(sc, depth + 1);
        std::string second = r_.Pick(kStrings);
        if (!sc.strs.empty() && r_.Chance(40))
            second = "(" + r_.Pick(sc.strs) + " = " + std::string(r_.Pick(kStrings)) + ")";
        else if (r_.Chance(40)) second = "\"\" + " + EffectOperand(sc, depth + 1);
        return "(" + ChoiceTest(sc, depth) + " ? " + first + " : " + second + ")";
    }

    // A statement around such a choice: assigned, tested by "if", alone, or
    // inside an argument of a call statement.
    void ChoiceStatement(const Scope& sc) {
        switch (r_.Below(sc.pure ? 3 : 5)) {
            case 0: Line(NumVar(sc) + " = " + Choice(sc, 1) + ";"); break;
            case 1:
                Line("if (" + Choice(sc, 1) + ") " + OneStatement(sc));
                if (r_.Chance(50)) Line("else " + OneStatement(sc));
                break;
            case 2: Line(Choice(sc, 1) + ";"); break;
            case 3: Line("printf(\"%d \", " + Choice(sc, 1) + ");"); break;
            default:
                if (sc.callable > 0) {
                    const Func& fn = funcs_[size_t(r_.Below(sc.callable))];
                    std::string q = r_.Chance(50) ? std::string(r_.Pick(kStrings)) : "\"\" + " + Choice(sc, 2);
                    Line(fn.name + "(" + Counter(sc) + " + " + Choice(sc, 2) + ", " + q +
                         (fn.array ? ", " + ArrayArg(sc) : std::string()) + ");");
                } else {
                    Line("printf(\"%d %d|\", " + Choice(sc, 1) + ", " + NumVar(sc) + ");");
                }
                break;
        }
    }

    // A builtin call as a compiled loop or function body takes it: numbers
    // for its values (sometimes one of the wrong class, or a tail missing),
    // a string variable or literal (NUL bytes among them) for its strings.
    std::string PlainBuiltin(const Scope& sc, int depth) {
        struct Row {
            const char* name;
            const char* pattern;
        };
        static const Row kRows[] = {
            {"QVStr_IndexOf", "sii"},
            {"QVStr_LastIndexOf", "sii"},
            {"QVStr_CharAt", "si"},
            {"QVStr_TokenCount", "sii"},
            {"strcmp", "ss"},
            {"strncmp", "ssi"},
            {"isdigit", "i"},
            {"isalpha", "i"},
            {"toupper", "i"},
            {"abs", "n"},
            {"MAX", "nn"},
            {"rand", ""},
        };
        const Row& b = r_.Pick(kRows);
        const int n = int(std::strlen(b.pattern));
        const int mode = r_.Below(12);  // 0: a tail missing, 1: one of the wrong class
        const int count = mode == 0 && n > 0 ? r_.Below(n) : n;
        const int wrong = mode == 1 && n > 0 ? r_.Below(n) : -1;
        std::string call = std::string(b.name) + "(";
        for (int j = 0; j < count; ++j) {
            if (j > 0) call += ", ";
            call += (b.pattern[j] == 's') != (j == wrong) ? PlainString(sc) : Num(sc, depth + 1);
        }
        return call + ")";
    }
    std::string PlainString(const Scope& sc) {
        static const char* const kTexts[] = {"\"a,b\\x00c\"", "\"the lazy dog\"", "\"\""};
        if (!sc.strs.empty() && r_.Chance(60)) return r_.Pick(sc.strs);
        return r_.Chance(50) ? std::string(r_.Pick(kTexts)) : std::string(r_.Pick(kStrings));
    }
    // A statement of a compiled pass calling a builtin: its value dropped,
    // added to a variable, or a piece of a string stored into a string
    // variable (which the piece may be read from).
    std::string PlainBuiltinStatement(const Scope& sc) {
        switch (sc.strs.empty() ? r_.Below(2) : r_.Below(4)) {
            case 0: return PlainBuiltin(sc, 1) + ";";
            case 1: return NumVar(sc) + " += " + PlainBuiltin(sc, 1) + ";";
            default:
                return "QVStr_Substring(" + r_.Pick(sc.strs) + ", " + PlainString(sc) + ", " + Num(sc, 2) + ", " +
                       Num(sc, 2) + ");";
        }
    }

    // A builtin statement that stores into an output variable (the first
    // argument, sometimes a number instead of a name); the string it reads may
    // be that same variable.
    std::string OutputCall(const Scope& sc, const std::string& out) {
        std::string name = r_.Chance(10) ? std::to_string(r_.Below(9)) : out;
        switch (r_.Below(4)) {
            case 0: return "QVStr_Substring(" + name + ", " + Str(sc, 1) + ", " + Num(sc, 1) + ", " + Num(sc, 1) + ")";
            case 1: return "strcpy(" + name + ", " + Str(sc, 1) + ")";
            case 2: return "QVStr_Trim(" + name + ", " + Str(sc, 1) + ")";
            default: return "strncpy(" + name + ", " + Str(sc, 1) + ", " + Num(sc, 1) + ")";
        }
    }

    // A statement that is a body of its own: an assignment, a compound
    // assignment or a step (of a builtin's result among them), or a builtin
    // call; only assignments of numbers in a function on small numbers.
    std::string OneStatement(const Scope& sc) {
        const char* const ops[] = {"=", "+=", "-=", "*=", "%="};
        if (sc.pure) return NumVar(sc) + " = " + Num(sc, 1) + ";";
        switch (r_.Below(5)) {
            case 0: return NumVar(sc) + " " + r_.Pick(ops) + " " + Num(sc, 1) + ";";
            case 1: return NumVar(sc) + " " + r_.Pick(ops) + " " + BuiltinCall(sc, 1) + ";";
            case 2: return NumVar(sc) + (r_.Chance(50) ? "++;" : "--;");
            case 3: return BuiltinCall(sc, 1) + ";";
            default: return sc.strs.empty() ? NumVar(sc) + "++;" : r_.Pick(sc.strs) + " += " + Piece(sc) + ";";
        }
    }

    std::string Str(const Scope& sc, int depth) {
        switch (r_.Below(8)) {
            case 7: return depth > 3 ? std::string(r_.Pick(kStrings)) : StrChoice(sc, depth);
            case 0: return r_.Pick(kStrings);
            case 1:
            case 2: return sc.strs.empty() ? std::string(r_.Pick(kStrings)) : r_.Pick(sc.strs);
            case 3: return "\"\" + " + Num(sc, depth + 1);
            case 4: return Call(sc, depth, true);
            case 5: {
                for (const Arr& a : sc.arrays)
                    if (a.type == "string") return Element(sc, a, depth);
                return r_.Pick(kStrings);
            }
            default: return "\"<\" + " + Num(sc, depth + 1);
        }
    }

    // The right side of an append: no string variable (the text of one
    // appended to itself in a loop would double at every pass).
    std::string Piece(const Scope& sc) {
        if (r_.Chance(50)) return r_.Pick(kStrings);
        return Num(sc, 2);
    }

    std::string Cond(const Scope& sc) {
        const char* const rel[] = {"<", "<=", ">", ">=", "==", "!="};
        if (r_.Chance(8)) return Choice(sc, 2);
        if (r_.Chance(15)) return r_.Chance(50) ? Quotient(sc, 2) : Small(sc, 2) + " / " + Divisor(sc);
        if (r_.Chance(70)) return Num(sc, 2) + " " + r_.Pick(rel) + " " + Num(sc, 2);
        return Num(sc, 1);
    }

    void Block(Scope& sc, int n) {
        for (int k = 0; k < n && budget_ > 0; ++k) Statement(sc);
    }

    void Braced(Scope& sc, const std::string& head, int n) {
        Line(head + " {");
        ++indent_;
        Block(sc, n);
        --indent_;
        Line("}");
    }

    void Statement(Scope& sc) {
        --budget_;
        int nested = indent_ < 6;
        // Numbers only: what a loop's passes compile (assignments, steps,
        // element stores, "if", loops, and calls of functions on integers).
        static const int kPure[] = {0, 1, 2, 3, 4, 6, 7, 11, 13, 15, 16, 21, 22, 23, 26, 27, 28, 30, 24};
        int kind = sc.pure ? kPure[r_.Below(int(sizeof kPure / sizeof kPure[0]))] : r_.Below(30);
        switch (kind) {
            case 0:
            case 1:
            case 2: {
                std::string v = NumVar(sc);
                // (Sometimes an accumulator: the variable takes its own value,
                // big or decimal, from one pass to the next.)
                if (r_.Chance(25)) {
                    const char* const ops[] = {"+", "-", "*", "/", "%"};
                    Line(v + " = " + v + " " + r_.Pick(ops) + " " + Num(sc, 1) + ";");
                } else {
                    Line(v + " = " + Num(sc, 0) + ";");
                }
                break;
            }
            case 3: {
                const char* const ops[] = {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
                Line(NumVar(sc) + " " + r_.Pick(ops) + " " + Num(sc, 1) + ";");
                break;
            }
            case 4:
            case 5: {
                const Arr* a = SomeArray(sc, false);
                if (!a) break;
                std::string v = a->type == "string" ? Str(sc, 1) : Num(sc, 1);
                Line(Element(sc, *a, 1) + " = " + v + ";");
                break;
            }
            case 6: {
                const Arr* a = SomeArray(sc, true);
                if (!a) break;
                const char* const ops[] = {"+=", "-=", "*=", "%="};
                if (r_.Chance(30)) Line(Element(sc, *a, 1) + "++;");
                else Line(Element(sc, *a, 1) + " " + r_.Pick(ops) + " " + Num(sc, 1) + ";");
                break;
            }
            case 7: Line(NumVar(sc) + (r_.Chance(50) ? "++;" : "--;")); break;
            case 8: {
                if (sc.strs.empty()) break;
                std::string s = r_.Pick(sc.strs);
                int k = r_.Below(9);
                if (k == 0) Line(s + " += " + Piece(sc) + ";");
                else if (k == 6) Line(s + " = " + Call(sc, 1, true) + ";");
                else if (k == 7)
                    Line(s + " = " + s + " + " + Piece(sc) + " + " + Piece(sc) +
                         (r_.Chance(50) ? " + " + Piece(sc) : std::string()) + ";");
                else if (k == 8)
                    Line("if (strlen(" + s + ") < 200) " + s + " = " + s + " + " + Piece(sc) + " + " + s + ";");
                else if (k == 1) Line(s + " = " + s + " + " + Piece(sc) + ";");
                else if (k == 2) Line("if (strlen(" + s + ") < 200) " + s + " = " + s + " + " + s + ";");
                else if (k == 3) Line(s + " = " + Str(sc, 1) + ";");
                else if (k == 4) Line(OutputCall(sc, s) + ";");
                else Line(BuiltinCall(sc, 1) + ";");
                break;
            }
            case 9:
            case 10:
                if (r_.Chance(50)) Line("printf(\"%s\\n\", \"\" + " + Num(sc, 0) + ");");
                else Line("printf(\"%d %s|\", " + Num(sc, 1) + ", " + Str(sc, 1) + ");");
                break;
            case 11:
            case 12: {
                if (!nested) break;
                if (r_.Chance(30)) {
                    // Bodies of one statement without braces.
                    Line("if (" + Cond(sc) + ")");
                    ++indent_;
                    Line(OneStatement(sc));
                    --indent_;
                    if (r_.Chance(50)) {
                        Line("else");
                        ++indent_;
                        Line(OneStatement(sc));
                        --indent_;
                    }
                    break;
                }
                Braced(sc, "if (" + Cond(sc) + ")", 1 + r_.Below(3));
                int chain = r_.Below(3);
                for (int c = 0; c < chain; ++c) Braced(sc, "else if (" + Cond(sc) + ")", 1 + r_.Below(2));
                if (r_.Chance(50)) Braced(sc, "else", 1 + r_.Below(2));
                break;
            }
            case 13:
            case 14: {
                if (!nested || sc.loops >= sc.maxLoops) break;
                std::string i = sc.prefix + std::to_string(sc.loops);
                // (The step sometimes adds a real: the integer counter takes it truncated.)
                const char* const steps[] = {"++", "++", "++", " = %s + 1.5", " += 2.25"};
                std::string step = r_.Pick(steps);
                if (size_t at = step.find("%s"); at != std::string::npos) step.replace(at, 2, i);
                std::string head =
                    "for (" + i + " = 0; " + i + " < " + std::to_string(r_.Below(6)) + "; " + i + step + ")";
                sc.counters.push_back(i);
                ++sc.loops;
                if (r_.Chance(15)) {
                    // One simple statement as the body, without braces.
                    Line(head);
                    ++indent_;
                    const Arr* a = SomeArray(sc, true);
                    if (a && r_.Chance(50)) Line(Element(sc, *a, 1) + " = " + Num(sc, 1) + ";");
                    else Line(NumVar(sc) + " = " + Num(sc, 1) + ";");
                    --indent_;
                } else {
                    Braced(sc, head, 1 + r_.Below(4));
                }
                --sc.loops;
                sc.counters.pop_back();
                break;
            }
            case 15: {
                if (!nested || sc.loops >= sc.maxLoops) break;
                std::string w = sc.prefix + std::to_string(sc.loops);
                Line(w + " = 0;");
                Line("while (" + w + " < " + std::to_string(r_.Below(6)) + ") {");
                ++indent_;
                Line(w + "++;");  // first, so that "continue" still counts
                sc.counters.push_back(w);
                ++sc.loops;
                Block(sc, 1 + r_.Below(4));
                --sc.loops;
                sc.counters.pop_back();
                --indent_;
                Line("}");
                break;
            }
            case 16:
                if (sc.loops == 0) break;
                if (r_.Chance(50)) Line("if (" + Cond(sc) + ") break;");
                else Line("if (" + Cond(sc) + ") continue;");
                break;
            case 17:
                if (sc.callable > 0) {
                    const Func& fn = funcs_[size_t(r_.Below(sc.callable))];
                    Line(fn.name + "(" + Args(sc, 1, fn.array) + ");");
                }
                break;
            case 18: {
                // Whole arrays: filled with one value, or copied.
                const Arr* a = SomeArray(sc, true);
                if (!a) break;
                const Arr* b = r_.Chance(50) ? SomeArray(sc, true) : nullptr;
                if (b && b->dims != a->dims) break;
                std::string open;
                for (int d = 0; d < a->dims; ++d) open += "[]";
                Line(a->name + open + " = " + (b ? b->name + open : Num(sc, 1)) + ";");
                break;
            }
            case 19: {
                // A declaration replacing a variable, maybe with another type.
                if (sc.nums.empty()) break;
                Line(std::string(r_.Pick(kNumericTypes)) + " " + NumVar(sc) + " = " + Num(sc, 1) + ";");
                break;
            }
            case 20:
                Line("printf(\"r%d \", rec(" + Counter(sc) + " + " + std::to_string(r_.Below(8)) + ", " + Num(sc, 2) +
                     "));");
                break;
            case 21: Line("g = g * " + Num(sc, 2) + " + " + Lit() + ";"); break;
            case 22:
            case 23: {
                // A loop of numbers only, of more passes, and what it left.
                if (!nested || sc.loops >= sc.maxLoops) break;
                std::string i = sc.prefix + std::to_string(sc.loops);
                bool was = sc.pure;
                sc.pure = true;
                // (Sometimes a first statement calling a builtin, kept from 0 to 3.)
                std::string first = r_.Chance(25) ? "(" + PlainBuiltin(sc, 2) + ") & 3" : "0";
                std::string head =
                    "for (" + i + " = " + first + "; " + i + " < " + std::to_string(r_.Below(20)) + "; " + i + "++)";
                sc.counters.push_back(i);
                ++sc.loops;
                Braced(sc, head, 1 + r_.Below(5));
                --sc.loops;
                sc.counters.pop_back();
                sc.pure = was;
                if (!was) {
                    std::string all = "\"\"";
                    for (const std::string& v : sc.nums) all += " + \" \" + " + v;
                    Line("printf(\"%s\\n\", " + all + ");");
                }
                break;
            }
            case 30: Line(PlainBuiltinStatement(sc)); break;
            case 24: {
                // A function with a body called: as a statement, its value
                // inside an expression, a test or an element's value.
                if (!BodyCallable(sc, false)) break;
                int k = BodyCallable(sc, true) ? r_.Below(5) : 0;
                if (k <= 1) {
                    Line(BodyCall(sc, false) + ";");
                } else if (k == 2) {
                    const char* const ops[] = {"+", "-", "*", "%", "/"};
                    Line(NumVar(sc) + " = " + Num(sc, 2) + " " + r_.Pick(ops) + " " + BodyCall(sc, true) + ";");
                } else if (k == 3) {
                    Line("if (" + BodyCall(sc, true) + " > " + Num(sc, 2) + ") " + NumVar(sc) + "++;");
                } else {
                    const Arr* a = SomeArray(sc, true);
                    if (a) Line(Element(sc, *a, 2) + " = " + BodyCall(sc, true) + " * 2;");
                    else Line(NumVar(sc) + " += " + BodyCall(sc, true) + ";");
                }
                break;
            }
            case 26:
                // A fixed-point step: a quotient truncated by the assignment.
                Line(NumVar(sc) + " = " + Quotient(sc, 1) + ";");
                break;
            case 27: {
                const char* const ops[] = {"/=", "+=", "-="};
                std::string op = r_.Pick(ops);
                Line(NumVar(sc) + " " + op + " " + (op == "/=" ? Divisor(sc) : Quotient(sc, 1)) + ";");
                break;
            }
            case 28:
            case 29: ChoiceStatement(sc); break;
            default: Line(NumVar(sc) + " = " + Num(sc, 0) + ";"); break;
        }
    }

    // A function on integers: "if" / "else" and "return" over its parameters
    // (and one bounded recursion), what calls compile.
    void SmallFunction(int index) {
        Scope sc;
        sc.nums = {"a", "b"};
        sc.counters = {"d"};  // the recursion's depth: read only
        sc.arrays.push_back({"gm", "int", 2, {2, 3, 0}});
        sc.smallFns = index;
        sc.pure = true;
        std::string name = "c" + std::to_string(index);
        Line("int " + name + "(int d, int a, int b) {");
        ++indent_;
        int n = 1 + r_.Below(3);
        for (int k = 0; k < n; ++k) {
            if (r_.Chance(50)) {
                Line("if (" + Cond(sc) + ") return " + Num(sc, 1) + ";");
            } else {
                Line("if (" + Cond(sc) + ") {");
                Line("    if (" + Cond(sc) + ") return " + Num(sc, 1) + ";");
                Line("    return " + Num(sc, 1) + ";");
                Line("} else if (" + Cond(sc) + ") return " + Num(sc, 2) + ";");
            }
        }
        if (r_.Chance(60))
            Line("if (d > 0) return " + name + "(d - 1, a - 1, " + Num(sc, 2) + ") " +
                 std::string(r_.Pick(std::vector<std::string>{"+", "-", "*", "/", "%", "^"})) + " " + Num(sc, 2) + ";");
        Line("return " + Num(sc, 1) + ";");
        --indent_;
        Line("}");
    }

    // A function of numbers with a body (what compiles whole): integer
    // locals and a local array, loops, stores into the global arrays, a
    // bounded recursion and calls of the functions of its kind before it, as
    // statements, as a local's value and as the value returned; half of them
    // take an integer array, read by element, passed on to those calls and,
    // now and then, written.
    void BodyFunction(const Scope& globals, int index) {
        Scope sc;
        sc.arrays = globals.arrays;
        sc.smallFns = globals.smallFns;
        sc.nums = {"a", "b", "x", "y"};
        sc.counters = {"d"};
        sc.pure = true;
        sc.prefix = "k";
        sc.bodies = index;
        sc.inBody = true;
        std::string name = "b" + std::to_string(index);
        const char* const rets[] = {"void", "int", "int64"};
        std::string ret = r_.Pick(rets);
        bool array = r_.Chance(50);
        const char* const arrTypes[] = {"int", "int", "int64", "byte", "int16"};
        std::string arrType = r_.Pick(arrTypes);
        // (The array passed on: the parameter itself, or the global row.)
        auto passOn = [&](bool takes) { return takes ? std::string(array ? ", v[]" : ", ga[]") : std::string(); };
        sc.passOn = array ? "v[]" : "ga[]";
        Line(ret + " " + name + "(int d, int a, int b" + (array ? ", " + arrType + " v[]" : std::string()) + ") {");
        ++indent_;
        Line("int k0;");
        Line("int k1;");
        Line("int k2;");
        const char* const integers[] = {"char", "byte", "int8", "uint16", "int", "uint32", "int64", "uint64", "bigint"};
        sc.nums = {"a", "b"};
        Line(std::string(r_.Pick(integers)) + " x = " + Num(sc, 1) + ";");
        Line(std::string(r_.Pick(integers)) + " y;");
        // (The value of an earlier one, whose recursion ends by itself a few
        // calls deep.)
        if (index > 0 && r_.Chance(60)) {
            int j = r_.Below(index);
            if (bodyRets_[size_t(j)] != "void") {
                Line(std::string(r_.Pick(integers)) + " c = b" + std::to_string(j) + "(d - 3, " + Num(sc, 1) + ", a" +
                     passOn(bodyArrays_[size_t(j)]) + ");");
                sc.nums.push_back("c");
            }
        }
        if (array) {
            // Read at computed indices (past either end too), then written
            // by some bodies.
            Line("int e = v[" + Num(sc, 2) + "] + v[(a % 5 + 5) % 5]" + (r_.Chance(40) ? " + v.length" : "") + ";");
            sc.nums.push_back("e");
            // (Its length variable bounds a loop over it.)
            if (r_.Chance(40)) {
                Line("for (k0 = 0; k0 < v.length; k0++) {");
                Line("    g = g + v[k0];");
                Line("}");
            }
            if (r_.Chance(30)) sc.arrays.push_back({"v", arrType, 1, {5, 0, 0}});
        }
        // A local integer array (its elements held by the compiled call),
        // sometimes named as the global array, which then answers the reads
        // outside it.
        const Arr* local = nullptr;
        if (r_.Chance(70)) {
            Arr la{r_.Chance(25) ? "ga" : "la", r_.Pick(integers), r_.Chance(15) ? 3 : 1 + r_.Below(2), {0, 0, 0}};
            std::string decl = la.type + " " + la.name;
            for (int d = 0; d < la.dims; ++d) {
                la.size[d] = 1 + r_.Below(la.dims == 1 ? 10 : 4);
                decl += "[" + std::to_string(la.size[d]) + "]";
            }
            Line(decl + ";");
            for (size_t k = 0; k < sc.arrays.size(); ++k)
                if (sc.arrays[k].name == la.name) sc.arrays.erase(sc.arrays.begin() + long(k));
            sc.arrays.push_back(la);
            local = &sc.arrays.back();
        }
        // (The global integer too: read and stored by the body.)
        sc.nums.insert(sc.nums.end(), {"x", "y", "g"});
        budget_ = 3 + r_.Below(6);
        Block(sc, 1 + r_.Below(4));
        Line("gm[d % 2][(a % 3 + 3) % 3] = " + Num(sc, 1) + ";");
        Line("if (d > 0) {");
        Line("    " + name + "(d - 1, a + 1, " + Num(sc, 1) + passOn(array) + ");");
        if (index > 0) {
            int j = r_.Below(index);
            Line("    b" + std::to_string(j) + "(d - 1, b, " + Num(sc, 1) + passOn(bodyArrays_[size_t(j)]) + ");");
        }
        if (r_.Chance(50)) Line("    " + name + "(d - 2, a - 1, x" + passOn(array) + ");");
        if (ret != "void" && r_.Chance(40))
            Line("    if (a % 3 == 1) return " + name + "(d - 1, b, x - a" + passOn(array) + ");");
        // (A return whose value the compiled form hands to the statements.)
        if (ret != "void" && r_.Chance(30)) Line("    if (a % 4 == 2) return ga.length * 10 + " + Num(sc, 1) + ";");
        Line("}");
        budget_ = 2 + r_.Below(3);
        Block(sc, 1 + r_.Below(2));
        if (local) Line("g = g + " + Element(sc, *local, 1) + ";");
        // (An element returned alone, or a value handed to the statements.)
        const Arr* alone = ret != "void" && r_.Chance(30) ? SomeArray(sc, true) : nullptr;
        if (alone) Line("return " + Element(sc, *alone, 1) + ";");
        else if (ret != "void" && r_.Chance(15)) Line("return ga.length + " + Num(sc, 1) + ";");
        else if (ret != "void") Line("return " + Num(sc, 1) + ";");
        --indent_;
        Line("}");
        bodyRets_.push_back(ret);
        bodyArrays_.push_back(array);
    }

    // A function with a body of the plain kinds the compiled form takes,
    // around a local integer array: its elements read, stored, stepped and
    // assigned by "op=" at computed indices (sometimes negative, fractional
    // or outside it), now and then a value past the small range, and each
    // recursive call its own array.
    void ArrayFunction() {
        const char* const integers[] = {"char", "byte", "int8", "uint16", "int", "uint32", "int64", "uint64", "bigint"};
        Arr la{"la", r_.Pick(integers), r_.Chance(20) ? 3 : 1 + r_.Below(2), {0, 0, 0}};
        std::string decl = la.type + " la";
        for (int d = 0; d < la.dims; ++d) {
            la.size[d] = 1 + r_.Below(la.dims == 1 ? 12 : 4);
            decl += "[" + std::to_string(la.size[d]) + "]";
        }
        Line("int64 lb(int d, int a) {");
        ++indent_;
        Line("int k0;");
        Line("int64 s = a;");
        Line(decl + ";");
        ArrayLoop(la);
        Line("if (d > 0) {");
        Line("    lb(d - 1, s % 1000);");
        Line("}");
        Line("return s + " + LocalElement(la) + ";");
        --indent_;
        Line("}");
    }

    // A function with a body storing into its integer array parameter v (the
    // call's own copy): elements stored, stepped and assigned by "op=" at
    // computed indices (sometimes negative, fractional or past its end), now
    // and then a value past the small range; each recursive call given the
    // copy as it stands, the caller's array printed after the calls.
    // A term of real and integer operands for rr: its parameters x, y (a
    // real type) and n (an integer), its counter k, its local z, literals.
    std::string RealTerm(int depth) {
        const char* const leaves[] = {"x", "y", "n", "k", "z", "0.5", "1.25", "3", "0.1", "2.75", "7"};
        if (depth > 2 || r_.Chance(40)) return r_.Pick(leaves);
        const char* const ops[] = {" + ", " - ", " * ", " * ", " / "};
        std::string op = r_.Pick(ops);
        std::string right = RealTerm(depth + 1);
        // (A divisor kept away from zero.)
        if (op == " / ") right = "(" + right + " * " + right + " + 1.5)";
        return "(" + RealTerm(depth + 1) + op + right + ")";
    }

    // rr(x, n, y): real parameters beside an integer one, a real local and a
    // loop whose variables hold reals, returning a real; its callers give it
    // integers and reals.
    void RealFunction() {
        const char* const reals[] = {"float64", "float64", "float", "bigfloat"};
        Line(std::string(r_.Pick(reals)) + " rr(" + r_.Pick(reals) + " x, int n, " + r_.Pick(reals) + " y) {");
        ++indent_;
        Line("int k;");
        Line(std::string(r_.Pick(reals)) + " z = " + RealTerm(1) + ";");
        Line("for (k = 0; k < n % 6; k++) {");
        for (int m = 1 + r_.Below(3); m > 0; --m) {
            const char* const targets[] = {"x", "y", "z"};
            Line("    " + std::string(r_.Pick(targets)) + " = " + RealTerm(0) + ";");
        }
        if (r_.Chance(40)) Line("    if (z > 1000) z = z / 1000;");
        Line("}");
        Line("return " + RealTerm(0) + ";");
        --indent_;
        Line("}");
    }

    void ParamFunction() {
        const char* const integers[] = {"char", "byte", "int8", "uint16", "int", "uint32", "int64", "uint64", "bigint"};
        paramArr_ = Arr{"v", r_.Pick(integers), 1, {1 + r_.Below(10), 0, 0}};
        Line("int64 pw(int d, int a, " + paramArr_.type + " v[]) {");
        ++indent_;
        Line("int k0;");
        Line("int64 s = a;");
        ArrayLoop(paramArr_);
        Line("if (d <= 0) {");
        Line("    return s + " + LocalElement(paramArr_) + ";");
        Line("}");
        Line("int64 t = pw(d - 1, s % 1000, v[]);");
        if (r_.Chance(40)) Line("pw(d - 2, a + 1, v[]);");
        for (int n = r_.Below(3); n > 0; --n) Line(ArrayStatement(paramArr_));
        Line("return s + t % 1000 + " + LocalElement(paramArr_) + ";");
        --indent_;
        Line("}");
    }

    // sp(s, t, n): writes its string parameters before or after passing
    // them on to itself (swapped), and the global string, which its callers
    // may have passed; it shows both parameters at each level and gives a
    // number (its texts never grow with the calls). It also hands them to
    // sq, which passes its parameter and a local made from it on to itself
    // and takes the call's value into a local.
    void StringParamFunction() {
        Line("int sq(string s, string t, int n) {");
        Line("    if (n <= 0) {");
        Line("        return strlen(s) * 10 + strlen(t);");
        Line("    }");
        Line("    string u = s + (n % 3);");
        Line("    int r = sq(t, u, n - 1);");
        Line("    return r + strlen(u) % 7;");
        Line("}");
        Line("int sp(string s, string t, int n) {");
        ++indent_;
        Line("int k = strlen(s);");
        auto write = [&](const std::string& v) {
            switch (r_.Below(6)) {
                case 0: Line(v + " += n;"); break;
                case 1: Line(v + " = \"w\" + n;"); break;
                case 2: Line("strcat(" + v + ", \"c\");"); break;
                case 3: Line(v + " += " + v + ";"); break;
                case 4: Line("gs = gs + \"g\";"); break;
                default: break;
            }
        };
        write(r_.Chance(50) ? "s" : "t");
        Line("int q = sq(t, s, n % 4);");
        Line("if (n > 0) {");
        Line(std::string("    ") + (r_.Chance(50) ? "k = k + sp(t, s, n - 1);" : "sp(t, s, n - 1);"));
        if (r_.Chance(50)) Line("    gs = gs + n;");
        Line("}");
        write(r_.Chance(50) ? "s" : "t");
        Line("printf(\"<%s|%s>\", s, t);");
        Line("return k + strlen(t) + q;");
        --indent_;
        Line("}");
    }

    std::string LocalElement(const Arr& a) {
        std::string s = a.name;
        for (int d = 0; d < a.dims; ++d) {
            std::string n = std::to_string(a.size[d]);
            const std::string picks[] = {"k0 % " + n,
                                         "k0 % " + n,
                                         "(a % " + n + " + " + n + ") % " + n,
                                         std::to_string(r_.Below(a.size[d])),
                                         "k0",
                                         "k0 - 1",
                                         "0 - 1",
                                         "(k0 * 2 + 1) / 2",
                                         "(k0 * 2 - 1) / 2",
                                         "(0 - k0 - 1) / 3",
                                         "k0 / 2",
                                         "(s % " + n + ")",
                                         n,
                                         "d"};
            s += "[" + r_.Pick(picks) + "]";
        }
        return s;
    }

    std::string LocalValue(const Arr& a) {
        const std::string picks[] = {"a + k0",  "s * 3 - k0", LocalElement(a) + " + 1",
                                     "d - a",   "s / 7",      "255",
                                     "0 - 1",   "2147483648", "4611686018427387903",
                                     "k0 * k0", "s % 1000",   LocalElement(a) + " * " + LocalElement(a)};
        return r_.Pick(picks);
    }

    // A loop over k0 of one to five statements on the array a, then up to
    // two more after it.
    void ArrayLoop(const Arr& a) {
        Line("for (k0 = 0; k0 < " + std::to_string(1 + r_.Below(12)) + "; k0++) {");
        ++indent_;
        for (int n = 1 + r_.Below(5); n > 0; --n) Line(ArrayStatement(a));
        --indent_;
        Line("}");
        for (int n = r_.Below(3); n > 0; --n) Line(ArrayStatement(a));
    }

    std::string ArrayStatement(const Arr& a) {
        const char* const ops[] = {"+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "|=", "&=", "^="};
        switch (r_.Below(9)) {
            case 0:
            case 1: return LocalElement(a) + " = " + LocalValue(a) + ";";
            case 2: return LocalElement(a) + (r_.Chance(70) ? "++;" : "--;");
            case 3: return LocalElement(a) + " " + r_.Pick(ops) + " " + LocalValue(a) + ";";
            case 4: return "s = s + " + LocalElement(a) + ";";
            case 5: return "s = " + LocalValue(a) + ";";
            case 6:
                return "if (" + LocalElement(a) + " > " + LocalValue(a) + ") { s++; } else { " + LocalElement(a) +
                       " = s; }";
            case 7: return r_.Chance(20) ? "s = s * 4611686018427387 * 1000;" : "s = s / 3;";
            default: return "s = s - " + LocalElement(a) + " * 2;";
        }
    }

    void Function(const Scope& globals, int index) {
        const char* const rets[] = {"int", "int64", "bigint", "float64", "string", "void", "int"};
        Func fn{"f" + std::to_string(index), r_.Pick(rets), r_.Pick(kNumericTypes)};
        if (r_.Chance(15)) fn.arrType = "string";
        Scope sc = globals;
        sc.nums.push_back("p");
        sc.nums.push_back("t");
        sc.strs.push_back("q");
        fn.array = index % 3 != 1;
        // (One without an array often returns its string: a loop that
        // assigns it to a string variable calls a body held whole.)
        if (!fn.array && r_.Chance(50)) fn.ret = "string";
        if (fn.array) sc.arrays.push_back({"r", fn.arrType, 1, {3, 0, 0}});
        sc.callable = index;
        sc.prefix = "j";
        sc.bodies = bodyFns_;
        sc.maxLoops = 1;  // (its callers may call it from three loops deep)
        Line(fn.ret + " " + fn.name + "(int p, string q" + (fn.array ? ", " + fn.arrType + " r[]" : std::string()) +
             ") {");
        ++indent_;
        Line("int j0;");
        Line("int j1;");
        Line("int j2;");
        Line("int64 t = " + Lit() + ";");
        if (!fn.array) {
            Line("string w = q + " + Num(sc, 1) + ";");
            sc.strs.push_back("w");
        }
        budget_ = 4 + r_.Below(8);
        Block(sc, 2 + r_.Below(4));
        if (fn.ret == "string") Line("return " + std::string(fn.array ? "q" : "w") + " + " + Num(sc, 1) + ";");
        else if (fn.ret != "void") Line("return " + Num(sc, 0) + ";");
        --indent_;
        Line("}");
        funcs_.push_back(fn);
    }

    void Main(const Scope& globals, int nf) {
        Scope sc = globals;
        sc.callable = nf;
        sc.prefix = "i";
        sc.bodies = bodyFns_;
        sc.shapes = true;
        Line("main() {");
        ++indent_;
        Line("xmain(0);");
        Line("int i0;");
        Line("int i1;");
        Line("int i2;");
        // The counters of the loops after the body, which no loop of the body
        // uses: a loop of the body that the text reads around them (an index
        // that refuses its reference can leave the text mid-statement) then
        // still ends.
        Line("int e0;");
        Line("int e1;");
        Line("int e2;");
        if (arrayFn_) Line("int64 lr;");
        int nv = 3 + r_.Below(5);
        for (int k = 0; k < nv; ++k) {
            std::string name = "v" + std::to_string(k);
            Line(std::string(r_.Pick(kNumericTypes)) + " " + name + " = " + Lit() + ";");
            sc.nums.push_back(name);
        }
        Line("string s0 = " + std::string(r_.Pick(kStrings)) + ";");
        Line("string s1;");
        sc.strs.push_back("s0");
        sc.strs.push_back("s1");
        int na = 1 + r_.Below(3);
        for (int k = 0; k < na; ++k) {
            Arr a;
            a.name = "a" + std::to_string(k);
            a.type = r_.Chance(12) ? "string" : r_.Pick(kNumericTypes);
            a.dims = 1 + r_.Below(3);
            std::string decl = a.type + " " + a.name;
            for (int d = 0; d < a.dims; ++d) {
                a.size[d] = 1 + r_.Below(4);
                decl += "[" + std::to_string(a.size[d]) + "]";
            }
            Line(decl + ";");
            sc.arrays.push_back(a);
        }
        budget_ = 12 + r_.Below(30);
        Block(sc, budget_);
        // The functions with bodies, called by the compiled loop from the
        // second pass on.
        for (int b = 0; b < bodyFns_; ++b) {
            Line("for (e0 = 0; e0 < 3; e0++) {");
            std::string a = Num(sc, 2);
            std::string v = Num(sc, 1);
            std::string arr = bodyArrays_[size_t(b)] ? ", " + ArrayArg(sc) : std::string();
            Line("    b" + std::to_string(b) + "(" + std::to_string(r_.Below(5)) + ", e0 + " + a + ", " + v + arr +
                 ");");
            Line("    printf(\"%s %s|\", \"\" + gm[0][1], \"\" + gm[1][2]);");
            Line("}");
        }
        if (arrayFn_) {
            Line("for (e0 = 0; e0 < 4; e0++) {");
            std::string a = r_.Chance(20) ? Num(sc, 2) : std::to_string(int(r_.Below(2000)) - 1000);
            Line("    lr = lb(" + std::to_string(r_.Below(4)) + ", e0 * 7 + " + a + ");");
            Line("    printf(\"%s|\", \"\" + lr);");
            Line("}");
        }
        if (paramFn_) {
            // The caller's array, of its own type (a real one is the general
            // call's), sometimes of another size than the indices assume.
            const char* const types[] = {"int", "int", "byte", "int64", "uint16", "bigint", "float64"};
            int size = r_.Chance(70) ? paramArr_.size[0] : 1 + r_.Below(10);
            std::string n = std::to_string(size);
            Line(std::string(r_.Pick(types)) + " pv[" + n + "];");
            Line("int64 pr;");
            Line("for (e0 = 0; e0 < " + n + "; e0++) {");
            Line("    pv[e0] = e0 * " + std::to_string(r_.Below(100)) + " - " + std::to_string(r_.Below(300)) + ";");
            Line("}");
            Line("for (e0 = 0; e0 < 4; e0++) {");
            Line("    pr = pw(" + std::to_string(r_.Below(4)) + ", e0 * 7 + " +
                 std::to_string(int(r_.Below(2000)) - 1000) + ", pv[]);");
            Line("    printf(\"%s|\", \"\" + pr);");
            Line("}");
            Line("for (e0 = 0; e0 < " + n + "; e0++) printf(\"%s,\", \"\" + pv[e0]);");
        }
        if (stringFn_) {
            // Its arguments: the caller's string variables, literals, the
            // global, a string element.
            std::vector<std::string> args(sc.strs.begin(), sc.strs.end());
            args.insert(args.end(), {"\"lit\"", "\"\"", "gs"});
            for (const Arr& a : sc.arrays)
                if (a.type == "string") {
                    std::string e = a.name;
                    for (int d = 0; d < a.dims; ++d) e += "[" + std::to_string(r_.Below(a.size[d] + 1)) + "]";
                    args.push_back(e);
                }
            Line("for (e0 = 0; e0 < 3; e0++) {");
            for (int n = 1 + r_.Below(3); n > 0; --n) {
                std::string call = "sp(" + r_.Pick(args) + ", " + r_.Pick(args) + ", e0)";
                Line("    " + (r_.Chance(50) ? call : NumVar(sc) + " = " + call) + ";");
            }
            Line("    printf(\"[%s][%s][%s]\", s0, s1, gs);");
            Line("}");
        }
        if (realFn_) {
            // A loop over real variables whose step mixes them with ints,
            // calling rr with both; then an integer counter stepped by reals.
            const char* const reals[] = {"float64", "float", "bigfloat"};
            Line(std::string(r_.Pick(reals)) + " rv = " + r_.Pick(kLiterals) + ";");
            Line(std::string(r_.Pick(reals)) + " rw;");
            Line("for (rw = 0.5; rw < 4; rw = rw + 0.75) {");
            Line("    rv = rr(rv, e0 + " + std::to_string(r_.Below(5)) + ", rw) " + (r_.Chance(50) ? "+ e0" : "* 0.5") +
                 ";");
            Line("    if (rv > 1000000) rv = rv / 1000000;");
            Line("    if (rv < -1000000) rv = rv / 1000000;");
            Line("    e0 = e0 + 1;");
            Line("    printf(\"%s|\", \"\" + rv);");
            Line("}");
            Line("for (e0 = 0; e0 < 5; e0 = e0 + 1.5) {");
            Line("    rv = rv + rr(e0, e0, " + NumVar(sc) + ");");
            Line("}");
            Line("printf(\"%s|\", \"\" + rv);");
        }
        // Everything the program holds at the end.
        for (const std::string& v : sc.nums) Line("printf(\"%s \", \"\" + " + v + ");");
        for (const std::string& s : sc.strs) Line("printf(\"[%s]\", " + s + ");");
        for (const Arr& a : sc.arrays) {
            std::string e = a.name;
            std::string loops;
            for (int d = 0; d < a.dims; ++d) {
                std::string i = "e" + std::to_string(d);
                loops += "for (" + i + " = 0; " + i + " < " + std::to_string(a.size[d] + 1) + "; " + i + "++) ";
                e += "[" + i + "]";
            }
            Line(loops + "printf(\"%s,\", \"\" + " + e + ");");
        }
        Line("printf(\"\\n\");");
        if (deep_) Line("printf(\"%d\\n\", deep(0));");
        if (r_.Chance(20)) Line("exit(" + Num(sc, 2) + ");");
        --indent_;
        Line("}");
    }
};

// ---- running ----

using program_pair::Outcome;
using program_pair::Run;
using program_pair::SanitizerReport;

struct Totals {
    long programs = 0, timeouts = 0, differences = 0;
};

// Runs one seed both ways; false when they differ (the program is kept).
bool Check(const std::string& qvscript, const std::string& dir, uint64_t seed, int timeoutMs, Totals* t) {
    std::string text = Generator(seed).Program();
    std::string path = dir + "/prog_" + std::to_string(getpid()) + ".qvs";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(2);
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    Outcome on = Run(qvscript, path, true, timeoutMs);
    Outcome off = Run(qvscript, path, false, timeoutMs);
    ++t->programs;
    std::string why;
    if (SanitizerReport(on.err) || SanitizerReport(off.err)) why = "a sanitizer report";
    else if (on.timedOut || off.timedOut) {
        std::fprintf(stderr, "seed %llu: timed out (caches %s)\n", static_cast<unsigned long long>(seed),
                     on.timedOut ? "on" : "off");
        ++t->timeouts;
        return true;
    } else if (on.status != off.status) why = "the exit status";
    else if (on.out != off.out) why = "standard output";
    else if (on.err != off.err) why = "standard error";
    if (why.empty()) return true;
    ++t->differences;
    std::string kept = dir + "/diff_" + std::to_string(seed) + ".qvs";
    std::rename(path.c_str(), kept.c_str());
    std::fprintf(
        stderr, "seed %llu: %s differs (%s)\n--- caches on (status %d):\n%s\n%s\n--- caches off (status %d):\n%s\n%s\n",
        static_cast<unsigned long long>(seed), why.c_str(), kept.c_str(), on.status, on.out.substr(0, 4000).c_str(),
        on.err.substr(0, 4000).c_str(), off.status, off.out.substr(0, 4000).c_str(), off.err.substr(0, 4000).c_str());
    return false;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: fuzz_programs <qvscript> (--seeds <first> <count> | --seconds <n> [--first <seed>])\n"
                 "                     [--dir <work dir>] [--timeout-ms <n>]\n"
                 "       fuzz_programs --print <seed>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--print") == 0) {
        std::fputs(Generator(std::strtoull(argv[2], nullptr, 10)).Program().c_str(), stdout);
        return 0;
    }
    if (argc < 3) return Usage();
    std::string qvscript = argv[1];
    uint64_t first = 1;
    long count = -1;
    double seconds = -1;
    int timeoutMs = 20000;
    std::string dir;
    for (int k = 2; k < argc; ++k) {
        std::string a = argv[k];
        if (a == "--seeds" && k + 2 < argc) {
            first = std::strtoull(argv[++k], nullptr, 10);
            count = std::atol(argv[++k]);
        } else if (a == "--seconds" && k + 1 < argc) {
            seconds = std::atof(argv[++k]);
        } else if (a == "--first" && k + 1 < argc) {
            first = std::strtoull(argv[++k], nullptr, 10);
        } else if (a == "--dir" && k + 1 < argc) {
            dir = argv[++k];
        } else if (a == "--timeout-ms" && k + 1 < argc) {
            timeoutMs = std::atoi(argv[++k]);
        } else {
            return Usage();
        }
    }
    if (count < 0 && seconds < 0) return Usage();
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_programs.XXXXXX";
        std::vector<char> p(pattern.begin(), pattern.end());
        p.push_back('\0');
        if (!mkdtemp(p.data())) {
            std::perror("mkdtemp");
            return 2;
        }
        dir = p.data();
    }
    mkdir(dir.c_str(), 0700);  // (it may be there already)
    Totals t;
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    for (uint64_t seed = first;; ++seed) {
        if (count >= 0 && long(seed - first) >= count) break;
        if (seconds >= 0 && elapsed() >= seconds) break;
        Check(qvscript, dir, seed, timeoutMs, &t);
    }
    std::remove((dir + "/prog_" + std::to_string(getpid()) + ".qvs").c_str());
    std::printf("%ld programs from seed %llu in %.0f s: %ld differed, %ld timed out (not compared); work dir %s\n",
                t.programs, static_cast<unsigned long long>(first), elapsed(), t.differences, t.timeouts, dir.c_str());
    return t.differences > 0 ? 1 : 0;
}
