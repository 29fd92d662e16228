/*
 * Connects a message holder, a view mode and the tree of rows that shows them. The rows come from
 * a root object, fMsgs, made for one threading; changing the threading replaces the root and
 * carries filter, sorting and selection over. The holder reports changes through the MLV methods,
 * which pass them to the root and then raise the list's events. Selections and focus requests that
 * cannot be met yet wait in fWaitSel and fFocusMsg until messages arrive. Rows found by key must
 * be checked against the tree before their node is used.
 */
#include "msglist/list/xt_messages.h"

#include <algorithm>
#include <unordered_set>

#include "config/config_db_items.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msglist/list/ml_columns.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

// The selection across a fill or a change of root: the keys of the selected
// messages and of the focused one.
TMsgListItem *RowOf(TObject *Data) { return dynamic_cast<TMsgListItem *>(Data); }

// The message that frees a retired root.
constexpr std::uint32_t kMsgFreeRetiredRoot = 0x0400 + 1;

}  // namespace

// The list starts with the root of threading 1, so fMsgs can be used from here on without a null
// check.
TXTMessages::TXTMessages() {
  fMsgs = CreateMsgListRoot(1, this);
  fThreading = fMsgs->ThreadingID();
  ConnectRoot();
}

TXTMessages::~TXTMessages() {
  // Set first: it keeps SetHolder from passing the change on to the root and to OnHolderChanged,
  // and MLVClear from touching the root.
  fDestroying = true;
  fMsgs->DetachHost();
  SetHolder(nullptr);
  // The root goes only after SetHolder, which may still read its sorting and date grouping to save
  // a changed view mode.
  fMsgs.reset();
  FreeRetiredRoot();
  // The target's handler captures this object, so the target must not outlive it.
  if (fRetireTarget) DeallocateMessageTarget(fRetireTarget);
  Clear();
}

void TXTMessages::FreeRetiredRoot() { fRetiredRoot.reset(); }

// The callbacks belong to a root, so each new root needs them again. They look up the list's own
// events when called, so handlers assigned later work as well.
void TXTMessages::ConnectRoot() {
  fMsgs->OnFilterChanged = [this](TMsgListRoot *) {
    if (OnFilterChanged) OnFilterChanged(this);
  };
  fMsgs->OnMsgCountsChanged = [this](TMsgListRoot *) {
    if (OnCountsChanged) OnCountsChanged(this);
  };
}

// ---- holder ----

void TXTMessages::SetHolder(TMsgListHolder *V) {
  // A waiting focus request is dropped even when the holder stays the same.
  fFocusMsg.Valid = false;
  if (V == fHolder) return;
  // A selection waiting for a former holder ends here, which is why SetHolderKeepingSelection
  // stores its own only after this call.
  fWaitSel.Valid = false;
  // Changes to the outgoing view mode are saved through fVMHolder, so it must name the old holder
  // until the switch below is done.
  fVMHolder = fHolder;
  {
    TLock lock(*this);
    if (auto *cols = dynamic_cast<TMsgListColumns *>(ListColumns())) {
      TMailFolder *f = V ? V->AssociatedFolder() : nullptr;
      cols->IsOutbox = f && f->User && f->User->Outbox == f;
    }
    // In automatic mode the new holder's default is taken. Without a holder, or with a mode chosen
    // by hand, the current one stays, but when the holder goes its changes are still saved.
    TViewMode *vm = fAutoViewMode && V ? V->GetDefaultViewMode(fViewTag) : fViewMode;
    if (vm != fViewMode)
      SwitchViewMode(vm);
    else if (!V)
      CheckupViewMode(nullptr);
    if (fHolder) fHolder->UnregisterViewer(this);
    fVMHolder = fHolder = V;
    fLastChangedVM = nullptr;
    if (fHolder) fHolder->RegisterViewer(this);
  }
  // The root hears of the holder last, when the view mode's threading, sorting and filter are
  // already in place.
  if (fMsgs && !fDestroying) fMsgs->SetHolder(V);
  if (OnHolderChanged && !fDestroying) OnHolderChanged(this);
}

// For the current holder only the view mode changes, and a null VMode means back to the automatic
// one. For a new holder a null VMode leaves the automatic setting as it is.
void TXTMessages::SetHolderEx(TMsgListHolder *V, TViewMode *VMode) {
  if (V == fHolder) {
    if (VMode)
      SetViewMode(VMode);
    else
      SetAutoViewMode(true);
    return;
  }
  TLock lock(*this);
  // Comes before SetHolder: choosing another mode turns the automatic one off, so the holder's
  // default does not replace it.
  if (VMode) SetViewMode(VMode);
  SetHolder(V);
}

