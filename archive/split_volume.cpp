/*
 * Keeps one logical file across numbered volume files of an inner file system. Open splits the
 * path into dir, name and ext, settles the mode and opens volume 0 through SwitchTo, the only
 * routine that opens inner files; SwitchTo also records the volumes met (reads) or made (writes)
 * and finds the last one. Read, Write and Seek move a position within the current volume and call
 * SwitchTo when it runs past that volume's end. innerPos spares inner seeks between consecutive
 * transfers. Joined positions come from StartOf: the recorded sizes for reads, index times the
 * limit for writes.
 */
#include "archive/split_volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "host/filesys.h"

namespace {

// Saturation value: joined offsets and seek targets stop here instead of overflowing.
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// Per-open state behind each FsFile this file system returns; from a successful Open until Close,
// `file` holds the current volume.
struct VolumeHandle {
    FileSystem* inner = nullptr;
    FsFile file = nullptr;  // the open volume
    uint32_t flags = 0;
    // Above 0 a writer splits at this many bytes, 0 makes a reader follow volumes, and anything
    // else gives a single file (see VolumeMode).
    int32_t limit = 0;  // volume size limit copied at open
    bool write = false;
    bool append = false;  // single-file write handle whose writes go to the end
    int32_t index = 0;
    int64_t room = 0;  // room left in the volume (volume-mode writes)
    std::string dir, name, ext;
    bool hasDot = false;  // the opened name had an extension dot
    std::string volumeName;
    VolumeNameCallback callback = nullptr;
    void* user = nullptr;
    int64_t pos = 0;        // within the open volume
    int64_t size = 0;       // of the open volume
    // SyncInner skips the inner Seek while this equals pos; a failed transfer or a volume switch
    // sets it to -1, so the next transfer seeks first.
    int64_t innerPos = -1;  // where the inner handle stands, -1 unknown

