/*
 * Tests the JPEG conversions against reference tools. Generated patterns become JPEGs through
 * cjpeg or Pillow, and the BMP decoded here must equal djpeg's byte for byte, at several depths
 * and for CMYK. Other tests feed empty, cut and oversized data, send a BMP through the encoder and
 * back, and check that TJpegImage keeps its picture when a load fails. A missing tool fails the
 * test in CI and skips it elsewhere.
 */
#include "render/images/jpeg_glue.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/little_endian.h"
#include "render/images/bmp_reader.h"
#include "render/images/images_test_support.h"
#include "tests/support/temp_dir.h"

using images_test::Pattern;
using images_test::Tool;
using images_test::ToPpm;

namespace {

// Returns whatever is in the output stream, also after a failure, so callers who care must look at
// Ok.
std::string Decode(const std::string &Jpeg, int ColorBits, bool *Ok = nullptr, std::string *Messages = nullptr) {
  TMemoryStream src(Jpeg), dst;
  const bool ok = DecodeJpegToBmp(src, dst, ColorBits, Messages);
  if (Ok) *Ok = ok;
  return dst.DataString();
}

// Little-endian value at a file offset, or 0 when the text is too short to hold it.
std::uint32_t Field32(const std::string &Bmp, std::size_t At) {
  return Bmp.size() >= At + 4 ? GetU32LE(reinterpret_cast<const std::uint8_t *>(Bmp.data()) + At) : 0;
}

}  // namespace

