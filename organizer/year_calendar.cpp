/*
 * Answers calendar questions by laying a year out as month grids whose columns follow the
 * configured first day of the week, then walking the filled cells. The week settings live in
 * gWeek, and a calendar takes in their effect when it is built, so a change of settings has to
 * empty the cache. Questions to a calendar go through AskCalendar, which checks the year, takes
 * the calendar lock and fetches or builds the grid. The working-day mask is read anew for each
 * question and is not part of a grid. YearWorkDayNo needs no grid and works from dates alone.
 */
#include "organizer/year_calendar.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include <memory>
#include <mutex>
#include <vector>

#include "config/workplace_settings.h"
#include "foundation/locks.h"
#include "organizer/file_times.h"

namespace {

// FirstDay is the day in force, LocaleFirstDay the one SetFirstDayOfWeek falls back to. Pos and
// Order are inverse tables over 1..7, so Order[Pos[d]] == d; entry 0 is padding that lets weekdays
// index directly.
struct TWeekSettings {
  int FirstDay = 1;
  int LocaleFirstDay = 1;
  std::uint8_t FirstWeekRule = 0;
  std::uint8_t Pos[8] = {0, 1, 2, 3, 4, 5, 6, 7};    // by weekday
  std::uint8_t Order[8] = {0, 1, 2, 3, 4, 5, 6, 7};  // by position
};
TWeekSettings gWeek;

constexpr int kMaxCached = 11;

// The cache, newest first; it owns its calendars.
std::vector<std::unique_ptr<TTYearCalendar>> &Cache() {
  static std::vector<std::unique_ptr<TTYearCalendar>> cache;
  return cache;
}

void RebuildWeekDayOrder() {
  for (int p = 1; p <= 7; ++p) {
    // With Sunday first (FirstDay 7), position 1 gives 6 % 7 + 1 = 7 and position 2 gives 7 % 7 +
    // 1 = 1, so Monday comes second.
    const int wd = (gWeek.FirstDay - 1 + p - 1) % 7 + 1;
    gWeek.Order[p] = static_cast<std::uint8_t>(wd);
    gWeek.Pos[wd] = static_cast<std::uint8_t>(p);
  }
}

// Whether a weekday counts: a working day, or a non-working one when NonWork.
bool Matches(int WeekDay, bool NonWork, std::uint8_t WorkDays) {
  // With the mask 0x3E, bit 6 is clear, so Saturday counts only when NonWork is true.
  return ((WorkDays >> WeekDay) & 1) != (NonWork ? 1 : 0);
}

int MatchingPerWeek(bool NonWork) { return NonWork ? 7 - WorkDaysPerWeek() : WorkDaysPerWeek(); }

int WeekDayOfDate(int Year, int Month, int Day) {
  return DayOfWeekFT(EncodeDateFT(static_cast<std::uint16_t>(Year), static_cast<std::uint16_t>(Month),
                                  static_cast<std::uint16_t>(Day)));
}

// Both bounds fit 16 bits, so a year that passes survives the casts to std::uint16_t unchanged.
bool ValidYear(int Year) { return Year >= 1601 && Year <= 30827; }

}  // namespace

