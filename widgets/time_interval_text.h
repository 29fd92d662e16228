#pragma once
// The text of the daily time-interval edit: "hh<sep>mm-hh<sep>mm" with the
// locale's time separator, and the interval read back from such a text.

#include <string>

#include "foundation/date_time.h"

// The edit mask: two digits, the separator, two digits, "-", the same again;
// literals kept in the text, blanks shown as "0".
inline constexpr char16_t kTimeIntervalMask[] = u"##:##-##:##;1;0";

// "09:05-17:30" for 9:05 to 17:30 with ":" as Separator.
std::u16string TimeIntervalText(const TTimeInterval &T, const std::u16string &Separator);
// The interval of an edit text: start, "-", end; without "-" the end is 24:00.
TTimeInterval TimeIntervalOfText(const std::u16string &Text);
