// Developing a 4000 x 3000 camera RAW file (an uncompressed 16-bit Bayer
// DNG written by tests/image/make_dng.py) through the host stream, the way
// QVImageTools_CreateFromFile does; then dcraw 9.28 develops the same file
// with the same defaults (peer_image_raw.py, `dcraw -c`), and its figure is
// printed after ours. Both run on one thread.
#include "bench_image_util.h"

using namespace bench_image;

namespace {

bool Prepare() {
    const std::string command = std::string("/usr/bin/python3 '") + QV_SOURCE_DIR + "/tests/image/make_dng.py' '" +
                                g_dir + "/picture.dng' 4000 3000 RGGB";
    return std::system(command.c_str()) == 0;
}

void Register() {
    benchmark::RegisterBenchmark("decode_raw_dng_4000x3000", BM_Decode, "picture.dng")->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) { return RunWithPeer(argc, argv, Prepare, Register, "peer_image_raw.py"); }
