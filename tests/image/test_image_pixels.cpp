// Selections, pixel access and channel splits: the kit in process, and the
// builtins through the qvscript binary against ImageMagick (crop) and an
// independent formula oracle (splits).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "image/image_pixels.h"
#include "image/kit/kit_ops.h"
#include "image/kit/kit_selection.h"
#include "image_test_util.h"

namespace {

using namespace image_test;

// The selected pixels as text, top row first ('#' selected, '.' not).
std::string MaskText(const KitImage& img) {
    std::string s;
    // Rows are stored bottom first, so walking y down from Height()-1 prints the top row first;
    // the mask holds one byte per pixel at y * Width() + x.
    for (int32_t y = img.Height() - 1; y >= 0; --y) {
        for (int32_t x = 0; x < img.Width(); ++x) s += img.Selection()[size_t(y) * img.Width() + x] ? '#' : '.';
        s += '\n';
    }
    return s;
}

// Prints the selection box as left,bottom,right,top; right and top are one past the last selected
// column and row, so a 4-pixel-wide square from x=1 reads 1 and 5.
std::string BoxText(const KitImage& img) {
    const KitBox& b = img.Settings().selectionBox;
    return std::to_string(b.left) + "," + std::to_string(b.bottom) + "," + std::to_string(b.right) + "," +
           std::to_string(b.top);
}

// Each case gives polygon vertices as x,y pairs on a 6x6 image. Edges count as inside: the
// triangle's bottom row selects all six columns 0..5. Points far outside or negative are clipped,
// not wrapped.
TEST(ImageSelection, PolygonsAndRectangles) {
    struct Case {
        const char* what;
        std::vector<int32_t> points;
        const char* mask;  // top row first
        const char* box;
    };
    const Case cases[] = {
        {"square", {1, 1, 4, 1, 4, 4, 1, 4}, "......\n.####.\n.####.\n.####.\n.####.\n......\n", "1,1,5,5"},
        {"triangle", {0, 0, 5, 0, 0, 5}, "#.....\n##....\n###...\n####..\n#####.\n######\n", "0,0,6,6"},
        {"clipped", {-10, -10, 2, -10, 2, 1, -10, 1}, "......\n......\n......\n......\n###...\n###...\n", "0,0,3,2"},
        {"far outside",
         {-2000000000, 7, 2000000000, 7, 0, 2000000000},
         "......\n......\n......\n......\n......\n......\n",
         "0,6,6,6"},
        {"two points", {1, 1, 3, 3}, "......\n......\n......\n......\n......\n......\n", "6,6,0,0"},
    };
    for (const Case& c : cases) {
        KitImage img;
        ASSERT_TRUE(img.Create(6, 6, 24, 0));
        // The vertex count is half the number of coordinates.
        Kit_SelectionAddPolygon(&img, c.points.data(), int32_t(c.points.size() / 2));
        // Fewer than three vertices (here two) create no selection at all, so the mask and box of
        // that case are never compared.
        if (c.points.size() < 6) {
            EXPECT_FALSE(img.HasSelection()) << c.what;
            continue;
        }
        EXPECT_EQ(MaskText(img), c.mask) << c.what;
        EXPECT_EQ(BoxText(img), c.box) << c.what;
    }
    // Rectangles grow the box; clearing keeps the mask; deleting frees it.
    KitImage img;
    ASSERT_TRUE(img.Create(6, 6, 8, 0));
    // Rectangle corners may come in any order and are inclusive: (2,2)-(0,0) selects 3x3 pixels,
    // giving the box 0,0,3,3.
    Kit_SelectionAddRect(&img, 2, 2, 0, 0);
    EXPECT_EQ(BoxText(img), "0,0,3,3");
    // The second rectangle is clipped to column 5 and rows 4..5, and the box grows to the union
    // 0,0,6,6.
    Kit_SelectionAddRect(&img, 5, 4, 9, 9);
    EXPECT_EQ(BoxText(img), "0,0,6,6");
    EXPECT_EQ(MaskText(img), ".....#\n.....#\n......\n###...\n###...\n###...\n");
    EXPECT_TRUE(Kit_SelectionIsValid(img));
    // Clearing keeps the mask allocated but resets the box to the inverted width,height,0,0 form,
    // which still passes the validity check.
    Kit_SelectionClear(&img);
    EXPECT_TRUE(img.HasSelection());
    EXPECT_EQ(BoxText(img), "6,6,0,0");
    EXPECT_TRUE(Kit_SelectionIsValid(img));  // the reset box counts as valid
    const KitBox b = Kit_SelectionBounds(img);
    EXPECT_TRUE(b.right <= b.left);
    // Only deleting the mask makes the selection invalid.
    img.SelectionDelete();
    EXPECT_FALSE(Kit_SelectionIsValid(img));
    // Nothing happens on an image without pixels.
    KitImage none;
    // The image was never created, so the rectangle has nothing to select.
    Kit_SelectionAddRect(&none, 0, 0, 1, 1);
    EXPECT_FALSE(none.HasSelection());
}

// Every operation that changes the size drops the mask and keeps the alpha
// plane in step with the pixels (ASan sees a plane of the old size).
TEST(ImageSelection, SizeChangesDropTheMask) {
    struct Op {
        const char* what;
        void (*run)(KitImage*);
        int32_t w, h;
    };
    // Expected sizes show that crop's right and top are exclusive: (1,1)-(4,3) leaves 3x2.
    const Op ops[] = {
        {"resize up", [](KitImage* i) { Kit_Resize(i, 19, 7, 2, 5); }, 19, 7},
        {"resize down", [](KitImage* i) { Kit_Resize(i, 3, 2, 2, 0); }, 3, 2},
        {"crop", [](KitImage* i) { Kit_Crop(i, 1, 1, 4, 3); }, 3, 2},
        {"thumbnail",
         [](KitImage* i) {
             Kit_Thumbnail(i, 4, 4, KitRgb{255, 255, 255, 0});
         },
         4, 4},
    };
    for (const Op& op : ops) {
        for (int32_t bpp : {8, 24}) {
            KitImage img;
            ASSERT_TRUE(img.Create(9, 5, bpp, 0));
            // An 8-bit image needs a palette before colour reads make sense, so a grey one is set.
            if (bpp == 8) img.SetGreyPalette();
            ASSERT_TRUE(img.AlphaCreate(77));
            Kit_SelectionAddRect(&img, 1, 1, 3, 3);
            op.run(&img);
            ASSERT_EQ(img.Width(), op.w) << op.what;
            ASSERT_EQ(img.Height(), op.h) << op.what;
            EXPECT_FALSE(img.HasSelection()) << op.what;
            // After the size change the box is reset to the new width,height,0,0.
            EXPECT_EQ(BoxText(img), std::to_string(op.w) + "," + std::to_string(op.h) + ",0,0") << op.what;
            ASSERT_TRUE(img.HasAlpha()) << op.what;
            // Every pixel is read so the sanitizer reports any plane still sized for 9x5.
            for (int32_t y = 0; y < img.Height(); ++y)
                for (int32_t x = 0; x < img.Width(); ++x) (void)img.GetPixelColor(x, y);
            // The last alpha byte sits at w*h-1 of the new size. The scaling operations keep the
            // fill of 77, but the thumbnail's last byte reads 255.
            EXPECT_EQ(img.Alpha()[size_t(op.w) * size_t(op.h) - 1], op.what == std::string("thumbnail") ? 255 : 77)
                << op.what;
        }
    }
    // A resized paste scales the source's alpha plane with it.
    ImageTools target, source;
    target.Create(6, 4, 24);
    source.Create(2, 2, 24);
    ASSERT_TRUE(source.Image().AlphaCreate(9));
    ASSERT_TRUE(target.Image().AlphaCreate(255));
    // The inclusive rectangle 0..5 by 0..3 covers all 24 target pixels.
    ImageTools_SelectionAddRect(target, 0, 0, 5, 3);
    ImageTools_SelectionPasteImage(target, source, false, 0, true);
    // The 2x2 source's alpha of 9 is stretched over every target pixel, replacing the target's
    // 255.
    for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(target.Image().Alpha()[i], 9);
}

// Pixel writes at every corner change that pixel only; one past any side
// (and far outside) changes nothing, at every depth, with an alpha plane.
TEST(ImageSelection, PixelWritesAtCornersAndPast) {
    struct At {
        int64_t x, y;
        bool inside;
    };
    // A 5x3 image: the four corners are inside. Each point one past a side, INT32_MAX and
    // INT64_MIN lie outside and must be refused by a range check rather than by truncating the
    // coordinate.
    const At points[] = {{0, 0, true},   {4, 0, true},    {0, 2, true},          {4, 2, true},
                         {-1, 0, false}, {5, 0, false},   {0, -1, false},        {0, 3, false},
                         {5, 3, false},  {-1, -1, false}, {INT32_MAX, 0, false}, {0, INT64_MIN, false}};
    for (int32_t bpp : {1, 4, 8, 24}) {
        for (const At& p : points) {
            KitImage img;
            ASSERT_TRUE(img.Create(5, 3, bpp, 0));
            // For palette depths, entry 1 is made white so that writing index 1 turns red
            // non-zero.
            if (bpp < 24) img.Palette()[1] = KitRgb{255, 255, 255, 0};
            ASSERT_TRUE(img.AlphaCreate(7));
            // The colour write carries alpha 99 and true as its last argument; the index write
            // follows at the same spot, so both paths are bounds-checked by one point.
            img.SetPixelColor(p.x, p.y, KitRgb{255, 255, 255, 99}, true);
            img.SetPixelIndex(p.x, p.y, 1);
            // The count relies on untouched pixels reading red 0 and alpha 7, so each count is 1
            // only if exactly the target pixel changed.
            int changed = 0, alphaChanged = 0;
            for (int32_t y = 0; y < 3; ++y) {
                for (int32_t x = 0; x < 5; ++x) {
                    changed += img.GetPixelColor(x, y).red != 0;
                    alphaChanged += img.Alpha()[size_t(y) * 5 + size_t(x)] != 7;
                }
            }
            EXPECT_EQ(changed, p.inside ? 1 : 0) << bpp << " bits at " << p.x << "," << p.y;
            EXPECT_EQ(alphaChanged, p.inside ? 1 : 0) << bpp << " bits at " << p.x << "," << p.y;
            if (p.inside) {
                EXPECT_EQ(img.GetPixelColor(p.x, p.y).alpha, 99);
            }
        }
    }
}

// The row rule: copy, cut and paste stop at the abort flag, and the progress
// is stored before each row.
TEST(ImageSelection, AbortFlagStopsTheLoops) {
    ImageTools t;
    t.Create(4, 4, 24);
    ImageTools_SelectionAddRect(t, 0, 0, 3, 3);
    // With the flag set before the call, the cut must stop before its first row: the first byte
    // keeps 0 and the progress stays 0.
    t.SetAbortFlag(1);
    ImageTools_SelectionCutImage(t, 0xFFFFFF);
    EXPECT_EQ(t.Image().Row(0)[0], 0);
    EXPECT_EQ(t.Image().Settings().progress, 0);
    t.SetAbortFlag(0);
    ImageTools_SelectionCutImage(t, 0xFFFFFF);
    // The 4x4 24-bit image's top row has 12 bytes, so byte 11 is its last. It turns white only if
    // all rows ran.
    EXPECT_EQ(t.Image().Row(3)[11], 255);
    // Progress is stored before each row, so the last value is the one stored before the fourth
    // row: 3 of 4 rows, 75.
    EXPECT_EQ(t.Image().Settings().progress, 75);
}

// Splits of a palette image are those of its colours.
TEST(ImageChannels, PaletteSourcesSplitByTheirColours) {
    KitImage pal;
    ASSERT_TRUE(pal.Create(5, 3, 4, 0));
    for (uint32_t i = 0; i < 16; ++i)
        pal.Palette()[i] = KitRgb{uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 3), 0};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) pal.SetPixelIndex(x, y, uint8_t((x * 3 + y * 7) % 16));
    KitImage rgb;
    ASSERT_TRUE(rgb.CopyFrom(pal));
    // The same picture promoted to 24 bits serves as the reference for the palette source.
    ASSERT_TRUE(Kit_IncreaseBpp(&rgb, 24));
    for (KitSplit kind : {KitSplit::Rgb, KitSplit::Cmyk, KitSplit::Hsl, KitSplit::Xyz, KitSplit::Yiq, KitSplit::Yuv}) {
        KitImage a[4], b[4];
        KitImage* pa[4] = {&a[0], &a[1], &a[2], &a[3]};
        KitImage* pb[4] = {&b[0], &b[1], &b[2], &b[3]};
        ASSERT_TRUE(Kit_Split(pal, kind, pa));
        ASSERT_TRUE(Kit_Split(rgb, kind, pb));
        for (int c = 0; c < Kit_SplitChannels(kind); ++c) {
            ASSERT_EQ(a[c].Bpp(), 8);
            EXPECT_TRUE(a[c].IsGreyPalette());
            // Each channel of the palette split must be an 8-bit grey image byte-identical to the
            // channel from the 24-bit copy.
            EXPECT_EQ(0, std::memcmp(a[c].Bits(), b[c].Bits(), a[c].BitsSize()));
        }
    }
}

