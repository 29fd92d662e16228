/*
 * Runs an account's EWS jobs on detached threads (a load, a set-flags run or a send run) and
 * answers the connection centre's questions about state, progress and times. Execute or a
 * CreateEwsTask starts a job through StartEwsJob; a load then connects or reuses the facade,
 * rebuilds the folder tree on some runs and calls the library's refresh. A job reaches its task
 * through the shared TEwsTaskLink, whose Task pointer the task's destructor clears, so a job may
 * outlive its task. The status getters read the facade's counters through a TEwsFacadeView while
 * the job is running.
 */
#include "connectors/ews/ews_connection_task.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "connectors/ews/ews_facade.h"
#include "connectors/ews/ews_flag_actions.h"
#include "connectors/ews/ews_library.h"
#include "connectors/ews/ews_mail_folder.h"
#include "connectors/ews/ews_send.h"
#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/log_events.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "msgformat/mail_text_helpers.h"
#include "platform/utf.h"

namespace ews {

namespace {

constexpr std::uint32_t kFolderTreeRebuilt = 111;

// The load jobs running in the process.
struct TJobCount {
  // Guards Running. It is separate from the lock of a task's link, and StartEwsJob holds the two
  // one after the other, not together.
  std::mutex Lock;
  std::condition_variable Idle;
  int Running = 0;
};
TJobCount &Jobs() {
  static TJobCount J;
  return J;
}

std::u16string AnsiText(const std::string &S) { return CodePageToUnicode(S, LegacyAnsiCodePage()); }

void Log(TUser *U, int Type, const std::u16string &Text) {
  PostLogEvent(U, nullptr, Type, LogArgStr(9, Text), kEvText, kEwsLogCategory);
}

// NowLocal counts in days, so a difference of 0.001 is 86.4 seconds. A Start of 0 means not
// started and gives 0.
double SecondsSince(double Start) { return Start > 0 ? (NowLocal() - Start) * 86400.0 : 0.0; }

std::u16string Dec(std::int64_t V) { return Utf8ToUtf16(std::to_string(V)); }

// The folders of the account by their server keys (folders without one left out).
std::vector<std::pair<std::string, TMailFolder *>> FoldersByKey(TUser *U) {
  std::vector<std::pair<std::string, TMailFolder *>> All, Keyed;
  if (U && U->Folders) U->Folders->GetAllFolderList(kEwsFolderKey, All);
  for (auto &E : All)
    if (!E.first.empty()) Keyed.push_back(E);
  return Keyed;
}

// Ends the loading phase of every folder of the tree that is still loading;
// the counters of each are brought up to date with its base.
void EndFolderLoading(TMailFolder *F, int Depth = 0) {
  // The depth limit ends the recursion should the tree be damaged and lead back to itself.
  if (!F || Depth > 1000) return;
  if (F->IsLoading()) {
    // EndStoring comes first, while the folder still counts as loading.
    if (auto *E = dynamic_cast<TEwsMailFolder *>(F)) E->EndStoring();
    F->EndLoading();
  }
  for (int I = 0; I < F->Count(); ++I) EndFolderLoading(F->GetSubfolder(I), Depth + 1);
}

// The estimate of the remaining time from the rate at which items arrive.
void UpdateEstimate(TEwsFacade &F) {
  // Called by the getters, not by the load: the first call that sees items notes the time and
  // gives no estimate yet. With 50 of 200 items 10 seconds after that, the rate is 5 a second and
  // the estimate (200 - 50) / 5 = 30 seconds.
  const double First = F.FirstItemTime.load();
  if (F.NumItems > 0 && First == 0) {
    F.FirstItemTime = NowLocal();
    return;
  }
  // 1e-7 days is about 9 milliseconds; a shorter span would make the divisor below zero or the
  // rate meaningless.
  if (First == 0 || NowLocal() - First <= 1e-7) return;
  const double Rate = F.NumItems / ((NowLocal() - First) * 86400.0);
  if (Rate <= 0) return;
  const auto Remaining = static_cast<std::int64_t>((F.NumTotalItems - F.NumItems) / Rate);
  if (Remaining > 0) {
    F.Estimate = Remaining;
    F.EstimateAvailable = true;
  } else {
    // Nothing is left by the count, yet the run goes on: an estimate already shown stays at one
    // second, and one not yet available is not made available.
    F.Estimate = 1;
  }
}

// Step 6: the folder tree from the server. False when the run ends here.
bool LoadFolderTree(TUser *U, TEwsFacade &F, TEwsTaskLink &Link) {
  TEwsErrorBuffer B;
  auto schema = EwsProc<TEwsLoadFoldersSchemaProc>(eLoadFoldersSchema);
  if (!schema || schema(F.Handle(), 1, B.Clear()) == 0) {
    if (EwsShuttingDown()) return false;
    Log(U, 1, FormatW(GetLngString(3615), {AnsiText(B.Text())}));
    Link.State(mtsFinished);
    return false;
  }
  // Must come before the tree is touched: a stopped run may have dropped folder records, and the
  // folders they named would be taken for deleted below.
  if (EwsWorkStopped(&F)) return false;
  // Taken before ProcessQueued applies the records, so folders that these create are not in the
  // list. If the account has A, B and C and the server reports A, C and D, then D is added and B
  // alone is left in Have and removed.
  auto Have = FoldersByKey(U);
  // The folder records of the answer change the tree; each folder the
  // server reported stays.
  for (const std::string &Key : F.ProcessQueued())
    std::erase_if(Have, [&](const auto &E) { return E.first == Key; });
  for (auto &[Key, Folder] : Have) {
    // A folder without a parent is out of the tree already, and one that is no TEwsMailFolder is
    // left where it is.
    TMailFolder *Parent = Folder->Owner;
    if (!Parent || !dynamic_cast<TEwsMailFolder *>(Folder)) continue;
    // The folder leaves the tree; its object and its files stay.
    Parent->DeleteSubFolder(Folder);
    Parent->SetModified(true);
    U->fDeletedFolders.push_back(Folder);
    Log(U, 4, FormatW(GetLngString(3616), {Folder->Name()}));
  }
  F.Progress = 2;
  U->StoreFolders();
  U->RecalcTotals();
  // GetParamW shows the progress rounded, so 2.5 reads as 3%.
  F.Progress = 2.5;
  MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_TREE_CHANGED, kFolderTreeRebuilt, 0);
  const std::u16string Done = GetLngString(3617);
  Log(U, 4, Done);
  Link.Status(Done);
  // Set last: a run that failed or was stopped earlier leaves it as it was, and a tree not yet
  // known is asked for again by the next run.
  U->SetBool(kEwsTreeKnown, true);
  U->SetChanges(uchSettings, true);
  return true;
}

// Step 11: the summary of the run in the account's log.
void LogSummary(TUser *U, TEwsFacade &F, double Elapsed) {
  const std::int32_t Folders = F.NumFolders, Items = F.NumItems, Total = F.NumTotalItems,
                     Attachments = F.NumAttachments;
  if (Folders == 0 && Items == 0 && Total == 0 && Attachments == 0) {
    Log(U, 4, GetLngString(383));
    return;
  }
  if (EwsShuttingDown()) return;
  // Widened before adding, so that the sum cannot overflow 32 bits.
  const std::int64_t Entities = static_cast<std::int64_t>(Folders) + Total + Attachments;
  // Milliseconds per entity: 6 seconds for 2 folders, 90 items in total and 8 attachments give
  // 6000 / 100 = 60. Items is not part of the sum, which can therefore be 0; the divisor is then
  // 1.
  const auto Avg = static_cast<std::int64_t>(1000.0 * Elapsed / static_cast<double>(Entities ? Entities : 1));
  const std::u16string FoldersText = Folders ? FormatW(GetLngString(3618), {Folders}) : std::u16string();
  Log(U, 4,
      FormatW(GetLngString(3619), {EwsElapsedText(static_cast<std::int64_t>(Elapsed)), FoldersText, Items, Total,
                                   static_cast<std::int32_t>(F.NumStoredItems), Attachments,
                                   FormatByteSize(F.NumSize), Avg}));
}

}  // namespace

