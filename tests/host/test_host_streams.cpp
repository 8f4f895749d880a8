/*
 * Exercises the stream layers from host/stream.h and the deflate helpers from
 * host/deflate_codec.h, mostly over MemoryStream, an in-memory base that exposes its bytes, counts
 * closes and can be told to fail writes. XorStream masks bytes with a repeating key counted from a
 * base offset, SubstitutionStream stores a 256-byte permutation before its data and maps each byte
 * through it, and CompressedStream cuts plain data into blocks of at most 4096 bytes, each with an
 * 8-byte header followed by raw deflate data. Each layer is tested alone, then the three are
 * stacked as compressed over substitution over xor, and a Python reader in "blocks" mode checks
 * the block layout independently. The codec helpers take capacity and input length by pointer and
 * return through them the total produced and the input left unconsumed.
 */
#include "host/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/deflate_codec.h"
#include "tests/host/memory_stream.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes TextBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Compressible but not trivial data.
Bytes SampleData(size_t n, uint32_t seed = 1) {
    std::mt19937 gen(seed);
    Bytes out(n);
    // The same seed gives the same bytes; drawing from ten characters gives deflate repeats to
    // find.
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t("abcdefgh \n"[gen() % 10]);
    return out;
}

Bytes RandomData(size_t n, uint32_t seed = 2) {
    std::mt19937 gen(seed);
    Bytes out(n);
    // Every byte value is equally likely, so deflate finds little to shrink.
    for (auto& b : out) b = uint8_t(gen());
    return out;
}

// Two lowercase digits per byte, high nibble first; {0xCA, 0x48} gives "ca48".
std::string Hex(const Bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Uses Comp_DeflateBuffer in two passes: a null output first reports the packed size in outSize,
// then a buffer of exactly that size is filled, with level -1 passed both times.
Bytes Deflate(const Bytes& in) {
    uint32_t outSize = 0;
    uint32_t inSize = uint32_t(in.size());
    EXPECT_EQ(Comp_DeflateBuffer(nullptr, &outSize, in.data(), &inSize, -1), 0);
    Bytes out(outSize);
    uint32_t cap = outSize;
    inSize = uint32_t(in.size());
    EXPECT_EQ(Comp_DeflateBuffer(out.data(), &cap, in.data(), &inSize, -1), 0);
    // The second call must report the same size and consume all of the input, leaving inSize at 0.
    EXPECT_EQ(cap, outSize);
    EXPECT_EQ(inSize, 0u);
    return out;
}

// ---------------------------------------------------------------- block codec

TEST(DeflateCodec, HelloPacksToTheKnownBytes) {
    // The packed bytes of "hello" are pinned as hex, so any change in how blocks are compressed or
    // flushed shows up.
    Bytes hello = TextBytes("hello");
    EXPECT_EQ(Hex(Deflate(hello)), "ca48cdc9c907000000ffff");
}

TEST(DeflateCodec, InflateOfExactAreaMultiplesIsSuccess) {
    // 16384 and 32768 bytes fill the 16384-byte output areas exactly.
    for (size_t n : {size_t(1), size_t(16383), size_t(16384), size_t(16385), size_t(32768), size_t(100000)}) {
        // Sizes straddle 16384 and 32768, each tried with compressible and with random data;
        // success here is 0 rather than Z_STREAM_END, as Deflate's output has no final block.
        for (const Bytes& plain : {SampleData(n), RandomData(n)}) {
            Bytes packed = Deflate(plain);
            Bytes out(n);
            uint32_t outSize = uint32_t(n);
            uint32_t inSize = uint32_t(packed.size());
            EXPECT_EQ(Comp_InflateBuffer(out.data(), &outSize, packed.data(), &inSize), 0) << n;
            EXPECT_EQ(outSize, n);
            EXPECT_EQ(inSize, 0u);
            EXPECT_EQ(out, plain);
        }
    }
}

TEST(DeflateCodec, SmallCapacityCopiesThePrefixAndReportsTheWhole) {
    Bytes plain = RandomData(1000);
    Bytes packed = Deflate(plain);
    Bytes out(10, 0xEE);
    // A capacity of 4 below the packed size copies the first 4 packed bytes, leaves out[4] at its
    // fill value and returns the full packed size in cap, so a short buffer also learns the size
    // it needs.
    uint32_t cap = 4;
    uint32_t inSize = uint32_t(plain.size());
    EXPECT_EQ(Comp_DeflateBuffer(out.data(), &cap, plain.data(), &inSize, -1), 0);
    EXPECT_EQ(cap, packed.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4, packed.begin()));
    EXPECT_EQ(out[4], 0xEE);

    Bytes small(100, 0xEE);
    // Inflating 1000 bytes into 90 delivers the first 90, leaves small[90] untouched and reports
    // all 1000 in outSize.
    uint32_t outSize = 90;
    inSize = uint32_t(packed.size());
    EXPECT_EQ(Comp_InflateBuffer(small.data(), &outSize, packed.data(), &inSize), 0);
    EXPECT_EQ(outSize, 1000u);
    EXPECT_TRUE(std::equal(small.begin(), small.begin() + 90, plain.begin()));
    EXPECT_EQ(small[90], 0xEE);
}

