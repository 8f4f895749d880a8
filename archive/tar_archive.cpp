/*
 * Reads and writes tar archives. LoadIndex walks the header blocks from block 0 and adds one
 * archive entry per member; WriteEntry appends one member at the end of the file. During the walk,
 * GNU long-name ('L') and pax ('x') headers fill a Pending record, which the next member header
 * consumes and which is then cleared. Sparse members, GNU old-style ('S') or pax 0.0, 0.1 and 1.0,
 * become a StoredExtentMap of (offset, length, stored offset) extents. Entries keep their data
 * position as a block index, which EntryDataOffset turns into bytes. Numbers go through octal, or
 * base-256 when too large, in both directions.
 */
#include "archive/tar_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/filesys.h"

namespace {

// Header field offsets.
constexpr size_t kName = 0, kNameLen = 100;
constexpr size_t kMode = 100, kUid = 108, kGid = 116, kSize = 124, kMtime = 136, kChksum = 148;
constexpr size_t kTypeflag = 156, kMagic = 257, kVersion = 263, kUname = 265, kGname = 297;
constexpr size_t kDevMajor = 329, kDevMinor = 337;
constexpr size_t kPrefix = 345, kPrefixLen = 155;  // POSIX ustar
// GNU headers keep the access and change times in the bytes ustar uses for its prefix, so the
// magic decides how LoadIndex reads them.
constexpr size_t kAtime = 345, kCtime = 357;       // GNU
// Old GNU sparse fields: four 24-byte (offset, length) pairs, the continuation flag and the real
// size.
constexpr size_t kGnuSparse = 386, kGnuIsExtended = 482, kGnuRealSize = 483;
constexpr size_t kExtIsExtended = 504;  // sparse extension block

// The largest byte offset an int64 seek can take, and the largest block index whose byte offset
// still fits; block indices past kMaxBlock are refused.
constexpr uint64_t kMaxOffset = uint64_t(std::numeric_limits<int64_t>::max());
constexpr uint64_t kMaxBlock = kMaxOffset / TAR_BLOCK;

// Rounds up to whole blocks: 0 bytes take 0 blocks, and TAR_BLOCK + 1 bytes take 2.
uint64_t BlocksFor(uint64_t size) { return size / TAR_BLOCK + (size % TAR_BLOCK != 0 ? 1 : 0); }

// Stops at the first NUL or at the field's end, so a full field with no terminator is read whole.
std::string FieldText(const uint8_t* field, size_t length) {
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, length));
}

// A numeric field that is missing or cannot be parsed counts as 0.
int64_t NumberOr0(const uint8_t* block, size_t offset, size_t length) {
    int64_t v;
    return Tar_ParseNumber(block + offset, length, &v) ? v : 0;
}

// A time of 0 stays timestamp 0 instead of being converted.
Timestamp TimeOf(int64_t t) { return t != 0 ? Timestamp_FromTime(t) : 0; }

// '0', NUL, '7' and 'S' hold file data, '1' and '2' are links and '5' is a directory; every other
// flag, unknown ones included, becomes a device entry.
uint8_t TypeOf(uint8_t flag) {
    switch (flag) {
        case '0':
        case '\0':
        case '7':
        case 'S': return ARCHIVE_ENTRY_FILE;
        case '1':
        case '2': return ARCHIVE_ENTRY_LINK;
        case '5': return ARCHIVE_ENTRY_DIRECTORY;
        default: return ARCHIVE_ENTRY_DEVICE;
    }
}

// Reads blocks through a window of consecutive blocks, so the walk over many
// small members costs few file-system calls.
class BlockReader {
public:
    explicit BlockReader(TarArchive* a) : archive_(a), window_(kWindow * TAR_BLOCK) {}

    // A block outside the window refills it starting at that block, so a forward walk costs one
    // file-system read per kWindow blocks.
    bool Read(uint64_t index, uint8_t* out) {
        if (index < first_ || index >= first_ + count_) {
            if (!Fill(index)) return false;
        }
        std::memcpy(out, window_.data() + (index - first_) * TAR_BLOCK, TAR_BLOCK);
        return true;
    }

