// The image object, its codecs and the stream adapters in process: size
// rules, the adapters' results, codec round trips, hostile files (truncated
// and crafted headers, run under the sanitizers) and the whole-image
// operations whose results are easiest to state by hand.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/hostsystem.h"
#include "image/image_stream.h"
#include "image/image_tools.h"
#include "image/kit/kit_bytes.h"
#include "image/kit/kit_codec.h"
#include "image/kit/kit_ops.h"
#include "image/kit/kit_transform.h"
#include "image_kit_util.h"
#include "image_test_util.h"

namespace {

using image_test::Quote;
using image_test::ReadFile;
using image_test::ScratchDir;
using image_test::Sh;
using image_test::WriteFile;
using namespace image_kit_test;

TEST(ImageKit, SizeRule) {
    struct Case {
        uint64_t w, h;
        int32_t bpp;
        bool allowed;
    };
    const Case cases[] = {
        {1, 1, 24, true},
        {0, 10, 24, false},
        {10, 0, 8, false},
        {9459, 9459, 8, true},
        {16384, 16384, 8, false},  // exactly 2^28 bytes, but 2^28 pixels
        {1, 89478485, 1, true},    // the most pixels an image may hold
        {1, 89478486, 1, false},
        {89478485, 1, 8, true},
        {89478486, 1, 1, false},
        {65536, 32768, 1, false},     // 2^28 bytes of 1-bit pixels: 2^31 pixels
        {0xFFFFFFFFu, 1, 24, false},  // a negative side taken unsigned
        {0x7FFFFFFFu, 0x7FFFFFFFu, 24, false},
        {uint64_t(1) << 31, 1, 1, false},  // wider than a signed 32-bit side
        {1, uint64_t(1) << 30, 1, false},  // 2^27 bytes of pixels, but 4-byte rows: 2^32 padded bytes
        {1, uint64_t(1) << 26, 1, true},
        {9459, 9459, 24, true},
        {9460, 9460, 24, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Kit_SizeAllowed(c.w, c.h, c.bpp), c.allowed) << c.w << "x" << c.h << "x" << c.bpp;

    KitImage img;
    EXPECT_FALSE(img.Create(0, 10, 24, 0));
    EXPECT_FALSE(img.IsValid());
    EXPECT_EQ(img.Width() + img.Height() + img.Bpp(), 0);
    // A 1-bit image whose export would pass 2^31 bytes is not made at all.
    EXPECT_FALSE(img.Create(46340, 46340, 1, 0));
    EXPECT_FALSE(img.IsValid());
}

// The pixel count is bounded as well as the bytes: a few hundred bytes of
// 1-bit PNG cannot declare 2^31 pixels, and the largest picture a
// small depth admits goes through the whole-picture operations.
TEST(ImageKit, PixelCountBoundsWholePictureWork) {
    KitImage one;
    ASSERT_TRUE(one.Create(1, 1, 1, 0));
    Bytes png = Encode(one, IMAGE_FORMAT_PNG);
    ASSERT_GT(png.size(), 33u);
    ASSERT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    Kit_PutBe32(&png[16], 65536);
    Kit_PutBe32(&png[20], 32768);
    Kit_PutBe32(&png[29], uint32_t(crc32(0, &png[12], 17)));
    KitImage img;
    EXPECT_FALSE(Decode(png, &img));
    EXPECT_FALSE(img.Create(65536, 32768, 1, 0));
    EXPECT_FALSE(img.IsValid());

    const int32_t side = 9459;  // 89,472,681 pixels
    ASSERT_TRUE(img.Create(side, side, 1, 0));
    img.SetGreyPalette();
    img.SetPixelIndex(5, 0, 1);
    ASSERT_TRUE(Kit_RotateQuarter(&img, true));
    EXPECT_EQ(img.GetPixelIndex(0, side - 6), 1);
    EXPECT_EQ(img.GetPixelIndex(5, 0), 0);
    Kit_Mirror(&img);
    EXPECT_EQ(img.GetPixelIndex(side - 1, side - 6), 1);
    Kit_Negative(&img);
    EXPECT_EQ(img.GetPixelIndex(side - 1, side - 6), 0);
    EXPECT_EQ(img.GetPixelIndex(0, 0), 1);
}

// Opens of a host whose files are reached through its own callbacks: the
// default open behind a wrapper that, when told so, cannot make the
// temporary ".part" files (a folder closed to new files).
bool g_refuseTemporary = false;
int32_t WrappedOpen(void* context, const char* path, uint32_t flags) {
    if (g_refuseTemporary && std::strstr(path, ".part")) return HOST_INVALID_FILE;
    return HostSystem_DefaultOpen(context, path, flags);
}

// Saving through a host of its own: the finished file is copied over the
// target through the callbacks; without a temporary file an existing file
// is written in place only once the encoder succeeded, and a new path fails.
// A refusal never changes the old file, and no temporary file stays behind.
TEST(ImageKit, SaveThroughAHostOfItsOwn) {
    ScratchDir dir;
    HostSystem host;
    HostSystemCallbacks cb = HostSystem_DefaultCallbacks(&host);
    cb.open = WrappedOpen;
    HostSystem_SetCallbacks(&host, &cb);
    ImageTools wide;
    wide.Create(300, 10, 24);
    const std::string target = dir / "a.ico", fresh = dir / "new.bmp";
    for (const bool refuse : {false, true}) {
        g_refuseTemporary = refuse;
        WriteFile(target, "old");
        EXPECT_FALSE(wide.SaveToHost(&host, target.c_str(), IMAGE_FORMAT_ICO)) << refuse;  // wider than 256
        EXPECT_EQ(ReadFile(target), "old") << refuse;
        EXPECT_TRUE(wide.SaveToHost(&host, target.c_str(), IMAGE_FORMAT_BMP)) << refuse;
        EXPECT_EQ(ReadFile(target).size(), 54u + 900u * 10u) << refuse;
        EXPECT_EQ(wide.SaveToHost(&host, fresh.c_str(), IMAGE_FORMAT_BMP), !refuse) << refuse;
        EXPECT_EQ(Sh("ls -A " + Quote(dir.Path())), refuse ? "a.ico\n" : "a.ico\nnew.bmp\n") << refuse;
        Sh("rm -f " + Quote(fresh));
    }
    g_refuseTemporary = false;
}

TEST(ImageKit, DepthRoundingAndSettings) {
    struct Case {
        int32_t asked, got;
    };
    for (const Case& c : {Case{16, 24}, Case{2, 4}, Case{0, 1}, Case{1, 1}, Case{5, 8}, Case{-3, 24}, Case{9, 24}}) {
        ImageTools t;
        t.Create(10, 10, c.asked);
        EXPECT_EQ(t.Bpp(), c.got) << c.asked;
        EXPECT_EQ(t.Image().PaletteCount(), c.got == 24 ? 0u : 1u << c.got);
        EXPECT_EQ(t.Image().Settings().transIndex, -1);
        EXPECT_EQ(t.Image().Settings().transColor, 0xFFFFFFu);
    }
    ImageTools t;
    t.Create(4, 4, 24);
    t.SetJpgQuality(300);
    EXPECT_EQ(t.JpgQuality(), 44);
    t.SetXDpi(0);
    t.SetYDpi(-5);
    EXPECT_EQ(t.XDpi(), 96);
    EXPECT_EQ(t.YDpi(), 96);
    t.SetXDpi(300);
    EXPECT_EQ(int32_t(t.Image().Dib()[24] | t.Image().Dib()[25] << 8), 11811);
    EXPECT_EQ(int32_t(t.Image().Dib()[28] | t.Image().Dib()[29] << 8), 3780);
}

TEST(ImageKit, FormatFromExtension) {
    struct Case {
        const char* path;
        int32_t id;
    };
    for (const Case& c : {Case{"a/b/PHOTO.JPEG", 3}, Case{"x.pgm", 14}, Case{"x.jp2", 0}, Case{"noext", 0},
                          Case{"x.wmf", 10}, Case{"dir.png\\file", 0}, Case{"C:\\pics\\a.Tif", 6}, Case{"a.tar.gz", 0},
                          Case{"a.j2c", 12}, Case{"a.jng", 17}, Case{"a.bmp", 1}}) {
        EXPECT_EQ(ImageTools::FormatFromExtension(c.path), c.id) << c.path;
    }
}

// The adapters over a real host file: the results the kit relies on.
TEST(ImageKit, StreamAdapters) {
    ScratchDir dir;
    HostSystem host;
    WriteFile(dir / "data", "ab\ncd");
    WriteFile(dir / "empty", "");

    ImageHostStream none;
    EXPECT_EQ(none.Open((dir / "data").c_str(), 1), 0);  // no host
    char buf[4096];
    EXPECT_EQ(none.Read(buf, 1, true), -1);
    EXPECT_EQ(none.Tell(), -1);

    ImageHostStream missing;
    missing.SetHost(&host);
    EXPECT_EQ(missing.Open((dir / "no such file").c_str(), 1), 0);
    EXPECT_EQ(missing.File(), 0);
    EXPECT_EQ(missing.Read(buf, 1, true), -1);  // never the descriptor 0

    ImageHostStream s;
    s.SetHost(&host);
    ASSERT_EQ(s.Open((dir / "data").c_str(), 1), 1);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Read(buf, 2, false), 2);  // a peek
    EXPECT_EQ(s.Tell(), 0);
    EXPECT_EQ(s.Seek(0, 3), -1);

    ImageHostFile f(&s);
    EXPECT_EQ(f.Read(buf, 5, 1), 5);  // one item of 5 bytes counts 5
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.Read(buf, 1, 4096), 0);
    EXPECT_EQ(f.GetByte(), 0);  // at the end: 0, not -1
    EXPECT_TRUE(f.Seek(2, 3));  // an unknown origin does nothing
    EXPECT_EQ(f.Tell(), 5);
    EXPECT_TRUE(f.Seek(0, 0));
    char line[8];
    EXPECT_STREQ(f.GetLine(line, 1), "");
    EXPECT_STREQ(f.GetLine(line, 5), "ab\n");
    memset(line, 'x', sizeof line);
    EXPECT_EQ(f.GetLine(line, 5), line);  // "cd" and then zero bytes to n - 1
    EXPECT_EQ(std::string(line, 5), std::string("cd\0\0\0", 5));
    EXPECT_EQ(f.Scan("%d", nullptr), 0);
    EXPECT_FALSE(f.Error());
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(s.File(), 0);
    EXPECT_TRUE(f.Seek(0, 0));  // a stream that fails still gives true
    EXPECT_EQ(f.Read(buf, 1, 1), 0);

