// The address picker that the card-file submission asks for: the address
// selector of the address books, which comes with the address book window;
// before it exists it picks nothing.

#include "addrbook/addr_window_data.h"
#include "templates/forms/form_submission.h"

namespace {

struct TAddressPickerWiring {
  TAddressPickerWiring() {
    // A submission's address field takes one list.
    FormSubmissionServices().PickAddresses = [](TUser *U, std::u16string &Addresses) {
      TAddrWindowData *data = AddrWindow();
      std::u16string cc, bcc;
      return data && data->PickAddresses && data->PickAddresses(U, -1, Addresses, cc, bcc, 1);
    };
  }
};
TAddressPickerWiring gAddressPickerWiring;

}  // namespace
