/*
 * Draws canvas operations through a QPainter and measures text with Qt font metrics. Canvas fonts,
 * sized in points, go through ToQFont; the rendering engine's, sized in pixels, go through
 * PixelFontToQFont, and each kind has its own cached metrics. A canvas elides text with its
 * measurer and then paints with the painter's font, so the two must describe the same font.
 * Measuring fills the caches as it goes and takes no lock, so a measurer belongs to one thread at
 * a time. Temporary painter state is set between save and restore; the font of SetFont, the pen of
 * Line and the clip of SetClipRect stay.
 */
#include "foundation/ui/qt_canvas.h"

#include <QByteArray>
#include <QFontInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPolygon>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

QFont ToQFont(const TCanvasFont &Font) {
  QFont f(QString::fromStdU16String(Font.Name));
  // Qt needs a point size above zero, so 0 or a negative size becomes 9 points.
  f.setPointSize(Font.Size > 0 ? Font.Size : 9);
  f.setBold(Font.Style & cfsBold);
  f.setItalic(Font.Style & cfsItalic);
  f.setUnderline(Font.Style & cfsUnderline);
  f.setStrikeOut(Font.Style & cfsStrikeOut);
  return f;
}

QColor ToQColor(TColor Color) {
  const TColor c = ColorToRGB(Color);
  // The lowest byte is red and the third is blue, the reverse of QRgb: 0x0000FF gives pure red.
  // The top byte is dropped, so the result is opaque.
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

namespace {

// Printable Latin characters: no shaping joins or reorders them, and none is
// one that text layout treats apart (controls, the soft hyphen).
bool IsWordCharacter(char16_t C) { return (C >= 0x20 && C < 0x7F) || (C >= 0xA0 && C <= 0xFF && C != 0xAD); }

// True also means that no character is above 0xFF, which ApartAt relies on when it indexes its
// tables of 0x100 entries.
bool AllWordCharacters(const char16_t *Text, int Count) {
  for (int i = 0; i < Count; ++i)
    if (!IsWordCharacter(Text[i])) return false;
  return true;
}

}  // namespace

// Refills all the fLast members together when the font changes, so they describe one font at any
// time. The reference returned holds only until another font is asked for.
const QFontMetrics &TQtTextMeasurer::MetricsOf(const TCanvasFont &Font) {
  // The colour does not change the extents.
  TCanvasFont key = Font;
  key.Color = 0;
  if (!fLast || !(key == fLastFont)) {
    fLast = std::make_unique<QFontMetrics>(ToQFont(Font));
    fLastF = std::make_unique<QFontMetricsF>(ToQFont(Font));
    fLastFixedPitch = QFontInfo(ToQFont(Font)).fixedPitch();
    // The advances belong to the previous font, so each goes back to -1, "not read yet"; the first
    // call also gives the vector its size.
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
  // Called for its effect: from here on fLastFixedPitch, fLastF, fAdvances and fLastFont describe
  // Font.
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
    // A control character or one from 0x300 up ends the loop early; the partial sum is then
    // dropped and the whole run is shaped below.
    if (i == Count) return qRound(sum);
  } else if (AllWordCharacters(Text, Count)) {
    // fLastFont has colour 0, so fonts that differ in colour alone share one set of widths.
    TWordWidths &w = WordWidthsOf(fLastFont);
    // The run is cut into pieces where a blank meets a neighbour that the
    // font sets beside a blank as it sets it alone. Advances are whole 64ths
    // of a pixel, so the pieces' sum is exact and rounds as the shaped run's.
    qreal sum = 0;
    int from = 0;
    for (int k = 1; k <= Count; ++k) {
      // The end of the run always closes a piece. With "ab cd" and no kerning at the blank, the
      // cuts fall at 2, 3 and 5, giving "ab", " " and "cd"; if the font kerns "b" with a blank,
      // the first piece is "ab " instead.
      if (k < Count && !w.ApartAt(Text[k - 1], Text[k])) continue;
      if (k - from == 1 && Text[from] == u' ')
        sum += w.Blank;
      else
        sum += WordWidth(w, std::u16string_view(Text + from, static_cast<std::size_t>(k - from)));
      from = k;
    }
    return qRound(sum);
  }
  return qRound(fLastF->horizontalAdvance(QString::fromUtf16(Text, Count)));
}

// Two characters that are both not blanks are never cut apart, since kerning or a ligature may
// join them. Both must be below 0x100.
bool TQtTextMeasurer::TWordWidths::ApartAt(char16_t Left, char16_t Right) const {
  if (Left == u' ') return Right == u' ' ? BlanksApart : AfterBlank[Right];
  return Right == u' ' && BeforeBlank[Left];
}

// Keeps the widths of up to eight fonts, the one used last at the back. The entries are held by
// pointer, so reordering the vector leaves a returned reference valid until its font is evicted.
TQtTextMeasurer::TWordWidths &TQtTextMeasurer::WordWidthsOf(const TCanvasFont &Key) {
  for (auto it = fWordFonts.rbegin(); it != fWordFonts.rend(); ++it)
    if ((*it)->Font == Key) {
      // it.base() points one past the entry found, so the rotation moves just that entry to the
      // back and keeps the order of the others: A B C D with B found becomes A C D B.
      if (it != fWordFonts.rbegin()) std::rotate(std::prev(it.base()), it.base(), fWordFonts.end());
      return *fWordFonts.back();
    }
  constexpr std::size_t kWordFonts = 8;
  if (fWordFonts.size() >= kWordFonts) fWordFonts.erase(fWordFonts.begin());
  auto w = std::make_unique<TWordWidths>();
  w->Font = Key;
  const QFontMetricsF fm(ToQFont(Key));
  auto width = [&fm](std::u16string_view S) {
    return fm.horizontalAdvance(QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())));
  };
  w->Blank = width(u" ");
  w->BlanksApart = width(u"  ") == 2 * w->Blank;
  // Which characters keep their advance beside a blank, before it or after it
  // (a font may kern "A" and a blank, say).
  for (char16_t c = 0x21; c <= 0xFF; ++c) {
    // Skipped characters keep false in both tables. The blank's own entries are never read, as
    // ApartAt answers a pair of blanks from BlanksApart.
    if (!IsWordCharacter(c)) continue;
    const char16_t before[] = {c, u' '}, after[] = {u' ', c};
    const qreal alone = width(std::u16string_view(&c, 1));
    // If a letter is 8 wide and a blank 4, but the pair is 11.5, the entry is false and the two
    // stay in one piece, so the kerning is counted.
    w->BeforeBlank[c] = width(std::u16string_view(before, 2)) == alone + w->Blank;
    w->AfterBlank[c] = width(std::u16string_view(after, 2)) == alone + w->Blank;
  }
  fWordFonts.push_back(std::move(w));
  return *fWordFonts.back();
}