std::u16string EwsElapsedText(std::int64_t Seconds) {
  // Hours are not wrapped into days: 3725 gives 01:02:05 and 360000 gives 100:00:00. A negative
  // time, as after the clock was set back, shows as zero.
  if (Seconds < 0) Seconds = 0;
  return FormatW(u"%2.2d:%2.2d:%2.2d", {Seconds / 3600, (Seconds / 60) % 60, Seconds % 60});
}

TEwsFacade *GetEwsFacade(TUser *AUser, TProtocolHandler *Handler, const std::shared_ptr<TEwsTaskLink> &Link) {
  if (!AUser || !Handler) return nullptr;
  // A facade in place is reused without a new logon, so the states mtsLogon and mtsLogged are not
  // passed through again.
  if (TEwsFacade *F = UseFacade(Handler)) return F;
  Link->State(mtsLogon);
  TEwsFacade *F = AttachFacade(Handler, std::make_unique<TEwsFacade>(AUser));
  if (!F) return nullptr;
  TAccountSettings S(*AUser);
  const std::u16string Host = S.GetReceiveHost(), Login = S.GetReceiveUser();
  // An account that never stored the flags verifies the certificate.
  const std::int32_t Flags = AUser->FindType(kEwsSslFlags) < 0 ? 1 : AUser->GetInt(kEwsSslFlags);
  if (!F->Open(Host, Login, S.GetReceivePassword(), Flags, true)) {
    // The check ends as failed, with the library's or the server's reason.
    const std::u16string Why = F->OpenError();
    // An error the task already holds is kept, so the first cause is the one shown.
    Link->With([&Why](TEwsConnectionCentreTask &T) {
      if (T.FirstErrorW.empty()) T.FirstErrorW = Why;
    });
    Link->Status(Why);
    Link->State(mtsError);
    DetachFailedFacade(Handler, F);
    return nullptr;
  }
  Link->State(mtsLogged);
  PostLogEvent(AUser, nullptr, 4, LogArgStr(3, S.GetReceiveHost(), LogArgStr(5, Login)), kEvConnected,
               kEwsLogCategory);
  return F;
}

