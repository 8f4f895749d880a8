// The file-system interface every archive reads and writes through, and its
// first implementation over the interpreter's HostSystem callbacks.
//
// Handles are opaque pointers that only the file system that made them
// understands (null means none): file handles come from Open and go back to
// Close, directory handles come from OpenDir and go back to CloseDir.
//
// Stat and ReadDir fill a FileInfoRecord whose type byte reads 1 for a
// directory, 0 for a regular file and FILEINFO_OTHER for anything else.
#pragma once

#include <cstdint>
#include <string>

#include "host/filesys.h"
#include "host/timestamp.h"

class HostSystem;

typedef void* FsFile;
typedef void* FsDir;

// Open flags.
enum : uint32_t {
    FS_OPEN_READ = 1,    // read an existing file
    FS_OPEN_CREATE = 2,  // create or truncate for reading and writing
    FS_OPEN_APPEND = 4,  // open or create, every write goes to the end
    // Read and write an existing file without truncating it (the split-volume
    // writer reopens a volume it made before with it). Alone it wins over
    // nothing else: with any of the bits above it is ignored.
    FS_OPEN_UPDATE = 8,
};

// The base behaviour of every operation is its failure value (IsGood excepted,
// which each implementation supplies).
class FileSystem {
public:
    FileSystem() = default;
    virtual ~FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    virtual bool Stat(const char* path, FileInfoRecord* out);  // false
    virtual FsDir OpenDir(const char* path);                   // null
    virtual bool ReadDir(FsDir dir, FileInfoRecord* out);      // false
    virtual bool MakeDir(FsDir dir, const char* name);         // false
    virtual void CloseDir(FsDir dir);                          // nothing
    virtual FsFile Open(const char* path, uint32_t flags);     // null
    virtual bool IsGood(FsFile file) = 0;
    virtual int32_t Read(FsFile file, void* buffer, int32_t count);         // -1
    virtual int32_t Write(FsFile file, const void* buffer, int32_t count);  // -1
    virtual int64_t Length(FsFile file);                                    // -1
    virtual int64_t Tell(FsFile file);                                      // -1
    virtual int64_t Seek(FsFile file, int64_t offset, int32_t whence);      // -1
    virtual int32_t Close(FsFile file);                                     // 1
    virtual int32_t GetPath(FsFile file, char* buffer, int32_t size);       // 0
    virtual Timestamp GetCreateTime(FsFile file);                           // 0
    virtual Timestamp GetModifyTime(FsFile file);                           // 0
    virtual Timestamp GetAccessTime(FsFile file);                           // 0
    virtual uint64_t GetPermission(FsFile file);                            // 0
    virtual int32_t SetCreateTime(FsFile file, Timestamp time);             // 0
    virtual int32_t SetModifyTime(FsFile file, Timestamp time);             // 0
    virtual int32_t SetAccessTime(FsFile file, Timestamp time);             // 0
    virtual int32_t SetPermission(FsFile file, uint64_t mode);              // 0
    virtual uint32_t GetKind(FsFile file);                                  // 4
    virtual uint64_t GetOwner(FsFile file);                                 // 0
    virtual uint64_t GetGroup(FsFile file);                                 // 0
    virtual int32_t SetOwner(FsFile file, uint64_t owner);                  // 0
    virtual int32_t SetGroup(FsFile file, uint64_t group);                  // 0
    virtual int32_t GetOwnerName(FsFile file, char* buffer, int32_t size);  // 0
    virtual int32_t GetGroupName(FsFile file, char* buffer, int32_t size);  // 0
    virtual bool IsSplitVolume() const;                                     // false
};

// Forwards every operation to the HostSystem wrappers. A file that cannot be
// opened still yields a handle (IsGood reports false for it); callers test
// IsGood when they need to know. The attribute getters stat the path the
// handle was opened with on every call and give all bits set (-1) when that
// fails.
class HostFileSystem : public FileSystem {
public:
    HostFileSystem() = default;
    ~HostFileSystem() override = default;  // open handles are the callers' to close

    bool Stat(const char* path, FileInfoRecord* out) override;
    FsDir OpenDir(const char* path) override;
    bool ReadDir(FsDir dir, FileInfoRecord* out) override;
    // Makes "<dir path>/<name>"; the host's default reports success when the
    // directory exists already.
    bool MakeDir(FsDir dir, const char* name) override;
    void CloseDir(FsDir dir) override;
    FsFile Open(const char* path, uint32_t flags) override;
    bool IsGood(FsFile file) override;
    int32_t Read(FsFile file, void* buffer, int32_t count) override;
    int32_t Write(FsFile file, const void* buffer, int32_t count) override;
    int64_t Length(FsFile file) override;
    int64_t Tell(FsFile file) override;
    int64_t Seek(FsFile file, int64_t offset, int32_t whence) override;
    int32_t Close(FsFile file) override;
    // Copies at most size bytes of the path (no terminator when it fills the
    // buffer); returns the path's full length.
    int32_t GetPath(FsFile file, char* buffer, int32_t size) override;
    Timestamp GetCreateTime(FsFile file) override;
    Timestamp GetModifyTime(FsFile file) override;
    Timestamp GetAccessTime(FsFile file) override;
    uint64_t GetPermission(FsFile file) override;
    int32_t SetCreateTime(FsFile file, Timestamp time) override;
    int32_t SetModifyTime(FsFile file, Timestamp time) override;
    int32_t SetAccessTime(FsFile file, Timestamp time) override;
    int32_t SetPermission(FsFile file, uint64_t mode) override;
    uint32_t GetKind(FsFile file) override;
    uint64_t GetOwner(FsFile file) override;
    uint64_t GetGroup(FsFile file) override;
    int32_t SetOwner(FsFile file, uint64_t owner) override;
    int32_t SetGroup(FsFile file, uint64_t group) override;
    int32_t GetOwnerName(FsFile file, char* buffer, int32_t size) override;
    int32_t GetGroupName(FsFile file, char* buffer, int32_t size) override;

    HostSystem* host = nullptr;  // not owned
};

// Stores the host the file system forwards to and returns it.
HostSystem* HostFileSystem_Attach(HostFileSystem* fs, HostSystem* host);

// The host open-flag word for the interface flags: read 1, create adds 8,
// append adds 0x10; FS_OPEN_UPDATE alone gives 2 (read and write, existing).
uint32_t HostFileSystem_HostFlags(uint32_t flags);