// Measures with fLastF, not with a font taken from W, so W must be the entry of fLastFont.
// RunWidth ensures this by calling MetricsOf first.
qreal TQtTextMeasurer::WordWidth(TWordWidths &W, std::u16string_view Word) {
  const auto found = W.Words.find(Word);
  if (found != W.Words.end()) return found->second;
  // A mail of many distinct words keeps only the latest ones.
  constexpr std::size_t kWords = 16384;
  if (W.Words.size() >= kWords) W.Words.clear();
  const qreal width = fLastF->horizontalAdvance(QString::fromUtf16(Word.data(), static_cast<qsizetype>(Word.size())));
  // The key is a copy because Word only points into the caller's run.
  W.Words.emplace(std::u16string(Word), width);
  return width;
}

TQtTextMeasurer &DefaultQtMeasurer() {
  static TQtTextMeasurer measurer;
  return measurer;
}

TQtCanvas::TQtCanvas(QPaintDevice *Device) : TQtCanvas(Device, DefaultQtMeasurer()) {}

TQtCanvas::TQtCanvas(QPaintDevice *Device, TTextMeasurer &Measurer)
    : TCanvas(Measurer), fPainter(Device), fImage(dynamic_cast<QImage *>(Device)) {
  // A new painter has the device's font; this gives it the canvas's, so text drawn before any
  // SetFont matches what is measured.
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
  // Width 0 is Qt's cosmetic pen, one pixel wide under any transformation.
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
  // If several alignment flags are set, right wins over centre and, below, vertical centre wins
  // over bottom.
  int align = (Flags & dtRight) ? Qt::AlignRight : (Flags & dtCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
  align |= (Flags & dtVCenter) ? Qt::AlignVCenter : (Flags & dtBottom) ? Qt::AlignBottom : Qt::AlignTop;
  align |= (Flags & dtSingleLine) ? Qt::TextSingleLine : Qt::TextWordWrap;
  if (!(Flags & dtNoPrefix)) align |= Qt::TextShowMnemonic;
  const QRect box(R.Left, R.Top, R.Width(), R.Height());
  fPainter.save();
  // Narrows a clip already in force, so text cannot escape the caller's SetClipRect; the restore
  // brings that clip back.
  if (!(Flags & dtNoClip)) fPainter.setClipRect(box, fPainter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  fPainter.setPen(ToQColor(fFont.Color));
  // TextDontClip leaves clipping to the painter's clip alone, so that with dtNoClip the text may
  // run past the box.
  fPainter.drawText(box, align | Qt::TextDontClip, QString::fromStdU16String(shown));
  fPainter.restore();
}

void TQtCanvas::DrawBitmap(int X, int Y, const TBitmap32 &Bitmap, std::uint8_t Opacity) {
  // An empty bitmap has no pixel (0, 0) whose address could be taken below.
  if (Bitmap.Width() == 0 || Bitmap.Height() == 0 || Opacity == 0) return;
  // The bitmap's pixels are 0xAARRGGBB, which is Qt's ARGB32 in memory order.
  const QImage image(reinterpret_cast<const uchar *>(&const_cast<TBitmap32 &>(Bitmap).Pixel(0, 0)), Bitmap.Width(),
                     Bitmap.Height(), Bitmap.Width() * 4, QImage::Format_ARGB32);
  fPainter.save();
  // Scales each pixel's own alpha: 128 is about 0.502, so an opaque green of 160 over white comes
  // to 207.
  fPainter.setOpacity(Opacity / 255.0);
  fPainter.drawImage(X, Y, image);
  fPainter.restore();
}

void TQtCanvas::SetClipRect(const TRect &R) { fPainter.setClipRect(QRect(R.Left, R.Top, R.Width(), R.Height())); }

void TQtCanvas::ResetClip() { fPainter.setClipping(false); }

// The result owns its pixels and may outlive the bitmap, unlike the images that borrow them in
// DrawBitmap and DrawBitmapScaled.
QImage Bitmap32ToQImage(const TBitmap32 &Bitmap) {
  QImage image(Bitmap.Width(), Bitmap.Height(), QImage::Format_ARGB32);
  for (int y = 0; y < Bitmap.Height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < Bitmap.Width(); ++x) line[x] = Bitmap.Pixel(x, y);
  }
  return image;
}

TBitmap32 QImageToBitmap32(const QImage &Image) {
  // Converting first lets the loop read any source format as 32-bit pixels that are not
  // premultiplied.
  const QImage argb = Image.convertToFormat(QImage::Format_ARGB32);
  TBitmap32 bitmap(argb.width(), argb.height());
  for (int y = 0; y < argb.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) bitmap.Pixel(x, y) = line[x];
  }
  return bitmap;
}

