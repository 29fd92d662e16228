/*
 * Converts moments between four forms: 100-nanosecond ticks counted from 1601, a day number with
 * the time of day as its fraction, broken-down calendar fields, and Unix seconds. Most conversions
 * go through ticks or through milliseconds since 1970, and the zone steps all rest on one lookup
 * of the local offset at an instant. On top of that sit the writers and readers of mail, IMAP, ISO
 * and locale text, and a daily time window. The current time comes through a replaceable clock
 * held in an atomic, and locale formatting keeps a cache per thread.
 */
#include "foundation/date_time.h"

#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uloc.h>

#include "foundation/charsets.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"

namespace {

constexpr std::int64_t kMsPerDay = 86400000LL;
// A tick is 100 nanoseconds, so 10,000 make a millisecond and 10,000,000 a second.
constexpr std::int64_t kTicksPerMs = 10000LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;
constexpr std::int64_t kTicksPerMinute = 600000000LL;
// Days from 1 January 1601 to 1 January 1970.
constexpr std::int64_t kDays1601To1970 = 134774;

// Packed three letters to a name, so entry i starts at i * 3. Sunday comes first, to match the
// weekday numbers from DayOfWeekOfUnixDay.
const char kDayAbbr[] = "SunMonTueWedThuFriSat";
const char kMonthAbbr[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
const char *const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char *const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Null means the system clock is used. It is atomic because one thread may replace the clock while
// others read it.
std::atomic<TUtcClock> gClock{nullptr};

// The system clock counts from 1970, so the epoch constant is added to move the result onto the
// tick scale that starts in 1601.
TFileTime SystemClockTicks() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(now);
  return ticks.count() + kUnixEpochTicks;
}

// Loads the pointer once into a local, so a change of clock between the test and the call cannot
// leave a null pointer to be called.
TFileTime NowTicks() {
  TUtcClock clock = gClock.load();
  return clock ? clock() : SystemClockTicks();
}

// Rounds toward minus infinity where plain division rounds toward zero. For -1 ms and a divisor of
// 1000 it gives second -1, leaving a remainder of 999 ms, so instants before 1970 split into a
// whole part and a non-negative rest.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is taken to start in March, so a leap day falls at its end and needs no special case.
  // January and February therefore belong to the year before: 1970-01-01 is counted within 1969.
  y -= m <= 2;
  // The calendar repeats every 400 years, or 146097 days. For 1970-01-01 the era is 4, the year in
  // it 369 and the day in it 135080; 4 * 146097 + 135080 - 719468 gives 0.
  const std::int64_t era = FloorDiv(y, 400);
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras. Day 0 becomes
// 719468, which is era 4 and day 135080 in it, then year 369 and day 306 of that year, and so 1
// January 1970.
void CivilFromDays(std::int64_t z, std::int64_t &y, unsigned &m, unsigned &d) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365, so that the last day of a leap year is not
  // counted into the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted in the previous March-based year, so they get their calendar
  // year back here.
  y += m <= 2;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table directly, so it must already be known to lie in 1 to 12. The callers
// here test it earlier in the same condition.
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Sunday is 0. Day 0 was a Thursday and gives 11 % 7 = 4; adding 11 also keeps the sum positive
// for days before 1970, so day -1 gives 10 % 7 = 3, Wednesday.
int DayOfWeekOfUnixDay(std::int64_t unixDay) { return static_cast<int>(((unixDay % 7) + 11) % 7); }

// The date-time value as days since 1970 and milliseconds in the day, the
// time of day taken by its absolute value and rounded to milliseconds.
bool SplitDateTime(TDateTime dt, std::int64_t &unixDay, std::int64_t &msInDay) {
  // Rejects NaN, infinities and values far outside the calendar in use, so the casts to integers
  // and the multiplication into milliseconds below cannot overflow.
  if (!std::isfinite(dt) || std::fabs(dt) > 3.0e6) return false;
  double whole = std::trunc(dt);
  std::int64_t ms = std::llround(std::fabs(dt - whole) * static_cast<double>(kMsPerDay));
  // Day 25569 of the day number is 1 January 1970.
  unixDay = static_cast<std::int64_t>(whole) - 25569;
  // Rounding can reach a full 24 hours, as with 10.9999999999. That carries into the next day
  // number, away from zero: 10 becomes 11 and -1 becomes -2, with a time of day of 0.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    unixDay += dt >= 0 ? 1 : -1;
  }
  msInDay = ms;
  return true;
}

// The time of day is a size added away from zero, as SplitDateTime expects. Day number -1 at 06:00
// is therefore -1.25 and not -0.75.
TDateTime JoinDateTime(std::int64_t unixDay, std::int64_t msInDay) {
  double date = static_cast<double>(unixDay + 25569);
  double time = static_cast<double>(msInDay) / static_cast<double>(kMsPerDay);
  return date >= 0 ? date + time : date - time;
}

// Milliseconds since 1970 of a date-time value read as UTC (no zone).
bool DateTimeToUnixMs(TDateTime dt, std::int64_t &ms) {
  std::int64_t day = 0, inDay = 0;
  if (!SplitDateTime(dt, day, inDay)) return false;
  ms = day * kMsPerDay + inDay;
  return true;
}

// Flooring the day keeps the time of day between 0 and 86399999 ms for instants before 1970 too.
// For -1 ms it gives day -1 and 86399999 ms.
TDateTime UnixMsToDateTime(std::int64_t ms) {
  std::int64_t day = FloorDiv(ms, kMsPerDay);
  return JoinDateTime(day, ms - day * kMsPerDay);
}

// Seconds east of UTC in force at the instant.
std::int64_t OffsetAt(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  // An instant the library cannot break down is treated as UTC.
  if (!localtime_r(&t, &tm)) return 0;
  return tm.tm_gmtoff;
}

// The UTC instant of a local wall-clock time (seconds), choosing the later
// instant of a repeated hour and moving a time in a gap forward.
std::int64_t LocalSecondsToUtc(std::int64_t local) {
  // Zone offsets stay within 14 hours of UTC, so these two probes lie on either side of the true
  // instant and see the offsets before and after a change close to it.
  const std::int64_t before = OffsetAt(local - 14 * 3600), after = OffsetAt(local + 14 * 3600);
  const std::int64_t a = local - before, b = local - after;
  // A candidate fits if converting it back gives the same wall-clock time. When clocks go back
  // from +2 h to +1 h, 02:30 local fits both 00:30 and 01:30 UTC, and the later is taken. When
  // they go forward from +1 h to +2 h at 02:00, neither fits, and the result is 01:30 UTC, which
  // shows as 03:30.
  const bool aFits = a + OffsetAt(a) == local, bFits = b + OffsetAt(b) == local;
  if (aFits && bFits) return a > b ? a : b;
  if (aFits) return a;
  if (bFits) return b;
  return a;  // in a gap: the offset from before the change carries it past the gap
}

