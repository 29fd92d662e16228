/*
 * Serves the entries of the pane's menus, looked up by list identifier. Reset fills a list and the
 * other calls read it by index, so a caller has to reset a list before counting or reading it. The
 * lists that the main window keeps are handed on to its provider, while the pane's own are held in
 * helpers. A shared map of tag names turns identifiers back into names and also feeds the tag
 * menu, which the program-wide list takes from here.
 */
#include "msglist/pane/msglist_item_providers.h"

#include "foundation/hook_tables.h"

#include <algorithm>
#include <map>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/text_utils.h"
#include "model/event_sounds.h"
#include "msgformat/charset_table.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "platform/utf.h"
#include "uidef/model/click_mapper.h"
#include "uidef/model/global_item_providers.h"
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"

namespace {

std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }

// The tag names the pane met, by identifier.
std::map<std::intptr_t, std::u16string> &KnownTagNames() {
  // Built on first use, so a call made during static initialisation finds it ready.
  static std::map<std::intptr_t, std::u16string> Names;
  return Names;
}

bool IsWindowList(std::uint32_t AId) {
  for (const std::uint32_t P : MsgListWindowProviderIds())
    if (P == AId) return true;
  return false;
}

// The window's provider for a list it keeps, else null.
IDynamicItemProvider *WindowProvider(std::uint32_t AId) {
  // Looked up again on each call, so a provider set after this object was made takes effect at
  // once. The pointer is borrowed and not for keeping.
  return IsWindowList(AId) ? MsgListWindowItemProvider().get() : nullptr;
}

class TMsgListItemProviders : public IDynamicItemProvider {
public:
  // True means that the identifier is served, even if the list is empty: a window list without a
  // provider gives true, an unknown identifier false.
  bool Reset(std::uint32_t AId) override {
    if (IsWindowList(AId)) {
      IDynamicItemProvider *W = WindowProvider(AId);
      return W ? W->Reset(AId) : true;
    }
    TDynamicProviderHelper *H = HelperOf(AId);
    if (!H) return false;
    // Emptied first, since the fill functions add entries and a second opening of the menu would
    // otherwise list them twice.
    H->Clear();
    if (AId == Id(u"GetCharsets")) FillCharsets(*H);
    else FillSharedItemList(AId, *H);
    return true;
  }
  int GetCount(std::uint32_t AId) override {
    if (IsWindowList(AId)) {
      IDynamicItemProvider *W = WindowProvider(AId);
      return W ? W->GetCount(AId) : 0;
    }
    TDynamicProviderHelper *H = HelperOf(AId);
    return H ? H->Count() : 0;
  }
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t AId, int Index) override {
    // Without a window provider this and the getters below go on to the pane's own helper. Reset
    // does not fill that one for window lists, so the result is the default.
    if (IDynamicItemProvider *W = WindowProvider(AId)) return W->GetGuiTag(AId, Index);
    TDynamicProviderHelperItem *I = Item(AId, Index);
    return I ? I->MenuTag() : nullptr;
  }
  std::uint16_t GetShortcut(std::uint32_t AId, int Index) override {
    if (IDynamicItemProvider *W = WindowProvider(AId)) return W->GetShortcut(AId, Index);
    TDynamicProviderHelperItem *I = Item(AId, Index);
    return I ? I->Shortcut : 0;
  }
  TDynamicItemStatus GetItemStatus(std::uint32_t AId, int Index) override {
    if (IDynamicItemProvider *W = WindowProvider(AId)) return W->GetItemStatus(AId, Index);
    TDynamicProviderHelperItem *I = Item(AId, Index);
    return I ? I->Status : 0;
  }
  std::intptr_t GetValue(std::uint32_t AId, int Index) override {
    if (IDynamicItemProvider *W = WindowProvider(AId)) return W->GetValue(AId, Index);
    TDynamicProviderHelperItem *I = Item(AId, Index);
    // A missing entry gives -1, which keeps it apart from an entry whose value is 0.
    return I ? I->Value : -1;
  }
  int GetNestingLevel(std::uint32_t AId, int Index) override {
    IDynamicItemProvider *W = WindowProvider(AId);
    // The pane's own lists are flat.
    return W ? W->GetNestingLevel(AId, Index) : 0;
  }
  void GetHint(std::uint32_t AId, int Index, std::u16string &Text) override {
    if (IDynamicItemProvider *W = WindowProvider(AId)) return W->GetHint(AId, Index, Text);
    Text.clear();
  }

