/*
 * Turns HTML that arrives in chunks into a tree of TDTDtag nodes and a list of reports on nodes
 * that were made, touched or closed. AddDate appends bytes and repeats Step until the current
 * state needs more input. Complete tags go to HandleTag, which opens, updates or closes nodes;
 * text, style sheets, comments and raw elements have states of their own. A stack of flag bits
 * decides which open elements a new tag closes by implication. Text positions count from 1 and are
 * kept between chunks, so a scan resumes where it stopped.
 */
#include "render/parse/html_tree.h"

#include <algorithm>
#include <cstring>

#include "foundation/charsets.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "render/parse/list_pool.h"

namespace render {

namespace {

bool IsBlank(unsigned char C) { return C == ' ' || C == '\n' || C == '\r' || C == '\t'; }
bool IsQuote(unsigned char C) { return C == '"' || C == '\''; }
// Bytes after which a quote opens a quoted stretch inside a tag.
bool OpensQuote(unsigned char C) { return C == ':' || C == '=' || C == ',' || IsBlank(C); }
bool IsAttrBreak(unsigned char C) { return IsBlank(C) || C == '=' || C == '>'; }

// Elements whose content is text up to their close tag.
bool IsRaw(THtmlTag T) {
  return T == htidTITLE || T == htidTEXTAREA || T == htidOPTION || T == htidSCRIPT || T == htidGrid;
}
// Elements that hold back close tags of elements open outside them.
bool HoldsCloseTags(THtmlTag T) { return T == htidTable || T == htidSCRIPT || T == htidMAP; }
// Elements that never become the current element (a column group's
// columns stand after it, beside it).
bool IsEmpty(THtmlTag T) {
  return T == htidAll || T == htidIMG || T == htidBR || T == htidHr || T == htidINPUT || T == htidMeta ||
         T == htidLink || T == htidSPACER || T == htidBase || T == htidAREA || T == htidCOL || T == htidCOLGROUP;
}

// Flag bits of the implied-closing stack.
constexpr int kSuspended = 0x80;

// Ends names the bits whose open elements a new tag closes, Suspends the bits it hides while it is
// open, and Pushes the bits under which it can itself be closed. OpenElement applies them in that
// order.
struct TCloseRule {
  std::uint8_t Ends, Suspends, Pushes;
};
// A row ends 0x06, so it closes an open cell (0x04) and then the open row (0x02). A list suspends
// 0x08, so items of an inner list do not close the outer item that holds it; a table hides the
// outer row and cell bits in the same way.
TCloseRule RuleOf(THtmlTag T) {
  switch (T) {
    case htidH1: case htidh2: case htidH3: case htidh4: case htidh5: case htidh6: case htidP: case htidQuotes:
    case htidADDRESS: case htidMAP:
      return {0x01, 0, 0x01};
    case htidCENTER: case htidpre: case htidDL:
      return {0x01, 0, 0};
    case htidOL: case htidUL: case htidDIR: case htidMENU:
      return {0x01, 0x08, 0};
    case htidTable:
      return {0x20, 0x0F, 0};
    case htidTR:
      return {0x06, 0, 0x02};
    case htidTH: case htidTD:
      return {0x04, 0x08, 0x04};
    case htidLi:
      return {0x08, 0, 0x08};
    case htidDT: case htidDD:
      return {0x09, 0, 0x08};
    case htidSELECT:
      return {0x10, 0, 0};
    case htidOPTION:
      return {0x10, 0, 0x10};
    case htidA:
      return {0x20, 0, 0x21};
    case htidBlockquote:
      return {0x80, 0, 0x80};
    default:
      return {0, 0, 0};
  }
}

// Whether a DOCTYPE's text (after "<!DOCTYPE") asks for the standards'
// layout, as browsers judge it: "html" alone, or a public identifier other
// than those of the legacy HTML versions (HTML 4.01 Transitional and Frameset
// count as legacy only without a system identifier).
bool DoctypeIsStandards(std::string_view Text) {
  // The copy is upper case because the keywords and identifiers below are compared in capitals,
  // whatever case the document uses.
  std::string U;
  for (char C : Text) U += C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C;
  const std::size_t Public = U.find("PUBLIC");
  if (Public == std::string::npos) return U.find("HTML") != std::string::npos && U.find("SYSTEM") == std::string::npos;
  const std::size_t Open = U.find_first_of("\"'", Public);
  if (Open == std::string::npos) return false;
  // The identifier ends at the same kind of quote that opened it, so the other kind may occur
  // inside.
  const std::size_t Close = U.find(U[Open], Open + 1);
  if (Close == std::string::npos) return false;
  const std::string Id = U.substr(Open + 1, Close - Open - 1);
  const bool HasSystem = U.find_first_of("\"'", Close + 1) != std::string::npos;
  // These are prefixes. The blank after "4.0" matters: it matches "HTML 4.0 TRANSITIONAL" but
  // neither "HTML 4.0//EN" nor "HTML 4.01".
  for (const char *Legacy : {"-//W3O//", "-//IETF//DTD HTML", "-//W3C//DTD HTML 3", "-//W3C//DTD HTML 4.0 ",
                             "-//W3C//DTD W3 HTML", "-//NETSCAPE COMM. CORP.//", "-//MICROSOFT//", "-//SOFTQUAD"})
    if (Id.rfind(Legacy, 0) == 0) return false;
  if (!HasSystem && (Id.rfind("-//W3C//DTD HTML 4.01 TRANSITIONAL//", 0) == 0 ||
                     Id.rfind("-//W3C//DTD HTML 4.01 FRAMESET//", 0) == 0))
    return false;
  return true;
}

// Whether a standards DOCTYPE is one of those browsers lay out in their
// almost-standards mode: XHTML 1.0 Transitional and Frameset, and HTML 4.01
// Transitional and Frameset with a system identifier.
bool DoctypeIsAlmostStandards(std::string_view Text) {
  std::string U;
  for (char C : Text) U += C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C;
  const std::size_t Public = U.find("PUBLIC");
  if (Public == std::string::npos) return false;
  const std::size_t Open = U.find_first_of("\"'", Public);
  if (Open == std::string::npos) return false;
  const std::size_t Close = U.find(U[Open], Open + 1);
  if (Close == std::string::npos) return false;
  const std::string Id = U.substr(Open + 1, Close - Open - 1);
  const bool HasSystem = U.find_first_of("\"'", Close + 1) != std::string::npos;
  if (Id.rfind("-//W3C//DTD XHTML 1.0 TRANSITIONAL//", 0) == 0 || Id.rfind("-//W3C//DTD XHTML 1.0 FRAMESET//", 0) == 0)
    return true;
  // Without a system identifier the two HTML 4.01 forms are not standards at all, so this test has
  // to agree with the one in DoctypeIsStandards.
  return HasSystem && (Id.rfind("-//W3C//DTD HTML 4.01 TRANSITIONAL//", 0) == 0 ||
                       Id.rfind("-//W3C//DTD HTML 4.01 FRAMESET//", 0) == 0);
}

// Cuts blanks at both ends, then one pair of equal quotes. Blanks inside the quotes stay, and a
// lone quote is kept because a pair needs two characters.
std::string Trimmed(std::string S) {
  std::size_t B = 0, E = S.size();
  while (B < E && IsBlank(static_cast<unsigned char>(S[B]))) ++B;
  while (E > B && IsBlank(static_cast<unsigned char>(S[E - 1]))) --E;
  S = S.substr(B, E - B);
  if (S.size() >= 2 && IsQuote(static_cast<unsigned char>(S.front())) && S.back() == S.front())
    S = S.substr(1, S.size() - 2);
  return S;
}

// Compares without regard to ASCII case, but folds A alone: UpperB must already be in capitals or
// its lower-case letters never match.
bool SameNameUpper(std::string_view A, std::string_view UpperB) {
  if (A.size() != UpperB.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char C = A[i];
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 32);
    if (C != UpperB[i]) return false;
  }
  return true;
}

}  // namespace

