/*
 * Fills a macro table with the built-in template macros and holds the helpers behind them.
 * FillBuiltInMacroTable stores one handler per name; many handlers come from small factories such
 * as ListMacro, DateMacro and SetFlag, which capture a slot number and return the function to run
 * later. When run, a handler reads its parameters, reads or writes slots of the TTemplateProcessor
 * it is given, and returns the text for the macro, which is empty for those that only set
 * something. Names matched by their beginning go through NamePatternMacro, the table's fallback,
 * which ends by asking the plugins. State between macros lives in the processor, so order in a
 * template matters, for example a pattern set before it is matched; outside it there are only the
 * clipboard pointer and a random generator per thread.
 */
#include "templates/builtin_macros.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include <cstring>
#include <filesystem>
#include <fnmatch.h>

#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"
#include "foundation/regexp.h"
#include "foundation/text_format.h"
#include "foundation/date_time.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "config/store_files.h"
#include "config/user_variables.h"
#include "foundation/dep_status.h"
#include "model/content_loader.h"
#include "model/model_startup.h"
#include "msgformat/charset_registry.h"
#include "msgformat/charset_converters.h"
#include "templates/plugin_macros.h"
#include "templates/rich_text_extender.h"
#include "templates/template_environment.h"
#include "msgformat/address_lists.h"
#include "msgformat/mail_text_helpers.h"
#include "templates/expr_calc.h"
#include "templates/quoting.h"

// FormatDate asks this table for the locale number of a language named in the second parameter of
// a date macro.
PL_HOOK_TABLE(TTemplateLocaleServices, TemplateLocaleServices)

namespace {

using TParams = TMacroParams;
using THandler = std::function<std::u16string(TTemplateProcessor &, const std::u16string &, TMacroParams &)>;

// Takes any UTF-8 text, not only ASCII: month names from the locale and formatted dates pass
// through here as well.
std::u16string Ascii(const std::string &S) { return CodePageToUnicode(S, CP_UTF8); }

// A whole number at the start of S after blanks; Ok false when there is none.
long long ParseWhole(const std::u16string &S, bool &Ok) {
  // Trimming first means blanks on both sides are accepted, while a blank between the sign and the
  // digits is not.
  std::u16string t = TrimW(S);
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) neg = t[i++] == u'-';
  long long v = 0;
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
    // Digits beyond the limit are consumed but not added, so a 20-digit number cannot overflow: it
    // still counts as a number, with the value of its first 13 significant digits.
    if (v < 1000000000000LL) v = v * 10 + (t[i] - u'0');
    ++i;
    ++digits;
  }
  // The digits must reach the end of the trimmed text: "12" is a number, "12 kg" and "-" are not.
  // The value read so far is returned even then, so callers have to look at Ok.
  Ok = digits > 0 && i == t.size();
  return neg ? -v : v;
}
// The usual way to read an optional number from a macro parameter: a missing, empty or malformed
// one gives Default, never an error. Range checks are left to the caller.
long long WholeOr(const std::u16string &S, long long Default) {
  bool ok = false;
  long long v = ParseWhole(S, ok);
  return ok ? v : Default;
}

std::u16string Num(long long V) { return Ascii(std::to_string(V)); }

// Turns each line break into one blank, so a value meant for a header cannot begin a new header
// line. CR LF counts as one break: "a" CR LF "b" gives "a b", while two LF give two blanks.
std::u16string OneLineText(const std::u16string &S) {
  std::u16string r;
  r.reserve(S.size());
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == u'\r') {
      r += u' ';
      if (i + 1 < S.size() && S[i + 1] == u'\n') ++i;
    } else if (S[i] == u'\n') {
      r += u' ';
    } else {
      r += S[i];
    }
  }
  return r;
}

// ---- Address lists set by macros

enum TListMode { lmAppend, lmReplace };

// The macro made here has two uses: without parameters it returns the slot, with one it stores the
// text and returns nothing. A null Header means the value belongs to no header, so neither the
// check for protected headers nor the change notice applies.
THandler ListMacro(std::int32_t Slot, const char16_t *Header, TListMode Mode, bool Handles) {
  return [=](TTemplateProcessor &P, const std::u16string &, TParams &Params) -> std::u16string {
    if (Params.Count() == 0) return P.GetWStr(Slot);
    // A header that may not be changed is left alone without a message; the check comes before the
    // handles are expanded, so no lookup is done for nothing.
    if (Header && P.CantModifyHeader(Header)) return std::u16string();
    std::u16string text = OneLineText(Params.Get(0));
    // Handles are expanded before the duplicate test, so that the test compares the expanded text
    // with the list, which was stored in expanded form too.
    if (Handles) P.ExpandAddrHandles(text);
    std::u16string current = P.GetWStr(Slot);
    std::u16string value = text;
    // Appending needs text on both sides; otherwise the parameter simply becomes the value. So the
    // first entry gets no leading comma, and an empty parameter empties the list.
    if (Mode == lmAppend && !current.empty() && !text.empty()) {
      // Both sides are wrapped in ", " so that only whole entries match. With the list "a, bc",
      // adding "b" searches ", b, " in ", a, bc, " and finds nothing, so it is appended; adding
      // "bc" is found and the list stays as it is. The comparison is case-sensitive.
      if ((u", " + current + u", ").find(u", " + text + u", ") != std::u16string::npos)
        value = current;
      else
        value = current + u", " + text;
    }
    P.SetWStr(Slot, value);
    if (Header) P.HeaderModified(Header);
    return std::u16string();
  };
}

// Part (0 address, 1 name, 2 first, 3 last) of an address; WithIndex: parameter 1 selects it.
THandler AddressPart(std::int32_t Slot, int Part, bool WithIndex) {
  return [=](TTemplateProcessor &P, const std::u16string &, TParams &Params) {
    int idx = 0;
    if (WithIndex && Params.Count() > 0) {
      long long v = WholeOr(Params.Get(0), 0);
      // A negative, huge or unreadable index selects the first address. The upper bound also keeps
      // the cast to int within range.
      idx = v < 0 || v > 100000 ? 0 : static_cast<int>(v);
    }
    return P.GetAddrSplitPart(Slot, Part, idx);
  };
}

std::u16string CountOfAddresses(const std::u16string &List) {
  long long n = 1;
  for (char16_t c : List)
    if (c == u',') ++n;
  return Num(n);
}

// ---- Dates and times

const char *const kEnglishDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Both tables are indexed directly by tm_mon and tm_wday, so they have to start with January and
// Sunday.
const char *const kEnglishMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};

// Only dkDate, dkTime and dkTimeLong accept a picture as parameter; FormatDate ignores the
// parameters for the other kinds.
enum TDateKind { dkDate, dkDateShort, dkDateEn, dkTime, dkTimeLong, dkTimeLongEn, dkDow };

// The names a date picture writes: months from January, days from Sunday.
struct TDateNames {
  // LocaleDateNames starts from a full set of English names and overwrites single entries, so no
  // entry is left empty when a locale lacks one.
  std::u16string Months[12], ShortMonths[12], Days[7], ShortDays[7];
};

const TDateNames &EnglishDateNames() {
  // Built once, on first use, and never changed afterwards, so the reference stays valid for the
  // whole run and can serve as the default argument of FormatPicture. The short names are the
  // first three letters: "September" gives "Sep".
  static const TDateNames names = [] {
    TDateNames n;
    for (int i = 0; i < 12; ++i) {
      n.Months[i] = Ascii(kEnglishMonths[i]);
      n.ShortMonths[i] = n.Months[i].substr(0, 3);
    }
    for (int i = 0; i < 7; ++i) {
      n.Days[i] = Ascii(kEnglishDays[i]);
      n.ShortDays[i] = n.Days[i].substr(0, 3);
    }
    return n;
  }();
  return names;
}

