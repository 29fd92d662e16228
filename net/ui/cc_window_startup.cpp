// The program's Connection Centre gets its window: the first time the
// program wants the centre on the main thread (a task handed over, the show
// mode set, the main window's toggle), the window is made as the centre's
// view, hidden until the centre shows it, and it goes when the centre goes.

#include "net/tasks/connection_centre.h"
#include "net/ui/connection_centre_window.h"

namespace {

[[maybe_unused]] const bool gWindowHookFilled = [] {
  ConnectionCentreHooks().CreateWindow = [](TConnectMonitor *) {
    auto *w = new TConnectMonitorWindow();
    w->DeleteWithCentre();
  };
  return true;
}();

}  // namespace
