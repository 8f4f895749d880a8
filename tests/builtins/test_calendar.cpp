#include "builtins/lunar_calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::tuple<int, int, int, int, int> Tup(const CalendarMoment& m) { return {m.year, m.month, m.day, m.hour, m.minute}; }
std::tuple<int, int, int> Tup(const SolarDate& d) { return {d.year, d.month, d.day}; }
std::tuple<int, int, int, int, int> Tup(const LunarDateResult& l) {
    return {l.year, l.month, l.day, l.leap, l.longMonth};
}

// ---- Reference implementations, written the slow way ---------------------

int64_t RefYearLength(int64_t y) {
    int leap = (y % 4 == 0) - (y % 100 == 0) + (y % 400 == 0) - (y % 4000 == 0);
    return 365 + leap;
}

// Whole years summed one by one, with the anchor shortcut for later dates
// after 1991.
int64_t RefDaysBetween(int y1, int m1, int d1, int y2, int m2, int d2) {
    static const std::pair<int, int64_t> kAnchors[] = {
        {-9000, 4014377}, {-8000, 3649135}, {-7000, 3283893}, {-6000, 2918651}, {-5000, 2553408}, {-4000, 2188166},
        {-3000, 1822924}, {-2000, 1457682}, {-1750, 1366371}, {-1500, 1275060}, {-1250, 1183750}, {-1000, 1092439},
        {-750, 1001128},  {-500, 909818},   {-250, 818507},   {0, 727197},      {250, 635887},    {500, 544576},
        {750, 453266},    {1000, 361955},   {1250, 270644},   {1500, 179334},   {1750, 88023}};
    const int64_t doy1 = Timestamp_DayOfYear(y1, m1, d1);
    const int64_t doy2 = Timestamp_DayOfYear(y2, m2, d2);
    if (y1 == y2) return doy1 - doy2;
    const bool firstLater = y1 > y2;
    const int64_t a = firstLater ? y2 : y1, da = firstLater ? doy2 : doy1;
    const int64_t c = firstLater ? y1 : y2, dc = firstLater ? doy1 : doy2;
    int64_t count = RefYearLength(a) - da + dc;
    for (int64_t y = a + 1; y <= c - 1; ++y) {
        if (c >= 1992) {
            bool jumped = false;
            for (const auto& an : kAnchors) {
                if (an.first == y) {
                    count += an.second;
                    y = 1990;  // the loop's ++ makes it 1991
                    jumped = true;
                    break;
                }
            }
            if (jumped) continue;
        }
        count += RefYearLength(y);
    }
    return firstLater ? count : -count;
}

// The downward / upward search of the minute subtraction.
CalendarMoment RefSubtractMinutes(int64_t n, int y, int m, int d, int h, int mi) {
    auto X = [&](int64_t cy, int64_t cm, int64_t cd) {
        return Timestamp_DaysBetween(y, m, d, static_cast<int32_t>(cy), static_cast<int32_t>(cm),
                                     static_cast<int32_t>(cd)) *
                   1440 +
               h * 60 + mi;
    };
    const int64_t e = n / 525949;
    CalendarMoment out;
    int64_t Y, M, D, H;
    if (n >= 0) {
        for (Y = y - e + 1; !(X(Y, 1, 1) >= n); --Y) {}
        for (M = 12; !(X(Y, M, 1) >= n); --M) {}
        for (D = 31; !(X(Y, M, D) >= n); --D) {}
        for (H = 23; !(X(Y, M, D) - 60 * H >= n); --H) {}
    } else {
        for (Y = y - e - 2; X(Y + 1, 1, 1) >= n; ++Y) {}
        for (M = 0; X(Y, M + 1, 1) >= n; ++M) {}
        for (D = 0; X(Y, M, D + 1) >= n; ++D) {}
        for (H = -1; X(Y, M, D) - 60 * (H + 1) >= n; ++H) {}
    }
    out.year = static_cast<int>(Y);
    out.month = static_cast<int>(M);
    out.day = static_cast<int>(D);
    out.hour = static_cast<int>(H);
    out.minute = static_cast<int>(X(Y, M, D) - 60 * H - n);
    return out;
}

