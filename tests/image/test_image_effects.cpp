// Transforms, effects and colour reduction in process: the pixel mappings
// and constants stated for them, checked on small hand-made images; the fast
// paths against direct implementations of their definitions; and every
// operation on degenerate images with hostile parameters (run under the
// sanitizers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "builtins/runtime_lib.h"
#include "image/image_effects.h"
#include "image/image_tools.h"
#include "image/image_tools_effects.h"
#include "image/kit/kit_effects.h"
#include "image/kit/kit_ops.h"
#include "image/kit/kit_quantize.h"
#include "image/kit/kit_selection.h"
#include "image/kit/kit_transform.h"

namespace {

using ColourAt = std::function<KitRgb(int32_t, int32_t)>;

// A 24-bit image whose pixel (x, y) has the colour f(x, y).
void Make24(KitImage* img, int32_t w, int32_t h, const ColourAt& f) {
    // Create takes the width and height as unsigned 64-bit values, so the signed test sizes are
    // widened first. A failed ASSERT here returns from Make24 only, not from the calling test.
    ASSERT_TRUE(img->Create(uint64_t(w), uint64_t(h), 24, IMAGE_FORMAT_UNKNOWN));
    // f is called once per pixel, with rows outer and columns inner. A generator that keeps state,
    // like the one in MakeRandom, therefore fills the image in exactly this order.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) img->SetPixelColor(x, y, f(x, y), false);
}

// Every pixel names its position: blue x, green y (images up to 256 x 256).
KitRgb Position(int32_t x, int32_t y) { return KitRgb{uint8_t(x), uint8_t(y), 7, 0}; }

// The same seed gives the same image on every run, so a failing case can be repeated. The lambda
// ignores the position and draws three values per pixel, blue first, because a braced list is
// evaluated left to right.
void MakeRandom(KitImage* img, int32_t w, int32_t h, uint32_t seed, int levels = 256) {
    std::mt19937 rng(seed);
    Make24(img, w, h, [&](int32_t, int32_t) {
        // Each channel is one of `levels` evenly spaced values: the draw modulo levels is
        // multiplied by 255 / (levels - 1). With levels 3 the step is 127, giving 0, 127 or 254;
        // with 256 the step is 1 and every value can occur; with 1 the draw is always 0. The max
        // keeps the divisor at least 1.
        auto v = [&]() { return uint8_t(rng() % uint32_t(levels) * (255 / std::max(1, levels - 1))); };
        return KitRgb{v(), v(), v(), 0};
    });
}

// Selects the rectangle [left, right) x [bottom, top) (mask and box).
void Select(KitImage* img, int32_t left, int32_t bottom, int32_t right, int32_t top) {
    // Kit_SelectionAddRect takes inclusive right and top edges, hence the minus one. Select(img,
    // 2, 3, 6, 7) marks columns 2 to 5 and rows 3 to 6, the 4 x 4 area the crop test expects.
    Kit_SelectionAddRect(img, left, bottom, right - 1, top - 1);
    ASSERT_TRUE(img->HasSelection());
}

// Alpha is left out of the comparison; tests that care about alpha check the plane on their own.
bool Same(KitRgb a, KitRgb b) { return a.blue == b.blue && a.green == b.green && a.red == b.red; }

::testing::AssertionResult SameColour(KitRgb a, KitRgb b) {
    // Returning an AssertionResult lets EXPECT_TRUE print both colours, as red, green, blue, when
    // they differ.
    if (Same(a, b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << int(a.red) << "," << int(a.green) << "," << int(a.blue) << ") vs ("
                                         << int(b.red) << "," << int(b.green) << "," << int(b.blue) << ")";
}

// Number of pixels whose colour differs.
int DifferentPixels(const KitImage& a, const KitImage& b) {
    // A size mismatch gives -1 instead of reading pixels beyond the smaller image, so any
    // EXPECT_EQ against 0 fails.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
    int n = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) n += !Same(a.GetPixelColor(x, y), b.GetPixelColor(x, y));
    return n;
}

// ---------------------------------------------------------------- transforms

TEST(ImageTransforms, CircleTransformsReadTheirSourcePixels) {
    // Position gives every pixel of the 100 x 100 image a distinct colour, so the colour found
    // after a transform tells which source pixel was read.
    KitImage src;
    Make24(&src, 100, 100, Position);
    struct Case {
        int type;
        int32_t radius, x, y, sx, sy;  // pixel (x, y) takes the colour of (sx, sy)
    };
    const Case cases[] = {
        {0, 50, 60, 50, 48, 50},                           // pinch: d = 10^2 / 50 = 2, mirrored left to right
        {0, 50, 49, 50, 50, 50}, {0, 50, 50, 0, 0, 0},     // at the radius: the outside read, pixel (0, 0)
        {0, 50, 99, 99, 0, 0},   {2, 0, 60, 50, 58, 45},   // twirl, radius 0 -> 70: turned by 10 radians
        {2, 0, 50, 40, 55, 58},  {2, 0, 0, 0, 0, 0},       // distance 70.7: outside the radius
        {2, 0, 0, 99, 0, 0},     {4, 50, 40, 50, 32, 50},  // bathroom: x + x mod 32 - 16
        {4, 50, 40, 40, 32, 40}, {4, 70, 10, 50, 4, 50},
        {1, 50, 60, 50, 28, 50},  // punch at the same spot: d = sqrt(10 * 50) = 22.4
    };
    // Each case starts from a fresh copy of the source, so one transform never feeds the next.
    for (const Case& c : cases) {
        KitImage img;
        ASSERT_TRUE(img.CopyFrom(src));
        // The argument after the image picks the transform by number (0 pinch, 1 punch, 2 twirl, 3
        // cylinder, 4 bathroom), as the case comments name them.
        ASSERT_TRUE(Kit_CircleTransform(&img, c.type, c.radius, 1.0));
        EXPECT_TRUE(SameColour(img.GetPixelColor(c.x, c.y), src.GetPixelColor(c.sx, c.sy)))
            << "type " << c.type << " pixel " << c.x << "," << c.y;
    }
    // Cylinder and the selection: only the selected pixels move, and a
    // palette image copies indices.
    KitImage pal;
    // Index x + 40 * (y % 4) stays below 160, so it fits the 8-bit palette. It differs for every
    // column and for every row within a group of four, so a moved pixel shows up as a changed
    // index.
    ASSERT_TRUE(pal.Create(40, 40, 8, IMAGE_FORMAT_UNKNOWN));
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) pal.SetPixelIndex(x, y, uint8_t(x + 40 * (y % 4)));
    KitImage before;
    ASSERT_TRUE(before.CopyFrom(pal));
    Select(&pal, 5, 5, 15, 15);
    // Type 3 with radius 0 is the cylinder; only pixels inside the selected square, columns and
    // rows 5 to 14, may change.
    ASSERT_TRUE(Kit_CircleTransform(&pal, 3, 0, 1.0));
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            if (x >= 5 && x < 15 && y >= 5 && y < 15) continue;
            ASSERT_EQ(pal.GetPixelIndex(x, y), before.GetPixelIndex(x, y));
        }
    }
    // (10, 10): dx = dy = 10, r = 14.1 < R = trunc(sqrt(15^2 + 15^2)) = 21;
    // source (trunc(|atan2(10, 10) * 15 / 2 pi|), trunc(r * 15 / 21)) = (1, 10).
    EXPECT_EQ(pal.GetPixelIndex(10, 10), before.GetPixelIndex(1, 10));
    // The transform leaves the selection in place.
    EXPECT_TRUE(pal.HasSelection());
}

TEST(ImageTransforms, Skew) {
    KitImage src, img;
    Make24(&src, 20, 10, Position);
    ASSERT_TRUE(src.AlphaCreate(200));
    ASSERT_TRUE(img.CopyFrom(src));
    // With the first two arguments 0 nothing may move, even though the next two are 3 and 4 and
    // interpolation is on.
    ASSERT_TRUE(Kit_Skew(&img, 0, 0, 3, 4, true));
    EXPECT_EQ(DifferentPixels(img, src), 0);
    ASSERT_TRUE(img.CopyFrom(src));
    // A first argument of 1 shifts each row by its own index: pixel (x, y) reads (x + y, y). For
    // (15, 7) that is column 22, past the 20-pixel width, so the pixel takes the colour of (0, 0).
    ASSERT_TRUE(Kit_Skew(&img, 1.0f, 0, 0, 0, false));
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            const bool inside = x + y < 20;
            ASSERT_TRUE(SameColour(img.GetPixelColor(x, y), src.GetPixelColor(inside ? x + y : 0, inside ? y : 0)));
            // The alpha read outside the image is 0.
            ASSERT_EQ(img.Alpha()[y * 20 + x], inside ? 200 : 0);
        }
    }
    // Interpolated half-pixel steps average two neighbours.
    ASSERT_TRUE(img.CopyFrom(src));
    ASSERT_TRUE(Kit_Skew(&img, 0.5f, 0, 0, 0, true));
    EXPECT_EQ(img.GetPixelColor(2, 1).blue, 3);  // between x 2 and 3: 2.5 rounds up
    // A NaN argument is refused and the call returns false.
    EXPECT_FALSE(Kit_Skew(&img, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, true));
}

