// The zip file format's records and codecs, shared by the zip reader and
// writer: the little-endian header records (local, central, end of central
// directory and their zip64 forms, data descriptors), the zip64 extra block,
// PKWARE traditional encryption, CRC-32 and DOS times.
//
// Record bodies are parsed from and formatted into the bytes that follow a
// record's 4-byte signature.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/timestamp.h"

// Record signatures (little-endian 32-bit values).
constexpr uint32_t ZIP_SIG_LOCAL = 0x04034b50;          // PK\3\4
constexpr uint32_t ZIP_SIG_CENTRAL = 0x02014b50;        // PK\1\2
constexpr uint32_t ZIP_SIG_END = 0x06054b50;            // PK\5\6
constexpr uint32_t ZIP_SIG_DESCRIPTOR = 0x08074b50;     // PK\7\8, also the spanning marker
constexpr uint32_t ZIP_SIG_END64 = 0x06064b50;          // PK\6\6
constexpr uint32_t ZIP_SIG_END64_LOCATOR = 0x07064b50;  // PK\6\7

// Body sizes (after the signature).
constexpr size_t ZIP_LOCAL_SIZE = 26;
constexpr size_t ZIP_CENTRAL_SIZE = 42;
constexpr size_t ZIP_END_SIZE = 18;
constexpr size_t ZIP_END64_SIZE = 52;
constexpr size_t ZIP_END64_LOCATOR_SIZE = 16;

constexpr uint16_t ZIP_METHOD_STORED = 0;
constexpr uint16_t ZIP_METHOD_DEFLATE = 8;
constexpr uint16_t ZIP_METHOD_BZIP2 = 12;

constexpr uint16_t ZIP_FLAG_ENCRYPTED = 1;   // traditional encryption
constexpr uint16_t ZIP_FLAG_DESCRIPTOR = 8;  // CRC and sizes follow the data

// The high byte of "version made by" of an entry whose external attributes
// hold a Unix mode in their upper 16 bits.
constexpr uint8_t ZIP_HOST_UNIX = 3;

constexpr uint16_t ZIP_EXTRA_ZIP64 = 1;
constexpr uint32_t ZIP_MAX32 = 0xFFFFFFFFu;  // a 32-bit field kept in the zip64 block
constexpr uint16_t ZIP_MAX16 = 0xFFFF;
constexpr size_t ZIP_CRYPT_HEADER_SIZE = 12;

// Little-endian loads and stores.
inline uint16_t Zip_Load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Zip_Load32(const uint8_t* p) { return uint32_t(Zip_Load16(p)) | uint32_t(Zip_Load16(p + 2)) << 16; }
inline uint64_t Zip_Load64(const uint8_t* p) { return uint64_t(Zip_Load32(p)) | uint64_t(Zip_Load32(p + 4)) << 32; }
inline void Zip_Store16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Zip_Store32(uint8_t* p, uint32_t v) {
    Zip_Store16(p, uint16_t(v));
    Zip_Store16(p + 2, uint16_t(v >> 16));
}
inline void Zip_Store64(uint8_t* p, uint64_t v) {
    Zip_Store32(p, uint32_t(v));
    Zip_Store32(p + 4, uint32_t(v >> 32));
}

struct ZipLocalHeader {
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t time = 0;  // DOS
    uint16_t date = 0;  // DOS
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
};
void ZipLocalHeader_Parse(const uint8_t* body, ZipLocalHeader* out);
void ZipLocalHeader_Format(const ZipLocalHeader& h, uint8_t* body);

// A central header holds the local header's fields (bytes 2 to 27 of its
// body are a local header body) and its own.
struct ZipCentralHeader : ZipLocalHeader {
    uint16_t versionMadeBy = 0;
    uint16_t commentLength = 0;
    uint16_t diskStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localOffset = 0;
};
void ZipCentralHeader_Parse(const uint8_t* body, ZipCentralHeader* out);
void ZipCentralHeader_Format(const ZipCentralHeader& h, uint8_t* body);

