// The formats beyond BMP, PNG and JPEG. Through the qvscript binary: files
// made by ImageMagick (and by PIL where ImageMagick cannot be the oracle)
// load by content to ImageMagick's (or PIL's) pixels; files the builtins
// save are read back pixel-exact by ImageMagick (PIL for TGA). In process:
// strict detection, frame counts, crafted and truncated files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"
#include "image_kit_util.h"
#include "image_test_util.h"

namespace {

using namespace image_test;
using namespace image_kit_test;

// Sources, 40 x 30, 8 bits a sample: colour noise, the same with an alpha
// ramp and with on/off alpha, grey, 20 colours, black and white, and a
// 20-colour picture with on/off alpha.
void MakeSources(const ScratchDir& dir) {
    const std::string c = std::string(kConvert) + " ";
    Sh(c + "-size 40x30 xc: -seed 3 +noise Random -depth 8 " + Quote(dir / "rgb.png"));
    Sh(c + Quote(dir / "rgb.png") + " -alpha set -channel A -fx 'i/w' +channel -depth 8 " + Quote(dir / "alpha.png"));
    Sh(c + Quote(dir / "rgb.png") + " -colorspace gray -depth 8 " + Quote(dir / "grey.png"));
    Sh(c + Quote(dir / "rgb.png") + " -colors 20 -depth 8 " + Quote(dir / "pal.png"));
    Sh(c + Quote(dir / "rgb.png") + " -monochrome " + Quote(dir / "mono.png"));
    Sh(c + Quote(dir / "pal.png") + " -alpha set -channel A -fx 'i<w/2' +channel -depth 8 " +
       Quote(dir / "palalpha.png"));
}

// Loads each named file by content; prints "name type bpp wxh" and writes
// the exported pixels to name.rgba.
const char* kLoadEach = R"(
int main(string args[]) {
  int i;
  for (i = 1; i < args.length; i++) {
    string name = args[i];
    handle h = QVImageTools_CreateFromFile(name);
    string d; int n;
    QVImageTools_GetImageData(h, d, n);
    string out = name + ".rgba";
    handle f = fopen(out, 8);
    fwrite(f, d, n);
    fclose(f);
    printf("%s %d %d %dx%d\n", name, QVImageTools_GetType(h), QVImageTools_GetBPP(h),
           QVImageTools_GetImageWidth(h), QVImageTools_GetImageHeight(h));
    QVImageTools_Free(h);
  }
  return 0;
}
)";

// Compares exported pixels (bottom row first) with a reference: colours
// within `tolerance`; alpha exactly when `alpha`, else ours must be 0 (no
// alpha plane).
void ExpectPixels(const std::string& ours, const std::string& ref, bool alpha, int tolerance, const std::string& what) {
    ASSERT_EQ(ours.size(), ref.size()) << what;
    int bad = 0;
    for (size_t i = 0; i < ours.size() && bad < 3; i += 4) {
        bool same = alpha ? ours[i + 3] == ref[i + 3] : ours[i + 3] == 0;
        for (int k = 0; k < 3; ++k) same &= std::abs(int(uint8_t(ours[i + k])) - int(uint8_t(ref[i + k]))) <= tolerance;
        if (!same) {
            ++bad;
            ADD_FAILURE() << what << ": pixel " << i / 4;
        }
    }
}

std::string MagickPixels(const std::string& path) {
    return Sh(std::string(kConvert) + " " + Quote(path) + " -depth 8 -flip rgba:-");
}

// PIL's reading of a file, bottom row first, red, green, blue, alpha.
std::string PilPixels(const std::string& path) {
    return Sh(std::string(kPython) +
              " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert(\"RGBA\");"
              " sys.stdout.buffer.write(im.transpose(Image.FLIP_TOP_BOTTOM).tobytes())' " +
              Quote(path));
}

