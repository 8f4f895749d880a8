// ZSoft PCX: a 128-byte little-endian header, then each row as `planes`
// lines of `bytes per line`, run-length encoded (a byte 0xC0 | n repeats the
// next byte n times; runs may cross lines), and for 8-bit pictures a
// 256-colour palette at the end of the file after the byte 0x0C.
//
// The header has a one-byte signature only, so the reader is strict: the
// manufacturer byte 0x0A, a known version (0, 2, 3, 4, 5), encoding 0 or 1,
// a known depth and plane count, corners in order, line bytes that hold a
// row, the reserved byte 0, and every row present. A run longer than the
// data left for the picture is cut at its end.
//
// Read: 1 bit 1 plane -> 1 bit (the header palette when its two entries
// differ, else 0 black, 1 white: readers disagree on palette-less mono
// files, so none are written); 1 bit 2-4 planes, 2 or 4 bits 1 plane -> 4 bits (header palette);
// 8 bits 1 plane -> 8 bits (palette at the end, grey without one); 8 bits 3
// planes -> 24 bits; 4 planes -> 24 bits and alpha.
// Written: palettes as 8 bits with the 256-colour palette; 24 bits as 3
// planes, with alpha as 4.
#include <cstring>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"

namespace {

struct PcxHeader {
    uint32_t version, encoding, bpp, planes, bytesPerLine;
    int64_t width, height;
    uint32_t xdpi, ydpi;
    KitRgb map[16];
};

bool ReadHeader(const uint8_t* b, PcxHeader* h) {
    if (b[0] != 0x0A || b[64] != 0) return false;
    h->version = b[1];
    h->encoding = b[2];
    h->bpp = b[3];
    h->planes = b[65];
    if (h->version != 0 && (h->version < 2 || h->version > 5)) return false;
    if (h->encoding > 1) return false;
    const bool known = (h->bpp == 1 && h->planes >= 1 && h->planes <= 4) ||
                       ((h->bpp == 2 || h->bpp == 4) && h->planes == 1) ||
                       (h->bpp == 8 && (h->planes == 1 || h->planes == 3 || h->planes == 4));
    if (!known) return false;
    const int64_t xmin = Kit_Le16(b + 4), ymin = Kit_Le16(b + 6), xmax = Kit_Le16(b + 8), ymax = Kit_Le16(b + 10);
    if (xmax < xmin || ymax < ymin) return false;
    h->width = xmax - xmin + 1;
    h->height = ymax - ymin + 1;
    h->xdpi = Kit_Le16(b + 12);
    h->ydpi = Kit_Le16(b + 14);
    h->bytesPerLine = Kit_Le16(b + 66);
    if (h->bytesPerLine < (uint64_t(h->width) * h->bpp + 7) / 8) return false;
    for (int i = 0; i < 16; ++i) h->map[i] = KitRgb{b[16 + 3 * i + 2], b[16 + 3 * i + 1], b[16 + 3 * i], 0};
    return true;
}

// The decoded bytes of the picture, at most `total` of them: runs are cut
// at that end.
class PcxData {
public:
    PcxData(KitReader& r, bool rle) : r_(r), rle_(rle) {}
    bool Read(uint8_t* out, size_t n) {
        if (!rle_) return r_.Read(out, n) == n;
        size_t i = 0;
        while (i < n) {
            if (run_ == 0) {
                const int c = r_.Byte();
                if (c < 0) return false;
                if ((c & 0xC0) != 0xC0) {
                    out[i++] = uint8_t(c);
                    continue;
                }
                const int v = r_.Byte();
                if (v < 0) return false;
                run_ = uint32_t(c & 0x3F);
                value_ = uint8_t(v);
                continue;
            }
            const size_t take = run_ < n - i ? run_ : n - i;
            std::memset(out + i, value_, take);
            i += take;
            run_ -= uint32_t(take);
        }
        return true;
    }
    // Drops what is left of a run at the end of the picture.
    void End() { run_ = 0; }

private:
    KitReader& r_;
    bool rle_;
    uint32_t run_ = 0;
    uint8_t value_ = 0;
};

// Run-length codes one line.
void EncodeLine(KitWriter& out, const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 63 && p[i + run] == p[i]) ++run;
        if (run > 1 || (p[i] & 0xC0) == 0xC0) out.Byte(uint8_t(0xC0 | run));
        out.Byte(p[i]);
        i += run;
    }
}

}  // namespace

