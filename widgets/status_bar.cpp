/*
 * Lays out, paints and tracks the mouse for a status bar made of elements. Setters only store a
 * value and invalidate; PaintBuffer then runs UpdateLayout, which fixes positions, widths and
 * hidden flags, and draws through a painter with slices of one image strip shared by the bars. Hit
 * tests use the positions of the last layout, so they answer for what was last laid out. Mouse
 * calls keep the hot and pressed elements, while HintTick, called by a timer, shows and hides the
 * hint.
 */
#include "widgets/status_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/png_images.h"
#include "widgets/vista_tabs_images.h"
#include "widgets/vista_tabs.h"

TSizeLimits MakeSizeLimits(int Min, int Max) { return TSizeLimits{Min, Max}; }


// ------------------------------------------------------------------ elements

void TMxVistaStatusBarElement::Changed() { FBar.Invalidate(); }

// Each generated setter stores the value and invalidates even when nothing changed, unlike
// SetVisible. No range is checked, so the progress position can lie beyond its maximum.
#define PELLAM_SB_SETTER(Name, Type, Field) \
  void TMxVistaStatusBarElement::Set##Name(Type V) { \
    Field = V;                                       \
    Changed();                                       \
  }
PELLAM_SB_SETTER(Caption, const std::u16string &, FCaption)
PELLAM_SB_SETTER(ImageIndex, int, FImageIndex)
PELLAM_SB_SETTER(Kind, TMxVistaStatusBarElementKind, FKind)
PELLAM_SB_SETTER(Priority, int, FPriority)
PELLAM_SB_SETTER(Enabled, bool, FEnabled)
PELLAM_SB_SETTER(Checked, bool, FChecked)
PELLAM_SB_SETTER(Grouped, bool, FGrouped)
PELLAM_SB_SETTER(Divider, bool, FDivider)
PELLAM_SB_SETTER(ShowDivLine, bool, FShowDivLine)
PELLAM_SB_SETTER(ProgMax, int, FProgMax)
PELLAM_SB_SETTER(ProgPos, int, FProgPos)
PELLAM_SB_SETTER(ImageList, TBitmap32AbstractImageList *, FImageList)
PELLAM_SB_SETTER(Control, void *, FControl)
#undef PELLAM_SB_SETTER

void TMxVistaStatusBarElement::SetVisible(bool V) {
  if (V == FVisible) return;
  FVisible = V;
  Changed();
}

// The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when the
// bounds are reversed. With a maximum of 100, adding 20 to 90 gives 100.
void TMxVistaStatusBarElement::ProgInc(int V) { SetProgPos(std::clamp(FProgPos + V, 0, std::max(FProgMax, 0))); }

std::u16string TMxVistaStatusBarElement::GetDisplayName() const {
  return FCaption.empty() ? u"TMxVistaStatusBarElement" : FCaption;
}

TRect TMxVistaStatusBarElement::GetRect() const { return TRect{FLeft, 2, FLeft + FRealWidth, 2 + (FBar.Height - 2)}; }

// ------------------------------------------------------------------ the shared strip