    // Volumes met so far, from volume 0 on: names and sizes (reads), and for
    // volume-mode writes the number of volumes made by this handle.
    std::vector<std::string> names;
    std::vector<int64_t> sizes;
    // Once set, SwitchTo refuses any read volume past it.
    int32_t last = -1;  // index of the last volume once known (reads)
    // Writer volumes opened so far: those below this are reopened for update, and only index ==
    // created is made new.
    int32_t created = 0;
    int64_t writtenEnd = 0;  // joined size of what a volume-mode writer holds
};

VolumeHandle* AsHandle(FsFile f) { return static_cast<VolumeHandle*>(f); }

// A writer splits when limit > 0 and a reader follows volumes only when limit == 0, so the default
// of -1 gives a single file either way.
bool VolumeMode(const VolumeHandle* h) { return h->write ? h->limit > 0 : h->limit == 0; }

// An empty directory leaves the file alone, and a directory already ending in either separator
// gets no extra '/'; e.g. ("/", "a.zip") gives "/a.zip".
std::string Join(const std::string& dir, const std::string& file) {
    if (dir.empty()) return file;
    if (dir.back() == '/' || dir.back() == '\\') return dir + file;
    return dir + "/" + file;
}

// The plain name: the file part exactly as it was opened.
std::string PlainName(const VolumeHandle* h) {
    std::string file = h->name;
    if (h->hasDot) file += "." + h->ext;
    return Join(h->dir, file);
}

// b is a size or a position, so it is never negative here; the sum stops at kMax64.
int64_t SaturatingAdd(int64_t a, int64_t b) { return a > kMax64 - b ? kMax64 : a + b; }

// Joined offset of the start of volume v (v <= sizes.size()).
int64_t StartOf(const VolumeHandle* h, int32_t v) {
    // Writer volumes are placed at v * limit, the same layout Seek assumes; e.g. limit 1000, v 3
    // starts at 3000.
    if (h->write) return int64_t(v) * h->limit;
    int64_t start = 0;
    for (int32_t i = 0; i < v && i < int32_t(h->sizes.size()); i++) start = SaturatingAdd(start, h->sizes[i]);
    return start;
}

// The file name of volume `index` and whether it is a numbered one.
bool VolumeName(const VolumeHandle* h, int32_t index, std::string* out) {
    // Outside volume mode only the plain name exists. A callback's name always counts as numbered,
    // so the plain-name end rule in SwitchTo never applies to it.
    if (!VolumeMode(h)) {
        *out = PlainName(h);
        return false;
    }
    if (h->callback != nullptr) {
        out->clear();
        h->callback(h->user, h->flags, index, h->dir.c_str(), h->name.c_str(), h->ext.c_str(), out);
        return true;
    }
    if (SplitVolume_FormatVolumeName(h->flags, index, h->dir, h->name, h->ext, out)) return true;
    *out = PlainName(h);
    return false;
}

// Opens volume v and makes it the current one; false (nothing changed) when
// it cannot be opened. Reads may only move to a volume met before or to the
// one after the last met; writes to one made before or to the next new one.
bool SwitchTo(VolumeHandle* h, int32_t v) {
    // A single-file handle only ever has volume 0.
    if (v < 0 || v >= SPLITVOLUME_MAX_VOLUMES) return false;
    if (!VolumeMode(h) && v != 0) return false;
    uint32_t innerFlags;
    std::string name;
    bool numbered = false;
    if (h->write) {
        if (v > h->created) return false;
        VolumeName(h, v, &name);
        // A volume made earlier is reopened for update so its bytes stay; the next new one is
        // created, or opened for append by a single-file append handle.
        innerFlags = v < h->created ? FS_OPEN_UPDATE : h->append ? FS_OPEN_APPEND : FS_OPEN_CREATE;
    } else {
        if (v > int32_t(h->sizes.size())) return false;
        if (h->last >= 0 && v > h->last) return false;
        // Volumes met before keep the name they were opened under, so returning to them does not
        // depend on which files exist now.
        if (v < int32_t(h->names.size())) {
            name = h->names[v];
        } else {
            numbered = VolumeName(h, v, &name);
            // A name met before would read the same bytes again: the chain ends.
            if (name.empty() || std::find(h->names.begin(), h->names.end(), name) != h->names.end()) {
                if (v > 0) h->last = v - 1;
                return false;
            }
        }
        innerFlags = FS_OPEN_READ;
    }
    // When the next unmet read volume fails to open, the one before becomes last; a failure on
    // volume 0 records nothing and makes Open fail.
    FsFile f = h->inner->Open(name.c_str(), innerFlags);
    if (f == nullptr || !h->inner->IsGood(f)) {
        if (f != nullptr) h->inner->Close(f);
        if (!h->write && v == int32_t(h->sizes.size()) && v > 0) h->last = v - 1;
        return false;
    }
    int64_t size = h->inner->Length(f);
    if (size < 0) size = 0;
    // The old volume is closed only after the new one opened, so a failed switch leaves the handle
    // as it was.
    if (h->file != nullptr) h->inner->Close(h->file);
    h->file = f;
    h->index = v;
    h->pos = 0;
    h->size = size;
    h->innerPos = -1;
    h->volumeName = name;
    // room restarts at the full limit on every switch, including to a volume reopened for update,
    // so writing there starts over at position 0.
    h->room = h->limit > 0 ? h->limit : 0;
    if (h->write) {
        if (v == h->created) h->created++;
        if (h->append) h->pos = size;
    } else {
        if (v == int32_t(h->sizes.size())) {
            h->names.push_back(name);
            h->sizes.push_back(size);
            // A volume found under the plain name ends the chain: after disk.z01 and disk.z02,
            // volume 2 finds no numbered form, opens disk.zip, and that volume becomes last.
            if (VolumeMode(h) && h->callback == nullptr && !numbered) h->last = v;
        } else {
            h->sizes[v] = size;
        }
        // Once the joined start saturates, no later byte could be addressed.
        if (StartOf(h, v) == kMax64) h->last = v;  // nothing could follow
    }
    return true;
}

// Moves the inner handle to the position when it is not there already.
bool SyncInner(VolumeHandle* h) {
    if (h->innerPos == h->pos) return true;
    if (h->inner->Seek(h->file, h->pos, 0) != h->pos) {
        h->innerPos = -1;
        return false;
    }
    h->innerPos = h->pos;
    return true;
}

// Counts an inner transfer of n bytes; false when nothing moved (the inner
// position is then unknown).
bool Advance(VolumeHandle* h, int32_t n, int32_t* total) {
    // A count of zero or less (end or error) stops the caller's loop, and the inner position
    // becomes unknown.
    if (n <= 0) {
        h->innerPos = -1;
        return false;
    }
    h->pos += n;
    h->innerPos = h->pos;
    *total += n;
    return true;
}

// Joined size of a read handle: walks to the last volume and comes back.
int64_t JoinedReadSize(VolumeHandle* h) {
    // Stepping forward opens every remaining volume, which also fixes `last`. The handle then goes
    // back to its volume with its position clamped; e.g. sizes 100, 50 and 70 give 150 + 70 = 220.
    if (!VolumeMode(h)) return h->size;
    const int32_t index = h->index;
    const int64_t pos = h->pos;
    while (SwitchTo(h, h->index + 1)) {}
    const int64_t total = SaturatingAdd(StartOf(h, h->index), h->size);
    if (h->index != index && SwitchTo(h, index)) h->pos = std::min(pos, h->size);
    return total;
}

// Places a read handle at a joined target, clamped to [0, joined size].
int64_t PlaceRead(VolumeHandle* h, int64_t target) {
    if (target < 0) target = 0;
    if (!VolumeMode(h)) {
        h->pos = std::min(target, h->size);
        return h->pos;
    }
    // The first volume met so far that holds the target...
    int64_t start = 0;
    int32_t v = 0;
    for (; v < int32_t(h->sizes.size()); v++) {
        const int64_t end = SaturatingAdd(start, h->sizes[v]);
        if (target < end) break;
        if (v + 1 == int32_t(h->sizes.size())) break;
        start = end;
    }
    if (v >= int32_t(h->sizes.size())) v = int32_t(h->sizes.size()) - 1;
    // When that volume cannot be reopened, the handle stays where it is and its joined position is
    // returned.
    if (v != h->index && !SwitchTo(h, v)) return StartOf(h, h->index) + h->pos;
    start = StartOf(h, h->index);
    // ...or one after them.
    while (target - start >= h->size && SwitchTo(h, h->index + 1)) start = StartOf(h, h->index);
    h->pos = std::min(target - start, h->size);
    return start + h->pos;
}

int64_t JoinedTell(const VolumeHandle* h) { return SaturatingAdd(StartOf(h, h->index), h->pos); }

}  // namespace

