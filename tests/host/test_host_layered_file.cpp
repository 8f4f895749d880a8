/*
 * Exercises LayeredFile, TextFile and FileStream on real files in a fresh temporary directory for
 * each test. Tests either write plain bytes through LayeredFile and read them back, or plant
 * hand-built bytes with WriteRaw to probe headers, truncation, damage and keys. Many results are
 * also checked against a separate Python reader run through std::system, so the on-disk format is
 * pinned from two sides. The header checked here is 24 bytes: four magic bytes, 32-bit
 * little-endian flags at offset 4, a 64-bit little-endian plain size at offset 8, and two 32-bit
 * values at offset 16. The key environment variable is cleared around every test so a key set in
 * one test does not reach the next.
 */
#include "host/layered_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/file_stream.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Fixture that owns the temporary directory dir_ and the helpers shared by every LayeredFile and
// TextFile test below.
class LayeredFileTest : public testing::Test {
protected:
    // Clearing the variable first makes every test start from the built-in key, whatever the
    // surrounding environment holds.
    void SetUp() override {
        unsetenv(kLayerKeyVariable);
        std::string templ = testing::TempDir() + "/qv_layered_XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX inside the string's own buffer, so templ already
        // names the created directory when it is copied into dir_.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        unsetenv(kLayerKeyVariable);
        // The path is wrapped in single quotes so a temporary directory containing spaces still
        // reaches rm as one argument.
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }

