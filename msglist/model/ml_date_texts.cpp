/*
 * Builds the text of a date cell from two cached halves, a day part and a time of day, and joins
 * them for each call. The settings are mirrored in one static format, which a caller passes to
 * Text; a format or locale that differs from the last call's empties both caches and decides anew
 * whether the pictures can be split at all. Pictures that can't be split bypass the caches and go
 * whole to FormatSysDateSmart. The day half also depends on the clock's day, so a new day drops it
 * while the time half stays.
 */
#include "msglist/model/ml_date_texts.h"

#include "config/workplace_settings.h"
#include "foundation/language_display.h"
#include "foundation/messages.h"

namespace {

// The lists never keep more than this many parts of one kind.
constexpr std::size_t kMaxParts = 1 << 16;

// Day takes the low 5 bits and month the next 4, so distinct dates get distinct keys: 15 March
// 2024 gives 2024 * 512 + 3 * 32 + 15 = 1036399.
std::uint32_t DayKey(const TSystemTime &ST) {
  return (static_cast<std::uint32_t>(ST.wYear) << 9) | (static_cast<std::uint32_t>(ST.wMonth) << 5) | ST.wDay;
}

// Whether a custom picture uses only the letters of Allowed outside quotes
// (texts in single quotes are literal).
bool UsesOnly(const std::u16string &Picture, const std::u16string &Allowed) {
  bool quoted = false;
  for (char16_t c : Picture) {
    // A doubled quote flips the state twice and so leaves it unchanged.
    if (c == u'\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (letter && Allowed.find(c) == std::u16string::npos) return false;
  }
  return true;
}

bool ShowsSeconds(const std::u16string &Picture) {
  bool quoted = false;
  for (char16_t c : Picture) {
    if (c == u'\'') quoted = !quoted;
    else if (!quoted && c == u's') return true;
  }
  return false;
}

}  // namespace

// The reference is to one static object that a later call updates in place; Text therefore keeps
// its own copy to notice a change.
const TMsgListDateFormat &MsgListDateFormat() {
  static TMsgListDateFormat format;
  const TWorkplaceSettings &s = WorkplaceSettings();
  // Compared in place: the cells ask for every row painted.
  if (format.DateKind != s.DTLongDateFormatKind || format.DateFormat != s.DTDateFormat ||
      format.TodayTimeOnly != s.DTOnlyTimeForTodaysMsg || format.SameWeekCustom != s.DTUseCustomWeekMsg ||
      format.WeekFormat != s.DTCustomWeekMessageFormat || format.Separator != s.DTDateTimeSeparator ||
      format.TimeKind != s.DTTimeFormatKind || format.Force24 != s.DTForce24HourTime ||
      format.TimeFormat != s.DTCustomTimeFormat || format.LocaleKind != s.DTLanguageKind ||
      format.DateOnly != s.DTDontShowTime) {
    format.DateKind = s.DTLongDateFormatKind;
    format.DateFormat = s.DTDateFormat;
    format.TodayTimeOnly = s.DTOnlyTimeForTodaysMsg;
    format.SameWeekCustom = s.DTUseCustomWeekMsg;
    format.WeekFormat = s.DTCustomWeekMessageFormat;
    format.Separator = s.DTDateTimeSeparator;
    format.TimeKind = s.DTTimeFormatKind;
    format.Force24 = s.DTForce24HourTime;
    format.TimeFormat = s.DTCustomTimeFormat;
    format.LocaleKind = s.DTLanguageKind;
    format.DateOnly = s.DTDontShowTime;
  }
  return format;
}

void TMsgListDateTexts::Clear() {
  fDays.clear();
  fTimes.clear();
}

TMsgListDateTexts::TDayPart TMsgListDateTexts::MakeDayPart(const TSystemTime &ST, const TSystemTime &Now) {
  // FormatSysDateSmart's choice, with the time left out: it follows the prefix.
  const TMsgListDateFormat &F = fFormat;
  ++fFormatted;
  // Tested before DateOnly, so a message of today still shows its time when dates are otherwise
  // shown alone.
  if (F.TodayTimeOnly && ST.wYear == Now.wYear && ST.wMonth == Now.wMonth && ST.wDay == Now.wDay) return {u"", true};
  if (F.SameWeekCustom && ST.wYear == Now.wYear && ST.wMonth >= 1 && ST.wMonth <= 12 && ST.wDay >= 1) {
    int stWeekYear = 0, stWeek = 0, nowWeekYear = 0, nowWeek = 0;
    IsoWeekOf(ST.wYear, ST.wMonth, ST.wDay, stWeekYear, stWeek);
    IsoWeekOf(Now.wYear, Now.wMonth, Now.wDay, nowWeekYear, nowWeek);
    // The week number alone is not enough: 1 January and 30 December 2024 both fall in an ISO week
    // 1, but of week-years 2024 and 2025.
    if (stWeekYear == nowWeekYear && stWeek == nowWeek)
      return {FormatDateSysTime(F.WeekFormat, ST, fLocale, 0) + F.Separator, true};
  }
  std::u16string date;
  if (F.DateKind == 0)
    date = FormatDateSysTime(std::u16string(), ST, fLocale, DATE_LONGDATE);
  else if (F.DateKind == 1)
    date = FormatDateSysTime(std::u16string(), ST, fLocale, DATE_SHORTDATE);
  else
    date = FormatDateSysTime(F.DateFormat, ST, fLocale, 0);
  if (F.DateOnly) return {date, false};
  return {date + F.Separator, true};
}

std::u16string TMsgListDateTexts::MakeTime(const TSystemTime &ST) {
  ++fFormatted;
  if (fFormat.TimeKind != 0) return FormatTimeSysTime(fFormat.TimeFormat, ST, fLocale, 0);
  // No seconds are shown here, which is why a key by minute is enough for this kind.
  return FormatTimeSysTime(std::u16string(), ST, fLocale,
                           TIME_NOSECONDS | (fFormat.Force24 ? TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER : 0u));
}

std::u16string TMsgListDateTexts::Text(TDateTime Local, TDateTime Now, const TMsgListDateFormat &F) {
  std::string locale = F.LocaleKind == 0 ? LocaleNameOfLanguageId(GetUILangPrimaryId()) : std::string();
  // The locale is compared apart from F because the interface language can change while the
  // settings stay equal.
  if (!(F == fFormat) || locale != fLocale) {
    Clear();
    fFormat = F;
    fLocale = std::move(locale);
    // Pictures that show more than their part's fields are formatted whole every time.
    const std::u16string dateLetters = u"dMyg";
    fDayCacheable = (F.DateKind == 0 || F.DateKind == 1 || UsesOnly(F.DateFormat, dateLetters)) &&
                    (!F.SameWeekCustom || UsesOnly(F.WeekFormat, dateLetters));
    fTimeCacheable = F.TimeKind == 0 || UsesOnly(F.TimeFormat, u"hHmst");
    fTimeBySecond = F.TimeKind != 0 && ShowsSeconds(F.TimeFormat);
  }
  const TSystemTime st = DateTimeToSysTime(Local), now = DateTimeToSysTime(Now);
  // One unsplittable picture is enough to give up both caches, for example a time picture that
  // contains a day letter.
  if (!fDayCacheable || !fTimeCacheable) {
    ++fFormatted;
    return FormatSysDateSmart(st, now, F.DateKind, F.DateFormat, F.TodayTimeOnly, F.SameWeekCustom, F.WeekFormat,
                              F.Separator, F.TimeKind, F.Force24, F.TimeFormat, F.LocaleKind, F.DateOnly);
  }
  // The day parts of today and this week change with the clock's day.
  if (const std::uint32_t today = DayKey(now); today != fToday) {
    fDays.clear();
    fToday = today;
  }
  // Emptied before the lookup, so the iterator found below stays valid until the return.
  if (fDays.size() >= kMaxParts) fDays.clear();
  auto day = fDays.find(DayKey(st));
  if (day == fDays.end()) day = fDays.emplace(DayKey(st), MakeDayPart(st, now)).first;
  if (!day->second.WithTime) return day->second.Prefix;
  // 14:05 gives 845, and 14:05:09 by second gives 50709. The two kinds of key never mix, since a
  // format change clears the map.
  std::uint32_t timeKey = static_cast<std::uint32_t>(st.wHour) * 60 + st.wMinute;
  if (fTimeBySecond) timeKey = timeKey * 60 + st.wSecond;
  // Minute keys stop at 1440, but a day has 86400 second keys, so this limit can be reached.
  if (fTimes.size() >= kMaxParts) fTimes.clear();
  auto time = fTimes.find(timeKey);
  if (time == fTimes.end()) time = fTimes.emplace(timeKey, MakeTime(st)).first;
  return day->second.Prefix + time->second;
}
