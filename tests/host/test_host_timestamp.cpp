/*
 * Tests conversion between Unix seconds, a decimal YYYYMMDDhhmmss value held in a uint64, seconds
 * counted from 1904, and packed DOS date and time words. Conversions through local time depend on
 * the zone, so tests fix it with ScopedTz for a scope. Round-trip loops check that FromTime and
 * ToTime, and UnixToDosTime and DosToUnixTime, invert each other across their ranges.
 */
#include <gtest/gtest.h>

#include "host/timestamp.h"
#include "tests/platform/scratch_dir.h"

TEST(Timestamp, FromTimeFollowsTheZone) {
    {
        ScopedTz tz("UTC");
        EXPECT_EQ(Timestamp_FromTime(0), 19700101000000ULL);
        EXPECT_EQ(Timestamp_FromTime(2147483647), 20380119031407ULL);
        // INT32_MIN reaches back to 1901, and the next check goes past the 32-bit limit.
        EXPECT_EQ(Timestamp_FromTime(-2147483647 - 1), 19011213204552ULL);
        EXPECT_EQ(Timestamp_FromTime(2147483648LL), 20380119031408ULL);  // past 2038
        EXPECT_EQ(Timestamp_FromTime(1709251198), 20240229235958ULL);
    }
    {
        ScopedTz tz("Asia/Seoul");
        // Seoul is nine hours ahead, so Unix 0 reads 09:00 local.
        EXPECT_EQ(Timestamp_FromTime(0), 19700101090000ULL);
    }
    ScopedTz tz("UTC");
    // INT64_MAX seconds has no local calendar time, so 0 comes back.
    EXPECT_EQ(Timestamp_FromTime(INT64_MAX), 0u);  // no local time can be formed
}

TEST(Timestamp, ToTimeInvertsFromTime) {
    ScopedTz tz("UTC");
    const int64_t samples[] = {
        0,           1, 59, 86399, 951782400, 1709251198, 2147483647, -1, -2147483647 - 1, 2147483648LL, 4102444800LL,
        4354819198LL};
    for (int64_t t : samples) EXPECT_EQ(Timestamp_ToTime(Timestamp_FromTime(t)), t) << t;
    // The stride of about 79 million seconds gives roughly 54 samples across the 32-bit range.
    for (int64_t t = -2147483647LL - 1; t < 2147483647LL; t += 7919 * 10007LL) {
        ASSERT_EQ(Timestamp_ToTime(Timestamp_FromTime(t)), t) << t;
    }
    // Fields out of range are normalised: month 13 is January of the next year.
    EXPECT_EQ(Timestamp_ToTime(20231301000000ULL), Timestamp_ToTime(20240101000000ULL));
    EXPECT_EQ(Timestamp_ToTime(20240230000000ULL), Timestamp_ToTime(20240301000000ULL));
    {
        ScopedTz seoul("Asia/Seoul");
        EXPECT_EQ(Timestamp_ToTime(19700101090000ULL), 0);
    }
}

TEST(Timestamp, MacTime) {
    ScopedTz tz("UTC");
    EXPECT_EQ(Timestamp_FromMacTime(2082844800u), Timestamp_FromTime(0));
    EXPECT_EQ(Timestamp_FromMacTime(0), 19040101000000ULL);
    // The whole unsigned range, past 2038, stays in order.
    EXPECT_EQ(Timestamp_FromMacTime(0xFFFFFFFFu), 20400206062815ULL);
}