bool KitPcx_Decode(KitFile* file, KitImage* out) {
    const int64_t start = file->Tell(), size = file->Size();
    KitReader r(file);
    uint8_t b[128];
    PcxHeader h;
    if (r.Read(b, 128) != 128 || !ReadHeader(b, &h)) return false;
    const uint32_t bits = h.bpp * h.planes;
    const int32_t depth = bits == 1 ? 1 : bits <= 4 ? 4 : bits == 8 ? 8 : 24;
    if (!Kit_SizeAllowed(uint64_t(h.width), uint64_t(h.height), depth) ||
        !Kit_DecodeAllowed(uint64_t(h.width), uint64_t(h.height)))
        return false;
    // Uncompressed data must be there before memory is taken for it.
    const uint64_t lineBytes = uint64_t(h.bytesPerLine) * h.planes;
    if (h.encoding == 0 && uint64_t(start) + 128 + lineBytes * uint64_t(h.height) > uint64_t(size)) return false;
    if (!out->Create(uint64_t(h.width), uint64_t(h.height), depth, IMAGE_FORMAT_PCX)) return false;
    if (h.xdpi > 0) out->SetXDpi(int32_t(h.xdpi));
    if (h.ydpi > 0) out->SetYDpi(int32_t(h.ydpi));
    const bool alpha = h.bpp == 8 && h.planes == 4;
    if (alpha && !out->AlphaCreate()) return false;
    if (depth == 1 || depth == 4) {
        std::memcpy(out->Palette(), h.map, size_t(out->PaletteCount()) * sizeof(KitRgb));
        if (depth == 1 && std::memcmp(&h.map[0], &h.map[1], 3) == 0) {
            out->Palette()[0] = KitRgb{0, 0, 0, 0};
            out->Palette()[1] = KitRgb{255, 255, 255, 0};
        }
    }
    PcxData data(r, h.encoding == 1);
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    const int32_t w = out->Width();
    for (int32_t y = out->Height() - 1; y >= 0; --y) {
        if (!data.Read(line.data(), line.size())) return out->Destroy(), false;
        uint8_t* dst = out->Row(y);
        const uint8_t* p = line.data();
        const size_t bpl = h.bytesPerLine;
        if (h.planes == 1 && (h.bpp == 1 || h.bpp == 4 || h.bpp == 8)) {
            std::memcpy(dst, p, (size_t(w) * h.bpp + 7) / 8);
        } else if (h.bpp == 2) {
            for (int32_t x = 0; x < w; ++x) out->SetPixelIndex(x, y, uint8_t(p[x >> 2] >> (6 - 2 * (x & 3)) & 3));
        } else if (h.bpp == 1) {
            for (int32_t x = 0; x < w; ++x) {
                uint8_t index = 0;
                for (uint32_t k = 0; k < h.planes; ++k)
                    index |= uint8_t((p[k * bpl + (x >> 3)] >> (7 - (x & 7)) & 1) << k);
                out->SetPixelIndex(x, y, index);
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                dst[3 * x] = p[2 * bpl + x];
                dst[3 * x + 1] = p[bpl + x];
                dst[3 * x + 2] = p[x];
            }
            if (alpha) std::memcpy(out->Alpha() + size_t(y) * size_t(w), p + 3 * bpl, size_t(w));
        }
    }
    data.End();
    if (depth == 8) {
        // The palette: 769 bytes before the end, after 0x0C.
        uint8_t pal[769];
        bool found = false;
        if (size - start >= 128 + 769) {
            file->Seek(int32_t(size - 769), 0);
            found = file->Read(pal, 1, 769) == 769 && pal[0] == 0x0C;
        }
        if (!found) {
            out->SetGreyPalette();
        } else {
            for (int i = 0; i < 256; ++i)
                out->Palette()[i] = KitRgb{pal[1 + 3 * i + 2], pal[1 + 3 * i + 1], pal[1 + 3 * i], 0};
        }
    }
    return true;
}

bool KitPcx_Encode(const KitImage& img, KitFile* file) {
    const int32_t w = img.Width(), h = img.Height();
    if (w > 65535 || h > 65535) return false;
    const uint32_t planes = img.Bpp() == 24 ? (img.HasAlpha() ? 4 : 3) : 1;
    const uint32_t bytesPerLine = (uint32_t(w) + 1) / 2 * 2;
    uint8_t head[128] = {0x0A, 5, 1, 8};
    Kit_PutLe16(head + 8, uint32_t(w - 1));
    Kit_PutLe16(head + 10, uint32_t(h - 1));
    Kit_PutLe16(head + 12, uint32_t(img.Settings().xdpi) & 0xFFFF);
    Kit_PutLe16(head + 14, uint32_t(img.Settings().ydpi) & 0xFFFF);
    head[65] = uint8_t(planes);
    Kit_PutLe16(head + 66, bytesPerLine);
    head[68] = 1;  // colour or black and white
    KitWriter out(file);
    out.Put(head, 128);
    std::vector<uint8_t> line(size_t(bytesPerLine) * planes, 0);
    for (int32_t y = h - 1; y >= 0; --y) {
        if (planes == 1) {
            Kit_RowIndices(img, y, line.data());
        } else {
            const uint8_t* p = img.Row(y);
            for (int32_t x = 0; x < w; ++x) {
                line[size_t(x)] = p[3 * x + 2];
                line[bytesPerLine + size_t(x)] = p[3 * x + 1];
                line[2 * size_t(bytesPerLine) + size_t(x)] = p[3 * x];
            }
            if (planes == 4)
                std::memcpy(&line[3 * size_t(bytesPerLine)], img.Alpha() + size_t(y) * size_t(w), size_t(w));
        }
        for (uint32_t k = 0; k < planes; ++k) EncodeLine(out, &line[k * size_t(bytesPerLine)], bytesPerLine);
    }
    if (planes == 1) {
        out.Byte(0x0C);
        for (uint32_t i = 0; i < 256; ++i) {
            const KitRgb c = i < img.PaletteCount() ? img.Palette()[i] : KitRgb{};
            out.Byte(c.red), out.Byte(c.green), out.Byte(c.blue);
        }
    }
    return out.Finish();
}