// Without the read and append bits the name is built without looking at the disk: index 0 of
// "out", "disk", "zip" gives "out/disk.001.zip". Otherwise File_Exists on the host, not the inner
// file system, picks the first candidate that exists.
bool SplitVolume_FormatVolumeName(uint32_t flags, int32_t index, const std::string& dir, const std::string& name,
                                  const std::string& ext, std::string* out) {
    char number[16];
    const int32_t n = index + 1;
    if ((flags & (FS_OPEN_READ | FS_OPEN_APPEND)) == 0) {
        std::snprintf(number, sizeof(number), ".%03d", n);
        *out = Join(dir, name + number + (ext.empty() ? "" : "." + ext));
        return true;
    }
    std::vector<std::string> forms;
    std::snprintf(number, sizeof(number), "%02d", n);
    // The two-digit form grows to three digits past 99, e.g. index 99 gives "disk.z100".
    forms.push_back(name + "." + (ext.empty() ? "" : ext.substr(0, 1)) + number);
    std::snprintf(number, sizeof(number), "%03d", n);
    if (!ext.empty()) forms.push_back(name + "." + ext + "." + number);
    forms.push_back(name + "." + number);
    if (!ext.empty()) forms.push_back(name + "." + number + "." + ext);
    for (const std::string& form : forms) {
        std::string path = Join(dir, form);
        if (File_Exists(path.c_str())) {
            *out = path;
            return true;
        }
    }
    return false;
}

// Handles opened later copy these values, so a handle already open keeps the inner file system,
// limit and callback it started with.
int32_t SplitVolume_Configure(SplitVolumeFileSystem* fs, FileSystem* inner, int32_t volumeSize,
                              VolumeNameCallback callback, void* user) {
    fs->inner = inner;
    fs->volumeSize = volumeSize;
    fs->nameCallback = callback;
    fs->nameUser = user;
    return 1;
}

