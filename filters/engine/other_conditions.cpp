/*
 * Tests a message on its attachments, size, addresses, age, dates, clock time, priority, colour,
 * flags or source folder, or tests the state of the screen saver. A condition is filled field by
 * field through SetFieldText, where an id is the hash of a field name, or at once through SetText
 * from fields parted by grave accents; GetFieldText and GetText lead back. Test then reads the
 * message source, and several conditions leave a text for the match with SetResult. Size, date and
 * flag conditions can also write themselves as IMAP search keys. OtherFilterClass finds a class
 * descriptor by number, and the descriptor carries the factory for new conditions.
 */
#include "filters/engine/other_conditions.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/ansi_strings.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "platform/utf.h"

// The colour condition asks this table for the default colour group and for group names, and the
// screen saver condition asks it whether the saver is active.
PL_HOOK_TABLE(TFilterConditionHooks, FilterConditionHooks)

namespace {

std::uint32_t Id(const char16_t *Name) { return FieldNameHash(Name); }
// Field names are hashed once here and compared as numbers afterwards. Classes share the ids but
// give them their own meaning: kGroup is a list of names in TMsgAddressGroupFilter and a colour
// number in TMsgColourFilter.
const std::uint32_t kPresence = Id(u"presence"), kMask = Id(u"mask"), kSign = Id(u"sign"), kSize = Id(u"size"),
                    kMatch = Id(u"match"), kAddr = Id(u"addr"), kBook = Id(u"book"), kGroup = Id(u"group"),
                    kAge = Id(u"age"), kType = Id(u"type"), kDate = Id(u"date"), kStart = Id(u"start"),
                    kEnd = Id(u"end"), kPriority = Id(u"priority"), kFlags = Id(u"flags"), kFolder = Id(u"folder");

// These sets differ only at the end: kFLSIMP adds mfcSelective to the five common contexts,
// kFLSIMX adds mfcIndex, and kFLSIM adds neither.
constexpr TMsgFilterContexts kFLSIMP{mfcFilters, mfcList, mfcSearch, mfcIMAP, mfcMover, mfcSelective};
constexpr TMsgFilterContexts kFLSIMX{mfcFilters, mfcList, mfcSearch, mfcIMAP, mfcMover, mfcIndex};
constexpr TMsgFilterContexts kFLSIM{mfcFilters, mfcList, mfcSearch, mfcIMAP, mfcMover};

// The factory stored in the class descriptors. Returning the base type gives every instance the
// same signature, and the caller owns the new object.
template <class T> std::unique_ptr<TBasicMsgFilter> Make() { return std::make_unique<T>(); }

std::u16string Dec(std::int64_t N) { return Utf8ToUtf16(std::to_string(N)); }
std::u16string Digit(bool B) { return B ? u"1" : u"0"; }

// A number field: false unless it is a decimal number from 0 to Max.
bool ReadNumber(const std::u16string &V, std::int64_t Max, std::int64_t &Out) {
  // The default of -1 lies outside the accepted range, so text that is no number fails just like a
  // negative one. Out is written only on success.
  const std::int64_t n = FieldNumber(V, -1);
  if (n < 0 || n > Max) return false;
  Out = n;
  return true;
}

// The fields of a text form, read one after the other.
class TFieldReader {
public:
  // Keeps a reference, so the text must outlive the reader. Each Next moves the position on, which
  // is why callers read their fields in separate statements and in the order GetText wrote them.
  explicit TFieldReader(const std::u16string &AText) : fText(AText) {}
  std::u16string Next() { return ReadTextField(fPos, fText); }
  std::int64_t Number(std::int64_t Def) { return FieldNumber(Next(), Def); }

private:
  const std::u16string &fText;
  std::size_t fPos = 0;
};

// Loading from text does not fail on a bad number: 0 to 2 are taken as they are, and anything
// else, such as 7, becomes mscLarger. The range check also keeps the value usable as an index in
// GetIMAPText of the date condition.
TMsgSizeCompare CompareOf(std::int64_t N) { return N >= 0 && N <= 2 ? static_cast<TMsgSizeCompare>(N) : mscLarger; }
TMsgKindOfDate KindOf(std::int64_t N, TMsgKindOfDate Def) {
  return N >= 0 && N <= 2 ? static_cast<TMsgKindOfDate>(N) : Def;
}

// Any kind but received and created means the moment of evaluation, so the message itself is not
// asked.
TDateTime TimeOfKind(TMsgSource &AMsg, TMsgKindOfDate Kind) {
  switch (Kind) {
    case mkdReceived: return AMsg.ReceivedTime();
    case mkdCreated: return AMsg.CreationTime();
    default: return NowLocal();
  }
}

TSystemTime Today() {
  TSystemTime t = DateTimeToSysTime(std::floor(NowLocal()));
  ClearSystemTimeTime(t);
  return t;
}

}  // namespace