// ---- TDTDtag ----

TDTDtag::TDTDtag(TDTDtag *Parent, TDTDparsing *Parser) : parent(Parent), fparser(Parser) {
  TUniList &U = UniList();
  objects = U.NewList();
  paramsN = U.NewList();
  paramsV = U.NewList();
  if (Parent) {
    fDepth = Parent->fDepth + 1;
    U.Add(Parent->objects, this);
  }
}

namespace {
// Moves the children of N onto Pending and empties N's list.
void TakeChildren(TDTDtag *N, std::vector<TDTDtag *> &Pending) {
  TUniList &U = UniList();
  const int C = U.GetCount(N->objects);
  for (int i = 0; i < C; ++i) Pending.push_back(static_cast<TDTDtag *>(U.GetPtr(N->objects, i)));
  U.Clear(N->objects);
}
}  // namespace

// Emptying a node's list before deleting it means the nested destructor finds no children, so the
// call depth stays at one however deep the tree is.
TDTDtag::~TDTDtag() {
  TUniList &U = UniList();
  if (U.GetCount(objects) > 0) {
    // Deeply nested documents: the subtree is freed from a work list, each
    // node emptied of its children before it is deleted.
    std::vector<TDTDtag *> Pending;
    TakeChildren(this, Pending);
    while (!Pending.empty()) {
      TDTDtag *N = Pending.back();
      Pending.pop_back();
      TakeChildren(N, Pending);
      delete N;
    }
  }
  TStringHolder &S = StrH();
  // When the whole tree goes, FreeTree sets Destroing and the text parts are not given back one by
  // one. A node deleted alone returns its own parts.
  if (!S.Destroing) {
    for (int i = U.GetCount(paramsN) - 1; i >= 0; --i) {
      S.DelPart(static_cast<int>(U.GetInt(paramsV, i)));
      S.DelPart(static_cast<int>(U.GetInt(paramsN, i)));
    }
    S.DelPart(tagN);
  }
  U.DeleteListClear(objects);
  U.DeleteListClear(paramsN);
  U.DeleteListClear(paramsV);
}

TStringHolder &TDTDtag::StrH() const { return fparser->StrH; }

// Replacing or clearing the open text run is the moment it counts as finished, so the old run is
// reported here and not when it is created.
void TDTDtag::setCurInLine(TDTDtag *Node) {
  if (acurInLine && acurInLine != Node) fparser->Report(acurInLine, 0);
  acurInLine = Node;
}

std::string TDTDtag::TagName() const { return tagN < 0 ? std::string() : StrH().text(tagN); }

void TDTDtag::SetName(std::string *Source, int Start, int Length) {
  tagN = StrH().ChangeText(Source, Start, tagN, Length);
}

void TDTDtag::addchild(TDTDtag *Node) { UniList().Add(objects, Node); }

// A null source means that the literal is used instead, separately for name and value. Both lists
// grow together, so index i in paramsN and in paramsV is the same attribute.
void TDTDtag::addparam(std::string *NameSrc, std::string *ValueSrc, int NameStart, int NameLen, int ValueStart,
                       int ValueLen, std::string_view NameLit, std::string_view ValueLit) {
  TStringHolder &S = StrH();
  const int N = NameSrc ? S.CreateText(NameSrc, NameStart, NameLen) : S.CreateText(NameLit);
  const int V = ValueSrc ? S.CreateText(ValueSrc, ValueStart, ValueLen) : S.CreateText(ValueLit);
  UniList().Add(paramsN, TUniCell{N});
  UniList().Add(paramsV, TUniCell{V});
}

int TDTDtag::ParamCount() const { return UniList().GetCount(paramsN); }

// Searches from the end, so of repeated attributes the last one counts, and returns its index or
// -1. SeekAttr searches from the front and returns a text part, not an index; the two results are
// not interchangeable.
int TDTDtag::getparam(std::string_view Name) const {
  const std::string U = UpperCaseAsciiA(Name);
  for (int i = ParamCount() - 1; i >= 0; --i)
    if (SameNameUpper(StrH().view(static_cast<int>(UniList().GetInt(paramsN, i))), U)) return i;
  return -1;
}

int TDTDtag::SeekAttr(std::string_view Name) const {
  const std::string U = UpperCaseAsciiA(Name);
  for (int i = 0; i < ParamCount(); ++i)
    if (SameNameUpper(StrH().view(static_cast<int>(UniList().GetInt(paramsN, i))), U))
      return static_cast<int>(UniList().GetInt(paramsV, i));
  return -1;
}

std::string TDTDtag::ParamName(int I) const { return StrH().text(static_cast<int>(UniList().GetInt(paramsN, I))); }
std::string TDTDtag::ParamValue(int I) const { return StrH().text(static_cast<int>(UniList().GetInt(paramsV, I))); }
std::u16string TDTDtag::ParamValueW(int I) const { return CodePageToUnicode(ParamValue(I), CP_ACP); }
int TDTDtag::ChildCount() const { return UniList().GetCount(objects); }
TDTDtag *TDTDtag::Child(int I) const { return static_cast<TDTDtag *>(UniList().GetPtr(objects, I)); }

