/*
 * Keeps scrambled identity and password pairs in one process-wide list and searches it from the
 * front, unscrambling identities as it goes. Setting a password changes only memory and raises the
 * changed flag; StorePasswordCache writes the file while that flag is up and lowers it afterwards.
 * Loading replaces the whole list.
 */
#include "config/password_cache.h"

#include <algorithm>
#include <exception>

#include "config/ini_files.h"
#include "config/settings_services.h"
#include "config/store_files.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

namespace {

const std::string kSection = "Passwords Cache";

// Allocated once and never deleted, so the list stays valid for code that runs during exit.
std::vector<std::string> &Entries() {
  static auto *v = new std::vector<std::string>;
  return *v;
}

// Overwrites the bytes before the text goes, so that no scrambled password
// stays behind in freed memory.
void Wipe(std::string &S) {
  // Writing through a volatile pointer keeps the compiler from dropping the zeros as dead stores;
  // clear alone would leave the bytes in the buffer.
  volatile char *p = S.data();
  for (std::size_t i = 0; i < S.size(); ++i) p[i] = 0;
  S.clear();
}

void WipeAll() {
  for (std::string &e : Entries()) Wipe(e);
  Entries().clear();
}

std::string Scrambled(const std::u16string &Identity, const std::u16string &Password) {
  // Readers split at the first bar, so a scrambled identity must not contain one. A bar in the
  // plain password does no harm, because it is scrambled before the parts are joined.
  return ScramblePassword(Identity, true) + "|" + ScramblePassword(Password, true);
}

// The identity part of an entry, unscrambled; empty for one that does not unscramble.
std::u16string IdentityOf(const std::string &Entry) {
  const std::size_t bar = Entry.find('|');
  // Without a bar the position is npos, and substr then takes the whole entry as the identity.
  return UnscramblePassword(Entry.substr(0, bar), true);
}

}  // namespace

const std::vector<std::string> &PasswordCacheEntries() { return Entries(); }

bool &PasswordCacheChanged() {
  static bool changed = false;
  return changed;
}

void ClearPasswordCache() {
  WipeAll();
  PasswordCacheChanged() = false;
}

std::u16string PasswordCacheFileName() { return SettingsWorkingDir() + GetPwdCacheIniFileName(); }

void LoadPasswordCache() {
  WipeAll();
  try {
    TBigIniFile ini(PasswordCacheFileName(), true);
    // The entries sit on the section's lines: a Count beyond them reads nothing more.
    TAnsiStringList lines;
    ini.ReadSectionValues(kSection, lines);
    // A negative Count makes the loop run zero times.
    const int count = std::min(ini.ReadInteger(kSection, "Count", 0), lines.GetCount());
    for (int n = 1; n <= count; ++n) {
      std::string entry = TrimA(ini.ReadStringA(kSection, "#" + std::to_string(n), std::string()));
      if (!entry.empty()) Entries().push_back(entry);
      // The list holds its own copy, so this local one is wiped separately.
      Wipe(entry);
    }
  } catch (const std::exception &e) {
    WriteExLog(u"password_cache", u"LoadPasswordCache", &e);
    // Entries read before the failure are dropped too, so a half-read list is never used.
    WipeAll();
  }
}

void StorePasswordCache() {
  if (!PasswordCacheChanged()) return;
  TBigIniFile ini(PasswordCacheFileName(), true);
  const auto &entries = Entries();
  ini.WriteInteger(kSection, "Count", static_cast<std::int32_t>(entries.size()));
  for (std::size_t n = 0; n < entries.size(); ++n)
    ini.WriteString(kSection, "#" + std::to_string(n + 1), entries[n]);
  ini.FlushFile();
  // Must stay after the flush: an exception above then leaves the flag up, and a later call tries
  // again.
  PasswordCacheChanged() = false;
}

std::u16string GetCachedPassword(const std::u16string &Identity) {
  for (const std::string &entry : Entries()) {
    if (IdentityOf(entry) != Identity) continue;
    const std::size_t bar = entry.find('|');
    if (bar == std::string::npos) return std::u16string();
    return UnscramblePassword(entry.substr(bar + 1), true);
  }
  return std::u16string();
}

void SetCachedPassword(const std::u16string &Identity, const std::u16string &Password) {
  PasswordCacheChanged() = true;
  // Built before the loop, so that a raise here cannot come after an existing entry has been
  // wiped.
  std::string entry = Scrambled(Identity, Password);
  for (std::string &existing : Entries()) {
    if (IdentityOf(existing) != Identity) continue;
    // Wiped before the assignment, which may release the old buffer with its bytes still in it.
    Wipe(existing);
    existing = std::move(entry);
    return;
  }
  Entries().push_back(std::move(entry));
}
