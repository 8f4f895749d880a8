/*
 * Expands one stored row into one palette index or one red, green, blue triple per pixel; the
 * colour path uses the index path for palette depths.
 */
#include "image/kit/kit_bytes.h"

void Kit_RowIndices(const KitImage& img, int32_t y, uint8_t* out) {
    const int32_t w = img.Width();
    const uint8_t* row = img.Row(y);
    switch (img.Bpp()) {
        case 8: std::memcpy(out, row, size_t(w)); break;
        case 4:
            // The even pixel is in the high nibble: x=3 reads row[1] & 0x0F.
            for (int32_t x = 0; x < w; ++x) out[x] = (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
            break;
        case 1:
            // Pixels run from the high bit: x=9 reads bit 6 of row[1].
            for (int32_t x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        default: std::memset(out, 0, size_t(w)); break;
    }
}

void Kit_RowRgb(const KitImage& img, int32_t y, uint8_t* out) {
    const int32_t w = img.Width();
    if (img.Bpp() == 24) {
        const uint8_t* p = img.Row(y);
        // Stored bytes are blue, green, red; the output puts red first.
        for (int32_t x = 0; x < w; ++x, p += 3, out += 3) out[0] = p[2], out[1] = p[1], out[2] = p[0];
        return;
    }
    std::vector<uint8_t> index(static_cast<size_t>(w));
    Kit_RowIndices(img, y, index.data());
    const KitRgb* pal = img.Palette();
    for (int32_t x = 0; x < w; ++x, out += 3) {
        const KitRgb& c = pal[index[size_t(x)]];
        out[0] = c.red, out[1] = c.green, out[2] = c.blue;
    }
}
