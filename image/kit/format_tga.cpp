// Truevision TGA: an 18-byte little-endian header, an optional image id and
// colour map, then the pixels, plain or run-length encoded (types 9-11;
// runs may cross rows), bottom row first unless the descriptor's bit 5 says
// top first, right to left when its bit 4 is set.
//
// The header has no signature, so the reader is strict: colour map type 0
// or 1 (and an empty map spec without a map), image types 1-3 and 9-11 with
// the depths that fit them, sides from 1, descriptor bits 6-7 clear, alpha
// bits that fit the depth, a map of 15/16/24/32-bit entries within 256
// indices, and every pixel present.
//
// Read: colour-mapped -> 8-bit palette; grey 8 -> 8-bit grey, grey 16 ->
// grey + alpha, grey 1 -> 1 bit black/white (rows padded to bytes); 15/16
// bits -> 24 (5-bit channels widened by repeating their bits; the top bit
// as alpha when the descriptor gives 1 alpha bit); 24 -> 24; 32 -> 24 with
// an alpha plane when the descriptor gives alpha bits.
// Written bottom first, uncompressed, with the version 2 footer: grey 8-bit
// palettes as type 3, other palettes as type 1 (24-bit map, 8-bit indices),
// 24 bits as type 2; images with alpha as 32 bits with 8 alpha bits.
#include <cstring>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"

namespace {

struct TgaHeader {
    uint32_t idLength, mapType, type, mapFirst, mapLength, mapEntry, width, height, depth, descriptor;
};

uint8_t Widen5(uint32_t v) { return uint8_t(v << 3 | v >> 2); }

bool Valid(const TgaHeader& h) {
    if (h.mapType > 1) return false;
    const uint32_t base = h.type & 7;
    if ((h.type & ~8u) < 1 || (h.type & ~8u) > 3) return false;
    if (h.descriptor & 0xC0) return false;
    if (h.width == 0 || h.height == 0) return false;
    const uint32_t alphaBits = h.descriptor & 15;
    if (h.mapType == 1) {
        if (h.mapEntry != 15 && h.mapEntry != 16 && h.mapEntry != 24 && h.mapEntry != 32) return false;
        if (h.mapLength == 0 || h.mapFirst + h.mapLength > 256) return false;
    } else if (h.mapLength != 0 || h.mapFirst != 0 || base == 1) {
        return false;
    }
    switch (base) {
        case 1: return h.depth == 8 && alphaBits == 0;
        case 2:
            if (h.depth == 15 || h.depth == 16) return alphaBits <= 1;
            if (h.depth == 24) return alphaBits == 0;
            return h.depth == 32 && (alphaBits == 0 || alphaBits == 8);
        default:
            if (h.depth == 1 || h.depth == 8) return alphaBits == 0;
            return h.depth == 16 && (alphaBits == 0 || alphaBits == 8);
    }
}

// The pixel bytes of the file, plain or run-length decoded, `bytes` at a time.
class TgaPixels {
public:
    TgaPixels(KitReader& r, bool rle, size_t bytes) : r_(r), rle_(rle), bytes_(bytes) {}
    bool Read(uint8_t* out, size_t count) {
        if (!rle_) return r_.Read(out, count * bytes_) == count * bytes_;
        while (count > 0) {
            if (left_ == 0) {
                const int head = r_.Byte();
                if (head < 0) return false;
                left_ = uint32_t(head & 0x7F) + 1;
                repeat_ = (head & 0x80) != 0;
                if (repeat_ && r_.Read(value_, bytes_) != bytes_) return false;
            }
            const size_t take = count < left_ ? count : left_;
            if (repeat_) {
                for (size_t i = 0; i < take; ++i) std::memcpy(out + i * bytes_, value_, bytes_);
            } else if (r_.Read(out, take * bytes_) != take * bytes_) {
                return false;
            }
            out += take * bytes_;
            count -= take;
            left_ -= uint32_t(take);
        }
        return true;
    }

private:
    KitReader& r_;
    bool rle_;
    size_t bytes_;
    uint32_t left_ = 0;
    bool repeat_ = false;
    uint8_t value_[4] = {};
};

}  // namespace

