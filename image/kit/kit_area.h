// Helpers shared by the kit's transforms and effects: the loop area, the
// row step (progress and abort), clamps and safe real-to-integer conversions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/kit/kit_image.h"

// The rectangle a selection-aware operation walks: the selection box (limited
// to the image) when the image has a selection mask, otherwise the whole
// image. An empty area has right <= left or top <= bottom.
inline KitBox Kit_LoopArea(const KitImage& img) {
    const int32_t w = img.Width(), h = img.Height();
    if (!img.HasSelection()) return KitBox{0, 0, w, h};
    const KitBox& b = img.Settings().selectionBox;
    return KitBox{std::clamp(b.left, 0, w), std::clamp(b.bottom, 0, h), std::clamp(b.right, 0, w),
                  std::clamp(b.top, 0, h)};
}

inline bool Kit_AreaEmpty(const KitBox& a) { return a.right <= a.left || a.top <= a.bottom; }

// Called before each row y of a loop over rows [first, end): stores the
// progress and gives false when the abort flag asks the loop to stop.
inline bool Kit_RowStep(KitImage* img, int64_t y, int64_t first, int64_t end) {
    KitSettings& s = img->Settings();
    if (s.abortFlag) return false;
    if (end > first) s.progress = int32_t((y - first) * 100 / (end - first));
    return true;
}

inline uint8_t Kit_ClampByte(int64_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// trunc(v) as an integer, limited to +-2^62 (NaN gives 0), so that huge or
// undefined reals never overflow a conversion.
inline int64_t Kit_Trunc(double v) {
    if (!(v == v)) return 0;
    constexpr double kLimit = 4611686018427387904.0;  // 2^62
    if (v >= kLimit) return int64_t(1) << 62;
    if (v <= -kLimit) return -(int64_t(1) << 62);
    return int64_t(v);
}

// floor(v) limited the same way.
inline int64_t Kit_Floor(double v) { return Kit_Trunc(std::floor(v)); }

// trunc(v) limited to 0..255 (NaN gives 0).
inline uint8_t Kit_TruncByte(double v) {
    if (!(v > 0)) return 0;
    return v >= 255 ? 255 : uint8_t(v);
}

// Grey level of a colour: (117 B + 601 G + 306 R) >> 10.
inline uint8_t Kit_GreyLevel(KitRgb c) {
    return uint8_t((117u * c.blue + 601u * c.green + 306u * c.red) >> 10);
}

// Calls f(colour) for each selected pixel of the loop area, rows from the
// bottom (with the row step), and stores the colour it leaves: the bytes of
// a 24-bit pixel, the nearest entry in a palette image. Alpha is untouched.
template <typename F>
void Kit_ForSelectedPixels(KitImage* img, F f) {
    const KitBox a = Kit_LoopArea(*img);
    const size_t w = size_t(img->Width());
    const uint8_t* mask = img->Selection();
    for (int32_t y = a.bottom; y < a.top; ++y) {
        if (!Kit_RowStep(img, y, a.bottom, a.top)) break;
        uint8_t* row = img->Row(y);
        const uint8_t* m = mask ? mask + size_t(y) * w : nullptr;
        for (int32_t x = a.left; x < a.right; ++x) {
            if (m && !m[x]) continue;
            if (img->Bpp() == 24) {
                uint8_t* p = row + 3 * size_t(x);
                KitRgb c{p[0], p[1], p[2], 0};
                f(c);
                p[0] = c.blue, p[1] = c.green, p[2] = c.red;
            } else {
                KitRgb c = img->GetPixelColor(x, y);
                f(c);
                img->SetPixelColor(x, y, c, false);
            }
        }
    }
}

// Calls f(entry) for each palette entry (nothing at 24 bits).
template <typename F>
void Kit_ForPaletteEntries(KitImage* img, F f) {
    for (uint32_t i = 0; i < img->PaletteCount(); ++i) f(img->Palette()[i]);
}
