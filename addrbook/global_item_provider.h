#pragma once
// The program-wide menu lists (TGlobalDynamicItemProvider): the one provider
// behind the run-time entries that many windows offer alike. The accounts
// (all, and all but feeds), the languages of the language file, the message
// headers of the configuration (all, and those marked for the editor), the
// offered character sets, the address book window's favourites, the message
// tags ("NoTags" when there are none), the colour groups in their looks, the
// card files, the reminder presets, the re-filter profiles, the view modes
// and the wizards (none). A window
// registers the ids it uses through RegisterProviders
// (uidef/model/global_item_providers.h); the lists are built anew each time
// a menu asks, the character sets once.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uidef/model/click_mapper.h"
#include "uidef/model/collections.h"

class TFavouritesMenu;

class TGlobalDynamicItemProvider : public IDynamicItemProvider {
public:
  // The ids served: the name hashes of the lists' query names.
  static std::vector<std::uint32_t> ProviderIds();

  bool Reset(std::uint32_t Id) override;
  int GetCount(std::uint32_t Id) override;
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t Id, int Index) override;
  std::uint16_t GetShortcut(std::uint32_t Id, int Index) override;
  // Only the favourites carry a status, a nesting level and a hint.
  TDynamicItemStatus GetItemStatus(std::uint32_t Id, int Index) override;
  std::intptr_t GetValue(std::uint32_t Id, int Index) override;
  int GetNestingLevel(std::uint32_t Id, int Index) override;
  void GetHint(std::uint32_t Id, int Index, std::u16string &Text) override;

  // The language numbers the application hooker finds in the language file
  // (the built-in language 0 alone when it finds none).
  const std::vector<int> &Languages();

private:
  TDynamicProviderHelperItem *Item(std::uint32_t Id, int Index);
  // The item of the favourites only: the other lists carry no status, level or hint.
  TDynamicProviderHelperItem *FavouriteItem(std::uint32_t Id, int Index);
  std::map<std::uint32_t, TDynamicProviderHelper> fLists;
  std::vector<int> FLangsL;
  bool fLangsChecked = false;
};

// The entries of the favourites menu, in menu order: a favourite contact is
// one entry (value its index, image 2 male, 3 female, 1 other); a group is
// an entry (value (index + 1) x 1,000,000, image 0, hint its path) nested
// under the nearest favourite ancestor group listed before it, marked
// compressed when groups between are left out; a group with members then
// lists "FavMenuAllGroup", a separator and its members one level deeper.
// Raises when a group's chain of parents is broken or deeper than 512.
void FillFavouriteItems(const TFavouritesMenu &Menu, TDynamicProviderHelper &H);

// The provider, made on first call and freed by FinalizeGlobalDyno.
TGlobalDynamicItemProvider *GetGlobalDynamicItemProvider();
void FinalizeGlobalDyno();
// Hands the provider and the favourites' messages to the windows
// (GlobalItemProviderHooks); the start-up step "InitGlobalDyno".
void InstallGlobalItemProviderHooks();
// Opens a message to the favourite a value of "AddrBookFavorites" names
// through the address book window; false without the window or a favourite.
bool WriteToFavourite(std::intptr_t Value);