std::string FormatImapDate(TDateTime Day) {
  // The month names are fixed in English because IMAP dates require them, whatever the locale. The
  // day has no leading zero: 5 March 2024 gives 5-Mar-2024.
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const TSystemTime t = DateTimeToSysTime(Day);
  // Keeps the index inside the table; a month outside 1 to 12 is written as Jan.
  const int m = t.wMonth >= 1 && t.wMonth <= 12 ? t.wMonth - 1 : 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d-%s-%4.4d", t.wDay, months[m], t.wYear);
  return buf;
}

namespace {

std::u16string HhMm(std::uint16_t H, std::uint16_t M) { return IntToStrZeroPadW(H, 2) + IntToStrZeroPadW(M, 2); }

// "hhmm" (or "h:mm") into hour and minute.
void ParseHhMm(const std::u16string &S, std::uint16_t &H, std::uint16_t &M) {
  int h = 0, m = 0;
  // Four digits are split by position, so 0930 gives 9 and 30. Other text goes to ParseTimePointW,
  // with hour and minute starting from zero.
  if (S.size() == 4 && IsDigitsW(S)) {
    h = (S[0] - u'0') * 10 + (S[1] - u'0');
    m = (S[2] - u'0') * 10 + (S[3] - u'0');
  } else {
    ParseTimePointW(S, h, m);
  }
  // Out of range parts are moved to the nearest limit, not rejected: 9975 becomes 24 and 59. Hour
  // 24 is let through, so a time can name the end of the day.
  H = static_cast<std::uint16_t>(std::clamp(h, 0, 24));
  M = static_cast<std::uint16_t>(std::clamp(m, 0, 59));
}

}  // namespace

// ---- Attachments

std::u16string TMsgFileFilter::GetFieldText(std::uint32_t AFieldID) {
  // The stored digit is the position in a list of choices, with the positive choice first. 0
  // therefore means that a matching file must be there, and 1 that it must not, the reverse of
  // Match.
  if (AFieldID == kPresence) return Digit(!Match);
  if (AFieldID == kMask) return MaskW;
  return {};
}

bool TMsgFileFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  std::int64_t n = 0;
  if (AFieldID == kPresence) {
    // A rejected number returns false and leaves the condition as it was. An id this class does
    // not know is ignored and still returns true; the other SetFieldText methods do the same.
    if (!ReadNumber(V, 1, n)) return false;
    Match = n == 0;
  } else if (AFieldID == kMask) {
    MaskW = V;
  }
  return true;
}

std::u16string TMsgFileFilter::GetText() { return Digit(!Match) + u'`' + EscapeFieldHex(MaskW); }

void TMsgFileFilter::SetText(const std::u16string &AText) {
  // The line is split first and the mask unescaped afterwards, the reverse of GetText. Unescaping
  // first could bring a separator into the mask and cut it short.
  TFieldReader r(AText);
  Match = r.Number(0) == 0;
  MaskW = UnescapeFieldHex(r.Next());
}

bool TMsgFileFilter::Test(TMsgSource &AMsg) {
  bool has = false;
  // A source that has the message content checks the mask itself. Other sources offer only a list
  // of file names as text, one to a line, which is searched below.
  if (auto *content = dynamic_cast<TContentMsgSource *>(&AMsg)) {
    has = content->HasFileW(MaskW);
  } else {
    TStringList names;
    names.SetText(AMsg.GetFileListW());
    // The matcher is told to respect case, so mask and names are both put in upper case to make
    // the comparison ignore it. The mask is converted once, outside the loop.
    const std::u16string mask = UpperCaseW(MaskW);
    for (int i = 0; i < names.Count() && !has; ++i)
      has = MatchesMaskExW(UpperCaseW(names.Strings(i)), mask, MASK_CASE_SENSITIVE | MASK_ANYWHERE);
  }
  // Holds for both choices: with Match false, a message without a matching file passes.
  return has == Match;
}

// ---- Size

std::u16string TMsgSizeFilter::GetFieldText(std::uint32_t AFieldID) {
  if (AFieldID == kSign) return Dec(Compare);
  if (AFieldID == kSize) return Dec(Size);
  return {};
}

bool TMsgSizeFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  std::int64_t n = 0;
  if (AFieldID == kSign) {
    if (!ReadNumber(V, 2, n)) return false;
    Compare = static_cast<TMsgSizeCompare>(n);
  } else if (AFieldID == kSize) {
    // Size is an unsigned 32-bit number of kilobytes, so larger values are refused here, while
    // SetText turns them into 0.
    if (!ReadNumber(V, 0xFFFFFFFFll, n)) return false;
    Size = static_cast<std::uint32_t>(n);
  }
  return true;
}

