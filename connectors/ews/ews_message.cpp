/*
 * Turns the property records of one mail into a typed item and writes that item as MIME text.
 * AddInfo takes the records one at a time and passes the structured ones to parsers, which raise
 * EEwsMessageError when a value they need cannot be read. The composer then reads the finished
 * item by reference and appends to a single text buffer, so its methods must run in message order:
 * header fields, container start, body, attachments, container end. A stack of open boundaries
 * links the container methods with the attachment writer. Line breaks are removed from single-line
 * values on both sides, when they are stored and again when they are written.
 */
#include "connectors/ews/ews_message.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "connectors/ews/ews_records.h"
#include "foundation/content_types.h"
#include "foundation/text_utils.h"
#include "model/message_helpers.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"

namespace ews {

namespace {

[[noreturn]] void Fail(const std::string &Message) { throw EEwsMessageError(Message.c_str()); }

// A single-line value: CR, LF and NUL would end a header field or the text
// early, so they become blanks.
std::u16string SingleLine(std::u16string_view V) {
  std::u16string R(V);
  for (char16_t &c : R)
    if (c == u'\r' || c == u'\n' || c == 0) c = u' ';
  return R;
}
std::string SingleLineA(std::string_view V) {
  std::string R(V);
  for (char &c : R)
    if (c == '\r' || c == '\n' || c == 0) c = ' ';
  return R;
}

// The text up to the next CR LF (or CR or LF) or the end.
std::u16string_view ToLineEnd(std::u16string_view V) {
  const std::size_t End = V.find_first_of(u"\r\n");
  return End == std::u16string_view::npos ? V : V.substr(0, End);
}

// Reads a run of decimal digits (at most MaxDigits) at Pos.
bool ReadNumber(std::u16string_view S, std::size_t &Pos, int MaxDigits, int &Value) {
  // The digit limit keeps the value well inside an int. Digits past it stay at Pos, so "123" read
  // with a limit of 2 gives 12 and the caller's next separator test meets the "3" and fails. No
  // digit at Pos gives false.
  const std::size_t Start = Pos;
  Value = 0;
  while (Pos < S.size() && S[Pos] >= u'0' && S[Pos] <= u'9' && static_cast<int>(Pos - Start) < MaxDigits)
    Value = Value * 10 + (S[Pos++] - u'0');
  return Pos > Start;
}

// Pos moves only on a match, so a caller can test for an optional separator and go on from the
// same place when it is absent.
bool ReadSeparator(std::u16string_view S, std::size_t &Pos, char16_t Sep) {
  if (Pos >= S.size() || S[Pos] != Sep) return false;
  ++Pos;
  return true;
}

// A date "d.M.yyyy" or "yyyy-M-d" (DateSep picks which) with an optional
// time "h:m" or "h:m:s" after a blank (or "T" for the dashed form).
bool TryParseDateText(std::u16string_view Text, char16_t DateSep, TDateTime &Result) {
  const std::u16string T = TrimW(Text);
  // S is a view into T, so the trimmed copy has to stay alive for the rest of the function.
  const std::u16string_view S = T;
  std::size_t Pos = 0;
  int A = 0, B = 0, C = 0;
  if (!ReadNumber(S, Pos, 4, A) || !ReadSeparator(S, Pos, DateSep) || !ReadNumber(S, Pos, 2, B) ||
      !ReadSeparator(S, Pos, DateSep) || !ReadNumber(S, Pos, 4, C))
    return false;
  // Both forms are read by the same calls and differ only in which end holds the year:
  // "05.03.2024" gives A=5, B=3, C=2024, while "2024-03-05" gives A=2024, B=3, C=5. Range checks
  // are left to TryEncodeDate.
  const int Year = DateSep == u'.' ? C : A, Month = B, Day = DateSep == u'.' ? A : C;
  int Hour = 0, Minute = 0, Second = 0;
  if (Pos < S.size()) {
    if (S[Pos] == u' ' || (DateSep == u'-' && S[Pos] == u'T')) ++Pos;
    else return false;
    while (Pos < S.size() && S[Pos] == u' ') ++Pos;
    if (!ReadNumber(S, Pos, 2, Hour) || !ReadSeparator(S, Pos, u':') || !ReadNumber(S, Pos, 2, Minute)) return false;
    // Seconds may be left out, but a colon promises them: "10:20" is accepted and "10:20:" is
    // refused.
    if (ReadSeparator(S, Pos, u':') && !ReadNumber(S, Pos, 2, Second)) return false;
    // Text left over after the time, such as a zone letter or a fraction, makes the whole value
    // unreadable instead of being dropped silently.
    if (Pos != S.size()) return false;
  }
  TDateTime D = 0, Tm = 0;
  if (!TryEncodeDate(Year, Month, Day, D) || !TryEncodeTime(Hour, Minute, Second, 0, Tm)) return false;
  Result = D + Tm;
  return true;
}

// The date after Name in a "times" value, "dd.MM.yyyy hh:mm"; false when
// the value does not name it.
bool ParseDotDate(std::u16string_view Value, std::u16string_view Name, TDateTime &Result) {
  // The name may stand at any place in the value, and its date runs to the end of that line. A
  // missing name returns false and leaves Result alone; a name followed by an unreadable date
  // raises an error, so callers can tell absent from broken.
  const std::size_t At = Value.find(Name);
  if (At == std::u16string_view::npos) return false;
  const std::u16string_view Text = ToLineEnd(Value.substr(At + Name.size()));
  if (!TryParseDateText(Text, u'.', Result)) Fail("\"" + Utf16ToUtf8(Text) + "\" is not a valid date and time");
  return true;
}

// "yyyy-MM-dd hh:mm:ss".
TDateTime ParseIsoDate(std::u16string_view Text) {
  Text = ToLineEnd(Text);
  TDateTime R = 0;
  if (!TryParseDateText(Text, u'-', R)) Fail("\"" + Utf16ToUtf8(Text) + "\" is not a valid date and time");
  return R;
}

bool ParseInt64(std::u16string_view Text, std::int64_t &Value) {
  const std::string S = Utf16ToUtf8(Text);
  if (S.empty()) return false;
  char *End = nullptr;
  // strtoll sets errno on overflow but does not reset it on success, so an old error would
  // otherwise be taken for a failure here.
  errno = 0;
  const long long V = std::strtoll(S.c_str(), &End, 10);
  // The end pointer must reach the end of the string, which refuses "12x" as well as a text with
  // no digits. Value is written only after this test, so a failed call leaves the caller's default
  // in place.
  if (errno != 0 || End != S.c_str() + S.size()) return false;
  Value = V;
  return true;
}

// "true" / "false" in any case, or a number (0 false); an empty text is false.
bool ParseBoolean(std::u16string_view Text) {
  const std::string S = LowerCaseAsciiA(Utf16ToUtf8(Text));
  if (S.empty() || S == "false") return false;
  if (S == "true") return true;
  std::int64_t N = 0;
  if (!ParseInt64(Text, N)) Fail("\"" + Utf16ToUtf8(Text) + "\" is not a valid Boolean value");
  return N != 0;
}

// Empty pieces are dropped: "a", two tabs and "b" give two entries. The views point into V, so the
// caller's text must outlive the list.
std::vector<std::u16string_view> SplitTabs(std::u16string_view V) {
  std::vector<std::u16string_view> R;
  std::size_t Start = 0;
  while (Start <= V.size()) {
    std::size_t End = V.find(u'\t', Start);
    if (End == std::u16string_view::npos) End = V.size();
    if (End > Start) R.push_back(V.substr(Start, End - Start));
    Start = End + 1;
  }
  return R;
}

}  // namespace

// ---- the item ---------------------------------------------------------------------

TEwsMessage::TEwsMessage(std::u16string AKey) : FKey(std::move(AKey)) {
  // Gives the item usable dates from the start, since a mail may come without a "times" record.
  FDateTimeReceived = FDateTimeCreated = FDateTimeModified = NowLocal();
}

// Apart from the sensitivity, which starts again at normal, this only adds to the item: a later
// record does not clear a bit, a boolean or a tag set by an earlier one. The branches with an
// empty body recognise a text on purpose and do nothing with it, which keeps it out of the tag
// list. The dates are cut at 7 because that is the length of a prefix such as "0x8560=".
void TEwsMessage::ParseFlags(std::u16string_view Value) {
  FSensitivity = emsNormal;
  for (std::u16string_view T : SplitTabs(Value)) {
    if (T == u"IsAssociated") FIsAssociated = true;
    else if (T == u"IsDraft") {
      FIsDraft = true;
      FFlags |= kEwsFlagDraft;
    } else if (T == u"IsFromMe") FIsFromMe = true;
    else if (T == u"IsResend") {
      FIsResend = true;
      FFlags |= kEwsFlagResent;
    } else if (T == u"IsSubmitted") FIsSubmitted = true;
    else if (T == u"IsUnmodified") FIsUnmodified = true;
    else if (T == u"HasAttachments") FHasAttachments = true;
    else if (T == u"IsDeliveryReceiptRequested") FFlags |= kEwsFlagDeliveryReceipt;
    else if (T == u"IsRead") {
      FIsRead = true;
      FFlags |= kEwsFlagRead;
    } else if (T == u"IsReadReceiptRequested") FFlags |= kEwsFlagReadReceipt;
    else if (T == u"IsResponseRequested") FIsResponseRequested = true;
    else if (T == u"Importance: Low") FImportance = emiLow;
    else if (T == u"Importance: Normal") FImportance = emiNormal;
    else if (T == u"Importance: High") FImportance = emiHigh;
    else if (T == u"Sensitivity: Normal") {
    } else if (T == u"0x1090=1" || T == u"0x1090=2") FFlags |= kEwsFlagFlagged;
    else if (T == u"0x1090=0") {
    } else if (T == u"0x8503=true") FNonCalendarReminderIsSet = isTrue;
    else if (T == u"0x8503=false") FNonCalendarReminderIsSet = isFalse;
    else if (T.starts_with(u"0x8560=")) FNonCalendarReminderPendingToOverdue = ParseIsoDate(T.substr(7));
    else if (T.starts_with(u"0x8502=")) FNonCalendarReminderSignalTime = ParseIsoDate(T.substr(7));
    else if (T.starts_with(u"0x8505=")) FNonCalendarReminderAppointmentMeeting = ParseIsoDate(T.substr(7));
    else if (T.starts_with(u"0x8504=")) {
    } else {
      // A tag name holds neither a line break nor the list's separator.
      std::u16string Tag = SingleLine(T);
      for (char16_t &c : Tag)
        if (c == u',') c = u' ';
      // The comma ends a tag instead of standing between two, so appending needs no special first
      // case: "Work" and "Home" give "Work,Home,". This is also why commas inside a name are
      // blanked above; TagList would split the name there.
      FTags += Tag + u",";
    }
    if (T == u"Sensitivity: Normal") FSensitivity = emsNormal;
    else if (T == u"Sensitivity: Personal") FSensitivity = emsPersonal;
    else if (T == u"Sensitivity: Private") FSensitivity = emsPrivate;
    else if (T == u"Sensitivity: Confidential") FSensitivity = emsConfidential;
  }
}

void TEwsMessage::ParseTimes(std::u16string_view Value) {
  TDateTime Received = 0, Created = 0, Modified = 0;
  const bool HasReceived = ParseDotDate(Value, u"DateTimeReceived: ", Received);
  const bool HasCreated = ParseDotDate(Value, u"DateTimeCreated: ", Created);
  const bool HasModified = ParseDotDate(Value, u"LastModifiedTime: ", Modified);
  // The clock is read once, so dates that fall back to it agree exactly. The 0 is not used, as all
  // three dates are then known.
  const TDateTime Now = (HasReceived && HasCreated && HasModified) ? 0 : NowLocal();
  // The modification time stands in for a missing received or created date, and the creation time
  // for a missing modified one. With only a modified date, all three become equal; with only a
  // created date, the received one becomes the current time.
  FDateTimeReceived = HasReceived ? Received : HasModified ? Modified : Now;
  FDateTimeCreated = HasCreated ? Created : HasModified ? Modified : Now;
  FDateTimeModified = HasModified ? Modified : HasCreated ? Created : Now;
}

// The record is a flat list of strings, in which an attachment takes 7 entries, or 8 when it is a
// file. One file followed by one non-file therefore uses 15 entries. Content is not filled here. A
// repeated record appends to the attachments already present.
void TEwsMessage::ParseAttachments(std::u16string_view Value) {
  const std::vector<std::u16string> L = SplitEwsRecord(Value);
  const std::size_t Count = L.size();
  std::size_t I = 0;
  while (I < Count) {
    // Must come before the fixed-offset reads below, which reach up to entry I + 6.
    if (Count - I < 7) Fail("the list of attachments ends inside an attachment");
    TEwsAttachment A;
    A.Key = L[I];
    A.ContentID = L[I + 1];
    A.IsInline = L[I + 2] == u"1";
    A.Name = L[I + 3];
    A.IsFile = L[I + 4] == u"1";
    std::int64_t Size = 0;
    // The size is not essential: one that is unreadable or does not fit 32 bits leaves it at 0 and
    // the attachment is kept.
    if (ParseInt64(TrimW(L[I + 5]), Size) && Size >= INT32_MIN && Size <= INT32_MAX)
      A.Size = static_cast<std::int32_t>(Size);
    A.ContentType = L[I + 6];
    // The eighth entry of a file is stepped over without being read. The length is checked again
    // because the test above guarantees just 7 entries; a wrong step would shift the fields of the
    // attachments that follow.
    const std::size_t Lines = A.IsFile ? 8 : 7;
    if (Count - I < Lines) Fail("the list of attachments ends inside an attachment");
    I += Lines;
    FAttachments.push_back(std::move(A));
  }
}

// The value holds up to three fields separated by tabs: the set flag, the minutes before the start
// and the due time in Unix seconds. Without a first tab nothing is taken, and with only one tab
// just the flag is. So "true", "15" and "1700000000" give a set reminder, 15 minutes ahead, due at
// that moment in local time.
void TEwsMessage::ParseReminder(std::u16string_view Value) {
  const std::size_t Tab1 = Value.find(u'\t');
  if (Tab1 == std::u16string_view::npos) return;
  FReminderIsSet = ParseBoolean(TrimW(Value.substr(0, Tab1)));
  const std::u16string_view Rest = Value.substr(Tab1 + 1);
  const std::size_t Tab2 = Rest.find(u'\t');
  if (Tab2 == std::u16string_view::npos) return;
  const std::u16string M = TrimW(Rest.substr(0, Tab2));
  std::int64_t Minutes = 0;
  if (!M.empty() && !ParseInt64(M, Minutes)) Fail("\"" + Utf16ToUtf8(M) + "\" is not a valid integer value");
  FReminderMinutesBeforeStart = Minutes;
  const std::u16string D = TrimW(Rest.substr(Tab2 + 1));
  // An empty due time leaves FReminderDueBy as it was, which is 0 for a new item.
  if (D.empty()) return;
  std::int64_t Seconds = 0;
  // The range is tested before the cast below, since a negative or larger number would wrap to
  // some other valid-looking time.
  if (!ParseInt64(D, Seconds) || Seconds < 0 || Seconds > static_cast<std::int64_t>(UINT32_MAX))
    Fail("\"" + Utf16ToUtf8(D) + "\" is not a valid time");
  FReminderDueBy = UnixToLocalDateTime(static_cast<std::uint32_t>(Seconds));
}

// Body and header block keep their line breaks, while the subject, address and reference texts are
// flattened to one line. Flag bits are combined with "or", so the answered bit survives whichever
// of "InReplyTo" and "flags" comes first. A body type other than exactly "TEXT" counts as HTML;
// without that record the body stays plain text.
void TEwsMessage::AddInfo(std::u16string_view InfoType, std::u16string_view Value) {
  if (InfoType == u"body") FBody = Value;
  else if (InfoType == u"subject") FSubject = SingleLine(Value);
  else if (InfoType == u"InReplyTo") {
    FInReplyTo = SingleLine(Value);
    FFlags |= kEwsFlagAnswered;
  } else if (InfoType == u"References") FReferences = SingleLine(Value);
  else if (InfoType == u"headers") FHeaders = Value;
  else if (InfoType == u"from") FFrom = SingleLine(Value);
  else if (InfoType == u"to") FTo = SingleLine(Value);
  else if (InfoType == u"cc") FCC = SingleLine(Value);
  else if (InfoType == u"bcc") FBCC = SingleLine(Value);
  else if (InfoType == u"flags") ParseFlags(Value);
  else if (InfoType == u"times") ParseTimes(Value);
  else if (InfoType == u"attachments") ParseAttachments(Value);
  else if (InfoType == u"reminder") ParseReminder(Value);
  else if (InfoType == u"BodyType") FIsHtml = Value != u"TEXT";
}

std::vector<std::u16string> TEwsMessage::TagList() const {
  std::vector<std::u16string> R;
  std::size_t Start = 0;
  while (Start < FTags.size()) {
    std::size_t End = FTags.find(u',', Start);
    if (End == std::u16string::npos) End = FTags.size();
    if (End > Start) R.push_back(FTags.substr(Start, End - Start));
    Start = End + 1;
  }
  return R;
}

// ---- the composer -----------------------------------------------------------------

namespace {

// A MIME type "type/subtype" made of token characters only.
bool IsMimeType(const std::string &T) {
  if (T.empty()) return false;
  int Slashes = 0;
  for (char c : T) {
    // The comparison with 32 comes first for a reason: strchr would also find a NUL, as it matches
    // the terminator. Bytes above 127 are refused whether char is signed (then they are negative)
    // or unsigned. A value with parameters, such as "text/plain; charset=x", fails at the
    // semicolon.
    if (c == '/') ++Slashes;
    else if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"[]?=", c)) return false;
  }
  return Slashes == 1 && T.front() != '/' && T.back() != '/';
}

