// The writing side of zip archives: each added file becomes a local header,
// its data (stored, deflated or bzip2, optionally under PKWARE traditional
// encryption) and a record kept for the central directory, which is written
// with the end record when the archive is finished.
//
// Archives are written from the start only (open mode create). Appending to
// an existing zip is refused: its central directory would have to be read
// and written again behind the new entries, else the entries before would be
// lost behind a second directory.
//
// Sizes: an entry whose source (or its worst-case coded size) reaches
// 0xFFFFFFFF bytes carries both sizes in zip64 blocks of its local and
// central headers; a local header at an offset from 0xFFFFFFFF on names its
// offset in the central header's zip64 block; a directory of 65535 entries or
// more, or one whose size or offset passes 32 bits, gets the zip64 end record
// and its locator before the end record.
//
// Failures: a write to the archive that fails leaves the writer broken: no
// more entries are taken and no central directory is written, so the archive
// never claims to be complete. A source that cannot be read to its size (or
// changes between the two passes of an encrypted entry) fails that entry: its
// local header is corrected to what was written and the entry is left out of
// the central directory; the archive stays valid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/zip_format.h"

class ZipArchive;

// How entries are coded. Level: -1 (zlib's default, 6) or 0 to 9; for bzip2
// the block size in 100 KB units (1 to 9, -1 gives 5).
struct ZipWriteOptions {
    uint16_t method = ZIP_METHOD_DEFLATE;
    int32_t level = -1;
};

// One written entry, as the central directory will describe it.
struct ZipCentralRecord {
    ZipCentralHeader header;  // 32-bit fields as written (0xFFFFFFFF where zip64 holds the value)
    bool zip64Sizes = false;  // both sizes in the zip64 block
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;  // encryption header included
    uint64_t localOffset = 0;     // within its volume
    uint32_t disk = 0;            // volume of the local header
    std::string name;
};

class ZipWriter {
public:
    // Appends one regular file of the source file system (null: the
    // platform's) under `name` (null: the source path; "\" becomes "/" and
    // leading "/" are dropped). 1 added; 0 when the archive is not open for
    // creating, the writer is broken, the source is not a regular file (a
    // directory given as the source is refused) or cannot be opened, the name
    // is empty, ends in "/" (a directory's name) or is longer than 65535
    // bytes, the random source fails, or the entry failed (see above).
    int32_t AddFile(ZipArchive* archive, const char* source, const char* name, FileSystem* sourceFs);
    // Appends a directory of the source file system as an entry of its own
    // (the name with a "/" behind, stored, no data, never encrypted), so that
    // empty directories and the attributes of directories are kept. 1 added;
    // 0 when the source is not a directory or for the reasons above.
    int32_t AddDirectory(ZipArchive* archive, const char* source, const char* name, FileSystem* sourceFs);
    // Writes the central directory and the end record behind the entries and
    // forgets the records. Nothing is written when no entry was added (the
    // file stays as it is) or when the writer is broken. 1 written or nothing
    // to write, 0 when broken or a write failed.
    int32_t WriteCentralDirectory(ZipArchive* archive);
    // Forgets the records and the position; the next archive starts afresh.
    void Reset();

    const std::vector<ZipCentralRecord>& Records() const { return records_; }

    ZipWriteOptions options;

private:
    struct Pass;
    int32_t Add(ZipArchive* a, const char* source, const char* name, FileSystem* sourceFs, bool directory);
    bool Locate(ZipArchive* a);
    bool WriteAt(ZipArchive* a, uint64_t offset, const void* bytes, size_t count);
    void CodeData(ZipArchive* a, ArchiveSource* src, uint64_t length, ZipCryptoKeys* keys, Pass* pass);

    std::vector<ZipCentralRecord> records_;
    std::vector<uint8_t> in_, out_;
    uint64_t session_ = 0;  // the archive open the records belong to
    bool broken_ = false;
    bool located_ = false;
    uint64_t end_ = 0;  // joined offset where the next record goes
};

// Whether an archive opened with these flags may be written as a zip: create
// without read or append.
bool ZipWriter_ModeWritable(uint32_t mode);
