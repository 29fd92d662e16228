/*
 * Lays out the formatted document: boxes get their place and size from their parent, inline
 * objects are broken into lines, and floats push those lines aside. Reformat drives it from the
 * top down: a box takes its width from its parent, lays out its children in order, then FinishBox
 * and CheckSize report its bottom back up. The shared state is YinLine, the height inside a box
 * where the next child or line starts, with MarginEnd and LastBottomMargin beside it so that
 * neighbouring margins can collapse. Inline objects go through PlaceInline, which asks FindLinePos
 * for room between the floats and has each line measure and place its parts. The width queries
 * need no lines: they work from the part widths of the inline objects.
 */
#include "render/layout/format_box.h"

#include <algorithm>
#include <cmath>

#include "render/style/css_values.h"

namespace render {

namespace {

int RoundEven(double V) { return static_cast<int>(std::nearbyint(V)); }

// A form object is neither a box nor inline: Reformat and Measure pass over it, and it ends a run
// of inline objects as a box does.
bool IsInlineKind(const TFormatObj *O) { return !O->IsBox() && O->FormatType() != fotFormatInputForm; }

// Text, line ends and the edges of inline elements stand on a line as tall
// as their line height; pictures, controls and inline blocks as their boxes.
bool TakesLineHeight(const TFormatInline &O) {
  switch (O.FormatType()) {
    case fotFormatText: case fotFormatBR: case fotFormatVBR: return true;
    case fotFormatInlEdge: return !static_cast<const TFormatInlineEdge &>(O).Block;
    default: return false;
  }
}

// The room above and below the baseline of a run of Height pixels with
// Ascent above it in a line of LineHeight (-1: normal, the font's own): the
// difference is shared out in halves above and below, as browsers do.
void ShareLine(int LineHeight, int Height, int Ascent, int &Above, int &Below) {
  // A line of 20 for a run 15 high with an ascent of 12 gives 14 above and 6 below: of the 5 spare
  // pixels the odd one goes below. In a line of 5 the same run gets 7 above and -2 below, so
  // callers must cope with a negative side.
  if (LineHeight < 0) {
    Above = Ascent;
    Below = Height - Ascent;
    return;
  }
  Above = Ascent + (LineHeight - Height) / 2;
  Below = LineHeight - Above;
}

}  // namespace

// Kinds outside this set still get their number and kind stored by CreateIndex, but no marker
// object and no height for one.
bool ListKindHasMarker(int Kind) { return (Kind >= 1 && Kind <= 6) || Kind == 11 || Kind == 12; }

int ListDefaultIndent(int Kind) { return Kind == 9 || Kind == 10 ? 0 : 40; }

// ---- Lines

TFormatLine::TFormatLine(TFormatBox *Box) : TFormatObj(fotFormatLine, nullptr) { Parent = Box; }

// PartsLen is not updated here: CalcMetrics or RecountParts sums it later, so it lags behind while
// PlaceInline fills a line and keeps count in LenForInLine.
void TFormatLine::AddPart(int Dx, int First, int Count, bool Space, TFormatInline *Obj) {
  parts.push_back({Dx, First, Count, Space, Obj, 0, Dx});
  if (Space) ++MonoParts;
}

// Rebuilds the counts from the parts after some were taken away or carried over. FreePart becomes
// the first part after the last one that ends in a blank, or -1 if the line ends in a blank: for
// "one ", "two", "three" MonoParts is 1 and FreePart 1, so the last two parts must stay together
// when the line is broken.
void TFormatLine::RecountParts() {
  MonoParts = 0;
  FreePart = -1;
  PartsLen = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    PartsLen += parts[i].partDX;
    if (parts[i].space) {
      ++MonoParts;
      FreePart = -1;
    } else if (FreePart < 0) {
      FreePart = static_cast<int>(i);
    }
  }
}

// Positive raises the run and negative lowers it, by at least one pixel so that small text still
// moves. A run 15 high gives -3 for VATsub and 5 for VATsuper.
int BaselineShift(const TFormatInline &O) {
  switch (O.TextStyle ? O.TextStyle->VAlign : VATbaseline) {
    case VATsub: return -std::max(1, O.Height / 4);
    case VATsuper: return std::max(1, O.Height / 3);
    default: return 0;
  }
}

// Works in two passes: runs standing on the baseline first set BasLine and Descent, then objects
// with another vertical alignment stretch the result if they are taller. PartsLen and ChrCount are
// summed over all parts, also over those that give the line no height.
void TFormatLine::CalcMetrics() {
  PartsLen = ChrCount = Height = BasLine = 0;
  int Descent = 0;
  // With a line height of its own the box's font stands on each of its
  // lines as an empty run would (the strut): no line is lower than that
  // height, and one of smaller text is no lower either.
  // A line of nothing but its end stays empty.
  bool Strut = false, Some = false;
  int StrutAbove = 0, StrutBelow = 0;
  if (const TFormatBox *Box = Parent; Box && Box->TextStyle && Box->TextStyle->LineHeight >= 0 &&
                                      Box->TextStyle->PDtdFont && Box->Ctx && Box->Ctx->Measurer) {
    const TPixelFontMetrics M = Box->Ctx->Measurer->PixelMetrics(Box->TextStyle->PDtdFont->FontHDC);
    ShareLine(Box->TextStyle->LineHeight, M.Height, M.Ascent, StrutAbove, StrutBelow);
    Strut = true;
  }
  // Pictures alone: the line ends, the edges of inline elements and blanks
  // around them take no height either.
  bool PicturesAlone = false;
  // One part of another kind, such as a word or a control, is enough to give the line its usual
  // height again, strut included.
  if (const TFormatBox *Box = Parent; Box && Box->Ctx && Box->Ctx->PictureLinesShrink) {
    bool Other = false;
    for (const auto &P : parts) {
      const TFormatInline *O = P.FormatInline;
      if (O->FormatType() == fotFormatIMG) PicturesAlone = true;
      else if (O->FormatType() == fotFormatVBR) continue;
      else if (O->FormatType() == fotFormatInlEdge && !static_cast<const TFormatInlineEdge *>(O)->Block) continue;
      else if (O->FormatType() == fotFormatText && P.partcount == 1 && P.space) continue;
      else Other = true;
    }
    PicturesAlone = PicturesAlone && !Other;
    if (PicturesAlone) Strut = false;
  }
  auto VAlignOf = [](const TFormatInline *O) { return O->TextStyle ? O->TextStyle->VAlign : VATbaseline; };
  for (const auto &P : parts) {
    PartsLen += P.partDX;
    ChrCount += P.partcount;
    // Its width and its character are already counted above; only its height is left out. The test
    // reads the position within the object, not within the line.
    if (P.partfirst == 1 && P.partcount == 1 && P.space) continue;  // a lone leading blank
    const TFormatInline *O = P.FormatInline;
    if (PicturesAlone && O->FormatType() != fotFormatIMG) continue;
    // The line end a box adds holds no font: it neither raises nor lowers the line.
    if (O->IsLineBreak() && O->Height == 0 && O->Baseline == 0) continue;
    // Stands after the skips, so the strut comes in with the first part that passes them. From
    // then on BasLine and Descent can only grow from the strut's values.
    if (Strut && !Some) {
      BasLine = StrutAbove;
      Descent = StrutBelow;
      Some = true;
    }
    const int LineHeight = O->TextStyle && TakesLineHeight(*O) ? O->TextStyle->LineHeight : -1;
    int Ascent = 0, Desc = 0;
    switch (VAlignOf(O)) {
      case VATsub: case VATsuper: {
        // Lowered or raised by a fraction of the run, not a whole line.
        const int Shift = BaselineShift(*O);
        // A raised run 15 high with a baseline of 12 and no line height shifts by 5: its ascent
        // becomes 17 and its descent 0. Beside plain text of the same font the line is then 17 + 3
        // = 20 high.
        ShareLine(LineHeight, O->Height, O->Baseline, Ascent, Desc);
        Ascent = std::max(0, Ascent + Shift);
        Desc = std::max(0, Desc - Shift);
        break;
      }
      // Left to the second pass, since these are fitted to the height the other runs give the
      // line.
      case VATtop: case VATtexttop: case VATmiddle: case VATbottom: case VATtextbottom: continue;
      default: ShareLine(LineHeight, O->Height, O->Baseline, Ascent, Desc); break;
    }
    // A line height under the font's may leave less than nothing on a side.
    BasLine = Some ? std::max(BasLine, Ascent) : Ascent;
    Descent = Some ? std::max(Descent, Desc) : Desc;
    Some = true;
  }
  // The line's top is its highest run's, its bottom its lowest's.
  if (BasLine + Descent < 0) Descent = -BasLine;
  // All five alignments stretch the line alike, sharing the extra height between both sides. A
  // picture of 40 in a line of 12 + 3 gives Extra 12, so BasLine becomes 24 and Descent 16. A
  // picture no taller than the line changes nothing.
  for (const auto &P : parts) {
    const TFormatInline *O = P.FormatInline;
    switch (VAlignOf(O)) {
      case VATtop: case VATtexttop: case VATmiddle: case VATbottom: case VATtextbottom:
        if (O->Height > BasLine + Descent) {
          const int Extra = (O->Height - (BasLine + Descent)) / 2;
          const int Old = BasLine;
          BasLine += Extra;
          Descent = O->Height - Old - Extra;
        }
        break;
      default: break;
    }
  }
  Height = BasLine + Descent;
}

