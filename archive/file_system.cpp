/*
 * Gives every FileSystem operation its failure result, and implements HostFileSystem, which
 * forwards each call to the HostSystem wrappers through heap-allocated handles. Open and OpenDir
 * allocate a handle that holds the path and the host's file number or directory; Close and
 * CloseDir release it. Every other call first checks the attached host and the handle. Attribute
 * getters stat the stored path on each call rather than the open file, while setters and owner
 * names go through the host file number. A handle must come from this file system and must not be
 * used after it is closed.
 */
#include "archive/file_system.h"

#include <cstring>
#include <new>

#include "host/hostsystem.h"

// ---- FileSystem defaults -------------------------------------------------

bool FileSystem::Stat(const char*, FileInfoRecord*) { return false; }
FsDir FileSystem::OpenDir(const char*) { return nullptr; }
bool FileSystem::ReadDir(FsDir, FileInfoRecord*) { return false; }
bool FileSystem::MakeDir(FsDir, const char*) { return false; }
void FileSystem::CloseDir(FsDir) {}
FsFile FileSystem::Open(const char*, uint32_t) { return nullptr; }
int32_t FileSystem::Read(FsFile, void*, int32_t) { return -1; }
int32_t FileSystem::Write(FsFile, const void*, int32_t) { return -1; }
int64_t FileSystem::Length(FsFile) { return -1; }
int64_t FileSystem::Tell(FsFile) { return -1; }
int64_t FileSystem::Seek(FsFile, int64_t, int32_t) { return -1; }
int32_t FileSystem::Close(FsFile) { return 1; }
int32_t FileSystem::GetPath(FsFile, char*, int32_t) { return 0; }
Timestamp FileSystem::GetCreateTime(FsFile) { return 0; }
Timestamp FileSystem::GetModifyTime(FsFile) { return 0; }
Timestamp FileSystem::GetAccessTime(FsFile) { return 0; }
uint64_t FileSystem::GetPermission(FsFile) { return 0; }
int32_t FileSystem::SetCreateTime(FsFile, Timestamp) { return 0; }
int32_t FileSystem::SetModifyTime(FsFile, Timestamp) { return 0; }
int32_t FileSystem::SetAccessTime(FsFile, Timestamp) { return 0; }
int32_t FileSystem::SetPermission(FsFile, uint64_t) { return 0; }
uint32_t FileSystem::GetKind(FsFile) { return 4; }
uint64_t FileSystem::GetOwner(FsFile) { return 0; }
uint64_t FileSystem::GetGroup(FsFile) { return 0; }
int32_t FileSystem::SetOwner(FsFile, uint64_t) { return 0; }
int32_t FileSystem::SetGroup(FsFile, uint64_t) { return 0; }
int32_t FileSystem::GetOwnerName(FsFile, char*, int32_t) { return 0; }
int32_t FileSystem::GetGroupName(FsFile, char*, int32_t) { return 0; }
bool FileSystem::IsSplitVolume() const { return false; }

// ---- HostFileSystem ------------------------------------------------------