void TXTMessages::SetHolderKeepingSelection(TMsgListHolder *V) {
  if (V == fHolder) return;
  TWaitingSelection w;
  w.Valid = true;
  w.Holder = V;
  // Messages are noted by key, not by node or row, because neither survives the change of holder.
  ForEachSelectedEx(true, [&](TObject *, std::int32_t, TObject *Data, bool &) {
    if (TMsgListItem *r = RowOf(Data))
      if (TMailMessage *m = r->GetMessage()) w.Selected.push_back(MsgListKey(m));
  });
  w.Focused = MsgListKey(CurrentMessage());
  if (fListView && fListView->TopRow() >= 0 && fListView->TopRow() < VisibleCount())
    if (TMsgListItem *r = RowOf(GetData(GetVisibleItem(fListView->TopRow())))) w.Top = MsgListKey(r->GetMessage());
  SetHolder(V);
  // Kept even if the new holder has no messages yet; MLVMessagesAdded and PerformPendingFocus try
  // again later.
  fWaitSel = std::move(w);
  ApplyWaitingSelection();
}

void TXTMessages::ApplyWaitingSelection() {
  if (!fWaitSel.Valid) return;
  // The selection was meant for one holder and is worthless for another.
  if (fWaitSel.Holder != fHolder) {
    fWaitSel.Valid = false;
    return;
  }
  // Gives 0 for key 0, for an unknown message and for a row that is not in the tree. The node
  // number alone proves nothing, since the node may by now carry other data.
  auto nodeOf = [this](std::int64_t Key) -> std::int32_t {
    TMsgListItem *r = Key ? fMsgs->FindMessage64(Key) : nullptr;
    return r && GetValid(r->Node) && GetData(r->Node) == r ? r->Node : 0;
  };
  std::vector<std::int32_t> selected;
  for (std::int64_t k : fWaitSel.Selected)
    if (const std::int32_t n = nodeOf(k)) selected.push_back(n);
  const std::int32_t focused = nodeOf(fWaitSel.Focused);
  // Nothing listed yet: the holder's list is still to come.
  if (selected.empty() && !focused && MessageCount() == 0) return;
  const TWaitingSelection w = std::move(fWaitSel);
  // Moving does not clear the Valid flag, so this reset is what ends the wait. It comes before
  // Focus so that a call arriving from there does not apply the selection twice.
  fWaitSel = {};
  if (selected.empty() && !focused) return;
  if (const std::int32_t top = nodeOf(w.Top); top && fListView) fListView->SetTopRow(VisibleIndex(top));
  // Focusing through the control may clear the selection, so the other rows are selected
  // afterwards. If the focused message is gone, the first selected one takes its place.
  Focus(focused ? focused : selected.front());
  for (std::int32_t n : selected) SetSelected(n, true);
}

// Only the last unlock fills the list, and only if a fill was asked for in the meantime. A
// selection that SwitchRoot put aside during the lock is restored after that fill, when its rows
// exist.
void TXTMessages::UnlockHolder() {
  if (--fHolderLocked > 0 || !fFillNeeded) return;
  fFillNeeded = false;
  fMsgs->FillItems(true, false);
  if (fUnlockSaver) {
    std::unique_ptr<TObject> saved = std::move(fUnlockSaver);
    RestoreSelection(saved.get(), fMsgs.get());
  }
}

// ---- view modes ----

void TXTMessages::SwitchViewMode(TViewMode *VM) {
  // Must run while fViewMode is still the old mode and the list still shows its state;
  // ApplyViewMode overwrites that state.
  CheckupViewMode(VM);
  fViewMode = VM;
  ApplyViewMode(VM, true);
  if (OnViewModeSet) OnViewModeSet(this, VM);
}

void TXTMessages::SetViewMode(TViewMode *V) {
  if (V == fViewMode) return;
  // A mode chosen by hand ends the automatic one, so the next holder will not replace it.
  fAutoViewMode = false;
  SwitchViewMode(V);
}

void TXTMessages::SetAutoViewMode(bool V) {
  if (V == fAutoViewMode) return;
  fAutoViewMode = V;
  if (V && fHolder) {
    TViewMode *vm = fHolder->GetDefaultViewMode(fViewTag);
    if (vm != fViewMode) SwitchViewMode(vm);
  }
}

// Returns the list to the holder's default and turns automatic mode on again if the current mode
// differs from it.
void TXTMessages::CheckHolderViewMode() {
  if (!fHolder) return;
  TViewMode *vm = fHolder->GetDefaultViewMode(fViewTag);
  if (vm == fViewMode) return;
  fAutoViewMode = true;
  SwitchViewMode(vm);
}

