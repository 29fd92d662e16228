#include "msgformat/encoded_words.h"

#include "msgformat/rfc822_tokens.h"

#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "msgformat/best_charset.h"
#include "msgformat/charset_registry.h"
#include "msgformat/charset_table.h"
#include "msgformat/mime_coders.h"
#include "msgformat/punycode.h"
#include "msgformat/viewer_charsets.h"
#include "platform/utf.h"

namespace {

bool IsHeaderBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A decoded word that would change the meaning of an address list goes
// between double quotes, with a backslash before each double quote inside.
void QuoteDecodedWord(std::u16string &U) {
  std::size_t quotes = 0;
  bool special = false;
  for (char16_t c : U) {
    if (c == u'"') ++quotes;
    else if (c == u',' || c == u';' || c == u'<' || c == u'>') special = true;
  }
  if (!special && quotes % 2 == 0) return;
  std::u16string q;
  q.reserve(U.size() + quotes + 2);
  q += u'"';
  for (char16_t c : U) {
    if (c == u'"') q += u'\\';
    q += c;
  }
  q += u'"';
  U.swap(q);
}

bool IsPunycodeRunChar(char16_t c) {
  return c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Every "xn--" of W starts a run of letters, digits and '-' that is decoded
// as a Punycode host label; the search goes on one character behind the start
// of the run, in the decoded text. A run ends before a character that no run
// holds, so the decoded text of a run is searched on its own before the text
// behind the run. Runs longer than a host label are left as they are, and the
// output is built afresh rather than replaced in place: the work stays linear.
std::u16string DecodePunycodeRuns(std::u16string_view W) {
  std::u16string out;
  std::size_t pos = 0, copied = 0;
  while ((pos = W.find(u"xn--", pos)) != std::u16string_view::npos) {
    std::size_t end = pos;
    while (end < W.size() && end - pos <= kMaxPunycodeHostLabel && IsPunycodeRunChar(W[end])) ++end;
    if (end - pos <= kMaxPunycodeHostLabel) {
      std::u16string_view run = W.substr(pos, end - pos);
      std::u16string decoded = DecodePunycodeHost(NarrowLowBytes(run));
      if (decoded != run) {
        out.append(W.substr(copied, pos - copied));
        if (!decoded.empty()) {
          out += decoded[0];
          out += DecodePunycodeRuns(std::u16string_view(decoded).substr(1));
        }
        pos = copied = end;
        continue;
      }
    }
    ++pos;
  }
  out.append(W.substr(copied));
  return out;
}

// Decoded bytes of encoded words not yet converted, with their converter.
struct TPendingSegment {
  TAbstractXLAT *Xlat = nullptr;
  std::string Bytes;
};

void FlushSegment(TPendingSegment &Seg, bool Quote, std::u16string &W, int &CodePage) {
  if (!Seg.Xlat) return;
  std::u16string u = Seg.Xlat->ToUnicode(Seg.Bytes);
  CodePage = Seg.Xlat->WindowsCodePage;
  while (!u.empty() && u.back() == u'\0') u.pop_back();
  if (Quote) QuoteDecodedWord(u);
  W += u;
  Seg.Xlat = nullptr;
  Seg.Bytes.clear();
}

void AppendLatin1(std::u16string &W, std::string_view S) {
  for (char c : S) W += static_cast<char16_t>(static_cast<unsigned char>(c));
}

// Text outside encoded words: UTF-8 when the whole header value is (RFC
// 6532 lets headers carry raw UTF-8), else each byte as it is.
void AppendPlain(std::u16string &W, std::string_view S, bool Utf8) {
  if (Utf8) W += Utf8ToUtf16(S);
  else AppendLatin1(W, S);
}

// The charset of an encoded word without an RFC 2231 language ("utf-8*fr").
std::string_view WordCharset(std::string_view Name) {
  std::size_t star = Name.find('*');
  return star == std::string_view::npos ? Name : Name.substr(0, star);
}


bool IsRfc822SpecialOrQEscape(unsigned char b) {
  switch (b) {
    case '"': case '(': case ')': case ',': case '.': case ':': case ';': case '<': case '>':
    case '@': case '[': case '\\': case ']': case '=': case '?': case '_':
      return true;
    default:
      return false;
  }
}

bool IsParamSpecial(unsigned char b) {
  if (b < 32 || b >= 128) return true;
  switch (b) {
    case ' ': case '"': case '(': case ')': case ',': case '/': case ':': case ';': case '<':
    case '=': case '>': case '?': case '@': case '[': case '\\': case ']':
      return true;
    default:
      return false;
  }
}

const char kHex[] = "0123456789ABCDEF";

}  // namespace

// ---- Decoding

bool IsRawUtf8Header(std::string_view S) {
  for (char c : S)
    if (static_cast<unsigned char>(c) >= 0x80) return IsValidUtf8(S);
  return false;
}

void DecodeHeaderWithCodePage(std::string_view S, std::uint32_t CharsetIndex, bool Quote, std::u16string &W,
                              int &CodePage) {
  W.clear();
  // Raw 8-bit text that is valid UTF-8 is read as UTF-8 whatever charset the
  // caller suggests; other 8-bit text keeps the caller's charset chain.
  const bool utf8 = IsRawUtf8Header(S);
  if (S.find("=?") == std::string_view::npos) {
    if (utf8) {
      W = Utf8ToUtf16(S);
      CodePage = CP_UTF8;
    } else if (CharsetIndex != 0 && CharsetIndex != kNoCharsetIndex) {
      TAbstractXLAT *x = GetXlat(CharsetIndex);
      W = x->ToUnicode(S);
      CodePage = x->WindowsCodePage;
    } else {
      W = CodePageToUnicode(S, CP_ACP);
    }
  } else {
    W.reserve(S.size());
    TPendingSegment seg;
    const std::size_t n = S.size();
    std::size_t i = 0;
    while (i < n) {
      if (S[i] != '=' || i + 1 >= n || S[i + 1] != '?') {
        FlushSegment(seg, Quote, W, CodePage);
        // Up to the next "=?" (a UTF-8 sequence holds neither '=' nor '?').
        std::size_t next = S.find("=?", i + 1);
        if (next == std::string_view::npos) next = n;
        AppendPlain(W, S.substr(i, next - i), utf8);
        i = next;
        continue;
      }
      // Each failed attempt needs fewer than two '?' behind it, so only the
      // last two "=?" of the input can fail: the scan stays linear.
      std::size_t q1 = S.find('?', i + 2);
      std::size_t q2 = q1 == std::string_view::npos ? q1 : S.find('?', q1 + 1);
      if (q2 == std::string_view::npos) {
        FlushSegment(seg, Quote, W, CodePage);
        W += u"=?";
        i += 2;
        continue;
      }
      std::string_view charset = S.substr(i + 2, q1 - i - 2);
      std::string letter = TrimA(S.substr(q1 + 1, q2 - q1 - 1));
      std::size_t close = S.find("?=", q2 + 1);
      std::string_view text =
          close == std::string_view::npos ? S.substr(q2 + 1) : S.substr(q2 + 1, close - q2 - 1);
      i = close == std::string_view::npos ? n : close + 2;

      std::string bytes;
      if (letter == "B" || letter == "b") bytes = Base64Coder().DecodeStr(text);
      else if (letter == "Q" || letter == "q") bytes = Base64Coder().DecodeQP(text);
      else bytes.assign(text);
      TAbstractXLAT *x = GetXlatByName(WordCharset(charset));
      if (x != seg.Xlat) FlushSegment(seg, Quote, W, CodePage);
      seg.Xlat = x;
      seg.Bytes += bytes;

      // White space between two words is dropped.
      std::size_t j = i;
      while (j < n && IsHeaderBlank(S[j])) ++j;
      if (j + 2 < n && S[j] == '=' && S[j + 1] == '?') {
        i = j;
        continue;
      }
      FlushSegment(seg, Quote, W, CodePage);
      AppendLatin1(W, S.substr(i, j - i));
      i = j;
    }
    FlushSegment(seg, Quote, W, CodePage);
    // The 8-bit form of the result must hold the raw UTF-8 text too.
    if (utf8) CodePage = CP_UTF8;
  }
  if (Quote && S.find("xn--") != std::string_view::npos) W = DecodePunycodeRuns(W);
}

void DecodeHeaderXlat(std::string_view S, std::uint32_t CharsetIndex, bool Quote, std::u16string &W) {
  int codePage = CP_ACP;
  DecodeHeaderWithCodePage(S, CharsetIndex, Quote, W, codePage);
}

void DecodeHeaderW(std::string_view S, bool Quote, std::u16string &W) { DecodeHeaderXlat(S, 0, Quote, W); }

void DecodeHeaderA(std::string_view S, std::uint32_t CharsetIndex, bool Quote, std::string &A,
                   std::u16string *WideOut) {
  std::u16string w;
  int codePage = CP_ACP;
  DecodeHeaderWithCodePage(S, CharsetIndex, Quote, w, codePage);
  A = UnicodeToCodePage(w, codePage);
  if (WideOut) *WideOut = std::move(w);
}

void DecodeHeaderXlatToAnsi(std::string_view S, std::uint32_t CharsetIndex, bool Quote, std::string &A) {
  A.assign(S);
  if (!S.empty()) DecodeHeaderA(S, CharsetIndex, Quote, A);
}

void DecodeHeaderToAnsi(std::string_view S, bool Quote, std::string &A) { DecodeHeaderXlatToAnsi(S, 0, Quote, A); }

// ---- Encoding

void EncodeHeaderWord(std::string_view S, std::string_view Charset, bool QP, bool Allow8bit, bool NoSplit,
                      std::string &R) {
  auto trigger = [Allow8bit](unsigned char b) { return b < 32 || b == 127 || (!Allow8bit && b >= 128); };
  bool needed = false;
  for (char c : S)
    if (trigger(static_cast<unsigned char>(c))) {
      needed = true;
      break;
    }
  if (!needed) {
    R.assign(S);
    return;
  }
  const std::string prefix = "=?" + TrimA(Charset) + (QP ? "?Q?" : "?B?");
  std::string out;
  auto closeWord = [&](std::string_view text) {
    if (!out.empty()) out += "\r\n\t";
    out += prefix;
    out += text;
    out += "?=";
  };
  // A word holds whole characters: in UTF-8 a split never falls before a
  // continuation byte (other charsets are split between any two bytes).
  const bool utf8 = CanonicalCharsetName(Charset) == "utf-8";
  auto continues = [&](std::size_t i) {
    return utf8 && i < S.size() && (static_cast<unsigned char>(S[i]) & 0xC0) == 0x80;
  };
  if (QP) {
    std::string word, piece;
    for (std::size_t i = 0; i < S.size();) {
      piece.clear();
      do {
        const char c = S[i];
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == ' ') {
          piece += '_';
        } else if (trigger(b) || IsRfc822SpecialOrQEscape(b)) {
          piece += '=';
          piece += kHex[b >> 4];
          piece += kHex[b & 15];
        } else {
          piece += c;
        }
        ++i;
      } while (continues(i));
      // A character that would take the word past 75 characters starts the next one.
      if (!NoSplit && !word.empty() && prefix.size() + 2 + word.size() + piece.size() > 75) {
        closeWord(word);
        word.clear();
      }
      word += piece;
      if (!NoSplit && prefix.size() + 2 + word.size() >= 73) {
        closeWord(word);
        word.clear();
      }
    }
    if (!word.empty()) closeWord(word);
  } else {
    std::ptrdiff_t room = (75 - static_cast<std::ptrdiff_t>(prefix.size() + 2)) / 4;
    std::size_t chunk = static_cast<std::size_t>(std::max<std::ptrdiff_t>(3 * room, 3));
    for (std::size_t pos = 0; pos < S.size();) {
      std::size_t end = std::min(pos + chunk, S.size());
      while (end > pos + 1 && continues(end)) --end;
      if (continues(end) && end == pos + 1) end = std::min(pos + chunk, S.size());  // a character longer than a word
      closeWord(Base64Coder().EncodeStr(S.substr(pos, end - pos)));
      pos = end;
    }
  }
  R = std::move(out);
}

