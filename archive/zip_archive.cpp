#include "archive/zip_archive.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "archive/split_volume.h"

namespace {

constexpr uint64_t kMaxOffset = uint64_t(std::numeric_limits<int64_t>::max());
// The end record with the longest comment starts this far before the end.
constexpr size_t kEndSearch = 4 + ZIP_END_SIZE + 0xFFFF;
constexpr size_t kWindow = 256 * 1024;     // index reads (holds a whole header)
constexpr size_t kInputChunk = 64 * 1024;  // compressed bytes per refill
constexpr size_t kSkipChunk = 64 * 1024;   // decoded bytes thrown away per step

bool IsRecordSignature(uint32_t sig) {
    return sig == ZIP_SIG_LOCAL || sig == ZIP_SIG_CENTRAL || sig == ZIP_SIG_END || sig == ZIP_SIG_END64 ||
           sig == ZIP_SIG_DESCRIPTOR;
}

// a + b when it stays a file offset.
bool AddOffset(uint64_t a, uint64_t b, uint64_t* out) {
    return !__builtin_add_overflow(a, b, out) && *out <= kMaxOffset;
}

}  // namespace

// ---- Index -----------------------------------------------------------------

// A window over the archive file: a run of bytes read at once, from which
// the index takes its records.
class ZipWindow {
public:
    explicit ZipWindow(ZipArchive* a) : a_(a), bytes_(kWindow) {}

    // Points *out at `count` bytes (at most the window) at a joined offset;
    // false when the file ends before them.
    bool Get(uint64_t at, size_t count, const uint8_t** out) {
        if (count > bytes_.size()) return false;
        if (at < start_ || at - start_ > length_ || length_ - (at - start_) < count) {
            if (!a_->ReadInto(at, bytes_.data(), bytes_.size(), &length_)) return false;
            start_ = at;
            if (length_ < count) return false;
        }
        *out = bytes_.data() + (at - start_);
        return true;
    }

private:
    ZipArchive* a_;
    std::vector<uint8_t> bytes_;
    uint64_t start_ = 0;
    size_t length_ = 0;
};

// The index walks: one window over the central directory (or the local
// headers walked), one over the local headers the central ones point at.
class ZipIndexer {
public:
    explicit ZipIndexer(ZipArchive* a) : a_(a), records_(a), locals_(a) {}

    bool Get(uint64_t at, size_t count, const uint8_t** out) { return records_.Get(at, count, out); }

    bool Get32(uint64_t at, uint32_t* value) {
        const uint8_t* p;
        if (!Get(at, 4, &p)) return false;
        *value = Zip_Load32(p);
        return true;
    }

    // The central directory located by the end record; false when there is no
    // usable end record or its directory is not where it says.
    bool FromEnd();
    // The walk from the first local header at `at` to the central headers.
    void Walk(uint64_t at);
    // Adds the entries found to the archive, in the order of their central
    // headers, less those whose bytes overlap another's or the directory's.
    void Finish();

private:
    // A central header at `at`; false when there is none. *next is the
    // offset behind it.
    bool IndexCentral(uint64_t at, uint64_t* next);
    // The offset behind a data descriptor that starts at `at`, if one is
    // recognised there (with or without signature, 32- or 64-bit sizes);
    // `at` otherwise.
    uint64_t SkipDescriptor(uint64_t at, bool zip64);
    // The offset behind the data descriptor of an entry whose data starts at
    // `dataStart` and whose sizes are only in the descriptor; 0 when none is
    // found before the end of the file.
    uint64_t FindDescriptorEnd(uint64_t dataStart, bool zip64);
    void AddEntry(const ZipCentralHeader& ch, const ZipSizes& sizes, const std::string& name);

    // An entry found, not yet added: its fields and the bytes it occupies,
    // [start, end) from its local header to the end of its data.
    struct Found {
        std::string name;
        uint64_t size = 0;
        Timestamp modifyTime = 0;
        uint64_t mode = 0;
        uint64_t dataPosition = 0;
        std::unique_ptr<ZipEntryInfo> info;
        uint64_t start = 0;
        uint64_t end = 0;
    };

