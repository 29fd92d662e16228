/*
 * Keeps a tree control's ordered columns and sort keys, and measures and draws its headers and
 * cells. Edits to column widths, indexes and positions end in ColumnsChanged, which writes the
 * layout into the container's own values and then notifies; LoadColumns reads it back. Sort
 * changes take a separate path through SetSorting, which repaints and reports the keys. Drawing
 * and fitting turn a column position into a data index, then ask the virtual hooks for flags, text
 * and images, so a derived class can replace one step and keep the rest. Measuring needs an
 * attached view with a measurer.
 */
#include "widgets/treeview/xtv_columns.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/container_ops.h"
#include "foundation/string_container.h"
#include "foundation/text_utils.h"
#include "widgets/treeview/draw_helpers.h"

namespace {

// Widening character by character is enough, as the decimal text holds nothing but ASCII digits
// and a minus sign.
std::u16string Number(std::int32_t V) {
  const std::string s = std::to_string(V);
  return std::u16string(s.begin(), s.end());
}

// A whole decimal number (with an optional sign); false for anything else.
bool ParseNumber(const std::u16string &S, std::int32_t &Value) {
  // Eleven characters hold the longest 32-bit value, "-2147483648", and keep the sum below far
  // from overflowing a long long. Value is written only on success, so a caller's old value
  // survives bad input.
  if (S.empty() || S.size() > 11) return false;
  std::size_t i = (S[0] == u'-' || S[0] == u'+') ? 1 : 0;
  if (i == S.size()) return false;
  long long v = 0;
  for (; i < S.size(); ++i) {
    if (S[i] < u'0' || S[i] > u'9') return false;
    v = v * 10 + (S[i] - u'0');
  }
  if (S[0] == u'-') v = -v;
  // The range is tested after the sign is applied because the negative side reaches one further:
  // -2147483648 passes, 2147483648 does not.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  Value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

TXTVColumns::TXTVColumns(TXTVControl *AView) : fView(AView) { fColumns.reserve(32); }

// Col is a position from the left, not a data index; a position outside the set reads as 0 here
// and in GetIndex.
std::int32_t TXTVColumns::GetWidth(std::int32_t Col) const {
  return Col >= 0 && Col < fCount ? fColumns[static_cast<std::size_t>(Col)].Width : 0;
}

void TXTVColumns::SetWidth(std::int32_t Col, std::int32_t Width) {
  if (Col < 0 || Col >= fCount) return;
  // Clamping comes before the comparison, so setting -5 on a column already 0 wide counts as no
  // change and notifies nobody.
  Width = std::max(Width, 0);
  if (fColumns[static_cast<std::size_t>(Col)].Width == Width) return;
  fColumns[static_cast<std::size_t>(Col)].Width = Width;
  ColumnsChanged();
}

std::int32_t TXTVColumns::GetRealWidth(std::int32_t Col) const {
  std::int32_t w = GetWidth(Col);
  // The fCount test keeps an empty set at 0 instead of reporting the control's extent for a column
  // that does not exist.
  if (Col == 0 && fCount > 0 && fView) w += fView->ColumnExtent();
  return w;
}

std::int32_t TXTVColumns::GetIndex(std::int32_t Col) const {
  return Col >= 0 && Col < fCount ? fColumns[static_cast<std::size_t>(Col)].Index : 0;
}

void TXTVColumns::SetIndex(std::int32_t Col, std::int32_t V) {
  if (Col < 0 || Col >= fCount || fColumns[static_cast<std::size_t>(Col)].Index == V) return;
  fColumns[static_cast<std::size_t>(Col)].Index = V;
  ColumnsChanged();
}

std::int32_t TXTVColumns::Add(std::int32_t AIndex, std::int32_t AWidth) {
  Insert(fCount, AIndex, AWidth);
  return fCount;
}

void TXTVColumns::Insert(std::int32_t Pos, std::int32_t AIndex, std::int32_t AWidth) {
  // Positions past either end are pulled in, so -1 inserts first and a huge value appends.
  Pos = std::clamp(Pos, 0, fCount);
  // A negative width asks for the default of that data index, 70 unless GetDefaultColumnWidth is
  // overridden; a width of 0 is taken literally.
  if (AWidth < 0) AWidth = std::max(GetDefaultColumnWidth(AIndex), 0);
  // The bracket makes the insert notify once when it stands alone, and leaves the notification to
  // the outermost EndUpdate when a caller has already opened an update.
  BeginUpdate();
  TXTVColumnItem item;
  item.Width = AWidth;
  item.Index = AIndex;
  fColumns.insert(fColumns.begin() + Pos, item);
  ++fCount;
  EndUpdate();
}

void TXTVColumns::EndUpdate() {
  // A call without a matching BeginUpdate is ignored, so the counter cannot go negative and
  // swallow later notifications.
  if (fUpdateCount <= 0) return;
  if (--fUpdateCount == 0) ColumnsChanged();
}

std::u16string TXTVColumns::GetColumnsSetup() const {
  std::u16string out = u"0\r\n";
  for (const auto &c : fColumns) out += Number(c.Index) + u"\r\n" + Number(c.Width) + u"\r\n";
  return out;
}

void TXTVColumns::SetColumnsSetup(const std::u16string &Text) {
  const std::vector<std::u16string> lines = SplitLinesW(Text);
  // The text must describe exactly the present number of columns, for example 7 lines for 3
  // columns; otherwise the layout stays as it is. Columns are never added or removed here.
  if (static_cast<std::int32_t>(lines.size()) != 2 * fCount + 1) return;
  BeginUpdate();
  for (std::int32_t i = 0; i < fCount; ++i) {
    std::int32_t v;
    if (ParseNumber(lines[static_cast<std::size_t>(2 * i + 1)], v)) fColumns[static_cast<std::size_t>(i)].Index = v;
    if (ParseNumber(lines[static_cast<std::size_t>(2 * i + 2)], v))
      fColumns[static_cast<std::size_t>(i)].Width = std::max(v, 0);
  }
  EndUpdate();
}

std::int32_t TXTVColumns::GetMultiSort(std::int32_t Idx) const {
  return Idx >= 0 && Idx < MultiSortCount() ? fSorting[static_cast<std::size_t>(Idx)] : 0;
}

// Works out the new keys from a header click. With keys 3, -5, Ctrl on 5 gives 3, 5 and Ctrl on 7
// gives 3, -5, 7, while a plain click on 3 leaves just -3.
void TXTVColumns::ProcessSortClick(std::int32_t Index, TShiftState Shift, bool AllowMultiSort) {
  if (fSorting.empty()) {
    SetSorting({Index});
    return;
  }
  std::int32_t p = -1;
  // Signs are dropped for the match because a key's sign carries only its direction.
  for (std::size_t k = 0; k < fSorting.size(); ++k)
    if (std::abs(fSorting[k]) == std::abs(Index)) p = static_cast<std::int32_t>(k);
  TXTIntegerArray keys = fSorting;
  if (AllowMultiSort && (Shift & ssCtrl)) {
    if (p < 0)
      keys.push_back(std::abs(Index));
    else
      keys[static_cast<std::size_t>(p)] = -keys[static_cast<std::size_t>(p)];
    SetSorting(keys);
    return;
  }
  if (p == 0)
    SetSorting({-keys[0]});
  else if (p >= 2)
    SetSorting({keys[static_cast<std::size_t>(p)]});
  else
    SetSorting({std::abs(Index)});
}

// ------------------------------------------------------------------ stored layout

void TXTVColumns::LoadColumns() {
  // Loading happens once. ColumnsChanged sets the same flag, so a layout already changed in memory
  // is not overwritten by a later load.
  if (fLoaded) return;
  fLoaded = true;
  // Only the values present are read: a count stored out of range allocates nothing.
  std::int32_t count = std::max(GetInt(xtvColumnCountId), 0);
  fColumns.clear();
  // Reading stops at the first missing index value, even if the stored count is larger; fCount is
  // then taken from what was really read.
  for (std::int32_t i = 0; i < count && HasIndex(xtvColumnIndexId + i); ++i) {
    TXTVColumnItem item;
    item.Index = GetInt(xtvColumnIndexId + i);
    item.Width = std::max(GetInt(xtvColumnWidthId + i), 0);
    fColumns.push_back(item);
  }
  fCount = static_cast<std::int32_t>(fColumns.size());
  // The keys are filled in directly, without SetSorting, so loading raises no sort event.
  std::int32_t keys = std::clamp(GetInt(xtvSortCountId), 0, 1024);
  fSorting.clear();
  for (std::int32_t j = 0; j < keys && HasIndex(xtvSortKeyId + j); ++j) fSorting.push_back(GetInt(xtvSortKeyId + j));
}

void TXTVColumns::ColumnsChanged() {
  // The count is what limits a later load, so values left over from columns at higher positions
  // are not read back.
  SetInt(xtvColumnCountId, fCount);
  for (std::int32_t i = 0; i < fCount; ++i) {
    SetInt(xtvColumnIndexId + i, fColumns[static_cast<std::size_t>(i)].Index);
    SetInt(xtvColumnWidthId + i, fColumns[static_cast<std::size_t>(i)].Width);
  }
  fLoaded = true;
  // Listeners run last and so find the new layout already stored in the container.
  if (OnChange) OnChange(this);
}

void TXTVColumns::SetView(TXTVControl *AView) {
  fView = AView;
  if (fView) fView->FontChanged();
}

void TXTVColumns::SetMultiSort(std::int32_t Idx, std::int32_t V) {
  if (Idx < 0 || Idx >= MultiSortCount()) return;
  // Works on a copy so that the change passes through the virtual SetSorting, where an override
  // sees the complete new key list.
  TXTIntegerArray keys = fSorting;
  keys[static_cast<std::size_t>(Idx)] = V;
  SetSorting(keys);
}

void TXTVColumns::SetSortingIndex(std::int32_t Value) { SetSorting({Value}); }

void TXTVColumns::SetSorting(const TXTIntegerArray &Indexes) {
  // The keys are in place before the event, so a listener that asks for the sorting gets the new
  // one. The event fires even when the keys are equal to the old ones.
  SetSortingSilent(Indexes);
  if (OnSortChange) OnSortChange(this, fSorting);
}

void TXTVColumns::SetSortingSilent(const TXTIntegerArray &Indexes) {
  fSorting = Indexes;
  Repaint();
}

void TXTVColumns::Repaint() {
  if (fView) fView->Invalidate();
}

// ------------------------------------------------------------------ metrics

void TXTVColumns::FontChanged(TTextMeasurer &Measurer, const TCanvasFont &Font) { GotMetrics(Measurer.Metrics(Font)); }

void TXTVColumns::GotMetrics(const TTextMetrics &TM) {
  // The row height has a floor of 16 and is rounded up to an even number: a text height of 13
  // gives 16, 15 gives 17 and then 18, 20 gives 22.
  int h = TM.Height >= 14 ? TM.Height + 2 : 16;
  if (h % 2) ++h;
  fDefaultRowHeight = h;
}

// The result is null without a view or a measurer, so callers must test it before measuring.
std::unique_ptr<TCanvas> TXTVColumns::MeasuringCanvas() {
  TTextMeasurer *m = fView ? fView->Measurer() : nullptr;
  if (!m) return nullptr;
  auto canvas = std::make_unique<TMeasuringCanvas>(*m);
  canvas->SetFont(fView->Font());
  return canvas;
}

void TXTVColumns::MeasureCell(TCanvas *DC, std::int32_t Index, int &Height, int &Width, TObject *Data,
                              std::int32_t Item) {
  Height = Width = 0;
  const TXTVColumnFlags flags = GetColumnFlags(Index);
  if (!(flags & (xtcText | xtcImage))) return;
  std::unique_ptr<TCanvas> own;
  // A canvas passed in is used as it stands, and its caller must have run SetupCanvas; only a
  // canvas made here is prepared here. If none can be made, both extents stay 0.
  if (!DC) {
    own = MeasuringCanvas();
    if (!own) return;
    DC = own.get();
    SetupCanvas(Item, Data, 0, *DC);
  }
  if (flags & xtcImage) {
    int h = 0, w = 0;
    MeasureColumnImage(DC, Index, h, w, Data, Item);
    Height += h;
    Width += w;
  }
  if (flags & xtcText) {
    std::u16string text;
    GetItemText(Item, Data, text, Index);
    Width += DC->TextWidth(text);
    Height += DC->TextHeight();
  }
}

void TXTVColumns::MeasureColumnImage(TCanvas *, std::int32_t, int &Height, int &Width, TObject *, std::int32_t) {
  Height = Width = 0;
}

int TXTVColumns::FittedHeight() {
  TXTVNodes *nodes = fView ? fView->Nodes() : nullptr;
  return nodes ? nodes->MultiHeight(0, nodes->VisibleCount()) : 0;
}

void TXTVColumns::FitColumn(std::int32_t ACol) {
  if (!fView || ACol < 0 || ACol >= fCount) return;
  const std::int32_t idx = GetIndex(ACol);
  // A positive standard width wins outright and spares the walk over the nodes.
  std::int32_t width = GetStandardColumnWidth(idx);
  if (width <= 0) {
    TXTVNodes *nodes = fView->Nodes();
    std::unique_ptr<TCanvas> dc = MeasuringCanvas();
    int widest = 0;
    if (nodes && dc)
      nodes->ForEach([&](TObject *, std::int32_t Node, TObject *Data, bool &) {
        int w = GetItemTextWidth(*dc, Node, idx, Data);
        if (ACol == 0) w += GetImageWidth(Node, Data);
        if (nodes->GetCheckbox(Node)) w += fView->CheckboxWidth();
        widest = std::max(widest, w);
      });
    // The threshold makes 50 the smallest measured width without a jump: 45 gives 50, 46 gives 50,
    // 60 gives 64. With no nodes or no canvas, widest is 0 and the result is 50 as well.
    width = widest >= 46 ? widest + 4 : 50;
    if (fView->DrawsTreeLines()) width += fView->TreeLineWidth();
  }
  SetWidth(ACol, width);
}

std::int32_t TXTVColumns::GetFittedColumnWidth(std::int32_t Index, std::int32_t MaxWidth, bool IsFirst) {
  TXTVNodes *nodes = fView ? fView->Nodes() : nullptr;
  std::unique_ptr<TCanvas> dc = MeasuringCanvas();
  // An answer of -1 means that nothing could be measured, here or when no visited row has any
  // content, so callers must not use it as a width.
  if (!nodes || !dc) return -1;
  int widest = 0;
  bool capped = false;
  nodes->ForEachVisible([&](TObject *, std::int32_t Node, TObject *Data, bool &Stop) {
    // Each row may set its own font, and MeasureCell does not prepare a canvas it is given, so
    // this has to run first for every row.
    SetupCanvas(Node, Data, 0, *dc);
    int h = 0, w = 0;
    MeasureCell(dc.get(), Index, h, w, Data, Node);
    if (IsFirst) {
      if (nodes->GetCheckbox(Node)) w += fView->CheckboxWidth();
      w += GetImageWidth(Node, Data);
    }
    if (w <= 0) return;
    widest = std::max(widest, w);
    // Once a row reaches the limit the answer is MaxWidth whatever follows, so the walk ends
    // early. A limit of 0 or less means no limit.
    if (MaxWidth > 0 && w >= MaxWidth) {
      capped = true;
      Stop = true;
    }
  });
  if (capped) return MaxWidth;
  return widest > 0 ? widest + 4 : -1;
}

// ------------------------------------------------------------------ drawing

std::u16string TXTVColumns::GetColumnName(std::int32_t AIndex) {
  // A name stored in the container for this data index takes precedence; otherwise index 3 is
  // shown as "Column #3".
  std::u16string name = GetWStr(xtvColumnNameId + AIndex);
  if (!name.empty()) return name;
  return u"Column #" + Number(AIndex);
}

// Draws the mark for a column that is among the sort keys and moves Rect.Left past what was drawn,
// so that the header image and text start after it.
void TXTVColumns::DrawHeaderSortArrow(std::int32_t AIndex, TCanvas &Canvas, const TRect &, TXTVDrawState,
                                      TRect &Rect) {
  std::int32_t p = -1;
  for (std::size_t k = 0; k < fSorting.size(); ++k)
    if (std::abs(fSorting[k]) == AIndex) {
      p = static_cast<std::int32_t>(k);
      break;
    }
  if (p < 0) return;
  bool up = fSorting[static_cast<std::size_t>(p)] > 0;
  // Only the picture is turned round; the sort key keeps its sign.
  if (InvertSortArrow(AIndex)) up = !up;
  if (XTVSortMarkPainter) {
    XTVSortMarkPainter(Canvas, Rect, up ? 1 : 0);
  } else {
    const std::vector<TBitmap32> &arrows = SortArrowImages();
    // Centres a 12-pixel mark vertically: in a rectangle 20 high it starts 4 below the top.
    if (arrows.size() == 2) Canvas.DrawBitmap(Rect.Left, Rect.Top + (Rect.Height() - 12) / 2, arrows[up ? 1 : 0], 255);
    Rect.Left += 12;
  }
  if (fSorting.size() > 1) {
    const TCanvasFont saved = Canvas.Font();
    TCanvasFont rank = saved;
    // With several keys the rank is shown beside the mark, in the opposite weight to the header
    // font so that it stands out. For keys 3, -5 the column showing 5 gets a 2.
    rank.Style = (saved.Style & cfsBold) ? (saved.Style & ~cfsBold) : (saved.Style | cfsBold);
    Canvas.SetFont(rank);
    const std::u16string number = Number(p + 1);
    Canvas.DrawText(number, Rect, dtSingleLine | dtVCenter | dtNoPrefix | dtNoClip);
    Rect.Left += Canvas.TextWidth(number) + 2;
    Canvas.SetFont(saved);
  }
}

void TXTVColumns::DrawHeader(std::int32_t ACol, TCanvas &Canvas, const TRect &ScreenR, TXTVDrawState State,
                             const TRect &Rect) {
  const std::int32_t idx = GetIndex(ACol);
  const bool pressed = State & xdsDepressed;
  TRect r;
  if (fView && fView->DrawStyledHeaderItem(Canvas, Rect, State)) {
    // The styled section: its content shrunk by 2 pixels on every side.
    r = TRect{Rect.Left + 2, Rect.Top + 2, Rect.Right - 2, Rect.Bottom - 2};
  } else {
    TXTDrawBackground *background = fView ? fView->Background() : nullptr;
    if (background)
      background->DrawColumnBackground(Canvas, ScreenR, State, Rect, clBtnFace);
    else
      Canvas.FillRect(Rect, clBtnFace);
    // A raised inner edge, sunken while pressed.
    const TColor light = pressed ? clBtnShadow : clBtnHighlight, dark = pressed ? clBtnHighlight : clBtnShadow;
    // The far edges are drawn at Right - 1 and Bottom - 1, which would lie outside an empty
    // rectangle.
    if (!Rect.IsEmpty()) {
      Canvas.Line(Rect.Left, Rect.Top, Rect.Right - 1, Rect.Top, light);
      Canvas.Line(Rect.Left, Rect.Top, Rect.Left, Rect.Bottom - 1, light);
      Canvas.Line(Rect.Left, Rect.Bottom - 1, Rect.Right - 1, Rect.Bottom - 1, dark);
      Canvas.Line(Rect.Right - 1, Rect.Top, Rect.Right - 1, Rect.Bottom - 1, dark);
    }
    r = TRect{Rect.Left + 2, Rect.Top, Rect.Right - 2, Rect.Bottom};
  }
  // The content is shifted by 2 pixels rather than shrunk, which gives the look of a pushed
  // button.
  if (pressed) r = TRect{r.Left + 2, r.Top + 2, r.Right + 2, r.Bottom + 2};
  // Mark, image and text share r in this order, each leaving the next what remains, so changing
  // the order would make them overlap. DrawHeaderImage may also clear drawText to suppress the
  // caption.
  DrawHeaderSortArrow(idx, Canvas, Rect, State, r);
  bool drawText = true;
  DrawHeaderImage(idx, Canvas, Rect, drawText, State, r);
  if (!drawText) return;
  const TCanvasFont saved = Canvas.Font();
  if (State & xdsHotTrack) {
    TCanvasFont hot = saved;
    hot.Style |= cfsUnderline;
    Canvas.SetFont(hot);
  }
  Canvas.DrawText(u" " + GetColumnName(idx), r, dtSingleLine | dtVCenter | dtNoPrefix | dtNoClip | dtEndEllipsis);
  if (State & xdsHotTrack) Canvas.SetFont(saved);
}

void TXTVColumns::DrawCell(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                           const TRect &R, TCanvas &Canvas, std::int32_t ACol) {
  const std::int32_t idx = GetIndex(ACol);
  const TXTVColumnFlags flags = GetColumnFlags(idx);
  // Alignment travels to the drawing hooks as state bits, and right wins if a column has both
  // flags.
  if (flags & xtcRight)
    State |= xdsAlignRight;
  else if (flags & xtcCentre)
    State |= xdsAlignCentre;
  if (flags & xtcPathName) State |= xdsPathEllipsis;
  // The background must come first or it would cover the image and text. All three hooks get the
  // same R, so an image hook cannot narrow the space for the text; an override has to allow for
  // that itself.
  DrawIndexBackground(ANode, AData, ScreenR, State, R, Canvas, idx);
  if (flags & xtcImage) DrawIndexImage(ANode, AData, ScreenR, State, R, Canvas, idx);
  if (flags & xtcText) DrawIndexText(ANode, AData, ScreenR, State, R, Canvas, idx);
}

void TXTVColumns::DrawRow(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                          const TRect &R, TCanvas &Canvas) {
  DrawCell(ANode, AData, ScreenR, State, R, Canvas, DefaultColumnIndex());
}

void TXTVColumns::DrawIndexText(std::int32_t ANode, TObject *AData, const TRect &, TXTVDrawState State,
                                const TRect &R, TCanvas &Canvas, std::int32_t Index) {
  // The 2-pixel inset on each side is the 4 that GetItemTextWidth and ItemTextInRect add; change
  // them together, or fitted columns will cut their text.
  const TRect r{R.Left + 2, R.Top, R.Right - 2, R.Bottom};
  if (r.IsEmpty()) return;
  const TCanvasFont saved = Canvas.Font();
  TCanvasFont font = saved;
  std::u16string text;
  if (UseGetTextEx) {
    TColor color = font.Color;
    GetItemTextEx(ANode, AData, text, color, Index);
    font.Color = color;
  } else {
    GetItemText(ANode, AData, text, Index);
  }
  if (State & xdsHotTrack) {
    font.Style |= cfsUnderline;
    font.Color = clHotLight;
  }
  // Applied after hot tracking, so a disabled cell under the mouse is grey but still underlined.
  if (State & xdsDisabled) font.Color = clGrayText;
  if (!(font == saved)) Canvas.SetFont(font);
  unsigned flags = dtSingleLine | dtVCenter | dtNoPrefix | dtNoClip;
  flags |= (State & xdsPathEllipsis) ? dtPathEllipsis : dtEndEllipsis;
  // Right alignment only for text that fits; longer text is cut at its end instead.
  if ((State & xdsAlignRight) && Canvas.TextWidth(text) <= r.Width())
    flags |= dtRight;
  else if (State & xdsAlignCentre)
    flags |= dtCenter;
  Canvas.DrawText(text, r, flags);
  if (!(font == saved)) Canvas.SetFont(saved);
}

// Supplies text for empty data and the two known container kinds: node 7 without data shows "Item
// #7/2" for index 2. For other objects Text is left untouched, so callers pass in an empty string
// and lists of such objects override this.
void TXTVColumns::GetItemText(std::int32_t ANode, TObject *AData, std::u16string &Text, std::int32_t AIndex) {
  if (!AData) {
    Text = u"Item #" + Number(ANode) + u"/" + Number(AIndex);
  } else if (auto *dc = dynamic_cast<TDataContainer *>(AData)) {
    Text = dc->GetWStr(AIndex);
  } else if (auto *sc = dynamic_cast<TStringContainer *>(AData)) {
    Text = ContainerAnsiToWide(sc->GetItem(AIndex));
  }
}

void TXTVColumns::GetItemTextEx(std::int32_t ANode, TObject *AData, std::u16string &Text, TColor &Color,
                                std::int32_t AIndex) {
  GetItemText(ANode, AData, Text, AIndex);
  // The default replaces whatever colour the caller passed in, so an override that calls this one
  // must set its own colour afterwards.
  Color = clWindowText;
}

int TXTVColumns::GetItemTextWidth(TCanvas &DC, std::int32_t ANode, std::int32_t AIndex, TObject *AData) {
  int w = 0;
  if (GetColumnFlags(AIndex) & xtcText) {
    std::u16string text;
    GetItemText(ANode, AData, text, AIndex);
    w = DC.TextWidth(text);
  }
  return w + 4;
}

bool TXTVColumns::ItemTextInRect(std::int32_t ANode, TObject *AData, const TRect &R, TCanvas &Canvas,
                                 std::int32_t AIndex) {
  std::u16string text;
  GetItemText(ANode, AData, text, AIndex);
  // Text 60 wide and 13 high needs a rectangle of at least 64 by 15.
  return Canvas.TextWidth(text) + 4 <= R.Width() && Canvas.TextHeight() + 2 <= R.Height();
}

std::u16string TXTVColumns::GetItemName(std::int32_t ANode, TObject *AData) {
  std::u16string text;
  // The name comes from the leftmost column, so it changes when the columns are rearranged; with
  // no columns GetIndex answers 0 and data index 0 is used.
  GetItemText(ANode, AData, text, GetIndex(0));
  return text;
}

std::u16string TXTVColumns::AccItemName(std::int32_t ANode) {
  TXTVNodes *nodes = fView ? fView->Nodes() : nullptr;
  return nodes ? GetItemName(ANode, nodes->GetData(ANode)) : std::u16string();
}

std::u16string TXTVColumns::AccItemDescription(std::int32_t ANode) {
  TXTVNodes *nodes = fView ? fView->Nodes() : nullptr;
  return nodes ? GetItemDescription(ANode, nodes->GetData(ANode)) : std::u16string();
}

void TXTVColumns::GetBulkColumns(TXTIntegerArray &AIdx, TXTIntegerArray &AWidths) const {
  AIdx.clear();
  AWidths.clear();
  for (const auto &c : fColumns) {
    AIdx.push_back(c.Index);
    AWidths.push_back(c.Width);
  }
}

void TXTVColumns::SetBulkColumns(const TXTIntegerArray &AIdx, const TXTIntegerArray &AWidths) {
  // The arrays are read as pairs, and surplus entries in the longer one are ignored.
  const std::size_t n = std::min(AIdx.size(), AWidths.size());
  if (static_cast<std::size_t>(fCount) == n) {
    bool same = true;
    for (std::size_t i = 0; i < n && same; ++i)
      same = fColumns[i].Index == AIdx[i] && fColumns[i].Width == AWidths[i];
    // An identical layout returns without storing or notifying, so a caller may pass the same
    // arrays repeatedly at no cost.
    if (same) return;
  }
  // The rebuild is bracketed so that listeners never see a half-filled set and are told once
  // instead of for each Add.
  BeginUpdate();
  fColumns.clear();
  fCount = 0;
  for (std::size_t i = 0; i < n; ++i) Add(AIdx[i], AWidths[i]);
  EndUpdate();
}

void TXTVColumns::Clear() {
  TDataContainer::Clear();
  fColumns.clear();
  // The range checks go by fCount and not by the vector's size, so both must be reset together or
  // the next access would read past the end.
  fCount = 0;
}

void TXTVColumns::Assign(const TObject *O) {
  TDataContainer::Assign(O);
  // The setting is taken over only from another column set; any other source goes through the base
  // class alone.
  if (const auto *other = dynamic_cast<const TXTVColumns *>(O)) UseGetTextEx = other->UseGetTextEx;
}