// T is the start time in Unix seconds, 0 for everything. Once there is a facade, each way out must
// give the job back with RemoveJob, and a load that was taken must be released before that.
void RunEwsLoad(TUser *U, TProtocolHandler *Handler, std::int64_t T, const std::shared_ptr<TEwsTaskLink> &Link) {
  TEwsFacade *F = nullptr;
  bool Took = false;
  try {
    F = GetEwsFacade(U, Handler, Link);
    if (!F) {
      Link->With([](TEwsConnectionCentreTask &T) {
        // A failed logon has set mtsError, which must stay visible; the other ways to get no
        // facade end as finished.
        if (T.State() != mtsError) T.SetStateLocked(mtsFinished);
      });
      return;
    }
    F->Progress = 0;
    Link->Status(u"Initializing...");
    // One load run per account: a second one finishes at once.
    if (!F->Connected() || !(Took = F->TakeLoad(Link.get()))) {
      Link->State(mtsFinished);
      // This return skips the cleanup at the end, so the job is given back here. The load was not
      // taken, so there is none to release.
      F->RemoveJob();
      return;
    }
    // The sink holds a bare pointer to the link. That holds because this function keeps the link
    // alive and removes the sink before it releases the load.
    F->SetStatusSink([L = Link.get()](const std::u16string &S) { L->Status(S); });
    Link->State(mtsConnect);
    F->Progress = 1;
    F->ClearRunState();
    F->LoadStart = NowLocal();
    const std::int32_t Run = ++F->RunCounter;
    bool Go = true;
    // The tree is read while it is unknown and on runs 1, 6, 11 and so on of this facade; runs 10,
    // 20 and so on reload all items instead.
    if (!U->GetBool(kEwsTreeKnown) || Run % 5 == 1) Go = LoadFolderTree(U, *F, *Link);
    if (Go && EwsWorkStopped(F)) {
      Link->State(mtsFinished);
      Go = false;
    }
    if (Go) {
      // Taken before the refresh and stored after it, so items that change while it runs fall into
      // the next run's span.
      const std::int64_t Now = UnixTimeNow();
      const bool FullReload = Run % 10 == 0;
      if (FullReload) T = 0;
      std::map<std::string, std::int64_t> Times;
      // Read after the tree was brought up to date, so folders just added are included. Should two
      // folders share a key, emplace keeps the first one's time.
      for (auto &[Key, Folder] : FoldersByKey(U)) Times.emplace(Key, Folder->GetInt64(kEwsFolderNewest));
      F->SetFolderStartTimes(std::move(Times), FullReload);
      TEwsErrorBuffer B;
      void *Stub = nullptr;
      if (auto refresh = EwsProc<TEwsRefreshFoldersContentProc>(eRefreshFoldersContent))
        Stub = refresh(F->Handle(), T, -1, -1, 0, -1, 1, 1, B.Clear());
      // Value 33249 moves on only after a refresh that succeeded: the items
      // changed meanwhile would otherwise never be asked for again.
      // A stopped load answered its callbacks neutrally: what they dropped
      // must be asked for again.
      if (!EwsShuttingDown()) {
        if (Stub && B.Empty() && !F->Stopped()) {
          U->SetInt64(kEwsLastRefresh, Now);
          U->SetChanges(uchSettings, true);
        } else if (!B.Empty()) {
          Log(U, 1, AnsiText(B.Text()));
        }
      }
      // Body and attachment records whose mail never came are dropped now
      // rather than kept for the facade's life.
      if (const std::size_t Left = F->DropOrphans(); Left > 0 && !EwsShuttingDown())
        Log(U, 4, FormatW(GetLngString(3602), {static_cast<std::int64_t>(Left)}));
      // Done for a stopped load or a shutdown too, unlike the log and state updates around it, so
      // that no folder stays in its loading phase.
      EndFolderLoading(U->Folders);
      const double Elapsed = SecondsSince(F->LoadStart);
      MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_TREE_CHANGED, kFolderTreeRebuilt, 0);
      if (!EwsShuttingDown()) {
        LogSummary(U, *F, Elapsed);
        Link->State(mtsFinished);
      }
    }
  } catch (const std::exception &E) {
    // An exception that left the thread's function would end the whole process.
    WriteExLog(u"EWS", u"EwsLoadAllThread.Execute", &E);
    Link->State(mtsFinished);
  }
  // Reached after a caught exception as well. RemoveJob comes last because the facade's
  // destruction waits for its jobs: F must not be touched after it.
  if (F) {
    if (Took) {
      F->SetStatusSink(nullptr);
      F->ReleaseLoad(Link.get());
    }
    F->RemoveJob();
  }
}

