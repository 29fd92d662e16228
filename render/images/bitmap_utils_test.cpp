#include "render/images/bitmap_utils.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/log_events.h"
#include "foundation/program_resources.h"
#include "platform/utf.h"
#include "render/images/images_test_support.h"
#include "render/images/resamplers.h"
#include "tests/support/temp_dir.h"

TEST(BitmapUtils, ImageResName) {
  struct TCase { const char16_t *File, *Res; };
  for (TCase c : {TCase{u"C:\\glyphs\\check-box.png", u"CHECK_BOX_PNG"}, TCase{u"ThemeManager.png", u"THEMEMANAGER_PNG"},
                  TCase{u"/usr/share/a.b-c.bmp", u"A_B_C_BMP"}, TCase{u"", u""}})
    EXPECT_EQ(ImageResName(c.File), c.Res) << std::u16string(c.File).size();
}

TEST(BitmapUtils, ResamplerChoice) {
  TBitmap32 b(2, 2);
  EXPECT_EQ(b.Resampler(), nullptr);
  SetLanczosResampler(b);
  auto *kernel = dynamic_cast<TKernelResampler *>(b.Resampler());
  ASSERT_NE(kernel, nullptr);
  EXPECT_NE(dynamic_cast<const TLanczosKernel *>(&kernel->Kernel()), nullptr);
  // A kernel resampler with another kernel is kept and gets a Lanczos kernel.
  kernel->SetKernel(std::make_unique<TMitchellKernel>());
  SetLanczosResampler(b);
  EXPECT_EQ(b.Resampler(), kernel);
  EXPECT_NE(dynamic_cast<const TLanczosKernel *>(&kernel->Kernel()), nullptr);
  // Another resampler is replaced.
  SetNearestResampler(b);
  TCustomResampler *nearest = b.Resampler();
  EXPECT_NE(dynamic_cast<TNearestResampler *>(nearest), nullptr);
  SetNearestResampler(b);
  EXPECT_EQ(b.Resampler(), nearest);
  b.SetResampler(std::make_unique<TLinearResampler>());
  SetLanczosResampler(b);
  EXPECT_EQ(typeid(*b.Resampler()), typeid(TKernelResampler));
  // A copy of the bitmap has a resampler of its own.
  TBitmap32 copy = b;
  ASSERT_NE(copy.Resampler(), nullptr);
  EXPECT_NE(copy.Resampler(), b.Resampler());
}

// Recolouring keeps each pixel's lightness and alpha and takes the
// replacement's hue and saturation.
TEST(BitmapUtils, ReplaceColorCombinerRecolours) {
  TBitmap32 glyph(3, 1);
  glyph.Pixel(0, 0) = 0xFF808080;  // mid grey
  glyph.Pixel(1, 0) = 0x40FFFFFF;  // soft white edge
  glyph.Pixel(2, 0) = 0x00000000;  // transparent
  ReplacementColor32 = 0xFF0000FF;  // pure blue
  ApplyPixelCombiner(glyph, &TBlendMode::ReplaceColorCombiner, nullptr);
  EXPECT_EQ(glyph.Pixel(0, 0), 0xFF0101FFu);  // lightness 0.5 of blue (one step of rounding)
  EXPECT_EQ(glyph.Pixel(1, 0), 0x40FFFFFFu);
  EXPECT_EQ(glyph.Pixel(2, 0), 0u);
  float h, s, l;
  RGBToHSL(0xFFFF8000, h, s, l);
  EXPECT_EQ(HSLToRGB(h, s, l), 0xFFFF8000u);
  ReplacementColor32 = 0xFF000000u;
}

TEST(BitmapUtils, GrayOutCombiner) {
  std::uint32_t b = 0xFF000000;
  TBlendMode::GrayOutCombiner(nullptr, 0xFFFF0000, b, 255);
  // a = 255 * 255 / 256 = 254: red mixes to 254, the others to 0, grey 84.
  EXPECT_EQ(b, 0xFF545454u);
  b = 0xFF102030;
  TBlendMode::GrayOutCombiner(nullptr, 0xFF102030, b, 255);  // equal pixels stay
  EXPECT_EQ(b, 0xFF102030u);
  TBlendMode::GrayOutCombiner(nullptr, 0x00FFFFFF, b, 255);  // transparent F changes nothing
  EXPECT_EQ(b, 0xFF102030u);
}

