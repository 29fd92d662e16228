// Colour mixing, the tree-line images against their pixel description, their
// placement on rows, and the check boxes of the "Controls" glyph set.

#include "widgets/treeview/draw_helpers.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/program_resources.h"
#include "platform/utf.h"
#include "render/images/bitmap_utils.h"
#include "tests/support/recording_canvas.h"

namespace {

constexpr TColor RGB(int R, int G, int B) {
  return static_cast<TColor>(R) | (static_cast<TColor>(G) << 8) | (static_cast<TColor>(B) << 16);
}

TEST(DrawHelpersTest, MixColorsRoundsHalvesToEven) {
  EXPECT_EQ(MixColors(RGB(0, 0, 0), RGB(255, 255, 255), 0.5), RGB(128, 128, 128));   // 127.5
  EXPECT_EQ(MixColors(RGB(0, 0, 0), RGB(255, 255, 255), 0.25), RGB(64, 64, 64));     // 63.75
  EXPECT_EQ(MixColors(RGB(10, 20, 30), RGB(200, 100, 0), 0), RGB(10, 20, 30));
  EXPECT_EQ(MixColors(RGB(10, 20, 30), RGB(200, 100, 0), 1), RGB(200, 100, 0));
  EXPECT_EQ(MixColors(RGB(1, 0, 0), RGB(2, 0, 0), 0.5), RGB(2, 0, 0));               // 1.5 goes to 2
  EXPECT_EQ(MixColors(RGB(3, 0, 0), RGB(2, 0, 0), 0.5), RGB(2, 0, 0));               // 2.5 goes to 2
  EXPECT_EQ(MixColors(clWindow, RGB(0, 0, 0), 0), ColorToRGB(clWindow));
}

TEST(DrawHelpersTest, BlendColorsInPercentAndPerMille) {
  const TColor a = RGB(200, 100, 51), b = RGB(0, 50, 150);
  EXPECT_EQ(BlendColors(a, b, 50), RGB(100, 75, 101));   // (50 x + 50 y + 50) / 100
  EXPECT_EQ(BlendColors(a, b, 100), RGB(20, 55, 140));   // 10 % of the first colour
  EXPECT_EQ(BlendColors(a, b, 0), b);
  EXPECT_EQ(BlendColors(a, b, 99), RGB(198, 100, 52));
  EXPECT_EQ(BlendColors(a, b, 1000), a);
  // Weights outside 0..1000 are clamped.
  EXPECT_EQ(BlendColors(a, b, 5000), a);
  EXPECT_EQ(BlendColors(a, b, -7), b);
}

// The pixels of tree-line image Index that carry a line, from the description
// of the images: dotted lines at x 7 (even rows) and on row 31 (even columns),
// a 9 x 9 box at (3, 27) with a minus or a plus in it.
std::set<std::pair<int, int>> ExpectedLinePixels(int Index) {
  std::set<std::pair<int, int>> px;
  const bool box = (Index >= 3 && Index <= 8) || Index >= 10;
  const bool plus = (Index >= 3 && Index <= 5) || Index == 10;
  auto vertical = [&](int Y0, int Y1) {
    for (int y = Y0; y <= Y1; ++y)
      if (y % 2 == 0 && !(box && y >= 27 && y <= 35)) px.insert({7, y});
  };
  if (Index == 9) {
    vertical(0, 63);
    return px;
  }
  if (Index <= 8) {
    switch (Index % 3) {
      case 0: vertical(0, 63); break;   // tee
      case 1: vertical(0, 31); break;   // corner
      default: vertical(31, 63); break; // top corner
    }
  }
  for (int x : box ? std::vector<int>{12, 14} : std::vector<int>{8, 10, 12, 14}) px.insert({x, 31});
  if (box) {
    for (int i = 3; i <= 11; ++i) {
      px.insert({i, 27});
      px.insert({i, 35});
      px.insert({3, 24 + i});
      px.insert({11, 24 + i});
    }
    for (int x = 5; x <= 9; ++x) px.insert({x, 31});
    if (plus)
      for (int y = 29; y <= 33; ++y) px.insert({7, y});
  }
  return px;
}

TEST(DrawHelpersTest, TreeLineImagesMatchTheirDescription) {
  const std::vector<TBitmap32> images = BuildTreeLineImages(RGB(255, 255, 255));
  ASSERT_EQ(images.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(images[static_cast<std::size_t>(i)].Width(), 16);
    ASSERT_EQ(images[static_cast<std::size_t>(i)].Height(), 64);
    const auto expected = ExpectedLinePixels(i);
    std::set<std::pair<int, int>> found;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t p = images[static_cast<std::size_t>(i)].Pixel(x, y);
        if (p == 0) continue;
        EXPECT_EQ(p, 0xFF000000u) << "image " << i;  // black lines, everything else transparent
        found.insert({x, y});
      }
    EXPECT_EQ(found, expected) << "image " << i;
  }
}