// ---- The rendering engine's fonts and operations.

QFont PixelFontToQFont(const TPixelFont &Font) {
  QFont f(QString::fromStdU16String(Font.Name.empty() ? std::u16string(u"DejaVu Sans") : Font.Name));
  // Qt needs a pixel size above zero, so smaller heights become 1.
  f.setPixelSize(std::max(1, Font.Height));
  f.setWeight(static_cast<QFont::Weight>(std::clamp(Font.Weight, 100, 900)));
  f.setItalic(Font.Italic);
  f.setStrikeOut(Font.StrikeOut);
  // Advances in whole pixels, as the engine's layout counts them.
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

const QFontMetricsF &TQtTextMeasurer::PixelMetricsOf(const TPixelFont &Font) {
  if (!fLastPixel || !(Font == fLastPixelFont)) {
    fLastPixel = std::make_unique<QFontMetricsF>(PixelFontToQFont(Font));
    fLastPixelFont = Font;
  }
  return *fLastPixel;
}

namespace {

int BigEndian16(const QByteArray &T, int At) {
  // char may be signed, so each byte passes through unsigned char before the shift; the final cast
  // restores the sign of the pair: FE 4E reads as -434.
  const auto B = [&T](int I) { return static_cast<unsigned>(static_cast<unsigned char>(T[I])); };
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(B(At) << 8 | B(At + 1)));
}

}  // namespace

