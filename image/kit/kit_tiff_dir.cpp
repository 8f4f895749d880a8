/*
 * Reads a classic or BigTIFF file through the read_ callback, bounded by size_. Open sets the byte
 * order (le_), the layout (big_) and the first directory offset, and it must run first because
 * every later read goes through Get and big_. Read(offset) loads one directory's entries and
 * records the next directory's offset. It clears sound_ when an entry's data would run past the
 * file. Find, Value and Values read unsigned integer tag values, and BlockCount and Blocks use
 * them to derive the strip or tile layout and check each block's offset and length.
 */
#include "image/kit/kit_tiff_dir.h"

#include <algorithm>
#include <cstring>

namespace {

// libtiff's own ceiling on the entries of one directory.
constexpr uint64_t kMaxEntries = 65535;
// Table values are read in pieces of this many entries.
constexpr uint64_t kPiece = 4096;

// These are the unsigned integer types (BYTE, SHORT, LONG, IFD, LONG8, IFD8), the only ones Values
// will read.
bool IntegerType(uint16_t type) {
    return type == 1 || type == 3 || type == 4 || type == 13 || type == 16 || type == 18;
}

uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

uint32_t KitTiffDir::TypeSize(uint16_t type) {
    switch (type) {
        // Bytes per value of each TIFF field type; values longer than the entry's value field are
        // stored elsewhere in the file.
        case 1:
        case 2:
        case 6:
        case 7: return 1;
        case 3:
        case 8: return 2;
        case 4:
        case 9:
        case 11:
        case 13: return 4;
        case 5:
        case 10:
        case 12:
        case 16:
        case 17:
        case 18: return 8;
        default: return 0;  // not a TIFF type: libtiff passes over the tag
    }
}

uint64_t KitTiffDir::Get(const uint8_t* p, uint32_t bytes) const {
    uint64_t v = 0;
    // Assembles an unsigned value in the file's byte order: bytes 01 02 give 0x0201 when
    // little-endian and 0x0102 when big-endian.
    for (uint32_t i = 0; i < bytes; ++i) v |= uint64_t(p[le_ ? i : bytes - 1 - i]) << (8 * i);
    return v;
}

bool KitTiffDir::Open() {
    uint8_t h[16];
    // The byte order is set first because the version and every later field are decoded through
    // Get, which depends on le_.
    if (size_ < 8 || !read_(0, h, 8)) return false;
    if (h[0] == 'I' && h[1] == 'I') {
        le_ = true;
    } else if (h[0] == 'M' && h[1] == 'M') {
        le_ = false;
    } else {
        return false;
    }
    const uint64_t version = Get(h + 2, 2);
    if (version == 42) {
        big_ = false;
        first_ = Get(h + 4, 4);
        return true;
    }
    // BigTIFF (version 43) stores the offset size at bytes 4-5, which must be 8, and the first
    // directory offset as 8 bytes at byte 8.
    if (version != 43 || size_ < 16 || !read_(0, h, 16) || Get(h + 4, 2) != 8) return false;
    big_ = true;
    first_ = Get(h + 8, 8);
    return true;
}

bool KitTiffDir::Read(uint64_t offset) {
    entries_.clear();
    next_ = 0;
    sound_ = true;
    // The classic and BigTIFF layouts differ here: the entry count is 2 or 8 bytes, each entry is
    // 12 or 20 bytes, and the inline value field is 4 or 8 bytes.
    const uint32_t countBytes = big_ ? 8 : 2, entryBytes = big_ ? 20 : 12, valueBytes = big_ ? 8 : 4;
    const uint64_t header = big_ ? 16 : 8;
    uint8_t buf[20];
    if (offset < header || offset > size_ || size_ - offset < countBytes || !read_(offset, buf, countBytes))
        return false;
    const uint64_t n = Get(buf, countBytes);
    // Comparing by division keeps n * entryBytes from overflowing while requiring the whole table
    // to fit in the file.
    if (n == 0 || n > kMaxEntries || (size_ - offset - countBytes) / entryBytes < n) return false;
    std::vector<uint8_t> table(size_t(n) * entryBytes);
    if (!read_(offset + countBytes, table.data(), table.size())) return false;
    const uint64_t end = offset + countBytes + n * entryBytes;
    nextAt_ = end;
    // A missing next-directory offset is not an error; next_ then stays 0.
    if (size_ - end >= valueBytes && read_(end, buf, valueBytes)) next_ = Get(buf, valueBytes);
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* p = table.data() + i * entryBytes;
        KitTiffEntry e;
        e.tag = uint16_t(Get(p, 2));
        e.type = uint16_t(Get(p + 2, 2));
        e.count = Get(p + 4, big_ ? 8 : 4);
        e.entryAt = offset + countBytes + i * entryBytes;
        const uint32_t unit = TypeSize(e.type);
        // Entries of unknown type are dropped without clearing sound_.
        if (unit == 0) continue;
        const uint32_t valueAt = big_ ? 12 : 8;
        // Testing count against size_ / unit keeps count * unit from overflowing.
        if (e.count > size_ / unit) {  // more data than the file holds
            sound_ = false;
            continue;
        }
        const uint64_t bytes = e.count * unit;
        // Values that fit the value field live inside the entry itself: a classic SHORT with count
        // 2 (4 bytes) is read at entryAt + 8, while count 3 (6 bytes) is found at the offset
        // stored there.
        if (bytes <= valueBytes) {
            e.dataAt = e.entryAt + valueAt;
        } else {
            e.dataAt = Get(p + valueAt, valueBytes);
            if (e.dataAt > size_ || size_ - e.dataAt < bytes) {
                sound_ = false;
                continue;
            }
        }
        entries_.push_back(e);
    }
    return true;
}

