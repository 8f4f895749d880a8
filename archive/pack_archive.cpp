/*
 * Reads and appends the entries of a pack archive, a run of records that each hold a fixed
 * little-endian header of PACK_HEADER_SIZE bytes, the stored name without a terminator and, for a
 * regular file, its data. PackArchive_ScanEntries walks the records from offset 0 through a
 * ScanWindow and registers each with Archive_AddEntry until a header cannot be read or fails its
 * checks. PackArchive_WriteEntry stats a source, appends a header and the name at the archive's
 * end, then copies file data in chunks.
 */
#include "archive/pack_archive.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/filesys.h"

namespace {

// Expected at header offset 28; the scan stops at the first header that lacks it.
constexpr char kSignature[4] = {'4', 'q', 'v', 'j'};
constexpr int32_t kCopyChunk = 10240;

// Little-endian: the bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}

// The writer stores only 0, 1 or 2, so 2 comes back as ARCHIVE_ENTRY_OTHER and 3 appears only in
// archives from elsewhere.
uint8_t KindToType(uint32_t kind) {
    switch (kind) {
        case 0: return ARCHIVE_ENTRY_DIRECTORY;
        case 1: return ARCHIVE_ENTRY_FILE;
        case 3: return ARCHIVE_ENTRY_LINK;
        default: return ARCHIVE_ENTRY_OTHER;
    }
}

// A Timestamp as the 32-bit time_t of the header (0 for no time).
uint32_t HeaderTime(Timestamp ts) {
    if (ts == 0) return 0;
    const int64_t t = Timestamp_ToTime(ts);
    // Times at or before the epoch become 0, and later ones are clamped: 5,000,000,000 seconds is
    // stored as 4294967295.
    if (t <= 0) return 0;
    return uint32_t(std::min<int64_t>(t, std::numeric_limits<uint32_t>::max()));
}

// Reads the archive through a window of consecutive bytes, so the walk over
// many small entries costs few file-system calls.
class ScanWindow {
public:
    ScanWindow(FileSystem* fs, FsFile file) : fs_(fs), file_(file), window_(kWindow) {}

    // Copies `length` bytes at `offset`; false when fewer are there.
    bool Get(uint64_t offset, void* out, size_t length) {
        // Refills unless [offset, offset + length) lies inside the bytes held. With start 0 and
        // 65536 bytes held, offset 65530 with length 10 misses, so the window refills from 65530;
        // the subtractions avoid overflowing offset + length.
        if (offset < start_ || offset - start_ > count_ || length > count_ - (offset - start_)) {
            // Larger requests bypass the window and leave it as it was.
            if (length > window_.size()) return Direct(offset, out, length);
            start_ = offset;
            // The window is emptied before the seek, so a failed refill leaves no stale bytes
            // labelled with the new start.
            count_ = 0;
            if (offset > uint64_t(std::numeric_limits<int64_t>::max()) ||
                fs_->Seek(file_, int64_t(offset), 0) != int64_t(offset)) {
                return false;
            }
            const int64_t n = FileSystem_ReadFully(fs_, file_, window_.data(), int64_t(window_.size()));
            // A short read near the file's end keeps what arrived; a read error counts as nothing.
            count_ = n > 0 ? size_t(n) : 0;
            if (length > count_) return false;
        }
        std::memcpy(out, window_.data() + (offset - start_), length);
        return true;
    }

private:
    static constexpr size_t kWindow = 65536;

    bool Direct(uint64_t offset, void* out, size_t length) {
        if (offset > uint64_t(std::numeric_limits<int64_t>::max()) ||
            fs_->Seek(file_, int64_t(offset), 0) != int64_t(offset)) {
            return false;
        }
        return FileSystem_ReadFully(fs_, file_, out, int64_t(length)) == int64_t(length);
    }

    FileSystem* fs_;
    FsFile file_;
    std::vector<uint8_t> window_;
    uint64_t start_ = 0;
    size_t count_ = 0;
};

}  // namespace

PackArchive::PackArchive() { separator = '/'; }

int32_t PackArchive::AddFile(const char* source, const char* name, FileSystem* sourceFs) {
    if (fileSystem == nullptr) return 0;
    return PackArchive_WriteEntry(this, source, name, sourceFs);
}

int32_t PackArchive::LoadIndex() {
    if (fileSystem == nullptr) return 0;
    return PackArchive_ScanEntries(this);
}

