#pragma once
// Process-wide services around accounts: the count of stored messages, the
// shared random generator, the report of an anti-virus result, and what these
// services need of other subsystems (the log-on of the foundation, the
// accounts' protocol logs, the anti-virus checkers of the plug-in layer). The
// per-account services are methods of TUser (model/account.h), implemented
// in model/account_services.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "platform/message_loop.h"
#include "platform/object.h"

class TMailFolder;
class TUser;

// One event for an account's protocol log: its number, type, category and arguments.
struct TAccountLogEvent {
  int Id = 0;
  int Type = 0;
  int Category = 0;
  std::vector<std::u16string> Args;
};

constexpr int kAVNoChecker = -5;

// The anti-virus checkers installed in the plug-in layer. A check answers 0
// when clean, a positive code with the checker's report when a virus was
// found, a negative code on an error, -5 when no checker is installed.
class TAntiVirusChecker {
public:
  virtual ~TAntiVirusChecker() = default;
  virtual int CheckFile(const std::u16string &FileName, std::u16string &Report) = 0;
  virtual int CheckStream(TStream &S, std::u16string &Report) = 0;
  // Checks a message joined from its parts, on the worker thread that joined
  // it; when it is infected, Cleaned receives the copy to store instead
  // (cured, or without its infected parts). -5 while fetched mail is not checked.
  virtual int CheckJoinedMessage(TStream &, TStream &, std::u16string &) { return kAVNoChecker; }
  // Checks a message stored in a folder, whatever the settings say of mail
  // fetched or sent. -5 when no checker is configured.
  virtual int CheckStoredMessage(TStream &, std::u16string &) { return kAVNoChecker; }
  // Whether a checker is configured for stored messages.
  virtual bool ChecksStoredMessages() { return false; }
};
// Replaces the checkers (nullptr: none installed).
void SetAntiVirusChecker(std::shared_ptr<TAntiVirusChecker> Checker);
int AVCheckFile(const std::u16string &FileName, std::u16string &Report);
int AVCheckMessageStream(TStream &S, std::u16string &Report);
int AVCheckJoinedMessage(TStream &S, TStream &Cleaned, std::u16string &Report);

// One message of a folder that a check found infected: its place in the
// folder's base, its subject and sender, and the checker's answer and report.
struct TAVFolderFinding {
  std::int32_t Index = -1;
  std::u16string Subject, From, Report;
  int Result = 0;
};
// What a check of a folder's messages found. NoChecker: nothing is configured
// (nothing was checked); Unreadable: the folder's base did not open.
struct TAVFolderCheck {
  bool NoChecker = false, Unreadable = false, Cancelled = false;
  std::int32_t Checked = 0, Errors = 0;
  std::vector<TAVFolderFinding> Found;
};
// Checks every message of Folder that is not deleted with the configured
// checkers, in base order. Progress (when given) hears of each message before
// its check (done so far, of all) and stops the check by answering false.
TAVFolderCheck AVCheckFolder(TMailFolder *Folder,
                             const std::function<bool(std::int32_t Done, std::int32_t Total)> &Progress = {});
// The text of the box that reports the check of the folder named FolderName:
// how many messages were checked and, one a line, each infected message's
// subject and sender with the checker's report.
std::u16string AVFolderCheckReport(const TAVFolderCheck &Check, const std::u16string &FolderName);

// Posts the event to the account's protocol log through the program's log
// events, its arguments as strings in order.
void PostAccountLogEvent(TUser *U, const TAccountLogEvent &E);

struct TAccountServicesHooks {
  // The account a user logged on to at start-up (nullptr when none).
  std::function<TUser *()> LogonUser = [] { return static_cast<TUser *>(nullptr); };
  // Posts an event to the account's protocol log (nullptr: the root account's).
  std::function<void(TUser *, const TAccountLogEvent &)> PostLogEvent = PostAccountLogEvent;
  // The active form and the main window, owners of the prompts.
  std::function<HWND()> ActiveForm = [] { return HWND(0); };
  std::function<HWND()> MainWindow = [] { return HWND(0); };
  // The random-seed file named in the S/MIME preferences (empty: none).
  std::function<std::u16string()> SMIMERandSeedFile = [] { return std::u16string(); };
};
TAccountServicesHooks &AccountServicesHooks();

// Fills the hooks of lower parts that these services own (done at start;
// tests call it again after replacing a hook table).
void InstallAccountServiceHooks();

// The count of messages the store threads have stored (atomic).
void IncStoredMsgCounter(std::int32_t Count);
std::int32_t StoredMsgCounter();

// The shared random generator (an object of the crypto core's generator
// class), made and seeded from the S/MIME seed file on first use.
TObject *SharedRandom();
// Random bytes from the shared generator; false when the system generator fails.
bool SharedRandomBytes(void *Buffer, std::size_t Count);
// A random number in 0 .. Below - 1 (Below > 0), from the system generator.
std::uint32_t RandomBelow(std::uint32_t Below);
// Writes the seed file again and frees the shared generator (shutdown).
void FreeSharedRandom();

// Reports an anti-virus check of an attachment or message (Code as the
// checkers answer). Answers true for a clean object or no checker. A pending
// event is posted first with VerboseLog and released in any case.
bool ReportAVResult(TUser *U, const std::u16string &Report, int Code, std::unique_ptr<TAccountLogEvent> Pending,
                    bool Show, HWND Owner);

// The lost-file callback of attachment objects: the file part of FileName in
// the attachment folders of Sender's account (when it is an account) and then
// of every account; FileName is replaced when found.
void FindLostAttachInAccounts(TUser *Sender, std::u16string &FileName);
