#pragma once
// The message-base access of the model's wrappers (model/msgbase_wrappers.h)
// over a folder's TUnixMsgBase. InstallUnixMsgBaseAccess makes the file
// wrappers read folders through it.

#include <cstdint>
#include <memory>

#include "model/msgbase_wrappers.h"
#include "msgbase/unix_msg_base.h"

// True when the base flags of an entry meet every condition of a fast-search flag set.
bool FastFlagsMatch(std::uint32_t BaseFlags, std::int32_t FastFlags);

class TUnixMsgBaseAccess : public TMsgBaseAccess {
public:
  explicit TUnixMsgBaseAccess(TMailFolder *Folder) : fMB(std::make_unique<TUnixMsgBase>(Folder)) {}
  explicit TUnixMsgBaseAccess(std::unique_ptr<TUnixMsgBase> MB) : fMB(std::move(MB)) {}
  bool BeginRead() override { return fMB->BeginRead(); }
  void EndRead() override { fMB->EndRead(); }
  void ScanMessagesEx(std::int32_t &Total, std::int32_t &Deleted, std::int32_t &Parked,
                      std::int32_t &Unread) override {
    fMB->ScanMessagesEx(Total, Deleted, Parked, Unread);
  }
  void GetMsgHeaders(std::vector<TMailMessage *> &List) override;
  void ScanMessageArea(std::vector<TMailMessage *> &List, std::int32_t FastFlags) override;
  void GetFilteredMsgHeaders(const std::function<bool(TMailMessage *M, bool &Stop)> &Accept) override;
  TMailMessage *GetMsgHeader(std::int32_t Index) override { return fMB->GetMsgHeader(Index); }
  std::int32_t FindMsgID(const std::string &MsgID) override { return fMB->FindMsgID(MsgID); }
  std::int32_t FindBaseUID(std::uint32_t BaseUID) override { return fMB->FindBaseUID(BaseUID); }
  TUnixMsgBase &Base() { return *fMB; }

private:
  std::unique_ptr<TUnixMsgBase> fMB;
};

// Sets the wrappers' hook to make a TUnixMsgBaseAccess over a folder.
void InstallUnixMsgBaseAccess();
