// The algorithm classes behind Cipher_CreateAlgorithm, against hashlib,
// hmac, base64 and openssl enc (crypt_oracle.py), the SP 800-38A vectors of
// data/ and the published GCM values.
#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <memory>
#include <random>

#include "crypto/cipher_algorithm.h"
#include "crypto/gf_multiply.h"
#include "tests/crypto/cipher_test_util.h"
#include "tests/crypto/crypt_oracle.h"

namespace {

using Alg = std::unique_ptr<CipherAlgorithm>;

// Owns what Cipher_CreateAlgorithm returns. The result is null for ids that name no class (see
// NumbersNameTheClasses), so callers pass only ids that are made.
Alg Make(int id) { return Alg(Cipher_CreateAlgorithm(kCipherFamily, id)); }

// Bytes with NULs among them: byte i = 37 i + seed.
Bytes Pattern(size_t n, uint8_t seed = 0) {
    Bytes b(n);
    // Example with seed 0: 00 25 4a 6f 94 b9 de, then 37*7 = 259 truncates to 0x03. Because 37 is
    // odd, every 256 positions hold each byte value once, NUL included.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(37 * i + seed);
    return b;
}

// a is taken by value, so the append works on a copy and the caller's bytes stay as they were.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Process into a buffer pre-filled with 0xAA; the result cut to r bytes
// (r < 0 leaves the whole buffer, which must then be untouched).
struct Result {
    int32_t r;
    Bytes out;
};
// Each byte of the buffer starts as 0xAA so untouched bytes can be seen. On r >= 0 the vector is
// cut to r, which assumes r <= room. On failure the full buffer is kept, so tests can compare it
// with Bytes(room, 0xAA).
Result ProcessOnce(CipherAlgorithm& a, size_t room = 512) {
    Bytes out(room, 0xAA);
    const int32_t r = a.Process(out.data());
    if (r >= 0) out.resize(size_t(r));
    return {r, out};
}
Result Feed(CipherAlgorithm& a, const Bytes& in, size_t room = 0) {
    a.SetInput(in.data(), int32_t(in.size()));
    // Room 0 means in.size() + 512. For example, 48 input bytes get 560 bytes, which leaves space
    // for output that grows, such as base64 or block rounding.
    return ProcessOnce(a, room ? room : in.size() + 512);
}

// A block cipher object with key, direction, options.
Alg Keyed(int id, const Bytes& key, uint8_t encrypt, int32_t modeWord = kCipherModeEcb, int32_t blockSize = 0,
          const Bytes* iv = nullptr) {
    Alg a = Make(id);
    // The key is set first. The IV is set last, after any block size change:
    // UnusableKeysModesAndBlockSizesFail shows that an IV set at one block size fails once the
    // size changes.
    a->SetKey(key.data(), int32_t(key.size()));
    a->SetEncrypt(encrypt);
    a->SetOption(kCipherOptMode, modeWord);
    // 0 keeps the class's own block size. Any other value, negative ones included, is passed on.
    if (blockSize) a->SetOption(kCipherOptBlockSize, blockSize);
    if (iv) a->SetOption(kCipherOptIv, 0, iv->data(), int32_t(iv->size()));
    return a;
}

TEST(CipherFactory, NumbersNameTheClasses) {
    struct Case {
        int family, id;
        bool made;
        int32_t blockSize, outputSize;
    };
    // Ids 15 and 21 report a block size of -1 and id 7 reports 0 and 0. Ids 14, 0, 22 and -1, and
    // families 0 and 2, make no object.
    const Case cases[] = {
        {1, 1, true, 8, 8},    {1, 2, true, 16, 16},  {1, 3, true, 64, 20},  {1, 4, true, 16, 16},
        {1, 5, true, 16, 16},  {1, 6, true, 16, 16},  {1, 7, true, 0, 0},    {1, 8, true, 64, 20},
        {1, 9, true, 28, 28},  {1, 10, true, 28, 28}, {1, 11, true, 32, 32}, {1, 12, true, 48, 48},
        {1, 13, true, 64, 64}, {1, 15, true, -1, 16}, {1, 16, true, 8, 8},   {1, 17, true, 16, 16},
        {1, 18, true, 8, 8},   {1, 19, true, 16, 16}, {1, 20, true, 64, 64}, {1, 21, true, -1, 8},
        {1, 14, false, 0, 0},  {1, 0, false, 0, 0},   {1, 22, false, 0, 0},  {1, -1, false, 0, 0},
        {2, 6, false, 0, 0},   {0, 6, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " id " << c.id);
        Alg a(Cipher_CreateAlgorithm(c.family, c.id));
        // If an object exists where none should, the ASSERT ends the test at once. A null a is
        // skipped by the continue below, before anything dereferences it.
        ASSERT_EQ(a != nullptr, c.made);
        if (!a) continue;
        EXPECT_EQ(a->GetOption(kCipherOptMode), kCipherModeEcb);
        EXPECT_EQ(a->GetOption(kCipherOptBlockSize), c.blockSize);
        EXPECT_EQ(a->GetOption(kCipherOptOutputSize), c.outputSize);
        EXPECT_EQ(a->GetOption(kCipherOptIv), 0);
        // Option 99 is not a known option and must read as 0, like a fresh IV.
        EXPECT_EQ(a->GetOption(99), 0);
    }
}

TEST(CipherDigests, MatchHashlibWholeAndInPieces) {
    struct Case {
        int id;
        const char* name;
    };
    const Case cases[] = {{3, "sha1"},    {5, "md5"},     {8, "ripemd160"}, {9, "sha224"},    {10, "sha224"},
                          {11, "sha256"}, {12, "sha384"}, {13, "sha512"},   {20, "whirlpool"}};
    // 55, 56, 64 and 65 straddle the point where the padding of a 64-byte-block digest spills into
    // a second block. 1000 spans many blocks.
    const size_t lengths[] = {0, 3, 55, 56, 64, 65, 1000};
    CryptOracle oracle;
    std::vector<size_t> asked;
    for (const Case& c : cases) {
        // All queries are queued before one oracle Run. asked keeps each handle in loop order, so
        // the loop below must walk cases and lengths in the same order for k to match.
        for (size_t n : lengths)
            asked.push_back(oracle.Ask(std::string("digest ") + c.name + " " + HexOrDash(Pattern(n))));
    }
    ASSERT_TRUE(oracle.Run());
    size_t k = 0;
    for (const Case& c : cases) {
        Alg a = Make(c.id);
        for (size_t n : lengths) {
            SCOPED_TRACE(testing::Message() << c.name << " over " << n << " bytes");
            const Bytes msg = Pattern(n);
            const Bytes want = oracle.Answer(asked[k++]);
            // Fed in two pieces.
            const size_t cut = n / 3;
            EXPECT_EQ(a->SetInput(msg.data(), int32_t(cut)), 1);
            // SetInput must add to the earlier piece rather than replace it, because the result is
            // compared with the digest of the whole message.
            EXPECT_EQ(a->SetInput(msg.data() + cut, int32_t(n - cut)), 1);
            Result got = ProcessOnce(*a);
            EXPECT_EQ(got.r, int32_t(want.size()));
            EXPECT_EQ(ToHex(got.out), ToHex(want));
            // Ids 9 and 10 are both asked for sha224, so both report 28 bytes by default.
            EXPECT_EQ(a->GetOption(kCipherOptOutputSize), int32_t(want.size()));
        }
        // Process restarts the message: at once again gives the empty digest.
        EXPECT_EQ(ToHex(ProcessOnce(*a).out), ToHex(oracle.Answer(asked[k - std::size(lengths)])));
    }
}

TEST(CipherDigests, HmacMatchesPythonHmac) {
    struct Case {
        int id;
        const char* name;
    };
    const Case cases[] = {{3, "sha1"},    {8, "ripemd160"}, {10, "sha224"},   {11, "sha256"},
                          {12, "sha384"}, {13, "sha512"},   {20, "whirlpool"}};
    // The key lengths cover an empty key, a short key, exactly 64 bytes, one byte over, and a key
    // much longer than a 64-byte block.
    const size_t keyLengths[] = {0, 20, 64, 65, 200};
    const Bytes data = Pattern(100, 5);
    CryptOracle oracle;
    for (const Case& c : cases) {
        for (size_t k : keyLengths) {
            oracle.Ask(std::string("hmac ") + c.name + " " + HexOrDash(Pattern(k, 9)) + " " + ToHex(data));
        }
    }
    ASSERT_TRUE(oracle.Run());
    size_t q = 0;
    for (const Case& c : cases) {
        Alg a = Make(c.id);
        EXPECT_TRUE(a->HasHmac());
        for (size_t k : keyLengths) {
            SCOPED_TRACE(testing::Message() << "HMAC-" << c.name << " key " << k);
            const Bytes key = Pattern(k, 9), want = oracle.Answer(q++);
            // Four spare 0xAA bytes past the requested length catch any write beyond it.
            Bytes out(want.size() + 4, 0xAA);
            a->Hmac(key.data(), int32_t(k), data.data(), int32_t(data.size()), out.data(), int32_t(want.size()));
            EXPECT_EQ(ToHex(out.data(), want.size()), ToHex(want));
            EXPECT_EQ(out[want.size()], 0xAA);  // nothing past the output length
            // A shorter output gets the digest's first bytes only.
            Bytes cut(16, 0xAA);
            // Asking for 10 bytes must give the first 10 bytes of the full MAC and leave byte 10
            // as 0xAA.
            a->Hmac(key.data(), int32_t(k), data.data(), int32_t(data.size()), cut.data(), 10);
            EXPECT_EQ(ToHex(cut.data(), 10), ToHex(want.data(), 10));
            EXPECT_EQ(cut[10], 0xAA);
        }
    }
    // Classes without an HMAC write nothing.
    for (int id : {1, 4, 5, 6, 7, 15, 21}) {
        Alg a = Make(id);
        EXPECT_FALSE(a->HasHmac()) << id;
        Bytes out(20, 0xAA);
        a->Hmac(data.data(), 4, data.data(), 4, out.data(), 20);
        EXPECT_EQ(out, Bytes(20, 0xAA)) << id;
    }
}

TEST(CipherPbkdf2, MatchesHashlib) {
    struct Case {
        int id;
        const char* name;
        int iterations, length;
        size_t saltLength;
    };
    // 33 bytes of sha1 (20-byte blocks) need two blocks, and the second is cut to 13 bytes. 57
    // bytes of sha224 (28-byte blocks) need three, the last being 1 byte. 5200 bytes need 5200 /
    // 20 = 260 blocks.
    const Case cases[] = {
        {3, "sha1", 1, 20, 8},       {3, "sha1", 2, 33, 16},      {10, "sha224", 2, 57, 4},
        {11, "sha256", 1000, 64, 9}, {13, "sha512", 3, 100, 300},  // a salt longer than 264 bytes
        {3, "sha1", 1, 5200, 8},                                   // more than 255 blocks: the index takes four bytes
    };
    const Bytes password = Pattern(11, 3);
    CryptOracle oracle;
    for (const Case& c : cases) {
        oracle.Ask(std::string("pbkdf2 ") + c.name + " " + ToHex(password) + " " + ToHex(Pattern(c.saltLength, 1)) +
                   " " + std::to_string(c.iterations) + " " + std::to_string(c.length));
    }
    ASSERT_TRUE(oracle.Run());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << c.name << " x" << c.iterations << " -> " << c.length);
        const Bytes salt = Pattern(c.saltLength, 1);
        // The one extra 0xAA byte must survive, so c.length bytes are written and no more.
        Bytes out(size_t(c.length) + 1, 0xAA);
        ASSERT_EQ(Cipher_Pbkdf2(1, c.id, password.data(), int32_t(password.size()), salt.data(), int32_t(salt.size()),
                                c.iterations, out.data(), c.length),
                  1);
        // One Ask per case in case order, so answer i belongs to case i.
        EXPECT_EQ(ToHex(out.data(), size_t(c.length)), oracle.Text(i));
        EXPECT_EQ(out.back(), 0xAA);
    }
    uint8_t out[64];
    const uint8_t salt[4] = {1, 2, 3, 4};
    EXPECT_EQ(Cipher_Pbkdf2(1, 6, salt, 4, salt, 4, 1, out, 16), 0);   // AES has no HMAC
    EXPECT_EQ(Cipher_Pbkdf2(1, 3, salt, 4, salt, 4, 1, out, 0), 0);    // nothing to derive
    EXPECT_EQ(Cipher_Pbkdf2(1, 14, salt, 4, salt, 4, 1, out, 16), 0);  // no class
    // Family 2 makes no class in the factory table, so the single-block form also returns 0.
    EXPECT_EQ(Cipher_Pbkdf2Block(2, 3, salt, 4, salt, 4, 1, out, 1), 0);
}