std::u16string TMsgSizeFilter::GetText() { return Dec(Compare) + u'`' + Dec(Size); }

void TMsgSizeFilter::SetText(const std::u16string &AText) {
  TFieldReader r(AText);
  Compare = CompareOf(r.Number(0));
  const std::int64_t n = r.Number(0);
  Size = n >= 0 && n <= 0xFFFFFFFFll ? static_cast<std::uint32_t>(n) : 0;
}

bool TMsgSizeFilter::Test(TMsgSource &AMsg) {
  const std::int64_t s = AMsg.Size();
  // Widened before multiplying, because the byte count of a large Size does not fit in 32 bits.
  // Larger and smaller are strict: a message of exactly Size kilobytes passes neither.
  const std::int64_t limit = static_cast<std::int64_t>(Size) * 1024;
  bool r = false;
  switch (Compare) {
    case mscLarger: r = limit < s; break;
    case mscSmaller: r = s < limit; break;
    case mscEquals: {
      // Whole kilobytes, a half going to the even number.
      std::int64_t q = s / 1024;
      // 1536 bytes are 1 KB and a half, and as 1 is odd they count as 2. 2560 bytes are 2 KB and a
      // half and stay at 2. Size 2 thus takes in 1536 to 2560 bytes.
      const std::int64_t rest = s % 1024;
      if (rest > 512 || (rest == 512 && (q % 2) != 0)) ++q;
      r = q == static_cast<std::int64_t>(Size);
      break;
    }
  }
  // The result is in whole kilobytes, rounded down, and is set only for a message that passed.
  if (r) AMsg.SetResult(0, Dec(s / 1024));
  return r;
}

std::string TMsgSizeFilter::GetIMAPText(bool &, std::vector<std::string> &LongLiterals) {
  // The keys below hold only numbers, so there are no literals to send and anything a caller left
  // in the list is dropped.
  LongLiterals.clear();
  const std::int64_t b = static_cast<std::int64_t>(Size) * 1024;
  switch (Compare) {
    case mscLarger: return "LARGER " + std::to_string(b);
    case mscSmaller: return "SMALLER " + std::to_string(b);
    case mscEquals:
      // Equality becomes an open range of half a kilobyte to each side, as IMAP compares sizes in
      // bytes: Size 3 gives (LARGER 2560 SMALLER 3584). The lower bound stops at 0 because IMAP
      // numbers cannot be negative, and the brackets make the two keys one term that can be
      // negated or combined as a whole.
      return "(LARGER " + std::to_string(std::max<std::int64_t>(b - 512, 0)) + " SMALLER " + std::to_string(b + 512) +
             ")";
  }
  return {};
}

// ---- Address books and groups

std::u16string TMsgAddressBookFilter::GetFieldText(std::uint32_t AFieldID) {
  // 0 stands for contains and 1 for does not contain, so the digit is the reverse of Contains.
  if (AFieldID == kMatch) return Digit(!Contains);
  if (AFieldID == kAddr) return Dec(Match);
  return {};
}

bool TMsgAddressBookFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  std::int64_t n = 0;
  if (AFieldID == kMatch) {
    if (!ReadNumber(V, 1, n)) return false;
    Contains = n == 0;
  } else if (AFieldID == kAddr) {
    // mamSenderAllRcpts is the upper limit for the number. SetText uses the same limit but falls
    // back to mamSender.
    if (!ReadNumber(V, mamSenderAllRcpts, n)) return false;
    Match = static_cast<TMsgAddressMatch>(n);
  }
  return true;
}

std::u16string TMsgAddressBookFilter::GetText() { return Digit(!Contains) + u'`' + Dec(Match); }

void TMsgAddressBookFilter::SetText(const std::u16string &AText) {
  TFieldReader r(AText);
  Contains = r.Number(0) == 0;
  const std::int64_t m = r.Number(0);
  Match = m >= 0 && m <= mamSenderAllRcpts ? static_cast<TMsgAddressMatch>(m) : mamSender;
}

bool TMsgAddressBookFilter::Test(TMsgSource &AMsg) {
  std::u16string res;
  // Groups() and Books() limit where the addresses are looked up, and Match says which addresses
  // of the message count. The text in res is handed on only when the answer agrees with Contains.
  const bool m = AMsg.MatchAddresses(Match, Groups(), Books(), res);
  if (m != Contains) return false;
  AMsg.SetResult(0, res);
  return true;
}

std::u16string TMsgAddressBookFilterEx::GetFieldText(std::uint32_t AFieldID) {
  if (AFieldID == kBook) return AddrBooks;
  return TMsgAddressBookFilter::GetFieldText(AFieldID);
}

bool TMsgAddressBookFilterEx::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  if (AFieldID == kBook) {
    AddrBooks = V;
    return true;
  }
  return TMsgAddressBookFilter::SetFieldText(AFieldID, V);
}

