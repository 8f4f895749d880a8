/*
 * Tests the host text functions: UTF-8 to and from UTF-16, UTF-8 checking, UU and Base64 decoding,
 * URL decoding and encoding, encoding detection and charset conversion. Most tests fill output
 * buffers with a marker value first, so any write past the stated size shows up as a changed
 * marker. URL decoding depends on a process-wide ANSI charset; tests call
 * Text_SetAnsiCharset(nullptr) to get the default, which the checks show is EUC-KR. The last test
 * runs random bytes through every decoder so a sanitizer can catch out-of-bounds access.
 */
#include "host/text_encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds a byte string from ints, so bytes above 0x7F and embedded NULs can be written without
// escapes; each value is narrowed to char.
std::string Bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(char(b));
    return s;
}

// Gives one unit per input byte plus two spare, all set to the marker 0xEEEE, and passes the room
// as a byte count. For "AB": 4 units, limit 8 bytes, n is 2, out[2] must be the terminator, and
// the result is trimmed to 2 units.
std::vector<uint16_t> ToUtf16(const std::string& s, uint32_t* consumed = nullptr) {
    std::vector<uint16_t> out(s.size() + 2, 0xEEEE);
    uint32_t len = uint32_t(s.size());
    // The limit is in bytes, hence the factor 2; len goes in as the input byte count and comes
    // back as the bytes consumed.
    int32_t n = Text_Utf8ToUtf16(s.data(), &len, out.data(), uint32_t(out.size() * 2));
    if (consumed) *consumed = len;
    EXPECT_EQ(out[size_t(n)], 0) << "terminating unit";
    out.resize(size_t(n));
    return out;
}

// Conversion stops at the first bad or incomplete sequence and reports how far it got. For 0x41
// 0xE1 0x84, 'A' converts but the three-byte lead has only one follower before the end, so 1 byte
// is consumed. For 0xC3 0x28 the second byte is no continuation, so nothing converts. A four-byte
// form becomes a surrogate pair.
TEST(TextUtf8ToUtf16, ConvertsEachFormAndStopsAtInvalidBytes) {
    struct Case {
        std::string in;
        std::vector<uint16_t> units;
        uint32_t consumed;
    } cases[] = {
        {Bytes({0xE1, 0x84, 0x80}), {0x1100}, 3},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), {0xD83D, 0xDE00}, 4},
        {Bytes({0xC3, 0x28}), {}, 0},
        {Bytes({0x41, 0xC3, 0xA9, 0x42}), {0x41, 0xE9, 0x42}, 4},
        {Bytes({0x41, 0xE1, 0x84}), {0x41}, 1},  // cut off by the end
        {Bytes({0xC0, 0x80}), {0x0000}, 2},      // overlong forms are not rejected
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        uint32_t consumed = 0;
        EXPECT_EQ(ToUtf16(c.in, &consumed), c.units);
        EXPECT_EQ(consumed, c.consumed);
    }
}

// Tries every byte limit from 0 to 20 for eight ASCII bytes. room is the whole units that fit:
// size 5 gives room 2, so at most one unit plus its terminator, and buffer slots from room onward
// keep the marker. With size 0 or 1 there is no room and n must be 0.
TEST(TextUtf8ToUtf16, NeverWritesPastTheStatedSize) {
    const std::string text = "ABCDEFGH";
    for (uint32_t size = 0; size <= 20; ++size) {
        std::vector<uint16_t> buf(16, 0xEEEE);
        uint32_t len = uint32_t(text.size());
        int32_t n = Text_Utf8ToUtf16(text.data(), &len, buf.data(), size);
        uint32_t room = size / 2;  // units that fit in `size` bytes
        // A terminator is counted only when at least one unit fits.
        EXPECT_LE(uint32_t(n) + (room ? 1 : 0), room) << size;
        for (size_t i = room; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEEEE) << size << " " << i;
        if (room) {
            EXPECT_EQ(buf[size_t(n)], 0);
        }
        // Each ASCII byte makes one unit, so bytes consumed equal units written.
        EXPECT_EQ(len, uint32_t(n));
    }
    // A surrogate pair that does not fit whole is not started.
    std::string emoji = Bytes({0xF0, 0x9F, 0x98, 0x80});
    // Four bytes hold two units, but the pair plus a terminator needs three, so nothing is written
    // and nothing is consumed.
    uint16_t two[2] = {0xEEEE, 0xEEEE};
    uint32_t len = 4;
    EXPECT_EQ(Text_Utf8ToUtf16(emoji.data(), &len, two, 4), 0);
    EXPECT_EQ(len, 0u);
    // Counting only: size 0 means no limit.
    len = uint32_t(text.size());
    // With no output buffer the call only counts, which lets a caller size the buffer first.
    EXPECT_EQ(Text_Utf8ToUtf16(text.data(), &len, nullptr, 0), 8);
}

