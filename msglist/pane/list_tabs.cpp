/*
 * Keeps a pane's row of tabs and turns tab clicks into filter layers, folder holders and view
 * modes on the pane's message model. UpdateTabs fills the strip and fTabHandlers side by side, so
 * an index means the same tab in both. Strip events come back by index and are passed to the
 * handler at that place, whose closures call the tab actions. While fLockTabClick is above zero,
 * reported tab changes are ignored, which lets the code rebuild or reselect tabs without filtering
 * the list again. Display filters are remembered per folder and put back when the pane shows that
 * folder.
 */
#include "msglist/pane/list_tabs.h"

#include <algorithm>
#include <utility>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/workplace_settings.h"
#include "config/window_layout.h"
#include "filters/engine/filter_conditions.h"
#include "foundation/lists.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/text_utils.h"
#include "model/folder.h"
#include "model/message_helpers.h"
#include "msglist/holders/holder_registry.h"
#include "msglist/holders/ml_quick_filters.h"
#include "msglist/holders/multi_holders.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_commands.h"
#include "msglist/pane/msglist_pane.h"
#include "platform/object.h"
#include "uidef/model/named_ui_texts.h"

// Wraps a search text as a TObject so that a tab handler can carry it in Data; SaveQSTab gets it
// back with dynamic_cast.
class TWStrKeeper : public TObject {
public:
  explicit TWStrKeeper(std::u16string A) : S(std::move(A)) {}
  std::u16string S;
};

namespace {

// Holds a lock counter up for a scope, early returns included. Scopes nest: MLVTabsTabClosed
// raises the counter to 1, UpdateTabs inside it to 2, and the lock ends only with the outer scope.
struct TRaise {
  explicit TRaise(int &C) : Count(C) { ++Count; }
  ~TRaise() { --Count; }
  int &Count;
};

std::u16string Decimal(std::int64_t V) {
  // The digits and the minus sign are plain ASCII, so widening them one by one is enough.
  const std::string s = std::to_string(V);
  return std::u16string(s.begin(), s.end());
}

bool IsStoredOrQS(const std::u16string &ID) { return !ID.empty() && (ID[0] == u'+' || ID[0] == u'@'); }

// Every folder of the list and, recursively, their subfolders, each once.
void AddWithSubfolders(TMailFolder *F, std::vector<TMailFolder *> &L) {
  // The search also ends the recursion at a folder that was reached before. A parent comes before
  // its subfolders.
  if (!F || std::find(L.begin(), L.end(), F) != L.end()) return;
  L.push_back(F);
  for (int i = 0; i < F->Count(); ++i) AddWithSubfolders(F->GetSubfolder(i), L);
}

}  // namespace

// ---- TMLTabHandler

TMLTabHandler::TMLTabHandler(const std::u16string &AID, bool FreeData, TObject *AData, TNotify AOnClose,
                             TNotify AOnClick)
    : OnClick(std::move(AOnClick)), OnClose(std::move(AOnClose)), Data(AData), fFreeData(FreeData), ID(AID) {}

TMLTabHandler::~TMLTabHandler() {
  // Set for quick-search tabs, whose TWStrKeeper belongs to the handler; stored tabs point at
  // objects of the configuration database.
  if (fFreeData) delete Data;
}

void TMLTabHandler::Click() {
  if (OnClick) OnClick(Data);
}

void TMLTabHandler::Close() {
  if (OnClose) OnClose(Data);
}

std::u16string QSTabCaption(const std::u16string &Template, const std::u16string &Text) {
  if (Template.empty()) return Text;
  if (Template.find(u'%') == std::u16string::npos) return Template + Text;
  std::u16string r;
  for (std::size_t i = 0; i < Template.size(); ++i) {
    if (Template[i] != u'%') {
      r += Template[i];
    } else if (i + 1 < Template.size() && Template[i + 1] == u'%') {
      // Both signs are copied and the second is skipped, so it is not taken for a placeholder:
      // "%%-%" with "news" gives "%%-news".
      r += u"%%";
      ++i;
    } else {
      r += Text;
    }
  }
  return r;
}

