/*
 * Keeps a list of text lines in step with the top-level nodes of a tree view, one node to a line,
 * so that the view draws, checks and selects them while callers work with line numbers. Each line
 * holds its text, object and node index, and inserting, deleting or moving a line changes both the
 * vector and the nodes. The way back from node to line is a map that such a change marks stale and
 * the next lookup rebuilds. The column finds its text through that map, and the box turns focus
 * changes, drags and resizes into calls on the lines and the view.
 */
#include "widgets/treeview/ui/xtv_check_list_box.h"

#include <QApplication>
#include <QMimeData>
#include <QStyle>

#include <algorithm>

#include "foundation/text_utils.h"

namespace {
[[noreturn]] void ListIndexError(int Index) {
  throw EListError(u"List index out of bounds (" + IntToStrW(Index) + u")");
}
// The format of a drag of the box's own lines; its data names the box.
const char *const kLineDragFormat = "application/x-pellam-check-lines";
}  // namespace

// ---- the lines

TxtvCheckLines::TxtvCheckLines(TXTreeView *AView) : fView(AView) { fItems.reserve(8); }

void TxtvCheckLines::CheckIndex(int Index) const {
  if (Index < 0 || Index >= GetCount()) ListIndexError(Index);
}

// Out of range gives an empty text, where Put and GetObject raise.
std::u16string TxtvCheckLines::Get(int Index) const {
  return Index >= 0 && Index < GetCount() ? fItems[static_cast<std::size_t>(Index)].Text : std::u16string();
}

void TxtvCheckLines::Put(int Index, const std::u16string &S) {
  CheckIndex(Index);
  fItems[static_cast<std::size_t>(Index)].Text = S;
  fView->viewport()->update();
}

TObject *TxtvCheckLines::GetObject(int Index) const {
  CheckIndex(Index);
  return fItems[static_cast<std::size_t>(Index)].Data;
}

// The object is held twice, by the line and as the node's data, and both must change together:
// GetChecks reads the line's copy.
void TxtvCheckLines::PutObject(int Index, TObject *AObject) {
  CheckIndex(Index);
  TxtvCheckLineItem &L = fItems[static_cast<std::size_t>(Index)];
  L.Data = AObject;
  Nodes().SetData(L.Index, AObject);
}

void TxtvCheckLines::SetCapacity(int NewCapacity) {
  if (NewCapacity > GetCapacity()) fItems.reserve(static_cast<std::size_t>(NewCapacity));
}

void TxtvCheckLines::InsertObject(int Index, const std::u16string &S, TObject *AObject) {
  if (Index < 0) ListIndexError(Index);
  Index = std::min(Index, GetCount());
  if (fItems.size() == fItems.capacity()) fItems.reserve(std::max<std::size_t>(8, fItems.size() * 2));
  TXTVNodes &n = Nodes();
  n.BeginUpdate();
  const std::int32_t node = Index < GetCount() ? n.InsertBefore(fItems[static_cast<std::size_t>(Index)].Index, AObject)
                                               : n.Add(0, AObject);
  n.SetCheckbox(node, true);
  // The line goes in before EndUpdate, so the new node has its text by the time the batch of node
  // changes ends.
  fItems.insert(fItems.begin() + Index, TxtvCheckLineItem{S, AObject, node});
  fIndexValid = false;
  n.EndUpdate();
}

void TxtvCheckLines::Delete(int Index) {
  CheckIndex(Index);
  // Read before the erase, as the line is what leads to its node.
  const std::int32_t node = fItems[static_cast<std::size_t>(Index)].Index;
  fItems.erase(fItems.begin() + Index);
  fIndexValid = false;
  Nodes().Delete(node);
}

void TxtvCheckLines::Clear() {
  fItems.clear();
  fIndexValid = false;
  Nodes().Clear();
}

// The map is indexed by node and holds -1 where a node has no line. Lines on nodes 2, 5 and 3 give
// a top of 5 and 21 entries, with 0, 1 and 2 stored at entries 2, 5 and 3.
void TxtvCheckLines::RebuildIndexMap() {
  std::int32_t top = 0;
  for (const TxtvCheckLineItem &L : fItems) top = std::max(top, L.Index);
  fItemIndex.assign(static_cast<std::size_t>(top) + 16, -1);
  for (std::size_t i = 0; i < fItems.size(); ++i) fItemIndex[static_cast<std::size_t>(fItems[i].Index)] = static_cast<int>(i);
  fIndexValid = true;
}

