/*
 * Keeps the messages of one or more folders in tables keyed by base index and follows changes to
 * them. A full read runs from Refresh through a list task to TaskDone and EmitMessages, which
 * replaces the folder's table; single changes arrive in ProcessChange and are applied to the table
 * in place. fChangeSerial joins the two paths: a change made during a read causes another read.
 * The lock CS guards the tables, the flat list and the count. ClearMessages must run before a
 * table changes, and viewers are told after the method has left its own locked block.
 */
#include "msglist/holders/folder_holders.h"

#include <algorithm>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/exceptions.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/folder.h"
#include "model/folder_classes.h"
#include "model/folder_registry.h"
#include "model/folder_settings.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msglist/holders/holder_registry.h"
#include "platform/utf.h"

namespace {

// How many records ahead a loop over a long list asks for the next ones.
constexpr std::size_t kPrefetchAhead = 8;

std::int64_t Key(TMailFolder *F, std::int32_t BaseIdx) { return FolderMsgKey64(BaseIdx, F); }

TMailMessage *HeldAt(THashTable &T, std::int32_t BaseIdx) {
  // A negative index means none. Without this test the cast would turn -1 into 4294967295 and look
  // that key up.
  if (BaseIdx < 0) return nullptr;
  return static_cast<TMailMessage *>(T.ObjectByHash(static_cast<std::uint32_t>(BaseIdx)));
}

// Appends every message of T to L with a use each, in table order.
void TakeUses(TFolderHashTable &T, TMsgList &L) {
  std::lock_guard<std::recursive_mutex> l(T.TableLock());
  const std::span<const RHashRecord> items = T.Entries();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The bound keeps the prefetch inside the table: with 10 entries only steps 0 and 1 ask ahead,
    // for entries 8 and 9.
    if (i + kPrefetchAhead < items.size()) static_cast<TMailMessage *>(items[i + kPrefetchAhead].Data)->PrefetchUse();
    auto *M = static_cast<TMailMessage *>(items[i].Data);
    M->IncUse();
    L.push_back(M);
  }
}

void ReleaseAll(T64HashTable &T) {
  for (int i = 0; i < T.Count(); ++i) static_cast<TMailMessage *>(T.GetItem(i))->DecUse();
  T.Clear();
}

void ReleaseList(TMsgList *L) {
  if (!L) return;
  for (TMailMessage *M : *L) M->DecUse();
  delete L;
}

}  // namespace

// ---- TSMLHolder

TSMLHolder::~TSMLHolder() {
  // Viewers are detached before the messages they show are released.
  DetachViewers();
  FreeData();
}

TFolderHashTable *TSMLHolder::FolderTable(TMailFolder *AFolder, bool ACreate) {
  std::lock_guard<TPellamCriticalSection> l(CS);
  // The tables are held by pointer, so one keeps its address when the vector grows; fMyList in
  // TFolderMsgListHolder relies on that.
  for (auto &T : fFolderList)
    if (T->Folder == AFolder) return T.get();
  if (!ACreate) return nullptr;
  fFolderList.push_back(std::make_unique<TFolderHashTable>(AFolder));
  return fFolderList.back().get();
}

void TSMLHolder::ClearMessages() {
  std::lock_guard<TPellamCriticalSection> l(CS);
  // -1 marks the count as unknown, and GetCount adds the tables up again at its next call.
  fCount = -1;
  // The flat list has its own use on each message, apart from the table's, so dropping it leaves
  // the held messages alive. Callers already hold CS when they come here, so the lock has to be
  // re-entrant.
  std::unique_ptr<TMsgList> flat = std::move(fMessages);
  if (flat)
    for (TMailMessage *M : *flat) M->DecUse();
}

TMailMessage *TSMLHolder::GetMessage(std::int32_t Idx) {
  std::lock_guard<TPellamCriticalSection> l(CS);
  // Built at the first call after a change, in the order of the folder tables. The pointer
  // returned brings no use for the caller; it is covered by those of the list and the table.
  if (!fMessages) {
    fMessages = std::make_unique<TMsgList>();
    std::size_t n = 0;
    for (auto &T : fFolderList) n += static_cast<std::size_t>(T->Count());
    fMessages->reserve(n);
    for (auto &T : fFolderList) TakeUses(*T, *fMessages);
  }
  if (Idx < 0 || Idx >= static_cast<std::int32_t>(fMessages->size())) return nullptr;
  return (*fMessages)[static_cast<std::size_t>(Idx)];
}

