/*
 * Finds links in plain text and takes URL strings apart or completes them. MarkEmailAddresses is
 * the central scanner: it writes marks into an array supplied by the caller, and the link
 * extraction and the whole-text check run it over a fresh array of ones and then read the marks
 * back. Their UTF-16 forms convert to UTF-8 first, because the scanner works on bytes. Splitting,
 * percent decoding and prefix tests are templates, so byte and UTF-16 strings share one body.
 * Query lists go through a TQueryScanner, which InitQueryScanner fills and NextQueryPair advances
 * from call to call.
 */
#include "foundation/links.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>

#include "platform/utf.h"

namespace {

bool IsAddressChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '+' ||
         c == '~' || c == '\'' || c == '.' || c == '_' || c == '@';
}

// Bytes up to 32 include the terminating NUL, so a look ahead at the end of the text also meets a
// stop. Bytes from 128 up are no stops, which keeps UTF-8 sequences inside a token.
bool IsStopChar(unsigned char c) {
  return c <= 32 || c == '!' || c == ',' || c == ';' || c == '(' || c == ')' || c == '<' || c == '>';
}

// Fewer characters than in IsStopChar, because commas, semicolons, exclamation marks and round
// brackets may stand inside a URL.
bool IsEndChar(unsigned char c) { return c <= 32 || c == '<' || c == '>'; }

// The URL prefixes by length, 4 to 9.
const char *const kPrefixes4[] = {"mid:", "www.", "ftp.", "url:", "pop:", "jid:", "sip:", "icq:", "rss:", "geo:", nullptr};
const char *const kPrefixes5[] = {"news:", "nntp:", "pops:", "sips:", "tel:+", nullptr};
const char *const kPrefixes6[] = {"ftp://", "afs://", "msgid:", "tel://", nullptr};
const char *const kPrefixes7[] = {"mailto:", "http://", "wais://", "file://", "callme:", "callto:", "iecm://", nullptr};
const char *const kPrefixes8[] = {"https://", "file:///", "snews://", "nntps://", "skype://", nullptr};
const char *const kPrefixes9[] = {"telnet://", "gopher://", "carmen://", nullptr};
// Indexed by length minus 4, so the tables must stay in order of length and a string must have
// exactly the length of its table: IsUrlPrefix compares that many characters without looking for
// the NUL.
const char *const *const kPrefixesByLen[] = {kPrefixes4, kPrefixes5, kPrefixes6, kPrefixes7, kPrefixes8, kPrefixes9};

// True when the token of Len bytes matches a prefix of that length, capital
// letters of the token matching the small letters of the prefix.
bool IsUrlPrefix(const unsigned char *Token, std::size_t Len) {
  // Guards the index into kPrefixesByLen: length 4 gives entry 0, length 9 entry 5.
  if (Len < 4 || Len > 9) return false;
  for (const char *const *p = kPrefixesByLen[Len - 4]; *p; ++p) {
    std::size_t k = 0;
    for (; k < Len; ++k) {
      unsigned char t = Token[k];
      // Folds the token alone, so table entries must be written in small letters.
      if (t >= 'A' && t <= 'Z') t = static_cast<unsigned char>(t + 32);
      if (t != static_cast<unsigned char>((*p)[k])) break;
    }
    if (k == Len) return true;
  }
  return false;
}

int HexValue(unsigned c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  // A negative char ends here too: widened to unsigned it becomes a huge value outside the three
  // ranges.
  return -1;
}

// UTF-16 text in the ANSI code page (Windows-1252); unmapped characters as "?".
std::string ToAnsi(const std::u16string &S) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open("windows-1252", &err);
  std::string out;
  if (U_SUCCESS(err)) {
    ucnv_setSubstChars(cnv, "?", 1, &err);
    // One byte per unit is enough for a single-byte code page; the extra byte leaves room for the
    // NUL that ICU appends.
    out.resize(S.size() * 2 + 1);
    int32_t len = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()), S.data(),
                                  static_cast<int32_t>(S.size()), &err);
    ucnv_close(cnv);
    if (U_SUCCESS(err)) {
      out.resize(static_cast<std::size_t>(len));
      return out;
    }
  }
  // Reached when the converter cannot be opened or reports an error. Units below 256 are then
  // taken over as bytes, and the rest become question marks as above.
  out.clear();
  for (char16_t c : S) out.push_back(c < 256 ? static_cast<char>(c) : '?');
  return out;
}