    ZipArchive* a_;
    ZipWindow records_;
    ZipWindow locals_;
    std::vector<Found> found_;
    // The bytes of the central headers read, [directoryStart_, directoryEnd_).
    uint64_t directoryStart_ = UINT64_MAX;
    uint64_t directoryEnd_ = 0;
};

bool ZipIndexer::FromEnd() {
    const uint64_t length = uint64_t(a_->length_);
    const size_t tail = size_t(std::min<uint64_t>(length, kEndSearch));
    std::vector<uint8_t> bytes(tail);
    if (tail < 4 + ZIP_END_SIZE || !a_->ReadAt(length - tail, bytes.data(), tail)) return false;
    // The last end record whose comment reaches the end of the file exactly,
    // else the last one whose comment fits.
    size_t found = SIZE_MAX;
    size_t fitting = SIZE_MAX;
    for (size_t i = tail - 4 - ZIP_END_SIZE + 1; i-- > 0;) {
        if (Zip_Load32(&bytes[i]) != ZIP_SIG_END) continue;
        const size_t end = i + 4 + ZIP_END_SIZE + Zip_Load16(&bytes[i + 4 + 16]);
        if (end == tail) {
            found = i;
            break;
        }
        if (end < tail && fitting == SIZE_MAX) fitting = i;
    }
    if (found == SIZE_MAX) found = fitting;
    if (found == SIZE_MAX) return false;
    const uint64_t endAt = length - tail + found;
    ZipEndRecord end;
    ZipEndRecord_Parse(&bytes[found + 4], &end);

    uint32_t directoryDisk = end.directoryDisk;
    uint64_t entries = end.totalEntries;
    uint64_t directorySize = end.directorySize;
    uint64_t directoryOffset = end.directoryOffset;
    uint64_t limit = endAt;  // the central headers end before it
    a_->spanned_ = end.disk != ZIP_MAX16 && end.disk != 0;

    // The zip64 end record, found through its locator just before the end
    // record.
    uint8_t locatorBytes[4 + ZIP_END64_LOCATOR_SIZE];
    if (endAt >= sizeof(locatorBytes) && a_->ReadAt(endAt - sizeof(locatorBytes), locatorBytes, sizeof(locatorBytes)) &&
        Zip_Load32(locatorBytes) == ZIP_SIG_END64_LOCATOR) {
        ZipEnd64Locator locator;
        ZipEnd64Locator_Parse(locatorBytes + 4, &locator);
        if (end.disk == ZIP_MAX16) a_->spanned_ = locator.totalDisks > 1;
        const int64_t base = a_->DiskBase(locator.end64Disk);
        uint64_t at;
        uint8_t record[4 + ZIP_END64_SIZE];
        if (base >= 0 && AddOffset(uint64_t(base), locator.end64Offset, &at) && at < endAt &&
            a_->ReadAt(at, record, sizeof(record)) && Zip_Load32(record) == ZIP_SIG_END64) {
            ZipEnd64Record e64;
            ZipEnd64Record_Parse(record + 4, &e64);
            if (end.disk == ZIP_MAX16) a_->spanned_ = e64.disk != 0;
            if (end.directoryDisk == ZIP_MAX16) directoryDisk = e64.directoryDisk;
            if (end.totalEntries == ZIP_MAX16) entries = e64.totalEntries;
            if (end.directorySize == ZIP_MAX32) directorySize = e64.directorySize;
            if (end.directoryOffset == ZIP_MAX32) directoryOffset = e64.directoryOffset;
            limit = at;
        }
    }

    const int64_t base = a_->DiskBase(directoryDisk);
    uint64_t at;
    if (base < 0 || !AddOffset(uint64_t(base), directoryOffset, &at) || at > limit) return false;
    if (entries == 0 && directorySize == 0) return true;  // no entries at all
    uint32_t sig;
    if (!Get32(at, &sig) || sig != ZIP_SIG_CENTRAL) return false;
    // Every central header up to the end records; the stated count and size
    // are not trusted (a header needs 46 bytes of file, so the walk is bounded
    // by the file).
    uint64_t next;
    while (at < limit && IndexCentral(at, &next)) at = next;
    return true;
}

