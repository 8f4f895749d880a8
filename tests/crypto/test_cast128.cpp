// CAST-128: RFC 2144 B.1, openssl enc and the nettle oracle, the 16-byte key rule.

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/primitives/cast128.h"
#include "tests/crypto/cipher_test_util.h"

namespace {

// Keys one context, then walks plain in 8-byte blocks. Each enciphered block is checked against
// the matching block of cipher and then deciphered back. A tail shorter than 8 bytes is never
// checked. A SetKey result other than 1 ends the helper before any block runs.
void ExpectRoundTrip(const Bytes& key, const Bytes& plain, const Bytes& cipher) {
    Cast128Context ctx{};
    ASSERT_EQ(Cast128_SetKey(&ctx, int(key.size()), key.data()), 1);
    // Written as i + 8 <= size so that a plain shorter than 8 bytes runs no iterations, where an
    // unsigned size - 8 would wrap around.
    for (size_t i = 0; i + 8 <= plain.size(); i += 8) {
        uint8_t out[8], back[8];
        Cast128_Encrypt(plain.data() + i, out, &ctx);
        // The key in hex goes into the failure message, so a failing vector among those loaded
        // from files can be found.
        EXPECT_EQ(ToHex(out, 8), ToHex(cipher.data() + i, 8)) << ToHex(key);
        Cast128_Decrypt(out, back, &ctx);
        EXPECT_EQ(ToHex(back, 8), ToHex(plain.data() + i, 8));
    }
}

}  // namespace

TEST(Cast128, Rfc2144Vector) {
    ExpectRoundTrip(FromHex("0123456712345678234567893456789a"), FromHex("0123456789abcdef"),
                    FromHex("238b4fe5847e44b2"));
}

TEST(Cast128, AgreesWithOpensslAndNettle) {
    const auto vectors = LoadVectors("cast128_openssl.txt");
    // The fixed counts make a truncated or missing vector file fail here, rather than pass with
    // fewer checks.
    ASSERT_EQ(vectors.size(), 40u);
    for (const auto& v : vectors) ExpectRoundTrip(v.key, v.plain, v.cipher);
    const auto nettle = NettleVectors("cast128");
    ASSERT_EQ(nettle.size(), 24u);
    for (const auto& v : nettle) ExpectRoundTrip(v.key, v.plain, v.cipher);
}

TEST(Cast128, KeysShorterThan16BytesAreRefusedLongerOnesCut) {
    const Bytes key = FromHex("0123456712345678234567893456789a");
    Cast128Context ctx;
    // Filling every byte with 0x6b and keeping a copy lets the memcmp below prove that refused
    // calls write nothing into the context.
    std::memset(&ctx, 0x6b, sizeof ctx);
    const Cast128Context before = ctx;
    const Bytes shortKey(key.begin(), key.begin() + 10);  // exact size: an over-read would be caught
    // Every length below 16 is refused, including zero and a negative length, and so is a null
    // key.
    for (int len : {10, 0, -5}) EXPECT_EQ(Cast128_SetKey(&ctx, len, shortKey.data()), -1);
    EXPECT_EQ(Cast128_SetKey(&ctx, 16, nullptr), -1);
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);

    Bytes longKey = key;
    longKey.insert(longKey.end(), {1, 2, 3, 4});
    // The 20-byte key must give the RFC result for its first 16 bytes alone, so the four extra
    // bytes are never read into the schedule.
    ExpectRoundTrip(longKey, FromHex("0123456789abcdef"), FromHex("238b4fe5847e44b2"));
}

TEST(Cast128, RotateLeftTakesTheCountModulo32) {
    // The top bit wraps to bit 0 and bit 0 moves to bit 1, giving 3.
    EXPECT_EQ(Cipher_RotateLeft32(0x80000001u, 1), 0x00000003u);
    EXPECT_EQ(Cipher_RotateLeft32(0x12345678u, 0), 0x12345678u);
    EXPECT_EQ(Cipher_RotateLeft32(0x12345678u, 32), 0x12345678u);
    // 36 is taken as 36 mod 32 = 4, so 0x12345678 becomes 0x23456781.
    EXPECT_EQ(Cipher_RotateLeft32(0x12345678u, 36), 0x23456781u);
    // -4 acts as 28, a left rotate by 28, which is the same as a right rotate by 4: 0x81234567.
    EXPECT_EQ(Cipher_RotateLeft32(0x12345678u, -4), 0x81234567u);
}
