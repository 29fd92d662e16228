/*
 * Turns a BMP file image into a 32-bit bitmap, or refuses it with a reason. ReadBmpImage goes in a
 * fixed order: signature, header fields, size limits, colour masks, palette, pixel rows; before
 * each group of checks it sets Error to the reason they would refuse with. The picture grows in a
 * local bitmap that is moved to Out at the very end, so a refusal leaves Out as it was.
 * LoadBmpFromStream gathers the bytes and passes them on. TMaskChannel scales the channels of 16-
 * and 32-bit pixels, while depths up to 8 go through the palette and 24-bit pixels are copied.
 */
#include "render/images/bmp_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "foundation/little_endian.h"

const char *BmpErrorText(TBmpError Error) {
  switch (Error) {
    case TBmpError::None: return "";
    case TBmpError::BadColorMap: return "Unsupported BMP colormap format";
    case TBmpError::BadDepth: return "Only 1-, 4-, 8-, 16-, 24- and 32-bit BMP files are supported";
    case TBmpError::BadHeader: return "Invalid BMP file: bad header length";
    case TBmpError::BadPlanes: return "Invalid BMP file: biPlanes not equal to 1";
    case TBmpError::Compressed: return "Sorry, compressed BMPs not yet supported";
    case TBmpError::NotBmp: return "Not a BMP file - does not start with BM";
    case TBmpError::TooLarge: return "BMP image is empty or too large";
    case TBmpError::Truncated: return "Premature end of BMP file";
  }
  return "";
}

namespace {

constexpr std::uint32_t BI_RGB = 0, BI_BITFIELDS = 3;

// One channel of a 16- or 32-bit pixel by its bit mask, scaled to 8 bits.
struct TMaskChannel {
  std::uint32_t Mask = 0;
  int Shift = 0, Bits = 0;
  // A zero mask must return early: its trailing zero count is 32, and shifting a 32-bit value by
  // 32 is undefined. The mask 0x03E0 gives Shift 5 and Bits 5.
  explicit TMaskChannel(std::uint32_t M = 0) : Mask(M) {
    if (!M) return;
    Shift = std::countr_zero(M);
    Bits = std::popcount(M >> Shift);
  }
  std::uint32_t Get(std::uint32_t V) const {
    if (!Mask) return 0;
    const std::uint32_t v = (V & Mask) >> Shift;
    // A channel wider than 8 bits keeps its top eight: the 10-bit value 1023 becomes 1023 >> 2 =
    // 255.
    if (Bits >= 8) return v >> (Bits - 8);
    // Scales to 0..255 with rounding by adding half the divisor. With 5 bits, 16 gives (4080 + 15)
    // / 31 = 132 and 31 gives 255, so full intensity stays full.
    return (v * 255 + ((1u << Bits) - 1) / 2) / ((1u << Bits) - 1);
  }
};

}  // namespace

