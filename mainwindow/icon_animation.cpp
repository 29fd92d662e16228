#include "mainwindow/icon_animation.h"

void TMailIconAnimation::UnreadChanged(int Unread, bool Enabled) {
  if (Unread <= 0 || !Enabled) {
    Stop();
    return;
  }
  if (fRunning) return;
  fRunning = true;
  fFrame = 0;
  fStep = 1;
  fActions.SetTimer(true);
  fActions.ShowFrame(fFrame);
}

void TMailIconAnimation::Tick(bool Enabled) {
  if (!fRunning) return;
  if (!Enabled) {
    Stop();
    return;
  }
  fFrame += fStep;
  if (fFrame <= 0) fStep = 1;
  if (fFrame >= kFrameCount - 1) fStep = -1;
  if (fFrame < 0) fFrame = 0;
  if (fFrame > kFrameCount - 1) fFrame = kFrameCount - 1;
  fActions.ShowFrame(fFrame);
}

void TMailIconAnimation::Stop() {
  if (!fRunning) return;
  fRunning = false;
  fFrame = 0;
  fActions.SetTimer(false);
  fActions.ShowStatic();
}