// The zone lookup works in whole seconds, so the milliseconds are set aside and added back. The
// floored division keeps them from 0 to 999 before 1970 as well.
std::int64_t LocalMsToUtcMs(std::int64_t localMs) {
  std::int64_t sec = FloorDiv(localMs, 1000);
  return LocalSecondsToUtc(sec) * 1000 + (localMs - sec * 1000);
}

std::int64_t UtcMsToLocalMs(std::int64_t utcMs) { return utcMs + OffsetAt(FloorDiv(utcMs, 1000)) * 1000; }

std::string Fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char *format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return std::string();
  // On truncation vsnprintf returns the length it wanted, not what it wrote, so the length is held
  // to the 127 characters that fit before the terminator.
  return std::string(buffer, static_cast<std::size_t>(n < static_cast<int>(sizeof buffer) ? n : sizeof buffer - 1));
}

// The caller must keep the index inside the table, because nothing is checked here.
std::string Abbr(const char *table, int index) { return std::string(table + index * 3, 3); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text before the first Sep; it and the separator leave S (all of S when there is none).
std::string NextToken(std::string &s, char sep) {
  std::string token;
  CutTokenA(s, token, sep);
  return token;
}

TSystemTime LocalNowSystemTime() {
  TSystemTime st;
  FileTimeToSystemTime(UtcFileTimeToLocalFileTime(NowTicks()), st);
  return st;
}

// ---- Locale formatting ----------------------------------------------------

std::string UserLocale() {
  for (const char *name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char *v = std::getenv(name);
    if (v && *v) {
      std::string s = v;
      // Drops the encoding and modifier, so "de_DE.UTF-8" becomes "de_DE" and "C.UTF-8" becomes
      // "C", which the next line maps to the POSIX locale.
      s = s.substr(0, s.find_first_of(".@"));
      if (s == "C" || s == "POSIX" || s.empty()) return "en_US_POSIX";
      return s;
    }
  }
  return "en_US_POSIX";
}

// Within a quoted part of a pattern, an apostrophe is written as two.
std::u16string QuoteLiteral(const std::u16string &text) {
  if (text.empty()) return std::u16string();
  std::u16string out = u"'";
  for (char16_t ch : text) {
    if (ch == u'\'') out += u"''";
    else out.push_back(ch);
  }
  return out + u"'";
}

// A picture in d/M/y/g (dates) or h/H/m/s/t (times) letters as a pattern of the formatting library.
std::u16string PictureToPattern(const std::u16string &picture, bool time) {
  // Literal text gathers here until a field follows, so that quoted and bare stretches come out as
  // one quoted part. Two quoted parts side by side would be read as one holding an apostrophe.
  std::u16string out, literal;
  auto flush = [&] {
    out += QuoteLiteral(literal);
    literal.clear();
  };
  for (std::size_t i = 0; i < picture.size();) {
    char16_t ch = picture[i];
    if (ch == u'\'') {
      // Text in apostrophes is copied without them. If the closing one is absent, the rest of the
      // picture counts as literal.
      std::size_t j = i + 1;
      while (j < picture.size() && picture[j] != u'\'') literal.push_back(picture[j++]);
      i = j < picture.size() ? j + 1 : j;
      continue;
    }
    // The length of a run of equal letters chooses the form. "dddd, d MMMM" becomes EEEE, a quoted
    // comma and blank, d, a quoted blank, and MMMM.
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == ch) ++run;
    std::u16string piece;
    if (!time) {
      // One or two letters give the day of the month, three the short weekday and four or more the
      // full weekday, which has a different letter in the library's patterns.
      if (ch == u'd') piece = run == 1 ? u"d" : run == 2 ? u"dd" : run == 3 ? u"EEE" : u"EEEE";
      else if (ch == u'M') piece = run == 1 ? u"M" : run == 2 ? u"MM" : run == 3 ? u"MMM" : u"MMMM";
      else if (ch == u'y') piece = run <= 2 ? u"yy" : u"yyyy";
      else if (ch == u'g') piece = u"G";
    } else {
      // Hour, minute and second letters mean the same in both notations, but runs longer than two
      // are cut to two.
      if (ch == u'h' || ch == u'H' || ch == u'm' || ch == u's') piece = std::u16string(run >= 2 ? 2 : 1, ch);
      else if (ch == u't') piece = u"a";
    }
    if (piece.empty()) {
      literal.append(run, ch);  // quoted, so letters stay letters
    } else {
      flush();
      out += piece;
    }
    i += run;
  }
  flush();
  return out;
}

// Opening a pattern generator or a formatter loads the locale's data, which
// costs far more than a format: a list paints hundreds of dates a page. Each
// thread keeps the patterns and formatters it made, by locale and pattern.
struct TFormatCache {
  std::map<std::pair<std::string, std::u16string>, std::u16string> Patterns;
  std::map<std::pair<std::string, std::u16string>, UDateFormat *> Formats;
  // The map holds bare handles, so they must be closed by hand when the thread ends.
  ~TFormatCache() {
    for (auto &f : Formats) udat_close(f.second);
  }
};

// The cache belongs to the calling thread, so it needs no lock. A reference to it, or a formatter
// taken from it, must not be passed to another thread.
TFormatCache &FormatCache() {
  thread_local TFormatCache cache;
  return cache;
}

// Asks the library for the locale's own order and punctuation of the fields named in the skeleton,
// and remembers the answer. A hit leaves status as it was, so the caller must set it to success
// beforehand.
bool SkeletonPattern(const std::string &locale, const std::u16string &skeleton, std::u16string &pattern,
                     UErrorCode &status) {
  auto &known = FormatCache().Patterns;
  const auto key = std::make_pair(locale, skeleton);
  if (auto it = known.find(key); it != known.end()) {
    pattern = it->second;
    return true;
  }
  UDateTimePatternGenerator *gen = udatpg_open(locale.c_str(), &status);
  if (U_FAILURE(status)) return false;
  UChar buffer[256];
  int32_t n = udatpg_getBestPattern(gen, reinterpret_cast<const UChar *>(skeleton.data()),
                                    static_cast<int32_t>(skeleton.size()), buffer, 256, &status);
  udatpg_close(gen);
  if (U_FAILURE(status) || n <= 0 || n > 256) return false;
  pattern.assign(reinterpret_cast<const char16_t *>(buffer), static_cast<std::size_t>(n));
  // Empties the whole map once it has passed 64 entries, which bounds its size without tracking
  // use.
  if (known.size() > 64) known.clear();
  known.emplace(key, pattern);
  return true;
}

