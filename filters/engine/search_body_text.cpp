#include "filters/engine/search_body_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/charsets.h"
#include "foundation/lists.h"
#include "foundation/streams.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "msgformat/html_to_text.h"
#include "msgformat/message_parser.h"
#include "msgformat/mime_coders.h"

struct TSearchBodyReader::TPart {
  std::string Type, SubType, Charset, Boundary, Encoding;  // lower case but the boundary
  bool HaveType = false, HaveCharset = false, OtherParams = false, Attachment = false;
  std::size_t Start = 0, End = 0;  // the part from its header to the line end before the next boundary
  std::size_t BodyStart = 0, BodySize = 0;
};

namespace {

// More parts than this in one multipart are left to the loader.
constexpr std::size_t kMaxScannedParts = 32;

char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; }

std::string_view Trim(std::string_view V) {
  while (!V.empty() && (V.front() == ' ' || V.front() == '\t')) V.remove_prefix(1);
  while (!V.empty() && (V.back() == ' ' || V.back() == '\t')) V.remove_suffix(1);
  return V;
}

std::string Lower(std::string_view V) {
  std::string r(V);
  for (char &c : r) c = LowerAscii(c);
  return r;
}

bool IsNameChar(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '_' ||
         C == '.';
}

bool IsTokenChar(char C) { return IsNameChar(C) || C == '+'; }

// Whether V is Lower (in lower case) in any case.
bool SameNoCase(std::string_view V, std::string_view Lower) {
  if (V.size() != Lower.size()) return false;
  for (std::size_t i = 0; i < V.size(); ++i)
    if (LowerAscii(V[i]) != Lower[i]) return false;
  return true;
}

bool StartsNoCase(std::string_view V, std::string_view Lower) {
  return V.size() >= Lower.size() && SameNoCase(V.substr(0, Lower.size()), Lower);
}

// Whether a field name holds "rss" (the fields of feed items).
bool HoldsRss(std::string_view Name) {
  for (std::size_t i = 0; i + 3 <= Name.size(); ++i)
    if (SameNoCase(Name.substr(i, 3), "rss")) return true;
  return false;
}

// Type "/" subtype and parameters of a Content-Type value; false for any
// value whose reading needs the full tokenizer (comments, escapes,
// continued or encoded parameters, unbalanced quotes).
bool ParseContentType(std::string_view V, TSearchBodyReader::TPart &P) {
  if (V.find_first_of("(\\*\r\n") != std::string_view::npos) return false;
  const std::size_t slash = V.find('/');
  if (slash == std::string_view::npos) return false;
  std::size_t semi = V.find(';', slash);
  const std::string_view type = Trim(V.substr(0, slash));
  const std::string_view sub = Trim(V.substr(slash + 1, semi == std::string_view::npos ? semi : semi - slash - 1));
  if (type.empty() || sub.empty()) return false;
  for (char c : type)
    if (!IsTokenChar(c)) return false;
  for (char c : sub)
    if (!IsTokenChar(c)) return false;
  P.Type = Lower(type);
  P.SubType = Lower(sub);
  P.HaveType = true;
  while (semi != std::string_view::npos) {
    std::size_t p = semi + 1;
    const std::size_t eq = V.find('=', p);
    const std::size_t nextSemi = V.find(';', p);
    if (eq == std::string_view::npos || (nextSemi != std::string_view::npos && nextSemi < eq)) {
      if (!Trim(V.substr(p, nextSemi == std::string_view::npos ? nextSemi : nextSemi - p)).empty()) return false;
      semi = nextSemi;
      continue;
    }
    const std::string name = Lower(Trim(V.substr(p, eq - p)));
    if (name.empty()) return false;
    for (char c : name)
      if (!IsTokenChar(c)) return false;
    p = eq + 1;
    while (p < V.size() && (V[p] == ' ' || V[p] == '\t')) ++p;
    std::string_view value;
    if (p < V.size() && V[p] == '"') {
      const std::size_t close = V.find('"', p + 1);
      if (close == std::string_view::npos) return false;
      value = V.substr(p + 1, close - p - 1);
      semi = V.find(';', close + 1);
      if (!Trim(V.substr(close + 1, semi == std::string_view::npos ? semi : semi - close - 1)).empty()) return false;
    } else {
      semi = nextSemi;
      value = Trim(V.substr(p, semi == std::string_view::npos ? semi : semi - p));
      if (value.find_first_of(" \t\"") != std::string_view::npos) return false;
    }
    if (name == "charset") {
      if (P.HaveCharset) return false;
      P.HaveCharset = true;
      P.Charset = Lower(Trim(value));
    } else if (name == "boundary") {
      if (!P.Boundary.empty() || value.empty()) return false;
      P.Boundary = std::string(value);
    } else {
      P.OtherParams = true;
    }
  }
  return true;
}

