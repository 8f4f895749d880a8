// Windows and OS/2 bitmaps.
//
// Read: core (12-byte), OS/2 2.x and the 40- to 124-byte info headers; 1, 2,
// 4, 8, 16, 24 and 32 bits per pixel; uncompressed, RLE8, RLE4 and bit
// fields; bottom-up and top-down rows. 2 bits widen to 4; 16 and 32 bits
// become 24 bits, with an alpha plane when the file has an alpha mask (for
// plain 32-bit files the fourth byte) and some pixel's alpha is not 0.
// Bit fields need masks that lie before the pixel data and pick a colour.
// Written: the image's own header, palette and rows; an image with an alpha
// plane as 32 bits (blue, green, red, alpha).
#include <algorithm>
#include <cstring>
#include <vector>

#include "image/kit/kit_codec.h"

namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// One channel of a bit-field pixel widened to 0..255 by repeating its bits
// (5 bits v give v << 3 | v >> 2); wider fields keep their top 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        for (uint32_t v = m >> shift; v; v >>= 1) ++bits;
    }
    uint8_t Get(uint32_t pixel) const {
        if (!bits) return 0;
        const uint64_t v = (pixel & mask) >> shift;
        if (bits >= 8) return uint8_t(v >> (bits - 8));
        uint64_t out = 0;
        int filled = 0;
        while (filled < 8) {
            out = out << bits | v;
            filled += bits;
        }
        return uint8_t(out >> (filled - 8));
    }
};

struct Header {
    int64_t width = 0, height = 0;
    uint32_t bpp = 0, compression = kRgb, colours = 0;
    uint32_t xppm = 0, yppm = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    bool haveMasks = false, haveAlphaMask = false;
    bool core = false;
};

// Reads the info header after the file header; false for unknown forms.
// `offBits` is the file header's pixel-data offset: bit-field masks that
// would run into the pixel data are missing, not read.
bool ReadHeader(KitReader& r, uint32_t offBits, Header* h) {
    uint8_t b[124] = {};
    if (r.Read(b, 4) != 4) return false;
    const uint32_t size = Le32(b);
    if (size == 12) {
        if (r.Read(b + 4, 8) != 8) return false;
        h->core = true;
        h->width = Le16(b + 4);
        h->height = int16_t(Le16(b + 6));
        h->bpp = Le16(b + 10);
        return true;
    }
    if (size < 16 || size > (1u << 16)) return false;
    const uint32_t take = std::min<uint32_t>(size, 124);
    if (r.Read(b + 4, take - 4) != take - 4) return false;
    if (size > take && !r.Skip(size - take)) return false;
    h->width = int32_t(Le32(b + 4));
    h->height = int32_t(Le32(b + 8));
    h->bpp = Le16(b + 14);
    h->compression = Le32(b + 16);
    h->xppm = Le32(b + 24);
    h->yppm = Le32(b + 28);
    h->colours = Le32(b + 32);
    // OS/2 2.x numbers its compressions differently: only its plain form.
    const bool os2 = size == 16 || size == 64;
    if (os2 && h->compression > kRle4) return false;
    if (size >= 52) {
        for (int i = 0; i < 3; ++i) h->masks[i] = Le32(b + 40 + 4 * i);
        h->haveMasks = true;
    }
    if (size >= 56) {
        h->masks[3] = Le32(b + 52);
        h->haveAlphaMask = true;
    }
    if (size == 40 && (h->compression == kBitFields || h->compression == kAlphaBitFields)) {
        const int n = h->compression == kAlphaBitFields ? 4 : 3;
        if (offBits != 0 && offBits < r.Offset() + uint64_t(n) * 4) return true;
        uint8_t m[16];
        if (r.Read(m, size_t(n) * 4) != size_t(n) * 4) return false;
        for (int i = 0; i < n; ++i) h->masks[i] = Le32(m + 4 * i);
        h->haveMasks = true;
        h->haveAlphaMask = n == 4;
    }
    return true;
}

