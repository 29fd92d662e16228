#include "msglist/holders/ticker_holders.h"

#include <mutex>
#include <functional>

#include "config/config_db.h"
#include "foundation/neighbour_services.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "model/msgbase_wrappers.h"
#include "filters/msgactions/export_actions.h"
#include "msglist/holders/holder_registry.h"
#include "net/tasks/task_executor.h"

namespace {

// Flag masks of the probes of a change.
constexpr std::uint32_t kDeletedMask = 1;
constexpr std::uint32_t kReadMask = 2;
constexpr std::uint32_t kPriorityMask = 0x8000000F;

bool AccountOpen(TMailFolder *F) { return F && (!F->User || F->User->OKPassword()); }

void Release(TMsgList &L) {
  for (TMailMessage *M : L)
    if (M) M->DecUse();
  L.clear();
}

void ReleaseAll(T64HashTable &T) {
  for (int i = 0; i < T.Count(); ++i) static_cast<TMailMessage *>(T.GetItem(i))->DecUse();
  T.Clear();
}

void DropKey(T64HashTable &T, std::int64_t K) {
  const int p = T.HashIndex(K, true);
  if (p >= 0) T.Delete(p, 1);
}

// What the ticker keeps of a message: the sender's, the recipients' and the
// subject's texts it draws beside the record's place, flags and dates, so
// that a record made when the message was stored is let go once it is.
TMailMessage *TickerRecord(TMailMessage *M) { return M->SummaryCopy({6, 15, 13}); }

// The list holder of F's own folder view, whether it has read or not.
TSMLHolder *OwnListOf(TMailFolder *F) {
  if (!F || !MLHolders) return nullptr;
  return dynamic_cast<TSMLHolder *>(MLHolders->GetFolderHolder(F, false, false));
}

// The list holder of F's own folder view, once it has read the whole folder:
// the ticker shares that holder's record of a message instead of keeping a copy.
TSMLHolder *FolderListOf(TMailFolder *F) {
  TSMLHolder *H = OwnListOf(F);
  return H && H->GotListOnce() && H->LastReadWhole() ? H : nullptr;
}

// The list holder of F's own folder view, once it has taken in a read: the
// ticker shares the records that holder has of the messages a change brings
// (arrivals), also when the holder's last read failed and it holds only what
// reached it since.
TSMLHolder *SharingListOf(TMailFolder *F) {
  TSMLHolder *H = OwnListOf(F);
  return H && H->GotListOnce() ? H : nullptr;
}

// Whether F's own list has not read the whole folder but a read of it is on
// its way.
bool ReadOnItsWay(TSMLHolder *H) { return H && !(H->GotListOnce() && H->LastReadWhole()) && H->ListReadComing(); }

// H's record of the message at Idx of F, with a use, when it is the message
// with base UID UID; else nullptr.
TMailMessage *SharedRecord(TSMLHolder *H, TMailFolder *F, std::int32_t Idx, std::uint32_t UID) {
  if (!H) return nullptr;
  std::lock_guard<TPellamCriticalSection> l(H->CS);
  TMailMessage *S = H->FindMessage(F, Idx);
  if (!S || S->Folder != F || S->BaseIdx != Idx || S->BaseUID() != UID) return nullptr;
  S->IncUse();
  return S;
}

// What the ticker keeps of a record a change announces for F, with a use:
// the folder list's own record when it holds the message or is about to
// take this very record (a folder list keeps an announced counted record
// itself), else the ticker's copy.
TMailMessage *KeptRecord(TSMLHolder *H, TMailFolder *F, TMailMessage *M) {
  if (TMailMessage *S = SharedRecord(H, F, M->BaseIdx, M->BaseUID())) return S;
  auto *FH = dynamic_cast<TFolderMsgListHolder *>(H);
  if (FH && M->Folder == F && M->UseCount() > 0 && FH->MessageOK(M) && !FH->FindMessage(F, M->BaseIdx)) {
    M->IncUse();
    return M;
  }
  return TickerRecord(M);
}

// Whether F's own list has read the whole folder or is about to (a task
// thread's question: the answer may be out of date by the time the main
// thread acts on it, which asks again).
bool FolderListReadOrComing(TMailFolder *F) {
  bool yes = false;
  WithMLHolders([&](TMLHolders &R) {
    std::lock_guard<TPellamCriticalSection> l(HoldersLock());
    auto *H = dynamic_cast<TSMLHolder *>(R.GetFolderHolder(F, false, false));
    yes = H && ((H->GotListOnce() && H->LastReadWhole()) || ReadOnItsWay(H));
  });
  return yes;
}

// The folders a change names.
std::vector<TMailFolder *> ChangeFolders(TMsgListChanger &C) {
  std::vector<TMailFolder *> r;
  for (std::int32_t i = 0; i < C.FolderCount(); ++i)
    if (TMailFolder *F = C.GetFolder(i); F && std::find(r.begin(), r.end(), F) == r.end()) r.push_back(F);
  return r;
}

}  // namespace