std::string QuotedParam(const std::string &S) {
  std::string R = "\"";
  for (char c : S) {
    if (c == '"' || c == '\\') R += '\\';
    R += c;
  }
  return R + "\"";
}

bool IsAscii(std::u16string_view S) {
  for (char16_t c : S)
    if (c >= 128) return false;
  return true;
}

// Works per UTF-16 unit, so a character outside the basic plane becomes two question marks.
// Callers use it for text known to be ASCII or for names and types where other characters have no
// meaning.
std::string Narrow(std::u16string_view S) {
  std::string R;
  R.reserve(S.size());
  for (char16_t c : S) R += c < 128 ? static_cast<char>(c) : '?';
  return R;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

// Base64 text as lines of 76 characters; anything outside the alphabet is
// left out, so no content can end the part or start a boundary line.
std::string Base64Lines(std::string_view Content) {
  // Nothing is encoded here; the content must already be base64. The delivered line breaks go
  // first and the text is then cut anew, so 100 characters become lines of 76 and 24.
  std::string Clean;
  Clean.reserve(Content.size());
  for (char c : Content)
    if (IsBase64Char(c)) Clean += c;
  std::string R;
  for (std::size_t i = 0; i < Clean.size(); i += 76) R += Clean.substr(i, 76) + "\r\n";
  return R;
}

// The content of an attached message: the library's base64 text decoded;
// a content that is not base64 is taken as the message text itself.
std::string AttachedMessageText(const std::string &Content) {
  // Plain message text is told apart by its characters: a header line such as "To: x" contains a
  // colon, which is outside the base64 alphabet. If decoding fails, the content is used unchanged.
  bool Base64 = !Content.empty();
  for (char c : Content)
    if (!IsBase64Char(c) && c != '\r' && c != '\n' && c != ' ' && c != '\t') {
      Base64 = false;
      break;
    }
  std::string Text = Content;
  if (Base64) {
    TMemoryStream In(Content), Out;
    if (Base64Coder().DecodeStream(In, Out)) Text = Out.DataString();
  }
  // The line break before the next boundary belongs to the boundary, so the attached message needs
  // one of its own to end its last line.
  if (!Text.empty() && !Text.ends_with("\r\n")) Text += "\r\n";
  return Text;
}

// The order must match the Written array in ComposesField, which is read with the same index. A
// new field needs an entry in both places and a line in WriteHeaders.
const char *const kComposedFields[] = {"From", "To", "Cc", "Bcc", "X-Priority", "Sensitivity", "In-Reply-To",
                                       "References", "X-Message-Tags"};

}  // namespace

