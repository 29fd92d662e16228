// The spin edit's values: the range and its absence, the step, the typed
// text's validation and what leaving the control makes of it, and the
// auto-repeat schedule of a held button.

#include "widgets/spin_edit_values.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SpinEditValues, WithBothLimitsZeroAnyIntegerIsKeptAndANonNumberReadsAsZero) {
  TSpinEditValues S;
  for (std::int32_t V : {-50000, 0, 7, 2000000000}) {
    S.SetValue(V);
    EXPECT_EQ(S.Value(), V);
  }
  S.SetText(u"abc");
  EXPECT_EQ(S.Value(), 0);
  std::int32_t V = -1;
  S.SetText(u"-12");
  EXPECT_TRUE(S.ValidateText(V));
  EXPECT_EQ(V, -12);
}

TEST(SpinEditValues, AMinimumOverTheMaximumMovesBothAndTheValue) {
  TSpinEditValues S;
  S.SetMaxValue(5);
  S.SetMinValue(10);
  EXPECT_EQ(S.MinValue(), 10);
  EXPECT_EQ(S.MaxValue(), 10);
  EXPECT_EQ(S.Text(), u"10");
  // And a maximum under the minimum.
  TSpinEditValues T;
  T.SetMinValue(-3);
  T.SetMaxValue(-8);
  EXPECT_EQ(T.MinValue(), -8);
  EXPECT_EQ(T.Value(), -8);
}

TEST(SpinEditValues, StepIsBoundedByTheRangeAndAtLeastOne) {
  TSpinEditValues S;
  S.SetMaxValue(20);
  struct {
    std::int32_t Set, Got;
  } Cases[] = {{50, 20}, {0, 1}, {-4, 1}, {5, 5}};
  for (const auto &C : Cases) {
    S.SetStep(C.Set);
    EXPECT_EQ(S.Step(), C.Got) << C.Set;
  }
  S.SetStep(5);
  S.SetValue(18);
  S.IncValue(false);
  EXPECT_EQ(S.Value(), 20);  // clamped
  S.IncValue(true);
  EXPECT_EQ(S.Value(), 15);
}

TEST(SpinEditValues, TypedTextIsRedUntilItIsCanonicalAndLeavingMakesItSo) {
  struct {
    const char16_t *Typed;
    bool Valid;
    const char16_t *AfterLeaving;
  } Cases[] = {{u"007", false, u"7"}, {u"99", false, u"10"}, {u"4", true, u"4"}, {u" 5 ", true, u"5"}, {u"0", false, u"1"}};
  for (const auto &C : Cases) {
    TSpinEditValues S;
    S.SetMaxValue(10);
    S.SetMinValue(1);
    S.SetValue(3);
    S.FocusGained();
    S.SetText(C.Typed);
    std::int32_t V = 0;
    EXPECT_EQ(S.ValidateText(V), C.Valid) << std::string(C.Typed, C.Typed + 3);
    S.FocusLost();
    EXPECT_EQ(S.Text(), C.AfterLeaving);
  }
  // A text that is no number falls back to the value the control had when it got the focus.
  TSpinEditValues S;
  S.SetMaxValue(10);
  S.SetValue(6);
  S.FocusGained();
  S.SetText(u"x");
  S.FocusLost();
  EXPECT_EQ(S.Text(), u"6");
}

TEST(SpinEditValues, OnlyControlCharactersAndDigitsMayBeTyped) {
  EXPECT_TRUE(TSpinEditValues::AcceptsChar(u'7'));
  EXPECT_TRUE(TSpinEditValues::AcceptsChar(u'\b'));
  EXPECT_FALSE(TSpinEditValues::AcceptsChar(u'-'));
  EXPECT_FALSE(TSpinEditValues::AcceptsChar(u'a'));
}

TEST(SpinRepeat, AHeldButtonAcceleratesFrom500To250To150ThenEvery100Ms) {
  TSpinRepeat R;
  std::vector<int> Intervals{R.Start()};
  for (int i = 0; i < 2 + 4 + 8 + 3; ++i) Intervals.push_back(R.Tick());
  // Ticks 1-2 come 500 ms apart, 3-6 250 ms, 7-14 150 ms, then 100 ms.
  std::vector<int> Want{500, 500};
  Want.insert(Want.end(), 4, 250);
  Want.insert(Want.end(), 8, 150);
  Want.insert(Want.end(), 4, 100);
  EXPECT_EQ(Intervals, Want);
  EXPECT_EQ(R.Stage(), 4);
}

}  // namespace
