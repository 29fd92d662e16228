/*
 * Paints the objects of a laid out document: text, pictures, embedded controls, borders,
 * backgrounds, the focus frame and markers. A ShowBox gets the part sx1..sx2, sy1..sy2 of its
 * object, last column and row included, and the canvas point mx, my for the part's corner, so
 * column x of the object lands at mx + x - sx1. Objects reach their surface through screen(),
 * which may be null, and share its image manager, its list of controls and its forprint flag.
 * Pictures are borrowed from that manager and must be handed back, while an embedded control is a
 * window of its own that is moved instead of painted.
 */
#include "render/paint/visual_objects.h"

#include <algorithm>
#include <cmath>

#include "foundation/charsets.h"
#include "render/paint/display_surface.h"
#include "render/style/css_values.h"

namespace render {

namespace {

// Sutherland-Hodgman: the polygon cut to the rectangle.
std::vector<TCanvasPoint> ClipPolygon(std::vector<TCanvasPoint> poly, const TRect &R) {
  // Cuts poly at one edge and leaves the result in poly, so the next cut works on what this one
  // kept. cross runs only if one end is inside and the other is not; the two coordinates then
  // differ, and the divisions in atX and atY can't be by zero.
  auto clipEdge = [&](auto inside, auto cross) {
    std::vector<TCanvasPoint> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const TCanvasPoint a = poly[i], b = poly[(i + 1) % poly.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) out.push_back(cross(a, b));
    }
    poly = std::move(out);
  };
  // The point where a side meets the column x: from (0,0) to (10,5) at x = 4 it is (4,2).
  auto atX = [](TCanvasPoint a, TCanvasPoint b, int x) {
    return TCanvasPoint{x, a.Y + static_cast<int>(std::lround(static_cast<double>(b.Y - a.Y) * (x - a.X) / (b.X - a.X)))};
  };
  auto atY = [](TCanvasPoint a, TCanvasPoint b, int y) {
    return TCanvasPoint{a.X + static_cast<int>(std::lround(static_cast<double>(b.X - a.X) * (y - a.Y) / (b.Y - a.Y))), y};
  };
  clipEdge([&](TCanvasPoint p) { return p.X >= R.Left; }, [&](auto a, auto b) { return atX(a, b, R.Left); });
  if (poly.empty()) return poly;
  clipEdge([&](TCanvasPoint p) { return p.X <= R.Right; }, [&](auto a, auto b) { return atX(a, b, R.Right); });
  if (poly.empty()) return poly;
  clipEdge([&](TCanvasPoint p) { return p.Y >= R.Top; }, [&](auto a, auto b) { return atY(a, b, R.Top); });
  if (poly.empty()) return poly;
  clipEdge([&](TCanvasPoint p) { return p.Y <= R.Bottom; }, [&](auto a, auto b) { return atY(a, b, R.Bottom); });
  return poly;
}

bool Visible(std::int32_t Color) { return Color != kTransparent; }

}  // namespace

PL_HOOK_TABLE(TPaintHooks, PaintHooks)

// ---- Text

TDtdText::TDtdText(TObject *Fpar) {
  Objtype = DotText;
  setparent(Fpar);
}

// The characters are either the run's own copy or a stretch of a string owned elsewhere. The
// address is worked out at each call, so the outside string may reallocate in between. Only len
// characters belong to the run, with no terminator after them, and null means no text was set.
const char16_t *TDtdText::Chars() const {
  if (MyPCWS) return _pwc.data() + beg;
  if (ppwc == nullptr) return nullptr;
  return ppwc->data() + beg;
}

// Keeps only the pointer, so the string must live as long as the run refers to it, and b and l
// must lie within it.
void TDtdText::SetWideString(const std::u16string *ppwcs, int b, int l) {
  _pwc.clear();
  MyPCWS = false;
  ppwc = ppwcs;
  beg = b;
  len = l;
}

// The first addition turns a borrowed run into an owned one, so the outside string is not changed.
// With "Hello world", beg 6 and len 5, adding "!" leaves "world!" in _pwc, beg 0 and len 6.
void TDtdText::AddWideString(int cp, const std::string &s) {
  const std::u16string add = CodePageToUnicode(s, cp);
  if (!MyPCWS) {
    // Must be read while MyPCWS is still false; afterwards Chars would point into _pwc.
    const char16_t *c = Chars();
    _pwc = c ? std::u16string(c, static_cast<std::size_t>(len)) : std::u16string();
    MyPCWS = true;
  } else {
    _pwc.erase(0, static_cast<std::size_t>(beg));
  }
  _pwc += add;
  beg = 0;
  len = static_cast<int>(_pwc.size());
}