    ImageHostFile nothing(nullptr);
    EXPECT_EQ(nothing.GetByte(), -1);
    EXPECT_EQ(nothing.GetLine(line, 5), nullptr);
    EXPECT_FALSE(nothing.Seek(0, 0));
    EXPECT_TRUE(nothing.Eof());
    EXPECT_EQ(nothing.Read(buf, 1, 1), 0);

    ImageHostStream e;
    e.SetHost(&host);
    ASSERT_EQ(e.Open((dir / "empty").c_str(), 1), 1);
    ImageHostFile ef(&e);
    EXPECT_TRUE(ef.Eof());

    ImageHostStream w;
    w.SetHost(&host);
    ASSERT_EQ(w.Open((dir / "out").c_str(), 8), 1);
    ImageHostFile wf(&w);
    EXPECT_TRUE(wf.PutByte(0x141));
    EXPECT_EQ(wf.Write("bc", 1, 2), 2);
    w.Close();
    EXPECT_EQ(image_test::ReadFile(dir / "out"), "Abc");
}

// Every depth through every encoder comes back with the same colours (JPEG:
// close to them), and BMP and PNG keep palettes, depths and alpha.
TEST(ImageKit, CodecRoundTrips) {
    struct Case {
        int32_t bpp;
        bool alpha;
    };
    for (const Case& c :
         {Case{1, false}, Case{4, false}, Case{8, false}, Case{24, false}, Case{24, true}, Case{8, true}}) {
        KitImage img;
        Pattern(&img, 13, 7, c.bpp, c.alpha);
        img.SetXDpi(150);
        const std::string what = std::to_string(c.bpp) + (c.alpha ? "+alpha" : "");
        for (int32_t format : {IMAGE_FORMAT_BMP, IMAGE_FORMAT_PNG}) {
            KitImage back;
            ASSERT_TRUE(Decode(Encode(img, format), &back)) << what << " " << format;
            EXPECT_EQ(back.Settings().formatId, format);
            EXPECT_EQ(back.Settings().xdpi, 150);
            EXPECT_EQ(back.HasAlpha(), c.alpha) << what;
            EXPECT_EQ(back.Bpp(), c.alpha ? 24 : c.bpp) << what;
            ExpectSameColours(img, back, c.alpha, what + " format " + std::to_string(format));
        }
        KitImage jpeg;
        img.Settings().jpegQuality = 100;
        ASSERT_TRUE(Decode(Encode(img, IMAGE_FORMAT_JPEG), &jpeg)) << what;
        EXPECT_EQ(jpeg.Settings().formatId, IMAGE_FORMAT_JPEG);
        EXPECT_EQ(jpeg.Width(), 13);
        EXPECT_EQ(jpeg.Bpp(), 24);
    }
    // A grey palette goes out as grey JPEG and comes back as one.
    KitImage grey;
    ASSERT_TRUE(grey.Create(8, 8, 8, 0));
    grey.SetGreyPalette();
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) grey.SetPixelIndex(x, y, uint8_t(x * 30));
    KitImage back;
    ASSERT_TRUE(Decode(Encode(grey, IMAGE_FORMAT_JPEG), &back));
    EXPECT_EQ(back.Bpp(), 8);
    EXPECT_TRUE(back.IsGreyPalette());
    // No encoder, or no pixels: refused.
    KitMemoryFile out;
    EXPECT_FALSE(Kit_Encode(grey, &out, IMAGE_FORMAT_WMF));
    EXPECT_FALSE(Kit_Encode(grey, &out, -1));
    EXPECT_FALSE(Kit_Encode(KitImage(), &out, IMAGE_FORMAT_BMP));
    EXPECT_TRUE(out.Written().empty());
}