// Reads the header of the part that starts at Start and ends before Limit:
// its lines must end in CR LF and be fields or their continuations, and a
// blank line must end it. Fields that may change how the text is read make
// the scan give up.
bool ParseHeader(std::string_view Data, std::size_t Start, std::size_t Limit, TSearchBodyReader::TPart &P) {
  std::string type, encoding, disposition;
  bool haveType = false, haveEncoding = false, haveDisposition = false;
  std::string *current = nullptr;
  std::size_t p = Start;
  for (bool first = true;; first = false) {
    if (p >= Limit) return false;
    const void *lf = std::memchr(Data.data() + p, '\n', Limit - p);
    if (!lf) return false;
    const std::size_t e = static_cast<std::size_t>(static_cast<const char *>(lf) - Data.data());
    if (e == p || Data[e - 1] != '\r') return false;
    const std::string_view line = Data.substr(p, e - 1 - p);
    p = e + 1;
    if (line.empty()) break;
    if (line.find('\r') != std::string_view::npos) return false;
    if (line.front() == ' ' || line.front() == '\t') {
      if (first) return false;
      if (current) current->append(line);
      continue;
    }
    current = nullptr;
    std::size_t n = 0;
    while (n < line.size() && IsNameChar(line[n])) ++n;
    if (n == 0 || n >= line.size() || line[n] != ':') return false;
    const std::string_view name = line.substr(0, n);
    bool *seen = nullptr;
    if (StartsNoCase(name, "content-")) {
      if (SameNoCase(name, "content-type")) {
        seen = &haveType;
        current = &type;
      } else if (SameNoCase(name, "content-transfer-encoding")) {
        seen = &haveEncoding;
        current = &encoding;
      } else if (SameNoCase(name, "content-disposition")) {
        seen = &haveDisposition;
        current = &disposition;
      } else if (SameNoCase(name, "content-id") || SameNoCase(name, "content-description") ||
                 SameNoCase(name, "content-language")) {
        continue;
      } else {
        return false;
      }
    } else if (StartsNoCase(name, "x-pellam") || SameNoCase(name, "x-content-file") || HoldsRss(name)) {
      return false;
    } else {
      continue;
    }
    if (*seen) return false;  // a second one: the loader decides
    *seen = true;
    current->assign(line.substr(n + 1));
  }
  P.BodyStart = p;
  if (!haveType || !ParseContentType(type, P)) return false;
  if (haveEncoding) {
    P.Encoding = Lower(Trim(encoding));
    if (P.Encoding != "7bit" && P.Encoding != "8bit" && P.Encoding != "quoted-printable" && P.Encoding != "base64")
      return false;
  }
  if (haveDisposition) {
    const std::string d = Lower(Trim(std::string_view(disposition).substr(0, disposition.find(';'))));
    if (d == "attachment") P.Attachment = true;
    else if (!d.empty() && d != "inline") return false;
  }
  return true;
}

// The parts of a multipart body between Start and End: every boundary line
// starts a part, the part ends with the line end before the next one, the
// closing boundary ends the list (it must be there) and what comes after it
// is not read.
bool SplitParts(std::string_view Data, std::size_t Start, std::size_t End, const std::string &Boundary,
                std::vector<TSearchBodyReader::TPart> &Parts) {
  const std::string mark = "--" + Boundary;
  std::size_t from = Start;
  std::size_t partStart = std::string_view::npos;
  for (;;) {
    if (from >= End) return false;
    // Base64 bodies hold no "-": looking for one skips an attachment fast.
    const void *hit = std::memchr(Data.data() + from, '-', End - from);
    if (!hit) return false;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(hit) - Data.data());
    from = at + 1;
    if ((at != Start && Data[at - 1] != '\n') || End - at < mark.size() ||
        std::memcmp(Data.data() + at, mark.data(), mark.size()) != 0)
      continue;
    const std::size_t after = at + mark.size();
    bool closing = false;
    if (after + 2 <= End && Data[after] == '-' && Data[after + 1] == '-') {
      closing = true;
    } else if (after < End && Data[after] != '\r' && Data[after] != '\n' && Data[after] != ' ' &&
               Data[after] != '\t') {
      continue;
    }
    if (partStart != std::string_view::npos) {
      TSearchBodyReader::TPart part;
      part.Start = partStart;
      std::size_t end = at;
      // The line end before the boundary is not part of the body.
      if (end >= partStart + 2 && Data[end - 2] == '\r' && Data[end - 1] == '\n') end -= 2;
      else if (end > partStart && (Data[end - 1] == '\n' || Data[end - 1] == '\r')) end -= 1;
      part.End = end;
      if (!ParseHeader(Data, partStart, at, part)) return false;
      if (part.BodyStart > end) part.BodyStart = end;
      part.BodySize = end - part.BodyStart;
      Parts.push_back(std::move(part));
      if (Parts.size() > kMaxScannedParts) return false;
    }
    if (closing) return true;
    const void *lf = std::memchr(Data.data() + after, '\n', End - after);
    if (!lf) return false;
    partStart = static_cast<std::size_t>(static_cast<const char *>(lf) - Data.data()) + 1;
    from = partStart;
  }
}

