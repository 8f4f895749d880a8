// The one-shot buffer codecs: agreement with Python's zlib and bz2 (Debian's
// /usr/bin/python3) in both directions, the result codes, and the bounded
// output (capacity kept, the rest counted, memory bounded by what is kept).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/comp_buffers.h"
#include "host/deflate_codec.h"
#include "tests/platform/scratch_dir.h"

namespace {

using CompressFn = int32_t (*)(const unsigned char*, size_t, size_t, int32_t, CompOutput*);
using DecompressFn = int32_t (*)(const unsigned char*, size_t, size_t, CompOutput*);

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
std::string Kept(const CompOutput& out) { return std::string(reinterpret_cast<const char*>(out.data), out.kept); }

struct Result {
    int32_t code;
    std::string bytes;
    uint64_t produced;
    size_t allocated;
};

Result Compress(CompressFn fn, const std::string& in, size_t capacity, int32_t level) {
    CompOutput out;
    int32_t code = fn(Bytes(in), in.size(), capacity, level, &out);
    return {code, Kept(out), out.produced, out.allocated};
}
Result Decompress(DecompressFn fn, const std::string& in, size_t capacity) {
    CompOutput out;
    int32_t code = fn(Bytes(in), in.size(), capacity, &out);
    return {code, Kept(out), out.produced, out.allocated};
}

struct Codec {
    const char* name;
    CompressFn compress;
    DecompressFn decompress;
    int32_t outputTooSmall;  // the decompressor's code for too small an output (0: it cuts instead)
};
const Codec kCodecs[] = {
    {"zlib", Comp_GzipCompressBuffer, Comp_GzipUncompressBuffer, -2},
    {"raw", Comp_ZipDeflateBuffer, Comp_ZipInflateBuffer, 0},
    {"bz2", Comp_Bz2CompressBuffer, Comp_Bz2UncompressBuffer, -3},
};
const Codec& CodecNamed(const std::string& name) {
    for (const Codec& c : kCodecs)
        if (name == c.name) return c;
    return kCodecs[0];
}

const char* kPython = "/usr/bin/python3";

bool RunPython(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(kPython)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(kPython, argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every input the oracle wrote, in every codec and level: Python's form
// decompresses to the input (also into an output of exactly its size, and one
// byte short of it), ours is the same bytes as Python's (stored blocks aside),
// and Python gives the input back from ours.
TEST(CompBuffers, AgreeWithPythonBothWays) {
    if (access(kPython, X_OK) != 0) GTEST_SKIP() << kPython << " is missing";
    ScratchDir dir;
    const std::string oracle = std::string(QV_SOURCE_DIR) + "/tests/comp/comp_oracle.py";
    ASSERT_TRUE(RunPython({oracle, "make", dir.path()}));
    std::istringstream manifest(dir.Read("manifest"));
    std::string name, codecName, file;
    int level;
    std::string ours;
    int forms = 0;
    while (manifest >> name >> codecName >> level >> file) {
        SCOPED_TRACE(file);
        const Codec& codec = CodecNamed(codecName);
        const std::string input = dir.Read(name);
        const std::string python = dir.Read(file);
        ASSERT_FALSE(python.empty());

        Result r = Decompress(codec.decompress, python, input.size());
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.bytes == input);
        r = Decompress(codec.decompress, python, UINT32_MAX);
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.bytes == input);
        r = Decompress(codec.decompress, python, input.size() - 1);
        EXPECT_EQ(r.code, codec.outputTooSmall);
        if (codec.outputTooSmall == 0) {
            EXPECT_TRUE(r.bytes == input.substr(0, input.size() - 1));
            EXPECT_EQ(r.produced, input.size());
        }

        r = Compress(codec.compress, input, UINT32_MAX, level);
        EXPECT_EQ(r.code, 0);
        // Stored blocks (level 0) are cut where the output room ends, which
        // differs with Python's output steps; every other level must match.
        if (level != 0) {
            EXPECT_TRUE(r.bytes == python) << "ours differs from Python's";
        }
        dir.Write("ours." + file, r.bytes);
        ours += name + " " + codecName + " ours." + file + "\n";
        ++forms;
    }
    EXPECT_EQ(forms, 6 * 13);
    dir.Write("ours.manifest", ours);
    EXPECT_TRUE(RunPython({oracle, "check", dir.path()}));
}

std::string Zlib(const std::string& s) { return Compress(Comp_GzipCompressBuffer, s, UINT32_MAX, 9).bytes; }
std::string Raw(const std::string& s) { return Compress(Comp_ZipDeflateBuffer, s, UINT32_MAX, 9).bytes; }
std::string Bz2(const std::string& s) { return Compress(Comp_Bz2CompressBuffer, s, UINT32_MAX, 9).bytes; }

std::string Flip(std::string s, size_t at) {
    s[at] = char(s[at] ^ 0x55);
    return s;
}

std::string Text(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
    s.resize(n);
    return s;
}

TEST(CompBuffers, CompressorCodes) {
    const std::string abc = "abc";
    struct Case {
        const char* what;
        CompressFn fn;
        std::string input;
        size_t capacity;
        int32_t level;
        int32_t code;
    } cases[] = {
        {"zlib ok", Comp_GzipCompressBuffer, abc, 64, 9, 0},
        {"zlib too small", Comp_GzipCompressBuffer, abc, 4, 9, -2},
        {"zlib exact room", Comp_GzipCompressBuffer, abc, 11, 9, 0},
        {"zlib one short", Comp_GzipCompressBuffer, abc, 10, 9, -2},
        {"zlib level 10", Comp_GzipCompressBuffer, abc, 64, 10, -3},
        {"zlib level -2", Comp_GzipCompressBuffer, abc, 64, -2, -3},
        {"zlib level -1", Comp_GzipCompressBuffer, abc, 64, -1, 0},
        {"bz2 too small", Comp_Bz2CompressBuffer, abc, 10, 9, -3},
        {"bz2 level 0", Comp_Bz2CompressBuffer, abc, 64, 0, -2},
        {"bz2 level 10", Comp_Bz2CompressBuffer, abc, 64, 10, -2},
        {"raw level 10", Comp_ZipDeflateBuffer, abc, 64, 10, COMP_ERR_INIT},
        {"raw level 0 stores", Comp_ZipDeflateBuffer, abc, 64, 0, 0},
    };
    for (const Case& c : cases) {
        Result r = Compress(c.fn, c.input, c.capacity, c.level);
        EXPECT_EQ(r.code, c.code) << c.what;
    }
    // zlib header, deflate data and Adler-32 of "abc", as Python's zlib.compress(b"abc", 9).
    EXPECT_EQ(Zlib(abc), std::string("\x78\xda\x4b\x4c\x4a\x06\x00\x02\x4d\x01\x27", 11));
}

TEST(CompBuffers, DecompressorCodes) {
    const std::string text = Text(5000);
    const std::string zlib = Zlib(text), raw = Raw(text), bz2 = Bz2(text);
    // A zlib stream that needs a preset dictionary.
    std::string dict;
    {
        z_stream s{};
        ASSERT_EQ(deflateInit(&s, 9), Z_OK);
        ASSERT_EQ(deflateSetDictionary(&s, Bytes(text), 100), Z_OK);
        unsigned char buf[8192];
        s.next_in = const_cast<Bytef*>(Bytes(text));
        s.avail_in = uInt(text.size());
        s.next_out = buf;
        s.avail_out = sizeof buf;
        ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
        dict.assign(reinterpret_cast<char*>(buf), sizeof buf - s.avail_out);
        deflateEnd(&s);
    }
    struct Case {
        const char* what;
        DecompressFn fn;
        std::string input;
        size_t capacity;
        int32_t code;
    } cases[] = {
        {"zlib not a zlib header", Comp_GzipUncompressBuffer, "plain text, no header", 64, -4},
        {"zlib cut short", Comp_GzipUncompressBuffer, zlib.substr(0, zlib.size() / 2), 8192, -4},
        {"zlib damaged check", Comp_GzipUncompressBuffer, Flip(zlib, zlib.size() - 1), 8192, -4},
        {"zlib preset dictionary", Comp_GzipUncompressBuffer, dict, 8192, -4},
        {"zlib too small", Comp_GzipUncompressBuffer, zlib, 4999, -2},
        {"zlib bytes behind the stream", Comp_GzipUncompressBuffer, zlib + "junk", 5000, 0},
        {"raw garbage", Comp_ZipInflateBuffer, "\xff\xff\xff\xff", 64, Z_DATA_ERROR},
        {"raw cut inside a block", Comp_ZipInflateBuffer, raw.substr(0, raw.size() / 2), 8192, Z_BUF_ERROR},
        {"raw bytes behind the stream", Comp_ZipInflateBuffer, raw + "junk", 8192, 0},
        {"bz2 wrong signature", Comp_Bz2UncompressBuffer, "BZx9" + bz2.substr(4), 8192, -4},
        {"bz2 not bzip2", Comp_Bz2UncompressBuffer, zlib, 8192, -4},
        {"bz2 damaged block", Comp_Bz2UncompressBuffer, Flip(bz2, bz2.size() / 2), 8192, -4},
        {"bz2 cut short", Comp_Bz2UncompressBuffer, bz2.substr(0, bz2.size() - 8), 8192, -99},
        {"bz2 too small", Comp_Bz2UncompressBuffer, bz2, 4999, -3},
        {"bz2 bytes behind the stream", Comp_Bz2UncompressBuffer, bz2 + "junk", 5000, 0},
    };
    for (const Case& c : cases) {
        Result r = Decompress(c.fn, c.input, c.capacity);
        EXPECT_EQ(r.code, c.code) << c.what;
        if (c.code == 0) {
            EXPECT_TRUE(r.bytes == text) << c.what;
        }
    }
}

// Back-to-back bzip2 streams decompress as one text (as bzip2 and Python
// read them), within the one capacity.
TEST(CompBuffers, Bz2StreamsBackToBack) {
    const std::string a = Text(3000), b = "second stream";
    const std::string both = Bz2(a) + Bz2(b);
    Result r = Decompress(Comp_Bz2UncompressBuffer, both, 8192);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.bytes == a + b);
    EXPECT_EQ(Decompress(Comp_Bz2UncompressBuffer, both, a.size() + b.size() - 1).code, -3);
    EXPECT_EQ(Decompress(Comp_Bz2UncompressBuffer, both, a.size() + b.size()).code, 0);
    // A damaged second stream is damaged data, not the end of it.
    EXPECT_EQ(Decompress(Comp_Bz2UncompressBuffer, Bz2(a) + Flip(Bz2(Text(3000)), 40), 8192).code, -4);
}