// Compares the list as it stands with VM and changes neither. Msg gets a line for the threading,
// the date grouping and the number of columns; other differences in columns or sorting only make
// the result true.
bool TXTMessages::ViewModeChanged(TViewMode &VM, std::u16string &Msg) {
  bool changed = false;
  auto line = [&](const std::string &S) { Msg += Utf8ToUtf16(S + "\r\n"); };
  if (VM.ThreadBy() != fThreading) {
    changed = true;
    line("Old threading: " + std::to_string(VM.ThreadBy()) + ", New threading: " + std::to_string(fThreading));
  }
  if (VM.GroupDate() != GroupDate()) {
    changed = true;
    line("Old DATE threading: " + std::to_string(VM.GroupDate() ? 1 : 0) +
         ",  New Date threading: " + std::to_string(GroupDate() ? 1 : 0));
  }
  // Columns and sorting are stored per threading, so the comparison uses the entry of the
  // threading that VM names.
  TViewModeThreading *t = VM.GetThreading(VM.ThreadBy());
  // The column layout against the current threading's (not while the summary view is forced).
  TXTVColumns *cols = ListColumns();
  auto *mlCols = dynamic_cast<TMsgListColumns *>(cols);
  if (t && cols && !(mlCols && mlCols->ForcedSingleColumn())) {
    TXTIntegerArray idx, widths;
    cols->GetBulkColumns(idx, widths);
    const int count = t->ColCount();
    if (count == static_cast<int>(idx.size())) {
      for (int i = 0; i < count; ++i) {
        TViewModeColumn *c = t->GetColumn(i);
        if (c->Idx() != idx[static_cast<std::size_t>(i)] || c->Width() != widths[static_cast<std::size_t>(i)])
          changed = true;
      }
    } else {
      changed = true;
      line("Old COLUMN count: " + std::to_string(count) + ",  New count: " + std::to_string(idx.size()));
    }
  }
  // The sorting against the current threading's.
  const TXTIntegerArray &s = fMsgs->Sorting();
  // Several sort keys are stored as a list, a single one in SortBy with a list count of 0. A
  // sorting of {-6} thus matches SortBy -6 with no sort columns, while {6, -2} needs a count of 2.
  if (t && s.size() > 1) {
    if (static_cast<std::size_t>(t->SortColumnCount()) != s.size())
      changed = true;
    else
      for (std::size_t i = 0; i < s.size(); ++i)
        if (t->GetSortColumn(static_cast<int>(i)) != s[i]) changed = true;
  } else if (t) {
    if (t->SortColumnCount() != 0) changed = true;
    if (t->SortBy() != (s.empty() ? 0 : s[0])) changed = true;
  }
  return changed;
}

// The counterpart of ApplyViewMode: writes the list's state into VM. Columns and sorting go to the
// entry of the current threading, and entries of other threadings stay as they were.
void TXTMessages::GetViewModeData(TViewMode &VM) {
  VM.SetThreadBy(fThreading);
  VM.SetGroupDate(GroupDate());
  VM.SetExpandAllThreads(fExpandAllThreads);
  TViewModeThreading *t = VM.GetThreading(fThreading);
  if (!t) return;
  TXTVColumns *cols = ListColumns();
  auto *mlCols = dynamic_cast<TMsgListColumns *>(cols);
  if (cols && !(mlCols && mlCols->ForcedSingleColumn())) {
    // In the summary view these are the columns it keeps for the columns view.
    TXTIntegerArray idx, widths;
    cols->GetBulkColumns(idx, widths);
    // Columns beyond kMaxColumns are not stored.
    const int count = std::min<int>(static_cast<int>(idx.size()), TViewModeThreading::kMaxColumns);
    t->SetColCount(count);
    for (int i = 0; i < count; ++i) {
      TViewModeColumn *c = t->GetColumn(i);
      c->SetIdx(idx[static_cast<std::size_t>(i)]);
      c->SetWidth(widths[static_cast<std::size_t>(i)]);
    }
  }
  const TXTIntegerArray &s = fMsgs->Sorting();
  if (s.size() > 1) {
    t->SetSortColumnCount(static_cast<int>(s.size()));
    for (std::size_t i = 0; i < s.size(); ++i) t->SetSortColumn(static_cast<int>(i), s[i]);
  } else {
    // The count must be cleared, because ApplyThreadingSorting prefers stored sort columns to
    // SortBy and would bring old keys back.
    t->SetSortColumnCount(0);
    t->SetSortBy(s.empty() ? 0 : s[0]);
  }
}

// Saves what was changed in the outgoing view mode. A mode that is not custom is saved without a
// question. For a custom one the preference decides: 1 drops the changes, 2 saves them, anything
// else asks, and without a handler to ask nothing is saved.
void TXTMessages::CheckupViewMode(TViewMode *V) {
  if (V == fViewMode || !fViewMode) return;
  std::u16string msg;
  const bool reported = ViewModeChanged(*fViewMode, msg);
  // A mode remembered in fLastChangedVM passes even when no difference shows now.
  if (fLastChangedVM != fViewMode && !reported) return;
  if (fViewMode->IsCustom()) {
    if (!reported) return;
    const int pref = SaveChangedViewModes ? SaveChangedViewModes() : 0;
    if (pref == 1) return;
    if (pref != 2 && !(AskSaveViewMode && AskSaveViewMode(msg))) return;
  }
  GetViewModeData(*fViewMode);
  if (fVMHolder) fVMHolder->UpdateViewMode(fViewTag, *fViewMode);
}

