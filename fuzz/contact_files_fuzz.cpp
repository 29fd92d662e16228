// Feeds any text to the readers of contact files: comma-separated and
// tab-delimited text with the header's own mapping, the INI tree, address
// lists, Eudora and Pegasus files and certificate files, each into one book;
// then writes the book as delimited text and reads that back. Nothing may
// hang, raise, read out of range or allocate beyond the input's size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "addrbook/address_book.h"
#include "addrbook/contact_cert_files.h"
#include "addrbook/contact_text_files.h"
#include "addrbook/delimited_contacts.h"
#include "addrbook/old_book_file.h"
#include "fuzz/fuzz_log.h"

namespace {

void ImportDelimited(const std::string &Text, char Separator, TAddressBook &Book) {
  TDelimitedReader reader(Text, Separator);
  TDelimitedRecord header;
  if (!reader.Next(header)) return;
  const bool hex = HasHexEscapes(Text);
  std::vector<TAddressItem *> imported;
  ImportDelimitedRows(reader, ColumnFieldsOfRows(ImportFieldRows(header, hex, ImportFieldCaptions())), hex, Book, imported);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  FuzzLogInTemp();
  const std::string text(reinterpret_cast<const char *>(Data), Size);
  TAddressBook book([] { return 46000.5; });
  std::vector<TAddressItem *> imported;
  std::vector<TAddressGroup *> groups;
  ImportDelimited(text, ',', book);
  ImportDelimited(text, '\t', book);
  ReadIniBook(text)->AddToBook(book, &imported, &groups);
  ImportAddressList(text, book, imported);
  ImportEudora(text, book, imported);
  ImportPegasus(text, book, imported);
  ImportCertificateFile(text, book, imported);

  std::vector<TAddressItem *> all;
  for (int i = 0; i < book.Count(); ++i) all.push_back(book.GetItem(i));
  std::vector<std::u16string> rows = ExportFieldRows(ImportFieldCaptions());
  for (std::size_t r = 1; r < rows.size(); ++r) rows[r][0] = u'0';
  for (char sep : {',', '\t'}) {
    TAddressBook again([] { return 46000.5; });
    ImportDelimited(DelimitedText(all, rows, sep, sep == ','), sep, again);
  }
  (void)IniBookText(all, &book);
  (void)AddressListText(all);
  (void)CertificateBundle(all);
  return 0;
}