// The item is held by reference and must outlive the composer.
TRfcMessageComposer::TRfcMessageComposer(TUser *AUser, const TEwsMessage &AEwsMessage, TRfcComposeOptions AOptions)
    : FEwsMessage(AEwsMessage), FUser(AUser), FOptions(std::move(AOptions)) {}

void TRfcMessageComposer::Write(const std::string &S) { fText += S; }

std::string TRfcMessageComposer::EncodeAddresses(const std::u16string &List) {
  // Looked up once found: the table lives as long as the registry.
  static std::atomic<TAbstractXLAT *> Utf8Xlat{nullptr};
  // Threads that arrive together may each do the lookup, which does no harm beyond the repeated
  // work. The acquire and release pair makes the table's contents visible to a thread that reads
  // the stored pointer. A null result is looked up again on the next call.
  TAbstractXLAT *X = Utf8Xlat.load(std::memory_order_acquire);
  if (!X) {
    X = GetXlatByName("utf-8");
    Utf8Xlat.store(X, std::memory_order_release);
  }
  std::string R;
  EncodeAddressListW(SingleLine(List), X, hemAuto, R, true);
  return R;
}

std::string TRfcMessageComposer::EncodeText(const std::u16string &Text) {
  std::string R;
  EncodeHeaderWordW(SingleLine(Text), "utf-8", false, false, false, R);
  return R;
}

