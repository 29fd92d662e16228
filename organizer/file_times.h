#pragma once
// The organizer's moments: local file times (100-ns units since 1601-01-01
// 00:00 wall-clock time, no zone; 0 means no time), their parts, their
// conversions to calendar fields and date-time values, and the two stored
// stamps "YYYYMMDDThhmmss" (local) and "YYYYMMDDThhmmssZ" (UTC).

#include <cstdint>
#include <string>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"

PELLAM_EXCEPTION_CLASS(EConvertError, Exception);

constexpr std::int64_t kFTSecond = 10000000LL;
constexpr std::int64_t kFTMinute = 60 * kFTSecond;
constexpr std::int64_t kFTHour = 60 * kFTMinute;
constexpr std::int64_t kFTDay = 24 * kFTHour;

// What the module fixes at start-up: the offset to UTC and the date of that moment.
struct TFileTimeStartup {
  std::int64_t UTCBias = 0;  // added to a local time gives UTC
  std::uint16_t Year = 2001, Month = 1, Day = 1;
};
// The zone's daylight offset of the current year and today's local date, from the clock.
TFileTimeStartup SystemFileTimeStartup();
// Fixes the start-up values (the program's start-up step; tests pass their own).
void StartFileTimes(const TFileTimeStartup &Values);
const TFileTimeStartup &FileTimeStartup();

// Now as a local file time: the clock's UTC (SetUtcClock) plus the local offset.
TFileTime LocalNowFT();

TFileTime TimeOfDayFT(TFileTime V);       // V modulo one day
TFileTime TruncToSecondsFT(TFileTime V);  // whole seconds
TFileTime DateOfFT(TFileTime V);          // midnight of V's day
std::int64_t DayNumberFT(TFileTime V);
std::int64_t DaysBetweenFT(TFileTime A, TFileTime B);  // (A - B) in whole days toward zero
// Year, month and day of V; weekday 1 Monday .. 7 Sunday. False when V has no date.
bool DecodeDateFT(TFileTime V, std::uint16_t &Year, std::uint16_t &Month, std::uint16_t &Day,
                  std::uint16_t *WeekDay = nullptr);
void DecodeTimeFT(TFileTime V, std::uint16_t &Hour, std::uint16_t &Minute, std::uint16_t &Second,
                  std::uint16_t &MSec);
// Midnight of a date; raises EConvertError "Invalid date to convert" for one that does not exist.
TFileTime EncodeDateFT(std::uint16_t Year, std::uint16_t Month, std::uint16_t Day);
TFileTime EncodeTimeFT(std::uint16_t Hour, std::uint16_t Minute, std::uint16_t Second, std::uint16_t MSec);
int DayOfWeekFT(TFileTime V);  // 1 Monday .. 7 Sunday
TDateTime FTToDateTime(TFileTime V);
TFileTime DateTimeToFT(TDateTime Value);  // 0 before 1601

// V written by a date-time picture: d dd (day), ddd dddd (weekday name, short
// and long), ddddd dddddd (the locale's short and long date), m mm (month, or
// minutes right after an hour), mmm mmmm (month name), yy yyyy (year), h hh,
// n nn, s ss (hour 0-23, minutes, seconds), t tt (the locale's short and long
// time); text in '...' or "..." and every other character stand as written.
// Empty when V has no date (before 1601). Locale empty: the user's.
std::u16string FormatDateTimeFT(const std::u16string &Format, TFileTime V, const std::string &Locale = "");

// The stored stamps and their reader. ICalToFT also reads looser forms
// ("2024-01-15 09:30:00"); a trailing Z shifts by the fixed UTC bias.
std::string FTToICalLocal(TFileTime V);
std::string FTToICalUTC(TFileTime V);
TFileTime ICalToFT(const std::string &S);

// V for display relative to the day Ref (0: today): "hh:mm:ss, today",
// "hh:mm:ss, tomorrow", else the short date, the time and the short weekday.
// Locale empty: the user's.
std::u16string FormatRelativeFT(TFileTime Ref, TFileTime V, const std::string &Locale = "");
