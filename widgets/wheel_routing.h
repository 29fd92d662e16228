#pragma once
// The arithmetic of routing the mouse wheel to the control under the
// pointer: which scroll bar a window's ranges let the wheel move, and the
// accumulator that turns wheel rotation (120 units a notch; fine wheels send
// less) into line or page steps.

#include <vector>

// A window's scroll bar as the wheel sees it: whether it has one, and its range.
struct TWheelScrollRange {
  bool Available = false;
  int Min = 0, Max = 0;
};

enum TWheelScrollBar { wsbVertical, wsbHorizontal };
enum TWheelScrollCode { wscLineUp, wscLineDown, wscPageUp, wscPageDown };

// The marker: a control with this tag is the wheel's target whenever it lies directly under the pointer.
constexpr int kWheelTargetTag = 88991122;

// Whether the wheel scrolls a window with these bars. A window with an empty
// vertical range, or without a vertical bar, scrolls horizontally when its
// horizontal range is not empty (Bar becomes wsbHorizontal), else not at
// all; otherwise it scrolls vertically.
bool CanScrollWindow(const TWheelScrollRange &Horizontal, const TWheelScrollRange &Vertical, TWheelScrollBar &Bar);

class TWheelAccumulator {
public:
  // Adds one wheel message's Delta; for every full notch gathered, the steps
  // to post: LinesPerNotch line steps, or one page step when LinesPerNotch is
  // negative (a screen at a time), none for 0. Rotation away from the user
  // (positive) scrolls up. The remainder waits for the next message.
  std::vector<TWheelScrollCode> Steps(int Delta, int LinesPerNotch);
  int Pending() const { return FWheelAccumulator; }

private:
  int FWheelAccumulator = 0;
};
