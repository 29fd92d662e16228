// The colour groups' start-up steps and what they answer the folders below:
// the filter conditions and message rows (name, default group, position), the
// configuration's message-list tabs, the list pane's colour-group menu, the
// folder tree's rows and favourite sets, and the message list's row looks.

#include "search/colours/colour_group_services.h"

#include <map>

#include "config/config_db_services.h"
#include "filters/engine/other_conditions.h"
#include "foundation/messages.h"
#include "foundation/startup_mgr.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "msglist/foldertree/folder_sets.h"
#include "msglist/foldertree/folder_tree_rows.h"
#include "search/colours/colour_groups.h"

namespace {

bool IsDefault(std::uint32_t ID) { return &FindColorGroupOrDefault(ID) == &DefaultColorGroup(); }

// The folder tree's view of a group, rebuilt when the groups were loaded again.
const TFolderColorGroup *FolderGroup(std::uint32_t ID) {
  static std::map<std::uint32_t, TFolderColorGroup> cache;
  static std::uint32_t generation = 0;
  if (generation != ColorGroupsGeneration()) {
    cache.clear();
    generation = ColorGroupsGeneration();
  }
  const TColorGroup &g = FindColorGroupOrDefault(ID);
  auto [it, fresh] = cache.try_emplace(g.ID());
  if (fresh) {
    TFolderColorGroup &f = it->second;
    f.IsDefault = &g == &DefaultColorGroup();
    f.ChangesFont = g.ChangeFont();
    f.FontName = g.FontName();
    f.ChangesSize = g.ChangeFontSize() && g.FontSize() >= 25;
    f.SizePercent = g.FontSize();
    for (int s = 0; s < kColorGroupStates; ++s) {
      f.FontColor[s] = g.GetColor(static_cast<TCGColorID>(s));
      f.Style[s] = g.GetStyle(static_cast<TCGColorID>(s));
    }
  }
  return &it->second;
}

}  // namespace

std::vector<TColourGroupMenuEntry> ColourGroupMenuEntries() {
  std::vector<TColourGroupMenuEntry> out;
  const TColorGroupList &l = CurrentColorGroups();
  TCanvasFont list;
  if (const std::u16string name = GetMsgListOwnFontName(); !name.empty()) list.Name = name;
  if (GetMsgListFontSize() > 0) list.Size = GetMsgListFontSize();
  for (int i = 0; i < l.Count(); ++i) {
    const TColorGroup &g = *l.GetItem(i);
    TColourGroupMenuEntry e;
    // The list's first entry is the default group: "<Generic Group>", stored as 0.
    e.Name = i == 0 ? GetLngString(910) : g.Name();
    e.Value = i == 0 ? 0 : static_cast<std::intptr_t>(l.GetID(i));
    // The group's font over the list's: its own name, its size a share of the list's.
    const TCanvasFont font = g.GroupFont(list);
    e.ChangesFont = g.ChangeFont();
    e.FontName = font.Name;
    if (g.ChangeFontSize()) e.FontSize = font.Size;
    e.FontStyle = g.GetStyle(cgiNormal);
    e.TextColour = g.GetColor(cgiNormal);
    // A background of the window's own colour is none of the group's.
    const TColor back = g.GetBkColor(cgiNormal);
    e.BackColour = back == clWindow ? kNoMenuColour : back;
    out.push_back(std::move(e));
  }
  return out;
}

void InstallColourGroupHooks() {
  TFilterConditionHooks &f = FilterConditionHooks();
  f.IsDefaultColourGroup = IsDefault;
  f.ColourGroupName = [](std::uint32_t ID) { return FindColorGroupOrDefault(ID).Name(); };
  // The default group sorts before every other; the others by list position.
  f.ColourGroupPosition = [](std::uint32_t ID) { return IsDefault(ID) ? -1 : ColorGroupIndexOf(ID); };
  ConfigDBNeighbours().FindColorGroupNameOrDefault = [](std::uint32_t ID) -> std::optional<std::u16string> {
    return FindColorGroupOrDefault(ID).Name();
  };
  // Messages and folders store 0 for the default group.
  GlobalItemSources().ColourGroups = ColourGroupMenuEntries;
  FindFolderColorGroupOrDefault() = FolderGroup;
  FolderColorGroupHandles() = [] {
    std::vector<TFolderColorGroupRef> out;
    const TColorGroupList &l = CurrentColorGroups();
    for (int i = 1; i < l.Count(); ++i) out.push_back({l.GetItem(i)->RawHandle(), l.GetID(i), l.GetName(i)});
    return out;
  };
}

namespace {

void StartColourGroups() {
  InitColorGroups();
  ApplyTouchScreenFontSize();
  InstallColourGroupHooks();
}

void LoadWorkingColourGroups() { LoadColorGroups(); }

TStartupRegistration gSteps[] = {
    {StartColourGroups, slmStartImmediately, 310, u"InitColorGroups"},
    {LoadWorkingColourGroups, slmAppCreated, 395, u"LoadColorGroups"},
    {FinalizeColorGroups, slmShutdown, 19770, u"FinalizeColorGroups"},
};

}  // namespace

