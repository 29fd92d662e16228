#pragma once
// The program's command line as UTF-16 parameters. ParamStr(0) is the program
// file; parameters are numbered from 1.

#include <string>
#include <vector>

// Replaces the parameters (main sets them from the process arguments; tests freely).
void SetCommandLineParams(const std::vector<std::u16string> &params);
int ParamCount();
std::u16string ParamStr(int index);  // empty beyond the count
// Index (from 1) of the first parameter that begins with Prefix, compared
// case-insensitively; 0 when none does.
int FindParamStartingWith(const std::u16string &Prefix);