    // `length` bytes of data starting at block `index`; false when cut short.
    bool ReadData(uint64_t index, uint64_t length, std::string* out) {
        out->clear();
        uint8_t block[TAR_BLOCK];
        // When length is not a whole number of blocks, the last block adds only the bytes still
        // wanted; on a short read, out keeps what was read.
        for (uint64_t done = 0; done < length; done += TAR_BLOCK, index++) {
            if (!Read(index, block)) return false;
            out->append(reinterpret_cast<const char*>(block), size_t(std::min<uint64_t>(TAR_BLOCK, length - done)));
        }
        return true;
    }

private:
    static constexpr uint64_t kWindow = 64;

    bool Fill(uint64_t index) {
        // The window is emptied first, so a failed fill never serves stale blocks. Only whole
        // blocks count, so a partial block at the file's end cannot be read.
        count_ = 0;
        first_ = index;
        if (index > kMaxBlock) return false;
        const int64_t at = int64_t(index * TAR_BLOCK);
        if (archive_->fileSystem->Seek(archive_->file, at, 0) != at) return false;
        const int64_t n =
            FileSystem_ReadFully(archive_->fileSystem, archive_->file, window_.data(), int64_t(window_.size()));
        count_ = uint64_t(n > 0 ? n : 0) / TAR_BLOCK;
        return count_ > 0;
    }

    TarArchive* archive_;
    std::vector<uint8_t> window_;
    uint64_t first_ = 0;
    uint64_t count_ = 0;
};

// Attributes from pax extended headers and GNU long-name blocks that apply to
// the next member.
struct Pending {
    std::optional<std::string> longName;  // 'L'
    std::optional<std::string> path;      // pax path
    std::optional<int64_t> size, uid, gid, mtime, atime, ctime;
    // pax sparse members
    int64_t sparseMajor = -1;
    std::optional<std::string> sparseName;
    std::optional<int64_t> sparseRealSize;
    std::vector<uint64_t> sparseNumbers;  // offset, length pairs (0.0 and 0.1)
    // Set by any 0.0 or 0.1 map key or a size key, which makes the member sparse even without a
    // major number.
    bool sparseKeys = false;
    // Read by LoadIndex as a reason to skip the next member.
    bool bad = false;  // an extra record was malformed or too large

    // GNU.sparse.name alone does not make a member sparse.
    bool PaxSparse() const { return sparseMajor == 1 || sparseKeys; }
};

// A decimal pax number: an optional "-", digits, and for times an optional
// fraction, which is dropped.
bool PaxNumber(const std::string& text, bool fraction, int64_t* out) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i++;
    const size_t digitsStart = i;
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, text[i] - '0', &v)) return false;
    }
    if (i == digitsStart) return false;
    if (i < text.size()) {
        if (!fraction || text[i] != '.') return false;
        for (i++; i < text.size(); i++) {
            if (text[i] < '0' || text[i] > '9') return false;
        }
    }
    *out = negative ? -v : v;
    return true;
}

// Unknown keys are ignored, and so are bad numbers for the ordinary keys, which leaves the
// header's value in force. Only malformed sparse offset, numbytes or map values mark the member
// bad.
void ApplyPaxRecord(const std::string& key, const std::string& value, Pending* p) {
    int64_t n;
    if (key == "path") {
        p->path = value;
    } else if (key == "size") {
        if (PaxNumber(value, false, &n) && n >= 0) p->size = n;
    } else if (key == "uid") {
        if (PaxNumber(value, false, &n) && n >= 0) p->uid = n;
    } else if (key == "gid") {
        if (PaxNumber(value, false, &n) && n >= 0) p->gid = n;
    } else if (key == "mtime") {
        if (PaxNumber(value, true, &n)) p->mtime = n;
    } else if (key == "atime") {
        if (PaxNumber(value, true, &n)) p->atime = n;
    } else if (key == "ctime") {
        if (PaxNumber(value, true, &n)) p->ctime = n;
    } else if (key == "GNU.sparse.major") {
        if (PaxNumber(value, false, &n)) p->sparseMajor = n;
    } else if (key == "GNU.sparse.name") {
        p->sparseName = value;
    } else if (key == "GNU.sparse.realsize" || key == "GNU.sparse.size") {
        if (PaxNumber(value, false, &n) && n >= 0) p->sparseRealSize = n;
        p->sparseKeys = true;
    } else if (key == "GNU.sparse.offset" || key == "GNU.sparse.numbytes") {
        // 0.0: pairs of records in order.
        p->sparseKeys = true;
        const bool isOffset = key == "GNU.sparse.offset";
        // 0.0 numbers must alternate, starting with an offset: an offset is accepted only while
        // the count of stored numbers is even, so numbytes first is bad.
        if (!PaxNumber(value, false, &n) || n < 0 || isOffset != (p->sparseNumbers.size() % 2 == 0) ||
            p->sparseNumbers.size() >= 2 * TAR_MAX_SPARSE_EXTENTS) {
            p->bad = true;
            return;
        }
        p->sparseNumbers.push_back(uint64_t(n));
    } else if (key == "GNU.sparse.map") {
        // 0.1: "offset,length,offset,length..."
        p->sparseKeys = true;
        // A map replaces any numbers given before it, and an empty value gives no extents.
        p->sparseNumbers.clear();
        size_t start = 0;
        // Every comma-separated field must be a number, so "0,100," reads 0 and 100, then finds an
        // empty field and marks the member bad.
        while (start <= value.size() && !value.empty()) {
            size_t stop = value.find(',', start);
            if (stop == std::string::npos) stop = value.size();
            if (!PaxNumber(value.substr(start, stop - start), false, &n) || n < 0 ||
                p->sparseNumbers.size() >= 2 * TAR_MAX_SPARSE_EXTENTS) {
                p->bad = true;
                return;
            }
            p->sparseNumbers.push_back(uint64_t(n));
            start = stop + 1;
        }
        if (p->sparseNumbers.size() % 2 != 0) p->bad = true;
    }
}

