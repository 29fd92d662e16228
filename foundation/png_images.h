#pragma once
// PNG pictures read into 32-bit bitmaps (libpng). Palette, grey and 16-bit
// images become 8-bit RGBA; a transparent colour or an alpha channel becomes
// the bitmap's alpha. Pictures above MaxImageSide a side or MaxImagePixels
// fail before their pixels are allocated.

#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/image_lists.h"
#include "foundation/streams.h"

// A PNG that cannot be read: a bad signature, damaged or cut data, a picture too large.
PELLAM_EXCEPTION_CLASS(EPngError, Exception);

// Bitmap becomes the PNG read from Stream's position; Transparent tells
// whether any pixel is not fully opaque (a transparent colour or an alpha
// channel). Raises EPngError; Bitmap is unchanged then.
void LoadPngToBitmap32(TBitmap32 &Bitmap, TStream &Stream, bool &Transparent);
// A new bitmap of the PNG; its draw mode is blend when the PNG has transparency.
std::unique_ptr<TBitmap32> LoadPngBitmap32(TStream &Stream);
// The same from a file (an unopenable file raises the file stream's error)
// and from the program's resource of that name (EOSErrorW when it is missing).
std::unique_ptr<TBitmap32> LoadPngBitmap32File(const std::u16string &FileName);
std::unique_ptr<TBitmap32> LoadPngBitmap32Res(const std::u16string &ResName);