// A leaf part the body search leaves unread: an image, a sound, a film, a
// font, a model or a file that holds no text (as the loader's search mode).
bool IsSkippedLeaf(const TSearchBodyReader::TPart &P) {
  static const char *const media[] = {"image", "audio", "video", "font", "model"};
  static const char *const kept[] = {"pkcs7-mime",      "x-pkcs7-mime",  "pkcs7-signature", "x-pkcs7-signature",
                                     "ms-tnef",         "pgp-encrypted", "pgp-signature",   "pgp-keys"};
  for (const char *m : media)
    if (P.Type == m) return true;
  if (P.Type != "application") return false;
  for (const char *k : kept)
    if (P.SubType == k) return false;
  return true;
}

bool IsTextLeaf(const TSearchBodyReader::TPart &P) {
  return P.Type == "text" && (P.SubType == "plain" || P.SubType == "html") && !P.OtherParams && !P.Attachment;
}

// Whether decoded plain text is read by the loader in another way: NUL
// bytes, an HTML document's start, armoured PGP blocks or a line that opens
// a uuencoded block.
bool NeedsLoader(std::string_view T) {
  if (std::memchr(T.data(), 0, T.size())) return true;
  std::size_t i = 0;
  while (i < T.size() && (T[i] == ' ' || T[i] == '\t' || T[i] == '\r' || T[i] == '\n')) ++i;
  if (i < T.size() && T[i] == '<') return true;
  if (std::memchr(T.data(), '<', std::min<std::size_t>(T.size(), 40))) return true;
  if (memmem(T.data(), T.size(), "-----BEGIN", 10)) return true;
  auto uuStart = [&](std::size_t P) {
    return T.size() - P >= 6 && LowerAscii(T[P]) == 'b' && LowerAscii(T[P + 1]) == 'e' &&
           LowerAscii(T[P + 2]) == 'g' && LowerAscii(T[P + 3]) == 'i' && LowerAscii(T[P + 4]) == 'n' &&
           (T[P + 5] == ' ' || T[P + 5] == '\t' || T[P + 5] == '\r');
  };
  if (uuStart(0)) return true;
  for (std::size_t p = 0; p < T.size();) {
    const void *lf = std::memchr(T.data() + p, '\n', T.size() - p);
    if (!lf) break;
    p = static_cast<std::size_t>(static_cast<const char *>(lf) - T.data()) + 1;
    if (p < T.size() && (T[p] == 'b' || T[p] == 'B') && uuStart(p)) return true;
  }
  return false;
}

// Out: the characters of T when T is valid UTF-8 (ASCII alone with
// AsciiOnly), as Utf8ToUtf16 gives them; false otherwise. One walk checks and
// widens: where the processor has SSE2, sixteen ASCII bytes at a time.
bool WidenUtf8(std::string_view T, bool AsciiOnly, std::u16string &Out) {
  const auto *p = reinterpret_cast<const unsigned char *>(T.data());
  const std::size_t n = T.size();
  Out.resize(n);
  char16_t *o = Out.data();
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
      if (_mm_movemask_epi8(v) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
      i += 16;
      o += 16;
    }
    if (i >= n) break;
#endif
    const unsigned char b = p[i];
    if (b < 0x80) {
      *o++ = b;
      ++i;
      continue;
    }
    if (AsciiOnly) return false;
    const std::size_t len = Utf8SequenceLength(p, n, i);
    if (len == 0) return false;
    char32_t cp = b & (len == 2 ? 0x1Fu : len == 3 ? 0x0Fu : 0x07u);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3Fu);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
    i += len;
  }
  Out.resize(static_cast<std::size_t>(o - Out.data()));
  return true;
}

}  // namespace

