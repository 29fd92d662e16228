/*
 * Checks the week settings, the year calendars and the questions put to them against hand-worked
 * dates and a table of whole years. The fixture puts each test on a Monday-to-Friday working week
 * with Monday first and rule 0, and setting the week also empties the calendar cache. Tests that
 * ask questions let those take the calendar lock, while tests that read a TTYearCalendar directly
 * hold it themselves. Most cases sit on an edge, such as a fifth weekday that does not exist or
 * the last working day of a year.
 */
#include "organizer/year_calendar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "config/workplace_settings.h"
#include "foundation/locks.h"
#include "organizer/file_times.h"

namespace {

// Bits 1 to 5 are set: 2 + 4 + 8 + 16 + 32 = 62 = 0x3E.
constexpr int kMondayToFriday = 0x3E;

class YearCalendarTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The settings object is shared by the whole process, so the value is kept for TearDown to put
    // back.
    fSavedWorkDays = WorkplaceSettings().WeekWorkDays;
    WorkplaceSettings().WeekWorkDays = kMondayToFriday;
    Week(1, 0);
  }
  void TearDown() override {
    WorkplaceSettings().WeekWorkDays = fSavedWorkDays;
    Week(1, 0);
  }
  // The locale's week, with its first day as the first day of the week.
  static void Week(int FirstDay, std::uint8_t Rule) { StartWeekSettings({FirstDay, Rule}); }
  int fSavedWorkDays = 0;
};

TEST_F(YearCalendarTest, WeekOfTheYearFollowsTheFirstWeekRule) {
  // 1 January 2023 is a Sunday; the week starts on Monday.
  struct Case {
    std::uint8_t Rule;
    int Month, Day, Week;
  } cases[] = {
      {2, 1, 1, 0},   {2, 1, 2, 1},   {2, 1, 8, 1},   {2, 1, 9, 2},   {2, 12, 31, 52},
      {0, 1, 1, 1},   {0, 1, 2, 2},   {0, 1, 8, 2},   {0, 12, 31, 53},
      {1, 1, 1, 0},   {1, 1, 2, 1},
  };
  for (const Case &c : cases) {
    // Has to be set before the question, since the rule is fixed in the calendar when it is built.
    Week(1, c.Rule);
    EXPECT_EQ(YearWeekNo(2023, c.Month, c.Day), c.Week) << "rule " << int(c.Rule) << ", " << c.Month << "/" << c.Day;
  }
  // With Sunday first, 1 January 2023 opens a full week under every rule.
  for (std::uint8_t rule : {0, 1, 2}) {
    Week(7, rule);
    EXPECT_EQ(YearWeekNo(2023, 1, 1), 1);
    EXPECT_EQ(YearWeekNo(2023, 1, 7), 1);
    EXPECT_EQ(YearWeekNo(2023, 1, 8), 2);
  }
}

TEST_F(YearCalendarTest, ChangingTheFirstDayRebuildsCachedCalendars) {
  Week(1, 2);
  EXPECT_EQ(YearWeekNo(2023, 1, 1), 0);  // a Sunday: the short week before week 1
  // The first Sunday is the 1st here and again after the change below, although its column moves
  // from the seventh to the first.
  EXPECT_EQ(MonthWeekDayToDay(2023, 1, 1, 7), 1);
  SetFirstDayOfWeek(7);
  EXPECT_EQ(YearWeekNo(2023, 1, 1), 1);  // now it opens a full week 1
  EXPECT_EQ(YearWeekNo(2023, 1, 8), 2);
  EXPECT_EQ(YearWeekNo(2023, 1, 7), 1);
  EXPECT_EQ(MonthWeekDayToDay(2023, 1, 1, 7), 1);
  SetFirstDayOfWeek(0);  // back to the locale's Monday
  EXPECT_EQ(FirstDayOfWeek(), 1);
  // 9 is cut to 7, which makes Sunday position 1 and Monday position 2.
  SetFirstDayOfWeek(9);
  EXPECT_EQ(FirstDayOfWeek(), 7);
  EXPECT_EQ(WeekDayOrder(1), 7);
  EXPECT_EQ(WeekDayPos(1), 2);
}

TEST_F(YearCalendarTest, NthWeekdayOfAMonth) {
  // March 2024 has five Fridays (1st to 29th), February 2024 four (2nd to 23rd).
  struct Case {
    int Year, Month, N, WeekDay, Day;
  } cases[] = {
      {2024, 2, 5, 5, 0},  {2024, 2, 4, 5, 23}, {2024, 2, -1, 5, 23}, {2024, 2, 1, 5, 2}, {2024, 3, 5, 5, 29},
      {2024, 3, -5, 5, 1}, {2024, 3, -6, 5, 0}, {2024, 2, 5, 4, 29},  {2024, 2, 0, 5, 0}, {2024, 2, 1, 0, 0},
      {2024, 2, 1, 8, 0},  {2024, 13, 1, 5, 0}, {2024, 0, 1, 5, 0},
  };
  // The answers must be the same for each first day: it moves the columns and rows, not the
  // weekday of a date.
  for (int first : {1, 7, 3}) {
    Week(first, 0);
    for (const Case &c : cases)
      EXPECT_EQ(MonthWeekDayToDay(c.Year, c.Month, c.N, c.WeekDay), c.Day)
          << "first day " << first << ": " << c.N << ". weekday " << c.WeekDay << " of " << c.Month;
  }
}

