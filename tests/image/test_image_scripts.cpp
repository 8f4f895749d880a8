// The image builtins end to end: scripts run through the qvscript binary on
// files made at test time (ImageMagick, and a plain PNG writer for every PNG
// colour type), checked against ImageMagick's reading of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image_test_util.h"

namespace {

using namespace image_test;

// Script helpers: dump(path, bytes, count) writes bytes to a file.
const char* kPrelude = R"(
void dump(string path, string s, int n) {
  handle f = fopen(path, 8);
  fwrite(f, s, n);
  fclose(f);
}
)";

// A script that loads <word>.<ext> for each word, writes its exported pixels
// to <word>.rgba and prints: word, type, depth, width x height, x dpi.
std::string LoadEachScript(const std::string& ext) {
    return std::string(kPrelude) + R"(
int main(string args[]) {
  int i;
  for (i = 1; i < args.length; i++) {
    string name = args[i] + ".)" +
           ext + R"(";
    string out = args[i] + ".rgba";
    handle h = QVImageTools_CreateFromFile(name);
    string d; int n;
    QVImageTools_GetImageData(h, d, n);
    dump(out, d, n);
    printf("%s %d %d %dx%d %d\n", args[i], QVImageTools_GetType(h), QVImageTools_GetBPP(h),
           QVImageTools_GetImageWidth(h), QVImageTools_GetImageHeight(h), QVImageTools_GetXDPI(h));
    QVImageTools_Free(h);
  }
  return 0;
}
)";
}

// The PNG files of make_png_fixtures.py, one per colour type and depth.
bool MakePngFixtures(const ScratchDir& dir) {
    int status = -1;
    Sh(std::string(kPython) + " " + Quote(std::string(QV_SOURCE_DIR) + "/tests/image/make_png_fixtures.py") + " " +
           Quote(dir.Path()),
       &status);
    return status == 0;
}

uint32_t Le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// ImageMagick's pixels of a file, bottom row first, as red, green, blue, alpha.
std::string MagickRgba(const std::string& path) {
    return Sh(std::string(kConvert) + " " + Quote(path) + " -depth 8 -flip rgba:-");
}

// Compares exported pixels with ImageMagick's: colours always; alpha with
// ImageMagick's when `alpha`, else every alpha byte must be 0 (an image
// without an alpha channel exports 0 there).
void ExpectSamePixels(const std::string& ours, const std::string& magick, bool alpha, const std::string& what) {
    ASSERT_EQ(ours.size(), magick.size()) << what;
    int bad = 0;
    for (size_t i = 0; i < ours.size() && bad < 3; i += 4) {
        const bool same =
            ours.compare(i, 3, magick, i, 3) == 0 && (alpha ? ours[i + 3] == magick[i + 3] : ours[i + 3] == 0);
        if (!same) {
            ++bad;
            ADD_FAILURE() << what << ": pixel " << i / 4;
        }
    }
}

