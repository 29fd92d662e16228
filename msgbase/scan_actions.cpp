/*
 * Walks a folder's index with load filters that collect counted messages in a vector outside the
 * filter. TScanEmailFolderAction runs one such walk for an address and hands its report to a hook;
 * EnumFolderIndex runs a caller's filter and calls back before and after the walk, while the base
 * is open.
 */
#include "msgbase/scan_actions.h"

#include "foundation/data_container.h"
#include "foundation/text_utils.h"
#include "model/message_record.h"
#include "msgbase/unix_folder_store.h"
#include "msgbase/unix_msg_base.h"

std::function<bool(TXTMessageFilter *, TMailMessage *)> &XTMessageFilterAccepts() {
  static std::function<bool(TXTMessageFilter *, TMailMessage *)> f;
  return f;
}

bool TXTFilteredMBLoader::IsMessageOK(TMailMessage *M, TFolderBase *, bool &) {
  if (!M || !fList) return false;
  if (fFilter) {
    const auto &accepts = XTMessageFilterAccepts();
    // An unset hook rejects the message, but only when a filter was given.
    if (!accepts || !accepts(fFilter, M)) return false;
  }
  M->IncUse();
  fList->push_back(M);
  return false;  // kept in the caller's list, not the loader's
}

TScanFolderReport::~TScanFolderReport() {
  // Gives back the use that TAddressLoadFilter took for each message.
  for (TMailMessage *m : Messages) m->DecUse();
}

std::function<void(void *, std::unique_ptr<TScanFolderReport>)> &ScanFolderReportFinished() {
  static std::function<void(void *, std::unique_ptr<TScanFolderReport>)> f;
  return f;
}

namespace {

// Takes the live messages with the address among their From or To addresses.
class TAddressLoadFilter : public TMBaseDefLoadFilter {
public:
  TAddressLoadFilter(std::u16string Addr, std::vector<TMailMessage *> &Out) : fAddr(std::move(Addr)), fOut(Out) {}
  bool IsMessageOK(TMailMessage *M, TFolderBase *, bool &) override {
    std::vector<std::u16string> from, to;
    M->GetAddrs(from, to, false);
    for (const auto *list : {&from, &to})
      for (const auto &a : *list)
        if (CompareTextW(a, fAddr) == 0) {
          M->IncUse();
          fOut.push_back(M);
          // Leaving at the first match adds a message once even when both lists hold the address;
          // false also keeps it out of the filter's own Msgs.
          return false;
        }
    return false;
  }

private:
  std::u16string fAddr;
  std::vector<TMailMessage *> &fOut;
};

}  // namespace

void TScanEmailFolderAction::Execute() {
  if (!Params || !Folder) return;
  const std::u16string addr = Params->GetWStr(kScanEmailAddressValue);
  if (addr.empty()) return;
  void *holder = Params->GetPtr(kScanEmailHolderValue);
  auto report = std::make_unique<TScanFolderReport>();
  report->Folder = Folder;
  {
    TUnixMsgBase mb(Folder);
    if (!mb.BeginRead()) return;
    // The filter deletes itself when its count reaches 0, so it is made with new and held by one
    // use across the walk.
    auto *filter = new TAddressLoadFilter(addr, report->Messages);
    filter->IncUse();
    bool partial = false;
    mb.fIndex->GetFilteredMessageHeaders(filter, partial, 0, -1, 0, 0, mb.fSeam);
    filter->DecUse();
    mb.EndRead();
  }
  // The base is closed by now; without a hook the report's destructor releases the messages.
  if (const auto &finished = ScanFolderReportFinished()) finished(holder, std::move(report));
}

bool EnumFolderIndex(TMailFolder *F, TMBaseDefLoadFilter &Filter, std::uint32_t FlagsOn, std::uint32_t FlagsOff,
                     bool Reverse, const std::function<void(TFolderBase &Base, std::int32_t Count)> &Opened,
                     const std::function<void(TFolderBase &Base)> &Walked) {
  if (!F) return false;
  auto owned = std::make_unique<TUnixMsgBase>(F);
  // The raw pointer stays valid because base owns the object until the function returns.
  TUnixMsgBase *mb = owned.get();
  TUnixFolderBase base(std::move(owned));
  if (!base.BeginRead()) return false;
  if (Opened) Opened(base, mb->Count());
  mb->fIndex->EnumHeaders(&Filter, FlagsOn, FlagsOff, &base, Reverse);
  if (Walked) Walked(base);
  base.EndRead();
  return true;
}
