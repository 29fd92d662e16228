/*
 * Copies pixels between TBitmap32 and QImage and cuts button icons out of a glyph set's shared
 * bitmap. An icon is looked up by name at the current size of the set. Every failed step ends in a
 * null icon, which FrameGlyph then replaces with the style's own.
 */
#include "viewer/frame/ui/frame_glyphs.h"

#include "foundation/image_lists.h"
#include "uidef/model/ident_cache.h"

QImage Bitmap32ToImage(const TBitmap32 &B) {
  QImage Image(B.Width(), B.Height(), QImage::Format_ARGB32);
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) Image.setPixel(x, y, B.Pixel(x, y));
  return Image;
}

void ImageToBitmap32(const QImage &Image, TBitmap32 &B) {
  const QImage I = Image.convertToFormat(QImage::Format_ARGB32);
  B.SetSize(I.width(), I.height());
  for (int y = 0; y < I.height(); ++y)
    for (int x = 0; x < I.width(); ++x) B.Pixel(x, y) = I.pixel(x, y);
}

QIcon FindFrameGlyph(const std::u16string &Name) {
  if (TGlyphManagerHook *G = GlyphManager(); G && !Name.empty()) {
    // The set is selected before its size is asked for, since the size is that of the current set;
    // it stays selected afterwards.
    G->SelectNamedGlyphSet(u"Buttons");
    int W = 0, H = 0;
    G->GetCurrentGlyphSize(W, H);
    TGlyphManagerHook::TGlyphFrame F;
    if (W > 0 && H > 0 && G->FindGlyphOfSize(UIIdentOf(Name), W, H, F) && F.Source && F.Width > 0 &&
        F.Height > 0) {
      QImage Image(F.Width, F.Height, QImage::Format_ARGB32);
      for (int y = 0; y < F.Height; ++y)
        for (int x = 0; x < F.Width; ++x) {
          const int sx = F.Left + x, sy = F.Top + y;
          // A frame may reach past its bitmap: with Left 30 and a source 32 wide, x = 2 gives sx =
          // 32, which becomes a transparent pixel.
          const bool In = sx >= 0 && sy >= 0 && sx < F.Source->Width() && sy < F.Source->Height();
          Image.setPixel(x, y, In ? F.Source->Pixel(sx, sy) : 0u);
        }
      return QIcon(QPixmap::fromImage(Image));
    }
  }
  return QIcon();
}

QIcon FrameGlyph(const std::u16string &Name, QStyle *Style, QStyle::StandardPixmap Fallback) {
  QIcon I = FindFrameGlyph(Name);
  if (I.isNull() && Style) I = Style->standardIcon(Fallback);
  return I;
}
