// Photoshop documents (PSD, and the large form PSB): the merged picture that
// follows the layer section. Header "8BPS", version 1 (2 for PSB), channel
// count, height, width, depth, colour mode; then the colour mode data, image
// resources and layer section (each skipped by its length; indexed pictures
// take their palette from the colour mode data), then the merged picture's
// channels one after the other, raw or PackBits (each row's byte count in a
// table before the data).
//
// Read: bitmap (1 bit, a set bit black) -> 1 bit; grey and duotone -> 8-bit
// grey; indexed -> 8-bit palette; RGB -> 24 bits; CMYK (stored as 255 -
// ink) -> 24 bits by R = C' K' / 255; multichannel -> grey of its first
// channel; a channel beyond the colours becomes the alpha plane. 8 and 16
// bits a sample (16-bit v -> round(v / 257)). Every row's count and every
// run is checked against the row. Not written.
#include <cstring>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"

namespace {

enum : uint32_t { kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kMulti = 7, kDuotone = 8 };

// One PackBits row into exactly `n` bytes.
bool UnpackBits(const uint8_t* in, size_t inLen, uint8_t* out, size_t n) {
    size_t i = 0, o = 0;
    while (o < n) {
        if (i >= inLen) return false;
        const int8_t c = int8_t(in[i++]);
        if (c >= 0) {
            const size_t count = size_t(c) + 1;
            if (i + count > inLen || o + count > n) return false;
            std::memcpy(out + o, in + i, count);
            i += count;
            o += count;
        } else if (c != -128) {
            const size_t count = size_t(1 - c);
            if (i >= inLen || o + count > n) return false;
            std::memset(out + o, in[i++], count);
            o += count;
        }
    }
    return true;
}

}  // namespace

bool KitPsd_Decode(KitFile* file, KitImage* out) {
    KitReader r(file);
    uint8_t h[26];
    if (r.Read(h, 26) != 26 || std::memcmp(h, "8BPS", 4) != 0) return false;
    const uint32_t version = Kit_Be16(h + 4);
    if (version != 1 && version != 2) return false;
    for (int i = 6; i < 12; ++i)
        if (h[i] != 0) return false;
    const uint32_t channels = Kit_Be16(h + 12), height = Kit_Be32(h + 14), width = Kit_Be32(h + 18);
    const uint32_t depth = Kit_Be16(h + 22), mode = Kit_Be16(h + 24);
    if (channels < 1 || channels > 56 || width == 0 || height == 0) return false;
    if (depth != 1 && depth != 8 && depth != 16) return false;
    if ((depth == 1) != (mode == kBitmap)) return false;
    uint32_t colours;
    switch (mode) {
        case kBitmap:
        case kGrey:
        case kIndexed:
        case kMulti:
        case kDuotone: colours = 1; break;
        case kRgb: colours = 3; break;
        case kCmyk: colours = 4; break;
        default: return false;
    }
    if (channels < colours) return false;
    const bool alpha = channels > colours && mode != kMulti && mode != kBitmap;
    // Colour mode data (the palette of indexed pictures), resources, layers.
    uint8_t len[8];
    if (r.Read(len, 4) != 4) return false;
    const uint32_t modeData = Kit_Be32(len);
    std::vector<uint8_t> palette;
    if (mode == kIndexed) {
        if (modeData < 768) return false;
        palette.resize(768);
        if (r.Read(palette.data(), 768) != 768 || !r.Skip(modeData - 768)) return false;
    } else if (!r.Skip(modeData)) {
        return false;
    }
    if (r.Read(len, 4) != 4 || !r.Skip(Kit_Be32(len))) return false;
    const size_t layerLenBytes = version == 2 ? 8 : 4;
    if (r.Read(len, layerLenBytes) != layerLenBytes) return false;
    const uint64_t layers = version == 2 ? uint64_t(Kit_Be32(len)) << 32 | Kit_Be32(len + 4) : Kit_Be32(len);
    if (!r.Skip(layers)) return false;
    uint8_t comp[2];
    if (r.Read(comp, 2) != 2) return false;
    const uint32_t compression = Kit_Be16(comp);
    if (compression > 1) return false;

    const int32_t kitDepth = mode == kBitmap ? 1 : colours == 1 ? 8 : 24;
    if (!Kit_SizeAllowed(width, height, kitDepth) || !Kit_DecodeAllowed(width, height)) return false;
    const uint32_t used = colours + (alpha ? 1 : 0);
    const size_t rowBytes = size_t((uint64_t(width) * depth + 7) / 8);
    // The row counts of every channel come first.
    std::vector<uint32_t> counts;
    if (compression == 1) {
        const size_t entry = version == 2 ? 4 : 2;
        counts.resize(size_t(channels) * height);
        std::vector<uint8_t> raw(counts.size() * entry);
        if (r.Read(raw.data(), raw.size()) != raw.size()) return false;
        for (size_t i = 0; i < counts.size(); ++i)
            counts[i] = entry == 4 ? Kit_Be32(&raw[4 * i]) : Kit_Be16(&raw[2 * i]);
    }
    if (!out->Create(width, height, kitDepth, IMAGE_FORMAT_PSD)) return false;
    if (alpha && !out->AlphaCreate()) return out->Destroy(), false;
    if (mode == kBitmap) {
        out->Palette()[0] = KitRgb{255, 255, 255, 0};
    } else if (mode == kIndexed) {
        for (int i = 0; i < 256; ++i)
            out->Palette()[i] = KitRgb{palette[512 + size_t(i)], palette[256 + size_t(i)], palette[size_t(i)], 0};
    } else if (colours == 1) {
        out->SetGreyPalette();
    }
    std::vector<uint8_t> packed, row(rowBytes);
    const int32_t w = int32_t(width);
    for (uint32_t c = 0; c < used; ++c) {
        for (uint32_t y = 0; y < height; ++y) {
            if (compression == 1) {
                const uint32_t n = counts[size_t(c) * height + y];
                packed.resize(n);
                if (r.Read(packed.data(), n) != n || !UnpackBits(packed.data(), n, row.data(), rowBytes))
                    return out->Destroy(), false;
            } else if (r.Read(row.data(), rowBytes) != rowBytes) {
                return out->Destroy(), false;
            }
            const int32_t ty = int32_t(height - 1 - y);
            if (mode == kBitmap) {
                std::memcpy(out->Row(ty), row.data(), rowBytes);
                continue;
            }
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t v = depth == 16 ? uint8_t((Kit_Be16(&row[2 * size_t(x)]) + 128) / 257) : row[size_t(x)];
                if (c == colours) {
                    out->Alpha()[size_t(ty) * size_t(w) + size_t(x)] = v;
                } else if (colours == 1) {
                    out->Row(ty)[x] = v;
                } else if (c < 3) {
                    out->Row(ty)[3 * x + 2 - c] = v;  // red, green, blue, or C', M', Y' (255 - ink)
                } else {
                    // CMYK: C', M', Y' times K' over 255.
                    uint8_t* d = out->Row(ty) + 3 * x;
                    for (int k = 0; k < 3; ++k) d[k] = uint8_t((d[k] * v + 127) / 255);
                }
            }
        }
    }
    return true;
}
