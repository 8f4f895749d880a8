#include "host/file_replace.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/hostsystem.h"
#include "platform/fileio.h"

namespace {

// Bytes of the target's name kept in a temporary name (room for the tag
// within a file system's name limit).
constexpr size_t kTempNameKeep = 180;

// The file-name part of a path: after its last "/" or "\".
const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// Copies the temporary file over the target through the host (for hosts
// whose files need not be plain files): true when every byte arrived.
bool CopyThroughHost(HostSystem* host, const char* from, const char* to) {
    const int32_t in = HostSystem_OpenFile(host, from, HOST_OPEN_READ);
    if (HostSystem_IsFileFailed(host, in)) return false;
    const int32_t out = HostSystem_OpenFile(host, to, HOST_OPEN_CREATE);
    if (HostSystem_IsFileFailed(host, out)) {
        HostSystem_CloseFile(host, in);
        return false;
    }
    const int64_t size = HostSystem_FileLength(host, in);
    int64_t copied = 0;
    bool ok = size >= 0;
    static thread_local char block[64 * 1024];
    while (ok && copied < size) {
        const int32_t want = int32_t(std::min<int64_t>(sizeof block, size - copied));
        const int32_t got = HostSystem_ReadFile(host, in, block, want);
        ok = got > 0 && HostSystem_WriteFile(host, out, block, got) == got;
        if (ok) copied += got;
    }
    HostSystem_CloseFile(host, in);
    HostSystem_CloseFile(host, out);
    return ok;
}

}  // namespace

char* HostFile_TempName(const char* path) {
    if (!path || !*path) return nullptr;
    const char* base = BaseName(path);
    if (!*base) return nullptr;  // a directory, not a file
    static std::atomic<uint32_t> counter{0};
    const uint32_t serial = counter.fetch_add(1, std::memory_order_relaxed);
    const uint32_t noise = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    const size_t dirLength = size_t(base - path);
    const size_t keep = std::min(std::strlen(base), kTempNameKeep);
    const size_t size = dirLength + 1 + keep + 48;
    char* name = static_cast<char*>(std::malloc(size));
    if (!name) return nullptr;
    std::memcpy(name, path, dirLength);
    name[dirLength] = '.';
    std::memcpy(name + dirLength + 1, base, keep);
    std::snprintf(name + dirLength + 1 + keep, 48, ".%x-%x-%x.part", unsigned(getpid()), serial, noise & 0xFFFFF);
    return name;
}

bool HostFile_PlaceTemp(HostSystem* host, const char* temp, const char* target) {
    if (!host || !temp || !target) return false;
    if (host->callbacks.open == HostSystem_DefaultOpen) return Platform_Rename(temp, target);
    if (!CopyThroughHost(host, temp, target)) return false;
    HostSystem_Unlink(host, temp);
    return true;
}
