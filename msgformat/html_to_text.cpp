#include "msgformat/html_to_text.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "msgformat/html_text_utils.h"
#include "platform/utf.h"

const char kHtmlNestingMessage[] =
    "!Malicious or malformed HTML! Too many nesting tags found (maximum 512 are allowed)\r\n";

namespace {

struct TEntityIndex {
  std::uint32_t Hash;
  const THtmlEntity *Entity;
};

// The named references of HTML 4.01 except "sigmaf", sorted by the
// case-sensitive name hash, for bisection.
const std::vector<TEntityIndex> &EntityIndex() {
  static const std::vector<TEntityIndex> index = [] {
    std::vector<TEntityIndex> v;
    for (const THtmlEntity &e : kHtmlEntities)
      if (std::strcmp(e.Name, "sigmaf") != 0) v.push_back({Crc32OfAnsi(e.Name), &e});
    std::sort(v.begin(), v.end(), [](const TEntityIndex &a, const TEntityIndex &b) { return a.Hash < b.Hash; });
    return v;
  }();
  return index;
}

// ---- Charset step -----------------------------------------------------------------

// Source in the converter's charset, as UTF-8 text.
std::string SourceAsUtf8(const std::string &Source, TAbstractXLAT *Xlat) {
  // Valid UTF-8 comes back from the UTF-8 table as it is: it is not converted twice.
  if (Xlat == XlatTables().GetXlatByName("utf-8") && IsValidUtf8(Source)) return Source;
  return Utf16ToUtf8(Xlat->ToUnicode(Source));
}

// The tree's 8-bit texts are UTF-8, decoded by the registry's UTF-8 converter.
std::u16string DecodeUtf8(TAbstractXLAT *Utf8, const std::string &s) { return Utf8->ToUnicode(s); }

// ---- Character references ---------------------------------------------------------

template <class Ch>
bool IsDigitCh(Ch c) {
  return c >= '0' && c <= '9';
}
template <class Ch>
int HexValue(Ch c) {
  if (c >= '0' && c <= '9') return int(c - '0');
  if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
  return -1;
}
template <class Ch>
bool IsAlnumCh(Ch c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr int kMaxCodePoint = 0x10FFFF;
constexpr std::size_t kMaxEntityName = 20;

// Digits of base 10 or 16 from pos, ended by ";" or by the end of the text.
template <class Str>
bool ParseNumericRef(const Str &s, std::size_t pos, int base, int &code, std::size_t &end) {
  std::size_t i = pos;
  long v = 0;
  for (; i < s.size(); ++i) {
    const int d = base == 10 ? (IsDigitCh(s[i]) ? int(s[i] - '0') : -1) : HexValue(s[i]);
    if (d < 0) break;
    v = v * base + d;
    if (v > kMaxCodePoint) return false;  // no character has that number
  }
  if (i == pos) return false;
  if (i < s.size()) {
    if (s[i] != ';') return false;
    ++i;
  }
  code = int(v);
  end = i;
  return true;
}

// A character reference at s[pos] == '&': its code point and the position
// after it, or false when the text there is no reference.
template <class Str>
bool ParseReference(const Str &s, std::size_t pos, int &code, std::size_t &end) {
  const std::size_t n = s.size();
  if (pos + 1 >= n) return false;
  if (s[pos + 1] == '#') {
    if (pos + 2 < n && (s[pos + 2] == 'x' || s[pos + 2] == 'X')) return ParseNumericRef(s, pos + 3, 16, code, end);
    return ParseNumericRef(s, pos + 2, 10, code, end);
  }
  if (s[pos + 1] == 'x' && ParseNumericRef(s, pos + 2, 16, code, end)) return true;
  std::size_t i = pos + 1;
  std::string name;
  while (i < n && IsAlnumCh(s[i]) && name.size() <= kMaxEntityName) name += char(s[i++]);
  if (name.empty() || name.size() > kMaxEntityName || i >= n || s[i] != ';') return false;
  const int c = HtmlNamedReference(name);
  if (c < 0) return false;
  code = c;
  end = i + 1;
  return true;
}

void AppendCodePoint(std::u16string &out, int code) {
  if (code > 0xFFFF) {
    code -= 0x10000;
    out += char16_t(0xD800 + (code >> 10));
    out += char16_t(0xDC00 + (code & 0x3FF));
  } else {
    out += char16_t(code);
  }
}

bool IsBlockTag(THtmlTag t) {
  switch (t) {
    case htidADDRESS: case htidAPPLET: case htidBLOCKQUOTE: case htidBODY: case htidCENTER: case htidDD:
    case htidDIR: case htidDIV: case htidDL: case htidDT: case htidFIELDSET: case htidFORM: case htidFRAME:
    case htidFRAMESET: case htidH1: case htidH2: case htidH3: case htidH4: case htidH5: case htidH6:
    case htidHR: case htidIFRAME: case htidMENU: case htidNOFRAMES: case htidOBJECT: case htidOL: case htidP:
    case htidPRE: case htidUL:
      return true;
    default:
      return false;
  }
}

// Elements whose content is never text to read: the head, style sheets,
// scripts and the title.
bool IsSkippedTag(THtmlTag t) { return t == htidHEAD || t == htidSTYLE || t == htidTITLE || t == htidSCRIPT; }

// List items, table rows and tables each take lines of their own: a line
// break before them when text runs on the line, and one after their content.
bool IsLineTag(THtmlTag t) { return t == htidLI || t == htidTR || t == htidTABLE || t == htidCAPTION; }

// Lists end their last item's line; they add no empty line of their own.
bool IsListTag(THtmlTag t) { return t == htidUL || t == htidOL || t == htidMENU || t == htidDIR; }

// Table cells of one row are set apart by a TAB.
bool IsCellTag(THtmlTag t) { return t == htidTD || t == htidTH; }

// Line breaks of a text as CR LF (a lone CR or LF, and LF CR, each one break).
std::string CrLfBreaks(const std::string &s) {
  std::string r;
  r.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r' || c == '\n') {
      if (i + 1 < s.size() && (s[i + 1] == '\r' || s[i + 1] == '\n') && s[i + 1] != c) ++i;
      r += "\r\n";
    } else {
      r += c;
    }
  }
  return r;
}