// ---- TDTDparsing ----

TDTDparsing::TDTDparsing() {
  TUniList &U = UniList();
  WaitCloseTag = U.NewList();
  MFlags = U.NewList();
  ObjFlags = U.NewList();
  WaitObjFlags = U.NewList();
  newobj = U.NewList();
  typenewobj = U.NewList();
  BuildSkeleton();
}

// The tree goes first, since the node destructors still reach the parser through StrH.
TDTDparsing::~TDTDparsing() {
  FreeTree();
  TUniList &U = UniList();
  U.DeleteListClear(newobj);
  U.DeleteListClear(typenewobj);
  U.DeleteListClear(MFlags);
  U.DeleteListClear(ObjFlags);
  U.DeleteListClear(WaitObjFlags);
  U.DeleteListClear(WaitCloseTag);
}

void TDTDparsing::FreeTree() {
  StrH.Destroing = true;
  delete root;
  root = nullptr;
  StrH.Destroing = false;
}

// Prepares the parser for another document. The report lists are emptied before the tree they
// point into is freed, and StrH is cleared after the nodes that read it are gone. BuildSkeleton
// comes last because it names nodes in StrH and writes new reports. The text buffer keeps its
// size, and UserAddStyle is kept too and is split again on the next AddDate.
void TDTDparsing::Clear() {
  TUniList &U = UniList();
  U.Clear(newobj);
  U.Clear(typenewobj);
  U.Clear(MFlags);
  U.Clear(ObjFlags);
  U.Clear(WaitObjFlags);
  U.Clear(WaitCloseTag);
  std::fill(std::begin(fBitCount), std::end(fBitCount), 0);
  FreeTree();
  StrH.Clear();
  ParMetaNames.clear();
  ParMetaValues.clear();
  StandardsMode = false;
  AlmostStandardsMode = false;
  ParMetaIndex = 0;
  GetDefStyle = false;
  StyleTagsCount = 0;
  WaitTagBody = nullptr;
  begWTB = 0;
  getHead = false;
  state = psWaitDir;
  BegTag = 1;
  EndTag = 0;
  LastInd = 1;
  jpcurs = -1;
  jppart = false;
  fTagScan = fLt = fStyleScan = fQuoteFrom = fQuoteCount = 0;
  fCommentOpened = false;
  std::fill(fHTMLtext.begin(), fHTMLtext.begin() + fhtmlength, '\0');
  fhtmlength = 0;
  BuildSkeleton();
}

// Makes the fixed nodes that later tags of the same kind reuse, so the head elements exist even
// when the document never names them. The body is left out of the reports here: it is reported
// when BodyBegins runs or its own tag arrives.
void TDTDparsing::BuildSkeleton() {
  const auto Make = [this](TDTDtag *Parent, THtmlTag T) {
    auto *N = new TDTDtag(Parent, this);
    N->SetName(TagNameSource(T), 0, 0);
    N->TagType = T;
    return N;
  };
  objHTML = root = Make(nullptr, htidHTML);
  objHEAD = Make(root, htidHEAD);
  objTITLE = Make(objHEAD, htidTITLE);
  objScript = Make(objHEAD, htidSCRIPT);
  // The product name serves as a first title. A title read from the document is added later under
  // the same parameter name, and getparam, which takes the last match, then returns that one.
  objTITLE->addparam(CssParamNameSource(pabody), nullptr, 0, 0, 0, 0, {}, Utf16ToUtf8(GetProductName()));
  objSTYLE = Make(objHEAD, htidStyle);
  objMeta = Make(objHEAD, htidMeta);
  objLink = Make(objHEAD, htidLink);
  objBODY = Make(root, htidBody);
  for (TDTDtag *N : {objHTML, objHEAD, objTITLE, objScript, objMeta, objLink, objSTYLE}) Report(N, 0);
  current = objBODY;
}

// Only grows the buffer; fhtmlength, not the buffer size, tells how much of it is text.
void TDTDparsing::PreResizeBuffers(int Size) {
  if (Size > static_cast<int>(fHTMLtext.size())) fHTMLtext.resize(static_cast<std::size_t>(Size), '\0');
}

std::string_view TDTDparsing::GetHtmlText() const {
  return std::string_view(fHTMLtext).substr(0, static_cast<std::size_t>(fhtmlength));
}

// The user's style rules are split once, ahead of the first bytes, so their reports precede those
// of the document's own rules. A length of zero or less adds nothing but still runs the states.
void TDTDparsing::AddDate(const char *pc, int l) {
  if (!GetDefStyle) {
    GetDefStyle = true;
    if (!UserAddStyle.empty())
      SplitStyleRules(&UserAddStyle, 1, static_cast<int>(UserAddStyle.size()), true);
  }
  if (l > 0) {
    const std::size_t Need = static_cast<std::size_t>(fhtmlength) + static_cast<std::size_t>(l);
    // The extra 10000 bytes spare a reallocation for each small chunk.
    if (Need > fHTMLtext.size()) fHTMLtext.resize(Need + 10000, '\0');
    std::memcpy(fHTMLtext.data() + fhtmlength, pc, static_cast<std::size_t>(l));
    fhtmlength += l;
  }
  while (Step()) {
  }
}

// Returns true when a state made progress and another step may follow, false when it has to wait
// for more bytes.
bool TDTDparsing::Step() {
  switch (state) {
    case psWaitDir: return StepWaitDir();
    case psWaitEnd: return StepWaitEnd();
    case psWaitBegin: return StepWaitBegin();
    case psCollectText: return StepCollectText();
    case psWaitEndStyle: return StepWaitEndStyle();
    case psWaitRemEnd: return StepWaitRemEnd();
    case psWaitTrTd: return false;
  }
  return false;
}

// Before the body begins, blanks between tags are skipped; afterwards they belong to the text, so
// the same bytes go to StepCollectText.
bool TDTDparsing::StepWaitDir() {
  int P = LastInd;
  if (!getHead)
    while (P <= fhtmlength && IsBlank(At(P))) ++P;
  LastInd = P;
  if (P > fhtmlength) return false;
  if (At(P) == '<') {
    fLt = P;
    BegTag = LastInd = P + 1;
    fTagScan = 0;
    state = psWaitEnd;
  } else {
    state = psCollectText;
  }
  return true;
}

