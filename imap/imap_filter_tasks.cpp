/*
 * Runs message filters over a UID range of an IMAP folder and keeps a per-folder mark of how far
 * filtering has come. StartImapFolderFilterRun reserves the range and queues a folder task. Once
 * the folder is selected, that task sorts the messages into those ready to filter and those whose
 * header or body must be fetched first. Both kinds go through a queue to a separate filter thread,
 * which ends on a null entry and then moves the mark. Messages that never arrived hold the mark
 * down. The queue and the reservations share FilterLock.
 */
#include "imap/imap_filter_tasks.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msglist_holders.h"
#include "filters/rules/filter_runs.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "foundation/event_waiter.h"
#include "foundation/exceptions.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "imap/imap_commands.h"
#include "imap/imap_sync.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/mail_tasks.h"
#include "model/message_record.h"
#include "model/folder_store.h"
#include "platform/process.h"

namespace {

// The process-wide filter lock: the in-progress table and the filter threads' queues.
TPellamCriticalSection &FilterLock() {
  static TPellamCriticalSection cs{u"ImapFilterLock"};
  return cs;
}

// Folder -> the highest UID handed to a running filter task.
std::map<TMailFolder *, std::uint32_t> &InProgress() {
  // Guarded by FilterLock. An entry is a reservation held in memory, apart from the mark stored in
  // the folder.
  static std::map<TMailFolder *, std::uint32_t> m;
  return m;
}

constexpr std::uint32_t kRemoteFlags = 0x430000;

// The filter threads started and not yet ended. A thread that frees itself
// (no event waiter) has no owner left to join it: whoever must outlive it
// waits here instead. Never destroyed, since a thread still ending at the
// program's exit touches it after the other statics have gone.
struct TRunningFilterThreads {
  std::mutex Lock;
  std::condition_variable Ended;
  int Count = 0;
};
TRunningFilterThreads &RunningFilterThreads() {
  static auto *r = new TRunningFilterThreads;
  return *r;
}

// A read-write stream over a temporary file in the private temporary folder;
// the file has no name from the start, so it goes with the stream.
class TAnonymousFileStream : public TStream {
public:
  TAnonymousFileStream() {
    const std::string dir = GetPrivateTempDir();
    if (dir.empty()) return;
    std::string path = dir + "imapflt-XXXXXX";
    // mkostemp writes the chosen name over the X characters, so it needs a writable buffer, and
    // unlink below needs the resulting name.
    fFd = mkostemp(path.data(), O_CLOEXEC);
    if (fFd >= 0) unlink(path.c_str());
  }
  ~TAnonymousFileStream() override {
    if (fFd >= 0) close(fFd);
  }
  bool Ok() const { return fFd >= 0; }
  std::int64_t Read(void *Buffer, std::int64_t Count) override {
    const ssize_t n = ::read(fFd, Buffer, static_cast<std::size_t>(Count));
    return n < 0 ? 0 : n;
  }
  std::int64_t Write(const void *Buffer, std::int64_t Count) override {
    const ssize_t n = ::write(fFd, Buffer, static_cast<std::size_t>(Count));
    return n < 0 ? 0 : n;
  }
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
    const int w = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(fFd, Offset, w);
  }

private:
  int fFd = -1;
};

}  // namespace

// ---- The filter mark

std::uint32_t GetLastFilteredUID(TMailFolder *F, std::uint32_t AProposed) {
  // Reads the mark and reserves up to AProposed in one locked step, so two callers can't both get
  // the same range. With a stored mark of 100, a call with 120 returns 100 and reserves 120; a
  // second call with 120 returns 120, which leaves nothing to do.
  if (!F) return AProposed;
  std::lock_guard<TPellamCriticalSection> g(FilterLock());
  std::uint32_t last = F->GetDword(kImapLastFilteredUID);
  auto it = InProgress().find(F);
  if (it != InProgress().end()) last = std::max(last, it->second);
  if (last < AProposed) InProgress()[F] = AProposed;
  return last;
}

// The stored mark only rises here. A reservation goes when AUID reaches it or when the caller
// forces the release: with 130 reserved, a plain call with 120 lifts the mark to 120 but keeps the
// reservation.
void SetLastFilteredUID(TMailFolder *F, std::uint32_t AUID, bool AReleaseReservation) {
  if (!F) return;
  bool modified = false;
  {
    std::lock_guard<TPellamCriticalSection> g(FilterLock());
    auto it = InProgress().find(F);
    if (it != InProgress().end() && (AReleaseReservation || it->second <= AUID)) InProgress().erase(it);
    if (F->GetDword(kImapLastFilteredUID) < AUID) {
      F->SetDword(kImapLastFilteredUID, AUID);
      modified = true;
    }
  }
  // Called after the block has released FilterLock, so the lock is not held while the user object
  // reacts.
  if (modified && F->User) F->User->FoldersModified();
}