TEST(DeflateCodec, InflateResults) {
    Bytes plain = SampleData(5000);
    // Data that ends with a final block gives Z_STREAM_END; trailing bytes stay unconsumed.
    z_stream z{};
    // windowBits -15 gives raw deflate with no zlib header, and Z_FINISH ends it with a final
    // block.
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The capacity is deflateBound plus three spare bytes; the vector is cut to total_out
    // afterwards.
    Bytes fin(deflateBound(&z, uLong(plain.size())) + 3);
    z.next_in = plain.data();
    z.avail_in = uInt(plain.size());
    z.next_out = fin.data();
    z.avail_out = uInt(fin.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    fin.resize(z.total_out);
    deflateEnd(&z);
    // With three bytes after the final block, inflation stops at the block's end, returns
    // Z_STREAM_END and leaves inSize at 3.
    fin.insert(fin.end(), {1, 2, 3});
    Bytes out(5000);
    uint32_t outSize = 5000, inSize = uint32_t(fin.size());
    EXPECT_EQ(Comp_InflateBuffer(out.data(), &outSize, fin.data(), &inSize), Z_STREAM_END);
    EXPECT_EQ(outSize, 5000u);
    EXPECT_EQ(inSize, 3u);
    EXPECT_EQ(out, plain);

    // Garbage: a data error, with the bytes produced so far delivered.
    Bytes bad = Deflate(plain);
    // Four 0xFF bytes after the data give Z_DATA_ERROR, yet outSize still reports the 5000 bytes
    // inflated before them.
    bad.insert(bad.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    outSize = 5000;
    inSize = uint32_t(bad.size());
    EXPECT_EQ(Comp_InflateBuffer(out.data(), &outSize, bad.data(), &inSize), Z_DATA_ERROR);
    EXPECT_EQ(outSize, 5000u);

    // Nothing to inflate.
    outSize = 10;
    inSize = 0;
    EXPECT_EQ(Comp_InflateBuffer(out.data(), &outSize, nullptr, &inSize), 0);
    EXPECT_EQ(outSize, 0u);
}

TEST(DeflateCodec, RandomInputNeverOverruns) {
    std::mt19937 gen(5);
    for (int round = 0; round < 200; ++round) {
        // 200 rounds of random input of up to 299 bytes into buffers of 1 to 64 bytes; the result
        // must be 0, 1 or Z_DATA_ERROR, and inSize may not grow past the input length.
        Bytes in = RandomData(gen() % 300, uint32_t(round));
        Bytes out(gen() % 64 + 1);
        uint32_t outSize = uint32_t(out.size()), inSize = uint32_t(in.size());
        int32_t r = Comp_InflateBuffer(out.data(), &outSize, in.data(), &inSize);
        EXPECT_TRUE(r == 0 || r == 1 || r == Z_DATA_ERROR) << r;
        EXPECT_LE(inSize, in.size());
    }
}

// ---------------------------------------------------------------- base stream

TEST(StreamReadLine, LinesAndLimits) {
    // The limit counts characters before the terminator, so a limit of 4 splits "abcde" into
    // "abcd" and "e".
    MemoryStream s(TextBytes("abcde\nx\r\ny\n\nlast"));
    char buf[8];
    EXPECT_EQ(s.ReadLine(buf, 4, '\n'), 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(s.ReadLine(buf, 4, '\n'), 1);
    EXPECT_STREQ(buf, "e");
    EXPECT_EQ(s.ReadLine(buf, 7, '\n'), 1);
    EXPECT_STREQ(buf, "x");  // carriage return not stored
    EXPECT_EQ(s.ReadLine(buf, 7, '\n'), 1);
    EXPECT_EQ(s.ReadLine(buf, 7, '\n'), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(s.ReadLine(buf, 7, '\n'), 4);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(s.ReadLine(buf, 7, '\n'), -1);

    // An empty stream gives -1 at once.
    MemoryStream empty;
    EXPECT_EQ(empty.ReadLine(buf, 7, '\n'), -1);
}

TEST(StreamPrintf, FormatsAndCutsAt2048) {
    MemoryStream s;
    // Printf returns the characters written; a 5000-character result is cut to 2048, so the stream
    // ends up holding 4 + 2048 bytes.
    EXPECT_EQ(s.Printf("%d-%s", 42, "x"), 4);
    std::string big(5000, 'q');
    EXPECT_EQ(s.Printf("%s", big.c_str()), 2048);
    EXPECT_EQ(s.data().size(), 4u + 2048u);
}

// ---------------------------------------------------------------- XorStream

TEST(XorStreamTest, KeyRestartsAtTheBaseOffset) {
    // A five-byte key; masking starts at base offset 10, behind ten 0xAA bytes.
    const unsigned char key[] = {1, 2, 3, 4, 5};
    Bytes plain = SampleData(100);
    MemoryStream base(Bytes(10, 0xAA));  // 10 bytes before the masked data
    base.Seek(10, 0);
    XorStream x;
    // Size counts the base bytes after offset 10, of which there are none yet, so it is 0.
    ASSERT_EQ(x.Attach(&base, key, 5, 10), 1);
    EXPECT_EQ(x.Size(), 0);
    Bytes copy = plain;
    EXPECT_EQ(x.Write(copy.data(), int32_t(copy.size())), 100);
    EXPECT_EQ(copy, plain);  // the caller's buffer is unchanged
    ASSERT_EQ(base.data().size(), 110u);
    // Byte i after the offset is plain[i] ^ key[i % 5]; the key index starts at the offset rather
    // than at file position 0, so position 10 uses key[0].
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(base.data()[10 + i], plain[i] ^ key[i % 5]);

    XorStream r;
    // A second stream on the same base reads the 100 masked bytes back; peeks at 0, 7, 53 and 99
    // leave Tell unchanged, and near the end n can be below 3.
    ASSERT_EQ(r.Attach(&base, key, 5, 10), 1);
    EXPECT_EQ(r.Size(), 100);
    for (int64_t pos : {int64_t(0), int64_t(7), int64_t(53), int64_t(99)}) {
        EXPECT_EQ(r.Seek(pos, 0), pos);
        unsigned char b[3];
        int32_t n = r.Read(b, 3, false);  // a peek
        ASSERT_GT(n, 0);
        EXPECT_EQ(r.Tell(), pos);
        for (int32_t k = 0; k < n; ++k) EXPECT_EQ(b[k], plain[size_t(pos + k)]);
    }
    // Seeks are clamped to 0..100, reading at 100 gives 0, Seek(-1, 2) lands on 99, and the
    // unknown whence 7 keeps 99.
    EXPECT_EQ(r.Seek(-5, 0), 0);
    EXPECT_EQ(r.Seek(1000, 0), 100);
    unsigned char b;
    EXPECT_EQ(r.Read(&b, 1, true), 0);
    EXPECT_EQ(r.Seek(-1, 2), 99);
    EXPECT_EQ(r.Seek(1, 7), 99);  // unknown whence keeps the position

    // After Close, reads and seeks give -1 but the base is not closed; a zero-length key makes
    // Attach return 0.
    r.Close();
    EXPECT_EQ(r.Read(&b, 1, true), -1);
    EXPECT_EQ(r.Seek(0, 0), -1);
    EXPECT_EQ(base.closes, 0);                 // the base stays open
    EXPECT_EQ(r.Attach(&base, key, 0, 0), 0);  // an empty key is refused
}

// ---------------------------------------------------------------- SubstitutionStream

TEST(SubstitutionStreamTest, WritesTableFirstAndReadsBack) {
    Bytes plain = RandomData(3000);
    MemoryStream base;
    // Seed 1234 fixes the table; attaching to an empty base writes the 256-byte table at once.
    SubstitutionStream w(1234);
    ASSERT_EQ(w.Attach(&base), 1);
    EXPECT_EQ(base.data().size(), 256u);
    Bytes copy = plain;
    EXPECT_EQ(w.Write(copy.data(), int32_t(copy.size())), 3000);
    EXPECT_EQ(copy, plain);
    // Size counts plain bytes only, not the table.
    EXPECT_EQ(w.Size(), 3000);
    EXPECT_TRUE(std::equal(base.data().begin(), base.data().begin() + 256, w.Table()));
    // Each plain byte v is stored as Table()[v] after the table.
    for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(base.data()[256 + i], w.Table()[plain[i]]);

    SubstitutionStream r;  // its own random table is replaced by the stored one
    // Attaching to a base that already holds data reads the stored table instead of writing one,
    // and Size becomes 3256 - 256 = 3000.
    ASSERT_EQ(r.Attach(&base), 1);
    EXPECT_EQ(r.Size(), 3000);
    Bytes back(3000);
    EXPECT_EQ(r.Read(back.data(), 3000, true), 3000);
    EXPECT_EQ(back, plain);
    // Reading at the end gives 0, and Seek(10, 0) is relative to the data after the table.
    EXPECT_EQ(r.Read(back.data(), 1, true), 0);
    EXPECT_EQ(r.Seek(10, 0), 10);
    unsigned char b;
    EXPECT_EQ(r.Read(&b, 1, true), 1);
    EXPECT_EQ(b, plain[10]);
    r.Close();
    // Unlike XorStream, closing this layer closes its base once.
    EXPECT_EQ(base.closes, 1);  // closing closes the base
}

TEST(SubstitutionStreamTest, TablesArePermutationsAndSeedsDiffer) {
    // a and b are built with 0, c and d with 99.
    SubstitutionStream a(0), b(0), c(99), d(99);
    for (const SubstitutionStream* s : {&a, &b, &c}) {
        bool seen[256] = {};
        for (int i = 0; i < 256; ++i) seen[s->Table()[i]] = true;
        // 256 distinct entries make each checked table a permutation of 0..255.
        EXPECT_EQ(std::count(std::begin(seen), std::end(seen), true), 256);
    }
    // The two tables made with 0 are expected to differ, and the two made with 99 to match.
    EXPECT_FALSE(std::equal(a.Table(), a.Table() + 256, b.Table()));
    EXPECT_TRUE(std::equal(c.Table(), c.Table() + 256, d.Table()));
}

TEST(SubstitutionStreamTest, RefusesBadTables) {
    // The first 256 bytes are 0..255 except entry 17, which repeats 16; the stream refuses it and
    // then answers reads with -1.
    Bytes notPerm(300);
    for (size_t i = 0; i < notPerm.size(); ++i) notPerm[i] = uint8_t(i);
    notPerm[17] = 16;  // a repeated value
    MemoryStream base(notPerm);
    SubstitutionStream s;
    EXPECT_EQ(s.Attach(&base), 0);
    unsigned char b;
    EXPECT_EQ(s.Read(&b, 1, true), -1);

    // A base under 256 bytes holds no whole table, and an empty base that fails writes cannot take
    // a new one; both are refused by the same object.
    MemoryStream shortBase(Bytes(100, 1));
    EXPECT_EQ(s.Attach(&shortBase), 0);

    MemoryStream failing;
    failing.failWrites = true;
    EXPECT_EQ(s.Attach(&failing), 0);
}

// ---------------------------------------------------------------- CompressedStream

struct BlockInfo {
    // Fields of the 8-byte block header, each a little-endian 16-bit value: plain length, packed
    // length, magic, and a field expected to be zero.
    uint16_t raw, packed, magic, zero;
};

// Walks the headers, skipping each block's packed bytes; the final EXPECT requires the chain to
// end exactly at the end of the data, and for 10000 plain bytes the loop steps three times.
std::vector<BlockInfo> ParseBlocks(const Bytes& d) {
    std::vector<BlockInfo> out;
    size_t pos = 0;
    while (pos + 8 <= d.size()) {
        auto le = [&](size_t o) { return uint16_t(d[pos + o] | (d[pos + o + 1] << 8)); };
        BlockInfo b{le(0), le(2), le(4), le(6)};
        out.push_back(b);
        pos += 8 + b.packed;
    }
    EXPECT_EQ(pos, d.size());
    return out;
}

Bytes WriteCompressed(const Bytes& plain, int32_t piece) {
    MemoryStream base;
    CompressedStream c;
    // Block size 4096; the last argument is 0 in every test here.
    c.Attach(&base, 4096, 0);
    // Feeding the data in pieces checks that block boundaries depend only on the total, not on the
    // write sizes.
    for (size_t i = 0; i < plain.size(); i += size_t(piece)) {
        int32_t n = int32_t(std::min(plain.size() - i, size_t(piece)));
        EXPECT_EQ(c.Write(plain.data() + i, n), n);
    }
    EXPECT_EQ(c.Size(), int64_t(plain.size()));
    // Close writes the pending partial block, so the last block only appears after it.
    c.Close();
    EXPECT_FALSE(c.Failed());
    return base.data();
}

// Runs the Python reader over `data` (mode "blocks" or "layered"); returns
// what it read, or nullopt-like empty + false when it failed.
bool PythonReads(const Bytes& data, const char* mode, Bytes* plain) {
    // A missing python3 fails the test rather than skipping it.
    if (std::system("python3 --version > /dev/null 2>&1") != 0) {
        ADD_FAILURE() << "python3 is needed for the format check";
        return false;
    }
    std::string dir = testing::TempDir();
    std::string tag = std::to_string(getpid());
    // The file names carry the process id so concurrent runs do not collide.
    std::string in = dir + "/qv_stream_in_" + tag, out = dir + "/qv_stream_out_" + tag;
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    std::string cmd =
        std::string("python3 ") + QV_SOURCE_DIR + "/tests/host/layered_reader.py " + mode + " " + in + " " + out;
    // The mode selects the layout the reader expects; a nonzero exit means it refused the data.
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream f(out, std::ios::binary);
    plain->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    std::remove(in.c_str());
    std::remove(out.c_str());
    return true;
}

TEST(CompressedStreamTest, TenThousandBytesMakeThreeBlocks) {
    // 10000 = 4096 + 4096 + 1808, so there are three blocks whatever size the writes come in.
    Bytes plain = SampleData(10000);
    for (int32_t piece : {1, 1000, 4096, 10000}) {
        Bytes stored = WriteCompressed(plain, piece);
        auto blocks = ParseBlocks(stored);
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[0].raw, 4096);
        EXPECT_EQ(blocks[1].raw, 4096);
        EXPECT_EQ(blocks[2].raw, 1808);
        for (auto& b : blocks) {
            EXPECT_EQ(b.magic, 0x636B);
            EXPECT_EQ(b.zero, 0);
        }
        // The magic 0x636B is stored low byte first, so bytes 4 and 5 of the first header are 0x6B
        // and 0x63.
        EXPECT_EQ(stored[4], 0x6B);
        EXPECT_EQ(stored[5], 0x63);

        MemoryStream base(stored);
        CompressedStream r;
        r.Attach(&base, 4096, 0);
        EXPECT_EQ(r.Size(), 10000);
        Bytes back(10000);
        EXPECT_EQ(r.Read(back.data(), 10000, true), 10000);
        EXPECT_EQ(back, plain);
        // Reading past the end gives 0.
        EXPECT_EQ(r.Read(back.data(), 10, true), 0);
    }
    Bytes fromPython;
    // A piece size of 777 is used for the Python cross-check.
    ASSERT_TRUE(PythonReads(WriteCompressed(plain, 777), "blocks", &fromPython));
    EXPECT_EQ(fromPython, plain);
}

TEST(CompressedStreamTest, ReadsAcrossBlocksPeeksAndSeeks) {
    Bytes plain = RandomData(9000);
    // 9000 random bytes in one write give blocks of 4096, 4096 and 808.
    MemoryStream base(WriteCompressed(plain, 9000));
    CompressedStream r;
    r.Attach(&base, 4096, 0);
    EXPECT_EQ(r.Seek(4000, 0), 4000);
    Bytes got(200);
    // The 200-byte peek at 4000 runs past 4096 into the second block and still leaves Tell at
    // 4000.
    EXPECT_EQ(r.Read(got.data(), 200, false), 200);
    EXPECT_EQ(r.Tell(), 4000);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + 4000));
    // Seeks are clamped to 0..9000: 50 past the end gives 9000, and 100 back from there gives
    // 8900, leaving 100 bytes to read.
    EXPECT_EQ(r.Seek(-5, 0), 0);
    EXPECT_EQ(r.Seek(50, 2), 9000);
    EXPECT_EQ(r.Seek(-100, 1), 8900);
    EXPECT_EQ(r.Read(got.data(), 200, true), 100);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100, plain.begin() + 8900));
    // Sequential small reads inflate every block once.
    r.Seek(0, 0);
    Bytes all;
    unsigned char buf[333];
    int32_t n;
    while ((n = r.Read(buf, sizeof buf, true)) > 0) all.insert(all.end(), buf, buf + n);
    EXPECT_EQ(all, plain);
}

