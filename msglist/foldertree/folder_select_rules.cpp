/*
 * Decides which accounts and folders a folder selector offers, which of them can be ticked or
 * chosen, and how tabs, ticks, focus and search behave. Free functions turn the options into a
 * tree of nodes or into the flat folder list of a tab. TFolderSelectorModel builds on them and
 * rebuilds its nodes each time another tab is shown. Ticks live in the shown nodes first and are
 * merged into fSelList and fSelOrder before the nodes go away, so they outlast a change of tab.
 * Node pointers, the focus among them, are valid only until the next fill.
 */
#include "msglist/foldertree/folder_select_rules.h"

#include <algorithm>

#include "config/input_history.h"
#include "foundation/data_container.h"
#include "foundation/hook_tables.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "widgets/treeview/draw_helpers.h"
#include "msglist/foldertree/folder_select_columns.h"
#include "msglist/foldertree/folder_sets.h"



namespace {

// The two meta sources count as virtual for fsoNoVirtual, both when the tree is filled and when a
// tick is allowed. The option fsoVirtualOnly and the virtual tab ask the folder's own IsVirtual
// instead.
bool IsVirtualSource(TFolderTypeSource S) { return S == ftVirtual || S == ftMainMeta || S == ftSubMeta; }

// The options' own reasons to leave a folder out, before its subfolders count.
bool FolderLeftOutByItself(TMailFolder *F, TFolderSelectOptions O) {
  const TFolderTypeSource S = F->FolderTypeSource();
  if ((O & fsel::fsoNoOutbox) && F->GetFolderType() == fldtOutbox) return true;
  if ((O & fsel::fsoNoVirtual) && IsVirtualSource(S)) return true;
  if ((O & fsel::fsoNoSocialNetwork) && S == ftSocial) return true;
  return false;
}

std::unique_ptr<TSelectorNode> FolderNode(TMailFolder *F, TFolderSelectOptions O, TSelectorNode *Parent) {
  // The check looks down the whole subtree, so a folder that the options leave out is still shown
  // when something below it is wanted.
  if (!F || !SelectorFolderQualifies(F, O)) return nullptr;
  auto N = std::make_unique<TSelectorNode>();
  N->Obj = F;
  N->Parent = Parent;
  N->Text = F->DisplayName();
  N->Expanded = (O & fsel::fsoForceExpand) && F->GetBool(fldv::Expanded);
  // Children keep a plain pointer to their parent. That works because nodes are held by
  // unique_ptr: moving the pointers into a growing vector does not move the nodes themselves.
  for (int i = 0; i < F->Count(); ++i)
    if (auto C = FolderNode(F->GetSubfolder(i), O, N.get())) N->Children.push_back(std::move(C));
  return N;
}

std::unique_ptr<TSelectorNode> UserNode(TUser *U, TFolderSelectOptions O) {
  if (!U || !SelectorUserQualifies(U, O)) return nullptr;
  if ((O & fsel::fsoNoPasswordUsers) && !U->OKPassword()) return nullptr;
  auto N = std::make_unique<TSelectorNode>();
  N->Obj = U;
  N->Text = U->Name();
  // An account whose password is not known starts closed, even if it was stored as expanded.
  N->Expanded = (O & fsel::fsoForceExpand) && U->Expanded() && U->OKPassword();
  if (TMailFolder *Root = U->Folders)
    for (int i = 0; i < Root->Count(); ++i)
      if (auto C = FolderNode(Root->GetSubfolder(i), O, N.get())) N->Children.push_back(std::move(C));
  return N;
}

// Visits a parent before its subfolders, but not F itself, so an account's root folder is not
// reported when it is passed in.
void WalkFolders(TMailFolder *F, const std::function<void(TMailFolder *)> &Proc) {
  if (!F) return;
  for (int i = 0; i < F->Count(); ++i) {
    TMailFolder *Sub = F->GetSubfolder(i);
    if (!Sub) continue;
    Proc(Sub);
    WalkFolders(Sub, Proc);
  }
}

// The root account's folders and those of every account whose password is known.
void WalkOpenFolders(const std::function<void(TMailFolder *)> &Proc) {
  // The root account's folders are walked without asking for a password. The loop then skips that
  // account, so its folders are not reported twice if it is also in the list.
  if (TUser *Root = RootUser()) WalkFolders(Root->Folders, Proc);
  for (TUser *U : UsersList())
    if (U && U != RootUser() && U->OKPassword()) WalkFolders(U->Folders, Proc);
}

void ForEachNode(TSelectorNodes &Nodes, const std::function<void(TSelectorNode &)> &Proc) {
  for (auto &N : Nodes) {
    Proc(*N);
    ForEachNode(N->Children, Proc);
  }
}

void SetBranch(TSelectorNode &N, bool V) {
  // A node without a box is passed over, but its children are still reached.
  if (N.HasCheck) N.Checked = V;
  for (auto &C : N.Children) SetBranch(*C, V);
}

}  // namespace

