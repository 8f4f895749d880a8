// Geometric transforms of the kit (see kit_transform.h).
#include "image/kit/kit_transform.h"

#include <cmath>
#include <cstring>

#include "image/kit/kit_area.h"
#include "image/kit/kit_ops.h"
#include "image/kit/kit_quantize.h"
#include "image/kit/kit_sample.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Alpha read: the plane's value inside the image, 0 outside or without one.
uint8_t AlphaAt(const KitImage& img, int64_t x, int64_t y) {
    // The plane is stored row by row with the width as stride; the position (-1, -1) that the
    // circle transforms use reads 0.
    if (!img.HasAlpha() || !img.IsInside(x, y)) return 0;
    return img.Alpha()[size_t(y) * size_t(img.Width()) + size_t(x)];
}

void SetAlpha(KitImage& img, int64_t x, int64_t y, uint8_t a) {
    if (img.HasAlpha() && img.IsInside(x, y)) img.Alpha()[size_t(y) * size_t(img.Width()) + size_t(x)] = a;
}

// Copies what (sx, sy) of `src` reads (the palette index for palette images,
// the colour without alpha otherwise) to (x, y) of `out`, then the alpha.
void CopyPixel(const KitImage& src, int64_t sx, int64_t sy, KitImage& out, int64_t x, int64_t y) {
    // Palette images copy the index itself, so no colour matching is needed.
    if (src.PaletteCount()) {
        out.SetPixelIndex(x, y, src.GetPixelIndex(sx, sy));
    } else {
        out.SetPixelColor(x, y, src.GetPixelColor(sx, sy), false);
    }
    SetAlpha(out, x, y, AlphaAt(src, sx, sy));
}

// A blank image of w x h with `img`'s depth, palette and settings, and an
// alpha plane when `img` has one.
bool MakeBlank(const KitImage& img, int64_t w, int64_t h, KitImage* out) {
    // Settings are copied before Create, so `out` carries them even when Create fails; a size
    // below 1 or a failed alpha plane also gives false.
    out->Settings() = img.Settings();
    if (w < 1 || h < 1 || !out->Create(uint64_t(w), uint64_t(h), img.Bpp(), img.Settings().formatId)) return false;
    if (img.PaletteCount()) std::memcpy(out->Palette(), img.Palette(), img.PaletteCount() * sizeof(KitRgb));
    return !img.HasAlpha() || out->AlphaCreate();
}

// The rotated result replaces the image: no selection mask, the box reset.
void TakeTurned(KitImage* img, KitImage& out) {
    // `out` is left holding the old pixels and planes.
    img->SwapPixelsAndPlanes(out);
    img->SelectionResetBox();
}

// An exact remapping: output (x, y) takes the source pixel at map(x, y),
// which is always inside.
template <typename Map> bool Remap(KitImage* img, int64_t nw, int64_t nh, Map map) {
    // map is not bounds-checked, so it must give a source position inside the image for every
    // output pixel.
    KitImage out;
    if (!MakeBlank(*img, nw, nh, &out)) {
        img->SetError("cannot make the turned image");
        return false;
    }
    const int32_t bpp = img->Bpp();
    for (int64_t y = 0; y < nh; ++y) {
        uint8_t* d = out.Row(int32_t(y));
        for (int64_t x = 0; x < nw; ++x) {
            int64_t sx, sy;
            map(x, y, &sx, &sy);
            if (bpp == 24) {
                std::memcpy(d + 3 * x, img->Row(int32_t(sy)) + 3 * sx, 3);
            } else if (bpp == 8) {
                d[x] = img->Row(int32_t(sy))[sx];
            } else {
                Kit_PutIndex(d, x, bpp, Kit_IndexAt(img->Row(int32_t(sy)), sx, bpp));
            }
            if (img->HasAlpha())
                out.Alpha()[size_t(y * nw + x)] = img->Alpha()[size_t(sy) * size_t(img->Width()) + size_t(sx)];
        }
    }
    TakeTurned(img, out);
    return true;
}

// The test is exact, so 90.0001 is no multiple of 90; fmod of -270 by 90 gives -0, which equals 0.
bool IsMultiple(double angle, double step) { return std::fmod(angle, step) == 0; }

}  // namespace

bool Kit_RotateQuarter(KitImage* img, bool clockwise) {
    if (!img->IsValid()) return false;
    const int64_t w = img->Width(), h = img->Height();
    if (clockwise) {
        // The result is h wide and w tall; with w 4, output (0, 0) reads source (3, 0), the
        // bottom-right corner.
        return Remap(img, h, w, [w](int64_t x, int64_t y, int64_t* sx, int64_t* sy) {
            *sx = w - 1 - y;
            *sy = x;
        });
    }
    // Output (0, 0) reads source (0, h - 1), the top-left corner.
    return Remap(img, h, w, [h](int64_t x, int64_t y, int64_t* sx, int64_t* sy) {
        *sx = y;
        *sy = h - 1 - x;
    });
}