namespace {

struct TSliceBounds {
  int X1, X2, Y1, Y2;  // inclusive
};
// Indexed by TStatusBarSlice, so the rows must stay in the order of that enum.
constexpr TSliceBounds kSlices[sbsSliceCount] = {
    {0, 1, 0, 20},   {3, 4, 0, 20},   {9, 19, 0, 11},                                   // background, divider, grip
    {20, 21, 0, 18}, {22, 23, 0, 18}, {24, 25, 0, 18}, {26, 27, 0, 18},                 // plain
    {28, 29, 0, 18}, {30, 31, 0, 18}, {34, 35, 0, 18},                                  // hot grouped
    {36, 37, 0, 18}, {38, 39, 0, 18}, {42, 43, 0, 18},                                  // checked grouped
    {40, 41, 0, 18},                                                                    // state group edge
    {44, 45, 0, 18}, {46, 47, 0, 18}, {48, 49, 0, 18},                                  // hot
    {50, 51, 0, 18}, {52, 53, 0, 18}, {54, 55, 0, 18},                                  // checked
    {56, 59, 0, 11}, {61, 61, 0, 11}, {63, 65, 0, 11},                                  // trough
    {67, 68, 2, 9},  {70, 71, 2, 9},  {73, 74, 2, 9},                                   // fill
};

// The key colour of the overlay: where it is red, the recoloured strip shows through.
constexpr std::uint32_t kRed = 0xFF0000;

struct TSharedStrip {
  std::unique_ptr<TBitmap32> Bitmap;
  TMxTheme Theme = mxtAuto;
  int Generation = 0;
};
// A function-local static, so the strip holder is created at the first call, whatever the order in
// which other globals are set up.
TSharedStrip &Shared() {
  static TSharedStrip strip;
  return strip;
}

// A raised or sunken 3D edge around the W x H area at (X, Y) in system colours.
void Draw3DEdge(TBitmap32 &B, int X, int Y, int W, int H, bool Sunken) {
  const std::uint32_t Light = ColorToPixel(ColorToRGB(clBtnHighlight));
  const std::uint32_t Dark = ColorToPixel(ColorToRGB(clBtnShadow));
  const std::uint32_t TopLeft = Sunken ? Dark : Light, BottomRight = Sunken ? Light : Dark;
  for (int i = X; i < X + W; ++i) {
    B.Pixel(i, Y) = TopLeft;
    B.Pixel(i, Y + H - 1) = BottomRight;
  }
  // Runs after the rows and so decides the corners: the bottom left one takes the TopLeft colour,
  // the top right one BottomRight.
  for (int j = Y; j < Y + H; ++j) {
    B.Pixel(X, j) = TopLeft;
    B.Pixel(X + W - 1, j) = BottomRight;
  }
}

}  // namespace

TRect StatusBarSliceRect(TStatusBarSlice Slice) {
  const TSliceBounds &S = kSlices[Slice];
  // Turns the inclusive bounds into a rectangle with exclusive right and bottom: the divider's
  // columns 3 to 4 and rows 0 to 20 become {3, 0, 5, 21}.
  return TRect{S.X1, S.Y1, S.X2 + 1, S.Y2 + 1};
}

void BuildStatusBarImages(TMxTheme Theme, TColor Color) {
  auto Strip = LoadPngBitmap32Res(Theme == mxtFlat ? u"TMXVISTASTATUSBAR_FLAT_PNG" : u"TMXVISTASTATUSBAR_ALPHA_PNG");
  ThemeStripPixels(*Strip, Theme, Color);
  if (Theme == mxtFlat) {
    // Columns 50 to 55 hold the three ungrouped checked slices and 44 to 49 the hot ones, so one
    // 6-pixel frame spans left, body and right. Drawn after the recolouring, the edges keep the
    // system colours.
    Draw3DEdge(*Strip, 50, 0, 6, 19, true);
    Draw3DEdge(*Strip, 44, 0, 6, 19, false);
  } else {
    // The overlay goes on after the recolouring, so its pixels keep their own colours. The key is
    // compared without alpha, and copied pixels are made opaque.
    auto Overlay = LoadPngBitmap32Res(u"TMXVISTASTATUSBAR_COLORS_PNG");
    const int W = std::min(Overlay->Width(), Strip->Width()), H = std::min(Overlay->Height(), Strip->Height());
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if ((Overlay->Pixel(x, y) & 0xFFFFFF) != kRed) Strip->Pixel(x, y) = 0xFF000000u | Overlay->Pixel(x, y);
  }
  Shared().Bitmap = std::move(Strip);
  Shared().Theme = Theme;
  // Counts the builds, so a user of the strip can tell that it was replaced.
  ++Shared().Generation;
}

