/*
 * Works out where the main window opens, from its stored bounds and the work areas of the screens.
 * Stored bounds are fitted onto one work area, and unset ones give way to a default inset. The two
 * functions at the end adapt bounds and split mode to a screen's size.
 */
#include "mainwindow/main_form_placement.h"

#include <algorithm>

namespace {

std::int64_t Overlap(const TPaneRect &A, const TPaneRect &B) {
  const std::int64_t w = std::min<std::int64_t>(std::int64_t(A.Left) + A.Width, std::int64_t(B.Left) + B.Width) -
                         std::max(A.Left, B.Left);
  const std::int64_t h = std::min<std::int64_t>(std::int64_t(A.Top) + A.Height, std::int64_t(B.Top) + B.Height) -
                         std::max(A.Top, B.Top);
  // Both sides are tested, since two negative ones would multiply to a positive area.
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

TPaneRect KeepOnWorkArea(const TPaneRect &R, const std::vector<TPaneRect> &WorkAreas) {
  if (WorkAreas.empty()) return R;
  const TPaneRect *best = &WorkAreas.front();
  // Starting below zero lets the first area win even without overlap; ties keep the earlier area.
  std::int64_t most = -1;
  for (const TPaneRect &a : WorkAreas)
    if (Overlap(R, a) > most) {
      most = Overlap(R, a);
      best = &a;
    }
  TPaneRect r = R;
  r.Width = std::min(r.Width, best->Width);
  r.Height = std::min(r.Height, best->Height);
  // The size was cut to the area first, so the upper bound is never below the lower one, as clamp
  // requires. A width of 800 at left 1800 on an area from 0 to 1920 moves to 1120.
  r.Left = std::clamp<std::int64_t>(r.Left, best->Left, std::int64_t(best->Left) + best->Width - r.Width);
  r.Top = std::clamp<std::int64_t>(r.Top, best->Top, std::int64_t(best->Top) + best->Height - r.Height);
  return r;
}

TMainFormPlacement PlaceMainForm(const TStoredPlacement &Stored, const TPaneRect &WorkArea,
                                 const std::vector<TPaneRect> &WorkAreas, bool ForMailLink) {
  TMainFormPlacement p;
  const bool unset = Stored.Left < kUnsetPlacement || Stored.Top < kUnsetPlacement || Stored.Width < 1 ||
                     Stored.Height < 1;
  if (unset) {
    p.Centred = true;
    p.SplitMode = WorkArea.Width <= 1024 ? 0 : 2;
    p.Bounds = {WorkArea.Left + 20, WorkArea.Top + 20, std::max(1, WorkArea.Width - 40),
                std::max(1, WorkArea.Height - 40)};
  } else {
    p.Bounds = KeepOnWorkArea({Stored.Left, Stored.Top, Stored.Width, Stored.Height},
                              WorkAreas.empty() ? std::vector<TPaneRect>{WorkArea} : WorkAreas);
  }
  // A mail link start overrides the maximised state, while the stored flag is still passed on
  // below.
  p.State = ForMailLink ? mfsMinimized : Stored.Maximized ? mfsMaximized : mfsNormal;
  p.Maximized = Stored.Maximized;
  return p;
}

TPaneRect ScaleToScreen(const TPaneRect &R, std::int32_t OldWidth, std::int32_t OldHeight, std::int32_t NewWidth,
                        std::int32_t NewHeight) {
  if (OldWidth <= 0 || OldHeight <= 0) return R;
  return {MulDivRound(R.Left, NewWidth, OldWidth), MulDivRound(R.Top, NewHeight, OldHeight),
          MulDivRound(R.Width, NewWidth, OldWidth), MulDivRound(R.Height, NewHeight, OldHeight)};
}

std::int32_t SplitModeForScreen(std::int32_t Stored, std::int32_t ScreenWidth, std::int32_t ScreenHeight) {
  if (Stored >= 0) return Stored;
  if (ScreenHeight >= ScreenWidth) return 0;
  // Integer division drops the fraction, so 1366 x 768 also counts as 16:9: 1366 * 9 / 16 gives
  // 768.
  if (ScreenHeight == ScreenWidth * 9 / 16) return 1;
  return 2;
}