// Whether the composer writes a field of this name from the item's own
// properties (which then replaces the header block's).
bool TRfcMessageComposer::ComposesField(std::string_view Name) const {
  const TEwsMessage &M = FEwsMessage;
  // These conditions repeat those of WriteHeaders. If the two differed, a field could appear twice
  // or be lost. For example, a "to" property drops the block's "To" line, and without that
  // property the block's line is kept.
  const bool Written[] = {!M.FFrom.empty(),        !M.FTo.empty(),         !M.FCC.empty(),
                          !M.FBCC.empty(),         M.FImportance != emiNormal,
                          M.FSensitivity != emsNormal, !M.FInReplyTo.empty(), !M.FReferences.empty(),
                          !M.FTags.empty()};
  for (std::size_t i = 0; i < std::size(kComposedFields); ++i)
    if (Written[i] && LowerCaseAsciiA(Name) == LowerCaseAsciiA(kComposedFields[i])) return true;
  return false;
}

bool TRfcMessageComposer::WriteExtraHeaders() {
  const std::vector<std::u16string> Lines = SplitEwsRecord(FEwsMessage.FHeaders);
  bool HasMimeVersion = false;
  // The decision made for a field has to cover its folded lines too, or the rest of a dropped
  // field would attach itself to the field written before it.
  bool Skipping = true;  // continuation lines of a dropped field (or before the first field)
  for (const std::u16string &Raw : Lines) {
    const std::u16string Line = SingleLine(Raw);
    if (TrimW(Line).empty()) continue;  // an empty line would end the header early
    if (Line[0] == u' ' || Line[0] == u'\t') {
      if (Skipping) continue;
      // The leading blank marks the line as a continuation, so it is written untouched and only
      // the text after it is encoded.
      Write(IsAscii(Line) ? Narrow(Line) : std::string(1, static_cast<char>(Line[0])) + EncodeText(Line.substr(1)));
      Write("\r\n");
      continue;
    }
    const std::size_t Colon = Line.find(u':');
    // A line without a colon gets an empty name and is dropped below. So is one with a blank
    // inside the name: "From x Mon 10:00" gives the name "From x Mon 10".
    const std::string Name = Narrow(TrimW(Line.substr(0, Colon == std::u16string::npos ? 0 : Colon)));
    // The item's own parts and the fields written from its properties
    // replace those of the block; a line that names no field is dropped.
    Skipping = Colon == std::u16string::npos || Name.empty() || StartsTextA(Name, "Content-") ||
               Name.find(' ') != std::string::npos || ComposesField(Name);
    if (Skipping) continue;
    if (LowerCaseAsciiA(Name) == "mime-version") HasMimeVersion = true;
    if (IsAscii(Line)) Write(Narrow(Line));
    else {
      std::u16string Rest = Line.substr(Colon + 1);
      // One blank after the colon is removed because ": " is written again below.
      if (!Rest.empty() && Rest[0] == u' ') Rest.erase(0, 1);
      const std::string L = LowerCaseAsciiA(Name);
      // Address fields need the encoder that understands lists, so that display names are encoded
      // while the addresses stay readable; other fields are encoded as plain text.
      const bool Addresses = L == "from" || L == "to" || L == "cc" || L == "bcc" || L == "reply-to" ||
                             L == "sender" || L == "resent-from" || L == "resent-to";
      Write(Name + ": " + (Addresses ? EncodeAddresses(Rest) : EncodeText(Rest)));
    }
    Write("\r\n");
  }
  return HasMimeVersion;
}