// Returns the position of the ">" that ends the tag, or 0 when it has not arrived, which is free
// as a result because positions start at 1. A ">" in a quoted stretch does not count: in <a
// title="x>y"> the second one ends the tag.
int TDTDparsing::FindTagEnd() {
  int P = std::max(fTagScan, BegTag);
  const char *Base = fHTMLtext.data() - 1;  // 1-based
  while (P <= fhtmlength) {
    const unsigned char C = static_cast<unsigned char>(Base[P]);
    if (C == '>') {
      fTagScan = P;
      return P;
    }
    if (IsQuote(C) && P != BegTag && OpensQuote(static_cast<unsigned char>(Base[P - 1]))) {
      // The partner has to come within the 512 bytes after the quote; the
      // answer then does not depend on where the chunks were cut.
      const int Limit = std::min(fhtmlength, P + 512);
      const void *Q = std::memchr(Base + P + 1, C, static_cast<std::size_t>(std::max(0, Limit - P)));
      if (Q) {
        P = static_cast<int>(static_cast<const char *>(Q) - Base) + 1;
        continue;
      }
      // Fewer than 512 bytes follow the quote, so its partner may still come and the scan waits at
      // the quote. With 512 bytes and no partner the quote is taken as an ordinary byte.
      if (fhtmlength - P < 512) {
        fTagScan = P;
        return 0;
      }
    }
    ++P;
  }
  fTagScan = P;
  return 0;
}

// EndTag is the last byte inside the tag and LastInd the first one after it. Both must be set
// before HandleTag, which reads the tag from BegTag to EndTag.
bool TDTDparsing::StepWaitEnd() {
  const int Gt = FindTagEnd();
  if (!Gt) return false;
  EndTag = Gt - 1;
  LastInd = Gt + 1;
  fCommentOpened = false;
  HandleTag();
  // The tag did not end the raw element, so the search goes on just after its "<", not after its
  // ">". In "a<b) x</script>" the first "<" swallows everything up to the ">", and the second
  // search then finds the real close tag.
  if (WaitTagBody) {
    state = psWaitBegin;
  } else if (fCommentOpened) {
    state = psWaitRemEnd;
  } else {
    CloseOpenText(current);
    if (current == objSTYLE) {
      state = psWaitEndStyle;
      fStyleScan = LastInd;
      fStyleQuote = 0;
      fStyleComment = false;
      fStyleDepth = 0;
    } else {
      state = psWaitDir;
      if (IsRaw(current->TagType)) {
        WaitTagBody = current;
        // The body of the raw element starts right after its open tag, and the quote count starts
        // afresh with it.
        begWTB = fLt = BegTag = LastInd;
        fQuoteFrom = begWTB;
        fQuoteCount = 0;
        state = psWaitBegin;
      }
    }
  }
  return true;
}

bool TDTDparsing::StepWaitBegin() {
  const int Last = fhtmlength - 1;  // a "<" needs a byte after it
  if (BegTag > Last) return false;
  const void *Q = std::memchr(fHTMLtext.data() + (BegTag - 1), '<', static_cast<std::size_t>(Last - BegTag + 1));
  if (!Q) {
    // The last byte has not been examined, so it is looked at again once a byte follows it.
    BegTag = Last + 1;
    return false;
  }
  fLt = static_cast<int>(static_cast<const char *>(Q) - fHTMLtext.data()) + 1;
  BegTag = LastInd = fLt + 1;
  fTagScan = 0;
  state = psWaitEnd;
  return true;
}

// Collects a text run into one node that may span several chunks. The node is made with a value of
// length 0 at the current position, and SetEnd moves its end forward as bytes arrive; the end
// given is one past the last text byte. The run stays in acurInLine until a "<" closes it.
bool TDTDparsing::StepCollectText() {
  if (!getHead) BodyBegins();
  TDTDtag *Text = current->acurInLine;
  if (!Text) {
    Text = new TDTDtag(current, this);
    Text->SetName(TagNameSource(htidTEXT), 0, 0);
    Text->addparam(TagNameSource(htidTEXT), &fHTMLtext, 0, 0, LastInd, 0);
    current->acurInLine = Text;
  }
  const int ValuePart = static_cast<int>(UniList().GetInt(Text->paramsV, 0));
  const char *Base = fHTMLtext.data() - 1;
  // A run cut inside a two-byte stretch resumes at jpcurs.
  int P = jppart ? std::max(jpcurs, LastInd) : LastInd;
  for (;;) {
    if (jppart) {
      // Inside JIS X 0208: every byte up to ESC "(B" is text, "<" included.
      int Q = P;
      while (Q + 2 <= fhtmlength && !(Base[Q] == 0x1B && Base[Q + 1] == '(' && Base[Q + 2] == 'B')) ++Q;
      if (Q + 2 > fhtmlength) {
        // The last two bytes are read again with the next chunk, as they may be the start of the
        // closing escape. The value's start was fixed when the node was made, so moving LastInd
        // loses no text.
        jpcurs = std::max(P, fhtmlength - 1);
        LastInd = jpcurs;
        StrH.SetEnd(ValuePart, fhtmlength + 1);
        return false;
      }
      jppart = false;
      P = Q + 3;
      continue;
    }
    int Q = P;
    while (Q <= fhtmlength && Base[Q] != '<' && Base[Q] != 0x1B) ++Q;
    if (Q > fhtmlength) {
      StrH.SetEnd(ValuePart, fhtmlength + 1);
      LastInd = fhtmlength + 1;
      return false;
    }
    if (Base[Q] == 0x1B) {
      if (Q + 2 > fhtmlength) {
        // An escape cut by the chunk: look at it again with the next one.
        StrH.SetEnd(ValuePart, fhtmlength + 1);
        LastInd = Q;
        return false;
      }
      // ESC "$B" switches to two-byte characters, whose bytes may equal "<". Any other escape is
      // passed over as text.
      if (Base[Q + 1] == '$' && Base[Q + 2] == 'B') {
        jppart = true;
        P = Q + 3;
      } else {
        P = Q + 1;
      }
      continue;
    }
    StrH.SetEnd(ValuePart, Q);
    CloseOpenText(current);
    fLt = Q;
    BegTag = LastInd = Q + 1;
    fTagScan = 0;
    state = psWaitEnd;
    return true;
  }
}