void EncodeHeaderWordW(std::u16string_view W, std::string_view Charset, bool QP, bool Allow8bit, bool NoSplit,
                       std::string &R) {
  std::string bytes = GetXlatByName(Charset)->FromUnicode(W);
  EncodeHeaderWord(bytes, Charset, QP, Allow8bit, NoSplit, R);
}

void EncodeParamValue(std::string_view S, std::string_view Charset, bool QP, bool Allow8bit, bool NoSplit,
                      std::string &R) {
  std::string encoded;
  EncodeHeaderWord(S, Charset, QP, Allow8bit, NoSplit, encoded);
  if (encoded != S) {
    R = "\"" + encoded + "\"";
    return;
  }
  for (char c : S)
    if (IsParamSpecial(static_cast<unsigned char>(c))) {
      R = "\"" + EscapeSpecials(S, true, false) + "\"";
      return;
    }
  R.assign(S);
}

void GetBestCharset(std::u16string_view W, std::string &Name) {
  std::int64_t codePage = 0;
  bool complete = false;
  DetectTextCharset(W, codePage, Name, complete);
  if (!complete) Name = "utf-8";
}

void EncodeInBestCharset(std::u16string_view W, std::string &Name, std::string &Bytes) {
  std::int64_t codePage = 0;
  bool complete = false;
  DetectTextCharset(W, codePage, Name, complete);
  if (!complete) {
    Name = "utf-8";
    codePage = CP_UTF8;
  }
  if (codePage == 0) Bytes = UnicodeToCodePage(W, CP_ACP);
  else if (codePage == CP_UTF8) Bytes = Utf16ToUtf8(W);
  else Bytes = UnicodeToCodePage(W, static_cast<int>(codePage));
}