TPixelFontMetrics FaceLineMetrics(const QByteArray &Hhea, const QByteArray &Os2, int UnitsPerEm, double PixelSize) {
  if (UnitsPerEm <= 0 || PixelSize <= 0) return {};
  int Ascender = 0, Descender = 0, LineGap = 0;
  // The last field read starts at 8 and takes two bytes, hence 10; the 74 for OS/2 follows from 72
  // in the same way.
  if (Hhea.size() >= 10) {
    Ascender = BigEndian16(Hhea, 4);
    Descender = BigEndian16(Hhea, 6);
    LineGap = BigEndian16(Hhea, 8);
  }
  // fsSelection bit 7 (USE_TYPO_METRICS) at 62; the typographic ascender,
  // descender and line gap at 68, 70 and 72.
  if (Os2.size() >= 74) {
    const bool UseTypo = (BigEndian16(Os2, 62) & 0x80) != 0;
    if (UseTypo || (Ascender == 0 && Descender == 0)) {
      Ascender = BigEndian16(Os2, 68);
      Descender = BigEndian16(Os2, 70);
      LineGap = BigEndian16(Os2, 72);
    }
  }
  if (Ascender - Descender <= 0) return {};
  const auto Px = [&](int Units) { return static_cast<int>(std::lround(Units * PixelSize / UnitsPerEm)); };
  const int Ascent = Px(Ascender), Descent = Px(-Descender), Gap = std::max(0, Px(LineGap));
  // An odd pixel of the gap goes below, and ascent plus descent always equals the height. With
  // 1854, -434 and 67 units of 2048 at 16 pixels, the parts round to 14, 3 and 1: height 18,
  // ascent 14, descent 4.
  return {Ascent + Descent + Gap, Ascent + Gap / 2, Descent + Gap - Gap / 2, 0};
}

TPixelFontMetrics TQtTextMeasurer::PixelMetrics(const TPixelFont &Font) {
  for (auto It = fLineMetrics.rbegin(); It != fLineMetrics.rend(); ++It)
    if (It->first == Font) return It->second;
  const QFontMetricsF &fm = PixelMetricsOf(Font);
  const int ascent = static_cast<int>(std::lround(fm.ascent())), descent = static_cast<int>(std::lround(fm.descent()));
  TPixelFontMetrics M{ascent + descent, ascent, descent, static_cast<int>(std::lround(fm.horizontalAdvance(QChar(u' '))))};
  const QRawFont Raw = QRawFont::fromFont(PixelFontToQFont(Font));
  if (Raw.isValid()) {
    const TPixelFontMetrics Face =
        FaceLineMetrics(Raw.fontTable("hhea"), Raw.fontTable("OS/2"), Raw.unitsPerEm(), Raw.pixelSize());
    // Without usable tables, Qt's rounded ascent and descent stand. The blank's advance comes from
    // Qt in either case, as FaceLineMetrics leaves it 0.
    if (Face.Height > 0) {
      M.Height = Face.Height;
      M.Ascent = Face.Ascent;
      M.Descent = Face.Descent;
    }
  }
  // A page sets a few dozen fonts at most.
  if (fLineMetrics.size() >= 64) fLineMetrics.erase(fLineMetrics.begin());
  fLineMetrics.emplace_back(Font, M);
  return M;
}

// The prefix is shaped as a whole and rounded once, so the result can differ from the sum of its
// characters' rounded advances.
int TQtTextMeasurer::PrefixWidth(const TPixelFont &Font, const char16_t *Text, int N) {
  if (N <= 0 || Text == nullptr) return 0;
  return static_cast<int>(
      std::lround(PixelMetricsOf(Font).horizontalAdvance(QString(reinterpret_cast<const QChar *>(Text), N))));
}

void TQtCanvas::Polygon(const TCanvasPoint *Points, int Count, TColor Fill) {
  if (Count < 3) return;
  QPolygon poly;
  for (int i = 0; i < Count; ++i) poly << QPoint(Points[i].X, Points[i].Y);
  fPainter.save();
  fPainter.setPen(Qt::NoPen);
  fPainter.setBrush(ToQColor(Fill));
  // Without smoothing or a pen, the painted pixels get the plain fill colour and no outline widens
  // the shape.
  fPainter.setRenderHint(QPainter::Antialiasing, false);
  fPainter.drawPolygon(poly);
  fPainter.restore();
}

