/*
 * Whole-image pixel operations on KitImage: greyscale conversion, left-right mirroring, top-bottom
 * flipping, negation, raising the depth and export to a packed red-green-blue-alpha buffer. The
 * operations that change the depth build a second image with MakeLike, which has the same size and
 * settings. They fill it completely and then hand its pixels to the caller's image through
 * SwapPixels, so a failed allocation leaves the original untouched. Mirror, Flip and Negative work
 * in place. Mirror and Flip also move the alpha plane, which is a separate array of one byte per
 * pixel with w bytes per row.
 */
#include "image/kit/kit_ops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The weights add up to 1024 (117 + 601 + 306), so the shift by 10 gives a weighted average that
// stays within 0..255. For example, white gives 255 * 1024 >> 10 = 255.
uint8_t Grey(const KitRgb& c) { return uint8_t((117u * c.blue + 601u * c.green + 306u * c.red) >> 10); }

// A fresh image of `img`'s size with its settings, of `bpp` bits.
bool MakeLike(const KitImage& img, int32_t bpp, KitImage* fresh) {
    // The settings are copied first so that the new image carries the source's selection box,
    // transparency and format values.
    fresh->Settings() = img.Settings();
    // The result of Create is MakeLike's result, and callers return false on it, so a failed
    // allocation never reaches SwapPixels.
    return fresh->Create(uint64_t(img.Width()), uint64_t(img.Height()), bpp, img.Settings().formatId);
}

// A plane of h rows of w bytes each, stored contiguously. Each row is reversed in place. A null
// plane, meaning the image has no alpha, is skipped.
void ReversePlaneRows(uint8_t* plane, int32_t w, int32_t h) {
    if (!plane) return;
    for (int32_t y = 0; y < h; ++y) std::reverse(plane + size_t(y) * size_t(w), plane + size_t(y + 1) * size_t(w));
}

}  // namespace

bool Kit_GrayScale(KitImage* img) {
    if (!img->IsValid()) return false;
    // An image that is already 8-bit with the grey ramp needs no work and counts as success.
    if (img->Bpp() == 8 && img->IsGreyPalette()) return true;
    KitImage grey;
    if (!MakeLike(*img, 8, &grey)) return false;
    grey.SetGreyPalette();
    const int32_t w = img->Width(), h = img->Height();
    // 24-bit rows hold blue, green and red in that order, so s[0..2] line up with Grey's weights.
    // The pointer advances 3 bytes per pixel.
    if (img->Bpp() == 24) {
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* s = img->Row(y);
            uint8_t* d = grey.Row(y);
            for (int32_t x = 0; x < w; ++x, s += 3) d[x] = uint8_t((117u * s[0] + 601u * s[1] + 306u * s[2]) >> 10);
        }
    } else {
        // For index images, the grey of each palette entry is computed once, and each pixel then
        // costs a single table lookup. Indices beyond PaletteCount read the zero-initialised
        // entries.
        uint8_t map[256] = {};
        for (uint32_t i = 0; i < img->PaletteCount(); ++i) map[i] = Grey(img->Palette()[i]);
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* d = grey.Row(y);
            for (int32_t x = 0; x < w; ++x) d[x] = map[img->GetPixelIndex(x, y)];
        }
    }
    // The image takes the new pixels only after every row has been written.
    img->SwapPixels(grey);
    return true;
}