bool IsTickerFolder(TMailFolder *F) { return F && F->GetBool(fldv::OKTicker); }

std::uint64_t TickerFolderEpoch(TMsgListHolder *H) {
  auto *R = dynamic_cast<TRollwireHolder *>(H);
  return R ? R->FolderEpoch() : 0;
}

// ---- TRollwireHolder

bool TRollwireHolder::MessageOK(TMailMessage *M) { return M && M->Unread() && !M->Deleted(); }

void TRollwireHolder::Refresh(THolderRefreshType, bool WaitForCompletion) {
  fListValid = true;
  if (!MLHolders) return;
  // A load of every folder still waiting to read answers this request too.
  if (!WaitForCompletion && fWholeScansWaiting->load() > 0) return;
  ++*fWholeScansWaiting;
  MLHolders->ExecuteTask(std::make_unique<TRollwireFolderListTask>(this, fWholeScansWaiting), WaitForCompletion);
}

TFolderHashTable *TRollwireHolder::FolderTable(TMailFolder *AFolder, bool ACreate) {
  std::lock_guard<TPellamCriticalSection> l(CS);
  TFolderHashTable *T = TSMLHolder::FolderTable(AFolder, false);
  if (T || !ACreate) return T;
  T = TSMLHolder::FolderTable(AFolder, true);
  T->SetKeyIndexed(false);
  return T;
}

void TRollwireHolder::InvalidateFolder(TMailFolder *AFolder) {
  if (IsTickerFolder(AFolder) && MLHolders)
    MLHolders->ExecuteTask(std::make_unique<TRollwireFolderListTask>(this, AFolder), false);
}

bool TRollwireHolder::IsFolderViewed(TMailFolder *AFolder) { return HasViewers() && IsTickerFolder(AFolder); }

