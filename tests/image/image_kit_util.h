// Helpers of the in-process image tests: pattern images, encoding and
// decoding through memory, comparing pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/kit/kit_codec.h"

namespace image_kit_test {

using Bytes = std::vector<uint8_t>;

// A w x h image of `bpp` bits with a pattern in every pixel (and a palette
// of distinct colours), optionally with an alpha plane.
inline void Pattern(KitImage* img, int32_t w, int32_t h, int32_t bpp, bool alpha = false) {
    ASSERT_TRUE(img->Create(uint64_t(w), uint64_t(h), bpp, IMAGE_FORMAT_UNKNOWN));
    for (uint32_t i = 0; i < img->PaletteCount(); ++i)
        img->Palette()[i] = KitRgb{uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 91 + 5), 0};
    if (alpha) {
        ASSERT_TRUE(img->AlphaCreate());
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (bpp == 24) {
                img->SetPixelColor(x, y, KitRgb{uint8_t(x * 31 + y), uint8_t(y * 17), uint8_t(x ^ y), 0}, false);
            } else {
                img->SetPixelIndex(x, y, uint8_t((x * 3 + y * 5) % img->PaletteCount()));
            }
            if (alpha) img->Alpha()[size_t(y) * size_t(w) + size_t(x)] = uint8_t(x * 40 + y);
        }
    }
}

inline Bytes Encode(const KitImage& img, int32_t format) {
    KitMemoryFile out;
    EXPECT_TRUE(Kit_Encode(img, &out, format)) << "format " << format;
    return out.Written();
}

inline bool Decode(const Bytes& bytes, KitImage* img, int32_t format = IMAGE_FORMAT_UNKNOWN) {
    KitMemoryFile in(bytes.data(), bytes.size());
    return Kit_Decode(img, &in, format);
}

// Every pixel's colour (and alpha when both have planes) agrees.
inline void ExpectSameColours(const KitImage& a, const KitImage& b, bool alpha, const std::string& what) {
    ASSERT_EQ(a.Width(), b.Width()) << what;
    ASSERT_EQ(a.Height(), b.Height()) << what;
    for (int32_t y = 0; y < a.Height(); ++y) {
        for (int32_t x = 0; x < a.Width(); ++x) {
            const KitRgb p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
            ASSERT_TRUE(p.red == q.red && p.green == q.green && p.blue == q.blue) << what << " at " << x << "," << y;
            if (alpha) {
                ASSERT_EQ(p.alpha, q.alpha) << what << " alpha at " << x << "," << y;
            }
        }
    }
}

}  // namespace image_kit_test
