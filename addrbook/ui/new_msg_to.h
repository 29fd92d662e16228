#pragma once
// The address book window's own command lists: "Message To", one entry per
// e-mail address of the contact last focused, offered while that contact is
// the only one selected and has more than one address (choosing an entry
// writes a message to the contact at that address), and the quick templates
// of its new messages and mass mailings.

#include <cstdint>
#include <memory>
#include <string>

#include "uidef/model/click_mapper.h"
#include "uidef/model/collections.h"

class TAddressItem;

// A list of the window's own that fills a "select from" command: the
// entries' captions with their values, under the list's identifier.
class TWindowItemList : public IDynamicItemProvider {
public:
  explicit TWindowItemList(std::uint32_t AId) : fId(AId) {}
  std::uint32_t Id() const { return fId; }
  bool Shown() const { return fItems.Count() > 0; }

  bool Reset(std::uint32_t Id) override { return Id == fId; }
  int GetCount(std::uint32_t Id) override;
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t Id, int Index) override;
  std::uint16_t GetShortcut(std::uint32_t, int) override { return 0; }
  TDynamicItemStatus GetItemStatus(std::uint32_t, int) override { return 0; }
  std::intptr_t GetValue(std::uint32_t Id, int Index) override;
  int GetNestingLevel(std::uint32_t, int) override { return 0; }
  void GetHint(std::uint32_t, int, std::u16string &Text) override { Text.clear(); }

protected:
  bool Valid(std::uint32_t Id, int Index) const { return Id == fId && Index >= 0 && Index < fItems.Count(); }
  // An entry whose menu caption shows each "&" of Caption as it is.
  void AddEntry(const std::u16string &Caption, std::intptr_t Value);

  std::uint32_t fId;
  TDynamicProviderHelper fItems;
};

class TNewMsgToList : public TWindowItemList {
public:
  TNewMsgToList() : TWindowItemList(ListId()) {}
  // The list's identifier in the window's command collection.
  static std::uint32_t ListId();
  // The contact last focused (nullptr for none) and whether it is the only
  // selected row; true when the list's entries changed.
  bool SetEntry(TAddressItem *Entry, bool OnlySelected, bool Force);
  TAddressItem *Entry() const { return fEntry; }
  // The address of the entry with that value (its index among the contact's
  // addresses); empty when the list holds none such.
  std::u16string Address(std::intptr_t Value);

private:
  TAddressItem *fEntry = nullptr;
  bool fOnlySelected = false;
};

// The quick templates the window's "New Message from Quick Template" and
// "Mass Mailing from Quick Template" offer, each entry's value the template;
// built anew each time the commands ask for it.
class TQuickTemplateList : public TWindowItemList {
public:
  TQuickTemplateList() : TWindowItemList(ListId()) {}
  static std::uint32_t ListId();
  bool Reset(std::uint32_t Id) override;
};
