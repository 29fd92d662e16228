/*
 * Converts the organizer's local times to and from calendar fields, stored stamps and display
 * text, largely by integer arithmetic on 100-ns counts. One process-wide start-up record, filled
 * from the clock on first use or replaced by StartFileTimes, supplies the UTC shift and the
 * default date for reading stamps. Writing a UTC stamp adds the shift and reading one subtracts
 * it, so a round trip needs the same shift both times. FormatRelativeFT builds its texts on the
 * picture formatter FormatDateTimeFT.
 */
#include "organizer/file_times.h"

#include <ctime>

#include <algorithm>
#include <cstdio>

#include "foundation/messages.h"

namespace {

// The static is filled on the first call, even when that call is StartFileTimes, which then
// overwrites it. SystemFileTimeStartup must not come back here: it runs inside this
// initialisation, and re-entering it is undefined behaviour.
TFileTimeStartup &State() {
  static TFileTimeStartup state = SystemFileTimeStartup();
  return state;
}

// Seconds east of UTC of the local zone at a Unix time.
long OffsetAt(std::time_t t) {
  struct tm parts {};
  localtime_r(&t, &parts);
  return parts.tm_gmtoff;
}

}  // namespace

TFileTimeStartup SystemFileTimeStartup() {
  TFileTimeStartup values;
  const TFileTime now = LocalNowFT();
  DecodeDateFT(now, values.Year, values.Month, values.Day);
  // The zone's daylight offset is the larger of its offsets in January and July.
  struct tm jan {};
  jan.tm_year = values.Year - 1900;
  jan.tm_mon = 0;
  jan.tm_mday = 1;
  jan.tm_hour = 12;
  // With -1, mktime works out whether daylight time applies. The July copy must be taken before
  // mktime runs, because mktime rewrites the struct it is given.
  jan.tm_isdst = -1;
  struct tm jul = jan;
  jul.tm_mon = 6;
  const long east = std::max(OffsetAt(mktime(&jan)), OffsetAt(mktime(&jul)));
  // tm_gmtoff is positive east of UTC while the bias takes local time to UTC, hence the sign.
  // Offsets of 3600 and 7200 seconds give a bias of minus two hours, used for winter times too.
  values.UTCBias = -static_cast<std::int64_t>(east) * kFTSecond;
  return values;
}

void StartFileTimes(const TFileTimeStartup &Values) { State() = Values; }

const TFileTimeStartup &FileTimeStartup() { return State(); }

TFileTime LocalNowFT() { return UtcFileTimeToLocalFileTime(NowUtcFileTime()); }

TFileTime TimeOfDayFT(TFileTime V) { return V % kFTDay; }
TFileTime TruncToSecondsFT(TFileTime V) { return V - V % kFTSecond; }
TFileTime DateOfFT(TFileTime V) { return V - V % kFTDay; }
std::int64_t DayNumberFT(TFileTime V) { return V / kFTDay; }
std::int64_t DaysBetweenFT(TFileTime A, TFileTime B) { return (A - B) / kFTDay; }

bool DecodeDateFT(TFileTime V, std::uint16_t &Year, std::uint16_t &Month, std::uint16_t &Day,
                  std::uint16_t *WeekDay) {
  TSystemTime st;
  if (!FileTimeToSystemTime(V, st)) {
    Year = Month = Day = 0;
    if (WeekDay) *WeekDay = 0;
    return false;
  }
  Year = st.wYear;
  Month = st.wMonth;
  Day = st.wDay;
  if (WeekDay) *WeekDay = st.wDayOfWeek == 0 ? 7 : st.wDayOfWeek;
  return true;
}

void DecodeTimeFT(TFileTime V, std::uint16_t &Hour, std::uint16_t &Minute, std::uint16_t &Second,
                  std::uint16_t &MSec) {
  std::int64_t t = TimeOfDayFT(V);
  Hour = static_cast<std::uint16_t>(t / kFTHour);
  t %= kFTHour;
  Minute = static_cast<std::uint16_t>(t / kFTMinute);
  t %= kFTMinute;
  Second = static_cast<std::uint16_t>(t / kFTSecond);
  t %= kFTSecond;
  MSec = static_cast<std::uint16_t>(t / 10000);
}

