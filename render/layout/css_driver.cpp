#include "render/layout/css_driver.h"

#include "render/layout/format_box.h"

#include "foundation/text_utils.h"
#include "platform/utf.h"
#include "render/layout/format_input.h"
#include "render/parse/list_pool.h"
#include "render/style/css_selectors.h"
#include "render/style/css_values.h"

#include <algorithm>

namespace render {

bool TFormatObj::IsBox() const {
  switch (fType) {
    case fotFormatBox: case fotFormatBody: case fotFormatTable: case fotFormatCell: case fotFormatList:
    case fotFormatListLine: case fotFormatQuote:
      return true;
    default:
      return false;
  }
}

void TFormatBox::Add(std::unique_ptr<TFormatObj> Obj) {
  Obj->Parent = this;
  Objs.push_back(std::move(Obj));
}

bool TFormatBox::HasTextRun() const {
  for (const auto &O : Objs)
    if (O->FormatType() == fotFormatText) return true;
  return false;
}

namespace {

// Whether the element's own style or a rule matching it says "display: none".
bool DeclaresDisplayNone(const TCssTag &Css) {
  if (Css.GetParamFromCSS(paDISPLAY).Code == kInheritFromLayout) return false;
  return UpperCaseAsciiA(TrimA(Css.GetStrParamFromCSS(paDISPLAY))) == "NONE";
}

// Whether the element's own style or a rule matching it says "display: block".
bool DeclaresDisplayBlock(const TCssTag &Css) {
  if (Css.GetParamFromCSS(paDISPLAY).Code == kInheritFromLayout) return false;
  return UpperCaseAsciiA(TrimA(Css.GetStrParamFromCSS(paDISPLAY))) == "BLOCK";
}

// Whether a block element is an inline block of a width of its own: such
// blocks stand side by side on a line where the width allows.
bool SizedInlineBlock(TCssTag &Css) {
  if (Css.GetParamFromCSS(paDISPLAY).Code == kInheritFromLayout ||
      UpperCaseAsciiA(TrimA(Css.GetStrParamFromCSS(paDISPLAY))) != "INLINE-BLOCK")
    return false;
  TLenght W;
  ParseCssLength(Css.GetStrParamFromCSS(paWidth), 0, W);
  return W.typbw == fsPX || W.typbw == fsPercent;
}

// Whether the element is hidden by "visibility": its own value or a rule's,
// else its parent's.
bool HiddenByVisibility(const TCssTag &Css) {
  if (Css.SeekParametr(paVISIBILITY) < 0 && Css.FindParamInStyle(paVISIBILITY).Code < 0)
    return Css.CssParent && Css.CssParent->VisibilityHidden;
  const std::string V = UpperCaseAsciiA(TrimA(Css.GetStrParamFromCSS(paVISIBILITY)));
  return V == "HIDDEN" || V == "COLLAPSE";
}

std::u16string UpperW(std::u16string S) {
  for (char16_t &C : S) C = UpCaseAsciiChar(C);
  return S;
}

std::u16string TrimW(const std::u16string &S) {
  std::size_t B = 0, E = S.size();
  while (B < E && (S[B] == u' ' || S[B] == u'\t' || S[B] == u'\n' || S[B] == u'\r')) ++B;
  while (E > B && (S[E - 1] == u' ' || S[E - 1] == u'\t' || S[E - 1] == u'\n' || S[E - 1] == u'\r')) --E;
  return S.substr(B, E - B);
}

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }

// A kept blank as its character reference: the run's bytes are in the
// document's charset, where no single byte stands for U+00A0 in all of them
// (a lone 0xA0 is no UTF-8), and every caller decodes references after the
// charset's table.
constexpr std::string_view kNoBreakSpace = "&nbsp;";

// An attribute's value as wide text: its bytes are in the document's
// charset, as the document's text is (no character references decoded).
std::u16string DocValueW(const TDTDtag *Node, int I, const TDocCharsets &Charsets) {
  return TDocTextBuffer::StrToWStr(Node->ParamValue(I), LangToXlat(lnidDefault, Charsets), false);
}

std::u16string TitleOf(const TDTDtag *Node, const TDocCharsets &Charsets) {
  const int I = Node->getparam("BODY");
  return I < 0 ? std::u16string() : DocValueW(Node, I, Charsets);
}

bool SameTextNoCase(const std::u16string &A, const std::u16string &B) { return UpperW(A) == UpperW(B); }

}  // namespace

std::string PrepareRunText(const std::string &Text, TWhiteSpace Mode, const TFormatBox &Box) {
  std::string Out;
  if (Mode == twsPre) {
    for (std::size_t i = 0; i < Text.size(); ++i) {
      const char C = Text[i];
      if (C == ' ' || C == '\t')
        Out += kNoBreakSpace;
      else if (C == '\n' && (i == 0 || Text[i - 1] != '\r'))
        Out += '\r';
      else if (C != '\n')
        Out += C;
    }
    if (!Box.HasTextRun() && !Out.empty() && Out[0] == '\r') Out.erase(0, 1);
    if (Text == "\r" || Text == "\n") Out = " \r";
    return Out;
  }
  Out.reserve(Text.size());
  for (char C : Text) {
    if (IsBlank(C) && Mode == twsNowrap) {
      Out += kNoBreakSpace;
    } else if (IsBlank(C)) {
      if (Out.empty() || Out.back() != ' ') Out += ' ';
    } else {
      Out += C;
    }
  }
  if (Out.empty() && !Box.LastSpace) Out = " ";
  if (!Out.empty() && Out[0] == ' ' && Box.LastSpace) Out.erase(0, 1);
  return Out;
}

TImgArea::TImgArea(std::u16string Href, std::u16string Alt, std::string_view Coords)
    : href(std::move(Href)), alt(std::move(Alt)) {
  std::vector<int> Numbers;
  std::size_t I = 0;
  while (I <= Coords.size()) {
    const std::size_t Comma = std::min(Coords.find(',', I), Coords.size());
    std::string_view T = Coords.substr(I, Comma - I);
    while (!T.empty() && IsBlank(T.front())) T.remove_prefix(1);
    while (!T.empty() && IsBlank(T.back())) T.remove_suffix(1);
    long long V = 0;
    bool Ok = !T.empty() && T.size() < 12;
    std::size_t K = (Ok && (T[0] == '-' || T[0] == '+')) ? 1 : 0;
    if (K == T.size()) Ok = false;
    for (; Ok && K < T.size(); ++K) {
      if (T[K] < '0' || T[K] > '9') Ok = false;
      else V = V * 10 + (T[K] - '0');
    }
    if (!T.empty() && T[0] == '-') V = -V;
    if (!Ok || V == -10) break;
    Numbers.push_back(static_cast<int>(std::clamp<long long>(V, 0, 4000)));
    I = Comma + 1;
  }
  for (std::size_t k = 0; k + 1 < Numbers.size() && Points.size() < 21; k += 2)
    Points.emplace_back(Numbers[k], Numbers[k + 1]);
  const auto &P = Points;
  if (P.size() == 2) {
    istbox = true;
    x1 = P[0].first, y1 = P[0].second, x2 = P[1].first, y2 = P[1].second;
  } else if (P.size() == 4 && P[0].second == P[1].second && P[1].first == P[2].first &&
             P[2].second == P[3].second && P[3].first == P[0].first) {
    istbox = true;
    x1 = P[0].first, y1 = P[0].second, x2 = P[2].first, y2 = P[2].second;
  }
  if (istbox) Points.clear();
}

bool TImgArea::PointInReg(int X, int Y) const {
  if (istbox) return x1 <= X && X <= x2 && y1 <= Y && Y <= y2;
  if (Points.size() < 3) return false;
  // Alternate filling: a pixel is inside when a ray from its centre crosses
  // the outline an odd number of times.
  const double Px = X + 0.5, Py = Y + 0.5;
  bool In = false;
  for (std::size_t i = 0, j = Points.size() - 1; i < Points.size(); j = i++) {
    const double Xi = Points[i].first, Yi = Points[i].second, Xj = Points[j].first, Yj = Points[j].second;
    if ((Yi > Py) != (Yj > Py) && Px < (Xj - Xi) * (Py - Yi) / (Yj - Yi) + Xi) In = !In;
  }
  return In;
}

TCssDriver::TCssDriver(TDTDparsing *Parser, TBuilderView *View, TTextMeasurer *Measurer)
    : fParser(Parser), fView(View), fCache(Measurer ? std::make_unique<TMeasureCache>(*Measurer) : nullptr),
      fMeasurer(fCache.get()) {
  Layout.Measurer = fMeasurer;
  StandartFont.FontName = u"times new roman";
  StandartFont.Height = 16;
  CheckStandartFont();
}

void TCssDriver::CheckStandartFont() {
  TDtdFontCreate Req = StandartFont;
  Req.Height = deltaY(Req.Height);
  sysWFont = fFonts.CreateFontInderect(&Req);
}