// Records "<length> <key>=<value>\n"; parsing stops at the first malformed one.
void ParsePax(const std::string& data, Pending* p) {
    size_t pos = 0;
    while (pos < data.size()) {
        size_t i = pos;
        uint64_t length = 0;
        // Digits stop adding once the length passes the data size, so it cannot overflow; the
        // digit left over then fails the space check.
        while (i < data.size() && data[i] >= '0' && data[i] <= '9' && length <= data.size()) {
            length = length * 10 + uint64_t(data[i] - '0');
            i++;
        }
        // The length counts its own digits, the space and the newline. It must exceed the digits
        // plus the space, fit in the data that remains, and end on '\n'.
        if (i == pos || i >= data.size() || data[i] != ' ' || length <= i - pos + 1 || length > data.size() - pos ||
            data[pos + length - 1] != '\n') {
            if (data[pos] != '\0') p->bad = true;  // trailing NUL padding is no error
            return;
        }
        const std::string record = data.substr(i + 1, pos + length - 1 - (i + 1));
        // The key ends at the first '=', so a value may itself contain '='.
        const size_t eq = record.find('=');
        if (eq == std::string::npos) {
            p->bad = true;
            return;
        }
        ApplyPaxRecord(record.substr(0, eq), record.substr(eq + 1), p);
        pos += length;
    }
}

// Turns (offset, length) pairs into extents; false when they overlap, go
// backwards, pass the real size or hold more than the stored bytes.
bool MakeExtents(const std::vector<uint64_t>& numbers, uint64_t realSize, uint64_t storedSize, StoredExtentMap* map) {
    // Each extent's stored offset is the sum of the lengths before it. Pairs (0,100) and
    // (1000,50), with real size 2000 and 150 stored bytes, give {0,100,0} and {1000,50,100};
    // (0,100) then (50,10) overlap and fail.
    if (numbers.size() % 2 != 0 || numbers.size() / 2 > TAR_MAX_SPARSE_EXTENTS) return false;
    uint64_t previousEnd = 0, stored = 0;
    for (size_t i = 0; i < numbers.size(); i += 2) {
        const uint64_t offset = numbers[i], length = numbers[i + 1];
        // Testing length against realSize - offset keeps offset + length from overflowing.
        if (offset < previousEnd || offset > realSize || length > realSize - offset) return false;
        if (length > storedSize - stored) return false;
        map->extents->push_back({offset, length, stored});
        stored += length;
        previousEnd = offset + length;
    }
    return true;
}

// The old GNU sparse map: four pairs in the header, 21 in each extension
// block. `index` moves past the extension blocks.
bool ReadGnuSparse(BlockReader* reader, const uint8_t* header, uint64_t* index, std::vector<uint64_t>* numbers) {
    auto takePairs = [numbers](const uint8_t* at, int count) {
        for (int i = 0; i < count; i++, at += 24) {
            if (at[0] == 0) return true;  // the list ends early
            int64_t offset, length;
            if (!Tar_ParseNumber(at, 12, &offset) || !Tar_ParseNumber(at + 12, 12, &length) || offset < 0 ||
                length < 0) {
                return false;
            }
            if (numbers->size() >= 2 * TAR_MAX_SPARSE_EXTENTS) return false;
            numbers->push_back(uint64_t(offset));
            numbers->push_back(uint64_t(length));
        }
        return true;
    };
    bool ok = takePairs(header + kGnuSparse, 4);
    bool extended = header[kGnuIsExtended] != 0;
    uint8_t block[TAR_BLOCK];
    // Extension blocks are read even after a bad pair, so index still ends past all of them and
    // the data is found; a failed block read returns at once.
    while (extended) {
        if (!reader->Read(*index, block)) return false;
        (*index)++;
        ok = ok && takePairs(block, 21);
        extended = block[kExtIsExtended] != 0;
    }
    return ok;
}

