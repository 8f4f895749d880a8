#include "builtins/lunar_calendar.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "host/timestamp.h"

namespace {

// ---- Integer helpers ----------------------------------------------------------

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// Count of multiples of k in [0, y) for y >= 0, and minus the count in [y, 0)
// for y < 0.
int64_t MultiplesBelow(int64_t y, int64_t k) { return FloorDiv(y + k - 1, k); }

// The leap rule repeats every 4000 years, which hold this many days.
constexpr int64_t kDaysPer4000Years = 4000 * 365 + 1000 - 40 + 10 - 1;  // 1460969

// Days from 0000-01-01 to year-01-01 (negative for negative years).
int64_t DaysBeforeYear(int64_t year) {
    return 365 * year + MultiplesBelow(year, 4) - MultiplesBelow(year, 100) + MultiplesBelow(year, 400) -
           MultiplesBelow(year, 4000);
}

constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days before month m (index m - 1) in a common year.
constexpr int32_t kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Day number in the year (1 January = 1) without 32-bit wrapping.
int64_t DayOfYear64(int64_t year, int64_t month, int64_t day) {
    int64_t n = day;
    if (month <= 1) return n;
    const int64_t leap = Timestamp_IsLeapYear(year) ? 1 : 0;
    if (month <= 12) {
        n += kDaysBeforeMonth[month - 1];
        if (month > 2) n += leap;
        return n;
    }
    // Months beyond December keep adding 31 days each.
    return n + 365 + leap + 31 * (month - 13);
}

// Days since 0000-01-01 (which is 0).
int64_t DayIndex(int64_t year, int64_t month, int64_t day) {
    return DaysBeforeYear(year) + DayOfYear64(year, month, day) - 1;
}

struct CivilDate {
    int64_t year;
    int32_t month;
    int32_t day;
};

CivilDate CivilFromDayIndex(int64_t index) {
    const int64_t cycles = FloorDiv(index, kDaysPer4000Years);
    const int64_t rest = index - cycles * kDaysPer4000Years;  // 0 .. 1460968
    int64_t y = rest * 4000 / kDaysPer4000Years;
    while (y > 0 && DaysBeforeYear(y) > rest) --y;
    while (DaysBeforeYear(y + 1) <= rest) ++y;
    int64_t doy = rest - DaysBeforeYear(y);  // 0-based
    const bool leap = Timestamp_IsLeapYear(y);
    int32_t month = 1;
    while (month < 12) {
        int64_t len = kMonthDays[month - 1] + ((month == 2 && leap) ? 1 : 0);
        if (doy < len) break;
        doy -= len;
        ++month;
    }
    return CivilDate{cycles * 4000 + y, month, static_cast<int32_t>(doy + 1)};
}

// Saturating conversion of a truncated double to a 64-bit count.
int64_t TruncToInt64(double v) {
    if (!(v == v)) return 0;
    constexpr double kLimit = 4611686018427387904.0;  // 2^62
    if (v >= kLimit) return static_cast<int64_t>(1) << 62;
    if (v <= -kLimit) return -(static_cast<int64_t>(1) << 62);
    return static_cast<int64_t>(v);
}

// ---- Solar-term table ---------------------------------------------------------

constexpr int64_t kTermOffsets[25] = {0,      21355,  42843,  64498,  86335,  108336, 130578, 152958, 175471,
                                      198077, 220728, 243370, 265955, 288432, 310767, 332928, 354903, 376685,
                                      398290, 419736, 441060, 462295, 483493, 504693, 525949};

// The reference moment: start of spring 1996 (term 0), 1996-02-04 22:08.
constexpr int32_t kRefYear = 1996, kRefMonth = 2, kRefDay = 4, kRefHour = 22, kRefMinute = 8;

// Minutes from the moment to the reference moment (positive when the moment
// lies earlier), and the minutes since the start of its solar year.
struct SolarYearPosition {
    int64_t x;
    int64_t pos;
    int32_t solarMonth;  // 0..11
};

SolarYearPosition SolarPosition(int32_t y, int32_t m, int32_t d, int32_t h, int32_t mi) {
    SolarYearPosition sp;
    sp.x = Timestamp_DaysBetween(kRefYear, kRefMonth, kRefDay, y, m, d) * 1440 +
           (static_cast<int64_t>(kRefHour) - h) * 60 + (static_cast<int64_t>(kRefMinute) - mi);
    const int64_t r = sp.x % kTropicalYearMinutes;
    sp.pos = r > 0 ? kTropicalYearMinutes - r : -r;
    sp.solarMonth = 11;
    for (int32_t i = 0; i < 12; ++i) {
        if (kTermOffsets[2 * i] <= sp.pos && sp.pos < kTermOffsets[2 * i + 2]) {
            sp.solarMonth = i;
            break;
        }
    }
    return sp;
}

// ---- Moon searches --------------------------------------------------------------

constexpr double kDayStep = 1.0;
constexpr double kHourStep = 0.04166666666;
constexpr double kMinuteStep = 0.000694444;
// Bound on the steps of one search loop. A search over a whole lunation in
// minute steps takes about 42,500 steps; the bound is never reached for dates
// the model can place, and only keeps far-off dates from running long.
constexpr int kMaxSearchSteps = 1000000;

double Phase(double D) { return Timestamp_MoonPhaseAngle(D); }

// Fast path of the searches. The phase angle of the model moves by at most
// 13.57 degrees a day (the moon's mean motion 13.176 plus the rates of its
// periodic terms, 1.337, less the sun's slowest motion 0.952). While the
// angle lies further from the loop's threshold than the next k steps can
// carry it, those steps cannot end the loop, so D advances through them
// without evaluating the model: the same D values, the same stopping point.
// Far from the present the angle loses precision and every step is evaluated.
constexpr double kMaxPhaseRate = 14.6;       // degrees per day, with margin
constexpr double kSkipMarginDegrees = 1e-6;  // above the rounding of the angle
constexpr double kSkipLimitDays = 1.0e7;     // |D| below this may skip

// Steps D by `step` while `keepGoing(p)` holds, re-evaluating the phase.
// `distance(p)` is how far the angle can move in the step's direction while
// the condition certainly still holds.
template <typename Cond, typename Dist>
void StepWhile(double& D, double& p, double step, Cond keepGoing, Dist distance) {
    const double maxMove = kMaxPhaseRate * std::fabs(step);
    int n = 0;
    while (n < kMaxSearchSteps && keepGoing(p)) {
        if (std::fabs(D) < kSkipLimitDays) {
            const double room = distance(p) - kSkipMarginDegrees;
            if (room > 2 * maxMove) {
                int skip = static_cast<int>(room / maxMove) - 1;
                if (skip > kMaxSearchSteps - n - 1) skip = kMaxSearchSteps - n - 1;
                for (int i = 0; i < skip; ++i) D += step;
                n += skip;
            }
        }
        D += step;
        p = Phase(D);
        ++n;
    }
}

double ModelDayOfDate(int32_t y, int32_t m, int32_t d) {
    return static_cast<double>(Timestamp_DaysBetween(y, m, d, 1995, 12, 31));
}

bool DateLess(const CalendarMoment& a, const CalendarMoment& b) {
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    return a.day < b.day;
}

bool InLunarMonth(const CalendarMoment& x, const CalendarMoment& nm1, const CalendarMoment& nm2) {
    return !DateLess(x, nm1) && DateLess(x, nm2);
}

// Recursion bound of the month correction. The correction walks back at most
// about a year of lunar months before it meets a month 6 to 10; the bound only
// matters where the model breaks down (dates far from the present).
constexpr int kMaxMonthCorrectionDepth = 32;

LunarDateResult SolarToLunarAt(int32_t y, int32_t m, int32_t d, int depth) {
    LunarDateResult out;
    const LunarMonthMoments lm = Timestamp_LunarDate(y, m, d);
    const CalendarMoment& nm1 = lm.newMoon;
    const CalendarMoment& nm2 = lm.nextNewMoon;

    out.day = static_cast<int32_t>(Timestamp_DaysBetween(y, m, d, nm1.year, nm1.month, nm1.day) + 1);
    int64_t len = Timestamp_DaysBetween(nm1.year, nm1.month, nm1.day, nm2.year, nm2.month, nm2.day);
    if (len < 0) len = -len;
    out.longMonth = (len == 30) ? 1 : 0;

    // The principal term B of the solar month holding the new moon, and the
    // next principal term P.
    const SolarTermTriple terms = Timestamp_SolarTerms(nm1.year, nm1.month, nm1.day, nm1.hour, nm1.minute);
    const SolarTermMoment& B = terms.term[1];
    const int32_t b = B.index;
    const int32_t p = (b == 23) ? 1 : b + 2;
    const int64_t gap = Timestamp_TermOffset(b + 2) - Timestamp_TermOffset(b);
    const CalendarMoment P =
        Timestamp_SubtractMinutes(-gap, B.moment.year, B.moment.month, B.moment.day, B.moment.hour, B.moment.minute);

    int32_t month;
    int32_t leap = 0;
    if (InLunarMonth(B.moment, nm1, nm2)) {
        month = (b - 1) / 2 + 1;
    } else if (InLunarMonth(P, nm1, nm2)) {
        month = (p - 1) / 2 + 1;
    } else {
        // No principal term falls in this lunar month.
        month = (b - 1) / 2 + 1;
        leap = 1;
    }
    int32_t year = nm1.year;
    if (month == 12 && nm1.month == 1) year -= 1;

    const bool needsCheck = (month >= 1 && month <= 5) || month == 12 || (month == 11 && leap);
    if (needsCheck && depth < kMaxMonthCorrectionDepth) {
        const CalendarMoment before =
            Timestamp_SubtractMinutes(2880, nm1.year, nm1.month, nm1.day, nm1.hour, nm1.minute);
        const int32_t pm = SolarToLunarAt(before.year, before.month, before.day, depth + 1).month;
        const int32_t expected = (month == 1) ? 12 : month - 1;
        if (pm == expected) {
            leap = 0;
        } else if (leap) {
            if (pm != month) {
                month -= 1;
                leap = 0;
            }
        } else {
            if (pm == month) {
                leap = 1;
            } else {
                month -= 1;
            }
        }
        if (month == 0) {
            month = 12;
            year -= 1;
        }
    }
    out.year = year;
    out.month = month;
    out.leap = leap;
    return out;
}

void ReplaceAll(std::string& text, std::string_view search, std::string_view replacement) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    size_t pos = 0;
    for (;;) {
        const size_t hit = text.find(search, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out.append(replacement);
        pos = hit + search.size();
    }
    if (pos == 0) return;
    out.append(text, pos, std::string::npos);
    text.swap(out);
}

}  // namespace

