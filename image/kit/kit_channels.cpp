// Channel splits. The linear ones take single-precision coefficients; a sum
// of three such coefficients times 8-bit values is exact in a double (each
// product needs at most 36 bits), so the per-channel tables below give the
// same sums as extended precision. Only XYZ's Z, whose sum is scaled once
// more, is formed in long double.
#include "image/kit/kit_channels.h"

#include <algorithm>
#include <vector>

#include "image/kit/kit_bytes.h"

namespace {

// Drops the fraction (toward zero), then limits to 0..255.
uint8_t Truncate(long double v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 256) return 255;
    return uint8_t(int(v));
}

// Weighted sums over a table per channel: table[c][v] = coefficient * v.
struct Linear {
    double r[256], g[256], b[256];
    Linear(float cr, float cg, float cb) {
        for (int v = 0; v < 256; ++v) r[v] = double(cr) * v, g[v] = double(cg) * v, b[v] = double(cb) * v;
    }
    double operator()(uint8_t R, uint8_t G, uint8_t B) const { return r[R] + g[G] + b[B]; }
};

const Linear& YuvY() {
    static const Linear t(0.299f, 0.587f, 0.114f);
    return t;
}
const Linear& YiqY() {
    static const Linear t(0.2992f, 0.5868f, 0.114f);
    return t;
}
const Linear& YiqI() {
    static const Linear t(0.596f, -0.2742f, -0.3219f);
    return t;
}
const Linear& YiqQ() {
    static const Linear t(0.2109f, -0.5229f, 0.312f);
    return t;
}
const Linear& XyzX() {
    static const Linear t(0.412453f, 0.35758f, 0.180423f);
    return t;
}
const Linear& XyzY() {
    static const Linear t(0.212671f, 0.71516f, 0.072169f);
    return t;
}
const Linear& XyzZ() {
    static const Linear t(0.019334f, 0.119193f, 0.950227f);
    return t;
}

void Hsl(int R, int G, int B, uint8_t* out) {
    const int mx = std::max({R, G, B}), mn = std::min({R, G, B});
    const int d = mx - mn, sum = mx + mn;
    const int L = (sum + 1) >> 1;
    int H = 170, S = 0;
    if (d != 0) {
        S = L <= 127 ? (d * 255 + sum / 2) / sum : (d * 255 + (510 - sum) / 2) / (510 - sum);
        const int Rd = ((mx - R) * 42 + d / 2) / d;
        const int Gd = ((mx - G) * 42 + d / 2) / d;
        const int Bd = ((mx - B) * 42 + d / 2) / d;
        H = R == mx ? Bd - Gd : G == mx ? 85 + Rd - Bd : 170 + Gd - Rd;
    }
    out[0] = uint8_t(H);  // the low byte: a negative hue adds 256
    out[1] = uint8_t(S);
    out[2] = uint8_t(L);
}

}  // namespace

int Kit_SplitChannels(KitSplit kind) { return kind == KitSplit::Cmyk ? 4 : 3; }

void Kit_SplitPixel(KitSplit kind, uint8_t r, uint8_t g, uint8_t b, uint8_t* out) {
    switch (kind) {
        case KitSplit::Rgb: out[0] = r, out[1] = g, out[2] = b; break;
        case KitSplit::Cmyk:
            out[0] = uint8_t(255 - r), out[1] = uint8_t(255 - g), out[2] = uint8_t(255 - b);
            out[3] = uint8_t((117 * b + 601 * g + 306 * r) >> 10);
            break;
        case KitSplit::Hsl: Hsl(r, g, b, out); break;
        case KitSplit::Xyz:
            out[0] = Truncate(XyzX()(r, g, b));
            out[1] = Truncate(XyzY()(r, g, b));
            out[2] = Truncate((long double)XyzZ()(r, g, b) * (long double)0.9184837f);
            break;
        case KitSplit::Yiq:
            out[0] = Truncate(YiqY()(r, g, b));
            out[1] = Truncate(YiqI()(r, g, b) + 128.0);
            out[2] = Truncate(YiqQ()(r, g, b) + 128.0);
            break;
        case KitSplit::Yuv: {
            const uint8_t y = Truncate(YuvY()(r, g, b));
            out[0] = y;
            // U and V use the truncated Y.
            out[1] = Truncate(double(int(b) - int(y)) * double(0.565f) + 128.0);
            out[2] = Truncate(double(int(r) - int(y)) * double(0.713f) + 128.0);
            break;
        }
    }
}

namespace {

// The rows of a 24-bit source, one kind at a time.
template <KitSplit Kind> void SplitRows(const KitImage& src, KitImage* const* out, int n) {
    const int32_t w = src.Width();
    uint8_t v[4];
    for (int32_t y = 0; y < src.Height(); ++y) {
        uint8_t* rows[4];
        for (int c = 0; c < n; ++c) rows[c] = out[c]->Row(y);
        const uint8_t* p = src.Row(y);
        for (int32_t x = 0; x < w; ++x, p += 3) {
            Kit_SplitPixel(Kind, p[2], p[1], p[0], v);
            for (int c = 0; c < n; ++c) rows[c][x] = v[c];
        }
    }
}

}  // namespace

bool Kit_Split(const KitImage& src, KitSplit kind, KitImage* const* out) {
    const int n = Kit_SplitChannels(kind);
    for (int c = 0; c < n; ++c) out[c]->Destroy();
    if (!src.IsValid()) return false;
    const int32_t w = src.Width(), h = src.Height();
    for (int c = 0; c < n; ++c) {
        if (!out[c]->Create(uint64_t(w), uint64_t(h), 8, IMAGE_FORMAT_UNKNOWN)) {
            for (int k = 0; k < n; ++k) out[k]->Destroy();
            return false;
        }
        out[c]->Settings().formatId = IMAGE_FORMAT_UNKNOWN;
        out[c]->SetGreyPalette();
    }
    if (src.Bpp() == 24) {
        switch (kind) {
            case KitSplit::Rgb: SplitRows<KitSplit::Rgb>(src, out, n); break;
            case KitSplit::Cmyk: SplitRows<KitSplit::Cmyk>(src, out, n); break;
            case KitSplit::Hsl: SplitRows<KitSplit::Hsl>(src, out, n); break;
            case KitSplit::Xyz: SplitRows<KitSplit::Xyz>(src, out, n); break;
            case KitSplit::Yiq: SplitRows<KitSplit::Yiq>(src, out, n); break;
            case KitSplit::Yuv: SplitRows<KitSplit::Yuv>(src, out, n); break;
        }
        return true;
    }
    // Palette images: each entry's channels once.
    uint8_t entry[256][4];
    for (uint32_t i = 0; i < src.PaletteCount(); ++i) {
        const KitRgb& p = src.Palette()[i];
        Kit_SplitPixel(kind, p.red, p.green, p.blue, entry[i]);
    }
    std::vector<uint8_t> index(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        Kit_RowIndices(src, y, index.data());
        for (int c = 0; c < n; ++c) {
            uint8_t* row = out[c]->Row(y);
            for (int32_t x = 0; x < w; ++x) row[x] = entry[index[size_t(x)]][c];
        }
    }
    return true;
}