int32_t PackArchive_ScanEntries(PackArchive* a) {
    // Returns 1 whether the walk ends at the file's end, at a bad header, or at once because there
    // is no file; entries added before a stop stay added.
    if (a->fileSystem == nullptr || a->file == nullptr) return 1;
    constexpr uint64_t kLimit = uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t position = 0;
    uint8_t header[PACK_HEADER_SIZE];
    char name[PACK_MAX_NAME + 1];
    ScanWindow window(a->fileSystem, a->file);
    for (;;) {
        if (position > kLimit - PACK_HEADER_SIZE || !window.Get(position, header, PACK_HEADER_SIZE)) break;
        if (std::memcmp(header + 28, kSignature, 4) != 0) break;
        const uint32_t nameLength = Get32(header + 4);
        if (nameLength > PACK_MAX_NAME) break;
        std::memset(name, 0, sizeof(name));
        if (!window.Get(position + PACK_HEADER_SIZE, name, nameLength)) break;
        const uint64_t dataSize = Get64(header + 44);
        const uint8_t type = KindToType(Get32(header + 60));
        const uint64_t dataPosition = position + PACK_HEADER_SIZE + nameLength;
        // Offsets 40, 36 and 32 hold the creation, modification and access times the writer
        // stores; 20 and 24 hold owner and group; 16 holds the mode.
        Archive_AddEntry(a, name, dataSize, Timestamp_FromTime(Get32(header + 40)),
                         Timestamp_FromTime(Get32(header + 36)), Timestamp_FromTime(Get32(header + 32)),
                         Get32(header + 20), Get32(header + 24), Get32(header + 16), type, dataPosition, nullptr);
        uint64_t next = dataPosition;
        // Only file entries skip data; for any other entry the next header follows the name. With
        // a name length of 5 and a size of 100, a file's next header is at position +
        // PACK_HEADER_SIZE + 105.
        if (type == ARCHIVE_ENTRY_FILE) {
            // A size that wraps or passes the largest offset cannot be followed.
            if (dataSize > kLimit - next) break;
            next += dataSize;
        }
        position = next;
    }
    return 1;
}

int32_t PackArchive_WriteEntry(PackArchive* a, const char* source, const char* name, FileSystem* sourceFs) {
    if (a->fileSystem == nullptr || a->file == nullptr || source == nullptr) return 0;
    // A null name stores the source path itself; the length check comes before the separator
    // replacement, which does not change the length.
    std::string stored = name != nullptr ? name : source;
    if (stored.size() > PACK_MAX_NAME) return 0;
    std::replace(stored.begin(), stored.end(), '\\', a->separator);
    std::replace(stored.begin(), stored.end(), '/', a->separator);

    ArchiveSource src(sourceFs, source);
    FileInfoRecord info;
    if (!src.Stat(&info)) return 0;
    uint8_t header[PACK_HEADER_SIZE] = {};
    Put32(header, 1);
    Put32(header + 4, uint32_t(stored.size()));
    Put32(header + 16, info.mode);
    Put32(header + 20, info.owner);
    Put32(header + 24, info.group);
    std::memcpy(header + 28, kSignature, 4);
    Put32(header + 32, HeaderTime(info.accessTime));
    Put32(header + 36, HeaderTime(info.modificationTime));
    Put32(header + 40, HeaderTime(info.creationTime));
    uint64_t dataSize = 0;
    uint32_t kind;
    if (info.type == FILEINFO_FILE) {
        kind = 1;
        dataSize = info.size;
        // Only a regular file is opened; its stat size goes into the header before any data is
        // read.
        if (!src.Open()) return 0;
    } else if (info.type == FILEINFO_DIRECTORY) {
        kind = 0;
    } else {
        kind = 2;
    }
    Put64(header + 44, dataSize);
    Put32(header + 60, kind);

    if (!a->SeekToEnd() || !a->WriteAll(header, sizeof(header)) || !a->WriteAll(stored.data(), stored.size())) {
        return 0;
    }
    if (kind != 1) return 1;
    if (!src.Rewind()) return 0;
    std::string chunk(kCopyChunk, '\0');
    uint64_t remaining = dataSize;
    bool complete = true;
    while (remaining > 0) {
        const int32_t want = int32_t(std::min<uint64_t>(remaining, kCopyChunk));
        std::memset(chunk.data(), 0, size_t(want));
        // After the first empty or failed read, no more reads are made and the rest is zeros. With
        // size 25000 and reads of 10240, 10240 and 0, the third chunk is 4520 zeros and the call
        // returns 0.
        int32_t n = complete ? src.Read(chunk.data(), want) : 0;
        if (n <= 0) {
            // The source ended early: zeros keep the header's size true.
            complete = false;
            n = want;
        }
        // The callback sees each chunk with flag 0 before its write and flag 1 after it, with the
        // same bytes and count.
        if (a->addCallback != nullptr) a->addCallback(0, a->addUser, chunk.data(), n);
        if (!a->WriteAll(chunk.data(), size_t(n))) return 0;
        if (a->addCallback != nullptr) a->addCallback(1, a->addUser, chunk.data(), n);
        remaining -= uint64_t(n);
    }
    return complete ? 1 : 0;
}