std::int32_t MLTabVisibilityValue(std::int32_t ViewTag) { return ViewTag == 1 ? 231 : ViewTag == 2 ? 232 : 230; }

// ---- TMsgListTabs

TMsgListTabs::TMsgListTabs(TMsgListPane &APane) : fPane(APane) {
  // The main window's strip starts as its preference says.
  if (fPane.ViewTag() == 0) fTabsVisible = WorkplaceSettings().MsgListTabs;
}

// The strip is not owned, and nullptr detaches it. No tabs are added here, so UpdateTabs has to be
// called afterwards to fill a new strip.
void TMsgListTabs::SetStrip(IMLTabStrip *S) {
  fStrip = S;
  if (fStrip) fStrip->SetVisible(fTabsVisible);
}
TMsgListTabs::~TMsgListTabs() = default;

std::u16string TMsgListTabs::GetTabID(int Index) const {
  // This is also the ID of the "All" tab, so a missing strip (index -1) is treated as if "All"
  // were active.
  if (Index < 0 || Index >= TabCount()) return u"!";
  return fTabHandlers[static_cast<std::size_t>(Index)]->ID;
}

bool TMsgListTabs::InfoTabOn() const {
  const int Tag = fPane.ViewTag();
  // One bit for each view tag: tag 2 tests the value 4. The range check comes first because
  // shifting by a negative count is undefined.
  return Tag >= 0 && Tag <= 2 && (ViewSections().Log.InfoTab & (1 << Tag)) != 0;
}

void TMsgListTabs::AddTab(std::unique_ptr<TMLTabHandler> H, const std::u16string &Caption,
                          std::optional<std::uint32_t> Color, bool Closable) {
  if (fStrip) fStrip->AddTab(Caption, Color, Closable);
  fTabHandlers.push_back(std::move(H));
}

void TMsgListTabs::UpdateTabs(const std::u16string &ForceID) {
  // Read before the strip and the handlers are emptied, since afterwards the active tab can't be
  // told.
  const std::u16string Keep = !ForceID.empty() ? ForceID : GetTabID(fStrip ? fStrip->ActiveTab() : -1);
  const std::int32_t Visibility = MLTabVisibilityValue(fPane.ViewTag());
  // SetActiveTab below makes the strip report a change; without the lock each rebuild would run
  // that tab's click action.
  TRaise g(fLockTabClick);
  if (fStrip) fStrip->Clear();
  fTabHandlers.clear();
  fTabs.clear();

  // Captions go to the strip as they stand: it draws "&" as itself (it has no accelerators).
  AddTab(std::make_unique<TMLTabHandler>(u"!", false, nullptr, nullptr, [this](TObject *) { SelectAllTab(); }),
         GetLngString(2303), std::nullopt, false);

  if (TConfigDB *DB = GetConfigDB())
    for (int i = 0; i < DB->MsgListTabCount(); ++i) {
      TMessageListTab *T = DB->GetMLTab(i);
      // Tabs hidden in this view are skipped, so a strip index is not an index into the database.
      if (!T || !T->GetBool(Visibility)) continue;
      fTabs.push_back(T);
      // The handler and its closures keep T without owning it, so the tabs have to be rebuilt
      // before that object goes away.
      AddTab(std::make_unique<TMLTabHandler>(
                 u"@" + Decimal(T->UID()), false, T,
                 [this, T](TObject *) { StoredTabClose(T); }, [this, T](TObject *) { StoredTabClick(T); }),
             T->DisplayNameW(), T->Color(), true);
    }

  const std::u16string Template = WorkplaceSettings().QuickSearchStyle;
  const auto QSColor = static_cast<std::uint32_t>(WorkplaceSettings().QuickSearchTabColor);
  for (auto &[Text, Index] : fQSTabs) {
    // The closures need their own copy, because QSTabClose erases the entry that Text refers to.
    const std::u16string S = Text;
    // The count before adding is the index the tab will get: after "All" and two stored tabs it is
    // 3. QSearchFilter uses it to select the tab.
    Index = TabCount();
    // The ID is made from the text alone, so the tab is found again after a rebuild has moved it.
    // The checksum is written as a signed number: 0xFFFFFFFF gives "+-1".
    AddTab(std::make_unique<TMLTabHandler>(
               u"+" + Decimal(static_cast<std::int32_t>(Crc32OfTextCI(S))), true, new TWStrKeeper(S),
               [this, S](TObject *) { QSTabClose(S); }, [this, S](TObject *) { QSTabClick(S); }),
           QSTabCaption(Template, S), QSColor, true);
  }

  if (InfoTabOn())
    AddTab(std::make_unique<TMLTabHandler>(
               u"?", false, nullptr, [this](TObject *) { InfoTabClose(); }, [this](TObject *) { InfoTabClick(); }),
           GetNamedUIString(u"InformationTab"), std::nullopt, !InfoTabLocked());

  // If the kept tab is gone, no match is found and the strip's own choice of active tab stands.
  if (!Keep.empty() && fStrip)
    for (int i = TabCount() - 1; i >= 0; --i)
      if (GetTabID(i) == Keep) {
        fStrip->SetActiveTab(i);
        break;
      }
  // The lock made MLVTabsChange return before it could set the command states, so they are set
  // here.
  UpdateTabCommands();
}

