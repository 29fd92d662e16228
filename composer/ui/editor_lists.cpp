// The message editor's run-time menu lists, served from the window's state.

#include "composer/ui/editor_lists.h"

#include <algorithm>

#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_editor_commands.h"
#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/config_db_services.h"
#include "model/template_stores.h"
#include "foundation/text_utils.h"
#include "texteditor/spell/spell_centre.h"
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"

namespace {

std::uint32_t Id(std::u16string_view Name) { return UIIdentOf(Name); }

void AddEntry(TMEditListController::TItems &Items, const std::u16string &Caption, std::uint16_t Shortcut,
         std::intptr_t Value) {
  Items.push_back({Caption, Shortcut, Value});
}

}  // namespace

// Doubling runs over the joined text, so an "&" in the handle is covered as well: handle "rd" and
// name "R&D" give "rd - R&&D".
std::u16string QuickTemplateMenuCaption(const std::u16string &Handle, const std::u16string &Name) {
  std::u16string out;
  for (char16_t c : Handle + u" - " + Name) {
    out += c;
    if (c == u'&') out += u'&';
  }
  return out;
}

// Each name here needs its branch in HelperOf. An identifier without one makes Reset return false
// and GetCount return 0.
std::vector<std::uint32_t> TMEditListController::ProviderIds() {
  return {Id(u"Templates"), Id(u"SpellLngs"),        Id(u"SpellWords"), Id(u"ViewerProfile"),
          Id(u"UserDicts"), Id(u"GetMessageDelays"), Id(u"HeadersView")};
}

// The address returned also tells the lists apart: Reset compares it with the members to choose
// how to fill the list.
TMEditListController::TItems *TMEditListController::HelperOf(std::uint32_t Ident) {
  if (Ident == Id(u"Templates")) return &fQTs;
  if (Ident == Id(u"SpellLngs")) return &fSpellLngs;
  if (Ident == Id(u"SpellWords")) return &fSpell;
  if (Ident == Id(u"ViewerProfile")) return &FVProfiles;
  if (Ident == Id(u"UserDicts")) return &fDicts;
  if (Ident == Id(u"GetMessageDelays")) return &fMessageDelays;
  if (Ident == Id(u"HeadersView")) return &fHeaders;
  return nullptr;
}

