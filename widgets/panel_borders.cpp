/*
 * Works out the frames of panels and splitters as plain values (rectangles, lines and flags) and
 * leaves the drawing to the caller. The functions share no state and can be called in any order.
 */
#include "widgets/panel_borders.h"

TRect PanelClientRect(int Width, int Height, bool Themed, TBorderLines Modern, TBorderLines Legacy) {
  const TBorderLines Sides = Themed ? Modern : Legacy;
  const int D = Themed ? 1 : 2;
  TRect R{0, 0, Width, Height};
  if (Sides & blLeft) R.Left += D;
  if (Sides & blTop) R.Top += D;
  if (Sides & blRight) R.Right -= D;
  if (Sides & blBottom) R.Bottom -= D;
  return R;
}

TColorType PanelBorderColorType(TVistaModernPanelStyles Style) {
  if (Style & mpsFormBorderColor) return mctWindowBorder;
  if (Style & mpsCommonBorderColor) return mctControlBorder;
  return mctGenericBorder;
}

std::vector<TPanelLine> ModernBorderLines(int W, int H, TBorderLines Sides, TColor Color) {
  std::vector<TPanelLine> L;
  // The vertical lines own the corners, so the horizontal ones stop short of them. With W = 10 and
  // all sides, X1 = 1 and X2 = 9 cover pixels 1 to 8, as the end point is not drawn.
  const int X1 = Sides & blLeft ? 1 : 0, X2 = Sides & blRight ? W - 1 : W;
  if (Sides & blTop) L.push_back({X1, 0, X2, 0, Color});
  if (Sides & blLeft) L.push_back({0, 0, 0, H, Color});
  if (Sides & blRight) L.push_back({W - 1, 0, W - 1, H, Color});
  if (Sides & blBottom) L.push_back({X1, H - 1, X2, H - 1, Color});
  return L;
}

std::vector<TPanelLine> LegacyBorderLines(int W, int H, TBorderLines Sides) {
  std::vector<TPanelLine> L;
  const bool Left = Sides & blLeft, Top = Sides & blTop, Right = Sides & blRight, Bottom = Sides & blBottom;
  if (Top) {
    // Leaves the top right pixel to the right side's highlight when there is one.
    L.push_back({0, 0, W - (Right ? 1 : 0), 0, clBtnShadow});
    L.push_back({Left ? 1 : 0, 1, W - (Right ? 2 : 0), 1, cl3DDkShadow});
  }
  if (Left) {
    L.push_back({0, Top ? 1 : 0, 0, H - (Bottom ? 1 : 0), clBtnShadow});
    L.push_back({1, Top ? 2 : 0, 1, H - (Bottom ? 2 : 0), cl3DDkShadow});
  }
  if (Right) {
    L.push_back({W - 1, 0, W - 1, H - (Bottom ? 1 : 0), clBtnHighlight});
    L.push_back({W - 2, Top ? 1 : 0, W - 2, H - (Bottom ? 2 : 0), cl3DLight});
  }
  if (Bottom) {
    // Runs the full width and owns both bottom corners, so the outer left and right lines end one
    // pixel earlier.
    L.push_back({0, H - 1, W, H - 1, clBtnHighlight});
    L.push_back({Left ? 1 : 0, H - 2, W - (Right ? 1 : 0), H - 2, cl3DLight});
  }
  return L;
}

TSplitterPaint SplitterPaint(int W, int H, bool Horizontal, bool Beveled, int Tag, bool Themed) {
  TSplitterPaint P;
  if (!Beveled) {
    P.MiddleLine = true;
    const TColor Line = 0xC5BBA7;
    P.Line = Horizontal ? TPanelLine{0, H / 2, W, H / 2, Line} : TPanelLine{W / 2, 0, W / 2, H, Line};
  }
  // Leaves before the fill and the frames, so with a visual style a bevelled splitter gets nothing
  // and tag 11 has no effect.
  if (Themed) return P;
  P.FillColor = true;
  if (Beveled || Tag == 11) {
    P.Frames = true;
    // Inflated by (-1, 2) for a vertical splitter, (2, -1) for a horizontal one.
    TRect R{0, 0, W, H};
    const int DX = Horizontal ? 2 : -1, DY = Horizontal ? -1 : 2;
    // For a vertical 4 x 100 splitter this gives {1, -2, 3, 102}. One pixel down and right makes
    // the highlight {2, -1, 4, 103}, one up and left the shadow {0, -3, 2, 101}.
    R = TRect{R.Left - DX, R.Top - DY, R.Right + DX, R.Bottom + DY};
    P.Highlight = TRect{R.Left + 1, R.Top + 1, R.Right + 1, R.Bottom + 1};
    P.Shadow = TRect{R.Left - 1, R.Top - 1, R.Right - 1, R.Bottom - 1};
  }
  return P;
}
