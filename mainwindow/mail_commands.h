#pragma once
// The main window's mail check and send operations: check all accounts,
// send all queues, fetch or send for the current account or a chosen one,
// dispatch on the server, bring an IMAP account online, the system hot keys,
// and the Outbox scan that decides which queued messages can go now. They
// start their work through the accounts (TUser::Fetch) and the Connection
// Centre's send tasks, as the command line's requests do. Main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_loop.h"

class TMailConnectionCentreTask;
class TUser;

// What the operations need of the window and of the parts above this
// folder; the window fills these when it is made. The defaults: no current
// account, no Shift, no box shown, no backup running, every account open.
struct TMailCommandHooks {
  // The account of the list frame (the root account when the common folders are shown).
  std::function<TUser *()> CurrentAccount = [] { return static_cast<TUser *>(nullptr); };
  // Whether Shift is held at the moment.
  std::function<bool()> ShiftHeld = [] { return false; };
  // An information box and an error box owned by the main window.
  std::function<void(const std::u16string &)> ShowInfo = [](const std::u16string &) {};
  std::function<void(const std::u16string &)> ShowError = [](const std::u16string &) {};
  // The account access check of the folder tree: asks for the account
  // password when it is unknown; false when the account stays closed.
  std::function<bool(TUser *)> AccessCheck = [](TUser *) { return true; };
  // The Connection Centre's queued tasks (the default: its request queue).
  std::function<std::vector<TMailConnectionCentreTask *>()> QueuedTasks;
  // A backup or restore runs.
  std::function<bool()> BackupRunning = [] { return false; };
  // A modal form is up (the hot keys wait for it, and for a running
  // command-line operation).
  std::function<bool()> ModalFormActive = [] { return false; };
  // Hot-key work that belongs to other windows (the address book, the
  // ticker, a new message, the window's own minimise and restore, the notes pad).
  std::function<void()> ToggleAddressBook = [] {};
  std::function<void()> OpenTickerMessages = [] {};
  std::function<void()> NewMessage = [] {};
  std::function<bool()> MainWindowShown = [] { return false; };  // visible and not minimised
  std::function<void()> MinimiseToTray = [] {};
  std::function<void()> ActivateMain = [] {};
  std::function<void()> ToggleNotes = [] {};
  // The result of a check or send that a second start handed over: its
  // lines, one a line (LF), and whether one of them tells a failure.
  std::function<void(const std::u16string &Lines, bool Failed)> ShowHandedOverResult =
      [](const std::u16string &, bool) {};
};
TMailCommandHooks &MailCommandHooks();

// Set while a command that the user gave runs: a fetch or send then reports
// "Nothing to send".
bool UserInitiated();

// The three lists of the messages of an Outbox that can be sent now, in
// Outbox order (message-base index, base UID, server UID).
struct TSendableOutbox {
  std::vector<std::int32_t> Indexes;
  std::vector<std::uint32_t> BaseUIDs, ServerUIDs;
};
// Whether an Outbox message must not be handed to a new sending: a running
// send task of the account holds it, or an editor has it open.
bool HeldBackFromSending(TUser *U, std::int32_t Index);
// Whether a Connection Centre task of the account (a fetch, a send, a
// dispatch) has not finished; the account's own online task does not count.
bool AccountHasRunningTask(TUser *U);
// The Outbox's messages that can go now (all of them when Index is below 0,
// else only that one): not parked, not deleted, not being sent by a running
// send task of the account, not deleted on the IMAP server, not open in an
// editor.
TSendableOutbox SendableOutboxMessages(TUser *U, std::int32_t Index);

// True when the Outbox has messages that can be sent now; with Start, the
// account's send task over them is started (an error box for an account
// without a sending server). KeepDialUp leaves the dial-up entry alone.
bool ScanOutbox(TUser *U, bool Start, std::int32_t Index, HWND Owner, bool KeepDialUp);
// Starts the account's send task; true when one was started. With Report,
// a command of the user that found nothing says "Nothing to send".
bool SendUsersQueue(TUser *U, std::int32_t Index, HWND Owner, bool Report);

// Check and send of every account.
void ProcessMailForAll(bool Send, bool Check);
void CheckAll();
void SendAll(bool Report);

// The current account's fetch and send; Command is the name hash of the
// command that asked ("AccountFetchMailCurrent", "AccountSendMailCurrent").
// The markers keep a fetch and a send from starting each other in turn.
void FetchCurrent(std::uint32_t Command, bool UserCommand, bool StartedBySend = false);
void SendCurrent(std::uint32_t Command, bool UserCommand, bool StartedByFetch = false);

// A chosen account (nullptr: the current one).
void GetMailForAccount(TUser *U);
void SendMailForAccount(TUser *U);
// A scheduled check and send: each of the accounts that is still in the
// accounts list and usable fetches (Check, as GetMailForAccount) and sends its
// queue (Send); an empty queue is not reported, as nobody asked at that moment.
void ProcessMailForAccounts(const std::vector<TUser *> &Accounts, bool Send, bool Check);
// "AccountDispatchSrvAll" or "AccountDispatchSrvNewOnly" for the account.
void AccountDispatch(std::uint32_t Command, TUser *U);
void ImapConnect(TUser *U);
void ImapDisconnect(TUser *U);

// The system hot keys 1000 to 1009; false for another identifier.
bool HandleMailHotKey(int Id);
