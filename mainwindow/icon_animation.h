#pragma once
// The mail-icon animation of the main window: while unread mail is there and
// the workplace option "IconAni" is on, a timer of 200 ms steps the window's
// and the tray's icon through four frames, 0, 1, 2, 3, 2, 1, 0 and so on;
// when the unread mail is gone (or the option is turned off) the timer stops
// and the program's own icon comes back. The window drives it: it tells the
// unread sum after every change and calls Tick from its timer, and the
// actions show the frames. Main thread.

#include <cstdint>
#include <functional>
#include <utility>

struct TMailIconAnimationActions {
  // Starts (true, before the first frame shows) or stops (false) the
  // window's animation timer.
  std::function<void(bool Run)> SetTimer = [](bool) {};
  // Shows frame 0 to 3 as the window's and the tray's icon.
  std::function<void(int Frame)> ShowFrame = [](int) {};
  // Gives the window and the tray their static icons back.
  std::function<void()> ShowStatic = [] {};
};

class TMailIconAnimation {
public:
  static constexpr std::uint32_t kInterval = 200;  // milliseconds between frames
  static constexpr int kFrameCount = 4;

  explicit TMailIconAnimation(TMailIconAnimationActions Actions) : fActions(std::move(Actions)) {}
  // The unread sum changed: a positive sum with the option on starts the
  // animation at frame 0; a sum of 0 or the option off stops it.
  void UnreadChanged(int Unread, bool Enabled);
  // One tick of the timer: the next frame, or the stop when the option was
  // turned off meanwhile.
  void Tick(bool Enabled);
  bool Running() const { return fRunning; }
  int Frame() const { return fFrame; }

private:
  void Stop();
  TMailIconAnimationActions fActions;
  bool fRunning = false;
  int fFrame = 0, fStep = 1;
};
