// Start-up wiring of the filter conditions that ask the desktop: "screen
// saver active" asks the desktop's screen saver over the session bus.

#include "filters/engine/other_conditions.h"
#include "platform/qt/screen_saver.h"

namespace {

struct TFilterConditionWiring {
  TFilterConditionWiring() { FilterConditionHooks().ScreenSaverActive = [] { return DesktopScreenSaverActive(); }; }
} gFilterConditionWiring;

}  // namespace