// The return value is always the full byte length needed. A unit is stored only if its bytes and a
// NUL fit below the size: U+AC00 needs 3 + 1 bytes, so size 3 stores nothing and size 4 stores it.
TEST(TextUtf16ToUtf8, StoresWholeUnitsBelowTheSize) {
    const uint16_t hangul = 0xAC00;
    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(Text_Utf16ToUtf8(&hangul, 1, out, 3), 3);
    EXPECT_EQ(out[0], 'x');  // nothing written
    EXPECT_EQ(Text_Utf16ToUtf8(&hangul, 1, out, 4), 3);
    // Reading out as a C string depends on the NUL written after the three bytes.
    EXPECT_EQ(std::string(out), Bytes({0xEA, 0xB0, 0x80}));

    const uint16_t mixed[] = {0x41, 0xE9, 0xD83D, 0xDE00, 0x42};
    std::memset(out, 'x', sizeof out);
    // Counting alone gives 10 here, with each unit of the surrogate pair counted as three bytes.
    EXPECT_EQ(Text_Utf16ToUtf8(mixed, 5, nullptr, 0), 1 + 2 + 3 + 3 + 1);
    // Only "A" and the two bytes of U+00E9 fit below 5 bytes; later units stay out.
    EXPECT_EQ(Text_Utf16ToUtf8(mixed, 5, out, 5), 10);
    EXPECT_EQ(std::string(out, 3), Bytes({0x41, 0xC3, 0xA9}));
    EXPECT_EQ(out[3], 'x');
}

// The length is explicit, so embedded NULs are accepted as ASCII; an empty input is valid, while a
// lone continuation byte or a sequence cut off at the end is not. The two longer strings put the
// non-ASCII bytes before and after a long ASCII stretch.
TEST(TextIsUtf8, Patterns) {
    EXPECT_TRUE(Text_IsUtf8("", 0));
    EXPECT_FALSE(Text_IsUtf8("\x80", 1));
    EXPECT_TRUE(Text_IsUtf8(Bytes({0x41, 0, 0x42, 0}).data(), 4));
    std::string good = "\xEA\xB0\x80 plain ascii text longer than eight";
    EXPECT_TRUE(Text_IsUtf8(good.data(), uint32_t(good.size())));
    std::string bad = "plain ascii then \xB0\xA1";
    EXPECT_FALSE(Text_IsUtf8(bad.data(), uint32_t(bad.size())));
    EXPECT_FALSE(Text_IsUtf8("\xEA\xB0", 2));  // cut off
}

// The output has no size argument, so each case uses a zeroed 64-byte buffer. The first character
// of a line gives its byte count: "$0V%T0V%T" owes 4 bytes though its groups carry 6, and the
// output stops at 4.
TEST(TextUUDecode, DecodesLines) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"#0V%T", "Cat"},    {"#0V%T\r\n#0V%T\n", "CatCat"}, {"$0V%T0V%T", "CatC"},  // 4 owed, groups carry 6
        {"`\n#0V%T", "Cat"},                                                         // length 0 line
        {"#0V", "C"},  // group cut off by the end of the text
    };
    for (const auto& c : cases) {
        unsigned char out[64] = {};
        uint32_t len = uint32_t(c.in.size());
        int32_t n = Text_UUDecode(c.in.data(), &len, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), c.out) << c.in;
        // In every case the whole input is reported consumed.
        EXPECT_EQ(len, c.in.size());
    }
}