// Theme and generation stay as they were. The next StatusBarImages call builds the mxtAuto strip,
// so another theme has to be built again explicitly.
void FreeStatusBarImages() { Shared().Bitmap.reset(); }

// Builds the strip on first use. The reference holds only until the next build or free.
const TBitmap32 &StatusBarImages() {
  if (!Shared().Bitmap) BuildStatusBarImages(mxtAuto, clHighlight);
  return *Shared().Bitmap;
}

TMxTheme StatusBarImagesTheme() { return Shared().Theme; }

int StatusBarImagesGeneration() { return Shared().Generation; }

// ------------------------------------------------------------------ the bar

TMxVistaStatusBarElement &TMxVistaStatusBarCore::Add() {
  // Held by unique_ptr so that an element's address stays the same while the vector grows; the
  // returned reference and the hot and pressed pointers depend on that.
  FElements.push_back(std::make_unique<TMxVistaStatusBarElement>(*this));
  Invalidate();
  return *FElements.back();
}

void TMxVistaStatusBarCore::ClearElements() {
  // These point into FElements and must be dropped before the elements are destroyed.
  FHotElement = FSelElement = FHE = nullptr;
  if (FHV) HideElementHint();
  FElements.clear();
  Invalidate();
}

TMxVistaStatusBarElement *TMxVistaStatusBarCore::GetElementByID(std::uint32_t ID) {
  for (auto &E : FElements)
    if (E->ID == ID) return E.get();
  return nullptr;
}

TMxVistaStatusBarElement *TMxVistaStatusBarCore::GetElementAt(int X, int Y) {
  for (auto &E : FElements) {
    if (E->FHidden || !E->FVisible) continue;
    // The rows end before Height - 1: with a height of 20 an element is hit from row 2 to row 18.
    if (X >= E->FLeft && X < E->FLeft + E->FRealWidth && Y >= 2 && Y < 2 + Height - 3) return E.get();
  }
  return nullptr;
}

int TMxVistaStatusBarCore::IndexOf(const TMxVistaStatusBarElement &El) const {
  for (std::size_t i = 0; i < FElements.size(); ++i)
    if (FElements[i].get() == &El) return static_cast<int>(i);
  return -1;
}

TMxVistaStatusBarElement *TMxVistaStatusBarCore::GetNextElement(const TMxVistaStatusBarElement &El) {
  // For an element of another bar IndexOf gives -1, so i starts at 0 and the i > 0 test ends the
  // loop with null.
  for (int i = IndexOf(El) + 1; i > 0 && i < Count(); ++i)
    if (!FElements[static_cast<std::size_t>(i)]->FHidden) return FElements[static_cast<std::size_t>(i)].get();
  return nullptr;
}

TMxVistaStatusBarElement *TMxVistaStatusBarCore::GetPrevElement(const TMxVistaStatusBarElement &El) {
  for (int i = IndexOf(El) - 1; i >= 0; --i)
    if (!FElements[static_cast<std::size_t>(i)]->FHidden) return FElements[static_cast<std::size_t>(i)].get();
  return nullptr;
}

void TMxVistaStatusBarCore::Clear(TMxVistaStatusBarElement &El) {
  // Sets the fields directly, so the three changes cause one invalidation.
  El.FCaption.clear();
  El.Hint.clear();
  El.FImageIndex = -1;
  Invalidate();
}

void TMxVistaStatusBarCore::SetImageList(TBitmap32AbstractImageList *V) {
  FImageList = V;
  Invalidate();
}
void TMxVistaStatusBarCore::SetIndent(int V) {
  FIndent = V;
  Invalidate();
}
void TMxVistaStatusBarCore::SetAutoTextColor(bool V) {
  FAutoTextColor = V;
  Invalidate();
}
void TMxVistaStatusBarCore::SetSizeGrip(bool V) {
  FSizeGrip = V;
  Invalidate();
}

