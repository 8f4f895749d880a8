// A minimal DNG writer for the camera-RAW tests and fuzz seeds: one
// directory holding an uncompressed 16-bit Bayer picture (one strip, or the
// strips or tiles of a DngLayout) with the tags a raw decoder needs. The tests' oracle files come from
// make_dng.py (tifffile); this one makes files in process, and tells where
// each field sits so that tests can damage them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "image/kit/kit_tiff_dir.h"

namespace dng_test {

// Tag numbers the tests patch, beside the kit's (KIT_TIFF_*).
enum : uint16_t {
    kTagCfaRepeat = 33421,
    kTagWhiteLevel = 50717,
};

inline uint32_t Le32At(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

struct DngFile {
    std::vector<uint8_t> bytes;
    // Offset of each directory entry's value field, by tag.
    std::vector<std::pair<uint16_t, size_t>> values;
    size_t dataOffset = 0;

    // Overwrites the value of a LONG or SHORT entry held in the entry.
    void Patch(uint16_t tag, uint32_t value, bool shortValue = false) {
        for (const auto& [t, at] : values) {
            if (t != tag) continue;
            bytes[at] = uint8_t(value), bytes[at + 1] = uint8_t(value >> 8);
            if (!shortValue) bytes[at + 2] = uint8_t(value >> 16), bytes[at + 3] = uint8_t(value >> 24);
        }
    }
};

// How the picture's samples are stored: strips of `rowsPerStrip` rows (0:
// one strip) or tiles of tileWidth x tileLength, written to the file in
// reverse order when `reversed`. `compression` is written in the tag; the
// samples are stored as they are unless `losslessJpeg` (compression 7),
// which encodes each strip or tile as a lossless JPEG.
struct DngLayout {
    uint32_t rowsPerStrip = 0;
    uint32_t tileWidth = 0, tileLength = 0;
    bool reversed = false;
    uint16_t compression = 1;
    bool losslessJpeg = false;
};

// A lossless JPEG (SOF3, one component, 16 bits, predictor 1: the sample to
// the left, the first of a row the one above) of w x h samples, row by row,
// with one Huffman table giving every difference category a 5-bit code.
inline std::vector<uint8_t> LosslessJpeg(const std::vector<uint16_t>& samples, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xC4, 0, 36, 0x00};
    for (int len = 1; len <= 16; ++len) out.push_back(len == 5 ? 17 : 0);
    for (uint8_t k = 0; k <= 16; ++k) out.push_back(k);
    const uint8_t sof[] = {0xFF,       0xC3, 0, 11,   16, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8),
                           uint8_t(w), 1,    1, 0x11, 0};
    const uint8_t sos[] = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 1, 0, 0};
    out.insert(out.end(), sof, sof + sizeof sof);
    out.insert(out.end(), sos, sos + sizeof sos);
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = acc << 1 | ((value >> i) & 1);
            if (++bits == 8) {
                out.push_back(uint8_t(acc));
                if (uint8_t(acc) == 0xFF) out.push_back(0);
                acc = 0, bits = 0;
            }
        }
    };
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const int32_t pred = x ? samples[y * w + x - 1] : y ? samples[(y - 1) * w] : 1 << 15;
            const int32_t diff = int16_t(uint16_t(samples[y * w + x] - pred));
            int k = 0;
            while (k < 16 && (diff < 0 ? -diff : diff) >= (1 << k)) ++k;
            put(uint32_t(k), 5);
            if (k > 0 && k < 16) put(uint32_t(diff < 0 ? diff + (1 << k) - 1 : diff), k);
        }
    }
    if (bits) put(0x7F, 8 - bits);
    out.push_back(0xFF), out.push_back(0xD9);
    return out;
}

