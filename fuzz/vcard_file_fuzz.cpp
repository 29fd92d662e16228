// Feeds any text to the vCard reader, as cards of a file and as cards from a
// message, imports it into a book twice (the second time merging with the
// contacts already there), writes every contact as 2.1 and 3.0 cards and
// reads those again, once within the QR window's budget of 1,000 bytes.
// Nothing may hang, raise, read out of range or allocate beyond the input's size.

#include <cstddef>
#include <cstdint>
#include <string>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/book_vcard.h"
#include "fuzz/fuzz_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  FuzzLogInTemp();
  const std::string text(reinterpret_cast<const char *>(Data), Size);
  TVCardReadOptions fromMessage;
  fromMessage.NoTemplates = true;
  fromMessage.StopAtInvalid = true;
  std::string version;
  for (auto &c : ReadVCards(text, fromMessage, &version)) {
    for (bool v30 : {false, true}) {
      const std::string card = VCardText(*c, v30);
      (void)ReadVCards(card);
    }
    if (VCardText(*c, true, 1000).size() > 1002) __builtin_trap();
  }
  TAddressBook book([] { return 46000.5; });
  for (int pass = 0; pass < 2; ++pass) {
    TMemoryStream in(text);
    ImportVCards(in, book);
  }
  std::vector<TAddressItem *> all;
  for (int i = 0; i < book.Count(); ++i) all.push_back(book.GetItem(i));
  TMemoryStream out;
  SaveVCards(out, all, true);
  return 0;
}