FsFile SplitVolumeFileSystem::Open(const char* path, uint32_t flags) {
    if (inner == nullptr || path == nullptr || path[0] == '\0') return nullptr;
    auto* h = new (std::nothrow) VolumeHandle;
    if (h == nullptr) return nullptr;
    const std::string p = path;
    // A path such as "/x.zip" keeps "/" as its directory, so Join rebuilds the same path.
    const size_t sep = p.find_last_of("/\\");
    std::string file = p;
    if (sep != std::string::npos) {
        h->dir = p.substr(0, sep == 0 ? 1 : sep);
        file = p.substr(sep + 1);
    }
    // Only the last dot divides name from extension: "a.tar.gz" gives "a.tar" and "gz", and
    // "readme" has no dot for PlainName to add back.
    const size_t dot = file.rfind('.');
    h->hasDot = dot != std::string::npos;
    h->name = h->hasDot ? file.substr(0, dot) : file;
    h->ext = h->hasDot ? file.substr(dot + 1) : std::string();
    h->inner = inner;
    h->flags = flags;
    // The read bit wins over create, as in the host's own open: a handle asked
    // to read and create reads and never empties the file.
    h->write = (flags & FS_OPEN_CREATE) != 0 && (flags & FS_OPEN_READ) == 0;
    h->limit = volumeSize;
    // Only single-file writers append; a volume-mode writer creates its new volumes.
    h->append = h->write && (flags & FS_OPEN_APPEND) != 0 && !VolumeMode(h);
    h->callback = nameCallback;
    h->user = nameUser;
    if (!SwitchTo(h, 0)) {
        delete h;
        return nullptr;
    }
    return h;
}

bool SplitVolumeFileSystem::IsGood(FsFile file) {
    VolumeHandle* h = AsHandle(file);
    if (h == nullptr || h->inner == nullptr || h->file == nullptr) return false;
    return h->inner->IsGood(h->file);
}

int32_t SplitVolumeFileSystem::Read(FsFile file, void* buffer, int32_t count) {
    VolumeHandle* h = AsHandle(file);
    if (h == nullptr || h->file == nullptr || h->write || h->inner == nullptr) return -1;
    if (buffer == nullptr || count <= 0) return 0;
    auto* out = static_cast<char*>(buffer);
    const bool volumes = VolumeMode(h);
    int32_t total = 0;
    // In volume mode each inner read is capped at what is left in the current volume, and reaching
    // its end moves to the next one until none opens. A single-file read stops on its first short
    // read, and its recorded size grows if the file grew after opening.
    while (total < count) {
        int64_t want = count - total;
        if (volumes) {
            if (h->pos >= h->size) {
                if (!SwitchTo(h, h->index + 1)) break;
                continue;
            }
            want = std::min(want, h->size - h->pos);
        }
        if (!SyncInner(h)) break;
        const int32_t n = h->inner->Read(h->file, out + total, int32_t(want));
        if (!Advance(h, n, &total)) break;
        if (!volumes && h->pos > h->size) h->size = h->pos;
        if (!volumes && n < want) break;
    }
    return total;
}

int32_t SplitVolumeFileSystem::Write(FsFile file, const void* buffer, int32_t count) {
    VolumeHandle* h = AsHandle(file);
    if (h == nullptr || h->file == nullptr || !h->write || h->inner == nullptr) return -1;
    if (buffer == nullptr || count <= 0) return 0;
    const auto* in = static_cast<const char*>(buffer);
    const bool volumes = VolumeMode(h);
    int32_t total = 0;
    while (total < count) {
        int64_t piece = count - total;
        // Each piece is capped at the room left, and a full volume moves to the next; e.g. limit
        // 1000, pos 900 and 250 bytes put 100 here and 150 in the next volume.
        if (volumes) {
            if (h->room <= 0) {
                if (!SwitchTo(h, h->index + 1)) break;
                continue;
            }
            piece = std::min(piece, h->room);
        }
        if (h->append) {
            h->pos = h->size;
            h->innerPos = h->pos;  // every write lands at the end anyway
        } else if (!SyncInner(h)) {
            break;
        }
        const int32_t n = h->inner->Write(h->file, in + total, int32_t(piece));
        if (!Advance(h, n, &total)) break;
        if (h->pos > h->size) h->size = h->pos;
        if (volumes) {
            // room follows the position, not the bytes written, so after a Seek back into a volume
            // only the rest of it is filled before moving on.
            h->room = h->limit - h->pos;
            h->writtenEnd = std::max(h->writtenEnd, JoinedTell(h));
        }
    }
    return total;
}