// Hand-made bitmaps in the forms the encoders never write.
Bytes Bitmap(int32_t w, int32_t h, uint16_t bpp, uint32_t compression, const Bytes& palette, const Bytes& pixels,
             uint32_t headerSize = 40, const Bytes& masks = {}) {
    Bytes b(14 + headerSize);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(10, uint32_t(14 + headerSize + masks.size() + palette.size()));
    put32(14, headerSize);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    b[26] = 1;
    b[28] = uint8_t(bpp);
    put32(30, compression);
    b.insert(b.end(), masks.begin(), masks.end());
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    put32(2, uint32_t(b.size()));
    return b;
}

TEST(ImageKit, BitmapForms) {
    const Bytes grey4 = {0, 0, 0, 0, 85, 85, 85, 0, 170, 170, 170, 0, 255, 255, 255, 0};
    {
        // Top-down 2-bit rows widen to 4 bits; the first stored row is the top.
        KitImage img;
        ASSERT_TRUE(Decode(Bitmap(5, -2, 2, 0, grey4, {0x1B, 0x40, 0, 0, 0xE4, 0x00, 0, 0}), &img));
        EXPECT_EQ(img.Bpp(), 4);
        const uint8_t top[] = {0, 1, 2, 3, 1}, bottom[] = {3, 2, 1, 0, 0};
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(img.GetPixelIndex(x, 1), top[x]) << x;
            EXPECT_EQ(img.GetPixelIndex(x, 0), bottom[x]) << x;
        }
    }
    {
        // RLE8 with a run, a literal run, a move and an early end.
        const Bytes rle = {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 9, 0, 1};
        Bytes pal(256 * 4, 0);
        KitImage img;
        ASSERT_TRUE(Decode(Bitmap(8, 3, 8, 1, pal, rle), &img));
        const uint8_t row0[8] = {7, 7, 7, 1, 2, 3, 0, 0}, row2[8] = {0, 9, 9, 0, 0, 0, 0, 0};
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(img.GetPixelIndex(x, 0), row0[x]) << x;
            EXPECT_EQ(img.GetPixelIndex(x, 1), 0) << x;
            EXPECT_EQ(img.GetPixelIndex(x, 2), row2[x]) << x;
        }
    }
    {
        // RLE4: nibbles alternate; runs past the row end are dropped.
        KitImage img;
        ASSERT_TRUE(Decode(Bitmap(4, 1, 4, 2, Bytes(64, 0), {6, 0x12, 0, 2, 0x34, 0, 0, 1}), &img));
        const uint8_t row[4] = {1, 2, 1, 2};
        for (int x = 0; x < 4; ++x) EXPECT_EQ(img.GetPixelIndex(x, 0), row[x]) << x;
    }
    {
        // 32 bits whose fourth bytes are all 0 carry no alpha; one non-zero
        // fourth byte makes an alpha plane.
        KitImage img;
        ASSERT_TRUE(Decode(Bitmap(2, 1, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}), &img));
        EXPECT_FALSE(img.HasAlpha());
        EXPECT_EQ(img.GetPixelColor(1, 0).red, 6);
        ASSERT_TRUE(Decode(Bitmap(2, 1, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 128}), &img));
        ASSERT_TRUE(img.HasAlpha());
        EXPECT_EQ(img.Alpha()[0], 0);
        EXPECT_EQ(img.Alpha()[1], 128);
    }
    {
        // 16 bits with 5-6-5 fields.
        KitImage img;
        const Bytes masks = {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
        ASSERT_TRUE(Decode(Bitmap(2, 1, 16, 3, {}, {0x1F, 0xF8, 0xE0, 0x07}, 40, masks), &img));
        EXPECT_EQ(KitRgb_ToWord(img.GetPixelColor(0, 0)) & 0xFFFFFF, 0xFF00FFu);
        EXPECT_EQ(KitRgb_ToWord(img.GetPixelColor(1, 0)) & 0xFFFFFF, 0x00FF00u);
    }
    // Refused forms: another compression, a depth of 3, RLE at the wrong
    // depth, no width, rows missing from the file.
    KitImage img;
    EXPECT_FALSE(Decode(Bitmap(2, 2, 24, 4, {}, Bytes(16, 0)), &img));
    EXPECT_FALSE(Decode(Bitmap(2, 2, 3, 0, {}, Bytes(16, 0)), &img));
    EXPECT_FALSE(Decode(Bitmap(2, 2, 24, 1, {}, Bytes(16, 0)), &img));
    EXPECT_FALSE(Decode(Bitmap(0, 2, 24, 0, {}, Bytes(16, 0)), &img));
    EXPECT_FALSE(Decode(Bitmap(2, 2, 24, 0, {}, Bytes(15, 0)), &img));
    EXPECT_FALSE(img.IsValid());
}

