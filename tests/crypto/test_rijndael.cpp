// Rijndael reference interface: FIPS-197 through key and cipher instances,
// the result codes, CBC and CFB-1 chaining (against openssl enc), padding
// and the round-limited form.

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/primitives/rijndael.h"
#include "tests/crypto/cipher_test_util.h"

namespace {

// The FIPS-197 Appendix C key of 32 bytes. Because the 128- and 192-bit cases match the published
// results with this same buffer, Rijndael_MakeKey reads only its first bits/8 bytes.
const Bytes kFipsKey = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const Bytes kFipsPlain = FromHex("00112233445566778899aabbccddeeff");

// Builds an encrypt schedule and a decrypt schedule from one key. EXPECT records a failed MakeKey,
// but the object is still constructed.
struct Keys {
    RijndaelKeyInstance enc{}, dec{};
    explicit Keys(const Bytes& key, int bits = 128) {
        EXPECT_EQ(Rijndael_MakeKey(&enc, kRijndaelDirEncrypt, bits, key.data()), kRijndaelOk);
        EXPECT_EQ(Rijndael_MakeKey(&dec, kRijndaelDirDecrypt, bits, key.data()), kRijndaelOk);
    }
};

}  // namespace

TEST(Rijndael, Fips197ExamplesInEcb) {
    const struct {
        int bits;
        const char* cipher;
    } cases[] = {{128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                 {192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                 {256, "8ea2b7ca516745bfeafc49904b496089"}};
    for (const auto& c : cases) {
        Keys k(kFipsKey, c.bits);
        // The round count is bits/32 + 6: 10 for 128 bits, 12 for 192 and 14 for 256.
        EXPECT_EQ(k.enc.rounds, c.bits / 32 + 6);
        RijndaelCipherInstance ci{};
        ASSERT_EQ(Rijndael_CipherInit(&ci, kRijndaelModeEcb, nullptr), kRijndaelOk);
        uint8_t out[16], back[16];
        // Lengths are in bits, and the return value is the number of bits processed, here one
        // 128-bit block.
        EXPECT_EQ(Rijndael_BlockEncrypt(&ci, &k.enc, kFipsPlain.data(), 128, out), 128);
        EXPECT_EQ(ToHex(out, 16), c.cipher);
        EXPECT_EQ(Rijndael_BlockDecrypt(&ci, &k.dec, out, 128, back), 128);
        EXPECT_EQ(ToHex(back, 16), ToHex(kFipsPlain));
    }
}

TEST(Rijndael, ResultCodes) {
    RijndaelKeyInstance key{};
    EXPECT_EQ(Rijndael_MakeKey(nullptr, 0, 128, kFipsKey.data()), kRijndaelBadKeyInstance);
    // Only directions 0 and 1 are accepted; 2 and -1 are rejected.
    EXPECT_EQ(Rijndael_MakeKey(&key, 2, 128, kFipsKey.data()), kRijndaelBadKeyDir);
    EXPECT_EQ(Rijndael_MakeKey(&key, -1, 128, kFipsKey.data()), kRijndaelBadKeyDir);
    // A key size of 100 bits is refused as bad key material. The direction has already been
    // recorded, but rounds stays 0.
    EXPECT_EQ(Rijndael_MakeKey(&key, 1, 100, kFipsKey.data()), kRijndaelBadKeyMat);
    EXPECT_EQ(key.direction, 1);  // stored before the key size is checked
    EXPECT_EQ(key.rounds, 0);
    EXPECT_EQ(Rijndael_MakeKey(&key, 0, 128, nullptr), kRijndaelBadKeyMat);

    RijndaelCipherInstance ci{};
    // Mode values 0 and 4 are rejected, so the valid modes lie between them.
    EXPECT_EQ(Rijndael_CipherInit(&ci, 0, nullptr), kRijndaelBadCipherMode);
    EXPECT_EQ(Rijndael_CipherInit(&ci, 4, nullptr), kRijndaelBadCipherMode);
    // In CBC, CipherInit copies the 16 given bytes into ci.iv.
    EXPECT_EQ(Rijndael_CipherInit(&ci, kRijndaelModeCbc, kFipsPlain.data()), kRijndaelOk);
    EXPECT_EQ(ToHex(ci.iv, 16), ToHex(kFipsPlain));

    uint8_t buf[32] = {}, out[32];
    // A key whose MakeKey failed is no key.
    EXPECT_EQ(Rijndael_BlockEncrypt(&ci, &key, buf, 128, out), kRijndaelBadCipherState);

    Keys k(kFipsKey);
    // A key of the wrong direction, or a null instance or key, is reported as a bad cipher state.
    EXPECT_EQ(Rijndael_BlockEncrypt(&ci, &k.dec, buf, 128, out), kRijndaelBadCipherState);
    EXPECT_EQ(Rijndael_BlockEncrypt(nullptr, &k.enc, buf, 128, out), kRijndaelBadCipherState);
    EXPECT_EQ(Rijndael_BlockEncrypt(&ci, nullptr, buf, 128, out), kRijndaelBadCipherState);
    EXPECT_EQ(Rijndael_BlockDecrypt(&ci, &k.enc, buf, 128, out), kRijndaelBadCipherState);
    // 120 bits is no whole block, so nothing is done and the call returns 0. Zero bits and a null
    // input also return 0.
    EXPECT_EQ(Rijndael_BlockEncrypt(&ci, &k.enc, buf, 120, out), 0);
    EXPECT_EQ(Rijndael_BlockEncrypt(&ci, &k.enc, buf, 0, out), 0);
    EXPECT_EQ(Rijndael_BlockEncrypt(&ci, &k.enc, nullptr, 128, out), 0);
    // 256 bits is two blocks. 300 bits rounds down to the same two whole blocks, so the call
    // returns 256.
    EXPECT_EQ(Rijndael_BlockEncrypt(&ci, &k.enc, buf, 256, out), 256);
    EXPECT_EQ(Rijndael_BlockEncrypt(&ci, &k.enc, buf, 300, out), 256);

    RijndaelCipherInstance cfb{};
    Rijndael_CipherInit(&cfb, kRijndaelModeCfb1, nullptr);
    // Padded encryption and decryption refuse a CFB-1 instance.
    EXPECT_EQ(Rijndael_PadEncrypt(&cfb, &k.enc, buf, 16, out), kRijndaelBadCipherState);
    EXPECT_EQ(Rijndael_PadDecrypt(&cfb, &k.dec, buf, 16, out), kRijndaelBadCipherState);
    // CFB-1 deciphers with a key of either direction.
    EXPECT_EQ(Rijndael_BlockDecrypt(&cfb, &k.enc, buf, 128, out), 128);
    // A mode overwritten after CipherInit is caught when the block calls run, not only at init.
    ci.mode = 7;
    EXPECT_EQ(Rijndael_BlockEncrypt(&ci, &k.enc, buf, 128, out), kRijndaelBadCipherState);
    EXPECT_EQ(Rijndael_BlockDecrypt(&ci, &k.dec, buf, 128, out), kRijndaelBadCipherState);
}

TEST(Rijndael, CbcMatchesOpensslAndChainsOnlyWhenDeciphering) {
    const auto vectors = LoadVectors("aes_openssl.txt");
    int checked = 0;
    for (const auto& v : vectors) {
        // Only CBC rows of at least two blocks are used, so the second-block check below has a
        // chained block to compare against.
        if (v.name != "cbc" || v.plain.size() < 32) continue;
        SCOPED_TRACE(ToHex(v.key));
        // The key size in bits comes from the key's byte length: 16, 24 or 32 bytes gives 128, 192
        // or 256.
        const int bits = int(v.key.size()) * 8;
        Keys k(v.key, bits);
        const int n = int(v.plain.size());
        RijndaelCipherInstance ci{};
        Rijndael_CipherInit(&ci, kRijndaelModeCbc, v.iv.data());
        Bytes out(n);
        EXPECT_EQ(Rijndael_BlockEncrypt(&ci, &k.enc, v.plain.data(), 8 * n, out.data()), 8 * n);
        EXPECT_EQ(ToHex(out), ToHex(v.cipher));
        EXPECT_EQ(ToHex(ci.iv, 16), ToHex(v.iv));  // enciphering leaves the IV alone

        // Enciphering block by block restarts from the IV every call.
        Bytes second(16);
        // Block 2 alone chains from the IV rather than from block 1's ciphertext, so it cannot
        // match ciphertext block 2.
        Rijndael_BlockEncrypt(&ci, &k.enc, v.plain.data() + 16, 128, second.data());
        EXPECT_NE(ToHex(second), ToHex(v.cipher.data() + 16, 16));

        // Deciphering carries the IV from call to call.
        Bytes back(n);
        // One block per call: each decryption leaves its ciphertext block in ci.iv for the next.
        // That is why ci.iv ends as the last ciphertext block.
        for (int i = 0; i < n; i += 16) {
            EXPECT_EQ(Rijndael_BlockDecrypt(&ci, &k.dec, v.cipher.data() + i, 128, back.data() + i), 128);
        }
        EXPECT_EQ(ToHex(back), ToHex(v.plain));
        EXPECT_EQ(ToHex(ci.iv, 16), ToHex(v.cipher.data() + n - 16, 16));
        ++checked;
    }
    // More than ten rows must have passed the filter, so the test cannot pass vacuously.
    EXPECT_GT(checked, 10);
}

TEST(Rijndael, Cfb1MatchesOpensslAndRunsOn) {
    const auto vectors = LoadVectors("rijndael_cfb1_openssl.txt");
    ASSERT_EQ(vectors.size(), 12u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(ToHex(v.key));
        const int bits = int(v.key.size()) * 8;
        Keys k(v.key, bits);
        const int n = int(v.plain.size());
        RijndaelCipherInstance ci{};
        Rijndael_CipherInit(&ci, kRijndaelModeCfb1, v.iv.data());
        Bytes out(n);
        // Block by block: the IV runs on inside the instance.
        for (int i = 0; i < n; i += 16) {
            EXPECT_EQ(Rijndael_BlockEncrypt(&ci, &k.enc, v.plain.data() + i, 128, out.data() + i), 128);
        }
        EXPECT_EQ(ToHex(out), ToHex(v.cipher));
        // The IV is reset before deciphering, because encryption left the instance mid-stream. The
        // whole ciphertext then goes through in one call, using the decrypt-direction key.
        Rijndael_CipherInit(&ci, kRijndaelModeCfb1, v.iv.data());
        Bytes back(n);
        EXPECT_EQ(Rijndael_BlockDecrypt(&ci, &k.dec, v.cipher.data(), 8 * n, back.data()), 8 * n);
        EXPECT_EQ(ToHex(back), ToHex(v.plain));
    }
}

TEST(Rijndael, PaddedEncryptionAndItsErrors) {
    Keys k(kFipsKey);
    for (int mode : {kRijndaelModeEcb, kRijndaelModeCbc}) {
        SCOPED_TRACE(mode);
        for (int len : {1, 5, 15, 16, 17, 40}) {
            Bytes plain(len);
            for (int i = 0; i < len; ++i) plain[i] = uint8_t(i * 3 + len);
            RijndaelCipherInstance ci{};
            Rijndael_CipherInit(&ci, mode, kFipsPlain.data());
            // Padding always adds 1 to 16 bytes, so a whole extra block follows a multiple of 16.
            // For example, len 15 gives 16, while len 16 and len 17 both give 32, and len 40 gives
            // 48.
            const int expected = 16 * (len / 16 + 1);
            Bytes out(expected);
            ASSERT_EQ(Rijndael_PadEncrypt(&ci, &k.enc, plain.data(), len, out.data()), expected);

            // Same as the block encryption of the explicitly padded text.
            Bytes padded = plain;
            const int p = expected - len;
            // p bytes, each of value p, are appended. For example, len 5 gets eleven bytes of
            // 0x0b.
            padded.insert(padded.end(), p, uint8_t(p));
            Bytes ref(expected);
            // ref uses the same instance after PadEncrypt. In CBC, the match therefore also shows
            // that PadEncrypt started from, and left, the IV set by CipherInit.
            Rijndael_BlockEncrypt(&ci, &k.enc, padded.data(), 8 * expected, ref.data());
            EXPECT_EQ(ToHex(out), ToHex(ref));

            Bytes back(expected, 0xcc);
            // The return value is the plaintext length with the padding removed.
            EXPECT_EQ(Rijndael_PadDecrypt(&ci, &k.dec, out.data(), expected, back.data()), len);
            EXPECT_EQ(ToHex(back.data(), len), ToHex(plain));
            for (int i = len; i < expected; ++i) EXPECT_EQ(back[i], 0xcc);  // padding is not written
        }
    }

    RijndaelCipherInstance ci{};
    Rijndael_CipherInit(&ci, kRijndaelModeEcb, nullptr);
    uint8_t out[32], back[32];
    EXPECT_EQ(Rijndael_PadEncrypt(&ci, &k.enc, kFipsPlain.data(), 16, out), 32);
    EXPECT_EQ(Rijndael_PadDecrypt(&ci, &k.dec, out, 32, back), 16);
    // Zero-length input gives 0 in both directions.
    EXPECT_EQ(Rijndael_PadEncrypt(&ci, &k.enc, kFipsPlain.data(), 0, out), 0);
    EXPECT_EQ(Rijndael_PadDecrypt(&ci, &k.dec, out, 0, back), 0);
    // 24 bytes is no multiple of the block size, so the data is rejected.
    EXPECT_EQ(Rijndael_PadDecrypt(&ci, &k.dec, out, 24, back), kRijndaelBadData);
    // A key of the wrong direction is refused, as in the block calls.
    EXPECT_EQ(Rijndael_PadEncrypt(&ci, &k.dec, kFipsPlain.data(), 16, out), kRijndaelBadCipherState);
    EXPECT_EQ(Rijndael_PadDecrypt(&ci, &k.enc, out, 32, back), kRijndaelBadCipherState);

    // Last plaintext bytes that are no valid padding: 0, 17, and 03 03 with a 02 before.
    for (const char* lastBlock :
         {"000102030405060708090a0b0c0d0e00", "000102030405060708090a0b0c0d0e11", "000102030405060708090a0b0c0d0203"}) {
        // The instance is ECB, so each block is encrypted on its own. Its decryption sees exactly
        // the listed last bytes.
        Bytes block = FromHex(lastBlock);
        uint8_t enc[16];
        Rijndael_BlockEncrypt(&ci, &k.enc, block.data(), 128, enc);
        EXPECT_EQ(Rijndael_PadDecrypt(&ci, &k.dec, enc, 16, back), kRijndaelBadData) << lastBlock;
    }
}

TEST(Rijndael, RoundLimitedCipher) {
    Keys k(kFipsKey);
    RijndaelCipherInstance ci{};
    Rijndael_CipherInit(&ci, kRijndaelModeEcb, nullptr);
    uint8_t out[16];
    // FIPS-197 Appendix C.1: the state after the initial key addition and after round 1.
    EXPECT_EQ(Rijndael_CipherUpdateRounds(&ci, &k.enc, kFipsPlain.data(), 16, out, 0), kRijndaelOk);
    EXPECT_EQ(ToHex(out, 16), "00102030405060708090a0b0c0d0e0f0");
    Rijndael_CipherUpdateRounds(&ci, &k.enc, kFipsPlain.data(), 16, out, 1);
    EXPECT_EQ(ToHex(out, 16), "89d810e8855ace682d1843d8cb128fe4");
    Rijndael_CipherUpdateRounds(&ci, &k.enc, kFipsPlain.data(), 16, out, 10);
    EXPECT_EQ(ToHex(out, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    // Past the last full round without reaching the round count: no final round.
    uint8_t nine[16], many[16];
    Rijndael_CipherUpdateRounds(&ci, &k.enc, kFipsPlain.data(), 16, nine, 9);
    // 11 exceeds this key's 10 rounds, and the output equals the 9-round result.
    Rijndael_CipherUpdateRounds(&ci, &k.enc, kFipsPlain.data(), 16, many, 11);
    EXPECT_EQ(ToHex(nine, 16), ToHex(many, 16));

    const Bytes cipher = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    // The decrypt schedule run for all 10 rounds inverts the FIPS ciphertext back to the
    // plaintext.
    Rijndael_CipherUpdateRounds(&ci, &k.dec, cipher.data(), 16, out, 10);
    EXPECT_EQ(ToHex(out, 16), ToHex(kFipsPlain));

    EXPECT_EQ(Rijndael_CipherUpdateRounds(nullptr, &k.enc, kFipsPlain.data(), 16, out, 1), kRijndaelBadCipherState);
    RijndaelKeyInstance odd = k.enc;
    // A direction outside 0 and 1, set after MakeKey, is rejected here as a bad key direction.
    odd.direction = 5;
    EXPECT_EQ(Rijndael_CipherUpdateRounds(&ci, &odd, kFipsPlain.data(), 16, out, 1), kRijndaelBadKeyDir);
}

TEST(Rijndael, PadDecryptOfArbitraryInputStaysInItsBuffers) {
    Keys k(kFipsKey);
    uint32_t seed = 12345;
    auto next = [&seed] {
        // A linear congruential generator with a fixed seed, so every run feeds the same bytes.
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    int valid = 0;
    for (int trial = 0; trial < 400; ++trial) {
        // Input sizes cycle through 16, 32, 48 and 64 bytes.
        const int n = 16 * (1 + trial % 4);
        Bytes in(n), out(n);  // exact sizes: any overrun would be caught
        for (auto& b : in) b = next();
        RijndaelCipherInstance ci{};
        // Odd trials use CBC and even trials use ECB.
        Rijndael_CipherInit(&ci, trial % 2 ? kRijndaelModeCbc : kRijndaelModeEcb, nullptr);
        const int r = Rijndael_PadDecrypt(&ci, &k.dec, in.data(), n, out.data());
        if (r != kRijndaelBadData) {
            // Any accepted result strips 1 to 16 bytes of padding from the last block, so it lies
            // between n-16 and n-1.
            EXPECT_GE(r, n - 16);
            EXPECT_LT(r, n);
            ++valid;
        }
    }
    EXPECT_GT(valid, 0);  // about one in 256 random blocks ends in 01
}
