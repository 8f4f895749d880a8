// Calendar model: day differences (closed form), weekdays, minute
// subtraction, and the lunar conversions that step the moon model.
// Peer figures for the day arithmetic: bench/builtins/peer_calendar.py
// (Python's datetime).
#include "builtins/lunar_calendar.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

struct Date {
    int32_t y, m, d;
};

// Draws dates from a linear congruential generator seeded with 12345. The year is firstYear plus a
// remainder below span, the month 1 to 12, and the day 1 to 28, so every date exists in its month.
// Dates(1024, 1, 3999) gives years 1 to 3999.
std::vector<Date> Dates(int count, int32_t firstYear, int32_t span) {
    std::vector<Date> out;
    uint32_t s = 12345;
    for (int i = 0; i < count; ++i) {
        s = s * 1103515245u + 12345u;
        out.push_back(Date{firstYear + static_cast<int32_t>((s >> 8) % static_cast<uint32_t>(span)),
                           static_cast<int32_t>(1 + (s >> 4) % 12), static_cast<int32_t>(1 + (s >> 12) % 28)});
    }
    return out;
}

void BM_DaysBetween(benchmark::State& state) {
    const std::vector<Date> dates = Dates(1024, 1, 3999);
    size_t i = 0;
    for (auto _ : state) {
        const Date& a = dates[i & 1023];
        // Masking with 1023 cycles through the dates. The second index runs 517 ahead, so each
        // pair takes two different positions.
        const Date& b = dates[(i + 517) & 1023];
        benchmark::DoNotOptimize(Timestamp_DaysBetween(a.y, a.m, a.d, b.y, b.m, b.d));
        ++i;
    }
}
BENCHMARK(BM_DaysBetween);

void BM_WeekDay(benchmark::State& state) {
    const std::vector<Date> dates = Dates(1024, 1, 3999);
    size_t i = 0;
    for (auto _ : state) {
        const Date& a = dates[i++ & 1023];
        benchmark::DoNotOptimize(Timestamp_WeekDay(a.y, a.m, a.d));
    }
}
BENCHMARK(BM_WeekDay);

void BM_SubtractMinutes(benchmark::State& state) {
    // Years 10 to 3989; a shift of at most 500,000 minutes (about 347 days) either way keeps the
    // results within years 9 to 3990.
    const std::vector<Date> dates = Dates(1024, 10, 3980);
    size_t i = 0;
    for (auto _ : state) {
        const Date& a = dates[i & 1023];
        // Minute counts range from -500000 to 499999; for example, i = 1 gives 7919 - 500000 =
        // -492081.
        const int64_t n = static_cast<int64_t>((i & 1023) * 7919 % 1000000) - 500000;
        benchmark::DoNotOptimize(Timestamp_SubtractMinutes(n, a.y, a.m, a.d, 12, 30));
        ++i;
    }
}
BENCHMARK(BM_SubtractMinutes);

void BM_SolarToLunar(benchmark::State& state) {
    // 256 dates within 1990 to 2029.
    const std::vector<Date> dates = Dates(256, 1990, 40);
    size_t i = 0;
    for (auto _ : state) {
        const Date& a = dates[i++ & 255];
        benchmark::DoNotOptimize(Timestamp_SolarToLunar(a.y, a.m, a.d));
    }
}
BENCHMARK(BM_SolarToLunar);

void BM_LunarToSolar(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        // Years cycle from 1990 to 2029 and months from 1 to 12, always on day 15.
        const int32_t y = 1990 + static_cast<int32_t>(i % 40);
        const int32_t m = 1 + static_cast<int32_t>(i % 12);
        benchmark::DoNotOptimize(Timestamp_LunarToSolar(y, m, 15, 0));
        ++i;
    }
}
BENCHMARK(BM_LunarToSolar);

}  // namespace

BENCHMARK_MAIN();
