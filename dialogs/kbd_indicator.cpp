/*
 * Composes the password dialogs' keyboard caption from the trimmed language name and the Caps Lock
 * warning.
 */
#include "dialogs/kbd_indicator.h"

#include "foundation/messages.h"

std::u16string KbdIndicatorText(const std::u16string &Language, bool ShowLanguage, bool CapsLock) {
  std::u16string text;
  if (ShowLanguage) {
    std::size_t b = Language.find_first_not_of(u' ');
    std::size_t e = Language.find_last_not_of(u' ');
    if (b != std::u16string::npos) text = Language.substr(b, e - b + 1);
    // Only ASCII letters are raised; other characters stay as they are.
    for (char16_t &c : text)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  if (CapsLock) {
    if (!text.empty()) text += u' ';
    text += GetLngStringDef(3044, u"(Caps)");
  }
  // Empty text gets no framing spaces, so it stays empty.
  return text.empty() ? text : u" " + text + u" ";
}