bool IsLeapYear(int Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int DaysInMonthOf(int Year, int Month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

int DaysInYear(int Year) { return IsLeapYear(Year) ? 366 : 365; }

TLocaleWeek SystemLocaleWeek() {
  TLocaleWeek week;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(icu::Locale::getDefault(), status));
  // Without a calendar the defaults stand: Monday first and rule 0.
  if (U_FAILURE(status) || !cal) return week;
  // ICU counts Sunday 1 .. Saturday 7.
  const int icuDay = cal->getFirstDayOfWeek(status);
  // Sunday, 1 in ICU, becomes 6 % 7 + 1 = 7, and Monday, 2, becomes 7 % 7 + 1 = 1.
  if (U_SUCCESS(status) && icuDay >= 1 && icuDay <= 7) week.FirstDay = (icuDay + 5) % 7 + 1;
  const int minimal = cal->getMinimalDaysInFirstWeek();
  week.FirstWeekRule = minimal == 7 ? 1 : minimal == 4 ? 2 : 0;
  return week;
}

void StartWeekSettings(const TLocaleWeek &Week) {
  gWeek.LocaleFirstDay = Week.FirstDay >= 1 && Week.FirstDay <= 7 ? Week.FirstDay : 1;
  gWeek.FirstWeekRule = Week.FirstWeekRule <= 2 ? Week.FirstWeekRule : 0;
  // Comes last, since it reads LocaleFirstDay and drops the calendars whose FirstWeekOffset was
  // worked out under the former rule.
  SetFirstDayOfWeek(0);
}

void SetFirstDayOfWeek(int N) {
  gWeek.FirstDay = N > 0 ? (N > 7 ? 7 : N) : gWeek.LocaleFirstDay;
  RebuildWeekDayOrder();
  // Clearing destroys the calendars, so it must wait for a question that is still reading one.
  std::lock_guard<TPellamCriticalSection> hold(CalendarLock());
  Cache().clear();
}

int FirstDayOfWeek() { return gWeek.FirstDay; }
std::uint8_t FirstWeekRule() { return gWeek.FirstWeekRule; }
int WeekDayPos(int WeekDay) { return WeekDay >= 1 && WeekDay <= 7 ? gWeek.Pos[WeekDay] : 0; }
int WeekDayOrder(int Position) { return Position >= 1 && Position <= 7 ? gWeek.Order[Position] : 0; }

std::uint8_t GetWorkWeekDays() { return static_cast<std::uint8_t>(WorkplaceSettings().WeekWorkDays); }

int WorkDaysPerWeek() {
  const std::uint8_t days = GetWorkWeekDays();
  int n = 0;
  for (int d = 1; d <= 7; ++d) n += (days >> d) & 1;
  return n;
}

TTYearCalendar::TTYearCalendar(int AYear) : Year(AYear), IsLeap(IsLeapYear(AYear)) {
  StartWDay = static_cast<std::uint8_t>(WeekDayOfDate(AYear, 1, 1));
  EndWDay = static_cast<std::uint8_t>(WeekDayOfDate(AYear, 12, 31));
  const int p = gWeek.Pos[StartWDay];
  // The year's first row holds 8 - p days. Rule 1 wants all seven and rule 2 at least four, so
  // under rule 2 p = 5 leaves three days, which then fall in week 0.
  FirstWeekOffset = (gWeek.FirstWeekRule == 1 && p > 1) || (gWeek.FirstWeekRule == 2 && p > 4) ? -1 : 0;
  // The column runs on from month to month, because the 1st follows the previous month's last
  // weekday; only the row restarts. A 31-day month starting in column 7 ends in cell 37, within
  // the 42 of six rows.
  int c = p;
  for (int m = 1; m <= 12; ++m) {
    int r = 1;
    for (int d = 1, n = DaysInMonthOf(AYear, m); d <= n; ++d) {
      Months[m - 1][r - 1][c - 1] = static_cast<std::uint8_t>(d);
      MonthWeeks[m - 1] = static_cast<std::uint8_t>(r);
      if (c == 7) {
        ++r;
        c = 1;
      } else {
        ++c;
      }
    }
  }
}

// Walks one weekday's column and counts its filled cells, from the top for a positive AWeek and
// from the bottom for a negative one. February 2024 has four Fridays, so asking for the fifth runs
// out of rows and gives 0.
int TTYearCalendar::MWDayToMDay(int AMonth, int AWeek, int ADay) const {
  if (AMonth < 1 || AMonth > 12 || AWeek == 0 || ADay < 1 || ADay > 7) return 0;
  const int c = gWeek.Pos[ADay] - 1;
  int found = 0;
  if (AWeek > 0) {
    for (int r = 0; r < 6; ++r)
      if (Months[AMonth - 1][r][c] && ++found == AWeek) return Months[AMonth - 1][r][c];
  } else {
    for (int r = 5; r >= 0; --r)
      if (Months[AMonth - 1][r][c] && ++found == -AWeek) return Months[AMonth - 1][r][c];
  }
  return 0;
}

// Counts matching days from the 1st up to ADay, which is included if it matches itself. An ADay
// the month does not have never stops the walk, so the count of the whole month comes back.
int TTYearCalendar::GetMonthWorkDayNo(int AMonth, int ADay, bool NonWork) const {
  if (AMonth < 1 || AMonth > 12) return 0;
  const std::uint8_t work = GetWorkWeekDays();
  int n = 0;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 7; ++c) {
      const int day = Months[AMonth - 1][r][c];
      if (!day) continue;
      if (Matches(gWeek.Order[c + 1], NonWork, work)) ++n;
      if (day == ADay) return n;
    }
  return n;
}

