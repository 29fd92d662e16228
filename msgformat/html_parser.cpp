#include "msgformat/html_parser.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cstring>

#include "foundation/exceptions.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"

namespace {

using TTagSet = std::bitset<kHtmlTagCount>;

// Element names by tag id; empty for the ids that are no element names.
const char *const kTagNames[kHtmlTagCount] = {
    "", "", "a", "abbr", "acronym", "address", "applet", "area", "b", "base", "basefont", "bdo", "big",
    "blockquote", "body", "br", "button", "caption", "center", "cite", "code", "col", "colgroup", "dd", "del",
    "dfn", "dir", "div", "dl", "dt", "em", "fieldset", "font", "form", "frame", "frameset", "h1", "h2", "h3",
    "h4", "h5", "h6", "head", "hr", "html", "", "i", "iframe", "img", "input", "ins", "isindex", "kbd",
    "label", "legend", "li", "link", "map", "menu", "meta", "noframes", "noscript", "object", "ol",
    "optgroup", "option", "p", "param", "", "pre", "q", "s", "samp", "script", "select", "small", "span",
    // "strike" stays unrecognised.
    "", "strong", "style", "sub", "sup", "table", "tbody", "td", "textarea", "tfoot", "th", "thead", "title",
    "tr", "tt", "u", "ul", "var"};

TTagSet Set(std::initializer_list<THtmlTag> tags) {
  TTagSet s;
  for (THtmlTag t : tags) s.set(t);
  return s;
}

struct TTagEntry {
  std::uint32_t Hash;
  THtmlTag Tag;
  bool Empty;
  TTagSet Parents;
};

struct TTagTables {
  std::vector<TTagEntry> Entries;  // sorted by hash
  int IndexOfTag[kHtmlTagCount];
};

const TTagTables &TagTables() {
  static const TTagTables tables = [] {
    TTagTables t;
    // Containers of text-level elements: every element except those whose
    // content is no flow of text.
    TTagSet inl;
    for (int i = 0; i < kHtmlTagCount; ++i) inl.set(i);
    for (THtmlTag x : {htid_UNKNOWN, htid_ANY, htidHTMLEND, htidPLAINTEXT, htidAREA, htidBASE, htidCAPTION,
                       htidCOL, htidCOLGROUP, htidFRAME, htidHEAD, htidLEGEND, htidLINK, htidMETA, htidOPTGROUP,
                       htidOPTION, htidPARAM, htidSTYLE, htidTITLE})
      inl.reset(x);
    const TTagSet block = Set({htidAPPLET, htidBLOCKQUOTE, htidBODY, htidBUTTON, htidCENTER, htidDD, htidDEL,
                               htidDIV, htidFIELDSET, htidFORM, htidIFRAME, htidINS, htidLI, htidMAP, htidNOFRAMES,
                               htidNOSCRIPT, htidOBJECT, htidTD, htidTH});
    TTagSet parents[kHtmlTagCount];
    auto assign = [&](std::initializer_list<THtmlTag> tags, const TTagSet &s) {
      for (THtmlTag x : tags) parents[x] = s;
    };
    assign({htidABBR, htidACRONYM, htidAPPLET, htidB, htidBASEFONT, htidBDO, htidBIG, htidBR, htidCITE,
            htidCODE, htidDEL, htidDFN, htidEM, htidFONT, htidI, htidIFRAME, htidIMG, htidINS, htidKBD, htidMAP,
            htidQ, htidS, htidSAMP, htidSMALL, htidSPAN, htidSTRONG, htidSUB, htidSUP, htidTT, htidU, htidVAR},
           inl);
    assign({htidA}, inl & ~Set({htidA}));
    assign({htidBUTTON, htidINPUT, htidLABEL, htidSELECT, htidTEXTAREA}, inl & ~Set({htidBUTTON}));
    assign({htidOBJECT, htidSCRIPT}, inl | Set({htidHEAD}));
    assign({htidADDRESS, htidBLOCKQUOTE, htidCENTER, htidDIR, htidDIV, htidDL, htidH1, htidH2, htidH3, htidH4,
            htidH5, htidH6, htidHR, htidMENU, htidNOSCRIPT, htidOL, htidPRE, htidTABLE, htidUL},
           block);
    assign({htidFIELDSET}, block & ~Set({htidBUTTON}));
    assign({htidFORM}, block & ~Set({htidBUTTON, htidFORM}));
    assign({htidP}, block | Set({htidADDRESS, htidPRE}));
    assign({htidISINDEX}, (block & ~Set({htidBUTTON})) | Set({htidHEAD}));
    assign({htidNOFRAMES}, block | Set({htidHEAD}));
    assign({htidAREA}, Set({htidMAP}));
    assign({htidBASE, htidLINK, htidMETA, htidSTYLE, htidTITLE}, Set({htidHEAD}));
    assign({htidBODY}, Set({htidHTML, htidNOFRAMES}));
    assign({htidCAPTION, htidCOLGROUP, htidTBODY, htidTFOOT, htidTHEAD}, Set({htidTABLE}));
    assign({htidCOL}, Set({htidCOLGROUP, htidTABLE}));
    assign({htidDD, htidDT}, Set({htidDL}));
    assign({htidFRAME}, Set({htidFRAMESET}));
    assign({htidFRAMESET, htidHEAD}, Set({htidHTML}));
    assign({htidHTML}, TTagSet());
    assign({htidLEGEND}, Set({htidFIELDSET}));
    assign({htidLI}, Set({htidDIR, htidMENU, htidOL, htidUL}));
    assign({htidOPTGROUP}, Set({htidSELECT}));
    assign({htidOPTION}, Set({htidOPTGROUP, htidSELECT}));
    assign({htidPARAM}, Set({htidAPPLET, htidOBJECT}));
    assign({htidTD, htidTH}, Set({htidTR}));
    assign({htidTR}, Set({htidTBODY, htidTFOOT, htidTHEAD}));

    const TTagSet empty = Set({htidAREA, htidBASE, htidBASEFONT, htidBR, htidCOL, htidFRAME, htidHR, htidIMG,
                               htidINPUT, htidISINDEX, htidLINK, htidMETA, htidPARAM});
    for (int i = 0; i < kHtmlTagCount; ++i) {
      if (!*kTagNames[i]) continue;
      t.Entries.push_back({Crc32OfAnsiCI(kTagNames[i]), THtmlTag(i), empty.test(i), parents[i]});
    }
    std::sort(t.Entries.begin(), t.Entries.end(),
              [](const TTagEntry &a, const TTagEntry &b) { return a.Hash < b.Hash; });
    std::fill(std::begin(t.IndexOfTag), std::end(t.IndexOfTag), -1);
    for (std::size_t i = 0; i < t.Entries.size(); ++i) t.IndexOfTag[t.Entries[i].Tag] = int(i);
    return t;
  }();
  return tables;
}

bool EqualsNoCase(const std::string &a, const char *b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (x != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

// A name table looked up by its case-insensitive hash and bisection; the name
// itself is compared too, so that a hash collision cannot pose as a name.
struct TNameTable {
  struct TItem {
    std::uint32_t Hash;
    int Value;
    const char *Name;
  };
  std::vector<TItem> Items;

  void Add(const char *Name, int Value) { Items.push_back({Crc32OfAnsiCI(Name), Value, Name}); }
  void Sort() {
    std::sort(Items.begin(), Items.end(), [](const TItem &a, const TItem &b) { return a.Hash < b.Hash; });
  }
  int Find(const std::string &Name) const {
    const std::uint32_t h = Crc32OfAnsiCI(Name);
    auto it = std::lower_bound(Items.begin(), Items.end(), h,
                               [](const TItem &a, std::uint32_t v) { return a.Hash < v; });
    for (; it != Items.end() && it->Hash == h; ++it)
      if (EqualsNoCase(Name, it->Name)) return it->Value;
    return -1;
  }
};

// Attribute names in the order of THtmlAttr from htaABBR on.
const char *const kAttrNames[] = {
    "abbr", "accept", "accept-charset", "accesskey", "action", "align", "alink", "alt", "archive", "axis",
    "background", "bgcolor", "border", "cellpadding", "cellspacing", "char", "charoff", "charset", "checked",
    "cite", "class", "classid", "clear", "code", "codebase", "codetype", "color", "cols", "colspan", "compact",
    "content", "coords", "data", "datetime", "declare", "defer", "dir", "disabled", "enctype", "face", "for",
    "frame", "frameborder", "headers", "height", "href", "hreflang", "hspace", "http-equiv", "id", "ismap",
    "label", "lang", "language", "link", "longdesc", "marginheight", "marginwidth", "maxlength", "media",
    "method", "multiple", "name", "nohref", "noresize", "noshade", "nowrap", "object", "onblur", "onchange",
    "onclick", "ondblclick", "onfocus", "onkeydown", "onkeypress", "onkeyup", "onload", "onmousedown",
    "onmousemove", "onmouseout", "onmouseover", "onmouseup", "onreset", "onselect", "onsubmit", "onunload",
    "profile", "prompt", "readonly", "rel", "rev", "rows", "rowspan", "rules", "scheme", "scope", "scrolling",
    "selected", "shape", "size", "span", "src", "standby", "start", "style", "summary", "tabindex", "target",
    "text", "title", "type", "usemap", "valign", "value", "valuetype", "version", "vlink", "vspace", "width"};
static_assert(sizeof(kAttrNames) / sizeof(kAttrNames[0]) == htaWIDTH - htaABBR + 1);

// Keyword values in the order of THtmlAttrValue.
const char *const kValueNames[] = {
    "0", "1", "a", "i", "above", "all", "auto", "baseline", "below", "border", "bottom", "box", "button",
    "center", "char", "checkbox", "checked", "circle", "col", "colgroup", "cols", "compact", "data", "declare",
    "default", "defer", "disabled", "disc", "file", "get", "groups", "hidden", "hsides", "image", "ismap",
    "justify", "left", "lhs", "ltr", "middle", "multiple", "no", "nohref", "none", "noresize", "noshade",
    "nowrap", "object", "password", "poly", "post", "radio", "readonly", "rect", "ref", "reset", "rhs", "right",
    "row", "rowgroup", "rows", "rtl", "selected", "square", "submit", "text", "top", "void", "vsides", "yes"};
static_assert(sizeof(kValueNames) / sizeof(kValueNames[0]) == htvaYES + 1);

const TNameTable &AttrTable() {
  static const TNameTable table = [] {
    TNameTable t;
    for (int i = htaABBR; i <= htaWIDTH; ++i) t.Add(kAttrNames[i - htaABBR], i);
    t.Sort();
    return t;
  }();
  return table;
}

const TNameTable &ValueTable() {
  static const TNameTable table = [] {
    TNameTable t;
    for (int i = htva0; i <= htvaYES; ++i) t.Add(kValueNames[i], i);
    t.Sort();
    return t;
  }();
  return table;
}

bool IsNameChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A whole number with an optional leading "-" that fits in 32 bits.
bool ParseInt32(const std::string &s, std::size_t len, std::int32_t &value) {
  std::size_t i = 0;
  bool neg = false;
  if (i < len && s[i] == '-') {
    neg = true;
    ++i;
  }
  if (i == len) return false;
  std::int64_t v = 0;
  for (; i < len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > std::int64_t(INT32_MAX) + 1) return false;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

// ---- Table lookups -------------------------------------------------------------

THtmlTag HtmlTagByName(const std::string &Name, int *TagIdx) {
  const TTagTables &t = TagTables();
  if (TagIdx) *TagIdx = -1;
  if (Name.empty()) return htid_UNKNOWN;
  const std::uint32_t h = Crc32OfAnsiCI(Name);
  auto it = std::lower_bound(t.Entries.begin(), t.Entries.end(), h,
                             [](const TTagEntry &e, std::uint32_t v) { return e.Hash < v; });
  for (; it != t.Entries.end() && it->Hash == h; ++it) {
    if (!EqualsNoCase(Name, kTagNames[it->Tag])) continue;
    if (TagIdx) *TagIdx = int(it - t.Entries.begin());
    return it->Tag;
  }
  return htid_UNKNOWN;
}

bool HtmlTagIsEmpty(THtmlTag Tag) {
  const TTagTables &t = TagTables();
  const int i = Tag < kHtmlTagCount ? t.IndexOfTag[Tag] : -1;
  return i >= 0 && t.Entries[i].Empty;
}

bool HtmlTagMayContain(THtmlTag Parent, THtmlTag Child) {
  const TTagTables &t = TagTables();
  const int i = Child < kHtmlTagCount ? t.IndexOfTag[Child] : -1;
  return i >= 0 && Parent < kHtmlTagCount && t.Entries[i].Parents.test(Parent);
}

THtmlAttr HtmlAttrByName(const std::string &Name) {
  const int v = AttrTable().Find(Name);
  return v < 0 ? hta_UNKNOWN : THtmlAttr(v);
}

bool HtmlAttrValueByName(const std::string &Name, THtmlAttrValue &Value) {
  const int v = ValueTable().Find(Name);
  if (v < 0) return false;
  Value = THtmlAttrValue(v);
  return true;
}

// ---- THParseObject -------------------------------------------------------------

THParseObject::THParseObject(THParseObject *AOwner) {
  if (AOwner) AOwner->Add(this);
}

THParseObject::~THParseObject() {
  if (Owner) {
    const int i = Owner->IndexOf(this);
    if (i >= 0) Owner->AtDelete(i);
  }
  FreeAll();
}

void THParseObject::Add(THParseObject *AChild) { AtInsert(fChildCount, AChild); }

void THParseObject::AtInsert(int Index, THParseObject *AChild) {
  if (!AChild) return;
  if (AChild->Owner) AChild->Owner->Delete(AChild);
  Index = std::clamp(Index, 0, fChildCount);
  if (fChildCount >= fChildSize) {
    fChildSize = fChildCount + 4;
    fChilds.resize(fChildSize, nullptr);
  }
  for (int i = fChildCount; i > Index; --i) fChilds[i] = fChilds[i - 1];
  fChilds[Index] = AChild;
  ++fChildCount;
  AChild->Owner = this;
}

void THParseObject::AtDelete(int Index) {
  if (Index < 0 || Index >= fChildCount) return;
  fChilds[Index]->Owner = nullptr;
  for (int i = Index; i < fChildCount - 1; ++i) fChilds[i] = fChilds[i + 1];
  fChilds[fChildCount - 1] = nullptr;
  --fChildCount;
}

void THParseObject::Delete(THParseObject *AChild) { AtDelete(IndexOf(AChild)); }

int THParseObject::IndexOf(const THParseObject *AChild) const {
  for (int i = fChildCount - 1; i >= 0; --i)
    if (fChilds[i] == AChild) return i;
  return -1;
}

THParseObject *THParseObject::GetItem(int Index) const {
  return Index >= 0 && Index < fChildCount ? fChilds[Index] : nullptr;
}

void THParseObject::FreeAll() {
  // The subtree is taken apart with an explicit stack: each node's children
  // are moved to the stack before the node goes, so no destructor recurses.
  std::vector<THParseObject *> pending;
  auto takeChildren = [&pending](THParseObject *n) {
    for (int i = 0; i < n->fChildCount; ++i) {
      n->fChilds[i]->Owner = nullptr;
      pending.push_back(n->fChilds[i]);
      n->fChilds[i] = nullptr;
    }
    n->fChildCount = 0;
  };
  takeChildren(this);
  while (!pending.empty()) {
    THParseObject *n = pending.back();
    pending.pop_back();
    takeChildren(n);
    delete n;
  }
  fChilds.clear();
  fChildSize = 0;
}

void THParseObject::SetText(const char *Buffer, int Size) {
  if (!Buffer || Size <= 0) {
    fText.clear();
  } else {
    fText.assign(Buffer, static_cast<std::size_t>(Size));
  }
  fTextLen = static_cast<int>(fText.size());
}

void THParseObject::AddAttr(const THTAttribute &Attribute) {
  if (fAttrCount >= fAttrSize) {
    fAttrSize += 4;
    fAttrs.resize(fAttrSize);
  }
  fAttrs[fAttrCount++] = Attribute;
}

THTAttribute THParseObject::GetAttr(int Index) const {
  return Index >= 0 && Index < fAttrCount ? fAttrs[Index] : THTAttribute();
}

const THTAttribute *THParseObject::FindAttr(THtmlAttr ID) const {
  for (int i = 0; i < fAttrCount; ++i)
    if (fAttrs[i].ID == ID) return &fAttrs[i];
  return nullptr;
}

// ---- TAbstractParser -----------------------------------------------------------

TAbstractParser::TAbstractParser() : fBuffer(kBufferSize) {}

bool TAbstractParser::Fill() {
  if (fError) return false;
  int got = 0;
  if (fOnRead) fOnRead(this, fBuffer.data(), fBufSize, got);
  if (got <= 0) {
    fError = -1;
    return false;
  }
  fBufLen = std::min(got, fBufSize);
  fBufPos = 0;
  return true;
}

int TAbstractParser::NextChar() {
  if (fBufPos >= fBufLen && !Fill()) return -1;
  return static_cast<unsigned char>(fBuffer[fBufPos++]);
}

int TAbstractParser::PeekChar() {
  if (fBufPos >= fBufLen && !Fill()) return -1;
  return static_cast<unsigned char>(fBuffer[fBufPos]);
}

void TAbstractParser::UngetChar() {
  // Only ever after a NextChar that answered a byte, which is still in the buffer.
  if (fBufPos > 0) --fBufPos;
}

int TAbstractParser::ReadUntil(const char *Stop, bool KeepBreaks) {
  // The bytes of Stop, and those that are read one at a time: stops, line
  // breaks and NUL. A run of other bytes in the buffer goes to the token at once.
  bool stop[256] = {};
  for (const char *s = Stop; *s; ++s) stop[static_cast<unsigned char>(*s)] = true;
  bool single[256];
  std::memcpy(single, stop, sizeof single);
  single[0] = single[static_cast<unsigned char>('\r')] = single[static_cast<unsigned char>('\n')] = true;
  for (;;) {
    if (fBufPos < fBufLen) {
      int e = fBufPos;
      while (e < fBufLen && !single[static_cast<unsigned char>(fBuffer[static_cast<std::size_t>(e)])]) ++e;
      fToken.append(fBuffer.data() + fBufPos, static_cast<std::size_t>(e - fBufPos));
      fBufPos = e;
    }
    const int c = NextChar();
    if (c < 0) return 0;
    if (c != 0 && stop[c]) return c;
    if (c == '\r' || c == '\n') {
      // A pair of break characters (CR LF, LF CR, CR CR, LF LF) is one break.
      const int d = PeekChar();
      if ((d == '\r' || d == '\n') && !stop[d]) NextChar();
      if (KeepBreaks) {
        fToken += "\r\n";
      } else {
        while (!fToken.empty() && fToken.back() == ' ') fToken.pop_back();
        fToken += ' ';
      }
      continue;
    }
    fToken += c == 0 ? ' ' : static_cast<char>(c);
  }
}

// ---- THtmlParser ---------------------------------------------------------------

THtmlParser::THtmlParser() { fDocument = new THParseObject(); }

THtmlParser::~THtmlParser() { delete fDocument; }

void THtmlParser::Parse() {
  fDocument->FreeAll();
  fError = 0;
  fBufLen = fBufPos = 0;
  fCurrent = fDocument;
  fLastTextBlank = false;
  std::fill(std::begin(fOpen), std::end(fOpen), 0);
  try {
    fToken.clear();
    if (ReadUntil("<", true) == 0) return;  // text before the first tag is not part of the tree
    for (;;) {
      ParseTag();
      if (fError) break;
      fToken.clear();
      const int stop = ReadUntil("<", true);
      AddText();
      if (stop == 0) break;
    }
  } catch (const Exception &e) {
    WriteExLog(u"htparser", u"2", &e);
  }
}

void THtmlParser::AddText() {
  if (fToken.empty()) return;
  if (fToken == " " && fLastTextBlank) return;
  auto *node = new THParseObject();
  node->fTag = htidPLAINTEXT;
  node->SetText(fToken.data(), static_cast<int>(fToken.size()));
  fCurrent->Add(node);
  fLastTextBlank = fToken.back() == ' ';
}

void THtmlParser::CloseTo(THParseObject *Node) {
  // Every element from the current one up to Node is closed.
  for (;;) {
    THParseObject *n = fCurrent;
    if (n == fDocument) return;
    if (fOpen[n->fTag] > 0) --fOpen[n->fTag];
    fCurrent = n->Owner ? n->Owner : fDocument;
    if (n == Node) return;
  }
}

void THtmlParser::ParseTag() {
  int c = NextChar();
  if (c < 0) return;
  if (c == '!') {
    if (PeekChar() == '-') {
      NextChar();
      if (PeekChar() == '-') {
        NextChar();
        // A comment runs to the next "-->".
        int dashes = 0;
        for (;;) {
          const int d = NextChar();
          if (d < 0) return;
          if (d == '>' && dashes >= 2) return;
          dashes = d == '-' ? dashes + 1 : 0;
        }
      }
    }
    while ((c = NextChar()) >= 0 && c != '>') {
    }
    return;
  }
  if (c == '/') {
    ParseEndTag();
    return;
  }
  ParseStartTag(c);
}

void THtmlParser::ParseEndTag() {
  std::string name;
  int c;
  while ((c = NextChar()) >= 0 && IsNameChar(c)) name += static_cast<char>(c);
  if (c >= 0) UngetChar();
  ReadAttributes(nullptr);
  const THtmlTag tag = HtmlTagByName(name);
  if (tag == htid_UNKNOWN || fOpen[tag] == 0) return;  // no open element of that kind
  THParseObject *n = fCurrent;
  while (n && n != fDocument && n->fTag != tag) n = n->Owner;
  if (n && n != fDocument) CloseTo(n);
}

void THtmlParser::ParseStartTag(int First) {
  std::string name;
  int c = First;
  while (c >= 0 && IsNameChar(c)) {
    name += static_cast<char>(c);
    c = NextChar();
  }
  if (c >= 0) UngetChar();
  int idx = -1;
  const THtmlTag tag = HtmlTagByName(name, &idx);
  if (tag == htid_UNKNOWN) {
    ReadAttributes(nullptr);
    return;
  }
  auto *node = new THParseObject();
  node->fTag = tag;
  node->fTagIdx = idx;
  if (tag == htidTR && fCurrent->fTag == htidTABLE) {
    auto *body = new THParseObject();
    body->fTag = htidTBODY;
    HtmlTagByName("tbody", &body->fTagIdx);
    fCurrent->Add(body);
    fCurrent = body;
    ++fOpen[htidTBODY];
  }
  while (fCurrent != fDocument && !HtmlTagMayContain(fCurrent->fTag, tag)) CloseTo(fCurrent);
  fCurrent->Add(node);
  if (!HtmlTagIsEmpty(tag)) {
    fCurrent = node;
    ++fOpen[tag];
  }
  ReadAttributes(node);
  if (tag == htidSCRIPT) ReadScript(node);
}

void THtmlParser::ReadScript(THParseObject *Node) {
  // Raw text up to the next "</"; any other "<" is part of it.
  fToken.clear();
  for (;;) {
    const int stop = ReadUntil("<", true);
    if (stop == 0) break;
    if (PeekChar() == '/') {
      NextChar();
      Node->SetText(fToken.data(), static_cast<int>(fToken.size()));
      fToken.clear();
      ParseEndTag();
      return;
    }
    fToken += '<';
  }
  Node->SetText(fToken.data(), static_cast<int>(fToken.size()));
  fToken.clear();
}

void THtmlParser::ReadAttributes(THParseObject *Node) {
  static const char kNameStop[] = "=> \t\r\n\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13"
                                  "\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f";
  for (;;) {
    int c = NextChar();
    while (c >= 0 && c <= ' ') c = NextChar();  // blanks and control characters between attributes
    if (c < 0 || c == '>') return;
    UngetChar();
    fToken.clear();
    int stop = ReadUntil(kNameStop, false);
    const std::string name = fToken;
    std::string value = name;
    if (stop == '=') {
      const int q = NextChar();
      if (q < 0) {
        stop = 0;
      } else if (q == '"' || q == '\'') {
        const char quote[2] = {static_cast<char>(q), 0};
        fToken.clear();
        stop = ReadUntil(quote, true);
        value = fToken;
        if (stop != 0) stop = ' ';
      } else if (q == ' ') {
        stop = ' ';  // "=" followed by a blank: the name is the value
      } else if (q == '>') {
        stop = '>';
      } else {
        fToken.assign(1, static_cast<char>(q));
        if (q == '\r' || q == '\n') fToken.clear();
        stop = q == '\r' || q == '\n' ? q : ReadUntil("\r\n >", false);
        value = fToken;
      }
    }
    if (Node && !name.empty()) {
      const THtmlAttr id = HtmlAttrByName(name);
      if (id != hta_UNKNOWN) {
        THTAttribute a;
        a.ID = id;
        a.S = value;
        std::size_t len = value.size();
        const bool percent = len > 1 && value.back() == '%';
        if (percent) --len;
        if (ParseInt32(value, len, a.N)) {
          a.O |= HtvtBit(htvtNUMBER);
          if (percent) a.O |= HtvtBit(htvtPERCENT);
        }
        if (HtmlAttrValueByName(value, a.V)) a.O |= HtvtBit(htvtKEYWORD);
        Node->AddAttr(a);
      }
    }
    if (stop == 0 || stop == '>') return;
  }
}
