#pragma once
// The main window's run-time menu entries: the quick templates offered for
// a new message, a reply and a forward, and the folders that watch replies.
// The window registers one TMainFormProviders with its command collection
// and refreshes the template lists when the focus moves to another account.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uidef/model/click_mapper.h"
#include "uidef/model/collections.h"

class TMailFolder;
class TQTemplate;
class TUser;

enum class TQTList { New, Reply, Forward };

// One quick template of a list: "name (handle)", its hot key for the list
// (none for forwards) and the template.
struct TQuickTemplateEntry {
  std::u16string Caption;
  std::uint16_t Shortcut = 0;
  TQTemplate *Template = nullptr;
};
// The templates marked for the list's use: the current account's (only those
// marked common while its password is unknown), the root account's when it
// is another one, then every other account's common ones; sorted by caption
// without regard to case.
std::vector<TQuickTemplateEntry> QuickTemplateEntries(TQTList Kind, TUser *Current);

class TMainFormProviders : public IDynamicItemProvider {
public:
  // The list frame's current account; the folders that watch replies.
  std::function<TUser *()> CurrentAccount = [] { return static_cast<TUser *>(nullptr); };
  std::function<std::vector<TMailFolder *>()> FoldersWatchingReplies = [] { return std::vector<TMailFolder *>(); };
  // Clears the list frame's selection of "WatchRepliesInItems".
  std::function<void()> ClearWatchRepliesSelection = [] {};

  bool Reset(std::uint32_t Id) override;
  int GetCount(std::uint32_t Id) override;
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t Id, int Index) override;
  std::uint16_t GetShortcut(std::uint32_t Id, int Index) override;
  TDynamicItemStatus GetItemStatus(std::uint32_t, int) override { return 0; }
  std::intptr_t GetValue(std::uint32_t Id, int Index) override;
  int GetNestingLevel(std::uint32_t, int) override { return 0; }
  void GetHint(std::uint32_t, int, std::u16string &Text) override { Text.clear(); }

  // The provider identifiers served here.
  static std::vector<std::uint32_t> ProviderIds();
  TDynamicProviderHelper NewQTs, ReplyQTs, ForwardQTs, fWatchRepliesProvider;

private:
  TDynamicProviderHelper *HelperOf(std::uint32_t Id);
  std::shared_ptr<TGuiTag> FTestGuiTag;
};
