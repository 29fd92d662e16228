// Start-up wiring of the OpenPGP windows: the GnuPG host's signer chooser and
// preferences, and the command-line host's ID-and-password prompt.

#include <QApplication>

#include "security/openpgp/pgp_host_cmdln.h"
#include "security/openpgp/pgp_host_gnupg.h"
#include "security/ui/pgp_host_dialogs.h"
#include "security/ui/pgp_small_forms.h"

namespace {

struct TPgpDialogsWiring {
  TPgpDialogsWiring() {
    TGnuPGDialogs &D = GnuPGDialogs();
    D.PassphraseInput = [](TForm *, const std::u16string &Label, const std::vector<std::u16string> &Signers, int &Index,
                           std::u16string &PassPhrase) {
      return ShowPassphraseInput(QApplication::activeWindow(), Label, Signers, Index, PassPhrase);
    };
    D.Preferences = [](TForm *Owner) { return PgpOpenPreferences(Owner, true); };
    PgpIdAndPasswordDialog() = [](TForm *, std::u16string &ID, std::u16string &Password) {
      return AskPgpIdAndPassword(QApplication::activeWindow(), ID, Password);
    };
  }
};
TPgpDialogsWiring gPgpDialogsWiring;

}  // namespace
