#include "widgets/gauge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "widgets/bezier_outlines.h"

namespace {

TEST(Gauge, PercentAndClampingOfTheRange) {
  TPellamGaugeCore G;
  G.SetMaxValue(0);
  EXPECT_EQ(G.PercentDone(), 0) << "minimum and maximum 0";
  EXPECT_EQ(GaugePercentText(G.PercentDone()), u"0%");
  G.SetMaxValue(200);
  G.SetProgress(500, 0);
  EXPECT_EQ(G.Progress(), 200) << "beyond the maximum shows the maximum";
  EXPECT_EQ(G.PercentDone(), 100);
  G.SetMinValue(50);
  G.SetProgress(-5, 0);
  EXPECT_EQ(G.Progress(), 50) << "below the minimum shows the minimum";
  G.SetProgress(99.6L, 0);
  EXPECT_EQ(G.PercentDone(), 33) << "round(49.6) of 150";
  EXPECT_THROW(G.SetMinValue(300), EInvalidOperation);
  EXPECT_THROW(G.SetMaxValue(10), EInvalidOperation);
  EXPECT_EQ(G.MinValue(), 50);
  EXPECT_EQ(G.MaxValue(), 200);
  try {
    G.SetMaxValue(10);
  } catch (const EInvalidOperation &E) {
    EXPECT_EQ(E.Message(), u"Value must be between 51 and 2147483647");
  }
}

TEST(Gauge, RepaintsOnlyWhenThePercentageChanges) {
  TPellamGaugeCore G;
  G.SetMaxValue(1000);
  int Refreshed = 0;
  G.OnRefresh = [&] { ++Refreshed; };
  G.SetProgress(5, 0);
  EXPECT_EQ(Refreshed, 0) << "still 0 %";
  G.SetProgress(15, 0);
  EXPECT_EQ(Refreshed, 1);
}

TEST(Gauge, AnimationSpreadsEachChangeOverTheTimeSinceThePreviousWrite) {
  TPellamGaugeCore G;
  G.SetAnimated(true);
  std::uint32_t Now = 10000;
  G.SetProgress(50, Now);
  EXPECT_TRUE(G.AnimTimerSet());
  EXPECT_EQ(G.AnimStepSize(), 0.5L) << "5 s at most since the start";
  for (int i = 0; i < 100; ++i) G.Tick();
  EXPECT_EQ(G.Progress(), 50);
  EXPECT_FALSE(G.Tick()) << "at the target nothing moves";
  Now += 1000;
  G.SetProgress(100, Now);
  EXPECT_EQ(G.AnimStepSize(), 2.5L);
  G.Tick();
  EXPECT_EQ(G.Progress(), 52.5L);
  for (int i = 0; i < 19; ++i) G.Tick();
  EXPECT_EQ(G.Progress(), 100);
  Now += 20;  // less than 50 ms: taken as 50
  G.SetProgress(30, Now);
  EXPECT_EQ(G.Progress(), 0) << "a lower value restarts from the minimum";
  EXPECT_EQ(G.AnimStepSize(), 30);
  G.SetAnimated(false);
  EXPECT_FALSE(G.AnimTimerSet());
}

TEST(Gauge, ClassicFillsAndThePieEnd) {
  // A 201-pixel client with a single border: r spans 1..199.
  const TRect R{1, 1, 200, 19};
  EXPECT_EQ(ClassicBarFill(R, 50, false), (TRect{1, 1, 100, 19})) << "columns 1 to 99";
  EXPECT_TRUE(ClassicBarFill(R, 0, false).IsEmpty());
  EXPECT_EQ(ClassicBarFill(R, 100, false).Right, 200);
  const TRect V{1, 1, 19, 200};
  EXPECT_EQ(ClassicBarFill(V, 50, true), (TRect{1, 100, 19, 200}));
  EXPECT_EQ(ClassicBarFill(V, 100, true).Top, 1) << "the top line stays";
  EXPECT_EQ(StyledBarFill(TRect{0, 0, 100, 10}, 25, 0, 100), (TRect{0, 0, 25, 10}));
  EXPECT_TRUE(StyledBarFill(TRect{0, 0, 100, 10}, 0, 0, 100).IsEmpty());
  EXPECT_EQ(ClassicPieEnd(25, 100, 100), (TCanvasPoint{100, 50})) << "3 o'clock";
  EXPECT_EQ(ClassicPieEnd(50, 100, 100), (TCanvasPoint{50, 100}));
  EXPECT_EQ(ClassicPieEnd(100, 100, 100), (TCanvasPoint{50, 0}));
}

TEST(Gauge, SizeTextsWithTheUsersSeparators) {
  EXPECT_EQ(ClassicSizeText(1536, u'.', u','), u"1.5K");
  EXPECT_EQ(ClassicSizeText(3145728, u'.', u','), u"3.0M");
  EXPECT_EQ(ClassicSizeText(1536, u',', u'.'), u"1,5K");
  EXPECT_EQ(ClassicSizeText(5LL << 30, u'.', u','), u"5.0G");
  EXPECT_EQ(ClassicSizeText(1023 * 1024, u'.', u','), u"1,023.0K");
  EXPECT_EQ(PieSizeText(1536, u'.', u','), u"1.5K");
  EXPECT_EQ(PieSizeText(500 * 1024, u'.', u','), u"500K");
  EXPECT_EQ(PieSizeText(3145728, u'.', u','), u"3.0M");
  EXPECT_EQ(PieSizeText(3LL << 30, u'.', u','), u"3.0G");
}

TEST(BezierOutlines, TheEllipsesThirteenPoints) {
  const TFixedRect R{0, 0, 100 * FixedOne, 50 * FixedOne};
  const auto P = EllipseBezierPoints(R);
  ASSERT_EQ(P.size(), 13u);
  const TFixed E = static_cast<TFixed>(std::trunc(100.0 * FixedOne * 0.2761423749153967));
  const TFixed F = static_cast<TFixed>(std::trunc(50.0 * FixedOne * 0.2761423749153967));
  const TFixed CX = 50 * FixedOne, CY = 25 * FixedOne, W = 100 * FixedOne, H = 50 * FixedOne;
  const std::vector<TFixedPoint> Expected = {{0, CY},      {0, CY - F},  {CX - E, 0}, {CX, 0},     {CX + E, 0},
                                             {W, CY - F},  {W, CY},      {W, CY + F}, {CX + E, H}, {CX, H},
                                             {CX - E, H},  {0, CY + F},  {0, CY}};
  EXPECT_EQ(P, Expected);
}

TEST(BezierOutlines, SectorSegmentsAndTheirClosingLine) {
  const TFixedPoint C{50 * FixedOne, 50 * FixedOne};
  const TFixed Rad = 40 * FixedOne;
  // A quarter: one segment, then the straight segment to the centre.
  const auto Q = SectorBezierPoints(C, Rad, Rad, 0, std::numbers::pi / 2);
  ASSERT_EQ(Q.size(), 7u);
  const double D = std::numbers::pi / 4, K = (1 - std::cos(D)) * 4 / 3 / std::sin(D);
  EXPECT_EQ(Q[0], (TFixedPoint{90 * FixedOne, 50 * FixedOne}));
  EXPECT_EQ(Q[1], (TFixedPoint{90 * FixedOne, static_cast<TFixed>(std::lround(C.Y - Rad * K))}));
  EXPECT_EQ(Q[2], (TFixedPoint{static_cast<TFixed>(std::lround(C.X + Rad * K)), 10 * FixedOne}));
  EXPECT_EQ(Q[3], (TFixedPoint{50 * FixedOne, 10 * FixedOne}));
  EXPECT_EQ(Q[4], Q[3]);
  EXPECT_EQ(Q[5], C);
  EXPECT_EQ(Q[6], C);
  // Three quarters span more than pi: halved into two segments.
  EXPECT_EQ(SectorBezierPoints(C, Rad, Rad, 0, 1.5 * std::numbers::pi).size(), 10u);
  // Too short to see: nothing.
  EXPECT_TRUE(SectorBezierPoints(C, Rad, Rad, 0, 1e-9).empty());
}

TEST(BezierOutlines, FlatteningKeepsThePolygonOnTheBitmap) {
  const TFixedRect R{10 * FixedOne, 10 * FixedOne, 90 * FixedOne, 90 * FixedOne};
  const auto Polygon = FlattenBezier(EllipseBezierPoints(R), 100, 100);
  ASSERT_GT(Polygon.size(), 40u);
  for (std::size_t i = 1; i < Polygon.size(); ++i) {
    const double X = Polygon[i].X / double(FixedOne) - 50, Y = Polygon[i].Y / double(FixedOne) - 50;
    EXPECT_NEAR(std::hypot(X, Y), 40, 0.2);
    const auto Step = std::abs(Polygon[i].X - Polygon[i - 1].X) + std::abs(Polygon[i].Y - Polygon[i - 1].Y);
    EXPECT_LE(Step, 2 * FixedOne);
  }
  EXPECT_TRUE(FlattenBezier({{0, 0}, {1, 1}}, 100, 100).empty()) << "not 1 + 3n points";
  const TFixedRect Away{200 * FixedOne, 0, 300 * FixedOne, 50 * FixedOne};
  EXPECT_TRUE(FlattenBezier(EllipseBezierPoints(Away), 100, 100).empty()) << "wholly right of the bitmap";
}

}  // namespace