// The pax 1.0 sparse map at the start of the member's data: the count, then
// offset and length of each extent, one decimal number a line, filled up to a
// block. `mapBlocks` receives the blocks it takes.
bool ReadPaxSparseMap(BlockReader* reader, uint64_t first, uint64_t dataBlocks, std::vector<uint64_t>* numbers,
                      uint64_t* mapBlocks) {
    std::string text;
    uint8_t block[TAR_BLOCK];
    uint64_t blocks = 0;
    size_t pos = 0;
    uint64_t wanted = 1;  // numbers still to come; the count comes first
    bool haveCount = false;
    while (wanted > 0) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            if (blocks >= dataBlocks || !reader->Read(first + blocks, block)) return false;
            blocks++;
            text.append(reinterpret_cast<const char*>(block), TAR_BLOCK);
            continue;
        }
        int64_t n;
        if (!PaxNumber(text.substr(pos, nl - pos), false, &n) || n < 0) return false;
        pos = nl + 1;
        wanted--;
        if (!haveCount) {
            haveCount = true;
            if (uint64_t(n) > TAR_MAX_SPARSE_EXTENTS) return false;
            wanted = 2 * uint64_t(n);
        } else {
            numbers->push_back(uint64_t(n));
        }
    }
    *mapBlocks = blocks;
    return true;
}

// "0000644 " and "644\0" give 420, a field that is all blanks or starts with a NUL gives 0, and
// "12 34" fails. The digit guard keeps the result within int64.
bool ParseOctal(const uint8_t* f, size_t length, int64_t* out) {
    size_t i = 0;
    while (i < length && f[i] == ' ') i++;
    uint64_t v = 0;
    for (; i < length && f[i] >= '0' && f[i] <= '7'; i++) {
        if (v > (kMaxOffset >> 3)) return false;
        v = v << 3 | uint64_t(f[i] - '0');
    }
    // Blanks may follow the digits; a NUL or the field's end closes them. An
    // empty field is 0.
    while (i < length && f[i] == ' ') i++;
    if (i < length && f[i] != '\0') return false;
    *out = int64_t(v);
    return true;
}

// Bit 0x40 is the sign. Dropping the marker, and setting the top bit again for negatives, makes
// the first byte plain two's complement. Only the last eight bytes carry the value, and an 8-byte
// field is held to [-2^62, 2^62).
bool ParseBase256(const uint8_t* f, size_t length, int64_t* out) {
    const bool negative = (f[0] & 0x40) != 0;
    const uint8_t fill = negative ? 0xff : 0x00;
    // The bytes beyond the low eight must only extend the sign.
    uint8_t first = uint8_t(f[0] & 0x7f);
    if (negative) first |= 0x80;
    uint64_t v = 0;
    for (size_t i = 0; i < length; i++) {
        const uint8_t b = i == 0 ? first : f[i];
        if (length - i > 8) {
            if (b != fill) return false;
            continue;
        }
        v = v << 8 | b;
    }
    const auto value = int64_t(v);
    if (length < 8 || (value < 0) != negative) return false;
    *out = value;
    return true;
}

}  // namespace

bool Tar_ParseNumber(const uint8_t* field, size_t length, int64_t* out) {
    if (length == 0) return false;
    // The 0x80 marker selects base-256 and anything else octal; an empty field fails.
    if (field[0] & 0x80) return ParseBase256(field, length, out);
    return ParseOctal(field, length, out);
}