// Run-length data into the image (rows counted from the bottom, as stored);
// false when the data ends before the end-of-bitmap mark and before the
// last row ended (a cut file).
bool DecodeRle(KitReader& r, KitImage* img, bool four, bool topDown) {
    const int64_t w = img->Width(), h = img->Height();
    int64_t x = 0, y = 0;
    auto put = [&](uint8_t index) {
        if (x < w && y < h) img->SetPixelIndex(x, topDown ? h - 1 - y : y, index);
        ++x;
    };
    for (;;) {
        const int count = r.Byte();
        const int value = r.Byte();
        if (y >= h) return true;
        if (count < 0 || value < 0) return false;
        if (count > 0) {
            if (x >= w) {
                x += count;
                continue;
            }
            for (int i = 0; i < count; ++i) put(four ? uint8_t((i & 1) ? value & 0x0F : value >> 4) : uint8_t(value));
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // move
            const int dx = r.Byte(), dy = r.Byte();
            if (dx < 0 || dy < 0) return false;
            x += dx;
            y += dy;
        } else {  // a literal run of `value` pixels, padded to 16 bits
            const int bytes = four ? (value + 1) / 2 : value;
            uint8_t run[256];
            if (r.Read(run, size_t(bytes)) != size_t(bytes)) return false;
            for (int i = 0; i < value; ++i) put(four ? uint8_t((i & 1) ? run[i / 2] & 0x0F : run[i / 2] >> 4) : run[i]);
            if (bytes & 1) r.Byte();
        }
    }
}

}  // namespace

bool KitBmp_Decode(KitFile* file, KitImage* out) {
    const int32_t start = file->Tell();
    const int64_t fileSize = file->Size();
    KitReader r(file);
    uint8_t fh[14];
    if (r.Read(fh, 14) != 14 || fh[0] != 'B' || fh[1] != 'M') return false;
    const uint32_t offBits = Le32(fh + 10);
    Header h;
    if (!ReadHeader(r, offBits, &h)) return false;
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return false;
    const bool topDown = h.height < 0;
    const int64_t height = topDown ? -h.height : h.height;
    const uint32_t bpp = h.bpp;
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    switch (h.compression) {
        case kRgb: break;
        case kRle8:
            if (bpp != 8) return false;
            break;
        case kRle4:
            if (bpp != 4) return false;
            break;
        case kBitFields:
        case kAlphaBitFields:
            if (bpp != 16 && bpp != 32) return false;
            // Bit fields need their masks, and masks that pick some colour.
            if (!h.haveMasks || (h.masks[0] | h.masks[1] | h.masks[2]) == 0) {
                out->SetError("bit-field masks missing");
                return false;
            }
            break;
        default: return false;
    }
    const int32_t depth = bpp == 2 ? 4 : bpp > 8 ? 24 : int32_t(bpp);
    if (!Kit_SizeAllowed(uint64_t(h.width), uint64_t(height), depth) ||
        !Kit_DecodeAllowed(uint64_t(h.width), uint64_t(height))) {
        out->SetError("bitmap too large");
        return false;
    }

    // Palette.
    KitRgb palette[256];
    uint32_t paletteCount = 0;
    if (bpp <= 8) {
        paletteCount = (h.colours > 0 && h.colours < (1u << bpp)) ? h.colours : (1u << bpp);
        const size_t entry = h.core ? 3 : 4;
        uint8_t raw[256 * 4];
        if (r.Read(raw, paletteCount * entry) != paletteCount * entry) return false;
        for (uint32_t i = 0; i < paletteCount; ++i)
            palette[i] = KitRgb{raw[i * entry], raw[i * entry + 1], raw[i * entry + 2], 0};
    }

    // The pixel data starts at its offset when that lies ahead, else here.
    if (offBits > r.Offset() && !r.Skip(offBits - r.Offset())) return false;
    const uint64_t dataStart = uint64_t(start) + r.Offset();
    const uint64_t srcRow = Kit_RowSize(uint64_t(h.width), int32_t(bpp));
    const bool rle = h.compression == kRle8 || h.compression == kRle4;
    // Plain rows must all be there before any memory is taken for them.
    if (!rle && (fileSize < 0 || dataStart + srcRow * uint64_t(height) > uint64_t(fileSize))) {
        out->SetError("bitmap data truncated");
        return false;
    }
    if (!out->Create(uint64_t(h.width), uint64_t(height), depth, IMAGE_FORMAT_BMP)) return false;
    for (uint32_t i = 0; i < paletteCount && i < out->PaletteCount(); ++i) out->Palette()[i] = palette[i];
    // The resolution fields are signed: 0 or less means none.
    if (int32_t(h.xppm) > 0) out->SetXDpi(Kit_PixelsPerMetreToDpi(int32_t(h.xppm)));
    if (int32_t(h.yppm) > 0) out->SetYDpi(Kit_PixelsPerMetreToDpi(int32_t(h.yppm)));

    const int32_t w = out->Width(), ht = out->Height();
    auto target = [&](int32_t i) { return topDown ? ht - 1 - i : i; };  // i-th stored row
    if (rle) {
        return DecodeRle(r, out, h.compression == kRle4, topDown) || (out->Destroy(), false);
    }
    if (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24) {
        // Stored rows have the image's own layout.
        if (!topDown) return r.Read(out->Bits(), out->BitsSize()) == out->BitsSize() || (out->Destroy(), false);
        for (int32_t i = 0; i < ht; ++i)
            if (r.Read(out->Row(target(i)), out->RowSize()) != out->RowSize()) return out->Destroy(), false;
        return true;
    }
    std::vector<uint8_t> row(static_cast<size_t>(srcRow));
    if (bpp == 2) {
        for (int32_t i = 0; i < ht; ++i) {
            if (r.Read(row.data(), row.size()) != row.size()) return out->Destroy(), false;
            for (int32_t x = 0; x < w; ++x)
                out->SetPixelIndex(x, target(i), uint8_t((row[size_t(x) >> 2] >> (6 - 2 * (x & 3))) & 3));
        }
        return true;
    }

    // 16 and 32 bits: bit fields.
    uint32_t masks[4];
    if (h.haveMasks && (h.compression == kBitFields || h.compression == kAlphaBitFields)) {
        std::memcpy(masks, h.masks, sizeof masks);
        if (!h.haveAlphaMask) masks[3] = 0;
    } else if (bpp == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
    } else {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    std::vector<uint8_t> alphaPlane;
    if (alpha.bits) alphaPlane.assign(size_t(w) * size_t(ht), 0);
    bool anyAlpha = false;
    const bool plain32 = bpp == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
    for (int32_t i = 0; i < ht; ++i) {
        if (r.Read(row.data(), row.size()) != row.size()) return out->Destroy(), false;
        const int32_t y = target(i);
        uint8_t* dst = out->Row(y);
        uint8_t* a = alpha.bits ? alphaPlane.data() + size_t(y) * size_t(w) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t px = bpp == 16 ? Le16(row.data() + 2 * size_t(x)) : Le32(row.data() + 4 * size_t(x));
            if (plain32) {
                std::memcpy(dst + 3 * size_t(x), row.data() + 4 * size_t(x), 3);
            } else {
                dst[3 * x] = blue.Get(px);
                dst[3 * x + 1] = green.Get(px);
                dst[3 * x + 2] = red.Get(px);
            }
            if (a) {
                a[x] = alpha.Get(px);
                anyAlpha |= a[x] != 0;
            }
        }
    }
    if (anyAlpha) {
        if (!out->AlphaCreate()) return out->Destroy(), false;
        std::memcpy(out->Alpha(), alphaPlane.data(), alphaPlane.size());
    }
    return true;
}