TSearchBodyReader::TSearchBodyReader() : fDecoded(new TMemoryStream) {}
TSearchBodyReader::~TSearchBodyReader() { delete fDecoded; }

std::string_view TSearchBodyReader::Decoded(TMemoryStream &Raw, const TPart &P) {
  const std::string &data = Raw.DataString();
  if (P.BodySize == 0) return {};
  if (P.Encoding != "quoted-printable" && P.Encoding != "base64")
    return std::string_view(data).substr(P.BodyStart, P.BodySize);
  if (P.Encoding == "quoted-printable") {
    DecodeQuotedPrintable(std::string_view(data).substr(P.BodyStart, P.BodySize), fText);
    return fText;
  }
  fDecoded->Clear();
  TPartialStream win(&Raw, static_cast<std::int64_t>(P.BodyStart), static_cast<std::int64_t>(P.BodySize), false);
  TRFCTextReader r(&win);
  r.Decode64(fDecoded);
  return fDecoded->DataString();
}

bool TSearchBodyReader::ReadLeaf(TMemoryStream &Raw, const TPart &P, std::u16string &Out) {
  const std::string_view text = Decoded(Raw, P);
  TAbstractXLAT *neutral = XlatTables().DefaultXlat();
  TAbstractXLAT *x = P.HaveCharset ? XlatTables().GetXlatByName(P.Charset) : nullptr;
  // A charset that is unknown or the default one counts as none: the bytes
  // then decide between UTF-8 and the default table.
  const bool undeclared = !x || x == neutral;
  if (P.SubType == "html") {
    if (undeclared) x = text.empty() ? neutral : UndeclaredTextXlat(text);
    if (!x) return false;
    fHtml.assign(text);
    HtmlToPlainW(fHtml, x, true, Out, true);
    return true;
  }
  if (NeedsLoader(text)) return false;
  // Valid UTF-8 reads the same through the UTF-8 table and, when it is all
  // ASCII, through the default one; other bytes of undeclared text go
  // through the default table.
  if (undeclared) {
    if (!WidenUtf8(text, false, Out)) Out = neutral->ToUnicode(text);
  } else if (x != XlatTables().GetXlatByName("utf-8") || !WidenUtf8(text, false, Out)) {
    Out = x->ToUnicode(text);
  }
  return true;
}

bool TSearchBodyReader::Read(TMemoryStream &Raw, std::u16string &Out) {
  try {
    const std::string_view data = Raw.DataString();
    TPart root;
    root.End = data.size();
    if (!ParseHeader(data, 0, data.size(), root)) return false;
    root.BodySize = data.size() - root.BodyStart;
    if (root.Type == "text") return IsTextLeaf(root) && ReadLeaf(Raw, root, Out);
    if (root.Type != "multipart" || root.Boundary.empty() || root.HaveCharset || root.OtherParams ||
        !root.Encoding.empty() || root.Attachment)
      return false;
    // A plain and an HTML alternative are read as the HTML one.
    auto readAlternative = [&](const std::vector<TPart> &Kids) {
      if (Kids.size() != 2 || !IsTextLeaf(Kids[0]) || !IsTextLeaf(Kids[1]) || Kids[0].SubType == Kids[1].SubType)
        return false;
      return ReadLeaf(Raw, Kids[0].SubType == "html" ? Kids[0] : Kids[1], Out);
    };
    std::vector<TPart> kids;
    if (!SplitParts(data, root.BodyStart, data.size(), root.Boundary, kids)) return false;
    if (root.SubType == "alternative") return readAlternative(kids);
    if (root.SubType != "mixed" || kids.empty()) return false;
    // The text comes first; everything after it is left unread.
    for (std::size_t i = 1; i < kids.size(); ++i)
      if (!IsSkippedLeaf(kids[i])) return false;
    const TPart &first = kids[0];
    if (first.Type == "multipart" && first.SubType == "alternative" && !first.Boundary.empty() && !first.HaveCharset &&
        !first.OtherParams && first.Encoding.empty() && !first.Attachment) {
      std::vector<TPart> inner;
      if (!SplitParts(data, first.BodyStart, first.End, first.Boundary, inner)) return false;
      return readAlternative(inner);
    }
    return IsTextLeaf(first) && first.SubType == "plain" && ReadLeaf(Raw, first, Out);
  } catch (...) {
    return false;
  }
}
