#pragma once
// Files, paths and folders. Paths inside the program use "/"; stored paths
// written elsewhere may hold "\" and are read with both as separators.

#include <string>

// The default working directory: the program's folder followed by "MAIL/".
std::u16string GetDefaultMailDir();
// The user's application-data folder ($XDG_CONFIG_HOME, else ~/.config) with a trailing "/".
std::u16string GetAppDataDir();
// Joins a folder and a name with exactly one separator between them.
std::u16string AppendPathW(const std::u16string &Dir, const std::u16string &Name);
