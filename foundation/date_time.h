#pragma once
// Times and their texts. Four representations meet here: the date-time value
// (days since 30 December 1899, time of day as the fraction, local unless a
// routine says UTC), Unix seconds, file-time ticks (100 ns since 1601 UTC) and
// the broken-down system time. Zones come from the process's TZ state
// (localtime_r and the time-zone database).

#include <climits>
#include <cstdint>
#include <string>
#include <unordered_map>

using TDateTime = double;
using TFileTime = std::int64_t;  // 100-ns ticks since 1 January 1601 UTC

// Ticks between 1601 and 1970.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr double kUnixDateDelta = 25569.0;  // the date-time value of 1 January 1970

struct TSystemTime {
  std::uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0, wHour = 0, wMinute = 0, wSecond = 0,
                wMilliseconds = 0;
};

// A wall-clock file time with the offset from UTC (minutes east) where it was made.
struct TDateTimeEx {
  TFileTime LocalTime = 0;
  std::int16_t UtcOffset = 0;
};
bool IsBlankDateTimeEx(const TDateTimeEx &Value);

// ---- Clock ------------------------------------------------------------------

// The source of "now": UTC file-time ticks. Every routine here that reads the
// current time asks it; nullptr restores the system clock.
using TUtcClock = TFileTime (*)();
void SetUtcClock(TUtcClock Clock);

// ---- Calendar building blocks -------------------------------------------------

// Validating conversions between system times and file times (years 1601 to
// 30827); the day of week is ignored on the way in and set on the way out.
bool SystemTimeToFileTime(const TSystemTime &SysTime, TFileTime &Ticks);
bool FileTimeToSystemTime(TFileTime Ticks, TSystemTime &SysTime);
// Date-time values from and to fields (years 1 to 9999); false on invalid fields.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Date);
bool TryEncodeTime(int Hour, int Minute, int Second, int MSec, TDateTime &Time);
bool TryEncodeDateTime(const TSystemTime &SysTime, TDateTime &Value);
TDateTime SystemTimeToDateTime(const TSystemTime &SysTime);  // 0 for invalid fields
// The fields of a date-time value, milliseconds rounded.
TSystemTime DateTimeToSysTime(TDateTime DateTime);
void ClearSystemTimeTime(TSystemTime &SysTime);
bool IsBlankSystemTime(const TSystemTime &SysTime);
TDateTime FileTimeToDateTime(TFileTime Ticks);  // no zone conversion
TFileTime DateTimeToFileTime(TDateTime DateTime);

// ---- Conversions ------------------------------------------------------------------

std::int64_t FileTimeToUnixTime(TFileTime Ticks);
// Raises Exception "UnixTimeToFileTime time cannot be zero" for 0.
TFileTime UnixTimeToFileTime(std::int64_t Seconds);
std::int64_t SystemTimeToUnixTime(const TSystemTime &SysTime);  // 0 when invalid
// Raises Exception "UnixTimeToSystemTime time cannot be zero" for 0.
bool UnixTimeToSystemTime(TSystemTime &SysTime, std::int64_t Seconds);
std::int64_t UnixTimeNow();
TFileTime NowUtcFileTime();
std::int64_t NowUtcMs();  // milliseconds since 1601
TDateTime NowLocal();     // the current local time as a date-time value
TDateTime UnixToDateTime(std::uint32_t Seconds);  // no zone conversion
TDateTime UnixToLocalDateTime(std::uint32_t Seconds);
// Local date-time to unsigned 32-bit Unix seconds; a date before 1970 gives the current time.
std::uint32_t LocalDateTimeToUnix(TDateTime DateTime);
TDateTime UtcToLocalDateTime(TDateTime DateTime);
// UtcToLocalDateTime for many times in a row (the messages of a list): one
// zone offset per UTC day, a day in which the offset changes converted time
// by time. It does not see a later change of the zone: keep one only for
// such a run.
class TLocalTimeCache {
public:
  TDateTime ToLocal(TDateTime Utc);

private:
  static constexpr std::int64_t kMixed = INT64_MIN;
  std::unordered_map<std::int64_t, std::int64_t> fOffsets;  // UTC day -> seconds east, or kMixed
};
// A wall-clock time that falls into a gap of the zone maps forward; one that
// occurs twice maps to its later (standard-time) instant.
TDateTime LocalToUtcDateTime(TDateTime DateTime);
// Minutes to add to the local DateTime to get UTC (negative east of Greenwich).
int GetUtcBiasMinutes(TDateTime DateTime);
// Unix seconds computed from local wall time, corrected to UTC.
std::int64_t LocalUnixToUtcUnix(std::int64_t Seconds);
std::int64_t LocalUnixToUtcUnix2(std::int64_t Seconds);  // the correction applied twice
TFileTime UtcFileTimeToLocalFileTime(TFileTime Ticks);
TFileTime LocalFileTimeToUtcFileTime(TFileTime Ticks);
TFileTime DateTimeExToUtcFileTime(const TDateTimeEx &Value);
TFileTime DateTimeExToLocalFileTime(const TDateTimeEx &Value);  // in this computer's zone
TDateTime DateTimeExToUtcDateTime(const TDateTimeEx &Value);
TDateTime FileTimeRecToDateTime(const TDateTimeEx &Value);  // the local time of this computer
int CompareDateTimeEx(const TDateTimeEx &A, const TDateTimeEx &B);
// Milliseconds from Start to Now of a 32-bit tick counter that may wrap once.
std::uint32_t TickCountDiff(std::uint32_t Start, std::uint32_t Now);

// ---- Text forms written -------------------------------------------------------------