TEST_F(YearCalendarTest, WorkingDaysOfAMonth) {
  // December 2026: Tuesday 1st to Thursday 31st, 23 working days.
  struct Case {
    int Day;
    bool BeforeEnd, NonWork;
    int No;
  } numbers[] = {{1, false, false, 1},  {4, false, false, 4},  {5, false, false, 4}, {7, false, false, 5},
                 {31, false, false, 23}, {31, true, false, 1}, {1, true, false, 23}, {6, false, true, 2},
                 {31, false, true, 8},  {26, true, true, 2}};
  // Saturday the 5th gives 4 as a working day number, because a day that does not match reports
  // the count reached before it. The 8 non-working days and the 23 working ones make up the 31.
  for (const Case &c : numbers)
    EXPECT_EQ(MonthWorkDayNo(2026, 12, c.Day, c.BeforeEnd, c.NonWork), c.No)
        << c.Day << (c.BeforeEnd ? " before end" : "") << (c.NonWork ? " non-working" : "");
  struct Nth {
    int N;
    bool NonWork, BeforeEnd;
    int Day;
  } days[] = {{1, false, false, 1}, {5, false, false, 7}, {23, false, false, 31}, {24, false, false, 0},
              {1, false, true, 31}, {2, false, true, 30}, {1, true, false, 5},    {1, true, true, 27},
              {0, false, false, 0}};
  for (const Nth &c : days)
    EXPECT_EQ(MonthWorkDayToDay(2026, 12, c.N, c.NonWork, c.BeforeEnd), c.Day) << c.N;
  // The cached December stays in use here, which shows that the mask is not stored in it. With no
  // working day, the first non-working day is Tuesday the 1st.
  WorkplaceSettings().WeekWorkDays = 0;  // read afresh: no working day at all
  EXPECT_EQ(MonthWorkDayToDay(2026, 12, 1, false, false), 0);
  EXPECT_EQ(MonthWorkDayToDay(2026, 12, 1, true, false), 1);
}

TEST_F(YearCalendarTest, WorkingDaysOfAYear) {
  struct Case {
    int Year, N;
    bool NonWork, BeforeEnd;
    int YearDay;
  } cases[] = {
      {2024, 5, false, false, 5},   {2024, 6, false, false, 8},   {2024, 1, false, false, 1},
      {2024, 262, false, false, 366}, {2024, 263, false, false, 0}, {2024, 1, false, true, 366},  // Tuesday 31 Dec
      {2024, 2, false, true, 365},  {2024, 1, true, false, 6},    {2024, 3, true, false, 13},
      {2023, 1, false, false, 2},   {2023, 2, true, true, 364},   {2024, 0, false, false, 0},
  };
  // 2024 has 52 weeks and two days, a Monday and a Tuesday, so 52 * 5 + 2 = 262 working days; the
  // 263rd would be day 367 and gives 0. 2023 starts on a Sunday, so its first working day is day
  // 2.
  for (const Case &c : cases)
    EXPECT_EQ(YearWorkDayToYearDay(c.Year, c.N, c.NonWork, c.BeforeEnd), c.YearDay)
        << c.Year << ": " << c.N << (c.NonWork ? " non-working" : "") << (c.BeforeEnd ? " before end" : "");
  // Both masks leave no day of the wanted kind in a week, the case that must return before
  // dividing or looping.
  WorkplaceSettings().WeekWorkDays = 0xFE;  // every day works: none is a non-working day
  EXPECT_EQ(YearWorkDayToYearDay(2024, 1, true, false), 0);
  WorkplaceSettings().WeekWorkDays = 0;
  EXPECT_EQ(YearWorkDayToYearDay(2024, 1, false, false), 0);
}

TEST_F(YearCalendarTest, WorkingDaysUpToADate) {
  struct Case {
    int Month, Day;
    bool BeforeEnd, NonWork;
    int No;
  } cases[] = {{1, 7, false, false, 5},  {1, 7, false, true, 2},    {1, 1, false, false, 1}, {1, 6, false, false, 5},
               {12, 31, false, false, 262}, {12, 31, true, false, 1}, {1, 1, true, false, 262}, {12, 28, true, true, 2},
               {2, 30, false, false, 0}};
  // 7 January closes a whole week and is answered by the weekly count alone, while 6 January is
  // answered by the leftover days alone; both give 5. 30 February cannot be encoded and gives 0.
  for (const Case &c : cases)
    EXPECT_EQ(YearWorkDayNo(2024, c.Month, c.Day, c.BeforeEnd, c.NonWork), c.No)
        << c.Month << "/" << c.Day << (c.BeforeEnd ? " before end" : "") << (c.NonWork ? " non-working" : "");
}