// Scans a style sheet until "</", even where that stands in a quote or comment. The quote, comment
// and depth fields persist between calls, so a chunk may end inside any of them. If the close tag
// turns out not to be that of the style element, StepWaitEnd sees objSTYLE still current and comes
// back here.
bool TDTDparsing::StepWaitEndStyle() {
  int P = std::max(LastInd, fStyleScan);
  const char *Base = fHTMLtext.data() - 1;
  // The end of the last whole rule seen (a "}" outside quotes and comments).
  int RuleEnd = 0;
  bool EndTag = false;
  for (; P <= fhtmlength; ++P) {
    const char C = Base[P];
    // The last byte that needs the next one to be read waits for it.
    if (P == fhtmlength && (C == '<' || C == '/' || C == '*')) break;
    if (C == '<' && Base[P + 1] == '/') {
      EndTag = true;
      break;
    }
    if (fStyleComment) {
      if (C == '*' && Base[P + 1] == '/') {
        fStyleComment = false;
        ++P;
      }
    } else if (fStyleQuote) {
      if (C == fStyleQuote) fStyleQuote = 0;
    } else if (C == '/' && Base[P + 1] == '*') {
      fStyleComment = true;
      ++P;
    } else if (C == '"' || C == '\'') {
      fStyleQuote = C;
    } else if (C == '{') {
      ++fStyleDepth;
    } else if (C == '}') {
      // Only the brace that closes a whole rule (an at-rule's block around its rules) ends one.
      if (fStyleDepth <= 1) {
        fStyleDepth = 0;
        RuleEnd = P;
      } else {
        --fStyleDepth;
      }
    }
  }
  if (!EndTag) {
    // The sheet goes on in a later chunk: its whole rules are reported now,
    // so that a long sheet is taken in step with its chunks, not at its end.
    if (RuleEnd >= LastInd) {
      SplitStyleRules(&fHTMLtext, LastInd, RuleEnd, false);
      LastInd = RuleEnd + 1;
    }
    fStyleScan = std::max(LastInd, P);
    return false;
  }
  SplitStyleRules(&fHTMLtext, LastInd, P - 1, false);
  // The "</" is left unread, so the ordinary tag states handle the close tag.
  LastInd = P;
  state = psWaitDir;
  return true;
}

bool TDTDparsing::StepWaitRemEnd() {
  const char *Base = fHTMLtext.data() - 1;
  // Starts at the "!" and not after the tag's ">", because that ">" may itself be the end of the
  // comment, as in <!-- a -->.
  int P = BegTag;
  while (P + 2 <= fhtmlength && !(Base[P] == '-' && Base[P + 1] == '-' && Base[P + 2] == '>')) ++P;
  if (P + 2 > fhtmlength) {
    // Keeps the last two bytes for the next call, since "--" may be waiting for its ">".
    BegTag = std::max(BegTag, fhtmlength - 1);
    return false;
  }
  LastInd = P + 3;
  state = psWaitDir;
  return true;
}

void TDTDparsing::CloseOpenText(TDTDtag *Node) {
  if (Node && Node->acurInLine) Node->setCurInLine(nullptr);
}

void TDTDparsing::BodyBegins() {
  getHead = true;
  current = objBODY;
  ReportChanged(objBODY);
}

// Kind 2 stands for a close and is added even if the node is already listed, except for the root
// and the body, which get no close report. The other kinds are dropped when the node has a report
// since the last ClearReports, so attributes added in the same batch cause no second entry.
void TDTDparsing::Report(TDTDtag *Node, int Kind) {
  if (Kind == 2) {
    if (Node == root || Node == objBODY) return;
  } else if (Node->fReported) {
    return;
  }
  Node->fReported = true;
  UniList().Add(newobj, Node);
  UniList().Add(typenewobj, TUniCell{Kind});
}

void TDTDparsing::ReportChanged(TDTDtag *Node) { Report(Node, Node->relationP2 ? 1 : 0); }

int TDTDparsing::ReportCount() const { return UniList().GetCount(newobj); }
TDTDtag *TDTDparsing::ReportNode(int I) const { return static_cast<TDTDtag *>(UniList().GetPtr(newobj, I)); }
int TDTDparsing::ReportKind(int I) const { return static_cast<int>(UniList().GetInt(typenewobj, I)); }

void TDTDparsing::ClearReports() {
  // The flags are reset through the listed nodes, so this has to run before the lists are emptied,
  // and the nodes must still exist.
  for (int i = 0; i < ReportCount(); ++i) ReportNode(i)->fReported = false;
  UniList().Clear(newobj);
  UniList().Clear(typenewobj);
}

// Tells whether the number of double quotes from From to To is odd. The count carries on from the
// last call, so each byte of a long raw body is counted once; this needs a To that does not go
// back while From stays the same.
bool TDTDparsing::QuoteParityOdd(int From, int To) {
  if (fQuoteFrom < From) {
    fQuoteFrom = From;
    fQuoteCount = 0;
  }
  for (; fQuoteFrom <= To; ++fQuoteFrom)
    if (At(fQuoteFrom) == '"') ++fQuoteCount;
  return fQuoteCount % 2 == 1;
}

// Once the body has begun, the root, the head and the head's children may not stay current, or
// later content would land in them.
void TDTDparsing::KeepCurrentInBody() {
  if (!getHead) return;
  if (!current || current == root || current == objHEAD || current->parent == objHEAD) current = objBODY;
}

