/*
 * Supplies the default callback table, which serves files, directories and file attributes from
 * the local file system through the filesys helpers. It also defines the HostSystem object that
 * owns that table, a key input queue, a charset list and a console output buffer. Each HostSystem_
 * wrapper calls one slot of the table with its context, or returns a fixed fallback when the host
 * or the slot is null. HostSystem_SetCallbacks lays a caller's table over the defaults slot by
 * slot, so a host can replace only some of them. The stop flag belongs to the caller and is read
 * with an atomic load.
 */
#include "host/hostsystem.h"

#include <cstring>

#include "host/charset.h"
#include "host/filesys.h"
#include "host/keyqueue.h"
#include "platform/fileio.h"

namespace {

bool DefIsInvalidFile(void*, int32_t file) { return file == HOST_INVALID_FILE; }

// Returns 1 whether or not a handle was closed; handle 0 is never closed.
int32_t DefClose(void*, int32_t file) {
    if (file != 0 && file != HOST_INVALID_FILE) File_Close(file);
    return 1;
}

int32_t DefRead(void*, int32_t file, void* buffer, int32_t count) {
    if (file == HOST_INVALID_FILE) return -1;
    return File_Read(file, buffer, count);
}

int32_t DefWrite(void*, int32_t file, const void* buffer, int32_t count) {
    if (file == HOST_INVALID_FILE) return -1;
    return File_Write(file, buffer, count);
}

int64_t DefLength(void*, int32_t file) {
    if (file == HOST_INVALID_FILE) return -1;
    return File_GetSize(file);
}

// Only whence is checked; the handle goes to File_Seek as given.
int64_t DefSeek(void*, int32_t file, int64_t offset, int32_t whence) {
    if (whence < 0 || whence > 2) return -1;
    return File_Seek(file, offset, whence);
}

int64_t DefTell(void*, int32_t file) {
    if (file == HOST_INVALID_FILE) return -1;
    return File_Seek(file, 0, 1);
}

int32_t DefSetFileTimes(void*, int32_t file, int64_t creation, int64_t modification, int64_t access) {
    if (file == HOST_INVALID_FILE) return 0;
    // Zero or negative times become 0, which File_SetTimesByHandle treats as "leave unchanged".
    auto ts = [](int64_t v) { return v > 0 ? static_cast<Timestamp>(v) : Timestamp(0); };
    return File_SetTimesByHandle(file, ts(creation), ts(modification), ts(access)) ? 1 : 0;
}

// Ownership, and mode below, are not changed by the defaults; any handle other than the invalid
// one reports success.
bool DefSetOwner(void*, int32_t file, int64_t, int64_t) { return file != HOST_INVALID_FILE; }

int32_t DefGetOwnerNames(void*, int32_t file, char* owner, int32_t ownerSize, char* group, int32_t groupSize) {
    if (file == HOST_INVALID_FILE) return 0;
    auto put = [](char* out, int32_t size) {
        if (out == nullptr || size <= 0) return;
        // Writes a fixed name cut to size - 1 bytes. Example: size 3 gives "ro", and size 1 gives
        // an empty string.
        const size_t n = static_cast<size_t>(size) - 1 < 4 ? static_cast<size_t>(size) - 1 : 4;
        std::memcpy(out, "root", n);
        out[n] = '\0';
    };
    put(owner, ownerSize);
    put(group, groupSize);
    return 1;
}

bool DefSetMode(void*, int32_t file, int64_t) { return file != HOST_INVALID_FILE; }

// The walker only records the pattern; the platform search starts on the first readdir, so a
// pattern matching nothing still yields a valid handle.
HostDir DefOpenDir(void*, const char* pattern) { return DirWalker_Open(pattern); }

bool DefIsInvalidDir(void*, HostDir dir) { return dir == nullptr; }

int32_t DefCloseDir(void*, HostDir dir) {
    DirWalker_Close(static_cast<DirWalker*>(dir));
    return 1;
}

// Platform results become 1 for success and 0 for failure.
int32_t DefMakeDir(void*, const char* path) { return Platform_MakeDir(path) ? 1 : 0; }
int32_t DefRemoveDir(void*, const char* path) { return Platform_RemoveDir(path) ? 1 : 0; }
int32_t DefChangeDir(void*, const char* path) { return Platform_ChangeDir(path) ? 1 : 0; }
int32_t DefUnlink(void*, const char* path) { return Platform_Unlink(path) ? 1 : 0; }

// Refuses every byte, so output stays in the host's buffer until a real outputChar is installed.
bool DefOutputChar(void*, uint8_t) { return false; }

void CopyName(char* dst, const char* src) {
    // Both records use 512-byte name fields.
    std::memcpy(dst, src, 512);
    // A forced NUL at index 511 terminates the copy even if the source filled all 512 bytes.
    dst[511] = '\0';
}

}  // namespace

