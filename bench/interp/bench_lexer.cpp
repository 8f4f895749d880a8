// Lexer throughput: a sample script lexed to its end, and name classification.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "interp/builtin_table.h"
#include "interp/interpreter.h"
#include "interp/lexer.h"

namespace {

// Reads the file named by QV_BENCH_SAMPLE and repeats it 20 times; if the file cannot be opened,
// the text comes out empty.
std::string SampleText() {
    std::ifstream in(QV_BENCH_SAMPLE);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string one = ss.str();
    std::string text;
    for (int i = 0; i < 20; ++i) text += one;
    return text;
}

void BM_LexWholeText(benchmark::State& state) {
    Interpreter ip;
    Interpreter_Construct(&ip);
    // fib, greet and main are registered with null handlers before lexing begins.
    Interpreter_RegisterFunction(&ip, VT_INT, "fib", nullptr);
    Interpreter_RegisterFunction(&ip, VT_STRING, "greet", nullptr);
    Interpreter_RegisterFunction(&ip, VT_INT, "main", nullptr);
    std::string text = SampleText();
    int64_t tokens = 0;
    for (auto _ : state) {
        // cur goes back to the start of the text on every iteration and lexes up to TK_END. tokens
        // accumulates across all iterations, so the items processed are the total number of tokens
        // lexed.
        const char* cur = text.c_str();
        // Each token is written into this 1024-byte buffer.
        char buf[1024];
        int32_t tl, sl;
        while (Interpreter_NextToken(&ip, buf, &cur, &tl, &sl) != TK_END) ++tokens;
        benchmark::DoNotOptimize(cur);
    }
    state.SetItemsProcessed(tokens);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    Interpreter_Destroy(&ip);
}
BENCHMARK(BM_LexWholeText);

void BM_ClassifyNames(benchmark::State& state) {
    Interpreter ip;
    Interpreter_Construct(&ip);
    Interpreter_RegisterFunction(&ip, VT_INT, "fib", nullptr);
    // The seven names mix builtins, a keyword, a type name, a registered function and plain names;
    // n grows by 7 per iteration to match.
    const char* names[] = {"printf", "QVNet_HTTPClient_CloseHandle", "while", "bigfloat", "fib", "counter", "x"};
    int64_t n = 0;
    for (auto _ : state) {
        for (const char* name : names) benchmark::DoNotOptimize(Interpreter_ClassifyName(&ip, name));
        n += 7;
    }
    state.SetItemsProcessed(n);
    Interpreter_Destroy(&ip);
}
BENCHMARK(BM_ClassifyNames);

}  // namespace

// Supplies main, which runs both lexer benchmarks.
BENCHMARK_MAIN();
