#pragma once
// The pictures a viewer makes by itself, whatever its host: data URLs of
// images decoded from their text (never fetched) and the built-in picture
// of a missing image.

#include <cstddef>
#include <string>

namespace render {

// Data URLs decode to at most this many bytes; larger ones give no picture.
constexpr std::size_t kMaxDataUrlBytes = 10 * 1024 * 1024;

// The picture of a missing image: a small BMP file image.
std::string BuiltInNoImageBitmap();
// Whether Src names the data scheme (a ":" among its first 99 characters).
bool IsDataUrl(const std::u16string &Src);
// The bytes of a data URL of an image in Base64 ("data:image/png;base64,...",
// blanks allowed around its parts); false for any other address.
bool DecodeImageDataUrl(const std::u16string &Src, std::string &Bytes);

}  // namespace render
