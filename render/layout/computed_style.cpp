// The computed styles of layout objects: a property's value as an integer,
// and the interned text and box style records built from an element's values.

#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

#include "foundation/text_utils.h"
#include "render/layout/css_driver.h"
#include "render/style/css_values.h"

namespace render {

namespace {

bool IsLengthParam(TCssParam P) {
  switch (P) {
    case paBorderBWIDTH: case paBorderLWIDTH: case paBorderRWIDTH: case paBorderTWIDTH: case paborderspacing:
    case paMARGINB: case paMARGINL: case paMARGINR: case paMARGINT: case paPADDINGB: case paPADDINGL:
    case paPADDINGR: case paPADDINGT: case paBorderTI: case paCELLPADDING:
      return true;
    default:
      return false;
  }
}

int FontHeightOf(const TFormatObj *O) {
  return O && O->TextStyle && O->TextStyle->PDtdFont ? O->TextStyle->PDtdFont->Height : 16;
}

}  // namespace

const TFormatObj *TCssDriver::StyleSource(TCssTag *Css) const {
  for (TCssTag *P = Css->CssParent; P; P = P->CssParent)
    if (auto *O = static_cast<TFormatObj *>(P->formatObj); O && O->TextStyle) return O;
  return nullptr;
}

std::int32_t TCssDriver::GetIntParam(TCssTag *Css, TCssParam P, const TFormatObj *Box, int EmHeight,
                                     int *Percent) const {
  if (Percent) *Percent = 0;
  const TParamSource Src = Css->GetParamFromCSS(P);
  if (Src.Code == kInheritFromLayout) {
    const TTextStyleInfo *T = Box ? Box->TextStyle : nullptr;
    const TBoxStyleInfo *B = Box ? Box->BoxStyle : nullptr;
    const TDtdFontWin *F = T ? T->PDtdFont : nullptr;
    switch (P) {
      case paCOLOR: return T ? T->color : 0;
      case paBGCOLOR: return T ? T->ColorBkg : kTransparent;
      case paLang: return T ? T->lang : static_cast<std::int32_t>(lnidDefault);
      case paWhitespace: return T ? T->WSpace : twsNormal;
      case pacursor: return T ? T->cursor : cursError;
      case pavalign: return T ? T->VAlign : VATbaseline;
      case paFONTSTYLE: return F && F->Italic ? 1 : 0;
      case paFONTWEIGHT: return F ? F->weight : 400;
      case paFONTSIZE: return F ? F->Height : 16;
      case paTEXTALIGN: return B ? B->TAlign : 0;
      case padecoration:
        return !F ? 0 : F->Underline ? 1 : F->Overline ? 2 : F->lineThrough ? 3 : F->blink ? 4 : F->ErrorLine ? 6 : 0;
      case paMARGINL: return B ? B->Margin.Left : 0;
      case paMARGINT: return B ? B->Margin.Top : 0;
      case paMARGINR: return B ? B->Margin.Right : 0;
      case paMARGINB: return B ? B->Margin.Bottom : 0;
      case paPADDINGL: return B ? B->Padding.Left : 0;
      case paPADDINGT: return B ? B->Padding.Top : 0;
      case paPADDINGR: return B ? B->Padding.Right : 0;
      case paPADDINGB: return B ? B->Padding.Bottom : 0;
      case paBorderLWIDTH: return B ? B->border.Left : 0;
      case paBorderTWIDTH: return B ? B->border.Top : 0;
      case paBorderRWIDTH: return B ? B->border.Right : 0;
      case paBorderBWIDTH: return B ? B->border.Bottom : 0;
      case paBorderLCOLOR: return B ? B->brderCol.Left : 0;
      case paBorderTCOLOR: return B ? B->brderCol.Top : 0;
      case paBorderRCOLOR: return B ? B->brderCol.Right : 0;
      case paBorderBCOLOR: return B ? B->brderCol.Bottom : 0;
      default: throw std::runtime_error("Inherited not present param \"" + CssParamName(P) + "\"");
    }
  }
  const bool Length = IsLengthParam(P) || P == paFONTSIZE;
  const auto Parse = [&](TParsedDefault &R) {
    const std::string Text = Css->TextOfSource(Src, P);
    if (Length) ParseCssLength(Text, 0, R.Length);
    else if (P == paListTYPE) R.Value = ParseListStyleType(Text);
    else R.Value = CssValueToInt(Text, P);
  };
  TParsedDefault V;
  if (Src.Code >= 0) {
    Parse(V);
  } else {
    // A text of the vocabulary: a built-in value by its number, an initial one by the element's kind.
    const std::uint32_t Key =
        Src.Code <= kBuiltInDefault
            ? 0x80000000u | static_cast<std::uint32_t>(kBuiltInDefault - Src.Code) << 8 | P
            : 0x40000000u | static_cast<std::uint32_t>(Css->tagtype) << 8 | P;
    const auto [It, New] = fParsedDefaults.try_emplace(Key);
    if (New) Parse(It->second);
    V = It->second;
  }
  if (Percent && IsLengthParam(P) && V.Length.typbw == fsPercent)
    *Percent = static_cast<int>(std::lround(V.Length.value * 100));
  // An em is the font's size before the zoom: the caller scales the pixels.
  if (IsLengthParam(P))
    return LengthToPixels(V.Length, UnzoomedHeight(EmHeight > 0 ? EmHeight : FontHeightOf(Box), ZoomY), PxInInchY);
  if (P == paFONTSIZE) {
    const int Parent = Box ? UnzoomedHeight(FontHeightOf(Box), ZoomY) : 0;
    return deltaY(FontSizeToPixels(V.Length, Parent, PxInInchY));
  }
  return V.Value;
}

TTextStyleInfo *TCssDriver::BuildTextStyle(TCssTag *Css, const TFormatObj *Box, bool Inline) {
  TTextStyleInfo S(&fStyles, false);
  const bool NoColours = Printing && !UseColorText;
  S.color = NoColours ? 0 : GetIntParam(Css, paCOLOR, Box);
  S.ColorBkg = Inline && !NoColours ? GetIntParam(Css, paBGCOLOR, Box) : kTransparent;
  S.colorSel = PrintSelectionOnly ? S.color : SelTextColor;
  S.ColorBkgSel = PrintSelectionOnly ? S.ColorBkg : SelBackColor;
  S.VAlign = static_cast<TVAlignType>(GetIntParam(Css, pavalign, Box));
  S.lang = static_cast<std::uint8_t>(GetIntParam(Css, paLang, Box));
  S.WSpace = static_cast<TWhiteSpace>(GetIntParam(Css, paWhitespace, Box));
  S.cursor = static_cast<TCSScursor>(GetIntParam(Css, pacursor, Box));
  TDtdFontCreate Req = StandartFont;
  Req.CharSet = 1;
  const TCharSetsCode Inter = LangToCharset(static_cast<TLangsCode>(S.lang), Charsets);
  if (Inter == csidChin2312 || Inter == csidChinBig5 || Inter == csidISO_2022_JP || Inter == csidTHAI)
    Req.CharSet = static_cast<std::uint8_t>(LangToWinCharset(static_cast<TLangsCode>(S.lang), Charsets));
  const TDtdFontWin *Parent = Box && Box->TextStyle ? Box->TextStyle->PDtdFont : nullptr;
  const TTextStyleInfo *ParentStyle = Box ? Box->TextStyle : nullptr;
  if (Parent) Req.FontName = Parent->FontName;
  S.MonospaceOnly = ParentStyle && ParentStyle->MonospaceOnly;
  if (Css->GetParamFromCSS(paFONTFAMILY).Code != kInheritFromLayout) {
    const std::string Family = Css->GetStrParamFromCSS(paFONTFAMILY);
    std::string Upper = Family;
    for (char &C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    if (Upper != "DEFAULT") {
      S.MonospaceOnly = IsMonospaceAlone(Family);
      if (Fonts) {
        const std::string Name = ResolveFontFamily(Family, Req.CharSet, *Fonts, "times new roman");
        Req.FontName = std::u16string(Name.begin(), Name.end());
      }
    }
  }
  Req.Height = FontSizeFor(S, Css, Box);
  Req.weight = GetIntParam(Css, paFONTWEIGHT, Box);
  Req.Italic = GetIntParam(Css, paFONTSTYLE, Box) > 0;
  switch (GetIntParam(Css, padecoration, Box)) {
    case 1: Req.Underline = true; break;
    case 2: Req.Overline = true; break;
    case 3: Req.lineThrough = true; break;
    case 4: Req.blink = true; break;
    case 6: Req.ErrorLine = true; break;
    default: break;
  }
  S.PDtdFont = fFonts.CreateFontInderect(&Req);
  SetLineHeight(S, Css, Box);
  // Hidden content keeps its place and paints nothing: its colours are transparent.
  if (Css->VisibilityHidden) {
    S.color = S.ColorBkg = kTransparent;
    S.Hidden = true;
  }
  if (Css->VisType == voidImg) S.float_ = ParseFloat(Css->GetStrParamFromCSS(pafloat));
  return static_cast<TTextStyleInfo *>(fStyles.AddStyle(&S));
}

int TCssDriver::FontSizeFor(TTextStyleInfo &S, TCssTag *Css, const TFormatObj *Box) const {
  // As browsers size text: a size keyword (medium, the initial one,
  // included) means a smaller size for the monospace generic alone, and a
  // size no absolute length decided scales with a change between that
  // generic and any other family. A length in pixels or points keeps its size.
  const TTextStyleInfo *P = Box ? Box->TextStyle : nullptr;
  const bool ParentMono = P && P->MonospaceOnly;
  S.SizeKeyword = P ? P->SizeKeyword : 3;
  S.SizeAbsolute = P && P->SizeAbsolute;
  int Height = GetIntParam(Css, paFONTSIZE, Box);
  const TParamSource Src = Css->GetParamFromCSS(paFONTSIZE);
  if (Src.Code != kInheritFromLayout) {
    TLenght L;
    ParseCssLength(Css->TextOfSource(Src, paFONTSIZE), 0, L);
    S.SizeKeyword = -1;
    switch (L.typbw) {
      case fsXX_Small: case fsX_Small: case fsSmall: case fsMedium: case fsLarge: case fsX_Large: case fsXX_Large:
        S.SizeKeyword = static_cast<std::int8_t>(L.typbw - fsXX_Small);
        S.SizeAbsolute = false;
        break;
      case fsEM: case fsEX: case fsPercent: case fsLarger: case fsSmaller: case fsPlus: case fsMinus: break;
      default: S.SizeAbsolute = true; break;
    }
  }
  if (S.SizeAbsolute) return Height;
  if (S.SizeKeyword >= 0)
    return deltaY((S.MonospaceOnly ? kMonospaceSizeKeywords : kFontSizeKeywords)[S.SizeKeyword]);
  if (S.MonospaceOnly != ParentMono)
    return static_cast<int>(std::lround(Height * (S.MonospaceOnly ? 13.0 / 16 : 16.0 / 13)));
  return Height;
}

void TCssDriver::SetLineHeight(TTextStyleInfo &S, TCssTag *Css, const TFormatObj *Box) const {
  const int FontPx = S.PDtdFont ? S.PDtdFont->Height : FontHeightOf(Box);
  const TParamSource Src = Css->GetParamFromCSS(paLINEHEIGHT);
  if (Src.Code == kInheritFromLayout) {
    // A factor applies to this element's font, a computed height is kept.
    const TTextStyleInfo *P = Box ? Box->TextStyle : nullptr;
    if (P && P->LineFactor > 0) {
      S.LineFactor = P->LineFactor;
      S.LineHeight = static_cast<std::int32_t>(std::lround(FontPx * P->LineFactor / 1000.0));
    } else if (P) {
      S.LineHeight = P->LineHeight;
    }
    return;
  }
  const TLineHeight L = ParseLineHeight(Css->TextOfSource(Src, paLINEHEIGHT));
  if (L.Kind == TLineHeight::Factor) {
    S.LineFactor = static_cast<std::int32_t>(std::lround(L.Value * 1000));
    S.LineHeight = static_cast<std::int32_t>(std::lround(FontPx * L.Value));
  } else if (L.Kind == TLineHeight::Length && L.Len.typbw == fsPercent) {
    S.LineHeight = static_cast<std::int32_t>(std::lround(FontPx * L.Len.value / 100));
  } else if (L.Kind == TLineHeight::Length) {
    // Ems of the font before the zoom, as margins count them; the pixels take the zoom once.
    S.LineHeight = deltaY(LengthToPixels(L.Len, UnzoomedHeight(FontPx, ZoomY), PxInInchY));
  }
}

TBoxStyleInfo *TCssDriver::BuildBoxStyle(TCssTag *Css, const TFormatBox *Box) {
  return BuildBoxStyle(Css, Box, Box && Box->Objs.empty());
}

bool TCssDriver::QuirkyMargin(TCssTag *Css, TCssParam P) const {
  switch (Css->tagtype) {
    case htidP: case htidH1: case htidh2: case htidH3: case htidh4: case htidh5: case htidh6:
      return Layout.QuirksMode && Css->GetParamFromCSS(P).Code <= kBuiltInDefault;
    default: return false;
  }
}

namespace {

// A box First in Parent starts at the top of the body or of a table cell:
// the boxes between have no top padding or border and are first in theirs.
bool AtContainerTop(const TFormatBox *Parent, bool First) {
  if (!First) return false;
  for (const TFormatBox *P = Parent; P; P = P->Parent) {
    if (P->FormatType() == fotFormatBody) return true;
    // A floating block (or an inline block) is no table cell to the browser
    // and holds the margins of its content: its content stands in the table
    // made for it until the table closes, and then in its one cell.
    if (P->FormatType() == fotFormatTable) return false;
    if (P->FormatType() == fotFormatCell) return !P->Parent || P->Parent->CssTag != P->CssTag;
    if (P->BoxStyle && (P->BoxStyle->Padding.Top > 0 || P->BoxStyle->border.Top > 0)) return false;
    if (!P->Parent || P->Parent->Objs.empty() || P->Parent->Objs.front().get() != P) return false;
  }
  return false;
}

}  // namespace

TBoxStyleInfo *TCssDriver::BuildBoxStyle(TCssTag *Css, const TFormatBox *Box, bool First, const TTextStyleInfo *Own) {
  TBoxStyleInfo S(&fStyles, false);
  S.TAlign = GetIntParam(Css, paTEXTALIGN, Box);
  // Ems of the element's own font.
  const int Em = Own && Own->PDtdFont ? Own->PDtdFont->Height : 0;
  // Sides in percentages of the containing block's width are marked as such:
  // the box works their pixels out again whenever it lays out.
  TSide &MP = S.MarginPercent, &PP = S.PaddingPercent;
  S.Margin = {deltaX(GetIntParam(Css, paMARGINL, Box, Em, &MP.Left)),
              deltaY(GetIntParam(Css, paMARGINT, Box, Em, &MP.Top)),
              deltaX(GetIntParam(Css, paMARGINR, Box, Em, &MP.Right)),
              deltaY(GetIntParam(Css, paMARGINB, Box, Em, &MP.Bottom))};
  // In compatibility mode the default top margin of a paragraph or heading
  // at the top of the body or a cell gives way.
  if (QuirkyMargin(Css, paMARGINT) && AtContainerTop(Box, First)) S.Margin.Top = 0;
  S.Padding = {deltaX(GetIntParam(Css, paPADDINGL, Box, Em, &PP.Left)),
               deltaY(GetIntParam(Css, paPADDINGT, Box, Em, &PP.Top)),
               deltaX(GetIntParam(Css, paPADDINGR, Box, Em, &PP.Right)),
               deltaY(GetIntParam(Css, paPADDINGB, Box, Em, &PP.Bottom))};
  if (S.HasPercentSides()) {
    const int Base = Box ? Box->WidthForObjects : Printing ? Layout.PrintableWidth : Layout.WindowWidth;
    ApplyPercentSides(S, Base);
  }
  // A declared style of "none" or "hidden" leaves the side without a border.
  auto StyleOf = [&](TCssParam P) {
    return Css->GetParamFromCSS(P).Code == kInheritFromLayout || !Declares(Css, P)
               ? 0
               : ParseBorderStyle(Css->GetStrParamFromCSS(P));
  };
  S.brderStyle = {StyleOf(paBorderLSTYLE), StyleOf(paBorderTSTYLE), StyleOf(paBorderRSTYLE), StyleOf(paBorderBSTYLE)};
  auto Border = [&](TCssParam P, bool Horizontal) {
    const TCssParam StyleParam = P == paBorderLWIDTH   ? paBorderLSTYLE
                                 : P == paBorderTWIDTH ? paBorderTSTYLE
                                 : P == paBorderRWIDTH ? paBorderRSTYLE
                                                       : paBorderBSTYLE;
    const int Style = StyleOf(StyleParam);
    if (Style == kBorderNone || Style == kBorderHidden) return 0;
    const int W = GetIntParam(Css, P, Box);
    if (W <= 0) return 0;
    const int Scaled = Horizontal ? deltaX(W) : deltaY(W);
    return Css->tagtype == htidTR ? std::max(Scaled, 1) : PrintBorderWidth(std::max(Scaled, 1));
  };
  S.border = {Border(paBorderLWIDTH, true), Border(paBorderTWIDTH, false), Border(paBorderRWIDTH, true),
              Border(paBorderBWIDTH, false)};
  // A side whose colour nothing gives (no declaration, no built-in default)
  // is drawn in the element's text colour, as CSS's initial "currentColor".
  std::optional<std::int32_t> TextColour;
  auto Colour = [&](TCssParam P) {
    if (Css->GetParamFromCSS(P).Code != kInitialValue) return PrintBorderColor(GetIntParam(Css, P, Box));
    if (!TextColour) TextColour = GetIntParam(Css, paCOLOR, Box);
    return PrintBorderColor(*TextColour);
  };
  S.brderCol = {Colour(paBorderLCOLOR), Colour(paBorderTCOLOR), Colour(paBorderRCOLOR), Colour(paBorderBCOLOR)};
  // A table's BORDER attribute draws a raised grey frame, as browsers draw
  // it: grey at the top and left, dark grey at the bottom and right. A style
  // or colour the sheet gives the side replaces it.
  if (Css->tagtype == htidTable && Css->DtdTag && Css->DtdTag->getparam("BORDER") >= 0) {
    const struct {
      TCssParam Colour, Style;
      std::int32_t &Side;
      std::int32_t Grey;
    } Sides[] = {{paBorderLCOLOR, paBorderLSTYLE, S.brderCol.Left, kBorderLight},
                 {paBorderTCOLOR, paBorderTSTYLE, S.brderCol.Top, kBorderLight},
                 {paBorderRCOLOR, paBorderRSTYLE, S.brderCol.Right, kBorderDark},
                 {paBorderBCOLOR, paBorderBSTYLE, S.brderCol.Bottom, kBorderDark}};
    for (const auto &Sd : Sides)
      if (Css->GetParamFromCSS(Sd.Colour).Code == kInitialValue && StyleOf(Sd.Style) == 0)
        Sd.Side = PrintBorderColor(Sd.Grey);
  }
  if (Css->tagtype == htidHr && Css->CalckParamWeight(paCOLOR) > 7) {
    const std::int32_t C = PrintBorderColor(GetIntParam(Css, paCOLOR, Box));
    S.brderCol.Top = S.brderCol.Bottom = C;
  }
  TBkData Bk;
  Bk.Color = PrintBackColor(GetIntParam(Css, paBGCOLOR, Box));
  const bool Hidden = Css->VisibilityHidden;
  if (Hidden) Bk.Color = kTransparent;
  const bool OwnImage = Css->GetParamFromCSS(paBGIMAGE).Code != kInheritFromLayout;
  const std::u16string Src = OwnImage && !Hidden ? UnquoteImageValue(Css->GetWStrParamFromCSS(paBGIMAGE)) : u"";
  if (!Src.empty()) {
    Bk.ImName = std::string(Src.begin(), Src.end());
    Bk.imRepeat = static_cast<TRepeat>(GetIntParam(Css, paBGREPEAT, Box));
    Bk.imFixed = Css->GetStrParamFromCSS(paBGATTACHMENT) == "fixed";
    std::string X = Css->GetStrParamFromCSS(paBGPOSITIONX);
    std::string Y = Css->GetStrParamFromCSS(paBGPOSITIONY);
    if (Y == "-00") Y = X;  // one position serves both axes
    // Keywords may come in either order ("top right").
    const auto Is = [](const std::string &V, const char *A, const char *B) {
      const std::string L = UpperCaseAsciiA(TrimA(V));
      return L == A || L == B;
    };
    if (Is(X, "TOP", "BOTTOM") || Is(Y, "LEFT", "RIGHT")) std::swap(X, Y);
    TLenght L;
    ParseCssLength(X, 1, L);
    Bk.imposProcX = L.typbw == fsPercent;
    Bk.imPositionX = static_cast<std::int32_t>(L.value);
    L = {};
    ParseCssLength(Y, 2, L);
    Bk.imposProcY = L.typbw == fsPercent;
    Bk.imPositionY = static_cast<std::int32_t>(L.value);
  } else {
    Bk.imposProcX = Bk.imposProcY = true;
    Bk.imRepeat = repeatxy;
  }
  S.SetBkData(&Bk);
  return static_cast<TBoxStyleInfo *>(fStyles.AddStyle(&S));
}

}  // namespace render
