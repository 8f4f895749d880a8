// Full-precision functions.  peer_math.py prints bc -l (scale=308) and Python's
// decimal (prec=308) figures for the same inputs.
#include <benchmark/benchmark.h>

#include "numeric/mathkernels.h"

namespace {

// Built once, on the first call, as a function-local static, so parsing the 29-digit text never
// falls inside a timed loop.
const BigFloat& arg() {
    static const BigFloat x = BigFloat_FromText("1.2345678901234567890123456789");
    return x;
}

// Holds the global EnhancedMath flag at the chosen value while one benchmark runs and always
// resets it to 0 on exit, so the two Math_Sin runs differ only in that flag.
struct EnhancedScope {
    explicit EnhancedScope(bool on) { EnhancedMath = on ? 1 : 0; }
    ~EnhancedScope() { EnhancedMath = 0; }
};

void BM_Math_Sqrt(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(Math_Sqrt(arg()));
}
void BM_Math_Exp(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(Math_Exp(arg()));
}
void BM_Math_Ln(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(Math_Ln(arg()));
}
void BM_Math_Sin_LongDouble(benchmark::State& st) {
    EnhancedScope e(false);
    for (auto _ : st) benchmark::DoNotOptimize(Math_Sin(arg()));
}
// The same argument and call as the run above, with EnhancedMath set to 1.
void BM_Math_Sin_Enhanced(benchmark::State& st) {
    EnhancedScope e(true);
    for (auto _ : st) benchmark::DoNotOptimize(Math_Sin(arg()));
}

}  // namespace

BENCHMARK(BM_Math_Sqrt);
BENCHMARK(BM_Math_Exp);
BENCHMARK(BM_Math_Ln);
BENCHMARK(BM_Math_Sin_LongDouble);
BENCHMARK(BM_Math_Sin_Enhanced);
