// Start-up wiring of the account properties window into the places that
// open it: the hooker's EditUser (the main window's "Account Properties..."
// and the account information page), the message editor's account and
// postponed-sending settings, and the main window's request with values
// proposed from the command line. The account is checked against the main
// window's access check first, and after OK the folder tree is refilled and
// the menus that list the accounts follow their names.

#include <string>
#include <vector>

#include "composer/msg_send.h"
#include "composer/ui/msg_fill.h"
#include "dialogs/account_properties.h"
#include "dialogs/ui/user_dialog.h"
#include "foundation/app_hooker.h"
#include "mainwindow/folder_selection.h"
#include "mainwindow/main_form.h"
#include "mainwindow/open_requests.h"
#include "model/account.h"
#include "model/model_services.h"
#include "platform/message_loop.h"
#include "uidef/model/property_manager.h"

namespace {

// The menu providers of the account names and of the accounts' identities.
constexpr std::uint32_t kAccountMenuProviders[] = {1594754491u, 1326252002u};

struct TAccountDialogWiring {
  TAccountDialogWiring() {
    TAccountEditServices &s = AccountEditServices();
    s.CheckAccountPassword = [](TUser *U) { return CheckAccountPassword(U, MainWindowHandle()); };
    s.AccountEdited = [](TUser *U) {
      U->RescanAllFolders();
      PostMessage(MainWindowHandle(), WM_MODEL_FOLDER_TREE_CHANGED, 0, 0);
      if (TPropertyManager *M = PropertyManager())
        for (std::uint32_t id : kAccountMenuProviders) M->UpdateDynamicItemProvider(id);
    };
    AppHookerServices().EditAccount = [](TObject *Account, TObject *Owner, const std::u16string &Value) {
      return EditAccount(dynamic_cast<TUser *>(Account), false, Owner, AccountPageOfValue(Value));
    };
    EditorAccountDialogs().EditAccount = [](TUser *U, int Mode, TObject *Owner, int Page) {
      return EditAccount(U, Mode != 0, Owner, Page);
    };
    MsgEditorFillHooks().EditAccountDelays = [](TUser *U) { EditAccount(U, false, nullptr, apPostponed); };
    OpenRequestActions().AccountProperties = [](TUser *U, const std::u16string &,
                                                const std::vector<TAccountVariable> &Vars) {
      std::vector<std::u16string> names, values;
      for (const auto &[n, v] : Vars) {
        names.push_back(n);
        values.push_back(v);
      }
      return ShowAccountDialogWithValues(U, names, values);
    };
  }
} gAccountDialogWiring;

}  // namespace
