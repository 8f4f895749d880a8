// File-system helpers over the platform layer: reading, writing and
// positioning an open file handle, its size, reading a line, describing a
// path, walking a directory and reading and setting file times as Timestamps.
//
// File handles are 32-bit descriptors; -1 is the invalid handle (FILE_INVALID).
// The open modes (FileOpenMode) and FILE_INVALID come from platform/fileio.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/timestamp.h"
#include "platform/fileio.h"

// Opens a file (never a directory); the handle, or -1.
int32_t File_Open(const char* path, FileOpenMode mode);
// Closes a handle other than 0 and -1; false when nothing was closed.
bool File_Close(int32_t file);

// One transfer of count bytes: the bytes moved, or -1 on failure and when
// nothing was moved (the end of the file reads as -1).
int32_t File_Read(int32_t file, void* buffer, int32_t count);
int32_t File_Write(int32_t file, const void* buffer, int32_t count);
// whence 0 begin, 1 current, 2 end: the new position; -1 for another whence
// or when the seek fails.
int64_t File_Seek(int32_t file, int64_t distance, int32_t whence);
// Size of the open file, the position left where it was; -1 on failure.
int64_t File_GetSize(int32_t file);
// One line: carriage returns dropped, a line feed ends it (not stored). At most
// size bytes are stored and then a NUL (the buffer holds size + 1 bytes).
// Returns the bytes stored, or -1 at the end of the file before any byte and
// for handle -1.
int32_t File_ReadLine(char* buffer, int32_t size, int32_t file);

bool File_Exists(const char* path);

// Type codes of FileInfoRecord.
enum : uint8_t {
    FILEINFO_FILE = 0,
    FILEINFO_DIRECTORY = 1,
    FILEINFO_OTHER = 3,    // File_GetInfo: neither file nor directory
    FILEINFO_OFFLINE = 4,  // DirWalker_Next: offline file (never on this platform)
};

struct FileInfoRecord {
    char name[512];
    char fullPath[512];
    uint64_t size;
    Timestamp creationTime;
    Timestamp modificationTime;
    Timestamp accessTime;
    uint32_t owner;
    uint32_t group;
    uint32_t mode;
    uint32_t reserved;
    uint32_t fileIndex;
    uint32_t reserved2;  // always 0
    uint8_t type;
};

// Describes a path: its absolute form, its name, size, times, owner, group,
// mode, inode and type. false when the path does not exist (name and full
// path stay filled when the absolute form could be made).
bool File_GetInfo(const char* path, FileInfoRecord* record);

// A directory listing over a path or wildcard pattern ("dir/*.*", "dir/*.txt",
// or a plain path, which yields that item alone). "." and ".." are never
// delivered. The full path of an entry is the pattern's directory part, "/"
// and the name (just the name when the pattern has no directory part).
struct DirWalker;
// Nothing is opened yet; null only when memory runs out or pattern is null.
DirWalker* DirWalker_Open(const char* pattern);
// Fills name, full path, size, the three times and the type (FILEINFO_FILE,
// FILEINFO_DIRECTORY or FILEINFO_OFFLINE); the other fields are not written.
// false at the end, or when the pattern matches nothing (a later call tries
// again in that case).
bool DirWalker_Next(DirWalker* walker, FileInfoRecord* record);
void DirWalker_Close(DirWalker* walker);

// Windows file time: 100-nanosecond intervals since 1601-01-01 UTC.
typedef uint64_t FileTime;
// UTC file time -> local Timestamp.
Timestamp FileTime_ToTimestamp(const FileTime* fileTime);
// Local Timestamp -> UTC file time; true.
bool FileTime_FromTimestamp(Timestamp ts, FileTime* out);

// Sets the times of an open file; a timestamp of 0 (or one that reads as a
// negative 64-bit number) leaves that time unchanged. The creation time cannot
// be set on this platform and is ignored. true when the change succeeded.
bool File_SetTimesByHandle(int32_t file, Timestamp creation, Timestamp modification, Timestamp access);
// The same by path (the file is opened for reading and writing); false when it
// cannot be opened.
bool File_SetTimes(const char* path, Timestamp creation, Timestamp modification, Timestamp access);
// The times of an open file as local Timestamps (0 when they cannot be read);
// each output may be null. The local flag is accepted for compatibility: the
// result is the local time with or without it (never shifted twice).
void File_GetTimesByHandle(int32_t file, bool local, Timestamp* creation, Timestamp* modification, Timestamp* access);

// free() of a heap block when the pointer is not null.
void Mem_FreeIfSet(void* pointer);