bool Tar_FormatNumber(uint8_t* field, size_t length, int64_t value) {
    // Octal: length - 1 digits and a NUL.
    const size_t bits = 3 * (length - 1);
    if (value >= 0 && (bits >= 63 || uint64_t(value) < (uint64_t(1) << bits))) {
        char text[32];
        std::snprintf(text, sizeof(text), "%0*llo", int(length - 1), static_cast<unsigned long long>(value));
        std::memcpy(field, text, length - 1);
        field[length - 1] = '\0';
        return true;
    }
    // Base-256: big-endian two's complement behind the marker bit; the sign bit
    // below the marker must agree with the value.
    if (length < 8 || (length == 8 && (value >= (int64_t(1) << 62) || value < -(int64_t(1) << 62)))) return false;
    uint64_t v = uint64_t(value);
    // Bytes are written from the last backwards, and negatives shift in ones so the leading bytes
    // become 0xff. 2^33 in a 12-byte field does not fit 11 octal digits: it is written as 0x80,
    // three zero bytes, then 00 00 00 02 00 00 00 00.
    for (size_t i = length; i-- > 0;) {
        field[i] = uint8_t(v);
        v = value < 0 ? (v >> 8) | (uint64_t(0xff) << 56) : v >> 8;
    }
    field[0] |= 0x80;
    return true;
}

TarArchive::TarArchive() { separator = '/'; }

uint64_t TarArchive::EntryDataOffset(const ArchiveEntry* entry) const {
    // dataPosition holds a block index here; an index whose byte offset would overflow gives
    // kMaxOffset.
    return entry->dataPosition > kMaxBlock ? kMaxOffset : entry->dataPosition * TAR_BLOCK;
}

int32_t TarArchive::AddFile(const char* source, const char* name, FileSystem* sourceFs) {
    if (fileSystem == nullptr) return 0;
    return TarArchive_WriteEntry(this, source, name, sourceFs);
}

int32_t TarArchive::LoadIndex() {
    if (fileSystem == nullptr) return 0;
    return TarArchive_LoadIndex(this);
}

// Reads one block straight from the file, outside any window; true only when a whole block was
// read.
bool TarArchive_ReadBlock(TarArchive* a, void* buffer, uint64_t index) {
    if (a->fileSystem == nullptr || a->file == nullptr || index > kMaxBlock) return false;
    const int64_t at = int64_t(index * TAR_BLOCK);
    if (a->fileSystem->Seek(a->file, at, 0) != at) return false;
    return FileSystem_ReadFully(a->fileSystem, a->file, buffer, TAR_BLOCK) == TAR_BLOCK;
}

