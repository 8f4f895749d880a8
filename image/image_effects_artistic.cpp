// The effects module's artistic effects and support functions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "builtins/runtime_lib.h"
#include "image/image_effects.h"
#include "image/kit/kit_area.h"
#include "image/kit/kit_ops.h"
#include "image/kit/kit_quantize.h"

namespace {

// Runs an effect that works on the bytes of 24-bit rows. A palette image is
// raised to 24 bits first and brought back to its depth and palette (nearest
// entries) afterwards; when it cannot be raised nothing happens.
template <typename F> void On24Bits(KitImage* img, F effect) {
    // An invalid image is left untouched and the effect is never called.
    if (!img->IsValid()) return;
    if (img->Bpp() == 24) {
        effect(img);
        return;
    }
    const int32_t bpp = img->Bpp();
    // The palette is copied before the depth is raised so that, after the effect, Kit_DecreaseBpp
    // can map the new colours back onto these same entries at the original depth.
    const std::vector<KitRgb> palette(img->Palette(), img->Palette() + img->PaletteCount());
    // When the raise fails the effect is skipped, so the caller gets the image unchanged rather
    // than at a different depth.
    if (!Kit_IncreaseBpp(img, 24)) return;
    effect(img);
    Kit_DecreaseBpp(img, bpp, palette.data(), uint32_t(palette.size()));
}

// Calls f(pixel bytes) for each selected pixel of a 24-bit image, rows from
// the bottom.
template <typename F> void ForSelectedBytes(KitImage* img, F f) {
    // Rows are read as 3 bytes per pixel, which is why callers run this inside On24Bits. The mask
    // holds one byte per pixel, w per row, so row y begins at y * w; a zero byte skips the pixel,
    // and a missing mask selects every pixel.
    const int32_t w = img->Width(), h = img->Height();
    const uint8_t* mask = img->Selection();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = img->Row(y);
        const uint8_t* m = mask ? mask + size_t(y) * size_t(w) : nullptr;
        for (int32_t x = 0; x < w; ++x)
            if (!m || m[x]) f(row + 3 * size_t(x), x, y);
    }
}

// The weights sum to 1024, so the shift turns the weighted sum into a 0..255 level; three bytes of
// 255 give (1024 * 255) >> 10 = 255.
uint8_t GreyOf(const uint8_t* p) { return uint8_t((117u * p[0] + 601u * p[1] + 306u * p[2]) >> 10); }

}  // namespace

// ---- support ----

bool ImageEffect_IntersectRect(ImageEffectRect* out, const ImageEffectRect& a, const ImageEffectRect& b) {
    // The strict comparisons let rectangles that only touch through: a {0, 0, 5, 5} and b {5, 0,
    // 9, 5} give {5, 0, 5, 5}, which is empty in width.
    if (a.right < b.left || a.top < b.bottom || b.top < a.bottom || b.right < a.left) return false;
    *out = ImageEffectRect{std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right),
                           std::min(a.top, b.top)};
    return true;
}

uint32_t ImageEffect_BlockAverage(const KitImage& img, int64_t x, int64_t y, int64_t size) {
    ImageEffectRect r;
    const ImageEffectRect image{0, 0, img.Width(), img.Height()};
    // The extra tests reject the empty intersections that IntersectRect lets through, which keeps
    // area above zero for the division below.
    if (!ImageEffect_IntersectRect(&r, ImageEffectRect{x, y, x + size, y + size}, image) || r.top <= r.bottom ||
        r.right <= r.left)
        return 0;
    uint64_t total = 0, red = 0, green = 0, blue = 0;
    for (int64_t j = r.bottom; j < r.top; ++j) {
        for (int64_t i = r.left; i < r.right; ++i) {
            const KitRgb c = img.GetPixelColor(i, j);
            const uint64_t a = img.HasAlpha() ? c.alpha : 255;
            total += a, red += c.red * a, green += c.green * a, blue += c.blue * a;
        }
    }
    // Dividing total by the clipped area gives the mean alpha: a 2 x 2 block with alphas 255, 255,
    // 0, 0 gets alpha 510 / 4 = 127, and its colour comes from the two opaque pixels alone.
    const uint64_t area = uint64_t(r.right - r.left) * uint64_t(r.top - r.bottom);
    KitRgb avg{0, 0, 0, uint8_t(total / area)};
    // When every weight is zero the colour channels stay 0, which avoids dividing by zero.
    if (total) avg.blue = uint8_t(blue / total), avg.green = uint8_t(green / total), avg.red = uint8_t(red / total);
    return KitRgb_ToWord(avg);
}