std::int32_t TSMLHolder::GetCount() {
  std::lock_guard<TPellamCriticalSection> l(CS);
  if (fCount < 0) {
    fCount = 0;
    for (auto &T : fFolderList) fCount += T->Count();
  }
  return static_cast<std::int32_t>(fCount);
}

std::int32_t TSMLHolder::HasMessage(TMailFolder *AFolder, std::int32_t AMsgIndex, std::uint32_t ABaseUID,
                                    const std::string &AMsgID) {
  if (!AFolder) return 0;
  std::lock_guard<TPellamCriticalSection> l(CS);
  TFolderHashTable *T = FolderTable(AFolder, false);
  if (!T) return 0;
  // A given index settles the answer and no search follows. For index 5 with UID 77, the message
  // at 5 must have UID 77; with UID 0, whatever is held at 5 counts.
  if (AMsgIndex >= 0) {
    TMailMessage *M = HeldAt(*T, AMsgIndex);
    return M && (ABaseUID == 0 || M->BaseUID() == ABaseUID) ? 100 : 0;
  }
  for (int i = 0; i < T->Count(); ++i) {
    TMailMessage *M = T->Message(i);
    // Without an index the table is searched in full, by UID if there is one and by message ID
    // only if the UID is 0.
    if (ABaseUID > 0) {
      if (M->BaseUID() == ABaseUID) return 100;
    } else if (!AMsgID.empty() && CompareTextA(M->ID(), AMsgID) == 0) {
      return 100;
    }
  }
  return 0;
}

void TSMLHolder::InvalidateMessages(TInvalidateMessageItems Items) {
  if (!(Items & kInvalidateTime)) return;
  std::lock_guard<TPellamCriticalSection> l(CS);
  for (auto &T : fFolderList)
    for (int i = 0; i < T->Count(); ++i) T->Message(i)->ResetTime();
}

std::int32_t TSMLHolder::ForEachMessage(const TMLHForEachEvent &AFunc) {
  // The walk works on a copy of the list with a use on each message, so the callback runs outside
  // this lock and may change the holder: a message removed meanwhile is still alive when its turn
  // comes.
  TMsgList snapshot;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    std::size_t n = 0;
    for (auto &T : fFolderList) n += static_cast<std::size_t>(T->Count());
    snapshot.reserve(n);
    for (auto &T : fFolderList) TakeUses(*T, snapshot);
  }
  return WalkSnapshot(snapshot, AFunc);
}

void TSMLHolder::FreeData() {
  std::lock_guard<TPellamCriticalSection> l(CS);
  // The flat list and the tables each hold a use per message, so both have to be released.
  ClearMessages();
  for (auto &T : fFolderList) {
    for (int i = 0; i < T->Count(); ++i) T->Message(i)->DecUse();
    T->Clear();
  }
  fFolderList.clear();
}