// The names of the locale with the Windows locale identifier Lcid, from the
// internationalisation library; the English ones when it knows no such locale.
TDateNames LocaleDateNames(std::uint32_t Lcid) {
  char locale[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode err = U_ZERO_ERROR;
  uloc_getLocaleForLCID(Lcid, locale, sizeof locale, &err);
  // Both tests are needed: the lookup can fail, or give an empty locale name. Going on with an
  // empty name would open a formatter for the default locale instead of falling back to English.
  if (U_FAILURE(err) || !*locale) return EnglishDateNames();
  // The formatter is opened only as the source of its symbol names; no date is formatted with it.
  // From here on it has to be closed with udat_close.
  UDateFormat *fmt = udat_open(UDAT_DEFAULT, UDAT_DEFAULT, locale, nullptr, 0, nullptr, 0, &err);
  if (U_FAILURE(err) || !fmt) return EnglishDateNames();
  // The English names are the starting point; symbol replaces an entry only when the library
  // delivers a usable one.
  TDateNames n = EnglishDateNames();
  auto symbol = [&](UDateFormatSymbolType Type, int Index, std::u16string &Out) {
    UChar buf[64];
    UErrorCode e = U_ZERO_ERROR;
    const std::int32_t len = udat_getSymbols(fmt, Type, Index, buf, 64, &e);
    // A length of 64 or more means the name did not fit the buffer with its terminator. Such a
    // name is dropped rather than cut, and Out keeps its English value.
    if (U_SUCCESS(e) && len > 0 && len < 64) Out.assign(buf, buf + len);
  };
  for (int i = 0; i < 12; ++i) {
    symbol(UDAT_MONTHS, i, n.Months[i]);
    symbol(UDAT_SHORT_MONTHS, i, n.ShortMonths[i]);
  }
  // The library counts days from 1 (Sunday).
  for (int i = 0; i < 7; ++i) {
    symbol(UDAT_WEEKDAYS, i + 1, n.Days[i]);
    symbol(UDAT_SHORT_WEEKDAYS, i + 1, n.ShortDays[i]);
  }
  // The names have been copied out through buf by now, so nothing in n refers to the formatter any
  // longer.
  udat_close(fmt);
  return n;
}

// Shifts the values to what the C library expects: years from 1900, months from 0. tm_yday and
// tm_isdst stay 0, so a new format that uses the day of the year would need tm_yday filled in
// first.
std::tm ToTm(TDateTime D) {
  TSystemTime st = DateTimeToSysTime(D);
  std::tm tm{};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  tm.tm_wday = st.wDayOfWeek;
  return tm;
}

// Day and month names follow the C locale the process has set, and the result is read as UTF-8.
// Text that does not fit 256 bytes makes strftime return 0, which gives an empty string.
std::u16string StrFTime(const char *Format, const std::tm &Tm) {
  char buf[256];
  std::size_t n = std::strftime(buf, sizeof buf, Format, &Tm);
  return Ascii(std::string(buf, n));
}

// A format of the runtime's date-time notation: yyyy, yy, mmmm, mmm, mm, m,
// dddd, ddd, dd, d, hh, h, nn, n, ss, s, am/pm; quoted text is copied.
std::u16string FormatPicture(const std::u16string &F, const std::tm &Tm,
                             const TDateNames &Names = EnglishDateNames()) {
  std::u16string out;
  // Pads to two digits: 7 gives "07", 12 stays "12".
  auto two = [](int v) { return Ascii((v < 10 ? "0" : "") + std::to_string(v)); };
  bool pm = Tm.tm_hour >= 12;
  std::size_t i = 0;
  // Length of the run of letter c at position i, capitals included, so "MMmm" counts as four. It
  // does not move i; the loop adds the length at its end.
  auto run = [&](char16_t c) {
    std::size_t k = i;
    while (k < F.size() && (F[k] | 0x20) == c) ++k;
    return k - i;
  };
  // Found out before the loop because the marker usually stands after the hours it affects: in
  // "h:nn tt" the h is written first and must already know about the 12-hour clock.
  bool twelve = F.find(u"am/pm") != std::u16string::npos || F.find(u"AM/PM") != std::u16string::npos ||
                F.find(u"tt") != std::u16string::npos;
  bool lastWasHour = false;
  while (i < F.size()) {
    char16_t c = F[i];
    // Setting bit 0x20 turns a capital ASCII letter into its small one. It alters some other
    // characters too, so the letter range is checked below and the original c is what gets copied.
    char16_t lc = c | 0x20;
    if (c == u'\'' || c == u'"') {
      // Text in quotes is copied without the quotes, and the other kind of quote inside it is
      // ordinary text. Without a closing quote everything to the end is copied.
      std::size_t close = F.find(c, i + 1);
      if (close == std::u16string::npos) close = F.size();
      out.append(F, i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    // Has to be tested before the letter runs; otherwise each m of the marker would be written as
    // a month or as minutes.
    if (F.compare(i, 5, u"am/pm") == 0 || F.compare(i, 5, u"AM/PM") == 0) {
      out += pm ? u"PM" : u"AM";
      i += 5;
      continue;
    }
    if (c == u't' && i + 1 < F.size() && F[i + 1] == u't') {
      out += pm ? u"PM" : u"AM";
      i += 2;
      continue;
    }
    // Characters that are not letters get a length of 0; the last branch copies them and sets the
    // length to 1, without which the loop would never advance.
    std::size_t n = (lc >= u'a' && lc <= u'z') ? run(lc) : 0;
    if (lc == u'y') {
      // One or two letters give the year within the century, three or more the full year: for 1995
      // "yy" gives 95 and "yyyy" gives 1995.
      out += n <= 2 ? two(Tm.tm_year % 100) : Ascii(std::to_string(Tm.tm_year + 1900));
    } else if (lc == u'm' && !lastWasHour) {
      if (n >= 4)
        out += Names.Months[Tm.tm_mon % 12];
      else if (n == 3)
        out += Names.ShortMonths[Tm.tm_mon % 12];
      else
        out += n == 2 ? two(Tm.tm_mon + 1) : Num(Tm.tm_mon + 1);
    } else if (lc == u'd') {
      if (n >= 4)
        out += Names.Days[Tm.tm_wday % 7];
      else if (n == 3)
        out += Names.ShortDays[Tm.tm_wday % 7];
      else
        out += n == 2 ? two(Tm.tm_mday) : Num(Tm.tm_mday);
    } else if (lc == u'h') {
      int h = Tm.tm_hour;
      // On the 12-hour clock hours 0 and 12 are both written as 12, and 15 becomes 3.
      if (twelve) h = h % 12 == 0 ? 12 : h % 12;
      out += n >= 2 ? two(h) : Num(h);
    } else if (lc == u'n' || (lc == u'm' && lastWasHour)) {
      // Minutes can be written with n anywhere, or with m when it follows the hours.
      out += n >= 2 ? two(Tm.tm_min) : Num(Tm.tm_min);
    } else if (lc == u's') {
      out += n >= 2 ? two(Tm.tm_sec) : Num(Tm.tm_sec);
    } else {
      // A letter without a meaning, or any other character, is copied one at a time.
      out += c;
      n = 1;
    }
    // Decides whether a later m means minutes or month. An h sets the mark; colons, blanks and the
    // minutes themselves keep it; anything else clears it. In "hh:mm dd.mm" the first mm is
    // minutes, dd clears the mark, and the second mm is the month. Quoted text and am/pm markers
    // skip this step and leave the mark as it was, so "h':'mm" also gives minutes.
    if (lc == u'h') lastWasHour = true;
    else if (lc != u':' && lc != u' ' && !(lc == u'm' && lastWasHour)) lastWasHour = false;
    i += n;
  }
  return out;
}

// One parameter is a picture, two are a picture and a language. No parameter, or more than two,
// gives the fixed format of the kind.
std::u16string FormatDate(TDateTime D, TDateKind Kind, TParams &Params) {
  std::tm tm = ToTm(D);
  if ((Kind == dkDate || Kind == dkTime || Kind == dkTimeLong) && Params.Count() == 1)
    return FormatPicture(Params.Get(0), tm);
  // A picture and a language: the names are the language's locale's; the
  // user's default locale (1024) keeps the program's own.
  if ((Kind == dkDate || Kind == dkTime || Kind == dkTimeLong) && Params.Count() == 2) {
    const std::uint32_t lcid = TemplateLocaleServices().LocaleOfLanguage(TrimW(Params.Get(1)));
    return lcid == 1024 ? FormatPicture(Params.Get(0), tm) : FormatPicture(Params.Get(0), tm, LocaleDateNames(lcid));
  }
  switch (Kind) {
  case dkDate: return StrFTime("%A, %d %B %Y", tm);
  case dkDateShort: return StrFTime("%x", tm);
  case dkDateEn: {
    // The two values index the English name tables below, so a date that converted badly has to be
    // stopped here.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_wday < 0 || tm.tm_wday > 6) return u"Error in date";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s, %s %d, %4.4d", kEnglishDays[tm.tm_wday], kEnglishMonths[tm.tm_mon],
                  tm.tm_mday, tm.tm_year + 1900);
    return Ascii(buf);
  }
  case dkTime: return StrFTime("%H:%M", tm);
  case dkTimeLong: return StrFTime("%H:%M:%S", tm);
  // A picture is used instead of strftime so that AM and PM stay English in every locale: 15:04:05
  // gives "3:04:05 PM".
  case dkTimeLongEn: return FormatPicture(u"h':'mm':'ss tt", tm);
  case dkDow: return StrFTime("%A", tm);
  }
  return std::u16string();
}

// Slot < 0: the current moment. EmptyWithoutOriginal: nothing when no
// original was assigned.
THandler DateMacro(std::int32_t Slot, TDateKind Kind, bool EmptyWithoutOriginal) {
  return [=](TTemplateProcessor &P, const std::u16string &, TParams &Params) -> std::u16string {
    // Tested when the macro runs, not when it is registered, as one table can serve processors
    // with and without an original.
    if (EmptyWithoutOriginal && !P.HasOriginal) return std::u16string();
    TDateTime d = Slot < 0 ? 0 : P.GetFloat(Slot);
    // A value below 1 counts as not set and is replaced by the current local time. That also
    // covers the 0 chosen for a negative Slot.
    if (d < 1) d = NowLocal();
    return FormatDate(d, Kind, Params);
  };
}

// ---- Comparisons

bool IsOperatorChar(char16_t c) { return c == u' ' || c == u'!' || c == u'<' || c == u'=' || c == u'>'; }

// -1 never, else the set of outcomes (bit 0 less, 1 equal, 2 greater) for which the operator holds.
int OperatorMask(const std::u16string &Op) {
  // Each operator is two characters long; one typed as a single character is padded with a blank
  // before the search. A mask is the sum of the outcomes accepted: "<=" is 1 + 2 = 3, "<>" is 1 +
  // 4 = 5.
  struct TOp {
    const char16_t *Text;
    int Mask;
  };
  static const TOp kOps[] = {
      {u"= ", 2}, {u"==", 2}, {u" =", 2}, {u"<>", 5}, {u"><", 5}, {u"! ", 5}, {u"!!", 5}, {u"!=", 5},
      {u"=!", 5}, {u" !", 5}, {u"< ", 1}, {u"<<", 1}, {u" <", 1}, {u"> ", 4}, {u">>", 4}, {u" >", 4},
      {u"<=", 3}, {u"=<", 3}, {u"!>", 3}, {u">!", 3}, {u">=", 6}, {u"=>", 6}, {u"!<", 6}, {u"<!", 6},
  };
  for (const auto &o : kOps)
    if (Op == o.Text) return o.Mask;
  // With no bit set, no outcome is accepted, so a pair that is not in the table makes the
  // condition false for any two values.
  return 0;
}

// More lenient than ParseWhole: it accepts fractions, ignores what follows the number and gives 0
// for text without one. "12 kg" reads as 12, "abc" as 0.
double ReadNumber(const std::u16string &S) {
  std::string a = UnicodeToCodePage(TrimW(S), CP_UTF8);
  return std::strtod(a.c_str(), nullptr);
}

// Compares code units after optional lower-casing, not by the sorting rules of a language. The
// result is exactly -1, 0 or 1, because EvaluateCondition turns it into a bit number.
int CompareTexts(const std::u16string &A, const std::u16string &B, bool CaseSensitive) {
  const std::u16string a = CaseSensitive ? A : LowerCaseW(A);
  const std::u16string b = CaseSensitive ? B : LowerCaseW(B);
  return a < b ? -1 : (a == b ? 0 : 1);
}

// ---- Text

// True when the line holds an e-mail address or a web address.
bool LineHasLink(const std::u16string &Line) {
  std::u16string lower = LowerCaseW(Line);
  // These marks are enough by themselves, wherever they stand in the line and in any case.
  for (const char16_t *mark : {u"://", u"www.", u"mailto:"})
    if (lower.find(mark) != std::u16string::npos) return true;
  // Every "@" is tried, since an early one may stand alone. It counts when a word character comes
  // directly before it and the run after it holds a dot, so "3 @ 5.30" is no address because of
  // the blanks.
  for (std::size_t at = Line.find(u'@'); at != std::u16string::npos; at = Line.find(u'@', at + 1)) {
    auto word = [](char16_t c) {
      return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.' ||
             c == u'_' || c == u'-' || c == u'+';
    };
    if (at == 0 || !word(Line[at - 1])) continue;
    std::size_t k = at + 1;
    bool dot = false;
    while (k < Line.size() && word(Line[k])) dot |= Line[k++] == u'.';
    if (k > at + 1 && dot) return true;
  }
  return false;
}

std::vector<std::u16string> SplitLines(const std::u16string &Text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // The loop runs one step past the last character so that the piece after the last break is
  // stored too. Empty text therefore gives one empty line, and text ending in a break gives an
  // empty last line.
  for (std::size_t i = 0; i <= Text.size(); ++i) {
    if (i == Text.size() || Text[i] == u'\r' || Text[i] == u'\n') {
      lines.push_back(Text.substr(start, i - start));
      if (i < Text.size() && Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

// Source is kept inside the handler and called on each run, so the text is the one the processor
// holds at that moment. Without a parameter the text is returned uncut.
THandler TextWithLimit(std::function<std::u16string(TTemplateProcessor &)> Source) {
  return [=](TTemplateProcessor &P, const std::u16string &, TParams &Params) {
    std::u16string text = Source(P);
    return Params.Count() > 0 ? templates::LimitTextLines(text, Params.Get(0)) : text;
  };
}

THandler SetFlag(std::int32_t Slot, bool Value) {
  return [=](TTemplateProcessor &P, const std::u16string &, TParams &) {
    P.SetBool(Slot, Value);
    return std::u16string();
  };
}
// Unlike SetFlag it stores a number; the option macros below pass 1 for on and -1 for off.
THandler SetTri(std::int32_t Slot, int Value) {
  return [=](TTemplateProcessor &P, const std::u16string &, TParams &) {
    P.SetInt(Slot, Value);
    return std::u16string();
  };
}
THandler ValueOf(std::int32_t Slot) {
  return [=](TTemplateProcessor &P, const std::u16string &, TParams &) { return P.GetWStr(Slot); };
}

std::mt19937 &Random() {
  // One generator per thread, seeded on its first use there, so no lock is needed.
  thread_local std::mt19937 rng{std::random_device{}()};
  return rng;
}
// Gives 0 to Limit - 1. Limit has to be at least 1, because the distribution needs an upper bound
// that is not below its lower one.
long long RandomBelow(long long Limit) {
  std::uniform_int_distribution<long long> d(0, Limit - 1);
  return d(Random());
}
// Writes the low 32 bits as eight capital hexadecimal digits: 255 gives "000000FF".
std::u16string Hex8(unsigned long long V) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.8llX", V & 0xFFFFFFFFull);
  return Ascii(buf);
}

// Nothing for 0, "Re: " for 1 and, for instance, "Re[3]: " for 3.
std::u16string ReplyPrefix(int Count) {
  if (Count <= 0) return std::u16string();
  if (Count == 1) return u"Re: ";
  return u"Re[" + Num(Count) + u"]: ";
}


// ---- Files

std::u16string InFolder(TTemplateProcessor &P, const std::u16string &Name) {
  if (!Name.empty() && Name[0] == u'/') return Name;
  std::u16string dir = P.GetDefaultFileDir();
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  return dir + Name;
}

// The files a specification names: one file, or with "*" or "?" every
// matching file that is not a folder or hidden, in the order the folder
// lists them; a leading ">" keeps only the most recently written one.
std::vector<std::u16string> MatchingFiles(TTemplateProcessor &P, std::u16string Spec, bool &Wild) {
  bool newest = !Spec.empty() && Spec[0] == u'>';
  if (newest) Spec.erase(0, 1);
  std::u16string path = InFolder(P, TrimW(Spec));
  // Reported to the caller, and decides below whether the folder is read at all.
  Wild = path.find_first_of(u"*?") != std::u16string::npos;
  std::vector<std::u16string> out;
  // A plain name is returned without looking whether the file exists; the callers deal with a
  // missing one. The ">" has no effect here, as there is nothing to choose from.
  if (!Wild) {
    out.push_back(path);
    return out;
  }
  namespace fs = std::filesystem;
  std::string full = UnicodeToCodePage(path, CP_UTF8);
  // Only the last part of the path is a pattern. Wildcards in a folder name are not expanded,
  // since that part is opened literally.
  std::size_t slash = full.rfind('/');
  std::string dir = slash == std::string::npos ? "." : full.substr(0, slash);
  std::string mask = slash == std::string::npos ? full : full.substr(slash + 1);
  std::error_code ec;
  std::string best;
  fs::file_time_type bestTime{};
  std::size_t seen = 0;
  // The calls with an error code do not throw: a folder that is missing or cannot be read gives an
  // empty list. The count bounds the work in very large folders to 100000 entries, including those
  // that do not match.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end && seen < 100000; it.increment(ec), ++seen) {
    std::string name = it->path().filename().string();
    // The pattern ignores case, so "*.TXT" finds "a.txt". Names with a leading dot are skipped
    // even when the pattern would match them.
    if (name.empty() || name[0] == '.' || fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    std::string p = dir + "/" + name;
    if (newest) {
      fs::file_time_type t = it->last_write_time(e2);
      // The first match is taken whatever its time; after that only a strictly newer file replaces
      // it, so of two files with equal times the one listed first stays.
      if (best.empty() || t > bestTime) {
        best = p;
        bestTime = t;
      }
    } else {
      out.push_back(CodePageToUnicode(p, CP_UTF8));
    }
  }
  if (newest && !best.empty()) out.push_back(CodePageToUnicode(best, CP_UTF8));
  return out;
}

std::u16string BaseName(const std::u16string &Path) {
  std::size_t slash = Path.rfind(u'/');
  return slash == std::u16string::npos ? Path : Path.substr(slash + 1);
}

// The texts of the files of parameter 1, each as read; errors in the text.
std::u16string ReadFilesOf(TTemplateProcessor &P, TParams &Params) {
  // Comes before anything else, so a restricted processor does not even learn from an error text
  // whether a file exists.
  if (P.IsRestricted()) return std::u16string();
  // HINT in the place of the character set means that nothing is read and nothing is inserted.
  if (UpperCaseW(TrimW(Params.Get(1))) == u"HINT") return std::u16string();
  bool wild = false;
  std::u16string out;
  // 8-bit files without a byte-order mark are read in the character set
  // named (non-ASCII characters of the name as "?"), else in the
  // processor's code page.
  std::string charset;
  for (char16_t c : TrimW(Params.Get(1))) charset += c < 0x80 ? static_cast<char>(c) : '?';
  TAbstractXLAT *xlat = charset.empty() ? nullptr : GetXlatByName(charset);
  for (const auto &f : MatchingFiles(P, Params.Get(0), wild)) {
    std::u16string text;
    std::string bytes;
    int error = 0;
    if (ReadFileToStrA(f, bytes, error) == 0) {
      // The failure becomes part of the text and the loop goes on, so one unreadable file does not
      // suppress the others.
      out += u" < " + CodePageToUnicode(std::strerror(error), CP_UTF8) + u" (" + f + u") >";
      continue;
    }
    // A byte-order mark, UTF-16 in either byte order or UTF-8, outranks both the named character
    // set and the code page. The file is then left to ReadTextFileW.
    const bool bom = (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                            (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) ||
                     bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    // The order is: the named set if a converter was found for it, then the processor's code page
    // unless it is 0, then ReadTextFileW, which reads the file anew. A name without a converter
    // thus falls through to the code page.
    if (!bom && xlat) {
      bool bad = false;
      out += xlat->ToUnicodeEx(bytes, bad);
    } else if (!bom && P.GetCodePage() != 0) {
      out += CodePageToUnicode(bytes, P.GetCodePage());
    } else if (ReadTextFileW(f, text, error) != 0) {
      if (!text.empty() && text[0] == u'\uFEFF') text.erase(0, 1);  // the mark is not text
      out += text;
    }
  }
  return out;
}

// ---- Regular expressions

// The match of Pattern in Subject (CR LF as LF): sub-pattern Group, or when
// Group < 0 sub-pattern 1 of a pattern with groups, else the whole match.
std::u16string RegExpMatch(const std::u16string &Pattern, std::u16string Subject, int Group) {
  // Patterns see LF as the only line break, so "$" matches directly after the last visible
  // character of a line. The result gets CR LF back further down, also where the subject had a
  // bare LF.
  ReplaceAllW(u"\r\n", u"\n", Subject);
  TPcre re;
  // Matching ignores case, a dot also matches line breaks, and "^" and "$" work at each line.
  re.SetPattOptions(TPattOptions{poCaseless, poDotAll, poMultiline, poUTF8});
  re.SetPattern(UnicodeToCodePage(Pattern, CP_UTF8));
  // A pattern that does not compile puts its error message into the text, where the writer of the
  // template can see it. A failure while matching gives nothing instead.
  if (!re.Study()) return u" *** Error: " + CodePageToUnicode(re.ErrMsg(), CP_UTF8) + u" ***";
  std::string subject = UnicodeToCodePage(Subject, CP_UTF8);
  int count = 0;
  try {
    count = re.Match(subject);
  } catch (const ERegExp &) {
    return std::u16string();
  }
  if (count <= 0) return std::u16string();
  // "No (\d+)" on "No 15" gives "15", while "No \d+" has no group and gives "No 15". A Group of 0
  // or more is used as passed.
  if (Group < 0) Group = re.CaptureCount() > 0 ? 1 : 0;
  std::u16string m = CodePageToUnicode(re.GetMatch(Group), CP_UTF8);
  ReplaceAllW(u"\n", u"\r\n", m);
  return m;
}

// Turns CR LF into LF by dropping each CR; a CR without LF disappears as well.
std::u16string WithoutCR(std::u16string S) {
  std::erase(S, u'\r');
  return S;
}


// ---- Program and system

// The n-th number of the kernel release ("6.1.0-18-amd64": 6, 1, 0).
std::u16string KernelReleaseNumber(int N) {
  std::u16string text = GetWindowsVersionText();
  std::size_t p = text.find(u"Linux ");
  std::u16string release = p == std::u16string::npos ? text : text.substr(p + 6);
  std::size_t i = 0;
  for (int k = 0; k <= N; ++k) {
    while (i < release.size() && !(release[i] >= u'0' && release[i] <= u'9')) ++i;
    std::size_t start = i;
    while (i < release.size() && release[i] >= u'0' && release[i] <= u'9') ++i;
    if (k == N) return start == i ? u"0" : release.substr(start, i - start);
    // Only numbers joined by dots count. For "5.10-rc1" and N = 2 the 10 is followed by "-", so
    // the result is 0 and not the 1 of "rc1".
    if (i >= release.size() || release[i] != u'.') return u"0";
  }
  return u"0";
}

std::u16string NamedUIText(const std::u16string &Name) {
  std::u16string text = InterfaceServices().GetNamedUIString(Name);
  // A missing string is shown by name in the text rather than left out, so a misspelt name can be
  // noticed.
  return text.empty() ? Name + u" not found in lng pack " : text;
}

// ---- Clipboard

class TNoClipboard : public ITemplateClipboard {
public:
  std::u16string GetText() override { return std::u16string(); }
  void SetText(const std::u16string &) override {}
};
TNoClipboard gNoClipboard;
// Not owned, and never null: it refers either to gNoClipboard or to the object last set.
ITemplateClipboard *gClipboard = &gNoClipboard;

// ---- Address-book fields

struct TABField {
  // Several names may lead to one attribute, such as ZIP and POSTCODE. The numbers are passed to
  // GetIdxAttr, except -100, which AddressBookField handles itself through GetIdxEmail.
  const char16_t *Name;
  int Attribute;
};
const TABField kABFields[] = {
    {u"NAME", -1},        {u"FIRSTNAME", -2},   {u"FNAME", -2},       {u"LASTNAME", -3},   {u"LNAME", -3},
    {u"MIDDLENAME", -4},  {u"MNAME", -4},       {u"GROUP", -5},       {u"GROUPS", -5},     {u"HANDLE", -7},
    {u"SEX", -9},         {u"GENDER", -9},      {u"EMAIL", -100},     {u"HOMEADDR", 0},    {u"ADDR", 0},
    {u"HOMECITY", 1},     {u"CITY", 1},         {u"HOMESTATE", 2},    {u"STATE", 2},       {u"PROVINCE", 2},
    {u"HOMEZIP", 3},      {u"ZIP", 3},          {u"POSTCODE", 3},     {u"HOMECOUNTRY", 4}, {u"COUNTRY", 4},
    {u"HOMEPHONE", 5},    {u"PHONE", 5},        {u"HOMEFAX", 6},      {u"FAX", 6},         {u"HOMEMOBILE", 7},
    {u"MOBILE", 7},       {u"HOMEPAGE", 8},     {u"PAGE", 8},         {u"COMPANY", 9},     {u"BUSCOMPANY", 9},
    {u"BUSADDR", 10},     {u"BUSCITY", 11},     {u"BUSSTATE", 12},    {u"BUSPROVINCE", 12}, {u"BUSZIP", 13},
    {u"BUSPOSTCODE", 13}, {u"BUSCOUNTRY", 14},  {u"BUSJOB", 15},      {u"JOB", 15},        {u"BUSDEPT", 16},
    {u"DEPT", 16},        {u"BUSOFFICE", 17},   {u"OFFICE", 17},      {u"BUSPHONE", 18},   {u"BUSFAX", 19},
    {u"BUSPAGER", 20},    {u"BUSPAGE", 21},     {u"MEMO", 22},        {u"BIRTHDAY", 26},   {u"NAMEPREFIX", 27},
    {u"NAMESUFFIX", 28},  {u"CHARSET", 29},
};

std::u16string AddressBookField(TTemplateProcessor &P, const std::u16string &Rest, TParams &Params) {
  struct TSource {
    const char16_t *Prefix;
    std::int32_t Slot;
  };
  // No prefix is the beginning of another, so at most one row fits and their order does not
  // matter. For "OFROMCITY" the row OFROM fits and "CITY" is looked up as the field.
  static const TSource kSources[] = {{u"TO", tvTo},          {u"OFROM", tvOrigFrom}, {u"OREPLY", tvOrigReplyTo},
                                     {u"OTO", tvOrigTo},     {u"FROM", tvFrom},      {u"REPLY", tvReplyTo}};
  std::u16string upper = UpperCaseW(Rest);
  // The first parameter is what the macro gives when the field, the address, the contact or the
  // value is missing.
  std::u16string fallback = Params.Get(0);
  for (const auto &s : kSources) {
    std::u16string prefix = s.Prefix;
    if (upper.compare(0, prefix.size(), prefix) != 0) continue;
    std::u16string field = upper.substr(prefix.size());
    const TABField *found = nullptr;
    for (const auto &f : kABFields)
      if (field == f.Name) found = &f;
    if (!found) return fallback;
    std::u16string address = P.GetAddrSplitPart(s.Slot, 0, 0);
    if (address.empty()) return fallback;
    // The contact found last is kept with its address, so a template that uses several fields of
    // one person searches once. A failed search leaves a null item, which makes the next macro
    // search again.
    if (!P.LastAddrItem || P.GetWStr(tvLastABAddress) != address) {
      try {
        // An exception from the address book is treated like an unknown address, so the template
        // goes on with the fallback.
        P.LastAddrItem = P.AddressBook->FindAddress(address);
      } catch (...) {
        P.LastAddrItem = nullptr;
      }
      P.SetWStr(tvLastABAddress, address);
    }
    if (!P.LastAddrItem) return fallback;
    std::u16string value;
    if (found->Attribute == -100) {
      // For EMAIL the first parameter is a number, not a fallback: 3 asks the contact for entry 3,
      // and anything above 1000 is cut to 1000.
      long long n = WholeOr(fallback, 0);
      if (n > 0)
        value = P.LastAddrItem->GetIdxEmail(static_cast<int>(std::min<long long>(n, 1000)));
      else
        value = Params.Count() > 1 ? Params.Get(1) : std::u16string(u" ");
      // A single blank stands for no value and is returned as empty text.
      if (value == u" ") value.clear();
      return value;
    }
    value = P.LastAddrItem->GetIdxAttr(found->Attribute);
    return value.empty() ? fallback : value;
  }
  return fallback;
}

// The macros found by the pattern of their names.
std::u16string NamePatternMacro(TTemplateProcessor &P, const std::u16string &Name, TParams &Params) {
  if (Name.empty()) return std::u16string();
  std::u16string upper = UpperCaseW(Name);
  auto starts = [&](std::u16string_view Prefix) { return upper.compare(0, Prefix.size(), Prefix) == 0; };
  if (starts(u"HDR")) {
    std::u16string header = Name.substr(3);
    if (Params.Count() > 0) {
      P.SetHeader(header, TrimW(Params.Get(0)), false);
      return std::u16string();
    }
    std::int32_t slot = P.FindHeader(header, false);
    // FindHeader can give the slot of the header's name; the value lies at the same distance from
    // tvHeaderValue. Slot tvHeaderName + 3 thus becomes tvHeaderValue + 3. Slots outside that
    // range are read as they are, and a negative one means not found.
    if (slot >= tvHeaderName && slot < tvHeaderValue) slot += tvHeaderValue - tvHeaderName;
    return slot < 0 ? std::u16string() : P.GetWStr(slot);
  }
  if (starts(u"OHDR")) {
    std::int32_t slot = P.FindHeader(Name.substr(4), true);
    if (slot >= tvOrigHeaderName && slot < tvOrigHeaderValue) slot += tvOrigHeaderValue - tvOrigHeaderName;
    return slot < 0 ? std::u16string() : P.GetWStr(slot);
  }
  if (starts(u"_") || starts(u"VAR")) {
    // "_X" and "VARX" name the same variable X, so one to three characters are cut, depending on
    // the form.
    std::u16string var = Name.substr(upper[0] == u'_' ? 1 : 3);
    if (Params.Count() > 0) {
      std::u16string all;
      // All parameters are joined without a separator: "a" and "b" store "ab". This form creates
      // the variable if needed, while the reading form below does not.
      for (int k = 0; k < Params.Count(); ++k) all += Params.Get(k);
      std::int32_t idx = P.GetVarIndex(var, true);
      P.SetWStr(tvVarValue + idx, all);
      return std::u16string();
    }
    std::int32_t idx = P.GetVarIndex(var, false);
    if (idx >= 0) return P.GetWStr(tvVarValue + idx);
    bool ok = false;
    // A name that is no variable but a number from 1 to 999 reads that slot of the innermost
    // parameter set, so VAR2 gives parameter 2. A variable with that name has precedence.
    long long n = ParseWhole(var, ok);
    if (ok && n > 0 && n < 1000 && !P.fParams.empty() && P.fParams.back())
      return P.fParams.back()->GetWStr(static_cast<std::int32_t>(n));
    return std::u16string();
  }
  if (starts(u"AB")) return AddressBookField(P, Name.substr(2), Params);
  return RunPluginMacro(P, Name, Params);
}

// Registers one handler under several names. Each name gets its own copy, so a handler must not
// keep state of its own that the aliases are expected to share.
void Add(TMacroTable &T, std::initializer_list<const char16_t *> Names, THandler H) {
  for (const char16_t *n : Names) T.Add(n, {H});
}

}  // namespace

ITemplateClipboard &TemplateClipboard() { return *gClipboard; }
// The caller keeps ownership, and the object has to live until another one or null is set. Null
// brings back the clipboard that does nothing.
void SetTemplateClipboard(ITemplateClipboard *Clipboard) { gClipboard = Clipboard ? Clipboard : &gNoClipboard; }

namespace templates {

// Parameters 0 and 2 are compared with the operator in parameter 1; parameter 3 is the result when
// it holds and parameter 4 when it does not. If parameter 1 is not an operator, the short form
// applies.
std::u16string EvaluateCondition(TMacroParams &Params, bool Numeric, bool CaseSensitive) {
  std::u16string op = Params.Get(1);
  // The operator table holds two-character entries only, so "=" is looked up as "= ".
  if (op.size() == 1) op += u' ';
  bool isOp = op.size() == 2 &&
              ((IsOperatorChar(op[0]) && IsOperatorChar(op[1])) || ((op[0] == u' ') != (op[1] == u' ')));
  if (!isOp) {
    if (Numeric) return Params.Get(2);
    // The short form asks whether the first text is filled: with "x", "yes", "no" the result is
    // "yes", and with an empty first text it is "no".
    return Params.Get(0).empty() ? Params.Get(2) : Params.Get(1);
  }
  int mask = OperatorMask(op);
  int c = 0;
  if (Numeric) {
    double a = ReadNumber(Params.Get(0)), b = ReadNumber(Params.Get(2));
    c = a < b ? -1 : (a > b ? 1 : 0);
  } else {
    c = CompareTexts(Params.Get(0), Params.Get(2), CaseSensitive);
  }
  // The outcome -1, 0 or 1 becomes bit 0, 1 or 2. For 3 <= 5, c is -1, the bit is 1 and the mask 3
  // contains it, so it holds; for 7 <= 5 the bit is 4 and it does not.
  bool holds = (mask & (1 << (c + 1))) != 0;
  return holds ? Params.Get(3) : Params.Get(4);
}

// A positive limit keeps that many lines from the start, a negative one from the end. An L after
// the number also keeps each other line that holds a link, so "0L" leaves only those.
std::u16string LimitTextLines(const std::u16string &Text, const std::u16string &Limit) {
  std::u16string l = TrimW(Limit);
  bool links = !l.empty() && (l.back() == u'L' || l.back() == u'l');
  if (links) l.pop_back();
  bool ok = false;
  long long n = ParseWhole(l, ok);
  // A limit that is no number, including a lone "L", leaves the text whole.
  if (!ok) return Text;
  // Breaks at the end are removed for counting only; otherwise empty lines at the end would use up
  // the limit. If nothing has to be cut, the original text is returned with its breaks.
  std::u16string trimmed = TrimTrailingLineBreaks(Text);
  std::vector<std::u16string> lines = SplitLines(trimmed);
  long long count = static_cast<long long>(lines.size());
  if (std::llabs(n) >= count) return Text;
  std::u16string out;
  for (long long k = 0; k < count; ++k) {
    // With 5 lines and a limit of -2, lines with k >= 3 stay, which are the last two; with 2,
    // those with k < 2 stay.
    bool keep = n >= 0 ? k < n : k >= count + n;
    if (!keep && links) keep = LineHasLink(lines[static_cast<std::size_t>(k)]);
    if (keep) out += lines[static_cast<std::size_t>(k)] + u"\r\n";
  }
  return out;
}

// Lets a one-line parameter describe line breaks: \L is LF, \M is CR, \N is both, in either case,
// and a doubled backslash is one. Before any other character, or at the end, the backslash is
// kept.
std::u16string DecodeListSeparator(const std::u16string &S) {
  std::u16string r;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == u'\\' && i + 1 < S.size()) {
      char16_t n = S[i + 1];
      if (n == u'L' || n == u'l') { r += u'\n'; ++i; continue; }
      if (n == u'M' || n == u'm') { r += u'\r'; ++i; continue; }
      if (n == u'N' || n == u'n') { r += u"\r\n"; ++i; continue; }
      if (n == u'\\') { r += u'\\'; ++i; continue; }
    }
    r += S[i];
  }
  return r;
}

}  // namespace templates

void FillBuiltInMacroTable(TMacroTable &T) {
  using P_ = TTemplateProcessor;
  T.SetFallback({NamePatternMacro});

  // Text of the original and quoting.
  Add(T, {u"TEXT"}, [](P_ &P, const std::u16string &, TParams &Params) {
    // The HTML original decides the way: taken as text if the option says so, else offered to the
    // rich text extender, else the plain text is used. What the extender returns is not cut to the
    // line limit.
    const std::u16string html = P.GetWStr(tvOrigHtml);
    std::u16string text;
    if (!html.empty() && P.GetBool(tvOrigHtmlAsText)) text = html;
    else if (!html.empty() && P.fRTExtender && P.fRTExtender->MsgProcessText()) return P.fRTExtender->MsgProcessTextResult();
    else text = P.GetWStr(tvOrigText);
    return Params.Count() > 0 ? templates::LimitTextLines(text, Params.Get(0)) : text;
  });
  Add(T, {u"FULLTEXT", u"OTEXT"},
      TextWithLimit([](P_ &P) { return P.GetBool(tvUseFullText) ? P.GetWStr(tvFullText) : P.GetWStr(tvOrigText); }));
  Add(T, {u"QUOTES"}, [](P_ &P, const std::u16string &, TParams &Params) {
    // The extender gets the first chance for an HTML original, even when a text is passed as
    // parameter. QUOTESTEXT does the same work without asking it.
    if (P.fRTExtender && !P.GetWStr(tvOrigHtml).empty() && P.fRTExtender->MsgProcessQuteText())
      return P.fRTExtender->MsgProcessQuteTextResult();
    return P.QuoteText(Params.Count() > 0 ? Params.Get(0) : P.GetWStr(tvOrigText));
  });
  Add(T, {u"QUOTESTEXT"}, [](P_ &P, const std::u16string &, TParams &Params) {
    return P.QuoteText(Params.Count() > 0 ? Params.Get(0) : P.GetWStr(tvOrigText));
  });
  Add(T, {u"QUOTED"}, [](P_ &P, const std::u16string &, TParams &Params) { return P.QuoteText(Params.Get(0)); });
  Add(T, {u"HEADERS"}, ValueOf(tvOrigHeaders));
  Add(T, {u"QHEADERS"}, [](P_ &P, const std::u16string &, TParams &) { return P.QuoteText(P.GetWStr(tvOrigHeaders)); });
  Add(T, {u"TEXTSIZE", u"OTEXTSIZE"}, [](P_ &P, const std::u16string &, TParams &) {
    return Num(static_cast<long long>(P.GetWStr(tvOrigText).size()));
  });
  Add(T, {u"QUOTESTYLE"}, [](P_ &P, const std::u16string &, TParams &Params) {
    // The prefix is cleared along with the change, so one set earlier does not stay in force under
    // the new style.
    P.SetWStr(tvQuoteStyle, Params.Get(0));
    P.SetWStr(tvQuotePrefix, std::u16string());
    return std::u16string();
  });
  Add(T, {u"QUOTEEMPTYLINES"}, SetFlag(tvQuoteEmptyLines, true));
  Add(T, {u"QUOTESIGNATURE"}, SetFlag(tvQuoteSignature, true));

  // Addresses.
  struct TAddrSource {
    const char16_t *Prefix;
    std::int32_t Slot;
    bool WithIndex;
  };
  const TAddrSource sources[] = {{u"TO", tvTo, true},          {u"FROM", tvFrom, false},
                                 {u"REPLY", tvReplyTo, true},  {u"OTO", tvOrigTo, true},
                                 {u"OFROM", tvOrigFrom, false}, {u"OREPLY", tvOrigReplyTo, true}};
  // The position in this list is the Part number passed to AddressPart, so the order must stay
  // address, name, first, last. Combined with the sources it gives names such as TOADDR and
  // OREPLYLNAME.
  const char16_t *parts[] = {u"ADDR", u"NAME", u"FNAME", u"LNAME"};
  for (const auto &s : sources)
    for (int k = 0; k < 4; ++k)
      T.Add(std::u16string(s.Prefix) + parts[k], {AddressPart(s.Slot, k, s.WithIndex)});
  // Recipient lists grow with each use, while the single-valued headers below are replaced.
  // Handles are expanded only where the value is an address that people type.
  Add(T, {u"TO", u"TOLIST"}, ListMacro(tvTo, u"TO", lmAppend, true));
  Add(T, {u"CC", u"CCLIST"}, ListMacro(tvCC, u"CC", lmAppend, true));
  Add(T, {u"BCC", u"BCCLIST"}, ListMacro(tvBCC, u"BCC", lmAppend, true));
  Add(T, {u"FROM"}, ListMacro(tvFrom, u"FROM", lmReplace, true));
  Add(T, {u"REPLYTO"}, ListMacro(tvReplyTo, u"REPLY-TO", lmReplace, true));
  Add(T, {u"RETURNPATH"}, ListMacro(tvReturnPath, u"RETURN-PATH", lmReplace, false));
  Add(T, {u"ORGANIZATION", u"ORGANISATION", u"ORG"}, ListMacro(tvOrganization, u"ORGANIZATION", lmReplace, false));
  Add(T, {u"COMMENT", u"COMMENTS"}, ListMacro(tvComments, u"COMMENTS", lmReplace, false));
  Add(T, {u"MSGID"}, ListMacro(tvMessageID, u"MESSAGE-ID", lmReplace, false));
  // Without a header name: the character set is stored in its slot, but no header is checked or
  // reported as changed.
  Add(T, {u"CHARSET"}, ListMacro(tvCharset, nullptr, lmReplace, false));
  Add(T, {u"TOCOUNT"}, [](P_ &P, const std::u16string &, TParams &) { return CountOfAddresses(P.GetWStr(tvTo)); });
  Add(T, {u"REPLYCOUNT"},
      [](P_ &P, const std::u16string &, TParams &) { return CountOfAddresses(P.GetWStr(tvReplyTo)); });
  Add(T, {u"OTO", u"OTOLIST"}, ValueOf(tvOrigTo));
  Add(T, {u"OCC", u"OCCLIST"}, ValueOf(tvOrigCC));
  Add(T, {u"OBCC", u"OBCCLIST"}, ValueOf(tvOrigBCC));
  Add(T, {u"OORGANIZATION", u"OORGANISATION"}, ValueOf(tvOrigOrganization));
  Add(T, {u"OCOMMENT"}, ValueOf(tvOrigComments));
  Add(T, {u"ORETURNPATH"}, ValueOf(tvOrigReturnPath));
  Add(T, {u"OMSGID"}, ValueOf(tvOrigMessageID));
  Add(T, {u"OCHARSET"}, ValueOf(tvOrigCharset));
  Add(T, {u"INADDRESSBOOK"}, [](P_ &P, const std::u16string &, TParams &Params) -> std::u16string {
    std::u16string a = Params.Get(0);
    if (a.empty()) return u"0";
    std::u16string name, addr;
    // When no address can be split off, the whole parameter is looked up instead.
    SplitAddressW(a, name, addr);
    return P.AddressBook->FindAddress(addr.empty() ? a : addr) ? u"1" : u"0";
  });

  // Subject and headers.
  auto subjectSetter = [](std::int32_t Slot) -> THandler {
    return [=](P_ &P, const std::u16string &, TParams &Params) -> std::u16string {
      // The two macros differ only in the slot they read; setting goes through SetSubject in both
      // cases.
      if (Params.Count() == 0) return P.GetWStr(Slot);
      if (P.CantModifyHeader(u"SUBJECT")) return std::u16string();
      P.SetSubject(Params.Get(0), false);
      P.HeaderModified(u"SUBJECT");
      return std::u16string();
    };
  };
  Add(T, {u"SUBJECT", u"SUBJ"}, subjectSetter(tvSubjectNoPrefix));
  Add(T, {u"FULLSUBJECT", u"FULLSUBJ"}, subjectSetter(tvSubject));
  Add(T, {u"OSUBJ", u"OSUBJECT"},
      [](P_ &P, const std::u16string &, TParams &) { return StripReplyPrefix(P.GetWStr(tvOrigSubject)); });
  Add(T, {u"OFULLSUBJ", u"OFULLSUBJECT"}, ValueOf(tvOrigSubject));
  Add(T, {u"SINGLERE"}, [](P_ &P, const std::u16string &, TParams &) {
    P.SetBool(tvSingleRe, true);
    std::u16string s = P.GetWStr(tvSubject);
    // Also corrects the subject that is already there: "Re[3]: Hello" becomes "Re: Hello". A
    // subject from which nothing is stripped stays without a prefix.
    std::u16string bare = StripReplyPrefix(s);
    if (bare != s) P.SetSubject(u"Re: " + bare, false);
    return std::u16string();
  });
  auto replyCount = [](P_ &P) {
    int count = 0, pos = 0;
    // The count is reset when there is no prefix, so nothing the parser may have left in it is
    // used.
    if (!ParseReplyPrefix(P.GetWStr(tvOrigSubject), count, pos)) count = 0;
    return count;
  };
  Add(T, {u"REPLYCOUNTER", u"RECOUNT"}, [=](P_ &P, const std::u16string &, TParams &) {
    // The reply counts one more than the original: without a prefix there it is "Re: ", and after
    // "Re[2]: " it is "Re[3]: ". OREPLYCOUNTER gives the original's own.
    int c = replyCount(P) + 1;
    return ReplyPrefix(c);
  });
  Add(T, {u"OREPLYCOUNTER", u"ORECOUNT"},
      [=](P_ &P, const std::u16string &, TParams &) { return ReplyPrefix(replyCount(P)); });
  auto headerValue = [](bool Old) -> THandler {
    return [=](P_ &P, const std::u16string &, TParams &Params) -> std::u16string {
      std::int32_t slot = P.FindHeader(TrimW(Params.Get(0)), Old);
      std::int32_t names = Old ? tvOrigHeaderName : tvHeaderName;
      std::int32_t values = Old ? tvOrigHeaderValue : tvHeaderValue;
      // The same step from a name slot to its value slot as in NamePatternMacro, with the ranges
      // of the new or the original message.
      if (slot >= names && slot < values) slot += values - names;
      return slot < 0 ? std::u16string() : P.GetWStr(slot);
    };
  };
  Add(T, {u"HEADER"}, headerValue(false));
  Add(T, {u"OHEADER"}, headerValue(true));
  auto setHeader = [](bool DoAdd) -> THandler {
    return [=](P_ &P, const std::u16string &, TParams &Params) {
      std::u16string name = TrimW(Params.Get(0));
      // An empty name is ignored, and the value is brought to one line before it is stored.
      if (!name.empty()) P.SetHeader(name, OneLineText(Params.Get(1)), DoAdd);
      return std::u16string();
    };
  };
  Add(T, {u"SETHEADER"}, setHeader(false));
  Add(T, {u"ADDHEADER"}, setHeader(true));

  // Dates and times.
  struct TDateName {
    const char16_t *Suffix;
    TDateKind Kind;
  };
  const TDateName dates[] = {{u"DATE", dkDate},         {u"DATESHORT", dkDateShort},     {u"DATEEN", dkDateEn},
                             {u"TIME", dkTime},         {u"TIMELONG", dkTimeLong},       {u"TIMELONGEN", dkTimeLongEn},
                             {u"DOW", dkDow}};
  // Each entry gives three macros, for example DATE for now, ODATE for the date of the original
  // and ORCVDATE for its arrival.
  for (const auto &d : dates) {
    std::u16string s = d.Suffix;
    T.Add(s, {DateMacro(-1, d.Kind, false)});
    // Without an original, OTIME and OTIMELONG give the current time, while the other O and all
    // ORCV forms give nothing.
    bool currentWhenUnset = d.Kind == dkTime || d.Kind == dkTimeLong;
    T.Add(u"O" + s, {DateMacro(tvOrigDate, d.Kind, !currentWhenUnset)});
    T.Add(u"ORCV" + s, {DateMacro(tvOrigReceived, d.Kind, true)});
  }

  // Options for the message.
  Add(T, {u"CLEAR"}, SetFlag(tvClearText, true));
  Add(T, {u"ISSIGNATURE"}, SetFlag(tvIsSignature, true));
  struct TSwitch {
    std::initializer_list<const char16_t *> On, Off;
    std::int32_t Slot;
  };
  const TSwitch switches[] = {
      {{u"READCONFIRM", u"RCR"}, {u"NOREADCONFIRM", u"NORCR"}, tvReadConfirm},
      {{u"RCPTCONFIRM", u"RRQ"}, {u"NORCPTCONFIRM", u"NORRQ"}, tvRcptConfirm},
      {{u"USEPGP"}, {u"NOUSEPGP"}, tvUsePGP},
      {{u"USESMIME"}, {u"NOUSESMIME"}, tvUseSMIME},
      {{u"SIGNCOMPLETE"}, {u"NOSIGNCOMPLETE"}, tvSignComplete},
      {{u"ENCRYPTCOMPLETE"}, {u"NOENCRYPTCOMPLETE"}, tvEncryptComplete},
      {{u"SPLIT"}, {u"NOSPLIT"}, tvSplit},
  };
  for (const auto &s : switches) {
    Add(T, s.On, SetTri(s.Slot, 1));
    Add(T, s.Off, SetTri(s.Slot, -1));
  }
  Add(T, {u"PRIORITY"}, [](P_ &P, const std::u16string &, TParams &Params) {
    std::u16string v = UpperCaseW(TrimW(Params.Get(0)));
    char16_t c = v.empty() ? u'\0' : v[0];
    // Only the first character counts: "High" or "2" gives 10, "Low" or "0" gives -10, and
    // anything else, an empty parameter included, gives 0.
    P.SetInt(tvPriority, c == u'H' || c == u'2' ? 10 : (c == u'L' || c == u'0' ? -10 : 0));
    return std::u16string();
  });
  Add(T, {u"POSTPONE", u"DELAY"}, [](P_ &P, const std::u16string &, TParams &Params) {
    P.SetWStr(tvPostpone, Params.Get(0));
    return std::u16string();
  });
  Add(T, {u"EDITOR", u"SETEDITOR"}, [](P_ &P, const std::u16string &, TParams &Params) {
    long long v = WholeOr(Params.Get(0), 0);
    // The range is checked before the narrowing cast; a number outside it counts as 0.
    P.SetInt(tvEditorKind, v < -1000000 || v > 1000000 ? 0 : static_cast<std::int32_t>(v));
    return std::u16string();
  });
  Add(T, {u"WRAPJUSTIFY"}, SetFlag(tvWrapJustify, true));
  Add(T, {u"NOWRAPJUSTIFY"}, SetFlag(tvWrapJustify, false));
  Add(T, {u"ATTACHORIGINAL"}, SetFlag(tvAttachOriginal, true));
  Add(T, {u"NOATTACHORIGINAL"}, SetFlag(tvAttachOriginal, false));
  Add(T, {u"ATTACHORIGINALHEADER", u"ATTACHOHEADER"}, SetFlag(tvAttachOrigHeader, true));
  Add(T, {u"NOATTACHORIGINALHEADER", u"NOATTACHOHEADER"}, SetFlag(tvAttachOrigHeader, false));
  Add(T, {u"NOOATTACHMENTS", u"NOOATTACH", u"NOORIGINALATTACHMENTS"}, SetFlag(tvNoOrigAttachments, true));
  Add(T, {u"ATTACHORIGINALFILES", u"ATTACHOFILES"}, [](P_ &P, const std::u16string &, TParams &Params) {
    std::u16string v = Params.Get(0);
    std::u16string cur = P.GetWStr(tvAttachOrigFiles);
    // Entries collect with commas, so "1" and then "3" give "1,3". An empty parameter clears the
    // list.
    P.SetWStr(tvAttachOrigFiles, v.empty() ? v : (cur.empty() ? v : cur + u"," + v));
    return std::u16string();
  });

  // Attachments.
  Add(T, {u"ATTACHMENTS"}, [](P_ &P, const std::u16string &, TParams &Params) -> std::u16string {
    // Reading the list also records that the template has shown it, so this macro changes the
    // processor even though it returns text.
    P.SetBool(tvAttachmentsListed, true);
    // The separator is the second parameter, with its backslash codes decoded.
    std::u16string sep = Params.Count() > 1 ? templates::DecodeListSeparator(Params.Get(1)) : u", ";
    std::u16string r;
    if (!P.AttachmentsW.empty()) {
      for (std::size_t k = 0; k < P.AttachmentsW.size(); ++k) r += (k ? sep : u"") + P.AttachmentsW[k].Name;
    } else {
      r = P.GetWStr(tvAttachments);
    }
    return r.empty() ? u"<none>" : r;
  });
  Add(T, {u"OATTACHMENTS"}, [](P_ &P, const std::u16string &, TParams &) -> std::u16string {
    std::u16string r = P.GetWStr(tvOrigAttachments);
    return r.empty() ? u"<none>" : r;
  });
  Add(T, {u"ATTACHCOUNT"},
      [](P_ &P, const std::u16string &, TParams &) { return Num(static_cast<long long>(P.AttachmentsW.size())); });
  auto attachEntry = [](bool Size) -> THandler {
    return [=](P_ &P, const std::u16string &, TParams &Params) -> std::u16string {
      // Entries count from 0. A missing or unreadable number becomes -1 and so gives nothing.
      long long k = WholeOr(Params.Get(0), -1);
      if (k < 0 || k >= static_cast<long long>(P.AttachmentsW.size())) return std::u16string();
      const auto &a = P.AttachmentsW[static_cast<std::size_t>(k)];
      return Size ? Num(a.Size) : a.Name;
    };
  };
  Add(T, {u"ATTACHNAME"}, attachEntry(false));
  Add(T, {u"ATTACHSIZE"}, attachEntry(true));

  // Text functions and control.
  Add(T, {u"IF"}, [](P_ &, const std::u16string &, TParams &Params) {
    return templates::EvaluateCondition(Params, false, false);
  });
  Add(T, {u"IFCASE"}, [](P_ &, const std::u16string &, TParams &Params) {
    return templates::EvaluateCondition(Params, false, true);
  });
  Add(T, {u"IFN"}, [](P_ &, const std::u16string &, TParams &Params) {
    return templates::EvaluateCondition(Params, true, false);
  });
  Add(T, {u"REM"}, [](P_ &, const std::u16string &, TParams &) { return std::u16string(); });
  Add(T, {u"UPPER"}, [](P_ &, const std::u16string &, TParams &Params) { return UpperCaseW(Params.Get(0)); });
  Add(T, {u"LOWER"}, [](P_ &, const std::u16string &, TParams &Params) { return LowerCaseW(Params.Get(0)); });
  Add(T, {u"CAPITAL"}, [](P_ &, const std::u16string &, TParams &Params) { return CapitalizeWords(Params.Get(0)); });
  Add(T, {u"UCFIRST", u"CAPITALFIRST"}, [](P_ &, const std::u16string &, TParams &Params) {
    std::u16string s = Params.Get(0);
    if (!s.empty()) s = UpperCaseW(s.substr(0, 1)) + s.substr(1);
    return s;
  });
  Add(T, {u"COPY"}, [](P_ &, const std::u16string &, TParams &Params) -> std::u16string {
    std::u16string s = Params.Get(0);
    // Positions count from 1, so "template" from 3 with 2 characters gives "mp". A start below 1
    // is raised to 1, and a count past the end is cut by substr.
    long long start = std::max(1LL, WholeOr(Params.Get(1), 1));
    long long count = Params.Count() > 2 ? WholeOr(Params.Get(2), static_cast<long long>(s.size()))
                                         : static_cast<long long>(s.size());
    // The test of the start is needed because substr throws when it lies beyond the end of the
    // text.
    if (count <= 0 || start > static_cast<long long>(s.size())) return std::u16string();
    return s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
  });
  Add(T, {u"NEWLINE"}, [](P_ &, const std::u16string &, TParams &Params) {
    long long n = Params.Count() > 0 ? WholeOr(Params.Get(0), 1) : 1;
    std::u16string r;
    // At most 10000 breaks are written, whatever number is given; 0 and negative numbers write
    // none.
    for (long long k = 0; k < std::min(n, 10000LL); ++k) r += u"\r\n";
    return r;
  });
  Add(T, {u"CALC", u"CALCULATE"}, [](P_ &P, const std::u16string &, TParams &Params) {
    // The second expansion reads the text of the first, which may hold
    // macros written by others: it never gets the trusted macros.
    TTemplateProcessor *target = &P;
    std::unique_ptr<TTemplateProcessor> restricted;
    if (!P.IsRestricted()) {
      restricted = std::make_unique<TTemplateProcessor>(ttRestricted);
      // The copy carries over the state of P, so the inner text is expanded with the same values,
      // and it is destroyed when the handler returns. Changes made by macros in that text go to
      // the copy. A processor that is already restricted is used directly.
      restricted->Assign(&P);
      target = restricted.get();
    }
    std::u16string expr = target->Parse(Params.Get(0));
    try {
      return CalcExpression(expr, {}, {});
    } catch (const EExpTooComplex &) {
      return std::u16string();
    }
  });
  Add(T, {u"WRAPPED"}, [](P_ &P, const std::u16string &, TParams &Params) {
    int width = 70;
    std::u16string text;
    // With two parameters the first is the width, with one it is the text. A width outside 1 to
    // 10000 falls back to 70.
    if (Params.Count() >= 2) {
      long long w = WholeOr(Params.Get(0), 70);
      width = w < 1 || w > 10000 ? 70 : static_cast<int>(w);
      text = Params.Get(1);
    } else {
      text = Params.Get(0);
    }
    return TrimTrailingLineBreaks(WrapText(text, width, P.GetBool(tvWrapJustify)));
  });
  Add(T, {u"RANDOMNUMBER"}, [](P_ &, const std::u16string &, TParams &Params) -> std::u16string {
    constexpr long long kMax = 2147483647LL;
    if (Params.Count() == 0) return Hex8(static_cast<unsigned long long>(RandomBelow(kMax)));
    long long limit = WholeOr(Params.Get(0), 0);
    // 0 or an unreadable limit means the full range. A negative one is raised to 1, so the result
    // is then 0; a limit of 6 gives 0 to 5.
    if (limit == 0) limit = kMax;
    limit = std::clamp(limit, 1LL, kMax);
    long long v = RandomBelow(limit);
    return UpperCaseW(Params.Get(1)) == u"H" ? Hex8(static_cast<unsigned long long>(v)) : Num(v);
  });
  Add(T, {u"UNIQUEID"}, [](P_ &P, const std::u16string &, TParams &) {
    // Made on first use and kept in the processor, so each further use gives the same value.
    if (P.GetWStr(tvUniqueID).empty())
      P.SetWStr(tvUniqueID, Hex8(static_cast<unsigned long long>(RandomBelow(10737418) ^ (2 * RandomBelow(2147483647)))));
    return P.GetWStr(tvUniqueID);
  });
  Add(T, {u"FILENAME"}, [](P_ &, const std::u16string &, TParams &Params) {
    std::u16string s = Params.Get(0);
    std::u16string rep = Params.Get(1);
    char16_t r = rep.empty() ? u'_' : rep[0];
    // Control characters and the characters Windows forbids in file names are replaced by the
    // first character of the second parameter, or by "_".
    for (auto &c : s)
      if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = r;
    static const char16_t *const kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL", u"COM1", u"COM2", u"COM3",
                                               u"COM4", u"LPT1", u"LPT2", u"LPT3"};
    // Windows reserves the device names with any extension too, so only the part before the first
    // dot is compared: "con.txt" becomes "#con.txt", while "console.txt" stays.
    std::u16string stem = UpperCaseW(s.substr(0, s.find(u'.')));
    for (const char16_t *d : kDevices)
      if (stem == d) s = u"#" + s;
    if (!s.empty() && s.back() == u'.') s.back() = r;
    return s;
  });

  // Files and cookies; a received template reads no file.
  T.Add(u"INCLUDE", {[](P_ &P, const std::u16string &, TParams &Params) {
                       std::u16string text = ReadFilesOf(P, Params);
                       // The text read is expanded by the same processor, so variables set in the
                       // file are there for the rest of the template. PUT inserts the text without
                       // expanding it.
                       return text.empty() ? text : P.Parse(text);
                     },
                     true});
  Add(T, {u"PUT"}, [](P_ &P, const std::u16string &, TParams &Params) { return ReadFilesOf(P, Params); });
  Add(T, {u"ATTACH", u"ATTACHFILE"}, [](P_ &P, const std::u16string &, TParams &Params) -> std::u16string {
    if (P.IsRestricted()) return std::u16string();
    std::u16string errors;
    for (int k = 0; k < Params.Count(); ++k) {
      std::u16string spec = TrimW(Params.Get(k));
      if (spec.empty()) continue;
      bool wild = false;
      // Each parameter is a specification of its own, and its pattern may give many files or none.
      std::vector<std::u16string> files = MatchingFiles(P, spec, wild);
      bool any = false;
      for (const auto &f : files) {
        std::int64_t size = GetFileSize64(f);
        std::error_code ec;
        // A plain name comes back from MatchingFiles unchecked, so a missing file, shown by a
        // negative size, and a folder are sorted out here.
        if (size < 0 || std::filesystem::is_directory(UnicodeToCodePage(f, CP_UTF8), ec)) continue;
        any = true;
        bool known = false;
        // The same path is attached once even if several specifications match it; case is ignored
        // in this test.
        for (const auto &have : P.FilesToAttachW) known |= UpperCaseW(have) == UpperCaseW(f);
        if (!known) P.FilesToAttachW.push_back(f);
        std::u16string name = BaseName(f);
        bool listed = false;
        for (const auto &a : P.AttachmentsW) listed |= a.Name == name;
        // The entry in AttachmentsW lets ATTACHMENTS and ATTACHCOUNT, used later in the template,
        // already see the file.
        if (!listed) P.AttachmentsW.push_back({name, size});
      }
      // The message appears in the text when a specification gave no usable file. One whose files
      // were attached before counts as successful.
      if (!any) errors += FormatW(GetLngString(1892), {spec});
    }
    return errors;
  });
  // The account's vCard goes with the message (a received template cannot ask for it).
  Add(T, {u"ATTACHVCARD"}, [](P_ &P, const std::u16string &, TParams &) {
    if (!P.IsRestricted()) P.SetBool(tvAttachVCard, true);
    return std::u16string();
  });
  Add(T, {u"COOKIE", u"COOKIES"}, [](P_ &P, const std::u16string &, TParams &Params) -> std::u16string {
    if (P.IsRestricted()) return std::u16string();
    std::string charset;
    for (char16_t c : Params.Get(1)) charset += c < 0x80 ? static_cast<char>(c) : '?';
    std::u16string line = P.GetCookie(Params.Get(0), charset);
    std::u16string r;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Both characters of a pair are consumed together. A doubled backslash followed by n
      // therefore gives a backslash and an n, not a line break.
      if (line[i] == u'\\' && i + 1 < line.size() && line[i + 1] == u'\\') {
        r += u'\\';
        ++i;
      } else if (line[i] == u'\\' && i + 1 < line.size() && line[i + 1] == u'n') {
        r += u"\r\n";
        ++i;
      } else {
        r += line[i];
      }
    }
    return r;
  });

  // The clipboard; received templates neither read nor set it.
  Add(T, {u"CLIPBOARD", u"GETCLIPBOARD"}, [](P_ &P, const std::u16string &, TParams &) {
    return P.IsRestricted() ? std::u16string() : TemplateClipboard().GetText();
  });
  Add(T, {u"SETCLIPBOARD"}, [](P_ &P, const std::u16string &, TParams &Params) {
    if (!P.IsRestricted()) TemplateClipboard().SetText(Params.Get(0));
    return std::u16string();
  });
  Add(T, {u"QUOTECLIPBOARD", u"QCLIPBOARD"}, [](P_ &P, const std::u16string &, TParams &) {
    return P.IsRestricted() ? std::u16string() : P.QuoteText(TemplateClipboard().GetText());
  });

  // Regular expressions.
  Add(T, {u"REGEXPTEXT"}, [](P_ &P, const std::u16string &, TParams &Params) {
    return RegExpMatch(Params.Get(0), P.GetBodyTextLF(), -1);
  });
  Add(T, {u"REGEXPQUOTES"}, [](P_ &P, const std::u16string &, TParams &Params) {
    // Nothing found stays nothing; only a real match is handed on for quoting.
    std::u16string m = RegExpMatch(Params.Get(0), P.GetBodyTextLF(), -1);
    return m.empty() ? m : P.QuoteText(m);
  });
  Add(T, {u"SETPATTREGEXP"}, [](P_ &P, const std::u16string &, TParams &Params) {
    // Stored for REGEXPMATCH and SUBPATT, which have to come after this macro in the template. The
    // pattern is not compiled here, so a mistake in it shows only when one of them runs.
    P.SetWStr(tvRegExpPattern, Params.Get(0));
    return std::u16string();
  });
  Add(T, {u"REGEXPMATCH"}, [](P_ &P, const std::u16string &, TParams &Params) {
    // Matches the text at once and does not store it; SUBPATT still refers to the text given to
    // REGEXPBLINDMATCH.
    return RegExpMatch(P.GetWStr(tvRegExpPattern), WithoutCR(Params.Get(0)), -1);
  });
  Add(T, {u"REGEXPBLINDMATCH"}, [](P_ &P, const std::u16string &, TParams &Params) {
    // Only stores the text and matches nothing yet; each SUBPATT afterwards runs the stored
    // pattern on it again.
    P.SetWStr(tvRegExpSubject, WithoutCR(Params.Get(0)));
    return std::u16string();
  });
  Add(T, {u"SUBPATT"}, [](P_ &P, const std::u16string &, TParams &Params) -> std::u16string {
    long long n = WholeOr(Params.Get(0), -1);
    // 0 is the whole match and 1 the first sub-pattern. A negative number must stop here, because
    // RegExpMatch would take it as leave to choose the group itself.
    if (n < 0 || n > 1000) return std::u16string();
    return RegExpMatch(P.GetWStr(tvRegExpPattern), P.GetWStr(tvRegExpSubject), static_cast<int>(n));
  });

  // Program, system and environment.
  Add(T, {u"SOFTWAREVERSION", u"PELLAMVERSION"}, [](P_ &, const std::u16string &, TParams &Params) -> std::u16string {
    if (Params.Count() == 0) return GetProgramNameVersion();
    std::u16string item = UpperCaseW(TrimW(Params.Get(0)));
    if (item == u"COPYR") {
      std::u16string c = GetVersionInfoItem(2);
      ReplaceAllW(u"(C)", u"\u00A9", c);
      return c;
    }
    if (item == u"LNG") return FormatW(GetLngString(35), {GetVersionInfoItem(1)});
    if (item == u"WITHBITS") return FormatW(GetLngString(3576), {GetVersionInfoItem(1), GetProgramBits()});
    long long n = WholeOr(item, -1);
    // Other items are version fields 0 to 5 by number; anything else gives empty text.
    return n >= 0 && n <= 5 ? TrimW(GetVersionInfoItem(static_cast<int>(n))) : std::u16string();
  });
  Add(T, {u"SOFTWARENAMETITLE", u"PELLAMNAMETITLE"},
      [](P_ &, const std::u16string &, TParams &) { return GetProductName(); });
  Add(T, {u"SOFTWAREINTERNALNAME"}, [](P_ &, const std::u16string &, TParams &) { return GetInternalNameText(); });
  Add(T, {u"WINDOWSMAJORVERSION"}, [](P_ &, const std::u16string &, TParams &) { return KernelReleaseNumber(0); });
  Add(T, {u"WINDOWSMINORVERSION"}, [](P_ &, const std::u16string &, TParams &) { return KernelReleaseNumber(1); });
  Add(T, {u"WINDOWSBUILDNUMBER"}, [](P_ &, const std::u16string &, TParams &) {
    // Keeps the low 16 bits of the third kernel number: 300 stays 300, while 70000 would give
    // 4464.
    return Num(WholeOr(KernelReleaseNumber(2), 0) & 0xFFFF);
  });
  Add(T, {u"WINDOWSCSDVERSION"}, [](P_ &, const std::u16string &, TParams &) {
    std::u16string sp = TrimW(GetWindowsServicePackText());
    return sp.empty() ? GetWindowsVersionText() : sp;
  });
  Add(T, {u"WINDOWSPLATFORMNAME"}, [](P_ &, const std::u16string &, TParams &) { return GetWindowsPlatformName(); });
  Add(T, {u"LNG"}, [](P_ &, const std::u16string &, TParams &Params) { return NamedUIText(Params.Get(0)); });
  Add(T, {u"LANGRESOURCESTRING"}, [](P_ &, const std::u16string &, TParams &Params) -> std::u16string {
    std::u16string name = TrimW(Params.Get(0));
    if (name.empty()) return name;
    if (UpperCaseW(name) == u"DLALLRIGHTSRESERVED") return GetLngString(2364);
    return NamedUIText(name);
  });
  Add(T, {u"MSGBASEEXTENSION"},
      [](P_ &, const std::u16string &, TParams &) -> std::u16string { return IsStoreEncrypted() ? u".EPB" : u".PLB"; });
  Add(T, {u"MSGINDEXEXTENSION"}, [](P_ &, const std::u16string &, TParams &Params) -> std::u16string {
    std::u16string f = UpperCaseW(Params.Get(0));
    // The length is tested first, since the subtraction would wrap around for names shorter than
    // four characters.
    return f.size() >= 4 && f.compare(f.size() - 4, 4, u".EPB") == 0 ? u".EPN" : u".PLN";
  });
  Add(T, {u"EXPANDPATH"}, [](P_ &, const std::u16string &, TParams &Params) { return ExpandPathMacros(Params.Get(0)); });
  Add(T, {u"COLLAPSEPATH"},
      [](P_ &, const std::u16string &, TParams &Params) { return CollapsePathMacros(Params.Get(0)); });
  Add(T, {u"EVENT"}, ValueOf(281));
  Add(T, {u"TOTALPAGES"}, ValueOf(262));
  Add(T, {u"PAGENUMBER"}, ValueOf(263));
  Add(T, {u"QBODY"}, ValueOf(426));
  Add(T, {u"QTO"}, ValueOf(427));
  Add(T, {u"MEMO", u"OMEMO"}, [](P_ &P, const std::u16string &, TParams &) { return P.GetMsgMemo(); });
  Add(T, {u"SOFTWAREBITS", u"PELLAMBITS"}, [](P_ &, const std::u16string &, TParams &) { return Num(GetProgramBits()); });
  Add(T, {u"DEPSTATUSCAPTION"}, [](P_ &, const std::u16string &, TParams &) { return GetDepStatusCaption(); });
  Add(T, {u"MESSAGEPARKED"}, [](P_ &P, const std::u16string &, TParams &) -> std::u16string {
    // Gives "1" or empty text, not "0", so the result can be used directly as the first parameter
    // of IF. Without a message it is empty.
    return P.CMsg && (P.CMsg->BaseFlags & 0x08) ? u"1" : u"";
  });
  Add(T, {u"MSGURLID"}, [](P_ &P, const std::u16string &, TParams &) {
    return P.CMsg ? P.CMsg->MsgIDURL(false) : std::u16string();
  });
  Add(T, {u"INSERTPGPKEY"}, [](P_ &P, const std::u16string &, TParams &Params) {
    std::u16string key = TrimW(Params.Get(0));
    if (key.empty()) {
      std::u16string name;
      // Without a parameter the key is looked up by the address in From; the split writes that
      // address straight into key.
      SplitAddressW(P.GetWStr(tvFrom), name, key);
    }
    return CodePageToUnicode(TemplateEnvironment().PgpGetArmoredPubKey(key), CP_UTF8);
  });
  Add(T, {u"DOWNLOADIMGDIR"}, [](P_ &, const std::u16string &, TParams &) {
    std::u16string dir;
    int mode = 0, waiting = 0;
    // The call fills all three values at once, and this macro uses only the folder. The next two
    // work alike, except that DOWNLOADIMGWAITING gives 0 instead of nothing when the call reports
    // failure.
    return TemplateEnvironment().DownloadImageState(dir, mode, waiting) ? dir : std::u16string();
  });
  Add(T, {u"DOWNLOADIMGMODE"}, [](P_ &, const std::u16string &, TParams &) {
    std::u16string dir;
    int mode = 0, waiting = 0;
    return TemplateEnvironment().DownloadImageState(dir, mode, waiting) ? Num(mode) : std::u16string();
  });
  Add(T, {u"DOWNLOADIMGWAITING"}, [](P_ &, const std::u16string &, TParams &) {
    std::u16string dir;
    int mode = 0, waiting = 0;
    return Num(TemplateEnvironment().DownloadImageState(dir, mode, waiting) ? waiting : 0);
  });
  // A stored variable of the current account; not for received templates.
  Add(T, {u"ACCOUNTVAR"}, [](P_ &P, const std::u16string &, TParams &Params) -> std::u16string {
    if (P.IsRestricted()) return std::u16string();
    TUser *U = TemplateEnvironment().CurrentAccount();
    if (!U) return std::u16string();
    TDCVariableContainer *V = AccountFiles(*U).variables.get();
    // The result is empty when there is no current account or the account has no variables loaded.
    return V ? V->GetValue(Params.Get(0)) : std::u16string();
  });
}