// ---- Constants --------------------------------------------------------------------

int64_t Timestamp_TermOffset(int64_t index) {
    const int64_t cycle = FloorDiv(index, 24);
    const int64_t k = index - cycle * 24;
    return kTermOffsets[k] + cycle * kTropicalYearMinutes;
}

// ---- Day and minute arithmetic ---------------------------------------------------

bool Timestamp_IsLeapYear(int64_t year) {
    int leap = 0;
    if (year % 4 == 0) leap += 1;
    if (year % 100 == 0) leap -= 1;
    if (year % 400 == 0) leap += 1;
    if (year % 4000 == 0) leap -= 1;
    return leap != 0;
}

int32_t Timestamp_DayOfYear(int32_t year, int32_t month, int32_t day) {
    return static_cast<int32_t>(static_cast<uint32_t>(DayOfYear64(year, month, day)));
}

int64_t Timestamp_DaysBetween(int32_t year1, int32_t month1, int32_t day1, int32_t year2, int32_t month2,
                              int32_t day2) {
    // Equal to summing the year lengths one by one between the two years.
    return DayIndex(year1, month1, day1) - DayIndex(year2, month2, day2);
}

int64_t Timestamp_MinutesBetween(int32_t year1, int32_t month1, int32_t day1, int32_t hour1, int32_t minute1,
                                 int32_t year2, int32_t month2, int32_t day2, int32_t hour2, int32_t minute2) {
    return Timestamp_DaysBetween(year1, month1, day1, year2, month2, day2) * 1440 +
           (static_cast<int64_t>(hour1) - hour2) * 60 + (static_cast<int64_t>(minute1) - minute2);
}