void EncodeHeaderWordB(std::u16string_view W, std::string &R) {
  std::string name, bytes;
  EncodeInBestCharset(W, name, bytes);
  if (name == "us-ascii") {
    R = std::move(bytes);
    return;
  }
  R = "=?" + name + "?B?" + Base64Coder().EncodeStr(bytes) + "?=";
}

// ---- International names

void EncodeIDNAddress(std::u16string_view W, bool AddressMode, std::string &A) {
  if (!HasNonAsciiW(W)) {
    A = NarrowLowBytes(W);
    return;
  }
  if (!AddressMode) {
    A = EncodePunycodeHost(W);
    return;
  }
  // Cutting at the last '@' and encoding the part before it again comes to
  // every part between '@' going through the host encoder (an ASCII part
  // comes out as it went in); done in a loop, however many '@' there are.
  A.clear();
  std::size_t start = 0;
  for (;;) {
    std::size_t at = W.find(u'@', start);
    A += EncodePunycodeHost(W.substr(start, at == std::u16string_view::npos ? std::u16string_view::npos : at - start));
    if (at == std::u16string_view::npos) break;
    A += '@';
    start = at + 1;
  }
}

void DecodeIDNAddress(std::string_view A, bool AddressMode, std::u16string &W) {
  if (A.find("--") == std::string_view::npos) {
    W = IsValidUtf8(A) ? Utf8ToUtf16(A) : CodePageToUnicode(A, CP_ACP);
    return;
  }
  std::size_t at = AddressMode ? A.rfind('@') : std::string_view::npos;
  if (at == std::string_view::npos) {
    W = DecodePunycodeHost(A);
    return;
  }
  W = DecodePunycodeHost(A.substr(0, at));
  W += u'@';
  W += DecodePunycodeHost(A.substr(at + 1));
}

