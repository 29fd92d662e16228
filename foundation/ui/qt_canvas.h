#pragma once
// The canvas and text measurer of foundation/canvas.h over Qt: QPainter on a
// paint device (usually a QImage back buffer), QFontMetrics for extents.

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <memory>

#include "foundation/canvas.h"

class QPaintDevice;

// The QFont of a canvas font.
QFont ToQFont(const TCanvasFont &Font);
// The Qt colour of a colour (system colours through the system colour table).
QColor ToQColor(TColor Color);

class TQtTextMeasurer : public TTextMeasurer {
public:
  TTextMetrics Metrics(const TCanvasFont &Font) override;
  int TextWidth(const TCanvasFont &Font, const std::u16string &Text) override;
  // ---- The rendering engine's fonts: QFontMetricsF of the pixel-sized font, advances rounded.
  TPixelFontMetrics PixelMetrics(const TPixelFont &Font) override;
  int PrefixWidth(const TPixelFont &Font, const char16_t *Text, int N) override;

private:
  const QFontMetricsF &PixelMetricsOf(const TPixelFont &Font);
  TPixelFont fLastPixelFont;
  std::unique_ptr<QFontMetricsF> fLastPixel;

  // The metrics of the font asked last: rows of cells ask for one font at a time.
  const QFontMetrics &MetricsOf(const TCanvasFont &Font);
  TCanvasFont fLastFont;
  std::unique_ptr<QFontMetrics> fLast;
};

// The measurer of the canvases that are given none.
TQtTextMeasurer &DefaultQtMeasurer();

// The QFont of a pixel font.
QFont PixelFontToQFont(const TPixelFont &Font);

// Paints on Device while it lives; one painter at a time per device.
class TQtCanvas : public TCanvas {
public:
  explicit TQtCanvas(QPaintDevice *Device);
  TQtCanvas(QPaintDevice *Device, TTextMeasurer &Measurer);

  QPainter &Painter() { return fPainter; }

  void SetFont(const TCanvasFont &Font) override;
  void FillRect(const TRect &R, TColor Color) override;
  void Line(int X1, int Y1, int X2, int Y2, TColor Color) override;
  void GradientRect(const TRect &R, TColor From, TColor To, bool Vertical) override;
  void DrawText(const std::u16string &Text, const TRect &R, unsigned Flags) override;
  void DrawBitmap(int X, int Y, const TBitmap32 &Bitmap, std::uint8_t Opacity) override;
  void SetClipRect(const TRect &R) override;
  void ResetClip() override;
  // ---- The rendering engine's operations.
  void Polygon(const TCanvasPoint *Points, int Count, TColor Fill) override;
  void Ellipse(const TRect &R, TColor Outline, TColor Fill) override;
  void TextRun(int X, int Y, const TPixelFont &Font, const char16_t *Text, int N, TColor Color, int LetterSpacing,
               const TRect &Clip) override;
  void DrawBitmapScaled(const TBitmap32 &Bitmap, int ScaledWidth, int ScaledHeight, const TRect &Part, int X,
                        int Y) override;
  bool CopyRect(const TRect &Source, int DX, int DY) override;

private:
  QPainter fPainter;
  QImage *fImage = nullptr;  // the device when it is an image, whose pixels CopyRect moves
};

// Copies a 32-bit bitmap into a QImage (ARGB32, not premultiplied) and back.
QImage Bitmap32ToQImage(const TBitmap32 &Bitmap);
TBitmap32 QImageToBitmap32(const QImage &Image);
