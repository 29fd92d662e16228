#include "net/pop3/pop3_store_thread.h"

#include <algorithm>
#include <chrono>

#include "filters/msgactions/msglist_holders.h"
#include "filters/msgactions/std_msg_actions.h"
#include "filters/rules/filter_runs.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/log_events.h"
#include "foundation/report_except.h"
#include "foundation/task_finisher.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/address_collection.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "model/model_startup.h"
#include "model/msg_actions.h"
#include "model/msglist_changers.h"
#include "platform/message_loop.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

constexpr int kCategoryFetch = 3;
constexpr int kCategoryFilters = 4;
// A fetched message's record keeps the charset its message names.
constexpr std::uint32_t kNoCharsetIndex = 0;
// How long a batch of stored messages waits for more before it is made durable.
constexpr int kBatchWaitMs = 200;
// How many stored messages of one folder the lists hear of together: one
// addition of many rows costs the lists little more than one of a single row.
constexpr std::size_t kAddedPerAnnouncement = 64;
// How many messages a batch stores at most before its durability point.
constexpr std::int32_t kStoresPerCommit = 1000;
// How many stores' index entries a held write session keeps back before it
// writes them: together they cost one write of each index block, and they
// wait in memory only so long.
constexpr std::int32_t kHeldEntries = 512;
// The pending stores are written again for each group of messages noted:
// before a group is noted, the session has this long to queue more of it,
// up to this many, so that a fast fetch writes the file once for many
// messages instead of once for each.
constexpr int kNoteWaitMs = 25;
constexpr std::size_t kNotedTogether = 64;
// How many messages the queue holds at most: a session that fetches faster
// than they are stored waits for room rather than piling up entries. A wait
// that sees no room for this long queues all the same, so that a store that
// waits for the session's own thread cannot stop both.
constexpr std::size_t kMaxQueued = 256;
constexpr int kRoomWaitMs = 30000;

std::u16string IndexNotWritten(TFolderBase &B) {
  return u"The index of the folder \"" + (B.Folder() ? B.Folder()->Name() : B.FileName()) + u"\" cannot be written";
}

void AddOnce(std::vector<TMailFolder *> &L, TMailFolder *F) {
  if (F && std::find(L.begin(), L.end(), F) == L.end()) L.push_back(F);
}

// Asks the message lists of a folder to read it again.
class TFolderRefresher : public TMsgListChanger {
public:
  explicit TFolderRefresher(TMailFolder *AF) : F(AF) {}
  TMLChangeAction ChangeAction() override { return mlaEntireFolder; }
  TMailFolder *GetFolder(std::int32_t I) override { return I == 0 ? F : nullptr; }

private:
  TMailFolder *F;
};

void Broadcast(std::unique_ptr<TMsgListChanger> C) {
  if (std::shared_ptr<IMsgListHolders> H = GetMsgListHolders()) H->BroadcastChange(std::move(C));
}

// The store threads still storing, with their accounts' names: the close of
// the program waits for them.
struct TRunningStoreThreads {
  std::mutex Lock;
  std::vector<TStoringThread> Threads;
};
TRunningStoreThreads &RunningStoreThreads() {
  static TRunningStoreThreads *running = new TRunningStoreThreads;  // threads may end after the statics
  return *running;
}

void NoteStoreThreadEnded(const void *Thread) {
  TRunningStoreThreads &r = RunningStoreThreads();
  std::lock_guard<std::mutex> g(r.Lock);
  std::erase_if(r.Threads, [Thread](const TStoringThread &t) { return t.Thread == Thread; });
}

[[maybe_unused]] const bool gStoringThreadsFilled = [] {
  ShutdownServices().StoringThreads = [] {
    TRunningStoreThreads &r = RunningStoreThreads();
    std::lock_guard<std::mutex> g(r.Lock);
    return r.Threads;
  };
  return true;
}();

}  // namespace

TStoreThread::TStoreThread(TUser *AUser, IStoreThreadFeeder *AFeeder)
    : FUser(AUser), fFeeder(AFeeder), fHooks(AUser, this), fFilters(AUser, {kFilterKindIncoming}) {
  fHasHooks = fHooks.Count() > 0;
  if (FUser) {
    if (!FUser->Inbox) FUser->UpdateFolders();
    Inbox = FUser->Inbox;
  }
  {
    TRunningStoreThreads &r = RunningStoreThreads();
    std::lock_guard<std::mutex> g(r.Lock);
    r.Threads.push_back({this, FUser ? FUser->Name() : std::u16string()});
  }
  fThread = std::thread([this] { Execute(); });
}

