/*
 * Checks the repeat rules of TTimeTemplate and the list parser behind them against hand-worked
 * dates and a reference file. Most tests set up a template, then ask NextTime again and again,
 * feeding each answer into the next question, until enough starts are gathered or 0 says that none
 * is left. Answers are turned into text before they are printed, so a failure shows dates instead
 * of raw time numbers. Working days, the week settings and the TZ variable are state shared by the
 * whole process, so whatever changes them has to put them back before the next test.
 */
#include "organizer/recurrence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/workplace_settings.h"
#include "organizer/file_times.h"
#include "organizer/time_template.h"
#include "organizer/year_calendar.h"
#include "platform/utf.h"

namespace {

// Bits 1 to 5, with 0 and 6 clear: a weekday's bit is 1 shifted by its number, as in 1 <<
// ttwdMonday.
constexpr int kMondayToFriday = 0x3E;

// Date and time of day are encoded apart and added, with milliseconds always 0. The arguments are
// narrowed to 16 bits unchecked, so pass only real calendar values.
std::int64_t At(int Y, int M, int D, int h = 0, int m = 0, int s = 0) {
  return EncodeDateFT(static_cast<std::uint16_t>(Y), static_cast<std::uint16_t>(M), static_cast<std::uint16_t>(D)) +
         EncodeTimeFT(static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(s), 0);
}

// 0 is NextTime's answer for "no further occurrence", so it is kept apart and not formatted as a
// date.
std::string Show(std::int64_t V) { return V ? FTToICalLocal(V) : "0"; }

// Pins the settings that the expected dates depend on, so that results do not vary with what an
// earlier test or the defaults left behind.
class RecurrenceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved before it is overwritten, because WorkplaceSettings() hands out the shared object
    // itself and TearDown needs the old value.
    fSavedWorkDays = WorkplaceSettings().WeekWorkDays;
    WorkplaceSettings().WeekWorkDays = kMondayToFriday;
    StartWeekSettings({1, 0});
  }
  void TearDown() override {
    WorkplaceSettings().WeekWorkDays = fSavedWorkDays;
    // The week settings are not saved as the working days are; they go back to the same fixed {1,
    // 0} that SetUp uses. A test may therefore change them freely, as the reference test does for
    // each line.
    StartWeekSettings({1, 0});
  }
  int fSavedWorkDays = 0;
};

// A repeating event from Start, every Inc units of By.
void Repeat(TTimeTemplate &T, std::int64_t Start, TTTTimeBy By, int Inc) {
  // Sets only what all repeating cases share. The time of day, the stop rule and the day filters
  // keep their defaults unless the caller sets them afterwards.
  T.SetStart(Start);
  T.SetRecur(true);
  T.SetRepeatBy(By);
  T.SetRepeatInc(Inc);
}

// The successive answers of NextTime from From, each asked from the one before.
std::vector<std::int64_t> Walk(TTimeTemplate &T, std::int64_t From, std::size_t Count) {
  std::vector<std::int64_t> got;
  // Each answer becomes the next question, so this relies on NextTime giving a start strictly
  // later than the moment asked. If it returned that same moment, the walk would repeat one date
  // until Count was reached.
  for (std::int64_t t = From; got.size() < Count;) {
    t = T.NextTime(t, 0);
    // Stored before the test for 0, so an ended rule leaves a final 0 in the result. An expected
    // list ending in 0 thereby proves that the rule stops, while one without it checks only the
    // first starts.
    got.push_back(t);
    if (t == 0) break;
  }
  return got;
}

