#include "addrbook/grid_type_ahead.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The type-ahead over a grid of names, with a timer the test runs out by hand.
struct TFakeGrid {
  std::set<std::u16string> Prefixes{u"A", u"AN", u"ANN", u"B"};
  std::vector<std::u16string> Searched;
  bool TimerRuns = false;
  TGridTypeAhead T;
  TFakeGrid() {
    T.Search = [this](const std::u16string &S) {
      Searched.push_back(S);
      return Prefixes.count(S) > 0;
    };
    T.StartTimer = [this](std::uint32_t Ms) {
      EXPECT_EQ(Ms, TGridTypeAhead::kDelayMs);
      TimerRuns = true;
    };
    T.StopTimer = [this] { TimerRuns = false; };
  }
  void Type(const std::u16string &Keys) {
    for (char16_t k : Keys) EXPECT_TRUE(T.KeyPress(k));
  }
};

TEST(GridTypeAhead, ATextNoContactMatchesFallsBackToTheLastOneThatDid) {
  TFakeGrid g;
  g.Type(u"AN");
  ASSERT_TRUE(g.TimerRuns);
  g.T.TimerFired();
  EXPECT_EQ(g.T.Text(), u"AN");
  EXPECT_EQ(g.Searched, (std::vector<std::u16string>{u"AN"})) << "the newest text first, and it matched";
  EXPECT_FALSE(g.TimerRuns);
  // "ANX" and "ANXY" match nothing: the text goes back to "AN", searched no further back.
  g.Searched.clear();
  g.Type(u"XY");
  g.T.TimerFired();
  EXPECT_EQ(g.T.Text(), u"AN");
  EXPECT_EQ(g.Searched, (std::vector<std::u16string>{u"ANXY", u"ANX"}));
  // Typing goes on from the text that matched.
  g.Type(u"N");
  g.T.TimerFired();
  EXPECT_EQ(g.T.Text(), u"ANN");
}

TEST(GridTypeAhead, BackspaceShortensTheTextAndAnEmptyTextStopsTheTimer) {
  TFakeGrid g;
  g.Type(u"B");
  EXPECT_TRUE(g.T.KeyPress(8));
  EXPECT_EQ(g.T.Text(), u"");
  EXPECT_FALSE(g.TimerRuns);
  g.T.TimerFired();
  EXPECT_TRUE(g.Searched.empty()) << "no step is left";
  EXPECT_FALSE(g.T.KeyPress(u' ')) << "a blank is not taken";
  EXPECT_FALSE(g.T.KeyPress(13));
}

}  // namespace
