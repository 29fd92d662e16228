#pragma once
// The single running instance and the command pipe. The first start holds
// the instance lock and serves the command pipe on a thread of its own; a
// second start hands its command line over as lines of one pipe message and
// ends. Received lines run as command-line tasks or open as files through
// the main window; lines that arrive before the main window is ready wait in
// the pending list until it takes them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

// True in the process that holds the instance lock; only there do the
// shutdown steps store settings. The first-account step clears it before it
// ends the process.
bool IsFirstInstance();
void SetIsFirstInstance(bool Value);

// The file names, built from the internal name (with the "/Reg:" suffix) in
// the private runtime folder: the lock file, the command pipe and the alerter
// (a wake-up message on the command pipe).
std::string GetInstanceLockName();
std::string GetCmdLinePipeName();
std::u16string GetEventAlerterName();

// The start-up steps "CheckTheMutex" and "CreatePipe", and the shutdown
// step "FreePipeThread" of the pipe.
void CheckTheMutex();
void CreatePipe();
void FreeCmdPipeThread();

// The connection of a second start that handed over a check or a send and
// waits for its result. The running instance writes each outcome as a line
// at once; when the last owner lets go, the exit code follows (1 when a line
// told of a failure) and the connection closes. Any thread.
class TCmdLineReply {
public:
  explicit TCmdLineReply(int Fd) : fFd(Fd) {}
  ~TCmdLineReply();
  TCmdLineReply(const TCmdLineReply &) = delete;
  TCmdLineReply &operator=(const TCmdLineReply &) = delete;
  void Line(const std::u16string &Text, bool Failed);
  bool Failed() const;

private:
  mutable std::mutex fLock;
  int fFd = -1;
  bool fFailed = false;
};

// One line of a hand-over with the reply of the start that sent it (none
// when that start waits for nothing). HandedOver: the line came through the
// pipe, not from the program's own command line.
struct TPipeCommand {
  std::u16string Text;
  std::shared_ptr<TCmdLineReply> Reply;
  bool HandedOver = false;
};

// Hands the command line to the running instance; true when done (the
// caller ends the process with HandOverExitCode), false when this process
// holds the lock now.
bool ActivateOld();
// 0, or 1 when a check or send handed over by ActivateOld failed.
int HandOverExitCode();
// The second start's side of the reply: after the hand-over on Fd, waits for
// the running instance's answer, hands each line of it to Line and answers
// the exit code. An instance that only takes the message (no check or send
// in it) closes at once: 0. One that ends before it told the result: 1.
int WaitForHandOverResult(int Fd, const std::function<void(const std::string &)> &Line);
// Whether the text is a check or a send command, whose result a waiting
// second start gets.
bool RepliesWithResult(const std::u16string &Text);
// 0 with a connection to the running instance (Fd, its process number in
// ServerPid); 1 when there is none any more and this process took the lock.
int ConnectToRemoteServerPipe(int &Fd, pid_t &ServerPid);
// The commands of a list of program parameters: "/NOLOGO" is left out, a
// file named relative to the current folder becomes a full path, and a word
// that is neither a switch nor a file continues the switch before it (the
// shell splits "/CHECK Work" into two parameters).
std::vector<std::u16string> CommandsFromParams(const std::vector<std::u16string> &Params);
// The commands of the hand-over: the parameters up to the forward count
// without the "/NOLOGO" ones (or the whole "MAILTO:" line), "/ACTIVATE" when
// none is left.
std::vector<std::u16string> HandOverCommands();
// The pipe message of these commands: one "/CmdPipeID:<id> <text>" CR LF line each, in UTF-8.
std::string BuildPipeMessage(const std::vector<std::u16string> &Commands);
// Signals the running instance's alerter, passing the activation token of
// this start (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID) along; nothing when none runs.
void FlashEvent();

// A new command identifier; the pure form takes its parts.
std::string MakeCmdPipeID();
std::string MakeCmdPipeIDFrom(std::uint64_t Ms1601, std::uint32_t Counter, std::uint32_t Pid, std::uint32_t Tid);
// A text without "/CmdPipeID:" passes unchanged; otherwise the identifier is
// cut off and the text passes when its identifier is new, and is dropped
// (false, Repeated set) when it was seen before.
bool CheckCmdPipeID(std::u16string &Text, bool &Repeated);
// The lines of one pipe message: kept in the pending list while the main
// window is not ready, else queued as commands or opened as files.
void DispatchPipeCommands(const std::vector<std::u16string> &Lines, bool &Repeated,
                          const std::shared_ptr<TCmdLineReply> &Reply = nullptr);
// Queues each text as a command; the others that name existing files are
// posted to the main window to be opened (message 3023, wParam 2).
void QueueOrOpenCmdLines(const std::vector<std::u16string> &Texts);
void QueueOrOpenCmdLines(const std::vector<TPipeCommand> &Commands);

// The main window's side: takes the pending lines and raises the ready
// flag, so that later lines run at once. The caller runs the lines
// (QueueOrOpenCmdLines).
std::vector<TPipeCommand> TakePendingPipeCommands();
bool PipeCommandsAccepted();
// The activation token that the last second start passed on; empty after taking it.
std::string TakeActivationToken();

// Writes Bytes to the connection of the client that asked with
// "/GETPROCESSID:<Client>" and closes it; false when there is none.
bool ReplyToPipeClient(const std::u16string &Client, const std::string &Bytes);

// For tests: lets the instance lock go and forgets the ready flag, the
// pending and handled lists.
void ResetCmdPipeForTest();