TEST_F(RecurrenceTest, NextTimeFollowsEachKindOfRule) {
  struct Case {
    const char *What;
    std::function<void(TTimeTemplate &)> Setup;
    std::int64_t From;
    std::vector<std::int64_t> Want;  // the successive answers; a final 0 when the rule has ended
  } cases[] = {
      {"single event, asked before its start",
       [](TTimeTemplate &T) {
         // The second question is asked at 10:00 sharp, while the half hour is still running, and
         // expects 0: a start counts only if it lies after the moment asked.
         T.SetStart(At(2024, 1, 15, 10));
         T.SetDuration(30);
         T.SetDurationType(tttbMin);
       },
       At(2024, 1, 1), {At(2024, 1, 15, 10), 0}},
      {"single event of no length",
       [](TTimeTemplate &T) { T.SetStart(At(2024, 1, 15, 10)); }, At(2024, 1, 15, 9, 59, 59),
       {At(2024, 1, 15, 10), 0}},
      {"disabled event",
       [](TTimeTemplate &T) {
         Repeat(T, At(2024, 1, 15, 10), tttbDays, 1);
         T.SetTimeAt(At(2024, 1, 15, 10));
         T.SetEnabled(false);
       },
       At(2024, 1, 1), {0}},
      {"every 3 days from a Monday at 10:00, asked on Tuesday 09:00",
       [](TTimeTemplate &T) {
         // Steps are counted from the start day, not from the day asked: 15 + 3 = 18, then 21
         // January, although the question comes on the 16th.
         Repeat(T, At(2024, 1, 15, 10), tttbDays, 3);
         T.SetTimeAt(At(2024, 1, 15, 10));
       },
       At(2024, 1, 16, 9), {At(2024, 1, 18, 10), At(2024, 1, 21, 10)}},
      {"monthly on day 31 skips the shorter months",
       [](TTimeTemplate &T) {
         // A month without a day 31 is passed over, not moved to its last day: after January come
         // March, May, July and August.
         Repeat(T, At(2024, 1, 31, 9), tttbMonths, 1);
         T.SetMonthlyType(ttrtMonthlyDay);
         T.SetMonthlyDay(31);
       },
       At(2024, 1, 31, 9), {At(2024, 3, 31, 9), At(2024, 5, 31, 9), At(2024, 7, 31, 9), At(2024, 8, 31, 9)}},
      {"monthly on day 1 before the end is each month's last day",
       [](TTimeTemplate &T) {
         // Counting from the end makes day 1 the last day, so the date follows the month's length:
         // 31 January, 29 February, 31 March, 30 April.
         Repeat(T, At(2023, 12, 31, 9), tttbMonths, 1);
         T.SetMonthlyType(ttrtMonthlyDay);
         T.SetMonthlyDay(1);
         T.SetMonthlyDayType(ttdtDayBeforeEnd);
       },
       At(2024, 1, 1), {At(2024, 1, 31, 9), At(2024, 2, 29, 9), At(2024, 3, 31, 9), At(2024, 4, 30, 9)}},
      {"yearly on 29 February only in leap years",
       [](TTimeTemplate &T) {
         Repeat(T, At(2024, 2, 29, 8), tttbYears, 1);
         T.SetYearlyType(ttrtYearlyMonthDay);
         // Months count from 0 here, so 1 is February.
         T.SetYearlyMDMonth(1);
         T.SetYearlyMDay(29);
       },
       At(2024, 2, 29, 8), {At(2028, 2, 29, 8), At(2032, 2, 29, 8)}},
      {"monthly on the last Friday",
       [](TTimeTemplate &T) {
         Repeat(T, At(2024, 1, 26, 12), tttbMonths, 1);
         T.SetMonthlyType(ttrtMonthlyWDay);
         T.SetMonthlyWDay(ttwdFriday);
         T.SetMonthlyWDayNo(ttwtLast);
       },
       At(2024, 1, 26, 12), {At(2024, 2, 23, 12), At(2024, 3, 29, 12)}},
      {"monthly on the pre-last Friday",
       [](TTimeTemplate &T) {
         // February 2024 has Fridays on 2, 9, 16 and 23, which makes the 16th the one before last.
         // March has five, the last on the 29th, so the answer is the 22nd and not simply the
         // fourth or third by number.
         Repeat(T, At(2024, 1, 19, 12), tttbMonths, 1);
         T.SetMonthlyType(ttrtMonthlyWDay);
         T.SetMonthlyWDay(ttwdFriday);
         T.SetMonthlyWDayNo(ttwtPreLast);
       },
       At(2024, 1, 19, 12), {At(2024, 2, 16, 12), At(2024, 3, 22, 12)}},
      {"every 2 weeks on Monday and Wednesday from a Wednesday",
       [](TTimeTemplate &T) {
         // The interval counts whole weeks from the one holding the start. Monday the 15th is in
         // that week but before the start, so it is left out; the week of the 22nd is skipped, and
         // the 29th and 31st follow.
         Repeat(T, At(2024, 1, 17, 10), tttbWeeks, 2);
         T.SetWeeklyType(ttrtWeeklyDays);
         T.SetWeeklyDays((1 << ttwdMonday) | (1 << ttwdWednesday));
       },
       At(2024, 1, 1), {At(2024, 1, 17, 10), At(2024, 1, 29, 10), At(2024, 1, 31, 10), At(2024, 2, 12, 10)}},
      {"every 2 months from January, asked in February",
       [](TTimeTemplate &T) {
         // February is not in step with January plus two, so the 15th of that month is no answer
         // even though it lies ahead of the moment asked.
         Repeat(T, At(2024, 1, 15, 10), tttbMonths, 2);
         T.SetMonthlyType(ttrtMonthlyDay);
         T.SetMonthlyDay(15);
       },
       At(2024, 2, 10), {At(2024, 3, 15, 10), At(2024, 5, 15, 10)}},
      {"hourly from 08:00 within working hours, asked at 07:00",
       [](TTimeTemplate &T) {
         // The expected times rest on working hours from 09:00 to 18:00. The rule's own start at
         // 08:00 falls outside them and is not offered, even as the first occurrence.
         Repeat(T, At(2024, 1, 15, 8), tttbHours, 1);
         T.SetHours(tthoWork);
       },
       At(2024, 1, 15, 7), {At(2024, 1, 15, 9), At(2024, 1, 15, 10)}},
      {"hourly within working hours, asked at 08:30",
       [](TTimeTemplate &T) {
         Repeat(T, At(2024, 1, 15, 8), tttbHours, 1);
         T.SetHours(tthoWork);
       },
       At(2024, 1, 15, 8, 30), {At(2024, 1, 15, 9)}},
      {"hourly within working hours: 18:00 is the day's last",
       [](TTimeTemplate &T) {
         Repeat(T, At(2024, 1, 15, 8), tttbHours, 1);
         T.SetHours(tthoWork);
       },
       At(2024, 1, 15, 17, 30), {At(2024, 1, 15, 18), At(2024, 1, 16, 9)}},
      {"every 40 minutes from 08:00 within working hours",
       [](TTimeTemplate &T) {
         // The grid runs from 08:00 whatever the working hours are: 08:00, 08:40, 09:20, 10:00.
         // The filter drops the first two but does not shift the grid to begin at 09:00.
         Repeat(T, At(2024, 1, 15, 8), tttbMin, 40);
         T.SetHours(tthoWork);
       },
       At(2024, 1, 15, 7), {At(2024, 1, 15, 9, 20), At(2024, 1, 15, 10)}},
      {"hourly outside working hours spans midnight",
       [](TTimeTemplate &T) {
         // The edges belong to both sides: 09:00 and 18:00 are accepted here as non-working hours
         // and in the cases above as working ones.
         Repeat(T, At(2024, 1, 15, 8), tttbHours, 1);
         T.SetHours(tthoNonWork);
       },
       At(2024, 1, 15, 8, 30), {At(2024, 1, 15, 9), At(2024, 1, 15, 18), At(2024, 1, 15, 19)}},
      {"an interval from 22:00 to 02:00 spans midnight",
       [](TTimeTemplate &T) {
         Repeat(T, At(2024, 1, 15, 0), tttbHours, 2);
         T.SetHours(tthoInterval);
         // Only the time of day of these two values matters; their date is before the event's
         // start. As 22:00 is later than 02:00 the interval wraps, so the even hours 22, 0 and 2
         // pass, both ends included.
         T.SetTimeFrom(At(2024, 1, 1, 22));
         T.SetTimeTo(At(2024, 1, 1, 2));
       },
       At(2024, 1, 15, 1), {At(2024, 1, 15, 2), At(2024, 1, 15, 22), At(2024, 1, 16, 0), At(2024, 1, 16, 2)}},
      {"every 6 hours from midnight keeps its midnight starts",
       [](TTimeTemplate &T) { Repeat(T, At(2024, 1, 15, 0), tttbHours, 6); }, At(2024, 1, 14, 23),
       {At(2024, 1, 15, 0), At(2024, 1, 15, 6), At(2024, 1, 15, 12), At(2024, 1, 15, 18), At(2024, 1, 16, 0)}},
      {"every 36 hours reaches the days between its starts",
       [](TTimeTemplate &T) { Repeat(T, At(2024, 1, 15, 0), tttbHours, 36); }, At(2024, 1, 15, 0),
       {At(2024, 1, 16, 12), At(2024, 1, 18, 0), At(2024, 1, 19, 12)}},
      {"hours from a list",
       [](TTimeTemplate &T) {
         // A listed hour admits every start within it, so 13:00 and 13:30 both pass, and after
         // 13:30 the next is 07:00 on the following day.
         Repeat(T, At(2024, 1, 15, 0), tttbMin, 30);
         T.SetHours(tthoList);
         T.SetHourList(u"7, 13");
       },
       At(2024, 1, 15, 7, 30), {At(2024, 1, 15, 13), At(2024, 1, 15, 13, 30), At(2024, 1, 16, 7)}},
      {"cron minutes */15, seconds 0, hours 9-17, asked at 17:50",
       [](TTimeTemplate &T) {
         // The cron fields replace the time of day. Hour 17 is included up to 17:45, so a question
         // at 17:50 goes on to 09:00 the next day.
         Repeat(T, At(2024, 1, 15, 9), tttbDays, 1);
         T.SetTimeType(tttoCron);
         T.SetCronHours(u"9-17");
         T.SetCronMin(u"*/15");
         T.SetCronSec(u"0");
       },
       At(2024, 1, 16, 17, 50), {At(2024, 1, 17, 9), At(2024, 1, 17, 9, 15)}},
      {"a stop count of 2 ends after the third occurrence",
       [](TTimeTemplate &T) {
         // The stop count is the number of repeats after the first occurrence: a count of 2 gives
         // the 15th, 16th and 17th.
         Repeat(T, At(2024, 1, 15, 10), tttbDays, 1);
         T.SetTimeAt(At(2024, 1, 15, 10));
         T.SetStopType(ttstCount);
         T.SetStopCount(2);
       },
       At(2024, 1, 1), {At(2024, 1, 15, 10), At(2024, 1, 16, 10), At(2024, 1, 17, 10), 0}},
      {"a stop count of 0 leaves the first occurrence of an event of no length",
       [](TTimeTemplate &T) {
         Repeat(T, At(2024, 1, 15, 10), tttbHours, 1);
         T.SetStopType(ttstCount);
         T.SetStopCount(0);
       },
       At(2024, 1, 15, 9), {At(2024, 1, 15, 10), 0}},
      {"a stop date is the last allowed day",
       [](TTimeTemplate &T) {
         Repeat(T, At(2024, 1, 15, 10), tttbDays, 1);
         T.SetTimeAt(At(2024, 1, 15, 10));
         T.SetStopType(ttstDate);
         T.SetStopDate(At(2024, 1, 16, 23, 59, 59));
       },
       At(2024, 1, 15, 10), {At(2024, 1, 16, 10), 0}},
      {"a window from 09:00 to 17:00 without a step offers its first slot",
       [](TTimeTemplate &T) {
         // With a step of 0 the window gives one start a day, at its beginning, and must not loop
         // on the same slot.
         Repeat(T, At(2024, 1, 15, 8), tttbDays, 1);
         T.SetTimeType(tttoFromTo);
         T.SetTimeFrom(At(2024, 1, 1, 9));
         T.SetTimeTo(At(2024, 1, 1, 17));
         T.SetTimeInc(0);
       },
       At(2024, 1, 15, 7), {At(2024, 1, 15, 9), At(2024, 1, 16, 9)}},
      {"a window with a step of 2 hours",
       [](TTimeTemplate &T) {
         // The window's end is itself a slot: 09:00, 11:00 and 13:00, then 09:00 the next day.
         Repeat(T, At(2024, 1, 15, 8), tttbDays, 1);
         T.SetTimeType(tttoFromTo);
         T.SetTimeFrom(At(2024, 1, 1, 9));
         T.SetTimeTo(At(2024, 1, 1, 13));
         T.SetTimeInc(2);
         T.SetTimeBy(tttbHours);
       },
       At(2024, 1, 15, 9), {At(2024, 1, 15, 11), At(2024, 1, 15, 13), At(2024, 1, 16, 9)}},
      {"working days of the month's last week, on the advanced pattern",
       [](TTimeTemplate &T) {
         // The last week is a calendar week, not the last seven days: Thursday 25 and Friday 26
         // January are absent, and the answers start on Monday the 29th. In February the week
         // begins on Monday the 26th.
         Repeat(T, At(2024, 1, 1, 9), tttbMonths, 1);
         T.SetMonthlyType(ttrtMonthlyAdv);
         T.SetTimeAt(At(2024, 1, 1, 9));
         T.SetWeeks(ttwoSpecial);
         T.SetSpecialWeeks(1 << ttwtLast);
         T.SetDays(ttdoWork);
       },
       At(2024, 1, 1, 10), {At(2024, 1, 29, 9), At(2024, 1, 30, 9), At(2024, 1, 31, 9), At(2024, 2, 26, 9)}},
      {"the third working day of each month",
       [](TTimeTemplate &T) {
         // Weekends are not counted. February 2024 starts on a Thursday, so its working days run
         // 1, 2, 5; March starts on a Friday, giving 1, 4, 5.
         Repeat(T, At(2024, 1, 3, 9), tttbMonths, 1);
         T.SetMonthlyType(ttrtMonthlyDay);
         T.SetMonthlyDayType(ttdtWorkDay);
         T.SetMonthlyDay(3);
       },
       At(2024, 1, 3, 9), {At(2024, 2, 5, 9), At(2024, 3, 5, 9)}},
      {"a day 31 of February only never occurs",
       [](TTimeTemplate &T) {
         // No year has this day, so the search itself has to give up and answer 0, or the test
         // would hang.
         Repeat(T, At(2024, 1, 1, 9), tttbYears, 1);
         T.SetYearlyType(ttrtYearlyMonthDay);
         T.SetYearlyMDMonth(1);
         T.SetYearlyMDay(31);
       },
       At(2024, 1, 1), {0}},
      {"a day list naming nothing valid never occurs",
       [](TTimeTemplate &T) {
         // Both numbers lie beyond any month's length. A list that was given but matches nothing
         // must block every day and not count as "no filter".
         Repeat(T, At(2024, 1, 1, 9), tttbDays, 1);
         T.SetTimeAt(At(2024, 1, 1, 9));
         T.SetDays(ttdoList);
         T.SetDayList(u"32,-40");
       },
       At(2024, 1, 1), {0}},
      {"31 December from a day list counted from the year's end",
       [](TTimeTemplate &T) {
         // Day 60 moves with leap years: 31 + 29 makes it 29 February in 2024, while 31 + 28 = 59
         // makes it 1 March in 2025. The answers come in date order, not in list order.
         Repeat(T, At(2024, 1, 1, 9), tttbDays, 1);
         T.SetTimeAt(At(2024, 1, 1, 9));
         T.SetDays(ttdoList);
         T.SetDayListType(ttdtYear);
         T.SetDayList(u"-1, 60");
       },
       At(2024, 1, 1), {At(2024, 2, 29, 9), At(2024, 12, 31, 9), At(2025, 3, 1, 9)}},
  };
  for (const Case &c : cases) {
    TTimeTemplate t;
    c.Setup(t);
    // Asks for exactly as many answers as are expected; a rule that ends too soon gives a shorter
    // list closed by 0, which then differs.
    const std::vector<std::int64_t> got = Walk(t, c.From, c.Want.size());
    std::string want, have;
    for (std::int64_t v : c.Want) want += Show(v) + " ";
    for (std::int64_t v : got) have += Show(v) + " ";
    EXPECT_EQ(have, want) << c.What;
  }
}

