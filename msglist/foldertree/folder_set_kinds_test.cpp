// The computed folder sets over real accounts and folders with message bases
// in a temporary folder: what the unread, virtual and colour-group sets list
// and when their tabs are shown, and the column layout they share.

#include <gtest/gtest.h>

#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/message_boxes.h"
#include "model/account.h"
#include "model/accounts_list.h"
#include "model/folder.h"
#include "msglist/foldertree/folder_sets.h"
#include "uidef/model/collections.h"
#include "uidef/model/ident_cache.h"

namespace {

class TVirtualTestFolder : public TMailFolder {
public:
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtVirtual; }
};

class FolderSetKindsTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    FolderColorGroupHandles() = [] { return std::vector<TFolderColorGroupRef>{{u"Red", 7, u"Red"}}; };
    fWork = NewUser(u"Work");
    fWork->CreateFolders();
    UsersList().push_back(fWork);
    fInbox = Folder(u"Inbox", 2);
    fLists = Folder(u"Lists", 0);
    fSub = NewSubfolder(fLists, u"Sub");
  }
  void TearDown() override {
    ClearFolderTree(Nodes);
    FolderColorGroupHandles() = nullptr;
    MsgActionsBaseTest::TearDown();
  }
  TMailFolder *Folder(const std::u16string &Name, int Unread) {
    TMailFolder *F = NewTreeFolder(fWork, Name);
    Fill(F, {1, 2, 3});
    F->SetTotal(3);
    F->SetUnread(Unread);
    return F;
  }
  TMailFolder *NewSubfolder(TMailFolder *Parent, const std::u16string &Name) {
    TMailFolder *F = fWork->NewFolderObject();
    F->SetData(fWork, Parent, Name);
    Parent->AddSubFolder(F);
    fFiles[F] = Utf8ToUtf16(fDir + "sub-" + Utf16ToUtf8(Name) + ".PLB");
    return F;
  }
  std::vector<TObject *> Shown() {
    std::vector<TObject *> r;
    Nodes.ForEach([&r](TObject *, std::int32_t, TObject *D, bool &) {
      r.push_back(static_cast<TFolderTreeItem *>(D)->DataObject());
    });
    return r;
  }
  TUser *fWork = nullptr;
  TMailFolder *fInbox = nullptr, *fLists = nullptr, *fSub = nullptr;
  TXTVNodes Nodes;
};

TEST_F(FolderSetKindsTest, TheUnreadTabKeepsAReadFolderWhileActiveAndListsSubfoldersOnTheirOwn) {
  fSub->SetUnread(4);
  fLists->RecalcTotals();
  ASSERT_GT(fLists->SubUnread(), 0);
  TUnreadFoldersHandler unread;
  unread.FillFolders(Nodes, 0);
  // Lists has unread messages only in its subfolder: the subfolder is listed, not Lists.
  EXPECT_EQ(Shown(), (std::vector<TObject *>{fInbox, fSub}));
  // The last unread message of the Inbox is read while the tab is active.
  fInbox->SetUnread(0);
  unread.RescanNow();
  unread.FillFolders(Nodes, 0);
  EXPECT_EQ(Shown(), (std::vector<TObject *>{fInbox, fSub}));
  // Leaving the tab and coming back drops it.
  unread.TabReleased();
  unread.FillFolders(Nodes, 0);
  EXPECT_EQ(Shown(), (std::vector<TObject *>{fSub}));
}

TEST_F(FolderSetKindsTest, ComputedSetsShareColumnsAndSortingUntilOneKeepsItsOwn) {
  TFolderSetCollection C;
  ASSERT_GT(C.Count(), 3);
  auto *unread = dynamic_cast<TVirtualFolderSetHandler *>(C.GetSet(1));
  auto *virt = dynamic_cast<TVirtualFolderSetHandler *>(C.GetSet(2));
  ASSERT_TRUE(unread && virt);
  TFldTreeColumns cols;
  cols.Add(1, 120);
  cols.Add(31, 30);
  unread->GrabColumnState(cols);
  unread->SetSorting({-3});
  TFldTreeColumns seen;
  virt->SetupColumns(seen);
  EXPECT_EQ(seen.Count(), 2);
  EXPECT_EQ(virt->Sorting(), (TXTIntegerArray{-3}));
  // Ticking set-specific columns detaches the set.
  virt->SetBool(fsetv::OwnColumns, true);
  virt->SetupColumns(seen);
  EXPECT_EQ(seen.Count(), 4);  // the computed sets' default layout ends with the account column
  EXPECT_EQ(seen.GetIndex(3), 62);
  EXPECT_TRUE(virt->Sorting().empty());
  EXPECT_EQ(unread->Sorting(), (TXTIntegerArray{-3}));
}

