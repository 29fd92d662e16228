#pragma once
// An IMAP account online: TImapConnectionCentreMailTask is the account's
// entry in the Connection Centre and the one door through which the rest of
// the program asks the IMAP client for work. While the account is online it
// owns a TImapQueueThread, which keeps the account's command tasks in one
// queue ordered by priority, opens connections up to the account's maximum
// (at most one a second), hands each task to a suitable connection, puts
// interrupted tasks back, disconnects after an idle time, and reports the
// queue to a monitor window.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imap/imap_cmd_tasks.h"
#include "imap/imap_folder_responses.h"
#include "imap/imap_login.h"
#include "model/mail_tasks.h"
#include "platform/message_loop.h"

class TImapConnectionCentreMailTask;

// A timed event of the queue thread.
class TImapRecurringEvent {
public:
  virtual ~TImapRecurringEvent() = default;
  // The next due time (file time), INT64_MAX for never.
  virtual std::int64_t GetDue() = 0;
  virtual void ExecuteEvent() = 0;
};

class TImapQueueThread : public IImapConnectionQueue {
public:
  // Takes the pending requests of AQueue, in order, and empties it. The
  // thread runs only once Start is called.
  TImapQueueThread(TImapConnectionCentreMailTask &ATask, std::vector<TImapCmdTask *> &AQueue);
  // Ends the thread when it runs; tasks still queued finish and are released.
  ~TImapQueueThread() override;
  // The error code the updaters of requests get when the session failed
  // before a request could run (the text says why).
  static constexpr std::int32_t kErrSessionFailed = -1100;
  TImapQueueThread(const TImapQueueThread &) = delete;
  TImapQueueThread &operator=(const TImapQueueThread &) = delete;

  void Start();
  void Terminate();
  // Asked to end, or ended.
  bool Terminating() const { return fTerminating.load(); }
  // The thread's body has ended.
  bool Ended() const { return fEnded.load(); }
  void WaitFor();

  // Queues a task (any thread); ownership passes to the queue. Once the
  // thread has ended a new task ends at once, with an error.
  void AddTask(TImapCmdTask *AImapCmdTask);
  // Queues several tasks at once (any thread), as AddTask would one by one,
  // except that none joins another of the same call: each may join only a
  // task queued before. One walk of the queue places them all.
  void AddTasks(const std::vector<TImapCmdTask *> &ATasks);
  void SetMaxConnections(std::int32_t V);
  // Asks for a snapshot of the queue, posted to AWindow with message 3181.
  void GetTaskData(HWND AWindow);
  std::int64_t GetTotalTransferredBytes();
  // What every connection whose capabilities are known announces.
  TImapSessionCapabilities GetCapabilitiesSet();
  // Wakes the thread.
  void Wake();

  // The queued tasks in order, and the counted ones (for the monitor and tests).
  std::vector<TImapCmdTask *> QueuedTasks();
  std::int32_t RunningTasksCount() const { return fRunningTasksCount.load(); }
  std::int32_t ConnectionCount();
  bool HadMeaningfulCommands() const { return LastTimeHadMeaningfulCommands.load(); }

  // ---- IImapConnectionQueue (connection threads call these)
  std::recursive_mutex &TaskCS() override { return fTaskCS; }
  std::unique_ptr<IImapThreadTask> CreateLoginTask() override;
  std::unique_ptr<IImapThreadTask> CreateIdleTask(void *AFolder) override;
  std::unique_ptr<IImapThreadTask> CreateNoopTask(void *AFolder) override;
  std::unique_ptr<IImapThreadTask> CreateLogoutTask() override;
  void TaskFinished(TImapThread &AThread, IImapThreadTask *ATask) override;
  void ThreadEnded(TImapThread &AThread) override;
  // Untagged answers about the selected folder go to its watcher.
  void FolderResponse(TImapThread &AThread, TImapStdResponse AKind, TImapTokenList &AResponse) override;
  void SetWasConnected() override { WasConnected = true; }
  void SetLogged() override;
  bool DisconnectPending() override { return DisconnectAfterAllFinished || DisconnectAfterCurrentFinished; }
  void NewMessagesStored(std::int32_t N) override;
  void AddReceivedBytes(std::int64_t N) override;
  void AddSentBytes(std::int64_t N) override;

