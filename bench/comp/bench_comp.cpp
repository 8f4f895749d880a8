// The buffer codecs behind the QVComp_* builtins on text-like data of 4 KiB
// and 1 MiB, each way. After the benchmarks the same data goes to
// peer_comp.py, which times Python's zlib and bz2 on it in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/comp_buffers.h"

namespace {

using CompressFn = int32_t (*)(const unsigned char*, size_t, size_t, int32_t, CompOutput*);
using DecompressFn = int32_t (*)(const unsigned char*, size_t, size_t, CompOutput*);

// Words drawn by a small LCG: compresses about as well as source text.
std::string MakeData(size_t n) {
    static const char* words[] = {"int ",
                                  "string ",
                                  "return ",
                                  "for ",
                                  "(i = 0; i < n; i++) ",
                                  "{\n",
                                  "}\n",
                                  "printf(\"%d\\n\", x);\n",
                                  "total ",
                                  "+= ",
                                  "1;\n",
                                  "    ",
                                  "QVComp_",
                                  "buffer "};
    std::string s;
    uint32_t x = 1;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % (sizeof words / sizeof *words)];
        if ((x >> 8) % 7 == 0) s += std::to_string(x % 1000);
    }
    s.resize(n);
    return s;
}

const std::string& Data(size_t n) {
    static const std::string small = MakeData(4096), large = MakeData(size_t(1) << 20);
    return n == small.size() ? small : large;
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

void Compress(benchmark::State& state, CompressFn fn, int32_t level) {
    const std::string& data = Data(size_t(state.range(0)));
    for (auto _ : state) {
        CompOutput out;
        if (fn(Bytes(data), data.size(), UINT32_MAX, level, &out) != 0) state.SkipWithError("compress failed");
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void Decompress(benchmark::State& state, CompressFn pack, int32_t level, DecompressFn fn) {
    const std::string& data = Data(size_t(state.range(0)));
    CompOutput packed;
    pack(Bytes(data), data.size(), UINT32_MAX, level, &packed);
    for (auto _ : state) {
        CompOutput out;
        if (fn(packed.data, packed.kept, data.size(), &out) != 0) state.SkipWithError("decompress failed");
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_ZlibCompress(benchmark::State& s) { Compress(s, Comp_GzipCompressBuffer, 6); }
void BM_ZlibUncompress(benchmark::State& s) { Decompress(s, Comp_GzipCompressBuffer, 6, Comp_GzipUncompressBuffer); }
void BM_RawDeflate(benchmark::State& s) { Compress(s, Comp_ZipDeflateBuffer, 6); }
void BM_RawInflate(benchmark::State& s) { Decompress(s, Comp_ZipDeflateBuffer, 6, Comp_ZipInflateBuffer); }
void BM_Bz2Compress(benchmark::State& s) { Compress(s, Comp_Bz2CompressBuffer, 9); }
void BM_Bz2Uncompress(benchmark::State& s) { Decompress(s, Comp_Bz2CompressBuffer, 9, Comp_Bz2UncompressBuffer); }

BENCHMARK(BM_ZlibCompress)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZlibUncompress)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_RawDeflate)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_RawInflate)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Bz2Compress)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Bz2Uncompress)->Arg(4096)->Arg(1 << 20);

// Hands both inputs to the Python peer.
void RunPeer() {
    char dir[] = "/tmp/qvbench_comp.XXXXXX";
    if (!mkdtemp(dir)) return;
    const std::string small = std::string(dir) + "/small", large = std::string(dir) + "/large";
    for (const auto& [path, n] : {std::pair{small, size_t(4096)}, std::pair{large, size_t(1) << 20}}) {
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(Data(n).data(), 1, n, f);
            std::fclose(f);
        }
    }
    std::fflush(stdout);
    const std::string cmd = "/usr/bin/python3 " QV_SOURCE_DIR "/bench/comp/peer_comp.py " + small + " " + large;
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "peer_comp.py failed\n");
    std::remove(small.c_str());
    std::remove(large.c_str());
    rmdir(dir);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RunPeer();
    return 0;
}