// ---- Hidden content -------------------------------------------------------------
// Text a reader never sees (pre-headers, blocks for another screen) stays out
// of the plain text: elements whose style attribute, or a style-sheet rule
// naming their class or identifier, says "display: none" or
// "visibility: hidden". Rules inside at-rules (media queries) are not read:
// they hold for other screens.

std::string LowerTrimmed(std::string_view v) { return LowerCaseAsciiA(TrimA(v)); }

// Comments of a style sheet or declaration list removed.
std::string WithoutCssComments(std::string_view t) {
  std::string r;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      const std::size_t e = t.find("*/", i + 2);
      i = e == std::string_view::npos ? t.size() : e + 2;
      r += ' ';
    } else {
      r += t[i++];
    }
  }
  return r;
}

// Whether a declaration list hides its element.
bool DeclaresHidden(std::string_view decls) {
  const std::string d = WithoutCssComments(decls);
  for (std::size_t p = 0; p <= d.size();) {
    std::size_t e = d.find(';', p);
    if (e == std::string::npos) e = d.size();
    const std::string_view one(d.data() + p, e - p);
    const std::size_t colon = one.find(':');
    if (colon != std::string_view::npos) {
      const std::string name = LowerTrimmed(one.substr(0, colon));
      std::string value = LowerTrimmed(one.substr(colon + 1));
      const std::size_t bang = value.rfind('!');
      if (bang != std::string::npos && LowerTrimmed(std::string_view(value).substr(bang + 1)) == "important")
        value = LowerTrimmed(std::string_view(value).substr(0, bang));
      if (name == "display" && value == "none") return true;
      if (name == "visibility" && (value == "hidden" || value == "collapse")) return true;
    }
    p = e + 1;
  }
  return false;
}