void ZipIndexer::Walk(uint64_t at) {
    for (;;) {
        uint32_t sig;
        if (!Get32(at, &sig)) return;
        if (sig == ZIP_SIG_CENTRAL) {
            uint64_t next;
            if (!IndexCentral(at, &next)) return;
            at = next;
            continue;
        }
        if (sig != ZIP_SIG_LOCAL) return;
        const uint8_t* p;
        if (!Get(at + 4, ZIP_LOCAL_SIZE, &p)) return;
        ZipLocalHeader lh;
        ZipLocalHeader_Parse(p, &lh);
        const size_t names = size_t(lh.nameLength) + lh.extraLength;
        if (!Get(at + 4 + ZIP_LOCAL_SIZE, names, &p)) return;
        bool zip64 = false;
        const ZipSizes sizes = Zip_LocalSizes(lh, p + lh.nameLength, lh.extraLength, &zip64);
        const uint64_t dataStart = at + 4 + ZIP_LOCAL_SIZE + names;
        if ((lh.flags & ZIP_FLAG_DESCRIPTOR) != 0 && sizes.compressedSize == 0) {
            at = FindDescriptorEnd(dataStart, zip64);
            if (at == 0) return;
            continue;
        }
        if (!AddOffset(dataStart, sizes.compressedSize, &at)) return;
        if ((lh.flags & ZIP_FLAG_DESCRIPTOR) != 0) at = SkipDescriptor(at, zip64);
    }
}

uint64_t ZipIndexer::SkipDescriptor(uint64_t at, bool zip64) {
    uint32_t sig = 0;
    if (!Get32(at, &sig)) return at;
    // The lengths to try, the likelier first; the one followed by a record
    // signature wins.
    const uint64_t withSignature[2] = {zip64 ? 24u : 16u, zip64 ? 16u : 24u};
    const uint64_t without[2] = {zip64 ? 20u : 12u, zip64 ? 12u : 20u};
    const uint64_t* lengths = sig == ZIP_SIG_DESCRIPTOR ? withSignature : without;
    for (int i = 0; i < 2; i++) {
        uint32_t next;
        if (Get32(at + lengths[i], &next) && IsRecordSignature(next)) return at + lengths[i];
    }
    return sig == ZIP_SIG_DESCRIPTOR ? at + lengths[0] : at;
}

uint64_t ZipIndexer::FindDescriptorEnd(uint64_t dataStart, bool zip64) {
    // A descriptor is recognised by its compressed size, which counts the
    // bytes from the data's start to the descriptor: after PK\7\8, or without
    // signature right before the next header. Of the 32- and 64-bit forms
    // that fit, the one followed by a record wins (the local header's zip64
    // block decides between two that both are).
    const uint64_t length = uint64_t(a_->length_);
    const size_t step = kWindow - 32;
    std::vector<uint8_t> chunk;
    for (uint64_t from = dataStart; from < length; from += step) {
        chunk.resize(size_t(std::min<uint64_t>(kWindow, length - from)));
        if (!a_->ReadAt(from, chunk.data(), chunk.size())) return 0;
        const size_t scan = std::min(chunk.size(), step);
        for (size_t i = 0; i + 4 <= chunk.size() && i < scan; i++) {
            if (chunk[i] != 'P' || chunk[i + 1] != 'K') continue;
            const uint32_t sig = Zip_Load32(&chunk[i]);
            const uint64_t p = from + i;
            uint64_t fits[2] = {0, 0};
            int count = 0;
            for (const bool wide : {zip64, !zip64}) {
                uint8_t d[24];
                const size_t size = wide ? 24 : 16;
                if (sig == ZIP_SIG_DESCRIPTOR) {
                    if (a_->ReadAt(p, d, size) && (wide ? Zip_Load64(d + 8) : Zip_Load32(d + 8)) == p - dataStart) {
                        fits[count++] = p + size;
                    }
                } else if (sig == ZIP_SIG_LOCAL || sig == ZIP_SIG_CENTRAL) {
                    const size_t bare = size - 4;
                    if (p - dataStart >= bare && a_->ReadAt(p - bare, d, bare) &&
                        (wide ? Zip_Load64(d + 4) : Zip_Load32(d + 4)) == p - bare - dataStart) {
                        fits[count++] = p;
                    }
                }
            }
            for (int k = 0; k < count; k++) {
                uint32_t next;
                if (Get32(fits[k], &next) && IsRecordSignature(next)) return fits[k];
            }
            if (count > 0) return fits[0];
        }
    }
    return 0;
}