void TDTDparsing::HandleTag() {
  // An empty tag "<>" is ignored.
  if (EndTag < BegTag) return;
  if (At(BegTag) == '/') {
    int E = BegTag + 1;
    while (E <= EndTag && !IsBlank(At(E))) ++E;
    // In raw elements other than title and script, an odd number of double quotes since the body's
    // start means that the close tag stands inside a quoted string, so it stays text.
    if (WaitTagBody && WaitTagBody->TagType != htidTITLE && WaitTagBody->TagType != htidSCRIPT &&
        QuoteParityOdd(begWTB, fLt - 1))
      return;
    CloseByName(std::string_view(fHTMLtext).substr(static_cast<std::size_t>(BegTag), E - BegTag - 1));
    return;
  }
  // Only a close tag can matter inside a script; other tags are part of its text.
  if (WaitTagBody && WaitTagBody->TagType == htidSCRIPT) return;
  int NS = BegTag;
  while (NS <= EndTag && IsBlank(At(NS))) ++NS;
  int NE = NS;
  while (NE <= EndTag && !IsBlank(At(NE))) ++NE;
  // Taken before the trailing "/" is cut, so for <br/> the name becomes "br" and the slash is not
  // read as an attribute.
  const int AttrFrom = NE;
  if (NE - NS > 1 && At(NE - 1) == '/') --NE;
  std::string_view Name = NE > NS ? std::string_view(fHTMLtext).substr(static_cast<std::size_t>(NS - 1), NE - NS)
                                  : std::string_view(" ");
  // An unknown tag leaves no node, and its content goes on in the current element.
  if (!IsKnownTagName(Name)) return;
  if (Name[0] == '!') {
    if (Name.size() >= 3 && Name[1] == '-' && Name[2] == '-' && !WaitTagBody) {
      CloseOpenText(current);
      fCommentOpened = true;
      state = psWaitRemEnd;
    } else if (SameNameUpper(Name, "!DOCTYPE") && !getHead) {
      const std::string_view Doctype = std::string_view(fHTMLtext).substr(
          static_cast<std::size_t>(AttrFrom - 1), static_cast<std::size_t>(std::max(0, EndTag - AttrFrom + 1)));
      StandardsMode = DoctypeIsStandards(Doctype);
      AlmostStandardsMode = StandardsMode && DoctypeIsAlmostStandards(Doctype);
    }
    return;
  }
  const THtmlTag Type = TagIdByName(Name);
  TDTDtag *Node = nullptr;
  if (Type == htidStyle) ++StyleTagsCount;
  switch (Type) {
    case htidHTML: Node = root; break;
    case htidHEAD: Node = objHEAD; break;
    case htidTITLE: Node = objTITLE; break;
    case htidMeta: Node = objMeta; break;
    case htidLink: Node = objLink; break;
    case htidBody: Node = objBODY; break;
    case htidStyle: Node = StyleTagsCount <= 10 ? objSTYLE : nullptr; break;
    default: break;
  }
  bool BecomesCurrent;
  if (Node) {
    // One of the fixed elements turning up within the body first closes what is open below the
    // body. Next is read before the close, and the raw element, if one is open, gets its text
    // through CloseElement.
    if (getHead) {
      for (TDTDtag *X = current; X && X != objBODY && X != root;) {
        TDTDtag *Next = X->parent;
        CloseElement(X);
        X = Next;
      }
      current = objBODY;
    }
    if (Type == htidBody) getHead = true;
    BecomesCurrent = !IsEmpty(Type);
  } else {
    // A raw element's content is no place for the body to begin.
    if (!getHead && !WaitTagBody) BodyBegins();
    TDTDtag *Parent = current;
    Node = new TDTDtag(Parent, this);
    Node->SetName(&fHTMLtext, NS, NE - NS);
    Node->TagType = Type;
    // Too deep a node is still added to the tree, but it is neither opened nor made current, so
    // what follows becomes its sibling and the depth stops growing.
    const bool Capped = Node->fDepth > kMaxDepth && !IsEmpty(Type) && !IsRaw(Type);
    if (!Capped) OpenElement(Node);
    // OpenElement may have closed the raw element by implication, as a second option does to the
    // first. If WaitTagBody is still set, the tag was only text, so the trial node is taken out of
    // each list that may hold it before it is deleted. The last list place is tried first, as the
    // constructor appended it there.
    if (WaitTagBody) {
      TUniList &U = UniList();
      const int Last = U.GetCount(Parent->objects) - 1;
      if (Last >= 0 && U.GetPtr(Parent->objects, Last) == Node)
        U.Delete(Parent->objects, Last);
      else
        U.Remove(Parent->objects, Node);
      if (HoldsCloseTags(Type)) U.Remove(WaitCloseTag, Node);
      RemoveStackEntries(Node);
      delete Node;
      return;
    }
    BecomesCurrent = !IsEmpty(Type) && !Capped;
  }
  ParseAttributes(Node, AttrFrom);
  if (Node == objMeta) MetaUpdate();
  if (Type == htidBase && OnBaseTagUpdate) OnBaseTagUpdate(this, Node);
  // A raw element is reported by CloseElement once its text is known.
  if (!IsRaw(Type)) ReportChanged(Node);
  if (BecomesCurrent) {
    // The open text run belongs to the old current element and has to be finished before current
    // changes.
    CloseOpenText(current);
    current = Node;
    if (Node == root || Node == objHEAD) KeepCurrentInBody();
  }
}

// Reads name and value pairs up to EndTag. Values are stored as written, with quotes and
// surrounding blanks, so a reader has to trim them as MetaUpdate does.
void TDTDparsing::ParseAttributes(TDTDtag *Node, int From) {
  int P = From;
  const int E = EndTag;
  for (;;) {
    while (P <= E && IsAttrBreak(At(P))) ++P;
    if (P > E) break;
    const int NS = P;
    while (P <= E && !IsAttrBreak(At(P))) ++P;
    const int NL = P - NS;
    int Q = P;
    while (Q <= E && IsBlank(At(Q))) ++Q;
    if (Q <= E && At(Q) == '=') {
      const int VS = Q + 1;
      int R = VS;
      while (R <= E && At(R) == ' ') ++R;
      const int First = R;
      // The value ends at the first blank outside quotes after its first
      // non-space byte (that blank belongs to it), or with the tag.
      int VE = E;
      while (R <= E) {
        const unsigned char C = At(R);
        if (IsQuote(C)) {
          // Looks for the partner from the byte after the quote to the end of the tag. Blanks
          // between the two do not end the value; without a partner the value takes the rest of
          // the tag.
          const void *M = std::memchr(fHTMLtext.data() + R, C, static_cast<std::size_t>(E - R));
          if (!M) {
            R = E + 1;
            break;
          }
          R = static_cast<int>(static_cast<const char *>(M) - fHTMLtext.data()) + 2;
          continue;
        }
        if (IsBlank(C) && R > First) {
          VE = R;
          break;
        }
        ++R;
      }
      Node->addparam(&fHTMLtext, &fHTMLtext, NS, NL, VS, std::max(0, VE - VS + 1));
      P = VE + 1;
    } else {
      // An attribute without "=" gets its own name as value, so <input checked> yields "checked"
      // twice.
      Node->addparam(&fHTMLtext, &fHTMLtext, NS, NL, NS, NL);
      P = Q;
    }
  }
}