// The classes and identifiers that top-level rules of the document's style
// sheets hide: a selector of one compound ending in ".name" or "#name"
// (a tag before it is not compared).
class THiddenRules {
public:
  void AddSheet(std::string_view sheet) {
    const std::string t = WithoutCssComments(sheet);
    std::size_t p = 0;
    while (p < t.size()) {
      const std::size_t open = t.find('{', p);
      if (open == std::string::npos) return;
      const std::string selectors = LowerTrimmed(std::string_view(t).substr(p, open - p));
      // The block's end, nested blocks (at-rules) included.
      std::size_t close = open + 1;
      for (int depth = 1; close < t.size() && depth > 0; ++close) {
        if (t[close] == '{') ++depth;
        if (t[close] == '}') --depth;
      }
      const std::size_t at = selectors.rfind('@');
      if (at == std::string::npos && DeclaresHidden(std::string_view(t).substr(open + 1, close - open - 2)))
        AddSelectors(std::string_view(t).substr(p, open - p));
      p = close;
    }
  }
  bool Empty() const { return fClasses.empty() && fIds.empty(); }
  // Whether the element's class or identifier is one the rules hide.
  bool Hides(const THParseObject &n) const {
    if (const THTAttribute *id = fIds.empty() ? nullptr : n.FindAttr(htaID))
      if (fIds.count(LowerTrimmed(id->S))) return true;
    if (const THTAttribute *cls = fClasses.empty() ? nullptr : n.FindAttr(htaCLASS)) {
      const std::string all = LowerTrimmed(cls->S);
      for (std::size_t p = 0; p < all.size();) {
        std::size_t e = all.find_first_of(" \t\r\n", p);
        if (e == std::string::npos) e = all.size();
        if (e > p && fClasses.count(all.substr(p, e - p))) return true;
        p = e + 1;
      }
    }
    return false;
  }

private:
  void AddSelectors(std::string_view list) {
    for (std::size_t p = 0; p <= list.size();) {
      std::size_t e = list.find(',', p);
      if (e == std::string_view::npos) e = list.size();
      const std::string one = LowerTrimmed(list.substr(p, e - p));
      p = e + 1;
      if (one.empty() || one.find_first_of(" \t\r\n>+~[:*") != std::string::npos) continue;
      const std::size_t mark = one.find_last_of(".#");
      if (mark == std::string::npos || mark + 1 >= one.size()) continue;
      // Only the last class or identifier is kept: "a.b.c" hides what "c" names.
      (one[mark] == '.' ? fClasses : fIds).insert(one.substr(mark + 1));
    }
  }
  std::set<std::string> fClasses, fIds;
};

// The text of the document's style sheets read into rules.
void CollectHiddenRules(THParseObject *node, THiddenRules &rules) {
  std::vector<THParseObject *> stack{node};
  while (!stack.empty()) {
    THParseObject *n = stack.back();
    stack.pop_back();
    if (n->fTag == htidSTYLE) {
      std::string sheet = n->fText;
      for (int i = 0; i < n->fChildCount; ++i) sheet += n->fChilds[i]->fText;
      rules.AddSheet(sheet);
      continue;
    }
    for (int i = n->fChildCount - 1; i >= 0; --i) stack.push_back(n->fChilds[i]);
  }
}

// Whether the element is hidden by its own style attribute or by a rule.
bool IsHiddenElement(const THParseObject &n, const THiddenRules *rules) {
  if (const THTAttribute *style = n.FindAttr(htaSTYLE))
    if (DeclaresHidden(style->S)) return true;
  return rules && !rules->Empty() && rules->Hides(n);
}

// ---- The walk ---------------------------------------------------------------------

struct TWalkFrame {
  THParseObject *Node;
  int NextChild;
  std::size_t StartLen;
  bool InPre;
  int Depth;
};

// Walks the subtree of Top in document order without recursion. The visitor's
// Enter answers whether the children are walked; BeforeChild and Leave see the
// parent's frame.
template <class Visitor>
void WalkTree(THParseObject *Top, Visitor &V, int TopDepth = 0) {
  std::vector<TWalkFrame> stack;
  TWalkFrame first{Top, 0, 0, false, TopDepth};
  if (!V.Enter(first)) return;
  stack.push_back(first);
  while (!stack.empty()) {
    TWalkFrame &f = stack.back();
    if (f.NextChild >= f.Node->fChildCount) {
      V.Leave(f);
      stack.pop_back();
      continue;
    }
    THParseObject *child = f.Node->fChilds[f.NextChild++];
    V.BeforeChild(f, child);
    TWalkFrame cf{child, 0, 0, f.InPre, f.Depth + 1};
    if (V.Enter(cf)) stack.push_back(cf);  // f may move: not used after this point
  }
}

