#pragma once
// An EWS account in the Connection Centre: TEwsConnectionCentreTask does no
// network work itself; its load job, on a thread of its own, connects the
// account's facade when needed, refreshes the folder tree from the server
// (on the first run and every fifth after it) and asks the library for every
// folder's new items (everything again on every tenth run), whose records
// arrive through the facade's callbacks. Progress, counters and times are
// the account's own, kept in its facade.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/mail_tasks.h"

class TUser;
class TProtocolHandler;

namespace ews {

// Values of the account: the time the last successful content refresh
// started (Unix seconds, 0 everything), the folder tree is known, and the
// server-certificate flags.
inline constexpr std::int32_t kEwsLastRefresh = 33249;
inline constexpr std::int32_t kEwsTreeKnown = 398;
inline constexpr std::int32_t kEwsSslFlags = 33252;
// "Maintain list of hidden folders": a hidden folder keeps its base file and is not made again.
inline constexpr std::int32_t kEwsMaintainHidden = 33253;
// Values of a folder: its key on the server and the time of its newest loaded item.
inline constexpr std::int32_t kEwsFolderKey = 392;
inline constexpr std::int32_t kEwsFolderNewest = 395;

class TEwsFacade;
class TEwsConnectionCentreTask;
class TEwsSetFlagsTask;

// What a load job keeps of its task: the task while it exists (cleared by its
// destructor, under the lock), and whether the job still runs.
struct TEwsTaskLink {
  std::mutex Lock;
  std::condition_variable Done;
  TEwsConnectionCentreTask *Task = nullptr;
  bool Running = false;

  template <class TFn>
  void With(TFn Fn) {
    std::lock_guard<std::mutex> G(Lock);
    if (Task) Fn(*Task);
  }
  void State(TMailConnectionCentreTaskState S);
  void Status(const std::u16string &S);
};

class TEwsConnectionCentreTask : public TMailConnectionCentreTask {
public:
  explicit TEwsConnectionCentreTask(TUser *AUser);
  // A job still running no longer reaches the task.
  ~TEwsConnectionCentreTask() override;
  const char *ClassName() const override { return "TEwsConnectionCentreTask"; }

  // Starts the load job (a task carrying a send or flag job starts nothing).
  void Execute() override;
  // Stops the running load cooperatively: its callbacks answer neutrally
  // and the job ends when its library call returns.
  bool Disconnect(TMailTaskDisconnectKind AKind) override;
  bool Changed() override;
  std::u16string GetParamW(std::int32_t Idx) override;
  bool HasFolders() override { return false; }
  bool GetProgress(std::int64_t &aTotalSize, std::int64_t &aCurSize, std::int64_t &aTotalXfer,
                   std::int64_t &aCurXfer) override;
  void GetStatusW(std::u16string &aServerW, std::u16string &aStatusW, std::u16string &aMsgW, std::u16string &aXFerW,
                  std::u16string &aTimeW) override;

  void SetStatusW(const std::u16string &S);
  // SetState under the lock of the status and the changed flag, which the
  // job's thread and the main thread both reach.
  void SetStateLocked(TMailConnectionCentreTaskState S);
  // Waits (tests) until the load job ended or Ms passed; true when it ended.
  bool WaitJob(std::uint32_t Ms);
  // Puts a send job for the Outbox messages at these base positions on the
  // task and starts it; the task is delegated from then on (Execute starts
  // no load on it).
  void CreateEwsTask(std::vector<std::int32_t> SendQueue);
  // The same with a flag job for the task's messages.
  void CreateEwsTask(std::unique_ptr<TEwsSetFlagsTask> FlagTask);
  // Disconnect asked the running job to stop.
  bool StopRequested() const { return fStopIt; }
  const std::shared_ptr<TEwsTaskLink> &Link() const { return fLink; }
  bool isDelegated = false;

private:
  std::shared_ptr<TEwsTaskLink> fLink;
  std::mutex fStatusLock;
  std::u16string FStatusW;
  std::atomic<bool> fStopIt{false};
};

inline void TEwsTaskLink::State(TMailConnectionCentreTaskState S) {
  With([S](TEwsConnectionCentreTask &T) { T.SetStateLocked(S); });
}
inline void TEwsTaskLink::Status(const std::u16string &S) {
  With([&S](TEwsConnectionCentreTask &T) { T.SetStatusW(S); });
}

// Runs one load of the account on the calling thread (the job's body; the
// task may be nullptr). Start time T is account value 33249 as the job began.
void RunEwsLoad(TUser *AUser, TProtocolHandler *Handler, std::int64_t T, const std::shared_ptr<TEwsTaskLink> &Link);

// The account's facade, connecting it on first use; counted as used by the
// caller (TEwsFacade::RemoveJob when done). nullptr when the account has no
// protocol handler, another job is connecting it, or the connect failed (the
// reason is in the account's log).
TEwsFacade *GetEwsFacade(TUser *AUser, TProtocolHandler *Handler, const std::shared_ptr<TEwsTaskLink> &Link);

// Runs Body on a thread of its own, counted as a job of the connector (and
// of Link's task when given) until it returns.
void StartEwsJob(const std::shared_ptr<TEwsTaskLink> &Link, std::function<void()> Body);

// Waits up to Ms for every load job to end; true when none runs.
bool WaitEwsJobs(std::uint32_t Ms);

// Registers the class of EWS accounts (connectors/ews/ews_account_kind.h)
// and makes the account dialogs test EWS servers through the bridge (the
// start-up step "InitEwsMailFolders").
void InstallEwsHooks();

// "hh:mm:ss" of a number of seconds.
std::u16string EwsElapsedText(std::int64_t Seconds);

}  // namespace ews
