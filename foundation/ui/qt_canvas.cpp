#include "foundation/ui/qt_canvas.h"

#include <QFontInfo>
#include <QImage>
#include <QLinearGradient>

QFont ToQFont(const TCanvasFont &Font) {
  QFont f(QString::fromStdU16String(Font.Name));
  f.setPointSize(Font.Size > 0 ? Font.Size : 9);
  f.setBold(Font.Style & cfsBold);
  f.setItalic(Font.Style & cfsItalic);
  f.setUnderline(Font.Style & cfsUnderline);
  f.setStrikeOut(Font.Style & cfsStrikeOut);
  return f;
}

QColor ToQColor(TColor Color) {
  const TColor c = ColorToRGB(Color);
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

const QFontMetrics &TQtTextMeasurer::MetricsOf(const TCanvasFont &Font) {
  // The colour does not change the extents.
  TCanvasFont key = Font;
  key.Color = 0;
  if (!fLast || !(key == fLastFont)) {
    fLast = std::make_unique<QFontMetrics>(ToQFont(Font));
    fLastF = std::make_unique<QFontMetricsF>(ToQFont(Font));
    fLastFixedPitch = QFontInfo(ToQFont(Font)).fixedPitch();
    fAdvances.assign(kCachedAdvances, -1);
    fLastFont = key;
  }
  return *fLast;
}

TTextMetrics TQtTextMeasurer::Metrics(const TCanvasFont &Font) {
  const QFontMetrics &fm = MetricsOf(Font);
  return {fm.height(), fm.ascent(), fm.descent(), fm.averageCharWidth()};
}

int TQtTextMeasurer::TextWidth(const TCanvasFont &Font, const std::u16string &Text) {
  return MetricsOf(Font).horizontalAdvance(QString::fromStdU16String(Text));
}

int TQtTextMeasurer::RunWidth(const TCanvasFont &Font, const char16_t *Text, int Count) {
  if (Count <= 0) return 0;
  MetricsOf(Font);
  // Fixed-pitch text of characters that need no shaping (below the combining
  // marks) is as wide as its characters' advances together.
  if (fLastFixedPitch) {
    qreal sum = 0;
    int i = 0;
    for (; i < Count && Text[i] >= 0x20 && Text[i] < kCachedAdvances; ++i) {
      qreal &a = fAdvances[Text[i]];
      if (a < 0) a = fLastF->horizontalAdvance(QChar(Text[i]));
      sum += a;
    }
    if (i == Count) return qRound(sum);
  }
  return qRound(fLastF->horizontalAdvance(QString::fromUtf16(Text, Count)));
}

TQtTextMeasurer &DefaultQtMeasurer() {
  static TQtTextMeasurer measurer;
  return measurer;
}

TQtCanvas::TQtCanvas(QPaintDevice *Device) : TQtCanvas(Device, DefaultQtMeasurer()) {}

TQtCanvas::TQtCanvas(QPaintDevice *Device, TTextMeasurer &Measurer) : TCanvas(Measurer), fPainter(Device) {
  fPainter.setFont(ToQFont(fFont));
}

void TQtCanvas::SetFont(const TCanvasFont &Font) {
  TCanvas::SetFont(Font);
  fPainter.setFont(ToQFont(Font));
}

void TQtCanvas::FillRect(const TRect &R, TColor Color) {
  if (R.IsEmpty()) return;
  fPainter.fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), ToQColor(Color));
}

void TQtCanvas::Line(int X1, int Y1, int X2, int Y2, TColor Color) {
  fPainter.setPen(QPen(ToQColor(Color), 0));
  fPainter.drawLine(X1, Y1, X2, Y2);
}

void TQtCanvas::GradientRect(const TRect &R, TColor From, TColor To, bool Vertical) {
  if (R.IsEmpty()) return;
  QLinearGradient g(R.Left, R.Top, Vertical ? R.Left : R.Right, Vertical ? R.Bottom : R.Top);
  g.setColorAt(0, ToQColor(From));
  g.setColorAt(1, ToQColor(To));
  fPainter.fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), g);
}

void TQtCanvas::DrawText(const std::u16string &Text, const TRect &R, unsigned Flags) {
  if (Text.empty()) return;
  const std::u16string shown = ElideText(fMeasurer, fFont, Text, R.Width(), Flags);
  int align = (Flags & dtRight) ? Qt::AlignRight : (Flags & dtCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
  align |= (Flags & dtVCenter) ? Qt::AlignVCenter : (Flags & dtBottom) ? Qt::AlignBottom : Qt::AlignTop;
  align |= (Flags & dtSingleLine) ? Qt::TextSingleLine : Qt::TextWordWrap;
  if (!(Flags & dtNoPrefix)) align |= Qt::TextShowMnemonic;
  const QRect box(R.Left, R.Top, R.Width(), R.Height());
  fPainter.save();
  if (!(Flags & dtNoClip)) fPainter.setClipRect(box, fPainter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  fPainter.setPen(ToQColor(fFont.Color));
  fPainter.drawText(box, align | Qt::TextDontClip, QString::fromStdU16String(shown));
  fPainter.restore();
}

void TQtCanvas::DrawBitmap(int X, int Y, const TBitmap32 &Bitmap, std::uint8_t Opacity) {
  if (Bitmap.Width() == 0 || Bitmap.Height() == 0 || Opacity == 0) return;
  // The bitmap's pixels are 0xAARRGGBB, which is Qt's ARGB32 in memory order.
  const QImage image(reinterpret_cast<const uchar *>(&const_cast<TBitmap32 &>(Bitmap).Pixel(0, 0)), Bitmap.Width(),
                     Bitmap.Height(), Bitmap.Width() * 4, QImage::Format_ARGB32);
  fPainter.save();
  fPainter.setOpacity(Opacity / 255.0);
  fPainter.drawImage(X, Y, image);
  fPainter.restore();
}

void TQtCanvas::SetClipRect(const TRect &R) { fPainter.setClipRect(QRect(R.Left, R.Top, R.Width(), R.Height())); }

void TQtCanvas::ResetClip() { fPainter.setClipping(false); }

QImage Bitmap32ToQImage(const TBitmap32 &Bitmap) {
  QImage image(Bitmap.Width(), Bitmap.Height(), QImage::Format_ARGB32);
  for (int y = 0; y < Bitmap.Height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < Bitmap.Width(); ++x) line[x] = Bitmap.Pixel(x, y);
  }
  return image;
}

TBitmap32 QImageToBitmap32(const QImage &Image) {
  const QImage argb = Image.convertToFormat(QImage::Format_ARGB32);
  TBitmap32 bitmap(argb.width(), argb.height());
  for (int y = 0; y < argb.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) bitmap.Pixel(x, y) = line[x];
  }
  return bitmap;
}
