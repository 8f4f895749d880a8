/*
 * Pins down two families of integer-text parsers. The StrUtil_Parse* functions take text, a suffix
 * flag and a base, and are expected to wrap modulo the result width on overflow. Win32_strtol and
 * Win32_strtoul act like strtol on a 32-bit long: they clamp to the limits and set errno to
 * ERANGE.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "numeric/intparse.h"
#include "numeric/winstr.h"

// Spaces and tabs are skipped anywhere, not only in front ("1 2 3" is 123, "- 5" is -5). Parsing
// stops at the first other non-digit, and text with no digits gives 0. A minus followed by a plus
// still gives -7, but two minuses give 0. 4294967297 is 2^32 + 1, so the 32-bit result wraps to 1.
TEST(StrUtilParse, BaseTen) {
    struct Case {
        const char* text;
        int32_t want;
    } cases[] = {
        {"  \t-12", -12}, {"1 2 3", 123}, {"12abc", 12}, {"abc", 0},        {"", 0},      {" \t ", 0},
        {"-+7", -7},      {"+7", 7},      {"--7", 0},    {"4294967297", 1}, {"0x1f", 31}, {"0X1F", 31},
        {"0x", 0},        {"- 5", -5},    {"7\t8", 78},  {"-", 0},
    };
    for (auto& c : cases) EXPECT_EQ(StrUtil_ParseInt(c.text, 0, 10), c.want) << '"' << c.text << '"';
    EXPECT_EQ(StrUtil_ParseInt(nullptr, 1, 10), 0);
    EXPECT_EQ(StrUtil_ParseUInt("-1", 0, 10), 4294967295u);
    EXPECT_EQ(StrUtil_ParseUInt64("-1", 0, 10), UINT64_MAX);
    EXPECT_EQ(StrUtil_ParseInt64("-9223372036854775808", 0, 10), INT64_MIN);
    EXPECT_EQ(StrUtil_ParseInt64("18446744073709551621", 0, 10), 5);
}

// With the flag's low byte set, K, M, G and T multiply by 2^10, 2^20, 2^30 and 2^40 in either
// case, and a trailing B is accepted. The 32-bit parser leaves T unread, so "2T" is 2. 8G is 2^33
// and 16777216T is 2^64, so both wrap to 0.
TEST(StrUtilParse, SuffixesOnlyWithTheFlag) {
    EXPECT_EQ(StrUtil_ParseInt("4K", 1, 10), 4096);
    EXPECT_EQ(StrUtil_ParseInt("4k", 1, 10), 4096);
    EXPECT_EQ(StrUtil_ParseInt("3M", 1, 10), 3145728);
    EXPECT_EQ(StrUtil_ParseInt("1G", 1, 10), 1073741824);
    EXPECT_EQ(StrUtil_ParseInt("4KB", 1, 10), 4096);
    EXPECT_EQ(StrUtil_ParseInt("4K", 0, 10), 4);
    EXPECT_EQ(StrUtil_ParseInt("4K", 0x100, 10), 4);  // only the lowest byte counts
    EXPECT_EQ(StrUtil_ParseInt("-2K", 1, 10), -2048);
    EXPECT_EQ(StrUtil_ParseInt64("2T", 1, 10), int64_t(2) << 40);
    EXPECT_EQ(StrUtil_ParseUInt64("2t", 1, 10), uint64_t(2) << 40);
    EXPECT_EQ(StrUtil_ParseInt("2T", 1, 10), 2);
    EXPECT_EQ(StrUtil_ParseUInt("8G", 1, 10), 0u);  // wraps in 32 bits
    EXPECT_EQ(StrUtil_ParseUInt64("16777216T", 1, 10), 0u);
}

// The expectations match folding each digit as value times base plus digit: "19" in base 8 is
// 1*8+9 = 17, and base 0 keeps only the last digit ("12" is 1*0+2 = 2). A 0x prefix switches to
// base 16 whatever base is passed, while bare "FF" in base 10 gives 0.
TEST(StrUtilParse, OtherBases) {
    EXPECT_EQ(StrUtil_ParseInt("ff", 0, 16), 255);
    EXPECT_EQ(StrUtil_ParseInt("FF", 0, 10), 0);
    EXPECT_EQ(StrUtil_ParseInt("19", 0, 8), 17);
    EXPECT_EQ(StrUtil_ParseInt("17", 0, 2), 9);  // digits are not checked against the base
    EXPECT_EQ(StrUtil_ParseInt("0x10", 0, 8), 16);
    EXPECT_EQ(StrUtil_ParseUInt("ffffffff", 0, 16), 4294967295u);
    EXPECT_EQ(StrUtil_ParseUInt64("0xFFFFFFFFFFFFFFFF1", 0, 10), 0xFFFFFFFFFFFFFFF1u);
    EXPECT_EQ(StrUtil_ParseInt("12", 0, 0), 2);
}

// Out-of-range text clamps and sets ERANGE, yet the end pointer still moves past every digit (t +
// 10). For "0x" in base 16 only the "0" is consumed, and base 1 yields 0.
TEST(Win32Strtol, ThirtyTwoBitLong) {
    char* end = nullptr;
    const char* t = "3000000000";
    EXPECT_EQ(Win32_strtol(t, &end, 10), INT32_MAX);
    EXPECT_EQ(end, t + 10);
    EXPECT_EQ(Win32_strtol("-3000000000", nullptr, 10), INT32_MIN);
    EXPECT_EQ(Win32_strtol("-2147483648", nullptr, 10), INT32_MIN);
    EXPECT_EQ(Win32_strtol("2147483647", nullptr, 10), INT32_MAX);
    EXPECT_EQ(Win32_strtol("-99999999999999999999999", nullptr, 10), INT32_MIN);
    EXPECT_EQ(Win32_strtol("  -12.9", &end, 10), -12);
    EXPECT_EQ(*end, '.');
    EXPECT_EQ(Win32_strtol("0x1A", nullptr, 0), 26);
    EXPECT_EQ(Win32_strtol("0x1A", nullptr, 16), 26);
    EXPECT_EQ(Win32_strtol("017", nullptr, 0), 15);
    t = "abc";
    EXPECT_EQ(Win32_strtol(t, &end, 10), 0);
    EXPECT_EQ(end, t);
    t = "0x";
    EXPECT_EQ(Win32_strtol(t, &end, 16), 0);
    EXPECT_EQ(end, t + 1);
    EXPECT_EQ(Win32_strtol("12", nullptr, 1), 0);
    errno = 0;
    Win32_strtol("9999999999", nullptr, 10);
    EXPECT_EQ(errno, ERANGE);
    // 40000 fits a 32-bit long; narrowing to 16 bits then gives -25536.
    EXPECT_EQ(static_cast<int16_t>(Win32_strtol("40000", nullptr, 10)), -25536);
    EXPECT_EQ(static_cast<int8_t>(Win32_strtol("3000000000", nullptr, 10)), -1);
}

// A leading minus negates modulo 2^32, so "-5" gives 2^32 - 5 = 4294967291. A magnitude above 2^32
// - 1 clamps to the maximum before negation, so "-5000000000" also gives 4294967295.
TEST(Win32Strtoul, ThirtyTwoBitUnsignedLong) {
    EXPECT_EQ(Win32_strtoul("4294967295", nullptr, 10), 4294967295u);
    EXPECT_EQ(Win32_strtoul("4294967296", nullptr, 10), 4294967295u);
    EXPECT_EQ(Win32_strtoul("-1", nullptr, 10), 4294967295u);
    EXPECT_EQ(Win32_strtoul("-5", nullptr, 10), 4294967291u);
    EXPECT_EQ(Win32_strtoul("-4294967295", nullptr, 10), 1u);
    EXPECT_EQ(Win32_strtoul("-5000000000", nullptr, 10), 4294967295u);
    EXPECT_EQ(Win32_strtoul("123456789012345678901234567890", nullptr, 10), 4294967295u);
    EXPECT_EQ(Win32_strtoul("ffffffff", nullptr, 16), 4294967295u);
    EXPECT_EQ(Win32_strtoul("  +42x", nullptr, 10), 42u);
    EXPECT_EQ(Win32_strtoul(nullptr, nullptr, 10), 0u);
}
