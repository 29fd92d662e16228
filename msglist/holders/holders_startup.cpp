// Start-up and shutdown of the message-list holders: the holder classes of
// this folder join the class table, and the hooks that the model and the
// message base declare for the lists are filled.

#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "model/imap_folders.h"
#include "msgbase/scan_actions.h"
#include "msglist/holders/disk_holders.h"
#include "msglist/holders/folder_holders.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/holders/multi_folder_holders.h"
#include "msglist/holders/multi_holders.h"
#include "msglist/holders/simple_list_holders.h"
#include "msglist/holders/ticker_holders.h"

void InitializeMsgListHolders() {
  CreateMultiFolderLock();
  RegisterMsgListHolder(HolderClassOf<TFolderMsgListHolder>(), HolderClassOf<TFolderAllMsgListHolder>());
  RegisterMsgListHolder(HolderClassOf<TMultiHolderMLHolder>());
  RegisterMsgListHolder(HolderClassOf<TRollwireHolder>());
  RegisterMsgListHolder(HolderClassOf<TSimpleListMsgHolder>());
  RegisterMsgListHolder(HolderClassOf<TMsgTickerSimpleListHolder>());
  RegisterMsgListHolder(HolderClassOf<TTempFolderMsgListHolder>());
  RegisterMsgListHolder(HolderClassOf<TDiskMsgListHolder>());
  RegisterMsgListHolder(HolderClassOf<TAddrHistoryMLHolder>());
  RegisterMsgListHolder(HolderClassOf<TAggregateFolderHolder>());
  XTMessageFilterAccepts() = [](TXTMessageFilter *F, TMailMessage *M) { return F && (*F)(M); };
  // A scan report goes to its holder on the main thread; one whose holder is gone is freed.
  ScanFolderReportFinished() = [](void *Holder, std::unique_ptr<TScanFolderReport> R) {
    auto T = std::make_unique<TScanFolderReportTask>(static_cast<TMsgListHolder *>(Holder), std::move(R));
    WithMLHolders([&](TMLHolders &H) { H.TaskFinished(std::move(T)); });
  };
  ImapFolderHooks().IsFolderViewed = [](TMailFolder *F) {
    bool viewed = false;
    WithMLHolders([&](TMLHolders &H) { viewed = H.IsFolderViewed(F); });
    return viewed;
  };
}

void FinalizeMsgListHolders() {
  try {
    FreeMLHolders();
  } catch (const std::exception &E) {
    WriteExLog(u"holders_startup", u"FinalizeMsgListHolders", &E);
  }
}

namespace {

TStartupRegistration gSteps[] = {
    {InitializeMsgListHolders, slmAppCreated, 420, u"InitializeMsgListHolders"},
    {FinalizeMsgListHolders, slmShutdown, 19750, u"FinalizeMsgListHolders"},
};

}  // namespace
