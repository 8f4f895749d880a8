// The program's own pack format: entries one after another from offset 0,
// each a 64-byte header (little-endian numbers), the name ('/' between its
// components, no terminator) and, for a file, its bytes. No archive header,
// no index, no compression.
//
//   0 version (1)      4 name length      8, 12 reserved   16 permission
//  20 owner           24 group           28 signature "4qvj"
//  32 access time     36 modify time     40 create time    (time_t, 32 bits)
//  44 data size (64 bits)   52, 56 reserved   60 kind (0 directory, 1 file,
//  2 other, 3 link)
#pragma once

#include "archive/archive.h"

constexpr int32_t PACK_HEADER_SIZE = 64;
// Longest name either side accepts (the reader's name buffer holds 1024 bytes).
constexpr uint32_t PACK_MAX_NAME = 1023;

class PackArchive : public StoredArchive {
public:
    PackArchive();
    // 0 without a file system, else PackArchive_WriteEntry.
    int32_t AddFile(const char* source, const char* name, FileSystem* sourceFs) override;
    // 0 without a file system, else PackArchive_ScanEntries.
    int32_t LoadIndex() override;

protected:
    uint64_t EntryDataOffset(const ArchiveEntry* entry) const override { return entry->dataPosition; }
};

// Walks the headers from offset 0 into the tree. A short header, a wrong
// signature, a name of more than PACK_MAX_NAME bytes, a short name or a data
// size that runs past the largest offset ends the walk; the entries before
// it stay. 1.
int32_t PackArchive_ScanEntries(PackArchive* archive);
// Appends one entry at the end of the archive file. 1 written; 0 when the
// source cannot be described or opened, the name is longer than
// PACK_MAX_NAME, a write fails, or the source ends before its size (the
// data is then filled up with zeros so that later entries stay readable).
int32_t PackArchive_WriteEntry(PackArchive* archive, const char* source, const char* name, FileSystem* sourceFs);
