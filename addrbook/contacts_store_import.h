#pragma once
// Contacts of another program's contact store, kept as named properties
// ("PhoneNumberCollection/PhoneNumber[1]/Number" and the array node
// "PhoneNumberCollection/PhoneNumber[1]" with its labels), put into a book.
// The store is the platform's, which this system does not have (its import
// ends at once); tests give recorded properties.

#include <functional>
#include <string>
#include <vector>

#include "foundation/date_time.h"

class TAddressBook;
class TAddressItem;

struct TStoreProperty {
  enum TKind { spText = 1, spDate = 2, spNode = 8 } Kind = spText;
  std::string Name;
  std::u16string Text;              // a text property's value
  TFileTime Date = 0;               // a date property's value
  std::vector<std::u16string> Labels;  // an array node's labels
};
using TStoreContact = std::vector<TStoreProperty>;

// The contact of one store contact's properties.
void StorePropertiesToContact(const TStoreContact &Props, TAddressItem &Item);
// Puts the contacts into Book, skipping those it holds; Cancelled is asked
// before each. Answers the number added.
int ImportStoreContacts(const std::vector<TStoreContact> &Contacts, TAddressBook &Book,
                        const std::function<bool()> &Cancelled = {});
