// Resampling: the interpolated read, resize, crop and thumbnail.
//
// Methods of the interpolated read (t: distance along one axis between the
// position and a source pixel; the two axes' weights multiply; the weighted
// sum is divided by the sum of the weights):
//   1 nearest; 2 (and 0, negative, above 18) bilinear over 2 x 2; 3 cubic
//   B-spline; 4 cubic convolution a = -1; 5 cubic convolution a = -0.5;
//   6 windowed sinc over 12 x 12; 7 box; 8 Hermite; 9 Hanning-like; 10 sinc;
//   11 Blackman; 12 Bessel; 13 Gaussian; 14 quadratic; 15 Mitchell; 16
//   Catmull-Rom; 17 Hanning-windowed sinc; 18 Welch. 3-18 use 4 x 4 pixels.
// Border modes for source pixels outside the image: 4 wrap, 5 nearest edge,
// 6 mirror, 2 the transparent colour (else as 0), 3 with an alpha plane the
// fill colour with alpha 0 (else the transparent colour, else as 0), 0, 1
// and others the fill colour. With 1-3 a position more than two pixels
// outside reads the border colour directly.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/kit/kit_ops.h"
#include "image/kit/kit_sample.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The normalised sinc, sin(pi u)/(pi u), taken as 1 at 0.
double Sinc(double u) {
    if (u == 0) return 1.0;
    const double a = kPi * u;
    return std::sin(a) / a;
}

// The weight along one axis for offset t between the position and a source pixel. a is |t|.
double Kernel(int method, double t) {
    const double a = std::fabs(t), t2 = t * t, a3 = a * a * a;
    switch (method) {
        case 3: {
            auto p = [](double u) { return u > 0 ? u * u * u : 0.0; };
            // The cubic B-spline written with truncated cubes. For example, t = 0 gives (8 - 4)/6
            // = 2/3.
            return (p(t + 2) - 4 * p(t + 1) + 6 * p(t) - 4 * p(t - 1)) / 6.0;
        }
        case 4:
            if (a < 1) return a3 - 2 * t2 + 1;
            if (a < 2) return -a3 + 5 * t2 - 8 * a + 4;
            return 0;
        case 5:
            if (a < 1) return 1.5 * a3 - 2.5 * t2 + 1;
            if (a < 2) return -0.5 * a3 + 2.5 * t2 - 4 * a + 2;
            return 0;
        case 6: return a <= 6 ? Sinc(t) * Sinc(t / 6) : 0;
        case 7: return (t >= -0.5 && t < 0.5) ? 1 : 0;
        case 8: return a < 1 ? 2 * a3 - 3 * t2 + 1 : 0;
        case 9: return a < 1 ? 0.92 * (2 * a3 - 3 * t2) + 1 : 0;
        case 10: return Sinc(t);
        case 11: return 0.42 + 0.5 * std::cos(kPi * t) + 0.08 * std::cos(2 * kPi * t);
        // j1 is the Bessel function of the first kind, order 1. At t = 0 the value is the limit
        // pi/4, since j1(x) is about x/2 near 0.
        case 12: return t == 0 ? kPi / 4 : ::j1(kPi * t) / (2 * t);
        case 13: return 0.7978846 * std::exp(-2 * t2);
        case 14:
            if (a < 0.5) return 0.75 - t2;
            if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
            return 0;
        case 15:
            if (a < 1) return (7.0 / 6.0) * a3 - 2 * t2 + 8.0 / 9.0;
            if (a < 2) return -(7.0 / 18.0) * a3 + 2 * t2 - (10.0 / 3.0) * a + 16.0 / 9.0;
            return 0;
        case 16:
            if (a < 1) return 0.5 * (3 * a3 - 5 * t2 + 2);
            if (a < 2) return 0.5 * (-a3 + 5 * t2 - 8 * a + 4);
            return 0;
        case 17: return a <= 1 ? (0.5 * std::cos(kPi * t) + 0.5) * Sinc(t) : 0;
        case 18: return a <= 1 ? 1 - t2 : 0;
        default: return 0;
    }
}

// The remainder made non-negative. For example, Wrap(-1, 5) = 4. n must be positive.
int64_t Wrap(int64_t v, int64_t n) {
    const int64_t m = v % n;
    return m < 0 ? m + n : m;
}

int64_t Mirror(int64_t v, int64_t n) {
    // A reflection with period 2n that repeats the edge pixel. For example, Mirror(-1, 5) gives
    // Wrap = 9, so 0, and Mirror(5, 5) gives 4.
    const int64_t m = Wrap(v, 2 * n);
    return m >= n ? 2 * n - 1 - m : m;
}

