#include "search/virtual/vf_holder.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "model/account.h"
#include "model/folder_registry.h"
#include "model/message_record.h"
#include "msgbase/folder_actions.h"
#include "msglist/holders/holder_registry.h"

namespace {

std::int64_t Key(TMailFolder *F, std::int32_t Idx) { return FolderMsgKey64(Idx, F); }

TVFScanHolder *gScanHolder = nullptr;

// The "scan" of a filter folder: its holder (made when missing) starts the
// first scan when none ran yet. Any thread, as the registry's look-ups are.
class TScanFilterFolderHolderAction : public TFolderAction {
public:
  using TFolderAction::TFolderAction;
  void Execute() override {
    WithMLHolders([this](TMLHolders &R) {
      if (TMsgListHolder *H = R.GetHolder(TVFFilterHolder::kClassID, Folder, false, true)) H->Refresh(hrtStartup, false);
    });
  }
};

// Wins the keyword "scan" for filter folders over the scan of a folder's base.
class TScanFilterFolderHandler : public TFolderActionHandler {
public:
  int ProcessesFolder(TMailFolder *Folder) override { return dynamic_cast<TFilterMailFolder *>(Folder) ? 100 : -1; }
  std::unique_ptr<TFolderAction> CreateAction(TMailFolder *Folder) override {
    return std::make_unique<TScanFilterFolderHolderAction>(Folder);
  }
};

}  // namespace

// ---- TVFFilterHolder

TVFFilterHolder::~TVFFilterHolder() {
  DetachViewers();
  FreeData();
  ReleaseDelMsgs();
  if (fIndex) fIndex->DecUse();
  std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
  if (fLastChecked) fLastChecked->OnListTaken = nullptr;
}

void TVFFilterHolder::SetData(TObject *AData) {
  fFolders.reset();
  if (fIndex) fIndex->DecUse();
  fIndex = nullptr;
  fVFolder = dynamic_cast<TFilterMailFolder *>(AData);
  SetFolder(fVFolder);
}

TVFMsgListChecker *TVFFilterHolder::WaitingCheck() {
  std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
  return fLastChecked;
}

void TVFFilterHolder::ReleaseDelMsgs() {
  for (int i = 0; i < fDelMsgs.Count(); ++i)
    if (auto *M = static_cast<TMailMessage *>(fDelMsgs.GetItem(i))) M->DecUse();
  fDelMsgs.Clear();
}

void TVFFilterHolder::ViewersEmpty() {
  ReleaseDelMsgs();
  fNeedMsgLoad = true;
}

bool TVFFilterHolder::ListValid() {
  Refresh(hrtRoutine, false);
  return true;
}

void TVFFilterHolder::EnsureFolderSet() {
  if (fFolders) return;
  fFolders = std::make_unique<std::vector<TMailFolder *>>();
  if (fVFolder) fVFolder->GetHandledFolders(*fFolders);
}

bool TVFFilterHolder::IsHandled(TMailFolder *F) {
  std::lock_guard<TPellamCriticalSection> l(CS);
  EnsureFolderSet();
  return F && std::find(fFolders->begin(), fFolders->end(), F) != fFolders->end();
}

std::int32_t TVFFilterHolder::HasMessage(TMailFolder *AFolder, std::int32_t AMsgIndex, std::uint32_t,
                                         const std::string &) {
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    if (fIndex && fIndex->ItemIndex(AFolder, AMsgIndex) >= 0) return 100;
  }
  if (!IsHandled(AFolder)) return 0;
  return fIndex ? 2 : 1;
}

bool TVFFilterHolder::IsFolderViewed(TMailFolder *AFolder) { return AFolder && AFolder == fVFolder && HasViewers(); }

void TVFFilterHolder::Execute(std::unique_ptr<TMsgListHolderTask> Task, bool Wait) {
  if (RunTask) {
    RunTask(std::move(Task), Wait);
    return;
  }
  if (MLHolders) {
    MLHolders->ExecuteTask(std::move(Task), Wait);
    return;
  }
  // Without the registry the task never runs: a scan or reload is not under way.
  if (dynamic_cast<TVFFilterScanner *>(Task.get()) || dynamic_cast<TVFListLoader *>(Task.get())) {
    std::lock_guard<TPellamCriticalSection> l(CS);
    --fListTasks;
  }
}

