#pragma once
// The tasks of an account's online sessions and the objects that protocols
// queuing many commands on one connection use. A Connection Centre task is
// the one online session of an account (POP3, SMTP, IMAP, ...): a state the
// Connection Centre shows and watches, the dial-up values it needs before the
// session may run, a log, and the operations the concrete tasks override. A
// protocol command task is one queued command; a mail action is a piece of
// user-level work waiting for one or more of them. Command tasks and mail
// actions carry guard words that catch a second completion or a destruction
// in the wrong state, and are counted in process-wide lists so that leaks are
// reported at exit.

#include <cstdint>
#include <functional>
#include <memory>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/exceptions.h"
#include "foundation/small_tasks.h"
#include "foundation/task_finisher.h"

class TUser;
class TMailFolder;
class TMailMessage;
class TEventWatcher;
class TProtocolCmdTask;

enum TMailConnectionCentreTaskState : int { mtsWait, mtsError, mtsConnect, mtsLogon, mtsLogged, mtsFinished };
enum TMailConnectionCentreTaskCheckupResult : int { mtcrOK, mtcrFail, mtcrWait };
// TMailTaskDisconnectKind, the ways of stopping a session, is the foundation's (task finisher).
enum TListTaskResult : int { ltrOK, ltrFail, ltrWait };
enum TListTaskStyle : int { ltsList, ltsPull, ltsPush };
enum TMsgListAcceptMode : int { mlmFull, mlmAdd, mlmRefresh };

// A dial-up login that may replace the one stored with the dial-up entry.
struct TRasLoginData {
  bool RasOverride = false;
  std::u16string Name, Password, Domain;
};

// The lines of a task's log, held in text blocks of about kBlockBytes each
// (their UTF-8 forms one after another, each line whole in one block, each
// line costing its bytes and one end offset) instead of an object per line: a
// session of many messages logs lines for each. A block that is full is
// deflated: the lines of one session repeat most of their words, so a long
// log keeps a fraction of its text's bytes; reading a line inflates its
// block. Only the last block grows; an erase joins what is left of the
// blocks at its two ends. Any UTF-16 text comes back exactly as it went in
// (a lone surrogate too).
class TTaskLogLines {
public:
  static constexpr std::size_t kBlockBytes = 4096;

  TTaskLogLines() = default;
  TTaskLogLines(std::initializer_list<std::u16string> Lines) { *this = Lines; }
  TTaskLogLines &operator=(std::initializer_list<std::u16string> Lines);
  std::size_t size() const { return fEnds.size(); }
  bool empty() const { return fEnds.empty(); }
  // Line I (below size()).
  std::u16string operator[](std::size_t I) const;
  void push_back(const std::u16string &S);
  void clear();
  // Drops Count lines from line From on; the lines after them move up.
  void Erase(std::size_t From, std::size_t Count);
  // Every line, in order.
  std::vector<std::u16string> Lines() const;
  // Whether some line holds Part.
  bool AnyLineHolds(std::u16string_view Part) const;

private:
  // Lines FirstLine on, their text from At on (the place in the whole text
  // of all lines); Data is that text, or its deflated form when Packed.
  struct TBlock {
    std::string Data;
    std::size_t FirstLine = 0;
    std::size_t At = 0;
    bool Packed = false;
  };
  std::size_t Begin(std::size_t I) const { return I ? fEnds[I - 1] : 0; }
  // The block that holds line I (below size()).
  std::size_t BlockOf(std::size_t I) const;
  // The end of block B's text in the whole text.
  std::size_t EndOf(std::size_t B) const;
  // Block B's text, inflated when it is packed.
  std::string TextOf(std::size_t B) const;
  // Makes block B's Data the deflated form of Text when that is shorter,
  // else Text itself.
  void Pack(std::size_t B, std::string Text);
  std::vector<TBlock> fBlocks;      // all packed or full but the last
  std::size_t fBytes = 0;           // bytes of text in the blocks
  std::vector<std::uint32_t> fEnds;  // where each line's bytes end in the text
};

class TMailConnectionCentreTask;
using TMTAddLogWEvent = std::function<void(TObject *Sender, const std::u16string &S)>;
using TMailConnectionCentreTaskAuthenticateEvent = std::function<void(TUser *aUser, bool Authenticated)>;
using TMailTaskNotifyEvent = std::function<void(TMailConnectionCentreTask *Sender)>;

// One online session of an account, as the Connection Centre sees it.
class TMailConnectionCentreTask : public TDataContainer {
public:
  // Takes the dial-up values from the account when it has connection
  // settings of its own, else from the global network settings.
  explicit TMailConnectionCentreTask(TUser *aUser);
  // Tells the Connection Centre, which forgets it, leaves the account's
  // online task slot when it holds this task, and lets go of the account-log
  // watcher.
  ~TMailConnectionCentreTask() override;
  const char *ClassName() const override { return "TMailConnectionCentreTask"; }

