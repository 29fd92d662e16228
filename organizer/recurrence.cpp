// The occurrences of an event: which days its repeat rule allows, the next
// start after a moment and the end of its last occurrence. Searches step by
// whole days, by active weeks, or by candidate days of months and years, and
// never past the far-future mark, so that no rule scans by seconds or runs on.

#include "organizer/recurrence.h"

#include <algorithm>

#include "organizer/file_times.h"
#include "organizer/time_template.h"
#include "organizer/year_calendar.h"

namespace {

constexpr std::int64_t kWeek = 7 * kFTDay;
// Counts of a repeat rule beyond these reach past the far-future mark anyway.
constexpr std::int64_t kMaxCalendarInc = 100000;
// Occurrences counted for an end after a number of them; beyond it the event counts as never ending.
constexpr int kMaxCountedOccurrences = 100000;
// ReadNumber stops adding digits once the value reaches this, so the largest result is 9,999,999,
// which fits an int.
constexpr int kBigNumber = 1000000;

bool IsDigit16(char16_t c) { return c >= u'0' && c <= u'9'; }

// The weekday codes, 1 Monday .. 7 Sunday; 0 when the two letters are none.
int WeekDayCode(char16_t A, char16_t B) {
  static constexpr const char16_t *kCodes[7] = {u"MO", u"TU", u"WE", u"TH", u"FR", u"SA", u"SU"};
  auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  for (int i = 0; i < 7; ++i)
    if (up(A) == kCodes[i][0] && up(B) == kCodes[i][1]) return i + 1;
  return 0;
}

// Reads digits at Pos; false when there are none. The value saturates.
bool ReadNumber(const std::u16string &S, std::size_t &Pos, int &Value) {
  if (Pos >= S.size() || !IsDigit16(S[Pos])) return false;
  Value = 0;
  while (Pos < S.size() && IsDigit16(S[Pos])) {
    // Digits past the cap are still consumed, so that Pos ends behind the whole number and the
    // rest of the item is parsed from the right place.
    if (Value < kBigNumber) Value = Value * 10 + (S[Pos] - u'0');
    ++Pos;
  }
  return true;
}

// Accepts "*", "n" or "n-m" ("+" works like "-"), with "/step" after the first and last of these.
// The bits are added to Values only once the whole item has parsed, so a refused item leaves the
// set as it was.
bool ParseCronItem(const std::u16string &S, int Count, std::uint64_t &Values) {
  std::size_t pos = 0;
  int from = 0, to = Count - 1;
  bool range = false;
  if (pos < S.size() && S[pos] == u'*') {
    ++pos;
    range = true;
  } else {
    if (!ReadNumber(S, pos, from)) return false;
    to = from;
    if (pos < S.size() && (S[pos] == u'-' || S[pos] == u'+')) {
      ++pos;
      if (!ReadNumber(S, pos, to)) return false;
      range = true;
    }
  }
  int step = 1;
  if (pos < S.size() && S[pos] == u'/') {
    if (!range) return false;
    ++pos;
    if (!ReadNumber(S, pos, step)) return false;
    // A step of 0 would never advance the loop below.
    if (step <= 0) step = 1;
  }
  if (pos != S.size()) return false;
  // Bounds wrap round the count, so minute 60 means 0, and a range may run over the end: "22-2" of
  // 24 hours has length (2 - 22 + 24) % 24 + 1 = 5 and sets 22, 23, 0, 1 and 2.
  from %= Count;
  to %= Count;
  const int length = (to - from + Count) % Count + 1;
  for (int i = 0; i < length; i += step) {
    const int v = (from + i) % Count;
    if (v <= 63) Values |= std::uint64_t{1} << v;
  }
  return true;
}

// Reads an optional sign, an optional number and an optional weekday code. "-2FR" gives Number -2
// and WeekDay 5, "MO" gives 0 and 1, and "15" gives 15 and 0. A number of 0 beside a weekday
// therefore stands for no particular occurrence.
bool ParseListItem(const std::u16string &S, TScheduleItem &Item) {
  std::size_t pos = 0;
  int sign = 1;
  if (pos < S.size() && (S[pos] == u'+' || S[pos] == u'-')) {
    if (S[pos] == u'-') sign = -1;
    ++pos;
  }
  int number = 0;
  const bool hasNumber = ReadNumber(S, pos, number);
  int weekDay = 0;
  if (pos + 2 <= S.size()) {
    weekDay = WeekDayCode(S[pos], S[pos + 1]);
    if (!weekDay) return false;
    pos += 2;
  }
  // A digit, an asterisk or a slash after the code, or anything else, spoils the item.
  if (pos != S.size() || (!hasNumber && !weekDay)) return false;
  Item.Number = sign * number;
  Item.WeekDay = weekDay;
  return true;
}

}  // namespace

// A CronCount above 0 reads cron items into the bit set Values; 0 reads signed numbers and
// weekdays into Items. Invalid items are dropped and the others kept, with AnyValid telling
// whether one was good. Blanks and tabs vanish even inside an item, so "1 5" reads as 15.
TScheduleList ParseScheduleList(const std::u16string &S, int CronCount) {
  TScheduleList result;
  std::u16string item;
  auto take = [&]() {
    if (item.empty()) return;
    if (CronCount > 0) {
      if (ParseCronItem(item, CronCount, result.Values)) result.AnyValid = true;
    } else {
      TScheduleItem parsed;
      if (ParseListItem(item, parsed)) {
        result.Items.push_back(parsed);
        result.AnyValid = true;
      }
    }
    item.clear();
  };
  for (char16_t c : S) {
    if (c == u',')
      take();
    else if (c != u' ' && c != u'\t')
      item.push_back(c);
  }
  // The last item has no comma behind it and must be taken here.
  take();
  return result;
}

// Empty pieces are kept: "a;;b" gives three pieces, and an empty text gives one empty piece.
std::vector<std::u16string> SplitListText(const std::u16string &Text, char16_t Delim) {
  std::vector<std::u16string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = Text.find(Delim, start);
    pieces.push_back(Text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
    if (end == std::u16string::npos) return pieces;
    start = end + 1;
  }
}