int TMxVistaStatusBarCore::ImageWidthFor(const TMxVistaStatusBarElement &El) const {
  const TBitmap32AbstractImageList *List = FImageList ? FImageList : El.FImageList;
  return List && El.FImageIndex != -1 ? List->GetWidth() : 0;
}

// Works in three passes: natural widths from the left, shrinking of elements with limits, then
// hiding by priority. Each pass relies on the widths left by the one before.
void TMxVistaStatusBarCore::UpdateLayout() {
  FMouseOnGripper = FMouseKnown && InGrip(FMouseX);
  // Lays out the row from the left, skipping what the last layout hid.
  int X = FIndent;
  std::vector<TMxVistaStatusBarElement *> Laid;
  for (auto &P : FElements) {
    TMxVistaStatusBarElement &E = *P;
    if (E.FHidden || !E.FVisible) continue;
    E.FLeft = X;
    int W = 0;
    switch (E.FKind) {
      case sbetProgress: W = 70; break;
      case sbetContainer: W = 100; break;
      default: {
        const int Img = ImageWidthFor(E);
        // An image of 16 and a text of 40 make 16 + 8 + 40 + 6 = 70 pixels, or 76 with a divider.
        // Without an image the text alone makes 4 + 40 + 6 = 50.
        W = Img != 0 ? Img + 8 : 4;
        const int Text = E.FCaption.empty() ? 0 : TextWidth(E.FCaption);
        if (Text > 0) W += Text + 6;
        if (E.FDivider && !E.FGrouped) W += 6;
        W = std::max(W, E.PixelLimits.Min);
        // A Max other than 0 is taken as the width itself, even for a shorter caption, and
        // overrides Min; the shrinking pass below can then reduce it.
        if (E.PixelLimits.Max != 0) W = E.PixelLimits.Max;
      }
    }
    E.FRealWidth = E.FWidth = W;
    E.FGrpLeft = E.FGrpRight = false;
    X += W;
    Laid.push_back(&E);
  }
  // A pass of its own, because the neighbours' state is needed on both sides.
  for (TMxVistaStatusBarElement *E : Laid) {
    if (!E->FGrouped) continue;
    const TMxVistaStatusBarElement *Prev = GetPrevElement(*E), *Next = GetNextElement(*E);
    E->FGrpLeft = Prev && Prev->FGrouped;
    E->FGrpRight = Next && Next->FGrouped;
  }

  // Shrinks limited elements from the right towards their Min.
  const int Available = Width - (GripVisible() ? 20 : 0);
  int Total = 0;
  for (auto &E : FElements) Total += E->FRealWidth + 2;
  if (Available < Total) {
    int Excess = Total - Available;
    for (int i = Count() - 1; i >= 0; --i) {
      TMxVistaStatusBarElement &E = Items(i);
      // Progress bars and containers keep their fixed widths, and so do elements without limits.
      if (E.FKind == sbetProgress || E.FKind == sbetContainer) continue;
      if (E.PixelLimits.Min == 0 && E.PixelLimits.Max == 0) continue;
      if (E.PixelLimits.Min >= E.FRealWidth) continue;
      int Shift = 0;
      // With an excess of 50, an element of 100 with Min 60 gives its 40 and leaves 10. The next
      // one to the left, 80 wide with Min 20, covers that by going down to 70.
      if (E.FRealWidth - E.PixelLimits.Min < Excess) {
        const int Before = E.FRealWidth;
        E.FRealWidth = E.PixelLimits.Min;
        Shift = E.FWidth - E.PixelLimits.Min;
        Excess -= Before - E.PixelLimits.Min;
      } else {
        // Once Excess is 0, further elements come through here and lose nothing.
        E.FRealWidth -= Excess;
        Shift = Excess;
        Excess = 0;
      }
      for (int j = i + 1; j < Count(); ++j) Items(j).FLeft -= Shift;
    }
  }

  // Hides by rising priority while the row cannot fit even at its limits.
  for (auto &E : FElements) E->FHidden = false;
  // Limited counts elements with limits at their Min. It reaches Widths only when shrinking has
  // nothing more to gain, so no element is hidden while another could still give way.
  auto TooWide = [&] {
    int Limited = 0, Widths = 0;
    for (auto &E : FElements) {
      if (E->FHidden) continue;
      const bool HasLimits = E->PixelLimits.Min != 0 || E->PixelLimits.Max != 0;
      Limited += HasLimits ? E->PixelLimits.Min : E->FRealWidth;
      Widths += E->FRealWidth;
    }
    return Limited >= Widths && Limited > Width - 15;
  };
  while (TooWide()) {
    TMxVistaStatusBarElement *Lowest = nullptr;
    // The <= picks the last of equal priorities: with 5, 3, 3 the third element goes first, then
    // the second. A priority above 100 exempts an element from hiding.
    for (auto &E : FElements)
      if (!E->FHidden && E->FPriority <= 100 && (!Lowest || E->FPriority <= Lowest->FPriority)) Lowest = E.get();
    if (!Lowest) break;  // nothing left to hide: the rest is cut at the right edge
    Lowest->FHidden = true;
  }
}

