#include "msglist/pane/msglist_item_providers.h"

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
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"

namespace {

std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }

// The tag names the pane met, by identifier.
std::map<std::intptr_t, std::u16string> &KnownTagNames() {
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
  return IsWindowList(AId) ? MsgListWindowItemProvider().get() : nullptr;
}

class TMsgListItemProviders : public IDynamicItemProvider {
public:
  bool Reset(std::uint32_t AId) override {
    if (IsWindowList(AId)) {
      IDynamicItemProvider *W = WindowProvider(AId);
      return W ? W->Reset(AId) : true;
    }
    TDynamicProviderHelper *H = HelperOf(AId);
    if (!H) return false;
    H->Clear();
    if (AId == Id(u"MsgTags")) FillTags(*H);
    else if (AId == Id(u"QueryColourGroupItems")) FillColourGroups(*H);
    else if (AId == Id(u"SubmitForm")) FillCardFiles(*H);
    else if (AId == Id(u"RemindLaterItems")) FillReminders(*H);
    else if (AId == Id(u"MsgFilterProfiles")) FillFilterProfiles(*H);
    else if (AId == Id(u"GetCharsets")) FillCharsets(*H);
    else if (AId == Id(u"QueryViewModes")) FillViewModes(*H);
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
    if (IDynamicItemProvider *W = WindowProvider(AId)) return W->GetGuiTag(AId, Index);
    TDynamicProviderHelperItem *I = Item(AId, Index);
    if (!I) return nullptr;
    auto Tag = std::make_shared<TGuiTag>();
    // Only the texts the entry has: an empty menu caption would hide the caption.
    for (int i : {kCaptionIndex, kMenuCaptionIndex, kHintIndex})
      if (std::u16string T = I->GuiTag().GetAsString(i); !T.empty()) Tag->SetAsString(i, T);
    return Tag;
  }
  std::uint16_t GetShortcut(std::uint32_t AId, int Index) override {
    IDynamicItemProvider *W = WindowProvider(AId);
    return W ? W->GetShortcut(AId, Index) : 0;
  }
  TDynamicItemStatus GetItemStatus(std::uint32_t AId, int Index) override {
    if (IDynamicItemProvider *W = WindowProvider(AId)) return W->GetItemStatus(AId, Index);
    TDynamicProviderHelperItem *I = Item(AId, Index);
    return I ? I->Status : 0;
  }
  std::intptr_t GetValue(std::uint32_t AId, int Index) override {
    if (IDynamicItemProvider *W = WindowProvider(AId)) return W->GetValue(AId, Index);
    TDynamicProviderHelperItem *I = Item(AId, Index);
    return I ? I->Value : -1;
  }
  int GetNestingLevel(std::uint32_t AId, int Index) override {
    IDynamicItemProvider *W = WindowProvider(AId);
    return W ? W->GetNestingLevel(AId, Index) : 0;
  }
  void GetHint(std::uint32_t AId, int Index, std::u16string &Text) override {
    if (IDynamicItemProvider *W = WindowProvider(AId)) return W->GetHint(AId, Index, Text);
    Text.clear();
  }

private:
  TDynamicProviderHelper *HelperOf(std::uint32_t AId) {
    for (const std::uint32_t P : MsgListProviderIds())
      if (P == AId) return &fLists[AId];
    return nullptr;
  }
  TDynamicProviderHelperItem *Item(std::uint32_t AId, int Index) {
    TDynamicProviderHelper *H = HelperOf(AId);
    if (!H || Index < 0 || Index >= H->Count()) return nullptr;
    return &H->GetItem(Index);
  }

  static void FillTags(TDynamicProviderHelper &H) {
    std::vector<std::u16string> Names = MsgListItemSources().TagNames();
    for (const auto &[TagId, Name] : KnownTagNames()) Names.push_back(Name);
    std::vector<std::u16string> Unique;
    for (const std::u16string &N : Names) {
      const std::u16string T = TrimW(N);
      if (T.empty()) continue;
      if (std::none_of(Unique.begin(), Unique.end(), [&](const std::u16string &U) { return CompareTextW(U, T) == 0; }))
        Unique.push_back(T);
    }
    for (const std::u16string &N : Unique) H.AddItem(N, 0, MsgTagIdOf(N));
    H.SortItemsAlpha();
  }
  static void FillColourGroups(TDynamicProviderHelper &H) {
    for (const TMsgListItemEntry &E : MsgListItemSources().ColourGroups()) H.AddItem(E.first, 0, E.second);
  }
  static void FillCardFiles(TDynamicProviderHelper &H) {
    TConfigDB *DB = GetConfigDB();
    if (!DB) return;
    for (int i = 0; i < DB->CardFileCount(); ++i)
      if (TCardFileLink *L = DB->GetCardFile(i)) H.AddItem(Utf8ToUtf16(L->Name()), 0, i);
  }
  static void FillReminders(TDynamicProviderHelper &H) {
    const auto &Presets = MsgReminderPresets();
    for (std::size_t i = 0; i < Presets.size(); ++i)
      if (Presets[i]) H.AddItem(Presets[i]->TitleW(), 0, static_cast<std::intptr_t>(i));
  }
  static void FillFilterProfiles(TDynamicProviderHelper &H) {
    TConfigDB *DB = GetConfigDB();
    if (!DB) return;
    const auto &Profiles = DB->MHunterProfiles();
    for (std::size_t i = 0; i < Profiles.size(); ++i)
      if (Profiles[i]) H.AddItem(Profiles[i]->Name(), 0, static_cast<std::intptr_t>(i));
  }
  static void FillCharsets(TDynamicProviderHelper &H) {
    EnsureCharsetTable();
    const TCSetDBRecord *Rows = BuiltinCharsets();
    for (int i = 0; i < kBuiltinCharsetCount; ++i) {
      const char *Text = BuiltinCharsetDefaultText(i);
      const char *Name = Text && *Text ? Text : Rows[i].ID;
      if (Name && *Name) H.AddItem(Utf8ToUtf16(Name), 0, i);
    }
  }
  static void FillViewModes(TDynamicProviderHelper &H) {
    TConfigDB *DB = GetConfigDB();
    if (!DB) return;
    for (int i = 0; i < DB->ViewModeCount(); ++i)
      if (TViewMode *VM = DB->GetViewMode(i)) H.AddItem(VM->Name(), 0, i);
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

std::vector<std::uint32_t> MsgListWindowProviderIds() {
  return {Id(u"WatchRepliesInItems"), Id(u"NewMessageQTList"), Id(u"ReplyMessageQTList"),
          Id(u"ForwardMessageQTList"), Id(u"SwitchToMLTab")};
}

std::shared_ptr<IDynamicItemProvider> &MsgListWindowItemProvider() {
  static std::shared_ptr<IDynamicItemProvider> P;
  return P;
}

std::shared_ptr<IDynamicItemProvider> MakeMsgListItemProviders() { return std::make_shared<TMsgListItemProviders>(); }

TMsgListItemSources &MsgListItemSources() {
  static TMsgListItemSources S;
  return S;
}

std::intptr_t MsgTagIdOf(const std::u16string &Name) {
  const std::intptr_t I = static_cast<std::intptr_t>(Id(Name));
  KnownTagNames()[I] = Name;
  return I;
}

std::u16string TagNameOfId(std::intptr_t TagId) {
  auto it = KnownTagNames().find(TagId);
  if (it != KnownTagNames().end()) return it->second;
  return MsgListWindowHooks().TagName(TagId);
}