void TQtCanvas::Ellipse(const TRect &R, TColor Outline, TColor Fill) {
  if (R.IsEmpty()) return;
  fPainter.save();
  fPainter.setPen(QPen(ToQColor(Outline), 0));
  // Compared before any conversion, because ToQColor would turn the marker into an ordinary
  // colour.
  if (Fill == kNoFill)
    fPainter.setBrush(Qt::NoBrush);
  else
    fPainter.setBrush(ToQColor(Fill));
  // A one-pixel outline reaches one pixel past the rectangle's width and height, so both are
  // reduced to keep the ellipse inside R.
  fPainter.drawEllipse(QRect(R.Left, R.Top, R.Width() - 1, R.Height() - 1));
  fPainter.restore();
}

void TQtCanvas::TextRun(int X, int Y, const TPixelFont &Font, const char16_t *Text, int N, TColor Color,
                        int LetterSpacing, const TRect &Clip) {
  if (N <= 0 || Text == nullptr || Clip.IsEmpty()) return;
  fPainter.save();
  fPainter.setClipRect(QRect(Clip.Left, Clip.Top, Clip.Width(), Clip.Height()),
                       fPainter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  const QFont font = PixelFontToQFont(Font);
  fPainter.setFont(font);
  fPainter.setPen(ToQColor(Color));
  const QFontMetricsF fm(font);
  const QString text(reinterpret_cast<const QChar *>(Text), N);
  if (LetterSpacing == 0) {
    // Qt places text by its baseline, while Y is the top of the line, hence the added ascent.
    fPainter.drawText(QPointF(X, Y + fm.ascent()), text);
  } else {
    // Each character at the sum of the rounded advances and the spacing before it, as the engine measures.
    double x = X;
    for (int i = 0; i < N; ++i) {
      fPainter.drawText(QPointF(x, Y + fm.ascent()), text.mid(i, 1));
      // With advances of 7.4 and 5.6 and a spacing of 2, the second character starts at X + 9 and
      // the third at X + 17.
      x += std::lround(fm.horizontalAdvance(text.mid(i, 1))) + LetterSpacing;
    }
  }
  fPainter.restore();
}

void TQtCanvas::DrawBitmapScaled(const TBitmap32 &Bitmap, int ScaledWidth, int ScaledHeight, const TRect &Part, int X,
                                 int Y) {
  if (Bitmap.Empty() || ScaledWidth <= 0 || ScaledHeight <= 0) return;
  // Part is in the coordinates of the scaled picture. Cutting it to the picture's bounds keeps the
  // source rectangle inside the bitmap.
  const TRect part = IntersectRects(Part, {0, 0, ScaledWidth, ScaledHeight});
  if (part.IsEmpty()) return;
  const QImage image(reinterpret_cast<const uchar *>(&const_cast<TBitmap32 &>(Bitmap).Pixel(0, 0)), Bitmap.Width(),
                     Bitmap.Height(), Bitmap.Width() * 4, QImage::Format_ARGB32);
  const double fx = static_cast<double>(Bitmap.Width()) / ScaledWidth;
  const double fy = static_cast<double>(Bitmap.Height()) / ScaledHeight;
  // Maps the part back to bitmap pixels: a bitmap 100 wide shown at 200 has fx 0.5, so columns 50
  // to 150 come from 25 to 75.
  const QRectF source(part.Left * fx, part.Top * fy, part.Width() * fx, part.Height() * fy);
  // X and Y are where Part's own corner lands, so a cut at the left or top shifts the target: with
  // Part.Left at -10, drawing starts at X + 10.
  const QRectF target(X + part.Left - Part.Left, Y + part.Top - Part.Top, part.Width(), part.Height());
  fPainter.save();
  fPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  fPainter.drawImage(target, image, source);
  fPainter.restore();
}

bool TQtCanvas::CopyRect(const TRect &Source, int DX, int DY) {
  // False tells the caller that nothing was moved, as the device's pixels cannot be read back
  // here.
  if (fImage == nullptr) return false;
  if (Source.IsEmpty()) return true;
  // The pixels are copied out first, so source and target may overlap.
  const QImage moved = fImage->copy(QRect(Source.Left, Source.Top, Source.Width(), Source.Height()));
  fPainter.save();
  // The move ignores the clip in force, and Source mode replaces the target's pixels, alpha
  // included, instead of blending over them.
  fPainter.setClipping(false);
  fPainter.setCompositionMode(QPainter::CompositionMode_Source);
  fPainter.drawImage(Source.Left + DX, Source.Top + DY, moved);
  fPainter.restore();
  return true;
}
