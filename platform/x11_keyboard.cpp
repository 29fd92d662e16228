/*
 * Asks the X server for the core keyboard's state and controls over one short-lived connection,
 * which is closed on every path once it is open.
 */
#include "platform/x11_keyboard.h"

#include <X11/XKBlib.h>

#include <algorithm>

std::optional<TX11KeyboardState> ReadX11KeyboardState(const std::string &DisplayName) {
  int event = 0, error = 0, reason = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  Display *d = XkbOpenDisplay(DisplayName.empty() ? nullptr : DisplayName.c_str(), &event, &error, &major, &minor,
                              &reason);
  if (!d) return std::nullopt;
  std::optional<TX11KeyboardState> result;
  XkbStateRec state{};
  if (XkbGetState(d, XkbUseCoreKbd, &state) == Success) {
    TX11KeyboardState s;
    // Only the locked modifiers count, so a modifier merely held down does not show as Caps Lock.
    s.CapsLock = (state.locked_mods & LockMask) != 0;
    if (XkbDescPtr keyboard = XkbAllocKeyboard()) {
      // Without controls Layouts keeps its default of 1.
      if (XkbGetControls(d, XkbAllControlsMask, keyboard) == Success && keyboard->ctrls)
        s.Layouts = std::max(1, static_cast<int>(keyboard->ctrls->num_groups));
      XkbFreeKeyboard(keyboard, 0, True);
    }
    result = s;
  }
  XCloseDisplay(d);
  return result;
}
