#include "platform/clock.h"

#include <cerrno>
#include <cstring>

bool Platform_LocalTime(int64_t t, struct tm* out) {
  if (out == nullptr) return false;
  tzset();
  time_t tt = static_cast<time_t>(t);
  return localtime_r(&tt, out) != nullptr;
}

bool Platform_UtcTime(int64_t t, struct tm* out) {
  if (out == nullptr) return false;
  time_t tt = static_cast<time_t>(t);
  return gmtime_r(&tt, out) != nullptr;
}

int64_t Platform_MakeTime(struct tm* fields) {
  if (fields == nullptr) return -1;
  tzset();
  fields->tm_isdst = -1;
  return static_cast<int64_t>(mktime(fields));
}

void Platform_SleepMs(uint32_t ms) {
  struct timespec req;
  req.tv_sec = ms / 1000;
  req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  struct timespec rem;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}