TEST(ImageScripts, TrueColourPngToBmpAndJpeg) {
    ScratchDir dir;
    const std::string png = dir / "t.png";
    Sh(std::string(kConvert) +
       " -size 7x5 gradient:red-blue -fill lime -draw 'point 0,0' -depth 8 PNG24:" + Quote(png));
    const std::string script = std::string(kPrelude) + R"(
int main(string args[]) {
  handle h = QVImageTools_CreateFromFile(args[1]);
  printf("%d %dx%d %d\n", QVImageTools_GetType(h), QVImageTools_GetImageWidth(h), QVImageTools_GetImageHeight(h),
         QVImageTools_GetBPP(h));
  string d; int n;
  QVImageTools_GetImageData(h, d, n);
  dump("data.rgba", d, n);
  dump("bits.bin", QVImageTools_GetBits(h), QVImageTools_GetBitsSize(h));
  QVImageTools_SetXDPI(h, 300);
  QVImageTools_SetYDPI(h, 300);
  printf("bmp %d\n", QVImageTools_Save(h, "out.bmp", 1));
  QVImageTools_SetJpgQuality(h, 75);
  printf("jpeg %d\n", QVImageTools_Save(h, "out.jpg", 3));
  QVImageTools_Free(h);
  handle j = QVImageTools_CreateFromFile("out.jpg");
  printf("%d %dx%d %d %d %d\n", QVImageTools_GetType(j), QVImageTools_GetImageWidth(j), QVImageTools_GetImageHeight(j),
         QVImageTools_GetBPP(j), QVImageTools_GetXDPI(j), QVImageTools_GetYDPI(j));
  QVImageTools_Free(j);
  return 0;
}
)";
    EXPECT_EQ(RunScript(dir, script, {png}), "4 7x5 24\nbmp 1\njpeg 1\n3 7x5 24 300 300\n");

    // The exported pixels are ImageMagick's, bottom row first: the top-left
    // pixel (lime) is the first of row h - 1.
    const std::string data = ReadFile(dir / "data.rgba");
    ExpectSamePixels(data, MagickRgba(png), false, "GetImageData");
    ASSERT_EQ(data.size(), 7u * 5 * 4);
    EXPECT_EQ(data.substr(4 * 7 * 4, 4), std::string("\x00\xff\x00\x00", 4));

    // The raw bits are the pixel bytes of ImageMagick's own bitmap.
    Sh(std::string(kConvert) + " " + Quote(png) + " -type truecolor bmp3:" + Quote(dir / "ref.bmp"));
    const std::string ref = ReadFile(dir / "ref.bmp");
    ASSERT_GT(ref.size(), 54u);
    EXPECT_EQ(ReadFile(dir / "bits.bin"), ref.substr(Le32(ref, 10)));

    // The bitmap holds the same picture and 300 dpi as pixels per metre.
    const std::string bmp = ReadFile(dir / "out.bmp");
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(Le32(bmp, 38), 11811u);
    EXPECT_EQ(Le32(bmp, 42), 11811u);
    EXPECT_EQ(DifferentPixels(png, dir / "out.bmp"), "0");

    EXPECT_EQ(Sh(std::string(kIdentify) + " -format '%Q %x %y %U' " + Quote(dir / "out.jpg")),
              "75 300 300 PixelsPerInch");
}

// Every PNG colour type and depth lands on the image's depths with
// ImageMagick's colours (and alpha, where the file has transparency).
TEST(ImageScripts, PngColourTypesAndDepths) {
    ScratchDir dir;
    ASSERT_TRUE(MakePngFixtures(dir));
    // An interlaced one too, from ImageMagick.
    Sh(std::string(kConvert) + " " + Quote(dir / "rgba8.png") +
       " -interlace PNG PNG32:" + Quote(dir / "interlaced.png"));
    struct Case {
        const char* name;
        int bpp;
        bool alpha;
    };
    const Case cases[] = {
        {"grey1", 1, false},      {"grey2", 4, false},     {"grey4", 4, false},      {"grey8", 8, false},
        {"grey16", 8, false},     {"grey8_trns", 8, true}, {"pal1", 1, false},       {"pal2", 4, false},
        {"pal4", 4, false},       {"pal8", 8, false},      {"pal4_trns", 4, true},   {"greyalpha8", 8, true},
        {"greyalpha16", 8, true}, {"rgb8", 24, false},     {"rgb16", 24, false},     {"rgb8_trns", 24, true},
        {"rgba8", 24, true},      {"rgba16", 24, true},    {"interlaced", 24, true},
    };
    const std::string script = LoadEachScript("png");
    std::vector<std::string> names;
    std::string expected;
    for (const Case& c : cases) {
        names.push_back(c.name);
        // pHYs of 2835 pixels per metre is 72 dpi.
        expected += std::string(c.name) + " 4 " + std::to_string(c.bpp) + " 11x7 72\n";
    }
    const std::string out = RunScript(dir, script, names);
    EXPECT_EQ(out, expected);
    for (const Case& c : cases)
        ExpectSamePixels(ReadFile(dir / (std::string(c.name) + ".rgba")),
                         MagickRgba(dir / (std::string(c.name) + ".png")), c.alpha, c.name);
}

}  // namespace

