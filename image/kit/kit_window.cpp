// Window and kernel effects of the kit: window minimum and maximum (impress,
// erode, dilate), contour, edge, median, Gaussian blur, unsharp mask and the
// convolution filter (see kit_effects.h).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/kit/kit_area.h"
#include "image/kit/kit_effects.h"
#include "image/kit/kit_ops.h"
#include "image/kit/kit_quantize.h"

namespace {

// The colours as three planes (blue, green, red), row y at y * width.
struct Planes {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> data;
    // Plane c begins c * w * h bytes into data, so data must already hold 3 * w * h bytes; At
    // gives a pixel's offset, which is the same within every plane.
    uint8_t* Plane(int c) { return data.data() + size_t(c) * size_t(w) * size_t(h); }
    size_t At(int32_t x, int32_t y) const { return size_t(y) * size_t(w) + size_t(x); }
};

// False (nothing to do) for an image too large to be held at 24 bits.
bool SplitPlanes(const KitImage& img, Planes* out) {
    // Checked before the resize below, so the 3 * w * h buffer is only allocated for sizes the kit
    // accepts at 24 bits; on false the image is not read at all.
    if (!Kit_SizeAllowed(uint64_t(img.Width()), uint64_t(img.Height()), 24)) return false;
    Planes& p = *out;
    p.w = img.Width(), p.h = img.Height();
    p.data.resize(size_t(p.w) * size_t(p.h) * 3);
    uint8_t *b = p.Plane(0), *g = p.Plane(1), *r = p.Plane(2);
    for (int32_t y = 0; y < p.h; ++y) {
        const uint8_t* row = img.Row(y);
        for (int32_t x = 0; x < p.w; ++x) {
            const size_t i = p.At(x, y);
            // A 24-bit row stores blue, green, red per pixel; every other depth is read through
            // the palette one pixel at a time.
            if (img.Bpp() == 24) {
                b[i] = row[3 * x], g[i] = row[3 * x + 1], r[i] = row[3 * x + 2];
            } else {
                const KitRgb c = img.Palette()[img.GetPixelIndex(x, y)];
                b[i] = c.blue, g[i] = c.green, r[i] = c.red;
            }
        }
    }
    return true;
}

// out[i] = the extreme of in[j * stride] over j in [i - before, i + after]
// inside [0, n): van Herk's blocks of the window's length over the line
// padded with the neutral value.
void SlidingExtreme(const uint8_t* in, size_t stride, size_t n, size_t before, size_t after, bool maximum, uint8_t* out,
                    std::vector<uint8_t>& buf) {
    // A window reaching past the line only meets neutral padding, so extents longer than n add
    // nothing; clamping keeps the buffer at most 3n long. For example, n = 5 and before = 100
    // become before = 5.
    before = std::min(before, n), after = std::min(after, n);
    // m is the window length and total the padded length; with n = 4, before = 1 and after = 1, m
    // = 3 and total = 6.
    const size_t m = before + after + 1, total = n + before + after;
    const uint8_t neutral = maximum ? 0 : 255;
    buf.resize(3 * total);
    uint8_t *p = buf.data(), *g = p + total, *hv = g + total;
    auto ext = [maximum](uint8_t a, uint8_t b) { return maximum ? std::max(a, b) : std::min(a, b); };
    // The padding holds 0 for a maximum and 255 for a minimum, so padded positions can never win
    // against a real pixel.
    for (size_t i = 0; i < total; ++i) p[i] = (i < before || i >= before + n) ? neutral : in[(i - before) * stride];
    // g is the running extreme from the start of each block of m positions (blocks start at
    // multiples of m); hv below is the running extreme to the end of each block, with the last,
    // possibly partial block ending at total - 1.
    for (size_t i = 0; i < total; ++i) g[i] = i % m == 0 ? p[i] : ext(g[i - 1], p[i]);
    for (size_t i = total; i-- > 0;) hv[i] = (i % m == m - 1 || i == total - 1) ? p[i] : ext(hv[i + 1], p[i]);
    // out[i]'s window is padded positions i..i+m-1. It spans at most two blocks: hv[i] covers i to
    // the end of its block, and g[i+m-1] covers the next block's start up to i+m-1. With m = 3 and
    // i = 1, hv[1] = ext(p1, p2) and g[3] = p3. i+m-1 never exceeds total - 1.
    for (size_t i = 0; i < n; ++i) out[i * stride] = ext(hv[i], g[i + m - 1]);
}

// The extreme over each pixel's window (before/after pixels on each axis).
void WindowPlane(const uint8_t* in, int32_t w, int32_t h, size_t before, size_t after, bool maximum, uint8_t* out) {
    // The extreme over a rectangle is the extreme of the row extremes, so the rows go into tmp and
    // then the columns into out; buf is reused by every line.
    std::vector<uint8_t> tmp(size_t(w) * size_t(h)), buf;
    for (int32_t y = 0; y < h; ++y)
        SlidingExtreme(in + size_t(y) * size_t(w), 1, size_t(w), before, after, maximum,
                       tmp.data() + size_t(y) * size_t(w), buf);
    // A column is walked with stride w, so the same routine serves both passes.
    for (int32_t x = 0; x < w; ++x)
        SlidingExtreme(tmp.data() + x, size_t(w), size_t(h), before, after, maximum, out + x, buf);
}

// Writes f(x, y) -> colour to every selected pixel of the loop area.
template <typename F> void WriteSelected(KitImage* img, F f) {
    const KitBox a = Kit_SelectionBounds(*img);
    for (int32_t y = a.bottom; y < a.top; ++y) {
        // Kit_RowStep is given the rows done and the rows in all; once it gives false the loop
        // stops, and the remaining rows keep their pixels.
        if (!Kit_RowStep(img, y - a.bottom, a.top - a.bottom)) break;
        for (int32_t x = a.left; x < a.right; ++x)
            if (img->IsSelected(x, y)) img->SetPixelColor(x, y, f(x, y), false);
    }
}

// Window extents of a size k >= 1: k / 2 before, k - k / 2 - 1 after.
size_t Before(int32_t k) { return size_t(k / 2); }
// An even k puts the extra pixel before the centre: k = 4 gives 2 before and 1 after, while k = 5
// gives 2 and 2.
size_t After(int32_t k) { return size_t(k - k / 2 - 1); }

// Minimum and maximum planes of the window of size k.
void MinMaxPlanes(Planes& src, int32_t k, bool wantMin, bool wantMax, Planes* mn, Planes* mx) {
    // Both output sets are sized, even when only one is wanted; the unwanted one is never filled.
    for (Planes* p : {mn, mx}) {
        p->w = src.w, p->h = src.h;
        p->data.resize(src.data.size());
    }
    for (int c = 0; c < 3; ++c) {
        if (wantMin) WindowPlane(src.Plane(c), src.w, src.h, Before(k), After(k), false, mn->Plane(c));
        if (wantMax) WindowPlane(src.Plane(c), src.w, src.h, Before(k), After(k), true, mx->Plane(c));
    }
}

}  // namespace