// Rebuilding here and not at each change makes a run of inserts cost a single rebuild.
int TxtvCheckLines::IndexOfTreeItem(std::int32_t AItem) {
  if (!fIndexValid) RebuildIndexMap();
  return AItem >= 1 && AItem < static_cast<std::int32_t>(fItemIndex.size()) ? fItemIndex[static_cast<std::size_t>(AItem)]
                                                                          : -1;
}

std::int32_t TxtvCheckLines::TreeItemOfIndex(int AIndex) const {
  return AIndex >= 0 && AIndex < GetCount() ? fItems[static_cast<std::size_t>(AIndex)].Index : -1;
}

void TxtvCheckLines::MoveItemTo(int AItem, int ATarget) {
  if (AItem == ATarget) return;
  // Both indexes are checked before BeginUpdate, so an index error cannot leave the update open.
  CheckIndex(AItem);
  CheckIndex(ATarget);
  TXTVNodes &n = Nodes();
  const TxtvCheckLineItem moved = fItems[static_cast<std::size_t>(AItem)];
  const bool hasBox = n.GetCheckbox(moved.Index), checked = n.GetChecked(moved.Index);
  n.BeginUpdate();
  const std::int32_t target = fItems[static_cast<std::size_t>(ATarget)].Index;
  const std::int32_t node = ATarget < AItem ? n.InsertBefore(target, moved.Data) : n.InsertAfter(target, moved.Data);
  fItems.erase(fItems.begin() + AItem);
  fItems.insert(fItems.begin() + ATarget, TxtvCheckLineItem{moved.Text, moved.Data, node});
  n.SetCheckbox(node, hasBox);
  if (hasBox) n.SetChecked(node, checked);
  n.Delete(moved.Index);
  n.UnselectAll();
  n.SetSelectedItem(node);
  n.SetSelected(node, true);
  fIndexValid = false;
  n.EndUpdate();
}

void TxtvCheckLines::GetChecks(std::vector<TObject *> &L) const {
  L.clear();
  for (const TxtvCheckLineItem &I : fItems)
    if (Nodes().GetChecked(I.Index)) L.push_back(I.Data);
}

// A null list with DefValue false unchecks every line. Lines are matched by object, so those
// sharing an object are checked together.
void TxtvCheckLines::SetChecks(const std::vector<TObject *> *L, bool DefValue) {
  TXTVNodes &n = Nodes();
  n.BeginUpdate();
  for (const TxtvCheckLineItem &I : fItems)
    n.SetChecked(I.Index, DefValue || (L && std::find(L->begin(), L->end(), I.Data) != L->end()));
  n.EndUpdate();
}

bool TxtvCheckLines::GetCheck(int Index) const {
  return Index >= 0 && Index < GetCount() && Nodes().GetChecked(fItems[static_cast<std::size_t>(Index)].Index);
}

void TxtvCheckLines::SetCheck(int Index, bool Value) {
  CheckIndex(Index);
  Nodes().SetChecked(fItems[static_cast<std::size_t>(Index)].Index, Value);
}

bool TxtvCheckLines::GetCheckBox(int Index) const {
  CheckIndex(Index);
  return Nodes().GetCheckbox(fItems[static_cast<std::size_t>(Index)].Index);
}

void TxtvCheckLines::SetCheckBox(int Index, bool Value) {
  CheckIndex(Index);
  Nodes().SetCheckbox(fItems[static_cast<std::size_t>(Index)].Index, Value);
}

// ---- the column

void TXTVCheckLineColumns::GetItemText(std::int32_t ANode, TObject *, std::u16string &Text, std::int32_t) {
  const int line = fLines->IndexOfTreeItem(ANode);
  Text = line >= 0 ? fLines->Get(line) : std::u16string();
}

// ---- the box

namespace {
int ScrollBarWidth() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }
}  // namespace

