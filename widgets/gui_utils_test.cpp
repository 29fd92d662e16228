// The scroll-bar cache, the search-box states, stored tree positions and the
// placement rules of a window, without a display.

#include "widgets/gui_utils.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/support/recording_canvas.h"

namespace {

// The same glyph is drawn in states 2 to 5, so entry 3 of the canvas belongs to state 5. Fading
// comes from the opacity handed to the canvas, and the opaque pixel of that last bitmap still has
// alpha 0xFF.
TEST(ButtonGlyphTest, EachStateHasItsOpacityAndDisabledIsGrey) {
  TBitmap32 glyph(2, 1);
  glyph.Pixel(0, 0) = 0xFFFF0000u;  // opaque red
  glyph.Pixel(1, 0) = 0x00000000u;  // transparent
  TRecordingCanvas canvas;
  for (int state : {2, 3, 4, 5}) DrawBitmap32State(canvas, 1, 2, glyph, state);
  EXPECT_EQ(canvas.Calls, (std::vector<std::string>{"Bitmap 1,2 2x1 opacity 255", "Bitmap 1,2 2x1 opacity 192",
                                                    "Bitmap 1,2 2x1 opacity 128", "Bitmap 1,2 2x1 opacity 96"}));
  const std::uint32_t grey = canvas.Bitmaps[3].Pixel(0, 0);
  EXPECT_EQ(grey >> 24, 0xFFu);
  // Grey means that red, green and blue are equal; the exact shade is left open.
  EXPECT_EQ((grey >> 16) & 0xFF, grey & 0xFF);
  EXPECT_EQ((grey >> 8) & 0xFF, grey & 0xFF);
  // The transparent pixel must come through the grey conversion with neither colour nor alpha.
  EXPECT_EQ(canvas.Bitmaps[3].Pixel(1, 0), 0u);
}

struct TSentInfo {
  bool Vertical;
  TScrollInfo Info;
};

class TRecordingBars : public TScrollBarTarget {
public:
  std::vector<TSentInfo> Sent;
  // Keeps the requests in order of arrival and drops the third argument, so the tests check only
  // the bar and its values.
  void SetScrollInfo(bool Vertical, const TScrollInfo &Info, bool) override { Sent.push_back({Vertical, Info}); }
};

// The steps build on one another: two requests at first, none on a repeat, one for the new
// position and two more after the reset, five in all.
TEST(ScrollDataTest, OnlyChangesAreSent) {
  TScrollData data;
  TRecordingBars bars;
  data.V.rMax = 99;
  data.V.rPage = 10;
  data.V.rPos = 5;
  data.V.ForceShow = true;
  EXPECT_TRUE(ApplyScrollData(data, bars));
  // The horizontal bar's first request equals nothing applied yet, so it goes too.
  ASSERT_EQ(bars.Sent.size(), 2u);
  const TScrollInfo &v = bars.Sent[1].Info;
  EXPECT_TRUE(bars.Sent[1].Vertical);
  // ForceShow adds sifDisableNoScroll to the range, page and position of a first request.
  EXPECT_EQ(v.Mask, TScrollInfo::sifRange | TScrollInfo::sifPage | TScrollInfo::sifPos | TScrollInfo::sifDisableNoScroll);
  EXPECT_EQ(v.Max, 99);
  EXPECT_EQ(v.Pos, 5);
  EXPECT_FALSE(ApplyScrollData(data, bars));
  EXPECT_EQ(bars.Sent.size(), 2u);
  data.V.rPos = 6;
  EXPECT_TRUE(ApplyScrollData(data, bars));
  ASSERT_EQ(bars.Sent.size(), 3u);
  // Only the position differs, so range and page stay out of the mask, and so does the ForceShow
  // flag although ForceShow is still set.
  EXPECT_EQ(bars.Sent[2].Info.Mask, TScrollInfo::sifPos);
  EXPECT_EQ(data.V.nCount, 2);
  // After a reset everything is sent again, the position included.
  ResetScrollData(data);
  EXPECT_TRUE(ApplyScrollData(data, bars));
  ASSERT_EQ(bars.Sent.size(), 5u);
  EXPECT_EQ(bars.Sent[4].Info.Mask & TScrollInfo::sifPos, unsigned(TScrollInfo::sifPos));
}

TEST(QSearchTest, FallsBackToTheLongestTextThatStillFinds) {
  // Each state owns the one before it, so the chain runs from the newest to the oldest: maix, mai,
  // ma, m.
  std::unique_ptr<TQSearching> states;
  for (const char16_t *text : {u"m", u"ma", u"mai", u"maix"})
    states = std::make_unique<TQSearching>(std::move(states), text, static_cast<int>(std::u16string(text).size()), 0);
  std::u16string box;
  std::vector<std::u16string> tried;
  // The first callback puts a state's text into the box and the second searches for what the box
  // holds, so showing has to come before finding.
  RunQSearch(
      states, [&](const TQSearching &S) { box = S.aText; },
      [&] {
        tried.push_back(box);
        // rfind from position 0 can match only at the start, which makes this a prefix test:
        // "maix" fails on "mail", "mai" passes and ends the search.
        return std::u16string(u"mail").rfind(box, 0) == 0;
      });
  EXPECT_EQ(box, u"mai");
  EXPECT_EQ(tried, (std::vector<std::u16string>{u"maix", u"mai"}));
  EXPECT_EQ(states, nullptr);
  // Nothing found: the oldest state stays.
  states = std::make_unique<TQSearching>(std::make_unique<TQSearching>(nullptr, u"x", 1, 0), u"xy", 2, 0);
  RunQSearch(states, [&](const TQSearching &S) { box = S.aText; }, [] { return false; });
  EXPECT_EQ(box, u"x");
}

// A tree of named nodes; its flat order is every node in pre-order.
class TNamedTree : public TTreePositionSource {
public:
  // Key 0 is the unseen top whose children are the first level; it does not appear in Flat.
  std::map<int, std::vector<int>> Kids;
  std::vector<int> Flat;
  const void *SelectedNode = nullptr;
  // P hands out addresses into this vector, so it must keep its size after construction, and ids
  // must lie in 0 to 99.
  std::vector<int> Ids;  // storage the node pointers point into