bool KitBmp_Encode(const KitImage& img, KitFile* file) {
    const int32_t w = img.Width(), h = img.Height();
    uint8_t fh[14] = {'B', 'M'};
    if (!img.HasAlpha()) {
        // The image block is a bitmap already.
        const uint32_t paletteBytes = img.PaletteCount() * 4;
        Put32(fh + 2, 14 + img.DibSize());
        Put32(fh + 10, 14 + kKitHeaderSize + paletteBytes);
        return file->Write(fh, 1, 14) == 14 && file->Write(img.Dib(), 1, img.DibSize()) == int32_t(img.DibSize());
    }
    const uint64_t bits = uint64_t(w) * uint64_t(h) * 4;
    if (bits > 0x7FFFFFFFu - 54) return false;
    uint8_t ih[40];
    std::memcpy(ih, img.Dib(), 40);
    Put16(ih + 14, 32);
    Put32(ih + 20, uint32_t(bits));
    Put32(ih + 32, 0);
    Put32(fh + 2, uint32_t(54 + bits));
    Put32(fh + 10, 54);
    if (file->Write(fh, 1, 14) != 14 || file->Write(ih, 1, 40) != 40) return false;
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const KitRgb c = img.GetPixelColor(x, y);
            uint8_t* p = row.data() + 4 * size_t(x);
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
            p[3] = c.alpha;
        }
        if (file->Write(row.data(), 1, row.size()) != int32_t(row.size())) return false;
    }
    return true;
}
