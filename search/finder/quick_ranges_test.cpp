/*
 * Checks the quick ranges against fixed clocks, then against the searcher that works with them.
 * The first two tests look at the days alone, compared as text, and at refused indexes; the last
 * puts the days of a range into search parameters and lets the searcher judge messages on both
 * sides of the closing midnight.
 */
#include "search/finder/quick_ranges.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "model/message_record.h"
#include "search/finder/find_params.h"
#include "search/finder/finder_loaders.h"

namespace {

// The clock is always half past the hour, so each case also shows that the time of day is dropped.
TDateTime At(int Year, int Month, int Day, int Hour = 15) {
  TDateTime d = 0, t = 0;
  EXPECT_TRUE(TryEncodeDate(Year, Month, Day, d));
  EXPECT_TRUE(TryEncodeTime(Hour, 30, 0, 0, t));
  return d + t;
}

std::string Ymd(const TSystemTime &T) {
  char b[32];
  std::snprintf(b, sizeof b, "%04u-%02u-%02u", T.wYear, T.wMonth, T.wDay);
  return b;
}

// The clocks sit on month ends, a leap day and the turn of the year, where the reckoning can slip.
// Past 60 days from 29 February 2024 goes back 29 days to 31 January and 31 more to 31 December
// 2023.
TEST(FinderQuickRangeTest, RangesFromTheClockGiven) {
  struct TCase {
    TFinderQuickRange Range;
    TDateTime Now;
    const char *After, *Before;
  } cases[] = {
      {qrThisYear, At(2026, 8, 31), "2026-01-01", "2026-09-01"},
      {qrThisYear, At(2026, 12, 31), "2026-01-01", "2027-01-01"},
      {qrLastYear, At(2027, 1, 1), "2026-01-01", "2027-01-01"},
      {qrThisMonth, At(2026, 12, 31), "2026-12-01", "2027-01-01"},
      {qrThisMonth, At(2027, 1, 1, 0), "2027-01-01", "2027-01-02"},
      // January's last month is December of the year before.
      {qrLastMonth, At(2027, 1, 1), "2026-12-01", "2027-01-01"},
      {qrLastMonth, At(2024, 2, 29), "2024-01-01", "2024-02-01"},
      {qrPast30Days, At(2027, 1, 1), "2026-12-02", "2027-01-02"},
      {qrPast60Days, At(2024, 2, 29), "2023-12-31", "2024-03-01"},
      {qrPast90Days, At(2026, 8, 31), "2026-06-02", "2026-09-01"},
      // Six months before 31 August is the last day of February.
      {qrPast6Months, At(2026, 8, 31), "2026-02-28", "2026-09-01"},
      {qrPast6Months, At(2024, 8, 31), "2024-02-29", "2024-09-01"},
      {qrPast6Months, At(2027, 1, 1), "2026-07-01", "2027-01-02"},
      {qrPast6Months, At(2026, 12, 31), "2026-06-30", "2027-01-01"},
      {qrPast12Months, At(2024, 2, 29), "2023-02-28", "2024-03-01"},
      {qrPast12Months, At(2026, 12, 31), "2025-12-31", "2027-01-01"},
  };
  for (const TCase &c : cases) {
    TSystemTime after, before;
    // A failed assertion leaves the test here, as the days below would not have been written.
    ASSERT_TRUE(FinderQuickRange(c.Range, c.Now, after, before)) << c.Range;
    EXPECT_EQ(Ymd(after), c.After) << "range " << c.Range << " from " << Ymd(DateTimeToSysTime(c.Now));
    EXPECT_EQ(Ymd(before), c.Before) << "range " << c.Range << " from " << Ymd(DateTimeToSysTime(c.Now));
    EXPECT_EQ(after.wHour + after.wMinute + before.wHour + before.wMinute, 0);
  }
}

TEST(FinderQuickRangeTest, NoRangeChangesNothing) {
  TSystemTime after, before;
  // The year is a marker: a refused call must leave it in place.
  after.wYear = 1999;
  // 10 is one past qrPast12Months, the last item with the value 9.
  for (std::int32_t r : {static_cast<std::int32_t>(qrNone), -1, 10}) {
    EXPECT_FALSE(FinderQuickRange(r, At(2026, 8, 31), after, before)) << r;
    EXPECT_EQ(after.wYear, 1999);
  }
}

// The ranges that end now keep a message received earlier today, and the
// searcher's received-before test leaves out one of tomorrow.
TEST(FinderQuickRangeTest, RangesEndingNowKeepTodaysMessages) {
  const TDateTime now = At(2026, 12, 31, 18);
  for (TFinderQuickRange r : {qrThisYear, qrThisMonth, qrPast30Days, qrPast12Months}) {
    TFindMsgParams p;
    p.fScope = findscope::ReceivedBefore | findscope::ReceivedAfter;
    ASSERT_TRUE(FinderQuickRange(r, now, p.fDTAfterST, p.fDTBeforeST));
    TZeroTextSearcher searcher(p, nullptr, now);
    // The closing midnight, 1 January 2027 at 00:00, lies between the two times.
    for (auto [received, want] : {std::pair{At(2026, 12, 31, 9), true}, std::pair{At(2027, 1, 1, 9), false}}) {
      TMailMessagePtr m(new TMailMessage());
      // The ranges are in local time and the record holds UTC; without the conversion the result
      // could depend on the time zone of the machine.
      m->_RcvDateUTC = LocalToUtcDateTime(received);
      EXPECT_EQ(searcher.DefaultCheckMessage(m.get()), want) << "range " << r << " received " << received;
    }
  }
}

}  // namespace