// Rebuilds one list and returns whether it has entries. The other getters only read what the last
// call left, so this has to run before them. What an entry's Value means depends on the list: a
// position for most, the StoredID for viewer profiles.
bool TMEditListController::Reset(std::uint32_t Ident) {
  TItems *h = HelperOf(Ident);
  if (!h) return false;
  TMsgEditor *e = LastMEdit;
  // Refreshing the quick templates may refill this list itself first.
  if (h == &fQTs && e) e->UpdateTemplates();
  // Clearing only after the template refresh keeps entries it may have added from appearing twice.
  h->clear();
  if (h == &fSpell) {
    // The suggestions the window put there when its spelling menu popped up.
    if (e)
      for (std::size_t i = 0; i < e->fSpellSuggestions.size(); ++i)
        AddEntry(*h, e->fSpellSuggestions[i], 0, static_cast<std::intptr_t>(i));
  } else if (h == &fSpellLngs) {
    if (TWMESpellCentre *c = SpellCentre()) {
      const auto &nameOf = MsgEditorCommandHooks().SpellLanguageName;
      for (int i = 0; i < c->LanguageCount(); ++i) {
        const std::u16string code = c->LanguageCode(i);
        // The skipped code still uses up its number, so the values stay the spelling centre's own
        // indexes. With the codes "_ANY_", "en" and "de", the two entries get the values 1 and 2.
        if (code == u"_ANY_") continue;
        std::u16string caption = nameOf ? nameOf(code) : GetSpellLanguageName(code);
        AddEntry(*h, caption.empty() ? code : caption, 0, i);
      }
      // Sorting moves whole entries, so each keeps its Value. After this, a position in the menu
      // is no longer the language's index, and callers must go by GetValue.
      std::stable_sort(h->begin(), h->end(), [](const TItem &A, const TItem &B) { return CompareTextW(A.Caption, B.Caption) < 0; });
    }
  } else if (h == &FVProfiles) {
    // This entry is added without asking the configuration, so the profile list is never empty
    // after a Reset, even when there is no database.
    AddEntry(*h, u"<Generic Profile>", 0, 0);
    if (TConfigDB *db = GetConfigDB())
      for (int i = 0; i < db->ViewProfileCount(); ++i)
        if (TMsgViewerProfile *p = db->GetViewProfile(i)) AddEntry(*h, p->NameW(), 0, p->StoredID);
  } else if (h == &fDicts) {
    // The user dictionaries of every engine that speaks one of the window's languages.
    fDictObjects.clear();
    const std::vector<std::u16string> chosen = e ? e->SpellLanguages() : std::vector<std::u16string>();
    for (TNamedUserDictionary &d : UserDictionariesFor(chosen)) {
      // The object is stored before its entry is added, so size() - 1 is its own position: the
      // first dictionary gets 0. Dictionary() looks it up by that value, which is why both
      // containers are cleared and filled together.
      fDictObjects.push_back(std::move(d.Dictionary));
      AddEntry(*h, d.Name, 0, static_cast<std::intptr_t>(fDictObjects.size() - 1));
    }
  } else if (h == &fQTs) {
    if (e) {
      for (std::size_t i = 0; i < e->Fill.QTemplates.size(); ++i) {
        TQTemplate *q = e->Fill.QTemplates[i].second;
        // The value is the position in Fill.QTemplates, so it holds only as long as that vector
        // keeps its order.
        AddEntry(*h, QuickTemplateMenuCaption(q->Handle(), q->Name()), static_cast<std::uint16_t>(q->EditorHotkey()),
                   static_cast<std::intptr_t>(i));
      }
    }
  } else if (h == &fMessageDelays) {
    if (e)
      for (std::size_t i = 0; i < e->DelayCaptions().size(); ++i)
        AddEntry(*h, e->DelayCaptions()[i], 0, static_cast<std::intptr_t>(i));
  }
  // "HeadersView" stays empty: the header fields come from "EditorHeaderList".
  return static_cast<int>(h->size()) > 0;
}

int TMEditListController::GetCount(std::uint32_t Ident) {
  TItems *h = HelperOf(Ident);
  return h ? static_cast<int>(h->size()) : 0;
}

std::u16string TMEditListController::Caption(std::uint32_t Ident, int Index) {
  TItems *h = HelperOf(Ident);
  if (!h || Index < 0 || Index >= static_cast<int>(h->size())) return u"";
  return (*h)[static_cast<std::size_t>(Index)].Caption;
}

// Every call builds a new tag that carries the caption and nothing else, so changing the tag does
// not change the list.
std::shared_ptr<TGuiTag> TMEditListController::GetGuiTag(std::uint32_t Ident, int Index) {
  TItems *h = HelperOf(Ident);
  if (!h || Index < 0 || Index >= static_cast<int>(h->size())) return nullptr;
  auto tag = std::make_shared<TGuiTag>();
  tag->SetAsString(kCaptionIndex, (*h)[static_cast<std::size_t>(Index)].Caption);
  return tag;
}

// An index out of range gives 0, the same as an entry that has no shortcut.
std::uint16_t TMEditListController::GetShortcut(std::uint32_t Ident, int Index) {
  TItems *h = HelperOf(Ident);
  return h && Index >= 0 && Index < static_cast<int>(h->size()) ? (*h)[static_cast<std::size_t>(Index)].Shortcut : 0;
}

// The -1 for a bad index cannot be mistaken for a position, as 0 could, and Dictionary() turns it
// into nullptr.
std::intptr_t TMEditListController::GetValue(std::uint32_t Ident, int Index) {
  TItems *h = HelperOf(Ident);
  return h && Index >= 0 && Index < static_cast<int>(h->size()) ? (*h)[static_cast<std::size_t>(Index)].Value : -1;
}

// The value counts for the dictionaries of the latest Reset. The shared pointer keeps a dictionary
// alive for its caller even after another Reset has emptied the list.
std::shared_ptr<IWMEUserDictionary> TMEditListController::Dictionary(std::intptr_t Value) const {
  if (Value < 0 || Value >= static_cast<std::intptr_t>(fDictObjects.size())) return nullptr;
  return fDictObjects[static_cast<std::size_t>(Value)];
}
