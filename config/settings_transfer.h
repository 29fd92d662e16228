#pragma once
// Settings files as the maintenance archives carry them: a configuration
// database merged in from a file, the workplace settings read from or
// written to a file of their own, and the hot keys stored after a restore.

#include <string>

// Merges the configuration database of FileName into the process's one and
// deletes the file; errors are logged, never passed on.
void ImportConfigDBFile(const std::u16string &FileName);
// Reads the parts of the workplace settings that a backup carries from FileName.
void LoadWorkplaceSettingsFromFile(const std::u16string &FileName);
// Writes those parts into a new temporary file and answers its path; empty
// (and no file left) when it cannot be written.
std::u16string StoreWorkplaceSettingsToTemp();
// Copies the live hot keys into the stored hot-key configuration and writes
// it to FileName (global.ini when empty); raises when it cannot be written.
void StoreHotKeyConfig(const std::u16string &FileName = {});