TEST(CompressedStreamTest, ForeignMagicGivesAnEmptyStream) {
    Bytes stored = WriteCompressed(SampleData(100), 100);
    // Flipping a bit of the first magic ends the index before any block, so the stream is empty
    // and reads give 0 rather than -1.
    stored[4] ^= 1;
    MemoryStream base(stored);
    CompressedStream r;
    r.Attach(&base, 4096, 0);
    EXPECT_EQ(r.Size(), 0);
    unsigned char b[4];
    EXPECT_EQ(r.Read(b, 4, true), 0);
}

// Hostile block chains: the index ends at the first bad header, a block that
// does not inflate to exactly its raw length fails the read.
TEST(CompressedStreamTest, HostileBlocks) {
    Bytes plain = SampleData(10000);
    const Bytes good = WriteCompressed(plain, 10000);
    auto blocks = ParseBlocks(good);
    // The second header sits after the first 8-byte header and its packed bytes.
    const size_t second = 8 + blocks[0].packed;  // offset of the second header
    // Size reflects how many blocks the index accepted.
    auto indexedSize = [](const Bytes& d) {
        MemoryStream base(d);
        CompressedStream r;
        r.Attach(&base, 4096, 0);
        return r.Size();
    };
    auto setLe16 = [](Bytes& d, size_t at, uint16_t v) {
        d[at] = uint8_t(v);
        d[at + 1] = uint8_t(v >> 8);
    };
    {
        Bytes d = good;  // raw length 0 ends the index
        setLe16(d, second, 0);
        // With raw length 0 in the second header, only the first block's 4096 bytes are indexed.
        EXPECT_EQ(indexedSize(d), 4096);
    }
    {
        Bytes d = good;  // raw length above 4096 ends the index
        setLe16(d, second, 5000);
        EXPECT_EQ(indexedSize(d), 4096);
    }
    {
        Bytes d(good.begin(), good.end() - 1);  // the last block's data cut off
        // Dropping the final byte leaves the third block's data short, so only 8192 bytes are
        // indexed.
        EXPECT_EQ(indexedSize(d), 8192);
    }
    {
        // Five bytes of the second header are not enough for a header, so only the first block
        // counts.
        Bytes d(good.begin(), good.begin() + long(second) + 5);  // a cut header
        EXPECT_EQ(indexedSize(d), 4096);
    }
    {
        Bytes d = good;  // claims more bytes than the block inflates to
        // The first header claims 4095 raw bytes; the index trusts it, 9999 in all, but inflating
        // gives 4096, so the read fails with -1.
        setLe16(d, 0, 4095);
        MemoryStream base(d);
        CompressedStream r;
        r.Attach(&base, 4096, 0);
        EXPECT_EQ(r.Size(), 4095 + 4096 + 1808);
        unsigned char b[16];
        EXPECT_EQ(r.Read(b, 16, true), -1);
        // The second block still reads (the failed one left no cache behind).
        r.Seek(4095, 0);
        EXPECT_EQ(r.Read(b, 16, true), 16);
        EXPECT_TRUE(std::equal(b, b + 16, plain.begin() + 4096));
        r.Seek(0, 0);
        EXPECT_EQ(r.Read(b, 16, true), -1);
    }
    {
        Bytes d = good;  // damaged deflate data
        // Forty bytes of the first block's deflate data are scrambled with 0x5A.
        for (size_t i = 8; i < 8 + 40; ++i) d[i] ^= 0x5A;
        MemoryStream base(d);
        CompressedStream r;
        r.Attach(&base, 4096, 0);
        unsigned char b[16];
        EXPECT_EQ(r.Read(b, 16, true), -1);
    }
    {
        // A block whose deflate data ends the stream (a final block) is refused.
        Bytes chunk = SampleData(100);
        // A single hand-built block: raw length 100, the packed length, the magic low byte first
        // and a zero field, with data finished by Z_FINISH.
        Bytes packed(300);
        uLongf packedLen = packed.size();
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        z.next_in = chunk.data();
        z.avail_in = 100;
        z.next_out = packed.data();
        z.avail_out = uInt(packedLen);
        deflate(&z, Z_FINISH);
        packed.resize(z.total_out);
        deflateEnd(&z);
        Bytes d = {100, 0, uint8_t(packed.size()), uint8_t(packed.size() >> 8), 0x6B, 0x63, 0, 0};
        d.insert(d.end(), packed.begin(), packed.end());
        MemoryStream base(d);
        CompressedStream r;
        r.Attach(&base, 4096, 0);
        // The header alone passes the index, so Size is 100, but data ending in a final block
        // makes the read fail.
        EXPECT_EQ(r.Size(), 100);
        unsigned char b[16];
        EXPECT_EQ(r.Read(b, 16, true), -1);
    }
}

