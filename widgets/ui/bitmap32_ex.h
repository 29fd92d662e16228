#pragma once
// A 32-bit drawing buffer with a pen, a brush and a font, and anti-aliased
// ellipses and pie sectors drawn from their Bézier outlines
// (widgets/bezier_outlines.h) into a QImage through QPainter.

#include <QFont>
#include <QImage>

#include <cstdint>

#include "widgets/bezier_outlines.h"

using TColor32 = std::uint32_t;  // 0xAARRGGBB

enum tPen32Style { gr_psSolid, gr_psClear, gr_psDash, gr_psDot, gr_psDashDot, gr_psDashDotDot };
enum TBrush32Style {
  gr_bsSolid, gr_bsClear, gr_bsHorizontal, gr_bsVertical, gr_bsFDiagonal, gr_bsBDiagonal, gr_bsCross, gr_bsDiagCross
};

struct tPen32Data {
  TColor32 Color = 0xFF0000FF;  // opaque blue
  TFixed Width = FixedOne;
  tPen32Style Style = gr_psSolid;
  float EdgeSharpness = 1.0f;
};
struct tBrush32Data {
  TColor32 Color = 0xFFFFFFFF;  // opaque white
  const QImage *Bitmap = nullptr;
  TBrush32Style Style = gr_bsSolid;
};

class TBitmap32Ex {
public:
  // An empty buffer; the font is Tahoma, 24 points, bold, black.
  TBitmap32Ex();
  void SetSize(int Width, int Height);
  int Width() const { return fImage.width(); }
  int Height() const { return fImage.height(); }
  QImage &Image() { return fImage; }
  const QImage &Image() const { return fImage; }
  QFont Font;
  tPen32Data Pen;
  tBrush32Data Brush;
  // Subtracted from every drawing coordinate.
  TFixedPoint DrawOrigin;

  // The ellipse inscribed in Rect, or the sector of radius R between the
  // angles (radians, counter-clockwise from 3 o'clock), drawn by Options:
  // 7 is an anti-aliased fill; bit 4 fills, else an outline in the pen's
  // width; bit 1 anti-aliases; all of 1, 2, 4 and 8 fill and outline.
  void Ellipse(const TFixedRect &Rect, TColor32 Color, int Options);
  void Pie(TFixedPoint Center, TFixed R, double StartAngle, double EndAngle, TColor32 Color, int Options);

private:
  void DrawOutline(const std::vector<TFixedPoint> &Points, TColor32 Color, int Options);
  QImage fImage;
};