bool TSMLHolder::DropFoldersOf(TUser *U) {
  bool dropped = false;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    // Walked from the end because entries are erased on the way: when table 2 goes, table 3 moves
    // into its place, and that one has been looked at already.
    for (std::size_t i = fFolderList.size(); i-- > 0;) {
      TFolderHashTable &T = *fFolderList[i];
      if (!T.Folder || T.Folder->User != U) continue;
      // Once is enough, as the lock is kept for the whole loop and nothing builds the flat list in
      // between.
      if (!dropped) ClearMessages();
      dropped = true;
      for (int k = 0; k < T.Count(); ++k) T.Message(k)->DecUse();
      T.Clear();
      fFolderList.erase(fFolderList.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (dropped) NotifyRefill();
  return dropped;
}

// Adds L behind what T holds, one use per message for the table in either mode. It does not look
// for messages already held, so callers empty the table first or know that there is no overlap.
void TSMLHolder::AppendSorted(TFolderHashTable &T, const TMsgList &L, bool Counted) {
  bool ascending = true;
  std::int64_t last = -1;
  // The comparison starts from the last key in the table. If that is 9 and the list brings 10, 12,
  // 11, the 11 is below 12 and the table is indexed again at the end.
  if (T.Count() > 0) last = T._GetHash(T.Count() - 1);
  // Appended in runs: the table's room is made once and its lock taken once a run.
  constexpr std::size_t kRun = 256;
  RHashRecord run[kRun];
  std::size_t inRun = 0;
  T.Reserve(static_cast<std::size_t>(T.Count()) + L.size());
  for (std::size_t i = 0; i < L.size(); ++i) {
    TMailMessage *M = L[i];
    if (i + kPrefetchAhead < L.size()) L[i + kPrefetchAhead]->PrefetchUse();
    TMailMessage *held = Counted ? M->_Copy(true) : M;
    if (!Counted) held->IncUse();
    if (M->BaseIdx < last) ascending = false;
    last = M->BaseIdx;
    run[inRun++] = {static_cast<std::uint32_t>(M->BaseIdx), held};
    // 600 messages go in as runs of 256, 256 and 88; the last, partial run is added after the
    // loop.
    if (inRun == kRun) {
      T.AddUnsortedRun(run, inRun);
      inRun = 0;
    }
  }
  T.AddUnsortedRun(run, inRun);
  // The look-ups are binary searches: a list out of base order is sorted once.
  if (!ascending) T.Reindex();
}

void TSMLHolder::AddMessages(const TMsgList &L, bool SkipHeld, bool DisableRefill, bool Notify) {
  fGotListOnce = true;
  TMsgList added;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    for (TMailMessage *M : L) {
      if (!M) continue;
      TFolderHashTable *T = FolderTable(M->Folder, true);
      // This also catches a message named twice in L, since the first one is in the table by the
      // time the second is looked up.
      if (SkipHeld && HeldAt(*T, M->BaseIdx)) continue;
      // Called only when something is really added, so a list of held messages leaves the flat
      // list standing.
      ClearMessages();
      TMailMessage *C = M->_Copy(true);
      T->AddObject(C, static_cast<std::uint32_t>(C->BaseIdx));
      added.push_back(C);
    }
  }
  // The viewers hear of it once the locked block is closed, and get only the messages that were
  // new.
  if (!added.empty() && Notify) NotifyMessagesAdded(added, DisableRefill);
}

void TSMLHolder::LoadFromObject(const TMsgList &L) {
  fGotListOnce = true;
  std::lock_guard<TPellamCriticalSection> l(CS);
  ClearMessages();
  TMsgList sorted(L.begin(), L.end());
  sorted.erase(std::remove(sorted.begin(), sorted.end(), nullptr), sorted.end());
  // AppendSorted fills one table at a time, so the list is grouped by folder. Messages of folders
  // A, B, A become A, A, B and give two calls, and the stable sort keeps the order within each
  // folder.
  std::stable_sort(sorted.begin(), sorted.end(), [](TMailMessage *A, TMailMessage *B) { return A->Folder < B->Folder; });
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j]->Folder == sorted[i]->Folder) ++j;
    AppendSorted(*FolderTable(sorted[i]->Folder, true), TMsgList(sorted.begin() + i, sorted.begin() + j), true);
    i = j;
  }
}

// Takes over the caller's use whatever the result: the table keeps it on success, and it is given
// back here if the index is already held. After false the caller must not go on using M on the
// strength of that use.
bool TSMLHolder::InsertMessage(TMailMessage *M) {
  std::lock_guard<TPellamCriticalSection> l(CS);
  TFolderHashTable *T = FolderTable(M->Folder, true);
  if (HeldAt(*T, M->BaseIdx)) {
    M->DecUse();
    return false;
  }
  ClearMessages();
  T->AddObject(M, static_cast<std::uint32_t>(M->BaseIdx));
  return true;
}

TMailMessage *TSMLHolder::FindMessage(TMailFolder *AFolder, std::int32_t AIndex) {
  std::lock_guard<TPellamCriticalSection> l(CS);
  TFolderHashTable *T = FolderTable(AFolder, false);
  return T ? HeldAt(*T, AIndex) : nullptr;
}

// Moves the table's use to the caller, who must release it; NotifyRemoved does so for
// ProcessChange. On false M is null and there is nothing to release.
bool TSMLHolder::ExtractMessage(TMailFolder *AFolder, std::int32_t AIndex, TMailMessage *&M) {
  std::lock_guard<TPellamCriticalSection> l(CS);
  M = nullptr;
  TFolderHashTable *T = FolderTable(AFolder, false);
  if (!T || !(M = HeldAt(*T, AIndex))) return false;
  ClearMessages();
  T->DeleteObject(M, static_cast<std::uint32_t>(AIndex));
  return true;
}

