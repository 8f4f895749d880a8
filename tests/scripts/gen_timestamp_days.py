#!/usr/bin/env python3
"""Writes timestamp_days.out: the expected output of timestamp_days.qvs.

Weekdays (0 = Sunday), day numbers and day differences of the sample dates
come from Python's datetime (the calendar agrees with it for the years 1 to
3999); the fixed cases below them are the calendar's own rules (no
29 February in the years 4000 and 8000)."""
import datetime
import os


def leap(y):
    return (y % 4 == 0) - (y % 100 == 0) + (y % 400 == 0) - (y % 4000 == 0)


def days_before_year(y):
    # Days from 0001-01-01 to y-01-01 with the 4000-year rule (y >= 1 only).
    n = y - 1
    return 365 * n + n // 4 - n // 100 + n // 400 - n // 4000


MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def minutes_forward(count, y, m, d, h, mi):
    days, rest = divmod(h * 60 + mi + count, 1440)
    n = sum(MONTH[:m - 1]) + (leap(y) if m > 2 else 0) + d - 1 + days
    while n >= 365 + leap(y):
        n -= 365 + leap(y)
        y += 1
    m = 1
    while n >= MONTH[m - 1] + (leap(y) if m == 2 else 0):
        n -= MONTH[m - 1] + (leap(y) if m == 2 else 0)
        m += 1
    return y * 10**8 + m * 10**6 + (n + 1) * 10**4 + rest // 60 * 100 + rest % 60


def minutes_backward(count, y, m, d, h, mi):
    # Only from a midnight of 1 January: whole years back, then forward again.
    assert (m, d, h, mi) == (1, 1, 0, 0)
    total = count
    while total > 0:
        y -= 1
        total -= (365 + leap(y)) * 1440
    return minutes_forward(-total, y, 1, 1, 0, 0)


def main():
    lines = []
    base = datetime.date(2000, 1, 1)
    first = datetime.date(1, 1, 1)
    for y in range(1, 4000, 41):
        m = y % 12 + 1
        d = y % 28 + 1
        day = datetime.date(y, m, d)
        lines.append("%d-%d-%d %d %d %d %d" % (y, m, d, day.isoweekday() % 7,
                                             day.timetuple().tm_yday, (day - base).days,
                                             (first - day).days))
    lines.append("6 2")
    lines.append("366 365 60 61")
    lines.append("29 -29")
    lines.append("1462 -1462")
    lines.append(str(days_before_year(10000) - 1))
    # 4000 million years of 365.2425 days less one day every 4000 years.
    span = 4000000000
    lines.append(str(-(span * 365 + span // 4 - span // 100 + span // 400 - span // 4000)))
    lines.append("30")
    lines.append("202312312330")
    lines.append("202401010230")
    lines.append("202401010100")
    lines.append(str(minutes_forward(10000000000, 2000, 1, 1, 0, 0)))
    # A negative year wraps the unsigned 64-bit result.
    lines.append(str(minutes_backward(10000000000, 2000, 1, 1, 0, 0) % 2**64))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "timestamp_days.out"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())


if __name__ == "__main__":
    main()
