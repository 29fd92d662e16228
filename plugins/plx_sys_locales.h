#pragma once
// The table of system locales by ISO 639 language name, which the template
// language's language-dependent macros look names up in. Built at start-up
// from the locales the internationalisation library knows, each name with
// the Windows locale identifier of its first specific locale.

#include <cstdint>
#include <string>

// The locale identifier meaning "the user's default locale".
constexpr std::uint32_t kUserDefaultLocale = 1024;

// The start-up step "InitializeSysLocales" and the shutdown step "FinalizeSysLocales".
void InitializeSysLocales();
void FinalizeSysLocales();

// The locale identifier of a language name (trimmed, any case: " de " and
// "DE" alike); kUserDefaultLocale when the table holds no such name.
std::uint32_t SysLocaleOfLanguage(const std::u16string &Name);
