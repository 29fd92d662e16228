/*
 * Reads a folder's messages through a message base that is held while a read session is open. The
 * reading methods open their session through a scope guard, so a lone call makes the base, reads
 * and drops it, while calls inside a caller's BeginRead and EndRead share one base. ReadCount and
 * MB carry this state and must change together.
 */
#include "model/msgbase_wrappers.h"

#include "model/message_record.h"

// The conditions are joined by AND, and mfsNotReplied is the one that wants a mark clear: Flags
// 0x09 passes unread records without a reply.
bool TMsgFastSearch::IsMessageOK(TMailMessage *M) {
  if (!M) return false;
  if ((Flags & mfsUnread) && !M->Unread()) return false;
  if ((Flags & mfsParked) && !M->Parked()) return false;
  if ((Flags & mfsFlagged) && !M->Flagged()) return false;
  if ((Flags & mfsNotReplied) && M->Replied()) return false;
  if ((Flags & mfsAttach) && !M->Attach()) return false;
  return true;
}

bool TFilterConverter::IsMessageOK(TMailMessage *M, bool &) {
  if (!M) return false;
  const std::int32_t saved = M->ExchangeUseCount(2);
  bool ok = false;
  try {
    // Without a filter nothing is accepted, whereas FastMsgSearch treats a null filter as Flags 0.
    ok = Flt && Flt->IsMessageOK(M);
  } catch (...) {
    // Put back before the exception leaves, or the record would keep the lent count of 2.
    M->ExchangeUseCount(saved);
    throw;
  }
  if (ok && Lst) Lst->push_back(M);
  M->ExchangeUseCount(saved);
  // A filter may have made the record's plug-in object; an uncounted record drops it.
  if (saved == 0) M->ReleasePlxIntf();
  return ok;
}

namespace {
// One nested read session for the length of an operation.
class TReadSession {
public:
  explicit TReadSession(TFileMsgBaseWrapper &W) : fW(W), fOpen(W.BeginRead()) {}
  ~TReadSession() {
    // A failed BeginRead has already taken its count back; ending it here would close an outer
    // session.
    if (fOpen) fW.EndRead();
  }
  explicit operator bool() const { return fOpen; }

private:
  TFileMsgBaseWrapper &fW;
  bool fOpen;
};
}  // namespace

TFileMsgBaseWrapper::~TFileMsgBaseWrapper() {
  if (MB)
    for (; ReadCount > 0; --ReadCount) MB->EndRead();
  MB.reset();
}

bool TFileMsgBaseWrapper::BeginRead() {
  ++ReadCount;
  if (!MB && fFolder) MB = FolderStore().CreateBase(fFolder);
  if (MB && MB->BeginRead()) return true;
  // Undoes this call alone: a nested failure goes from 2 to 1 and keeps the outer session's base,
  // a failed first call goes from 1 to 0 and drops it.
  --ReadCount;
  if (ReadCount == 0) MB.reset();
  return false;
}

void TFileMsgBaseWrapper::EndRead() {
  if (ReadCount > 0 && MB) MB->EndRead();
  if (ReadCount > 0) --ReadCount;
  if (ReadCount == 0) MB.reset();
}

void TFileMsgBaseWrapper::GetMsgList(std::vector<TMailMessage *> *MsgList) {
  if (!fFolder || !MsgList) return;
  TReadSession s(*this);
  if (!s) return;
  std::int32_t total = 0, deleted = 0, parked = 0, unread = 0;
  // Only the total is used, as room to reserve.
  MB->ScanMessagesEx(total, deleted, parked, unread);
  if (total > 0) MsgList->reserve(MsgList->size() + static_cast<std::size_t>(total));
  MB->GetMsgHeaders(*MsgList);
}

void TFileMsgBaseWrapper::FastMsgSearch(TMsgFastSearch *Filter, std::vector<TMailMessage *> *MsgList) {
  if (!fFolder || !MsgList) return;
  TReadSession s(*this);
  if (!s) return;
  // Only the flags count; a subclass's own test is for GetFilteredMsgList.
  MB->ScanMessageArea(*MsgList, Filter ? Filter->Flags & 0x1F : 0);
}

void TFileMsgBaseWrapper::GetFilteredMsgList(TMsgFastSearch *Filter, std::vector<TMailMessage *> *MsgList) {
  TReadSession s(*this);
  if (!s) return;
  TFilterConverter conv(Filter, MsgList);
  MB->GetFilteredMsgHeaders([&conv](TMailMessage *M, bool &Stop) { return conv.IsMessageOK(M, Stop); });
}

TMailMessage *TFileMsgBaseWrapper::GetMsgHeader(std::int32_t AMsgIndex) {
  if (!fFolder) return nullptr;
  TReadSession s(*this);
  return s ? MB->GetMsgHeader(AMsgIndex) : nullptr;
}

TMailMessage *TFileMsgBaseWrapper::GetMsgHeaderByUID(std::uint32_t BaseUID) {
  TReadSession s(*this);
  if (!s) return nullptr;
  // The index is used within the session that found it.
  const std::int32_t i = MB->FindBaseUID(BaseUID);
  return i < 0 ? nullptr : MB->GetMsgHeader(i);
}

TMailMessage *TFileMsgBaseWrapper::GetMsgHeaderByMsgId(const std::string &MsgID) {
  TReadSession s(*this);
  if (!s) return nullptr;
  const std::int32_t i = MB->FindMsgID(MsgID);
  return i < 0 ? nullptr : MB->GetMsgHeader(i);
}