// With Calck the line is measured again and remembers Align. Without it the Align passed in is
// ignored, and the metrics and alignment the line already has are used, as a float's line does.
void TFormatLine::PlaceParts(int Align, bool Calck) {
  if (Calck) {
    CalcMetrics();
    align = Align;
  }
  TFormatBox *Box = Parent;
  // While lines wait, the metrics are already up to date but the parts get no positions and the
  // box is not widened. A line may come here several times as objects are added to it, yet it is
  // listed once.
  if (Box->Ctx && Box->Ctx->WaitShowLine) {
    auto &W = Box->Ctx->WaitingLines;
    if (std::find(W.begin(), W.end(), this) == W.end()) W.push_back(this);
    return;
  }
  // Before anything is aligned the box learns of a line wider than itself, so that its content can
  // be scrolled to.
  Box->WidenTo(PartsLen);
  int Start = 0, Each = 0, Rest = 0;
  // Alignment 1 puts the free room before the parts, 2 puts half of it there, and 3 spreads it
  // over the blanks. Start is held at 0 or more, so a line that is too long begins at its left
  // edge and runs over on the right.
  const bool Justify = align == 3 && MonoParts > 1;
  if (align == 1) Start = std::max(0, Width - PartsLen);
  if (align == 2) Start = std::max(0, (Width - PartsLen) / 2);
  if (Justify) {
    int Extra = Width - PartsLen;
    if (Extra < 0) Extra = 1;
    // The last blank of the line is not stretched, hence one gap fewer than MonoParts. Four parts
    // that each end in a blank, 190 pixels long in a width of 200, give Each 3 and Rest 1: the
    // first three grow by 4, 3 and 3. MonoParts is above 1 here, so the divisor is not zero.
    Each = Extra / (MonoParts - 1);
    Rest = Extra % (MonoParts - 1);
  }
  int X = BegX + Start;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    TPartLineInLine &P = parts[i];
    P.X = X;
    P.Width = P.partDX;
    if (Justify && P.space && i + 1 < parts.size()) {
      P.Width += Each;
      if (Rest > 0) {
        ++P.Width;
        --Rest;
      }
    }
    X += P.Width;
  }
}

int TFormatLine::GetCountChars() const {
  int N = 0;
  for (const auto &P : parts) N += P.partcount;
  return N;
}

// Works the answer out without storing it; LineClose does the storing. TelError stands for an end
// not settled yet, and any other value in EndLine is returned as it is.
TEndLine TFormatLine::EndKind() const {
  if (EndLine != TEndLine::TelError) return EndLine;
  const TFormatBox *Box = Parent;
  if (parts.empty() || (!Box->Lines.empty() && Box->Lines.back().get() == this)) return TEndLine::TelEndBox;
  const TPartLineInLine &P = parts.back();
  const TFormatInline *O = P.FormatInline;
  // Characters of the object follow the line's last part: the object goes on
  // on the next line. Read from the object's last part, not counted over all
  // of its parts: a long paragraph asks this of each of its lines.
  if (O && !O->Parts.empty()) {
    const TPartInLine &Last = O->Parts.back();
    // Characters count from 1. If the object's last character is 10 and the line's part covers 1
    // to 6, then 7 <= 10 and the object goes on; a part reaching 10 gives 11 and falls through to
    // the search below.
    if (P.partfirst + P.partcount <= Last.partfirst + Last.partcount - 1) return TEndLine::TelNotEnd;
  }
  // The object's place among the box's children, sought from where the line
  // before found its own: lines are asked in order.
  const std::size_t N = Box->Objs.size();
  // The search runs once around the ring of children, starting at the remembered place, so a stale
  // hint costs time but does not change the answer.
  std::size_t i = N;
  for (std::size_t k = 0, From = Box->EndKindHint < N ? Box->EndKindHint : 0; k < N; ++k) {
    const std::size_t j = (From + k) % N;
    if (Box->Objs[j].get() == O) {
      i = j;
      break;
    }
  }
  if (i < N) Box->EndKindHint = i;
  // One test covers two cases: the object is the last child, or it was not found and i is still N.
  if (i + 1 >= N) return TEndLine::TelEndBox;
  return IsInlineKind(Box->Objs[i + 1].get()) ? TEndLine::TelNotEnd : TEndLine::TelNextBox;
}

// Settles the end once and keeps it: later calls return the stored kind even if the box has gained
// children since. TakeBackParts sets it back to TelError when it reopens a line. True means that
// the text does not simply flow on to the next line.
bool TFormatLine::LineClose() {
  if (EndLine == TEndLine::TelError) EndLine = EndKind();
  return EndLine != TEndLine::TelNotEnd;
}

std::u16string TFormatLine::GetTextW(int BegC, int EndC, bool Alt, bool HiddenAsBlanks) const {
  std::u16string Out;
  int S = 0;
  // BegC and EndC count from 0 within the line, EndC is included, and a negative EndC means up to
  // the end. For parts of 5 and 4 characters and the range 3 to 6, Want is 7: the first part gives
  // its last 2 characters and the second is cut to its first 2.
  const int Want = EndC < 0 ? -1 : EndC + 1;
  for (const auto &P : parts) {
    if (Want >= 0 && S >= Want) break;
    const int From = std::max(0, BegC - S);
    if (From < P.partcount && P.FormatInline && P.FormatInline->TextStyle && P.FormatInline->TextStyle->Hidden &&
        !P.FormatInline->IsLineBreak()) {
      // Blanks stand in one for one for the hidden characters within the range, so offsets into
      // the result still match offsets in the line. Without the flag the hidden text is left out
      // and they no longer do.
      if (HiddenAsBlanks) {
        const int N = Want >= 0 ? std::min(P.partcount, Want - S) - From : P.partcount - From;
        Out.append(static_cast<std::size_t>(std::max(0, N)), u' ');
      }
    } else if (From < P.partcount && P.FormatInline && Alt && P.FormatInline->FormatType() == fotFormatIMG) {
      // The image counts one character however long its text.
      Out += static_cast<const TFormatIMG *>(P.FormatInline)->AltTextW();
    } else if (From < P.partcount && P.FormatInline) {
      std::u16string T = P.FormatInline->GetTextW(P.partfirst + From, P.partcount - From);
      if (Want >= 0 && S + P.partcount > Want) T.resize(static_cast<std::size_t>(std::max(0, Want - S - From)));
      Out += T;
    }
    S += P.partcount;
  }
  return Out;
}

// P goes in as a character offset in the line, counted from 0, and comes out as the offset within
// the part returned. Parts of no character are stepped over. When the result is null, P has been
// lowered by the whole line's count and is of no further use.
const TPartLineInLine *TFormatLine::GetPartOnChar(int &P) const {
  for (const auto &Part : parts) {
    if (P < Part.partcount) return &Part;
    P -= Part.partcount;
  }
  return nullptr;
}

// The width of the part's first N characters. A whole part gives Width, which includes the stretch
// of a justified line, while text measured part of the way does not. Objects other than text share
// their width evenly: 1 of 3 characters in 90 pixels gives 30. The tests at the top leave N
// between 1 and partcount - 1, so the division cannot be by zero.
int TFormatLine::PartPrefix(const TPartLineInLine &P, int N) const {
  if (N <= 0) return 0;
  if (N >= P.partcount) return P.Width;
  const TLayoutContext *Ctx = Parent ? Parent->Ctx : nullptr;
  if (P.FormatInline && P.FormatInline->FormatType() == fotFormatText && Ctx && Ctx->Measurer) {
    const auto *Run = static_cast<const TFormatText *>(P.FormatInline);
    return Ctx->Measurer->PrefixWidth(Run->Font(), Run->Buffer->Data() + Run->Beg + P.partfirst - 1, N);
  }
  return P.Width * N / P.partcount;
}

