#pragma once
// The password cache: pairs of an identity and its password that the user
// chose to keep, each entry held only scrambled ("identity|password", both
// parts in the stored-password form), kept in the encrypted INI file
// PWDCACHE of the working directory and nowhere else. Main thread only.

#include <string>
#include <vector>

// The entries in list order.
const std::vector<std::string> &PasswordCacheEntries();
bool &PasswordCacheChanged();
// Empties the cache, wiping the entries' bytes, and clears the flag.
void ClearPasswordCache();

std::u16string PasswordCacheFileName();
// Replaces the cache with the file's non-empty entries; a missing or
// unreadable file gives an empty cache.
void LoadPasswordCache();
// Writes Count and the entries when the cache changed; raises when the file
// cannot be written (the change then stays pending).
void StorePasswordCache();

// The password of the first entry whose identity equals Identity exactly; empty when none.
std::u16string GetCachedPassword(const std::u16string &Identity);
// Replaces the first entry of Identity, or appends one. A password beyond the
// scrambler's limit raises with the flag set and the cache unchanged.
void SetCachedPassword(const std::u16string &Identity, const std::u16string &Password);
