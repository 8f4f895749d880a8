// libFuzzer target over the three buffer decoders (zlib format, raw deflate,
// bzip2) and the compressors' round trip. The first byte picks the codec, the
// second the output's capacity; the rest is the data. Checked beside "no
// crash, no hang, no read out of bounds": what is kept never exceeds the
// capacity, a decoder that succeeds into a small output gives the head of
// what it gives into a large one, and every compressor's output decompresses
// to its input.
//
// With QV_FUZZ_MAKE_SEEDS=<dir> in the environment the binary writes seed
// files (valid streams of each kind) into <dir> and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/comp_buffers.h"
#include "tests/fuzz_seeds.h"

namespace {

using DecompressFn = int32_t (*)(const unsigned char*, size_t, size_t, CompOutput*);
using CompressFn = int32_t (*)(const unsigned char*, size_t, size_t, int32_t, CompOutput*);

const DecompressFn kDecoders[] = {Comp_GzipUncompressBuffer, Comp_ZipInflateBuffer, Comp_Bz2UncompressBuffer};
const CompressFn kEncoders[] = {Comp_GzipCompressBuffer, Comp_ZipDeflateBuffer, Comp_Bz2CompressBuffer};

// The large output: a few KB of bzip2 can stand for gigabytes.
constexpr size_t kLarge = size_t(64) << 20;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_comp_buffers: %s\n", what);
        std::abort();
    }
}

size_t CapacityOf(uint8_t b) {
    if (b == 0xFF) return UINT32_MAX;  // the largest a script can ask for
    if (b >= 0xC0) return size_t(b - 0xC0 + 1) * 4096;
    return size_t(b) + 1;
}

void Decode(int which, const unsigned char* data, size_t size, size_t capacity) {
    CompOutput small;
    const int32_t code = kDecoders[which](data, size, capacity < kLarge ? capacity : kLarge, &small);
    Check(small.kept <= capacity && small.kept <= small.allocated, "kept more than the capacity");
    Check(small.kept == small.produced || which == 1, "only raw inflate counts beyond what it keeps");
    if (code != COMP_OK) return;
    CompOutput large;
    Check(kDecoders[which](data, size, kLarge, &large) == COMP_OK, "more room made a success fail");
    Check(large.produced == small.produced || which != 1, "raw inflate counted differently");
    Check(small.kept <= large.kept && (small.kept == 0 || std::memcmp(small.data, large.data, small.kept) == 0),
          "a small output is not the head of a large one");
}

void RoundTrip(const unsigned char* data, size_t size, int32_t level) {
    const int32_t levels[] = {level % 11 - 1, level % 11 - 1, level % 9 + 1};  // zlib -1..9, bzip2 1..9
    for (int i = 0; i < 3; ++i) {
        CompOutput packed;
        Check(kEncoders[i](data, size, UINT32_MAX, levels[i], &packed) == COMP_OK, "compression failed");
        CompOutput back;
        Check(kDecoders[i](packed.data, packed.kept, size, &back) == COMP_OK, "decompression failed");
        Check(back.kept == size && (size == 0 || std::memcmp(back.data, data, size) == 0),
              "round trip changed the data");
    }
}

void WriteSeed(const std::string& path, uint8_t selector, uint8_t capacity, const CompOutput& body) {
    FuzzSeed_Write(path, std::string{char(selector), char(capacity)} +
                             std::string(reinterpret_cast<const char*>(body.data), body.kept));
}

void MakeSeeds(const char* dir) {
    std::string text;
    for (int i = 0; text.size() < 3000; ++i) text += "seed line " + std::to_string(i * 37 % 101) + "\n";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (int i = 0; i < 3; ++i) {
        CompOutput packed;
        kEncoders[i](bytes, text.size(), UINT32_MAX, 9, &packed);
        WriteSeed(std::string(dir) + "/stream" + std::to_string(i), uint8_t(i), 0xFF, packed);
        WriteSeed(std::string(dir) + "/cut" + std::to_string(i), uint8_t(i), 0x10, packed);
    }
    CompOutput plain;
    plain.data = static_cast<unsigned char*>(std::malloc(text.size()));
    std::memcpy(plain.data, bytes, text.size());
    plain.kept = text.size();
    WriteSeed(std::string(dir) + "/roundtrip", 3, 6, plain);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSeed_MakeIfAsked(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int which = data[0] % 4;
    if (which == 3) {
        RoundTrip(data + 2, size - 2, data[1]);
    } else {
        Decode(which, data + 2, size - 2, CapacityOf(data[1]));
    }
    return 0;
}
