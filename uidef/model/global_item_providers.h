#pragma once
// The program-wide lists of run-time menu entries (accounts, languages,
// message headers, address book favourites, message tags, colour groups,
// card files, reminders, re-filter profiles and view modes) that many
// windows offer alike.
// The address books make the one provider that serves them and fill the
// hooks below; a window registers the identifiers it uses with its command
// collection and removes them again before it closes.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "uidef/model/collections.h"

struct TGlobalItemProviderHooks {
  // The program-wide provider; none before the address books made it.
  std::function<TDynamicItemProviderRef()> Provider = [] { return TDynamicItemProviderRef(); };
  // Opens a message to the favourite a value of "AddrBookFavorites" names;
  // false when it names none or no editor opened.
  std::function<bool(std::intptr_t Value)> WriteToFavourite = [](std::intptr_t) { return false; };
};
TGlobalItemProviderHooks &GlobalItemProviderHooks();

// A menu entry's background that is none of its own.
inline constexpr std::uint32_t kNoMenuColour = 0x20000000u;
// A colour group of the menu: its name, its identifier and the looks of its
// normal text (the font only when the group changes it).
struct TColourGroupMenuEntry {
  std::u16string Name;
  std::intptr_t Value = 0;
  bool ChangesFont = false;
  std::u16string FontName;
  int FontSize = 0;  // points; 0 keeps the menu's size
  std::uint32_t FontStyle = 0, TextColour = 0, BackColour = kNoMenuColour;
};

// What the program-wide lists take from the owners of their data, which
// fill these at start-up.
struct TGlobalItemSources {
  // The tags of the tag menu by name and value (the list pane's tag identifiers).
  std::function<std::vector<std::pair<std::u16string, std::intptr_t>>()> MenuTags = [] {
    return std::vector<std::pair<std::u16string, std::intptr_t>>();
  };
  // The colour groups, the default group first as "<Generic Group>" with value 0.
  std::function<std::vector<TColourGroupMenuEntry>()> ColourGroups = [] {
    return std::vector<TColourGroupMenuEntry>();
  };
};
TGlobalItemSources &GlobalItemSources();

class TDynamicProviderHelper;
// Fills H with the shared list of id AId (the message tags, "NoTags" alone
// when there are none; the colour groups in their looks; the card files; the
// reminder presets; the re-filter profiles by name; the view modes), for the
// program-wide provider and the list pane alike; false for another id.
bool FillSharedItemList(std::uint32_t AId, TDynamicProviderHelper &H);

// Registers the program-wide provider under each identifier of IDs with the
// collection (nothing without a provider or a collection); Unregister undoes it.
void RegisterProviders(TPropertyCollection *APropCol, const std::vector<std::uint32_t> &IDs);
void UnregisterProviders(TPropertyCollection *APropCol, const std::vector<std::uint32_t> &IDs);
