#include "widgets/wheel_routing.h"

#include <gtest/gtest.h>

namespace {

using Codes = std::vector<TWheelScrollCode>;

TEST(WheelRouting, NotchesBecomeLinesOrPages) {
  TWheelAccumulator A;
  EXPECT_EQ(A.Steps(120, 3), (Codes{wscLineUp, wscLineUp, wscLineUp}));
  EXPECT_EQ(A.Steps(-120, 3), (Codes{wscLineDown, wscLineDown, wscLineDown}));
  EXPECT_EQ(A.Steps(-120, -1), (Codes{wscPageDown}));
  EXPECT_EQ(A.Steps(240, -1), (Codes{wscPageUp, wscPageUp}));
  EXPECT_EQ(A.Steps(120, 0), Codes{});
  EXPECT_EQ(A.Pending(), 0);
}

TEST(WheelRouting, FineWheelsScrollOnceANotchIsGathered) {
  TWheelAccumulator A;
  EXPECT_EQ(A.Steps(40, 3), Codes{});
  EXPECT_EQ(A.Steps(40, 3), Codes{});
  EXPECT_EQ(A.Steps(40, 3), (Codes{wscLineUp, wscLineUp, wscLineUp}));
  // The remainder keeps its sign across a change of direction.
  EXPECT_EQ(A.Steps(50, 1), Codes{});
  EXPECT_EQ(A.Steps(-200, 1), (Codes{wscLineDown}));
  EXPECT_EQ(A.Pending(), -30);
}

TEST(WheelRouting, TheRangesChooseTheBar) {
  struct Case {
    TWheelScrollRange H, V;
    bool Scrolls;
    TWheelScrollBar Bar;
  } Cases[] = {
      {{true, 0, 0}, {true, 0, 50}, true, wsbVertical},
      {{true, 0, 80}, {true, 0, 0}, true, wsbHorizontal},   // only a horizontal range
      {{true, 0, 0}, {true, 0, 0}, false, wsbVertical},     // neither
      {{false, 0, 0}, {false, 0, 0}, false, wsbVertical},   // no bars
      {{true, 0, 80}, {false, 0, 0}, true, wsbHorizontal},  // a horizontal bar alone
  };
  for (const Case &C : Cases) {
    TWheelScrollBar Bar = wsbVertical;
    EXPECT_EQ(CanScrollWindow(C.H, C.V, Bar), C.Scrolls);
    EXPECT_EQ(Bar, C.Bar);
  }
}

}  // namespace
