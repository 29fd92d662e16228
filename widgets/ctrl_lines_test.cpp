/*
 * Drives the lines with plain boxes in place of widgets. Each test lays out a dialog and its
 * controls by numbers, aligns them once or again after widening the dialog, and compares the
 * resulting edges and widths.
 */
#include "widgets/ctrl_lines.h"

#include <gtest/gtest.h>

namespace {

// Keeps its geometry in public fields, so a test can widen the dialog by changing W; ClientWidth
// equals W because a box has no frame.
struct TBox : TLineControl {
  TBox(int L, int W, int Min = 0) : L(L), W(W), Min(Min) {}
  int Left() const override { return L; }
  int Width() const override { return W; }
  void SetLeft(int V) override { L = V; }
  void SetWidth(int V) override { W = V; }
  int MinWidth() const override { return Min; }
  int ClientWidth() const override { return W; }
  int L, W, Min;
};

}  // namespace

TEST(CtrlLines, AMainControlNarrowerThanItsMarginDoesNothing) {
  // 8 - 10 would be negative; the width is held at 0, and both kinds of line leave the controls
  // alone.
  TBox dialog(0, 8), edit(2, 50), button(60, 20);
  TVertCtrlLine col(&dialog, 10);
  col.AddControls({&edit});
  col.PerformAlignment();
  THorzSimpleCtrlLine row(&dialog, 10);
  row.AddControls({&edit, &button});
  row.PerformAlignment();
  EXPECT_EQ(edit.W, 50);
  EXPECT_EQ(button.L, 60);
}

TEST(CtrlLines, AColumnLinesUpEveryRightEdge) {
  TBox dialog(0, 300), a(10, 50), b(40, 100);
  TVertCtrlLine col(&dialog, 20);
  col.AddControls({&a, &b});
  col.PerformAlignment();
  // 300 less the margin of 20; the left edges stay, so the widths become 270 and 240.
  EXPECT_EQ(a.L + a.W, 280);
  EXPECT_EQ(b.L + b.W, 280);
}

TEST(CtrlLines, ARowWidensItsResizingControlAndMovesThoseRightOfIt) {
  // An edit and a button; a label, an edit and two buttons.
  {
    TBox dialog(0, 300), edit(8, 200), button(212, 80);
    THorzSimpleCtrlLine row(&dialog, 8);
    row.AddControls({&edit, &button});
    // The button ends at 212 + 80 = 292, which is 300 - 8 already, so the change is 0.
    row.PerformAlignment();  // already lined up: nothing changes
    EXPECT_EQ(edit.W, 200);
    dialog.W += 40;
    row.PerformAlignment();
    EXPECT_EQ(edit.W, 240);
    EXPECT_EQ(button.L, 252);
    EXPECT_EQ(button.W, 80);
  }
  {
    TBox dialog(0, 400), label(8, 60), edit(72, 150), ok(226, 80), cancel(310, 82);
    THorzSimpleCtrlLine row(&dialog, 8);
    row.AddControls({&label, &edit, &ok, &cancel});
    row.SetResizeControlIndex(1);
    // The row ended at 392 = 400 - 8; the 40 extra go to the edit, and both buttons move by 40
    // with their gap kept.
    dialog.W += 40;
    row.PerformAlignment();
    EXPECT_EQ(label.W, 60);
    EXPECT_EQ(edit.W, 190);
    EXPECT_EQ(ok.L, 266);
    EXPECT_EQ(cancel.L, 350);
    EXPECT_EQ(cancel.L + cancel.W, 432);
  }
}

TEST(CtrlLines, TheLastControlAloneTakesTheRestButNotBelowItsMinimum) {
  TBox dialog(0, 100), label(8, 40), edit(52, 30, 60);
  THorzSimpleCtrlLine row(&dialog, 8);
  row.AddControls({&label, &edit});
  row.SetResizeControlIndex(1);
  row.PerformAlignment();
  EXPECT_EQ(edit.W, 60);  // 100 - 8 - 52 = 40 is below the minimum
}

TEST(CtrlLines, AResizeIndexOutsideTheRowKeepsTheSetting) {
  TBox dialog(0, 100), a(0, 10), b(20, 10);
  THorzSimpleCtrlLine row(&dialog, 0);
  row.AddControls({&a, &b});
  row.SetResizeControlIndex(1);
  // 2 is one past the last index of this row of two.
  for (int bad : {2, -1, 99}) {
    row.SetResizeControlIndex(bad);
    EXPECT_EQ(row.ResizeControlIndex(), 1) << bad;
  }
}

TEST(CtrlLines, TheControllerAlignsEveryLineAndFreesThoseItOwns) {
  TBox dialog(0, 200), a(0, 10), b(0, 10);
  // Created with true, the controller deletes both lines when it goes out of scope; that is why
  // they come from new and are not deleted here.
  TCtrlLinesController c(true);
  auto *l1 = new TVertCtrlLine(&dialog, 0);
  l1->AddControls({&a});
  auto *l2 = new TVertCtrlLine(&dialog, 50);
  l2->AddControls({&b});
  c.Add(l1);
  c.Add(l2);
  c.PerformAlignment();
  EXPECT_EQ(a.W, 200);
  EXPECT_EQ(b.W, 150);
}