// Book ids hold no grave accents or control characters, so the escape
// changes nothing for them; it keeps any other text from breaking the line.
std::u16string TMsgAddressBookFilterEx::GetText() {
  return TMsgAddressBookFilter::GetText() + u'`' + EscapeFieldBackslash(AddrBooks);
}

void TMsgAddressBookFilterEx::SetText(const std::u16string &AText) {
  // The base class reads the first two fields with a reader of its own, so this one starts again
  // at the beginning and skips them to reach the books in the third.
  TMsgAddressBookFilter::SetText(AText);
  TFieldReader r(AText);
  r.Next();
  r.Next();
  AddrBooks = TrimW(r.Next());
}

std::vector<std::u16string> TMsgAddressBookFilterEx::Books() const {
  std::vector<std::u16string> books;
  std::u16string item;
  // Runs one step past the last character so that the final item is stored without a separator
  // after it. The end is tested first, before the character is read. Items are trimmed and empty
  // ones dropped: "a; ,b" gives a and b.
  for (std::size_t i = 0; i <= AddrBooks.size(); ++i) {
    if (i == AddrBooks.size() || AddrBooks[i] == u',' || AddrBooks[i] == u';') {
      item = TrimW(item);
      if (!item.empty()) books.push_back(item);
      item.clear();
    } else {
      item += AddrBooks[i];
    }
  }
  return books;
}

std::u16string TMsgAddressGroupFilter::GetFieldText(std::uint32_t AFieldID) {
  if (AFieldID == kGroup) return GroupList;
  return TMsgAddressBookFilter::GetFieldText(AFieldID);
}

bool TMsgAddressGroupFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  if (AFieldID == kGroup) {
    GroupList = V;
    return true;
  }
  return TMsgAddressBookFilter::SetFieldText(AFieldID, V);
}

std::u16string TMsgAddressGroupFilter::GetText() {
  // The group stands before the base fields here, while the books of TMsgAddressBookFilterEx stand
  // after them. SetText depends on this order.
  return EscapeFieldHex(GroupList) + u'`' + TMsgAddressBookFilter::GetText();
}

void TMsgAddressGroupFilter::SetText(const std::u16string &AText) {
  std::size_t pos = 0;
  GroupList = TrimW(UnescapeFieldHex(ReadTextField(pos, AText)));
  // The base class expects its fields at the start, so it gets only what follows the group, such
  // as 0`2. The position is limited to the length because substr throws when it starts beyond the
  // end.
  TMsgAddressBookFilter::SetText(AText.substr(std::min(pos, AText.size())));
}

// ---- Age

std::u16string TMsgAgeFilter::GetFieldText(std::uint32_t AFieldID) {
  if (AFieldID == kSign) return Dec(Compare);
  if (AFieldID == kAge) return Dec(Age);
  return {};
}

bool TMsgAgeFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  std::int64_t n = 0;
  if (AFieldID == kSign) {
    if (!ReadNumber(V, 2, n)) return false;
    Compare = static_cast<TMsgSizeCompare>(n);
  } else if (AFieldID == kAge) {
    if (!ReadNumber(V, 0x7FFFFFFF, n)) return false;
    Age = static_cast<std::uint32_t>(n);
  }
  return true;
}

std::u16string TMsgAgeFilter::GetText() { return Dec(Compare) + u'`' + Dec(Age); }

void TMsgAgeFilter::SetText(const std::u16string &AText) {
  TFieldReader r(AText);
  Compare = CompareOf(r.Number(0));
  const std::int64_t n = r.Number(0);
  Age = n >= 0 && n <= 0x7FFFFFFF ? static_cast<std::uint32_t>(n) : 0;
}

bool TMsgAgeFilter::Test(TMsgSource &AMsg) {
  // A negative age passes none of the three tests: Age is not negative, and the smaller case asks
  // for at least 0. Larger and smaller are strict, so with Age 3 a message of age 3 passes only as
  // equal.
  const std::int64_t a = AMsg.Age();
  const std::int64_t age = Age;
  switch (Compare) {
    case mscLarger: return age < a;
    case mscSmaller: return 0 <= a && a < age;
    case mscEquals: return a == age;
  }
  return false;
}

// ---- Date of

TMsgCreationTimeFilter::TMsgCreationTimeFilter() { SetDate(u"", true); }

void TMsgCreationTimeFilter::SetDate(const std::u16string &Text, bool Replace) {
  // The text and the date used for testing are kept apart. Text that cannot be parsed makes DTS
  // today, and Replace decides whether the text follows it or stays as given.
  DTString = Text;
  TSystemTime t;
  if (TryParseIsoDateW(Text, t)) {
    DTS = t;
    return;
  }
  DTS = Today();
  if (Replace) DTString = SystemTimeToIsoBasicW(DTS);
}