void TSMLHolder::ApplyReplacements(TMailFolder *AFolder, TMsgListChanger &C) {
  T64HashTable tab;
  bool rekeyed = false;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    TFolderHashTable *T = FolderTable(AFolder, false);
    const std::int32_t n = C.FolderMessageCount(AFolder);
    for (std::int32_t i = 0; T && i < n; ++i) {
      std::int32_t oldIndex = -1;
      TMailMessage *R = C.GetReplacement(AFolder, i, oldIndex);
      // A replacement counts only for a message held at its old index; others are passed over.
      TMailMessage *M = R ? HeldAt(*T, oldIndex) : nullptr;
      if (!M) continue;
      ClearMessages();
      const int pos = tab.Add(M, Key(AFolder, oldIndex));
      // The new content goes into the held object, so pointers that viewers keep stay good. Assign
      // comes first, then folder and index are set explicitly, and ResetAll drops what was derived
      // from the old content.
      M->Assign(R);
      M->Folder = AFolder;
      M->BaseIdx = R->BaseIdx;
      M->ResetAll();
      // When a message moves from index 7 to 4, its table entry is taken out and put in again
      // under 4, and its key in tab follows. That uses pos, so tab may be sorted only after the
      // loop.
      if (R->BaseIdx != oldIndex) {
        T->DeleteObject(M, static_cast<std::uint32_t>(oldIndex));
        T->AddObject(M, static_cast<std::uint32_t>(R->BaseIdx));
        tab.SetHash(pos, Key(AFolder, R->BaseIdx));
        rekeyed = true;
      }
    }
  }
  if (tab.Count() == 0) return;
  tab.Sort();
  // One moved message is enough to announce the whole set as replaced; a set whose indexes all
  // stayed is announced as changed.
  if (rekeyed)
    NotifyMessagesReplaced(tab);
  else
    NotifyMessagesChanged(tab);
}

// ---- TFolderMsgListHolder

void TFolderMsgListHolder::NotifyRemoved(T64HashTable &Removed) {
  // Expects messages already taken out of the table, each with the use the table had. They stay
  // alive while the viewers drop them, and the uses are given back afterwards.
  if (!Removed.Count()) return;
  Removed.Sort();
  // The table's uses go whatever a viewer does.
  try {
    NotifyMessagesDeleted(Removed);
  } catch (...) {
    ReleaseAll(Removed);
    throw;
  }
  ReleaseAll(Removed);
}

TFolderMsgListHolder::~TFolderMsgListHolder() {
  // Repeated from the base destructor because by then the virtual call no longer reaches this
  // class's FreeData, which also resets fMyList.
  DetachViewers();
  FreeData();
}

void TFolderMsgListHolder::SetData(TObject *AData) {
  auto *F = dynamic_cast<TMailFolder *>(AData);
  // Null is accepted and leaves the holder without a folder; only an object of another type raises
  // the exception.
  if (AData && !F) throw EInvalidCast("Invalid class typecast");
  SetFolder(F);
}

// One folder can have two holders, told apart by ViewDeleted: this class answers for false and
// TFolderAllMsgListHolder for true.
bool TFolderMsgListHolder::ItsMe(TObject *AData, bool ViewDeleted) { return !ViewDeleted && AData == fFolder; }

bool TFolderAllMsgListHolder::ItsMe(TObject *AData, bool ViewDeleted) { return ViewDeleted && AData == fFolder; }

TFolderHashTable *TFolderMsgListHolder::FolderTable(TMailFolder *AFolder, bool ACreate) {
  std::lock_guard<TPellamCriticalSection> l(CS);
  // The holder's own table is asked for at nearly every step, so its address is kept and the
  // search is skipped.
  if (AFolder == fFolder && fMyList) return fMyList;
  TFolderHashTable *T = TSMLHolder::FolderTable(AFolder, false);
  if (!T && ACreate) {
    T = TSMLHolder::FolderTable(AFolder, true);
    // The tables a class built on this one keeps of other folders keep theirs.
    if (AFolder == fFolder) T->SetKeyIndexed(false);
  }
  if (AFolder == fFolder) fMyList = T;
  return T;
}