// Crop by selection: rect (2,1,5,3) of a 10x12 picture (rows from the
// bottom) is ImageMagick's -crop 4x3+2+8 (rows from the top).
TEST(ImageScriptsPixels, SelectionCopyIsImageMagickCrop) {
    ScratchDir dir;
    const std::string png = dir / "in.png";
    // A seeded random-noise picture saved as PNG24, so the script loads 24-bit pixels.
    Sh(std::string(kConvert) + " -size 10x12 xc: -seed 4 +noise Random -depth 8 PNG24:" + Quote(png));
    const std::string script = R"(
int main(string args[]) {
  handle h = QVImageTools_CreateFromFile("in.png");
  QVImageTools_SelectionAddRect(h, 5, 3, 2, 1);
  handle c = QVImageTools_SelectionCopyImage(h, RGB(1, 2, 3));
  printf("%dx%d %d %d\n", QVImageTools_GetImageWidth(c), QVImageTools_GetImageHeight(c), QVImageTools_GetBPP(c),
         QVImageTools_Save(c, "crop.bmp", 1));
  QVImageTools_SelectionCutImage(h, RGB(0, 0, 255));
  QVImageTools_Save(h, "cut.bmp", 1);
  return 0;
}
)";
    EXPECT_EQ(RunScript(dir, script, {}), "4x3 24 1\n");
    // The script's rect (5,3)-(2,1) is inclusive, so 4 wide and 3 high. Rows 1..3 from the bottom
    // of 12 are rows 8..10 from the top, which is why ImageMagick's offset is +2+8.
    EXPECT_EQ(DifferentPixels(dir / "crop.bmp", png + "[4x3+2+8]"), "0");
    // Antialiasing is off so the drawn inclusive rectangle has hard edges like the blue cut fill.
    Sh(std::string(kConvert) + " " + Quote(png) + " +antialias -fill blue -draw 'rectangle 2,8 5,10' " +
       Quote(dir / "cut.png"));
    EXPECT_EQ(DifferentPixels(dir / "cut.bmp", dir / "cut.png"), "0");
}