void TMsgListTabs::UpdateTabCommands() {
  const std::u16string ID = GetTabID(fStrip ? fStrip->ActiveTab() : -1);
  EditMLTabEnabled = CloseMLTabEnabled = IsStoredOrQS(ID);
  SaveQSTabVisible = !ID.empty() && ID[0] == u'+';
  fPane.Commands().UpdateTabCommands();
}

void TMsgListTabs::SetTabsVisible(bool V) {
  // A tab change the strip reports while it is being shown or hidden must not run a click action.
  TRaise g(fLockTabClick);
  fTabsVisible = V;
  if (fStrip) fStrip->SetVisible(V);
  if (OnTabsVisibleChanged) OnTabsVisibleChanged(V);
  fPane.Commands().UpdateTabCommands();
}

void TMsgListTabs::MLVTabsChange(int NewTab) {
  if (fLockTabClick > 0) return;
  // A click action that selects another tab itself must not start a second click from within the
  // first.
  TRaise g(fLockTabClick);
  if (NewTab >= 0 && NewTab < TabCount()) fTabHandlers[static_cast<std::size_t>(NewTab)]->Click();
  const std::u16string ID = GetTabID(NewTab);
  EditMLTabEnabled = CloseMLTabEnabled = IsStoredOrQS(ID);
  SaveQSTabVisible = !ID.empty() && ID[0] == u'+';
  fPane.Commands().UpdateTabCommands();
}

// Refuses the "All" tab and a locked information tab. UpdateTabs gives no tab an empty ID, so the
// first character can be read without a check.
bool TMsgListTabs::MLVTabsTabClosing(int TabIndex) {
  if (TabIndex < 0 || TabIndex >= TabCount()) return false;
  const std::u16string ID = GetTabID(TabIndex);
  if (ID == u"?") return !InfoTabLocked();
  return ID[0] == u'+' || ID[0] == u'@';
}

void TMsgListTabs::MLVTabsTabClosed(int TabIndex) {
  if (TabIndex < 0 || TabIndex >= TabCount()) return;
  // Closing the active tab makes the one before it active; after a stored or
  // quick-search tab the list shows what that tab shows, not the closed
  // tab's filter (the information tab's close hides its page itself).
  const bool WasActive = fStrip && fStrip->ActiveTab() == TabIndex;
  // Kept as an ID because the rebuild renumbers the tabs: closing active tab 2 remembers the ID of
  // tab 1. For an inactive tab it stays empty, and UpdateTabs then keeps the strip's active one.
  const std::u16string Next = WasActive ? GetTabID(TabIndex - 1) : std::u16string();
  const bool Refilter = WasActive && GetTabID(TabIndex) != u"?";
  {
    TRaise g(fLockTabClick);
    // Close has to come before the rebuild: it removes the search text, the visibility value or
    // the InfoTab bit from which UpdateTabs would make the tab again. The handler itself is
    // destroyed only in UpdateTabs, after its closure has returned.
    fTabHandlers[static_cast<std::size_t>(TabIndex)]->Close();
    // The strip lost the tab: the tabs are built again around the active one.
    UpdateTabs(Next);
  }
  // Has to stand outside the block, since MLVTabsChange does nothing while the lock is held.
  // Refilter implies WasActive, so there is a strip.
  if (Refilter) MLVTabsChange(fStrip->ActiveTab());
}

