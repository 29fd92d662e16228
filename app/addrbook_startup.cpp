// Start-up wiring of the address books beyond the folders that see them:
// the message viewer's sender pictures are the photos of the sender's
// contacts, Simple MAPI resolves names and shows contacts in the books, the
// maintenance archives carry address books as LDIF, and the message lists add
// the addresses of many messages through the mass-add window; the account
// information page names the account's own default book.

#include <mutex>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_lookup.h"
#include "addrbook/book_ldif.h"
#include "backup/book_ldif_transfer.h"
#include "dialogs/ui/mass_adder_form.h"
#include "foundation/report_except.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/resolve_dialog.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/streams.h"
#include "foundation/text_format.h"
#include "mainwindow/mapi_requests.h"
#include "msglist/pane/account_info_page.h"
#include "viewer/frame/sender_picture.h"

namespace {

// Simple MAPI's codes of a recipient that no book knows and of one that several entries match.
constexpr int kMapiUnknownRecipient = 14, kMapiAmbiguousRecipient = 21;

// The contact's details in the contact editor, modal (without OK when read
// only); among several matches "Resolve e-mail" chooses.
TLookupDialogs MapiDialogs() {
  TLookupDialogs d;
  d.ChooseEntry = [](const std::vector<TAddressItem *> &Entries, bool ReadOnly) {
    return ChooseResolvedEntry(Entries, ReadOnly, nullptr);
  };
  d.ShowEntry = [](TAddressItem &Entry, bool ReadOnly) {
    TAddrWindowData *data = AddrWindow();
    if (!data) return;
    TAddressEditor editor(*data);
    editor.AfterConstruction();
    editor.SetData(&Entry, Entry.Owner());
    editor.SetReadOnly(ReadOnly);
    editor.exec();
  };
  return d;
}

// The archives' side of a book: all its contacts (or the ones given) and all its groups.
class TAddrBookLdifTransfer : public TBookLdifTransfer {
public:
  bool ExportLDIF(TAddressBook &Book, const std::vector<TAddressItem *> &Items, TStream &Out) override {
    try {
      std::vector<TAddressItem *> all = Items;
      if (all.empty())
        for (int i = 0; i < Book.Count(); ++i) all.push_back(Book.GetItem(i));
      ::ExportLDIF(Out, all, Book, true, nullptr);
      return true;
    } catch (const std::exception &E) {
      WriteExLog(u"Backup", u"ExportLDIF", &E);
      return false;
    }
  }
  bool ImportLDIF(TAddressBook &Book, TStream &In) override {
    ::ImportLDIF(In, Book);
    return true;
  }
};

struct TAddrBookWiring {
  TAddrBookWiring() {
    SetBookLdifTransfer(std::make_unique<TAddrBookLdifTransfer>());
    // The message lists' "Add Senders/Recipients to Address Book" of many addresses.
    InstallMassAdder();
    MapiRequestUi().ResolveName = [](TMapiAutoMsg &R) {
      TAddrWindowData *data = AddrWindow();
      int mr = 1;
      TAddressItem *I = data ? ResolveName(*data, R.AddresseeW, R.ReadOnly, R.Dialog, mr, MapiDialogs()) : nullptr;
      R.ResultPtr = I;
      R.Result = I ? kMapiSuccess : mr == 2 ? kMapiUserAbort : mr == 7 ? kMapiAmbiguousRecipient : kMapiUnknownRecipient;
    };
    MapiRequestUi().ShowDetails = [](TMapiAutoMsg &R) {
      TAddrWindowData *data = AddrWindow();
      R.Result = data ? ShowDetails(*data, R.AddresseeW, R._ABNm, R._ABAd, R.ReadOnly, MapiDialogs())
                      : kMapiUnknownRecipient;
    };
    AccountInfoHooks().DefaultAddrBookName = [](TUser *U) {
      TAddrWindowData *data = AddrWindow();
      return data ? AccountDefaultBookName(*data, U) : std::u16string();
    };
    AddressBookPhotos() = [](const std::u16string &Address) {
      std::vector<std::unique_ptr<TMemoryStream>> photos;
      TAddrWindowData *data = AddrWindow();
      if (!data) return photos;
      std::lock_guard lock(data->CS);
      std::vector<TAddressItem *> found;
      FindAddressEx(*data, Address, &found, u"");
      for (TAddressItem *I : found)
        if (I->HasPhoto())
          if (std::optional<std::string> photo = I->GivePhotoAway())
            photos.push_back(std::make_unique<TMemoryStream>(std::move(*photo)));
      return photos;
    };
  }
};
TAddrBookWiring gAddrBookWiring;

}  // namespace