// Raw deflate data in the form of full-flushed pieces without a final block
// (what the host's block codec writes) inflates whole; a complete stream does
// too.
TEST(CompBuffers, RawInflateTakesFlushedPiecesAndCompleteStreams) {
    const std::string text = Text(40000);
    std::vector<unsigned char> flushed(65536);
    uint32_t produced = uint32_t(flushed.size()), consumed = uint32_t(text.size());
    ASSERT_EQ(Comp_DeflateBuffer(flushed.data(), &produced, Bytes(text), &consumed, 6), 0);
    ASSERT_LE(produced, flushed.size());
    const std::string pieces(reinterpret_cast<char*>(flushed.data()), produced);
    Result r = Decompress(Comp_ZipInflateBuffer, pieces, 65536);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.bytes == text);
    r = Decompress(Comp_ZipInflateBuffer, Raw(text), 65536);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.bytes == text);
}

// The raw pair keeps the capacity and counts the rest: a cut deflate output
// is the head of the whole one, and a 64 MiB bomb inflated into 16 bytes
// stays small in memory. The other decoders refuse it, equally small.
TEST(CompBuffers, OutputBeyondTheCapacityIsCountedNotKept) {
    const std::string text = Text(100000);
    const std::string whole = Raw(text);
    Result cut = Compress(Comp_ZipDeflateBuffer, text, 100, 9);
    EXPECT_EQ(cut.code, 0);
    EXPECT_EQ(cut.produced, whole.size());
    EXPECT_TRUE(cut.bytes == whole.substr(0, 100));

    const std::string zeros(size_t(64) << 20, '\0');
    const std::string rawBomb = Raw(zeros), zlibBomb = Zlib(zeros), bz2Bomb = Bz2(zeros);
    Result r = Decompress(Comp_ZipInflateBuffer, rawBomb, 16);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.bytes, std::string(16, '\0'));
    EXPECT_EQ(r.produced, zeros.size());
    EXPECT_EQ(r.allocated, 16u);
    r = Decompress(Comp_GzipUncompressBuffer, zlibBomb, 16);
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.allocated, 16u);
    r = Decompress(Comp_Bz2UncompressBuffer, bz2Bomb, 16);
    EXPECT_EQ(r.code, -3);
    EXPECT_EQ(r.allocated, 16u);
    // The largest capacity a script can give costs only what the data needs.
    for (const Codec& c : kCodecs) {
        const std::string& bomb = c.compress == Comp_ZipDeflateBuffer     ? rawBomb
                                  : c.compress == Comp_GzipCompressBuffer ? zlibBomb
                                                                          : bz2Bomb;
        r = Decompress(c.decompress, bomb, UINT32_MAX);
        EXPECT_EQ(r.code, 0) << c.name;
        EXPECT_EQ(r.produced, zeros.size()) << c.name;
        EXPECT_LE(r.allocated, size_t(128) << 20) << c.name;
        r = Compress(c.compress, "abc", UINT32_MAX, 9);
        EXPECT_EQ(r.code, 0) << c.name;
        EXPECT_LE(r.allocated, size_t(1) << 20) << c.name;
    }
}

}  // namespace
