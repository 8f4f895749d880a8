// Single-pixel access of KitImage.
#include "image/kit/kit_image.h"

// A position outside the image returns the transparent palette entry (index taken modulo the
// palette count) or, with no palette, the transparent colour. With no transparency set, it reads
// pixel (0, 0) instead.
KitRgb KitImage::GetPixelColor(int64_t x, int64_t y) const {
    if (!dib_) return KitRgb{};
    if (!IsInside(x, y)) {
        if (settings_.transIndex >= 0) {
            if (palette_) return palette_[uint32_t(settings_.transIndex) % paletteCount_];
            return KitRgb_FromWord(settings_.transColor);
        }
        x = 0;
        y = 0;
    }
    const uint8_t* row = Row(int32_t(y));
    KitRgb c;
    if (bpp_ == 24) {
        const uint8_t* p = row + x * 3;
        // At 24 bits the alpha comes from the top byte of transColor, unless the alpha plane
        // replaces it below.
        c = KitRgb{p[0], p[1], p[2], uint8_t(settings_.transColor >> 24)};
    } else {
        c = palette_[Kit_IndexAt(row, x, bpp_)];
    }
    if (alpha_) c.alpha = alpha_[size_t(y) * size_t(width_) + size_t(x)];
    return c;
}

uint8_t KitImage::GetPixelIndex(int64_t x, int64_t y) const {
    if (!dib_ || !palette_) return 0;
    // Outside the image this gives the transparent index, or the first byte of the pixel block
    // when no transparent index is set.
    if (!IsInside(x, y)) return settings_.transIndex >= 0 ? uint8_t(settings_.transIndex) : bits_[0];
    return Kit_IndexAt(Row(int32_t(y)), x, bpp_);
}

void KitImage::SetPixelIndex(int64_t x, int64_t y, uint8_t index) {
    if (!dib_ || !palette_ || !IsInside(x, y)) return;
    Kit_PutIndex(Row(int32_t(y)), x, bpp_, index);
}

// Finds the entry with the smallest sum of squared differences of red, green and blue. The strict
// comparison keeps the first of equal entries, and an exact match ends the search early.
uint8_t KitImage::NearestIndex(KitRgb c) const {
    if (!palette_) return 0;
    uint32_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (uint32_t i = 0; i < paletteCount_; ++i) {
        const int64_t db = int64_t(palette_[i].blue) - c.blue;
        const int64_t dg = int64_t(palette_[i].green) - c.green;
        const int64_t dr = int64_t(palette_[i].red) - c.red;
        const int64_t d = db * db + dg * dg + dr * dr;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return uint8_t(best);
}

void KitImage::SetPixelColor(int64_t x, int64_t y, KitRgb c, bool setAlpha) {
    if (!dib_ || !IsInside(x, y)) return;
    if (bpp_ == 24) {
        uint8_t* p = Row(int32_t(y)) + x * 3;
        p[0] = c.blue;
        p[1] = c.green;
        p[2] = c.red;
    } else {
        // Index images store the nearest palette entry to the colour.
        SetPixelIndex(x, y, NearestIndex(c));
    }
    if (setAlpha && alpha_) alpha_[size_t(y) * size_t(width_) + size_t(x)] = c.alpha;
}

bool KitImage::IsSelected(int64_t x, int64_t y) const {
    if (!dib_ || !IsInside(x, y)) return false;
    // With no mask, every pixel inside the image counts as selected.
    return !selection_ || selection_[size_t(y) * size_t(width_) + size_t(x)] != 0;
}
