#pragma once
// Checking and sending the mail of accounts: the one way in for the main
// window's commands and the command line's requests. Each account's work
// becomes Connection Centre tasks (the account's protocol check: POP3
// sessions, the IMAP account's folder download; the SMTP sending of its
// queued Outbox messages). Main thread.

#include <cstdint>
#include <string>
#include <vector>

class TUser;

// Checks the mail of each account, as a check the user asked for.
void CheckMailOfAccounts(const std::vector<TUser *> &Accounts);

// The Outbox messages of an account that wait to be sent, in message-base
// order: neither parked nor deleted, nor open in an editor, nor held by a
// running send task (a message goes out once, whatever starts the sending).
// The three lists run side by side.
struct TQueuedOutbox {
  std::vector<std::int32_t> Indexes;
  std::vector<std::uint32_t> BaseUIDs, ServerUIDs;
};
TQueuedOutbox QueuedOutboxMessages(TUser *AUser);

// An account whose queued mail could not be handed to a sending task.
struct TSendRefusal {
  TUser *Account = nullptr;
  std::u16string Reason;
};
// Sends the queued Outbox messages of each account that is open or may be
// checked while locked; an account with nothing queued is left alone. The
// accounts that have queued mail but no sending server are answered.
std::vector<TSendRefusal> SendMailOfAccounts(const std::vector<TUser *> &Accounts);
