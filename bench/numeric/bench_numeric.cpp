// Numeric engine kernels.  peer_python.py prints CPython's figures for the same
// operands (Python int; products reduced modulo 2^1024 like Int1024's).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "numeric/int1024.h"

namespace {

// Raises base to exp by exp repeated Int1024_Mul steps from 1; exp = 0 gives 1.
Int1024 power(int base, int exp) {
    Int1024 r(1);
    for (int i = 0; i < exp; ++i) r = Int1024_Mul(r, Int1024(base));
    return r;
}

struct Operands {
    Int1024 a = power(3, 640);  // ~1015 bits
    Int1024 b = power(7, 180);  // ~506 bits
    // It is b plus 12345, so the 512-bit benchmark multiplies two distinct operands instead of
    // squaring one.
    Int1024 b2 = Int1024_Add(power(7, 180), Int1024(12345));
    Int1024 c = Int1024(1000000007);
    Int1024 max = Int1024_Not(Int1024());
    std::string maxText;
    Operands() {
        // Formats in two passes. A null buffer makes Int1024_ToText return the text's length, and
        // the string is sized one byte longer to leave room for the terminator. The second call
        // writes the text, and its returned count trims the string back to the digits alone.
        maxText.resize(static_cast<size_t>(Int1024_ToText(max, nullptr, 10)) + 1);
        maxText.resize(static_cast<size_t>(Int1024_ToText(max, maxText.data(), 10)));
    }
};
const Operands& ops() {
    static const Operands o;
    return o;
}

void BM_Int1024_Mul_512x512(benchmark::State& st) {
    const Operands& o = ops();
    for (auto _ : st) benchmark::DoNotOptimize(Int1024_Mul(o.b, o.b2));
}
void BM_Int1024_Mul_1024x1024(benchmark::State& st) {
    const Operands& o = ops();
    for (auto _ : st) benchmark::DoNotOptimize(Int1024_Mul(o.a, o.a));
}
void BM_Int1024_DivMod_1024by512(benchmark::State& st) {
    const Operands& o = ops();
    // q and r live outside the loop, and both go to DoNotOptimize so that neither output of the
    // division can be dropped.
    Int1024 q, r;
    for (auto _ : st) {
        Int1024_DivMod(o.a, o.b, &q, &r);
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(r);
    }
}
void BM_Int1024_DivMod_1024by30bit(benchmark::State& st) {
    const Operands& o = ops();
    Int1024 q, r;
    for (auto _ : st) {
        Int1024_DivMod(o.a, o.c, &q, &r);
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(r);
    }
}
void BM_Int1024_ToText_309digits(benchmark::State& st) {
    const Operands& o = ops();
    char buf[400];
    for (auto _ : st) {
        // Each iteration times both calls a caller makes: the length query with a null buffer,
        // then the write into buf.
        int n = Int1024_ToText(o.max, nullptr, 10);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(Int1024_ToText(o.max, buf, 10));
    }
}
void BM_Int1024_Parse_309digits(benchmark::State& st) {
    const Operands& o = ops();
    // Parses the text the constructor produced, so this benchmark and ToText work on the same
    // value.
    for (auto _ : st) benchmark::DoNotOptimize(Int1024_Parse(o.maxText.c_str(), 10));
}

}  // namespace

BENCHMARK(BM_Int1024_Mul_512x512);
BENCHMARK(BM_Int1024_Mul_1024x1024);
BENCHMARK(BM_Int1024_DivMod_1024by512);
BENCHMARK(BM_Int1024_DivMod_1024by30bit);
BENCHMARK(BM_Int1024_ToText_309digits);
BENCHMARK(BM_Int1024_Parse_309digits);