void Kit_Mirror(KitImage* img) {
    if (!img->IsValid()) return;
    const int32_t w = img->Width(), h = img->Height();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = img->Row(y);
        switch (img->Bpp()) {
            case 24:
                // Pixels of 3 bytes are swapped from both ends towards the middle. With an odd
                // width the centre pixel stays where it is.
                for (int32_t l = 0, r = w - 1; l < r; ++l, --r)
                    for (int k = 0; k < 3; ++k) std::swap(row[3 * l + k], row[3 * r + k]);
                break;
            // At one byte per pixel, reversing the first w bytes mirrors the row and leaves the
            // row's padding alone.
            case 8: std::reverse(row, row + w); break;
            // At packed depths a pixel does not fill a whole byte, so the indices are read and
            // written by position instead of reversing bytes.
            default: {
                const int32_t bpp = img->Bpp();
                for (int32_t l = 0, r = w - 1; l < r; ++l, --r) {
                    const uint8_t a = Kit_IndexAt(row, l, bpp), b = Kit_IndexAt(row, r, bpp);
                    Kit_PutIndex(row, l, bpp, b);
                    Kit_PutIndex(row, r, bpp, a);
                }
                break;
            }
        }
    }
    // The alpha plane is mirrored as well, so each alpha value stays with its pixel.
    ReversePlaneRows(img->Alpha(), w, h);
}

void Kit_Flip(KitImage* img) {
    if (!img->IsValid()) return;
    const int32_t w = img->Width(), h = img->Height();
    // Row lo is swapped with row hi, and the two meet in the middle. With an odd height the middle
    // row stays in place.
    for (int32_t lo = 0, hi = h - 1; lo < hi; ++lo, --hi) {
        // All RowSize bytes are swapped, padding included, so the swap works at any depth.
        std::swap_ranges(img->Row(lo), img->Row(lo) + img->RowSize(), img->Row(hi));
        // Alpha rows are w bytes long and are swapped in the same pass as the pixel rows.
        if (uint8_t* a = img->Alpha()) std::swap_ranges(a + size_t(lo) * w, a + size_t(lo + 1) * w, a + size_t(hi) * w);
    }
}

void Kit_Negative(KitImage* img) {
    if (!img->IsValid()) return;
    const int32_t w = img->Width(), h = img->Height();
    const uint8_t* mask = img->Selection();
    const KitBox box = img->Settings().selectionBox;
    // The selection box is clamped to the image. For example, a right edge of 500 on an image 300
    // pixels wide becomes 300. Rows run from bottom up to top, exclusive.
    const int32_t left = std::clamp(box.left, 0, w), right = std::clamp(box.right, 0, w);
    const int32_t bottom = std::clamp(box.bottom, 0, h), top = std::clamp(box.top, 0, h);
    if (img->Bpp() == 24) {
        if (!mask) {
            // Without a mask, every byte of the pixel block is inverted in one pass, row padding
            // included.
            uint8_t* p = img->Bits();
            for (uint32_t i = 0, n = img->BitsSize(); i < n; ++i) p[i] = uint8_t(255 - p[i]);
        } else {
            // With a mask, only pixels that are both inside the box and nonzero in the mask are
            // inverted.
            for (int32_t y = bottom; y < top; ++y) {
                uint8_t* row = img->Row(y);
                for (int32_t x = left; x < right; ++x) {
                    if (!mask[size_t(y) * size_t(w) + size_t(x)]) continue;
                    for (int k = 0; k < 3; ++k) row[3 * x + k] = uint8_t(255 - row[3 * x + k]);
                }
            }
        }
        uint32_t& t = img->Settings().transColor;
        // The top byte of transColor is kept and the low 24 bits are inverted, so the transparent
        // colour follows the pixels. For example, 0x00FF8000 becomes 0x00007FFF.
        t = (t & 0xFF000000u) | (~t & 0x00FFFFFFu);
        return;
    }
    // A palette that is not the grey ramp is negated by inverting its entries. The pixel indices
    // stay as they are.
    if (!img->IsGreyPalette()) {
        for (uint32_t i = 0; i < img->PaletteCount(); ++i) {
            KitRgb& c = img->Palette()[i];
            c.blue = uint8_t(255 - c.blue);
            c.green = uint8_t(255 - c.green);
            c.red = uint8_t(255 - c.red);
        }
        return;
    }
    // The highest index of the grey ramp, for example 255 at 8 bits. Mapping i to last - i turns
    // each grey into its inverse.
    const uint8_t last = uint8_t(img->PaletteCount() - 1);
    if (!mask) {
        // last - i flips every bit of an index: whole bytes at once, the
        // bits of the last pixels of a row only.
        const uint64_t bits = uint64_t(w) * uint64_t(img->Bpp());
        const size_t full = size_t(bits / 8);
        // Worked example: w = 5 at 4 bits gives 20 bits per row. So full = 2 and tail = (0xFF00 >>
        // 4) truncated to a byte = 0xF0, which is the high nibble of byte 2 holding the fifth
        // pixel.
        const uint8_t tail = uint8_t(0xFF00 >> (bits % 8));
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = img->Row(y);
            for (size_t i = 0; i < full; ++i) row[i] = uint8_t(~row[i]);
            // Bits past the last pixel of the row stay as they were.
            if (bits % 8) row[full] ^= tail;
        }
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (mask && !(x >= left && x < right && y >= bottom && y < top && mask[size_t(y) * size_t(w) + size_t(x)]))
                continue;
            // Inside the box and the mask, each index i becomes last - i.
            img->SetPixelIndex(x, y, uint8_t(last - img->GetPixelIndex(x, y)));
        }
    }
}

