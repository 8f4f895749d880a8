// Writing one large file into a zip: our writer beside Info-ZIP's zip at the
// same level, on the same source, in the same run. The source is text-like
// (words from a fixed vocabulary in a random order), 1 GiB by default;
// QV_BENCH_ZIP_MIB sets its size in MiB. Stored (level 0), the fastest
// deflate level and zlib's default are measured; each run writes the whole
// archive once.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/archive/zip_write_util.h"

namespace {

struct Fixture {
    ScratchDir dir;
    std::string source;
    uint64_t size = 0;
    Fixture() {
        const char* mib = std::getenv("QV_BENCH_ZIP_MIB");
        size = uint64_t(mib != nullptr ? std::max(1, std::atoi(mib)) : 1024) << 20;
        // 16 MiB of text repeated: further apart than deflate's window, so every
        // piece is coded afresh.
        static const char* const kWords[] = {"archive", "entry",   "the",       "of",     "data",   "zip",
                                             "header",  "central", "directory", "size",   "offset", "volume",
                                             "and",     "a",       "to",        "deflate"};
        std::string block;
        uint32_t x = 12345;
        while (block.size() < (size_t(16) << 20)) {
            x = x * 1103515245u + 12345u;
            block += kWords[(x >> 16) % 16];
            block += (x >> 8) % 11 == 0 ? ".\n" : " ";
        }
        block.resize(size_t(16) << 20);
        source = dir / "source.txt";
        std::ofstream out(source, std::ios::binary);
        for (uint64_t written = 0; written < size; written += block.size()) {
            out.write(block.data(), std::streamsize(std::min<uint64_t>(block.size(), size - written)));
        }
    }
};

Fixture& Data() {
    static Fixture f;
    return f;
}

uint64_t FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

void BM_OurZipWrite(benchmark::State& state) {
    const int level = int(state.range(0));
    const std::string zip = Data().dir / "ours.zip";
    for (auto _ : state) {
        ZipOut out;
        if (!out.Create(zip)) state.SkipWithError("create");
        out.writer().options.method = level == 0 ? ZIP_METHOD_STORED : ZIP_METHOD_DEFLATE;
        out.writer().options.level = level;
        if (out.AddFile(Data().source.c_str(), "source.txt", nullptr) != 1 || out.Close() != 1) {
            state.SkipWithError("write");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * Data().size));
    state.counters["ratio"] = double(FileSize(zip)) / double(Data().size);
}

void BM_PeerInfoZip(benchmark::State& state) {
    const int level = int(state.range(0));
    const std::string zip = Data().dir / "peer.zip";
    const std::string command =
        "cd '" + Data().dir.path() + "' && rm -f peer.zip && zip -q -" + std::to_string(level) + " peer.zip source.txt";
    for (auto _ : state) {
        if (RunCommand(command) != 0) state.SkipWithError("zip");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * Data().size));
    state.counters["ratio"] = double(FileSize(zip)) / double(Data().size);
}

BENCHMARK(BM_OurZipWrite)->Arg(0)->Arg(1)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerInfoZip)->Arg(0)->Arg(1)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