void ImageEffect_FillRect(KitImage* img, int64_t x, int64_t y, int64_t width, int64_t height, uint32_t colour,
                          bool writeAlpha) {
    ImageEffectRect r;
    const ImageEffectRect image{0, 0, img->Width(), img->Height()};
    if (!ImageEffect_IntersectRect(&r, ImageEffectRect{x, y, x + width, y + height}, image)) return;
    const KitRgb c = KitRgb_FromWord(colour);
    for (int64_t j = r.bottom; j < r.top; ++j)
        for (int64_t i = r.left; i < r.right; ++i) img->SetPixelColor(i, j, c, writeAlpha);
}

double ImageEffect_UnitNoise() {
    double sum = 0;
    // Four draws of 0..32767 sum to 0..131068, so the result spans about -3.464 to +3.464, and a
    // sum of 65534 maps to 0.
    for (int i = 0; i < 4; ++i) sum += Runtime_Rand();
    return sum * 5.28596089837e-05 - 3.46410161514;
}

uint32_t ImageEffect_Blend(uint32_t dst, uint32_t src, int32_t op, bool alphaMode) {
    const KitRgb d = KitRgb_FromWord(dst), s = KitRgb_FromWord(src);
    // Ops 6, 7, 9 and 15 work bitwise on whole values; every other op adds, which in alpha mode
    // makes op 13 a plain weighted sum.
    auto combine = [op](int64_t a, int64_t b) -> int64_t {
        switch (op) {
            case 6: return ~(a & b);
            case 7: return a ^ b;
            case 9: return a & b;
            case 15: return a | b;
            default: return a + b;
        }
    };
    if (alphaMode) {
        // An opaque destination under op 13 ignores the source and comes back with its alpha byte
        // forced to 255.
        if (d.alpha == 255 && op == 13) return dst | 0xFF000000u;
        // A transparent destination yields the source word unchanged, and a transparent source
        // yields the destination, before the op is even checked.
        if (d.alpha == 0) return src;
        if (s.alpha == 0) return dst;
        if (op != 13 && op != 7 && op != 15 && op != 9 && op != 6) return dst;
        // The source weighs 255 sa and the destination da (255 - sa); D is their sum and 255 times
        // the result alpha. With sa = da = 128 the weights are 32640 and 16256 and D is 48896, so
        // the source gives about two thirds of each channel and the alpha becomes 191.
        const int64_t ws = int64_t(s.alpha) * 255, wd = int64_t(d.alpha) * (255 - s.alpha);
        const int64_t D = int64_t(d.alpha) * 255 + int64_t(s.alpha) * 255 - int64_t(s.alpha) * d.alpha;
        // For the bitwise ops, the weighted channel values are combined before the division by D,
        // not the raw bytes.
        auto channel = [&](uint8_t sc, uint8_t dc) { return uint8_t(combine(sc * ws, dc * wd) / D); };
        return KitRgb_ToWord(
            KitRgb{channel(s.blue, d.blue), channel(s.green, d.green), channel(s.red, d.red), uint8_t(D / 255)});
    }
    // Without alpha mode, the bitwise ops combine destination and source per channel and keep the
    // destination alpha; every other op starts from the destination unchanged.
    KitRgb x = d;
    if (op == 6 || op == 7 || op == 9 || op == 15) {
        x = KitRgb{uint8_t(combine(d.blue, s.blue)), uint8_t(combine(d.green, s.green)), uint8_t(combine(d.red, s.red)),
                   d.alpha};
    }
    if (s.alpha == 0) return KitRgb_ToWord(KitRgb{x.blue, x.green, x.red, d.alpha});
    // The source counts by 255 - da and the combined colour by da, and the shift divides by 256,
    // so two channels of 255 give 254; the result takes the source's alpha.
    auto mix = [&](uint8_t sc, uint8_t xc) { return uint8_t((sc * (255 - d.alpha) + xc * d.alpha) >> 8); };
    return KitRgb_ToWord(KitRgb{mix(s.blue, x.blue), mix(s.green, x.green), mix(s.red, x.red), s.alpha});
}

