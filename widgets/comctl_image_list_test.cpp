/*
 * Checks the wrapper around a system image list and the building of such lists from a glyph set.
 * The first test reads back the pixels a draw leaves on a target; the second installs a fake glyph
 * manager with SetGlyphManager, builds lists through it and removes it again.
 */
#include "widgets/comctl_image_list.h"

#include <gtest/gtest.h>

namespace {

// A glyph set "small" of 4 x 3 glyphs: glyph N is a filled square of colour N
// with the top row left transparent.
class TFakeGlyphs : public TGlyphManagerHook {
public:
  void SelectNamedGlyphSet(const std::u16string &Name) override { fSelected = Name == u"small"; }
  // The size is 0 x 0 unless "small" was selected before, so code under test has to select the set
  // before it asks for the size.
  void GetCurrentGlyphSize(int &W, int &H) override {
    W = fSelected ? 4 : 0;
    H = fSelected ? 3 : 0;
  }
  void Draw(TBitmap32 &C, int X, bool, int Id, int Y) override {
    // The id goes into the low 24 bits unchanged: 0x00FF00 becomes the pixel 0xFF00FF00.
    for (int y = 1; y < 3; ++y)
      for (int x = 0; x < 4; ++x) C.Pixel(X + x, Y + y) = 0xFF000000u | static_cast<std::uint32_t>(Id);
  }

private:
  bool fSelected = false;
};

}  // namespace

TEST(ComCtlImageList, DrawsOpaqueWhateverTheOpacityAndLeavesTheMaskColour) {
  TSystemImageList il;
  TBitmap32 img(2, 1);
  img.Pixel(0, 0) = 0xFF112233;
  img.Pixel(1, 0) = ColorToPixel(0xFF00FF);  // the mask colour
  il.AddMasked(img, 0xFF00FF);
  auto adapter = CreateBitmap32ComCtlImageList(il);
  EXPECT_EQ(adapter->Count(), 1);
  EXPECT_EQ(adapter->Width(), 2);
  EXPECT_EQ(adapter->Height(), 1);
  for (std::uint32_t opacity : {0u, 100u, 254u}) {
    // The two-pixel image lands at x = 1, so pixel 0 lies outside it, pixel 1 is painted and pixel
    // 2 meets the mask colour.
    TBitmap32 target(3, 1);
    target.Clear(0x80ABCDEF);
    adapter->DrawOnBitmap32(target, 1, 0, 0, true, opacity);
    EXPECT_EQ(target.Pixel(1, 0), 0xFF112233u) << opacity;
    EXPECT_EQ(target.Pixel(2, 0), 0x80ABCDEFu) << opacity;
    EXPECT_EQ(target.Pixel(0, 0), 0x80ABCDEFu) << opacity;
  }
  TBitmap32 copy;
  EXPECT_TRUE(adapter->GetLegacyBitmap(0, copy));
  EXPECT_EQ(copy.Pixel(0, 0), 0xFF112233u);
  EXPECT_FALSE(adapter->GetLegacyBitmap(1, copy));
  adapter->Clear();
  EXPECT_EQ(il.Count(), 0);
  adapter.reset();  // the wrapped list stays the caller's
  EXPECT_EQ(il.Count(), 0);
}

TEST(ComCtlImageList, ListsFromAGlyphSetOverTheBackgroundColour) {
  TFakeGlyphs glyphs;
  SetGlyphManager(&glyphs);
  int w = 0, h = 0;
  auto list = CreateImageListFromGlyphs({0x0000FF, 0x00FF00}, u"small", 0xC0C0C0, &w, &h);
  // Taken away before the checks: ASSERT_EQ can leave the test early, and the manager is a local
  // object.
  SetGlyphManager(nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->BkColor, 0xC0C0C0u);
  EXPECT_EQ(list->Image(0).Pixel(0, 0), ColorToPixel(0xC0C0C0));  // the transparent row
  EXPECT_EQ(list->Image(1).Pixel(2, 2), 0xFF00FF00u);
  // An unknown set and no manager give nothing.
  SetGlyphManager(&glyphs);
  EXPECT_EQ(CreateImageListFromGlyphs({1}, u"none", 0)->Count(), 0);
  SetGlyphManager(nullptr);
  TSystemImageList empty;
  FillImageListFromGlyphs(empty, {1}, 0, u"small");
  EXPECT_EQ(empty.Count(), 0);
}