// Removes the day-period field and the blanks next to it.
std::u16string WithoutTimeMarker(const std::u16string &pattern) {
  std::u16string out;
  bool quoted = false;
  // Blanks already copied before the marker are popped and those after it are skipped, so both
  // "h:mm a" and "a h:mm" become "h:mm". Letters within apostrophes are literal text and stay.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char16_t ch = pattern[i];
    if (ch == u'\'') quoted = !quoted;
    if (!quoted && (ch == u'a' || ch == u'b' || ch == u'B')) {
      while (!out.empty() && (out.back() == u' ' || out.back() == u'\u202F' || out.back() == u'\u00A0')) out.pop_back();
      while (i + 1 < pattern.size() && (pattern[i + 1] == u' ' || pattern[i + 1] == u'\u202F')) ++i;
      continue;
    }
    out.push_back(ch);
  }
  return out;
}

std::u16string ErrorText(UErrorCode status) {
  if (status == U_ILLEGAL_ARGUMENT_ERROR) return u"The parameter is incorrect.";
  return Utf8ToUtf16(u_errorName(status));
}

bool FormatWithPattern(const std::string &locale, const std::u16string &pattern, const TSystemTime &st,
                       std::u16string &out, UErrorCode &status) {
  TFileTime ticks = 0;
  TSystemTime check = st;
  // Doubles as the validity check: dates such as 30 February, or years before 1601, stop here. The
  // weekday field plays no part, since the formatter works it out from the instant.
  if (!SystemTimeToFileTime(check, ticks)) {
    status = U_ILLEGAL_ARGUMENT_ERROR;
    return false;
  }
  UDate when = static_cast<UDate>((ticks - kUnixEpochTicks) / kTicksPerMs);
  auto &formats = FormatCache().Formats;
  const auto key = std::make_pair(locale, pattern);
  auto it = formats.find(key);
  if (it == formats.end()) {
    // The fields were turned into an instant as if they were UTC, so the formatter must use UTC as
    // well. With the local zone the printed time would shift.
    UDateFormat *fmt = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.c_str(), u"UTC", -1,
                                 reinterpret_cast<const UChar *>(pattern.data()),
                                 static_cast<int32_t>(pattern.size()), &status);
    if (U_FAILURE(status)) return false;
    if (formats.size() > 64) {
      // The handles must be closed before the map lets go of them. This also has to come before
      // the new formatter is stored, or it would be closed with the rest.
      for (auto &f : formats) udat_close(f.second);
      formats.clear();
    }
    it = formats.emplace(key, fmt).first;
  }
  UChar buffer[512];
  int32_t n = udat_format(it->second, when, buffer, 512, nullptr, &status);
  if (U_FAILURE(status) || n < 0 || n >= 512) {
    // A text of exactly 512 characters fills the buffer without an error status, so one is set
    // here to give the caller a reason for the failure.
    if (U_SUCCESS(status)) status = U_BUFFER_OVERFLOW_ERROR;
    return false;
  }
  out.assign(reinterpret_cast<const char16_t *>(buffer), static_cast<std::size_t>(n));
  return true;
}

// Formats a date (time = false) or time; false with the failure step (1 or 2) and error.
bool FormatSysTime(bool time, const std::u16string &format, const TSystemTime &st, const std::string &localeIn,
                   unsigned flags, std::u16string &out, int &step, UErrorCode &status) {
  std::string locale = localeIn.empty() ? UserLocale() : localeIn;
  std::u16string pattern;
  step = 1;
  status = U_ZERO_ERROR;
  if (!time) {
    // The picture "L" on its own asks for the locale's long date, whatever the flags say.
    if (format == u"L") flags = DATE_LONGDATE;
    if (!format.empty() && format != u"L") pattern = PictureToPattern(format, false);
    else if (!SkeletonPattern(locale, flags & DATE_LONGDATE ? u"yMMMMEEEEd" : u"yMd", pattern, status))
      return false;
  } else if (!format.empty()) {
    pattern = PictureToPattern(format, true);
  } else {
    // In a skeleton, "j" stands for the hour cycle the locale prefers, while "H" forces 0 to 23.
    std::u16string skeleton = flags & TIME_FORCE24HOURFORMAT ? u"H" : u"j";
    if (!(flags & TIME_NOMINUTESORSECONDS)) skeleton += flags & TIME_NOSECONDS ? u"m" : u"ms";
    if (!SkeletonPattern(locale, skeleton, pattern, status)) return false;
    // The marker is cut from the finished pattern and the hour field is left alone, so a 12-hour
    // locale still shows 12-hour figures.
    if (flags & TIME_NOTIMEMARKER) pattern = WithoutTimeMarker(pattern);
  }
  step = 2;
  return FormatWithPattern(locale, pattern, st, out, status);
}

std::u16string FormatFailure(bool time, int step, UErrorCode status) {
  std::u16string text = time ? u"!-!-! GetTimeFormatW failed #" : u"!-!-! GetDateFormatW failed #";
  text += step == 1 ? u"1. " : u"2. ";
  return text + ErrorText(status);
}

}  // namespace

// ---- Clock and building blocks -------------------------------------------------

bool IsBlankDateTimeEx(const TDateTimeEx &Value) { return Value.LocalTime == 0; }

// Passing null brings the system clock back. The change reaches every function here that asks for
// the current time, through NowTicks.
void SetUtcClock(TUtcClock Clock) { gClock = Clock; }

bool SystemTimeToFileTime(const TSystemTime &st, TFileTime &Ticks) {
  // The month is tested before the day, because DaysInMonth uses it as an index. Ticks is left
  // untouched on failure.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999)
    return false;
  // Day 0 is 1 January 1601, for which DaysFromCivil gives -134774 and the sum is 0.
  std::int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
  std::int64_t ms = ((st.wHour * 60LL + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
  Ticks = (days * kMsPerDay + ms) * kTicksPerMs;
  return true;
}

// Ticks below a millisecond are dropped. Negative ticks, and years past 30827, return false with
// the fields left untouched.
bool FileTimeToSystemTime(TFileTime Ticks, TSystemTime &st) {
  if (Ticks < 0) return false;
  std::int64_t ms = Ticks / kTicksPerMs;
  std::int64_t days = ms / kMsPerDay;
  std::int64_t inDay = ms % kMsPerDay;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days - kDays1601To1970, y, m, d);
  if (y > 30827) return false;
  st.wYear = static_cast<std::uint16_t>(y);
  st.wMonth = static_cast<std::uint16_t>(m);
  st.wDay = static_cast<std::uint16_t>(d);
  st.wDayOfWeek = static_cast<std::uint16_t>(DayOfWeekOfUnixDay(days - kDays1601To1970));
  st.wHour = static_cast<std::uint16_t>(inDay / 3600000);
  st.wMinute = static_cast<std::uint16_t>(inDay / 60000 % 60);
  st.wSecond = static_cast<std::uint16_t>(inDay / 1000 % 60);
  st.wMilliseconds = static_cast<std::uint16_t>(inDay % 1000);
  return true;
}

// Day 0 of the result is 30 December 1899, as 1 January 1970 is 25569. Earlier dates give negative
// numbers. Date is written on success only.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Date) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  Date = static_cast<double>(DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) + 25569);
  return true;
}

