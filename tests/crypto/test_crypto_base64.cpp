// Base64 encoding and the decoder's lenient reading of groups.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/primitives/base64.h"

namespace {

std::string Encode(const std::string& in) {
    std::vector<char> out(4 * ((in.size() + 2) / 3) + 8, '#');
    int32_t n = Base64_Encode(out.data(), in.data(), int32_t(in.size()));
    EXPECT_EQ(size_t(n), 4 * ((in.size() + 2) / 3));
    for (size_t i = size_t(n); i < out.size(); ++i) EXPECT_EQ(out[i], '#');  // no terminator
    return std::string(out.data(), size_t(n));
}

// Decodes into a buffer sized 3 * ceil(n / 4) and checks nothing lands past it.
std::string Decode(const std::string& in) {
    size_t room = 3 * ((in.size() + 3) / 4);
    std::vector<uint8_t> out(room + 8, 0xEE);
    int32_t n = Base64_Decode(out.data(), in.data(), int32_t(in.size()));
    EXPECT_LE(size_t(n), room);
    for (size_t i = room; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
    return std::string(out.begin(), out.begin() + n);
}

TEST(Base64, EncodesRfc4648Vectors) {
    const char* cases[][2] = {{"", ""},
                              {"f", "Zg=="},
                              {"fo", "Zm8="},
                              {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"},
                              {"abc", "YWJj"},
                              {"ab", "YWI="},
                              {"a", "YQ=="},
                              {"abcd", "YWJjZA=="}};
    for (auto& c : cases) EXPECT_EQ(Encode(c[0]), c[1]) << c[0];
    EXPECT_EQ(Encode(std::string("\xff\xfe\xfd\x00\x3e\x3f", 6)), "//79AD4/");
    char out[8] = {};
    EXPECT_EQ(Base64_Encode(out, "abc", -3), 0);
    EXPECT_EQ(Base64_Encode(out, "abc", 0), 0);
}

TEST(Base64, DecodesPaddedInputAndRoundTrips) {
    EXPECT_EQ(Decode("Zg=="), "f");
    EXPECT_EQ(Decode("Zm8="), "fo");
    EXPECT_EQ(Decode("Zm9v"), "foo");
    EXPECT_EQ(Decode("Zm9vYmFy"), "foobar");
    EXPECT_EQ(Decode(""), "");
    uint8_t out[4];
    EXPECT_EQ(Base64_Decode(out, "Zm9v", -1), 0);

    std::mt19937 rng(4648);
    for (int len = 0; len < 200; ++len) {
        std::string s(size_t(len), '\0');
        for (auto& ch : s) ch = char(rng());
        ASSERT_EQ(Decode(Encode(s)), s) << len;
    }
}

TEST(Base64, LenientGroups) {
    // Missing padding: positions past the end read as "A", so every group gives
    // three bytes.
    EXPECT_EQ(Decode("QUJDRA"), std::string("ABCD\0\0", 6));
    EXPECT_EQ(Decode("Zg"), std::string("f\0\0", 3));
    // A blank, a line end, "/" and "=" in the first two places all read as 63.
    EXPECT_EQ(Decode("Zm 9"), Decode("Zm/9"));
    EXPECT_EQ(Decode("Zm\n9"), Decode("Zm/9"));
    EXPECT_EQ(Decode("=m9v"), Decode("/m9v"));
    // "=" only ends a group in the third or fourth place, even mid-input.
    EXPECT_EQ(Decode("Zg==Zm8="), "ffo");
    EXPECT_EQ(Decode("Z=9v"), Decode("Z/9v"));
}

TEST(Base64, ArbitraryTextStaysWithinItsBound) {
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        std::string text(rng() % 50, '\0');
        for (auto& ch : text) ch = char(rng());
        std::string bytes = Decode(text);  // checks the 3 * ceil(n / 4) bound
        // Each group gives one byte plus one for each of its last two places that is not "=".
        size_t expect = 0;
        for (size_t g = 0; g < text.size(); g += 4)
            expect += 1 + (g + 2 >= text.size() || text[g + 2] != '=') + (g + 3 >= text.size() || text[g + 3] != '=');
        ASSERT_EQ(bytes.size(), expect);
    }
}

TEST(Base64, DigitHelpers) {
    EXPECT_EQ(Base64_DigitChar(52), '0');
    EXPECT_EQ(Base64_DigitChar(61), '9');
    EXPECT_EQ(Base64_DigitChar(62), '+');
    EXPECT_EQ(Base64_DigitChar(63), '/');
    EXPECT_EQ(Base64_DigitValue('0'), 52);
    EXPECT_EQ(Base64_DigitValue('9'), 61);
    EXPECT_EQ(Base64_DigitValue('+'), 62);
    EXPECT_EQ(Base64_DigitValue('/'), 63);
    EXPECT_EQ(Base64_DigitValue('A'), 63);
    for (int v = 0; v < 64; ++v) EXPECT_EQ(Base64_CharValue(Base64_ValueChar(v)), v);
    EXPECT_EQ(Base64_CharValue('='), 63);
    EXPECT_EQ(Base64_CharValue(char(0xC3)), 63);
}

}  // namespace