bool Kit_RotateHalf(KitImage* img) {
    if (!img->IsValid()) return false;
    const int64_t w = img->Width(), h = img->Height();
    // Output (0, 0) reads source (w - 1, h - 1).
    return Remap(img, w, h, [w, h](int64_t x, int64_t y, int64_t* sx, int64_t* sy) {
        *sx = w - 1 - x;
        *sy = h - 1 - y;
    });
}

bool Kit_Skew(KitImage* img, float gx, float gy, int32_t px, int32_t py, bool interpolate) {
    if (!img->IsValid() || !std::isfinite(gx) || !std::isfinite(gy)) return false;
    KitImage copy;
    if (!copy.CopyFrom(*img)) {
        img->SetError("cannot copy the image");
        return false;
    }
    const KitBox a = Kit_SelectionBounds(*img);
    const KitRgb background{255, 255, 255, 0};
    // Reads come from the unchanged image and writes go to the copy. With gx 0.5 and py 0, row 10
    // reads from 5 pixels to the right.
    for (int64_t y = a.bottom; y < a.top; ++y) {
        if (!Kit_RowStep(img, y - a.bottom, a.top - a.bottom)) break;
        for (int64_t x = a.left; x < a.right; ++x) {
            if (!img->IsSelected(x, y)) continue;
            const double nx = double(x) + double(gx) * double(y - py);
            const double ny = double(y) + double(gy) * double(x - px);
            if (interpolate) {
                copy.SetPixelColor(x, y, Kit_InterpolatedPixel(*img, nx, ny, 2, 2, background), true);
            } else {
                CopyPixel(*img, Kit_Trunc(nx), Kit_Trunc(ny), copy, x, y);
            }
        }
    }
    img->Swap(copy);
    return true;
}

bool Kit_CircleTransform(KitImage* img, int type, int32_t radius, double factor) {
    if (!img->IsValid()) return false;
    KitImage copy;
    if (!copy.CopyFrom(*img)) {
        img->SetError("cannot copy the image");
        return false;
    }
    const KitBox a = Kit_SelectionBounds(*img);
    // With radius 0, R is the truncated distance from the integer centre to the loop area's (left,
    // bottom) corner.
    const int64_t cx = img->Width() / 2, cy = img->Height() / 2;
    double R = radius;
    if (radius == 0) {
        const double dy = double(cy - a.bottom), dx = double(cx - a.left);
        R = std::trunc(std::sqrt(dy * dy + dx * dx));
    }
    for (int64_t y = a.bottom; y < a.top; ++y) {
        if (!Kit_RowStep(img, y - a.bottom, a.top - a.bottom)) break;
        for (int64_t x = a.left; x < a.right; ++x) {
            if (!img->IsSelected(x, y)) continue;
            const double dx = double(cx - x), dy = double(cy - y);
            const double r = std::sqrt(dx * dx + dy * dy);
            int64_t sx = -1, sy = -1;
            // At distance R or more, sx and sy stay -1, an outside position.
            if (r < R) {
                // angle points from the pixel toward the centre. With R 100 and r 50, pinch reads
                // at d 25 and punch at about 70.7; twirl adds r / factor to the angle.
                double angle = std::atan2(dy, dx), d = r;
                switch (type) {
                    case 0: d = r * r / R; break;
                    case 1: d = std::sqrt(r * R); break;
                    case 2: angle += r / factor; break;
                    default: break;
                }
                if (type <= 2) {
                    sx = cx + Kit_Trunc(std::cos(angle) * d);
                    sy = cy - Kit_Trunc(std::sin(angle) * d);
                } else if (type == 3) {
                    // Cylinder maps |angle| across the loop area's right edge over a full turn,
                    // and r across its top over R.
                    sx = Kit_Trunc(std::fabs(angle * a.right / 6.2831852));
                    sy = Kit_Trunc(std::fabs(r * a.top / R));
                } else {
                    // This branch covers every type above 3: x 40 reads column 32, x 20 reads
                    // column 24, and rows stay the same.
                    sx = x + (x % 32) - 16;
                    sy = y;
                }
            }
            CopyPixel(*img, sx, sy, copy, x, y);
        }
    }
    img->Swap(copy);
    return true;
}