void TXTMessages::ApplyViewMode(TViewMode *V, bool VMChanging) {
  if (!V) return;
  std::u16string msg;
  // The comparison has to come before the mode is applied, as the list would match it afterwards.
  // During a change of mode it is skipped, since the list then still shows the previous one.
  fLastChangedVM = VMChanging || !ViewModeChanged(*V, msg) ? nullptr : V;
  TLock lock(*this);
  // The root comes first, because the settings that follow are made on fMsgs.
  SwitchRoot(V->ThreadBy());
  fMsgs->NewThreadSorting = V->NewThreadSorting();
  SetGroupDate(V->GroupDate());
  SetExpandAllThreads(V->ExpandAllThreads());
  // Only the layer of the view mode is replaced; filters on other layers stay.
  fMsgs->RemoveFilterLayer(TFilterLayers{flViewMode});
  if (V->UseFilter()) {
    auto *f = new TXTMLAdvFilter(V->FilterText());
    f->Layer = flViewMode;
    fMsgs->AddFilter(f, true);
  }
  // Comes after the root switch, which carries the old sorting over; this puts the threading's own
  // columns and sort keys in its place.
  ApplyThreadingSorting(V->GetThreading(V->ThreadBy()));
}

void TXTMessages::ApplyThreadingSorting(TViewModeThreading *T) {
  if (!T) return;
  // Its columns (a set-up without columns leaves the list's as they are).
  if (TXTVColumns *cols = ListColumns(); cols && T->ColCount() > 0) {
    TXTIntegerArray idx, widths;
    for (int i = 0; i < T->ColCount(); ++i) {
      TViewModeColumn *c = T->GetColumn(i);
      idx.push_back(c->Idx());
      widths.push_back(c->Width());
    }
    cols->SetBulkColumns(idx, widths);
  }
  // Its sort keys without the empty ones, else its one sort column.
  TXTIntegerArray sorting;
  for (int i = 0; i < T->SortColumnCount(); ++i)
    if (const int k = T->GetSortColumn(i)) sorting.push_back(k);
  if (sorting.empty()) sorting.push_back(T->SortBy());
  SetSorting(sorting);
}

// ---- grouping, sorting ----

void TXTMessages::SwitchRoot(std::int32_t Value) {
  if (fMsgs->ThreadingID() == Value) return;
  fThreading = Value;
  // A value outside the known threadings leaves the current root in place.
  if (Value < 0 || Value >= TViewMode::kThreadingCount) return;
  std::unique_ptr<TMsgListRoot> root = CreateMsgListRoot(Value, this);
  root->SetDateGroupsEx(fMsgs->DateGroups(), false);
  // Taken while the nodes still carry the old rows; after Clear there would be nothing left to
  // save.
  std::unique_ptr<TObject> keeper = SaveSelection(fMsgs.get());
  TXTMLFilter *filter = fMsgs->Filter();
  const TXTIntegerArray sorting = fMsgs->Sorting();
  {
    TLock lock(*this);
    // The filter chain passes to the new root; the old one must not free it.
    fMsgs->SetFilterEx(nullptr, false, false);
    fMsgs->DetachHost();
    // The nodes carry the old root's rows, which go with it: a fill of the
    // new root must not find them (its own selection keeping walks the nodes).
    Clear();
    // The old root's rows (one per message) are many: they go after the new
    // root's first paint. A root retired earlier and not yet freed goes now.
    FreeRetiredRoot();
    fRetiredRoot = std::move(fMsgs);
    fMsgs = std::move(root);
    // The delayed freeing needs the main thread's message loop. On another thread, or if posting
    // fails, the old root is freed at once. A message left from an earlier switch frees whichever
    // root is retired by then, or nothing.
    if (IsMainThread()) {
      if (!fRetireTarget)
        fRetireTarget = AllocateMessageTarget([this](TWindowMessage &) -> LRESULT {
          FreeRetiredRoot();
          return 0;
        });
      if (!PostMessage(fRetireTarget, kMsgFreeRetiredRoot, 0, 0)) FreeRetiredRoot();
    } else {
      FreeRetiredRoot();
    }
    ConnectRoot();
    fMsgs->SetSorting(sorting);
    fMsgs->SetExpandAllThreads(fExpandAllThreads);
    fMsgs->SetFilterEx(filter, true, true);
    // The holder last: its fill, under the sorting, expansion and filter
    // set above, is the new root's only one.
    fMsgs->SetHolder(fHolder);
  }
  // While the holder is locked the selection goes to UnlockHolder, which restores it after its own
  // fill.
  if (fHolderLocked > 0)
    fUnlockSaver = std::move(keeper);
  else
    RestoreSelection(keeper.get(), fMsgs.get());
}

void TXTMessages::SetThreading(std::int32_t V) {
  if (fMsgs->ThreadingID() == V) return;
  TLock lock(*this);
  SwitchRoot(V);
  // Besides the grouping, the columns and sort keys that the view mode stores for this threading
  // are applied. SwitchRoot alone keeps the previous ones.
  if (fViewMode) ApplyThreadingSorting(fViewMode->GetThreading(V));
}

void TXTMessages::SetGroupDate(bool V) { fMsgs->SetDateGroups(V); }

void TXTMessages::SetExpandAllThreads(bool V) {
  // Both values are compared, since the root keeps its own copy and may differ from the list's.
  if (V == fExpandAllThreads && V == fMsgs->ExpandAllThreads()) return;
  fExpandAllThreads = V;
  fMsgs->SetExpandAllThreads(V);
}

