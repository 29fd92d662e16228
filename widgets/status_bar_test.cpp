/*
 * Exercises the status bar core without a window: layout by width and priority, mouse and hint
 * handling, the slices of a painted frame, and the shared image strip. Text is measured by a fixed
 * number of pixels per character, so every expected position can be worked out by hand. Paint
 * tests pass PaintBuffer a recording painter and compare the calls it received. Element setters do
 * not lay out the bar, so a test runs UpdateLayout or PaintBuffer before it reads positions or
 * aims the mouse.
 */
#include "widgets/status_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An image list of Count images of Width x 16 that draws nothing.
class TSizedList : public TBitmap32AbstractImageList {
public:
  explicit TSizedList(int AWidth) : W(AWidth) {}
  int W;
  void SetWidth(int AWidth) override { W = AWidth; }
  void SetHeight(int) override {}
  int GetWidth() const override { return W; }
  int GetHeight() const override { return 16; }
  void Clear() override {}
  void DrawOnBitmap32(TBitmap32 &, int, int, int, bool, std::uint32_t) override {}
  void DrawOnCanvas(TBitmap32 &, int, int, int, bool, std::uint32_t) override {}
  // Indexes 0 to 3 exist, which covers the 0 and 2 used by the layout cases.
  int Count() const override { return 4; }
  bool GetLegacyBitmap(int, TBitmap32 &) override { return false; }
};

struct TDrawn {
  TStatusBarSlice Slice;
  TRect Dest;
};

// Appends slices and captions in call order, so a test can check what was painted and also what
// was painted over what. Images are dropped and leave no trace.
class TRecordingPainter : public TStatusBarPainter {
public:
  std::vector<TDrawn> Slices;
  std::vector<std::u16string> Captions;
  void DrawSlice(TStatusBarSlice Slice, const TRect &Dest) override { Slices.push_back({Slice, Dest}); }
  void DrawImage(TBitmap32AbstractImageList &, int, int, int, bool) override {}
  void DrawCaption(const std::u16string &Text, const TRect &, bool, TColor) override { Captions.push_back(Text); }
  // The slices drawn within [X1, X2) of the bar, in order.
  std::vector<TStatusBarSlice> Between(int X1, int X2) const {
    std::vector<TStatusBarSlice> R;
    // A slice belongs to the range by its left edge alone, and X2 is excluded, so a slice starting
    // at the next element's Left is not counted here.
    for (const TDrawn &D : Slices)
      if (D.Slice != sbsBackground && D.Dest.Left >= X1 && D.Dest.Left < X2) R.push_back(D.Slice);
    return R;
  }
  bool Has(TStatusBarSlice S) const {
    for (const TDrawn &D : Slices)
      if (D.Slice == S) return true;
    return false;
  }
};

// Captions are 10 pixels a character.
void TenPerChar(TMxVistaStatusBarCore &Bar) {
  Bar.TextWidth = [](const std::u16string &S) { return static_cast<int>(S.size()) * 10; };
}

// The table pins these sums: a caption alone adds 10 (50 + 10 = 60), an image alone adds 8 (16 + 8
// = 24), and a caption beside an image adds 6 to its text (24 + 20 + 6 = 50). A divider costs 6
// more, but nothing inside a group. Limits override the sum: 19 characters want 200 and are cut to
// 120, two want 30 and are raised to 80.
TEST(StatusBarLayout, WidthsOfLabelsFollowImageCaptionDividerAndLimits) {
  TSizedList Images16(16);
  struct Case {
    const char *What;
    int ImageIndex;
    std::u16string Caption;
    bool Divider, Grouped;
    TSizeLimits Limits;
    int Width;
  } Cases[] = {
      {"empty", -1, u"", false, false, {}, 4},
      {"image only", 0, u"", false, false, {}, 24},
      {"caption of 50", -1, u"abcde", false, false, {}, 60},
      {"divider", -1, u"abcde", true, false, {}, 66},
      {"divider in a group", -1, u"abcde", true, true, {}, 60},
      {"image and caption", 2, u"ab", false, false, {}, 24 + 26},
      {"Max forces", -1, u"a long caption text", false, false, {0, 120}, 120},
      {"Min raises", -1, u"ab", false, false, {80, 0}, 80},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    TMxVistaStatusBarCore Bar;
    TenPerChar(Bar);
    // Wide enough that no case has to shrink, so RealWidth shows the wanted width.
    Bar.Width = 1000;
    Bar.SetImageList(&Images16);
    TMxVistaStatusBarElement &E = Bar.Add();
    E.SetImageIndex(C.ImageIndex);
    E.SetCaption(C.Caption);
    E.SetDivider(C.Divider);
    E.SetGrouped(C.Grouped);
    E.PixelLimits = C.Limits;
    Bar.UpdateLayout();
    EXPECT_EQ(E.RealWidth(), C.Width);
    EXPECT_EQ(E.Left(), 4);
  }
  TMxVistaStatusBarCore Bar;
  Bar.Add().SetKind(sbetProgress);
  Bar.Add().SetKind(sbetContainer);
  Bar.UpdateLayout();
  EXPECT_EQ(Bar.Items(0).RealWidth(), 70);
  EXPECT_EQ(Bar.Items(1).RealWidth(), 100);
  // 4 + 70: the 2 pixels of gap per element count when the row is fitted to the bar, but they do
  // not shift Left.
  EXPECT_EQ(Bar.Items(1).Left(), 74);
}