struct ZipEndRecord {
    uint16_t disk = 0;           // number of this disk
    uint16_t directoryDisk = 0;  // disk where the central directory starts
    uint16_t diskEntries = 0;
    uint16_t totalEntries = 0;
    uint32_t directorySize = 0;
    uint32_t directoryOffset = 0;  // within its disk
    uint16_t commentLength = 0;
};
void ZipEndRecord_Parse(const uint8_t* body, ZipEndRecord* out);
void ZipEndRecord_Format(const ZipEndRecord& r, uint8_t* body);

struct ZipEnd64Record {
    uint64_t recordSize = ZIP_END64_SIZE - 8;  // the bytes after this field
    uint16_t versionMadeBy = 45;
    uint16_t versionNeeded = 45;
    uint32_t disk = 0;
    uint32_t directoryDisk = 0;
    uint64_t diskEntries = 0;
    uint64_t totalEntries = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;
};
void ZipEnd64Record_Parse(const uint8_t* body, ZipEnd64Record* out);
void ZipEnd64Record_Format(const ZipEnd64Record& r, uint8_t* body);

struct ZipEnd64Locator {
    uint32_t end64Disk = 0;    // disk holding the zip64 end record
    uint64_t end64Offset = 0;  // within that disk
    uint32_t totalDisks = 1;
};
void ZipEnd64Locator_Parse(const uint8_t* body, ZipEnd64Locator* out);
void ZipEnd64Locator_Format(const ZipEnd64Locator& l, uint8_t* body);

// Finds the first extra block with the id inside an extra field (blocks
// walked by their 4-byte headers, never past the field); false when none.
bool Zip_FindExtraBlock(const uint8_t* extra, size_t length, uint16_t id, const uint8_t** data, size_t* size);

// The 64-bit values of an entry: the 32-bit (16-bit for the disk) header
// fields, each replaced from the zip64 block when it holds its largest value
// and the block has it. The block lists only the replaced fields, in the
// order uncompressed size, compressed size, local header offset, disk.
struct ZipSizes {
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;
    uint64_t localOffset = 0;
    uint32_t diskStart = 0;
};
ZipSizes Zip_CentralSizes(const ZipCentralHeader& h, const uint8_t* extra, size_t extraLength);
// A local header's sizes: a zip64 block replaces both when either field is
// 0xFFFFFFFF (a block of 8 bytes only the fields that are). `zip64` (may be
// null) tells whether a zip64 block was used: its data descriptor then holds
// 64-bit sizes.
ZipSizes Zip_LocalSizes(const ZipLocalHeader& h, const uint8_t* extra, size_t extraLength, bool* zip64);

// CRC-32 (zlib's) of the bytes, continuing from crc (0 to start).
uint32_t Zip_Crc32(uint32_t crc, const void* bytes, size_t length);

// PKWARE traditional encryption.
struct ZipCryptoKeys {
    uint32_t key0 = 0x12345678;
    uint32_t key1 = 0x23456789;
    uint32_t key2 = 0x34567890;
};
// The initial keys, then one update per byte of the password.
void ZipCrypto_InitKeys(ZipCryptoKeys* keys, const char* password, size_t length);
void ZipCrypto_UpdateKeys(ZipCryptoKeys* keys, uint8_t plain);
// In place; the keys advance with the plain bytes.
void ZipCrypto_Decrypt(ZipCryptoKeys* keys, uint8_t* bytes, size_t length);
void ZipCrypto_Encrypt(ZipCryptoKeys* keys, uint8_t* bytes, size_t length);
// The byte an encryption header's last byte deciphers to: the CRC's high
// byte, or the DOS time's high byte for an entry whose CRC follows its data.
uint8_t ZipCrypto_CheckByte(uint16_t flags, uint32_t crc, uint16_t dosTime);
// Deciphers a copy of the 12-byte header with the keys (which advance past
// it) and compares its last byte with the check byte.
bool ZipCrypto_OpenHeader(ZipCryptoKeys* keys, const uint8_t* header, uint8_t checkByte);

// A DOS date and time as the wall-clock Timestamp they record (no time-zone
// shift). Fields out of range are carried over as the DOS day arithmetic
// counts them (month 0 counts no days, the 30th of February is 2 March).
Timestamp Zip_DosTimestamp(uint16_t time, uint16_t date);