TEST(DrawHelpersTest, ADarkWindowGetsWhiteLines) {
  struct TCase {
    TColor Window;
    std::uint32_t Ink;
  };
  for (const TCase &c : {TCase{RGB(30, 30, 30), 0xFFFFFFFFu}, TCase{RGB(136, 136, 136), 0xFFFFFFFFu},
                         TCase{RGB(30, 137, 30), 0xFF000000u}, TCase{RGB(255, 255, 255), 0xFF000000u}}) {
    const auto images = BuildTreeLineImages(c.Window);
    ASSERT_EQ(images.size(), 12u);
    EXPECT_EQ(images[9].Pixel(7, 0), c.Ink);
    EXPECT_EQ(images[9].Pixel(6, 0), 0u);  // the mask is transparent
  }
}

TEST(DrawHelpersTest, DrawTreeImageCentresTheImageOnTheRow) {
  ResetTreeLineImages();
  TRecordingCanvas canvas;
  for (int rowHeight : {20, 64, 70}) DrawTreeImage(canvas, 5, 100, rowHeight, 3);
  DrawTreeImage(canvas, 5, 100, 20, 12);  // no such image: nothing
  EXPECT_EQ(canvas.Calls, (std::vector<std::string>{"Bitmap 5,78 16x64 opacity 255", "Bitmap 5,100 16x64 opacity 255",
                                                    "Bitmap 5,103 16x64 opacity 255"}));
}

TEST(DrawHelpersTest, TheSharedRowBitmapLivesUntilFreed) {
  FreeRowBitmap();
  TBitmap32 &bitmap = RowBitmap();
  EXPECT_EQ(bitmap.Width(), 100);
  EXPECT_EQ(bitmap.Height(), 20);
  EnsureRowBitmap();
  EXPECT_EQ(&RowBitmap(), &bitmap);
  FreeRowBitmap();
}

// A glyph set of solid 16 x 16 squares, one colour per image.
class TSquares : public TBitmap32AbstractImageList {
public:
  std::vector<std::pair<int, bool>> Drawn;  // index, enabled
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  int GetWidth() const override { return 16; }
  int GetHeight() const override { return 16; }
  void Clear() override {}
  int Count() const override { return 2; }
  bool GetLegacyBitmap(int, TBitmap32 &) override { return false; }
  void DrawOnBitmap32(TBitmap32 &ABitmap, int, int, int Index, bool Enabled, std::uint32_t) override {
    Drawn.emplace_back(Index, Enabled);
    ABitmap.Fill(Index == 0 ? 0x0000FFu : 0x00FF00u);
  }
  void DrawOnCanvas(TBitmap32 &Canvas, int X, int Y, int Index, bool Enabled, std::uint32_t Opacity) override {
    DrawOnBitmap32(Canvas, X, Y, Index, Enabled, Opacity);
  }
};

// A glyph manager with the "Controls" squares and, for the image-list
// routines, three frames of glyph 1 (16 and 32 pixels, a solid colour each)
// and a 16-pixel frame of glyph 2.
class TTestGlyphs : public TGlyphManagerHook {
public:
  TSquares List;
  std::u16string Current;
  TBitmap32 Sheet{48, 32};
  TTestGlyphs() {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x) Sheet.Pixel(x, y) = x < 16 ? (y < 16 ? 0xFF102030u : 0) : 0x80C0A000u;
  }
  void SelectNamedGlyphSet(const std::u16string &Name) override { Current = Name; }
  void GetCurrentGlyphSize(int &Width, int &Height) override {
    Width = Height = Current == u"Controls" ? 16 : Current == u"Big" ? 24 : 0;
    if (Current == u"Small") Width = Height = 16;
  }
  void Draw(TBitmap32 &, int, bool, int, int) override {}
  int GetImageIndex(std::uint32_t GlyphId) override {
    return GlyphId == kCheckBoxGlyphOff ? 0 : GlyphId == kCheckBoxGlyphOn ? 1 : -1;
  }
  TBitmap32AbstractImageList *GetCurrentImageList() override { return Current == u"Controls" ? &List : nullptr; }
  bool FindGlyphOfSize(std::uint32_t GlyphId, int Width, int, TGlyphFrame &Frame) override {
    if (GlyphId == 1) {
      Frame = Width == 16 ? TGlyphFrame{&Sheet, 0, 0, 16, 16} : TGlyphFrame{&Sheet, 16, 0, 32, 32};
      return true;
    }
    if (GlyphId == 2) {
      Frame = TGlyphFrame{&Sheet, 0, 0, 16, 16};
      return true;
    }
    return false;
  }
};

