// The tree/list control's drop target: drags of rows of this process and of
// files from outside reach the control's drag handling with the right source
// and effect, a leave is one call at (-1000, -100), and only files are read.

#include "widgets/treeview/xtview_file_target.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drops the callback and never reports itself active, so nothing runs between the calls a test
// makes.
class TNoTimer : public IDropTimer {
public:
  void Start(std::uint32_t, std::function<void()>) override {}
  void Stop() override {}
  bool Active() const override { return false; }
};

// The defaulted comparison goes field by field, so two calls match only if Source is the very same
// object.
struct TCall {
  TObject *Source;
  int X, Y;
  int State;  // -1 for a drop
  bool operator==(const TCall &) const = default;
};

// Logs the calls in order of arrival and gives Accept as the answer to each drag-over, so a test
// can switch the control's consent between two moves.
class TControl : public IXTViewDropControl {
public:
  bool Accept = true;
  std::vector<TCall> Calls;
  void DragOver(TObject *Source, TDragPoint Point, TXTDragState State, bool &AAccept) override {
    Calls.push_back({Source, Point.X, Point.Y, State});
    AAccept = Accept;
  }
  void DragDrop(TObject *Source, TDragPoint Point) override { Calls.push_back({Source, Point.X, Point.Y, -1}); }
};

// Control stands before Target because Target keeps its address; destruction in reverse order then
// ends Target first. Rows needs no control behind it, as the target only passes the component on.
struct TFixture {
  TControl Control;
  TXTViewFileTarget Target{&Control, std::make_unique<TNoTimer>()};
  TXTViewDragComponent Rows{nullptr};
  TDropSource RowSource;
  TDropFileSource Files;
  TFixture() {
    RowSource.SetDataComponent(&Rows);
    Files.files = {u"/tmp/a.eml"};
  }
};

TEST(XTViewFileTarget, RowsOfAnotherListMoveOrCopyWithCtrl) {
  TFixture f;
  std::uint32_t effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  f.Target.DragEnter(&f.RowSource, 0, {5, 6}, effect);
  EXPECT_TRUE(f.Target.IsFromView());
  EXPECT_EQ(f.Target.SourceView(), &f.Rows);
  EXPECT_EQ(effect, DROPEFFECT_MOVE);
  // The effect is both input and output: the enter left MOVE in it, so the offered effects are set
  // again before the next stage.
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  f.Target.DragOver(kDragCtrl, {7, 8}, effect);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  f.Target.Drop(&f.RowSource, 0, {9, 10}, effect);
  // DoDrop returns for rows before it reaches the base class's drop.
  EXPECT_TRUE(f.Target.fFiles.empty());  // rows travel through the control's own drag state
  EXPECT_EQ(f.Control.Calls, (std::vector<TCall>{{&f.Rows, 5, 6, dsDragEnter},
                                                 {&f.Rows, 7, 8, dsDragMove},
                                                 {&f.Rows, 9, 10, -1}}));
}

TEST(XTViewFileTarget, FilesFromOutsideAreCopiedWhileTheControlAccepts) {
  TFixture f;
  std::uint32_t dropped = 0;
  f.Target.OnDrop = [&](TDropTarget *, unsigned, TDragPoint, std::uint32_t &) { dropped = f.Target.fFiles.size(); };
  std::uint32_t effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  f.Target.DragEnter(&f.Files, 0, {1, 1}, effect);
  EXPECT_FALSE(f.Target.IsFromView());
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  f.Control.Accept = false;
  f.Target.DragOver(0, {2, 2}, effect);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  f.Control.Accept = true;
  // Ctrl changes nothing for files: fIsFromView is false, so CalcDropEffect keeps the default
  // type's COPY.
  f.Target.DragOver(kDragCtrl, {2, 2}, effect);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  f.Target.Drop(&f.Files, 0, {3, 3}, effect);
  EXPECT_EQ(dropped, 1u);
  // One enter, two moves and one drop; the refused move was still reported to the control.
  ASSERT_EQ(f.Control.Calls.size(), 4u);
  EXPECT_EQ(f.Control.Calls.back(), (TCall{&f.Target, 3, 3, -1}));
}

TEST(XTViewFileTarget, TheOwnerChoosesTheEffectAndALeaveIsOneCall) {
  TFixture f;
  TObject *sender = nullptr;
  f.Target.OnGetDropEffectEx = [&](TObject *Sender, unsigned, std::uint32_t &Value) {
    sender = Sender;
    Value = DROPEFFECT_LINK;
  };
  std::uint32_t effect = DROPEFFECT_COPY;
  f.Target.DragEnter(&f.RowSource, kDragCtrl, {1, 1}, effect);
  // Without the handler, Ctrl on a drag of rows would have given COPY.
  EXPECT_EQ(effect, DROPEFFECT_LINK);
  EXPECT_EQ(sender, &f.Rows);
  f.Target.DragLeave();
  // The source is still the rows' component, because DoLeave reports the leave from the
  // fSourceView that the enter stored.
  EXPECT_EQ(f.Control.Calls.back(), (TCall{&f.Rows, -1000, -100, dsDragLeave}));
  EXPECT_EQ(f.Control.Calls.size(), 2u);
  EXPECT_FALSE(f.Target.IsFromView());
}

TEST(XTViewFileTarget, AComponentOfAnotherKindIsADragFromOutside) {
  TFixture f;
  // A plain TObject passes the process check but fails the dynamic_cast to TXTViewDragComponent,
  // so fSourceView stays null and the target names itself as the source.
  TObject other;
  TDropFileSource source;
  source.files = {u"/tmp/b.eml"};
  source.SetDataComponent(&other);
  std::uint32_t effect = DROPEFFECT_COPY;
  f.Target.DragEnter(&source, 0, {1, 1}, effect);
  EXPECT_FALSE(f.Target.IsFromView());
  EXPECT_EQ(f.Control.Calls.back().Source, &f.Target);
}

}  // namespace