namespace {

// Mirror, flip and negative of a colour image, a palette image and a grey
// one equal ImageMagick's -flop, -flip and -negate.
TEST(ImageScripts, MirrorFlipNegativeMatchImageMagick) {
    ScratchDir dir;
    ASSERT_TRUE(MakePngFixtures(dir));
    const std::string script = R"(
int main(string args[]) {
  int i;
  for (i = 1; i < args.length; i++) {
    string name = args[i] + ".png";
    handle h = QVImageTools_CreateFromFile(name);
    handle m = QVImageTools_CreateFromHandle(h);
    QVImageTools_SetMirror(m);
    string out = args[i] + "-flop.png";
    QVImageTools_Save(m, out, 4);
    handle f = QVImageTools_CreateFromHandle(h);
    QVImageTools_SetFlip(f);
    out = args[i] + "-flip.png";
    QVImageTools_Save(f, out, 4);
    QVImageTools_SetNegative(h);
    out = args[i] + "-negate.png";
    QVImageTools_Save(h, out, 4);
    printf("%s %d %d %d\n", args[i], QVImageTools_GetBPP(m), QVImageTools_GetBPP(f), QVImageTools_GetBPP(h));
    QVImageTools_Free(h);
    QVImageTools_Free(m);
    QVImageTools_Free(f);
  }
  return 0;
}
)";
    EXPECT_EQ(RunScript(dir, script, {"rgb8", "pal1", "pal4", "pal8", "grey8"}),
              "rgb8 24 24 24\npal1 1 1 1\npal4 4 4 4\npal8 8 8 8\ngrey8 8 8 8\n");
    for (const char* name : {"rgb8", "pal1", "pal4", "pal8", "grey8"}) {
        for (const char* op : {"flop", "flip", "negate"}) {
            const std::string ref = dir / (std::string(name) + "-ref-" + op + ".png");
            Sh(std::string(kConvert) + " " + Quote(dir / (std::string(name) + ".png")) + " -" + op + " " + Quote(ref));
            EXPECT_EQ(DifferentPixels(ref, dir / (std::string(name) + "-" + op + ".png")), "0") << name << " " << op;
        }
    }
}

// JPEG files of ImageMagick's: colour, grey and CMYK, baseline and
// progressive, decode to ImageMagick's pixels within the rounding of the
// decoders' colour conversions.
TEST(ImageScripts, JpegDecodeMatchesImageMagick) {
    ScratchDir dir;
    const std::string base = dir / "base.png";
    Sh(std::string(kConvert) + " -size 64x48 gradient:yellow-navy -swirl 90 -depth 8 PNG24:" + Quote(base));
    Sh(std::string(kConvert) + " " + Quote(base) + " -quality 90 " + Quote(dir / "colour.jpg"));
    Sh(std::string(kConvert) + " " + Quote(base) + " -interlace JPEG -quality 80 " + Quote(dir / "progressive.jpg"));
    Sh(std::string(kConvert) + " " + Quote(base) + " -colorspace gray " + Quote(dir / "grey.jpg"));
    Sh(std::string(kConvert) + " " + Quote(base) + " -colorspace cmyk " + Quote(dir / "cmyk.jpg"));
    const std::string script = LoadEachScript("jpg");
    EXPECT_EQ(RunScript(dir, script, {"colour", "progressive", "grey", "cmyk"}),
              "colour 3 24 64x48 96\nprogressive 3 24 64x48 96\ngrey 3 8 64x48 96\ncmyk 3 24 64x48 96\n");
    for (const char* name : {"colour", "progressive", "grey", "cmyk"}) {
        const std::string ours = ReadFile(dir / (std::string(name) + ".rgba"));
        const std::string magick = MagickRgba(dir / (std::string(name) + ".jpg"));
        ASSERT_EQ(ours.size(), magick.size()) << name;
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            if (i % 4 == 3) continue;
            worst = std::max(worst, std::abs(int(uint8_t(ours[i])) - int(uint8_t(magick[i]))));
        }
        EXPECT_LE(worst, 2) << name;
    }
}

