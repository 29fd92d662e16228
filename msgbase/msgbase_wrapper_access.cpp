#include "msgbase/msgbase_wrapper_access.h"

#include "model/message_record.h"

bool FastFlagsMatch(std::uint32_t F, std::int32_t FastFlags) {
  if (F & mmflag::Deleted) return false;
  if ((FastFlags & mfsUnread) && (F & mmflag::Read)) return false;
  if ((FastFlags & mfsParked) && !(F & mmflag::Parked)) return false;
  if ((FastFlags & mfsFlagged) && !(F & mmflag::Flagged)) return false;
  if ((FastFlags & mfsNotReplied) && (F & mmflag::Replied)) return false;
  if ((FastFlags & mfsAttach) && (F & mmflag::AttachMask) != mmflag::Attach) return false;
  return true;
}

namespace {

// Records the base hands out counted; the wrappers' callers own them uncounted.
void TakeUncounted(std::vector<TMailMessage *> &From, std::vector<TMailMessage *> *To) {
  for (TMailMessage *M : From) {
    M->ExchangeUseCount(0);
    if (To) To->push_back(M);
  }
  From.clear();
}

// Decides on the fixed fields, so that only matching records are loaded.
class TFastFlagsFilter : public TMBaseDefLoadFilter {
public:
  explicit TFastFlagsFilter(std::int32_t Flags) : fFlags(Flags) {}
  bool IsHeaderOK(TMailFolder *, std::int32_t, const TUNewBaseIdxRecord &Rec) override {
    return FastFlagsMatch(Rec.Flags, fFlags);
  }

private:
  std::int32_t fFlags;
};

class TAcceptFilter : public TMBaseDefLoadFilter {
public:
  explicit TAcceptFilter(const std::function<bool(TMailMessage *, bool &)> &A) : fAccept(A) {}
  bool IsMessageOK(TMailMessage *M, TUnixMsgBase *, bool &Stop) override { return fAccept(M, Stop); }

private:
  const std::function<bool(TMailMessage *, bool &)> &fAccept;
};

}  // namespace

void TUnixMsgBaseAccess::GetMsgHeaders(std::vector<TMailMessage *> &List) {
  std::vector<TMailMessage *> got;
  fMB->GetMsgHeaders(got);
  TakeUncounted(got, &List);
}

void TUnixMsgBaseAccess::ScanMessageArea(std::vector<TMailMessage *> &List, std::int32_t FastFlags) {
  // The base's scopes select messages meeting any of them; a fast search wants
  // every condition, so the walk decides on the entries' flags itself.
  TFastFlagsFilter f(FastFlags);
  fMB->GetFilteredMsgHeaders(&f, mbdHide);
  TakeUncounted(f.Msgs, &List);
}

void TUnixMsgBaseAccess::GetFilteredMsgHeaders(const std::function<bool(TMailMessage *, bool &)> &Accept) {
  TAcceptFilter f(Accept);
  fMB->GetFilteredMsgHeaders(&f, mbdHide);
  // Accept has handed the taken records on already.
  TakeUncounted(f.Msgs, nullptr);
}

void InstallUnixMsgBaseAccess() {
  MsgBaseWrapperServices().CreateMsgBase = [](TMailFolder *F) -> std::unique_ptr<TMsgBaseAccess> {
    return std::make_unique<TUnixMsgBaseAccess>(F);
  };
}
