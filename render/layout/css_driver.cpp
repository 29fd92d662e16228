#include "render/layout/css_driver.h"

#include "render/style/css_selectors.h"
#include "render/style/css_values.h"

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

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }

}  // namespace

std::string PrepareRunText(const std::string &Text, TWhiteSpace Mode, const TFormatBox &Box) {
  std::string Out;
  if (Mode == twsPre) {
    for (std::size_t i = 0; i < Text.size(); ++i) {
      const char C = Text[i];
      if (C == ' ' || C == '\t')
        Out += '\xA0';
      else if (C == '\n' && (i == 0 || Text[i - 1] != '\r'))
        Out += '\r';
      else if (C != '\n')
        Out += C;
    }
    if (!Box.HasTextRun() && !Out.empty() && Out[0] == '\r') Out.erase(0, 1);
    if (Text == "\r" || Text == "\n") Out = " \r";
    return Out;
  }
  std::string Src = Text;
  if (Mode == twsNowrap)
    for (char &C : Src)
      if (IsBlank(C)) C = '\xA0';
  for (char C : Src) {
    if (IsBlank(C)) {
      if (Out.empty() || Out.back() != ' ') Out += ' ';
    } else {
      Out += C;
    }
  }
  if (Out.empty() && !Box.LastSpace) Out = " ";
  if (!Out.empty() && Out[0] == ' ' && Box.LastSpace && !(!Text.empty() && Text[0] == '\xA0')) Out.erase(0, 1);
  return Out;
}

TCssDriver::TCssDriver(TDTDparsing *Parser, TBuilderView *View) : fParser(Parser), fView(View) {}

TCssDriver::~TCssDriver() {
  Destroing = true;
  fBody.reset();
  fCssBody.reset();
}

void TCssDriver::Clear() {
  LastFreeAncher = nullptr;
  fText.Clear();
  fUrls.Clear();
  fBody.reset();
  fCssBody.reset();
  for (TCSSSelectorA *S : Selectors) delete S;
  Selectors.clear();
}

void TCssDriver::TakeReports() {
  for (int i = 0; i < fParser->ReportCount(); ++i) {
    TDTDtag *N = fParser->ReportNode(i);
    switch (fParser->ReportKind(i)) {
      case 0: AddNewObj(N); break;
      case 1: ChangeObj(N); break;
      default: CloseObj(N); break;
    }
  }
  fParser->ClearReports();
}

void TCssDriver::AddNewObj(TDTDtag *Node) {
  if (Node == fParser->objBODY) {
    if (!fCssBody) {
      fCssBody = std::make_unique<TCssTag>(this, nullptr, Node);
    } else {
      fCssBody->GetDocParams();
    }
    if (!fBody) {
      fBody = std::make_unique<TFormatBox>(fCssBody.get(), fotFormatBody);
      fCssBody->formatObj = fBody.get();
      fBody->TextStyle = BuildTextStyle(fCssBody.get());
    }
    return;
  }
  if (Node->parent == fParser->objSTYLE && fParser->objSTYLE) {
    Node->TagType = htidStyle;
    auto *M = new TCSSSelectorMain(this);
    if (M->parsing(fParser->StrH, Node->tagN, Node->ParamCount() > 0))
      Selectors.push_back(M);
    else
      delete M;
    return;
  }
  if (!fCssBody || Node->relationCSS) return;
  bool InBody = false;
  for (TDTDtag *P = Node->parent; P; P = P->parent)
    if (P == fParser->objBODY) InBody = true;
  if (!InBody || !Node->parent->relationCSS) return;
  auto *Css = new TCssTag(this, StyleOf(Node->parent), Node);
  MakeLayoutObj(Css);
}

void TCssDriver::ChangeObj(TDTDtag *Node) {
  TCssTag *Css = StyleOf(Node);
  if (!Css || Node == fParser->objBODY) return;
  auto *Obj = static_cast<TFormatObj *>(Css->formatObj);
  if (Css->VisType != voidtext) {
    if (!Obj) MakeLayoutObj(Css);
    return;
  }
  if (!Obj) {
    MakeTextRun(Css);
    return;
  }
  // The open text node grew: its run takes the whole text again.
  auto *Run = static_cast<TFormatText *>(Obj);
  TFormatBox *Box = Run->Parent;
  Box->LastSpace = Box->LSforLText;
  const TWhiteSpace Mode = Run->TextStyle ? Run->TextStyle->WSpace : twsNormal;
  const std::string Prepared = PrepareRunText(Css->GetStrParamFromCSS(paTEXT), Mode, *Box);
  const std::u16string W = TDocTextBuffer::StrToWStr(
      Prepared, LangToXlat(static_cast<TLangsCode>(Run->TextStyle ? Run->TextStyle->lang : static_cast<std::uint8_t>(lnidDefault)), Charsets),
      true);
  fText.ResizeRun(Run->Beg, Run->Len, static_cast<int>(W.size()));
  Run->Len = static_cast<int>(W.size());
  W.copy(fText.At(Run->Beg), W.size());
  Place(Box, Run);
}

void TCssDriver::CloseObj(TDTDtag *Node) {
  TCssTag *Css = StyleOf(Node);
  if (!Css) return;
  auto *Obj = static_cast<TFormatObj *>(Css->formatObj);
  if (!Obj || !Obj->IsBox() || Node == fParser->objBODY) return;
  auto *Box = static_cast<TFormatBox *>(Obj);
  if (Css->tagtype == htidHr) return;
  TFormatObj *Last = Box->LastObj();
  if (Last && (Last->IsLineBreak() || Last->IsBox())) return;
  if (Box->TextStyle && Box->TextStyle->WSpace == twsPre) return;
  auto Br = std::make_unique<TFormatVirtualBr>(Css);
  TFormatObj *B = Br.get();
  Box->Add(std::move(Br));
  Place(Box, B);
}