void TXTMessages::SetSorting(const TXTIntegerArray &V) {
  fMsgs->SetSorting(V);
  // The header's arrows and the sorted column's tint show it too.
  if (TXTVColumns *cols = ListColumns()) cols->SetSortingSilent(V);
}

// Gives nullptr while no control is attached, so callers have to check.
TXTVColumns *TXTMessages::ListColumns() const {
  TXTVControl *view = TXTVNodes::View();
  return view ? view->Columns() : nullptr;
}

int TXTMessages::AttachColumnMode() {
  auto *cols = dynamic_cast<TMsgListColumns *>(ListColumns());
  return cols ? cols->AttachColumnMode() : 0;
}

void TXTMessages::SetSortDir(bool Descending) {
  TXTIntegerArray s = fMsgs->Sorting();
  // The sign of a key is its direction, negative for descending, and the size names the column.
  // Going descending turns {6, -2} into {-6, -2}, ascending into {6, 2}.
  for (auto &k : s) k = Descending ? -std::abs(k) : std::abs(k);
  SetSorting(s);
}

std::int32_t TXTMessages::MainSortIndex() const {
  const TXTIntegerArray &s = fMsgs->Sorting();
  return s.empty() ? 0 : s[0];
}

// ---- selection keeping ----

void TXTMessages::SelectionChanged() {
  if (!OnSelectionChange) return;
  try {
    OnSelectionChange(this);
  } catch (...) {
    // A handler's failure must not break the control's selection handling.
  }
}

// ---- viewer callbacks ----

void TXTMessages::MLVMessagesAdded(TMsgListHolder *, const TMsgList &L, bool DisableRefill) {
  // The counts are taken before the root changes, so that OnCountsChanged is raised only if one of
  // them differs afterwards.
  const std::int32_t total = MessagesTotal(), shown = MessagesShown(), sel = SelectedRows();
  fMsgs->MessagesAdded(L, DisableRefill);
  if ((total != MessagesTotal() || shown != MessagesShown() || sel != SelectedRows()) && OnCountsChanged)
    OnCountsChanged(this);
  // The messages a waiting selection needs may have just arrived.
  ApplyWaitingSelection();
  if (StartControlTimer) StartControlTimer(kTopRowTimer, 300);
}

void TXTMessages::MLVMessagesDeleted(TMsgListHolder *AHolder, T64HashTable &L) {
  const std::int32_t total = MessagesTotal(), shown = MessagesShown(), sel = SelectedRows();
  fMsgs->MessagesDeleted(L);
  // The viewer follows the row that is focused now.
  if (StartControlTimer) StartControlTimer(kFocusTimer, 50);
  if (fMsgs->GetCount() == 0) MLVHolderEmpty(AHolder);
  if (OnMessagesDeleted) OnMessagesDeleted(this, L);
  if ((total != MessagesTotal() || shown != MessagesShown() || sel != SelectedRows()) && OnCountsChanged)
    OnCountsChanged(this);
}

void TXTMessages::MLVMessagesChanged(TMsgListHolder *, T64HashTable &L) {
  if (fListView) {
    // One changed message costs a repaint of its row and parents, or a new height if that differs.
    // For any other number, totals and heights are dropped as a whole and the entire control is
    // repainted.
    if (L.Count() == 1) {
      if (TMsgListItem *r = fMsgs->FindMessage64(L.GetHash(0)))
        if (GetValid(r->Node) && GetData(r->Node) == r) {
          const int h = GetItemHeight(r);
          if (h == GetHeight(r->Node))
            r->InvalidateWithParents(*this, fListView);
          else
            SetHeight(r->Node, h);
        }
    } else {
      fMsgs->InvalidateTotals();
      InvalidateHeights();
      fListView->Invalidate();
    }
  }
  if (OnMsgsChanged) OnMsgsChanged(this);
}

// Whether the focused row is affected is found out before the root handles the replacement, since
// the keys are looked up among its present rows.
void TXTMessages::MLVMessagesReplaced(TMsgListHolder *, T64HashTable &L) {
  bool focusedHit = false;
  TObject *focused = GetData(SelectedItem());
  for (int i = 0; i < L.Count() && focused; ++i)
    if (TMsgListItem *r = fMsgs->FindMessage64(L.GetHash(i)))
      if (r == focused) focusedHit = true;
  if (fListView) fListView->Invalidate();
  fMsgs->MessagesReplaced(L);
  // The viewer reloads the replaced message through the control's row-select event.
  if (focusedHit && OnRowSelect) OnRowSelect(this);
}

void TXTMessages::MLVInvalidateMsg(TMsgListHolder *, TMailFolder *AFolder, std::int32_t AIndex) {
  if (!fListView) return;
  const std::int32_t top = fListView->TopRow();
  // Only rows in view are searched, as others need no repaint. With top row 10, 20 rows in view
  // and 25 visible rows, these are rows 10 to 24.
  const std::int32_t last = std::min(VisibleCount(), top + fListView->RowsInView());
  for (std::int32_t row = top; row < last; ++row) {
    const std::int32_t n = GetVisibleItem(row);
    TMsgListItem *r = RowOf(GetData(n));
    TMailMessage *m = r ? r->GetMessage() : nullptr;
    if (m && m->Folder == AFolder && m->BaseIdx == AIndex) {
      m->ResetAll();
      fListView->InvalidateItem(n);
      return;
    }
  }
}