void TRollwireHolder::TaskDone(TMsgListHolderTask *ATask) {
  auto *T = dynamic_cast<TTickerSingleFolderTask *>(ATask);
  // A result made before the folder objects were made anew names a folder
  // that is gone; the read of every folder asked for then stands for it.
  if (T && T->Epoch != fFolderEpoch.load()) T = nullptr;
  if (T) {
    fGotListOnce = true;
    TMsgList collected;
    // The records the folder's own list holds already are taken from it
    // (looked up before this holder's lock: the two locks are never nested
    // the other way round).
    TMsgList L, lent;
    L.reserve(static_cast<std::size_t>(T->Msgs.Count()));
    TSMLHolder *H = FolderListOf(T->Folder);
    if (T->FromFolderList) {
      // The scan left the folder to its own list: the ticker takes that
      // list's unread records; while the list's read is still on its way the
      // ticker waits for it; it reads the folder itself when the list is gone.
      if (!H) {
        if (ReadOnItsWay(OwnListOf(T->Folder))) {
          if (std::find(fAwaitingList.begin(), fAwaitingList.end(), T->Folder) == fAwaitingList.end())
            fAwaitingList.push_back(T->Folder);
        } else {
          InvalidateFolder(T->Folder);
        }
        TMsgListHolder::TaskDone(ATask);
        return;
      }
      std::lock_guard<TPellamCriticalSection> l(H->CS);
      if (TFolderHashTable *HT = H->FolderTable(T->Folder, false))
        for (int i = 0; i < HT->Count(); ++i)
          if (TMailMessage *M = HT->Message(i); M->Folder == T->Folder && MessageOK(M)) {
            M->IncUse();
            lent.push_back(M);
            L.push_back(M);
          }
    }
    for (int i = 0; i < T->Msgs.Count(); ++i) {
      auto *M = static_cast<TMailMessage *>(T->Msgs.GetItem(i));
      TMailMessage *S = SharedRecord(H, T->Folder, M->BaseIdx, M->BaseUID());
      if (S) lent.push_back(S);
      L.push_back(S ? S : M);
    }
    struct TLent {
      TMsgList &L;
      ~TLent() { Release(L); }
    } releaseLent{lent};
    {
      std::lock_guard<TPellamCriticalSection> l(CS);
      TFolderHashTable *FT = FolderTable(T->Folder, true);
      if (FT->Count()) {
        ClearMessages();
        T64HashTable removed;
        for (int i = 0; i < FT->Count(); ++i)
          removed.Add(FT->Message(i), FolderMsgKey64(static_cast<std::int32_t>(FT->_GetHash(i)), T->Folder));
        removed.Sort();
        FT->Clear();
        NotifyDeletedAndRelease(removed);
      }
      ClearMessages();
      AppendSorted(*FT, L, true);
      for (int i = 0; i < FT->Count(); ++i) collected.push_back(FT->Message(i));
    }
    if (!collected.empty()) NotifyMessagesAdded(collected, true);
  }
  TMsgListHolder::TaskDone(ATask);
}

void TRollwireHolder::OtherHolderTaskDone(TMsgListHolder *AHolder) {
  TMailFolder *F = AHolder ? AHolder->AssociatedFolder() : nullptr;
  if (!IsTickerFolder(F)) return;
  TSMLHolder *own = OwnListOf(F);
  if (!own || own != AHolder) return;
  auto awaited = std::find(fAwaitingList.begin(), fAwaitingList.end(), F);
  if (awaited != fAwaitingList.end()) {
    // The list the scan left this folder to has taken in a read.
    if (FolderListOf(F)) {
      fAwaitingList.erase(awaited);
      TakeFolderList(F, own);
      return;
    }
    if (ReadOnItsWay(own)) return;
    // It ended without the whole folder: the ticker reads it itself.
    fAwaitingList.erase(awaited);
    InvalidateFolder(F);
    return;
  }
  TSMLHolder *H = FolderListOf(F);
  if (!H || H != AHolder) return;
  ShareFolderList(F, H);
}

void TRollwireHolder::TakeFolderList(TMailFolder *F, TSMLHolder *H) {
  // What the ticker took in meanwhile (arrivals, messages made unread) takes
  // the list's records first; the list's other unread records join it.
  ShareFolderList(F, H);
  TMsgList theirs;
  {
    std::lock_guard<TPellamCriticalSection> l(H->CS);
    if (TFolderHashTable *HT = H->FolderTable(F, false)) {
      theirs.reserve(static_cast<std::size_t>(HT->Count()));
      for (int i = 0; i < HT->Count(); ++i)
        if (TMailMessage *M = HT->Message(i); M->Folder == F && MessageOK(M)) {
          M->IncUse();
          theirs.push_back(M);
        }
    }
  }
  fGotListOnce = true;
  TMsgList added;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    TFolderHashTable *FT = FolderTable(F, true);
    if (!FT->Count()) {
      // The common case: nothing held yet, the records go in sorted at once.
      ClearMessages();
      AppendSorted(*FT, theirs, true);  // a use of its own each
      for (int i = 0; i < FT->Count(); ++i) added.push_back(FT->Message(i));
      Release(theirs);
    } else {
      for (TMailMessage *M : theirs)
        if (InsertMessage(M)) added.push_back(M);  // a held one drops its use there
      theirs.clear();
    }
  }
  if (!added.empty()) NotifyMessagesAdded(added, true);
}

