/*
 * Appends entries to a zip archive and then writes the central directory that lists them. Add
 * checks the source and builds the local header, reserving a zip64 block when the sizes could
 * reach 0xFFFFFFFF. It writes the header at end_, streams the data through CodeData and
 * EntryOutput, then patches the header with the final CRC and sizes and queues a ZipCentralRecord.
 * WriteCentralDirectory turns the queued records into central headers, adds the zip64 end records
 * when a count, size, offset or disk overflows, and ends with the classic end record. Shared
 * state: end_ is the next write offset, found lazily at the file's end; broken_ makes later adds
 * fail and the directory be dropped; session_ resets everything when the archive's session
 * changes.
 */
#include "archive/zip_writer.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "archive/zip_archive.h"
#include "platform/random.h"

namespace {

// Size of the input and output buffers, and of the pieces coded when no add callback is set.
constexpr size_t kChunk = 256 * 1024;
// Pieces handed to an add callback keep the classic size.
constexpr size_t kCallbackChunk = 40960;
// Largest offset Seek can take as an int64_t; SeekTo refuses anything past it.
constexpr uint64_t kMaxOffset = uint64_t(std::numeric_limits<int64_t>::max());
// A 4-byte block header (id and size) followed by two 8-byte sizes, 20 bytes in all.
constexpr size_t kZip64LocalBlock = 4 + 16;  // id, size, both sizes
constexpr uint16_t kVersionDefault = 20;
constexpr uint16_t kVersionZip64 = 45;
// Bzip2 needs version 46, which is above the zip64 version 45, so it wins for a bzip2 entry that
// is also zip64.
constexpr uint16_t kVersionBzip2 = 46;
// Unix file-type bits (octal) that are put into the upper half of the external attributes, plus
// the DOS directory attribute bit.
constexpr uint32_t kTypeRegular = 0100000;
constexpr uint32_t kTypeDirectory = 0040000;
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kDosDirectory = 0x10;

struct RawWriter {
    FileSystem* fs;
    FsFile file;
    bool Write(const void* bytes, size_t count) { return FileSystem_WriteFully(fs, file, bytes, count); }
    bool SeekTo(uint64_t offset) {
        // Succeeds only when Seek reports landing exactly on the offset.
        return offset <= kMaxOffset && fs->Seek(file, int64_t(offset), 0) == int64_t(offset);
    }
};

// The volume and the offset within it of the archive file's position.
void VolumePosition(ZipArchive* a, uint32_t* volume, uint64_t* offset) {
    // Negative values from TellRaw are clamped to 0.
    int32_t index = 0;
    const int64_t within = a->TellRaw(&index);
    *volume = uint32_t(std::max(index, 0));
    *offset = uint64_t(std::max<int64_t>(within, 0));
}

// The overlapping memcmp checks that each byte equals the next, so with p[0] zero all bytes are
// zero. For n = 3 it checks p0 == p1 and p1 == p2.
bool AllZero(const uint8_t* p, size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

// The most bytes the method may turn `length` bytes into.
uint64_t WorstCase(uint16_t method, uint64_t length) {
    switch (method) {
        // For 1,048,576 bytes this gives 1,048,576 + 256 + 64 + 0 + 64 = 1,048,960.
        case ZIP_METHOD_DEFLATE: return length + (length >> 12) + (length >> 14) + (length >> 25) + 64;
        case ZIP_METHOD_BZIP2: return length + length / 100 + 1024;
        default: return length;
    }
}

// Backslashes become slashes and leading slashes are dropped: "\dir\a.txt" becomes "dir/a.txt". A
// name made only of slashes becomes empty, which Add rejects.
std::string StoredName(const char* text) {
    std::string name = text;
    std::replace(name.begin(), name.end(), '\\', '/');
    const size_t start = name.find_first_not_of('/');
    return start == std::string::npos ? std::string() : name.substr(start);
}

// Reads up to `count` bytes; fewer only at the source's end or on failure.
size_t ReadFull(ArchiveSource* src, uint8_t* buffer, size_t count) {
    size_t got = 0;
    while (got < count) {
        // count - got is never more than kChunk here, so it fits the int32_t.
        const int32_t n = src->Read(buffer + got, int32_t(count - got));
        if (n <= 0) break;
        got += size_t(n);
    }
    return got;
}

// The coded bytes of one entry on their way into the archive: enciphered
// when keys are given, reported to the add callback and written at the
// file's position. Runs of zeros of a plain file system may be skipped as
// holes (the file reads back the same).
class EntryOutput {
public:
    // Holes are used only when no keys are given.
    EntryOutput(ZipArchive* a, uint64_t at, ZipCryptoKeys* keys, bool holes)
        : a_(a), raw_{a->fileSystem, a->file}, at_(at), keys_(keys), holes_(holes && keys == nullptr) {}

    void Put(uint8_t* bytes, size_t count) {
        if (failed || count == 0) return;
        // Bytes are enciphered in place before the zero test, so the add callback gets the
        // enciphered bytes.
        if (keys_ != nullptr) ZipCrypto_Encrypt(keys_, bytes, count);
        // Absolute file offset just past this piece; a hole seeks there instead of writing.
        const uint64_t next = at_ + written + count;
        // Only pieces of at least 4096 bytes become holes.
        if (holes_ && count >= 4096 && AllZero(bytes, count)) {
            failed = !raw_.SeekTo(next);
        } else {
            failed = !raw_.Write(bytes, count);
        }
        if (failed) return;
        written += count;
        // Kind 1 reports coded output; CodeData reports the plain input as kind 0.
        if (a_->addCallback != nullptr) a_->addCallback(1, a_->addUser, bytes, int32_t(count));
    }

    // Coded bytes taken so far, holes included. failed is sticky: once it is set, Put ignores
    // everything after.
    uint64_t written = 0;
    bool failed = false;

private:
    Archive* a_;
    RawWriter raw_;
    uint64_t at_;
    ZipCryptoKeys* keys_;
    bool holes_;
};

}  // namespace

// Results of one coding run: read counts the source bytes taken, crc covers those plain bytes, and
// written counts the coded bytes without the encryption header.
struct ZipWriter::Pass {
    uint64_t read = 0;
    uint64_t written = 0;
    uint32_t crc = 0;
    bool writeFailed = false;
    bool sourceShort = false;
};

bool ZipWriter_ModeWritable(uint32_t mode) {
    // Requires create mode with neither read nor append.
    return (mode & FS_OPEN_CREATE) != 0 && (mode & (FS_OPEN_READ | FS_OPEN_APPEND)) == 0;
}

void ZipWriter::Reset() {
    records_.clear();
    // Swapping with an empty vector frees the buffers' memory, which clear would keep.
    std::vector<uint8_t>().swap(in_);
    std::vector<uint8_t>().swap(out_);
    broken_ = false;
    located_ = false;
    end_ = 0;
    session_ = 0;
}

// The file's end is found once and then cached in end_ until WriteCentralDirectory clears
// located_.
bool ZipWriter::Locate(ZipArchive* a) {
    if (!located_) {
        const int64_t end = a->fileSystem->Seek(a->file, 0, 2);
        if (end < 0) return false;
        end_ = uint64_t(end);
        located_ = true;
    }
    return true;
}

bool ZipWriter::WriteAt(ZipArchive* a, uint64_t offset, const void* bytes, size_t count) {
    RawWriter raw{a->fileSystem, a->file};
    return raw.SeekTo(offset) && raw.Write(bytes, count);
}

void ZipWriter::CodeData(ZipArchive* a, ArchiveSource* src, uint64_t length, ZipCryptoKeys* keys, Pass* pass) {
    // With a callback the pieces are smaller, but both buffers are still sized to kChunk.
    const size_t chunk = a->addCallback != nullptr ? kCallbackChunk : kChunk;
    // The buffers live as long as the writer: archives of many small files
    // would otherwise spend their time allocating them.
    if (in_.size() < kChunk) in_.resize(kChunk);
    if (out_.size() < kChunk) out_.resize(kChunk);
    uint8_t* in = in_.data();
    uint8_t* out = out_.data();
    const bool holes = options.method == ZIP_METHOD_STORED && !a->fileSystem->IsSplitVolume();
    // end_ already points past the local header here, so the data follows it.
    EntryOutput output(a, end_, keys, holes);
    // The source may already have been read once to take the CRC for encryption.
    if (!src->Rewind()) {
        pass->sourceShort = true;
        return;
    }

    // The next piece of the source (at most its stated length); false at its end.
    auto next = [&](size_t* got) {
        // Never asks for more than the stated length, so a source that grew since Stat is cut off.
        // Once everything is read, want is 0 and the lambda returns false.
        const size_t want = size_t(std::min<uint64_t>(chunk, length - pass->read));
        *got = want > 0 ? ReadFull(src, in, want) : 0;
        if (*got < want) pass->sourceShort = true;
        pass->read += *got;
        pass->crc = Zip_Crc32(pass->crc, in, *got);
        if (*got > 0 && a->addCallback != nullptr) a->addCallback(0, a->addUser, in, int32_t(*got));
        return *got > 0;
    };

    size_t got = 0;
    if (options.method == ZIP_METHOD_STORED) {
        while (!output.failed && next(&got)) output.Put(in, got);
    } else if (options.method == ZIP_METHOD_DEFLATE) {
        // The negative window bits give raw deflate with no zlib header, as zip entries store it.
        z_stream z{};
        if (deflateInit2(&z, options.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            output.failed = true;
        }
        bool finish = false;
        while (!output.failed && !finish) {
            // The last piece goes in with Z_FINISH. For an empty file next fails at once, so
            // finish is set and deflate still emits an empty stream.
            finish = !next(&got) || pass->read == length;
            z.next_in = in;
            z.avail_in = uInt(got);
            int code;
            // Keeps draining while a call fills the whole output (more may be pending) and, when
            // finishing, until Z_STREAM_END.
            do {
                z.next_out = out;
                z.avail_out = uInt(chunk);
                code = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
                output.Put(out, chunk - z.avail_out);
            } while (!output.failed && code != Z_STREAM_ERROR &&
                     (z.avail_out == 0 || (finish && code != Z_STREAM_END)));
            if (code == Z_STREAM_ERROR) output.failed = true;
        }
        deflateEnd(&z);
    } else {
        bz_stream z{};
        // Levels -1 and 0 map to block size 5; levels 1 to 9 map to the same block size. Add has
        // already limited the level to -1 through 9.
        const int blockSize = options.level < 1 ? 5 : std::min(options.level, 9);
        if (BZ2_bzCompressInit(&z, blockSize, 0, 35) != BZ_OK) output.failed = true;
        bool finish = false;
        while (!output.failed && !finish) {
            finish = !next(&got) || pass->read == length;
            z.next_in = reinterpret_cast<char*>(in);
            z.avail_in = unsigned(got);
            // Running: until the input is taken (a call with neither input nor
            // pending output is an error to bzip2); finishing: to the stream's end.
            int code;
            do {
                z.next_out = reinterpret_cast<char*>(out);
                z.avail_out = unsigned(chunk);
                code = BZ2_bzCompress(&z, finish ? BZ_FINISH : BZ_RUN);
                output.Put(out, chunk - z.avail_out);
            } while (!output.failed && code >= 0 && (finish ? code != BZ_STREAM_END : z.avail_in > 0));
            // The bzip2 library's error codes are negative; its progress codes are positive.
            if (code < 0) output.failed = true;
        }
        BZ2_bzCompressEnd(&z);
    }
    pass->written = output.written;
    pass->writeFailed = output.failed;
}

int32_t ZipWriter::AddFile(ZipArchive* a, const char* source, const char* name, FileSystem* sourceFs) {
    return Add(a, source, name, sourceFs, false);
}

int32_t ZipWriter::AddDirectory(ZipArchive* a, const char* source, const char* name, FileSystem* sourceFs) {
    return Add(a, source, name, sourceFs, true);
}

int32_t ZipWriter::Add(ZipArchive* a, const char* source, const char* name, FileSystem* sourceFs, bool directory) {
    // Each failure returns 0 and records nothing.
    if (a == nullptr || a->fileSystem == nullptr || a->file == nullptr || source == nullptr) return 0;
    // A new open of the archive drops the queued records and buffers left from an earlier one.
    if (a->session != session_) {
        Reset();
        session_ = a->session;
    }
    if (broken_ || !ZipWriter_ModeWritable(a->mode)) return 0;
    // Directories are always stored.
    const uint16_t method = directory ? ZIP_METHOD_STORED : options.method;
    if (method != ZIP_METHOD_STORED && method != ZIP_METHOD_DEFLATE && method != ZIP_METHOD_BZIP2) return 0;
    if (options.level < -1 || options.level > 9) return 0;
    std::string stored = StoredName(name != nullptr ? name : source);
    // A name ending in "/" names a directory in a zip.
    if (directory && !stored.empty() && stored.back() != '/') stored += '/';
    // Rejects an empty name, a name too long for the 16-bit length field, and a file name ending
    // in "/" (it would read back as a directory).
    if (stored.empty() || stored.size() > ZIP_MAX16 || (stored.back() == '/') != directory) return 0;

    // A file's data is read; a directory, a FIFO or a device has none to take.
    ArchiveSource src(sourceFs, source);
    FileInfoRecord info;
    // The source's type must match the call: AddFile takes only regular files and AddDirectory
    // only directories.
    if (!src.Stat(&info) || info.type != (directory ? FILEINFO_DIRECTORY : FILEINFO_FILE)) return 0;
    if (!directory && !src.Open()) return 0;
    const uint64_t length = directory ? 0 : info.size;
    // Directories are never encrypted, and an empty password means no encryption.
    const bool encrypt = !directory && a->hasPassword && !a->password.empty();
    const uint64_t header = encrypt ? ZIP_CRYPT_HEADER_SIZE : 0;
    // Decided before any data is written, because the header, with or without its block, goes out
    // first. For example, an encrypted stored file of 4,294,967,284 bytes gives 4,294,967,284 + 12
    // = 4,294,967,296, which is at least 0xFFFFFFFF, so the entry is zip64.
    const bool zip64 = length >= ZIP_MAX32 || WorstCase(method, length) + header >= ZIP_MAX32;

    ZipLocalHeader local;
    local.versionNeeded = method == ZIP_METHOD_BZIP2 ? kVersionBzip2 : zip64 ? kVersionZip64 : kVersionDefault;
    local.flags = encrypt ? ZIP_FLAG_ENCRYPTED : 0;
    local.method = method;
    local.time = 0;
    local.date = 0x21;  // 1980-01-01, the DOS epoch
    // A modification time of 0 keeps the DOS epoch date and time.
    if (info.modificationTime != 0) {
        Timestamp_UnixToDosTime(Timestamp_ToTime(info.modificationTime), &local.time, &local.date, false);
    }
    local.nameLength = uint16_t(stored.size());
    local.extraLength = zip64 ? uint16_t(kZip64LocalBlock) : 0;
    // A zip64 entry keeps 0xFFFFFFFF in both size fields, with the real sizes in the block.
    // Otherwise 0 holds the place until the header is patched.
    local.compressedSize = local.uncompressedSize = zip64 ? ZIP_MAX32 : 0;

    // An encrypted entry's header ends in its CRC, so the CRC is taken first.
    uint8_t cryptHeader[ZIP_CRYPT_HEADER_SIZE];
    ZipCryptoKeys keys;
    // The first pass reads the whole source for its CRC and fails if the source gives fewer bytes
    // than Stat reported.
    if (encrypt) {
        if (in_.size() < kChunk) in_.resize(kChunk);
        uint64_t read = 0;
        uint32_t crc = 0;
        if (!src.Rewind()) return 0;
        while (read < length) {
            const size_t want = size_t(std::min<uint64_t>(kChunk, length - read));
            const size_t got = ReadFull(&src, in_.data(), want);
            crc = Zip_Crc32(crc, in_.data(), got);
            read += got;
            if (got < want) return 0;
        }
        // Ten random bytes, then the CRC's two high bytes. With no descriptor flag, byte 11 is the
        // check byte ZipCrypto_CheckByte gives, the CRC's high byte.
        if (!Platform_RandomBytes(cryptHeader, ZIP_CRYPT_HEADER_SIZE - 2)) return 0;
        cryptHeader[10] = uint8_t(crc >> 16);
        cryptHeader[11] = uint8_t(crc >> 24);
        ZipCrypto_InitKeys(&keys, a->password.data(), a->password.size());
        // Enciphering the header advances the keys, so the data's encryption continues from them.
        ZipCrypto_Encrypt(&keys, cryptHeader, sizeof(cryptHeader));
        // Set from the first pass; the second pass's CRC must match it, or the entry is not
        // recorded.
        local.crc = crc;
    }

    if (!Locate(a)) {
        broken_ = true;
        return 0;
    }
    // localAt is an offset in the whole archive file. The volume and the offset inside it are read
    // after the seek below.
    const uint64_t localAt = end_;
    std::string head(4 + ZIP_LOCAL_SIZE, '\0');
    Zip_Store32(reinterpret_cast<uint8_t*>(head.data()), ZIP_SIG_LOCAL);
    ZipLocalHeader_Format(local, reinterpret_cast<uint8_t*>(head.data()) + 4);
    head += stored;
    // Where the zip64 block starts within head, so the block can be patched later.
    const size_t zip64At = head.size();
    if (zip64) head.append(kZip64LocalBlock, '\0');
    if (encrypt) head.append(reinterpret_cast<const char*>(cryptHeader), sizeof(cryptHeader));
    RawWriter raw{a->fileSystem, a->file};
    uint32_t disk = 0;
    uint64_t inVolume = 0;
    if (!raw.SeekTo(localAt)) {
        broken_ = true;
        return 0;
    }
    // Taken before writing, so it gives where the local header starts; the central record needs
    // this.
    VolumePosition(a, &disk, &inVolume);
    if (!raw.Write(head.data(), head.size())) {
        broken_ = true;
        return 0;
    }
    end_ = localAt + head.size();

    Pass pass;
    if (!directory) {
        CodeData(a, &src, length, encrypt ? &keys : nullptr, &pass);
        src.Close();
        // After a failed write the file no longer matches end_, so the writer is marked broken.
        if (pass.writeFailed) {
            broken_ = true;
            return 0;
        }
    }
    end_ += pass.written;
    // Includes the 12-byte encryption header, which counts as compressed data.
    const uint64_t compressed = pass.written + header;
    // The entry is kept only if the source gave every stated byte and, when encrypted, both passes
    // saw the same CRC.
    bool complete = !pass.sourceShort && (!encrypt || pass.crc == local.crc);
    if (!zip64 && (compressed >= ZIP_MAX32 || pass.read >= ZIP_MAX32)) complete = false;

    // The final sizes (and CRC) into the local header; a directory has none.
    if (!directory) {
        // For an encrypted entry the CRC was already set from the first pass.
        if (!encrypt) local.crc = pass.crc;
        if (!zip64) {
            // The sizes are clamped so an oversized entry still gets a header written, even though
            // it is then left out of the directory.
            local.compressedSize = uint32_t(std::min<uint64_t>(compressed, ZIP_MAX32));
            local.uncompressedSize = uint32_t(std::min<uint64_t>(pass.read, ZIP_MAX32));
        }
        uint8_t body[ZIP_LOCAL_SIZE];
        ZipLocalHeader_Format(local, body);
        // The body is patched just past the 4-byte signature, and the zip64 block at its reserved
        // place. The file is then moved back to end_ for the next write.
        bool ok = WriteAt(a, localAt + 4, body, sizeof(body));
        if (ok && zip64) {
            uint8_t block[kZip64LocalBlock];
            Zip_Store16(block, ZIP_EXTRA_ZIP64);
            Zip_Store16(block + 2, 16);
            Zip_Store64(block + 4, pass.read);
            Zip_Store64(block + 12, compressed);
            ok = WriteAt(a, localAt + zip64At, block, sizeof(block));
        }
        if (!ok || !raw.SeekTo(end_)) {
            broken_ = true;
            return 0;
        }
    }
    if (!complete) return 0;  // the written bytes stay, outside the directory

    ZipCentralRecord rec;
    ZipCentralHeader& ch = rec.header;
    const uint32_t mode = info.mode;
    // With a mode, the host byte is Unix so that readers take the mode from the external
    // attributes.
    ch.versionMadeBy = mode != 0 ? uint16_t(ZIP_HOST_UNIX << 8 | kVersionDefault) : kVersionDefault;
    ch.versionNeeded = local.versionNeeded;
    ch.flags = local.flags;
    ch.method = method;
    ch.time = local.time;
    ch.date = local.date;
    ch.crc = local.crc;
    ch.compressedSize = local.compressedSize;
    ch.uncompressedSize = local.uncompressedSize;
    ch.nameLength = local.nameLength;
    const uint32_t type = directory ? kTypeDirectory : kTypeRegular;
    // Type bits are added when the mode has none: 0644 for a file becomes 0100644, which is
    // 0x81A40000 after the shift. A directory also gets the DOS directory bit.
    ch.externalAttributes = mode != 0 ? ((mode & kTypeMask) != 0 ? mode : mode | type) << 16 : 0;
    if (directory) ch.externalAttributes |= kDosDirectory;
    // The full 64-bit values are kept beside the header; the directory writer decides which ones
    // go into the zip64 block.
    rec.zip64Sizes = zip64;
    rec.uncompressedSize = pass.read;
    rec.compressedSize = compressed;
    rec.localOffset = inVolume;
    rec.disk = disk;
    rec.name = stored;
    records_.push_back(std::move(rec));
    return 1;
}

int32_t ZipWriter::WriteCentralDirectory(ZipArchive* a) {
    if (a == nullptr || a->fileSystem == nullptr || a->file == nullptr) return 0;
    // No add happened in this open, so there is nothing to write, and it counts as success.
    if (a->session != session_) {  // nothing was added in this open
        Reset();
        return 1;
    }
    // A broken writer drops its records and reports failure.
    if (broken_) {
        records_.clear();
        return 0;
    }
    if (records_.empty()) return 1;
    // The records are moved out, so the writer's list is empty even if writing fails.
    std::vector<ZipCentralRecord> records = std::move(records_);
    records_.clear();
    RawWriter raw{a->fileSystem, a->file};
    if (!Locate(a) || !raw.SeekTo(end_)) {
        broken_ = true;
        return 0;
    }
    uint32_t cdDisk;
    uint64_t cdOffset;
    // Where the directory starts: the end records need its volume and its offset within that
    // volume.
    VolumePosition(a, &cdDisk, &cdOffset);

    std::string buffer;
    uint64_t cdSize = 0;
    bool ok = true;
    // Writes in pieces of about kChunk. After a failed write ok stays false and later flushes do
    // nothing.
    auto flush = [&](bool force) {
        if (ok && (force || buffer.size() >= kChunk)) {
            ok = raw.Write(buffer.data(), buffer.size());
            cdSize += buffer.size();
            buffer.clear();
        }
    };
    for (ZipCentralRecord& rec : records) {
        ZipCentralHeader ch = rec.header;
        // Block header plus at most 8 + 8 + 8 + 4 bytes, in the order uncompressed size,
        // compressed size, offset, disk. This matches the order Zip_CentralSizes reads them.
        uint8_t extra[4 + 28];
        size_t extraSize = 4;
        if (rec.zip64Sizes) {
            ch.uncompressedSize = ch.compressedSize = ZIP_MAX32;
            Zip_Store64(extra + extraSize, rec.uncompressedSize);
            Zip_Store64(extra + extraSize + 8, rec.compressedSize);
            extraSize += 16;
        }
        ch.localOffset = uint32_t(std::min<uint64_t>(rec.localOffset, ZIP_MAX32));
        // For example, a non-zip64 entry at offset 5,000,000,000 on disk 0 gets a 12-byte block
        // holding only the offset, and 0xFFFFFFFF in the header.
        if (rec.localOffset >= ZIP_MAX32) {
            Zip_Store64(extra + extraSize, rec.localOffset);
            extraSize += 8;
        }
        ch.diskStart = uint16_t(std::min<uint32_t>(rec.disk, ZIP_MAX16));
        if (rec.disk >= ZIP_MAX16) {
            Zip_Store32(extra + extraSize, rec.disk);
            extraSize += 4;
        }
        // When no field overflowed there is no extra field at all. The block header is still
        // stored into the array, but none of it is appended.
        if (extraSize == 4) extraSize = 0;
        Zip_Store16(extra, ZIP_EXTRA_ZIP64);
        Zip_Store16(extra + 2, uint16_t(extraSize - 4));
        ch.extraLength = uint16_t(extraSize);
        uint8_t body[4 + ZIP_CENTRAL_SIZE];
        Zip_Store32(body, ZIP_SIG_CENTRAL);
        ZipCentralHeader_Format(ch, body + 4);
        buffer.append(reinterpret_cast<const char*>(body), sizeof(body));
        buffer += rec.name;
        buffer.append(reinterpret_cast<const char*>(extra), extraSize);
        flush(false);
    }
    flush(true);
    const uint64_t count = records.size();
    records.clear();

    uint32_t endDisk;
    uint64_t endOffset;
    // The position just past the directory, which is where the zip64 end record goes if one is
    // needed.
    VolumePosition(a, &endDisk, &endOffset);
    // For example, 70,000 entries exceed the 16-bit count, so a zip64 end record and locator come
    // before the classic end record.
    const bool zip64End = count >= ZIP_MAX16 || cdSize >= ZIP_MAX32 || cdOffset >= ZIP_MAX32 || cdDisk >= ZIP_MAX16 ||
                          endDisk >= ZIP_MAX16;
    if (ok && zip64End) {
        ZipEnd64Record r;
        r.disk = endDisk;
        r.directoryDisk = cdDisk;
        r.diskEntries = r.totalEntries = count;
        r.directorySize = cdSize;
        r.directoryOffset = cdOffset;
        ZipEnd64Locator l;
        l.end64Disk = endDisk;
        l.end64Offset = endOffset;
        // The end records are on the last volume, so the disk count is its index plus one.
        l.totalDisks = endDisk + 1;
        uint8_t bytes[4 + ZIP_END64_SIZE + 4 + ZIP_END64_LOCATOR_SIZE];
        Zip_Store32(bytes, ZIP_SIG_END64);
        ZipEnd64Record_Format(r, bytes + 4);
        Zip_Store32(bytes + 4 + ZIP_END64_SIZE, ZIP_SIG_END64_LOCATOR);
        ZipEnd64Locator_Format(l, bytes + 8 + ZIP_END64_SIZE);
        ok = raw.Write(bytes, sizeof(bytes));
        // Read again so the classic end record names the disk it actually lands on.
        VolumePosition(a, &endDisk, &endOffset);
    }
    ZipEndRecord e;
    // Overflowing values are clamped to their largest value, which sends readers to the zip64 end
    // record.
    e.disk = uint16_t(std::min<uint32_t>(endDisk, ZIP_MAX16));
    e.directoryDisk = uint16_t(std::min<uint32_t>(cdDisk, ZIP_MAX16));
    e.diskEntries = e.totalEntries = uint16_t(std::min<uint64_t>(count, ZIP_MAX16));
    e.directorySize = uint32_t(std::min<uint64_t>(cdSize, ZIP_MAX32));
    e.directoryOffset = uint32_t(std::min<uint64_t>(cdOffset, ZIP_MAX32));
    uint8_t end[4 + ZIP_END_SIZE];
    Zip_Store32(end, ZIP_SIG_END);
    ZipEndRecord_Format(e, end + 4);
    if (ok) ok = raw.Write(end, sizeof(end));
    if (!ok) {
        broken_ = true;
        return 0;
    }
    // The next Add seeks to the file's end again instead of reusing end_.
    located_ = false;
    return 1;
}