void TXTMessages::MLVRefill(TMsgListHolder *AHolder) {
  fMsgs->FillItems(true, false);
  if (fMsgs->GetCount() == 0) MLVHolderEmpty(AHolder);
}

void TXTMessages::MLVClear(TMsgListHolder *) {
  // During destruction the root has been detached or is already gone.
  if (!fDestroying) fMsgs->Clear();
}

void TXTMessages::MLVInvalidate() {
  if (fListView) fListView->Invalidate();
}

void TXTMessages::MLVHolderDestroyed(TMsgListHolder *AHolder) {
  // The view mode the holder gave may live in what it showed (a folder's own
  // set-up goes with its folder): the list keeps its changes in it now and
  // then lets go of it, so that the next holder's view mode replaces nothing.
  const bool fromHolder = AHolder == fHolder && fAutoViewMode;
  SetHolder(nullptr);
  if (!fromHolder) return;
  fViewMode = nullptr;
  fLastChangedVM = nullptr;
}

void TXTMessages::MLVHolderEmpty(TMsgListHolder *) {
  if (OnListEmpty) OnListEmpty(this);
}

// ---- focus ----

std::int32_t TXTMessages::Focus(std::int32_t Node) {
  // Through the control the node becomes the only selected one; without a control only the focused
  // node is set.
  if (fListView)
    fListView->SetSelectedEx(Node, true, false);
  else
    SetSelectedItem(Node);
  return Node;
}

// Moves the focus by Mode and returns the node, or -1 if there is none to go to. Modes 0 and 1
// step to a neighbour, 2 and 3 look for unread, 6 and 7 for flagged, 8 and 9 for the same colour
// group, forward and then back. Modes 12 to 15 start from the first row instead of the focused
// one. With an empty list and KeepMove the request waits for PerformPendingFocus.
std::int32_t TXTMessages::FocusOn(std::int32_t Mode, bool AExcludeCurrent, bool KeepMove) {
  if (VisibleCount() == 0) {
    if (KeepMove) {
      fFocusMsg = {};
      fFocusMsg.Valid = true;
      fFocusMsg.Direction = Mode;
    }
    return -1;
  }
  const std::int32_t focused = SelectedItem();
  const std::int32_t vi = GetValid(focused) && GetVisible(focused) ? VisibleIndex(focused) : -1;
  const bool onLast = vi == VisibleCount() - 1, onFirst = vi == 0;
  // Node numbers in the walk are above 0, so 0 excludes nothing.
  const std::int32_t exclude = Mode < 12 && AExcludeCurrent ? focused : 0;
  TMsgListItem *cur = RowOf(GetData(focused));
  const std::uint32_t group = cur && cur->GetMessage() ? cur->GetColorGroup() : 0;

  std::function<bool(TMsgListItem *)> accept;
  auto any = [](TMsgListItem *) { return true; };
  auto unread = [](TMsgListItem *R) { return R && R->GetMessage() && R->GetMessage()->Unread(); };
  auto flagged = [](TMsgListItem *R) { return R && R->GetMessage() && R->GetMessage()->Flagged(); };
  auto sameGroup = [group](TMsgListItem *R) { return R && R->GetMessage() && R->GetColorGroup() == group; };
  std::int32_t start = focused;
  bool back = false, fromNext = true;
  switch (Mode) {
    // Modes 0 and 1 stop at the ends instead of wrapping round.
    case 0: if (onLast) return -1; accept = any; break;
    case 1: if (onFirst) return -1; accept = any; back = true; break;
    case 2: accept = unread; break;
    case 3: accept = unread; back = true; break;
    case 6: accept = flagged; break;
    case 7: accept = flagged; back = true; break;
    case 8: accept = sameGroup; break;
    case 9: accept = sameGroup; back = true; break;
    // Modes 10 and 11 turn round at an end: 10 goes back from the last row, 11 goes forward from
    // the first.
    case 10: accept = any; back = onLast; break;
    case 11: accept = any; back = !onFirst; break;
    case 12: accept = unread; start = GetVisibleItem(0); fromNext = false; break;
    case 13: accept = unread; start = GetVisibleItem(0); back = true; break;
    case 14: accept = flagged; start = GetVisibleItem(0); break;
    case 15: accept = flagged; start = GetVisibleItem(0); back = true; break;
    default: return -1;
  }
  std::int32_t hit = -1;
  if (back) {
    hit = ForEachFrom(start, true, fromNext, [&](TObject *, std::int32_t Node, TObject *Data, bool &Stop) {
      if (Node != exclude && accept(RowOf(Data))) Stop = true;
    });
  } else {
    // Forward, the walk goes node by node from the start and stops at the
    // first match, wrapping after the last node: a focus near the start (the
    // first unread of a large list) costs a few steps, not the whole tree.
    std::int32_t first = GetValid(start) ? start : NextInTreeOrder(0);
    if (first > 0 && fromNext) first = NextInTreeOrder(first);
    if (first == 0) first = NextInTreeOrder(0);
    for (std::int32_t node = first; node > 0;) {
      if (node != exclude && accept(RowOf(GetData(node)))) {
        hit = node;
        break;
      }
      node = NextInTreeOrder(node);
      if (node == 0) node = NextInTreeOrder(0);
      // Back at the first node tested, so nothing matches. Starting after the focus means the
      // focused node is tested last: with A, B, C and the focus on B the order is C, A, B.
      if (node == first) break;
    }
  }
  if (hit <= 0) return -1;
  return Focus(hit);
}