TEST_F(FolderSetKindsTest, VirtualAndColourTabsShowOnlyWhileAnOpenAccountHasSuchAFolder) {
  TFolderSetCollection C;
  C.Count();
  TFldTabHandler *virt = C.GetSet(2);
  TFldTabHandler *red = C.FindCG(u"Red");
  ASSERT_NE(red, nullptr);
  C.RecalcVisible(false);
  EXPECT_EQ(C.VisibleIndexOf(virt), -1);
  EXPECT_EQ(C.VisibleIndexOf(red), -1);
  EXPECT_GE(C.VisibleIndexOf(C.GetSet(1)), 0);  // the unread tab shows even when empty

  TVirtualTestFolder query;
  query.AfterConstruction();
  query.SetData(fWork, fWork->Folders, u"Query");
  fWork->Folders->AddSubFolder(&query);
  fLists->SetColorGroup(7);
  virt->RescanNow();
  red->RescanNow();
  C.RecalcVisible(false);
  EXPECT_GE(C.VisibleIndexOf(virt), 0);
  EXPECT_GE(C.VisibleIndexOf(red), 0);
  EXPECT_EQ(static_cast<TVirtualFolderSetHandler *>(red)->Folders(), (std::vector<TMailFolder *>{fLists}));

  // A locked account gives the sets nothing.
  fWork->SetIsLocked(true);
  virt->RescanNow();
  red->RescanNow();
  C.RecalcVisible(false);
  EXPECT_EQ(C.VisibleIndexOf(virt), -1);
  EXPECT_EQ(C.VisibleIndexOf(red), -1);
  fWork->SetIsLocked(false);
  fWork->Folders->DeleteSubFolder(&query);
}

// Answers every question with Answer and counts them.
class TAnsweringBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &) override {
    ++Asked;
    return Answer;
  }
  int Answer = IDOK;
  int Asked = 0;
};