TFileTime EncodeDateFT(std::uint16_t Year, std::uint16_t Month, std::uint16_t Day) {
  TSystemTime st;
  st.wYear = Year;
  st.wMonth = Month;
  st.wDay = Day;
  TFileTime v = 0;
  if (!SystemTimeToFileTime(st, v)) throw EConvertError("Invalid date to convert");
  return v;
}

// Fields are not range-checked: hour 24 gives one full day, and the excess carries over when added
// to a date. The LL factors keep the sum in 64 bits.
TFileTime EncodeTimeFT(std::uint16_t Hour, std::uint16_t Minute, std::uint16_t Second, std::uint16_t MSec) {
  return (Hour * 3600000LL + Minute * 60000LL + Second * 1000LL + MSec) * 10000LL;
}

// Answers 0 when V has no date, since DecodeDateFT then clears the weekday.
int DayOfWeekFT(TFileTime V) {
  std::uint16_t y, m, d, wd = 0;
  DecodeDateFT(V, y, m, d, &wd);
  return wd;
}

TDateTime FTToDateTime(TFileTime V) { return FileTimeToDateTime(V); }

TFileTime DateTimeToFT(TDateTime Value) {
  const TFileTime v = DateTimeToFileTime(Value);
  return v < 0 ? 0 : v;
}

namespace {

std::string FormatStamp(TFileTime V, const char *Suffix) {
  std::uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDateFT(V, y, mo, d);
  DecodeTimeFT(V, h, mi, s, ms);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%4.4d%2.2d%2.2dT%2.2d%2.2d%2.2d%s", y, mo, d, h, mi, s, Suffix);
  return buf;
}

}  // namespace

std::string FTToICalLocal(TFileTime V) { return FormatStamp(V, ""); }

std::string FTToICalUTC(TFileTime V) { return FormatStamp(V + FileTimeStartup().UTCBias, "Z"); }