namespace {

constexpr std::uint64_t AllValues(int Count) {
  // Shifting a 64-bit value by 64 is undefined, hence the separate case. A count of 24 sets bits 0
  // to 23.
  return Count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << Count) - 1;
}

// A cron field: every value when it is empty or wholly invalid.
std::uint64_t CronField(const std::u16string &S, int Count) {
  const TScheduleList list = ParseScheduleList(S, Count);
  return list.AnyValid ? list.Values : AllValues(Count);
}

// The first set bit of Set at From or above, up to Last; -1 when none.
int NextBit(std::uint64_t Set, int From, int Last) {
  // A From above Last, such as the hour after 23, skips the loop and gives -1, which ends the cron
  // loops.
  for (int v = From; v <= Last; ++v)
    if ((Set >> v) & 1) return v;
  return -1;
}

// WeekDay uses the numbering of WeekDayCode, 1 Monday to 7 Sunday, so it can be tested against the
// weekday masks of the rule cache.
struct TDate {
  int Y = 0, M = 0, D = 0, WeekDay = 0;
};

TDate DateParts(std::int64_t T) {
  std::uint16_t y = 0, m = 0, d = 0, wd = 0;
  DecodeDateFT(T, y, m, d, &wd);
  return {y, m, d, wd};
}

std::int64_t DateFT(int Y, int M, int D) {
  return EncodeDateFT(static_cast<std::uint16_t>(Y), static_cast<std::uint16_t>(M), static_cast<std::uint16_t>(D));
}

// Midnight of the first day of T's week.
std::int64_t WeekStart(std::int64_t T) { return DateOfFT(T) - (WeekDayPos(DayOfWeekFT(T)) - 1) * kFTDay; }

// The work week mask keeps weekday n in bit n, so bits 1 to 7 count and bit 0 stays out of it.
bool IsWorkDay(int WeekDay) { return (GetWorkWeekDays() >> WeekDay) & 1; }

// The occurrence number of a TTTWeekType: 1..4, -1 last, -2 the one before.
int WeekTypeNumber(int T) {
  static constexpr int kNumbers[6] = {1, 2, 3, 4, -1, -2};
  // An unknown type gives 0, which the callers take as no occurrence at all.
  return T >= 0 && T < 6 ? kNumbers[T] : 0;
}

bool NonWorkKind(int DayType) { return DayType == ttdtNonWorkDay || DayType == ttdtNonWorkDayBE; }
bool BeforeEndKind(int DayType) { return DayType == ttdtWorkDayBE || DayType == ttdtNonWorkDayBE; }
// This range test needs the four working and non-working day types to stay next to each other in
// the enumeration, with these two at its ends.
bool WorkKind(int DayType) { return DayType >= ttdtWorkDay && DayType <= ttdtNonWorkDayBE; }

// The n-th working (non-working) day that D is within its month, or -1 when D is
// not such a day (the days after the n-th one until the next do not count as it).
int MonthWorkIndex(const TDate &D, int DayType) {
  // Equal answers mean a mismatch: a working day asked for as a non-working one, or the reverse.
  if (IsWorkDay(D.WeekDay) == NonWorkKind(DayType)) return -1;
  return MonthWorkDayNo(D.Y, D.M, D.D, BeforeEndKind(DayType), NonWorkKind(DayType));
}

int YearWorkIndex(const TDate &D, int DayType) {
  if (IsWorkDay(D.WeekDay) == NonWorkKind(DayType)) return -1;
  return YearWorkDayNo(D.Y, D.M, D.D, BeforeEndKind(DayType), NonWorkKind(DayType));
}

// Counts from 1 on 1 January; 1 March of a leap year is 1 + 31 + 29 = 61.
int DayOfYear(const TDate &D) {
  int n = D.D;
  for (int m = 1; m < D.M; ++m) n += DaysInMonthOf(D.Y, m);
  return n;
}

int ClampCount(std::int64_t V, std::int64_t Limit) { return static_cast<int>(std::clamp<std::int64_t>(V, -Limit, Limit)); }

}  // namespace

