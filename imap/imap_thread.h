#pragma once
// TImapThread: one IMAP connection of an account, on a thread of its own. It
// connects (plain, with STARTTLS, or with TLS from the first byte), runs the
// login task and then the command tasks its queue hands over, one at a time;
// it writes their commands, reads and routes every response, keeps the
// server's capabilities, idles with IDLE or NOOP/LOGOUT, writes the protocol
// trace and ends with a completion status for the queue.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/enum_set.h"
#include "foundation/log_events.h"
#include "imap/imap_commands.h"
#include "imap/imap_exceptions.h"
#include "imap/imap_responses.h"
#include "imap/imap_session_base.h"

class TTaskUpdater;
class TImapThread;

enum TImapSessionCapability {
  iscACL, iscANNOTATE, iscANNOTATEMORE, iscBINARY, iscCATENATE, iscCOMPRESS_DEFLATE, iscCONDSTORE, iscESEARCH,
  iscID, iscIDLE, iscLITERAL_PLUS, iscLOGIN_REFERRALS, iscMAILBOX_REFERRALS, iscMULTIAPPEND, iscNAMESPACE,
  iscQUOTA, iscSEARCHRES, iscSORT, iscTHREAD, iscUIDPLUS, iscUNSELECT, iscURLAUTH, iscWITHIN, iscNotify,
  iscAuthPlain, iscAuthCramMD5, iscAuthNTLM, iscAuthLogin, iscAuthOAuth, iscAuthOAuth2,
  // LOGINDISABLED: the server takes no LOGIN command.
  iscLoginDisabled,
  // STARTTLS: the server can put the connection under TLS.
  iscStartTLS
};
using TImapSessionCapabilities = TEnumSet<TImapSessionCapability, std::uint32_t>;

// Codes of the new-account wizard's connection test.
enum : std::int32_t {
  kImapTestConnecting = 1100,
  kImapTestConnectFailed = 1101,
  kImapTestConnected = 1102,
  kImapTestAuthenticated = 1104,
  kImapTestStartTlsFailed = 1106,
  kImapTestCompletionStatus = 1107,
};

// What the connection needs of a command task running on it. The command
// task framework derives its tasks from this; every call comes on the
// connection's thread.
class IImapThreadTask : public IImapDataStreamSink {
public:
  virtual const char *TaskClassName() const = 0;
  virtual void Start(TImapThread &AThread) = 0;
  // The tagged answer of a command (any command; the task keeps its tags).
  virtual void CommandCompleted(std::int32_t ATag, TImapStdResponse AKind, TImapTokenList &AResponse) = 0;
  // An untagged response of a known kind, or of another keyword.
  virtual void ProcessResponse(TImapStdResponse, TImapTokenList &) {}
  virtual void ProcessXResponse(const std::string &, TImapTokenList &) {}
  // The answer to a "+" line (AText is the rest of the line), or null.
  virtual std::unique_ptr<TImapRfcCommand> GetContinuationCmd(const std::string &) { return nullptr; }
  virtual bool IsIdleCommand() const { return false; }
  // The IDLE task is asked to end (it sets the thread's ThreadExitFromIdle).
  virtual void CmdTaskExitFromIdle() {}
  // The DONE of this IDLE has been queued.
  virtual void SetDoneSent() {}
  virtual bool DoneSent() const { return false; }
  // Longest wait for an answer in seconds; 0 for the account's, 0xFFFFFFFF without limit.
  virtual std::uint32_t MaxTimeout() const { return 0; }
  // The connection lets go of the task (it finished, or the connection
  // ends); a task that others still wait on outlives this call.
  virtual void ReleasedByConnection() { delete this; }

  TStream *GetDataStream(int, std::uint32_t, const std::string &, std::int64_t) override { return nullptr; }
  void GetDataStreamProgress(int, std::uint32_t, const std::string &, TStream *&, std::int64_t,
                             std::int64_t) override {}
  void DataStreamComplete(int, std::uint32_t, const std::string &, TStream *&) override {}
};

