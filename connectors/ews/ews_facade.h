#pragma once
// TEwsFacade: one EWS account's connection to the bridge library, with the
// callback record the library calls back through, the records queued by the
// callbacks, the counters and the progress of the account's load runs.
//
// Callbacks find their facade in a table of live facades rather than
// trusting the context pointer the library hands back; the destructor takes
// the facade out of that table, waits until no callback of it runs and no
// job uses it, and only then closes the connection. Stopping is cooperative:
// once stopped, callbacks answer their neutral results at once, and a job
// ends when the library call it is in returns. No lock of the program is
// held across a library call.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "connectors/ews/ews_bridge.h"
#include "connectors/ews/ews_records.h"
#include "platform/object.h"

class TUser;
class TProtocolHandler;
class TMailFolder;

namespace ews {

class TEwsMailFolder;
class TEwsMessage;
struct TEwsAttachment;

// The account's log category of EWS work, and the log events the connector writes.
inline constexpr int kEwsLogCategory = 3;
inline constexpr int kEvText = 70, kEvConnected = 101, kEvConnectFailed = 105;
// Why an account's connect over plain http:// did not send its password.
inline constexpr std::u16string_view kPasswordHeldBack =
    u"the password was held back: the endpoint is not encrypted (http://) and the account does not allow a "
    u"clear-text logon";

class TEwsFacade : public TObject {
public:
  // Main or job thread; connects nothing yet. AUser is nullptr for a facade
  // made only to test server settings.
  explicit TEwsFacade(TUser *AUser);
  // Stops callbacks and waits for the running ones and for the jobs using
  // the facade, then closes the connection.
  ~TEwsFacade() override;
  TEwsFacade(const TEwsFacade &) = delete;
  TEwsFacade &operator=(const TEwsFacade &) = delete;

  // Loads the library when needed and opens the connection (closing any
  // before it); the error text, prefixed with "endpoint: ...; userid: ...; ",
  // or empty on success. The password goes to ConnectAccount only.
  std::string Connect(const std::u16string &Endpoint, const std::u16string &Email, const std::u16string &Password,
                      std::int32_t SslFlags, bool TreatErrors);
  // Connect, and for an account (when TreatErrors) the error in its log
  // (events 70 and 105); on success the account's receive host becomes the
  // endpoint (the library's when Endpoint is empty), the callbacks are
  // registered and the account's EWS address book "<account> [EWS]" is
  // found or made (on the main thread). True when connected.
  // For an account whose endpoint is plain http:// the password is held back
  // (and the open fails) unless the account allows a clear-text logon; a
  // facade without an account follows SetAllowCleartextLogon.
  bool Open(const std::u16string &Endpoint, const std::u16string &Email, const std::u16string &Password,
            std::int32_t SslFlags, bool TreatErrors);
  // Why the last Open failed (empty after one that succeeded).
  std::u16string OpenError() const { return fOpenError; }
  // The clear-text choice of a facade without an account (a server test with
  // the dialog's values); off until set.
  void SetAllowCleartextLogon(bool On) { fAllowCleartextLogon = On; }
  // Ends the connection when there is one.
  void CloseAccount();
  bool Connected() const { return fConnected.load(); }
  void *Handle() const { return fHandle.load(); }
  TUser *User() const { return fUser; }

  // The user's display name and the endpoint as the library reports them,
  // and its discovery report; empty when not connected.
  std::u16string DisplayName();
  std::u16string Endpoint();
  std::u16string DebugDiscover();

  // Destruction under way or a load stopped: callbacks answer neutrally.
  bool Stopped() const { return fStopIt.load() || fStopLoad.load(); }
  // A load of the facade stops (cooperatively); cleared when a load job takes the facade.
  void StopLoad() { fStopLoad = true; }

  // ---- the load job (connectors/ews/ews_connection_task.cpp)
  // Takes the facade for a load run: false while another run holds it.
  bool TakeLoad(const void *Job);
  void ReleaseLoad(const void *Job);
  bool LoadRunning();
  // A job uses the facade; the destructor waits for every one.
  void AddJob();
  void RemoveJob();

  // The records the callbacks queued: folder records wait for the job.
  std::vector<std::unique_ptr<TEwsItemInfo>> TakeQueuedFolders();
  // Per folder key, the library's threads still working on it.
  std::map<std::string, std::vector<std::int64_t>> Folders2Threads();
  void ClearRunState();
  // The newest-item times of the folders (value 395) for GetFolderRawtimeStart,
  // and whether this run loads everything again.
  void SetFolderStartTimes(std::map<std::string, std::int64_t> Times, bool FullReload);

  // Counters of the current run.
  std::atomic<std::int32_t> NumFolders{0}, NumItems{0}, NumStoredItems{0}, NumTotalItems{0}, NumAttachments{0},
      NumSize{0};
  // The account's own runs, progress (percent) and times.
  std::atomic<std::int32_t> RunCounter{0};
  std::atomic<double> Progress{0};
  std::atomic<double> LoadStart{0};      // local date-time of the run's start, 0 before any
  std::atomic<double> FirstItemTime{0};  // when items first arrived
  std::atomic<std::int64_t> Estimate{0};
  std::atomic<bool> EstimateAvailable{false};