void ImageEffect_AddToAlpha(KitImage* img, int32_t value) {
    if (!img->HasAlpha()) return;
    uint8_t* a = img->Alpha();
    // The sum wraps, so 250 plus 10 stores 4, and a negative value subtracts.
    for (size_t i = 0, n = size_t(img->Width()) * size_t(img->Height()); i < n; ++i) a[i] = uint8_t(a[i] + value);
}

// ---- effects ----

void ImageEffect_Mosaic(KitImage* img, int32_t size) {
    // Blocks start at (0, 0) and step by size, so the last row and column of blocks may be partial
    // and are clipped by FillRect.
    if (!img->IsValid() || size <= 0) return;
    const int64_t w = img->Width(), h = img->Height();
    for (int64_t y = 0; y < h; y += size) {
        for (int64_t x = 0; x < w; x += size) {
            // Only the block's corner pixel is tested; when it is selected, the whole block is
            // filled, alpha included, whatever the mask says about its other pixels.
            if (!img->IsSelected(x, y)) continue;
            ImageEffect_FillRect(img, x, y, size, size, ImageEffect_BlockAverage(*img, x, y, size), true);
        }
    }
}

void ImageEffect_GlassTile(KitImage* img, int32_t width, int32_t height) {
    if (!img->IsValid()) return;
    const int64_t w = img->Width(), h = img->Height();
    // Within a tile the source index moves two pixels per step from the tile's start, then after
    // half a tile jumps by the tile size less the tile itself; for height 4, rows 0 to 7 read rows
    // 0, 2, 0, 2, 4, 6, 4, 6.
    const int64_t ha = width / 2, ra = width % 2, hb = height / 2, rb = height % 2;
    int64_t baseRow = 0, stepRow = 0;
    for (int64_t y = 0; y < h; ++y) {
        int64_t sy = baseRow + 2 * stepRow;
        // Source rows are clamped into the image, but columns only at zero; a column past the
        // right edge leaves its pixel as it is.
        if (sy > h - 1) sy = h - 1;
        if (sy < 0) sy = 0;
        if (++stepRow == hb) baseRow += height, stepRow = -(hb + rb);
        int64_t baseCol = 0, stepCol = 0;
        for (int64_t x = 0; x < w; ++x) {
            int64_t sx = baseCol + 2 * stepCol;
            if (sx < 0) sx = 0;
            // Source and target are the same image, so a source pixel rewritten earlier in the
            // scan is read in its new colour; alpha is not written.
            if (sx < w && img->IsSelected(x, y)) img->SetPixelColor(x, y, img->GetPixelColor(sx, sy), false);
            if (++stepCol == ha) baseCol += width, stepCol = -(ha + ra);
        }
    }
}

void ImageEffect_Noisify(KitImage* img, int32_t level) {
    On24Bits(img, [level](KitImage* im) {
        const double n = level;
        ForSelectedBytes(im, [n](uint8_t* p, int32_t, int32_t) {
            // One draw per pixel is added to all three bytes alike, each clamped to 0..255; a draw
            // of 1.0 at level 100 adds 127.
            const int64_t d = Kit_Trunc(ImageEffect_UnitNoise() * n * 127 / 100);
            for (int k = 0; k < 3; ++k) p[k] = Kit_ClampByte(p[k] + d);
        });
    });
}