// C is this method's own copy: GetPartOnChar turns it into the offset within the part before
// PartPrefix reads it. An offset at or past the end of the line gives -1, not the line's right
// edge.
int TFormatLine::PointFromChar(int C) const {
  const TPartLineInLine *P = GetPartOnChar(C);
  return P ? P->X + PartPrefix(*P, C) : -1;
}

// X is measured from BegX, not from the box. Returns the character's offset in the line; right of
// the last part that is the line's character count with SecondHalf true. Left of the first part,
// as in a centred line, it is 0 with SecondHalf false.
int TFormatLine::GetCharOnX(int X, bool &SecondHalf) const {
  SecondHalf = true;
  int S = 0;
  for (const auto &P : parts) {
    if (P.X + P.Width > X + BegX) {
      // A part of no character (an element's padding): the point is before the character after it.
      if (P.partcount == 0) {
        SecondHalf = false;
        return S;
      }
      const int In = X + BegX - P.X;
      int C = 0;
      while (C < P.partcount && PartPrefix(P, C + 1) <= In) ++C;
      if (C < P.partcount) {
        // For a character from 14 to 21 the middle is 7 / 2 = 3 pixels in: a point at 16 lies in
        // the first half, one at 17 in the second.
        const int L = PartPrefix(P, C), R = PartPrefix(P, C + 1);
        SecondHalf = In - L >= (R - L) / 2;
      }
      return S + C;
    }
    S += P.partcount;
  }
  return S;
}

// ---- Boxes

TFormatBox::TFormatBox(TCssTag *Css, TFormatObjType Kind) : TFormatObj(Kind, Css) {}

void TFormatBox::DropWaitingLines() {
  if (Ctx) std::erase_if(Ctx->WaitingLines, [this](const TFormatLine *L) { return L->Parent == this; });
}

TFormatBox::~TFormatBox() {
  DropWaitingLines();
}

int TFormatBox::LeftForObj() const { return BoxStyle ? BoxStyle->Padding.Left + BoxStyle->border.Left : 0; }

int TFormatBox::SummBordPaddMargX() const {
  if (!BoxStyle) return 0;
  const TBoxStyleInfo &S = *BoxStyle;
  return S.border.Left + S.border.Right + S.Padding.Left + S.Padding.Right + S.Margin.Left + S.Margin.Right;
}

// With ContentSizing a given width means the content alone, so the frame is added to it; otherwise
// the width already includes the frame. A width of 200 with padding 10 and border 1 on both sides
// gives a CurWidth of 222 and 200 for the children, or else 200 and 178.
int TFormatBox::SizingFrameX() const {
  if (!ContentSizing || !BoxStyle) return 0;
  const TBoxStyleInfo &S = *BoxStyle;
  return S.Padding.Left + S.Padding.Right + S.border.Left + S.border.Right;
}

int TFormatBox::SizingFrameY() const {
  if (!ContentSizing || !BoxStyle) return 0;
  const TBoxStyleInfo &S = *BoxStyle;
  return S.Padding.Top + S.Padding.Bottom + S.border.Top + S.border.Bottom;
}

// Needs a BoxStyle and, for a box with a parent, the parent's WidthForObjects already set. One
// width serves as the base for all sides. The percentages are worked out on a copy, because a
// style from a collection is not to be changed in place: the box takes the style AddStyle returns
// instead, and a style of its own is overwritten.
void TFormatBox::ResolvePercentSides() {
  int Base = 0;
  if (FormatType() == fotFormatBody)
    Base = !Ctx ? 0 : Ctx->Printing ? Ctx->PrintableWidth : Ctx->WindowWidth;
  else if (Parent)
    Base = Parent->WidthForObjects;
  TBoxStyleInfo Resolved(BoxStyle->fCollection, false);
  Resolved.Assign(BoxStyle);
  ApplyPercentSides(Resolved, Base);
  if (Resolved.Margin == BoxStyle->Margin && Resolved.Padding == BoxStyle->Padding) return;
  if (BoxStyle->fCollection)
    BoxStyle = static_cast<TBoxStyleInfo *>(BoxStyle->fCollection->AddStyle(&Resolved));
  else
    BoxStyle->Assign(&Resolved);
}