TEST(ImageTransforms, CropToTheSelectionBox) {
    KitImage img;
    Make24(&img, 10, 10, Position);
    Select(&img, 2, 3, 6, 7);
    ImageTools tools;
    // Swap exchanges the prepared image with the one inside the ImageTools object, so the crop
    // runs on the selected pattern.
    tools.Image().Swap(img);
    ImageTools_TransCrop(tools);
    KitImage& out = tools.Image();
    ASSERT_EQ(out.Width(), 4);
    ASSERT_EQ(out.Height(), 4);
    EXPECT_TRUE(SameColour(out.GetPixelColor(0, 0), Position(2, 3)));
    EXPECT_TRUE(SameColour(out.GetPixelColor(3, 3), Position(5, 6)));
    EXPECT_FALSE(out.HasSelection());
    // After the crop the selection is gone, and the stored box has left 4 and right 0, with left
    // beyond right.
    const KitBox cleared = out.Settings().selectionBox;
    EXPECT_EQ(cleared.left, 4);
    EXPECT_EQ(cleared.right, 0);
    // The cleared box is the whole image; a box never set keeps it too.
    ImageTools_TransCrop(tools);
    EXPECT_EQ(out.Width() * out.Height(), 16);
    out.Settings().selectionBox = KitBox{};
    ImageTools_TransCrop(tools);
    EXPECT_EQ(out.Width() * out.Height(), 16);
}

TEST(ImageTransforms, ExactTurns) {
    KitImage src;
    Make24(&src, 7, 5, Position);
    ASSERT_TRUE(src.AlphaCreate());
    // Alpha i numbers the pixels row by row in the 7-wide image. After a turn, the alpha at output
    // (x, y) must therefore be sy * 7 + sx of its source.
    for (int i = 0; i < 35; ++i) src.Alpha()[i] = uint8_t(i);
    struct Case {
        float angle;
        int32_t w, h;
        std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> from;  // output -> source
    };
    // 180, -180 and 540 must all give the same half turn, and -270 must match 90. For 90 the
    // output is 5 x 7, and output (0, 0) reads source (6, 0).
    const Case cases[] = {
        {180, 7, 5, [](int32_t x, int32_t y) { return std::make_pair(6 - x, 4 - y); }},
        {-180, 7, 5, [](int32_t x, int32_t y) { return std::make_pair(6 - x, 4 - y); }},
        {540, 7, 5, [](int32_t x, int32_t y) { return std::make_pair(6 - x, 4 - y); }},
        {90, 5, 7, [](int32_t x, int32_t y) { return std::make_pair(6 - y, x); }},  // clockwise as shown
        {-270, 5, 7, [](int32_t x, int32_t y) { return std::make_pair(6 - y, x); }},
        {-90, 5, 7, [](int32_t x, int32_t y) { return std::make_pair(y, 4 - x); }},
        {0, 7, 5, [](int32_t x, int32_t y) { return std::make_pair(x, y); }},
    };
    for (const Case& c : cases) {
        // The simple rotation, and the rotation by any angle (nearest and
        // bilinear, with and without the right-angle shortcut).
        for (int variant = 0; variant < 4; ++variant) {
            KitImage img;
            ASSERT_TRUE(img.CopyFrom(src));
            // The 2 x 2 selection at (1, 1) is expected to be gone after every turn except 0
            // degrees with the shortcut.
            Select(&img, 1, 1, 3, 3);
            // Variant 0 uses Kit_RotateSimple; variants 1 and 2 pass methods 1 and 2 to
            // Kit_Rotate, and variant 3 is method 2 with the shortcut flag set. Bilinear reads
            // must still land on whole pixels at right angles, since every result is compared
            // exactly.
            if (variant == 0) {
                ASSERT_TRUE(Kit_RotateSimple(&img, c.angle));
            } else {
                ASSERT_TRUE(Kit_Rotate(&img, c.angle, variant == 1 ? 1 : 2, 0, KitRgb{}, variant == 3, false));
            }
            ASSERT_EQ(img.Width(), c.w) << c.angle << " variant " << variant;
            ASSERT_EQ(img.Height(), c.h);
            // (The right-angle shortcut makes no turn at all for 0 degrees.)
            EXPECT_EQ(img.HasSelection(), c.angle == 0 && variant == 3);
            for (int32_t y = 0; y < c.h; ++y) {
                for (int32_t x = 0; x < c.w; ++x) {
                    const auto [sx, sy] = c.from(x, y);
                    ASSERT_TRUE(SameColour(img.GetPixelColor(x, y), Position(sx, sy)))
                        << c.angle << " variant " << variant << " at " << x << "," << y;
                    ASSERT_EQ(img.Alpha()[y * c.w + x], sy * 7 + sx);
                }
            }
        }
    }
    // Quarter turns of packed palette rows.
    KitImage pal;
    // A 1-bit row of 9 pixels runs into a second byte, so the packed reads and writes must cross a
    // byte border. Row 1 alternates indices 0 and 1.
    ASSERT_TRUE(pal.Create(9, 3, 1, IMAGE_FORMAT_UNKNOWN));
    for (int32_t x = 0; x < 9; ++x) pal.SetPixelIndex(x, 1, uint8_t(x & 1));
    ASSERT_TRUE(Kit_RotateQuarter(&pal, true));
    ASSERT_EQ(pal.Width(), 3);
    // After the turn the image is 3 wide and 9 high, and column 1 holds old row 1 in reverse. New
    // row y comes from old column 8 - y, so row 0 holds index 0 from column 8.
    for (int32_t y = 0; y < 9; ++y) EXPECT_EQ(pal.GetPixelIndex(1, y), (8 - y) & 1);
}

TEST(ImageTransforms, RotationByAnyAngle) {
    KitImage src;
    // The image is 31 x 17, with odd sides and random colours, so any misplaced sample changes a
    // pixel.
    MakeRandom(&src, 31, 17, 5);
    // The same image with an alpha plane takes the general read for every
    // pixel; the colours must agree with the fast 24-bit read.
    KitImage withAlpha;
    ASSERT_TRUE(withAlpha.CopyFrom(src));
    ASSERT_TRUE(withAlpha.AlphaCreate());
    // Three angles, three methods and two border values are tried, each rotated once without and
    // once with the alpha plane, with the same fill colour for both.
    for (float angle : {30.0f, -17.5f, 123.0f}) {
        for (int method : {1, 2, 0}) {
            for (int border : {0, 5}) {
                KitImage a, b;
                ASSERT_TRUE(a.CopyFrom(src));
                ASSERT_TRUE(b.CopyFrom(withAlpha));
                const KitRgb fill{1, 2, 3, 0};
                ASSERT_TRUE(Kit_Rotate(&a, angle, method, border, fill, true, false));
                ASSERT_TRUE(Kit_Rotate(&b, angle, method, border, fill, true, false));
                EXPECT_EQ(DifferentPixels(a, b), 0) << angle << " " << method << " " << border;
            }
        }
    }
    // The same for the enlarging resize.
    for (int method : {1, 2, 3}) {
        // Resizing 31 x 17 up to 50 x 40 with methods 1 to 3 must likewise not depend on the alpha
        // plane.
        KitImage a, b;
        ASSERT_TRUE(a.CopyFrom(src));
        ASSERT_TRUE(b.CopyFrom(withAlpha));
        Kit_Resize(&a, 50, 40, method, 0);
        Kit_Resize(&b, 50, 40, method, 0);
        EXPECT_EQ(DifferentPixels(a, b), 0) << "resize method " << method;
    }
    // 30 degrees: the turned box; corners outside take the replacement colour,
    // with alpha 0 in mode 3 when there is an alpha plane.
    KitImage img;
    ASSERT_TRUE(img.CopyFrom(withAlpha));
    ASSERT_TRUE(Kit_Rotate(&img, 30, 2, 3, KitRgb{10, 20, 30, 0}, false, false));
    EXPECT_EQ(img.Width(), 35);   // 31 cos 30 + 17 sin 30 = 35.3
    EXPECT_EQ(img.Height(), 30);  // 31 sin 30 + 17 cos 30 = 30.2
    EXPECT_TRUE(SameColour(img.GetPixelColor(0, 0), KitRgb{10, 20, 30, 0}));
    EXPECT_EQ(img.Alpha()[0], 0);
    // Pixel (17, 15) lies near the centre of the 35 x 30 result, inside the turned source, so it
    // carries the source alpha, which is 255 here.
    EXPECT_EQ(img.Alpha()[size_t(15 * 35 + 17)], 255);
    // Keep size; a palette image keeps its depth and palette.
    KitImage pal;
    ASSERT_TRUE(pal.Create(12, 8, 4, IMAGE_FORMAT_UNKNOWN));
    for (uint32_t i = 0; i < 16; ++i) pal.Palette()[i] = KitRgb{uint8_t(i * 16), uint8_t(255 - i * 16), 0, 0};
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 12; ++x) pal.SetPixelIndex(x, y, uint8_t((x + y) & 15));
    // Angle 45 with the last flag set keeps the 12 x 8 size.
    ASSERT_TRUE(Kit_Rotate(&pal, 45, 2, 5, KitRgb{}, false, true));
    EXPECT_EQ(pal.Width(), 12);
    EXPECT_EQ(pal.Height(), 8);
    EXPECT_EQ(pal.Bpp(), 4);
    // Entry 3 still holds its blue of 3 * 16 = 48, so the palette was not rebuilt.
    EXPECT_EQ(pal.Palette()[3].blue, 48);
    // An infinite angle is refused and the call returns false.
    EXPECT_FALSE(Kit_Rotate(&pal, std::numeric_limits<float>::infinity(), 1, 0, KitRgb{}, false, false));
}

