/*
 * Converts shortcuts between text and 16-bit values, with one table of named keys serving both
 * directions. Reading strips the modifier prefixes and hands the rest to KeyCode; writing finds
 * the key's name first and then puts the modifiers before it. An unknown key gives the empty
 * result, 0 or "", whatever modifiers came with it.
 */
#include "uidef/model/shortcut_texts.h"

#include <array>
#include <cctype>
#include <utility>

namespace {

// Named keys with their key codes, the first spelling of a code being the one written.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 26> kNamedKeys = {{
    {"BkSp", 0x08}, {"Backspace", 0x08}, {"Tab", 0x09}, {"Enter", 0x0D}, {"Esc", 0x1B}, {"Escape", 0x1B},
    {"Space", 0x20}, {"PgUp", 0x21}, {"PgDn", 0x22}, {"End", 0x23}, {"Home", 0x24}, {"Left", 0x25},
    {"Up", 0x26}, {"Right", 0x27}, {"Down", 0x28}, {"Ins", 0x2D}, {"Insert", 0x2D}, {"Del", 0x2E},
    {"Delete", 0x2E}, {"Num +", 0x6B}, {"Num -", 0x6D}, {"Num *", 0x6A}, {"Num /", 0x6F}, {"Pause", 0x13},
    {"[", 0xDB}, {"]", 0xDD},
}};

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

int KeyCode(std::string_view Key) {
  if (Key.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(Key[0])));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  }
  // The numbers 1 to 24 map to 0x70 to 0x87, so "F5" gives 0x6F + 5 = 0x74. Testing n inside the
  // loop also keeps a long run of digits from overflowing. "F0" goes on to the table and finds
  // nothing there.
  if (Key.size() >= 2 && (Key[0] == 'F' || Key[0] == 'f')) {
    int n = 0;
    for (std::size_t i = 1; i < Key.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(Key[i]))) return 0;
      n = n * 10 + (Key[i] - '0');
      if (n > 24) return 0;
    }
    if (n >= 1) return 0x6F + n;
  }
  for (const auto &[name, code] : kNamedKeys)
    if (SameText(name, Key)) return code;
  return 0;
}

}  // namespace

std::uint16_t TextToShortCut(std::string_view Text) {
  std::uint16_t modifiers = 0;
  const std::pair<std::string_view, std::uint16_t> prefixes[] = {{"Shift+", scShift}, {"Ctrl+", scCtrl}, {"Alt+", scAlt}};
  // Passes repeat until one strips nothing, which leaves the order of the prefixes free: for
  // "Ctrl+Alt+Shift+T" the first pass takes Ctrl and Alt, the second Shift, and "T" remains,
  // giving 0xE054.
  for (bool again = true; again;) {
    again = false;
    for (const auto &[prefix, bit] : prefixes)
      if (Text.size() > prefix.size() && SameText(Text.substr(0, prefix.size()), prefix)) {
        modifiers |= bit;
        Text.remove_prefix(prefix.size());
        again = true;
      }
  }
  const int code = KeyCode(Text);
  return code ? static_cast<std::uint16_t>(modifiers | code) : 0;
}

std::string ShortCutToText(std::uint16_t ShortCut) {
  const std::uint8_t code = ShortCut & 0xFF;
  std::string key;
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
    key = std::string(1, static_cast<char>(code));
  else if (code >= 0x70 && code <= 0x87)
    key = "F" + std::to_string(code - 0x6F);
  else
    for (const auto &[name, c] : kNamedKeys)
      if (c == code) {
        key = std::string(name);
        break;
      }
  if (key.empty()) return {};
  std::string r;
  // The order is fixed here, so "Ctrl+Alt+Shift+T" read and written again becomes
  // "Shift+Ctrl+Alt+T".
  if (ShortCut & scShift) r += "Shift+";
  if (ShortCut & scCtrl) r += "Ctrl+";
  if (ShortCut & scAlt) r += "Alt+";
  return r + key;
}
