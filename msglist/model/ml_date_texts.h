#pragma once
// The texts of the list's date cells (created, received, modified). A cell
// shows a local time by the program's date display settings, as
// FormatDateTimeSmart writes it: a part that depends on the day alone (the
// date, the week-day form, or nothing for a time of today) and the time of
// day. The list keeps both parts, by day and by minute (by second where the
// time format shows seconds), so that painting a page of rows formats few
// dates anew. Nothing kept outlives a change of the settings, of the
// interface language or of the clock's day.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "foundation/date_time.h"

// The arguments of FormatDateTimeSmart that the settings give.
struct TMsgListDateFormat {
  int DateKind = 1;
  std::u16string DateFormat;
  bool TodayTimeOnly = false;
  bool SameWeekCustom = false;
  std::u16string WeekFormat;
  std::u16string Separator = u" ";
  int TimeKind = 0;
  bool Force24 = false;
  std::u16string TimeFormat;
  int LocaleKind = 1;
  bool DateOnly = false;
  bool operator==(const TMsgListDateFormat &) const = default;
};

// The format of the workplace settings DTLongDateFormatKind ... DTDontShowTime.
const TMsgListDateFormat &MsgListDateFormat();

class TMsgListDateTexts {
public:
  // The cell text of local time Local, Now the clock's local time: what
  // FormatDateTimeSmart gives for them with F.
  std::u16string Text(TDateTime Local, TDateTime Now, const TMsgListDateFormat &F);
  void Clear();
  // How many parts were formatted anew since the start (a cache miss each).
  std::size_t Formatted() const { return fFormatted; }

private:
  struct TDayPart {
    std::u16string Prefix;  // the text before the time
    bool WithTime = true;
  };
  TDayPart MakeDayPart(const TSystemTime &ST, const TSystemTime &Now);
  std::u16string MakeTime(const TSystemTime &ST);

  TMsgListDateFormat fFormat;
  std::string fLocale;
  std::uint32_t fToday = 0;  // the clock's day the day parts were made on
  bool fDayCacheable = true, fTimeCacheable = true, fTimeBySecond = false;
  std::unordered_map<std::uint32_t, TDayPart> fDays;
  std::unordered_map<std::uint32_t, std::u16string> fTimes;
  std::size_t fFormatted = 0;
};