bool SelectorUserQualifies(TUser *U, TFolderSelectOptions O) {
  return U && !((O & fsel::fsoNoSocialNetwork) && U->FolderTypeSource() == ftSocial);
}

// With fsoNoOutbox, an outbox without subfolders is left out, while one with an ordinary subfolder
// qualifies as the way to it. The recursion ends at the first folder that qualifies.
bool SelectorFolderQualifies(TMailFolder *F, TFolderSelectOptions O) {
  if (!F) return false;
  if (!FolderLeftOutByItself(F, O)) return true;
  for (int i = 0; i < F->Count(); ++i)
    if (SelectorFolderQualifies(F->GetSubfolder(i), O)) return true;
  return false;
}

// Tells whether a row may be ticked or chosen, which is stricter than being shown: a virtual
// folder kept for its subfolders is refused here under fsoNoVirtual. Accounts pass whatever the
// options say. All the folder conditions must hold together.
bool SelectorDoCheck(TObject *Obj, TFolderSelectOptions O) {
  if (dynamic_cast<TUser *>(Obj)) return true;
  auto *F = dynamic_cast<TMailFolder *>(Obj);
  if (!F) return false;
  const TFolderTypeSource S = F->FolderTypeSource();
  if ((O & fsel::fsoNoIMAP) && F->IsIMAP()) return false;
  if ((O & fsel::fsoIMAPOnly) && !F->IsIMAP()) return false;
  if ((O & fsel::fsoNoCommon) && F->User && F->User == RootUser()) return false;
  if ((O & fsel::fsoNoVirtual) && IsVirtualSource(S)) return false;
  if ((O & fsel::fsoNoSocialNetwork) && S == ftSocial) return false;
  if ((O & fsel::fsoVirtualOnly) && !F->IsVirtual()) return false;
  return true;
}

TMailFolder *SelectorChosenFolder(TObject *Obj, TFolderSelectOptions O) {
  if (!Obj || !SelectorDoCheck(Obj, O)) return nullptr;
  // An account stands for a folder: its root with fsoSelectUsers, its inbox without.
  if (auto *U = dynamic_cast<TUser *>(Obj)) return (O & fsel::fsoSelectUsers) ? U->Folders : U->Inbox;
  return dynamic_cast<TMailFolder *>(Obj);
}

TSelectorNodes FillSelectorTree(const std::vector<TObject *> &Top, TFolderSelectOptions O) {
  TSelectorNodes R;
  for (TObject *Obj : Top) {
    std::unique_ptr<TSelectorNode> N;
    if (auto *U = dynamic_cast<TUser *>(Obj))
      N = UserNode(U, O);
    else if (auto *F = dynamic_cast<TMailFolder *>(Obj))
      N = FolderNode(F, O, nullptr);
    if (N) R.push_back(std::move(N));
  }
  return R;
}