TEST(ImageTransforms, Rotate3DAndWave) {
    int64_t r = 10, g = 20, b = 30;
    // A 90-degree turn about the first axis keeps r and takes (g, b) = (20, 30) to (-30, 20).
    // These are g cos - b sin and g sin + b cos with cos 0 and sin 1.
    ImageEffect_RotatePoint3D(90, &r, 0, &g, 0, &b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, -30);
    EXPECT_EQ(b, 20);

    KitImage src;
    // Only pixel (1, 2) differs: blue 30, green 20, red 10. Mode 0 at 90 degrees turns its green
    // and blue as above. Green -30 is kept as its low byte, 226, while blue becomes 20 and red
    // stays 10.
    Make24(&src, 6, 4, [](int32_t x, int32_t y) { return x == 1 && y == 2 ? KitRgb{30, 20, 10, 0} : Position(x, y); });
    for (int mode : {0, 1, 5}) {
        KitImage img;
        ASSERT_TRUE(img.CopyFrom(src));
        ASSERT_TRUE(img.AlphaCreate());
        // The selection covers only (0, 0) to (1, 1), yet pixel (1, 2) outside it changes in mode
        // 0. Both the selection and the alpha plane are dropped in every mode.
        Select(&img, 0, 0, 2, 2);
        ImageEffect_Rotate3D(&img, mode, mode == 0 ? 90.0f : 0.0f, 0, 0);
        EXPECT_FALSE(img.HasAlpha());
        EXPECT_FALSE(img.HasSelection());
        if (mode == 0) {
            EXPECT_TRUE(SameColour(img.GetPixelColor(1, 2), KitRgb{20, 226, 10, 0}));
        } else {
            // Modes 1 and 5 with all angles 0 must leave every colour as it was.
            EXPECT_EQ(DifferentPixels(img, src), 0) << "mode " << mode;
        }
    }

    KitImage wave, column;
    Make24(&column, 100, 100, Position);
    ASSERT_TRUE(wave.CopyFrom(column));
    // Amplitude 0 moves nothing.
    ImageEffect_Wave(&wave, 0, 20);
    EXPECT_EQ(DifferentPixels(wave, column), 0);
    ImageEffect_Wave(&wave, 10, 20);  // A = 10 * 75 * 100 / 10000 = 7
    const KitRgb white{255, 255, 255, 0};
    for (int32_t y = 0; y < 100; ++y) {
        // Column 0 moves down by 7 rows; its top 7 rows become white.
        ASSERT_TRUE(SameColour(wave.GetPixelColor(0, y), y < 93 ? Position(0, y + 7) : white)) << y;
        // Column 50 (cos pi = -1, e = 0) keeps its rows but the painted bottom 7.
        ASSERT_TRUE(SameColour(wave.GetPixelColor(50, y), y < 7 ? white : Position(50, y))) << y;
    }
    ImageEffect_Wave(&wave, -1, 0);  // A wraps to a huge value: everything white
    EXPECT_TRUE(SameColour(wave.GetPixelColor(40, 60), white));
}

// ----------------------------------------------------------- colour and tone

TEST(ImageEffects, EnhancedRGB) {
    KitImage src;
    Make24(&src, 4, 1, [](int32_t x, int32_t) {
        const uint8_t reds[] = {200, 127, 129, 10};
        return KitRgb{5, 6, reds[x], 0};
    });
    struct Case {
        int32_t flags;
        int32_t mode;
        uint8_t reds[4];
    };
    const Case cases[] = {
        {1 + 16, 0, {0, 127, 0, 10}},      // red >= 128 -> red 0
        {1 + 16, 1, {200, 0, 0, 10}},      // odd red -> red 0
        {1 + 16, 0x100, {0, 127, 0, 10}},  // the mode is its low byte
        {16, 0, {200, 127, 129, 10}},      // no test flag: no match
        {4 + 16, 1, {0, 0, 0, 0}},         // blue 5 is odd everywhere
    };
    for (const Case& c : cases) {
        ImageTools t;
        ASSERT_TRUE(t.Image().CopyFrom(src));
        ASSERT_TRUE(t.Image().AlphaCreate());
        Select(&t.Image(), 0, 0, 1, 1);
        // Only pixel (0, 0) is selected, but the expected reds change at x = 1 and 2 as well, so
        // the whole image is processed; the selection and alpha plane are then removed. The last
        // argument evaluates to 0x030200.
        ImageTools_TransEnhancedRGB(t, c.flags, c.mode, 0x00030201 & 0xFFFF00);
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(t.Image().GetPixelColor(x, 0).red, c.reds[x]) << c.flags << " " << x;
        EXPECT_FALSE(t.Image().HasSelection());
        EXPECT_FALSE(t.Image().HasAlpha());
    }

    ImageTools t;
    Make24(&t.Image(), 2, 1, [](int32_t x, int32_t) { return x ? KitRgb{60, 40, 20, 0} : KitRgb{30, 20, 10, 0}; });
    // Pixel 0 is blue 30, green 20, red 10, and pixel 1 is twice that. Flags 7 with mode 2 average
    // all six channel values: 180 / 6 = 30. The next lines show flag 1 reading red, 4 blue and 8
    // alpha, with mode 1 taking a row and mode 0 a column chosen by the last argument.
    EXPECT_EQ(ImageTools_GetEnhancedRGBAvg(t, 7, 2, 0), 30);
    EXPECT_EQ(ImageTools_GetEnhancedRGBAvg(t, 0, 2, 0), 0);
    EXPECT_EQ(ImageTools_GetEnhancedRGBAvg(t, 8, 2, 0), 0);    // no alpha plane
    EXPECT_EQ(ImageTools_GetEnhancedRGBAvg(t, 1, 1, 0), 15);   // row 0 reds
    EXPECT_EQ(ImageTools_GetEnhancedRGBAvg(t, 4, 0, 1), 60);   // column 1 blue
    EXPECT_EQ(ImageTools_GetEnhancedRGBAvg(t, 1, 0, 99), 10);  // outside: pixel (0, 0)
    ImageTools none;
    // An ImageTools holding no image averages to 0.
    EXPECT_EQ(ImageTools_GetEnhancedRGBAvg(none, 7, 2, 0), 0);
}