// Width of the first n characters, with the letter spacing counted after each of them, the last
// included: n = 3 and a spacing of 2 add 6. Without a font or text it is 0, and n beyond the run
// counts as len.
int TDtdText::PrefixWidth(TTextMeasurer &Measurer, int n) const {
  const TDtdFontWin *f = TxtStyle ? TxtStyle->PDtdFont : nullptr;
  if (f == nullptr || n <= 0 || Chars() == nullptr) return 0;
  n = std::min(n, len);
  return Measurer.PrefixWidth(f->FontHDC, Chars(), n) + f->LetSpacing * n;
}

int TDtdText::Baseline() {
  // Zero stands for not yet worked out. The stored sum contains dTop, so dTop and the font have to
  // be set before the first call.
  if (FBaseline == 0) {
    const TDtdFontWin *f = TxtStyle ? TxtStyle->PDtdFont : nullptr;
    TDtdScreen *s = screen();
    // BaseLine is filled in by this call, so it has to come before the font's value is read.
    if (f != nullptr && s != nullptr) TDtdFontManager::CalcAllSize(f, s->Window().Measurer());
    FBaseline = (f ? f->BaseLine : 0) + dTop;
  }
  return FBaseline;
}

TCanvasPoint TDtdText::PointFromChar(int c) {
  TCanvasPoint p = TDtdInLine::PointFromChar(0);
  TDtdScreen *s = screen();
  // c is held to len - 1, so an index past the end gives the left edge of the last character.
  if (s != nullptr) p.X += PrefixWidth(s->Window().Measurer(), std::min(len - 1, c));
  return p;
}

// Finds the character under x, counted from 1, by measuring longer and longer prefixes. With
// characters 10 wide, x = 17 passes the first (10) and stops at the second (20); as 17 is beyond
// the middle, 15, SecFalfChar is set. Left of the text, and for an empty run, the answer is 1.
int TDtdText::GetCharOnX(int x, bool &SecFalfChar) {
  x -= dLeft;
  SecFalfChar = false;
  if (x < 1) return 1;
  TDtdScreen *s = screen();
  if (s == nullptr || len <= 0) return 1;
  int prev = 0;
  for (int i = 1; i <= len; ++i) {
    const int w = PrefixWidth(s->Window().Measurer(), i);
    if (w >= x) {
      SecFalfChar = x > (prev + w) / 2;
      return i;
    }
    prev = w;
  }
  // Beyond the run: its last character, second half.
  SecFalfChar = true;
  return len;
}

int TDtdText::NObjSelect(int x, int) {
  bool second = false;
  return GetCharOnX(x, second);
}

// Writes the selection type of each character, so that ShowBox can cut the text into runs of one
// type. The buffer is shared and never shrinks, so entries behind len + 1 may be left from a
// longer text.
void TDtdText::BuildSelectionMap(std::vector<int> &Map) const {
  if (static_cast<int>(Map.size()) < len + 1) Map.resize(static_cast<std::size_t>(len) + 1);
  std::fill(Map.begin(), Map.begin() + len + 1, 0);
  // Where selections overlap, type 1 replaces type 2, and otherwise the first one stays. Type 2 on
  // 0..4 and type 1 on 3..6 in 8 characters give 2 2 2 1 1 1 1 0, in whichever order they are
  // listed.
  for (int i = 0; i < SelItemCount(); ++i) {
    const int t = GetSelType(i);
    for (int j = std::max(0, GetSelX1(i)); j <= std::min(len - 1, GetSelX2(i)); ++j)
      if (Map[static_cast<std::size_t>(j)] == 0 || (Map[static_cast<std::size_t>(j)] == 2 && t == 1))
        Map[static_cast<std::size_t>(j)] = t;
  }
  // Matches no type looked for, so the run search in ShowBox stops here instead of reading past
  // the text.
  Map[static_cast<std::size_t>(len)] = -1;
}