// `pattern` is the 2 x 2 layout left to right, top to bottom ("RGGB", ...).
inline DngFile MakeDng(uint32_t width, uint32_t height, const std::string& pattern = "RGGB",
                       const DngLayout& layout = {}) {
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint8_t> data;  // little-endian value bytes
    };
    auto le16 = [](std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); };
    auto le32 = [&](std::vector<uint8_t>& v, uint32_t x) { le16(v, x & 0xFFFF), le16(v, x >> 16); };
    auto shorts = [&](uint16_t tag, std::vector<uint32_t> xs) {
        Entry e{tag, 3, uint32_t(xs.size()), {}};
        for (uint32_t x : xs) le16(e.data, x);
        return e;
    };
    auto longs = [&](uint16_t tag, uint32_t x, uint32_t count = 1) {
        Entry e{tag, 4, count, {}};
        for (uint32_t i = 0; i < count; ++i) le32(e.data, x);
        return e;
    };
    auto bytes = [](uint16_t tag, std::vector<uint8_t> xs) { return Entry{tag, 1, uint32_t(xs.size()), xs}; };
    auto text = [](uint16_t tag, const std::string& s) {
        Entry e{tag, 2, uint32_t(s.size() + 1), std::vector<uint8_t>(s.begin(), s.end())};
        e.data.push_back(0);
        return e;
    };
    auto rationals = [&](uint16_t tag, uint16_t type, std::vector<int32_t> tenThousandths) {
        Entry e{tag, type, uint32_t(tenThousandths.size()), {}};
        for (int32_t x : tenThousandths) le32(e.data, uint32_t(x)), le32(e.data, 10000);
        return e;
    };
    std::vector<uint8_t> cfa;
    for (char c : pattern) cfa.push_back(c == 'R' ? 0 : c == 'G' ? 1 : 2);
    const uint32_t black = 256, white = 15000;
    // Blocks: each a rectangle of the picture.
    struct Block {
        uint32_t x, y, w, h;
    };
    std::vector<Block> blocks;
    const bool tiled = layout.tileWidth > 0;
    if (tiled) {
        for (uint32_t y = 0; y < height; y += layout.tileLength)
            for (uint32_t x = 0; x < width; x += layout.tileWidth)
                blocks.push_back({x, y, layout.tileWidth, layout.tileLength});
    } else {
        const uint32_t rows = layout.rowsPerStrip ? layout.rowsPerStrip : height;
        for (uint32_t y = 0; y < height; y += rows) blocks.push_back({0, y, width, std::min(rows, height - y)});
    }
    const uint32_t nBlocks = uint32_t(blocks.size());
    std::vector<Entry> entries = {
        longs(254, 0),
        longs(KIT_TIFF_WIDTH, width),
        longs(KIT_TIFF_HEIGHT, height),
        shorts(KIT_TIFF_BITS, {16}),
        shorts(259, {layout.compression}),
        shorts(262, {32803}),
        text(271, "QVScript"),
        text(272, "Test Camera"),
        shorts(274, {1}),
        shorts(277, {1}),
        shorts(284, {1}),
        shorts(kTagCfaRepeat, {2, 2}),
        bytes(33422, cfa),
        bytes(50706, {1, 4, 0, 0}),
        text(50708, "QVScript Test Camera"),
        shorts(50714, {black}),
        shorts(kTagWhiteLevel, {white}),
        rationals(50721, 10, {6461, -907, -882, -4300, 12184, 2378, -819, 1944, 5931}),
        rationals(50728, 5, {4761, 10000, 6289}),
        shorts(50778, {21}),
    };
    if (tiled) {
        entries.push_back(longs(KIT_TIFF_TILE_WIDTH, layout.tileWidth));
        entries.push_back(longs(KIT_TIFF_TILE_LENGTH, layout.tileLength));
        entries.push_back(longs(KIT_TIFF_TILE_OFFSETS, 0, nBlocks));
        entries.push_back(longs(KIT_TIFF_TILE_BYTES, layout.tileWidth * layout.tileLength * 2, nBlocks));
    } else {
        entries.push_back(longs(KIT_TIFF_STRIP_OFFSETS, 0, nBlocks));
        entries.push_back(longs(KIT_TIFF_ROWS_PER_STRIP, layout.rowsPerStrip ? layout.rowsPerStrip : height));
        Entry counts{KIT_TIFF_STRIP_BYTES, 4, nBlocks, {}};
        for (const Block& b : blocks) le32(counts.data, b.w * b.h * 2);
        entries.push_back(counts);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    DngFile f;
    std::vector<uint8_t>& out = f.bytes;
    out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const size_t ifdSize = 2 + 12 * entries.size() + 4;
    size_t extra = 8 + ifdSize;  // values longer than 4 bytes follow the directory
    std::vector<uint8_t> tail;
    le16(out, uint32_t(entries.size()));
    for (const Entry& e : entries) {
        le16(out, e.tag), le16(out, e.type), le32(out, e.count);
        f.values.emplace_back(e.tag, out.size());
        if (e.data.size() <= 4) {
            std::vector<uint8_t> v = e.data;
            v.resize(4, 0);
            out.insert(out.end(), v.begin(), v.end());
        } else {
            le32(out, uint32_t(extra + tail.size()));
            tail.insert(tail.end(), e.data.begin(), e.data.end());
            if (tail.size() % 2) tail.push_back(0);
        }
    }
    le32(out, 0);
    out.insert(out.end(), tail.begin(), tail.end());
    f.dataOffset = out.size();
    // A smooth field with a bright square: every sample below the white level.
    auto sample = [&](uint32_t x, uint32_t y) {
        const char c = pattern[(y % 2) * 2 + x % 2];
        const bool square = x > width / 3 && x < width / 2 && y > height / 3 && y < height / 2;
        uint32_t v = c == 'R' ? 2000 + 8000 * x / width : c == 'G' ? 3000 + 6000 * y / height : 5000;
        if (square) v = c == 'G' ? 12000 : 9000;
        return black + v;
    };
    std::vector<uint32_t> where(nBlocks), sizes(nBlocks);
    for (uint32_t k = 0; k < nBlocks; ++k) {
        const uint32_t i = layout.reversed ? nBlocks - 1 - k : k;
        const Block& b = blocks[i];
        where[i] = uint32_t(out.size());
        std::vector<uint16_t> samples;
        for (uint32_t y = b.y; y < b.y + b.h; ++y)
            for (uint32_t x = b.x; x < b.x + b.w; ++x)
                samples.push_back(uint16_t(x < width && y < height ? sample(x, y) : 0));
        if (layout.losslessJpeg) {
            const std::vector<uint8_t> jpeg = LosslessJpeg(samples, b.w, b.h);
            out.insert(out.end(), jpeg.begin(), jpeg.end());
        } else {
            for (uint16_t v : samples) le16(out, v);
        }
        sizes[i] = uint32_t(out.size()) - where[i];
    }
    // The offset and byte-count tables: held in the entry for one block,
    // else after the directory.
    for (const auto& [t, at] : f.values) {
        const bool offsets = t == (tiled ? KIT_TIFF_TILE_OFFSETS : KIT_TIFF_STRIP_OFFSETS);
        if (!offsets && t != (tiled ? KIT_TIFF_TILE_BYTES : KIT_TIFF_STRIP_BYTES)) continue;
        const size_t table = nBlocks == 1 ? at : size_t(Le32At(out, at));
        for (uint32_t i = 0; i < nBlocks; ++i) {
            const uint32_t v = offsets ? where[i] : sizes[i];
            out[table + 4 * i] = uint8_t(v), out[table + 4 * i + 1] = uint8_t(v >> 8);
            out[table + 4 * i + 2] = uint8_t(v >> 16), out[table + 4 * i + 3] = uint8_t(v >> 24);
        }
    }
    return f;
}

}  // namespace dng_test