TEST(CipherDigests, ShaTwoSizeFollowsBlockSizeOption) {
    CryptOracle oracle;
    const Bytes msg = Pattern(70);
    oracle.Ask("digest sha256 " + ToHex(msg));
    ASSERT_TRUE(oracle.Run());
    // Id 9 starts at 28 bytes of output, as the factory table shows.
    Alg a = Make(9);
    a->SetInput(msg.data(), 10);
    a->SetOption(kCipherOptBlockSize, 32);  // restarts as SHA-256: the 10 bytes are dropped
    EXPECT_EQ(a->GetOption(kCipherOptOutputSize), 32);
    // The result equals sha256 of all 70 bytes, which shows that the 10 bytes fed before the size
    // change were not kept.
    EXPECT_EQ(ToHex(Feed(*a, msg).out), oracle.Text(0));
    // An unusable size: no data taken, Process fails and writes nothing.
    a->SetOption(kCipherOptBlockSize, 16);
    EXPECT_EQ(a->SetInput(msg.data(), 70), 0);
    Result bad = ProcessOnce(*a);
    EXPECT_EQ(bad.r, -1);
    EXPECT_EQ(bad.out, Bytes(512, 0xAA));
    EXPECT_FALSE(a->HasHmac());
    // Going back to 32 makes the object work again, so the earlier failure does not last.
    a->SetOption(kCipherOptBlockSize, 32);
    EXPECT_EQ(ToHex(Feed(*a, msg).out), oracle.Text(0));
}