// Draws n characters from a in the colours of selection type t. xo is the width of the text before
// them, and my is the canvas row of the object's top, not of the part's.
void TDtdText::DrawRun(TCanvas &SHDC, int a, int n, int xo, int t, bool lastRun, int sx1, int, int sx2, int,
                       int mx, int my, const TRect &Clip) {
  const TDtdFontWin *f = TxtStyle->PDtdFont;
  const int w = SHDC.Measurer().PrefixWidth(f->FontHDC, Chars() + a, n) + f->LetSpacing * n;
  if (xo + w + dLeft <= sx1 || sx2 < xo + dLeft) return;
  const std::int32_t tc = TDtdScreen::SelTypeToColorT(t, TxtStyle->color, TxtStyle->ColorBkg);
  const std::int32_t bc = TDtdScreen::SelTypeToColorB(t, TxtStyle->color, TxtStyle->ColorBkg);
  // Neighbouring runs share one border: the right edge set here for a run equals the left edge of
  // the next, whose xo is larger by w, so backgrounds neither overlap nor leave a gap. The first
  // run keeps the part's left edge and the last its right edge, which colours the space around the
  // text as well.
  TRect clip = Clip;
  if (xo + w + dLeft <= sx2 && !lastRun) clip.Right = mx + xo + w + dLeft - sx1 + 1;
  if (xo + dLeft > sx1 && xo > 0) clip.Left = mx + xo + dLeft - sx1 + 1;
  if (clip.IsEmpty()) return;
  // The background goes first, or it would cover the letters. The text starts at its true position
  // even if that is left of the clip, so a half visible letter is cut, not shifted.
  if (Visible(bc)) SHDC.FillRect(clip, static_cast<TColor>(bc));
  if (Visible(tc))
    SHDC.TextRun(mx - sx1 + dLeft + xo, my + dTop, f->FontHDC, Chars() + a, n,
                 static_cast<TColor>(tc), f->LetSpacing, clip);
}

void TDtdText::ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &) {
  if (Chars() == nullptr || TxtStyle == nullptr || TxtStyle->PDtdFont == nullptr) return;
  TDtdScreen *s = screen();
  const TDtdFontWin *f = TxtStyle->PDtdFont;
  TDtdFontManager::CalcAllSize(f, SHDC.Measurer());
  const TRect clip = InclusiveRect(mx, my, mx + sx2 - sx1, my + sy2 - sy1);
  const int y0 = my - sy1;
  if (fsellist.empty()) {
    DrawRun(SHDC, 0, len, 0, 0, true, sx1, sy1, sx2, sy2, mx, y0, clip);
  } else {
    std::vector<int> local;
    // The surface lends its buffer to save an allocation for each text; a run without a surface
    // uses its own.
    std::vector<int> &map = s ? s->TxtTypeBuf : local;
    BuildSelectionMap(map);
    int a = 0, xo = 0;
    while (a < len) {
      int n = 1;
      while (map[static_cast<std::size_t>(a + n)] == map[static_cast<std::size_t>(a)]) ++n;
      DrawRun(SHDC, a, n, xo, map[static_cast<std::size_t>(a)], a + n >= len, sx1, sy1, sx2, sy2, mx, y0,
              clip);
      // Must be the same sum as the width in DrawRun, or the borders of the runs no longer meet.
      xo += SHDC.Measurer().PrefixWidth(f->FontHDC, Chars() + a, n) + f->LetSpacing * n;
      a += n;
    }
  }
  const int base = Baseline();
  const bool printing = s != nullptr && s->forprint;
  // The line lies one row below the baseline, so a part that doesn't contain that row leaves it
  // out. It spans the part's full width, not just the letters.
  if (base + 1 >= sy1 && base + 1 <= sy2) {
    // On paper the thickness grows with Ydelta: 600 gives 3, and anything below 400 gives 1. The
    // wavy error line is left out there.
    if (f->Underline) {
      if (printing)
        SHDC.WideHorzLine(mx, y0 + base + 2, mx + (sx2 - sx1), std::max(1, s->Ydelta / 200),
                          static_cast<TColor>(TxtStyle->color));
      else
        SHDC.WideHorzLine(mx, y0 + base + 1, mx + (sx2 - sx1), 1, static_cast<TColor>(TxtStyle->color));
    }
    if (f->ErrorLine && !printing) SHDC.WavyLine(mx, y0 + base + 1, mx + (sx2 - sx1), static_cast<TColor>(f->cErrorLine));
  }
}