bool ZipIndexer::IndexCentral(uint64_t at, uint64_t* next) {
    const uint8_t* p;
    uint32_t sig;
    if (!Get32(at, &sig) || sig != ZIP_SIG_CENTRAL || !Get(at + 4, ZIP_CENTRAL_SIZE, &p)) return false;
    ZipCentralHeader ch;
    ZipCentralHeader_Parse(p, &ch);
    const size_t names = size_t(ch.nameLength) + ch.extraLength;
    if (!Get(at + 4 + ZIP_CENTRAL_SIZE, names, &p)) return false;
    const std::string name(reinterpret_cast<const char*>(p), ch.nameLength);
    const ZipSizes sizes = Zip_CentralSizes(ch, p + ch.nameLength, ch.extraLength);
    *next = at + 4 + ZIP_CENTRAL_SIZE + names + ch.commentLength;
    directoryStart_ = std::min(directoryStart_, at);
    directoryEnd_ = std::max(directoryEnd_, *next);
    AddEntry(ch, sizes, name);
    return true;
}

void ZipIndexer::AddEntry(const ZipCentralHeader& ch, const ZipSizes& sizes, const std::string& name) {
    // The local header gives where the data starts; an entry whose local
    // header is not there is left out.
    const int64_t base = a_->DiskBase(sizes.diskStart);
    uint64_t local;
    if (base < 0 || !AddOffset(uint64_t(base), sizes.localOffset, &local)) return;
    const uint8_t* lb;
    if (!locals_.Get(local, 4 + ZIP_LOCAL_SIZE, &lb) || Zip_Load32(lb) != ZIP_SIG_LOCAL) return;
    ZipLocalHeader lh;
    ZipLocalHeader_Parse(lb + 4, &lh);
    auto info = std::unique_ptr<ZipEntryInfo>(new (std::nothrow) ZipEntryInfo);
    if (info == nullptr) return;
    uint64_t dataStart = local + 4 + ZIP_LOCAL_SIZE + lh.nameLength + lh.extraLength;
    uint64_t end;  // of the stored data, the encryption header included
    if (__builtin_add_overflow(dataStart, sizes.compressedSize, &end)) end = UINT64_MAX;
    info->compressedSize = sizes.compressedSize;
    if ((ch.flags & ZIP_FLAG_ENCRYPTED) != 0) {
        info->encrypted = 1;
        const uint8_t* header;
        if (!locals_.Get(dataStart, ZIP_CRYPT_HEADER_SIZE, &header)) return;
        std::memcpy(info->encryptionHeader, header, ZIP_CRYPT_HEADER_SIZE);
        dataStart += ZIP_CRYPT_HEADER_SIZE;
        if (info->compressedSize >= ZIP_CRYPT_HEADER_SIZE) {
            info->compressedSize -= ZIP_CRYPT_HEADER_SIZE;
        } else {
            info->damaged = true;
            info->compressedSize = 0;
        }
        info->checkByte = ZipCrypto_CheckByte(lh.flags, ch.crc, lh.time);
    }
    info->uncompressedSize = sizes.uncompressedSize;
    info->crc = ch.crc;
    info->method = ch.method;
    info->dataOffset = dataStart;
    info->dataPosition = dataStart;
    FileSystem* fs = a_->fileSystem;
    if (fs->IsSplitVolume() && fs->Seek(a_->file, int64_t(dataStart), 0) >= 0) {
        info->volume = uint32_t(std::max(0, SplitVolume_GetVolumeIndex(a_->file)));
        info->dataPosition = uint64_t(std::max<int64_t>(0, SplitVolume_TellInVolume(a_->file)));
    }
    Found f;
    f.name = name;
    f.size = sizes.uncompressedSize;
    f.modifyTime = Zip_DosTimestamp(ch.time, ch.date);
    f.mode = (ch.versionMadeBy >> 8) == ZIP_HOST_UNIX ? ch.externalAttributes >> 16 : 0;
    f.dataPosition = info->dataPosition;
    f.info = std::move(info);
    f.start = local;
    f.end = end;
    found_.push_back(std::move(f));
}