TEST(Timestamp, DosToUnix) {
    struct Case {
        uint16_t date, time;
        int64_t want;
    } cases[] = {
        {0x0021, 0x0000, 315532800},                // 1980-01-01 00:00:00
        {0x0061, 0x0000, 315532800 + 60 * 86400},   // 1980-03-01
        {0x0221, 0x0000, 315532800 + 366 * 86400},  // 1981-01-01
        {0x292F, 0x6000, 969019200},                // 2000-09-15 12:00:00
        {0x585D, 0xBF7D, 1709251198},               // 2024-02-29 23:59:58
        {0xF05C, 0x0000, 4107456000LL},             // 2100-02-28
        {0xF061, 0x0000, 4107542400LL},             // 2100-03-01 (2100 is no leap year)
        {0xFF9F, 0xBF7D, 4354819198LL},             // 2107-12-31 23:59:58, the last DOS moment
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Timestamp_DosToUnixTime(c.time, c.date, false), c.want) << std::hex << c.date;
        // The true flag subtracts 32400 seconds, nine hours.
        EXPECT_EQ(Timestamp_DosToUnixTime(c.time, c.date, true), c.want - 32400) << std::hex << c.date;
    }
    // Month values outside 1..12 count no days before the month; nothing breaks.
    EXPECT_EQ(Timestamp_DosToUnixTime(0, 0x01A1, false), 315532800 + 86400);  // month 13, day 1
    EXPECT_EQ(Timestamp_DosToUnixTime(0, 0x0001, false), 315532800 + 86400);  // month 0, day 1
    // All fields at their maximum reach past 2107, beyond 32 bits; the result must not wrap.
    EXPECT_GT(Timestamp_DosToUnixTime(0xFFFF, 0xFFFF, false), 4300000000LL);  // all bits set: no wrap
}

TEST(Timestamp, UnixToDos) {
    ScopedTz tz("UTC");
    struct Case {
        int64_t t;
        bool shift;
        uint16_t date, time;
    } cases[] = {
        {157766400, false, 0x0021, 0x0000},  // 1975: the 1980 start
        {315532800, false, 0x0021, 0x0000},
        {969019200, false, 0x292F, 0x6000},
        {1709251198, false, 0x585D, 0xBF7D},
        {1709251199, false, 0x585D, 0xBF7D},         // odd seconds round down
        {1709251198 + 32400, true, 0x585D, 0xBF7D},  // shift takes 9 hours off
        {4354819199LL, false, 0xFF9F, 0xBF7D},
        {4354819200LL, false, 0xFF9F, 0xBF7D},  // after 2107: the last DOS moment
        {INT64_MAX, false, 0, 0},               // no local time
    };
    for (const auto& c : cases) {
        // The outputs start at 1, so the expected 0s for INT64_MAX show the values were written.
        uint16_t tw = 1, dw = 1;
        Timestamp_UnixToDosTime(c.t, &tw, &dw, c.shift);
        EXPECT_EQ(dw, c.date) << c.t;
        EXPECT_EQ(tw, c.time) << c.t;
    }
    uint16_t only = 0;
    // Either output pointer may be null; only the other word is written.
    Timestamp_UnixToDosTime(969019200, nullptr, &only, false);
    EXPECT_EQ(only, 0x292F);
    Timestamp_UnixToDosTime(969019200, &only, nullptr, false);
    EXPECT_EQ(only, 0x6000);
    // Round trip over the DOS range, even seconds.
    for (int64_t t = 315532800; t < 4354819198LL; t += 86400 * 37 + 7202) {
        uint16_t tw, dw;
        Timestamp_UnixToDosTime(t, &tw, &dw, false);
        ASSERT_EQ(Timestamp_DosToUnixTime(tw, dw, false), t - (t % 2)) << t;
    }
}

TEST(Timestamp, SplitAndMake) {
    TimestampFields f = Timestamp_Split(20240229235958ULL);
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.month, 2);
    EXPECT_EQ(f.day, 29);
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.minute, 59);
    EXPECT_EQ(f.second, 58);
    EXPECT_EQ(Timestamp_Make(2024, 2, 29, 23, 59, 58), 20240229235958ULL);
    // The leading digits become the year: UINT64_MAX divided by 10^10 is 1844674407.
    f = Timestamp_Split(UINT64_MAX);
    EXPECT_EQ(f.year, 1844674407);
    ScopedTz tz("UTC");
    Timestamp_ToTime(UINT64_MAX);  // must not overflow or crash
    Timestamp_ToTime(0);
}