// Leaves the header open: the content fields and the blank line that ends it come from
// BeginMultipart or WriteBody, so one of these has to follow directly.
void TRfcMessageComposer::WriteHeaders() {
  const TEwsMessage &M = FEwsMessage;
  bool HasMimeVersion = false;
  // When the item brings its own header block, subject, date and message identifier come from
  // there and FSubject is not used. They are made here only for an item without a block, such as a
  // mail that was not sent yet.
  if (!M.FHeaders.empty()) HasMimeVersion = WriteExtraHeaders();
  else {
    Write("Subject: " + EncodeText(M.FSubject) + "\r\n");
    const TDateTime Local = M.FDateTimeCreated;
    // The item's dates are local, so the creation time is converted before it is formatted.
    const TDateTime Utc = FOptions.LocalToUtc ? FOptions.LocalToUtc(Local) : LocalToUtcDateTime(Local);
    Write("Date: " + DateTimeToRfc822A(0, Utc) + "\r\n");
    const std::string Id = FOptions.MakeMessageID ? FOptions.MakeMessageID(FUser) : MakeMessageID(FUser);
    Write("Message-ID: " + SingleLineA(Id) + "\r\n");
  }
  if (!M.FFrom.empty()) Write("From: " + EncodeAddresses(M.FFrom) + "\r\n");
  if (!M.FTo.empty()) Write("To: " + EncodeAddresses(M.FTo) + "\r\n");
  if (!M.FCC.empty()) Write("Cc: " + EncodeAddresses(M.FCC) + "\r\n");
  if (!M.FBCC.empty()) Write("Bcc: " + EncodeAddresses(M.FBCC) + "\r\n");
  if (M.FImportance != emiNormal)
    Write(std::string("X-Priority: ") + (M.FImportance == emiHigh ? "2 (High)" : "4 (Low)") + "\r\n");
  if (M.FSensitivity != emsNormal) {
    const char *S = M.FSensitivity == emsPersonal  ? "Personal"
                    : M.FSensitivity == emsPrivate ? "Private"
                                                   : "Company-Confidential";
    Write(std::string("Sensitivity: ") + S + "\r\n");
  }
  // Message identifiers are written as they are: the address-list encoder
  // would read them as addresses and drop their angle brackets.
  if (!M.FInReplyTo.empty()) Write("In-Reply-To: " + EncodeText(M.FInReplyTo) + "\r\n");
  if (!M.FReferences.empty()) Write("References: " + EncodeText(M.FReferences) + "\r\n");
  if (!M.FTags.empty()) Write("X-Message-Tags: " + EncodeText(M.FTags) + "\r\n");
  // Written only when the block did not supply the field, so that it appears once.
  if (!HasMimeVersion) Write("MIME-Version: 1.0\r\n");
}