int32_t HostSystem_DefaultOpen(void*, const char* path, uint32_t flags) {
    if (path == nullptr || path[0] == '\0') return HOST_INVALID_FILE;
    FileOpenMode mode;
    // The first matching flag wins, in the order append, read, create, read-write. Example:
    // HOST_OPEN_READ | HOST_OPEN_CREATE opens read-only; flags with none of these give the invalid
    // handle.
    if (flags & HOST_OPEN_APPEND) {
        mode = FILE_OPEN_APPEND;
    } else if (flags & HOST_OPEN_READ) {
        mode = FILE_OPEN_READ;
    } else if (flags & HOST_OPEN_CREATE) {
        mode = FILE_OPEN_CREATE;
    } else if (flags & (HOST_OPEN_READWRITE | HOST_OPEN_READWRITE2)) {
        mode = FILE_OPEN_READWRITE;
    } else {
        return HOST_INVALID_FILE;
    }
    return File_Open(path, mode);
}

bool HostSystem_DefaultStat(void*, DirEntryRecord* record, const char* path) {
    if (record == nullptr) return false;
    FileInfoRecord info;
    // Cleared first so that fields File_GetInfo leaves unwritten are zero.
    std::memset(&info, 0, sizeof(info));
    if (!File_GetInfo(path, &info)) return false;
    CopyName(record->name, info.name);
    CopyName(record->fullPath, info.fullPath);
    record->size = info.size;
    record->creationTime = info.creationTime;
    record->modificationTime = info.modificationTime;
    record->accessTime = info.accessTime;
    record->owner = static_cast<int32_t>(info.owner);
    record->group = static_cast<int32_t>(info.group);
    record->mode = info.mode;
    record->fileIndex = info.fileIndex;
    record->reserved2 = info.reserved2;
    // Types other than file and directory map to DIRENTRY_OTHER.
    record->type = info.type == FILEINFO_DIRECTORY ? DIRENTRY_DIRECTORY
                   : info.type == FILEINFO_FILE    ? DIRENTRY_FILE
                                                   : DIRENTRY_OTHER;
    return true;
}

bool HostSystem_DefaultNextDirEntry(void*, HostDir dir, DirEntryRecord* record) {
    if (record == nullptr) return false;
    FileInfoRecord info;
    std::memset(&info, 0, sizeof(info));
    const bool ok = DirWalker_Next(static_cast<DirWalker*>(dir), &info);
    // At the end of the listing, when nothing matched, or with a null walker, the record is left
    // untouched.
    if (!ok) return false;
    CopyName(record->name, info.name);
    CopyName(record->fullPath, info.fullPath);
    record->size = info.size;
    record->creationTime = info.creationTime;
    record->modificationTime = info.modificationTime;
    record->accessTime = info.accessTime;
    // DirWalker_Next does not fill owner, group, mode or inode, so they are reported as 0.
    record->owner = 0;
    record->group = 0;
    record->mode = 0;
    record->fileIndex = 0;
    record->reserved2 = 0;
    // An offline entry maps to DIRENTRY_OTHER.
    record->type = info.type == FILEINFO_DIRECTORY ? DIRENTRY_DIRECTORY
                   : info.type == FILEINFO_FILE    ? DIRENTRY_FILE
                                                   : DIRENTRY_OTHER;
    return true;
}