std::u16string TMsgCreationTimeFilter::GetFieldText(std::uint32_t AFieldID) {
  if (AFieldID == kType) return Dec(KindOfDate);
  if (AFieldID == kSign) return Dec(Compare);
  if (AFieldID == kDate) return DTString;
  return {};
}

bool TMsgCreationTimeFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  std::int64_t n = 0;
  if (AFieldID == kType) {
    if (!ReadNumber(V, 2, n)) return false;
    KindOfDate = static_cast<TMsgKindOfDate>(n);
  } else if (AFieldID == kSign) {
    if (!ReadNumber(V, 2, n)) return false;
    Compare = static_cast<TMsgSizeCompare>(n);
  } else if (AFieldID == kDate) {
    // A field set by itself has unreadable text replaced by today's date, so GetFieldText then
    // returns the date that is really tested.
    SetDate(V, true);
  }
  return true;
}

std::u16string TMsgCreationTimeFilter::GetText() {
  return Dec(KindOfDate) + u'`' + Dec(Compare) + u'`' + EscapeFieldHex(DTString);
}

void TMsgCreationTimeFilter::SetText(const std::u16string &AText) {
  TFieldReader r(AText);
  KindOfDate = KindOf(r.Number(0), mkdReceived);
  Compare = CompareOf(r.Number(0));
  // Unreadable text is kept when loading, so GetText writes the same text back. The test still
  // uses the day of loading, fixed at that moment.
  SetDate(UnescapeFieldHex(r.Next()), false);
}

TDateTime TMsgCreationTimeFilter::GetTime(TMsgSource &AMsg) { return TimeOfKind(AMsg, KindOfDate); }

namespace {

// Whether the calendar day of T stands to day D as Compare asks.
bool DayHolds(TMsgSizeCompare Compare, double T, double D) {
  // Both values are whole days, so they can be compared exactly. For dates mscLarger means before,
  // and mscSmaller includes day D itself, as SINCE does in IMAP: a message of the same day passes
  // as after and as is, but not as before.
  switch (Compare) {
    case mscLarger: return T < D;   // before
    case mscSmaller: return T >= D; // after
    case mscEquals: return T == D;  // is
  }
  return false;
}

}  // namespace

bool TMsgCreationTimeFilter::Test(TMsgSource &AMsg) {
  // Both sides as local calendar days.
  const double t = std::floor(GetTime(AMsg));
  // Works on a copy, so a time of day in DTS survives the test and does not affect it.
  TSystemTime day = DTS;
  ClearSystemTimeTime(day);
  const double d = std::floor(SystemTimeToDateTime(day));
  const bool r = DayHolds(Compare, t, d);
  if (r) AMsg.SetResult(0, FormatDateLocale(std::u16string(), std::string(), DATE_SHORTDATE, d));
  return r;
}

std::string TMsgCreationTimeFilter::GetIMAPText(bool &, std::vector<std::string> &LongLiterals) {
  LongLiterals.clear();
  // Indexed by Compare, so the order has to follow the values of TMsgSizeCompare and the meanings
  // in DayHolds. The plain keys look at the date the server received the message, the SENT keys at
  // its Date header.
  static const char *const received[] = {"BEFORE ", "SINCE ", "ON "};
  static const char *const created[] = {"SENTBEFORE ", "SENTSINCE ", "SENTON "};
  TSystemTime day = DTS;
  ClearSystemTimeTime(day);
  // The day of the evaluation is the same for every message: all or none.
  if (KindOfDate == mkdCurrent)
    return DayHolds(Compare, std::floor(NowLocal()), std::floor(SystemTimeToDateTime(day))) ? "ALL" : "NOT ALL";
  const std::string key = KindOfDate == mkdReceived ? received[Compare] : created[Compare];
  // With created, after and 5 March 2024 this gives SENTSINCE "5-Mar-2024".
  return key + "\"" + FormatImapDate(SystemTimeToDateTime(day)) + "\"";
}

// ---- Time of

std::u16string TMsgTimeFilter::GetFieldText(std::uint32_t AFieldID) {
  if (AFieldID == kStart) return HhMm(Time.SH, Time.SM);
  if (AFieldID == kEnd) return HhMm(Time.EH, Time.EM);
  if (AFieldID == kType) return Dec(KindOfDate);
  return {};
}

bool TMsgTimeFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  if (AFieldID == kStart) {
    ParseHhMm(V, Time.SH, Time.SM);
  } else if (AFieldID == kEnd) {
    ParseHhMm(V, Time.EH, Time.EM);
  } else if (AFieldID == kType) {
    // Nothing is refused in this class: a kind outside 0 to 2, such as 5, becomes mkdCurrent, and
    // the times are limited by ParseHhMm.
    KindOfDate = KindOf(FieldNumber(V, 2), mkdCurrent);
  }
  return true;
}

