// Archive: the base of the archive formats (tar, zip, pack). It holds the
// attached FileSystem and the open archive file, the tree of ArchiveEntry
// records the format's index loader builds, the path separator, the path,
// open mode and password, and the two progress callbacks.
//
// The tree: every entry is one path component. Entries are linked three
// ways: the creation-order list (root first, `next`), the parent link, and
// each parent's children in order (`firstChild`, `nextSibling`,
// `lastChild`). Names are looked up ignoring ASCII letter case; an entry
// without a name matches any name its parent is searched for.
//
// Read handles: OpenEntry gives the caller an ArchiveReadHandle, which it
// hands back to CloseEntry. A handle remembers the open session of the
// archive that made it; once that archive is closed, reopened or destroyed,
// the handle reads nothing (-1) and only CloseEntry (or delete) is left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/file_system.h"
#include "host/timestamp.h"

enum ArchiveEntryType : uint8_t {
    ARCHIVE_ENTRY_FILE = 0,
    ARCHIVE_ENTRY_DIRECTORY = 1,
    ARCHIVE_ENTRY_LINK = 2,
    ARCHIVE_ENTRY_OTHER = 3,
    ARCHIVE_ENTRY_DEVICE = 4,  // device, or not classified yet
};

// phase 0 before a chunk is written to the archive, 1 after.
typedef void (*ArchiveAddCallback)(int32_t phase, void* user, const void* chunk, int32_t count);
// After each read of entry data: the bytes, the read's result and the entry
// position before the read.
typedef void (*ArchiveReadCallback)(void* user, const void* bytes, int32_t count, uint64_t position);

// Per-format record of an entry (the zip reader's, the extent map of a sparse
// tar member); owned by the entry.
struct ArchiveEntryInfo {
    virtual ~ArchiveEntryInfo() = default;
};

struct ArchiveChildIndex;

struct ArchiveEntry {
    ArchiveEntry* next = nullptr;  // creation order
    ArchiveEntry* parent = nullptr;
    ArchiveEntry* nextSibling = nullptr;
    ArchiveEntry* firstChild = nullptr;
    ArchiveEntry* lastChild = nullptr;
    std::string name;          // empty: no name
    uint64_t size = 0;         // as the user sees it (uncompressed)
    Timestamp createTime = 0;  // 0 when the format gives none
    Timestamp modifyTime = 0;
    Timestamp accessTime = 0;
    uint64_t owner = 0;
    uint64_t group = 0;
    uint64_t permission = 0;  // mode bits as the format stores them
    uint8_t type = ARCHIVE_ENTRY_DEVICE;
    std::unique_ptr<ArchiveEntryInfo> formatInfo;
    // Where the data begins: a byte offset (pack, zip within its volume) or the
    // index of the first 512-byte data block (tar).
    uint64_t dataPosition = 0;

    // Lookup among the children: each child's place in its parent's order, and
    // a name index once a parent has many children.
    uint32_t siblingOrdinal = 0;
    uint32_t childCount = 0;
    std::unique_ptr<ArchiveChildIndex> childIndex;

    ArchiveEntry();
    ~ArchiveEntry();
};

class ArchiveReadHandle;

class Archive {
public:
    Archive();
    virtual ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Closes the archive file, frees the tree (root included), the path and
    // the password, sets the mode to 0; the file system stays attached. 1, or
    // 0 (nothing freed) without a file system.
    virtual int32_t Close();
    // Appends a file or directory of the source file system (null: the
    // platform's) under `name` (null: the source path). 1 added, 0 failed.
    virtual int32_t AddFile(const char* source, const char* name, FileSystem* sourceFs);
    // Appends a directory of the source file system as an entry; the base
    // form is AddFile (formats whose AddFile takes directories).
    virtual int32_t AddDirectory(const char* source, const char* name, FileSystem* sourceFs);
    virtual ArchiveReadHandle* OpenEntry(ArchiveEntry* entry) = 0;
    // Bytes delivered (0 at the end), -1 for a handle that cannot be read.
    virtual int32_t Read(ArchiveReadHandle* handle, void* buffer, int32_t count) = 0;
    // whence 0 begin, 1 current, 2 end: the new position, -1 on failure.
    virtual int64_t Seek(ArchiveReadHandle* handle, int64_t offset, int32_t whence) = 0;
    virtual int64_t Size(ArchiveReadHandle* handle) = 0;  // -1 for a null handle
    virtual int64_t Tell(ArchiveReadHandle* handle) = 0;  // -1 for a null handle
    virtual void CloseEntry(ArchiveReadHandle* handle) = 0;
    // 1 indexed, 0 failed.
    virtual int32_t LoadIndex() = 0;