// Sets the box's width, place and least height, and with All lays out its children too. The parent
// must have its WidthForObjects, VisHeight and YinLine ready, so boxes are laid out from the
// outside in and from top to bottom. KeepPlace leaves Left, Top and the top margin as they are.
void TFormatBox::Reformat(bool All, bool KeepPlace) {
  static const TBoxStyleInfo NoStyle(nullptr, false);
  // Must come before S is bound: this may point BoxStyle at another style, and S would go on
  // reading the old one.
  if (BoxStyle && BoxStyle->HasPercentSides()) ResolvePercentSides();
  const TBoxStyleInfo &S = BoxStyle ? *BoxStyle : NoStyle;
  MaxFloatY = 0;
  const int Zoom = Ctx ? Ctx->ZoomX : 100, ZoomY = Ctx ? Ctx->ZoomY : 100;
  if (FormatType() == fotFormatBody) {
    const bool Print = Ctx && Ctx->Printing;
    DefWidth = !Ctx ? 0 : Print ? Ctx->PrintableWidth : Ctx->WindowWidth;
    // A DefHeight of 0 or more tells CheckSize to let only ContentHeight grow, so the body keeps
    // the window's height as its VisHeight.
    DefHeight = !Ctx || Print ? 0 : Ctx->WindowHeight;
    CurWidth = DefWidth;
    WidthForObjects = MaxObjWidth =
        CurWidth - S.Padding.Left - S.Padding.Right - S.border.Left - S.border.Right;
    Left = Top = 0;
    VisWidth = ContentWidth = DefWidth;
    VisHeight = ContentHeight = DefHeight;
  } else if (Parent) {
    const TBoxStyleInfo &PS = Parent->BoxStyle ? *Parent->BoxStyle : NoStyle;
    const int Free = Parent->WidthForObjects - S.Margin.Left - S.Margin.Right;
    // A FixedWidth goes before everything; a list item or a box without a width fills the free
    // room. A share is taken of the parent's width and is not zoomed itself, while pixels are: 200
    // at a zoom of 150 gives 300.
    if (FixedWidth >= 0)
      CurWidth = FixedWidth;
    else if (FormatType() == fotFormatListLine || BoxWidth.typbw == fsError)
      CurWidth = Free;
    else if (BoxWidth.typbw == fsPercent)
      CurWidth = RoundEven((Parent->WidthForObjects - PS.Margin.Left - PS.Margin.Right) * BoxWidth.value / 100) +
                 SizingFrameX();
    else
      CurWidth = RoundEven(BoxWidth.value) * Zoom / 100 + SizingFrameX();
    // The upper limit also holds for a fixed width. It can only make the box narrower.
    if (BoxMaxWidth.typbw == fsPercent)
      CurWidth = std::min(CurWidth, RoundEven(Parent->WidthForObjects * BoxMaxWidth.value / 100) + SizingFrameX());
    else if (BoxMaxWidth.typbw == fsPX)
      CurWidth = std::min(CurWidth, RoundEven(BoxMaxWidth.value) * Zoom / 100 + SizingFrameX());
    // A box inside one narrower than its own padding and border, or given a
    // share of no room, is no narrower than nothing.
    CurWidth = std::max(0, CurWidth);
    WidthForObjects = MaxObjWidth = CurWidth - S.Padding.Left - S.Padding.Right - S.border.Left - S.border.Right;
    // The height starts as the box's own frame. A given height replaces it, and CheckSize may
    // still raise it to fit the content later.
    int H = S.Padding.Top + S.Padding.Bottom + S.border.Top + S.border.Bottom;
    if (BoxHeight.typbw == fsPercent) {
      const int PH = Parent->VisHeight - PS.Margin.Top - PS.Margin.Bottom - PS.Padding.Top - PS.Padding.Bottom -
                     PS.border.Top - PS.border.Bottom;
      H = RoundEven(PH * BoxHeight.value / 100) + SizingFrameY();
      // Such a height hangs on the window's height, so the flag is raised for the whole document.
      if (Parent->FormatType() == fotFormatBody && Ctx) Ctx->NeedVerticalResizeReformat = true;
    } else if (BoxHeight.typbw != fsError) {
      H = RoundEven(BoxHeight.value) * ZoomY / 100 + SizingFrameY();
    }
    if (!KeepPlace) {
      Left = Parent->LeftForObj() + S.Margin.Left;
      // Centring adds half of the free room to the left margin: a box of 300 in 400 without
      // margins moves 50 to the right.
      if (Centred) Left += (Parent->WidthForObjects - S.Margin.Left - S.Margin.Right - CurWidth) / 2;
      TopMargin = S.Margin.Top;
      // Moves the parent's next free height below the floats. MarginEnd is dropped, since the
      // margin before no longer touches this box and must not collapse with its top margin.
      if (ClearsFloats && Parent->MaxFloatY > Parent->YinLine) {
        Parent->YinLine = Parent->MaxFloatY;
        Parent->MarginEnd = -1;
      }
      // Must be asked before this box changes the parent: the answer rests on the parent still
      // being empty at height 0.
      TopEscaped = Parent->OpenAtTop();
      if (TopEscaped) {
        // Nothing lies above it in its parent: its top margin is the parent's.
        Top = Parent->YinLine;
        Parent->JoinTopMargin(TopMargin);
      } else {
        // The top margin collapses with the bottom margin of the box before
        // (or the body's top margin) when nothing came between them.
        MarginBefore = Parent->MarginEnd == Parent->YinLine ? Parent->LastBottomMargin : 0;
        MarginStart = Parent->YinLine - MarginBefore;
        Top = MarginStart + std::max(TopMargin, MarginBefore);
      }
    }
    VisWidth = ContentWidth = CurWidth;
    // An item is at least as tall as its marker, even when it is empty. IndHeight was set by the
    // list before it called this.
    if (FormatType() == fotFormatListLine) H = std::max(H, static_cast<TFormatListLine *>(this)->IndHeight);
    VisHeight = ContentHeight = std::max(0, H);
  }
  TmpBrHeight = 0;
  ThroughBottom = 0;
  QuirkyEnd = QuirkyBottom;
  YinLine = S.border.Top + S.Padding.Top;
  // The body's collapsing top is made to look like the bottom margin of a box that just ended
  // here. With a top padding of 8, no border and CollapsingTop 8, a first child with a top margin
  // of 16 starts at 16 instead of 24. It is set again below, where the margin state is cleared.
  if (FormatType() == fotFormatBody && CollapsingTop > 0) {
    LastBottomMargin = CollapsingTop;
    MarginEnd = YinLine;
  }
  CurLine = nullptr;
  LastSpace = true;
  if (All) {
    // While the children are laid out, CheckSize on this box does nothing and JoinTopMargin leaves
    // its YinLine alone. One CheckSize after the loop then sets the size once.
    NoReSize = true;
    LastBottomMargin = 0;
    MarginEnd = -1;
    LastMarginQuirky = false;
    if (FormatType() == fotFormatBody && CollapsingTop > 0) {
      LastBottomMargin = CollapsingTop;
      MarginEnd = YinLine;
    }
    Lines.clear();
    DropWaitingLines();
    Floats.clear();
    if (auto *List = dynamic_cast<TFormatList *>(this)) List->CurNum = List->BeginNum - 1;
    // When LayOutCells returns true the table's cells are done, and the loop below leaves its
    // children alone.
    const bool Grid = FormatType() == fotFormatTable && static_cast<TFormatTable *>(this)->LayOutCells();
    for (const auto &O : Objs) {
      if (Grid) break;
      if (O->IsBox()) {
        auto *B = static_cast<TFormatBox *>(O.get());
        if (B->FormatType() == fotFormatListLine && FormatType() == fotFormatList) {
          auto *Item = static_cast<TFormatListLine *>(B);
          auto *List = static_cast<TFormatList *>(this);
          // The old marker must go first, because CreateIndex does nothing while there is one. The
          // new one is made before the item is laid out, since the item reads IndHeight for its
          // least height; its Top is provisional until the item's CheckSize finds the first line.
          Item->Marker.reset();
          Item->IndHeight = Item->CreateIndex(YinLine + LastBottomMargin, List->ListType, List->GetNextNum());
        }
        B->Reformat(true);
      } else if (IsInlineKind(O.get())) {
        auto *I = static_cast<TFormatInline *>(O.get());
        // The lines were cleared above, so PlaceInline must start with the first part and not try
        // to take parts back from a line.
        I->DelVisObj = -1;
        I->Lined = false;
        if (I->FormatType() == fotFormatInlBox) static_cast<TFormatInlineBox *>(I)->LayOutContent();
        PlaceInline(I);
      }
    }
    NoReSize = false;
    // In compatibility mode a cell ends with its last paragraph's text: that
    // one's default bottom margin gives way. The body keeps it, collapsed
    // with its own bottom margin as in a standards page, and so does the one
    // cell of a floating block.
    if (LastMarginQuirky && MarginEnd == YinLine && Ctx && Ctx->QuirksMode && FormatType() == fotFormatCell &&
        !(Parent && Parent->CssTag == CssTag)) {
      YinLine -= LastBottomMargin;
      MarginEnd = -1;
    }
    CollapseBodyEnd();
    // The last child's bottom margin passes through the bottom of a plain
    // box of no bottom border, padding or height, and joins the box's own.
    if (PassesBottomMargin()) {
      // A last margin of 20 in a box whose own bottom margin is 8 leaves the content 20 shorter
      // and puts 12 in ThroughBottom, the part by which it exceeds the box's own. A smaller margin
      // disappears into the box's own and leaves 0.
      YinLine -= LastBottomMargin;
      if (LastBottomMargin >= S.Margin.Bottom) QuirkyEnd = LastMarginQuirky;
      ThroughBottom = std::max(0, LastBottomMargin - S.Margin.Bottom);
      MarginEnd = -1;
    }
    CheckSize();
  }
  // Runs without All as well, so the parent's YinLine moves past the box even when its children
  // were not laid out. It relies on the ContentHeight found above.
  FinishBox();
}

// Can be called on any box: it climbs to the outermost one and lays everything out from there,
// keeping that box's place. Without a measurer it does nothing.
void TFormatBox::LayOutDocument() {
  if (!Ctx || !Ctx->Measurer) return;
  TFormatBox *Top = this;
  while (Top->Parent) Top = Top->Parent;
  Top->Reformat(true, true);
}

// The nearest colour going outwards from this box; kTransparent if no box up to the outermost has
// one.
std::int32_t TFormatBox::GetBkgColor() const {
  const std::int32_t C =
      BoxStyle && BoxStyle->HasBkData() ? const_cast<TBoxStyleInfo *>(BoxStyle)->BkData()->Color : kTransparent;
  if (C != kTransparent || !Parent) return C;
  return Parent->GetBkgColor();
}

void TFormatBox::CollapseBodyEnd() {
  if (FormatType() != fotFormatBody || CollapsingBottom <= 0 || MarginEnd != YinLine || !Ctx) return;
  const int Old = YinLine;
  // The smaller of the two margins is taken out, so the larger remains: a last margin of 16 and a
  // CollapsingBottom of 8 move YinLine up by 8.
  YinLine -= std::min(LastBottomMargin, CollapsingBottom);
  MarginEnd = -1;
  // The empty line that ends the body moves up with its content's end.
  for (auto &L : Lines)
    if (L->Height == 0 && L->BegY == Old) L->BegY = YinLine;
  const int Pb = BoxStyle ? BoxStyle->Padding.Bottom + BoxStyle->border.Bottom : 0;
  // Set outright because CheckSize can only raise ContentHeight, and here the content's end has
  // moved up.
  ContentHeight = std::max(DefHeight, std::max(YinLine, MaxFloatY) + Pb);
  if (DefHeight < 0) VisHeight = ContentHeight;
}

bool TFormatBox::PassesBottomMargin() const {
  return MarginEnd == YinLine && LastBottomMargin > 0 && FormatType() == fotFormatBox && BoxHeight.typbw == fsError &&
         (!BoxStyle || (BoxStyle->border.Bottom == 0 && BoxStyle->Padding.Bottom == 0));
}

// True while a plain box has no top border or padding and nothing in it yet: a child placed now
// has its top margin handed to this box. A MarginEnd of 0 or more shows that a child has already
// ended here, even one without height.
bool TFormatBox::OpenAtTop() const {
  if (FormatType() != fotFormatBox || !Parent || YinLine != 0 || MarginEnd >= 0 || !Lines.empty() || CurLine) return false;
  return !BoxStyle || (BoxStyle->border.Top == 0 && BoxStyle->Padding.Top == 0);
}

