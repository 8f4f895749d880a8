// The fast form of Kit_InterpolatedPixel (kit_ops.h) for the common case: a
// 24-bit image without alpha plane, nearest (method 1) or bilinear (methods
// 0, 2, negative, above 18), every pixel read lying inside. It forms the
// same sums in the same order, so the bytes are the same.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/kit/kit_image.h"

// Whether the fast read serves this image and method.
inline bool Kit_SampleDirect(const KitImage& img, int method) {
    return img.Bpp() == 24 && !img.HasAlpha() && (method == 1 || method < 3 || method > 18);
}

// Writes blue, green, red of the read at (x, y) and gives true, or gives
// false (nothing written) when a pixel it needs lies outside.
inline bool Kit_SampleInside(const KitImage& img, double x, double y, int method, uint8_t* out) {
    const double w = img.Width(), h = img.Height();
    if (method == 1) {
        const double rx = std::trunc(x + 0.5), ry = std::trunc(y + 0.5);
        if (!(rx >= 0 && ry >= 0 && rx < w && ry < h)) return false;
        std::memcpy(out, img.Row(int32_t(ry)) + 3 * int64_t(rx), 3);
        return true;
    }
    const double fx0 = std::floor(x), fy0 = std::floor(y);
    if (!(fx0 >= 0 && fy0 >= 0 && fx0 + 1 < w && fy0 + 1 < h)) return false;
    const double fx = x - fx0, fy = y - fy0;
    const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    const double total = w00 + w10 + w01 + w11;
    const uint8_t* p0 = img.Row(int32_t(fy0)) + 3 * int64_t(fx0);
    const uint8_t* p1 = img.Row(int32_t(fy0) + 1) + 3 * int64_t(fx0);
    for (int k = 0; k < 3; ++k) {
        const double q = (w00 * p0[k] + w10 * p0[3 + k] + w01 * p1[k] + w11 * p1[3 + k]) / total;
        out[k] = q > 0 ? (q >= 255 ? 255 : uint8_t(q + 0.5)) : 0;
    }
    return true;
}
