#pragma once
// The engine's tag-soup HTML parser. TDTDparsing turns the 8-bit bytes of a
// document, handed to it in chunks of any size, into a tree of TDTDtag nodes
// under a fixed skeleton (HTML with HEAD holding TITLE, SCRIPT, STYLE, META,
// LINK, and BODY). It never fails: what it cannot place it drops, what the
// author left open it closes. After each chunk the report lists hold the
// nodes that became complete (kind 0), changed (1) or closed (2). Names,
// values and texts stay parts of the parser's copy of the document in its
// text store; no character set is converted here.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"
#include "render/parse/text_store.h"
#include "render/parse/vocabulary.h"

namespace render {

class TDTDparsing;

class TDTDtag : public TObject {
public:
  // Appends itself to Parent's children (Parent may be nil).
  TDTDtag(TDTDtag *Parent, TDTDparsing *Parser);
  // Frees the whole subtree without recursion.
  ~TDTDtag() override;
  TDTDtag(const TDTDtag &) = delete;
  TDTDtag &operator=(const TDTDtag &) = delete;

  TDTDtag *curInLine() const { return acurInLine; }
  // Reports the previous open text node (kind 0), then keeps Node.
  void setCurInLine(TDTDtag *Node);
  std::string TagName() const;
  void SetName(std::string *Source, int Start, int Length);
  void addchild(TDTDtag *Node);
  // An attribute: each of name and value is a range of its source, or the
  // literal when the source is nil.
  void addparam(std::string *NameSrc, std::string *ValueSrc, int NameStart, int NameLen, int ValueStart,
                int ValueLen, std::string_view NameLit = {}, std::string_view ValueLit = {});
  // Position of the last attribute of that name (upper-cased compare), -1 when none.
  int getparam(std::string_view Name) const;
  // Value part of the first attribute of that name, -1 when none.
  int SeekAttr(std::string_view Name) const;
  int ParamCount() const;
  std::string ParamName(int I) const;
  std::string ParamValue(int I) const;
  std::u16string ParamValueW(int I) const;
  int ChildCount() const;
  TDTDtag *Child(int I) const;
  TStringHolder &StrH() const;

  TDTDtag *acurInLine = nullptr;
  int tagN = -1;
  THtmlTag TagType = htidPrg_Error;
  void *relationP2 = nullptr;
  TObject *relationCSS = nullptr;
  int objects = 0;
  int paramsN = 0, paramsV = 0;
  TDTDtag *parent = nullptr;
  TDTDparsing *fparser = nullptr;
  // The node stands in the report lists (cleared when they are emptied).
  bool fReported = false;
  // Depth below the root of the logical parents.
  int fDepth = 0;
  // Entries of the implied-closing stack that name this node.
  int fStackEntries = 0;
};

enum TParsState : std::uint8_t {
  psWaitBegin,
  psWaitEnd,
  psWaitDir,
  psCollectText,
  psWaitEndStyle,
  psWaitRemEnd,
  psWaitTrTd,
};

using TMetaUpdate = std::function<void(TDTDparsing *Sender, int Index)>;
using TBaseTagUpdate = std::function<void(TDTDparsing *Sender, TDTDtag *Base)>;

class TDTDparsing : public TObject {
public:
  // Elements deeper than this are placed under the element at the cap.
  static constexpr int kMaxDepth = 4096;

  TDTDparsing();
  ~TDTDparsing() override;
  TDTDparsing(const TDTDparsing &) = delete;
  TDTDparsing &operator=(const TDTDparsing &) = delete;

  // Ready for a new document: empty tree (the skeleton), store and lists.
  void Clear();
  // The next chunk; scans as far as the data allows.
  void AddDate(const char *pc, int l);
  // Grows the scan buffer to at least Size bytes.
  void PreResizeBuffers(int Size);
  // Ends the document: closes the open text node and every open element.
  void EndLoadCloseTags();
  // The document bytes received so far.
  std::string_view GetHtmlText() const;

  // The reports since the lists were last emptied.
  int ReportCount() const;
  TDTDtag *ReportNode(int I) const;
  int ReportKind(int I) const;
  // Empties both report lists.
  void ClearReports();

  TMetaUpdate OnMetaUpdate;
  TBaseTagUpdate OnBaseTagUpdate;
  std::vector<std::string> ParMetaNames, ParMetaValues;
  // The document's DOCTYPE asks for the standards' layout; without one (or
  // with a legacy one) a browser lays it out in its compatibility mode.
  bool StandardsMode = false;
  // Of the standards DOCTYPEs, one that browsers lay out in their
  // almost-standards mode: standards, but a line of pictures alone is as
  // tall as its pictures.
  bool AlmostStandardsMode = false;
  std::string UserAddStyle;
  int newobj = 0, typenewobj = 0;
  TDTDtag *root = nullptr;
  TDTDtag *objHTML = nullptr, *objHEAD = nullptr, *objTITLE = nullptr, *objSTYLE = nullptr, *objMeta = nullptr,
          *objLink = nullptr, *objBODY = nullptr, *objScript = nullptr;
  TStringHolder StrH;

private:
  friend class TDTDtag;
  void BuildSkeleton();
  void FreeTree();
  bool Step();
  bool StepWaitDir();
  bool StepWaitEnd();
  bool StepWaitBegin();
  bool StepCollectText();
  bool StepWaitEndStyle();
  bool StepWaitRemEnd();
  // The ">" that ends the tag begun at BegTag, 0 while the data is short.
  int FindTagEnd();
  void HandleTag();
  void ParseAttributes(TDTDtag *Node, int From);
  void MetaUpdate();
  void OpenElement(TDTDtag *Node);
  void CloseElement(TDTDtag *Node);
  void CloseByName(std::string_view Name);
  void CloseOpenText(TDTDtag *Node);
  void BodyBegins();
  void SplitStyleRules(std::string *Source, int From, int To, bool User);
  void Report(TDTDtag *Node, int Kind);
  void ReportChanged(TDTDtag *Node);
  void PushStack(int Flags, TDTDtag *Node, int Link);
  void RemoveStackEntries(TDTDtag *Node);
  bool QuoteParityOdd(int From, int To);
  void KeepCurrentInBody();
  unsigned char At(int Pos) const { return static_cast<unsigned char>(fHTMLtext[static_cast<std::size_t>(Pos - 1)]); }

  int ParMetaIndex = 0;
  int WaitCloseTag = 0;
  bool GetDefStyle = false;
  int StyleTagsCount = 0;
  TDTDtag *WaitTagBody = nullptr;
  int begWTB = 0;
  bool getHead = false;
  TParsState state = psWaitDir;
  int BegTag = 1, EndTag = 0, LastInd = 1;
  TDTDtag *current = nullptr;
  int MFlags = 0, ObjFlags = 0, WaitObjFlags = 0;
  std::string fHTMLtext;
  int fhtmlength = 0;
  bool jppart = false;
  int jpcurs = -1;
  // Resume points of the scans, so that each chunk scans only new bytes.
  int fTagScan = 0;        // tag end: next byte to look at
  int fLt = 0;             // position of the "<" of the tag being handled
  int fStyleScan = 0;      // "</" of a style sheet
  // The style sheet's scan is inside a quote (its character) or a comment.
  char fStyleQuote = 0;
  bool fStyleComment = false;
  int fStyleDepth = 0;  // braces open
  int fQuoteFrom = 0;      // quote count of raw content: counted up to here
  int fQuoteCount = 0;
  bool fCommentOpened = false;
  // Unsuspended entries of the implied-closing stack per flag bit.
  int fBitCount[8] = {};
};

}  // namespace render
