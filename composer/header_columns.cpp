/*
 * Lays out and paints the two columns of a header list, names on the left and values on the right,
 * for the editor and, with a few changes, for the viewer. A resize or font change leads to
 * CalcNameColumnWidth, which sets both widths and discards the row heights; these are then
 * measured again by wrapping each value. Painting uses the same wrapping, so a row's height and
 * its drawn lines agree. Colours are resolved on reading, from set values or from defaults that
 * refer to one another. The edited row, its in-place editor and the drop-down list are reached
 * through fSite, which may be null.
 */
#include "composer/header_columns.h"

#include <algorithm>
#include <cmath>

#include "composer/header_tags.h"
#include "foundation/charsets.h"
#include "foundation/links.h"
#include "foundation/locks.h"
#include "foundation/log_window_services.h"
#include "foundation/posted_objects.h"
#include "foundation/text_utils.h"
#include "widgets/treeview/xtv_view_core.h"

namespace {

// The height functions cap a value at this many lines; DrawValueText marks the rest with an
// ellipsis.
constexpr int kMaxLines = 3;

TCanvasFont ViewFont(TXTVControl *View) { return View ? View->Font() : TCanvasFont{}; }

// Without a measurer 13 stands in; the lower bound of 1 keeps heights and the calculations with
// them above zero.
int LineHeight(TTextMeasurer *M, const TCanvasFont &F) { return M ? std::max(1, M->Metrics(F).Height) : 13; }

int MakeEven(int H) { return (H & 1) ? H + 1 : H; }

}  // namespace

// Bounds the cost of wrapping a very long value. Up to 400 characters stay whole; 401 or more
// become the first 395 and three dots, 398 in all.
std::u16string CutHeaderText(const std::u16string &S) {
  if (S.size() <= 400) return S;
  std::u16string r;
  r.reserve(398);
  for (std::size_t i = 0; i < 395; ++i) r.push_back(S[i]);
  for (int i = 0; i < 3; ++i) r.push_back(u'.');
  return r;
}

