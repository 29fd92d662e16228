#pragma once
// The run-time lists of the message editor's menus: quick templates,
// spelling languages and suggestions, viewer profiles, user dictionaries and
// postponed sendings. One controller per window serves them all to the
// window's command collection.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uidef/model/collections.h"

class TMsgEditor;
class IWMEUserDictionary;

class TMEditListController : public IDynamicItemProvider {
public:
  explicit TMEditListController(TMsgEditor *Editor) : LastMEdit(Editor) {}

  // The lists served: "Templates", "SpellLngs", "SpellWords",
  // "ViewerProfile", "UserDicts", "GetMessageDelays" and "HeadersView".
  static std::vector<std::uint32_t> ProviderIds();

  bool Reset(std::uint32_t Id) override;
  int GetCount(std::uint32_t Id) override;
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t Id, int Index) override;
  std::uint16_t GetShortcut(std::uint32_t Id, int Index) override;
  TDynamicItemStatus GetItemStatus(std::uint32_t, int) override { return 0; }
  std::intptr_t GetValue(std::uint32_t Id, int Index) override;
  int GetNestingLevel(std::uint32_t, int) override { return 0; }
  void GetHint(std::uint32_t, int, std::u16string &Text) override { Text.clear(); }

  // The caption of an entry (empty out of range), for the window and its tests.
  std::u16string Caption(std::uint32_t Id, int Index);
  // The user dictionary behind a value of "UserDicts"; nullptr for another value.
  std::shared_ptr<IWMEUserDictionary> Dictionary(std::intptr_t Value) const;
  // The window has closed: the lists stay as they are.
  void Detach() { LastMEdit = nullptr; }

  // One list's entries.
  struct TItem {
    std::u16string Caption;
    std::uint16_t Shortcut = 0;
    std::intptr_t Value = 0;
  };
  using TItems = std::vector<TItem>;
  TItems fSpellLngs, FVProfiles, fHeaders, fQTs, fDicts, fSpell, fMessageDelays;
  TMsgEditor *LastMEdit;

private:
  TItems *HelperOf(std::uint32_t Id);
  std::vector<std::shared_ptr<IWMEUserDictionary>> fDictObjects;
};

// A quick template's caption in the "Templates" list: the handle, " - " and
// the name, with every "&" doubled so that the menu shows it.
std::u16string QuickTemplateMenuCaption(const std::u16string &Handle, const std::u16string &Name);