bool Kit_WindowExtreme(KitImage* img, int32_t size, bool maximum) {
    if (!img->IsValid()) return false;
    // A non-positive size reads nothing and writes the operation's neutral value to every selected
    // pixel: black for a maximum, white for a minimum.
    if (size <= 0) {
        const uint8_t v = maximum ? 0 : 255;
        WriteSelected(img, [v](int32_t, int32_t) { return KitRgb{v, v, v, 0}; });
        return true;
    }
    Planes src, mn, mx;
    // On false the image keeps its pixels.
    if (!SplitPlanes(*img, &src)) return false;
    MinMaxPlanes(src, size, !maximum, maximum, &mn, &mx);
    Planes& r = maximum ? mx : mn;
    // r is a separate buffer, so writing into img cannot change the values still to be read.
    WriteSelected(img, [&r](int32_t x, int32_t y) {
        const size_t i = r.At(x, y);
        return KitRgb{r.Plane(0)[i], r.Plane(1)[i], r.Plane(2)[i], 0};
    });
    return true;
}

namespace {

// Each channel of each selected pixel becomes f(centre, minimum, maximum)
// over the window of size k.
template <typename F> bool FromWindowRange(KitImage* img, int32_t size, F f) {
    if (!img->IsValid() || size <= 0) return false;
    Planes src, mn, mx;
    if (!SplitPlanes(*img, &src)) return false;
    // Both extremes are needed, because f receives the centre, the minimum and the maximum.
    MinMaxPlanes(src, size, true, true, &mn, &mx);
    WriteSelected(img, [&](int32_t x, int32_t y) {
        const size_t i = src.At(x, y);
        uint8_t v[3];
        for (int c = 0; c < 3; ++c) v[c] = f(src.Plane(c)[i], mn.Plane(c)[i], mx.Plane(c)[i]);
        return KitRgb{v[0], v[1], v[2], 0};
    });
    return true;
}

}  // namespace