void TMxVistaStatusBarCore::PaintBuffer(TStatusBarPainter &Painter) {
  // UpdateLayout skips what was hidden before, so an element that comes back still has its old
  // position. The second layout places it in the row.
  std::vector<bool> WasHidden;
  for (auto &E : FElements) WasHidden.push_back(E->FHidden);
  UpdateLayout();
  for (std::size_t i = 0; i < FElements.size(); ++i)
    if (WasHidden[i] && !FElements[i]->FHidden) {
      UpdateLayout();
      break;
    }

  const TBitmap32 &Strip = StatusBarImages();
  const bool Flat = StatusBarImagesTheme() == mxtFlat;
  TColor CaptionColor = FontColor, HighlightColor = 0xFFFFFF;
  if (Flat) {
    CaptionColor = HighlightColor = clBtnText;
  } else if (FAutoTextColor && !Strip.Empty()) {
    // Pixel (0, 0) belongs to the background slice, so the caption colour is a darkened form of
    // the bar's own colour.
    CaptionColor = DarkenColor(SwapRedBlue(Strip.Pixel(0, 0) & 0xFFFFFF), 160);
  }

  // Painted first, since everything else lies on top of it.
  Painter.DrawSlice(sbsBackground, TRect{0, 0, Width, Height});
  const int EdgeH = Height - 3;
  for (auto &P : FElements) {
    TMxVistaStatusBarElement &E = *P;
    if (E.FHidden || !E.FVisible) continue;
    const int L = E.FLeft, W = E.FRealWidth;
    if (E.FKind == sbetLabel || E.FKind == sbetButton) {
      TStatusBarSlice Left = sbsPlainLeft, Body = sbsPlainBody, Right = sbsPlainRight, GrpEdge = sbsPlainGroupEdge;
      // An ungrouped element gets a face only when it is checked, hot or pressed; otherwise its
      // caption stands on the bare background.
      bool Draw = E.FGrouped;
      TColor Color = CaptionColor;
      const bool Hot = &E == FHotElement && E.FKind == sbetButton, Pressed = &E == FSelElement;
      auto Use = [&](TStatusBarSlice l, TStatusBarSlice b, TStatusBarSlice r, TStatusBarSlice g, bool Highlight) {
        Left = l, Body = b, Right = r, GrpEdge = g, Draw = true;
        if (Highlight) Color = HighlightColor;
      };
      // The order sets the precedence: each Use replaces the slices of the one before, so pressed
      // beats hot and hot beats checked. Hot does not touch Color, so a checked element under the
      // mouse keeps the highlighted caption.
      if (E.FGrouped) {
        if (E.FChecked) Use(sbsCheckedGroupLeft, sbsCheckedGroupBody, sbsCheckedGroupRight, sbsStateGroupEdge, true);
        if (Hot) Use(sbsHotGroupLeft, sbsHotGroupBody, sbsHotGroupRight, sbsStateGroupEdge, false);
        if (Pressed) Use(sbsCheckedGroupLeft, sbsCheckedGroupBody, sbsCheckedGroupRight, sbsStateGroupEdge, true);
      } else {
        if (E.FChecked) Use(sbsCheckedLeft, sbsCheckedBody, sbsCheckedRight, sbsCheckedBody, true);
        if (Hot) Use(sbsHotLeft, sbsHotBody, sbsHotRight, sbsHotBody, false);
        if (Pressed) Use(sbsCheckedLeft, sbsCheckedBody, sbsCheckedRight, sbsCheckedBody, true);
      }
      const bool DividerRoom = !E.FGrouped && E.FDivider;
      if (Draw) {
        // With L = 10, W = 50 and a divider, the body covers 12 to 56, the right edge 54 to 56 and
        // the divider 57 to 59. The edge overlaps the body and must be drawn after it.
        Painter.DrawSlice(Body, TRect{L + 2, 2, L + W - (DividerRoom ? 4 : 2), 2 + EdgeH});
        // Next to another grouped element the body runs on to the border instead of ending in an
        // edge, so the group looks like one piece.
        Painter.DrawSlice(E.FGrpLeft ? Body : Left, TRect{L, 2, L + 2, 2 + EdgeH});
        const int RX = L + W - (DividerRoom ? 6 : 2);
        Painter.DrawSlice(E.FGrpRight ? GrpEdge : Right, TRect{RX, 2, RX + 2, 2 + EdgeH});
      }
      if (DividerRoom) Painter.DrawSlice(sbsDivider, TRect{L + W - 3, 0, L + W - 1, Height - 1});
      TBitmap32AbstractImageList *List = E.FImageList ? E.FImageList : FImageList;
      int CaptionStart = 5;
      if (List && E.FImageIndex != -1) {
        CaptionStart = List->GetWidth() + 6;
        // A negative index other than -1 draws nothing but still keeps the image's room before the
        // caption.
        if (E.FImageIndex >= 0)
          Painter.DrawImage(*List, E.FImageIndex, L + 4, (Height - List->GetHeight()) / 2, E.FEnabled);
      }
      if (!E.FCaption.empty()) {
        TRect R{L + CaptionStart, 0, L + W, Height - 1};
        // Starting at 5, a text of 45 in a width of 50 already counts as cut; the rectangle then
        // ends 5 pixels earlier.
        const bool Cut = CaptionStart + TextWidth(E.FCaption) >= W;
        if (Cut) R.Right -= 5;
        Painter.DrawCaption(E.FCaption, R, Cut, Color);
      }
    } else if (E.FKind == sbetProgress) {
      Painter.DrawSlice(sbsTroughLeft, TRect{L, 5, L + 3, 17});
      Painter.DrawSlice(sbsTroughRight, TRect{L + W - 3, 5, L + W, 17});
      Painter.DrawSlice(sbsTroughMiddle, TRect{L + 3, 5, L + W - 3, 17});
      // Also keeps a maximum of 0 out of the division below.
      if (E.FProgPos != 0 && E.FProgMax != 0) {
        const int Fill = static_cast<int>(std::lround(static_cast<double>(W) / E.FProgMax * E.FProgPos));
        // A fill of one pixel or less shows the trough alone.
        if (Fill > 1) {
          Painter.DrawSlice(sbsFillLeft, TRect{L + 1, 7, L + 3, 15});
          // Pins the right cap inside the trough. At W = 70 this applies from a fill of 67,
          // including positions beyond the maximum; a fill of 35 puts the cap at L + 35.
          if (Fill > W - 4) {
            Painter.DrawSlice(sbsFillMiddle, TRect{L + 2, 7, L + W - 2, 15});
            Painter.DrawSlice(sbsFillRight, TRect{L + W - 3, 7, L + W - 1, 15});
          } else {
            Painter.DrawSlice(sbsFillMiddle, TRect{L + 2, 7, L + Fill, 15});
            Painter.DrawSlice(sbsFillRight, TRect{L + Fill, 7, L + Fill + 2, 15});
          }
        }
      }
    }
  }
  if (GripVisible()) Painter.DrawSlice(sbsGrip, TRect{Width - 12, Height - 12, Width - 1, Height});
}