TStoreThread::~TStoreThread() {
  RequestExit();
  if (fThread.joinable()) fThread.join();
  NoteStoreThreadEnded(this);
}

void TStoreThread::AddFileW(const std::u16string &FNW, std::unique_ptr<TStream> &AFStream, const std::string &ID,
                            bool AOpen, TMailFolder *AFolder, const std::string &AReadId, const std::string &ADelCap,
                            const std::string &ADelCmd, std::int64_t AFileSize, bool AForceRead) {
  auto Q = TPOPQueueMessage::CreateWithStreamW(std::move(AFStream), FNW);
  AFStream.reset();
  // A message in a file waits without an open stream (its buffers and its
  // descriptor): a long fetch may queue many; Stream() opens it when needed.
  if (!FNW.empty()) Q->ReleaseStream();
  Q->ForceRead = AForceRead;
  Q->DoOpen = AOpen;
  Q->Folder = AFolder;
  Q->ReadId = AReadId;
  Q->DelCap = ADelCap;
  Q->DelCmd = ADelCmd;
  Q->FileSize = static_cast<std::int32_t>(std::min<std::int64_t>(AFileSize, INT32_MAX));
  Q->ID = (!AFolder && ID.size() >= 15) ? ID.substr(15) : ID;
  AddEntry(std::move(Q));
}

void TStoreThread::AddEntry(std::unique_ptr<TPOPQueueMessage> Q) {
  if (Q->fFileNameW.empty() && Q->HasStream()) fInMemory += Q->Stream()->GetSize();
  {
    std::unique_lock<std::mutex> L(CS);
    // The main thread never waits: it has to dispatch what the store posts.
    if (!IsMainThread())
      fRoom.wait_for(L, std::chrono::milliseconds(kRoomWaitMs),
                     [this] { return Queue.size() < kMaxQueued || fEnded || ExitRequest; });
    Queue.push_back(std::move(Q));
  }
  oSleep.notify_all();
}

void TStoreThread::RequestExit() {
  {
    std::lock_guard<std::mutex> L(CS);
    ExitRequest = true;
  }
  oSleep.notify_all();
  fRoom.notify_all();
}

bool TStoreThread::WaitForEnd(std::uint32_t Ms) {
  std::unique_lock<std::mutex> L(CS);
  return fEndedCV.wait_for(L, std::chrono::milliseconds(Ms), [this] { return fEnded; });
}

std::vector<TMailFolder *> TStoreThread::Folders() const {
  std::lock_guard<std::mutex> L(CS);
  return fFolders;
}

void TStoreThread::Execute() {
  for (;;) {
    std::unique_ptr<TPOPQueueMessage> Q;
    {
      std::unique_lock<std::mutex> L(CS);
      if (Queue.empty()) {
        L.unlock();
        FlushAdded();
        L.lock();
      }
      if (Queue.empty()) {
        // A batch ends when the session has queued nothing more for a short
        // while (or asks for the end): it is made durable in one step before
        // its DELE commands go out. Without DELE commands waiting, the
        // durability point waits for the end of the session.
        if (!ExitRequest && !fPendingDeletes.empty())
          oSleep.wait_for(L, std::chrono::milliseconds(kBatchWaitMs), [this] { return !Queue.empty() || ExitRequest; });
        if (Queue.empty() && (ExitRequest || !fPendingDeletes.empty())) {
          L.unlock();
          CommitBatch();
          L.lock();
        }
        if (Queue.empty() && ExitRequest) break;
        oSleep.wait(L, [this] { return !Queue.empty() || ExitRequest; });
        if (Queue.empty()) continue;
      }
      Q = std::move(Queue.front());
      Queue.pop_front();
    }
    fRoom.notify_all();
    if (!Q || Q->IsEmpty()) break;
    const std::int64_t Held = Q->fFileNameW.empty() && Q->HasStream() ? Q->Stream()->GetSize() : 0;
    try {
      NotePendingStores(*Q);
      const auto NotNoted = std::find(fNotNoted.begin(), fNotNoted.end(), Q.get());
      if (NotNoted != fNotNoted.end()) {
        // Left on the server: neither stored nor counted as fetched, and
        // no DELE; the next check fetches it once.
        fNotNoted.erase(NotNoted);
        ++fLeftOnServer;
        Q->ReleaseStream();
        if (fFeeder) fFeeder->StoreFailed();
      } else {
        StoreOne(*Q);
      }
    } catch (const std::exception &E) {
      LogFailure(E);
    } catch (...) {
      LogUnknownFailure();
    }
    for (TNoted &N : fNoted)
      if (N.Msg == Q.get()) N.Done = true;
    // Freeing the entry deletes its file.
    Q.reset();
    fInMemory -= Held;
    // A long run of messages is made durable now and then on its way: the
    // pending stores stay short (they are written again for every group
    // of messages noted), and a crash costs at most this many fetches again.
    if (++fStoresSinceCommit >= kStoresPerCommit) CommitBatch();
  }
  fHooks.Clear();
  FlushAdded();
  CommitBatch();
  fKeptOpen.clear();
  if (FUser && fNoted.empty() && !fNotDurableReported) {
    // Everything noted is in the lists on the disk now.
    std::u16string Why;
    if (!WritePendingStores(*FUser, {}, Why)) ReportNotDurable(Why);
  }
  if (fLeftOnServer > 0)
    ReportUnfinished(u"The check could not finish its bookkeeping: the list of pending stores cannot be written (" +
                     fNoteFailure + u"); " + Utf8ToUtf16(std::to_string(fLeftOnServer)) +
                     u" message(s) are left on the server for the next check");
  if (Inbox && fListsMissSome) Broadcast(std::make_unique<TFolderRefresher>(Inbox));
  AnnounceFolders();
  // Nothing more is written: the close of the program need not wait for it.
  NoteStoreThreadEnded(this);
  {
    std::lock_guard<std::mutex> L(CS);
    fEnded = true;
  }
  fEndedCV.notify_all();
  fRoom.notify_all();
}