TEST(CipherCodec, Base64MatchesPythonBothWays) {
    CryptOracle oracle;
    std::vector<size_t> lengths = {0, 1, 2, 3, 4, 5, 6, 7, 100};
    for (size_t n : lengths) oracle.Ask("b64 " + HexOrDash(Pattern(n)));
    ASSERT_TRUE(oracle.Run());
    Alg a = Make(7);
    for (size_t i = 0; i < lengths.size(); ++i) {
        const size_t n = lengths[i];
        SCOPED_TRACE(n);
        const Bytes msg = Pattern(n);
        std::string want = oracle.Text(i);
        // The oracle writes "-" for an empty result, which is turned into an empty string here.
        if (want == "-") want.clear();
        a->SetEncrypt(1);
        a->SetInput(msg.data(), int32_t(n));
        // Expected size is 4 * ceil(n / 3): n = 0 gives 0, n = 4 gives 8, n = 100 gives 136.
        EXPECT_EQ(a->GetOption(kCipherOptOutputSize), int32_t(4 * ((n + 2) / 3)));
        Result enc = ProcessOnce(*a);
        EXPECT_EQ(std::string(enc.out.begin(), enc.out.end()), want);
        // The same object decodes after the direction changes.
        a->SetEncrypt(0);
        a->SetInput(enc.out.data(), int32_t(enc.out.size()));
        // This is an upper bound: the 8 characters from n = 4 predict 3 * 2 = 6 bytes, though only
        // 4 come back. ProcessOnce cuts the buffer to r.
        EXPECT_EQ(a->GetOption(kCipherOptOutputSize), int32_t(3 * ((enc.out.size() + 3) / 4)));
        EXPECT_EQ(ProcessOnce(*a).out, msg);
    }
}

