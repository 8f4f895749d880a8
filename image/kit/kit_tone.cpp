// Colour and tone effects of the kit: lookup tables (light, contrast,
// gamma), colourisation, channel shift, thresholds, noise, red-eye removal
// and the luminance histograms (see kit_effects.h).
#include <cmath>
#include <cstring>
#include <vector>

#include "image/kit/kit_area.h"
#include "image/kit/kit_effects.h"
#include "image/kit/kit_ops.h"

// Maps blue, green and red through one table: the pixels of a 24-bit image, the palette entries
// otherwise, except that an 8-bit grey-palette image with a selection has its selected index bytes
// mapped.
bool Kit_ApplyTable(KitImage* img, const uint8_t table[256]) {
    if (!img->IsValid()) return false;
    if (img->Bpp() == 24) {
        if (!img->HasSelection()) {
            uint8_t* p = img->Bits();
            for (uint32_t i = 0, n = img->BitsSize(); i < n; ++i) p[i] = table[p[i]];
            return true;
        }
        Kit_ForSelectedPixels(
            img, [table](KitRgb& c) { c.blue = table[c.blue], c.green = table[c.green], c.red = table[c.red]; });
        return true;
    }
    const bool grey = img->IsGreyPalette();
    // Mapping a palette entry would change every pixel that uses it, selected or not, so the index
    // bytes are mapped here instead.
    if (img->Bpp() == 8 && grey && img->HasSelection()) {
        const KitBox a = Kit_SelectionBounds(*img);
        for (int32_t y = a.bottom; y < a.top; ++y) {
            // When Kit_RowStep gives false the loop stops, the rows already done stay changed and
            // the result is still true; the later loops that call it behave the same.
            if (!Kit_RowStep(img, y - a.bottom, a.top - a.bottom)) break;
            uint8_t* row = img->Row(y);
            for (int32_t x = a.left; x < a.right; ++x)
                if (img->IsSelected(x, y)) row[x] = table[row[x]];
        }
        return true;
    }
    // Other palette images have every entry mapped, whatever their selection.
    Kit_ForPaletteEntries(
        img, [table](KitRgb& c) { c.blue = table[c.blue], c.green = table[c.green], c.red = table[c.red]; });
    if (grey) Kit_GrayScale(img);
    return true;
}

// Level v becomes brightness + 128 + (v - 128)(contrast + 100) / 100, plus 0.5 before
// Kit_TruncByte. Brightness 10, contrast 20, v 200: 138 + 86.4 + 0.5 = 224.9. Contrast -100 makes
// every level brightness + 128.
void Kit_LightTable(int32_t brightness, int32_t contrast, uint8_t table[256]) {
    const double b = double(brightness) + 128, k = double(contrast) + 100;
    for (int v = 0; v < 256; ++v) table[v] = Kit_TruncByte(b + double(v - 128) * k / 100 + 0.5);
}

bool Kit_Light(KitImage* img, int32_t brightness, int32_t contrast) {
    uint8_t table[256];
    Kit_LightTable(brightness, contrast, table);
    return Kit_ApplyTable(img, table);
}

// v^a divided by 255^a / 255 equals 255 (v / 255)^a, so 0 and 255 stay put; gamma 2, v 64 gives
// 127.7. A gamma of 0, below 0 or NaN gives false with the table unwritten.
bool Kit_GammaTable(double gamma, uint8_t table[256]) {
    if (!(gamma > 0)) return false;
    const double a = 1 / gamma, s = std::pow(255.0, a) / 255;
    for (int v = 0; v < 256; ++v) {
        double t = std::pow(double(v), a) / s;
        // 255^a overflows for tiny gammas: the same curve as 255 (v / 255)^a.
        if (!std::isfinite(t)) t = 255 * std::pow(double(v) / 255, a);
        table[v] = Kit_TruncByte(t);
    }
    return true;
}

bool Kit_Gamma(KitImage* img, double gamma) {
    uint8_t table[256];
    return img->IsValid() && Kit_GammaTable(gamma, table) && Kit_ApplyTable(img, table);
}

bool Kit_GammaRGB(KitImage* img, double red, double green, double blue) {
    uint8_t r[256], g[256], b[256];
    // All three tables are built before anything changes, so one bad gamma leaves the image as it
    // was; palette images then map their entries, other images their selected pixels.
    if (!img->IsValid() || !Kit_GammaTable(red, r) || !Kit_GammaTable(green, g) || !Kit_GammaTable(blue, b))
        return false;
    auto map = [&](KitRgb& c) { c.blue = b[c.blue], c.green = g[c.green], c.red = r[c.red]; };
    if (img->PaletteCount()) {
        Kit_ForPaletteEntries(img, map);
    } else {
        Kit_ForSelectedPixels(img, map);
    }
    return true;
}