namespace {

// The path serves GetPath and the attribute getters; file is the host's file number, and 0 marks a
// handle that no call will forward.
struct HostFileHandle {
    std::string path;
    int32_t file;
};

// The path lets MakeDir build child paths; dir is never null in a handle that OpenDir returned.
struct HostDirHandle {
    std::string path;
    HostDir dir;
};

// These casts are unchecked: a handle from another file system, or one already closed, is read as
// if it were valid.
HostFileHandle* AsFile(FsFile f) { return static_cast<HostFileHandle*>(f); }
HostDirHandle* AsDir(FsDir d) { return static_cast<HostDirHandle*>(d); }

// Copies at most size - 1 bytes and always terminates, so size must be at least 1; with size 4,
// "abcdef" becomes "abc".
void CopyField(char* dst, size_t size, const char* src) {
    const size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// DirEntryRecord -> FileInfoRecord.
void ConvertRecord(const DirEntryRecord& in, FileInfoRecord* out) {
    CopyField(out->name, sizeof(out->name), in.name);
    CopyField(out->fullPath, sizeof(out->fullPath), in.fullPath);
    out->size = in.size;
    out->creationTime = in.creationTime;
    out->modificationTime = in.modificationTime;
    out->accessTime = in.accessTime;
    // Owner and group keep only their low 32 bits.
    out->owner = static_cast<uint32_t>(in.owner);
    out->group = static_cast<uint32_t>(in.group);
    out->mode = in.mode;
    out->fileIndex = in.fileIndex;
    out->reserved2 = in.reserved2;
    // Anything neither a directory nor a regular file stays "other": a writer
    // must never open a FIFO or a device as if it were a file.
    out->type = in.type == DIRENTRY_DIRECTORY ? FILEINFO_DIRECTORY
                : in.type == DIRENTRY_FILE    ? FILEINFO_FILE
                                              : FILEINFO_OTHER;
}

}  // namespace

// A null file system gets nothing and yields null; a null host leaves every HostFileSystem call
// failing.
HostSystem* HostFileSystem_Attach(HostFileSystem* fs, HostSystem* host) {
    if (fs == nullptr) return nullptr;
    fs->host = host;
    return host;
}

// Maps each interface bit to its host bit and ORs them. FS_OPEN_UPDATE counts only when no other
// bit mapped: READ | UPDATE gives just HOST_OPEN_READ, UPDATE alone gives HOST_OPEN_READWRITE, and
// flags with none of the four bits give 0.
uint32_t HostFileSystem_HostFlags(uint32_t flags) {
    uint32_t word = 0;
    if (flags & FS_OPEN_READ) word |= HOST_OPEN_READ;
    if (flags & FS_OPEN_CREATE) word |= HOST_OPEN_CREATE;
    if (flags & FS_OPEN_APPEND) word |= HOST_OPEN_APPEND;
    if (word == 0 && (flags & FS_OPEN_UPDATE)) word = HOST_OPEN_READWRITE;
    return word;
}

bool HostFileSystem::Stat(const char* path, FileInfoRecord* out) {
    if (host == nullptr || path == nullptr || path[0] == '\0' || out == nullptr) return false;
    DirEntryRecord rec;
    // Zeroing first means that fields the host leaves unfilled read as 0 instead of leftover stack
    // bytes.
    std::memset(&rec, 0, sizeof(rec));
    if (!HostSystem_Stat(host, &rec, path)) return false;
    ConvertRecord(rec, out);
    return true;
}

FsDir HostFileSystem::OpenDir(const char* path) {
    if (host == nullptr || path == nullptr || path[0] == '\0') return nullptr;
    // nothrow turns an allocation failure into a null handle instead of an exception.
    auto* h = new (std::nothrow) HostDirHandle;
    if (h == nullptr) return nullptr;
    h->path = path;
    h->dir = HostSystem_OpenDir(host, path);
    // A handle is returned only together with an open host directory.
    if (h->dir == nullptr) {
        delete h;
        return nullptr;
    }
    return h;
}

bool HostFileSystem::ReadDir(FsDir dir, FileInfoRecord* out) {
    HostDirHandle* h = AsDir(dir);
    if (host == nullptr || h == nullptr || h->dir == nullptr || out == nullptr) return false;
    DirEntryRecord rec;
    std::memset(&rec, 0, sizeof(rec));
    // False covers both the end of the listing and a host failure.
    if (!HostSystem_NextDirEntry(host, h->dir, &rec)) return false;
    ConvertRecord(rec, out);
    return true;
}

bool HostFileSystem::MakeDir(FsDir dir, const char* name) {
    HostDirHandle* h = AsDir(dir);
    if (host == nullptr || h == nullptr || h->dir == nullptr || name == nullptr) return false;
    std::string path = h->path;
    // A separator is added only when the directory path lacks one: "out" and "a" give "out/a",
    // "out\" gives "out\a", and an empty path gives just "a".
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    // Only the low byte of the host's result decides success.
    return (HostSystem_MakeDir(host, path.c_str()) & 0xff) != 0;
}

void HostFileSystem::CloseDir(FsDir dir) {
    HostDirHandle* h = AsDir(dir);
    if (host == nullptr || h == nullptr || h->dir == nullptr) return;
    HostSystem_CloseDir(host, h->dir);
    // The handle is freed here and must not be passed again.
    delete h;
}

FsFile HostFileSystem::Open(const char* path, uint32_t flags) {
    if (host == nullptr || path == nullptr || path[0] == '\0') return nullptr;
    auto* h = new (std::nothrow) HostFileHandle;
    if (h == nullptr) return nullptr;
    h->path = path;
    h->file = HostSystem_OpenFile(host, path, HostFileSystem_HostFlags(flags));
    // Any nonzero number yields a handle, whatever the host's open did; IsGood is where the host
    // reports a failed file.
    if (h->file == 0) {  // no open callback
        delete h;
        return nullptr;
    }
    return h;
}

bool HostFileSystem::IsGood(FsFile file) {
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr || h->file == 0) return false;
    return !HostSystem_IsFileFailed(host, h->file);
}

