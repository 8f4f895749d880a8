// Tar archives: 512-byte blocks, each entry a header block and its data in
// as many blocks as its size needs (the last one filled up with zeros).
//
// The reader takes what GNU tar and POSIX tools write: ustar names with their
// 155-byte prefix, GNU long names and link names ('L', 'K'), pax extended
// headers ('x': path, size, uid, gid, mtime, atime, ctime; global 'g' headers
// are passed over), GNU sparse members (old 'S' headers with their extension
// blocks, and the pax sparse forms 0.0, 0.1 and 1.0), numbers in octal or
// base-256. The access and change times at offsets 345 and 357 are read from
// headers that are not POSIX ustar (in those the area holds the name prefix).
//
// The writer appends one ustar header (GNU base-256 numbers where octal does
// not fit; names of more than 100 bytes split into prefix and name, else a
// GNU long-name block first) and the data. No end-of-archive blocks are
// written: GNU tar reads the archive without them.
#pragma once

#include "archive/archive.h"

constexpr int32_t TAR_BLOCK = 512;
// Bounds on what one member may make the reader hold.
constexpr uint64_t TAR_MAX_LONG_NAME = 65536;     // 'L' and 'K' data
constexpr uint64_t TAR_MAX_PAX_HEADER = 1 << 20;  // 'x' data
constexpr uint64_t TAR_MAX_SPARSE_EXTENTS = 1 << 20;

class TarArchive : public StoredArchive {
public:
    TarArchive();
    // 0 without a file system, else TarArchive_WriteEntry.
    int32_t AddFile(const char* source, const char* name, FileSystem* sourceFs) override;
    // 0 without a file system, else TarArchive_LoadIndex.
    int32_t LoadIndex() override;

protected:
    // The data position of a tar entry is a block index.
    uint64_t EntryDataOffset(const ArchiveEntry* entry) const override;
};

// Walks every header from block 0 into the tree; zero blocks are passed over
// (the walk goes on to the end of the file). A short block ends the walk; so
// does a size field that is not a number (octal or base-256) or whose data
// would run past the largest offset. A member whose extra records (long
// name, pax data, sparse map) are malformed or too large is passed over. 1.
int32_t TarArchive_LoadIndex(TarArchive* archive);
// Reads block `index` (512 bytes); false when no file system is attached, the
// seek fails or the block is short.
bool TarArchive_ReadBlock(TarArchive* archive, void* buffer, uint64_t index);
// Appends the header (and a long-name block when needed) and the data of one
// source at the end of the archive file. 1 written; 0 when the source cannot
// be described or opened, a write fails, or the source ends before its size
// (the data is then filled up with zeros so that the archive stays readable).
int32_t TarArchive_WriteEntry(TarArchive* archive, const char* source, const char* name, FileSystem* sourceFs);

// A numeric header field: octal digits between optional leading blanks and
// a NUL or blank terminator, or a GNU base-256 number (top bit of the first
// byte set). An empty field is 0. False for anything else.
bool Tar_ParseNumber(const uint8_t* field, size_t length, int64_t* out);
// Writes a number into a field: octal with a terminating NUL when it fits,
// else base-256. False when it fits neither way.
bool Tar_FormatNumber(uint8_t* field, size_t length, int64_t value);