TEST(ImageEffects, LookupTables) {
    uint8_t t[256];
    struct Case {
        int32_t brightness, contrast;
        int v, expect;
    };
    // Brightness alone adds and clamps to 0..255: 250 + 10 gives 255, and 200 - 100 gives 100.
    // Contrast -100 flattens everything to 128. The INT32 extremes must come out saturated at 0 or
    // 255.
    const Case cases[] = {
        {10, 0, 250, 255},
        {10, 0, 0, 10},
        {-300, 0, 255, 0},
        {-100, 0, 200, 100},
        {0, -100, 0, 128},
        {0, -100, 255, 128},
        {0, 100, 100, 72},
        {0, 100, 200, 255},
        {0, -30, 133, 132},  // 128 + 5 * 70 / 100 + 0.5 = 132 exactly, not 131
        {INT32_MAX, INT32_MAX, 255, 255},
        {INT32_MAX, INT32_MAX, 1, 0},
        {INT32_MIN, 0, 255, 0},
        {0, INT32_MIN, 0, 255},
    };
    for (const Case& c : cases) {
        // The table is refilled for each case, so values from one case never carry into the next.
        Kit_LightTable(c.brightness, c.contrast, t);
        EXPECT_EQ(t[c.v], c.expect) << c.brightness << " " << c.contrast << " " << c.v;
    }
    ASSERT_TRUE(Kit_GammaTable(2.0, t));
    // Gamma 2: 255 times (64 / 255) to the power 1/2 is 127.7, and the table holds 127.
    EXPECT_EQ(t[64], 127);
    EXPECT_EQ(t[255], 255);
    ASSERT_TRUE(Kit_GammaTable(1.0, t));
    for (int v = 0; v < 256; ++v) ASSERT_EQ(t[v], v);
    ASSERT_TRUE(Kit_GammaTable(1e-30, t));  // 255^(1e30) overflows
    EXPECT_EQ(t[255], 255);
    EXPECT_EQ(t[254], 0);
    // Gamma 0, a negative gamma or NaN produces no table, and the call returns false.
    EXPECT_FALSE(Kit_GammaTable(0, t));
    EXPECT_FALSE(Kit_GammaTable(-1, t));
    EXPECT_FALSE(Kit_GammaTable(std::nan(""), t));

    // 24 bits with a mask: only the selected pixels, alpha kept.
    KitImage img;
    Make24(&img, 3, 1, [](int32_t, int32_t) { return KitRgb{100, 100, 100, 0}; });
    ASSERT_TRUE(img.AlphaCreate(9));
    // Only the middle pixel of the three is selected.
    Select(&img, 1, 0, 2, 1);
    ASSERT_TRUE(Kit_Light(&img, 10, 0));
    EXPECT_EQ(img.GetPixelColor(0, 0).red, 100);
    EXPECT_EQ(img.GetPixelColor(1, 0).red, 110);
    // The alpha of 9 is read back through the pixel's alpha field and is not touched by the
    // brightness step.
    EXPECT_EQ(img.GetPixelColor(1, 0).alpha, 9);
    // A grey 8-bit image with a mask maps indices; a 4-bit palette maps its
    // entries; a 1-bit black and white image comes back as 8-bit grey.
    KitImage grey;
    ASSERT_TRUE(grey.Create(2, 1, 8, IMAGE_FORMAT_UNKNOWN));
    grey.SetGreyPalette();
    grey.SetPixelIndex(0, 0, 50), grey.SetPixelIndex(1, 0, 50);
    Select(&grey, 0, 0, 1, 1);
    ASSERT_TRUE(Kit_Light(&grey, 10, 0));
    EXPECT_EQ(grey.GetPixelIndex(0, 0), 60);
    EXPECT_EQ(grey.GetPixelIndex(1, 0), 50);
    KitImage pal;
    ASSERT_TRUE(pal.Create(2, 1, 4, IMAGE_FORMAT_UNKNOWN));
    pal.Palette()[1] = KitRgb{10, 20, 30, 0};
    pal.SetPixelIndex(1, 0, 1);
    // With no selection the 4-bit image keeps its depth, and each channel of entry 1 rises by 10:
    // (10, 20, 30) becomes (20, 30, 40).
    ASSERT_TRUE(Kit_Light(&pal, 10, 0));
    EXPECT_EQ(pal.Bpp(), 4);
    EXPECT_TRUE(SameColour(pal.Palette()[1], KitRgb{20, 30, 40, 0}));
    KitImage bw;
    ASSERT_TRUE(bw.Create(9, 1, 1, IMAGE_FORMAT_UNKNOWN));
    bw.SetGreyPalette();
    bw.SetPixelIndex(8, 0, 1);
    // The 9-pixel 1-bit row spans two bytes. At the new depth of 8 bits, index 0 becomes grey 10
    // and index 1 becomes 255 + 10, clamped to 255.
    ASSERT_TRUE(Kit_Light(&bw, 10, 0));
    EXPECT_EQ(bw.Bpp(), 8);
    EXPECT_EQ(bw.GetPixelIndex(0, 0), 10);
    EXPECT_EQ(bw.GetPixelIndex(8, 0), 255);
}

TEST(ImageEffects, ThresholdColourShiftAndNoise) {
    ImageTools t;
    Make24(&t.Image(), 3, 1, [](int32_t x, int32_t) {
        const uint8_t v[] = {128, 129, 200};
        return KitRgb{v[x], v[x], v[x], 0};
    });
    // Format, resolution and alpha are set first so the checks below can see the threshold reset
    // them: type unknown, 96 dpi and no alpha plane.
    t.Image().Settings().formatId = IMAGE_FORMAT_JPEG;
    t.Image().SetXDpi(300);
    ASSERT_TRUE(t.Image().AlphaCreate());
    ASSERT_TRUE(ImageTools_EffectThreshold(t, 128));
    EXPECT_EQ(t.Image().Bpp(), 1);
    EXPECT_EQ(t.Image().GetPixelIndex(0, 0), 0);  // grey 128: not above the level
    EXPECT_EQ(t.Image().GetPixelIndex(1, 0), 1);  // grey 129
    EXPECT_EQ(t.Type(), IMAGE_FORMAT_UNKNOWN);
    EXPECT_EQ(t.XDpi(), 96);
    EXPECT_FALSE(t.Image().HasAlpha());
    ASSERT_TRUE(ImageTools_EffectThreshold(t, 0));  // 1 bit: unchanged
    EXPECT_EQ(t.Image().GetPixelIndex(0, 0), 0);

    // Colourise: blend -1 (and NaN) changes nothing; blend 2 keeps the HSL
    // lightness of every pixel.
    KitImage src;
    MakeRandom(&src, 8, 8, 3);
    for (float blend : {-1.0f, std::nanf("")}) {
        ImageTools c;
        ASSERT_TRUE(c.Image().CopyFrom(src));
        // Hue 40 and saturation 200; a negative or NaN blend must leave every pixel as it was.
        ImageTools_EffectColorizeHSL(c, 40, 200, blend);
        EXPECT_EQ(DifferentPixels(c.Image(), src), 0);
    }
    ImageTools c;
    ASSERT_TRUE(c.Image().CopyFrom(src));
    ImageTools_EffectColorizeHSL(c, 0, 255, 2.0f);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            // This is HSL lightness rounded half up, (max + min + 1) / 2. The channels promote to
            // int before adding, so 250 and 200 give 225 without wrapping.
            auto light = [](KitRgb k) {
                return (std::max({k.red, k.green, k.blue}) + std::min({k.red, k.green, k.blue}) + 1) >> 1;
            };
            const KitRgb a = src.GetPixelColor(x, y), b = c.Image().GetPixelColor(x, y);
            EXPECT_NEAR(light(b), light(a), 1);
            // Near black or white the hue cannot show, so only pixels of middle lightness check
            // that red leads.
            if (light(a) > 10 && light(a) < 245) {
                EXPECT_GE(b.red, std::max(b.green, b.blue));  // hue 0: red
            }
        }
    }

    // Shift: offsets limited to 0..255 results; a palette shifts entries.
    ImageTools s;
    Make24(&s.Image(), 1, 1, [](int32_t, int32_t) { return KitRgb{250, 10, 100, 0}; });
    // The three offsets go to red, green and blue in that order. On blue 250, green 10, red 100:
    // red 100 + 246 and blue 250 + 10 both stop at 255, and green becomes 20.
    ImageTools_EffectShiftRGB(s, 246, 10, 10);
    EXPECT_TRUE(SameColour(s.Image().GetPixelColor(0, 0), KitRgb{255, 20, 255, 0}));

    // Noise: level 0 changes nothing but draws three numbers per pixel.
    ImageTools n;
    ASSERT_TRUE(n.Image().CopyFrom(src));
    Runtime_Srand(77);
    ASSERT_TRUE(ImageTools_EffectNoise(n, 0));
    EXPECT_EQ(DifferentPixels(n.Image(), src), 0);
    const int32_t next = Runtime_Rand();
    Runtime_Srand(77);
    // 8 x 8 pixels at three draws each is 192 numbers. If the draw after them matches the one
    // after the effect, the effect used the shared generator exactly that many times.
    for (int i = 0; i < 8 * 8 * 3; ++i) Runtime_Rand();
    EXPECT_EQ(Runtime_Rand(), next);
    ASSERT_TRUE(ImageTools_EffectNoise(n, INT32_MAX));  // every channel 0 or 255
    const KitRgb k = n.Image().GetPixelColor(3, 3);
    EXPECT_TRUE((k.red == 0 || k.red == 255) && (k.blue == 0 || k.blue == 255));
}

TEST(ImageEffects, RedEyeRemove) {
    ImageTools t;
    // The whole 11 x 11 area of one uniform colour is selected, so the change at a pixel depends
    // only on its distance from the centre.
    Make24(&t.Image(), 11, 11, [](int32_t, int32_t) { return KitRgb{40, 60, 250, 0}; });
    Select(&t.Image(), 0, 0, 11, 11);
    ImageTools_EffectRedEyeRemove(t);
    // Centre (5.5, 5.5): at (5, 5) a = 1 - 5 * 0.5 / 121, so red is nearly min(green, blue).
    EXPECT_EQ(t.Image().GetPixelColor(5, 5).red, 44);
    EXPECT_EQ(t.Image().GetPixelColor(0, 0).red, 250);  // a < 0 -> 0: unchanged
    EXPECT_EQ(t.Image().GetPixelColor(5, 5).green, 60);
    t.Image().Settings().selectionBox = KitBox{3, 3, 3, 3};  // empty area: nothing
    ImageTools_EffectRedEyeRemove(t);
    EXPECT_EQ(t.Image().GetPixelColor(0, 0).red, 250);
}

