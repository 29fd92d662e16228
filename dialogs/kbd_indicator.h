#pragma once
// The keyboard indicator of the password dialogs: the input language and a
// Caps Lock warning.

#include <string>

// The indicator's caption: the language's ISO 639 name upper-cased when it
// is to be shown (more than one keyboard layout), then "(Caps)" when Caps
// Lock is on, framed by spaces; empty hides the indicator.
std::u16string KbdIndicatorText(const std::u16string &Language, bool ShowLanguage, bool CapsLock);
