/*
 * Compares ResampleBitmap32 with ImageMagick's convert, then checks its edge cases on flat
 * pictures. MakeResampler turns a convert filter name into a resampler, so one name drives both
 * sides of the comparison. The resampler is set on the source bitmap, because ResampleBitmap32
 * reads it from there.
 */
#include "render/images/resamplers.h"

#include <gtest/gtest.h>

#include "render/images/bitmap_utils.h"
#include "render/images/images_test_support.h"

using images_test::FromPpm;
using images_test::Pattern;
using images_test::Psnr;
using images_test::ToPpm;

namespace {

// A name without a branch falls through to Lanczos, which is how "Lanczos" itself is served, so a
// misspelt name would run with that kernel.
std::unique_ptr<TCustomResampler> MakeResampler(const std::string &Name) {
  if (Name == "Point") return std::make_unique<TNearestResampler>();
  if (Name == "Triangle") return std::make_unique<TLinearResampler>();
  if (Name == "Spline") return std::make_unique<TKernelResampler>(std::make_unique<TSplineKernel>());
  if (Name == "Mitchell") return std::make_unique<TKernelResampler>(std::make_unique<TMitchellKernel>());
  return std::make_unique<TKernelResampler>(std::make_unique<TLanczosKernel>());
}

}  // namespace

// Each resampler against ImageMagick's filter of the same kernel, shrinking
// and enlarging, on a picture with gradients, an edge and fine stripes.
TEST(Resamplers, MatchImageMagickFilters) {
  NEED_TOOL("convert");
  const TBitmap32 source = Pattern(97, 61);
  struct TSize { int W, H; };
  // From 97x61 the three sizes shrink both axes, enlarge both, and keep the width while the height
  // alone shrinks.
  for (const char *filter : {"Point", "Triangle", "Spline", "Lanczos", "Mitchell"})
    for (TSize size : {TSize{40, 25}, TSize{150, 90}, TSize{97, 30}}) {
      SCOPED_TRACE(std::string(filter) + " to " + std::to_string(size.W) + "x" + std::to_string(size.H));
      TBitmap32 bitmap = source;
      bitmap.SetResampler(MakeResampler(filter));
      TBitmap32 ours;
      ResampleBitmap32(bitmap, ours, size.W, size.H);
      std::string out;
      // The ! makes convert take the size exactly instead of keeping the aspect ratio.
      ASSERT_TRUE(peer_tool::RunToolOk({"convert", "ppm:-", "-filter", filter, "-resize",
                                        std::to_string(size.W) + "x" + std::to_string(size.H) + "!", "ppm:-"},
                                       out, {}, ToPpm(source)));
      const TBitmap32 theirs = FromPpm(out);
      ASSERT_EQ(theirs.Width(), size.W);
      EXPECT_GE(Psnr(ours, theirs), 35.0);
    }
}

TEST(Resamplers, EdgesAndDegenerateSizes) {
  TBitmap32 one(1, 1);
  one.Pixel(0, 0) = 0x80112233;
  SetLanczosResampler(one);
  TBitmap32 big;
  // Each target position finds a single source pixel, whose weight v divided by the density v is
  // 1.
  ResampleBitmap32(one, big, 5, 3);
  ASSERT_EQ(big.Width(), 5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(big.Pixel(x, y), 0x80112233u);  // normalised weights keep a flat picture
  ResampleBitmap32(one, big, 0, 3);
  EXPECT_TRUE(big.Empty());
  TBitmap32 empty;
  ResampleBitmap32(empty, big, 4, 4);
  EXPECT_TRUE(big.Empty());
  // Shrinking a flat wide picture to one pixel keeps its colour.
  TBitmap32 wide(1000, 2);
  wide.Clear(0xFF405060);
  SetLanczosResampler(wide);
  // The horizontal scale is 1000, so the kernel reaches 3000 pixels to either side and all 1000
  // columns fall within it.
  ResampleBitmap32(wide, big, 1, 1);
  EXPECT_EQ(big.Pixel(0, 0), 0xFF405060u);
}
