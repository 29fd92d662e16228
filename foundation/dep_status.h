#pragma once
// The no-execute protection state of the process and the copyright line of
// the version resource, shown by the splash and by template macros.

#include <string>

// The protection state read from the system: 0 missing (the processor has no
// no-execute pages), 1 disabled (an executable stack or heap mapping exists),
// 2 enabled. Computed from /proc once, then cached; nothing is probed.
int GetDepStatus();
// The state from the texts of /proc/cpuinfo and /proc/self/maps.
int DepStatusFromProcTexts(const std::string &CpuInfo, const std::string &Maps);
// The named interface text "DEP_Caption_Missing", "DEP_Caption_Disabled" or
// "DEP_Caption_OK" of the state; empty for another value.
std::u16string GetDepStatusCaption();
// Overrides the cached state for the rest of the process (a command-line switch simulates it).
void SetDepStatus(int Status);
// Forgets the cached state (tests).
void ResetDepStatus();

// The copyright line: LegalCopyright with a leading "Copyright (C) " turned
// into the copyright sign ("Copyright (C) 2024 X" gives "©2024 X").
std::u16string GetCopyrightLine();
std::u16string CopyrightLineOf(const std::u16string &LegalCopyright);
