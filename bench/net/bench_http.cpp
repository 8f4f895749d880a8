// The HTTP client's body path: a 50 MB reply from the Python HTTP peer
// (peers.py serve http, /bytes) on 127.0.0.1, read by HTTPClient into memory
// and into a sink that only counts, beside curl fetching the same URL to
// /dev/null in the same run (the peer: what a mature client reaches over the
// same loopback connection from the same server). The same over https from
// the TLS peer (peers.py serve https, its test CA given to both clients).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "net/tls_session.h"

extern char** environ;

namespace {

constexpr int64_t kBodySize = 50 * 1024 * 1024;

// A peer of tests/peers ("http" or "https"), started once and stopped by
// process id at exit.
class HttpPeer {
public:
    explicit HttpPeer(const char* kind) : tls_(std::strcmp(kind, "https") == 0) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const std::string script = std::string(QV_SOURCE_DIR) + "/tests/peers/peers.py";
        const char* argv[] = {"/usr/bin/python3", script.c_str(), "serve", kind, nullptr};
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
            char buf[256];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, size_t(n));
        }
        close(out[0]);
        line = line.substr(0, line.find('\n'));
        const size_t at = line.find("port=");
        if (line.rfind("READY ", 0) == 0 && at != std::string::npos) port_ = std::atoi(line.c_str() + at + 5);
        const size_t ca = line.find(" ca=");
        if (ca != std::string::npos) ca_ = line.substr(ca + 4);
    }
    ~HttpPeer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
    // Names are matched against the TLS peer's certificate: "localhost".
    std::string Url(const std::string& path) const {
        return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) + path;
    }
    bool Ready() const { return port_ > 0 && (!tls_ || !ca_.empty()); }
    const std::string& CA() const { return ca_; }

private:
    bool tls_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string ca_;
};

HttpPeer& Peer(bool tls) {
    static HttpPeer plain("http");
    if (!tls) return plain;
    static HttpPeer secure("https");
    setenv(kTlsCAFileVariable, secure.CA().c_str(), 1);
    return secure;
}

std::string BodyUrl(bool tls) { return Peer(tls).Url("/bytes?n=" + std::to_string(kBodySize)); }

int32_t CountingSink(void* context, const char*, int32_t n) {
    if (n > 0) *static_cast<int64_t*>(context) += n;
    return n;
}

template <bool kTls, bool kToMemory> void BM_HTTPClient(benchmark::State& state) {
    if (!Peer(kTls).Ready()) {
        state.SkipWithError("the HTTP peer did not start");
        return;
    }
    HTTPClient c;
    HTTPClient_Init(&c);
    HTTPClient_SetURL(&c, BodyUrl(kTls).c_str());
    int64_t counted = 0;
    if (!kToMemory) HTTPClient_SetSink(&c, &counted, CountingSink);
    bool checked = false;
    for (auto _ : state) {
        char* body = nullptr;
        int64_t count = 0;
        counted = 0;
        const int64_t r = HTTPClient_GetContentsToBuffer(&c, 0, &body, &count);
        const int64_t got = kToMemory ? count : counted;
        if (r != 0 || got != kBodySize) {
            state.SkipWithError("the body did not arrive whole");
            std::free(body);
            break;
        }
        if (kToMemory && !checked) {
            // Once, untimed: every byte where it belongs ("0123456789" repeated).
            state.PauseTiming();
            for (int64_t i = 0; i < kBodySize; ++i)
                if (body[i] != char('0' + i % 10)) state.SkipWithError("the body arrived changed");
            checked = true;
            state.ResumeTiming();
        }
        std::free(body);
    }
    HTTPClient_Destroy(&c);
    state.SetBytesProcessed(state.iterations() * kBodySize);
}
BENCHMARK(BM_HTTPClient<false, true>)
    ->Name("HTTPClient/50 MB into memory")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTTPClient<false, false>)
    ->Name("HTTPClient/50 MB to a counting sink")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

template <bool kTls> void BM_Curl(benchmark::State& state) {
    if (!Peer(kTls).Ready()) {
        state.SkipWithError("the HTTP peer did not start");
        return;
    }
    const std::string url = BodyUrl(kTls);
    std::vector<const char*> argv = {"/usr/bin/curl", "-s", "-f", "--noproxy", "*", "-o", "/dev/null"};
    if (kTls) {
        argv.push_back("--cacert");
        argv.push_back(Peer(kTls).CA().c_str());
    }
    argv.push_back(url.c_str());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) {
            state.SkipWithError("curl did not start");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBodySize);
}
BENCHMARK(BM_Curl<false>)->Name("peer: curl/50 MB to /dev/null")->UseRealTime()->Unit(benchmark::kMillisecond);

// https: the same body through the TLS session (mbed TLS) and through curl
// (OpenSSL), from the same TLS peer.
BENCHMARK(BM_HTTPClient<true, true>)
    ->Name("HTTPClient/https 50 MB into memory")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTTPClient<true, false>)
    ->Name("HTTPClient/https 50 MB to a counting sink")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl<true>)->Name("peer: curl/https 50 MB to /dev/null")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
