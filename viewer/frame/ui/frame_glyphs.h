#pragma once
// The glyphs of the view frame's buttons: taken by name from the glyph set
// "Buttons" of the program's glyph manager, or a stand-in of the style while
// no glyph set is loaded.

#include <QIcon>
#include <QImage>
#include <QStyle>

#include <string>

class TBitmap32;

// A 32-bit bitmap (0xAARRGGBB pixels) as an image.
QImage Bitmap32ToImage(const TBitmap32 &B);
// The image as a bitmap, each pixel kept with its alpha.
void ImageToBitmap32(const QImage &Image, TBitmap32 &B);
// The glyph Name of the set "Buttons" at the set's size; a null icon when
// the glyph manager has no such glyph.
QIcon FindFrameGlyph(const std::u16string &Name);
// The same, with Fallback of Style
// when the glyph manager has no such glyph.
QIcon FrameGlyph(const std::u16string &Name, QStyle *Style, QStyle::StandardPixmap Fallback);
