#pragma once
// An account's home directory as a change of settings meets it: the refusal
// shown when another process holds the account's lock, and the account's
// open stores following the home to a new place.

#include <string>

class TUser;

// Message 274, an empty line, the lock file's path in lower case and the
// system's text for the lock's error.
std::u16string AccountEditLockText(TUser &U);

// Binds every store the account holds open (folder tree, quick templates,
// variables, user lists, filters) to its file in the account's present home
// directory, after the directory moved or the account was renamed.
void ChangeDirDependencies(TUser &U);