TEST(StatusBarLayout, NarrowingShrinksFromTheRightThenHidesByPriority) {
  TMxVistaStatusBarCore Bar;
  TenPerChar(Bar);
  // Without the grip the whole Width is available to the elements.
  Bar.SetSizeGrip(false);
  // Widths 110, 110, 110 (10 characters each); the first two may shrink to 50.
  for (int i = 0; i < 3; ++i) {
    TMxVistaStatusBarElement &E = Bar.Add();
    E.SetCaption(u"0123456789");
    // Priorities 200, 5 and 10 make the hiding order differ from the order on the bar: the middle
    // element goes first.
    E.SetPriority(i == 0 ? 200 : i == 1 ? 5 : 10);
    if (i < 2) E.PixelLimits = MakeSizeLimits(50, 0);
  }
  Bar.Width = 400;
  Bar.UpdateLayout();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bar.Items(i).RealWidth(), 110);

  // 3 x 112 = 336 wanted of 300: the right-most limited element gives 36.
  Bar.Width = 300;
  Bar.UpdateLayout();
  // 110 - 36 = 74 stays above the Min of 50, so element 0 need not give anything. Element 2 has no
  // limits and keeps its width.
  EXPECT_EQ(Bar.Items(1).RealWidth(), 74);
  EXPECT_EQ(Bar.Items(0).RealWidth(), 110);
  EXPECT_EQ(Bar.Items(2).Left(), 4 + 110 + 74);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Bar.Items(i).Hidden());

  // 200 pixels: both limited elements reach their Min and the row still
  // does not fit: the lowest priority is hidden.
  Bar.Width = 200;
  Bar.UpdateLayout();
  // Each limited element can give 60, and 336 - 120 = 216 is still over 200, so priority 5 is
  // hidden. Its shrunk width stays readable while it is hidden.
  EXPECT_EQ(Bar.Items(1).RealWidth(), 50);
  EXPECT_EQ(Bar.Items(0).RealWidth(), 50);
  EXPECT_TRUE(Bar.Items(1).Hidden());
  EXPECT_FALSE(Bar.Items(2).Hidden());

  // Narrower: the next priority goes too, 101 and above never.
  Bar.Width = 120;
  Bar.UpdateLayout();
  // Elements 0 and 2 would need 52 + 112 = 164 of 120, so priority 10 follows.
  EXPECT_TRUE(Bar.Items(1).Hidden());
  EXPECT_TRUE(Bar.Items(2).Hidden());
  EXPECT_FALSE(Bar.Items(0).Hidden());
  Bar.Width = 20;
  Bar.UpdateLayout();
  EXPECT_FALSE(Bar.Items(0).Hidden()) << "priority 200 is never hidden";

  // Widening: the hidden elements are back at the next paint, in their places.
  Bar.Width = 1000;
  TRecordingPainter P;
  // No UpdateLayout before this: the paint itself must lay out, and the three captions show that
  // the returning elements are drawn in this same frame.
  Bar.PaintBuffer(P);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Bar.Items(i).Hidden());
  EXPECT_EQ(Bar.Items(2).Left(), 4 + 110 + 110);
  EXPECT_EQ(P.Captions.size(), 3u);
}

TEST(StatusBarLayout, TheGripTakesTwentyPixelsUnlessTheWindowIsMaximised) {
  TMxVistaStatusBarCore Bar;
  TenPerChar(Bar);
  TMxVistaStatusBarElement &E = Bar.Add();
  E.SetCaption(u"0123456789");  // 110, with its gap 112
  E.PixelLimits = MakeSizeLimits(10, 0);
  Bar.Width = 132;
  Bar.UpdateLayout();
  EXPECT_EQ(E.RealWidth(), 110) << "112 of 132 - 20";
  Bar.Width = 120;
  Bar.UpdateLayout();
  // 120 - 20 leaves 100 for the wanted 112, so 12 come off the 110. For InGrip, 119 lies beyond
  // 120 - 15 = 105.
  EXPECT_EQ(E.RealWidth(), 98);
  EXPECT_TRUE(Bar.InGrip(119));
  Bar.ParentMaximized = true;
  // ParentMaximized is a plain field, so the width changes only once the layout runs again.
  Bar.UpdateLayout();
  EXPECT_EQ(E.RealWidth(), 110);
  EXPECT_FALSE(Bar.InGrip(119));
  TRecordingPainter P;
  Bar.PaintBuffer(P);
  EXPECT_FALSE(P.Has(sbsGrip));
  Bar.ParentMaximized = false;
  TRecordingPainter Q;
  Bar.PaintBuffer(Q);
  EXPECT_TRUE(Q.Has(sbsGrip));
}

