#pragma once
// The exception log "ex_log.txt" in the working directory: one UTF-16LE line
// per caught exception or start-up note. Writing never raises: a file that
// cannot be opened loses the line.

#include <exception>
#include <string>

#include "foundation/exceptions.h"

// Base of exceptions that the code raising them writes to the log itself.
PELLAM_EXCEPTION_CLASS(ELoggedException, Exception);

// Appends "v<version> <bits>-bit <user>/<computer> <date> <time>.<ms> <unit>:<place>[ <class> <message>]".
void WriteExLog(const std::u16string &UnitName, const std::u16string &Place, const std::exception *E = nullptr);
// The line WriteExLog would append now, with its CR LF.
std::u16string FormatExLogLine(const std::u16string &UnitName, const std::u16string &Place, const std::exception *E);
// Index (from 1) of the first parameter equal to S ignoring case; 0 when none.
int FindParamExact(const std::u16string &S);
// Writes Text under "<debug thread-id>" when the command line holds "/STARTUP_TIMING_LOG".
void StartupTimingLog(const std::u16string &Text);
// The full path of the log file.
std::u16string GetExLogFileName();
// Forgets the evaluated "/STARTUP_TIMING_LOG" switch (tests change the command line).
void ResetStartupTimingSwitchForTest();
// Puts the log into Folder instead of the working directory; empty restores it (tests).
void SetExLogFolderForTest(const std::u16string &Folder);