void TFolderMsgListHolder::FreeData() {
  std::lock_guard<TPellamCriticalSection> l(CS);
  TSMLHolder::FreeData();
  // The base call has just destroyed the table this points to. Both happen under one hold of the
  // lock, so no other thread that takes CS can see the old pointer.
  fMyList = nullptr;
}

TMsgListHolder *TFolderMsgListHolder::GetDeletedMirror(bool ViewDeleted) {
  if (!MLHolders) return this;
  return MLHolders->GetHolder(ClassID(), fFolder, ViewDeleted, true);
}

TViewMode *TFolderMsgListHolder::GetDefaultViewMode(std::int32_t AViewTag) {
  if (!fFolder) return TMsgListHolder::GetDefaultViewMode(AViewTag);
  return AViewTag == 1 ? VViewMode(fFolder) : MViewMode(fFolder);
}

void TFolderMsgListHolder::UpdateViewMode(std::int32_t AViewTag, TViewMode &VM) {
  if (!fFolder) return;
  if (AViewTag == 1)
    SetVViewMode(fFolder, VM);
  else
    SetMViewMode(fFolder, VM);
}

void TFolderMsgListHolder::SetDefaultViewMode(std::int32_t, std::int32_t ViewModeIndex) {
  if (!fFolder) return;
  TViewMode *VM = nullptr;
  if (ViewModeIndex != -1)
    if (TConfigDB *DB = GetConfigDB()) VM = DB->GetViewMode(ViewModeIndex);
  // Reached with index -1, without a configuration store, or when the store has no such mode; the
  // folder then goes back to its own column settings.
  if (!VM) {
    SetColumnsType(fFolder, mlvfctOwnSettings);
    return;
  }
  SetColumnsType(fFolder, mlvfctViewMode);
  SetViewModeID(fFolder, Utf8ToUtf16(VM->UniqueID()));
}

std::u16string TFolderMsgListHolder::GetMsgViewCaption(TMailMessage *Msg) {
  if (Msg) return TSMLHolder::GetMsgViewCaption(Msg);
  std::u16string fmt = InterfaceServices().GetNamedUIString(u"DefFolderViewCaption");
  // Used when no caption text is defined: a folder shown as Inbox gives "Inbox - Browse Messages".
  if (fmt.empty()) fmt = u"%s - Browse Messages";
  return FormatW(fmt, {fFolder ? fFolder->DisplayName() : std::u16string()});
}

std::int32_t TFolderMsgListHolder::HasMessage(TMailFolder *AFolder, std::int32_t AMsgIndex, std::uint32_t,
                                              const std::string &) {
  if (!AFolder || AFolder != fFolder) return 0;
  // 100 means that the message itself is held, 1 that only the folder matches. An index of -1
  // therefore gives 1 for the own folder.
  return AMsgIndex >= 0 && FindMessage(AFolder, AMsgIndex) ? 100 : 1;
}

void TFolderMsgListHolder::InvalidateFolder(TMailFolder *AFolder) {
  if (AFolder == fFolder) Refresh(hrtRoutine, false);
}

bool TFolderMsgListHolder::IsFolderViewed(TMailFolder *AFolder) { return AFolder == fFolder && HasViewers(); }

bool TFolderMsgListHolder::MessageOK(TMailMessage *M) { return M && !M->Deleted(); }

namespace {

template <class T>
std::unique_ptr<TMsgListFolderTaskAbstract> NewTask(TMsgListHolder *Owner) {
  return std::make_unique<T>(Owner);
}

}  // namespace

CMsgListFolderTask TFolderMsgListHolder::ListTaskClass() { return NewTask<TMsgListFolderTaskLocalMsgBase>; }

CMsgListFolderTask TFolderAllMsgListHolder::ListTaskClass() { return NewTask<TMsgListFolderTaskLocalAllMsgBase>; }

void TFolderMsgListHolder::RegisterViewer(IMsgListViewer *AViewer) {
  TSMLHolder::RegisterViewer(AViewer);
  // Later viewers read the folder again, as before.
  if (AViewer) fReadAhead = false;
}

void TFolderMsgListHolder::ReadAhead() {
  if (HasViewers()) return;
  // Set before Refresh, which tests it: a second call while the first read is still on its way
  // starts no further one.
  fReadAhead = true;
  Refresh(hrtStartup, false);
}

