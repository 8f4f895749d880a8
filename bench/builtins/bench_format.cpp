// The format engine into the string sink (sprintf) and the buffered console
// output. Peer: peer_format.py (CPython's % formatting and a buffered write).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "builtins/format.h"
#include "builtins/runtime_lib.h"
#include "interp/types.h"
#include "numeric/biginteger.h"

namespace {

// Hands out arguments in a fixed cycle of three: an integer, the string "text", then a real.
class FixedSource : public FormatArgSource {
public:
    FixedSource() : n_(BigInteger_FromInt(123456)), r_(BigFloat_Parse("3.14159", 10)) {}
    bool Next(FormatArg* arg) override {
        // i_ counts every call, so the kind of argument follows the call order.
        switch (i_++ % 3) {
            case 0:
                arg->tag = VT_INT;
                arg->number = &n_;
                break;
            case 1:
                arg->tag = VT_STRING;
                arg->bytes = "text";
                arg->length = 4;
                break;
            default:
                arg->tag = VT_BIGFLOAT;
                arg->number = &r_;
                break;
        }
        return true;
    }
    void Reset() { i_ = 0; }

private:
    BigFloat n_, r_;
    int i_ = 0;
};

void BM_SprintfMixed(benchmark::State& state) {
    FixedSource src;
    for (auto _ : state) {
        // Restarting the cycle makes each call see the integer first, which matches the %d, %s, %f
        // order of the format.
        src.Reset();
        StringSinkBuffer buf;
        int32_t n = Format_Write(&src, "value=%d name=%s real=%f\n", 10, Sprintf_StringSink, &buf, FORMAT_JOIN_PLAIN);
        benchmark::DoNotOptimize(n);
        // Each pass builds and frees its own buffer, so the allocation is part of the timing.
        StringSinkBuffer_Free(&buf);
    }
}
BENCHMARK(BM_SprintfMixed);

void BM_SprintfLongPlain(benchmark::State& state) {
    std::string format(4096, 'x');
    for (auto _ : state) {
        StringSinkBuffer buf;
        // The 4096-character format has no conversions, so no argument source is given.
        int32_t n = Format_Write(nullptr, format.c_str(), 10, Sprintf_StringSink, &buf, FORMAT_JOIN_PLAIN);
        benchmark::DoNotOptimize(n);
        StringSinkBuffer_Free(&buf);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_SprintfLongPlain);

void BM_ConsoleOutBytes(benchmark::State& state) {
    int fd = open("/dev/null", O_WRONLY);
    ConsoleOut_SetDescriptor(fd);
    const char line[] = "a line of console output\r\n";
    for (auto _ : state) {
        // sizeof line - 1 leaves out the terminating NUL, giving 26 bytes per write and 100 writes
        // per iteration.
        for (int i = 0; i < 100; ++i) ConsoleOut_Write(line, sizeof line - 1);
    }
    // The console is detached before the descriptor is closed.
    ConsoleOut_SetDescriptor(-1);
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * 100 * int64_t(sizeof line - 1));
}
BENCHMARK(BM_ConsoleOutBytes);

}  // namespace

BENCHMARK_MAIN();