// Ends the message header when there are no attachments, and otherwise forms the header of the
// first part. No line break follows the body, because the boundary written next starts with one.
void TRfcMessageComposer::WriteBody() {
  Write(std::string("Content-Type: ") + (FEwsMessage.FIsHtml ? "text/html" : "text/plain") +
        "; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n");
  Write(Utf16ToUtf8(FEwsMessage.FBody));
}

void TRfcMessageComposer::BeginMultipart(const std::string &Subtype) {
  std::string B;
  // A boundary equal to an enclosing one would end that part early.
  do {
    // A supplied MakeBoundary has to vary its results: with inline and ordinary attachments
    // together, the loop ends only once the second boundary differs from the first.
    B = FOptions.MakeBoundary ? FOptions.MakeBoundary() : MakeMimeBoundaryA();
  } while (std::find(FBoundaries.begin(), FBoundaries.end(), B) != FBoundaries.end());
  FBoundaries.push_back(B);
  // The first delimiter is written here too, so the next writer can begin straight away with the
  // fields of the first part.
  Write("Content-Type: multipart/" + Subtype + ";\r\n boundary=\"" + B + "\"\r\n\r\n--" + B + "\r\n");
}

void TRfcMessageComposer::EndMultipart() {
  // A copy is needed, as pop_back destroys the string. There must be an open container, so calls
  // pair with BeginMultipart.
  const std::string B = FBoundaries.back();
  FBoundaries.pop_back();
  Write("\r\n--" + B + "--\r\n");
}