namespace {

// x is in degrees: the ramp rises from m1 to m2 over 0 to 60, holds m2 up to 180 and falls back to
// m1 by 240. Inputs from Kit_HslToRgb lie between -120 and 480, so one wrap of 360 is enough.
float HueValue(float m1, float m2, float x) {
    if (x > 360) {
        x -= 360;
    } else if (x < 0) {
        x += 360;
    }
    if (x < 60) return m1 + (m2 - m1) * x / 60;
    if (x < 180) return m2;
    if (x < 240) return m1 + (m2 - m1) * (240 - x) / 60;
    return m1;
}

}  // namespace

// Hue 0 to 255 spans 0 to 360 degrees. KitRgb is filled blue, green, red, so blue reads h - 120
// and red h + 120: hue 0, saturation 255, lightness 128 gives m2 = 1 and m1 about 0.004, so red is
// 255 and the others are near 0.
KitRgb Kit_HslToRgb(uint8_t hue, uint8_t saturation, uint8_t lightness) {
    const float l = float(lightness) / 255, q = float(saturation) / 255;
    if (q == 0) {
        const uint8_t v = Kit_TruncByte(l * 255);
        return KitRgb{v, v, v, 0};
    }
    const float m2 = l <= 0.5f ? l * (1 + q) : l + q - l * q;
    const float m1 = 2 * l - m2;
    const float h = float(hue) * 360 / 255;
    return KitRgb{Kit_TruncByte(255 * HueValue(m1, m2, h - 120)), Kit_TruncByte(255 * HueValue(m1, m2, h)),
                  Kit_TruncByte(255 * HueValue(m1, m2, h + 120)), 0};
}

// Blend is clamped to 0 to 1 (NaN counts as 0). Above 0.999 each colour becomes the HSL colour
// whose lightness is the rounded mean of its largest and smallest channel; otherwise the HSL
// colour of its grey level is mixed in by the blend.
bool Kit_ColorizeHSL(KitImage* img, uint8_t hue, uint8_t saturation, float blend) {
    if (!img->IsValid()) return false;
    float w = blend;
    if (!(w > 0)) w = 0;  // NaN too
    if (w > 1) w = 1;
    const bool full = w > 0.999f;
    // Pixels mix in 8.8 fixed point: blend 0.5 gives e = d = 128, so old 200 and new 100 give (128
    // x 200 + 128 x 100) >> 8 = 150. Palette entries mix in floating point and keep their alpha.
    const uint32_t e = uint32_t(w * 256), d = 256 - e;
    auto keepAlpha = [](KitRgb n, const KitRgb& old) { return KitRgb{n.blue, n.green, n.red, old.alpha}; };
    if (img->PaletteCount()) {
        Kit_ForPaletteEntries(img, [&](KitRgb& c) {
            if (full) {
                const int mx = std::max({c.red, c.green, c.blue}), mn = std::min({c.red, c.green, c.blue});
                c = keepAlpha(Kit_HslToRgb(hue, saturation, uint8_t((mx + mn + 1) >> 1)), c);
                return;
            }
            const KitRgb n = Kit_HslToRgb(hue, saturation, Kit_GreyLevel(c));
            auto mix = [w](uint8_t nv, uint8_t ov) { return Kit_TruncByte(w * float(nv) + (1 - w) * float(ov)); };
            c = KitRgb{mix(n.blue, c.blue), mix(n.green, c.green), mix(n.red, c.red), c.alpha};
        });
        return true;
    }
    Kit_ForSelectedPixels(img, [&](KitRgb& c) {
        if (full) {
            const int mx = std::max({c.red, c.green, c.blue}), mn = std::min({c.red, c.green, c.blue});
            c = Kit_HslToRgb(hue, saturation, uint8_t((mx + mn + 1) >> 1));
            return;
        }
        const KitRgb n = Kit_HslToRgb(hue, saturation, Kit_GreyLevel(c));
        auto mix = [d, e](uint8_t nv, uint8_t ov) { return uint8_t((d * ov + e * nv) >> 8); };
        c = KitRgb{mix(n.blue, c.blue), mix(n.green, c.green), mix(n.red, c.red), 0};
    });
    return true;
}

