#pragma once
// The message action registry: units register action classes by keyword and
// folder class id when they initialise; a folder asks for the action of a
// keyword for its own kind (TMailFolder::GetMessageAction), the registry makes
// an instance, the caller fills in its values, hands it messages and starts it
// as a task. Keyword aliases make the main keyword's class under the alias's
// name, so that one action class serves a family of operations.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/locks.h"
#include "foundation/small_tasks.h"
#include "model/mail_tasks.h"

class TMailFolder;
class TMailMessage;

// Message action values.
namespace mactv {
constexpr std::int32_t Keyword = 400;
// Read and written under TaskDoneCS only: keep the action after its run (the
// caller frees it), the event set when it finished (a pointer to the waiter's
// TEventHandle), run its content action on the main thread, the progress
// window to tell when it finished (its message target), released after its
// run, started by the task executor.
constexpr std::int32_t KeepAfterRun = 459;
constexpr std::int32_t FinishEvent = 460;
constexpr std::int32_t ContentInMainThread = 461;
constexpr std::int32_t ProgressWindow = 477;
constexpr std::int32_t Released = 478;
constexpr std::int32_t Started = 480;
// Progress reports of a run: messages done (added), message text, caption.
constexpr std::int32_t ProgressCompleted = 419;
constexpr std::int32_t ProgressText = 414;
constexpr std::int32_t ProgressCaption = 424;
}  // namespace mactv

// The program-wide action lock over the values above; made and freed by the
// sorting office's start-up steps, nullptr outside them.
std::unique_ptr<TPellamCriticalSection> &TaskDoneCS();
// Holds TaskDoneCS for a scope; outside the steps that make and free it a
// stand-in lock keeps the hand-over of finished actions serialised all the same.
class TTaskDoneLock {
public:
  TTaskDoneLock();
  ~TTaskDoneLock() { fCS->Leave(); }
  TTaskDoneLock(const TTaskDoneLock &) = delete;
  TTaskDoneLock &operator=(const TTaskDoneLock &) = delete;

private:
  TPellamCriticalSection *fCS;
};

// The base of every message action.
class TMailMessageAction : public TAbstractMailAction {
public:
  // Stores the keyword under which the action was made in value 400.
  explicit TMailMessageAction(const std::u16string &AKeyword);
  const char *ClassName() const override { return "TMailMessageAction"; }
  std::u16string Keyword() { return GetWStr(mactv::Keyword); }

  // Hands one message to the action; the base refuses.
  virtual bool AddMsg(TMailMessage *M);
  // Hands a message by its place in a folder's base; the base refuses.
  virtual bool AddFolderIdx(TMailFolder *F, std::int32_t Idx, std::int32_t P1, std::int32_t P2);
  // AddMsg for each message from the first; with ARemove the accepted ones
  // leave the list. Answers how many were accepted.
  virtual int AddMsgList(std::vector<TMailMessage *> &List, bool ARemove);
  // Whether the caller should warn before running on many messages.
  virtual bool MultipleWarning();
  virtual void PostFinish();
  virtual void ReleaseIfNeeded();
  virtual int MessageCount();

  // The folder objects the action keeps (its folder, a copy's target...),
  // for the executor to hold it while an account's folders are made anew.
  virtual std::vector<TMailFolder *> KeptFolders();
  // Answers the object that now stands for a kept folder: the folder itself
  // when it stays, its new object, nullptr when it is gone.
  using TFolderRebind = std::function<TMailFolder *(TMailFolder *)>;
  // Puts the new objects in the place of the kept folders (and of the
  // folder of each message the action holds); false when one is gone and
  // the action cannot run.
  virtual bool RebindFolders(const TFolderRebind &Rebind);
  // One kept folder through Rebind; false when it is gone (F is then left).
  static bool RebindFolder(TMailFolder *&F, const TFolderRebind &Rebind);

  bool CommonError = false;
  bool SingleError = false;
  std::int32_t GroupTag = 0;
};

// The abstract base of every folder action (made by the folder-action units).
class TMailFolderAction : public TSmallTask {
public:
  const char *ClassName() const override { return "TMailFolderAction"; }
  virtual bool ProcessesFolder(TMailFolder *F) = 0;
  virtual bool AddFolder(TMailFolder *F) = 0;
  virtual int FolderCount() = 0;
  virtual std::u16string Caption() = 0;
};

// A registered action class: makes an action for the keyword it is given.
using TMailMessageActionClass = std::function<std::unique_ptr<TMailMessageAction>(const std::u16string &Keyword)>;

struct TMsgActRegistryItem {
  std::int32_t FolderClassID = 0;
  TMailMessageActionClass XClass;
};

// Folder class ids of the registering units.
enum : std::int32_t { fcidStandard = 0, fcidImap = 1, fcidDisk = 6, fcidEws = 8 };

void RegisterMsgAction(const std::u16string &Keyword, std::int32_t FolderClassID, TMailMessageActionClass XClass);
void RegisterMsgActionAliases(const std::u16string &Keyword, const std::vector<std::u16string> &Aliases);
// A new action of the first class registered for the keyword (any case) and
// folder class id, or nullptr.
std::unique_ptr<TMailMessageAction> CreateMsgAction(const std::u16string &Keyword, std::int32_t FolderClassID);
// Actions for the messages, one or more per folder; Messages is left empty.
// Values of Template (when given) are copied into every action.
std::vector<std::unique_ptr<TMailMessageAction>> &MakeMsgActionsByFolder(
    const std::u16string &Keyword, std::vector<std::unique_ptr<TMailMessageAction>> &Result,
    std::vector<TMailMessage *> &Messages, TDataContainer *Template);
// Frees the registry's item lists and the registry.
void FreeMsgActionRegistry();
// Frees the alias table (after the registry, at shutdown).
void FreeMsgActionAliases();
// The copy or move command for a pair of folder kinds; no kinds fill the tables.
std::u16string FindCopyCommandName(std::int32_t SourceClassID, std::int32_t TargetClassID, bool Move);
