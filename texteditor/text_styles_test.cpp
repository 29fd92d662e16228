/*
 * Checks the default style objects on a recording canvas whose character widths, extras and
 * overhang are set by hand, so the expected pixel figures can be worked out on paper. The fixture
 * installs that canvas as the shared measuring canvas before a test and puts the former services
 * back after it. The tests pick entries of the built-in table by identifier and go from metrics
 * and fonts to colours, hit testing and drawing.
 */
#include "texteditor/text_styles.h"

#include <gtest/gtest.h>

#include "tests/support/recording_canvas.h"

namespace {

// A processor's side of the styles: its font and a provider.
class THost : public TTextStyleHost {
public:
  TStdStyleProvider Provider;
  // Size 10 differs from the providers' default of 9 points, so a style's font shows whose size it
  // took.
  TCanvasFont Font{u"Mono", 10, 0, clWindowText};
  TStdStyleProvider &StyleProvider() override { return Provider; }
  TCanvasFont &ProcessorFont() override { return Font; }
};

// The recording canvas as the styles' measuring canvas while it lives.
class TStyleTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The whole structure is kept, because the function set next captures this fixture and must
    // not outlive it.
    saved = TextStyleServices();
    TextStyleServices().MeasuringCanvas = [this] { return static_cast<TCanvas *>(&canvas); };
  }
  void TearDown() override { TextStyleServices() = saved; }
  TTextStyleServices saved;
  TRecordingCanvas canvas;
  THost host;
};

}  // namespace

TEST_F(TStyleTest, MetricsComeFromTheMeasuringCanvas) {
  canvas.FixedMeasurer.CharWidth = 7;
  canvas.FixedMeasurer.CharWidthByFont[u"Courier New"] = 9;
  TSTPStyle normal(host, 0);
  EXPECT_EQ(normal.Height(), 13);
  EXPECT_EQ(normal.BaseLine(), 3);
  EXPECT_EQ(normal.AveCharWidth(), 7);
  EXPECT_EQ(normal.SpaceWidth(), 7);
  EXPECT_EQ(normal.TextWidth(u"abc", 3), 21);
  TSTPStyle header(host, 7);  // "Courier New", bold
  // Set before header is first measured, so its three characters come to 3 * (9 + 1) = 30.
  canvas.FixedMeasurer.BoldExtra = 1;
  EXPECT_EQ(header.TextWidth(u"abc", 3), 30);

  // Underlined: one pixel higher, the base line one lower.
  TSTPStyle link(host, 5);
  EXPECT_EQ(link.Height(), 14);
  EXPECT_EQ(link.BaseLine(), 4);

  // A font that reports no average width: "WWOQ" / 4.
  canvas.FixedMeasurer.ReportedAveCharWidth = 0;
  canvas.FixedMeasurer.ItalicExtra = 3;
  TSTPStyle quote(host, 4);  // italic
  // The four letters measure 4 * (7 + 3) = 40, and 40 / 4 = 10.
  EXPECT_EQ(quote.AveCharWidth(), 10);
  canvas.FixedMeasurer.Overhang = 2;
  // Measured metrics are cached, so the new overhang shows only after a reset.
  quote.Reset();
  EXPECT_EQ(quote.Overhang(), 2);
}

TEST_F(TStyleTest, StylesOfSizeZeroWithoutANameUseTheProcessorsFont) {
  TSTPStyle normal(host, 0), link(host, 5), header(host, 7);
  EXPECT_EQ(&normal.Font(), &host.Font);
  EXPECT_EQ(&link.Font(), &host.Font);
  // The style hands out the host's font object itself, so a later change of size shows through.
  host.Font.Size = 14;
  EXPECT_EQ(normal.Font().Size, 14);
  EXPECT_EQ(header.Font().Name, u"Courier New");
  EXPECT_EQ(header.Font().Size, 10);
  EXPECT_EQ(header.Font().Color, 0x008000u);
  EXPECT_EQ(header.FontStyle(), static_cast<TFontStyles>(cfsBold));
  // The colour comes from the record, although the font is the processor's with its own colour.
  EXPECT_EQ(link.TextColor(), 0xFF0000u);
  EXPECT_EQ(TSTPStyle(host, 42).TextColor(), clNone);  // outside the table: entry 0
  EXPECT_EQ(SharedEditStyleProvider().GetFont().Name, u"Courier New");
  EXPECT_EQ(SharedViewStyleProvider().GetFont().Size, 9);
}