// The colour an outside position reads under modes 0-3.
KitRgb BorderColour(const KitImage& img, int border, KitRgb fill) {
    const KitSettings& s = img.Settings();
    auto transparent = [&]() {
        // Palette images take the entry at the transparent index modulo the palette count. Other
        // images use transColor.
        if (img.PaletteCount()) return img.Palette()[uint32_t(s.transIndex) % img.PaletteCount()];
        return KitRgb_FromWord(s.transColor);
    };
    if (border == 2 && s.transIndex >= 0) return transparent();
    if (border == 3) {
        // Mode 3 with an alpha plane gives the fill colour with alpha 0, so outside areas become
        // transparent.
        if (img.HasAlpha()) return KitRgb{fill.blue, fill.green, fill.red, 0};
        if (s.transIndex >= 0) return transparent();
    }
    return fill;
}

KitRgb Source(const KitImage& img, int64_t x, int64_t y, int border, KitRgb fill) {
    // Inside pixels are read as they are. Modes 4-6 map outside coordinates back into the image,
    // and any other mode gives the border colour.
    if (img.IsInside(x, y)) return img.GetPixelColor(x, y);
    const int64_t w = img.Width(), h = img.Height();
    switch (border) {
        case 4: return img.GetPixelColor(Wrap(x, w), Wrap(y, h));
        case 5: return img.GetPixelColor(std::clamp<int64_t>(x, 0, w - 1), std::clamp<int64_t>(y, 0, h - 1));
        case 6: return img.GetPixelColor(Mirror(x, w), Mirror(y, h));
        default: return BorderColour(img, border, fill);
    }
}

uint8_t ToByte(double v) {
    // Written as !(v > 0) so that NaN also gives 0. Values in range round to nearest.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return uint8_t(v + 0.5);
}

// Coordinates far outside the image are not interpolated.
bool FarOutside(double v) { return !(v > -1e9 && v < 1e9); }

}  // namespace

KitRgb Kit_InterpolatedPixel(const KitImage& img, double x, double y, int method, int border, KitRgb fill) {
    if (!img.IsValid()) return fill;
    const double w = img.Width(), h = img.Height();
    // NaN or anything beyond ±1e9 always gives the border colour. Under modes 1-3, positions well
    // outside skip interpolation.
    if (FarOutside(x) || FarOutside(y) || (border >= 1 && border <= 3 && (x < -2 || y < -2 || x > w + 1 || y > h + 1)))
        return BorderColour(img, border, fill);
    // Nearest uses trunc(x + 0.5). For example, x = -0.7 gives trunc(-0.2) = 0, which is pixel 0.
    if (method == 1) return Source(img, int64_t(std::trunc(x + 0.5)), int64_t(std::trunc(y + 0.5)), border, fill);
    const int64_t x0 = int64_t(std::floor(x)), y0 = int64_t(std::floor(y));
    double sum[4] = {}, total = 0;
    if (method < 3 || method > 18) {
        // Bilinear weights come from the fractions. For example, x = 2.25 gives x0 = 2, with
        // weights 0.75 on pixel 2 and 0.25 on pixel 3. Pixels with zero weight are never read.
        const double fx = x - double(x0), fy = y - double(y0);
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                const double wt = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
                if (wt == 0) continue;
                const KitRgb c = Source(img, x0 + i, y0 + j, border, fill);
                sum[0] += wt * c.blue, sum[1] += wt * c.green, sum[2] += wt * c.red, sum[3] += wt * c.alpha;
                total += wt;
            }
        }
    } else {
        // Method 6 uses offsets -5..6, which is 12 taps and fits the 12-element arrays. The other
        // methods use -1..2.
        const int lo = method == 6 ? -5 : -1, hi = method == 6 ? 6 : 2;
        double wx[12], wy[12];
        for (int i = lo; i <= hi; ++i) {
            wx[i - lo] = Kernel(method, x - double(x0 + i));
            wy[i - lo] = Kernel(method, y - double(y0 + i));
        }
        for (int j = lo; j <= hi; ++j) {
            // The weights are separable, so a row whose y weight is zero is skipped entirely.
            if (wy[j - lo] == 0) continue;
            for (int i = lo; i <= hi; ++i) {
                const double wt = wx[i - lo] * wy[j - lo];
                if (wt == 0) continue;
                const KitRgb c = Source(img, x0 + i, y0 + j, border, fill);
                sum[0] += wt * c.blue, sum[1] += wt * c.green, sum[2] += wt * c.red, sum[3] += wt * c.alpha;
                total += wt;
            }
        }
    }
    // Kernels with negative lobes can sum to nearly zero. Then the pixel nearest by floor(x + 0.5)
    // is returned instead of dividing by a tiny total.
    if (std::fabs(total) < 1e-12)
        return Source(img, int64_t(std::floor(x + 0.5)), int64_t(std::floor(y + 0.5)), border, fill);
    // Dividing by the weight total means a kernel need not sum to 1.
    return KitRgb{ToByte(sum[0] / total), ToByte(sum[1] / total), ToByte(sum[2] / total), ToByte(sum[3] / total)};
}

