// Start-up wiring of the address selector into the windows that take
// recipients: the message editor's "Address Book..." (Ctrl+B), the filter
// dialogs' address buttons, the multiple forward's addresses, the scheduled
// messages' Browse, the certificate request and file signer forms' address
// pickers and Simple MAPI's address dialog.

#include <QApplication>
#include <memory>

#include "addrbook/address_item.h"
#include "addrbook/ui/address_selector.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_commands.h"
#include "dialogs/ui/multi_forwarder.h"
#include "filters/ui/filter_address_picker.h"
#include "mainwindow/mapi_requests.h"
#include "organizer/ui/mail_action_setups.h"
#include "model/account.h"
#include "msgformat/address_lists.h"
#include "security/ui/cert_request_forms.h"

namespace {

// One list of addresses picked over Addresses.
bool PickAddressList(TUser *User, std::u16string &Addresses, QWidget *Owner) {
  std::u16string cc, bcc;
  return PickAddresses(User, -1, Addresses, cc, bcc, Owner, 1);
}

struct TAddressSelectorWiring {
  TAddressSelectorWiring() {
    MsgEditorCommandHooks().PickAddresses = [](TMsgEditor &Editor, int FirstPage, std::u16string &To,
                                               std::u16string &CC, std::u16string &BCC) {
      return PickAddresses(Editor.User(), FirstPage, To, CC, BCC, &Editor, 1);
    };
    MapiRequestUi().PickAddresses = [](TUser *U, std::u16string &To, std::u16string &CC, std::u16string &BCC) {
      return PickAddresses(U, 0, To, CC, BCC, QApplication::activeWindow(), 1);
    };
    FilterAddressPicker() = [](TUser *User, std::u16string &Addresses) {
      return PickAddressList(User, Addresses, QApplication::activeWindow());
    };
    MultiForwardAddressPicker() = PickAddressList;
    MailActionAddressPicker() = PickAddressList;
    // The main addresses of the chosen contacts: one contact, or the list's entries.
    SmimeAddressPicker() = [](TObject *AUser, bool Multi, QWidget *Owner) {
      std::vector<std::u16string> picked;
      auto *user = dynamic_cast<TUser *>(AUser);
      if (!Multi) {
        if (TAddressItem *I = PickSingleAddress(user, Owner, 1)) picked.push_back(I->MainEmail());
        return picked;
      }
      std::u16string to, cc, bcc;
      if (!PickAddresses(user, -1, to, cc, bcc, Owner, 1)) return picked;
      if (std::unique_ptr<TStringList> pieces = SplitAddressListW(to))
        for (int i = 0; i < pieces->Count(); ++i) picked.push_back(ExtractAddressW(pieces->Strings(i)));
      return picked;
    };
  }
};
TAddressSelectorWiring gAddressSelectorWiring;

}  // namespace
