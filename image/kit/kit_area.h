// Helpers shared by the kit's transforms and effects: clamps, safe
// real-to-integer conversions and the walk over the selected pixels (the
// loop area is Kit_SelectionBounds, the row rule Kit_RowStep).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/kit/kit_image.h"
#include "image/kit/kit_selection.h"

inline bool Kit_AreaEmpty(const KitBox& a) { return a.right <= a.left || a.top <= a.bottom; }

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
inline uint8_t Kit_GreyLevel(KitRgb c) { return uint8_t((117u * c.blue + 601u * c.green + 306u * c.red) >> 10); }

// Calls f(colour) for each selected pixel of the loop area, rows from the
// bottom (with the row step), and stores the colour it leaves: the bytes of
// a 24-bit pixel, the nearest entry in a palette image. Alpha is untouched.
template <typename F> void Kit_ForSelectedPixels(KitImage* img, F f) {
    const KitBox a = Kit_SelectionBounds(*img);
    const size_t w = size_t(img->Width());
    const uint8_t* mask = img->Selection();
    for (int32_t y = a.bottom; y < a.top; ++y) {
        if (!Kit_RowStep(img, y - a.bottom, a.top - a.bottom)) break;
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
template <typename F> void Kit_ForPaletteEntries(KitImage* img, F f) {
    for (uint32_t i = 0; i < img->PaletteCount(); ++i) f(img->Palette()[i]);
}
