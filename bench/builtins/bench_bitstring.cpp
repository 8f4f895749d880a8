// Bit-string packing, shifting and masking over a 64 KiB buffer
// (peer: peer_bitstring.py, the same operations in CPython).
#include <benchmark/benchmark.h>

#include <string>

#include "builtins/bitstring.h"

namespace {

// Fills 64 KiB with the high byte of each step of a linear congruential generator seeded with
// 12345, so every run measures the same bytes.
std::string Buffer() {
    std::string s(64 * 1024, '\0');
    uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return s;
}

void BM_MakeBitString3Low(benchmark::State& state) {
    const std::string in = Buffer();
    bool ok;
    for (auto _ : state)
        benchmark::DoNotOptimize(BitString_Make(in.data(), int32_t(in.size()), int32_t(in.size()), 1, false, 3, &ok));
    // Throughput counts the whole input buffer once per call, as every benchmark here does.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_MakeBitString3Low);

void BM_ShiftRight3(benchmark::State& state) {
    const std::string in = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(BitString_ShiftRight(in.data(), int32_t(in.size()), 3));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_ShiftRight3);

void BM_ShiftLeft11(benchmark::State& state) {
    const std::string in = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(BitString_ShiftLeft(in.data(), int32_t(in.size()), 11));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_ShiftLeft11);

void BM_XorMask16(benchmark::State& state) {
    const std::string in = Buffer();
    // A 16-byte mask, with its length passed as 16.
    const std::string mask = "0123456789abcdef";
    bool ok;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            BitString_XorMask(in.data(), int32_t(in.size()), int32_t(in.size()), mask.data(), 16, &ok));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_XorMask16);

}  // namespace

BENCHMARK_MAIN();
