/*
 * Delivers a picture by name, from the glyph manager when it has a usable bitmap and otherwise
 * painted by Drawn, so a missing set or name still gives an image. SmimeGlyphStream takes that
 * picture and writes it out as BMP bytes through PutLE.
 */
#include "security/ui/smime_glyphs.h"

#include <QPainter>

#include "foundation/ui/qt_canvas.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/glyphs/glyph_parser.h"

namespace {

// Appends the low byte first whatever the machine's own order: 40 in 4 bytes becomes 28 00 00 00
// in hex.
void PutLE(std::string &S, std::uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) S += static_cast<char>((V >> (8 * i)) & 0xFF);
}

// A drawn stand-in: a sheet with a seal in the colour of the state, or a key.
QImage Drawn(const std::u16string &Name, int Size, QColor Background) {
  QImage img(Size, Size, QImage::Format_ARGB32);
  img.fill(Background);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // All coordinates lie on a grid of 16 units; at size 32 a unit is 2 pixels.
  const double u = Size / 16.0;
  QColor seal(0x2E, 0x9E, 0x3E);
  // Later tests win over earlier ones, so a name containing both "Error" and "Warning" gets the
  // amber seal.
  if (Name.find(u"Error") != std::u16string::npos || Name == u"InvalidSignature") seal = QColor(0xD0, 0x20, 0x20);
  if (Name.find(u"Warning") != std::u16string::npos) seal = QColor(0xE0, 0xA0, 0x10);
  if (Name == u"CertUnknown") seal = QColor(0x90, 0x90, 0x90);
  if (Name == u"CertHasPrivateKey" || Name == u"KeyOnToken") {
    p.setPen(QPen(QColor(0xB0, 0x80, 0x10), 1.6 * u));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(5 * u, 8 * u), 3 * u, 3 * u);
    p.drawLine(QPointF(8 * u, 8 * u), QPointF(15 * u, 8 * u));
    p.drawLine(QPointF(13 * u, 8 * u), QPointF(13 * u, 11 * u));
    if (Name == u"KeyOnToken") p.drawRect(QRectF(1 * u, 12 * u, 6 * u, 3 * u));
    return img;
  }
  p.setPen(QPen(QColor(0x60, 0x60, 0x60), u));
  p.setBrush(QColor(0xFA, 0xFA, 0xF0));
  p.drawRect(QRectF(1 * u, 2 * u, 13 * u, 10 * u));
  p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 0.8 * u));
  for (int i = 0; i < 3; ++i) p.drawLine(QPointF(3 * u, (5 + 2 * i) * u), QPointF(9 * u, (5 + 2 * i) * u));
  p.setPen(Qt::NoPen);
  p.setBrush(seal);
  p.drawEllipse(QPointF(11.5 * u, 11.5 * u), 3.5 * u, 3.5 * u);
  return img;
}

}  // namespace

QImage SmimeGlyph(const std::string &Set, const std::u16string &Name, QColor Background) {
  const int size = Set == "BigIcons" ? 32 : 16;
  try {
    TImageCache &cache = GlyphResources().Manager().GetNamedGlyphSet(Set);
    const int index = cache.GetImageIndex(GlyphIdOf(Name));
    TBitmap32 b;
    if (index >= 0 && cache.Images().GetLegacyBitmap(index, b) && b.Width() > 0 && b.Height() > 0) {
      QImage img(b.Width(), b.Height(), QImage::Format_ARGB32);
      img.fill(Background);
      QPainter p(&img);
      p.drawImage(0, 0, Bitmap32ToQImage(b));
      return img;
    }
  } catch (...) {
    // A skin without the set: the stand-in below.
  }
  return Drawn(Name, size, Background);
}

TStream *SmimeGlyphStream(const std::string &Set, const std::u16string &Name, QColor Background) {
  const QImage img = SmimeGlyph(Set, Name, Background).convertToFormat(QImage::Format_ARGB32);
  const std::uint32_t W = static_cast<std::uint32_t>(img.width()), H = static_cast<std::uint32_t>(img.height());
  std::string S = "BM";
  // A 14-byte file header, a 40-byte info header and 4 bytes a pixel: 16 by 16 gives 54 + 1024 =
  // 1078.
  PutLE(S, 14 + 40 + W * H * 4, 4);
  PutLE(S, 0, 4);
  PutLE(S, 14 + 40, 4);
  PutLE(S, 40, 4);
  PutLE(S, W, 4);
  PutLE(S, H, 4);
  PutLE(S, 1, 2);
  PutLE(S, 32, 2);
  // The six remaining header fields stay zero: no compression, image size, two resolutions and two
  // palette counts.
  for (int i = 0; i < 6; ++i) PutLE(S, 0, 4);
  // A positive BMP height means the bottom row comes first. Four bytes a pixel need no row
  // padding.
  for (int y = img.height() - 1; y >= 0; --y) {
    const auto *row = reinterpret_cast<const std::uint32_t *>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) PutLE(S, row[x], 4);
  }
  return new TMemoryStream(S);
}