// The searches evaluated at every step, exactly as the algorithm reads.
LunarMonthMoments RefLunarDate(int y, int m, int d) {
    const double kHour = 0.04166666666, kMinute = 0.000694444;
    auto ph = [](double D) { return Timestamp_MoonPhaseAngle(D); };
    LunarMonthMoments out;
    const double D0 = static_cast<double>(Timestamp_DaysBetween(y, m, d, 1995, 12, 31));
    double D = D0, p = ph(D0);
    while (p > 13.5) p = ph(D -= 1.0);
    while (p > 1) p = ph(D -= kHour);
    while (p < 359.99) p = ph(D -= kMinute);
    out.newMoon = Timestamp_MomentOfModelDay(D);
    D = D0;
    p = ph(D0);
    while (p < 346.5) p = ph(D += 1.0);
    while (p < 359) p = ph(D += kHour);
    while (p > 0.01) p = ph(D += kMinute);
    CalendarMoment T = Timestamp_MomentOfModelDay(D);
    if (T.month == m && T.day == d) {
        out.newMoon = T;
        p = ph(D);
        while (p < 347) p = ph(D += 1.0);
        while (p < 359) p = ph(D += kHour);
        while (p > 0.01) p = ph(D += kMinute);
        T = Timestamp_MomentOfModelDay(D);
    }
    out.nextNewMoon = T;
    const CalendarMoment& n1 = out.newMoon;
    D = static_cast<double>(Timestamp_DaysBetween(n1.year, n1.month, n1.day, 1995, 12, 31)) + 12.0;
    p = ph(D);
    while (p < 166.5) p = ph(D += 1.0);
    while (p < 179) p = ph(D += kHour);
    while (p < 179.999) p = ph(D += kMinute);
    out.fullMoon = Timestamp_MomentOfModelDay(D);
    return out;
}

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOld_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

uint64_t FileTimeOfUnix(int64_t seconds) { return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL; }

// ---- Day counts -------------------------------------------------------------

TEST(CalendarDays, LeapRuleWithFourThousandYearException) {
    const std::vector<std::pair<int64_t, bool>> cases = {{1996, true},
                                                         {1900, false},
                                                         {2000, true},
                                                         {2100, false},
                                                         {2400, true},
                                                         {4000, false},
                                                         {8000, false},
                                                         {12000, false},
                                                         {4400, true},
                                                         {2023, false},
                                                         // The rule holds for year zero and negative years too.
                                                         {0, false},
                                                         {-4, true},
                                                         {-100, false},
                                                         {-400, true},
                                                         {-4000, false},
                                                         {-1, false}};
    for (const auto& [year, leap] : cases) EXPECT_EQ(Timestamp_IsLeapYear(year), leap) << year;
}