class TWideWriter {
public:
  TWideWriter(std::u16string &Out, bool BreakBeforeParagraphs, const THiddenRules *Hidden)
      : fOut(Out), fBreakBeforeParagraphs(BreakBeforeParagraphs), fUtf8(GetXlatByName("UTF-8")), fHidden(Hidden) {}

  bool Enter(TWalkFrame &f) {
    if (f.Depth > kHtmlMaxNesting) {
      for (const char *p = kHtmlNestingMessage; *p; ++p) fOut += char16_t(static_cast<unsigned char>(*p));
      return false;
    }
    THParseObject *n = f.Node;
    if (IsSkippedTag(n->fTag) || IsHiddenElement(*n, fHidden)) return false;
    f.InPre = f.InPre || n->fTag == htidPRE;
    f.StartLen = fOut.size();
    if (!n->fText.empty()) WriteText(n->fText, f.InPre);
    return true;
  }

  void BeforeChild(const TWalkFrame &f, const THParseObject *child) {
    if (IsLineTag(child->fTag)) {
      EndLine(f.InPre);
      return;
    }
    if (IsCellTag(child->fTag)) {
      if (fOut.size() <= f.StartLen || fOut.back() == u'\n' || fOut.back() == u'\t') return;
      if (!f.InPre && fOut.back() == u' ') fOut.pop_back();
      fOut += u'\t';
      return;
    }
    if (!IsBlockTag(child->fTag)) return;
    if (fOut.size() <= f.StartLen || fOut.back() == u'\n') return;
    if ((child->fTag == htidBODY || child->fTag == htidP) && !fBreakBeforeParagraphs) return;
    fOut += u"\r\n";
  }

  void Leave(const TWalkFrame &f) {
    const THtmlTag t = f.Node->fTag;
    if (IsLineTag(t) || IsListTag(t)) {
      EndLine(f.InPre);
    } else if (t == htidBR) {
      fOut += u"\r\n";
    } else if (t == htidP) {
      if (fOut.size() > f.StartLen && fOut.back() != u'\n') fOut += u"\r\n";
    } else if (t == htidBODY || t == htidDIV) {
    } else if (IsBlockTag(t)) {
      fOut += u"\r\n";
    }
  }

private:
  // A line break unless the output is empty or already at a line start;
  // outside PRE the blanks before it go.
  void EndLine(bool InPre) {
    if (fOut.empty() || fOut.back() == u'\n') return;
    if (!InPre)
      while (!fOut.empty() && fOut.back() == u' ') fOut.pop_back();
    if (!fOut.empty()) fOut += u"\r\n";
  }

  void WriteText(const std::string &Raw, bool InPre) {
    std::string s = CrLfBreaks(Raw);
    if (!InPre && s == "\r\n") s = " ";
    std::u16string w = DecodeUtf8(fUtf8, s);
    if (w.size() > 1) {
      // The line breaks and blanks at the start of a text become one blank,
      // so that the words on both sides of a tag stay apart.
      std::size_t i = 0;
      while (i < w.size() && (w[i] == u'\r' || w[i] == u'\n' || w[i] == u' ')) ++i;
      const bool blank = i > 0;
      w.erase(0, i);
      std::size_t e = w.size();
      while (e > 0 && w[e - 1] == u' ') --e;
      if (e < w.size()) w.resize(e + 1);
      if (blank) w.insert(w.begin(), u' ');
    }
    for (std::size_t i = 0; i < w.size(); ++i) {
      const char16_t c = w[i];
      if (c == u'\r' || c == u'\n') {
        if (InPre)
          fOut += c;
        else if (c == u'\r')
          fOut += u' ';
        continue;
      }
      if (c == u'&') {
        int code = 0;
        std::size_t end = 0;
        if (ParseReference(w, i, code, end)) {
          if (code == 0xA0)
            fOut += u' ';
          else if (code != 0)
            AppendCodePoint(fOut, code);
          i = end - 1;
          continue;
        }
      }
      fOut += c;
    }
  }

  std::u16string &fOut;
  bool fBreakBeforeParagraphs;
  TAbstractXLAT *fUtf8;
  const THiddenRules *fHidden;
};

class TAnsiWriter {
public:
  TAnsiWriter(std::string &Result, std::string &Buffer, const THiddenRules *Hidden)
      : fResult(Result), fBuf(Buffer), fHidden(Hidden) {}

