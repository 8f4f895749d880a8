/*
 * Converts between the packed decimal Timestamp and Unix, Macintosh and DOS times. Timestamp_Split
 * and Timestamp_Make do only the digit arithmetic. Timestamp_FromTime and Timestamp_ToTime go
 * through the platform's local-time and mktime wrappers, and Timestamp_FromMacTime moves its epoch
 * and hands over to Timestamp_FromTime. The DOS pair compute seconds from the packed words
 * arithmetically and pack local-time fields back, clamping years outside 1980 to 2107.
 */
#include "host/timestamp.h"

#include <ctime>

#include "platform/clock.h"

TimestampFields Timestamp_Split(Timestamp ts) {
    TimestampFields f;
    // Each field is the digits left after dividing by its place value: 20001231235958 gives year
    // 2000, month 12, day 31, hour 23, minute 59, second 58.
    f.year = static_cast<int64_t>(ts / 10000000000ULL);
    f.month = static_cast<int64_t>((ts % 10000000000ULL) / 100000000ULL);
    f.day = static_cast<int64_t>((ts % 100000000ULL) / 1000000ULL);
    f.hour = static_cast<int64_t>((ts % 1000000ULL) / 10000ULL);
    f.minute = static_cast<int64_t>((ts % 10000ULL) / 100ULL);
    f.second = static_cast<int64_t>(ts % 100ULL);
    return f;
}

// No field is range-checked, so a value of 100 or more carries into the digits of the field above
// it.
Timestamp Timestamp_Make(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    return static_cast<Timestamp>(year) * 10000000000ULL + static_cast<Timestamp>(month) * 100000000ULL +
           static_cast<Timestamp>(day) * 1000000ULL + static_cast<Timestamp>(hour) * 10000ULL +
           static_cast<Timestamp>(minute) * 100ULL + static_cast<Timestamp>(second);
}

Timestamp Timestamp_FromTime(int64_t t) {
    struct tm lt;
    if (!Platform_LocalTime(t, &lt)) return 0;
    int64_t year = static_cast<int64_t>(lt.tm_year) + 1900;
    if (year < 0) return 0;  // no four-digit form
    return Timestamp_Make(year, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
}

int64_t Timestamp_ToTime(Timestamp ts) {
    TimestampFields f = Timestamp_Split(ts);
    struct tm t = {};
    // year fits: ts / 10^10 is below 1.9e9.
    t.tm_year = static_cast<int>(f.year - 1900);
    t.tm_mon = static_cast<int>(f.month - 1);
    t.tm_mday = static_cast<int>(f.day);
    t.tm_hour = static_cast<int>(f.hour);
    t.tm_min = static_cast<int>(f.minute);
    t.tm_sec = static_cast<int>(f.second);
    return Platform_MakeTime(&t);
}

Timestamp Timestamp_FromMacTime(uint32_t m) { return Timestamp_FromTime(static_cast<int64_t>(m) - 2082844800LL); }

int64_t Timestamp_DosToUnixTime(uint16_t time, uint16_t date, bool shift) {
    static const int64_t kBefore[16] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 0, 0, 0};
    // DOS time packs two-second units in bits 0-4, minutes in bits 5-10 and hours in bits 11-15.
    const int64_t seconds =
        static_cast<int64_t>(time & 0x1F) * 2 + ((time >> 5) & 0x3F) * 60 + static_cast<int64_t>(time >> 11) * 3600;
    const int64_t y = date >> 9;
    const int64_t m = (date >> 5) & 0x0F;
    const int64_t d = date & 0x1F;
    // y counts years after 1980 and y / 4 includes the current year's leap day, which has not yet
    // passed in January or February. For 1980-01-01, n is 0 + 0 + 0 + 1 - 1 - 1 = -1, and -86400 +
    // 315619200 = 315532800, which is 1980-01-01 00:00 UTC.
    const int64_t leap = (y % 4 == 0 && (m == 1 || m == 2)) ? 1 : 0;
    int64_t n = 365 * y + y / 4 + kBefore[m] + d - 1 - leap;
    // 2100 is not a leap year: from 2100-03-01 on the every-fourth-year count
    // is one day too many.
    if (y > 120 || (y == 120 && m >= 3 && m <= 12)) n -= 1;
    // The shifted base is 32400 seconds (nine hours) less than the unshifted one.
    return n * 86400 + seconds + (shift ? 315586800LL : 315619200LL);
}

void Timestamp_UnixToDosTime(int64_t t, uint16_t* time, uint16_t* date, bool shift) {
    if (shift) t -= 32400;
    uint16_t tw = 0;
    uint16_t dw = 0;
    struct tm lt;
    if (Platform_LocalTime(t, &lt)) {
        const int64_t year = static_cast<int64_t>(lt.tm_year) + 1900;
        if (year < 1980) {
            dw = 0x0021;
            tw = 0;
        } else if (year > 2107) {
            dw = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
            tw = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        } else {
            // DOS keeps seconds in two-second units, so an odd second rounds down.
            tw = static_cast<uint16_t>((lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2));
            dw = static_cast<uint16_t>(((year - 1980) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday);
        }
    }
    if (time != nullptr) *time = tw;
    if (date != nullptr) *date = dw;
}