TEST(CompressedStreamTest, FailedBlockWritesAreReported) {
    MemoryStream base;
    base.failWrites = true;
    CompressedStream c;
    c.Attach(&base, 4096, 0);
    Bytes plain = SampleData(5000);
    // 100 bytes fit in the pending block, so nothing reaches the base yet.
    EXPECT_EQ(c.Write(plain.data(), 100), 100);  // still pending
    // 5000 more bytes fill a 4096-byte block whose write fails; the call returns -1, Failed stays
    // set, and later writes also give -1.
    EXPECT_EQ(c.Write(plain.data(), 5000), -1);  // the first block cannot be written
    EXPECT_TRUE(c.Failed());
    EXPECT_EQ(c.Write(plain.data(), 10), -1);

    MemoryStream base2;
    CompressedStream d;
    d.Attach(&base2, 4096, 0);
    EXPECT_EQ(d.Write(plain.data(), 100), 100);
    // Writes start failing only after the 100 bytes were taken, so the failure appears when Close
    // flushes them.
    base2.failWrites = true;
    d.Close();  // the last partial block cannot be written
    EXPECT_TRUE(d.Failed());
}

TEST(CompressedStreamTest, WithoutABase) {
    CompressedStream c;
    unsigned char b[4] = {};
    // With no base attached, reads, writes and seeks give -1, and Close can still be called.
    EXPECT_EQ(c.Read(b, 4, true), -1);
    EXPECT_EQ(c.Write(b, 4), -1);
    EXPECT_EQ(c.Seek(0, 0), -1);
    c.Close();
}