  // The callbacks' work (called through the live table only).
  void OnItem(void *Object, const char16_t *Record);
  void OnStatistics(const char *Kind, const char *FolderKey, const char16_t *Record);
  std::int64_t OnGetFolderRawtimeStart(const char *FolderKey);
  std::int32_t OnIsLoadElement(const char *FolderKey, const char *ItemId);
  std::int32_t OnTreatError(const char *Text);

  // ---- routing of the records (connectors/ews/ews_routing.cpp)
  // Routes one parsed record under QueueCS: folder records wait for
  // ProcessQueued, body and attachment records wait in Orphans for their
  // owner, and a mail goes to its folder with its waiting body records
  // (in arrival order) before it.
  void AddToQueue(std::unique_ptr<TEwsItemInfo> Info);
  // Applies every queued folder record to the account's folder tree; answers
  // the keys of the folders the records named.
  std::vector<std::string> ProcessQueued();
  // Fills the attachments of M (and its contact card) from the attachment
  // records waiting under their keys. Called with QueueCS held.
  void AddOrphanAttachments(TEwsMessage &M);
  // Drops the attachment record waiting under Key. Called with QueueCS held.
  void CleanOrphanAttachments(const std::u16string &Key);
  // Drops every record still waiting for its owner (the end of a load run);
  // answers how many there were.
  std::size_t DropOrphans();
  // Imports the vCards of a contact item's card file (its base64 text) into
  // the account's EWS address book, the one Open found or made; nothing
  // without that book.
  void AddVcf(const std::string &Base64);
  // The UID of the account's EWS address book (empty: none).
  std::u16string AddressBookUID();
  // The folder of the account whose server key (value 392) is Key, or nullptr.
  TMailFolder *FindFolderByKey(const std::string &Key);
  // The status line of the running load's task (empty: none).
  void SetStatusSink(std::function<void(const std::u16string &)> Sink);
  void SetStatus(const std::u16string &S);
  // The facade's lock of the queues and of the routing.
  std::recursive_mutex &QueueLock() { return QueueCS; }

private:
  // A text the library copies (entry point Entry of TEwsEntry), handed back to it once read.
  std::u16string CopiedText(int Entry);

  TUser *fUser;
  std::u16string fOpenError;
  bool fAllowCleartextLogon = false;
  std::atomic<void *> fHandle{nullptr};
  std::atomic<bool> fConnected{false};
  std::atomic<bool> fStopIt{false}, fStopLoad{false};
  std::atomic<bool> fTreatErrors{false};
  TEwsInterface1 interfata{};
  char fScratch[64] = {};

  // Facade lock first, folder lock second: never the other way round.
  std::recursive_mutex QueueCS;
  std::vector<std::unique_ptr<TEwsItemInfo>> Queue;
  std::map<std::u16string, std::vector<std::unique_ptr<TEwsItemInfo>>> Orphans;
  std::u16string fAddressBookUID;
  void ProcessFolderInfo(std::unique_ptr<TEwsItemInfo> Info);
  TEwsMailFolder *CreateEwsFolder(const TEwsItemInfo &Info, TMailFolder *Parent, int Position);
  bool FillAttachmentContent(TEwsAttachment &A, const std::u16string &Key);
  std::map<std::string, std::vector<std::int64_t>> fFolders2Threads;
  std::map<std::string, std::int64_t> fStartTimes;
  bool fFullReload = false;

  std::mutex TasksCS;
  std::function<void(const std::u16string &)> fStatusSink;
  std::condition_variable fJobsDone;
  const void *th = nullptr;
  int fJobs = 0;
};

// Queues the account's logon sound after a connect (tests record it instead).
std::function<void(TUser *, const std::u16string &, std::uint32_t)> &EwsLogonSound();

// Whether the program is shutting down or F is stopped.
bool EwsWorkStopped(const TEwsFacade *F);

// The account's facade (its protocol handler's external handler). The EWS
// code reads and sets that handler only through the routines below, under
// one lock; a view holds the lock while it lives, so the facade it shows
// cannot be taken away meanwhile (keep views short, call no library in one).
class TEwsFacadeView {
public:
  explicit TEwsFacadeView(TProtocolHandler *Handler);
  TEwsFacade *operator->() const { return fFacade; }
  TEwsFacade *get() const { return fFacade; }
  explicit operator bool() const { return fFacade != nullptr; }

private:
  std::unique_lock<std::mutex> fLock;
  TEwsFacade *fFacade = nullptr;
};
// The facade of Handler for a new job, counted as used (RemoveJob when done);
// nullptr when there is none or it is being destroyed.
TEwsFacade *UseFacade(TProtocolHandler *Handler);
// Installs F (not connected yet), counted as used by the caller; nullptr
// (and F freed) when the handler holds a facade already.
TEwsFacade *AttachFacade(TProtocolHandler *Handler, std::unique_ptr<TEwsFacade> F);
// Takes F out of Handler again after a failed connect and frees it (unless
// the handler is being freed, which frees it itself), ending the caller's use.
void DetachFailedFacade(TProtocolHandler *Handler, TEwsFacade *F);

}  // namespace ews
