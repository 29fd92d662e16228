#include "mainwindow/focus_return.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A window whose panes take the focus when they can and the window is
// active; every call written down.
struct TFakeWindow {
  bool Active = true;      // the window is the active one, so a focused pane has the focus
  bool ViewerCan = false, ListCan = false;
  std::string Focused;     // the pane that has the focus, "" when none
  std::vector<std::string> Log;
  TFocusReturn R{TFocusReturnHooks{
      [this] { return !Focused.empty(); },
      [this] { return ViewerCan; },
      [this] {
        Log.push_back("focus viewer");
        if (Active) Focused = "viewer";
      },
      [this] { return ListCan; },
      [this] {
        Log.push_back("focus list");
        if (Active) Focused = "list";
      },
      [this](bool Run) { Log.push_back(Run ? "timer on" : "timer off"); },
  }};
};

TEST(FocusReturn, TheViewerTakesTheFocusBeforeTheListAndTheTimerStopsOnceOneHasIt) {
  struct Case {
    const char *What;
    bool ViewerCan, ListCan;
    std::string Focused;  // a control focused already
    std::vector<std::string> Log;
    std::string After;
  } Cases[] = {
      {"the viewer can", true, true, "", {"timer on", "focus viewer", "timer off"}, "viewer"},
      {"only the list can", false, true, "", {"timer on", "focus list", "timer off"}, "list"},
      {"a control has the focus", true, true, "tree", {"timer on", "timer off"}, "tree"},
  };
  for (const Case &C : Cases) {
    TFakeWindow W;
    W.ViewerCan = C.ViewerCan;
    W.ListCan = C.ListCan;
    W.Focused = C.Focused;
    W.R.Start();
    W.R.Tick();
    W.R.Tick();
    EXPECT_EQ(W.Log, C.Log) << C.What;
    EXPECT_EQ(W.Focused, C.After) << C.What;
    EXPECT_FALSE(W.R.Running()) << C.What;
  }
}

TEST(FocusReturn, TheTimerRepeatsUntilAPaneCanTakeTheFocus) {
  TFakeWindow W;
  W.Active = false;
  W.ViewerCan = true;
  W.R.Start();
  // The window is not active yet: the viewer is asked again at every tick.
  W.R.Tick();
  W.R.Tick();
  EXPECT_TRUE(W.R.Running());
  EXPECT_EQ(W.Log, (std::vector<std::string>{"timer on", "focus viewer", "focus viewer"}));
  // Nothing can take it: the timer keeps running and nothing is called.
  W.Log.clear();
  W.ViewerCan = false;
  W.R.Tick();
  EXPECT_TRUE(W.Log.empty());
  EXPECT_TRUE(W.R.Running());
  W.Active = true;
  W.ListCan = true;
  W.R.Tick();
  EXPECT_EQ(W.Log, (std::vector<std::string>{"focus list", "timer off"}));
  EXPECT_FALSE(W.R.Running());
  // A tick after the stop does nothing; a new message starts it again.
  W.Log.clear();
  W.R.Tick();
  W.Focused.clear();
  W.R.Start();
  W.R.Tick();
  EXPECT_EQ(W.Log, (std::vector<std::string>{"timer on", "focus list", "timer off"}));
}

}  // namespace