CalendarMoment Timestamp_SubtractMinutes(int64_t count, int32_t year, int32_t month, int32_t day, int32_t hour,
                                         int32_t minute) {
    // The latest day and hour that begin at or before the target, and the
    // minutes left over.
    const __int128 target =
        static_cast<__int128>(DayIndex(year, month, day)) * 1440 + static_cast<__int128>(hour) * 60 + minute - count;
    __int128 days = target / 1440;
    __int128 rest = target % 1440;
    if (rest < 0) {
        rest += 1440;
        days -= 1;
    }
    const CivilDate date = CivilFromDayIndex(static_cast<int64_t>(days));
    CalendarMoment out;
    out.year = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(date.year)));
    out.month = date.month;
    out.day = date.day;
    out.hour = static_cast<int32_t>(rest / 60);
    out.minute = static_cast<int32_t>(rest % 60);
    return out;
}

// ---- FILETIME -----------------------------------------------------------------------

uint64_t Timestamp_FromMFTTime(uint64_t value, int32_t hourOffset) {
    const int64_t s = static_cast<int64_t>(value / 10000000ULL);
    const int64_t t = s - 11644473600LL;
    if (t >= std::numeric_limits<int32_t>::min() && t <= std::numeric_limits<int32_t>::max()) {
        // The host's local time (the zone is read again on every call).
        const uint64_t local = Timestamp_FromTime(t);
        if (local != 0) return local;
    }
    const int64_t s2 = s + static_cast<int64_t>(hourOffset) * 3600;
    if (s2 < 0 || s2 >= 126144000000LL) return 0;
    const CalendarMoment m = Timestamp_SubtractMinutes(-(s2 / 60), 1601, 1, 1, 0, 0);
    return Timestamp_MomentValue(m) + static_cast<uint64_t>(s2 % 60);
}