TEwsConnectionCentreTask::TEwsConnectionCentreTask(TUser *AUser)
    : TMailConnectionCentreTask(AUser), fLink(std::make_shared<TEwsTaskLink>()) {
  fLink->Task = this;
}

TEwsConnectionCentreTask::~TEwsConnectionCentreTask() {
  // Does not wait for a running job; WaitJob is there for that.
  std::lock_guard<std::mutex> G(fLink->Lock);
  fLink->Task = nullptr;
}

void TEwsConnectionCentreTask::Execute() {
  // A delegated task has had its own job started by CreateEwsTask, so Execute must not add a load
  // to it.
  if (isDelegated) return;
  TUser *U = FUser;
  TProtocolHandler *Handler = nullptr;
  if (U && U->EnsureProtocolHandler()) Handler = U->ProtocolHandler();
  const std::int64_t T = U ? U->GetInt64(kEwsLastRefresh) : 0;
  StartEwsJob(fLink, [U, Handler, T, Link = fLink] { RunEwsLoad(U, Handler, T, Link); });
}

void TEwsConnectionCentreTask::CreateEwsTask(std::unique_ptr<TEwsSetFlagsTask> FlagTask) {
  isDelegated = true;
  TUser *U = FUser;
  // The job owns the task; a std::function needs a copyable body.
  std::shared_ptr<TEwsSetFlagsTask> Shared(FlagTask.release());
  StartEwsJob(fLink, [U, Shared, Link = fLink] {
    // The content is moved out of the shared object, so this body is good for one run. FlagTask
    // must not be null.
    RunEwsSetFlags(U, std::unique_ptr<TEwsSetFlagsTask>(new TEwsSetFlagsTask(std::move(*Shared))), Link);
  });
}

