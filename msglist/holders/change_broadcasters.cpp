/*
 * Carries news of added messages and emptied folders to the message lists through the
 * TMsgListChanger interface. A list broadcaster keeps a use on each message it names and gives it
 * back in Clear, which its destructor runs. The single-message one holds only folder, index and
 * UID until GetFolderMessageList first needs the record, then reads it once under a lock. The
 * clearing one answers with a list that exists but has no entries.
 */
#include "msglist/holders/change_broadcasters.h"

#include <algorithm>

#include "model/folder_store.h"
#include "model/message_record.h"

namespace {

// The limit is tested against what is held before a merge, not after it: 29 held messages still
// take in 40 more and end at 69, while 30 held ones refuse the next.
constexpr std::size_t kMaxMergedAdditions = 30;

bool Accepts(void *AFilter, TMailMessage *M) {
  return !AFilter || (*static_cast<TXTMessageFilter *>(AFilter))(M);
}

}  // namespace

std::unique_ptr<TMessageAddBroadcaster> TMessageAddBroadcaster::CreateFromList(const TMsgList &L) {
  std::unique_ptr<TMessageAddBroadcaster> B(new TMessageAddBroadcaster());
  for (TMailMessage *M : L)
    if (M) B->fMsgs.push_back(M->_Copy(true));
  // The first message alone decides the folder. With no messages fFolder stays null, and the
  // counting and listing methods then answer as for a foreign folder.
  if (!B->fMsgs.empty()) B->fFolder = B->fMsgs.front()->Folder;
  return B;
}

std::unique_ptr<TMessageAddBroadcaster> TMessageAddBroadcaster::CreateFromMsg(TMailMessage *M) {
  return CreateFromList(M ? TMsgList{M} : TMsgList{});
}

TMessageAddBroadcaster::~TMessageAddBroadcaster() { Clear(); }

void TMessageAddBroadcaster::Clear() {
  for (TMailMessage *M : fMsgs) M->DecUse();
  fMsgs.clear();
}

std::int32_t TMessageAddBroadcaster::FolderMessageCount(TMailFolder *AFolder) {
  return AFolder && AFolder == fFolder ? static_cast<std::int32_t>(fMsgs.size()) : 0;
}

std::int32_t TMessageAddBroadcaster::FolderMessage(TMailFolder *AFolder, std::int32_t AIndex) {
  if (!AFolder || AFolder != fFolder || AIndex < 0 || AIndex >= static_cast<std::int32_t>(fMsgs.size())) return -1;
  return fMsgs[static_cast<std::size_t>(AIndex)]->BaseIdx;
}

TMsgList *TMessageAddBroadcaster::GetFolderMessageList(bool UseRefCount, TMailFolder *AFolder, TMsgList *AList,
                                                       void *AFilter) {
  if (!AFolder || AFolder != fFolder || fMsgs.empty()) return AList;
  if (!AList) AList = new TMsgList();
  AList->reserve(AList->size() + fMsgs.size());
  for (TMailMessage *M : fMsgs)
    if (Accepts(AFilter, M)) AList->push_back(UseRefCount ? M->_Copy(true) : M);
  return AList;
}

bool TMessageAddBroadcaster::Assign(TMsgListChanger *B) {
  if (!B || B == this || B->ChangeAction() != mlaAdd || fMsgs.size() >= kMaxMergedAdditions ||
      B->FolderCount() != 1 || B->GetFolder(0) != fFolder)
    return false;
  // The list is asked for with uses, so each entry arrives with one that the loop gives back once
  // fMsgs has its own.
  std::unique_ptr<TMsgList> L(B->GetFolderMessageList(true, fFolder, nullptr, nullptr));
  if (!L) return false;
  for (TMailMessage *M : *L) {
    fMsgs.push_back(M->_Copy(true));
    M->DecUse();
  }
  B->Clear();
  return true;
}

TSingleMsgAddBroadcaster::~TSingleMsgAddBroadcaster() {
  if (fMsg) fMsg->DecUse();
}

TMailMessage *TSingleMsgAddBroadcaster::Message() {
  std::lock_guard<std::mutex> l(fReadLock);
  if (fRead) return fMsg;
  // Set before the read is tried, so a failed read is not repeated: later calls get the null fMsg.
  fRead = true;
  if (!fFolder || fIdx < 0) return nullptr;
  std::unique_ptr<TFolderBase> base = FolderStore().CreateBase(fFolder);
  if (!base || !base->BeginRead()) return nullptr;
  try {
    fMsg = base->GetMsgHeader(fIdx);
  } catch (...) {
    fMsg = nullptr;
  }
  base->EndRead();
  // A record of another message (the base changed since) is not this addition.
  if (fMsg && fUID && fMsg->BaseUID() && fMsg->BaseUID() != fUID) {
    fMsg->Free();
    fMsg = nullptr;
  }
  if (fMsg) {
    if (!fMsg->Folder) fMsg->Folder = fFolder;
    // This is the use that the destructor gives back.
    fMsg->IncUse();
  }
  return fMsg;
}

TMsgList *TSingleMsgAddBroadcaster::GetFolderMessageList(bool UseRefCount, TMailFolder *AFolder, TMsgList *AList,
                                                         void *AFilter) {
  if (!AFolder || AFolder != fFolder) return AList;
  TMailMessage *M = Message();
  // If the record could not be read, the filter is skipped and the caller gets a list without it;
  // TFolderMsgListHolder then asks LoadMessage for the record.
  if (M && !Accepts(AFilter, M)) return AList;
  if (!AList) AList = new TMsgList();
  if (M) AList->push_back(UseRefCount ? M->_Copy(true) : M->Duplicate());
  return AList;
}

TMsgList *TMsgListClearBroadcaster::GetFolderMessageList(bool, TMailFolder *AFolder, TMsgList *AList, void *) {
  if (!AFolder || AFolder != fFolder) return AList;
  // Empty and null differ here: TFolderMsgListHolder empties its table on an empty list but reads
  // the folder again on null.
  return AList ? AList : new TMsgList();
}
