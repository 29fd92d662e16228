// The touch-screen test of the header-pane start-up step, through Qt's input
// devices: a touch screen that the windowing system reports counts as ready.

#include <QGuiApplication>
#include <QInputDevice>

#include "config/other_config_items.h"

namespace {

bool QtTouchScreenReady() {
  if (QGuiApplication::instance() == nullptr) return false;
  for (const QInputDevice *d : QInputDevice::devices())
    if (d != nullptr && d->type() == QInputDevice::DeviceType::TouchScreen) return true;
  return false;
}

struct TTouchScreenHook {
  TTouchScreenHook() { ConfigItemHooks().TouchScreenReady = QtTouchScreenReady; }
};
TTouchScreenHook gTouchScreenHook;

}  // namespace