TEST(BitmapUtils, Tokens) {
  struct TGet { const char *S; int N; const char *Token; };
  for (TGet c : {TGet{"a; b ;c", 1, "a"}, TGet{"a; b ;c", 2, "b"}, TGet{"a; b ;c", 3, "c"}, TGet{"a; b ;c", 4, ""},
                 TGet{"", 1, ""}, TGet{"a;;c", 2, ""}, TGet{"a;;c", 3, "c"}})
    EXPECT_EQ(GetTokenA(c.S, ";", c.N), c.Token) << c.S << " " << c.N;
  struct TSet { const char *S; int N; const char *Result; };
  for (TSet c : {TSet{"a;b;c", 2, "a;X;c"}, TSet{"a;b;c", 5, "a;b;c;;X"}, TSet{"a;b;c", 1, "X;b;c"},
                 TSet{"a;b;c", 3, "a;b;X"}, TSet{" a ; b ;c d", 2, "a;X;c d"}, TSet{"", 2, ";X"}})
    EXPECT_EQ(SetTokenA(c.S, "X", ";", c.N), c.Result) << c.S << " " << c.N;
  std::u16string s = u" x | y ";
  std::u16string token;
  FetchTokenW(s, u"|", token);
  EXPECT_EQ(token, u"x");
  EXPECT_EQ(s, u" y ");
  FetchTokenW(s, u"|", token);
  EXPECT_EQ(token, u"y");
  EXPECT_TRUE(s.empty());
}

TEST(BitmapUtils, NumbersColoursAndStyles) {
  EXPECT_EQ(TextToColorA("#FF8000", 5), 0x000080FFu);  // red 255, green 128, blue 0
  EXPECT_EQ(TextToColorA("", 5), 5u);
  EXPECT_EQ(TextToColorA("#GG0010", 5), 0x100000u);  // a pair that is no hexadecimal counts as 0
  EXPECT_EQ(TextToColorA("clRed", 5), 0x0000FFu);
  EXPECT_EQ(TextToColorA("CLWINDOW", 5), 0xFF000005u);
  EXPECT_EQ(TextToColorA("$00FF00", 5), 0x00FF00u);
  EXPECT_EQ(TextToColorA("255", 5), 255u);
  EXPECT_THROW(TextToColorA("clNoSuchColour", 5), EConvertError);
  EXPECT_EQ(ValIntDef("42", 7), 42);
  EXPECT_EQ(ValIntDef("4x", 7), 7);
  EXPECT_EQ(StrToIntDefA("$10", 0), 16);
  EXPECT_EQ(StrToIntDefA("-5", 0), -5);
  EXPECT_EQ(StrToIntDefA("zz", 9), 9);
  EXPECT_THROW(StrToIntDefA("99999999999", 0), ERangeError);
  EXPECT_EQ(TextToFontStyles("bu", u"I"), 1u | 4u);
  EXPECT_EQ(TextToFontStyles("", u"Is?"), 2u | 8u);
  EXPECT_EQ(PickStringAW("", u"w"), u"w");
  EXPECT_EQ(PickStringAW("caf\xE9", u"w"), u"caf\u00E9");
  EXPECT_EQ(StripTrailingSlash("a/b/"), "a/b");
  EXPECT_EQ(StripTrailingSlash("a\\"), "a");
  std::u16string s = u"aaaa";
  EXPECT_TRUE(ReplaceAllInPlaceW(u"aa", u"a", s));
  EXPECT_EQ(s, u"aa");
  EXPECT_FALSE(ReplaceAllInPlaceW(u"", u"a", s));
}

namespace {

void WriteFile(const std::string &Path, const std::string &Data) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

}  // namespace