bool Kit_Contour(KitImage* img, int32_t size) {
    // Flat areas turn white and strong variation turns dark: mn = 40 and mx = 200 give 255 - 160 =
    // 95.
    return FromWindowRange(img, size, [](uint8_t, uint8_t mn, uint8_t mx) { return uint8_t(255 - (mx - mn)); });
}

bool Kit_Edge(KitImage* img, int32_t size) {
    return FromWindowRange(
        img, size, [](uint8_t centre, uint8_t mn, uint8_t mx) { return uint8_t(std::max(mx - centre, centre - mn)); });
}

bool Kit_Median(KitImage* img, int32_t size) {
    if (!img->IsValid() || size <= 0) return false;
    Planes src;
    if (!SplitPlanes(*img, &src)) return false;
    const int64_t w = src.w, h = src.h;
    // The window is clamped to the larger image side, so the int64 sums below stay small however
    // large size is.
    const int64_t before = std::min<int64_t>(Before(size), std::max(w, h)),
                  after = std::min<int64_t>(After(size), std::max(w, h));
    // (grey level, scan order) -> plane index: equal levels stay in scan order.
    std::vector<std::pair<uint64_t, uint32_t>> keys;
    // The result goes into a copy, which is swapped into img at the end; pixels the loop does not
    // write keep the copied original values.
    KitImage copy;
    if (!copy.CopyFrom(*img)) return false;
    WriteSelected(&copy, [&](int32_t x, int32_t y) {
        keys.clear();
        for (int64_t wy = std::max<int64_t>(0, y - before); wy <= std::min(h - 1, y + after); ++wy) {
            for (int64_t wx = std::max<int64_t>(0, x - before); wx <= std::min(w - 1, x + after); ++wx) {
                const size_t i = src.At(int32_t(wx), int32_t(wy));
                const KitRgb c{src.Plane(0)[i], src.Plane(1)[i], src.Plane(2)[i], 0};
                // The grey level is placed above the running count, so every key is distinct and
                // equal levels sort in scan order; the plane index travels with the key.
                keys.emplace_back(uint64_t(Kit_GreyLevel(c)) << 56 | uint64_t(keys.size()), uint32_t(i));
            }
        }
        // This is index size / 2. Nine keys give index 4; the four keys of a corner 2x2 window
        // give index 2, the upper of the two middle keys.
        auto mid = keys.begin() + std::ptrdiff_t(keys.size() / 2);
        std::nth_element(keys.begin(), mid, keys.end());
        // The whole colour of one window pixel is taken, the pixel with the median grey level, so
        // no new colours are mixed.
        const size_t i = mid->second;
        return KitRgb{src.Plane(0)[i], src.Plane(1)[i], src.Plane(2)[i], 0};
    });
    img->Swap(copy);
    return true;
}

// ---- Gaussian blur and unsharp mask ----

