// What the fuzz targets share at start-up: with QV_FUZZ_MAKE_SEEDS=<dir> in
// the environment a target writes its seed files into <dir> and exits; the
// ctest driver (cmake/fuzz_own_seeds.cmake) runs it that way first, then
// over those seeds.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Writes one seed file (none when it cannot be made).
inline void FuzzSeed_Write(const std::string& path, const std::string& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// When QV_FUZZ_MAKE_SEEDS names a folder: makeSeeds(folder), then the
// process ends. Otherwise nothing.
template <typename MakeSeeds> void FuzzSeed_MakeIfAsked(MakeSeeds makeSeeds) {
    if (const char* dir = std::getenv("QV_FUZZ_MAKE_SEEDS")) {
        makeSeeds(dir);
        std::exit(0);
    }
}