// Takes one word at a time together with the blanks before it. With room for five equal
// characters, "ab cdef gh" splits into "ab", " cdef" and " gh"; no two fit together, so the lines
// are "ab", "cdef" and "gh".
std::vector<std::u16string> WrapText(TTextMeasurer &Measurer, const TCanvasFont &Font, const std::u16string &Text,
                                     int Width) {
  std::vector<std::u16string> lines;
  std::u16string line;
  std::size_t i = 0;
  const int width = std::max(Width, 1);
  auto fits = [&](const std::u16string &S) { return Measurer.TextWidth(Font, S) <= width; };
  while (i < Text.size()) {
    if (Text[i] == u'\r' || Text[i] == u'\n') {
      lines.push_back(line);
      line.clear();
      // CR LF counts as one break.
      if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
      ++i;
      continue;
    }
    // The next word with the blanks before it.
    std::size_t j = i;
    while (j < Text.size() && Text[j] == u' ') ++j;
    while (j < Text.size() && Text[j] != u' ' && Text[j] != u'\r' && Text[j] != u'\n') ++j;
    std::u16string piece = Text.substr(i, j - i);
    // Blanks between words are kept as long as the word stays on the line; a word that moves to a
    // new line loses them.
    if (fits(line + piece)) {
      line += piece;
    } else if (!line.empty() && fits(TrimW(piece))) {
      lines.push_back(line);
      // A piece of blanks only (the text's end) starts no new line's text.
      const std::size_t first = piece.find_first_not_of(u' ');
      line = first == std::u16string::npos ? std::u16string() : piece.substr(first);
    } else {
      // A word wider than the line breaks between characters.
      if (!line.empty()) {
        lines.push_back(line);
        line.clear();
      }
      for (char16_t c : piece) {
        // A character is put on an empty line even if it is wider than the width, so the loop
        // always makes progress.
        if (!line.empty() && !fits(line + c)) {
          lines.push_back(line);
          line.clear();
        }
        // Blanks do not start a line.
        if (!(line.empty() && c == u' ')) line += c;
      }
    }
    // j is past i here, because the character at i is no line break and one of the two scans has
    // taken it.
    i = j;
  }
  // Empty text still gives one empty line, so its height is one line and not zero. A break at the
  // very end adds none: "a\n" gives just "a".
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

int WrappedTextHeight(TTextMeasurer &Measurer, const TCanvasFont &Font, const std::u16string &Text, int Width) {
  return static_cast<int>(WrapText(Measurer, Font, Text, Width).size()) * LineHeight(&Measurer, Font);
}

// ---- Backgrounds

void TXTHdrViewBackground::ViewResized() {
  // A client height of zero is ignored, and the gradient keeps its last usable height.
  auto *core = dynamic_cast<TXTreeViewCore *>(View());
  if (core && core->ClientHeight() > 0) BHeight = core->ClientHeight();
}

// Column 0 takes its base from colour 1 and its highlight from 8, the value column from 3 and 9.
// With G1 and G2 equal, the middle of the gradient has a single tone.
void TXTHdrViewBackground::GradientColors(int Column, TColor &Base, TColor &G1, TColor &G2) {
  Base = fColumns.GetXColor(Column == 0 ? 1 : 3);
  const TColor h = fColumns.GetXColor(Column == 0 ? 8 : 9);
  G1 = BlendColors(h, Base, 15);
  G2 = G1;
}

// Changes only G2, so the editor's gradient moves between two highlight tones.
void TXTHdrEditBackground::GradientColors(int Column, TColor &Base, TColor &G1, TColor &G2) {
  TXTHdrViewBackground::GradientColors(Column, Base, G1, G2);
  const TColor h = fColumns.GetXColor(Column == 0 ? 8 : 9);
  G2 = BlendColors(h, Base, 2);
}

TColor TXTHdrViewBackground::ColorAt(int Column, int Y) {
  TColor b, g1, g2;
  GradientColors(Column, b, g1, g2);
  const TColor stops[5] = {b, g1, BlendColors(g1, g2, 75), g2, b};
  // Also keeps the division below from dividing by zero at a height of 1.
  if (BHeight <= 1) return b;
  // From the bottom (0) to the top (3.5 stops).
  const double p = 3.5 * static_cast<double>(BHeight - 1 - std::clamp(Y, 0, BHeight - 1)) / (BHeight - 1);
  // With BHeight 101, Y 100 gives p = 0, the base colour. Y 50 gives 1.75, three quarters of the
  // way from stop 1 to stop 2. Y 0 gives 3.5, halfway from G2 back to the base. k is at most 3, so
  // k + 1 stays inside the array.
  const int k = std::min(3, static_cast<int>(p));
  return MixColors(stops[k], stops[k + 1], p - k);
}

// Colours follow the cell's place in the whole view, so the rows together show one continuous
// gradient instead of one per row.
void TXTHdrViewBackground::PaintCell(TCanvas &Canvas, const TRect &R, int Column) {
  TColor b, g1, g2;
  GradientColors(Column, b, g1, g2);
  // Before the first resize there is no height to spread the gradient over, so the cell is filled
  // flat.
  if (BHeight <= 0) {
    Canvas.FillRect(R, b);
    return;
  }
  // Nothing is painted below BHeight, and a cell wholly below it is skipped.
  const int bottom = std::min(R.Bottom, BHeight);
  if (bottom <= R.Top) return;
  Canvas.GradientRect({R.Left, R.Top, R.Right, bottom}, ColorAt(Column, R.Top), ColorAt(Column, bottom - 1), true);
}

// ---- TXTHeaderEditorColumns

TXTHeaderEditorColumns::TXTHeaderEditorColumns(TXTVControl *AView)
    : TXTVColumns(AView), fBackground(std::make_unique<TXTHdrEditBackground>(*this)) {
  // kHdrDefaultColor marks a colour as not set; GetXColor replaces it on reading.
  fRealColors.fill(kHdrDefaultColor);
  fXColors.fill(kHdrDefaultColor);
  // The order matters: the rest of the code takes fColumns[0] for the name and fColumns[1] for the
  // value. These widths hold until CalcNameColumnWidth can measure.
  Add(hfName, 100);
  Add(hfText, 300);
}

TXTHeaderEditorColumns::~TXTHeaderEditorColumns() = default;

TColor TXTHeaderEditorColumns::BlendOne(TColor C) const { return BlendColors(C, fBlendColor, fBlendPercent); }

// Starts from the unblended colours each time, so repeated changes of the blend do not add up.
// Unset entries keep their marker.
void TXTHeaderEditorColumns::RecalcColors() {
  for (int i = 0; i < kHdrColorCount; ++i) {
    const TColor c = fRealColors[static_cast<std::size_t>(i)];
    fXColors[static_cast<std::size_t>(i)] = (c == kHdrDefaultColor || !Blending()) ? c : BlendOne(c);
  }
}

// An unset colour is worked out anew on each call, so it follows later changes of the colour it
// depends on.
TColor TXTHeaderEditorColumns::GetXColor(int Index) {
  if (Index < 0 || Index >= kHdrColorCount) return kHdrDefaultColor;
  const TColor c = fXColors[static_cast<std::size_t>(Index)];
  return c == kHdrDefaultColor ? DefaultXColor(Index) : c;
}

void TXTHeaderEditorColumns::SetXColor(int Index, TColor Color) {
  if (Index < 0 || Index >= kHdrColorCount) return;
  fRealColors[static_cast<std::size_t>(Index)] = Color;
  RecalcColors();
  // Colours 0 and 1 also concern the site, which is told before the repaint.
  if ((Index == 0 || Index == 1) && fSite) fSite->ColorsChanged();
  Repaint();
}

void TXTHeaderEditorColumns::SetBlendColor(TColor V) {
  if (V == fBlendColor) return;
  fBlendColor = V;
  RecalcColors();
  if (Blending()) Repaint();
}

void TXTHeaderEditorColumns::SetBlendPercent(int V) {
  if (V == fBlendPercent) return;
  fBlendPercent = V;
  RecalcColors();
  if (Blending()) Repaint();
}

// Colours 4, 5, 8 and 9 borrow another entry through GetXColor, which is already blended, so they
// must not pass through lit a second time. With 1, 8 and 9 unset, 9 asks for 8, 8 asks for 1, and
// all three show the blended clBtnFace. A new default must not close such a chain into a loop.
TColor TXTHeaderEditorColumns::DefaultXColor(int Index) {
  auto lit = [this](TColor C) { return Blending() ? BlendOne(C) : C; };
  switch (Index) {
    case 0: return lit(clBtnText);
    case 1: return lit(clBtnFace);
    case 2: return lit(clWindowText);
    case 3: return lit(clWindow);
    case 4: return GetXColor(2);
    case 5: return GetXColor(3);
    case 6: return lit(0xFF0000u);
    case 7: return lit(clBtnShadow);
    case 8: return GetXColor(1);
    case 9: return GetXColor(8);
    default: return kHdrDefaultColor;
  }
}

void TXTHeaderEditorColumns::SetView(TXTVControl *AView) {
  TXTVColumns::SetView(AView);
  // The background reads its height from the view, so it has to follow a change of view too.
  fBackground->SetView(AView);
}

void TXTHeaderEditorColumns::FontChanged(TTextMeasurer &Measurer, const TCanvasFont &Font) {
  TXTVColumns::FontChanged(Measurer, Font);
  CalcNameColumnWidth();
}

void TXTHeaderEditorColumns::ViewResized(const TRect &R) {
  TXTVColumns::ViewResized(R);
  // The background takes the new height before the columns are laid out again.
  fBackground->ViewResized();
  CalcNameColumnWidth();
}

void TXTHeaderEditorColumns::CalcNameColumnWidth() {
  // Called from font and resize events, which may come before the view has nodes or a measurer.
  if (!fView || !fView->Nodes() || !fView->Measurer() || fCount < 2) return;
  TXTVNodes &nodes = *fView->Nodes();
  TCanvasFont bold = fView->Font();
  // Names are measured in bold, the style the viewer draws them in, so they fit in both uses.
  bold.Style |= cfsBold;
  int widest = 0;
  for (std::int32_t r = 0; r < nodes.VisibleCount(); ++r)
    if (auto *f = dynamic_cast<TXHeaderField *>(nodes.GetData(nodes.GetVisibleItem(r))))
      widest = std::max(widest, fView->Measurer()->TextWidth(bold, f->Name()));
  // If the widest name takes 60, the column gets 80 + 8 = 88. A client width of 400 then leaves
  // 400 - 88 - 2 = 310 for the value; at 150 the value still gets 88, as it is never narrower than
  // the name column.
  const int nameWidth = std::max(widest, 80) + 8;
  auto *core = dynamic_cast<TXTreeViewCore *>(fView);
  const int client = core ? core->ClientWidth() : nameWidth * 4;
  const int valueWidth = std::max(client - nameWidth - 2, nameWidth);
  fColumns[0].Width = nameWidth;
  fColumns[1].Width = valueWidth;
  // Row heights depend on the value column's width.
  nodes.InvalidateHeights();
  ColumnsChanged();
  // Comes after the new widths are set, because the in-place editor has to move with its cell.
  if (auto *items = dynamic_cast<TXTHeaderViewerItems *>(fView->Nodes()); items && items->Host)
    items->Host->RepositionEditor();
}

TXTHeaderEditorHandler *TXTHeaderEditorColumns::GetHeaderHandler(TObject *Field) {
  auto *f = dynamic_cast<TXHeaderField *>(Field);
  if (!f) return nullptr;
  // The handler is asked for once and kept in the field. A null answer is not remembered, so the
  // event is raised again on the next call.
  if (!f->Handler && OnGetHeaderHandler) {
    TXTHeaderEditorHandler *h = nullptr;
    OnGetHeaderHandler(this, f, h);
    f->Handler = h;
  }
  return f->Handler;
}

TXHeaderField *TXTHeaderEditorColumns::EditedField() {
  return fSite ? dynamic_cast<TXHeaderField *>(fSite->EditedData()) : nullptr;
}

int TXTHeaderEditorColumns::EditorTextHeight(const std::u16string &Text, int Width, bool &Multi, int &DefHeight) {
  DefHeight = fDefaultRowHeight;
  Multi = false;
  // Empty text takes the default row height and counts as one line.
  if (Text.empty() || !fView || !fView->Measurer()) return DefHeight;
  const TCanvasFont font = ViewFont(fView);
  const int line = LineHeight(fView->Measurer(), font);
  // The two added dots make the text wrap a little before it fills the width.
  const int h = MakeEven(WrappedTextHeight(*fView->Measurer(), font, CutHeaderText(Text + u".."), Width));
  // Multi means more than one and a half lines. With a line of 13, one line is rounded to 14 and
  // 28 > 39 is false; two lines are 26 and 52 > 39 is true.
  Multi = h * 2 > line * 3;
  return std::min(h, kMaxLines * line);
}

int TXTHeaderEditorColumns::NaturalItemHeight(TObject *Data) {
  auto *dc = dynamic_cast<TDataContainer *>(Data);
  if (!dc || !fView || !fView->Measurer()) return fDefaultRowHeight;
  const TCanvasFont font = ViewFont(fView);
  const int line = LineHeight(fView->Measurer(), font);
  int h = WrappedTextHeight(*fView->Measurer(), font, CutHeaderText(dc->GetWStr(hfText) + u" "),
                            GetWidth(1) - 4);
  // The cap comes before the lower bound, so a default height above three lines wins. With a line
  // of 13 and a default of 20, five lines give 65, then 39, then 40 after rounding.
  h = std::max(std::min(h, kMaxLines * line), fDefaultRowHeight);
  return MakeEven(h);
}

int TXTHeaderEditorColumns::GetItemHeight(TObject *Data) {
  // The row being edited follows its editor's height; a result of zero or less falls back to the
  // text's height.
  if (fSite && Data && fSite->EditedData() == Data) {
    const int h = fSite->EditorRowHeight(Data);
    if (h > 0) return h;
  }
  // A natural height of 14 gives 18 and is raised to 22; one of 40 gives 44.
  return std::max(NaturalItemHeight(Data) + 4, 22);
}

int TXTHeaderEditorColumns::FittedHeight() {
  TXTVNodes *nodes = fView ? fView->Nodes() : nullptr;
  if (!nodes || nodes->VisibleCount() == 0) return 0;
  // OnChange is set aside while the heights are recalculated, so asking for the height does not
  // notify the owner. It is cleared explicitly, since a move need not leave it empty, and every
  // way out from here must restore it.
  TXTVNotifyEvent saved = std::move(OnChange);
  OnChange = nullptr;
  nodes->InvalidateHeights();
  // The first row always counts; the sum ends at the first later field that hides in scrolling,
  // even if others follow.
  int total = nodes->GetVisibleHeight(0);
  for (std::int32_t r = 1; r < nodes->VisibleCount(); ++r) {
    auto *f = dynamic_cast<TXHeaderField *>(nodes->GetData(nodes->GetVisibleItem(r)));
    if (!f || f->HideInScroll()) break;
    total += nodes->GetVisibleHeight(r);
  }
  OnChange = std::move(saved);
  return total;
}

TXTInplaceEditor *TXTHeaderEditorColumns::GetEditor(std::int32_t, TObject *, std::int32_t Index) {
  // Only values are edited, and every row shares the site's one editor.
  if (Index != hfText || !fSite) return nullptr;
  return fSite->Editor();
}

TXTHdrButtons TXTHeaderEditorColumns::EditGetButtons(TObject *Field) {
  TXTHeaderEditorHandler *h = GetHeaderHandler(Field);
  return h ? h->GetButtons() : 0;
}

bool TXTHeaderEditorColumns::CanAutoComplete() {
  TXTHeaderEditorHandler *h = EditedHandler();
  return h && h->CanAutoComplete();
}

void TXTHeaderEditorColumns::DoAutoComplete(bool Backward) {
  if (TXTHeaderEditorHandler *h = EditedHandler()) h->DoAutoComplete(Backward);
}

void TXTHeaderEditorColumns::EditChangeStep() {
  TXTHeaderEditorHandler *h = EditedHandler();
  auto *e = fSite ? dynamic_cast<TXTInplaceTextEditor *>(fSite->Editor()) : nullptr;
  // Needs both the handler of the edited field and a text editor; otherwise the change passes
  // without processing.
  if (h && e) h->ProcessChange(*e);
}

void TXTHeaderEditorColumns::HoverCheck(std::int32_t, TObject *Data, std::int32_t Index, bool &HotTrack) {
  // The same condition as in FieldClick, so a name lights up exactly when a click on it does
  // something.
  HotTrack = Index == hfName && (EditGetButtons(Data) & HdrButton(xhbAddrBook));
}

bool TXTHeaderEditorColumns::FieldClick(std::int32_t Node, TObject *Data, std::int32_t Index) {
  if (Index != hfName || !(EditGetButtons(Data) & HdrButton(xhbAddrBook))) return false;
  // Editing moves to the clicked row before the button's action runs. The handler is then taken
  // from the clicked data, not from the edited field.
  if (fSite) fSite->EditRow(Node);
  if (TXTHeaderEditorHandler *h = GetHeaderHandler(Data)) h->ButtonClick(xhbAddrBook);
  return true;
}

void TXTHeaderEditorColumns::ShowEntries(const std::vector<std::u16string> &Strings, TXTHeaderDropDownMode Mode,
                                         bool Append) {
  if (Strings.empty() || !fSite) return;
  fDDMode = Mode;
  // entries owns the containers and is gone when this function returns, so the pointers in ptrs
  // hold only during the ShowDropDown call.
  std::vector<std::unique_ptr<TDataContainer>> entries;
  std::vector<TDataContainer *> ptrs;
  for (const auto &s : Strings) {
    entries.push_back(NewDropDownEntry(s));
    ptrs.push_back(entries.back().get());
  }
  fSite->ShowDropDown(ptrs, Append);
}

void TXTHeaderEditorColumns::ShowHistoryList() {
  TXHeaderField *f = EditedField();
  if (!f || !fOnGetHistory || !fSite) return;
  TStringList list;
  fOnGetHistory(this, f->RfcID(), f, list);
  // Returns before the mode changes, so an empty history leaves an open list and its mode alone.
  if (list.GetCount() == 0) return;
  fDDMode = hdmHistory;
  std::vector<std::unique_ptr<TDataContainer>> entries;
  std::vector<TDataContainer *> ptrs;
  // A line that carries an object is a parked input.
  for (int i = 0; i < list.GetCount(); ++i) {
    entries.push_back(NewDropDownEntry(list.Get(i), list.GetObject(i) != nullptr));
    ptrs.push_back(entries.back().get());
  }
  fSite->ShowDropDown(ptrs, false);
}

void TXTHeaderEditorColumns::SetSuggestionList(const std::vector<std::u16string> &Strings) {
  if (Strings.empty()) {
    // An empty result closes a suggestion list but leaves an open history list in place.
    if (fDDMode == hdmSuggestions) CloseDropDown(false);
    return;
  }
  ShowEntries(Strings, hdmSuggestions, false);
}

void TXTHeaderEditorColumns::AddSuggestionStrings(const std::vector<std::u16string> &Strings) {
  // With no list open this starts one; an open suggestion list is extended, and while a history
  // list is open the strings are dropped.
  if (!IsDropDownOpen())
    SetSuggestionList(Strings);
  else if (fDDMode == hdmSuggestions)
    ShowEntries(Strings, hdmSuggestions, true);
}

void TXTHeaderEditorColumns::DrawIndexBackground(std::int32_t, TObject *, const TRect &, TXTVDrawState,
                                                 const TRect &R, TCanvas &Canvas, std::int32_t Index) {
  fBackground->PaintCell(Canvas, R, Index == hfName ? 0 : 1);
}

// False means that the field has no tags to show and the caller must draw its text. The canvas
// font is changed here and restored by DrawIndexText.
bool TXTHeaderEditorColumns::DrawTags(TXHeaderField &F, const TRect &R, TCanvas &Canvas) {
  composer::TTagList *tags = F.IsTagList() ? F.Tags() : nullptr;
  if (!tags) return false;
  int x = R.Left + 2;
  const int textHeight = Canvas.TextHeight();
  for (int i = 0; i < tags->Count(); ++i) {
    // These are starting values; the tag manager may replace the colours and the text, so the
    // width is measured after its call.
    TColor back = GetXColor(3), fore = GetXColor(2);
    std::u16string text = tags->GetTag(i);
    int step = 0;
    if (composer::TTagManager *m = HeaderTagManager()) m->SetupCanvas(Canvas, tags->GetTag(i), back, fore, text, step);
    const int w = Canvas.TextWidth(text) + 8;
    // A tag that would start past the right edge ends the row; one that only reaches over it is
    // cut by the box.
    if (x >= R.Right) break;
    const int h = textHeight + 3;
    int top = R.Top + (R.Height() - h) / 2;
    // In a row lower than the box the top edge wins, and the box runs out below.
    top = std::max(R.Top, std::min(top, R.Bottom - h));
    const TRect box{x, top, std::min(x + w, R.Right), top + h};
    // A rectangle with its corners cut by the corner size.
    const int c = std::min(3, std::min(box.Width(), box.Height()) / 2) / 2 + 1;
    // A box of 40 by 16 has c = min(3, 8) / 2 + 1 = 2 in whole numbers. The eight points go
    // clockwise from the top left, one pixel inside the right and bottom edges.
    const TCanvasPoint pts[8] = {{box.Left + c, box.Top},         {box.Right - 1 - c, box.Top},
                                 {box.Right - 1, box.Top + c},    {box.Right - 1, box.Bottom - 1 - c},
                                 {box.Right - 1 - c, box.Bottom - 1}, {box.Left + c, box.Bottom - 1},
                                 {box.Left, box.Bottom - 1 - c},  {box.Left, box.Top + c}};
    Canvas.Polygon(pts, 8, back);
    std::vector<TCanvasPoint> outline(pts, pts + 8);
    // A polyline does not close itself, so the first point is repeated.
    outline.push_back(pts[0]);
    Canvas.Polyline(outline, fore);
    TCanvasFont font = Canvas.Font();
    font.Color = fore;
    Canvas.SetFont(font);
    Canvas.DrawText(text, {box.Left + 4, box.Top + 1, box.Right, box.Bottom}, dtSingleLine | dtNoPrefix);
    x = box.Right + 2;
  }
  return true;
}

void TXTHeaderEditorColumns::DrawValueText(const std::u16string &Text, const TRect &R, TCanvas &Canvas) {
  const int line = std::max(1, Canvas.TextHeight());
  std::vector<std::u16string> lines = WrapText(Canvas.Measurer(), Canvas.Font(), Text, R.Width());
  // A height of 39 with lines of 13 has room for three; a lower cell still shows one line.
  const int room = std::max(1, R.Height() / line);
  for (int i = 0; i < static_cast<int>(lines.size()) && i < room; ++i) {
    std::u16string s = lines[static_cast<std::size_t>(i)];
    unsigned flags = dtSingleLine | dtNoPrefix;
    if (i == room - 1 && static_cast<int>(lines.size()) > room) {
      // The last visible line takes up the remaining text, so that it overflows and the drawing
      // puts an ellipsis at its end.
      for (std::size_t j = static_cast<std::size_t>(i) + 1; j < lines.size(); ++j) s += lines[j];
      flags |= dtEndEllipsis;
    }
    Canvas.DrawText(s, {R.Left, R.Top + i * line, R.Right, R.Top + (i + 1) * line}, flags);
  }
}

void TXTHeaderEditorColumns::DrawIndexText(std::int32_t, TObject *AData, const TRect &, TXTVDrawState State,
                                           const TRect &R, TCanvas &Canvas, std::int32_t Index) {
  auto *f = dynamic_cast<TXHeaderField *>(AData);
  if (!f) return;
  const bool name = Index == hfName;
  const bool hot = State & xdsHotTrack;
  // The font is saved here and set back at the end; between the two there must be no early return.
  const TCanvasFont saved = Canvas.Font();
  TCanvasFont font = fView ? fView->Font() : saved;
  font.Color = name ? GetXColor(hot ? 6 : 0) : GetXColor(2);
  if (hot) font.Style |= cfsUnderline;
  if (name && fViewer) font.Style |= cfsBold;
  Canvas.SetFont(font);
  const std::u16string text = CutHeaderText(f->GetWStr(Index) + u" ");
  // While the value is being edited, the in-place editor covers the cell and only the background
  // is drawn.
  const bool underEdit = !name && fSite && fSite->EditedData() == f;
  if (name) {
    if (fViewer)
      Canvas.DrawText(text, {R.Left + 2, R.Top + 2, R.Right - 2, R.Bottom}, dtRight | dtSingleLine | dtNoPrefix);
    else
      Canvas.DrawText(text, {R.Left + 2, R.Top + 2, R.Right, R.Bottom}, dtSingleLine | dtNoPrefix);
  } else if (!underEdit && !DrawTags(*f, R, Canvas)) {
    bool multi = false;
    int def = 0;
    const int h = EditorTextHeight(f->Text(), R.Width() - 4, multi, def);
    TRect t{R.Left + 2, R.Top + 2, R.Right - 2, R.Bottom};
    // A single line is centred: a row of 22 with a text height of 13 starts at (22 - 13) / 2 = 4.
    // Longer text starts 2 below the top.
    if (!multi) t.Top = R.Top + std::max(0, (R.Height() - std::min(h, Canvas.TextHeight())) / 2);
    DrawValueText(text, t, Canvas);
  }
  // The viewer has no grid lines.
  if (!fViewer) {
    Canvas.Line(R.Left, R.Bottom - 1, R.Right - 1, R.Bottom - 1, clBtnShadow);
    Canvas.Line(R.Right - 1, R.Top, R.Right - 1, R.Bottom - 1, clBtnShadow);
  }
  Canvas.SetFont(saved);
}

// ---- TXTHeaderViewerColumns

TXTHeaderViewerColumns::TXTHeaderViewerColumns(TXTVControl *AView) : TXTHeaderEditorColumns(AView) {
  fViewer = true;
  // Takes the place of the edit background that the base constructor made, which is freed here.
  fBackground = std::make_unique<TXTHdrViewBackground>(*this);
  OnOpenLink = [](const std::u16string &Link) {
    // The same request the log window makes, so one handler and its rules open every link.
    PostMessageSafe(LogWindowServices().MainWindow(), WM_OPEN_LINK_REQUEST, 0, 0,
                    std::make_unique<TSentStringW>(Link));
  };
}

TColor TXTHeaderViewerColumns::DefaultXColor(int Index) {
  // Unset value colours follow the name column, so both columns of the viewer look alike.
  if (Index == 2) return GetXColor(0);
  if (Index == 3) return GetXColor(1);
  return TXTHeaderEditorColumns::DefaultXColor(Index);
}

// Unlike in the editor's columns, a row keeps its natural height while it is the edited one.
int TXTHeaderViewerColumns::GetItemHeight(TObject *Data) { return std::max(NaturalItemHeight(Data), 16); }

void TXTHeaderViewerColumns::HoverCheck(std::int32_t, TObject *Data, std::int32_t Index, bool &HotTrack) {
  auto *f = dynamic_cast<TXHeaderField *>(Data);
  HotTrack = Index == hfName && f && f->IsAddrList();
}

bool TXTHeaderViewerColumns::FieldClick(std::int32_t Node, TObject *Data, std::int32_t Index) {
  auto *f = dynamic_cast<TXHeaderField *>(Data);
  if (!f) return false;
  // A click anywhere in a field's row moves the editor there; the address event is raised only for
  // the name of an address list.
  if (fSite) fSite->EditRow(Node);
  if (Index == hfName && f->IsAddrList() && fOnAddrHeaderClick) fOnAddrHeaderClick(this, f->RfcID(), f->Text());
  return true;
}

void TXTHeaderViewerColumns::EditorDblClick(const std::u16string &Text, int Caret) {
  TXHeaderField *f = EditedField();
  // Without an edited field the name is empty, and the link is then taken as a plain address.
  const std::u16string link = HeaderLinkAt(Text, Caret, f ? f->RfcID() : std::u16string());
  if (!link.empty() && OnOpenLink) OnOpenLink(link);
}

std::u16string HeaderLinkAt(const std::u16string &Text, int Caret, const std::u16string &RfcName) {
  // Caret counts characters of Text and is used as an index here, so the narrowed text must keep
  // one byte for each character.
  const std::string narrow = NarrowToAsciiA(Text, '_');
  // One entry more than the text, for its terminator.
  std::vector<std::uint8_t> marks(narrow.size() + 1, 1);
  if (!MarkEmailAddresses(narrow.c_str(), marks.data())) return {};
  std::size_t i = static_cast<std::size_t>(std::clamp(Caret, 0, static_cast<int>(narrow.size())));
  // A caret inside an address takes the whole address.
  while (i > 0 && i < narrow.size() && marks[i] == kLinkMark && marks[i - 1] == kLinkMark) --i;
  while (i < narrow.size() && marks[i] != kLinkMark) ++i;
  if (i >= narrow.size()) return {};
  std::size_t j = i;
  while (j < narrow.size() && marks[j] == kLinkMark) ++j;
  std::u16string link(narrow.begin() + static_cast<std::ptrdiff_t>(i), narrow.begin() + static_cast<std::ptrdiff_t>(j));
  const std::u16string name = TrimW(RfcName);
  // In these two fields the marked text is a message id and not a mailbox, so it becomes a link to
  // a message.
  if (CompareTextW(name, u"In-Reply-To") == 0 || CompareTextW(name, u"References") == 0) link = u"mid:" + link;
  return link;
}
