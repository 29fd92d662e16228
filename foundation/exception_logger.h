#pragma once
// Crash reports and thread snapshots. Every exception of ours that is thrown
// (seen by a wrapper of the run-time's throw call, link option
// --wrap=__cxa_throw) and every hardware fault (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) appends a report to "<program>_Exceptions.log": date,
// system, memory, command line (secrets masked), mail clients, the exception,
// and the stack with unit, routine and line from each module's map file. A
// SIGUSR2 from the same user writes the stacks of all threads to
// "<program>_Snapshots.log". Report files are created with mode 0600.

#include <cstdint>
#include <string>

#include "foundation/exceptions.h"

// Failures of libraries and entries looked up at run time.
PELLAM_EXCEPTION_CLASS(ELoadLibrary, Exception);
PELLAM_EXCEPTION_CLASS(EGetProcAddress, Exception);

// The unit's start, which main runs before any other thread exists: the
// report names, the hooks and the snapshot thread. FinalizeExceptionLogger
// stops the thread and removes the hooks.
void InitExceptionLogger();
void FinalizeExceptionLogger();

// Both report paths from the program's file name.
void InitExceptionLogNames();
// Both reports go to Dir (keeping their names); empty Dir: beside the program again.
void SetExceptionLogFileDir(const std::u16string &Dir);
std::string GetExceptionsLogFileName();
std::string GetSnapshotsLogFileName();

// Exceptions of the named class or of its descendants leave no report. At
// most 256 names; later ones are ignored.
void AddReportItem(const std::string &ExceptionClassName);
void SuspendExceptionLogging();
void ResumeExceptionLogging();

// Installs the fault handlers and lets the throw wrapper report (once; true
// when installed). RemoveExceptionHooks restores the previous handlers.
bool InstallExceptionHooks();
void RemoveExceptionHooks();

// Writes one exception report for E thrown or faulting at Address.
void LogException(const Exception *E, std::uintptr_t Address, bool IsOSException);

// The snapshot thread: SIGUSR2 (blocked in every thread, read through a
// signalfd) makes it write one snapshot report each time.
void StartProcessSnapshoter();
void StopProcessSnapshoter();
void WriteProcessSnapshot();

// The command line as reports show it: the arguments joined by blanks, with
// the values of password items (P=, PWD=, PASSWORD= and their kin) as "***".
std::string MaskedCommandLine(int Argc, const char *const *Argv);

// dlopen and dlsym that raise ELoadLibrary "Could not load <library>" and
// EGetProcAddress "Could not load <entry> from <library>".
void *LoadLibraryOrRaise(const std::string &LibraryName);
void *GetProcAddressOrRaise(void *Library, const std::string &LibraryName, const std::string &EntryName);