// Headers that promise huge images are refused before any pixel memory is
// taken, and every prefix of a valid file decodes or fails cleanly.
TEST(ImageKit, HostileFiles) {
    // A bitmap of 60000 x 60000 pixels in a few bytes.
    KitImage img;
    EXPECT_FALSE(Decode(Bitmap(60000, 60000, 24, 0, {}, Bytes(64, 0)), &img));
    // An RLE bitmap may be larger than its file, but not beyond the size rule.
    EXPECT_FALSE(Decode(Bitmap(40000, 40000, 8, 1, Bytes(1024, 0), {0, 1}), &img));

    // A PNG whose header says 100000 x 100000.
    KitImage small;
    Pattern(&small, 3, 2, 24);
    Bytes png = Encode(small, IMAGE_FORMAT_PNG);
    Bytes huge = png;
    huge[16] = 0, huge[17] = 1, huge[18] = 0x86, huge[19] = 0xA0;  // width
    huge[20] = 0, huge[21] = 1, huge[22] = 0x86, huge[23] = 0xA0;  // height
    EXPECT_FALSE(Decode(huge, &img));                              // refused by the CRC or by the size rule
    // A JPEG frame of 65000 x 65000.
    Bytes jpeg = Encode(small, IMAGE_FORMAT_JPEG);
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0xFD, jpeg[i + 6] = 0xE8, jpeg[i + 7] = 0xFD, jpeg[i + 8] = 0xE8;
            break;
        }
    }
    EXPECT_FALSE(Decode(jpeg, &img));

    // Truncation sweep: every prefix of each encoded form, by content and
    // by its own format id.
    std::vector<std::pair<int32_t, Bytes>> files;
    for (int32_t bpp : {1, 4, 8, 24}) {
        KitImage p;
        Pattern(&p, 9, 5, bpp, bpp == 24);
        for (int32_t format : {IMAGE_FORMAT_BMP, IMAGE_FORMAT_PNG, IMAGE_FORMAT_JPEG})
            files.emplace_back(format, Encode(p, format));
    }
    files.emplace_back(IMAGE_FORMAT_BMP,
                       Bitmap(8, 3, 8, 1, Bytes(1024, 0), {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1}));
    for (const auto& [format, bytes] : files) {
        for (size_t n = 0; n < bytes.size(); ++n) {
            Bytes cut(bytes.begin(), bytes.begin() + long(n));
            KitImage a, b;
            const bool byContent = Decode(cut, &a);
            const bool byId = Decode(cut, &b, format);
            EXPECT_EQ(byContent, byId) << format << " cut at " << n;
            if (byContent) {
                EXPECT_TRUE(a.IsValid());
            }
        }
    }
}