// Bitmaps of ImageMagick's in the header forms, depths and compressions it
// writes decode to its pixels.
TEST(ImageScripts, BmpFormsMatchImageMagick) {
    ScratchDir dir;
    const std::string base = dir / "base.png";
    Sh(std::string(kConvert) + " -size 23x17 plasma:fractal -depth 8 PNG24:" + Quote(base));
    struct Case {
        const char* name;
        const char* args;
        int bpp;
        bool alpha;
    };
    const Case cases[] = {
        {"core24", "-type truecolor bmp2:", 24, false},
        {"core8", "-colors 200 -type palette bmp2:", 8, false},
        {"pal1", "-colors 2 -type palette bmp3:", 1, false},
        {"pal4", "-colors 16 -type palette bmp3:", 4, false},
        {"pal8", "-colors 200 -type palette bmp3:", 8, false},
        {"rle8", "-colors 200 -type palette -compress RLE bmp3:", 8, false},
        {"rgb565", "-define bmp:subtype=RGB565 -type truecolor bmp:", 24, false},
        {"argb", "-alpha set -channel A -fx 'i/w' +channel -type truecoloralpha bmp:", 24, true},
        {"v5", "-type truecolor bmp:", 24, false},
    };
    std::vector<std::string> names;
    std::string expected;
    for (const Case& c : cases) {
        Sh(std::string(kConvert) + " " + Quote(base) + " " + c.args + Quote(dir / (std::string(c.name) + ".bmp")));
        names.push_back(c.name);
        expected += std::string(c.name) + " 1 " + std::to_string(c.bpp) + " 23x17 96\n";
    }
    const std::string script = LoadEachScript("bmp");
    EXPECT_EQ(RunScript(dir, script, names), expected);
    for (const Case& c : cases)
        ExpectSamePixels(ReadFile(dir / (std::string(c.name) + ".rgba")),
                         MagickRgba(dir / (std::string(c.name) + ".bmp")), c.alpha, c.name);
}

// Files that cannot be opened or decoded, saving without an encoder, and
// handles that are loaded and freed many times over.
TEST(ImageScripts, FailuresAndHandleLifetime) {
    ScratchDir dir;
    WriteFile(dir / "text.png", "not an image at all");
    Sh(std::string(kConvert) + " -size 4x3 xc:orange PNG24:" + Quote(dir / "small.png"));
    const std::string script = R"(
int main(string args[]) {
  handle m = QVImageTools_CreateFromFile("missing.png");
  printf("missing %d %d %d\n", QVImageTools_IsValid(m), QVImageTools_GetType(m), QVImageTools_GetImageWidth(m));
  QVImageTools_Free(m);
  handle t = QVImageTools_CreateFromFile("text.png");
  printf("text %d %d %d\n", QVImageTools_IsValid(t), QVImageTools_GetType(t), QVImageTools_GetImageWidth(t));
  printf("save empty %d\n", QVImageTools_Save(t, "empty.bmp", 1));
  QVImageTools_Free(t);
  handle s = QVImageTools_CreateFromFile("small.png");
  printf("save -1 %d, 0 %d, 10 %d, 99 %d\n", QVImageTools_Save(s, "minus.png", -1), QVImageTools_Save(s, "zero.png", 0),
         QVImageTools_Save(s, "wmf.wmf", 10), QVImageTools_Save(s, "ninetynine.x", 99));
  printf("save to a directory %d\n", QVImageTools_Save(s, ".", 1));
  QVImageTools_Free(s);
  int i; int valid = 0;
  for (i = 0; i < 5000; i++) {
    handle h = QVImageTools_CreateFromFile("small.png");
    valid = valid + QVImageTools_IsValid(h);
    QVImageTools_Free(h);
  }
  printf("loaded %d\n", valid);
  return 0;
}
)";
    // With few descriptors allowed, a stream left open by a freed handle
    // would soon make loading fail.
    EXPECT_EQ(RunScript(dir, script, {}, "ulimit -n 64 && "),
              "missing 0 -1 0\ntext 0 0 0\nsave empty 0\nsave -1 0, 0 0, 10 0, 99 0\nsave to a directory 0\n"
              "loaded 5000\n");
    // A failed save creates nothing.
    EXPECT_EQ(Sh("cd " + Quote(dir.Path()) + " && ls -A"), "script.qvs\nsmall.png\ntext.png\n");
}

