/*
 * Maps file handles, paths and times onto the platform layer. Handle calls pass through after
 * argument checks, while File_GetSize and File_ReadLine look ahead and then put the file position
 * back. File_GetInfo and the DirWalker turn platform stat data into FileInfoRecord with Timestamp
 * times. A DirWalker from DirWalker_Open starts its search on the first DirWalker_Next and must be
 * released with DirWalker_Close.
 */
#include "host/filesys.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/strutil.h"
#include "platform/fileio.h"
#include "platform/finddir.h"

namespace {

constexpr int64_t kFileTimeToUnix = 11644473600LL;  // seconds from 1601 to 1970
constexpr uint64_t kTicksPerSecond = 10000000ULL;

// Copies src cut to size - 1 bytes and always NUL-terminates, so size must be at least 1. Example:
// size 4 and "hello" store "hel".
void CopyField(char* dst, size_t size, const char* src) {
    size_t n = std::strlen(src);
    if (n > size - 1) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

struct DirWalker {
    PlatformFind* find = nullptr;
    PlatformFindData data;
    // Directory part of the pattern, put in front of each entry's name to form its full path.
    char dirPart[512];
    char pattern[512];
    int32_t state = -1;  // -1 before the first entry, 1 while entries come, 0 at the end
};

int32_t File_Open(const char* path, FileOpenMode mode) { return Platform_FileOpen(path, mode); }

bool File_Close(int32_t file) {
    if (file == 0 || file == FILE_INVALID) return false;
    return Platform_FileClose(file);
}

int32_t File_Read(int32_t file, void* buffer, int32_t count) {
    if (count <= 0 || buffer == nullptr) return -1;
    int64_t n = Platform_FileRead(file, buffer, static_cast<size_t>(count));
    return n <= 0 ? -1 : static_cast<int32_t>(n);
}

int32_t File_Write(int32_t file, const void* buffer, int32_t count) {
    if (count <= 0 || buffer == nullptr) return -1;
    int64_t n = Platform_FileWrite(file, buffer, static_cast<size_t>(count));
    return n <= 0 ? -1 : static_cast<int32_t>(n);
}

int64_t File_Seek(int32_t file, int64_t distance, int32_t whence) { return Platform_FileSeek(file, distance, whence); }

int64_t File_GetSize(int32_t file) {
    // Remembers the position, seeks to the end to learn the size, then goes back. Example: at
    // offset 10 of a 300-byte file the result is 300 and the position is 10 again.
    int64_t here = Platform_FileSeek(file, 0, 1);
    if (here < 0) return -1;
    int64_t size = Platform_FileSeek(file, 0, 2);
    Platform_FileSeek(file, here, 0);
    return size;
}

int32_t File_ReadLine(char* buffer, int32_t size, int32_t file) {
    // With size 0 no byte is read and the result is 0 with an empty string.
    if (file == FILE_INVALID || buffer == nullptr || size < 0) return -1;
    int32_t stored = 0;
    const int64_t start = Platform_FileSeek(file, 0, 1);
    if (start < 0) {
        // Not seekable (a pipe): one byte at a time, so nothing past the line is taken.
        while (stored < size) {
            char c;
            if (File_Read(file, &c, 1) != 1) {
                if (stored == 0) {
                    buffer[0] = '\0';
                    return -1;
                }
                break;
            }
            if (c == '\r') continue;
            if (c == '\n') break;
            buffer[stored++] = c;
        }
        buffer[stored] = '\0';
        return stored;
    }
    // Seekable: read ahead in blocks and put the position back just after the
    // last byte the line used, which leaves the file exactly as byte-wise
    // reading would.
    char block[512];
    int64_t used = 0;
    bool hitEnd = false;
    bool done = false;
    while (!done && stored < size) {
        const int32_t n = File_Read(file, block, static_cast<int32_t>(sizeof(block)));
        if (n <= 0) {
            hitEnd = true;
            break;
        }
        int32_t i = 0;
        while (i < n) {
            const char c = block[i++];
            if (c == '\r') continue;
            // The line feed counts toward used, so the position lands after it. Example: a block
            // "ab\r\ncd" stores "ab", used is 4, and the next read starts at 'c'.
            if (c == '\n') {
                done = true;
                break;
            }
            buffer[stored++] = c;
            // The buffer is full: i already counts this byte, so the bytes after it stay in the
            // file for the next call.
            if (stored == size) break;
        }
        used += i;
    }
    // Undoes the read-ahead, so bytes read past the line go back to the file.
    Platform_FileSeek(file, start + used, 0);
    // Returns -1 only when the file ended before any byte was stored; a last line without a line
    // feed still returns its bytes, and an empty line (just a line feed) returns 0.
    if (hitEnd && stored == 0) {
        buffer[0] = '\0';
        return -1;
    }
    buffer[stored] = '\0';
    return stored;
}

bool File_Exists(const char* path) { return Platform_PathExists(path); }

bool File_GetInfo(const char* path, FileInfoRecord* record) {
    if (record == nullptr) return false;
    record->name[0] = '\0';
    record->fullPath[0] = '\0';
    if (Platform_FullPath(path, record->fullPath, sizeof(record->fullPath)) == 0) return false;
    const char* slash = std::strrchr(record->fullPath, '/');
    CopyField(record->name, sizeof(record->name), slash != nullptr ? slash + 1 : record->fullPath);
    PlatformStat st;
    if (!Platform_Stat(record->fullPath, &st)) return false;
    record->size = st.size;
    record->creationTime = Timestamp_FromTime(st.creationTime);
    record->modificationTime = Timestamp_FromTime(st.modificationTime);
    record->accessTime = Timestamp_FromTime(st.accessTime);
    record->owner = st.uid;
    record->group = st.gid;
    record->mode = st.mode;
    record->fileIndex = static_cast<uint32_t>(st.inode);
    record->reserved2 = 0;
    record->type = st.isDirectory ? FILEINFO_DIRECTORY : st.isRegular ? FILEINFO_FILE : FILEINFO_OTHER;
    return true;
}

DirWalker* DirWalker_Open(const char* pattern) {
    if (pattern == nullptr) return nullptr;
    auto* w = new (std::nothrow) DirWalker;
    if (w == nullptr) return nullptr;
    std::memset(&w->data, 0, sizeof(w->data));
    std::memset(w->dirPart, 0, sizeof(w->dirPart));
    CopyField(w->pattern, sizeof(w->pattern), pattern);
    StrUtil_SplitPath(w->pattern, w->dirPart, nullptr, nullptr);
    w->state = -1;
    return w;
}

bool DirWalker_Next(DirWalker* walker, FileInfoRecord* record) {
    // State 0 is final: after the end, every call returns false without touching the platform.
    if (walker == nullptr || record == nullptr || walker->state == 0) return false;
    // The search starts on the first call; if nothing matches, state stays -1, so the next call
    // runs Platform_FindFirst again.
    if (walker->state == -1) {
        walker->find = Platform_FindFirst(walker->pattern, &walker->data);
        if (walker->find == nullptr) return false;
        walker->state = 1;
    } else if (!Platform_FindNext(walker->find, &walker->data)) {
        walker->state = 0;
        return false;
    }
    const PlatformFindData& d = walker->data;
    // Join the directory part and the name; an entry whose path does not fit
    // the record gets an empty full path rather than a cut one.
    const char* dir = walker->dirPart;
    const size_t dl = std::strlen(dir);
    const size_t nl = std::strlen(d.name);
    // A separator is added only when the directory part does not already end in one. Example:
    // "docs" and "a.txt" give "docs/a.txt" (total 10); "docs/" gives the same without an added
    // '/'.
    const bool needSep = dl > 0 && dir[dl - 1] != '/' && dir[dl - 1] != '\\';
    const size_t total = dl + (needSep ? 1 : 0) + nl;
    // Strict less-than keeps one byte for the NUL: a total of 511 fits, 512 does not.
    if (total < sizeof(record->fullPath)) {
        std::memcpy(record->fullPath, dir, dl);
        if (needSep) record->fullPath[dl] = '/';
        std::memcpy(record->fullPath + dl + (needSep ? 1 : 0), d.name, nl);
        record->fullPath[total] = '\0';
    } else {
        record->fullPath[0] = '\0';
    }
    CopyField(record->name, sizeof(record->name), d.name);
    record->size = d.stat.size;
    record->creationTime = Timestamp_FromTime(d.stat.creationTime);
    record->accessTime = Timestamp_FromTime(d.stat.accessTime);
    record->modificationTime = Timestamp_FromTime(d.stat.modificationTime);
    // Anything that is not a directory counts as a file unless the platform marks it offline.
    record->type = d.stat.isDirectory ? FILEINFO_DIRECTORY : d.isOffline ? FILEINFO_OFFLINE : FILEINFO_FILE;
    return true;
}

void DirWalker_Close(DirWalker* walker) {
    if (walker == nullptr) return;
    Platform_FindClose(walker->find);
    delete walker;
}

Timestamp FileTime_ToTimestamp(const FileTime* fileTime) {
    if (fileTime == nullptr) return 0;
    // Ticks become whole seconds, then shift from the file-time epoch to the Unix epoch. Example:
    // 116444736000000000 ticks give 11644473600 seconds, minus the offset, 0.
    int64_t seconds = static_cast<int64_t>(*fileTime / kTicksPerSecond) - kFileTimeToUnix;
    return Timestamp_FromTime(seconds);
}

bool FileTime_FromTimestamp(Timestamp ts, FileTime* out) {
    if (out == nullptr) return true;
    int64_t seconds = Timestamp_ToTime(ts) + kFileTimeToUnix;
    *out = seconds > 0 ? static_cast<uint64_t>(seconds) * kTicksPerSecond : 0;
    return true;
}

bool File_SetTimesByHandle(int32_t file, Timestamp creation, Timestamp modification, Timestamp access) {
    (void)creation;
    if (file == FILE_INVALID) return false;
    int64_t m = 0;
    int64_t a = 0;
    // A timestamp is set only when it is positive as a signed 64-bit number; an unset time is
    // passed to the platform as null.
    const bool setM = static_cast<int64_t>(modification) > 0;
    const bool setA = static_cast<int64_t>(access) > 0;
    if (setM) m = Timestamp_ToTime(modification);
    if (setA) a = Timestamp_ToTime(access);
    if (!setM && !setA) return true;
    return Platform_SetFileTimes(file, setM ? &m : nullptr, setA ? &a : nullptr);
}

bool File_SetTimes(const char* path, Timestamp creation, Timestamp modification, Timestamp access) {
    // The handle is opened here and closed again whatever the outcome.
    int32_t f = Platform_FileOpen(path, FILE_OPEN_READWRITE);
    if (f == FILE_INVALID) return false;
    bool ok = File_SetTimesByHandle(f, creation, modification, access);
    Platform_FileClose(f);
    return ok;
}

void File_GetTimesByHandle(int32_t file, bool local, Timestamp* creation, Timestamp* modification, Timestamp* access) {
    (void)local;
    PlatformStat st;
    const bool ok = Platform_FStat(file, &st);
    if (creation != nullptr) *creation = ok ? Timestamp_FromTime(st.creationTime) : 0;
    if (modification != nullptr) *modification = ok ? Timestamp_FromTime(st.modificationTime) : 0;
    if (access != nullptr) *access = ok ? Timestamp_FromTime(st.accessTime) : 0;
}

void Mem_FreeIfSet(void* pointer) {
    if (pointer != nullptr) std::free(pointer);
}