int TTYearCalendar::GetMonthWorkDayNoBeforeEnd(int AMonth, int ADay, bool NonWork) const {
  if (AMonth < 1 || AMonth > 12) return 0;
  const std::uint8_t work = GetWorkWeekDays();
  int n = 0;
  for (int r = 5; r >= 0; --r)
    for (int c = 6; c >= 0; --c) {
      const int day = Months[AMonth - 1][r][c];
      if (!day) continue;
      if (Matches(gWeek.Order[c + 1], NonWork, work)) ++n;
      if (day == ADay) return n;
    }
  return n;
}

int TTYearCalendar::WorkDayToMonthDay(int AMonth, int ADay, bool NonWork, bool BeforeEnd) const {
  if (AMonth < 1 || AMonth > 12 || ADay < 1) return 0;
  const std::uint8_t work = GetWorkWeekDays();
  int n = 0;
  for (int i = 0; i < 42; ++i) {
    const int cell = BeforeEnd ? 41 - i : i;
    const int day = Months[AMonth - 1][cell / 7][cell % 7];
    // ++n has to stay behind the other two tests, so that empty cells and days of the wrong kind
    // are not counted.
    if (day && Matches(gWeek.Order[cell % 7 + 1], NonWork, work) && ++n == ADay) return day;
  }
  return 0;
}

int TTYearCalendar::GetMonthDayYWeekNo(int AMonth, int ADay) const {
  if (AMonth < 1 || AMonth > 12) return 0;
  int d = ADay - 1;
  for (int m = 1; m < AMonth; ++m) d += DaysInMonthOf(Year, m);
  const int w = ((d % 7) + StartWDay - 1) % 7 + 1;
  // A week boundary lies in the leftover d % 7 days when they reach the date's own position. For
  // Monday 2 January 2023 with Monday first, d = 1 and the position is 1, giving 0 + 1 + 1 = 2, or
  // 1 with an offset of -1.
  return d / 7 + 1 + ((d % 7) >= gWeek.Pos[w] ? 1 : 0) + FirstWeekOffset;
}

int TTYearCalendar::WorkDayToYearDay(int ADay, bool NonWork, bool BeforeEnd) const {
  const int m = MatchingPerWeek(NonWork);
  // With no matching weekday the division below would be by zero and the loop would never end.
  if (m <= 0 || ADay < 1) return 0;
  const std::uint8_t work = GetWorkWeekDays();
  // Skips whole weeks, then steps day by day for the rest. The 6th working day of 2024, with five
  // a week, gives q = 1 and left = 1; Monday 1 January matches at k = 1, so the answer is 7 + 1 =
  // 8.
  const int q = (ADay - 1) / m;
  int left = (ADay - 1) % m + 1;
  int wd = BeforeEnd ? EndWDay : StartWDay;
  int k = 0;
  for (;;) {
    ++k;
    if (Matches(wd, NonWork, work) && --left == 0) break;
    wd = BeforeEnd ? (wd == 1 ? 7 : wd - 1) : (wd == 7 ? 1 : wd + 1);
  }
  const int day = BeforeEnd ? DaysInYear(Year) + 1 - 7 * q - k : 7 * q + k;
  return day >= 1 && day <= DaysInYear(Year) ? day : 0;
}

