#pragma once
// The run-time entries of the list pane's menus: the lists that the
// "MsgCtl" commands choose from are filled when a menu opens. The tags,
// colour groups, card files, reminder presets, re-filter profiles and view
// modes are filled as the program-wide provider fills them
// (uidef/model/global_item_providers.h), and the pane gives those lists its
// tags (those the pane met and those the tag list gives). The character sets
// and the window's own lists stay the pane's.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "uidef/model/collections.h"

// The identifiers of the providers served (the name hashes of their query names).
std::vector<std::uint32_t> MsgListProviderIds();
// The tags of the tag menu: those of the tag list (their spelling first) and
// those the pane met, once each, sorted, each with its tag identifier.
std::vector<std::pair<std::u16string, std::intptr_t>> MsgListMenuTags();

// The lists of the pane's menus that the main window keeps: the quick
// templates for a new message, a reply and a forward, the folders that watch
// replies and the list tabs to switch to. The pane's provider hands these
// on to the window's provider (set at the window's set-up, also after the
// pane's collection was made); without one they are empty.
std::vector<std::uint32_t> MsgListWindowProviderIds();
std::shared_ptr<IDynamicItemProvider> &MsgListWindowItemProvider();

// The provider the pane registers under every identifier of MsgListProviderIds.
std::shared_ptr<IDynamicItemProvider> MakeMsgListItemProviders();

// An entry of a list that the owner of the data gives: its caption and value.
using TMsgListItemEntry = std::pair<std::u16string, std::intptr_t>;
struct TMsgListItemSources {
  // The tag names of the tag list (the pane adds the tags it met).
  std::function<std::vector<std::u16string>()> TagNames = [] { return std::vector<std::u16string>(); };
  // The user gave the selected messages these tags from the tag menu: each counts one use.
  std::function<void(const std::vector<std::u16string> &Tags)> TagsAssigned = [](const std::vector<std::u16string> &) {};
};
TMsgListItemSources &MsgListItemSources();

// The identifier a tag name has in the tag command (its name hash); the name is kept for TagNameOfId.
std::intptr_t MsgTagIdOf(const std::u16string &Name);
// The name of a tag identifier: the tags met, then the window hook.
std::u16string TagNameOfId(std::intptr_t TagId);
