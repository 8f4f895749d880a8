// ZipArchive: zip archives read through a FileSystem, on one file or on the
// numbered volumes of a SplitVolumeFileSystem.
//
// The index: the end-of-central-directory record (and its zip64 forms) is
// looked up from the end of the file, and every central header becomes an
// entry. When no usable end record is found the local headers are walked
// from the start (skipping data descriptors, searching the end of entries
// whose sizes follow their data) to reach the central headers. The first
// record must be a local header (after an optional PK\7\8 spanning marker).
// An entry whose bytes (local header through stored data) overlap those of
// an entry before it in the file, or the central directory, is damaged and
// left out (README.md: the first in the file keeps its bytes).
//
// Positions: an archive whose end record names a disk above 0 (zip -s) counts
// offsets within each volume; one that does not (a single file, or a zip cut
// into .001, .002, ... pieces by a splitter) counts them over the joined
// volumes. The reader turns both into joined offsets, so entry data may run
// across volume boundaries.
//
// Entries are files (type 0) named by their whole stored name: the separator
// is the backslash, so docs/readme.txt is one component under the root, while
// names holding backslashes are split into directories. An entry made on a
// Unix host (version made by, high byte 3) takes its mode from the upper 16
// bits of the external attributes.
//
// Writing (see zip_writer.h): an archive opened with create alone takes new
// entries through AddFile and AddDirectory and gets its central directory
// when it is closed.
//
// Reading: stored entries without encryption are read in place at any
// position. Every other entry keeps its decoder between reads: reads that go
// forward continue it, a read before the decoded position starts it again.
// Reads return -1 (and never more than the entry's size) when the entry
// cannot be read: no password or a wrong one (its check byte), a method other
// than stored, deflate and bzip2, data that fails to decode or ends early
// (no read goes beyond the entry's compressed size), or a CRC-32 that does
// not match once the whole entry has been read.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "archive/archive.h"
#include "archive/zip_format.h"
#include "archive/zip_writer.h"

struct ZipEntryInfo : ArchiveEntryInfo {
    uint8_t encrypted = 0;
    uint64_t compressedSize = 0;  // the stored data, less the encryption header
    uint64_t uncompressedSize = 0;
    uint32_t crc = 0;  // from the central header
    uint16_t method = 0;
    uint8_t encryptionHeader[ZIP_CRYPT_HEADER_SIZE] = {};  // still enciphered
    uint32_t volume = 0;                                   // volume holding the first data byte
    uint64_t dataPosition = 0;                             // of the first data byte within that volume
    // The first data byte (after the encryption header) over the joined volumes.
    uint64_t dataOffset = 0;
    // What the deciphered header's last byte must be.
    uint8_t checkByte = 0;
    // An encrypted entry whose stored size cannot hold the encryption header.
    bool damaged = false;
};

struct ZipDecoder;

class ZipReadHandle : public ArchiveReadHandle {
public:
    ZipReadHandle();
    ~ZipReadHandle() override;
    uint16_t method = 0;
    uint32_t volume = 0;
    uint64_t dataPosition = 0;
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;
    uint64_t position = 0;
    uint8_t encryptionHeader[ZIP_CRYPT_HEADER_SIZE] = {};
    bool encrypted = false;
    uint64_t dataOffset = 0;
    uint8_t checkByte = 0;
    uint32_t crc = 0;
    bool damaged = false;
    // CRC-32 of the entry's first crcLength bytes, as far as they were read.
    uint32_t crcSoFar = 0;
    uint64_t crcLength = 0;
    bool crcBad = false;
    std::unique_ptr<ZipDecoder> decoder;  // made at the first read that needs one
};

class ZipArchive : public Archive {
public:
    ZipArchive();
    ~ZipArchive() override;

    ArchiveReadHandle* OpenEntry(ArchiveEntry* entry) override;
    int32_t Read(ArchiveReadHandle* handle, void* buffer, int32_t count) override;
    // whence 0 begin, 1 current, 2 end; the position is clamped to [0, size].
    // -1 for a null or foreign handle or another whence (position kept).
    int64_t Seek(ArchiveReadHandle* handle, int64_t offset, int32_t whence) override;
    int64_t Size(ArchiveReadHandle* handle) override;
    int64_t Tell(ArchiveReadHandle* handle) override;
    void CloseEntry(ArchiveReadHandle* handle) override;
    int32_t LoadIndex() override;
    // Writes the central directory of what was added (when the archive was
    // opened to be written), then closes; 0 when that directory could not be
    // written whole.
    int32_t Close() override;
    int32_t AddFile(const char* source, const char* name, FileSystem* sourceFs) override;
    int32_t AddDirectory(const char* source, const char* name, FileSystem* sourceFs) override;

    // The coding of the entries added from now on.
    ZipWriter writer;

    // Access to the archive file in (volume, offset) pairs, for the writer.
    // SeekRaw: with a split-volume file system and a volume of 0 or more, goes
    // to that volume first; then seeks within the current volume (plain file
    // systems: within the file). False without a file.
    bool SeekRaw(int64_t offset, int32_t whence, int32_t volume);
    int32_t ReadRaw(void* buffer, int32_t count);  // -1 without a file
    // The position within the current volume, its index into *volume (0 for
    // plain file systems; may be null); -1 without a file.
    int64_t TellRaw(int32_t* volume);

    // Reads exactly `count` bytes at a joined offset; false when fewer came.
    bool ReadAt(uint64_t offset, void* buffer, size_t count);
    // Reads up to `count` bytes at a joined offset (fewer at the end of the
    // file) into *got; false for an offset at or past the end.
    bool ReadInto(uint64_t offset, void* buffer, size_t count, size_t* got);
    // The joined offset where a disk's offsets count from; -1 when that
    // volume cannot be reached.
    int64_t DiskBase(uint32_t disk);

private:
    friend class ZipIndexer;
    bool spanned_ = false;  // offsets count within volumes
    int64_t length_ = 0;    // of the joined file
    std::unordered_map<uint32_t, int64_t> diskBase_;
};
