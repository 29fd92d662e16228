#pragma once
// The command table of a list pane: the pane's copy of the "MsgCtl" command
// collection, the dispatch of a triggered or changed command to the pane's
// operations (by the name hash of the command), and the states the pane
// writes back into its commands as the focused message, the folder and the
// sorting change (enabled, visible, checked, chosen value).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uidef/model/collections.h"
#include "uidef/model/properties.h"

class TMailMessage;
class TMsgListPane;
class TViewMode;

// The name hash of a command or value word ("MsgReply", "next").
std::uint32_t MsgCtlId(std::u16string_view Name);

// Priorities as the priority command shows them.
std::uint32_t PriorityCommandValue(std::int32_t Priority);

class TMsgListCommands {
public:
  explicit TMsgListCommands(TMsgListPane &APane);
  ~TMsgListCommands();
  TMsgListCommands(const TMsgListCommands &) = delete;
  TMsgListCommands &operator=(const TMsgListCommands &) = delete;

  // The pane's copy of "MsgCtl", with the pane as its client; nothing when it exists.
  void InitializePropertyCollection();
  void ReleasePropertyCollection();
  TPropertyCollection *PropCol() const { return fPropCol.get(); }

  // Runs the command of the property (the collection's client call).
  void PropertyValueChanged(TProperty &Property);

  // State updates.
  void ControlFlagMenu();
  void ControlFolderColorsMenu();
  void CheckMailListMenu();
  void UpdateSortCommands();
  // The display-filter, list-tab and tab-strip commands take the states the
  // pane's list tabs hold (enabled, visible, checked, the filter chosen).
  void UpdateTabCommands();
  // The quick search's text goes into the command "QuickSearch" for the
  // collection's other clients (the pane does not hear it again).
  void QuickSearchTextChanged(const std::u16string &Text);

  // Sorting of the list.
  void SetMsgSorting(std::int32_t I);
  void SetMsgSortDir(bool Descending);
  void SetMsgThreading(std::int32_t V);
  void SetMsgDateGrouping(bool V);

  // View modes: the model's mode shown in the view-mode commands, a mode
  // chosen by its place in the configuration's list (IsGlobal: for every
  // folder of the view tag; below 0: the holder's own), the model's data
  // saved into a stored mode, and a deleted mode given up.
  void ViewModeSet(TViewMode *VM);
  void HandleViewModeSelect(int Index, bool IsGlobal);
  void HandleSaveViewMode(int Index);
  void ViewModeDeleted(TViewMode *VM);
  // Every live pane gives the deleted mode up.
  static void NotifyViewModeDeleted(TViewMode *VM);
  bool fViewModeForced = false;

  // The pane of the window activated last drives the memo window; before any
  // activation, and after that pane has gone, the first live pane does.
  static TMsgListPane *CurrentPane();
  // The embedding window was activated: its pane becomes the current pane
  // and the quick-template lists of its menus are refreshed.
  void FormActivated();

  // The memo window: 0 hides, 1 shows, other values toggle; a pane that is
  // not the current one hands the call on to it.
  void ShowMemoView(int OnOff);
  void ShowABView(int OnOff);
  // The memo window is shown (process-wide).
  static bool MemoShown();

  // In every pane with a collection, the Boolean command takes the value without telling any client.
  static void AssignPropBoolEverywhere(std::uint32_t PropID, bool Value);

  // Guards against hearing the pane's own writes.
  int CanFlag = 0;
  int CanChangeVM = 0;
  int fFilterLockCount = 0;
  int fLockTabClick = 0;
  int fCanSearch = 0;
  bool FiltersUnlocked() const { return fFilterLockCount == 0; }

  // The tags the pane put into the tag command for the focused message.
  std::vector<std::intptr_t> fLastTagSet;
  // How often a flag, priority, colour or tag change reached the messages (for the guard's test).
  int FlagChangesSent = 0;

private:
  class TClient;
  bool DispatchQuickSearchAndTabs(TProperty &Property);
  void DispatchMessageAction(std::uint32_t Value);
  void TagsChanged(TProperty &Property);
  std::vector<TMailMessage *> ThreadMessages();

  TMsgListPane &fPane;
  std::shared_ptr<TPropertyCollection> fPropCol;
  std::shared_ptr<TClient> fClient;
  // The run-time entries of the collection's selection lists (tags, colour
  // groups, card files, reminders, filter profiles, charsets, view modes).
  std::shared_ptr<IDynamicItemProvider> fProviders;
};