void TEwsConnectionCentreTask::CreateEwsTask(std::vector<std::int32_t> SendQueue) {
  isDelegated = true;
  TUser *U = FUser;
  StartEwsJob(fLink, [U, Q = std::move(SendQueue), Link = fLink]() mutable { RunEwsSave(U, std::move(Q), Link); });
}

void StartEwsJob(const std::shared_ptr<TEwsTaskLink> &Link, std::function<void()> Body) {
  if (Link) {
    std::lock_guard<std::mutex> G(Link->Lock);
    // Set before the thread exists, so a WaitJob right after the start cannot miss the job. It is
    // a flag and not a count: one job at a time per link.
    Link->Running = true;
  }
  {
    std::lock_guard<std::mutex> G(Jobs().Lock);
    ++Jobs().Running;
  }
  std::thread([Link, Body = std::move(Body)] {
    Body();
    // The link is cleared before the count goes down, so once WaitEwsJobs answers true, WaitJob no
    // longer waits for those jobs either.
    if (Link) {
      std::lock_guard<std::mutex> G(Link->Lock);
      Link->Running = false;
      Link->Done.notify_all();
    }
    std::lock_guard<std::mutex> G(Jobs().Lock);
    if (--Jobs().Running == 0) Jobs().Idle.notify_all();
  }).detach();
}

bool WaitEwsJobs(std::uint32_t Ms) {
  // Covers the jobs of all accounts; false when some still run after Ms milliseconds.
  std::unique_lock<std::mutex> G(Jobs().Lock);
  return Jobs().Idle.wait_for(G, std::chrono::milliseconds(Ms), [] { return Jobs().Running == 0; });
}

bool TEwsConnectionCentreTask::WaitJob(std::uint32_t Ms) {
  // With 0 it asks without waiting.
  std::unique_lock<std::mutex> G(fLink->Lock);
  return fLink->Done.wait_for(G, std::chrono::milliseconds(Ms), [&] { return !fLink->Running; });
}

bool TEwsConnectionCentreTask::Disconnect(TMailTaskDisconnectKind) {
  // Does not wait: the state turns to finished at once, while the job may stay inside its library
  // call until that returns. A load is told to stop through the facade, whose callbacks then
  // answer neutrally.
  fStopIt = true;
  SetStateLocked(mtsFinished);
  if (FUser)
    if (TEwsFacadeView F(FUser->ProtocolHandler()); F && F->LoadRunning()) F->StopLoad();
  return false;
}

void TEwsConnectionCentreTask::SetStateLocked(TMailConnectionCentreTaskState S) {
  // The mutex is not recursive, so the caller must not hold fStatusLock.
  std::lock_guard<std::mutex> G(fStatusLock);
  SetState(S);
}

bool TEwsConnectionCentreTask::Changed() {
  {
    std::lock_guard<std::mutex> G(fStatusLock);
    if (fChanged) return true;
  }
  TEwsFacadeView F(FUser ? FUser->ProtocolHandler() : nullptr);
  // From one second after the load's start this answers true even when the status text is the
  // same, because the elapsed and remaining times move on.
  return F && F->LoadStart > 0 && SecondsSince(F->LoadStart) >= 1.0;
}

