/*
 * Turns raw zip records into structs and back, finds blocks in extra fields and reads zip64 sizes
 * from them, computes CRC-32 through zlib, runs the traditional zip encryption, and converts DOS
 * time words to a Timestamp. Each record's field list is one template, run with LoadField to parse
 * and StoreField to format, so every offset is written once. Cipher state lives in a ZipCryptoKeys
 * that the caller owns. It is set up from the password, then moved through the 12-byte header by
 * ZipCrypto_OpenHeader, then through the data by Decrypt or Encrypt, always in that order.
 */
#include "archive/zip_format.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>

namespace {

// Each record's fields with their offsets in its body: one list serves both
// parsing and formatting. A field's width is its type's.
struct LoadField {
    // The overload picked by the field's type sets how many bytes are read: 2, 4 or 8.
    const uint8_t* p;
    void operator()(size_t at, uint16_t& v) const { v = Zip_Load16(p + at); }
    void operator()(size_t at, uint32_t& v) const { v = Zip_Load32(p + at); }
    void operator()(size_t at, uint64_t& v) const { v = Zip_Load64(p + at); }
};

struct StoreField {
    uint8_t* p;
    void operator()(size_t at, uint16_t v) const { Zip_Store16(p + at, v); }
    void operator()(size_t at, uint32_t v) const { Zip_Store32(p + at, v); }
    void operator()(size_t at, uint64_t v) const { Zip_Store64(p + at, v); }
};

// H is the record or its const form; `base` shifts every offset (a central
// header holds a local header body at byte 2).
template <typename H, typename Field> void LocalFields(H& h, Field field, size_t base = 0) {
    field(base, h.versionNeeded);
    field(base + 2, h.flags);
    field(base + 4, h.method);
    field(base + 6, h.time);
    field(base + 8, h.date);
    field(base + 10, h.crc);
    field(base + 14, h.compressedSize);
    field(base + 18, h.uncompressedSize);
    field(base + 22, h.nameLength);
    field(base + 24, h.extraLength);
}

template <typename H, typename Field> void CentralFields(H& h, Field field) {
    field(0, h.versionMadeBy);
    // The central body puts versionMadeBy first and then the local layout shifted by 2, so
    // versionNeeded lands at 2 and extraLength at 26, before commentLength at 28.
    LocalFields(h, field, 2);
    field(28, h.commentLength);
    field(30, h.diskStart);
    field(32, h.internalAttributes);
    field(34, h.externalAttributes);
    field(38, h.localOffset);
}

template <typename R, typename Field> void EndFields(R& r, Field field) {
    field(0, r.disk);
    field(2, r.directoryDisk);
    field(4, r.diskEntries);
    field(6, r.totalEntries);
    field(8, r.directorySize);
    field(12, r.directoryOffset);
    field(16, r.commentLength);
}

template <typename R, typename Field> void End64Fields(R& r, Field field) {
    field(0, r.recordSize);
    field(8, r.versionMadeBy);
    field(10, r.versionNeeded);
    field(12, r.disk);
    field(16, r.directoryDisk);
    field(20, r.diskEntries);
    field(28, r.totalEntries);
    field(36, r.directorySize);
    field(44, r.directoryOffset);
}

template <typename L, typename Field> void End64LocatorFields(L& l, Field field) {
    field(0, l.end64Disk);
    field(4, l.end64Offset);
    field(12, l.totalDisks);
}

}  // namespace

void ZipLocalHeader_Parse(const uint8_t* p, ZipLocalHeader* out) { LocalFields(*out, LoadField{p}); }
void ZipLocalHeader_Format(const ZipLocalHeader& h, uint8_t* p) { LocalFields(h, StoreField{p}); }
void ZipCentralHeader_Parse(const uint8_t* p, ZipCentralHeader* out) { CentralFields(*out, LoadField{p}); }
void ZipCentralHeader_Format(const ZipCentralHeader& h, uint8_t* p) { CentralFields(h, StoreField{p}); }
void ZipEndRecord_Parse(const uint8_t* p, ZipEndRecord* out) { EndFields(*out, LoadField{p}); }
void ZipEndRecord_Format(const ZipEndRecord& r, uint8_t* p) { EndFields(r, StoreField{p}); }
void ZipEnd64Record_Parse(const uint8_t* p, ZipEnd64Record* out) { End64Fields(*out, LoadField{p}); }
void ZipEnd64Record_Format(const ZipEnd64Record& r, uint8_t* p) { End64Fields(r, StoreField{p}); }
void ZipEnd64Locator_Parse(const uint8_t* p, ZipEnd64Locator* out) { End64LocatorFields(*out, LoadField{p}); }
void ZipEnd64Locator_Format(const ZipEnd64Locator& l, uint8_t* p) { End64LocatorFields(l, StoreField{p}); }

