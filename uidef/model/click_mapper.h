#pragma once
// Two helpers of the windows around the command model: the click mapper,
// which forwards a triggered command (its name hash) to the window's method
// that carries it out, and the dynamic provider helper, which holds the
// run-time entries a window offers to a menu (accounts, folders, templates,
// recent addresses) and answers the provider's questions from them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/image_lists.h"
#include "uidef/model/collections.h"
#include "uidef/model/gui_tags.h"

// A click handler: Sender is the context HandleId was given.
using TNotifyEvent = std::function<void(void *Sender)>;

class TClickMapper {
public:
  // Each id is registered once per mapper; a later registration of the same id is ignored.
  void RegisterClickProc(std::uint32_t Id, TNotifyEvent AProc);
  // Calls the handler of Id with Context as the sender; an unknown id does nothing.
  void HandleId(std::uint32_t Id, void *Context);

private:
  std::unordered_map<std::uint32_t, std::size_t> FIndex;
  std::vector<TNotifyEvent> FEntries;
};

class TDynamicProviderHelperItem {
public:
  // The entry's presentation, made on first read (a separator when IsSeparator).
  TGuiTag &GuiTag();
  bool IsSeparator() const { return fIsSeparator; }
  void SetIsSeparator(bool Value);
  // The tag a provider hands to a menu: the texts the entry has (an empty
  // menu caption would hide the caption), its image, whether it is a
  // separator, and its looks (a colour group's font and colours).
  std::shared_ptr<TGuiTag> MenuTag();

  std::uint16_t Shortcut = 0;
  std::intptr_t Value = 0;
  TDynamicItemStatus Status = 0;
  int NestingLevel = 0;
  std::u16string Hint;

private:
  std::unique_ptr<TGuiTag> FGuiTag;
  bool fIsSeparator = false;
};

class TDynamicProviderHelper {
public:
  ~TDynamicProviderHelper() { Clear(); }
  void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  TDynamicProviderHelperItem &GetItem(int Index) { return *FItems[static_cast<std::size_t>(Index)]; }
  // A new last entry with that caption, shortcut and value.
  TDynamicProviderHelperItem &AddItem(const std::u16string &ACaption, std::uint16_t AShortcut, std::intptr_t AValue);
  // Orders the entries by their menu captions, without regard to case, in the user's locale.
  void SortItemsAlpha();
  // An image list for the entries, freed with the helper.
  std::unique_ptr<TBitmap32AbstractImageList> Images;

private:
  std::vector<std::unique_ptr<TDynamicProviderHelperItem>> FItems;
};