TAnsiStringList *EncodeIDNAddressList(const TStrings &List, TAnsiStringList *Target) {
  if (!Target) Target = new TAnsiStringList();
  std::string a;
  for (int i = 0; i < List.Count(); ++i) {
    EncodeIDNAddress(List.Strings(i), true, a);
    Target->Add(a);
  }
  return Target;
}

// ---- HTML character references

void WideToHtmlCharRefs(std::u16string_view W, const THtmlEscapeSet &EscapeSet, std::string &A) {
  A.clear();
  A.reserve(W.size());
  static const char kLowerHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < W.size(); ++i) {
    char32_t c = W[i];
    if (c <= 127 && !EscapeSet.test(c)) {
      A += static_cast<char>(c);
      continue;
    }
    // A surrogate pair is one character, with one reference.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < W.size() && W[i + 1] >= 0xDC00 && W[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (W[i + 1] - 0xDC00u);
      ++i;
    }
    char digits[8];
    int n = 0;
    do {
      digits[n++] = kLowerHex[c & 15];
      c >>= 4;
    } while (c);
    A += "&#x";
    while (n) A += digits[--n];
    A += ';';
  }
}

void Utf8ToHtmlCharRefs(std::string_view S, const THtmlEscapeSet &EscapeSet, std::string &A) {
  WideToHtmlCharRefs(Utf8ToUtf16(S), EscapeSet, A);
}