// Raises the small letters of Text to capitals before comparing, so Prefix must be given in
// capitals; one with small letters would match nothing.
template <class S>
bool StartsWithCI(const S &Text, const char *Prefix) {
  std::size_t n = std::strlen(Prefix);
  if (Text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = Text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<typename S::value_type>(c - 32);
    if (c != static_cast<typename S::value_type>(Prefix[i])) return false;
  }
  return true;
}

template <class S>
bool StartsWith(const S &Text, const char *Prefix) {
  std::size_t n = std::strlen(Prefix);
  if (Text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (Text[i] != static_cast<typename S::value_type>(Prefix[i])) return false;
  return true;
}

template <class S>
S Widen(const char *T) {
  S r;
  while (*T) r.push_back(static_cast<typename S::value_type>(*T++));
  return r;
}

template <class S>
void SplitUrl(const S &Url, const S &DefaultScheme, S &Scheme, S &Host, S &Port, S &Path) {
  const S sep = Widen<S>("://");
  std::size_t p = Url.find(sep);
  std::size_t hostStart = 0;
  if (p == S::npos) {
    Scheme = DefaultScheme;
  } else {
    Scheme = Url.substr(0, p);
    hostStart = p + 3;
  }
  std::size_t slash = Url.find(static_cast<typename S::value_type>('/'), hostStart);
  S hostPart = Url.substr(hostStart, slash == S::npos ? S::npos : slash - hostStart);
  std::size_t colon = hostPart.find(static_cast<typename S::value_type>(':'));
  if (colon != S::npos) {
    Port = hostPart.substr(colon + 1);
    hostPart.resize(colon);
  }
  Host = hostPart;
  if (slash == S::npos || slash + 1 == Url.size()) Path = Widen<S>("/");
  else Path = Url.substr(slash);
}

// Builds the result in a separate string and moves it into Text at the end, so that a bad escape
// found late still leaves Text unchanged. In "%2f" the digits 2 and 15 give 2 * 16 + 15 = 47, a
// slash. A "%" with fewer than two characters behind it counts as bad.
template <class S>
bool UrlDecode(S &Text) {
  S out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    auto c = Text[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    int h1 = i + 1 < Text.size() ? HexValue(static_cast<unsigned>(Text[i + 1])) : -1;
    int h2 = i + 2 < Text.size() ? HexValue(static_cast<unsigned>(Text[i + 2])) : -1;
    if (h1 < 0 || h2 < 0) return false;
    out.push_back(static_cast<typename S::value_type>(static_cast<unsigned char>(h1 * 16 + h2)));
    // Together with the step of the loop this passes the "%" and both digits.
    i += 2;
  }
  Text = std::move(out);
  return true;
}

// The first run of marked bytes of T.
std::string FirstMarkedRun(const std::string &T) {
  // The scanner resumes one byte behind the end of a link and leaves that byte unmarked, so two
  // links never touch and a run of marks is exactly one link.
  std::string marks(T.size(), '\1');
  if (!MarkEmailAddresses(T.c_str(), reinterpret_cast<std::uint8_t *>(marks.data()))) return {};
  std::size_t i = 0;
  while (i < T.size() && static_cast<unsigned char>(marks[i]) <= 1) ++i;
  std::size_t j = i;
  while (j < T.size() && static_cast<unsigned char>(marks[j]) > 1) ++j;
  return T.substr(i, j - i);
}

}  // namespace

