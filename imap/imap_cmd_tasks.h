#pragma once
// Command tasks: every piece of IMAP work is an object of a class derived
// from TImapCmdTask. A task is created on any thread, queued by its
// account's queue thread, handed to one connection, started there, sends
// its commands through the connection and receives the answers through the
// virtual operations below, then finishes. TImapCmdTaskData is the task's
// progress record, shared with the monitor window through use counts.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imap/imap_thread.h"
#include "foundation/exceptions.h"
#include "model/mail_tasks.h"
#include "platform/message_loop.h"

class TMailFolder;
class TUser;
class TImapQueueThread;

// The progress record of one task. Every field is read and written under
// one lock shared by all records; the use count changes atomically.
class TImapCmdTaskData : public TObject {
public:
  explicit TImapCmdTaskData(std::u16string ATaskName);
  ~TImapCmdTaskData() override;
  // Frees the record; raises (freeing nothing) while holders remain.
  void Destroy();

  void IncUse();
  // Frees the record when the last use goes.
  void DecUse();
  // A positive code clears the status text.
  void SetStatus(std::int32_t AStatus);
  // A non-empty text makes the code -1.
  void SetStatusStr(const std::u16string &S);
  void TaskStarted();

  std::int32_t StatusCode() const;
  std::u16string StatusStr() const;
  TMailFolder *xFolder() const;
  void SetFolder(TMailFolder *F);
  std::int32_t Priority() const;
  void SetPriority(std::int32_t P);
  // The flag, cleared by reading it.
  bool Modified();
  std::int32_t UseCount() const { return fUseCount.load(); }
  std::u16string TaskName() const;
  std::uint32_t StartTick() const;

  // Written and read by the monitor alone.
  std::uint32_t LastTick = 0;

  // The status code a finished task shows.
  static constexpr std::int32_t kFinished = 10000;

private:
  friend class TImapCmdTask;
  bool fDestroyed = false;
  std::atomic<std::int32_t> fUseCount{0};
  std::int32_t fStatusCode = 0;
  std::u16string fStatusStr;
  bool fModified = true;
  TMailFolder *ffFolder = nullptr;
  std::int32_t ffPriority = 0;
  std::uint32_t fStartTick = 0;
  std::u16string fTaskName;
};

// The monitor's text for a status code (the free text for -1).
std::u16string ImapCmdTaskStatusText(std::int32_t ACode, const std::u16string &AStatusStr);

// Progress records handed to a monitor window (message 3181): each holds one
// use of its record; ReleaseCmdTaskDataList drops them and frees the list.
class TImapCmdTaskDataList : public TObject {
public:
  ~TImapCmdTaskDataList() override;
  std::vector<TImapCmdTaskData *> Items;
};
void ReleaseCmdTaskDataList(TImapCmdTaskDataList *AList);
// The window message of a queue snapshot: W the running tasks' list, L the queued ones'.
inline constexpr std::uint32_t WM_IMAP_TASK_DATA = 3181;
// The object of a queue snapshot's message: it owns both lists until the
// receiver takes them, so that a snapshot that is never delivered (the
// program ends first) is freed with its message.
class TImapTaskDataLists : public TObject {
public:
  std::unique_ptr<TImapCmdTaskDataList> Running, Queued;
};
// The lists of a WM_IMAP_TASK_DATA message, the receiver's to release: taken
// out of the message's object, or W and L of a message posted without one.
std::pair<TImapCmdTaskDataList *, TImapCmdTaskDataList *> TakeImapTaskDataLists(TWindowMessage &M);

enum TImapCmdTaskStatus { ctsWait, ctsExecute, ctsFinishing, ctsFinished };

// Raised by FinishWithError after the task finished; the handler that called
// the task leaves its processing (never reported).
class EImapCmdFinish : public ESilentException {
public:
  using ESilentException::ESilentException;
  const char *ClassName() const override { return "EImapCmdFinish"; }
};

class TImapCmdTask : public TProtocolCmdTask, public IImapThreadTask {
public:
  // With AAction, the action waits for this task.
  explicit TImapCmdTask(TAbstractMailAction *AAction = nullptr);
  ~TImapCmdTask() override;
  const char *ClassName() const override { return "TImapCmdTask"; }
  const char *TaskClassName() const override { return ClassName(); }

  virtual void SetStatus(TImapCmdTaskStatus Value) { fStatus = Value; }
  TImapCmdTaskStatus Status() const { return fStatus; }
  virtual void SetImapThread(TImapThread *Value) { fThread = Value; }
  TImapThread *ImapThread() const { return fThread; }
  // True for a task that itself gathers a folder's counters.
  virtual bool IsFolderInfoCommand() { return false; }
  // The queue may offer it new tasks of other folders to absorb (tasks that
  // gather several folders); others are offered only their own folders' tasks.
  virtual bool JoinsAcrossFolders() const { return false; }
  // Tasks of one non-null group are offered each other for joining also
  // when their classes differ (the folders must still agree).
  virtual const void *JoinGroup() const { return nullptr; }
  // The task's name for the monitor and the trace.
  virtual std::u16string Caption() = 0;
  // Raises unless the task is the IDLE command.
  void CmdTaskExitFromIdle() override;
  // Back to the first step before the task is queued again after a failed connection.
  virtual void Reset() {}
  virtual std::int32_t FindBaseIndexByServerUID(std::uint32_t) { return -1; }
  // Adds the folders the task works on.
  virtual void GetAffectedFolders(std::vector<TMailFolder *> &) {}
  // The task enters a queue.
  virtual void Queued() {}
  void Start(TImapThread &AThread) override;
  // Tells the updaters, marks the record finished, and lets the connection release the task.
  virtual void ImapCmdTaskFinished();
  // A queued task may absorb ATask; the task that stays in the queue, or null.
  virtual TImapCmdTask *JoinWith(TImapQueueThread &AQueueThread, TImapCmdTask *ATask);
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  // True when abandoning the task loses nothing.
  virtual bool CanBeAbortedWithoutConsequences() = 0;
  // A larger value runs first.
  virtual std::int32_t Priority() = 0;

