#include "render/images/bitmap_utils.h"

#include <gtest/gtest.h>

#include "render/images/resamplers.h"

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