const KitTiffEntry* KitTiffDir::Find(uint16_t tag) const {
    for (const KitTiffEntry& e : entries_)
        if (e.tag == tag) return &e;
    return nullptr;
}

bool KitTiffDir::Values(const KitTiffEntry& e, uint64_t from, uint64_t n, uint64_t* out) const {
    const uint32_t unit = TypeSize(e.type);
    // Writing the range check as e.count - from < n keeps from + n from overflowing; out must have
    // room for n values.
    if (!IntegerType(e.type) || from > e.count || e.count - from < n) return false;
    // Reading in pieces of kPiece entries caps this buffer at 4096 * unit bytes, however large n
    // is.
    std::vector<uint8_t> raw(size_t(std::min(n, kPiece)) * unit);
    for (uint64_t done = 0; done < n;) {
        const uint64_t k = std::min(n - done, kPiece);
        if (!read_(e.dataAt + (from + done) * unit, raw.data(), size_t(k) * unit)) return false;
        for (uint64_t i = 0; i < k; ++i) out[done + i] = Get(raw.data() + i * unit, unit);
        done += k;
    }
    return true;
}

uint64_t KitTiffDir::Value(uint16_t tag, uint64_t fallback) const {
    const KitTiffEntry* e = Find(tag);
    uint64_t v;
    // An absent, empty, non-integer or unreadable tag gives the fallback.
    return e && e->count > 0 && Values(*e, 0, 1, &v) ? v : fallback;
}

uint64_t KitTiffDir::BlockCount(uint32_t* across, uint32_t* rows) const {
    const uint64_t w = Value(KIT_TIFF_WIDTH, 0), h = Value(KIT_TIFF_HEIGHT, 0);
    const uint64_t spp = Value(KIT_TIFF_SAMPLES, 1);
    // Planar configuration 2 keeps each sample in its own set of blocks, so the count per plane is
    // multiplied by the samples per pixel.
    const uint64_t planes = Value(KIT_TIFF_PLANAR, 1) == 2 ? spp : 1;
    // A return of 0 marks an unusable layout and UINT64_MAX marks one with more blocks than bytes;
    // Blocks rejects both.
    if (w == 0 || h == 0 || planes == 0 || w > UINT32_MAX || h > UINT32_MAX) return 0;
    uint64_t perPlane;
    // A tile-width tag alone chooses tiles over strips. For example, 1000 by 700 pixels with 256
    // by 256 tiles gives 4 columns and 3 rows, so 12 tiles per plane.
    if (Find(KIT_TIFF_TILE_WIDTH)) {
        const uint64_t tw = Value(KIT_TIFF_TILE_WIDTH, 0), th = Value(KIT_TIFF_TILE_LENGTH, 0);
        if (tw == 0 || th == 0 || tw > UINT32_MAX || th > UINT32_MAX) return 0;
        *across = uint32_t(tw), *rows = uint32_t(th);
        const uint64_t columns = CeilDiv(w, tw), tileRows = CeilDiv(h, th);
        if (columns > size_ || tileRows > size_) return UINT64_MAX;  // more tiles than the file has bytes
        perPlane = columns * tileRows;
    } else {
        uint64_t rps = Value(KIT_TIFF_ROWS_PER_STRIP, h);
        // With 700 rows at 256 rows per strip, this gives 3 strips per plane.
        if (rps == 0 || rps > h) rps = h;  // libtiff ignores a count of 0
        *across = uint32_t(w), *rows = uint32_t(rps);
        perPlane = CeilDiv(h, rps);
    }
    if (perPlane > size_ || planes > size_) return UINT64_MAX;  // more blocks than the file has bytes
    return perPlane * planes;
}

bool KitTiffDir::Blocks(std::vector<KitTiffBlock>* blocks) const {
    uint32_t across = 0, rows = 0;
    const uint64_t n = BlockCount(&across, &rows);
    // blocks may be null, which checks the layout without collecting it.
    if (n == 0 || n > size_) return false;
    const bool tiled = Find(KIT_TIFF_TILE_WIDTH) != nullptr;
    const KitTiffEntry* offsets = Find(tiled ? KIT_TIFF_TILE_OFFSETS : KIT_TIFF_STRIP_OFFSETS);
    const KitTiffEntry* bytes = Find(tiled ? KIT_TIFF_TILE_BYTES : KIT_TIFF_STRIP_BYTES);
    if (!offsets || !bytes || offsets->count < n || bytes->count < n) return false;
    const uint64_t header = big_ ? 16 : 8;
    if (blocks) blocks->clear();
    std::vector<uint64_t> at(size_t(std::min(n, kPiece))), len(at.size());
    for (uint64_t done = 0; done < n;) {
        const uint64_t k = std::min(n - done, kPiece);
        if (!Values(*offsets, done, k, at.data()) || !Values(*bytes, done, k, len.data())) return false;
        for (uint64_t i = 0; i < k; ++i) {
            // Each block needs a nonzero length, must start after the header and must end inside
            // the file; the subtraction form keeps at + len from overflowing.
            if (len[i] == 0 || at[i] < header || at[i] > size_ || size_ - at[i] < len[i]) return false;
            if (blocks) blocks->push_back({at[i], len[i]});
        }
        done += k;
    }
    return true;
}