// Returns the node, or -11 if the message has a row that is not in the tree. An unknown message
// gives -1, and the request waits for PerformPendingFocus.
std::int32_t TXTMessages::FocusMessage(std::int32_t AMsgIndex, std::uint32_t ABaseUID, TMailFolder *AFolder,
                                       const std::string &MsgID) {
  if (TMsgListItem *r = fMsgs->FindMessage(AMsgIndex, ABaseUID, AFolder, MsgID)) {
    if (!GetValid(r->Node) || GetData(r->Node) != r) return -11;
    Focus(r->Node);
    CheckVisibleUnread();
    if (OnRowSelect) OnRowSelect(this);
    return r->Node;
  }
  // The direction 1000 marks a wait for one message; other values are modes of FocusOn.
  fFocusMsg = {true, 1000, AFolder, AMsgIndex, ABaseUID, MsgID};
  return -1;
}

TMailMessage *TXTMessages::FindMessage(std::int32_t AMsgIndex, std::uint32_t ABaseUID, TMailFolder *AFolder,
                                       const std::string &MsgID) {
  TMsgListItem *r = fMsgs->FindMessage(AMsgIndex, ABaseUID, AFolder, MsgID);
  return r ? r->GetMessage() : nullptr;
}

void TXTMessages::PerformPendingFocus() {
  ApplyWaitingSelection();
  if (!fFocusMsg.Valid) return;
  if (fFocusMsg.Direction == 1000) {
    TMsgListItem *r = fMsgs->FindMessage(fFocusMsg.Idx, fFocusMsg.BaseUID, fFocusMsg.Folder, fFocusMsg.MsgID);
    if (!r) return;  // still waiting for the holder's list
    // Cleared before the focus moves, so that a handler calling back in does not repeat the
    // request.
    fFocusMsg.Valid = false;
    if (GetValid(r->Node) && GetData(r->Node) == r) {
      Focus(r->Node);
      if (OnRowSelect) OnRowSelect(this);
    }
    return;
  }
  // The move stays pending until there is at least one visible row.
  if (VisibleCount() == 0) return;
  fFocusMsg.Valid = false;
  FocusOn(fFocusMsg.Direction, false, false);
}

// Scrolls so that unread rows near the focused one come into view. The side with the newer unread
// message wins, and the view moves as far as the most distant one found there. Looking at most n -
// 1 rows away keeps the focused row among the n full rows.
void TXTMessages::CheckVisibleUnread() {
  const std::int32_t f = SelectedItem();
  if (!fListView || !GetValid(f) || !GetVisible(f)) return;
  const std::int32_t vi = VisibleIndex(f), count = VisibleCount();
  // Rows are as high as each other, so both counts of full rows are the view's.
  const std::int32_t n = fListView->RowsInView() - 1;
  if (n <= 1) return;
  bool above = false, below = false;
  TDateTime newestAbove = 0, newestBelow = 0;
  std::int32_t farAbove = 0, farBelow = 0;
  for (std::int32_t d = 1; d < n; ++d) {
    for (const bool up : {true, false}) {
      const std::int32_t row = up ? vi - d : vi + d;
      if (row < 0 || row >= count) continue;
      TMsgListItem *r = RowOf(GetData(GetVisibleItem(row)));
      if (!r || r->GetUnreadCount() <= 0) continue;
      const TDateTime t = r->GetTime(10);
      if (up) {
        if (!above || t > newestAbove) newestAbove = t;
        above = true;
        farAbove = d;
      } else {
        if (!below || t > newestBelow) newestBelow = t;
        below = true;
        farBelow = d;
      }
    }
  }
  const std::int32_t top = fListView->TopRow();
  if (above && (!below || newestAbove > newestBelow)) {
    if (vi - farAbove < top) fListView->SetTopRow(vi - farAbove);
  } else if (below && farBelow >= 2) {
    // Puts the farthest unread row on the last full row. With the focus on row 5, the unread row 7
    // further down and n = 10, the new top is 3 and rows 3 to 12 are shown. A shift of a single
    // row is not made.
    const std::int32_t newTop = vi + farBelow - n + 1;
    if (newTop >= top + 2) fListView->SetTopRow(newTop);
  }
}

// ---- selections ----

std::vector<TMailMessage *> TXTMessages::GetSelectedMessages() {
  std::vector<TMailMessage *> list;
  return GetSelection(list, 0);
}

