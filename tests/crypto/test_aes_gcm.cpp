// AES-GCM on the AES and carry-less multiply instructions: the examples of
// the GCM paper (McGrew and Viega), and random keys, IVs, AADs and lengths against
// mbed TLS's GCM (the oracle), in place and apart; a changed tag, ciphertext,
// AAD or IV is refused with the output untouched.

#include <gtest/gtest.h>
#include <mbedtls/gcm.h>

#include <cstring>
#include <random>

#include "crypto/primitives/aes_gcm.h"
#include "tests/crypto/cipher_test_util.h"

namespace {

// Skips a test where this CPU cannot run the code under test.
#define REQUIRE_GCM()                                                   \
    do {                                                                \
        if (!AesGcm_Available()) GTEST_SKIP() << "no AES-NI/PCLMULQDQ"; \
    } while (0)

struct Example {
    const char* key;
    const char* iv;
    const char* aad;
    const char* plain;
    const char* cipher;
    const char* tag;
};

// Test cases 1-5 and 16 of the GCM paper (McGrew and Viega).
const Example kExamples[] = {
    {"00000000000000000000000000000000", "000000000000000000000000", "", "", "", "58e2fccefa7e3061367f1d57a4e7455a"},
    {"00000000000000000000000000000000", "000000000000000000000000", "", "00000000000000000000000000000000",
     "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
    {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
     "57ba637b391aafd255",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac97"
     "3d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
     "57ba637b39",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac97"
     "3d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    // An 8-byte IV: the counter block comes from GHASH.
    {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbad", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
     "57ba637b39",
     "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c742373806900e49f24b22b097544d4896b424989b5e1ebac0f07"
     "c23f4598",
     "3612d2e79e3b0785561be14aaca2fccb"},
    {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
     "57ba637b39",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
     "bcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(AesGcm, PublishedExamples) {
    REQUIRE_GCM();
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.cipher);
        const Bytes key = FromHex(e.key), iv = FromHex(e.iv), aad = FromHex(e.aad), plain = FromHex(e.plain);
        AesGcmContext ctx;
        ASSERT_EQ(AesGcm_SetKey(&ctx, key.data(), int(key.size())), 1);
        Bytes out(plain.size());
        uint8_t tag[16];
        AesGcm_Encrypt(&ctx, iv.data(), iv.size(), aad.data(), aad.size(), plain.data(), plain.size(), out.data(), tag);
        EXPECT_EQ(ToHex(out), e.cipher);
        EXPECT_EQ(ToHex(tag, 16), e.tag);
        Bytes back(out.size());
        EXPECT_TRUE(AesGcm_Decrypt(&ctx, iv.data(), iv.size(), aad.data(), aad.size(), out.data(), out.size(),
                                   back.data(), tag));
        EXPECT_EQ(back, plain);
        AesGcm_Wipe(&ctx);
    }
}

// Random cases against mbed TLS: every length 0..300 (all tails and block
// groups), then long ones up to 70000 bytes, keys of 16, 24 and 32 bytes,
// 12-byte and other IVs, AADs of 0..40 bytes. Decryption in place and apart;
// one changed bit of tag, ciphertext, AAD or IV is refused and the output
// keeps its bytes.
TEST(AesGcm, MatchesMbedTlsAndRefusesChanges) {
    REQUIRE_GCM();
    std::mt19937 rng(20261215);
    auto bytes = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = uint8_t(rng());
        return b;
    };
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {1023u, 1024u, 4096u, 16383u, 16384u, 16400u, 65535u, 70000u}) lengths.push_back(n);
    for (int i = 0; i < 12; ++i) lengths.push_back(rng() % 70001);
    int round = 0;
    for (const size_t n : lengths) {
        ++round;
        const int keyBytes = round % 3 == 0 ? 24 : round % 2 == 0 ? 32 : 16;
        const size_t ivLength = round % 7 == 0 ? 1 + rng() % 40 : 12;
        const Bytes key = bytes(size_t(keyBytes)), iv = bytes(ivLength), aad = bytes(rng() % 41), plain = bytes(n);
        SCOPED_TRACE(testing::Message() << "length " << n << " key " << keyBytes << " iv " << ivLength << " aad "
                                        << aad.size());
        mbedtls_gcm_context oracle;
        mbedtls_gcm_init(&oracle);
        ASSERT_EQ(mbedtls_gcm_setkey(&oracle, MBEDTLS_CIPHER_ID_AES, key.data(), unsigned(keyBytes * 8)), 0);
        Bytes want(n);
        uint8_t wantTag[16];
        ASSERT_EQ(mbedtls_gcm_crypt_and_tag(&oracle, MBEDTLS_GCM_ENCRYPT, n, iv.data(), iv.size(), aad.data(),
                                            aad.size(), plain.data(), want.data(), 16, wantTag),
                  0);
        mbedtls_gcm_free(&oracle);

        AesGcmContext ctx;
        ASSERT_EQ(AesGcm_SetKey(&ctx, key.data(), keyBytes), 1);
        Bytes got(n);
        uint8_t tag[16];
        AesGcm_Encrypt(&ctx, iv.data(), iv.size(), aad.data(), aad.size(), plain.data(), n, got.data(), tag);
        ASSERT_EQ(got, want);
        ASSERT_EQ(ToHex(tag, 16), ToHex(wantTag, 16));

        Bytes inPlace = want;
        ASSERT_TRUE(
            AesGcm_Decrypt(&ctx, iv.data(), iv.size(), aad.data(), aad.size(), inPlace.data(), n, inPlace.data(), tag));
        ASSERT_EQ(inPlace, plain);

        // Changes, each refused with the output left as it was.
        uint8_t badTag[16];
        std::memcpy(badTag, tag, 16);
        badTag[rng() % 16] ^= uint8_t(1u << (rng() % 8));
        Bytes kept = want;
        EXPECT_FALSE(
            AesGcm_Decrypt(&ctx, iv.data(), iv.size(), aad.data(), aad.size(), kept.data(), n, kept.data(), badTag));
        EXPECT_EQ(kept, want);
        if (n > 0) {
            Bytes badCipher = want;
            badCipher[rng() % n] ^= uint8_t(1u << (rng() % 8));
            Bytes out(n, 0x5a);
            EXPECT_FALSE(AesGcm_Decrypt(&ctx, iv.data(), iv.size(), aad.data(), aad.size(), badCipher.data(), n,
                                        out.data(), tag));
            EXPECT_EQ(out, Bytes(n, 0x5a));
        }
        if (!aad.empty()) {
            Bytes badAad = aad;
            badAad[rng() % badAad.size()] ^= 0x80;
            EXPECT_FALSE(AesGcm_Decrypt(&ctx, iv.data(), iv.size(), badAad.data(), badAad.size(), kept.data(), n,
                                        kept.data(), tag));
        }
        Bytes badIv = iv;
        badIv[rng() % badIv.size()] ^= 0x01;
        EXPECT_FALSE(
            AesGcm_Decrypt(&ctx, badIv.data(), badIv.size(), aad.data(), aad.size(), kept.data(), n, kept.data(), tag));
        EXPECT_EQ(kept, want);
        AesGcm_Wipe(&ctx);
    }
}

TEST(AesGcm, RefusesKeysItCannotRun) {
    AesGcmContext ctx;
    const uint8_t key[32] = {};
    EXPECT_EQ(AesGcm_SetKey(&ctx, key, 20), 0);
    EXPECT_EQ(ctx.ready, 0);
    // Forced off (as on a CPU without the instructions): no key is set and
    // nothing is deciphered.
    EXPECT_EQ(AesGcm_SetHardwareEnabled(0), 0);
    EXPECT_EQ(AesGcm_SetKey(&ctx, key, 16), 0);
    uint8_t buf[16] = {}, tag[16] = {};
    EXPECT_FALSE(AesGcm_Decrypt(&ctx, key, 12, nullptr, 0, buf, 16, buf, tag));
    AesGcm_SetHardwareEnabled(1);
}

}  // namespace