// ---- Moon model -------------------------------------------------------------------

namespace {

double NormalizeDegrees(double v) {
    if (std::fabs(v) < 2147483648.0) {
        const int32_t whole = static_cast<int32_t>(v);
        v -= 360 * (whole / 360);
    } else {
        // Beyond the 32-bit range the whole turns are removed exactly.
        v = std::fmod(v, 360.0);
    }
    while (v < 0) v += 360;
    while (v >= 360) v -= 360;
    return v;
}

}  // namespace

double Timestamp_MoonPhaseAngle(double D) {
    const double P = 3.14159265358979;
    // Sun.
    const double Ls = 0.98564736 * D + 278.956807;
    const double Ms = (Ls - (0.00004708 * D + 282.869498)) * P / 180;
    const double Ts = NormalizeDegrees(Ls + 1.919 * std::sin(Ms) + 0.02 * std::sin(2 * Ms));
    // Moon.
    const double Lm = 13.17639648 * D + 27.836584;
    const double Mm = (Lm - (0.11140356 * D + 280.425774)) * P / 180;
    const double N = 202.489407 - 0.05295377 * D;
    const double F2 = 2 * (Lm - N) * P / 180;
    const double Tm =
        NormalizeDegrees(Lm + 5.06889 * std::sin(Mm) + 0.146111 * std::sin(2 * Mm) + 0.01 * std::sin(3 * Mm) -
                         0.238056 * std::sin(Ms) - 0.087778 * std::sin(Mm + Ms) + 0.048889 * std::sin(Mm - Ms) -
                         0.129722 * std::sin(F2) - 0.011111 * std::sin(F2 - Mm) - 0.012778 * std::sin(F2 + Mm));
    return NormalizeDegrees(Tm - Ts);
}

CalendarMoment Timestamp_MomentOfModelDay(double D) {
    const int64_t minutes = TruncToInt64((D + kModelZoneOffsetDays) * 1440);
    return Timestamp_SubtractMinutes(-minutes, 1995, 12, 31, 0, 0);
}

