// Hot paths of the host layer's streams and encodings. peer_python.py prints
// CPython's figures for the same operations (zlib, base64, codecs).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/deflate_codec.h"
#include "host/stream.h"
#include "host/text_encoding.h"
#include "tests/host/memory_stream.h"

namespace {

// A small LCG that peer_python.py repeats, so both sides time the same data.
struct Lcg {
    uint32_t x;
    uint32_t operator()() {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return x >> 8;
    }
};

// Script-like text: the data the compressed stream normally holds.
std::vector<unsigned char> ScriptText(size_t n) {
    static const char* words[] = {
        "int ", "string ", "for ", "(i = 0; i < n; i++) ", "{\n", "}\n", "printf(\"%d\\n\", x);\n", "return ", "x ",
        "+ ",   "1;\n",    "    "};
    Lcg gen{1};
    std::vector<unsigned char> out;
    while (out.size() < n) {
        const char* w = words[gen() % 12];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    out.resize(n);
    return out;
}

// EUC-KR text: ASCII with Hangul pairs.
std::string EucKrText(size_t n) {
    Lcg gen{2};
    std::string s;
    while (s.size() < n) {
        if (gen() % 3 == 0) {
            s += char(0xB0 + gen() % 25);
            s += char(0xA1 + gen() % 94);
        } else {
            s += char('a' + gen() % 26);
        }
    }
    return s;
}

std::string Utf8Text(size_t n) {
    std::string s = EucKrText(n);
    std::string out(s.size() * 2, '\0');
    size_t inLeft = s.size(), outLeft = out.size();
    Text_ConvertEncoding("EUC-KR", s.data(), &inLeft, "UTF-8", out.data(), &outLeft);
    out.resize(out.size() - outLeft);
    return out;
}

void BM_DeflateBlock(benchmark::State& state) {
    auto in = ScriptText(4096);
    std::vector<unsigned char> out(8192);
    for (auto _ : state) {
        uint32_t outSize = uint32_t(out.size()), inSize = 4096;
        benchmark::DoNotOptimize(Comp_DeflateBuffer(out.data(), &outSize, in.data(), &inSize, -1));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_DeflateBlock);

void BM_InflateBlock(benchmark::State& state) {
    auto in = ScriptText(4096);
    std::vector<unsigned char> packed(8192), out(4096);
    uint32_t packedSize = uint32_t(packed.size()), inSize = 4096;
    Comp_DeflateBuffer(packed.data(), &packedSize, in.data(), &inSize, -1);
    for (auto _ : state) {
        uint32_t outSize = 4096, pSize = packedSize;
        benchmark::DoNotOptimize(Comp_InflateBuffer(out.data(), &outSize, packed.data(), &pSize));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_InflateBlock);

// Reading a 1 MB script through the three layers, 1024 bytes at a time (the
// way the text file loads it).
void BM_LayeredStackRead(benchmark::State& state) {
    const unsigned char key[28] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                   15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
    auto plain = ScriptText(1 << 20);
    MemoryStream file;
    {
        XorStream x;
        SubstitutionStream s;
        CompressedStream c;
        x.Attach(&file, key, 28, 0);
        s.Attach(&x);
        c.Attach(&s, 4096, 0);
        c.Write(plain.data(), int32_t(plain.size()));
        c.Close();
    }
    std::vector<unsigned char> buf(1024);
    for (auto _ : state) {
        XorStream x;
        SubstitutionStream s;
        CompressedStream c;
        file.Seek(0, 0);
        x.Attach(&file, key, 28, 0);
        s.Attach(&x);
        c.Attach(&s, 4096, 0);
        int32_t n;
        while ((n = c.Read(buf.data(), 1024, true)) > 0) benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}
BENCHMARK(BM_LayeredStackRead)->Unit(benchmark::kMillisecond);

void BM_Base64Encode(benchmark::State& state) {
    auto in = ScriptText(65536);
    std::string out((in.size() + 2) / 3 * 4, '\0');
    for (auto _ : state) {
        Text_Base64Encode(in.data(), out.data(), uint32_t(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_Base64Encode);

void BM_Base64Decode(benchmark::State& state) {
    auto in = ScriptText(65536);
    std::string code((in.size() + 2) / 3 * 4, '\0');
    Text_Base64Encode(in.data(), code.data(), uint32_t(in.size()));
    std::vector<unsigned char> out(in.size() + 3);
    for (auto _ : state) {
        uint32_t n = 0;
        Text_Base64Decode(code.c_str(), out.data(), &n);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_Base64Decode);

void BM_IsUtf8(benchmark::State& state) {
    std::string s = Utf8Text(65536);
    for (auto _ : state) benchmark::DoNotOptimize(Text_IsUtf8(s.data(), uint32_t(s.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_IsUtf8);

void BM_Utf8ToUtf16(benchmark::State& state) {
    std::string s = Utf8Text(65536);
    std::vector<uint16_t> out(s.size() + 1);
    for (auto _ : state) {
        uint32_t len = uint32_t(s.size());
        benchmark::DoNotOptimize(Text_Utf8ToUtf16(s.data(), &len, out.data(), uint32_t(out.size() * 2)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_Utf8ToUtf16);

void BM_DetectEncodingEucKr(benchmark::State& state) {
    std::string s = EucKrText(65536);
    for (auto _ : state) benchmark::DoNotOptimize(Text_DetectEncoding(s.data(), uint32_t(s.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_DetectEncodingEucKr);

// The console's conversion: one character at a time, EUC-KR to UTF-8.
void BM_ConvertOneCharacter(benchmark::State& state) {
    const char pair[2] = {'\xB0', '\xA1'};
    char out[8];
    for (auto _ : state) {
        size_t inLeft = 2, outLeft = sizeof out;
        benchmark::DoNotOptimize(Text_ConvertEncoding("EUC-KR", pair, &inLeft, "UTF-8", out, &outLeft));
    }
}
BENCHMARK(BM_ConvertOneCharacter);

void BM_ConvertText(benchmark::State& state) {
    std::string s = EucKrText(65536);
    std::string out(s.size() * 2, '\0');
    for (auto _ : state) {
        size_t inLeft = s.size(), outLeft = out.size();
        benchmark::DoNotOptimize(Text_ConvertEncoding("EUC-KR", s.data(), &inLeft, "UTF-8", out.data(), &outLeft));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_ConvertText);

}  // namespace

BENCHMARK_MAIN();