// ---- Image

TDtdImage::TDtdImage(TObject *Fpar, const std::u16string &s) : Source(s) {
  Objtype = DotImage;
  setparent(Fpar);
}

// Tells the manager that one user fewer holds the support; the picture itself goes with the last
// user.
TDtdImage::~TDtdImage() {
  TDtdScreen *s = screen();
  if (ImageSup != nullptr && s != nullptr) s->ImageManager->DeleteImage(this, ImageSup);
  ImageSup = nullptr;
}

void TDtdImage::AddToBox(TDtdBox *box) {
  TDtdInLine::AddToBox(box);
  TDtdScreen *s = screen();
  // The null check keeps a second AddToBox from taking another support, since the destructor hands
  // back only one.
  if (ImageSup == nullptr && s != nullptr) ImageSup = s->ImageManager->CreateImage(Source, this);
}

// The picture's natural size, as opposed to the layout size in width and height; 0 as long as
// there is no support or no picture data.
int TDtdImage::grwidth() { return ImageSup ? ImageSup->width() : 0; }
int TDtdImage::grheight() { return ImageSup ? ImageSup->height() : 0; }

// A picture counts as a single character, so only the half can differ.
int TDtdImage::GetCharOnX(int x, bool &SecFalfChar) {
  SecFalfChar = x > width / 2;
  return 1;
}

void TDtdImage::ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &TotalArea) {
  if (ImageSup == nullptr) return;
  TDtdScreen *s = screen();
  const bool prn = s != nullptr && s->forprint;
  // A size of 0, 0 in the last arguments asks for the picture unscaled.
  if (ImageSup->width() == width && ImageSup->height() == height)
    ImageSup->ShowBoxNormal(SHDC, sx1, sy1, sx2, sy2, mx, my, prn, 0, 0, TotalArea);
  else
    ImageSup->ShowBoxNormal(SHDC, sx1, sy1, sx2, sy2, mx, my, prn, width, height, TotalArea);
  if (!HaveSelect()) return;
  // The selection hatch: every image diagonal whose x - y is even, cut at the part's edges.
  const TColor hl = ColorToRGB(clHighlight);
  const int w = sx2 - sx1 + 1, h = sy2 - sy1 + 1;
  for (int d = -(h - 1); d < w; ++d) {
    // d + sx1 - sy1 is x - y in the image's own coordinates, so parts painted separately continue
    // one pattern. Adding 2 before the second remainder keeps negative sums from giving -1.
    if (((d + sx1 - sy1) % 2 + 2) % 2 != 0) continue;
    // Where the diagonal enters the part: d = 3 starts at (3,0) on the top edge, d = -4 at (0,4)
    // on the left edge.
    const int x0 = std::max(0, d), y0 = x0 - d;
    const int n = std::min(w - x0, h - y0);
    if (n > 0) SHDC.Line(mx + x0, my + y0, mx + x0 + n - 1, my + y0 + n - 1, hl);
  }
}

// ---- Control

TDtdControl::TDtdControl(TObject *Fpar, std::unique_ptr<TEmbeddedControl> AControl) : Control(std::move(AControl)) {
  Objtype = DotControl;
  setparent(Fpar);
  // The window stays hidden until CheckCtrlPos has found its place on the screen.
  if (Control) Control->SetVisible(false);
}