int32_t TarArchive_LoadIndex(TarArchive* a) {
    // Without a file system or file nothing is added, and 1 is still returned.
    if (a->fileSystem == nullptr || a->file == nullptr) return 1;
    BlockReader reader(a);
    uint8_t header[TAR_BLOCK];
    uint64_t index = 0;
    Pending pending;
    for (;;) {
        if (!reader.Read(index, header)) break;
        index++;
        // Blocks starting with a zero byte are skipped rather than ending the walk, so members
        // after them are still found.
        if (header[0] == 0) continue;
        int64_t headerSize;
        // An unreadable size ends the walk, since the next header cannot be located without it.
        if (!Tar_ParseNumber(header + kSize, 12, &headerSize) || headerSize < 0) break;
        const uint8_t flag = header[kTypeflag];

        // The data of an extension header is always passed over. 'L' and 'x' feed Pending, 'K'
        // data is read but not kept, and 'g' data is never read.
        if (flag == 'L' || flag == 'K' || flag == 'x' || flag == 'g') {
            const uint64_t blocks = BlocksFor(uint64_t(headerSize));
            if (blocks > kMaxBlock - index) break;
            const uint64_t limit = flag == 'x' ? TAR_MAX_PAX_HEADER : flag == 'g' ? 0 : TAR_MAX_LONG_NAME;
            std::string data;
            if (flag != 'g') {
                // Data over its limit, or cut short, marks the next member bad instead of ending
                // the walk.
                if (uint64_t(headerSize) > limit || !reader.ReadData(index, uint64_t(headerSize), &data)) {
                    pending.bad = true;
                } else if (flag == 'L') {
                    // The long name stops at its first NUL, which drops the terminator the writer
                    // adds.
                    pending.longName = std::string(data.c_str());
                } else if (flag == 'x') {
                    ParsePax(data, &pending);
                }
            }
            index += blocks;
            continue;
        }

        // A member. Its stored size: the pax size when one was given.
        uint64_t storedSize = pending.size ? uint64_t(*pending.size) : uint64_t(headerSize);
        // Only the "ustar\0" magic counts as POSIX. With any other magic the prefix bytes go
        // unused, and the access and change times are read from them.
        const bool posix = std::memcmp(header + kMagic, "ustar\0", 6) == 0;
        std::string name;
        // Name precedence: a pax sparse name, then the pax path, then a GNU long name, then the
        // header name joined to a non-empty ustar prefix with '/'.
        if (pending.PaxSparse() && pending.sparseName) {
            name = *pending.sparseName;
        } else if (pending.path) {
            name = *pending.path;
        } else if (pending.longName) {
            name = *pending.longName;
        } else {
            name = FieldText(header + kName, kNameLen);
            const std::string prefix = posix ? FieldText(header + kPrefix, kPrefixLen) : std::string();
            if (!prefix.empty()) name = prefix + "/" + name;
        }
        uint8_t type = TypeOf(flag);
        // A plain file entry whose name ends in '/' is taken as a directory.
        if ((flag == '0' || flag == '\0') && !name.empty() && name.back() == '/') type = ARCHIVE_ENTRY_DIRECTORY;
        const int64_t mtime = pending.mtime ? *pending.mtime : NumberOr0(header, kMtime, 12);
        const int64_t atime = pending.atime ? *pending.atime : posix ? 0 : NumberOr0(header, kAtime, 12);
        const int64_t ctime = pending.ctime ? *pending.ctime : posix ? 0 : NumberOr0(header, kCtime, 12);
        const int64_t uid = pending.uid ? *pending.uid : NumberOr0(header, kUid, 8);
        const int64_t gid = pending.gid ? *pending.gid : NumberOr0(header, kGid, 8);
        // Mode comes from the header only; no pax record sets it.
        const int64_t mode = NumberOr0(header, kMode, 8);

        // Sparse members: the map, and the data blocks after any extension blocks.
        bool bad = pending.bad;
        uint64_t entrySize = storedSize;
        std::unique_ptr<StoredExtentMap> extents;
        std::vector<uint64_t> numbers;
        uint64_t mapBlocks = 0;
        if (flag == 'S') {
            int64_t realSize;
            bad = !ReadGnuSparse(&reader, header, &index, &numbers) || bad;
            if (!Tar_ParseNumber(header + kGnuRealSize, 12, &realSize) || realSize < 0) bad = true;
            // entrySize is the unpacked size, while storedSize stays the bytes the archive holds.
            entrySize = bad ? 0 : uint64_t(realSize);
            extents = std::make_unique<StoredExtentMap>();
        } else if (pending.PaxSparse()) {
            if (!pending.sparseRealSize) bad = true;
            entrySize = pending.sparseRealSize ? uint64_t(*pending.sparseRealSize) : 0;
            if (pending.sparseMajor == 1) {
                numbers.clear();
                // In 1.0 the map fills the first blocks of the stored data, so mapBlocks is later
                // added to the data position and taken from the stored bytes.
                if (!ReadPaxSparseMap(&reader, index, BlocksFor(storedSize), &numbers, &mapBlocks)) bad = true;
            } else {
                numbers = pending.sparseNumbers;
            }
            extents = std::make_unique<StoredExtentMap>();
        }
        const uint64_t blocks = BlocksFor(storedSize);
        if (blocks > kMaxBlock - index) break;
        if (extents && !bad) {
            const uint64_t mapBytes = mapBlocks * TAR_BLOCK;
            // A stored size of 3 blocks with a one-block map leaves 2 * TAR_BLOCK bytes for the
            // extents, and the entry's data starts at index + 1.
            bad = mapBytes > storedSize || !MakeExtents(numbers, entrySize, storedSize - mapBytes, extents.get());
        }
        if (!bad) {
            Archive_AddEntry(a, name.c_str(), entrySize, TimeOf(ctime), TimeOf(mtime), TimeOf(atime), uint64_t(uid),
                             uint64_t(gid), uint64_t(mode), type, index + mapBlocks, std::move(extents));
        }
        index += blocks;
        // Pending covers one member only and is cleared after each member passed, whether it was
        // added or skipped.
        pending = Pending();
    }
    return 1;
}

// ---- Writer ----------------------------------------------------------------

