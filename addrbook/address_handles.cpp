/*
 * Turns handles typed in address fields into full addresses. ExpandAddressHandles cuts a list into
 * parts, asks FindHandle about those without "<", and rebuilds the list if any was found.
 * FindHandle holds Data.CS throughout and asks the preferred books first.
 */
#include "addrbook/address_handles.h"

#include <mutex>
#include <vector>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "foundation/text_utils.h"

std::u16string FindHandle(TAddrWindowData &Data, TUser *AUser, const std::u16string &Handle) {
  const std::u16string h = TrimW(Handle);
  if (h.empty()) return {};
  std::lock_guard lock(Data.CS);
  std::vector<TAddressBook *> order;
  if (AUser)
    if (TAddressBook *B = AccountDefaultBook(Data, AUser); B && B != Data.DefaultBook) order.push_back(B);
  if (Data.DefaultBook && Data.IsOpen(Data.DefaultBook)) order.push_back(Data.DefaultBook);
  // A hit without address text does not end the search among the preferred books.
  for (std::size_t i = 0; i < order.size(); ++i)
    if (TBookEntry *E = order[i]->FindHandle(h))
      if (std::u16string r = E->EmailAddressRFC(-1); !r.empty()) return r;
  // The first of the other books that knows the handle ends the search.
  for (TAddressBook *B : Data.AddrBooks())
    if (TBookEntry *E = B->FindHandle(h)) return E->EmailAddressRFC(-1);
  return {};
}

bool ExpandAddressHandles(TAddrWindowData &Data, TUser *AUser, std::u16string &AddressList) {
  std::vector<std::u16string> parts;
  std::u16string part;
  bool quoted = false, escaped = false;
  for (char16_t c : AddressList) {
    // The character after a backslash is taken literally, so an escaped quote neither opens nor
    // closes a quoted stretch.
    if (escaped) {
      escaped = false;
    } else if (c == u'\\') {
      escaped = true;
    } else if (c == u'"') {
      quoted = !quoted;
    } else if (!quoted && (c == u'\r' || c == u',' || c == u';')) {
      parts.push_back(std::move(part));
      part.clear();
      continue;
    }
    part += c;
  }
  parts.push_back(std::move(part));
  std::u16string result;
  bool replaced = false;
  for (std::u16string &p : parts) {
    if (TrimW(p).empty()) continue;
    if (p.find(u'<') == std::u16string::npos) {
      if (std::u16string full = FindHandle(Data, AUser, UpperCaseW(p)); !full.empty()) {
        p = result.empty() ? full : u" " + full;
        replaced = true;
      }
    }
    if (!result.empty()) result += u',';
    result += p;
  }
  if (!replaced) return false;
  std::u16string clean;
  // A cut at CR leaves the LF at the head of the next part, so line feeds are dropped here.
  for (char16_t c : result)
    if (c != u'\n') clean += c == u'\t' ? u' ' : c;
  AddressList = std::move(clean);
  return true;
}