int32_t HostFileSystem::Read(FsFile file, void* buffer, int32_t count) {
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr || h->file == 0) return -1;
    // A null buffer or a non-positive count returns 0 without a host call, unlike the -1 for a bad
    // handle.
    if (buffer == nullptr || count <= 0) return 0;
    return HostSystem_ReadFile(host, h->file, buffer, count);
}

int32_t HostFileSystem::Write(FsFile file, const void* buffer, int32_t count) {
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr || h->file == 0) return -1;
    if (buffer == nullptr || count <= 0) return 0;
    return HostSystem_WriteFile(host, h->file, buffer, count);
}

int64_t HostFileSystem::Length(FsFile file) {
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr || h->file == 0) return -1;
    return HostSystem_FileLength(host, h->file);
}

int64_t HostFileSystem::Tell(FsFile file) {
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr || h->file == 0) return -1;
    return HostSystem_TellFile(host, h->file);
}

int64_t HostFileSystem::Seek(FsFile file, int64_t offset, int32_t whence) {
    HostFileHandle* h = AsFile(file);
    // A whence outside 0 to 2 is refused before it reaches the host.
    if (host == nullptr || h == nullptr || h->file == 0 || whence < 0 || whence > 2) return -1;
    return HostSystem_SeekFile(host, h->file, offset, whence);
}

int32_t HostFileSystem::Close(FsFile file) {
    HostFileHandle* h = AsFile(file);
    // 0 means nothing was closed; 1 means the host file was closed and the handle freed, so it
    // must not be used again.
    if (host == nullptr || h == nullptr || h->file == 0) return 0;
    HostSystem_CloseFile(host, h->file);
    delete h;
    return 1;
}

int32_t HostFileSystem::GetPath(FsFile file, char* buffer, int32_t size) {
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr) return 0;
    if (buffer != nullptr && size > 0) {
        // With the path "a/b": size 10 copies 4 bytes including the terminator, size 3 copies
        // "a/b" without one, size 2 copies "a/", and each call returns 3.
        const size_t n = h->path.size() < static_cast<size_t>(size) ? h->path.size() + 1 : static_cast<size_t>(size);
        std::memcpy(buffer, h->path.c_str(), n);  // the terminator only when it fits
    }
    return static_cast<int32_t>(h->path.size());
}

namespace {

// One fresh stat of the handle's path; false when there is nothing to stat.
bool StatHandle(HostSystem* host, FsFile file, DirEntryRecord* rec) {
    // Stats by name, so the result describes whatever the path names at the time of the call; an
    // empty path counts as nothing to stat, and the record is zeroed first as in Stat.
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr || h->path.empty()) return false;
    std::memset(rec, 0, sizeof(*rec));
    return HostSystem_Stat(host, rec, h->path.c_str());
}

