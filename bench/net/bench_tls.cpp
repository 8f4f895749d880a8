// Bulk reading through the TLS session: a 32 MiB file served by
// `openssl s_server -WWW` on 127.0.0.1 (test CA and "localhost" leaf made by
// tests/peers/peers.py), each iteration a new connection, handshake, request
// and read to the close, in 1 KiB pieces (what the HTTP body reader asks for)
// and in 64 KiB pieces, with the session's own AES-GCM record decryption
// and with mbed TLS deciphering every record (own:0). Peer, in the same run against the same server: curl
// fetching the same file (one process, connection and handshake each).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "net/tls_session.h"

extern char** environ;

namespace {

constexpr int64_t kFileBytes = 32 << 20;

// Runs a program with its output to /dev/null: its pid (wait = false) or its
// exit status.
int Spawn(const std::vector<std::string>& argv, const char* dir, bool wait, pid_t* pid = nullptr) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (dir) posix_spawn_file_actions_addchdir_np(&fa, dir);
    pid_t child;
    const int rc = posix_spawn(&child, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    if (!wait) {
        *pid = child;
        return 0;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The server, started once and stopped by its pid at exit.
struct Server {
    std::string dir, ca;
    uint16_t port = 0;
    pid_t pid = -1;

    Server() {
        char tmpl[] = "/tmp/qv_bench_tls_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        const std::string make = "import sys; sys.path.insert(0, '" QV_SOURCE_DIR
                                 "/tests/peers'); import peers; "
                                 "peers.make_certificates(sys.argv[1])";
        if (Spawn({"/usr/bin/python3", "-c", make, dir}, nullptr, true) != 0) return;
        ca = dir + "/ca.pem";
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 2654435761u >> 11);
        FILE* f = std::fopen((dir + "/data.bin").c_str(), "wb");
        for (int64_t i = 0; i < kFileBytes / int64_t(block.size()); ++i) std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
        // A free port on the loopback device.
        const int32_t probe = PlatformSock_OpenTcp4();
        PlatformSock_BindIPv4(probe, 2 /* AF_INET */, Sock_InetAddr("127.0.0.1"), 0);
        port = Sock_GetLocalPort(probe);
        PlatformSock_Close(probe);
        Spawn({"/usr/bin/openssl", "s_server", "-quiet", "-WWW", "-accept", "127.0.0.1:" + std::to_string(port),
               "-cert", dir + "/leaf.pem", "-key", dir + "/leaf.key"},
              dir.c_str(), false, &pid);
        for (int i = 0; i < 200; ++i) {
            const int32_t s = Sock_ConnectPort("127.0.0.1", port);
            if (s >= 0) {
                PlatformSock_Close(s);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) Spawn({"/bin/rm", "-rf", dir}, nullptr, true);
    }
};

Server& TheServer() {
    static Server server;
    return server;
}

// One fetch through a session: the bytes read (head and body).
int64_t FetchThroughSession(const Server& server, int32_t piece) {
    const int32_t s = Sock_ConnectPort("127.0.0.1", server.port);
    TlsSession* t = TlsSession_OpenTimeout(s, server.ca.c_str(), 0, 1, "localhost", 10);
    int64_t total = 0;
    if (t) {
        static const char kRequest[] = "GET /data.bin HTTP/1.0\r\n\r\n";
        TlsSession_Write(t, kRequest, int32_t(sizeof kRequest - 1));
        std::vector<char> buffer(size_t(piece), '\0');
        for (;;) {
            const int32_t n = TlsSession_Read(t, buffer.data(), piece);
            if (n > 0) total += n;
            if (n < piece) break;
        }
    }
    PlatformSock_Close(s);
    TlsSession_Close(t);
    return total;
}

void BM_SessionRead(benchmark::State& state) {
    const Server& server = TheServer();
    if (server.pid <= 0) return state.SkipWithError("no server");
    const int own = int(state.range(1));
    if (TlsSession_SetOwnDecryption(own) != own) return state.SkipWithError("no own decryption here");
    for (auto _ : state) {
        const int64_t got = FetchThroughSession(server, int32_t(state.range(0)));
        if (got < kFileBytes) return state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
    TlsSession_SetOwnDecryption(1);
}
BENCHMARK(BM_SessionRead)
    ->Name("TlsSession_Read/32 MiB")
    ->ArgNames({"piece", "own"})
    ->ArgsProduct({{1024, 65536}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Curl(benchmark::State& state) {
    const Server& server = TheServer();
    if (server.pid <= 0) return state.SkipWithError("no server");
    const std::vector<std::string> argv{"/usr/bin/curl",
                                        "-s",
                                        "--noproxy",
                                        "*",
                                        "--cacert",
                                        server.ca,
                                        "-o",
                                        "/dev/null",
                                        "https://localhost:" + std::to_string(server.port) + "/data.bin"};
    for (auto _ : state)
        if (Spawn(argv, nullptr, true) != 0) return state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_Curl)->Name("peer: curl/32 MiB")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
