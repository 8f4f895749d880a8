/*
 * Builds and searches the entry tree that archive formats fill from their indexes, tracks the open
 * archive file with a session number, and reads entries stored uncompressed. Entries are made by
 * Archive_NewEntry, linked under a parent by LinkChild and found by Archive_FindChild and
 * Archive_FindPath, which Archive_AddEntry uses to make a path's entry and write its attributes.
 * Archive_Open draws a fresh session number from a global counter; OpenEntry copies it into each
 * handle, and StoredArchive's Read and Seek check it through Archive_OwnsHandle, so Close or a
 * reopen cuts off older handles. ArchiveSource reads a writer's input from a given file system or
 * from the platform.
 */
#include "archive/archive.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "host/filesys.h"

// Name index of a parent with many children: the first child of each name
// (folded to lower case) and the first child without a name.
struct ArchiveChildIndex {
    // Filled with emplace, so a later child of an already indexed folded name never replaces the
    // first one.
    std::unordered_map<std::string, ArchiveEntry*> named;
    // Nameless children are kept apart from the map because an empty name matches every lookup,
    // not one key.
    ArchiveEntry* firstNameless = nullptr;
};

ArchiveEntry::ArchiveEntry() = default;
ArchiveEntry::~ArchiveEntry() = default;

namespace {

// Parents with at least this many children get a name index.
constexpr uint32_t kIndexThreshold = 16;

// Starts at 1 so that 0 can mean "nothing open"; fetch_add keeps numbers distinct even when
// archives open on several threads.
std::atomic<uint64_t> g_nextSession{1};

// Folds only ASCII A to Z; every other byte, including those of multibyte characters, is compared
// as it is.
char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string Fold(const char* s) {
    std::string out(s);
    for (char& c : out) c = FoldChar(c);
    return out;
}

// Compares without building a folded copy of b. Example: "Dir" against "dir" gives true; against
// "dirx" the loop ends with b[3] == 'x', so false; against "di" b ends early, so false.
bool EqualsFolded(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size(); i++) {
        if (b[i] == '\0' || FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return b[i] == '\0';
}

void IndexChild(ArchiveChildIndex* index, ArchiveEntry* child) {
    if (child->name.empty()) {
        if (index->firstNameless == nullptr) index->firstNameless = child;
        return;
    }
    index->named.emplace(Fold(child->name.c_str()), child);  // keeps the first of a name
}

// The ordinal is taken before the count grows, so the first child gets 0. The index appears when
// the 16th child is linked: the loop then indexes all 16, the new one included; from then on each
// new child is added on its own.
void LinkChild(ArchiveEntry* parent, ArchiveEntry* child) {
    child->parent = parent;
    child->siblingOrdinal = parent->childCount++;
    if (parent->lastChild != nullptr) {
        parent->lastChild->nextSibling = child;
    } else {
        parent->firstChild = child;
    }
    parent->lastChild = child;
    if (parent->childIndex) {
        IndexChild(parent->childIndex.get(), child);
    } else if (parent->childCount >= kIndexThreshold) {
        parent->childIndex = std::make_unique<ArchiveChildIndex>();
        for (ArchiveEntry* c = parent->firstChild; c != nullptr; c = c->nextSibling) {
            IndexChild(parent->childIndex.get(), c);
        }
    }
}

// A null name returns the first child whatever its name. The indexed and the scanning paths give
// the same answer: the first child in order that is nameless or matches.
ArchiveEntry* FindChildNoCreate(ArchiveEntry* parent, const char* name) {
    if (name == nullptr) return parent->firstChild;
    if (const ArchiveChildIndex* index = parent->childIndex.get()) {
        // The first in sibling order of: the first child of that name, the first
        // child without a name.
        ArchiveEntry* named = nullptr;
        auto it = index->named.find(Fold(name));
        if (it != index->named.end()) named = it->second;
        ArchiveEntry* nameless = index->firstNameless;
        if (named == nullptr) return nameless;
        if (nameless == nullptr) return named;
        // Example: children "a" (0), "" (1), "b" (2); looking up "b" finds ordinal 2 and the
        // nameless ordinal 1, so the nameless child wins, as the scan would.
        return named->siblingOrdinal < nameless->siblingOrdinal ? named : nameless;
    }
    for (ArchiveEntry* c = parent->firstChild; c != nullptr; c = c->nextSibling) {
        if (c->name.empty() || EqualsFolded(c->name, name)) return c;
    }
    return nullptr;
}

void SetAttributes(ArchiveEntry* e, uint64_t size, Timestamp createTime, Timestamp modifyTime, Timestamp accessTime,
                   uint8_t type, uint64_t dataPosition) {
    e->size = size;
    e->createTime = createTime;
    e->modifyTime = modifyTime;
    e->accessTime = accessTime;
    e->type = type;
    e->dataPosition = dataPosition;
}

// The tail pointed into the freed tree, so it is cleared with the root; the next Archive_NewEntry
// then starts a new list.
void FreeTreeOf(Archive* a) {
    ArchiveEntry_FreeTree(a->root);
    a->root = nullptr;
    a->tail = nullptr;
}

// Made through Archive_NewEntry while the tail is null, so the root heads the creation-order list.
// It has no parent, so its name never enters a path built by ArchiveEntry_PathBelow.
void MakeRoot(Archive* a) { a->root = Archive_NewEntry(a, "TOPLEVEL", 0, 0, 0, 0, ARCHIVE_ENTRY_DIRECTORY, 0); }

}  // namespace

Archive::Archive() { MakeRoot(this); }

// The file is closed only when a file system is still attached to close it through.
Archive::~Archive() {
    if (fileSystem != nullptr && file != nullptr) fileSystem->Close(file);
    fileSystem = nullptr;
    file = nullptr;
    FreeTreeOf(this);
}

// Setting the session to 0 makes every outstanding handle fail Archive_OwnsHandle; with the root
// gone, lookups return null until Archive_Open makes a new root.
int32_t Archive::Close() {
    if (fileSystem == nullptr) return 0;
    if (file != nullptr) fileSystem->Close(file);
    file = nullptr;
    session = 0;
    FreeTreeOf(this);
    path.clear();
    hasPassword = false;
    password.clear();
    mode = 0;
    return 1;
}

int32_t Archive::AddFile(const char*, const char*, FileSystem*) { return 0; }

int32_t Archive::AddDirectory(const char* source, const char* name, FileSystem* sourceFs) {
    return AddFile(source, name, sourceFs);
}

// The session must be nonzero and equal on both sides, so a handle from an earlier open, or one
// made while nothing was open, is refused.
bool Archive_OwnsHandle(const Archive* archive, const ArchiveReadHandle* handle) {
    return archive != nullptr && handle != nullptr && handle->archive == archive && archive->session != 0 &&
           handle->session == archive->session && archive->file != nullptr && archive->fileSystem != nullptr;
}

// The tree is kept; only the file and its session end, so old handles stop reading.
bool Archive_AttachFileSystem(Archive* archive, FileSystem* fs) {
    if (archive->fileSystem != nullptr && archive->file != nullptr) archive->fileSystem->Close(archive->file);
    archive->file = nullptr;
    archive->session = 0;
    archive->fileSystem = fs;
    return fs != nullptr;
}

// Path and mode are stored before the open is tried, so they stay even when it fails; the session
// stays 0 then.
bool Archive_Open(Archive* archive, const char* path, uint32_t mode) {
    if (path == nullptr || archive->fileSystem == nullptr) return false;
    if (archive->file != nullptr) archive->fileSystem->Close(archive->file);
    archive->file = nullptr;
    archive->session = 0;
    archive->path = path;
    archive->mode = mode;
    FsFile f = archive->fileSystem->Open(path, mode);
    if (f == nullptr) return false;
    if (!archive->fileSystem->IsGood(f)) {  // a handle on nothing is no open archive
        archive->fileSystem->Close(f);
        return false;
    }
    archive->file = f;
    // fetch_add returns the value before the increment, so the first open in the process gets
    // session 1.
    archive->session = g_nextSession.fetch_add(1);
    if (archive->root == nullptr) MakeRoot(archive);  // reopened after Close
    return true;
}

int32_t Archive_SetPassword(Archive* archive, const char* text) {
    archive->hasPassword = text != nullptr;
    archive->password = text != nullptr ? text : "";
    return 1;
}

void Archive_SetAddCallback(Archive* archive, ArchiveAddCallback callback, void* user) {
    archive->addCallback = callback;
    archive->addUser = user;
}

void Archive_SetReadCallback(Archive* archive, ArchiveReadCallback callback, void* user) {
    archive->readCallback = callback;
    archive->readUser = user;
}

int32_t Archive_InvokeLoadIndex(Archive* archive) { return archive->LoadIndex(); }

// Allocation failure gives null instead of an exception. The entry joins only the creation-order
// list through the tail; linking into the tree is left to LinkChild.
ArchiveEntry* Archive_NewEntry(Archive* archive, const char* name, uint64_t size, Timestamp createTime,
                               Timestamp modifyTime, Timestamp accessTime, uint8_t type, uint64_t dataPosition) {
    auto* e = new (std::nothrow) ArchiveEntry;
    if (e == nullptr) return nullptr;
    if (name != nullptr) e->name = name;
    SetAttributes(e, size, createTime, modifyTime, accessTime, type, dataPosition);
    if (archive->tail != nullptr) archive->tail->next = e;
    archive->tail = e;
    return e;
}

// After Close the root is null, so every lookup without a parent gives null.
ArchiveEntry* Archive_FindChild(Archive* archive, const char* name, ArchiveEntry* parent, bool create) {
    if (parent == nullptr) parent = archive->root;
    if (parent == nullptr) return nullptr;
    ArchiveEntry* found = FindChildNoCreate(parent, name);
    if (found != nullptr || !create) return found;
    // A created child is type 4 (not classified yet) and zero-sized until Archive_AddEntry or
    // Archive_FindPath sets its type.
    ArchiveEntry* e = Archive_NewEntry(archive, name, 0, 0, 0, 0, ARCHIVE_ENTRY_DEVICE, 0);
    if (e == nullptr) return nullptr;
    LinkChild(parent, e);
    return e;
}

// Example with separator '\': for "\a\b" start is 1, "a" is found and made a directory, start
// moves to 3, then "b" has no separator after it and its entry is returned. For "a\" the loop ends
// after "a" and returns it; for a lone "\" start equals length and null comes back.
ArchiveEntry* Archive_FindPath(Archive* archive, const char* path, bool create) {
    if (path == nullptr || archive->root == nullptr) return nullptr;
    const char sep = archive->separator;
    const size_t length = std::strlen(path);
    size_t start = path[0] == sep ? 1 : 0;
    ArchiveEntry* current = archive->root;
    ArchiveEntry* found = nullptr;
    std::string component;
    while (start < length) {
        const char* end = static_cast<const char*>(std::memchr(path + start, sep, length - start));
        const size_t stop = end != nullptr ? size_t(end - path) : length;
        component.assign(path + start, stop - start);
        ArchiveEntry* e = Archive_FindChild(archive, component.c_str(), current, create);
        // The last component keeps its type; only components followed by a separator are forced to
        // directory, even an existing file entry.
        if (e == nullptr || end == nullptr) return e;
        e->type = ARCHIVE_ENTRY_DIRECTORY;
        current = found = e;
        start = stop + 1;
    }
    return found;
}

// Every attribute is overwritten, so a directory first made implicitly by a longer path gets its
// own attributes when its record is added.
int32_t Archive_AddEntry(Archive* archive, const char* path, uint64_t size, Timestamp createTime, Timestamp modifyTime,
                         Timestamp accessTime, uint64_t owner, uint64_t group, uint64_t permission, uint8_t type,
                         uint64_t dataPosition, std::unique_ptr<ArchiveEntryInfo> formatInfo) {
    ArchiveEntry* e = Archive_FindPath(archive, path, true);
    if (e == nullptr) return 0;
    SetAttributes(e, size, createTime, modifyTime, accessTime, type, dataPosition);
    e->owner = owner;
    e->group = group;
    e->permission = permission;
    e->formatInfo = std::move(formatInfo);
    return 1;
}

void ArchiveEntry_FreeTree(ArchiveEntry* entry) {
    // Depth-first without recursion: a deep hostile path must not exhaust the
    // stack.
    if (entry == nullptr) return;
    std::vector<ArchiveEntry*> pending{entry};
    while (!pending.empty()) {
        ArchiveEntry* e = pending.back();
        pending.pop_back();
        // The children are collected before e is deleted, because their links live in e; the top
        // entry's own nextSibling is never followed.
        for (ArchiveEntry* c = e->firstChild; c != nullptr; c = c->nextSibling) pending.push_back(c);
        delete e;
    }
}

bool ArchiveEntry_RelativePath(const ArchiveEntry* entry, std::string* out) {
    return ArchiveEntry_PathBelow(entry, nullptr, out);
}

// The walk stops at base or at the root (no parent), so neither name enters the path; if base is
// no ancestor the walk runs up to the root. The entry equal to base or to the root gives an empty
// chain and false.
bool ArchiveEntry_PathBelow(const ArchiveEntry* entry, const ArchiveEntry* base, std::string* out) {
    out->clear();
    std::vector<const ArchiveEntry*> chain;
    for (const ArchiveEntry* e = entry; e != nullptr && e != base && e->parent != nullptr; e = e->parent) {
        chain.push_back(e);
    }
    if (chain.empty()) return false;
    std::reverse(chain.begin(), chain.end());
    const std::string& first = chain.front()->name;
    // Only the first component is tested whole for a leading separator; empty later components are
    // just dropped in the split below.
    if (first.empty() || first[0] == '/' || first[0] == '\\') return false;
    std::string result;
    bool firstPart = true;
    for (const ArchiveEntry* e : chain) {
        const std::string& name = e->name;
        size_t start = 0;
        // Using <= lets a trailing separator yield one empty part, which is skipped. Example:
        // "a/./b\c" splits into a, ., b, c and gives "a/b/c".
        while (start <= name.size()) {
            size_t stop = name.find_first_of("/\\", start);
            if (stop == std::string::npos) stop = name.size();
            const std::string part = name.substr(start, stop - start);
            start = stop + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") return false;
            // The drive test applies only to the first part kept: "C:x" as first part is refused,
            // while "d/C:" passes as "d/C:".
            if (firstPart && part.size() >= 2 && part[1] == ':' &&
                ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'))) {
                return false;
            }
            firstPart = false;
            if (!result.empty()) result += '/';
            result += part;
        }
    }
    if (result.empty()) return false;
    *out = std::move(result);
    return true;
}

bool ArchiveEntry_HostPath(const ArchiveEntry* entry, const std::string& targetDir, std::string* out) {
    std::string relative;
    if (!ArchiveEntry_RelativePath(entry, &relative)) {
        out->clear();
        return false;
    }
    *out = targetDir;
    // A slash is added only when missing; an empty target directory leaves the relative path
    // alone.
    if (!out->empty() && out->back() != '/') *out += '/';
    *out += relative;
    return true;
}

// Example: 04755 becomes 0755.
uint32_t ArchiveEntry_HostMode(const ArchiveEntry* entry) { return uint32_t(entry->permission & 0777); }

// ---- StoredArchive ---------------------------------------------------------

int64_t FileSystem_ReadFully(FileSystem* fs, FsFile file, void* buffer, int64_t count) {
    // Each read is capped at 1 << 30 bytes so its count fits int32; a read returning 0 or less
    // ends the loop with the short total.
    auto* out = static_cast<char*>(buffer);
    int64_t total = 0;
    while (total < count) {
        const int32_t piece = int32_t(std::min<int64_t>(count - total, 1 << 30));
        const int32_t n = fs->Read(file, out + total, piece);
        if (n <= 0) break;
        total += n;
    }
    return total;
}

bool FileSystem_WriteFully(FileSystem* fs, FsFile file, const void* bytes, size_t count) {
    const auto* in = static_cast<const char*>(bytes);
    while (count > 0) {
        // A partial write advances by the bytes taken and tries the rest; only a write of 0 or
        // less fails.
        const int32_t piece = int32_t(std::min<size_t>(count, 1 << 30));
        const int32_t n = fs->Write(file, in, piece);
        if (n <= 0) return false;
        in += n;
        count -= size_t(n);
    }
    return true;
}

ArchiveReadHandle* StoredArchive::OpenEntry(ArchiveEntry* entry) {
    // A closed archive (session 0) gives no handle. The extent list is shared, not copied, so the
    // handle keeps it alive even when the tree is freed.
    if (entry == nullptr || session == 0) return nullptr;
    auto* h = new (std::nothrow) StoredEntryHandle;
    if (h == nullptr) return nullptr;
    h->archive = this;
    h->session = session;
    h->dataOffset = EntryDataOffset(entry);
    h->size = entry->size;
    h->position = 0;
    if (auto* map = dynamic_cast<const StoredExtentMap*>(entry->formatInfo.get())) {
        h->extents = map->extents;
    }
    return h;
}

namespace {

// The largest offset the file system's int64 Seek can take; larger stored positions read as
// nothing.
constexpr uint64_t kMaxOffset = uint64_t(std::numeric_limits<int64_t>::max());

// Reads `count` stored bytes at byte offset `at` of the archive file; the bytes
// read (fewer when the archive is cut short).
int32_t ReadStored(Archive* a, uint64_t at, char* out, int32_t count) {
    // The seek must land exactly on the offset; otherwise no bytes are read.
    if (at > kMaxOffset || a->fileSystem->Seek(a->file, int64_t(at), 0) != int64_t(at)) return 0;
    return int32_t(FileSystem_ReadFully(a->fileSystem, a->file, out, count));
}

}  // namespace

int32_t StoredArchive::Read(ArchiveReadHandle* handle, void* buffer, int32_t count) {
    auto* h = dynamic_cast<StoredEntryHandle*>(handle);
    if (h == nullptr || !Archive_OwnsHandle(this, h) || buffer == nullptr) return -1;
    if (count <= 0 || h->position >= h->size) return 0;
    const uint64_t before = h->position;
    // Example: size 100, position 90, count 50 gives want 10.
    const int32_t want = int32_t(std::min<uint64_t>(uint64_t(count), h->size - h->position));
    auto* out = static_cast<char*>(buffer);
    int32_t done = 0;
    if (!h->extents) {
        // The guard keeps dataOffset + position from overflowing; if it would, done stays 0.
        if (h->dataOffset <= kMaxOffset - h->position) done = ReadStored(this, h->dataOffset + h->position, out, want);
    } else {
        const std::vector<StoredExtent>& ext = *h->extents;
        // Each pass either copies from one extent or zero-fills the hole up to the next extent or
        // the entry end. Example: extents {0,10,0} and {20,5,10}, size 30, position 5, want 20: 5
        // bytes from stored 5, 10 zeros, then 5 bytes from stored 10.
        while (done < want) {
            const uint64_t pos = h->position + uint64_t(done);
            // The last extent starting at or before pos.
            auto it = std::upper_bound(ext.begin(), ext.end(), pos,
                                       [](uint64_t p, const StoredExtent& e) { return p < e.logical; });
            if (it != ext.begin() && pos < std::prev(it)->logical + std::prev(it)->length) {
                const StoredExtent& e = *std::prev(it);
                const int32_t piece = int32_t(std::min<uint64_t>(uint64_t(want - done), e.logical + e.length - pos));
                const uint64_t stored = e.stored + (pos - e.logical);
                if (stored > kMaxOffset - h->dataOffset) break;
                const int32_t n = ReadStored(this, h->dataOffset + stored, out + done, piece);
                done += n;
                // A short stored read means the archive ends early; the bytes so far are returned.
                if (n < piece) break;
            } else {
                const uint64_t holeEnd = it != ext.end() ? it->logical : h->size;
                const int32_t piece = int32_t(std::min<uint64_t>(uint64_t(want - done), holeEnd - pos));
                std::memset(out + done, 0, size_t(piece));
                done += piece;
            }
        }
    }
    // Called for every accepted read, even one that delivered 0 bytes, with the position before
    // it.
    if (readCallback != nullptr) readCallback(readUser, buffer, done, before);
    h->position += uint64_t(done);
    return done;
}

bool Archive_SeekPosition(uint64_t* position, uint64_t size, int64_t offset, int32_t whence) {
    const int64_t end = int64_t(std::min(size, kMaxOffset));
    int64_t base;
    switch (whence) {
        case 0: base = 0; break;
        case 1: base = int64_t(std::min(*position, kMaxOffset)); break;
        case 2: base = end; break;
        default: return false;
    }
    int64_t target;
    // An overflowing sum saturates toward the nearer bound. Example: size 100, position 40, whence
    // 1, offset -50 gives -10, clamped to 0; offset 200 from 0 gives 100.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : end;
    *position = uint64_t(std::clamp<int64_t>(target, 0, end));
    return true;
}

int64_t StoredArchive::Seek(ArchiveReadHandle* handle, int64_t offset, int32_t whence) {
    auto* h = dynamic_cast<StoredEntryHandle*>(handle);
    if (h == nullptr || !Archive_OwnsHandle(this, h)) return -1;
    Archive_SeekPosition(&h->position, h->size, offset, whence);  // another whence keeps the position
    return int64_t(h->position);
}

// Size and Tell answer from the handle alone, without the session check, so they still work after
// the archive closes.
int64_t StoredArchive::Size(ArchiveReadHandle* handle) {
    auto* h = dynamic_cast<StoredEntryHandle*>(handle);
    return h == nullptr ? -1 : int64_t(std::min(h->size, kMaxOffset));
}

int64_t StoredArchive::Tell(ArchiveReadHandle* handle) {
    auto* h = dynamic_cast<StoredEntryHandle*>(handle);
    return h == nullptr ? -1 : int64_t(h->position);
}

// Deleting through the base's virtual destructor frees the shared extent list reference too; null
// is allowed.
void StoredArchive::CloseEntry(ArchiveReadHandle* handle) { delete handle; }

bool StoredArchive::SeekToEnd() {
    return fileSystem != nullptr && file != nullptr && fileSystem->Seek(file, 0, 2) >= 0;
}

bool StoredArchive::WriteAll(const void* bytes, size_t count) {
    return FileSystem_WriteFully(fileSystem, file, bytes, count);
}

// ---- ArchiveSource ---------------------------------------------------------

bool ArchiveSource::Stat(FileInfoRecord* info) {
    // The record is zeroed first so a failed or refused stat leaves no stale fields.
    std::memset(info, 0, sizeof(*info));
    if (path_ == nullptr || path_[0] == '\0') return false;
    return fs_ != nullptr ? fs_->Stat(path_, info) : File_GetInfo(path_, info);
}

bool ArchiveSource::Open() {
    // Closing first keeps a repeated Open from leaving the previous file open.
    Close();
    if (fs_ != nullptr) {
        fsFile_ = fs_->Open(path_, FS_OPEN_READ);
        if (fsFile_ != nullptr && fs_->IsGood(fsFile_)) return true;
        Close();
        return false;
    }
    hostFile_ = File_Open(path_, FILE_OPEN_READ);
    return hostFile_ != FILE_INVALID;
}

bool ArchiveSource::Rewind() {
    // True only when the seek returns 0; with nothing open the result is false.
    if (fsFile_ != nullptr) return fs_->Seek(fsFile_, 0, 0) == 0;
    return hostFile_ != FILE_INVALID && File_Seek(hostFile_, 0, 0) == 0;
}

int32_t ArchiveSource::Read(void* buffer, int32_t count) {
    if (fsFile_ != nullptr) return fs_->Read(fsFile_, buffer, count);
    if (hostFile_ != FILE_INVALID) return File_Read(hostFile_, buffer, count);
    return -1;
}

void ArchiveSource::Close() {
    if (fsFile_ != nullptr) fs_->Close(fsFile_);
    fsFile_ = nullptr;
    if (hostFile_ != FILE_INVALID) File_Close(hostFile_);
    hostFile_ = FILE_INVALID;
}

int32_t ArchiveSource::OwnerName(char* buffer, int32_t size) {
    // Owner and group names come only from a file system file; a platform file gives 0.
    return fsFile_ != nullptr ? fs_->GetOwnerName(fsFile_, buffer, size) : 0;
}

int32_t ArchiveSource::GroupName(char* buffer, int32_t size) {
    return fsFile_ != nullptr ? fs_->GetGroupName(fsFile_, buffer, size) : 0;
}