void ImageEffect_Emboss(KitImage* img, int32_t depth) {
    On24Bits(img, [depth](KitImage* im) {
        const int32_t last = im->Width() - 1;
        ForSelectedBytes(im, [depth, last](uint8_t* p, int32_t x, int32_t) {
            int64_t v = 128;
            // The pixel's byte sum is compared with its right neighbour's (p[3] to p[5]), which is
            // still unchanged because columns run left to right; the last column has no neighbour
            // and becomes 128. With sums 300 and 150 and depth 2, the grey is 50 * 2 + 128 = 228.
            if (x != last) {
                const int64_t diff = (int64_t(p[0]) + p[1] + p[2]) - (int64_t(p[3]) + p[4] + p[5]);
                v = diff / 3 * depth + 128;
                v = v > 254 ? 255 : v <= 0 ? 0 : v;
            }
            p[0] = p[1] = p[2] = uint8_t(v);
        });
    });
}

void ImageEffect_Solarize(KitImage* img, int32_t level) {
    On24Bits(img, [level](KitImage* im) {
        ForSelectedBytes(im, [level](uint8_t* p, int32_t, int32_t) {
            // Each byte at or above the level is inverted: at level 128, 200 becomes 55 and 100
            // stays; a level of 0 or less inverts every byte.
            for (int k = 0; k < 3; ++k)
                if (p[k] >= level) p[k] = uint8_t(255 - p[k]);
        });
    });
}

void ImageEffect_Posterize(KitImage* img, int32_t levels) {
    // One level would make the divisor a below zero, so it returns before the table is built.
    if (levels == 1) return;
    const int64_t a = int64_t(levels) - 1;
    const long double step = 255.0L / (long double)a;
    uint8_t table[256];
    // The table maps each byte to the nearest of the evenly spaced levels: with 3 levels (step
    // 127.5), 63 maps to 0, 100 to 127 and 200 to 255.
    for (int b = 0; b < 256; ++b) {
        const long double t = (long double)b * (long double)a / 255.0L;
        const long double v = std::trunc(std::round(t) * step);
        table[b] = v > 254 ? 255 : v > 0 ? uint8_t(v) : 0;
    }
    On24Bits(img, [&table](KitImage* im) {
        ForSelectedBytes(im, [&table](uint8_t* p, int32_t, int32_t) {
            for (int k = 0; k < 3; ++k) p[k] = table[p[k]];
        });
    });
}