void TVFFilterHolder::Refresh(THolderRefreshType RefreshType, bool WaitForCompletion) {
  if (!fVFolder) return;
  // The search engine's threads ask for a refresh too: the holder's state is
  // read and set under its lock, the task runs after.
  std::unique_ptr<TMsgListHolderTask> task;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    if (fScanStarted && RefreshType == hrtStartup) return;
    ++fListTasks;
    if (fScanStarted && RefreshType == hrtRoutine && fNeedMsgLoad && fIndex) {
      task = std::make_unique<TVFListLoader>(this, fIndex);
    } else {
      fScanStarted = true;
      // A scan takes the handled folders as they are now; changes are matched against the same set.
      fFolders.reset();
      EnsureFolderSet();
      task = std::make_unique<TVFFilterScanner>(this, fVFolder);
    }
  }
  Execute(std::move(task), WaitForCompletion);
}

void TVFFilterHolder::TaskDone(TMsgListHolderTask *ATask) {
  if (auto *S = dynamic_cast<TVFFilterScanner *>(ATask)) {
    FillFromResult(S->Msgs, true);
    // A scan that was stopped hands over what it found; only a complete one sets the counters.
    if (S->Complete && fVFolder) {
      fVFolder->SetTotal(S->Msgs.Count());
      fVFolder->SetUnread(S->UnreadCount);
      fVFolder->SetScanned(true);
    }
    ListTaskDone();
  } else if (auto *L = dynamic_cast<TVFListLoader *>(ATask)) {
    fGotListOnce = true;
    const bool stale = L->Index == fIndex && L->Stale;
    if (L->Index == fIndex && !L->Stale) FillFromResult(L->Msgs, false);
    // A stale index asks a scan first, so that the changes wait for its list.
    if (stale) Refresh(hrtMajorChange, false);
    ListTaskDone();
  } else if (auto *C = dynamic_cast<TVFMsgListChecker *>(ATask)) {
    AddCheckedMessages(C->AddedMsgs);
    RemoveCheckedMessages(C->DelMsgs);
    UpdateCheckedMessages(C->CheckChange);
    TFolderIdxList next;
    {
      std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
      fCheckRunning = false;
      next = std::move(fNextCheck);
      fNextCheck.Items.clear();
    }
    if (!next.Items.empty()) QueueCheck(std::move(next));
  }
  TMsgListHolder::TaskDone(ATask);
}

void TVFFilterHolder::FillFromResult(T64HashTable &Msgs, bool RebuildIndex) {
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    FreeData();
    TMsgList L;
    L.reserve(static_cast<std::size_t>(Msgs.Count()));
    for (int i = 0; i < Msgs.Count(); ++i)
      if (auto *M = static_cast<TMailMessage *>(Msgs.GetItem(i))) L.push_back(M);
    LoadFromObject(L);
    if (RebuildIndex) {
      // A new index: a reload still reading the old one is then known to be late.
      if (fIndex) fIndex->DecUse();
      fIndex = new TVFMessageIndex();
      fIndex->IncUse();
      fIndex->FillFromList(Msgs);
    }
  }
  if (HasViewers()) NotifyRefill();
}

