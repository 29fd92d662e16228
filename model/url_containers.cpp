/*
 * Turns link text into a container of named values, and back into link text or a stream of what
 * the link names. CreateURLContainer hashes the scheme, picks the class with that ProtocolID and
 * passes the rest of the text to its Parse; an unregistered scheme ends in TURLGeneric. Parse
 * clears the container first, then fills it, with ParseParams matching parameter names against a
 * table. Compile writes the values back, using the same table through EncodeParams, and
 * FullCompile puts the scheme in front.
 */
#include "model/url_containers.h"

#include "foundation/hook_tables.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>

#include "foundation/charsets.h"
#include "foundation/container_ops.h"
#include "foundation/content_types.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/content_loader.h"
#include "model/folder_store.h"
#include "model/message_maker.h"
#include "msgformat/address_lists.h"
#include "platform/utf.h"

namespace {

// CRC-32 without the final inversion, over the low byte of each character with a to z raised to
// capitals, so "Subject" and "SUBJECT" hash alike. It is constexpr so that the parameter tables
// can hold finished hashes. ProtocolID and ParseParams must use this same function, as they
// compare hashes and not names.
constexpr std::uint32_t HashOf(std::u16string_view S) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char16_t ch : S) {
    unsigned b = static_cast<unsigned>(ch) & 0xFF;
    if (b >= 'a' && b <= 'z') b -= 32;
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// The scheme names of TUrlProtocol, in its order.
constexpr std::array<std::u16string_view, 19> kProtocolNames = {
    u"UNKNOWN", u"MAILTO", u"HTTP",   u"HTTPS", u"FTP",  u"FTPS", u"POP",  u"POPS", u"MSGID",     u"MID",
    u"PLADDR",  u"IMAP",   u"IMAPS",  u"LDAP",  u"LDAPS", u"FILE", u"NEWS", u"NNTP", u"COMBINEMSG"};

#define URL_PARAM(Name, Value) TUrlParamRec{u"" Name, HashOf(u"" Name), Value}

// The row order is also the order in which EncodeParams writes the parameters, so moving a row
// changes the links produced.
const TUrlParamRec kMailToParams[] = {
    URL_PARAM("to", urlv::To),          URL_PARAM("CC", urlv::CC),           URL_PARAM("BCC", urlv::BCC),
    URL_PARAM("subject", urlv::Subject), URL_PARAM("in-reply-to", urlv::InReplyTo), URL_PARAM("comment", urlv::Comment),
    URL_PARAM("priority", urlv::Priority), URL_PARAM("template", urlv::Template), URL_PARAM("body", urlv::Body)};
// A "date" parameter lands in DateText as written; TURLMsgID::Parse derives the Date value from it
// afterwards.
const TUrlParamRec kMsgIDParams[] = {
    URL_PARAM("to", urlv::To),          URL_PARAM("from", urlv::Sender),       URL_PARAM("folder", urlv::Folder),
    URL_PARAM("subject", urlv::Subject), URL_PARAM("date", urlv::DateText),    URL_PARAM("size", urlv::Size),
    URL_PARAM("cid", urlv::ContentID),  URL_PARAM("uid", urlv::Path),          URL_PARAM("serveruid", urlv::ServerUID),
    URL_PARAM("baseindex", urlv::BaseIndex), URL_PARAM("action", urlv::Action)};
const TUrlParamRec kAddrBookParams[] = {URL_PARAM("name", urlv::User), URL_PARAM("addrbook", urlv::AddrBook),
                                        URL_PARAM("id", urlv::EntryID), URL_PARAM("group", urlv::Group),
                                        URL_PARAM("vcard", urlv::VCard)};
const TUrlParamRec kImapParams[] = {URL_PARAM("uidvalidity", urlv::UIDValidity), URL_PARAM("uid", urlv::Path),
                                    URL_PARAM("type", urlv::Type), URL_PARAM("section", urlv::Section),
                                    URL_PARAM("search", urlv::Search)};
const TUrlParamRec kCombineParams[] = {URL_PARAM("parts", urlv::Parts), URL_PARAM("msgid", urlv::MsgID),
                                       URL_PARAM("folderid", urlv::FolderID), URL_PARAM("folder", urlv::Folder)};
#undef URL_PARAM

// Takes the length from the array type, so a table can gain rows without a count to keep in step.
template <std::size_t N>
constexpr int CountOf(const TUrlParamRec (&)[N]) {
  return static_cast<int>(N);
}

// A value is empty when it is absent, empty text, or the "no UID" marker -1.
std::u16string ValueText(TDataContainer &C, std::int32_t Idx) {
  if (C.FindType(Idx) == dvtInteger && Idx == urlv::Path && C.GetInt(Idx) == -1) return {};
  return C.GetWStr(Idx);
}

// Before and After split at a position that find returned. With "a?b" and 1 they give "a" and "b";
// with npos the whole text counts as before and nothing as after.
std::u16string Before(const std::u16string &S, std::size_t P) { return P == std::u16string::npos ? S : S.substr(0, P); }
std::u16string After(const std::u16string &S, std::size_t P) {
  return P == std::u16string::npos ? std::u16string() : S.substr(P + 1);
}

// Header field values carry no line breaks or NULs.
std::u16string CleanHeaderValue(std::u16string_view V) {
  std::u16string R;
  R.reserve(V.size());
  // Breaks are dropped, not replaced by a space: "a", CR, LF, "b" becomes "ab".
  for (char16_t c : V)
    if (c != u'\r' && c != u'\n' && c != 0) R += c;
  return R;
}

// Every line break (CR, LF or CR LF) becomes CR LF; NULs go.
std::u16string NormalizeBody(std::u16string_view V) {
  std::u16string R;
  R.reserve(V.size() + 16);
  for (std::size_t i = 0; i < V.size(); ++i) {
    const char16_t c = V[i];
    if (c == u'\r') {
      R += u"\r\n";
      // The LF of a CR LF pair is consumed here, or the next round would add a second break for
      // it.
      if (i + 1 < V.size() && V[i + 1] == u'\n') ++i;
    } else if (c == u'\n') {
      R += u"\r\n";
    } else if (c != 0) {
      R += c;
    }
  }
  return R;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// A decimal number, 0 when the text is not one.
std::int32_t ReadDecimal(const std::u16string &S) {
  const std::u16string T = TrimW(S);
  // Nine digits at most keep v within 32 bits, since 999999999 is below 2147483647. A sign is no
  // digit, so "-1" also reads as 0.
  if (T.empty() || T.size() > 9) return 0;
  std::int32_t v = 0;
  for (char16_t c : T) {
    if (c < u'0' || c > u'9') return 0;
    v = v * 10 + (c - u'0');
  }
  return v;
}

bool IsDrivePath(std::u16string_view P) {
  return P.size() >= 2 && ((P[0] >= u'A' && P[0] <= u'Z') || (P[0] >= u'a' && P[0] <= u'z')) &&
         (P[1] == u':' || P[1] == u'|');
}

// The file-name part and the folder part of a path with '/' or '\' separators.
void SplitPath(const std::u16string &P, std::u16string &Dir, std::u16string &Name) {
  // The folder part keeps its separator: "/a/b.txt" splits into "/a/" and "b.txt", and "/a/"
  // leaves an empty name.
  const std::size_t s = P.find_last_of(u"/\\");
  if (s == std::u16string::npos) {
    Dir.clear();
    Name = P;
  } else {
    Dir = P.substr(0, s + 1);
    Name = P.substr(s + 1);
  }
}

// vCard 4 text escaping: backslash, comma, semicolon and line breaks.
std::string VCardEscape(std::u16string_view V) {
  std::u16string R;
  for (char16_t c : V) {
    switch (c) {
      case u'\\': R += u"\\\\"; break;
      case u',': R += u"\\,"; break;
      case u';': R += u"\\;"; break;
      case u'\n': R += u"\\n"; break;
      // CR is dropped because the LF of a CR LF pair already gives the escaped break.
      case u'\r':
      case 0: break;
      default: R += c;
    }
  }
  return Utf16ToUtf8(R);
}

std::unique_ptr<TStream> Utf16Stream(const std::u16string &Text) {
  std::string bytes;
  bytes.reserve(Text.size() * 2);
  // Writes the low byte first whatever the byte order of the machine, and puts no byte order mark
  // in front.
  for (char16_t c : Text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return std::make_unique<TMemoryStream>(std::move(bytes));
}

// The maker's view of a URL part: the file name and the data of the link.
class TMakerURLAdapter : public TMsgMakerURLContainer {
public:
  explicit TMakerURLAdapter(std::unique_ptr<TURLContainer> C) : fC(std::move(C)) {}
  std::u16string FileName() override {
    if (dynamic_cast<TURLFile *>(fC.get())) return fC->GetWStr(urlv::FileName);
    // Links other than files have no file name, so one is made from the title and the default
    // extension. An empty title gives an empty name, not a bare extension.
    const std::u16string t = fC->TitleW();
    return t.empty() ? std::u16string() : MakeSafeFileName(t) + fC->DefaultExt();
  }
  // The parts of a made message are named by the program's own callers
  // (the command line, plug-ins, the user's attachments).
  TStream *OpenStream() override {
    // The adapter owns the stream and hands out the same one until CloseStream, which makes
    // earlier pointers invalid. The argument true marks a user request, without which TURLFile
    // opens nothing.
    if (!fS) fS = fC->OpenStream(true);
    return fS.get();
  }
  void CloseStream() override { fS.reset(); }

private:
  std::unique_ptr<TURLContainer> fC;
  std::unique_ptr<TStream> fS;
};

// A URL text without scheme is a local file name for the maker.
std::unique_ptr<TMsgMakerURLContainer> MakerURLContainer(const std::u16string &URL) {
  std::u16string T = TrimW(URL);
  if (!T.empty() && T[0] == u'/') T = u"file:///" + URLEscapeW(T.substr(1));
  return std::make_unique<TMakerURLAdapter>(CreateURLContainer(T));
}

// The initializer exists for its side effect: it fills the message maker's hook during static
// initialization, with no call from elsewhere.
const bool kMakerHookFilled = [] {
  MessageMakerServices().CreateURLContainer = MakerURLContainer;
  return true;
}();

}  // namespace

std::uint32_t URLNameHash(std::u16string_view S) { return HashOf(S); }

// Works on the UTF-8 bytes, so one character can give several escapes: U+00E9 becomes "%C3%A9".
// The percent sign is escaped whatever Extra holds, or URLUnescapeW would take a literal one for
// an escape. Callers name in Extra the characters that separate parts at their place in the link.
std::u16string URLEscapeW(std::u16string_view S, std::string_view Extra) {
  const std::string U = Utf16ToUtf8(S);
  std::string R;
  bool changed = false;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char b : U) {
    if (b <= 32 || b == '%' || b >= 127 || Extra.find(static_cast<char>(b)) != std::string_view::npos) {
      R += '%';
      R += kHex[b >> 4];
      R += kHex[b & 15];
      changed = true;
    } else {
      R += static_cast<char>(b);
    }
  }
  if (!changed) return std::u16string(S);
  return WidenBytes(R);
}

std::u16string URLUnescapeW(std::u16string_view S) {
  if (S.find(u'%') == std::u16string_view::npos) return std::u16string(S);
  std::string U = Utf16ToUtf8(S);
  if (U.size() >= 3) {
    // Runs from the end to the start, beginning at the last place where three bytes fit. In
    // "%2541" the escape at the front becomes a percent sign and the scan is over, so the result
    // is "%41" and not "A".
    for (std::size_t i = U.size() - 3 + 1; i-- > 0;) {
      // The length is tested again because replacements shorten the text: "%%41" first becomes
      // "%A", and the remaining percent sign then has one character behind it and stays.
      if (U[i] != '%' || i + 2 >= U.size()) continue;
      const char h = U[i + 1], l = U[i + 2];
      // A character that is no hex digit counts as 0, so "%4G" gives 4 * 16 + 0 = 64, the "@"
      // sign.
      const int v = (IsHexDigit(h) ? HexValue(h) : 0) * 16 + (IsHexDigit(l) ? HexValue(l) : 0);
      U.replace(i, 3, 1, static_cast<char>(v));
    }
  }
  // Decoding waits until all escapes are bytes again, since a character such as "%C3%A9" is spread
  // over two of them.
  return DecodeUtf8OrAnsi(U);
}

// ---- TURLContainer

std::int32_t TURLContainer::GetPort() {
  const std::int32_t p = GetInt(urlv::Port);
  return p == 0 ? StdPort() : p;
}

// The standard port is stored as 0, which GetPort turns back into StdPort(). A port given outright
// and one left out are therefore the same value.
void TURLContainer::SetPort(std::int32_t V) { SetInt(urlv::Port, V == StdPort() ? 0 : V); }

std::uint32_t TURLContainer::ProtocolID() const {
  const std::u16string N = ProtocolName();
  return HashOf(N.empty() ? std::u16string_view(u"NONE") : std::u16string_view(N));
}

std::u16string TURLContainer::TitleW() { return ProtocolName() + ProtocolAdd() + GetWStr(urlv::Rest); }

// Derived classes call this before they store anything, because Clear would wipe their values.
// Rest keeps the text as it came, still escaped; TitleW and the address book lookup read it.
void TURLContainer::Parse(const std::u16string &AURL) {
  Clear();
  SetWStr(urlv::Rest, AURL);
}

// Reads name=value pairs divided by SepChar and stores those whose name is in the table; unknown
// names are passed over. With "&", "subject=Hi%20all&cc=ann" sets Subject to "Hi all" and CC to
// "ann". A name without "=" gets an empty value, and with the base SetParam a repeated name
// overwrites the earlier value.
void TURLContainer::ParseParams(const std::u16string &AParams, const TUrlParamRec *PC, int PCCount, char16_t SepChar,
                                bool IgnoreLastSlash) {
  const std::u16string &S = AParams;
  std::size_t i = 0;
  const std::size_t n = S.size();
  while (i < n) {
    while (i < n && S[i] == u' ') ++i;
    const std::size_t ns = i;
    while (i < n && S[i] != u' ' && S[i] != u'=' && S[i] != SepChar) ++i;
    const std::u16string name = S.substr(ns, i - ns);
    while (i < n && S[i] == u' ') ++i;
    if (i < n && S[i] == u'=') ++i;
    std::size_t e = S.find(SepChar, i);
    if (e == std::u16string::npos) e = n;
    std::u16string value = S.substr(i, e - i);
    i = e < n ? e + 1 : n;
    // In IMAP links the slash before the next ";" belongs to the divider: "uid=5/;section=2" must
    // give 5 and not "5/".
    if (IgnoreLastSlash && !value.empty() && value.back() == u'/') value.pop_back();
    // Quotes go before unescaping, so a quote written as %22 stays part of the value.
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
    if (name.empty()) continue;
    const std::uint32_t h = HashOf(name);
    bool unescaped = false;
    std::u16string v;
    for (int k = 0; k < PCCount; ++k) {
      if (PC[k].C != h) continue;
      // Unescaping follows the split, so an escaped separator inside a value does not cut it
      // short.
      if (!unescaped) v = URLUnescapeW(value), unescaped = true;
      SetParam(PC[k].I, v);
    }
  }
}

std::u16string TURLContainer::EncodeParams(const TUrlParamRec *PC, int PCCount, char16_t SepChar) {
  // Escapes whatever ParseParams would take for structure, the separator above all, so that a
  // value comes back in one piece.
  std::string extra = "!()=";
  extra += ParameterUnsafeChars();
  extra += static_cast<char>(SepChar);
  std::u16string R;
  for (int k = 0; k < PCCount; ++k) {
    const std::u16string v = ValueText(*this, PC[k].I);
    if (v.empty()) continue;
    R += SepChar;
    R += PC[k].N;
    R += u'=';
    R += URLEscapeW(v, extra);
  }
  // Each pair was written with a separator in front; the first one goes, as callers add their own
  // "?".
  if (!R.empty()) R.erase(0, 1);
  return R;
}

void TURLContainer::SetParam(std::int32_t AParam, const std::u16string &V) { SetWStr(AParam, V); }

std::u16string TURLContainer::FullCompile() {
  const std::u16string C = Compile();
  // A link without content stays empty instead of becoming a bare scheme, so callers can test the
  // result for empty.
  if (C.empty()) return {};
  return ProtocolName() + ProtocolAdd() + C;
}

// The default content of a link is the text of an Internet shortcut pointing at it. UserRequest
// plays no part, as nothing is read from disk.
std::unique_ptr<TStream> TURLContainer::OpenStream(bool) {
  std::u16string U = FullCompile();
  // A shortcut line never carries a line break inside the URL.
  U = CleanHeaderValue(U);
  const std::string u8 = Utf16ToUtf8(U);
  return std::make_unique<TMemoryStream>("[DEFAULT]\r\nBASEURL=" + u8 + "\r\n[InternetShortcut]\r\nURL=" + u8 + "\r\n");
}

// ---- mailto

std::u16string TURLMailTo::TitleW() {
  const std::u16string to = GetWStr(urlv::To);
  if (to.empty()) return {};
  return FormatW(GetLngString(1856), {to});
}

// The body alone may hold line breaks, brought to CR LF; the other values end up in single lines
// and lose them.
void TURLMailTo::SetParam(std::int32_t AParam, const std::u16string &V) {
  switch (AParam) {
    case urlv::Body:
      SetWStr(AParam, NormalizeBody(V));
      break;
    case urlv::Template: {
      // A template is named, never located: only the last path element counts.
      std::u16string dir, name;
      SplitPath(CleanHeaderValue(V), dir, name);
      // "a/.." leaves ".." as its last element, which names a folder and not a template, so it
      // counts as no template.
      if (name == u"." || name == u"..") name.clear();
      SetWStr(AParam, name);
      break;
    }
    default:
      SetWStr(AParam, CleanHeaderValue(V));
  }
}

void TURLMailTo::Parse(const std::u16string &AURL) {
  TURLContainer::Parse(AURL);
  const std::size_t q = AURL.find(u'?');
  if (q == std::u16string::npos) {
    SetWStr(urlv::To, CleanHeaderValue(URLUnescapeW(AURL)));
    return;
  }
  // The address before "?" is set aside because a "to" parameter writes the same value. Both are
  // joined afterwards: "ann?to=bob" gives "ann, bob".
  const std::u16string A = TrimW(CleanHeaderValue(URLUnescapeW(AURL.substr(0, q))));
  SetWStr(urlv::To, std::u16string());
  ParseParams(AURL.substr(q + 1), kMailToParams, CountOf(kMailToParams), u'&', false);
  const std::u16string to = GetWStr(urlv::To);
  if (!A.empty() && !to.empty())
    SetWStr(urlv::To, A + u", " + to);
  else if (!A.empty())
    SetWStr(urlv::To, A);
}

std::u16string TURLMailTo::Compile() {
  const std::u16string to = GetWStr(urlv::To);
  std::u16string R;
  bool leadAddress = false;
  // A single plain address goes in front of the "?", as in "ann?subject=Hi". Several addresses, or
  // one with a display name or comment, are written as the "to" parameter instead.
  if (auto L = SplitAddressListW(to); L && L->Count() == 1) {
    const std::u16string a = TrimW(L->Strings(0));
    if (a.find_first_of(u"<\"(") == std::u16string::npos) {
      // The question mark is escaped because Parse ends the address at the first one.
      R = URLEscapeW(a, "?");
      leadAddress = true;
    }
  }
  // To is emptied while the parameters are written, or the address would appear twice, and is put
  // back afterwards so that compiling leaves the container as it was.
  if (leadAddress) SetWStr(urlv::To, std::u16string());
  const std::u16string P = EncodeParams(kMailToParams, CountOf(kMailToParams), u'&');
  if (leadAddress) SetWStr(urlv::To, to);
  if (!P.empty()) R += u"?" + P;
  return R;
}

// ---- msgid

std::u16string TURLMsgID::TitleW() {
  if (!GetWStr(urlv::Folder).empty())
    return FormatW(GetLngString(1857), {GetWStr(urlv::Sender), GetWStr(urlv::Subject), GetWStr(urlv::Folder)});
  return FormatW(GetLngString(1858), {GetWStr(urlv::MsgID)});
}

void TURLMsgID::Parse(const std::u16string &AURL) {
  TURLContainer::Parse(AURL);
  // Marks "no uid" before the parameters are read, so that a "uid" parameter can replace it. It
  // must follow the base Parse, which clears the container.
  SetInt(urlv::Path, -1);
  const std::size_t q = AURL.find(u'?');
  SetWStr(urlv::MsgID, Before(AURL, q));
  if (q != std::u16string::npos) ParseParams(After(AURL, q), kMsgIDParams, CountOf(kMsgIDParams), u'&', false);
  if (GetWStr(urlv::DateText).empty()) return;
  const std::u16string D = GetWStr(urlv::DateText);
  // The date text is cut into a four-digit year and two digits each for month, day, hour, minute
  // and second. A part that is missing or not numeric keeps its default: "202403" gives 1 March
  // 2024, 00:00:00.
  int fields[6] = {2003, 1, 1, 0, 0, 0};
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  std::size_t pos = 0;
  for (int k = 0; k < 6 && pos < D.size(); ++k) {
    const std::u16string part = D.substr(pos, static_cast<std::size_t>(widths[k]));
    pos += static_cast<std::size_t>(widths[k]);
    std::int32_t v = 0;
    bool digits = !part.empty();
    for (char16_t c : part) digits = digits && c >= u'0' && c <= u'9';
    if (digits && ValInt32(part, v)) fields[k] = v;
  }
  TDateTime d = 0, t = 0;
  if (TryEncodeDate(fields[0], fields[1], fields[2], d) && TryEncodeTime(fields[3], fields[4], fields[5], 10, t)) {
    SetFloat(urlv::Date, d + t);
  } else {
    // The exception is built for the log and never thrown; a date such as month 13 leaves Date at
    // 0 and the rest of the link usable.
    const Exception E(u"Invalid date in a message link");
    WriteExLog(u"URLParse", u"1", &E);
    SetFloat(urlv::Date, 0);
  }
}

std::u16string TURLMsgID::Compile() {
  std::u16string R = GetWStr(urlv::MsgID);
  const std::u16string P = EncodeParams(kMsgIDParams, CountOf(kMsgIDParams), u'&');
  if (!P.empty()) R += u"?" + P;
  return R;
}

namespace {

// The base index of the link's message in an open base: by its uid, else by its Message-ID.
std::int32_t LinkedMessageIndex(TURLContainer &Link, TFolderBase &B) {
  // Parse stores the missing uid as the integer -1, while a "uid" parameter comes in as text, so
  // both forms are read.
  const std::int32_t uid =
      Link.FindType(urlv::Path) == dvtInteger ? Link.GetInt(urlv::Path) : ReadDecimal(Link.GetWStr(urlv::Path));
  // The link holds the Message-ID without angle brackets; the lookup takes it with them.
  const std::string msgid = "<" + Utf16ToUtf8(CleanHeaderValue(Link.GetWStr(urlv::MsgID))) + ">";
  // A uid that finds nothing falls through to the Message-ID as well.
  std::int32_t idx = uid != -1 ? B.FindBaseUID(static_cast<std::uint32_t>(uid)) : -1;
  if (idx < 0) idx = B.FindMsgID(msgid);
  return idx;
}

}  // namespace

std::unique_ptr<TStream> TURLMsgID::OpenStream(bool) {
  TUser *root = RootUser();
  if (!root) return nullptr;
  TMailFolder *F = root->FindFolder(GetWStr(urlv::Folder));
  if (!F) return nullptr;
  std::unique_ptr<TFolderBase> B = FolderStore().CreateBase(F);
  if (!B || !B->BeginRead()) return nullptr;
  std::unique_ptr<TStream> Result;
  try {
    const std::int32_t idx = LinkedMessageIndex(*this, *B);
    TStoredMessageRead R;
    if (idx >= 0 && B->ReadMessage(idx, R) && R.Stream) {
      // The message is copied into memory so that the result does not depend on the base, which is
      // closed and destroyed before the caller reads it.
      auto M = std::make_unique<TMemoryStream>();
      R.Stream->SetPosition(0);
      M->LoadFromStream(*R.Stream);
      M->SetPosition(0);
      Result = std::move(M);
    }
  } catch (const Exception &) {
    Result.reset();
  }
  // Pairs with the successful BeginRead. The handler above swallows an Exception so that this line
  // is still reached.
  B->EndRead();
  return Result;
}

bool FindMessageFromURL(TURLContainer &Link, TMailFolder *&Folder, std::int32_t &Index) {
  // The outputs are reset first and filled at the very end, so after false they hold null and -1
  // whatever step failed.
  Folder = nullptr;
  Index = -1;
  TUser *root = RootUser();
  TMailFolder *F = root ? root->FindFolder(Link.GetWStr(urlv::Folder)) : nullptr;
  if (!F) return false;
  std::unique_ptr<TFolderBase> B = FolderStore().CreateBase(F);
  if (!B || !B->BeginRead()) return false;
  std::int32_t idx = -1;
  try {
    idx = LinkedMessageIndex(Link, *B);
  } catch (const Exception &) {
    idx = -1;
  }
  B->EndRead();
  if (idx < 0) return false;
  Folder = F;
  Index = idx;
  return true;
}

// ---- mid

void TURLMID::Parse(const std::u16string &AURL) {
  TURLContainer::Parse(AURL);
  // "m1/p2" gives Message-ID "m1" and content id "p2"; without a slash the whole text is the
  // Message-ID.
  const std::size_t s = AURL.find(u'/');
  SetWStr(urlv::MsgID, Before(AURL, s));
  if (s != std::u16string::npos) SetWStr(urlv::ContentID, After(AURL, s));
}

std::u16string TURLMID::Compile() {
  std::u16string R = GetWStr(urlv::MsgID);
  const std::u16string cid = GetWStr(urlv::ContentID);
  if (!cid.empty()) R += u"/" + cid;
  return R;
}

// ---- pop, pops, imap, imaps

namespace {
// The characters that TURLPOPProtocol::Parse splits at or gives a meaning to. Escaping them in
// user, mechanism, host and path keeps those splits in the right places.
constexpr std::string_view kServerUnsafe = "+/:;@";
}

std::u16string TURLPOPProtocol::TitleW() {
  const std::u16string path = ValueText(*this, urlv::Path);
  if (!path.empty()) return FormatW(GetLngString(1860), {path, GetWStr(urlv::Host)});
  return FormatW(GetLngString(1859), {GetWStr(urlv::Host)});
}

// Peels the parts off in a fixed order: user and mechanism up to "@", then what follows "/", then
// the port, and the remainder is the host. From "ann;AUTH=+APOP@host:1100/5" come User "ann",
// AuthChoice 1, AuthMech "APOP", Path "5", port 1100 and Host "host". Parts are unescaped after
// they are cut out, so an escaped separator does not split them.
void TURLPOPProtocol::Parse(const std::u16string &AURL) {
  TURLContainer::Parse(AURL);
  std::u16string R = AURL;
  const std::size_t at = R.find(u'@');
  if (at != std::u16string::npos) {
    std::u16string U = R.substr(0, at);
    R = R.substr(at + 1);
    const std::size_t sc = U.find(u';');
    if (sc != std::u16string::npos) {
      std::u16string M = TrimW(U.substr(sc + 1));
      if (StartsTextW(M, u"AUTH=")) M = M.substr(5);
      // 0 stands for "*", 1 for a name after "+", 2 for a plain name. Compile relies on the same
      // three values.
      std::int32_t choice = 2;
      if (M == u"*") {
        choice = 0;
      } else if (!M.empty() && M[0] == u'+') {
        choice = 1;
        M = M.substr(1);
      }
      SetInt(urlv::AuthChoice, choice);
      SetWStr(urlv::AuthMech, UpperCaseW(URLUnescapeW(M)));
      U = U.substr(0, sc);
    }
    SetWStr(urlv::User, URLUnescapeW(U));
  }
  const std::size_t sl = R.find(u'/');
  if (sl != std::u16string::npos) {
    // Runs before the search for ":", so a colon in the path is not taken for the port. The call
    // is virtual: TURLImap splits this text further.
    ParseNonServer(R.substr(sl + 1));
    R = R.substr(0, sl);
  }
  const std::size_t co = R.find(u':');
  if (co != std::u16string::npos) {
    // Text that is no number gives 0, which stands for the standard port.
    SetPort(ReadDecimal(URLUnescapeW(R.substr(co + 1))));
    R = R.substr(0, co);
  }
  SetWStr(urlv::Host, URLUnescapeW(R));
}

std::u16string TURLPOPProtocol::Compile() {
  std::u16string R = URLEscapeW(GetWStr(urlv::User), kServerUnsafe);
  const std::u16string mech = URLEscapeW(GetWStr(urlv::AuthMech), kServerUnsafe);
  const std::int32_t choice = GetInt(urlv::AuthChoice);
  // Parse keeps "*" as the mechanism for choice 0 too, so that case passes this test.
  if (!mech.empty()) {
    R += u";AUTH=";
    if (choice == 0)
      R += u"*";
    else if (choice == 1)
      R += u"+" + mech;
    else
      R += mech;
  }
  // The "@" is also needed when there is a mechanism but no user, since Parse looks for ";AUTH="
  // in front of it.
  if (!R.empty()) R += u"@";
  R += URLEscapeW(GetWStr(urlv::Host), kServerUnsafe);
  if (GetPort() != StdPort()) R += u":" + IntToStrW(GetPort());
  const std::u16string ns = GetNonServer();
  if (!ns.empty()) R += u"/" + ns;
  return R;
}

void TURLPOPProtocol::ParseNonServer(const std::u16string &R) { SetWStr(urlv::Path, URLUnescapeW(R)); }

std::u16string TURLPOPProtocol::GetNonServer() { return URLEscapeW(TrimW(ValueText(*this, urlv::Path)), kServerUnsafe); }

void TURLImap::Parse(const std::u16string &AURL) {
  TURLPOPProtocol::Parse(AURL);
  // Set afterwards and only if absent, because the base Parse both clears the container and may
  // have stored a uid from the link.
  if (!HasIndex(urlv::Path)) SetInt(urlv::Path, -1);
}

// Handles the ";" parameters and the "?" search in either order; the first of the two marks ends
// the mailbox. "inbox?new/;uid=5" gives mailbox "inbox", search "new" and uid 5.
// "inbox;uidvalidity=7?new/;uid=5" gives the same plus the validity, with parameters read on both
// sides of the search.
void TURLImap::ParseNonServer(const std::u16string &R) {
  auto stripSlash = [](std::u16string S) {
    if (!S.empty() && S.back() == u'/') S.pop_back();
    return S;
  };
  auto params = [this](const std::u16string &P) { ParseParams(P, kImapParams, CountOf(kImapParams), u';', true); };
  const std::size_t A = R.find(u';'), Q = R.find(u'?');
  if (A == std::u16string::npos && Q == std::u16string::npos) {
    SetWStr(urlv::Mailbox, stripSlash(R));
  } else if (Q == std::u16string::npos) {
    SetWStr(urlv::Mailbox, stripSlash(R.substr(0, A)));
    params(R.substr(A + 1));
  } else if (A == std::u16string::npos) {
    SetWStr(urlv::Mailbox, stripSlash(R.substr(0, Q)));
    SetWStr(urlv::Search, stripSlash(R.substr(Q + 1)));
  } else if (A < Q) {
    SetWStr(urlv::Mailbox, stripSlash(R.substr(0, A)));
    params(R.substr(A + 1, Q - A - 1));
    const std::u16string T = R.substr(Q + 1);
    const std::size_t s = T.find(u';');
    if (s != std::u16string::npos) {
      SetWStr(urlv::Search, stripSlash(T.substr(0, s)));
      params(T.substr(s + 1));
    } else {
      SetWStr(urlv::Search, stripSlash(T));
    }
  } else {
    SetWStr(urlv::Mailbox, stripSlash(R.substr(0, Q)));
    SetWStr(urlv::Search, stripSlash(R.substr(Q + 1, A - Q - 1)));
    params(R.substr(A + 1));
  }
}

std::u16string TURLImap::GetNonServer() {
  std::u16string box = GetWStr(urlv::Mailbox);
  // A link without a mailbox is written as one to the inbox.
  if (box.empty()) box = u"inbox";
  std::string extra = "&;?";
  std::u16string R = URLEscapeW(box, extra);
  // The mailbox keeps its hierarchy slashes; the search and the parameters do not.
  extra += "/";
  const std::u16string search = GetWStr(urlv::Search);
  if (!search.empty()) R += u"?" + URLEscapeW(search, extra);
  for (const TUrlParamRec &P : kImapParams) {
    const std::u16string v = ValueText(*this, P.I);
    if (v.empty()) continue;
    // These three are path steps of their own and get a slash; uidvalidity stays attached to the
    // mailbox. Mailbox "work" with validity 7 and uid 5 gives "work;uidvalidity=7/;uid=5". A uid
    // of -1 is left out through ValueText.
    if (P.I == urlv::Path || P.I == urlv::Type || P.I == urlv::Section) R += u"/";
    R += u";";
    R += P.N;
    R += u"=";
    R += URLEscapeW(v, extra);
  }
  return R;
}

// ---- file

std::u16string TURLFile::ContentType() {
  std::u16string dir, name;
  SplitPath(GetWStr(urlv::FileName), dir, name);
  return GetFileContentType(name);
}

std::u16string TURLFile::TitleW() {
  std::u16string dir, name;
  SplitPath(GetWStr(urlv::FullPath), dir, name);
  return name;
}

void TURLFile::Parse(const std::u16string &AURL) {
  TURLContainer::Parse(AURL);
  std::u16string P = TrimW(URLUnescapeW(AURL));
  if (P.empty()) return;
  if (IsDrivePath(P)) {
    // A value stored by Windows: "C|/Mail/a b.txt".
    for (char16_t &c : P) {
      if (c == u'/') c = u'\\';
      else if (c == u'|') c = u':';
    }
  } else if (P[0] != u'/') {
    // Slash paths are made absolute: "tmp/a.txt" becomes "/tmp/a.txt".
    P = u"/" + P;
  }
  std::u16string dir, name;
  SplitPath(P, dir, name);
  SetWStr(urlv::FullPath, P);
  SetWStr(urlv::FileName, name);
  SetWStr(urlv::FileDir, dir);
  if (P[0] == u'/') {
    struct stat st {};
    // Size and Date are filled just for an existing regular file. For a missing file or a folder
    // they stay absent, and the link is still valid.
    if (::stat(Utf16ToUtf8(P).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      SetInt64(urlv::Size, static_cast<std::int64_t>(st.st_size));
      SetFloat(urlv::Date, UnixToDateTime(static_cast<std::uint32_t>(st.st_mtime)));
    }
  }
}

// Undoes what Parse did: "C:\Mail" becomes "C|/Mail", and a slash path loses its leading slashes,
// one of which Parse puts back. "/tmp/a b" gives "tmp/a%20b".
std::u16string TURLFile::Compile() {
  std::u16string P = GetWStr(urlv::FullPath);
  if (IsDrivePath(P)) {
    for (char16_t &c : P) {
      if (c == u':') c = u'|';
      else if (c == u'\\') c = u'/';
    }
  } else {
    while (!P.empty() && P[0] == u'/') P.erase(0, 1);
  }
  return URLEscapeW(P);
}

std::unique_ptr<TStream> TURLFile::OpenStream(bool UserRequest) {
  // A link found in a received message never reaches a local file.
  if (!UserRequest) return nullptr;
  const std::u16string P = GetWStr(urlv::FullPath);
  // Drive paths yield no stream, since only paths that start with a slash are opened. Callers must
  // expect null here and for a file that cannot be opened.
  if (P.empty() || P[0] != u'/' || !IsExistingFile(P)) return nullptr;
  try {
    auto S = TDosStream::CreateW(P, foRead | foShareAllowRead, emAfterCreation);
    if (!S || S->Status() != 0) return nullptr;
    return S;
  } catch (const Exception &) {
    return nullptr;
  }
}

// ---- pladdr

std::u16string TURLAddrBook::TitleW() {
  // Shows "name <address>" when both are known, otherwise whichever one there is.
  const std::u16string name = TrimW(GetWStr(urlv::User)), addr = TrimW(GetWStr(urlv::To));
  if (!name.empty() && !addr.empty()) return name + u" <" + addr + u">";
  return name.empty() ? addr : name;
}

void TURLAddrBook::Parse(const std::u16string &AURL) {
  TURLContainer::Parse(AURL);
  const std::size_t q = AURL.find(u'?');
  SetWStr(urlv::To, Before(AURL, q));
  if (q != std::u16string::npos) ParseParams(After(AURL, q), kAddrBookParams, CountOf(kAddrBookParams), u'&', false);
}

std::u16string TURLAddrBook::Compile() {
  std::u16string R = GetWStr(urlv::To);
  const std::u16string P = EncodeParams(kAddrBookParams, CountOf(kAddrBookParams), u'&');
  if (!P.empty()) R += u"?" + P;
  return R;
}

std::unique_ptr<TStream> TURLAddrBook::OpenStream(bool) {
  // Sources are tried from the most to the least exact: the item this very link names, a card for
  // its address, the card text carried in the link, and last a card built from name and address.
  // Rest is used because it holds the link text unchanged.
  auto card = URLContainerServices().FindItemByURL(u"pladdr:" + GetWStr(urlv::Rest));
  if (!card) card = URLContainerServices().FindAddress(GetWStr(urlv::To));
  if (card) return std::make_unique<TMemoryStream>(std::move(*card));
  std::u16string text = GetWStr(urlv::VCard);
  if (text.empty()) {
    // Name and address are escaped so that a comma, semicolon or line break in them cannot break
    // up the card's fields.
    const std::string u8 = "begin:vCard\r\nFN:" + VCardEscape(GetWStr(urlv::User)) +
                           "\r\nEMAIL;PREF;INTERNET:" + VCardEscape(GetWStr(urlv::To)) + "\r\nend:vCard\r\n";
    text = Utf8ToUtf16(u8);
  }
  return Utf16Stream(text);
}

// ---- combinemsg

void TURLCombineMsg::Parse(const std::u16string &AURL) {
  TURLContainer::Parse(AURL);
  // Marks "no uid"; kCombineParams has no row for Path, so the parameters leave it alone.
  SetInt(urlv::Path, -1);
  const std::size_t q = AURL.find(u'?');
  SetWStr(urlv::PartialID, Before(AURL, q));
  if (q != std::u16string::npos) ParseParams(After(AURL, q), kCombineParams, CountOf(kCombineParams), u'&', false);
}

std::u16string TURLCombineMsg::Compile() {
  std::u16string R = GetWStr(urlv::PartialID);
  const std::u16string P = EncodeParams(kCombineParams, CountOf(kCombineParams), u'&');
  if (!P.empty()) R += u"?" + P;
  return R;
}

std::u16string CompileMsgIDURL(const TDataContainer &Values) {
  TURLMsgID U;
  // Works on a copy, because compiling needs a modifiable container and Values is const.
  U.Assign(&Values);
  return U.FullCompile();
}

// Unlike the maker's hook this one is not filled by itself; the loader gets it once this function
// has been called.
void InstallMessageLinkHooks() {
  MsgLoaderServices().CompileMsgIDURL = [](TDataContainer &Values) { return CompileMsgIDURL(Values); };
}

// ---- the registry

std::unique_ptr<TURLContainer> CreateURLContainer(const std::u16string &AURL) {
  using TMaker = std::unique_ptr<TURLContainer> (*)();
  static const TMaker kRegistry[] = {
      [] { return std::unique_ptr<TURLContainer>(new TURLPOPProtocol); },
      [] { return std::unique_ptr<TURLContainer>(new TURLMailTo); },
      [] { return std::unique_ptr<TURLContainer>(new TURLMsgID); },
      [] { return std::unique_ptr<TURLContainer>(new TURLFile); },
      [] { return std::unique_ptr<TURLContainer>(new TURLAddrBook); },
      [] { return std::unique_ptr<TURLContainer>(new TURLImap); },
      [] { return std::unique_ptr<TURLContainer>(new TURLImapS); },
      [] { return std::unique_ptr<TURLContainer>(new TURLPOPSProtocol); },
      [] { return std::unique_ptr<TURLContainer>(new TURLMID); },
      [] { return std::unique_ptr<TURLContainer>(new TURLCombineMsg); },
  };
  const std::size_t colon = AURL.find(u':');
  // Without a colon the whole text counts as the scheme: "imap" alone gives an empty IMAP link,
  // while other plain text ends as generic.
  const std::uint32_t H = HashOf(Before(AURL, colon));
  for (TMaker make : kRegistry) {
    // A container is built for each entry just to ask its ProtocolID; the first match is kept and
    // the others are discarded.
    std::unique_ptr<TURLContainer> C = make();
    if (C->ProtocolID() != H) continue;
    std::size_t rest = AURL.size();
    if (colon != std::u16string::npos) {
      const std::u16string add = C->ProtocolAdd();
      // Skips the class's full scheme ending if the text has it, otherwise the colon alone, so a
      // link without the usual slashes is still parsed.
      rest = AURL.compare(colon, add.size(), add) == 0 ? colon + add.size() : colon + 1;
    }
    C->Parse(AURL.substr(std::min(rest, AURL.size())));
    // The position in the name table is the enum value: "mailto" is found at 1. Table and
    // TUrlProtocol must therefore change together.
    for (std::size_t k = 0; k < kProtocolNames.size(); ++k)
      if (HashOf(kProtocolNames[k]) == H) C->Protocol = static_cast<TUrlProtocol>(k);
    return C;
  }
  auto G = std::make_unique<TURLGeneric>();
  // The generic container gets the whole text, scheme included, as no class has claimed it.
  G->Parse(AURL);
  return G;
}

PL_HOOK_TABLE(TURLContainerServices, URLContainerServices)
