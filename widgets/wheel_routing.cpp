#include "widgets/wheel_routing.h"

bool CanScrollWindow(const TWheelScrollRange &Horizontal, const TWheelScrollRange &Vertical, TWheelScrollBar &Bar) {
  // A window without a vertical bar counts as one with an empty vertical
  // range, so that its horizontal bar takes the wheel.
  if (!Vertical.Available || Vertical.Min == Vertical.Max) {
    if (Horizontal.Available && Horizontal.Min != Horizontal.Max) {
      Bar = wsbHorizontal;
      return true;
    }
    return false;
  }
  return true;
}

std::vector<TWheelScrollCode> TWheelAccumulator::Steps(int Delta, int LinesPerNotch) {
  std::vector<TWheelScrollCode> Out;
  FWheelAccumulator += Delta;
  while (FWheelAccumulator >= 120 || FWheelAccumulator <= -120) {
    const bool Up = FWheelAccumulator > 0;
    FWheelAccumulator += Up ? -120 : 120;
    if (LinesPerNotch < 0)
      Out.push_back(Up ? wscPageUp : wscPageDown);
    else
      for (int i = 0; i < LinesPerNotch; ++i) Out.push_back(Up ? wscLineUp : wscLineDown);
  }
  return Out;
}