bool Kit_IncreaseBpp(KitImage* img, int32_t bpp) {
    if (!img->IsValid()) return false;
    // The target must be 4, 8 or 24 bits and strictly above the current depth. For example, asking
    // for 4 bits on a 4-bit image returns false.
    if ((bpp != 4 && bpp != 8 && bpp != 24) || bpp <= img->Bpp()) return false;
    KitImage raised;
    if (!MakeLike(*img, bpp, &raised)) return false;
    const int32_t w = img->Width(), h = img->Height();
    // At 24 bits, the palette colour of each pixel is written out as blue, green, red bytes.
    if (bpp == 24) {
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* d = raised.Row(y);
            for (int32_t x = 0; x < w; ++x, d += 3) {
                const KitRgb c = img->Palette()[img->GetPixelIndex(x, y)];
                d[0] = c.blue;
                d[1] = c.green;
                d[2] = c.red;
            }
        }
    } else {
        // At 4 or 8 bits, the old palette fills the start of the larger one and each pixel keeps
        // its index.
        std::memcpy(raised.Palette(), img->Palette(), img->PaletteCount() * sizeof(KitRgb));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) raised.SetPixelIndex(x, y, img->GetPixelIndex(x, y));
    }
    img->SwapPixels(raised);
    return true;
}

bool Kit_ExportRgba(const KitImage& img, uint8_t** out, size_t* size) {
    if (!img.IsValid()) return false;
    // The size is 4 bytes per pixel, computed in 64 bits so it cannot overflow. For example, 10000
    // x 10000 gives 400,000,000 bytes, which is below the limit.
    const uint64_t n = uint64_t(img.Width()) * uint64_t(img.Height()) * 4;
    if (n > 0x7FFFFFFEu) return false;
    // The buffer comes from std::malloc, and after a true result the caller owns it.
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(size_t(n)));
    if (!buf) return false;
    const int32_t w = img.Width(), h = img.Height();
    const uint8_t* alpha = img.Alpha();
    uint8_t* d = buf;
    // The output has no padding: each row is 4 * w bytes, written in Row order starting at y = 0.
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = img.Row(y);
        const uint8_t* a = alpha ? alpha + size_t(y) * size_t(w) : nullptr;
        for (int32_t x = 0; x < w; ++x, d += 4) {
            KitRgb c;
            if (img.Bpp() == 24) {
                // 24-bit source bytes are blue, green, red. The fourth field is 0, so without an
                // alpha plane the alpha is 0.
                c = KitRgb{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
            } else {
                c = img.Palette()[img.GetPixelIndex(x, y)];
            }
            d[0] = c.red;
            d[1] = c.green;
            d[2] = c.blue;
            // An alpha plane, when present, overrides the alpha from the palette entry.
            d[3] = a ? a[x] : c.alpha;
        }
    }
    *out = buf;
    *size = size_t(n);
    return true;
}
