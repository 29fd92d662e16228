#pragma once
// The postpone text of a message held back for later sending ("2d 3h",
// "5-Mar-2021 14:30"): its reading, its writing and the send time it gives.
// It travels in the template macro %POSTPONE, in the account's named
// postponed sendings and in the stored message's delay header.

#include <string>

#include "foundation/date_time.h"

// The parts of a postpone text. Minutes of -1 mark that a time of day was
// given (the time 00:00 then stands in DateTime's fraction); DateTime holds
// the date as its whole part and the time of day as its fraction.
struct TPostponeInfo {
  int Days = 0;
  int Hours = 0;
  int Minutes = 0;
  TDateTime DateTime = 0;

  // A time of day was given: a non-zero time or the marker.
  bool HasTime() const;
  bool HasDate() const;
  // The text gives something at all.
  bool GivesSomething() const;
};

inline constexpr int kPostponeTimeMarker = -1;

// Reads a postpone text, case-insensitively; tokens that fit nothing are ignored.
TPostponeInfo ParsePostponeText(const std::u16string &S);
// Writes the text of the parts: date, time of day, then days, hours and
// minutes where no date or time took their place.
std::u16string PostponeInfoToText(const TPostponeInfo &Info);
// The send time of a message finished at ABase; ABase itself when the text
// gives nothing.
TDateTime CalcPostponeTime(const std::u16string &S, TDateTime ABase);
// The template macro line: %POSTPONE="text".
std::u16string PostponeMacroLine(const std::u16string &S);