namespace {

double Sigma(double radius) {
    // Negative radii act like positive ones: radius 3 gives sigma 1.75, and radius 0 gives 0.25.
    const double sigma = std::fabs(radius) / 2 + 0.25;
    return sigma < 1e9 ? sigma : 1e9;
}

// Kernels up to this half width are sampled; wider ones are approximated.
constexpr int64_t kMaxHalf = 48;

// The normalised weights of offsets -half..half, each the Gaussian sampled in
// steps of 0.02 across its pixel.
std::vector<float> GaussianWeights(double sigma) {
    // sigma 1.75 gives ceil(3.0) = 3, so 7 taps; sigma 0.25 gives half 0, a single tap of weight
    // 1.
    const int64_t half = Kit_Trunc(std::ceil(2 * sigma - 0.5));
    std::vector<double> w(size_t(2 * half + 1));
    double total = 0;
    for (int64_t i = -half; i <= half; ++i) {
        double sum = 0;
        // The 50 samples run from i - 0.49 to i + 0.49 in steps of 0.02, so each weight follows
        // the Gaussian's area across the pixel rather than its value at the pixel's centre.
        for (int s = 0; s < 50; ++s) {
            const double t = double(i) - 0.49 + 0.02 * s;
            sum += std::exp(-t * t / (2 * sigma * sigma));
        }
        w[size_t(i + half)] = sum;
        total += sum;
    }
    std::vector<float> out(w.size());
    // The weights sum to 1, so a flat image keeps its level, apart from rounding.
    for (size_t i = 0; i < w.size(); ++i) out[i] = float(w[i] / total);
    return out;
}

// One box blur of radius r (any size) along a line of n pixels of nch
// interleaved channels, `step` bytes apart, edges repeated: prefix sums over
// the line plus the repeated edge pixels the window reaches beyond it.
void BoxLine(uint8_t* line, size_t step, int64_t n, int64_t nch, int64_t r, std::vector<uint64_t>& prefix,
             std::vector<uint8_t>& out) {
    prefix.resize(size_t(n + 1));
    out.resize(size_t(n));
    // Each window covers 2r + 1 samples, the repeated edge pixels included.
    const uint64_t width = uint64_t(2 * r + 1);
    for (int64_t c = 0; c < nch; ++c) {
        auto at = [&](int64_t i) -> uint64_t { return line[size_t(i) * step + size_t(c)]; };
        prefix[0] = 0;
        for (int64_t i = 0; i < n; ++i) prefix[size_t(i + 1)] = prefix[size_t(i)] + at(i);
        for (int64_t x = 0; x < n; ++x) {
            const int64_t lo = std::max<int64_t>(x - r, 0), hi = std::min<int64_t>(x + r, n - 1);
            uint64_t sum = prefix[size_t(hi + 1)] - prefix[size_t(lo)];
            // The part of the window left of pixel 0 counts as r - x copies of it: with n = 5, r =
            // 2 and x = 0, the sum is p0 + p1 + p2 + 2 * p0.
            if (x - r < 0) sum += at(0) * uint64_t(r - x);
            if (x + r > n - 1) sum += at(n - 1) * uint64_t(x + r - (n - 1));
            // Adding width / 2 rounds the division to the nearest integer.
            out[size_t(x)] = uint8_t((sum + width / 2) / width);
        }
        // Results are written back only after the whole channel is done, because the prefix sums
        // were taken from the unchanged line.
        for (int64_t x = 0; x < n; ++x) line[size_t(x) * step + size_t(c)] = out[size_t(x)];
    }
}

// A wide Gaussian as three box blurs along each axis whose variances add up
// to sigma^2, in place.
void BoxGaussian(KitImage* img, double sigma) {
    // This is the ideal width of three equal boxes, kept odd so that it is 2r + 1. With sigma 30,
    // sqrt(3601) = 60.008 truncates to 60 and becomes 59.
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int64_t lower = Kit_Trunc(ideal);
    if (lower % 2 == 0) --lower;
    // m is how many passes use lower; the rest use lower + 2, so the box variances add up close to
    // sigma^2. For sigma 30 and lower 59: (10800 - 10443 - 708 - 9) / -240 = 1.5, which rounds to
    // 2, giving two passes of r = 29 and one of r = 30.
    const double m = std::round((12 * sigma * sigma - 3.0 * double(lower) * double(lower) - 12.0 * double(lower) - 9) /
                                (-4.0 * double(lower) - 4));
    const int64_t w = img->Width(), h = img->Height(), nch = img->Bpp() / 8;
    std::vector<uint64_t> prefix;
    std::vector<uint8_t> out;
    for (int pass = 0; pass < 3; ++pass) {
        const int64_t r = ((pass < m ? lower : lower + 2) - 1) / 2;
        for (int64_t y = 0; y < h; ++y) BoxLine(img->Row(int32_t(y)), size_t(nch), w, nch, r, prefix, out);
        // The column pass steps RowSize bytes per pixel, so it works in place on the image's own
        // rows.
        for (int64_t x = 0; x < w; ++x) BoxLine(img->Bits() + x * nch, img->RowSize(), h, nch, r, prefix, out);
    }
}

// Clamps to [0, 255] and rounds halves up.
uint8_t RoundByte(float v) { return v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v + 0.5f); }

}  // namespace