bool ReadBmpImage(const std::string &Data, TBitmap32 &Out, TBmpError &Error) {
  const auto *d = reinterpret_cast<const std::uint8_t *>(Data.data());
  const std::size_t size = Data.size();
  Error = TBmpError::NotBmp;
  // 18 bytes cover the 14-byte file header and the header length at offset 14, both read below.
  if (size < 18 || d[0] != 'B' || d[1] != 'M') return false;
  Error = TBmpError::BadHeader;
  const std::uint32_t dataOffset = GetU32LE(d + 10);
  const std::uint32_t headerSize = GetU32LE(d + 14);
  if (headerSize != 12 && (headerSize < 40 || headerSize > 256)) return false;
  // Once the whole header is known to be present, its fields can be read without further checks,
  // and the palette offset below cannot lie past the end.
  if (size < 14 + static_cast<std::size_t>(headerSize)) return false;
  const std::uint8_t *h = d + 14;
  // 64 bits wide, so that negating a height of -2147483648 does not overflow.
  std::int64_t width, height;
  int planes, bits;
  std::uint32_t compression = BI_RGB, colorsUsed = 0;
  if (headerSize == 12) {  // the OS/2 core header
    width = GetU16LE(h + 4);
    height = static_cast<std::int16_t>(GetU16LE(h + 6));
    planes = GetU16LE(h + 8);
    bits = GetU16LE(h + 10);
  } else {
    width = static_cast<std::int32_t>(GetU32LE(h + 4));
    height = static_cast<std::int32_t>(GetU32LE(h + 8));
    planes = GetU16LE(h + 12);
    bits = GetU16LE(h + 14);
    compression = GetU32LE(h + 16);
    colorsUsed = GetU32LE(h + 32);
  }
  Error = TBmpError::BadPlanes;
  if (planes != 1) return false;
  Error = TBmpError::BadDepth;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  Error = TBmpError::Compressed;
  if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bits == 16 || bits == 32))) return false;
  const bool topDown = height < 0;
  if (topDown) height = -height;
  Error = TBmpError::TooLarge;
  // Must come before the row size and the bitmap are worked out from these numbers.
  if (!ImageSizeAllowed(width, height)) return false;

  // Colour masks: the defaults, or the three words after a 40-byte header
  // (inside a larger one).
  TMaskChannel red, green, blue, alpha;
  if (bits == 16) {
    red = TMaskChannel(0x7C00), green = TMaskChannel(0x03E0), blue = TMaskChannel(0x001F);
  } else if (bits == 32) {
    red = TMaskChannel(0xFF0000), green = TMaskChannel(0xFF00), blue = TMaskChannel(0xFF), alpha = TMaskChannel(0xFF000000u);
  }
  if (compression == BI_BITFIELDS) {
    Error = TBmpError::BadHeader;
    // The three masks end at byte 66 of the file, which the length check for a 40-byte header does
    // not cover. A fourth mask is read only when the header itself is long enough to hold it.
    if (size < 14 + 40 + 12) return false;
    red = TMaskChannel(GetU32LE(h + 40));
    green = TMaskChannel(GetU32LE(h + 44));
    blue = TMaskChannel(GetU32LE(h + 48));
    alpha = TMaskChannel(headerSize >= 56 ? GetU32LE(h + 52) : 0);
  }

  // The palette: after the header (and the masks of a 40-byte header).
  std::array<std::uint32_t, 256> palette{};
  if (bits <= 8) {
    const std::size_t entrySize = headerSize == 12 ? 3 : 4;
    // A count of 0 stands for the full palette of the depth, such as 16 entries at 4 bits.
    std::size_t entries = colorsUsed ? colorsUsed : (1u << bits);
    Error = TBmpError::BadColorMap;
    if (entries > 256) return false;
    const std::size_t at = 14 + headerSize;
    // A palette cut short by the end of the data keeps its whole entries: 100 bytes with a 40-byte
    // header leave (100 - 54) / 4 = 11.
    if (at + entries * entrySize > size) entries = (size - at) / entrySize;
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t *p = d + at + i * entrySize;
      palette[i] = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    }
    for (std::size_t i = entries; i < 256; ++i) palette[i] = 0xFF000000u;
  }

  // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes.
  const std::size_t rowBytes = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  // A file that lacks more than half its pixel rows is damaged beyond use: a
  // few bytes must not make a picture of millions of pixels.
  const std::size_t rowsPresent = dataOffset < size ? (size - dataOffset) / rowBytes : 0;
  Error = TBmpError::Truncated;
  // Of 10 rows, 5 are enough (5 * 2 is not below 10) and 4 are refused. This happens before the
  // bitmap is allocated.
  if (rowsPresent * 2 < static_cast<std::size_t>(height)) return false;
  TBitmap32 out(static_cast<int>(width), static_cast<int>(height));
  const int w = static_cast<int>(width);
  bool anyAlpha = false;
  std::int64_t row = 0;
  for (; row < height; ++row) {
    const std::size_t at = static_cast<std::size_t>(dataOffset) + static_cast<std::size_t>(row) * rowBytes;
    if (dataOffset > size || at + rowBytes > size) break;  // the data end here
    const std::uint8_t *p = d + at;
    std::uint32_t *line = out.ScanLine(static_cast<int>(topDown ? row : height - 1 - row));
    switch (bits) {
      case 1:
        // The leftmost pixel is in the highest bit of its byte; at 4 bits it is likewise in the
        // high half.
        for (int x = 0; x < w; ++x) line[x] = palette[(p[x / 8] >> (7 - x % 8)) & 1];
        break;
      case 4:
        for (int x = 0; x < w; ++x) line[x] = palette[(p[x / 2] >> (x % 2 ? 0 : 4)) & 15];
        break;
      case 8:
        for (int x = 0; x < w; ++x) line[x] = palette[p[x]];
        break;
      case 24:
        for (int x = 0; x < w; ++x, p += 3) line[x] = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
        break;
      default:
        for (int x = 0; x < w; ++x) {
          const std::uint32_t v = bits == 16 ? GetU16LE(p + 2 * x) : GetU32LE(p + 4 * x);
          const std::uint32_t a = alpha.Get(v);
          anyAlpha = anyAlpha || a != 0;
          line[x] = (a << 24) | (red.Get(v) << 16) | (green.Get(v) << 8) | blue.Get(v);
        }
    }
  }
  // Rows the data lack are opaque black.
  for (; row < height; ++row) {
    // The same row mapping as above, so a short bottom-up file has its black rows at the top of
    // the picture.
    std::uint32_t *line = out.ScanLine(static_cast<int>(topDown ? row : height - 1 - row));
    std::fill(line, line + w, 0xFF000000u);
  }
  // A 16- or 32-bit BMP whose alpha bytes are all 0 is an opaque picture.
  if (bits >= 16 && !anyAlpha)
    for (int y = 0; y < out.Height(); ++y)
      for (int x = 0; x < out.Width(); ++x) out.Pixel(x, y) |= 0xFF000000u;
  Error = TBmpError::None;
  Out = std::move(out);
  return true;
}

// Stops at the end of the stream, at a failed read, or once the data pass the size limit. Whatever
// was gathered is judged by ReadBmpImage, which also sets Error.
bool LoadBmpFromStream(TStream &Stream, TBitmap32 &Out, TBmpError &Error) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const std::int64_t n = Stream.Read(buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    // A BMP of the largest allowed picture has 4 bytes a pixel and its headers.
    if (data.size() > static_cast<std::size_t>(MaxImagePixels) * 4 + 4096) break;
  }
  return ReadBmpImage(data, Out, Error);
}