TDtdControl::~TDtdControl() {
  if (TDtdScreen *s = screen()) {
    // The surface holds plain pointers in MControls, so a control has to take itself out before it
    // goes.
    auto &list = s->MControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

void TDtdControl::AddToBox(TDtdBox *box) {
  TDtdInLine::AddToBox(box);
  TDtdScreen *s = screen();
  if (s == nullptr || !Control) return;
  s->MControls.push_back(this);
  // A control that already has a parent keeps it. The parent is set before CheckCtrlPos, which may
  // show the window.
  if (!Control->HasParent()) Control->SetParentScreen(s);
  CheckCtrlPos();
}

void TDtdControl::MoveXY(int nX, int nY) {
  TDtdInLine::MoveXY(nX, nY);
  CheckCtrlPos();
}

int TDtdControl::GetCharOnX(int x, bool &SecFalfChar) {
  SecFalfChar = x > width / 2;
  return 1;
}

void TDtdControl::Hide() {
  visible = false;
  if (Control) Control->SetVisible(false);
}

// On the screen the control's window paints itself, so only printing needs a picture of it, which
// the PrintControl hook draws.
void TDtdControl::ShowBox(TCanvas &SHDC, int, int, int, int, int mx, int my, const TRect &) {
  TDtdScreen *s = screen();
  if (s == nullptr || !s->forprint) return;
  PaintHooks().PrintControl(*this, SHDC, mx, my);
}

// Brings the real window in line with the layout: hides it when no part is on the screen, and
// otherwise sets its visible rectangle and position and shows it. It has to run after each change
// of position.
void TDtdControl::CheckCtrlPos() {
  if (!Control) return;
  // The rectangle the control window really occupies.
  const int sl = left, st = top, sw = width, sh = height;
  // PartOnScreen works from the object's own fields, so they are lent the window's rectangle for
  // this one call. Nothing may return before they are put back, or the layout would be lost.
  left += dLeft;
  top += dTop;
  width = Control->Width();
  height = Control->Height();
  const TPartCorner p = PartOnScreen();
  left = sl;
  top = st;
  width = sw;
  height = sh;
  TDtdScreen *s = screen();
  if (p.SLeft == -1) {
    if (visible) Hide();
    return;
  }
  if (s == nullptr || !s->IsVisible()) return;
  // The last rectangle is remembered, so the window is only given a new one when it has changed.
  if (p.Left != OLeft || p.Top != OTop || p.Width != OWidth || p.Height != OHeight) {
    OLeft = p.Left;
    OTop = p.Top;
    OWidth = p.Width;
    OHeight = p.Height;
    Control->SetVisibleRect(p.Left, p.Top, p.Width, p.Height);
  }
  // The window's corner lies before its visible part: if 15 columns are cut off at the left and
  // the part starts at 0, the window goes to -15.
  const int x = p.SLeft - p.Left, y = p.STop - p.Top;
  if (Control->Left() != x || Control->Top() != y) Control->Move(x, y);
  // Showing comes last, so the window doesn't flash up at its old place.
  if (!visible) {
    visible = true;
    Control->SetVisible(true);
  }
}

// ---- Border

TDtdBorder::TDtdBorder() { Objtype = DotBorder; }

// Widths, W, H and Part are in the box's coordinates, with Part's right and bottom just outside;
// DX and DY lead from there to the canvas. Sides are painted top, left, bottom, right, so where
// dotted or dashed marks meet in a corner the later side lies on top.
void PaintBoxBorder(TCanvas &C, const TSide &Widths, const TSide &Colours, int W, int H, const TRect &Part, int DX,
                    int DY, const TSide &Styles) {
  const int L = Widths.Left, T = Widths.Top, R = Widths.Right, B = Widths.Bottom;
  auto fill = [&](std::int32_t colour, std::vector<TCanvasPoint> poly) {
    // Cut before shifting, because Part is in box coordinates. Fewer than three points left means
    // that nothing of the shape is visible.
    poly = ClipPolygon(std::move(poly), Part);
    if (poly.size() < 3) return;
    for (auto &p : poly) p = {p.X + DX, p.Y + DY};
    C.Polygon(poly.data(), static_cast<int>(poly.size()), static_cast<TColor>(colour));
  };
  // A dotted or dashed side: marks along its strip (from corner to corner),
  // spread so that both ends begin and end with one.
  auto marks = [&](int widthOf, std::int32_t colour, int style, bool horizontal, int from, int to, int across) {
    const int Length = to - from;
    const int Mark = style == kBorderDotted ? widthOf : 3 * widthOf;
    // No room for two marks, so the whole strip is filled.
    if (Length <= Mark) {
      horizontal ? fill(colour, {{from, across}, {to, across}, {to, across + widthOf}, {from, across + widthOf}})
                 : fill(colour, {{across, from}, {across + widthOf, from}, {across + widthOf, to}, {across, to}});
      return;
    }
    // Marks and gaps of the mark's length, as many as fit, the gaps evened out.
    const int Count = std::max(2, (Length + Mark) / (2 * Mark) + 1);
    // A dashed side 2 wide and 100 long has marks of 6 and a Count of 106 / 12 + 1 = 9. They start
    // at 0, 11, 23 and so on up to 94, so the last one ends exactly at 100. Count is at least 2,
    // which keeps the divisor below from being zero.
    for (int i = 0; i < Count; ++i) {
      const int A = from + static_cast<int>(static_cast<long long>(Length - Mark) * i / (Count - 1));
      const int E = A + Mark;
      horizontal ? fill(colour, {{A, across}, {E, across}, {E, across + widthOf}, {A, across + widthOf}})
                 : fill(colour, {{across, A}, {across + widthOf, A}, {across + widthOf, E}, {across, E}});
    }
  };
  auto side = [&](int widthOf, std::int32_t colour, int style, std::vector<TCanvasPoint> poly, bool horizontal,
                  int from, int to, int across) {
    // A positive width also keeps Mark above zero, by which marks divides.
    if (widthOf <= 0 || !Visible(colour)) return;
    if (style == kBorderDotted || style == kBorderDashed)
      marks(widthOf, colour, style, horizontal, from, to, across);
    else
      fill(colour, std::move(poly));
  };
  // Solid sides are trapezoids that meet along the corner diagonals. With W = 100, left and right
  // widths of 3 and a top of 2, the top side is (0,0), (100,0), (97,2), (3,2).
  side(T, Colours.Top, Styles.Top, {{0, 0}, {W, 0}, {W - R, T}, {L, T}}, true, 0, W, 0);
  side(L, Colours.Left, Styles.Left, {{0, 0}, {L, T}, {L, H - B}, {0, H}}, false, 0, H, 0);
  side(B, Colours.Bottom, Styles.Bottom, {{0, H}, {L, H - B}, {W - R, H - B}, {W, H}}, true, 0, W, H - B);
  side(R, Colours.Right, Styles.Right, {{W, H}, {W - R, H - B}, {W - R, T}, {W, 0}}, false, 0, H, W - R);
}

void TDtdBorder::ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &) {
  if (MainBox == nullptr || MainBox->BoxStyle == nullptr) return;
  // The size is that of the framed box, not of this object. The + 1 turns the part's last column
  // and row into edges just outside.
  PaintBoxBorder(SHDC, MainBox->BoxStyle->border, MainBox->BoxStyle->brderCol, MainBox->width, MainBox->height,
                 {sx1, sy1, sx2 + 1, sy2 + 1}, mx - sx1, my - sy1, MainBox->BoxStyle->brderStyle);
}

// ---- Background

TDtdBackGround::TDtdBackGround() { Objtype = DotBKGD; }

TDtdBackGround::~TDtdBackGround() {
  TDtdScreen *s = screen();
  if (ImageSup != nullptr && s != nullptr) s->ImageManager->DeleteImage(this, ImageSup);
}

const TBkData *TDtdBackGround::Data() const {
  if (MainBox == nullptr || MainBox->BoxStyle == nullptr || !MainBox->BoxStyle->HasBkData()) return nullptr;
  return MainBox->BoxStyle->BkData();
}

void TDtdBackGround::refresh() {
  if (MainBox != nullptr) MainBox->refresh();
}

std::string TDtdBackGround::FileName() const {
  const TBkData *d = Data();
  return d ? d->ImName : std::string();
}

void TDtdBackGround::SetFileName(const std::string &Name) {
  if (Name == FileName() || MainBox == nullptr || MainBox->BoxStyle == nullptr) return;
  TDtdScreen *s = screen();
  // Without a support the next ShowBox fetches one for the new name. An unchanged name returned
  // above and keeps its picture.
  if (ImageSup != nullptr && s != nullptr) s->ImageManager->DeleteImage(this, ImageSup);
  ImageSup = nullptr;
  MainBox->BoxStyle->BkData()->ImName = Name;
}

void TDtdBackGround::ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my,
                             const TRect &TotalArea) {
  const TBkData *d = Data();
  if (d == nullptr) return;
  if (d->Color != kTransparent && d->Color != clNone)
    SHDC.FillRect(InclusiveRect(mx, my, mx + sx2 - sx1, my + sy2 - sy1), static_cast<TColor>(d->Color));
  TDtdScreen *s = screen();
  // The support is fetched at the first painting, not when the object is added to a box.
  if (!d->ImName.empty() && ImageSup == nullptr && s != nullptr)
    ImageSup = s->ImageManager->CreateImage(std::u16string(d->ImName.begin(), d->ImName.end()), this);
  if (ImageSup == nullptr) return;
  const int iw = ImageSup->width(), ih = ImageSup->height();
  // Until the picture has a size only the colour is painted; this also keeps offset from dividing
  // by zero.
  if (iw <= 0 || ih <= 0) return;
  const bool prn = s != nullptr && s->forprint;
  // A percentage applies to the space left over: a picture 40 wide in a box of 200 at 50 percent
  // starts at 80. Otherwise the position is in pixels.
  const int ix = d->imposProcX ? (MainBox->width - iw) * d->imPositionX / 100 : d->imPositionX;
  const int iy = d->imposProcY ? (MainBox->height - ih) * d->imPositionY / 100 : d->imPositionY;
  // Which column or row of the tile falls on the start of the part. A tile of 40 placed at 10
  // shows its column 30 at 0; placed at 0, it shows column 10 at 50. The result runs from 1 to
  // size, where size means that a tile starts exactly there.
  auto offset = [](int i, int s1, int size) {
    const int r = (i - s1) % size;
    return r < 0 ? -r : size - r;
  };
  const int dx2 = mx + sx2 - sx1, dy2 = my + sy2 - sy1;
  switch (d->imRepeat) {
    case norepeat: {
      // The overlap of picture and part in box coordinates, then turned into picture coordinates.
      // A picture 40 wide at 80 in a part from 100 to 199 overlaps at 100..119, which are its
      // columns 20..39.
      const int l = std::max(ix, sx1), t = std::max(iy, sy1);
      const int r = std::min(ix + iw - 1, sx2), b = std::min(iy + ih - 1, sy2);
      if (l <= r && t <= b)
        ImageSup->ShowBoxNormal(SHDC, l - ix, t - iy, r - ix, b - iy, mx + l - sx1, my + t - sy1, prn, 0, 0,
                                TotalArea);
      break;
    }
    case repeatxy:
      // A single pixel has one colour, so stretching it gives the same as tiling.
      if (iw == 1 && ih == 1)
        ImageSup->ShowBoxStrach(SHDC, mx, my, dx2, dy2, prn, TotalArea);
      else
        ImageSup->ShowboxRepeat(SHDC, mx, my, dx2, dy2, offset(ix, sx1, iw), offset(iy, sy1, ih), prn, TotalArea);
      break;
    case repeatx:
      if (iw == 1 && ih == 1) {
        ImageSup->ShowBoxStrach(SHDC, mx, my, dx2, dy2, prn, TotalArea);
      } else if (iy <= sy2 && iy + ih - 1 >= sy1) {
        // Only the rows of the one strip are painted: with iy = 10, ih = 20 and a part from 15 to
        // 99 these are 15..29, starting at the tile's row 5.
        const int t = std::max(iy, sy1), b = std::min(sy2, iy + ih - 1);
        ImageSup->ShowboxRepeat(SHDC, mx, my + t - sy1, dx2, my + b - sy1, offset(ix, sx1, iw),
                                iy < sy1 ? sy1 - iy : 0, prn, TotalArea);
      }
      break;
    case repeaty:
      if (iw == 1 && ih == 1) {
        ImageSup->ShowBoxStrach(SHDC, mx, my, dx2, dy2, prn, TotalArea);
      } else if (ix <= sx2 && ix + iw - 1 >= sx1) {
        const int l = std::max(ix, sx1), r = std::min(sx2, ix + iw - 1);
        ImageSup->ShowboxRepeat(SHDC, mx + l - sx1, my, mx + r - sx1, dy2, ix < sx1 ? sx1 - ix : 0,
                                offset(iy, sy1, ih), prn, TotalArea);
      }
      break;
  }
}

