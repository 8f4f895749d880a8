// Decoding and encoding a 4000 x 3000 picture as PNG and JPEG the way the
// builtins do it: through an ImageHostStream over the host's file callbacks.
// The picture (smooth shapes with a little noise, like a photograph) is made
// here and written once per format; then PIL (peer_image.py, Debian's
// python3) decodes the same files and encodes the same pixels with the same
// settings (zlib level 6; JPEG quality 90), and its figures are printed
// after ours.
#include "bench_image_util.h"

using namespace bench_image;

namespace {

bool Prepare() {
    ImageTools picture;
    MakePicture(&picture);
    picture.SetJpgQuality(90);
    return Save(picture, g_dir + "/picture.png", 4) && Save(picture, g_dir + "/picture.jpg", 3);
}

void Register() {
    benchmark::RegisterBenchmark("decode_png_4000x3000", BM_Decode, "picture.png")->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("decode_jpeg_4000x3000", BM_Decode, "picture.jpg")->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("encode_png_4000x3000", BM_Encode, "picture.png", 4, "picture.png")
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("encode_jpeg_4000x3000", BM_Encode, "picture.jpg", 3, "picture.png")
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) { return RunWithPeer(argc, argv, Prepare, Register, "peer_image.py"); }