  explicit TNamedTree(std::map<int, std::vector<int>> K) : Kids(std::move(K)), Ids(100) {
    for (int i = 0; i < 100; ++i) Ids[static_cast<std::size_t>(i)] = i;
    Walk(0);
  }
  const void *P(int Id) const { return &Ids[static_cast<std::size_t>(Id)]; }
  int NodeCount() override { return static_cast<int>(Flat.size()); }
  const void *NodeAt(int Index) override { return P(Flat[static_cast<std::size_t>(Index)]); }
  int ChildCount(const void *Node) override { return static_cast<int>(Kids[Id(Node)].size()); }
  const void *Child(const void *Node, int Index) override { return P(Kids[Id(Node)][static_cast<std::size_t>(Index)]); }
  const void *Selected() override { return SelectedNode; }
  void Select(const void *Node) override { SelectedNode = Node; }

private:
  static int Id(const void *Node) { return *static_cast<const int *>(Node); }
  void Walk(int P) {
    // Kids[k] in the recursion may insert an empty entry for a leaf. std::map keeps references to
    // its other values valid then, so the loop over this vector can go on.
    for (int k : Kids[P]) {
      Flat.push_back(k);
      Walk(k);
    }
  }
};

TEST(TreePositionsTest, NodesBelowTheTopAreCountedOncePerAncestorWalk) {
  // 1 (2 (3)), 4: the walks are 1 2 3 | 2 3 | 3 | 4.
  TNamedTree tree({{0, {1, 4}}, {1, {2}}, {2, {3}}});
  // With nothing selected the position is 1, the same as for the first node.
  EXPECT_EQ(GetTreeSelectedPosition(tree), 1);
  // Node 4 stands at 7 because the walks from 1, 2 and 3 fill 3 + 2 + 1 positions before it. Nodes
  // 2 and 3 occur again at 4 to 6, but a selected node reports its first position.
  for (auto [id, position] : {std::pair{1, 1}, {2, 2}, {3, 3}, {4, 7}}) {
    tree.Select(tree.P(id));
    EXPECT_EQ(GetTreeSelectedPosition(tree), position) << id;
    tree.Select(nullptr);
    SelectTreeNodeByPosition(tree, position);
    EXPECT_EQ(tree.Selected(), tree.P(id));
  }
  tree.Select(nullptr);
  // The positions end at 7, so 50 names no node and the selection stays empty.
  SelectTreeNodeByPosition(tree, 50);
  EXPECT_EQ(tree.Selected(), nullptr);
}

class TFakeWindow : public TSizedWindow {
public:
  TWindowRect Rect{0, 0, 300, 200};
  std::vector<std::pair<TWindowRect, bool>> Placed;
  // The answer of the member PlaceFormRect; a placement is recorded whichever value it has.
  bool OnMonitor = true;
  int DesktopDefault = 0;
  bool Exists() const override { return true; }
  TWindowRect Bounds() const override { return Rect; }
  bool NormalRect(TWindowRect &R) const override {
    R = Rect;
    return true;
  }
  TWindowShowState State() const override { return wshNormal; }
  void SetState(TWindowShowState) override {}
  bool IsDialogStyle() const override { return false; }
  void LogicalDpi(std::int32_t &X, std::int32_t &Y) const override { X = Y = 96; }
  TWindowRect PrimaryWorkArea() const override { return {0, 0, 1024, 768}; }
  bool PlaceFormRect(const TWindowRect &R, bool UseSize) override {
    Placed.emplace_back(R, UseSize);
    return OnMonitor;
  }
  void SetDefaultMonitorDesktop() override { ++DesktopDefault; }
};

TEST(PlaceFormTest, OnlyBothCoordinatesBelowMinusTenThousandCountAsUnset) {
  TFakeWindow w;
  EXPECT_FALSE(PlaceFormRect(w, -20000, -10001, 100, 100));
  EXPECT_TRUE(w.Placed.empty());
  EXPECT_TRUE(PlaceFormRect(w, -20000, 500, 100, 120));
  ASSERT_EQ(w.Placed.size(), 1u);
  // The free function takes the height before the width: 100, 120 arrive as width 120 and height
  // 100. One coordinate below the limit is still a real position.
  EXPECT_EQ(w.Placed[0].first, (TWindowRect{-20000, 500, 120, 100}));
  EXPECT_TRUE(w.Placed[0].second);
  EXPECT_EQ(w.DesktopDefault, 1);
  // Without a size the form keeps its own.
  EXPECT_TRUE(PlaceFormAt(w, 40, 50));
  // The rectangle carries the window's present size, and the false flag beside it says not to
  // apply it.
  EXPECT_EQ(w.Placed[1].first, (TWindowRect{40, 50, 300, 200}));
  EXPECT_FALSE(w.Placed[1].second);
  w.OnMonitor = false;
  // The window's refusal is passed on as the result.
  EXPECT_FALSE(PlaceFormRect(w, 5000, 5000, 100, 100));
  EXPECT_EQ(w.DesktopDefault, 2);
}

}  // namespace
