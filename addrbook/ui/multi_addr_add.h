#pragma once
// Adding several addresses to the address book one after another: each is
// offered in the address editor once the previous one was confirmed, and a
// cancelled one ends the chain. The message editor's "add to address book"
// of an address field runs one for the field's addresses.

#include <string>
#include <vector>

#include "msglist/pane/address_helpers.h"

class TAddressBook;

class TMultiAddrAddCtrl : public TAddrAddRefreshCtrl {
public:
  // AList: the addresses, copied; ABook: the target book, nullptr for the
  // account's default; AUser: the account, may be nullptr.
  TMultiAddrAddCtrl(std::vector<std::u16string> AList, TAddressBook *ABook, TUser *AUser);

  // The owner keeps the controller (the editor may still call it after the
  // last address was offered).
  bool AutoKill() override { return false; }
  // Offers the next address, if any, in the address editor.
  void AddCurrent();
  void OnOK(TAddressEditorResult *Sender) override;
  // The chain stops at the cancelled address.
  void OnCancel(TAddressEditorResult *) override {}

  bool Finished() const { return fPos >= fItems.size(); }

private:
  std::vector<std::u16string> fItems;
  std::size_t fPos = 0;
  TAddressBook *fBook;
};