  bool Enter(TWalkFrame &f) {
    if (f.Depth > kHtmlMaxNesting) {
      fBuf += kHtmlNestingMessage;
      return false;
    }
    THParseObject *n = f.Node;
    if (IsSkippedTag(n->fTag) || IsHiddenElement(*n, fHidden)) return false;
    f.InPre = f.InPre || n->fTag == htidPRE;
    f.StartLen = Size();
    if (!n->fText.empty()) WriteText(n->fText, f.InPre);
    return true;
  }

  void BeforeChild(const TWalkFrame &f, const THParseObject *child) {
    if (IsLineTag(child->fTag)) {
      EndLine(f.InPre);
      return;
    }
    if (IsCellTag(child->fTag)) {
      if (Size() <= f.StartLen || Last() == '\n' || Last() == '\t') return;
      if (!f.InPre && !fBuf.empty() && fBuf.back() == ' ') fBuf.pop_back();
      fBuf += '\t';
      return;
    }
    if (IsBlockTag(child->fTag) && !Empty() && Last() != '\n') fBuf += "\r\n";
  }

  void Leave(const TWalkFrame &f) {
    const THtmlTag t = f.Node->fTag;
    if (IsLineTag(t) || IsListTag(t)) {
      EndLine(f.InPre);
    } else if (t == htidBR) {
      fBuf += "\r\n";
    } else if (t == htidDIV || t == htidP) {
      if (!Empty() && Last() != '\n') fBuf += "\r\n";
    } else if (IsBlockTag(t)) {
      fBuf += "\r\n";
    }
  }

private:
  bool Empty() const { return fBuf.empty() && fResult.empty(); }
  char Last() const { return fBuf.empty() ? fResult.back() : fBuf.back(); }
  std::size_t Size() const { return fResult.size() + fBuf.size(); }

  // A line break unless the text is empty or already at a line start;
  // outside PRE the blanks before it (in this node's text) go.
  void EndLine(bool InPre) {
    if (Empty() || Last() == '\n') return;
    if (!InPre)
      while (!fBuf.empty() && fBuf.back() == ' ') fBuf.pop_back();
    if (!Empty()) fBuf += "\r\n";
  }

  void WriteText(const std::string &Raw, bool InPre) {
    std::string s = InPre ? CrLfBreaks(Raw) : std::string();
    if (!InPre) {
      // Each line break (a CR LF or LF CR pair too) becomes one blank.
      for (std::size_t i = 0; i < Raw.size(); ++i) {
        const char c = Raw[i];
        if (c == '\r' || c == '\n') {
          if (i + 1 < Raw.size() && (Raw[i + 1] == '\r' || Raw[i + 1] == '\n') && Raw[i + 1] != c) ++i;
          s += ' ';
        } else {
          s += c;
        }
      }
    }
    if (s.size() > 1) {
      const bool lead = static_cast<unsigned char>(s.front()) <= ' ';
      const bool trail = static_cast<unsigned char>(s.back()) <= ' ';
      s = TrimA(s);
      if (lead) s.insert(s.begin(), ' ');
      if (trail && s != " ") s += ' ';
    }
    fBuf += s;
  }

  std::string &fResult;
  std::string &fBuf;
  const THiddenRules *fHidden;
};

// Character references of an 8-bit text, each replaced by its character in
// the ANSI code page; one that does not resolve leaves a blank for its "&".
std::string ResolveAnsiReferences(const std::string &s) {
  if (s.find('&') == std::string::npos) return s;
  const int cp = LegacyAnsiCodePage();
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      r += s[i];
      continue;
    }
    int code = 0;
    std::size_t end = 0;
    if (!ParseReference(s, i, code, end)) {
      r += ' ';
      continue;
    }
    std::u16string w;
    AppendCodePoint(w, code);
    const std::string a = code == 0 ? std::string() : UnicodeToCodePage(w, cp);
    r += a.empty() || a[0] == 0 ? ' ' : a[0];
    i = end - 1;
  }
  return r;
}

}  // namespace