bool MarkEmailAddresses(const char *Text, std::uint8_t *Marks) {
  const auto *T = reinterpret_cast<const unsigned char *>(Text);
  bool any = false;
  std::size_t ts = 0, i = 0;  // token start, current byte
  auto mark = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) Marks[k] = kLinkMark;
    if (to > from) any = true;
  };
  while (T[i] != 0) {
    unsigned char c = T[i];
    if (c == '@') {
      // An empty token, as in "@example.com", or one with a character that addresses do not allow,
      // is dropped, and the next token starts behind the at sign.
      bool ok = i > ts;
      for (std::size_t k = ts; ok && k < i; ++k) ok = IsAddressChar(T[k]);
      if (!ok) {
        ts = ++i;
        continue;
      }
      // The domain, label by label.
      std::size_t j = i + 1, labelLen = 0, separators = 0;
      for (;;) {
        unsigned char d = T[j];
        if (d == '.' && labelLen > 0) {
          if (T[j + 1] == 0 || T[j + 1] == ' ') break;  // a full stop after the address
          ++separators;
          labelLen = 0;
          ++j;
        } else if (IsAddressChar(d)) {
          ++labelLen;
          ++j;
        } else {
          break;
        }
      }
      if (separators > 0 && labelLen >= 2 && labelLen <= 7) mark(ts, j);
      // The domain scan stops at j and the main loop goes on behind it, so the bytes are not
      // scanned again, which keeps the time linear. At the NUL the loop has to end here, as j + 1
      // would lie past the text.
      if (T[j] == 0) break;
      i = j + 1;
      ts = i;
      continue;
    }
    if (IsStopChar(c)) {
      ts = ++i;
      continue;
    }
    std::size_t tokenLen = i - ts + 1;
    if (tokenLen >= 4 && tokenLen <= 9 && IsUrlPrefix(T + ts, tokenLen) && !IsStopChar(T[i + 1]) && T[i + 1] != '.') {
      mark(ts, i + 1);
      std::size_t j = i + 1;
      bool slash = false;
      for (;; ++j) {
        unsigned char d = T[j];
        if (d == '/') {
          Marks[j] = kLinkMark;
          slash = true;
        } else if (d == ',' || d == '!' || d == ';' || d == '(' || d == ')') {
          if (IsEndChar(T[j + 1]) || !slash) break;
          Marks[j] = kLinkMark;
        } else if (IsEndChar(d)) {
          break;
        } else if (d == '.' && IsEndChar(T[j + 1])) {
          if (T[j - 1] == ')') Marks[j - 1] = 1;
          break;
        } else {
          Marks[j] = kLinkMark;
        }
      }
      if (T[j] == 0) break;
      i = j + 1;
      ts = i;
      continue;
    }
    ++i;
  }
  return any;
}

void ExtractFirstLinkA(const std::string &S, std::string &Link) {
  std::string text = S;
  if (text.find_first_of("\r\n") != std::string::npos) {
    std::string squeezed;
    for (char c : text)
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') squeezed.push_back(c);
    text = std::move(squeezed);
  }
  Link = FirstMarkedRun(text);
}

void ExtractFirstLinkW(const std::u16string &S, std::u16string &Link) {
  std::string link;
  ExtractFirstLinkA(Utf16ToUtf8(S), link);
  Link = Utf8ToUtf16(link);
}

bool IsWholeEmailAddress(const std::u16string &S) {
  if (S.empty() || S.find(u' ') != std::u16string::npos) return false;
  std::string text = Utf16ToUtf8(S);
  std::string marks(text.size(), '\1');
  if (!MarkEmailAddresses(text.c_str(), reinterpret_cast<std::uint8_t *>(marks.data()))) return false;
  // A NUL inside the text ends the scan, leaving the rest unmarked.
  for (char m : marks)
    if (static_cast<unsigned char>(m) <= 1) return false;
  return true;
}

void MakeUrlFromText(const std::u16string &S, std::u16string &Url) {
  std::u16string text = StartsWithCI(S, "URL:") ? S.substr(4) : S;
  std::size_t k = 0;
  while (k < text.size() && ((text[k] >= 'A' && text[k] <= 'Z') || (text[k] >= 'a' && text[k] <= 'z') ||
                             (text[k] >= '0' && text[k] <= '9')))
    ++k;
  if (k > 0 && k < text.size() && text[k] == ':') Url = text;
  else if (StartsWithCI(text, "WWW.")) Url = u"http://" + text;
  else if (StartsWithCI(text, "FTP.")) Url = u"ftp://" + text;
  else if (text.find(u'@') != std::u16string::npos) Url = u"mailto:" + text;
  else Url = text;
}

void AddUrlScheme(std::u16string &S, bool UseMid) {
  // Removed for good, even when the text then gets no scheme.
  if (StartsWithCI(S, "URL:")) S.erase(0, 4);
  std::size_t colon = S.find(u':'), at = S.find(u'@');
  if (colon != std::u16string::npos && !(at != std::u16string::npos && at < colon)) return;
  bool hasAt = at != std::u16string::npos;
  if (!hasAt || S.find(u'/') != std::u16string::npos) {
    std::size_t dot = S.find(u'.');
    if (dot == std::u16string::npos) return;
    std::u16string head = S.substr(0, dot + 1);
    if (head == u"ftp.") S = u"ftp://" + S;
    else if (head == u"www.") S = u"http://" + S;
  } else {
    S = (UseMid ? u"mid:" : u"mailto:") + S;
  }
}