TEST(DrawHelpersTest, CheckBoxesComeFromTheControlsGlyphSet) {
  UnloadControlGlyphs();
  SetGlyphManager(nullptr);
  TRecordingCanvas canvas;
  // No manager yet: the stand-in boxes of resources/ui serve, and a later call tries again.
  LoadControlGlyphs();
  DrawCheckImage(canvas, TRect{0, 0, 16, 16}, true, true);
  ASSERT_EQ(canvas.Bitmaps.size(), 1u);
  EXPECT_EQ(canvas.Bitmaps[0].Width(), 16);
  EXPECT_EQ(canvas.Bitmaps[0].Pixel(0, 0) >> 24, 0u);      // transparent corner
  EXPECT_EQ(canvas.Bitmaps[0].Pixel(8, 2) >> 24, 0xFFu);   // the frame
  canvas.Calls.clear();

  TTestGlyphs manager;
  SetGlyphManager(&manager);
  LoadControlGlyphs();
  EXPECT_EQ(manager.Current, u"Controls");
  DrawCheckImage(canvas, TRect{10, 20, 40, 40}, true, true);    // centred in a larger rectangle
  DrawCheckImage(canvas, TRect{10, 20, 18, 30}, false, false);  // narrower than 16: at the left edge
  EXPECT_EQ(canvas.Calls, (std::vector<std::string>{"Bitmap 17,22 16x16 opacity 255", "Bitmap 10,20 16x16 opacity 255"}));
  EXPECT_EQ(manager.List.Drawn, (std::vector<std::pair<int, bool>>{{1, true}, {0, false}}));
  SetGlyphManager(nullptr);
  UnloadControlGlyphs();
}

TEST(DrawHelpersTest, ResourceFilesAreFoundByTheirImageResourceNames) {
  for (const char16_t *file : {u"lines_big.pbm", u"xtv_sort.pbm", u"check-box.png", u"check-box-checked.png"})
    EXPECT_NE(FindProgramResource(ImageResName(file)), nullptr) << Utf16ToUtf8(file);
  EXPECT_EQ(ImageResName(u"check-box.png"), u"CHECK_BOX_PNG");
}

TEST(DrawHelpersTest, GlyphImageListsKeepTheirIndexesAligned) {
  TTestGlyphs manager;
  SetGlyphManager(&manager);
  // Glyph 1 has a frame of the set's size, copied as it is; glyph 9 none.
  auto small = GM_CreateImageList({1, 9, 2}, u"Small");
  ASSERT_EQ(small->Count(), 3);
  EXPECT_EQ(small->Comment, "GM_CreateImageList(Small)");
  EXPECT_EQ(small->Width(), 16);
  TBitmap32 image(16, 16);
  small->DrawOnBitmap32(image, 0, 0, 0, true, 255);
  EXPECT_EQ(image.Pixel(5, 5), 0xFF102030u);
  TBitmap32 empty(16, 16);
  small->DrawOnBitmap32(empty, 0, 0, 1, true, 255);
  EXPECT_EQ(empty.Pixel(5, 5), 0u);
  // At 24 pixels the 32-pixel frame is scaled: a solid colour stays that colour.
  auto big = GM_CreateGlyphBitmap(1, u"Big", true);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->Width(), 24);
  EXPECT_NEAR(static_cast<int>((big->Pixel(12, 12) >> 8) & 0xFF), 0xA0, 2);
  EXPECT_NEAR(static_cast<int>(big->Pixel(12, 12) >> 24), 0x80, 2);
  EXPECT_EQ(GM_CreateGlyphBitmap(9, u"Big", true), nullptr);
  EXPECT_EQ(GM_CreateGlyphBitmap(1, u"Big", false)->Width(), 32);
  // An unknown set gives an empty list.
  EXPECT_EQ(GM_CreateImageList({1}, u"Nothing")->Count(), 0);
  EXPECT_EQ(GM_CreateWorkIcons()->Comment, "GM_CreateImageList(WorkIcons)");
  SetGlyphManager(nullptr);
}

}  // namespace