TPellamCriticalSection &CalendarLock() {
  static TPellamCriticalSection lock(u"CalendarLock");
  return lock;
}

TTYearCalendar *GetYearCalendar(int Year) {
  auto &cache = Cache();
  for (auto &cal : cache)
    if (cal->Year == Year) return cal.get();
  while (static_cast<int>(cache.size()) >= kMaxCached) cache.pop_back();
  // Goes in at the front after the tail was trimmed, so the calendar built longest ago leaves
  // first, however recently it was asked for.
  cache.insert(cache.begin(), std::make_unique<TTYearCalendar>(Year));
  return cache.front().get();
}

namespace {

template <class F>
int AskCalendar(int Year, F Question) {
  if (!ValidYear(Year)) return 0;
  std::lock_guard<TPellamCriticalSection> hold(CalendarLock());
  return Question(*GetYearCalendar(Year));
}

}  // namespace

int MonthWeekDayToDay(int Year, int Month, int N, int WeekDay) {
  return AskCalendar(Year, [&](const TTYearCalendar &C) { return C.MWDayToMDay(Month, N, WeekDay); });
}

int MonthWorkDayNo(int Year, int Month, int Day, bool BeforeEnd, bool NonWork) {
  return AskCalendar(Year, [&](const TTYearCalendar &C) {
    return BeforeEnd ? C.GetMonthWorkDayNoBeforeEnd(Month, Day, NonWork) : C.GetMonthWorkDayNo(Month, Day, NonWork);
  });
}

int MonthWorkDayToDay(int Year, int Month, int N, bool NonWork, bool BeforeEnd) {
  return AskCalendar(Year, [&](const TTYearCalendar &C) { return C.WorkDayToMonthDay(Month, N, NonWork, BeforeEnd); });
}

int YearWeekNo(int Year, int Month, int Day) {
  return AskCalendar(Year, [&](const TTYearCalendar &C) { return C.GetMonthDayYWeekNo(Month, Day); });
}

int YearWorkDayToYearDay(int Year, int N, bool NonWork, bool BeforeEnd) {
  return AskCalendar(Year, [&](const TTYearCalendar &C) { return C.WorkDayToYearDay(N, NonWork, BeforeEnd); });
}

int YearWorkDayNo(int Year, int Month, int Day, bool BeforeEnd, bool NonWork) {
  if (!ValidYear(Year)) return 0;
  TFileTime date = 0;
  try {
    date = EncodeDateFT(static_cast<std::uint16_t>(Year), static_cast<std::uint16_t>(Month),
                        static_cast<std::uint16_t>(Day));
  } catch (const EConvertError &) {
    return 0;
  }
  const TFileTime jan1 = EncodeDateFT(static_cast<std::uint16_t>(Year), 1, 1);
  const TFileTime dec31 = EncodeDateFT(static_cast<std::uint16_t>(Year), 12, 31);
  // Either way the range runs forward in time, so one count serves both directions.
  const TFileTime first = BeforeEnd ? date : jan1;
  const TFileTime last = BeforeEnd ? dec31 : date;
  const std::int64_t g = DaysBetweenFT(last, first) + 1;
  const std::uint8_t work = GetWorkWeekDays();
  int result = MatchingPerWeek(NonWork) * static_cast<int>(g / 7);
  int wd = DayOfWeekFT(first);
  // Whole weeks are already counted; the 0 to 6 days left are checked singly, starting at the
  // weekday of first.
  for (std::int64_t i = 0; i < g % 7; ++i) {
    if (Matches(wd, NonWork, work)) ++result;
    wd = wd == 7 ? 1 : wd + 1;
  }
  return result;
}
