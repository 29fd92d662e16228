/*
 * Joins the lists of several folders' holders into one list sorted by message key. SetData reads
 * the folders from its data, gets one source holder for each, registers as its viewer and gives it
 * a mirror, a counted copy of the source's messages. Rebuild merges the mirrors into fMsgs; later
 * adds and deletes patch the mirror and the merged list separately. A mirror that finds its source
 * changed on a re-read marks the merged list invalid, and the next read rebuilds it. Each table
 * entry owns one use of its message.
 */
#include "msglist/holders/multi_holders.h"

#include <algorithm>

#include "foundation/lists.h"
#include "model/folder.h"
#include "model/folder_registry.h"
#include "model/message_record.h"
#include "msglist/holders/holder_registry.h"

namespace {

std::int64_t KeyOf(TMailMessage *M) { return FolderMsgKey64(M->BaseIdx, M->Folder); }

TMailMessage *At(const T64HashTable &T, int I) { return static_cast<TMailMessage *>(T.GetItem(I)); }

void ReleaseEntries(T64HashTable &T) {
  for (int i = 0; i < T.Count(); ++i) At(T, i)->DecUse();
  T.Clear();
}

// The folders named by a holder's data, in their order; false for data of another kind.
bool FoldersOf(TObject *AData, std::vector<TMailFolder *> &L) {
  L.clear();
  if (auto *T = dynamic_cast<THashTable *>(AData)) {
    for (int i = 0; i < T->Count(); ++i)
      if (auto *F = dynamic_cast<TMailFolder *>(T->_GetItem(i))) L.push_back(F);
    return true;
  }
  if (auto *T = dynamic_cast<TList *>(AData)) {
    // A list holds bare pointers that cannot be checked, so every non-null entry must really be a
    // TMailFolder. Entries of a hash table are tested instead, and those of another type are
    // passed over.
    for (void *P : *T)
      if (P) L.push_back(static_cast<TMailFolder *>(P));
    return true;
  }
  if (auto *F = dynamic_cast<TMailFolder *>(AData)) {
    for (int i = 0; i < F->Count(); ++i) L.push_back(F->GetSubfolder(i));
    return true;
  }
  return false;
}

}  // namespace

// ---- TMultiHolderHash

TMultiHolderHash::TMultiHolderHash(TMultiHolderMLHolder *AOwner, TMsgListHolder *AHolder)
    : Owner(AOwner), Holder(AHolder) {
  // A source that has loaded already sends no refill for what it holds.
  AHolder->ForEachMessage([this](TMsgListHolder *, TMailMessage *M, bool &) {
    M->IncUse();
    Add(M, KeyOf(M));
  });
  Sort();
  AHolder->RegisterViewer(this);
}

TMultiHolderHash::~TMultiHolderHash() {
  if (Holder) Holder->UnregisterViewer(this);
  ReleaseAll();
}

void TMultiHolderHash::ReleaseAll() { ReleaseEntries(*this); }

void TMultiHolderHash::MLVMessagesAdded(TMsgListHolder *, const TMsgList &L, bool) {
  for (TMailMessage *M : L) {
    if (!M) continue;
    M->IncUse();
    Add(M, KeyOf(M));
  }
  Sort();
}

void TMultiHolderHash::MLVMessagesDeleted(TMsgListHolder *, T64HashTable &T) {
  if (T.Count() > kMaxKeyByKeyDeletes) {
    Resynchronise();
    return;
  }
  for (int i = 0; i < T.Count(); ++i) {
    const int at = HashIndex(T.GetHash(i), true);
    if (at < 0) continue;
    // The use goes back while "at" still names this entry; after Delete the position belongs to
    // the next one.
    At(*this, at)->DecUse();
    Delete(at, 1);
  }
}

void TMultiHolderHash::MLVRefill(TMsgListHolder *) { Resynchronise(); }

void TMultiHolderHash::MLVClear(TMsgListHolder *) { ReleaseAll(); }

void TMultiHolderHash::MLVInvalidate() { Owner->InvalidateViewers(); }

void TMultiHolderHash::MLVHolderDestroyed(TMsgListHolder *AHolder) {
  if (AHolder == Holder) Holder = nullptr;
}

