// Resampling, rotation and three effects on a 2000 x 2000 picture, beside
// ImageMagick doing the same operations in the same run, limited to one
// thread.
//
// Ours: each iteration copies the picture (not timed) and runs the image
// tools' operation. ImageMagick: convert-im6.q16 reads the same picture from
// its memory-mapped MPC form, runs the operation and discards the result
// (null:); the time of the same command without the operation is subtracted.
//
//   resize 1000x1000      ours: area average      magick: -filter Box -resize
//   resize 3000x3000      ours: bilinear          magick: -filter Triangle -resize
//   rotate 30             ours: bilinear          magick: -rotate 30
//   unsharp sigma 2       ours: radius 3.5        magick: -unsharp 0x2+1+0
//   oil paint 7x7         ours: window 7          magick: -paint 3
//   emboss                ours: depth 1           magick: -emboss 1
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/image/bench_picture.h"
#include "image/image_tools.h"
#include "image/image_tools_effects.h"
#include "image/kit/kit_codec.h"
#include "image/kit/kit_file.h"

namespace {

constexpr int32_t kSide = 2000;

std::string g_dir;
ImageTools g_picture;
double g_magickBase = 0;

void BM_Ours(benchmark::State& state, std::function<void(ImageTools&)> op) {
    ImageTools t;
    for (auto _ : state) {
        state.PauseTiming();
        t.CopyFrom(g_picture);
        state.ResumeTiming();
        op(t);
        benchmark::DoNotOptimize(t.Image().Bits());
    }
}

double Seconds(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc == 0 ? s : -1;
}

std::string MagickCommand(const std::string& op) {
    return "MAGICK_THREAD_LIMIT=1 convert-im6.q16 -limit thread 1 '" + g_dir + "/picture.mpc' " + op + " null:";
}

void BM_Magick(benchmark::State& state, std::string op) {
    const std::string command = MagickCommand(op);
    for (auto _ : state) {
        const double s = Seconds(command);
        if (s < 0) {
            state.SkipWithError("convert-im6.q16 failed");
            break;
        }
        state.SetIterationTime(std::max(0.0, s - g_magickBase));
    }
}

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/qv_bench_effects_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_dir = tmpl;
    Bench_MakePicture(&g_picture, kSide, kSide);
    {
        KitMemoryFile bmp;
        if (!Kit_Encode(g_picture.Image(), &bmp, IMAGE_FORMAT_BMP)) return 1;
        std::FILE* f = std::fopen((g_dir + "/picture.bmp").c_str(), "wb");
        if (!f) return 1;
        std::fwrite(bmp.Written().data(), 1, bmp.Written().size(), f);
        std::fclose(f);
    }
    if (std::system(("convert-im6.q16 '" + g_dir + "/picture.bmp' '" + g_dir + "/picture.mpc'").c_str()) != 0) return 1;
    // The cost of starting convert and mapping the picture, best of five.
    g_magickBase = 1e9;
    for (int i = 0; i < 5; ++i) g_magickBase = std::min(g_magickBase, Seconds(MagickCommand("")));

    struct Case {
        const char* name;
        std::function<void(ImageTools&)> ours;
        const char* magick;
    };
    const Case cases[] = {
        {"resize_1000", [](ImageTools& t) { t.Resize(1000, 1000, 2, 0); }, "-filter Box -resize 1000x1000"},
        {"resize_3000", [](ImageTools& t) { t.Resize(3000, 3000, 2, 5); }, "-filter Triangle -resize 3000x3000"},
        {"rotate_30", [](ImageTools& t) { ImageTools_TransRotate(t, 30.0f, 2, 1, 0, false, false); }, "-rotate 30"},
        {"unsharp", [](ImageTools& t) { ImageTools_EffectUnsharpMask(t, 3.5f, 1.0f, 0); }, "-unsharp 0x2+1+0"},
        {"oilpaint_7", [](ImageTools& t) { ImageTools_EffectOilpaint(t, 7); }, "-paint 3"},
        {"emboss", [](ImageTools& t) { ImageTools_EffectEmboss(t, 1); }, "-emboss 1"},
    };
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark((std::string("ours/") + c.name).c_str(), BM_Ours, c.ours)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((std::string("magick/") + c.name).c_str(), BM_Magick, std::string(c.magick))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(("rm -rf '" + g_dir + "'").c_str());
    return 0;
}
