#pragma once
// The week settings of the organizer (first day of the week, the locale's
// first-week-of-year rule, the working days of the workplace settings) and
// the year calendars that answer the recurrence rules' questions: the n-th
// weekday or working day of a month or year, working days up to a date and
// the week of the year. Weekdays are 1 Monday .. 7 Sunday; 0 answers "no such day".

#include <cstdint>

bool IsLeapYear(int Year);
int DaysInMonthOf(int Year, int Month);  // Month 1..12
int DaysInYear(int Year);

// The locale's week as the program starts with it.
struct TLocaleWeek {
  int FirstDay = 1;             // 1..7
  std::uint8_t FirstWeekRule = 0;  // 0 week of 1 January, 1 first full week, 2 first week of four days
};
// The user locale's week from ICU's calendar.
TLocaleWeek SystemLocaleWeek();
// Sets the locale's week and makes its first day the first day of the week.
void StartWeekSettings(const TLocaleWeek &Week);

// N > 0 sets the first day of the week (above 7 means 7), N <= 0 the locale's;
// the cached calendars are dropped, as their columns follow the old order.
void SetFirstDayOfWeek(int N);
int FirstDayOfWeek();
std::uint8_t FirstWeekRule();
int WeekDayPos(int WeekDay);    // position 1..7 of a weekday in the configured week
int WeekDayOrder(int Position);  // weekday at a position

// The working days of the workplace settings: bit d set means weekday d works.
std::uint8_t GetWorkWeekDays();
int WorkDaysPerWeek();

// One year laid out month by month in rows of the configured week.
class TTYearCalendar {
public:
  explicit TTYearCalendar(int AYear);
  int Year = 0;
  bool IsLeap = false;
  std::uint8_t Months[13][6][7] = {};  // [month - 1][row][position - 1]: day of month, 0 empty
  std::uint8_t MonthWeeks[13] = {};
  std::uint8_t StartWDay = 0, EndWDay = 0;
  int FirstWeekOffset = 0;

  int MWDayToMDay(int AMonth, int AWeek, int ADay) const;
  int GetMonthWorkDayNo(int AMonth, int ADay, bool NonWork) const;
  int GetMonthWorkDayNoBeforeEnd(int AMonth, int ADay, bool NonWork) const;
  int WorkDayToMonthDay(int AMonth, int ADay, bool NonWork, bool BeforeEnd) const;
  int GetMonthDayYWeekNo(int AMonth, int ADay) const;
  int WorkDayToYearDay(int ADay, bool NonWork, bool BeforeEnd) const;
};

// The cached calendar of a year (at most eleven, the newest first); the
// caller holds CalendarLock() and drops the pointer when it releases it.
TTYearCalendar *GetYearCalendar(int Year);
class TPellamCriticalSection;
TPellamCriticalSection &CalendarLock();

// The questions, each under the calendar lock.
int MonthWeekDayToDay(int Year, int Month, int N, int WeekDay);
int MonthWorkDayNo(int Year, int Month, int Day, bool BeforeEnd, bool NonWork);
int MonthWorkDayToDay(int Year, int Month, int N, bool NonWork, bool BeforeEnd);
int YearWeekNo(int Year, int Month, int Day);
int YearWorkDayToYearDay(int Year, int N, bool NonWork, bool BeforeEnd);
// Matching days from 1 January to the date (BeforeEnd: from it to 31 December), both included.
int YearWorkDayNo(int Year, int Month, int Day, bool BeforeEnd, bool NonWork);