void TRollwireHolder::ShareFolderList(TMailFolder *F, TSMLHolder *H) {
  // What the ticker holds of F, with a use each while the list is asked.
  struct TSwap {
    int Pos;
    std::int32_t Idx;
    TMailMessage *Mine, *Theirs;
  };
  std::vector<TSwap> swaps;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    TFolderHashTable *FT = FolderTable(F, false);
    if (!FT) return;
    swaps.reserve(static_cast<std::size_t>(FT->Count()));
    for (int i = 0; i < FT->Count(); ++i) {
      TMailMessage *M = FT->Message(i);
      M->IncUse();
      swaps.push_back({i, static_cast<std::int32_t>(FT->_GetHash(i)), M, nullptr});
    }
  }
  for (TSwap &S : swaps) {
    S.Theirs = SharedRecord(H, F, S.Idx, S.Mine->BaseUID());
    if (S.Theirs && (S.Theirs == S.Mine || !MessageOK(S.Theirs))) {
      S.Theirs->DecUse();
      S.Theirs = nullptr;
    }
  }
  TMsgList taken;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    TFolderHashTable *FT = FolderTable(F, false);
    for (TSwap &S : swaps) {
      // Only where the table still holds the same record at the same place.
      if (!S.Theirs || !FT || FT->_GetItem(S.Pos) != S.Mine ||
          FT->_GetHash(S.Pos) != static_cast<std::uint32_t>(S.Idx))
        continue;
      ClearMessages();
      FT->_SetItem(S.Pos, S.Theirs);
      S.Mine->DecUse();  // the table's use
      taken.push_back(S.Theirs);
      S.Theirs = nullptr;  // its use went to the table
    }
  }
  for (TSwap &S : swaps) {
    if (S.Theirs) S.Theirs->DecUse();
    S.Mine->DecUse();
  }
  if (!taken.empty()) NotifyMessagesAdded(taken, true);
}

bool TRollwireHolder::DropFoldersOf(TUser *U) {
  // Every result on its way is dropped, whatever account it is of: the read
  // of every folder asked for after the replacement takes its place (a load
  // still waiting to begin belongs to the old folders and serves no new
  // request).
  ++fFolderEpoch;
  fWholeScansWaiting = std::make_shared<std::atomic<int>>(0);
  // A folder of U awaited from its list is read anew with the others (its
  // list goes with the old objects); other accounts' lists still come.
  const bool awaited = std::erase_if(fAwaitingList, [U](TMailFolder *F) { return F->User == U; }) > 0;
  const bool dropped = TSMLHolder::DropFoldersOf(U);
  return dropped || awaited || fListValid;
}

