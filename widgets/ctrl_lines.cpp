/*
 * Fits rows and columns of controls to the main control's client width. The controller passes
 * PerformAlignment on to its lines, which read the current geometry and write back new positions.
 */
#include "widgets/ctrl_lines.h"

#include <algorithm>

void TCtrlLine::AddControls(std::initializer_list<TLineControl *> Ctrls) {
  fCtrls.insert(fCtrls.end(), Ctrls.begin(), Ctrls.end());
}

int TVertCtrlLine::AvailableWidth() const {
  if (!fMainCtrl) return 0;
  return std::max(0, fMainCtrl->ClientWidth() - fRightSpace);
}

void TVertCtrlLine::PerformAlignment() {
  const int w = AvailableWidth();
  // 0 stands for no main control or one no wider than the margin; the controls then keep their
  // geometry.
  if (w == 0) return;
  for (TLineControl *c : fCtrls) c->SetWidth(w - c->Left());
}

void THorzSimpleCtrlLine::SetResizeControlIndex(int V) {
  // Checked against the controls added so far, so AddControls has to come first.
  if (V >= 0 && V < static_cast<int>(fCtrls.size())) fResizeControlIndex = V;
}

void THorzSimpleCtrlLine::PerformAlignment() {
  const int w = AvailableWidth();
  if (w == 0 || fCtrls.empty()) return;
  const int n = static_cast<int>(fCtrls.size());
  if (fResizeControlIndex < 0 || fResizeControlIndex >= n) return;
  TLineControl *r = fCtrls[static_cast<std::size_t>(fResizeControlIndex)];
  TLineControl *last = fCtrls.back();
  const int left = r->Left();
  int width;
  if (fResizeControlIndex < n - 1) {
    // From the resized control's right edge to the row's: with an edit at 72, 150 wide, and a row
    // ending at 392, tail is 170; w = 432 then gives the edit 432 - 72 - 170 = 190.
    const int tail = (last->Left() + last->Width()) - (left + r->Width());
    width = w - left - tail;
  } else {
    width = w - left;
  }
  width = std::max(width, last->MinWidth());
  const int delta = width - r->Width();
  if (delta == 0) return;
  r->SetWidth(width);
  for (int i = fResizeControlIndex + 1; i < n; ++i) {
    TLineControl *c = fCtrls[static_cast<std::size_t>(i)];
    c->SetLeft(c->Left() + delta);
  }
}

TCtrlLinesController::~TCtrlLinesController() {
  if (fOwnsItems)
    for (TCtrlLine *l : fLines) delete l;
}

void TCtrlLinesController::PerformAlignment() {
  for (TCtrlLine *l : fLines) l->PerformAlignment();
}
