// Host helpers on their hot paths: string helpers, the scan engine, console
// output, timestamps, the key queue and wildcard matching. The peer figures
// for the same operations come from peer_host_text.py.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/keyqueue.h"
#include "host/strutil.h"
#include "host/timestamp.h"
#include "platform/finddir.h"

namespace {

// Returns exactly n bytes of the 23-byte phrase repeated. For n = 30 the phrase is appended twice
// (46 bytes), then resize keeps the first 30, so the text can stop in the middle of a word.
std::string Words(size_t n) {
    std::string s;
    while (s.size() < n) s += "alpha beta gamma delta ";
    s.resize(n);
    return s;
}

void BM_ReplaceAll(benchmark::State& state) {
    const std::string text = Words(static_cast<size_t>(state.range(0)));
    // Each 4-byte "beta" becomes the 5-byte "BETA!", so the result is longer than the input; twice
    // the input plus a terminator leaves room for that growth.
    std::vector<char> out(text.size() * 2 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(StrUtil_Replace(out.data(), out.size(), text.c_str(), "beta", "BETA!", true, false));
    }
    // Throughput is counted in input bytes, so the 1 KiB and 64 KiB runs compare per byte read.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReplaceAll)->Arg(1 << 10)->Arg(1 << 16);

void BM_ReplaceAllShrinking(benchmark::State& state) {
    // The input is all 'a', so "aa" matches throughout, and the replacement is shorter than the
    // pattern, so the output is never longer than the input. Input size plus a terminator is
    // therefore enough.
    const std::string text(static_cast<size_t>(state.range(0)), 'a');
    std::vector<char> out(text.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(StrUtil_Replace(out.data(), out.size(), text.c_str(), "aa", "a", true, false));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReplaceAllShrinking)->Arg(1 << 16);

void BM_QueryEncode(benchmark::State& state) {
    const std::string text = Words(4096) + "\xEA\xB0\x80?&=";
    // Three bytes per input byte plus a terminator covers the case where every byte is written as
    // a three-character percent escape.
    std::vector<char> out(text.size() * 3 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(StrUtil_QueryEncode(out.data(), out.size(), text.c_str(), 0, 4));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QueryEncode);

void BM_QueryDecode(benchmark::State& state) {
    // Whole copies of the pattern are appended until the text reaches 4096 bytes, so the text ends
    // on a complete pattern, unlike Words. The decoded text is no longer than the escaped text, so
    // an output of input size plus one is enough.
    std::string text;
    while (text.size() < 4096) text += "alpha+beta%20gamma%EA%B0%80&";
    std::vector<char> out(text.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(StrUtil_QueryDecode(out.data(), out.size(), text.c_str(), 0));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QueryDecode);

void BM_TokenGetAll(benchmark::State& state) {
    std::string text;
    // Builds 200 comma-terminated fields, "field0," through "field199,".
    for (int i = 0; i < 200; ++i) text += "field" + std::to_string(i) + ",";
    // The token count is computed once, outside the timed loop, so only the StrUtil_TokenGet calls
    // are measured.
    const int32_t n = StrUtil_TokenCount(text.c_str(), ',', false);
    // 64 bytes is far more than the longest field, "field199" (8 characters).
    char out[64];
    for (auto _ : state) {
        for (int32_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(StrUtil_TokenGet(out, sizeof out, text.c_str(), i, ',', false, nullptr));
    }
}
BENCHMARK(BM_TokenGetAll);

void BM_ScanText(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(HostSystem_ScanText("  -1234 hello abc123", "%d %s %[a-z]%d", nullptr));
    }
}
BENCHMARK(BM_ScanText);

// Output callback: adds each byte to the uint64_t that ctx points to and returns true.
bool Take(void* ctx, uint8_t b) {
    *static_cast<uint64_t*>(ctx) += b;
    return true;
}

void BM_WriteText(benchmark::State& state) {
    HostSystem h;
    uint64_t sum = 0;
    HostSystemCallbacks cb;
    // Zeroing the struct leaves every callback except outputChar null.
    std::memset(&cb, 0, sizeof cb);
    cb.context = &sum;
    cb.outputChar = Take;
    HostSystem_SetCallbacks(&h, &cb);
    const std::string text = Words(1024);
    for (auto _ : state) benchmark::DoNotOptimize(HostSystem_WriteText(&h, text.c_str(), 0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WriteText);

void BM_TimestampFromTime(benchmark::State& state) {
    // t grows by one on each iteration, so every call converts a different value.
    int64_t t = 1700000000;
    for (auto _ : state) benchmark::DoNotOptimize(Timestamp_FromTime(t++));
}
BENCHMARK(BM_TimestampFromTime);

void BM_TimestampToTime(benchmark::State& state) {
    Timestamp ts = 20240229120000ULL;
    for (auto _ : state) benchmark::DoNotOptimize(Timestamp_ToTime(ts));
}
BENCHMARK(BM_TimestampToTime);

void BM_KeyQueuePushPop(benchmark::State& state) {
    KeyInputQueue q;
    for (auto _ : state) {
        // 64 pushes followed by 64 pops leave the queue as it was, so every iteration starts from
        // the same state; this is why items are counted as 64 per iteration.
        for (int i = 0; i < 64; ++i) KeyInputQueue_Push(&q, static_cast<uint8_t>(i));
        for (int i = 0; i < 64; ++i) benchmark::DoNotOptimize(KeyInputQueue_Pop(&q));
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_KeyQueuePushPop);

void BM_WildcardMatch(benchmark::State& state) {
    for (auto _ : state) {
        // The pattern's extension differs from the name's only in case.
        benchmark::DoNotOptimize(Platform_WildcardMatch("*report*2024*.TXT", "annual_report_final_2024_v2.txt"));
    }
}
BENCHMARK(BM_WildcardMatch);

}  // namespace

// Supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
