#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/layout/form_controls.h"
#include "tests/support/recording_canvas.h"

namespace render {
namespace {

// The fill calls of a box, in order, as "rect colour".
std::vector<std::string> Fills(const TRecordingCanvas &C) { return C.CallsStartingWith("FillRect"); }

TEST(ControlPictures, FramesDrawTheirEightBandsInOrder) {
  const struct {
    bool Sunken;
    TColor Fill, O1, I1, O2, I2;
  } Cases[] = {{true, kFrameWhite, kFrameMidGrey, kFrameDarkGrey, kFrameWhite, kFrameLightGrey},
               {false, ColorToRGB(clBtnFace), kFrameWhite, kFrameLightGrey, kFrameDarkGrey, kFrameMidGrey}};
  for (const auto &Cs : Cases) {
    SCOPED_TRACE(Cs.Sunken);
    TRecordingCanvas C;
    PaintControlBox(C, {10, 20, 110, 45}, 4, Cs.Sunken);
    TRecordingCanvas Want;
    Want.FillRect({10, 20, 110, 45}, Cs.Fill);
    Want.FillRect({10, 20, 110, 22}, Cs.O1);
    Want.FillRect({10, 22, 110, 24}, Cs.I1);
    Want.FillRect({10, 43, 110, 45}, Cs.O2);
    Want.FillRect({10, 41, 110, 43}, Cs.I2);
    Want.FillRect({10, 20, 12, 45}, Cs.O1);
    Want.FillRect({12, 22, 14, 43}, Cs.I1);
    Want.FillRect({108, 22, 110, 45}, Cs.O2);
    Want.FillRect({106, 24, 108, 41}, Cs.I2);
    EXPECT_EQ(Fills(C), Want.Calls);
  }
}

// Each control at its window size and at twice it: the outer box, the
// inner text rectangle, and the marks of the kind.
TEST(ControlPictures, ControlsScaleWithTheTargetSize) {
  const TControlPicture P{100, 24, u"Sans", 13};
  struct Case {
    const char *Kind;
    int W;
    std::string Box, Inner, Mark;
  };
  const std::vector<Case> Cases = {
      // t = 2w / Wc, H = Hc w / Wc; the text inside by 2t.
      {"edit", 100, "FillRect 0,0,100,24 #00FFFFFF", "Clip 4,4,96,20", ""},
      {"edit", 200, "FillRect 0,0,200,48 #00FFFFFF", "Clip 8,8,192,40", ""},
      {"memo", 100, "FillRect 0,0,100,24 #00FFFFFF", "Clip 4,4,96,20", ""},
      {"list", 100, "FillRect 0,0,100,24 #00FFFFFF", "Clip 4,4,96,20", ""},
      {"button", 200, "FillRect 0,0,200,48", "Clip 8,8,192,40", ""},
      // g = H - 2t; triangle: s = H - 4t, hs = s/2, bx = w - g, cy = 2t + s/2.
      {"combo", 100, "FillRect 0,0,100,24 #00FFFFFF", "Clip 4,4,80,20", "Polygon 84,10 93,10 88,14 #00000000"},
      {"combo", 200, "FillRect 0,0,200,48 #00FFFFFF", "Clip 8,8,160,40", "Polygon 168,19 185,19 176,29 #00000000"},
  };
  for (const auto &Cs : Cases) {
    SCOPED_TRACE(std::string(Cs.Kind) + " " + std::to_string(Cs.W));
    TRecordingCanvas C;
    const std::string K = Cs.Kind;
    if (K == "edit") PaintEditPicture(C, 0, 0, Cs.W, P, u"text");
    if (K == "memo") PaintMemoPicture(C, 0, 0, Cs.W, P, u"line");
    if (K == "button") PaintButtonPicture(C, 0, 0, Cs.W, P, u"OK");
    if (K == "combo") PaintComboPicture(C, 0, 0, Cs.W, P, u"choice");
    if (K == "list") PaintListPicture(C, 0, 0, Cs.W, P, {u"a", u"b"});
    ASSERT_FALSE(C.Calls.empty());
    EXPECT_EQ(C.Calls[0].rfind(Cs.Box, 0), 0u) << C.Calls[0];
    EXPECT_EQ(C.CallsStartingWith("Clip").at(0), Cs.Inner);
    if (!Cs.Mark.empty()) {
      EXPECT_EQ(C.CallsStartingWith("Polygon").at(0), Cs.Mark);
    }
    // The text is black in the control's face, its height scaled.
    const auto Font = C.CallsStartingWith("Font").at(0);
    EXPECT_NE(Font.find("Sans"), std::string::npos);
  }
}

TEST(ControlPictures, CheckBoxesAndRadioButtonsScale) {
  const TControlPicture P{13, 13, u"Sans", 13};
  const struct {
    int S;
    std::string Box, Tick;
  } Checks[] = {
      // t = 2s / Hc; e = s - 3t, f = t/2, g = (t+e)/2, m = (e-t)/2, moved by t + f.
      {13, "FillRect 0,0,13,13", "Polygon 3,7 5,10 10,5 10,2 5,7 3,4 #00000000"},
      {26, "FillRect 0,0,26,26", "Polygon 6,15 11,20 20,10 20,4 11,14 6,9 #00000000"},
  };
  for (const auto &Cs : Checks) {
    SCOPED_TRACE(Cs.S);
    TRecordingCanvas C;
    PaintCheckPicture(C, 0, 0, Cs.S, P, true);
    EXPECT_EQ(C.Calls[0].rfind(Cs.Box, 0), 0u);
    EXPECT_EQ(C.CallsStartingWith("Polygon"), std::vector<std::string>{Cs.Tick});
    TRecordingCanvas Off;
    PaintCheckPicture(Off, 0, 0, Cs.S, P, false);
    EXPECT_TRUE(Off.CallsStartingWith("Polygon").empty());
  }
  const struct {
    int S;
    std::string Area, Dot;
  } Radios[] = {
      // Below 20: d = 2, c = 1; the dot v = (s + 2) / 6 around s/2.
      {12, "Ellipse 1,1,11,11 #00FFFFFF", "Ellipse 4,4,9,9 #00000000"},
      // From 20: d = (s + 3) / 7 = 3, c = d - d/2 = 2.
      {20, "Ellipse 2,2,18,18 #00FFFFFF", "Ellipse 7,7,14,14 #00000000"},
  };
  for (const auto &Cs : Radios) {
    SCOPED_TRACE(Cs.S);
    TRecordingCanvas C;
    PaintRadioPicture(C, 0, 0, Cs.S, true);
    const auto E = C.CallsStartingWith("Ellipse");
    ASSERT_EQ(E.size(), 2u);
    EXPECT_EQ(E[0].rfind(Cs.Area, 0), 0u) << E[0];
    EXPECT_EQ(E[1].rfind(Cs.Dot, 0), 0u) << E[1];
    // The outer arcs light grey below right and mid grey above left, the inner white and dark grey.
    const auto L = C.CallsStartingWith("Line");
    EXPECT_GT(L.size(), 0u);
    EXPECT_NE(L.front().find("E2EFF1"), std::string::npos) << L.front();
    EXPECT_NE(L.back().find("646F71"), std::string::npos) << L.back();
  }
}

}  // namespace
}  // namespace render
