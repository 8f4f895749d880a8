// Shared pieces of the archive tests: the file-system stack the archive
// builtins use (host file system under a split-volume file system), shell
// commands for fixture tools, hand-made tar members, and whole-entry reads.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_manager.h"
#include "archive/file_system.h"
#include "archive/split_volume.h"
#include "archive/tar_archive.h"
#include "host/hostsystem.h"
#include "tests/fuzz_seeds.h"
#include "tests/platform/scratch_dir.h"

// HostSystem -> HostFileSystem -> SplitVolumeFileSystem (volume size 0) ->
// ArchiveManager, as an archive session wires them.
struct ArchiveStack {
    HostSystem host;
    HostFileSystem hostFs;
    SplitVolumeFileSystem split;
    ArchiveManager manager;
    ArchiveStack() {
        HostFileSystem_Attach(&hostFs, &host);
        SplitVolume_Configure(&split, &hostFs, 0, nullptr, nullptr);
        ArchiveManager_AttachFileSystem(&manager, &split);
    }
};

// Runs a shell command; its exit status (-1 when it did not exit).
inline int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a shell command and returns what it wrote to its standard output.
inline std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// Writes a whole file (a file system without ScratchDir's naming).
inline void WriteBytes(const std::string& path, const std::string& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

inline std::string ReadBytes(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char b[4096];
        size_t n;
        while ((n = std::fread(b, 1, sizeof(b), f)) > 0) out.append(b, n);
        std::fclose(f);
    }
    return out;
}

// A fuzz target's start: with QV_FUZZ_MAKE_SEEDS set, the seeds are written
// there by `makeSeeds` and the process ends; otherwise a fresh work directory
// "<TMPDIR>/<prefix><pid>" is made and its path returned ("" on failure).
template <typename MakeSeeds> std::string FuzzStart(const char* prefix, MakeSeeds makeSeeds) {
    FuzzSeed_MakeIfAsked(makeSeeds);
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + std::to_string(getpid());
    return mkdir(base.c_str(), 0700) == 0 ? base : std::string();
}

// Bytes of a deterministic pattern.
inline std::string Pattern(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return s;
}

// The whole data of an entry, read in pieces of `piece` bytes.
inline std::string ReadWholeEntry(ArchiveManager* m, ArchiveEntry* e, int32_t piece = 777) {
    std::string out;
    ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(m, e);
    if (h == nullptr) return "<no handle>";
    std::vector<char> buffer(static_cast<size_t>(piece));
    int32_t n;
    while ((n = ArchiveManager_ReadEntryFile(m, h, buffer.data(), piece)) > 0) out.append(buffer.data(), size_t(n));
    ArchiveManager_CloseEntryFile(m, h);
    return out;
}

// Every entry after the root in creation order, as "name:type" paths.
inline std::vector<const ArchiveEntry*> EntryList(ArchiveManager* m) {
    std::vector<const ArchiveEntry*> out;
    ArchiveEntry* root = ArchiveManager_FirstEntry(m);
    for (ArchiveEntry* e = root != nullptr ? root->next : nullptr; e != nullptr; e = e->next) out.push_back(e);
    return out;
}

// One hand-made tar header block (ustar magic unless `magic` says otherwise);
// numeric fields given as raw text so tests can put anything there.
struct TarHeaderSpec {
    std::string name;
    std::string size = "00000000000";
    char typeflag = '0';
    std::string mode = "0000644";
    std::string mtime = "00000000000";
    std::string magic = std::string(
        "ustar\0"
        "00",
        8);
    std::string linkName = "";
};

inline std::string TarHeader(const TarHeaderSpec& spec) {
    std::string b(TAR_BLOCK, '\0');
    auto put = [&b](size_t at, const std::string& v, size_t max) {
        b.replace(at, std::min(v.size(), max), v.substr(0, max));
    };
    put(0, spec.name, 100);
    put(100, spec.mode, 8);
    put(108, "0001750", 8);
    put(116, "0001750", 8);
    put(124, spec.size, 12);
    put(136, spec.mtime, 12);
    b[156] = spec.typeflag;
    put(157, spec.linkName, 100);
    put(257, spec.magic, 8);
    b.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : b) sum += c;
    char text[9];
    std::snprintf(text, sizeof(text), "%06o", sum);
    b.replace(148, 7, std::string(text, 6) + '\0');
    return b;
}

// Data filled up to whole blocks.
inline std::string TarData(const std::string& data) {
    std::string d = data;
    d.resize((data.size() + TAR_BLOCK - 1) / TAR_BLOCK * TAR_BLOCK, '\0');
    return d;
}

inline std::string OctalField(uint64_t v, int digits) {
    char text[32];
    std::snprintf(text, sizeof(text), "%0*llo", digits, static_cast<unsigned long long>(v));
    return text;
}