namespace {

// Oil paint over windows of `size` (>= 1) rows and columns, each pixel
// taking the pixel at which the running count of a grey level first reached
// the window's largest count. Small windows are counted directly; large
// ones slide row histograms along each row, where the pixel is found as the
// last occurrence, earliest in scan order, of the levels with the largest
// count.
void Oilpaint24(KitImage* img, int64_t size) {
    const int64_t w = img->Width(), h = img->Height();
    // The loops below stop at h - size and w - size, so the last size rows and columns keep their
    // pixels.
    if (size >= w || size >= h) return;
    // Grey levels of the unchanged image (windows never hold a rewritten pixel,
    // but the sliding counts remove pixels that were).
    std::vector<uint8_t> grey(size_t(w) * size_t(h));
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) grey[size_t(y * w + x)] = GreyOf(img->Row(int32_t(y)) + 3 * x);
    const uint8_t* mask = img->Selection();
    auto selected = [&](int64_t x, int64_t y) { return !mask || mask[size_t(y * w + x)]; };
    auto paint = [&](int64_t x, int64_t y, int64_t sx, int64_t sy) {
        std::memcpy(img->Row(int32_t(y)) + 3 * x, img->Row(int32_t(sy)) + 3 * sx, 3);
    };
    // Each window has the pixel as its lower-left corner, not its centre, and counts of at most
    // 256 fit in uint16_t. The strict comparison keeps the first pixel at which a level reaches
    // the final maximum: a row of levels 5, 7, 5, 7 picks its third pixel.
    if (size <= 16) {
        uint16_t count[256];
        for (int64_t y = 0; y < h - size; ++y) {
            for (int64_t x = 0; x < w - size; ++x) {
                if (!selected(x, y)) continue;
                std::memset(count, 0, sizeof count);
                uint16_t best = 0;
                int64_t bx = x, by = y;
                for (int64_t j = y; j < y + size; ++j) {
                    const uint8_t* g = grey.data() + size_t(j * w);
                    for (int64_t i = x; i < x + size; ++i) {
                        if (++count[g[i]] > best) best = count[g[i]], bx = i, by = j;
                    }
                }
                paint(x, y, bx, by);
            }
        }
        return;
    }
    struct Bits {
        uint64_t word[4] = {};
        void Set(uint8_t v) { word[v >> 6] |= uint64_t(1) << (v & 63); }
        void Clear(uint8_t v) { word[v >> 6] &= ~(uint64_t(1) << (v & 63)); }
        bool Has(uint8_t v) const { return (word[v >> 6] >> (v & 63)) & 1; }
        bool Empty() const { return !(word[0] | word[1] | word[2] | word[3]); }
    };
    // rowCount holds 256 counts per window row, rowLevels the levels present in each row, and
    // total the sums over the window. All three are rebuilt from columns 0 to size - 1 at the
    // start of each y and only slide sideways.
    std::vector<uint32_t> rowCount(size_t(size) * 256);
    std::vector<Bits> rowLevels(static_cast<size_t>(size));
    uint32_t total[256];
    for (int64_t y = 0; y < h - size; ++y) {
        std::fill(rowCount.begin(), rowCount.end(), 0);
        std::fill(rowLevels.begin(), rowLevels.end(), Bits{});
        std::memset(total, 0, sizeof total);
        for (int64_t r = 0; r < size; ++r) {
            const uint8_t* g = grey.data() + size_t((y + r) * w);
            for (int64_t i = 0; i < size; ++i) {
                if (rowCount[size_t(r) * 256 + g[i]]++ == 0) rowLevels[size_t(r)].Set(g[i]);
                ++total[g[i]];
            }
        }
        for (int64_t x = 0; x < w - size; ++x) {
            if (x > 0) {
                // Slide: column x - 1 leaves, column x + size - 1 enters.
                for (int64_t r = 0; r < size; ++r) {
                    const uint8_t* g = grey.data() + size_t((y + r) * w);
                    uint32_t* rc = rowCount.data() + size_t(r) * 256;
                    const uint8_t out = g[x - 1], in = g[x + size - 1];
                    if (--rc[out] == 0) rowLevels[size_t(r)].Clear(out);
                    --total[out];
                    if (rc[in]++ == 0) rowLevels[size_t(r)].Set(in);
                    ++total[in];
                }
            }
            if (!selected(x, y)) continue;
            uint32_t best = 0;
            Bits candidates;
            // The candidates restart whenever a larger total appears, so at the end they are
            // exactly the levels holding the largest count.
            for (int v = 0; v < 256; ++v) {
                if (total[v] > best) {
                    best = total[v];
                    candidates = Bits{};
                }
                if (total[v] == best && best) candidates.Set(uint8_t(v));
            }
            // The topmost row holding each candidate holds its last occurrence;
            // the candidates whose topmost row is lowest come last.
            int64_t row = size - 1;
            Bits lowest;
            // Rows are scanned from the window's top. Each candidate is claimed by the first row
            // holding it and then removed, so the loop stops once none are left, and the last row
            // that claims any is the chosen row.
            for (int64_t r = size - 1; r >= 0 && !candidates.Empty(); --r) {
                Bits hit;
                for (int k = 0; k < 4; ++k) hit.word[k] = candidates.word[k] & rowLevels[size_t(r)].word[k];
                if (hit.Empty()) continue;
                row = r, lowest = hit;
                for (int k = 0; k < 4; ++k) candidates.word[k] &= ~hit.word[k];
            }
            // In that row, the candidate whose rightmost pixel lies leftmost.
            const uint8_t* g = grey.data() + size_t((y + row) * w);
            int64_t column = x;
            // Scanning right to left, a level's first hit is its rightmost pixel, and clearing it
            // keeps later hits of that level from moving the column; the final update is the
            // leftmost of those rightmost pixels.
            for (int64_t i = x + size - 1; i >= x && !lowest.Empty(); --i) {
                if (lowest.Has(g[i])) {
                    lowest.Clear(g[i]);
                    column = i;
                }
            }
            paint(x, y, column, y + row);
        }
    }
}

}  // namespace