TEST_F(RecurrenceTest, FullStopIsTheEndOfTheLastOccurrence) {
  TTimeTemplate single;
  single.SetStart(At(2024, 1, 15, 10));
  single.SetDuration(2);
  single.SetDurationType(tttbHours);
  // A single event ends at start plus length, with nothing added.
  EXPECT_EQ(single.FullStop(), At(2024, 1, 15, 12));

  TTimeTemplate counted;
  Repeat(counted, At(2024, 1, 15, 10), tttbDays, 1);
  counted.SetTimeAt(At(2024, 1, 15, 10));
  counted.SetStopType(ttstCount);
  counted.SetStopCount(2);
  counted.SetDuration(30);
  counted.SetDurationType(tttbMin);
  // A count of 2 puts the last start on 17 January at 10:00. Its end is 10:30, and for a repeating
  // event one millisecond comes on top.
  EXPECT_EQ(counted.FullStop(), At(2024, 1, 17, 10, 30) + kFTMilliSecond);

  TTimeTemplate endless;
  Repeat(endless, At(2024, 1, 15, 10), tttbDays, 1);
  // A rule without a stop has no last occurrence, so a far-off constant stands for its end and
  // callers can still compare times.
  EXPECT_EQ(endless.FullStop(), kFarFutureFT);
}