// Returns false with nothing selected. The drop source is made once and reused, so the files of
// the previous drag are cleared first.
bool TXTMessages::StartDrag() {
  if (SelCount() == 0) return false;
  if (!fDropSource) fDropSource = std::make_unique<TXTMsgListDropSource>();
  fDropSource->ClearFiles();
  fDropSource->SetDataComponent(this);
  fDropSource->Execute();
  return true;
}

TMailMessage *TXTMessages::CurrentMessage() const {
  TMsgListItem *r = RowOf(GetData(SelectedItem()));
  return r ? r->GetMessage() : nullptr;
}

// Appends the selected messages to AList. With mlsNoGroups a row gives only its own message;
// otherwise the row decides what it adds. With mlsWarnAboutGroups the walk ends in an exception,
// and messages added before it stay in AList.
std::vector<TMailMessage *> &TXTMessages::GetSelection(std::vector<TMailMessage *> &AList,
                                                        TMLGetSelectionOptions Options) {
  bool duplicates = false;
  ForEachSelectedEx(!(Options & mlsCurrentFirst), [&](TObject *, std::int32_t Node, TObject *Data, bool &) {
    TMsgListItem *r = RowOf(Data);
    if (!r) return;
    if (Options & mlsNoGroups) {
      if (TMailMessage *m = r->GetMessage()) AList.push_back(m);
      return;
    }
    if ((Options & mlsWarnAboutGroups) && r->WillAddGroup(*this, Node)) throw EXMLMsgGroupFound{};
    r->AddSelected(*this, Node, false, AList, duplicates);
  });
  if (duplicates) {
    // Keep the last occurrence of each message.
    std::unordered_set<TMailMessage *> seen;
    std::vector<TMailMessage *> kept;
    // Walking backwards meets the last occurrence first, and the second reversal restores the
    // order: A, B, A, C becomes B, A, C.
    for (auto it = AList.rbegin(); it != AList.rend(); ++it)
      if (seen.insert(*it).second) kept.push_back(*it);
    AList.assign(kept.rbegin(), kept.rend());
  }
  if (AList.empty() && (Options & mlsForceCurrent) && VisibleCount() > 0)
    if (TMailMessage *m = CurrentMessage()) AList.push_back(m);
  return AList;
}

TMailMessage *TXTMessages::GetFirstSelectedMessageEx(bool ForceCurrent, bool CheckGroups, bool &HasGroups) {
  TMailMessage *result = nullptr;
  HasGroups = false;
  ForEachSelectedEx(true, [&](TObject *, std::int32_t, TObject *Data, bool &Stop) {
    TMsgListItem *r = RowOf(Data);
    if (!r) return;
    HasGroups = r->IsGroup();
    if (!result && r->GetMessage()) {
      result = r->GetMessage();
      // With CheckGroups the walk goes on past the first message, because later rows still have to
      // be looked at for groups.
      if (!CheckGroups) Stop = true;
    }
  });
  if (!result && ForceCurrent) result = CurrentMessage();
  return result;
}

TMailMessage *TXTMessages::GetFirstSelectedMessage(bool ForceCurrent) {
  bool groups = false;
  return GetFirstSelectedMessageEx(ForceCurrent, false, groups);
}

// Appends the messages of whole subtrees to AList. ForceRoot, if not negative, gives what is below
// that node. Otherwise the selected rows count: with GoUp the whole thread around each of them,
// without it only what is below them and not the rows themselves.
std::vector<TMailMessage *> &TXTMessages::GetCurrentThread(std::vector<TMailMessage *> &AList,
                                                            std::int32_t ForceRoot, bool GoUp) {
  // Nodes already covered, so that a selected row inside a subtree added earlier is not added
  // again. With A, its replies B and C all selected and GoUp set, A brings in all three and B and
  // C are skipped.
  std::unordered_set<std::int32_t> added;
  auto addBelow = [&](std::int32_t Node, bool WithNode) {
    ForEachSubItem(Node, WithNode, [&](TObject *, std::int32_t N, TObject *Data, bool &) {
      added.insert(N);
      if (TMsgListItem *r = RowOf(Data))
        if (TMailMessage *m = r->GetMessage()) AList.push_back(m);
    });
  };
  auto threadTop = [&](std::int32_t Node) {
    // Climbs to the topmost ancestor but stops below a date group, which would otherwise pull in
    // the other threads of that date.
    for (std::int32_t p = ParentOf(Node, 0); p > 0; p = ParentOf(p, 0)) {
      if (dynamic_cast<TMsgListDateItem *>(GetData(p))) break;
      Node = p;
    }
    return Node;
  };
  if (ForceRoot >= 0) {
    addBelow(ForceRoot, false);
  } else if (SelCount() == 1) {
    const std::int32_t f = SelectedItem();
    if (GoUp)
      addBelow(threadTop(f), true);
    else
      addBelow(f, false);
  } else {
    ForEachSelectedEx(true, [&](TObject *, std::int32_t Node, TObject *, bool &) {
      if (added.count(Node)) return;
      if (GoUp)
        addBelow(threadTop(Node), true);
      else
        addBelow(Node, false);
    });
  }
  return AList;
}