// ---- tab actions

void TMsgListTabs::SelectAllTab() {
  SetFolderInfoView(false);
  TXTMessages &M = fPane.Messages();
  M.RemoveFilterLayers({flManual, flQSearch, flTab});
  TMailFolder *F = fPane.CurFolder();
  if (!F && OnGetCurrentFolder) F = OnGetCurrentFolder();
  if (F) {
    // Going through nullptr makes setting F a change of folder even when F is already the one
    // shown.
    fPane.SetCurFolder(nullptr);
    fPane.SetCurFolder(F);
    M.SetAutoViewMode(true);
  }
}

// Applies up to three independent parts of the tab: the folders to list, a filter on the flTab
// layer and a view mode. A part the tab does not define leaves that side of the list as it is.
void TMsgListTabs::StoredTabClick(TMessageListTab *Tab) {
  if (!Tab) return;
  SetFolderInfoView(false);
  TXTMessages &M = fPane.Messages();
  TMailFolder *Cur = fPane.CurFolder();
  if (!Cur && OnGetCurrentFolder) Cur = OnGetCurrentFolder();
  TMsgListHolder *NewHolder = nullptr;
  std::vector<TMailFolder *> Folders;
  // 1 lists the current folder, 2 the folder with its subfolders, 3 the folders named in the tab,
  // 4 those plus the current one. Other values keep the holder the list has.
  const std::int32_t Source = Tab->GetInt(235);
  switch (Source) {
    case 1:
      if (Cur && MLHolders) NewHolder = MLHolders->GetHolder(Cur->GetHolderID(), Cur, fPane.ShowDeleted(), true);
      break;
    case 2: AddWithSubfolders(Cur, Folders); break;
    case 3:
    case 4: {
      std::vector<TMailFolder *> Named;
      FolderListFromText(Tab->GetWStr(236), false, Named);
      if (Source == 4 && Cur && std::find(Named.begin(), Named.end(), Cur) == Named.end()) Named.push_back(Cur);
      // AddWithSubfolders drops duplicates, so naming both a folder and its subfolder lists the
      // subfolder once.
      if (Tab->GetBool(237))
        for (TMailFolder *F : Named) AddWithSubfolders(F, Folders);
      else
        Folders = Named;
      break;
    }
    default: break;
  }
  if (!Folders.empty() && MLHolders) {
    TList L;
    for (TMailFolder *F : Folders) L.Add(F);
    NewHolder = MLHolders->GetHolder(TMultiHolderMLHolder::kClassID, &L, fPane.ShowDeleted(), true);
  }
  const std::u16string Text = Tab->FilterText();
  if (!Text.empty())
    if (TXTMLFilter *F = ParseFilterText(Text, flTab)) {
      // With 0 the filter replaces what earlier tabs left on the layer; with other values it is
      // added to it. The old layer goes only once the text has given a new filter.
      if (Tab->GetInt(245) == 0 && M.GetFilter()) M.RemoveFilterLayers({flTab});
      M.AddFilter(F, true);
    }
  TViewMode *VM = nullptr;
  if (Tab->GetBool(233))
    if (TConfigDB *DB = GetConfigDB()) VM = DB->GetViewModeByIdDef(Tab->GetAStr(208), fPane.ViewTag());
  if (NewHolder) {
    M.SetHolderEx(NewHolder, VM);
  } else if (VM) {
    M.SetViewMode(VM);
  }
}