// The window minimum (maximum) straight from its definition.
KitRgb WindowReference(const KitImage& img, int32_t x, int32_t y, int32_t k, bool maximum) {
    // The window has k pixels per side, from h = k / 2 before the pixel to k - h - 1 after it; for
    // k 4 that is x - 2 to x + 1. Pixels outside the image are skipped. For k 0 the loops never
    // run, and the start value is returned: white for the minimum, black for the maximum.
    const int32_t h = k / 2;
    KitRgb r = maximum ? KitRgb{0, 0, 0, 0} : KitRgb{255, 255, 255, 0};
    for (int32_t j = y - h; j <= y + k - h - 1; ++j) {
        for (int32_t i = x - h; i <= x + k - h - 1; ++i) {
            if (!img.IsInside(i, j)) continue;
            const KitRgb c = img.GetPixelColor(i, j);
            auto pick = [maximum](uint8_t a, uint8_t b) { return maximum ? std::max(a, b) : std::min(a, b); };
            r = KitRgb{pick(r.blue, c.blue), pick(r.green, c.green), pick(r.red, c.red), 0};
        }
    }
    return r;
}

TEST(ImageEffects, WindowMinimumAndMaximum) {
    KitImage src;
    MakeRandom(&src, 23, 19, 11);
    for (bool maximum : {false, true}) {
        // The sizes cover a single pixel, even and odd windows, and 40, which is wider than the 23
        // x 19 image.
        for (int32_t k : {1, 2, 3, 4, 7, 40}) {
            KitImage img;
            ASSERT_TRUE(img.CopyFrom(src));
            // Only columns 2 to 19 and rows 3 to 14 are selected; every other pixel must keep its
            // colour.
            Select(&img, 2, 3, 20, 15);
            ASSERT_TRUE(Kit_WindowExtreme(&img, k, maximum));
            for (int32_t y = 0; y < 19; ++y) {
                for (int32_t x = 0; x < 23; ++x) {
                    const bool sel = x >= 2 && x < 20 && y >= 3 && y < 15;
                    const KitRgb want = sel ? WindowReference(src, x, y, k, maximum) : src.GetPixelColor(x, y);
                    ASSERT_TRUE(SameColour(img.GetPixelColor(x, y), want))
                        << k << " " << maximum << " " << x << "," << y;
                }
            }
        }
        KitImage img;
        ASSERT_TRUE(img.CopyFrom(src));
        // Size 0 with no selection gives the empty-window value everywhere, checked at (5, 5).
        ASSERT_TRUE(Kit_WindowExtreme(&img, 0, maximum));
        const uint8_t v = maximum ? 0 : 255;
        EXPECT_TRUE(SameColour(img.GetPixelColor(5, 5), KitRgb{v, v, v, 0}));
    }
}

TEST(ImageEffects, UnsharpMask) {
    KitImage edge;
    Make24(&edge, 20, 6, [](int32_t x, int32_t) {
        const uint8_t v = x < 10 ? 100 : 150;
        return KitRgb{v, v, v, 0};
    });
    ImageTools t;
    ASSERT_TRUE(t.Image().CopyFrom(edge));
    // With threshold 256 no channel difference can exceed it, so nothing changes. Threshold 0 in
    // the next call then sharpens the edge between columns 9 and 10.
    ImageTools_EffectUnsharpMask(t, 2.0f, 1.0f, 256);
    EXPECT_EQ(DifferentPixels(t.Image(), edge), 0);
    ImageTools_EffectUnsharpMask(t, 2.0f, 1.0f, 0);
    EXPECT_LT(t.Image().GetPixelColor(9, 3).red, 100);   // the dark side darker
    EXPECT_GT(t.Image().GetPixelColor(10, 3).red, 150);  // the light side lighter
    EXPECT_EQ(t.Image().GetPixelColor(0, 3).red, 100);   // far from the edge: as it was
    // A uniform image stays as it is, whatever the radius.
    for (float radius : {0.0f, 5.0f, 1e30f, -3.0f}) {
        ImageTools u;
        Make24(&u.Image(), 5, 4, [](int32_t, int32_t) { return KitRgb{77, 77, 77, 0}; });
        ImageTools_EffectUnsharpMask(u, radius, 3.0f, 0);
        EXPECT_EQ(u.Image().GetPixelColor(2, 2).red, 77) << radius;
    }
    // A step blurred with sigma 2 (sampled kernel) and 30 (box passes)
    // follows the normal curve: 255 * Phi(d / sigma) at d pixels from the edge.
    for (double sigma : {2.0, 30.0}) {
        KitImage step, blurred;
        Make24(&step, 400, 3, [](int32_t x, int32_t) {
            const uint8_t v = x < 200 ? 0 : 255;
            return KitRgb{v, v, v, 0};
        });
        // The second argument is (sigma - 0.25) * 2: 3.5 for sigma 2 and 59.5 for sigma 30. The
        // 400-pixel width keeps the image's own edges far from the step at column 200.
        ASSERT_TRUE(Kit_GaussianBlur(step, (sigma - 0.25) * 2, &blurred));
        for (double d : {-2.0, -1.0, -0.5, 0.5, 1.0, 2.0}) {
            // Pixel x covers [x, x + 1): its centre lies x + 0.5 - 200 from the edge.
            const int32_t x = int32_t(std::lround(200 + d * sigma - 0.5));
            const double at = double(x) + 0.5 - 200;
            const double want = 255 * 0.5 * std::erfc(-at / sigma / std::sqrt(2.0));
            EXPECT_NEAR(blurred.GetPixelColor(x, 1).red, want, 4) << "sigma " << sigma << " at " << at;
        }
    }
    // A palette image keeps its depth and palette.
    ImageTools p;
    ASSERT_TRUE(p.Image().Create(20, 6, 4, IMAGE_FORMAT_UNKNOWN));
    // Blue rises by 17 per entry and red falls by 17, so the entries form a ramp. Sharpening the
    // edge between indices 5 and 9 must pick entries further out along it, while entry 9 keeps
    // blue 153.
    for (uint32_t i = 0; i < 16; ++i) p.Image().Palette()[i] = KitRgb{uint8_t(i * 17), 0, uint8_t(255 - i * 17), 0};
    for (int32_t x = 0; x < 20; ++x)
        for (int32_t y = 0; y < 6; ++y) p.Image().SetPixelIndex(x, y, x < 10 ? 5 : 9);
    ImageTools_EffectUnsharpMask(p, 2.0f, 2.0f, 0);
    EXPECT_EQ(p.Image().Bpp(), 4);
    EXPECT_EQ(p.Image().Palette()[9].blue, 153);
    EXPECT_LT(p.Image().GetPixelIndex(9, 3), 5);
    EXPECT_GT(p.Image().GetPixelIndex(10, 3), 9);
}

TEST(ImageEffects, TraceFollowsTheFirstRegionsBorder) {
    const KitRgb red{0, 0, 255, 0}, green{0, 255, 0, 0}, white{255, 255, 255, 0};
    // Shapes drawn in red on white: a rectangle, a plus, a diagonal, one
    // pixel, one touching the image's edges; a second region is left alone.
    const std::vector<std::vector<const char*>> shapes = {
        {"......##", "........", ".######.", ".######.", ".######.", "........"},
        {"...#....", "..###...", ".#####..", "..###...", "...#....", "........"},
        {"#.......", ".#......", "..#.....", "...#....", "........", "........"},
        {"........", "........", "...#....", "........", "........", "........"},
        {"#.......", "........", "........", "########", "########", "########"},
    };
    for (size_t n = 0; n < shapes.size(); ++n) {
        const auto& rows = shapes[n];  // rows[0] is the top row
        const int32_t w = 8, h = int32_t(rows.size());
        // Row y = 0 is the bottom row of the picture, rows[h - 1], and positions outside the image
        // count as outside the shape.
        auto inShape = [&](int32_t x, int32_t y) {
            return x >= 0 && y >= 0 && x < w && y < h && rows[size_t(h - 1 - y)][x] == '#';
        };
        KitImage img;
        Make24(&img, w, h, [&](int32_t x, int32_t y) { return inShape(x, y) ? red : white; });
        ASSERT_TRUE(Kit_Trace(&img, red, green));
        // The first region in scan order is the one holding the lowest row's
        // first red pixel; its pixels with a 4-neighbour outside it turn green.
        std::vector<char> region(size_t(w * h), 0);
        std::vector<std::pair<int32_t, int32_t>> todo;
        // The seed is the first shape pixel found scanning from y = 0 upward, left to right within
        // each row.
        for (int32_t y = 0; y < h && todo.empty(); ++y)
            for (int32_t x = 0; x < w && todo.empty(); ++x)
                if (inShape(x, y)) todo.emplace_back(x, y), region[size_t(y * w + x)] = 1;
        while (!todo.empty()) {
            const auto [x, y] = todo.back();
            todo.pop_back();
            // The flood spreads through all eight neighbours, so the diagonal line forms a single
            // region.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (inShape(x + dx, y + dy) && !region[size_t((y + dy) * w + x + dx)])
                        region[size_t((y + dy) * w + x + dx)] = 1, todo.emplace_back(x + dx, y + dy);
        }
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const bool mine = region[size_t(y * w + x)];
                // A border pixel is judged against the shape, not the region, so a pixel beside
                // another region's pixel is not on the border. For the last shape the bottom block
                // is found first: its rows y = 0 and 2 and its end columns turn green, the inner
                // cells of row 1 stay red, and the lone top-left pixel stays red.
                auto outside = [&](int32_t i, int32_t j) { return !inShape(i, j); };
                const bool edge =
                    mine && (outside(x - 1, y) || outside(x + 1, y) || outside(x, y - 1) || outside(x, y + 1));
                const KitRgb want = edge ? green : inShape(x, y) ? red : white;
                EXPECT_TRUE(SameColour(img.GetPixelColor(x, y), want)) << "shape " << n << " at " << x << "," << y;
            }
        }
    }
    KitImage none;
    Make24(&none, 3, 3, [&](int32_t, int32_t) { return white; });
    // With no red pixel there is no region to trace, and the call returns false.
    EXPECT_FALSE(Kit_Trace(&none, red, green));
}

