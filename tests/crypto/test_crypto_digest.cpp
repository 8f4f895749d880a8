// MD5, SHA-1, SHA-2, RIPEMD-160 and Whirlpool against hashlib / openssl tables,
// fed whole and in odd pieces, plus the forms that depart from a plain
// begin / update / finish sequence.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "crypto/primitives/md5.h"
#include "crypto/primitives/ripemd160.h"
#include "crypto/primitives/sha1.h"
#include "crypto/primitives/sha2.h"
#include "crypto/primitives/whirlpool.h"
#include "tests/crypto/digest_test_support.h"

using namespace digest_test;

namespace {

using Pieces = std::vector<std::pair<const uint8_t*, uint32_t>>;
using DigestFn = std::function<std::vector<uint8_t>(const Pieces&)>;

// Builds one callable per algorithm name, all with the same shape: feed each (pointer, length)
// piece in order through that algorithm's update call, then return the finished digest bytes. The
// keys must match the first column of the vector table and also serve as the `openssl dgst` flag
// in the random-length test.
std::map<std::string, DigestFn> Digests() {
    std::map<std::string, DigestFn> m;
    m["md5"] = [](const Pieces& ps) {
        Md5Context c;
        Md5_Init(&c);
        for (auto& p : ps) Md5_Update(&c, p.first, p.second);
        // Md5_Final leaves its result in the context's digest field rather than in a caller's
        // buffer, so the 16 bytes are copied out of c.digest.
        Md5_Final(&c);
        return std::vector<uint8_t>(c.digest, c.digest + 16);
    };
    m["sha1"] = [](const Pieces& ps) {
        Sha1Context c;
        Sha1_Begin(&c);
        // Sha1_Hash takes a signed length, hence the cast, and puts the context first, unlike the
        // SHA-2 and Whirlpool calls.
        for (auto& p : ps) Sha1_Hash(&c, p.first, int32_t(p.second));
        std::vector<uint8_t> out(20);
        Sha1_End(&c, out.data());
        return out;
    };
    for (int bits : {224, 256, 384, 512}) {
        // bits is captured by value so each of the four entries keeps its own variant; Sha2_Begin
        // returns 1 for an accepted size, and the output is bits / 8 bytes, e.g. 224 gives 28.
        m["sha" + std::to_string(bits)] = [bits](const Pieces& ps) {
            Sha2Context c;
            EXPECT_EQ(Sha2_Begin(bits, &c), 1);
            for (auto& p : ps) Sha2_Hash(p.first, p.second, &c);
            std::vector<uint8_t> out(size_t(bits / 8));
            Sha2_End(out.data(), &c);
            return out;
        };
    }
    m["ripemd160"] = [](const Pieces& ps) {
        Ripemd160Context c;
        Ripemd160_Init(&c);
        for (auto& p : ps) Ripemd160_Update(&c, p.first, p.second);
        std::vector<uint8_t> out(20);
        // Ripemd160_Final takes the output first; with a buffer it also wipes the context, as the
        // RIPEMD-160 test below shows.
        Ripemd160_Final(out.data(), &c);
        return out;
    };
    m["whirlpool"] = [](const Pieces& ps) {
        WhirlpoolContext c;
        Whirlpool_Init(&c);
        // Whirlpool_Add counts in bits, so each byte piece is passed as eight times its length,
        // e.g. 65 bytes as 520 bits.
        for (auto& p : ps) Whirlpool_Add(p.first, p.second * 8, &c);
        std::vector<uint8_t> out(64);
        Whirlpool_Finalize(&c, out.data());
        return out;
    };
    return m;
}

// Splits a message into pieces of sizes 1, 2, 3, 5, 7, 11, 13, 63, 64, 65, ...
Pieces OddPieces(const std::vector<uint8_t>& msg, size_t shift) {
    // The sizes straddle 64 and 128, the block sizes of these digests, so pieces end just before,
    // on and just after block edges. The trailing 0 makes one piece in each cycle of thirteen
    // empty.
    static const uint32_t sizes[] = {1, 2, 3, 5, 7, 11, 13, 63, 64, 65, 127, 129, 0};
    Pieces ps;
    size_t pos = 0, k = shift;
    while (pos < msg.size()) {
        // k starts at shift, so shifts 0, 3 and 7 cut the same message differently; shift 3 begins
        // with pieces of 5, 7 and 11 bytes.
        uint32_t n = sizes[k++ % (sizeof sizes / sizeof sizes[0])];
        // The last piece is clipped to what remains, so the pieces always sum to exactly the
        // message length.
        if (n > msg.size() - pos) n = uint32_t(msg.size() - pos);
        // A zero-size piece still points at the current position, so every digest must accept an
        // update of length zero mid-stream.
        ps.push_back({msg.data() + pos, n});  // includes empty pieces
        pos += n;
    }
    return ps;
}

// Each row holds a digest name, a message length and the expected hex; Message rebuilds the bytes
// from the length, so the table stores no message data.
TEST(Digest, AgreesWithOracleTableWholeAndInPieces) {
    auto digests = Digests();
    auto rows = ReadTable("digest_vectors.txt");
    ASSERT_GE(rows.size(), 150u);
    // The body runs once per mode the helper offers, and the trace label records which mode a
    // failure came from.
    ForEachAccelMode([&](bool accel) {
        for (auto& r : rows) {
            ASSERT_EQ(r.size(), 3u);
            auto& fn = digests.at(r[0]);
            auto msg = Message(std::stoul(r[1]));
            SCOPED_TRACE(r[0] + " length " + r[1] + (accel ? " (SHA instructions)" : ""));
            EXPECT_EQ(Hex(fn({{msg.data(), uint32_t(msg.size())}})), r[2]);
            for (size_t shift : {0, 3, 7}) EXPECT_EQ(Hex(fn(OddPieces(msg, shift))), r[2]);
            // Byte by byte.
            Pieces ones;
            // One-byte pieces make every digest carry a partial block across every call.
            for (size_t i = 0; i < msg.size(); ++i) ones.push_back({msg.data() + i, 1});
            EXPECT_EQ(Hex(fn(ones)), r[2]);
        }
    });
}

TEST(Digest, WellKnownAbcValues) {
    auto d = Digests();
    std::vector<uint8_t> abc = {'a', 'b', 'c'};
    Pieces p = {{abc.data(), 3}};
    EXPECT_EQ(Hex(d["md5"](p)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hex(d["sha1"](p)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(d["sha256"](p)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex(d["ripemd160"](p)), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    // Only the first 16 hex digits of the Whirlpool value are compared.
    EXPECT_EQ(Hex(d["whirlpool"](p)).substr(0, 16), "4e2448a4c6f486bb");
}

// Arbitrary lengths checked against `openssl dgst` at run time.
TEST(Digest, RandomLengthsAgreeWithOpenssl) {
    // The test skips rather than fails when the openssl command cannot run, since std::system then
    // returns nonzero.
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl not installed";
    auto digests = Digests();
    std::mt19937 rng(1234);
    std::string path = std::string(QV_BINARY_DIR) + "/digest_random_msg.bin";
    for (int round = 0; round < 4; ++round) {
        size_t n = rng() % 5000;
        std::vector<uint8_t> msg(n);
        for (auto& b : msg) b = uint8_t(rng());
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(msg.data(), 1, n, f);
        std::fclose(f);
        for (auto& entry : digests) {
            const std::string& name = entry.first;
            const DigestFn& fn = entry.second;
            // Both providers are loaded so that digests kept in the legacy provider can be found;
            // -r prints the hex digest first, followed by a space.
            std::string cmd =
                "openssl dgst -provider legacy -provider default -" + name + " -r " + path + " 2>/dev/null";
            FILE* p = popen(cmd.c_str(), "r");
            ASSERT_NE(p, nullptr);
            char buf[512] = {};
            size_t got = std::fread(buf, 1, sizeof buf - 1, p);
            pclose(p);
            std::string line(buf, got);
            // The expected value is everything before the first space; stderr is discarded, so an
            // unknown digest yields an empty line and is skipped.
            std::string expect = line.substr(0, line.find(' '));
            if (expect.empty()) continue;  // provider without this digest
            ForEachAccelMode([&](bool accel) {
                // The round number doubles as the piece shift, so each round also cuts the message
                // differently.
                EXPECT_EQ(Hex(fn(OddPieces(msg, size_t(round)))), expect)
                    << name << " length " << n << " accel " << accel;
            });
        }
    }
    std::remove(path.c_str());
}

TEST(Md5, RawFormsAndTransformDoesNotCount) {
    Md5Context c;
    Md5_Init(&c);
    // Finishing raw straight after Init gives a value unlike the MD5 of an empty message, which
    // shows this form writes out the state without adding padding.
    Md5_FinalRaw(&c);
    EXPECT_EQ(Hex(c.digest, 16), "0123456789abcdeffedcba9876543210");

    // A raw block changes the state but not the count: the final padding is for
    // "abc" alone, on top of the changed state.
    uint8_t raw[64];
    for (int i = 0; i < 64; ++i) raw[i] = uint8_t(i * 3);
    uint32_t words[16];
    // Words are assembled low byte first, MD5's byte order, so Md5_Transform on words and
    // Md5_TransformBytes on raw process the same block.
    for (int k = 0; k < 16; ++k)
        words[k] = raw[4 * k] | (raw[4 * k + 1] << 8) | (raw[4 * k + 2] << 16) | (uint32_t(raw[4 * k + 3]) << 24);

    Md5Context a, b;
    Md5_Init(&a);
    Md5_Transform(a.state, words);
    Md5_Update(&a, "abc", 3);
    Md5_Final(&a);
    Md5_Init(&b);
    Md5_TransformBytes(&b, raw, sizeof raw);
    // count[0] holds the message length in bits: the raw block leaves it at 0, and three bytes of
    // "abc" make it 24.
    EXPECT_EQ(b.count[0], 0u);
    Md5_Update(&b, "abc", 3);
    EXPECT_EQ(b.count[0], 24u);
    Md5_Final(&b);
    EXPECT_EQ(Hex(a.digest, 16), Hex(b.digest, 16));
    // The digest differs from plain "abc" because the raw block changed the starting state.
    EXPECT_NE(Hex(a.digest, 16), "900150983cd24fb0d6963f7d28e17f72");

    // A raw block from a short buffer reads only its bytes, the rest as zeros.
    std::vector<uint8_t> shortBuf(raw, raw + 10);  // heap: ASan sees any over-read
    uint8_t padded[64] = {};
    std::memcpy(padded, raw, 10);
    Md5Context s, z;
    Md5_Init(&s);
    Md5_TransformBytes(&s, shortBuf.data(), shortBuf.size());
    Md5_Init(&z);
    Md5_TransformBytes(&z, padded, 64);
    // Matching states show that the ten-byte buffer was read as if followed by 54 zero bytes.
    EXPECT_EQ(0, std::memcmp(s.state, z.state, sizeof s.state));
    Md5_Init(&s);
    // A null pointer with length zero behaves like a full block of zeros.
    Md5_TransformBytes(&s, nullptr, 0);
    Md5_Init(&z);
    uint8_t zeros[64] = {};
    Md5_TransformBytes(&z, zeros, 64);
    EXPECT_EQ(0, std::memcmp(s.state, z.state, sizeof s.state));
}

TEST(Sha1, SignedLengthsAndSecondEnd) {
    Sha1Context c, before;
    Sha1_Begin(&c);
    Sha1_Hash(&c, "xyz", 3);
    before = c;
    // Negative and zero lengths leave the whole context byte-for-byte unchanged, checked with
    // memcmp over the struct.
    Sha1_Hash(&c, "abc", -5);
    Sha1_Hash(&c, "abc", 0);
    EXPECT_EQ(0, std::memcmp(&c, &before, sizeof c));

    uint8_t out[20];
    // With length 0 or -1 the data is not hashed, and the result is the SHA-1 of the empty
    // message.
    Sha1_Digest("ignored", 0, out);
    EXPECT_EQ(Hex(out, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    Sha1_Digest("ignored", -1, out);
    EXPECT_EQ(Hex(out, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    Sha1_Begin(&c);
    Sha1_Hash(&c, "abc", 3);
    Sha1_End(&c, out);
    EXPECT_EQ(Hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Sha1_End neither resets nor marks the context as finished, so a second call pads the already
    // padded state again.
    Sha1_End(&c, out);  // pads again: a different value
    EXPECT_NE(Hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Ripemd160, FinalWithAndWithoutOutput) {
    Ripemd160Context c;
    Ripemd160_Init(&c);
    Ripemd160_Update(&c, "abc", 3);
    // With a null output, Final still completes the hash into c.state and leaves the context in
    // place; the digest is then rebuilt from the five state words, low byte first, and the nonzero
    // count shows nothing was wiped.
    Ripemd160_Final(nullptr, &c);
    uint8_t words[20];
    for (int k = 0; k < 5; ++k)
        for (int b = 0; b < 4; ++b) words[4 * k + b] = uint8_t(c.state[k] >> (8 * b));
    EXPECT_EQ(Hex(words, 20), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    EXPECT_NE(c.count, 0u);

    uint8_t out[20];
    Ripemd160_Init(&c);
    Ripemd160_Update(&c, "abc", 3);
    Ripemd160_Final(out, &c);
    EXPECT_EQ(Hex(out, 20), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c);
    // With an output buffer, Final clears every byte of the context after writing.
    for (size_t i = 0; i < sizeof c; ++i) ASSERT_EQ(raw[i], 0) << i;
    // A count of 33 acts like 1: 0x80000001 rotated left by one bit is 0x00000003.
    EXPECT_EQ(Ripemd160_RotateLeft(0x80000001u, 33), 0x00000003u);
}

TEST(Sha2, BeginAcceptsOnlyRealVariants) {
    const char* abc224 = "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7";
    // The size may be given in bytes or in bits: 28 and 224 both select SHA-224.
    for (int size : {28, 224}) {
        uint8_t out[28];
        ASSERT_EQ(Sha2_Digest(out, size, "abc", 3), 1);
        EXPECT_EQ(Hex(out, 28), abc224);
    }
    struct {
        int a, b, len;
    } same[] = {{32, 256, 32}, {48, 384, 48}, {64, 512, 64}};
    for (auto& s : same) {
        uint8_t x[64], y[64];
        ASSERT_EQ(Sha2_Digest(x, s.a, "abc", 3), 1);
        ASSERT_EQ(Sha2_Digest(y, s.b, "abc", 3), 1);
        EXPECT_EQ(Hex(x, size_t(s.len)), Hex(y, size_t(s.len)));
        // Sha2_DigestLength maps the byte form of a size to that variant's length in bytes.
        EXPECT_EQ(Sha2_DigestLength(s.a), s.len);
    }

    // Sizes between the variants are refused and nothing is written: a 29-byte
    // buffer asked for size 29 (or 100, 0, -1, 1024) stays as it was.
    for (int size : {0, -1, 1, 27, 29, 33, 100, 160, 223, 225, 257, 1024}) {
        uint8_t buf[29];
        std::memset(buf, 0xAA, sizeof buf);
        EXPECT_EQ(Sha2_Digest(buf, size, "abc", 3), 0) << size;
        for (uint8_t b : buf) ASSERT_EQ(b, 0xAA) << size;
        Sha2Context c;
        // Filling the context with 0x5C and checking it afterwards shows that a refused Begin
        // writes nothing to the context either.
        std::memset(&c, 0x5C, sizeof c);
        EXPECT_EQ(Sha2_Begin(size, &c), 0);
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c);
        for (size_t i = 0; i < sizeof c; ++i) ASSERT_EQ(raw[i], 0x5C) << size;
    }

    // A zeroed context holds no variant: hash and end do nothing.
    Sha2Context z;
    std::memset(&z, 0, sizeof z);
    Sha2_Hash("abc", 3, &z);
    uint8_t out[64];
    std::memset(out, 0x11, sizeof out);
    Sha2_End(out, &z);
    for (uint8_t b : out) ASSERT_EQ(b, 0x11);

    // The finishing call writes exactly the variant's length.
    Sha2Context c;
    ASSERT_EQ(Sha2_Begin(224, &c), 1);
    uint8_t buf[40];
    std::memset(buf, 0xEE, sizeof buf);
    Sha2_End(buf, &c);
    // With no data hashed, End writes the 28-byte SHA-224 digest and nothing more; bytes 28 to 39
    // keep 0xEE.
    for (int i = 28; i < 40; ++i) ASSERT_EQ(buf[i], 0xEE);
}

TEST(Sha2, FixedVariantEntryPoints) {
    uint8_t out[64];
    Sha224_Digest(out, "abc", 3);
    EXPECT_EQ(Hex(out, 28), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
    // The fixed-variant calls need no size argument; empty input with length 0 gives the
    // empty-message SHA-256.
    Sha256_Digest(out, "", 0);
    EXPECT_EQ(Hex(out, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha384_Digest(out, "abc", 3);
    EXPECT_EQ(Hex(out, 48),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
              "8086072ba1e7cc2358baeca134c825a7");
    Sha512_Digest(out, "abc", 3);
    EXPECT_EQ(Hex(out, 64),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(Whirlpool, BitLevelMessages) {
    auto rows = ReadTable("whirlpool_bits.txt");
    ASSERT_GE(rows.size(), 8u);
    for (auto& r : rows) {
        // Each row holds a bit count, the source bytes in hex and the expected digest, so lengths
        // need not be whole bytes.
        uint32_t bits = uint32_t(std::stoul(r[0]));
        auto src = Unhex(r[1]);
        WhirlpoolContext c;
        Whirlpool_Init(&c);
        Whirlpool_Add(src.data(), bits, &c);
        uint8_t out[64];
        Whirlpool_Finalize(&c, out);
        EXPECT_EQ(Hex(out, 64), r[2]) << bits << " bits";
    }
}

TEST(Whirlpool, UnalignedPiecesMatchAlignedWhole) {
    // 3 bits "001" then the bytes 0x62.. : the same bit string as one call over
    // the shifted bytes.
    std::vector<uint8_t> tail = Message(150);
    // bitstr spells the message as '0' and '1' characters, the three leading bits then each byte
    // most significant bit first: 3 + 150 * 8 = 1203 bits.
    std::string bitstr = "001";
    for (uint8_t b : tail)
        for (int k = 7; k >= 0; --k) bitstr += char('0' + ((b >> k) & 1));
    // Pack the bit string right-aligned into bytes for one call.
    size_t nbits = bitstr.size();
    size_t nbytes = (nbits + 7) / 8;
    std::vector<uint8_t> packed(nbytes, 0);
    // lead is 151 * 8 - 1203 = 5 zero bits at the front, so the string sits right-aligned and its
    // last bit lands in the low bit of the last byte.
    size_t lead = nbytes * 8 - nbits;
    for (size_t i = 0; i < nbits; ++i)
        if (bitstr[i] == '1') packed[(lead + i) / 8] |= uint8_t(0x80 >> ((lead + i) % 8));

    WhirlpoolContext a, b;
    Whirlpool_Init(&a);
    Whirlpool_Add(packed.data(), uint32_t(nbits), &a);
    Whirlpool_Init(&b);
    // 0x61 is 01100001; asking for three bits takes only its low three, 001, matching the
    // right-aligned form.
    uint8_t first = 0x61;  // low three bits 001
    Whirlpool_Add(&first, 3, &b);
    // The 150 bytes go in as 70 then 80, so both calls start while 3 bits are already buffered,
    // off any byte boundary.
    Whirlpool_Add(tail.data(), 8 * 70, &b);
    Whirlpool_Add(tail.data() + 70, 8 * 80, &b);
    uint8_t x[64], y[64];
    Whirlpool_Finalize(&a, x);
    Whirlpool_Finalize(&b, y);
    EXPECT_EQ(Hex(x, 64), Hex(y, 64));
    // The 1203 bits leave 179 in the last 512-bit block; padding then runs to bit 256, that is
    // byte 32, where the 256-bit length field begins.
    EXPECT_EQ(b.bufferPos, 32);
}

// Random bit strings fed in pieces of random bit counts (each piece right-
// aligned in its bytes) match the same string fed in one call.
TEST(Whirlpool, RandomBitPiecesMatchOneCall) {
    std::mt19937 rng(10118);
    // pack places a bit string right-aligned in whole bytes with zero bits in front, e.g. "101"
    // becomes the single byte 0x05.
    auto pack = [](const std::string& bits) {
        size_t nbytes = (bits.size() + 7) / 8, lead = nbytes * 8 - bits.size();
        std::vector<uint8_t> v(nbytes, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i] == '1') v[(lead + i) / 8] |= uint8_t(0x80 >> ((lead + i) % 8));
        return v;
    };
    for (int round = 0; round < 40; ++round) {
        // Lengths up to 2099 bits span several 512-bit blocks and end at every offset within a
        // byte.
        std::string bits(rng() % 2100, '0');
        for (auto& b : bits) b = char('0' + (rng() & 1));
        auto whole = pack(bits);
        WhirlpoolContext a, b;
        Whirlpool_Init(&a);
        Whirlpool_Add(whole.data(), uint32_t(bits.size()), &a);
        Whirlpool_Init(&b);
        for (size_t pos = 0; pos < bits.size();) {
            // Odd rounds use pieces under 20 bits and even rounds under 700, mixing many tiny
            // unaligned pieces with pieces that cross blocks; a zero remainder gives zero-bit
            // pieces, which the loop simply follows with another draw.
            size_t n = std::min<size_t>(rng() % (round % 2 ? 20 : 700), bits.size() - pos);
            // Each piece is packed on its own, so a piece of, say, 13 bits starts three bits into
            // its first byte, testing the right-aligned convention at every call.
            auto piece = pack(bits.substr(pos, n));
            Whirlpool_Add(piece.data(), uint32_t(n), &b);
            pos += n;
        }
        uint8_t x[64], y[64];
        Whirlpool_Finalize(&a, x);
        Whirlpool_Finalize(&b, y);
        ASSERT_EQ(Hex(x, 64), Hex(y, 64)) << "round " << round << " bits " << bits.size();
    }
}

}  // namespace