// A libpng or libjpeg error in the middle of the image data comes back as a
// failure (and the sanitizers see no leak of what the decoder held).
TEST(ImageKit, LibraryErrorsMidImage) {
    KitImage p;
    Pattern(&p, 40, 30, 24, true);
    Bytes png = Encode(p, IMAGE_FORMAT_PNG);
    // Damage the image data: its CRC no longer matches.
    for (size_t i = 8; i + 8 < png.size(); ++i) {
        if (std::memcmp(&png[i], "IDAT", 4) == 0) {
            png[i + 10] ^= 0x55;
            break;
        }
    }
    KitImage img;
    EXPECT_FALSE(Decode(png, &img));
    EXPECT_FALSE(img.IsValid());
    EXPECT_FALSE(img.Settings().lastError.empty());

    // A JPEG whose Huffman table is broken.
    Bytes jpeg = Encode(p, IMAGE_FORMAT_JPEG);
    for (size_t i = 0; i + 4 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
            jpeg[i + 5] = 0xFF;  // the first code-length count
            break;
        }
    }
    EXPECT_FALSE(Decode(jpeg, &img));

    // A write that fails half way through each encoder.
    class FailingFile : public KitMemoryFile {
    public:
        int32_t Write(const void* b, size_t s, size_t c) override {
            if (Written().size() + s * c > 100) return -1;
            return KitMemoryFile::Write(b, s, c);
        }
    };
    for (int32_t format : {IMAGE_FORMAT_BMP, IMAGE_FORMAT_PNG, IMAGE_FORMAT_JPEG}) {
        FailingFile f;
        EXPECT_FALSE(Kit_Encode(p, &f, format)) << format;
    }
}

