/*
 * Checks the pane layout through its public calls, with no widgets involved. The layout tests
 * build a TPaneLayout with splitters 4 thick, set the client size and then the split mode, and
 * compare exact rectangles. Others go on to drag splitters, resize, hide the viewer or feed in
 * stored records, and look at which sizes survive. The expected numbers hang together: docked
 * pane, splitter and filling pane add up to their container, as in 350 + 4 + 346 = 700.
 */
#include "mainwindow/pane_layout.h"

#include <gtest/gtest.h>

#include "foundation/little_endian.h"

// Rectangles print as {left,top,width,height} in failures.
void PrintTo(const TPaneRect &R, std::ostream *Os) {
  *Os << "{" << R.Left << "," << R.Top << "," << R.Width << "," << R.Height << "}";
}

namespace {

// A split mode and the layout expected of it. The parents are listed because rectangles are
// relative to them: in mode 0 the viewer's top is 0 although it starts 354 down the window.
struct TModeCase {
  int Mode;
  // MPanel, BottomPanel, TreePanel, list, viewer, Split1, Split2 in their parents' coordinates.
  TPaneRect Rects[kMainPaneCount];
  TMainPane TreeParent, ListParent, ViewerParent;
};

TEST(PaneLayout, EachSplitModeDividesA1000By700ClientByItsRatios) {
  const TModeCase cases[] = {
      {0,
       {{0, 0, 1000, 350}, {0, 354, 1000, 346}, {0, 0, 300, 350}, {304, 0, 696, 350}, {0, 0, 1000, 346},
        {300, 0, 4, 350}, {0, 350, 1000, 4}},
       mpMPanel, mpMPanel, mpBottomPanel},
      {1,
       {{0, 0, 667, 700}, {671, 0, 329, 700}, {0, 0, 334, 700}, {338, 0, 329, 700}, {0, 0, 329, 700},
        {334, 0, 4, 700}, {667, 0, 4, 700}},
       mpMPanel, mpMPanel, mpBottomPanel},
      {2,
       {{0, 0, 333, 700}, {337, 0, 663, 700}, {0, 0, 333, 700}, {0, 0, 663, 280}, {0, 284, 663, 416},
        {333, 0, 4, 700}, {0, 280, 663, 4}},
       mpMPanel, mpBottomPanel, mpBottomPanel},
      {3,
       {{0, 0, 571, 700}, {575, 0, 425, 700}, {0, 0, 571, 280}, {0, 284, 571, 416}, {0, 0, 425, 700},
        {0, 280, 571, 4}, {571, 0, 4, 700}},
       mpMPanel, mpMPanel, mpBottomPanel},
      {4,
       {{0, 0, 1000, 400}, {0, 404, 1000, 296}, {0, 0, 1000, 160}, {0, 164, 1000, 236}, {0, 0, 1000, 296},
        {0, 160, 1000, 4}, {0, 400, 1000, 4}},
       mpMPanel, mpMPanel, mpBottomPanel},
      // The viewer on the left; the list above the tree on the right.
      {5,
       {{575, 0, 425, 700}, {0, 0, 571, 700}, {0, 424, 425, 276}, {0, 0, 425, 420}, {0, 0, 571, 700},
        {0, 420, 425, 4}, {571, 0, 4, 700}},
       mpMPanel, mpMPanel, mpBottomPanel},
      {6,
       {{0, 0, 1000, 233}, {0, 237, 1000, 463}, {0, 0, 400, 463}, {0, 0, 1000, 233}, {404, 0, 596, 463},
        {0, 233, 1000, 4}, {400, 0, 4, 463}},
       mpBottomPanel, mpMPanel, mpBottomPanel},
  };
  // Mode 0 is also requested as 7 and as -3, because a value outside 0 to 6 must both lay out and
  // be reported as 0.
  for (const TModeCase &c : cases)
    for (int asMode : {c.Mode, c.Mode == 0 ? 7 : c.Mode, c.Mode == 0 ? -3 : c.Mode}) {
      SCOPED_TRACE("mode " + std::to_string(asMode));
      TPaneLayout L(4);
      L.SetClientSize(1000, 700);
      L.SetSplitMode(asMode);
      EXPECT_EQ(L.SplitMode(), c.Mode);
      for (int p = 0; p < kMainPaneCount; ++p) {
        SCOPED_TRACE("pane " + std::to_string(p));
        EXPECT_EQ(L.Bounds(static_cast<TMainPane>(p)), c.Rects[p]);
        EXPECT_TRUE(L.Visible(static_cast<TMainPane>(p)));
      }
      EXPECT_EQ(L.Parent(mpTreePanel), c.TreeParent);
      EXPECT_EQ(L.Parent(mpMsgList), c.ListParent);
      EXPECT_EQ(L.Parent(mpViewer), c.ViewerParent);
      EXPECT_EQ(L.Parent(mpMPanel), mpWindow);
    }
}

TEST(PaneLayout, AResizeKeepsTheDockedPanesAndTheFillingOneTakesTheRest) {
  TPaneLayout L(4);
  L.SetClientSize(1000, 700);
  L.SetSplitMode(0);
  L.SetClientSize(1200, 900);
  EXPECT_EQ(L.Bounds(mpMPanel), (TPaneRect{0, 0, 1200, 350}));
  // BottomPanel gets 900 - 350 - 4 = 546, and the viewer fills it.
  EXPECT_EQ(L.Bounds(mpViewer), (TPaneRect{0, 0, 1200, 546}));
  EXPECT_EQ(L.WindowBounds(mpViewer), (TPaneRect{0, 354, 1200, 546}));
  EXPECT_EQ(L.Bounds(mpTreePanel), (TPaneRect{0, 0, 300, 350}));
  // A dragged splitter sizes its docked pane, within the limits.
  L.MoveSplitter(mpSplit2, 500);
  EXPECT_EQ(L.Bounds(mpMPanel).Height, 500);
  L.MoveSplitter(mpSplit2, 5000);
  // The default MinSize of 8 must remain below the splitter's 4, so the request for 5000 stops at
  // 888.
  EXPECT_EQ(L.Bounds(mpMPanel).Height, 900 - 4 - 8);
  L.SetSplitMode(5);
  L.MoveSplitter(mpSplit1, 600);  // the tree is docked at the bottom
  // The splitter covers 600 to 604 of a container 900 high, which leaves 900 - 604 = 296 for the
  // tree.
  EXPECT_EQ(L.Bounds(mpTreePanel), (TPaneRect{0, 604, L.Bounds(mpMPanel).Width, 296}));
}

TEST(PaneLayout, HidingAndShowingTheViewerRestoresTheFormerSizesUnlessSomethingChanged) {
  for (int mode = 0; mode <= 6; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    TPaneLayout L(4);
    L.SetClientSize(1000, 700);
    L.SetSplitMode(mode);
    // A size of the user's own, not the mode's default.
    L.MoveSplitter(mpSplit2, mode == 2 || mode == 6 ? 300 : 450);
    // Split2 borders the viewer or its container in each mode, so the drag above changed the very
    // size that hiding has to remember.
    const TPaneSizeRecord before = L.CurrentRecord();
    L.SetViewerVisible(false);
    EXPECT_FALSE(L.Visible(mpViewer));
    // The tree and the list took the viewer's place.
    auto area = [](const TPaneRect &R) { return R.Width * R.Height; };
    // Summed areas are compared because the pane that grows, and its direction, differ by mode.
    EXPECT_GT(area(L.Bounds(mpTreePanel)) + area(L.Bounds(mpMsgList)),
              area(before.Rects[mpTreePanel]) + area(before.Rects[mpMsgList]));
    L.SetViewerVisible(true);
    EXPECT_TRUE(L.Visible(mpViewer));
    for (int p = 0; p < 5; ++p) EXPECT_EQ(L.CurrentRecord().Rects[p], before.Rects[p]) << "pane " << p;
    EXPECT_TRUE(L.Visible(mpSplit2) || mode == 2);
  }
  // After a resize the defaults: half the window, half BottomPanel, 3/5 of BottomPanel.
  struct {
    int Mode;
    TMainPane Pane;
    bool Height;
    // Follows from the new 1000 by 800 client: 800 / 2 = 400, 1000 / 2 = 500 and 1000 * 3 / 5 =
    // 600.
    int Expected;
  } const after[] = {{0, mpMPanel, true, 400},   {4, mpMPanel, true, 400},    {1, mpMPanel, false, 500},
                     {3, mpMPanel, false, 500},  {5, mpBottomPanel, false, 500}, {2, mpMsgList, true, 400},
                     {6, mpViewer, false, 600}};
  for (const auto &a : after) {
    SCOPED_TRACE("after a resize, mode " + std::to_string(a.Mode));
    TPaneLayout L(4);
    L.SetClientSize(1000, 700);
    L.SetSplitMode(a.Mode);
    L.SetViewerVisible(false);
    // Only the height changes, yet the modes that split the width must drop their remembered sizes
    // too: mode 1 expects 500, not its earlier 667.
    L.SetClientSize(1000, 800);
    L.SetViewerVisible(true);
    const TPaneRect r = L.Bounds(a.Pane);
    EXPECT_EQ(a.Height ? r.Height : r.Width, a.Expected);
  }
  // After a mode change, the mode's own layout with the viewer hidden again.
  TPaneLayout L(4);
  L.SetClientSize(1000, 700);
  L.SetSplitMode(0);
  L.SetViewerVisible(false);
  L.SetSplitMode(4);
  EXPECT_FALSE(L.ViewerVisible());
  // BottomPanel holds nothing but the viewer in mode 4, so MPanel gets the full height while the
  // viewer is hidden.
  EXPECT_EQ(L.Bounds(mpMPanel), (TPaneRect{0, 0, 1000, 700}));
  L.SetViewerVisible(true);
  // Showing the viewer after a mode change gives half the window, 700 / 2 = 350, not the 400 that
  // mode 4 starts with.
  EXPECT_EQ(L.Bounds(mpMPanel).Height, 350);
}

TEST(PaneLayout, TheRecordIs116LittleEndianBytesAndABadOneLeavesTheLayout) {
  TPaneLayout L(4);
  L.SetClientSize(1000, 700);
  L.SetSplitMode(0);
  TPaneSizeRecord r = L.CurrentRecord();
  const std::string bytes = WritePaneRecord(r);
  ASSERT_EQ(bytes.size(), 116u);
  EXPECT_EQ(GetU32LE(bytes.data()), 0x19099091u);
  // Offset 24 skips the signature (4 bytes), MPanel's rectangle (16) and BottomPanel's Left (4).
  EXPECT_EQ(static_cast<std::int32_t>(GetU32LE(bytes.data() + 4 + 16 * 1 + 4)), 354);  // BottomPanel's top
  TPaneSizeRecord back;
  ASSERT_TRUE(ReadPaneRecord(bytes, back));
  for (int p = 0; p < 5; ++p) EXPECT_EQ(back.Rects[p], r.Rects[p]);

  // A stored record with other sizes is applied.
  r.Rects[mpMPanel].Height = 420;
  r.Rects[mpTreePanel].Width = 250;
  L.ApplyStoredSizes(WritePaneRecord(r));
  EXPECT_EQ(L.Bounds(mpMPanel).Height, 420);
  EXPECT_EQ(L.Bounds(mpTreePanel).Width, 250);
  // Taken from the layout, not from r, whose other rectangles are now stale: the list is 1000 -
  // 250 - 4 = 746 wide, while r still holds 696.
  const TPaneSizeRecord now = L.CurrentRecord();

  // Refused: a wrong signature, a short record, an empty or negative tree,
  // an empty MPanel (the rest applied, then the layout before taken back).
  std::string wrong = WritePaneRecord(r);
  PutU32LE(wrong.data(), 0x19099092u);
  TPaneSizeRecord emptyTree = r, negative = r, emptyMPanel = r;
  emptyTree.Rects[mpTreePanel] = TPaneRect();
  negative.Rects[mpViewer].Height = -5;
  emptyMPanel.Rects[mpMPanel] = TPaneRect();
  // The changed tree width shows whether the sizes applied before the refusal are really taken
  // back.
  emptyMPanel.Rects[mpTreePanel].Width = 100;
  for (const std::string &bad : {wrong, WritePaneRecord(r).substr(0, 100), WritePaneRecord(emptyTree),
                                 WritePaneRecord(negative), WritePaneRecord(emptyMPanel)}) {
    // The layout is not rebuilt between records, so each one must leave it exactly as it was.
    L.ApplyStoredSizes(bad);
    for (int p = 0; p < 5; ++p) EXPECT_EQ(L.CurrentRecord().Rects[p], now.Rects[p]) << "pane " << p;
  }
}

TEST(PaneLayout, MulDivRoundsToTheNearest) {
  EXPECT_EQ(MulDivRound(1000, 4, 6), 667);
  EXPECT_EQ(MulDivRound(1000, 3, 9), 333);
  EXPECT_EQ(MulDivRound(667, 2, 4), 334);
  // -2.5 becomes -3: halves round away from zero.
  EXPECT_EQ(MulDivRound(-10, 1, 4), -3);
  // A zero divisor answers -1 instead of dividing.
  EXPECT_EQ(MulDivRound(5, 1, 0), -1);
}

}  // namespace