// "Tue, 3 Mar 2020 09:05:07 +0100"; OffsetMinutes east of UTC.
std::string DateTimeToRfc822A(int OffsetMinutes, TDateTime DateTime);
std::string DateTimeToRfc822Local(TDateTime DateTime);
std::string DateTimeExToRfc822A(const TDateTimeEx &Value);
std::string DateToImapDateA(TDateTime DateTime);  // "3-Mar-2020"
std::u16string DateToImapDateW(TDateTime DateTime);
std::string SystemTimeToImapDateA(const TSystemTime &SysTime);  // "\" 3-Mar-2020\""
std::string SystemTimeToIsoBasicA(const TSystemTime &SysTime);  // "20200303T090507Z", fields as they are
std::u16string SystemTimeToIsoBasicW(const TSystemTime &SysTime);
std::string DateTimeToIsoBasicUtc(TDateTime DateTime);  // local value converted to UTC
std::string DateTimeToIsoExtUtc(TDateTime DateTime);    // "2020-03-03T08:05:07Z"
std::string SystemTimeToYyyymmddA(const TSystemTime &SysTime);
std::string TodayYyyymmddA();
std::u16string SystemTimeToYYYYMMDDW(const TSystemTime &SysTime);
std::u16string SystemTimeToDashDateW(const TSystemTime &SysTime);  // "2020-03-03"
std::string TimeToHhmmA(bool WithSeconds, TDateTime Time);
std::u16string TimeToHhmmW(bool WithSeconds, TDateTime Time);
// "Tuesday, March 3, 2020"; "Error in date" when the value is no date.
std::string DateToLongEnglishA(TDateTime DateTime);
std::u16string DateToLongEnglishW(TDateTime DateTime);

// Locale formatting. Locale is a locale name ("de_DE"); empty means the user's
// (LC_ALL, LC_TIME, LANG). Format is a picture in the usual d/M/y and h/H/m/s/t
// letters; "L" (dates) asks for the long date. Failures give a failure text
// in place of the date or time; nothing raises.
constexpr unsigned DATE_SHORTDATE = 0x1;
constexpr unsigned DATE_LONGDATE = 0x2;
constexpr unsigned TIME_NOMINUTESORSECONDS = 0x1;
constexpr unsigned TIME_NOSECONDS = 0x2;
constexpr unsigned TIME_NOTIMEMARKER = 0x4;
constexpr unsigned TIME_FORCE24HOURFORMAT = 0x8;
std::u16string FormatDateSysTime(const std::u16string &Format, const TSystemTime &SysTime, const std::string &Locale,
                                 unsigned Flags);
std::u16string FormatDateLocale(const std::u16string &Format, const std::string &Locale, unsigned Flags,
                                TDateTime DateTime);
std::u16string FormatTimeSysTime(const std::u16string &Format, const TSystemTime &SysTime, const std::string &Locale,
                                 unsigned Flags);
std::u16string FormatTimeLocale(const std::u16string &Format, const std::string &Locale, unsigned Flags,
                                TDateTime DateTime);
std::u16string FormatTimeSysTimeQuiet(const std::u16string &Format, const TSystemTime &SysTime,
                                      const std::string &Locale, unsigned Flags);
// Short date and, when the time is not midnight, a space and the time; "???" for bad ticks.
std::u16string FileTimeToLocaleStr(TFileTime Ticks, const std::string &Locale);

// ---- Text forms read -------------------------------------------------------------------

// "h:m[:s]" as a time of day (hours 0-23, minutes and seconds 0-59).
bool TryParseTimeA(const std::string &S, TDateTime &Time);
bool TryParseTimeW(const std::u16string &S, TDateTime &Time);
// "3-Mar-2020": day, three-letter month in any case, year as written.
bool ParseDashDateA(const std::string &S, TDateTime &Date);
bool ParseDashDateW(const std::u16string &S, TDateTime &Date);
// Eight digits yyyymmdd, else ddmmyyyy; other lengths go to TryParseIsoDateTimeA.
bool TryParseIsoDateA(const std::string &S, TSystemTime &SysTime);
bool TryParseIsoDateW(const std::u16string &S, TSystemTime &SysTime);
// "yyyymmdd[T]hhmmss[Z]": with "Z" as read, otherwise taken as UTC and converted to local time.
bool TryParseIsoDateTimeA(const std::string &S, TSystemTime &SysTime);
// Compact date, time and zone ("20200305T102030Z", "2020-03-05 10:20:30",
// "20200305"); missing fields default to today and 00:00:00. Raises with
// " DTZToDateTime(<text>)" appended to the message on invalid fields.
TDateTime DTZToDateTime(const std::u16string &S);
TDateTime DTZToDateTimeA(const std::string &S);
// The same fields into a system time; true when year, month and day were all given.
bool DTZToSystemTime(const std::u16string &S, TSystemTime &SysTime);
bool DTZToSystemTimeA(const std::string &S, TSystemTime &SysTime);

// ---- Daily intervals ------------------------------------------------------------------------

// "hh:mm" to "hh:mm" of a day; an end before the start passes midnight.
struct TTimeInterval {
  std::uint16_t SH = 0, SM = 0, EH = 0, EM = 0;

  void Assign(std::uint16_t ASH, std::uint16_t ASM, std::uint16_t AEH, std::uint16_t AEM);
  // "start-end" or "start" alone (the end is then 24:00).
  void AssignStr(const std::u16string &S);
  void AssignStr(const std::string &S);
  std::string Text() const;  // "09:30-24:00"
  bool IsValid(int H, int M) const;
  bool ValidNow() const;  // IsValid of the current local hour and minute
};
// Hour: up to two leading "+", "-" or digit characters, modulo 25; one
// character skipped; minute: the rest, modulo 60 (non-digits give 0).
void ParseTimePointW(const std::u16string &S, int &H, int &M);
