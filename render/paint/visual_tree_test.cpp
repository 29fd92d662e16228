/*
 * Exercises the box tree against a fake window that records invalidated rectangles and a back
 * buffer that records its drawing calls as text. The fixture sizes a 200 x 100 surface, and its
 * helpers hang boxes and squares under the root box; the cases then hit-test, scroll, resize or
 * remove objects and compare results and logs. Object rectangles are inclusive, while recorded
 * ones end one past the last pixel. Where a log is checked it is cleared first, so that painting
 * caused by the setup does not count.
 */
#include "render/paint/visual_tree.h"

#include <gtest/gtest.h>

#include "render/paint/paint_test_support.h"
#include "render/paint/visual_objects.h"

namespace render {
namespace {

// A surface of 200 x 100 with its back buffer, and a style with a border.
struct TTreeFixture : ::testing::Test {
  TFakeScreenWindow w;
  TTestScreen s{w};
  TTestFormatObj body, fmt;
  TTreeFixture() { s.WMSize(); }
  TBoxStyleInfo *BorderStyle(int Width, std::int32_t Color) {
    TBoxStyleInfo st(s.Styles.get(), false);
    st.border = {Width, Width, Width, Width};
    st.brderCol = {Color, Color, Color, Color};
    return static_cast<TBoxStyleInfo *>(s.Styles->AddStyle(&st));
  }
  // The content size equals the box size, so such a box has nothing to scroll. The geometry is set
  // before AddToBox, so the box joins the tree with its final rectangle; without a target it goes
  // under the root.
  TDtdBox *Box(int l, int t, int wd, int h, TDtdBox *into = nullptr) {
    auto *b = new TDtdBox(&fmt);
    b->left = l;
    b->top = t;
    b->width = wd;
    b->height = h;
    b->BoxWidth = wd;
    b->BoxHeight = h;
    b->AddToBox(into ? into : s.ScreenBox.get());
    return b;
  }
  TDtdSqure *Square(int l, int t, int wd, int h, TDtdBox *into, bool deco = false) {
    auto *q = new TDtdSqure(0, 0x123456);
    q->left = l;
    q->top = t;
    q->width = wd;
    q->height = h;
    q->decoration = deco;
    q->setparent(&fmt);
    q->AddToBox(into);
    return q;
  }
};

TEST_F(TTreeFixture, AZeroSizeBoxPaintsNothingNotEvenItsBorder) {
  // One zero dimension is enough: the height is 30 and the style has a border of 3, yet nothing
  // may be drawn.
  TDtdBox *b = Box(10, 10, 0, 30);
  b->BoxStyle = BorderStyle(3, 0xFF);
  w.Buffer->Calls.clear();
  b->ShowBox(*w.Buffer, 0, 0, 50, 50, 0, 0, {0, 0, 200, 100});
  EXPECT_TRUE(w.Buffer->CallsStartingWith("Polygon").empty());
  EXPECT_TRUE(w.Buffer->CallsStartingWith("FillRect").empty());
}

TEST_F(TTreeFixture, HitTestsIncludeTheLastColumnAndMissOnePixelRight) {
  s.ScreenBox->ObjParent = &body;
  s.ScreenBox->BoxWidth = 200;
  s.ScreenBox->BoxHeight = 100;
  // The square covers columns 20 to 29, so x = 29 hits and becomes 29 - 20 = 9. LocateObj rewrites
  // x and y, hence the fresh values before the second call.
  TDtdSqure *q = Square(20, 20, 10, 10, s.ScreenBox.get());
  int x = 29, y = 25;
  EXPECT_EQ(s.ScreenBox->LocateObj(x, y, true), q);
  EXPECT_EQ(x, 9);
  EXPECT_EQ(y, 5);
  x = 30;
  y = 25;
  EXPECT_EQ(s.ScreenBox->LocateObj(x, y, true), s.ScreenBox.get());
}

TEST_F(TTreeFixture, WithVisobjNoBorderOrBackgroundIsFoundAndEmptyPageIsTheRoot) {
  int x = 150, y = 50;
  // The root box without its body's format object is no candidate.
  EXPECT_EQ(s.ScreenBox->LocateObj(x, y, true), nullptr);
  x = 150;
  y = 50;
  EXPECT_EQ(s.ScreenBox->LocateObj(x, y, false), s.ScreenBox.get());
  s.ScreenBox->ObjParent = &body;
  x = 0;
  y = 0;
  EXPECT_EQ(s.ScreenBox->LocateObj(x, y, true), s.ScreenBox.get());
}

TEST_F(TTreeFixture, AFloatingImageOverTextIsFoundFirst) {
  TDtdBox *b = Box(0, 0, 200, 100);
  TDtdSqure *text = Square(0, 0, 100, 20, b);
  TDtdSqure *floating = Square(10, 5, 30, 30, b, true);
  // The point (15, 10) lies in both squares, so the decoration has to win; (60, 10) lies in the
  // text alone.
  int x = 15, y = 10;
  EXPECT_EQ(s.ScreenBox->LocateObj(x, y, true), floating);
  x = 60;
  y = 10;
  EXPECT_EQ(s.ScreenBox->LocateObj(x, y, true), text);
}

TEST_F(TTreeFixture, ChangeDispResetRepaintsWithTheHorizontalOffsetZero) {
  s.ScreenBox->BoxWidth = 500;
  s.ScreenBox->BoxHeight = 100;
  // Content of 500 in a window of 200 leaves 300 to scroll, so the step of 40 is not clamped.
  s.ScreenBox->ChangeDisp(40, 0);
  EXPECT_EQ(s.ScreenBox->visLeft, 40);
  w.Buffer->Calls.clear();
  s.ScreenBox->ChangeDisp(kDispReset, 0);
  EXPECT_EQ(s.ScreenBox->visLeft, 0);
  w.Buffer->Calls.clear();
  w.Invalid.clear();
  s.ScreenBox->ChangeDisp(kDispReset, 0);  // nothing moves: the client area is painted anew
  EXPECT_EQ(s.ScreenBox->visLeft, 0);
  EXPECT_FALSE(w.Invalid.empty());
  EXPECT_EQ(w.Invalid.front(), (TRect{0, 0, 200, 100}));
}

TEST_F(TTreeFixture, LineAndPageScrollSteps) {
  s.ScreenBox->BoxWidth = 200;
  s.ScreenBox->BoxHeight = 1000;
  s.ScreenBox->ChangeScroll(SB_LINEDOWN, 0, false);
  EXPECT_EQ(s.ScreenBox->visTop, 10);
  s.ScreenBox->ChangeScroll(SB_PAGEDOWN, 0, false);
  // A page is the height of 100 less 15, so the offset goes 10 + 85 = 95, and one page and one
  // line back give 0.
  EXPECT_EQ(s.ScreenBox->visTop, 10 + 100 - 15);
  s.ScreenBox->ChangeScroll(SB_PAGEUP, 0, false);
  s.ScreenBox->ChangeScroll(SB_LINEUP, 0, false);
  EXPECT_EQ(s.ScreenBox->visTop, 0);
  // Scrolling moves the pixels that stay and paints the uncovered strip only.
  w.Buffer->Calls.clear();
  s.ScreenBox->ChangeScroll(SB_LINEDOWN, 0, false);
  ASSERT_FALSE(w.Buffer->Calls.empty());
  // Rows 10 to 99 move up by 10, which uncovers rows 90 to 99 for the fill.
  EXPECT_EQ(w.Buffer->Calls.front(), "CopyRect 0,10,200,100 by 0,-10");
  EXPECT_EQ(w.Buffer->CallsStartingWith("FillRect"), (std::vector<std::string>{"FillRect 0,90,200,100 #00FFFFFF"}));
}

TEST_F(TTreeFixture, ARemovedObjectsAreaRepaints) {
  TDtdSqure *q = Square(30, 40, 10, 10, s.ScreenBox.get());
  w.Invalid.clear();
  delete q;
  EXPECT_NE(std::find(w.Invalid.begin(), w.Invalid.end(), TRect{30, 40, 40, 50}), w.Invalid.end());
  EXPECT_TRUE(s.ScreenBox->Items().size() == 2u);  // the border and the background stay
}

TEST_F(TTreeFixture, GrowingHeightsRepaintOnlyTheNewStrip) {
  TDtdBox *b = Box(0, 0, 100, 30);
  w.Invalid.clear();
  // Both heights go from 30 to 50 and -1 keeps the widths, so rows 30 to 49 are new.
  b->BoxChangeSize(-1, 50, -1, 50);
  ASSERT_FALSE(w.Invalid.empty());
  EXPECT_EQ(w.Invalid.front(), (TRect{0, 30, 100, 50}));
  w.Invalid.clear();
  b->BoxChangeSize(-1, 40, -1, 40);  // shrinking paints the union of both
  ASSERT_FALSE(w.Invalid.empty());
  EXPECT_EQ(w.Invalid.front(), (TRect{0, 0, 100, 50}));
}

TEST_F(TTreeFixture, ASetParentOtherThanAFormatObjectRaises) {
  TDtdSqure q(0, 0);
  TObject other;
  EXPECT_THROW(q.setparent(&other), Exception);
  q.setparent(nullptr);
  EXPECT_EQ(q.ObjParent, nullptr);
}

}  // namespace
}  // namespace render