// ---- Focus frame

TDtdPerimeter::TDtdPerimeter() { Objtype = DotPerimeter; }

// Builds the region and the frame's bounds from the objects in ObjToPer. It has to run again once
// they have moved, since ShowBox uses only the stored result. Without objects the region is empty
// and nothing is painted.
void TDtdPerimeter::CalckSize() {
  region.Clear();
  // A start value beyond usual positions, so that the first object's edges replace it.
  left = top = 0xFFFFF;
  int rext = 0, bext = 0;
  for (TDtdVObj *o : ObjToPer) {
    left = std::min(left, o->left - 2);
    top = std::min(top, o->top - 2);
    rext = std::max(rext, o->right() + 1);
    bext = std::max(bext, o->bottom() + 2);
    region.Add({o->left - 2, o->top - 2, o->right() + 1, o->bottom() + 1});
  }
  width = rext - left + 1;
  height = bext - top + 1;
}

void TDtdPerimeter::ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &) {
  if (MainBox == nullptr || region.IsEmpty()) return;
  const std::int32_t bk = MainBox->CurBkgColor();
  // The three colour bytes add up to 0 to 765, so 382 is about the middle: light backgrounds get
  // black dots and dark ones white.
  const int sum = (bk & 0xFF) + ((bk >> 8) & 0xFF) + ((bk >> 16) & 0xFF);
  const TColor dot = sum > 382 ? 0x000000u : 0xFFFFFFu;
  // From the coordinates of the objects to the canvas: taking off left and top gives the place
  // within the frame.
  const int ox = mx - sx1 - left, oy = my - sy1 - top;
  const TRect clip = InclusiveRect(mx, my, mx + sx2 - sx1, my + sy2 - sy1);
  // The shift is made on a copy, so that region stays valid for the next painting.
  TScreenRegion moved = region;
  moved.Offset(ox, oy);
  // A 2 x 2 checkerboard aligned to the document, so that the dots stay put while scrolling.
  const int parity = ((ox + oy) % 2 + 2) % 2;
  moved.ForEachEdgePixel(clip, [&](int x, int y) {
    // Adding the parity of the shift cancels the shift: with ox + oy = 3, a point whose
    // coordinates add up to 4 lands on a sum of 7, and 7 + 1 is even again.
    if ((((x + y + parity) % 2) + 2) % 2 == 0) SHDC.FillRect({x, y, x + 1, y + 1}, dot);
  });
}