TEST(CalendarDays, DayOfYear) {
    struct Case {
        int y, m, d, expected;
    };
    const Case cases[] = {{2000, 12, 31, 366},
                          {4000, 12, 31, 365},
                          {1900, 3, 1, 60},
                          {2000, 3, 1, 61},
                          {2000, 1, 1, 1},
                          {2024, 3, 5, 65},
                          // Impossible dates count on: 30 February is 1 March.
                          {2000, 2, 30, 61},
                          {2023, 1, 40, 40},
                          // Month 13 and beyond continue with 31-day months; month 1 or less adds nothing.
                          {2023, 13, 1, 366},
                          {2023, 14, 1, 397},
                          {2024, 13, 1, 367},
                          {2023, 0, 5, 5},
                          {2023, -7, 5, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(Timestamp_DayOfYear(c.y, c.m, c.d), c.expected) << c.y << "-" << c.m << "-" << c.d;
}

TEST(CalendarDays, DaysBetweenExamples) {
    EXPECT_EQ(Timestamp_DaysBetween(2000, 1, 1, 1995, 12, 31), 1462);
    EXPECT_EQ(Timestamp_DaysBetween(1995, 12, 31, 2000, 1, 1), -1462);
    EXPECT_EQ(Timestamp_DaysBetween(2024, 3, 1, 2024, 2, 1), 29);
    EXPECT_EQ(Timestamp_DaysBetween(2024, 2, 1, 2024, 3, 1), -29);
    EXPECT_EQ(Timestamp_DaysBetween(2024, 12, 31, 2024, 1, 1), 365);
    // Across the years 4000 and 0, which are not leap years.
    EXPECT_EQ(Timestamp_DaysBetween(4001, 1, 1, 4000, 1, 1), 365);
    EXPECT_EQ(Timestamp_DaysBetween(1, 1, 1, 0, 1, 1), 365);
    EXPECT_EQ(Timestamp_DaysBetween(5, 1, 1, -4, 1, 1), 9 * 365 + 2);  // -4 and 4 are leap years
}

// The closed form gives the same counts as summing the years one by one with
// the anchor table.
TEST(CalendarDays, ClosedFormMatchesYearByYearSum) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> year(-12000, 12000), month(1, 12), day(1, 28);
    std::vector<int> interesting = {-9001, -9000, -8999, -4000, -1,   0,    1,    1750, 1990,
                                    1991,  1992,  1999,  2000,  3999, 4000, 4001, 8000};
    for (int i = 0; i < 400; ++i) {
        int y1 = i < static_cast<int>(interesting.size()) ? interesting[i] : year(rng);
        int y2 = year(rng);
        if (i % 3 == 0) y2 = 1992 + (i % 50);  // later year past the anchor table
        const int m1 = month(rng), d1 = day(rng), m2 = month(rng), d2 = day(rng);
        ASSERT_EQ(Timestamp_DaysBetween(y1, m1, d1, y2, m2, d2), RefDaysBetween(y1, m1, d1, y2, m2, d2))
            << y1 << "-" << m1 << "-" << d1 << " / " << y2 << "-" << m2 << "-" << d2;
        ASSERT_EQ(Timestamp_DaysBetween(y2, m2, d2, y1, m1, d1), RefDaysBetween(y2, m2, d2, y1, m1, d1));
    }
}

// Weekdays, days of the year and day differences against Python's datetime
// (tests/builtins/gen_calendar_vectors.py), years 1 to 3999.
TEST(CalendarDays, AgreesWithPythonDatetime) {
    std::ifstream in(QV_SOURCE_DIR "/tests/builtins/data/calendar_dates.txt");
    ASSERT_TRUE(in.good());
    struct Row {
        int y, m, d, wd, doy;
        int64_t ord;
    };
    std::vector<Row> rows;
    Row r;
    while (in >> r.y >> r.m >> r.d >> r.wd >> r.doy >> r.ord) rows.push_back(r);
    ASSERT_GT(rows.size(), 8000u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& a = rows[i];
        ASSERT_EQ(Timestamp_WeekDay(a.y, a.m, a.d), a.wd) << a.y << "-" << a.m << "-" << a.d;
        ASSERT_EQ(Timestamp_DayOfYear(a.y, a.m, a.d), a.doy) << a.y << "-" << a.m << "-" << a.d;
        const Row& b = rows[(i + 1) % rows.size()];
        const Row& c = rows[rows.size() - 1 - i];
        ASSERT_EQ(Timestamp_DaysBetween(a.y, a.m, a.d, b.y, b.m, b.d), a.ord - b.ord);
        ASSERT_EQ(Timestamp_DaysBetween(a.y, a.m, a.d, c.y, c.m, c.d), a.ord - c.ord);
        ASSERT_EQ(Timestamp_DaysBetween(a.y, a.m, a.d, 1995, 12, 31), a.ord - 728658);
    }
}

TEST(CalendarDays, WeekDay) {
    EXPECT_EQ(Timestamp_WeekDay(2000, 1, 1), 6);
    EXPECT_EQ(Timestamp_WeekDay(2024, 3, 5), 2);
    EXPECT_EQ(Timestamp_WeekDay(2024, 2, 29), 4);
    // Months outside 1..12 carry into the year instead of leaving the table.
    EXPECT_EQ(Timestamp_WeekDay(2024, 13, 1), Timestamp_WeekDay(2025, 1, 1));
    EXPECT_EQ(Timestamp_WeekDay(2024, 0, 1), Timestamp_WeekDay(2023, 12, 1));
    EXPECT_EQ(Timestamp_WeekDay(2024, -11, 1), Timestamp_WeekDay(2023, 1, 1));
    EXPECT_EQ(Timestamp_WeekDay(2024, -12, 1), Timestamp_WeekDay(2022, 12, 1));
}

TEST(CalendarDays, MinutesBetween) {
    EXPECT_EQ(Timestamp_MinutesBetween(2024, 1, 2, 0, 0, 2024, 1, 1, 23, 30), 30);
    EXPECT_EQ(Timestamp_MinutesBetween(2024, 1, 1, 23, 30, 2024, 1, 2, 0, 0), -30);
    EXPECT_EQ(Timestamp_MinutesBetween(2025, 1, 1, 0, 0, 2024, 1, 1, 0, 0), 366 * 1440);
}

// ---- Minute arithmetic --------------------------------------------------------

TEST(CalendarMinutes, SubtractMinutesExamples) {
    using T = std::tuple<int, int, int, int, int>;
    EXPECT_EQ(Tup(Timestamp_SubtractMinutes(90, 2024, 1, 1, 1, 0)), T(2023, 12, 31, 23, 30));
    EXPECT_EQ(Tup(Timestamp_SubtractMinutes(-90, 2024, 1, 1, 1, 0)), T(2024, 1, 1, 2, 30));
    EXPECT_EQ(Tup(Timestamp_SubtractMinutes(0, 2024, 1, 1, 1, 0)), T(2024, 1, 1, 1, 0));
    // Impossible input fields are counted on and the result is a real date.
    EXPECT_EQ(Tup(Timestamp_SubtractMinutes(0, 2023, 1, 40, 25, 61)), T(2023, 2, 10, 2, 1));
    EXPECT_EQ(Tup(Timestamp_SubtractMinutes(-1440, 2024, 2, 28, 12, 0)), T(2024, 2, 29, 12, 0));
    EXPECT_EQ(Tup(Timestamp_SubtractMinutes(-1440, 2100, 2, 28, 12, 0)), T(2100, 3, 1, 12, 0));
    EXPECT_EQ(Tup(Timestamp_SubtractMinutes(-1440, 4000, 2, 28, 12, 0)), T(4000, 3, 1, 12, 0));
    EXPECT_EQ(Tup(Timestamp_SubtractMinutes(1, 1, 1, 1, 0, 0)), T(0, 12, 31, 23, 59));
}

TEST(CalendarMinutes, SubtractMinutesMatchesSearch) {
    std::mt19937_64 rng(777);
    std::uniform_int_distribution<int> year(-3000, 6000), month(1, 12), day(1, 31), hour(0, 23), minute(0, 59);
    std::uniform_int_distribution<int64_t> small(-20000, 20000), large(-2000000000LL, 2000000000LL);
    for (int i = 0; i < 300; ++i) {
        const int y = year(rng), m = month(rng), d = day(rng), h = hour(rng), mi = minute(rng);
        const int64_t n = (i % 2) ? small(rng) : large(rng);
        ASSERT_EQ(Tup(Timestamp_SubtractMinutes(n, y, m, d, h, mi)), Tup(RefSubtractMinutes(n, y, m, d, h, mi)))
            << n << " from " << y << "-" << m << "-" << d << " " << h << ":" << mi;
    }
}

// ---- FILETIME -------------------------------------------------------------------

TEST(CalendarFileTime, OutsideTimeTRangeUsesFixedNineHourZone) {
    ScopedTimeZone tz("UTC0");  // the fallback must not depend on the host zone
    EXPECT_EQ(Timestamp_FromMFTTime(0, kCalendarZoneHours), 16010101090000ULL);
    // 1900-01-01 00:00 UTC lies before the 32-bit time_t range.
    const uint64_t ft1900 = 9435484800ULL * 10000000ULL;
    EXPECT_EQ(Timestamp_FromMFTTime(ft1900, 9), 19000101090000ULL);
    EXPECT_EQ(Timestamp_FromMFTTime(ft1900 + 599999999ULL, 9), 19000101090059ULL);
    // 2100-03-01 12:34:56 UTC lies after it.
    EXPECT_EQ(Timestamp_FromMFTTime(FileTimeOfUnix(4107587696LL), 9), 21000301213456ULL);
    // 4000 years of 365 days after 1601 is the end of the range (the year 4000
    // on the way has no 29 February).
    EXPECT_EQ(Timestamp_FromMFTTime((126144000000ULL - 9 * 3600 - 1) * 10000000ULL, 9), 55980507235959ULL);
    EXPECT_EQ(Timestamp_FromMFTTime((126144000000ULL - 9 * 3600) * 10000000ULL, 9), 0u);
    EXPECT_EQ(Timestamp_FromMFTTime(std::numeric_limits<uint64_t>::max(), 9), 0u);
    // A negative offset can move the moment before 1601.
    EXPECT_EQ(Timestamp_FromMFTTime(0, -1), 0u);
}

TEST(CalendarFileTime, InsideTimeTRangeUsesHostLocalTime) {
    const uint64_t ft = FileTimeOfUnix(1709622489);  // 2024-03-05 07:08:09 UTC
    {
        ScopedTimeZone tz("UTC0");
        EXPECT_EQ(Timestamp_FromMFTTime(ft, 9), 20240305070809ULL);
    }
    {
        ScopedTimeZone tz("KST-9");
        EXPECT_EQ(Timestamp_FromMFTTime(ft, 9), 20240305160809ULL);
    }
}

// ---- Sexagenary cycle -------------------------------------------------------------

TEST(CalendarGanji, DayIndex) {
    EXPECT_EQ(Timestamp_GanjiOfDate(2000, 1, 1), 54);
    EXPECT_EQ(Timestamp_GanjiOfDate(1996, 2, 4), 7);
    EXPECT_EQ(Timestamp_GanjiOfDate(2024, 1, 1), 0);
    EXPECT_EQ(Timestamp_GanjiOfDate(2024, 2, 10), 40);
    // Sixty days on, the cycle repeats, before and after the reference date.
    EXPECT_EQ(Timestamp_GanjiOfDate(1996, 4, 4), 7);
    EXPECT_EQ(Timestamp_GanjiOfDate(1995, 12, 6), 7);
    EXPECT_EQ(Timestamp_GanjiOfDate(1995, 12, 7), 8);
    EXPECT_EQ(Timestamp_GanjiOfDate(1995, 12, 5), 6);
}

TEST(CalendarGanji, MomentIndices) {
    struct Case {
        int y, m, d, h, mi, year, month, day, hour;
    };
    const Case cases[] = {
        {2024, 1, 1, 0, 0, 39, 0, 0, 0},
        {2024, 2, 10, 12, 0, 40, 2, 40, 6},
        // From 23:30 the day is the next one and the hour is its first.
        {2024, 2, 10, 23, 30, 40, 2, 41, 12},
        {2024, 2, 10, 23, 29, 40, 2, 40, 11},
        // The reference moment begins year 12; a minute earlier is year 11.
        {1996, 2, 4, 22, 8, 12, 26, 7, 35},
        {1996, 2, 4, 22, 7, 11, 25, 7, 35},
    };
    for (const Case& c : cases) {
        const GanjiIndices g = Timestamp_GanjiTimestamp(c.y, c.m, c.d, c.h, c.mi);
        EXPECT_EQ(std::make_tuple(g.year, g.month, g.day, g.hour), std::make_tuple(c.year, c.month, c.day, c.hour))
            << c.y << "-" << c.m << "-" << c.d << " " << c.h << ":" << c.mi;
    }
}

// ---- Solar terms ------------------------------------------------------------------

TEST(CalendarSolarTerms, ThreeTermsAroundADate) {
    using T = std::tuple<int, int, int, int, int>;
    SolarTermTriple t = Timestamp_SolarTerms(2024, 2, 10, 1, 0);
    EXPECT_EQ(t.term[0].index, 0);
    EXPECT_EQ(Tup(t.term[0].moment), T(2024, 2, 4, 17, 0));
    EXPECT_EQ(t.term[1].index, 1);
    EXPECT_EQ(Tup(t.term[1].moment), T(2024, 2, 19, 12, 55));
    EXPECT_EQ(t.term[2].index, 2);
    EXPECT_EQ(Tup(t.term[2].moment), T(2024, 3, 5, 11, 3));

    t = Timestamp_SolarTerms(2024, 1, 25, 1, 0);
    EXPECT_EQ(t.term[0].index, 22);
    EXPECT_EQ(t.term[1].index, 23);
    EXPECT_EQ(t.term[2].index, 24);
    EXPECT_EQ(Tup(t.term[2].moment), T(2024, 2, 4, 17, 0));

    // The reference moment itself opens solar month 0 of 1996.
    t = Timestamp_SolarTerms(1996, 2, 4, 22, 8);
    EXPECT_EQ(t.term[0].index, 0);
    EXPECT_EQ(Tup(t.term[0].moment), T(1996, 2, 4, 22, 8));
    t = Timestamp_SolarTerms(1996, 2, 4, 22, 7);
    EXPECT_EQ(t.term[0].index, 22);
    EXPECT_EQ(Tup(t.term[2].moment), T(1996, 2, 4, 22, 8));
}

// Every term of a year lies in the order of the table, spaced by its offsets.
TEST(CalendarSolarTerms, AllTwentyFourTermsOfAYear) {
    const SolarTermMoment spring = Timestamp_SolarTerms(2025, 2, 15, 0, 0).term[0];
    ASSERT_EQ(spring.index, 0);
    int64_t prev = 0;
    for (int k = 0; k < 24; ++k) {
        const CalendarMoment at =
            Timestamp_SubtractMinutes(-Timestamp_TermOffset(k), spring.moment.year, spring.moment.month,
                                      spring.moment.day, spring.moment.hour, spring.moment.minute);
        // Asking at the term's own moment gives the term back as first (even)
        // or second (odd) of the three.
        const SolarTermTriple t = Timestamp_SolarTerms(at.year, at.month, at.day, at.hour, at.minute);
        const SolarTermMoment& got = t.term[k % 2];
        EXPECT_EQ(got.index, k);
        EXPECT_EQ(Tup(got.moment), Tup(at)) << k;
        const int64_t since =
            Timestamp_MinutesBetween(at.year, at.month, at.day, at.hour, at.minute, spring.moment.year,
                                     spring.moment.month, spring.moment.day, spring.moment.hour, spring.moment.minute);
        EXPECT_GE(since, prev);
        prev = since;
    }
    EXPECT_EQ(Timestamp_TermOffset(24), 525949);
    EXPECT_EQ(Timestamp_TermOffset(25), 525949 + 21355);
    EXPECT_EQ(Timestamp_TermOffset(-1), 504693 - 525949);
}

// ---- Moon model --------------------------------------------------------------------

TEST(CalendarMoon, PhaseAngleStaysInRange) {
    for (double D = -5.0e6; D < 5.0e6; D += 12345.678) {
        const double p = Timestamp_MoonPhaseAngle(D);
        ASSERT_GE(p, 0.0);
        ASSERT_LT(p, 360.0);
    }
    // Far beyond the 32-bit whole-degree range the angle is still reduced.
    for (double D : {1.0e9, -1.0e9, 8.0e11, -8.0e11}) {
        const double p = Timestamp_MoonPhaseAngle(D);
        EXPECT_GE(p, 0.0);
        EXPECT_LT(p, 360.0);
    }
}

TEST(CalendarMoon, LunarMonthOfADate) {
    using T = std::tuple<int, int, int, int, int>;
    // The model's new moon of February 2016 falls just after midnight (the
    // real one was at 23:39 on the 8th, Korean time).
    EXPECT_EQ(Tup(Timestamp_LunarDate(2016, 2, 15).newMoon), T(2016, 2, 9, 0, 9));
    // The lunar month that begins on the lunar New Year 2024.
    const LunarMonthMoments lm = Timestamp_LunarDate(2024, 2, 20);
    EXPECT_EQ(std::get<0>(Tup(lm.newMoon)), 2024);
    EXPECT_EQ(std::make_tuple(lm.newMoon.month, lm.newMoon.day), std::make_tuple(2, 10));
    EXPECT_EQ(Tup(lm.fullMoon), T(2024, 2, 24, 21, 30));
    EXPECT_EQ(std::make_tuple(lm.nextNewMoon.month, lm.nextNewMoon.day), std::make_tuple(3, 10));
    // Asked on the new moon's own date, that new moon begins the month.
    const LunarMonthMoments same = Timestamp_LunarDate(2024, 2, 10);
    EXPECT_EQ(Tup(same.newMoon), Tup(lm.newMoon));
    EXPECT_EQ(Tup(same.nextNewMoon), Tup(lm.nextNewMoon));
}

// The searches skip the evaluations that cannot end a loop; the moments must
// be those of the searches that evaluate every step.
TEST(CalendarMoon, FastSearchesMatchStepByStep) {
    auto check = [](int y, int m, int d) {
        const LunarMonthMoments a = Timestamp_LunarDate(y, m, d);
        const LunarMonthMoments b = RefLunarDate(y, m, d);
        ASSERT_EQ(Tup(a.newMoon), Tup(b.newMoon)) << y << "-" << m << "-" << d;
        ASSERT_EQ(Tup(a.fullMoon), Tup(b.fullMoon)) << y << "-" << m << "-" << d;
        ASSERT_EQ(Tup(a.nextNewMoon), Tup(b.nextNewMoon)) << y << "-" << m << "-" << d;
    };
    for (int y = 1990; y <= 2030; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 31; d += 3) check(y, m, d);
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> year(-25000, 29000), month(1, 12), day(1, 31);
    for (int i = 0; i < 1500; ++i) check(year(rng), month(rng), day(rng));
}

// ---- Solar <-> lunar ------------------------------------------------------------------

TEST(CalendarLunar, ExamplesBothWays) {
    using L = std::tuple<int, int, int, int, int>;
    using S = std::tuple<int, int, int>;
    EXPECT_EQ(Tup(Timestamp_SolarToLunar(2024, 2, 10)), L(2024, 1, 1, 0, 0));
    EXPECT_EQ(Tup(Timestamp_SolarToLunar(2023, 3, 22)), L(2023, 2, 1, 1, 0));
    const LunarDateResult chuseok = Timestamp_SolarToLunar(2023, 9, 29);
    EXPECT_EQ(std::make_tuple(chuseok.year, chuseok.month, chuseok.day, chuseok.leap), std::make_tuple(2023, 8, 15, 0));
    EXPECT_EQ(Tup(Timestamp_LunarToSolar(2023, 2, 1, 1)), S(2023, 3, 22));
    EXPECT_EQ(Tup(Timestamp_LunarToSolar(2023, 2, 1, 0)), S(2023, 2, 20));
    EXPECT_EQ(Tup(Timestamp_LunarToSolar(2024, 1, 1, 0)), S(2024, 2, 10));
    // A day beyond the month's length runs into the next month.
    EXPECT_EQ(Tup(Timestamp_LunarToSolar(2024, 1, 31, 0)), S(2024, 3, 11));
}

// Lunar New Year in Korea, 2000 to 2030. The model agrees with the Korean
// calendar in every year but 2016: the real new moon fell on 2016-02-08 at
// 23:39 Korean time, while the model's mean elements put it at 00:09 on the
// 9th, so the model begins the year on 9 February (the Korean calendar on
// the 8th). The test keeps the model's answer.
TEST(CalendarLunar, KoreanLunarNewYear2000To2030) {
    struct Date {
        int y, m, d;
    };
    const Date kNewYear[] = {{2000, 2, 5},  {2001, 1, 24}, {2002, 2, 12}, {2003, 2, 1},  {2004, 1, 22}, {2005, 2, 9},
                             {2006, 1, 29}, {2007, 2, 18}, {2008, 2, 7},  {2009, 1, 26}, {2010, 2, 14}, {2011, 2, 3},
                             {2012, 1, 23}, {2013, 2, 10}, {2014, 1, 31}, {2015, 2, 19}, {2016, 2, 9},  {2017, 1, 28},
                             {2018, 2, 16}, {2019, 2, 5},  {2020, 1, 25}, {2021, 2, 12}, {2022, 2, 1},  {2023, 1, 22},
                             {2024, 2, 10}, {2025, 1, 29}, {2026, 2, 17}, {2027, 2, 7},  {2028, 1, 27}, {2029, 2, 13},
                             {2030, 2, 3}};
    for (const Date& ny : kNewYear) {
        EXPECT_EQ(Tup(Timestamp_LunarToSolar(ny.y, 1, 1, 0)), std::make_tuple(ny.y, ny.m, ny.d)) << ny.y;
        const LunarDateResult l = Timestamp_SolarToLunar(ny.y, ny.m, ny.d);
        EXPECT_EQ(std::make_tuple(l.year, l.month, l.day, l.leap), std::make_tuple(ny.y, 1, 1, 0)) << ny.y;
        // The day before is the last day of the twelfth month of the year before.
        const CalendarMoment eve = Timestamp_SubtractMinutes(1440, ny.y, ny.m, ny.d, 0, 0);
        const LunarDateResult e = Timestamp_SolarToLunar(eve.year, eve.month, eve.day);
        EXPECT_EQ(std::make_tuple(e.year, e.month, e.leap), std::make_tuple(ny.y - 1, 12, 0)) << ny.y;
        EXPECT_EQ(e.day, e.longMonth ? 30 : 29) << ny.y;
    }
}

// Walks every lunar month from 2000 to 2030 new moon by new moon: the months
// run 1..12 with exactly the leap months of the Korean calendar.
TEST(CalendarLunar, KoreanLeapMonths2000To2030) {
    const std::vector<std::pair<int, int>> expectedLeaps = {{2001, 4}, {2004, 2}, {2006, 7}, {2009, 5},
                                                            {2012, 3}, {2014, 9}, {2017, 5}, {2020, 4},
                                                            {2023, 2}, {2025, 6}, {2028, 5}};
    std::vector<std::pair<int, int>> leaps;
    LunarMonthMoments lm = Timestamp_LunarDate(2000, 2, 5);
    int prevYear = 2000, prevMonth = 0;
    int months = 0;
    while (lm.newMoon.year <= 2030 && lm.newMoon.year > 1999 && months < 400) {
        const CalendarMoment& nm = lm.newMoon;
        const LunarDateResult l = Timestamp_SolarToLunar(nm.year, nm.month, nm.day);
        ASSERT_EQ(l.day, 1) << nm.year << "-" << nm.month << "-" << nm.day;
        const int len = static_cast<int>(Timestamp_DaysBetween(lm.nextNewMoon.year, lm.nextNewMoon.month,
                                                               lm.nextNewMoon.day, nm.year, nm.month, nm.day));
        EXPECT_EQ(l.longMonth, len == 30 ? 1 : 0);
        if (l.leap) {
            leaps.emplace_back(l.year, l.month);
            EXPECT_EQ(std::make_pair(l.year, l.month), std::make_pair(prevYear, prevMonth));
        } else if (prevMonth == 12) {
            EXPECT_EQ(std::make_pair(l.year, l.month), std::make_pair(prevYear + 1, 1));
        } else if (prevMonth != 0) {
            EXPECT_EQ(std::make_pair(l.year, l.month), std::make_pair(prevYear, prevMonth + 1));
        }
        // The leap month's solar date comes back from the lunar date.
        EXPECT_EQ(Tup(Timestamp_LunarToSolar(l.year, l.month, 1, static_cast<uint8_t>(l.leap))),
                  std::make_tuple(nm.year, nm.month, nm.day));
        prevYear = l.year;
        prevMonth = l.month;
        ++months;
        lm = Timestamp_LunarDate(lm.nextNewMoon.year, lm.nextNewMoon.month, lm.nextNewMoon.day);
    }
    EXPECT_GT(months, 380);
    EXPECT_EQ(leaps, expectedLeaps);
}

// ---- Values handed to scripts -------------------------------------------------------

TEST(CalendarText, TimestampToString) {
    const uint64_t ts = 20240305070809ULL;
    struct Case {
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"YY-MM-DD hh:mm:ss", "2024-03-05 07:08:09"},
        {"YYMMDD", "20240305"},
        {"YYYY", "20242024"},  // each YY is the whole four-digit year
        {"YY WW", "2024 WW"},
        {"yyyy HH", "yyyy HH"},  // not placeholders
        {"YYY", "2024Y"},
        {"", ""},
        {"no fields", "no fields"},
    };
    for (const Case& c : cases) EXPECT_EQ(Timestamp_ToString(ts, c.format), c.expected) << c.format;
    EXPECT_EQ(Timestamp_ToString(0, "YY-MM-DD"), "");
    // A short value: the digits are taken by position, so fields shift or vanish.
    EXPECT_EQ(Timestamp_ToString(12345, "YY/MM/DD hh"), "1234/5/ ");
    EXPECT_EQ(Timestamp_ToString(12345, "MMMM|hhh"), "55|h");
    // The largest value has twenty digits; the digits past the fourteenth are not used.
    EXPECT_EQ(Timestamp_ToString(18446744073709551615ULL, "YY MM DD hh mm ss"), "1844 67 44 07 37 09");
}