// Fills the cached bit sets that the day tests and the time search read. It has five sections,
// each with its own flag in fOptions, and a section is parsed again only after its flag is
// cleared. A rule value changed without clearing the matching flag keeps its old effect.
void TTimeTemplate::PrepareRuleCache() {
  if (!(fOptions & ttoCronParsed)) {
    fOptions |= ttoCronParsed;
    fHours = AllValues(24);
    fMinutes = fSeconds = AllValues(60);
    // Cron fields matter only to repeats by days or longer; others keep the full sets assigned
    // above. The comparison relies on tttbDays following the sub-day units in the enumeration.
    if (GetInt(ttvRepeatBy) >= tttbDays && GetInt(ttvTimeType) == tttoCron) {
      fHours = CronField(GetWStr(ttvCronHours), 24);
      fMinutes = CronField(GetWStr(ttvCronMin), 60);
      fSeconds = CronField(GetWStr(ttvCronSec), 60);
    }
  }
  if (!(fOptions & ttoHoursParsed)) {
    fOptions |= ttoHoursParsed;
    // The hour list uses the cron syntax, but without the fallback of CronField: a list with no
    // valid item allows no hour.
    fHourList = ParseScheduleList(GetWStr(ttvHourList), 24).Values;
  }
  if (!(fOptions & ttoDaysParsed)) {
    fOptions |= ttoDaysParsed;
    fYDays.set();
    fNYDays.set();
    // Bits 1 to 31 stand for the days of the month, and bit 0 is unused. The "N" sets count from
    // the end, with 1 for the last day.
    fMonthDays = fNMonthDays = 0xFFFFFFFEu;
    // Index 0 holds weekdays allowed at any place in the month, and index n those allowed as the
    // n-th of their kind, counted from the start here and from the end in fNWeekDays.
    std::fill(std::begin(fWeekDays), std::end(fWeekDays), 0);
    std::fill(std::begin(fNWeekDays), std::end(fNWeekDays), 0);
    std::uint8_t bits = 0xFE;
    bool namedWeekDay = false;
    switch (GetInt(ttvDays)) {
      case ttdoWork:
        bits = static_cast<std::uint8_t>(GetWorkWeekDays() & 0xFE);
        break;
      case ttdoNonWork:
        bits = static_cast<std::uint8_t>(~GetWorkWeekDays() & 0xFE);
        break;
      case ttdoWeek:
        // The stored mask has Monday in bit 0, the cache has it in bit 1.
        bits = static_cast<std::uint8_t>((GetInt(ttvWeekDays) & 0x7F) << 1);
        break;
      case ttdoList: {
        // A list that names day numbers allows only those; one that names none keeps every day.
        bool monthCleared = false, yearCleared = false;
        // Weekdays and day numbers go to separate sets that IsPatternDay requires together:
        // "MO,15" allows the 15th only when it is a Monday. Day numbers alone leave all weekdays
        // open.
        auto readMonth = [&](const std::u16string &Text) {
          for (const TScheduleItem &i : ParseScheduleList(Text, 0).Items) {
            if (i.WeekDay) {
              if (i.Number >= 0 && i.Number <= 6) {
                fWeekDays[i.Number] = static_cast<std::uint8_t>(fWeekDays[i.Number] | (1u << i.WeekDay));
                namedWeekDay = true;
              } else if (i.Number < 0 && i.Number >= -6) {
                fNWeekDays[-i.Number] = static_cast<std::uint8_t>(fNWeekDays[-i.Number] | (1u << i.WeekDay));
                namedWeekDay = true;
              }
              continue;
            }
            // The first day number empties the full default sets, even when it is out of range, so
            // a list of just "40" allows no day.
            if (!monthCleared) {
              fMonthDays = fNMonthDays = 0;
              monthCleared = true;
            }
            if (i.Number >= 1 && i.Number <= 31) fMonthDays |= 1u << i.Number;
            if (i.Number <= -1 && i.Number >= -31) fNMonthDays |= 1u << -i.Number;
          }
        };
        auto readYear = [&](const std::u16string &Text) {
          for (const TScheduleItem &i : ParseScheduleList(Text, 0).Items) {
            // Weekday names have no place in a list of year days and are passed over without
            // emptying the sets.
            if (i.WeekDay) continue;
            if (!yearCleared) {
              fYDays.reset();
              fNYDays.reset();
              yearCleared = true;
            }
            if (i.Number >= 1 && i.Number <= 366) fYDays.set(static_cast<std::size_t>(i.Number));
            if (i.Number <= -1 && i.Number >= -366) fNYDays.set(static_cast<std::size_t>(-i.Number));
          }
        };
        const std::u16string list = GetWStr(ttvDayList);
        switch (GetInt(ttvDayListType)) {
          case ttdtMonth:
            readMonth(list);
            break;
          case ttdtYear:
            readYear(list);
            break;
          case ttdtVCalendar: {
            for (const std::u16string &part : SplitListText(list, u';')) {
              const std::size_t eq = part.find(u'=');
              if (eq == std::u16string::npos) continue;
              std::u16string name;
              for (char16_t c : part.substr(0, eq))
                if (c != u' ' && c != u'\t') name.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
              const std::u16string value = part.substr(eq + 1);
              if (name == u"BYDAY") {
                // Its numbers, if any, add to the month days rather than replace them.
                const bool cleared = monthCleared;
                // Marked as emptied for this one call, then put back, so a plain day number
                // elsewhere in the rule still replaces the defaults.
                monthCleared = true;
                readMonth(value);
                monthCleared = cleared;
              } else if (name == u"BYMONTHDAY") {
                // The sets are emptied before parsing, so a BYMONTHDAY part with no usable number
                // allows no day.
                fMonthDays = fNMonthDays = 0;
                monthCleared = true;
                readMonth(value);
              } else if (name == u"BYYEARDAY") {
                readYear(value);
              }
            }
            break;
          }
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
    // Runs after the switch because only then is it known whether a list named weekdays. If none
    // did, the mask goes into all slots, so the occurrence number makes no difference.
    if (!namedWeekDay) {
      std::fill(std::begin(fWeekDays), std::end(fWeekDays), bits);
      std::fill(std::begin(fNWeekDays), std::end(fNWeekDays), bits);
    }
  }
  if (!(fOptions & ttoWeeksParsed)) {
    fOptions |= ttoWeeksParsed;
    // Week n of the year is bit n in fYWeeks, and the n-th week from the year's end is bit n in
    // fNYWeeks.
    fYWeeks = fNYWeeks = ~std::uint64_t{0};
    if (GetInt(ttvWeeks) == ttwoList) {
      fYWeeks = fNYWeeks = 0;
      for (const TScheduleItem &i : ParseScheduleList(GetWStr(ttvWeekList), 0).Items) {
        if (i.WeekDay) continue;
        if (i.Number >= 1 && i.Number <= 53) fYWeeks |= std::uint64_t{1} << i.Number;
        if (i.Number <= -1 && i.Number >= -53) fNYWeeks |= std::uint64_t{1} << -i.Number;
      }
    }
  }
  if (!(fOptions & ttoMonthsParsed)) {
    fOptions |= ttoMonthsParsed;
    // January is bit 0 in the stored mask and bit 1 in the cache; 0x1FFE sets bits 1 to 12, the
    // whole year.
    fMonths = GetInt(ttvMonths) == ttmoSpecial ? static_cast<std::uint16_t>((GetInt(ttvSpecialMonths) & 0xFFF) << 1)
                                               : static_cast<std::uint16_t>(0x1FFE);
  }
}

// A day must pass the month set, then the week rule, then the day rule. It reads the cached sets
// directly, so PrepareRuleCache has to run first, as IsDayValid sees to.
bool TTimeTemplate::IsPatternDay(int Y, int M, int D, int WeekDay) {
  if (!((fMonths >> M) & 1)) return false;
  const int dim = DaysInMonthOf(Y, M);
  switch (GetInt(ttvWeeks)) {
    case ttwoSpecial: {
      const int pos1 = WeekDayPos(DayOfWeekFT(DateFT(Y, M, 1)));
      // Rows are calendar weeks of the month. If the 1st stands third in its week, the 5th gives
      // (4 + 2) / 7 + 1 = 1 and the 6th gives 7 / 7 + 1 = 2; a month of 31 days then has (31 + 2 +
      // 6) / 7 = 5 rows.
      const int row = (D - 1 + pos1 - 1) / 7 + 1;
      const int rows = (dim + pos1 - 1 + 6) / 7;
      const int after = rows - row;
      const int special = GetInt(ttvSpecialWeeks);
      // The first four rows match by number, and the last and next to last by distance from the
      // end. A row may match both ways; a fifth or sixth row matches only by distance.
      if (!((row <= 4 && ((special >> (row - 1)) & 1)) || (after == 0 && ((special >> ttwtLast) & 1)) ||
            (after == 1 && ((special >> ttwtPreLast) & 1))))
        return false;
      break;
    }
    case ttwoList: {
      const int week = YearWeekNo(Y, M, D);
      const int left = DaysInYear(Y) - DayOfYear({Y, M, D, WeekDay});
      // Counts calendar weeks back from 31 December. If that day stands fourth in its week, it
      // gives (0 + 3) / 7 + 1 = 1, while the day four days earlier, seventh in its week, gives (4
      // + 6) / 7 + 1 = 2.
      const int fromEnd = (left + WeekDayPos(WeekDay) - 1) / 7 + 1;
      const bool inPositive = week >= 1 && week <= 63 && ((fYWeeks >> week) & 1);
      const bool inNegative = fromEnd >= 1 && fromEnd <= 63 && ((fNYWeeks >> fromEnd) & 1);
      if (!inPositive && !inNegative) return false;
      break;
    }
    default:
      break;
  }
  switch (GetInt(ttvDays)) {
    case ttdoWork:
      return IsWorkDay(WeekDay);
    case ttdoNonWork:
      return !IsWorkDay(WeekDay);
    case ttdoWeek:
      return (GetInt(ttvWeekDays) >> (WeekDay - 1)) & 1;
    case ttdoList:
      if (GetInt(ttvDayListType) == ttdtYear) {
        const int d = DayOfYear({Y, M, D, WeekDay});
        // The second index counts from the year's end: 31 December is 1.
        return fYDays.test(static_cast<std::size_t>(d)) || fNYDays.test(static_cast<std::size_t>(DaysInYear(Y) + 1 - d));
      } else {
        if (!(((fMonthDays >> D) & 1) || ((fNMonthDays >> (dim - D + 1)) & 1))) return false;
        const unsigned bit = 1u << WeekDay;
        // The 15th is the third of its weekday, 14 / 7 + 1. From the end of a 31-day month, the
        // 25th to the 31st give 1, the last of their kind.
        return (fWeekDays[0] & bit) || (fWeekDays[(D - 1) / 7 + 1] & bit) || (fNWeekDays[(dim - D) / 7 + 1] & bit);
      }
    default:
      return true;
  }
}

// Tests a day against the rule alone, without the start, the stop or the repeat count, which
// IsDayValid handles. The month and year searches work out their candidate days separately, and
// each candidate is still confirmed here, so both places must read the rule values alike.
bool TTimeTemplate::IsRecurrenceDay(int Y, int M, int D, int WeekDay) {
  const TDate date{Y, M, D, WeekDay};
  switch (GetInt(ttvRepeatBy)) {
    case tttbWeeks:
      if (GetInt(ttvWeeklyType) == ttrtWeeklyDays) return (GetInt(ttvWeeklyDays) >> (WeekDay - 1)) & 1;
      return IsPatternDay(Y, M, D, WeekDay);
    case tttbMonths:
      switch (GetInt(ttvMonthlyType)) {
        case ttrtMonthlyDay: {
          const int type = GetInt(ttvMonthlyDayType);
          int a = -1;
          if (type == ttdtDayNo)
            a = D;
          else if (type == ttdtDayBeforeEnd)
            a = DaysInMonthOf(Y, M) - D + 1;
          else if (WorkKind(type))
            a = MonthWorkIndex(date, type);
          return a == GetInt(ttvMonthlyDay);
        }
        case ttrtMonthlyWDay: {
          const int k = WeekTypeNumber(GetInt(ttvMonthlyWDayNo));
          // The stored weekday starts at 0 for Monday, hence the + 1. A negative k counts from the
          // month's end.
          return k != 0 && D == MonthWeekDayToDay(Y, M, k, GetInt(ttvMonthlyWDay) + 1);
        }
        default:
          return IsPatternDay(Y, M, D, WeekDay);
      }
    case tttbYears:
      switch (GetInt(ttvYearlyType)) {
        case ttrtYearlyMonthDay:
          return M == GetInt(ttvYearlyMDMonth) + 1 && D == GetInt(ttvYearlyMDay);
        case ttrtYearlyMWDay: {
          if (M != GetInt(ttvYearlyMWDMonth) + 1) return false;
          const int k = WeekTypeNumber(GetInt(ttvYearlyMWDayNo));
          const int wd = GetInt(ttvYearlyMWDay);
          if (k == 0) return false;
          if (wd >= ttwdMonday && wd <= ttwdSunday) return D == MonthWeekDayToDay(Y, M, k, wd + 1);
          if (wd != ttwdWorking && wd != ttwdNonWorking) return false;
          // A negative k selects the kind counted from the month's end and is then compared
          // without its sign: the last working day is k = -1, so index 1 of ttdtWorkDayBE.
          const int kind = wd == ttwdWorking ? (k < 0 ? ttdtWorkDayBE : ttdtWorkDay)
                                             : (k < 0 ? ttdtNonWorkDayBE : ttdtNonWorkDay);
          return MonthWorkIndex(date, kind) == (k < 0 ? -k : k);
        }
        case ttrtYearlyYDay: {
          const int type = GetInt(ttvYearlyDayType);
          const int want = GetInt(ttvYearlyDay);
          if (type == ttdtDayNo) return DayOfYear(date) == want;
          if (type == ttdtDayBeforeEnd) return DaysInYear(Y) - DayOfYear(date) + 1 == want;
          if (WorkKind(type)) return YearWorkIndex(date, type) == want;
          return false;
        }
        default:
          return IsPatternDay(Y, M, D, WeekDay);
      }
    default:
      return IsPatternDay(Y, M, D, WeekDay);
  }
}

// DT may be any moment of the day asked about. The cheap tests against the start and stop dates
// come first, then the repeat interval and the rule itself.
bool TTimeTemplate::IsDayValid(std::int64_t DT) {
  const std::int64_t start = Start();
  if (!Recur()) return DateOfFT(DT) == DateOfFT(start);
  if (DT < DateOfFT(start)) return false;
  // The stop date is the last allowed day; a count ends the event through FullStop.
  if (GetInt(ttvStopType) == ttstDate && DateOfFT(DT) > DateOfFT(StopDate())) return false;
  // A date function that throws makes the day invalid and does not break off the search that
  // asked.
  try {
    PrepareRuleCache();
    const TDate d = DateParts(DT);
    const int inc = GetInt(ttvRepeatInc);
    if (inc < 2) return IsRecurrenceDay(d.Y, d.M, d.D, d.WeekDay);
    const TDate s = DateParts(start);
    // Starting at inc makes the remainder 0, so sub-day repeats, whose interval the time grid
    // handles, pass the interval test.
    std::int64_t n = inc;
    switch (GetInt(ttvRepeatBy)) {
      case tttbDays:
        n = DayNumberFT(DT) - DayNumberFT(start);
        break;
      case tttbWeeks:
        // Compares the starts of the weeks, not the days. With an interval of 2 and a start on a
        // Friday, the rest of that week gives 0 and is allowed, and the following week gives 1 and
        // is refused.
        n = (WeekStart(DT) - WeekStart(start)) / kWeek;
        break;
      case tttbMonths:
        // From November of one year to February of the next this is 12 + (2 - 11) = 3.
        n = static_cast<std::int64_t>(d.Y - s.Y) * 12 + (d.M - s.M);
        break;
      case tttbYears:
        n = d.Y - s.Y;
        break;
      default:
        break;
    }
    return n % inc == 0 && IsRecurrenceDay(d.Y, d.M, d.D, d.WeekDay);
  } catch (...) {
    return false;
  }
}

std::int64_t TTimeTemplate::FullStop() {
  if (fOptions & ttoFullStopCalculated) return fFullStop;
  // Set before the work is done, because the count below calls NextTime, which calls FullStop
  // again. The inner call then returns the far-future value at once instead of recursing.
  fOptions |= ttoFullStopCalculated;
  const std::int64_t start = Start();
  if (!Recur()) {
    fFullStop = start + DurationTime();
    return fFullStop;
  }
  // The searches below must see no end while the end is being found.
  fFullStop = kFarFutureFT;
  switch (GetInt(ttvStopType)) {
    case ttstCount: {
      // The start is the first occurrence, so a count of 0 still leaves it; the
      // count's occurrences follow it.
      std::int64_t from = start, last = start;
      const int count = GetInt(ttvStopCount);
      // Leaves the far-future end in place.
      if (count > kMaxCountedOccurrences) break;
      for (int i = 0; i < count; ++i) {
        const std::int64_t t = NextTime(from, kFarFutureFT);
        if (t == 0) break;
        last = t;
        // One millisecond past the found start is enough: after 10:00:00 the next search accepts
        // times from 10:00:01.
        from = t + kFTMilliSecond;
      }
      // The added millisecond keeps the last start below the end even when the event has no
      // length, since NextTime accepts only starts before the stop.
      fFullStop = last + DurationTime() + kFTMilliSecond;
      break;
    }
    case ttstDate:
      fFullStop = StopDate();
      break;
    default:
      break;
  }
  return fFullStop;
}

// One NextTime search: the rule's values read once, the day answers of
// IsDayValid reused for the same day, and the occurrence found.
struct TRecurrenceSearch {
  TTimeTemplate &T;
  std::int64_t S = 0;          // Start
  std::int64_t Grid = 0;       // Start in whole seconds: the first point of a sub-day grid
  std::int64_t Inc = 0;        // file-time units for sub-day repeats, else a count
  std::int64_t StopAfter = 0;
  // Where the search stands; the Search methods move it forward and compare it with StopAfter.
  std::int64_t DT = 0;
  std::int64_t NT = 0;
  int By = 0;
  // When true, an occurrence takes the time of day of S; otherwise FindTimeInDay applies the time
  // rule.
  bool Plain = false;
  std::int64_t LastDay = -1;
  bool LastValid = false;

  bool DayValid(std::int64_t At) {
    const std::int64_t day = DayNumberFT(At);
    if (day != LastDay) {
      LastDay = day;
      LastValid = T.IsDayValid(At);
    }
    return LastValid;
  }

  // Probes the day of At for an occurrence after At, or at At too when AtToo
  // (At then begins a day not searched yet). Starts are compared in whole
  // seconds, as they are answered: a start held 1 ms past midnight is a
  // midnight start, found once and not again from its own answer.
  bool Probe(std::int64_t At, bool AtToo) {
    if (!DayValid(At)) return false;
    // With AtToo the floor is At rounded up to a whole second, otherwise the second after At's
    // own. For 10:00:00 exactly these are 10:00:00 and 10:00:01; for 10:00:00.5 both are 10:00:01.
    const std::int64_t floor = AtToo ? TruncToSecondsFT(At + kFTSecond - 1) : TruncToSecondsFT(At) + kFTSecond;
    if (Plain) {
      const std::int64_t t = DateOfFT(At) + TruncToSecondsFT(TimeOfDayFT(S));
      if (t < floor) return false;
      NT = t;
      return true;
    }
    return FindTimeInDay(At, floor);
  }

  // The first point of the sub-day grid at or after At.
  std::int64_t GridAtOrAfter(std::int64_t At) const {
    if (At <= Grid) return Grid;
    // Without a step the start is the grid's only point.
    if (Inc <= 0) return kFarFutureFT;
    // Rounds up to a whole number of steps: with a grid from 10:00 and a step of 90 minutes, 12:00
    // gives k = 2 and so 13:00.
    const std::int64_t k = (At - Grid + Inc - 1) / Inc;
    // The limit is checked by division, before the multiplication could overflow.
    return k > (kFarFutureFT - Grid) / Inc ? kFarFutureFT : Grid + k * Inc;
  }

  // s moved to the first of s, s + Step, ... that is not below Lo; false when it passes Hi.
  static bool TryWindow(std::int64_t &Sec, std::int64_t Step, std::int64_t Lo, std::int64_t Hi) {
    std::int64_t s = Sec;
    // From 8:00 with a step of an hour and a lower bound of 9:30, two steps are added, giving
    // 10:00.
    if (s < Lo && Step > 0) s += (Lo - s + Step - 1) / Step * Step;
    if (s < Lo || s > Hi) return false;
    Sec = s;
    return true;
  }

  // Both ends belong to the window. When From is not below To the window runs over midnight, so
  // the early part 0 to To is tried first, then From to the day's last second. From 18:00 to 9:00
  // with a step of 3 hours, 10:00 misses the early part and moves to 19:00. Equal ends cover the
  // whole day.
  bool InWindow(std::int64_t Day, std::int64_t Sec, std::int64_t Step, std::int64_t From, std::int64_t To) {
    std::int64_t s = Sec;
    bool ok = false;
    if (From < To) {
      ok = TryWindow(s, Step, From, To);
    } else {
      ok = TryWindow(s, Step, 0, To);
      if (!ok) {
        s = Sec;
        ok = TryWindow(s, Step, From, 86399);
      }
    }
    if (ok) NT = Day + s * kFTSecond;
    return ok;
  }

  static std::int64_t SecondsOfDay(std::int64_t V) { return TimeOfDayFT(V) / kFTSecond; }

  // The first start of At's day at or after Floor (whole seconds).
  bool FindTimeInDay(std::int64_t At, std::int64_t Floor) {
    const std::int64_t day = DateOfFT(At);
    const std::int64_t end = day + kFTDay;
    // Repeats by seconds, minutes or hours take their times from the grid laid from the start.
    // Longer repeats use the time type below.
    if (By <= tttbHours) {
      const std::int64_t t = GridAtOrAfter(std::max(day, Floor));
      if (t >= end) return false;
      std::int64_t s = (t - day) / kFTSecond;
      // Inc is a whole number of seconds for these units, so the division loses nothing.
      const std::int64_t step = Inc / kFTSecond;
      switch (T.GetInt(ttvHours)) {
        case tthoList:
          if (step <= 0) {
            if (!((T.fHourList >> (s / 3600)) & 1)) return false;
            NT = day + s * kFTSecond;
            return true;
          }
          // Jumps from a refused hour to the first grid point of the next hour.
          while (s < 86400 && !((T.fHourList >> (s / 3600)) & 1)) {
            const std::int64_t next = (s / 3600 + 1) * 3600;
            // From a refused 8:50 with a step of 20 minutes, the next hour is 600 seconds away,
            // which one step covers, giving 9:10. The loop then tests that hour in turn.
            s += std::max<std::int64_t>(1, (next - s + step - 1) / step) * step;
          }
          if (s >= 86400) return false;
          NT = day + s * kFTSecond;
          return true;
        case tthoWork:
          return InWindow(day, s, step, 9 * 3600, 18 * 3600);
        case tthoNonWork:
          return InWindow(day, s, step, 18 * 3600, 9 * 3600);
        case tthoInterval:
          return InWindow(day, s, step, SecondsOfDay(T.TimeFrom()), SecondsOfDay(T.TimeTo()));
        default:
          NT = day + s * kFTSecond;
          return true;
      }
    }
    switch (T.GetInt(ttvTimeType)) {
      case tttoTime: {
        const std::int64_t t = day + TruncToSecondsFT(TimeOfDayFT(T.TimeAt()));
        if (t < Floor) return false;
        NT = t;
        return true;
      }
      case tttoFromTo: {
        const std::int64_t unit = T.GetInt(ttvTimeBy) == tttbMin ? 60 : T.GetInt(ttvTimeBy) == tttbHours ? 3600 : 1;
        // The clamp bounds the product; a negative step survives it and is treated below like no
        // step.
        const std::int64_t step = std::clamp<std::int64_t>(T.GetInt(ttvTimeInc), -86400, 86400) * unit * kFTSecond;
        const std::int64_t from = SecondsOfDay(T.TimeFrom()), to = SecondsOfDay(T.TimeTo());
        // Slots are laid from the window's start, or from midnight when the window runs over it:
        // 22:00 to 2:00 by the hour gives 0:00, 1:00, 2:00, 22:00 and 23:00.
        std::int64_t t = day + (from < to ? from : 0) * kFTSecond;
        if (t < Floor) {
          // Without a step only the window's first slot of the day is offered.
          if (step <= 0) return false;
          t += (Floor - t + step - 1) / step * step;
        }
        if (t >= end) return false;
        return InWindow(day, (t - day) / kFTSecond, std::max<std::int64_t>(step, 0) / kFTSecond, from, to);
      }
      case tttoCron: {
        // After 23:59:59 the floor is the next midnight, so the hour is 24 and the loops find
        // nothing in this day.
        const std::int64_t first = (Floor - day) / kFTSecond;
        const int h0 = static_cast<int>(first / 3600), m0 = static_cast<int>(first / 60 % 60);
        const int s0 = static_cast<int>(first % 60);
        for (int h = NextBit(T.fHours, h0, 23); h >= 0; h = NextBit(T.fHours, h + 1, 23)) {
          // The floor's minute binds only within its own hour, and its second only within its own
          // minute. With a floor of 10:15:30, hours 10 and 12 and minute 0, hour 10 has nothing
          // left and hour 12 starts again from minute 0.
          for (int m = NextBit(T.fMinutes, h == h0 ? m0 : 0, 59); m >= 0; m = NextBit(T.fMinutes, m + 1, 59)) {
            const int s = NextBit(T.fSeconds, h == h0 && m == m0 ? s0 : 0, 59);
            if (s >= 0) {
              NT = day + (static_cast<std::int64_t>(h) * 3600 + m * 60 + s) * kFTSecond;
              return true;
            }
          }
        }
        return false;
      }
      default:
        return false;
    }
  }

  // ProbeCandidateDay: the rule's one day of a month or year.
  bool ProbeCandidate(int Y, int M, int D) {
    // Refuses days the month lacks, such as 31 April, and the 0 that the callers pass for no such
    // day.
    if (M < 1 || M > 12 || D < 1 || D > DaysInMonthOf(Y, M)) return false;
    const std::int64_t c = DateFT(Y, M, D);
    if (c < DT) return false;
    if (Probe(c, true)) return true;
    DT = std::max(DT, c);
    return false;
  }

  // Step is positive, as Run returns before this when there is no interval. DT is probed before it
  // is compared with the stop, so the day on which the stop is reached is still looked at.
  bool ScanDays(std::int64_t Step) {
    for (;;) {
      if (Probe(DT, true)) return true;
      if (DT >= StopAfter) return false;
      DT += Step;
    }
  }

  bool SearchSubDay() {
    while (DT < StopAfter) {
      // Skips days without a grid point: with a step of 50 hours from Monday 0:00, the search goes
      // on from Wednesday, whose point is 2:00.
      DT = std::max(DT, DateOfFT(GridAtOrAfter(DT)));
      if (DT >= StopAfter) return false;
      if (Probe(DT, true)) return true;
      DT = DateOfFT(DT) + kFTDay;
    }
    return false;
  }

  bool SearchDays() {
    const std::int64_t step = Inc * kFTDay;
    if (Inc > 1) {
      // Lines DT up with the interval counted from S. With S on day 1 at 10:00 and 3 days, DT at
      // day 2 0:00 leaves r = 14 hours, adds 58 and reaches day 4 at 10:00, which is then cut back
      // to midnight.
      const std::int64_t r = (DT - S) % step;
      if (r > 0) DT += step - r;
      DT = DateOfFT(DT);
    }
    return ScanDays(step);
  }

  // Finishes the week of DT first, where DayValid refuses the days if the interval leaves that
  // week out, then jumps between the weeks that count.
  bool SearchWeeks() {
    const std::int64_t w0 = WeekStart(S);
    const std::int64_t week = WeekStart(DT);
    for (std::int64_t d = DT; d < week + kWeek; d += kFTDay)
      if (Probe(d, true)) return true;
    const std::int64_t k = (week - w0) / kWeek;
    // The next multiple of Inc above k: with 3 weeks gone and an interval of 2 this is week 4.
    DT = w0 + (k / Inc + 1) * Inc * kWeek;
    while (DT < StopAfter) {
      for (int i = 0; i < 7; ++i)
        if (Probe(DT + i * kFTDay, true)) return true;
      DT += Inc * kWeek;
    }
    return false;
  }

  bool SearchMonths() {
    const TDate s = DateParts(S), d = DateParts(DT);
    // Months are numbered in one sequence, so December plus one rolls into January of the next
    // year without a special case.
    std::int64_t month = static_cast<std::int64_t>(d.Y) * 12 + (d.M - 1);
    const std::int64_t r = (month - (static_cast<std::int64_t>(s.Y) * 12 + (s.M - 1))) % Inc;
    // Moves up to a month that fits the interval: a start in January, every 3 months, asked in
    // February gives r = 1 and moves to April.
    if (r != 0) month += Inc - r;
    const int type = T.GetInt(ttvMonthlyType);
    while (DT < StopAfter) {
      const int y = static_cast<int>(month / 12), m = static_cast<int>(month % 12) + 1;
      try {
        if (type == ttrtMonthlyDay) {
          const int dayType = T.GetInt(ttvMonthlyDayType);
          const int n = ClampCount(T.GetInt(ttvMonthlyDay), 1000);
          int day = 0;
          if (dayType == ttdtDayNo)
            day = n;
          else if (dayType == ttdtDayBeforeEnd)
            day = DaysInMonthOf(y, m) - n + 1;
          else if (WorkKind(dayType))
            day = MonthWorkDayToDay(y, m, n, NonWorkKind(dayType), BeforeEndKind(dayType));
          if (day != 0 && ProbeCandidate(y, m, day)) return true;
        } else if (type == ttrtMonthlyWDay) {
          const int k = WeekTypeNumber(T.GetInt(ttvMonthlyWDayNo));
          const int day = k ? MonthWeekDayToDay(y, m, k, T.GetInt(ttvMonthlyWDay) + 1) : 0;
          if (ProbeCandidate(y, m, day)) return true;
        } else {
          const int last = DaysInMonthOf(y, m);
          // The advanced rule has no single candidate, so the days of the month are probed in
          // turn, from DT if that lies inside it.
          for (std::int64_t c = std::max(DT, DateFT(y, m, 1)); c <= DateFT(y, m, last); c += kFTDay) {
            if (c > StopAfter) break;
            if (Probe(c, true)) return true;
          }
        }
      } catch (const EConvertError &) {
        // An impossible date: nothing in this month.
      }
      // Stands after the catch, so a month that threw is passed like one without an occurrence.
      month += Inc;
      if (month / 12 > 30000) return false;
      DT = DateFT(static_cast<int>(month / 12), static_cast<int>(month % 12) + 1, 1);
    }
    return false;
  }

  bool SearchYears() {
    const int sy = DateParts(S).Y;
    std::int64_t y = DateParts(DT).Y;
    const std::int64_t r = (y - sy) % Inc;
    if (r != 0) {
      y += Inc - r;
      if (y > 30000) return false;
      // Moves DT to the first day of the year that fits, so the skipped years are not probed.
      DT = DateFT(static_cast<int>(y), 1, 1);
    }
    const int type = T.GetInt(ttvYearlyType);
    while (DT < StopAfter) {
      const int year = static_cast<int>(y);
      try {
        if (type == ttrtYearlyMonthDay) {
          // 29 February is refused in common years, and the loop goes on to the next year of the
          // interval.
          if (ProbeCandidate(year, T.GetInt(ttvYearlyMDMonth) + 1, T.GetInt(ttvYearlyMDay))) return true;
        } else if (type == ttrtYearlyMWDay) {
          const int m = T.GetInt(ttvYearlyMWDMonth) + 1;
          const int k = WeekTypeNumber(T.GetInt(ttvYearlyMWDayNo));
          const int wd = T.GetInt(ttvYearlyMWDay);
          int day = 0;
          if (k != 0 && m >= 1 && m <= 12) {
            if (wd >= ttwdMonday && wd <= ttwdSunday)
              day = MonthWeekDayToDay(year, m, k, wd + 1);
            else if (wd == ttwdWorking || wd == ttwdNonWorking)
              day = MonthWorkDayToDay(year, m, k < 0 ? -k : k, wd == ttwdNonWorking, k < 0);
          }
          if (ProbeCandidate(year, m, day)) return true;
        } else if (type == ttrtYearlyYDay) {
          const int dayType = T.GetInt(ttvYearlyDayType);
          const int n = ClampCount(T.GetInt(ttvYearlyDay), 1000);
          std::int64_t c = 0;
          if (dayType == ttdtDayNo) {
            // Day 366 of a common year lands on 1 January of the next; the day test then refuses
            // it, because its day number is 1.
            c = DateFT(year, 1, 1) + (n - 1) * kFTDay;
          } else if (dayType == ttdtDayBeforeEnd) {
            c = DateFT(year + 1, 1, 1) - n * kFTDay;
          } else if (WorkKind(dayType)) {
            const int yd = YearWorkDayToYearDay(year, n, NonWorkKind(dayType), BeforeEndKind(dayType));
            if (yd > 0) c = DateFT(year, 1, 1) + (yd - 1) * kFTDay;
          }
          if (c != 0 && c >= DT) {
            DT = c;
            if (Probe(c, true)) return true;
          }
        } else {
          const std::int64_t next = DateFT(year + 1, 1, 1);
          // Reached only with an interval above 1, since Run scans day by day for 1. DT itself
          // moves, so the stop is checked on each day.
          for (; DT < next; DT += kFTDay) {
            if (Probe(DT, true)) return true;
            if (DT >= StopAfter) return false;
          }
        }
      } catch (const EConvertError &) {
        // An impossible date: nothing in this year.
      }
      y += Inc;
      // Bounds the search for rules that never match and keeps the year within what DateFT can
      // narrow to 16 bits.
      if (y > 30000) return false;
      DT = DateFT(static_cast<int>(y), 1, 1);
    }
    return false;
  }

  // Looks for an occurrence strictly after From, except that a From before the start begins at the
  // start and may return it. The result is left in NT.
  bool Run(std::int64_t From) {
    DT = From;
    bool atToo = false;
    if (DT < Grid) {
      DT = Grid;
      atToo = true;
    }
    // The first day is probed from a moment within it. The searches go on from the next midnight
    // and may therefore accept times at the very moment they ask about.
    if (Probe(DT, atToo)) return true;
    // Without an interval nothing follows the first day, and the searches below would divide by
    // zero or never advance.
    if (Inc <= 0) return false;
    DT = DateOfFT(DT) + kFTDay;
    switch (By) {
      case tttbSec:
      case tttbMin:
      case tttbHours:
        return SearchSubDay();
      case tttbDays:
        return SearchDays();
      case tttbWeeks:
        // With an interval of one week no week is skipped, so a plain scan of days is enough. The
        // advanced monthly and yearly rules below do the same.
        if (Inc == 1) return ScanDays(kFTDay);
        return SearchWeeks();
      case tttbMonths:
        if (T.GetInt(ttvMonthlyType) == ttrtMonthlyAdv && Inc == 1) return ScanDays(kFTDay);
        return SearchMonths();
      case tttbYears:
        if (T.GetInt(ttvYearlyType) == ttrtYearlyAdv && Inc == 1) return ScanDays(kFTDay);
        return SearchYears();
      default:
        return false;
    }
  }
};

// Returns the first start after DT in whole seconds, or 0 when the event is disabled or has none
// before the stop. A StopAfter of 0 leaves just the event's own end as the limit.
std::int64_t TTimeTemplate::NextTime(std::int64_t DT, std::int64_t StopAfter) {
  if (!Enabled()) return 0;
  const std::int64_t origin = DT;
  std::int64_t nt = 0;
  // Comes before the result is stored, because with a count FullStop runs NextTime itself and so
  // writes the same fields.
  std::int64_t full = FullStop();
  const std::int64_t start = Start();
  const bool recur = Recur();
  // A single event of no length still has its one start before its end.
  if (!recur) full = std::max(full, start + kFTMilliSecond);
  if (StopAfter == 0 || full < StopAfter) StopAfter = full;
  if (!recur) {
    // Compared in whole seconds: a start at 10:00:00.001 is answered as 10:00:00, and asking again
    // from that answer must give 0.
    nt = DT < TruncToSecondsFT(start) ? start : 0;
  } else {
    StopAfter = std::min(StopAfter, kFarFutureFT);
    if (StopAfter < start || DT >= StopAfter) return 0;
    TRecurrenceSearch search{*this};
    search.S = start;
    search.Grid = TruncToSecondsFT(start);
    search.StopAfter = StopAfter;
    search.By = GetInt(ttvRepeatBy);
    const int inc = GetInt(ttvRepeatInc);
    if (search.By <= tttbHours) {
      const std::int64_t unit = kFTSecond * (search.By == tttbMin ? 60 : search.By == tttbHours ? 3600 : 1);
      // The clamp keeps the product with the unit within the far-future range.
      search.Inc = std::clamp<std::int64_t>(inc, -kFarFutureFT / unit, kFarFutureFT / unit) * unit;
    } else {
      // Only the top is limited; zero or a negative count stays as it is and ends Run after the
      // first day.
      search.Inc = std::min<std::int64_t>(inc, kMaxCalendarInc);
    }
    search.Plain = (search.By == tttbWeeks && GetInt(ttvWeeklyType) != ttrtWeeklyAdv) ||
                   (search.By == tttbMonths && GetInt(ttvMonthlyType) != ttrtMonthlyAdv) ||
                   (search.By == tttbYears && GetInt(ttvYearlyType) != ttrtYearlyAdv);
    // FindTimeInDay reads the cached hour, minute and second sets directly, and for a plain repeat
    // the day test alone would prepare them.
    PrepareRuleCache();
    if (search.Run(DT)) nt = search.NT;
  }
  // Keeps the answer together with the moment and limit it was found for. The early returns above
  // leave the earlier values in place, and fNextTime holds the start before it is cut to seconds.
  fOptions |= ttoNextTimeValid;
  fCheckDate = origin;
  fCheckUpDate = StopAfter;
  fNextTime = nt;
  // The limit is exclusive: a start exactly at StopAfter gives 0.
  return nt != 0 && nt < StopAfter ? TruncToSecondsFT(nt) : 0;
}
