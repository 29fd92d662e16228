/*
 * Takes a snapshot of a message list's nodes before a fill and puts it back afterwards, working
 * with keys and names because the fill replaces the rows. Save walks the nodes and asks the view
 * for its top row; Restore turns stored keys and names back into nodes through NodeOf and the
 * root's lookups, passing over what it no longer finds. Save only adds to the selected and
 * expanded collections, so each snapshot needs a fresh keeper.
 */
#include "msglist/model/ml_selection_keeper.h"

#include <algorithm>

#include "widgets/treeview/xtv_nodes.h"
#include "msglist/model/ml_items.h"

namespace {

TMsgListItem *RowOf(TXTVNodes &N, std::int32_t Node) { return dynamic_cast<TMsgListItem *>(N.GetData(Node)); }

}  // namespace

void MakeNodeVisible(TXTVNodes &Nodes, std::int32_t Node) {
  std::vector<std::int32_t> up;
  // The walk collects parents from the inside out and the loop below expands them from the outside
  // in, so no node is expanded while an ancestor is still closed.
  for (std::int32_t p = Nodes.ParentOf(Node, 0); p > 0; p = Nodes.ParentOf(p, 0)) up.push_back(p);
  for (auto it = up.rbegin(); it != up.rend(); ++it)
    if (!Nodes.GetExpanded(*it)) Nodes.SetExpanded(*it, true);
}

void TMsgListSelectionKeeper::Record(TMsgListItem *Row, std::int64_t &Key, std::string &Name) {
  Key = 0;
  Name.clear();
  if (!Row) return;
  if (TMailMessage *m = Row->GetMessage())
    Key = MsgListKey(m);
  else
    Name = Row->DName();
}

void TMsgListSelectionKeeper::Save(TMsgListRoot &ARoot) {
  IMsgListRootHost *host = ARoot.Host();
  if (!host) return;
  fStoredHolder = ARoot.Holder();
  // Without a holder at save time this is false, and Restore then does not compare holders at all.
  fHasHolder = fStoredHolder != nullptr;
  TXTVNodes &nodes = host->Nodes();
  nodes.ForEach([&](TObject *, std::int32_t Node, TObject *Data, bool &) {
    // Most nodes are neither: they are passed over before their row is looked at.
    const bool selected = nodes.GetSelected(Node);
    // A node marked expanded but without children has nothing to reopen, so it is not stored.
    const bool expanded = nodes.GetExpanded(Node) && nodes.GetHasChildren(Node);
    if (!expanded && !selected) return;
    auto *row = dynamic_cast<TMsgListItem *>(Data);
    if (!row) return;
    if (TMailMessage *m = row->GetMessage()) {
      const std::int64_t key = MsgListKey(m);
      if (selected) fSelected.insert(key);
      if (expanded) fMsgsExpanded.insert(key);
    } else if (std::string name = row->DName(); !name.empty()) {
      if (selected) fNonMsgs.push_back(name);
      if (expanded) fNonMsgsExpanded.push_back(std::move(name));
    }
  });
  std::sort(fNonMsgs.begin(), fNonMsgs.end());
  std::sort(fNonMsgsExpanded.begin(), fNonMsgsExpanded.end());
  Record(dynamic_cast<TMsgListItem *>(nodes.SelectedData()), fFocused, fFocusedNonMsg);
  TMsgListItem *top = nullptr;
  if (IMsgListView *view = host->View()) {
    fAtTop = view->TopRow() == 0;
    if (const std::int32_t node = nodes.GetVisibleItem(view->TopRow()); node > 0) top = RowOf(nodes, node);
  }
  // A null row stores key 0 and an empty name. NodeOf answers 0 for that pair, so Restore leaves
  // the scroll position alone unless the list was at its top.
  Record(top, fTopMsg, fTopNonMsg);
}

std::int32_t TMsgListSelectionKeeper::NodeOf(TMsgListRoot &ARoot, std::int64_t Key, const std::string &Name) {
  if (Key != 0) {
    TMsgListItem *row = ARoot.FindMessage64(Key);
    return row ? row->Node : 0;
  }
  return Name.empty() ? 0 : ARoot.DNameGetNode(Name);
}

void TMsgListSelectionKeeper::Restore(TMsgListRoot &ARoot) {
  IMsgListRootHost *host = ARoot.Host();
  if (!host) return;
  if (fHasHolder && fStoredHolder != ARoot.Holder()) return;
  TXTVNodes &nodes = host->Nodes();
  IMsgListView *view = host->View();
  if (fAtTop) {
    // At the top the list stays there: rows that now sort before the old
    // first one (new mail) are shown, not scrolled away above it.
    if (view) view->SetTopRow(0);
  } else if (const std::int32_t top = NodeOf(ARoot, fTopMsg, fTopNonMsg); top > 0) {
    // The ancestors are opened first, since the index asked for next is that of a visible row.
    MakeNodeVisible(nodes, top);
    if (view) view->SetTopRow(nodes.VisibleIndex(top));
  }
  if (const std::int32_t focus = NodeOf(ARoot, fFocused, fFocusedNonMsg); focus > 0 && view)
    view->SetSelectedEx(focus, true, false);
  // The message table is hashed by key: each lookup is direct, so a
  // walk in key order would buy nothing here.
  for (const std::int64_t key : fMsgsExpanded)
    if (TMsgListItem *row = ARoot.FindMessage64(key); row && row->Node > 0) nodes.SetExpanded(row->Node, true);
  ARoot.DNameSelectExpand(fNonMsgs, fNonMsgsExpanded);
  for (const std::int64_t key : fSelected)
    if (TMsgListItem *row = ARoot.FindMessage64(key); row && row->Node > 0) {
      MakeNodeVisible(nodes, row->Node);
      nodes.SetSelected(row->Node, true);
    }
}