TEST(CalendarText, LongFormatsAreNotCut) {
    std::string format, expected;
    for (int i = 0; i < 600; ++i) {
        format += "YY.MM.DD ";
        expected += "2024.03.05 ";
    }
    EXPECT_EQ(Timestamp_ToString(20240305070809ULL, format), expected);
}

TEST(CalendarText, MomentValues) {
    CalendarMoment m{2024, 2, 4, 17, 0};
    EXPECT_EQ(Timestamp_MomentValue(m), 20240204170000ULL);
    EXPECT_EQ(Timestamp_MomentValue12(m), 202402041700ULL);
    m = CalendarMoment{2023, 12, 31, 23, 30};
    EXPECT_EQ(Timestamp_MomentValue12(m), 202312312330ULL);
    // Negative years wrap in 64 bits as the script sees them.
    m = CalendarMoment{-1, 1, 1, 0, 0};
    EXPECT_EQ(Timestamp_MomentValue(m), 0ULL - 10000000000ULL + 101000000ULL);
}

// ---- Any input ends in bounded time with a well-formed answer ------------------------

bool WellFormed(const CalendarMoment& m) {
    return m.month >= 1 && m.month <= 12 && m.day >= 1 && m.day <= 31 && m.hour >= 0 && m.hour <= 23 && m.minute >= 0 &&
           m.minute <= 59;
}