// What the connection needs of its account's queue. The queue thread
// implements it; the base answers for a queue that makes no tasks.
class IImapConnectionQueue {
public:
  virtual ~IImapConnectionQueue() = default;
  // The queue's task lock: hand-over of tasks happens under it.
  virtual std::recursive_mutex &TaskCS() = 0;
  virtual std::unique_ptr<IImapThreadTask> CreateLoginTask() = 0;
  // The idle tasks; AFolder is the selected folder (null when none).
  virtual std::unique_ptr<IImapThreadTask> CreateIdleTask(void *AFolder) = 0;
  virtual std::unique_ptr<IImapThreadTask> CreateNoopTask(void *AFolder) = 0;
  virtual std::unique_ptr<IImapThreadTask> CreateLogoutTask() = 0;
  // ATask finished on AThread (under TaskCS).
  virtual void TaskFinished(TImapThread &, IImapThreadTask *) {}
  // The connection's thread is about to end (its completion status is set).
  virtual void ThreadEnded(TImapThread &) {}
  virtual void SetWasConnected() {}
  // The connection cannot go on: the queue thread should end.
  virtual void TerminateQueue() {}
  // PREAUTH: the account task is logged on.
  virtual void SetLogged() {}
  // A graceful disconnect is pending: time-outs are ignored.
  virtual bool DisconnectPending() { return false; }
  // New messages of a listing stored in a folder's base.
  virtual void NewMessagesStored(std::int32_t) {}
  virtual void AddReceivedBytes(std::int64_t) {}
  virtual void AddSentBytes(std::int64_t) {}
  // Untagged EXISTS, RECENT, EXPUNGE, FETCH, STATUS and OK responses, for
  // the selected folder's counters and watcher.
  virtual void FolderResponse(TImapThread &, TImapStdResponse, TImapTokenList &) {}
  // A log event of the account (category 7); the base posts it to the account's log.
  virtual void LogEvent(TObject *Account, int AType, int AEventID, std::unique_ptr<TLogArgument> AArgs);
};

// The account's values that a connection reads at its start.
struct TImapConnectionSettings {
  std::string Server;  // the account task's server name (UTF-8)
  std::int32_t ConnRece = 0;  // 0 plain, 1 STARTTLS, 2 TLS from the first byte
  // With ConnRece 1: STARTTLS is required (the account was made so, or its
  // server offered it before); else it is used when the server offers it.
  bool StartTlsRequired = false;
  std::uint16_t Port = 143;
  std::uint16_t PortTLS = 993;
  std::int32_t Timeout = 60;  // seconds
  bool DontUseIdle = false;
  bool ResetIdle = false;
  std::u16string AccountName;
  TObject *Account = nullptr;  // for log events
  TTaskUpdater *TestUpdater = nullptr;  // the wizard's connection test, null for a normal account
  std::u16string TraceFile;  // empty: no trace
};

class TUser;
// The values of an account; AServer is the account task's server name.
TImapConnectionSettings ImapConnectionSettingsOf(TUser &AUser, const std::string &AServer);

// The waits of the connection (milliseconds unless said); tests shorten them.
struct TImapWaitTimes {
  std::uint32_t IdleStart = 1000;         // no task, IDLE: start IDLE after
  std::uint32_t NoopOrLogout = 30000;     // no task, no IDLE: NOOP or LOGOUT after
  std::uint32_t MinCommandSecs = 90;      // a command's answer: at least this many seconds
  std::uint32_t MinDoneSecs = 10;         // DONE's end of IDLE: at least this many seconds
  std::uint32_t ResendIdle = 30000;       // restart IDLE after (account setting)
  std::uint32_t IdleMax = 1860000;        // silence during IDLE
  std::uint32_t SecondMs = 1000;          // the length of a "second" of the limits above
  std::uint32_t WaitSliceMs = 50;         // a wait on the socket looks at the clock this often
};

