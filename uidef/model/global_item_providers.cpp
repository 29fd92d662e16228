#include "uidef/model/global_item_providers.h"

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/hook_tables.h"
#include "foundation/text_utils.h"
#include "model/event_sounds.h"
#include "platform/utf.h"
#include "uidef/model/click_mapper.h"
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/named_ui_texts.h"

PL_HOOK_TABLE(TGlobalItemProviderHooks, GlobalItemProviderHooks)

PL_HOOK_TABLE(TGlobalItemSources, GlobalItemSources)

void RegisterProviders(TPropertyCollection *APropCol, const std::vector<std::uint32_t> &IDs) {
  const TDynamicItemProviderRef P = GlobalItemProviderHooks().Provider();
  if (!APropCol || !P) return;
  for (const std::uint32_t Id : IDs) APropCol->RegisterDynamicItemProvider(Id, P);
}

void UnregisterProviders(TPropertyCollection *APropCol, const std::vector<std::uint32_t> &IDs) {
  // The collection lets go of whatever provider it holds under the ids, also
  // when the program-wide one is gone already (shutdown).
  if (!APropCol) return;
  for (const std::uint32_t Id : IDs) APropCol->UnregisterDynamicItemProvider(Id, nullptr);
}

namespace {

// The tag menu's tags; none gives one entry "NoTags" that tags nothing.
void FillTags(TDynamicProviderHelper &H) {
  const std::vector<std::pair<std::u16string, std::intptr_t>> tags = GlobalItemSources().MenuTags();
  for (const auto &[name, value] : tags) H.AddItem(name.empty() ? GetNamedUIString(u"NoTags") : name, 0, value);
  if (tags.empty()) H.AddItem(GetNamedUIString(u"NoTags"), 0, -1);
}

// The colour groups in their looks: the generic group first, valued 0.
void FillColourGroups(TDynamicProviderHelper &H) {
  for (const TColourGroupMenuEntry &E : GlobalItemSources().ColourGroups()) {
    TGuiTag &T = H.AddItem(E.Name, 0, E.Value).GuiTag();
    T.UseFontSettings = true;
    if (E.ChangesFont) T.FontName = E.FontName;
    T.FontSize = E.FontSize;
    T.FontStyle = E.FontStyle;
    T.FontColor = E.TextColour;
    T.BkColor = E.BackColour;
  }
}

void FillCardFiles(TDynamicProviderHelper &H) {
  TConfigDB *DB = GetConfigDB();
  if (!DB) return;
  for (int i = 0; i < DB->CardFileCount(); ++i)
    if (TCardFileLink *L = DB->GetCardFile(i)) H.AddItem(Utf8ToUtf16(L->Name()), 0, i);
}

void FillReminders(TDynamicProviderHelper &H) {
  const auto &presets = MsgReminderPresets();
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (presets[i]) H.AddItem(presets[i]->TitleW(), 0, static_cast<std::intptr_t>(i));
}

// The re-filter profiles by name, each with its hot key; the value stays the
// profile's place in the configuration, which the list's commands take.
void FillFilterProfiles(TDynamicProviderHelper &H) {
  TConfigDB *DB = GetConfigDB();
  if (!DB) return;
  constexpr std::int32_t kProfileShortcut = 1809;
  const auto &profiles = DB->MHunterProfiles();
  for (std::size_t i = 0; i < profiles.size(); ++i)
    if (TMsgHunterProfile *P = profiles[i]; P && !TrimW(P->Name()).empty())
      H.AddItem(P->Name(), static_cast<std::uint16_t>(P->GetInt(kProfileShortcut)), static_cast<std::intptr_t>(i));
  H.SortItemsAlpha();
}

void FillViewModes(TDynamicProviderHelper &H) {
  TConfigDB *DB = GetConfigDB();
  if (!DB) return;
  for (int i = 0; i < DB->ViewModeCount(); ++i)
    if (TViewMode *VM = DB->GetViewMode(i)) H.AddItem(VM->Name(), 0, i);
}

}  // namespace

bool FillSharedItemList(std::uint32_t AId, TDynamicProviderHelper &H) {
  if (AId == UIIdentOf(u"MsgTags")) FillTags(H);
  else if (AId == UIIdentOf(u"QueryColourGroupItems")) FillColourGroups(H);
  else if (AId == UIIdentOf(u"SubmitForm")) FillCardFiles(H);
  else if (AId == UIIdentOf(u"RemindLaterItems")) FillReminders(H);
  else if (AId == UIIdentOf(u"MsgFilterProfiles")) FillFilterProfiles(H);
  else if (AId == UIIdentOf(u"QueryViewModes")) FillViewModes(H);
  else return false;
  return true;
}
