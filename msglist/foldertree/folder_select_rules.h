#pragma once
// The rules of the folder selector without its window: which accounts and
// folders the options let into the tree and which may be ticked or chosen,
// the tabs built from the folder tree's set descriptions and the account's
// folder history, the ticks kept across tabs, the quick search over the
// rows, and what the dialog returns. The dialog (msglist/ui/folder_selector)
// shows a TFolderSelectorModel and forwards the user's actions to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "msglist/list/folder_select_options.h"

class TDataContainer;
class TMailFolder;
class TObject;
class TUser;
class TViewMode;


// The input history of the default account that remembers chosen folders.
inline constexpr const char16_t *kFolderHistoryId = u"Folder History";

// Whether an account or a folder gets a node in the tree (a folder that the
// options leave out still does when one of its subfolders qualifies).
bool SelectorUserQualifies(TUser *U, TFolderSelectOptions O);
bool SelectorFolderQualifies(TMailFolder *F, TFolderSelectOptions O);
// Whether the object may carry a check box and be chosen (accounts always).
bool SelectorDoCheck(TObject *Obj, TFolderSelectOptions O);
// What choosing Obj gives: a folder itself, an account its root folder with
// fsoSelectUsers, else its Inbox; nullptr when Obj may not be chosen.
TMailFolder *SelectorChosenFolder(TObject *Obj, TFolderSelectOptions O);

// One row of the selector's tree.
struct TSelectorNode {
  TObject *Obj = nullptr;  // a TUser or a TMailFolder
  TSelectorNode *Parent = nullptr;
  std::vector<std::unique_ptr<TSelectorNode>> Children;
  bool HasCheck = false, Checked = false, Expanded = false;
  // The first column: the account's name or the folder's display name.
  std::u16string Text;
  // The second column of the flat tabs: the folder's full path.
  std::u16string Path;
};
using TSelectorNodes = std::vector<std::unique_ptr<TSelectorNode>>;

// Fills the tree of accounts and folders from a top-level list (accounts and
// common folders, as the root account orders them).
TSelectorNodes FillSelectorTree(const std::vector<TObject *> &Top, TFolderSelectOptions O);
// The top level: the default account alone with fsoDefaultUserOnly, else the
// root account's list, else the accounts list.
std::vector<TObject *> SelectorTopLevel(TUser *DefaultUser, TFolderSelectOptions O);
// Every node, depth first in display order.
void ForEachSelectorNode(TSelectorNodes &Nodes, const std::function<void(TSelectorNode &)> &Proc);

enum TSelectorTabKind { stkAll, stkHistory, stkVirtual, stkColor, stkFavourites };

struct TSelectorTab {
  TSelectorTabKind Kind = stkAll;
  std::u16string Name;
  std::uint32_t GroupID = 0;             // stkColor
  std::vector<TMailFolder *> Favourites;  // stkFavourites, nil entries removed
};

// The tabs in creation order ("All", "History" unless fsoNoHistory, then one
// per usable set description); an unnamed favourites set is named "- #n -"
// with a running n from 1, written back into its description. ColorGroupName
// names a colour group.
std::vector<TSelectorTab> BuildSelectorTabs(std::vector<std::unique_ptr<TDataContainer>> &Descriptions,
                                            TFolderSelectOptions O,
                                            const std::function<std::u16string(std::uint32_t)> &ColorGroupName);
// The folders a flat tab lists: the folder history of the default account
// (most recent first, entries that no longer resolve skipped), the virtual
// folders or a colour group's folders of the root account and of every
// account with a known password (depth first), or a favourites set's folders.
std::vector<TMailFolder *> SelectorTabFolders(const TSelectorTab &T, TUser *DefaultUser);

// The selector's state: its tabs, the nodes of the tab shown, the focused
// node, check mode with the ticks kept across tabs, and the result.
class TFolderSelectorModel {
public:
  TFolderSelectorModel(TFolderSelectOptions O, TUser *DefaultUser,
                       std::vector<std::unique_ptr<TDataContainer>> &Descriptions,
                       const std::function<std::u16string(std::uint32_t)> &ColorGroupName = {});

  TFolderSelectOptions Options() const { return fOptions; }
  TUser *DefaultUser() const { return fDefaultUser; }
  // The tabs that have folders, in strip order.
  const std::vector<TSelectorTab> &Tabs() const { return fTabs; }
  int CurrentTab() const { return fCurrent; }
  // Shows tab I: the shown ticks go into the selection set first, and the
  // new nodes are ticked from it. Showing the tab shown does nothing.
  void ShowTab(int I);
  // Ctrl+Tab and Ctrl+Shift+Tab: the next or previous tab, wrapping.
  int NextTabIndex(bool Back) const;
  bool IsTreeTab() const { return fCurrent >= 0 && fTabs[static_cast<std::size_t>(fCurrent)].Kind == stkAll; }