TEST(ImageFormats, DecodeFilesOfOtherTools) {
    ScratchDir dir;
    MakeSources(dir);
    struct Case {
        const char* name;     // file made
        const char* source;   // source picture
        const char* options;  // ImageMagick's options, or "pil:<python statement on im>" for PIL
        int type, bpp;
        bool alpha;
        const char* reference;  // "" ImageMagick's reading of the file; "pil"; "source"; else the frame to read
        int tolerance;
    };
    const Case cases[] = {
        // GIF: palettes of 2, 16, 256 entries, transparency, interlace.
        {"g8.gif", "pal.png", "", 2, 8, false, "", 0},
        {"g4.gif", "rgb.png", "-colors 12", 2, 4, false, "", 0},
        {"g1.gif", "mono.png", "", 2, 1, false, "", 0},
        {"gt.gif", "palalpha.png", "", 2, 8, true, "", 0},
        {"gi.gif", "pal.png", "-interlace GIF", 2, 8, false, "", 0},
        // TIFF: strips and tiles, none/LZW/deflate/PackBits/JPEG/fax,
        // planes, 1-16 bits, palette, alpha, CMYK.
        {"t.tif", "rgb.png", "-compress none", 6, 24, false, "", 0},
        {"tl.tif", "rgb.png", "-compress lzw", 6, 24, false, "", 0},
        {"tz.tif", "rgb.png", "-compress zip -define tiff:rows-per-strip=7", 6, 24, false, "", 0},
        {"tt.tif", "rgb.png", "-compress lzw -define tiff:tile-geometry=16x16", 6, 24, false, "", 0},
        {"tr.tif", "rgb.png", "-compress RLE", 6, 24, false, "", 0},
        {"tj.tif", "rgb.png", "-compress jpeg", 6, 24, false, "", 0},
        {"tp.tif", "rgb.png", "-interlace plane", 6, 24, false, "", 0},
        {"t16.tif", "rgb.png", "-depth 16", 6, 24, false, "", 0},
        {"ta.tif", "alpha.png", "-compress lzw", 6, 24, true, "", 0},
        {"tg.tif", "grey.png", "", 6, 8, false, "", 0},
        {"tg16.tif", "grey.png", "-depth 16", 6, 8, false, "", 0},
        {"tg4.tif", "grey.png", "-depth 4", 6, 4, false, "", 0},
        {"tg2.tif", "grey.png", "-depth 2", 6, 4, false, "", 0},
        {"t1.tif", "mono.png", "-depth 1", 6, 1, false, "", 0},
        {"t1w.tif", "mono.png", "-depth 1 -define quantum:polarity=min-is-white", 6, 1, false, "", 0},
        {"tfax.tif", "mono.png", "-depth 1 -compress group4", 6, 1, false, "", 0},
        {"tpal.tif", "pal.png", "-type palette", 6, 8, false, "", 0},
        {"tc.tif", "rgb.png", "-colorspace cmyk", 6, 24, false, "", 1},
        // TGA (PIL writes, PIL reads): both origins, run-length coding,
        // colour map, grey, grey + alpha, 1 bit.
        {"a24.tga", "rgb.png", "pil:im.save(o)", 7, 24, false, "pil", 0},
        {"a24r.tga", "rgb.png", "pil:im.save(o, rle=True)", 7, 24, false, "pil", 0},
        {"a24t.tga", "rgb.png", "pil:im.save(o, orientation=1)", 7, 24, false, "pil", 0},
        {"a24rt.tga", "rgb.png", "pil:im.save(o, rle=True, orientation=1)", 7, 24, false, "pil", 0},
        {"a32r.tga", "alpha.png", "pil:im.save(o, rle=True)", 7, 24, true, "pil", 0},
        {"a8.tga", "grey.png", "pil:im.convert(\"L\").save(o)", 7, 8, false, "pil", 0},
        {"ap.tga", "pal.png", "pil:im.convert(\"P\").save(o, rle=True)", 7, 8, false, "pil", 0},
        {"ala.tga", "alpha.png", "pil:im.convert(\"LA\").save(o)", 7, 8, true, "pil", 0},
        {"a1.tga", "mono.png", "pil:im.convert(\"1\").save(o)", 7, 1, false, "pil", 0},
        // PCX: 8 and 24 bits from ImageMagick (uncompressed too), 1 bit from
        // PIL (ImageMagick reads palette-less mono PCX inverted).
        {"c8.pcx", "pal.png", "", 8, 8, false, "", 0},
        {"c24.pcx", "rgb.png", "", 8, 24, false, "", 0},
        {"c24n.pcx", "rgb.png", "-compress none", 8, 24, false, "", 0},
        {"c32.pcx", "alpha.png", "", 8, 24, true, "", 0},
        {"c1.pcx", "mono.png", "pil:im.convert(\"1\").save(o)", 8, 1, false, "pil", 0},
        // PNM P1-P7, 8 and 16 bits.
        {"p1.pbm", "mono.png", "-compress none", 14, 1, false, "", 0},
        {"p4.pbm", "mono.png", "", 14, 1, false, "", 0},
        {"p2.pgm", "grey.png", "-compress none", 14, 8, false, "", 0},
        {"p5.pgm", "grey.png", "", 14, 8, false, "", 0},
        {"p5w.pgm", "grey.png", "-depth 16", 14, 8, false, "", 0},
        {"p3.ppm", "rgb.png", "-compress none", 14, 24, false, "", 0},
        {"p6.ppm", "rgb.png", "", 14, 24, false, "", 0},
        {"p6w.ppm", "rgb.png", "-depth 16", 14, 24, false, "", 0},
        {"p7.pam", "alpha.png", "", 14, 24, true, "", 0},
        // WBMP, Sun raster (1, 8, 24, 32 bits, run-length), PGX.
        {"w.wbmp", "mono.png", "", 9, 1, false, "", 0},
        {"r1.ras", "mono.png", "", 15, 24, false, "", 0},
        {"r8.ras", "pal.png", "", 15, 8, false, "", 0},
        {"r24.ras", "rgb.png", "", 15, 24, false, "", 0},
        {"r32.ras", "alpha.png", "", 15, 24, true, "", 0},
        {"rr.ras", "pal.png", "-compress RLE", 15, 8, false, "", 0},
        {"x8.pgx", "grey.png", "", 13, 8, false, "", 0},
        {"x16.pgx", "grey.png", "-depth 16", 13, 8, false, "", 0},
        // JPEG 2000 file and code stream, lossless and lossy, grey, alpha.
        {"j.jp2", "rgb.png", "-quality 100", 11, 24, false, "", 0},
        {"jl.jp2", "rgb.png", "-quality 50", 11, 24, false, "", 0},
        {"jg.jp2", "grey.png", "-quality 100", 11, 8, false, "", 0},
        {"ja.jp2", "alpha.png", "-quality 100", 11, 24, true, "", 0},
        {"j.j2k", "rgb.png", "-quality 100", 12, 24, false, "", 0},
        // ICO: bitmap entries of every depth (AND mask as alpha), a PNG entry.
        {"i24.ico", "rgb.png", "", 5, 24, true, "", 0},  // written as 32 bits
        {"i32.ico", "alpha.png", "", 5, 24, true, "", 0},
        {"i8.ico", "pal.png", "-type palette", 5, 8, false, "", 0},
        {"i4.ico", "rgb.png", "-colors 12", 5, 4, false, "", 0},
        {"i1.ico", "mono.png", "", 5, 24, true, "", 0},
        {"it.ico", "palalpha.png", "", 5, 24, true, "", 0},
        {"ip.ico", "rgb.png", "-resize 256x256!", 5, 24, false, "", 0},
        // MNG and JNG.
        {"m.mng", "rgb.png", "", 17, 24, false, "", 0},
        {"ma.mng", "alpha.png", "", 17, 24, true, "", 0},
        {"mp.mng", "pal.png", "", 17, 8, false, "", 0},
        {"j.jng", "rgb.png", "-quality 95", 17, 24, false, "", 0},
        {"ja.jng", "alpha.png", "-quality 95", 17, 24, true, "", 0},
        // PSD: the merged picture (ImageMagick reads its own alpha and
        // indexed files differently from how it wrote them: the source is
        // the reference there).
        {"s.psd", "rgb.png", "", 20, 24, false, "[0]", 0},
        {"sr.psd", "rgb.png", "-compress none", 20, 24, false, "[0]", 0},
        {"s16.psd", "rgb.png", "-depth 16", 20, 24, false, "[0]", 0},
        {"sg.psd", "grey.png", "", 20, 8, false, "[0]", 0},
        {"sb.psd", "mono.png", "-type bilevel", 20, 8, false, "[0]", 0},
        {"sc.psd", "rgb.png", "-colorspace cmyk", 20, 24, false, "[0]", 1},
        {"sa.psd", "alpha.png", "", 20, 24, true, "source", 0},
        {"si.psd", "pal.png", "-type palette", 20, 8, false, "source", 0},
        {"s.psb", "rgb.png", "", 20, 24, false, "[0]", 0},
    };
    std::vector<std::string> names;
    std::string expected;
    for (const Case& c : cases) {
        const std::string out = dir / c.name, src = dir / c.source;
        const std::string options = c.options;
        if (options.rfind("pil:", 0) == 0) {
            Sh(std::string(kPython) + " -c " +
               Quote("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\no = sys.argv[2]\n" +
                     options.substr(4)) +
               " " + Quote(src) + " " + Quote(out));
        } else {
            Sh(std::string(kConvert) + " " + Quote(src) + " " + options + " " + Quote(out));
        }
        names.push_back(c.name);
        expected += std::string(c.name) + " " + std::to_string(c.type) + " " + std::to_string(c.bpp) + " 40x30\n";
        if (std::string(c.name) == "ip.ico") expected.replace(expected.size() - 6, 5, "256x256");
    }
    EXPECT_EQ(RunScript(dir, kLoadEach, names), expected);
    for (const Case& c : cases) {
        const std::string file = dir / c.name, ref = c.reference;
        const std::string theirs = ref == "pil"      ? PilPixels(file)
                                   : ref == "source" ? MagickPixels(dir / c.source)
                                                     : MagickPixels(file + ref);
        ExpectPixels(ReadFile(file + ".rgba"), theirs, c.alpha, c.tolerance, c.name);
    }
}