// Each block is a 2-byte id, a 2-byte size and then that many bytes; the first block with a
// matching id wins. The result is false for a null field, for no match, or at a block whose size
// runs past `length`. Example: length 12 holding id 1 with size 8 gives data at byte 4 and size 8.
bool Zip_FindExtraBlock(const uint8_t* extra, size_t length, uint16_t id, const uint8_t** data, size_t* size) {
    size_t at = 0;
    while (extra != nullptr && at + 4 <= length) {
        const uint16_t blockId = Zip_Load16(extra + at);
        const size_t blockSize = Zip_Load16(extra + at + 2);
        // The loop test at + 4 <= length keeps this subtraction from wrapping.
        if (blockSize > length - at - 4) return false;  // a block that overruns the field
        if (blockId == id) {
            *data = extra + at + 4;
            *size = blockSize;
            return true;
        }
        at += 4 + blockSize;
    }
    return false;
}

namespace {

// Reads the next 64-bit value of a zip64 block into *value when `wanted`;
// false when the block has no room left for it (the value then stays).
bool TakeZip64(const uint8_t* block, size_t size, size_t* at, bool wanted, uint64_t* value) {
    // The caller starts *at at 0 and it only grows after room was checked, so *at never exceeds
    // size and size - *at cannot wrap.
    if (!wanted) return true;
    if (size - *at < 8) return false;
    *value = Zip_Load64(block + *at);
    *at += 8;
    return true;
}

}  // namespace

// The zip64 block holds only the fields whose 32-bit value is the marker, in this order:
// uncompressed size, compressed size, local offset, then a 4-byte disk start. Example: when only
// compressedSize is ZIP_MAX32, its 64-bit value is read from block byte 0. When the block is too
// short, reading stops there and the remaining fields keep their 32-bit values.
ZipSizes Zip_CentralSizes(const ZipCentralHeader& h, const uint8_t* extra, size_t extraLength) {
    ZipSizes s;
    s.uncompressedSize = h.uncompressedSize;
    s.compressedSize = h.compressedSize;
    s.localOffset = h.localOffset;
    s.diskStart = h.diskStart;
    const uint8_t* block;
    size_t size;
    if (!Zip_FindExtraBlock(extra, extraLength, ZIP_EXTRA_ZIP64, &block, &size)) return s;
    size_t at = 0;
    if (!TakeZip64(block, size, &at, h.uncompressedSize == ZIP_MAX32, &s.uncompressedSize)) return s;
    if (!TakeZip64(block, size, &at, h.compressedSize == ZIP_MAX32, &s.compressedSize)) return s;
    if (!TakeZip64(block, size, &at, h.localOffset == ZIP_MAX32, &s.localOffset)) return s;
    if (h.diskStart == ZIP_MAX16 && size - at >= 4) s.diskStart = Zip_Load32(block + at);
    return s;
}

// *zip64 reports whether the block exists even when neither size is marked. A block of 16 bytes or
// more is read as both sizes whichever one is marked. A shorter block supplies only the marked
// ones, in order.
ZipSizes Zip_LocalSizes(const ZipLocalHeader& h, const uint8_t* extra, size_t extraLength, bool* zip64) {
    ZipSizes s;
    s.uncompressedSize = h.uncompressedSize;
    s.compressedSize = h.compressedSize;
    const uint8_t* block;
    size_t size;
    const bool found = Zip_FindExtraBlock(extra, extraLength, ZIP_EXTRA_ZIP64, &block, &size);
    if (zip64 != nullptr) *zip64 = found;
    if (!found || (h.uncompressedSize != ZIP_MAX32 && h.compressedSize != ZIP_MAX32)) return s;
    size_t at = 0;
    const bool both = size >= 16;
    if (!TakeZip64(block, size, &at, both || h.uncompressedSize == ZIP_MAX32, &s.uncompressedSize)) return s;
    TakeZip64(block, size, &at, both || h.compressedSize == ZIP_MAX32, &s.compressedSize);
    return s;
}

uint32_t Zip_Crc32(uint32_t crc, const void* bytes, size_t length) {
    const auto* p = static_cast<const Bytef*>(bytes);
    while (length > 0) {
        // zlib's crc32 takes a uInt length, so a large buffer is fed in pieces of at most 2^30
        // bytes, each continuing the running CRC.
        const uInt piece = uInt(std::min<size_t>(length, 1u << 30));
        crc = uint32_t(crc32(crc, p, piece));
        p += piece;
        length -= piece;
    }
    return crc;
}