void StartImapFolderFilterRun(TUser *U, TMailFolder *F, std::uint32_t AHighUID) {
  if (!U || !F) return;
  const std::uint32_t last = GetLastFilteredUID(F, AHighUID);
  // The range is already filtered or reserved by another run.
  if (last >= AHighUID) return;
  if (!TImapFilterFolderTask::ProcessesFolder(F, kFilterKindIncoming)) {
    // No filter applies, so the mark moves straight to the top, which also clears the reservation
    // just made.
    SetLastFilteredUID(F, AHighUID);
    return;
  }
  TImapFilterFolderTask *T =
      TImapFilterFolderTask::CreateWithRange(nullptr, AHighUID, last + 1, {kFilterKindIncoming}, F);
  TMailConnectionCentreTask *online = U->GetOnlineTask();
  TProtocolCmdTask *R = T;
  if (!online || !online->AddRequest(R)) {
    delete T;
    // Nobody filters the range now: the next synchronisation tries again.
    SetLastFilteredUID(F, last, true);
  }
}

// ---- TImapFilterThread

TImapFilterThread::TImapFilterThread(std::vector<std::int32_t> AFilters, bool AFindMaxUID)
    : Filters(std::move(AFilters)), FindMaxUID(AFindMaxUID) {}

TImapFilterThread::~TImapFilterThread() {
  if (fThread.joinable()) {
    // The object can be deleted on its own thread, where a join would wait for itself.
    if (fThread.get_id() == std::this_thread::get_id())
      fThread.detach();
    else
      fThread.join();
  }
  // Gives back the uses of messages still queued; null entries are end marks.
  for (TMailMessage *M : Msgs)
    if (M) M->DecUse();
}

void TImapFilterThread::Start() {
  // Held until fThread has been assigned. The new thread takes the same lock before Execute, which
  // may detach fThread or delete the object.
  std::lock_guard<std::mutex> l(fStartLock);
  {
    // Counted before the thread exists, so a waiter can't see zero while one is being started.
    std::lock_guard<std::mutex> r(RunningFilterThreads().Lock);
    ++RunningFilterThreads().Count;
  }
  fThread = std::thread([this] {
    { std::lock_guard<std::mutex> started(fStartLock); }
    Execute();
    // The object may be gone (freed by itself or by the event waiter): only
    // the count is touched from here on.
    TRunningFilterThreads &running = RunningFilterThreads();
    {
      std::lock_guard<std::mutex> r(running.Lock);
      --running.Count;
    }
    running.Ended.notify_all();
  });
}

bool WaitForImapFilterThreads(std::uint32_t Ms) {
  TRunningFilterThreads &running = RunningFilterThreads();
  std::unique_lock<std::mutex> l(running.Lock);
  // True once the count is zero, at once if nothing runs; false if Ms elapses first.
  return running.Ended.wait_for(l, std::chrono::milliseconds(Ms), [&] { return running.Count == 0; });
}

bool TImapFilterThread::WaitForEnd(std::uint32_t Ms) {
  {
    std::unique_lock<std::mutex> l(fEndLock);
    if (!fEndCond.wait_for(l, std::chrono::milliseconds(Ms), [this] { return fEnded; })) return false;
  }
  // fEnded is set shortly before the thread function returns, so the join covers the remaining
  // steps.
  if (fThread.joinable()) fThread.join();
  return true;
}

// A null M is the end mark for Execute. The message is queued before the signal is raised, so a
// thread that wakes finds it, and the two locks are never held together.
void TImapFilterThread::AddMessage(TMailMessage *M) {
  {
    std::lock_guard<TPellamCriticalSection> g(FilterLock());
    if (M) M->IncUse();
    Msgs.push_back(M);
  }
  {
    std::lock_guard<std::mutex> l(fEventLock);
    fSignalled = true;
  }
  fEvent.notify_one();
}

void TImapFilterThread::AddMessages(const std::vector<TMailMessage *> &L) {
  {
    std::lock_guard<TPellamCriticalSection> g(FilterLock());
    for (TMailMessage *M : L) {
      // Nulls are skipped, so a list passed here can't end the thread by accident.
      if (!M) continue;
      M->IncUse();
      Msgs.push_back(M);
    }
  }
  {
    std::lock_guard<std::mutex> l(fEventLock);
    fSignalled = true;
  }
  fEvent.notify_one();
}