std::u16string TMsgTimeFilter::GetText() {
  return HhMm(Time.SH, Time.SM) + u'`' + HhMm(Time.EH, Time.EM) + u'`' + Dec(KindOfDate);
}

void TMsgTimeFilter::SetText(const std::u16string &AText) {
  TFieldReader r(AText);
  ParseHhMm(r.Next(), Time.SH, Time.SM);
  ParseHhMm(r.Next(), Time.EH, Time.EM);
  KindOfDate = KindOf(r.Number(2), mkdCurrent);
}

bool TMsgTimeFilter::Test(TMsgSource &AMsg) {
  // Only hour and minute are used, so the condition holds or fails alike on any date. Seconds are
  // ignored.
  const TSystemTime t = DateTimeToSysTime(TimeOfKind(AMsg, KindOfDate));
  return Time.IsValid(t.wHour, t.wMinute);
}

// ---- Priority

std::u16string TMsgPriorityFilter::GetFieldText(std::uint32_t AFieldID) {
  return AFieldID == kPriority ? Dec(Priority) : std::u16string();
}

bool TMsgPriorityFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  if (AFieldID == kPriority) {
    const std::int64_t n = FieldNumber(V, 0);
    // A number outside the range becomes mfpNormal here, while SetText chooses mfpHigh.
    Priority = n >= 0 && n <= mfpLow ? static_cast<TMsgFilterPriority>(n) : mfpNormal;
  }
  return true;
}

std::u16string TMsgPriorityFilter::GetText() { return Dec(Priority); }

void TMsgPriorityFilter::SetText(const std::u16string &AText) {
  std::size_t pos = 0;
  // Text that is no number is read as 1, where SetFieldText reads it as 0.
  const std::int64_t n = FieldNumber(ReadTextField(pos, AText), 1);
  Priority = n >= 0 && n <= mfpLow ? static_cast<TMsgFilterPriority>(n) : mfpHigh;
}

bool TMsgPriorityFilter::Test(TMsgSource &AMsg) {
  if (AMsg.Priority() != Priority) return false;
  // Priority also serves as the index into the list the descriptor names for this field, so the
  // enum and the list entries must keep the same order.
  AMsg.SetResult(0, ConditionUIItem(u"FltMsgPtyNHL", Priority));
  return true;
}

// ---- Colour

std::u16string TMsgColourFilter::GetFieldText(std::uint32_t AFieldID) {
  // Written without reversal, unlike in the file and flag conditions: Presence true is stored as 1
  // and means that the message must not have the colour.
  if (AFieldID == kPresence) return Digit(Presence);
  if (AFieldID == kGroup) return Dec(Colour);
  return {};
}

bool TMsgColourFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  std::int64_t n = 0;
  if (AFieldID == kPresence) {
    if (!ReadNumber(V, 1, n)) return false;
    Presence = n == 1;
  } else if (AFieldID == kGroup) {
    if (!ReadNumber(V, 0xFFFFFFFFll, n)) return false;
    Colour = static_cast<std::uint32_t>(n);
  }
  return true;
}

std::u16string TMsgColourFilter::GetText() { return Digit(Presence) + u'`' + Dec(Colour); }

void TMsgColourFilter::SetText(const std::u16string &AText) {
  TFieldReader r(AText);
  Presence = r.Number(0) == 1;
  const std::int64_t n = r.Number(0);
  Colour = n >= 0 && n <= 0xFFFFFFFFll ? static_cast<std::uint32_t>(n) : 0;
}

bool TMsgColourFilter::Test(TMsgSource &AMsg) {
  const std::uint32_t c = AMsg.Colour();
  // A message with colour 0 also belongs to the group the program treats as its default, whatever
  // number that group has.
  const bool matched = c == Colour || (c == 0 && FilterConditionHooks().IsDefaultColourGroup(Colour));
  // Presence is the negative choice, so agreement is a failure. With Colour 5 and Presence false,
  // a message of colour 5 passes; with Presence true it does not.
  if (matched == Presence) return false;
  AMsg.SetResult(0, FilterConditionHooks().ColourGroupName(Colour));
  return true;
}

// ---- Message attributes

std::u16string TMsgMessageFilter::GetFieldText(std::uint32_t AFieldID) {
  // 0 means that the flag must be set and 1 that it must not, the reverse of Presence.
  if (AFieldID == kPresence) return Digit(!Presence);
  if (AFieldID == kFlags) return Dec(Flag);
  return {};
}

bool TMsgMessageFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  std::int64_t n = 0;
  if (AFieldID == kPresence) {
    if (!ReadNumber(V, 1, n)) return false;
    Presence = n == 0;
  } else if (AFieldID == kFlags) {
    if (!ReadNumber(V, fmfForwarded, n)) return false;
    Flag = static_cast<TFilterMsgFlag>(n);
  }
  return true;
}