std::vector<TObject *> SelectorTopLevel(TUser *DefaultUser, TFolderSelectOptions O) {
  if ((O & fsel::fsoDefaultUserOnly) && DefaultUser) return {DefaultUser};
  // The root's display list comes before the plain account list because it holds the order shown
  // to the user and may contain folders as well as accounts.
  if (TUser *Root = RootUser(); Root && Root->XList) return *Root->XList;
  std::vector<TObject *> R;
  for (TUser *U : UsersList()) R.push_back(U);
  return R;
}

void ForEachSelectorNode(TSelectorNodes &Nodes, const std::function<void(TSelectorNode &)> &Proc) {
  ForEachNode(Nodes, Proc);
}

// The All tab comes first, then History unless it is turned off, then the described tabs in their
// own order. Null descriptions and unknown kinds are skipped. Tabs may still be empty here; the
// model's constructor sorts those out.
std::vector<TSelectorTab> BuildSelectorTabs(std::vector<std::unique_ptr<TDataContainer>> &Descriptions,
                                            TFolderSelectOptions O,
                                            const std::function<std::u16string(std::uint32_t)> &ColorGroupName) {
  std::vector<TSelectorTab> R;
  R.push_back({stkAll, GetLngStringDef(2303, u"All"), 0, {}});
  if (!(O & fsel::fsoNoHistory)) R.push_back({stkHistory, GetLngStringDef(3544, u"History"), 0, {}});
  int Unnamed = 0;
  for (auto &D : Descriptions) {
    if (!D) continue;
    switch (D->GetInt(ftabinfo::Kind)) {
      case 1:
        if (!(O & fsel::fsoNoVirtual)) R.push_back({stkVirtual, GetLngStringDef(2307, u"Virtual"), 0, {}});
        break;
      case 3: {
        const std::uint32_t G = D->GetDword(ftabinfo::GroupID);
        R.push_back({stkColor, ColorGroupName ? ColorGroupName(G) : std::u16string(), G, {}});
        break;
      }
      case 4: {
        TSelectorTab T{stkFavourites, D->GetWStr(ftabinfo::ListName), 0, {}};
        if (T.Name.empty()) {
          // The made-up name is written back into the description, so the caller keeps it. Only
          // unnamed lists are counted: the first becomes "- #1 -", the second "- #2 -", whatever
          // named lists stand between them.
          T.Name = FormatW(u"- #%d -", {++Unnamed});
          D->SetWStr(ftabinfo::ListName, T.Name);
        }
        const std::int32_t N = D->GetInt(ftabinfo::FolderCount);
        for (std::int32_t i = 0; i < N; ++i)
          if (auto *F = static_cast<TMailFolder *>(D->GetPtr(ftabinfo::Folder + i))) T.Favourites.push_back(F);
        R.push_back(std::move(T));
        break;
      }
      default: break;
    }
  }
  return R;
}

// Answers the flat list behind a tab. The All tab gives an empty list because its content is a
// tree built by FillSelectorTree, so callers have to treat it apart.
std::vector<TMailFolder *> SelectorTabFolders(const TSelectorTab &T, TUser *DefaultUser) {
  std::vector<TMailFolder *> R;
  switch (T.Kind) {
    case stkAll: break;
    case stkHistory: {
      TInputHistory *H = DefaultUser ? DefaultUser->History() : nullptr;
      if (!H) break;
      TStringList Lines;
      H->GetList(kFolderHistoryId, Lines);
      for (int i = 0; i < Lines.GetCount(); ++i) {
        TMailFolder *F = FindFolderByPath(Lines.Get(i), DefaultUser);
        // Lines whose folder is not found are dropped. Two lines can lead to the same folder, and
        // then only the first counts, which keeps the order of the history.
        if (F && std::find(R.begin(), R.end(), F) == R.end()) R.push_back(F);
      }
      break;
    }
    case stkVirtual:
      WalkOpenFolders([&R](TMailFolder *F) {
        if (F->IsVirtual()) R.push_back(F);
      });
      break;
    case stkColor:
      WalkOpenFolders([&R, &T](TMailFolder *F) {
        if (static_cast<std::uint32_t>(F->ColorGroup()) == T.GroupID) R.push_back(F);
      });
      break;
    case stkFavourites: R = T.Favourites; break;
  }
  return R;
}

