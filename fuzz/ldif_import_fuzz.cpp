// Feeds any text to the LDIF reader, into an empty book and then into the
// same book again (the merge with contacts and groups already there), and
// writes the book back as LDIF. Nothing may hang, raise, read out of range
// or allocate beyond the input's size.

#include <cstddef>
#include <cstdint>
#include <string>

#include "addrbook/address_book.h"
#include "addrbook/book_ldif.h"
#include "fuzz/fuzz_log.h"
#include "platform/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  FuzzLogInTemp();
  const std::string text(reinterpret_cast<const char *>(Data), Size);
  TAddressBook book([] { return 46000.5; });
  for (int pass = 0; pass < 2; ++pass) {
    TMemoryStream in(text);
    std::vector<TAddressItem *> items;
    std::vector<TAddressGroup *> groups;
    ImportLDIF(in, book, &items, &groups);
  }
  std::vector<TAddressItem *> all;
  for (int i = 0; i < book.Count(); ++i) all.push_back(book.GetItem(i));
  TMemoryStream out;
  ExportLDIF(out, all, book, true, nullptr, false);
  TAddressBook again([] { return 46000.5; });
  out.Seek(0, soBeginning);
  ImportLDIF(out, again);
  return 0;
}