// Each channel is widened to 64 bits, so an offset near the int32 limits cannot overflow before
// Kit_ClampByte.
bool Kit_ShiftRGB(KitImage* img, int32_t red, int32_t green, int32_t blue) {
    if (!img->IsValid()) return false;
    auto shift = [=](KitRgb& c) {
        c.red = Kit_ClampByte(int64_t(c.red) + red);
        c.green = Kit_ClampByte(int64_t(c.green) + green);
        c.blue = Kit_ClampByte(int64_t(c.blue) + blue);
    };
    if (img->PaletteCount()) {
        Kit_ForPaletteEntries(img, shift);
    } else {
        Kit_ForSelectedPixels(img, shift);
    }
    return true;
}

// The whole image, whatever the selection, becomes a 1-bit image whose index 1 is white, with the
// bit set where the grey byte is above `level`. An image that is already 1-bit is left unchanged
// and gives true.
bool Kit_Threshold(KitImage* img, uint8_t level) {
    if (!img->IsValid()) return false;
    if (img->Bpp() == 1) return true;
    if (!Kit_GrayScale(img)) return false;
    KitImage bw;
    if (!bw.Create(uint64_t(img->Width()), uint64_t(img->Height()), 1, IMAGE_FORMAT_UNKNOWN)) {
        img->SetError("cannot make the black and white image");
        return false;
    }
    bw.Palette()[1] = KitRgb{255, 255, 255, 0};
    const int32_t w = img->Width(), h = img->Height();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = img->Row(y);
        uint8_t* d = bw.Row(y);
        for (int32_t x = 0; x < w; ++x)
            if (s[x] > level) d[x >> 3] = uint8_t(d[x >> 3] | (0x80 >> (x & 7)));
    }
    img->Swap(bw);
    return true;
}

bool Kit_ThresholdColor(KitImage* img, uint8_t level, bool atLeast, KitRgb colour, bool setAlpha) {
    if (!img->IsValid()) return false;
    KitImage grey;
    // Decisions read a grey copy, so colours already written never change later ones; with atLeast
    // false, the selected pixels below `level` are the ones coloured.
    if (!grey.CopyFrom(*img) || !Kit_GrayScale(&grey)) return false;
    const KitBox a = Kit_SelectionBounds(*img);
    for (int32_t y = a.bottom; y < a.top; ++y) {
        if (!Kit_RowStep(img, y - a.bottom, a.top - a.bottom)) break;
        const uint8_t* g = grey.Row(y);
        for (int32_t x = a.left; x < a.right; ++x) {
            if (!img->IsSelected(x, y)) continue;
            if ((g[x] >= level) == atLeast) img->SetPixelColor(x, y, colour, setAlpha);
        }
    }
    return true;
}

bool Kit_Noise(KitImage* img, int32_t level, KitRandom random) {
    if (!img->IsValid() || !random) return false;
    const double n = level;
    // random() is scaled by 32767: with level 40, a draw of 0 gives -20 and a draw of 32767 gives
    // 20, truncated. Each selected pixel takes three draws, for red, green and blue.
    auto offset = [&]() { return Kit_Trunc(n * (double(random()) / 32767 - 0.5)); };
    Kit_ForSelectedPixels(img, [&](KitRgb& c) {
        const int64_t r = offset(), g = offset(), b = offset();
        c.red = Kit_ClampByte(c.red + r);
        c.green = Kit_ClampByte(c.green + g);
        c.blue = Kit_ClampByte(c.blue + b);
    });
    return true;
}

// Within the loop area k is 1 at the centre and 0 where the squared distance reaches a fifth of
// the area, and red moves that far toward min(green, blue). In a 10 x 10 box, pixel (7, 5) has k =
// 1 - 5 x 4 / 100 = 0.8.
bool Kit_RedEyeRemove(KitImage* img) {
    if (!img->IsValid()) return false;
    const KitBox a = Kit_SelectionBounds(*img);
    if (Kit_AreaEmpty(a)) return true;
    const float cx = 0.5f * float(a.left + a.right), cy = 0.5f * float(a.bottom + a.top);
    const float area = float(int64_t(a.right - a.left) * int64_t(a.top - a.bottom));
    for (int32_t y = a.bottom; y < a.top; ++y) {
        if (!Kit_RowStep(img, y - a.bottom, a.top - a.bottom)) break;
        for (int32_t x = a.left; x < a.right; ++x) {
            if (!img->IsSelected(x, y)) continue;
            const float dx = float(x) - cx, dy = float(y) - cy;
            const float k = std::max(0.0f, 1 - 5 * (dx * dx + dy * dy) / area);
            KitRgb c = img->GetPixelColor(x, y);
            c.red = Kit_TruncByte(k * float(std::min(c.green, c.blue)) + (1 - k) * float(c.red));
            img->SetPixelColor(x, y, c, false);
        }
    }
    return true;
}

