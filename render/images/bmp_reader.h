#pragma once
// Our reader of Windows BMP files: 1, 4 and 8 bits with a palette, 16 bits
// (5-5-5 or bit fields), 24 and 32 bits, rows bottom-up or top-down, without
// compression. Every size and offset of the headers is checked against the
// data before use; pixel rows that the data lack stay opaque black, and a
// file that lacks more than half of them is refused.

#include <cstdint>
#include <string>

#include "foundation/image_lists.h"
#include "foundation/streams.h"

// Why a BMP was refused; the values are the message codes the JPEG encoder
// reports them with (render/images/jpeg_glue.h).
enum class TBmpError {
  None = 0,
  BadColorMap = 1001,    // "Unsupported BMP colormap format"
  BadDepth = 1002,       // "Only 1-, 4-, 8-, 16-, 24- and 32-bit BMP files are supported"
  BadHeader = 1003,      // "Invalid BMP file: bad header length"
  BadPlanes = 1004,      // "Invalid BMP file: biPlanes not equal to 1"
  Compressed = 1006,     // "Sorry, compressed BMPs not yet supported"
  NotBmp = 1007,         // "Not a BMP file - does not start with BM"
  TooLarge = 1008,       // "BMP image is empty or too large"
  Truncated = 1009,      // "Premature end of BMP file"
};

// The text of a refusal.
const char *BmpErrorText(TBmpError Error);

// Out becomes the picture of the BMP file image Data (opaque, unless a
// 32-bit BMP sets alpha bytes, which are then kept); false with Error when
// the file is refused, Out unchanged then.
bool ReadBmpImage(const std::string &Data, TBitmap32 &Out, TBmpError &Error);
// The same for the rest of Stream (read in bounded pieces).
bool LoadBmpFromStream(TStream &Stream, TBitmap32 &Out, TBmpError &Error);
