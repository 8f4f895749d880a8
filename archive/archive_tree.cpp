// The archive manager's whole-tree operations: extracting one entry or a
// subtree to the host, and adding a host directory tree to an archive.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_manager.h"
#include "host/filesys.h"
#include "platform/fileio.h"

namespace {

constexpr int32_t kCopyPiece = 64 * 1024;
// The directory walker keeps at most this many bytes of its pattern.
constexpr size_t kMaxWalkPattern = 511;

std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a.back() == '/' || a.back() == '\\' ? a + b : a + "/" + b;
}

// The parts of a relative path made by ArchiveEntry_PathBelow ("/" between).
std::vector<std::string> Parts(const std::string& relative) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t stop = relative.find('/', start);
        if (stop == std::string::npos) stop = relative.size();
        parts.push_back(relative.substr(start, stop - start));
        start = stop + 1;
    }
    return parts;
}

// What extraction makes of an entry. Entries whose mode carries file-type
// bits (zip and pack record the whole Unix mode) are judged by them too: a
// link, FIFO or device recorded that way is no file to write.
enum class EntryKind { kFile, kDirectory, kSkipped };

EntryKind KindOf(const ArchiveEntry* e) {
    constexpr uint64_t kTypeBits = 0170000, kRegular = 0100000, kDirectory = 0040000;
    if (e->type == ARCHIVE_ENTRY_DIRECTORY) return EntryKind::kDirectory;
    if (e->type != ARCHIVE_ENTRY_FILE) return EntryKind::kSkipped;
    const uint64_t type = e->permission & kTypeBits;
    if (type == kDirectory) return EntryKind::kDirectory;
    if (type != 0 && type != kRegular) return EntryKind::kSkipped;
    // A zip's directory record: a name ending in "/".
    if (e->size == 0 && !e->name.empty() && (e->name.back() == '/' || e->name.back() == '\\')) {
        return EntryKind::kDirectory;
    }
    return EntryKind::kFile;
}

// Copies the entry's data through `write` (bytes, count) -> bool; true when
// the whole entry came and was written.
template <typename Write> bool CopyEntry(Archive* a, ArchiveEntry* entry, Write write) {
    ArchiveReadHandle* h = a->OpenEntry(entry);
    if (h == nullptr) return false;
    std::vector<char> buffer(kCopyPiece);
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const int32_t n = a->Read(h, buffer.data(), kCopyPiece);
        if (n == 0) break;
        if (n < 0 || !write(buffer.data(), n)) {
            ok = false;
            break;
        }
        total += uint64_t(n);
    }
    a->CloseEntry(h);
    return ok && total == entry->size;
}

// Mode (permission bits only, when the entry has any) and times of an open
// host file or directory.
void ApplyHostAttributes(int32_t fd, const ArchiveEntry* e) {
    if (e->permission != 0) Platform_SetFileMode(fd, ArchiveEntry_HostMode(e));
    File_SetTimesByHandle(fd, e->createTime, e->modifyTime, e->accessTime);
}

// Extracts an entry into a new file `name` of the open directory.
bool ExtractIntoDir(Archive* a, ArchiveEntry* entry, int32_t dir, const char* name) {
    const int32_t fd = Platform_FileCreateAt(dir, name);
    if (fd < 0) return false;
    const bool ok = CopyEntry(a, entry, [fd](const char* p, int32_t n) { return File_Write(fd, p, n) == n; });
    ApplyHostAttributes(fd, entry);
    Platform_FileClose(fd);
    return ok;
}

// Extracts an entry into `path` through a file system.
bool ExtractThroughFs(Archive* a, ArchiveEntry* entry, const std::string& path, FileSystem* fs) {
    if (Platform_IsSymlink(path.c_str())) return false;  // never written through
    FsFile f = fs->Open(path.c_str(), FS_OPEN_CREATE);
    if (f == nullptr) return false;
    if (!fs->IsGood(f)) {
        fs->Close(f);
        return false;
    }
    const bool ok =
        CopyEntry(a, entry, [fs, f](const char* p, int32_t n) { return FileSystem_WriteFully(fs, f, p, size_t(n)); });
    if (entry->permission != 0) fs->SetPermission(f, ArchiveEntry_HostMode(entry));
    fs->SetGroup(f, entry->group);
    fs->SetOwner(f, entry->owner);
    if (int64_t(entry->createTime) > 0) fs->SetCreateTime(f, entry->createTime);
    if (int64_t(entry->modifyTime) > 0) fs->SetModifyTime(f, entry->modifyTime);
    if (int64_t(entry->accessTime) > 0) fs->SetAccessTime(f, entry->accessTime);
    fs->Close(f);
    return ok;
}

