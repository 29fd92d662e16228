/*
 * Checks the PNG reader against Pillow, an independent implementation, and against broken input.
 * For the comparison a Python script writes one picture per line with its expected RGBA bytes, and
 * the test decodes the same PNG and compares size, pixels and draw mode. The second test derives
 * damaged files from one tiny valid PNG and requires EPngError with the target bitmap untouched.
 */
#include "foundation/png_images.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <sstream>

#include "foundation/program_resources.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer_tool.h"

namespace {

// Pillow writes small PNGs of every colour type and gives each one's pixels
// as RGBA: name, width, height, the PNG in hex, the pixels in hex.
const char *const kPillowPngs = R"PY(
import io, sys
from PIL import Image
def picture(mode, w, h):
    im = Image.new('RGBA', (w, h))
    im.putdata([((x * 37) % 256, (y * 51) % 256, (x * y * 13) % 256, (x * 29 + y * 17) % 256)
                for y in range(h) for x in range(w)])
    return im
out = []
def emit(name, im, **kw):
    b = io.BytesIO(); im.save(b, 'PNG', **kw); data = b.getvalue()
    back = Image.open(io.BytesIO(data))
    if back.mode in ('I', 'I;16'):  # 16-bit grey: the high byte of each sample (Pillow's RGBA clips instead)
        rgba = b''.join(bytes([v >> 8] * 3 + [255]) for v in back.getdata())
    else:
        rgba = back.convert('RGBA').tobytes()
    out.append('%s %d %d %s %s' % (name, im.width, im.height, data.hex(), rgba.hex()))
base = picture('RGBA', 7, 5)
emit('rgba', base)
emit('rgb', base.convert('RGB'))
emit('grey', base.convert('L'))
emit('grey-alpha', base.convert('LA'))
pal = base.convert('RGB').convert('P', palette=Image.ADAPTIVE, colors=16)
emit('palette', pal)
emit('palette-trns', pal, transparency=bytes([0, 128] + [255] * 14))
grey16 = Image.new('I;16', (5, 3)); grey16.putdata([i * 4000 for i in range(15)])
emit('grey16', grey16)
rgb_trns = base.convert('RGB')
emit('rgb-trns', rgb_trns, transparency=rgb_trns.getpixel((0, 0)))
print('\n'.join(out))
)PY";

// Takes two digits at a time, so "80ff" gives two bytes; an odd last digit is ignored.
std::string Unhex(const std::string &Hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < Hex.size(); i += 2) out += static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16));
  return out;
}

// Pixels are 0xAARRGGBB words, so the shifts 16, 8, 0, 24 give Pillow's byte order: 0x80112233
// becomes 11 22 33 80.
std::string ToRgba(const TBitmap32 &B) {
  std::string out;
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) {
      const std::uint32_t p = B.Pixel(x, y);
      for (int shift : {16, 8, 0, 24}) out += static_cast<char>((p >> shift) & 0xFF);
    }
  return out;
}

}  // namespace

TEST(PngImages, PixelsEqualPillows) {
  std::vector<std::string> python;
  if (!peer_tool::FindPython("PIL", python)) {
    // On the CI machines a missing Pillow is a failure, so that the comparison cannot drop out
    // unnoticed; elsewhere the test is skipped.
    if (fixtures::InCI()) FAIL() << "python3 with Pillow is missing (scripts/install-deps.sh --test)";
    GTEST_SKIP() << "python3 with Pillow is missing";
  }
  python.insert(python.end(), {"-c", kPillowPngs});
  std::string out;
  ASSERT_TRUE(peer_tool::RunToolOk(python, out));
  int cases = 0;
  for (const std::string &line : peer_tool::SplitLines(out)) {
    std::istringstream in(line);
    std::string name, png, rgba;
    int w = 0, h = 0;
    in >> name >> w >> h >> png >> rgba;
    SCOPED_TRACE(name);
    TMemoryStream s(Unhex(png));
    std::unique_ptr<TBitmap32> b = LoadPngBitmap32(s);
    ASSERT_EQ(b->Width(), w);
    ASSERT_EQ(b->Height(), h);
    EXPECT_EQ(ToRgba(*b), Unhex(rgba));
    const bool transparent = name == "rgba" || name == "grey-alpha" || name == "palette-trns" || name == "rgb-trns";
    EXPECT_EQ(b->DrawMode, transparent ? TDrawMode::dmBlend : TDrawMode::dmOpaque);
    ++cases;
  }
  // The script emits eight pictures. Without this count, empty output would pass with nothing
  // compared.
  EXPECT_EQ(cases, 8);
}

TEST(PngImages, DamagedAndHostileData) {
  // A 1 x 1 white grey-scale PNG; then its header says 70,000 x 70,000 (with
  // a valid checksum), it is cut inside the pixel data, or a data byte flips.
  const std::string good = Unhex(
      "89504e470d0a1a0a0000000d49484452000000010000000108000000003a7e9b55"
      "0000000a49444154789c63f80f0001010100b138f6140000000049454e44ae426082");
  TMemoryStream ok(good);
  // Shows that the undamaged file loads, so the failures below come from the damage.
  EXPECT_EQ(LoadPngBitmap32(ok)->Pixel(0, 0), 0xFFFFFFFFu);
  std::string huge = good;
  // Width and height start at offset 16, after the 8-byte signature and the chunk's length and
  // type; 0x00011170 is 70,000.
  huge.replace(16, 8, Unhex("0001117000011170"));
  // A chunk's checksum covers its type and data, here 4 + 13 = 17 bytes from offset 12, and
  // follows them big-endian at 29. With it corrected, the size is what gets the file refused, not
  // a bad checksum.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(huge.data() + 12), 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  std::string flipped = good;
  // Offset 43 is the third byte of the compressed pixel data, whose checksum no longer matches.
  flipped[43] ^= 0x10;
  for (const std::string &data : {huge, good.substr(0, 45), flipped, std::string("\x89PNG\r\n")}) {
    TMemoryStream s(data);
    // Two pixels wide, unlike the 1 x 1 source, so a bitmap that had been replaced would show.
    TBitmap32 b(2, 2);
    bool transparent = true;
    EXPECT_THROW(LoadPngToBitmap32(b, s, transparent), EPngError);
    EXPECT_EQ(b.Width(), 2);  // unchanged
  }
  EXPECT_THROW(LoadPngBitmap32Res(u"NO_SUCH_PNG"), Exception);
  RegisterProgramResource(u"TEST_DOT_PNG", good);
  EXPECT_EQ(LoadPngBitmap32Res(u"TEST_DOT_PNG")->Width(), 1);
}
