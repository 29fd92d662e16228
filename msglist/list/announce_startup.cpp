// The process-wide preview cache: made on the first request, its loader runs
// each folder's "load.announce" action, the holder registry hands it the
// texts the actions compute, and the shutdown step frees it.

#include <chrono>
#include <mutex>

#include "filters/msgactions/preview_key.h"
#include "foundation/hook_tables.h"
#include "foundation/startup_mgr.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/msg_actions.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/list/announce_manager.h"
#include "net/tasks/task_executor.h"

namespace {

std::mutex gManagerLock;
TAnnounceManager *gManager = nullptr;
bool gManagerDone = false;

std::uint64_t SteadyMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void DoneAnnonceMgr() {
  TAnnounceManager *m = nullptr;
  {
    std::lock_guard<std::mutex> l(gManagerLock);
    m = gManager;
    gManager = nullptr;
    gManagerDone = true;
  }
  delete m;  // stops the loader thread
}

TStartupRegistration gSteps[] = {
    {DoneAnnonceMgr, slmShutdown, 16545, u"DoneAnnonceMgr"},
};

}  // namespace

void RunLoadAnnounce(TMailFolder *Folder, std::vector<TMailMessage *> &Msgs, TAnnounceWatcher *Watcher) {
  std::unique_ptr<TMailMessageAction> A = Folder ? Folder->GetMessageAction(u"load.announce") : nullptr;
  if (A) {
    for (TMailMessage *M : Msgs) A->AddMsg(M);
    A->SetUpdater(Watcher);
  }
  for (TMailMessage *M : Msgs) M->DecUse();
  Msgs.clear();
  // The loader waits for its run, so the watcher outlives the action.
  if (A) ExecMailAction(A.release(), emaWait);
}

TAnnounceManager *GetAnnounceManager() {
  std::lock_guard<std::mutex> l(gManagerLock);
  if (!gManager && !gManagerDone) {
    gManager = new TAnnounceManager(RunLoadAnnounce, PreviewKey, SteadyMs);
    PreviewCacheHooks().AddText = [](const std::u16string &Text, std::int64_t Key) {
      std::lock_guard<std::mutex> g(gManagerLock);
      if (gManager) gManager->AddMsg(Key, Text);
    };
    PreviewCacheHooks().DropFolder = [](TMailFolder *F) {
      std::lock_guard<std::mutex> g(gManagerLock);
      if (gManager) gManager->DropFolder(F);
    };
  }
  return gManager;
}

void ResetAnnounceManagerForTest() {
  DoneAnnonceMgr();
  std::lock_guard<std::mutex> l(gManagerLock);
  gManagerDone = false;
  ResetHookTable(PreviewCacheHooks());
}
