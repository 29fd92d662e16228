/*
 * Connects the mail tasks' prompt hooks to the main thread and to the login dialog. Installing
 * creates the dispatcher and fills the hooks. A worker's function then travels inside a message to
 * the dispatcher's handle and runs in Action.
 */
#include "dialogs/login_prompts.h"

#include <atomic>
#include <memory>

#include "dialogs/password_prompts.h"
#include "foundation/startup_mgr.h"
#include "platform/message_loop.h"

namespace {

// Work a worker hands to the main thread; what it writes into is shared
// with the worker, so that a worker whose wait ran out leaves it safely.
class TLoginWorkObject : public TObject {
public:
  explicit TLoginWorkObject(std::function<void()> W) : Work(std::move(W)) {}
  std::function<void()> Work;
};

class TSyncClassWork : public TAbstractSyncClass {
public:
  LRESULT Action(TWindowMessage &M) override {
    auto *o = dynamic_cast<TLoginWorkObject *>(M.Object.get());
    if (!o || !o->Work) return 0;
    o->Work();
    // The 1 tells a waiting sender that the work ran, as opposed to a message that carried none.
    return 1;
  }
};

std::atomic<TSyncClassWork *> gSyncWork{nullptr};

bool AskMailLogin(TMailLoginPrompt &P) {
  auto &presenter = IdPswDlgPresenter();
  return presenter && presenter(P);
}

bool RunOnMainThread(std::function<void()> Work, bool Wait) {
  TSyncClassWork *sync = gSyncWork.load();
  if (!sync) return false;
  auto work = std::make_unique<TLoginWorkObject>(std::move(Work));
  if (!Wait) return PostMessage(sync->SyncHandle, WM_USER, 0, 0, std::move(work));
  LRESULT done = 0;
  // Both tests are needed: the message was answered in time, and the answer says the work was
  // done.
  return SendMessageTimeout(sync->SyncHandle, WM_USER, 0, 0, std::move(work), kPromptWaitMs, &done) && done == 1;
}

// The pointer is swapped out before the delete, so a second call deletes null and later requests
// answer false.
void RemoveLoginPrompts() { delete gSyncWork.exchange(nullptr); }

TStartupRegistration gInstallLoginPrompts(InstallLoginPrompts, slmAppCreated, 2, u"InstallLoginPrompts");
TStartupRegistration gRemoveLoginPrompts(RemoveLoginPrompts, slmShutdown, 2, u"RemoveLoginPrompts");

}  // namespace

TIdPswDlgPresenter &IdPswDlgPresenter() {
  static TIdPswDlgPresenter presenter;
  return presenter;
}

void InstallLoginPrompts() {
  // A repeated call keeps the existing dispatcher.
  if (!gSyncWork.load()) gSyncWork.store(new TSyncClassWork);
  MailTaskPromptHooks().AskLogin = AskMailLogin;
  MailTaskPromptHooks().OnMainThread = RunOnMainThread;
}