std::uint32_t StoredMessageColourGroup(TMailFolder *F, std::int32_t Index) {
  if (!F || Index < 0) return 0;
  TFolderSession base(F, TSessionKind::Read);
  if (!base) return 0;
  TMailMessage *M = base->GetMsgHeader(Index, F);
  if (!M) return 0;
  M->IncUse();
  const std::uint32_t id = M->DrawColorGroup();
  M->DecUse();
  return IsDefault(id) ? 0 : id;
}

bool MessageGroupLook(TMailMessage *M, int State, TColor &Text, TColor &Back, std::uint32_t &Style) {
  if (!M || State < 0 || State >= kColorGroupStates) return false;
  const TColorGroup &g = FindColorGroupOrDefault(M->DrawColorGroup());
  const auto s = static_cast<TCGColorID>(State);
  Text = g.GetColor(s);
  // Where the state's background comes down to the list's own system colour,
  // the list paints it (with its alternating rows and sort-column tint).
  static const TColorGroup plain;
  Back = g.GetBkColor(s);
  if (IsSystemColor(Back) && Back == plain.GetBkColor(s)) Back = kCGDefaultColor;
  Style = g.GetStyle(s);
  return true;
}

namespace {

// The copy of a whole group that a page entry carries.
class TColourGroupDraft : public TPrefColourGroupData {
public:
  explicit TColourGroupDraft(const TColorGroup &G) { Group.Assign(G); }
  TColorGroup Group;
};

}  // namespace

const TColorGroup *FullColourGroup(const TPrefColourGroup &P) {
  const auto *draft = dynamic_cast<const TColourGroupDraft *>(P.Full.get());
  return draft ? &draft->Group : nullptr;
}

std::vector<TPrefColourGroup> PrefColourGroups() {
  std::vector<TPrefColourGroup> out;
  const TColorGroupList &l = CurrentColorGroups();
  for (int i = 0; i < l.Count(); ++i) out.push_back(PrefColourGroupOf(*l.GetItem(i)));
  return out;
}

TPrefColourGroup PrefColourGroupOf(const TColorGroup &g) {
  TPrefColourGroup p;
  p.Name = g.Name();
  p.Handle = g.Handle();
  p.Id = g.ID();
  p.TextColour = ColorToRGB(g.GetColor(cgiNormal));
  p.BackColour = ColorToRGB(g.GetBkColor(cgiNormal));
  p.Style = g.GetStyle(cgiNormal);
  p.FocusedText = ColorToRGB(g.GetColor(cgiSelected));
  p.FocusedBack = ColorToRGB(g.GetBkColor(cgiSelected));
  p.FocusedStyle = g.GetStyle(cgiSelected);
  p.SelectedText = ColorToRGB(g.GetColor(cgiNASelected));
  p.SelectedBack = ColorToRGB(g.GetBkColor(cgiNASelected));
  p.SelectedStyle = g.GetStyle(cgiNASelected);
  p.Full = std::make_shared<TColourGroupDraft>(g);
  return p;
}

std::unique_ptr<TColorGroup> ColourGroupFromPref(const TPrefColourGroup &p, const TColorGroup *Current) {
  auto g = std::make_unique<TColorGroup>();
  // The whole group the entry carries (as the group editor left it), else the current one.
  const TColorGroup *old = FullColourGroup(p);
  if (!old) old = Current;
  TPrefColourGroup before;
  if (old) {
    g->Assign(*old);
    before = PrefColourGroupOf(*old);
  } else {
    g->SetHandle(p.Handle);
  }
  if (!old || p.Name != before.Name) g->SetName(p.Name);
  // Only what the page changed is stored; the rest keeps its default markers.
  auto put = [&](TCGColorID S, std::uint32_t Text, std::uint32_t Back, std::uint32_t Style, std::uint32_t OldText,
                 std::uint32_t OldBack, std::uint32_t OldStyle) {
    if (!old || Text != OldText) g->SetColor(S, Text);
    if (!old || Back != OldBack) g->SetBkColor(S, Back);
    if (S == cgiNormal && (!old || Style != OldStyle)) g->SetStyle(S, static_cast<std::uint8_t>(Style));
  };
  put(cgiNormal, p.TextColour, p.BackColour, p.Style, before.TextColour, before.BackColour, before.Style);
  put(cgiSelected, p.FocusedText, p.FocusedBack, p.FocusedStyle, before.FocusedText, before.FocusedBack,
      before.FocusedStyle);
  put(cgiNASelected, p.SelectedText, p.SelectedBack, p.SelectedStyle, before.SelectedText, before.SelectedBack,
      before.SelectedStyle);
  return g;
}

void StorePrefColourGroups(const std::vector<TPrefColourGroup> &Groups) {
  std::vector<std::unique_ptr<TColorGroup>> list;
  for (std::size_t n = 0; n < Groups.size(); ++n) {
    const TPrefColourGroup &p = Groups[n];
    list.push_back(ColourGroupFromPref(p, n == 0 ? &DefaultColorGroup() : CurrentColorGroups().FindItem(p.Id)));
  }
  if (list.empty()) return;
  ReplaceColorGroups(std::move(list));
}