int HtmlNamedReference(const std::string &Name) {
  // The apostrophe of XML and XHTML, which HTML 4.01 lacks but mail uses.
  if (Name == "apos") return 0x27;
  const auto &index = EntityIndex();
  const std::uint32_t h = Crc32OfAnsi(Name);
  auto it = std::lower_bound(index.begin(), index.end(), h,
                             [](const TEntityIndex &e, std::uint32_t v) { return e.Hash < v; });
  for (; it != index.end() && it->Hash == h; ++it)
    if (Name == it->Entity->Name) return it->Entity->Code;
  return -1;
}

void THtml2PlainCvt::Read(TObject *, char *Buffer, int BufSize, int &BytesRead) {
  BytesRead = 0;
  if (BufSize <= 0 || FPos < 1 || FPos > FStr.size()) return;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(BufSize), FStr.size() - (FPos - 1));
  std::memcpy(Buffer, FStr.data() + (FPos - 1), n);
  FPos += n;
  BytesRead = static_cast<int>(n);
}

void THtml2PlainCvt::ParseInto(THtmlParser &Parser) {
  FPos = 1;
  Parser.fOnRead = [this](TObject *Sender, char *Buffer, int BufSize, int &BytesRead) {
    Read(Sender, Buffer, BufSize, BytesRead);
  };
  Parser.Parse();
  Parser.fOnRead = nullptr;
}

void HtmlToPlainW(const std::string &Source, TAbstractXLAT *Xlat, bool BreakBeforeParagraphs,
                  std::u16string &Result, bool StripLeadingBreak) {
  Result.clear();
  if (Source.find("padding: 0px 0px 0px 0px;") != std::string::npos) BreakBeforeParagraphs = false;
  THtml2PlainCvt cvt("<HTML>" + (Xlat ? SourceAsUtf8(Source, Xlat) : Source));
  THtmlParser parser;
  cvt.ParseInto(parser);
  THiddenRules hidden;
  CollectHiddenRules(parser.fDocument, hidden);
  TWideWriter writer(Result, BreakBeforeParagraphs, &hidden);
  // One walk from the document (a level above the top elements): blocks at
  // the top are set apart as inside a BODY, and the head is skipped as the
  // writer skips it anywhere.
  WalkTree(parser.fDocument, writer, -1);
  if (StripLeadingBreak && Result.compare(0, 4, u" \r\n ") == 0) Result.erase(0, 4);
}

void HtmlToPlainA(const std::string &Source, int, std::string &Result) {
  Result.clear();
  THtml2PlainCvt cvt("<HTML>" + Source);
  THtmlParser parser;
  cvt.ParseInto(parser);
  std::string buf;
  THiddenRules hidden;
  CollectHiddenRules(parser.fDocument, hidden);
  TAnsiWriter writer(Result, buf, &hidden);
  WalkTree(parser.fDocument, writer, -1);
  Result = ResolveAnsiReferences(buf);
}

void GetHtmlMetaCharset(const std::string &Source, std::string &Charset) {
  Charset.clear();
  THtml2PlainCvt cvt(Source);
  THtmlParser parser;
  cvt.ParseInto(parser);
  // Depth first, in document order, with an explicit stack.
  std::vector<std::pair<THParseObject *, int>> stack{{parser.fDocument, 0}};
  while (!stack.empty()) {
    auto &[node, next] = stack.back();
    if (next >= node->fChildCount) {
      stack.pop_back();
      continue;
    }
    THParseObject *n = node->fChilds[next++];
    if (n->fTag == htidMETA) {
      const THTAttribute *equiv = n->FindAttr(htaHTTP_EQUIV);
      const THTAttribute *content = n->FindAttr(htaCONTENT);
      if (equiv && content && LowerCaseAsciiA(TrimA(equiv->S)) == "content-type") {
        const std::string &c = content->S;
        std::size_t semi = c.find(';');
        if (LowerCaseAsciiA(TrimA(c.substr(0, semi))) == "text/html") {
          while (semi != std::string::npos) {
            const std::size_t from = semi + 1;
            semi = c.find(';', from);
            const std::string param = c.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
            const std::size_t eq = param.find('=');
            if (LowerCaseAsciiA(TrimA(param.substr(0, eq))) != "charset") continue;
            Charset = eq == std::string::npos ? std::string() : TrimA(param.substr(eq + 1));
            return;
          }
        }
      }
    }
    if (n->fChildCount > 0) stack.push_back({n, 0});
  }
}
