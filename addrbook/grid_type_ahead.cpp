#include "addrbook/grid_type_ahead.h"

bool TGridTypeAhead::KeyPress(char16_t Key) {
  if (Key == 8) {
    if (!fText.empty()) fText.pop_back();
  } else if (Key > 32) {
    fText += Key;
  } else {
    return false;
  }
  Changed();
  return true;
}

void TGridTypeAhead::Changed() {
  if (fText.empty()) {
    if (StopTimer) StopTimer();
    fPending.clear();
    return;
  }
  fPending.push_back(fText);
  if (StartTimer) StartTimer(kDelayMs);
}

void TGridTypeAhead::TimerFired() {
  if (StopTimer) StopTimer();
  if (fPending.empty()) return;
  bool matched = false;
  while (!fPending.empty() && !matched) {
    const std::u16string text = fPending.back();
    fPending.pop_back();
    if (Search && Search(text)) {
      fText = fLastMatched = text;
      matched = true;
    }
  }
  fPending.clear();
  if (!matched) fText = fLastMatched;
}