void TRollwireHolder::ProcessChange(TMsgListChanger &C) {
  const TMLChangeAction action = C.ChangeAction();
  if (action == mlaReplace) {
    ProcessReplacements(C);
    return;
  }
  if (action != mlaChange && action != mlaAdd && action != mlaEntireFolder) return;
  T64HashTable changed, removed;
  TMsgList fresh;  // counted
  for (TMailFolder *F : ChangeFolders(C)) {
    if (!IsTickerFolder(F)) continue;
    TFolderHashTable *FT = FolderTable(F, true);
    if (action == mlaChange) {
      TMsgList blanks;
      const std::int32_t n = C.FolderMessageCount(F);
      for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t idx = C.FolderMessage(F, i);
        if (idx < 0) continue;
        const std::int64_t k = FolderMsgKey64(idx, F);
        TMailMessage *held = FindMessage(F, idx);
        bool performed = false;
        auto probe = [&](std::uint32_t Mask) {
          if (C.FlagChanged(F, i, Mask) == 0) return false;
          if (held && !performed) {
            performed = true;
            // A record shared with the folder's list may have taken the
            // change there already (a change is the same when made twice):
            // the viewers hear of it whichever list made it first.
            C.PerformChange(F, i, held);
            if (!changed.HasHash(k)) changed.Add(held, k);
            held->ResetAll();
          }
          return true;
        };
        auto dropIfGone = [&] {
          if (held && !MessageOK(held)) {
            DropKey(changed, k);
            if (!removed.HasHash(k)) removed.Add(held, k);
          }
        };
        if (probe(kDeletedMask)) {
          dropIfGone();
        } else if (!probe(kReadMask)) {
          probe(kPriorityMask);
        } else if (!held) {
          // Made unread: a blank record takes the change until its header is read.
          auto *B = new TMailMessage();
          B->IncUse();
          B->Clear();  // dated now (UTC), as the header read may fail
          B->Folder = F;
          B->BaseIdx = idx;
          C.PerformChange(F, i, B);
          B->ResetAll();
          if (MessageOK(B)) blanks.push_back(B);
          else B->DecUse();
        } else {
          dropIfGone();
        }
      }
      if (!blanks.empty()) {
        TFileMsgBaseWrapper W(F);
        for (TMailMessage *&B : blanks)
          if (TMailMessage *R = W.GetMsgHeader(B->BaseIdx)) {
            R->IncUse();
            TMailMessage *S = TickerRecord(R);
            R->DecUse();
            if (!S->Folder) S->Folder = F;
            B->DecUse();
            B = S;
          }
        fresh.insert(fresh.end(), blanks.begin(), blanks.end());
      }
    } else {
      std::unique_ptr<TMsgList> L(C.GetFolderMessageList(true, F, nullptr, nullptr));
      if (!L) continue;
      if (action == mlaEntireFolder) {
        std::lock_guard<TPellamCriticalSection> l(CS);
        if (FT->Count()) {
          ClearMessages();
          T64HashTable gone;
          for (int j = 0; j < FT->Count(); ++j)
            gone.Add(FT->Message(j), FolderMsgKey64(static_cast<std::int32_t>(FT->_GetHash(j)), F));
          gone.Sort();
          FT->Clear();
          NotifyDeletedAndRelease(gone);
        }
      }
      TSMLHolder *H = SharingListOf(F);
      for (TMailMessage *M : *L)
        if (M && MessageOK(M)) fresh.push_back(KeptRecord(H, F, M));
      Release(*L);
    }
  }
  if (changed.Count()) {
    changed.Sort();
    NotifyMessagesChanged(changed);
  }
  if (!fresh.empty()) {
    TMsgList added;
    {
      std::lock_guard<TPellamCriticalSection> l(CS);
      ClearMessages();
      for (TMailMessage *M : fresh)
        if (InsertMessage(M)) added.push_back(M);  // a held one drops its use there
    }
    if (!added.empty()) NotifyMessagesAdded(added, true);
  }
  if (removed.Count()) {
    removed.Sort();
    NotifyMessagesDeleted(removed);
    std::lock_guard<TPellamCriticalSection> l(CS);
    for (int i = 0; i < removed.Count(); ++i) {
      auto *M = static_cast<TMailMessage *>(removed.GetItem(i));
      TMailMessage *X = nullptr;
      if (ExtractMessage(M->Folder, M->BaseIdx, X) && X) X->DecUse();
    }
  }
}

void TRollwireHolder::NotifyDeletedAndRelease(T64HashTable &Gone) {
  try {
    NotifyMessagesDeleted(Gone);
  } catch (...) {
    ReleaseAll(Gone);
    throw;
  }
  ReleaseAll(Gone);
}

