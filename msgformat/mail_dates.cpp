/*
 * Reads a mail date leniently from a token list. The character after the first word selects the
 * form (dashed, dotted, or day, month name and year), then time and zone are read from where the
 * date ended. The collected numbers are put in order, range-checked and converted, and the current
 * time stands in when they make no valid date. ParseRFCDate is the entry for plain text: it trims,
 * tokenizes and hands the list to GetDate.
 */
#include "msgformat/mail_dates.h"

#include <cstdlib>
#include <utility>

#include "foundation/text_utils.h"
#include "msgformat/header_names.h"
#include "msgformat/rfc822_tokens.h"

namespace {

// A date takes a few dozen tokens at most (with comments and stray
// specials); the reader never looks further, so that a huge value costs no
// more than its start.
constexpr int kMaxDateTokens = 256;

// Cursor helpers over a token list; reading past the end gives the default token.
struct TDateCursor {
  const TRFCTokenList &L;
  int Limit;  // the first index beyond the tokens a date may take

  // The skip helpers stop at the first index where this fails, so their result must go through
  // Found before it is used as a token.
  bool In(int i) const { return i < Limit && L.Has(i); }

  bool IsWord(int i) const {
    TRFC822TokenType t = L.GetItemType(i);
    return t == rttAtom || t == rttQuoted || t == rttDomain;
  }
  // Passes specials, comments and white space.
  int SkipToWord(int i) const {
    if (i < 0) i = 0;
    while (In(i) && !IsWord(i)) ++i;
    return i;
  }
  // Passes every token whose value is negative.
  int SkipToNumber(int i) const {
    if (i < 0) i = 0;
    while (In(i) && L.GetItemValue(i) < 0) ++i;
    return i;
  }
  bool Found(int i) const { return i >= 0 && In(i); }
  // The character of the next significant token after i (' ' for a word, #0 at the end).
  char After(int i, int &np) const { return L.NextSpecial(i, np); }
  char After(int i) const {
    int np = 0;
    return L.NextSpecial(i, np);
  }
};

// Negative values belong to tokens that are no number, so this also rejects words.
bool YearValue(std::int32_t v) { return v >= 0 && v <= 4999; }

// The day-month-year form 13-Dec-2026 of one token.
bool ReadDashedDate(std::string_view Text, int &Day, int &Month, int &Year) {
  // Exactly two hyphens are required. The outputs are written only after all three parts have been
  // read, so a failed attempt leaves the caller's defaults untouched for the next form.
  std::size_t a = Text.find('-');
  if (a == std::string::npos) return false;
  std::size_t b = Text.find('-', a + 1);
  if (b == std::string::npos || Text.find('-', b + 1) != std::string::npos) return false;
  std::int64_t d = 0, y = 0;
  if (!TryDigitsToInt64A(std::string_view(Text).substr(0, a), d)) return false;
  if (!TryDigitsToInt64A(std::string_view(Text).substr(b + 1), y)) return false;
  int m = MonthFromHash(HeaderNameHash(std::string_view(Text).substr(a + 1, b - a - 1)));
  if (m == 0) return false;
  // Out-of-range values are left to the validity check; clamp so that they fit an int.
  Day = static_cast<int>(d > 1000000 ? 1000000 : d);
  Month = m;
  Year = static_cast<int>(y > 1000000 ? 1000000 : y);
  return true;
}

int CurrentYear() { return DateTimeToSysTime(NowLocal()).wYear; }

// Matches by hash, in whole hours. The known flag tells a real zero, as for GMT, from a name not
// listed. Two names with equal hashes would be duplicate case labels and not compile.
int ZoneHours(std::uint32_t crc, bool &known) {
  known = true;
  switch (crc) {
    case HeaderNameHash("UT"):
    case HeaderNameHash("UTC"):
    case HeaderNameHash("GMT"): return 0;
    case HeaderNameHash("EDT"): return -4;
    case HeaderNameHash("EST"):
    case HeaderNameHash("CDT"): return -5;
    case HeaderNameHash("CST"):
    case HeaderNameHash("MDT"): return -6;
    case HeaderNameHash("MST"):
    case HeaderNameHash("PDT"): return -7;
    case HeaderNameHash("PST"): return -8;
    case HeaderNameHash("CET"):
    case HeaderNameHash("CEST"): return 1;
    case HeaderNameHash("MSK"): return 4;
    default: known = false; return 0;
  }
}

// RFC 822 military zones by their first letter.
int MilitaryZoneHours(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (c >= 'A' && c <= 'I') return -(c - 'A' + 1);
  if (c >= 'K' && c <= 'M') return -(c - 'K' + 10);
  if (c >= 'N' && c <= 'Y') return c - 'N' + 1;
  return 0;
}

}  // namespace

