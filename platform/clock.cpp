#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Re-reads the zone only when TZ changed since the last look: tzset() with TZ
// unset stats /etc/localtime on every call, which costs more than the
// conversion itself.
void RefreshZone() {
    static std::mutex lock;
    static bool known = false;
    static bool wasSet = false;
    static std::string last;
    std::lock_guard<std::mutex> guard(lock);
    const char* tz = std::getenv("TZ");
    const bool set = tz != nullptr;
    if (known && set == wasSet && (!set || last == tz)) return;
    tzset();
    known = true;
    wasSet = set;
    last = set ? tz : "";
}

}  // namespace

bool Platform_LocalTime(int64_t t, struct tm* out) {
    if (out == nullptr) return false;
    RefreshZone();
    time_t tt = static_cast<time_t>(t);
    return localtime_r(&tt, out) != nullptr;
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