bool TryEncodeTime(int Hour, int Minute, int Second, int MSec, TDateTime &Time) {
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MSec < 0 || MSec > 999)
    return false;
  // A fraction of a day, so 06:00 is 21600000 / 86400000 = 0.25.
  Time = static_cast<double>(((Hour * 60LL + Minute) * 60 + Second) * 1000 + MSec) / static_cast<double>(kMsPerDay);
  return true;
}

bool TryEncodeDateTime(const TSystemTime &st, TDateTime &Value) {
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(st.wYear, st.wMonth, st.wDay, date) ||
      !TryEncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, time))
    return false;
  // For dates before day 0 the time is subtracted, so 29 December 1899 at 06:00 is -1.25.
  // SplitDateTime reads it back by the same rule.
  Value = date >= 0 ? date + time : date - time;
  return true;
}

// Fields that cannot be encoded give 0, which is also the value of 30 December 1899 at midnight,
// so a caller that must tell them apart needs TryEncodeDateTime.
TDateTime SystemTimeToDateTime(const TSystemTime &SysTime) {
  TDateTime v = 0;
  return TryEncodeDateTime(SysTime, v) ? v : 0;
}

// A value that cannot be split, or a year that does not fit the field, returns a
// default-constructed record. There is no other sign of failure, so the text writers below check
// the month before using it as an index.
TSystemTime DateTimeToSysTime(TDateTime DateTime) {
  TSystemTime st;
  std::int64_t day = 0, ms = 0;
  if (!SplitDateTime(DateTime, day, ms)) return st;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(day, y, m, d);
  if (y < 0 || y > 65535) return st;
  st.wYear = static_cast<std::uint16_t>(y);
  st.wMonth = static_cast<std::uint16_t>(m);
  st.wDay = static_cast<std::uint16_t>(d);
  st.wDayOfWeek = static_cast<std::uint16_t>(DayOfWeekOfUnixDay(day));
  st.wHour = static_cast<std::uint16_t>(ms / 3600000);
  st.wMinute = static_cast<std::uint16_t>(ms / 60000 % 60);
  st.wSecond = static_cast<std::uint16_t>(ms / 1000 % 60);
  st.wMilliseconds = static_cast<std::uint16_t>(ms % 1000);
  return st;
}

void ClearSystemTimeTime(TSystemTime &st) { st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0; }

bool IsBlankSystemTime(const TSystemTime &st) {
  return st.wYear == 0 && st.wMonth == 0 && st.wDayOfWeek == 0 && st.wDay == 0 && st.wHour == 0 && st.wMinute == 0 &&
         st.wSecond == 0 && st.wMilliseconds == 0;
}

TDateTime FileTimeToDateTime(TFileTime Ticks) {
  // Floors to the millisecond, so instants before 1970 round toward the past just as later ones
  // do.
  return UnixMsToDateTime(FloorDiv(Ticks - kUnixEpochTicks, kTicksPerMs));
}

// Accurate to the millisecond. A value that cannot be converted gives 0, the start of 1601.
TFileTime DateTimeToFileTime(TDateTime DateTime) {
  std::int64_t ms = 0;
  if (!DateTimeToUnixMs(DateTime, ms)) return 0;
  return ms * kTicksPerMs + kUnixEpochTicks;
}

// ---- Conversions -------------------------------------------------------------------

std::int64_t FileTimeToUnixTime(TFileTime Ticks) { return (Ticks - kUnixEpochTicks) / kTicksPerSecond; }

TFileTime UnixTimeToFileTime(std::int64_t Seconds) {
  // Zero is refused although it is a valid instant, so callers must deal with an unset time before
  // they call.
  if (Seconds == 0) throw Exception("UnixTimeToFileTime time cannot be zero");
  return Seconds * kTicksPerSecond + kUnixEpochTicks;
}

std::int64_t SystemTimeToUnixTime(const TSystemTime &SysTime) {
  TFileTime ticks = 0;
  // Invalid fields give 0, the same number as the start of 1970.
  if (!SystemTimeToFileTime(SysTime, ticks)) return 0;
  return FileTimeToUnixTime(ticks);
}

bool UnixTimeToSystemTime(TSystemTime &SysTime, std::int64_t Seconds) {
  if (Seconds == 0) throw Exception("UnixTimeToSystemTime time cannot be zero");
  return FileTimeToSystemTime(Seconds * kTicksPerSecond + kUnixEpochTicks, SysTime);
}

std::int64_t UnixTimeNow() { return FileTimeToUnixTime(NowTicks()); }
TFileTime NowUtcFileTime() { return NowTicks(); }
// Counts from 1601, the zero of the tick scale, unlike UnixTimeNow, which counts from 1970.
std::int64_t NowUtcMs() { return NowTicks() / kTicksPerMs; }
TDateTime NowLocal() { return FileTimeToDateTime(UtcFileTimeToLocalFileTime(NowTicks())); }

TDateTime UnixToDateTime(std::uint32_t Seconds) { return Seconds / 86400.0 + kUnixDateDelta; }

TDateTime UnixToLocalDateTime(std::uint32_t Seconds) { return UtcToLocalDateTime(UnixToDateTime(Seconds)); }

std::uint32_t LocalDateTimeToUnix(TDateTime DateTime) {
  std::int64_t ms = 0;
  // A value that cannot be converted, or lies before 1970, is replaced by the current time.
  if (!DateTimeToUnixMs(LocalToUtcDateTime(DateTime), ms) || ms < 0) return static_cast<std::uint32_t>(UnixTimeNow());
  std::int64_t seconds = ms / 1000;
  // Holds later times at the largest 32-bit value instead of letting them wrap round to early
  // dates.
  return seconds > 4294967295LL ? 4294967295u : static_cast<std::uint32_t>(seconds);
}

TDateTime UtcToLocalDateTime(TDateTime DateTime) {
  std::int64_t ms = 0;
  if (!DateTimeToUnixMs(DateTime, ms)) return DateTime;
  return UnixMsToDateTime(UtcMsToLocalMs(ms));
}