void ImageEffect_Oilpaint(KitImage* img, int32_t size) {
    if (size <= 0) return;
    On24Bits(img, [size](KitImage* im) { Oilpaint24(im, size); });
}

void ImageEffect_3DGrids(KitImage* img, int32_t size, int32_t depth) {
    // A zero size would divide by zero in the modulo tests below.
    if (size == 0) return;
    const int64_t s = size, d = depth;
    auto divides = [s](int64_t v) { return v % s == 0; };
    On24Bits(img, [&](KitImage* im) {
        ForSelectedBytes(im, [&](uint8_t* p, int32_t x32, int32_t y32) {
            const int64_t x = x32, y = y32;
            int64_t value = 0;
            bool columns = true;  // whether the column lines decide
            // With size 8, rows where y % 8 is 1 darken by depth and rows where it is 6 brighten,
            // except where x % 8 is 0 or 7. Elsewhere, columns where x % 8 is 1 brighten and
            // columns where it is 6 darken, except where y % 8 is 0 or 7.
            if (divides(y - 1)) {
                if (!divides(x) && !divides(x + 1)) value = -d, columns = false;
            } else if (divides(y + 2) && !divides(x)) {
                if (!divides(x + 1)) value = d, columns = false;
            }
            if (columns) {
                if (divides(x - 1)) {
                    if (!divides(y) && !divides(y + 1)) value = d;
                } else if (divides(x + 2) && !divides(y) && !divides(y + 1)) {
                    value = -d;
                }
            }
            if (value)
                for (int k = 0; k < 3; ++k) p[k] = Kit_ClampByte(p[k] + value);
        });
    });
}

void ImageEffect_Illusion(KitImage* img, int32_t sectors) {
    // A zero sector count would divide by zero in the sector angle; the copy supplies source
    // pixels from before any were rewritten.
    if (!img->IsValid() || sectors == 0) return;
    KitImage copy;
    if (!copy.CopyFrom(*img)) return;
    const double w = img->Width(), h = img->Height(), n = sectors;
    // R is half the diagonal, so r is at most 1 for every pixel and the blend weights stay in
    // 0..1; o, the sampling offset, is half of R rounded down.
    const double cx = w * 0.5, cy = h * 0.5, R = std::sqrt(w * w + h * h) * 0.5, o = std::trunc(R * 0.5);
    const double twoPi = 2 * 3.141592653589793;
    for (int64_t y = 0; y < img->Height(); ++y) {
        for (int64_t x = 0; x < img->Width(); ++x) {
            if (!img->IsSelected(x, y)) continue;
            const double u = (double(x) - cx) / R, v = (double(y) - cy) / R;
            const double theta = std::atan2(v, u), r = std::sqrt(u * u + v * v);
            // The angle is snapped to the middle of its sector: with 4 sectors, 0.3 rad gives pi /
            // 4 and -0.3 rad gives -pi / 4.
            const double sector = twoPi * std::floor(theta * n / twoPi) / n + 3.141592653589793 / n;
            // The source pixel lies o pixels back along that direction, clamped into the image.
            const int64_t xs = std::clamp<int64_t>(Kit_Trunc(double(x) - o * std::cos(sector)), 0, img->Width() - 1);
            const int64_t ys = std::clamp<int64_t>(Kit_Trunc(double(y) - o * std::sin(sector)), 0, img->Height() - 1);
            const KitRgb c1 = img->GetPixelColor(x, y), c2 = copy.GetPixelColor(xs, ys);
            // r weighs the copied pixel and 1 - r the current one, so the centre keeps its colour
            // and the corners take the offset pixel; alpha is mixed and written too.
            auto mix = [r](uint8_t a, uint8_t b) { return uint8_t(Kit_Trunc(r * b + (1 - r) * a)); };
            img->SetPixelColor(
                x, y,
                KitRgb{mix(c1.blue, c2.blue), mix(c1.green, c2.green), mix(c1.red, c2.red), mix(c1.alpha, c2.alpha)},
                true);
        }
    }
}
