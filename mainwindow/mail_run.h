#pragma once
// The main window's side of the command line's mail requests: check (5)
// and send (6) with their account lists, exit when idle (3) and smart exit
// (7); the idle check that closes the program once the requested work is
// done; and a line per ended Connection Centre task (on stderr when the
// program runs without a display, always for a task that failed).
//
// A start that only checks or sends ("/CHECK", "/SEND", "/CHECKALL",
// "/SENDALL", with "/EXIT" or "/SMARTEXIT" or without) is a mail run: it
// ends as soon as its tasks have ended, with exit code 1 when one failed or
// a name of the command line named no account. A running instance that gets
// a smart exit through the command pipe closes only when no new message
// arrived in its session; a check or send alone leaves it running.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/message_loop.h"

class TMailConnectionCentreTask;

// What became of one Connection Centre task.
struct TMailTaskOutcome {
  std::u16string Account;
  bool Sending = false;
  bool Failed = false;
  std::int32_t Count = 0;  // messages stored, or sent, or feed items stored
  std::u16string Answer;   // when failed: the first error of its log (the server's answer)
  bool InClear = false;    // the server offered no STARTTLS and the session went on unencrypted
  // The account's settings file holds changes its writes could not take
  // (the disk refused them): they are kept, but not on the disk yet.
  bool SettingsNotSaved = false;
  bool FeedItems = false;  // Count is of feed items stored
};
TMailTaskOutcome OutcomeOfTask(TMailConnectionCentreTask *T);
// "Work: 300 new messages", "Work: 1 message sent", "Feeds: 4 feed items
// stored", "Work: check failed: ...";
// a check whose account's settings could not be saved says so after its count.
std::u16string MailTaskOutcomeLine(const TMailTaskOutcome &O);
// "Work: the server does not offer STARTTLS: the connection went unencrypted";
// empty for a session that did not go on in clear.
std::u16string MailTaskClearTextLine(const TMailTaskOutcome &O);
// 1 when a task failed, else 0.
int MailRunExitCode(const std::vector<TMailTaskOutcome> &Outcomes);

// Whether the commands of a start (as the command pipe would pass them on)
// make a mail run: only check, send and exit switches, at least one check or
// send among them. Start options (other texts beginning with "/" or "-" that
// name no switch) do not count.
bool IsMailRunStart(const std::vector<std::u16string> &Commands);

// The idle check's choice.
struct TIdleState {
  bool ExitWhenIdle = false;
  bool SmartExit = false;
  bool MailRun = false;
  bool NewMessagesStored = false;
  bool Busy = false;  // a task runs or waits, a request is still being handled
};
enum class TIdleAction { Wait, Close, ClearSmartExit };
TIdleAction DecideIdleAction(const TIdleState &S);

// The exit-when-idle and smart-exit requests, which a refused close forgets.
void ClearExitWhenDone();
bool ExitWhenDone();

// Handles the main window's requests 3, 5, 6 and 7 (message 3071); false
// for every other message. Main thread.
bool HandleMailRequest(TWindowMessage &Message, LRESULT &Result);

// A check or send that a second start handed over with a reply is followed
// to its end: its accounts' tasks are watched, and once each has ended
// their lines go to the waiting start and to the window
// (MailCommandHooks().ShowHandedOverResult).
// For tests: how many handed-over requests still wait for their tasks.
std::size_t WaitingMailReplies();