// ---- TFolderSelectorModel

TFolderSelectorModel::TFolderSelectorModel(TFolderSelectOptions O, TUser *DefaultUser,
                                           std::vector<std::unique_ptr<TDataContainer>> &Descriptions,
                                           const std::function<std::u16string(std::uint32_t)> &ColorGroupName)
    : fOptions(O), fDefaultUser(DefaultUser) {
  // The All tab is kept even when it is empty, so there is at least one tab and index 0 exists for
  // ShowTab. Other tabs without folders do not appear.
  for (TSelectorTab &T : BuildSelectorTabs(Descriptions, O, ColorGroupName))
    if (T.Kind == stkAll || !SelectorTabFolders(T, DefaultUser).empty()) fTabs.push_back(std::move(T));
  ShowTab(0);
}

void TFolderSelectorModel::FillTab() {
  fNodes.clear();
  // The focus points into the nodes just destroyed, so it must be dropped together with them.
  fFocused = nullptr;
  const TSelectorTab &T = fTabs[static_cast<std::size_t>(fCurrent)];
  if (T.Kind == stkAll) {
    fNodes = FillSelectorTree(SelectorTopLevel(fDefaultUser, fOptions), fOptions);
  } else {
    for (TMailFolder *F : SelectorTabFolders(T, fDefaultUser)) {
      auto N = std::make_unique<TSelectorNode>();
      N->Obj = F;
      N->Text = F->DisplayName();
      // Outside the tree nothing shows where a folder lies, so these nodes carry the full path
      // too.
      N->Path = F->FullDisplayName();
      fNodes.push_back(std::move(N));
    }
  }
  if (fShowChecks)
    ForEachNode(fNodes, [this](TSelectorNode &N) {
      N.HasCheck = SelectorDoCheck(N.Obj, fOptions);
      // Ticks gathered on other tabs come back from fSelList, but only on nodes that may have a
      // box.
      N.Checked = N.HasCheck && fSelList && fSelList->count(N.Obj);
    });
}

// Carries the ticks of the shown nodes into the lasting selection. fSelList answers quickly
// whether an object is chosen and fSelOrder keeps the order of ticking, so both must change
// together. Nodes without a box are left alone, and objects not shown on this tab keep their
// state.
void TFolderSelectorModel::MergeShownTicks() {
  if (!fSelList) return;
  ForEachNode(fNodes, [this](TSelectorNode &N) {
    if (!N.HasCheck) return;
    if (N.Checked) {
      if (fSelList->insert(N.Obj).second) fSelOrder.push_back(N.Obj);
    } else if (fSelList->erase(N.Obj)) {
      fSelOrder.erase(std::remove(fSelOrder.begin(), fSelOrder.end(), N.Obj), fSelOrder.end());
    }
  });
}

void TFolderSelectorModel::ShowTab(int I) {
  if (I < 0 || I >= static_cast<int>(fTabs.size()) || I == fCurrent) return;
  // The merge reads the old nodes, so it must run before FillTab replaces them.
  MergeShownTicks();
  fCurrent = I;
  FillTab();
}

int TFolderSelectorModel::NextTabIndex(bool Back) const {
  const int N = static_cast<int>(fTabs.size());
  if (N == 0) return -1;
  // Adding N before the second remainder keeps the index from going negative: with 3 tabs, going
  // back from 0 gives (-1 % 3 + 3) % 3 = 2.
  return ((fCurrent + (Back ? -1 : 1)) % N + N) % N;
}

TSelectorNode *TFolderSelectorModel::FindNode(TObject *Obj) {
  TSelectorNode *R = nullptr;
  if (Obj)
    ForEachNode(fNodes, [&](TSelectorNode &N) {
      if (!R && N.Obj == Obj) R = &N;
    });
  return R;
}

