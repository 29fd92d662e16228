#include "addrbook/progress_scale.h"

#include <gtest/gtest.h>

namespace {

// A bar that keeps what the updates set.
struct TBar {
  int Max = 100, Pos = 0, Sets = 0;
  void Apply(const TProgressScale::TBarChange &C) {
    if (C.SetMax) Max = C.Max, ++Sets;
    if (C.SetPos) Pos = C.Pos, ++Sets;
  }
};

TEST(ProgressScale, ATotalAbove14BitsHalvesBothValuesOnEveryUpdate) {
  TProgressScale S;
  TBar Bar;
  // 20000 exceeds 16383, and one shift gives 10000; the count 9999 then becomes 4999.
  S.SetTotal(20000);
  for (std::uint32_t Count : {0u, 1u, 3u, 9999u, 16384u, 19999u, 20000u}) {
    Bar.Apply(S.Update(Count));
    EXPECT_EQ(Bar.Max, 10000) << Count;
    EXPECT_EQ(Bar.Pos, static_cast<int>(Count / 2)) << Count;
  }
  EXPECT_EQ(S.Total(), 20000u);
  EXPECT_EQ(S.Current(), 20000u);
}

TEST(ProgressScale, TotalsUpTo16383PassUnscaledAndAnUnchangedValueIsNotSetAgain) {
  for (std::uint32_t Total : {1u, 500u, 16383u}) {
    TProgressScale S;
    TBar Bar;
    S.SetTotal(Total);
    Bar.Apply(S.Update(Total - 1));
    EXPECT_EQ(Bar.Max, static_cast<int>(Total));
    EXPECT_EQ(Bar.Pos, static_cast<int>(Total - 1));
    const int Sets = Bar.Sets;
    // The same count again must report no change, so Sets stays as it was.
    Bar.Apply(S.Update(Total - 1));
    EXPECT_EQ(Bar.Sets, Sets) << Total;
  }
}

}  // namespace
