// Calendar arithmetic and the small astronomical model behind the timestamp
// builtins: day and minute counts in a proleptic Gregorian calendar with a
// 4000-year rule, FILETIME conversion, the moon's phase angle, new and full
// moon searches, the 24 solar terms, the 60-pair sexagenary cycle and the
// conversions between solar dates and lunar dates with leap months.
//
// Every operation is a pure function of its arguments (no state, safe on any
// thread). All moments are local times of a fixed zone 9 hours ahead of
// universal time, whatever the host's zone; only the time_t branch of
// Timestamp_FromMFTTime uses the host's local time.
//
// Dates are separate 32-bit integers; impossible dates are computed as day
// counts (day 40 of January is 9 February, month 13 continues with 31-day
// months). Every operation finishes in bounded time for any 32-bit input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One moment: year, month 1..12, day, hour 0..23, minute 0..59.
struct CalendarMoment {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
};

// The lunar month holding a date: the new moon that begins it, the following
// full moon and the next new moon.
struct LunarMonthMoments {
    CalendarMoment newMoon;
    CalendarMoment fullMoon;
    CalendarMoment nextNewMoon;
};

// Sexagenary indices 0..59 (stem = index mod 10, branch = index mod 12).
struct GanjiIndices {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
};

// One solar term: index 0..24 (24 is the next year's start of spring) and
// the local moment at which it falls.
struct SolarTermMoment {
    int32_t index = 0;
    CalendarMoment moment;
};

// Three consecutive solar terms, beginning with the sectional term that
// opens the solar month of the given moment.
struct SolarTermTriple {
    SolarTermMoment term[3];
};

// A lunar date: leap is 1 for a leap month; longMonth is 1 for a month of 30
// days, 0 otherwise.
struct LunarDateResult {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t leap = 0;
    int32_t longMonth = 0;
};

struct SolarDate {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
};

// ---- Constants of the model -------------------------------------------------

// Length of the solar year in which the terms are placed (365 d 5 h 49 min).
inline constexpr int64_t kTropicalYearMinutes = 525949;
// Model time to local time: 0.375 day.
inline constexpr double kModelZoneOffsetDays = 0.375;
// Hours ahead of universal time of the calendar's fixed zone (the hour offset
// that the FILETIME builtin passes to Timestamp_FromMFTTime).
inline constexpr int32_t kCalendarZoneHours = 9;

// Minute offset of solar term `index` from the start of spring of its solar
// year. Indices 0..24 are the table; other indices continue it periodically
// (index + 24 lies one tropical year later).
int64_t Timestamp_TermOffset(int64_t index);

// ---- Day and minute arithmetic ----------------------------------------------

// Leap-year test of the calendar: divisible by 4, except by 100, except by
// 400, except by 4000 (2000 and 2400 are leap years, 1900 and 4000 are not).
bool Timestamp_IsLeapYear(int64_t year);

// Day number in the year, 1 January = 1. A month above 12 keeps adding 31
// days for each month beyond December; a month of 1 or less adds nothing.
// The value wraps to 32 bits for fields near the 32-bit limits.
int32_t Timestamp_DayOfYear(int32_t year, int32_t month, int32_t day);

// Date1 minus date2 in days (closed form; no overflow for any 32-bit fields).
int64_t Timestamp_DaysBetween(int32_t year1, int32_t month1, int32_t day1, int32_t year2, int32_t month2, int32_t day2);

// Moment1 minus moment2 in minutes.
int64_t Timestamp_MinutesBetween(int32_t year1, int32_t month1, int32_t day1, int32_t hour1, int32_t minute1,
                                 int32_t year2, int32_t month2, int32_t day2, int32_t hour2, int32_t minute2);

// The moment `count` minutes before the given one (a negative count moves
// forward), normalised to a real date and time. A resulting year outside the
// 32-bit range wraps to 32 bits.
CalendarMoment Timestamp_SubtractMinutes(int64_t count, int32_t year, int32_t month, int32_t day, int32_t hour,
                                         int32_t minute);

// ---- FILETIME ---------------------------------------------------------------

// A FILETIME value (100 ns units since 1601-01-01 00:00 UTC) as a Timestamp
// YYYYMMDDhhmmss. Within the 32-bit time_t range it is the host's local time;
// outside it the moment is placed `hourOffset` hours ahead of UTC (the
// builtin passes 9). 0 when the moment lies before 1601 or 4000 years of
// 365 days after it.
uint64_t Timestamp_FromMFTTime(uint64_t value, int32_t hourOffset);

// ---- Moon model -------------------------------------------------------------

// The moon's phase angle in degrees [0, 360) at model day count D (D = 0 is
// 1995-12-31 00:00 of the model's time scale): 0 new moon, 180 full moon.
double Timestamp_MoonPhaseAngle(double D);

// The local moment of a model day count: 1995-12-31 00:00 plus
// trunc((D + 0.375) * 1440) minutes.
CalendarMoment Timestamp_MomentOfModelDay(double D);

// The new moon beginning the lunar month that holds the date, the following
// full moon and the next new moon.
LunarMonthMoments Timestamp_LunarDate(int32_t year, int32_t month, int32_t day);

// ---- Sexagenary cycle and solar terms ---------------------------------------

// The day's sexagenary index: (7 + days since 1996-02-04) mod 60.
int32_t Timestamp_GanjiOfDate(int32_t year, int32_t month, int32_t day);

// Sexagenary indices of the year, month, day and hour of a moment. From
// 23:30 on, the day (and the hour with it) already belong to the next day.
GanjiIndices Timestamp_GanjiTimestamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute);

// The three consecutive terms beginning with the sectional term that opens
// the solar month holding the moment.
SolarTermTriple Timestamp_SolarTerms(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute);

// ---- Solar <-> lunar --------------------------------------------------------

LunarDateResult Timestamp_SolarToLunar(int32_t year, int32_t month, int32_t day);

// Non-zero `leap` asks for the leap month. A lunar day beyond the month's
// length gives a date in the following month.
SolarDate Timestamp_LunarToSolar(int32_t lunarYear, int32_t lunarMonth, int32_t lunarDay, uint8_t leap);

// ---- Values handed to scripts -----------------------------------------------

// year*10^10 + month*10^8 + day*10^6 + hour*10^4 + minute*100 (seconds 00),
// computed in 64 bits (wrapping).
uint64_t Timestamp_MomentValue(const CalendarMoment& m);

// The twelve-digit form year*10^8 + month*10^6 + day*10^4 + hour*100 + minute,
// computed in 64 bits (wrapping).
uint64_t Timestamp_MomentValue12(const CalendarMoment& m);

// Weekday 0 (Sunday) .. 6 (Saturday) by the classic rule without the
// 4000-year exception; division and remainder truncate toward zero, so
// negative years can give negative numbers. Months outside 1..12 are first
// carried into the year (month 13 is January of the next year).
int32_t Timestamp_WeekDay(int32_t year, int32_t month, int32_t day);

// The timestamp formatted by the placeholders YY (four year digits), MM, DD,
// hh, mm and ss, replaced in that order wherever they occur; the digits are
// taken by position from the decimal text of the value, so a short value
// shifts the fields. A timestamp of 0 gives an empty text. No length limit.
std::string Timestamp_ToString(uint64_t timestamp, std::string_view format);