TEST(CipherPasswordHashes, NtHashVectorsAndMysqlHash) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/crypto/data/nthash_vectors.txt");
    std::string line;
    int checked = 0;
    Alg nt = Make(15);
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' are skipped. Every other line holds a length and
        // the expected hex.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        size_t n;
        std::string want;
        ss >> n >> want;
        Bytes msg(n);
        // Built with the same formula as Pattern(n, 200).
        for (size_t i = 0; i < n; ++i) msg[i] = uint8_t(37 * i + 200);
        Result r = Feed(*nt, msg);
        EXPECT_EQ(r.r, 16);
        EXPECT_EQ(ToHex(r.out), want) << n;
        ++checked;
    }
    // An unopened file makes getline fail on its first call. Requiring more than three vectors
    // turns that into a failure instead of a silent pass.
    EXPECT_GT(checked, 3);

    Alg my = Make(21);
    const std::string pass = "mypass";
    EXPECT_EQ(ToHex(Feed(*my, Bytes(pass.begin(), pass.end())).out), "6f8c114b58f2ce9e");
    // An empty input still returns 8 but writes no byte.
    Result empty = Feed(*my, Bytes());  // an empty input: 8, nothing written
    EXPECT_EQ(empty.r, 8);
    EXPECT_EQ(empty.out, Bytes(8, 0xAA));
}

