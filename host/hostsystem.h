// HostSystem: the interpreter's one gateway to the host machine. Every file,
// directory and console access of the core and the builtins goes through the
// wrappers below, which call one of 22 replaceable callbacks (each receives
// the context pointer first) or give a fixed result when the slot is empty.
//
// File handles are 32-bit values; -1 is the invalid handle (HOST_INVALID_FILE).
// Directory handles are opaque pointers (DirWalker objects with the default
// callbacks); null is the invalid handle. Sizes, positions and times pass as
// signed 64-bit values; times are Timestamps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/timestamp.h"
#include "platform/sync.h"

class KeyInputQueue;
struct CharsetRanges;

constexpr int32_t HOST_INVALID_FILE = -1;

// Bits of the open-flag word (tested in this order: append wins over read,
// read over create, create over read-write).
enum : uint32_t {
    HOST_OPEN_READ = 0x01,       // read, existing file
    HOST_OPEN_READWRITE = 0x02,  // read and write, existing file (0x04 too)
    HOST_OPEN_READWRITE2 = 0x04,
    HOST_OPEN_CREATE = 0x08,  // read and write, created or truncated
    HOST_OPEN_APPEND = 0x10,  // append, created when missing
};

// Type codes of DirEntryRecord.
enum : uint32_t {
    DIRENTRY_DIRECTORY = 0,
    DIRENTRY_FILE = 1,
    DIRENTRY_OTHER = 2,
};

// The directory-entry and stat record of the readdir and stat callbacks.
struct DirEntryRecord {
    char name[512];  // without directory
    char fullPath[512];
    uint64_t size;
    Timestamp creationTime;
    Timestamp modificationTime;
    Timestamp accessTime;
    int32_t owner;  // user id
    int32_t group;
    uint32_t mode;       // permission and type bits
    uint32_t reserved;   // never written
    uint32_t fileIndex;  // inode number
    uint32_t reserved2;  // always 0
    uint32_t type;       // DIRENTRY_*
};

typedef void* HostDir;

typedef int32_t (*HostOpenFn)(void* ctx, const char* path, uint32_t flags);
typedef bool (*HostIsInvalidFileFn)(void* ctx, int32_t file);
typedef int32_t (*HostCloseFn)(void* ctx, int32_t file);
typedef int32_t (*HostReadFn)(void* ctx, int32_t file, void* buffer, int32_t count);
typedef int32_t (*HostWriteFn)(void* ctx, int32_t file, const void* buffer, int32_t count);
typedef int64_t (*HostLengthFn)(void* ctx, int32_t file);
typedef int64_t (*HostSeekFn)(void* ctx, int32_t file, int64_t offset, int32_t whence);
typedef int64_t (*HostTellFn)(void* ctx, int32_t file);
typedef int32_t (*HostSetFileTimesFn)(void* ctx, int32_t file, int64_t creation, int64_t modification, int64_t access);
typedef bool (*HostSetOwnerFn)(void* ctx, int32_t file, int64_t owner, int64_t group);
typedef int32_t (*HostGetOwnerNamesFn)(void* ctx, int32_t file, char* owner, int32_t ownerSize, char* group,
                                       int32_t groupSize);
typedef bool (*HostSetModeFn)(void* ctx, int32_t file, int64_t mode);
typedef HostDir (*HostOpenDirFn)(void* ctx, const char* pattern);
typedef bool (*HostIsInvalidDirFn)(void* ctx, HostDir dir);
typedef int32_t (*HostCloseDirFn)(void* ctx, HostDir dir);
typedef bool (*HostReadDirFn)(void* ctx, HostDir dir, DirEntryRecord* record);
typedef int32_t (*HostPathFn)(void* ctx, const char* path);
typedef bool (*HostStatFn)(void* ctx, DirEntryRecord* record, const char* path);
typedef bool (*HostOutputCharFn)(void* ctx, uint8_t byte);

// The context pointer and the 22 callbacks in slot order. Given to
// HostSystem_SetCallbacks, a null entry (or a null context) keeps what is
// installed.
struct HostSystemCallbacks {
    void* context;
    HostOpenFn open;                    // 0
    HostIsInvalidFileFn isInvalidFile;  // 1
    HostCloseFn close;                  // 2
    HostReadFn read;                    // 3
    HostWriteFn write;                  // 4
    HostLengthFn length;                // 5
    HostSeekFn seek;                    // 6
    HostTellFn tell;                    // 7
    HostSetFileTimesFn setFileTimes;    // 8
    HostSetOwnerFn setOwner;            // 9
    HostGetOwnerNamesFn getOwnerNames;  // 10
    HostSetModeFn setMode;              // 11
    HostOpenDirFn opendir;              // 12
    HostIsInvalidDirFn isInvalidDir;    // 13
    HostCloseDirFn closedir;            // 14
    HostReadDirFn readdir;              // 15
    HostPathFn mkdir;                   // 16
    HostPathFn rmdir;                   // 17
    HostPathFn chdir;                   // 18
    HostPathFn unlink;                  // 19
    HostStatFn stat;                    // 20
    HostOutputCharFn outputChar;        // 21
};