// Each case is encoded, then its code is decoded back. n starts at 99 to show that decoding
// overwrites it.
TEST(TextBase64, EncodeDecodeTable) {
    struct Case {
        std::string plain, code;
    } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"hello world", "aGVsbG8gd29ybGQ="}};
    for (const auto& c : cases) {
        char out[64] = {};
        Text_Base64Encode(reinterpret_cast<const unsigned char*>(c.plain.data()), out, uint32_t(c.plain.size()));
        EXPECT_EQ(std::string(out), c.code);
        unsigned char dec[64];
        uint32_t n = 99;
        Text_Base64Decode(c.code.c_str(), dec, &n);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), n), c.plain);
    }
    unsigned char dec[64];
    uint32_t n = 0;
    // The CR LF between groups is skipped.
    Text_Base64Decode("YWJj\r\nYWJj", dec, &n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), n), "abcabc");
    // A text whose length is not a multiple of 4 ends inside a group.
    Text_Base64Decode("YWJjYW", dec, &n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), n), "abca");
    // A null input yields a length of 0.
    Text_Base64Decode(nullptr, dec, &n);
    EXPECT_EQ(n, 0u);
}

// A fixed seed keeps the data the same on every run. The code buffer is exactly 4 characters per 3
// input bytes, rounded up; ASSERT stops the loop at the first length mismatch.
TEST(TextBase64, RandomRoundTrip) {
    std::mt19937 gen(7);
    for (int len = 0; len < 200; ++len) {
        std::vector<unsigned char> in(static_cast<size_t>(len));
        for (auto& b : in) b = uint8_t(gen());
        std::string code(size_t((len + 2) / 3 * 4), '\0');
        Text_Base64Encode(in.data(), code.data(), uint32_t(len));
        std::vector<unsigned char> out(code.size() / 4 * 3 + 1);
        uint32_t n = 0;
        Text_Base64Decode(code.c_str(), out.data(), &n);
        ASSERT_EQ(n, uint32_t(len));
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
    }
}

// Each input is decoded twice, first counting with a null output and then into a marker-filled
// buffer; the counts must agree and a NUL must follow. '+' stays '+'. Runs of escapes that form
// valid UTF-8 are converted to the ANSI charset, other bytes pass through.
TEST(TextURL, DecodeEscapesAndRuns) {
    // Sets the default charset so the expected bytes do not depend on what earlier tests set.
    Text_SetAnsiCharset(nullptr);
    struct Case {
        std::string in, out;
    } cases[] = {
        {"%41+%42", "A+B"},      {"%4G", "\x04"},
        {"%G4x", "x"},                                       // a decoded run is written up to its first NUL
        {"abc%", "abc"},                                     // a "%" at the end reads nothing beyond it
        {"abc%4", "abc\x04"},    {"%EA%B0%80", "\xB0\xA1"},  // UTF-8 Hangul comes out in EUC-KR
        {"%F0%9F%98%80!", "?!"},                             // not in EUC-KR: "?"
        {"%B0%A1", "\xB0\xA1"},                              // not UTF-8: bytes unchanged
    };
    for (const auto& c : cases) {
        const std::string& expect = c.out;
        int32_t count = Text_URLDecode(c.in.c_str(), nullptr);
        std::vector<char> out(c.in.size() + 8, 'x');
        int32_t n = Text_URLDecode(c.in.c_str(), out.data());
        EXPECT_EQ(n, count) << c.in;
        EXPECT_EQ(std::string(out.data(), size_t(n)), expect) << c.in;
        EXPECT_EQ(out[size_t(n)], 0);
    }
    // A null input decodes to nothing.
    EXPECT_EQ(Text_URLDecode(nullptr, nullptr), 0);
}

// Under ISO-8859-1, U+00E9 maps to one byte while the Hangul syllable has no mapping and becomes
// '?', so 2 bytes result. The last two calls restore the default and confirm its name is EUC-KR.
TEST(TextURL, DecodeUsesTheAnsiCharset) {
    Text_SetAnsiCharset("UTF-16LE");
    char name[40];
    Text_GetAnsiCharset(name, sizeof name);
    EXPECT_STREQ(name, "UTF-16LE");
    Text_SetAnsiCharset("ISO-8859-1");
    char out[16] = {};
    EXPECT_EQ(Text_URLDecode("%C3%A9%EA%B0%80", out), 2);
    EXPECT_EQ(std::string(out), "\xE9?");
    Text_SetAnsiCharset(nullptr);
    Text_GetAnsiCharset(name, sizeof name);
    EXPECT_STREQ(name, "EUC-KR");
}

TEST(TextURL, DecodeLongRunIsNotCut) {
    std::string in;
    for (int i = 0; i < 1000; ++i) in += "%EA%B0%80";
    std::vector<char> out(in.size() + 1);
    // Each of the 1000 nine-character escape runs decodes to 3 UTF-8 bytes and comes out as 2
    // EUC-KR bytes, so 2000 shows the long run is converted whole.
    EXPECT_EQ(Text_URLDecode(in.c_str(), out.data()), 2000);
}