// All meta tags add to the one objMeta node, so ParMetaIndex marks where the attributes of the
// newest tag begin. Without it, a tag lacking a content attribute would pick up that of an earlier
// tag.
void TDTDparsing::MetaUpdate() {
  int NameIdx = -1, ContentIdx = -1, CharsetIdx = -1;
  const int Count = objMeta->ParamCount();
  for (int i = ParMetaIndex; i < Count; ++i) {
    const std::string N = UpperCaseAsciiA(objMeta->ParamName(i));
    if (N == "NAME" || N == "HTTP-EQUIV") NameIdx = i;
    if (N == "CONTENT") ContentIdx = i;
    if (N == "CHARSET") CharsetIdx = i;
  }
  ParMetaIndex = Count;
  std::string Name = NameIdx >= 0 ? Trimmed(objMeta->ParamValue(NameIdx)) : std::string();
  std::string Content = ContentIdx >= 0 ? Trimmed(objMeta->ParamValue(ContentIdx)) : std::string();
  // <meta charset=X> says what <meta http-equiv=Content-Type
  // content="text/html; charset=X"> says.
  if (CharsetIdx >= 0 && NameIdx < 0 && ContentIdx < 0) {
    Name = "Content-Type";
    Content = "text/html; charset=" + Trimmed(objMeta->ParamValue(CharsetIdx));
  }
  if (Name.empty() && Content.empty()) return;
  ParMetaNames.push_back(Name);
  ParMetaValues.push_back(Content);
  if (OnMetaUpdate) OnMetaUpdate(this, static_cast<int>(ParMetaNames.size()) - 1);
}

// The stack is three parallel lists. An entry holds either an element's bits, with kSuspended
// added while it is hidden, or -1 as a marker whose Link is the index of the entry that its node
// hides. fBitCount counts the bits of visible entries, so AnyBitOpen answers without a walk
// through the stack.
void TDTDparsing::PushStack(int Flags, TDTDtag *Node, int Link) {
  TUniList &U = UniList();
  U.Add(MFlags, TUniCell{Flags});
  U.Add(ObjFlags, Node);
  U.Add(WaitObjFlags, TUniCell{Link});
  ++Node->fStackEntries;
  // The marker is tested first, because -1 has every bit set and would be counted.
  if (Flags != -1 && !(Flags & kSuspended))
    for (int b = 0; b < 7; ++b)
      if (Flags & (1 << b)) ++fBitCount[b];
}

namespace {
bool AnyBitOpen(const int (&Counts)[8], int Mask) {
  for (int b = 0; b < 7; ++b)
    if ((Mask & (1 << b)) && Counts[b] > 0) return true;
  return false;
}
}  // namespace

// Takes out all entries of a node, from the top. Removing a marker makes the entry it hid visible
// again and counts its bits anew, which is how an outer list item can be closed again after the
// inner list ends.
void TDTDparsing::RemoveStackEntries(TDTDtag *Node) {
  TUniList &U = UniList();
  for (int i = U.GetCount(MFlags) - 1; i >= 0 && Node->fStackEntries > 0; --i) {
    if (U.GetPtr(ObjFlags, i) != Node) continue;
    const int Flags = static_cast<int>(U.GetInt(MFlags, i));
    if (Flags == -1) {
      const int Link = static_cast<int>(U.GetInt(WaitObjFlags, i));
      if (Link >= 0) {
        const int F = static_cast<int>(U.GetInt(MFlags, Link)) & ~kSuspended;
        U.SetInt(MFlags, Link, F);
        for (int b = 0; b < 7; ++b)
          if (F & (1 << b)) ++fBitCount[b];
      }
    } else if (!(Flags & kSuspended)) {
      for (int b = 0; b < 7; ++b)
        if (Flags & (1 << b)) --fBitCount[b];
    }
    U.Delete(MFlags, i);
    U.Delete(ObjFlags, i);
    U.Delete(WaitObjFlags, i);
    --Node->fStackEntries;
    // Links above the removed entry move down with it; a link to it is gone.
    for (int k = i; k < U.GetCount(WaitObjFlags); ++k) {
      const int L = static_cast<int>(U.GetInt(WaitObjFlags, k));
      if (L == i) U.SetInt(WaitObjFlags, k, -1);
      else if (L > i) U.SetInt(WaitObjFlags, k, L - 1);
    }
  }
}

// Applies the close rule of a new node before it becomes current. In <table><tr><td>x<tr> the
// second row first finds the cell, closes it and moves up to the first row, then finds that row,
// closes it and ends up under the table.
void TDTDparsing::OpenElement(TDTDtag *Node) {
  TUniList &U = UniList();
  const THtmlTag T = Node->TagType;
  if (HoldsCloseTags(T)) U.Add(WaitCloseTag, Node);
  const TCloseRule Rule = RuleOf(T);
  bool Closed = false;
  // Each pass removes the entries of the element it found, closed or stale, so the loop comes to
  // an end.
  while (Rule.Ends && AnyBitOpen(fBitCount, Rule.Ends)) {
    int Found = -1;
    for (int i = U.GetCount(MFlags) - 1; i >= 0 && Found < 0; --i) {
      const int F = static_cast<int>(U.GetInt(MFlags, i));
      if (F != -1 && !(F & kSuspended) && (F & Rule.Ends)) Found = i;
    }
    if (Found < 0) break;
    auto *E = static_cast<TDTDtag *>(U.GetPtr(ObjFlags, Found));
    TDTDtag *X = Node->parent;
    while (X && X != E) X = X->parent;
    if (!X) {
      // Not above the new node: the entry is stale.
      RemoveStackEntries(E);
      continue;
    }
    // Closes from the innermost element outward up to and including E, so inner elements are
    // reported as closed before outer ones.
    for (X = Node->parent;;) {
      TDTDtag *Next = X->parent;
      CloseElement(X);
      if (X == E) break;
      X = Next;
    }
    // The parent and depth move, while the node stays in the objects list of the element that was
    // current when it was made. That list still frees it, once.
    Node->parent = E->parent;
    Node->fDepth = Node->parent ? Node->parent->fDepth + 1 : 0;
    Closed = true;
  }
  if (Closed) current = Node->parent ? Node->parent : objBODY;
  // The raw element is still open, so HandleTag will delete this node; nothing more may be pushed
  // for it.
  if (WaitTagBody) return;
  if (Rule.Suspends && AnyBitOpen(fBitCount, Rule.Suspends)) {
    for (int i = U.GetCount(MFlags) - 1; i >= 0 && AnyBitOpen(fBitCount, Rule.Suspends); --i) {
      const int F = static_cast<int>(U.GetInt(MFlags, i));
      if (F == -1 || (F & kSuspended) || !(F & Rule.Suspends)) continue;
      U.SetInt(MFlags, i, F | kSuspended);
      for (int b = 0; b < 7; ++b)
        if (F & (1 << b)) --fBitCount[b];
      // The marker belongs to the new node, so closing that node undoes the suspension. Pushing
      // appends above i, and the loop runs downward, so the indexes still to be visited do not
      // shift.
      PushStack(-1, Node, i);
    }
  }
  if (Rule.Pushes) PushStack(Rule.Pushes, Node, -1);
}