TEST_F(TStyleTest, DropTargetsTintTheBackground) {
  class TColoured : public TSTPStyle {
  public:
    using TSTPStyle::TSTPStyle;
    TColor BkColor() override { return 0x0000C8; }
    TColor SelColor() override { return 0x640000; }
  } style(host, 0);
  TColor text, bk;
  style.GetFlagColors(edfSelected | edfDropTarget, text, bk);
  EXPECT_EQ(text, static_cast<TColor>(clHighlightText));
  // Per channel: 100 * 0.8 = 80 (0x50) and 200 * 0.2 = 40 (0x28).
  EXPECT_EQ(bk, 0x500028u);  // 20 % from the selection colour towards the background
  style.GetFlagColors(edfDropTarget, text, bk);
  // The other way round: 200 * 0.8 = 160 (0xA0) and 100 * 0.2 = 20 (0x14).
  EXPECT_EQ(bk, 0x1400A0u);  // 20 % from the background towards the selection colour
  // The search colours win over the plain selection colours when both bits are set.
  style.GetFlagColors(edfSelected | edfSearchSelection, text, bk);
  EXPECT_EQ(text, 0xFFFFFFu);
  EXPECT_EQ(bk, 0u);
  TSTPStyle plain(host, 0);
  plain.GetFlagColors(edfDropTarget, text, bk);
  EXPECT_EQ(bk, clNone);  // no background: nothing to tint
}

TEST_F(TStyleTest, CharacterUnderAPosition) {
  TSTPStyle style(host, 0);  // 6 pixels a character
  const std::u16string s = u"abcd";
  int extra = -1, percent = -1;
  struct Case {
    int X, Char, Percent, Extra;
  } cases[] = {
      {0, 0, 0, 0}, {6, 1, 0, 0}, {9, 1, 50, 0}, {23, 3, 83, 0}, {24, 3, 100, 0}, {25, 4, 0, 0}, {37, 6, 0, 2},
  };
  // At 9 the position is 3 of 6 pixels into character 1, or 50 %. The right edge, 24, still
  // belongs to the last character; at 37, 13 pixels beyond it make two whole blanks, giving 4 + 2
  // = 6.
  for (const auto &c : cases) {
    EXPECT_EQ(style.GetCharFromPos(canvas, s.data(), 4, c.X, extra, &percent), c.Char) << c.X;
    EXPECT_EQ(percent, c.Percent) << c.X;
    EXPECT_EQ(extra, c.Extra) << c.X;
  }
}

TEST_F(TStyleTest, DrawingFillsTheBackgroundInsideTheClipAndDrawsTheText) {
  TSTPStyle style(host, 0);
  TRect text{10, 0, 10, 13};
  canvas.Calls.clear();
  style.DrawText(edfSelected, canvas, TRect{0, 0, 20, 13}, text, u"abc", 3, false);
  // The right edge is 10 + 3 * 6 = 28 although the clip ends at 20; only the fill is cut to the
  // clip.
  EXPECT_EQ(text.Right, 28);
  EXPECT_EQ(canvas.CallsStartingWith("FillRect"), (std::vector<std::string>{"FillRect 10,0,20,13 #FF00000D"}));
  EXPECT_EQ(canvas.CallsStartingWith("Text").size(), 1u);
  canvas.Calls.clear();
  TRect beyond{30, 0, 30, 13};
  style.DrawText(0, canvas, TRect{0, 0, 20, 13}, beyond, u"abc", 3, false);
  EXPECT_TRUE(canvas.CallsStartingWith("Text").empty());
}