// The margin climbs through all boxes whose own top margin escaped, up to the one that can really
// move. There the margins do not add up, the largest counts: with a MarginStart of 100 and nothing
// before, a margin of 10 puts Top at 110, and a first child with 25 moves it to 125.
void TFormatBox::JoinTopMargin(int Margin) {
  if (TopEscaped && Parent) {
    Parent->JoinTopMargin(Margin);
    return;
  }
  if (Margin <= TopMargin) return;
  TopMargin = Margin;
  const int Old = Top;
  Top = MarginStart + std::max(TopMargin, MarginBefore);
  // Laid out as it came, the box already ended its parent's content: that
  // end moves down with it.
  if (!Parent || Parent->NoReSize) return;
  // Only a parent that is done with its own loop gets here. If its content ends elsewhere,
  // something else lies below this box and the parent is left as it is. MarginEnd is compared
  // before YinLine moves, as both hold the old end.
  const int End = Old + ContentHeight + BottomMargin();
  if (Parent->YinLine != End) return;
  if (Parent->MarginEnd == End) Parent->MarginEnd += Top - Old;
  Parent->YinLine += Top - Old;
  Parent->CheckSize();
}

// Tells the parent where this box ended. Clearing CurLine makes inline content after it open a new
// line below. MarginEnd equal to YinLine means that the bottom margin is the last thing in the
// parent and may collapse with what follows; -1 means that other content reaches lower.
void TFormatBox::FinishBox() {
  if (FormatType() == fotFormatBody || !Parent) return;
  const int Mb = BottomMargin();
  Parent->LastBottomMargin = Mb;
  Parent->CurLine = nullptr;
  Parent->LastSpace = true;
  const int Bottom = Top + ContentHeight + Mb;
  Parent->MarginEnd = Bottom >= Parent->YinLine ? Bottom : -1;
  Parent->LastMarginQuirky = QuirkyEnd;
  Parent->YinLine = std::max(Parent->YinLine, Bottom);
  if (Parent->BoxHeight.typbw != fsPX) Parent->CheckSize();
}

// Lets the box grow to its content and to the floats beside it, then passes the new bottom up
// through its parents. It never shrinks a box; Reformat does that by starting again. NoReSize and
// HoldBack stop the growth here and so keep it from the parents too.
void TFormatBox::CheckSize() {
  if (NoReSize || HoldBack) return;
  const int Pb = BoxStyle ? BoxStyle->Padding.Bottom + BoxStyle->border.Bottom : 0;
  const int Needed = std::max(YinLine, MaxFloatY) + Pb;
  if (ContentHeight >= Needed) return;
  ContentHeight = Needed;
  if (DefHeight >= 0) return;  // the body scrolls over its content
  VisHeight = Needed;
  if (!Parent) return;
  const int NewY = Top + Needed + BottomMargin();
  if (NewY > Parent->YinLine) {
    // Its bottom margin still ends its parent's content when it did.
    if (Parent->MarginEnd == Parent->YinLine) Parent->MarginEnd = NewY;
    Parent->YinLine = NewY;
    Parent->CheckSize();
  }
}

// W is a width for content. With 500, padding 10 and margin 5 on both sides, the box becomes 520
// wide and its parent is asked for 530. WidthForObjects is left alone, so later lines still break
// at the width the box was given.
void TFormatBox::WidenTo(int W) {
  if (MaxObjWidth >= W) return;
  MaxObjWidth = W;
  const int Ml = BoxStyle ? BoxStyle->Margin.Left : 0, Mr = BoxStyle ? BoxStyle->Margin.Right : 0;
  const int Outer = W + SummBordPaddMargX() - Ml - Mr;
  // The body, and the inner box of an inline box (no box's child), keep
  // their width: only what they scroll over widens.
  if (FormatType() == fotFormatBody || !Parent) {
    ContentWidth = Outer;
    return;
  }
  VisWidth = ContentWidth = Outer;
  if (Parent && !HoldBack) Parent->WidenTo(Outer + Ml + Mr);
}

// The box whose Floats list this one shares: the body, the cell around it, or a box without a
// parent. Text in one cell therefore does not give way to floats in another.
TFormatBox *TFormatBox::FlowRoot() {
  if (FormatType() == fotFormatBody || FormatType() == fotFormatCell || !Parent) return this;
  return Parent->FlowRoot();
}

// Adds to X and Y and does not clear them, so it gives the box's offset when started from 0 and
// converts a point into Root's coordinates when given one. Root must be this box or one around it;
// otherwise the whole chain is summed.
void TFormatBox::PosInBox(const TFormatBox *Root, int &X, int &Y) const {
  for (const TFormatBox *B = this; B && B != Root; B = B->Parent) {
    X += B->Left;
    Y += B->Top;
  }
}

// F comes in this box's coordinates, but each box on the way keeps MaxFloatY in its own. A float
// at 130 and 50 high in a box whose Top is 100 gives that box 80 and this one 180. FloatsAdded
// ends the shortcut in FindLinePos.
void TFormatBox::AddFloat(const TLayoutFloat &F, const TFormatBox *FloatParent) {
  int Cx = 0, Cy = 0;
  FloatParent->PosInBox(this, Cx, Cy);
  int Y = F.Top - Cy;
  for (auto *B = const_cast<TFormatBox *>(FloatParent); B && B != this; B = B->Parent) {
    B->MaxFloatY = std::max(B->MaxFloatY, Y + F.Height);
    Y += B->Top;
  }
  Floats.push_back(F);
  MaxFloatY = std::max(MaxFloatY, Y + F.Height);
  if (Ctx) ++Ctx->FloatsAdded;
}

// Finds the first height from YinLine down where a piece of this Width and Height fits between the
// floats, and returns its X and the room there in the box's own coordinates. In a box 400 wide,
// with a left float up to 100 and a right one from 350, a width of 80 gets X 100 and Avail 250; a
// width of 300 must go below a float.
void TFormatBox::FindLinePos(int Width, int Height, bool LeftAligned, int &Avail, int &X, int &Y) {
  const int Edge = LeftForObj();
  Y = YinLine;
  auto Full = [&] {
    X = LeftAligned ? Edge : Edge + WidthForObjects - Width;
    Avail = WidthForObjects;
  };
  // A document without floats has the whole width on every line: the walk to
  // the flow root, as long as the box is deep, is left out.
  if (Ctx && Ctx->FloatsAdded == 0) return Full();
  TFormatBox *Root = FlowRoot();
  int Cx = 0, Cy = 0;
  PosInBox(Root, Cx, Cy);
  for (;;) {
    X = Edge;
    if (Root->Floats.empty() || Y >= Root->MaxFloatY - Cy) return Full();
    auto Overlaps = [&](const TLayoutFloat &F) { return F.Top - Cy < Y + Height && Y < F.Top - Cy + F.Height; };
    for (const auto &F : Root->Floats)
      if (F.FloatLeft && Overlaps(F) && F.Left + F.Width - Cx > X + 1) X = F.Left + F.Width - Cx;
    bool Fits = X + Width - 1 < Edge + WidthForObjects;
    int R = Edge + WidthForObjects;
    if (Fits)
      for (const auto &F : Root->Floats) {
        if (F.FloatLeft || !Overlaps(F)) continue;
        if (F.Left - Cx < X + Width) {
          Fits = false;
          break;
        }
        R = std::min(R, F.Left - Cx);
      }
    if (Fits) {
      Avail = R - X;
      if (!LeftAligned) X = R - Width;
      return;
    }
    // The next height to try is the nearest bottom of the floats in the way, as no room is freed
    // before it.
    int H = Y;
    bool Any = false;
    for (const auto &F : Root->Floats)
      if (Overlaps(F)) {
        const int Bottom = F.Top + F.Height - Cy;
        if (!Any || Bottom < H) H = Bottom;
        Any = true;
      }
    // Y must grow in every round or the loop would not end. Without a float to pass, the piece
    // gets the full width, even if it is wider than that.
    if (!Any || H <= Y) return Full();
    Y = H;
  }
}

// Takes the object's parts from FromChar on off the last line, so that they can be placed again
// without laying out the rest. It returns false before changing anything if the object is not the
// last one, if no part starts there, or if FromChar falls inside a part that PlaceInline joined
// from several words.
bool TFormatBox::TakeBackParts(TFormatInline *Obj, int FromChar) {
  if (Lines.empty() || LastObj() != Obj) return false;
  TFormatLine *L = Lines.back().get();
  std::size_t K = L->parts.size();
  while (K > 0 && L->parts[K - 1].FormatInline == Obj && L->parts[K - 1].partfirst >= FromChar) --K;
  if (K == L->parts.size()) return false;
  for (std::size_t i = 0; i < K; ++i)
    if (L->parts[i].FormatInline == Obj && L->parts[i].partfirst + L->parts[i].partcount > FromChar) return false;
  L->parts.resize(K);
  YinLine = L->BegY;
  if (K == 0) {
    // The waiting list holds plain pointers, so the entry goes before the line is destroyed.
    if (Ctx) std::erase(Ctx->WaitingLines, L);
    Lines.pop_back();
    CurLine = nullptr;
    return true;
  }
  L->RecountParts();
  // The shortened line becomes the current one again: its end is open, and LenForInLine is the
  // room that its remaining parts leave.
  L->EndLine = TEndLine::TelError;
  CurLine = L;
  LenForInLine = L->Width - L->PartsLen;
  return true;
}