TSelectorNode *TFolderSelectorModel::FocusObject(TObject *Obj) {
  TSelectorNode *N = FindNode(Obj);
  if (!N) return nullptr;
  // Opening every ancestor makes the focused row visible. When the object is not shown, the
  // earlier focus stays as it was.
  for (TSelectorNode *P = N->Parent; P; P = P->Parent) P->Expanded = true;
  fFocused = N;
  return N;
}

void TFolderSelectorModel::SetShowChecks(bool V) {
  fShowChecks = V;
  if (V && !fSelList) fSelList = std::make_unique<std::unordered_set<TObject *>>();
  ForEachNode(fNodes, [this, V](TSelectorNode &N) {
    N.HasCheck = V && SelectorDoCheck(N.Obj, fOptions);
    if (!N.HasCheck) N.Checked = false;
  });
}

void TFolderSelectorModel::SetCheck(TSelectorNode &N, bool V) {
  if (!N.HasCheck) return;
  // Ticking an account passes on to everything below it even without fsoCheckSubfolders. The
  // change stays in the nodes until the next merge.
  if (dynamic_cast<TUser *>(N.Obj) || (fOptions & fsel::fsoCheckSubfolders))
    SetBranch(N, V);
  else
    N.Checked = V;
}

void TFolderSelectorModel::CheckAll(bool V) {
  ForEachNode(fNodes, [V](TSelectorNode &N) {
    if (N.HasCheck) N.Checked = V;
  });
}

void TFolderSelectorModel::SetChecked(const std::vector<TMailFolder *> &List) {
  if (!fSelList) fSelList = std::make_unique<std::unordered_set<TObject *>>();
  fSelList->clear();
  fSelOrder.clear();
  for (TMailFolder *F : List)
    if (F && fSelList->insert(F).second) fSelOrder.push_back(F);
  ForEachNode(fNodes, [this](TSelectorNode &N) {
    if (!N.HasCheck || !fSelList->count(N.Obj)) return;
    N.Checked = true;
    for (TSelectorNode *P = N.Parent; P; P = P->Parent) P->Expanded = true;
  });
}

// All is judged over the shown nodes that have a box, and is false when there are none. With a
// selection set, Out is replaced by the objects in the order they were ticked, including those
// from other tabs. Without one, the ticked nodes are appended in tree order.
void TFolderSelectorModel::CollectChecked(std::vector<TObject *> &Out, bool &All) {
  All = true;
  bool Any = false;
  ForEachNode(fNodes, [&](TSelectorNode &N) {
    if (!N.HasCheck) return;
    Any = true;
    if (!N.Checked) All = false;
  });
  if (!Any) All = false;
  if (fSelList) {
    MergeShownTicks();
    Out = fSelOrder;
    return;
  }
  ForEachNode(fNodes, [&](TSelectorNode &N) {
    if (N.HasCheck && N.Checked) Out.push_back(N.Obj);
  });
}

void TFolderSelectorModel::GetCheckedEx(std::vector<TMailFolder *> &List, bool &AllSelected) {
  std::vector<TObject *> Objs;
  CollectChecked(Objs, AllSelected);
  // Ticked accounts are dropped here, so the list can be shorter than the number of ticks, or
  // empty although an account is ticked.
  for (TObject *O : Objs)
    if (auto *F = dynamic_cast<TMailFolder *>(O)) List.push_back(F);
}

void TFolderSelectorModel::SelectCurrentViewMode(TViewMode *VM) {
  if (!VM || !(fOptions & fsel::fsoSelectCurrentViewMode)) return;
  if (!fSelList) fSelList = std::make_unique<std::unordered_set<TObject *>>();
  ForEachNode(fNodes, [this, VM](TSelectorNode &N) {
    if (!UsesViewModeNamed(N.Obj, VM)) return;
    N.HasCheck = N.Checked = true;
    // The set and the order list are updated along with the node, so that the tick is already part
    // of the selection before the next merge.
    if (fSelList->insert(N.Obj).second) fSelOrder.push_back(N.Obj);
    for (TSelectorNode *P = N.Parent; P; P = P->Parent) P->Expanded = true;
  });
}

