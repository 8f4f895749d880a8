// Shared pieces of the zip writer tests: an archive being written, the
// external readers that judge it (unzip, 7z, Python's zipfile) and file
// systems that fail on purpose.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>

#include <ctime>
#include <string>
#include <vector>

#include "archive/archive_manager.h"
#include "archive/zip_archive.h"
#include "host/hostsystem.h"
#include "tests/archive/archive_test_util.h"

// A zip archive written through the manager, on the host file system (or on
// a file system the test gives).
class ZipOut {
public:
    ZipOut() { HostFileSystem_Attach(&hostFs_, &host_); }
    ~ZipOut() { ArchiveManager_CloseArchive(&manager); }

    // Opens the file with the given open flags as a zip.
    bool Create(const std::string& path, uint32_t flags = FS_OPEN_CREATE, FileSystem* fs = nullptr) {
        ArchiveManager_AttachFileSystem(&manager, fs != nullptr ? fs : &hostFs_);
        if (!ArchiveManager_OpenArchive(&manager, path.c_str(), flags, ARCHIVE_TYPE_ZIP)) return false;
        zip = static_cast<ZipArchive*>(ArchiveManager_GetArchive(&manager));
        return true;
    }
    int32_t AddFile(const char* source, const char* name, FileSystem* sourceFs) {
        return ArchiveManager_AddFile(&manager, source, name, sourceFs);
    }
    void SetPassword(const char* password) { ArchiveManager_StorePassword(&manager, password); }
    // The archive's own Close, for its result (the manager's gives none).
    int32_t Close() { return zip != nullptr ? zip->Close() : 0; }
    ZipWriter& writer() { return zip->writer; }

    HostFileSystem* hostFs() { return &hostFs_; }
    ArchiveManager manager;
    ZipArchive* zip = nullptr;

private:
    HostSystem host_;
    HostFileSystem hostFs_;
};

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// `unzip -t` (with -P for a password): true when it reports no errors.
inline bool UnzipTests(const std::string& zip, const std::string& password = "") {
    const std::string pw = password.empty() ? "" : "-P " + Quote(password) + " ";
    const std::string out = CommandOutput("unzip -t " + pw + Quote(zip) + " 2>&1");
    return out.find("No errors detected") != std::string::npos;
}

// `7z t` (with -p): true when 7z reports everything ok.
inline bool SevenZipTests(const std::string& zip, const std::string& password = "") {
    const std::string out = CommandOutput("7z t -p" + Quote(password) + " " + Quote(zip) + " 2>&1");
    return out.find("Everything is Ok") != std::string::npos;
}

#ifdef QV_SOURCE_DIR  // test programs know where the oracle lives
// Python's zipfile over the archive (zip_oracle.py): the entry lines and
// "ok", or the failure.
inline std::string PythonReads(const std::string& zip, const std::vector<std::pair<std::string, std::string>>& entries,
                               const std::string& password = "") {
    std::string command =
        "/usr/bin/python3 " + Quote(std::string(QV_SOURCE_DIR) + "/tests/archive/zip_oracle.py") + " " + Quote(zip);
    if (!password.empty()) command += " -p " + Quote(password);
    for (const auto& [name, source] : entries) command += " " + Quote(name + "=" + source);
    return CommandOutput(command + " 2>&1");
}
#endif

// Sets a file's modification and access time (seconds since 1970).
inline void SetMtime(const std::string& path, time_t t) {
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    utimes(path.c_str(), tv);
}

// Local wall-clock text of a moment, as Python prints a zip entry's time.
inline std::string LocalText(time_t t) {
    struct tm f;
    localtime_r(&t, &f);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &f);
    return text;
}

// The host file system with faults: writes fail once `writeBudget` bytes
// were written (-1: never); reads of a source stop after `readBudget` bytes
// of each pass (-1: never); with `flipSecondPass` the byte read first in the
// second pass over a file comes back changed.
class FaultyFileSystem : public HostFileSystem {
public:
    explicit FaultyFileSystem(HostSystem* h) { HostFileSystem_Attach(this, h); }
    int64_t writeBudget = -1;
    int64_t readBudget = -1;
    bool flipSecondPass = false;

    int32_t Write(FsFile f, const void* b, int32_t n) override {
        if (writeBudget >= 0) {
            if (writeBudget < n) {
                writeBudget = 0;
                return -1;
            }
            writeBudget -= n;
        }
        return HostFileSystem::Write(f, b, n);
    }
    int64_t Seek(FsFile f, int64_t offset, int32_t whence) override {
        if (offset == 0 && whence == 0) {
            passes_++;
            readInPass_ = 0;
        }
        return HostFileSystem::Seek(f, offset, whence);
    }
    int32_t Read(FsFile f, void* b, int32_t n) override {
        if (readBudget >= 0) n = int32_t(std::min<int64_t>(n, readBudget - readInPass_));
        if (n <= 0) return -1;
        const int32_t got = HostFileSystem::Read(f, b, n);
        if (got > 0 && flipSecondPass && passes_ == 2 && readInPass_ == 0) static_cast<uint8_t*>(b)[0] ^= 0x55;
        if (got > 0) readInPass_ += got;
        return got;
    }

private:
    int passes_ = 0;
    int64_t readInPass_ = 0;
};
