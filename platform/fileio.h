// Small POSIX layer for files: open, read, write, seek, stat, times and the
// path operations the host layer needs. Every call reports failure through its
// result; nothing throws and nothing prints.
//
// The program moves file bytes through host/filesys.h (File_Read, File_Write,
// where a transfer of nothing, the end of the file included, gives -1); the
// read and write here are the system calls beneath them, which count the end
// of the file as a read of 0 bytes. The open modes and the invalid handle
// below serve both.
#pragma once

#include <cstddef>
#include <cstdint>

// File handles are plain descriptors; -1 is the invalid handle. An opened file
// never gets descriptor 0, 1 or 2, so those keep meaning the standard streams.
constexpr int32_t FILE_INVALID = -1;

// Open modes of Platform_FileOpen and File_Open.
enum FileOpenMode : int32_t {
    FILE_OPEN_READ = 1,       // read only, existing file
    FILE_OPEN_APPEND = 2,     // write at the end, created when missing
    FILE_OPEN_CREATE = 3,     // read and write, created or truncated
    FILE_OPEN_READWRITE = 4,  // read and write, existing file
};

// Opens with O_CLOEXEC and mode 0666 (before the umask). A directory is never
// opened as a file. Returns the handle or -1.
int32_t Platform_FileOpen(const char* path, FileOpenMode mode);
// Closes the handle; false when the descriptor was not open.
bool Platform_FileClose(int32_t fd);
// Reads up to count bytes, retrying on EINTR and short reads until count bytes
// arrived or the end of the file; returns the bytes read (0 at the end) or -1.
int64_t Platform_FileRead(int32_t fd, void* buf, size_t count);
// Writes count bytes, retrying on EINTR and short writes; returns the bytes
// written (fewer only when the device refuses more) or -1.
int64_t Platform_FileWrite(int32_t fd, const void* buf, size_t count);
// whence: 0 begin, 1 current, 2 end. New position, or -1 on failure.
int64_t Platform_FileSeek(int32_t fd, int64_t offset, int32_t whence);

struct PlatformStat {
    uint64_t size;
    int64_t creationTime;      // birth time when the file system knows it, else ctime
    int64_t modificationTime;  // seconds since 1970-01-01 UTC
    int64_t accessTime;
    uint32_t mode;  // st_mode: type and permission bits
    uint32_t uid;
    uint32_t gid;
    uint64_t inode;
    bool isDirectory;
    bool isRegular;
};

// stat of a path (following symbolic links) or of an open handle.
bool Platform_Stat(const char* path, PlatformStat* out);
bool Platform_FStat(int32_t fd, PlatformStat* out);
// stat relative to an open directory descriptor (used by the directory lister).
bool Platform_StatAt(int dirfd, const char* name, PlatformStat* out);
bool Platform_PathExists(const char* path);

// Sets the modification and access times of an open file (seconds since
// 1970-01-01 UTC); a null pointer leaves that time unchanged. Creation times
// cannot be set on this platform.
bool Platform_SetFileTimes(int32_t fd, const int64_t* modification, const int64_t* access);

// True when the path itself is a symbolic link (the link is not followed).
bool Platform_IsSymlink(const char* path);
// The absolute path with every symbolic link resolved (malloc; null when the
// path or a link on the way does not resolve).
char* Platform_RealPath(const char* path);
// Extraction below a directory, never through a symbolic link. The handles
// are descriptors like the file handles (closed with Platform_FileClose).
// Opens a directory the caller names (links on the way are followed): -1 on failure.
int32_t Platform_DirOpen(const char* path);
// Opens the directory `name` (one path component) inside `dir`; with create
// it is made first (mode 0777 before the umask) when missing. -1 when the
// name is a symbolic link, is not a directory, or cannot be made.
int32_t Platform_DirOpenAt(int32_t dir, const char* name, bool create);
// Creates the file `name` (one component) inside `dir` anew for reading and
// writing, mode 0666 before the umask: a file or symbolic link of that name
// is removed first, so the new file is never reached through a link or a
// hard link shared with another name. -1 on failure (a directory of that
// name included).
int32_t Platform_FileCreateAt(int32_t dir, const char* name);
// Permission bits of an open file or directory (fchmod).
bool Platform_SetFileMode(int32_t fd, uint32_t mode);
bool Platform_MakeDir(const char* path);  // true also when the directory exists
bool Platform_RemoveDir(const char* path);
bool Platform_ChangeDir(const char* path);
bool Platform_Unlink(const char* path);
// Gives the file at `from` the name `to`, replacing a file there (not a
// directory); both on one file system.
bool Platform_Rename(const char* from, const char* to);

// Absolute form of a path, made lexically: relative paths are joined to the
// current directory, "." and ".." parts and repeated separators are folded;
// "\" counts as a separator. A trailing separator is kept. Returns the length
// written (without the NUL), or 0 when the result does not fit in size bytes
// or the path is null or empty.
size_t Platform_FullPath(const char* path, char* out, size_t size);