// A save replaces its file only once the encoder succeeded: refusals, an
// unknown format and a write that fails (the file size limit standing in
// for a full disk) leave an existing file byte for byte and create nothing.
// A replaced file keeps its permission bits, a link keeps pointing at the
// replaced file, and a pipe gets the bytes in place.
TEST(ImageScripts, FailedSaveKeepsTheOldFile) {
    ScratchDir dir;
    const std::string old = "the old bytes of this file\n";
    for (const char* name : {"old.ico", "old.pgx", "old.x", "old.wmf", "big.bmp", "mode.bmp", "target.bmp"})
        WriteFile(dir / name, old);
    const std::string cd = "cd " + Quote(dir.Path()) + " && ";
    Sh(cd + "chmod 640 mode.bmp && ln -s target.bmp link.bmp && mkfifo pipe.bmp");
    const std::string script = R"(
int main(string args[]) {
  handle w = QVImageTools_Create(300, 10, 24);
  printf("refused %d %d %d %d\n", QVImageTools_Save(w, "old.ico", 5), QVImageTools_Save(w, "old.pgx", 13),
         QVImageTools_Save(w, "old.x", 99), QVImageTools_Save(w, "old.wmf", 10));
  printf("new %d %d %d\n", QVImageTools_Save(w, "new.ico", 5), QVImageTools_Save(w, "new.pgx", 13),
         QVImageTools_Save(w, "no/such/folder.bmp", 1));
  printf("replaced %d %d %d\n", QVImageTools_Save(w, "mode.bmp", 1), QVImageTools_Save(w, "link.bmp", 1),
         QVImageTools_Save(w, "pipe.bmp", 1));
  handle big = QVImageTools_Create(300, 200, 24);
  printf("too big %d\n", QVImageTools_Save(big, "big.bmp", 1));
  return 0;
}
)";
    // 100 KB of file size at most: the 180 KB bitmap cannot be written.
    // The reader of the pipe runs beside the script.
    EXPECT_EQ(RunScript(dir, script, {}, "(cat pipe.bmp > piped &) && trap '' XFSZ && ulimit -f 200 && "),
              "refused 0 0 0 0\nnew 0 0 0\nreplaced 1 1 1\ntoo big 0\n");
    for (const char* name : {"old.ico", "old.pgx", "old.x", "old.wmf", "big.bmp"})
        EXPECT_EQ(ReadFile(dir / name), old) << name;
    EXPECT_EQ(
        Sh(cd + "ls -A"),
        "big.bmp\nlink.bmp\nmode.bmp\nold.ico\nold.pgx\nold.wmf\nold.x\npipe.bmp\npiped\nscript.qvs\ntarget.bmp\n");
    EXPECT_EQ(Sh(cd + "stat -c '%A %s' mode.bmp target.bmp && readlink link.bmp && test -p pipe.bmp && echo pipe"),
              "-rw-r----- 9054\n-rw-r--r-- 9054\ntarget.bmp\npipe\n");
    EXPECT_EQ(ReadFile(dir / "piped").substr(0, 2), "BM");
    EXPECT_EQ(Sh(std::string(kIdentify) + " -format '%w %h\\n' " + Quote(dir / "target.bmp")), "300 10\n");
}

// The example script makes a thumbnail of a picture.
TEST(ImageScripts, ThumbnailExample) {
    ScratchDir dir;
    Sh(std::string(kConvert) + " -size 640x360 plasma:fractal -depth 8 " + Quote(dir / "photo.jpg"));
    const std::string out = RunScript(dir, ReadFile(std::string(QV_SOURCE_DIR) + "/examples/image_thumbnail.qvs"),
                                      {dir / "photo.jpg", dir / "thumb.jpg", "160", "120"});
    EXPECT_NE(out.find("640x360"), std::string::npos) << out;
    EXPECT_EQ(Sh(std::string(kIdentify) + " -format '%m %wx%h' " + Quote(dir / "thumb.jpg")), "JPEG 160x120");
    // Scaled to 160x90 and centred: white bands of 15 rows above and below.
    const std::string top =
        Sh(std::string(kConvert) + " " + Quote(dir / "thumb.jpg") + " -crop 160x14+0+0 -format '%[fx:mean]' info:");
    EXPECT_GT(std::stod(top), 0.97);
}

}  // namespace
