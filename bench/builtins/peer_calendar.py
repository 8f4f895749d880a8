#!/usr/bin/python3
"""Peer figures for bench_builtins: the same day arithmetic with Python's datetime
(day difference of two dates, weekday, a moment minus a number of minutes), in
nanoseconds per operation. Python has no lunar calendar, so the lunar
benchmarks have no peer here."""
import datetime
import timeit


def dates(count, first_year, span):
    out, s = [], 12345
    for _ in range(count):
        s = (s * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(datetime.date(first_year + (s >> 8) % span, 1 + (s >> 4) % 12, 1 + (s >> 12) % 28))
    return out


def main():
    ds = dates(1024, 1, 3999)
    pairs = [(ds[i], ds[(i + 517) & 1023]) for i in range(1024)]
    moments = [datetime.datetime(d.year, d.month, d.day, 12, 30) for d in dates(1024, 10, 3980)]
    minutes = [datetime.timedelta(minutes=(i * 7919) % 1000000 - 500000) for i in range(1024)]

    def days_between():
        for a, b in pairs:
            (a - b).days

    def weekday():
        for d in ds:
            d.isoweekday() % 7

    def subtract_minutes():
        for m, n in zip(moments, minutes):
            m - n

    for name, fn in (("BM_DaysBetween", days_between), ("BM_WeekDay", weekday),
                     ("BM_SubtractMinutes", subtract_minutes)):
        runs = 200
        t = min(timeit.repeat(fn, number=runs, repeat=5))
        print("%-20s %8.1f ns" % (name, t / runs / 1024 * 1e9))


if __name__ == "__main__":
    main()
