// Twofish: published vectors for 128-, 192- and 256-bit keys, the nettle
// oracle, the key-size rules and the one-time build of the shared tables.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "crypto/primitives/twofish.h"
#include "tests/crypto/cipher_test_util.h"

namespace {

// Unlike the byte length of the Serpent tests, keyBits counts bits. SetKey must return 1, and
// every encryption is checked by decrypting it back to the plaintext.
Bytes Encrypt(const Bytes& key, int keyBits, const Bytes& plain) {
    TwofishContext ctx{};
    EXPECT_EQ(Twofish_SetKey(&ctx, key.data(), keyBits), 1);
    Bytes out(16), back(16);
    Twofish_Encrypt(&ctx, plain.data(), out.data());
    Twofish_Decrypt(&ctx, out.data(), back.data());
    EXPECT_EQ(ToHex(back), ToHex(plain));
    return out;
}

// The all-zero plaintext shared by the published vectors.
const Bytes kZero(16, 0);

}  // namespace

// One vector for each key size of 128, 192 and 256 bits; the first uses the all-zero key.
TEST(Twofish, PublishedVectors) {
    EXPECT_EQ(ToHex(Encrypt(Bytes(16, 0), 128, kZero)), "9f589f5cf6122c32b6bfec2f2ae8c35a");
    EXPECT_EQ(ToHex(Encrypt(FromHex("0123456789abcdeffedcba98765432100011223344556677"), 192, kZero)),
              "cfd1d2e5a9be9cdf501f13b892bd2248");
    EXPECT_EQ(ToHex(Encrypt(FromHex("0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff"), 256, kZero)),
              "37527be0052334b89f0cfccae87cfa20");
}

TEST(Twofish, AgreesWithNettle) {
    const auto vectors = NettleVectors("twofish");
    // The exact count of 36 catches a changed vector file. Each key's bit count is its byte length
    // times 8.
    ASSERT_EQ(vectors.size(), 36u);
    for (const auto& v : vectors) {
        EXPECT_EQ(ToHex(Encrypt(v.key, int(v.key.size()) * 8, v.plain)), ToHex(v.cipher)) << ToHex(v.key);
    }
}

TEST(Twofish, KeySizesOutsideTwoToFourWordsAreRefused) {
    const Bytes key(48, 0x77);
    TwofishContext ctx;
    // Filling the context with 0x2d lets the final memcmp show that a refused size, or a null key,
    // returns -1 without touching the context.
    std::memset(&ctx, 0x2d, sizeof ctx);
    const TwofishContext before = ctx;
    for (int bits : {-128, 0, 64, 127, 320, 384, 1000}) EXPECT_EQ(Twofish_SetKey(&ctx, key.data(), bits), -1) << bits;
    EXPECT_EQ(Twofish_SetKey(&ctx, nullptr, 128), -1);
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);

    // Bits between the sizes use the whole 8-byte words below them.
    const Bytes plain(16, 0x99);
    // 160 bits hold two whole 64-bit words (160 / 64 = 2), so the key keys like 128 bits. 319 bits
    // hold four words (319 / 64 = 4), so that key keys like 256 bits.
    EXPECT_EQ(ToHex(Encrypt(key, 160, plain)), ToHex(Encrypt(key, 128, plain)));
    EXPECT_EQ(ToHex(Encrypt(key, 319, plain)), ToHex(Encrypt(key, 256, plain)));
}

// Pins the first two outputs of each q table. The `seen` loop then shows that each table maps the
// 256 inputs onto all 256 outputs, so each is a permutation.
TEST(Twofish, QPermutations) {
    EXPECT_EQ(Twofish_Q(0, 0x00), 0xa9);
    EXPECT_EQ(Twofish_Q(0, 0x01), 0x67);
    EXPECT_EQ(Twofish_Q(1, 0x00), 0x75);
    EXPECT_EQ(Twofish_Q(1, 0x01), 0xf3);
    for (int t = 0; t < 2; ++t) {
        bool seen[256] = {};
        for (int x = 0; x < 256; ++x) seen[Twofish_Q(t, uint8_t(x))] = true;
        for (bool s : seen) EXPECT_TRUE(s);
    }
}

// Eight threads key and encrypt at the same moment. A thread that used the shared tables before
// they were fully built would get a result other than the all-zero-key vector.
TEST(Twofish, ThreadsKeyingAtOnceAllSeeBuiltTables) {
    // Runs in a fresh process under ctest, so the tables are first built here.
    constexpr int kThreads = 8;
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&results, t] {
            TwofishContext ctx{};
            const uint8_t key[16] = {};
            uint8_t block[16] = {};
            Twofish_SetKey(&ctx, key, 128);
            // Input and output are the same buffer, so in-place encryption is also exercised.
            Twofish_Encrypt(&ctx, block, block);
            results[t] = ToHex(block, 16);
        });
    }
    for (auto& th : threads) th.join();
    for (const auto& r : results) EXPECT_EQ(r, "9f589f5cf6122c32b6bfec2f2ae8c35a");
}