// Reports the close and clears the node's traces, but neither frees it nor changes current, which
// is left to the caller. An open raw element first gets its text, from begWTB up to the last "<",
// and its own report, so that report precedes the close.
void TDTDparsing::CloseElement(TDTDtag *Node) {
  if (WaitTagBody) {
    TDTDtag *W = WaitTagBody;
    WaitTagBody = nullptr;
    W->addparam(CssParamNameSource(pabody), &fHTMLtext, 0, 0, begWTB, std::max(0, fLt - begWTB));
    ReportChanged(W);
  }
  Report(Node, 2);
  if (Node->fStackEntries > 0) RemoveStackEntries(Node);
  if (HoldsCloseTags(Node->TagType)) {
    // An element closed otherwise than by its own close tag holds back no more.
    TUniList &U = UniList();
    for (int i = U.GetCount(WaitCloseTag) - 1; i >= 0; --i)
      if (U.GetPtr(WaitCloseTag, i) == Node) {
        U.Delete(WaitCloseTag, i);
        break;
      }
  }
}

// Looks upward from the current element for one of this type and closes everything up to it. The
// search stops at the innermost element that holds back close tags, so a </p> inside a table does
// not close a paragraph around the table. The match is tested before that stop, which lets the
// holder's own close tag through.
void TDTDparsing::CloseByName(std::string_view Name) {
  TUniList &U = UniList();
  const THtmlTag T = TagIdByName(Name);
  TDTDtag *Target = nullptr;
  if (T == htidHTML) {
    // The end of the document overrides the elements that hold back close tags.
    U.Clear(WaitCloseTag);
    Target = root;
  } else {
    if (T == htidPrg_Error || T == htidTEXT) return;
    const int WC = U.GetCount(WaitCloseTag);
    TDTDtag *WLast = WC > 0 ? static_cast<TDTDtag *>(U.GetPtr(WaitCloseTag, WC - 1)) : nullptr;
    for (TDTDtag *X = current; X; X = X->parent) {
      if (X->TagType == T) {
        Target = X;
        break;
      }
      if (X == WLast) return;
    }
    if (!Target) return;
    if (Target == WLast) U.Delete(WaitCloseTag, WC - 1);
  }
  for (TDTDtag *X = current; X;) {
    TDTDtag *Next = X->parent;
    CloseElement(X);
    if (X == Target) break;
    X = Next;
  }
  current = Target->parent;
  // After </body> or </html> the body is current again, so trailing content still has a place to
  // go.
  if (!current || current == root) current = objBODY;
  KeepCurrentInBody();
}

// Cuts the span From to To, both inclusive, into one node per ordinary rule, whose name is the
// rule's text without the last brace: "p{color:red}" gives "p{color:red". The last rule is
// reported even when its brace is not there. User rules carry one parameter with an empty name and
// value as their mark.
void TDTDparsing::SplitStyleRules(std::string *Source, int From, int To, bool User) {
  const std::string &S = *Source;
  const auto Ch = [&S](int P) { return static_cast<unsigned char>(S[static_cast<std::size_t>(P - 1)]); };
  // The position after a comment that starts at E (beyond To when unclosed).
  const auto AfterComment = [&](int E) {
    const std::size_t M = S.find("*/", static_cast<std::size_t>(E + 1));
    return M == std::string::npos || static_cast<int>(M) + 2 > To ? To + 1 : static_cast<int>(M) + 3;
  };
  int P = From;
  while (P <= To) {
    while (P <= To && IsBlank(Ch(P))) ++P;
    if (P > To) break;
    // An at-rule (@media, @font-face, @import ...) is passed over whole: the
    // conditions of media queries are not weighed, and their rules, taken
    // alone, would give a reader's window the styles of a phone's.
    int Q = P;
    while (Q <= To && (IsBlank(Ch(Q)) || (Ch(Q) == '/' && Q < To && Ch(Q + 1) == '*')))
      Q = IsBlank(Ch(Q)) ? Q + 1 : AfterComment(Q);
    // Comments before the "@" are passed over for this test alone; P stays put, so an ordinary
    // rule keeps its leading comment in its text.
    const bool AtRule = Q <= To && Ch(Q) == '@';
    int E = P, Depth = 0;
    while (E <= To) {
      // A comment is skipped whole: a brace or quote inside it counts for nothing.
      if (Ch(E) == '/' && E < To && Ch(E + 1) == '*') {
        E = AfterComment(E);
        continue;
      }
      if (IsQuote(Ch(E))) {
        const std::size_t M = S.find(static_cast<char>(Ch(E)), static_cast<std::size_t>(E));
        if (M == std::string::npos || static_cast<int>(M) + 1 > To) {
          E = To + 1;
          break;
        }
        E = static_cast<int>(M) + 2;
        continue;
      }
      // A rule ends at the brace that closes its block, an at-rule without a block at its ";".
      if (Ch(E) == '{') ++Depth;
      // A brace at depth 1 or 0 ends the rule, while inner ones only lower the depth. A ";" inside
      // a block does not end an at-rule, since the depth is above 0 there.
      if (Ch(E) == '}' && Depth-- <= 1) break;
      if (Ch(E) == ';' && AtRule && Depth == 0) break;
      ++E;
    }
    if (AtRule) {
      P = E + 1;
      continue;
    }
    auto *Rule = new TDTDtag(objSTYLE, this);
    Rule->SetName(Source, P, E - P);
    if (User) Rule->addparam(nullptr, nullptr, 0, 0, 0, 0, {}, {});
    Report(Rule, 0);
    P = E + 1;
  }
}

// Finishes the open text run, then closes what is still open as if </html> had been read. The text
// goes first, so its report comes before the close of its element.
void TDTDparsing::EndLoadCloseTags() {
  CloseOpenText(current);
  state = psWaitDir;
  CloseByName("HTML");
}

}  // namespace render