void TImapFilterThread::SetFirstMissedUID(TMailFolder *F, std::uint32_t AUID) {
  std::lock_guard<TPellamCriticalSection> g(FilterLock());
  fMissedFolder = F;
  fFirstMissedUID = AUID;
}

void TImapFilterThread::Execute() {
  std::uint32_t maxUID = 0;
  TMailFolder *maxFolder = nullptr;
  std::unique_ptr<TFolderBase> MB;
  bool stop = false;
  while (!stop) {
    {
      std::unique_lock<std::mutex> l(fEventLock);
      // The predicate catches a signal raised before the wait began. After a second without one
      // the loop goes on with whatever is queued, possibly nothing.
      fEvent.wait_for(l, std::chrono::milliseconds(1000), [this] { return fSignalled; });
      fSignalled = false;
    }
    std::vector<TMailMessage *> batch;
    {
      std::lock_guard<TPellamCriticalSection> g(FilterLock());
      // Swapping takes the whole queue in one short step, so the filters run without FilterLock
      // and new messages can be added meanwhile.
      batch.swap(Msgs);
    }
    for (TMailMessage *&M : batch) {
      if (!M) {
        stop = true;
        // The loop ends only after this batch, so messages that stand behind the end mark are
        // still filtered.
        continue;
      }
      // Noted before the filters run, so a message whose filter throws still counts towards the
      // mark.
      if (M->ServerDwordUID() > maxUID) {
        maxUID = M->ServerDwordUID();
        maxFolder = M->Folder;
      }
      // The open folder base is reused while consecutive messages belong to the same folder.
      if (!MB || MB->Folder() != M->Folder) MB = OpenFolderBase(M->Folder);
      std::int32_t pos = M->BaseIdx;
      bool deleted = false;
      try {
        RunMsgFilters(MB.get(), M->Folder, pos, TMsgProcessOptions(), nullptr, deleted, Filters, nullptr, M);
      } catch (const Exception &E) {
        WriteExLog(u"imap_filter_tasks", u"TImapFilterThread.Execute", &E);
      }
      M->DecUse();
      M = nullptr;
    }
  }
  TMailFolder *missedFolder;
  std::uint32_t missed;
  {
    std::lock_guard<TPellamCriticalSection> g(FilterLock());
    missedFolder = fMissedFolder;
    missed = fFirstMissedUID;
  }
  if (FindMaxUID) {
    if (missed != 0) {
      // The messages from the first missed one on are filtered by a later run.
      TMailFolder *F = missedFolder ? missedFolder : maxFolder;
      // With a first missed UID of 15, a highest filtered UID of 12 gives 12, while 20 gives 14,
      // and so does 0 (nothing filtered). The mark thus stays below the missed message.
      const std::uint32_t mark = maxUID && maxUID < missed ? maxUID : missed - 1;
      SetLastFilteredUID(F, mark, true);
    } else if (maxUID != 0) {
      SetLastFilteredUID(maxFolder, maxUID);
    }
  }
  MB.reset();
  {
    std::lock_guard<std::mutex> l(fEndLock);
    fEnded = true;
  }
  fEndCond.notify_all();
  // Either branch gives up the object, so no member may be touched afterwards.
  if (TEventWaiter *W = EventWaiter()) {
    W->AddThreadToFree(this);
  } else {
    // No waiter (a program without one): the thread frees itself.
    fThread.detach();
    delete this;
  }
}

// ---- TImapFilterPartChecker

TImapFilterPartChecker::~TImapFilterPartChecker() {
  for (TMailMessage *M : CheckRightAway) M->DecUse();
  for (TMailMessage *M : CheckDownload) M->DecUse();
}

// Both bounds are inclusive and a HighUID of 0 means no upper limit. With 101 and 120, UID 120
// passes and 121 does not.
bool TImapFilterPartChecker::IsHeaderOK(TMailFolder *, std::int32_t, const TUNewBaseIdxRecord &Rec) {
  return Rec.ServerUID >= LowUID && (HighUID == 0 || Rec.ServerUID <= HighUID);
}

bool TImapFilterPartChecker::IsMessageOK(TMailMessage *M, TFolderBase *, bool &) {
  // The use belongs to whichever list receives the message; the destructor gives it back.
  M->IncUse();
  if ((NeedBody && !M->IsLocal()) || (NeedHeader && M->Remote()))
    CheckDownload.push_back(M);
  else
    CheckRightAway.push_back(M);
  return false;
}

// ---- TImapFilterFolderTask