  std::atomic<bool> DisconnectAfterAllFinished{false};
  std::atomic<bool> DisconnectAfterCurrentFinished{false};
  std::atomic<bool> WasConnected{false};
  std::atomic<bool> WasFatalErrorLogged{false};
  std::atomic<std::int32_t> MailTaskChanged{0};
  std::atomic<bool> LastTimeHadMeaningfulCommands{false};
  std::atomic<std::int32_t> fMaxFoldersPerScan{1};

private:
  struct TLocked {
    TImapCmdTask *CmdTask;
    std::vector<TMailFolder *> OtherFoldersAffected;
  };
  void Execute();
  void FolderWalk();
  void CheckQueueThread() const;
  bool ConnectionFree(TImapThread &T);
  bool NeedsAnotherConnection(std::int32_t ABlocked);
  bool CreateConnection();
  std::u16string TraceFileName();
  void CollectEndedThreads();
  std::int32_t Dispatch(std::vector<TLocked> &ALocked);
  void ResolveLocked(std::vector<TLocked> &ALocked);
  TImapThread *FindThreadWithSelectedFolder(TMailFolder *F);
  void RecalcMeaningful();
  std::uint32_t CalcAutoDisconnectTimeout();
  void PostSnapshot(HWND AWindow);
  void FreeImapThreads();
  // A counted task leaves the queue or a connection without finishing there.
  void CountedTaskLeft(TImapCmdTask *ATask);
  // The thread's end: no task is queued from now on, and after a failure
  // every queued task ends with the failure's text.
  void CloseQueue();
  // Tells ATask's updaters of the failure and lets it go.
  static void FailTask(TImapCmdTask *ATask, const std::u16string &AText);
  void Assign(TImapThread &T, TImapCmdTask *ATask);
  // What untagged answers about a folder ask this account for.
  TImapFolderRequests FolderRequests();
  // Queues a precise count of F.
  void AddCounterSearch(TMailFolder *F);
  // What every new task goes through first; false when it was dropped.
  bool PrepareTask(TImapCmdTask *ATask);
  // Joins ATask with one of the first ALimit queued tasks (under TaskCS);
  // true when the queue took it so.
  bool JoinQueued(TImapCmdTask *ATask, std::size_t ALimit);
  // Where a new task of priority P goes: after the last queued task of P,
  // else before the first of a lower priority, else at the end.
  std::size_t InsertPosition(std::int32_t P);
  // Keeps the INBOX selected (and so watched) on an idle connection.
  void InboxWatch();

  TImapConnectionCentreMailTask &fTask;
  bool fTestOnly = false;
  bool fDisableNewThreads = false;
  std::uint64_t fLastThreadCreatedTime = 0;
  bool fHaveCreatedThread = false;
  std::atomic<std::int32_t> fRunningTasksCount{0};
  std::atomic<std::uint32_t> fLastTaskFinishTickCount{0};
  std::vector<std::unique_ptr<TImapThread>> fThreads;
  std::mutex fThreadsListCS;  // guards fThreads against GetCapabilitiesSet
  std::atomic<HWND> fGetTaskDataWindowHandle{0};
  std::vector<std::unique_ptr<TImapRecurringEvent>> RecurringEvents;
  std::atomic<std::int32_t> fQTMaxConnections{1};
  std::int64_t fQTRefreshSeconds = 0;
  std::vector<TImapCmdTask *> CmdTaskQueue;
  std::recursive_mutex fTaskCS;
  // Under fTaskCS: the thread has ended, and why the session failed (empty
  // after a graceful end).
  bool fClosed = false;
  std::u16string fFailure;
  std::mutex CounterCS;
  std::int64_t TotalRecvBytes = 0, TotalSentBytes = 0;

  std::mutex fWakeMutex;
  std::condition_variable fWakeCond;
  bool fWakeSignalled = false;

  std::thread fThread;
  std::thread::id fThreadId;
  std::atomic<bool> fTerminating{false};
  std::atomic<bool> fEnded{false};
};

