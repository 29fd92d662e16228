// Start-up wiring of the own OpenPGP engine: host 0 of the host layer gets
// the engine, and the engine's dialogs, boxes, validation log, import
// dialog and windows are the OpenPGP windows of security/ui. The chooser of
// the OpenPGP implementation is the host layer's one as well.

#include <QGuiApplication>

#include "foundation/language_display.h"
#include "foundation/message_boxes.h"
#include "mainwindow/account_commands.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "platform/utf.h"
#include "security/openpgp/engine/pgp_engine_host.h"
#include "security/openpgp/own_engine_adapter.h"
#include "security/openpgp/pgp_host.h"
#include "security/ui/pgp_keygen_form.h"
#include "security/ui/pgp_keys_form.h"
#include "security/ui/pgp_log_form.h"
#include "security/ui/pgp_passphrase_form.h"
#include "security/ui/pgp_small_forms.h"

namespace {

struct TPgpEngineWiring {
  TPgpEngineWiring() {
    InstallPgpOwnEngine();
    TPgpEngineHost &h = PgpHost();
    h.PassPhraseDialog = PgpPassPhraseDialog;
    h.ErrorBox = [](const std::string &Text) { ErrorBox(Utf8ToUtf16(Text)); };
    h.WarningBox = [](const std::string &Text) { WarningBox(Utf8ToUtf16(Text)); };
    h.LogAdd = PgpLogAdd;
    h.ShowImportDialog = PgpShowImportDialogWindow;
    h.CloseValidationLog = PgpCloseLog;
    h.Hourglass = [](bool On) {
      if (!qGuiApp) return;
      if (On) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
      else QGuiApplication::restoreOverrideCursor();
    };
    h.FormatDateTime = [](std::int64_t Unix) {
      const TDateTime dt = UnixToDateTime(static_cast<std::uint32_t>(Unix));
      return Utf16ToUtf8(FormatDateTimeSmart(dt, dt, 1, u"", false, false, u"", u" ", 1, true, u"HH:mm:ss", 0, false));
    };
    PgpOwnEngineWindows().OpenKeyManager = PgpShowKeyManager;
    PgpOwnEngineWindows().OpenPreferences = [](TForm *Owner) { return PgpOpenPreferences(Owner, false); };
    PgpImplementationChooser() = ShowImplementationDialog;
    TPgpKeyGenForm::AccountIdentity() = [](std::u16string &Name, std::u16string &Address) {
      TUser *U = AccountCommandUi().CurrentAccount();
      if (!U) return;
      TAccountSettings s(*U);
      Name = s.GetFromName();
      Address = s.GetFromAddr();
    };
  }
};
TPgpEngineWiring gPgpEngineWiring;

}  // namespace