    static void WriteRaw(const std::string& path, const Bytes& data) {
        // trunc makes each call replace the whole file, so one path can be rewritten with a new
        // crafted image for each case.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    static Bytes ReadRaw(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        // Reads the whole file as bytes; a missing file gives an empty vector.
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Writes `plain` through a LayeredFile in pieces; true when Close succeeded.
    static bool WriteLayered(const std::string& path, const Bytes& plain, bool second = true, bool layered = true) {
        // Opens for writing with the given second and layered flags and feeds the data 1024 bytes
        // at a time, so 5000 bytes go in as four full writes and one of 904, exercising the file's
        // buffering across calls.
        LayeredFile f;
        if (!f.Open(path.c_str(), true, second, layered)) return false;
        for (size_t i = 0; i < plain.size(); i += 1024) {
            int32_t n = int32_t(std::min<size_t>(1024, plain.size() - i));
            // A short or failed write still closes the file before reporting false, so no handle
            // stays open when TearDown removes the directory.
            if (f.Write(plain.data() + i, n) != n) {
                f.Close();
                return false;
            }
        }
        // The plain size counts the bytes accepted so far and must match the input before Close
        // runs.
        EXPECT_EQ(f.GetPlainSize(), int64_t(plain.size()));
        // Close's result matters: block data may only reach the disk here, which is how
        // FailedWritesAreReported sees a limit that is hit late.
        return f.Close();
    }
    // All the plain bytes LayeredFile delivers.
    static Bytes ReadLayered(const std::string& /*path*/, LayeredFile& f) {
        // Collects the data in 1000-byte reads until Read returns zero or a negative value, so a
        // read error ends the loop just like the end of the data; the path argument is unused.
        Bytes out;
        unsigned char buf[1000];
        int32_t n;
        while ((n = f.Read(buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
        return out;
    }
    // Runs the independent Python reader; false when it rejects the file.
    static bool PythonReads(const std::string& path, Bytes* plain, const char* keyHex = nullptr) {
        // The reader writes its result next to the input under a .py.out suffix, which is removed
        // once it has been read.
        std::string out = path + ".py.out";
        std::string cmd = std::string("python3 ") + QV_SOURCE_DIR + "/tests/host/layered_reader.py layered '" + path +
                          "' '" + out + "'" + (keyHex ? std::string(" ") + keyHex : "") + " 2>/dev/null";
        // A nonzero exit status, including a missing python3, counts as rejection; stderr is
        // discarded so expected refusals stay quiet.
        if (std::system(cmd.c_str()) != 0) return false;
        *plain = ReadRaw(out);
        std::remove(out.c_str());
        return true;
    }
    static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
    // Deterministic for a given seed: each byte is drawn from the 15 characters of the literal,
    // giving text-like data that compresses well.
    static Bytes Sample(size_t n, uint32_t seed) {
        std::mt19937 gen(seed);
        Bytes b(n);
        for (auto& c : b) c = uint8_t("int x = 1;\n{}()"[gen() % 15]);
        return b;
    }
    // Builds a bare 24-byte header with the magic, then flags and size stored little-endian, and
    // the rest zero; Header(0, 5) puts 5 in byte 8 and zeros in bytes 9 to 23.
    static Bytes Header(uint32_t flags, uint64_t size) {
        Bytes h = Text("eivq");
        for (int i = 0; i < 4; ++i) h.push_back(uint8_t(flags >> (8 * i)));
        for (int i = 0; i < 8; ++i) h.push_back(uint8_t(size >> (8 * i)));
        h.resize(24, 0);
        return h;
    }

    std::string dir_;
};

// Reads eight little-endian bytes starting at `at`, taking the highest byte first so each shift
// moves the earlier bytes up; masking the result with 0xFFFFFFFF leaves just the 32-bit field at
// that offset.
uint64_t Le64(const Bytes& b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
    return v;
}

// Pins the exact stored size of a 5000-byte repetitive text written with both flags, then checks
// the header fields and reads the file back through LayeredFile and through the Python reader.
TEST_F(LayeredFileTest, FiveThousandBytesMakeA337ByteFile) {
    Bytes plain(5000, 'A');
    std::string path = Path("a.qvs");
    ASSERT_TRUE(WriteLayered(path, plain));
    Bytes stored = ReadRaw(path);
    EXPECT_EQ(stored.size(), 337u);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "eivq");
    // Bytes 4 to 7 hold the flags; writing with second and layered both set stores 3.
    EXPECT_EQ(Le64(stored, 4) & 0xFFFFFFFF, 3u);  // layered + second flag
    EXPECT_EQ(Le64(stored, 8), 5000u);
    // The two 32-bit values at offset 16 are only checked to lie in 0..32767.
    uint32_t r1 = uint32_t(Le64(stored, 16) & 0xFFFFFFFF), r2 = uint32_t(Le64(stored, 16) >> 32);
    EXPECT_LE(r1, 32767u);
    EXPECT_LE(r2, 32767u);

    LayeredFile f;
    // Opened for reading with every flag false: Layered and SecondFlag then come from the stored
    // header, not from the arguments.
    ASSERT_TRUE(f.Open(path.c_str(), false, false, false));
    EXPECT_TRUE(f.Layered());
    EXPECT_TRUE(f.SecondFlag());
    EXPECT_EQ(f.GetPlainSize(), 5000);
    EXPECT_EQ(ReadLayered(path, f), plain);
    EXPECT_TRUE(f.Close());

    Bytes fromPython;
    ASSERT_TRUE(PythonReads(path, &fromPython));
    EXPECT_EQ(fromPython, plain);
}

TEST_F(LayeredFileTest, LargerScriptsRoundTripAndPythonAgrees) {
    // Sizes cover an empty text, a single byte and both sides of 4096, each sample seeded by its
    // own size; the same path is reused each round because WriteLayered truncates.
    for (size_t n : {size_t(0), size_t(1), size_t(4096), size_t(4097), size_t(30000)}) {
        Bytes plain = Sample(n, uint32_t(n));
        std::string path = Path("big.qvs");
        // Passing false for second makes SecondFlag read back as false.
        ASSERT_TRUE(WriteLayered(path, plain, false));
        LayeredFile f;
        ASSERT_TRUE(f.Open(path.c_str(), false, false, false));
        EXPECT_FALSE(f.SecondFlag());
        EXPECT_EQ(ReadLayered(path, f), plain) << n;
        Bytes fromPython;
        ASSERT_TRUE(PythonReads(path, &fromPython)) << n;
        EXPECT_EQ(fromPython, plain);
    }
}

TEST_F(LayeredFileTest, PlainAndUnlayeredFiles) {
    std::string path = Path("plain.qvs");
    // Bytes without the magic are read as they are, and GetPlainSize equals the file length.
    WriteRaw(path, Text("0123456789"));
    LayeredFile f;
    ASSERT_TRUE(f.Open(path.c_str(), false, false, false));
    EXPECT_FALSE(f.Layered());
    EXPECT_EQ(f.GetPlainSize(), 10);
    EXPECT_EQ(ReadLayered(path, f), Text("0123456789"));
    f.Close();

    // "eivq" with flags 0 and size 0: no script bytes.
    WriteRaw(path, Header(0, 0));
    TextFile t;
    ASSERT_TRUE(t.Open(path.c_str(), false, false, false));
    // TextFile opens a header whose size is 0 with length 0 rather than refusing an empty script.
    EXPECT_EQ(t.GetLength(), 0);

    // Flags 0: the script follows the header.
    Bytes d = Header(0, 5);
    Bytes body = Text("hello");
    d.insert(d.end(), body.begin(), body.end());
    WriteRaw(path, d);
    ASSERT_TRUE(t.Open(path.c_str(), false, false, false));
    EXPECT_EQ(std::string(t.Text()), "hello");

    // A damaged magic: the whole file is the script, header included.
    d[0] = 'E';
    WriteRaw(path, d);
    ASSERT_TRUE(f.Open(path.c_str(), false, false, false));
    // 29 is the 24 header bytes plus the 5 body bytes, all delivered as plain text once the magic
    // no longer matches.
    EXPECT_EQ(f.GetPlainSize(), 29);
    EXPECT_EQ(ReadLayered(path, f), d);
    f.Close();

    // Written without the layered flag: header and the bytes themselves (an
    // empty write in between is no failure).
    {
        LayeredFile u;
        // Opened for writing with layered false, the file gets a header followed by the raw bytes,
        // so 10 bytes make 24 + 10 = 34.
        ASSERT_TRUE(u.Open(path.c_str(), true, false, false));
        EXPECT_EQ(u.Write("plain", 5), 5);
        EXPECT_EQ(u.Write("", 0), 0);
        EXPECT_EQ(u.Write(" text", 5), 5);
        EXPECT_TRUE(u.Close());
        EXPECT_EQ(ReadRaw(path).size(), 34u);
    }
    ASSERT_TRUE(WriteLayered(path, Text("plain text"), false, false));
    Bytes stored = ReadRaw(path);
    ASSERT_EQ(stored.size(), 34u);
    // The flags are 0 when neither flag is set, while the size field still counts the 10 plain
    // bytes.
    EXPECT_EQ(Le64(stored, 4) & 0xFFFFFFFF, 0u);
    EXPECT_EQ(Le64(stored, 8), 10u);
    Bytes fromPython;
    ASSERT_TRUE(PythonReads(path, &fromPython));
    EXPECT_EQ(fromPython, Text("plain text"));

    // A missing file, a null path and a directory that does not exist all make Open return false.
    EXPECT_FALSE(f.Open(Path("missing").c_str(), false, false, false));
    EXPECT_FALSE(f.Open(nullptr, false, false, false));
    EXPECT_FALSE(f.Open((dir_ + "/no/such/dir/x").c_str(), true, false, true));
}

// The header's size is trusted only up to what the file holds.
TEST_F(LayeredFileTest, HeaderSizeAgainstTheData) {
    // 9000 sample bytes are written once; withSize then patches only the size field at bytes 8 to
    // 15 and leaves the blocks as written.
    Bytes plain = Sample(9000, 3);
    std::string path = Path("s.qvs");
    ASSERT_TRUE(WriteLayered(path, plain));
    Bytes good = ReadRaw(path);
    auto withSize = [&](uint64_t size) {
        Bytes d = good;
        for (int i = 0; i < 8; ++i) d[8 + size_t(i)] = uint8_t(size >> (8 * i));
        WriteRaw(path, d);
    };
    // With a size below the data, LayeredFile still delivers all 9000 bytes while reporting 100,
    // and TextFile keeps only the first 100.
    withSize(100);  // smaller: every block still reads, the text is 100 bytes
    LayeredFile f;
    ASSERT_TRUE(f.Open(path.c_str(), false, false, false));
    EXPECT_EQ(f.GetPlainSize(), 100);
    EXPECT_EQ(ReadLayered(path, f), plain);
    f.Close();
    TextFile t;
    ASSERT_TRUE(t.Open(path.c_str(), false, false, false));
    EXPECT_EQ(t.GetLength(), 100);

    // Sizes from one past the data up to the largest 64-bit value: the file sets SizeExceedsData,
    // reports the 9000 bytes it actually holds, and TextFile refuses to load it.
    for (uint64_t size : {uint64_t(9001), uint64_t(1) << 40, ~uint64_t(0)}) {
        withSize(size);
        ASSERT_TRUE(f.Open(path.c_str(), false, false, false));
        EXPECT_TRUE(f.SizeExceedsData());
        EXPECT_EQ(f.GetPlainSize(), 9000);
        f.Close();
        EXPECT_FALSE(t.Open(path.c_str(), false, false, false)) << size;
    }

    // The same for a file without the layered flag.
    Bytes d = Header(0, 1u << 30);
    d.push_back('x');
    WriteRaw(path, d);
    EXPECT_FALSE(t.Open(path.c_str(), false, false, false));
}

// Every truncation of a layered file fails to load, in bounded time.
TEST_F(LayeredFileTest, TruncatedFilesFail) {
    Bytes plain = Sample(6000, 4);
    std::string path = Path("t.qvs");
    ASSERT_TRUE(WriteLayered(path, plain));
    const Bytes good = ReadRaw(path);
    TextFile t;
    // Starts at 24, a header with no body, and stops one byte short of the full file, so every
    // partial image from no blocks up to a missing last byte is tried.
    for (size_t cut = 24; cut < good.size(); ++cut) {
        WriteRaw(path, Bytes(good.begin(), good.begin() + long(cut)));
        EXPECT_FALSE(t.Open(path.c_str(), false, false, false)) << cut;
    }
    // Shorter than a header: a plain file.
    WriteRaw(path, Bytes(good.begin(), good.begin() + 23));
    ASSERT_TRUE(t.Open(path.c_str(), false, false, false));
}

TEST_F(LayeredFileTest, DamagedTableAndCorruptBytes) {
    Bytes plain = Sample(6000, 5);
    std::string path = Path("c.qvs");
    ASSERT_TRUE(WriteLayered(path, plain));
    const Bytes good = ReadRaw(path);

    // Any change inside the table leaves a repeated value: refused.
    for (size_t at : {size_t(24), size_t(100), size_t(279)}) {
        Bytes d = good;
        d[at] ^= 0x01;
        WriteRaw(path, d);
        LayeredFile f;
        EXPECT_FALSE(f.Open(path.c_str(), false, false, false)) << at;
    }
    // Random corruption of the blocks: loading fails or yields bytes, never
    // more than the header claims, and nothing crashes.
    std::mt19937 gen(11);
    // Each of 200 rounds changes one to four bytes at offset 280 or later with a nonzero mask, so
    // every chosen byte really differs; only the bound on the loaded length is checked.
    for (int round = 0; round < 200; ++round) {
        Bytes d = good;
        int flips = 1 + int(gen() % 4);
        for (int k = 0; k < flips; ++k) d[280 + gen() % (d.size() - 280)] ^= uint8_t(1 + gen() % 255);
        WriteRaw(path, d);
        TextFile t;
        if (t.Open(path.c_str(), false, false, false)) {
            EXPECT_LE(t.GetLength(), 6000);
        }
    }
}

// Parses keys from hex, then writes with a key taken from the environment and shows which readers
// accept the result.
TEST_F(LayeredFileTest, KeySetting) {
    unsigned char key[kLayerKeyLength];
    // With the variable cleared by SetUp, LoadKey yields the built-in key.
    ASSERT_TRUE(LayeredFile_LoadKey(key));
    unsigned char builtin[kLayerKeyLength];
    std::memcpy(builtin, key, sizeof key);

    const char* other = "00112233445566778899aabbccddeeff00112233445566778899AABB";
    // Hex digits are read in pairs, upper or lower case, one byte per pair, so the second pair
    // gives key[1] = 0x11 and the 28th pair gives key[27] = 0xBB.
    ASSERT_TRUE(LayeredFile_ParseKey(other, key));
    EXPECT_EQ(key[1], 0x11);
    EXPECT_EQ(key[27], 0xBB);
    // Refused inputs: empty, far too short, one digit short, one digit over, and a last digit that
    // is not hex.
    for (const char* bad : {"", "0011", "00112233445566778899aabbccddeeff00112233445566778899aab",
                            "00112233445566778899aabbccddeeff00112233445566778899aabbc",
                            "00112233445566778899aabbccddeeff00112233445566778899aabx"})
        EXPECT_FALSE(LayeredFile_ParseKey(bad, key)) << bad;

    Bytes plain = Sample(5000, 6);
    std::string path = Path("k.qvs");
    // With the variable set, LayeredFile uses this key for writing and reading; the Python reader
    // is given the same hex as its extra argument.
    setenv(kLayerKeyVariable, other, 1);
    ASSERT_TRUE(WriteLayered(path, plain));
    Bytes stored = ReadRaw(path);
    {
        LayeredFile f;
        ASSERT_TRUE(f.Open(path.c_str(), false, false, false));
        EXPECT_EQ(ReadLayered(path, f), plain);
    }
    Bytes fromPython;
    ASSERT_TRUE(PythonReads(path, &fromPython, other));
    EXPECT_EQ(fromPython, plain);

    // The built-in key cannot load it: cleanly refused, no garbage text.
    unsetenv(kLayerKeyVariable);
    TextFile t;
    EXPECT_FALSE(t.Open(path.c_str(), false, false, false));
    EXPECT_EQ(t.Text(), nullptr);
    EXPECT_FALSE(PythonReads(path, &fromPython));

    // A key of another length is refused for reading and writing.
    setenv(kLayerKeyVariable, "abcd", 1);
    LayeredFile f;
    EXPECT_FALSE(f.Open(path.c_str(), false, false, false));
    EXPECT_FALSE(f.Open(Path("new.qvs").c_str(), true, true, true));
    EXPECT_FALSE(LayeredFile_LoadKey(key));
    EXPECT_EQ(ReadRaw(path), stored);  // untouched
}

TEST_F(LayeredFileTest, WritingDoesNotReseedRand) {
    // After reseeding with 123 and writing a file, the next rand() must equal the first value
    // drawn after the same seed, so the write neither reseeds nor draws from rand().
    srand(123);
    int first = rand();
    srand(123);
    ASSERT_TRUE(WriteLayered(Path("r.qvs"), Sample(100, 7)));
    EXPECT_EQ(rand(), first);
}

TEST_F(LayeredFileTest, FailedWritesAreReported) {
    // The device refuses the header: the open fails.
    LayeredFile f;
    // /dev/full opens, but every write to it fails; the header is written at open, so Open itself
    // reports false.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(f.Open("/dev/full", true, false, true));
    }

    // A file-size limit makes block writes fail: the close reports it.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending the
    // process.
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit limit = old;
    // A 2000-byte soft limit: 20000 random bytes barely compress and pass it, while 100 sample
    // bytes stay well under it.
    limit.rlim_cur = 2000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::mt19937 gen(9);
    Bytes noise(20000);
    for (auto& b : noise) b = uint8_t(gen());
    bool ok = WriteLayered(Path("limited.qvs"), noise);
    Bytes small = Sample(100, 1);
    bool smallOk = WriteLayered(Path("small.qvs"), small);
    // The limit and the handler are restored before any check, so later tests and TearDown run
    // without them.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(smallOk);
}

// ---------------------------------------------------------------- TextFile

TEST_F(LayeredFileTest, TextEncodingsAreConverted) {
    // clang-format off
    struct Case {
        // The bytes as stored on disk.
        Bytes file;
        // The text expected after conversion to the EUC-KR target used by default.
        Bytes text;
    } cases[] = {
        {Text("\xEF\xBB\xBF" "AB\xEA\xB0\x80" "CD"), Text("AB\xB0\xA1" "CD")},             // UTF-8 with mark
        {Text("AB\xEA\xB0\x80" "CD"), Text("AB\xB0\xA1" "CD")},                              // UTF-8
        {Bytes{0xFF, 0xFE, 'A', 0, 0x00, 0xAC, 'B', 0}, Text("A\xB0\xA1" "B")},               // UTF-16LE with mark
        {Bytes{0xFE, 0xFF, 0, 'A', 0xAC, 0x00}, Text("A\xB0\xA1")},                           // UTF-16BE with mark
        {Text("AB\xB0\xA1" "CD"), Text("AB\xB0\xA1" "CD")},                                  // already EUC-KR
        // A malformed byte or a character EUC-KR lacks becomes "?", and the
        // text goes on after it.
        {Text("\xEF\xBB\xBF" "ab\xFF" "cd"), Text("ab?cd")},
        {Text("\xEF\xBB\xBF" "ab\xF0\x9F\x98\x80" "cd\xC3\xA9"), Text("ab?cd?")},
        {Text("// caf\xC3\xA9 \xEA\xB0\x80\nmain() {}\n"), Text("// caf? \xB0\xA1\nmain() {}\n")},
        {Text("\xEF\xBB\xBF" "ab\xE2\x80"), Text("ab?")},                                // cut short at the end
        {Bytes{0xFF, 0xFE, 'A', 0, 0x3D, 0xD8, 0x00, 0xDE, 'B', 0}, Text("A?B")},            // UTF-16LE pair not in EUC-KR
        {Bytes{}, Bytes{}},
    };
    // clang-format on
    std::string path = Path("enc.txt");
    // Each case is tried both as a raw file and written through LayeredFile, so conversion also
    // applies to text recovered from layered blocks.
    for (const auto& c : cases) {
        for (bool layered : {false, true}) {
            if (layered) ASSERT_TRUE(WriteLayered(path, c.file));
            else WriteRaw(path, c.file);
            TextFile t;
            ASSERT_TRUE(t.Open(path.c_str(), false, false, false));
            ASSERT_EQ(t.GetLength(), int64_t(c.text.size()));
            // The byte comparison is skipped for the empty case, where Text() need not point at
            // anything.
            if (!c.text.empty()) {
                EXPECT_EQ(Bytes(t.Text(), t.Text() + t.GetLength()), c.text);
            }
            EXPECT_TRUE(t.Close());
        }
    }
    // An unknown target set fails for a text that needs converting.
    WriteRaw(path, Text("abc"));
    TextFile t;
    // An unknown target name makes Open fail; setting UTF-8 on the same object lets the same file
    // open again.
    t.SetCharset("NO-SUCH-CHARSET");
    EXPECT_FALSE(t.Open(path.c_str(), false, false, false));
    t.SetCharset("UTF-8");
    ASSERT_TRUE(t.Open(path.c_str(), false, false, false));
    EXPECT_STREQ(t.Text(), "abc");
    // Names longer than 32 characters are cut to their first 32, and a null name clears the
    // setting to an empty string.
    t.SetCharset("0123456789012345678901234567890123456789");
    EXPECT_STREQ(t.Charset(), "01234567890123456789012345678901");
    t.SetCharset(nullptr);
    EXPECT_STREQ(t.Charset(), "");
}

TEST_F(LayeredFileTest, TextReadLineAndRead) {
    std::string line(2000, 'x');
    std::string path = Path("lines.txt");
    // The file holds 2000 x's, CRLF, "short", an empty line, and "end" with no final newline.
    WriteRaw(path, Text(line + "\r\nshort\n\nend"));
    TextFile t;
    ASSERT_TRUE(t.Open(path.c_str(), false, false, false));
    std::vector<char> buf(1025);
    // A line longer than the limit comes back in pieces: 1024 characters with a terminator at
    // buf[1024], then the remaining 976 with the CR dropped.
    EXPECT_EQ(t.ReadLine(buf.data(), 1024), 1024);
    EXPECT_EQ(buf[1024], 0);
    EXPECT_EQ(t.ReadLine(buf.data(), 1024), 976);
    EXPECT_EQ(t.ReadLine(buf.data(), 1024), 5);
    EXPECT_STREQ(buf.data(), "short");
    // The empty line gives 0, "end" gives 3 although no newline follows it, and after that
    // ReadLine returns -1 and leaves an empty buffer.
    EXPECT_EQ(t.ReadLine(buf.data(), 1024), 0);
    EXPECT_EQ(t.ReadLine(buf.data(), 1024), 3);
    EXPECT_EQ(t.ReadLine(buf.data(), 1024), -1);
    EXPECT_EQ(buf[0], 0);

    // Reopening restarts at the beginning of the text.
    ASSERT_TRUE(t.Open(path.c_str(), false, false, false));
    char chunk[10];
    EXPECT_EQ(t.Read(chunk, 10), 10u);
    EXPECT_EQ(std::string(chunk, 10), std::string(10, 'x'));

    // A failed open leaves nothing behind; the same object opens another path.
    EXPECT_FALSE(t.Open(Path("missing").c_str(), false, false, false));
    EXPECT_EQ(t.Read(chunk, 10), 0u);
    EXPECT_EQ(t.ReadLine(chunk, 5), -1);
    ASSERT_TRUE(t.Open(path.c_str(), false, false, false));
    // The length counts every byte kept: 2000 + CR LF + "short\n" + "\n" + "end" = 2012.
    EXPECT_EQ(t.GetLength(), 2000 + 2 + 6 + 1 + 3);

    // Write mode holds no text and writes through the layered file.
    TextFile w;
    // In write mode Read gives 0 and ReadLine 0 rather than -1, and File() hands out the
    // LayeredFile that takes the bytes.
    ASSERT_TRUE(w.Open(Path("w.qvs").c_str(), true, true, true));
    EXPECT_EQ(w.Read(chunk, 10), 0u);
    EXPECT_EQ(w.ReadLine(chunk, 5), 0);
    EXPECT_EQ(w.File().Write("int main() {}\n", 14), 14);
    EXPECT_EQ(w.File().Write("", 0), 0);  // nothing to write is no failure
    EXPECT_TRUE(w.Close());
    ASSERT_TRUE(t.Open(Path("w.qvs").c_str(), false, false, false));
    EXPECT_STREQ(t.Text(), "int main() {}\n");
}

TEST(FileStreamTest, ReadWriteSeekAndModes) {
    // The path carries the process id so concurrent runs do not share a file.
    std::string path = testing::TempDir() + "/qv_filestream_" + std::to_string(getpid());
    FileStream s;
    EXPECT_FALSE(s.Open("", false));
    ASSERT_TRUE(s.Open(path.c_str(), true));
    EXPECT_EQ(s.Write("hello\nworld", 11), 11);
    EXPECT_EQ(s.Tell(), 11);
    EXPECT_EQ(s.Size(), 11);
    char b[16];
    // A stream opened for writing refuses reads and seeks with -1, and after Close writes also
    // give -1.
    EXPECT_EQ(s.Read(b, 4, true), -1);  // not readable in write mode
    EXPECT_EQ(s.Seek(0, 0), -1);
    s.Close();
    EXPECT_EQ(s.Write("x", 1), -1);

    ASSERT_TRUE(s.Open(path.c_str(), false));
    EXPECT_EQ(s.Size(), 11);
    // Passing false reads without moving the position, so Tell stays at 0.
    EXPECT_EQ(s.Read(b, 3, false), 3);  // a peek
    EXPECT_EQ(s.Tell(), 0);
    EXPECT_EQ(s.ReadLine(b, 15, '\n'), 5);
    EXPECT_STREQ(b, "hello");
    // Whence 2 counts from the end, 11 - 2 = 9, leaving two bytes; the next read at the end gives
    // -1, and a write in read mode gives -1.
    EXPECT_EQ(s.Seek(-2, 2), 9);
    EXPECT_EQ(s.Read(b, 10, true), 2);
    EXPECT_EQ(s.Read(b, 10, true), -1);  // the end of the file reads as -1
    EXPECT_EQ(s.Write("x", 1), -1);
    s.Close();
    std::remove(path.c_str());
}

}  // namespace
