// The drawing framework of the preview's rulers (interned styles, bands,
// borders, clicks) and the rulers' margin markers and their drags.

#include "viewer/print/preview_rulers.h"

#include <gtest/gtest.h>

namespace prnvis {
namespace {

TEST(VisualFramework, EqualStylesAreInternedOnce) {
  TBoxStyleInfo A;
  A.bkgdata.color = 0x123456;
  A.border = {1, 2, 3, 4};
  TBoxStyleInfo B = A;
  B.bkgdata.ImFileName = u"other.png";  // the file name does not count
  TStyleInfo *First = UtilsStorage().CreateObjInderect(ooBoxStyle, A);
  TStyleInfo *Second = UtilsStorage().CreateObjInderect(ooBoxStyle, B);
  EXPECT_EQ(First, Second);
  // Each CreateObjInderect call takes a use, also when it returns an existing object.
  EXPECT_EQ(UtilsStorage().UseCount(First), 2);
  B.border.Left = 9;
  EXPECT_NE(UtilsStorage().CreateObjInderect(ooBoxStyle, B), First);
  // The same values as another kind, or another class, are other objects.
  TBorderStyleInfo Border;
  EXPECT_NE(static_cast<void *>(UtilsStorage().CreateObjInderect(ooBorderStyle, Border)), static_cast<void *>(First));
}

TEST(VisualFramework, FontRecordsAreInternedOncePerRequestAndCarryTheirFont) {
  render::TDtdFontCreate A;
  A.FontName = u"DejaVu Sans";
  A.Height = 13;
  A.weight = 700;
  A.Italic = true;
  A.lineThrough = true;
  render::TDtdFontCreate B = A;
  B.FontName = u"dejavu SANS";  // the face name's case does not count
  const render::TDtdFontWin *First = UtilsStorage().CreateFontInderect(A);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(UtilsStorage().CreateFontInderect(B), First);
  EXPECT_EQ(UtilsStorage().UseCount(First), 2);
  EXPECT_EQ(First->FontHDC.Height, 13);
  EXPECT_EQ(First->FontHDC.Weight, 700);
  EXPECT_TRUE(First->FontHDC.Italic);
  EXPECT_TRUE(First->FontHDC.StrikeOut);
  // Every other field of the request counts.
  for (auto Change : {+[](render::TDtdFontCreate &R) { R.LetSpacing = 1; },
                      +[](render::TDtdFontCreate &R) { R.CharSet = 0; },
                      +[](render::TDtdFontCreate &R) { R.cunderline = 0xFF; }}) {
    // A fresh copy of A on every pass, so that exactly one field differs from the interned
    // request.
    render::TDtdFontCreate C = A;
    Change(C);
    EXPECT_NE(UtilsStorage().CreateFontInderect(C), First);
  }
  // Text styles over the same record intern as one.
  TTextStyleInfo T;
  T.PDtdFont = First;
  TTextStyleInfo U = T;
  EXPECT_EQ(UtilsStorage().CreateObjInderect(ooTxtStyle, T), UtilsStorage().CreateObjInderect(ooTxtStyle, U));
}

TEST(VisualFramework, NoColourPaintsNothing) {
  TVisualControl C;
  C.SetSize(20, 10);
  // The band is handed to the screen box, which owns it from AddToBox on; the test must not delete
  // it.
  auto *Band = new TVisBoxColor(nullptr, kNoColour);
  Band->AddToBox(&C.ScreenBox());
  // Left 0, top 0, height 10, width 20: the band covers the whole control, so any pixel tells
  // whether it painted.
  Band->SetPosition(0, 0, 10, 20);
  C.Repaint();
  // With the band painting nothing, the control's white shows through.
  EXPECT_EQ(C.BackBuffer().Pixel(5, 5), ColorToPixel(0xFFFFFF));
  Band->color = 0x0000FF;
  C.Repaint();
  EXPECT_EQ(C.BackBuffer().Pixel(5, 5), ColorToPixel(0x0000FF));
  // A background of no colour leaves the buffer as it was.
  TBoxStyleInfo S;
  S.bkgdata.color = kNoColour;
  C.ScreenBox().SetBoxStyle(S);
  C.Color = 0x00FF00;
  // Now neither the box nor the band has a colour, so the control's own Color is the only thing
  // left to see.
  Band->color = kNoColour;
  C.Repaint();
  EXPECT_EQ(C.BackBuffer().Pixel(5, 5), ColorToPixel(0x00FF00));
}

TEST(VisualFramework, ACircleBorderLeavesItsCornersAndANormalOneMitres) {
  TVisualControl C;
  C.Color = 0x000000;
  C.SetSize(10, 10);
  TBoxStyleInfo S;
  S.bkgdata.color = kNoColour;
  S.bordertype = btCircle;
  S.brderCol.Left = 0xFFFFFF;
  C.ScreenBox().SetBoxStyle(S);
  C.Repaint();
  // Held by reference, so the checks after the second Repaint read the new picture.
  const TBitmap32 &B = C.BackBuffer();
  for (auto [X, Y] : {std::pair{0, 0}, {9, 0}, {0, 9}, {9, 9}}) EXPECT_EQ(B.Pixel(X, Y), ColorToPixel(0)) << X << Y;
  // The middle of the top edge lies on the circle and gets the pure frame colour, unlike the
  // corners, which keep the black background.
  EXPECT_EQ(B.Pixel(5, 0), ColorToPixel(0xFFFFFF));
  EXPECT_EQ(B.Pixel(0, 5), ColorToPixel(0xFFFFFF));
  EXPECT_EQ(B.Pixel(1, 1), ColorToPixel(0x7F7F7F));  // the mean of black and the frame
  EXPECT_EQ(B.Pixel(5, 5), ColorToPixel(0));

  S.bordertype = btNormal;
  S.border = {2, 2, 2, 2};
  // Left and top get different colours, so a swapped side would show. The border is 2 pixels wide,
  // which leaves (5, 5) to the background.
  S.brderCol = {0x0000FF, 0x00FF00, 0x0000FF, 0x00FF00};
  C.ScreenBox().SetBoxStyle(S);
  C.Repaint();
  EXPECT_EQ(B.Pixel(5, 0), ColorToPixel(0x00FF00));  // top
  EXPECT_EQ(B.Pixel(0, 5), ColorToPixel(0x0000FF));  // left
  EXPECT_EQ(B.Pixel(5, 5), ColorToPixel(0));
}

TEST(VisualFramework, AReleaseThreePixelsAwayIsNoClick) {
  TVisualControl C;
  C.SetSize(50, 50);
  // Only the address matters: it stands in as the band's parent object, and nothing reads the
  // value.
  int Marker = 0;
  auto *Band = new TVisBoxColor(&Marker, 0xFF0000);
  Band->AddToBox(&C.ScreenBox());
  Band->SetPosition(10, 10, 20, 20);
  std::vector<std::pair<TMouseEType, TVisualObj *>> Events;
  C.FOnMouseEvent = [&](TVisualControl *, TVisualObj *VO, int, int, TMouseEType K) { Events.push_back({K, VO}); };
  C.MouseDown(15, 15);
  // Two pixels off on both axes still makes a click, so three events arrive: the press, the
  // release and the click last.
  C.MouseUp(17, 17);
  ASSERT_EQ(Events.size(), 3u);
  EXPECT_EQ(Events[0], std::make_pair(metDown, static_cast<TVisualObj *>(Band)));
  EXPECT_EQ(Events[2].first, metClick);
  Events.clear();
  C.MouseDown(15, 15);
  // Three pixels to the right is too far: the release is the last event and no click follows.
  C.MouseUp(18, 15);
  ASSERT_EQ(Events.size(), 2u);
  EXPECT_EQ(Events[1].first, metUp);
  // Outside every object the box itself is found.
  EXPECT_EQ(C.ScreenBox().LocateObj(45, 45, true), &C.ScreenBox());
}

// A ruler of ten inches at 96 pixels per inch, with one-inch margins at both ends. The size is set
// first because the right band is placed back from the ruler's end. The handler captures this, so
// the object has to stay where it was built.
struct TopRuler {
  TopRuler() {
    R.SetSize(960, 16);
    R.SetPtinInch(96);
    R.SetPosLeftInch(96, 1);
    R.SetPosRightInch(96, 1);
    R.FOnChange = [this](TRulerAbstract *) { ++Changes; };
  }
  TRulerTop R;
  int Changes = 0;
};

TEST(PreviewRulers, OneInchMarginsAre96PixelBandsAtTheirEnds) {
  TopRuler T;
  auto *L = static_cast<TScrollerColorBox *>(T.R.FScrollers[0].get());
  auto *Rt = static_cast<TScrollerColorBox *>(T.R.FScrollers[1].get());
  EXPECT_EQ(L->PosReal, 96);
  EXPECT_EQ(Rt->PosReal, 96);
  EXPECT_EQ(L->box->Left, 0);
  EXPECT_EQ(L->box->Width, 96);
  EXPECT_EQ(Rt->box->Left, 960 - 96);
  T.R.Repaint();
  // The left band covers pixels 0 to 95, so 95 is the last blue one and 96 is already background;
  // the right band starts at 864.
  EXPECT_EQ(T.R.BackBuffer().Pixel(95, 8), ColorToPixel(0xFF0000));
  EXPECT_EQ(T.R.BackBuffer().Pixel(96, 8), ColorToPixel(0xFFFFFF));
  EXPECT_EQ(T.R.BackBuffer().Pixel(960 - 96, 8), ColorToPixel(0xFF0000));
}

TEST(PreviewRulers, TheLeftMarkerStopsAnInchBeforeTheRightOneAndAtOnePixel) {
  TopRuler T;
  // 50 lies inside the left band (0 to 95), so the press finds that marker and starts its drag.
  T.R.MouseDown(50, 8);
  EXPECT_TRUE(T.R.Dragging());
  EXPECT_EQ(T.R.Cursor(), 1);
  T.R.MouseMove(900, 8);
  // The right band starts at 864; one inch before it is 768.
  EXPECT_EQ(T.R.FScrollers[0]->PosReal, 768);
  EXPECT_EQ(T.R.GuideLine(), 768);
  // The pointer may leave the ruler during a drag; the edge is held at 1, so the band never
  // vanishes and can be gripped again.
  T.R.MouseMove(-40, 8);
  EXPECT_EQ(T.R.FScrollers[0]->PosReal, 1);
  T.R.MouseMove(192, 8);
  T.R.MouseUp(192, 8);
  EXPECT_FALSE(T.R.Dragging());
  EXPECT_EQ(T.Changes, 1);
  // The release turns 192 pixels into 192 / 96 = 2 inches.
  EXPECT_DOUBLE_EQ(T.R.GetPosInchLeft(), 2.0);
  // The right marker may not come within an inch of the left one either.
  T.R.MouseDown(900, 8);
  T.R.MouseMove(100, 8);
  // The left edge is now at 192, so the right edge stops at 192 + 96 = 288 and its band is the
  // remaining 672 pixels.
  EXPECT_EQ(T.R.FScrollers[1]->PosReal, 960 - 288);
  T.R.MouseUp(100, 8);
}

TEST(PreviewRulers, EscapeRestoresTheBandWithoutAChange) {
  TopRuler T;
  T.R.MouseDown(50, 8);
  T.R.MouseMove(300, 8);
  EXPECT_EQ(T.R.FScrollers[0]->PosReal, 300);
  T.R.EscapePressed();
  EXPECT_FALSE(T.R.Dragging());
  EXPECT_EQ(T.R.FScrollers[0]->PosReal, 96);
  EXPECT_EQ(static_cast<TScrollerColorBox *>(T.R.FScrollers[0].get())->box->Width, 96);
  // The drag has already ended, so this late release must neither commit a margin nor fire
  // FOnChange.
  T.R.MouseUp(300, 8);
  EXPECT_EQ(T.Changes, 0);
  EXPECT_DOUBLE_EQ(T.R.GetPosInchLeft(), 1.0);
}

TEST(PreviewRulers, AResizeLaysTheMarkersOutWhenItsMessageArrives) {
  SetMainThread();
  TopRuler T;
  int Shown = 0;
  T.R.FOnInvalidate = [&] { ++Shown; };
  auto *Right = static_cast<TScrollerColorBox *>(T.R.FScrollers[1].get());
  T.R.SetSize(800, 16);
  T.R.SetSize(600, 16);
  // The band measured from the end still stands where the old size put it.
  EXPECT_EQ(Right->box->Left, 960 - 96);
  // Reset so that only repaints caused by the delivered messages are counted.
  Shown = 0;
  ProcessMessages();
  EXPECT_EQ(Right->box->Left, 600 - 96);
  EXPECT_EQ(Right->box->Width, 96);
  EXPECT_EQ(T.R.BackBuffer().Pixel(600 - 96, 8), ColorToPixel(0xFF0000));
  EXPECT_EQ(T.R.BackBuffer().Pixel(600 - 97, 8), ColorToPixel(0xFFFFFF));
  EXPECT_GT(Shown, 0);
  // Placing the ruler lays the markers out at once.
  T.R.ClackSizes(0, 500, 16);
  EXPECT_EQ(Right->box->Left, 500 - 96);
  // ClackSizes resized the control too; a message still waiting from that must leave the finished
  // layout as it is.
  ProcessMessages();
  EXPECT_EQ(Right->box->Left, 500 - 96);
}

TEST(PreviewRulers, AScaleChangeKeepsTheInches) {
  TopRuler T;
  T.R.SetPosLeftInch(96, 0.75);
  T.R.SetPtinInch(50);
  EXPECT_DOUBLE_EQ(T.R.GetPosInchLeft(), 0.75);
  // 0.75 inch at 50 pixels per inch is 37.5, and lround rounds halves away from zero.
  EXPECT_EQ(T.R.FScrollers[0]->PosReal, 38);  // 37.5 rounded
  EXPECT_EQ(T.R.FScrollers[1]->PosReal, 50);
  TRulerLeft Left;
  Left.SetSize(16, 600);
  Left.SetPosTopInch(60, 1.5);
  Left.SetPosBottomInch(60, 0.5);
  auto *Bottom = static_cast<TScrollerColorBox *>(Left.FScrollers[1].get());
  // Half an inch at 60 pixels per inch is a band of 30, measured up from the bottom: 600 - 30 =
  // 570.
  EXPECT_EQ(Bottom->box->Top, 570);
  EXPECT_EQ(Bottom->box->Height, 30);
  EXPECT_EQ(Left.FScrollers[0]->GetCursor(), 2);
}

}  // namespace
}  // namespace prnvis
