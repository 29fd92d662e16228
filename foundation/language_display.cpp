/*
 * Works out how dates, captions, hints and fonts appear for the interface language. The date
 * functions first format the time, then pick the shortest form the switches permit: time alone,
 * weekday form, or full date. The choice of the weekday form rests on ISO weeks computed from day
 * numbers, independent of the platform's calendar functions. The remaining functions are separate
 * rules that depend only on their arguments.
 */
#include "foundation/language_display.h"


#include "foundation/messages.h"

namespace {

// Days since 1970-01-01 of a civil date.
long DaysFromCivilDate(int y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2;
  // Division truncates towards zero; the shift by 399 makes it round down for negative years,
  // which keeps yoe within 0..399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 and February month 11. For 15 May the month is 2, (153 * 2 + 2) / 5 gives 61
  // days before May, and doy is 75.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and the last term moves day 0 to 1970-01-01. For 2024-05-15: 5 *
  // 146097 + 8841 - 719468 = 19858.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

int IsoWeekday(long days) {  // 1 Monday ... 7 Sunday
  long wd = (days + 3) % 7;  // 1970-01-01 was a Thursday
  // The remainder of a negative number is negative in C++. Day -4 gives -1, becomes 6 and answers
  // 7, a Sunday.
  if (wd < 0) wd += 7;
  return static_cast<int>(wd) + 1;
}

// Answers -1 for anything that is not a hexadecimal digit, which SplitCaptionPosition takes as an
// invalid suffix.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Folds only the letters A to Z; other characters, accented letters included, must match exactly.
char16_t FoldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

void IsoWeekOf(int Year, int Month, int Day, int &WeekYear, int &Week) {
  const long days = DaysFromCivilDate(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day));
  // The Thursday of the same week decides the week-numbering year.
  const long thursday = days - IsoWeekday(days) + 4;
  // The search starts a year late because the last days of December can belong to the next year:
  // 2024-12-30 has its Thursday on 2025-01-02, so it is week 1 of 2025. For 2021-01-03 the
  // Thursday is 2020-12-31, 365 days after 1 January, and 365 / 7 + 1 gives week 53 of 2020.
  long y = Year + 1;
  while (DaysFromCivilDate(static_cast<int>(y), 1, 1) > thursday) --y;
  WeekYear = static_cast<int>(y);
  Week = static_cast<int>((thursday - DaysFromCivilDate(WeekYear, 1, 1)) / 7 + 1);
}

std::string LocaleNameOfLanguageId(int PrimaryId) {
  struct TPair {
    int Id;
    const char *Name;
  };
  static constexpr TPair kLocales[] = {
      {2, "bg"},  {4, "zh"},  {5, "cs"},  {6, "da"},  {7, "de"},  {8, "el"},  {9, "en"},  {10, "es"},
      {11, "fi"}, {12, "fr"}, {13, "he"}, {14, "hu"}, {16, "it"}, {17, "ja"}, {18, "ko"}, {19, "nl"},
      {20, "nb"}, {21, "pl"}, {22, "pt"}, {24, "ro"}, {25, "ru"}, {26, "hr"}, {27, "sk"}, {29, "sv"},
      {31, "tr"}, {33, "id"}, {34, "uk"}, {35, "be"}, {36, "sl"}, {37, "et"}, {39, "lt"}, {86, "gl"},
      {2074, "sr_Latn"}, {3098, "sr_Cyrl"}, {3, "ca"},
  };
  // Identifiers are compared whole; one that is not in the table gives the empty name.
  for (const auto &p : kLocales)
    if (p.Id == PrimaryId) return p.Name;
  return std::string();
}

std::u16string FormatSysDateSmart(const TSystemTime &ST, const TSystemTime &now, int DateKind,
                                  const std::u16string &DateFormat, bool TodayTimeOnly, bool SameWeekCustom,
                                  const std::u16string &WeekFormat, const std::u16string &Separator, int TimeKind,
                                  bool Force24,
                                  const std::u16string &TimeFormat, int LocaleKind, bool DateOnly) {
  const std::string locale = LocaleKind == 0 ? LocaleNameOfLanguageId(GetUILangPrimaryId()) : std::string();

  // The time is built first because each of the three results below can need it.
  std::u16string timeText;
  if (TimeKind != 0)
    timeText = FormatTimeSysTime(TimeFormat, ST, locale, 0);
  else
    timeText = FormatTimeSysTime(std::u16string(), ST, locale,
                                 TIME_NOSECONDS | (Force24 ? TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER : 0u));

  // This test comes before DateOnly is looked at, so a time of today gives the time even when only
  // dates are wanted.
  if (TodayTimeOnly && ST.wYear == now.wYear && ST.wMonth == now.wMonth && ST.wDay == now.wDay) return timeText;

  // The calendar year must match as well as the ISO week: seen from 2024-12-31, 2025-01-01 lies in
  // the same week but gets its full date. A zero month or day skips the week calculation.
  if (SameWeekCustom && ST.wYear == now.wYear && ST.wMonth >= 1 && ST.wMonth <= 12 && ST.wDay >= 1) {
    int stWeekYear = 0, stWeek = 0, nowWeekYear = 0, nowWeek = 0;
    IsoWeekOf(ST.wYear, ST.wMonth, ST.wDay, stWeekYear, stWeek);
    IsoWeekOf(now.wYear, now.wMonth, now.wDay, nowWeekYear, nowWeek);
    if (stWeekYear == nowWeekYear && stWeek == nowWeek)
      return FormatDateSysTime(WeekFormat, ST, locale, 0) + Separator + timeText;
  }

  std::u16string dateText;
  if (DateKind == 0)
    dateText = FormatDateSysTime(std::u16string(), ST, locale, DATE_LONGDATE);
  else if (DateKind == 1)
    dateText = FormatDateSysTime(std::u16string(), ST, locale, DATE_SHORTDATE);
  else
    dateText = FormatDateSysTime(DateFormat, ST, locale, 0);
  if (!DateOnly) dateText += Separator + timeText;
  return dateText;
}

std::u16string FormatDateTimeSmart(TDateTime DT, TDateTime Now, int DateKind, const std::u16string &DateFormat,
                                   bool TodayTimeOnly, bool SameWeekCustom, const std::u16string &WeekFormat,
                                   const std::u16string &Separator, int TimeKind, bool Force24,
                                   const std::u16string &TimeFormat, int LocaleKind, bool DateOnly) {
  return FormatSysDateSmart(DateTimeToSysTime(DT), DateTimeToSysTime(Now), DateKind, DateFormat, TodayTimeOnly,
                            SameWeekCustom, WeekFormat, Separator, TimeKind, Force24, TimeFormat, LocaleKind, DateOnly);
}

bool SplitCaptionPosition(const std::u16string &Text, std::u16string &Caption, TCaptionShift &Shift) {
  // Both outputs are set before any check, so each failing return leaves the whole text and zero
  // shifts.
  Caption = Text;
  Shift = TCaptionShift();
  const std::size_t bar = Text.find(u'|');
  // The first bar counts, and exactly eight characters must follow it. "A|B|0A00F6FF" has ten
  // after its first bar and is refused.
  if (bar == std::u16string::npos || bar + 1 == Text.size() || Text.size() - bar - 1 != 8) return false;
  int values[4];
  for (int i = 0; i < 4; ++i) {
    const int hi = HexDigit(Text[bar + 1 + 2 * i]);
    const int lo = HexDigit(Text[bar + 2 + 2 * i]);
    if (hi < 0 || lo < 0) return false;
    const int byte = hi * 16 + lo;
    // Bytes from 0x80 up are negative: 0xF6 is 246, which becomes -10.
    values[i] = byte >= 0x80 ? byte - 256 : byte;
  }
  Caption = Text.substr(0, bar);
  Shift.Left = values[0];
  Shift.Top = values[1];
  Shift.Width = values[2];
  Shift.Height = values[3];
  return true;
}

bool HintIsShown(const std::u16string &Hint) { return !Hint.empty() && Hint != u"nograb"; }

bool FormEntryApplies(const std::u16string &EntryName, const std::u16string &FormName) {
  // Besides ruling out a match, this keeps the index below within FormName. An empty entry name
  // matches any form.
  if (FormName.size() < EntryName.size()) return false;
  for (std::size_t i = 0; i < EntryName.size(); ++i)
    if (FoldCase(EntryName[i]) != FoldCase(FormName[i])) return false;
  return true;
}

TUIFontChoice ChooseUIFont(int Language, int DesktopPointSize) {
  TUIFontChoice choice;
  choice.PointSize = DesktopPointSize;
  // Stays null for languages outside the switch, which leaves Family empty and the size unchanged.
  const char16_t *family = nullptr;
  switch (Language) {
    case 18: family = u"Noto Sans CJK SC"; break;
    case 29: family = u"Noto Sans CJK TC"; break;
    case 38: family = u"Noto Sans CJK KR"; break;
    case 39: family = u"Noto Sans CJK JP"; break;
    default: break;
  }
  if (family) {
    choice.Family = family;
    choice.PointSize = DesktopPointSize + 1;
  }
  return choice;
}
