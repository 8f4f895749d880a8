#!/usr/bin/env python3
"""Writes data/calendar_dates.txt: reference dates for the calendar tests.

Each line: year month day weekday day_of_year ordinal
  weekday      0 = Sunday .. 6 = Saturday
  day_of_year  1 for 1 January
  ordinal      Python's date.toordinal() (1 for 0001-01-01); the difference of
               two ordinals is the difference of the dates in days.

Python's datetime has no 4000-year rule, so only the years 1 to 3999 are
written. For every year: 1 March (its day of the year tells a leap year) and
one date drawn at random; for every year divisible by 100 also 28 February,
29 February when it exists, and 31 December.
"""
import datetime
import os
import random


def main():
    rng = random.Random(20261214)
    rows = []
    for year in range(1, 4000):
        dates = [datetime.date(year, 3, 1)]
        start = datetime.date(year, 1, 1).toordinal()
        end = datetime.date(year, 12, 31).toordinal()
        dates.append(datetime.date.fromordinal(rng.randint(start, end)))
        if year % 100 == 0:
            dates.append(datetime.date(year, 2, 28))
            if year % 400 == 0:
                dates.append(datetime.date(year, 2, 29))
            dates.append(datetime.date(year, 12, 31))
        for d in dates:
            rows.append("%d %d %d %d %d %d" % (
                d.year, d.month, d.day, d.isoweekday() % 7,
                d.timetuple().tm_yday, d.toordinal()))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "calendar_dates.txt")
    with open(out, "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