TEST_F(FolderSetKindsTest, FavouriteRowsMoveInTheUsersOrderAndLeaveWithTheirAccount) {
  auto boxes = std::make_shared<TAnsweringBoxes>();
  SetMessageBoxPresenter(boxes);
  TFavouriteFolderHandler fav;
  fav.SetListName(u"Daily");
  for (TMailFolder *F : {fLists, fInbox, fSub}) fav.AddFolder(F);
  fav.AddFolder(fInbox);  // already an entry
  EXPECT_FALSE(fav.AcceptObject(fInbox));
  TFavouriteFolderHandler copy;
  copy.Assign(&fav);
  // An address entry, kept as stored.
  copy.SetInt(813, 4);
  copy.SetInt(6032000 + 3, 1);
  copy.SetWStr(7032000 + 3, u"ann@example.org");
  EXPECT_EQ(copy.FolderEntries(), (std::vector<TMailFolder *>{fLists, fInbox, fSub}));

  copy.SetSorting({1});  // by name: Inbox, Lists, Sub
  copy.FillFolders(Nodes, 0);
  EXPECT_EQ(Shown(), (std::vector<TObject *>{fInbox, fLists, fSub}));
  const std::int32_t first = Nodes.GetVisibleItem(0), last = Nodes.GetVisibleItem(2);
  EXPECT_FALSE(copy.CanMove(Nodes, first) & (1 << fmdUp));
  EXPECT_TRUE(copy.CanMove(Nodes, first) & (1 << fmdDown));
  EXPECT_FALSE(copy.CanMove(Nodes, last) & (1 << fmdDown));
  EXPECT_TRUE(copy.CanMove(Nodes, last) & (1 << fmdUp));

  // Declined: nothing moves.
  boxes->Answer = IDCANCEL;
  EXPECT_TRUE(copy.MoveItem(Nodes, last, fmdUp, 0));
  EXPECT_EQ(boxes->Asked, 1);
  EXPECT_EQ(copy.FolderEntries(), (std::vector<TMailFolder *>{fLists, fInbox, fSub}));
  // Accepted: the order on screen, with Sub moved up, becomes the set's order and its sorting.
  boxes->Answer = IDOK;
  EXPECT_TRUE(copy.MoveItem(Nodes, last, fmdUp, 0));
  EXPECT_EQ(copy.FolderEntries(), (std::vector<TMailFolder *>{fInbox, fSub, fLists}));
  EXPECT_EQ(copy.Sorting(), (TXTIntegerArray{31}));
  copy.FillFolders(Nodes, 0);
  EXPECT_EQ(Shown(), (std::vector<TObject *>{fInbox, fSub, fLists}));
  // Sorted by the order column, a further move asks nothing.
  EXPECT_TRUE(copy.MoveItem(Nodes, Nodes.GetVisibleItem(0), fmdDown, 0));
  EXPECT_EQ(boxes->Asked, 2);

  // Removing the account drops its folders and keeps the address entry.
  copy.UserDeleted(fWork, Nodes, 0);
  EXPECT_TRUE(copy.FolderEntries().empty());
  EXPECT_EQ(copy.GetInt(813), 1);
  EXPECT_EQ(copy.GetWStr(7032000), u"ann@example.org");
  EXPECT_TRUE(Shown().empty());
  SetMessageBoxPresenter(nullptr);
}