void TCssDriver::CloseBody() {
  if (!fBody) return;
  TFormatObj *Last = fBody->LastObj();
  if (Last && Last->IsLineBreak()) return;
  auto Br = std::make_unique<TFormatVirtualBr>(fCssBody.get());
  TFormatObj *B = Br.get();
  fBody->Add(std::move(Br));
  Place(fBody.get(), B);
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
  if (fView) fView->Placed(Obj);
}

TTextStyleInfo *TCssDriver::BuildTextStyle(TCssTag *Css) {
  // What a property inherits from layout comes from the text style of the
  // nearest ancestor that has a layout object; the body's defaults above it.
  const TTextStyleInfo *From = nullptr;
  for (TCssTag *P = Css->CssParent; P && !From; P = P->CssParent)
    if (auto *O = static_cast<TFormatObj *>(P->formatObj); O && O->TextStyle) From = O->TextStyle;
  TTextStyleInfo S(&fStyles, false);
  if (From) S.Assign(From);
  S.color = From ? From->color : 0;
  auto Own = [&](TCssParam Param) { return Css->GetParamFromCSS(Param).Code != kInheritFromLayout; };
  if (Own(paCOLOR)) {
    const std::int32_t C = ParseCssColor(Css->GetStrParamFromCSS(paCOLOR));
    if (C != kInvalidValue && C != kNoColor) S.color = C;
  }
  if (Own(paWhitespace)) {
    const std::int32_t Ws = ParseWhiteSpace(Css->GetStrParamFromCSS(paWhitespace));
    S.WSpace = Ws == twsPre || Ws == twsNowrap ? static_cast<TWhiteSpace>(Ws) : twsNormal;
  } else if (!From) {
    S.WSpace = twsNormal;
  }
  if (Own(paLang))
    S.lang = static_cast<std::uint8_t>(ParseLang(Css->GetStrParamFromCSS(paLang)));
  else if (!From)
    S.lang = lnidDefault;
  return static_cast<TTextStyleInfo *>(fStyles.AddStyle(&S));
}

void TCssDriver::LinkOf(TCssTag *Css, TFormatInline *Obj) {
  if (LastFreeAncher) {
    const int I = LastFreeAncher->DtdTag ? LastFreeAncher->DtdTag->getparam("ID") : -1;
    const int N = LastFreeAncher->DtdTag ? LastFreeAncher->DtdTag->getparam("NAME") : -1;
    if (I >= 0) Obj->Anchor = LastFreeAncher->DtdTag->ParamValueW(I);
    else if (N >= 0) Obj->Anchor = LastFreeAncher->DtdTag->ParamValueW(N);
    LastFreeAncher = nullptr;
  }
  for (TCssTag *P = Css->CssParent; P; P = P->CssParent) {
    if (P->tagtype != htidA || !P->DtdTag) continue;
    const int H = P->DtdTag->getparam("HREF");
    if (H < 0) return;
    const int T = P->DtdTag->getparam("TITLE");
    Obj->UrlId = fUrls.GetUrlId(P->DtdTag->ParamValueW(H), T >= 0 ? P->DtdTag->ParamValueW(T) : u"", Obj->Anchor);
    return;
  }
}

void TCssDriver::MakeLayoutObj(TCssTag *Css) {
  if (Css->DtdTag && (Css->DtdTag->getparam("ID") >= 0 || (Css->tagtype == htidA && Css->DtdTag->getparam("NAME") >= 0)))
    LastFreeAncher = Css;
  TFormatBox *Box = ContainingBox(Css);
  switch (Css->VisType) {
    case voidtext: MakeTextRun(Css); break;
    case voidbr: {
      auto Br = std::make_unique<TFormatInLineBR>(Css);
      Br->TextStyle = BuildTextStyle(Css);
      TFormatObj *B = Br.get();
      Css->formatObj = B;
      Box->Add(std::move(Br));
      Place(Box, B);
      break;
    }
    case voidbox: case voidlist: case voidlistline: case voidtable: case voidQuote: case voidboxLine: {
      auto NewBox = std::make_unique<TFormatBox>(Css);
      NewBox->TextStyle = BuildTextStyle(Css);
      TFormatObj *B = NewBox.get();
      Css->formatObj = B;
      Box->Add(std::move(NewBox));
      Place(Box, B);
      break;
    }
    default: break;
  }
}

void TCssDriver::MakeTextRun(TCssTag *Css) {
  TFormatBox *Box = ContainingBox(Css);
  TTextStyleInfo *Style = BuildTextStyle(Css);
  const std::string Prepared = PrepareRunText(Css->GetStrParamFromCSS(paTEXT), Style->WSpace, *Box);
  if (Prepared.empty()) return;
  TDTDtag *N = Css->DtdTag;
  if (Prepared == " " && N && N->parent && N->parent->ChildCount() > 0 &&
      N->parent->Child(N->parent->ChildCount() - 1) == N)
    return;
  int Len = 0;
  const int Beg = fText.AddWString(Prepared, LangToXlat(static_cast<TLangsCode>(Style->lang), Charsets), Len);
  if (Len == 0) return;
  auto Run = std::make_unique<TFormatText>(Css, &fText, Beg, Len);
  Run->TextStyle = Style;
  LinkOf(Css, Run.get());
  TFormatObj *R = Run.get();
  Css->formatObj = R;
  Box->Add(std::move(Run));
  Place(Box, R);
}

}  // namespace render