void TStoreThread::LogFailure(const std::exception &E, bool ToTask) {
  WriteExLog(u"POP", u"TStoreThread.Execute", &E);
  PostLogEvent(FUser, ToTask && fFeeder ? fFeeder->LogTask() : nullptr, 1, LogArgStr(9, Utf8ToUtf16(E.what())), 70,
               kCategoryFetch);
}

void TStoreThread::LogUnknownFailure() {
  const Exception E(u"A store hook or filter failed with an exception of an unknown kind");
  LogFailure(E);
}

void TStoreThread::StoreOne(TPOPQueueMessage &Q) {
  bool Drop = false;
  try {
    fHooks.BeforeFiltering(FUser, Q, Drop);
  } catch (const EMessageFileMissing &E) {
    // The hook meant to put another file in place of the message, and that
    // file is not there: nothing of the message is stored, and it stays on
    // the server (no read-list entry, no DELE) for the next check.
    LogFailure(E, true);
    Q.ReleaseStream();
    if (fFeeder) fFeeder->StoreFailed();
    return;
  } catch (const std::exception &E) {
    // A hook that fails does not cost the message: the hooks after it are
    // skipped, and the message is stored and filtered as if they had let
    // it through.
    LogFailure(E);
    Drop = false;
  } catch (...) {
    LogUnknownFailure();
    Drop = false;
  }
  if (Drop) {
    if (fFeeder) fFeeder->MessageDropped();
    Bookkeeping(Q);
    return;
  }
  TMailFolder *Target = Q.Folder ? Q.Folder : Inbox;
  std::int32_t Index = -1;
  TMailMessage *Rec = nullptr;
  if (Target && Q.Stream()) {
    if (TFolderBase *MB = HeldBase(Target)) {
      Q.Stream()->SetPosition(0);
      // Received now, flagged read when the account asks for it.
      const TStoreResult R = MB->StoreMsg(Q.Stream(), Q.ID, Q.ForceRead ? mmflag::Read : 0, kNoCharsetIndex,
                                          std::u16string(), &Rec, std::string(), StdActionClock()());
      // A store that failed made no record.
      if (R.Stored()) Index = R.Index;
      if (Rec) {
        Rec->Folder = Target;
        Rec->BaseIdx = R.Index;
        Rec->IncUse();
      }
    }
  }
  Q.ReleaseStream();
  if (Index >= 0 && (!Rec || fHasHooks)) fListsMissSome = true;
  if (Index < 0) {
    if (Rec) Rec->DecUse();
    // A message held in memory is named by its UID.
    PostLogEvent(FUser, fFeeder ? fFeeder->LogTask() : nullptr, 1,
                 LogArgStr(9, Q.fFileNameW.empty() ? Utf8ToUtf16(Q.ID) : Q.fFileNameW), 23, kCategoryFetch);
    if (fFeeder) fFeeder->StoreFailed();
    return;
  }
  if (fFeeder) fFeeder->MessageStored();
  if (Rec) {
    try {
      std::u16string name, addr;
      Rec->DecodedSender(name, addr);
      AddressCollectionHooks().MessageReceived(FUser, name, addr, DateTimeToFileTime(Rec->_Date()));
    } catch (const std::exception &E) {
      LogFailure(E);
    }
  }
  AddOnce(fUncommitted, Target);
  const auto FiltersFailed = [&](const std::exception &E) {
    WriteExLog(u"POP", u"DoStoreMsg", &E);
    PostLogEvent(FUser, nullptr, 1, LogArgStr(9, Utf8ToUtf16(E.what())), 70, kCategoryFilters);
    fListsMissSome = true;
    std::lock_guard<std::mutex> L(CS);
    AddOnce(fFolders, Target);
  };
  try {
    RunFilters(Q, Target, Index, Rec);
  } catch (const std::exception &E) {
    FiltersFailed(E);
  } catch (...) {
    FiltersFailed(Exception(u"A filter failed with an exception of an unknown kind"));
  }
  try {
    fHooks.AfterFiltering(FUser, Q);
  } catch (const std::exception &E) {
    LogFailure(E);
  } catch (...) {
    LogUnknownFailure();
  }
  Bookkeeping(Q);
  if (Rec) Rec->DecUse();
}