TImapFilterFolderTask *TImapFilterFolderTask::CreateWithRange(TAbstractMailAction *AAction, std::uint32_t ALastUID,
                                                              std::uint32_t AFirstUID,
                                                              std::vector<std::int32_t> AFilters,
                                                              TMailFolder *AFolder) {
  auto *T = new TImapFilterFolderTask(AAction, std::move(AFilters), AFolder);
  T->fFirstUID = AFirstUID;
  T->fLastUID = ALastUID;
  return T;
}

// The filter list is kept twice: fFilters is emptied when the thread is made, while fAllFilters
// stays for questions about the folder.
TImapFilterFolderTask::TImapFilterFolderTask(TAbstractMailAction *AAction, std::vector<std::int32_t> AFilters,
                                             TMailFolder *AFolder)
    : TImapSelectFolderTask(AFolder, AAction), fFilters(AFilters), fAllFilters(std::move(AFilters)) {}

TImapFilterFolderTask::~TImapFilterFolderTask() {
  for (auto &[uid, M] : fDLMsgs) M->DecUse();
  for (TMailMessage *M : fMessages) M->DecUse();
}

std::u16string TImapFilterFolderTask::Caption() { return GetLngString(3477); }

bool TImapFilterFolderTask::ProcessesFolder(TMailFolder *F, std::int32_t AFilterSet) {
  if (!F || !F->User) return false;
  TFilterStorage *S = AccountFilterStore(*F->User);
  if (!S) return false;
  TMsgFilterList *L = S->LoadedFilterSet(AFilterSet);
  return L && L->ProcessesFolder(F);
}

void TImapFilterFolderTask::Start(TImapThread &AThread) {
  bool any = false;
  for (std::int32_t n : fAllFilters) any = any || ProcessesFolder(fFolder, n);
  if (!any) {
    // Calls the updater base directly, bypassing the select step, since no filter set wants this
    // folder.
    TImapUpdaterTask::Start(AThread);
    ImapCmdTaskFinished();
    return;
  }
  TImapSelectFolderTask::Start(AThread);
}

void TImapFilterFolderTask::MakeFilterThread() {
  fFilterThread = new TImapFilterThread(fFilters, true);
  // The emptied list also records that a thread was made, so DataStreamComplete does not create a
  // second one.
  fFilters.clear();
}

void TImapFilterFolderTask::FolderSelected(std::int32_t, TImapStdResponse, TImapTokenList *) {
  // Until a fetch is sent, no completed command can match LastCmd and end the filtering early.
  LastCmd = -1;
  TFilterMessageParts parts;
  if (TFilterStorage *S = fFolder->User ? AccountFilterStore(*fFolder->User) : nullptr)
    for (std::int32_t n : fAllFilters)
      if (TMsgFilterList *L = S->LoadedFilterSet(n)) parts = parts | L->MessagePartsRequired(fFolder);
  const bool needBody = parts.Has(fmpBody), needHeader = parts.Has(fmpRfcHeader);

  auto *checker = new TImapFilterPartChecker();
  checker->IncUse();
  checker->LowUID = fFirstUID;
  checker->HighUID = fLastUID;
  checker->NeedBody = needBody;
  checker->NeedHeader = needHeader;
  {
    TFolderSession MB(fFolder, TSessionKind::Read);
    if (MB) {
      MB->GetFilteredMsgHeaders(checker, mbdHide);
      MB.End();
    }
  }
  if (!checker->CheckRightAway.empty()) {
    MakeFilterThread();
    // Queued before the start, so the thread finds work on its first pass.
    fFilterThread->AddMessages(checker->CheckRightAway);
    fFilterThread->Start();
  }
  std::vector<std::uint32_t> uids;
  for (TMailMessage *M : checker->CheckDownload) {
    const std::uint32_t uid = M->ServerDwordUID();
    // Messages without a UID can't be fetched by UID, and a repeated UID is requested once.
    if (uid == 0 || fDLMsgs.count(uid)) continue;
    // A separate use for fDLMsgs, because the checker gives up its own when it is released below.
    M->IncUse();
    fDLMsgs[uid] = M;
    uids.push_back(uid);
  }
  checker->DecUse();
  if (!uids.empty()) {
    std::sort(uids.begin(), uids.end());
    auto cmd = std::make_unique<TImapUidFetchRfcCommand>(uids, TImapFetchAttributes{ifaUID});
    // A needed body takes precedence: headers alone are fetched only when no filter asks for the
    // body.
    fHeadersOnly = !needBody;
    State = needBody ? kStateBodies : kStateHeaders;
    cmd->AddBodyPart(true, needBody ? "" : "HEADER");
    LastCmd = SendCommand(std::move(cmd));
    return;
  }
  // Nothing to fetch, so the task ends now while a started thread works through its queue.
  EndFiltering();
}

