#pragma once
// The node store of a message list control. It binds the list to one holder
// (as the holder's viewer), owns the grouping root of the current thread-by
// mode, keeps fills back while the holder lock is held, moves the focus on
// request (next unread, previous flagged ...), answers what is selected and
// tells its owner through events when counts, filter or holder changed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/treeview/xtv_nodes.h"
#include "msglist/holders/msglist_holder.h"
#include "msglist/model/ml_drag_drop.h"
#include "msglist/model/ml_items.h"

class TMailFolder;
class TMailMessage;
class TViewModeThreading;

enum TMLGetSelectionOption : std::uint8_t {
  mlsForceCurrent = 1,
  mlsNoGroups = 2,
  mlsWarnAboutGroups = 4,
  mlsCurrentFirst = 8,
};
using TMLGetSelectionOptions = std::uint8_t;

// Raised by GetSelection with mlsWarnAboutGroups when a collapsed group is selected.
struct EXMLMsgGroupFound {};

class TXTMessages : public TXTVNodes,
                    public IMsgListViewer,
                    public IMsgListRootHost,
                    public IMsgListSelectionSource {
public:
  TXTMessages();
  ~TXTMessages() override;
  const char *ClassName() const override { return "TXTMessages"; }

  // The control the roots talk to (nullptr: none yet).
  void SetListView(IMsgListView *V) { fListView = V; }

  // Holder.
  TMsgListHolder *Holder() const { return fHolder; }
  void SetHolder(TMsgListHolder *V);
  void SetHolderEx(TMsgListHolder *V, TViewMode *VMode);
  // Shows V with the messages selected now still selected and focused, once
  // V lists them (a companion holder that shows deleted messages too lists
  // the same messages, often only after its own load).
  void SetHolderKeepingSelection(TMsgListHolder *V);
  void LockHolder() { ++fHolderLocked; }
  void UnlockHolder();
  bool ForceSummaryView() { return fHolder && fHolder->ForceSummaryView(); }

  // View modes: the parts of a view mode that the node store applies.
  TViewMode *ViewMode() const { return fViewMode; }
  void SetViewMode(TViewMode *V);
  bool AutoViewMode() const { return fAutoViewMode; }
  void SetAutoViewMode(bool V);
  std::int32_t ViewTag() const { return fViewTag; }
  void SetViewTag(std::int32_t V) { fViewTag = V; }
  void ApplyViewMode(TViewMode *V, bool VMChanging);
  void GetViewModeData(TViewMode &VM);
  void CheckHolderViewMode();
  // Saves the list's changes into the view mode applied, as when the list leaves it.
  void StoreViewModeChanges() { CheckupViewMode(nullptr); }

  // Grouping.
  std::int32_t Threading() const { return fThreading; }
  void SetThreading(std::int32_t V);
  bool GroupDate() const { return fMsgs && fMsgs->DateGroups(); }
  void SetGroupDate(bool V);
  bool ExpandAllThreads() const { return fExpandAllThreads; }
  void SetExpandAllThreads(bool V);
  TMsgListRoot *Root() const { return fMsgs.get(); }

  // Filters and sorting.
  TXTMLFilter *GetFilter() const { return fMsgs->Filter(); }
  void SetFilter(TXTMLFilter *F) { fMsgs->SetFilterEx(F, true, true); }
  void AddFilter(TXTMLFilter *F, bool KeepSelected) { fMsgs->AddFilter(F, KeepSelected); }
  void RemoveFilterLayers(TFilterLayers Layers) { fMsgs->RemoveFilterLayer(Layers); }
  void SetSorting(const TXTIntegerArray &V);
  void SetSortDir(bool Descending);
  std::int32_t MainSortIndex() const;

  // Focus moves: the node focused, or -1 (-11: the message has no node).
  std::int32_t FocusOn(std::int32_t Mode, bool AExcludeCurrent, bool KeepMove);
  std::int32_t FocusMessage(std::int32_t AMsgIndex, std::uint32_t ABaseUID, TMailFolder *AFolder,
                            const std::string &MsgID);
  TMailMessage *FindMessage(std::int32_t AMsgIndex, std::uint32_t ABaseUID, TMailFolder *AFolder,
                            const std::string &MsgID);
  // Keeps unread rows next to the focused one in view: scrolls so that the
  // farthest of the nearby unread rows on the side with the newest one shows.
  void CheckVisibleUnread();

  // Selections.
  std::vector<TMailMessage *> &GetSelection(std::vector<TMailMessage *> &AList, TMLGetSelectionOptions Options);
  TMailMessage *GetFirstSelectedMessage(bool ForceCurrent);
  TMailMessage *GetFirstSelectedMessageEx(bool ForceCurrent, bool CheckGroups, bool &HasGroups);
  std::vector<TMailMessage *> &GetCurrentThread(std::vector<TMailMessage *> &AList, std::int32_t ForceRoot,
                                                bool GoUp);
  TMailMessage *CurrentMessage() const;
  TMailMessage *GetIdxMsg(std::int32_t Index) { return fMsgs->GetIdxMsg(Index); }
  std::int32_t MessageCount() const { return fMsgs->MessageCount(); }
  std::int32_t MessagesTotal() const { return fMsgs ? fMsgs->MsgsTotal() : 0; }
  std::int32_t MessagesShown() const { return fMsgs ? fMsgs->MsgsShown() : 0; }

  // IMsgListViewer.
  void MLVMessagesAdded(TMsgListHolder *AHolder, const TMsgList &L, bool DisableRefill) override;
  void MLVMessagesDeleted(TMsgListHolder *AHolder, T64HashTable &L) override;
  void MLVMessagesChanged(TMsgListHolder *AHolder, T64HashTable &L) override;
  void MLVMessagesReplaced(TMsgListHolder *AHolder, T64HashTable &L) override;
  void MLVInvalidateMsg(TMsgListHolder *AHolder, TMailFolder *AFolder, std::int32_t AIndex) override;
  void MLVRefill(TMsgListHolder *AHolder) override;
  void MLVClear(TMsgListHolder *AHolder) override;
  void MLVInvalidate() override;
  void MLVHolderDestroyed(TMsgListHolder *AHolder) override;
  void MLVHolderEmpty(TMsgListHolder *AHolder);

  // IMsgListRootHost.
  TXTVNodes &Nodes() override { return *this; }
  IMsgListView *View() override { return fListView; }
  bool HolderLocked() override { return fHolderLocked > 0; }
  void FillOwed() override { fFillNeeded = true; }
  void PerformPendingFocus() override;
  int AttachColumnMode() override;

  // TXTVNodes.
  void SelectionChanged() override;
  // A drag of the selected messages (false without a selection).
  bool StartDrag() override;
  void ControlTopRowSpecial() override { CheckVisibleUnread(); }

  // IMsgListSelectionSource: the data of this list's drags.
  std::vector<TMailMessage *> GetSelectedMessages() override;

  // Starts a timer of the control: 120 runs ControlTopRowSpecial, 10 repeats
  // the focus notice (the control sets it; unset: no timers).
  std::function<void(std::uint32_t ID, std::uint32_t Interval)> StartControlTimer;
  static constexpr std::uint32_t kTopRowTimer = 120, kFocusTimer = 10;

  using TNotify = std::function<void(TXTMessages *)>;
  TNotify OnSelectionChange, OnListEmpty, OnHolderChanged, OnFilterChanged, OnCountsChanged, OnMsgsChanged;
  std::function<void(TXTMessages *, T64HashTable &)> OnMessagesDeleted;
  std::function<void(TXTMessages *, TViewMode *)> OnViewModeSet;
  // Asked before a changed custom view mode is saved; the text names the changes.
  std::function<bool(const std::u16string &)> AskSaveViewMode;
  // Where the preference for saving changed custom view modes comes from (1 never, 2 always, else ask).
  std::function<int()> SaveChangedViewModes;

private:
  struct TFocusRequest {
    bool Valid = false;
    std::int32_t Direction = 0;
    TMailFolder *Folder = nullptr;
    std::int32_t Idx = 0;
    std::uint32_t BaseUID = 0;
    std::string MsgID;
  };
  // Holds fills back for a scope.
  struct TLock {
    explicit TLock(TXTMessages &M) : Owner(M) { Owner.LockHolder(); }
    ~TLock() { Owner.UnlockHolder(); }
    TXTMessages &Owner;
  };

  // A selection by message keys waiting for its messages to be listed.
  struct TWaitingSelection {
    bool Valid = false;
    TMsgListHolder *Holder = nullptr;
    std::int64_t Focused = 0, Top = 0;
    std::vector<std::int64_t> Selected;
  };
  // Selects the waiting selection's messages once the holder lists any of them.
  void ApplyWaitingSelection();
  // The column set of the control that shows the list (nullptr without one).
  TXTVColumns *ListColumns() const;
  void ConnectRoot();
  void SwitchRoot(std::int32_t Value);
  void SwitchViewMode(TViewMode *VM);
  void CheckupViewMode(TViewMode *V);
  // The columns and sorting of a view mode's threading set-up become the list's.
  void ApplyThreadingSorting(TViewModeThreading *T);
  // Whether VM differs from the list's state; Msg gets one line per difference.
  bool ViewModeChanged(TViewMode &VM, std::u16string &Msg);
  std::int32_t Focus(std::int32_t Node);
  std::int32_t SelectedRows() const { return SelCount(); }

  // Frees the root a change of root left (see SwitchRoot).
  void FreeRetiredRoot();

  std::unique_ptr<TMsgListRoot> fMsgs;
  // The root a change of root replaced: its rows are freed once the new
  // root's list has been painted (a posted message), not while the user waits.
  std::unique_ptr<TMsgListRoot> fRetiredRoot;
  std::uintptr_t fRetireTarget = 0;
  IMsgListView *fListView = nullptr;
  std::int32_t fThreading = 1;
  bool fExpandAllThreads = false;
  TMsgListHolder *fHolder = nullptr;
  TMsgListHolder *fVMHolder = nullptr;
  TViewMode *fViewMode = nullptr;
  TViewMode *fLastChangedVM = nullptr;
  bool fAutoViewMode = true;
  std::int32_t fViewTag = 0;
  std::int32_t fHolderLocked = 0;
  bool fFillNeeded = false;
  std::unique_ptr<TObject> fUnlockSaver;
  TFocusRequest fFocusMsg;
  TWaitingSelection fWaitSel;
  std::unique_ptr<TXTMsgListDropSource> fDropSource;
  bool fDestroying = false;
};