    FileSystem* fileSystem = nullptr;  // not owned
    FsFile file = nullptr;
    ArchiveEntry* tail = nullptr;  // the entry created last
    ArchiveEntry* root = nullptr;  // "TOPLEVEL"; null once closed
    char separator = '\\';
    std::string path;
    uint32_t mode = 0;  // FileSystem open flags
    bool hasPassword = false;
    std::string password;
    ArchiveAddCallback addCallback = nullptr;
    void* addUser = nullptr;
    ArchiveReadCallback readCallback = nullptr;
    void* readUser = nullptr;
    // Identifies the open archive file: a new number at every Archive_Open, 0
    // while nothing is open. Read handles carry the number they were made in.
    uint64_t session = 0;
};

// Base of every format's read handle.
class ArchiveReadHandle {
public:
    virtual ~ArchiveReadHandle() = default;
    const Archive* archive = nullptr;
    uint64_t session = 0;
};

// True when the handle was made by this archive's current open session.
bool Archive_OwnsHandle(const Archive* archive, const ArchiveReadHandle* handle);

// Closes the stored archive file through the previous file system (when there
// was one) and stores the new one; true when it is non-null.
bool Archive_AttachFileSystem(Archive* archive, FileSystem* fs);
// Opens the archive file through the file system with the mode as open
// flags (closing one still open); true when a usable handle came back.
bool Archive_Open(Archive* archive, const char* path, uint32_t mode);
// Null clears the password; 1.
int32_t Archive_SetPassword(Archive* archive, const char* text);
void Archive_SetAddCallback(Archive* archive, ArchiveAddCallback callback, void* user);
void Archive_SetReadCallback(Archive* archive, ArchiveReadCallback callback, void* user);
int32_t Archive_InvokeLoadIndex(Archive* archive);

// A new entry appended to the creation-order list (not linked into the
// tree); owner, group, permission and format info 0. Null without a tree.
ArchiveEntry* Archive_NewEntry(Archive* archive, const char* name, uint64_t size, Timestamp createTime,
                               Timestamp modifyTime, Timestamp accessTime, uint8_t type, uint64_t dataPosition);
// The first child of `parent` (null: the root) that matches `name` (null:
// the first child); with `create` a missing one is made (type 4) as the last
// child. Null when absent, or when the archive is closed.
ArchiveEntry* Archive_FindChild(Archive* archive, const char* name, ArchiveEntry* parent, bool create);
// Walks the components of `path` split at the separator (a leading separator
// is passed over; two in a row give an empty component). Every component
// followed by a separator becomes a directory. Null for an empty path, a
// lone separator, or a missing component without `create`.
ArchiveEntry* Archive_FindPath(Archive* archive, const char* path, bool create);
// Finds or creates the entry of `path` and writes all attributes into it
// (the format info replaces the one it had). 1, or 0 when there is no entry.
int32_t Archive_AddEntry(Archive* archive, const char* path, uint64_t size, Timestamp createTime, Timestamp modifyTime,
                         Timestamp accessTime, uint64_t owner, uint64_t group, uint64_t permission, uint8_t type,
                         uint64_t dataPosition, std::unique_ptr<ArchiveEntryInfo> formatInfo);
// Frees the entry with everything below it (null allowed). Siblings of the
// entry and its links from outside stay as they are.
void ArchiveEntry_FreeTree(ArchiveEntry* entry);

