#include "net/ui/login_prompts.h"

#include <functional>
#include <memory>

#include "foundation/startup_login.h"
#include "foundation/startup_mgr.h"
#include "foundation/ui/id_psw_dlg.h"
#include "net/tasks/base_cc_mail_task.h"
#include "platform/message_loop.h"

namespace {

constexpr std::uint32_t WM_LOGIN_WORK = WM_USER + 0x0B21;
// The prompt closes as Cancel after this long; a worker waits a little
// longer for it, so that the answer, not the worker's time-out, ends it.
constexpr int kPromptTimeoutMs = 300000;
constexpr std::uint32_t kWorkerWaitMs = kPromptTimeoutMs + 30000;

// Work a worker hands to the main thread; what it writes into is shared
// with the worker, so that a worker whose wait ran out leaves it safely.
class TLoginWorkObject : public TObject {
public:
  explicit TLoginWorkObject(std::function<void()> W) : Work(std::move(W)) {}
  std::function<void()> Work;
};

HWND gPromptTarget = 0;

bool AskMailLogin(TMailLoginPrompt &P) {
  TIdPswRequest r;
  r.Caption = P.Caption;
  r.IdLabel = P.UserLabel;
  r.ShowCheckBox = P.ShowCheckBox;
  r.CheckBoxText = P.CheckBoxText;
  r.Checked = P.Checked;
  r.Id = P.User;
  r.Password = P.Password;
  r.TimeoutMs = kPromptTimeoutMs;
  const bool ok = AskIdAndPassword(r);
  if (ok) {
    P.User = r.Id;
    WipeSecret(P.Password);
    P.Password = r.Password;
    P.Checked = r.Checked;
  }
  WipeSecret(r.Password);
  return ok;
}

bool RunOnMainThread(std::function<void()> Work, bool Wait) {
  if (!gPromptTarget) return false;
  auto work = std::make_unique<TLoginWorkObject>(std::move(Work));
  if (!Wait) return PostMessage(gPromptTarget, WM_LOGIN_WORK, 0, 0, std::move(work));
  LRESULT done = 0;
  return SendMessageTimeout(gPromptTarget, WM_LOGIN_WORK, 0, 0, std::move(work), kWorkerWaitMs, &done) && done == 1;
}

TStartupRegistration gInstallLoginPrompts(InstallLoginPrompts, slmAppCreated, 2, u"InstallLoginPrompts");

}  // namespace

void InstallLoginPrompts() {
  if (!gPromptTarget) {
    gPromptTarget = AllocateMessageTarget([](TWindowMessage &M) -> LRESULT {
      if (M.Msg != WM_LOGIN_WORK) return 0;
      auto *o = dynamic_cast<TLoginWorkObject *>(M.Object.get());
      if (!o || !o->Work) return 0;
      o->Work();
      return 1;
    });
  }
  MailTaskPromptHooks().AskLogin = AskMailLogin;
  MailTaskPromptHooks().OnMainThread = RunOnMainThread;
}
