#include "net/ui/login_prompts.h"

#include <memory>

#include "foundation/startup_login.h"
#include "foundation/startup_mgr.h"
#include "foundation/ui/id_psw_dlg.h"
#include "model/account_dialogs.h"
#include "net/tasks/base_cc_mail_task.h"
#include "platform/message_loop.h"

namespace {

constexpr std::uint32_t WM_ASK_ACCOUNT_PASSWORD = WM_USER + 0x0B21;
// The prompt closes as Cancel after this long; a worker waits a little
// longer for it, so that the answer, not the worker's time-out, ends it.
constexpr int kPromptTimeoutMs = 300000;
constexpr std::uint32_t kWorkerWaitMs = kPromptTimeoutMs + 30000;

// The prompt a worker hands to the main thread; shared, so that a worker
// whose wait ran out leaves it to the main thread safely.
struct TPasswordQuery {
  TIdPswRequest Request;
  bool Ok = false;
  ~TPasswordQuery() { WipeSecret(Request.Password); }
};
class TPasswordQueryObject : public TObject {
public:
  explicit TPasswordQueryObject(std::shared_ptr<TPasswordQuery> Q) : Query(std::move(Q)) {}
  std::shared_ptr<TPasswordQuery> Query;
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

bool QueryAccountPassword(const std::u16string &Caption, const std::u16string &Prompt, std::u16string &Buffer,
                          int MaxLen, std::uint32_t, HWND) {
  auto q = std::make_shared<TPasswordQuery>();
  q->Request.Caption = Caption;
  q->Request.PasswordLabel = Prompt;
  q->Request.ShowId = false;
  q->Request.TimeoutMs = kPromptTimeoutMs;
  if (IsMainThread()) {
    q->Ok = AskIdAndPassword(q->Request);
  } else {
    LRESULT done = 0;
    if (!gPromptTarget ||
        !SendMessageTimeout(gPromptTarget, WM_ASK_ACCOUNT_PASSWORD, 0, 0, std::make_unique<TPasswordQueryObject>(q),
                            kWorkerWaitMs, &done) ||
        done != 1)
      return false;
  }
  if (!q->Ok) return false;
  WipeSecret(Buffer);
  Buffer.assign(q->Request.Password, 0,
                MaxLen > 0 ? static_cast<std::size_t>(MaxLen) : q->Request.Password.size());
  return true;
}

TStartupRegistration gInstallLoginPrompts(InstallLoginPrompts, slmAppCreated, 2, u"InstallLoginPrompts");

}  // namespace

void InstallLoginPrompts() {
  if (!gPromptTarget) {
    gPromptTarget = AllocateMessageTarget([](TWindowMessage &M) -> LRESULT {
      if (M.Msg != WM_ASK_ACCOUNT_PASSWORD) return 0;
      auto *o = dynamic_cast<TPasswordQueryObject *>(M.Object.get());
      if (!o || !o->Query) return 0;
      o->Query->Ok = AskIdAndPassword(o->Query->Request);
      return 1;
    });
  }
  MailTaskPromptHooks().AskLogin = AskMailLogin;
  AccountDialogServices().QueryPassword = QueryAccountPassword;
}
