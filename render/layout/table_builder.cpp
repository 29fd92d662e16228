// The builder's part of tables: the table's spacing and padding, the cells'
// styles taken partly from their table, and the repair of a closed table's
// content that stands outside its cells.

#include <algorithm>

#include "foundation/text_utils.h"
#include "render/layout/css_driver.h"
#include "render/layout/format_box.h"
#include "render/style/css_values.h"

namespace render {

void TCssDriver::SetUpTable(TFormatTable &T, const TFormatBox *Parent) {
  TCssTag *Css = T.CssTag;
  T.CellPad = std::max(0, GetIntParam(Css, paCELLPADDING, Parent));
  T.HasCellPad = Declares(Css, paCELLPADDING);
  T.BorderTab = std::max(0, GetIntParam(Css, paBorderTI, Parent));
  if (T.BorderTab == 0 && Css->DtdTag && Css->DtdTag->getparam("BORDER") >= 0) {
    // BORDER without a number is a border of 1.
    const std::u16string V = AttrW(Css, "BORDER");
    const std::string A(V.begin(), V.end());
    T.BorderTab = A.empty() ? 1 : std::clamp(static_cast<int>(StrToInt64DefA(A, 0)), 0, 1000);
  }
  T.TlayoutAuto = GetIntParam(Css, paTlayout, Parent) != 1;
  T.BorColaps = GetIntParam(Css, paBorderCollapse, Parent) == 1;
  T.CellSpace = T.BorColaps ? -T.BorderTab : std::max(0, GetIntParam(Css, paborderspacing, Parent));
  T.Float = Css->GetParamFromCSS(pafloat).Code != kInheritFromLayout ? ParseFloat(Css->GetStrParamFromCSS(pafloat)) : 0;
  T.FloatBlock = Css->tagtype == htidTable && Css->DtdTag && TagIdByName(Css->DtdTag->TagName()) != htidTable;
}

void TCssDriver::AddTableColumns(TCssTag *Css, TFormatTable &T) {
  const std::u16string SpanText = AttrW(Css, "SPAN");
  const std::string A(SpanText.begin(), SpanText.end());
  const auto Span = static_cast<std::size_t>(std::clamp(static_cast<int>(StrToInt64DefA(TrimA(A), 1)), 1, 1000));
  TLenght W = BoxLength(Css, paWidth, &T);
  if (W.typbw != fsPX && W.typbw != fsPercent) W = TLenght{};
  // No table has more columns than its grid holds.
  if (T.ColumnsGiven.size() + Span > 1000) return;
  if (Css->tagtype == htidCOLGROUP) {
    // Its span of columns, until a COL of its own says otherwise.
    T.InGroup = true;
    T.GroupHasCols = false;
    T.GroupWidth = W;
    T.GroupStart = T.ColumnsGiven.size();
    T.ColumnsGiven.insert(T.ColumnsGiven.end(), Span, W);
    return;
  }
  if (T.InGroup && !T.GroupHasCols) T.ColumnsGiven.resize(T.GroupStart);
  T.GroupHasCols = T.InGroup;
  // A COL of no width of its own takes its group's.
  if (W.typbw == fsError && T.InGroup) W = T.GroupWidth;
  T.ColumnsGiven.insert(T.ColumnsGiven.end(), Span, W);
}

void TCssDriver::StyleCell(TFormatCell &C, TFormatTable &T) {
  TCssTag *Css = C.Implicit ? nullptr : C.CssTag;
  // The cell's text has baseline alignment: the cell's own belongs to its box.
  TTextStyleInfo Ts(&fStyles, false);
  Ts.Assign(Css ? BuildTextStyle(Css) : T.TextStyle);
  C.Valign = static_cast<TVAlignType>(GetIntParam(C.CssTag, pavalign, &T));
  Ts.VAlign = VATbaseline;
  C.TextStyle = static_cast<TTextStyleInfo *>(fStyles.AddStyle(&Ts));
  C.LinePadding = Css ? LinePaddingOf(Css, &T) : T.LinePadding;
  if (Css) {
    C.BoxWidth = BoxLength(Css, paWidth, &T);
    C.BoxHeight = BoxLength(Css, paHeight, &T);
  }
  TBoxStyleInfo S(&fStyles, false);
  if (Css) {
    S.Assign(BuildBoxStyle(Css, &T, false));
  } else {
    TBkData Bk;
    Bk.Color = kTransparent;
    Bk.imposProcX = Bk.imposProcY = true;
    Bk.imRepeat = repeatxy;
    S.SetBkData(&Bk);
  }
  const TBoxStyleInfo *Tb = T.BoxStyle;
  const TCssTag *TCss = T.CssTag;
  struct TSide {
    TCssParam Pad, Width, Colour;
    int &P, &W;
    std::int32_t &Col;
    int TableW;
    std::int32_t TableCol, Default;
  };
  TSide Sides[] = {
      {paPADDINGL, paBorderLWIDTH, paBorderLCOLOR, S.Padding.Left, S.border.Left, S.brderCol.Left,
       Tb ? Tb->border.Left : 0, Tb ? Tb->brderCol.Left : 0, kBorderDark},
      {paPADDINGT, paBorderTWIDTH, paBorderTCOLOR, S.Padding.Top, S.border.Top, S.brderCol.Top,
       Tb ? Tb->border.Top : 0, Tb ? Tb->brderCol.Top : 0, kBorderDark},
      {paPADDINGR, paBorderRWIDTH, paBorderRCOLOR, S.Padding.Right, S.border.Right, S.brderCol.Right,
       Tb ? Tb->border.Right : 0, Tb ? Tb->brderCol.Right : 0, kBorderLight},
      {paPADDINGB, paBorderBWIDTH, paBorderBCOLOR, S.Padding.Bottom, S.border.Bottom, S.brderCol.Bottom,
       Tb ? Tb->border.Bottom : 0, Tb ? Tb->brderCol.Bottom : 0, kBorderLight},
  };
  for (TSide &Sd : Sides) {
    if (T.HasCellPad && !Declares(Css, Sd.Pad)) Sd.P = T.CellPad;
    // Cells take a border from the table's BORDER attribute, not from its
    // style's border, which is the table's own.
    if (!Declares(Css, Sd.Width) && Sd.TableW > 0 && T.BorderTab > 0) Sd.W = Sd.TableW;
    // A border the cell declares itself keeps its own colour (its text
    // colour when it gives none); one from the table takes the table's.
    if (!Declares(Css, Sd.Colour) && !Declares(Css, Sd.Width))
      Sd.Col = Declares(TCss, Sd.Colour) ? Sd.TableCol : Sd.Default;
    Sd.Col = PrintBorderColor(Sd.Col);
  }
  // A cell of no background of its own shows its row's.
  if (Css && Css->GetParamFromCSS(paBGCOLOR).Code == kInitialValue && Css->CssParent &&
      Css->CssParent->tagtype == htidTR) {
    const std::int32_t Row = GetIntParam(Css->CssParent, paBGCOLOR, &T);
    if (Row != kTransparent && Row != static_cast<std::int32_t>(clNone)) S.BkData()->Color = PrintBackColor(Row);
  }
  C.BoxStyle = static_cast<TBoxStyleInfo *>(fStyles.AddStyle(&S));
  const bool BorderBox = Css && Css->GetParamFromCSS(paBOXSIZING).Code != kInheritFromLayout &&
                         UpperCaseAsciiA(TrimA(Css->GetStrParamFromCSS(paBOXSIZING))) == "BORDER-BOX";
  C.WidthFrame = Layout.QuirksMode || BorderBox
                     ? 0
                     : S.Padding.Left + S.Padding.Right + S.border.Left + S.border.Right;
}

void TCssDriver::RepairTable(TFormatTable &T) {
  auto InCaption = [&](const TFormatObj &O) {
    for (const TCssTag *P = O.CssTag; P && P != T.CssTag; P = P->CssParent)
      if (P->tagtype == htidCaption) return true;
    return false;
  };
  // The row element an object stands in, else the table (or its TBODY).
  auto RowOf = [&](const TFormatObj &O) -> const TCssTag * {
    if (O.CssTag == T.CssTag) return T.CssTag;  // the table's own line end
    const TCssTag *R = O.CssTag ? O.CssTag->CssParent : nullptr;
    while (R && R->tagtype != htidTR && R != T.CssTag) R = R->CssParent;
    return R;
  };
  // A floating block keeps its text, however short (a floated initial).
  auto Blank = [&](const TFormatObj &O) {
    if (O.FormatType() == fotFormatVBR) return true;
    if (T.FloatBlock) return false;
    return O.FormatType() == fotFormatText && static_cast<const TFormatText &>(O).Len < 2;
  };
  std::vector<std::unique_ptr<TFormatObj>> Old = std::move(T.Objs);
  T.Objs.clear();
  TFormatCell *Run = nullptr;
  const TCssTag *RunRow = nullptr;
  for (auto &O : Old) {
    if (O->FormatType() == fotFormatCell) {
      Run = nullptr;
      T.Objs.push_back(std::move(O));
      continue;
    }
    const TCssTag *Row = RowOf(*O);
    if (Run && Row != RunRow) Run = nullptr;
    if (InCaption(*O) || (!Run && Blank(*O))) {
      T.Dropped.push_back(std::move(O));
      continue;
    }
    if (!Run) {
      auto C = std::make_unique<TFormatCell>(T.FloatBlock ? T.CssTag : O->CssTag);
      C->Implicit = true;
      C->Row = Row;
      C->Ctx = &Layout;
      C->Parent = &T;
      StyleCell(*C, T);
      Run = C.get();
      RunRow = Row;
      T.Objs.push_back(std::move(C));
    }
    Run->Add(std::move(O));
  }
  T.LastText = nullptr;
  T.NeedRebildSpaceTxt = nullptr;
  T.LastFreeSpace = false;
  T.Lines.clear();
  T.CurLine = nullptr;
}

}  // namespace render