bool Kit_GaussianBlur(const KitImage& img, double radius, KitImage* out) {
    // Only 24-bit images and 8-bit grey-palette images are accepted; their stored bytes are
    // blurred directly, one channel per byte.
    if (!img.IsValid() || (img.Bpp() != 24 && !(img.Bpp() == 8 && img.IsGreyPalette()))) return false;
    // Only NaN compares unequal to itself.
    if (!(radius == radius)) return false;
    const double sigma = Sigma(radius);
    // half exceeds 48 once sigma passes 24.25, that is once |radius| passes 48; such kernels are
    // replaced by the box passes on a copy.
    if (Kit_Trunc(std::ceil(2 * sigma - 0.5)) > kMaxHalf) {
        if (!out->CopyFrom(img)) return false;
        BoxGaussian(out, sigma);
        return true;
    }
    const int64_t w = img.Width(), h = img.Height(), nch = img.Bpp() / 8;
    const std::vector<float> k = GaussianWeights(sigma);
    const int64_t half = int64_t(k.size() / 2), taps = int64_t(k.size());
    // The settings are copied before Create, which also receives their formatId.
    out->Settings() = img.Settings();
    if (!out->Create(uint64_t(w), uint64_t(h), img.Bpp(), img.Settings().formatId)) return false;
    if (img.PaletteCount()) std::memcpy(out->Palette(), img.Palette(), img.PaletteCount() * sizeof(KitRgb));
    const size_t rowBytes = size_t(w * nch);
    std::vector<uint8_t> tmp(rowBytes * size_t(h));
    // padded holds one row widened by half pixels on each side.
    std::vector<float> padded(size_t((w + 2 * half) * nch)), acc(rowBytes);
    // Rows: each row padded with its edge pixels repeated.
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* row = img.Row(int32_t(y));
        for (int64_t i = 0; i < w + 2 * half; ++i) {
            // Positions past either end repeat the edge pixel.
            const int64_t x = std::clamp<int64_t>(i - half, 0, w - 1);
            for (int64_t c = 0; c < nch; ++c) padded[size_t(i * nch + c)] = row[x * nch + c];
        }
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int64_t t = 0; t < taps; ++t) {
            const float wt = k[size_t(t)];
            // Tap t starts at padded pixel t, so output pixel x sums the original pixels x - half
            // to x + half.
            const float* src = padded.data() + t * nch;
            for (size_t j = 0; j < rowBytes; ++j) acc[j] += wt * src[j];
        }
        uint8_t* d = tmp.data() + size_t(y) * rowBytes;
        // The row pass is rounded to bytes before the column pass reads it.
        for (size_t j = 0; j < rowBytes; ++j) d[j] = RoundByte(acc[j]);
    }
    // Columns, edge rows repeated.
    for (int64_t y = 0; y < h; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int64_t t = 0; t < taps; ++t) {
            const float wt = k[size_t(t)];
            // Rows beyond the top or the bottom repeat the edge row.
            const uint8_t* src = tmp.data() + size_t(std::clamp<int64_t>(y + t - half, 0, h - 1)) * rowBytes;
            for (size_t j = 0; j < rowBytes; ++j) acc[j] += wt * float(src[j]);
        }
        uint8_t* d = out->Row(int32_t(y));
        for (size_t j = 0; j < rowBytes; ++j) d[j] = RoundByte(acc[j]);
    }
    return true;
}

