#include "mainwindow/focus_return.h"

void TFocusReturn::Start() {
  fRunning = true;
  fHooks.SetTimer(true);
}

void TFocusReturn::Tick() {
  if (!fRunning) return;
  if (!fHooks.ControlActive()) {
    if (fHooks.ViewerCanFocus())
      fHooks.FocusViewer();
    else if (fHooks.ListCanFocus())
      fHooks.FocusList();
  }
  // A control that has the focus (whichever took it) ends the wait.
  if (fHooks.ControlActive()) Stop();
}

void TFocusReturn::Stop() {
  if (!fRunning) return;
  fRunning = false;
  fHooks.SetTimer(false);
}