// The entry's path below the root as a relative host path ("/" between the
// parts), for joining under a target directory. Components are split at both
// "/" and "\"; "." and empty parts are dropped. False (out cleared) when a
// part is "..", the first component is empty or starts with a separator (an
// absolute name), the first part is a drive prefix ("C:"), or nothing is left.
bool ArchiveEntry_RelativePath(const ArchiveEntry* entry, std::string* out);
// The same for the part of the entry's path below `base`, one of its
// ancestors (null: the root).
bool ArchiveEntry_PathBelow(const ArchiveEntry* entry, const ArchiveEntry* base, std::string* out);
// targetDir + "/" + the relative path; false (out cleared) when the relative
// path is refused.
bool ArchiveEntry_HostPath(const ArchiveEntry* entry, const std::string& targetDir, std::string* out);
// Permission bits an extraction may apply on the host: the entry's mode
// masked to 0777 (no set-id, sticky or file-type bits).
uint32_t ArchiveEntry_HostMode(const ArchiveEntry* entry);

// ---- Entries stored in one piece (pack and tar) ---------------------------

// A stored entry whose data is not contiguous: extents of real data at
// logical offsets, read from consecutive stored bytes; the gaps read as
// zeros. Extents are sorted, do not overlap and lie within the entry size.
struct StoredExtent {
    uint64_t logical;
    uint64_t length;
    uint64_t stored;  // offset from the entry's data offset
};
struct StoredExtentMap : ArchiveEntryInfo {
    // Shared with the read handles opened on the entry.
    std::shared_ptr<std::vector<StoredExtent>> extents = std::make_shared<std::vector<StoredExtent>>();
};

class StoredEntryHandle : public ArchiveReadHandle {
public:
    uint64_t dataOffset = 0;  // byte offset of the first data byte in the archive file
    uint64_t size = 0;
    uint64_t position = 0;
    std::shared_ptr<const std::vector<StoredExtent>> extents;  // null: contiguous data
};

// The slots of formats whose entries are stored uncompressed in one piece.
// A format supplies the byte offset of an entry's data.
class StoredArchive : public Archive {
public:
    ArchiveReadHandle* OpenEntry(ArchiveEntry* entry) override;
    // Clamps the count to the bytes left, reads them (holes of a sparse entry
    // read as zeros) and calls the read callback; the bytes read, 0 at the end.
    int32_t Read(ArchiveReadHandle* handle, void* buffer, int32_t count) override;
    // Sets the position (an unknown whence keeps it), clamped to [0, size].
    int64_t Seek(ArchiveReadHandle* handle, int64_t offset, int32_t whence) override;
    int64_t Size(ArchiveReadHandle* handle) override;
    int64_t Tell(ArchiveReadHandle* handle) override;
    void CloseEntry(ArchiveReadHandle* handle) override;

    // Shared by the writers: seeks the archive file to its end; false when
    // that fails.
    bool SeekToEnd();
    // Writes all bytes to the archive file; false when any is refused.
    bool WriteAll(const void* bytes, size_t count);

protected:
    virtual uint64_t EntryDataOffset(const ArchiveEntry* entry) const = 0;
};

// The position a read handle's Seek moves to: whence 0 from the start, 1
// from `position`, 2 from `size` (the size capped to the largest offset),
// clamped to [0, size]. False (position kept) for another whence.
bool Archive_SeekPosition(uint64_t* position, uint64_t size, int64_t offset, int32_t whence);

// Reads exactly `count` bytes from the file (several reads when needed); the
// bytes read, which is below count only at the end or on failure.
int64_t FileSystem_ReadFully(FileSystem* fs, FsFile file, void* buffer, int64_t count);
// Writes all `count` bytes (several writes when needed); false when a write
// is refused.
bool FileSystem_WriteFully(FileSystem* fs, FsFile file, const void* bytes, size_t count);

// A source of an archive writer: a file of the given file system or, without
// one, of the platform.
class ArchiveSource {
public:
    ArchiveSource(FileSystem* fs, const char* path) : fs_(fs), path_(path) {}
    ~ArchiveSource() { Close(); }
    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;
    bool Stat(FileInfoRecord* info);
    bool Open();
    bool Rewind();
    int32_t Read(void* buffer, int32_t count);  // <= 0 at the end
    void Close();
    int32_t OwnerName(char* buffer, int32_t size);
    int32_t GroupName(char* buffer, int32_t size);

private:
    FileSystem* fs_;
    const char* path_;
    FsFile fsFile_ = nullptr;
    int32_t hostFile_ = -1;
};