  TSelectorNodes &Nodes() { return fNodes; }
  TSelectorNode *Focused() const { return fFocused; }
  void SetFocused(TSelectorNode *N) { fFocused = N; }
  // Focuses the node of Obj (nullptr when it has none); its parents expand.
  TSelectorNode *FocusObject(TObject *Obj);
  TSelectorNode *FindNode(TObject *Obj);

  // Check mode: every allowed node gets a check box; the selection set is made.
  void SetShowChecks(bool V);
  bool ShowChecks() const { return fShowChecks; }
  // Ticks or unticks a node; an account (or, with fsoCheckSubfolders, any
  // node) takes its branch along.
  void SetCheck(TSelectorNode &N, bool V);
  void CheckAll(bool V);
  // The selection set becomes List; the nodes of its objects are ticked and made visible.
  void SetChecked(const std::vector<TMailFolder *> &List);
  // The ticked folders (accounts left out); AllSelected: every node with a check box is ticked.
  void GetCheckedEx(std::vector<TMailFolder *> &List, bool &AllSelected);
  // With fsoSelectCurrentViewMode: every account and folder of the tree
  // whose message list uses a view mode of VM's name gets a check box and is
  // ticked (the ticks go into the selection set).
  void SelectCurrentViewMode(TViewMode *VM);

  // Closing with OK: false while nothing choosable is focused and
  // fsoForceSelect is set (the dialog stays open); else Result is the choice
  // (nullptr for none).
  bool Accept(TMailFolder *&Result);
  // Rewrites a check list after OK: the ticked folders, or one nil entry when
  // everything is ticked and fsoReturnNilWhenAllSelected is set (Result is
  // then nullptr and the call succeeded); with fsoForceSelect an empty list
  // gets the focused choice; Result falls back to the list's first folder.
  void FinishCheckList(std::vector<TMailFolder *> &List, TMailFolder *&Result);

  // The quick search: the first node from From (From itself when
  // IncludeStart, else the next one) in the direction whose upper-cased
  // first column contains the upper-cased text; nullptr for none or an
  // empty text. From nullptr starts at the first (last) node.
  TSelectorNode *Search(const std::u16string &Text, TSelectorNode *From, bool Forward, bool IncludeStart);

private:
  void FillTab();
  void MergeShownTicks();
  void CollectChecked(std::vector<TObject *> &Out, bool &All);

  TFolderSelectOptions fOptions;
  TUser *fDefaultUser;
  std::vector<TSelectorTab> fTabs;
  int fCurrent = -1;
  TSelectorNodes fNodes;
  TSelectorNode *fFocused = nullptr;
  bool fShowChecks = false;
  std::unique_ptr<std::unordered_set<TObject *>> fSelList;
  std::vector<TObject *> fSelOrder;  // the set's objects in the order they came in
};

// The search box's grey hint: the background 90 % of the window colour and
// 10 % of the button face, the text half way between the window text and
// that background (colours as 0x00BBGGRR).
void SelectorHintColors(std::uint32_t Window, std::uint32_t BtnFace, std::uint32_t WindowText, std::uint32_t &Back,
                        std::uint32_t &Text);

// The name of a colour group as the colour-group list gives it (empty when unknown).
std::u16string DefaultColorGroupName(std::uint32_t GroupID);

// What the selector needs of the windows above it: the folder tree's set
// descriptions, colour group names, and the folder dialog of "New..."
// (Parent a folder or an account's root folder; the new folder or nullptr).
struct TFolderSelectorServices {
  std::function<void(std::vector<std::unique_ptr<TDataContainer>> &)> TabDescriptions =
      [](std::vector<std::unique_ptr<TDataContainer>> &) {};
  // By default the name the colour-group list gives the group.
  std::function<std::u16string(std::uint32_t GroupID)> ColorGroupName = DefaultColorGroupName;
  std::function<TMailFolder *(void *Owner, TMailFolder *Parent)> EditFolder = [](void *, TMailFolder *) {
    return static_cast<TMailFolder *>(nullptr);
  };
};
TFolderSelectorServices &FolderSelectorServices();

// Remembers the chosen folder's path in the account's folder history.
void AddToFolderHistory(TUser *U, TMailFolder *F);
