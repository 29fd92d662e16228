/*
 * Answers what the message list asks of its control by passing it to the core, the nodes and the
 * viewport of a TXTreeView.
 */
#include "msglist/list/ui/xt_messages_view.h"

#include "widgets/treeview/ui/xtree_view.h"

void TXTreeMsgListView::SetDrawTreeLines(bool Value) {
  TXTreeViewCore &core = fView.Core();
  const TXTVOptions o = core.Options();
  core.SetOptions(Value ? (o | xtoDrawTreeLines) : (o & ~static_cast<TXTVOptions>(xtoDrawTreeLines)));
}

void TXTreeMsgListView::SetTopLeftEx(int Left, int Top) { fView.Core().SetTopLeftEx(Left, Top, 0); }

// With Select the node becomes the only selected one; without it only the focus moves and the
// selection stays. Either way the focused row is scrolled into view.
void TXTreeMsgListView::SetSelectedEx(std::int32_t Node, bool Select, bool) {
  TXTVNodes &nodes = fView.Nodes();
  if (Select) nodes.UnselectAll();
  nodes.SetSelectedItem(Node);
  if (Select) nodes.SetSelected(Node, true);
  fView.Core().MakeFocusedVisible();
}

void TXTreeMsgListView::Invalidate() { fView.viewport()->update(); }

void TXTreeMsgListView::InvalidateItem(std::int32_t) { fView.viewport()->update(); }

std::int32_t TXTreeMsgListView::TopRow() { return fView.Core().TopRow(); }

std::int32_t TXTreeMsgListView::RowsInView() { return fView.Core().VisibleRowCount(); }
