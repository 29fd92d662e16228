#include "render/view/css_viewer.h"

#include <algorithm>
#include <fstream>
#include <unordered_map>

#include "platform/utf.h"
#include "render/layout/format_input.h"
#include "platform/message_loop.h"
#include "render/paint/screen_region.h"
#include "render/paint/visual_objects.h"
#include "render/paint/visual_tree.h"
#include "render/style/css_values.h"

namespace render {

namespace {

std::string UpperTrim(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.remove_suffix(1);
  std::string Out(S);
  for (char &c : Out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Out;
}

// Walks the boxes of the body depth first, calling Line for each line with
// its left and top, and OnBox for each box with the origin of the box it is
// placed in; a box for which OnBox answers false is passed over whole.
template <class F, class G>
void ForEachLine(TFormatBox &Box, int X, int Y, F &&Line, G &&OnBox) {
  if (!OnBox(Box, X, Y)) return;
  const int BX = X + Box.Left, BY = Y + Box.Top;
  std::size_t NextObj = 0;
  // Lines and child boxes come in document order: a child box sits between the lines around it.
  for (auto &L : Box.Lines) {
    while (NextObj < Box.Objs.size() && Box.Objs[NextObj]->IsBox() &&
           static_cast<TFormatBox &>(*Box.Objs[NextObj]).Top <= L->BegY) {
      ForEachLine(static_cast<TFormatBox &>(*Box.Objs[NextObj]), BX, BY, Line, OnBox);
      ++NextObj;
    }
    while (NextObj < Box.Objs.size() && !Box.Objs[NextObj]->IsBox()) ++NextObj;
    Line(*L, BX + L->BegX, BY + L->BegY);
    // An inline box's own content follows the line it stands on.
    for (const auto &P : L->parts)
      if (P.FormatInline && P.FormatInline->FormatType() == fotFormatInlBox)
        ForEachLine(*static_cast<TFormatInlineBox *>(P.FormatInline)->fBox, BX + P.X,
                    BY + L->BegY + L->BasLine - P.FormatInline->Baseline, Line, OnBox);
  }
  for (; NextObj < Box.Objs.size(); ++NextObj)
    if (Box.Objs[NextObj]->IsBox()) ForEachLine(static_cast<TFormatBox &>(*Box.Objs[NextObj]), BX, BY, Line, OnBox);
}

// The background colour a box declares itself, kTransparent without one.
std::int32_t OwnBackground(const TFormatBox &B) {
  if (!B.BoxStyle || !B.BoxStyle->HasBkData()) return kTransparent;
  const std::int32_t C = const_cast<TBoxStyleInfo *>(B.BoxStyle)->BkData()->Color;
  return C == clNone ? kTransparent : C;
}

// The box names a background picture of its own.
bool HasBackgroundPicture(const TFormatBox &B) {
  return B.BoxStyle && B.BoxStyle->HasBkData() && !const_cast<TBoxStyleInfo *>(B.BoxStyle)->BkData()->ImName.empty();
}

// A side of the box's border shows: it has a width and a colour.
bool HasBorder(const TFormatBox &B) {
  if (!B.BoxStyle) return false;
  const TSide &W = B.BoxStyle->border, &C = B.BoxStyle->brderCol;
  return (W.Left > 0 && C.Left != kTransparent) || (W.Top > 0 && C.Top != kTransparent) ||
         (W.Right > 0 && C.Right != kTransparent) || (W.Bottom > 0 && C.Bottom != kTransparent);
}

// An attribute value without the quotes around it.
std::string Unquote(std::string S) {
  if (S.size() >= 2 && (S.front() == '"' || S.front() == '\'') && S.back() == S.front()) S = S.substr(1, S.size() - 2);
  return S;
}

}  // namespace

TCssViewer::TCssViewer(TScreenWindow *Window) : TDtdScreen(Window) { MakeEngine(); }

TCssViewer::~TCssViewer() {
  fDriver.reset();
  fParser.reset();
}

void TCssViewer::MakeEngine() {
  fDriver.reset();
  fParser = std::make_unique<TDTDparsing>();
  fParser->OnMetaUpdate = [this](TDTDparsing *, int I) { MetaUpdate(I); };
  fParser->OnBaseTagUpdate = [this](TDTDparsing *, TDTDtag *Base) {
    for (int i = 0; i < Base->ParamCount(); ++i)
      if (UpperTrim(Base->ParamName(i)) == "HREF") fBaseHref = Utf8ToUtf16(Unquote(Base->ParamValue(i)));
  };
  fDriver = std::make_unique<TCssDriver>(fParser.get(), this, &Window().Measurer());
  // The families a style names are looked up among the machine's.
  if (const auto Fonts = EngineFontFamilies(); !Fonts->Names.empty()) fDriver->SetFontList(Fonts->Names, Fonts->Generic, Fonts->Substitute);
  fDriver->Layout.WindowWidth = LayoutWidth();
  fDriver->Layout.WindowHeight = Window().ClientHeight();
  // A printing viewer lays out for the printable width with the colours its print setup keeps.
  fDriver->Printing = forprint;
  fDriver->Layout.PrintableWidth = LayoutWidth();
  fDriver->UseColorText = FPrnSetup.UseColorText != 0;
  fDriver->UseColorBkg = FPrnSetup.UseColorBkg != 0;
  fDriver->UseBorderColor = FPrnSetup.UseBorderColor != 0;
  fDriver->TableBorderWidth = FPrnSetup.TableBorderWidth;
  fDriver->SetZoom(XDelta, Ydelta);
  fDriver->Charsets = {FUserCharset, FDocCharset, FDefCharset, 0};
  fDriver->ControlFactory = fControlFactory;
  FormEvents.Sender = this;
  fDriver->FormEvents = &FormEvents;
}

void TCssViewer::SetControlFactory(TFormControlFactory *Factory) {
  fControlFactory = Factory;
  if (fDriver) fDriver->ControlFactory = Factory;
}

void TCssViewer::PlaceControls() {
  UpdateLines();
  const int H = Window().ClientHeight();
  for (const auto &R : fLines)
    for (const auto &P : R.Line->parts) {
      auto *In = dynamic_cast<TFormatInput *>(P.FormatInline);
      TFormControlWindow *W = In ? In->Window() : nullptr;
      if (!W) continue;
      // The control's bottom stands below the baseline by its descent.
      const int X = R.PartX(P) + (In->FormatType() == fotFormatRadioLine ? 1 : 0);
      const int Y = R.Y + R.Line->BasLine - In->Baseline - fTop;
      W->Move(X, Y);
      W->SetVisible(!forprint && Y + W->Height() > 0 && Y < H);
    }
}

void TCssViewer::FocusControl(TFormatInput *In) {
  UpdateLines();
  for (const auto &R : fLines)
    for (const auto &P : R.Line->parts)
      if (P.FormatInline == In) {
        if (R.Y < fTop || R.Y + R.Line->Height > fTop + Window().ClientHeight()) SetTextUpPos(R.Y);
        PlaceControls();
        if (In->Window() && In->Window()->Visible()) In->Window()->SetFocus();
        return;
      }
}

void TCssViewer::SetFocusControl(const std::u16string &Name, std::int32_t ExColor) {
  if (!fFocused) {
    waitFocusName = Name;
    waitFocusColor = ExColor;
    fFocusWaits = true;
    return;
  }
  fFocusWaits = false;
  if (!oldFocusName.empty() && oldFocusName != Name) fDriver->SetFocusControl(oldFocusName, -1);
  oldFocusName = Name;
  fDriver->SetFocusControl(Name, ExColor);
}

void TCssViewer::SetValue(const std::u16string &Name, const std::u16string &Value) { fDriver->SetValue(Name, Value); }

void TCssViewer::GetValues(std::vector<std::u16string> &Names, std::vector<std::u16string> &Values,
                           std::vector<std::u16string> &Types) {
  fDriver->GetValues(Names, Values, &Types);
}

TFormatInput *TCssViewer::FocusControlAt(int I) const {
  if (I < 0 || I >= FocusCount() || ObjForPer[I].empty()) return nullptr;
  auto *In = dynamic_cast<TFormatInput *>(ObjForPer[I].front());
  return In && In->Window() ? In : nullptr;
}

void TCssViewer::fullclear(bool Load) {
  if (Load) {
    fBaseHref.clear();
    FDocCharset = csiddefault;
    SelPoint1 = SelPoint2 = {-1, true};
    OldLineCharSel1 = OldLineCharSel2 = -1;
    fCaretChar = -1;
  }
  ClearFind();
  ObjForPer.clear();
  PerimObj = -1;
  StopMouseSelTimer();
  oldFocusName.clear();  // the controls of the old document are gone
  // The lines go before the layout they point into, and again after the
  // display is cleared: that resets the scroll bar, whose window may call
  // back into SetTextUpPos and collect them anew.
  auto DropLines = [this] {
    fLines.clear();
    fMarkers.clear();
    fBackgrounds.clear();
    fInlineBoxes.clear();
    fLinesDirty = true;
    fTop = 0;
  };
  DropLines();
  MakeEngine();
  ClearDocument();
  DropLines();
  fKeepBar = false;
  fLayoutWaits = false;
  CurCharSum = 0;
  LastUpChar = -1;
}

void TCssViewer::GetData(const char *pc, int L) {
  fDriver->Charsets = {FUserCharset, FDocCharset, FDefCharset, 0};
  fParser->AddDate(pc, L);
  fDriver->TakeReports();
  fLinesDirty = true;
}

void TCssViewer::ClearRelation() { fParser->ClearReports(); }

bool TCssViewer::ResumeBuild() {
  fLinesDirty = true;
  if (!fDriver->Resume()) return false;
  LayOutWaiting();
  return true;
}

void TCssViewer::EndLoad() {
  fParser->EndLoadCloseTags();
  GetData(nullptr, 0);
  ClearRelation();
  fDriver->CloseBody();
  LayOutWaiting();
  UpdateLines();
}

bool TCssViewer::LoadFromFile(const std::string &FileName) {
  fullclear(true);
  std::ifstream In(FileName, std::ios::binary);
  if (!In) return false;
  std::string Line;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Line += "\r\n";
    GetData(Line.data(), static_cast<int>(Line.size()));
    ClearRelation();
  }
  EndLoad();
  return true;
}

void TCssViewer::ReloadDocument() {
  const int Top = TextUpPos();
  const std::string Bytes(fParser->GetHtmlText());
  fullclear(true);
  for (std::size_t i = 0; i < Bytes.size(); i += 2048) {
    const std::size_t N = std::min<std::size_t>(2048, Bytes.size() - i);
    GetData(Bytes.data() + i, static_cast<int>(N));
    ClearRelation();
  }
  EndLoad();
  SetTextUpPos(Top);
}

TCharSetsCode TCssViewer::CalckCharset() const {
  auto Usable = [](TCharSetsCode C) { return C != csiderror && C != csiddefault; };
  if (Usable(FUserCharset)) return FUserCharset;
  if (Usable(FDocCharset)) return FDocCharset;
  return FDefCharset;
}

void TCssViewer::SetUserCharsetStr(const std::string &S) {
  const TCharSetsCode C = CharsetByName(S);
  if (C != csiderror) FUserCharset = C;
}

void TCssViewer::SetDefCharSetStr(const std::string &S) {
  const TCharSetsCode C = CharsetByName(S);
  FDefCharset = C == csiderror ? csiddefault : C;
}

void TCssViewer::MetaUpdate(int Index) {
  if (Index < 0 || Index >= static_cast<int>(fParser->ParMetaNames.size()) ||
      Index >= static_cast<int>(fParser->ParMetaValues.size()))
    return;
  if (UpperTrim(fParser->ParMetaNames[Index]) != "CONTENT-TYPE" || ignore_source_charset) return;
  const std::string &Content = fParser->ParMetaValues[Index];
  const auto Eq = Content.find('=');
  if (Eq == std::string::npos) return;
  const TCharSetsCode C = CharsetByName(Content.substr(Eq + 1));
  FDocCharset = C == csiderror ? csiddefault : C;
  // The text after it, of the same piece of the document too, reads in it.
  fDriver->Charsets = {FUserCharset, FDocCharset, FDefCharset, 0};
}

void TCssViewer::SetTitleW(const std::u16string &T) {
  ftitleW = T;
  if (OnTitleChanged) OnTitleChanged(this, T);
}

void TCssViewer::SetDeltaSize(int V) {
  if (V == XDelta || V < 20 || V > 10000) return;
  XDelta = Ydelta = V;
  ReloadDocument();
}

void TCssViewer::Zoom(bool Hi) { SetDeltaSize(Hi ? XDelta * 110 / 100 : XDelta * 100 / 110); }

void TCssViewer::Placed(TFormatObj *) { fLinesDirty = true; }

void TCssViewer::UpdateLines() {
  if (!fLinesDirty) return;
  fLinesDirty = false;
  fLines.clear();
  fMarkers.clear();
  fBackgrounds.clear();
  fInlineBoxes.clear();
  CurCharSum = 0;
  // A table whose content is still being made shows once it is laid out.
  const TFormatBox *Building = fDriver->Building();
  if (TFormatBox *Body = fDriver->Body())
    ForEachLine(
        *Body, -Body->Left, -Body->Top,
        [this](TFormatLine &L, int X, int Y) {
          fLines.push_back({&L, X, Y, CurCharSum});
          CurCharSum += L.GetCountChars();
        },
        [this, Building](TFormatBox &B, int X, int Y) {
          if (&B == Building) return false;
          if (OwnBackground(B) != kTransparent || HasBorder(B) || HasBackgroundPicture(B))
            fBackgrounds.push_back({&B, X, Y});
          if (B.FormatType() == fotFormatListLine && static_cast<TFormatListLine &>(B).Marker)
            fMarkers.push_back({&B, X, Y});
          return true;
        });
  CollectInlineBoxes();
  RebuildFocusList();
  // After a full re-layout the character that was at the top comes back there.
  if (LastUpChar >= 0 && LastUpChar < CurCharSum) {
    const int L = LineOfChar(LastUpChar);
    LastUpChar = -1;
    if (L >= 0) SetTextUpPos(fLines[static_cast<std::size_t>(L)].Y);
  }
}

void TCssViewer::CollectInlineBoxes() {
  fInlineBoxes.clear();
  auto IsEdge = [](const TPartLineInLine &P) {
    return P.FormatInline && P.FormatInline->FormatType() == fotFormatInlEdge;
  };
  // The elements open at the end of each box's last line so far (a block
  // inside an element puts lines of its own between the element's).
  std::unordered_map<const TFormatBox *, std::vector<const TFormatInlineEdge *>> OpenIn;
  // An element's box begun on the line: its left, and whether the element starts there.
  struct TBegun {
    const TFormatInlineEdge *Edge;
    int Left;
    bool First;
  };
  std::vector<TBegun> Begun;
  for (const TLineRef &R : fLines) {
    const auto Found = OpenIn.find(R.Line->Parent);
    const bool Carried = Found != OpenIn.end() && !Found->second.empty();
    if (!Carried && std::none_of(R.Line->parts.begin(), R.Line->parts.end(), IsEdge)) continue;
    std::vector<const TFormatInlineEdge *> &Open = OpenIn[R.Line->Parent];
    const int Base = R.Y + R.Line->BasLine;
    auto Add = [&](const TBegun &B, int Right, bool Last) {
      const TFormatInlineEdge &E = *B.Edge;
      const int Top = Base - E.FontAscent - E.Padding.Top - E.Border.Top;
      const int Bottom = Base - E.FontAscent + E.FontHeight + E.Padding.Bottom + E.Border.Bottom;
      if (Right > B.Left) fInlineBoxes.push_back({&E, {B.Left, Top, Right, Bottom}, B.First, Last});
    };
    const int LineLeft = R.Line->parts.empty() ? R.X : R.PartX(R.Line->parts.front());
    int LineRight = LineLeft;
    for (const auto &P : R.Line->parts) LineRight = std::max(LineRight, R.PartX(P) + std::max(P.Width, P.partDX));
    Begun.clear();
    for (const TFormatInlineEdge *E : Open) Begun.push_back({E, LineLeft, false});
    for (const auto &P : R.Line->parts) {
      if (!IsEdge(P)) continue;
      const auto &E = static_cast<const TFormatInlineEdge &>(*P.FormatInline);
      if (E.Opening) {
        Begun.push_back({&E, R.PartX(P) + E.Margin.Left, true});
        continue;
      }
      const auto It = std::find_if(Begun.rbegin(), Begun.rend(), [&](const TBegun &B) { return B.Edge == E.Open; });
      if (It == Begun.rend()) continue;
      Add(*It, R.PartX(P) + std::max(P.Width, P.partDX) - E.Margin.Right, true);
      Begun.erase(std::next(It).base());
    }
    // What is still open goes on to the line's end, and on the next line.
    Open.clear();
    for (const TBegun &B : Begun) {
      Add(B, LineRight, false);
      Open.push_back(B.Edge);
    }
  }
}

void TCssViewer::RebuildFocusList() {
  ObjForPer.clear();
  int LastUrl = -2;
  for (const auto &R : fLines)
    for (const auto &P : R.Line->parts) {
      TFormatInline *I = P.FormatInline;
      // A control with a window and an image button are entries of their
      // own; a group of radio buttons is reached through its first button.
      if (auto *In = dynamic_cast<TFormatInput *>(I); In && (In->Window() || In->FormatType() == fotFormatInpImg)) {
        const bool Later = In->FormatType() == fotFormatRadioLine && static_cast<TFormatRadioLine *>(In)->MainRL;
        if (!Later) ObjForPer.push_back({I});
        LastUrl = -2;
        continue;
      }
      if (!I || I->UrlId < 0) continue;
      if (I->UrlId == LastUrl && !ObjForPer.empty()) {
        if (ObjForPer.back().back() != I) ObjForPer.back().push_back(I);
      } else {
        ObjForPer.push_back({I});
        LastUrl = I->UrlId;
      }
    }
  if (PerimObj >= static_cast<int>(ObjForPer.size())) PerimObj = -1;
}

int TCssViewer::TextLines() const {
  return static_cast<int>(
      std::count_if(fLines.begin(), fLines.end(), [](const TLineRef &R) { return R.Line->GetCountChars() > 1; }));
}

int TCssViewer::LineOfChar(int P) const {
  if (fLines.empty() || P < 0) return -1;
  auto It = std::upper_bound(fLines.begin(), fLines.end(), P,
                             [](int V, const TLineRef &R) { return V < R.FirstChar; });
  return static_cast<int>(It - fLines.begin()) - 1;
}

int TCssViewer::CharAtPoint(int X, int Y, bool *SecondHalf) const {
  if (fLines.empty()) return -1;
  std::size_t i = 0;
  while (i + 1 < fLines.size() && Y >= fLines[i].Y + fLines[i].Line->Height) ++i;
  bool Second = false;
  const int C = fLines[i].Line->GetCharOnX(X - fLines[i].X, Second);
  if (SecondHalf) *SecondHalf = Second;
  return fLines[i].FirstChar + C;
}

TFormatInline *TCssViewer::InlineAtPoint(int X, int Y) const {
  const TLineRef *R = nullptr;
  const TPartLineInLine *P = PartAtPoint(X, Y, &R);
  return P ? P->FormatInline : nullptr;
}

const TPartLineInLine *TCssViewer::PartAtPoint(int X, int Y, const TLineRef **Line) const {
  for (const auto &R : fLines) {
    if (Y < R.Y || Y >= R.Y + R.Line->Height) continue;
    for (const auto &P : R.Line->parts)
      if (X >= R.PartX(P) && X < R.PartX(P) + std::max(P.Width, P.partDX)) {
        if (Line) *Line = &R;
        return &P;
      }
  }
  return nullptr;
}

bool TCssViewer::GetIdClassObj(int X, int Y, std::u16string &Id, std::u16string &Clas, int &XO, int &YO, int &WO,
                               int &HO) {
  UpdateLines();
  const TLineRef *R = nullptr;
  const TPartLineInLine *P = PartAtPoint(X, Y + fTop, &R);
  if (!P || !P->FormatInline || !P->FormatInline->CssTag) return false;
  const TFormatInline &I = *P->FormatInline;
  XO = R->PartX(*P);
  WO = std::max(P->Width, P->partDX);
  HO = I.Height > 0 ? std::min(I.Height, R->Line->Height) : R->Line->Height;
  YO = R->Y + std::max(0, R->Line->BasLine - I.Baseline) - fTop;
  Id.clear();
  Clas.clear();
  auto Trim = [](std::u16string S) {
    while (!S.empty() && S.front() <= u' ') S.erase(S.begin());
    while (!S.empty() && S.back() <= u' ') S.pop_back();
    return S;
  };
  for (const TCssTag *T = I.CssTag; T && (Id.empty() || Clas.empty()); T = T->CssParent) {
    if (Clas.empty()) Clas = Trim(TCssDriver::AttrW(T, "CLASS"));
    if (Id.empty()) Id = Trim(TCssDriver::AttrW(T, "ID"));
  }
  return true;
}

bool TCssViewer::GotoAnchor(const std::u16string &S) {
  UpdateLines();
  for (const auto &R : fLines)
    for (const auto &P : R.Line->parts)
      if (P.FormatInline && !P.FormatInline->Anchor.empty() &&
          (P.FormatInline->Anchor == S || u"#" + P.FormatInline->Anchor == S)) {
        SetTextUpPos(R.Y);
        return true;
      }
  return false;
}

void TCssViewer::CheckShowFillScr() {
  if (!Fhide || !ShowFillScr) return;
  const TFormatBox *Body = fDriver->Body();
  if (!Body || Body->Top + Body->YinLine <= Window().ClientHeight()) return;
  Fhide = false;
  SetTextUpPos(fTop);
  Window().Invalidate({0, 0, Window().ClientWidth(), Window().ClientHeight()});
}

int TCssViewer::DocHeight() const {
  const TFormatBox *Body = fDriver->Body();
  int H = Body ? std::max(Body->VisHeight, Body->ContentHeight) : 0;
  if (!fLines.empty()) H = std::max(H, fLines.back().Y + fLines.back().Line->Height);
  return H;
}

void TCssViewer::SetTextUpPos(int Y) {
  UpdateLines();
  const int Height = DocHeight(), Page = Window().ClientHeight();
  const int Top = std::clamp(Y, 0, std::max(0, Height - Page));
  const bool Moved = Top != fTop;
  fTop = Top;
  if (Moved) PlaceControls();
  // The bar shows only while the document is taller than the window.
  const int Width = Window().ClientWidth();
  Window().SetScrollBar(true, std::max(0, Height - 1), Page, fTop, fKeepBar ? stAll : stifneed);
  if (Moved) Window().Invalidate({0, 0, Window().ClientWidth(), Page});
  if (Window().ClientWidth() == Width || fFitting || forprint) return;
  // The bar came or went: the document is laid out now for the width the
  // window has beside it.
  fFitting = true;
  LayOutForWindow(Window().ClientWidth(), Window().ClientHeight());
  if (Window().ClientWidth() != fDriver->Layout.WindowWidth) {
    // Its height at the new width takes the bar back: the bar stays, and the
    // document is laid out beside it.
    fKeepBar = true;
    SetTextUpPos(fTop);
    LayOutForWindow(Window().ClientWidth(), Window().ClientHeight());
  }
  fFitting = false;
}

void TCssViewer::LayOutWaiting() {
  if (fLayoutWaits && !fDriver->Busy()) LayOutForWindow(fDriver->Layout.WindowWidth, fDriver->Layout.WindowHeight);
}

void TCssViewer::SetScreenBar(bool Vertical, TScrollType Kind, int Max, int Pos, int Page) {
  if (!Vertical) TDtdScreen::SetScreenBar(Vertical, Kind, Max, Pos, Page);
}

void TCssViewer::LayOutForWindow(int Width, int Height) {
  const int OldW = fDriver->Layout.WindowWidth, OldH = fDriver->Layout.WindowHeight;
  fDriver->Layout.WindowWidth = Width;
  fDriver->Layout.WindowHeight = Height;
  if (OldW != Width || (OldH != Height && NeedVerticalResizeReformat) || fLayoutWaits) {
    if (fDriver->Busy()) {
      // The elements still waiting are styled and placed in the load's
      // slices; the whole document is laid out anew once they are.
      fLayoutWaits = true;
      return;
    }
    fLayoutWaits = false;
    // The first visible line's first character comes back to the top.
    const int First = static_cast<int>(WndProc(EM_GETFIRSTVISIBLELINE, 0, 0));
    const int C = static_cast<int>(WndProc(EM_LINEINDEX, static_cast<WPARAM>(First), 0));
    LastUpChar = C > 0 ? C : -1;
    int S1 = -1, S2 = -1;
    GetSelectPoint(S1, S2);
    fDriver->ReFormatAllObjs();
    fLinesDirty = true;
    if (LastUpChar < 0) fTop = 0;
    UpdateLines();
    SetTextUpPos(fTop);
    if (S1 >= 0) SetSel(S1, S2);
  } else {
    // The page of the bar follows the window's height.
    SetTextUpPos(fTop);
  }
}

std::u16string TCssViewer::LinkOf(const TFormatInline *I) const {
  if (!I || I->UrlId < 0) return {};
  std::u16string Url, Anchor, Title;
  fDriver->Urls().GetUrlStr(I->UrlId, Url, Anchor, Title);
  return Url;
}

std::u16string TCssViewer::SelectionLink() const {
  if (PerimObj < 0 || PerimObj >= FocusCount()) return {};
  return LinkOf(ObjForPer[PerimObj].front());
}

void TCssViewer::ClickAt(int X, int Y) {
  UpdateLines();
  TFormatInline *I = InlineAtPoint(X, Y + fTop);
  if (!I) {
    if (OnEmptyClick) OnEmptyClick(this, mbLeft);
    return;
  }
  std::u16string Target, Text;
  if (I->FormatType() == fotFormatInpImg) {
    auto *Button = static_cast<TFormatInpImg *>(I);
    Button->OnClick();
    // The click may have reloaded or cleared the document.
    UpdateLines();
    for (int e = 0; e < FocusCount(); ++e)
      if (ObjForPer[static_cast<std::size_t>(e)].front() == Button) {
        FocusEntry(static_cast<WPARAM>(e), 0);
        Window().Invalidate({0, 0, Window().ClientWidth(), Window().ClientHeight()});
        break;
      }
    // An image button inside a link is that link's too.
    if (InlineAtPoint(X, Y + fTop) != Button) return;
  }
  if (I->FormatType() == fotFormatIMG) {
    auto *Img = static_cast<TFormatIMG *>(I);
    Target = MapAreaAt(*Img, X, Y, Text);
    if (Target.empty()) Text = Img->Alt;
  }
  if (Target.empty()) {
    Target = LinkOf(I);
    if (Text.empty()) Text = I->GetTextW(1, I->CharCount());
  }
  if (Target.empty()) {
    if (OnEmptyClick) OnEmptyClick(this, mbLeft);
    return;
  }
  bool Handled = false;
  if (GotoAnchor(u"#" + Target.substr(1))) {
    if (OnHotSpotClickEx) OnHotSpotClickEx(this, Target, Text, true, Handled);
    return;
  }
  if (OnHotSpotClick) OnHotSpotClick(this, Target, Handled);
  if (OnHotSpotClickEx) OnHotSpotClickEx(this, Target, Text, false, Handled);
}

std::u16string TCssViewer::MapAreaAt(const TFormatIMG &Img, int X, int Y, std::u16string &Alt) const {
  Alt.clear();
  // The areas of an image map are in the picture's own coordinates.
  const TLineRef *R = nullptr;
  const TPartLineInLine *P = PartAtPoint(X, Y + fTop, &R);
  if (!P || P->FormatInline != &Img) return {};
  const int IX = X - R->PartX(*P) - Img.BorderL;
  const int IY = Y + fTop - (R->Y + std::max(0, R->Line->BasLine - Img.myheight)) - Img.BorderT;
  return fDriver->GetHrefByPos(Img, IX, IY, Alt);
}

void TCssViewer::RightClick() {
  if (OnEmptyClick) OnEmptyClick(this, mbRight);
}

int TCssViewer::FocusEntry(WPARAM W, LPARAM L) {
  UpdateLines();
  const int N = FocusCount();
  long long Index = static_cast<long long>(static_cast<std::intptr_t>(W));
  if (Index >= 0) {
    if (Index >= N) Index = N - 1;
  } else {
    Index = (PerimObj < 0 ? (L > 0 ? -1 : N) : PerimObj) + static_cast<long long>(L);
  }
  if (Index < 0 || Index >= N) return -1;
  PerimObj = static_cast<int>(Index);
  if (TFormatInput *In = FocusControlAt(PerimObj)) {
    FocusControl(In);
    return 1;
  }
  // The focused link or image button comes into view; a link's first
  // character takes the caret and the selection goes.
  const TFormatInline *First = ObjForPer[static_cast<std::size_t>(PerimObj)].front();
  for (const auto &R : fLines) {
    int G = R.FirstChar;
    for (const auto &P : R.Line->parts) {
      if (P.FormatInline == First) {
        if (R.Y < fTop || R.Y + R.Line->Height > fTop + Window().ClientHeight()) SetTextUpPos(R.Y);
        if (First->FormatType() != fotFormatInpImg) {
          if (OldLineCharSel1 >= 0) SetSelect({-1, true}, {-1, true});
          fCaretChar = G;
        }
        Window().Invalidate({0, 0, Window().ClientWidth(), Window().ClientHeight()});
        return 1;
      }
      G += P.partcount;
    }
  }
  return 1;
}

namespace {

// The top of a run on its line: on the baseline, lowered (sub) or raised
// (super) by its shift, as the line's height was measured.
int RunTop(const TFormatLine &L, const TFormatInline &T) { return L.BasLine - T.Baseline - BaselineShift(T); }

}  // namespace

void TCssViewer::PaintDocument(TCanvas &C) {
  PaintRange(C, fTop, Window().ClientHeight(), Window().ClientWidth(), 0, 0, nullptr);
  if (!forprint) PlaceControls();
}

void TCssViewer::PaintRange(TCanvas &C, int Top, int Height, int Width, int DX, int DY,
                            const std::function<bool(const TFormatLine *)> &Skip) {
  UpdateLines();
  const int Bottom = Top + Height;
  const TRect Clip{DX, DY, DX + Width, DY + Height};
  // Borders and backgrounds of boxes, outer first: each box's border, then
  // its background inside the border; the body's background fills the whole view.
  for (const auto &B : fBackgrounds) {
    const TFormatBox &Box = *B.Item;
    const int X0 = DX + B.X + Box.Left, Y0 = B.Y + Box.Top - Top + DY;
    const int W = Box.VisWidth, H = std::max(Box.VisHeight, Box.ContentHeight);
    const bool Body = Box.FormatType() == fotFormatBody;
    const std::int32_t Bk = OwnBackground(Box);
    auto Fill = [&](TRect R) {
      R = {std::max(R.Left, Clip.Left), std::max(R.Top, Clip.Top), std::min(R.Right, Clip.Right),
           std::min(R.Bottom, Clip.Bottom)};
      if (Bk != kTransparent && R.Right > R.Left && R.Bottom > R.Top) C.FillRect(R, static_cast<TColor>(Bk));
    };
    if (Body) Fill(Clip);
    TRect Inside{X0, Y0, X0 + W, Y0 + H};
    if (Box.BoxStyle && W > 0 && H > 0) {
      const TSide &Bd = Box.BoxStyle->border;
      PaintBoxBorder(C, Bd, Box.BoxStyle->brderCol, W, H,
                     {Clip.Left - X0, Clip.Top - Y0, Clip.Right - X0, Clip.Bottom - Y0}, X0, Y0,
                     Box.BoxStyle->brderStyle);
      Inside = {X0 + Bd.Left, Y0 + Bd.Top, X0 + W - Bd.Right, Y0 + H - Bd.Bottom};
    }
    if (!Body) Fill(Inside);
    if (HasBackgroundPicture(Box))
      PaintBackgroundPicture(C, Box, Body ? Clip : Inside, IntersectRects(Body ? Clip : Inside, Clip));
  }
  // The boxes of inline elements: each one's border, then its background inside it.
  for (const auto &B : fInlineBoxes) {
    if (B.Box.Bottom <= Top || B.Box.Top >= Bottom) continue;
    const TFormatInlineEdge &E = *B.Edge;
    // A box broken over lines has its left border where it starts, its right one where it ends.
    const TSide Bd{B.First ? E.Border.Left : 0, E.Border.Top, B.Last ? E.Border.Right : 0, E.Border.Bottom};
    const int X0 = DX + B.Box.Left, Y0 = B.Box.Top - Top + DY, W = B.Box.Right - B.Box.Left,
              H = B.Box.Bottom - B.Box.Top;
    PaintBoxBorder(C, Bd, E.BorderColour, W, H, {Clip.Left - X0, Clip.Top - Y0, Clip.Right - X0, Clip.Bottom - Y0},
                   X0, Y0);
    const TRect In = IntersectRects({X0 + Bd.Left, Y0 + Bd.Top, X0 + W - Bd.Right, Y0 + H - Bd.Bottom}, Clip);
    if (E.Background != kTransparent && In.Right > In.Left && In.Bottom > In.Top)
      C.FillRect(In, static_cast<TColor>(E.Background));
  }
  for (const auto &R : fLines) {
    if (R.Y + R.Line->Height <= Top) continue;
    if (R.Y >= Bottom) break;
    if (Skip && Skip(R.Line)) continue;
    const int LY = R.Y - Top + DY;
    // A run's own background lies behind its part, the selection's over it.
    for (const auto &P : R.Line->parts) {
      const TFormatInline *I = P.FormatInline;
      if (!I || I->FormatType() != fotFormatText || !I->TextStyle) continue;
      const std::int32_t Bk = I->TextStyle->ColorBkg;
      if (Bk == kTransparent || Bk == clNone) continue;
      const int X0 = DX + R.PartX(P), X1 = X0 + std::max(P.Width, P.partDX), Y0 = LY + RunTop(*R.Line, *I);
      const TRect B{std::max(X0, Clip.Left), std::max(Y0, Clip.Top), std::min(X1, Clip.Right),
                    std::min(Y0 + I->Height, Clip.Bottom)};
      if (B.Right > B.Left && B.Bottom > B.Top) C.FillRect(B, static_cast<TColor>(Bk));
    }
    // Search hits show on a background of their own, the selection over them.
    if (fShowHits && !forprint && !fmSelectBeg.empty()) {
      const int LineEnd = R.FirstChar + R.Line->GetCountChars();
      auto It = std::upper_bound(fmSelectBeg.begin(), fmSelectBeg.end(), R.FirstChar);
      if (It != fmSelectBeg.begin()) --It;
      for (; It != fmSelectBeg.end() && *It < LineEnd; ++It) {
        const std::size_t k = static_cast<std::size_t>(It - fmSelectBeg.begin());
        const int A = std::max(*It, R.FirstChar) - R.FirstChar;
        const int B = std::min(*It + fmSelectLen[k], LineEnd) - R.FirstChar;
        if (B <= A) continue;
        const int XA = R.Line->PointFromChar(A), XB = R.Line->PointFromChar(B);
        const int Right = XB >= 0 ? XB : R.Line->BegX + R.Line->CurWidth();
        if (XA >= 0 && Right > XA)
          C.FillRect({DX + R.BoxX(XA), LY, DX + R.BoxX(Right), LY + R.Line->Height},
                     static_cast<TColor>(SelTypeToColorB(2, 0, 0)));
      }
    }
    // The selection's background behind the selected characters.
    if (OldLineCharSel1 >= 0 && OldLineCharSel1 < R.FirstChar + R.Line->GetCountChars() &&
        OldLineCharSel2 >= R.FirstChar && !forprint) {
      const int A = std::max(OldLineCharSel1 - R.FirstChar, 0);
      const int B = std::min(OldLineCharSel2 - R.FirstChar, R.Line->GetCountChars() - 1);
      const int XA = R.Line->PointFromChar(A), XB = R.Line->PointFromChar(B + 1);
      const int Right = XB >= 0 ? XB : R.Line->BegX + R.Line->CurWidth();
      if (XA >= 0 && Right > XA)
        C.FillRect({DX + R.BoxX(XA), LY, DX + R.BoxX(Right), LY + R.Line->Height}, ColorToRGB(clHighlight));
    }
    for (std::size_t k = 0; k < R.Line->parts.size(); ++k) {
      const TPartLineInLine &P = R.Line->parts[k];
      // A printed page shows pictures of the controls in place of their windows.
      if (auto *In = dynamic_cast<TFormatInput *>(P.FormatInline); In && forprint && In->mywidth > 0) {
        C.SetClipRect(Clip);
        PaintFormControl(C, *In, DX + R.PartX(P), LY + R.Line->BasLine - In->Baseline);
        C.ResetClip();
        continue;
      }
      if (!P.FormatInline || P.FormatInline->FormatType() != fotFormatText) continue;
      auto *T = static_cast<TFormatText *>(P.FormatInline);
      const int Y = LY + RunTop(*R.Line, *T);
      std::u16string S = T->GetTextW(P.partfirst, P.partcount);
      while (!S.empty() && S.back() == u' ') S.pop_back();
      if (S.empty()) continue;
      const TColor Color = T->TextStyle ? static_cast<TColor>(T->TextStyle->color) : TextColor;
      if (Color == static_cast<TColor>(kTransparent)) continue;  // hidden or transparent text keeps only its place
      const TPixelFont F = T->Font();
      C.TextRun(DX + R.PartX(P), Y, F, S.data(), static_cast<int>(S.size()), Color, 0, Clip);
      const TDtdFontWin *Fw = T->TextStyle ? T->TextStyle->PDtdFont : nullptr;
      if (!Fw || !(Fw->Underline || Fw->Overline || Fw->lineThrough)) continue;
      // The lines of text-decoration: under the baseline, over the run and
      // through its middle; they go on over the blank to the next part of
      // the same decoration on the line.
      int X1 = DX + R.PartX(P) + Window().Measurer().PrefixWidth(F, S.data(), static_cast<int>(S.size()));
      if (k + 1 < R.Line->parts.size()) {
        const TFormatInline *N = R.Line->parts[k + 1].FormatInline;
        const TDtdFontWin *Nf = N && N->FormatType() == fotFormatText && N->TextStyle ? N->TextStyle->PDtdFont : nullptr;
        if (Nf && Nf->Underline == Fw->Underline && Nf->Overline == Fw->Overline && Nf->lineThrough == Fw->lineThrough)
          X1 = DX + R.PartX(R.Line->parts[k + 1]);
      }
      const int X0 = DX + R.PartX(P), Thick = std::max(1, T->Height / 14);
      if (Fw->Underline) C.WideHorzLine(X0, Y + T->Baseline + 1, X1 - 1, Thick, Color);
      if (Fw->Overline) C.WideHorzLine(X0, Y, X1 - 1, Thick, Color);
      if (Fw->lineThrough) C.WideHorzLine(X0, Y + T->Baseline - T->Baseline * 3 / 10, X1 - 1, Thick, Color);
    }
    // A line of a quote box shows the quote's prefix in the padding before it.
    if (R.Line->Parent && R.Line->Parent->FormatType() == fotFormatQuote) {
      const auto &Q = static_cast<const TFormatQuote &>(*R.Line->Parent);
      const std::u16string Prefix = Q.Prefix();
      if (!Prefix.empty() && Q.TextStyle && Q.TextStyle->PDtdFont) {
        int PX = 0, PY = 0;
        Q.PrefixPlace(*R.Line, PX, PY);
        // PrefixPlace answers in the coordinates of the quote's parent.
        const int X = R.X - R.Line->BegX - Q.Left + PX;
        const TPixelFont &F = Q.TextStyle->PDtdFont->FontHDC;
        const int Ascent = Window().Measurer().PixelMetrics(F).Ascent;
        C.TextRun(DX + X, LY + R.Line->BasLine - Ascent, F, Prefix.data(), static_cast<int>(Prefix.size()), TextColor,
                  0, Clip);
      }
    }
  }
  // The markers of list items: discs, circles and squares, or their texts.
  for (const auto &M : fMarkers) {
    const TListMarker &K = *static_cast<const TFormatListLine *>(M.Item)->Marker;
    const int X = DX + M.X + K.Left, Y = M.Y + K.Top - Top + DY;
    if (Y + K.Height <= DY || Y >= DY + Height || K.Width <= 0 || K.Height <= 0) continue;
    C.SetClipRect(Clip);
    if (K.Kind == 1 || K.Kind == 3) {
      C.Ellipse({X, Y, X + K.Width, Y + K.Height}, TextColor, K.Kind == 1 ? TextColor : kNoFill);
    } else if (K.Kind == 2) {
      C.FillRect({X, Y, X + K.Width, Y + K.Height}, TextColor);
    } else if (!K.Text.empty() && M.Item->TextStyle && M.Item->TextStyle->PDtdFont) {
      // A text marker is in its item's font, measured so.
      C.TextRun(X, Y, M.Item->TextStyle->PDtdFont->FontHDC, K.Text.data(), static_cast<int>(K.Text.size()), TextColor,
                0, Clip);
    }
    C.ResetClip();
  }
  if (!forprint) PaintFocusAndCaret(C, Top, DX, DY, Clip);
}

std::vector<TRect> TCssViewer::FocusFrameRects() const {
  std::vector<TRect> Out;
  if (!fFocused || PerimObj < 0 || PerimObj >= FocusCount()) return Out;
  const auto &Entry = ObjForPer[static_cast<std::size_t>(PerimObj)];
  const TFormatInline *First = Entry.front();
  if (FocusControlAt(PerimObj)) return Out;  // the control's own window shows its focus
  for (const auto &R : fLines)
    for (const auto &P : R.Line->parts) {
      const TFormatInline *I = P.FormatInline;
      if (!I || std::find(Entry.begin(), Entry.end(), I) == Entry.end()) continue;
      const int X = R.PartX(P);
      if (I->FormatType() == fotFormatInpImg) {
        // The button's picture: its bottom 4 pixels below the baseline.
        const auto *B = static_cast<const TFormatInpImg *>(I);
        const int Y = R.Y + std::max(0, R.Line->BasLine + 4 - B->myheight);
        Out.push_back({X, Y, X + B->mywidth, Y + B->myheight});
      } else if (I->FormatType() == fotFormatIMG) {
        const auto *Img = static_cast<const TFormatIMG *>(I);
        const int Y = R.Y + std::max(0, R.Line->BasLine - Img->myheight);
        Out.push_back({X, Y, X + Img->mywidth, Y + Img->myheight});
      } else {
        const int W = std::max(P.Width, P.partDX);
        if (W <= 0) continue;
        const int Y = R.Y + std::max(0, R.Line->BasLine - I->Baseline);
        Out.push_back({X, Y, X + W, Y + std::max(1, std::min(I->Height, R.Line->Height))});
      }
    }
  (void)First;
  return Out;
}

void TCssViewer::PaintFocusAndCaret(TCanvas &C, int Top, int DX, int DY, const TRect &Clip) {
  // The dotted focus frame, 2 pixels outside the framed parts, dots on a
  // checkerboard of the document so that they stay put while scrolling.
  const std::vector<TRect> Rects = FocusFrameRects();
  if (!Rects.empty()) {
    TScreenRegion Region;
    for (const TRect &R : Rects) Region.Add({R.Left - 2 + DX, R.Top - 2 - Top + DY, R.Right + 2 + DX, R.Bottom + 2 - Top + DY});
    const TColor Dot = TextColor;
    const int Parity = ((Top - DY - DX) % 2 + 2) % 2;
    Region.ForEachEdgePixel(Clip, [&](int X, int Y) {
      if ((X + Y + Parity) % 2 == 0) C.FillRect({X, Y, X + 1, Y + 1}, Dot);
    });
  }
  TRect Caret;
  if (fFocused && Caret_on && !fCaretBlinkHidden && CaretRect(Caret)) {
    const TRect R{Caret.Left + DX, Caret.Top - Top + DY, Caret.Right + DX, Caret.Bottom - Top + DY};
    const TRect In{std::max(R.Left, Clip.Left), std::max(R.Top, Clip.Top), std::min(R.Right, Clip.Right),
                   std::min(R.Bottom, Clip.Bottom)};
    if (In.Right > In.Left && In.Bottom > In.Top) C.FillRect(In, TextColor);
  }
}

void TCssViewer::FocusGained() {
  // The focus frame shows again where it is: coming back to the window
  // neither scrolls to the focused link nor drops the selection.
  fFocused = true;
  if (Caret_on && fCaretChar >= 0) CaretIntoView();
  RestartCaretBlink();
  if (fFocusWaits) SetFocusControl(waitFocusName, waitFocusColor);
  Window().Invalidate({0, 0, Window().ClientWidth(), Window().ClientHeight()});
}

void TCssViewer::FocusLost() {
  fFocused = false;
  StopCaretBlink();
  Window().Invalidate({0, 0, Window().ClientWidth(), Window().ClientHeight()});
}

void TCssViewer::SetCaretBlinkTime(unsigned Ms) {
  fCaretBlinkMs = Ms;
  if (fFocused) RestartCaretBlink();
}

void TCssViewer::RestartCaretBlink() {
  if (fCaretBlinkHidden) InvalidateCaret();
  fCaretBlinkHidden = false;
  if (!fFocused || !Caret_on || forprint || fCaretBlinkMs == 0) {
    StopCaretBlink();
    return;
  }
  Window().SetTimer(kTimerCaretBlink, fCaretBlinkMs);
  fCaretBlinking = true;
}

void TCssViewer::StopCaretBlink() {
  if (fCaretBlinking) Window().KillTimer(kTimerCaretBlink);
  fCaretBlinking = false;
  fCaretBlinkHidden = false;
}

void TCssViewer::InvalidateCaret() {
  TRect R;
  if (CaretRect(R)) Window().Invalidate({R.Left, R.Top - fTop, R.Right, R.Bottom - fTop});
}

void TCssViewer::StopMouseSelTimer() {
  if (!MouseSelTimerHandle) return;
  MouseSelTimerHandle = false;
  Window().KillTimer(kTimerMouseSel);
}

void TCssViewer::VScroll(int Code) {
  const int Page = Window().ClientHeight();
  switch (Code) {
    case SB_LINEUP: ScrollBy(-10); break;
    case SB_LINEDOWN: ScrollBy(10); break;
    case SB_PAGEUP: ScrollBy(-(Page - 15)); break;
    case SB_PAGEDOWN: ScrollBy(Page - 15); break;
    case SB_TOP: SetTextUpPos(0); break;
    case SB_BOTTOM: SetTextUpPos(DocHeight()); break;
    default: break;
  }
}

LRESULT TCssViewer::WndProc(std::uint32_t Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == kMsgFocusEntry) return FocusEntry(WParam, LParam);
  switch (Msg) {
    case WM_SETFOCUS: FocusGained(); return 0;
    case WM_KILLFOCUS: FocusLost(); return 0;
    case WM_QUERYENDSESSION: StopMouseSelTimer(); break;
    case WM_TIMER:
      if (WParam == static_cast<WPARAM>(kTimerCaretBlink)) {
        if (!fCaretBlinking) return 0;
        fCaretBlinkHidden = !fCaretBlinkHidden;
        InvalidateCaret();
        return 0;
      }
      if (WParam == static_cast<WPARAM>(kTimerMouseSel)) {
        if (fButtonDown) MouseMove(fLastMouseX, fLastMouseY);
        else StopMouseSelTimer();
        return 0;
      }
      break;
    default: break;
  }
  UpdateLines();
  const int NLines = static_cast<int>(fLines.size());
  switch (Msg) {
    case WM_GETTEXTLENGTH: return CurCharSum;
    case EM_GETSEL: {
      int F, L;
      GetSelectPoint(F, L);
      if (WParam) *reinterpret_cast<std::int32_t *>(WParam) = F;
      if (LParam) *reinterpret_cast<std::int32_t *>(LParam) = L;
      return 0;
    }
    case EM_SETSEL:
      SetSel(static_cast<int>(static_cast<std::intptr_t>(WParam)), static_cast<int>(LParam));
      return 0;
    case EM_GETLINECOUNT: return std::max(1, static_cast<int>(fLines.size()));
    case EM_LINEINDEX: {
      const auto N = static_cast<std::intptr_t>(WParam);
      return N >= 0 && N < NLines ? fLines[static_cast<std::size_t>(N)].FirstChar : -1;
    }
    case EM_LINELENGTH: {
      const auto N = static_cast<std::intptr_t>(WParam);
      return N >= 0 && N < NLines ? fLines[static_cast<std::size_t>(N)].Line->GetCountChars() : -1;
    }
    case EM_LINEFROMCHAR: return LineOfChar(static_cast<int>(static_cast<std::intptr_t>(WParam)));
    case EM_GETFIRSTVISIBLELINE:
      for (int i = 0; i < NLines; ++i)
        if (fLines[i].Y + fLines[i].Line->Height >= fTop) return i;
      return std::max(0, NLines - 1);
    case EM_CHARFROMPOS:
      return PointAt(static_cast<int>(LParam & 0xFFFF), static_cast<int>((LParam >> 16) & 0xFFFF) + fTop).CharPos;
    default: break;
  }
  if (Msg == kMsgResizeSettled) {
    // The size it settled at against the one the document was laid out for
    // (the scroll bar's coming or going may have laid it out already).
    LayOutForWindow(static_cast<int>(LParam & 0xFFFF), static_cast<int>((LParam >> 16) & 0xFFFF));
    if (PerimObj >= 0 && !FocusControlAt(PerimObj)) FocusEntry(static_cast<WPARAM>(PerimObj), 0);
    PlaceControls();
    return 0;
  }
  return TDtdScreen::WndProc(Msg, WParam, LParam);
}

}  // namespace render
