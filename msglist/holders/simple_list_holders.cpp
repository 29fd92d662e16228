#include "msglist/holders/simple_list_holders.h"

#include "foundation/lists.h"
#include "model/folder_registry.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msglist/holders/holder_registry.h"
#include "net/tasks/task_executor.h"

namespace {

// Values of the "refresh.list" action.
constexpr std::int32_t kActFolder = 403;
constexpr std::int32_t kActCheckMsgs = 436;
constexpr std::int32_t kActUpdated = 437;
constexpr std::int32_t kActDeleted = 438;

void ReleaseMsgs(THashTable &T) {
  for (int i = 0; i < T.Count(); ++i) static_cast<TMailMessage *>(T._GetItem(i))->DecUse();
  T.Clear();
}

void ReleaseTable(std::unique_ptr<T64HashTable> &T) {
  if (!T) return;
  for (int i = 0; i < T->Count(); ++i)
    if (auto *M = dynamic_cast<TMailMessage *>(T->GetItem(i))) M->DecUse();
  T.reset();
}

}  // namespace

void TSimpleListMsgHolder::SetData(TObject *AData) {
  TMsgList L;
  if (auto *T = dynamic_cast<TList *>(AData)) {
    for (void *P : *T) L.push_back(static_cast<TMailMessage *>(P));
  } else if (auto *H = dynamic_cast<T64HashTable *>(AData)) {
    for (int i = 0; i < H->Count(); ++i) L.push_back(dynamic_cast<TMailMessage *>(H->GetItem(i)));
  } else {
    return;
  }
  LoadFromObject(L);
}

bool TSimpleListMsgHolder::IsFolderViewed(TMailFolder *AFolder) {
  return HasViewers() && FolderTable(AFolder, false) != nullptr;
}

void TSimpleListMsgHolder::Check(TFolderHashTable &T, bool WaitForCompletion) {
  if (!MLHolders) return;
  TMsgList L;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    for (int i = 0; i < T.Count(); ++i) L.push_back(T.Message(i));
  }
  if (L.empty()) return;
  MLHolders->ExecuteTask(std::make_unique<TSimpleMsgListUpdateChecker>(this, T.Folder, L), WaitForCompletion);
}

void TSimpleListMsgHolder::InvalidateFolder(TMailFolder *AFolder) {
  if (TFolderHashTable *T = FolderTable(AFolder, false)) Check(*T, false);
}

void TSimpleListMsgHolder::Refresh(THolderRefreshType, bool WaitForCompletion) {
  std::vector<TFolderHashTable *> tables;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    for (auto &T : fFolderList) tables.push_back(T.get());
  }
  for (TFolderHashTable *T : tables) Check(*T, WaitForCompletion);
}

void TSimpleListMsgHolder::TaskDone(TMsgListHolderTask *ATask) {
  fGotListOnce = true;
  if (auto *C = dynamic_cast<TSimpleMsgListUpdateChecker *>(ATask)) {
    if (C->Updated && C->Updated->Count()) NotifyMessagesChanged(*C->Updated);
    if (C->Deleted && C->Deleted->Count()) NotifyMessagesDeleted(*C->Deleted);
  }
  TSMLHolder::TaskDone(ATask);
}

void TSimpleListMsgHolder::ProcessChange(TMsgListChanger &C) {
  const TMLChangeAction action = C.ChangeAction();
  if (action != mlaChange && action != mlaRemove) return;
  T64HashTable changed, removed;
  {
    std::lock_guard<TPellamCriticalSection> l(CS);
    for (auto &T : fFolderList) {
      TMailFolder *F = T->Folder;
      const std::int32_t n = C.FolderMessageCount(F);
      for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t idx = C.FolderMessage(F, i);
        if (idx < 0) continue;
        auto *M = static_cast<TMailMessage *>(T->ObjectByHash(static_cast<std::uint32_t>(idx)));
        if (!M) continue;
        const std::int64_t k = FolderMsgKey64(idx, F);
        if (action == mlaChange) {
          C.PerformChange(F, i, M);
          M->ResetAll();
          if (!M->Deleted()) {
            if (!changed.HasHash(k)) changed.Add(M, k);
            continue;
          }
        }
        ClearMessages();
        T->DeleteObject(M, static_cast<std::uint32_t>(idx));
        const int p = changed.HashIndex(k, true);
        if (p >= 0) changed.Delete(p, 1);
        removed.Add(M, k);
      }
    }
  }
  if (removed.Count()) {
    removed.Sort();
    try {
      NotifyMessagesDeleted(removed);
    } catch (...) {
      for (int i = 0; i < removed.Count(); ++i) static_cast<TMailMessage *>(removed.GetItem(i))->DecUse();
      throw;
    }
    for (int i = 0; i < removed.Count(); ++i) static_cast<TMailMessage *>(removed.GetItem(i))->DecUse();
  }
  if (changed.Count()) {
    changed.Sort();
    NotifyMessagesChanged(changed);
  }
}

// ---- TSimpleMsgListUpdateChecker

TSimpleMsgListUpdateChecker::TSimpleMsgListUpdateChecker(TMsgListHolder *AOwner, TMailFolder *AFolder,
                                                         const TMsgList &AMsgs)
    : TMsgListHolderTask(AOwner), Folder(AFolder), Msgs(std::make_unique<THashTable>()) {
  for (TMailMessage *M : AMsgs) {
    TMailMessage *C = M->_Copy(true);
    Msgs->AddUnsorted(C, C->BaseUID());
  }
  Msgs->Reindex();
}

TSimpleMsgListUpdateChecker::~TSimpleMsgListUpdateChecker() {
  if (Msgs) ReleaseMsgs(*Msgs);
  ReleaseTable(Updated);
  ReleaseTable(Deleted);
}

void TSimpleMsgListUpdateChecker::MainAction() {
  if (!Folder) return;
  std::unique_ptr<TMailMessageAction> A = CreateMsgAction(u"refresh.list", Folder->FolderClassID());
  if (!A) return;
  A->SetPtr(kActFolder, Folder);
  A->SetPtr(kActCheckMsgs, Msgs.get());
  A->_Execute();
  if (!A->Terminated()) {
    // Finished on the main thread with the messages it reads; it no longer
    // reports to this list.
    THashTable *M = Msgs.release();
    FinishSmallTasks({new TPendingMsgAction(std::move(A), [M] {
      ReleaseMsgs(*M);
      delete M;
    })});
    return;
  }
  Updated.reset(static_cast<T64HashTable *>(A->GetPtr(kActUpdated)));
  Deleted.reset(static_cast<T64HashTable *>(A->GetPtr(kActDeleted)));
}

// ---- TPendingMsgAction

TPendingMsgAction::TPendingMsgAction(std::unique_ptr<TMailMessageAction> A, std::function<void()> ACleanup)
    : fAction(std::move(A)), fCleanup(std::move(ACleanup)) {}

TPendingMsgAction::~TPendingMsgAction() {
  fAction.reset();
  if (fCleanup) fCleanup();
}

bool TPendingMsgAction::Terminated() { return !fAction || fAction->Terminated(); }