// ------------------------------------------------------------------ mouse and hints

void TMxVistaStatusBarCore::UpdateHotState(int X, int Y, bool Press) {
  FMouseOnGripper = InGrip(X);
  FHotElement = GetElementAt(X, Y);
  // Only a button can become the pressed element, and it stays so while the mouse moves over
  // others, until MouseUp or MouseLeave.
  if (Press && FHotElement && FHotElement->FKind == sbetButton) FSelElement = FHotElement;
}

void TMxVistaStatusBarCore::MouseDown(int X, int Y) {
  UpdateHotState(X, Y, true);
  Invalidate();
}

void TMxVistaStatusBarCore::MouseUp() {
  // The pressed element is clicked wherever the button comes up.
  TMxVistaStatusBarElement *Sel = FSelElement;
  // Reset before the handler is called, so the element no longer counts as pressed while the
  // handler runs.
  FSelElement = nullptr;
  if (Sel && OnElementClick) OnElementClick(this, *Sel);
  Invalidate();
}

void TMxVistaStatusBarCore::MouseMove(int X, int Y) {
  // Stored first, because ShowElementHint below needs a known position.
  FMouseX = X, FMouseY = Y, FMouseKnown = true;
  UpdateHotState(X, Y, false);
  // Each move restarts the count, so a hint appears only after the mouse has rested.
  if (!FHV) FTck = 0;
  // With a hint already showing, moving to another element switches at once, or hides it if that
  // element has none.
  if (FHV && FHotElement && FHotElement != FHE) ShowElementHint();
  Invalidate();
}

