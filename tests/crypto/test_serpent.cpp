// Serpent: the published vector, the nettle oracle for keys of 16 to 32
// bytes, and the padding of short keys.

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/primitives/serpent.h"
#include "tests/crypto/cipher_test_util.h"

namespace {

// Keys a context with keyLength, which counts bytes, and requires SetKey to return 1. It encrypts
// one 16-byte block, then decrypts the result with the same context and compares it with the
// input, so every caller also checks Serpent_Decrypt.
Bytes Encrypt(const Bytes& key, int keyLength, const Bytes& plain) {
    SerpentContext ctx{};
    EXPECT_EQ(Serpent_SetKey(key.data(), keyLength, &ctx), 1);
    Bytes out(16);
    Serpent_Encrypt(plain.data(), out.data(), &ctx);
    Bytes back(16);
    Serpent_Decrypt(out.data(), back.data(), &ctx);
    EXPECT_EQ(ToHex(back), ToHex(plain));
    return out;
}

}  // namespace

TEST(Serpent, PublishedVector) {
    Bytes key(16, 0);
    key[0] = 0x80;
    EXPECT_EQ(ToHex(Encrypt(key, 16, Bytes(16, 0))), "264e5481eff42a4606abda06c0bfda3d");
}

// Each oracle vector is keyed with its own byte length. The exact count of 51 makes a vector file
// that gained or lost entries fail here rather than pass with fewer checks.
TEST(Serpent, AgreesWithNettle) {
    const auto vectors = NettleVectors("serpent");
    ASSERT_EQ(vectors.size(), 51u);
    for (const auto& v : vectors) {
        EXPECT_EQ(ToHex(Encrypt(v.key, int(v.key.size()), v.plain)), ToHex(v.cipher)) << ToHex(v.key);
    }
}

TEST(Serpent, ShortKeysArePaddedWithOneBitAfterTheirLastByte) {
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    // A 17-byte key must encrypt like the 32-byte key made of its 17 bytes, one 0x01 byte, then 14
    // zero bytes.
    Bytes key17(17);
    for (int i = 0; i < 17; ++i) key17[i] = uint8_t(0x10 + i);
    Bytes explicitPad = key17;
    explicitPad.push_back(0x01);
    explicitPad.resize(32, 0x00);
    const Bytes a = Encrypt(key17, 17, plain);
    EXPECT_EQ(ToHex(a), ToHex(Encrypt(explicitPad, 32, plain)));
    Bytes changed = key17;
    changed[16] ^= 0x80;  // the last byte counts
    EXPECT_NE(ToHex(Encrypt(changed, 17, plain)), ToHex(a));

    // A length of 0 must read no key byte. Its key is the padding alone: 0x01 followed by 31
    // zeros.
    Bytes empty(1, 0);
    Bytes onlyPad(32, 0);
    onlyPad[0] = 0x01;
    EXPECT_EQ(ToHex(Encrypt(empty, 0, plain)), ToHex(Encrypt(onlyPad, 32, plain)));
}

// Keying with length 40 must give the same cipher as keying the same buffer with length 32, so
// bytes 32 to 39 have no effect.
TEST(Serpent, OnlyThe32FirstKeyBytesCount) {
    Bytes key40(40);
    for (int i = 0; i < 40; ++i) key40[i] = uint8_t(i * 7);
    const Bytes plain(16, 0x42);
    EXPECT_EQ(ToHex(Encrypt(key40, 40, plain)), ToHex(Encrypt(key40, 32, plain)));
}

// The context is filled with 0x11 first, so the memcmp shows that a refused call returns -1
// without writing any byte of it.
TEST(Serpent, NegativeLengthIsRefused) {
    SerpentContext ctx;
    std::memset(&ctx, 0x11, sizeof ctx);
    const SerpentContext before = ctx;
    const Bytes key(16, 1);
    EXPECT_EQ(Serpent_SetKey(key.data(), -1, &ctx), -1);
    EXPECT_EQ(Serpent_SetKey(nullptr, 16, &ctx), -1);
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
}
