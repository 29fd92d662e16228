#pragma once
// Test helpers of the glyph folder: pictures as PNG bytes (libpng), so that
// documents can name them as files or as the program's resources.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/image_lists.h"

namespace glyphtest {

// The bitmap as an 8-bit RGBA PNG.
inline std::string EncodePng(const TBitmap32 &Bitmap) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp P, png_bytep Data, png_size_t Len) {
        static_cast<std::string *>(png_get_io_ptr(P))->append(reinterpret_cast<const char *>(Data), Len);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(Bitmap.Width()), static_cast<png_uint_32>(Bitmap.Height()), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(Bitmap.Width()) * 4);
  for (int y = 0; y < Bitmap.Height(); ++y) {
    for (int x = 0; x < Bitmap.Width(); ++x) {
      const std::uint32_t p = Bitmap.Pixel(x, y);
      row[x * 4 + 0] = static_cast<png_byte>(p >> 16);
      row[x * 4 + 1] = static_cast<png_byte>(p >> 8);
      row[x * 4 + 2] = static_cast<png_byte>(p);
      row[x * 4 + 3] = static_cast<png_byte>(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A W x H opaque bitmap whose every pixel tells its place: red x, green y.
inline TBitmap32 PlacePattern(int W, int H) {
  TBitmap32 b(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      b.Pixel(x, y) = 0xFF000000u | (static_cast<std::uint32_t>(x & 0xFF) << 16) |
                      (static_cast<std::uint32_t>(y & 0xFF) << 8) | static_cast<std::uint32_t>((x >> 8) * 16 + (y >> 8));
  return b;
}

}  // namespace glyphtest