// The three layers stacked as the layered file stacks them.
TEST(StreamStack, CompressedOverSubstitutionOverXor) {
    // One 28-byte key is used for both the writing and the reading stack.
    const unsigned char key[28] = {9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  11, 12, 13, 14,
                                   15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
    Bytes plain = SampleData(12345);
    // 24 zero bytes fill the header area, and the xor layer starts masking at offset 24, right
    // after them.
    MemoryStream file(Bytes(24, 0));
    file.Seek(24, 0);
    {
        XorStream x;
        SubstitutionStream s;
        CompressedStream c;
        ASSERT_EQ(x.Attach(&file, key, 28, 24), 1);
        ASSERT_EQ(s.Attach(&x), 1);
        ASSERT_EQ(c.Attach(&s, 4096, 0), 1);
        EXPECT_EQ(c.Write(plain.data(), int32_t(plain.size())), int32_t(plain.size()));
        // Closed from the top down, so the compressed layer's last block passes through
        // substitution and xor before those layers close.
        c.Close();
        s.Close();
        x.Close();
        EXPECT_FALSE(c.Failed());
    }
    XorStream x;
    SubstitutionStream s;
    CompressedStream c;
    // The base is rewound before the reading stack attaches over the same bytes.
    file.Seek(0, 0);
    ASSERT_EQ(x.Attach(&file, key, 28, 24), 1);
    ASSERT_EQ(s.Attach(&x), 1);
    ASSERT_EQ(c.Attach(&s, 4096, 0), 1);
    // Size comes from the block index read through both lower layers and must match the 12345
    // bytes written.
    EXPECT_EQ(c.Size(), int64_t(plain.size()));
    Bytes back(plain.size());
    EXPECT_EQ(c.Read(back.data(), int32_t(back.size()), true), int32_t(plain.size()));
    EXPECT_EQ(back, plain);
}

}  // namespace