void TMxVistaStatusBarCore::MouseLeave() {
  // Dropping the pressed element means that a MouseUp after leaving clicks nothing.
  FSelElement = FHotElement = nullptr;
  FMouseOnGripper = false;
  FMouseKnown = false;
  HideElementHint();
  Invalidate();
}

void TMxVistaStatusBarCore::HintTick() {
  // Counted from 0, the second tick finds Was == 1 and shows the hint, which sets the count back
  // to 0. The eighth tick after that hides it.
  const int Was = FTck++;
  if (Was == 1 && !FHV)
    ShowElementHint();
  else if (FTck >= 8 && FHV)
    HideElementHint();
}

void TMxVistaStatusBarCore::ShowElementHint() {
  auto Trimmed = [](const std::u16string &S) {
    const auto B = S.find_first_not_of(u" \t\r\n"), E = S.find_last_not_of(u" \t\r\n");
    // A hint of blanks alone becomes empty here and is treated as no hint.
    return B == std::u16string::npos ? std::u16string() : S.substr(B, E - B + 1);
  };
  if (!FMouseKnown || !FHotElement || !FHotElement->ShowHint || Trimmed(FHotElement->Hint).empty()) {
    HideElementHint();
    return;
  }
  // Remembers whose hint is showing, so MouseMove can tell when the mouse has reached another
  // element.
  FHE = FHotElement;
  if (OnShowHint) OnShowHint(Trimmed(FHE->Hint), FMouseX, FMouseY + 18);
  FHV = true;
  FTck = 0;
}

void TMxVistaStatusBarCore::HideElementHint() {
  // The state is reset on every call, but OnHideHint is raised only if a hint was showing, so
  // callers need not check first.
  const bool Was = FHV;
  FHV = false;
  FTck = 0;
  FHE = nullptr;
  if (Was && OnHideHint) OnHideHint();
}

std::u16string CaretPositionText(int Line, int Column) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%4d:%-4d", Line, Column);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}