namespace {

// Copies exactly length bytes, so a literal's NUL is copied whenever length counts it.
void PutText(uint8_t* block, size_t offset, const char* text, size_t length) {
    std::memcpy(block + offset, text, length);
}

// The header template: zeros, "000000 " and a NUL in mode, uid, gid and the
// device numbers, "00000000000 " in size and mtime, spaces in the checksum,
// '0' as typeflag, "ustar" and a NUL as magic, "00" as version.
void HeaderTemplate(uint8_t* block) {
    std::memset(block, 0, TAR_BLOCK);
    // The device fields keep "000000 "; WriteEntry overwrites mode, uid and gid with real numbers.
    for (size_t f : {kMode, kUid, kGid, kDevMajor, kDevMinor}) PutText(block, f, "000000 ", 8);
    PutText(block, kSize, "00000000000 ", 12);
    PutText(block, kMtime, "00000000000 ", 12);
    std::memset(block + kChksum, ' ', 8);
    block[kTypeflag] = '0';
    PutText(block, kMagic, "ustar", 6);
    PutText(block, kVersion, "00", 2);
}

// The sum counts the checksum field as eight spaces and is written as seven octal digits and a
// NUL, so it must run after every other field is set.
void Checksum(uint8_t* block) {
    std::memset(block + kChksum, ' ', 8);
    uint32_t sum = 0;
    for (int i = 0; i < TAR_BLOCK; i++) sum += block[i];
    char text[16];
    std::snprintf(text, sizeof(text), "%07o", sum & 07777777);
    std::memcpy(block + kChksum, text, 8);  // seven digits and a NUL
}

// Adds no terminator: the zeroed template ends shorter names, and a name of exactly length bytes
// fills the field, which FieldText reads back whole.
void PutName(uint8_t* block, size_t offset, size_t length, const char* text) {
    std::memcpy(block + offset, text, strnlen(text, length));
}

// Splits a name of more than 100 bytes into a prefix of at most 155 bytes and
// a name of at most 100 at a "/"; npos when no split fits.
size_t PrefixSplit(const std::string& name) {
    // Names over 256 bytes (155 + '/' + 100) can never split.
    if (name.size() > kPrefixLen + 1 + kNameLen) return std::string::npos;
    // The first '/' that fits wins, so the prefix is as short as possible. A 40-byte directory, a
    // 30-byte one and a 90-byte file (162 bytes) split at the second '/': a 71-byte prefix and a
    // 90-byte name.
    for (size_t p = name.find('/'); p != std::string::npos; p = name.find('/', p + 1)) {
        if (p > kPrefixLen) break;
        const size_t rest = name.size() - p - 1;
        if (p > 0 && rest > 0 && rest <= kNameLen) return p;
    }
    return std::string::npos;
}

}  // namespace

