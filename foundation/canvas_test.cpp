// The forms of the rendering engine's canvas operations that every canvas
// inherits, checked pixel by pixel on a canvas that paints only rectangles,
// lines and bitmaps into a 32-bit bitmap.

#include "foundation/canvas.h"

#include <gtest/gtest.h>

namespace {

class TFixedMeasurer : public TTextMeasurer {
public:
  TTextMetrics Metrics(const TCanvasFont &) override { return {13, 10, 3, 6}; }
  int TextWidth(const TCanvasFont &, const std::u16string &Text) override { return 6 * static_cast<int>(Text.size()); }
};

class TPixelCanvas : public TCanvas {
public:
  TFixedMeasurer M;
  TBitmap32 B;
  std::vector<std::string> Texts;
  TPixelCanvas(int W, int H) : TCanvas(M), B(W, H) { B.Clear(0); }

  void FillRect(const TRect &R, TColor Color) override {
    const TRect r = IntersectRects(R, {0, 0, B.Width(), B.Height()});
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) B.Pixel(x, y) = 0xFF000000u | Color;
  }
  void Line(int X1, int Y1, int X2, int Y2, TColor Color) override {
    // Only the straight and diagonal lines the engine draws.
    const int n = std::max(std::abs(X2 - X1), std::abs(Y2 - Y1));
    for (int i = 0; i <= n; ++i) {
      const int x = X1 + (n ? (X2 - X1) * i / n : 0), y = Y1 + (n ? (Y2 - Y1) * i / n : 0);
      FillRect({x, y, x + 1, y + 1}, Color);
    }
  }
  void GradientRect(const TRect &, TColor, TColor, bool) override {}
  void DrawText(const std::u16string &Text, const TRect &R, unsigned) override {
    Texts.push_back(std::string(Text.begin(), Text.end()) + "@" + std::to_string(R.Left));
  }
  void DrawBitmap(int X, int Y, const TBitmap32 &Bitmap, std::uint8_t) override {
    for (int y = 0; y < Bitmap.Height(); ++y)
      for (int x = 0; x < Bitmap.Width(); ++x)
        if (X + x >= 0 && Y + y >= 0 && X + x < B.Width() && Y + y < B.Height() && (Bitmap.Pixel(x, y) >> 24))
          B.Pixel(X + x, Y + y) = Bitmap.Pixel(x, y);
  }
  void SetClipRect(const TRect &) override {}
  void ResetClip() override {}

  int Count(std::uint32_t Pixel) const {
    int n = 0;
    for (int y = 0; y < B.Height(); ++y)
      for (int x = 0; x < B.Width(); ++x) n += B.Pixel(x, y) == Pixel;
    return n;
  }
};

TEST(EngineCanvasForms, PolygonsFillThePixelsWhoseCentresLieInside) {
  TPixelCanvas c(20, 20);
  const TCanvasPoint square[] = {{2, 2}, {12, 2}, {12, 6}, {2, 6}};
  c.Polygon(square, 4, 0x0000FF);
  EXPECT_EQ(c.Count(0xFF0000FFu), 40);
  // A border's four trapezoids (widths 3, 2, 3, 4 of a 20 x 10 box) cover
  // the border and nothing inside it; the top one narrows by a pixel a row.
  TPixelCanvas t(20, 10);
  const TCanvasPoint top[] = {{0, 0}, {20, 0}, {17, 2}, {3, 2}};
  const TCanvasPoint left[] = {{0, 0}, {3, 2}, {3, 6}, {0, 10}};
  const TCanvasPoint bottom[] = {{0, 10}, {3, 6}, {17, 6}, {20, 10}};
  const TCanvasPoint right[] = {{20, 10}, {17, 6}, {17, 2}, {20, 0}};
  t.Polygon(top, 4, 0x00FF00);
  EXPECT_EQ(t.Count(0xFF00FF00u), 18 + 16);
  t.Polygon(left, 4, 0x000001);
  t.Polygon(bottom, 4, 0x000002);
  t.Polygon(right, 4, 0x000003);
  EXPECT_EQ(t.Count(0), 14 * 4);
  for (int y = 2; y < 6; ++y)
    for (int x = 3; x < 17; ++x) EXPECT_EQ(t.B.Pixel(x, y), 0u) << x << "," << y;
}

TEST(EngineCanvasForms, EllipsesAndLines) {
  TPixelCanvas c(10, 10);
  c.Ellipse({0, 0, 6, 6}, 0x111111, kNoFill);
  EXPECT_EQ(c.B.Pixel(3, 3), 0u);  // hollow
  EXPECT_EQ(c.B.Pixel(3, 0), 0xFF111111u);
  c.Ellipse({0, 0, 6, 6}, 0x111111, 0x222222);
  EXPECT_EQ(c.B.Pixel(3, 3), 0xFF222222u);
  TPixelCanvas w(12, 6);
  w.WavyLine(0, 3, 8, 0x0000FF);
  const int rise[4] = {0, 1, 2, 1};
  for (int x = 0; x <= 8; ++x) EXPECT_EQ(w.B.Pixel(x, 2 + rise[x % 4]), 0xFF0000FFu) << x;
  TPixelCanvas h(12, 6);
  h.WideHorzLine(1, 2, 5, 1, 0x010101);
  EXPECT_EQ(h.Count(0xFF010101u), 5);
}

TEST(EngineCanvasForms, ScaledAndTiledBitmapsPaintOnlyTheirPart) {
  TBitmap32 two(2, 1);
  two.Pixel(0, 0) = 0xFFFF0000u;
  two.Pixel(1, 0) = 0xFF00FF00u;
  TPixelCanvas c(20, 4);
  // The right half of the picture scaled to 10 x 2, drawn from x 3.
  c.DrawBitmapScaled(two, 10, 2, {5, 0, 10, 2}, 3, 1);
  EXPECT_EQ(c.Count(0xFF00FF00u), 10);
  EXPECT_EQ(c.Count(0xFFFF0000u), 0);
  EXPECT_EQ(c.B.Pixel(3, 1), 0xFF00FF00u);
  TPixelCanvas t(7, 1);
  t.TileBitmap({0, 0, 7, 1}, two, 1, 0);  // starts with the second pixel
  EXPECT_EQ(t.B.Pixel(0, 0), 0xFF00FF00u);
  EXPECT_EQ(t.B.Pixel(1, 0), 0xFFFF0000u);
  EXPECT_EQ(t.B.Pixel(6, 0), 0xFF00FF00u);
  EXPECT_FALSE(t.CopyRect({0, 0, 2, 1}, 1, 0));  // this canvas cannot move its pixels
}

TEST(EngineCanvasForms, TextRunsAddTheLetterSpacingAfterEachCharacter) {
  TPixelCanvas c(100, 20);
  TPixelFont f;
  f.Height = 13;
  c.TextRun(5, 0, f, u"abc", 3, 0, 0, {0, 0, 100, 20});
  c.TextRun(5, 0, f, u"abc", 3, 0, 2, {0, 0, 100, 20});
  EXPECT_EQ(c.Texts, (std::vector<std::string>{"abc@5", "a@5", "b@13", "c@21"}));
  EXPECT_EQ(c.Measurer().PrefixWidth(f, u"abcd", 2), 12);
  EXPECT_EQ(c.Measurer().PixelMetrics(f).SpaceWidth, 6);
}

}  // namespace
