#pragma once
// Shortcuts as 16-bit values: the key code in the low byte and the modifier
// bits scShift, scCtrl and scAlt above it, and their text form
// ("Ctrl+Alt+Shift+T", "F5", "Del"), as definition files and the shortcut
// editor write them.

#include <cstdint>
#include <string_view>
#include <string>

inline constexpr std::uint16_t scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;

// The shortcut of a text; 0 when the text names no key.
std::uint16_t TextToShortCut(std::string_view Text);
// The text of a shortcut ("" for 0).
std::string ShortCutToText(std::uint16_t ShortCut);
