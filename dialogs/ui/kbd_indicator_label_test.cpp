// The keyboard indicator on a real X display: Caps Lock and the number of
// layouts come from the X server's keyboard extension, changed from outside
// the program as a user does (xdotool presses Caps Lock, setxkbmap sets the
// layouts) on a private Xvfb server.

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <string>
#include <vector>

#include "dialogs/ui/kbd_indicator_label.h"
#include "foundation/ui/xvfb_test_support.h"
#include "platform/x11_keyboard.h"

namespace {

TEST(KbdIndicatorX11, CapsLockAndTheLayoutsComeFromTheKeyboardExtension) {
  PELLAM_NEED_XVFB();
  for (const char *tool : {"xdotool", "setxkbmap"})
    if (!peer_tool::HaveTool(tool)) {
      if (fixtures::InCI()) FAIL() << tool << " is missing (scripts/install-deps.sh --test installs it)";
      GTEST_SKIP() << tool << " is missing";
    }
  TXvfbServer xvfb(640, 480);
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  std::string output;
  EXPECT_EQ(RunSelfOnDisplay(xvfb.Display(), "KbdIndicatorX11.DISABLED_OnTheDisplay", {}, output), 0) << output;
}

// Run by the test above on its display.
TEST(KbdIndicatorX11, DISABLED_OnTheDisplay) {
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  QWidget parent;
  QLabel *label = MakeKbdIndicatorLabel(&parent);
  parent.show();
  struct TStep {
    std::vector<std::string> Command;  // run before the reading; empty: none
    bool CapsLock;
    int Layouts;
  };
  const TStep steps[] = {
      {{}, false, 1},
      {{"xdotool", "key", "Caps_Lock"}, true, 1},
      {{"setxkbmap", "-layout", "us,de"}, true, 2},
      {{"xdotool", "key", "Caps_Lock"}, false, 2},
      {{"setxkbmap", "-layout", "us"}, false, 1},
  };
  for (const TStep &step : steps) {
    std::string what = step.Command.empty() ? "at the start" : "after";
    for (const std::string &word : step.Command) what += " " + word;
    if (!step.Command.empty()) {
      int code = -1;
      const std::string out = peer_tool::RunTool(step.Command, "", &code);
      ASSERT_EQ(code, 0) << what << ": " << out;
    }
    const std::optional<TX11KeyboardState> state = ReadX11KeyboardState(display);
    ASSERT_TRUE(state) << what;
    EXPECT_EQ(state->CapsLock, step.CapsLock) << what;
    EXPECT_EQ(state->Layouts, step.Layouts) << what;
    EXPECT_EQ(HasMultipleKeyboardLayouts(), step.Layouts > 1) << what;
    // The label: Caps Lock said in its words, hidden with one layout and Caps Lock off.
    ShowKbdIndicator(label, HasMultipleKeyboardLayouts());
    EXPECT_EQ(label->text().contains(QStringLiteral("(Caps)")), step.CapsLock) << what;
    EXPECT_EQ(label->isVisibleTo(&parent), step.CapsLock || step.Layouts > 1) << what;
  }
  // No display of that name: nothing to read.
  EXPECT_FALSE(ReadX11KeyboardState(":4095"));
}

}  // namespace
