/*
 * Keeps the entries of the window's two command lists and answers queries only under a list's own
 * identifier; any other gets a count of 0, no tag and the value -1. The address list is filled by
 * SetEntry and keeps its entries between queries, while the template list is built again in Reset.
 * Both add entries through AddEntry, and the getters of the base class read them back.
 */
#include "addrbook/ui/new_msg_to.h"

#include "addrbook/address_item.h"
#include "addrbook/mass_mailing.h"
#include "model/folder.h"
#include "model/message_helpers.h"
#include "model/model_services.h"
#include "model/template_stores.h"
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"

std::uint32_t TNewMsgToList::ListId() { return UIIdentOf(u"NewMsgTo"); }

bool TNewMsgToList::SetEntry(TAddressItem *Entry, bool OnlySelected, bool Force) {
  // Compares the pointer and not the addresses, so a contact changed in place needs Force to have
  // its list rebuilt.
  if (!Force && Entry == fEntry && OnlySelected == fOnlySelected) return false;
  fEntry = Entry;
  fOnlySelected = OnlySelected;
  fItems.Clear();
  // With one address the list stays empty and Shown() is false; with two, the entries carry the
  // values 0 and 1.
  if (Entry && OnlySelected && Entry->Emails().size() > 1)
    for (std::size_t n = 0; n < Entry->Emails().size(); ++n) AddEntry(Entry->Emails()[n], static_cast<std::intptr_t>(n));
  return true;
}

std::u16string TNewMsgToList::Address(std::intptr_t Value) {
  // Gives back the plain caption, not the menu caption, so an "&" in the address is not doubled.
  for (int n = 0; n < fItems.Count(); ++n)
    if (fItems.GetItem(n).Value == Value) return fItems.GetItem(n).GuiTag().GetAsString(kCaptionIndex);
  return {};
}

void TWindowItemList::AddEntry(const std::u16string &Caption, std::intptr_t Value) {
  std::u16string menu;
  // "R&D" becomes "R&&D", because a single ampersand in a menu caption marks the access key.
  for (char16_t c : Caption) menu += c == u'&' ? u"&&" : std::u16string(1, c);
  fItems.AddItem(Caption, 0, Value).GuiTag().SetAsString(kMenuCaptionIndex, menu);
}

int TWindowItemList::GetCount(std::uint32_t Id) { return Id == fId ? fItems.Count() : 0; }

std::shared_ptr<TGuiTag> TWindowItemList::GetGuiTag(std::uint32_t Id, int Index) {
  if (!Valid(Id, Index)) return nullptr;
  // A copy, so the tag a caller holds outlives the next Clear of the list.
  auto tag = std::make_shared<TGuiTag>();
  TGuiTag &item = fItems.GetItem(Index).GuiTag();
  for (int i : {kCaptionIndex, kMenuCaptionIndex, kHintIndex}) tag->SetAsString(i, item.GetAsString(i));
  return tag;
}

std::intptr_t TWindowItemList::GetValue(std::uint32_t Id, int Index) {
  return Valid(Id, Index) ? fItems.GetItem(Index).Value : -1;
}

std::uint32_t TQuickTemplateList::ListId() { return UIIdentOf(u"ABQuickTemplates"); }

bool TQuickTemplateList::Reset(std::uint32_t Id) {
  if (Id != fId) return false;
  fItems.Clear();
  TMailFolder *F = MainWindowServices().CurrentFolder();
  TUser *current = F ? F->User : nullptr;
  for (TQTemplate *T : CollectNewMessageTemplates(ChooseAccount(current, 0), current))
    AddEntry(T->Name() + u" (" + T->Handle() + u")", reinterpret_cast<std::intptr_t>(T));
  return true;
}