TEST(CalendarRobustness, ExtremeFields) {
    const int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    const int32_t values[] = {kMin, -2000000000, -100000, -1, 0, 1, 13, 100000, 2000000000, kMax};
    for (int32_t y : {kMin, -5000, 2024, kMax}) {
        for (int32_t v : values) {
            (void)Timestamp_DayOfYear(y, v, v);
            (void)Timestamp_DaysBetween(y, v, v, ~y, v, ~v);  // ~x: -x - 1 without overflow
            (void)Timestamp_MinutesBetween(y, v, v, v, v, kMin, kMax, kMin, kMax, kMin);
            (void)Timestamp_WeekDay(y, v, v);
            EXPECT_TRUE(WellFormed(Timestamp_SubtractMinutes(std::numeric_limits<int64_t>::min(), y, v, v, v, v)));
            EXPECT_TRUE(WellFormed(Timestamp_SubtractMinutes(std::numeric_limits<int64_t>::max(), y, v, v, v, v)));
            const GanjiIndices g = Timestamp_GanjiTimestamp(y, v, v, v, v);
            for (int32_t idx : {g.year, g.month, g.day, g.hour}) {
                EXPECT_GE(idx, 0);
                EXPECT_LE(idx, 59);
            }
            const SolarTermTriple t = Timestamp_SolarTerms(y, v, v, v, v);
            for (const SolarTermMoment& term : t.term) EXPECT_TRUE(WellFormed(term.moment));
        }
        for (int32_t v : {kMin, 0, 40, kMax}) {
            const LunarMonthMoments lm = Timestamp_LunarDate(y, v, v);
            EXPECT_TRUE(WellFormed(lm.newMoon) && WellFormed(lm.fullMoon) && WellFormed(lm.nextNewMoon));
            const LunarDateResult l = Timestamp_SolarToLunar(y, v, v);
            EXPECT_TRUE(l.leap == 0 || l.leap == 1);
            (void)Timestamp_LunarToSolar(y, v, v, 1);
            (void)Timestamp_LunarToSolar(y, v, v, 0);
        }
    }
    for (double D : {1.0e300, -1.0e300, std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        (void)Timestamp_MoonPhaseAngle(D);
        EXPECT_TRUE(WellFormed(Timestamp_MomentOfModelDay(D)));
    }
}

}  // namespace