// --------------------------------------------------------------- artistic

TEST(ImageArtistic, MosaicAndGlassTile) {
    KitImage img;
    Make24(&img, 10, 10, Position);
    ImageEffect_Mosaic(&img, 4);
    // Blocks at 0, 4, 8: the one at (8, 8) covers columns and rows 8 and 9.
    EXPECT_TRUE(SameColour(img.GetPixelColor(9, 9), KitRgb{8, 8, 7, 0}));  // (8 + 9) / 2 = 8
    EXPECT_TRUE(SameColour(img.GetPixelColor(0, 0), KitRgb{1, 1, 7, 0}));  // (0 + 1 + 2 + 3) / 4
    // Pixel (7, 3) is in the block at (4, 0). Its blue is (4 + 5 + 6 + 7) / 4 = 5.5 and its green
    // (0 + 1 + 2 + 3) / 4 = 1.5, both truncated.
    EXPECT_TRUE(SameColour(img.GetPixelColor(7, 3), KitRgb{5, 1, 7, 0}));
    // Size 1 with an alpha plane: a pixel of alpha 0 becomes black, alpha 0.
    KitImage a;
    Make24(&a, 2, 1, Position);
    ASSERT_TRUE(a.AlphaCreate());
    a.Alpha()[1] = 0;
    ImageEffect_Mosaic(&a, 1);
    EXPECT_TRUE(SameColour(a.GetPixelColor(0, 0), Position(0, 0)));
    EXPECT_TRUE(SameColour(a.GetPixelColor(1, 0), KitRgb{}));
    EXPECT_EQ(a.Alpha()[1], 0);

    KitImage tile;
    Make24(&tile, 40, 40, Position);
    ImageEffect_GlassTile(&tile, 10, 10);
    // Rows 0-4 read rows 0, 2, ..., 8; rows 5-14 rows 0, 2, ..., 18 (as they
    // stand then); likewise the columns.
    EXPECT_EQ(tile.GetPixelColor(0, 4).green, 8);
    EXPECT_EQ(tile.GetPixelColor(0, 5).green, 0);
    EXPECT_EQ(tile.GetPixelColor(0, 14).green, 18);
    EXPECT_EQ(tile.GetPixelColor(4, 0).blue, 8);
    EXPECT_EQ(tile.GetPixelColor(14, 0).blue, 18);
    KitImage zero;
    Make24(&zero, 9, 7, Position);
    ImageEffect_GlassTile(&zero, 0, 0);
    for (int32_t y = 0; y < 7; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            // With both sizes 0, pixels in the left half (2x < 9) read (2x, 2y) with the row
            // capped at 6; columns 5 and beyond stay untouched. For (3, 5) the source is (6, 6);
            // pixel (5, 1) keeps its own colour.
            const KitRgb want = 2 * x < 9 ? Position(2 * x, std::min(2 * y, 6)) : Position(x, y);
            ASSERT_TRUE(SameColour(zero.GetPixelColor(x, y), want)) << x << "," << y;
        }
    }
}

TEST(ImageArtistic, ByteEffects) {
    auto grey = [](uint8_t v) { return KitRgb{v, v, v, 0}; };
    // Emboss of a uniform image: grey 128; the last column always 128.
    KitImage e;
    Make24(&e, 5, 2, [](int32_t, int32_t) { return KitRgb{10, 200, 30, 0}; });
    ImageEffect_Emboss(&e, 1);
    EXPECT_TRUE(SameColour(e.GetPixelColor(2, 1), grey(128)));
    KitImage e2;
    Make24(&e2, 2, 1, [](int32_t x, int32_t) { return x ? KitRgb{0, 0, 0, 0} : KitRgb{30, 30, 30, 0}; });
    ImageEffect_Emboss(&e2, INT32_MAX);
    // With strength INT32_MAX, the difference of 30 against the black neighbour saturates at 255
    // and does not wrap.
    EXPECT_TRUE(SameColour(e2.GetPixelColor(0, 0), grey(255)));

    struct Case {
        const char* name;
        std::function<void(KitImage*)> run;
        uint8_t in, out;
    };
    // Each case runs on a 3 x 3 grey image and reads the centre, so edge handling plays no part.
    // Solarize 128 inverts 200 to 55 and keeps 100. Posterize 4 maps 100 to 85 and 200 to 170, in
    // steps of 85. Posterize 0 acts like 2, and posterize 1 keeps the value.
    const Case cases[] = {
        {"solarize 128", [](KitImage* i) { ImageEffect_Solarize(i, 128); }, 200, 55},
        {"solarize 128", [](KitImage* i) { ImageEffect_Solarize(i, 128); }, 100, 100},
        {"solarize 0", [](KitImage* i) { ImageEffect_Solarize(i, 0); }, 0, 255},
        {"solarize 256", [](KitImage* i) { ImageEffect_Solarize(i, 256); }, 255, 255},
        {"posterize 2", [](KitImage* i) { ImageEffect_Posterize(i, 2); }, 127, 0},
        {"posterize 2", [](KitImage* i) { ImageEffect_Posterize(i, 2); }, 128, 255},
        {"posterize 4", [](KitImage* i) { ImageEffect_Posterize(i, 4); }, 100, 85},
        {"posterize 4", [](KitImage* i) { ImageEffect_Posterize(i, 4); }, 200, 170},
        {"posterize 0", [](KitImage* i) { ImageEffect_Posterize(i, 0); }, 127, 0},
        {"posterize 0", [](KitImage* i) { ImageEffect_Posterize(i, 0); }, 128, 255},
        {"posterize 1", [](KitImage* i) { ImageEffect_Posterize(i, 1); }, 77, 77},
        {"noisify 0", [](KitImage* i) { ImageEffect_Noisify(i, 0); }, 77, 77},
        {"grids 0", [](KitImage* i) { ImageEffect_3DGrids(i, 0, 50); }, 77, 77},
        {"oil 0", [](KitImage* i) { ImageEffect_Oilpaint(i, 0); }, 77, 77},
    };
    for (const Case& c : cases) {
        KitImage img;
        Make24(&img, 3, 3, [&](int32_t, int32_t) { return grey(c.in); });
        c.run(&img);
        EXPECT_TRUE(SameColour(img.GetPixelColor(1, 1), grey(c.out))) << c.name << " " << int(c.in);
    }
    // Noisify draws four numbers per selected pixel even at level 0.
    KitImage n;
    Make24(&n, 4, 3, Position);
    Select(&n, 0, 0, 2, 3);
    Runtime_Srand(5);
    ImageEffect_Noisify(&n, 0);
    const int32_t next = Runtime_Rand();
    Runtime_Srand(5);
    // The selection is 2 x 3 = 6 pixels, and four draws each make 24.
    for (int i = 0; i < 6 * 4; ++i) Runtime_Rand();
    EXPECT_EQ(Runtime_Rand(), next);

    // 3-D grids, cell 10, depth 20.
    KitImage g;
    Make24(&g, 12, 12, [&](int32_t, int32_t) { return grey(100); });
    ImageEffect_3DGrids(&g, 10, 20);
    const struct {
        int32_t x, y;
        uint8_t v;
    } grid[] = {{5, 1, 80}, {5, 8, 120}, {1, 5, 120}, {8, 5, 80}, {0, 1, 100}, {1, 0, 100}, {1, 1, 80}, {5, 5, 100}};
    // On uniform grey 100, the expected values are 20 darker along row 1 and column 8 and 20
    // lighter along row 8 and column 1. Row 0, column 0 and the cell centre stay 100, and (1, 1)
    // is dark.
    for (const auto& p : grid) EXPECT_EQ(g.GetPixelColor(p.x, p.y).red, p.v) << p.x << "," << p.y;
}

// Oil paint straight from its definition.
void OilReference(KitImage* img, int32_t w) {
    KitImage src;
    ASSERT_TRUE(src.CopyFrom(*img));
    // The window starts at (x, y) and reaches w - 1 pixels further in x and in y. Only positions
    // whose whole window lies inside the image are painted, so the last w rows and columns keep
    // their colours.
    for (int32_t y = 0; y < img->Height() - w; ++y) {
        for (int32_t x = 0; x < img->Width() - w; ++x) {
            if (!img->IsSelected(x, y)) continue;
            int count[256] = {}, best = 0;
            KitRgb chosen{};
            for (int32_t j = y; j < y + w; ++j) {
                for (int32_t i = x; i < x + w; ++i) {
                    const KitRgb c = src.GetPixelColor(i, j);
                    // The weights 117, 601 and 306 for blue, green and red sum to 1024, so the
                    // shift by 10 gives a grey level in 0..255.
                    const uint8_t g = uint8_t((117 * c.blue + 601 * c.green + 306 * c.red) >> 10);
                    // A count must strictly pass the best so far, so chosen is the pixel that last
                    // raised the highest count. A level that merely ties that count later does not
                    // replace it.
                    if (++count[g] > best) best = count[g], chosen = c;
                }
            }
            img->SetPixelColor(x, y, chosen, false);
        }
    }
}