// ---- Floats

TFormatFloat::TFormatFloat(std::unique_ptr<TFormatInline> Fil, bool Left)
    : TFormatInline(fotFormatFloat, Fil->CssTag), FInLine(std::move(Fil)), FloatLeft(Left) {
  TextStyle = FInLine->TextStyle;
  UrlId = FInLine->UrlId;
}

void TFormatFloat::BeforePlace(TTextMeasurer &Measurer) {
  FInLine->Parent = Parent;
  FInLine->BeforePlace(Measurer);
  // Zero makes Reformat take both sizes from the wrapped object again, which may have been
  // measured anew.
  Width = FHeight = 0;
}

void TFormatInlineBox::BeforePlace(TTextMeasurer &) {
  TFormatBoxInLine &B = *fBox;
  // The sizes are worked out and the content laid out on the first call alone; later calls only
  // report the result. Setting DefHeight to 0 or more makes CheckSize treat the box as it does the
  // body, so its VisHeight stays.
  if (!calck) {
    calck = true;
    const int ZoomX = B.Ctx ? B.Ctx->ZoomX : 100, ZoomY = B.Ctx ? B.Ctx->ZoomY : 100;
    const int W = std::max(0, RoundEven(B.BoxWidth.value) * ZoomX / 100);
    const int H = std::max(0, RoundEven(B.BoxHeight.value) * ZoomY / 100);
    B.Left = B.Top = 0;
    B.CurWidth = B.FixedWidth = W;
    B.VisWidth = B.ContentWidth = W;
    B.VisHeight = B.ContentHeight = H;
    // The box keeps its size in the line: taller content only grows what it scrolls over.
    B.DefHeight = H;
    const TBoxStyleInfo *S = B.BoxStyle;
    B.WidthForObjects = B.MaxObjWidth =
        std::max(0, W - (S ? S->Padding.Left + S->Padding.Right + S->border.Left + S->border.Right : 0));
    LayOutContent();
  }
  // For its line the box is one character without a blank or break, standing with its whole height
  // on the baseline.
  Height = Baseline = B.VisHeight;
  Parts.assign(1, TPartInLine{B.VisWidth, 1, 1, false, false});
}

void TFormatInlineBox::LayOutContent() {
  TFormatBoxInLine &B = *fBox;
  if (!B.Ctx || !B.Ctx->Measurer) return;
  // The inner box is no box's child: Reformat leaves its size alone.
  B.Reformat(true);
  B.VisWidth = B.CurWidth;
  B.VisHeight = B.DefHeight;
}

void TFormatFloat::Reformat() {
  TFormatBox *Box = Parent;
  if (!Box) return;
  // A float has a line of its own that is not among the box's Lines. Its YinLine stays where it
  // is, so the text goes on beside the float.
  fline = std::make_unique<TFormatLine>(Box);
  if (Width == 0)
    for (const auto &P : FInLine->Parts) Width += P.partDX;
  fline->AddPart(Width, 1, FInLine->CharCount(), false, FInLine.get());
  fline->CalcMetrics();
  if (FHeight == 0) FHeight = fline->Height;
  int Avail = 0, X = 0, Y = 0;
  TFormatBox *Root = Box->FlowRoot();
  if (Width > Box->WidthForObjects) {
    // Wider than the box: at its left edge below the other floats.
    int Cx = 0, Cy = 0;
    Box->PosInBox(Root, Cx, Cy);
    X = Box->LeftForObj();
    // MaxFloatY is in the root's coordinates: with 180 there, a box at 100 and a YinLine of 30,
    // the float goes to 80.
    Y = std::max(Box->YinLine, Root->Floats.empty() ? 0 : Root->MaxFloatY - Cy);
  } else {
    Box->FindLinePos(Width, FHeight, FloatLeft, Avail, X, Y);
  }
  fline->BegX = X;
  fline->BegY = Y;
  fline->Width = Width;
  fline->PlaceParts(0, false);
  // Only now are X and Y moved into the root's coordinates, as the float's line must keep those of
  // its box.
  Box->PosInBox(Root, X, Y);
  Root->AddFloat(TLayoutFloat{X, Y, Width, FHeight, FloatLeft}, Box);
  Box->CheckSize();
}

void TFormatBox::PlaceInline(TFormatInline *Obj) {
  TInlinePlace Next;
  PlaceInline(Obj, 0, false, Next);
}

