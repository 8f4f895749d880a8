// The tar and pack readers' hot paths: the header walk that builds the entry
// tree, and reading member data through the split-volume file system. The
// peers run in the same process: GNU tar listing and extracting the same
// archive (a child process each time), and plain pread of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/pack_archive.h"
#include "tests/archive/archive_test_util.h"

namespace {

// Member count of the many-member archives; the index benchmarks report it as the items handled
// per iteration.
constexpr int kMembers = 5000;
// Size of the one big member, 64 MiB; each read pass must return exactly this many bytes or the
// benchmark is skipped.
constexpr size_t kBigSize = size_t(64) << 20;

// Data() builds this once, on first use, so the archives are written before any timed loop starts.
// The scratch directory lives as long as the process.
struct Fixture {
    ScratchDir dir;
    std::string manyTar, manyPack, bigTar, volumes;
    Fixture() {
        // Many small members in a few directories, as a source tree looks.
        std::string tar, pack;
        for (int i = 0; i < kMembers; i++) {
            // Spreads the members over 50 directories, dir0 to dir49, with a unique file name
            // each, such as src/dir7/file57.c for i = 57.
            const std::string name = "src/dir" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".c";
            // Data sizes cycle from 100 to 999 bytes, and each member gets its own pattern seed.
            const std::string data = Pattern(size_t(100 + i % 900), uint32_t(i));
            TarHeaderSpec spec{name};
            spec.size = OctalField(data.size(), 11);
            tar += TarHeader(spec) + TarData(data);
            // The pack header is filled at fixed offsets. The data size goes into two bytes, low
            // byte first, which holds sizes below 65536. The name length goes into one byte; names
            // here are at most 20 bytes.
            std::string h(PACK_HEADER_SIZE, '\0');
            h[4] = char(name.size());
            h.replace(28, 4, "4qvj");
            h[44] = char(data.size());
            h[45] = char(data.size() >> 8);
            h[60] = 1;
            pack += h + name + data;
        }
        // Two blocks of 512 zero bytes close the tar archive after its last member.
        dir.Write("many.tar", tar + std::string(1024, '\0'));
        dir.Write("many.pack", pack);
        manyTar = dir / "many.tar";
        manyPack = dir / "many.pack";
        // One big member, whole and split into eight volumes.
        TarHeaderSpec spec{"big.bin"};
        spec.size = OctalField(kBigSize, 11);
        const std::string big = TarHeader(spec) + Pattern(kBigSize, 1);
        dir.Write("big.tar", big);
        bigTar = dir / "big.tar";
        // Dividing by eight and adding one makes eight parts cover every byte. The last part is
        // shorter, because substr stops at the end of the string.
        const size_t part = big.size() / 8 + 1;
        for (int v = 0; v < 8; v++) {
            char name[32];
            // The volumes are named vol.tar.001 to vol.tar.008, and the archive is opened by the
            // name without the number.
            std::snprintf(name, sizeof(name), "vol.tar.%03d", v + 1);
            dir.Write(name, big.substr(size_t(v) * part, part));
        }
        volumes = dir / "vol.tar";
    }
};

Fixture& Data() {
    static Fixture f;
    return f;
}

void IndexWith(benchmark::State& state, const std::string& path, int32_t type) {
    for (auto _ : state) {
        // Each pass gets a fresh stack, so every iteration opens the archive and walks all the
        // headers again.
        ArchiveStack s;
        if (!ArchiveManager_OpenArchive(&s.manager, path.c_str(), FS_OPEN_READ, type)) state.SkipWithError("open");
        benchmark::DoNotOptimize(ArchiveManager_FirstEntry(&s.manager));
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}

void BM_TarIndex(benchmark::State& state) { IndexWith(state, Data().manyTar, ARCHIVE_TYPE_TAR); }
void BM_PackIndex(benchmark::State& state) { IndexWith(state, Data().manyPack, ARCHIVE_TYPE_PACK); }

void BM_PeerGnuTarList(benchmark::State& state) {
    const std::string command = "tar tf '" + Data().manyTar + "' > /dev/null";
    for (auto _ : state) {
        if (RunCommand(command) != 0) state.SkipWithError("tar");
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}

void ReadMember(benchmark::State& state, const std::string& path) {
    const int32_t piece = int32_t(state.range(0));
    std::vector<char> buffer(static_cast<size_t>(piece));
    ArchiveStack s;
    // The archive is opened and the entry found once, outside the loop, so only opening, reading
    // and closing the member are timed.
    if (!ArchiveManager_OpenArchive(&s.manager, path.c_str(), FS_OPEN_READ, ARCHIVE_TYPE_TAR)) {
        state.SkipWithError("open");
        return;
    }
    ArchiveEntry* e = ArchiveManager_FindEntry(&s.manager, "big.bin");
    for (auto _ : state) {
        ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&s.manager, e);
        int64_t total = 0;
        int32_t n;
        while ((n = ArchiveManager_ReadEntryFile(&s.manager, h, buffer.data(), piece)) > 0) total += n;
        ArchiveManager_CloseEntryFile(&s.manager, h);
        if (total != int64_t(kBigSize)) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kBigSize));
}

void BM_TarRead(benchmark::State& state) { ReadMember(state, Data().bigTar); }
void BM_TarReadVolumes(benchmark::State& state) { ReadMember(state, Data().volumes); }

void BM_PeerPread(benchmark::State& state) {
    const size_t piece = size_t(state.range(0));
    std::vector<char> buffer(piece);
    const int fd = open(Data().bigTar.c_str(), O_RDONLY);
    for (auto _ : state) {
        size_t total = 0;
        ssize_t n;
        while (total < kBigSize &&
               (n = pread(fd, buffer.data(), std::min(piece, kBigSize - total), off_t(512 + total))) > 0) {
            total += size_t(n);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * int64_t(kBigSize));
}

void BM_PeerGnuTarExtract(benchmark::State& state) {
    const std::string command = "tar xOf '" + Data().bigTar + "' big.bin > /dev/null";
    for (auto _ : state) {
        if (RunCommand(command) != 0) state.SkipWithError("tar");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kBigSize));
}

}  // namespace

// Real time is measured so that the time spent in the peers' child processes counts.
BENCHMARK(BM_TarIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerGnuTarList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TarRead)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TarReadVolumes)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerPread)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerGnuTarExtract)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
