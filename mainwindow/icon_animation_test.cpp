#include "mainwindow/icon_animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The animation with its actions written down: "timer on", "timer off",
// "frame N" and "static".
struct TRecordedAnimation {
  std::vector<std::string> Log;
  TMailIconAnimation A{TMailIconAnimationActions{
      [this](bool Run) { Log.push_back(Run ? "timer on" : "timer off"); },
      [this](int Frame) { Log.push_back("frame " + std::to_string(Frame)); },
      [this] { Log.push_back("static"); },
  }};
};

TEST(MailIconAnimation, UnreadMailStepsTheFramesUpAndDownUntilItIsGone) {
  TRecordedAnimation R;
  R.A.UnreadChanged(2, true);
  EXPECT_EQ(R.Log, (std::vector<std::string>{"timer on", "frame 0"}));
  EXPECT_TRUE(R.A.Running());
  R.Log.clear();
  for (int i = 0; i < 8; ++i) R.A.Tick(true);
  EXPECT_EQ(R.Log, (std::vector<std::string>{"frame 1", "frame 2", "frame 3", "frame 2", "frame 1", "frame 0",
                                             "frame 1", "frame 2"}));
  // More unread mail keeps the running animation where it is.
  R.Log.clear();
  R.A.UnreadChanged(5, true);
  EXPECT_TRUE(R.Log.empty());
  EXPECT_EQ(R.A.Frame(), 2);
  // Read all: the timer stops and the static icons come back, once.
  R.A.UnreadChanged(0, true);
  R.A.UnreadChanged(0, true);
  R.A.Tick(true);
  EXPECT_EQ(R.Log, (std::vector<std::string>{"timer off", "static"}));
  EXPECT_FALSE(R.A.Running());
  // New mail again starts over at frame 0.
  R.Log.clear();
  R.A.UnreadChanged(1, true);
  R.A.Tick(true);
  EXPECT_EQ(R.Log, (std::vector<std::string>{"timer on", "frame 0", "frame 1"}));
}

TEST(MailIconAnimation, TheOptionOffKeepsOrPutsTheIconStill) {
  struct Case {
    const char *What;
    bool OnAtStart;
    bool OffByTick;  // turned off while running: found by the next tick, else told with the unread sum
    std::vector<std::string> Log;
  } Cases[] = {
      {"off from the start", false, false, {}},
      {"turned off, seen by the timer", true, true, {"timer on", "frame 0", "frame 1", "timer off", "static"}},
      {"turned off, told with the unread sum", true, false,
       {"timer on", "frame 0", "frame 1", "timer off", "static"}},
  };
  for (const Case &C : Cases) {
    TRecordedAnimation R;
    R.A.UnreadChanged(3, C.OnAtStart);
    if (C.OnAtStart) {
      R.A.Tick(true);
      if (C.OffByTick)
        R.A.Tick(false);
      else
        R.A.UnreadChanged(3, false);
    }
    R.A.Tick(false);
    EXPECT_EQ(R.Log, C.Log) << C.What;
    EXPECT_FALSE(R.A.Running()) << C.What;
  }
}

}  // namespace