TStream *TImapFilterFolderTask::GetDataStream(int, std::uint32_t, const std::string &, std::int64_t ASize) {
  if (ASize >= kMemoryStreamLimit) {
    auto f = std::make_unique<TAnonymousFileStream>();
    // If the temporary file can't be made, a large body is held in memory instead.
    if (f->Ok()) fStream = std::move(f);
    else fStream = std::make_unique<TMemoryStream>();
  } else {
    fStream = std::make_unique<TMemoryStream>();
  }
  return fStream.get();
}

void TImapFilterFolderTask::DataStreamComplete(int, std::uint32_t AMsgUID, const std::string &, TStream *&AStream) {
  std::unique_ptr<TStream> stream = std::move(fStream);
  // The stream dies with this method, so the caller's pointer to it is cleared first.
  if (AStream == stream.get()) AStream = nullptr;
  auto it = fDLMsgs.find(AMsgUID);
  if (it == fDLMsgs.end() || !stream) return;
  TMailMessage *M = it->second;
  // What remains in fDLMsgs counts as missed in EndFiltering, so an arrived message has to leave
  // the map here.
  fDLMsgs.erase(it);
  bool valid = false;
  std::unique_ptr<TMsgListFlagChanger> changer;
  {
    TFolderSession MB(fFolder, TSessionKind::Write);
    if (MB) {
      std::int32_t idx = M->BaseIdx;
      // The index dates from the listing and may have shifted since, so the message is located
      // again by its UID.
      valid = MB->AdjustIndexByServerUID(idx, AMsgUID);
      if (valid) {
        M->BaseIdx = idx;
        const std::uint32_t flags = MB->GetMsgFlags(idx);
        // The flags are read afresh, so content that is no longer marked as remote is not stored
        // again.
        if ((State == kStateHeaders && (flags & mmflag::Remote)) || (State == kStateBodies && (flags & kRemoteFlags))) {
          stream->SetPosition(0);
          TMailMessage *NR = nullptr;
          if (MB->AddRemoteMsgEx(idx, stream.get(), &NR, false, State == kStateHeaders) && NR) {
            const std::uint32_t old = M->BaseFlags();
            M->SetBaseFlags(NR->BaseFlags());
            M->BaseIdx = NR->BaseIdx;
            changer = std::make_unique<TMsgListFlagChanger>(fFolder, 0);
            changer->AddMsg(M->BaseIdx, old, NR->BaseFlags());
          }
          if (NR) NR->Free();
        }
      }
      MB.End();
    }
  }
  // Broadcast once the write session has ended, so listeners don't run inside it.
  if (changer)
    if (auto h = GetMsgListHolders()) h->BroadcastChange(std::move(changer));
  if (valid) {
    if (!fFilterThread && !fFilters.empty()) {
      MakeFilterThread();
      fFilterThread->Start();
    }
    // The queue takes its own use here, before the map's use is dropped below.
    if (fFilterThread) fFilterThread->AddMessage(M);
  }
  M->DecUse();
}

void TImapFilterFolderTask::CommandCompleted(std::int32_t N, TImapStdResponse Code, TImapTokenList &Info) {
  TImapSelectFolderTask::CommandCompleted(N, Code, Info);
  // The base call above may already have finished the task, and replies to other commands must not
  // end the filtering.
  if (!IsFolderSelected() || N != LastCmd || Status() == ctsFinished) return;
  // The result code is not consulted: after a failed fetch, the messages that did not arrive are
  // still in fDLMsgs and are treated as missed.
  if (State == kStateBodies || State == kStateHeaders) EndFiltering();
}

void TImapFilterFolderTask::EndFiltering() {
  // Messages of the range that did not arrive stay unfiltered: the mark is
  // kept below the first of them, so that the next listing retries them.
  std::uint32_t firstMissed = 0;
  for (auto &[uid, M] : fDLMsgs)
    if (firstMissed == 0 || uid < firstMissed) firstMissed = uid;
  if (fFilterThread) {
    // Has to precede the null entry, because the thread reads this value after it meets the end
    // mark.
    if (firstMissed) fFilterThread->SetFirstMissedUID(fFolder, firstMissed);
    fFilterThread->AddMessage(nullptr);
    // From here the thread is freed on its own side, so the task lets go of the pointer.
    fFilterThread = nullptr;
  } else if (firstMissed) {
    // Without a thread nobody else moves the mark. If 105 is the lowest missing UID, it becomes
    // 104 unless it is already higher, and the reservation is released.
    SetLastFilteredUID(fFolder, firstMissed - 1, true);
  }
  ImapCmdTaskFinished();
}