TEST(ImageKit, ThumbnailMargins) {
    struct Case {
        int32_t w, h, boxW, boxH;
        int32_t left, top, outW, outH;
    };
    for (const Case& c : {Case{50, 20, 100, 100, 25, 40, 50, 20}, Case{51, 21, 100, 100, 24, 39, 51, 21},
                          Case{200, 50, 100, 100, 0, 37, 100, 25}, Case{30, 300, 60, 60, 27, 0, 6, 60}}) {
        KitImage img;
        ASSERT_TRUE(img.Create(uint64_t(c.w), uint64_t(c.h), 24, 0));  // black
        ASSERT_TRUE(Kit_Thumbnail(&img, c.boxW, c.boxH, KitRgb{255, 255, 255, 0}));
        ASSERT_EQ(img.Width(), c.boxW);
        ASSERT_EQ(img.Height(), c.boxH);
        // Count the dark pixels' box, rows from the top.
        int32_t left = c.boxW, right = -1, top = c.boxH, bottom = -1;
        for (int32_t y = 0; y < c.boxH; ++y) {
            for (int32_t x = 0; x < c.boxW; ++x) {
                if (img.GetPixelColor(x, y).red > 128) continue;
                const int32_t fromTop = c.boxH - 1 - y;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, fromTop), bottom = std::max(bottom, fromTop);
            }
        }
        EXPECT_EQ(left, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(top, c.top) << c.w << "x" << c.h;
        EXPECT_EQ(right - left + 1, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(bottom - top + 1, c.outH) << c.w << "x" << c.h;
    }
    // A palette image that fits keeps its depth; the canvas is the nearest
    // palette entry to white.
    KitImage pal;
    Pattern(&pal, 3, 3, 4);
    pal.Palette()[9] = KitRgb{250, 250, 250, 0};
    ASSERT_TRUE(Kit_Thumbnail(&pal, 5, 5, KitRgb{255, 255, 255, 0}));
    EXPECT_EQ(pal.Bpp(), 4);
    EXPECT_EQ(pal.GetPixelIndex(0, 0), 9);
}

TEST(ImageKit, ResizeLimitsAndMethods) {
    // Above 10000 on a side: cropped to the top-left part, never enlarged.
    KitImage wide;
    ASSERT_TRUE(wide.Create(10001, 5, 1, 0));
    wide.SetPixelIndex(0, 4, 1);  // top-left
    Kit_Resize(&wide, 20000, 3, 2, 0);
    EXPECT_EQ(wide.Width(), 10001);
    EXPECT_EQ(wide.Height(), 3);
    EXPECT_EQ(wide.Bpp(), 1);
    EXPECT_EQ(wide.GetPixelIndex(0, 2), 1);
    // Exactly 10000: resampled.
    KitImage edge;
    ASSERT_TRUE(edge.Create(10000, 2, 1, 0));
    Kit_Resize(&edge, 100, 4, 2, 0);
    EXPECT_EQ(edge.Width(), 100);
    EXPECT_EQ(edge.Height(), 4);
    EXPECT_EQ(edge.Bpp(), 24);
    // Sides below 1, or the same size: nothing.
    Kit_Resize(&edge, 0, 4, 2, 0);
    EXPECT_EQ(edge.Width(), 100);

    // Every method on a flat colour reads that colour well inside the image.
    KitImage flat;
    ASSERT_TRUE(flat.Create(16, 16, 24, 0));
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) flat.SetPixelColor(x, y, KitRgb{10, 120, 230, 0}, false);
    for (int method = 0; method <= 19; ++method) {
        for (int border : {0, 4, 5, 6}) {
            const KitRgb c = Kit_InterpolatedPixel(flat, 8.3, 7.6, method, border, KitRgb{0, 0, 0, 0});
            EXPECT_TRUE(c.blue == 10 && c.green == 120 && c.red == 230) << method << " " << border;
        }
    }
    // Outside the image: the border modes.
    const KitRgb fill{1, 2, 3, 4};
    EXPECT_EQ(KitRgb_ToWord(Kit_InterpolatedPixel(flat, -5, 2, 2, 0, fill)), KitRgb_ToWord(fill));
    EXPECT_EQ(KitRgb_ToWord(Kit_InterpolatedPixel(flat, -5, 2, 2, 1, fill)), KitRgb_ToWord(fill));
    EXPECT_EQ(Kit_InterpolatedPixel(flat, -5, 2, 2, 5, fill).red, 230);
    EXPECT_EQ(Kit_InterpolatedPixel(flat, -50, 2, 2, 4, fill).red, 230);
    EXPECT_EQ(Kit_InterpolatedPixel(flat, 1e300, 2, 2, 6, fill).blue, 1);  // far away: the fill, not a loop
    flat.Settings().transIndex = 0;
    flat.Settings().transColor = 0x00778899;
    EXPECT_EQ(KitRgb_ToWord(Kit_InterpolatedPixel(flat, -9, 2, 3, 2, fill)), 0x00778899u);
    ASSERT_TRUE(flat.AlphaCreate());
    EXPECT_EQ(KitRgb_ToWord(Kit_InterpolatedPixel(flat, -9, 2, 3, 3, fill)), 0x00030201u);

    // Bilinear half way between two pixels; nearest rounds half up.
    KitImage two;
    ASSERT_TRUE(two.Create(2, 1, 24, 0));
    two.SetPixelColor(1, 0, KitRgb{200, 100, 50, 0}, false);
    EXPECT_EQ(Kit_InterpolatedPixel(two, 0.5, 0, 2, 5, fill).blue, 100);
    EXPECT_EQ(Kit_InterpolatedPixel(two, 0.5, 0, 1, 5, fill).blue, 200);
    EXPECT_EQ(Kit_InterpolatedPixel(two, 0.49, 0, 1, 5, fill).blue, 0);

    // Halving by area averages each 2 x 2 block.
    KitImage quad;
    ASSERT_TRUE(quad.Create(2, 2, 24, 0));
    quad.SetPixelColor(0, 0, KitRgb{100, 0, 0, 0}, false);
    quad.SetPixelColor(1, 1, KitRgb{100, 0, 40, 0}, false);
    Kit_Resize(&quad, 1, 1, 1, 0);
    EXPECT_EQ(quad.GetPixelColor(0, 0).blue, 50);
    EXPECT_EQ(quad.GetPixelColor(0, 0).red, 10);
}

