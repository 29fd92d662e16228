#!/usr/bin/env python3
# Writes testdata/organizer/rrule_reference.txt, the oracle of the organizer's
# repeat rules: 2,000 random rules of the kinds RRULE can say (every few minutes,
# within chosen hours or not, every few hours, daily, daily on chosen weekdays,
# weekly by weekdays, monthly by day, by n-th weekday and by a list of days,
# yearly by month day; intervals; no end, a count or an until moment; Monday or
# Sunday as the first day of the week), each with a random moment and the next 50 starts after it before
# 2100-01-01, as Python's dateutil.rrule computes them. The start is the rule's
# own first occurrence, so that a count includes it.
#
# A line: start, kind, interval, first weekday (1 Monday, 7 Sunday), stop (N, C
# or U), the count or until moment (- for none), two fields of the kind, the
# moment asked from, then each start as minutes after the one before it (the
# first after the rule's start).
#   MINUTELY, HOURLY, DAILY: 0 and 0; MINUTEHOURS: the mask of the hours
#   allowed (bit n hour n) and 0; DAILYBYDAY and WEEKLY: the weekday mask (bit 0
#   Monday) and 0; MONTHDAY: the day (negative: counted from the month's end)
#   and 0; MONTHWDAY: the occurrence (1..4, -1, -2) and the weekday (1..7);
#   MONTHLIST: the masks of the days from the start and from the end (bit n day
#   n); YEARLY: the month and the day.
import calendar
import os
import random
from datetime import datetime, timedelta

from dateutil.rrule import DAILY, FR, HOURLY, MINUTELY, MO, MONTHLY, SA, SU, TH, TU, WE, WEEKLY, YEARLY, rrule

WEEKDAYS = [MO, TU, WE, TH, FR, SA, SU]
FAR = datetime(2100, 1, 1)
STAMP = "%Y%m%dT%H%M%S"


def rule_of(kind, rng):
    a = b = 0
    kw = {}
    if kind == "MINUTELY":
        freq = MINUTELY
    elif kind == "MINUTEHOURS":
        freq = MINUTELY
        a = rng.randint(1, (1 << 24) - 1) & rng.randint(1, (1 << 24) - 1) or 1 << 9
        kw["byhour"] = [h for h in range(24) if a >> h & 1]
    elif kind == "HOURLY":
        freq = HOURLY
    elif kind == "DAILY":
        freq = DAILY
    elif kind == "DAILYBYDAY":
        freq = DAILY
        a = rng.randint(1, 127)
        kw["byweekday"] = [WEEKDAYS[i] for i in range(7) if a >> i & 1]
    elif kind == "WEEKLY":
        freq = WEEKLY
        a = rng.randint(1, 127)
        kw["byweekday"] = [WEEKDAYS[i] for i in range(7) if a >> i & 1]
    elif kind == "MONTHDAY":
        freq = MONTHLY
        a = rng.randint(1, 31) * (-1 if rng.random() < 0.3 else 1)
        kw["bymonthday"] = a
    elif kind == "MONTHLIST":
        freq = MONTHLY
        days = rng.sample(range(1, 32), rng.randint(1, 4)) + [-d for d in rng.sample(range(1, 32), rng.randint(0, 2))]
        a = sum(1 << d for d in days if d > 0)
        b = sum(1 << -d for d in days if d < 0)
        kw["bymonthday"] = days
    elif kind == "MONTHWDAY":
        freq = MONTHLY
        a = rng.choice([1, 2, 3, 4, -1, -2])
        b = rng.randint(1, 7)
        kw["byweekday"] = WEEKDAYS[b - 1](a)
    else:
        freq = YEARLY
        a = rng.randint(1, 12)
        b = rng.randint(1, calendar.monthrange(2024, a)[1])
        kw["bymonth"] = a
        kw["bymonthday"] = b
    return freq, a, b, kw


def main():
    rng = random.Random(20240229)
    out_path = os.path.join(os.path.dirname(__file__), "..", "testdata", "organizer", "rrule_reference.txt")
    lines = []
    while len(lines) < 2000:
        kind = rng.choice(["MINUTELY", "MINUTEHOURS", "HOURLY", "DAILY", "DAILYBYDAY", "WEEKLY", "MONTHDAY",
                           "MONTHWDAY", "MONTHLIST", "YEARLY"])
        interval = {"MINUTELY": rng.randint(1, 240), "MINUTEHOURS": rng.randint(1, 90),
                    "HOURLY": rng.randint(1, 40)}.get(kind, rng.randint(1, 4))
        wkst = rng.choice([1, 7])
        freq, a, b, kw = rule_of(kind, rng)
        kw["wkst"] = WEEKDAYS[wkst - 1]
        provisional = datetime(rng.randint(1990, 2040), rng.randint(1, 12), rng.randint(1, 28),
                               rng.randint(0, 23), rng.choice([0, 15, 30, 45]))
        first = rrule(freq, dtstart=provisional, interval=interval, **kw).after(provisional, inc=True)
        if first is None or first >= FAR:
            continue
        stop = rng.choice("NCU")
        stop_value = "-"
        if stop == "C":
            kw["count"] = rng.randint(1, 60)
            stop_value = str(kw["count"])
        elif stop == "U":
            # Half a minute past a whole minute, so that no start falls on it.
            until = first + timedelta(days=rng.randint(0, 4000), minutes=rng.randint(0, 1439), seconds=30)
            kw["until"] = until
            stop_value = until.strftime(STAMP)
        rule = rrule(freq, dtstart=first, interval=interval, **kw)
        reach = 20 * 86400 if kind in ("MINUTELY", "MINUTEHOURS", "HOURLY") else 6 * 365 * 86400
        moment = first + timedelta(seconds=rng.randint(-40 * 86400, reach))
        if rng.random() < 0.1:
            moment = first
        starts = [t for t in rule.xafter(moment, count=50, inc=False) if t < FAR]
        previous = first
        steps = []
        for t in starts:
            steps.append(str(int((t - previous).total_seconds()) // 60))
            previous = t
        lines.append(" ".join([first.strftime(STAMP), kind, str(interval), str(wkst), stop, stop_value, str(a),
                               str(b), moment.strftime(STAMP)] + steps))
    with open(out_path, "w") as out:
        out.write("# Made by scripts/gen-rrule-reference.py from Python's dateutil.rrule.\n")
        out.write("\n".join(lines) + "\n")


main()
