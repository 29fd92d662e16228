// The remembered text widths: the same answers as the measurer behind them,
// kept apart per font and dropped when asked or when too many gather.

#include "widgets/treeview/text_width_cache.h"

#include <gtest/gtest.h>

namespace {

// Widths that depend on the text and the font, counting the calls.
class TCountingMeasurer : public TTextMeasurer {
public:
  int Calls = 0;
  TTextMetrics Metrics(const TCanvasFont &) override { return {14, 11, 3, 6}; }
  int TextWidth(const TCanvasFont &Font, const std::u16string &Text) override {
    ++Calls;
    return static_cast<int>(Text.size()) * ((Font.Style & cfsBold) ? 8 : 6) + Font.Size;
  }
};

TEST(TextWidthCacheTest, AnswersAsTheMeasurerOncePerFontAndText) {
  TCountingMeasurer inner;
  TTextWidthCache cache(inner);
  TCanvasFont plain, bold = plain, red = plain, other = plain;
  bold.Style = cfsBold;
  red.Color = 0x0000FF;
  other.Name = u"Other Sans";
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(cache.TextWidth(plain, u"Anna Berg"), 9 * 6 + 9);
    EXPECT_EQ(cache.TextWidth(bold, u"Anna Berg"), 9 * 8 + 9);
    EXPECT_EQ(cache.TextWidth(red, u"Anna Berg"), 9 * 6 + 9);  // the colour changes no width
    EXPECT_EQ(cache.TextWidth(other, u"Anna"), 4 * 6 + 9);
    EXPECT_EQ(cache.TextWidth(plain, u""), 9);
  }
  // Plain "Anna Berg", bold "Anna Berg", "Anna" in the other font and the empty text.
  EXPECT_EQ(inner.Calls, 4);
  EXPECT_EQ(cache.Size(), 4u);
  cache.Clear();
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_EQ(cache.TextWidth(plain, u"Anna Berg"), 9 * 6 + 9);
  EXPECT_EQ(inner.Calls, 5);
}

TEST(TextWidthCacheTest, StartsAfreshWhenFull) {
  TCountingMeasurer inner;
  TTextWidthCache cache(inner);
  TCanvasFont font;
  for (std::size_t i = 0; i < TTextWidthCache::kMaxTexts; ++i) {
    std::u16string text;
    for (std::size_t n = i; n > 0 || text.empty(); n /= 10) text += static_cast<char16_t>(u'0' + n % 10);
    cache.TextWidth(font, text);
  }
  EXPECT_EQ(cache.Size(), TTextWidthCache::kMaxTexts);
  EXPECT_EQ(cache.TextWidth(font, u"one more"), 8 * 6 + 9);
  EXPECT_EQ(cache.Size(), 1u);
  const int calls = inner.Calls;
  EXPECT_EQ(cache.TextWidth(font, u"one more"), 8 * 6 + 9);
  EXPECT_EQ(inner.Calls, calls);
}

}  // namespace
