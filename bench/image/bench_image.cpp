// Decoding and encoding a 4000 x 3000 picture as PNG and JPEG the way the
// builtins do it: through an ImageHostStream over the host's file callbacks.
// The picture (smooth shapes with a little noise, like a photograph) is made
// here and written once per format; then PIL (peer_image.py, Debian's
// python3) decodes the same files and encodes the same pixels with the same
// settings (zlib level 6; JPEG quality 90), and its figures are printed
// after ours.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/image/bench_picture.h"
#include "host/hostsystem.h"
#include "image/image_stream.h"
#include "image/image_tools.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

std::string g_dir;
HostSystem* g_host;

bool Save(ImageTools& t, const std::string& path, int32_t format) {
    ImageHostStream s;
    s.SetHost(g_host);
    if (!s.Open(path.c_str(), 8)) return false;
    const bool ok = t.Save(&s, format);
    s.Close();
    return ok;
}

bool Load(ImageTools* t, const std::string& path) {
    ImageHostStream s;
    s.SetHost(g_host);
    return s.Open(path.c_str(), 1) && t->CreateFromFile(&s, 0);
}

void BM_Decode(benchmark::State& state, const char* name) {
    const std::string path = g_dir + "/" + name;
    for (auto _ : state) {
        ImageTools t;
        if (!Load(&t, path)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(t.Image().Bits());
    }
}

void BM_Encode(benchmark::State& state, const char* name, int32_t format) {
    ImageTools t;
    if (!Load(&t, g_dir + "/picture.png")) state.SkipWithError("no picture");
    t.SetJpgQuality(90);
    const std::string path = g_dir + "/out-" + name;
    for (auto _ : state) {
        if (!Save(t, path, format)) state.SkipWithError("encode failed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/qv_bench_image_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_dir = tmpl;
    HostSystem host;
    g_host = &host;
    {
        ImageTools picture;
        Bench_MakePicture(&picture, kWidth, kHeight);
        picture.SetJpgQuality(90);
        if (!Save(picture, g_dir + "/picture.png", 4) || !Save(picture, g_dir + "/picture.jpg", 3)) return 1;
    }
    benchmark::RegisterBenchmark("decode_png_4000x3000", BM_Decode, "picture.png")->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("decode_jpeg_4000x3000", BM_Decode, "picture.jpg")->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("encode_png_4000x3000", BM_Encode, "picture.png", 4)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("encode_jpeg_4000x3000", BM_Encode, "picture.jpg", 3)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    const std::string peer = std::string("/usr/bin/python3 '") + QV_SOURCE_DIR + "/bench/image/peer_image.py' '" + g_dir + "'";
    const int rc = std::system(peer.c_str());
    std::system(("rm -rf '" + g_dir + "'").c_str());
    return rc == 0 ? 0 : 1;
}
