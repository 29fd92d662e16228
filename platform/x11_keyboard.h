#pragma once
// The keyboard's state as the X server's keyboard extension (XKB) keeps it:
// whether Caps Lock is locked on and how many layouts (XKB groups) the
// keyboard has. The password dialogs show both beside their entry.

#include <optional>
#include <string>

struct TX11KeyboardState {
  bool CapsLock = false;
  int Layouts = 1;
};

// The state on the X display DisplayName (empty: the one $DISPLAY names),
// through a connection of its own that is closed again; nothing when the
// display cannot be opened or has no keyboard extension.
std::optional<TX11KeyboardState> ReadX11KeyboardState(const std::string &DisplayName = {});
