/*
 * Turns stored text lines into fields and times and back. A line is cut first and its fields
 * unescaped after, as the escaped form is what keeps a field's own semicolon from being taken for
 * a cut. Times are read in two steps: Scan collects the numbers without judging their meaning, and
 * RemoteTextToTime picks the order of year, month and day from the first separator.
 */
#include "render/remote/stored_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

TDateTime RemoteNow(const TRemoteClock &Clock) { return Clock ? Clock() : NowLocal(); }

std::u16string RemoteTimeToText(TDateTime Value) {
  if (Value == 0) return u"0";
  const TSystemTime t = DateTimeToSysTime(Value);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned(t.wYear), unsigned(t.wMonth),
                unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

namespace {

// The runs of digits of S and the separators after each.
struct TNumbers {
  std::vector<int> Values;
  std::vector<int> Digits;
  std::vector<char16_t> After;
  bool Pm = false, Am = false;
};

bool Scan(const std::u16string &S, TNumbers &N) {
  std::size_t i = 0;
  while (i < S.size()) {
    const char16_t c = S[i];
    if (c >= u'0' && c <= u'9') {
      long v = 0;
      std::size_t digits = 0;
      while (i < S.size() && S[i] >= u'0' && S[i] <= u'9') {
        // Four digits are the most a part may have; the limit also keeps v far from overflow.
        if (++digits > 4) return false;
        v = v * 10 + (S[i] - u'0');
        ++i;
      }
      N.Values.push_back(static_cast<int>(v));
      N.Digits.push_back(static_cast<int>(digits));
      // A number that ends the text gets 0 as its separator, so After has an entry for each value.
      N.After.push_back(i < S.size() ? S[i] : u'\0');
      if (N.Values.size() > 6) return false;
    } else if ((c == u'P' || c == u'p' || c == u'A' || c == u'a') && i + 1 < S.size() &&
               (S[i + 1] == u'M' || S[i + 1] == u'm')) {
      (c == u'P' || c == u'p' ? N.Pm : N.Am) = true;
      i += 2;
    } else if (c == u'-' || c == u'.' || c == u'/' || c == u':' || c == u' ' || c == u'T' || c == u'Z') {
      ++i;
    } else {
      return false;
    }
  }
  // A date alone is enough; missing hours, minutes and seconds become 0 in RemoteTextToTime.
  return N.Values.size() >= 3;
}

}  // namespace

TDateTime RemoteTextToTime(const std::u16string &Text) {
  TNumbers n;
  if (!Scan(Text, n)) return 0;
  int year, month, day, yearDigits;
  const char16_t sep = n.After[0];
  // "2026-12-29" and "0050-03-04" are year first, the second by its four digits; "29-12-2026"
  // fails both tests and is read day first.
  if (sep == u'-' && (n.Values[0] > 31 || n.Digits[0] == 4)) {  // year first
    year = n.Values[0];
    yearDigits = n.Digits[0];
    month = n.Values[1];
    day = n.Values[2];
  } else if (sep == u'/') {  // month first
    month = n.Values[0];
    day = n.Values[1];
    year = n.Values[2];
    yearDigits = n.Digits[2];
  } else {  // day first
    day = n.Values[0];
    month = n.Values[1];
    year = n.Values[2];
    yearDigits = n.Digits[2];
  }
  // Only a year of two digits or fewer is one of this century.
  if (yearDigits <= 2) year += 2000;
  int hour = n.Values.size() > 3 ? n.Values[3] : 0;
  const int minute = n.Values.size() > 4 ? n.Values[4] : 0;
  const int second = n.Values.size() > 5 ? n.Values[5] : 0;
  // 5 PM becomes 17, 12 PM stays 12 and 12 AM becomes 0; an hour already past 12 is left alone.
  if (n.Pm && hour >= 1 && hour < 12) hour += 12;
  if (n.Am && hour == 12) hour = 0;
  TDateTime date = 0, time = 0;
  // For 1899-12-29 18:00 the date is -1 and the time 0.75, which gives -1.75 and not -0.25.
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time)) return 0;
  // Before 1899-12-30 the day count is negative and the time of day is
  // still counted forward from its midnight.
  return date >= 0 ? date + time : date - time;
}

// An empty line gives one empty field, and "a;b;" gives three, the last empty.
std::vector<std::u16string> CutStoredFields(const std::u16string &Line) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = Line.find(u';', start)) != std::u16string::npos; start = at + 1)
    out.push_back(Line.substr(start, at - start));
  out.push_back(Line.substr(start));
  return out;
}

std::u16string EscapeStoredField(std::u16string S) {
  std::replace(S.begin(), S.end(), u';', u'\x0002');
  return S;
}

std::u16string UnescapeStoredField(std::u16string S) {
  std::replace(S.begin(), S.end(), u'\x0002', u';');
  return S;
}
