// The socket helpers' hot paths over a TCP connection on 127.0.0.1: reading
// short protocol lines (Sock_ReadLine) and a bulk timed read
// (Sock_RecvTimeoutString). Beside them, in the same run, the line reader as
// one readiness wait and one one-byte receive per byte (the plain form of
// the algorithm). Peer: peer_socket.py (CPython's buffered readline and
// recv_into over the same kind of connection).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "net/socket.h"
#include "tests/peers/loopback_pair.h"

namespace {

using Pair = qv_peers::LoopbackPair;

constexpr int kLines = 200;
const std::string& Lines() {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < kLines; ++i) t += "250-Some protocol reply line number " + std::to_string(i) + "\r\n";
        return t;
    }();
    return text;
}

// The line reader as the plain algorithm: wait, take one byte, repeat.
int32_t ByteWiseReadLine(int32_t s, char* buffer, int32_t max) {
    int32_t count = 0;
    while (count < max) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, -1) <= 0) return -1;
        char c;
        if (recv(s, &c, 1, 0) != 1) return -3;
        if (c == '\r') continue;
        if (c == '\n') {
            buffer[count] = 0;
            return count;
        }
        buffer[count++] = c;
    }
    return count;
}

template <bool kPlain> void BM_ReadLines(benchmark::State& state) {
    Pair pair;
    char buffer[1025];
    for (auto _ : state) {
        Sock_SendAll(pair.server, Lines().data(), int32_t(Lines().size()));
        for (int i = 0; i < kLines; ++i) {
            const int32_t n =
                kPlain ? ByteWiseReadLine(pair.client, buffer, 1024) : Sock_ReadLine(pair.client, buffer, 1024, 5);
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * int64_t(Lines().size()));
}
BENCHMARK(BM_ReadLines<false>)->Name("Sock_ReadLine/200 lines");
BENCHMARK(BM_ReadLines<true>)->Name("peer: byte-wise readline/200 lines");

void BM_BulkRead(benchmark::State& state) {
    Pair pair;
    const std::string block(1 << 20, 'b');
    std::string got;
    for (auto _ : state) {
        std::thread writer([&] { Sock_SendAll(pair.server, block.data(), int32_t(block.size())); });
        got.clear();
        Sock_RecvTimeoutString(pair.client, &got, int32_t(block.size()), 5);
        writer.join();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(block.size()));
}
BENCHMARK(BM_BulkRead)->Name("Sock_RecvTimeoutString/1 MiB");

}  // namespace

BENCHMARK_MAIN();
