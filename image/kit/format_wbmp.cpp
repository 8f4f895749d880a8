// Wireless bitmaps (type 0): a type field and a fixed header byte of 0, the
// width and height as multi-byte integers (7 bits a byte, high bit "more"),
// then the rows top first, a set bit white. The format has no signature, so
// the reader is strict: both leading bytes 0, each size at most 5 bytes with
// no leading zero groups, sizes from 1, and the file ending exactly after
// the rows. Read as 1 bit with the palette black, white; written from any
// image as black where the grey level is below 128.
#include <algorithm>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"

namespace {

bool ReadMultiByte(KitReader& r, uint32_t* out) {
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
        const int c = r.Byte();
        if (c < 0 || (i == 0 && c == 0x80)) return false;  // no empty leading group
        v = v << 7 | uint64_t(c & 0x7F);
        if (!(c & 0x80)) {
            if (v > 0x7FFFFFFF) return false;
            *out = uint32_t(v);
            return true;
        }
    }
    return false;
}

void WriteMultiByte(KitWriter& w, uint32_t v) {
    uint8_t b[5];
    int n = 0;
    do {
        b[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n > 1) w.Byte(uint8_t(b[--n] | 0x80));
    w.Byte(b[0]);
}

}  // namespace

bool KitWbmp_Decode(KitFile* file, KitImage* out) {
    const int64_t start = file->Tell(), size = file->Size();
    KitReader r(file);
    uint32_t width = 0, height = 0;
    if (r.Byte() != 0 || r.Byte() != 0 || !ReadMultiByte(r, &width) || !ReadMultiByte(r, &height)) return false;
    if (width == 0 || height == 0) return false;
    const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
    if (uint64_t(start) + r.Offset() + rowBytes * height != uint64_t(size)) return false;
    if (!Kit_SizeAllowed(width, height, 1) || !Kit_DecodeAllowed(width, height)) return false;
    if (!out->Create(width, height, 1, IMAGE_FORMAT_WBMP)) return false;
    out->Palette()[1] = KitRgb{255, 255, 255, 0};
    for (int32_t y = out->Height() - 1; y >= 0; --y)
        if (r.Read(out->Row(y), size_t(rowBytes)) != rowBytes) return out->Destroy(), false;
    return true;
}

bool KitWbmp_Encode(const KitImage& img, KitFile* file) {
    const int32_t w = img.Width(), h = img.Height();
    KitWriter out(file);
    out.Byte(0);
    out.Byte(0);
    WriteMultiByte(out, uint32_t(w));
    WriteMultiByte(out, uint32_t(h));
    std::vector<uint8_t> rgb(size_t(w) * 3), line((size_t(w) + 7) / 8);
    for (int32_t y = h - 1; y >= 0; --y) {
        Kit_RowRgb(img, y, rgb.data());
        std::fill(line.begin(), line.end(), 0);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = &rgb[3 * size_t(x)];
            const uint32_t grey = (306 * p[0] + 601 * p[1] + 117 * p[2]) >> 10;
            if (grey >= 128) line[size_t(x) >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        out.Put(line.data(), line.size());
    }
    return out.Finish();
}
