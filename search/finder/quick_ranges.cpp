/*
 * Turns a range index and a date-time into two midnights, the first day of the range and the day
 * after its last. FinderQuickRange reckons in whole days: DayST drops the time, and ClampedDate
 * keeps steps by months on days that exist. Both outputs are written at the very end, so a refused
 * call leaves them as they were.
 */
#include "search/finder/quick_ranges.h"

#include <cmath>

namespace {

TSystemTime DayST(TDateTime D) {
  TSystemTime t = DateTimeToSysTime(std::floor(D));
  ClearSystemTimeTime(t);
  return t;
}

// Day Day of the month, lowered until it forms a date (31 August six months
// back is the last day of February).
TDateTime ClampedDate(int Year, int Month, int Day) {
  // For February 2026 and day 31, the days 31, 30 and 29 fail and 28 is encoded. The loop does not
  // try day 1, so that has its own call.
  TDateTime d = 0;
  while (Day > 1 && !TryEncodeDate(Year, Month, Day, d)) --Day;
  if (Day == 1) TryEncodeDate(Year, Month, 1, d);
  return d;
}

}  // namespace

bool FinderQuickRange(std::int32_t Range, TDateTime Now, TSystemTime &After, TSystemTime &Before) {
  if (Range <= qrNone || Range > qrPast12Months) return false;
  const TSystemTime now = DayST(Now);
  const int Y = now.wYear, M = now.wMonth, D = now.wDay;
  TDateTime today = 0;
  if (M == 0 || !TryEncodeDate(Y, M, D, today)) return false;
  // Ranges that end now end at the next midnight.
  TDateTime after = 0, before = today + 1;
  switch (Range) {
    case qrThisYear: TryEncodeDate(Y, 1, 1, after); break;
    case qrLastYear:
      TryEncodeDate(Y - 1, 1, 1, after);
      TryEncodeDate(Y, 1, 1, before);
      break;
    case qrThisMonth: TryEncodeDate(Y, M, 1, after); break;
    case qrLastMonth:
      if (M == 1) TryEncodeDate(Y - 1, 12, 1, after);
      else TryEncodeDate(Y, M - 1, 1, after);
      TryEncodeDate(Y, M, 1, before);
      break;
    case qrPast30Days: after = today - 30; break;
    case qrPast60Days: after = today - 60; break;
    case qrPast90Days: after = today - 90; break;
    // August (8) gives month 2 of the same year, June (6) month 12 of the year before.
    case qrPast6Months: after = M > 6 ? ClampedDate(Y, M - 6, D) : ClampedDate(Y - 1, M + 6, D); break;
    case qrPast12Months: after = ClampedDate(Y - 1, M, D); break;
  }
  After = DayST(after);
  Before = DayST(before);
  return true;
}