// The failure value of the attribute getters, where FileSystem's defaults give 0.
constexpr uint64_t kAllBits = ~uint64_t(0);

}  // namespace

Timestamp HostFileSystem::GetCreateTime(FsFile file) {
    DirEntryRecord rec;
    return StatHandle(host, file, &rec) ? rec.creationTime : kAllBits;
}

Timestamp HostFileSystem::GetModifyTime(FsFile file) {
    DirEntryRecord rec;
    return StatHandle(host, file, &rec) ? rec.modificationTime : kAllBits;
}

Timestamp HostFileSystem::GetAccessTime(FsFile file) {
    DirEntryRecord rec;
    return StatHandle(host, file, &rec) ? rec.accessTime : kAllBits;
}

uint64_t HostFileSystem::GetPermission(FsFile file) {
    DirEntryRecord rec;
    return StatHandle(host, file, &rec) ? uint64_t(rec.mode) : kAllBits;
}

uint64_t HostFileSystem::GetOwner(FsFile file) {
    DirEntryRecord rec;
    // Going through uint32_t zero-extends, so an owner or group is at most 0xFFFFFFFF and never
    // equals kAllBits.
    return StatHandle(host, file, &rec) ? uint64_t(uint32_t(rec.owner)) : kAllBits;
}

uint64_t HostFileSystem::GetGroup(FsFile file) {
    DirEntryRecord rec;
    return StatHandle(host, file, &rec) ? uint64_t(uint32_t(rec.group)) : kAllBits;
}

namespace {

// Each time setter passes its own time here and -1 for the other two, in one host call.
int32_t SetTimes(HostSystem* host, FsFile file, int64_t creation, int64_t modification, int64_t access) {
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr || h->file == 0) return 0;
    return HostSystem_SetFileTimes(host, h->file, creation, modification, access);
}

}  // namespace

int32_t HostFileSystem::SetCreateTime(FsFile file, Timestamp time) {
    return SetTimes(host, file, static_cast<int64_t>(time), -1, -1);
}

int32_t HostFileSystem::SetModifyTime(FsFile file, Timestamp time) {
    return SetTimes(host, file, -1, static_cast<int64_t>(time), -1);
}

int32_t HostFileSystem::SetAccessTime(FsFile file, Timestamp time) {
    return SetTimes(host, file, -1, -1, static_cast<int64_t>(time));
}

int32_t HostFileSystem::SetPermission(FsFile file, uint64_t mode) {
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr || h->file == 0) return 0;
    // The host's result is narrowed to 1 or 0.
    return HostSystem_SetFileMode(host, h->file, static_cast<int64_t>(mode)) ? 1 : 0;
}

// Returns the base class's 4 for every handle, without a host call.
uint32_t HostFileSystem::GetKind(FsFile) { return 4; }

int32_t HostFileSystem::SetOwner(FsFile file, uint64_t owner) {
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr || h->file == 0) return 0;
    // Only the owner goes to the host; the group slot gets -1, and SetGroup mirrors this the other
    // way round.
    return HostSystem_SetFileOwner(host, h->file, static_cast<int64_t>(owner), -1) ? 1 : 0;
}

int32_t HostFileSystem::SetGroup(FsFile file, uint64_t group) {
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr || h->file == 0) return 0;
    return HostSystem_SetFileOwner(host, h->file, -1, static_cast<int64_t>(group)) ? 1 : 0;
}

int32_t HostFileSystem::GetOwnerName(FsFile file, char* buffer, int32_t size) {
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr || h->file == 0) return 0;
    // One host call serves both names; the unused buffer is passed as null with size 0, and the
    // host's result is returned unchanged.
    return HostSystem_GetFileOwnerNames(host, h->file, buffer, size, nullptr, 0);
}

int32_t HostFileSystem::GetGroupName(FsFile file, char* buffer, int32_t size) {
    HostFileHandle* h = AsFile(file);
    if (host == nullptr || h == nullptr || h->file == 0) return 0;
    return HostSystem_GetFileOwnerNames(host, h->file, nullptr, 0, buffer, size);
}