TXTVCheckListBox::TXTVCheckListBox(QWidget *Parent) : TXTreeView(Parent) {
  fXLines = std::make_unique<TxtvCheckLines>(this);
  auto cols = std::make_unique<TXTVCheckLineColumns>(fXLines.get());
  cols->Add(0, std::max(width() - ScrollBarWidth(), 10));
  SetColumns(std::move(cols));
  // ItemIndex and the dragging work with one selected line, so multiple selection is switched off.
  Core().SetOptions(Core().Options() & ~static_cast<TXTVOptions>(xtoMultiSelect | xtoDrawTreeLines));
  Core().SetCheckboxes(true);
  OnFocusItem = [this](TXTreeView *, TObject *) {
    if (OnClick) OnClick(this);
  };
  OnStartDrag = [this](TXTreeView *) -> QMimeData * {
    auto *data = new QMimeData;
    // The box's address in decimal marks the drag as its own. It is only compared as text, never
    // turned back into a pointer.
    data->setData(kLineDragFormat, QByteArray::number(reinterpret_cast<quintptr>(this)));
    return data;
  };
  auto fromSelf = [this](const QMimeData *Data) {
    return Data && Data->data(kLineDragFormat) == QByteArray::number(reinterpret_cast<quintptr>(this));
  };
  OnDragOver = [this, fromSelf](TXTreeView *, const QMimeData *Data, std::int32_t Target) {
    return CanDropLine(fromSelf(Data), Target);
  };
  OnDragDrop = [this, fromSelf](TXTreeView *, const QMimeData *Data, std::int32_t Target) {
    // The rule is tested again at the drop, because DropLine does not look at ManualSort or at
    // where the drag came from.
    if (CanDropLine(fromSelf(Data), Target)) DropLine(Target);
  };
}

TXTVCheckListBox::~TXTVCheckListBox() = default;

int TXTVCheckListBox::ItemIndex() {
  const std::int32_t node = Nodes().SelectedItem();
  // The view's selected item may be a focused node that is not selected, which counts as no line.
  return Nodes().GetSelected(node) ? fXLines->IndexOfTreeItem(node) : -1;
}

void TXTVCheckListBox::SetItemIndex(int Value) {
  TXTVNodes &n = Nodes();
  // Unselecting comes first, so an index out of range leaves nothing selected and ItemIndex then
  // gives -1.
  n.UnselectAll();
  const std::int32_t node = fXLines->TreeItemOfIndex(Value);
  if (node <= 0) return;
  n.SetSelectedItem(node);
  n.SetSelected(node, true);
}

std::vector<TObject *> *TXTVCheckListBox::GetChecks(std::vector<TObject *> *L) {
  if (!L) L = new std::vector<TObject *>;
  fXLines->GetChecks(*L);
  return L;
}

void TXTVCheckListBox::MoveItemUp() {
  const int i = ItemIndex();
  if (i > 0) MoveItemTo(i, i - 1);
}

void TXTVCheckListBox::MoveItemDown() {
  const int i = ItemIndex();
  if (i >= 0 && i + 1 < Count()) MoveItemTo(i, i + 1);
}

void TXTVCheckListBox::SetManualSort(bool Value) {
  fManualSort = Value;
  if (Value) AutoDrag = true;
}

bool TXTVCheckListBox::CanDropLine(bool FromSelf, std::int32_t Target) {
  if (!fManualSort || !FromSelf) return false;
  const std::int32_t selected = Nodes().SelectedItem();
  return Target > 0 && Nodes().GetSelected(selected) && Target != selected;
}

// The dragged line is the selected one. It takes the target's line number, so it lands below the
// target when dragged down and above it when dragged up.
void TXTVCheckListBox::DropLine(std::int32_t Target) {
  const int from = fXLines->IndexOfTreeItem(Nodes().SelectedItem()), to = fXLines->IndexOfTreeItem(Target);
  if (from >= 0 && to >= 0) MoveItemTo(from, to);
}

void TXTVCheckListBox::resizeEvent(QResizeEvent *E) {
  TXTreeView::resizeEvent(E);
  // Room for the scroll bar is kept whether or not one shows. A width of 200, a bar of 16 and a
  // column extent of 3 give 178; a very narrow box still gets 10.
  if (Columns().Count() > 0)
    Columns().SetWidth(0, std::max(width() - ScrollBarWidth() - 2 * Core().ColumnExtent(), 10));
}