TEST(StatusBarMouse, AButtonClicksWhereverTheButtonComesUpALabelNever) {
  TMxVistaStatusBarCore Bar;
  Bar.Width = 400;
  // The bar holds its elements through unique_ptr, so this reference stays valid when the next Add
  // grows the vector.
  TMxVistaStatusBarElement &Label = Bar.Add();
  Label.SetCaption(u"label");
  TMxVistaStatusBarElement &Button = Bar.Add();
  Button.SetCaption(u"button");
  Button.SetKind(sbetButton);
  Bar.UpdateLayout();
  std::vector<TMxVistaStatusBarElement *> Clicked;
  Bar.OnElementClick = [&](TMxVistaStatusBarCore *, TMxVistaStatusBarElement &El) { Clicked.push_back(&El); };
  Bar.MouseDown(Button.Left() + 3, 10);
  EXPECT_EQ(Bar.SelElement(), &Button);
  Bar.MouseMove(Button.Left() + Button.RealWidth() + 150, 10);  // off the button
  // The release clicks the element selected by the press, not whatever lies under the cursor now,
  // and then clears the selection.
  Bar.MouseUp();
  ASSERT_EQ(Clicked.size(), 1u);
  EXPECT_EQ(Clicked[0], &Button);
  EXPECT_EQ(Bar.SelElement(), nullptr);
  Bar.MouseDown(Label.Left() + 3, 10);
  Bar.MouseUp();
  EXPECT_EQ(Clicked.size(), 1u);
  // Above y 2 and below height - 1 lies no element.
  EXPECT_EQ(Bar.GetElementAt(Button.Left() + 3, 1), nullptr);
  EXPECT_EQ(Bar.GetElementAt(Button.Left() + 3, 2), &Button);
  // With Height 22 the hit area is 19 rows, y 2 to 20.
  EXPECT_EQ(Bar.GetElementAt(Button.Left() + 3, 21), nullptr);
}

TEST(StatusBarMouse, TheHintShowsAtTheSecondTickAndHidesAtTheEighth) {
  TMxVistaStatusBarCore Bar;
  TMxVistaStatusBarElement &E = Bar.Add();
  E.SetCaption(u"x");
  E.Hint = u"  the hint ";
  Bar.UpdateLayout();
  std::u16string Shown;
  int ShownY = 0, Hidden = 0;
  Bar.OnShowHint = [&](const std::u16string &T, int, int Y) { Shown = T, ShownY = Y; };
  Bar.OnHideHint = [&] { ++Hidden; };
  Bar.MouseMove(E.Left() + 2, 5);
  Bar.HintTick();
  EXPECT_FALSE(Bar.HintShown());
  Bar.HintTick();
  EXPECT_TRUE(Bar.HintShown());
  // The blanks around the hint text are trimmed before it is handed out.
  EXPECT_EQ(Shown, u"the hint");
  // The mouse's y of 5 plus 18, which places the hint below the cursor.
  EXPECT_EQ(ShownY, 23);
  // Ticks 3 to 9 leave the hint up. The tenth, the eighth since it appeared, hides it, about 4
  // seconds later at 500 ms a tick.
  for (int i = 0; i < 7; ++i) Bar.HintTick();
  EXPECT_TRUE(Bar.HintShown());
  Bar.HintTick();
  EXPECT_FALSE(Bar.HintShown());
  EXPECT_EQ(Hidden, 1);
}