TEST(ImageArtistic, OilPaintFollowsItsDefinition) {
    // Few grey levels make many ties; windows above 16 take the sliding path.
    for (int levels : {3, 256}) {
        for (int32_t w : {1, 3, 16, 17, 24}) {
            KitImage a, b;
            // The seed differs by levels and window, so each run uses its own image. Rows 2 to 29
            // are selected, so the other rows must keep their colours in both results.
            MakeRandom(&a, 45, 38, uint32_t(levels * 100 + w), levels);
            Select(&a, 0, 2, 45, 30);
            ASSERT_TRUE(b.CopyFrom(a));
            ImageEffect_Oilpaint(&a, w);
            OilReference(&b, w);
            EXPECT_EQ(DifferentPixels(a, b), 0) << "levels " << levels << " window " << w;
        }
    }
    KitImage small;
    MakeRandom(&small, 10, 10, 1);
    KitImage before;
    ASSERT_TRUE(before.CopyFrom(small));
    ImageEffect_Oilpaint(&small, 3);  // repaints x, y 0..6 only
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
            if (x > 6 || y > 6) {
                ASSERT_TRUE(SameColour(small.GetPixelColor(x, y), before.GetPixelColor(x, y)));
            }
    ASSERT_TRUE(before.CopyFrom(small));
    ImageEffect_Oilpaint(&small, 10);  // the window as large as the image: nothing
    EXPECT_EQ(DifferentPixels(small, before), 0);
}

TEST(ImageArtistic, Illusion) {
    KitImage img, src;
    MakeRandom(&img, 100, 100, 9);
    ASSERT_TRUE(src.CopyFrom(img));
    ImageEffect_Illusion(&img, 6);
    // The centre pixel (50, 50) keeps its colour, while more than half of the 10000 pixels change.
    EXPECT_TRUE(SameColour(img.GetPixelColor(50, 50), src.GetPixelColor(50, 50)));
    EXPECT_GT(DifferentPixels(img, src), 5000);
    // Amounts 0 and INT32_MIN are only run; the calls must return without the sanitizers reporting
    // anything.
    ImageEffect_Illusion(&src, 0);
    ImageEffect_Illusion(&src, INT32_MIN);
}

// ---------------------------------------------------------- colour reduction