bool Kit_RotateSimple(KitImage* img, float angle) {
    if (!img->IsValid() || !std::isfinite(angle)) return false;
    const double deg = angle;
    // 180 and -540 give the half turn, 90 and -270 turn clockwise, and 270 and -90 turn
    // counter-clockwise; multiples of 360, 0 among them, take the general path.
    if (IsMultiple(deg, 180) && !IsMultiple(deg, 360)) return Kit_RotateHalf(img);
    if (IsMultiple(deg, 90) && !IsMultiple(deg, 180)) {
        const double a = std::fmod(deg, 360);
        return Kit_RotateQuarter(img, a == 90 || a == -270);
    }
    // 1.5707964 / 90 is about π / 180, so t is -deg in radians. At 45 degrees a 10 x 10 image has
    // corners at x 0, 7.07, 7.07 and 14.14, so nw is 14.
    const double t = -deg * 1.5707964 / 90;
    const double c = std::cos(t), s = std::sin(t);
    const double w = img->Width(), h = img->Height();
    const double cornersX[4] = {0, w * c, -h * s, w * c - h * s};
    const double cornersY[4] = {0, w * s, h * c, w * s + h * c};
    double minX = cornersX[0], maxX = minX, minY = cornersY[0], maxY = minY;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, cornersX[i]), maxX = std::max(maxX, cornersX[i]);
        minY = std::min(minY, cornersY[i]), maxY = std::max(maxY, cornersY[i]);
    }
    const int64_t nw = Kit_Floor(maxX - minX + 0.5), nh = Kit_Floor(maxY - minY + 0.5);
    KitImage out;
    if (!MakeBlank(*img, nw, nh, &out)) {
        img->SetError("cannot make the turned image");
        return false;
    }
    const int64_t x0 = Kit_Trunc(minX), x1 = Kit_Trunc(maxX), y0 = Kit_Trunc(minY), y1 = Kit_Trunc(maxY);
    // Both bounds cap the loops, so truncated box corners cannot push past nw x nh; each point
    // reads the source at its position turned back and rounded.
    for (int64_t Y = y0; Y <= y1 && Y - y0 < nh; ++Y) {
        for (int64_t X = x0; X <= x1 && X - x0 < nw; ++X) {
            const int64_t sx = Kit_Trunc(double(X) * c + double(Y) * s + 0.5);
            const int64_t sy = Kit_Trunc(double(Y) * c - double(X) * s + 0.5);
            CopyPixel(*img, sx, sy, out, X - x0, Y - y0);
        }
    }
    TakeTurned(img, out);
    return true;
}

bool Kit_Rotate(KitImage* img, float angle, int method, int border, KitRgb fill, bool optimise, bool keepSize) {
    if (!img->IsValid() || !std::isfinite(angle)) return false;
    const double deg = std::fmod(double(angle), 360.0);
    if (IsMultiple(deg, 180) && deg != 0) return Kit_RotateHalf(img);
    const double w = img->Width(), h = img->Height();
    const double c = std::cos(deg * kPi / 180), s = std::sin(deg * kPi / 180);
    // With optimise, angle 0 gives true and leaves the image untouched. On a 100 x 100 image the
    // corner lies about 140 pixels out, so 0.25 pixel allows roughly a tenth of a degree.
    if (optimise) {
        // Where the turn puts the corner (w - 0.5, h - 0.5), beside where the
        // exact turns put it.
        const double cx = (w - 0.5) * c + (h - 0.5) * s, cy = (h - 0.5) * c - (w - 0.5) * s;
        auto near = [&](double x, double y) { return std::hypot(cx - x, cy - y) < 0.25; };
        if (near(h - 0.5, 0.5 - w)) return Kit_RotateQuarter(img, true);
        if (near(0.5 - h, w - 0.5)) return Kit_RotateQuarter(img, false);
        if (near(0.5 - w, 0.5 - h)) return Kit_RotateHalf(img);
        if (near(w - 0.5, h - 0.5)) return true;
    }
    // 100 x 50 at 30 degrees: 86.6 + 25 rounds to 112 wide and 50 + 43.3 to 93 tall; the size is
    // never below 1.
    const int64_t nw =
        keepSize ? img->Width() : std::max<int64_t>(1, Kit_Floor(std::fabs(w * c) + std::fabs(h * s) + 0.5));
    const int64_t nh =
        keepSize ? img->Height() : std::max<int64_t>(1, Kit_Floor(std::fabs(w * s) + std::fabs(h * c) + 0.5));
    KitImage out;
    if (!MakeBlank(*img, nw, nh, &out)) {
        img->SetError("cannot make the turned image");
        return false;
    }
    // Output pixel centres measured from the output's centre, turned back
    // counter-clockwise onto the source's pixel grid.
    const double hw = double(nw) / 2, hh = double(nh) / 2, sw = w / 2 - 0.5, sh = h / 2 - 0.5;
    const bool direct = Kit_SampleDirect(*img, method);
    KitNearestPalette nearest(out.Palette(), out.PaletteCount());
    for (int64_t Y = 0; Y < nh; ++Y) {
        // If Kit_RowStep gives false, the part-filled result still replaces the image and the call
        // gives true.
        if (!Kit_RowStep(img, Y, nh)) break;
        const double v = double(Y) + 0.5 - hh;
        uint8_t* d = out.Row(int32_t(Y));
        for (int64_t X = 0; X < nw; ++X) {
            const double u = double(X) + 0.5 - hw;
            const double sx = u * c - v * s + sw, sy = u * s + v * c + sh;
            // When the direct sample writes the three bytes itself, the alpha write is skipped
            // too.
            if (direct && Kit_SampleInside(*img, sx, sy, method, d + 3 * X)) continue;
            const KitRgb col = Kit_InterpolatedPixel(*img, sx, sy, method, border, fill);
            if (out.Bpp() == 24) {
                d[3 * X] = col.blue, d[3 * X + 1] = col.green, d[3 * X + 2] = col.red;
            } else {
                // Other depths store the index of the nearest palette entry, keeping the palette.
                out.SetPixelIndex(X, Y, nearest.Index(col));
            }
            SetAlpha(out, X, Y, col.alpha);
        }
    }
    TakeTurned(img, out);
    return true;
}