void TRollwireHolder::ProcessReplacements(TMsgListChanger &C) {
  // A record shared with a folder's list is renumbered there in place when a
  // replacement moves it: the ticker lets go of what it held at the old
  // place and reads the folder again.
  std::vector<TMailFolder *> rescan;
  T64HashTable gone;
  for (TMailFolder *F : ChangeFolders(C)) {
    if (!IsTickerFolder(F)) continue;
    const std::int32_t n = C.FolderMessageCount(F);
    for (std::int32_t i = 0; i < n; ++i) {
      std::int32_t oldIndex = -1;
      TMailMessage *R = C.GetReplacement(F, i, oldIndex);
      if (!R || oldIndex < 0 || R->BaseIdx == oldIndex) continue;
      TMailMessage *X = nullptr;
      const std::int64_t k = FolderMsgKey64(oldIndex, F);
      if (ExtractMessage(F, oldIndex, X) && X && !gone.HasHash(k)) gone.Add(X, k);
      else if (X) X->DecUse();
      if (std::find(rescan.begin(), rescan.end(), F) == rescan.end()) rescan.push_back(F);
    }
  }
  if (gone.Count()) {
    gone.Sort();
    NotifyDeletedAndRelease(gone);
  }
  for (TMailFolder *F : rescan) InvalidateFolder(F);
}

// ---- TRollwireFolderListTask

bool TRollwireFolderListTask::AddFolder(TMailFolder *F) {
  if (F) Folders.push_back(F);
  return true;
}

void TRollwireFolderListTask::ScanUser(TUser *AUser) {
  std::vector<TUser *> users;
  if (AUser) {
    users.push_back(AUser);
  } else {
    if (RootUser()) users.push_back(RootUser());
    for (TUser *U : UsersList())
      if (U && U != RootUser()) users.push_back(U);
  }
  std::function<void(TMailFolder *)> walk = [&](TMailFolder *F) {
    for (int i = 0; i < F->Count(); ++i) {
      TMailFolder *S = F->GetSubfolder(i);
      if (IsTickerFolder(S)) Folders.push_back(S);
      walk(S);
    }
  };
  for (TUser *U : users)
    if (U->OKPassword() && U->Folders) walk(U->Folders);
}

TRollwireFolderListTask::~TRollwireFolderListTask() {
  if (fWaiting) --*fWaiting;
}

bool TRollwireFolderListTask::Terminate() {
  fFinished = true;
  return true;
}

void TRollwireFolderListTask::MainAction() {
  // One scan of the ticker's folders at a time: two rescans (the start's and
  // an account's) would open the same folders from two threads, and opening a
  // folder fills its cached directory.
  static std::mutex scanning;
  std::lock_guard<std::mutex> hold(scanning);
  // From here a request to load every folder needs a load of its own.
  if (fWaiting) {
    --*fWaiting;
    fWaiting.reset();
  }
  if (Folders.empty()) ScanUser(nullptr);
  std::vector<TSmallTask *> unfinished;
  // The scan keeps the ticker's copy of each record as it loads it.
  auto newList = [] {
    auto L = std::make_unique<TTickerScanList>();
    L->Keep = TickerRecord;
    return L;
  };
  auto list = newList();
  for (TMailFolder *F : Folders) {
    // A folder whose own list has read its messages, or is about to, is not
    // read here: the ticker shares that list's records.
    if (FolderListReadOrComing(F)) {
      TMsgList none;
      auto T = std::make_unique<TTickerSingleFolderTask>(Owner, F, none);
      T->FromFolderList = true;
      T->Epoch = fEpoch;
      WithMLHolders([&](TMLHolders &H) { H.TaskFinished(std::move(T)); });
      continue;
    }
    std::unique_ptr<TMailMessageAction> A = CreateMsgAction(u"scanTicker", F->FolderClassID());
    if (!A) continue;
    A->SetPtr(exportv::Folder, F);
    A->SetPtr(exportv::TickerList, list.get());
    A->_Execute();
    if (!A->Terminated()) {
      // It completes later on its own and keeps writing into its list.
      TTickerScanList *L = list.release();
      unfinished.push_back(new TPendingMsgAction(std::move(A), [L] {
        Release(L->Records);
        delete L;
      }));
      list = newList();
      continue;
    }
    A.reset();
    if (!list->Records.empty()) {
      auto T = std::make_unique<TTickerSingleFolderTask>(Owner, F, list->Records);
      T->Epoch = fEpoch;
      WithMLHolders([&](TMLHolders &H) { H.TaskFinished(std::move(T)); });
      Release(list->Records);
    }
  }
  Release(list->Records);
  if (!unfinished.empty()) FinishSmallTasks(std::move(unfinished));
  fFinished = true;
}