TEST(ImageReduction, OctreePaletteAndNearestEntries) {
    // At most 256 colours reduce to 8 bits without loss.
    ImageTools t;
    // Green y * 16 + x differs for every one of the 256 pixels, so there are exactly 256 colours,
    // which an 8-bit palette holds without loss.
    Make24(&t.Image(), 16, 16, [](int32_t x, int32_t y) {
        return KitRgb{uint8_t(x * 17), uint8_t(y * 16 + x), uint8_t(255 - y * 3), 0};
    });
    KitImage before;
    ASSERT_TRUE(before.CopyFrom(t.Image()));
    ASSERT_TRUE(t.Image().AlphaCreate(33));
    Select(&t.Image(), 1, 1, 2, 2);
    // Alpha index 17 is pixel (1, 1) in the 16-wide image; its value 33 and the selection survive
    // the reduction.
    ASSERT_TRUE(ImageTools_BPPDecrease(t, 8));
    EXPECT_EQ(t.Bpp(), 8);
    EXPECT_EQ(DifferentPixels(t.Image(), before), 0);
    EXPECT_TRUE(t.Image().HasSelection());
    EXPECT_EQ(t.Image().Alpha()[17], 33);

    // Three colours to 4 bits: entries 0-2 in tree order, then black.
    ImageTools three;
    Make24(&three.Image(), 3, 2, [](int32_t x, int32_t) {
        const KitRgb c[] = {{0, 0, 255, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}};
        return c[x];
    });
    ASSERT_TRUE(ImageTools_BPPDecrease(three, 4));
    const KitRgb* p = three.Image().Palette();
    EXPECT_TRUE(SameColour(p[0], KitRgb{255, 0, 0, 0}));  // blue: child 1
    EXPECT_TRUE(SameColour(p[1], KitRgb{0, 255, 0, 0}));  // green: child 2
    EXPECT_TRUE(SameColour(p[2], KitRgb{0, 0, 255, 0}));  // red: child 4
    // Entries beyond the three colours are left black.
    for (int i = 3; i < 16; ++i) EXPECT_TRUE(SameColour(p[i], KitRgb{})) << i;
    EXPECT_EQ(three.Image().GetPixelIndex(0, 1), 2);

    // 1 bit: 128 grey goes to white, 127 to black.
    ImageTools bw;
    Make24(&bw.Image(), 2, 1, [](int32_t x, int32_t) {
        const uint8_t v = x ? 127 : 128;
        return KitRgb{v, v, v, 0};
    });
    ASSERT_TRUE(ImageTools_BPPDecrease(bw, 1));
    EXPECT_EQ(bw.Image().GetPixelIndex(0, 0), 1);
    EXPECT_EQ(bw.Image().GetPixelIndex(1, 0), 0);
    // Equal depth changes nothing; a larger one fails; 2 and 24 do nothing.
    EXPECT_TRUE(ImageTools_BPPDecrease(bw, 1));
    EXPECT_FALSE(ImageTools_BPPDecrease(bw, 4));
    EXPECT_FALSE(ImageTools_BPPDecrease(t, 2));
    EXPECT_FALSE(ImageTools_BPPDecrease(t, 24));
    EXPECT_EQ(t.Bpp(), 8);

    // Four colours asked: 16 leaves merged four by four, weighted by count.
    OctreeQuantizer q(4, 8);
    for (int i = 0; i < 16; ++i) {
        const uint8_t v = uint8_t(i * 16);
        // Odd i adds its red twice, so the leaves carry counts 1 and 2 alternately, and the merged
        // colours are weighted averages.
        for (int k = 0; k <= i % 2; ++k) q.AddColour(v, 0, 0, 0);
    }
    // Sixteen distinct reds give sixteen leaves before SetColorTable merges them into four.
    EXPECT_EQ(q.GetColorCount(), 16u);
    KitRgb four[4] = {};
    q.SetColorTable(four);
    // Leaves 0-3 hold reds 0, 16 (twice), 32, 48 (twice): (0 + 32 + 32 + 96) / 6.
    EXPECT_EQ(four[0].red, 26);
    // Leaves 12 to 15 hold 192, 208 twice, 224 and 240 twice: 1312 / 6 = 218 after truncation.
    EXPECT_EQ(four[3].red, (192 + 2 * 208 + 224 + 2 * 240) / 6);

    // The deepest level reduces first, its latest inner node first: with 17
    // colours the last two (differing only in their low bit) merge.
    OctreeQuantizer tie(16, 8);
    for (int i = 0; i < 15; ++i) tie.AddColour(uint8_t(i * 16), 0, 0, 0);
    tie.AddColour(0, 0, 2, 0);
    tie.AddColour(0, 0, 3, 0);
    EXPECT_EQ(tie.GetColorCount(), 16u);
    KitRgb sixteen[16] = {};
    tie.SetColorTable(sixteen);
    EXPECT_EQ(sixteen[1].blue, 2);  // (2 + 3) / 2, after the black leaf
    EXPECT_TRUE(SameColour(sixteen[0], KitRgb{}));

    // Nearest entries: the search equals the plain scan, ties to the first.
    std::mt19937 rng(4);
    KitImage pal;
    ASSERT_TRUE(pal.Create(1, 1, 8, IMAGE_FORMAT_UNKNOWN));
    // Blue and green take only eight levels, 32 apart, so many entries lie at equal distances and
    // the tie rule is exercised; red is drawn freely.
    for (int i = 0; i < 256; ++i)
        pal.Palette()[i] = KitRgb{uint8_t(rng() % 8 * 32), uint8_t(rng() % 8 * 32), uint8_t(rng()), 0};
    KitNearestPalette search(pal.Palette(), 256);
    for (int i = 0; i < 20000; ++i) {
        const KitRgb c{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
        // 20000 random colours are each answered by the search and by the plain scan of
        // NearestIndex.
        ASSERT_EQ(search.Index(c), pal.NearestIndex(c));
    }
}

// ------------------------------------------------------------ hostile calls

TEST(ImageEffects, HostileParametersAndDegenerateImages) {
    const float kNan = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    const int32_t ints[] = {INT32_MIN, -1, 0, 1, 2, 3, 255, 256, INT32_MAX};
    // ints[k] and reals[k] are used together, so each of the nine rounds pairs one integer with
    // one real, such as INT32_MIN with NaN.
    const float reals[] = {kNan, kInf, -kInf, -1e30f, -1.0f, 0.0f, 0.5f, 2.0f, 1e30f};
    using Run = std::function<void(ImageTools&, int32_t, float)>;
    // Operations that keep the size and depth (artistic and tone effects
    // keep the palette depth too), and the rest.
    const std::vector<std::pair<const char*, Run>> keeping = {
        {"pinch", [](ImageTools& t, int32_t i, float) { ImageTools_TransPinch(t, i); }},
        {"punch", [](ImageTools& t, int32_t i, float) { ImageTools_TransPunch(t, i); }},
        {"twirl", [](ImageTools& t, int32_t i, float) { ImageTools_TransTwirl(t, i); }},
        {"cylinder", [](ImageTools& t, int32_t i, float) { ImageTools_TransCylinder(t, i); }},
        {"bathroom", [](ImageTools& t, int32_t i, float) { ImageTools_TransBathroom(t, i); }},
        {"skew", [](ImageTools& t, int32_t i, float r) { ImageTools_TransSkew(t, r, -r, i, ~i, i & 1); }},
        {"3d", [](ImageTools& t, int32_t i, float r) { ImageTools_Trans3DRotate(t, r, r, r, i & 3); }},
        {"wave", [](ImageTools& t, int32_t i, float) { ImageTools_TransWave(t, i, i); }},
        {"enhanced", [](ImageTools& t, int32_t i, float) { ImageTools_TransEnhancedRGB(t, i, i, i); }},
        {"avg", [](ImageTools& t, int32_t i, float) { ImageTools_GetEnhancedRGBAvg(t, i, i, i); }},
        {"light", [](ImageTools& t, int32_t i, float) { ImageTools_EffectContrast(t, i); }},
        {"gamma", [](ImageTools& t, int32_t, float r) { ImageTools_EffectGamma(t, r); }},
        {"colorize",
         [](ImageTools& t, int32_t i, float r) { ImageTools_EffectColorizeHSL(t, uint8_t(i), uint8_t(i), r); }},
        {"shift", [](ImageTools& t, int32_t i, float) { ImageTools_EffectShiftRGB(t, uint8_t(i), 0, 255); }},
        {"redeye", [](ImageTools& t, int32_t, float) { ImageTools_EffectRedEyeRemove(t); }},
        {"noise", [](ImageTools& t, int32_t i, float) { ImageTools_EffectNoise(t, i); }},
        {"dark", [](ImageTools& t, int32_t i, float) { ImageTools_EffectImpressDark(t, i); }},
        {"light", [](ImageTools& t, int32_t i, float) { ImageTools_EffectImpressLight(t, i); }},
        {"unsharp", [](ImageTools& t, int32_t i, float r) { ImageTools_EffectUnsharpMask(t, r, r, i); }},
        {"median", [](ImageTools& t, int32_t i, float) { ImageTools_EffectMedian(t, i); }},
        {"contour", [](ImageTools& t, int32_t i, float) { ImageTools_EffectContour(t, i); }},
        {"edge", [](ImageTools& t, int32_t i, float) { ImageTools_EffectEdge(t, i); }},
        {"trace", [](ImageTools& t, int32_t i, float) { ImageTools_EffectTrace(t, uint32_t(i) & 0x326496, 0); }},
        {"gammargb", [](ImageTools& t, int32_t, float r) { ImageTools_EffectGammaRGB(t, r, 1, r); }},
        {"thresholdcolour", [](ImageTools& t, int32_t i,
                               float) { ImageTools_EffectThresholdColor(t, uint8_t(i), i & 1, 0xFF00FF, true); }},
        {"filter",
         [](ImageTools& t, int32_t i, float) {
             // The kernel's first and fifth entries come from the low and high halves of i. For
             // INT32_MIN that gives 0 and -32768.
             const int16_t k[9] = {int16_t(i), -1, 0, 1, int16_t(i >> 16), 1, 0, -1, 2};
             ImageTools_ApplyKernel(t, k, 3, i, i);
         }},
        {"histograms",
         [](ImageTools& t, int32_t, float) {
             ImageTools_HistogramEqualize(t), ImageTools_HistogramStretch(t), ImageTools_HistogramLog(t),
                 ImageTools_HistogramRoot(t);
         }},
        {"mosaic", [](ImageTools& t, int32_t i, float) { ImageTools_EffectMosaic(t, i); }},
        {"glass", [](ImageTools& t, int32_t i, float) { ImageTools_EffectGlassTile(t, i, ~i); }},
        {"noisify", [](ImageTools& t, int32_t i, float) { ImageTools_EffectNoisify(t, i); }},
        {"emboss", [](ImageTools& t, int32_t i, float) { ImageTools_EffectEmboss(t, i); }},
        {"solarize", [](ImageTools& t, int32_t i, float) { ImageTools_EffectSolarize(t, i); }},
        {"posterize", [](ImageTools& t, int32_t i, float) { ImageTools_EffectPosterize(t, i); }},
        {"oil", [](ImageTools& t, int32_t i, float) { ImageTools_EffectOilpaint(t, i); }},
        {"grids", [](ImageTools& t, int32_t i, float) { ImageTools_Effect3DGrids(t, i, i); }},
        {"illusion", [](ImageTools& t, int32_t i, float) { ImageTools_EffectIllusion(t, i); }},
    };
    const std::vector<std::pair<const char*, Run>> reshaping = {
        {"rotate",
         [](ImageTools& t, int32_t i, float r) { ImageTools_TransRotate(t, r, i, i, 0xFFFFFFFF, i & 1, i & 2); }},
        {"rotate simple", [](ImageTools& t, int32_t, float r) { ImageTools_TransRotateSimple(t, r); }},
        {"crop",
         [](ImageTools& t, int32_t i, float) {
             // The box is built from i, i / 3, i / 2 and INT32_MAX, so for most values its edges
             // are out of order or far outside the image.
             t.Image().Settings().selectionBox = KitBox{i, i / 3, i / 2, INT32_MAX};
             ImageTools_TransCrop(t);
         }},
        {"threshold", [](ImageTools& t, int32_t i, float) { ImageTools_EffectThreshold(t, uint8_t(i)); }},
        {"light grey", [](ImageTools& t, int32_t i, float) { ImageTools_EffectLight(t, i); }},
        {"decrease", [](ImageTools& t, int32_t i, float) { ImageTools_BPPDecrease(t, i); }},
    };
    // Images: none, 1 x 1 of each depth, 3 x 2 with alpha and a selection.
    auto make = [](ImageTools& t, int kind) {
        KitImage& img = t.Image();
        // Kind 0 leaves the ImageTools without an image. Kinds 1 to 4 make a 1 x 1 image of depth
        // 1, 4, 8 or 24, and kinds 5 to 8 make the same depths at 3 x 2 with alpha and a
        // selection.
        if (kind == 0) return;
        const int32_t depths[] = {1, 4, 8, 24};
        const int32_t bpp = depths[(kind - 1) % 4];
        const bool big = kind > 4;
        ASSERT_TRUE(img.Create(big ? 3 : 1, big ? 2 : 1, bpp, IMAGE_FORMAT_UNKNOWN));
        // A 24-bit image has no palette, so only palette depths get entry 1 set.
        if (img.PaletteCount()) img.Palette()[1] = KitRgb{200, 100, 50, 0};
        img.SetPixelColor(0, 0, KitRgb{200, 100, 50, 0}, false);
        if (big) {
            ASSERT_TRUE(img.AlphaCreate(128));
            ASSERT_TRUE(img.SelectionCreate());
            // Selection byte 1 marks pixel (1, 0), and the box is set by hand to match it, since
            // mask and box are written directly here.
            img.Selection()[1] = 255;
            img.Settings().selectionBox = KitBox{1, 0, 2, 1};
        }
    };
    // Nine kinds times nine value pairs are tried, with each operation run on a fresh image.
    for (int kind = 0; kind <= 8; ++kind) {
        for (size_t k = 0; k < sizeof ints / sizeof ints[0]; ++k) {
            for (const auto& op : keeping) {
                ImageTools t;
                make(t, kind);
                // Size and depth are recorded before the call; a keeping operation must leave all
                // three as they were, even when it refuses its arguments.
                const int32_t w = t.Width(), h = t.Height(), bpp = t.Bpp();
                op.second(t, ints[k], reals[k]);
                ASSERT_EQ(t.Width(), w) << op.first << " kind " << kind << " " << ints[k];
                ASSERT_EQ(t.Height(), h) << op.first;
                ASSERT_EQ(t.Bpp(), bpp) << op.first;
            }
            for (const auto& op : reshaping) {
                ImageTools t;
                make(t, kind);
                op.second(t, ints[k], reals[k]);
                // A reshaping operation may change size or depth, so only validity is checked: an
                // existing image stays valid, and the empty ImageTools never gains one.
                ASSERT_EQ(t.IsValid(), kind != 0) << op.first << " kind " << kind << " " << ints[k];
            }
        }
    }
}

}  // namespace
