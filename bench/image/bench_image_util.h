// Helpers of the image benchmarks: a 4000 x 3000 picture, loading and saving
// through an ImageHostStream over the host's file callbacks (as the builtins
// do), decode and encode benchmarks, and a main that runs the registered
// benchmarks and then a peer script (Debian's python3) on the same files.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/image/bench_picture.h"
#include "host/hostsystem.h"
#include "image/image_stream.h"
#include "image/image_tools.h"

namespace bench_image {

constexpr int32_t kWidth = 4000, kHeight = 3000;

inline std::string g_dir;
inline HostSystem* g_host;

inline void MakePicture(ImageTools* t) { Bench_MakePicture(t, kWidth, kHeight); }

inline bool Save(ImageTools& t, const std::string& path, int32_t format) {
    ImageHostStream s;
    s.SetHost(g_host);
    if (!s.Open(path.c_str(), 8)) return false;
    const bool ok = t.Save(&s, format);
    s.Close();
    return ok;
}

inline bool Load(ImageTools* t, const std::string& path) {
    ImageHostStream s;
    s.SetHost(g_host);
    return s.Open(path.c_str(), 1) && t->CreateFromFile(&s, 0);
}

inline void BM_Decode(benchmark::State& state, const char* name) {
    const std::string path = g_dir + "/" + name;
    for (auto _ : state) {
        ImageTools t;
        if (!Load(&t, path)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(t.Image().Bits());
    }
}

// Encodes the picture of the file `source` as `name` in `format`.
inline void BM_Encode(benchmark::State& state, const char* name, int32_t format, const char* source = "picture.png") {
    ImageTools t;
    if (!Load(&t, g_dir + "/" + source)) state.SkipWithError("no picture");
    t.SetJpgQuality(90);
    const std::string path = g_dir + "/out-" + name;
    for (auto _ : state) {
        if (!Save(t, path, format)) state.SkipWithError("encode failed");
    }
}

// Makes the scratch folder, lets `prepare` write the files there, runs the
// benchmarks `registerAll` registers, then bench/image/<peer> with the
// folder; removes the folder.
inline int RunWithPeer(int argc, char** argv, bool (*prepare)(), void (*registerAll)(), const char* peer) {
    char tmpl[] = "/tmp/qv_bench_image_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_dir = tmpl;
    HostSystem host;
    g_host = &host;
    if (!prepare()) return 1;
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    const std::string command =
        std::string("/usr/bin/python3 '") + QV_SOURCE_DIR + "/bench/image/" + peer + "' '" + g_dir + "'";
    const int rc = std::system(command.c_str());
    std::system(("rm -rf '" + g_dir + "'").c_str());
    return rc == 0 ? 0 : 1;
}

}  // namespace bench_image