TFileTime ICalToFT(const std::string &S) {
  const TFileTimeStartup &start = FileTimeStartup();
  std::uint16_t fields[6] = {start.Year, start.Month, start.Day, 0, 0, 0};
  std::int64_t bias = 0;
  if (S.empty()) {
    std::uint16_t ms = 0;
    DecodeTimeFT(LocalNowFT(), fields[3], fields[4], fields[5], ms);
  } else {
    static constexpr std::size_t kWidths[6] = {4, 2, 2, 2, 2, 2};
    std::size_t pos = 0;
    for (int i = 0; i < 6 && pos < S.size(); ++i) {
      const std::string part = S.substr(pos, kWidths[i]);
      bool digits = !part.empty();
      unsigned value = 0;
      for (char c : part) {
        if (c < '0' || c > '9') {
          digits = false;
          break;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      // A piece holding a non-digit is dropped whole and its field keeps the default, yet pos
      // still moves past it: "2024-1-5" takes "1-" as the month, drops it, and reads 5 as the day.
      if (digits) fields[i] = static_cast<std::uint16_t>(value);
      pos += part.size();
      if (pos < S.size() && (S[pos] < '0' || S[pos] > '9')) ++pos;
    }
    if (S.back() == 'Z' || S.back() == 'z') bias = start.UTCBias;
  }
  // A year out of range becomes 2001, not the start-up year, while month and day are pulled to the
  // nearest limit. Day 31 passes here for every month, so encoding the date can still fail below.
  if (fields[0] < 1900 || fields[0] > 2300) fields[0] = 2001;
  if (fields[1] == 0) fields[1] = 1;
  if (fields[1] > 12) fields[1] = 12;
  if (fields[2] == 0) fields[2] = 1;
  if (fields[2] > 31) fields[2] = 31;
  // This may be negative or exceed a day; adding it to midnight then moves the date. With a bias
  // of plus five hours, 04:30:05Z on 1 January gives -00:29:55, which lands on 23:30:05 of 31
  // December.
  const TFileTime time = EncodeTimeFT(fields[3], fields[4], fields[5], 0) - bias;
  try {
    return EncodeDateFT(fields[0], fields[1], fields[2]) + time;
  } catch (const EConvertError &) {
    return time;
  }
}

namespace {

std::u16string Digits(unsigned Value, std::size_t Width) {
  std::u16string out;
  do {
    out.insert(out.begin(), static_cast<char16_t>(u'0' + Value % 10));
    Value /= 10;
  } while (Value != 0);
  if (out.size() < Width) out.insert(out.begin(), Width - out.size(), u'0');
  return out;
}

// Picture letters are read in either case.
char16_t LowerOf(char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; }

}  // namespace

std::u16string FormatDateTimeFT(const std::u16string &Format, TFileTime V, const std::string &Locale) {
  TSystemTime st;
  if (!FileTimeToSystemTime(V, st)) return {};
  std::u16string out;
  bool afterHour = false;  // the last field was an hour: m or mm means minutes
  for (std::size_t i = 0; i < Format.size();) {
    const char16_t ch = Format[i];
    if (ch == u'\'' || ch == u'"') {
      const std::size_t end = Format.find(ch, i + 1);
      const std::size_t stop = end == std::u16string::npos ? Format.size() : end;
      out.append(Format, i + 1, stop - i - 1);
      i = stop == Format.size() ? stop : stop + 1;
      continue;
    }
    const char16_t lower = LowerOf(ch);
    std::size_t run = 1;
    while (i + run < Format.size() && LowerOf(Format[i + run]) == lower) ++run;
    if (lower == u'd') {
      // The clipped length also sets how far i moves, so surplus letters start a new field: eight
      // d's give the long date followed by a two-digit day.
      if (run > 6) run = 6;
      if (run <= 2) out += Digits(st.wDay, run);
      else if (run <= 4) out += FormatDateSysTime(run == 3 ? u"ddd" : u"dddd", st, Locale, 0);
      else out += FormatDateSysTime(u"", st, Locale, run == 5 ? DATE_SHORTDATE : DATE_LONGDATE);
    } else if (lower == u'm') {
      if (run > 4) run = 4;
      if (run <= 2 && afterHour) out += Digits(st.wMinute, run);
      else if (run <= 2) out += Digits(st.wMonth, run);
      else out += FormatDateSysTime(run == 3 ? u"MMM" : u"MMMM", st, Locale, 0);
    } else if (lower == u'y') {
      out += run <= 2 ? Digits(st.wYear % 100u, 2) : Digits(st.wYear, 4);
    } else if (lower == u'h' || lower == u'n' || lower == u's') {
      if (run > 2) run = 2;
      out += Digits(lower == u'h' ? st.wHour : lower == u'n' ? st.wMinute : st.wSecond, run);
    } else if (lower == u't') {
      if (run > 2) run = 2;
      out += FormatTimeSysTime(u"", st, Locale, run == 1 ? TIME_NOSECONDS : 0);
    } else {
      // Literals skip the afterHour update, as quoted text does, so the colon in hh:mm does not
      // turn the minutes into a month.
      out.append(Format, i, run);
      i += run;
      continue;
    }
    afterHour = lower == u'h';
    i += run;
  }
  return out;
}

std::u16string FormatRelativeFT(TFileTime Ref, TFileTime V, const std::string &Locale) {
  if (Ref == 0) Ref = DateOfFT(LocalNowFT());
  // Ref must be a midnight: it is compared for equality with V's midnight, so a Ref carrying a
  // time of day would match neither branch.
  if (DateOfFT(V) == Ref) return FormatDateTimeFT(u"hh:mm:ss', '", V, Locale) + GetLngString(2080);
  if (DateOfFT(V) == Ref + kFTDay) return FormatDateTimeFT(u"hh:mm:ss', '", V, Locale) + GetLngString(2081);
  return FormatDateTimeFT(u"ddddd', 'hh:mm:ss', 'ddd", V, Locale);
}
