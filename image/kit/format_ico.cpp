// Windows icons and cursors: a 6-byte directory header (0, type 1 or 2,
// count), 16-byte entries (width, height, colours, reserved, planes or hot
// spot, depth or hot spot, byte count, offset), and per entry either a PNG
// file or a bitmap without its file header whose height counts both the
// colour rows and the 1-bit AND mask that follows them.
//
// Read: the first entry (the count becomes the frame count). Every entry's
// byte range must lie inside the file and after the directory. A bitmap
// entry goes through the bitmap decoder; its AND mask (a set bit is
// transparent) gives the alpha plane unless a 32-bit entry has alpha of its
// own; a mask that is all clear gives none. PNG entries as PNG files.
// Written: one bitmap entry of at most 256 x 256 pixels at the image's depth
// (32 bits with alpha), with the AND mask from the alpha plane (alpha below
// 128 transparent).
#include <cstring>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Decodes a bitmap entry (info header, palette, colour rows, AND mask).
bool DecodeDibEntry(const std::vector<uint8_t>& e, KitImage* out) {
    if (e.size() < 40) return false;
    const uint32_t headerSize = Kit_Le32(e.data());
    const int32_t width = int32_t(Kit_Le32(&e[4])), fullHeight = int32_t(Kit_Le32(&e[8]));
    const uint32_t bpp = Kit_Le16(&e[14]), compression = Kit_Le32(&e[16]);
    if (headerSize < 40 || headerSize > e.size() || width <= 0 || fullHeight < 2 || compression != 0) return false;
    const int32_t height = fullHeight / 2;
    uint32_t colours = Kit_Le32(&e[32]);
    if (bpp <= 8 && (colours == 0 || colours > (1u << bpp))) colours = 1u << bpp;
    if (bpp > 8) colours = 0;
    const uint64_t paletteBytes = uint64_t(colours) * 4;
    const uint64_t colourBytes = Kit_RowSize(uint64_t(width), int32_t(bpp)) * uint64_t(height);
    const uint64_t maskOffset = headerSize + paletteBytes + colourBytes;
    if (maskOffset > e.size()) return false;
    // A bitmap file around the entry: file header, info header with the
    // colour rows' height, palette, rows.
    std::vector<uint8_t> bmp(14 + size_t(maskOffset));
    bmp[0] = 'B', bmp[1] = 'M';
    Kit_PutLe32(&bmp[2], uint32_t(bmp.size()));
    Kit_PutLe32(&bmp[10], uint32_t(14 + headerSize + paletteBytes));
    std::memcpy(&bmp[14], e.data(), size_t(maskOffset));
    Kit_PutLe32(&bmp[14 + 8], uint32_t(height));
    KitMemoryFile file(bmp.data(), bmp.size());
    if (!KitBmp_Decode(&file, out)) return false;
    out->Settings().formatId = IMAGE_FORMAT_ICO;
    if (out->HasAlpha()) return true;  // 32 bits with alpha of their own
    // The AND mask, when it is there and sets some bit.
    const uint64_t maskRow = Kit_RowSize(uint64_t(width), 1);
    if (maskOffset + maskRow * uint64_t(height) > e.size()) return true;
    const uint8_t* mask = &e[size_t(maskOffset)];
    bool any = false;
    for (int32_t y = 0; y < height && !any; ++y)
        for (int32_t x = 0; x < width && !any; ++x)
            any = (mask[size_t(y) * maskRow + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
    if (!any) return true;
    if (!out->AlphaCreate()) return out->Destroy(), false;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if ((mask[size_t(y) * maskRow + size_t(x >> 3)] >> (7 - (x & 7))) & 1)
                out->Alpha()[size_t(y) * size_t(width) + size_t(x)] = 0;
    return true;
}

}  // namespace

bool KitIco_Decode(KitFile* file, KitImage* out) {
    const int64_t start = file->Tell(), size = file->Size();
    if (size - start < 6 + 16) return false;
    KitReader r(file);
    uint8_t h[6];
    if (r.Read(h, 6) != 6 || Kit_Le16(h) != 0) return false;
    const uint32_t type = Kit_Le16(h + 2), count = Kit_Le16(h + 4);
    if ((type != 1 && type != 2) || count == 0) return false;
    const uint64_t available = uint64_t(size - start);
    const uint64_t directory = 6 + 16 * uint64_t(count);
    if (directory > available) return false;
    // Every entry must point inside the file, after the directory.
    std::vector<uint8_t> entries(16 * size_t(count));
    if (r.Read(entries.data(), entries.size()) != entries.size()) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = &entries[16 * size_t(i)];
        const uint64_t bytes = Kit_Le32(e + 8), offset = Kit_Le32(e + 12);
        if (e[3] != 0 || bytes < 8 || offset < directory || offset + bytes > available) return false;
    }
    const uint8_t* first = entries.data();
    const uint32_t bytes = Kit_Le32(first + 8), offset = Kit_Le32(first + 12);
    std::vector<uint8_t> data(bytes);
    if (!r.Skip(offset - r.Offset()) || r.Read(data.data(), bytes) != bytes) return false;
    bool ok;
    if (std::memcmp(data.data(), kPngSignature, 8) == 0) {
        KitMemoryFile png(data.data(), data.size());
        ok = KitPng_Decode(&png, out);
        out->Settings().formatId = IMAGE_FORMAT_ICO;
    } else {
        // The directory's sizes are advisory; the bitmap's own count.
        const uint32_t width = first[0] ? first[0] : 256, height = first[1] ? first[1] : 256;
        ok = data.size() >= 40 && Kit_DecodeAllowed(width, height) && DecodeDibEntry(data, out);
    }
    if (!ok) return out->Destroy(), false;
    out->Settings().frameCount = int32_t(count);
    return true;
}

bool KitIco_Encode(const KitImage& img, KitFile* file) {
    const int32_t w = img.Width(), h = img.Height();
    if (w > 256 || h > 256) return false;
    KitMemoryFile bmp;
    if (!KitBmp_Encode(img, &bmp)) return false;
    std::vector<uint8_t> dib(bmp.Written().begin() + 14, bmp.Written().end());
    const uint32_t bpp = Kit_Le16(&dib[14]);
    const uint64_t maskRow = Kit_RowSize(uint64_t(w), 1);
    std::vector<uint8_t> mask(size_t(maskRow) * size_t(h), 0);
    if (img.HasAlpha()) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (img.Alpha()[size_t(y) * size_t(w) + size_t(x)] < 128)
                    mask[size_t(y) * maskRow + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
    Kit_PutLe32(&dib[8], uint32_t(2 * h));
    Kit_PutLe32(&dib[20], uint32_t(Kit_RowSize(uint64_t(w), int32_t(bpp)) * uint64_t(h) + mask.size()));
    // Icons carry no resolution.
    Kit_PutLe32(&dib[24], 0);
    Kit_PutLe32(&dib[28], 0);
    uint8_t head[22] = {0, 0, 1, 0, 1, 0};
    head[6] = uint8_t(w & 0xFF);
    head[7] = uint8_t(h & 0xFF);
    head[8] = uint8_t(bpp < 8 ? 1u << bpp : 0);
    Kit_PutLe16(head + 10, 1);
    Kit_PutLe16(head + 12, bpp);
    Kit_PutLe32(head + 14, uint32_t(dib.size() + mask.size()));
    Kit_PutLe32(head + 18, 22);
    KitWriter out(file);
    out.Put(head, sizeof head);
    out.Put(dib.data(), dib.size());
    out.Put(mask.data(), mask.size());
    return out.Finish();
}