TEST(BitmapUtils, LoadingImagesByExtension) {
  const TTempDir dir("images");
  // A glyph on magenta: the top-left colour becomes transparent wherever it is.
  TBitmap32 glyph(4, 3);
  glyph.Fill(0xFF00FF);  // magenta (0x00BBGGRR)
  glyph.Pixel(1, 1) = 0xFF102030;
  glyph.Pixel(2, 1) = 0xFFFF00FE;
  WriteFile(dir / "glyph.bmp", images_test::ToBmp24(glyph));
  TBitmap32 b;
  ASSERT_TRUE(LoadImageToBitmap32(Utf8ToUtf16(dir / "glyph.bmp"), b, false));
  EXPECT_EQ(b.DrawMode, TDrawMode::dmBlend);
  EXPECT_EQ(b.Pixel(0, 0) >> 24, 0u);
  EXPECT_EQ(b.Pixel(3, 2) >> 24, 0u);
  EXPECT_EQ(b.Pixel(1, 1), 0xFF102030u);
  EXPECT_EQ(b.Pixel(2, 1), 0xFFFF00FEu);
  // ".jpeg" and unknown extensions answer false and leave the bitmap.
  WriteFile(dir / "photo.jpeg", "whatever");
  EXPECT_FALSE(LoadImageToBitmap32(Utf8ToUtf16(dir / "photo.jpeg"), b, false));
  EXPECT_FALSE(LoadImageToBitmap32(u"noext", b, false));
  EXPECT_EQ(b.Width(), 4);
  // A missing file raises; a damaged picture raises.
  EXPECT_THROW(LoadImageToBitmap32(Utf8ToUtf16(dir / "missing.png"), b, false), Exception);
  WriteFile(dir / "bad.bmp", "BM and nothing");
  EXPECT_THROW(LoadImageToBitmap32(Utf8ToUtf16(dir / "bad.bmp"), b, false), EInvalidGraphic);
  // From the program's resources under ImageResName.
  RegisterProgramResource(u"TEST_GLYPH_BMP", images_test::ToBmp24(glyph));
  TBitmap32 r;
  ASSERT_TRUE(LoadImageToBitmap32(u"/nowhere/test-glyph.bmp", r, true));
  EXPECT_EQ(r.Pixel(1, 1), 0xFF102030u);
  EXPECT_TRUE(ImageResourceExists(u"test-glyph.bmp"));
  EXPECT_FALSE(ImageResourceExists(u"test-glyph.png"));
}

TEST(BitmapUtils, JpegFromFileOrResource) {
  NEED_TOOL("cjpeg");
  const std::string jpeg = images_test::Tool({"cjpeg"}, images_test::ToPpm(images_test::Pattern(6, 5)));
  RegisterProgramResource(u"TEST_PHOTO_JPG", jpeg);
  TBitmap32 b;
  // No such file: the resource of the same name.
  ASSERT_TRUE(LoadImageToBitmap32(u"/no/such/test-photo.jpg", b, false));
  EXPECT_EQ(b.Width(), 6);
  const TTempDir dir("images");
  WriteFile(dir / "test-photo.jpg", images_test::Tool({"cjpeg"}, images_test::ToPpm(images_test::Pattern(3, 2))));
  ASSERT_TRUE(LoadImageToBitmap32(Utf8ToUtf16(dir / "test-photo.jpg"), b, false));
  EXPECT_EQ(b.Width(), 3);
}

TEST(BitmapUtils, FindingImageFiles) {
  const TTempDir a("path-a"), b("path-b");
  WriteFile(b / "x.png", "b");
  const std::u16string da = Utf8ToUtf16(std::string(a.Path())), db = Utf8ToUtf16(std::string(b.Path()));
  const std::u16string list = da + u"/ ; " + db;
  // Only the second folder holds it; then both do and the first wins.
  EXPECT_EQ(FindFileOnPath(u"x.png", list), db + u"/x.png");
  WriteFile(a / "x.png", "a");
  EXPECT_EQ(FindFileOnPath(u"x.png", list), da + u"/x.png");
  EXPECT_EQ(FindFileOnPath(u"C:\\glyphs\\x.png", db), db + u"/x.png");  // the name without its folder
  EXPECT_EQ(FindFileOnPath(db + u"/x.png", u""), db + u"/x.png");
  EXPECT_EQ(FindFileOnPath(u"y.png", list), u"");
  bool fromResource = false;
  EXPECT_EQ(LocateImageFile(u"x.png", list, fromResource), da + u"/x.png");
  EXPECT_FALSE(fromResource);
  RegisterProgramResource(u"ONLY_HERE_PNG", "data");
  EXPECT_EQ(LocateImageFile(u"only-here.png", list, fromResource), u"only-here.png");
  EXPECT_TRUE(fromResource);
  fromResource = true;  // a resource is asked for: the folders are not searched
  EXPECT_EQ(LocateImageFile(u"x.png", list, fromResource), u"");
  EXPECT_EQ(LocateImageFile(u"", list, fromResource), u"");
}