TEST(CipherBlock, AesModesMatchSp80038aAcrossCalls) {
    const auto vectors = LoadVectors("aes_openssl.txt");
    int checked = 0;
    for (const auto& v : vectors) {
        int32_t word;
        if (v.name == "sp800-38a-ecb") {
            word = kCipherModeEcb;
        } else if (v.name == "sp800-38a-cbc") {
            word = kCipherModeCbc;
        } else if (v.name == "sp800-38a-cfb") {
            word = kCipherModeCfb;
        } else {
            // Other vectors in the file are skipped. Only these three names count toward checked.
            continue;
        }
        SCOPED_TRACE(v.name);
        ++checked;
        for (uint8_t encrypt : {1, 0}) {
            // An ECB vector carries no IV, so none is set.
            Alg a = Keyed(6, v.key, encrypt, word, 0, v.iv.empty() ? nullptr : &v.iv);
            const Bytes& in = encrypt ? v.plain : v.cipher;
            const Bytes& want = encrypt ? v.cipher : v.plain;
            // Two calls of 32 bytes: the IV carries the chain from one to the next.
            const Bytes first(in.begin(), in.begin() + 32), second(in.begin() + 32, in.end());
            // head is taken in its own statement so the first Feed surely runs before the second.
            // The order of two Feed calls as arguments to Cat would be unspecified, and the chain
            // depends on it.
            const Bytes head = Feed(*a, first).out;
            EXPECT_EQ(ToHex(Cat(head, Feed(*a, second).out)), ToHex(want));
        }
    }
    EXPECT_EQ(checked, 9);  // ECB, CBC and CFB for 128-, 192- and 256-bit keys
}

// The oracle gets the 20 bytes zero-padded to 32. Process reports 20, and the output is the first
// 40 hex digits (20 bytes) of the 32-byte ciphertext.
TEST(CipherBlock, ShortLastStepIsZeroPaddedThenCut) {
    const Bytes key = Pattern(16, 7), msg = Pattern(20, 1);
    CryptOracle oracle;
    Bytes padded = msg;
    padded.resize(32, 0);
    oracle.Ask("enc aes-128-ecb " + ToHex(key) + " - " + ToHex(padded));
    ASSERT_TRUE(oracle.Run());
    Alg a = Keyed(6, key, 1);
    Result r = Feed(*a, msg);
    EXPECT_EQ(r.r, 20);
    EXPECT_EQ(ToHex(r.out), oracle.Text(0).substr(0, 40));
}

// A step wider than the cipher's block enciphers every block in it: the
// same bytes as stepping by the cipher's own block, and openssl's ECB.
TEST(CipherBlock, WideStepsEncipherEveryBlock) {
    struct Case {
        int id;
        size_t keyLength, native;
        const char* openssl;
    };
    // native is the cipher's own block size. openssl is null where there is no oracle cipher. Id 2
    // with 16 bytes is compared with aes-128 and id 6 with 24 bytes with aes-192.
    const Case cases[] = {{1, 8, 8, nullptr},       {2, 16, 16, "aes-128-ecb"}, {6, 24, 16, "aes-192-ecb"},
                          {16, 16, 8, "cast5-ecb"}, {17, 32, 16, nullptr},      {18, 16, 8, "bf-ecb"},
                          {19, 20, 16, nullptr}};
    const Bytes msg = Pattern(64, 3);
    CryptOracle oracle;
    std::vector<size_t> asked;
    for (const Case& c : cases) {
        if (c.openssl)
            asked.push_back(oracle.Ask(std::string("enc ") + c.openssl + " " + ToHex(Pattern(c.keyLength, 2)) + " - " +
                                       ToHex(msg)));
    }
    ASSERT_TRUE(oracle.Run());
    size_t q = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Bytes key = Pattern(c.keyLength, 2);
        const Bytes native = Feed(*Keyed(c.id, key, 1, kCipherModeEcb, int32_t(c.native)), msg).out;
        if (c.openssl) {
            // q advances only for cases that asked, which keeps it in step with the first loop.
            EXPECT_EQ(ToHex(native), oracle.Text(asked[q++]));
        }
        // Each native block must differ from its plaintext. This catches a step that leaves part
        // of its width unenciphered.
        for (size_t k = 0; k < msg.size(); k += c.native) {
            EXPECT_NE(ToHex(native.data() + k, c.native), ToHex(msg.data() + k, c.native));
        }
        // For an 8-byte cipher the steps are 16 and 32 bytes, and for a 16-byte cipher 32 and 64.
        // The 64-byte message divides evenly in each case.
        for (size_t wide : {2 * c.native, 4 * c.native}) {
            Alg enc = Keyed(c.id, key, 1, kCipherModeEcb, int32_t(wide));
            EXPECT_EQ(ToHex(Feed(*enc, msg).out), ToHex(native)) << wide;
            Alg dec = Keyed(c.id, key, 0, kCipherModeEcb, int32_t(wide));
            EXPECT_EQ(Feed(*dec, native).out, msg) << wide;
        }
    }
}

