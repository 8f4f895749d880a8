// TIFF directories read by the kit itself, for what libtiff and LibRaw take
// on trust: every table a tag points at must lie inside the file, and every
// strip or tile a picture needs must lie inside it, past the header, with a
// byte count that is not 0 (neither library is left to guess one). Classic
// TIFF and BigTIFF, either byte order. Reads go through a callback, so the
// same code works on a KitFile and on bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// TIFF tags the kit looks at.
enum : uint16_t {
    KIT_TIFF_WIDTH = 256,
    KIT_TIFF_HEIGHT = 257,
    KIT_TIFF_BITS = 258,
    KIT_TIFF_COMPRESSION = 259,
    KIT_TIFF_PHOTOMETRIC = 262,
    KIT_TIFF_STRIP_OFFSETS = 273,
    KIT_TIFF_SAMPLES = 277,
    KIT_TIFF_ROWS_PER_STRIP = 278,
    KIT_TIFF_STRIP_BYTES = 279,
    KIT_TIFF_PLANAR = 284,
    KIT_TIFF_TILE_WIDTH = 322,
    KIT_TIFF_TILE_LENGTH = 323,
    KIT_TIFF_TILE_OFFSETS = 324,
    KIT_TIFF_TILE_BYTES = 325,
    KIT_TIFF_SUB_IFDS = 330,
    KIT_TIFF_DNG_VERSION = 50706,
};

struct KitTiffEntry {
    uint16_t tag = 0, type = 0;
    uint64_t count = 0;
    uint64_t entryAt = 0;  // where the directory entry starts
    uint64_t dataAt = 0;   // where its values are (inside the entry when they fit)
};

// One strip or tile: where its data is and how many bytes it has.
struct KitTiffBlock {
    uint64_t offset, bytes;
};

class KitTiffDir {
public:
    using ReadAt = std::function<bool(uint64_t offset, void* buffer, size_t n)>;
    KitTiffDir(ReadAt read, uint64_t fileSize) : read_(std::move(read)), size_(fileSize) {}

    // Reads the header; false for a file that is not TIFF.
    bool Open();
    bool Big() const { return big_; }
    uint64_t First() const { return first_; }
    // Reads the directory at `offset`: false when its entries lie outside
    // the file.
    bool Read(uint64_t offset);
    // Whether the data of every tag (of a type TIFF knows) lies inside the
    // file; tags whose data does not are left out.
    bool Sound() const { return sound_; }
    uint64_t Next() const { return next_; }
    // Where the directory's link to the next one is (after its entries).
    uint64_t NextAt() const { return nextAt_; }

    const KitTiffEntry* Find(uint16_t tag) const;
    // The first value of an integer tag, or `fallback` without one.
    uint64_t Value(uint16_t tag, uint64_t fallback) const;
    // Values `from` to `from + n - 1` of an integer tag (n within its count).
    bool Values(const KitTiffEntry& e, uint64_t from, uint64_t n, uint64_t* out) const;

    // The strips or tiles of the directory's picture, in the file's order
    // (plane by plane, then rows of blocks), checked: both tables present
    // with an entry for every block, and each block inside the file past the
    // header with a byte count above 0. `blocks` may be null (check only).
    bool Blocks(std::vector<KitTiffBlock>* blocks) const;

    // The number of strips or tiles the picture needs (0 when its sizes
    // make none), and the size of one (pixels across and rows).
    uint64_t BlockCount(uint32_t* across, uint32_t* rows) const;

    static uint32_t TypeSize(uint16_t type);

private:
    uint64_t Get(const uint8_t* p, uint32_t bytes) const;

    ReadAt read_;
    uint64_t size_;
    bool le_ = true, big_ = false, sound_ = true;
    uint64_t first_ = 0, next_ = 0, nextAt_ = 0;
    std::vector<KitTiffEntry> entries_;
};