void TStoreThread::Bookkeeping(TPOPQueueMessage &Q) {
  if (FUser && !Q.ReadId.empty()) {
    std::lock_guard<TPellamCriticalSection> L(FUser->DeleteMessageCS);
    AccountFiles(*FUser).ReadMsgs.Add(Q.ReadId);
    FUser->SetChanges(uchMsg, true);
    fBatchReadIds.push_back(Q.ReadId);
  }
  MsgStoredEx(Q);
  if (FUser && !Q.DelCmd.empty() && !Q.ID.empty()) {
    FUser->AddDelMessage(Q.ID);
    fBatchDelIds.push_back(Q.ID);
  }
  // The DELE waits for the durability point of this batch.
  if (fFeeder && !Q.DelCmd.empty()) fPendingDeletes.emplace_back(Q.DelCap, Q.DelCmd);
}

void TStoreThread::RunFilters(TPOPQueueMessage &Q, TMailFolder *F, std::int32_t N, TMailMessage *Rec) {
  TMailFolder *Moved = nullptr;
  bool WasDeleted = false;
  if (!Q.NoProcess && fFilters.Needed()) {
    fListsMissSome = true;
    std::unique_ptr<TFolderBase> MB = OpenFolderBase(F);
    std::int32_t Pos = N;
    std::vector<std::u16string> Log;
    Moved = fFilters.Run(MB.get(), F, Pos, TMsgProcessOptions::FromBits(4), &Log, WasDeleted);
  }
  LastFolder = (!Moved && !WasDeleted) ? F : Moved;
  if (!Moved && !WasDeleted && Rec && Rec->Folder == F)
    AnnounceAdded(F, Rec);
  else
    fListsMissSome = true;
  if (Moved) AddOnce(fUncommitted, Moved);
  fLastPos = N;
  if (Q.DoOpen && N >= 0) {
    // The list shows the message before the window opens it.
    FlushAdded();
    MainWindowServices().PostToMainWindow(3024, reinterpret_cast<std::uintptr_t>(LastFolder ? LastFolder : F),
                                          static_cast<std::uintptr_t>(N));
  }
  std::lock_guard<std::mutex> L(CS);
  AddOnce(fFolders, LastFolder);
}

void TStoreThread::AnnounceAdded(TMailFolder *F, TMailMessage *Rec) {
  if (F != fAddedFolder || fAdded.size() >= kAddedPerAnnouncement) FlushAdded();
  fAddedFolder = F;
  // The lists keep a record of every message stored for as long as they
  // show it, and paint only a few: theirs reads its texts back from the base
  // when one is painted, and the record made for the store goes with it.
  const auto Held = std::find_if(fHeld.begin(), fHeld.end(), [F](const THeldSession &H) { return H.Session->Folder() == F; });
  TFolderBase *MB = Held == fHeld.end() ? nullptr : &Held->Session.Base();
  if (TMailMessage *Thin = MB ? MB->ThinCopyOfStored(*Rec) : nullptr) {
    fAdded.push_back(Thin);
    return;
  }
  Rec->IncUse();
  fAdded.push_back(Rec);
}