void TRfcMessageComposer::WriteAttachments(const std::vector<const TEwsAttachment *> &List) {
  for (const TEwsAttachment *A : List) {
    // The innermost open container receives the parts, so this must run between its BeginMultipart
    // and EndMultipart.
    Write("\r\n--" + FBoundaries.back() + "\r\n");
    std::string Type = LowerCaseAsciiA(TrimA(Narrow(SingleLine(A->ContentType))));
    if (!IsMimeType(Type)) Type.clear();
    const std::u16string FileName = TrimW(SingleLine(A->Name));
    if (Type.empty()) {
      const std::size_t Dot = FileName.rfind(u'.');
      // The extension is passed with its dot, as in ".pdf". It is used only if the delivered type
      // was missing or malformed, and its result must pass the same test.
      if (Dot != std::u16string::npos) Type = Utf16ToUtf8(ExtToContentType(FileName.substr(Dot)));
      if (!IsMimeType(Type)) Type.clear();
    }
    if (Type.empty()) Type = "application/octet-stream";
    std::string Name;
    EncodeHeaderWordB(FileName, Name);
    const std::string Quoted = QuotedParam(SingleLineA(Name));
    // MIME does not allow base64 for message/rfc822, so an attached message is decoded and written
    // as 8-bit text, while other content stays base64.
    const bool Message = Type == "message/rfc822";
    Write("Content-Type: " + Type + ";\r\n name=" + Quoted + "\r\n");
    if (A->IsInline) Write("Content-Disposition: inline\r\n");
    else Write("Content-Disposition: attachment;\r\n filename=" + Quoted + "\r\n");
    Write(Message ? "Content-Transfer-Encoding: 8bit\r\n" : "Content-Transfer-Encoding: base64\r\n");
    std::string Cid = TrimA(SingleLineA(Utf16ToUtf8(A->ContentID)));
    if (!Cid.empty()) {
      // The body refers to "cid:" + the id; the field holds it in angle brackets.
      if (Cid.front() != '<') Cid = "<" + Cid + ">";
      Write("Content-ID: " + Cid + "\r\n");
    }
    Write("\r\n");
    Write(Message ? AttachedMessageText(A->Content) : Base64Lines(A->Content));
  }
}