void ZipIndexer::Finish() {
    // Entries whose bytes overlap are damaged (or a bomb: many central headers
    // on one member). Taken in the order of their local headers, an entry is
    // kept when it starts at or behind the end of every entry kept before it
    // and stays clear of the central directory; of entries at the same place
    // the first central header wins.
    std::vector<size_t> order(found_.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return found_[x].start < found_[y].start; });
    std::vector<bool> keep(found_.size(), false);
    uint64_t reach = 0;
    for (const size_t i : order) {
        const Found& f = found_[i];
        if (f.start < reach) continue;
        if (f.start < directoryEnd_ && directoryStart_ < f.end) continue;
        keep[i] = true;
        reach = f.end;
    }
    for (size_t i = 0; i < found_.size(); i++) {
        if (!keep[i]) continue;
        Found& f = found_[i];
        Archive_AddEntry(a_, f.name.c_str(), f.size, 0, f.modifyTime, 0, 0, 0, f.mode, ARCHIVE_ENTRY_FILE,
                         f.dataPosition, std::move(f.info));
    }
    found_.clear();
}

ZipArchive::ZipArchive() { separator = '\\'; }

ZipArchive::~ZipArchive() = default;

int32_t ZipArchive::Close() {
    int32_t written = 1;
    if ((mode & (FS_OPEN_CREATE | FS_OPEN_APPEND)) != 0) written = writer.WriteCentralDirectory(this);
    writer.Reset();
    const int32_t closed = Archive::Close();
    return closed != 0 && written != 0 ? 1 : 0;
}

int32_t ZipArchive::AddFile(const char* source, const char* name, FileSystem* sourceFs) {
    return writer.AddFile(this, source, name, sourceFs);
}

int32_t ZipArchive::AddDirectory(const char* source, const char* name, FileSystem* sourceFs) {
    return writer.AddDirectory(this, source, name, sourceFs);
}

bool ZipArchive::ReadAt(uint64_t offset, void* buffer, size_t count) {
    size_t got;
    return ReadInto(offset, buffer, count, &got) && got == count;
}

bool ZipArchive::ReadInto(uint64_t offset, void* buffer, size_t count, size_t* got) {
    *got = 0;
    if (fileSystem == nullptr || file == nullptr || offset > kMaxOffset || offset >= uint64_t(length_)) return false;
    if (fileSystem->Seek(file, int64_t(offset), 0) != int64_t(offset)) return false;
    const uint64_t want = std::min<uint64_t>(count, uint64_t(length_) - offset);
    *got = size_t(std::max<int64_t>(0, FileSystem_ReadFully(fileSystem, file, buffer, int64_t(want))));
    return true;
}

int64_t ZipArchive::DiskBase(uint32_t disk) {
    if (!spanned_) return 0;  // offsets count over the whole file
    if (fileSystem == nullptr || file == nullptr || !fileSystem->IsSplitVolume()) return disk == 0 ? 0 : -1;
    auto it = diskBase_.find(disk);
    if (it != diskBase_.end()) return it->second;
    int64_t base = -1;
    if (disk < uint32_t(SPLITVOLUME_MAX_VOLUMES) && SplitVolume_GoToVolume(file, int32_t(disk))) {
        base = fileSystem->Tell(file);
    }
    diskBase_[disk] = base;
    return base;
}

int32_t ZipArchive::LoadIndex() {
    if (fileSystem == nullptr || file == nullptr || root == nullptr) return 0;
    spanned_ = false;
    diskBase_.clear();
    length_ = fileSystem->Length(file);
    uint8_t head[8];
    if (length_ < 4 || !ReadAt(0, head, 4)) return 0;
    uint64_t first = 0;
    bool marker = false;
    if (Zip_Load32(head) == ZIP_SIG_DESCRIPTOR) {  // spanning marker
        if (!ReadAt(4, head + 4, 4)) return 0;
        first = 4;
        marker = true;
    }
    if (Zip_Load32(head + first) != ZIP_SIG_LOCAL) return 0;
    ZipIndexer indexer(this);
    if (!indexer.FromEnd()) {
        // Without an end record the offsets of a spanned archive count within
        // its volumes, as its marker says.
        spanned_ = marker;
        diskBase_.clear();
        indexer.Walk(first);
    }
    indexer.Finish();
    return 1;
}

