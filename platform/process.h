#pragma once
// The running process: its executable, its arguments, ending it, and the
// termination signals of a session end.

#include <functional>
#include <string>
#include <vector>

// Full path of the running executable ("/opt/pellam/pellam").
std::string GetProgramFileName();
// Folder of the executable with a trailing "/".
std::string GetProgramDir();

// The arguments after the program name, as the process received them (UTF-8).
// SetProcessArguments replaces them (main does it once; tests do it freely).
void SetProcessArguments(const std::vector<std::string> &args);
const std::vector<std::string> &GetProcessArguments();

// Ends the process at once with the code: no shutdown stage, no destructors.
[[noreturn]] void TerminateProcessNow(int exitCode);

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (call it first in
// main, before other threads exist, so that they inherit the mask) and starts a
// thread that calls onTerminate, once, when one of them arrives.
void InstallTerminationHandler(std::function<void()> onTerminate);