// Saving in each format: ImageMagick (PIL for TGA) reads the file back as
// the source picture.
TEST(ImageFormats, EncodeFilesOthersReadBack) {
    ScratchDir dir;
    MakeSources(dir);
    // args: source, output, format id, JPEG quality; prints the result.
    const char* save = R"(
int main(string args[]) {
  handle h = QVImageTools_CreateFromFile(args[1]);
  QVImageTools_SetJpgQuality(h, atoi(args[4]));
  printf("%d\n", QVImageTools_Save(h, args[2], atoi(args[3])));
  QVImageTools_Free(h);
  return 0;
}
)";
    struct Case {
        int format;
        const char* ext;
        const char* sources;  // space-separated
        const char* magickName;
    };
    const Case cases[] = {
        {2, "gif", "pal mono grey palalpha", "GIF"},
        {5, "ico", "rgb alpha grey pal mono palalpha", "ICO"},
        {6, "tif", "rgb alpha grey pal mono palalpha", "TIFF"},
        {8, "pcx", "rgb alpha grey pal mono", "PCX"},
        {9, "wbmp", "mono", "WBMP"},
        {11, "jp2", "rgb alpha grey pal mono", "JP2"},
        {12, "j2c", "rgb alpha grey pal mono", "J2K"},
        {13, "pgx", "grey mono", "PGX"},
        {14, "pnm", "rgb alpha grey pal mono", ""},
        {15, "ras", "rgb alpha grey pal mono", "SUN"},
        {17, "mng", "rgb alpha grey pal mono palalpha", "MNG"},
        {7, "tga", "rgb alpha grey pal mono palalpha", ""},
    };
    for (const Case& c : cases) {
        std::string word;
        for (const char* p = c.sources;; ++p) {
            if (*p && *p != ' ') {
                word += *p;
                continue;
            }
            const std::string src = dir / (word + ".png");
            const std::string out = dir / (word + "." + c.ext);
            const std::string what = word + "." + c.ext;
            EXPECT_EQ(RunScript(dir, save, {src, out, std::to_string(c.format), "100"}), "1\n") << what;
            if (c.format == 7) {
                EXPECT_EQ(PilPixels(out), PilPixels(src)) << what;
            } else {
                EXPECT_EQ(DifferentPixels(src, out), "0") << what;
                if (*c.magickName) {
                    EXPECT_EQ(Sh(std::string(kIdentify) + " -format %m " + Quote(out)), c.magickName) << what;
                }
            }
            word.clear();
            if (!*p) break;
        }
    }
    // Lossy forms: many colours in a GIF (median cut), JPEG 2000 below
    // quality 100; refusals: PGX of 24 bits, ICO above 256 pixels, the
    // formats without an encoder. A refused save leaves an empty file.
    Sh(std::string(kConvert) + " -size 300x20 gradient:red-blue -depth 8 " + Quote(dir / "wide.png"));
    EXPECT_EQ(RunScript(dir, save, {dir / "rgb.png", dir / "many.gif", "2", "90"}), "1\n");
    const std::string rmse = Sh(std::string(kCompare) + " -metric RMSE " + Quote(dir / "rgb.png") + " " +
                                Quote(dir / "many.gif") + " null: 2>&1");
    EXPECT_LT(std::atof(rmse.substr(rmse.find('(') + 1).c_str()), 0.08) << rmse;
    EXPECT_EQ(RunScript(dir, save, {dir / "rgb.png", dir / "q50.jp2", "11", "50"}), "1\n");
    EXPECT_LT(ReadFile(dir / "q50.jp2").size(), ReadFile(dir / "rgb.jp2").size() * 2 / 3);
    for (const auto& [src, name, id] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"rgb", "rgb.pgx", "13"},
                                                                        {"wide", "wide.ico", "5"},
                                                                        {"rgb", "x.wmf", "10"},
                                                                        {"rgb", "x.ska", "18"},
                                                                        {"rgb", "x.raw", "19"},
                                                                        {"rgb", "x.psd", "20"},
                                                                        {"rgb", "x.16", "16"}}) {
        EXPECT_EQ(RunScript(dir, save, {dir / (src + ".png"), dir / name, id, "90"}), "0\n") << name;
        EXPECT_EQ(ReadFile(dir / name), "") << name;
    }
}