LunarMonthMoments Timestamp_LunarDate(int32_t year, int32_t month, int32_t day) {
    LunarMonthMoments out;
    const double D0 = ModelDayOfDate(year, month, day);
    const double p0 = Phase(D0);

    // The new moon at or before the date. Going back, the angle falls.
    double D = D0, p = p0;
    StepWhile(
        D, p, -kDayStep, [](double v) { return v > 13.5; }, [](double v) { return v - 13.5; });
    StepWhile(
        D, p, -kHourStep, [](double v) { return v > 1; }, [](double v) { return v - 1; });
    // Ends only after the angle has fallen through 0 to 359.99 or above.
    StepWhile(
        D, p, -kMinuteStep, [](double v) { return v < 359.99; }, [](double v) { return v; });
    out.newMoon = Timestamp_MomentOfModelDay(D);

    // The next new moon. Going forward, the angle rises.
    D = D0;
    p = p0;
    StepWhile(
        D, p, kDayStep, [](double v) { return v < 346.5; }, [](double v) { return 346.5 - v; });
    StepWhile(
        D, p, kHourStep, [](double v) { return v < 359; }, [](double v) { return 359 - v; });
    // Ends only after the angle has risen through 360 to 0.01 or below.
    StepWhile(
        D, p, kMinuteStep, [](double v) { return v > 0.01; }, [](double v) { return 360 - v; });
    CalendarMoment T = Timestamp_MomentOfModelDay(D);

    if (T.month == month && T.day == day) {
        // The next new moon falls on the date itself: it begins the month.
        out.newMoon = T;
        p = Phase(D);
        StepWhile(
            D, p, kDayStep, [](double v) { return v < 347; }, [](double v) { return 347 - v; });
        StepWhile(
            D, p, kHourStep, [](double v) { return v < 359; }, [](double v) { return 359 - v; });
        StepWhile(
            D, p, kMinuteStep, [](double v) { return v > 0.01; }, [](double v) { return 360 - v; });
        T = Timestamp_MomentOfModelDay(D);
    }
    out.nextNewMoon = T;

    // The full moon, searched from twelve days after the first new moon's date.
    D = ModelDayOfDate(out.newMoon.year, out.newMoon.month, out.newMoon.day) + 12.0;
    p = Phase(D);
    StepWhile(
        D, p, kDayStep, [](double v) { return v < 166.5; }, [](double v) { return 166.5 - v; });
    StepWhile(
        D, p, kHourStep, [](double v) { return v < 179; }, [](double v) { return 179 - v; });
    StepWhile(
        D, p, kMinuteStep, [](double v) { return v < 179.999; }, [](double v) { return 179.999 - v; });
    out.fullMoon = Timestamp_MomentOfModelDay(D);
    return out;
}

// ---- Sexagenary cycle and solar terms -----------------------------------------------

int32_t Timestamp_GanjiOfDate(int32_t year, int32_t month, int32_t day) {
    const int64_t r = Timestamp_DaysBetween(kRefYear, kRefMonth, kRefDay, year, month, day) % 60;
    int64_t index = 7 - r;
    if (index < 0) index += 60;
    if (index > 59) index -= 60;
    return static_cast<int32_t>(index);
}

GanjiIndices Timestamp_GanjiTimestamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
    GanjiIndices out;
    const SolarYearPosition sp = SolarPosition(year, month, day, hour, minute);
    // A moment exactly on a start of spring belongs to the year it begins.
    const int64_t q = -FloorDiv(-sp.x, kTropicalYearMinutes);
    out.year = static_cast<int32_t>(FloorMod(12 - q, 60));
    out.month = (sp.solarMonth + 2 + 12 * ((out.year % 10) % 5)) % 60;

    int32_t dayIndex = Timestamp_GanjiOfDate(year, month, day);
    const int64_t T = static_cast<int64_t>(hour) * 60 + minute;
    if (T >= 1410 && T < 1440) {
        // 23:30 to 23:59 already belongs to the next day's first hour.
        dayIndex = (dayIndex + 1) % 60;
        out.day = dayIndex;
        out.hour = 12 * ((dayIndex % 10) % 5);
    } else {
        const int64_t branch = FloorMod(FloorDiv(T + 30, 120), 12);
        out.day = dayIndex;
        out.hour = static_cast<int32_t>(branch) + 12 * ((dayIndex % 10) % 5);
    }
    return out;
}

SolarTermTriple Timestamp_SolarTerms(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
    SolarTermTriple out;
    const SolarYearPosition sp = SolarPosition(year, month, day, hour, minute);
    const int32_t first = 2 * sp.solarMonth;
    for (int j = 0; j < 3; ++j) {
        const int32_t index = first + j;
        out.term[j].index = index;
        out.term[j].moment = Timestamp_SubtractMinutes(sp.x + sp.pos - kTermOffsets[index], kRefYear, kRefMonth,
                                                       kRefDay, kRefHour, kRefMinute);
    }
    return out;
}