// ---- tracing ----

bool Kit_Trace(KitImage* img, KitRgb target, KitRgb trace) {
    // Finds the first pixel, rows upward and left to right, whose blue, green and red match
    // `target`, and walks the border of its region by Moore-neighbour tracing. Every visited pixel
    // is painted with `trace` only after the walk, so the match test never sees the trace colour.
    // Gives false when no pixel matches.
    if (!img->IsValid()) return false;
    const int64_t w = img->Width(), h = img->Height();
    auto is = [&](int64_t x, int64_t y) {
        if (!img->IsInside(x, y)) return false;
        const KitRgb c = img->GetPixelColor(x, y);
        return c.blue == target.blue && c.green == target.green && c.red == target.red;
    };
    int64_t sx = -1, sy = -1;
    for (int64_t y = 0; y < h && sx < 0; ++y)
        for (int64_t x = 0; x < w && sx < 0; ++x)
            if (is(x, y)) sx = x, sy = y;
    if (sx < 0) return false;
    // Neighbours clockwise from the west (y grows upwards). The first pixel
    // has no region pixel to its west: the walk starts looking from there.
    static const int dx[8] = {-1, -1, 0, 1, 1, 1, 0, -1}, dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    auto direction = [](int64_t ox, int64_t oy) {
        for (int d = 0; d < 8; ++d)
            if (dx[d] == ox && dy[d] == oy) return d;
        return 0;
    };
    std::vector<std::pair<int64_t, int64_t>> border{{sx, sy}};
    int64_t x = sx, y = sy;
    // back is the direction where each clockwise search starts; that direction is tried last,
    // after back + 1 through back + 7.
    int back = 0;
    const int firstBack = back;
    // Each step enters a pixel from one of its 8 sides: at most 8 w h steps.
    for (uint64_t step = 0, limit = 8 * uint64_t(w) * uint64_t(h); step < limit; ++step) {
        int found = -1;
        for (int k = 1; k <= 8; ++k) {
            const int d = (back + k) % 8;
            if (is(x + dx[d], y + dy[d])) {
                found = d;
                break;
            }
        }
        if (found < 0) break;  // a single pixel
        const int before = (found + 7) % 8;
        const int64_t nx = x + dx[found], ny = y + dy[found];
        // back now points from the new pixel at the last empty neighbour. Starting with back 0 and
        // a region pixel to the east, directions 1 to 3 fail and 4 is found; cell 3, (x + 1, y +
        // 1), lies north of the new pixel, so back becomes 2.
        back = direction(x + dx[before] - nx, y + dy[before] - ny);
        x = nx, y = ny;
        // The walk stops on re-entering the start pixel with the starting back, or when the step
        // limit runs out.
        if (x == sx && y == sy && back == firstBack) break;
        border.emplace_back(x, y);
    }
    for (const auto& [px, py] : border) img->SetPixelColor(px, py, trace, false);
    return true;
}

// ---- luminance histograms ----

namespace {

uint8_t Luminance(const KitRgb& c) { return Kit_TruncByte(0.299 * c.red + 0.587 * c.green + 0.114 * c.blue + 0.5); }

// Counts the grey levels of every pixel.
void GreyHistogram(const KitImage& img, uint64_t hist[256]) {
    std::memset(hist, 0, 256 * sizeof(uint64_t));
    for (int32_t y = 0; y < img.Height(); ++y) {
        const uint8_t* row = img.Row(y);
        for (int32_t x = 0; x < img.Width(); ++x) {
            // Every pixel counts, whatever the selection: 24-bit pixels are read from their raw
            // bytes, others through their palette entry.
            if (img.Bpp() == 24) {
                const uint8_t* p = row + 3 * size_t(x);
                ++hist[Kit_GreyLevel(KitRgb{p[0], p[1], p[2], 0})];
            } else {
                ++hist[Kit_GreyLevel(img.Palette()[img.GetPixelIndex(x, y)])];
            }
        }
    }
}

// Replaces the luminance Y of every pixel (palette entry) by curve[Y],
// keeping its U and V.
void MapLuminance(KitImage* img, const uint8_t curve[256]) {
    // Only Y, rounded, goes through the curve, while U and V are kept, so a grey (v, v, v) becomes
    // (curve[v], curve[v], curve[v]).
    auto map = [curve](KitRgb& c) {
        const double y = 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue;
        const double u = (c.blue - y) * 0.565, v = (c.red - y) * 0.713;
        const double ny = curve[Kit_TruncByte(y + 0.5)];
        c.red = Kit_TruncByte(ny + 1.403 * v + 0.5);
        c.green = Kit_TruncByte(ny - 0.344 * u - 0.714 * v + 0.5);
        c.blue = Kit_TruncByte(ny + 1.770 * u + 0.5);
    };
    if (img->PaletteCount()) {
        Kit_ForPaletteEntries(img, map);
        return;
    }
    for (int32_t y = 0; y < img->Height(); ++y) {
        uint8_t* p = img->Row(y);
        for (int32_t x = 0; x < img->Width(); ++x, p += 3) {
            KitRgb c{p[0], p[1], p[2], 0};
            map(c);
            p[0] = c.blue, p[1] = c.green, p[2] = c.red;
        }
    }
}

// The largest level in use (of the grey levels, or of the luminances).
int LargestLevel(const KitImage& img, bool luminance) {
    int m = 0;
    auto see = [&](const KitRgb& c) { m = std::max<int>(m, luminance ? Luminance(c) : Kit_GreyLevel(c)); };
    for (int32_t y = 0; y < img.Height(); ++y)
        for (int32_t x = 0; x < img.Width(); ++x) see(img.GetPixelColor(x, y));
    return m;
}

}  // namespace

