// The Shift key of the attachment check, read from the windowing system at
// the moment of the question (not from the last key event a window saw).

#include <QGuiApplication>

#include "config/attach_protection.h"

namespace {

bool QtShiftKeyDown() {
  if (QGuiApplication::instance() == nullptr) return false;
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

struct TKeyboardStateHook {
  TKeyboardStateHook() { OpenProtectionServices().ShiftKeyDown = QtShiftKeyDown; }
};
TKeyboardStateHook gKeyboardStateHook;

}  // namespace