// The six splits of every grey, the colour cube's corners and random
// colours equal the oracle's formulas.
TEST(ImageScriptsPixels, SplitsMatchTheFormulaOracle) {
    ScratchDir dir;
    const std::string oracle = std::string(QV_SOURCE_DIR) + "/tests/image/split_oracle.py";
    // The oracle first writes the input picture, then writes one <kind>.bin per split into the
    // scratch directory.
    Sh(std::string(kPython) + " " + Quote(oracle) + " --make " + Quote(dir / "in.png"));
    Sh(std::string(kPython) + " " + Quote(oracle) + " " + Quote(dir / "in.png") + " " + Quote(dir.Path()));
    const std::string script = R"(
void dump(string path, handle h) {
  string d; int n;
  QVImageTools_GetImageData(h, d, n);
  handle f = fopen(path, 8);
  fwrite(f, d, n);
  fclose(f);
  QVImageTools_Free(h);
}
int main(string args[]) {
  handle h = QVImageTools_CreateFromFile("in.png");
  handle a; handle b; handle c; handle k;
  QVImageTools_SplitRGB(h, a, b, c);
  dump("rgb0", a); dump("rgb1", b); dump("rgb2", c);
  QVImageTools_SplitCMYK(h, a, b, c, k);
  dump("cmyk0", a); dump("cmyk1", b); dump("cmyk2", c); dump("cmyk3", k);
  QVImageTools_SplitHSL(h, a, b, c);
  dump("hsl0", a); dump("hsl1", b); dump("hsl2", c);
  QVImageTools_SplitXYZ(h, a, b, c);
  dump("xyz0", a); dump("xyz1", b); dump("xyz2", c);
  QVImageTools_SplitYIQ(h, a, b, c);
  dump("yiq0", a); dump("yiq1", b); dump("yiq2", c);
  QVImageTools_SplitYUV(h, a, b, c);
  dump("yuv0", a); dump("yuv1", b); dump("yuv2", c);
  return 0;
}
)";
    RunScript(dir, script, {});
    // The oracle's picture has 256 * 40 pixels; each .bin holds its channels one after another as
    // planes of that many bytes.
    const size_t pixels = 256 * 40;
    for (const char* kind : {"rgb", "cmyk", "hsl", "xyz", "yiq", "yuv"}) {
        const std::string expected = ReadFile(dir / (std::string(kind) + ".bin"));
        const int channels = std::string(kind) == "cmyk" ? 4 : 3;
        ASSERT_EQ(expected.size(), pixels * channels) << kind;
        for (int c = 0; c < channels; ++c) {
            const std::string ours = ReadFile(dir / (kind + std::to_string(c)));
            // The script dumps raw image data of 4 bytes per pixel, so each dump is four times the
            // pixel count.
            ASSERT_EQ(ours.size(), pixels * 4) << kind << c;
            int bad = 0;
            // Failures are capped at three per channel to keep the output short.
            for (size_t i = 0; i < pixels && bad < 3; ++i) {
                // A grey 24-bit image: red = green = blue = the channel value.
                const uint8_t want = uint8_t(expected[c * pixels + i]);
                if (uint8_t(ours[4 * i]) != want || uint8_t(ours[4 * i + 1]) != want ||
                    uint8_t(ours[4 * i + 2]) != want) {
                    ++bad;
                    ADD_FAILURE() << kind << " channel " << c << " pixel " << i << ": " << int(uint8_t(ours[4 * i]))
                                  << " want " << int(want);
                }
            }
        }
    }
}

