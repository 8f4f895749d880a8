// Helpers of the image fuzz targets: seed files (selector byte, then the
// file), the start-up step (seeds when QV_FUZZ_MAKE_SEEDS names a folder,
// else a bound on the pixels of one input), and decoding one input.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/kit/kit_codec.h"
#include "image/kit/kit_ops.h"
#include "tests/fuzz_seeds.h"

namespace fuzz_image {

inline void WriteSeed(const std::string& path, uint8_t selector, const std::vector<uint8_t>& bytes) {
    FuzzSeed_Write(path, char(selector) + std::string(bytes.begin(), bytes.end()));
}

// With QV_FUZZ_MAKE_SEEDS=<dir>: writes the seeds and exits. Otherwise one
// input stays quick: at most half a million pixels.
inline int Initialize(void (*makeSeeds)(const std::string& dir)) {
    FuzzSeed_MakeIfAsked(makeSeeds);
    Kit_SetDecodePixelLimit(uint64_t(1) << 19);
    return 0;
}

// Decodes data[1..] with formats[data[0] % count]; a decoded image must be
// whole, and it is exported once. False when nothing decoded.
inline bool Decode(const uint8_t* data, size_t size, const int32_t* formats, int count, KitImage* img) {
    if (size < 1) return false;
    KitMemoryFile in(data + 1, size - 1);
    if (!Kit_Decode(img, &in, formats[data[0] % count])) return false;
    if (!img->IsValid()) std::abort();
    uint8_t* rgba = nullptr;
    size_t n = 0;
    if (Kit_ExportRgba(*img, &rgba, &n)) std::free(rgba);
    return true;
}

}  // namespace fuzz_image