bool KitTga_Decode(KitFile* file, KitImage* out) {
    KitReader r(file);
    uint8_t b[18];
    if (r.Read(b, 18) != 18) return false;
    const TgaHeader h{b[0],  b[1], b[2], Kit_Le16(b + 3), Kit_Le16(b + 5), b[7], Kit_Le16(b + 12), Kit_Le16(b + 14),
                      b[16], b[17]};
    if (!Valid(h)) return false;
    if (!r.Skip(h.idLength)) return false;
    KitRgb map[256] = {};
    if (h.mapType == 1) {
        const size_t entry = (h.mapEntry + 7) / 8;
        std::vector<uint8_t> raw(entry * h.mapLength);
        if (r.Read(raw.data(), raw.size()) != raw.size()) return false;
        for (uint32_t i = 0; i < h.mapLength; ++i) {
            const uint8_t* p = &raw[i * entry];
            KitRgb& c = map[h.mapFirst + i];
            if (entry == 2) {
                const uint32_t v = Kit_Le16(p);
                c = KitRgb{Widen5(v & 31), Widen5(v >> 5 & 31), Widen5(v >> 10 & 31), 0};
            } else {
                c = KitRgb{p[0], p[1], p[2], 0};
            }
        }
    }
    const uint32_t base = h.type & 7;
    const uint32_t alphaBits = h.descriptor & 15;
    const int32_t depth = base == 2 ? 24 : h.depth == 1 ? 1 : 8;
    const bool alpha = (base == 2 && alphaBits > 0) || (base == 3 && h.depth == 16);
    if (!Kit_SizeAllowed(h.width, h.height, depth) || !Kit_DecodeAllowed(h.width, h.height)) return false;
    if (!out->Create(h.width, h.height, depth, IMAGE_FORMAT_TGA)) return false;
    if (alpha && !out->AlphaCreate()) return false;
    if (base == 1) {
        std::memcpy(out->Palette(), map, sizeof map);
    } else if (depth == 1) {
        out->Palette()[1] = KitRgb{255, 255, 255, 0};
    } else if (depth == 8) {
        out->SetGreyPalette();
    }
    const int32_t w = out->Width(), ht = out->Height();
    const bool topFirst = (h.descriptor & 0x20) != 0, rightToLeft = (h.descriptor & 0x10) != 0;
    // 1-bit rows are packed bytes; other depths whole pixels.
    const size_t bytes = h.depth == 1 ? 1 : (h.depth + 7) / 8;
    const size_t units = h.depth == 1 ? (size_t(w) + 7) / 8 : size_t(w);
    TgaPixels pixels(r, h.type >= 9, bytes);
    std::vector<uint8_t> row(units * bytes);
    for (int32_t i = 0; i < ht; ++i) {
        if (!pixels.Read(row.data(), units)) return out->Destroy(), false;
        const int32_t y = topFirst ? ht - 1 - i : i;
        uint8_t* dst = out->Row(y);
        uint8_t* a = alpha ? out->Alpha() + size_t(y) * size_t(w) : nullptr;
        if (h.depth == 1 || (!rightToLeft && (h.depth == 8 || h.depth == 24))) {
            std::memcpy(dst, row.data(), row.size());  // the image's own layout
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            const int32_t dx = rightToLeft ? w - 1 - x : x;
            const uint8_t* p = &row[size_t(x) * bytes];
            switch (h.depth) {
                case 8: dst[dx] = p[0]; break;
                case 15:
                case 16:
                    if (base == 3) {  // grey and alpha
                        dst[dx] = p[0];
                        a[dx] = p[1];
                    } else {
                        const uint32_t v = Kit_Le16(p);
                        dst[3 * dx] = Widen5(v & 31);
                        dst[3 * dx + 1] = Widen5(v >> 5 & 31);
                        dst[3 * dx + 2] = Widen5(v >> 10 & 31);
                        if (a) a[dx] = (v & 0x8000) ? 255 : 0;
                    }
                    break;
                default:
                    std::memcpy(dst + 3 * dx, p, 3);
                    if (a) a[dx] = p[3];
                    break;
            }
        }
    }
    return true;
}

bool KitTga_Encode(const KitImage& img, KitFile* file) {
    const int32_t w = img.Width(), h = img.Height();
    if (w > 65535 || h > 65535) return false;
    const bool alpha = img.HasAlpha();
    const bool grey = !alpha && img.Bpp() == 8 && img.IsGreyPalette();
    const bool mapped = !alpha && !grey && img.Bpp() <= 8;
    const uint32_t depth = alpha ? 32 : img.Bpp() == 24 ? 24 : 8;
    uint8_t head[18] = {};
    head[1] = mapped ? 1 : 0;
    head[2] = grey ? 3 : mapped ? 1 : 2;
    if (mapped) {
        Kit_PutLe16(head + 5, img.PaletteCount());
        head[7] = 24;
    }
    Kit_PutLe16(head + 12, uint32_t(w));
    Kit_PutLe16(head + 14, uint32_t(h));
    head[16] = uint8_t(depth);
    head[17] = alpha ? 8 : 0;
    KitWriter out(file);
    out.Put(head, 18);
    for (uint32_t i = 0; mapped && i < img.PaletteCount(); ++i) out.Put(&img.Palette()[i], 3);
    std::vector<uint8_t> row(size_t(w) * (depth / 8));
    for (int32_t y = 0; y < h; ++y) {
        if (depth == 8) {
            Kit_RowIndices(img, y, row.data());
        } else if (depth == 24) {
            std::memcpy(row.data(), img.Row(y), row.size());
        } else {
            for (int32_t x = 0; x < w; ++x) {
                const KitRgb c = img.GetPixelColor(x, y);
                std::memcpy(&row[4 * size_t(x)], &c, 4);  // blue, green, red, alpha
            }
        }
        out.Put(row.data(), row.size());
    }
    static const uint8_t footer[26] = {0,   0,   0,   0,   0,   0,   0,   0,   'T', 'R', 'U', 'E', 'V',
                                       'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};
    out.Put(footer, sizeof footer);
    return out.Finish();
}