bool TMsgMessageFilter::Test(TMsgSource &AMsg) {
  if (AMsg.TestFlag(Flag) != Presence) return false;
  AMsg.SetResult(0, ConditionUIItem(u"FltMsgFlagsList", Flag));
  return true;
}

TFilterMessageParts TMsgMessageFilter::MsgPartsRequired() {
  // These flags have no search key in GetIMAPText, which returns an empty text for them. A flag
  // that gains a key there has to be taken out here as well.
  if (Flag == fmfAttach || Flag == fmfSigned || Flag == fmfForwarded) return {fmpNoImap};
  return {};
}

std::string TMsgMessageFilter::GetIMAPText(bool &, std::vector<std::string> &LongLiterals) {
  LongLiterals.clear();
  const char *key = nullptr;
  switch (Flag) {
    case fmfRead: key = "SEEN"; break;
    case fmfFlagged: key = "FLAGGED"; break;
    case fmfReplied: key = "ANSWERED"; break;
    case fmfParked: key = "DRAFT"; break;
    default: return {};
  }
  // IMAP forms the opposite of these four keys with UN, as in UNSEEN or UNDRAFT. A new key must
  // have such an opposite to be used in this way.
  return Presence ? std::string(key) : "UN" + std::string(key);
}

// ---- Folders

std::u16string TMsgSrcFolderFilter::GetFieldText(std::uint32_t AFieldID) {
  if (AFieldID == kSign) return Digit(Outside);
  if (AFieldID == kFolder) return FolderList;
  return {};
}

bool TMsgSrcFolderFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  std::int64_t n = 0;
  if (AFieldID == kSign) {
    if (!ReadNumber(V, 1, n)) return false;
    Outside = n == 1;
  } else if (AFieldID == kFolder) {
    // The text is kept as given, including names that are not found, so GetFieldText returns it
    // unchanged. Test uses only the folders resolved here, so a folder that appears later counts
    // only after the field is set again.
    FolderList = V;
    Folders.clear();
    TUser *root = RootUser();
    std::u16string rest = V, name;
    // CutTokenW takes one name off the front on each pass, which ends the loop. Empty names
    // between semicolons are skipped, and without a root user the list stays empty.
    while (!rest.empty()) {
      CutTokenW(rest, name, u';');
      name = TrimW(name);
      if (name.empty() || !root) continue;
      if (TMailFolder *f = root->FindFolder(name)) Folders.push_back(f);
    }
  }
  return true;
}

bool TMsgSrcFolderFilter::Test(TMsgSource &AMsg) {
  // A message without a source folder counts as outside, and so does every message when no name
  // was resolved. Both then pass only if Outside is set.
  const bool inside = AMsg.SourceFolder && std::find(Folders.begin(), Folders.end(), AMsg.SourceFolder) != Folders.end();
  return inside ? !Outside : Outside;
}

// ---- Screen saver

std::u16string TMsgSSaverFilter::GetFieldText(std::uint32_t AFieldID) {
  return AFieldID == kSign ? Digit(!Activity) : std::u16string();
}

bool TMsgSSaverFilter::SetFieldText(std::uint32_t AFieldID, const std::u16string &V) {
  std::int64_t n = 0;
  if (AFieldID == kSign) {
    if (!ReadNumber(V, 1, n)) return false;
    Activity = n == 0;
  }
  return true;
}

std::u16string TMsgSSaverFilter::GetText() { return Digit(!Activity); }

void TMsgSSaverFilter::SetText(const std::u16string &AText) {
  std::size_t pos = 0;
  // Missing or unreadable text counts as 0, which asks for an active screen saver.
  Activity = FieldNumber(ReadTextField(pos, AText), 0) == 0;
}

// The message plays no part: at a given moment the answer is the same for all messages.
bool TMsgSSaverFilter::Test(TMsgSource &) { return FilterConditionHooks().ScreenSaverActive() == Activity; }

// ---- Class descriptors