// Without fsoForceSelect the dialog may close with no folder chosen. With it, a missing focus or a
// row that may not be chosen answers false.
bool TFolderSelectorModel::Accept(TMailFolder *&Result) {
  Result = fFocused ? SelectorChosenFolder(fFocused->Obj, fOptions) : nullptr;
  return Result || !(fOptions & fsel::fsoForceSelect);
}

// Settles the list and the single result together. All boxes ticked under
// fsoReturnNilWhenAllSelected gives a list with one null and a null Result, meaning everything.
// Otherwise a forced selection with no ticks falls back on Result, and a missing Result takes the
// first ticked folder.
void TFolderSelectorModel::FinishCheckList(std::vector<TMailFolder *> &List, TMailFolder *&Result) {
  // GetCheckedEx appends, so entries from the caller must go first.
  List.clear();
  bool All = false;
  GetCheckedEx(List, All);
  if (All && (fOptions & fsel::fsoReturnNilWhenAllSelected)) {
    List.assign(1, nullptr);
    Result = nullptr;
    return;
  }
  if ((fOptions & fsel::fsoForceSelect) && List.empty() && Result) List.push_back(Result);
  if (!Result && !List.empty()) Result = List.front();
}

// Looks for Text anywhere in a node's name, ignoring case, in tree order and around the ends.
// Collapsed nodes are searched too. A From that is no longer among the nodes counts as none, and
// the search begins at the end it would start from.
TSelectorNode *TFolderSelectorModel::Search(const std::u16string &Text, TSelectorNode *From, bool Forward,
                                            bool IncludeStart) {
  if (Text.empty()) return nullptr;
  const std::u16string Needle = UpperCaseW(Text);
  std::vector<TSelectorNode *> Order;
  ForEachNode(fNodes, [&Order](TSelectorNode &N) { Order.push_back(&N); });
  if (Order.empty()) return nullptr;
  const int N = static_cast<int>(Order.size());
  int Start = Forward ? 0 : N - 1;
  if (From) {
    const auto It = std::find(Order.begin(), Order.end(), From);
    if (It != Order.end()) {
      Start = static_cast<int>(It - Order.begin());
      if (!IncludeStart) Start += Forward ? 1 : -1;
    }
  }
  for (int i = 0; i < N; ++i) {
    // Going forward from the last of 5 nodes without IncludeStart gives Start 5, which wraps to 0;
    // going back from the first gives -1, which wraps to 4. All N places are tried, so From itself
    // comes last and is found if nothing else matches.
    const int k = ((Start + (Forward ? i : -i)) % N + N) % N;
    if (UpperCaseW(Order[static_cast<std::size_t>(k)]->Text).find(Needle) != std::u16string::npos)
      return Order[static_cast<std::size_t>(k)];
  }
  return nullptr;
}

void SelectorHintColors(std::uint32_t Window, std::uint32_t BtnFace, std::uint32_t WindowText, std::uint32_t &Back,
                        std::uint32_t &Text) {
  // Back must be set first, because the text colour is mixed with it and not with the window
  // colour.
  Back = MixColors(Window, BtnFace, 0.1);
  Text = MixColors(WindowText, Back, 0.5);
}

std::u16string DefaultColorGroupName(std::uint32_t GroupID) {
  // The hook can be unset, and calling an empty function would throw. The second pair of brackets
  // below runs the function that the first one answers.
  if (!FolderColorGroupHandles()) return {};
  for (const TFolderColorGroupRef &G : FolderColorGroupHandles()())
    if (G.ID == GroupID) return G.Name;
  return {};
}

PL_HOOK_TABLE(TFolderSelectorServices, FolderSelectorServices)

void AddToFolderHistory(TUser *U, TMailFolder *F) {
  if (!U || !F) return;
  // The name is stored under the same history id that SelectorTabFolders reads, and has to be in a
  // form that FindFolderByPath can turn back into the folder.
  if (TInputHistory *H = U->History()) H->Add(kFolderHistoryId, F->FullNameSearchable());
}
