#include "addrbook/ui/multi_addr_add.h"

#include "addrbook/ui/addr_window.h"

TMultiAddrAddCtrl::TMultiAddrAddCtrl(std::vector<std::u16string> AList, TAddressBook *ABook, TUser *AUser)
    : TAddrAddRefreshCtrl(AUser), fItems(std::move(AList)), fBook(ABook) {}

void TMultiAddrAddCtrl::AddCurrent() {
  if (Finished()) return;
  // The position moves first: an editor that answers at once calls OnOK
  // from inside the hook.
  const std::u16string &Address = fItems[fPos++];
  MsgListAddressBookHooks().AddAddressInteractiveEx(Address, this, fBook, u"");
}

void TMultiAddrAddCtrl::OnOK(TAddressEditorResult *) {
  if (fItems.empty()) return;
  if (!Finished()) {
    AddCurrent();
    return;
  }
  if (TAddrWindow *W = AddrBookWindow(); W && W->isVisible()) W->Refresh();
}