void TFolderMsgListHolder::Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) {
  if (RefreshType == hrtInvalidate) return;
  // The first viewer of a list read ahead takes the read on its way (a
  // change that reaches the list meanwhile has it read once more).
  if (RefreshType == hrtStartup && fReadAhead && ListReadComing() && !WaitForCompletion) return;
  std::unique_ptr<TMsgListFolderTaskAbstract> T = ListTaskClass()(this);
  T->InitWithData(fFolder, nullptr);
  // The serial is noted before the task can start. If it is 4 here and a change makes it 5 during
  // the read, TaskDone sees the difference and reads again.
  T->StartSerial = fChangeSerial.load();
  if (MLHolders) {
    // Count and hold come before ExecuteTask, because the task may be finished by the time that
    // call returns. TaskDone undoes both.
    ++fReadsComing;
    KeepForTask();
    MLHolders->ExecuteTask(std::move(T), WaitForCompletion);
    return;
  }
  // Without a registry (tests of one holder) the load runs here.
  T->_Execute();
  // The task is handed over with release because TaskDone takes ownership and deletes it.
  TaskDone(T.release());
}

void TFolderMsgListHolder::TaskDone(TMsgListHolderTask *ATask) {
  std::unique_ptr<TMsgListHolderTask> task(ATask);
  auto *T = dynamic_cast<TMsgListFolderTaskAbstract *>(ATask);
  // A task of another kind is just deleted, and the list stays as it is.
  if (!T) return;
  // A load run without the registry never raised the count, so there is no hold to give back for
  // it.
  if (fReadsComing.load() > 0) {
    --fReadsComing;
    ReleaseForTask();
  }
  fLastFill = static_cast<std::int64_t>(HoldersTickCount());
  // A load that could not read the base hands back no list.
  fLastReadFailed = !T->Msgs;
  // Taking the list out of the task keeps its destructor from freeing the messages. A null list
  // still empties the table and refills the viewers.
  EmitMessages(T->Msgs.release(), false);
  // A change that reached the old list while the load ran may be missing
  // from what the load read: read the folder once more.
  if (T->StartSerial != fChangeSerial.load()) ReadAgain();
  // A list read ahead that no viewer came for goes with the sweep.
  if (fReadAhead && !HasViewers() && !ListReadComing()) ViewersEmpty();
}

// Takes ownership of L and replaces the folder's table with it. With CopyMessages the entries
// arrive with uses, which are given back after the table has its own; without it they come fresh
// from a read, and the table's use is their first.
void TFolderMsgListHolder::EmitMessages(TMsgList *L, bool CopyMessages) {
  std::unique_ptr<TMsgList> list(L);
  fGotListOnce = true;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    ClearMessages();
    TFolderHashTable *T = FolderTable(fFolder, true);
    for (int i = 0; i < T->Count(); ++i) T->Message(i)->DecUse();
    T->Clear();
    if (list) AppendSorted(*T, *list, CopyMessages);
  }
  if (list && CopyMessages)
    for (TMailMessage *M : *list) M->DecUse();
  list.reset();
  NotifyRefill();
}

// Files one changed message under Changed or Removed and takes a rejected one out of the table.
// The caller holds CS. The table's use goes along into Removed, so NotifyRemoved must follow.
void TSMLHolder::SortChangedMessage(TMailFolder *AFolder, std::int32_t Idx, TMailMessage *M, bool Accepted,
                                    TFolderHashTable &T, T64HashTable &Changed, T64HashTable &Removed) {
  const std::int64_t k = Key(AFolder, Idx);
  if (Accepted) {
    if (!Changed.HasHash(k)) Changed.Add(M, k);
    return;
  }
  ClearMessages();
  T.DeleteObject(M, static_cast<std::uint32_t>(Idx));
  // A message can be named twice in one change. If the first pass accepted it and the second finds
  // it marked deleted, it has to leave Changed, or viewers would be told of a change to a removed
  // message.
  const int p = Changed.HashIndex(k, true);
  if (p >= 0) Changed.Delete(p, 1);
  Removed.Add(M, k);
}

