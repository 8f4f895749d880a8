// Timestamp: the program's one date-and-time representation, an unsigned
// 64-bit number whose decimal digits read YYYYMMDDhhmmss in local time
// (0 = no time). Conversions to and from Unix seconds, Macintosh seconds and
// MS-DOS date/time words. Unix seconds are carried in 64 bits, so dates after
// 2038 (and DOS dates up to 2107) convert correctly; values of the 32-bit
// range convert as they always did.
#pragma once

#include <cstdint>

typedef uint64_t Timestamp;

// Local time of t; 0 when no local time can be formed.
Timestamp Timestamp_FromTime(int64_t t);
// Splits the digits and hands them to mktime (out-of-range fields are
// normalised, daylight saving decided by the library); -1 when mktime fails.
int64_t Timestamp_ToTime(Timestamp ts);
// Seconds since 1904-01-01: Timestamp_FromTime(m - 2082844800).
Timestamp Timestamp_FromMacTime(uint32_t m);
// DOS time and date words read as UTC (as UTC+9 with shift). Month values
// 0 and 13 to 15 count no days before the month.
int64_t Timestamp_DosToUnixTime(uint16_t time, uint16_t date, bool shift);
// Local time of t (t - 9 hours with shift) as DOS words; before 1980 the
// words of 1980-01-01 00:00:00 (date 0x0021, time 0), after 2107 those of the
// last DOS moment 2107-12-31 23:59:58; both 0 when no local time can be formed.
// Each output may be null.
void Timestamp_UnixToDosTime(int64_t t, uint16_t* time, uint16_t* date, bool shift);

// The fields of a timestamp, as Timestamp_ToTime splits them.
struct TimestampFields {
    int64_t year, month, day, hour, minute, second;
};
TimestampFields Timestamp_Split(Timestamp ts);
Timestamp Timestamp_Make(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);