void TStoreThread::FlushAdded() {
  if (!fAdded.empty()) Broadcast(std::make_unique<TRecordsAdder>(fAddedFolder, std::move(fAdded)));
  fAdded.clear();
  fAddedFolder = nullptr;
}

void TStoreThread::NotePendingStores(TPOPQueueMessage &Q) {
  if (!FUser || !Inbox || !NotesPendingStores()) return;
  if (fNotedAhead > 0) {
    --fNotedAhead;
    return;
  }
  // Only the queue's front is taken away (by this thread); the session adds
  // at its end and leaves the messages it queued alone.
  std::vector<TPOPQueueMessage *> Batch{&Q};
  {
    std::unique_lock<std::mutex> L(CS);
    oSleep.wait_for(L, std::chrono::milliseconds(kNoteWaitMs),
                    [this] { return Queue.size() + 1 >= kNotedTogether || ExitRequest; });
    for (auto &P : Queue) Batch.push_back(P.get());
  }
  fNotedAhead = Batch.size() - 1;
  const std::uint32_t After = LastBaseUID(Inbox);
  const std::size_t Before = fNoted.size();
  bool Added = false;
  for (TPOPQueueMessage *M : Batch) {
    // The next session looks for these in the Inbox only.
    if (M->IsEmpty() || (M->Folder && M->Folder != Inbox) || M->ID.empty()) continue;
    TNoted N{M, {}, false};
    N.Entry.UID = M->ID;
    N.Entry.ReadId = M->ReadId;
    N.Entry.Delete = !M->DelCmd.empty();
    N.Entry.AfterUID = After;
    bool Fingerprinted = false;
    try {
      Fingerprinted = FingerprintStream(*M->Stream(), N.Entry.Size, N.Entry.Sha256);
    } catch (const EMessageFileMissing &) {
      // Its store leaves it on the server in turn.
    }
    // The messages behind this one close their files again until their turn.
    if (M != &Q && !M->fFileNameW.empty()) M->ReleaseStream();
    if (!Fingerprinted) continue;
    fNoted.push_back(std::move(N));
    Added = true;
  }
  if (!Added) return;
  std::vector<TPendingStore> Entries;
  for (const TNoted &N : fNoted) Entries.push_back(N.Entry);
  std::u16string Why;
  if (!WritePendingStores(*FUser, Entries, Why)) {
    // Without the file a message stored now whose read-list entry then
    // cannot be written either (a full disk takes both) is unknown to the
    // next check, which would store it again: these are not stored, they
    // stay on the server for the next check. The file on the disk still
    // names the entries noted before.
    for (std::size_t I = Before; I < fNoted.size(); ++I) fNotNoted.push_back(fNoted[I].Msg);
    fNoted.resize(Before);
    if (fNoteFailure.empty()) fNoteFailure = Why;
  }
}

TFolderBase *TStoreThread::HeldBase(TMailFolder *F) {
  auto It = std::find_if(fHeld.begin(), fHeld.end(), [F](const THeldSession &H) { return H.Session->Folder() == F; });
  if (It == fHeld.end()) {
    TFolderSession MB{F, TSessionKind::Write};
    // A base that does not open holds nothing of this batch to commit.
    if (!MB) return nullptr;
    // The index entries of the stores reach the system together, a few
    // hundred at a time, each message's bytes with its store.
    MB->BeginChanges();
    if (std::none_of(fKeptOpen.begin(), fKeptOpen.end(), [F](const TFolderSession &K) { return K->Folder() == F; }))
      if (TFolderSession K{F, TSessionKind::Read}) fKeptOpen.push_back(std::move(K));
    fHeld.push_back({std::move(MB), 0});
    AddOnce(fUncommitted, F);
    It = std::prev(fHeld.end());
  } else if (It->Held >= kHeldEntries) {
    if (!It->Session->EndChanges() && fChangesLost.empty()) fChangesLost = IndexNotWritten(It->Session.Base());
    It->Session->BeginChanges();
    It->Held = 0;
  }
  ++It->Held;
  return &It->Session.Base();
}