void TMsgListTabs::StoredTabClose(TMessageListTab *Tab) {
  if (!Tab) return;
  // Only the value of this view is switched off; the tab stays in the database and visible in the
  // other views that offer it.
  Tab->SetBool(MLTabVisibilityValue(fPane.ViewTag()), false);
  if (TConfigDB *DB = GetConfigDB()) {
    std::vector<TMessageListTab *> All;
    for (int i = 0; i < DB->MsgListTabCount(); ++i) All.push_back(DB->GetMLTab(i));
    DB->UpdateMLTabs(All, {});
  }
}

void TMsgListTabs::QSTabClick(const std::u16string &Text) {
  if (Text.empty()) return;
  // The information page takes the place of the list, so it has to go before a filter result can
  // be seen.
  SetFolderInfoView(false);
  auto *F = new TXTMLSubWTextFilter();
  F->SetWText(UpperCaseW(Text));
  F->Flags = TXTMLSubFlags{xmffFrom, xmffTo, xmffSubject, xmffMemo};
  F->Layer = flQSearch;
  // One search text at a time: another quick-search tab replaces the one before.
  fPane.Messages().RemoveFilterLayers({flQSearch});
  fPane.Messages().AddFilter(F, true);
}

void TMsgListTabs::QSTabClose(const std::u16string &Text) {
  for (auto it = fQSTabs.begin(); it != fQSTabs.end(); ++it)
    if (it->first == Text) {
      // QSearchFilter adds a text only once, so the search can stop here; the iterator is no
      // longer valid after the erase.
      fQSTabs.erase(it);
      return;
    }
}

void TMsgListTabs::InfoTabClick() { SetFolderInfoView(true); }

void TMsgListTabs::InfoTabClose() {
  if (!InfoTabLocked()) {
    const int Tag = fPane.ViewTag();
    // Clears this view's bit alone: tag 1 removes the value 2 and leaves 1 and 4.
    if (Tag >= 0 && Tag <= 2) ViewSections().Log.InfoTab &= ~(1 << Tag);
  }
  SetFolderInfoView(false);
}

// Showing the page is reported once, but hiding it is reported on every call.
void TMsgListTabs::SetFolderInfoView(bool Value) {
  if (Value == fFolderInfoView) {
    // A hidden page is hidden all the same (the view may still show it).
    if (!Value && OnShowInfoView) OnShowInfoView(false);
    return;
  }
  fFolderInfoView = Value;
  if (OnShowInfoView) OnShowInfoView(Value);
}

// ---- quick-search tabs and new stored tabs

void TMsgListTabs::QSearchFilter(const std::u16string &Text) {
  if (Text.empty()) {
    SetDisplayFilter(0);
    return;
  }
  bool Known = false;
  for (auto &Q : fQSTabs) Known = Known || Q.first == Text;
  // -1 marks a text that has no tab yet; UpdateTabs fills in the index.
  if (!Known) fQSTabs.push_back({Text, -1});
  UpdateTabs();
  for (auto &Q : fQSTabs)
    if (Q.first == Text && Q.second >= 0 && fStrip) {
      // A tab that is active already (kept while building) reports no change: apply it here.
      const bool WasActive = fStrip->ActiveTab() == Q.second;
      // Runs outside the rebuild's lock, so the change the strip reports reaches QSTabClick and
      // applies the filter.
      fStrip->SetActiveTab(Q.second);
      if (WasActive) MLVTabsChange(Q.second);
      break;
    }
}