bool Kit_UnsharpMask(KitImage* img, double radius, double amount, int32_t threshold) {
    if (!img->IsValid() || !(radius == radius) || !(amount == amount)) return false;
    // An empty loop area changes nothing and counts as success.
    if (Kit_AreaEmpty(Kit_SelectionBounds(*img))) return true;
    const int32_t bpp = img->Bpp();
    std::vector<KitRgb> palette;
    // Any other depth is widened to 24 bits, and its palette is kept so that the image can be
    // reduced back at the end or after a failed blur.
    if (bpp < 24 && !(bpp == 8 && img->IsGreyPalette())) {
        palette.assign(img->Palette(), img->Palette() + img->PaletteCount());
        if (!Kit_IncreaseBpp(img, 24)) return false;
    }
    KitImage blurred;
    if (!Kit_GaussianBlur(*img, radius, &blurred)) {
        img->SetError("cannot blur the image");
        if (!palette.empty()) Kit_DecreaseBpp(img, bpp, palette.data(), uint32_t(palette.size()));
        return false;
    }
    // amount is clamped to plus or minus 1e6 before the float conversion.
    const float a = float(std::clamp(amount, -1e6, 1e6));
    const int64_t t = threshold;
    const int nch = img->Bpp() / 8;
    const KitBox area = Kit_SelectionBounds(*img);
    const uint8_t* mask = img->Selection();
    const size_t w = size_t(img->Width());
    for (int32_t y = area.bottom; y < area.top; ++y) {
        if (!Kit_RowStep(img, y - area.bottom, area.top - area.bottom)) break;
        const uint8_t* s = img->Row(y);
        uint8_t* d = blurred.Row(y);
        for (int32_t x = area.left; x < area.right; ++x) {
            // Unselected pixels inside the area get their source bytes, because blurred becomes
            // the image.
            if (mask && !mask[size_t(y) * w + size_t(x)]) {
                std::memcpy(d + x * nch, s + x * nch, size_t(nch));
                continue;
            }
            for (int c = 0; c < nch; ++c) {
                const int32_t src = s[x * nch + c], diff = src - d[x * nch + c];
                // Only differences of at least t in either direction are sharpened, to src + a *
                // diff: src 120, blur 100, a 0.5 and t 10 give 130. A threshold of 0 or below
                // sharpens every byte.
                d[x * nch + c] = (diff >= t || -diff >= t) ? Kit_TruncByte(float(diff) * a + float(src)) : uint8_t(src);
            }
        }
    }
    // Outside the loop area and outside the selection the image keeps its bytes.
    for (int32_t y = 0; y < img->Height(); ++y) {
        const uint8_t* s = img->Row(y);
        uint8_t* d = blurred.Row(y);
        // Rows outside the area are copied whole; inside it, the bytes left of area.left and right
        // of area.right are copied.
        if (y < area.bottom || y >= area.top) {
            std::memcpy(d, s, img->RowSize());
        } else {
            std::memcpy(d, s, size_t(area.left * nch));
            std::memcpy(d + area.right * nch, s + area.right * nch, img->RowSize() - size_t(area.right * nch));
        }
    }
    // The image takes over blurred's pixels, which now hold the whole result.
    img->SwapPixels(blurred);
    if (!palette.empty()) Kit_DecreaseBpp(img, bpp, palette.data(), uint32_t(palette.size()));
    return true;
}

bool Kit_Filter(KitImage* img, const int32_t* kernel, int32_t size, int32_t divisor, int32_t offset) {
    if (!img->IsValid() || !kernel || size <= 0) return false;
    // A zero divisor acts as 1.
    if (divisor == 0) divisor = 1;
    Planes src;
    if (!SplitPlanes(*img, &src)) return false;
    // Kernel entry i covers pixel x + i - k2: size 3 gives -1..1, size 4 gives -2..1.
    const int64_t w = src.w, h = src.h, k2 = size / 2;
    KitImage copy;
    if (!copy.CopyFrom(*img)) return false;
    WriteSelected(&copy, [&](int32_t x, int32_t y) {
        int64_t sum[3] = {};
        for (int64_t j = 0; j < size; ++j) {
            const int32_t sy = int32_t(std::clamp<int64_t>(y + j - k2, 0, h - 1));
            for (int64_t i = 0; i < size; ++i) {
                // The kernel is size x size in row-major order; zero weights are skipped.
                const int64_t wt = kernel[j * size + i];
                if (!wt) continue;
                const size_t at = src.At(int32_t(std::clamp<int64_t>(x + i - k2, 0, w - 1)), sy);
                for (int c = 0; c < 3; ++c) sum[c] += wt * src.Plane(c)[at];
            }
        }
        uint8_t v[3];
        // The division truncates toward zero before the offset is added: sum -7, divisor 2 and
        // offset 128 give 125.
        for (int c = 0; c < 3; ++c) v[c] = Kit_ClampByte(int64_t(offset) + sum[c] / divisor);
        return KitRgb{v[0], v[1], v[2], 0};
    });
    img->Swap(copy);
    return true;
}