// Puts the parts of an object on lines from the first one not placed yet. Without Continuing it
// handles this object alone and opens as many lines as it needs. With it, the objects after Obj
// follow too, but the work stops once a line is full, and Next says which part the next line
// starts with; an empty Next means that all is placed.
void TFormatBox::PlaceInline(TFormatInline *Obj, int First, bool Continuing, TInlinePlace &Next) {
  Next = {};
  // The inline object after O among the box's children; nil at a box or the end.
  auto After = [this](const TFormatInline *O) -> TFormatInline * {
    for (std::size_t i = 0; i + 1 < Objs.size(); ++i)
      if (Objs[i].get() == O) {
        TFormatObj *N = Objs[i + 1].get();
        return IsInlineKind(N) ? static_cast<TFormatInline *>(N) : nullptr;
      }
    return nullptr;
  };
  int B = 0;
  if (!Continuing) {
    if (Obj->FormatType() == fotFormatFloat) {
      // A float is placed beside the line flow, not in it.
      static_cast<TFormatFloat *>(Obj)->Reformat();
      return;
    }
    // DelVisObj is the first part to be placed again, and a negative value means all of them.
    B = std::max(0, Obj->DelVisObj);
    const int Last = static_cast<int>(Obj->Parts.size()) - 1;
    if (Obj->Lined && B <= Last && !TakeBackParts(Obj, Obj->Parts[static_cast<std::size_t>(B)].partfirst)) {
      // Not the tail of the last line: the whole document is laid out again.
      Obj->DelVisObj = -1;
      // This places Obj too, along with everything else, so there is nothing left to do
      // afterwards.
      LayOutDocument();
      return;
    }
    Obj->DelVisObj = -1;
  } else {
    // Filled in beforehand, so that both returns below tell the caller to start its next line at
    // the same part.
    Next = {Obj, First};
    if (CurLine) {
      // The room left on the line it continues.
      LenForInLine = CurLine->Width - CurLine->PartsLen;
      if (CurLine->EndLine == TEndLine::TelBR) return;
      if (!CurLine->parts.empty()) {
        const TPartLineInLine &End = CurLine->parts.back();
        const TFormatInline *O = End.FormatInline;
        const int K = O ? O->CharToPart(End.partfirst + End.partcount - 1) : -1;
        if (K >= 0 && O->Parts[static_cast<std::size_t>(K)].Br) return;  // nothing more goes on this line
      }
    }
    B = std::max(0, First);
  }
  const int Align = BoxStyle ? BoxStyle->TAlign : 0;
  for (; Obj; Obj = After(Obj), B = 0) {
    if (Continuing && Obj->FormatType() == fotFormatFloat) {
      static_cast<TFormatFloat *>(Obj)->Reformat();
      continue;
    }
    TmpBrHeight = Obj->FormatType() == fotFormatIMG ? Obj->Height : 0;
    const int Last = static_cast<int>(Obj->Parts.size()) - 1;
    Obj->Lined = true;
    std::unique_ptr<TFormatLine> Carried;
    for (; B <= Last; ++B) {
      if (!CurLine) {
        // Need is the least width the new line must offer beside the floats: the carried parts if
        // there are any, otherwise the next part.
        int Need = Obj->Parts[static_cast<std::size_t>(B)].partDX, CarriedW = 0;
        if (Carried) {
          Need = 0;
          for (const auto &P : Carried->parts) Need += P.partDX;
          CarriedW = Need;
          Lines.push_back(std::move(Carried));
        } else {
          Lines.push_back(std::make_unique<TFormatLine>(this));
        }
        CurLine = Lines.back().get();
        int X = 0, Y = 0;
        FindLinePos(Need, Obj->Height, true, LenForInLine, X, Y);
        CurLine->BegX = X;
        CurLine->BegY = Y;
        CurLine->Width = LenForInLine;
        CurLine->FreePart = -1;
        // FindLinePos set the whole room of the line; the carried parts already use some of it.
        LenForInLine -= CarriedW;
        if (CarriedW) CurLine->RecountParts();
      }
      LastInLinePart = B;
      const TPartInLine &P = Obj->Parts[static_cast<std::size_t>(B)];
      bool Ended = false, Added = true;
      if (LenForInLine < P.partDX) {
        // A line may also end after a picture: the blank that parted it from
        // the next word was folded into it, and without the break the text
        // after a wide picture would run out of sight.
        const bool AfterPicture = !CurLine->parts.empty() && CurLine->parts.back().FormatInline &&
                                  CurLine->parts.back().FormatInline != Obj &&
                                  CurLine->parts.back().FormatInline->FormatType() == fotFormatIMG;
        // A line may end here only if it has a blank to break at or a picture just before.
        // Stepping B back makes the loop try the same part again on the next line. If "one ",
        // "two" stand on the line and "three" from the next object does not fit, FreePart is 1 and
        // "two" moves along, so the word is not torn apart.
        if (CurLine->MonoParts > 0 || AfterPicture) {
          --B;
          Added = false;
          Ended = true;
          if (CurLine->FreePart >= 0 && !AfterPicture) {
            Carried = std::make_unique<TFormatLine>(this);
            auto &Ps = CurLine->parts;
            Carried->parts.assign(Ps.begin() + CurLine->FreePart, Ps.end());
            Ps.resize(static_cast<std::size_t>(CurLine->FreePart));
            CurLine->RecountParts();
          }
        } else {
          // Without a place to break, the part goes on the line although it is too wide.
          // LenForInLine turns negative, and PlaceParts widens the box to hold the line.
          CurLine->AddPart(P.partDX, P.partfirst, P.partcount, P.space, Obj);
          LenForInLine -= P.partDX;
          if (P.Br) Ended = true;
        }
      } else if (P.Br || Align == 3 || B == Last) {
        // In a justified line each part is added by itself, so that PlaceParts can stretch each
        // blank. A part with a break and the object's last part also come alone.
        CurLine->AddPart(P.partDX, P.partfirst, P.partcount, P.space, Obj);
        LenForInLine -= P.partDX;
        if (P.Br) Ended = true;
      } else {
        // Joins the words that fit into one part. With 100 pixels left and parts of 30, 40 and 50
        // before the last, one part of 70 is added and the loop goes on with the 50. The first
        // part is known to fit and to be no break, so E ends beyond B.
        int Sum = 0, E = B;
        while (E < Last && !Obj->Parts[static_cast<std::size_t>(E)].Br &&
               Sum + Obj->Parts[static_cast<std::size_t>(E)].partDX <= LenForInLine) {
          Sum += Obj->Parts[static_cast<std::size_t>(E)].partDX;
          ++E;
        }
        const TPartInLine &M = Obj->Parts[static_cast<std::size_t>(E - 1)];
        CurLine->AddPart(Sum, P.partfirst, M.partfirst + M.partcount - P.partfirst, M.space, Obj);
        LenForInLine -= Sum;
        B = E - 1;
      }
      if (Added) {
        if (CurLine->parts.back().space)
          CurLine->FreePart = -1;
        else if (CurLine->FreePart < 0)
          CurLine->FreePart = static_cast<int>(CurLine->parts.size()) - 1;
      }
      if (Ended && P.Br && Added) CurLine->EndLine = TEndLine::TelBR;
      if (Ended || B == Last) {
        // Also done when the object ends in mid-line: the line is then right if nothing follows,
        // and is placed again when more is added. An object's last line is not stretched, hence
        // alignment 0.
        CurLine->PlaceParts(Align == 3 && B == Last ? 0 : Align);
        if (YinLine < CurLine->BegY + CurLine->Height) YinLine = CurLine->BegY + CurLine->Height + LinePadding;
      }
      if (Ended && Continuing) {
        // The line stays current; the next one starts with what did not go on it.
        if (Carried && !Carried->parts.empty()) {
          const TPartLineInLine &C = Carried->parts.front();
          // The carried parts are only reported here and dropped with the temporary line; the next
          // call places them again, starting from the object that holds the first of them.
          Next = {C.FormatInline, std::max(0, C.FormatInline->CharToPart(C.partfirst))};
        } else if (B + 1 <= Last) {
          Next = {Obj, B + 1};
        } else {
          Next = {After(Obj), 0};
        }
        CheckSize();
        return;
      }
      if (Ended) CurLine = nullptr;
    }
    if (!Continuing) break;
  }
  Next = {};
  CheckSize();
}

// The parts on the lines point to the object, so they go first. The caller gets ownership, or null
// if the object is not a child of this box. The remaining parts keep their old X until their line
// is placed again.
std::unique_ptr<TFormatObj> TFormatBox::Remove(TFormatObj *Obj) {
  for (auto &L : Lines) {
    auto &Ps = L->parts;
    const auto Before = Ps.size();
    std::erase_if(Ps, [Obj](const TPartLineInLine &P) { return P.FormatInline == Obj; });
    if (Ps.size() != Before) L->RecountParts();
  }
  for (auto It = Objs.begin(); It != Objs.end(); ++It)
    if (It->get() == Obj) {
      std::unique_ptr<TFormatObj> Out = std::move(*It);
      Objs.erase(It);
      if (LastText == Obj) LastText = nullptr;
      if (NeedRebildSpaceTxt == Obj) {
        NeedRebildSpaceTxt = nullptr;
        LastFreeSpace = false;
      }
      Out->Parent = nullptr;
      return Out;
    }
  return nullptr;
}

// Searches the children in order and goes into boxes, skipping those without a line. Top is added
// at each level on the way back, so LineTop ends up in this box's coordinates; it is not set when
// the result is null.
const TFormatLine *TFormatBox::FirstLineTop(int &LineTop) const {
  for (const auto &O : Objs) {
    if (O->IsBox()) {
      const auto *B = static_cast<const TFormatBox *>(O.get());
      int T = 0;
      if (const TFormatLine *L = B->FirstLineTop(T)) {
        LineTop = T + B->Top;
        return L;
      }
    } else if (!Lines.empty()) {
      LineTop = Lines.front()->BegY;
      return Lines.front().get();
    }
  }
  return nullptr;
}

// A is the widest row so far and B the row still open, so callers must take the larger of the two
// at the end. With LineWidths a row also ends at each blank: parts of 30 and 50 that end in blanks
// and one of 20 give 50, and without it 100. A child box closes the open row and counts as a row
// itself.
void TFormatBox::Measure(bool LineWidths, int &A, int &B) const {
  for (std::size_t i = 0; i < Objs.size(); ++i) {
    const TFormatObj *O = Objs[i].get();
    if (O->IsBox()) {
      const auto *Box = static_cast<const TFormatBox *>(O);
      A = std::max({A, B, LineWidths ? Box->GetMaxLineWidth() : Box->GetMaxWidth()});
      B = 0;
      continue;
    }
    if (!IsInlineKind(O)) continue;
    const auto *I = static_cast<const TFormatInline *>(O);
    for (std::size_t k = 0; k < I->Parts.size(); ++k) {
      const TPartInLine &P = I->Parts[k];
      const bool LoneBlank = i + 1 == Objs.size() && k == 0 && P.partcount == 1 && P.space;
      if (!LoneBlank) {
        if (I->FormatType() == fotFormatInlBox) {
          const auto *IB = static_cast<const TFormatInlineBox *>(I);
          B += LineWidths ? IB->fBox->GetMaxLineWidth() : IB->fBox->GetMaxWidth();
        } else {
          B += P.partDX;
        }
      }
      if (P.Br || (LineWidths && P.space)) {
        A = std::max(A, B);
        B = 0;
      }
    }
  }
}

int TFormatBox::GetMaxWidth() const {
  // The sides are taken off here because they are added back at the end: a given width of 200 with
  // sides of 30 and no ContentSizing starts A at 170 and returns at least 200.
  int A = BoxWidth.typbw == fsPX ? std::max(0, RoundEven(BoxWidth.value) + SizingFrameX() - SummBordPaddMargX()) : 0,
      B = 0;
  Measure(false, A, B);
  return std::max(A, B) + SummBordPaddMargX();
}