TEST_F(FolderSetKindsTest, FavouriteCommandsAskFirstAndTheSetDescribesItself) {
  auto boxes = std::make_shared<TAnsweringBoxes>();
  SetMessageBoxPresenter(boxes);
  std::vector<std::pair<int, TObject *>> events;  // (kind, set or row)
  const int watcher =
      FavouriteSetWatchers().Register([&](TFldTabHandler *S, int Kind, int, std::uint32_t) { events.push_back({Kind, S}); });
  TFavouriteSetHooks &hooks = FavouriteSetHooks();
  hooks.RemoveRow = [&](std::int32_t, TFldTabHandler *, TObject *Row) { events.push_back({10, Row}); };
  hooks.PostDeleteSet = [&](std::int32_t, TFldTabHandler *S) { events.push_back({20, S}); };
  hooks.EditProperties = [](std::int32_t, TFavouriteFolderHandler &S) {
    S.SetListName(u"Weekly");
    return true;
  };
  TFavouriteFolderHandler fav;
  fav.SetListName(u"Daily");
  for (TMailFolder *F : {fLists, fInbox}) fav.AddFolder(F);
  events.clear();

  // The description: kind 4, the list name and the folders in order.
  TDataContainer info;
  fav.GetTabInfo(info);
  EXPECT_EQ(info.GetInt(1201), 4);
  EXPECT_EQ(info.GetWStr(1506), u"Daily");
  ASSERT_EQ(info.GetInt(1203), 2);
  EXPECT_EQ(info.GetPtr(140000), fLists);
  EXPECT_EQ(info.GetPtr(140001), fInbox);

  // While active its own commands are on and shown, the folder commands off and hidden.
  TPropertyCollection win(nullptr, IdentCache().RegisterString(u"MainForm"));
  auto state = [&](const char16_t *Name) {
    TProperty *p = win.DefineProperty(IdentCache().RegisterString(Name));
    return std::make_pair(p->IsEnabled(), p->IsVisible());
  };
  for (const char16_t *n : {u"FldTabsDeleteFavSet", u"FolderNew", u"AddrHstRescan"}) state(n);
  fav.Activated(&win);
  EXPECT_EQ(state(u"FldTabsDeleteFavSet"), std::make_pair(true, true));
  EXPECT_EQ(state(u"FolderNew"), std::make_pair(false, false));
  EXPECT_FALSE(state(u"AddrHstRescan").first);
  fav.Deactivated(&win);
  EXPECT_EQ(state(u"FldTabsDeleteFavSet"), std::make_pair(false, false));
  EXPECT_EQ(state(u"FolderNew"), std::make_pair(true, true));

  TFldTreeFolderItem row(&Nodes, fInbox);
  const std::uint32_t remove = IdentCache().RegisterString(u"FldFavSetRemoveItem");
  // Declined: the entry stays and nobody hears of it.
  boxes->Answer = IDCANCEL;
  fav.HandleCommand(&row, remove, 1);
  EXPECT_EQ(fav.FolderEntries(), (std::vector<TMailFolder *>{fLists, fInbox}));
  EXPECT_TRUE(events.empty());
  boxes->Answer = IDOK;
  fav.HandleCommand(&row, remove, 1);
  EXPECT_EQ(fav.FolderEntries(), (std::vector<TMailFolder *>{fLists}));
  EXPECT_EQ(events, (std::vector<std::pair<int, TObject *>>{{10, &row}, {0, &fav}}));
  events.clear();
  // A row whose folder is no entry removes nothing.
  fav.HandleCommand(&row, remove, 1);
  EXPECT_TRUE(events.empty());

  boxes->Answer = IDCANCEL;
  fav.HandleCommand(nullptr, IdentCache().RegisterString(u"FldTabsDeleteFavSet"), 1);
  EXPECT_TRUE(events.empty());
  boxes->Answer = IDOK;
  fav.HandleCommand(nullptr, IdentCache().RegisterString(u"FldTabsDeleteFavSet"), 1);
  EXPECT_EQ(events, (std::vector<std::pair<int, TObject *>>{{20, &fav}}));
  events.clear();
  // Properties: a changed name is told as a rename.
  fav.HandleCommand(nullptr, IdentCache().RegisterString(u"FldTabsFavSetProps"), 1);
  EXPECT_EQ(fav.Handle(), u"#Weekly");
  EXPECT_EQ(events, (std::vector<std::pair<int, TObject *>>{{1, &fav}}));

  // The dialog's list: kept entries keep their place, new ones follow, an address entry stays.
  TMailFolder *extra = Folder(u"Extra", 0);
  TFavouriteFolderHandler copy;
  copy.Assign(&fav);
  copy.SetInt(813, 2);
  copy.SetInt(6032000 + 1, 1);
  copy.SetWStr(7032000 + 1, u"ann@example.org");
  copy.AddFolder(fSub);
  const std::vector<TMailFolder *> chosen{extra, fSub, fLists, extra};
  copy.SetupLists(&chosen);
  EXPECT_EQ(copy.FolderEntries(), (std::vector<TMailFolder *>{fLists, fSub, extra}));
  EXPECT_EQ(copy.GetInt(813), 4);
  EXPECT_EQ(copy.GetWStr(7032000 + 1), u"ann@example.org");
  std::vector<TMailFolder *> got;
  copy.GetLists(&got);
  EXPECT_EQ(got, copy.FolderEntries());

  hooks = TFavouriteSetHooks();
  FavouriteSetWatchers().Unregister(watcher);
  SetMessageBoxPresenter(nullptr);
}