// Flag 0 turns a space into '+'; the other flag values in the table escape further sets of
// characters, as the expected strings show.
TEST(TextURL, EncodeFlags) {
    struct Case {
        std::string in;
        uint32_t flags;
        std::string out;
    } cases[] = {
        {"a b", 0, "a+b"},      {"a b", 2, "a%20b"},     {"a b", 0x200, "%61%20%62"}, {"a1\xB0", 4, "a%31\xB0"},
        {"a1\xB0", 8, "a1%B0"}, {"a-1", 1, "%61%2D%31"}, {"a-1~", 2, "a%2D1%7E"},
    };
    for (const auto& c : cases) {
        // The counting call must predict the exact length written.
        EXPECT_EQ(Text_URLEncode(c.in.c_str(), nullptr, c.flags), int32_t(c.out.size()));
        std::string out(c.out.size() + 4, '\0');
        int32_t n = Text_URLEncode(c.in.c_str(), out.data(), c.flags);
        EXPECT_EQ(out.substr(0, size_t(n)), c.out);
        EXPECT_EQ(out[size_t(n)], 0) << "nothing beyond the result";
    }
    EXPECT_EQ(Text_URLEncode("", nullptr, 0), 0);
}

// Each expected value is the whole returned mask, compared exactly, so a missing or extra bit
// fails the case.
TEST(TextDetectEncoding, Table) {
    struct Case {
        std::string in;
        int32_t flags;
    } cases[] = {
        {Bytes({0xEF, 0xBB, 0xBF, 'h', 'i'}), 0x402},
        {Bytes({0xFF, 0xFE, 0, 0}), 0x820},
        {Bytes({0xFF, 0xFE, 'a', 0}), 0x208},
        {Bytes({0xFE, 0xFF, 0, 'a'}), 0x204},
        {Bytes({0, 0, 0xFE, 0xFF}), 0x810},
        {"plain ascii", 2},
        {Bytes({0x41, 0x42, 0xB0, 0xA1, 0x43, 0x44}), 0x1C0},
        {Bytes({0xB0, 0xA1, 0xB0, 0xA1}), 0xC4},
        {Bytes({0x00, 0xAC, 0x00, 0xAC}), 0x88 | 0x40},  // U+AC00 little-endian
        {Bytes({0x00, 0xAC}), 0x40},                     // the walk stops before the last byte
        {Bytes({0xB0}), 0x40},                           // one byte, not UTF-8
        {Bytes({0x41, 0x42, 0x80, 0x41}), 0x101},
        {Bytes({0xFF}), 0x40},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text_DetectEncoding(c.in.data(), uint32_t(c.in.size())), c.flags) << testing::PrintToString(c.in);
}

// Lengths work as in iconv: inLeft and outLeft count down as bytes are used. A stop at an invalid
// byte or a full output still returns true; only an unknown charset name gives false here.
TEST(TextConvertEncoding, IconvPairs) {
    std::string in =
        "AB\xEA\xB0\x80"
        "CD";
    char out[32] = {};
    size_t inLeft = in.size(), outLeft = sizeof out;
    ASSERT_TRUE(Text_ConvertEncoding("UTF-8", in.data(), &inLeft, "EUC-KR", out, &outLeft));
    EXPECT_EQ(inLeft, 0u);
    EXPECT_EQ(std::string(out, sizeof out - outLeft), Bytes({0x41, 0x42, 0xB0, 0xA1, 0x43, 0x44}));

    // Stops at an invalid byte; the counts tell how far it came.
    std::string bad =
        "AB\xFF"
        "CD";
    inLeft = bad.size();
    outLeft = sizeof out;
    EXPECT_TRUE(Text_ConvertEncoding("UTF-8", bad.data(), &inLeft, "EUC-KR", out, &outLeft));
    // "AB" converted and 0xFF stopped it, so three input bytes remain and two output bytes were
    // written.
    EXPECT_EQ(inLeft, 3u);
    EXPECT_EQ(sizeof out - outLeft, 2u);

    // A full output never overflows.
    char small[3] = {'x', 'x', 'x'};
    inLeft = in.size();
    // Only 2 bytes are offered from a 3-byte array; the third byte must keep its 'x'.
    outLeft = 2;
    EXPECT_TRUE(Text_ConvertEncoding("UTF-8", in.data(), &inLeft, "EUC-KR", small, &outLeft));
    EXPECT_EQ(outLeft, 0u);
    EXPECT_EQ(small[2], 'x');

    EXPECT_FALSE(Text_ConvertEncoding("NO-SUCH-SET", in.data(), &inLeft, "EUC-KR", out, &outLeft));
}

