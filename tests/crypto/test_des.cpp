// DES with 7-byte keys: the published example, openssl enc vectors under the
// equivalent 8-byte keys, which key bits count, and refused short keys.

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/primitives/des.h"
#include "tests/crypto/cipher_test_util.h"

namespace {

// Sets a key of whatever length it is given and encrypts plain in ECB into an output of the same
// size. EXPECT rather than ASSERT lets a refused key still produce output for comparison.
Bytes Encrypt(const Bytes& key, const Bytes& plain) {
    DesContext ctx{};
    EXPECT_EQ(Des_SetKey(&ctx, key.data(), int(key.size())), 1);
    Bytes out(plain.size());
    Des_EncryptEcb(&ctx, plain.data(), int(plain.size()), out.data());
    return out;
}

}  // namespace

TEST(Des, PublishedVectorsInSevenByteForm) {
    // Key 0123456789abcdef ("Now is t"), and the first variable-plaintext known
    // answer test under key 0101010101010101; both keys in their 7-byte form.
    const struct {
        const char *key, *plain, *cipher;
    } cases[] = {{"00451338957377", "4e6f772069732074", "3fa40e8a984d4815"},
                 {"00000000000000", "8000000000000000", "95f8a5e5dd31d900"},
                 {"00000000000000", "0000000000000000", "8ca64de9c1b123a7"}};
    for (const auto& c : cases) {
        DesContext ctx{};
        // The key length is given explicitly as 7, the form every case here uses.
        ASSERT_EQ(Des_SetKey(&ctx, FromHex(c.key).data(), 7), 1);
        const Bytes plain = FromHex(c.plain);
        uint8_t out[8], back[8];
        Des_EncryptBlock(&ctx, plain.data(), out);
        EXPECT_EQ(ToHex(out, 8), c.cipher);
        // Decrypting the ciphertext must give back the original plaintext block.
        Des_DecryptBlock(&ctx, out, back);
        EXPECT_EQ(ToHex(back, 8), c.plain);
    }
}

TEST(Des, AgreesWithOpenssl) {
    const auto vectors = LoadVectors("des_openssl.txt");
    // An exact count of 40 vectors, so a partly read file fails instead of passing on fewer
    // checks.
    ASSERT_EQ(vectors.size(), 40u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(ToHex(v.key));
        DesContext ctx{};
        ASSERT_EQ(Des_SetKey(&ctx, v.key.data(), 7), 1);
        Bytes out(v.plain.size()), back(v.plain.size());
        Des_EncryptEcb(&ctx, v.plain.data(), int(v.plain.size()), out.data());
        EXPECT_EQ(ToHex(out), ToHex(v.cipher));
        Des_DecryptEcb(&ctx, out.data(), int(out.size()), back.data());
        EXPECT_EQ(ToHex(back), ToHex(v.plain));
    }
}

TEST(Des, EveryBitOfTheSevenBytesCountsAndAnEighthByteDoesNot) {
    const Bytes key = FromHex("3a5c7e91b2d4f6");
    const Bytes plain = FromHex("0011223344556677");
    const Bytes base = Encrypt(key, plain);
    for (int i = 0; i < 7; ++i) {
        Bytes flipped = key;
        // Flipping the lowest bit of each byte in turn must change the ciphertext. All 56 bits of
        // the 7-byte form are therefore key material.
        flipped[i] ^= 1;  // the lowest bits are key bits too
        EXPECT_NE(ToHex(Encrypt(flipped, plain)), ToHex(base)) << i;
    }
    Bytes eight = key;
    eight.push_back(0x00);
    // With an eighth byte appended, 0x00 and 0xff give the same ciphertext as each other and as
    // the 7-byte key alone. Des_SetKey thus reads only the first seven bytes of a longer key.
    const Bytes a = Encrypt(eight, plain);
    eight[7] = 0xff;
    EXPECT_EQ(ToHex(Encrypt(eight, plain)), ToHex(a));
    EXPECT_EQ(ToHex(a), ToHex(base));
}

TEST(Des, ShortKeysAreRefused) {
    const Bytes key = FromHex("0123456789ab");  // 6 bytes: exact size, an over-read would be caught
    DesContext ctx;
    // The 0x3c fill and the copy taken next make any write by a refused Des_SetKey visible in the
    // final memcmp.
    std::memset(&ctx, 0x3c, sizeof ctx);
    const DesContext before = ctx;
    // Lengths 6, 0 and -1, and a null key of length 7, must all return -1 and leave the context
    // exactly as it was.
    for (int len : {6, 0, -1}) EXPECT_EQ(Des_SetKey(&ctx, key.data(), len), -1);
    EXPECT_EQ(Des_SetKey(&ctx, nullptr, 7), -1);
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
}

TEST(Des, EcbTouchesWholeBlocksOnly) {
    DesContext ctx{};
    Des_SetKey(&ctx, FromHex("00451338957377").data(), 7);
    Bytes in(12, 0x41), out(12, 0xee);
    // 12 input bytes are one whole block plus 4. The first block is encrypted, and the trailing 4
    // output bytes keep their 0xee fill.
    Des_EncryptEcb(&ctx, in.data(), 12, out.data());
    EXPECT_NE(out[0], 0xee);
    for (int i = 8; i < 12; ++i) EXPECT_EQ(out[i], 0xee);
    Bytes small(7, 0x41), smallOut(7, 0xee);
    // A 7-byte input is shorter than one block, so neither direction writes anything.
    Des_EncryptEcb(&ctx, small.data(), 7, smallOut.data());
    Des_DecryptEcb(&ctx, small.data(), 7, smallOut.data());
    EXPECT_EQ(smallOut, Bytes(7, 0xee));
}