// Prepares a tab, lets the dialog edit it and stores it with the existing ones. On a cancelled
// dialog the prepared tab is freed and nothing is stored.
TMessageListTab *TMsgListTabs::NewStoredTab(const std::u16string &S) {
  TConfigDB *DB = GetConfigDB();
  if (!DB) return nullptr;
  auto Tab = std::make_unique<TMessageListTab>();
  Tab->SetBool(MLTabVisibilityValue(fPane.ViewTag()), true);
  std::u16string Name = S.empty() ? GetLngString(3169) : S;
  if (!S.empty()) {
    TXTMLSubWTextFilter F;
    F.SetWText(S);
    F.Flags = TXTMLSubFlags{xmffFrom, xmffTo, xmffSubject, xmffMemo};
    TMsgComplexFilter C;
    // The search filter writes itself as a condition, so the stored tab looks in the same message
    // fields as the quick search did.
    F.AddToMsgFilter(C);
    Tab->SetBool(240, true);
    Tab->SetWStr(241, C.GetText());
  }
  auto Taken = [&](const std::u16string &N) {
    for (int i = 0; i < DB->MsgListTabCount(); ++i)
      if (TMessageListTab *T = DB->GetMLTab(i); T && CompareTextW(T->DisplayNameW(), N) == 0) return true;
    return false;
  };
  const std::u16string Base = Name;
  // The number is always put after Base, so repeated names run "Tab", "Tab 1", "Tab 2" and not
  // "Tab 1 2".
  for (int n = 1; Taken(Name); ++n) Name = Base + u" " + Decimal(n);
  Tab->SetNameW(Name);
  if (!EditMessageListTab(*Tab)) return nullptr;
  std::vector<TMessageListTab *> All;
  for (int i = 0; i < DB->MsgListTabCount(); ++i) All.push_back(DB->GetMLTab(i));
  All.push_back(Tab.get());
  DB->UpdateMLTabs(All, {});
  // The database holds its own copy: find it by its identifier.
  const std::int64_t UID = Tab->UID();
  TMessageListTab *Stored = nullptr;
  for (int i = 0; i < DB->MsgListTabCount(); ++i)
    if (TMessageListTab *T = DB->GetMLTab(i); T && T->UID() == UID) Stored = T;
  // The search text is given up only when its stored tab exists; otherwise the user would lose
  // both.
  if (Stored && !S.empty()) QSTabClose(S);
  // When called from SaveQSTab, S lives in a handler that this rebuild destroys, so it must not be
  // used from here on.
  UpdateTabs(Stored ? u"@" + Decimal(UID) : std::u16string());
  return Stored;
}

void TMsgListTabs::SaveQSTab() {
  const int A = fStrip ? fStrip->ActiveTab() : -1;
  const std::u16string ID = GetTabID(A);
  // An index out of range gives "!", so past this check A is a valid index into fTabHandlers.
  if (ID.empty() || ID[0] != u'+') return;
  if (auto *K = dynamic_cast<TWStrKeeper *>(fTabHandlers[static_cast<std::size_t>(A)]->Data)) NewStoredTab(K->S);
}

void TMsgListTabs::EditMLTab() {
  const int A = fStrip ? fStrip->ActiveTab() : -1;
  const std::u16string ID = GetTabID(A);
  if (ID.empty() || ID[0] != u'@') return;
  auto *T = dynamic_cast<TMessageListTab *>(fTabHandlers[static_cast<std::size_t>(A)]->Data);
  // The dialog edits the database's own object; on cancel nothing is written and no frame is
  // updated.
  if (!T || !EditMessageListTab(*T)) return;
  if (TConfigDB *DB = GetConfigDB()) {
    std::vector<TMessageListTab *> All;
    for (int i = 0; i < DB->MsgListTabCount(); ++i) All.push_back(DB->GetMLTab(i));
    DB->UpdateMLTabs(All, {});
  }
  // The tab may be offered in other panes as well, so all frames are refreshed and not just this
  // strip.
  UpdateAllMessageListFrames({fuiTabs});
}

void TMsgListTabs::CloseMLTab() {
  const int A = fStrip ? fStrip->ActiveTab() : -1;
  // Asks first, as the strip does for its close button; without a strip the index is -1 and is
  // refused.
  if (MLVTabsTabClosing(A)) MLVTabsTabClosed(A);
}

// ---- display filters