void TFolderMsgListHolder::ProcessChange(TMsgListChanger &C) {
  const TMLChangeAction action = C.ChangeAction();
  const std::int32_t n = C.FolderMessageCount(fFolder);
  if (action == mlaEntireFolder) {
    bool touches = false;
    // For a whole folder the message count says nothing, since an emptied folder has none, so the
    // folders are compared instead. At least folder 0 is asked for, even if the changer counts
    // none.
    for (std::int32_t i = 0; i < std::max(C.FolderCount(), 1) && !touches; ++i) touches = C.GetFolder(i) == fFolder;
    if (!touches || !fFolder) return;
  } else if (n <= 0) {
    return;
  }
  // Raised before the table is touched, and even if no held message turns out to be concerned, so
  // that a read already running is repeated.
  ++fChangeSerial;
  switch (action) {
    case mlaChange: {
      T64HashTable changed, removed;
      TMsgList undeleted;
      {
        std::lock_guard<TPellamCriticalSection> l(CS);
        TFolderHashTable *T = FolderTable(fFolder, true);
        for (std::int32_t i = 0; i < n; ++i) {
          const std::int32_t idx = C.FolderMessage(fFolder, i);
          TMailMessage *M = HeldAt(*T, idx);
          if (!M) {
            // A message this list left out while it was marked deleted comes
            // back when the change clears the mark.
            if (C.FlagChanged(fFolder, i, mmflag::Deleted) < 0)
              if (TMailMessage *L = C.LoadMessage(fFolder, i, true)) {
                if (!L->Folder) L->Folder = fFolder;
                // The record must still be the one at idx, as the base may have moved on. If it
                // fits, the table takes over the use it came with; if not, that use is given back.
                if (MessageOK(L) && L->BaseIdx == idx) {
                  ClearMessages();
                  T->AddObject(L, static_cast<std::uint32_t>(idx));
                  undeleted.push_back(L);
                } else {
                  L->DecUse();
                }
              }
            continue;
          }
          C.PerformChange(fFolder, i, M);
          M->ResetAll();
          SortChangedMessage(fFolder, idx, M, MessageOK(M), *T, changed, removed);
        }
      }
      // From here on the lock is released and the viewers are told: removals first, then changes,
      // then the messages that came back.
      NotifyRemoved(removed);
      if (changed.Count()) {
        changed.Sort();
        NotifyMessagesChanged(changed);
      }
      if (!undeleted.empty()) NotifyMessagesAdded(undeleted, false);
      break;
    }
    case mlaAdd: {
      std::unique_ptr<TMsgList> L(C.GetFolderMessageList(true, fFolder, nullptr, nullptr));
      if (!L || L->empty()) {
        // A changer that names its additions by base index only: their
        // records come from the base.
        if (!L) L = std::make_unique<TMsgList>();
        for (std::int32_t i = 0; i < n; ++i)
          if (TMailMessage *M = C.LoadMessage(fFolder, i, true)) {
            if (!M->Folder) M->Folder = fFolder;
            L->push_back(M);
          }
      }
      TMsgList added;
      {
        std::lock_guard<TPellamCriticalSection> l(CS);
        TFolderHashTable *T = FolderTable(fFolder, true);
        for (TMailMessage *M : *L) {
          // Skips deleted messages and those already held, so an addition that a read has picked
          // up before is not listed twice.
          if (!MessageOK(M) || HeldAt(*T, M->BaseIdx)) continue;
          ClearMessages();
          TMailMessage *H = M->_Copy(true);
          T->AddObject(H, static_cast<std::uint32_t>(H->BaseIdx));
          added.push_back(H);
        }
      }
      // Gives back the uses the list came with; the added messages live on through the table's
      // own.
      ReleaseList(L.release());
      if (!added.empty()) NotifyMessagesAdded(added, false);
      break;
    }
    case mlaRemove: {
      T64HashTable removed;
      for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t idx = C.FolderMessage(fFolder, i);
        TMailMessage *M = nullptr;
        // An index named twice is found only once, because the first pass takes it out of the
        // table.
        if (ExtractMessage(fFolder, idx, M) && !removed.HasHash(Key(fFolder, idx))) removed.Add(M, Key(fFolder, idx));
      }
      NotifyRemoved(removed);
      break;
    }
    case mlaReplace: ApplyReplacements(fFolder, C); break;
    case mlaEntireFolder: {
      TMsgList *L = C.GetFolderMessageList(true, fFolder, nullptr, nullptr);
      if (!L) {
        // The changer holds no list: the folder's content is read again.
        ReadAgain();
        break;
      }
      // Keeps the order of the accepted messages and moves the rest to the end, where their uses
      // are released before the entries are cut off.
      auto keep = std::stable_partition(L->begin(), L->end(), [this](TMailMessage *M) { return MessageOK(M); });
      for (auto it = keep; it != L->end(); ++it) (*it)->DecUse();
      L->erase(keep, L->end());
      EmitMessages(L, true);
      break;
    }
    default:
      throw Exception(u"(TFolderMsgListHolder.ProcessChange) Unexpected ChangeAction = " +
                      Utf8ToUtf16(std::to_string(static_cast<int>(action))));
  }
}