// Our BMP of each depth equals the library's own BMP output (djpeg) with the
// matching options, headers, palette and rows.
TEST(JpegGlue, DecodesAsDjpegDoes) {
  // The macro may return from the function it stands in, so it belongs in the test body, ahead of
  // the first use of the tool.
  NEED_TOOL("cjpeg");
  NEED_TOOL("djpeg");
  const TTempDir dir("jpeg");
  // An odd width makes padding matter: 45 pixels are 135 bytes and take 136.
  const std::string colour = Tool({"cjpeg", "-quality", "85"}, ToPpm(Pattern(45, 31)));
  const std::string grey = Tool({"cjpeg", "-grayscale"}, ToPpm(Pattern(20, 9)));
  const std::string narrow = Tool({"cjpeg"}, ToPpm(Pattern(3, 5)));
  // The 16 VGA colours as a map file for djpeg.
  TBitmap32 vga(16, 1);
  // The same order as the decoder's own table, since the palettes are compared entry by entry.
  const std::uint32_t colours[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                     0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) vga.Pixel(i, 0) = 0xFF000000u | colours[i];
  const std::string map = dir / "vga.ppm";
  {
    // The inner block closes the file, so its content is complete before djpeg reads it.
    std::ofstream f(map, std::ios::binary);
    f << ToPpm(vga);
  }
  struct TCase {
    const char *Name;
    const std::string *Jpeg;
    // The depth asked for; Bits below is the depth the file must declare. They differ where 16
    // gives 24 and 4 gives 8.
    int ColorBits;
    std::vector<std::string> Djpeg;
    int Bits;
  };
  const TCase cases[] = {
      {"24 bits", &colour, 24, {"djpeg", "-bmp"}, 24},
      {"16 bits", &colour, 16, {"djpeg", "-bmp"}, 24},
      {"8 bits", &colour, 8, {"djpeg", "-bmp", "-colors", "256"}, 8},
      {"4 bits", &colour, 4, {"djpeg", "-bmp", "-map", map}, 8},
      {"grey", &grey, 24, {"djpeg", "-bmp"}, 8},
      {"grey at 8 bits", &grey, 8, {"djpeg", "-bmp", "-colors", "256"}, 8},
      {"3 wide", &narrow, 24, {"djpeg", "-bmp"}, 24},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    bool ok = false;
    const std::string ours = Decode(*c.Jpeg, c.ColorBits, &ok);
    ASSERT_TRUE(ok);
    const std::string theirs = Tool(c.Djpeg, *c.Jpeg);
    EXPECT_EQ(ours.size(), theirs.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
    EXPECT_TRUE(ours == theirs) << "the BMP files differ";
    EXPECT_EQ(GetU16LE(reinterpret_cast<const std::uint8_t *>(ours.data()) + 28), c.Bits);
  }
  // 4 bits: the 16 VGA colours, then 240 empty entries.
  const std::string four = Decode(colour, 4);
  // Makes sure the whole palette is there; Field32 gives 0 past the end, which would satisfy the
  // checks for empty entries.
  ASSERT_GE(four.size(), 54u + 1024);
  EXPECT_EQ(Field32(four, 46), 256u);
  EXPECT_EQ(Field32(four, 54 + 9 * 4), 0x00FF0000u);  // red as blue, green, red, 0
  for (int i = 16; i < 256; ++i) EXPECT_EQ(Field32(four, 54 + 4 * i), 0u) << i;
  // Grey: a ramp.
  const std::string ramp = Decode(grey, 24);
  // Entry 200 holds the level 200, C8 in hexadecimal, in blue, green and red.
  EXPECT_EQ(Field32(ramp, 54 + 4 * 200), 0x00C8C8C8u);
  // 3 pixels wide in 24 bits: 9 data bytes and 3 padding bytes a row.
  const std::string three = Decode(narrow, 24);
  EXPECT_EQ(three.size(), 54u + 12 * 5);
  EXPECT_EQ(three.substr(54 + 9, 3), std::string(3, '\0'));
}

TEST(JpegGlue, CmykAndDensity) {
  NEED_TOOL("djpeg");
  std::vector<std::string> python;
  NEED_PILLOW(python);
  // The script prints the JPEG as hexadecimal digits because Python's sys.stdout takes text, not
  // bytes.
  python.insert(python.end(), {"-c", R"PY(
import io, sys
from PIL import Image
im = Image.new('CMYK', (6, 4))
im.putdata([(x * 40, y * 60, 200 - x * 30, 30 + y * 20) for y in range(4) for x in range(6)])
b = io.BytesIO(); im.save(b, 'JPEG', quality=95); sys.stdout.write(b.getvalue().hex())
)PY"});
  std::string hex;
  ASSERT_TRUE(peer_tool::RunToolOk(python, hex));
  const std::string cmyk = images_test::Unhex(hex);
  bool ok = false;
  EXPECT_EQ(Decode(cmyk, 24, &ok), Tool({"djpeg", "-bmp"}, cmyk));
  EXPECT_TRUE(ok);
  // A JFIF density of 28 dots per centimetre: 2800 pixels per metre.
  std::string jpeg = Tool({"cjpeg"}, ToPpm(Pattern(4, 4)));
  // The name follows the start marker, the APP0 marker and its length, 2 bytes each. From there
  // the unit lies at 13 and the two big-endian densities at 14 and 16.
  ASSERT_EQ(jpeg.substr(6, 4), "JFIF");
  jpeg[13] = 2;
  jpeg[14] = 0, jpeg[15] = 28, jpeg[16] = 0, jpeg[17] = 28;
  const std::string bmp = Decode(jpeg, 24);
  // Offsets 38 and 42 are the information header's horizontal and vertical resolution, 24 and 28
  // bytes after its start at 14.
  EXPECT_EQ(Field32(bmp, 38), 2800u);
  EXPECT_EQ(Field32(bmp, 42), 2800u);
  EXPECT_EQ(bmp, Tool({"djpeg", "-bmp"}, jpeg));
}

TEST(JpegGlue, EmptyCutAndHostileData) {
  NEED_TOOL("cjpeg");
  std::string messages;
  bool ok = true;
  Decode("", 24, &ok, &messages);
  EXPECT_FALSE(ok);
  // The exact text also shows that the joined messages carry no line break at the end.
  EXPECT_EQ(messages, "Empty input file");
  Decode("this is a text and no picture", 24, &ok, &messages);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(messages.empty());
  // Cut in the middle: the rest as the library fills it.
  const std::string jpeg = Tool({"cjpeg"}, ToPpm(Pattern(64, 64)));
  const std::string cut = Decode(jpeg.substr(0, jpeg.size() / 2), 24, &ok);
  EXPECT_TRUE(ok);
  // Full size despite the cut: a row of 64 * 3 = 192 bytes needs no padding.
  EXPECT_EQ(cut.size(), 54u + 64 * 3 * 64);
  // A header of 70,000 x 70,000 (the frame header's size fields) fails before any rows are made.
  std::string huge = jpeg;
  // FF C0 marks the baseline frame header; height follows 5 bytes and width 7 bytes after the
  // marker's start, both big-endian, so FF DC sets each to 65,500.
  const std::size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = '\xFF', huge[sof + 6] = '\xDC', huge[sof + 7] = '\xFF', huge[sof + 8] = '\xDC';
  TMemoryStream src(huge), dst;
  EXPECT_FALSE(DecodeJpegToBmp(src, dst, 24, &messages));
  // Still empty, because the size check comes before the writer sizes the output.
  EXPECT_EQ(dst.GetSize(), 0);
}

TEST(JpegGlue, EncodeRoundTripsAndRefusesDamagedBmps) {
  NEED_TOOL("djpeg");
  // Our BMP of a picture, through the encoder and back through djpeg.
  TBitmap32 picture = Pattern(40, 24);
  const std::string ppm = ToPpm(picture);
  std::string bmp = Tool({"convert", "ppm:-", "bmp3:-"}, ppm);
  TMemoryStream src(bmp), dst;
  ASSERT_TRUE(EncodeBmpToJpeg(src, dst));
  // A new stream over the bytes starts reading at the beginning, whereas dst was just written to.
  TMemoryStream back(dst.DataString()), out;
  ASSERT_TRUE(DecodeJpegToBmp(back, out, 24));
  TBitmap32 decoded;
  TBmpError error;
  ASSERT_TRUE(ReadBmpImage(out.DataString(), decoded, error));
  ASSERT_EQ(decoded.Width(), 40);
  int worst = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x)
      for (int shift : {16, 8, 0})
        worst = std::max(worst, std::abs(static_cast<int>((decoded.Pixel(x, y) >> shift) & 0xFF) -
                                         static_cast<int>((picture.Pixel(x, y) >> shift) & 0xFF)));
  // The YCbCr transform rounds twice: saturated stripes come back up to 3
  // steps off (cjpeg -quality 100 -sample 1x1 gives the same), the rest closer.
  EXPECT_LE(worst, 3);
  // Bounds the average as well as the worst case: 45 dB allows a mean squared error of about 2.06,
  // while an error of 3 in every sample would give 9, or 38.6 dB.
  EXPECT_GE(images_test::Psnr(decoded, picture), 45.0);
  // Damaged BMPs: the reader's message.
  struct TCase { std::string Data; const char *Message; };
  std::string planes = bmp;
  // Offset 26 is the plane count and offset 28 the bits per pixel; each copy damages one field of
  // a valid file.
  planes[26] = 2;
  std::string depth = bmp;
  depth[28] = 7;
  for (const TCase &c : {TCase{"", "Not a BMP file - does not start with BM"},
                         TCase{"PK\x03\x04 not a picture", "Not a BMP file - does not start with BM"},
                         TCase{planes, "Invalid BMP file: biPlanes not equal to 1"},
                         TCase{depth, "Only 1-, 4-, 8-, 16-, 24- and 32-bit BMP files are supported"}}) {
    TMemoryStream s(c.Data), d;
    try {
      EncodeBmpToJpeg(s, d);
      // Reached only if the encoder returned, which it must not do for these inputs.
      ADD_FAILURE() << "no error for " << c.Message;
    } catch (const EJpeg &e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

TEST(JpegGlue, JpegImageKeepsItsPictureOnFailure) {
  NEED_TOOL("cjpeg");
  TJpegImage image;
  TMemoryStream good(Tool({"cjpeg"}, ToPpm(Pattern(5, 7))));
  image.LoadFromStream(good);
  EXPECT_EQ(image.Picture().Width(), 5);
  TMemoryStream bad(std::string("no picture"));
  // Data that are no JPEG raise nothing here; the call returns and the 5 by 7 picture of the first
  // load must still be there.
  image.LoadFromStream(bad);
  EXPECT_EQ(image.Picture().Height(), 7);
}
