// The effects module's 3-D rotation, wave and enhanced-RGB loops.
#include <cmath>
#include <cstring>

#include "image/image_effects.h"
#include "image/kit/kit_area.h"

namespace {

// A blank image of the source's size, depth, format id, settings and
// palette (no planes).
bool MakeResult(const KitImage& img, KitImage* out) {
    out->Settings() = img.Settings();
    if (!out->Create(uint64_t(img.Width()), uint64_t(img.Height()), img.Bpp(), img.Settings().formatId)) return false;
    if (img.PaletteCount()) std::memcpy(out->Palette(), img.Palette(), img.PaletteCount() * sizeof(KitRgb));
    return true;
}

// One step of the point rotation: (a, b) turned by the angle in degrees.
void Turn(float angle, int64_t* a, int64_t* b) {
    // Degrees become radians with 3.14 taken for pi, and (a, b) goes through the 2-D rotation
    // matrix before Kit_Floor. For angle 180 and (10, 0), cos is about -0.9999987 and sin about
    // 0.0016, so the values before Kit_Floor are about -9.99999 and 0.016.
    const float t = angle * 3.14f / 180;
    const float c = std::cos(t), s = std::sin(t);
    const float fa = float(*a), fb = float(*b);
    *a = Kit_Floor(fa * c - fb * s);
    *b = Kit_Floor(fa * s + fb * c);
}

}  // namespace

// The point is turned about the x axis, then y, then z. Each step starts from the integer results
// of the one before, and a zero angle skips its step. Rotations do not commute, so this order
// matters.
void ImageEffect_RotatePoint3D(float ax, int64_t* x, float ay, int64_t* y, float az, int64_t* z) {
    if (ax != 0) Turn(ax, y, z);
    if (ay != 0) Turn(ay, x, z);
    if (az != 0) Turn(az, x, y);
}

void ImageEffect_Rotate3D(KitImage* img, int32_t mode, float ax, float ay, float az) {
    if (!img->IsValid()) return;
    KitImage out;
    // Each source pixel is written into a blank result and never read back after it moves; Swap
    // then gives img the new pixels.
    if (!MakeResult(*img, &out)) return;
    const int32_t w = img->Width(), h = img->Height();
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            KitRgb c = img->GetPixelColor(x, y);
            int64_t px = x, py = y;
            // Mode 0 turns the colour (red, green, blue) and keeps the position. Mode 1 turns (x,
            // y, alpha) and mode 2 turns (x, y, packed colour), writing the pixel at the turned
            // position. Any other mode copies the pixel unchanged.
            if (mode == 0) {
                int64_t r = c.red, g = c.green, b = c.blue;
                ImageEffect_RotatePoint3D(ax, &r, ay, &g, az, &b);
                // uint8_t keeps the low 8 bits, so a turned -10 becomes 246 and 300 becomes 44.
                c.red = uint8_t(r), c.green = uint8_t(g), c.blue = uint8_t(b);
            } else if (mode == 1) {
                int64_t a = c.alpha;
                ImageEffect_RotatePoint3D(ax, &px, ay, &py, az, &a);
                c.alpha = uint8_t(a);
            } else if (mode == 2) {
                // Red is the lowest byte: (1, 2, 3) gives 1 + 512 + 196608 = 197121.
                int64_t v = c.red + c.green * 256 + c.blue * 65536;
                ImageEffect_RotatePoint3D(ax, &px, ay, &py, az, &v);
                c.red = uint8_t(v), c.green = uint8_t(v >> 8), c.blue = uint8_t(v >> 16);
            }
            out.SetPixelColor(px, py, c, true);
        }
    }
    img->Swap(out);
}

void ImageEffect_Wave(KitImage* img, int32_t amplitude, int32_t frequency) {
    if (!img->IsValid()) return;
    KitImage copy;
    if (!copy.CopyFrom(*img)) return;
    const int64_t w = img->Width(), h = img->Height();
    // This is the wave height in rows, in 32-bit unsigned arithmetic: amplitude 10 over 200 rows
    // gives 10 * 75 * 200 / 10000 = 15.
    const uint32_t A = uint32_t(amplitude) * 75u * uint32_t(h) / 10000u;
    const KitRgb white{255, 255, 255, 0};
    for (int64_t y = 0; y < std::min<int64_t>(A, h); ++y)
        for (int64_t x = 0; x < w; ++x) copy.SetPixelColor(x, y, white, true);
    const double k = double(frequency) * 3.141592653589793 / double(w) / 10.0;
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            if (!img->IsSelected(x, y)) continue;
            // The shift runs from 0 where the cosine is -1 to A where it is 1. k fits frequency /
            // 20 full waves across the width.
            const double v = (std::cos(double(x) * k) + 1) * double(A) * 0.5;
            const int64_t e = Kit_Trunc(std::round(v));
            // Each selected pixel takes the copy's pixel e rows further along its column. A read
            // from one of the whitened rows or past the image gives white.
            const KitRgb c = copy.IsInside(x, y + e) ? copy.GetPixelColor(x, y + e) : white;
            img->SetPixelColor(x, y, c, true);
        }
    }
}

void ImageEffect_EnhancedRGB(KitImage* img, int32_t flags, int8_t mode, int32_t colour) {
    if (!img->IsValid()) return;
    KitImage out;
    if (!MakeResult(*img, &out)) return;
    const uint8_t bit = mode != 0 ? 0x01 : 0x80;
    const int32_t w = img->Width(), h = img->Height();
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            KitRgb c = img->GetPixelColor(x, y);
            // Flag bits 0-3 pick the tested channels (red, green, blue, alpha), and one matching
            // channel is enough. Bits 4-7 pick the channels taken from the colour's bytes. With
            // flags 0x11, mode 0 and colour 0xFF, red 200 has 0x80 set and becomes 255, while red
            // 100 stays.
            const bool match = ((flags & 1) && (c.red & bit)) || ((flags & 2) && (c.green & bit)) ||
                               ((flags & 4) && (c.blue & bit)) || ((flags & 8) && (c.alpha & bit));
            if (match) {
                if (flags & 16) c.red = uint8_t(colour);
                if (flags & 32) c.green = uint8_t(colour >> 8);
                if (flags & 64) c.blue = uint8_t(colour >> 16);
                if (flags & 128) c.alpha = uint8_t(uint32_t(colour) >> 24);
            }
            out.SetPixelColor(x, y, c, true);
        }
    }
    img->Swap(out);
}

int32_t ImageEffect_EnhancedRGBAvg(const KitImage& img, int32_t flags, int32_t mode, int32_t index) {
    if (!img.IsValid()) return 0;
    uint64_t sum = 0, count = 0;
    auto add = [&](int64_t x, int64_t y) {
        const KitRgb c = img.GetPixelColor(x, y);
        const uint8_t channels[4] = {c.red, c.green, c.blue, c.alpha};
        for (int i = 0; i < 4; ++i) {
            // Each chosen channel of each pixel is one sample: flags 3 over red 10 and green 30
            // gives 40 / 2 = 20.
            if (flags & (1 << i)) sum += channels[i], ++count;
        }
    };
    const int64_t w = img.Width(), h = img.Height();
    if (mode == 1) {
        for (int64_t x = 0; x < w; ++x) add(x, index);
    } else if (mode == 0) {
        for (int64_t y = 0; y < h; ++y) add(index, y);
    } else {
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) add(x, y);
    }
    // With no channel flag set, count stays 0 and the result is 0.
    return count ? int32_t(uint32_t(sum / count)) : 0;
}
