// libFuzzer target over the image decoders. The first byte chooses the
// decoder (by content, BMP, JPEG, PNG); the rest is the file. A decoded image
// is exported and, when small, written by each encoder and read back, which
// must succeed. Nothing may crash, hang, leak or read out of bounds.
//
// With QV_FUZZ_MAKE_SEEDS=<dir> in the environment the binary writes seed
// files (each encoder's output for several depths, hand-made bitmap forms)
// into <dir> and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_image_util.h"
#include "image/kit/kit_codec.h"
#include "image/kit/kit_ops.h"

namespace {

using fuzz_image::WriteSeed;

const int32_t kFormats[] = {IMAGE_FORMAT_UNKNOWN, IMAGE_FORMAT_BMP, IMAGE_FORMAT_JPEG, IMAGE_FORMAT_PNG};

void MakeSeeds(const std::string& dir) {
    int n = 0;
    for (int32_t bpp : {1, 4, 8, 24}) {
        for (bool alpha : {false, true}) {
            if (alpha && bpp != 24) continue;
            KitImage img;
            if (!img.Create(7, 5, bpp, 0)) continue;
            for (uint32_t i = 0; i < img.PaletteCount(); ++i)
                img.Palette()[i] = KitRgb{uint8_t(i), uint8_t(i * 3), 9, 0};
            if (alpha) img.AlphaCreate(100);
            for (int32_t y = 0; y < 5; ++y)
                for (int32_t x = 0; x < 7; ++x)
                    img.SetPixelColor(x, y, KitRgb{uint8_t(x * 40), uint8_t(y * 50), 7, 0}, false);
            for (int s = 1; s < 4; ++s) {
                KitMemoryFile out;
                if (Kit_Encode(img, &out, kFormats[s])) {
                    WriteSeed(dir + "/seed" + std::to_string(n++), uint8_t(s), out.Written());
                    WriteSeed(dir + "/seed" + std::to_string(n++), 0, out.Written());
                }
            }
        }
    }
    // Run-length and bit-field bitmaps, which the encoder never writes.
    const std::vector<uint8_t> rle = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 8,   0,   0,
                                      0,   3,   0, 0, 0, 1, 0, 8, 0, 1, 0,  0, 0, 0, 0,  0, 0, 0, 0,   0,   0,
                                      0,   0,   0, 0, 2, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 255, 255, 0,
                                      0,   3,   7, 0, 3, 1, 2, 3, 0, 0, 0,  0, 2, 1, 1,  2, 9, 0, 1};
    WriteSeed(dir + "/rle8", 1, rle);
    const std::vector<uint8_t> fields = {'B', 'M', 0, 0,   0, 0, 0,   0, 0, 0, 66, 0, 0, 0, 40, 0,   0,   0,
                                         2,   0,   0, 0,   1, 0, 0,   0, 1, 0, 16, 0, 3, 0, 0,  0,   0,   0,
                                         0,   0,   0, 0,   0, 0, 0,   0, 0, 0, 0,  0, 0, 0, 0,  0,   0,   0,
                                         0,   0,   0, 248, 0, 0, 224, 7, 0, 0, 31, 0, 0, 0, 31, 248, 224, 7};
    WriteSeed(dir + "/bitfields", 1, fields);
    // Damaged forms: bit fields whose masks are zero, or missing (the pixel
    // data starts where they would be), and a run-length bitmap cut before
    // its end mark.
    std::vector<uint8_t> zeroMasks = fields;
    for (size_t i = 54; i < 66; ++i) zeroMasks[i] = 0;
    WriteSeed(dir + "/bitfields_zero", 1, zeroMasks);
    std::vector<uint8_t> noMasks(fields.begin(), fields.begin() + 54);
    noMasks[10] = 54;
    noMasks.insert(noMasks.end(), fields.begin() + 66, fields.end());
    WriteSeed(dir + "/bitfields_none", 1, noMasks);
    WriteSeed(dir + "/rle8_cut", 1, std::vector<uint8_t>(rle.begin(), rle.end() - 6));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzz_image::Initialize(MakeSeeds); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KitImage img;
    if (!fuzz_image::Decode(data, size, kFormats, int(sizeof kFormats / sizeof kFormats[0]), &img)) return 0;
    if (uint64_t(img.Width()) * uint64_t(img.Height()) > 4096) return 0;
    for (int s = 1; s < 4; ++s) {
        KitMemoryFile out;
        if (!Kit_Encode(img, &out, kFormats[s])) std::abort();
        KitImage back;
        KitMemoryFile again(out.Written().data(), out.Written().size());
        if (!Kit_Decode(&back, &again, kFormats[s]) || back.Width() != img.Width() || back.Height() != img.Height())
            std::abort();
    }
    return 0;
}