int32_t TarArchive_WriteEntry(TarArchive* a, const char* source, const char* name, FileSystem* sourceFs) {
    if (a->fileSystem == nullptr || a->file == nullptr || source == nullptr) return 0;
    ArchiveSource src(sourceFs, source);
    FileInfoRecord info;
    if (!src.Stat(&info)) return 0;
    const bool isFile = info.type == FILEINFO_FILE;
    const bool isDir = info.type == FILEINFO_DIRECTORY;
    // Only files are opened; directories and other kinds get a header alone.
    if (isFile && !src.Open()) return 0;

    std::string stored = name != nullptr ? name : source;
    std::replace(stored.begin(), stored.end(), '\\', '/');
    // The cap leaves room for the long name's NUL within TAR_MAX_LONG_NAME, the limit the reader
    // sets for 'L' data.
    if (stored.size() >= TAR_MAX_LONG_NAME) return 0;

    uint8_t header[TAR_BLOCK];
    HeaderTemplate(header);
    std::string longName;
    // Names up to 100 bytes use the name field alone. Longer ones use prefix and name when
    // PrefixSplit finds a split, which the reader joins because of the magic written. Otherwise a
    // long-name member carries the whole name and the header keeps only its first 100 bytes.
    if (stored.size() <= kNameLen) {
        PutName(header, kName, kNameLen, stored.c_str());
    } else if (const size_t p = PrefixSplit(stored); p != std::string::npos) {
        PutName(header, kPrefix, kPrefixLen, stored.substr(0, p).c_str());
        PutName(header, kName, kNameLen, stored.substr(p + 1).c_str());
    } else {
        longName = stored;
        PutName(header, kName, kNameLen, stored.c_str());
    }
    const uint64_t size = isFile ? info.size : 0;
    // A missing modification time is written as 0, and times before the epoch clamp to 0.
    const int64_t mtime =
        info.modificationTime != 0 ? std::max<int64_t>(Timestamp_ToTime(info.modificationTime), 0) : 0;
    // A number that fits neither octal nor base-256 rejects the entry before anything is written.
    if (size > kMaxOffset || !Tar_FormatNumber(header + kSize, 12, int64_t(size)) ||
        !Tar_FormatNumber(header + kMtime, 12, mtime) || !Tar_FormatNumber(header + kMode, 8, info.mode & 07777) ||
        !Tar_FormatNumber(header + kUid, 8, info.owner) || !Tar_FormatNumber(header + kGid, 8, info.group)) {
        return 0;
    }
    // '5' for directories, '0' for files and '6' for every other kind.
    header[kTypeflag] = isDir ? '5' : isFile ? '0' : '6';
    char owner[32] = "root", group[32] = "root";
    // Names are asked for only for files with a source file system; otherwise both stay "root".
    // Reading at most 31 bytes into zeroed 32-byte buffers keeps them terminated.
    if (isFile && sourceFs != nullptr) {
        char n[32] = {};
        if (src.OwnerName(n, 31) && n[0] != '\0') std::memcpy(owner, n, sizeof(n));
        char g[32] = {};
        if (src.GroupName(g, 31) && g[0] != '\0') std::memcpy(group, g, sizeof(g));
    }
    PutName(header, kUname, 32, owner);
    PutName(header, kGname, 32, group);
    // Set before Checksum so that the checksum counts it.
    PutText(header, kVersion, " ", 2);
    Checksum(header);

    // The entry goes after the archive's current end, with any long-name member right before the
    // header it names.
    if (!a->SeekToEnd()) return 0;
    if (!longName.empty()) {
        // A GNU long-name member carries the whole name (and a NUL) first.
        uint8_t lh[TAR_BLOCK];
        HeaderTemplate(lh);
        PutName(lh, kName, kNameLen, "././@LongLink");
        Tar_FormatNumber(lh + kMode, 8, 0);
        Tar_FormatNumber(lh + kUid, 8, 0);
        Tar_FormatNumber(lh + kGid, 8, 0);
        // The size counts the name's NUL, which the reader uses to end the name.
        Tar_FormatNumber(lh + kSize, 12, int64_t(longName.size() + 1));
        Tar_FormatNumber(lh + kMtime, 12, 0);
        lh[kTypeflag] = 'L';
        PutText(lh, kVersion, " ", 2);
        Checksum(lh);
        std::string data = longName;
        data.resize(size_t(BlocksFor(longName.size() + 1) * TAR_BLOCK), '\0');
        if (!a->WriteAll(lh, TAR_BLOCK) || !a->WriteAll(data.data(), data.size())) return 0;
    }
    if (!a->WriteAll(header, TAR_BLOCK)) return 0;
    // Directories, other kinds and empty files need no data blocks.
    if (!isFile || size == 0) return 1;

    // The data in whole blocks: block by block around the add callback, else
    // in larger pieces (the same bytes).
    if (!src.Rewind()) return 0;
    const size_t chunkBlocks = a->addCallback != nullptr ? 1 : 128;
    std::vector<uint8_t> chunk(chunkBlocks * TAR_BLOCK);
    uint64_t remaining = size;
    bool complete = true;
    // Each round zeroes the chunk, reads up to want bytes and writes whole blocks, so the last
    // round pads to a block boundary with zeros.
    while (remaining > 0) {
        const size_t want = size_t(std::min<uint64_t>(remaining, chunk.size()));
        std::memset(chunk.data(), 0, chunk.size());
        size_t got = 0;
        // Once the source runs short, no later round reads again, and the remaining rounds write
        // zero blocks.
        while (complete && got < want) {
            const int32_t n = src.Read(chunk.data() + got, int32_t(want - got));
            if (n <= 0) {
                complete = false;  // the source ended early: zeros keep the header's size true
                break;
            }
            got += size_t(n);
        }
        const size_t blocks = size_t(BlocksFor(want));
        // The callback gets stage 0 with the bytes read before the write and stage 1 with
        // TAR_BLOCK after it; with a callback, each round is a single block.
        if (a->addCallback != nullptr) a->addCallback(0, a->addUser, chunk.data(), int32_t(got));
        if (!a->WriteAll(chunk.data(), blocks * TAR_BLOCK)) return 0;
        if (a->addCallback != nullptr) a->addCallback(1, a->addUser, chunk.data(), TAR_BLOCK);
        remaining -= want;
    }
    // A short source still leaves a complete member in the archive, but the call returns 0.
    return complete ? 1 : 0;
}
