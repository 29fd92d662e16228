#pragma once
// Where the main window opens: the stored rectangle kept on a screen's work
// area, or without one the work area less a 20-pixel margin with the split
// mode chosen by the work area's width; the window state at start; and the
// split mode that stands for a stored negative one.

#include <cstdint>
#include <vector>

#include "mainwindow/pane_layout.h"

// The window's size store (values of its screen profile from this base).
constexpr int kMainFormSizeBase = 1000;
// A stored left or top below this counts as unset.
constexpr std::int32_t kUnsetPlacement = -2147483646;

struct TStoredPlacement {
  std::int32_t Left = INT32_MIN, Top = INT32_MIN, Width = 0, Height = 0;
  bool Maximized = false;
};

enum TMainFormState : std::uint8_t { mfsNormal, mfsMinimized, mfsMaximized };

struct TMainFormPlacement {
  TPaneRect Bounds;
  bool Centred = false;          // no stored bounds: the new ones are to be stored
  std::int32_t SplitMode = -1;   // the mode the default bounds choose; -1: keep the stored one
  TMainFormState State = mfsNormal;
  bool Maximized = false;        // the stored flag, kept for the restore of a window started minimised
};

// WorkArea: the work area of the primary screen; WorkAreas: those of every
// screen (the stored rectangle is kept on the one it overlaps most). ForMailLink:
// the program was started for a mail link.
TMainFormPlacement PlaceMainForm(const TStoredPlacement &Stored, const TPaneRect &WorkArea,
                                 const std::vector<TPaneRect> &WorkAreas, bool ForMailLink);
// R moved (and shrunk when it is larger) onto the work area it overlaps most.
TPaneRect KeepOnWorkArea(const TPaneRect &R, const std::vector<TPaneRect> &WorkAreas);
// R scaled from a screen of OldWidth x OldHeight to one of NewWidth x NewHeight.
TPaneRect ScaleToScreen(const TPaneRect &R, std::int32_t OldWidth, std::int32_t OldHeight, std::int32_t NewWidth,
                        std::int32_t NewHeight);
// The split mode kept in a screen profile is the mode + 10 (0 there: none kept).
constexpr std::int32_t kProfileSplitModeOffset = 10;
// A stored split mode below 0 by the screen's proportions: 0 when the screen
// is at least as high as wide, 1 when its height is width × 9 / 16, else 2.
std::int32_t SplitModeForScreen(std::int32_t Stored, std::int32_t ScreenWidth, std::int32_t ScreenHeight);