  TMailConnectionCentreTaskState State() const { return fState; }
  // Stores the state, marks the task changed, stamps Start (connect) or
  // Finish (error, finished), and calls OnStateChange when the state differs.
  virtual void SetState(TMailConnectionCentreTaskState Value);

  virtual std::int32_t IconIndex() { return 0; }
  virtual void Execute() = 0;
  virtual bool IsForMailRece() { return true; }
  virtual bool IsForMailSend() { return false; }
  virtual bool Disconnect(TMailTaskDisconnectKind AKind) = 0;
  virtual bool Changed() = 0;
  // The text of column Idx of the Connection Centre's task list.
  virtual std::u16string GetParamW(std::int32_t Idx) = 0;
  virtual bool HasFolders() { return false; }
  virtual bool IsIMAP() { return false; }
  virtual void UpdateUserFolder(TMailFolder *, bool) {}
  virtual void RescanFolder(TMailFolder *) {}
  virtual void ListFolder(TMailFolder *) {}
  // Queues the download of the message that single-message action A waits
  // on (the action hears of the stored content); the queued task, or nullptr
  // when this kind of account downloads nothing on a click.
  virtual void *AddMsgContentRequestUserClicked(class TAbstractMailAction *A) {
    (void)A;
    return nullptr;
  }
  virtual void InvokeFolderManager(TMailFolder *) {}
  // Queues a command on the session; the base frees the request, leaves
  // nullptr and answers false.
  virtual bool AddRequest(TProtocolCmdTask *&ARequest);
  // Starts connecting and logging on; nothing in the base.
  virtual void GetOnline() {}
  // Whether the task may run beside the listed ones; the base answers OK and no blocking task.
  virtual TMailConnectionCentreTaskCheckupResult CheckupList(const std::vector<TMailConnectionCentreTask *> &L,
                                                              TMailConnectionCentreTask *&CT);
  virtual bool GetProgress(std::int64_t &aTotalSize, std::int64_t &aCurSize, std::int64_t &aTotalXfer,
                           std::int64_t &aCurXfer) = 0;
  virtual void GetStatusW(std::u16string &aServerW, std::u16string &aStatusW, std::u16string &aMsgW,
                          std::u16string &aXFerW, std::u16string &aTimeW) = 0;
  virtual bool IsFinished() { return fState == mtsFinished; }
  virtual bool CanBeDisconnectedHarshWithoutConsequences() { return false; }
  // The feed items a task that reads feeds stored; -1 for every other task.
  virtual std::int32_t FeedItemsStored() { return -1; }

  // String value N of a task is its column text GetParamW(N).
  std::u16string GetWStr(std::int32_t Idx) override { return GetParamW(Idx); }

  TMailTaskNotifyEvent fOnStateChange;
  TMailConnectionCentreTaskState fState = mtsWait;
  TMTAddLogWEvent fOnAddLog;
  bool fChanged = false;
  TMailConnectionCentreTaskAuthenticateEvent fOnAuthenticate;
  // The account-log watcher the Connection Centre attaches.
  std::unique_ptr<TEventWatcher> EventWatcher;
  // The task's log lines: its first kTaskLogHeadLines (the connection and
  // logon) and then at most its last kTaskLogTailLines, as the log pane shows.
  TTaskLogLines fLogW;
  static constexpr std::size_t kTaskLogHeadLines = 200;
  static constexpr std::size_t kTaskLogTailLines = 20000;
  // Appends a line to fLogW, dropping the oldest lines after the head once
  // the tail has grown a quarter beyond its bound.
  void AddLogLine(const std::u16string &S);
  // The text of the first error event of the task's log: what made it fail
  // (a server's answer, a failed connection); later errors follow from it.
  std::u16string FirstErrorW;
  TUser *FUser = nullptr;
  void *FData = nullptr;
  bool Dispatch = false, New = false;
  std::int32_t RetryLeft = 0, RetryMax = 0;
  std::int32_t RedialTime = 0;  // seconds between dial attempts
  double Start = 0, Finish = 0;  // TDateTime
  TRasLoginData RL;
  bool UseAnyRAS = false;
  TObject *OwnerForm = nullptr, *XForm = nullptr;
  std::u16string RasEntryNameW;
  bool Authenticated = false;
  bool Parked = false;
};

// The clock of the state stamps (local TDateTime); tests replace it.
std::function<double()> &MailTaskClock();

// One queued protocol command. The last mail action that lets it go frees it.
class TProtocolCmdTask : public TDataContainer {
public:
  TProtocolCmdTask();
  // Frees the merged duplicates; a task that still carries actions is a
  // fault the destructor logs (Destroy raises it instead).
  ~TProtocolCmdTask() override;
  const char *ClassName() const override { return "TProtocolCmdTask"; }

  // Checks the guard word and that no action waits any more (raising with
  // the fault's text), then frees the task.
  void Destroy();

