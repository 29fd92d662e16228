#pragma once
// The list tabs of a pane and its display filters. The tabs: "All" (the
// folder's own list), the stored list tabs of the configuration offered in
// this view, the quick-search tabs of this pane and the information tab.
// Each filter source of the list sits on its own layer of the model's
// filter chain (manual display filters, quick search, tabs), so one can go
// without touching the others. The strip itself is the frame's widget
// behind IMLTabStrip.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TMailFolder;
class TMessageListTab;
class TMsgListPane;
class TObject;

// One tab's data and its click and close actions; the Sender passed is Data.
class TMLTabHandler {
public:
  using TNotify = std::function<void(TObject *Sender)>;
  TMLTabHandler(const std::u16string &AID, bool FreeData, TObject *AData, TNotify AOnClose, TNotify AOnClick);
  ~TMLTabHandler();
  TMLTabHandler(const TMLTabHandler &) = delete;
  TMLTabHandler &operator=(const TMLTabHandler &) = delete;
  void Click();
  void Close();

  TNotify OnClick, OnClose;
  TObject *Data;
  bool fFreeData;
  std::u16string ID;
};

// The text a quick-search tab keeps.
class TWStrKeeper;

// The caption of a quick-search tab: every "%" of the template replaced by
// Text ("%%" stays as it is), the template followed by Text when it has no
// "%", Text alone for an empty template.
std::u16string QSTabCaption(const std::u16string &Template, const std::u16string &Text);

// The frame's tab strip.
class IMLTabStrip {
public:
  virtual ~IMLTabStrip() = default;
  // Removes every tab (in one batch).
  virtual void Clear() = 0;
  // Appends a tab; its index.
  virtual int AddTab(const std::u16string &Caption, std::optional<std::uint32_t> Color, bool Closable) = 0;
  virtual int ActiveTab() = 0;
  // Makes the tab active; the strip reports the change through MLVTabsChange.
  virtual void SetActiveTab(int Index) = 0;
  virtual void SetVisible(bool Visible) = 0;
};

// The visibility value of a stored tab for a view tag: 230 the main window,
// 231 the separate viewer window, 232 the message finder.
std::int32_t MLTabVisibilityValue(std::int32_t ViewTag);

class TMsgListTabs {
public:
  explicit TMsgListTabs(TMsgListPane &APane);
  ~TMsgListTabs();
  TMsgListTabs(const TMsgListTabs &) = delete;
  TMsgListTabs &operator=(const TMsgListTabs &) = delete;

  // The strip takes the tabs' visibility.
  void SetStrip(IMLTabStrip *S);

  // Rebuilds the strip keeping the tab with ForceID (else the active one's ID) active.
  void UpdateTabs(const std::u16string &ForceID = {});
  // The ID of the tab at Index, "!" when there is none.
  std::u16string GetTabID(int Index) const;
  int TabCount() const { return static_cast<int>(fTabHandlers.size()); }
  void LockTabs() { ++fLockTabClick; }
  void UnlockTabs() { --fLockTabClick; }
  bool TabsVisible() const { return fTabsVisible; }
  void SetTabsVisible(bool V);

  // Tab strip events.
  void MLVTabsChange(int NewTab);
  bool MLVTabsTabClosing(int TabIndex);
  void MLVTabsTabClosed(int TabIndex);

  // Tab actions.
  void SelectAllTab();
  void StoredTabClick(TMessageListTab *Tab);
  void StoredTabClose(TMessageListTab *Tab);
  void QSTabClick(const std::u16string &Text);
  void QSTabClose(const std::u16string &Text);
  void InfoTabClick();
  void InfoTabClose();

  // The quick-search text becomes a tab and is applied (an empty text drops the display filters).
  void QSearchFilter(const std::u16string &Text);
  const std::vector<std::pair<std::u16string, int>> &QSTabs() const { return fQSTabs; }
  // A new stored tab (from the search text S, or none), edited in the tab
  // dialog; on OK stored and made the active tab. The stored tab or nullptr.
  TMessageListTab *NewStoredTab(const std::u16string &S);
  // The commands on tabs.
  void CreateMLTab() { NewStoredTab(u""); }
  void SaveQSTab();
  void EditMLTab();
  void CloseMLTab();

  // Display filters: 0 none (drops the manual, quick-search and tab layers),
  // 1/2 unread/read, 3/4 flagged or not, 5/6 parked or not, 7/8 with or without attachments.
  // The choice is the current folder's own.
  void SetDisplayFilter(int AIndex);
  // The pane shows New (nil: no folder): the display filter of the folder
  // shown before leaves the list and New's own (none unless one was chosen
  // there) takes its place.
  void FolderShown(TMailFolder *New);
  // The advanced condition dialog over every filter of the chain.
  void SetupAdvViewFilter();
  // The model's filter changed: the command states follow.
  void FilterChanged();

  // The view's "InfoTab" bit: the information tab and page are switched on.
  bool InfoTabOn() const;
  // The information page is shown instead of the list.
  bool FolderInfoView() const { return fFolderInfoView; }
  void SetFolderInfoView(bool Value);

  // Command states the frame shows.
  bool EditMLTabEnabled = false, CloseMLTabEnabled = false, SaveQSTabVisible = false;
  bool CancelDisplayFilterEnabled = false;
  int ViewMessageFilter = 0;

  // What the tabs need above the pane; tests set them.
  // The list tab dialog; true on OK.
  std::function<bool(TMessageListTab &Tab)> EditMessageListTab = [](TMessageListTab &) { return false; };
  // The dialog "A message should be displayed only if..." over a condition text; true on OK.
  std::function<bool(std::u16string &ConditionText)> SetMsgFilterDlg = [](std::u16string &) { return false; };
  // The folder the owner shows when the pane has none.
  std::function<TMailFolder *()> OnGetCurrentFolder;
  // The information page is shown (true) or hidden.
  std::function<void(bool Show)> OnShowInfoView;
  // The configuration locks the information tab.
  std::function<bool()> InfoTabLocked = [] { return false; };
  // The tab strip's visibility command in the main window stores its preference.
  std::function<void(bool Visible)> OnTabsVisibleChanged;

private:
  void UpdateTabCommands();
  void AddTab(std::unique_ptr<TMLTabHandler> H, const std::u16string &Caption, std::optional<std::uint32_t> Color,
              bool Closable);
  TMsgListPane &fPane;
  IMLTabStrip *fStrip = nullptr;
  std::vector<std::unique_ptr<TMLTabHandler>> fTabHandlers;
  std::vector<std::pair<std::u16string, int>> fQSTabs;
  std::vector<TMessageListTab *> fTabs;
  int fLockTabClick = 0;
  int fLockFilter = 0;
  // The display filter chosen in each folder, by the folder's account and path.
  std::map<std::u16string, int> fFolderFilters;
  // The list shows the display filter chosen in the current folder.
  bool fShownOwnFilter = false;
  bool fTabsVisible = true;
  bool fFolderInfoView = false;
};
