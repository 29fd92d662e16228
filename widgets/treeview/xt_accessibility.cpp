/*
 * Answers an assistive tool's questions about the tree by translating child ids into the core's
 * nodes, rows and columns at each call, keeping nothing but two pointers. States, navigation and
 * selection go through a node's visible row, so a node inside a collapsed branch is live yet has
 * no neighbours. The focus and selection answers also need the host. Once ClientIsDestroying has
 * cleared the pointers, the answers are empty, zero or false, except that Role goes by the id
 * alone.
 */
#include "widgets/treeview/xt_accessibility.h"

#include "foundation/messages.h"
#include "widgets/treeview/xtv_view_core.h"

std::int32_t TXTCustomAccObject::ChildCount() { return fView ? fView->Nodes()->VisibleCount() : 0; }

std::u16string TXTCustomAccObject::Name(std::int32_t Id) {
  if (!fView || Id == 0) return {};
  TXTVColumns &columns = *fView->Columns();
  if (Id < 0) {
    // Id -1 is column 0 and -3 is column 2.
    const std::int32_t col = -Id - 1;
    return col < columns.Count() ? columns.GetColumnName(columns.GetIndex(col)) : std::u16string();
  }
  TXTVNodes &nodes = *fView->Nodes();
  if (!nodes.GetValid(Id)) return {};
  std::u16string name = columns.AccItemName(Id);
  // A node without text gets no suffix, so its name stays empty even when it has children.
  if (!name.empty() && nodes.GetHasChildren(Id)) name += GetLngString(nodes.GetExpanded(Id) ? 2898 : 2899);
  return name;
}

int TXTCustomAccObject::Role(std::int32_t Id) { return Id < 0 ? xarColumn : Id > 0 ? xarListItem : xarList; }

std::optional<std::uint32_t> TXTCustomAccObject::State(std::int32_t Id) {
  if (!fView) return std::nullopt;
  const bool multi = fView->Options() & xtoMultiSelect;
  const std::uint32_t multiBits = multi ? xasMultiSelectable | xasExtSelectable : 0;
  if (Id == 0) {
    std::uint32_t s = multiBits;
    if (fHost && fHost->CanFocus()) s |= xasFocusable;
    if (fHost && fHost->HasFocus()) s |= xasSelected;
    if (!fHost || !fHost->IsShowing()) s |= xasInvisible;
    return s;
  }
  if (Id < 0) return -Id - 1 < fView->Columns()->Count() ? std::optional<std::uint32_t>(0) : std::nullopt;
  TXTVNodes &nodes = *fView->Nodes();
  TXTVNode info;
  if (!nodes.GetNodeInfo(Id, info)) return std::nullopt;
  const std::int32_t row = nodes.VisibleIndex(Id);
  // A live node without a row is reported as invisible alone, with no focusable or selectable
  // bits.
  if (row < 0) return xasInvisible;
  std::uint32_t s = xasFocusable | xasSelectable | multiBits;
  if (nodes.SelectedItem() == Id) s |= xasFocused;
  if (info.Flags & xtfSelected) s |= xasSelected;
  // With a top row of 5 and 10 visible rows, rows 5 to 14 are in view and row 15 is off screen.
  if (row < fView->TopRow() || row >= fView->TopRow() + fView->VisibleRowCount()) s |= xasOffscreen;
  return s;
}

std::optional<std::int32_t> TXTCustomAccObject::Focus() {
  if (!fView || !fHost || !fHost->HasFocus()) return std::nullopt;
  const std::int32_t focus = fView->Nodes()->SelectedItem();
  // While the control has the focus but no live node is focused, the answer is 0, the control
  // itself.
  return fView->Nodes()->GetValid(focus) ? focus : 0;
}

std::optional<std::int32_t> TXTCustomAccObject::Selection() {
  if (!fView || !fHost || !fHost->HasFocus() || !fView->Nodes()->SelectedData()) return std::nullopt;
  return fView->Nodes()->SelectedItem();
}

bool TXTCustomAccObject::Select(std::uint32_t Flags, std::int32_t Id) {
  if (!fView || Id <= 0) return false;
  TXTVNodes &nodes = *fView->Nodes();
  // This has to come before the row is looked up, since a node in a collapsed branch has none. An
  // id still not visible afterwards is refused.
  nodes.SetVisible(Id, true);
  if (!nodes.GetVisible(Id)) return false;
  if (Flags == 0) return true;
  const TXTVSelectStyle style = (Flags & xasfTakeFocus) ? xtssSelect : xtssKeepSelect;
  const std::int32_t row = nodes.VisibleIndex(Id);
  if (!(Flags & xasfRemoveSelection)) {
    TShiftState shift = 0;
    // Without multiple selection the add and extend flags are dropped, so the request replaces the
    // selection.
    if (fView->Options() & xtoMultiSelect) {
      if (Flags & xasfAddSelection) shift |= ssCtrl;
      if (Flags & xasfExtendSelection) shift |= ssShift;
    }
    nodes.SelectItemInRow(row, style, shift);
  } else if (nodes.GetSelected(Id)) {
    // Removal is made as a Ctrl selection of the row, which toggles it; the test above keeps an
    // unselected node from being selected instead.
    nodes.SelectItemInRow(row, style, ssCtrl);
  }
  return true;
}

std::optional<TRect> TXTCustomAccObject::Location(std::int32_t Id) {
  if (!fView) return std::nullopt;
  if (Id == 0) return TRect{0, 0, fView->ClientWidth(), fView->ClientHeight()};
  if (Id > 0 && !fView->Nodes()->GetValid(Id)) return std::nullopt;
  const TRect r = Id > 0 ? fView->ItemCellScreenRect(Id, -1) : fView->ItemCellScreenRect(-1, -Id - 1);
  // A valid node out of view still gets an answer, an empty rectangle, unlike a dead node, which
  // gets none.
  return r.IsEmpty() ? TRect{} : r;
}

std::optional<std::int32_t> TXTCustomAccObject::Navigate(int Dir, std::int32_t Start) {
  if (!fView || Start <= 0) return std::nullopt;
  TXTVNodes &nodes = *fView->Nodes();
  const std::int32_t row = nodes.VisibleIndex(Start);
  if (row < 0) return std::nullopt;
  std::int32_t target = -1;
  switch (Dir) {
    case xandUp:
    case xandPrevious: target = row - 1; break;
    case xandDown:
    case xandNext: target = row + 1; break;
    // First and last mean the rows of the whole list, whatever node Start is, as the control is
    // presented as flat.
    case xandFirstChild: target = 0; break;
    case xandLastChild: target = nodes.VisibleCount() - 1; break;
    default: return std::nullopt;
  }
  if (target < 0 || target >= nodes.VisibleCount()) return std::nullopt;
  const std::int32_t node = nodes.GetVisibleItem(target);
  return node > 0 ? std::optional<std::int32_t>(node) : std::nullopt;
}

std::optional<std::int32_t> TXTCustomAccObject::HitTest(int X, int Y) {
  std::int32_t id = 0;
  if (!fView || !fView->ItemIDFromScreenPos(X, Y, id)) return std::nullopt;
  return id;
}