  // Told the actions that it finished, and freed unless an action still waits on it.
  void ReleasedByConnection() override;
  // The same for a task that never reached a connection.
  void FinishAndRelease() { ReleasedByConnection(); }

  std::int32_t FinalPriority() { return Priority() + fBasePriority; }
  // Sends through the connection: the tag. Without a connection the task
  // finishes and the answer is -1.
  std::int32_t SendCommand(std::unique_ptr<TImapRfcCommand> ACmd);
  // The connection's account; null before Start.
  TUser *TaskUser() const;
  void SetDataStatus(std::int32_t AStatus);
  // Reports the error to the updaters, finishes, and raises EImapCmdFinish.
  [[noreturn]] void FinishWithError(std::int32_t ACode, const std::u16string &AText);
  // The progress record (named by Caption when first asked).
  TImapCmdTaskData *xData();

  bool fIgnoredWhenDisconnected = false;
  bool fDontCheckColorGroup = false;
  std::int32_t LastCmd = -1;
  std::int32_t fBasePriority = 0;

protected:
  // The record's folder, also while the task is being built (xData names
  // the record by Caption, which a constructor cannot call yet).
  void SetDataFolder(TMailFolder *F) { fData->SetFolder(F); }

  TImapThread *fThread = nullptr;
  TImapCmdTaskStatus fStatus = ctsWait;

private:
  TImapCmdTaskData *fData;
  bool fDataNamed = false;
};

// The base of tasks that report to an updater (held with a use count).
class TImapUpdaterTask : public TImapCmdTask {
public:
  using TImapCmdTask::TImapCmdTask;
  ~TImapUpdaterTask() override;
  const char *ClassName() const override { return "TImapUpdaterTask"; }
  void SetUpdater(TTaskUpdater *AUpdater) override;
  TTaskUpdater *GetUpdater() override { return fUpdater; }

  std::int32_t State = 0;

private:
  TTaskUpdater *fUpdater = nullptr;
};

enum TImapSelectState { issSelect, issList, issError, issReselect, issSelected };

// A task that works inside one selected folder: the queue prefers the
// connection where that folder is already selected. Start selects the
// folder (SELECT, never EXAMINE) unless the connection has it selected or
// is selecting it. A SELECT answered NO is checked with LIST: a folder that
// is gone or not selectable ends the task quietly, one that exists is
// selected once more. A subclass sends its own commands from
// FolderSelected, keeping each one's number in LastCmd; its CommandCompleted
// and ProcessResponse call these first and act only while IsFolderSelected
// holds and the number is its LastCmd.
class TImapSelectFolderTask : public TImapUpdaterTask {
public:
  TImapSelectFolderTask(TMailFolder *AFolder, TAbstractMailAction *AAction = nullptr);
  const char *ClassName() const override { return "TImapSelectFolderTask"; }
  TMailFolder *Folder() const { return fFolder; }
  void GetAffectedFolders(std::vector<TMailFolder *> &AFolders) override { AFolders.push_back(fFolder); }
  bool IsFolderSelected() const { return fSelectState == issSelected; }
  bool FailedToSelectFolder() const { return fFailedToSelectFolder; }
  TImapSelectState SelectState() const { return fSelectState; }

  void Start(TImapThread &AThread) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
  void ProcessResponse(TImapStdResponse Kind, TImapTokenList &R) override;
  void Reset() override;

protected:
  // The folder is selected: N, Code and Info of the completed SELECT, or 0,
  // isrOK and null when it was selected already.
  virtual void FolderSelected(std::int32_t N, TImapStdResponse Code, TImapTokenList *Info) = 0;
  // The folder cannot be selected: logs the server's text and finishes the
  // task. A subclass that replaces it must finish the task itself.
  virtual void CantSelectFolder(TImapTokenList *Info);
  // Sends LIST for the folder to tell a missing or \Noselect folder from a refusal.
  void CheckNoSelect();

  TMailFolder *fFolder;
  TImapSelectState fSelectState = issSelect;
  bool fFailedToSelectFolder = false;
  bool fFolderListed = false;

private:
  void SendSelect();
};

// Leaves the selected folder with UNSELECT, so that another connection may select it.
class TImapUnselectFolderTask : public TImapCmdTask {
public:
  const char *ClassName() const override { return "TImapUnselectFolderTask"; }
  std::u16string Caption() override { return u"Unselect"; }
  bool CanBeAbortedWithoutConsequences() override { return true; }
  std::int32_t Priority() override { return 1; }
  void Start(TImapThread &AThread) override;
  void CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) override;
};