private:
  // The helper is created when first asked for, but only for served identifiers, so a foreign one
  // leaves the map as it was.
  TDynamicProviderHelper *HelperOf(std::uint32_t AId) {
    for (const std::uint32_t P : MsgListProviderIds())
      if (P == AId) return &fLists[AId];
    return nullptr;
  }
  TDynamicProviderHelperItem *Item(std::uint32_t AId, int Index) {
    TDynamicProviderHelper *H = HelperOf(AId);
    // With 3 entries the indexes 0 to 2 pass; -1 and 3 give null.
    if (!H || Index < 0 || Index >= H->Count()) return nullptr;
    return &H->GetItem(Index);
  }

  static void FillCharsets(TDynamicProviderHelper &H) {
    for (const auto &[caption, row] : CharsetMenuEntries()) H.AddItem(caption, 0, row);
  }

  std::map<std::uint32_t, TDynamicProviderHelper> fLists;
};

}  // namespace

std::vector<std::uint32_t> MsgListProviderIds() {
  return {Id(u"MsgTags"),           Id(u"QueryColourGroupItems"), Id(u"SubmitForm"),    Id(u"RemindLaterItems"),
          Id(u"MsgFilterProfiles"), Id(u"GetCharsets"),           Id(u"QueryViewModes"),
          Id(u"WatchRepliesInItems"), Id(u"NewMessageQTList"),      Id(u"ReplyMessageQTList"),
          Id(u"ForwardMessageQTList"), Id(u"SwitchToMLTab")};
}

// Each of these must also stand in MsgListProviderIds, because the pane registers its provider
// under that list.
std::vector<std::uint32_t> MsgListWindowProviderIds() {
  return {Id(u"WatchRepliesInItems"), Id(u"NewMessageQTList"), Id(u"ReplyMessageQTList"),
          Id(u"ForwardMessageQTList"), Id(u"SwitchToMLTab")};
}

std::shared_ptr<IDynamicItemProvider> &MsgListWindowItemProvider() {
  static std::shared_ptr<IDynamicItemProvider> P;
  return P;
}

std::shared_ptr<IDynamicItemProvider> MakeMsgListItemProviders() { return std::make_shared<TMsgListItemProviders>(); }

PL_HOOK_TABLE(TMsgListItemSources, MsgListItemSources)

std::vector<std::pair<std::u16string, std::intptr_t>> MsgListMenuTags() {
  // The tag list goes first because the first spelling wins: " Work " from the list and "Work" met
  // by the pane give one entry, "Work". Sorting has to wait until the duplicates are gone, or it
  // would decide which spelling is kept.
  std::vector<std::u16string> Names = MsgListItemSources().TagNames();
  for (const auto &[TagId, Name] : KnownTagNames()) Names.push_back(Name);
  std::vector<std::u16string> Unique;
  for (const std::u16string &N : Names) {
    const std::u16string T = TrimW(N);
    if (T.empty()) continue;
    if (std::none_of(Unique.begin(), Unique.end(), [&](const std::u16string &U) { return CompareTextW(U, T) == 0; }))
      Unique.push_back(T);
  }
  std::sort(Unique.begin(), Unique.end(),
            [](const std::u16string &A, const std::u16string &B) { return CompareTextW(A, B) < 0; });
  std::vector<std::pair<std::u16string, std::intptr_t>> out;
  // MsgTagIdOf writes to the map of known names, so it is called only after the loop over that map
  // has ended. It also makes the tag list's names known to TagNameOfId.
  for (const std::u16string &N : Unique) out.emplace_back(N, MsgTagIdOf(N));
  return out;
}

namespace {
// The program-wide tag list takes the pane's tags.
const bool kMenuTagsGiven = [] {
  // Runs during static initialisation; the constant exists only to carry this assignment.
  GlobalItemSources().MenuTags = MsgListMenuTags;
  return true;
}();
}  // namespace

std::intptr_t MsgTagIdOf(const std::u16string &Name) {
  const std::intptr_t I = static_cast<std::intptr_t>(Id(Name));
  // A name with the same identifier replaces the earlier one, so the latest spelling is the one
  // given back.
  KnownTagNames()[I] = Name;
  return I;
}

std::u16string TagNameOfId(std::intptr_t TagId) {
  // Searched with find, because operator[] would add an empty name for an unknown identifier and
  // so hide the window hook the next time.
  auto it = KnownTagNames().find(TagId);
  if (it != KnownTagNames().end()) return it->second;
  return MsgListWindowHooks().TagName(TagId);
}