// Where a subtree is extracted: a host directory reached through the
// platform (opened once; paths below it are walked one part at a time
// without following links) or a path of a target file system.
class ExtractTarget {
public:
    ExtractTarget(std::string base, FileSystem* fs) : base_(std::move(base)), fs_(fs) {
        if (fs_ == nullptr) {
            dir_ = Platform_DirOpen(base_.c_str());
        } else {
            FileInfoRecord info;
            good_ = fs_->Stat(base_.c_str(), &info) && info.type == FILEINFO_DIRECTORY;
        }
    }
    ~ExtractTarget() {
        if (dir_ >= 0) Platform_FileClose(dir_);
    }
    ExtractTarget(const ExtractTarget&) = delete;
    ExtractTarget& operator=(const ExtractTarget&) = delete;

    bool Good() const { return fs_ != nullptr ? good_ : dir_ >= 0; }

    bool MakeDirectory(const std::vector<std::string>& parts) {
        if (fs_ != nullptr) return PrepareFsDirs(parts, parts.size());
        const int32_t fd = OpenHostDir(parts, parts.size(), true);
        if (fd < 0) return false;
        Platform_FileClose(fd);
        return true;
    }

    void FinishDirectory(const std::vector<std::string>& parts, const ArchiveEntry* e) {
        if (fs_ != nullptr) return;  // a file system sets no attributes of directories
        const int32_t fd = OpenHostDir(parts, parts.size(), false);
        if (fd < 0) return;
        ApplyHostAttributes(fd, e);
        Platform_FileClose(fd);
    }

    bool ExtractFile(Archive* a, ArchiveEntry* e, const std::vector<std::string>& parts) {
        if (fs_ != nullptr) {
            if (!PrepareFsDirs(parts, parts.size() - 1)) return false;
            std::string path = base_;
            for (const std::string& p : parts) path = Join(path, p);
            return ExtractThroughFs(a, e, path, fs_);
        }
        const int32_t fd = OpenHostDir(parts, parts.size() - 1, true);
        if (fd < 0) return false;
        const bool ok = ExtractIntoDir(a, e, fd, parts.back().c_str());
        Platform_FileClose(fd);
        return ok;
    }

private:
    // The directory of the first `count` parts below the base (made where
    // missing with `create`); -1 when a part is a link or not a directory.
    int32_t OpenHostDir(const std::vector<std::string>& parts, size_t count, bool create) {
        int32_t fd = Platform_DirOpenAt(dir_, ".", false);
        for (size_t i = 0; i < count && fd >= 0; i++) {
            const int32_t next = Platform_DirOpenAt(fd, parts[i].c_str(), create);
            Platform_FileClose(fd);
            fd = next;
        }
        return fd;
    }

    // Makes the directories of the first `count` parts through the file
    // system; false when one is a symbolic link, not a directory, or cannot
    // be made.
    bool PrepareFsDirs(const std::vector<std::string>& parts, size_t count) {
        std::string path = base_;
        for (size_t i = 0; i < count; i++) {
            const std::string next = Join(path, parts[i]);
            if (Platform_IsSymlink(next.c_str())) return false;
            FileInfoRecord info;
            if (fs_->Stat(next.c_str(), &info)) {
                if (info.type != FILEINFO_DIRECTORY) return false;
            } else {
                FsDir d = fs_->OpenDir(path.c_str());
                const bool made = d != nullptr && fs_->MakeDir(d, parts[i].c_str());
                if (d != nullptr) fs_->CloseDir(d);
                if (!made) return false;
            }
            path = next;
        }
        return true;
    }

    std::string base_;
    FileSystem* fs_;
    int32_t dir_ = -1;
    bool good_ = false;
};

// The names of a directory's entries, through the file system or the
// platform's walker; false when the directory cannot be listed.
bool ListDirectory(const std::string& path, FileSystem* fs, std::vector<std::string>* names) {
    const std::string pattern = Join(path, "*");
    if (pattern.size() > kMaxWalkPattern) return false;  // the walker would list a cut path
    FileInfoRecord info;
    if (fs != nullptr) {
        FsDir d = fs->OpenDir(pattern.c_str());
        if (d == nullptr) return false;
        while (fs->ReadDir(d, &info)) names->push_back(info.name);
        fs->CloseDir(d);
    } else {
        DirWalker* w = DirWalker_Open(pattern.c_str());
        if (w == nullptr) return false;
        while (DirWalker_Next(w, &info)) names->push_back(info.name);
        DirWalker_Close(w);
    }
    std::sort(names->begin(), names->end());
    return true;
}

bool StatPath(const std::string& path, FileSystem* fs, FileInfoRecord* info) {
    std::memset(info, 0, sizeof(*info));
    return fs != nullptr ? fs->Stat(path.c_str(), info) : File_GetInfo(path.c_str(), info);
}

}  // namespace