TEST(StatusBarPaint, ThreeGroupedButtonsDrawAsOneBlock) {
  TMxVistaStatusBarCore Bar;
  Bar.Width = 400;
  TMxVistaStatusBarElement *E[3];
  for (auto &e : E) {
    e = &Bar.Add();
    e->SetKind(sbetButton);
    e->SetCaption(u"ab");
    e->SetGrouped(true);
  }
  TRecordingPainter P;
  Bar.PaintBuffer(P);
  // Reads Left and RealWidth when called, so it is valid only after a paint has laid out the bar.
  auto Of = [&](int i) { return P.Between(E[i]->Left(), E[i]->Left() + E[i]->RealWidth()); };
  // Each list reads fill, left edge, right edge. Where a neighbour joins, body replaces the left
  // edge and the group edge replaces the right one, so only the outer ends of the block get real
  // edges.
  EXPECT_EQ(Of(0), (std::vector<TStatusBarSlice>{sbsPlainBody, sbsPlainLeft, sbsPlainGroupEdge}));
  EXPECT_EQ(Of(1), (std::vector<TStatusBarSlice>{sbsPlainBody, sbsPlainBody, sbsPlainGroupEdge}));
  EXPECT_EQ(Of(2), (std::vector<TStatusBarSlice>{sbsPlainBody, sbsPlainBody, sbsPlainRight}));
  // The hot middle one keeps the joins.
  Bar.MouseMove(E[1]->Left() + 3, 8);
  // A fresh painter, because the recorder never clears what the previous frame left in it.
  TRecordingPainter Q;
  Bar.PaintBuffer(Q);
  EXPECT_EQ(Q.Between(E[1]->Left(), E[1]->Left() + E[1]->RealWidth()),
            (std::vector<TStatusBarSlice>{sbsHotGroupBody, sbsHotGroupBody, sbsStateGroupEdge}));
  // An ungrouped label draws no background, only its divider.
  TMxVistaStatusBarCore Single;
  TMxVistaStatusBarElement &L = Single.Add();
  L.SetCaption(u"x");
  L.SetDivider(true);
  TRecordingPainter R;
  Single.PaintBuffer(R);
  ASSERT_EQ(R.Between(L.Left(), L.Left() + L.RealWidth()), std::vector<TStatusBarSlice>{sbsDivider});
}

// The element is 70 wide at Left 4. Position 50 of 100 fills 35 pixels, and a full bar's middle
// ends at 68, 2 short of the width. 1 of 100 is less than one pixel and draws no fill; a Max of 0
// gives no ratio and must draw none either.
TEST(StatusBarPaint, ProgressFillsByPosition) {
  struct Case {
    int Pos, Max;
    std::vector<TStatusBarSlice> Fill;
    int MiddleRight;
  } Cases[] = {
      {1, 100, {}, 0},
      {0, 100, {}, 0},
      {5, 0, {}, 0},
      {50, 100, {sbsFillLeft, sbsFillMiddle, sbsFillRight}, 4 + 35},
      {100, 100, {sbsFillLeft, sbsFillMiddle, sbsFillRight}, 4 + 68},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Pos << "/" << C.Max);
    TMxVistaStatusBarCore Bar;
    TMxVistaStatusBarElement &E = Bar.Add();
    E.SetKind(sbetProgress);
    E.SetProgMax(C.Max);
    E.SetProgPos(C.Pos);
    TRecordingPainter P;
    Bar.PaintBuffer(P);
    std::vector<TStatusBarSlice> Fill;
    int MiddleRight = 0;
    for (const TDrawn &D : P.Slices) {
      // Relies on the three fill slices standing next to each other in TStatusBarSlice.
      if (D.Slice >= sbsFillLeft && D.Slice <= sbsFillRight) Fill.push_back(D.Slice);
      if (D.Slice == sbsFillMiddle) MiddleRight = D.Dest.Right;
    }
    EXPECT_EQ(Fill, C.Fill);
    EXPECT_EQ(MiddleRight, C.MiddleRight);
    // The trough is drawn in every case, also when there is no fill.
    EXPECT_TRUE(P.Has(sbsTroughLeft) && P.Has(sbsTroughMiddle) && P.Has(sbsTroughRight));
  }
}

TEST(StatusBarImages, StripsKeepTheirSizeAndTheRedKey) {
  BuildStatusBarImages(mxtCustom, 0x00A05020);
  const TBitmap32 &Tinted = StatusBarImages();
  ASSERT_EQ(Tinted.Width(), 76);
  ASSERT_EQ(Tinted.Height(), 22);
  EXPECT_EQ(Tinted.Pixel(2, 0) & 0xFFFFFF, 0xFF0000u) << "gaps stay transparent red";
  // Copied by value, since the next build replaces the strip. Pixels are 0xRRGGBB, so the low byte
  // is blue and the third is red; a plain grey would have them equal.
  const std::uint32_t Bg = Tinted.Pixel(0, 5);
  EXPECT_NE(Bg & 0xFF, (Bg >> 16) & 0xFF) << "the background takes the colour's hue";
  BuildStatusBarImages(mxtFlat, 0);
  const TBitmap32 &Flat = StatusBarImages();
  EXPECT_EQ(StatusBarImagesTheme(), mxtFlat);
  const TColor Face = ColorToRGB(clBtnFace);
  // The system colour is 0x00BBGGRR and the pixel 0xRRGGBB, hence the swap.
  EXPECT_EQ(Flat.Pixel(0, 5) & 0xFFFFFF, SwapRedBlue(Face));
  // The strip is shared by the whole process, so it is released here rather than left in the flat
  // theme for a later test.
  FreeStatusBarImages();
}

}  // namespace
