// Start-up and shutdown of the message-list holders: the holder classes of
// this folder join the class table, and the hooks that the model and the
// message base declare for the lists are filled.

#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "model/imap_folders.h"
#include "msgbase/scan_actions.h"
#include "msglist/holders/folder_holders.h"
#include "msglist/holders/holder_registry.h"

void InitializeMsgListHolders() {
  RegisterMsgListHolder(HolderClassOf<TFolderMsgListHolder>(), HolderClassOf<TFolderAllMsgListHolder>());
  RegisterMsgListHolder(HolderClassOf<TTempFolderMsgListHolder>());
  XTMessageFilterAccepts() = [](TXTMessageFilter *F, TMailMessage *M) { return F && (*F)(M); };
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
