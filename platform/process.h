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

// Keeps large freed blocks (message texts, quotes, decoded parts of a few
// megabytes) in the heap for the next one instead of mapping and unmapping
// them each time, whose page faults cost more than the copy itself; free
// room beyond that at the top of the heap or of a thread's arena goes back
// to the system when it is freed. Called once at the start of main, before
// other threads exist.
void TuneLargeBlockReuse();
// Gives the free pages of the heap and of every thread's arena back to the
// system, those between blocks still in use too: for a point after which a
// long task's passing blocks (a batch of stored messages) are not needed again.
void GiveBackFreeHeap();

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (call it first in
// main, before other threads exist, so that they inherit the mask) and starts a
// thread that calls onTerminate, once, when one of them arrives.
void InstallTerminationHandler(std::function<void()> onTerminate);

// Starts a program with an argument vector (no shell); only standard input,
// output and error reach it. Answers false when it could not be started.
bool SpawnProcess(const std::string &path, const std::vector<std::string> &args);

// Starts the program of Argv[0] (looked up on PATH when it names no folder)
// with the argument vector Argv, never through a shell; only standard input,
// output and error reach it. Detached: it runs in a session of its own with
// those three on /dev/null. Answers the child's process id, or -1 when it
// could not be started. The caller waits for it (WaitForChildProcess) or
// hands it to ReapChildProcess.
long StartChildProcess(const std::vector<std::string> &Argv, bool Detached);
// Waits without limit for a child of StartChildProcess to end and answers
// its exit code (128 + the signal's number when a signal ended it), -1 when
// Pid is no child of this process.
int WaitForChildProcess(long Pid);
// Collects the child's exit in the background once it ends, so that no
// zombie stays behind. Any thread.
void ReapChildProcess(long Pid);

// Signals the event a parent process handed over as a descriptor number
// (an eventfd or the write end of a pipe it passed to this process). Only
// descriptors above 2 of those two kinds are signalled. Answers 0 on success,
// else the system error code.
int SignalInheritedEvent(long handle);

// The system's temporary folder without a trailing "/": $TMPDIR when it names
// an existing folder by an absolute path, else /tmp.
std::string GetSystemTempDir();
// True when Path is a folder (not a link to one) owned by this user that
// nobody else may enter.
bool IsPrivateFolder(const std::string &Path);
// The private temporary folder of this user (GetSystemTempDir, then
// "pellam-<uid>/"), created with mode 0700 and refused (empty answer) when it
// exists with another owner or wider rights. In a test process it is in
// GetTestProcessDir while $TMPDIR names the folder it started with.
std::string GetPrivateTempDir();
// The private folder of a test process (PELLAM_TEST in the environment), with
// a trailing "/": made at its first use under the system's temporary folder
// the process started with, mode 0700, and removed with all in it when the
// process that made it ends (a forked child shares it and leaves it). Empty
// outside tests or when it cannot be made.
std::string GetTestProcessDir();
// Removes the folder of GetTestProcessDir now when this process made it: for
// a test process that ends without its exit handlers (std::_Exit).
void RemoveTestProcessDir();
