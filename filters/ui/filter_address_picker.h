#pragma once
// The address picker that the filter dialogs' address buttons open unless a
// dialog is given its own: over one list of addresses for the account (may
// be nullptr), true on OK. The address book windows fill it at start-up;
// empty, the buttons keep the text.

#include <functional>
#include <string>

class TUser;

std::function<bool(TUser *User, std::u16string &Addresses)> &FilterAddressPicker();

// The program-wide picker for the account, or true with the text kept when none is set.
bool PickFilterAddresses(TUser *User, std::u16string &Addresses);