void TVFFilterHolder::ProcessChange(TMsgListChanger &C) {
  if (C.IsPreliminary() || !fVFolder) return;
  const TMLChangeAction action = C.ChangeAction();
  if (action != mlaChange && action != mlaAdd && action != mlaRemove && action != mlaReplace) return;
  std::vector<TMailFolder *> folders;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    EnsureFolderSet();
    folders = *fFolders;
  }
  T64HashTable changed, removed;
  std::unordered_set<std::int64_t> changedKeys, removedKeys;
  // Each message once in the sets the viewers are told of.
  const auto addRemoved = [&](TMailMessage *M, TMailFolder *F, std::int32_t Idx) {
    if (removedKeys.insert(Key(F, Idx)).second)
      removed.Add(M, Key(F, Idx));
    else
      M->DecUse();
  };
  TFolderIdxList check;
  std::int32_t totalDelta = 0, unreadDelta = 0;
  for (TMailFolder *F : folders) {
    const std::int32_t n = C.FolderMessageCount(F);
    if (n <= 0) continue;
    std::lock_guard<TPellamCriticalSection> l(CS);
    // A scan or reload under way may have read these messages before the
    // change: they are checked again once its list is in.
    if (fListTasks > 0)
      for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t idx = C.FolderMessage(F, i);
        if (action == mlaReplace) {
          std::int32_t old = -1;
          if (TMailMessage *R = C.GetReplacement(F, i, old)) idx = R->BaseIdx;
        }
        if (idx >= 0) fChangedDuringList.Add({F, idx, nullptr});
      }
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t idx = action == mlaReplace ? -1 : C.FolderMessage(F, i);
      switch (action) {
        case mlaChange: {
          const std::int32_t pos = fIndex ? fIndex->ItemIndex(F, idx) : -1;
          if (TMailMessage *held = FindMessage(F, idx)) {
            const bool wasUnread = held->Unread();
            C.PerformChange(F, i, held);
            held->ResetAll();
            if (held->Deleted()) {
              TMailMessage *M = nullptr;
              if (ExtractMessage(F, idx, M)) addRemoved(M, F, idx);
              if (pos >= 0) {
                fIndex->Delete(pos, 1);
                --totalDelta;
                if (wasUnread) --unreadDelta;
              }
              // Changes may reach the lists in another order than they were
              // made: the check reads what the base holds in the end.
              check.Add({F, idx, nullptr});
              continue;
            }
            if (pos >= 0) {
              TVFMsgIndexRecord &R = fIndex->Item(pos);
              R.Flags = held->BaseFlags();
              R.BaseUID = held->BaseUID();
              R.ServerUID = held->ServerDwordUID();
            }
            if (wasUnread != held->Unread()) unreadDelta += held->Unread() ? 1 : -1;
            if (changedKeys.insert(Key(F, idx)).second) changed.Add(held, Key(F, idx));
            check.Add({F, idx, held});
            continue;
          }
          // A record that left the list by no longer matching follows the change too.
          if (const int at = fDelMsgs.HashIndex(Key(F, idx), true); at >= 0) {
            auto *M = static_cast<TMailMessage *>(fDelMsgs.GetItem(at));
            C.PerformChange(F, i, M);
            if (M->Deleted()) {
              fDelMsgs.Delete(at, 1);
              addRemoved(M, F, idx);
            }
          }
          // Listed without a record at hand (the viewers have gone): the
          // index follows what the change says of the deleted and read marks.
          if (pos >= 0) {
            TVFMsgIndexRecord &R = fIndex->Item(pos);
            if (C.FlagChanged(F, i, mmflag::Deleted) > 0) {
              if (!(R.Flags & mmflag::Read)) --unreadDelta;
              fIndex->Delete(pos, 1);
              --totalDelta;
              check.Add({F, idx, nullptr});
              continue;
            }
            if (const std::int32_t read = C.FlagChanged(F, i, mmflag::Read); read != 0) {
              const bool wasUnread = !(R.Flags & mmflag::Read);
              R.Flags = read > 0 ? R.Flags | mmflag::Read : R.Flags & ~mmflag::Read;
              if (wasUnread != !(R.Flags & mmflag::Read)) unreadDelta += wasUnread ? -1 : 1;
            }
          }
          check.Add({F, idx, pos >= 0 ? static_cast<TObject *>(F) : nullptr});
          break;
        }
        case mlaAdd: {
          const bool listed = fIndex && fIndex->ItemIndex(F, idx) >= 0;
          check.Add({F, idx, listed ? static_cast<TObject *>(F) : nullptr});
          break;
        }
        case mlaRemove: {
          TMailMessage *M = nullptr;
          if (ExtractMessage(F, idx, M)) addRemoved(M, F, idx);
          if (const std::int32_t pos = fIndex ? fIndex->ItemIndex(F, idx) : -1; pos >= 0) {
            if (!(fIndex->Item(pos).Flags & mmflag::Read)) --unreadDelta;
            fIndex->Delete(pos, 1);
            --totalDelta;
          }
          break;
        }
        case mlaReplace: {
          std::int32_t old = -1;
          TMailMessage *R = C.GetReplacement(F, i, old);
          if (!R) break;
          TMailMessage *held = FindMessage(F, old);
          // The entry moves to the new base index; the check decides whether it stays.
          if (const std::int32_t pos = fIndex ? fIndex->ItemIndex(F, old) : -1; pos >= 0) {
            fIndex->Delete(pos, 1);
            fIndex->Add(R);
            if (!fIndex->Item(fIndex->Count() - 1).Folder) fIndex->Item(fIndex->Count() - 1).Folder = F;
          }
          check.Add({F, R->BaseIdx, held ? static_cast<TObject *>(R) : nullptr});
          break;
        }
        default: break;
      }
    }
    if (action == mlaReplace) ApplyReplacements(F, C);
  }
  // The viewers hear of the changed records before the counters move: a
  // count out of range starts a rescan, which may free those records.
  if (removed.Count()) NotifyRemoved(removed);
  if (changed.Count()) {
    changed.Sort();
    NotifyMessagesChanged(changed);
  }
  if (totalDelta) AdjustTotal(totalDelta);
  if (unreadDelta) AdjustUnread(unreadDelta);
  if (!check.Items.empty()) QueueCheck(std::move(check));
}