void TStoreThread::CommitBatch() {
  fStoresSinceCommit = 0;
  bool Durable = true;
  std::u16string Why;
  // The index entries held back go to the system first; a base whose
  // entries cannot be written then says why in its commit.
  for (THeldSession &H : fHeld)
    if (!H.Session->EndChanges() && fChangesLost.empty()) fChangesLost = IndexNotWritten(H.Session.Base());
  for (TMailFolder *F : fUncommitted) {
    TFolderSession MB(F, TSessionKind::Write);
    if (!MB) {
      if (Durable) Why = u"The folder \"" + F->Name() + u"\" cannot be opened";
      Durable = false;
      continue;
    }
    if (!MB->Commit()) {
      if (Durable) Why = MB->CommitError();
      Durable = false;
    }
  }
  fHeld.clear();
  // The bases stay open for the next batch; what reads them here moves on to
  // their entries as they are now, so that no earlier state of them is kept.
  for (TFolderSession &K : fKeptOpen)
    if (TFolderSession Now{K->Folder(), TSessionKind::Read}) K = std::move(Now);
  if (!fChangesLost.empty() && Durable) {
    Why = fChangesLost;
    Durable = false;
  }
  fChangesLost.clear();
  const bool Stored = !fUncommitted.empty();
  fUncommitted.clear();
  // The read list and the delete list go to the disk with the batch, before
  // any of its DELE commands: a later session then neither fetches these
  // messages again nor forgets to delete them.
  if (Durable && FUser && (Stored || !fPendingDeletes.empty())) Durable = AccountFiles(*FUser).StoreMsgData(&Why);
  // What the batch's messages passed through on this thread (their texts,
  // parses and forms) is not needed again: its pages go back to the system,
  // or a long check keeps the most any batch used for its whole length.
  GiveBackFreeHeap();
  if (!Durable) {
    // Without the durability point nothing is deleted on the server, and
    // the lists forget the batch again, so that no later write of them
    // counts it as fetched: the next session settles the pending stores
    // (after a durability point of its own) and sends their DELE commands.
    fPendingDeletes.clear();
    ForgetBatchInLists();
    ReportNotDurable(Why);
    BatchCommitted(false);
    return;
  }
  fBatchReadIds.clear();
  fBatchDelIds.clear();
  // After a batch that did not become durable, its entries stay for the
  // next session to settle, whatever later batches do.
  if (!fNotDurableReported)
    fNoted.erase(std::remove_if(fNoted.begin(), fNoted.end(), [](const TNoted &N) { return N.Done; }), fNoted.end());
  for (const auto &D : fPendingDeletes) fFeeder->QueueDelete(D.first, D.second);
  fPendingDeletes.clear();
  BatchCommitted(true);
}

void TStoreThread::ForgetBatchInLists() {
  if (FUser) {
    std::lock_guard<TPellamCriticalSection> L(FUser->DeleteMessageCS);
    TAccountFiles &Files = AccountFiles(*FUser);
    for (const std::string &Id : fBatchReadIds)
      if (const int I = Files.ReadMsgs.IndexOf(Id); I >= 0) Files.ReadMsgs.Delete(I);
    for (const std::string &Id : fBatchDelIds)
      if (const int I = Files.DelMsgs.IndexOf(Id); I >= 0) Files.DelMsgs.Delete(I);
  }
  fBatchReadIds.clear();
  fBatchDelIds.clear();
}

void TStoreThread::ReportNotDurable(const std::u16string &Why) {
  if (fFeeder) fFeeder->StoreFailed();
  if (fNotDurableReported) return;
  fNotDurableReported = true;
  ReportUnfinished(
      u"The check could not finish its bookkeeping: the fetched messages cannot be written to the disk; none of them "
      u"is deleted on the server: " +
      Why);
}

void TStoreThread::ReportUnfinished(const std::u16string &Sentence) {
  if (fFeeder) fFeeder->StoreFailed();
  const Exception E(Sentence);
  WriteExLog(u"POP", u"TStoreThread.CommitBatch", &E);
  PostLogEvent(FUser, fFeeder ? fFeeder->LogTask() : nullptr, 1, LogArgStr(9, E.Message()), 70, kCategoryFetch);
}

void TStoreThread::AnnounceFolders() {
  std::vector<TMailFolder *> L = Folders();
  bool SkipSound = false;
  for (TMailFolder *F : L) {
    if (!F || (FUser && F == FUser->Junk)) continue;
    F->SkipFocus = true;
    MainWindowServices().PostToMainWindow(WM_MODEL_FOLDER_CHANGED, 0, reinterpret_cast<std::uintptr_t>(F));
    PlayFolderSoundEx(F, SkipSound);
  }
}