TEST_F(FolderSetKindsTest, TheAllFoldersMovesReorderAccountsAndSiblingsAndHandOtherMovesOn) {
  TUser *root = NewUser(u"Root");
  root->XList = std::make_unique<std::vector<TObject *>>();
  RootUser() = root;
  TUser *home = NewUser(u"Home");
  home->CreateFolders();
  UsersList().push_back(home);
  *root->XList = {fWork, home};
  int stored = 0;
  AccountsListServices().StoreAccountList = [&stored] { ++stored; };
  std::vector<std::tuple<TMailFolder *, TUser *, TMailFolder *, int>> handedOn;
  FolderTreeMover() = [&handedOn](TMailFolder *F, TUser *A, TMailFolder *P, int Pos) {
    handedOn.push_back({F, A, P, Pos});
    return static_cast<TMailFolder *>(nullptr);  // refused: nothing changes
  };
  TAllFoldersHandler all;
  all.FillFolders(Nodes, 0);
  auto node = [this](TObject *O) {
    std::int32_t n = 0;
    Nodes.ForEach([&](TObject *, std::int32_t N, TObject *D, bool &Stop) {
      if (static_cast<TFolderTreeItem *>(D)->DataObject() == O) {
        n = N;
        Stop = true;
      }
    });
    return n;
  };
  auto has = [](TFolderMoveDirections D, TFolderMoveDirection X) { return (D & (1 << X)) != 0; };

  // The first account cannot go up, the last not down; accounts never go inside.
  EXPECT_FALSE(has(all.CanMove(Nodes, node(fWork)), fmdUp));
  EXPECT_TRUE(has(all.CanMove(Nodes, node(fWork)), fmdDown));
  const TFolderMoveDirections last = all.CanMove(Nodes, node(home));
  EXPECT_TRUE(has(last, fmdUp));
  EXPECT_FALSE(has(last, fmdDown));
  EXPECT_FALSE(has(last, fmdInside));
  // Moving Home up swaps the accounts in the display list and the account list.
  EXPECT_FALSE(all.MoveItem(Nodes, node(home), fmdUp, 0));
  EXPECT_EQ(*root->XList, (std::vector<TObject *>{home, fWork}));
  EXPECT_EQ(UsersList(), (std::vector<TUser *>{home, fWork}));
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(static_cast<TFolderTreeItem *>(Nodes.GetData(Nodes.SelectedItem()))->DataObject(), home);

  // A folder moves among its siblings without handing anything on.
  const int at = fWork->Folders->FindSubfolder(fLists);
  ASSERT_GT(at, 0);
  TMailFolder *before = fWork->Folders->GetSubfolder(at - 1);
  const TFolderMoveDirections dirs = all.CanMove(Nodes, node(fLists));
  EXPECT_TRUE(has(dirs, fmdUp));
  EXPECT_TRUE(has(dirs, fmdInside));
  EXPECT_TRUE(has(dirs, fmdOutside));  // next to its account: to the top level
  // Into the folder above: handed on with that folder as the parent; refused, nothing moved.
  all.MoveItem(Nodes, node(fLists), fmdInside, 0);
  ASSERT_EQ(handedOn.size(), 1u);
  EXPECT_EQ(handedOn[0], std::make_tuple(fLists, fWork, before, before->Count()));
  EXPECT_EQ(fWork->Folders->FindSubfolder(fLists), at);
  handedOn.clear();
  // Up: among its siblings, nothing handed on.
  all.MoveItem(Nodes, node(fLists), fmdUp, 0);
  EXPECT_EQ(fWork->Folders->FindSubfolder(fLists), at - 1);
  EXPECT_EQ(fWork->Folders->FindSubfolder(before), at);
  EXPECT_TRUE(handedOn.empty());

  // Never into its own subfolder; a subfolder may leave its parent.
  EXPECT_FALSE(all.CanDrop(Nodes, node(fLists), node(fSub), true));
  EXPECT_TRUE(has(all.CanMove(Nodes, node(fSub)), fmdOutside));
  // A standard folder only moves among its siblings.
  ASSERT_NE(fWork->Trash, nullptr);
  EXPECT_FALSE(all.CanDrop(Nodes, node(fWork->Trash), node(fLists), true));
  EXPECT_FALSE(all.CanDrop(Nodes, node(fWork->Trash), node(home), true));
  EXPECT_TRUE(all.CanDrop(Nodes, node(fWork->Trash), node(fLists), false));
  // An account goes next to another account or its folders, never onto its own.
  EXPECT_TRUE(all.CanDrop(Nodes, node(home), node(fLists), false));
  EXPECT_FALSE(all.CanDrop(Nodes, node(home), node(home->Trash), false));

  // Removing an account drops its row only.
  all.UserDeleted(home, Nodes, 0);
  EXPECT_EQ(node(home), 0);
  EXPECT_EQ(node(home->Trash), 0);
  EXPECT_GT(node(fLists), 0);

  FolderTreeMover() = nullptr;
  AccountsListServices().StoreAccountList = [] {};
  UsersList().erase(std::remove(UsersList().begin(), UsersList().end(), home), UsersList().end());
}

}  // namespace
