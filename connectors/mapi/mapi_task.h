#pragma once
// The Exchange connection task: one check (or sending) of an Exchange
// account in the Connection Centre. The task runs a TMapiThread that
// initialises MAPI through the account's provider binding, finds or creates
// the account's MAPI profile, logs on and opens the default message store.
// Work that must run on the main thread is handed over as TMapiJob objects
// to the task's job window with a blocking send that has a deadline; the
// thread writes the account's Exchange protocol log.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connectors/mapi/mapi_binding.h"
#include "foundation/locks.h"
#include "model/mail_tasks.h"
#include "platform/message_loop.h"

class TUser;
class TMapiConnectionCentreTask;
class TMapiThread;

// One job of main-thread work that a MAPI thread hands over.
class TMapiJob : public TObject {
public:
  explicit TMapiJob(TMapiConnectionCentreTask *ATask) : FTask(ATask) {}
  virtual void Execute() = 0;
  TMapiConnectionCentreTask *FTask;
};

class TMapiConnectionCentreTask : public TMailConnectionCentreTask {
public:
  // A receiving task when ASendQueue is null, else a sending one over the
  // Outbox positions it lists. Main thread (it makes the job window).
  TMapiConnectionCentreTask(TUser *AUser, std::unique_ptr<std::vector<std::int32_t>> ASendQueue = nullptr);
  // Closes the job window (a send still waiting fails at once), asks the
  // thread to end and waits for it.
  ~TMapiConnectionCentreTask() override;
  const char *ClassName() const override { return "TMapiConnectionCentreTask"; }
  static std::unique_ptr<TMapiConnectionCentreTask> CreateMapiTask(
      TUser *AUser, std::unique_ptr<std::vector<std::int32_t>> ASendQueue = nullptr);

  std::int32_t IconIndex() override;
  void Execute() override;
  bool IsForMailRece() override { return !FSendQueue; }
  bool IsForMailSend() override { return FSendQueue != nullptr; }
  bool Disconnect(TMailTaskDisconnectKind AKind) override;
  bool Changed() override;
  std::u16string GetParamW(std::int32_t Idx) override;
  bool HasFolders() override { return false; }
  TMailConnectionCentreTaskCheckupResult CheckupList(const std::vector<TMailConnectionCentreTask *> &L,
                                                      TMailConnectionCentreTask *&CT) override;
  bool GetProgress(std::int64_t &aTotalSize, std::int64_t &aCurSize, std::int64_t &aTotalXfer,
                   std::int64_t &aCurXfer) override;
  void GetStatusW(std::u16string &aServerW, std::u16string &aStatusW, std::u16string &aMsgW, std::u16string &aXFerW,
                  std::u16string &aTimeW) override;

  // The status line (any thread).
  void SetTaskStatus(const std::u16string &S);
  // The check failed: Why becomes its first error and its status.
  void FailWith(const std::u16string &Why);
  // Tells the Connection Centre that a counter changed (any thread).
  void MarkCountersChanged() {
    std::lock_guard<TPellamCriticalSection> g(FLock);
    FChanged = true;
  }
  std::u16string StatusText();
  // Log category of the task's events: 2 sending, 3 receiving.
  int LogCategory() const { return FSendQueue ? 2 : 3; }

  HWND JobWindow() const { return FJobWindow; }
  bool HasThread() const { return FThread != nullptr; }
  // The protocol log's file; set from the account's home folder when the
  // task is made (tests point it elsewhere before Execute).
  std::u16string TransportLogFileName;
  // The longest a MAPI thread waits for the main thread to take a job.
  std::uint32_t JobDeadlineMs = 30000;

  // Called by the jobs on the main thread.
  void ThreadFinished();

  // Counters and texts, guarded by FLock.
  TPellamCriticalSection FLock{u"TMapiConnectionCentreTask"};
  std::int64_t FTotalMsg = 0, FCurMsg = 0, FTransferredMsg = 0, FTotalBytes = 0, FProcessedFolders = 0;
  bool FKnowTotalMsg = false;
  double FStartTime = 0, FEstimateStart = 0;
  bool FHaveEstimate = false;
  std::int64_t FEstimated = 0;

private:
  LRESULT JobWindowProc(TWindowMessage &M);
  void UpdateEstimate();

  std::unique_ptr<std::vector<std::int32_t>> FSendQueue;
  std::unique_ptr<TMapiThread> FThread;
  // A thread that finished while no event waiter runs: joined here.
  std::unique_ptr<TMapiThread> fEndedThread;
  HWND FJobWindow = 0;
  std::u16string FCaptionW, FStatusW;
  bool FChanged = false;
  std::int32_t FIconIndex = -1;
};

// MakeMapiProfileName: the ASCII form of the text, trimmed, with every
// character but blanks, digits, "@".."Z", "_" and "a".."z" made "_", cut to
// 64 characters.
std::string MakeMapiProfileName(const std::u16string &S);
// What a message store's properties name: its support mask and the entry
// identifiers of its special folders. Values come in the order asked, and an
// identifier already taken is kept, so that the Sent folder is
// PR_IPM_SENTMAIL_ENTRYID when the store has one, else PR_SENTMAIL_ENTRYID.
struct TMapiStoreIds {
  std::uint32_t SupportMask = 0;
  std::string Outbox, Sent, Root, Deleted;
};
TMapiStoreIds ReadStoreIds(const mapi::SPropValue *Props, mapi::ULONG Count);
// The names of the support mask's set bits joined by ", " ("none" for none).
std::string StoreSupportMaskText(std::uint32_t Mask);
// The display names of the MAPI profiles, or nullptr when there is none or
// MAPI cannot be used. Main thread.
std::unique_ptr<std::vector<std::string>> GetMapiProfileNames();
// Registers the class of Exchange accounts (the start-up step does it).
void InstallMapiConnector();
