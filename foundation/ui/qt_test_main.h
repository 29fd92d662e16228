#pragma once
// The main function of a Qt test binary: one QApplication (offscreen unless a
// platform is chosen) on the main thread, whose loop drains the platform
// message queue, then every test. Include it in exactly one file.

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/gui_app.h"
#include "foundation/ui/qt_gui_app.h"
#include "platform/process.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Without a runtime folder Qt makes "runtime-<user>" in the temporary folder
  // and leaves it there: a test process lends it its own, removed at its end.
  if (!std::getenv("XDG_RUNTIME_DIR") && !GetTestProcessDir().empty())
    setenv("XDG_RUNTIME_DIR", GetTestProcessDir().c_str(), 1);
  SetGuiApplication(CreateQtGuiApplication(argc, argv));
  GuiApplication().Initialize();
  const int result = RUN_ALL_TESTS();
  ReleaseGuiApplication();
  return result;
}
