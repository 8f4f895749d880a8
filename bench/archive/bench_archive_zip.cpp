// The zip reader's hot paths: reading a large entry in 64 KiB pieces (stored,
// deflate, traditional encryption over deflate, bzip2) through the archive
// manager, the same read by a whole script through the qvscript binary, and
// the index of an archive of many entries. The peer, Info-ZIP unzip, reads
// the same archives in the same run: `unzip -p` of the entry, `unzip -Z1` of
// the listing (a child process each time, as the script is).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/archive/archive_test_util.h"

namespace {

constexpr size_t kBigSize = size_t(64) << 20;
constexpr size_t kBzipSize = size_t(16) << 20;  // bzip2 is slow to make
constexpr int kEntries = 5000;

// Text-like bytes: words from a small vocabulary, as logs and sources are
// (deflate makes about a third of them).
std::string Words(size_t size) {
    static const char* vocabulary[] = {"archive", "entry ", "data\n", "zip ",   "volume",  "header ", "the ",   "of ",
                                       "12345 ",  "read ",  "seek\n", "bytes ", "central", "local ",  "file\n", "x "};
    std::string out;
    out.reserve(size);
    uint32_t x = 7;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out += vocabulary[(x >> 16) & 15];
    }
    out.resize(size);
    return out;
}

struct Fixture {
    ScratchDir dir;
    Fixture() {
        dir.Write("big.txt", Words(kBigSize));
        dir.Write("mid.txt", Words(kBzipSize));
        const std::string in = "cd '" + dir.path() + "' && ";
        RunCommand(in +
                   "zip -q -X deflate.zip big.txt && zip -q -X -0 stored.zip big.txt && "
                   "zip -q -X -P secret encrypted.zip big.txt && zip -q -X -Z bzip2 bzip2.zip mid.txt");
        RunCommand(in +
                   "/usr/bin/python3 -c 'import zipfile\n"
                   "with zipfile.ZipFile(\"many.zip\", \"w\", zipfile.ZIP_DEFLATED) as z:\n"
                   "    for i in range(" +
                   std::to_string(kEntries) +
                   "):\n"
                   "        z.writestr(\"src/dir%d/file%d.c\" % (i % 50, i), \"int x%d;\\n\" % i * (i % 40 + 1))'");
    }
};

Fixture& Data() {
    static Fixture f;
    return f;
}

struct Kind {
    const char* archive;
    const char* entry;
    const char* password;
    size_t size;
};
const Kind kKinds[] = {
    {"stored.zip", "big.txt", nullptr, kBigSize},
    {"deflate.zip", "big.txt", nullptr, kBigSize},
    {"encrypted.zip", "big.txt", "secret", kBigSize},
    {"bzip2.zip", "mid.txt", nullptr, kBzipSize},
};

void SetLabel(benchmark::State& state, const Kind& k) {
    state.SetLabel(k.archive);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k.size));
}

// Through the archive manager, 64 KiB at a time.
void BM_ZipRead(benchmark::State& state) {
    const Kind& k = kKinds[state.range(0)];
    const std::string path = Data().dir / k.archive;
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        ArchiveStack s;
        if (!ArchiveManager_OpenArchive(&s.manager, path.c_str(), FS_OPEN_READ, 0)) state.SkipWithError("open");
        if (k.password != nullptr) ArchiveManager_StorePassword(&s.manager, k.password);
        ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&s.manager, ArchiveManager_FindEntry(&s.manager, k.entry));
        size_t total = 0;
        int32_t n;
        while ((n = ArchiveManager_ReadEntryFile(&s.manager, h, buffer.data(), 65536)) > 0) total += size_t(n);
        ArchiveManager_CloseEntryFile(&s.manager, h);
        if (total != k.size) state.SkipWithError("short read");
    }
    SetLabel(state, k);
}

void RunEach(benchmark::State& state, const Kind& k, const std::string& command) {
    for (auto _ : state) {
        if (RunCommand(command) != 0) state.SkipWithError(command.c_str());
    }
    SetLabel(state, k);
}

// A script reading the entry in 64 KB pieces (zip_read.qvs), whole process.
void BM_ScriptRead(benchmark::State& state) {
    const Kind& k = kKinds[state.range(0)];
    RunEach(state, k,
            std::string("'") + QV_QVSCRIPT + "' '" + QV_SOURCE_DIR + "/bench/archive/zip_read.qvs' '" +
                (Data().dir / k.archive) + "' " + k.entry +
                (k.password != nullptr ? std::string(" ") + k.password : "") + " > /dev/null");
}

void BM_PeerUnzip(benchmark::State& state) {
    const Kind& k = kKinds[state.range(0)];
    RunEach(state, k,
            std::string("unzip -p ") + (k.password != nullptr ? std::string("-P ") + k.password + " " : "") + "'" +
                (Data().dir / k.archive) + "' " + k.entry + " > /dev/null");
}

void BM_ZipIndex(benchmark::State& state) {
    const std::string path = Data().dir / "many.zip";
    for (auto _ : state) {
        ArchiveStack s;
        if (!ArchiveManager_OpenArchive(&s.manager, path.c_str(), FS_OPEN_READ, 0)) state.SkipWithError("open");
        benchmark::DoNotOptimize(ArchiveManager_FirstEntry(&s.manager));
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_PeerUnzipList(benchmark::State& state) {
    const std::string command = "unzip -Z1 '" + (Data().dir / "many.zip") + "' > /dev/null";
    for (auto _ : state) {
        if (RunCommand(command) != 0) state.SkipWithError("unzip");
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

}  // namespace

BENCHMARK(BM_ZipRead)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScriptRead)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerUnzip)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerUnzipList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
