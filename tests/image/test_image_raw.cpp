// Camera RAW (format 19). DNG files written at test time by tifffile
// (make_dng.py) decode, by content and by id, to dcraw's own picture with
// its defaults (`dcraw -c`), on several threads at once too; DNGs stay apart
// from plain TIFFs in detection; damaged and hostile DNGs fail; a DNG goes
// through the example script (load, resize, save as PNG).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dng_writer.h"
#include "image/kit/kit_codec.h"
#include "image/kit/kit_ops.h"
#include "image_kit_util.h"
#include "image_test_util.h"

namespace {

using namespace image_test;
using namespace image_kit_test;
using dng_test::DngFile;
using dng_test::MakeDng;

// LibRaw and dcraw 9.28 run the same steps, but LibRaw's interpolation and
// colour code have been reworked since (tiling, rounding): a sample may
// differ by up to kTolerance, and at most one in kRareIn by more than 2.
constexpr int kTolerance = 8;
constexpr size_t kRareIn = 200;

Bytes FileBytes(const std::string& path) {
    const std::string s = ReadFile(path);
    return Bytes(s.begin(), s.end());
}

void MakeDngFile(const std::string& path, int w, int h, const std::string& pattern, const std::string& more = "") {
    int status = -1;
    const std::string script = std::string(QV_SOURCE_DIR) + "/tests/image/make_dng.py";
    const std::string command = std::string(kPython) + " " + Quote(script) + " " + Quote(path) + " " +
                                std::to_string(w) + " " + std::to_string(h) + " " + pattern + " " + more;
    const std::string err = Sh(command, &status, true);
    ASSERT_EQ(status, 0) << err;
}

// dcraw's picture of a file (PPM, or PGM for a monochrome sensor; top row
// first): width, height, RGB bytes.
struct Picture {
    int w = 0, h = 0;
    std::string rgb;
};

Picture Dcraw(const std::string& path, const std::string& options = "") {
    const std::string ppm = Sh("dcraw -c " + options + " " + Quote(path));
    Picture p;
    int max = 0, used = 0;
    const bool grey = ppm.compare(0, 2, "P5") == 0;
    if (std::sscanf(ppm.c_str() + 2, "%d %d %d%n", &p.w, &p.h, &max, &used) != 3 || max != 255) return p;
    const std::string samples = ppm.substr(size_t(used) + 3);
    if (!grey) return p.rgb = samples, p;
    for (char v : samples) p.rgb.append(3, v);
    return p;
}

// Largest difference of a sample between our picture and dcraw's.
int LargestDifference(const KitImage& img, const Picture& ref, const std::string& what) {
    EXPECT_EQ(img.Width(), ref.w) << what;
    EXPECT_EQ(img.Height(), ref.h) << what;
    EXPECT_EQ(img.Bpp(), 24) << what;
    if (img.Width() != ref.w || img.Height() != ref.h || ref.rgb.size() != size_t(ref.w) * ref.h * 3) return 256;
    int largest = 0;
    size_t above2 = 0;
    for (int y = 0; y < ref.h; ++y) {
        const uint8_t* row = img.Row(ref.h - 1 - y);
        for (int x = 0; x < ref.w; ++x)
            for (int k = 0; k < 3; ++k) {
                const int ours = row[3 * x + 2 - k], theirs = uint8_t(ref.rgb[(size_t(y) * ref.w + x) * 3 + k]);
                largest = std::max(largest, std::abs(ours - theirs));
                above2 += std::abs(ours - theirs) > 2;
            }
    }
    EXPECT_LE(above2 * kRareIn, ref.rgb.size()) << what << ": " << above2 << " samples differ by more than 2";
    return largest;
}

// Four CFA layouts, odd and even sizes, a preview directory first (as
// cameras write DNGs), orientations that turn the picture, and a monochrome
// sensor (grey in 24 bits).
TEST(ImageRaw, DecodesLikeDcraw) {
    ScratchDir dir;
    struct Case {
        const char* name;
        int w, h;
        const char* pattern;
        const char* more;
    };
    const Case cases[] = {
        {"rggb.dng", 41, 29, "RGGB", ""},
        {"bggr.dng", 64, 48, "BGGR", "--preview --seed 2"},
        {"grbg.dng", 37, 23, "GRBG", "--orientation 6 --seed 3"},
        {"gbrg.dng", 50, 33, "GBRG", "--orientation 3 --seed 4"},
        {"mono.dng", 41, 29, "MONO", "--seed 5"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        MakeDngFile(path, c.w, c.h, c.pattern, c.more);
        const Picture ref = Dcraw(path);
        ASSERT_FALSE(ref.rgb.empty()) << c.name;
        const Bytes bytes = FileBytes(path);
        KitImage byContent, byId;
        ASSERT_TRUE(Decode(bytes, &byContent)) << c.name << ": " << byContent.Settings().lastError;
        EXPECT_EQ(byContent.Settings().formatId, IMAGE_FORMAT_RAW) << c.name;
        EXPECT_LE(LargestDifference(byContent, ref, c.name), kTolerance) << c.name;
        ASSERT_TRUE(Decode(bytes, &byId, IMAGE_FORMAT_RAW)) << c.name;
        EXPECT_EQ(byId.Settings().formatId, IMAGE_FORMAT_RAW);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(byId.Bits()), byId.BitsSize()),
                  std::string(reinterpret_cast<const char*>(byContent.Bits()), byContent.BitsSize()))
            << c.name;
    }
    // The in-process writer's files are DNGs too (they seed the fuzzer).
    for (const char* pattern : {"RGGB", "GBRG"}) {
        const DngFile f = MakeDng(31, 25, pattern);
        WriteFile(dir / "own.dng", std::string(f.bytes.begin(), f.bytes.end()));
        KitImage img;
        ASSERT_TRUE(Decode(f.bytes, &img)) << pattern;
        EXPECT_LE(LargestDifference(img, Dcraw(dir / "own.dng"), pattern), kTolerance) << pattern;
    }
}