bool ZipArchive::SeekRaw(int64_t offset, int32_t whence, int32_t volume) {
    if (fileSystem == nullptr || file == nullptr) return false;
    if (!fileSystem->IsSplitVolume()) return fileSystem->Seek(file, offset, whence) >= 0;
    if (volume >= 0 && !SplitVolume_GoToVolume(file, volume)) return false;
    return SplitVolume_SeekInVolume(file, offset, whence) >= 0;
}

int32_t ZipArchive::ReadRaw(void* buffer, int32_t count) {
    if (fileSystem == nullptr || file == nullptr) return -1;
    return fileSystem->Read(file, buffer, count);
}

int64_t ZipArchive::TellRaw(int32_t* volume) {
    if (fileSystem == nullptr || file == nullptr) return -1;
    if (!fileSystem->IsSplitVolume()) {
        if (volume != nullptr) *volume = 0;
        return fileSystem->Tell(file);
    }
    if (volume != nullptr) *volume = SplitVolume_GetVolumeIndex(file);
    return SplitVolume_TellInVolume(file);
}

// ---- Entry data ------------------------------------------------------------

// The decoding state of a read handle: the compressed bytes taken so far, the
// keys of the encryption, and the decoder.
struct ZipDecoder {
    ~ZipDecoder() { End(); }

    void End() {
        if (zipStream) inflateEnd(&z);
        if (bzipStream) BZ2_bzDecompressEnd(&bz);
        zipStream = bzipStream = false;
    }

    bool started = false;
    bool ended = false;     // the decoder reported the end of its stream
    bool failed = false;    // the data failed to decode or ended early
    uint64_t consumed = 0;  // compressed bytes taken from the archive
    uint64_t decoded = 0;   // entry bytes produced from its start
    std::vector<uint8_t> input;
    size_t inputAt = 0;
    size_t inputLength = 0;
    std::vector<uint8_t> scratch;
    ZipCryptoKeys keys;
    z_stream z{};
    bool zipStream = false;
    bz_stream bz{};
    bool bzipStream = false;
};

ZipReadHandle::ZipReadHandle() = default;
ZipReadHandle::~ZipReadHandle() = default;