bool ArchiveManager_ExtractEntry(ArchiveManager* m, ArchiveEntry* entry, const char* target, FileSystem* targetFs) {
    if (m->archive == nullptr || entry == nullptr || target == nullptr || target[0] == '\0') return false;
    if (targetFs != nullptr) return ExtractThroughFs(m->archive, entry, target, targetFs);
    const std::string path = target;
    const size_t slash = path.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return false;
    const int32_t fd = Platform_DirOpen(dir.c_str());
    if (fd < 0) return false;
    const bool ok = ExtractIntoDir(m->archive, entry, fd, name.c_str());
    Platform_FileClose(fd);
    return ok;
}

int32_t ArchiveManager_ExtractTree(ArchiveManager* m, ArchiveEntry* directory, const char* targetDir,
                                   FileSystem* targetFs, const char* relative) {
    if (m->archive == nullptr || directory == nullptr || targetDir == nullptr || targetDir[0] == '\0') return 0;
    ExtractTarget target(Join(targetDir, relative != nullptr ? relative : ""), targetFs);
    if (!target.Good()) return 0;

    // Depth first in the tree's order without recursion (a hostile archive
    // may nest deeply). The attributes of directories are set at the end,
    // the last made first: writing into a directory (or making one inside it)
    // changes its time, and a zip may list a directory before its contents
    // or after them.
    std::vector<ArchiveEntry*> stack;
    auto pushChildren = [&stack](ArchiveEntry* parent) {
        const size_t first = stack.size();
        for (ArchiveEntry* c = parent->firstChild; c != nullptr; c = c->nextSibling) stack.push_back(c);
        std::reverse(stack.begin() + std::ptrdiff_t(first), stack.end());
    };
    pushChildren(directory);
    std::vector<std::pair<std::vector<std::string>, const ArchiveEntry*>> directories;
    int32_t extracted = 0;
    std::string relativePath;
    while (!stack.empty()) {
        ArchiveEntry* e = stack.back();
        stack.pop_back();
        if (!ArchiveEntry_PathBelow(e, directory, &relativePath)) continue;  // "..", absolute, drive
        std::vector<std::string> parts = Parts(relativePath);
        const EntryKind kind = KindOf(e);
        if (kind == EntryKind::kDirectory) {
            if (!target.MakeDirectory(parts)) continue;
            directories.emplace_back(std::move(parts), e);
            pushChildren(e);
        } else if (kind == EntryKind::kFile) {
            if (target.ExtractFile(m->archive, e, parts)) extracted++;
        }
    }
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) target.FinishDirectory(it->first, it->second);
    return extracted;
}

int32_t ArchiveManager_AddDirectoryTree(ArchiveManager* m, const char* sourceDir, FileSystem* sourceFs,
                                        const char* relative) {
    if (m->archive == nullptr || sourceDir == nullptr || sourceDir[0] == '\0') return 0;
    Archive* a = m->archive;
    const std::string source = sourceDir;
    FileInfoRecord info;
    const std::string top = relative != nullptr ? relative : "";
    if (!StatPath(Join(source, top), sourceFs, &info) || info.type != FILEINFO_DIRECTORY) return 0;

    // One frame per directory being walked: its path relative to the source
    // and its sorted listing. A directory is added before what it holds, as
    // zip and tar tools write them (an unzip that meets the contents first
    // makes the directory itself and then keeps neither its mode nor its time).
    struct Frame {
        std::string relative;
        std::vector<std::string> names;
        size_t next = 0;
    };
    bool complete = true;
    std::vector<Frame> frames(1);
    frames[0].relative = top;
    if (!ListDirectory(Join(source, top), sourceFs, &frames[0].names)) return 0;
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next == f.names.size()) {
            frames.pop_back();
            continue;
        }
        const std::string name = Join(f.relative, f.names[f.next++]);
        const std::string path = Join(source, name);
        if (!StatPath(path, sourceFs, &info)) {
            complete = false;
        } else if (info.type == FILEINFO_DIRECTORY) {
            if (Platform_IsSymlink(path.c_str())) continue;  // not followed
            if (a->AddDirectory(path.c_str(), name.c_str(), sourceFs) != 1) complete = false;
            Frame child;
            child.relative = name;
            if (!ListDirectory(path, sourceFs, &child.names)) complete = false;
            frames.push_back(std::move(child));  // invalidates f
        } else if (info.type == FILEINFO_FILE) {
            if (a->AddFile(path.c_str(), name.c_str(), sourceFs) != 1) complete = false;
        }
    }
    return complete ? 1 : 0;
}