namespace {

// One source row as blue, green, red, alpha (alpha 255 without a plane).
void LoadRow(const KitImage& img, int32_t y, uint8_t* out) {
    // The output is 4 bytes per pixel, so out must hold 4 * w bytes.
    const int32_t w = img.Width();
    const uint8_t* row = img.Row(y);
    const uint8_t* a = img.HasAlpha() ? img.Alpha() + size_t(y) * size_t(w) : nullptr;
    for (int32_t x = 0; x < w; ++x, out += 4) {
        if (img.Bpp() == 24) {
            out[0] = row[3 * x], out[1] = row[3 * x + 1], out[2] = row[3 * x + 2];
        } else {
            const KitRgb c = img.Palette()[img.GetPixelIndex(x, y)];
            out[0] = c.blue, out[1] = c.green, out[2] = c.red;
        }
        out[3] = a ? a[x] : 255;
    }
}

struct Span {
    // first is the first source pixel, and weights covers consecutive pixels starting there.
    int32_t first = 0;
    std::vector<double> weights;
};

// The source pixels that [d * n / m, (d + 1) * n / m) covers, weighted by
// their share of it.
std::vector<Span> AreaSpans(int32_t n, int32_t m) {
    std::vector<Span> spans(static_cast<size_t>(m));
    // Example with n = 5 and m = 2, so scale = 2.5. Output 0 covers [0, 2.5): pixels 0, 1 and 2
    // get weights 0.4, 0.4 and 0.2. Output 1 covers [2.5, 5): pixels 2, 3 and 4 get 0.2, 0.4 and
    // 0.4.
    const double scale = double(n) / double(m);
    for (int32_t d = 0; d < m; ++d) {
        const double a = d * scale, b = (d + 1) * scale;
        Span& s = spans[size_t(d)];
        s.first = std::min(int32_t(a), n - 1);
        const int32_t last = std::min(int32_t(std::ceil(b)) - 1, n - 1);
        // At least the first pixel is included, and first is clamped to n - 1, so every span reads
        // valid pixels.
        for (int32_t i = s.first; i <= std::max(last, s.first); ++i) {
            const double lo = std::max(a, double(i)), hi = std::min(b, double(i + 1));
            s.weights.push_back(std::max(0.0, hi - lo) / scale);
        }
    }
    return spans;
}

bool AreaAverage(const KitImage& img, KitImage* out) {
    const int32_t w = img.Width(), h = img.Height(), nw = out->Width(), nh = out->Height();
    // Each output row first gathers its weighted source rows into acc (w pixels by 4 channels).
    // The column spans then combine those sums. Each span's weights add up to 1.
    const std::vector<Span> cols = AreaSpans(w, nw), rows = AreaSpans(h, nh);
    std::vector<uint8_t> src(size_t(w) * 4);
    std::vector<double> acc(size_t(w) * 4);
    uint8_t* alpha = out->Alpha();
    for (int32_t dy = 0; dy < nh; ++dy) {
        std::fill(acc.begin(), acc.end(), 0.0);
        const Span& r = rows[size_t(dy)];
        for (size_t k = 0; k < r.weights.size(); ++k) {
            if (r.weights[k] == 0) continue;
            LoadRow(img, r.first + int32_t(k), src.data());
            for (size_t i = 0; i < acc.size(); ++i) acc[i] += r.weights[k] * src[i];
        }
        uint8_t* d = out->Row(dy);
        for (int32_t dx = 0; dx < nw; ++dx) {
            const Span& c = cols[size_t(dx)];
            double v[4] = {};
            for (size_t k = 0; k < c.weights.size(); ++k) {
                const double* p = acc.data() + 4 * size_t(c.first + int32_t(k));
                for (int ch = 0; ch < 4; ++ch) v[ch] += c.weights[k] * p[ch];
            }
            // The output is 24-bit, written as blue, green, red.
            d[3 * dx] = ToByte(v[0]), d[3 * dx + 1] = ToByte(v[1]), d[3 * dx + 2] = ToByte(v[2]);
            if (alpha) alpha[size_t(dy) * size_t(nw) + size_t(dx)] = ToByte(v[3]);
        }
    }
    return true;
}

void Interpolate(const KitImage& img, KitImage* out, int method, int border) {
    const int32_t w = img.Width(), h = img.Height(), nw = out->Width(), nh = out->Height();
    const KitRgb white{255, 255, 255, 0};
    uint8_t* alpha = out->Alpha();
    const bool direct = Kit_SampleDirect(img, method);
    for (int32_t dy = 0; dy < nh; ++dy) {
        // Pixel centres are mapped to pixel centres. For example, w = 4 and nw = 8 give sx = 0.5 *
        // 4/8 - 0.5 = -0.25 for dx = 0.
        const double sy = (dy + 0.5) * h / nh - 0.5;
        uint8_t* d = out->Row(dy);
        for (int32_t dx = 0; dx < nw; ++dx) {
            const double sx = (dx + 0.5) * w / nw - 0.5;
            // When Kit_SampleInside reports success for this pixel, the general interpolated read
            // is skipped.
            if (direct && Kit_SampleInside(img, sx, sy, method, d + 3 * dx)) continue;
            // The white fill is the border colour for modes 0 and 1, and for mode 3 with an alpha
            // plane.
            const KitRgb c = Kit_InterpolatedPixel(img, sx, sy, method, border, white);
            d[3 * dx] = c.blue, d[3 * dx + 1] = c.green, d[3 * dx + 2] = c.red;
            if (alpha) alpha[size_t(dy) * size_t(nw) + size_t(dx)] = c.alpha;
        }
    }
}

}  // namespace