// ---- TTempFolderMsgListHolder

TTempFolderMsgListHolder::~TTempFolderMsgListHolder() {
  // The messages go before the use of the temporary folder they belong to is given back.
  DetachViewers();
  FreeData();
  if (auto *T = dynamic_cast<TTmpMailFolder *>(fFolder)) T->UnregisterUse();
}

// ---- Tasks

TMsgListFolderTaskAbstract::TMsgListFolderTaskAbstract(TMsgListHolder *AOwner) : TMsgListHolderTask(AOwner) {}

TMsgListFolderTaskAbstract::~TMsgListFolderTaskAbstract() {
  // Msgs is null if TaskDone has taken the list; only a result nobody took is freed here.
  if (!Msgs) return;
  for (TMailMessage *M : *Msgs) {
    // Each record has its own try, so one that cannot be freed does not keep the rest from going.
    try {
      M->Free();
    } catch (const Exception &E) {
      // A record someone still counts stays theirs; the log names the folder.
      const std::u16string name = Folder ? Folder->FullDisplayName() : std::u16string();
      const Exception Named(E.Message() + FormatW(u" while listing folder %s", {name}));
      WriteExLog(u"folder_holders", u"TMsgListFolderTaskAbstract.Destroy", &Named);
    }
  }
}

bool TMsgListFolderTaskAbstract::AddFolder(TMailFolder *F) {
  // A task lists one folder: a second one is refused, and the caller sees that from the false.
  if (Folder) return false;
  Folder = F;
  return true;
}

bool TMsgListFolderTaskLocalMsgBase::Terminate() {
  ++CancelCount;
  return true;
}

void TMsgListFolderTaskLocalMsgBase::SetFilter(TXTMLFilter *AFilter) {
  Filter = AFilter ? std::make_unique<TXTMessageFilter>(AFilter) : nullptr;
}

void TMsgListFolderTaskLocalMsgBase::MainAction() {
  LoadFolderMessageHeaders(Folder, Owner, DeletedMode(), true, Msgs, Filter.get());
}

void LoadFolderMessageHeaders(TMailFolder *AFolder, TMsgListHolder *AHolder, std::int32_t ADeletedMode,
                              bool AEndCounting, std::unique_ptr<TMsgList> &AList, TXTMessageFilter *AFilter) {
  if (!AFolder) {
    auto *H = dynamic_cast<TFolderMsgListHolder *>(AHolder);
    if (!H || !H->fFolder) return;
    AFolder = H->fFolder;
  }
  std::unique_ptr<TFolderBase> base = FolderStore().CreateBase(AFolder);
  // AList stays untouched here, and TaskDone takes that null as a failed read. A folder without
  // messages gives an empty list instead.
  if (!base || !base->BeginRead()) return;
  auto list = std::make_unique<TMsgList>();
  try {
    // A negative count is taken as 0, since the cast would otherwise ask for an enormous reserve.
    list->reserve(static_cast<std::size_t>(std::max(base->Count(), 0)));
    if (!AFilter)
      base->GetAllMsgHeadersInMode(ADeletedMode, AFolder, *list);
    else
      base->GetMsgHeadersInMode(ADeletedMode, [&](TMailMessage *M, bool &) {
        if (!(*AFilter)(M)) return false;
        if (!M->Folder) M->Folder = AFolder;
        list->push_back(M);
        return true;
      });
  } catch (...) {
    // These records have not been counted yet, so they are freed outright and not by DecUse. The
    // read is closed before the exception goes on.
    for (TMailMessage *M : *list) M->Free();
    base->EndRead();
    throw;
  }
  if (AEndCounting)
    base->EndReadEx();
  else
    base->EndRead();
  // Handed over only after the read has ended, so the caller never gets a half-read list.
  AList = std::move(list);
}
