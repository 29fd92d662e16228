#pragma once
// Saves a QR code as a grey PNG for the decoder the tests read it back with:
// 4 pixels a module and the quiet zone of 4 modules.

#include <png.h>

#include <string>
#include <vector>

// Code answers getModuleCount() and isDark(row, col).
template <class TCode>
bool SaveQrPng(const TCode &Code, const std::string &Path) {
  const int scale = 4, border = 4;
  const int side = (Code.getModuleCount() + 2 * border) * scale;
  std::vector<png_byte> pixels(static_cast<std::size_t>(side) * side, 255);
  for (int r = 0; r < Code.getModuleCount(); ++r)
    for (int c = 0; c < Code.getModuleCount(); ++c)
      if (Code.isDark(r, c))
        for (int y = 0; y < scale; ++y)
          for (int x = 0; x < scale; ++x)
            pixels[static_cast<std::size_t>((r + border) * scale + y) * side + (c + border) * scale + x] = 0;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = side;
  image.height = side;
  image.format = PNG_FORMAT_GRAY;
  return png_image_write_to_file(&image, Path.c_str(), 0, pixels.data(), side, nullptr) != 0;
}