namespace {

enum class Produce { Ok, Short, Bad };

// Adds the entry bytes at `at` to the CRC of the prefix read so far; false
// once the whole entry is covered and its CRC does not match.
bool CheckCrc(ZipReadHandle* h, uint64_t at, const uint8_t* bytes, size_t count) {
    if (at <= h->crcLength && at + count > h->crcLength) {
        const size_t skip = size_t(h->crcLength - at);
        h->crcSoFar = Zip_Crc32(h->crcSoFar, bytes + skip, count - skip);
        h->crcLength = at + count;
        if (h->crcLength == h->uncompressedSize && h->crcSoFar != h->crc) h->crcBad = true;
    }
    return !h->crcBad;
}

// Takes the next piece of compressed data into the input buffer, deciphered;
// false when the entry's compressed bytes are used up or the file ends.
bool Refill(ZipArchive* a, ZipReadHandle* h, ZipDecoder* d) {
    const uint64_t left = h->compressedSize - d->consumed;
    if (left == 0) return false;
    const size_t want = size_t(std::min<uint64_t>(d->input.size(), left));
    uint64_t at;
    if (!AddOffset(h->dataOffset, d->consumed, &at) || a->fileSystem->Seek(a->file, int64_t(at), 0) != int64_t(at)) {
        return false;
    }
    const int64_t got = FileSystem_ReadFully(a->fileSystem, a->file, d->input.data(), int64_t(want));
    if (got <= 0) return false;
    if (h->encrypted) ZipCrypto_Decrypt(&d->keys, d->input.data(), size_t(got));
    d->inputAt = 0;
    d->inputLength = size_t(got);
    d->consumed += uint64_t(got);
    return true;
}

// Sets the decoder to the entry's start: the keys from the password (false
// when there is none or its check byte does not match), a fresh decoder
// (false for a method not read here).
bool Start(ZipArchive* a, ZipReadHandle* h, ZipDecoder* d) {
    d->started = false;
    d->ended = false;
    d->failed = false;
    d->consumed = 0;
    d->decoded = 0;
    d->inputAt = d->inputLength = 0;
    d->End();
    if (h->damaged) return false;
    if (h->encrypted) {
        if (!a->hasPassword) return false;
        ZipCrypto_InitKeys(&d->keys, a->password.data(), a->password.size());
        if (!ZipCrypto_OpenHeader(&d->keys, h->encryptionHeader, h->checkByte)) return false;
    }
    switch (h->method) {
        case ZIP_METHOD_STORED: break;
        case ZIP_METHOD_DEFLATE:
            d->z = z_stream{};
            if (inflateInit2(&d->z, -MAX_WBITS) != Z_OK) return false;
            d->zipStream = true;
            break;
        case ZIP_METHOD_BZIP2:
            d->bz = bz_stream{};
            if (BZ2_bzDecompressInit(&d->bz, 0, 0) != BZ_OK) return false;
            d->bzipStream = true;
            break;
        default: return false;
    }
    if (d->input.empty()) d->input.resize(kInputChunk);
    d->started = true;
    return true;
}

// Decodes the next `count` entry bytes into out (count never passes the
// entry's size); *got counts those produced.
Produce Decode(ZipArchive* a, ZipReadHandle* h, ZipDecoder* d, uint8_t* out, size_t count, size_t* got) {
    *got = 0;
    Produce result = Produce::Ok;
    while (*got < count) {
        if (d->ended) {
            result = Produce::Short;  // the stream ended before the entry's size
            break;
        }
        const bool haveInput = d->inputAt < d->inputLength || Refill(a, h, d);
        if (!haveInput && h->method == ZIP_METHOD_STORED) {
            result = Produce::Short;
            break;
        }
        const size_t room = std::min<size_t>(count - *got, 1u << 30);
        const size_t inputBefore = d->inputLength - d->inputAt;
        size_t made = 0;
        int code = 0;
        if (h->method == ZIP_METHOD_STORED) {
            made = std::min(room, inputBefore);
            std::memcpy(out + *got, d->input.data() + d->inputAt, made);
            d->inputAt += made;
        } else if (h->method == ZIP_METHOD_DEFLATE) {
            d->z.next_in = d->input.data() + d->inputAt;
            d->z.avail_in = uInt(inputBefore);
            d->z.next_out = out + *got;
            d->z.avail_out = uInt(room);
            code = inflate(&d->z, Z_NO_FLUSH);
            made = room - d->z.avail_out;
            d->inputAt = d->inputLength - d->z.avail_in;
            if (code == Z_STREAM_END) {
                d->ended = true;
            } else if (code != Z_OK && code != Z_BUF_ERROR) {
                result = Produce::Bad;
            }
        } else {
            d->bz.next_in = reinterpret_cast<char*>(d->input.data() + d->inputAt);
            d->bz.avail_in = unsigned(inputBefore);
            d->bz.next_out = reinterpret_cast<char*>(out + *got);
            d->bz.avail_out = unsigned(room);
            code = BZ2_bzDecompress(&d->bz);
            made = room - d->bz.avail_out;
            d->inputAt = d->inputLength - d->bz.avail_in;
            if (code == BZ_STREAM_END) {
                d->ended = true;
            } else if (code != BZ_OK) {
                result = Produce::Bad;
            }
        }
        if (made > 0) {
            if (!CheckCrc(h, d->decoded, out + *got, made)) result = Produce::Bad;
            d->decoded += made;
            *got += made;
        }
        if (result != Produce::Ok) break;
        if (made == 0 && d->inputLength - d->inputAt == inputBefore && !d->ended) {
            // Nothing taken and nothing given: without input the data ended early;
            // with input the decoder is stuck.
            result = haveInput ? Produce::Bad : Produce::Short;
            break;
        }
    }
    if (result != Produce::Ok) d->failed = true;
    return result;
}

}  // namespace