int TFormatBox::GetMaxLineWidth() const {
  int A = BoxWidth.typbw == fsPX ? std::max(0, RoundEven(BoxWidth.value) + SizingFrameX() - SummBordPaddMargX()) : 0,
      B = 0;
  Measure(true, A, B);
  return std::max(A, B) + SummBordPaddMargX();
}

// Unlike GetMaxLineWidth, this ignores the box's own given width and tells what its content alone
// needs.
int TFormatBox::GetContentLineWidth() const {
  int A = 0, B = 0;
  Measure(true, A, B);
  return std::max(A, B) + SummBordPaddMargX();
}

int TFormatInline::GetSumObjWidth() const {
  int W = 0;
  if (!IsLineBreak())  // a break takes no room
    for (const auto &P : Parts) W += P.partDX;
  return W;
}

int TFormatInline::GetMaxObjWidth() const {
  int W = 0;
  if (!IsLineBreak())
    for (const auto &P : Parts) W = std::max(W, P.partDX);
  return W;
}

int TFormatInlineBox::GetSumObjWidth() const { return fBox->GetSumObjWidth(); }
int TFormatInlineBox::GetMaxObjWidth() const { return fBox->GetMaxObjWidth(); }

namespace {

// The width a box is given: pixels, or a share of its parent's width for
// objects less its own horizontal margins; 0 without one.
int GivenWidth(const TFormatBox &B) {
  if (B.BoxWidth.typbw == fsPX) return std::max(0, RoundEven(B.BoxWidth.value)) + B.SizingFrameX();
  if (B.BoxWidth.typbw == fsPercent && B.Parent) {
    const int M = B.BoxStyle ? B.BoxStyle->Margin.Left + B.BoxStyle->Margin.Right : 0;
    return std::max(0, RoundEven((B.Parent->WidthForObjects - M) * B.BoxWidth.value / 100)) + B.SizingFrameX();
  }
  return 0;
}

}  // namespace

// The widest single piece inside, plus the sides at each level. A cell leaves out its given width
// and reports only what its content needs.
int TFormatBox::GetMaxObjWidth() const {
  int W = 0;
  for (const auto &O : Objs) W = std::max(W, O->GetMaxObjWidth());
  W += SummBordPaddMargX();
  return FormatType() == fotFormatCell ? W : std::max(W, GivenWidth(*this));
}

// The width needed if everything inside stood in one row: child boxes are added up as well, even
// though they are laid out one below the other.
int TFormatBox::GetSumObjWidth() const {
  int W = 0;
  for (const auto &O : Objs) W += O->GetSumObjWidth();
  return std::max(W + SummBordPaddMargX(), GivenWidth(*this));
}

void TFormatBox::ClearLayout() {
  Lines.clear();
  DropWaitingLines();
  Floats.clear();
  YinLine = MaxFloatY = TmpBrHeight = LastBottomMargin = 0;
  CurLine = nullptr;
}

// The nearest list item or quote, beginning with Box itself, or null. The boxes passed on the way
// all share the answer, null included, so it is stored for each of them and a later walk can stop
// early. The stored pointers hold only as long as the tree is unchanged.
TFormatBox *TMarkerHolders::Around(TFormatBox *Box) {
  fWalk.clear();
  TFormatBox *Found = nullptr;
  for (TFormatBox *B = Box; B; B = B->Parent) {
    if (dynamic_cast<TFormatListLine *>(B) || dynamic_cast<TFormatQuote *>(B)) {
      Found = B;
      break;
    }
    if (const auto It = fNearest.find(B); It != fNearest.end()) {
      Found = It->second;
      break;
    }
    fWalk.push_back(B);
  }
  for (TFormatBox *B : fWalk) fNearest[B] = Found;
  return Found;
}

std::u16string TFormatBox::GetBolletTextW(int Ind, bool Forced, TMarkerHolders *Holders) {
  TMarkerHolders Own;
  TMarkerHolders &H = Holders ? *Holders : Own;
  std::vector<TFormatBox *> Around;  // innermost first
  // Each step starts from the parent of the holder just found, since Around would return the same
  // holder again.
  for (TFormatBox *B = H.Around(this); B && Around.size() < kMaxMarkerLevels; B = B->Parent ? H.Around(B->Parent) : nullptr)
    Around.push_back(B);
  if (Around.empty()) return {};
  // Only the nearest item can be asked without force: those around it give their markers as its outer ones.
  if (auto *Item = dynamic_cast<TFormatListLine *>(Around.front()); Item && !Forced) {
    // An item hands out its marker once for each Ind: the same Ind again gives an empty text
    // unless Forced, and a forced call does not change what is remembered.
    if (Ind == Item->LasGetIng) return {};
    Item->LasGetIng = Ind;
  }
  std::u16string Out;
  // Goes from the outermost holder inwards. If the outer item's marker reads "2." and the inner
  // one's "a.", the result is "2.a." with a single tab at the end.
  for (auto It = Around.rbegin(); It != Around.rend(); ++It) {
    // An inner marker or prefix follows the outer marker without its tab.
    if (!Out.empty() && Out.back() == u'\t') Out.pop_back();
    if (auto *Item = dynamic_cast<TFormatListLine *>(*It))
      Out += ListMarkerTextW(Item->FIndType, Item->FIndNom) + u'\t';
    else
      Out += static_cast<TFormatQuote *>(*It)->Prefix();
  }
  return Out;
}

// Finds the first and last selected child, taking the selection as one unbroken run. With All,
// unselected children before the run are passed over; without it the run must begin at the first
// child, as it does for a box reached after the selection has started. An empty box then counts as
// selected with 0 and 0, so that it does not break the run.
void TFormatBox::CollectSelect(bool All) {
  beginselect = endselect = -1;
  if (Objs.empty()) {
    if (!All) beginselect = endselect = 0;
    return;
  }
  for (std::size_t i = 0; i < Objs.size(); ++i) {
    TFormatObj *O = Objs[i].get();
    if (O->IsBox()) static_cast<TFormatBox *>(O)->CollectSelect(All && beginselect < 0);
    if (O->HaveSelect()) {
      if (beginselect < 0) beginselect = static_cast<int>(i);
      endselect = static_cast<int>(i);
    } else if (!All || beginselect >= 0) {
      if (beginselect >= 0 || !All) break;
    }
  }
}

// ---- Lists

int TFormatListLine::CreateIndex(int LineY, int IndType, int IndNom) {
  if (Marker) return 0;
  // Kept even when no marker is made, because GetBolletTextW builds its text from these two
  // fields.
  FIndNom = IndNom;
  FIndType = IndType;
  if (!ListKindHasMarker(IndType)) return 0;
  auto M = std::make_unique<TListMarker>();
  M->Kind = IndType;
  M->Top = LineY;
  // Kinds up to 3 get a square that grows with the zoomed size; the others get text measured in
  // the item's font.
  if (IndType <= 3) {
    M->Width = M->Height = Ctx ? Ctx->deltaX(5) : 5;
    M->Baseline = M->Height;
  } else {
    M->Text = ListMarkerTextW(IndType, IndNom);
    if (Ctx && Ctx->Measurer && TextStyle && TextStyle->PDtdFont) {
      const TPixelFont &F = TextStyle->PDtdFont->FontHDC;
      const TPixelFontMetrics Pm = Ctx->Measurer->PixelMetrics(F);
      M->Width = Ctx->Measurer->PrefixWidth(F, M->Text.data(), static_cast<int>(M->Text.size()));
      M->Height = Pm.Height;
      M->Baseline = Pm.Ascent;
    }
  }
  // The marker ends 6 pixels before the list's IndexWidth: with 40 and a marker 5 wide, Left is
  // 29.
  M->Left = (MainList ? MainList->IndexWidth : 0) - M->Width - 6;
  Marker = std::move(M);
  return Marker->Height;
}

void TFormatListLine::CheckSize() {
  TFormatBox::CheckSize();
  int LineTop = 0;
  const TFormatLine *L = FirstLineTop(LineTop);
  if (!L || !Marker) return;
  if (Marker->Kind > 3)
    Marker->Top = Top + LineTop + L->BasLine - Marker->Baseline;
  else
    Marker->Top = Top + LineTop + (L->Height - Marker->Height) / 2;
}

// ---- Quotes

void TFormatQuote::PrefixPlace(const TFormatLine &L, int &X, int &Y) const {
  // The point is in the parent's coordinates, at the left edge of the parent's content and not of
  // the quote's. L must be one of the quote's own lines, as BegY is added to this box's Top alone.
  X = Parent ? Parent->LeftForObj() : 0;
  Y = Top + L.BegY;
}

}  // namespace render