bool TMultiHolderHash::Resynchronise() {
  std::vector<std::pair<std::int64_t, TMailMessage *>> before;
  // The old entries keep their uses across Clear and give them back only at the end, so a message
  // found in both reads never drops to zero uses in between.
  for (int i = 0; i < Count(); ++i) before.emplace_back(GetHash(i), At(*this, i));
  Clear();
  if (Holder)
    Holder->ForEachMessage([this](TMsgListHolder *, TMailMessage *M, bool &) {
      M->IncUse();
      Add(M, KeyOf(M));
    });
  Sort();
  // Only keys are compared, place by place: 5, 9 against 5, 9 is no change even if the message
  // objects are new, while 5, 9 against 5, 11 differs at the second place.
  bool differs = static_cast<int>(before.size()) != Count();
  for (int i = 0; !differs && i < Count(); ++i) differs = before[static_cast<std::size_t>(i)].first != GetHash(i);
  if (differs) Owner->InvalidateMsgList();
  for (auto &E : before) E.second->DecUse();
  return differs;
}

// ---- TMultiHolderMLHolder

TMultiHolderMLHolder::~TMultiHolderMLHolder() {
  DetachViewers();
  Detach();
  if (fMsgs) ReleaseEntries(*fMsgs);
}

void TMultiHolderMLHolder::Detach() {
  std::vector<TSource> sources;
  // Moved to a local first, so a notice that comes back while the sources are let go finds no
  // half-detached entry in fSources.
  sources.swap(fSources);
  for (TSource &S : sources) {
    // The mirror goes first: its destructor unregisters from the source, which this holder is
    // still viewing at that moment.
    S.Mirror.reset();
    if (S.Holder) S.Holder->UnregisterViewer(this);
  }
  fFolders.clear();
}

void TMultiHolderMLHolder::SetData(TObject *AData) {
  if (fMsgs) ReleaseEntries(*fMsgs);
  fMsgs.reset();
  fListValid = false;
  Detach();
  fHasSet = FoldersOf(AData, fFolders);
  if (!MLHolders) return;
  for (TMailFolder *F : fFolders) {
    if (SourceOf(F)) continue;  // a folder named twice has one source
    TMsgListHolder *H = MLHolders->GetHolder(F->GetHolderID(), F, false, true);
    if (!H) continue;
    H->RegisterViewer(this);
    H->Refresh(hrtRoutine, false);
    const bool multi = H->IsMultiFolder();
    fSources.push_back({F, H, nullptr, multi});
    fSources.back().Mirror = std::make_unique<TMultiHolderHash>(this, H);
  }
}

bool TMultiHolderMLHolder::ItsMe(TObject *AData, bool) {
  std::vector<TMailFolder *> L;
  // The order counts: a, b and b, a are different views. For a parent folder the sub-folders are
  // read afresh, so one added since SetData makes this false.
  return FoldersOf(AData, L) && L == fFolders;
}

TMultiHolderMLHolder::TSource *TMultiHolderMLHolder::SourceOf(TMailFolder *AFolder) {
  for (TSource &S : fSources)
    if (S.Folder == AFolder) return &S;
  return nullptr;
}

void TMultiHolderMLHolder::Rebuild() {
  fListValid = true;
  if (!fMsgs) fMsgs = std::make_unique<T64HashTable>();
  ReleaseEntries(*fMsgs);
  bool anyMulti = false;
  // Single-folder mirrors first, then the multi-folder ones.
  for (int pass = 0; pass < 2; ++pass)
    for (TSource &S : fSources) {
      if (S.MultiFolder != (pass == 1)) continue;
      // Single-folder sources cannot share a key, as each folder has one source and the key
      // includes the folder; only a multi-folder source makes the duplicate pass below necessary.
      anyMulti = anyMulti || S.MultiFolder;
      for (int i = 0; i < S.Mirror->Count(); ++i) {
        TMailMessage *M = At(*S.Mirror, i);
        M->IncUse();
        fMsgs->Add(M, S.Mirror->GetHash(i));
      }
    }
  fMsgs->Sort();
  // A message that two sources hold is listed once.
  if (anyMulti && fMsgs->Count() >= 2)
    for (int i = fMsgs->Count() - 2; i >= 0; --i)
      if (fMsgs->GetHash(i) == fMsgs->GetHash(i + 1)) {
        // Going from the end keeps the indexes still to visit in place. With keys 3, 7, 7, 9 the
        // walk starts at 2 (7 and 9 differ), deletes the entry at 1 (7 equals 7), then compares 3
        // with the remaining 7 at 0.
        At(*fMsgs, i)->DecUse();
        fMsgs->Delete(i, 1);
      }
}

TMailMessage *TMultiHolderMLHolder::GetMessage(std::int32_t Idx) {
  if (!fListValid || !fMsgs) Rebuild();
  if (Idx < 0 || Idx >= fMsgs->Count()) return nullptr;
  return At(*fMsgs, Idx);
}

std::int32_t TMultiHolderMLHolder::GetCount() {
  if (!fListValid || !fMsgs) Rebuild();
  return fMsgs->Count();
}

