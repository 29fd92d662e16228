// Feeds damaged older address book files to the reader and adds what it reads
// to a book of its own, twice (the second time over the contacts and groups
// of the first). Only the reader's own error may come out; nothing may hang,
// read out of range or allocate beyond the input's size.

#include <cstddef>
#include <cstdint>
#include <string>

#include "addrbook/address_book.h"
#include "addrbook/old_book_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string bytes(reinterpret_cast<const char *>(Data), Size);
  try {
    std::unique_ptr<TMailAddress> root = TMailAddress::Read(bytes);
    TAddressBook book([] { return 46000.5; });
    for (int pass = 0; pass < 2; ++pass) root->AddToBook(book, nullptr, nullptr);
    for (int i = 0; i < book.Count(); ++i) (void)book.GetItem(i)->EmailNameRFC();
  } catch (const EOldBookError &) {
    // A file that ends early, nests too deep or holds a value of another type.
  }
  return 0;
}