TMemoryStream &TRfcMessageComposer::GetResult() {
  if (FResult) return *FResult;
  WriteHeaders();
  // The lists hold pointers into the item's vector, so the item must not be changed while the
  // message is composed.
  for (const TEwsAttachment &A : FEwsMessage.FAttachments)
    (A.IsInline ? FRelatedAttachments : FOtherAttachments).push_back(&A);
  const bool Related = !FRelatedAttachments.empty(), Other = !FOtherAttachments.empty();
  // The outer container is opened first and closed last. An HTML body with one inline picture and
  // one PDF becomes mixed(related(body, picture), PDF), which keeps the picture beside the body
  // that refers to it. With one kind of attachment there is one container, and with none the body
  // stands alone.
  if (Other) BeginMultipart("mixed");
  if (Related) BeginMultipart("related");
  WriteBody();
  if (Related) {
    WriteAttachments(FRelatedAttachments);
    EndMultipart();
  }
  if (Other) {
    WriteAttachments(FOtherAttachments);
    EndMultipart();
  }
  FResult = std::make_unique<TMemoryStream>(std::move(fText));
  fText.clear();
  return *FResult;
}

std::unique_ptr<TMemoryStream> ComposeRfcMessage(TUser *Account, const TEwsMessage &Item,
                                                 const TRfcComposeOptions &Options) {
  TRfcMessageComposer Composer(Account, Item, Options);
  // The composer owns its stream and ends with this function, so the caller gets a copy of the
  // data.
  auto R = std::make_unique<TMemoryStream>(Composer.GetResult().DataString());
  return R;
}

}  // namespace ews
