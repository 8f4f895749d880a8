// Table-driven AES: FIPS-197 examples, the SP 800-38A and random vectors of
// openssl enc in ECB, CBC and CFB-128, and the chaining rules of the modes.

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/primitives/aes.h"
#include "tests/crypto/cipher_test_util.h"

namespace {

// One 32-byte key; the 16- and 24-byte cases use its leading bytes.
const Bytes kFipsKey = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const Bytes kFipsPlain = FromHex("00112233445566778899aabbccddeeff");

// keySize is passed to the key setup as given, so the table expects the same result for 16 and
// 128, 24 and 192, and 32 and 256; keyBytes alone gives the round count, e.g. 24 / 4 + 6 = 12.
struct FipsCase {
    int keySize;
    int keyBytes;
    const char* cipher;
};
const FipsCase kFipsCases[] = {
    {16, 16, "69c4e0d86a7b0430d8cdb78070b4c55a"},  {24, 24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {32, 32, "8ea2b7ca516745bfeafc49904b496089"},  {128, 16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {192, 24, "dda97ca4864cdfe06eaf70a0ec0d7191"}, {256, 32, "8ea2b7ca516745bfeafc49904b496089"},
};

// Picks the mode by substring of the vector name; any name with neither "ecb" nor "cbc", such as
// "sp800-38a-cfb", falls to CFB-128.
int ModeOf(const std::string& name) {
    if (name.find("ecb") != std::string::npos) return kAesModeEcb;
    if (name.find("cbc") != std::string::npos) return kAesModeCbc;
    return kAesModeCfb128;
}

// Every test runs on the AES-NI path (where the CPU has it) and on the
// table-driven path.
class AesPath : public ::testing::TestWithParam<bool> {
protected:
    // The setter returns the path now active: asking for tables must give 0, and asking for
    // hardware must give 1 only where the CPU reports AES support; otherwise any answer is
    // accepted.
    void SetUp() override {
        const int active = Aes_SetHardwareEnabled(GetParam() ? 1 : 0);
        if (!GetParam()) {
            ASSERT_EQ(active, 0);
        } else if (__builtin_cpu_supports("aes")) {
            ASSERT_EQ(active, 1);
        }
    }
    // Switches the hardware path back on after each test, whichever parameter it ran with.
    void TearDown() override { Aes_SetHardwareEnabled(1); }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Aes, AesPath, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Hardware" : "Tables"; });

// Enciphers and deciphers the block in place; the flag 1 enciphers and 0 deciphers.
TEST_P(AesPath, Fips197ExamplesEncipherAndDecipherInPlace) {
    for (const auto& c : kFipsCases) {
        SCOPED_TRACE(c.keySize);
        AesContext enc{}, dec{};
        ASSERT_EQ(Aes_SetKeyEnc(&enc, kFipsKey.data(), c.keySize), 1);
        ASSERT_EQ(Aes_SetKeyDec(&dec, kFipsKey.data(), c.keySize), 1);
        EXPECT_EQ(enc.rounds, c.keyBytes / 4 + 6);
        EXPECT_EQ(dec.rounds, enc.rounds);
        uint8_t block[16];
        std::memcpy(block, kFipsPlain.data(), 16);
        Aes_CryptBlock(&enc, 1, block, block);
        EXPECT_EQ(ToHex(block, 16), c.cipher);
        Aes_CryptBlock(&dec, 0, block, block);
        EXPECT_EQ(ToHex(block, 16), ToHex(kFipsPlain));
    }
}

// The context is filled with 0xa5 and compared byte for byte after both calls, so a size refused
// with -1 must leave every field unwritten.
TEST_P(AesPath, UnsupportedKeySizesLeaveTheContextAlone) {
    for (int size : {0, -16, 15, 20, 33, 64, 127, 512}) {
        AesContext ctx;
        std::memset(&ctx, 0xa5, sizeof ctx);
        AesContext before = ctx;
        EXPECT_EQ(Aes_SetKeyEnc(&ctx, kFipsKey.data(), size), -1) << size;
        EXPECT_EQ(Aes_SetKeyDec(&ctx, kFipsKey.data(), size), -1) << size;
        EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0) << size;
    }
}

// A zero-initialised context carries no schedule; neither the single-block call nor the 32-byte
// CBC call may write out, which is checked against its 0x5a fill.
TEST_P(AesPath, UnkeyedContextWritesNothing) {
    AesContext ctx{};
    uint8_t in[32] = {1, 2, 3}, out[32];
    std::memset(out, 0x5a, sizeof out);
    Aes_CryptBlock(&ctx, 1, in, out);
    uint8_t iv[16] = {};
    Aes_EncryptMode(&ctx, kAesModeCbc, in, 32, out, iv);
    for (uint8_t b : out) EXPECT_EQ(b, 0x5a);
}

// More than 100 lines must load; an IV of "-" loads as empty and is replaced by 16 zero bytes.
TEST_P(AesPath, AgreesWithOpensslInEveryModeAndKeySize) {
    const auto vectors = LoadVectors("aes_openssl.txt");
    ASSERT_GT(vectors.size(), 100u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name + " " + ToHex(v.key));
        const int mode = ModeOf(v.name);
        const int n = int(v.plain.size());
        AesContext enc{}, dec{};
        ASSERT_EQ(Aes_SetKeyEnc(&enc, v.key.data(), int(v.key.size())), 1);
        // CFB deciphers with the encryption schedule.
        ASSERT_EQ(mode == kAesModeCfb128 ? Aes_SetKeyEnc(&dec, v.key.data(), int(v.key.size()))
                                         : Aes_SetKeyDec(&dec, v.key.data(), int(v.key.size())),
                  1);
        // The call updates this IV buffer; for CBC it must end as the last ciphertext block, e.g.
        // bytes 16 to 31 of a 32-byte message.
        Bytes iv = v.iv.empty() ? Bytes(16, 0) : v.iv;
        Bytes out(n);
        Aes_EncryptMode(&enc, mode, v.plain.data(), n, out.data(), iv.data());
        EXPECT_EQ(ToHex(out), ToHex(v.cipher));
        if (mode == kAesModeCbc) {
            EXPECT_EQ(ToHex(iv), ToHex(v.cipher.data() + n - 16, 16));
        }
        // Reloaded because encryption changed iv.
        iv = v.iv.empty() ? Bytes(16, 0) : v.iv;
        Bytes back(n);
        Aes_DecryptMode(&dec, mode, v.cipher.data(), n, back.data(), iv.data());
        EXPECT_EQ(ToHex(back), ToHex(v.plain));
    }
}

// Only rows with a 16-byte key count, and seen must be exactly 2, so each name has one such row in
// the file.
TEST_P(AesPath, Sp800_38aPublishedFirstBlocks) {
    // SP 800-38A F.2.1 (CBC-AES128) and F.3.13 (CFB128-AES128).
    const auto vectors = LoadVectors("aes_openssl.txt");
    int seen = 0;
    for (const auto& v : vectors) {
        if (v.key.size() != 16) continue;
        if (v.name == "sp800-38a-cbc") {
            EXPECT_EQ(ToHex(v.cipher.data(), 16), "7649abac8119b246cee98e9b12e9197d");
            ++seen;
        }
        if (v.name == "sp800-38a-cfb") {
            EXPECT_EQ(ToHex(v.cipher.data(), 16), "3b3fd92eb72dad20333449f8e83cfb4a");
            ++seen;
        }
    }
    EXPECT_EQ(seen, 2);
}

// One 48-byte call must equal three 16-byte calls that chain through the same IV buffer, and both
// must leave the same final IV.
TEST_P(AesPath, CbcInOneCallEqualsBlockByBlockAndDeciphersInPlace) {
    AesContext enc{}, dec{};
    Aes_SetKeyEnc(&enc, kFipsKey.data(), 32);
    Aes_SetKeyDec(&dec, kFipsKey.data(), 32);
    Bytes plain(48);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(7 * i + 1);
    const Bytes iv0 = FromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");

    Bytes whole(48), iv = iv0;
    Aes_CbcEncrypt(&enc, 1, 48, iv.data(), plain.data(), whole.data());

    Bytes pieces(48), iv2 = iv0;
    for (int i = 0; i < 3; ++i)
        Aes_EncryptMode(&enc, kAesModeCbc, plain.data() + 16 * i, 16, pieces.data() + 16 * i, iv2.data());
    EXPECT_EQ(ToHex(pieces), ToHex(whole));
    EXPECT_EQ(ToHex(iv2), ToHex(iv));

    Bytes buf = whole, iv3 = iv0;
    // Deciphering in place must still chain, so the IV ends as the last ciphertext block,
    // whole[32..47].
    Aes_CbcEncrypt(&dec, 0, 48, iv3.data(), buf.data(), buf.data());  // mode 0 deciphers
    EXPECT_EQ(ToHex(buf), ToHex(plain));
    EXPECT_EQ(ToHex(iv3), ToHex(whole.data() + 32, 16));
}

// Of 20 bytes only the first whole block is processed and bytes 16 to 19 keep 0xee; with 15 bytes
// nothing is written.
TEST_P(AesPath, EcbAndCbcLeaveAPartialLastBlockUntouched) {
    AesContext enc{};
    Aes_SetKeyEnc(&enc, kFipsKey.data(), 16);
    // Exact-size buffers: a read or write past 20 bytes would be caught.
    for (int mode : {kAesModeEcb, kAesModeCbc}) {
        Bytes in(20, 0x33);
        Bytes out(20, 0xee);
        Bytes iv(16, 0);
        Aes_EncryptMode(&enc, mode, in.data(), 20, out.data(), iv.data());
        EXPECT_NE(out[0], 0xee);
        for (int i = 16; i < 20; ++i) EXPECT_EQ(out[i], 0xee) << mode;
        Bytes small(15, 0x44), smallOut(15, 0xee);
        Aes_EncryptMode(&enc, mode, small.data(), 15, smallOut.data(), iv.data());
        EXPECT_EQ(smallOut, Bytes(15, 0xee));
    }
}

// pos is the offset inside the current keystream block: 20 bytes from 0 leave 20 mod 16 = 4, and
// 17 more give (4 + 17) mod 16 = 5. Deciphering also uses the encryption schedule.
TEST_P(AesPath, CfbPositionRunsOnAcrossCalls) {
    AesContext enc{};
    Aes_SetKeyEnc(&enc, kFipsKey.data(), 16);
    Bytes plain(37);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 13);
    const Bytes iv0 = FromHex("000102030405060708090a0b0c0d0e0f");

    Bytes once(37), iv = iv0;
    int32_t pos = 0;
    Aes_Cfb128(&enc, 1, 20, &pos, iv.data(), plain.data(), once.data());
    EXPECT_EQ(pos, 4);
    Aes_Cfb128(&enc, 1, 17, &pos, iv.data(), plain.data() + 20, once.data() + 20);
    EXPECT_EQ(pos, 5);

    Bytes whole(37), ivw = iv0;
    Aes_EncryptMode(&enc, kAesModeCfb128, plain.data(), 37, whole.data(), ivw.data());
    EXPECT_EQ(ToHex(once), ToHex(whole));

    Bytes back(37), ivb = iv0;
    int32_t bpos = 0;
    Aes_Cfb128(&enc, 0, 20, &bpos, ivb.data(), whole.data(), back.data());
    Aes_Cfb128(&enc, 0, 17, &bpos, ivb.data(), whole.data() + 20, back.data() + 20);
    EXPECT_EQ(ToHex(back), ToHex(plain));
}

// Modes -1, 3 and 99 and lengths 0 and -16 must write neither out nor iv.
TEST_P(AesPath, UnknownModesAndEmptyLengthsDoNothing) {
    AesContext enc{};
    Aes_SetKeyEnc(&enc, kFipsKey.data(), 16);
    Bytes in(32, 1), out(32, 0x77), iv(16, 9);
    for (int mode : {-1, 3, 99}) {
        Aes_EncryptMode(&enc, mode, in.data(), 32, out.data(), iv.data());
        Aes_DecryptMode(&enc, mode, in.data(), 32, out.data(), iv.data());
    }
    for (int len : {0, -16}) {
        for (int mode : {kAesModeEcb, kAesModeCbc, kAesModeCfb128}) {
            Aes_EncryptMode(&enc, mode, in.data(), len, out.data(), iv.data());
        }
    }
    EXPECT_EQ(out, Bytes(32, 0x77));
    EXPECT_EQ(iv, Bytes(16, 9));
}