class TImapThread : public TImapSessionBase {
public:
  TImapThread(IImapConnectionQueue &AQueue, TImapConnectionSettings ASettings, TImapWaitTimes ATimes = {});
  ~TImapThread() override;
  TImapThread(const TImapThread &) = delete;
  TImapThread &operator=(const TImapThread &) = delete;

  // Starts the thread; Terminate ends it (closing the socket ends any wait);
  // WaitForEnd joins it. Terminated: asked to end, or ended.
  void Terminate();
  void WaitForEnd();
  bool Terminated() const { return fTerminated.load(); }
  int LogCategory() override { return 7; }

  // ---- On the connection's own thread (tasks call these)
  // Tags the command, queues it and sends what the socket takes; the tag.
  std::int32_t SendCommand(std::unique_ptr<TImapRfcCommand> ACmd);
  void CheckSend();
  bool CheckStart();
  // The running task has finished.
  void ImapCmdTaskFinishedInThread(IImapThreadTask *ATask);
  void WriteTraceStrEx(bool ClientOutput, const std::string &S);
  void WriteTraceEx(bool ClientOutput, const char *B, std::size_t N);
  void SetSelectedFolder(void *AFolder);
  void *SelectedFolder();
  // The folder a SELECT or its LIST check was sent for, until it is selected
  // or refused. Untagged answers meanwhile belong to it.
  void SetSelectingFolder(void *AFolder);
  void *SelectingFolder();
  std::vector<std::string> AuthTypes() const;
  // A log event of the account (category 7).
  void LogAccountEvent(int AType, int AEventID, std::unique_ptr<TLogArgument> AArgs);
  // A code for the wizard's connection test, when one watches.
  void TestUpdaterCode(std::int32_t ACode, const std::u16string &AText) { TestCode(ACode, AText); }
  // The login succeeded, or the logout cleared it.
  void SetAuthenticated(bool AValue = true) { fAuthenticated = AValue; }
  // Reads the capabilities from a CAPABILITY response or a [CAPABILITY]
  // response code (the list whose first item is the word CAPABILITY).
  void UpdateCapabilities(TImapTokenList &R);
  // Puts the connection under TLS after the server's OK to STARTTLS and
  // forgets the capabilities learnt in clear; raises when bytes followed the
  // OK or the handshake failed.
  void StartTlsInSession();
  // The folder selected last (kept after an UNSELECT), for the queue.
  void *LastSelectedFolder();
  void SetLastSelectedFolder(void *AFolder);

  // ---- From other threads
  // Hands a task over (under the queue's TaskCS); null only ends a running IDLE.
  bool AssignCmdTask(std::unique_ptr<IImapThreadTask> ATask);
  bool Authenticated() const { return fAuthenticated.load() && !fTerminated.load(); }
  // The connection speaks TLS (from the first byte or after STARTTLS).
  bool IsTls() const { return fTls.load(); }
  // The text of the failure that ended the connection (empty when none).
  std::u16string ErrorText() const;
  TImapSessionCapabilities GetCapabilitiesSet() const;
  bool CapabilitiesSetFilled() const { return fCapabilitiesSetFilled.load(); }
  // No task waits to start and the running one, if any, is an IDLE.
  bool CanTakeTask();
  TImapThreadCompletionStatus CompletionStatus() const { return fCompletionStatus.load(); }
  // The running task and the one waiting to start (under the queue's TaskCS).
  IImapThreadTask *RunningTask() const { return CurrentImapCmdTask.get(); }
  IImapThreadTask *WaitingTask() const { return fStartImapCmdTask.get(); }
  // Takes the interrupted running task back from an ended connection, so
  // that the queue can run it again; null when there was none.
  std::unique_ptr<IImapThreadTask> TakeRunningTask();
  // The same for the task handed over but not started.
  std::unique_ptr<IImapThreadTask> TakeWaitingTask();
  // Waits until a task finished or the thread ended; false on time-out.
  bool WaitReady(std::uint32_t AMs);

