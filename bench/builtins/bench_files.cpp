// The file builtins called through the builtin table: fprintf of a line with
// conversions (buffered file sink), ffill and fcopy of 1 MiB, freadline with
// the default read callback and with another one.
// Peer: peer_files.py (CPython's buffered file writes, copyfileobj, readline).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "builtins/builtin_args.h"
#include "host/hostsystem.h"
#include "interp/builtin_table.h"
#include "interp/lexer.h"
#include "interp/variables.h"

namespace {

// Calls read their lists with the interpreter's own reader and evaluator.
struct Bench {
    Interpreter ip;
    HostSystem host;
    std::string dir;
    Bench() {
        Builtins_InstallStandard();
        Interpreter_Construct(&ip);
        ip.host = &host;
        char tmpl[] = "/tmp/qv_bench_files_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Bench() {
        ip.host = nullptr;
        Interpreter_Destroy(&ip);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    ScriptValue* Call(const char* source) {
        const char* cursor = source;
        char name[64];
        Interpreter_NextToken(&ip, name, &cursor);
        return Interpreter_CallBuiltin(&ip, name, &cursor);
    }
    void Run(const char* source) { Value_Free(Call(source)); }
    void Open(const char* var, const std::string& name, int flags) {
        const std::string path = dir + "/" + name;
        Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "p", VT_STRING, path.c_str(), -1);
        ScriptValue* h = Call(flags == 1 ? "fopen(p, 1);" : "fopen(p, 8);");
        Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, var, VT_HANDLE, nullptr, 0);
        Interpreter_AssignVariable(&ip, var, h);
        Value_Free(h);
    }
};

void BM_FprintfLine(benchmark::State& state) {
    Bench b;
    b.Open("f", "out.txt", 8);
    Interpreter_DeclareVariable(&b.ip, SCOPE_GLOBAL, "n", VT_INT, "123456", -1);
    int64_t i = 0;
    for (auto _ : state) {
        b.Run("fprintf(f, \"record %d: name=%s value=%x and some plain text after it\\n\", n, \"text\", n);");
        if (++i % 4096 == 0) b.Run("fseek(f, 0, 0);");
    }
    b.Run("fclose(f);");
}
BENCHMARK(BM_FprintfLine);

void BM_Ffill1MiB(benchmark::State& state) {
    Bench b;
    b.Open("f", "fill.bin", 8);
    for (auto _ : state) {
        b.Run("fseek(f, 0, 0);");
        b.Run("ffill(f, 65, 1048576);");
    }
    b.Run("fclose(f);");
    state.SetBytesProcessed(int64_t(state.iterations()) * 1048576);
}
BENCHMARK(BM_Ffill1MiB);

void BM_Fcopy1MiB(benchmark::State& state) {
    Bench b;
    b.Open("f", "src.bin", 8);
    b.Run("ffill(f, 65, 1048576);");
    b.Open("g", "dst.bin", 8);
    for (auto _ : state) {
        b.Run("fseek(g, 0, 0);");
        b.Run("fcopy(f, 1, 1048575, g);");
    }
    b.Run("fclose(f);");
    b.Run("fclose(g);");
    state.SetBytesProcessed(int64_t(state.iterations()) * 1048575);
}
BENCHMARK(BM_Fcopy1MiB);

// Writes 1,000 short lines to "lines.txt" (open as f).
void WriteShortLines(Bench& b) {
    b.Open("f", "lines.txt", 8);
    for (int i = 0; i < 1000; ++i) b.Run("fwrite(f, \"a short line of text\\r\\n\", 22);");
}

// Reads the 1,000 lines back on every pass.
void ReadShortLines(benchmark::State& state, Bench& b) {
    Interpreter_DeclareVariable(&b.ip, SCOPE_GLOBAL, "s", VT_STRING, nullptr, 0);
    for (auto _ : state) {
        b.Run("fseek(f, 0, 0);");
        for (int i = 0; i < 1000; ++i) b.Run("freadline(f, s, 1024);");
    }
    b.Run("fclose(f);");
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

void BM_FreadlineShortLines(benchmark::State& state) {
    Bench b;
    WriteShortLines(b);
    ReadShortLines(state, b);
}
BENCHMARK(BM_FreadlineShortLines);

// The same lines through a host read callback other than the default one
// (here one that passes each call on to the default callback).
HostReadFn g_defaultRead = nullptr;
int32_t PassingRead(void* ctx, int32_t file, void* buffer, int32_t count) {
    return g_defaultRead(ctx, file, buffer, count);
}

void BM_FreadlineThroughReadCallback(benchmark::State& state) {
    Bench b;
    WriteShortLines(b);
    g_defaultRead = b.host.callbacks.read;
    HostSystemCallbacks cb{};
    cb.context = b.host.callbacks.context;
    cb.read = PassingRead;
    HostSystem_SetCallbacks(&b.host, &cb);
    ReadShortLines(state, b);
}
BENCHMARK(BM_FreadlineThroughReadCallback);

}  // namespace

BENCHMARK_MAIN();