class TImapConnectionCentreMailTask : public TMailConnectionCentreTask, public IImapLoginHost {
public:
  // Only on the main thread (EIMAPWrongThreadMailTask otherwise); does not connect.
  explicit TImapConnectionCentreMailTask(TUser *AUser);
  // Only on the main thread; ends the queue thread and frees pending requests.
  ~TImapConnectionCentreMailTask() override;
  const char *ClassName() const override { return "TImapConnectionCentreMailTask"; }
  // Only on the main thread: ends the session now. The requests still queued
  // and those the connections hold are let go, so the actions that wait for
  // them end and hear of it; a later request queues for a new session.
  void EndSession();

  // A first logon promotes the password typed at the prompt.
  void SetState(TMailConnectionCentreTaskState Value) override;
  void Execute() override { GetOnline(); }
  bool Disconnect(TMailTaskDisconnectKind AKind) override;
  bool Changed() override;
  std::u16string GetParamW(std::int32_t Idx) override;
  bool IsIMAP() override { return true; }
  // Accepts TImapCmdTask requests only; ownership of an accepted one passes on.
  bool AddRequest(TProtocolCmdTask *&ARequest) override;
  // Queues the tasks (ownership passes) as one call of TImapQueueThread::AddTasks.
  void AddRequests(const std::vector<TImapCmdTask *> &ATasks);
  // The download of the message that single-message action M opens (value
  // 518 of M forces the whole message): the queued TImapCmdTask, or null for
  // any other action.
  void *AddMsgContentRequestUserClicked(TAbstractMailAction *M) override;
  // Queues a recount of the folder's counters.
  void RescanFolder(TMailFolder *F) override;
  // Queues a listing of the folder's contents (the user opened or rescanned it).
  void ListFolder(TMailFolder *F) override;
  void GetOnline() override;
  // Opens the folder manager window for the account when none is open.
  void InvokeFolderManager(TMailFolder *DefFld) override;
  // The open folder manager window (opaque), or null.
  void *FolderManager() const { return fFldMgr; }
  bool GetProgress(std::int64_t &, std::int64_t &, std::int64_t &, std::int64_t &) override { return false; }
  void GetStatusW(std::u16string &aServerW, std::u16string &aStatusW, std::u16string &aMsgW, std::u16string &aXFerW,
                  std::u16string &aTimeW) override;
  bool CanBeDisconnectedHarshWithoutConsequences() override;

  // IImapLoginHost: called on connection threads.
  bool TaskRequestLoginData(std::string &UserName, std::string &Password) override;
  // Logged on; an accepted logon confirms the account's stored password.
  void LoginSucceeded() override;
  void SetFatalErrorLogged() override;

  // Forwards a snapshot request to the queue thread, when there is one.
  void GetTaskData(HWND AWindowHandle);
  std::int64_t BytesTransferred();
  std::int32_t MaxConnections() const { return fCCMaxConnections; }
  void SetMaxConnections(std::int32_t V);
  TUser *User() const { return FUser; }
  // The queue thread; null while offline (read under the global folder lock).
  TImapQueueThread *QueueThread();
  // Requests made while offline.
  std::size_t PendingRequestCount();
  const std::string &Server() const { return fServer; }
  std::int64_t RefreshSeconds() const { return fCCRefreshSeconds; }

  // The new messages the listings of this account's connections stored (a check's count).
  std::atomic<std::int32_t> NewMessages{0};
  // The waits of new connections (tests shorten them).
  TImapWaitTimes ConnectionTimes;
  // The least time between two new connections, in milliseconds.
  std::uint32_t NewConnectionGapMs = 1000;

private:
  friend class TImapQueueThread;
  std::mutex fPasswordCS;
  std::string fTempCachedPassword;
  std::string fGoodCachedPassword;
  std::unique_ptr<TImapQueueThread> fQueueThread;
  std::string fServer;
  std::int32_t fCCMaxConnections = 1;
  std::int64_t fCCRefreshSeconds = 0;
  std::vector<TImapCmdTask *> fQueue;
  void *fFldMgr = nullptr;
};

PELLAM_EXCEPTION_CLASS(EIMAPWrongThreadMailTask, Exception);