int64_t SplitVolumeFileSystem::Length(FsFile file) {
    VolumeHandle* h = AsHandle(file);
    if (h == nullptr || h->file == nullptr || h->inner == nullptr) return -1;
    // A volume-mode writer reports the furthest joined byte written, or its position if that lies
    // further. A reader may open every remaining volume to answer.
    if (h->write) return VolumeMode(h) ? std::max(h->writtenEnd, JoinedTell(h)) : h->size;
    return JoinedReadSize(h);
}

int64_t SplitVolumeFileSystem::Tell(FsFile file) {
    VolumeHandle* h = AsHandle(file);
    if (h == nullptr) return -1;
    return JoinedTell(h);
}

int64_t SplitVolumeFileSystem::Seek(FsFile file, int64_t offset, int32_t whence) {
    VolumeHandle* h = AsHandle(file);
    if (h == nullptr || h->file == nullptr || h->inner == nullptr || whence < 0 || whence > 2) return -1;
    int64_t base = 0;
    if (whence == 1) base = JoinedTell(h);
    if (whence == 2) base = Length(file);
    int64_t target;
    // An overflowing target saturates: at 0 for a negative offset, else at kMax64.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : kMax64;
    if (!h->write) return PlaceRead(h, target);
    if (target < 0) target = 0;
    if (!VolumeMode(h)) {
        // A single-file writer cannot seek past its size; an append handle ignores the seek and
        // reports where it stands.
        if (!h->append) h->pos = std::min(target, h->size);
        return h->pos;
    }
    // Volume-mode writes: volume v holds the joined bytes [v*limit, (v+1)*limit).
    target = std::min(target, std::max(h->writtenEnd, JoinedTell(h)));
    // With limit 1000, writtenEnd 2500 and three volumes made: target 2000 opens volume 2 at 0,
    // and target 9000 clamps to 2500, landing in volume 2 at 500. With one volume made, target
    // 1000 stays in volume 0 at 1000 with no room left, so the next write opens volume 1.
    int32_t v = int32_t(std::min<int64_t>(target / h->limit, SPLITVOLUME_MAX_VOLUMES - 1));
    if (v >= h->created) v = h->created - 1;
    if (v != h->index && !SwitchTo(h, v)) return JoinedTell(h);
    h->pos = std::min(target - StartOf(h, v), int64_t(h->limit));
    h->room = h->limit - h->pos;
    return JoinedTell(h);
}

// Returns 1 in every case, a null handle included.
int32_t SplitVolumeFileSystem::Close(FsFile file) {
    VolumeHandle* h = AsHandle(file);
    if (h == nullptr) return 1;
    if (h->inner != nullptr && h->file != nullptr) h->inner->Close(h->file);
    delete h;
    return 1;
}

// A 10-byte volume name with size 8 copies 7 bytes, adds no terminator and returns 10.
int32_t SplitVolumeFileSystem::GetPath(FsFile file, char* buffer, int32_t size) {
    VolumeHandle* h = AsHandle(file);
    if (h == nullptr) return -1;
    if (buffer != nullptr && size >= 2) {
        const size_t n = std::min(h->volumeName.size(), size_t(size) - 1);
        std::memcpy(buffer, h->volumeName.data(), n);
        if (n == h->volumeName.size()) buffer[n] = '\0';
    }
    return int32_t(h->volumeName.size());
}

// Metadata calls go to the volume open now, not to the joined file; a null handle gives 0.
#define QV_FORWARD(result, op, params, args)                                     \
    result SplitVolumeFileSystem::op params {                                    \
        VolumeHandle* h = AsHandle(file);                                        \
        if (h == nullptr || h->inner == nullptr || h->file == nullptr) return 0; \
        return h->inner->op args;                                                \
    }