#define PL_FILTER_CLASS(T, ID, MSG, CONTROLS, FIELDS, CONTEXTS)                      \
  const TMsgFilterClass &T::StaticClass() {                                          \
    static const TMsgFilterClass C{ID, #T, MSG, nullptr, CONTROLS, FIELDS, CONTEXTS, &Make<T>}; \
    return C;                                                                        \
  }

// Each use gives the number of the class, a message number, the controls of its editor, its fields
// and its contexts. Control and field names must be those hashed at the top, as SetFieldText
// ignores unknown ids without an error, and the fields stand in the order of the text form.
// Contexts written out in place need round brackets, or the preprocessor would split them at their
// commas.
PL_FILTER_CLASS(TMsgFileFilter, 9, 2124,
                u"label:l:\"FltMsgFileFmtLabel\",mask:e,presence:d:\"FltMsgFileFmtPresence\"", u"presence:mask",
                (TMsgFilterContexts{mfcFilters, mfcSearch, mfcMover}))
PL_FILTER_CLASS(TMsgSizeFilter, 10, 2126,
                u"sign:d:\"FltMsgSizeFmtSign\",size:n:\"FltMsgSizeFmtSize\",label:l:\"FltMsgSizeFmtLabel\"",
                u"sign:size", kFLSIMX)
PL_FILTER_CLASS(TMsgAddressBookFilter, 11, 2128, u"match:d:\"FltMsgContainsDoesNotContain\",addr:af", u"match:addr",
                kFLSIMP)
PL_FILTER_CLASS(TMsgAddressGroupFilter, 12, 2130, u"group:ag,match:d:\"FltMsgContainDoNotContain\",addr:af",
                u"group:match:addr", kFLSIM)
PL_FILTER_CLASS(TMsgAgeFilter, 13, 2132,
                u"sign:d:\"FltMsgAgeFmtSign\",age:n:\"FltMsgAgeFmtAge\",label:l:\"FltMsgAgeFmtLabel\"", u"sign:age",
                kFLSIMP)
PL_FILTER_CLASS(TMsgPriorityFilter, 14, 2139, u"priority:d:\"FltMsgPtyNHL\"", u"priority", kAllFilterContexts)
PL_FILTER_CLASS(TMsgColourFilter, 15, 2141, u"presence:d:\"FltMsgIsIsNot\",group:cg", u"presence:group", kFLSIMX)
PL_FILTER_CLASS(TMsgMessageFilter, 16, 2143, u"presence:d:\"FltMsgIsIsNot\",flags:d:\"FltMsgFlagsList\"",
                u"presence:flags", kFLSIMX)
PL_FILTER_CLASS(TMsgSrcFolderFilter, 17, 2147, u"sign:d:\"FltMsgIsOneOfNotOneOf\",folder:fl", u"sign:folder",
                (TMsgFilterContexts{mfcFilters}))
PL_FILTER_CLASS(TMsgTargetFolderFilter, 18, 2149, u"sign:d:\"FltMsgIsOneOfNotOneOf\",folder:fl", u"sign:folder",
                (TMsgFilterContexts{mfcMover}))
PL_FILTER_CLASS(TMsgSSaverFilter, 19, 2145, u"sign:d:\"FltMsgSS\"", u"sign", (TMsgFilterContexts{mfcFilters, mfcIMAP}))
PL_FILTER_CLASS(TMsgTimeFilter, 20, 2384,
                u"type:d:\"FltMsgRCEC\",l1:l:\"FltTimeOfFmtIsFrom\",start:time,l2:l:\"FltTimeOfFmtTo\",end:time",
                u"start:end:type", (TMsgFilterContexts{mfcFilters, mfcSearch, mfcIMAP, mfcMover, mfcSelective}))
PL_FILTER_CLASS(TMsgCreationTimeFilter, 24, 2383, u"type:d:\"FltMsgRCEC\",sign:d:\"FltDateOfFmtIBIAI\",date:date",
                u"type:sign:date", kFLSIMP)
PL_FILTER_CLASS(TMsgAddressBookFilterEx, 28, 2506, u"book:ab,match:d:\"FltMsgContainsDoesNotContain\",addr:af",
                u"match:addr:book", kFLSIMP)

#undef PL_FILTER_CLASS

const TMsgFilterClass *OtherFilterClass(std::uint32_t ID) {
  // A class must be listed here to be found by number. The descriptors are local statics, built on
  // first use, so the pointers stay valid until the program ends.
  static const TMsgFilterClass *const classes[] = {
      &TMsgFileFilter::StaticClass(),         &TMsgSizeFilter::StaticClass(),     &TMsgAddressBookFilter::StaticClass(),
      &TMsgAddressGroupFilter::StaticClass(), &TMsgAgeFilter::StaticClass(),      &TMsgPriorityFilter::StaticClass(),
      &TMsgColourFilter::StaticClass(),       &TMsgMessageFilter::StaticClass(),  &TMsgSrcFolderFilter::StaticClass(),
      &TMsgTargetFolderFilter::StaticClass(), &TMsgSSaverFilter::StaticClass(),   &TMsgTimeFilter::StaticClass(),
      &TMsgCreationTimeFilter::StaticClass(), &TMsgAddressBookFilterEx::StaticClass(),
  };
  for (const TMsgFilterClass *c : classes)
    if (c->ID == ID) return c;
  // A number outside the table gives null, so callers have to check: 24 finds the date condition,
  // 21 finds nothing.
  return nullptr;
}
