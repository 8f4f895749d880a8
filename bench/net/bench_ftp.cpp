// The FTP client's hot paths against vsftpd on 127.0.0.1 (peers.py serve ftp):
// a 32 MiB download into memory and into a local file, a 32 MiB upload from
// memory, and one command round trip (SIZE) on a logged-in connection.
// Beside them, in the same run, peer_ftp.py times curl and Python's ftplib
// doing the same against the same server.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/ftp_client.h"

namespace {

constexpr uint64_t kBig = 32u << 20;

struct Server {
    int port = 0;
    int pid = 0;
    std::string root;
};
Server g_server;

// Starts the FTP peer and reads its READY line.
bool StartServer() {
    FILE* p = popen("/usr/bin/python3 " QV_SOURCE_DIR "/tests/peers/peers.py serve ftp", "r");
    if (!p) return false;
    char line[1024] = {};
    if (!std::fgets(line, sizeof line, p)) return false;
    // The pipe stays open for the peer's life; it is not read again.
    if (std::sscanf(line, "READY port=%d pid=%d", &g_server.port, &g_server.pid) != 2) return false;
    const char* root = std::strstr(line, "root=");
    if (root) g_server.root.assign(root + 5, std::strcspn(root + 5, " \n"));
    return true;
}

const std::string& Payload() {
    static const std::string data = [] {
        std::string d(kBig, '\0');
        for (size_t i = 0; i < d.size(); ++i) d[i] = char((i * 2654435761u) >> 24);
        return d;
    }();
    return data;
}

struct LoggedIn {
    FTPClient c;
    LoggedIn() {
        FTPClient_Init(&c);
        FTPClient_SetServerAddr(&c, "127.0.0.1");
        FTPClient_SetServerPort(&c, g_server.port);
        FTPClient_DoLogin(&c);
    }
    ~LoggedIn() { FTPClient_Destroy(&c); }
};

void BM_Upload(benchmark::State& state) {
    LoggedIn client;
    for (auto _ : state) {
        uint64_t length = kBig;
        if (FTPClient_PutFileFromBuffer(&client.c, "upload/big.bin", Payload().data(), &length) != int64_t(kBig))
            state.SkipWithError("upload failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}

void BM_DownloadToBuffer(benchmark::State& state) {
    LoggedIn client;
    for (auto _ : state) {
        char* buffer = nullptr;
        uint64_t length = 0;
        if (FTPClient_GetFileToBuffer(&client.c, "upload/big.bin", &buffer, &length) != int64_t(kBig))
            state.SkipWithError("download failed");
        std::free(buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}

void BM_DownloadToFile(benchmark::State& state) {
    LoggedIn client;
    const std::string local = "/tmp/qvbench_ftp_" + std::to_string(getpid());
    for (auto _ : state) {
        if (FTPClient_GetFile(&client.c, "upload/big.bin", local.c_str(), nullptr) != int64_t(kBig))
            state.SkipWithError("download failed");
    }
    std::remove(local.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}

void BM_SizeCommand(benchmark::State& state) {
    LoggedIn client;
    for (auto _ : state) benchmark::DoNotOptimize(FTPClient_GetFileSize(&client.c, "pub/twelve.txt"));
}

}  // namespace

BENCHMARK(BM_Upload)->Name("FTPClient_PutFileFromBuffer/32 MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadToBuffer)->Name("FTPClient_GetFileToBuffer/32 MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadToFile)->Name("FTPClient_GetFile/32 MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SizeCommand)->Name("FTPClient_GetFileSize/logged in")->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    if (!StartServer()) {
        std::fprintf(stderr, "the FTP peer did not start\n");
        return 1;
    }
    {
        // The file the downloads fetch.
        LoggedIn client;
        uint64_t length = kBig;
        FTPClient_PutFileFromBuffer(&client.c, "upload/big.bin", Payload().data(), &length);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    const std::string cmd = "/usr/bin/python3 " QV_SOURCE_DIR "/bench/net/peer_ftp.py " +
                            std::to_string(g_server.port) + " upload/big.bin " + std::to_string(kBig);
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "peer_ftp.py failed\n");
    kill(g_server.pid, SIGTERM);
    return 0;
}
