// The test picture of the image benchmarks: smooth shapes with a little
// noise, like a photograph, at 24 bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/image_tools.h"

// Fills the picture the same way on every call: a fixed-seed linear congruential step (wrapping
// mod 2^32) adds noise to sine and cosine waves.
inline void Bench_MakePicture(ImageTools* t, int32_t width, int32_t height) {
    t->Create(width, height, 24);
    uint32_t seed = 12345;
    const double sx = width / 10.0, sy = height / 10.0;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = t->Image().Row(y);
        for (int32_t x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // seed >> 28 keeps the top four bits (0..15), so the noise lies in -8..7.
            const int noise = int(seed >> 28) - 8;
            // fx and fy run from 0 to just under 10 whatever the picture's size.
            const double fx = x / sx, fy = y / sy;
            const int b = int(128 + 90 * std::sin(fx + 2 * std::cos(fy))) + noise;
            const int g = int(128 + 90 * std::sin(1.3 * fy - fx / 2)) + noise;
            const int r = int(128 + 100 * std::cos(fx * fy / 3)) + noise;
            // Each pixel is stored as blue, green, red, with every channel clamped to 0..255.
            row[3 * x] = uint8_t(std::clamp(b, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(g, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(r, 0, 255));
        }
    }
}