std::int32_t TMultiHolderMLHolder::ForEachMessage(const TMLHForEachEvent &AFunc) {
  if (!fListValid || !fMsgs) Rebuild();
  // The callback may change the list: walk a counted snapshot.
  TMsgList snapshot;
  for (int i = 0; i < fMsgs->Count(); ++i) {
    At(*fMsgs, i)->IncUse();
    snapshot.push_back(At(*fMsgs, i));
  }
  return WalkSnapshot(snapshot, AFunc);
}

void TMultiHolderMLHolder::Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) {
  // This kind only merges the mirrors again and tells the viewers; no source is asked to read
  // anything.
  if (RefreshType == hrtInvalidate) {
    Rebuild();
    NotifyRefill();
    return;
  }
  const THolderRefreshType passed = RefreshType == hrtStartup ? hrtRoutine : RefreshType;
  std::vector<TMsgListHolder *> holders;
  for (TSource &S : fSources)
    if (S.Holder) holders.push_back(S.Holder);
  for (TMsgListHolder *H : holders) H->Refresh(passed, WaitForCompletion);
}

void TMultiHolderMLHolder::InvalidateFolder(TMailFolder *AFolder) {
  if (TSource *S = SourceOf(AFolder); S && S->Holder) S->Holder->Refresh(hrtRoutine, false);
}

bool TMultiHolderMLHolder::IsFolderViewed(TMailFolder *AFolder) { return SourceOf(AFolder) != nullptr; }

TViewMode *TMultiHolderMLHolder::GetDefaultViewMode(std::int32_t AViewTag) {
  return TMsgListHolder::GetDefaultViewMode(AViewTag + 2000);
}

void TMultiHolderMLHolder::InvalidateMsgList() {
  fListValid = false;
  if (MLHolders) MLHolders->InvalidateHolder(this);
}

void TMultiHolderMLHolder::MLVMessagesAdded(TMsgListHolder *, const TMsgList &L, bool) {
  if (!fMsgs) Rebuild();
  // A message that another source has already brought in is found by its key and left out, so
  // viewers are not told of it twice.
  TMsgList fresh;
  for (TMailMessage *M : L)
    if (M && !fMsgs->HasHash(KeyOf(M))) fresh.push_back(M);
  if (fresh.empty()) return;
  for (TMailMessage *M : fresh) {
    M->IncUse();
    fMsgs->Add(M, KeyOf(M));
  }
  fMsgs->Sort();
  NotifyMessagesAdded(fresh, true);
}

void TMultiHolderMLHolder::MLVMessagesDeleted(TMsgListHolder *, T64HashTable &T) {
  // Viewers are told while the merged list still holds the messages and their uses. They are told
  // even when the list was never built and there is nothing to patch.
  NotifyMessagesDeleted(T);
  if (!fMsgs) return;
  for (int i = 0; i < T.Count(); ++i) {
    const int at = fMsgs->HashIndex(T.GetHash(i), true);
    if (at < 0) continue;
    At(*fMsgs, at)->DecUse();
    fMsgs->Delete(at, 1);
  }
}

void TMultiHolderMLHolder::MLVMessagesChanged(TMsgListHolder *, T64HashTable &T) { NotifyMessagesChanged(T); }

void TMultiHolderMLHolder::MLVMessagesReplaced(TMsgListHolder *, T64HashTable &T) { NotifyMessagesReplaced(T); }

void TMultiHolderMLHolder::MLVInvalidateMsg(TMsgListHolder *, TMailFolder *AFolder, std::int32_t AIndex) {
  const std::vector<IMsgListViewer *> viewers = fViewers;
  for (IMsgListViewer *V : viewers) V->MLVInvalidateMsg(this, AFolder, AIndex);
}

void TMultiHolderMLHolder::MLVInvalidate() { NotifyInvalidate(); }

void TMultiHolderMLHolder::MLVHolderDestroyed(TMsgListHolder *AHolder) {
  // Only the pointer is cleared. The source keeps its place and its mirror, so its messages stay
  // in the merged list, and the other methods test Holder before using it.
  for (TSource &S : fSources)
    if (S.Holder == AHolder) S.Holder = nullptr;
}

// ---- TAggregateFolderHolder

bool TAggregateFolderHolder::ForceSummaryView() {
  // Without a folder set the answer is no. With one, a single source that is gone or does not
  // force the summary is enough to refuse, while a set that gave no sources passes the loop and
  // answers yes.
  if (!fHasSet) return false;
  for (TSource &S : fSources)
    if (!S.Holder || !S.Holder->ForceSummaryView()) return false;
  return true;
}