// Saves a zone lookup per value when many dates share a day. The offset is stored by UTC day, and
// this method drops no entry, so a day already stored keeps its offset if the zone setting changes
// later.
TDateTime TLocalTimeCache::ToLocal(TDateTime Utc) {
  std::int64_t ms = 0;
  if (!DateTimeToUnixMs(Utc, ms)) return Utc;
  const std::int64_t day = FloorDiv(ms, kMsPerDay);
  auto it = fOffsets.find(day);
  if (it == fOffsets.end()) {
    // If the first and last second of the day have different offsets, the clocks change during it.
    // The day is then marked as mixed, and its values take the full lookup each time.
    const std::int64_t first = OffsetAt(day * 86400), last = OffsetAt(day * 86400 + 86399);
    it = fOffsets.emplace(day, first == last ? first : kMixed).first;
  }
  if (it->second == kMixed) return UnixMsToDateTime(UtcMsToLocalMs(ms));
  return UnixMsToDateTime(ms + it->second * 1000);
}

TDateTime LocalToUtcDateTime(TDateTime DateTime) {
  std::int64_t ms = 0;
  if (!DateTimeToUnixMs(DateTime, ms)) return DateTime;
  return UnixMsToDateTime(LocalMsToUtcMs(ms));
}

// Reads the value as local time and returns UTC minus local, so a zone two hours east gives -120.
// That is the opposite sign to the offset printed in mail dates.
int GetUtcBiasMinutes(TDateTime DateTime) {
  tzset();  // the zone as it is now, not as it was when the process started
  std::int64_t ms = 0;
  if (!DateTimeToUnixMs(DateTime, ms)) return 0;
  std::int64_t utc = LocalMsToUtcMs(ms);
  return static_cast<int>(FloorDiv(utc - ms, 60000));
}

std::int64_t LocalUnixToUtcUnix(std::int64_t Seconds) { return LocalSecondsToUtc(Seconds); }

std::int64_t LocalUnixToUtcUnix2(std::int64_t Seconds) { return LocalUnixToUtcUnix(LocalUnixToUtcUnix(Seconds)); }

TFileTime UtcFileTimeToLocalFileTime(TFileTime Ticks) {
  // The offset is looked up by whole second and added to the full tick value, so the fraction of a
  // second survives.
  return Ticks + OffsetAt(FloorDiv(Ticks - kUnixEpochTicks, kTicksPerSecond)) * kTicksPerSecond;
}

TFileTime LocalFileTimeToUtcFileTime(TFileTime Ticks) {
  std::int64_t local = FloorDiv(Ticks - kUnixEpochTicks, kTicksPerSecond);
  // The ticks within the second are kept apart while the zone is resolved, then added back.
  std::int64_t rest = Ticks - kUnixEpochTicks - local * kTicksPerSecond;
  return LocalSecondsToUtc(local) * kTicksPerSecond + rest + kUnixEpochTicks;
}

// The offset is in minutes east of UTC, so 12:00 with an offset of 120 is 10:00 UTC.
TFileTime DateTimeExToUtcFileTime(const TDateTimeEx &Value) {
  return Value.LocalTime - static_cast<std::int64_t>(Value.UtcOffset) * kTicksPerMinute;
}

// Goes through UTC to get from the offset stored in the value to the zone of this machine.
TFileTime DateTimeExToLocalFileTime(const TDateTimeEx &Value) {
  return UtcFileTimeToLocalFileTime(DateTimeExToUtcFileTime(Value));
}

TDateTime DateTimeExToUtcDateTime(const TDateTimeEx &Value) {
  return FileTimeToDateTime(DateTimeExToUtcFileTime(Value));
}

TDateTime FileTimeRecToDateTime(const TDateTimeEx &Value) {
  return FileTimeToDateTime(DateTimeExToLocalFileTime(Value));
}

