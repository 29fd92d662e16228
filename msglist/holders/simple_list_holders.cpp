#include "msglist/holders/simple_list_holders.h"

#include "foundation/lists.h"
#include "model/folder_registry.h"
#include "model/message_record.h"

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
