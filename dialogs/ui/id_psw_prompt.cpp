/*
 * Copies a mail task's login prompt into an ID-and-password request, shows it, and copies the
 * answers back only if it was accepted; a start-up registration installs this as the prompts'
 * presenter.
 */
#include "dialogs/ui/id_psw_prompt.h"

#include "dialogs/login_prompts.h"
#include "dialogs/password_prompts.h"
#include "foundation/startup_login.h"
#include "foundation/startup_mgr.h"
#include "foundation/ui/id_psw_dlg.h"

namespace {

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
  // Runs after a cancel too, since r took its copy of the password before the dialog.
  WipeSecret(r.Password);
  return ok;
}

TStartupRegistration gInstallIdPswDlg(InstallIdPswDlg, slmAppCreated, 2, u"InstallIdPswDlg");

}  // namespace

void InstallIdPswDlg() { IdPswDlgPresenter() = AskMailLogin; }
