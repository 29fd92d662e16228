#include <gtest/gtest.h>

#include <string>

#include "render/layout/measure_cache.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

// Counts what reaches the real measurer.
struct TCounting : TFixedTextMeasurer {
  int PrefixWidth(const TPixelFont &Font, const char16_t *Text, int N) override {
    ++Calls;
    return TFixedTextMeasurer::PrefixWidth(Font, Text, N);
  }
  int Calls = 0;
};

TEST(MeasureCache, AWordIsMeasuredOncePerFont) {
  TCounting Real;
  TMeasureCache C(Real);
  const TPixelFont A{u"serif", 16}, B{u"serif", 20};
  const std::u16string Word = u"message ";
  const int W = Real.PrefixWidth(A, Word.data(), 8);
  Real.Calls = 0;
  EXPECT_EQ(C.PrefixWidth(A, Word.data(), 8), W);
  EXPECT_EQ(C.PrefixWidth(A, Word.data(), 8), W);
  EXPECT_EQ(Real.Calls, 1);
  C.PrefixWidth(B, Word.data(), 8);  // another font is another entry
  C.PrefixWidth(A, Word.data(), 4);  // and so is a prefix
  EXPECT_EQ(Real.Calls, 3);
  // Pieces longer than the longest kept are always measured.
  const std::u16string Long(TMeasureCache::kLongest + 1, u'w');
  C.PrefixWidth(A, Long.data(), static_cast<int>(Long.size()));
  C.PrefixWidth(A, Long.data(), static_cast<int>(Long.size()));
  EXPECT_EQ(Real.Calls, 5);
  C.Clear();
  EXPECT_EQ(C.PrefixWidth(A, Word.data(), 8), W);
  EXPECT_EQ(Real.Calls, 6);
}

}  // namespace
}  // namespace render