// Formats without a signature (TGA, WBMP, PCX) never take a text file, an
// empty file or random bytes; no decoder takes them at all.
TEST(ImageFormats, DetectionIsStrict) {
    std::vector<Bytes> inputs = {{}, Bytes{'\n'}};
    const std::string text = "Hello, world.\nThis is a text file, not a picture.\n";
    inputs.emplace_back(text.begin(), text.end());
    inputs.push_back(Bytes(64, 0));
    std::mt19937 rnd(30);
    for (int i = 0; i < 300; ++i) {
        Bytes b(size_t(rnd() % 2000));
        for (uint8_t& v : b) v = uint8_t(rnd());
        inputs.push_back(std::move(b));
    }
    for (const Bytes& in : inputs) {
        for (int32_t format : {IMAGE_FORMAT_TGA, IMAGE_FORMAT_WBMP, IMAGE_FORMAT_PCX}) {
            KitImage img;
            EXPECT_FALSE(Decode(in, &img, format)) << "format " << format << ", " << in.size() << " bytes";
        }
        KitImage any;
        EXPECT_FALSE(Decode(in, &any)) << in.size() << " bytes";
    }
    // A zero-filled file is not an empty TGA either, nor a 0 x 0 WBMP.
    KitImage img;
    EXPECT_FALSE(Decode(Bytes(18 + 3, 0), &img, IMAGE_FORMAT_TGA));
    EXPECT_FALSE(Decode(Bytes{0, 0, 0, 0}, &img, IMAGE_FORMAT_WBMP));
}

