// Local-time conversions and sleeping.
#pragma once

#include <cstdint>
#include <ctime>

// Local calendar time of t (seconds since 1970-01-01 UTC). The TZ variable is
// read again on every call, so a change of TZ takes effect at once.
bool Platform_LocalTime(int64_t t, struct tm* out);
// mktime with tm_isdst = -1 (the library decides whether daylight saving
// applies); fields out of range are normalised. Returns -1 on failure.
int64_t Platform_MakeTime(struct tm* fields);
// Sleeps for ms milliseconds (resumes after signals).
void Platform_SleepMs(uint32_t ms);
