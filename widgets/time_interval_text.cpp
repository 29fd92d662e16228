/*
 * Writes an interval as four padded numbers joined by the separator and a dash; the way back is
 * left to TTimeInterval::AssignStr.
 */
#include "widgets/time_interval_text.h"

namespace {

std::u16string TwoDigits(unsigned V) {
  std::u16string s;
  // Values above 99 keep all their digits, as "%2.2d" does.
  std::string d = std::to_string(V);
  // Pads on the left, so 5 becomes "05" and 24 stays as it is.
  if (d.size() < 2) d.insert(0, 2 - d.size(), '0');
  for (char c : d) s.push_back(static_cast<char16_t>(c));
  return s;
}

}  // namespace

std::u16string TimeIntervalText(const TTimeInterval &T, const std::u16string &Separator) {
  return TwoDigits(T.SH) + Separator + TwoDigits(T.SM) + u"-" + TwoDigits(T.EH) + Separator + TwoDigits(T.EM);
}

TTimeInterval TimeIntervalOfText(const std::u16string &Text) {
  TTimeInterval T;
  T.AssignStr(Text);
  return T;
}
