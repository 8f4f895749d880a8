// Sun raster files: a 32-byte big-endian header (magic 0x59A66A95, width,
// height, depth, data length, type, colour map type, map length), the colour
// map (all reds, then greens, then blues), then rows top first, each padded
// to 16 bits; type 2 compresses the whole data with the 0x80 escape, type 3
// stores colour pixels red first instead of blue first.
//
// Read: depths 1 (no map: 0 white, 1 black), 8 (no map: grey), 24 and 32
// (the first byte of each pixel as alpha). Written: palettes as depth 8 with
// their map, 24 bits as depth 24, alpha as depth 32; type 1.
#include <cstring>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"

namespace {

constexpr uint32_t kMagic = 0x59A66A95;
enum : uint32_t { kOld = 0, kStandard = 1, kEncoded = 2, kRgbFormat = 3 };

// The data bytes in order, plain or run-length decoded: 0x80 0 is one 0x80,
// 0x80 n v is n + 1 times v. A run never reaches past `limit` bytes of
// encoded data.
class RasData {
public:
    RasData(KitReader& r, bool encoded, uint64_t limit) : r_(r), encoded_(encoded), left_(limit) {}
    bool Read(uint8_t* out, size_t n) {
        if (!encoded_) return r_.Read(out, n) == n;
        for (size_t i = 0; i < n; ++i) {
            if (run_ == 0) {
                const int c = Next();
                if (c < 0) return false;
                if (c != 0x80) {
                    out[i] = uint8_t(c);
                    continue;
                }
                const int count = Next();
                if (count < 0) return false;
                if (count == 0) {
                    out[i] = 0x80;
                    continue;
                }
                const int v = Next();
                if (v < 0) return false;
                value_ = uint8_t(v);
                run_ = uint32_t(count) + 1;
            }
            out[i] = value_;
            --run_;
        }
        return true;
    }

private:
    int Next() {
        if (left_ == 0) return -1;
        --left_;
        return r_.Byte();
    }

    KitReader& r_;
    bool encoded_;
    uint64_t left_;
    uint32_t run_ = 0;
    uint8_t value_ = 0;
};

}  // namespace

bool KitRas_Decode(KitFile* file, KitImage* out) {
    const int64_t start = file->Tell(), size = file->Size();
    KitReader r(file);
    uint8_t h[32];
    if (r.Read(h, 32) != 32 || Kit_Be32(h) != kMagic) return false;
    const uint32_t width = Kit_Be32(h + 4), height = Kit_Be32(h + 8), depth = Kit_Be32(h + 12);
    const uint32_t length = Kit_Be32(h + 16), type = Kit_Be32(h + 20);
    const uint32_t mapType = Kit_Be32(h + 24), mapLength = Kit_Be32(h + 28);
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return false;
    if (type > kRgbFormat || mapType > 2) return false;
    if (type == kEncoded && length == 0) return false;
    KitRgb map[256];
    uint32_t mapColours = 0;
    if (mapType == 1 && mapLength > 0) {
        if (mapLength % 3 || mapLength > 768 || (depth <= 8 && mapLength / 3 > (1u << depth))) return false;
        uint8_t raw[768];
        if (r.Read(raw, mapLength) != mapLength) return false;
        mapColours = mapLength / 3;
        for (uint32_t i = 0; i < mapColours; ++i)
            map[i] = KitRgb{raw[2 * mapColours + i], raw[mapColours + i], raw[i], 0};
    } else if (mapLength > 0 && !r.Skip(mapLength)) {
        return false;
    }
    const int32_t kitDepth = depth == 32 ? 24 : int32_t(depth);
    if (!Kit_SizeAllowed(width, height, kitDepth) || !Kit_DecodeAllowed(width, height)) return false;
    const uint64_t rowBytes = (uint64_t(width) * depth + 15) / 16 * 2;
    // Plain data must all be there before memory is taken for it.
    if (type != kEncoded && uint64_t(start) + r.Offset() + rowBytes * height > uint64_t(size)) return false;
    if (!out->Create(width, height, kitDepth, IMAGE_FORMAT_RAS)) return false;
    if (depth <= 8) {
        if (mapColours) {
            for (uint32_t i = 0; i < mapColours; ++i) out->Palette()[i] = map[i];
        } else if (depth == 1) {
            out->Palette()[0] = KitRgb{255, 255, 255, 0};
        } else {
            out->SetGreyPalette();
        }
    }
    if (depth == 32 && !out->AlphaCreate()) return false;
    RasData data(r, type == kEncoded, length);
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    const int32_t w = out->Width();
    const bool rgbOrder = type == kRgbFormat;
    for (int32_t y = out->Height() - 1; y >= 0; --y) {
        if (!data.Read(row.data(), row.size())) return out->Destroy(), false;
        uint8_t* dst = out->Row(y);
        if (depth <= 8) {
            std::memcpy(dst, row.data(), (size_t(w) * depth + 7) / 8);
            continue;
        }
        const size_t step = depth / 8;
        const uint8_t* s = row.data() + (depth == 32 ? 1 : 0);
        for (int32_t x = 0; x < w; ++x, s += step) {
            dst[3 * x] = rgbOrder ? s[2] : s[0];
            dst[3 * x + 1] = s[1];
            dst[3 * x + 2] = rgbOrder ? s[0] : s[2];
        }
        if (depth == 32) {
            uint8_t* a = out->Alpha() + size_t(y) * size_t(w);
            for (int32_t x = 0; x < w; ++x) a[x] = row[4 * size_t(x)];
        }
    }
    return true;
}

bool KitRas_Encode(const KitImage& img, KitFile* file) {
    const int32_t w = img.Width(), h = img.Height();
    const uint32_t depth = img.HasAlpha() ? 32 : img.Bpp() == 24 ? 24 : 8;
    const uint64_t rowBytes = (uint64_t(w) * depth + 15) / 16 * 2;
    if (rowBytes * uint64_t(h) > 0x7FFFFFFF - 800) return false;
    const uint32_t colours = depth == 8 ? img.PaletteCount() : 0;
    KitWriter out(file);
    out.Be32(kMagic);
    out.Be32(uint32_t(w));
    out.Be32(uint32_t(h));
    out.Be32(depth);
    out.Be32(uint32_t(rowBytes * uint64_t(h)));
    out.Be32(kStandard);
    out.Be32(colours ? 1 : 0);
    out.Be32(colours * 3);
    if (colours) {
        for (uint32_t i = 0; i < colours; ++i) out.Byte(img.Palette()[i].red);
        for (uint32_t i = 0; i < colours; ++i) out.Byte(img.Palette()[i].green);
        for (uint32_t i = 0; i < colours; ++i) out.Byte(img.Palette()[i].blue);
    }
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
    for (int32_t y = h - 1; y >= 0; --y) {
        if (depth == 8) {
            Kit_RowIndices(img, y, row.data());
        } else if (depth == 24) {
            std::memcpy(row.data(), img.Row(y), size_t(w) * 3);
        } else {
            const uint8_t* a = img.Alpha() + size_t(y) * size_t(w);
            for (int32_t x = 0; x < w; ++x) {
                const KitRgb c = img.GetPixelColor(x, y);
                uint8_t* d = &row[4 * size_t(x)];
                d[0] = a[x], d[1] = c.blue, d[2] = c.green, d[3] = c.red;
            }
        }
        out.Put(row.data(), row.size());
    }
    return out.Finish();
}
