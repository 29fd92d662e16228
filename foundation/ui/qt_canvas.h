#pragma once
// The canvas and text measurer of foundation/canvas.h over Qt: QPainter on a
// paint device (usually a QImage back buffer), QFontMetrics for extents.

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/canvas.h"

class QByteArray;
class QPaintDevice;

// A face's line at a pixel size as browsers lay out "line-height: normal":
// the ascent, descent and line gap of its hhea table (the OS/2 typographic
// ones where the face asks for them or hhea has none), each rounded to
// pixels, the gap shared out above the ascent and below the descent. Height
// 0 when the tables cannot tell.
TPixelFontMetrics FaceLineMetrics(const QByteArray &Hhea, const QByteArray &Os2, int UnitsPerEm, double PixelSize);

// The QFont of a canvas font.
QFont ToQFont(const TCanvasFont &Font);
// The Qt colour of a colour (system colours through the system colour table).
QColor ToQColor(TColor Color);

class TQtTextMeasurer : public TTextMeasurer {
public:
  TTextMetrics Metrics(const TCanvasFont &Font) override;
  int TextWidth(const TCanvasFont &Font, const std::u16string &Text) override;
  // ---- The rendering engine's fonts: QFontMetricsF of the pixel-sized font, advances rounded;
  // the line's height, ascent and descent those of FaceLineMetrics.
  TPixelFontMetrics PixelMetrics(const TPixelFont &Font) override;
  int PrefixWidth(const TPixelFont &Font, const char16_t *Text, int N) override;

  // Runs are measured with fractional advances, rounded once per run.
  int RunWidth(const TCanvasFont &Font, const char16_t *Text, int Count) override;

private:
  const QFontMetricsF &PixelMetricsOf(const TPixelFont &Font);
  TPixelFont fLastPixelFont;
  std::unique_ptr<QFontMetricsF> fLastPixel;
  // The line metrics of the fonts asked lately, the latest last.
  std::vector<std::pair<TPixelFont, TPixelFontMetrics>> fLineMetrics;

  // The metrics of the font asked last: rows of cells ask for one font at a time.
  const QFontMetrics &MetricsOf(const TCanvasFont &Font);
  TCanvasFont fLastFont;
  std::unique_ptr<QFontMetrics> fLast;
  std::unique_ptr<QFontMetricsF> fLastF;
  // The advances of the first characters in a fixed-pitch font (-1: not read yet).
  static constexpr int kCachedAdvances = 0x300;
  bool fLastFixedPitch = false;
  std::vector<qreal> fAdvances;

  // Proportional runs of Latin text are as wide as their pieces together,
  // cut where a blank meets a character that the font sets beside a blank as
  // it sets it alone (checked once per font); each piece is shaped once per
  // font and its advance kept.
  struct TWordHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view S) const { return std::hash<std::u16string_view>()(S); }
  };
  struct TWordWidths {
    TCanvasFont Font;  // colour 0
    qreal Blank = 0;
    bool BlanksApart = false;
    std::array<bool, 0x100> BeforeBlank{}, AfterBlank{};
    std::unordered_map<std::u16string, qreal, TWordHash, std::equal_to<>> Words;
    // Whether the run may be cut between these two characters.
    bool ApartAt(char16_t Left, char16_t Right) const;
  };
  TWordWidths &WordWidthsOf(const TCanvasFont &Key);
  qreal WordWidth(TWordWidths &W, std::u16string_view Word);
  // The fonts of the words asked lately, the latest last.
  std::vector<std::unique_ptr<TWordWidths>> fWordFonts;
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