  std::atomic<std::int32_t> ThreadExitFromIdle{0};
  std::atomic<bool> GotLogoutBye{false};
  std::atomic<bool> GotIdleBye{false};
  const TImapConnectionSettings &Settings() const { return fSettings; }
  // The account queue the connection serves.
  IImapConnectionQueue &Queue() { return fQueue; }

protected:
  void Execute() override;

private:
  void Body();
  void ConnectAndLogin();
  void StartTlsExchange();
  std::string ReadRawLine();
  void MainLoop();
  void HandleTagged();
  void HandleUntagged();
  void HandleContinuation();
  void ReleaseFinished();
  bool DoneDue();
  void WaitForData();
  void OnWaitTimeout(int Situation, std::uint64_t WaitMs);
  void FillReceiveBuffer();
  void TestCode(std::int32_t ACode, const std::u16string &AText);
  // Keeps the first failure's text for ErrorText.
  void SetErrorText(const std::u16string &AText);
  void Log(int AType, int AEventID, const std::u16string &AText);
  std::uint64_t NowMs() const;
  std::unique_ptr<TImapTokenList> ReadResponseTraced(IImapThreadTask *ASink);

  class TSource;
  friend class TSource;

  IImapConnectionQueue &fQueue;
  TImapConnectionSettings fSettings;
  TImapWaitTimes fTimes;
  std::thread::id fThreadId;
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fWake{false};
  // Set with fWake: ends the connection's wait on its socket at once, so a
  // task handed over starts without waiting for the end of a wait slice.
  TTerminateEvent fWakeEvent;
  std::atomic<bool> fAuthenticated{false};
  std::atomic<bool> fTls{false};
  std::string fLastCommandName;  // of the last command sent ("UID FETCH"), for texts
  mutable std::mutex fErrorCS;
  std::u16string fErrorText;
  std::atomic<TImapThreadCompletionStatus> fCompletionStatus{itcsNotYetCompleted};
  bool fConnecting = true;
  bool fIdleContinued = false;   // the running IDLE has its "+"
  bool fIdleDoneQueued = false;  // and its DONE

  // Tasks: hand-over fields change only under the queue's TaskCS.
  std::unique_ptr<IImapThreadTask> CurrentImapCmdTask;
  std::unique_ptr<IImapThreadTask> fStartImapCmdTask;
  std::unique_ptr<IImapThreadTask> FinishedImapCmdTask;

  // Writing.
  std::vector<std::unique_ptr<TImapRfcCommand>> CmdQueue;
  std::unique_ptr<TStream> PendingStream;
  bool fPendingTraced = false;
  char WriteBuf[8192];
  std::size_t WriteDataStart = 0, WriteDataSize = 0;
  std::int32_t CmdNo = 0;

  // Reading.
  static constexpr std::size_t kReceiveSize = 0x8000;
  char ReceiveBuffer[kReceiveSize];
  std::size_t fRecvHead = 0, fRecvCount = 0;
  std::unique_ptr<TSource> fSource;
  std::unique_ptr<TImapResponseReader> fReader;

  // Knowledge of the server.
  mutable std::mutex CapabilitiesSetCS;
  TImapSessionCapabilities CapabilitiesSet;
  std::vector<std::string> fAuthTypes;
  std::atomic<bool> fCapabilitiesSetFilled{false};
  std::mutex CS;
  void *fSelectedFolder = nullptr;
  void *fSelectingFolder = nullptr;
  void *fLastSelectedFolder = nullptr;

  // Trace.
  int fTraceFd = -1;
  bool fTraceBufError = false;
  bool fLastTraceNoCR = false, fLastTraceClient = false;

  std::mutex fReadyMutex;
  std::condition_variable fReadyCond;
  bool fReady = false;
};
