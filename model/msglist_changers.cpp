/*
 * Answers what one change touches, folder by folder: a message count, base indexes, or the records
 * themselves. A folder the change does not concern gets 0, -1 or the caller's list as it came. The
 * two adders hold one use of each record they carry and release it in Clear, which their
 * destructors also run. The base class gives neutral answers, and its LoadMessage uses the derived
 * class's FolderMessage to read a touched record from the folder's base.
 */
#include "model/msglist_changers.h"

#include "model/folder.h"
#include "model/folder_store.h"
#include "model/message_record.h"

// AM must not be null; the null tests in the other methods serve the time after Clear.
TSingleMsgAdder::TSingleMsgAdder(TMailMessage *AM) : M(AM) { M->IncUse(); }

TMailFolder *TSingleMsgAdder::GetFolder(std::int32_t I) { return I == 0 && M ? M->Folder : nullptr; }

std::int32_t TSingleMsgAdder::FolderMessageCount(TMailFolder *F) { return M && F == M->Folder ? 1 : 0; }

std::int32_t TSingleMsgAdder::FolderMessage(TMailFolder *F, std::int32_t I) {
  return M && F == M->Folder && I == 0 ? M->BaseIdx : -1;
}

std::vector<TMailMessage *> *TSingleMsgAdder::GetFolderMessageList(bool UseRefCount, TMailFolder *F,
                                                                   std::vector<TMailMessage *> *L, void *) {
  // L may be null and stays null when nothing is added, so a caller must go on with the returned
  // pointer.
  if (!M || F != M->Folder) return L;
  if (!L) L = new std::vector<TMailMessage *>();
  if (UseRefCount) M->IncUse();
  L->push_back(M);
  return L;
}

void TSingleMsgAdder::Clear() {
  if (M) M->DecUse();
  M = nullptr;
}

std::int32_t TRecordsAdder::FolderMessageCount(TMailFolder *F) {
  return F == fFolder ? static_cast<std::int32_t>(fRecords.size()) : 0;
}

std::int32_t TRecordsAdder::FolderMessage(TMailFolder *F, std::int32_t I) {
  return F == fFolder && I >= 0 && I < static_cast<std::int32_t>(fRecords.size())
             ? fRecords[static_cast<std::size_t>(I)]->BaseIdx
             : -1;
}

std::vector<TMailMessage *> *TRecordsAdder::GetFolderMessageList(bool UseRefCount, TMailFolder *F,
                                                                 std::vector<TMailMessage *> *L, void *) {
  if (F != fFolder || fRecords.empty()) return L;
  if (!L) L = new std::vector<TMailMessage *>();
  for (TMailMessage *M : fRecords) {
    if (UseRefCount) M->IncUse();
    L->push_back(M);
  }
  return L;
}

void TRecordsAdder::Clear() {
  // Emptying the list after this loop keeps the destructor's second call from releasing the same
  // uses again.
  for (TMailMessage *M : fRecords) M->DecUse();
  fRecords.clear();
}

bool TMsgListChanger::PerformChange(TMailFolder *, std::int32_t, TMailMessage *) { return true; }

TMailMessage *TMsgListChanger::GetReplacement(TMailFolder *, std::int32_t, std::int32_t &OldIndex) {
  OldIndex = -1;
  return nullptr;
}

std::vector<TMailMessage *> *TMsgListChanger::GetFolderMessageList(bool, TMailFolder *,
                                                                   std::vector<TMailMessage *> *AList, void *) {
  return AList;
}

TMailMessage *TMsgListChanger::LoadMessage(TMailFolder *AFolder, std::int32_t AIndex, bool AIncUse) {
  if (!AFolder || AFolder->IsVirtual()) return nullptr;
  // Asked before the base is made, so a change without a message here opens nothing.
  const std::int32_t idx = FolderMessage(AFolder, AIndex);
  if (idx < 0) return nullptr;
  std::unique_ptr<TFolderBase> base = FolderStore().CreateBase(AFolder);
  if (!base || !base->BeginRead()) return nullptr;
  TMailMessage *M = nullptr;
  // A successful BeginRead must be matched by EndRead even when reading the header throws.
  try {
    M = base->GetMsgHeader(idx);
  } catch (...) {
    base->EndRead();
    throw;
  }
  base->EndRead();
  if (M && AIncUse) M->IncUse();
  return M;
}

void TMLHolderFiller::Fill(void *, TMailMessage *M, bool &) {
  if (L && M) L->push_back(M);
}