HostSystemCallbacks HostSystem_DefaultCallbacks(HostSystem* host) {
    HostSystemCallbacks cb;
    // The context is the host, although the default functions ignore it.
    cb.context = host;
    cb.open = HostSystem_DefaultOpen;
    cb.isInvalidFile = DefIsInvalidFile;
    cb.close = DefClose;
    cb.read = DefRead;
    cb.write = DefWrite;
    cb.length = DefLength;
    cb.seek = DefSeek;
    cb.tell = DefTell;
    cb.setFileTimes = DefSetFileTimes;
    cb.setOwner = DefSetOwner;
    cb.getOwnerNames = DefGetOwnerNames;
    cb.setMode = DefSetMode;
    cb.opendir = DefOpenDir;
    cb.isInvalidDir = DefIsInvalidDir;
    cb.closedir = DefCloseDir;
    cb.readdir = HostSystem_DefaultNextDirEntry;
    cb.mkdir = DefMakeDir;
    cb.rmdir = DefRemoveDir;
    cb.chdir = DefChangeDir;
    cb.unlink = DefUnlink;
    cb.stat = HostSystem_DefaultStat;
    cb.outputChar = DefOutputChar;
    return cb;
}

// The input queue is allocated here and deleted by the destructor; the charset list starts empty
// and the output buffer starts cleared.
HostSystem::HostSystem()
    : inputQueue(new KeyInputQueue()), callbacks(HostSystem_DefaultCallbacks(this)), charsets(nullptr), outputCount(0),
      stopFlag(nullptr) {
    std::memset(outputBuffer, 0, sizeof(outputBuffer));
}

HostSystem::~HostSystem() {
    delete inputQueue;
    Charset_FreeList(charsets);
}

void HostSystem_SetCallbacks(HostSystem* host, const HostSystemCallbacks* cb) {
    if (host == nullptr || cb == nullptr) return;
    HostSystemCallbacks& slots = host->callbacks;
    // A null context or slot keeps the current value, so a partial table replaces only the slots
    // it fills; this call cannot reset a slot to null.
    if (cb->context != nullptr) slots.context = cb->context;
#define QV_TAKE(slot) \
    if (cb->slot != nullptr) slots.slot = cb->slot
    QV_TAKE(open);
    QV_TAKE(isInvalidFile);
    QV_TAKE(close);
    QV_TAKE(read);
    QV_TAKE(write);
    QV_TAKE(length);
    QV_TAKE(seek);
    QV_TAKE(tell);
    QV_TAKE(setFileTimes);
    QV_TAKE(setOwner);
    QV_TAKE(getOwnerNames);
    QV_TAKE(setMode);
    QV_TAKE(opendir);
    QV_TAKE(isInvalidDir);
    QV_TAKE(closedir);
    QV_TAKE(readdir);
    QV_TAKE(mkdir);
    QV_TAKE(rmdir);
    QV_TAKE(chdir);
    QV_TAKE(unlink);
    QV_TAKE(stat);
    QV_TAKE(outputChar);
#undef QV_TAKE
}

// The host keeps only the pointer, so the flag must stay alive while the host can read it.
void HostSystem_SetStopFlag(HostSystem* host, int32_t* stopFlag) {
    if (host != nullptr) host->stopFlag = stopFlag;
}

KeyInputQueue* HostSystem_GetInputQueue(HostSystem* host) { return host != nullptr ? host->inputQueue : nullptr; }

bool HostSystem_StopRequested(const HostSystem* host) {
    if (host == nullptr || host->stopFlag == nullptr) return false;
    // The acquire load sees a store made on another thread; any nonzero value requests a stop.
    return __atomic_load_n(host->stopFlag, __ATOMIC_ACQUIRE) != 0;
}

