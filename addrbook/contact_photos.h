#pragma once
// The pictures of contacts: a picture file's format told by its first bytes
// (else by its extension), decoded with the image decoders' size limits into
// a 32-bit bitmap, scaled to fit a box, and a bitmap written as the JPEG that
// a contact keeps as its photo.

#include <string>

#include "foundation/image_lists.h"

enum class TPhotoFormat { Unknown, Bmp, Png, Gif, Jpeg };

// The format whose signature starts Head (BM, 0x89 "PN", GIF, FF D8 FF);
// else the one the upper-cased extension of FileName names (.BMP, .PNG,
// .GIF, .JPG, .JPEG); else JPEG.
TPhotoFormat PhotoFormatOf(const std::string &Head, const std::u16string &FileName);
// The format of stored photo bytes by signature alone; Unknown when none matches.
TPhotoFormat PhotoSignatureOf(const std::string &Head);

// Out becomes the picture (a GIF's first frame, a PNG blended over opaque
// black where transparent unless KeepAlpha); false, Out unchanged, when the
// data do not decode as that format or exceed the decoders' limits.
bool DecodePhoto(const std::string &Data, TPhotoFormat Format, TBitmap32 &Out, bool KeepAlpha = false);

// Source scaled with a Lanczos kernel into the largest rectangle of its
// aspect ratio inside Width x Height, centred on an opaque Background.
TBitmap32 FitPhoto(const TBitmap32 &Source, int Width, int Height, TColor Background);

// The bitmap as a 24-bit BMP file image, and as JPEG data at quality 100
// (raises EJpeg when the encoder fails).
std::string Bitmap32ToBmp(const TBitmap32 &Bitmap);
std::string EncodePhotoJpeg(const TBitmap32 &Bitmap);