void TCssDriver::SetFontList(const std::vector<std::u16string> &Names,
                             std::vector<std::pair<std::string, std::string>> Generic,
                             TInstalledFonts::TSubstitute Substitute) {
  std::vector<std::pair<std::u16string, std::u16string>> Keyed;
  for (const std::u16string &N : Names)
    if (!N.empty() && N[0] != u'@') Keyed.emplace_back(UpperCaseW(N), N);
  std::stable_sort(Keyed.begin(), Keyed.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
  Keyed.erase(std::unique(Keyed.begin(), Keyed.end(), [](const auto &A, const auto &B) { return A.first == B.first; }),
              Keyed.end());
  fFontsList.clear();
  std::vector<std::string> Families;
  for (auto &K : Keyed) {
    Families.push_back(Utf16ToUtf8(K.second));
    fFontsList.push_back(std::move(K.second));
  }
  fInstalled = TInstalledFonts(std::move(Families), std::move(Generic));
  fInstalled.SetSubstitute(std::move(Substitute));
  Fonts = &fInstalled;
  // The default face, when not installed, is the one the font system matches for it.
  if (fInstalled.HasSubstitute()) {
    const std::string Default = Utf16ToUtf8(StandartFont.FontName);
    StandartFont.FontName = Utf8ToUtf16(ResolveFontFamily(Default, 0, fInstalled, Default));
    CheckStandartFont();
  }
}

int TCssDriver::GetFontIndex(std::u16string_view Name) const {
  const std::u16string Key = UpperCaseW(Name);
  const auto It = std::lower_bound(fFontsList.begin(), fFontsList.end(), Key,
                                   [](const std::u16string &E, const std::u16string &K) { return UpperCaseW(E) < K; });
  if (It == fFontsList.end() || UpperCaseW(*It) != Key) return -1;
  return static_cast<int>(It - fFontsList.begin());
}

std::unique_ptr<TTextStyleInfo> TCssDriver::DefaultTextStyle() const {
  auto S = std::make_unique<TTextStyleInfo>(const_cast<TStyleCollection *>(&fStyles), false);
  S->color = sysColor;
  S->ColorBkg = sysColorBKG;
  S->PDtdFont = sysWFont;
  return S;
}

TCssDriver::~TCssDriver() {
  Destroing = true;
  fBody.reset();
  fCssBody.reset();
}

void TCssDriver::Clear(int FastLoad) {
  fHeldSpace = nullptr;
  fLongRun.reset();
  WhoWait = WhoWaitDone = nullptr;
  WaitClose = false;
  fBuild.reset();
  fDeferred.clear();
  fDeferredAt = 0;
  fOpenEdges.clear();
  fInlineBlockParent = nullptr;
  TableToBr = false;
  LastFreeAncher = nullptr;
  fText.Clear();
  fUrls.Clear();
  fMaps.clear();
  fUnplaced.clear();
  CheckStandartFont();
  if (FastLoad == 1 || !fBody) {
    fBody.reset();
    fCssBody.reset();
  } else {
    // The body stays where it is shown; it loses its children, and its style
    // object its children and declarations. The parser frees its BODY node
    // after this, so the style object lets go of it until the next BODY.
    fBody->ClearLayout();
    fBody->Objs.clear();
    fBody->LastText = nullptr;
    fBody->NeedRebildSpaceTxt = nullptr;
    fBody->LastFreeSpace = false;
    fBody->LastSpace = fBody->LSforLText = true;
    fCssBody->Clear();
    while (fCssBody->ParamCount() > 0) fCssBody->RemuveParam(fCssBody->Param(fCssBody->ParamCount() - 1));
    if (fCssBody->DtdTag && fCssBody->DtdTag->relationCSS == fCssBody.get()) fCssBody->DtdTag->relationCSS = nullptr;
    fCssBody->DtdTag = nullptr;
    if (fView) fView->ReFormatAll();
  }
  RadioList.clear();
  ClearSelectors();
}

void TCssDriver::ReFormatAllObjs() {
  // A table half built is finished first: its grid is laid out only whole.
  FinishWork();
  if (fBody && fMeasurer) {
    SyncLayout();
    fBody->Reformat(true);
    Layout.StaleHeights = false;
  }
  if (fView) fView->ReFormatAll();
}

void TCssDriver::SyncLayout() {
  Layout.ZoomX = ZoomX;
  Layout.ZoomY = ZoomY;
  Layout.Printing = Printing;
}

void TCssDriver::TakeReports() {
  bool Stopped = false;
  for (int i = 0; i < fParser->ReportCount(); ++i) {
    TDTDtag *N = fParser->ReportNode(i);
    const int Kind = std::clamp(fParser->ReportKind(i), 0, 2);
    // Behind a table still being built, or once the time is up, reports keep their order.
    if (Stopped || Busy()) {
      fDeferred.push_back({Kind, N});
    } else {
      Report(Kind, N);
      Stopped = PauseAfterReport();
    }
  }
  fParser->ClearReports();
}

bool TCssDriver::PauseAfterReport() {
  ++fReportsDone;
  const std::uint64_t Work = fReportsDone + RulesTested;
  if (Work - fWorkAtClock < kWorkPerClock) return false;
  fWorkAtClock = Work;
  return Pause && Pause();
}

void TCssDriver::Report(int Kind, TDTDtag *Node) {
  switch (Kind) {
    case 0: AddNewObj(Node); break;
    case 1: ChangeObj(Node); break;
    case 2: CloseObj(Node); break;
    default:
      if (TCssTag *Css = StyleOf(Node)) CloseElement(Css);
      break;
  }
}

bool TCssDriver::PauseNow(unsigned &Pieces) const {
  // The clock is read every few pieces, and each step does some work.
  return ++Pieces % 64 == 0 && Pause && Pause();
}

bool TCssDriver::Resume() {
  if (fBuild && !StepBuild()) return false;
  if (fLongRun && !StepLongRun()) return false;
  unsigned Pieces = 0;
  while (fDeferredAt < fDeferred.size()) {
    if (PauseNow(Pieces)) return false;
    const TDeferredReport R = fDeferred[fDeferredAt++];
    Report(R.Kind, R.Node);
    if (fBuild && !StepBuild()) return false;
    if (fLongRun && !StepLongRun()) return false;
    if (fDeferredAt < fDeferred.size() && PauseAfterReport()) return false;
  }
  fDeferred.clear();
  fDeferredAt = 0;
  return true;
}

void TCssDriver::FinishWork() {
  if (!Busy()) return;
  std::function<bool()> Kept = std::move(Pause);
  Pause = nullptr;
  Resume();
  Pause = std::move(Kept);
}

void TCssDriver::AddNewObj(TDTDtag *Node) {
  ResolveHeldSpace();
  if (Node == fParser->objBODY) {
    MakeBody(Node);
    return;
  }
  if (Node == fParser->objTITLE) {
    if (fView) fView->SetTitle(TitleOf(Node, Charsets));
    return;
  }
  if (Node->parent == fParser->objSTYLE && fParser->objSTYLE) {
    Node->TagType = htidStyle;
    auto *M = new TCSSSelectorMain(this);
    if (M->parsing(fParser->StrH, Node->tagN, Node->ParamCount() > 0))
      Selectors.push_back(M);
    else
      delete M;
    IndexNewSelectors();
    return;
  }
  // Only elements of the body get styles: the parent has one exactly when it
  // is the body or was made inside it (asking the ancestors each time would
  // make deep nesting quadratic).
  if (!fCssBody || Node->relationCSS || !Node->parent || !Node->parent->relationCSS) return;
  // The DOCTYPE comes before the body's first element.
  Layout.QuirksMode = QuirksMode = !fParser->StandardsMode;
  Layout.PictureLinesShrink = !fParser->StandardsMode || fParser->AlmostStandardsMode;
  auto *Css = new TCssTag(this, StyleOf(Node->parent), Node);
  // The editor keeps hidden content editable: what it saves is what it holds.
  if (!EditMode) {
    Css->DisplayNone = (Css->CssParent && Css->CssParent->DisplayNone) || DeclaresDisplayNone(*Css);
    Css->VisibilityHidden = HiddenByVisibility(*Css);
  }
  MakeLayoutObj(Css);
}

void TCssDriver::MakeBody(TDTDtag *Node) {
  if (!fCssBody) {
    fCssBody = std::make_unique<TCssTag>(this, nullptr, Node);
  } else if (fCssBody->DtdTag != Node) {
    // The body kept from the document before takes the new BODY node.
    fCssBody->DtdTag = Node;
    fCssBody->myDtdTag = true;
    Node->relationCSS = fCssBody.get();
    fCssBody->ClearParams();
  } else {
    fCssBody->GetDocParams();
  }
  if (!fBody) {
    fBody = std::make_unique<TFormatBox>(fCssBody.get(), fotFormatBody);
    fCssBody->formatObj = fBody.get();
    fBody->Ctx = &Layout;
  }
  StyleBody();
  if (fMeasurer) {
    SyncLayout();
    fBody->Reformat(!fBody->Objs.empty());
  }
  if (DefTopPos > 0 && fView) {
    fView->ShowTopPos(DefTopPos);
    DefTopPos = 0;
  }
}

void TCssDriver::StyleBody() {
  fBody->TextStyle = BuildTextStyle(fCssBody.get());
  // The body fills the window, its background the whole of it: its margins
  // (8 pixels by default, as in every browser's default sheet) keep its
  // content that far from the window's edges, as padding of its own.
  TBoxStyleInfo S(&fStyles, false);
  S.Assign(BuildBoxStyle(fCssBody.get(), nullptr));
  // The first box's top margin collapses with the body's where nothing lies
  // between them, as in browsers.
  fBody->CollapsingTop = S.Padding.Top == 0 && S.border.Top == 0 ? std::max(0, S.Margin.Top) : 0;
  fBody->CollapsingBottom = S.Padding.Bottom == 0 && S.border.Bottom == 0 ? std::max(0, S.Margin.Bottom) : 0;
  // A negative margin moves nothing past the window's edge.
  S.Padding.Left += std::max(0, S.Margin.Left);
  S.Padding.Top += std::max(0, S.Margin.Top);
  S.Padding.Right += std::max(0, S.Margin.Right);
  S.Padding.Bottom += std::max(0, S.Margin.Bottom);
  S.Margin = {};
  // A transparent body shows the display's standard background.
  if (S.BkData()->Color == kTransparent) S.BkData()->Color = sysColorBKG;
  fBody->BoxStyle = static_cast<TBoxStyleInfo *>(fStyles.AddStyle(&S));
  fBody->LinePadding = LinePaddingOf(fCssBody.get(), nullptr);
}

void TCssDriver::StyleBox(TFormatBox &B, TFormatBox *Parent, bool First) {
  TCssTag *Css = B.CssTag;
  if (B.FormatType() == fotFormatCell && Parent && Parent->FormatType() == fotFormatTable) {
    StyleCell(static_cast<TFormatCell &>(B), static_cast<TFormatTable &>(*Parent));
    return;
  }
  B.TextStyle = BuildTextStyle(Css);
  B.BoxStyle = BuildBoxStyle(Css, Parent, First, B.TextStyle);
  B.QuirkyBottom = QuirkyMargin(Css, paMARGINB);
  B.LinePadding = LinePaddingOf(Css, Parent);
  B.BoxWidth = BoxLength(Css, paWidth, Parent);
  B.BoxHeight = BoxLength(Css, paHeight, Parent);
  B.BoxMaxWidth = BoxLength(Css, paMAXWIDTH, Parent);
  B.ContentSizing = !Layout.QuirksMode && B.FormatType() != fotFormatTable &&
                    !(Css->GetParamFromCSS(paBOXSIZING).Code != kInheritFromLayout &&
                      UpperCaseAsciiA(TrimA(Css->GetStrParamFromCSS(paBOXSIZING))) == "BORDER-BOX");
  // "margin: 0 auto" centres a box narrower than its parent, as HR is.
  const auto Auto = [Css](TCssParam P) {
    return Css->GetParamFromCSS(P).Code != kInheritFromLayout &&
           UpperCaseAsciiA(TrimA(Css->GetStrParamFromCSS(P))) == "AUTO";
  };
  B.Centred = Css->tagtype == htidHr || (Auto(paMARGINL) && Auto(paMARGINR));
}

void TCssDriver::SetZoom(int X, int Y) {
  ZoomX = X;
  ZoomY = Y;
  SyncLayout();
  CheckStandartFont();
  if (!fBody || !fCssBody) return;
  FinishWork();
  StyleBody();
  // Styles again in document order, each box's before its children's.
  std::vector<TFormatBox *> Stack{fBody.get()};
  while (!Stack.empty()) {
    TFormatBox *Box = Stack.back();
    Stack.pop_back();
    for (std::size_t i = 0; i < Box->Objs.size(); ++i) {
      TFormatObj *O = Box->Objs[i].get();
      if (O->IsBox()) {
        auto *B = static_cast<TFormatBox *>(O);
        if (!B->CssTag) continue;
        StyleBox(*B, Box, i == 0);
        if (auto *T = dynamic_cast<TFormatTable *>(B)) T->ForgetMeasures();
        if (auto *List = dynamic_cast<TFormatList *>(B))
          SetUpList(*List, B->CssTag, Box, List->Made);
        if (B->FormatType() == fotFormatQuote) MeasureQuote(static_cast<TFormatQuote &>(*B));
        Stack.push_back(B);
      } else if (O->CssTag) {
        if (O->TextStyle) O->TextStyle = BuildTextStyle(O->CssTag);  // a box's line end has none
        if (O->FormatType() == fotFormatInlEdge) StyleInlineEdge(static_cast<TFormatInlineEdge &>(*O), Box);
        if (O->FormatType() == fotFormatInputForm) continue;  // a form is laid out as nothing
        auto *I = static_cast<TFormatInline *>(O);
        if (I->FormatType() == fotFormatInlBox) {
          auto *IB = static_cast<TFormatInlineBox *>(I);
          IB->calck = false;  // sized again at the new zoom
          StyleBox(*IB->fBox, Box, false);
          Stack.push_back(IB->fBox.get());
        }
        if (!fMeasurer) continue;
        const bool LoneBlank = I->FormatType() == fotFormatText && static_cast<TFormatText *>(I)->Len == 1 &&
                               static_cast<TFormatText *>(I)->EndsWithSpace();
        const bool Restored = LoneBlank && !I->Parts.empty() && I->Parts.back().partDX > 0;
        I->Parts.clear();
        TFormatInline *Sized = I->FormatType() == fotFormatFloat ? static_cast<TFormatFloat *>(I)->FInLine.get() : I;
        if (Sized->FormatType() == fotFormatIMG) {
          // An image is sized again at the new zoom, with its border.
          auto *Img = static_cast<TFormatIMG *>(Sized);
          Img->calck = false;
          MeasureImageAttrs(*Img, Img->CssTag, Box);
        }
        I->BeforePlace(*fMeasurer);
        if (Restored) {
          I->Parts.back().partDX = Box->LastFreeSpaceLen;
          Box->LastFreeSpace = false;
          Box->NeedRebildSpaceTxt = nullptr;
        }
        SetMetrics(*I);
      }
    }
  }
  ReFormatAllObjs();
}

void TCssDriver::MeasureImageAttrs(TFormatIMG &Img, TCssTag *Css, TFormatBox *Box) {
  // The element's width and height in pixels (a percentage of the box's
  // width), its border widths and whether its ALT text goes in brackets.
  auto Length = [&](TCssParam Param) {
    const TLenght L = BoxLength(Css, Param, Box);
    if (L.typbw == fsPercent) return std::min(32767.0, std::max(0.0, Box->WidthForObjects * L.value / 100));
    return L.typbw == fsPX ? L.value : 0.0;
  };
  Img.AttrWidth = Length(paWidth);
  Img.AttrHeight = Length(paHeight);
  Img.WidthPercent = BoxLength(Css, paWidth, Box).typbw == fsPercent;
  Img.HeightPercent = BoxLength(Css, paHeight, Box).typbw == fsPercent;
  Img.AttrMaxWidth = Length(paMAXWIDTH);
  if (const TBoxStyleInfo *S = BuildBoxStyle(Css, Box)) {
    Img.BorderL = deltaX(S->border.Left);
    Img.BorderR = deltaX(S->border.Right);
    Img.BorderT = deltaY(S->border.Top);
    Img.BorderB = deltaY(S->border.Bottom);
  }
  if (Css->GetParamFromCSS(pahabrackets).Code != kInheritFromLayout) {
    const std::string B = UpperCaseAsciiA(Css->GetStrParamFromCSS(pahabrackets));
    Img.AddBrackets = B == "1" || B == "TRUE" || B == "YES";
  }
}

void TCssDriver::SetMetrics(TFormatInline &I) const {
  if (I.FormatType() == fotFormatIMG || I.FormatType() == fotFormatInlBox) return;  // these measure themselves
  if (const auto *In = dynamic_cast<const TFormatInput *>(&I); In && (In->Window() || In->mywidth > 0))
    return;  // so does a control of a window or a picture
  if (!fMeasurer || !I.TextStyle || !I.TextStyle->PDtdFont) return;
  const TPixelFontMetrics M = fMeasurer->PixelMetrics(I.TextStyle->PDtdFont->FontHDC);
  I.Height = M.Height;
  I.Baseline = M.Ascent;
  if (I.FormatType() != fotFormatInlEdge) return;
  auto &E = static_cast<TFormatInlineEdge &>(I);
  E.FontHeight = M.Height;
  E.FontAscent = M.Ascent;
  // An inline block's box stands in its line whole: the line is as tall as it.
  if (!E.Block) return;
  E.Height += E.Padding.Top + E.Border.Top + E.Padding.Bottom + E.Border.Bottom;
  E.Baseline += E.Padding.Top + E.Border.Top;
}

void TCssDriver::ChangeObj(TDTDtag *Node) {
  ResolveHeldSpace();
  if (Node == fParser->objTITLE) {
    if (fView) fView->SetTitle(TitleOf(Node, Charsets));
    return;
  }
  TCssTag *Css = StyleOf(Node);
  if (!Css) return;
  if (Node == fParser->objBODY) {
    MakeBody(Node);
    return;
  }
  auto *Obj = static_cast<TFormatObj *>(Css->formatObj);
  if (Css->VisType != voidtext) {
    if (!Obj)
      MakeLayoutObj(Css);
    else if (Obj->Parent && !Obj->IsBox() && Obj->FormatType() != fotFormatInputForm)
      Place(Obj->Parent, Obj);  // a control whose content came
    return;
  }
  if (!Obj) {
    if (!Css->DisplayNone) MakeTextRun(Css);
    return;
  }
  // The open text node grew: its run takes the whole text again.
  auto *Run = static_cast<TFormatText *>(Obj);
  TFormatBox *Box = Run->Parent;
  Box->TakeBackLastPart();
  const TWhiteSpace Mode = Run->TextStyle ? Run->TextStyle->WSpace : twsNormal;
  const std::string Prepared = PrepareRunText(Css->GetStrParamFromCSS(paTEXT), Mode, *Box);
  const TLangsCode Lang = Run->TextStyle ? static_cast<TLangsCode>(Run->TextStyle->lang) : lnidDefault;
  const std::u16string W = TDocTextBuffer::StrToWStr(Prepared, LangToXlat(Lang, Charsets), true);
  fText.ResizeRun(Run->Beg, Run->Len, static_cast<int>(W.size()));
  Run->Len = static_cast<int>(W.size());
  W.copy(fText.At(Run->Beg), W.size());
  Place(Box, Run);
}

void TCssDriver::CloseObj(TDTDtag *Node) {
  ResolveHeldSpace();
  TCssTag *Css = StyleOf(Node);
  if (!Css) return;
  if (Css->tagtype == htidMAP) {
    const std::u16string Name = TrimW(AttrW(Css, "NAME"));
    if (Name.empty()) return;
    std::vector<TImgArea> Areas;
    for (int i = 0; i < Node->ChildCount(); ++i) {
      TDTDtag *A = Node->Child(i);
      if (TagIdByName(A->TagName()) != htidAREA) continue;
      const int C = A->getparam("COORDS"), H = A->getparam("HREF"), L = A->getparam("ALT");
      Areas.emplace_back(H >= 0 ? TrimW(DocValueW(A, H, Charsets)) : u"", L >= 0 ? DocValueW(A, L, Charsets) : u"",
                         C >= 0 ? A->ParamValue(C) : std::string());
    }
    fMaps.emplace_back(Name, std::move(Areas));
    return;
  }
  if (WaitClose) {
    // The waited table closes, or an element around it whose close finishes it.
    bool Around = false;
    for (TCssTag *P = WhoWait; P && !Around; P = P->CssParent) Around = P == Css;
    if (!Around) return;
    TagClose();
    if (Css == WhoWaitDone) return;
    if (fBuild) {
      // The element around the table closes its box once the table is built.
      fDeferred.insert(fDeferred.begin() + static_cast<std::ptrdiff_t>(fDeferredAt), {3, Node});
      return;
    }
  }
  CloseElement(Css);
}

void TCssDriver::CloseElement(TCssTag *Css) {
  if (Css->VisType == voidinline) CloseInlineEdge(Css);
  CloseBox(Css);
}

void TCssDriver::CloseBox(TCssTag *Css) {
  auto *Obj = static_cast<TFormatObj *>(Css->formatObj);
  if (!Obj || !Obj->IsBox() || Css == fCssBody.get()) return;
  auto *Box = static_cast<TFormatBox *>(Obj);
  if (Css->tagtype == htidHr) return;
  // Laid out as it came, the box holds its last child's bottom margin: the
  // document is laid out again at its end, where the margin passes through.
  if (!fBuild && Box->PassesBottomMargin()) Layout.StaleHeights = true;
  TFormatObj *Last = Box->LastObj();
  if (Last && (Last->IsLineBreak() || Last->IsBox())) return;
  if (Box->TextStyle && Box->TextStyle->WSpace == twsPre) return;
  AddLineEnd(Box, Css);
}

// A closed table's build: its content's layout objects are made in document
// order from a work list (the content may nest deeply), then its boxes are
// closed innermost first, then the table is repaired and laid out.
struct TCssDriver::TTableBuild {
  TCssTag *Table = nullptr;
  // The table's box, held back while its content is made.
  TFormatBox *Held = nullptr;
  // Style objects to make, and (Close) inline elements whose content is made.
  struct TPending {
    TCssTag *Css;
    bool Close;
  };
  std::vector<TPending> Pending;
  // The style objects in the order their layout objects were made.
  std::vector<TCssTag *> Order;
  // The boxes of Order still to close, from its end; the first of Order
  // whose table is still to repair.
  std::size_t ToClose = 0, Repaired = 0;
  bool Made = false, Closed = false, LayingOut = false;
};

const TFormatBox *TCssDriver::Building() const {
  if (!fBuild) return nullptr;
  const auto *O = static_cast<const TFormatObj *>(fBuild->Table->formatObj);
  return O && O->IsBox() ? static_cast<const TFormatBox *>(O) : nullptr;
}

void TCssDriver::TagClose() {
  TCssTag *Table = WhoWait;
  WaitClose = false;
  WhoWait = nullptr;
  WhoWaitDone = Table;
  if (!Table) return;
  if (Table->VisType == voidListBox) {
    CompleteSelect(Table);
    return;
  }
  if (Table->VisType != voidtable) return;
  auto B = std::make_unique<TTableBuild>();
  B->Table = Table;
  auto *Held = static_cast<TFormatObj *>(Table->formatObj);
  if (Held && Held->FormatType() == fotFormatTable) {
    B->Held = static_cast<TFormatBox *>(Held);
    B->Held->HoldBack = true;
  }
  for (int i = Table->ChildCount() - 1; i >= 0; --i)
    if (Table->Child(i)) B->Pending.push_back({Table->Child(i), false});
  fBuild = std::move(B);
  StepBuild();
}

bool TCssDriver::StepBuild() {
  TTableBuild &B = *fBuild;
  unsigned Pieces = 0;
  while (!B.Pending.empty()) {
    if (PauseNow(Pieces)) return false;
    const auto [C, Close] = B.Pending.back();
    B.Pending.pop_back();
    ResolveHeldSpace();
    if (Close) {
      CloseInlineEdge(C);
      continue;
    }
    C->lastobj = C->CssParent && C->CssParent->Child(C->CssParent->ChildCount() - 1) == C;
    if (!C->formatObj) MakeLayoutObj(C);
    if (WaitClose) {  // a nested table or SELECT: its content is here too
      TCssTag *Nested = WhoWait;
      WaitClose = false;
      WhoWait = nullptr;
      if (Nested == C && C->VisType == voidListBox) {
        CompleteSelect(C);
        continue;
      }
    }
    if (C->VisType == voidListBox) continue;  // its options are in its list
    B.Order.push_back(C);
    // An inline element's closing edge follows its content.
    if (const auto E = fOpenEdges.find(C); E != fOpenEdges.end() && E->second) B.Pending.push_back({C, true});
    for (int i = C->ChildCount() - 1; i >= 0; --i)
      if (C->Child(i)) B.Pending.push_back({C->Child(i), false});
  }
  if (!B.Made) {
    ResolveHeldSpace();
    if (B.Held) B.Held->HoldBack = false;
    B.ToClose = B.Order.size();
    B.Made = true;
  }
  while (B.ToClose > 0) {
    if (PauseNow(Pieces)) return false;
    CloseBox(B.Order[--B.ToClose]);
  }
  TCssTag *Table = B.Table;
  if (!B.Closed) {
    B.Closed = true;
    CloseBox(Table);
  }
  // Content outside the cells is repaired, nested tables' too, in pieces as
  // the content was made.
  while (B.Repaired < B.Order.size()) {
    if (PauseNow(Pieces)) return false;
    TCssTag *C = B.Order[B.Repaired++];
    if (auto *O = static_cast<TFormatObj *>(C->formatObj); O && O->FormatType() == fotFormatTable && O->CssTag == C)
      RepairTable(static_cast<TFormatTable &>(*O));
  }
  // The grid's layout is one piece of work: it starts a step of its own.
  if (!B.LayingOut) {
    B.LayingOut = true;
    if (Pieces > 0 && Pause && Pause()) return false;
  }
  if (auto *O = static_cast<TFormatObj *>(Table->formatObj); O && O->FormatType() == fotFormatTable)
    RepairTable(static_cast<TFormatTable &>(*O));
  fBuild.reset();
  // Complete now: the cells take their places in the grid.
  auto *T = static_cast<TFormatObj *>(Table->formatObj);
  if (fMeasurer && T && T->FormatType() == fotFormatTable) {
    auto *Box = static_cast<TFormatBox *>(T);
    if (Box->Parent) Box->Parent->YinLine = Box->Top;
    Box->Reformat(true, true);
  }
  return true;
}

void TCssDriver::AddLineEnd(TFormatBox *Box, TCssTag *Css) {
  auto Br = std::make_unique<TFormatVirtualBr>(Css);
  TFormatObj *B = Br.get();
  Box->Add(std::move(Br));
  Place(Box, B);
  TableToBr = false;
}

void TCssDriver::CloseBody() {
  // The document ends whole: no work waits from here on.
  FinishWork();
  ResolveHeldSpace();
  if (WaitClose) TagClose();  // a table whose close never came
  FinishWork();
  if (!fBody) return;
  TFormatObj *Last = fBody->LastObj();
  if (!Last || !Last->IsLineBreak()) AddLineEnd(fBody.get(), fCssBody.get());
  fBody->CollapseBodyEnd();
  // The document as laid out from the start, not as it grew.
  if (Layout.StaleHeights) ReFormatAllObjs();
}

std::u16string TCssDriver::AttrW(const TCssTag *Css, std::string_view Name) {
  if (!Css->DtdTag) return {};
  const int I = Css->DtdTag->getparam(Name);
  if (I < 0) return {};
  const auto *Driver = static_cast<const TCssDriver *>(Css->MyDriver);
  return Driver ? DocValueW(Css->DtdTag, I, Driver->Charsets) : Css->DtdTag->ParamValueW(I);
}

int TCssDriver::LinePaddingOf(TCssTag *Css, const TFormatObj *Box) const {
  if (Css->GetParamFromCSS(palinepadding).Code == kInheritFromLayout)
    return Box ? static_cast<const TFormatBox *>(Box)->LinePadding : 0;
  return std::max(0, GetIntParam(Css, palinepadding, Box));
}

TLenght TCssDriver::BoxLength(TCssTag *Css, TCssParam Param, const TFormatObj *Box) const {
  TLenght L;
  if (Css->GetParamFromCSS(Param).Code == kInheritFromLayout) return L;
  ParseCssLength(Css->GetStrParamFromCSS(Param), 0, L);
  if (L.typbw == fsPercent) return L;
  if (L.typbw == fsError || L.typbw == fsAuto || L.value <= 0) return {};
  const int Em = Box && Box->TextStyle && Box->TextStyle->PDtdFont ? Box->TextStyle->PDtdFont->Height : 16;
  L.value = std::min(LengthToPixels(L, Em, PxInInchY), 32767);
  L.typbw = fsPX;
  return L;
}

void TCssDriver::AddBox(TCssTag *Css, TFormatBox *Parent, bool Made) {
  std::unique_ptr<TFormatBox> NewBox;
  if (Css->VisType == voidlist)
    NewBox = std::make_unique<TFormatList>(Css);
  else if (Css->VisType == voidlistline)
    NewBox = std::make_unique<TFormatListLine>(
        Css, Parent->FormatType() == fotFormatList ? static_cast<TFormatList *>(Parent) : nullptr);
  else if (Css->VisType == voidtable && TableDepth(Parent) < kMaxTableDepth)
    NewBox = std::make_unique<TFormatTable>(Css);
  else if (Css->VisType == voidtcell && Parent->FormatType() == fotFormatTable)
    NewBox = std::make_unique<TFormatCell>(Css);
  else
    NewBox = std::make_unique<TFormatBox>(Css, Css->VisType == voidQuote ? fotFormatQuote : fotFormatBox);
  NewBox->Ctx = &Layout;
  if (auto *Table = dynamic_cast<TFormatTable *>(NewBox.get())) SetUpTable(*Table, Parent);
  if (auto *Cell = dynamic_cast<TFormatCell *>(NewBox.get())) {
    // Cells of one row element form a row; cells outside any an implicit one.
    const TCssTag *Row = Css->CssParent;
    while (Row && Row->tagtype != htidTR && Row != Parent->CssTag) Row = Row->CssParent;
    Cell->Row = Row;
  }
  NewBox->TablesAround = TableDepth(Parent) + (NewBox->FormatType() == fotFormatTable ? 1 : 0);
  StyleBox(*NewBox, Parent, Parent->Objs.empty());
  if (auto *List = dynamic_cast<TFormatList *>(NewBox.get())) SetUpList(*List, Css, Parent, Made);
  TFormatBox *B = NewBox.get();
  Css->formatObj = B;
  Parent->Add(std::move(NewBox));
  if (auto *Item = dynamic_cast<TFormatListLine *>(B); Item && Item->MainList) {
    TFormatList *List = Item->MainList;
    const int Num = List->GetNextNum();
    if (fMeasurer) {
      Item->IndHeight = Item->CreateIndex(List->YinLine + List->LastBottomMargin, List->ListType, Num);
    } else {
      Item->FIndNom = Num;
      Item->FIndType = List->ListType;
    }
  }
  Place(Parent, B);
}

int TCssDriver::TableDepth(const TFormatBox *Box) {
  int Depth = 0;
  for (; Box; Box = Box->Parent) {
    // A box the builder made knows its count: the walk ends there.
    if (Box->TablesAround >= 0) return Depth + Box->TablesAround;
    if (Box->FormatType() == fotFormatTable) ++Depth;
  }
  return Depth;
}

void TCssDriver::SetUpList(TFormatList &List, TCssTag *Css, const TFormatBox *Parent, bool Made) {
  List.Made = Made;
  List.ListType = GetIntParam(Css, paListTYPE, Parent);
  if (Css->GetParamFromCSS(paListStart).Code != kInheritFromLayout) {
    const std::string Start = Css->GetStrParamFromCSS(paListStart);
    char *End = nullptr;
    const long N = std::strtol(Start.c_str(), &End, 10);
    if (End != Start.c_str()) List.BeginNum = static_cast<int>(std::clamp(N, -32767L, 32767L));
  }
  List.CurNum = List.BeginNum - 1;
  TBoxStyleInfo S(&fStyles, false);
  S.Assign(List.BoxStyle);
  List.IndexWidth = Css->CalckParamWeight(paMARGINL) <= 6 ? deltaY(ListDefaultIndent(List.ListType)) : S.Margin.Left;
  if (Made || (Parent && Parent->FormatType() == fotFormatListLine)) S.Margin.Top = S.Margin.Bottom = 0;
  S.Padding.Left = List.IndexWidth;
  if (S.Margin.Left > 0) S.Margin.Left = std::max(0, S.Margin.Left - List.IndexWidth);
  List.BoxStyle = static_cast<TBoxStyleInfo *>(fStyles.AddStyle(&S));
}

void TCssDriver::AddBreak(TCssTag *Css, TFormatBox *Box) {
  auto Br = std::make_unique<TFormatInLineBR>(Css);
  Br->TextStyle = BuildTextStyle(Css);
  TFormatObj *B = Br.get();
  if (!Css->formatObj) Css->formatObj = B;
  Box->Add(std::move(Br));
  Place(Box, B);
  TableToBr = false;
}

void TCssDriver::AddInline(TFormatBox *Box, std::unique_ptr<TFormatInline> Obj, TCssTag *Css,
                           TTextStyleInfo *Style) {
  Obj->TextStyle = Style ? Style : BuildTextStyle(Css);
  LinkOf(Css, Obj.get());
  TFormatObj *O = Obj.get();
  Css->formatObj = O;
  Box->Add(std::move(Obj));
  Place(Box, O);
}

void TCssDriver::MakeFloatTable(TCssTag *Css) {
  // A floating block becomes a one-cell table laid out at its own size.
  Css->tagtype = htidTable;
  Css->VisType = voidtable;
  const struct {
    TCssParam Param;
    const char *Value;
  } Decls[] = {{pavalign, "TOP"}, {paMARGINT, "0"}, {paMARGINB, "0"}, {paMARGINL, "0"}, {paMARGINR, "0"},
               {paFONTSIZE, "12"}};
  for (const auto &D : Decls) {
    const int V = Css->strh->CreateText(D.Value);
    if (!Css->CheckAndAddParam(D.Param, V, kStyleAttrWeight)) Css->strh->DelPart(V);
  }
}

void TCssDriver::MakeInlineBlockTable(TCssTag *Css) {
  // The engine has no inline blocks: one of a width of its own stands as a
  // block floating left (a one-cell table of no spacing), at the top of the
  // line as "vertical-align: top" puts it; the next such block stands beside it.
  Css->tagtype = htidTable;
  Css->VisType = voidtable;
  for (const auto &[Param, Value] : {std::pair{pavalign, "TOP"}, std::pair{pafloat, "LEFT"},
                                     std::pair{paborderspacing, "0"}, std::pair{paCELLPADDING, "0"}}) {
    const int V = Css->strh->CreateText(Value);
    if (!Css->CheckAndAddParam(Param, V, kStyleAttrWeight)) Css->strh->DelPart(V);
  }
}

std::u16string TCssDriver::GetHrefByPos(const TFormatIMG &Img, int X, int Y, std::u16string &Alt) const {
  Alt.clear();
  if (fMaps.empty()) return {};
  std::u16string Name = TrimW(AttrW(Img.CssTag, "USEMAP"));
  if (!Name.empty() && Name[0] == u'#') Name.erase(0, 1);
  Name = UpperW(Name);
  for (const auto &[MapName, Areas] : fMaps) {
    if (UpperW(MapName) != Name) continue;
    for (const TImgArea &A : Areas)
      if (A.PointInReg(X, Y)) {
        Alt = A.alt;
        return A.href;
      }
    return {};
  }
  return {};
}

TFormatBox *TCssDriver::ContainingBox(TCssTag *Css) const {
  for (TCssTag *P = Css->CssParent; P; P = P->CssParent) {
    auto *Obj = static_cast<TFormatObj *>(P->formatObj);
    if (Obj && Obj->IsBox()) return static_cast<TFormatBox *>(Obj);
  }
  return fBody.get();
}

void TCssDriver::Place(TFormatBox *Box, TFormatObj *Obj) {
  if (Obj->FormatType() == fotFormatText) {
    if (Box->LastText == Obj) Box->LastSpace = Box->LSforLText;
    Box->LastText = Obj;
    Box->LSforLText = Box->LastSpace;
    Box->LastSpace = static_cast<TFormatText *>(Obj)->EndsWithSpace();
  } else if (Obj->IsLineBreak()) {
    Box->LastSpace = true;
  }
  if (fMeasurer) {
    SyncLayout();
    if (Obj->IsBox()) {
      static_cast<TFormatBox *>(Obj)->Reformat(false);
    } else if (Obj->FormatType() != fotFormatInputForm) {
      auto *I = static_cast<TFormatInline *>(Obj);
      I->BeforePlace(*fMeasurer);
      SetMetrics(*I);
      if (Box == Obj->Parent) Box->PlaceInline(I);
    }
  }
  if (fView) fView->Placed(Obj);
}

TTextStyleInfo *TCssDriver::BuildTextStyle(TCssTag *Css) {
  const bool Inline = Css->VisType == voidtext || Css->VisType == voidImg || Css->VisType == voidbr ||
                      Css->VisType == voidinput;
  return BuildTextStyle(Css, StyleSource(Css), Inline);
}

void TCssDriver::LinkOf(TCssTag *Css, TFormatInline *Obj) {
  if (LastFreeAncher) {
    const int I = LastFreeAncher->DtdTag ? LastFreeAncher->DtdTag->getparam("ID") : -1;
    const int N = LastFreeAncher->DtdTag ? LastFreeAncher->DtdTag->getparam("NAME") : -1;
    if (I >= 0) Obj->Anchor = DocValueW(LastFreeAncher->DtdTag, I, Charsets);
    else if (N >= 0) Obj->Anchor = DocValueW(LastFreeAncher->DtdTag, N, Charsets);
    LastFreeAncher = nullptr;
  }
  TCssTag *A = Css->CssParent;
  while (A && A->tagtype != htidA) A = A->CssParent;
  if (!A && Obj->Anchor.empty()) return;
  Obj->UrlId = fUrls.GetUrlId(A ? TrimW(AttrW(A, "HREF")) : u"", A ? AttrW(A, "TITLE") : u"", Obj->Anchor);
}

void TCssDriver::MakeLayoutObj(TCssTag *Css) {
  if (Css->DisplayNone) return;  // hidden with its content: pre-headers, blocks for another screen
  if (EditMode) {
    // The editor's document stays flat: blocks give at most a line break,
    // and only after text.
    switch (Css->VisType) {
      case voidtext: case voidImg: case voidbr: case voidinput: break;
      case voidbox: case voidtable: case voidlist: case voidlistline: case voidboxLine: case voidListBox:
      case voidListBoxLine: case voidQuote:
        if (TableToBr) AddBreak(Css, fBody.get());
        return;
      default: return;
    }
  } else if (Css->DtdTag &&
             (Css->DtdTag->getparam("ID") >= 0 || (Css->tagtype == htidA && Css->DtdTag->getparam("NAME") >= 0))) {
    LastFreeAncher = Css;
  }
  if (WaitClose) return;  // made when the waited table closes
  TFormatBox *Box = ContainingBox(Css);
  if (Css->tagtype == htidCOL || Css->tagtype == htidCOLGROUP) {
    if (Box->FormatType() == fotFormatTable) AddTableColumns(Css, static_cast<TFormatTable &>(*Box));
    return;
  }
  switch (Css->VisType) {
    case voidtext: MakeTextRun(Css); break;
    case voidinline:
      if (Css->tagtype == htidA) {
        // A link colour the A declares itself is its text colour.
        const int Link = Css->SeekParametr(paLINK);
        if (Link >= 0 && Css->SeekParametr(paCOLOR) < 0) {
          const int V = Css->strh->CreateText(Css->GetTextValue(Link));
          if (!Css->CheckAndAddParam(paCOLOR, V, Css->GetParamWeight(Link))) Css->strh->DelPart(V);
        }
      }
      OpenInlineEdge(Css, Box);
      break;
    case voidbr: AddBreak(Css, Box); break;
    case voidbox: {
      bool Clears = false;
      if (Css->GetParamFromCSS(pafloat).Code != kInheritFromLayout &&
          ParseFloat(Css->GetStrParamFromCSS(pafloat)) != 0) {
        MakeFloatTable(Css);
      } else if (Css->tagtype != htidTable && SizedInlineBlock(*Css)) {
        MakeInlineBlockTable(Css);
        fInlineBlockParent = Css->CssParent;
      } else if (fInlineBlockParent && fInlineBlockParent == Css->CssParent) {
        Clears = true;
        fInlineBlockParent = nullptr;
      }
      AddBox(Css, Box);
      if (Clears && Css->formatObj) static_cast<TFormatBox *>(Css->formatObj)->ClearsFloats = true;
      if (Css->VisType == voidtable) StartWaiting(Css);
      break;
    }
    case voidlistline:
      if (Box->FormatType() != fotFormatList) MakeStrayItemList(Css, Box);
      AddBox(Css, Box);
      break;
    case voidboxLine: {
      // In pixels either side makes an inline box of that size; else a block box.
      TLenght W, H;
      const int Wi = Css->DtdTag ? Css->DtdTag->getparam("WIDTH") : -1;
      const int Hi = Css->DtdTag ? Css->DtdTag->getparam("HEIGHT") : -1;
      if (Wi >= 0) ParseCssLength(Css->DtdTag->ParamValue(Wi), 0, W);
      if (Hi >= 0) ParseCssLength(Css->DtdTag->ParamValue(Hi), 0, H);
      if (W.typbw != fsPX && H.typbw != fsPX) {
        AddBox(Css, Box);
        break;
      }
      for (TLenght *L : {&W, &H}) L->value = std::clamp(L->value, -32767.0, 32767.0);
      auto Inl = std::make_unique<TFormatInlineBox>(Css);
      TFormatBoxInLine *Inner = Inl->fBox.get();
      Inner->Ctx = &Layout;
      Inner->BoxWidth = W;
      Inner->BoxHeight = H;
      Inner->TextStyle = BuildTextStyle(Css);
      Inner->BoxStyle = BuildBoxStyle(Css, Box);
      AddInline(Box, std::move(Inl), Css);
      Css->formatObj = Inner;  // the element's content goes into the inner box
      break;
    }
    case voidtable:
      AddBox(Css, Box);
      StartWaiting(Css);
      break;
    case voidlist:
      AddBox(Css, Box);
      break;
    case voidtcell:
      if (Box->FormatType() == fotFormatTable) AddBox(Css, Box);
      break;
    case voidQuote: MakeQuote(Css, Box); break;
    case voidinput:
      if (EditMode || !NoControls) MakeControl(Css, Box);
      break;
    case voidListBox: MakeSelect(Css); break;
    case voidListBoxLine: AddOption(Css); break;
    case voidImg: {
      auto Img = std::make_unique<TFormatIMG>(Css);
      // The source with its references decoded, no-break spaces as blanks,
      // white space collapsed and its ends trimmed.
      const int S = Css->DtdTag ? Css->DtdTag->getparam("SRC") : -1;
      const std::u16string Raw = S < 0 ? std::u16string()
                                       : TDocTextBuffer::StrToWStr(Css->DtdTag->ParamValue(S),
                                                                   LangToXlat(lnidDefault, Charsets), true);
      std::u16string Src;
      for (char16_t C : Raw) {
        const bool Blank = C == 0xA0 || C == u' ' || C == u'\t' || C == u'\n' || C == u'\r';
        if (!Blank) Src += C;
        else if (!Src.empty() && Src.back() != u' ') Src += u' ';
      }
      Img->Src = TrimW(Src);
      Img->Alt = AttrW(Css, "ALT");
      MeasureImageAttrs(*Img, Css, Box);
      Img->TextStyle = BuildTextStyle(Css);
      if (!EditMode && Img->TextStyle->float_ != 0) {
        // A floating image is placed by its float, at the box's left or right edge.
        const bool Left = Img->TextStyle->float_ == 1;
        LinkOf(Css, Img.get());
        AddInline(Box, std::make_unique<TFormatFloat>(std::move(Img), Left), Css);
        break;
      }
      // "display: block": the picture starts a line of its own and ends it. A
      // picture of no size stays on its line: until it comes (a blocked remote
      // one never does) it is the small icon of a missing picture.
      const bool Block = !EditMode && DeclaresDisplayBlock(*Css) && (Img->AttrWidth > 0 || Img->AttrHeight > 0);
      if (Block) {
        const TFormatObj *Last = Box->Objs.empty() ? nullptr : Box->Objs.back().get();
        if (Last && !Last->IsBox() && !Last->IsLineBreak()) AddLineEnd(Box, Css);
      }
      AddInline(Box, std::move(Img), Css);
      if (Block) AddLineEnd(Box, Css);
      break;
    }
    default: break;
  }
}

bool TCssDriver::StyleInlineEdge(TFormatInlineEdge &E, const TFormatBox *Box) {
  TCssTag *Css = E.CssTag;
  const TBoxStyleInfo *S = BuildBoxStyle(Css, Box);
  auto Declared = [Css](const TSide &V, TCssParam L, TCssParam T, TCssParam R, TCssParam B) {
    return TSide{Declares(Css, L) ? std::max(0, V.Left) : 0, Declares(Css, T) ? std::max(0, V.Top) : 0,
                 Declares(Css, R) ? std::max(0, V.Right) : 0, Declares(Css, B) ? std::max(0, V.Bottom) : 0};
  };
  // An inline element's vertical margins take no room.
  E.Margin = Declared(S->Margin, paMARGINL, paMARGINT, paMARGINR, paMARGINB);
  E.Margin.Top = E.Margin.Bottom = 0;
  E.Border = Declared(S->border, paBorderLWIDTH, paBorderTWIDTH, paBorderRWIDTH, paBorderBWIDTH);
  E.Padding = Declared(S->Padding, paPADDINGL, paPADDINGT, paPADDINGR, paPADDINGB);
  // A hidden element keeps its room and paints nothing (its background is transparent already).
  E.BorderColour = Css->VisibilityHidden ? TSide{kTransparent, kTransparent, kTransparent, kTransparent} : S->brderCol;
  const std::int32_t Bk = const_cast<TBoxStyleInfo *>(S)->BkData()->Color;
  E.Background = Bk == static_cast<std::int32_t>(clNone) ? kTransparent : Bk;
  E.Block = UpperCaseAsciiA(TrimA(Css->GetStrParamFromCSS(paDISPLAY))) == "INLINE-BLOCK";
  E.Width = E.Opening ? E.Margin.Left + E.Border.Left + E.Padding.Left
                      : E.Margin.Right + E.Border.Right + E.Padding.Right;
  const TSide None;
  const bool Vertical = E.Border != None || (E.Background != kTransparent && E.Padding != None);
  return E.Margin != None || E.Border.Left > 0 || E.Border.Right > 0 || E.Padding.Left > 0 ||
         E.Padding.Right > 0 || Vertical;
}

void TCssDriver::OpenInlineEdge(TCssTag *Css, TFormatBox *Box) {
  // The editor's flat document keeps no boxes; an element reported again keeps its edge.
  if (EditMode || Css->DisplayNone || fOpenEdges.count(Css)) return;
  auto E = std::make_unique<TFormatInlineEdge>(Css, true);
  if (!StyleInlineEdge(*E, Box)) return;
  E->TextStyle = BuildTextStyle(Css);
  // A link's padding and border are part of the link (a button is clicked anywhere on it).
  const TCssTag *A = Css;
  while (A && A->tagtype != htidA) A = A->CssParent;
  if (A) E->UrlId = fUrls.GetUrlId(TrimW(AttrW(A, "HREF")), AttrW(A, "TITLE"), u"");
  TFormatInlineEdge *O = E.get();
  fOpenEdges[Css] = O;
  Box->Add(std::move(E));
  Place(Box, O);
}

void TCssDriver::CloseInlineEdge(TCssTag *Css) {
  const auto It = fOpenEdges.find(Css);
  if (It == fOpenEdges.end() || !It->second) return;
  const TFormatInlineEdge *Open = It->second;
  It->second = nullptr;  // closed: a later report makes no new edge
  TFormatBox *Box = Open->Parent;
  if (!Box) return;
  auto E = std::make_unique<TFormatInlineEdge>(Css, false);
  E->Open = Open;
  StyleInlineEdge(*E, Box);
  E->TextStyle = Open->TextStyle;
  E->UrlId = Open->UrlId;
  TFormatInlineEdge *O = E.get();
  Box->Add(std::move(E));
  Place(Box, O);
}

void TCssDriver::ResolveHeldSpace() {
  TCssTag *Held = fHeldSpace;
  if (!Held) return;
  fHeldSpace = nullptr;
  TDTDtag *N = Held->DtdTag;
  if (N->parent->Child(N->parent->ChildCount() - 1) != N && !Held->formatObj) MakeTextRun(Held, true);
}

struct TCssDriver::TLongRun {
  TCssTag *Css;
  TFormatBox *Box;
  TTextStyleInfo *Style;
  std::string Text;
  std::size_t At;
};

void TCssDriver::MakeTextRun(TCssTag *Css, bool Decided) {
  TFormatBox *Box = ContainingBox(Css);
  TTextStyleInfo *Style = BuildTextStyle(Css);
  std::string Text = Css->GetStrParamFromCSS(paTEXT);
  if (Text.size() > kRunPiece && Style->WSpace == twsNormal && !fBuild && !EditMode) {
    // A long text is prepared, measured and placed a piece at a time: a
    // load's slice may end between two pieces, and the reports after it wait
    // meanwhile. The editor keeps each text one run, as it edits it.
    fLongRun = std::make_unique<TLongRun>(TLongRun{Css, Box, Style, std::move(Text), 0});
    StepLongRun();
    return;
  }
  const std::string Prepared = PrepareRunText(Text, Style->WSpace, *Box);
  if (Prepared.empty()) return;
  TDTDtag *N = Css->DtdTag;
  if (!Decided && Prepared == " " && N && N->parent && N->parent->ChildCount() > 0 &&
      N->parent->Child(N->parent->ChildCount() - 1) == N) {
    // Whether the blank ends its parent is known only when the parser reports
    // again: a chunk may end right after it.
    fHeldSpace = Css;
    return;
  }
  AddTextRun(Css, Box, Style, Prepared);
}

bool TCssDriver::StepLongRun() {
  TLongRun &L = *fLongRun;
  while (L.At < L.Text.size()) {
    // A piece ends after a blank, where the line may break anyway; the
    // blanks after it collapse into that one as the piece is prepared.
    std::size_t End = L.At + kRunPiece;
    while (End < L.Text.size() && !IsBlank(L.Text[End])) ++End;
    End = std::min(End + 1, L.Text.size());
    const std::string Prepared = PrepareRunText(L.Text.substr(L.At, End - L.At), twsNormal, *L.Box);
    if (!Prepared.empty()) AddTextRun(L.Css, L.Box, L.Style, Prepared);
    L.At = End;
    if (L.At < L.Text.size() && Pause && Pause()) return false;
  }
  fLongRun.reset();
  return true;
}

void TCssDriver::AddTextRun(TCssTag *Css, TFormatBox *Box, TTextStyleInfo *Style, const std::string &Prepared) {
  if (Box->LastFreeSpace && Box->NeedRebildSpaceTxt && Prepared[0] != ' ') {
    // The lone blank before this text takes its width back.
    TFormatText *Held = Box->NeedRebildSpaceTxt;
    if (!Held->Parts.empty()) Held->Parts.back().partDX = Box->LastFreeSpaceLen;
    Box->LastFreeSpace = false;
    Box->NeedRebildSpaceTxt = nullptr;
    if (fMeasurer && Held->Lined && !Held->Parts.empty()) {
      Held->DelVisObj = static_cast<int>(Held->Parts.size()) - 1;
      Box->PlaceInline(Held);
    }
  }
  int Len = 0;
  const int Beg = fText.AddWString(Prepared, LangToXlat(static_cast<TLangsCode>(Style->lang), Charsets), Len);
  if (Len == 0) return;
  auto Run = std::make_unique<TFormatText>(Css, &fText, Beg, Len);
  Run->Charset = LangToCharset(static_cast<TLangsCode>(Style->lang), Charsets);
  AddInline(Box, std::move(Run), Css, Style);
  TableToBr = true;
}

void TCssDriver::MakeStrayItemList(TCssTag *Css, TFormatBox *&Box) {
  // A stray item gets a list of its own that takes its place among its
  // parent's children.
  TCssTag *Parent = Css->CssParent;
  auto *List = new TCssTag(this, nullptr, Css->DtdTag);
  List->tagtype = htidUL;
  List->VisType = voidlist;
  List->CssParent = Parent;
  bool Placed = false;
  if (Parent) {
    for (int i = 0; i < Parent->ChildCount() && !Placed; ++i)
      if (Parent->Child(i) == Css) {
        UniList().SetPtr(Parent->Cssobj, i, List);
        Placed = true;
      }
    if (!Placed) Parent->addobj(List);
  }
  List->addobj(Css);
  Css->CssParent = List;
  AddBox(List, Box, true);
  Box = static_cast<TFormatBox *>(List->formatObj);
}

void TCssDriver::MakeControl(TCssTag *Css, TFormatBox *Box) {
  std::unique_ptr<TFormatInline> Obj;
  switch (Css->tagtype) {
    case htidTEXTAREA: Obj = std::make_unique<TFormatInpMemo>(Css); break;
    case htidGrid: Obj = std::make_unique<TFormatInpGrid>(Css); break;
    case htidFORM: {
      // A form collects the controls inside it; it is not placed.
      auto Form = std::make_unique<TFormatInputForm>(Css);
      Form->TextStyle = BuildTextStyle(Css);
      Css->formatObj = Form.get();
      Box->Add(std::move(Form));
      return;
    }
    default:
      switch (ParseInputType(Css->GetStrParamFromCSS(paInpType))) {
        case IThidden: return;
        case ITpassword: Obj = std::make_unique<TFormatInpText>(Css, true); break;
        case ITcheckbox: Obj = std::make_unique<TFormatInpCheckBox>(Css); break;
        case ITradio: MakeRadio(Css, Box); return;
        case ITsubmit: Obj = std::make_unique<TFormatInpButton>(Css, ITsubmit); break;
        case ITreset: Obj = std::make_unique<TFormatInpButton>(Css, ITreset); break;
        case ITButton: Obj = std::make_unique<TFormatInpButton>(Css, ITButton); break;
        case ITimage: Obj = std::make_unique<TFormatInpImg>(Css); break;
        default: Obj = std::make_unique<TFormatInpText>(Css, false); break;
      }
  }
  AddInline(Box, std::move(Obj), Css);
}

void TCssDriver::MakeRadio(TCssTag *Css, TFormatBox *Box) {
  // Buttons of one name form a group led by the first; a button without a
  // name is a group of its own.
  std::u16string Name = AttrW(Css, "NAME");
  if (Name.empty()) Name = AttrW(Css, "ID");
  TFormatRadioLine *First = nullptr;
  if (!Name.empty())
    for (TFormatRadioLine *R : RadioList)
      if (R->FName == Name) {
        First = R;
        break;
      }
  auto Radio = std::make_unique<TFormatRadioLine>(Css, First, this);
  if (!First) RadioList.push_back(Radio.get());
  AddInline(Box, std::move(Radio), Css);
}

void TCssDriver::RemoveRadio(TFormatRadioLine *R) { std::erase(RadioList, R); }

void TCssDriver::MakeSelect(TCssTag *Css) {
  std::unique_ptr<TFormatInline> Select;
  if (UpperCaseAsciiA(Css->GetStrParamFromCSS(paMULTIPLE)) == "MULTIPLE")
    Select = std::make_unique<TFormatListBox>(Css);
  else
    Select = std::make_unique<TFormatComboBox>(Css);
  Select->TextStyle = BuildTextStyle(Css);
  Css->formatObj = Select.get();
  fUnplaced.push_back(std::move(Select));
  if (!WhoWait) {
    WhoWait = Css;
    WaitClose = true;
  } else {
    CompleteSelect(Css);
  }
}

void TCssDriver::CompleteSelect(TCssTag *Css) {
  auto *Select = static_cast<TFormatInputList *>(Css->formatObj);
  if (!Select) return;
  if (!Select->Formated)
    for (int i = 0; i < Css->ChildCount(); ++i)
      if (TCssTag *C = Css->Child(i); C && C->VisType == voidListBoxLine) AddOption(C);
  if (WhoWait == Css) {
    WhoWait = nullptr;
    WaitClose = false;
  }
  const auto It = std::find_if(fUnplaced.begin(), fUnplaced.end(), [&](const auto &P) { return P.get() == Select; });
  if (It == fUnplaced.end()) return;  // placed already
  std::unique_ptr<TFormatInline> Obj = std::move(*It);
  fUnplaced.erase(It);
  AddInline(ContainingBox(Css), std::move(Obj), Css);
}

void TCssDriver::AddOption(TCssTag *Css) {
  TCssTag *S = Css->CssParent;
  while (S && S->tagtype != htidSELECT) S = S->CssParent;
  if (!S || !S->formatObj) return;
  auto *Select = static_cast<TFormatInputList *>(S->formatObj);
  if (Select->Parent) return;  // complete: its options were taken
  const TLangsCode Lang = Select->TextStyle ? static_cast<TLangsCode>(Select->TextStyle->lang) : lnidDefault;
  TXLatTable *Table = LangToXlat(Lang, Charsets);
  auto Attr = [&](std::string_view Name) {
    const int I = Css->DtdTag ? Css->DtdTag->getparam(Name) : -1;
    return I < 0 ? std::u16string() : TDocTextBuffer::StrToWStr(Css->DtdTag->ParamValue(I), Table, true);
  };
  // An option submits its VALUE; the forms of our own templates name theirs
  // by LABEL, which stays the value of an option without a VALUE.
  const bool HasValue = Css->DtdTag && Css->DtdTag->getparam("VALUE") >= 0;
  Select->addline(Attr("BODY"), Attr(HasValue ? "VALUE" : "LABEL"), FlagSet(Css, paSELECTED));
}

void TCssDriver::MeasureQuote(TFormatQuote &Q) {
  if (!fMeasurer) return;
  const TPixelFont F = Q.TextStyle->PDtdFont ? Q.TextStyle->PDtdFont->FontHDC : TPixelFont{u"", 16};
  Q.PrefWidth = Q.PreWCLen > 0 ? fMeasurer->PrefixWidth(F, fText.Data() + Q.PreWCIndex, Q.PreWCLen) : 0;
  Q.PrefHeight = fMeasurer->PixelMetrics(F).Height;
  // The lines start after the prefix.
  TBoxStyleInfo S(&fStyles, false);
  S.Assign(Q.BoxStyle);
  S.Padding.Left = Q.PrefWidth;
  Q.BoxStyle = static_cast<TBoxStyleInfo *>(fStyles.AddStyle(&S));
}

void TCssDriver::MakeQuote(TCssTag *Css, TFormatBox *Box) {
  auto Quote = std::make_unique<TFormatQuote>(Css);
  TFormatQuote *Q = Quote.get();
  Q->Ctx = &Layout;
  Q->Buffer = &fText;
  StyleBox(*Q, Box, Box->Objs.empty());
  // Only a prefix of its own is shown; without one the prefix is empty.
  if (Css->SeekParametr(paTEXT) >= 0) {
    // The attribute's text runs up to the next attribute: blanks after its closing quote are not the prefix's.
    std::string Value = TrimA(Css->GetStrParamFromCSS(paTEXT));
    if (Value.size() >= 2 && (Value[0] == '"' || Value[0] == '\'') && Value.back() == Value[0])
      Value = Value.substr(1, Value.size() - 2);
    std::string Prefix = PrepareRunText(Value, twsNormal, TFormatBox(nullptr));
    if (Prefix == " ") Prefix.clear();
    Q->PreWCIndex = fText.AddWString(Prefix, LangToXlat(static_cast<TLangsCode>(Q->TextStyle->lang), Charsets),
                                     Q->PreWCLen);
  }
  MeasureQuote(*Q);
  Css->formatObj = Q;
  Box->Add(std::move(Quote));
  Place(Box, Q);
}

namespace {

// Every inline object of the body in document order (an inline box before
// its content); Visit answers false to stop.
template <typename F>
void ForEachInline(const TFormatBox *Body, F &&Visit) {
  if (!Body) return;
  std::vector<std::pair<const TFormatBox *, std::size_t>> Stack{{Body, 0}};
  while (!Stack.empty()) {
    auto &[Box, I] = Stack.back();
    if (I == Box->Objs.size()) {
      Stack.pop_back();
      continue;
    }
    TFormatObj *O = Box->Objs[I++].get();
    if (O->IsBox()) {
      Stack.emplace_back(static_cast<const TFormatBox *>(O), 0);
    } else if (O->FormatType() != fotFormatInputForm) {
      if (!Visit(static_cast<TFormatInline *>(O))) return;
      if (O->FormatType() == fotFormatInlBox) Stack.emplace_back(static_cast<TFormatInlineBox *>(O)->fBox.get(), 0);
    }
  }
}

template <typename F>
void ForEachInput(const TFormatBox *Body, F &&Visit) {
  ForEachInline(Body, [&](TFormatInline *O) {
    auto *In = dynamic_cast<TFormatInput *>(O);
    return !In || Visit(In);
  });
}

}  // namespace

int TCssDriver::InLineToChar(const TFormatInline *Obj) const {
  int Sum = 0;
  bool Found = false;
  ForEachInline(fBody.get(), [&](TFormatInline *O) {
    if (O == Obj) {
      Found = true;
      return false;
    }
    Sum += O->CharCount();
    return true;
  });
  return Found ? Sum : -1;
}

void TCssDriver::GetValues(std::vector<std::u16string> &Names, std::vector<std::u16string> &Values,
                           std::vector<std::u16string> *Types) const {
  ForEachInput(fBody.get(), [&](TFormatInput *In) {
    In->CollectValues(Names, Values, Types);
    return true;
  });
}

TFormatInput *TCssDriver::FindInput(const std::u16string &Name) const {
  TFormatInput *Found = nullptr;
  ForEachInput(fBody.get(), [&](TFormatInput *In) {
    if (SameTextNoCase(In->GetName(), Name)) Found = In;
    return Found == nullptr;
  });
  return Found;
}

bool TCssDriver::SetValue(const std::u16string &Name, const std::u16string &Value) {
  if (TFormatInput *In = FindInput(Name)) {
    In->SetValueW(Value);
    return true;
  }
  bool Done = false;
  ForEachInput(fBody.get(), [&](TFormatInput *In) {
    if (In->FormatType() == fotFormatInpGrid) Done = static_cast<TFormatInpGrid *>(In)->SetCellValue(Name, Value);
    return !Done;
  });
  return Done;
}

void TCssDriver::SetFocusControl(const std::u16string &Name, std::int32_t Color) {
  TFormatInput *In = FindInput(Name);
  if (!In) return;
  In->FocusColor = Color;
  if (In->Control) In->Control->SetColor(Color == -1 ? In->defcolor : Color);
  if (Color != -1 && fView) fView->FocusControl(In);
}

}  // namespace render