// Script threads load images without the interpreter lock: decoders running
// at once give the same pictures as one at a time.
TEST(ImageRaw, DecodesOnSeveralThreads) {
    const DngFile a = MakeDng(48, 36, "RGGB"), b = MakeDng(37, 29, "BGGR");
    KitImage refA, refB;
    ASSERT_TRUE(Decode(a.bytes, &refA));
    ASSERT_TRUE(Decode(b.bytes, &refB));
    std::vector<std::thread> threads;
    std::vector<int> same(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                const KitImage& ref = t % 2 ? refB : refA;
                KitImage img;
                same[t] += Decode(t % 2 ? b.bytes : a.bytes, &img) && img.BitsSize() == ref.BitsSize() &&
                           std::equal(img.Bits(), img.Bits() + img.BitsSize(), ref.Bits());
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(same, std::vector<int>(4, 3));
}

// Plain TIFFs stay TIFF (16-bit RGB, grey, and one whose first directory is
// a preview like a DNG's); a DNG is never taken by the TIFF decoder, even
// for its RGB preview; a Photoshop file stays PSD; other formats' files are
// not camera RAW when asked by id.
TEST(ImageRaw, DetectionKeepsFormatsApart) {
    ScratchDir dir;
    const std::string c = std::string(kConvert) + " ";
    Sh(c + "-size 40x30 gradient:red-blue -depth 16 " + Quote(dir / "rgb16.tif"));
    Sh(c + "-size 40x30 gradient:white-black -colorspace gray -depth 8 " + Quote(dir / "grey.tif"));
    Sh(c + "-size 40x30 gradient:red-blue -depth 8 " + Quote(dir / "rgb.psd"));
    for (const auto& [name, format] : std::vector<std::pair<std::string, int32_t>>{
             {"rgb16.tif", IMAGE_FORMAT_TIFF}, {"grey.tif", IMAGE_FORMAT_TIFF}, {"rgb.psd", IMAGE_FORMAT_PSD}}) {
        const Bytes bytes = FileBytes(dir / name);
        KitImage img;
        ASSERT_TRUE(Decode(bytes, &img)) << name;
        EXPECT_EQ(img.Settings().formatId, format) << name;
        EXPECT_EQ(img.Width(), 40) << name;
        KitImage raw;
        EXPECT_FALSE(Decode(bytes, &raw, IMAGE_FORMAT_RAW)) << name;
    }
    MakeDngFile(dir / "preview.dng", 64, 48, "RGGB", "--preview");
    const Bytes dng = FileBytes(dir / "preview.dng");
    KitImage img;
    EXPECT_FALSE(Decode(dng, &img, IMAGE_FORMAT_TIFF));
    ASSERT_TRUE(Decode(dng, &img));
    EXPECT_EQ(img.Settings().formatId, IMAGE_FORMAT_RAW);
    EXPECT_EQ(img.Width(), 64);
    // Files of the kit's own encoders are not camera RAW.
    KitImage p;
    Pattern(&p, 30, 24, 24);
    for (int32_t format :
         {IMAGE_FORMAT_BMP, IMAGE_FORMAT_PNG, IMAGE_FORMAT_TIFF, IMAGE_FORMAT_JPEG, IMAGE_FORMAT_PNM}) {
        KitImage raw;
        EXPECT_FALSE(Decode(Encode(p, format), &raw, IMAGE_FORMAT_RAW)) << "format " << format;
    }
}

// Damaged and hostile DNGs: cut anywhere, sizes that the data does not hold
// or that the size rule refuses, zero sizes, strips past the end, a white
// level of 0. Each fails (no partial picture), under the sanitizers, in
// bounded memory.
TEST(ImageRaw, HostileFiles) {
    const DngFile good = MakeDng(40, 30);
    KitImage img;
    ASSERT_TRUE(Decode(good.bytes, &img, IMAGE_FORMAT_RAW));
    // Cut: inside the header, the directory, the values, the pixels, and one
    // byte short.
    const size_t cuts[] = {0,
                           7,
                           40,
                           200,
                           good.dataOffset,
                           good.dataOffset + 100,
                           good.bytes.size() / 2,
                           good.bytes.size() - 2,
                           good.bytes.size() - 1};
    for (size_t n : cuts) {
        const Bytes cut(good.bytes.begin(), good.bytes.begin() + long(n));
        EXPECT_FALSE(Decode(cut, &img, IMAGE_FORMAT_RAW)) << n << " bytes";
        EXPECT_FALSE(img.IsValid());
        EXPECT_FALSE(Decode(cut, &img) && img.Settings().formatId == IMAGE_FORMAT_RAW) << n << " bytes by content";
    }
    // Damaged fields: those marked fail (a strip outside the file, inside
    // its header, of 0 bytes or shorter than its rows among them); the
    // others may decode (LibRaw mends some levels) but only to a whole
    // picture of the file's size.
    struct Damage {
        const char* what;
        uint16_t tag;
        uint32_t value;
        bool shortValue;
        bool fails;
    };
    const Damage damages[] = {
        {"huge width", KIT_TIFF_WIDTH, 60000, false, true},
        {"huge height", KIT_TIFF_HEIGHT, 60000, false, true},
        {"width 2^32-1", KIT_TIFF_WIDTH, 0xFFFFFFFF, false, true},
        {"zero width", KIT_TIFF_WIDTH, 0, false, true},
        {"zero height", KIT_TIFF_HEIGHT, 0, false, true},
        {"strip past the end", KIT_TIFF_STRIP_OFFSETS, 0x7FFFFFF0, false, true},
        {"strip at 2^32 - 16", KIT_TIFF_STRIP_OFFSETS, 0xFFFFFFF0, false, true},
        {"strip in the header", KIT_TIFF_STRIP_OFFSETS, 0, false, true},
        {"strip of 0 bytes", KIT_TIFF_STRIP_BYTES, 0, false, true},
        {"short strip", KIT_TIFF_STRIP_BYTES, 100, false, true},
        {"zero bits", KIT_TIFF_BITS, 0, true, false},
        {"33 bits", KIT_TIFF_BITS, 33, true, true},
        {"CFA repeat 0", dng_test::kTagCfaRepeat, 0, false, false},
        {"white level 0", dng_test::kTagWhiteLevel, 0, true, false},
    };
    for (const Damage& d : damages) {
        DngFile f = good;
        f.Patch(d.tag, d.value, d.shortValue);
        KitImage h;
        const bool decoded = Decode(f.bytes, &h, IMAGE_FORMAT_RAW);
        if (decoded) {
            // LibRaw may read a smaller picture out of a bigger strip; it must
            // then be whole.
            EXPECT_TRUE(h.IsValid()) << d.what;
            EXPECT_LE(uint64_t(h.Width()) * uint64_t(h.Height()), 40u * 30u) << d.what;
        }
        if (d.fails) {
            EXPECT_FALSE(decoded) << d.what;
        }
    }
    // Tables and compressed data: a strip table moved to just before the
    // end; lossless JPEG strips and tiles without a JPEG start marker, with
    // a damaged marker, or holding half a tile's rows (LibRaw stops at them
    // quietly, or leaves what no JPEG covers black).
    const dng_test::DngLayout jpegTiles{.tileWidth = 16, .tileLength = 16, .compression = 7, .losslessJpeg = true};
    DngFile badMarker = MakeDng(40, 30, "RGGB", jpegTiles), halfTile = badMarker;
    const auto tileAt = [](const DngFile& f, uint32_t i) {
        for (const auto& [tag, at] : f.values)
            if (tag == KIT_TIFF_TILE_OFFSETS) return dng_test::Le32At(f.bytes, dng_test::Le32At(f.bytes, at) + 4 * i);
        return 0u;
    };
    badMarker.bytes[tileAt(badMarker, 2) + 2] = 0;  // the Huffman table's marker
    const uint32_t sof = tileAt(halfTile, 1) + 2 + 2 + 36;
    ASSERT_EQ(halfTile.bytes[sof + 1], 0xC3);
    halfTile.bytes[sof + 6] = 8;  // 8 rows of the tile's 16
    DngFile moved = MakeDng(40, 30, "RGGB", {.rowsPerStrip = 8});
    moved.Patch(KIT_TIFF_STRIP_OFFSETS, uint32_t(moved.bytes.size() - 8));
    DngFile movedCounts = MakeDng(40, 30, "RGGB", {.rowsPerStrip = 8});
    movedCounts.Patch(KIT_TIFF_STRIP_BYTES, uint32_t(movedCounts.bytes.size() - 4));
    const std::pair<const char*, Bytes> broken[] = {
        {"offset table at the end", moved.bytes},
        {"byte-count table at the end", movedCounts.bytes},
        {"lossless JPEG strip without a start marker", MakeDng(40, 30, "RGGB", {.compression = 7}).bytes},
        {"lossless JPEG tiles without a start marker",
         MakeDng(40, 30, "RGGB", {.tileWidth = 16, .tileLength = 16, .compression = 7}).bytes},
        {"lossless JPEG tile with a damaged marker", badMarker.bytes},
        {"lossless JPEG tile of half its rows", halfTile.bytes},
    };
    for (const auto& [what, bytes] : broken) {
        KitImage h;
        EXPECT_FALSE(Decode(bytes, &h, IMAGE_FORMAT_RAW)) << what;
        EXPECT_FALSE(Decode(bytes, &h)) << what << " by content";
        EXPECT_FALSE(h.IsValid()) << what;
    }
    // A large picture in a small file, within the size rule: the missing
    // data makes it fail, without the sanitizers running out of memory.
    DngFile big = good;
    big.Patch(KIT_TIFF_WIDTH, 8000), big.Patch(KIT_TIFF_HEIGHT, 6000);
    big.Patch(KIT_TIFF_ROWS_PER_STRIP, 6000), big.Patch(KIT_TIFF_STRIP_BYTES, 8000u * 6000u * 2u);
    EXPECT_FALSE(Decode(big.bytes, &img, IMAGE_FORMAT_RAW));
    // The decoder keeps one LibRaw object a thread: after all the failures
    // the good file gives the same picture as at first.
    KitImage first, again;
    ASSERT_TRUE(Decode(good.bytes, &first, IMAGE_FORMAT_RAW));
    for (const Damage& d : damages) {
        DngFile f = good;
        f.Patch(d.tag, d.value, d.shortValue);
        (void)Decode(f.bytes, &img, IMAGE_FORMAT_RAW);
    }
    ASSERT_TRUE(Decode(good.bytes, &again, IMAGE_FORMAT_RAW));
    ASSERT_EQ(again.Width(), first.Width());
    ASSERT_EQ(again.Height(), first.Height());
    for (int32_t y = 0; y < first.Height(); ++y)
        ASSERT_EQ(std::memcmp(first.Row(y), again.Row(y), size_t(first.Width()) * 3), 0) << "row " << y;
}

// LibRaw knows a few headerless camera formats by the file's size alone.
// By content such sizes are no reason to take a file (text of those sizes
// is not a picture); a DNG of such a size, identified by its header, still
// is; asked for by id, the headerless format is read.
TEST(ImageRaw, FileSizeAloneIsNoHeader) {
    for (size_t n : {62464, 124928, 307200, 311696, 460800, 614400, 786432, 1447680}) {
        const Bytes text(n, 'A');
        KitImage img;
        EXPECT_FALSE(Decode(text, &img)) << n << " bytes: format " << img.Settings().formatId;
        EXPECT_FALSE(img.IsValid()) << n;
    }
    KitImage headerless;
    ASSERT_TRUE(Decode(Bytes(62464, 'A'), &headerless, IMAGE_FORMAT_RAW));
    EXPECT_EQ(headerless.Settings().formatId, IMAGE_FORMAT_RAW);
    DngFile padded = MakeDng(40, 30);
    KitImage plain, atKnownSize;
    ASSERT_TRUE(Decode(padded.bytes, &plain));
    padded.bytes.resize(62464, 0);
    ASSERT_TRUE(Decode(padded.bytes, &atKnownSize));
    EXPECT_EQ(atKnownSize.Settings().formatId, IMAGE_FORMAT_RAW);
    ExpectSameColours(atKnownSize, plain, false, "DNG padded to 62464 bytes");
}

// Uncompressed DNG data in strips or tiles, in the file's order or
// reversed, gives the same picture as one strip (LibRaw alone reads the
// data as one run from the first strip: tiles would be scrambled and
// reversed strips refused).
TEST(ImageRaw, StripsAndTilesInAnyOrder) {
    KitImage whole;
    ASSERT_TRUE(Decode(MakeDng(40, 30).bytes, &whole));
    const std::pair<const char*, dng_test::DngLayout> layouts[] = {
        {"strips of 7 rows", {.rowsPerStrip = 7}},
        {"strips of 7 rows, reversed", {.rowsPerStrip = 7, .reversed = true}},
        {"tiles of 16 x 16", {.tileWidth = 16, .tileLength = 16}},
        {"tiles of 16 x 16, reversed", {.tileWidth = 16, .tileLength = 16, .reversed = true}},
        {"one tile of 48 x 32", {.tileWidth = 48, .tileLength = 32}},
        {"lossless JPEG, one strip", {.compression = 7, .losslessJpeg = true}},
        {"lossless JPEG, strips of 8 rows", {.rowsPerStrip = 8, .compression = 7, .losslessJpeg = true}},
        {"lossless JPEG, tiles of 16 x 16",
         {.tileWidth = 16, .tileLength = 16, .compression = 7, .losslessJpeg = true}},
        {"lossless JPEG, tiles reversed",
         {.tileWidth = 16, .tileLength = 16, .reversed = true, .compression = 7, .losslessJpeg = true}},
    };
    for (const auto& [what, layout] : layouts) {
        KitImage img;
        ASSERT_TRUE(Decode(MakeDng(40, 30, "RGGB", layout).bytes, &img)) << what;
        EXPECT_EQ(img.Settings().formatId, IMAGE_FORMAT_RAW) << what;
        ExpectSameColours(img, whole, false, what);
    }
}

// The example script develops a DNG into a PNG of a given width: the PNG
// holds what the script's image held after the resize.
TEST(ImageRaw, ExampleScript) {
    ScratchDir dir;
    MakeDngFile(dir / "shot.dng", 64, 48, "BGGR", "--preview");
    const std::string script = ReadFile(std::string(QV_SOURCE_DIR) + "/examples/image_raw.qvs");
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(RunScript(dir, script, {"shot.dng", "shot.png", "32"}), "shot.dng: camera RAW, 64x48\nshot.png: 32x24\n");
    EXPECT_EQ(Sh(std::string(kIdentify) + " -format '%m %wx%h' " + Quote(dir / "shot.png")), "PNG 32x24");
    // The same through the kit: decode, resize, then the PNG's pixels.
    KitImage img;
    ASSERT_TRUE(Decode(FileBytes(dir / "shot.dng"), &img));
    Kit_Resize(&img, 32, 24, 5, 5);
    KitImage png;
    ASSERT_TRUE(Decode(FileBytes(dir / "shot.png"), &png));
    ExpectSameColours(png, img, false, "shot.png");
    // A file that is not a picture; a save as camera RAW, which has no
    // encoder, is refused like any other and leaves nothing in the file.
    WriteFile(dir / "text.dng", "not a picture\n");
    EXPECT_EQ(RunScript(dir, script, {"text.dng", "x.png", "32"}), "text.dng: not a picture that can be read\n");
    const char* saveRaw = R"(
int main(string args[]) {
  handle h = QVImageTools_CreateFromFile(args[1]);
  printf("%d %d\n", QVImageTools_GetType(h), QVImageTools_Save(h, args[2], 19));
  QVImageTools_Free(h);
  return 0;
}
)";
    EXPECT_EQ(RunScript(dir, saveRaw, {"shot.dng", "again.dng"}), "19 0\n");
    EXPECT_EQ(ReadFile(dir / "again.dng"), "");
}

}  // namespace
