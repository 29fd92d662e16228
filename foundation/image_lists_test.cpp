/*
 * Checks the copying of image lists, the rendering of glyphs and the value semantics of bitmaps,
 * with no rendering engine or user interface behind them. Two fakes implement the abstract
 * interfaces and paint single known pixels, so a test can tell drawn pixels from the background.
 * The fakes also check the arguments they receive, which makes a wrong call fail even if the
 * picture looks right.
 */
#include "foundation/image_lists.h"

#include <gtest/gtest.h>

namespace {

// An image list whose image i paints pixel (i, 0) white and records its calls.
class TFakeHolder : public TBitmap32AbstractImageList {
public:
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  int GetWidth() const override { return 4; }
  int GetHeight() const override { return 2; }
  void Clear() override {}
  // Copying has to go through DrawOnCanvas, so a call here is a failure.
  void DrawOnBitmap32(TBitmap32 &, int, int, int, bool, std::uint32_t) override { ADD_FAILURE(); }
  void DrawOnCanvas(TBitmap32 &Canvas, int X, int Y, int Index, bool Enabled, std::uint32_t Opacity) override {
    EXPECT_EQ(X, 0);
    EXPECT_EQ(Y, 0);
    EXPECT_EQ(Opacity, 255u);
    EXPECT_TRUE(Enabled);
    // Count gives 3 and the width is 4, so Index stays inside the row.
    Canvas.Pixel(Index, 0) = 0xFFFFFFFF;
  }
  int Count() const override { return 3; }
  bool GetLegacyBitmap(int, TBitmap32 &) override { return false; }
};

class TFakeGlyphs : public TGlyphManagerHook {
public:
  std::u16string selected;
  void SelectNamedGlyphSet(const std::u16string &Name) override { selected = Name; }
  void GetCurrentGlyphSize(int &Width, int &Height) override {
    Width = selected == u"Small" ? 16 : 0;
    Height = selected == u"Small" ? 16 : 0;
  }
  void Draw(TBitmap32 &Canvas, int X, bool Blend, int Id, int Y) override {
    EXPECT_TRUE(Blend);
    // Pixel does not check its range, and the canvas is 0 x 0 when the set is unknown.
    if (Canvas.Width() > 0) Canvas.Pixel(X + Id, Y) = 0xFF000000;
  }
};

}  // namespace

TEST(ImageLists, CopyDrawsEachImageOnTheColour) {
  TFakeHolder source;
  TSystemImageList target;
  const TColor red = 0x0000FF;
  CopyBitmap32ImagesToImageList(source, target, red);
  ASSERT_EQ(target.Count(), 3);
  EXPECT_EQ(target.BkColor, red);
  for (int i = 0; i < 3; ++i) {
    const TBitmap32 &b = target.Image(i);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(target.MaskColor(i), red);
    EXPECT_EQ(b.Pixel(i, 0), 0xFFFFFFFFu);
    // The fake paints row 0 only, so a pixel of row 1 still has the fill: 0x0000FF turned into
    // 0xFFFF0000.
    EXPECT_EQ(b.Pixel((i + 1) % 4, 1), 0xFFFF0000u);  // background in ARGB
  }
}

TEST(ImageLists, GlyphToBitmapUsesTheNamedSet) {
  // No manager is set at this point, so the result is nullptr. This relies on the tests that ran
  // before leaving none behind.
  EXPECT_EQ(GlyphToBitmap(1, u"Small", 0), nullptr);
  TFakeGlyphs glyphs;
  SetGlyphManager(&glyphs);
  auto bmp = GlyphToBitmap(3, u"Small", 0x00FF00);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->Width(), 16);
  EXPECT_EQ(bmp->Pixel(3, 0), 0xFF000000u);
  EXPECT_EQ(bmp->Pixel(0, 5), 0xFF00FF00u);
  auto none = GlyphToBitmap(3, u"Unknown", 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Width(), 0);
  // The global keeps a plain pointer to the local fake, so it is reset before the fake goes out of
  // scope.
  SetGlyphManager(nullptr);
}

TEST(ImageLists, BitmapsCopyTheirDrawingStateAndMoveOut) {
  TBitmap32 a(3, 2);
  a.Clear(0x80112233);
  a.DrawMode = TDrawMode::dmBlend;
  a.MasterAlpha = 63;
  TBitmap32 copy = a;
  EXPECT_EQ(copy.Pixel(2, 1), 0x80112233u);
  EXPECT_EQ(copy.DrawMode, TDrawMode::dmBlend);
  EXPECT_EQ(copy.MasterAlpha, 63);
  TBitmap32 moved = std::move(a);
  EXPECT_EQ(moved.Width(), 3);
  EXPECT_TRUE(a.Empty());  // a bitmap moved from is empty
  EXPECT_EQ(a.Width(), 0);
  // SetSize clears the old contents: pixel (0, 0) held 0x80112233 and must now read 0.
  copy.SetSize(1, 1);
  EXPECT_EQ(copy.Pixel(0, 0), 0u);
}
