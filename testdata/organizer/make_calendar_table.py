#!/usr/bin/env python3
# Writes calendar_1901_2099.txt, the oracle of the organizer's calendar test:
# per year its month lengths and the ISO weekday (1 Monday .. 7 Sunday) of
# every day from 1 January on, as Python's datetime computes them.
import calendar
import datetime

with open("calendar_1901_2099.txt", "w") as out:
    for year in range(1901, 2100):
        lengths = ",".join(str(calendar.monthrange(year, m)[1]) for m in range(1, 13))
        start = datetime.date(year, 1, 1)
        days = (datetime.date(year + 1, 1, 1) - start).days
        weekdays = "".join(str((start + datetime.timedelta(i)).isoweekday()) for i in range(days))
        out.write(f"{year} {lengths} {weekdays}\n")