void TVFFilterHolder::QueueCheck(TFolderIdxList Items) {
  // Each item as the list has it now: its record, a marker of the index, or
  // nothing. Earlier checks have reported by now, so the check sorts its
  // results against the list they leave.
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    for (TFolderIdxItem &I : Items.Items) {
      I.Msg = nullptr;
      if (TMailMessage *held = FindMessage(I.Folder, I.Index))
        I.Msg = held;
      else if (fIndex && fIndex->ItemIndex(I.Folder, I.Index) >= 0)
        I.Msg = I.Folder;
    }
  }
  std::unique_ptr<TVFMsgListChecker> task;
  {
    std::lock_guard<TPellamCriticalSection> g(VirtualFolderLock());
    if (fLastChecked && !fLastChecked->Started()) {
      fLastChecked->AddList(Items);
      return;
    }
    // One check at a time, so that their results come in the order they read
    // the bases: what changes meanwhile waits for the running one to report.
    if (fCheckRunning) {
      fNextCheck.AddList(Items);
      return;
    }
    fCheckRunning = true;
    task = std::make_unique<TVFMsgListChecker>(this, fVFolder, std::move(Items));
    task->DelayMs = CheckDelayMs;
    task->OnListTaken = [this](TVFMsgListChecker *T) {
      if (fLastChecked == T) fLastChecked = nullptr;
    };
    fLastChecked = task.get();
  }
  Execute(std::move(task), false);
}

void TVFFilterHolder::ListTaskDone() {
  TFolderIdxList again;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    if (--fListTasks > 0 || fChangedDuringList.Items.empty()) return;
    again = std::move(fChangedDuringList);
    fChangedDuringList.Items.clear();
  }
  QueueCheck(std::move(again));
}

void TVFFilterHolder::AddCheckedMessages(TMsgList &L) {
  TMsgList added;
  std::int32_t addedCount = 0, addedUnread = 0;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    for (auto it = L.rbegin(); it != L.rend(); ++it) {
      TMailMessage *M = *it;
      if (FindMessage(M->Folder, M->BaseIdx)) {
        M->DecUse();
        continue;
      }
      if (fIndex && fIndex->ItemIndex(M->Folder, M->BaseIdx) < 0) {
        fIndex->Add(M);
        ++addedCount;
        if (M->Unread()) ++addedUnread;
      }
      // The table takes the check's use of the record.
      if (InsertMessage(M)) added.push_back(M);
    }
  }
  L.clear();
  if (!added.empty()) NotifyMessagesAdded(added, false);
  if (addedCount) AdjustTotal(addedCount);
  if (addedUnread) AdjustUnread(addedUnread);
}