namespace {

// The key is text and not a pointer, so a choice can outlive the folder object it was made in.
std::u16string FolderFilterKey(TMailFolder *F) {
  if (!F) return {};
  // Two folders of one name (a folder's directory tells them apart).
  return F->FullDisplayName() + u"\t" + F->PathName();
}

}  // namespace

void TMsgListTabs::FolderShown(TMailFolder *New) {
  // The folder shown before may be gone by now: what it chose is known
  // without it.
  if (std::exchange(fShownOwnFilter, false)) {
    TRaise g(fLockFilter);
    fPane.Messages().RemoveFilterLayers({flManual});
  }
  if (!New) return;
  const auto own = fFolderFilters.find(FolderFilterKey(New));
  // SetDisplayFilter files the choice under the pane's current folder, so New has to be current
  // already when this is called. It also sets fShownOwnFilter again for the next change.
  if (own != fFolderFilters.end()) SetDisplayFilter(own->second);
}

void TMsgListTabs::SetDisplayFilter(int AIndex) {
  TRaise g(fLockFilter);
  TXTMessages &M = fPane.Messages();
  if (TMailFolder *F = fPane.CurFolder()) {
    // 1 to 8 are remembered and 0 forgets the choice. Any other index changes neither and ends at
    // the default case below.
    if (AIndex >= 1 && AIndex <= 8) {
      fFolderFilters[FolderFilterKey(F)] = AIndex;
      fShownOwnFilter = true;
    } else if (AIndex == 0) {
      fFolderFilters.erase(FolderFilterKey(F));
      fShownOwnFilter = false;
    }
  }
  if (AIndex == 0) {
    // Selecting the first tab must not run SelectAllTab, which would set the folder again; the
    // command states are therefore updated by hand below.
    TRaise t(fLockTabClick);
    M.RemoveFilterLayers({flManual, flQSearch, flTab});
    if (fStrip && TabCount() > 0) fStrip->SetActiveTab(0);
    SetFolderInfoView(false);
    UpdateTabCommands();
    return;
  }
  TXTMLFilter *F = nullptr;
  switch (AIndex) {
    case 1: F = new TXTMLUnreadFilter(true); break;
    case 2: F = new TXTMLUnreadFilter(false); break;
    case 3: F = new TXTMLFlagFilter(true); break;
    case 4: F = new TXTMLFlagFilter(false); break;
    case 5: F = new TXTMLParkFilter(true); break;
    case 6: F = new TXTMLParkFilter(false); break;
    case 7: F = new TXTMLAttachmentFilter(true); break;
    case 8: F = new TXTMLAttachmentFilter(false); break;
    default: return;
  }
  F->Layer = flManual;
  M.AddFilter(F, true);
}

void TMsgListTabs::SetupAdvViewFilter() {
  TMsgComplexFilter C;
  if (TXTMLFilter *F = fPane.Messages().GetFilter()) F->ChainToMsgFilter(C);
  // With no filter in the chain the dialog still gets one condition to start from.
  if (C.Count() == 0) C.Add(std::make_unique<TBasicMsgFilter>());
  std::u16string Text = C.GetText();
  if (!SetMsgFilterDlg(Text)) return;
  auto *A = new TXTMLAdvFilter(Text);
  A->Layer = flManual;
  fPane.Messages().AddFilter(A, false);
}

void TMsgListTabs::FilterChanged() {
  TRaise g(fLockFilter);
  TXTMLFilter *F = fPane.Messages().GetFilter();
  if (!F) {
    ViewMessageFilter = 0;
  } else {
    const int K = F->Kind();
    // A single quick filter reports its kind, so flagged messages alone give 3; a mixed chain
    // gives -1 and no filter gives 0.
    ViewMessageFilter = F->IsQuickOnly() && K >= 0 && K <= 8 ? K : -1;
  }
  // Filters from a tab or a view mode do not count here, so on their own they leave the command
  // disabled.
  CancelDisplayFilterEnabled = F && (F->HasFilterLayer(flManual) || F->HasFilterLayer(flQSearch));
  fPane.Commands().UpdateTabCommands();
}