ArchiveReadHandle* ZipArchive::OpenEntry(ArchiveEntry* entry) {
    if (entry == nullptr || session == 0) return nullptr;
    const auto* info = dynamic_cast<const ZipEntryInfo*>(entry->formatInfo.get());
    if (info == nullptr) return nullptr;
    auto* h = new (std::nothrow) ZipReadHandle;
    if (h == nullptr) return nullptr;
    h->archive = this;
    h->session = session;
    h->method = info->method;
    h->volume = info->volume;
    h->dataPosition = info->dataPosition;
    h->uncompressedSize = info->uncompressedSize;
    h->compressedSize = info->compressedSize;
    std::memcpy(h->encryptionHeader, info->encryptionHeader, sizeof(h->encryptionHeader));
    h->encrypted = info->encrypted != 0;
    h->dataOffset = info->dataOffset;
    h->checkByte = info->checkByte;
    h->crc = info->crc;
    h->damaged = info->damaged;
    return h;
}

int32_t ZipArchive::Read(ArchiveReadHandle* handle, void* buffer, int32_t count) {
    auto* h = dynamic_cast<ZipReadHandle*>(handle);
    if (h == nullptr || !Archive_OwnsHandle(this, h) || buffer == nullptr || h->crcBad) return -1;
    if (count <= 0 || h->position >= h->uncompressedSize) return 0;
    const uint64_t before = h->position;
    const size_t want = size_t(std::min<uint64_t>(uint64_t(count), h->uncompressedSize - h->position));
    auto* out = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    Produce result;

    if (h->method == ZIP_METHOD_STORED && !h->encrypted && !h->damaged) {
        // Stored data is read in place.
        const uint64_t left = h->compressedSize > h->position ? h->compressedSize - h->position : 0;
        const size_t take = size_t(std::min<uint64_t>(want, left));
        uint64_t at;
        if (take > 0 && AddOffset(h->dataOffset, h->position, &at) &&
            fileSystem->Seek(file, int64_t(at), 0) == int64_t(at)) {
            got = size_t(std::max<int64_t>(0, FileSystem_ReadFully(fileSystem, file, out, int64_t(take))));
        }
        result = got < want ? Produce::Short : Produce::Ok;
        if (got > 0 && !CheckCrc(h, h->position, out, got)) result = Produce::Bad;
    } else {
        if (h->decoder == nullptr) {
            h->decoder.reset(new (std::nothrow) ZipDecoder);
            if (h->decoder == nullptr) return -1;
        }
        ZipDecoder* d = h->decoder.get();
        // Backwards, or not started (a refused password is tried again each
        // time): from the entry's start.
        if (!d->started || h->position < d->decoded) {
            if (!Start(this, h, d)) return -1;
        }
        if (d->failed) return -1;
        result = Produce::Ok;
        if (d->decoded < h->position) {
            if (d->scratch.empty()) d->scratch.resize(kSkipChunk);
            while (result == Produce::Ok && d->decoded < h->position) {
                size_t skipped;
                const size_t step = size_t(std::min<uint64_t>(kSkipChunk, h->position - d->decoded));
                result = Decode(this, h, d, d->scratch.data(), step, &skipped);
            }
            if (result != Produce::Ok) return -1;
        }
        result = Decode(this, h, d, out, want, &got);
    }

    if (result == Produce::Bad || got == 0) return -1;
    if (readCallback != nullptr) readCallback(readUser, buffer, int32_t(got), before);
    h->position += got;
    return int32_t(got);
}

int64_t ZipArchive::Seek(ArchiveReadHandle* handle, int64_t offset, int32_t whence) {
    auto* h = dynamic_cast<ZipReadHandle*>(handle);
    if (h == nullptr || !Archive_OwnsHandle(this, h)) return -1;
    if (!Archive_SeekPosition(&h->position, h->uncompressedSize, offset, whence)) return -1;
    // Data that failed to decode is tried again from the start.
    if (h->decoder != nullptr && h->decoder->failed) h->decoder->started = false;
    return int64_t(h->position);
}

int64_t ZipArchive::Size(ArchiveReadHandle* handle) {
    auto* h = dynamic_cast<ZipReadHandle*>(handle);
    return h == nullptr ? -1 : int64_t(std::min(h->uncompressedSize, kMaxOffset));
}

int64_t ZipArchive::Tell(ArchiveReadHandle* handle) {
    auto* h = dynamic_cast<ZipReadHandle*>(handle);
    return h == nullptr ? -1 : int64_t(h->position);
}

void ZipArchive::CloseEntry(ArchiveReadHandle* handle) { delete handle; }