bool Kit_Resample(KitImage* img, int64_t width, int64_t height, int method, int border, int averageWhen) {
    if (!img->IsValid() || width < 1 || height < 1) return false;
    // The same size counts as success with nothing changed.
    if (width == img->Width() && height == img->Height()) return true;
    KitImage out;
    out.Settings() = img->Settings();
    // The result is always 24-bit, even when the source uses a palette. An alpha plane is kept if
    // the source has one.
    if (!out.Create(uint64_t(width), uint64_t(height), 24, img->Settings().formatId)) return false;
    if (img->HasAlpha() && !out.AlphaCreate()) return false;
    const bool shrinkX = width < img->Width(), shrinkY = height < img->Height();
    // Example: shrinking only the width uses area averaging when averageWhen is 0. With
    // averageWhen 1 it interpolates unless both sides shrink on a 24-bit image.
    const bool average = averageWhen == 0 ? (shrinkX || shrinkY) : (shrinkX && shrinkY && img->Bpp() == 24);
    if (average) {
        AreaAverage(*img, &out);
    } else {
        Interpolate(*img, &out, method, border);
    }
    // The new pixels and planes replace the old ones, and the selection box is reset to the new
    // size.
    img->SwapPixelsAndPlanes(out);
    img->SelectionResetBox();
    return true;
}

bool Kit_Crop(KitImage* img, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    if (!img->IsValid()) return false;
    const int64_t w = img->Width(), h = img->Height();
    // The edges are clamped to the image. A rectangle that is empty after clamping fails.
    left = std::clamp<int64_t>(left, 0, w), right = std::clamp<int64_t>(right, 0, w);
    top = std::clamp<int64_t>(top, 0, h), bottom = std::clamp<int64_t>(bottom, 0, h);
    if (right <= left || bottom <= top) return false;
    // The whole image kept means nothing to do, and the result is true.
    if (left == 0 && top == 0 && right == w && bottom == h) return true;
    KitImage out;
    out.Settings() = img->Settings();
    const int64_t nw = right - left, nh = bottom - top;
    if (!out.Create(uint64_t(nw), uint64_t(nh), img->Bpp(), img->Settings().formatId)) return false;
    if (img->PaletteCount()) std::memcpy(out.Palette(), img->Palette(), img->PaletteCount() * sizeof(KitRgb));
    if (img->HasAlpha() && !out.AlphaCreate()) return false;
    // Row y of the result (from its bottom) is source row h - bottom + y.
    for (int64_t y = 0; y < nh; ++y) {
        // Example: h = 10, top = 2 and bottom = 5 give nh = 3 and source rows 5, 6 and 7 counted
        // from the bottom, which are rows 4, 3 and 2 counted from the top.
        const int64_t sy = h - bottom + y;
        // Whole-byte depths copy a run of 1 or 3 bytes per pixel. Packed depths copy index by
        // index.
        if (img->Bpp() >= 8) {
            const int bytes = img->Bpp() / 8;
            std::memcpy(out.Row(int32_t(y)), img->Row(int32_t(sy)) + left * bytes, size_t(nw * bytes));
        } else {
            for (int64_t x = 0; x < nw; ++x) out.SetPixelIndex(x, y, img->GetPixelIndex(left + x, sy));
        }
        if (img->HasAlpha())
            std::memcpy(out.Alpha() + size_t(y * nw), img->Alpha() + size_t(sy * w + left), size_t(nw));
    }
    img->SwapPixelsAndPlanes(out);
    img->SelectionResetBox();
    return true;
}

