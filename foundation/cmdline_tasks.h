#pragma once
// Command-line tasks: the switches with which other programs, scripts and
// the user drive the running program. QueueCmdLineCommand is the one entry
// for command texts from the program's own command line, from a second
// instance and from "/BATCH" files; commands run one after another on one
// background queue thread and reach the main window by posted messages.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/locks.h"
#include "foundation/main_requests.h"
#include "foundation/neighbour_services.h"
#include "platform/object.h"

class TCmdLineReply;
class TDataContainer;

// Window messages and main-window requests that the tasks post.
inline constexpr std::uint32_t WM_CMDLINE_TERMINATE = 2625;
inline constexpr std::uint32_t WM_CMDLINE_ACTIVATE = 3021;     // bring the main window forward
inline constexpr std::uint32_t WM_CMDLINE_OPEN_FILES = 3023;   // wParam 2: file names; 5: a mailto URL
inline constexpr std::uint32_t WM_CMDLINE_OPEN = 3024;         // wParam 100: a file, folder or URL
inline constexpr std::uint32_t WM_CMDLINE_MINIMIZE = 3045;
inline constexpr std::uint32_t WM_CMDLINE_REQUEST = WM_MAIN_REQUEST;  // wParam: the request code
inline constexpr std::uint32_t WM_CMDLINE_REFILTER = 3136;     // wParam 1: a TRefilterRequest
inline constexpr std::uint32_t WM_CMDLINE_VARS = 3158;

// The job text registered while the main window works through a check or send request.
inline constexpr char16_t kSendCheckJob[] = u"Processing Send/Check command line parameter";

// True when the text was a command or a "/BATCH" reference (and is queued);
// false for anything else, which callers treat as a file name. Any thread.
// A check or send with a Reply tells its result there. HandedOver: the text
// came from a second start; "/CHECKALL" and "/SENDALL" then leave the
// running program open instead of asking for the smart exit.
bool QueueCmdLineCommand(const std::u16string &Text, const std::shared_ptr<TCmdLineReply> &Reply = nullptr,
                         bool HandedOver = false);

// The index (0-based) of the first switch of the table that Text begins with
// (ignoring case), or -1. The table's texts in order.
int FindCmdLineSwitch(const std::u16string &Text);
const std::vector<std::u16string> &CmdLineSwitchTexts();
// The lines of "--help" for the commands: every switch of the table and
// "/BATCH", each with what follows it and what it does.
std::string CmdLineSwitchesHelpText();

// One item of a parameter list: NAME=VALUE with the name trimmed and in
// upper case and the value as written; an item without "=" has no value.
struct TCmdLineParam {
  std::u16string Name;
  std::u16string Value;
};
// Splits at ";" outside quotes (double quotes or apostrophes, which are
// dropped); blanks around items go, empty items are left out.
std::vector<TCmdLineParam> SplitCmdLineParams(const std::u16string &Text);
// Removes pairs of double quotes around the whole text, as often as they are there.
std::u16string StripEnclosingQuotes(const std::u16string &Text);
// A file URL becomes the path it names; the result is a full path.
std::u16string ExpandCmdLineFileName(const std::u16string &Text);
// "1", "TRUE", "YES", "ON", "CHECKED" and "0", "-1", "FALSE", "NO", "OFF"
// (any case); anything else gives Default.
bool ParseCmdLineBool(const std::u16string &Value, bool Default);
// The text with the values of PASSWORD, P, PWD and the receive and send
// passwords (INPASSWORD, INPWD, OUTPASSWORD, OUTPWD) replaced by "***", for a
// log or a message box.
std::u16string RedactCmdLineSecrets(const std::u16string &Text);

// The accounts whose names match Pattern (upper case; "*" at either end
// makes a prefix, suffix or contains pattern; "\*" and "\\" stand for
// themselves), appended when not in Accounts yet. "*" alone leaves out the
// accounts kept out of checks of all accounts.
void AddAccountsMatching(const std::u16string &Pattern, std::vector<TCmdLineAccount> &Accounts);
// Posts request Code (5 check, 6 send) with the accounts the patterns
// select and the items that selected none ("*" alone aside); nothing when
// both are empty. The request carries Reply to the main window.
void RequestSendCheck(const std::u16string &Patterns, int Code, const std::shared_ptr<TCmdLineReply> &Reply = nullptr);

// The account list of a check or send request; the main window takes it.
class TCmdLineAccountList : public TObject {
public:
  ~TCmdLineAccountList() override;
  std::vector<TCmdLineAccount> Accounts;
  std::vector<std::u16string> Unknown;  // items as written that named no account
  // The start waiting for the result; the main window takes it out. A list
  // freed with its reply still in it was never handled: the reply tells a failure.
  std::shared_ptr<TCmdLineReply> Reply;
};

// A request that the queue thread waits for: freeing the object signals the
// event, so that the waiting task goes on whatever the main window does with
// it, and also when the post cannot be delivered.
class TWaitedRequest : public TObject {
public:
  explicit TWaitedRequest(TEventHandle AEvent) : Event(std::move(AEvent)) {}
  ~TWaitedRequest() override;
  TEventHandle Event;
};
// "/OP:": the text after the switch.
class TExecOPMsg : public TWaitedRequest {
public:
  TExecOPMsg(std::u16string ACmd, TEventHandle AEvent) : TWaitedRequest(std::move(AEvent)), Cmd(std::move(ACmd)) {}
  std::u16string Cmd;
};
// "/REFILTER": 201 the folder, 202 incoming, 203 outgoing, 204 read,
// 205 replied, 206 manual only.
class TRefilterRequest : public TWaitedRequest {
public:
  TRefilterRequest(std::shared_ptr<TDataContainer> AParams, TEventHandle AEvent)
      : TWaitedRequest(std::move(AEvent)), Params(std::move(AParams)) {}
  std::shared_ptr<TDataContainer> Params;
};

// Process-wide flags the tasks set: a mailto request arrived, LDIF export in
// the ANSI code page, and the simulated DEP state (-1 while none was set).
bool CmdLineMailRequested();
bool LdifNoUtf8();
int SimulatedDepMode();

// The exit code that a start which only checks or sends mail asks to end
// with: 0 until the main window sets 1 for a task that failed. Any thread.
void SetCmdLineRunExitCode(int Code);
int CmdLineRunExitCode();

// Most nested "/BATCH" files.
inline constexpr int kMaxBatchDepth = 16;

// Waits up to TimeoutMs until the queue is empty and no task runs (0: only
// looks); the main window's idle check asks it too.
bool WaitCmdLineQueueIdle(std::uint32_t TimeoutMs);
// For tests: how many queue threads have started so far; resets the flags.
std::uint32_t CmdLineQueueThreadStarts();
void ResetCmdLineFlagsForTest();