// Returns the index after the last token used, for a caller that reads on. Either output pointer
// may be null.
int TRFCTokenList::GetDate(int Idx, TDateTime *ADT, TDateTimeEx *ADTEx) const {
  const TDateCursor C{*this, (Idx < 0 ? 0 : Idx) + kMaxDateTokens};
  // Parts that are not found keep these values, so a list without any word yields 1 January 1980,
  // 00:00, offset 0.
  int day = 1, month = 1, year = 1980, hour = 0, minute = 0, second = 0, offset = 0;
  bool dotted = false;
  bool passYear = false;
  int cur = C.SkipToWord(Idx);

  if (C.Found(cur)) {
    bool toTime = false;
    int np = 0;
    char next = C.After(cur, np);
    const std::string_view text = GetItemText(cur);
    if (next == ' ' && text.find('-') != std::string::npos && ReadDashedDate(text, day, month, year)) {
      toTime = true;
    } else if (next == '.') {
      // The first number is taken as the month for now; which one is the day is settled after the
      // zone is known.
      dotted = true;
      int m = C.SkipToNumber(cur);
      if (C.Found(m)) {
        month = GetItemValue(m);
        int dot = m + 1;
        while (C.In(dot) && !IsSpecial(dot, '.')) ++dot;
        int d = C.SkipToNumber(dot + 1);
        if (C.In(dot) && C.Found(d)) {
          day = GetItemValue(d);
          int dot2 = d + 1;
          while (C.In(dot2) && !IsSpecial(dot2, '.')) ++dot2;
          int y = C.SkipToNumber(dot2 + 1);
          if (C.In(dot2) && C.Found(y) && YearValue(GetItemValue(y))) {
            year = GetItemValue(y);
            cur = y + 1;
            toTime = true;
          }
        }
      }
    } else if (next == ',') {
      cur = np;
    }

    bool timeAndZone = toTime;
    if (!toTime) {
      // Day, month name and year.
      int d = C.SkipToNumber(cur);
      if (C.Found(d)) day = GetItemValue(d);
      int w = C.SkipToWord(d + 1);
      if (C.Found(w)) {
        int m = MonthFromHash(GetItemCRC(w));
        bool wIsMonth = m != 0;
        // No month name follows the day, so it is looked for before it: two tokens back in "Dec 13
        // 2026", three in "Dec 13, 2026" because of the comma.
        if (m == 0) m = MonthFromHash(GetItemCRC(w - 2));
        if (m == 0) m = MonthFromHash(GetItemCRC(w - 3));
        month = m == 0 ? 1 : m;
        // p is where the year or the hour is expected: behind a month name, or at w itself when
        // the month came before the day.
        const int p = wIsMonth ? w + 1 : w;
        int n = C.SkipToNumber(w + 1);
        if (C.Found(n)) {
          cur = n;
          timeAndZone = true;
          if (C.After(p) == ':') {
            // The time comes before the year: Sun Dec 13 10:05:30 2026.
            cur = p;
            // With p at the hour, 10 : 05 : 30 2026 has the year five tokens on. Without seconds
            // or year that token is something else, and the current year may be used.
            if (YearValue(GetItemValue(p + 5))) {
              year = GetItemValue(p + 5);
              passYear = true;
            } else {
              year = CurrentYear();
            }
          } else if (YearValue(GetItemValue(p))) {
            year = GetItemValue(p);
            cur = p + 1;
          } else {
            year = CurrentYear();
          }
        } else if (YearValue(GetItemValue(p))) {
          // A date without a time after the year ('Feb 13 2026') keeps its year.
          year = GetItemValue(p);
          cur = p + 1;
        }
      }
    }

    if (timeAndZone) {
      // Time: HH:MM[:SS], or a compact HHMM / HHMMSS.
      int t = C.SkipToNumber(cur);
      if (C.Found(t)) {
        int np1 = 0;
        const std::int32_t v = GetItemValue(t);
        cur = t + 1;
        if (C.After(t, np1) != ':') {
          // The length decides, not the value: "1005" is 10:05, "100530" is 10:05:30.
          if (GetItemText(t).size() <= 4) {
            hour = v / 100;
            minute = v % 100;
          } else {
            hour = v / 10000;
            minute = v / 100 % 100;
            second = v % 100;
          }
        } else {
          hour = v;
          int m = C.SkipToNumber(np1 + 1);
          if (C.Found(m)) {
            minute = GetItemValue(m);
            cur = m + 1;
            int np2 = 0;
            if (C.After(m, np2) == ':') {
              int s = C.SkipToNumber(np2 + 1);
              if (C.Found(s)) {
                second = GetItemValue(s);
                cur = s + 1;
              }
            }
          }
        }
      }
      // Zone: numeric, AM/PM, a known name, or a military letter.
      int z = C.SkipToWord(cur);
      // The year read ahead stands between time and zone; unskipped, 2026 would pass below as an
      // offset of 20 hours 26 minutes.
      if (passYear && C.Found(z)) z = C.SkipToWord(z + 1);
      // Goes round again only after AM or PM, since a zone may still follow them. Any other word
      // ends the search.
      while (C.Found(z)) {
        const TRFCToken &tk = GetToken(z);
        cur = z + 1;
        if (tk.fValue != -1 && std::abs(tk.fValue) < 10000) {
          int a = std::abs(tk.fValue);
          // Hours and minutes become minutes: -0530 has a = 530, so 30 + 5 * 60 = 330, then
          // negated.
          offset = a % 100 + a / 100 * 60;
          if (tk.fValue < 0) offset = -offset;
          break;
        }
        if (tk.fCRC == HeaderNameHash("AM")) {
          // 12 AM is hour 0, while 12 PM stays 12 and 1 PM becomes 13.
          if (hour == 12) hour = 0;
          z = C.SkipToWord(z + 1);
          continue;
        }
        if (tk.fCRC == HeaderNameHash("PM")) {
          if (hour < 12) hour += 12;
          z = C.SkipToWord(z + 1);
          continue;
        }
        bool known = false;
        int h = ZoneHours(tk.fCRC, known);
        if (!known) h = MilitaryZoneHours(tk.fChar);
        offset = h * 60;
        break;
      }
    }
  }

  // A zone of UTC+2 or east reads a dotted date day first.
  if (dotted && offset >= 120) std::swap(day, month);
  // Has to come after the zone swap, which it can undo: 3.13.2026 at +0200 is first turned into
  // day 3, month 13, and here back into 13 March.
  if (month >= 13 && day <= 12) std::swap(day, month);
  // Short years: 26 becomes 2026, 50 becomes 1950, and 126, counted from 1900, becomes 2026. From
  // 201 to 9999 the year stands.
  if (year < 50)
    year += 2000;
  else if (year < 201)
    year += 1900;
  else if (year >= 10000)
    year = 2000;

  // Checked before the casts to 16 bits below. Day 31 passes for every month here; the result of
  // SystemTimeToFileTime then has the last word.
  bool valid = month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 && minute >= 0 &&
               minute <= 59 && second >= 0 && second <= 59;
  TFileTime wall = 0;
  if (valid) {
    TSystemTime st;
    st.wYear = static_cast<std::uint16_t>(year);
    st.wMonth = static_cast<std::uint16_t>(month);
    st.wDay = static_cast<std::uint16_t>(day);
    st.wHour = static_cast<std::uint16_t>(hour);
    st.wMinute = static_cast<std::uint16_t>(minute);
    st.wSecond = static_cast<std::uint16_t>(second);
    valid = SystemTimeToFileTime(st, wall);
  }
  if (valid) {
    if (ADTEx) {
      ADTEx->LocalTime = wall;
      ADTEx->UtcOffset = static_cast<std::int16_t>(offset);
    }
    // The offset is in minutes and 1440 of them make a day. 10:05 at -300 is 15:05 UTC, which is
    // then shown in local time.
    if (ADT) *ADT = UtcToLocalDateTime(FileTimeToDateTime(wall) - offset / 1440.0);
  } else {
    // One clock reading serves both outputs, so they agree. File times count 100 ns units,
    // 600000000 to the minute.
    const TFileTime nowUtc = NowUtcFileTime();
    const TFileTime nowLocal = UtcFileTimeToLocalFileTime(nowUtc);
    if (ADT) *ADT = FileTimeToDateTime(nowLocal);
    if (ADTEx) {
      ADTEx->LocalTime = nowLocal;
      ADTEx->UtcOffset = static_cast<std::int16_t>((nowLocal - nowUtc) / 600000000LL);
    }
  }
  return cur;
}

// False only for blank text, with the outputs left alone. An invalid date still answers true and
// carries the current time.
bool ParseRFCDate(std::string_view S, TDateTime &ADT, TDateTimeEx &ADTEx) {
  std::string t = TrimA(S);
  if (t.empty()) return false;
  TRFCTokenList list;
  bool complete = true;
  TokenizeRFC822(t, list, complete);
  list.GetDate(0, &ADT, &ADTEx);
  return true;
}
