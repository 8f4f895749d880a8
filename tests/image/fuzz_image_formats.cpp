// libFuzzer target over the decoders of GIF, ICO, TIFF, MNG/JNG, TGA, PCX,
// WBMP, JPEG 2000 (file and code stream), PGX, PNM, Sun raster, PSD and
// camera RAW (DNG), and detection by content. The first byte chooses the decoder; the rest is the
// file. A decoded image is exported, and when small, written by every
// encoder of these formats and read back with the same decoder, which must
// succeed with the same size. Nothing may crash, hang, leak or read out of
// bounds.
//
// With QV_FUZZ_MAKE_SEEDS=<dir> in the environment the binary writes seed
// files (each encoder's output for several depths, with and without alpha,
// a few hand-made forms the encoders never write, and DNGs whole, cut and
// damaged) into <dir> and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dng_writer.h"
#include "fuzz_image_util.h"
#include "image/kit/kit_codec.h"
#include "image/kit/kit_ops.h"

namespace {

using fuzz_image::WriteSeed;

const int32_t kFormats[] = {IMAGE_FORMAT_UNKNOWN, IMAGE_FORMAT_GIF, IMAGE_FORMAT_ICO, IMAGE_FORMAT_TIFF,
                            IMAGE_FORMAT_MNG,     IMAGE_FORMAT_TGA, IMAGE_FORMAT_PCX, IMAGE_FORMAT_WBMP,
                            IMAGE_FORMAT_JP2,     IMAGE_FORMAT_JPC, IMAGE_FORMAT_PGX, IMAGE_FORMAT_PNM,
                            IMAGE_FORMAT_RAS,     IMAGE_FORMAT_PSD, IMAGE_FORMAT_RAW};
constexpr int kCount = int(sizeof kFormats / sizeof kFormats[0]);

void MakeSeeds(const std::string& dir) {
    int n = 0;
    for (int32_t bpp : {1, 4, 8, 24}) {
        for (bool alpha : {false, true}) {
            KitImage img;
            if (!img.Create(9, 6, bpp, 0)) continue;
            for (uint32_t i = 0; i < img.PaletteCount(); ++i)
                img.Palette()[i] = KitRgb{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0};
            if (alpha) img.AlphaCreate(200);
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 9; ++x)
                    img.SetPixelColor(x, y, KitRgb{uint8_t(x * 30), uint8_t(y * 40), 7, uint8_t(x * 20)}, true);
            for (int s = 1; s < kCount; ++s) {
                KitMemoryFile out;
                if (!Kit_Encode(img, &out, kFormats[s])) continue;
                WriteSeed(dir + "/seed" + std::to_string(n++), uint8_t(s), out.Written());
                if (bpp == 8 && !alpha) WriteSeed(dir + "/seed" + std::to_string(n++), 0, out.Written());
            }
        }
    }
    // Forms the encoders never write: a run-length TGA stored top first, a
    // four-plane 1-bit PCX, a run-length Sun raster.
    std::vector<uint8_t> tga = {0,  0,    10,   0, 0, 0, 0,    0, 0, 0, 0, 0, 3, 0,  2,  0,
                                24, 0x20, 0x82, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    WriteSeed(dir + "/tga_rle", 5, tga);
    std::vector<uint8_t> pcx(128, 0);
    pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 1, pcx[8] = 7, pcx[10] = 1, pcx[65] = 4, pcx[66] = 2;
    for (int i = 0; i < 16; ++i) pcx[16 + 3 * i] = uint8_t(i * 16);
    for (int i = 0; i < 8; ++i) pcx.insert(pcx.end(), {0xC2, uint8_t(0x55 * (i & 1))});
    WriteSeed(dir + "/pcx_planes", 6, pcx);
    std::vector<uint8_t> ras = {0x59, 0xA6, 0x6A, 0x95, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0,    0, 8, 0,    0, 0,
                                6,    0,    0,    0,    2, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 5, 9, 0x80, 0, 7};
    WriteSeed(dir + "/ras_rle", 12, ras);
    // DNGs: two layouts, an odd size; cut in the directory and in the
    // pixels; sizes and offsets damaged; strips and tiles in reverse order,
    // lossless JPEG tiles (data that is not JPEG, and real) and strips.
    const uint8_t rawSelector = uint8_t(kCount - 1);
    int k = 0;
    for (const auto& [w, h, pattern] : {std::tuple{24u, 22u, "RGGB"}, std::tuple{25u, 23u, "GBRG"}}) {
        const dng_test::DngFile f = dng_test::MakeDng(w, h, pattern);
        WriteSeed(dir + "/dng" + std::to_string(k++), rawSelector, f.bytes);
        WriteSeed(dir + "/dng" + std::to_string(k++), 0, f.bytes);
        for (size_t cut : {size_t(100), f.dataOffset + 7, f.bytes.size() - 1}) {
            const std::vector<uint8_t> part(f.bytes.begin(), f.bytes.begin() + long(cut));
            WriteSeed(dir + "/dng" + std::to_string(k++), rawSelector, part);
        }
        for (const auto& [tag, value] : {std::pair{KIT_TIFF_WIDTH, 60000u}, std::pair{KIT_TIFF_HEIGHT, 0u},
                                         std::pair{KIT_TIFF_STRIP_OFFSETS, 0x7FFFFFF0u}}) {
            dng_test::DngFile bad = f;
            bad.Patch(tag, value);
            WriteSeed(dir + "/dng" + std::to_string(k++), rawSelector, bad.bytes);
        }
    }
    for (const dng_test::DngLayout& layout :
         {dng_test::DngLayout{.rowsPerStrip = 5, .reversed = true},
          dng_test::DngLayout{.tileWidth = 16, .tileLength = 16, .reversed = true},
          dng_test::DngLayout{.tileWidth = 16, .tileLength = 16, .compression = 7},
          dng_test::DngLayout{.tileWidth = 16, .tileLength = 16, .compression = 7, .losslessJpeg = true},
          dng_test::DngLayout{.rowsPerStrip = 8, .compression = 7, .losslessJpeg = true}})
        WriteSeed(dir + "/dng" + std::to_string(k++), rawSelector, dng_test::MakeDng(25, 23, "RGGB", layout).bytes);
    // Damaged forms: GIF data that yields no pixel (none at all; a bad first
    // code), a TIFF whose strip lies past the end of the file.
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9',  'a', 4, 0, 3, 0, 0x80, 0, 0, 0, 0,
                                      0,   255, 255, 255, 0x2C, 0,   0, 0, 0, 4, 0,    3, 0, 0, 2};
    std::vector<uint8_t> gifEmpty = gif, gifBad = gif;
    gifEmpty.insert(gifEmpty.end(), {0, 0x3B});
    gifBad.insert(gifBad.end(), {2, 0xFF, 0xFF, 0, 0x3B});
    WriteSeed(dir + "/gif_empty", 1, gifEmpty);
    WriteSeed(dir + "/gif_bad_codes", 1, gifBad);
    KitImage pal;
    KitMemoryFile tif;
    if (pal.Create(9, 6, 8, 0) && Kit_Encode(pal, &tif, IMAGE_FORMAT_TIFF)) {
        std::vector<uint8_t> t = tif.Written();
        const uint32_t ifd = uint32_t(t[4]) | uint32_t(t[5]) << 8 | uint32_t(t[6]) << 16 | uint32_t(t[7]) << 24;
        const uint32_t n = ifd + 2 <= t.size() ? uint32_t(t[ifd]) | uint32_t(t[ifd + 1]) << 8 : 0;
        for (uint32_t k = 0; k < n && ifd + 2 + 12 * (k + 1) <= t.size(); ++k) {
            uint8_t* e = &t[ifd + 2 + 12 * k];
            if ((e[0] | e[1] << 8) == 273) e[8] = 0xF0, e[9] = 0xFF, e[10] = 0x0F, e[11] = 0;  // StripOffsets
        }
        WriteSeed(dir + "/tiff_strip_past_end", 3, t);
        for (uint32_t k = 0; k < n && ifd + 2 + 12 * (k + 1) <= t.size(); ++k) {
            uint8_t* e = &t[ifd + 2 + 12 * k];
            if ((e[0] | e[1] << 8) == 273 || (e[0] | e[1] << 8) == 279) e[8] = e[9] = e[10] = e[11] = 0;
        }
        WriteSeed(dir + "/tiff_zero_strip", 3, t);
    }
}

bool RoundTrip(const KitImage& img, int32_t format) {
    KitMemoryFile out;
    if (!Kit_Encode(img, &out, format)) {
        // The refusals of the formats: PGX takes no 24-bit image, ICO no side
        // above 256, PSD and camera RAW are not written.
        return format == IMAGE_FORMAT_PSD || format == IMAGE_FORMAT_RAW ||
               (format == IMAGE_FORMAT_PGX && img.Bpp() == 24) ||
               (format == IMAGE_FORMAT_ICO && (img.Width() > 256 || img.Height() > 256));
    }
    KitImage back;
    KitMemoryFile again(out.Written().data(), out.Written().size());
    return Kit_Decode(&back, &again, format) && back.Width() == img.Width() && back.Height() == img.Height();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzz_image::Initialize(MakeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KitImage img;
    if (!fuzz_image::Decode(data, size, kFormats, int(sizeof kFormats / sizeof kFormats[0]), &img)) return 0;
    if (uint64_t(img.Width()) * uint64_t(img.Height()) > 1024) return 0;
    for (int s = 1; s < kCount; ++s)
        if (!RoundTrip(img, kFormats[s])) std::abort();
    return 0;
}