// Settings the primitives cannot use fail Process (-1) and write nothing.
TEST(CipherBlock, UnusableKeysModesAndBlockSizesFail) {
    // The case loop sets a block size only when it differs from this marker.
    constexpr int32_t kKeep = INT32_MIN;  // the class's own block size
    struct Case {
        const char* what;
        int id;
        size_t keyLength;
        int32_t modeWord, blockSize;
        size_t ivLength;
    };
    const Case cases[] = {
        {"AES key of 15 bytes", 6, 15, 1, kKeep, 0},
        {"AES without a key", 6, 0, 1, kKeep, 0},
        {"AES block size 20", 6, 16, 1, 20, 0},
        {"AES block size -16", 6, 16, 1, -16, 0},
        {"AES mode word 3", 6, 16, 3, kKeep, 0},
        {"AES CBC without IV", 6, 16, 5, kKeep, 0},
        {"AES CFB with an 8-byte IV", 6, 16, 2, kKeep, 8},  // IV made at block size 8, then 16
        {"Rijndael key of 20 bytes", 2, 20, 1, kKeep, 0},
        {"Rijndael mode word 4", 2, 16, 4, kKeep, 0},
        {"DES key of 6 bytes", 1, 6, 1, kKeep, 0},
        {"DES mode word 5", 1, 8, 5, kKeep, 0},
        {"CAST-128 key of 15 bytes", 16, 15, 1, kKeep, 0},
        {"Twofish key of 8 bytes", 17, 8, 1, kKeep, 0},
        {"Twofish key of 40 bytes", 17, 40, 1, kKeep, 0},
        {"Blowfish key of 4 bytes", 18, 4, 1, kKeep, 0},
        {"Blowfish key of 57 bytes", 18, 57, 1, kKeep, 0},
        {"Blowfish block size 12", 18, 16, 1, 12, 0},
        {"Serpent block size 8", 19, 16, 1, 8, 0},
        {"Serpent block size 0", 19, 16, 1, 0, 0},
        {"Serpent block size above the limit", 19, 16, 1, kCipherMaxBlockSize + 16, 0},
        {"RC4 without a key", 4, 0, 1, kKeep, 0},
        {"RC4 block size 0", 4, 16, 1, -1, 0},
    };
    const Bytes msg = Pattern(48, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Alg a = Keyed(c.id, Pattern(c.keyLength, 4), 1, c.modeWord);
        if (c.ivLength) {
            // The CFB case makes an 8-byte IV at block size 8 and then switches to 16, so the IV
            // no longer fits the block.
            a->SetOption(kCipherOptBlockSize, int32_t(c.ivLength));
            const Bytes iv = Pattern(c.ivLength);
            a->SetOption(kCipherOptIv, 0, iv.data(), int32_t(iv.size()));
            a->SetOption(kCipherOptBlockSize, 16);
        } else if (c.blockSize != kKeep) {
            a->SetOption(kCipherOptBlockSize, c.blockSize);
        }
        Result r = Feed(*a, msg);
        EXPECT_EQ(r.r, -1);
        // All 48 + 512 bytes must still be 0xAA.
        EXPECT_EQ(r.out, Bytes(msg.size() + 512, 0xAA));
    }
    // Long keys: the ciphers that read a fixed prefix take them.
    const Bytes longKey = Pattern(1000, 6);
    for (int id : {1, 4, 16, 19}) {
        // These ids accept a 1000-byte key and process all 48 bytes.
        EXPECT_EQ(Feed(*Keyed(id, longKey, 1), msg).r, 48) << id;
    }
}