TEST(ImageKit, PaletteOperations) {
    // Negative of a colour palette inverts the entries; of a grey palette the
    // indices (only the selected ones when there is a selection).
    KitImage pal;
    Pattern(&pal, 4, 4, 4);
    const KitRgb before = pal.GetPixelColor(1, 2);
    Kit_Negative(&pal);
    const KitRgb after = pal.GetPixelColor(1, 2);
    EXPECT_EQ(after.red, 255 - before.red);
    EXPECT_EQ(after.blue, 255 - before.blue);

    KitImage grey;
    ASSERT_TRUE(grey.Create(4, 1, 8, 0));
    grey.SetGreyPalette();
    for (int x = 0; x < 4; ++x) grey.SetPixelIndex(x, 0, uint8_t(x * 10));
    ASSERT_TRUE(grey.SelectionCreate());
    grey.Selection()[1] = grey.Selection()[2] = 255;
    grey.Settings().selectionBox = KitBox{1, 0, 3, 1};
    Kit_Negative(&grey);
    EXPECT_TRUE(grey.IsGreyPalette());
    const uint8_t expect[4] = {0, 245, 235, 30};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(grey.GetPixelIndex(x, 0), expect[x]) << x;

    // Without a selection the indices of a grey palette flip whole bytes at
    // a time; the padding bits after the last pixel stay as they were.
    for (int32_t bpp : {1, 4, 8}) {
        KitImage g, ref;
        Pattern(&g, 13, 3, bpp);
        g.SetGreyPalette();
        for (int32_t y = 0; y < 3; ++y)
            std::memset(g.Row(y) + (13 * bpp + 7) / 8, 0xA5, g.RowSize() - (13 * bpp + 7) / 8);
        ref.CopyFrom(g);
        Kit_Negative(&g);
        const uint8_t last = uint8_t(g.PaletteCount() - 1);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 13; ++x) EXPECT_EQ(g.GetPixelIndex(x, y), last - ref.GetPixelIndex(x, y)) << bpp;
            const uint32_t used = uint32_t(13 * bpp) / 8, tail = uint32_t(13 * bpp) % 8;
            if (tail) {
                EXPECT_EQ(g.Row(y)[used] & (0xFF >> tail), ref.Row(y)[used] & (0xFF >> tail)) << bpp;
            }
            for (uint32_t i = (13 * bpp + 7) / 8; i < g.RowSize(); ++i) EXPECT_EQ(g.Row(y)[i], 0xA5) << bpp;
        }
    }

    // A selection on a 24-bit image limits the negative to its pixels.
    KitImage rgb;
    Pattern(&rgb, 3, 1, 24);
    const KitRgb kept = rgb.GetPixelColor(0, 0), flipped = rgb.GetPixelColor(2, 0);
    ASSERT_TRUE(rgb.SelectionCreate());
    rgb.Selection()[2] = 1;
    rgb.Settings().selectionBox = KitBox{2, 0, 3, 1};
    Kit_Negative(&rgb);
    EXPECT_EQ(KitRgb_ToWord(rgb.GetPixelColor(0, 0)), KitRgb_ToWord(kept));
    EXPECT_EQ(rgb.GetPixelColor(2, 0).green, 255 - flipped.green);

    // Raising the depth keeps every colour; lowering or odd depths do nothing.
    for (int32_t from : {1, 4, 8}) {
        for (int32_t to : {4, 8, 24}) {
            KitImage a, b;
            Pattern(&a, 7, 3, from);
            Pattern(&b, 7, 3, from);
            const bool raised = Kit_IncreaseBpp(&b, to);
            EXPECT_EQ(raised, to > from) << from << "->" << to;
            EXPECT_EQ(b.Bpp(), std::max(from, to));
            ExpectSameColours(a, b, false, std::to_string(from) + "->" + std::to_string(to));
        }
    }
    KitImage odd;
    Pattern(&odd, 2, 2, 1);
    EXPECT_FALSE(Kit_IncreaseBpp(&odd, 16));
    EXPECT_EQ(odd.Bpp(), 1);

    // Greyscale of a palette image maps each entry by the weights.
    KitImage g;
    Pattern(&g, 5, 2, 4);
    const KitRgb c = g.GetPixelColor(3, 1);
    ASSERT_TRUE(Kit_GrayScale(&g));
    EXPECT_EQ(g.Bpp(), 8);
    EXPECT_EQ(g.GetPixelIndex(3, 1), (117 * c.blue + 601 * c.green + 306 * c.red) >> 10);

    // Mirror and flip of packed depths and of the alpha plane.
    KitImage m;
    Pattern(&m, 9, 2, 1, true);
    KitImage ref;
    ref.CopyFrom(m);
    Kit_Mirror(&m);
    Kit_Flip(&m);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            EXPECT_EQ(m.GetPixelIndex(x, y), ref.GetPixelIndex(8 - x, 1 - y));
            EXPECT_EQ(m.GetPixelColor(x, y).alpha, ref.GetPixelColor(8 - x, 1 - y).alpha);
        }
    }
}

