#pragma once
// A window for the display surface's tests: a recording canvas as the back
// buffer, timers and the clock driven by hand, scroll bars and cursor kept.

#include <map>
#include <memory>

#include "render/paint/display_surface.h"
#include "tests/support/recording_canvas.h"

namespace render {

class TFakeScreenWindow : public TScreenWindow {
public:
  int Width = 200, Height = 100;
  bool Shown = true, Ctrl = false;
  std::uint64_t Now = 5000;
  std::map<int, unsigned> Timers;  // running timers and their intervals
  std::vector<unsigned> TimerStarts;
  struct TBar {
    int Max = 0, Page = 0, Pos = 0;
    TScrollType Kind = stNone;
  } HBar, VBar;
  std::vector<TRect> Invalid;
  int CursorValue = 0;
  int Updates = 0;
  std::unique_ptr<TRecordingCanvas> Buffer;
  TFixedTextMeasurer FixedMeasurer;

  int ClientWidth() const override { return Width; }
  int ClientHeight() const override { return Height; }
  bool IsVisible() const override { return Shown; }
  TCanvas *BackBuffer() override { return Buffer.get(); }
  void ResizeBackBuffer(int, int, TColor) override { Buffer = std::make_unique<TRecordingCanvas>(); }
  TTextMeasurer &Measurer() override { return FixedMeasurer; }
  void Invalidate(const TRect &R) override { Invalid.push_back(R); }
  void UpdateNow() override { ++Updates; }
  void SetScrollBar(bool Vertical, int Max, int Page, int Pos, TScrollType Kind) override {
    (Vertical ? VBar : HBar) = {Max, Page, Pos, Kind};
  }
  int Cursor() const override { return CursorValue; }
  void SetCursor(int C) override { CursorValue = C; }
  void SetTimer(int Id, unsigned Ms) override {
    Timers[Id] = Ms;
    TimerStarts.push_back(Ms);
  }
  void KillTimer(int Id) override { Timers.erase(Id); }
  std::uint64_t TickCount() override { return Now; }
  bool CtrlDown() const override { return Ctrl; }

  std::vector<std::string> &Calls() { return Buffer->Calls; }
};

// A surface that records what it hands the viewer control.
class TTestScreen : public TDtdScreen {
public:
  explicit TTestScreen(TFakeScreenWindow &W) : TDtdScreen(&W) {}
  int Reloads = 0;
  std::vector<int> Zooms;
  std::vector<std::pair<WPARAM, LPARAM>> Settled;
  int CursorAnswer = 0;
  void ReloadDocument() override { ++Reloads; }
  void Zoom(bool Hi) override { Zooms.push_back(Hi ? 1 : -1); }
  LRESULT WndProc(std::uint32_t Msg, WPARAM WParam, LPARAM LParam) override {
    if (Msg == kMsgResizeSettled) Settled.emplace_back(WParam, LParam);
    if (Msg == kMsgPointerMoved) return CursorAnswer;
    return TDtdScreen::WndProc(Msg, WParam, LParam);
  }
};

// A format object for the tests' visual objects.
class TTestFormatObj : public TFormatObjBase {};

}  // namespace render