// Rijndael's chaining runs through the whole call in both directions, so a
// CBC text of several blocks deciphers back; its IV is zero.
TEST(CipherBlock, RijndaelChainsThroughTheCall) {
    const Bytes key = Pattern(16, 8), msg = Pattern(80, 2);
    CryptOracle oracle;
    // The oracle's CBC uses an all-zero IV, and id 2 is given no IV at all, yet the two results
    // must agree.
    oracle.Ask("enc aes-128-cbc " + ToHex(key) + " " + ToHex(Bytes(16, 0)) + " " + ToHex(msg));
    ASSERT_TRUE(oracle.Run());
    for (int32_t word : {kCipherModeCbc, kCipherModeCfb, kCipherModeEcb}) {
        SCOPED_TRACE(word);
        Alg enc = Keyed(2, key, 1, word);
        const Bytes ct = Feed(*enc, msg).out;
        if (word == kCipherModeCbc) {
            EXPECT_EQ(ToHex(ct), oracle.Text(0));
        }
        EXPECT_EQ(ToHex(Feed(*enc, msg).out), ToHex(ct));  // every call starts afresh
        Alg dec = Keyed(2, key, 0, word);
        // A separate object deciphers, so the round trip does not depend on state left by the
        // encrypting one.
        EXPECT_EQ(Feed(*dec, ct).out, msg);
    }
}

TEST(CipherBlock, Rc4StartsAfreshAtEveryCall) {
    const Bytes key = Pattern(16, 9), msg = Pattern(300, 4);  // openssl rc4 takes 16-byte keys
    CryptOracle oracle;
    oracle.Ask("enc rc4 " + ToHex(key) + " - " + ToHex(msg));
    ASSERT_TRUE(oracle.Run());
    Alg a = Keyed(4, key, 1);
    EXPECT_EQ(ToHex(Feed(*a, msg).out), oracle.Text(0));
    // A second call on the same object gives the same bytes, so no keystream position carries
    // over.
    EXPECT_EQ(ToHex(Feed(*a, msg).out), oracle.Text(0));
}

TEST(CipherBlock, AesKeyLengthsInBytesOrBits) {
    const Bytes key = Pattern(256, 5), msg = Pattern(32, 1);
    for (size_t bytes : {16, 24, 32}) {
        const Bytes prefix(key.begin(), key.begin() + bytes);
        // asBits is 8 times as long, and its first bytes equal prefix. Equal outputs show that a
        // length of 128, 192 or 256 is read as bits and only the prefix is used.
        Bytes asBits(key.begin(), key.begin() + bytes * 8);
        EXPECT_EQ(Feed(*Keyed(6, asBits, 1), msg).out, Feed(*Keyed(6, prefix, 1), msg).out) << bytes;
    }
}

// ---- GF(2^128), GF(2^64) ----

// The multiplication's bit order as a polynomial: bit i (byte i / 8, 0x80 >> i % 8) is
// the coefficient of x^i; multiplied out in full and reduced by long division.
template <size_t N> std::bitset<N> ToPoly(const uint8_t* b) {
    std::bitset<N> p;
    // Bytes are read MSB first. For example, 0x80 followed by zeros is the polynomial 1, and 0x01
    // in byte 0 is x^7.
    for (size_t i = 0; i < N; ++i) p[i] = (b[i / 8] >> (7 - i % 8)) & 1;
    return p;
}

