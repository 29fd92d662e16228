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

// The switches that answer and end before the program starts.
enum class TInfoSwitch { None, Help, Version };
// The first of "--help", "-h" or "--version" among Args (the parameters
// without the program file).
TInfoSwitch FindInfoSwitch(const std::vector<std::string> &Args);
// The text of "--help": usage and the switches the program knows.
std::string CommandLineHelpText();
// The text of "--version": the program's name and version, one line.
std::string ProgramVersionLine();
