/*
 * Builds tree rows by recursion: AddNodes calls a filler's Add with rising indexes, Add makes the
 * row for that entry and opens a nested folder filler for its children, and Stop ends a level once
 * the index passes its end. The node of the wanted object travels back up through SNode, while
 * nodes to expand gather in one list that the nested fillers share and FillStandardTree works
 * through last. The searchers go the other way, from an object to its node, which lets a pane find
 * its top row again after the old rows were replaced.
 */
#include "msglist/foldertree/folder_tree_fillers.h"

#include "model/account.h"
#include "model/folder.h"

void TStdFillerBase::AddSubfolders(TXTVNodes &Nodes, std::int32_t Node, TMailFolder *AFolder) {
  if (!AFolder || AFolder->Count() == 0) return;
  // The callback holds a bare pointer to this local filler, so it must not be kept beyond the
  // AddNodes call below.
  TStdFolderFiller sub(AFolder, SData, Options);
  sub.ToExpand = ToExpand;
  Nodes.AddNodes(Node, -1, sub.Callback());
  // A nested filler starts at -1, so a branch without the wanted object leaves an earlier find
  // untouched.
  if (sub.SNode > 0) SNode = sub.SNode;
}

void TStdRootFiller::Add(TObject *Sender, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &Stop) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= L.size()) {
    Stop = true;
    return;
  }
  auto &nodes = *static_cast<TXTVNodes *>(Sender);
  TObject *entry = L[static_cast<std::size_t>(Index)];
  if (!entry) return;
  bool expanded = false;
  TMailFolder *children = nullptr;
  if (auto *F = dynamic_cast<TMailFolder *>(entry)) {
    Data = new TFldTreeFolderItem(&nodes, F);
    expanded = F->GetBool(fldv::Expanded);
    children = F;
  } else if (auto *U = dynamic_cast<TUser *>(entry)) {
    // A locked account is passed over whatever the options say; one without its password only
    // under fsoNoPasswordUsers. Returning without Stop lets the later entries still be tried.
    if (U->IsLocked() || ((Options & fsoNoPasswordUsers) && !U->OKPassword())) return;
    Data = new TFldTreeUserItem(&nodes, U);
    expanded = U->OKPassword() && U->Expanded();
    children = U->Folders;
  } else {
    return;
  }
  if (entry == SData) SNode = Node;
  if ((Options & fsoForceExpand) && expanded && ToExpand) ToExpand->push_back(Node);
  AddSubfolders(nodes, Node, children);
}

void TStdFolderFiller::Add(TObject *Sender, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &Stop) {
  if (Index < 0 || Index >= F->Count()) {
    Stop = true;
    return;
  }
  auto &nodes = *static_cast<TXTVNodes *>(Sender);
  TMailFolder *sub = F->GetSubfolder(Index);
  if (!sub || ((Options & fsoNoOutbox) && sub->GetFolderType() == fldtOutbox)) return;
  if ((Options & fsoForceExpand) && sub->GetBool(fldv::Expanded) && ToExpand) ToExpand->push_back(Node);
  if (sub == SData) SNode = Node;
  Data = new TFldTreeFolderItem(&nodes, sub);
  AddSubfolders(nodes, Node, sub);
}

void TStdFolderListFiller::Add(TObject *, std::int32_t Node, std::int32_t Index, TObject *&Data, bool &Stop) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= L.size()) {
    Stop = true;
    return;
  }
  TFolderTreeItem *row = L[static_cast<std::size_t>(Index)];
  Data = row;
  if (row && row->DataObject() == SData) SNode = Node;
}

std::int32_t FillStandardTree(TXTVNodes &Nodes, const std::vector<TObject *> &AList, TObject *SData,
                              TFolderSelectOptions Options) {
  std::vector<std::int32_t> expand;
  TStdRootFiller filler(AList, SData, Options);
  filler.ToExpand = &expand;
  Nodes.BeginUpdate();
  Nodes.AddNodes(0, -1, filler.Callback());
  // Parents were noted before their children, so each expands into a linked tree.
  for (std::int32_t n : expand) Nodes.SetExpanded(n, true);
  Nodes.EndUpdate();
  return filler.SNode;
}

void ClearFolderTree(TXTVNodes &Nodes) {
  std::vector<TObject *> rows;
  Nodes.ForEach([&rows](TObject *, std::int32_t, TObject *Data, bool &) { rows.push_back(Data); });
  // Rows are gathered first and freed after Clear, so no node is left pointing at a deleted row.
  Nodes.Clear();
  for (TObject *r : rows) delete r;
}

// Searching.

void TFldSearcher::EnumObjects(TObject *, std::int32_t Node, TObject *Data, bool &Stop) {
  auto *row = dynamic_cast<TFolderTreeItem *>(Data);
  if (row && row->DataObject() == SearchObject) {
    SearchNode = Node;
    Stop = true;
  }
}

std::int32_t TFldSearcher::Search(TXTVNodes &Nodes) {
  SearchNode = -1;
  Nodes.ForEach([this](TObject *S, std::int32_t N, TObject *D, bool &St) { EnumObjects(S, N, D, St); });
  return SearchNode;
}

namespace {
TObject *RowObject(TXTVNodes &Nodes, std::int32_t Node) {
  auto *row = dynamic_cast<TFolderTreeItem *>(Nodes.GetData(Node));
  return row ? row->DataObject() : nullptr;
}
}  // namespace

TFldTopRowFocuser::TFldTopRowFocuser(TXTreeViewCore &T) : TFldSearcher(nullptr) {
  TXTVNodes *nodes = T.Nodes();
  // At top row 0 nothing is noted: D stays null, and RestoreTop then leaves the scroll position
  // alone. At top row 5, D is the object of row 5 and DD that of row 4.
  if (!nodes || T.TopRow() <= 0) return;
  D = RowObject(*nodes, nodes->GetVisibleItem(T.TopRow()));
  DD = RowObject(*nodes, nodes->GetVisibleItem(T.TopRow() - 1));
  SearchObject = D;
  Search(*nodes);
}

void TFldTopRowFocuser::RestoreTop(TXTreeViewCore &T) {
  TXTVNodes *nodes = T.Nodes();
  if (!nodes) return;
  SearchObject = D;
  std::int32_t node = D ? Search(*nodes) : -1;
  if (node <= 0 && DD) {
    SearchObject = DD;
    node = Search(*nodes);
  }
  if (node <= 0) return;
  // A node under a collapsed parent has no visible row to scroll to, so its parents are opened
  // before VisibleIndex is asked.
  for (std::int32_t p = nodes->ParentOf(node, 0); p > 0; p = nodes->ParentOf(p, 0))
    if (!nodes->GetExpanded(p)) nodes->SetExpanded(p, true);
  const std::int32_t row = nodes->VisibleIndex(node);
  if (row >= 0) T.SetTopRow(row);
}
