#pragma once
// JPEG decoding and encoding over libjpeg (API 6.2): JPEG data become a
// Windows BMP file image, as the picture views and the image decoder take
// them, and BMP pictures become JPEG data at quality 100. Library errors end
// the call as EJpeg; the library's messages are collected.

#include <string>

#include "foundation/exceptions.h"
#include "foundation/image_lists.h"
#include "foundation/streams.h"

PELLAM_EXCEPTION_CLASS(EJpeg, Exception);

// Decodes the JPEG read from Src's position into a complete BMP file image
// written to Dst from its start. ColorBits is the depth to decode for: below
// 8 a palette of the 16 standard VGA colours, below 15 a quantised palette of
// up to 256 colours, otherwise 24 bits (grey-scale JPEGs give 8-bit grey).
// False when the library reported an error; its messages go to Messages
// (when given) and, with the switch "/REPORT_JPEG_ERRORS", to the exception
// log. Data that end early decode as far as they go. Pictures above
// MaxImageSide a side or MaxImagePixels fail before their rows are allocated.
bool DecodeJpegToBmp(TStream &Src, TMemoryStream &Dst, int ColorBits, std::string *Messages = nullptr);

// Compresses the BMP read from Src's position into JPEG data appended to Dst
// at quality 100, without colour subsampling. Raises EJpeg with the
// collected messages when the BMP cannot be read or the library fails.
bool EncodeBmpToJpeg(TMemoryStream &Src, TMemoryStream &Dst);

// A JPEG picture decoded for a screen depth.
class TJpegImage : public TObject {
public:
  // Decodes S from its start at ColorBits (24 when 0 or less); on success the
  // picture becomes the result, otherwise it stays. Exceptions are written to
  // the exception log and raised again.
  void LoadFromStream(TStream &S);
  void SetColorBits(int Value) { FColorBits = Value; }
  const TBitmap32 &Picture() const { return FPicture; }

  int FColorBits = 0;

private:
  TBitmap32 FPicture;
};
