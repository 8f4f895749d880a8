// Blowfish: published 8-byte-key vectors, openssl enc (16-byte keys), the
// nettle oracle (keys of 8 to 56 bytes), and the key-length rules.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "crypto/primitives/blowfish.h"
#include "tests/crypto/cipher_test_util.h"

namespace {

// Each whole 8-byte block is enciphered and deciphered on its own with rounds 0; trailing bytes
// short of a block are not checked.
void ExpectRoundTrip(const Bytes& key, const Bytes& plain, const Bytes& cipher) {
    auto ctx = std::make_unique<BlowfishContext>();
    ASSERT_EQ(Blowfish_SetKey(key.data(), int(key.size()), 0, ctx.get()), 1);
    for (size_t i = 0; i + 8 <= plain.size(); i += 8) {
        uint8_t out[8], back[8];
        EXPECT_EQ(Blowfish_Encrypt(plain.data() + i, out, ctx.get()), 1);
        EXPECT_EQ(ToHex(out, 8), ToHex(cipher.data() + i, 8)) << ToHex(key);
        EXPECT_EQ(Blowfish_Decrypt(out, back, ctx.get()), 1);
        EXPECT_EQ(ToHex(back, 8), ToHex(plain.data() + i, 8));
    }
}

}  // namespace

TEST(Blowfish, PublishedVectors) {
    const struct {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    };
    for (const auto& c : cases) ExpectRoundTrip(FromHex(c.key), FromHex(c.plain), FromHex(c.cipher));
}

TEST(Blowfish, AgreesWithOpenssl) {
    const auto vectors = LoadVectors("blowfish_openssl.txt");
    // The file must hold exactly 40 vectors.
    ASSERT_EQ(vectors.size(), 40u);
    for (const auto& v : vectors) ExpectRoundTrip(v.key, v.plain, v.cipher);
}

TEST(Blowfish, AgreesWithNettleForKeysOf8To56Bytes) {
    // NettleVectors is empty when QV_NETTLE_ORACLE is not defined or the oracle cannot start, so
    // this assertion then fails.
    const auto vectors = NettleVectors("blowfish");
    ASSERT_GT(vectors.size(), 30u);
    for (const auto& v : vectors) ExpectRoundTrip(v.key, v.plain, v.cipher);
}

// The key buffer has 57 bytes so length 57 reads in bounds. Lengths outside 8..56, rounds other
// than 0 or 16, and a null key return 0, and the context zeroed before must stay all zero.
TEST(Blowfish, KeyLengthAndRoundsRules) {
    const Bytes key(57, 0x5a);
    auto ctx = std::make_unique<BlowfishContext>();
    std::memset(ctx.get(), 0, sizeof *ctx);
    for (int len : {-1, 0, 4, 7, 57, 1000}) EXPECT_EQ(Blowfish_SetKey(key.data(), len, 0, ctx.get()), 0) << len;
    for (int rounds : {-16, 1, 8, 15, 17}) EXPECT_EQ(Blowfish_SetKey(key.data(), 8, rounds, ctx.get()), 0);
    EXPECT_EQ(Blowfish_SetKey(nullptr, 8, 0, ctx.get()), 0);
    for (const auto& row : ctx->s) {
        for (uint32_t w : row) ASSERT_EQ(w, 0u);
    }
    for (uint32_t w : ctx->p) ASSERT_EQ(w, 0u);

    auto with16 = std::make_unique<BlowfishContext>();
    // Rounds 0 and 16 must build byte-identical contexts.
    EXPECT_EQ(Blowfish_SetKey(key.data(), 8, 0, ctx.get()), 1);
    EXPECT_EQ(Blowfish_SetKey(key.data(), 8, 16, with16.get()), 1);
    EXPECT_EQ(std::memcmp(ctx.get(), with16.get(), sizeof *ctx), 0);
    EXPECT_EQ(Blowfish_SetKey(key.data(), 56, 0, ctx.get()), 1);
}