TEST(ImageKit, ExportAndFill) {
    // 2 x 1 of 24 bits without alpha: 8 bytes, alpha 0.
    ImageTools t;
    t.Create(2, 1, 24);
    t.LoadFromBytes(reinterpret_cast<const uint8_t*>("\xff\x00\x00\x00\x00\xff"), 6, 3);
    uint8_t* data = nullptr;
    size_t n = 0;
    ASSERT_TRUE(t.GetImageData(&data, &n));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), n), std::string("\xff\x00\x00\x00\x00\x00\xff\x00", 8));
    uint8_t* again = data;
    EXPECT_FALSE(t.GetImageData(&again, &n));  // the out pointer must be null
    std::free(data);
    // RGBA bytes leave no trace without an alpha plane; a short string is refused.
    t.LoadFromBytes(reinterpret_cast<const uint8_t*>("\x01\x02\x03\x04\x05\x06\x07\x08"), 8, 4);
    EXPECT_EQ(KitRgb_ToWord(t.Image().GetPixelColor(1, 0)) & 0xFFFFFF, 0x050607u);
    EXPECT_FALSE(t.Image().HasAlpha());
    t.LoadFromBytes(reinterpret_cast<const uint8_t*>("\x09\x09\x09\x09\x09\x09\x09"), 7, 4);
    EXPECT_EQ(KitRgb_ToWord(t.Image().GetPixelColor(1, 0)) & 0xFFFFFF, 0x050607u);
    // Palette images take the nearest entry; the export's alpha is the entry's fourth byte.
    ImageTools p;
    p.Create(1, 1, 1);
    p.Image().Palette()[1] = KitRgb{200, 200, 200, 77};
    p.LoadFromBytes(reinterpret_cast<const uint8_t*>("\xf0\xf0\xf0"), 3, 3);
    data = nullptr;
    ASSERT_TRUE(p.GetImageData(&data, &n));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), n), std::string("\xc8\xc8\xc8\x4d", 4));
    std::free(data);
}

// Decoding a PNG that marks a transparent colour leaves transparency off in
// the image object (its alpha plane carries the transparency).
TEST(ImageKit, LoadedTransparencyIsReset) {
    ScratchDir dir;
    KitImage p;
    Pattern(&p, 4, 4, 8);
    p.Settings().transIndex = 3;
    const Bytes png = Encode(p, IMAGE_FORMAT_PNG);
    WriteFile(dir / "t.png", std::string(png.begin(), png.end()));
    HostSystem host;
    ImageHostStream s;
    s.SetHost(&host);
    ASSERT_EQ(s.Open((dir / "t.png").c_str(), 1), 1);
    ImageTools t;
    ASSERT_TRUE(t.CreateFromFile(&s, 0));
    EXPECT_EQ(t.Type(), IMAGE_FORMAT_PNG);
    EXPECT_TRUE(t.Image().HasAlpha());
    EXPECT_EQ(t.Image().Settings().transIndex, -1);
    EXPECT_EQ(t.Image().Settings().transColor, 0xFFFFFFu);
    // The kit's own file access gives the same.
    ImageTools u;
    EXPECT_TRUE(u.LoadFile((dir / "t.png").c_str(), IMAGE_FORMAT_BMP));  // a wrong id falls back to content
    EXPECT_EQ(u.Type(), IMAGE_FORMAT_PNG);
    EXPECT_TRUE(u.SaveToPath((dir / "copy.bmp").c_str(), -1));
    ImageTools v;
    EXPECT_TRUE(v.LoadFile((dir / "copy.bmp").c_str(), 0));
    EXPECT_EQ(v.Type(), IMAGE_FORMAT_BMP);
}

}  // namespace
