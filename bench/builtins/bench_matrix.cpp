// The cell arithmetic of the matrix builtins and the finance month search.
// Peer: peer_matrix.py (CPython's decimal module at 308 digits, and the same
// month search in Python floats).
#include <benchmark/benchmark.h>

#include <vector>

#include "builtins/finance.h"
#include "builtins/matrix.h"

namespace {

std::vector<BigFloat> Cells(int n, int seed) {
    std::vector<BigFloat> cells(size_t(n) * size_t(n));
    for (size_t i = 0; i < cells.size(); ++i) {
        BigFloat x = BigFloat_FromInt(int(i) * 7 + seed);
        BigFloat q;
        BigFloat_Div(x, BigFloat_FromInt(3), &q);  // 308-digit fractions
        cells[i] = q;
    }
    return cells;
}

void BM_MatrixMul(benchmark::State& state) {
    const int n = int(state.range(0));
    auto a = Cells(n, 1), b = Cells(n, 2);
    std::vector<BigFloat> out(size_t(n) * size_t(n));
    for (auto _ : state) {
        Matrix_MulDiv(a.data(), b.data(), out.data(), n, n, n, n, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n * n * n);
}
BENCHMARK(BM_MatrixMul)->Arg(4)->Arg(16);

void BM_MatrixAdd(benchmark::State& state) {
    const int n = int(state.range(0));
    auto a = Cells(n, 1), b = Cells(n, 2);
    std::vector<BigFloat> out(size_t(n) * size_t(n));
    for (auto _ : state) {
        Matrix_AddSub(a.data(), b.data(), out.data(), n, n, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n * n);
}
BENCHMARK(BM_MatrixAdd)->Arg(16);

void BM_FinanceMonthSearch(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Finance_SolveSaving(100, 100000, 0.05, 1));
}
BENCHMARK(BM_FinanceMonthSearch);

}  // namespace

BENCHMARK_MAIN();
