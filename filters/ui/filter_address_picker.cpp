/*
 * Keeps the program-wide picker in a function-local static, built on first use, so it can be set
 * during start-up.
 */
#include "filters/ui/filter_address_picker.h"

std::function<bool(TUser *User, std::u16string &Addresses)> &FilterAddressPicker() {
  static std::function<bool(TUser *, std::u16string &)> picker;
  return picker;
}

bool PickFilterAddresses(TUser *User, std::u16string &Addresses) {
  return FilterAddressPicker() ? FilterAddressPicker()(User, Addresses) : true;
}