// A null host or an empty slot returns the given fallback; otherwise the slot is called with the
// table's context first.
#define QV_CALL(slot, empty, ...)                                             \
    do {                                                                      \
        if (host == nullptr || host->callbacks.slot == nullptr) return empty; \
        return host->callbacks.slot(host->callbacks.context, __VA_ARGS__);    \
    } while (0)

int32_t HostSystem_OpenFile(HostSystem* host, const char* path, uint32_t flags) {
    QV_CALL(open, HOST_INVALID_FILE, path, flags);
}
// Without a host or slot, a file counts as failed (true), so callers stop before using it.
bool HostSystem_IsFileFailed(HostSystem* host, int32_t file) { QV_CALL(isInvalidFile, true, file); }
// Closing with no host or slot reports 1, the same as the default close.
int32_t HostSystem_CloseFile(HostSystem* host, int32_t file) { QV_CALL(close, 1, file); }
int32_t HostSystem_ReadFile(HostSystem* host, int32_t file, void* buffer, int32_t count) {
    QV_CALL(read, -1, file, buffer, count);
}
int32_t HostSystem_WriteFile(HostSystem* host, int32_t file, const void* buffer, int32_t count) {
    QV_CALL(write, -1, file, buffer, count);
}
// The fallback here is 0, not -1, so a missing length slot looks like an empty file.
int64_t HostSystem_FileLength(HostSystem* host, int32_t file) { QV_CALL(length, 0, file); }
int64_t HostSystem_SeekFile(HostSystem* host, int32_t file, int64_t offset, int32_t whence) {
    QV_CALL(seek, -1, file, offset, whence);
}
int64_t HostSystem_TellFile(HostSystem* host, int32_t file) { QV_CALL(tell, -1, file); }
int32_t HostSystem_SetFileTimes(HostSystem* host, int32_t file, int64_t creation, int64_t modification,
                                int64_t access) {
    QV_CALL(setFileTimes, 0, file, creation, modification, access);
}
bool HostSystem_SetFileOwner(HostSystem* host, int32_t file, int64_t owner, int64_t group) {
    QV_CALL(setOwner, false, file, owner, group);
}
int32_t HostSystem_GetFileOwnerNames(HostSystem* host, int32_t file, char* owner, int32_t ownerSize, char* group,
                                     int32_t groupSize) {
    QV_CALL(getOwnerNames, 0, file, owner, ownerSize, group, groupSize);
}
bool HostSystem_SetFileMode(HostSystem* host, int32_t file, int64_t mode) { QV_CALL(setMode, false, file, mode); }
HostDir HostSystem_OpenDir(HostSystem* host, const char* pattern) { QV_CALL(opendir, nullptr, pattern); }
// Like HostSystem_IsFileFailed, this returns true when no slot can decide.
bool HostSystem_IsDirFailed(HostSystem* host, HostDir dir) { QV_CALL(isInvalidDir, true, dir); }
int32_t HostSystem_CloseDir(HostSystem* host, HostDir dir) { QV_CALL(closedir, 1, dir); }
bool HostSystem_NextDirEntry(HostSystem* host, HostDir dir, DirEntryRecord* record) {
    QV_CALL(readdir, false, dir, record);
}
int32_t HostSystem_MakeDir(HostSystem* host, const char* path) { QV_CALL(mkdir, 0, path); }
int32_t HostSystem_RemoveDir(HostSystem* host, const char* path) { QV_CALL(rmdir, 0, path); }
int32_t HostSystem_ChangeDir(HostSystem* host, const char* path) { QV_CALL(chdir, 0, path); }
int32_t HostSystem_Unlink(HostSystem* host, const char* path) { QV_CALL(unlink, 0, path); }
bool HostSystem_Stat(HostSystem* host, DirEntryRecord* record, const char* path) { QV_CALL(stat, false, record, path); }

#undef QV_CALL