// ---- Markers

TDtdArc::TDtdArc(std::int32_t Rcolor, std::int32_t FColor, int rwidth) : rcol(Rcolor), fcol(FColor), rad(rwidth) {
  Objtype = DotArc;
}

namespace {

// Clips the canvas to the part's destination while the part is not the whole object.
struct TPartClip {
  TCanvas &C;
  // Decided once, so that the destructor resets only a clip that was set here; a whole object
  // leaves the canvas's clip alone.
  bool Partial;
  TPartClip(TCanvas &Canvas, const TDtdVObj &O, int sx1, int sy1, int sx2, int sy2, int mx, int my)
      : C(Canvas), Partial(sx1 > 0 || sy1 > 0 || sx2 - sx1 + 1 < O.width || sy2 - sy1 + 1 < O.height) {
    if (Partial) C.SetClipRect(InclusiveRect(mx, my, mx + sx2 - sx1, my + sy2 - sy1));
  }
  ~TPartClip() {
    if (Partial) C.ResetClip();
  }
};

}  // namespace

void TDtdArc::ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &) {
  // Has to be a named variable: a temporary would reset the clip before the ellipse is drawn. The
  // ellipse is given its full size, and the clip cuts out the part.
  const TPartClip clip(SHDC, *this, sx1, sy1, sx2, sy2, mx, my);
  SHDC.Ellipse({mx - sx1, my - sy1, mx - sx1 + width, my - sy1 + height}, static_cast<TColor>(rcol),
               Visible(fcol) ? static_cast<TColor>(fcol) : kNoFill);
}

TDtdSqure::TDtdSqure(std::int32_t Rcolor, std::int32_t FColor) : rcol(Rcolor), fcol(FColor) { Objtype = DotSqare; }

void TDtdSqure::ShowBox(TCanvas &SHDC, int sx1, int sy1, int sx2, int sy2, int mx, int my, const TRect &) {
  const TPartClip clip(SHDC, *this, sx1, sy1, sx2, sy2, mx, my);
  // A transparent fill paints nothing.
  if (Visible(fcol)) SHDC.FillRect({mx - sx1, my - sy1, mx - sx1 + width, my - sy1 + height}, static_cast<TColor>(fcol));
}

}  // namespace render
