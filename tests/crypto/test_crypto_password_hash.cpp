// NT hash (MD4 of the input widened to UTF-16LE) and the old MySQL password hash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/primitives/password_hash.h"
#include "tests/crypto/digest_test_support.h"

using namespace digest_test;

namespace {

std::string Nt(const std::string& s) {
    uint8_t out[16];
    NtHash_Compute(s.data(), int32_t(s.size()), out);
    return Hex(out, 16);
}

std::string Mysql(const std::string& s) {
    uint8_t out[8];
    MysqlHash_Compute(out, s.data(), int32_t(s.size()));
    return Hex(out, 8);
}

TEST(NtHash, KnownValues) {
    EXPECT_EQ(Nt("password"), "8846f7eaee8fb117ad06bdd830b7586c");
    EXPECT_EQ(Nt(""), "31d6cfe0d16ae931b73c59d7e0c089c0");  // MD4 of the empty message
    uint8_t out[16];
    NtHash_Compute(nullptr, -4, out);
    EXPECT_EQ(Hex(out, 16), "31d6cfe0d16ae931b73c59d7e0c089c0");
}

// Lengths 0 to 33 (across the one-block limit of 27), 63 to 65, 100 and 300,
// with bytes 0x80..0xFF widened to U+0080..U+00FF; oracle: openssl md4.
TEST(NtHash, EveryLengthAgreesWithMd4OfWidenedInput) {
    auto rows = ReadTable("nthash_vectors.txt");
    ASSERT_GE(rows.size(), 38u);
    for (auto& r : rows) {
        size_t n = std::stoul(r[0]);
        std::string pw(n, '\0');
        for (size_t i = 0; i < n; ++i) pw[i] = char((37 * i + 200) & 0xff);
        EXPECT_EQ(Nt(pw), r[1]) << "length " << n;
    }
}

TEST(MysqlHash, KnownValuesAndShape) {
    EXPECT_EQ(Mysql("mypass"), "6f8c114b58f2ce9e");
    EXPECT_EQ(Mysql(""), "5030573512345671");
    uint8_t out[8];
    MysqlHash_Compute(out, "x", -1);
    EXPECT_EQ(Hex(out, 8), "5030573512345671");

    // Spaces and tabs count; high bytes enter as 128..255.
    EXPECT_NE(Mysql("my pass"), Mysql("mypass"));
    EXPECT_NE(Mysql("my\tpass"), Mysql("mypass"));
    EXPECT_NE(Mysql("my pass"), Mysql("my\tpass"));
    EXPECT_NE(Mysql("\xe9t\xe9"), Mysql("\x69t\x69"));

    for (int k = 0; k < 300; ++k) {
        std::string s(size_t(k % 40), '\0');
        for (size_t i = 0; i < s.size(); ++i) s[i] = char((k * 31 + i * 97) & 0xff);
        MysqlHash_Compute(out, s.data(), int32_t(s.size()));
        ASSERT_LT(out[0], 0x80);
        ASSERT_LT(out[4], 0x80);
    }
}

}  // namespace