int CompareDateTimeEx(const TDateTimeEx &A, const TDateTimeEx &B) {
  std::int64_t a = A.LocalTime, b = B.LocalTime;
  // With equal offsets the local times already sort correctly. Otherwise both are brought to UTC,
  // so 12:00 at +120 equals 10:00 at 0.
  if (A.UtcOffset != B.UtcOffset) {
    a = DateTimeExToUtcFileTime(A);
    b = DateTimeExToUtcFileTime(B);
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

// Unsigned subtraction stays right when the counter wraps once: from 4294967290 to 10 gives 16.
std::uint32_t TickCountDiff(std::uint32_t Start, std::uint32_t Now) { return Now - Start; }

// ---- Text forms written ----------------------------------------------------------------

std::string DateTimeToRfc822A(int OffsetMinutes, TDateTime DateTime) {
  TSystemTime st = DateTimeToSysTime(DateTime);
  if (st.wMonth < 1 || st.wMonth > 12) st.wMonth = 1;
  // Puts hours and minutes side by side as decimal digits: -330 gives -5 * 100 - 30 = -530,
  // printed as -0530.
  int zone = (OffsetMinutes / 60) * 100 + OffsetMinutes % 60;  // both truncate toward zero
  return Fmt("%s, %d %s %d %2.2d:%2.2d:%2.2d %s%4.4d", Abbr(kDayAbbr, st.wDayOfWeek % 7).c_str(), st.wDay,
             Abbr(kMonthAbbr, st.wMonth - 1).c_str(), st.wYear, st.wHour, st.wMinute, st.wSecond,
             zone < 0 ? "-" : "+", zone < 0 ? -zone : zone);
}

std::string DateTimeToRfc822Local(TDateTime DateTime) {
  // The bias is UTC minus local, so its sign is turned to get minutes east.
  return DateTimeToRfc822A(-GetUtcBiasMinutes(DateTime), DateTime);
}

std::string DateTimeExToRfc822A(const TDateTimeEx &Value) {
  return DateTimeToRfc822A(Value.UtcOffset, FileTimeToDateTime(Value.LocalTime));
}

std::string DateToImapDateA(TDateTime DateTime) {
  TSystemTime st = DateTimeToSysTime(DateTime);
  if (st.wMonth < 1 || st.wMonth > 12) st.wMonth = 1;
  // The day is not padded, as in 5-Mar-2024, whereas SystemTimeToImapDateA pads it with a blank to
  // two places and adds quotes.
  return Fmt("%d-%s-%d", st.wDay, Abbr(kMonthAbbr, st.wMonth - 1).c_str(), st.wYear);
}

std::u16string DateToImapDateW(TDateTime DateTime) { return Utf8ToUtf16(DateToImapDateA(DateTime)); }

std::string SystemTimeToImapDateA(const TSystemTime &st) {
  int month = st.wMonth >= 1 && st.wMonth <= 12 ? st.wMonth : 1;
  return "\"" + Fmt("%2d-%s-%4.4d", st.wDay, Abbr(kMonthAbbr, month - 1).c_str(), st.wYear) + "\"";
}

// Writes the Z without converting anything, so the fields must already be in UTC.
// DateTimeToIsoBasicUtc converts a local value before it calls this.
std::string SystemTimeToIsoBasicA(const TSystemTime &st) {
  return Fmt("%4.4d%2.2d%2.2dT%2.2d%2.2d%2.2dZ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

std::u16string SystemTimeToIsoBasicW(const TSystemTime &SysTime) { return Utf8ToUtf16(SystemTimeToIsoBasicA(SysTime)); }

std::string DateTimeToIsoBasicUtc(TDateTime DateTime) {
  return SystemTimeToIsoBasicA(DateTimeToSysTime(LocalToUtcDateTime(DateTime)));
}

std::string DateTimeToIsoExtUtc(TDateTime DateTime) {
  TSystemTime st = DateTimeToSysTime(LocalToUtcDateTime(DateTime));
  return Fmt("%4.4d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2dZ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

std::string SystemTimeToYyyymmddA(const TSystemTime &st) {
  // Cutting the year to four characters keeps the text eight long even for a five-digit year.
  return Fmt("%4.4d", st.wYear).substr(0, 4) + Fmt("%2.2d%2.2d", st.wMonth, st.wDay);
}

std::string TodayYyyymmddA() { return SystemTimeToYyyymmddA(LocalNowSystemTime()); }

std::u16string SystemTimeToYYYYMMDDW(const TSystemTime &SysTime) { return Utf8ToUtf16(SystemTimeToYyyymmddA(SysTime)); }

std::u16string SystemTimeToDashDateW(const TSystemTime &st) {
  return Utf8ToUtf16(Fmt("%4.4d-%2.2d-%2.2d", st.wYear, st.wMonth, st.wDay));
}

// Seconds are dropped, not rounded, so 10:59:59 without seconds reads 10:59.
std::string TimeToHhmmA(bool WithSeconds, TDateTime Time) {
  TSystemTime st = DateTimeToSysTime(Time);
  std::string s = Fmt("%2.2d:%2.2d", st.wHour, st.wMinute);
  if (WithSeconds) s += Fmt(":%2.2d", st.wSecond);
  return s;
}

std::u16string TimeToHhmmW(bool WithSeconds, TDateTime Time) { return Utf8ToUtf16(TimeToHhmmA(WithSeconds, Time)); }

std::string DateToLongEnglishA(TDateTime DateTime) {
  std::int64_t day = 0, ms = 0;
  // Tested up front because DateTimeToSysTime has no way to report that it failed.
  if (!SplitDateTime(DateTime, day, ms)) return "Error in date";
  TSystemTime st = DateTimeToSysTime(DateTime);
  if (st.wYear < 1 || st.wYear > 9999) return "Error in date";
  int month = st.wMonth == 0 ? 1 : st.wMonth;
  return Fmt("%s, %s %d, %4.4d", kDayNames[st.wDayOfWeek % 7], kMonthNames[(month - 1) % 12], st.wDay, st.wYear);
}

std::u16string DateToLongEnglishW(TDateTime DateTime) { return Utf8ToUtf16(DateToLongEnglishA(DateTime)); }

// On failure the returned text is the error message itself, so it shows up where the date would.
// FormatTimeSysTime does the same, while FormatTimeSysTimeQuiet returns an empty text.
std::u16string FormatDateSysTime(const std::u16string &Format, const TSystemTime &SysTime, const std::string &Locale,
                                 unsigned Flags) {
  std::u16string out;
  int step = 0;
  UErrorCode status = U_ZERO_ERROR;
  if (FormatSysTime(false, Format, SysTime, Locale, Flags, out, step, status)) return out;
  return FormatFailure(false, step, status);
}

std::u16string FormatDateLocale(const std::u16string &Format, const std::string &Locale, unsigned Flags,
                                TDateTime DateTime) {
  return FormatDateSysTime(Format, DateTimeToSysTime(DateTime), Locale, Flags);
}

std::u16string FormatTimeSysTime(const std::u16string &Format, const TSystemTime &SysTime, const std::string &Locale,
                                 unsigned Flags) {
  std::u16string out;
  int step = 0;
  UErrorCode status = U_ZERO_ERROR;
  if (FormatSysTime(true, Format, SysTime, Locale, Flags, out, step, status)) return out;
  return FormatFailure(true, step, status);
}

std::u16string FormatTimeLocale(const std::u16string &Format, const std::string &Locale, unsigned Flags,
                                TDateTime DateTime) {
  return FormatTimeSysTime(Format, DateTimeToSysTime(DateTime), Locale, Flags);
}

std::u16string FormatTimeSysTimeQuiet(const std::u16string &Format, const TSystemTime &SysTime,
                                      const std::string &Locale, unsigned Flags) {
  std::u16string out;
  int step = 0;
  UErrorCode status = U_ZERO_ERROR;
  if (FormatSysTime(true, Format, SysTime, Locale, Flags, out, step, status)) return out;
  return std::u16string();
}

std::u16string FileTimeToLocaleStr(TFileTime Ticks, const std::string &Locale) {
  TSystemTime st;
  if (!FileTimeToSystemTime(Ticks, st)) return u"???";
  std::u16string s = FormatDateSysTime(std::u16string(), st, Locale, DATE_SHORTDATE);
  // At midnight to the second the time is left out and the date stands alone. The ticks are shown
  // as they are, with no zone conversion.
  if (st.wHour != 0 || st.wMinute != 0 || st.wSecond != 0) s += u" " + FormatTimeSysTime(std::u16string(), st, Locale, 0);
  return s;
}

// ---- Text forms read ----------------------------------------------------------------------

bool TryParseTimeA(const std::string &S, TDateTime &Time) {
  std::string rest = S;
  std::int64_t h = 0, m = 0, s = 0;
  if (!TryDigitsToInt64A(NextToken(rest, ':'), h)) return false;
  if (!TryDigitsToInt64A(NextToken(rest, ':'), m)) return false;
  // Seconds are optional and stay 0 when nothing follows the minutes. Text after a third colon is
  // ignored.
  if (!rest.empty() && !TryDigitsToInt64A(NextToken(rest, ':'), s)) return false;
  // The upper limits are tested while the numbers are still 64-bit, so the casts below cannot cut
  // a large value down to a valid one.
  if (h > 23 || m > 59 || s > 59) return false;
  return TryEncodeTime(static_cast<int>(h), static_cast<int>(m), static_cast<int>(s), 0, Time);
}

bool TryParseTimeW(const std::u16string &S, TDateTime &Time) { return TryParseTimeA(Utf16ToUtf8(S), Time); }

// Reads forms such as 5-Mar-2024, with the English month in any letter case. The year is taken as
// written, with no century added, and TryEncodeDate turns away days the month does not have.
bool ParseDashDateA(const std::string &S, TDateTime &Date) {
  std::string rest = S;
  std::int64_t day = 0, year = 0;
  if (!TryDigitsToInt64A(NextToken(rest, '-'), day)) return false;
  std::string month = NextToken(rest, '-');
  if (month.size() != 3) return false;
  month = UpperCaseAsciiA(month);
  int monthIndex = 0;
  for (int i = 0; i < 12 && monthIndex == 0; ++i) {
    std::string abbr = UpperCaseAsciiA(Abbr(kMonthAbbr, i));
    if (abbr == month) monthIndex = i + 1;
  }
  if (monthIndex == 0 || !TryDigitsToInt64A(rest, year)) return false;
  if (day > 31 || year > 9999) return false;
  return TryEncodeDate(static_cast<int>(year), monthIndex, static_cast<int>(day), Date);
}

bool ParseDashDateW(const std::u16string &S, TDateTime &Date) { return ParseDashDateA(Utf16ToUtf8(S), Date); }

namespace {
bool InIsoRange(std::int64_t y, std::int64_t mo, std::int64_t d) {
  return y >= 1900 && y <= 3000 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31;
}
}  // namespace

bool TryParseIsoDateA(const std::string &S, TSystemTime &SysTime) {
  if (S.size() != 8) return TryParseIsoDateTimeA(S, SysTime);
  std::int64_t y = 0, mo = 0, d = 0;
  // Eight characters are tried as year, month, day first. "20122013" would have month 20, so it is
  // read again as day, month, year and gives 20 December 2013.
  bool ymd = TryDigitsToInt64A(S.substr(0, 4), y) && TryDigitsToInt64A(S.substr(4, 2), mo) &&
             TryDigitsToInt64A(S.substr(6, 2), d) && InIsoRange(y, mo, d);
  if (!ymd) {
    if (!TryDigitsToInt64A(S.substr(0, 2), d) || !TryDigitsToInt64A(S.substr(2, 2), mo) ||
        !TryDigitsToInt64A(S.substr(4, 4), y))
      return false;
  }
  if (y > 30827 || mo > 12 || d > 31) return false;
  TSystemTime st;
  st.wYear = static_cast<std::uint16_t>(y);
  st.wMonth = static_cast<std::uint16_t>(mo);
  st.wDay = static_cast<std::uint16_t>(d);
  TFileTime ticks = 0;
  // The round trip through ticks rejects dates such as 30 February and fills in the weekday.
  if (!SystemTimeToFileTime(st, ticks) || !FileTimeToSystemTime(ticks, st)) return false;
  SysTime = st;
  return true;
}

bool TryParseIsoDateW(const std::u16string &S, TSystemTime &SysTime) { return TryParseIsoDateA(NarrowToAsciiA(S, '?'), SysTime); }

bool TryParseIsoDateTimeA(const std::string &S, TSystemTime &SysTime) {
  std::size_t cursor = 0;
  auto piece = [&](std::size_t width, std::int64_t &v) {
    // The cursor moves on by the full width even past the end of the text, so the size test must
    // come first: substr throws for a start beyond the end.
    std::string p = cursor < S.size() ? S.substr(cursor, width) : std::string();
    cursor += width;
    return TryDigitsToInt64A(p, v);
  };
  std::int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!piece(4, y) || !piece(2, mo) || !piece(2, d)) return false;
  if (cursor < S.size() && S[cursor] == 'T') ++cursor;
  if (!piece(2, h) || !piece(2, mi) || !piece(2, s)) return false;
  // Hour 24, minute 60 and second 60 pass this test, but SystemTimeToFileTime below rejects them.
  if (!InIsoRange(y, mo, d) || h > 24 || mi > 60 || s > 60) return false;
  TSystemTime st;
  st.wYear = static_cast<std::uint16_t>(y);
  st.wMonth = static_cast<std::uint16_t>(mo);
  st.wDay = static_cast<std::uint16_t>(d);
  st.wHour = static_cast<std::uint16_t>(h);
  st.wMinute = static_cast<std::uint16_t>(mi);
  st.wSecond = static_cast<std::uint16_t>(s);
  TFileTime ticks = 0;
  if (!SystemTimeToFileTime(st, ticks)) return false;
  if (!(cursor < S.size() && S[cursor] == 'Z')) ticks = UtcFileTimeToLocalFileTime(ticks);
  if (!FileTimeToSystemTime(ticks, st)) return false;
  SysTime = st;
  return true;
}

namespace {

// The six fields of a compact date-time text; Set[i] tells whether field i had digits.
struct TDtzFields {
  std::int64_t Value[6] = {0, 0, 0, 0, 0, 0};
  bool Set[6] = {false, false, false, false, false, false};
  char LastPassed = 0;
  std::size_t Cursor = 0;
};

// Reads each field up to its width and then skips one non-digit, so "20240305T101500" and
// "2024-03-05 10:15:00" give the same fields. In "2024--05" the month is left unset and the 05 is
// still the day.
TDtzFields ReadDtzFields(const std::string &s) {
  static const std::size_t widths[6] = {4, 2, 2, 2, 2, 2};
  TDtzFields f;
  for (int i = 0; i < 6; ++i) {
    std::size_t start = f.Cursor;
    std::int64_t v = 0;
    while (f.Cursor < s.size() && f.Cursor - start < widths[i] && IsDigit(s[f.Cursor])) {
      v = v * 10 + (s[f.Cursor] - '0');
      // Holds the last character consumed, digit or not, which lets the caller see whether a Z
      // came straight after the fields.
      f.LastPassed = s[f.Cursor];
      ++f.Cursor;
    }
    if (f.Cursor > start) {
      f.Value[i] = v;
      f.Set[i] = true;
    }
    if (f.Cursor < s.size() && !IsDigit(s[f.Cursor])) {
      f.LastPassed = s[f.Cursor];
      ++f.Cursor;
    }
  }
  return f;
}

// Up to Width digits at the cursor; 0 when there are none.
std::int64_t ReadDigits(const std::string &s, std::size_t &cursor, std::size_t width) {
  std::int64_t v = 0;
  std::size_t start = cursor;
  while (cursor < s.size() && cursor - start < width && IsDigit(s[cursor])) v = v * 10 + (s[cursor++] - '0');
  return v;
}

TDateTime DtzToDateTimeImpl(const std::string &s) {
  TDtzFields f = ReadDtzFields(s);
  TSystemTime today = LocalNowSystemTime();
  // Missing date parts come from today's local date, while missing time parts stay 0.
  std::int64_t y = f.Set[0] ? f.Value[0] : today.wYear;
  std::int64_t mo = f.Set[1] ? f.Value[1] : today.wMonth;
  std::int64_t d = f.Set[2] ? f.Value[2] : today.wDay;
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), date))
    throw Exception("Invalid argument to date encode");
  // Each value carries 10 ms, so a text with a date alone gives 00:00:00.010 and not exact
  // midnight.
  if (f.Value[3] > 23 || f.Value[4] > 59 || f.Value[5] > 59 ||
      !TryEncodeTime(static_cast<int>(f.Value[3]), static_cast<int>(f.Value[4]), static_cast<int>(f.Value[5]), 10,
                     time))
    throw Exception("Invalid argument to time encode");
  TDateTime value = date + time;
  if (f.LastPassed == 'Z' || f.LastPassed == 'z') {
    value = UtcToLocalDateTime(value);
    std::size_t cursor = f.Cursor;
    if (cursor < s.size()) {
      // Up to two digits of hours and two of minutes may follow the Z. They are added to the local
      // value, or subtracted after a minus, so "Z-0130" takes off 90 minutes. One other non-digit,
      // such as a plus, is skipped.
      int sign = 1;
      if (s[cursor] == '-') {
        sign = -1;
        ++cursor;
      } else if (!IsDigit(s[cursor])) {
        ++cursor;
      }
      std::int64_t hours = ReadDigits(s, cursor, 2);
      std::int64_t minutes = ReadDigits(s, cursor, 2);
      if (hours != 0 || minutes != 0)
        value += sign * (static_cast<double>(hours) / 24.0 + static_cast<double>(minutes) / 1440.0);
    }
  } else if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) {
    // Reached when something stands between the fields and the final Z. In
    // "2024-03-05T10:15:00.123Z" reading stops after the dot, and the fraction is ignored.
    value = UtcToLocalDateTime(value);
  }
  return value;
}

}  // namespace

TDateTime DTZToDateTimeA(const std::string &S) {
  try {
    return DtzToDateTimeImpl(S);
  } catch (Exception &e) {
    // Adds the input text to the message. The exception is caught by reference and rethrown with a
    // bare throw, so the change and the original type both reach the caller.
    e.SetMessage(e.Message() + u" DTZToDateTime(" + Utf8ToUtf16(S) + u")");
    throw;
  }
}

TDateTime DTZToDateTime(const std::u16string &S) {
  try {
    return DtzToDateTimeImpl(NarrowToAsciiA(S, '?'));
  } catch (Exception &e) {
    e.SetMessage(e.Message() + u" DTZToDateTime(" + S + u")");
    throw;
  }
}

bool DTZToSystemTimeA(const std::string &S, TSystemTime &SysTime) {
  TDtzFields f = ReadDtzFields(S);
  TSystemTime st;
  std::uint16_t *fields[6] = {&st.wYear, &st.wMonth, &st.wDay, &st.wHour, &st.wMinute, &st.wSecond};
  // Marks date parts that were absent. Four digits reach 9999 at most, so a parsed value cannot be
  // mistaken for the mark.
  st.wYear = st.wMonth = st.wDay = 32768;
  for (int i = 0; i < 6; ++i)
    if (f.Set[i]) *fields[i] = static_cast<std::uint16_t>(f.Value[i]);
  // Written even when the result is false, so a caller can use the parts that were found. The
  // numbers are not checked against the calendar, and a Z causes no zone conversion.
  SysTime = st;
  return f.Set[0] && f.Set[1] && f.Set[2];
}

bool DTZToSystemTime(const std::u16string &S, TSystemTime &SysTime) { return DTZToSystemTimeA(NarrowToAsciiA(S, '?'), SysTime); }

// ---- Daily intervals ------------------------------------------------------------------------

void ParseTimePointW(const std::u16string &S, int &H, int &M) {
  std::size_t n = 0;
  while (n < S.size() && n < 2 && (S[n] == u'+' || S[n] == u'-' || (S[n] >= u'0' && S[n] <= u'9'))) ++n;
  auto digitsToInt = [](const std::u16string &t) {
    long long v = 0;
    // Anything empty, not purely digits or longer than nine characters counts as 0, so parsing
    // cannot fail and the result fits an int.
    if (t.empty() || t.size() > 9) return 0LL;
    for (char16_t ch : t) {
      if (ch < u'0' || ch > u'9') return 0LL;
      v = v * 10 + (ch - u'0');
    }
    return v;
  };
  std::u16string hour = S.substr(0, n);
  // One character after the hour is skipped without a look at it, so a separator has to stand
  // there. The size test matters because substr throws when its start is past the end.
  std::u16string minute = n + 1 <= S.size() ? S.substr(n + 1) : std::u16string();
  // The remainder by 25 lets 24 stand, so an interval can end at 24:00, while 25 becomes 0.
  H = static_cast<int>(digitsToInt(hour) % 25);
  M = static_cast<int>(digitsToInt(minute) % 60);
}

void TTimeInterval::Assign(std::uint16_t ASH, std::uint16_t ASM, std::uint16_t AEH, std::uint16_t AEM) {
  SH = ASH;
  SM = ASM;
  EH = AEH;
  EM = AEM;
}

void TTimeInterval::AssignStr(const std::u16string &S) {
  // Without a dash the interval runs to 24:00, so "8:30" means 08:30-24:00. With a dash and
  // nothing after it the end becomes 00:00, which IsValid treats as running past midnight.
  int sh = 0, sm = 0, eh = 24, em = 0;
  auto dash = S.find(u'-');
  ParseTimePointW(S.substr(0, dash), sh, sm);
  if (dash != std::u16string::npos) ParseTimePointW(S.substr(dash + 1), eh, em);
  Assign(static_cast<std::uint16_t>(sh), static_cast<std::uint16_t>(sm), static_cast<std::uint16_t>(eh),
         static_cast<std::uint16_t>(em));
}

void TTimeInterval::AssignStr(const std::string &S) { AssignStr(Utf8ToUtf16(S)); }

std::string TTimeInterval::Text() const { return Fmt("%2.2d:%2.2d-%2.2d:%2.2d", SH, SM, EH, EM); }

bool TTimeInterval::IsValid(int H, int M) const {
  // Both ends are excluded: for 08:00-10:00, 08:01 and 09:59 are inside, but 08:00 and 10:00 are
  // not.
  if (EH > SH) return (H > SH && H < EH) || (H == SH && M > SM) || (H == EH && M < EM);
  // Within a single hour both ends count, so 08:15-08:15 holds for that one minute.
  if (EH == SH) return H == SH && M >= SM && M <= EM;
  // An end hour below the start hour wraps past midnight. For 22:00-06:00, 23:10 passes the first
  // test and 03:00 the second.
  return H > SH || H < EH || (H == SH && M > SM) || (H == EH && M < EM);
}

bool TTimeInterval::ValidNow() const {
  // Uses local wall-clock time from the replaceable clock, so a clock set through SetUtcClock
  // decides this result as well.
  TSystemTime now = LocalNowSystemTime();
  return IsValid(now.wHour, now.wMinute);
}
