/*
 * Builds the text of IMAP client commands and hands it out as a sequence of streams, and converts
 * message flags and UID sets between their in-memory and protocol forms. A sender calls
 * GetNextStream until it returns null. Single commands yield one tagged line made from GetText,
 * multi-piece commands yield a tagged prefix and then their queued streams, and continuations
 * yield untagged data. The stream methods use up their state as they go, so a command object can
 * be sent once. Flag sets, search keys and message sets render themselves to text that the GetText
 * methods splice together.
 */
#include "imap/imap_commands.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>

#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_registry.h"
#include "platform/utf.h"

namespace {

// The word tables are indexed directly by enumeration values, so their order must match the
// enumerations; a value inserted in one place only would put wrong words on the wire.
const char *const kStatusWords[] = {"MESSAGES", "UNSEEN", "RECENT", "UIDNEXT", "UIDVALIDITY"};
const char *const kFetchWords[] = {"UID",           "RFC822.SIZE", "INTERNALDATE", "FLAGS",           "ENVELOPE",
                                   "BODYSTRUCTURE", "RFC822",      "BODY.PEEK[]",  "BODY.PEEK[HEADER]"};
const char *const kFlagWords[] = {"\\Answered", "\\Flagged", "\\Deleted", "\\Seen", "\\Draft", "\\Recent"};
const char *const kFlagSearchWords[] = {"ANSWERED", "FLAGGED", "DELETED", "SEEN", "DRAFT", "RECENT"};
// OLD is the protocol's negation of RECENT; there is no UNRECENT key.
const char *const kFlagNotSearchWords[] = {"UNANSWERED", "UNFLAGGED", "UNDELETED", "UNSEEN", "UNDRAFT", "OLD"};
const char *const kFlagActionWords[] = {"FLAGS", "-FLAGS", "+FLAGS", "FLAGS.SILENT", "-FLAGS.SILENT", "+FLAGS.SILENT"};
const char *const kTextKeyWords[] = {"BCC", "BODY", "CC", "FROM", "HEADER", "SUBJECT", "TEXT", "TO"};

void JoinWord(std::string &s, const std::string &w) {
  if (!s.empty()) s += ' ';
  s += w;
}

// Folds ASCII letters only and compares bytes as unsigned, so the order does not depend on the
// locale. A string that is a prefix of the other sorts first: "abc" against "ABCD" gives -1.
int CompareNoCase(const std::string &a, const std::string &b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The message flag bit of each standard flag, in enumeration order (\Recent has none).
constexpr std::uint32_t kMsgFlagBits[] = {0x04, 0x40, 0x01, 0x02, 0x08, 0};

}  // namespace

std::unique_ptr<TStream> AnsiStringStream(const std::string &S) { return std::make_unique<TMemoryStream>(S); }

std::string StdFlagsText(TIMAPStdFlags AFlags) {
  std::string s;
  for (int f = isfAnswered; f <= isfRecent; ++f)
    if (AFlags.Has(static_cast<TIMAPStdFlag>(f))) JoinWord(s, kFlagWords[f]);
  return s;
}

// Overwrites Result with the rest of an APPEND line, such as ` (\Seen) "date" {310}` and a line
// break. Flags and date are inserted as given, so the caller supplies parentheses and quotes. With
// APlusLiterals the length reads {310+}, which tells the server that the client sends the data
// without waiting for a continuation.
void AppendMessageArgs(const std::string &AFlags, const std::string &ADate, std::int64_t ALength, std::string &Result,
                       bool APlusLiterals) {
  Result = " " + AFlags + " " + ADate + " {" + std::to_string(ALength) + (APlusLiterals ? "+}\r\n" : "}\r\n");
}

// Expands a set such as "5:3,9" to 3, 4, 5, 9. An empty string succeeds with an empty list; on
// failure AList is null, never a partial list.
bool ParseImapUidSet(const std::string &S, std::unique_ptr<TDwordList> &AList) {
  AList = std::make_unique<TDwordList>();
  auto number = [](std::string_view t, std::int64_t &v) {
    // Zero is no valid UID, and the upper bound makes the later cast to 32 bits lossless.
    return TryDigitsToInt64A(t, v) && v >= 1 && v <= 0xFFFFFFFFLL;
  };
  std::int64_t total = 0;
  std::size_t pos = 0;
  bool ok = true;
  // The test is <= so that the empty item after a trailing comma is still examined instead of
  // being silently dropped.
  while (ok && pos <= S.size() && !S.empty()) {
    std::size_t comma = S.find(',', pos);
    std::string_view item(S.data() + pos, (comma == std::string::npos ? S.size() : comma) - pos);
    std::size_t colon = item.find(':');
    std::int64_t a = 0, b = 0;
    if (colon != std::string_view::npos) {
      ok = number(item.substr(0, colon), a) && number(item.substr(colon + 1), b);
      // The protocol allows a range's ends in either order; the loop below needs them ascending.
      if (ok && a > b) std::swap(a, b);
    } else {
      ok = number(item, a);
      b = a;
    }
    if (ok) {
      // Counted before expanding, so a range that exceeds the limit adds nothing to the list.
      // Values listed twice count twice.
      total += b - a + 1;
      ok = total <= kMaxImapUidSetValues;
    }
    if (ok)
      for (std::int64_t v = a; v <= b; ++v) AList->Add(static_cast<std::uint32_t>(v));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  if (!ok) AList.reset();
  return ok;
}

TIMAPStdFlags MsgFlagsToImapStdFlags(std::uint32_t AFlags) {
  TIMAPStdFlags r;
  // Stops before \Recent, which has no message flag bit.
  for (int f = isfAnswered; f < isfRecent; ++f)
    if (AFlags & kMsgFlagBits[f]) r.Include(static_cast<TIMAPStdFlag>(f));
  return r;
}

std::uint32_t ImapStdFlagsToMsgFlags(TIMAPStdFlags AStdFlags) {
  std::uint32_t r = 0;
  for (int f = isfAnswered; f < isfRecent; ++f)
    if (AStdFlags.Has(static_cast<TIMAPStdFlag>(f))) r |= kMsgFlagBits[f];
  return r;
}

// The round trip through the standard flags keeps just the bits IMAP can express. For example
// 0x106 splits into an IMAP part of 0x06 (answered and seen) and a rest of 0x100.
void SplitMsgFlags(std::uint32_t AFlags, std::uint32_t &ARest, std::uint32_t &AImapPart) {
  AImapPart = ImapStdFlagsToMsgFlags(MsgFlagsToImapStdFlags(AFlags));
  ARest = AFlags & ~AImapPart;
}

// ---- TImapFlagSet

TImapFlagSet::TImapFlagSet(TIMAPStdFlags AStdFlags, const std::string &AUserFlags) : fStdFlags(AStdFlags) {
  std::size_t pos = 0;
  while (pos < AUserFlags.size()) {
    // Either line-break character ends a keyword; the empty piece between CR and LF is ignored by
    // AddKeyword.
    std::size_t end = AUserFlags.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = AUserFlags.size();
    AddKeyword(AUserFlags.substr(pos, end - pos));
    pos = end + 1;
  }
}

TImapFlagSet::TImapFlagSet(TIMAPStdFlags AStdFlags, const std::vector<std::string> &AUserFlags) : fStdFlags(AStdFlags) {
  for (const std::string &k : AUserFlags) AddKeyword(k);
}

// Keeps fUserFlags sorted and unique without regard to case; of two spellings the first one added
// stays. The search and the duplicate test must use the same comparison, or duplicates would slip
// in.
void TImapFlagSet::AddKeyword(const std::string &K) {
  if (K.empty()) return;
  auto at = std::lower_bound(fUserFlags.begin(), fUserFlags.end(), K,
                             [](const std::string &a, const std::string &b) { return CompareNoCase(a, b) < 0; });
  if (at != fUserFlags.end() && CompareNoCase(*at, K) == 0) return;
  fUserFlags.insert(at, K);
}

std::string TImapFlagSet::GetText() const {
  std::string s = StdFlagsText(fStdFlags);
  for (const std::string &k : fUserFlags) JoinWord(s, k);
  return s;
}

std::string TImapFlagSet::SearchText(bool Negative, bool &IsList) const {
  std::string s;
  auto add = [&](const std::string &key) {
    // Evaluated before the key is joined, so it turns true from the second key on.
    IsList = !s.empty();
    JoinWord(s, key);
  };
  for (int f = isfAnswered; f <= isfRecent; ++f)
    if (fStdFlags.Has(static_cast<TIMAPStdFlag>(f))) add(Negative ? kFlagNotSearchWords[f] : kFlagSearchWords[f]);
  for (const std::string &k : fUserFlags) add((Negative ? "UNKEYWORD " : "KEYWORD ") + k);
  return s;
}

// ---- Search keys

std::string TISKeyFlags::Text() {
  bool isList1 = fFlags != nullptr;
  std::string text1 = fFlags ? fFlags->SearchText(false, isList1) : std::string();
  bool isList2 = fNotFlags != nullptr;
  std::string text2 = fNotFlags ? fNotFlags->SearchText(true, isList2) : std::string();
  // The trim removes the separating space when one side is empty.
  std::string key = TrimA(text1 + " " + text2);
  // Several keys are parenthesized so that they count as one search key wherever the text is
  // embedded: seen and not deleted gives (SEEN UNDELETED), while seen alone stays SEEN.
  if (isList1 || isList2 || (!text1.empty() && !text2.empty())) key = "(" + key + ")";
  return key;
}

std::string TISKeyText::Text() {
  TAbstractXLAT *xlat = GetXlat(fCharset);
  if (!xlat) xlat = XlatTables().DefaultXlat();
  // No space is added here; MiddleText has to supply the separator between the key word and the
  // text.
  return std::string(kTextKeyWords[fKind]) + MiddleText() + QuoteBackslashA(xlat->FromUnicode(fText));
}

std::string TISKeyHeaderText::MiddleText() { return " " + QuoteBackslashA(fHeader) + " "; }

// ---- Tagged and single commands

std::string TImapRfcCommandTagged::_GetNumberStr() const {
  char buf[24];
  // Pads with zeros to five digits and adds the separating space: 42 gives "00042 ". Larger
  // numbers simply become longer.
  std::snprintf(buf, sizeof buf, "%5.5d ", TagNumber);
  return buf;
}

std::unique_ptr<TStream> TImapRfcCommandSingle::GetNextStream() {
  if (StreamReturned) return nullptr;
  StreamReturned = true;
  return GetCommandStream();
}

std::unique_ptr<TStream> TImapRfcCommandSingle::GetCommandStream() {
  return AnsiStringStream(_GetNumberStr() + GetText() + "\r\n");
}

std::string TImapIDRfcCommand::GetText() {
  int major = 0, minor = 0, build = 0;
  struct utsname u {};
  // Fields that cannot be parsed stay 0. A release of 5.15.167 is reported as "5.15 build 167",
  // and a failing uname as "0.0 build 0".
  if (uname(&u) == 0) std::sscanf(u.release, "%d.%d.%d", &major, &minor, &build);
  char osVersion[64];
  std::snprintf(osVersion, sizeof osVersion, "%d.%d build %d", major, minor, build & 0xFFFF);
  const std::pair<const char *, std::string> fields[] = {
      {"name", Utf16ToUtf8(GetInternalNameText())},
      {"version", Utf16ToUtf8(GetFileVersionText())},
      {"os", Utf16ToUtf8(GetWindowsPlatformName())},
      {"os-version", osVersion},
      {"vendor", "Pellam project"},
      {"support-url", "https://pellam.invalid/support"},
  };
  std::string s = "ID (";
  bool first = true;
  for (const auto &[name, value] : fields) {
    if (!first) s += ' ';
    first = false;
    s += std::string("\"") + name + "\" \"" + value + "\"";
  }
  return s + ")";
}

std::string TImapStatusRfcCommand::GetText() {
  std::string items;
  for (int i = sciTotal; i <= sciUIDValidity; ++i)
    if (fItems.Has(static_cast<TImapStatusRfcCommandReplyItem>(i))) JoinWord(items, kStatusWords[i]);
  // STATUS needs at least one item between its parentheses.
  if (items.empty()) items = "MESSAGES";
  return "STATUS " + QuoteBackslashA(fFolder) + " (" + items + ")";
}

std::string TImapFolderRfcCommand::GetText() { return CmdName() + " " + QuoteBackslashA(fFolder); }

std::string TImapRenameRfcCommand::GetText() {
  return "RENAME " + QuoteBackslashA(fFolder) + " " + QuoteBackslashA(fNewName);
}

std::string TImapListRfcCommand::GetText() {
  return CmdName() + " " + QuoteBackslashA(fRefName) + " " + QuoteBackslashA(fFolder);
}

std::string TImapLoginRfcCommand::GetText() {
  return "LOGIN " + QuoteBackslashA(fUserName) + " " + QuoteBackslashA(fPassword);
}

// The trace line keeps the tag and user name but shows asterisks for the password, which GetText
// contains in clear.
bool TImapLoginRfcCommand::TraceRedacted(std::string &Text) {
  Text = _GetNumberStr() + "LOGIN " + QuoteBackslashA(fUserName) + " ***";
  return true;
}

// ---- Message sets

TImapMsgSetAbstractRfcCommand::TImapMsgSetAbstractRfcCommand(std::uint32_t AStart, std::uint32_t AEnd)
    : fSetStr(AStart == AEnd ? std::to_string(AStart) : std::to_string(AStart) + ":" + std::to_string(AEnd)) {}

TImapMsgSetAbstractRfcCommand::TImapMsgSetAbstractRfcCommand(const std::vector<std::uint32_t> &ASet) : fList(ASet) {
  // ListText finds runs by comparing neighbours, so the list must be ascending and free of
  // duplicates.
  std::sort(fList.begin(), fList.end());
  fList.erase(std::unique(fList.begin(), fList.end()), fList.end());
}

TImapMsgSetAbstractRfcCommand::TImapMsgSetAbstractRfcCommand(const TDwordList &ASet) {
  for (int i = 0; i < ASet.Count(); ++i) fList.push_back(ASet.GetValue(i));
  std::sort(fList.begin(), fList.end());
  fList.erase(std::unique(fList.begin(), fList.end()), fList.end());
}

// A range given as text wins over the list. With neither, the set is 1:*, so an empty list means
// every message, not none; callers with nothing to address must not send the command.
std::string TImapMsgSetAbstractRfcCommand::ListText() const {
  if (!fSetStr.empty()) return fSetStr;
  if (fList.empty()) return "1:*";
  std::string s;
  auto close = [&](std::uint32_t first, std::uint32_t last) {
    if (!s.empty()) s += ',';
    s += std::to_string(first);
    if (last != first) s += ":" + std::to_string(last);
  };
  std::uint32_t first = fList[0], last = fList[0];
  for (std::size_t i = 1; i < fList.size(); ++i) {
    // Extends the current run while the numbers are consecutive: 3, 4, 5, 9 becomes "3:5,9".
    if (fList[i] == last + 1) {
      last = fList[i];
    } else {
      close(first, last);
      first = last = fList[i];
    }
  }
  // The last run is still open when the loop ends.
  close(first, last);
  return s;
}

std::string TImapAbstractFetchRfcCommand::GetText() {
  std::string items;
  for (int i = ifaUID; i <= ifaRfc822Header; ++i)
    if (fAttrs.Has(static_cast<TImapFetchAttribute>(i))) JoinWord(items, kFetchWords[i]);
  for (const std::string &p : fBodyParts) JoinWord(items, p);
  if (items.empty()) items = "ALL";
  return std::string(IsUID() ? "UID " : "") + "FETCH " + ListText() + " (" + items + ")";
}

// The PEEK form fetches the part without setting \Seen on the message. APart "1.MIME" gives
// BODY.PEEK[1.MIME].
void TImapAbstractFetchRfcCommand::AddBodyPart(bool Peek, const std::string &APart) {
  fBodyParts.push_back((Peek ? "BODY.PEEK[" : "BODY[") + APart + "]");
}

std::string TImapUidCopyRfcCommand::GetText() { return "UID COPY " + ListText() + " " + QuoteBackslashA(fFolder); }

// Gives for example "UID STORE 3:5 +FLAGS.SILENT (\Seen)". Without a flag set the parentheses are
// empty, which in the plain FLAGS mode removes the message's flags.
std::string TImapUidSetFlagsRfcCommand::GetText() {
  return "UID STORE " + ListText() + " " + kFlagActionWords[fMode] + " (" + (fFlags ? fFlags->GetText() : "") + ")";
}

std::string TImapUidSearchRfcCommand::GetText() {
  std::string charsetPart;
  // The key must know the charset before Text is called, because text keys encode their words in
  // it and the bytes have to match the CHARSET announced below.
  if (fKey) fKey->SetCharset(fCharset);
  TAbstractXLAT *xlat = fCharset ? GetXlat(fCharset) : nullptr;
  // The default charset is not announced, nor is one without a table, for which TISKeyText also
  // falls back to the default.
  if (xlat && xlat != XlatTables().DefaultXlat()) charsetPart = "CHARSET " + QuoteBackslashA(xlat->Charset) + " ";
  return "UID SEARCH " + charsetPart + ListText() + " " + (fKey ? fKey->Text() : "");
}

// ---- Multi-piece commands

std::unique_ptr<TStream> TImapRfcCommandMulti::GetNextStream() {
  // The cleared prefix doubles as the mark that the tagged head has gone out.
  if (!sPrefix.empty()) {
    std::string head = _GetNumberStr() + sPrefix;
    sPrefix.clear();
    return AnsiStringStream(head);
  }
  if (fNext >= FStreams.size()) return nullptr;
  // Ownership passes to the caller, and fNext moves past the emptied slot.
  return std::move(FStreams[fNext++]);
}

TImapAppendRfcCommand::TImapAppendRfcCommand(const std::string &AFolder, bool APlusLiterals)
    : FPlusLiterals(APlusLiterals) {
  // No line break here: the arguments queued by AddAppendMessage start with a space and complete
  // the line.
  sPrefix = "APPEND " + QuoteBackslashA(AFolder);
}

// Queues only the arguments. The message data, exactly AMessageLength bytes, must be added as the
// next stream, since the pieces go out in the order they were added.
void TImapAppendRfcCommand::AddAppendMessage(const std::string &AFlags, const std::string &ADate,
                                             std::int64_t AMessageLength) {
  std::string args;
  AppendMessageArgs(AFlags, ADate, AMessageLength, args, FPlusLiterals);
  AddStream(AnsiStringStream(args));
}

// ---- Continuations

std::unique_ptr<TStream> TImapRfcCommandContinuationString::GetNextStream() {
  if (fDone) return nullptr;
  fDone = true;
  return AnsiStringStream(FString);
}

TImapRfcCommandContinuationStreamAndString::~TImapRfcCommandContinuationStreamAndString() {
  // FStream is still set only if it was never handed out, so an owned stream is freed exactly
  // once.
  if (FFreeStream) delete FStream;
}

std::unique_ptr<TStream> TImapRfcCommandContinuationStreamAndString::GetNextStream() {
  if (FStream) {
    TStream *s = FStream;
    FStream = nullptr;
    if (FFreeStream) return std::unique_ptr<TStream>(s);
    // A stream that is not owned must not go into the returned unique_ptr, which would delete it;
    // a TPartialStream over its whole length goes out instead.
    return std::make_unique<TPartialStream>(s, 0, s->GetSize(), false);
  }
  // The string follows the stream as a piece of its own, or comes first if there was no stream.
  if (fStringDone) return nullptr;
  fStringDone = true;
  return AnsiStringStream(FString);
}