// ---- Solar <-> lunar ----------------------------------------------------------------

LunarDateResult Timestamp_SolarToLunar(int32_t year, int32_t month, int32_t day) {
    return SolarToLunarAt(year, month, day, 0);
}

SolarDate Timestamp_LunarToSolar(int32_t lunarYear, int32_t lunarMonth, int32_t lunarDay, uint8_t leap) {
    // The start of spring of the lunar year, then the principal term of the month.
    const SolarTermMoment A = Timestamp_SolarTerms(lunarYear, 2, 15, 0, 0).term[0];
    const int64_t toPrincipal = Timestamp_TermOffset(2 * static_cast<int64_t>(lunarMonth) - 1);
    const CalendarMoment T = Timestamp_SubtractMinutes(-toPrincipal, A.moment.year, A.moment.month, A.moment.day,
                                                       A.moment.hour, A.moment.minute);
    const LunarMonthMoments lm = Timestamp_LunarDate(T.year, T.month, T.day);
    const CalendarMoment& nm1 = lm.newMoon;
    const CalendarMoment& nm2 = lm.nextNewMoon;

    auto matches = [&](const CalendarMoment& nm) {
        const LunarDateResult r = Timestamp_SolarToLunar(nm.year, nm.month, nm.day);
        return r.year == lunarYear && r.month == lunarMonth;
    };
    const CalendarMoment* from = &nm1;
    if (matches(nm1)) {
        if (leap != 0 && matches(nm2)) from = &nm2;
    } else if (matches(nm2)) {
        from = &nm2;
    }
    // Midnight of the new moon's date plus 1440 * day - 10 minutes: the date
    // day - 1 days after it.
    const CalendarMoment ans = Timestamp_SubtractMinutes(-(1440 * static_cast<int64_t>(lunarDay) - 10), from->year,
                                                         from->month, from->day, 0, 0);
    return SolarDate{ans.year, ans.month, ans.day};
}

// ---- Values handed to scripts -------------------------------------------------------

uint64_t Timestamp_MomentValue(const CalendarMoment& m) {
    auto u = [](int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); };
    return u(m.year) * 10000000000ULL + u(m.month) * 100000000ULL + u(m.day) * 1000000ULL + u(m.hour) * 10000ULL +
           u(m.minute) * 100ULL;
}

uint64_t Timestamp_MomentValue12(const CalendarMoment& m) {
    auto u = [](int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); };
    return u(m.year) * 100000000ULL + u(m.month) * 1000000ULL + u(m.day) * 10000ULL + u(m.hour) * 100ULL + u(m.minute);
}

int32_t Timestamp_WeekDay(int32_t year, int32_t month, int32_t day) {
    static constexpr int64_t kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int64_t y = year;
    int64_t m = month;
    if (m < 1 || m > 12) {
        y += FloorDiv(m - 1, 12);
        m = FloorMod(m - 1, 12) + 1;
    }
    if (m == 1 || m == 2) y -= 1;
    return static_cast<int32_t>((y + y / 4 - y / 100 + y / 400 + kOffsets[m - 1] + day) % 7);
}

std::string Timestamp_ToString(uint64_t timestamp, std::string_view format) {
    if (timestamp == 0) return std::string();
    char digitsBuf[32];
    const int n = std::snprintf(digitsBuf, sizeof digitsBuf, "%llu", static_cast<unsigned long long>(timestamp));
    const std::string_view digits(digitsBuf, n > 0 ? static_cast<size_t>(n) : 0);
    // Digit positions beyond the end of the number contribute nothing.
    auto field = [&](size_t from, size_t count) {
        return from >= digits.size() ? std::string_view() : digits.substr(from, count);
    };
    std::string text(format);
    ReplaceAll(text, "YY", field(0, 4));
    ReplaceAll(text, "MM", field(4, 2));
    ReplaceAll(text, "DD", field(6, 2));
    ReplaceAll(text, "hh", field(8, 2));
    ReplaceAll(text, "mm", field(10, 2));
    ReplaceAll(text, "ss", field(12, 2));
    return text;
}