void TVFFilterHolder::RemoveCheckedMessages(TFolderIdxList &L) {
  std::int32_t removedCount = 0, removedUnread = 0;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    L.Reindex();
    for (const TFolderIdxItem &I : L.Items) {
      const std::int32_t pos = fIndex ? fIndex->ItemIndex(I.Folder, I.Index) : -1;
      TMailMessage *M = nullptr;
      if (ExtractMessage(I.Folder, I.Index, M)) {
        // Read before the use goes: the last use frees the record.
        const bool unread = M->Unread();
        // The viewers keep showing it until they leave; the record waits here.
        if (fDelMsgs.HashIndex(Key(I.Folder, I.Index), true) < 0)
          fDelMsgs.Add(M, Key(I.Folder, I.Index));
        else
          M->DecUse();
        if (pos >= 0 && unread) ++removedUnread;
      } else if (pos >= 0 && !(fIndex->Item(pos).Flags & mmflag::Read)) {
        ++removedUnread;
      }
      if (pos >= 0) {
        fIndex->Delete(pos, 1);
        ++removedCount;
      }
    }
  }
  if (removedUnread) AdjustUnread(-removedUnread);
  if (removedCount) AdjustTotal(-removedCount);
}

void TVFFilterHolder::UpdateCheckedMessages(TFolderIdxList &L) {
  std::int32_t delta = 0;
  if (fIndex) {
    std::lock_guard<TPellamCriticalSection> l(CS);
    for (const TFolderIdxItem &I : L.Items) {
      auto *M = dynamic_cast<TMailMessage *>(I.Msg);
      const std::int32_t pos = M ? fIndex->ItemIndex(I.Folder, I.Index) : -1;
      if (pos < 0) continue;
      TVFMsgIndexRecord &R = fIndex->Item(pos);
      if ((R.Flags ^ M->BaseFlags()) & mmflag::Read) delta += (R.Flags & mmflag::Read) ? 1 : -1;
      R.Flags = M->BaseFlags();
      if (TMailMessage *held = FindMessage(I.Folder, I.Index); held && held != M) {
        TMailFolder *folder = held->Folder;
        const std::int32_t idx = held->BaseIdx;
        held->Assign(M);
        held->Folder = folder;
        held->BaseIdx = idx;
      }
    }
  }
  L.ReleaseMessages();
  if (delta && fVFolder) fVFolder->SetUnread(fVFolder->Unread() + delta);
}

void TVFFilterHolder::AdjustTotal(std::int32_t Delta) {
  if (!fVFolder) return;
  const std::int32_t total = fVFolder->Total() + Delta;
  if (total >= 0) {
    fVFolder->SetTotal(total);
    return;
  }
  fVFolder->SetTotal(fIndex ? fIndex->Count() : 0);
  Refresh(hrtMajorChange, false);
}

void TVFFilterHolder::AdjustUnread(std::int32_t Delta) {
  if (!fVFolder) return;
  const std::int32_t unread = fVFolder->Unread() + Delta;
  if (unread >= 0 && unread <= fVFolder->Total()) {
    fVFolder->SetUnread(unread);
    return;
  }
  // The count went out of range: the index knows better, and a scan follows.
  fVFolder->SetUnread(fIndex ? fIndex->UnreadCount() : 0);
  Refresh(hrtMajorChange, false);
}

// ---- TVFScanHolder

void TVFScanHolder::SetData(TObject *) {
  if (gScanHolder) return;
  gScanHolder = this;
  TVirtualMailFolder::InitFolders();
  if (!MLHolders) return;
  std::vector<TFilterMailFolder *> folders;
  CollectVirtualFolders(folders);
  // Every filter folder of an open account keeps its list from the start.
  for (TFilterMailFolder *F : folders) {
    if (!F->User || F->User->IsLocked()) continue;
    if (TMsgListHolder *H = MLHolders->GetHolder(TVFFilterHolder::kClassID, F, false, true))
      H->Refresh(hrtStartup, false);
  }
}

TVFScanHolder::~TVFScanHolder() {
  if (gScanHolder == this) gScanHolder = nullptr;
}

void RegisterVirtualFolderHolders() {
  RegisterMsgListHolder(HolderClassOf<TVFFilterHolder>());
  RegisterMsgListHolder(HolderClassOf<TVFScanHolder>());
}

void RegisterVirtualFolderActions() { RegisterFolderAction("scan", std::make_shared<TScanFilterFolderHandler>()); }