void FileNameToFileUrl(const std::u16string &Path, std::u16string &Url) {
  std::u16string p = Path;
  for (auto &c : p) {
    if (c == u':') c = u'|';
    else if (c == u'\\') c = u'/';
  }
  Url = u"file:///" + p;
}

void SplitUrlA(const std::string &Url, const std::string &DefaultScheme, std::string &Scheme, std::string &Host,
               std::string &Port, std::string &Path) {
  SplitUrl(Url, DefaultScheme, Scheme, Host, Port, Path);
}

void SplitUrlW(const std::u16string &Url, const std::u16string &DefaultScheme, std::u16string &Scheme,
               std::u16string &Host, std::u16string &Port, std::u16string &Path) {
  SplitUrl(Url, DefaultScheme, Scheme, Host, Port, Path);
}

std::string UrlEncodeFormA(const std::string &S) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(S.size() * 3);
  // The unsigned type matters: with a signed char, bytes from 128 up would give a negative index
  // into hex. The byte 0x7E gives the digits 7 and 14, thus "%7E".
  for (unsigned char c : S) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Characters outside the code page have become "?" by now and come out as "%3F".
std::string UrlEncodeFormW(const std::u16string &S) { return UrlEncodeFormA(ToAnsi(S)); }

bool UrlDecodeA(std::string &S) { return UrlDecode(S); }
bool UrlDecodeW(std::u16string &S) { return UrlDecode(S); }

// Keeps its own copy of Text. Len is held between 0 and the size of the text, so the scan cannot
// index past its end.
void InitQueryScanner(TQueryScanner &Scanner, const std::string &Text, int Len) {
  Scanner.Text = Text;
  Scanner.Len = Len < 0 ? 0 : std::min(Len, static_cast<int>(Text.size()));
  Scanner.Pos = 1;
  Scanner.Start = 1;
  Scanner.State = 0;
}

// Looks for "=" in state 0 and for "&" or the last character in state 1. In "a=1&b=x+y%21" the
// first call takes "a" and "1" and stops behind the "&" with Start at 5, where the next call goes
// on. The results are collected in locals, so a trailing name without "=" returns false and leaves
// Name and Value alone.
bool NextQueryPair(std::string &Name, std::string &Value, TQueryScanner &Scanner) {
  if (Scanner.Pos > Scanner.Len) return false;
  const std::string &T = Scanner.Text;
  std::string name, value;
  bool complete = false;
  while (!complete && Scanner.Pos <= Scanner.Len) {
    char c = T[static_cast<std::size_t>(Scanner.Pos - 1)];
    bool last = Scanner.Pos == Scanner.Len;
    if (Scanner.State == 0) {
      if (c == '=') {
        name = T.substr(static_cast<std::size_t>(Scanner.Start - 1), static_cast<std::size_t>(Scanner.Pos - Scanner.Start));
        Scanner.Start = Scanner.Pos + 1;
        Scanner.State = 1;
        if (last) complete = true;  // "name=" at the end: an empty value
      }
    } else if (c == '&' || last) {
      // A value closed by "&" ends before it; at the end of the text the current character still
      // belongs to the value.
      int end = c == '&' ? Scanner.Pos : Scanner.Pos + 1;
      value = T.substr(static_cast<std::size_t>(Scanner.Start - 1), static_cast<std::size_t>(end - Scanner.Start));
      Scanner.Start = Scanner.Pos + 1;
      complete = true;
    }
    ++Scanner.Pos;
  }
  if (!complete) return false;
  Scanner.State = 0;
  // Plus signs are replaced before percent decoding, so that an encoded "%2B" survives as a real
  // plus.
  for (auto &ch : name)
    if (ch == '+') ch = ' ';
  for (auto &ch : value)
    if (ch == '+') ch = ' ';
  Name = name;
  Value = value;
  if (UrlDecodeA(Name)) UrlDecodeA(Value);
  return true;
}
