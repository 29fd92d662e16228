#pragma once
// The step that stores and send steps call so that the correspondents of a
// fetched or sent message can go into the address history, which the
// address book fills.

#include <functional>
#include <string>
#include <vector>

#include "foundation/date_time.h"

class TUser;

struct TAddressCollectionHooks {
  // A fetched message of the account was stored: its sender's name and
  // address and its date (local time as FILETIME). Called on the store thread.
  std::function<void(TUser *Account, const std::u16string &Name, const std::u16string &Address, TFileTime Date)>
      MessageReceived = [](TUser *, const std::u16string &, const std::u16string &, TFileTime) {};
  // The server took a message of the account for these recipient addresses
  // (ASCII form). Called on the send thread.
  std::function<void(TUser *Account, const std::vector<std::string> &Recipients)> MessageSent =
      [](TUser *, const std::vector<std::string> &) {};
};
TAddressCollectionHooks &AddressCollectionHooks();