TEST_F(RecurrenceTest, IsDayValidOnlyFromTheStartDayToTheStopDate) {
  TTimeTemplate t;
  // Both limits work by whole days. Midnight on 15 January is valid although the event starts at
  // 10:00, and 23:00 on 5 February is valid although the stop date says 08:00. The Mondays just
  // outside, 8 January and 12 February, are not.
  Repeat(t, At(2024, 1, 15, 10), tttbWeeks, 1);
  t.SetWeeklyDays(1 << ttwdMonday);
  t.SetStopType(ttstDate);
  t.SetStopDate(At(2024, 2, 5, 8));
  EXPECT_FALSE(t.IsDayValid(At(2024, 1, 8, 12)));
  EXPECT_TRUE(t.IsDayValid(At(2024, 1, 15, 0)));
  EXPECT_FALSE(t.IsDayValid(At(2024, 1, 16, 12)));
  EXPECT_TRUE(t.IsDayValid(At(2024, 2, 5, 23)));
  EXPECT_FALSE(t.IsDayValid(At(2024, 2, 12, 12)));
}

// The wall-clock starts on the days the clock changes, whatever the zone.
TEST_F(RecurrenceTest, ClockChangeDaysKeepTheirWallClockStarts) {
  const char *saved = std::getenv("TZ");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv. The
  // pointer itself is later only compared with null.
  const std::string savedZone = saved ? saved : "";
  struct Zone {
    const char *Name;
    std::int64_t Spring, Autumn;  // the days the clock goes forward and back in 2024
  } zones[] = {
      {"Europe/Berlin", At(2024, 3, 31), At(2024, 10, 27)},
      {"America/New_York", At(2024, 3, 10), At(2024, 11, 3)},
  };
  for (const Zone &z : zones) {
    setenv("TZ", z.Name, 1);
    // Makes the C library read the changed TZ; without it, the old zone's rules could stay in
    // force.
    tzset();
    for (std::int64_t day : {z.Spring, z.Autumn}) {
      TTimeTemplate daily;
      // 150 minutes is 02:30, a time that the spring day skips in both zones and that Berlin's
      // autumn day has twice. Times here are wall-clock values, so kFTDay leads to the same clock
      // time on the next day even across a change.
      Repeat(daily, day - kFTDay + 150 * kFTMinute, tttbDays, 1);
      daily.SetTimeAt(day + 150 * kFTMinute);
      EXPECT_EQ(Show(daily.NextTime(day - kFTDay + 151 * kFTMinute, 0)), Show(day + 150 * kFTMinute)) << z.Name;
      EXPECT_EQ(Show(daily.NextTime(day + 150 * kFTMinute, 0)), Show(day + kFTDay + 150 * kFTMinute)) << z.Name;

      TTimeTemplate hourly;
      // Half-hour steps from midnight: after 02:00 comes 02:30, with no hour lost or repeated.
      Repeat(hourly, day, tttbMin, 30);
      EXPECT_EQ(Show(hourly.NextTime(day + 2 * kFTHour, 0)), Show(day + 150 * kFTMinute)) << z.Name;
    }
  }
  // An unset TZ and an empty one mean different things to the C library, so a variable that was
  // not there is removed, not set to an empty text. The checks above are EXPECTs, so a failure
  // still gets here.
  if (saved)
    setenv("TZ", savedZone.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(ParseScheduleList, ReadsCronFieldsAndDayLists) {
  auto bits = [](std::initializer_list<int> Values) {
    std::uint64_t b = 0;
    // The 1 must be 64 bits wide, since minute values go up to 59 and would overflow the shift of
    // an int.
    for (int v : Values) b |= std::uint64_t{1} << v;
    return b;
  };
  // The texts cover the edges: "22-2" wraps past 23, a step of 0 acts like 1 and sets all 24 bits,
  // 70 becomes 70 - 60 = 10, and in the last one "5/2" is dropped because a step needs a range or
  // "*", which leaves only 7.
  struct Cron {
    const char16_t *Text;
    int Count;
    std::uint64_t Want;
  } crons[] = {
      {u"22-2", 24, bits({22, 23, 0, 1, 2})},
      {u"*/0", 24, (std::uint64_t{1} << 24) - 1},
      {u"1+3", 60, bits({1, 2, 3})},
      {u"*/15", 60, bits({0, 15, 30, 45})},
      {u"0-10/5, 30", 60, bits({0, 5, 10, 30})},
      {u" 9 - 11 ", 24, bits({9, 10, 11})},
      {u"70", 60, bits({10})},
      {u"5/2, x, 3-, 7", 60, bits({7})},
  };
  for (const Cron &c : crons)
    EXPECT_EQ(ParseScheduleList(c.Text, c.Count).Values, c.Want) << std::u16string(c.Text).size();
  // AnyValid tells a text with nothing usable in it from one that has at least one good item.
  EXPECT_FALSE(ParseScheduleList(u"a,b", 60).AnyValid);

  // Bad items vanish without harming their neighbours: a digit after the weekday code, "*" and
  // "1/2" are not list syntax. Letter case does not matter, and a bare code such as "mo" has
  // number 0, meaning no particular occurrence.
  struct List {
    const char16_t *Text;
    std::vector<std::pair<int, int>> Want;  // number, weekday
  } lists[] = {
      {u"MO1, *, 3", {{3, 0}}},
      {u"-1FR, 2TU, mo", {{-1, 5}, {2, 2}, {0, 1}}},
      {u"+15, -1, 1/2", {{15, 0}, {-1, 0}}},
      {u"XY, 2SU", {{2, 7}}},
  };
  for (const List &l : lists) {
    std::vector<std::pair<int, int>> got;
    for (const TScheduleItem &i : ParseScheduleList(l.Text, 0).Items) got.emplace_back(i.Number, i.WeekDay);
    EXPECT_EQ(got, l.Want);
  }
}

TEST_F(RecurrenceTest, DayListsSetTheRightDays) {
  // In the vCalendar form the parts narrow each other, so BYDAY=MO with BYMONTHDAY=-1 needs a
  // Monday that is also the month's last day. Keys and codes may be in lower case with spaces
  // around them, and an unknown key such as FOO is passed over.
  struct Case {
    TTTDayListType Type;
    const char16_t *List;
    std::vector<std::int64_t> Want;  // the first occurrences from 1 January 2024
  } cases[] = {
      // The last Friday and the second Tuesday of each month.
      {ttdtMonth, u"-1FR, 2TU", {At(2024, 1, 9, 9), At(2024, 1, 26, 9), At(2024, 2, 13, 9), At(2024, 2, 23, 9)}},
      // Mondays that are the last day of their month.
      {ttdtVCalendar, u"BYDAY=MO;BYMONTHDAY=-1", {At(2024, 9, 30, 9), At(2025, 3, 31, 9), At(2025, 6, 30, 9)}},
      {ttdtVCalendar, u" byday = we ; FOO=1", {At(2024, 1, 3, 9), At(2024, 1, 10, 9)}},
  };
  for (const Case &c : cases) {
    TTimeTemplate t;
    Repeat(t, At(2024, 1, 1, 9), tttbDays, 1);
    t.SetTimeAt(At(2024, 1, 1, 9));
    t.SetDays(ttdoList);
    t.SetDayListType(c.Type);
    t.SetDayList(c.List);
    // Asked from the start itself, so 1 January at 09:00 cannot be among the answers even where it
    // would fit, as it is a Monday.
    const std::vector<std::int64_t> got = Walk(t, At(2024, 1, 1, 9), c.Want.size());
    std::string want, have;
    for (std::int64_t v : c.Want) want += Show(v) + " ";
    for (std::int64_t v : got) have += Show(v) + " ";
    EXPECT_EQ(have, want) << std::u16string(c.List).size();
  }
}

// Rules that RRULE can say, their next occurrences from random moments as
// Python's dateutil.rrule computes them (scripts/gen-rrule-reference.py).
// A line: start, kind, interval, first day of the week, stop (N never, C count,
// U until), its value, the kind's fields, the moment asked from, and the starts
// as minutes after the one before.
TEST_F(RecurrenceTest, AgreesWithTheRRuleReference) {
  std::ifstream in(std::string(PELLAM_TESTDATA_DIR) + "/organizer/rrule_reference.txt");
  // An ASSERT, as the loop would otherwise read nothing and the failure would show only in the
  // count of rules at the end.
  ASSERT_TRUE(in) << "testdata/organizer/rrule_reference.txt";
  std::string line;
  int rules = 0, mismatches = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string start, kind, stop, stopValue, from;
    int interval = 0, wkst = 0;
    std::int64_t a = 0, b = 0;
    // Read by position, so every line needs all nine fields, with placeholders where the kind or
    // stop uses none. What is left on the line is the list of starts.
    fields >> start >> kind >> interval >> wkst >> stop >> stopValue >> a >> b >> from;
    const std::int64_t s0 = ICalToFT(start);
    std::vector<std::int64_t> want;
    std::int64_t previous = s0;
    // Each number is added to the running total, beginning at the rule's start: 1440 then 1440
    // means one day and two days after it.
    for (std::int64_t minutes = 0; fields >> minutes;) want.push_back(previous += minutes * kFTMinute);
    StartWeekSettings({wkst, 0});
    TTimeTemplate t;
    // Together with the time below, this is already the full rule for DAILY, which is why that
    // branch is empty; the other kinds override what differs.
    Repeat(t, s0, tttbDays, interval);
    t.SetTimeAt(s0);
    // A list of the numbers whose bits are set in Mask, with Sign before each.
    auto listOf = [](std::int64_t Mask, const char16_t *Sign) {
      // Every number gets a comma after it, the last too, so bits 7 and 13 give "7,13,". That lets
      // two lists be joined directly, as MONTHLIST does, and leaves an empty item at the end for
      // the parser to drop.
      std::u16string text;
      for (int n = 0; n < 32; ++n)
        if ((Mask >> n) & 1) text += Sign + Utf8ToUtf16(std::to_string(n)) + u",";
      return text;
    };
    if (kind == "MINUTELY" || kind == "MINUTEHOURS") {
      t.SetRepeatBy(tttbMin);
      if (kind == "MINUTEHOURS") {
        t.SetHours(tthoList);
        t.SetHourList(listOf(a, u""));
      }
    } else if (kind == "HOURLY") {
      t.SetRepeatBy(tttbHours);
    } else if (kind == "DAILY") {
    } else if (kind == "DAILYBYDAY") {
      t.SetDays(ttdoWeek);
      t.SetWeekDays(static_cast<TTTWeekDays>(a));
    } else if (kind == "MONTHLIST") {
      t.SetRepeatBy(tttbMonths);
      t.SetMonthlyType(ttrtMonthlyAdv);
      t.SetDays(ttdoList);
      t.SetDayListType(ttdtMonth);
      t.SetDayList(listOf(a, u"") + listOf(b, u"-"));
    } else if (kind == "WEEKLY") {
      t.SetRepeatBy(tttbWeeks);
      t.SetWeeklyType(ttrtWeeklyDays);
      t.SetWeeklyDays(static_cast<TTTWeekDays>(a));
    } else if (kind == "MONTHDAY") {
      t.SetRepeatBy(tttbMonths);
      t.SetMonthlyType(ttrtMonthlyDay);
      // The template keeps the number positive and the direction in the day type: -1 becomes day 1
      // before the end, the last day.
      t.SetMonthlyDay(a < 0 ? -a : a);
      t.SetMonthlyDayType(a < 0 ? ttdtDayBeforeEnd : ttdtDayNo);
    } else if (kind == "MONTHWDAY") {
      t.SetRepeatBy(tttbMonths);
      t.SetMonthlyType(ttrtMonthlyWDay);
      t.SetMonthlyWDay(static_cast<TTTWeekDay>(b - 1));
      // Fields a and b count from 1 and the enums from 0, hence the - 1. The negative values have
      // no such offset and are mapped by name: -1 to the last, -2 to the one before.
      t.SetMonthlyWDayNo(a == -1 ? ttwtLast : a == -2 ? ttwtPreLast : static_cast<TTTWeekType>(a - 1));
    } else if (kind == "YEARLY") {
      t.SetRepeatBy(tttbYears);
      t.SetYearlyType(ttrtYearlyMonthDay);
      t.SetYearlyMDMonth(a - 1);
      t.SetYearlyMDay(b);
    } else {
      ADD_FAILURE() << "unknown kind " << kind;
      continue;
    }
    if (stop == "C") {
      t.SetStopType(ttstCount);
      // COUNT in an RRULE includes the first occurrence, the template's stop count does not:
      // COUNT=3 becomes 2.
      t.SetStopCount(std::stoi(stopValue) - 1);
    } else if (stop == "U") {
      t.SetStopType(ttstDate);
      t.SetStopDate(ICalToFT(stopValue));
    }
    ++rules;
    // One more than the reference lists, to see whether the rule really ends there.
    const std::vector<std::int64_t> got = Walk(t, ICalToFT(from), want.size() + 1);
    std::vector<std::int64_t> expected = want;
    // Fewer than 50 starts means that the rule ran out, so a 0 must follow. A list of 50 may
    // merely have been cut off, so nothing is claimed about the next answer, and the cut below
    // drops it.
    if (expected.size() < 50) expected.push_back(0);
    std::vector<std::int64_t> have(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), expected.size())));
    // The counter goes up only when the lists differ. Five failures are printed in full; later
    // ones are just counted, and the check after the loop reports the total.
    if (have != expected && ++mismatches <= 5) {
      std::string h;
      for (std::int64_t v : have) h += Show(v) + " ";
      ADD_FAILURE() << line << "\n got: " << h;
    }
  }
  StartWeekSettings({1, 0});
  EXPECT_EQ(mismatches, 0);
  // Guards against a reference file that is cut short or empty, which would otherwise pass without
  // mismatches.
  EXPECT_GE(rules, 2000);
}

}  // namespace