// ---- TTickerSingleFolderTask

TTickerSingleFolderTask::TTickerSingleFolderTask(TMsgListHolder *AOwner, TMailFolder *AFolder, TMsgList &L)
    : TMsgListHolderTask(AOwner), Folder(AFolder) {
  Msgs.SetCapacity(static_cast<int>(L.size()));
  for (TMailMessage *&M : L) {
    if (!M) continue;
    Msgs.Add(M, FolderMsgKey64(M->BaseIdx, M->Folder ? M->Folder : AFolder));
    M = nullptr;  // its use goes with it
  }
  Msgs.Sort();
}

TTickerSingleFolderTask::~TTickerSingleFolderTask() { ReleaseAll(Msgs); }

// ---- TMsgTickerSimpleListHolder

TViewMode *TMsgTickerSimpleListHolder::GetDefaultViewMode(std::int32_t AViewTag) {
  return TMsgListHolder::GetDefaultViewMode(AViewTag == 0 ? 5 : 4);
}

void TMsgTickerSimpleListHolder::SetDefaultViewMode(std::int32_t AViewTag, std::int32_t ViewModeIndex) {
  if (TConfigDB *DB = GetConfigDB()) DB->SetDefViewMode(AViewTag == 0 ? 5 : 4, ViewModeIndex);
}

std::u16string TMsgTickerSimpleListHolder::GetMsgViewCaption(TMailMessage *Msg) {
  auto &ui = InterfaceServices().GetNamedUIString;
  if (!Msg) {
    std::u16string c = ui(u"DefRollwireViewCaption");
    return c.empty() ? u"Mail Ticker - Browse Messages" : c;
  }
  std::u16string fmt = ui(u"RollwireMsgViewCaption");
  if (fmt.empty()) fmt = u"Mail Ticker - %s on \"%s\" in %s";
  return FormatMsgCaption(fmt, Msg);
}

void TMsgTickerSimpleListHolder::ProcessChange(TMsgListChanger &C) {
  const TMLChangeAction action = C.ChangeAction();
  TMsgList collected;
  if (action == mlaAdd) {
    for (TMailFolder *F : ChangeFolders(C)) {
      if (!IsTickerFolder(F) || !AccountOpen(F)) continue;
      std::unique_ptr<TMsgList> L(C.GetFolderMessageList(true, F, nullptr, nullptr));
      if (!L) continue;
      for (auto it = L->rbegin(); it != L->rend(); ++it) {
        TMailMessage *M = *it;
        if (!M || !M->Unread() || M->Deleted()) continue;
        TMailMessage *Copy = M->_Copy(true);
        if (InsertMessage(Copy)) collected.push_back(Copy);
      }
      Release(*L);
    }
  } else {
    TSimpleListMsgHolder::ProcessChange(C);
    if (action != mlaChange) return;
    for (TMailFolder *F : ChangeFolders(C)) {
      if (!IsTickerFolder(F) || !AccountOpen(F)) continue;
      const std::int32_t n = C.FolderMessageCount(F);
      for (std::int32_t i = 0; i < n; ++i) {
        if (C.FlagChanged(F, i, kReadMask) >= 0) continue;
        if (FindMessage(F, C.FolderMessage(F, i))) continue;
        TMailMessage *L = C.LoadMessage(F, i, true);
        if (!L) continue;
        if (!L->Folder) L->Folder = F;
        if (L->Unread() && InsertMessage(L)) collected.push_back(L);
        else if (!L->Unread()) L->DecUse();
      }
    }
  }
  if (!collected.empty()) NotifyMessagesAdded(collected, true);
}
