/*
 * Turns a person's link into its edited link by one of two routes. The address book is asked
 * first, and its answer stands whenever it knows the person. Otherwise the link's card goes
 * through a temporary file to the vCard editor and is read back into a new link.
 */
#include "organizer/event_link_services.h"

#include <memory>
#include <string>

#include "addrbook/address_item.h"
#include "addrbook/book_vcard.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/hook_tables.h"
#include "foundation/streams.h"
#include "model/url_containers.h"
#include "platform/utf.h"

PL_HOOK_TABLE(TEventLinkServices, EventLinkServices)

namespace {

// Removes the temporary file when the edit ends, however it ends.
struct TTempFileGuard {
  std::u16string Name;
  ~TTempFileGuard() {
    if (!Name.empty()) DeleteTempFile(Name);
  }
};

}  // namespace

std::u16string EditPersonLink(const std::u16string &Link) {
  std::unique_ptr<TURLContainer> c = CreateURLContainer(Link);
  if (!dynamic_cast<TURLAddrBook *>(c.get())) return {};
  bool found = false;
  std::u16string edited = EventLinkServices().EditBookEntry(Link, found);
  // A found entry with an empty result is a cancelled edit; returning here keeps the card editor
  // from opening after it.
  if (found) return edited;

  std::string card = Utf16ToUtf8(c->GetWStr(urlv::VCard));
  if (card.empty())
    card = "begin:vCard\r\nFN:" + Utf16ToUtf8(c->GetWStr(urlv::User)) + "\r\nEMAIL;PREF;INTERNET:" +
           Utf16ToUtf8(c->GetWStr(urlv::To)) + "\r\nend:vCard\r\n";
  // The guard exists before any later return, so a cancelled edit deletes the file too; an empty
  // name leaves it nothing to delete.
  TTempFileGuard file{MakeTempFileName()};
  if (file.Name.empty()) return {};
  TMemoryStream out;
  out.Write(card.data(), static_cast<std::int64_t>(card.size()));
  SaveStreamToStoreFile(file.Name, out, TFileSync::ToSystem);
  if (!EventLinkServices().EditVCardFile(file.Name)) return {};
  std::string text;
  LoadStoreFileToAnsiString(file.Name, text);
  std::vector<std::unique_ptr<TAddressItem>> items = ReadVCards(text);
  TURLAddrBook result;
  result.SetWStr(urlv::VCard, Utf8ToUtf16(text));
  // With several cards the first one gives the name and address, while the link's card value keeps
  // the whole text.
  if (!items.empty()) {
    result.SetWStr(urlv::User, items.front()->Name());
    result.SetWStr(urlv::To, items.front()->MainEmail());
  }
  return result.FullCompile();
}
