#pragma once
// The return of the keyboard focus to the main window's panes: another
// window asks for it with message 3184 when it goes, and a timer of 500 ms
// then gives the focus to the viewer's shown part, or to the message list
// when the viewer cannot take it, as soon as no control of the window has
// the focus; it stops once a control has it. The window drives it (Start on
// the message, Tick from its timer) and the hooks reach its panes. Main thread.

#include <cstdint>
#include <functional>
#include <utility>

// Sent (posted) to the main window by a window that gives the focus back.
inline constexpr std::uint32_t WM_MAIN_RETURN_FOCUS = 3184;

struct TFocusReturnHooks {
  // Whether a control of the main window has the keyboard focus.
  std::function<bool()> ControlActive = [] { return true; };
  // Whether the viewer's shown part (the list) can take the focus, and the
  // calls that give it.
  std::function<bool()> ViewerCanFocus = [] { return false; };
  std::function<void()> FocusViewer = [] {};
  std::function<bool()> ListCanFocus = [] { return false; };
  std::function<void()> FocusList = [] {};
  // Starts (true) or stops (false) the window's timer.
  std::function<void(bool Run)> SetTimer = [](bool) {};
};

class TFocusReturn {
public:
  static constexpr std::uint32_t kInterval = 500;  // milliseconds

  explicit TFocusReturn(TFocusReturnHooks Hooks) : fHooks(std::move(Hooks)) {}
  // The message arrived: the timer runs (again) from now.
  void Start();
  // One tick of the timer.
  void Tick();
  void Stop();
  bool Running() const { return fRunning; }

private:
  TFocusReturnHooks fHooks;
  bool fRunning = false;
};