template <size_t N>
Bytes ReferenceMultiply(const uint8_t* x, const uint8_t* y, std::initializer_list<int> reductionTerms) {
    const std::bitset<N> a = ToPoly<N>(x), b = ToPoly<N>(y);
    std::bitset<2 * N> prod;
    for (size_t i = 0; i < N; ++i) {
        if (!a[i]) continue;
        // Schoolbook product over GF(2): each set bit of a adds b shifted by i, with xor as the
        // addition.
        for (size_t j = 0; j < N; ++j) prod[i + j] = prod[i + j] ^ b[j];
    }
    // The loop goes from the top down. Each term added below lands at d - N + t < d, so it is
    // reduced later if it is still at degree N or above. d stays >= N, so the size_t never wraps.
    for (size_t d = 2 * N - 1; d >= N; --d) {
        if (!prod[d]) continue;
        prod[d] = false;  // x^N = sum of the reduction terms
        // Example for N = 128: a set x^130 becomes x^2 + x^3 + x^4 + x^9.
        for (int t : reductionTerms) prod[d - N + size_t(t)] = prod[d - N + size_t(t)] ^ true;
    }
    Bytes out(N / 8, 0);
    for (size_t i = 0; i < N; ++i) {
        // Bits are written back in the same MSB-first order that ToPoly reads.
        if (prod[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
    }
    return out;
}

TEST(GfMultiply, Gf128ReproducesGcmTestCase2) {
    // McGrew and Viega, GCM test case 2 (K = 0, P = 0^128): H, C, X1 = C * H,
    // and GHASH = (X1 xor [len(A)]64 || [len(C)]64) * H.
    const Bytes h = FromHex("66e94bd4ef8a2c3b884cfa59ca342b2e");
    const Bytes c = FromHex("0388dace60b6a392f328c2b971b2fe78");
    uint8_t x1[16], ghash[16];
    Gf128_Multiply(c.data(), h.data(), x1);
    EXPECT_EQ(ToHex(x1, 16), "5e2ec746917062882c85b0685353deb7");
    // len(A) = 0 and len(C) = 128 bits, so the only nonzero byte is the last one, 0x80.
    Bytes lengths = FromHex("00000000000000000000000000000080");
    for (int i = 0; i < 16; ++i) x1[i] ^= lengths[size_t(i)];
    Gf128_Multiply(x1, h.data(), ghash);
    EXPECT_EQ(ToHex(ghash, 16), "f38cbb1ad69223dcc3457ae5b6b0f885");
}

TEST(GfMultiply, BothFieldsMatchLongDivision) {
    // A fixed seed makes a failing round the same on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        uint8_t x[16], y[16], z[16];
        for (int i = 0; i < 16; ++i) {
            x[i] = uint8_t(rng());
            y[i] = uint8_t(rng());
        }
        Gf128_Multiply(x, y, z);
        // The terms {0, 1, 2, 7} stand for x^128 = x^7 + x^2 + x + 1, and {0, 1, 3, 4} below for
        // x^64 = x^4 + x^3 + x + 1.
        ASSERT_EQ(ToHex(z, 16), ToHex(ReferenceMultiply<128>(x, y, {0, 1, 2, 7})));
        Gf64_Multiply(x, y, z);
        ASSERT_EQ(ToHex(z, 8), ToHex(ReferenceMultiply<64>(x, y, {0, 1, 3, 4})));
    }
    // The element 1 (0x80 then zeros) is neutral, and z may be an operand.
    uint8_t one[16] = {0x80}, x[16];
    for (int i = 0; i < 16; ++i) x[i] = uint8_t(i * 29 + 1);
    const Bytes before(x, x + 16);
    // The output aliases the first operand.
    Gf128_Multiply(x, one, x);
    EXPECT_EQ(Bytes(x, x + 16), before);
    // After the line above, x still equals before. Only its first 8 bytes are read and written
    // here.
    Gf64_Multiply(one, x, x);
    EXPECT_EQ(Bytes(x, x + 8), Bytes(before.begin(), before.begin() + 8));
}

TEST(GfMultiply, BitAndByteReversals) {
    const uint8_t src[3] = {0x01, 0x02, 0xF0};
    uint8_t bits[3], bytes[3];
    Crypt_ReverseBitString(src, bits, 3);
    // The whole 24-bit string is reversed, not each byte: 00000001 00000010 11110000 becomes
    // 00001111 01000000 10000000.
    EXPECT_EQ(ToHex(bits, 3), "0f4080");
    Crypt_ReverseBytes(src, bytes, 3);
    EXPECT_EQ(ToHex(bytes, 3), "f00201");
    uint8_t v[8] = {0x80, 0, 0, 0, 0, 0, 0, 0x01};
    // The 8 bytes shift as one big-endian value: 0x80 becomes 0x40 and the low bit 0x01 drops off.
    Crypt_ShiftRight64(v);
    EXPECT_EQ(ToHex(v, 8), "4000000000000000");
}

}  // namespace