namespace {

const z_crc_t* CrcTable() {
    // A function-local static fetches the table once, and its first-use initialisation is
    // thread-safe under C++11.
    static const z_crc_t* table = get_crc_table();
    return table;
}

inline uint32_t CrcByte(const z_crc_t* table, uint32_t crc, uint8_t b) {
    return uint32_t(table[(crc ^ b) & 0xFF]) ^ (crc >> 8);
}

// key0 and key2 take one CRC-32 step each, and key1 mixes in key0's low byte with a multiply-add.
// The keys always advance on the plaintext byte, so the encrypting and decrypting sides stay in
// step.
inline void Update(const z_crc_t* table, ZipCryptoKeys* k, uint8_t plain) {
    k->key0 = CrcByte(table, k->key0, plain);
    k->key1 = (k->key1 + (k->key0 & 0xFF)) * 134775813u + 1;
    k->key2 = CrcByte(table, k->key2, uint8_t(k->key1 >> 24));
}

inline uint8_t Stream(const ZipCryptoKeys& k) {
    // Only key2's low 16 bits give the keystream byte; OR-ing in 2 keeps t even.
    const uint32_t t = (k.key2 & 0xFFFF) | 2;
    return uint8_t((t * (t ^ 1)) >> 8);
}

}  // namespace

void ZipCrypto_InitKeys(ZipCryptoKeys* keys, const char* password, size_t length) {
    *keys = ZipCryptoKeys{};
    const z_crc_t* table = CrcTable();
    for (size_t i = 0; i < length; i++) Update(table, keys, uint8_t(password[i]));
}

void ZipCrypto_UpdateKeys(ZipCryptoKeys* keys, uint8_t plain) { Update(CrcTable(), keys, plain); }

void ZipCrypto_Decrypt(ZipCryptoKeys* keys, uint8_t* bytes, size_t length) {
    const z_crc_t* table = CrcTable();
    // The work runs on a local copy of the keys that is written back at the end. The bytes are
    // replaced in place.
    ZipCryptoKeys k = *keys;
    for (size_t i = 0; i < length; i++) {
        const uint8_t plain = uint8_t(bytes[i] ^ Stream(k));
        Update(table, &k, plain);
        bytes[i] = plain;
    }
    *keys = k;
}

void ZipCrypto_Encrypt(ZipCryptoKeys* keys, uint8_t* bytes, size_t length) {
    const z_crc_t* table = CrcTable();
    ZipCryptoKeys k = *keys;
    for (size_t i = 0; i < length; i++) {
        // The keys are updated with the byte before it is enciphered, mirroring Decrypt, which
        // updates with the byte after deciphering.
        const uint8_t plain = bytes[i];
        bytes[i] = uint8_t(plain ^ Stream(k));
        Update(table, &k, plain);
    }
    *keys = k;
}

uint8_t ZipCrypto_CheckByte(uint16_t flags, uint32_t crc, uint16_t dosTime) {
    // When the data-descriptor flag is set, the check compares with the high byte of the DOS time;
    // otherwise with the CRC's high byte.
    return (flags & ZIP_FLAG_DESCRIPTOR) != 0 ? uint8_t(dosTime >> 8) : uint8_t(crc >> 24);
}

bool ZipCrypto_OpenHeader(ZipCryptoKeys* keys, const uint8_t* header, uint8_t checkByte) {
    // Deciphering a copy leaves the stored header still enciphered, while *keys still moves past
    // all its bytes, ready for the data. After a mismatch the keys have moved too, so a retry must
    // start again from ZipCrypto_InitKeys.
    uint8_t copy[ZIP_CRYPT_HEADER_SIZE];
    std::copy(header, header + ZIP_CRYPT_HEADER_SIZE, copy);
    ZipCrypto_Decrypt(keys, copy, sizeof(copy));
    return copy[ZIP_CRYPT_HEADER_SIZE - 1] == checkByte;
}

Timestamp Zip_DosTimestamp(uint16_t time, uint16_t date) {
    // The DOS day arithmetic counts in UTC; reading the result back in UTC
    // gives the wall-clock fields the words hold.
    const time_t t = time_t(Timestamp_DosToUnixTime(time, date, false));
    struct tm f;
    // A time gmtime_r cannot break down gives the timestamp 0.
    if (gmtime_r(&t, &f) == nullptr) return 0;
    return Timestamp_Make(int64_t(f.tm_year) + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
}