// Multi-picture files report their count; the first picture is the one read.
TEST(ImageFormats, FrameCounts) {
    ScratchDir dir;
    MakeSources(dir);
    const std::string c = std::string(kConvert) + " ";
    const std::string three =
        Quote(dir / "pal.png") + " " + Quote(dir / "mono.png") + " " + Quote(dir / "grey.png") + " ";
    Sh(c + three + Quote(dir / "f.gif"));
    Sh(c + three + Quote(dir / "f.tif"));
    Sh(c + three + Quote(dir / "f.ico"));
    Sh(c + three + Quote(dir / "f.mng"));
    for (const char* name : {"f.gif", "f.tif", "f.ico", "f.mng"}) {
        const std::string bytes = ReadFile(dir / name);
        KitImage img;
        ASSERT_TRUE(Decode(Bytes(bytes.begin(), bytes.end()), &img)) << name;
        EXPECT_EQ(img.Settings().frameCount, 3) << name;
        EXPECT_EQ(img.Width(), 40) << name;
        KitImage first;
        const std::string ref = ReadFile(dir / "pal.png");
        ASSERT_TRUE(Decode(Bytes(ref.begin(), ref.end()), &first));
        ExpectSameColours(img, first, false, name);
    }
}

// Crafted files: bad LZW codes, offsets and counts past the data, runs past
// the picture, huge sizes in small files, and every prefix of every
// encoder's output. Nothing may crash or take memory the file does not
// justify; what decodes is a whole image.
TEST(ImageFormats, HostileFiles) {
    KitImage small;
    Pattern(&small, 6, 4, 8);
    // GIF: a code that is not yet defined ends the picture; what came before
    // stays.
    const Bytes gif = {'G', 'I',  'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0,    0,    0, 255, 255,
                       255, 0x2C, 0,   0,   0,   0,   2, 0, 1, 0, 0,    2, 2, 0xCC, 0x01, 0, 0x3B};
    // Codes (3 bits): clear 4, 1, then 7 (undefined: next is 6).
    KitImage img;
    ASSERT_TRUE(Decode(gif, &img, IMAGE_FORMAT_GIF));
    EXPECT_EQ(img.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 0);
    // ICO: an entry that points past the file.
    Bytes ico = Encode(small, IMAGE_FORMAT_ICO);
    ico[18] = 0xFF, ico[19] = 0xFF;
    EXPECT_FALSE(Decode(ico, &img));
    // PCX: a run longer than the picture is cut at its end.
    Bytes pcx(128, 0);
    pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[8] = 1, pcx[65] = 1, pcx[66] = 2;
    pcx.insert(pcx.end(), {0xFF, 7});
    ASSERT_TRUE(Decode(pcx, &img, IMAGE_FORMAT_PCX));
    EXPECT_EQ(img.GetPixelIndex(1, 0), 7);
    // TIFF: strip offsets past the file.
    Bytes tif = Encode(small, IMAGE_FORMAT_TIFF);
    const uint32_t ifd = Kit_Le32(&tif[4]);
    ASSERT_LT(ifd + 2, tif.size());
    for (uint32_t k = 0, n = Kit_Le16(&tif[ifd]); k < n; ++k) {
        uint8_t* e = &tif[ifd + 2 + 12 * k];
        if (Kit_Le16(e) == 273) Kit_PutLe32(e + 8, 0x7FFFFFF0);  // StripOffsets
    }
    EXPECT_FALSE(Decode(tif, &img));
    // Huge sizes in a few bytes.
    const std::string pnm = "P6 60000 60000 255\n";
    const std::string pgx = "PG ML + 8 60000 60000\n";
    std::vector<std::pair<int32_t, Bytes>> huge = {
        {IMAGE_FORMAT_PNM, Bytes(pnm.begin(), pnm.end())},
        {IMAGE_FORMAT_PGX, Bytes(pgx.begin(), pgx.end())},
        {IMAGE_FORMAT_GIF,
         {'G', 'I', 'F', '8', '9', 'a', 255, 255, 255, 255, 0, 0, 0, 0x2C, 0, 0, 0, 0, 255, 255, 255, 255, 0, 8, 0}},
        {IMAGE_FORMAT_TGA, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 24, 0}},
        {IMAGE_FORMAT_WBMP, {0, 0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
        {IMAGE_FORMAT_RAS, {0x59, 0xA6, 0x6A, 0x95, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0,    24,   0, 0,
                            0,    9,    0,    0,    0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0}},
        {IMAGE_FORMAT_PSD, {'8', 'B', 'P', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4, 0, 0, 0, 4, 0, 0,
                            0,   8,   0,   3,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    Bytes pcxHuge(128, 0);
    pcxHuge[0] = 0x0A, pcxHuge[1] = 5, pcxHuge[2] = 1, pcxHuge[3] = 8, pcxHuge[8] = 0xFF, pcxHuge[9] = 0xFF;
    pcxHuge[10] = 0xFF, pcxHuge[11] = 0xFF, pcxHuge[65] = 3, pcxHuge[66] = 0, pcxHuge[67] = 0;
    pcxHuge[66] = 0xFF, pcxHuge[67] = 0xFF;
    pcxHuge.insert(pcxHuge.end(), {0xC1, 0});
    huge.emplace_back(IMAGE_FORMAT_PCX, pcxHuge);
    for (const auto& [format, bytes] : huge) {
        KitImage h;
        EXPECT_FALSE(Decode(bytes, &h, format)) << "format " << format;
        EXPECT_FALSE(Decode(bytes, &h)) << "format " << format << " by content";
    }
    // Truncation sweep of every encoder's output.
    for (int32_t bpp : {1, 8, 24}) {
        KitImage p;
        Pattern(&p, 9, 5, bpp, bpp == 24);
        for (int32_t format : {IMAGE_FORMAT_GIF, IMAGE_FORMAT_ICO, IMAGE_FORMAT_TIFF, IMAGE_FORMAT_MNG,
                               IMAGE_FORMAT_TGA, IMAGE_FORMAT_PCX, IMAGE_FORMAT_WBMP, IMAGE_FORMAT_JP2,
                               IMAGE_FORMAT_JPC, IMAGE_FORMAT_PGX, IMAGE_FORMAT_PNM, IMAGE_FORMAT_RAS}) {
            if (format == IMAGE_FORMAT_PGX && bpp == 24) continue;
            const Bytes bytes = Encode(p, format);
            KitImage whole;
            ASSERT_TRUE(Decode(bytes, &whole)) << "format " << format;
            EXPECT_EQ(whole.Settings().formatId, format);
            for (size_t n = 0; n < bytes.size(); ++n) {
                Bytes cut(bytes.begin(), bytes.begin() + long(n));
                KitImage a;
                if (Decode(cut, &a, format)) {
                    EXPECT_TRUE(a.IsValid());
                    EXPECT_EQ(a.Width(), 9);
                }
            }
        }
    }
}

// Hostile pictures that decode to nothing: GIF data without a single pixel,
// bit-field bitmaps without their masks, TIFF files pointing past their end
// (a strip of the RGBA reader's forms, a palette's colour map). Each beside
// the sound file it was made from, which decodes.
TEST(ImageFormats, DamagedPicturesAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool decodes;
    };
    std::vector<Case> cases;
    // GIF, 40 x 30, 2-bit codes: the data as given.
    auto gif = [](std::initializer_list<uint8_t> data) {
        Bytes b = {'G', 'I', 'F', '8', '9',  'a', 40, 0, 30, 0,  0x80, 0,  0, 0, 0,
                   0,   255, 255, 255, 0x2C, 0,   0,  0, 0,  40, 0,    30, 0, 0, 2};
        b.insert(b.end(), data);
        b.push_back(0x3B);
        return b;
    };
    cases.push_back({"gif, no data", gif({0}), false});
    cases.push_back({"gif, bad codes only", gif({2, 0xFF, 0xFF, 0}), false});            // codes 7: undefined
    cases.push_back({"gif, clear then end", gif({1, 0x2C, 0}), false});                  // 4, 5
    cases.push_back({"gif, one pixel then a bad code", gif({2, 0xCC, 0x01, 0}), true});  // 4, 1, 7
    // 16-bit bit fields after a 40-byte header.
    auto bmp = [](std::initializer_list<uint32_t> masks, bool masksInOffset) {
        const uint32_t w = 4, h = 2, data = w * 2 * h;
        const uint32_t maskBytes = uint32_t(masks.size()) * 4;
        Bytes b(14 + 40, 0);
        b[0] = 'B', b[1] = 'M';
        Kit_PutLe32(&b[2], 14 + 40 + maskBytes + data);
        Kit_PutLe32(&b[10], 14 + 40 + (masksInOffset ? 12 : 0));
        Kit_PutLe32(&b[14], 40);
        Kit_PutLe32(&b[18], w);
        Kit_PutLe32(&b[22], h);
        b[26] = 1, b[28] = 16, b[30] = 3;
        for (uint32_t m : masks) b.resize(b.size() + 4), Kit_PutLe32(&b[b.size() - 4], m);
        for (uint32_t i = 0; i < w * h; ++i) b.push_back(i & 1 ? 0x00 : 0x1F), b.push_back(i & 1 ? 0x7C : 0x00);
        return b;
    };
    cases.push_back({"bmp, bit fields", bmp({0x7C00, 0x03E0, 0x001F}, true), true});
    cases.push_back({"bmp, bit fields, zero masks", bmp({0, 0, 0}, true), false});
    cases.push_back({"bmp, bit fields, no masks", bmp({}, false), false});
    // Run-length bitmaps end with their end mark; cut before it they fail.
    ScratchDir dir;
    Sh(std::string(kConvert) +
       " -size 40x30 gradient: -colors 16 -type Palette -compress RLE BMP3:" + Quote(dir / "rle.bmp"));
    const std::string rleText = ReadFile(dir / "rle.bmp");
    ASSERT_GT(rleText.size(), 200u);
    ASSERT_EQ(Kit_Le32(reinterpret_cast<const uint8_t*>(rleText.data()) + 30), 1u);  // RLE8
    cases.push_back({"bmp, run-length", Bytes(rleText.begin(), rleText.end()), true});
    cases.push_back(
        {"bmp, run-length, cut", Bytes(rleText.begin(), rleText.begin() + long(rleText.size() * 6 / 10)), false});
    // TIFF: CMYK (libtiff's RGBA reader) in strips of 4 rows, the last strip
    // moved past the end; a palette image whose colour map is cut off.
    Sh(std::string(kConvert) + " -size 40x30 gradient:red-blue -colorspace CMYK -depth 8 -compress none " +
       "-define tiff:rows-per-strip=4 " + Quote(dir / "cmyk.tif"));
    const std::string cmykText = ReadFile(dir / "cmyk.tif");
    ASSERT_GT(cmykText.size(), 4800u);
    Bytes cmyk(cmykText.begin(), cmykText.end());
    cases.push_back({"tiff, cmyk", cmyk, true});
    ASSERT_EQ(cmyk[0], 'I');
    const uint32_t ifd = Kit_Le32(&cmyk[4]);
    bool moved = false;
    for (uint32_t k = 0, n = Kit_Le16(&cmyk[ifd]); k < n; ++k) {
        const uint8_t* e = &cmyk[ifd + 2 + 12 * k];
        if (Kit_Le16(e) != 273 || Kit_Le16(e + 2) != 4 || Kit_Le32(e + 4) < 2) continue;  // StripOffsets, LONG
        const uint32_t last = Kit_Le32(e + 8) + 4 * (Kit_Le32(e + 4) - 1);
        Kit_PutLe32(&cmyk[last], uint32_t(cmyk.size()) + 100);
        moved = true;
    }
    ASSERT_TRUE(moved);
    cases.push_back({"tiff, cmyk, a strip past the end", cmyk, false});
    KitImage pal;
    Pattern(&pal, 64, 48, 8);
    const Bytes paletted = Encode(pal, IMAGE_FORMAT_TIFF);
    const uint32_t mapAt = [&] {
        const uint32_t at = Kit_Le32(&paletted[4]);
        for (uint32_t k = 0, n = Kit_Le16(&paletted[at]); k < n; ++k)
            if (Kit_Le16(&paletted[at + 2 + 12 * k]) == 320) return Kit_Le32(&paletted[at + 2 + 12 * k + 8]);
        return 0u;
    }();
    ASSERT_GT(mapAt, Kit_Le32(&paletted[4]));  // the colour map after the directory
    cases.push_back({"tiff, palette", paletted, true});
    cases.push_back({"tiff, palette, colour map cut", Bytes(paletted.begin(), paletted.begin() + mapAt + 100), false});

    for (const Case& c : cases) {
        KitImage img;
        EXPECT_EQ(Decode(c.bytes, &img), c.decodes) << c.what;
        EXPECT_EQ(img.IsValid(), c.decodes) << c.what;
    }
    // A file cut in the middle of its pixels: JPEG (libjpeg fills the rest)
    // and GIF (the pixels decoded so far) still give a picture; every other
    // format refuses it.
    for (int32_t format : {IMAGE_FORMAT_BMP, IMAGE_FORMAT_JPEG, IMAGE_FORMAT_PNG, IMAGE_FORMAT_GIF, IMAGE_FORMAT_ICO,
                           IMAGE_FORMAT_TIFF, IMAGE_FORMAT_MNG, IMAGE_FORMAT_TGA, IMAGE_FORMAT_PCX, IMAGE_FORMAT_WBMP,
                           IMAGE_FORMAT_JP2, IMAGE_FORMAT_JPC, IMAGE_FORMAT_PGX, IMAGE_FORMAT_PNM, IMAGE_FORMAT_RAS}) {
        const Bytes whole = Encode(pal, format);
        KitImage img;
        const bool readable = format == IMAGE_FORMAT_JPEG || format == IMAGE_FORMAT_GIF;
        EXPECT_EQ(Decode(Bytes(whole.begin(), whole.begin() + long(whole.size() * 6 / 10)), &img, format), readable)
            << "format " << format;
    }
}

// A 16 x 16 grey TIFF in four strips of four rows: header, directory, the
// offset and byte-count tables (declaring `entries` entries, of which the
// file holds four), then the pixels. `zero` writes both tables as zeros.
Bytes StripTiff(uint32_t entries, bool zero) {
    const uint32_t count = 9, tables = 8 + 2 + 12 * count + 4, pixels = tables + 32;
    Bytes b(pixels + 256, 0);
    b[0] = 'I', b[1] = 'I', b[2] = 42;
    Kit_PutLe32(&b[4], 8);
    Kit_PutLe16(&b[8], count);
    const uint32_t fields[count][4] = {
        {256, 3, 1, 16}, {257, 3, 1, 16}, {258, 3, 1, 8},
        {259, 3, 1, 1},  {262, 3, 1, 1},  {273, 4, entries, tables},
        {277, 3, 1, 1},  {278, 3, 1, 4},  {279, 4, entries, tables + 16},
    };
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t* e = &b[10 + 12 * k];
        Kit_PutLe16(e, fields[k][0]), Kit_PutLe16(e + 2, fields[k][1]);
        Kit_PutLe32(e + 4, fields[k][2]), Kit_PutLe32(e + 8, fields[k][3]);
    }
    for (uint32_t i = 0; i < 4 && !zero; ++i) {
        Kit_PutLe32(&b[tables + 4 * i], pixels + 64 * i);
        Kit_PutLe32(&b[tables + 16 + 4 * i], 64);
    }
    for (uint32_t i = 0; i < 256; ++i) b[pixels + i] = uint8_t(i);
    return b;
}

// TIFF tables and strips are checked before libtiff reads them: tables
// declaring more entries than the file holds, strips at offset 0 with byte
// counts of 0 (libtiff would guess the counts and read the header as
// pixels), one strip of 0 bytes, a strip inside the header.
TEST(ImageFormats, TiffTablesLieInsideTheFile) {
    const Bytes sound = StripTiff(4, false);
    KitImage img;
    ASSERT_TRUE(Decode(sound, &img));
    EXPECT_EQ(img.Settings().formatId, IMAGE_FORMAT_TIFF);
    ASSERT_EQ(img.Width(), 16);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(img.GetPixelIndex(x, y), 16 * (15 - y) + x) << x << "," << y;
    const uint32_t tables = 8 + 2 + 12 * 9 + 4;
    Bytes zeroCount = sound, inHeader = sound;
    Kit_PutLe32(&zeroCount[tables + 16 + 8], 0);  // strip 2
    Kit_PutLe32(&inHeader[tables + 4], 4);        // strip 1 at offset 4
    const std::pair<const char*, Bytes> cases[] = {
        {"100000-entry tables", StripTiff(100000, false)},
        {"offsets and counts all 0", StripTiff(4, true)},
        {"one byte count of 0", zeroCount},
        {"a strip inside the header", inHeader},
    };
    for (const auto& [what, bytes] : cases) {
        KitImage h;
        EXPECT_FALSE(Decode(bytes, &h)) << what;
        EXPECT_FALSE(h.IsValid()) << what;
        EXPECT_FALSE(Decode(bytes, &h, IMAGE_FORMAT_TIFF)) << what;
    }
}

// GIF saving of a 24-bit picture of many colours keeps 256 of them, with a
// mean error near PIL's median cut of the same picture. Two pictures: a
// smooth blend of 19,200 colours, and one where a single colour covers
// two thirds of the pixels (a colour cell that cannot be cut further must
// not end the cuts early).
TEST(ImageFormats, GifMedianCutKeepsManyColours) {
    ScratchDir dir;
    for (const bool heavy : {false, true}) {
        KitImage img;
        const int32_t w = 160, h = 120;
        ASSERT_TRUE(img.Create(w, h, 24, IMAGE_FORMAT_UNKNOWN));
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const bool flat = heavy && (x + y) % 3 != 0;
                const KitRgb c = flat ? KitRgb{250, 250, 250, 0}
                                      : KitRgb{uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)),
                                               uint8_t((x * 7 + y * 13) % 256), 0};
                img.SetPixelColor(x, y, c, false);
            }
        }
        const std::string what = heavy ? "one heavy colour" : "smooth blend";
        // Our GIF, read back.
        KitImage back;
        ASSERT_TRUE(Decode(Encode(img, IMAGE_FORMAT_GIF), &back)) << what;
        ASSERT_EQ(back.Bpp(), 8) << what;
        std::vector<bool> used(256, false);
        double ours = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                used[back.GetPixelIndex(x, y)] = true;
                const KitRgb a = img.GetPixelColor(x, y), b = back.GetPixelColor(x, y);
                ours += std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
            }
        }
        ours /= 3.0 * w * h;
        int colours = 0;
        for (bool u : used) colours += u ? 1 : 0;
        // PIL's median cut of the same pixels, its mean error per channel.
        const Bytes ppm = Encode(img, IMAGE_FORMAT_PNM);
        WriteFile(dir / "in.ppm", std::string(ppm.begin(), ppm.end()));
        const std::string pil =
            Sh(std::string(kPython) +
               " -c '"
               "import sys\n"
               "from PIL import Image\n"
               "im = Image.open(sys.argv[1]).convert(\"RGB\")\n"
               "q = im.quantize(256, method=Image.MEDIANCUT).convert(\"RGB\")\n"
               "a, b = im.tobytes(), q.tobytes()\n"
               "print(len(set(zip(a[0::3], a[1::3], a[2::3]))), sum(abs(x - y) for x, y in zip(a, b)) / len(a))' " +
               Quote(dir / "in.ppm"));
        int sourceColours = 0;
        double theirs = -1;
        ASSERT_EQ(std::sscanf(pil.c_str(), "%d %lf", &sourceColours, &theirs), 2) << pil;
        EXPECT_GT(sourceColours, 2500) << what;
        EXPECT_EQ(colours, 256) << what;
        EXPECT_LE(ours, theirs * 1.5 + 1.0) << what << ": ours " << ours << ", PIL " << theirs;
    }
}

}  // namespace