void Kit_Resize(KitImage* img, int64_t width, int64_t height, int method, int border) {
    if (!img->IsValid()) return;
    // Images up to 10000 x 10000 are resampled with area averaging whenever a side shrinks. Larger
    // ones are only cropped to the top-left min(width, w) x min(height, h).
    if (img->Width() <= 10000 && img->Height() <= 10000) {
        Kit_Resample(img, width, height, method, border, 0);
        return;
    }
    Kit_Crop(img, 0, 0, std::min<int64_t>(width, img->Width()), std::min<int64_t>(height, img->Height()));
}

bool Kit_Thumbnail(KitImage* img, int64_t width, int64_t height, KitRgb canvas) {
    if (width <= 0 || height <= 0 || !img->IsValid()) return false;
    const int64_t w0 = img->Width(), h0 = img->Height();
    if (w0 > width || h0 > height) {
        // The factor fits the tighter side. For example, 400 x 200 into 100 x 100: 200 * 1 is not
        // above 400, so f = 100/400 = 0.25, giving 100 x 50.
        const double f = double(h0) * (double(width) / double(height)) > double(w0) ? double(height) / double(h0)
                                                                                    : double(width) / double(w0);
        const int64_t nw = std::max<int64_t>(1, int64_t(double(w0) * f));
        const int64_t nh = std::max<int64_t>(1, int64_t(double(h0) * f));
        // Bilinear interpolation with the nearest-edge border, averaging only when both sides
        // shrink on a 24-bit image. The image becomes 24-bit here.
        Kit_Resample(img, nw, nh, 2, 5, 1);
    }
    const int64_t w = img->Width(), h = img->Height();
    KitImage out;
    out.Settings() = img->Settings();
    if (!out.Create(uint64_t(width), uint64_t(height), img->Bpp(), img->Settings().formatId)) return false;
    if (img->PaletteCount()) std::memcpy(out.Palette(), img->Palette(), img->PaletteCount() * sizeof(KitRgb));
    if (img->HasAlpha() && !out.AlphaCreate()) return false;
    // The canvas colour everywhere, then the picture over it.
    if (out.Bpp() == 24) {
        for (int64_t y = 0; y < height; ++y) {
            uint8_t* d = out.Row(int32_t(y));
            for (int64_t x = 0; x < width; ++x)
                d[3 * x] = canvas.blue, d[3 * x + 1] = canvas.green, d[3 * x + 2] = canvas.red;
        }
    } else {
        // Palette images fill the canvas with the palette entry nearest to the canvas colour.
        const uint8_t index = out.NearestIndex(canvas);
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x) out.SetPixelIndex(x, y, index);
    }
    // The margin is floored, so a negative odd difference rounds down. For example, width 100 and
    // w 50 give 25.
    const int64_t left = (width - w) / 2 - ((width - w) % 2 != 0 && width - w < 0 ? 1 : 0);
    const int64_t topMargin = (height - h) / 2 - ((height - h) % 2 != 0 && height - h < 0 ? 1 : 0);
    // Source row sy (from the bottom) lands on row height - topMargin - h + sy.
    const int64_t shift = height - topMargin - h;
    for (int64_t sy = 0; sy < h; ++sy) {
        const int64_t y = shift + sy;
        // Rows and columns that fall outside the canvas are skipped.
        if (y < 0 || y >= height) continue;
        for (int64_t sx = 0; sx < w; ++sx) {
            const int64_t x = left + sx;
            if (x < 0 || x >= width) continue;
            if (out.Bpp() == 24) {
                std::memcpy(out.Row(int32_t(y)) + 3 * x, img->Row(int32_t(sy)) + 3 * sx, 3);
            } else {
                out.SetPixelIndex(x, y, img->GetPixelIndex(sx, sy));
            }
            // The alpha is copied to the same position as the pixel. Canvas pixels keep the alpha
            // value that AlphaCreate gave them.
            if (img->HasAlpha()) out.Alpha()[size_t(y * width + x)] = img->Alpha()[size_t(sy * w + sx)];
        }
    }
    img->SwapPixelsAndPlanes(out);
    img->SelectionResetBox();
    return true;
}