bool Kit_HistogramEqualize(KitImage* img) {
    if (!img->IsValid()) return false;
    uint64_t hist[256], c[256];
    GreyHistogram(*img, hist);
    uint64_t sum = 0;
    for (int j = 0; j < 256; ++j) c[j] = sum += hist[j];
    // c[255] equals c[0] only when every pixel is at level 0.
    if (c[255] == c[0]) return false;
    uint8_t curve[256];
    // Four pixels at 0, 0, 100 and 200 give c[0] = 2, c[100] = 3 and c[200] = 4, so 100 maps to
    // 255 / 2 = 127 and 200 maps to 255.
    for (int j = 0; j < 256; ++j) curve[j] = uint8_t((c[j] - c[0]) * 255 / (c[255] - c[0]));
    MapLuminance(img, curve);
    return true;
}

bool Kit_HistogramStretch(KitImage* img) {
    if (!img->IsValid()) return false;
    uint64_t hist[256];
    GreyHistogram(*img, hist);
    // limit is 1% of the pixels (0 below 100 pixels); low and high move inward past the levels
    // whose running count from their own end stays within it.
    const uint64_t limit = uint64_t(img->Width()) * uint64_t(img->Height()) / 100;
    int low = 0, high = 255;
    for (uint64_t run = 0; low < 255 && (run += hist[low]) <= limit;) ++low;
    for (uint64_t run = 0; high > 0 && (run += hist[high]) <= limit;) --high;
    // If the clipped range closes, the first and last levels in use are taken instead; a single
    // level in use gives false.
    if (low >= high) {
        low = 0, high = 255;
        while (low < 255 && !hist[low]) ++low;
        while (high > 0 && !hist[high]) --high;
        if (low >= high) return false;
    }
    uint8_t curve[256];
    // With low 20 and high 220, level 120 gives 100 x 254 / 200 = 127; the range tops out at 254,
    // and levels above it go to 255.
    for (int j = 0; j < 256; ++j) curve[j] = j < low ? 0 : j > high ? 255 : uint8_t((j - low) * 254 / (high - low));
    MapLuminance(img, curve);
    return true;
}

bool Kit_HistogramLog(KitImage* img) {
    if (!img->IsValid()) return false;
    const int m = LargestLevel(*img, true);
    // m is the largest luminance; 0 means every pixel is black.
    if (m == 0) return false;
    uint8_t curve[256];
    // With m = 63, level 7 gives 255 log 8 / log 64 = 127.5 before Kit_TruncByte, and level 63
    // gives 255.
    for (int j = 0; j < 256; ++j) curve[j] = Kit_TruncByte(std::log(j + 1.0) * 255 / std::log(m + 1.0));
    MapLuminance(img, curve);
    return true;
}

bool Kit_HistogramRoot(KitImage* img) {
    if (!img->IsValid()) return false;
    const int m = LargestLevel(*img, false);
    uint8_t curve[256];
    // m + 1 keeps the divisor at least 1; m = 255 makes the divisor 16, so level 64 gives 128.
    for (int j = 0; j < 256; ++j) curve[j] = Kit_TruncByte(std::sqrt(double(j)) * 256 / std::sqrt(m + 1.0));
    MapLuminance(img, curve);
    return true;
}