void ConvertHtmlToCharRefs(TStream &Source, TStream &Target, TAbstractXLAT *Converter) {
  if (!Converter) Converter = XlatTables().DefaultXlat();
  auto writeText = [&](std::string_view text) {
    if (!text.empty()) Target.WriteString(WideToNcrA(Converter->ToUnicode(text)));
  };
  if (LowerCaseAsciiA(Converter->Charset) == "iso-2022-kr" || !GetXLatTableByName(Converter->Charset)) {
    std::string all;
    char buf[65536];
    for (;;) {
      std::int64_t got = Source.Read(buf, sizeof buf);
      if (got <= 0) break;
      all.append(buf, static_cast<std::size_t>(got));
    }
    for (char &c : all)
      if (c == '\0') c = ' ';
    writeText(all);
    return;
  }
  std::string text, tag;
  int depth = 0;
  char buf[65536];
  for (;;) {
    std::int64_t got = Source.Read(buf, sizeof buf);
    if (got <= 0) break;
    for (std::int64_t k = 0; k < got; ++k) {
      char c = buf[k];
      if (depth == 0) {
        if (c == '<') {
          writeText(text);
          text.clear();
          tag = "<";
          depth = 1;
        } else {
          text += c;
        }
        continue;
      }
      tag += c;
      if (c == '<') {
        ++depth;
      } else if (c == '>' && --depth == 0) {
        Target.WriteString(tag);
        tag.clear();
      }
    }
  }
  writeText(text);
  // An unfinished tag at the end is the tail of the document: it is written
  // as text rather than lost.
  writeText(tag);
}

void MemStreamToStr(const TMemoryStream *M, std::string &S) {
  S.clear();
  if (!M) return;
  S = M->DataString();
  for (char &c : S)
    if (c == '\0') c = ' ';
}

void MemStreamToStrFree(std::unique_ptr<TMemoryStream> &M, std::string &S) {
  MemStreamToStr(M.get(), S);
  M.reset();
}

// ---- Cyrillic guess

std::uint32_t GuessCyrillicCharset(const char *Buffer, std::size_t Length) {
  if (!Buffer || Length == 0) return 0;
  std::string_view b(Buffer, Length);
  std::size_t p = b.find("\xD0\xA3\xD0");
  if (p != std::string_view::npos && (p == 0 || static_cast<unsigned char>(b[p - 1]) < 0x80))
    return XlatTables().IndexByName("utf-8");
  std::unique_ptr<TAnsiStringList> names(XlatTables().GetCPCharsetNames(1251, nullptr));
  if (!names) return 0;
  std::uint32_t best = 0;
  std::size_t bestSum = 0;
  for (int i = 0; i < names->Count(); ++i) {
    std::string name = names->Strings(i);
    std::string win = GetXlatByName(name)->ConvertString(b);
    std::size_t small = 0, capitals = 0;
    for (char c : win) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 224) ++small;
      else if (u >= 192) ++capitals;
    }
    if (small < capitals) small = 0;
    std::size_t sum = small + capitals;
    if (sum > bestSum) {
      bestSum = sum;
      best = XlatTables().IndexByName(name);
    }
  }
  return bestSum > 1 ? best : 0;
}