QV_FORWARD(Timestamp, GetCreateTime, (FsFile file), (h->file))
QV_FORWARD(Timestamp, GetModifyTime, (FsFile file), (h->file))
QV_FORWARD(Timestamp, GetAccessTime, (FsFile file), (h->file))
QV_FORWARD(uint64_t, GetPermission, (FsFile file), (h->file))
QV_FORWARD(int32_t, SetCreateTime, (FsFile file, Timestamp t), (h->file, t))
QV_FORWARD(int32_t, SetModifyTime, (FsFile file, Timestamp t), (h->file, t))
QV_FORWARD(int32_t, SetAccessTime, (FsFile file, Timestamp t), (h->file, t))
QV_FORWARD(int32_t, SetPermission, (FsFile file, uint64_t mode), (h->file, mode))
QV_FORWARD(uint32_t, GetKind, (FsFile file), (h->file))
QV_FORWARD(uint64_t, GetOwner, (FsFile file), (h->file))
QV_FORWARD(uint64_t, GetGroup, (FsFile file), (h->file))
QV_FORWARD(int32_t, SetOwner, (FsFile file, uint64_t owner), (h->file, owner))
QV_FORWARD(int32_t, SetGroup, (FsFile file, uint64_t group), (h->file, group))
QV_FORWARD(int32_t, GetOwnerName, (FsFile file, char* buffer, int32_t size), (h->file, buffer, size))
QV_FORWARD(int32_t, GetGroupName, (FsFile file, char* buffer, int32_t size), (h->file, buffer, size))
#undef QV_FORWARD

int32_t SplitVolume_GetVolumeIndex(FsFile file) {
    VolumeHandle* h = AsHandle(file);
    return h == nullptr ? -1 : h->index;
}

bool SplitVolume_IsVolumeMode(FsFile file) {
    VolumeHandle* h = AsHandle(file);
    return h != nullptr && VolumeMode(h);
}

bool SplitVolume_GoToVolume(FsFile file, int32_t index) {
    VolumeHandle* h = AsHandle(file);
    if (h == nullptr || h->inner == nullptr) return false;
    if (!VolumeMode(h)) return true;
    if (index < 0) return false;
    // Asking for the current volume only puts the position back at 0 and refills a writer's room.
    if (index == h->index) {
        h->pos = 0;
        h->room = h->limit;
        return true;
    }
    // Volumes are met in order, so the joined positions stay known.
    const int32_t known = h->write ? h->created : int32_t(h->sizes.size());
    // Unmet volumes before index are opened in turn, which for a writer creates each of them. A
    // failure part way leaves the handle on the last volume that opened.
    for (int32_t v = known; v < index; v++) {
        if (!SwitchTo(h, v)) return false;
    }
    return SwitchTo(h, index);
}

bool SplitVolume_NextVolume(FsFile file) {
    VolumeHandle* h = AsHandle(file);
    if (h == nullptr || h->inner == nullptr) return false;
    if (!VolumeMode(h)) return true;
    return SwitchTo(h, h->index + 1);
}

bool SplitVolume_PreviousVolume(FsFile file) {
    VolumeHandle* h = AsHandle(file);
    if (h == nullptr || h->inner == nullptr) return false;
    // Outside volume mode, or on volume 0, this succeeds without moving.
    if (!VolumeMode(h) || h->index == 0) return true;
    return SwitchTo(h, h->index - 1);
}

int64_t SplitVolume_TellInVolume(FsFile file) {
    VolumeHandle* h = AsHandle(file);
    return h == nullptr ? -1 : h->pos;
}

int64_t SplitVolume_SeekInVolume(FsFile file, int64_t offset, int32_t whence) {
    VolumeHandle* h = AsHandle(file);
    if (h == nullptr || h->file == nullptr || whence < 0 || whence > 2) return -1;
    // whence 2 counts from the volume's recorded size, and the clamp to [0, size] keeps the
    // position inside the bytes that volume holds; writtenEnd is left unchanged.
    const int64_t base = whence == 0 ? 0 : whence == 1 ? h->pos : h->size;
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : kMax64;
    h->pos = std::clamp<int64_t>(target, 0, h->size);
    if (h->write && h->limit > 0) h->room = h->limit - h->pos;
    return h->pos;
}
