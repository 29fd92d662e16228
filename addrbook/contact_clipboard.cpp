/*
 * Turns contacts into marked LDIF text for the clipboard and reads such text back into a book.
 * Both directions share the marker constant, and the reader undoes the framing that the writer
 * puts around the LDIF: the marker line in front and the zero byte behind.
 */
#include "addrbook/contact_clipboard.h"

#include <algorithm>
#include <cstring>

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/book_ldif.h"
#include "foundation/streams.h"

std::string ContactClipboardText(const std::vector<TAddressItem *> &Items, TAddressBook &Book, bool WholeBook,
                                 TAddressGroup *Group) {
  TMemoryStream out;
  out.WriteBuffer(kContactClipboardMarker, static_cast<std::int64_t>(std::strlen(kContactClipboardMarker)));
  out.WriteBuffer("\r\n", 2);
  ExportLDIF(out, Items, Book, WholeBook, WholeBook ? nullptr : Group);
  // The length 1 takes in the terminating zero of the empty literal, which becomes the last byte
  // of the returned string.
  out.WriteBuffer("", 1);
  return out.DataString();
}

bool PasteContactClipboard(const std::string &Text, TAddressBook &Book, TAddressGroup *CurGroup,
                           std::vector<TAddressGroup *> *NewGroups) {
  const std::size_t marker = std::strlen(kContactClipboardMarker);
  // compare also copes with a Text shorter than the marker: it is unequal, so Book stays
  // untouched.
  if (Text.compare(0, marker, kContactClipboardMarker) != 0) return false;
  std::string rest = Text.substr(marker);
  // The zero byte that ends the form, and the line break after the marker.
  while (!rest.empty() && rest.back() == '\0') rest.pop_back();
  const std::size_t start = rest.find_first_not_of("\r\n");
  if (start == std::string::npos) return false;
  TMemoryStream in(rest.substr(start));
  std::vector<TAddressItem *> items;
  std::vector<TAddressGroup *> groups;
  ImportLDIF(in, Book, &items, &groups);
  // Contacts copied without their group join the group they are pasted into.
  if (groups.empty() && CurGroup && !items.empty()) CurGroup->AddItems(items);
  if (NewGroups) *NewGroups = groups;
  return !items.empty() || !groups.empty();
}
