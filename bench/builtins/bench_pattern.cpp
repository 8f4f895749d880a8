// Pattern: compile and match costs on the shapes the network clients use
// (URL and header parsing) and a search through a larger text.
// Peer figures: bench_pattern.py (Python's re module, same expressions).
#include "builtins/pattern.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

const char* kUrlExpr = "^(\\w+)://(?:([^:@/]*)(?::([^@/]*))?@)?([^:/?#]+)(?::(\\d+))?([^?#]*)(\\?[^#]*)?";
const char* kUrl = "http://user:secret@www.example.com:8080/path/to/file.html?q=1&r=2";
const char* kHeaderExpr = "^([^:]+):\\s*(.*)$";
const char* kHeader = "Content-Type: text/html; charset=UTF-8";

std::string BigText() {
    std::string s;
    while (s.size() < 65536) s += "lorem ipsum dolor sit amet, consectetur adipiscing elit ";
    s += "ERROR 1234: disk full";
    return s;
}

void BM_CompileUrl(benchmark::State& state) {
    for (auto _ : state) {
        Pattern* p = Pattern_Compile(kUrlExpr, 0, 50);
        benchmark::DoNotOptimize(p);
        Pattern_Free(p);
    }
}
BENCHMARK(BM_CompileUrl);

void BM_ExecUrl(benchmark::State& state) {
    Pattern* p = Pattern_Compile(kUrlExpr, 0, 50);
    int32_t len = static_cast<int32_t>(std::char_traits<char>::length(kUrl));
    for (auto _ : state) benchmark::DoNotOptimize(Pattern_Exec(p, kUrl, len, 0, 0));
    Pattern_Free(p);
}
BENCHMARK(BM_ExecUrl);

void BM_ExecHeaderAndGroups(benchmark::State& state) {
    Pattern* p = Pattern_Compile(kHeaderExpr, 0, 50);
    int32_t len = static_cast<int32_t>(std::char_traits<char>::length(kHeader));
    std::string name, value;
    for (auto _ : state) {
        Pattern_Exec(p, kHeader, len, 0, 0);
        Pattern_GetGroupText(p, kHeader, len, 1, &name);
        Pattern_GetGroupText(p, kHeader, len, 2, &value);
        benchmark::DoNotOptimize(value.data());
    }
    Pattern_Free(p);
}
BENCHMARK(BM_ExecHeaderAndGroups);

void BM_MatchOnceUrl(benchmark::State& state) {
    int32_t len = static_cast<int32_t>(std::char_traits<char>::length(kUrl));
    for (auto _ : state) {
        char** texts = nullptr;
        int32_t n = Pattern_MatchOnce(kUrlExpr, kUrl, len, &texts, nullptr, nullptr, 50, 0, 0);
        Pattern_FreeGroupTexts(&texts, 50);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_MatchOnceUrl);

void BM_Search64K(benchmark::State& state) {
    std::string text = BigText();
    Pattern* p = Pattern_Compile("ERROR (\\d+): (.*)", 0, 10);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Pattern_Exec(p, text.data(), static_cast<int32_t>(text.size()), 0, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    Pattern_Free(p);
}
BENCHMARK(BM_Search64K);

void BM_Search64KCaseless(benchmark::State& state) {
    std::string text = BigText();
    Pattern* p = Pattern_Compile("error (\\d+): (.*)", PATTERN_CASELESS, 10);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Pattern_Exec(p, text.data(), static_cast<int32_t>(text.size()), 0, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    Pattern_Free(p);
}
BENCHMARK(BM_Search64KCaseless);

}  // namespace

BENCHMARK_MAIN();