// The example script splits, copies and cuts a picture.
TEST(ImageScriptsPixels, ChannelsExample) {
    ScratchDir dir;
    const std::string png = dir / "in.png";
    Sh(std::string(kConvert) + " -size 40x30 xc: -seed 3 +noise Random -depth 8 " + Quote(png));
    // The example receives the input picture and an output prefix; the names it prints begin with
    // that prefix.
    const std::string out =
        RunScript(dir, ReadFile(std::string(QV_SOURCE_DIR) + "/examples/image_channels.qvs"), {png, dir / "ex"});
    EXPECT_NE(out.find("ex-middle.tga: 20x16\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ex-l.gif: 40x30\n"), std::string::npos) << out;
    // The middle (rows 7 to 22 from the bottom) is PIL's crop of rows 7 to 22
    // from the top of this 30-row picture; the cut leaves it white.
    const std::string same = Sh(std::string(kPython) + " -c " +
                                Quote("import sys\nfrom PIL import Image\na = Image.open(sys.argv[1]).convert('RGB')\n"
                                      "b = Image.open(sys.argv[2]).convert('RGB').crop((10, 7, 30, 23))\n"
                                      "print(a.tobytes() == b.tobytes())") +
                                " " + Quote(dir / "ex-middle.tga") + " " + Quote(png));
    EXPECT_EQ(same, "True\n");
    // ImageMagick's rectangle is inclusive, so 10..29 by 7..22 is the same 20x16 area the cut left
    // white.
    Sh(std::string(kConvert) + " " + Quote(png) + " +antialias -fill white -draw 'rectangle 10,7 29,22' " +
       Quote(dir / "cut.png"));
    EXPECT_EQ(DifferentPixels(dir / "ex-cut.tif", dir / "cut.png"), "0");
}

}  // namespace
