// Script workloads through the prescan, the statements and the evaluator.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "interp/interpreter.h"
#include "interp/statements.h"
#include "interp/value.h"

namespace {

// Every iteration builds a fresh interpreter, so construction, the text copy, the prescan and the
// destruction are all timed along with main.
void RunScript(benchmark::State& state, const char* text) {
    for (auto _ : state) {
        Interpreter ip;
        Interpreter_Construct(&ip);
        size_t n = std::strlen(text);
        // The text is copied together with its terminator into a malloc'd buffer, and ownsText
        // marks that buffer as held by the interpreter.
        ip.programText = static_cast<char*>(std::malloc(n + 1));
        std::memcpy(ip.programText, text, n + 1);
        ip.ownsText = 1;
        // The steps run in order: reset the scope path, prescan the copied text, then call main by
        // name.
        Interpreter_ResetScopePath(&ip);
        Interpreter_Prescan(&ip, ip.programText);
        Interpreter_CallFunction(&ip, "main");
        Interpreter_Destroy(&ip);
    }
}

void BM_IntegerLoop(benchmark::State& state) {
    // 100000 loop passes, each with a multiply, a remainder and a compound add.
    RunScript(state, "main() { int s = 0; int i; for (i = 0; i < 100000; i++) s += (i * 3) % 7; }");
}
BENCHMARK(BM_IntegerLoop)->Unit(benchmark::kMillisecond);

void BM_Fib(benchmark::State& state) {
    // Naive recursion makes 2 x fib(19) - 1 calls: fib(18) gives 2 x 4181 - 1 = 8361 calls per
    // run.
    RunScript(state, "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } main() { fib(18); }");
}
BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond);

// A function called from a loop: parameters bound from the queue, a scope
// pushed and popped per call, the caller's variables read after every call.
void BM_CallsInALoop(benchmark::State& state) {
    // Runs 20000 calls of add3, each binding three parameters.
    RunScript(state,
              "int add3(int a, int b, int c) { return a + b + c; }"
              " main() { int s = 0; int i; for (i = 0; i < 20000; i++) s = s + add3(i, 7, 1) % 5; }");
}
BENCHMARK(BM_CallsInALoop)->Unit(benchmark::kMillisecond);

void BM_ArrayFillSum(benchmark::State& state) {
    // Two passes over a 10000-element local array: the first fills it, the second sums it.
    RunScript(state,
              "main() { int a[10000]; int i; int s = 0; for (i = 0; i < 10000; i++) a[i] = i;"
              " for (i = 0; i < 10000; i++) s += a[i]; }");
}
BENCHMARK(BM_ArrayFillSum)->Unit(benchmark::kMillisecond);

void BM_StringBuild(benchmark::State& state) {
    // Over 2000 passes, s grows by one character each time and ends 2000 characters long.
    RunScript(state, "main() { string s = \"\"; int i; for (i = 0; i < 2000; i++) s = s + \"x\"; }");
}
BENCHMARK(BM_StringBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
