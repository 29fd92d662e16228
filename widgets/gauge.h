#pragma once
// The progress gauge without its window: a 64-bit range, the value shown
// (animated towards each new value on a 50 ms tick when asked), its
// percentage, the fill rectangles of the bars and the end point of the
// classic pie, and the texts: the percentage or the maximum as a size. The
// widget (widgets/ui/pellam_gauge.h) paints what this computes.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/canvas.h"
#include "foundation/exceptions.h"

PELLAM_EXCEPTION_CLASS(EInvalidOperation, Exception);

enum TPellamGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };

class TPellamGaugeCore {
public:
  std::int64_t MinValue() const { return FMinValue; }
  std::int64_t MaxValue() const { return FMaxValue; }
  // A minimum above the maximum (a maximum below the minimum) raises
  // EInvalidOperation "Value must be between ..." and keeps the range; the
  // value is kept within the new range.
  void SetMinValue(std::int64_t V);
  void SetMaxValue(std::int64_t V);
  long double Progress() const { return FCurValue; }
  // Writes the value, clamped into the range, at NowMs of a monotonic clock.
  // Animated, the value moves on each Tick towards it, spread over the time
  // since the previous write (50 ms to 5 s); a lower value restarts from the minimum.
  void SetProgress(long double V, std::uint32_t NowMs);
  // How far the value has come, 0..100 (0 for an empty range).
  int PercentDone() const;
  bool Animated() const { return FAnimated; }
  void SetAnimated(bool V);
  // The 50 ms animation tick; true when the value moved.
  bool Tick();
  // Whether the animation timer should run.
  bool AnimTimerSet() const { return FAnimTimerSet; }
  long double AnimTarget() const { return FAnimTarget; }
  long double AnimStepSize() const { return FAnimStepSize; }

  // The gauge must repaint.
  std::function<void()> OnRefresh;

private:
  void Refresh() {
    if (OnRefresh) OnRefresh();
  }
  std::int64_t FMinValue = 0, FMaxValue = 100;
  long double FCurValue = 0;
  bool FAnimated = false;
  long double FAnimTarget = 0, FAnimInterval = 0;
  int FAnimSteps = 0;
  long double FAnimStepSize = 0;
  bool FAnimTimerSet = false;
  std::uint32_t FLastTickCount = 0;
};

// The fill of the classic bar in r (the client area less the frame):
// horizontal from the left, vertical from the bottom; empty at 0 %.
TRect ClassicBarFill(const TRect &R, int PercentDone, bool Vertical);
// The fill of the styled bar in r: from the left to the value's share.
TRect StyledBarFill(const TRect &R, long double Value, std::int64_t Min, std::int64_t Max);
// The end of the classic pie's done part on the box W x H: the pie runs from
// there counter-clockwise to the top centre, so the done part grows clockwise from 12 o'clock.
TCanvasPoint ClassicPieEnd(int PercentDone, int W, int H);

// The texts, with the user's decimal and thousands separators: "50%", and the
// maximum as a size ("1.5K", "3.0M") of the classic text and of the styled pie.
std::u16string GaugePercentText(int PercentDone);
std::u16string ClassicSizeText(std::int64_t Max, char16_t Decimal, char16_t Thousands);
std::u16string PieSizeText(std::int64_t Max, char16_t Decimal, char16_t Thousands);
// A number with Digits decimals and thousands grouped.
std::u16string FormatNumber(long double V, int Digits, char16_t Decimal, char16_t Thousands);