std::u16string TEwsConnectionCentreTask::GetParamW(std::int32_t Idx) {
  TEwsFacadeView F(FUser ? FUser->ProtocolHandler() : nullptr);
  if (!F) return {};
  // Read once, so that the tests and the text of one answer use the same numbers while the load
  // goes on counting.
  const std::int32_t Folders = F->NumFolders, Items = F->NumItems, Total = F->NumTotalItems,
                     Attachments = F->NumAttachments, Size = F->NumSize;
  switch (Idx) {
    case 0: return FUser->Name() + u" EWS - Exchange Web Services";
    case 1: return (F->LoadRunning() ? Dec(std::llround(F->Progress.load())) : u"0") + u"%";
    case 2: {
      if (Folders == 0 && Items == 0 && Total == 0 && Attachments == 0) return {};
      const std::u16string P = Folders ? FormatW(GetLngString(3631), {Folders}) : std::u16string();
      if (Items == 0 && Total == 0) return FormatW(GetLngString(3632), {P, Attachments});
      if (Total != 0) return FormatW(GetLngString(3634), {P, Items, Total, Attachments});
      return FormatW(GetLngString(3633), {P, Items, Attachments});
    }
    case 3:
      UpdateEstimate(*F.get());
      return F->EstimateAvailable ? EwsElapsedText(F->Estimate) : std::u16string();
    case 4:
      return F->LoadStart > 0 ? EwsElapsedText(static_cast<std::int64_t>(SecondsSince(F->LoadStart)))
                              : std::u16string();
    case 5: return Size ? FormatByteSize(Size) : std::u16string();
    case 6: {
      const double Seconds = SecondsSince(F->LoadStart);
      // UpdateEstimate sets FirstItemTime; before the first item there is no rate to show.
      if (!Size || F->FirstItemTime == 0 || Seconds <= 0) return {};
      // Kilobytes per second since the load's start, cut to a whole number: 2048000 bytes in 10
      // seconds give 200.
      return Dec(static_cast<std::int64_t>(Size / Seconds / 1024));
    }
    case 7: return RasEntryNameW;
    default: return {};
  }
}

bool TEwsConnectionCentreTask::GetProgress(std::int64_t &aTotalSize, std::int64_t &aCurSize, std::int64_t &aTotalXfer,
                                           std::int64_t &aCurXfer) {
  aTotalSize = aCurSize = aTotalXfer = aCurXfer = 0;
  return false;
}

void TEwsConnectionCentreTask::GetStatusW(std::u16string &aServerW, std::u16string &aStatusW, std::u16string &aMsgW,
                                          std::u16string &, std::u16string &aTimeW) {
  if (FUser) aServerW = TAccountSettings(*FUser).GetReceiveHost();
  {
    std::lock_guard<std::mutex> G(fStatusLock);
    // Text and mark are handled under one lock; a SetStatusW between the two would otherwise have
    // its change mark wiped unseen.
    aStatusW = FStatusW;
    fChanged = false;
  }
  TEwsFacadeView F(FUser ? FUser->ProtocolHandler() : nullptr);
  const std::int32_t Items = F ? F->NumItems.load() : 0, Total = F ? F->NumTotalItems.load() : 0;
  if (Total == 0) aMsgW.clear();
  else if (Items == 0) aMsgW = FormatW(GetLngString(1255), {Total});
  else aMsgW = FormatW(u"[ %d / %d ]", {Items, Total});
  aTimeW.clear();
  if (!F) return;
  UpdateEstimate(*F.get());
  const std::u16string Elapsed = EwsElapsedText(static_cast<std::int64_t>(SecondsSince(F->LoadStart)));
  if (F->EstimateAvailable) aTimeW = FormatW(GetLngString(1257), {Elapsed, EwsElapsedText(F->Estimate)});
  else if (F->LoadStart > 0) aTimeW = FormatW(GetLngString(1256), {Elapsed});
}

void TEwsConnectionCentreTask::SetStatusW(const std::u16string &S) {
  std::lock_guard<std::mutex> G(fStatusLock);
  // A repeated text does not set the change mark, which spares the display a needless update.
  if (S == FStatusW) return;
  FStatusW = S;
  fChanged = true;
}

}  // namespace ews