// Console output buffer: at most HOST_OUTPUT_PENDING_MAX pending bytes and a NUL.
constexpr int32_t HOST_OUTPUT_BUFFER_SIZE = 4100;
constexpr int32_t HOST_OUTPUT_PENDING_MAX = 4095;

class HostSystem {
public:
    // Creates the input queue, makes the object its own context, installs the
    // default callbacks, empties the output buffer; no stop flag, no charsets.
    HostSystem();
    // Deletes the input queue and every CharsetRanges node.
    virtual ~HostSystem();
    HostSystem(const HostSystem&) = delete;
    HostSystem& operator=(const HostSystem&) = delete;

    KeyInputQueue* inputQueue;
    HostSystemCallbacks callbacks;  // callbacks.context is the context
    CharsetRanges* charsets;        // list of multibyte character sets
    char outputBuffer[HOST_OUTPUT_BUFFER_SIZE];
    int32_t outputCount;
    // The interpreter's stop flag (non-zero: stop), or null. Read atomically;
    // its owner should write it with an atomic store.
    int32_t* stopFlag;
    // Guards the output buffer and count, so concurrent writers cannot overrun
    // it. The outputChar callback runs under it and must not write console
    // output itself.
    PlatformMutex outputLock;
};

// The default callbacks (also installed by the constructor).
HostSystemCallbacks HostSystem_DefaultCallbacks(HostSystem* host);

void HostSystem_SetCallbacks(HostSystem* host, const HostSystemCallbacks* callbacks);
void HostSystem_SetStopFlag(HostSystem* host, int32_t* stopFlag);
KeyInputQueue* HostSystem_GetInputQueue(HostSystem* host);
// True when a stop flag is set and non-zero.
bool HostSystem_StopRequested(const HostSystem* host);

// Wrappers: the installed callback's result, or the fixed result noted for an
// empty slot (or a null host).
int32_t HostSystem_OpenFile(HostSystem* host, const char* path, uint32_t flags);                  // -1
bool HostSystem_IsFileFailed(HostSystem* host, int32_t file);                                     // true
int32_t HostSystem_CloseFile(HostSystem* host, int32_t file);                                     // 1
int32_t HostSystem_ReadFile(HostSystem* host, int32_t file, void* buffer, int32_t count);         // -1
int32_t HostSystem_WriteFile(HostSystem* host, int32_t file, const void* buffer, int32_t count);  // -1
int64_t HostSystem_FileLength(HostSystem* host, int32_t file);                                    // 0
int64_t HostSystem_SeekFile(HostSystem* host, int32_t file, int64_t offset, int32_t whence);      // -1
int64_t HostSystem_TellFile(HostSystem* host, int32_t file);                                      // -1
int32_t HostSystem_SetFileTimes(HostSystem* host, int32_t file, int64_t creation, int64_t modification,
                                int64_t access);                                             // 0
bool HostSystem_SetFileOwner(HostSystem* host, int32_t file, int64_t owner, int64_t group);  // false
int32_t HostSystem_GetFileOwnerNames(HostSystem* host, int32_t file, char* owner, int32_t ownerSize, char* group,
                                     int32_t groupSize);                              // 0
bool HostSystem_SetFileMode(HostSystem* host, int32_t file, int64_t mode);            // false
HostDir HostSystem_OpenDir(HostSystem* host, const char* pattern);                    // null
bool HostSystem_IsDirFailed(HostSystem* host, HostDir dir);                           // true
int32_t HostSystem_CloseDir(HostSystem* host, HostDir dir);                           // 1
bool HostSystem_NextDirEntry(HostSystem* host, HostDir dir, DirEntryRecord* record);  // false
int32_t HostSystem_MakeDir(HostSystem* host, const char* path);                       // 0
int32_t HostSystem_RemoveDir(HostSystem* host, const char* path);                     // 0
int32_t HostSystem_ChangeDir(HostSystem* host, const char* path);                     // 0
int32_t HostSystem_Unlink(HostSystem* host, const char* path);                        // 0
bool HostSystem_Stat(HostSystem* host, DirEntryRecord* record, const char* path);     // false

// Default callbacks with their own rules.
// Open by the flag word; -1 for a word without a known bit or when the open fails.
int32_t HostSystem_DefaultOpen(void* ctx, const char* path, uint32_t flags);
// File_GetInfo of the path into the record (type codes translated); 0 when
// the path does not exist, else 1.
bool HostSystem_DefaultStat(void* ctx, DirEntryRecord* record, const char* path);
// DirWalker_Next into the record (owner, group, mode, index set to 0).
bool HostSystem_DefaultNextDirEntry(void* ctx, HostDir dir, DirEntryRecord* record);