// Repeated conversions start from the initial state every time (stateful sets
// such as ISO-2022-KR would otherwise lose their shift sequences), also after
// many other pairs were used in between.
TEST(TextConvertEncoding, RepeatedCallsGiveTheSameBytes) {
    // Converts into a 64-byte string and trims it to the bytes written.
    auto convert = [](const char* from, const std::string& in, const char* to) {
        std::string out(64, '\0');
        size_t inLeft = in.size(), outLeft = out.size();
        EXPECT_TRUE(Text_ConvertEncoding(from, in.data(), &inLeft, to, out.data(), &outLeft));
        out.resize(out.size() - outLeft);
        return out;
    };
    std::string hangul = "\xEA\xB0\x80";
    std::string first = convert("UTF-8", hangul, "ISO-2022-KR");
    // ISO-2022-KR output carries the shift-out byte 0x0E before the Hangul bytes.
    EXPECT_NE(first.find('\x0E'), std::string::npos);  // shift out before the pair
    EXPECT_EQ(convert("UTF-8", hangul, "ISO-2022-KR"), first);
    const char* sets[] = {"UTF-16LE", "UTF-16BE",   "UTF-32LE", "UTF-32BE", "CP949",
                          "EUC-KR",   "ISO-8859-1", "UTF-7",    "UCS-2LE",  "JOHAB"};
    // Uses ten other target sets, results discarded, before the ISO-2022-KR output is checked
    // again.
    for (const char* set : sets) convert("UTF-8", "abc", set);
    EXPECT_EQ(convert("UTF-8", hangul, "ISO-2022-KR"), first);
    EXPECT_EQ(convert("UTF-8", hangul, "EUC-KR"), "\xB0\xA1");
}

// Random bytes through every decoder: nothing may read or write out of bounds
// (ASan checks the exact-size heap copies).
TEST(TextEncodings, RandomInputStaysInBounds) {
    // Fixed seed; lengths are 0 to 63 and about a quarter of the bytes are '%', so escape handling
    // gets exercised.
    std::mt19937 gen(42);
    for (int round = 0; round < 300; ++round) {
        size_t len = gen() % 64;
        std::vector<char> in(len);
        for (auto& b : in) b = char(gen() % 4 == 0 ? '%' : gen());
        // in has exactly len bytes, so a read past the end hits the sanitizer; text adds the NUL
        // the string functions need.
        std::vector<char> text(in);
        text.push_back(0);  // NUL-terminated copy for the text functions
        uint32_t l = uint32_t(len);
        std::vector<uint16_t> u(len + 1);
        Text_Utf8ToUtf16(in.data(), &l, u.data(), uint32_t(u.size() * 2));
        Text_IsUtf8(in.data(), uint32_t(len));
        Text_DetectEncoding(in.data(), uint32_t(len));
        // UU and Base64 decoding take no output size, so the buffer sizes here are what bounds
        // checking tests.
        std::vector<unsigned char> uu(len * 3 / 4 + 1);
        l = uint32_t(len);
        Text_UUDecode(in.data(), &l, uu.data());
        std::vector<unsigned char> b64(len * 3 / 4 + 3);
        uint32_t n = 0;
        Text_Base64Decode(text.data(), b64.data(), &n);
        int32_t need = Text_URLDecode(text.data(), nullptr);
        // One byte more than the counted length, for the NUL.
        std::vector<char> url(static_cast<size_t>(need) + 1);
        EXPECT_EQ(Text_URLDecode(text.data(), url.data()), need);
        // A random 32-bit value exercises any flag combination.
        uint32_t flags = gen();
        need = Text_URLEncode(text.data(), nullptr, flags);
        // Exactly the counted size; both URL calls must return the count.
        std::vector<char> enc(static_cast<size_t>(need));
        EXPECT_EQ(Text_URLEncode(text.data(), enc.data(), flags), need);
    }
}

}  // namespace