  void AddMailAction(class TAbstractMailAction *A);
  // Hands every waiting action of this task to T as well.
  void PassActionsTo(TProtocolCmdTask *T);
  // Takes over the actions of a dropped duplicate D, which joins this task's chain.
  void ProtocolCmdTasksJoined(TProtocolCmdTask *D);
  // Marks the command finished and tells its actions; a second call raises.
  void ProtocolCmdTaskFinished();
  bool IsCmdFinished() const;

  // Sent to this task's updater, then to every merged duplicate.
  void NotifyError(std::int32_t ACode, const std::u16string &AText);
  void NotifyTaskFinished();
  void NotifyTaskStarted();
  void NotifyUpdateInt(std::int32_t AIndex, std::int64_t AValue);
  void NotifyUpdatePtr(std::int32_t AIndex, void *AValue);
  void NotifyUpdateStr(std::int32_t AIndex, const std::u16string &AValue);

  virtual void SetUpdater(TTaskUpdater *) {}
  virtual TTaskUpdater *GetUpdater() { return nullptr; }

  const std::vector<class TAbstractMailAction *> &Actions() const { return fActions; }

  std::uint64_t fAlreadyDestroyed;
  std::uint64_t fProtocolCmdTaskFinished = 0;
  TProtocolCmdTask *fJoinedTasks = nullptr;
  TProtocolCmdTask *fNextJoinedTask = nullptr;

private:
  friend class TAbstractMailAction;
  void Notify(const std::function<void(TTaskUpdater *, TProtocolCmdTask *)> &F);
  std::vector<class TAbstractMailAction *> fActions;
};

// User-level work that waits for protocol command tasks.
class TAbstractMailAction : public TSmallTask {
public:
  TAbstractMailAction();
  // Releases the command tasks; an action that is not terminated is a fault
  // the destructor logs (Destroy raises it instead).
  ~TAbstractMailAction() override;
  const char *ClassName() const override { return "TAbstractMailAction"; }

  // Checks the guard word and that the action is terminated (raising with
  // the fault's text), then frees it.
  void Destroy();

  void AddProtocolCmdTask(TProtocolCmdTask *ATask);
  // A command task reports completion; a second report does nothing.
  void CmdTaskFinished(TProtocolCmdTask *ATask);
  // Without command tasks: the small task's answer; with them: true once a
  // completion was reported and every one of them is finished.
  bool Terminated() override;

  const std::vector<TProtocolCmdTask *> &CmdTasks() const { return fCmdTasks; }

  std::uint64_t fCmdTaskFinished = 0;
  std::uint64_t fAlreadyDestroyed;

private:
  friend class TProtocolCmdTask;
  // Lets go of every command task, freeing those no other action waits for.
  void ReleaseCmdTasks();
  std::vector<TProtocolCmdTask *> fCmdTasks;
};

PELLAM_EXCEPTION_CLASS(EMailActionListLeak, Exception);

// Live objects of the process-wide lists.
std::size_t LiveMailActionCount();
std::size_t LiveProtocolCmdTaskCount();
// The text of the leak report of live mail actions, empty when none is left.
std::u16string MailActionLeakText();
// Logs the leak report to the exception log when mail actions are left
// (the program does it at exit).
void FinalizeMailActionList();

// A message list that a task makes and an acceptor takes; only defaults here.
class TMsgListAcceptor;
class TGetMsgListTask : public TObject {
public:
  explicit TGetMsgListTask(std::int32_t ARcptID) : fRcptID(ARcptID) {}
  using TListTaskPushEvent = std::function<void(TGetMsgListTask *Task, std::int32_t Items, bool Last)>;
  virtual bool CanBeReplacedWith(TGetMsgListTask *) { return false; }
  virtual std::unique_ptr<TMsgListAcceptor> CreateAcceptor() = 0;
  virtual TListTaskResult CheckData(bool) { return ltrFail; }
  virtual TListTaskResult ListObjects(void *) { return ltrFail; }
  virtual TListTaskResult CheckProgress(void *) { return ltrFail; }
  virtual void FinishTasks() {}
  virtual TListTaskStyle GetListStyle() { return ltsList; }
  virtual std::vector<TObject *> *GetList() { return nullptr; }
  virtual std::vector<TObject *> *FillList(std::vector<TObject *> *L) { return L; }
  virtual void SetPushEvent(TListTaskPushEvent) {}
  virtual bool CancelOnObjectDeleted(TObject *) { return false; }
  void NotifyListUsed();
  std::int32_t GetListUseCount() const;

  std::int32_t fRcptID;

private:
  std::atomic<std::int32_t> fListUse{0};
};

class TMsgListAcceptor : public TObject {
public:
  virtual bool AcceptObject(TObject *) { return false; }
  virtual bool AcceptTask(TGetMsgListTask *) { return false; }
  virtual bool AcceptList(std::vector<TObject *> *, TMsgListAcceptMode) { return false; }
  virtual bool HasFolder(TMailFolder *) { return true; }
  virtual std::unique_ptr<TGetMsgListTask> CreateRefreshTask() = 0;
};