TEST_F(YearCalendarTest, MonthRowsFollowTheWeek) {
  // Must come before the lock and the fetch, since it takes the calendar lock itself and destroys
  // the cached calendars.
  Week(7, 0);
  std::lock_guard<TPellamCriticalSection> hold(CalendarLock());
  const TTYearCalendar &c = *GetYearCalendar(2022);  // 1 January 2022 is a Saturday
  EXPECT_EQ(c.StartWDay, 6);
  EXPECT_EQ(c.EndWDay, 6);
  EXPECT_EQ(c.MonthWeeks[0], 6);
  EXPECT_EQ(c.Months[0][0][6], 1);  // Saturday is the last column of a Sunday week
  // Saturday the 1st fills row 0 alone, the 2nd to the 29th fill four rows, and the 30th and 31st
  // open the sixth.
  EXPECT_EQ(c.Months[0][5][1], 31);
  EXPECT_EQ(c.Months[0][5][6], 0);
  EXPECT_EQ(c.MonthWeeks[1], 5);  // February starts on Tuesday, 28 days
  EXPECT_FALSE(c.IsLeap);
}

TEST_F(YearCalendarTest, TwelfthYearPushesTheOldestOut) {
  // Held for the whole test, because the pointers are compared across several calls.
  std::lock_guard<TPellamCriticalSection> hold(CalendarLock());
  TTYearCalendar *first = GetYearCalendar(2000);
  // SetUp left the cache empty, so 2000 to 2010 fill its eleven places exactly.
  for (int y = 2001; y <= 2010; ++y) GetYearCalendar(y);
  EXPECT_EQ(GetYearCalendar(2000), first);  // eleven kept; a hit does not move it
  // Destroys the calendar of 2000, so first must not be used from here on.
  GetYearCalendar(2011);
  TTYearCalendar *again = GetYearCalendar(2000);  // made anew, pushing 2001 out in turn
  EXPECT_EQ(again->Year, 2000);
  for (int y = 2002; y <= 2011; ++y) EXPECT_EQ(GetYearCalendar(y)->Year, y);
}

// Every date of 1901 to 2099 against Python's datetime (make_calendar_table.py).
TEST_F(YearCalendarTest, AgreesWithPythonsCalendar) {
  std::ifstream in(std::string(PELLAM_TESTDATA_DIR) + "/organizer/calendar_1901_2099.txt");
  ASSERT_TRUE(in) << "calendar table missing";
  // Seven working days a week also make the count independent of the weekday.
  WorkplaceSettings().WeekWorkDays = 0xFE;  // every day counts: YearWorkDayNo is the day of the year
  std::string line;
  int years = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int year = 0;
    std::string lengths, weekdays;
    // A line holds the year, its month lengths separated by commas, and one weekday digit for each
    // day.
    fields >> year >> lengths >> weekdays;
    std::vector<int> monthDays;
    std::istringstream l(lengths);
    for (std::string n; std::getline(l, n, ',');) monthDays.push_back(std::stoi(n));
    ASSERT_EQ(monthDays.size(), 12u);
    TFileTime v = EncodeDateFT(static_cast<std::uint16_t>(year), 1, 1);
    int month = 1, day = 1;
    for (std::size_t i = 0; i < weekdays.size(); ++i, v += kFTDay) {
      std::uint16_t y, m, d, wd;
      DecodeDateFT(v, y, m, d, &wd);
      ASSERT_EQ(y, year);
      ASSERT_EQ(m, month) << year << " day " << i + 1;
      ASSERT_EQ(d, day) << year << " day " << i + 1;
      ASSERT_EQ(wd, weekdays[i] - '0') << year << "-" << m << "-" << d;
      ASSERT_EQ(YearWorkDayNo(year, m, d, false, false), static_cast<int>(i + 1)) << year << "-" << m << "-" << d;
      // The expected month and day advance by the table's lengths alone, so they check
      // DecodeDateFT independently.
      if (++day > monthDays[month - 1]) day = 1, ++month;
    }
    // The walk reaches 13 only if the month lengths add up to the number of weekday digits.
    ASSERT_EQ(month, 13) << year;
    // Taken for each year after the day loop and released at the end of the round.
    std::lock_guard<TPellamCriticalSection> hold(CalendarLock());
    EXPECT_EQ(GetYearCalendar(year)->IsLeap, weekdays.size() == 366) << year;
    ++years;
  }
  EXPECT_EQ(years, 2099 - 1901 + 1) << "the table is incomplete";
}

}  // namespace
