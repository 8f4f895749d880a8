// Decoding and encoding a 4000 x 3000 picture as GIF (256 colours: our LZW
// coder), TIFF (LZW through libtiff), PCX and TGA (our run-length and plain
// coders), and splitting it into channels, the way the builtins do it; then
// PIL (peer_image_formats.py, Debian's python3) decodes the same files,
// encodes the same pixels in the same forms and splits the picture (RGB
// bands; HSV for HSL), and its figures are printed after ours.
#include "bench_image_util.h"
#include "image/image_pixels.h"

using namespace bench_image;

namespace {

// The picture with 256 colours: a 6 x 7 x 6 colour cube and 4 greys.
bool MakePalettePicture(const ImageTools& rgb, ImageTools* pal) {
    KitImage& out = pal->Image();
    if (!out.Create(kWidth, kHeight, 8, 0)) return false;
    for (uint32_t i = 0; i < 252; ++i)
        out.Palette()[i] = KitRgb{uint8_t(i % 6 * 51), uint8_t(i / 6 % 7 * 42), uint8_t(i / 42 * 51), 0};
    for (uint32_t i = 252; i < 256; ++i)
        out.Palette()[i] = KitRgb{uint8_t((i - 251) * 50), uint8_t((i - 251) * 50), uint8_t((i - 251) * 50), 0};
    for (int32_t y = 0; y < kHeight; ++y) {
        const uint8_t* p = rgb.Image().Row(y);
        uint8_t* d = out.Row(y);
        for (int32_t x = 0; x < kWidth; ++x, p += 3)
            d[x] = uint8_t((p[0] + 25) / 51 + (p[1] + 21) / 42 * 6 + (p[2] + 25) / 51 * 42);
    }
    return true;
}

bool Prepare() {
    ImageTools picture, pal;
    MakePicture(&picture);
    return MakePalettePicture(picture, &pal) && Save(picture, g_dir + "/picture.png", 4) &&
           Save(pal, g_dir + "/picture.gif", 2) && Save(picture, g_dir + "/picture.tif", 6) &&
           Save(picture, g_dir + "/picture.pcx", 8) && Save(picture, g_dir + "/picture.tga", 7);
}

void BM_Split(benchmark::State& state, KitSplit kind) {
    ImageTools t;
    if (!Load(&t, g_dir + "/picture.png")) state.SkipWithError("no picture");
    for (auto _ : state) {
        ImageTools a, b, c, d;
        ImageTools* out[4] = {&a, &b, &c, &d};
        ImageTools_Split(t, kind, out);
        benchmark::DoNotOptimize(a.Image().Bits());
    }
}

void Register() {
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("decode_gif_4000x3000", BM_Decode, "picture.gif")->Unit(ms);
    benchmark::RegisterBenchmark("encode_gif_4000x3000", BM_Encode, "out.gif", 2, "picture.gif")->Unit(ms);
    benchmark::RegisterBenchmark("decode_tiff_lzw_4000x3000", BM_Decode, "picture.tif")->Unit(ms);
    benchmark::RegisterBenchmark("encode_tiff_lzw_4000x3000", BM_Encode, "out.tif", 6, "picture.png")->Unit(ms);
    benchmark::RegisterBenchmark("decode_pcx_4000x3000", BM_Decode, "picture.pcx")->Unit(ms);
    benchmark::RegisterBenchmark("encode_pcx_4000x3000", BM_Encode, "out.pcx", 8, "picture.png")->Unit(ms);
    benchmark::RegisterBenchmark("decode_tga_4000x3000", BM_Decode, "picture.tga")->Unit(ms);
    benchmark::RegisterBenchmark("encode_tga_4000x3000", BM_Encode, "out.tga", 7, "picture.png")->Unit(ms);
    benchmark::RegisterBenchmark("split_rgb_4000x3000", BM_Split, KitSplit::Rgb)->Unit(ms);
    benchmark::RegisterBenchmark("split_hsl_4000x3000", BM_Split, KitSplit::Hsl)->Unit(ms);
}

}  // namespace

int main(int argc, char** argv) { return RunWithPeer(argc, argv, Prepare, Register, "peer_image_formats.py"); }
