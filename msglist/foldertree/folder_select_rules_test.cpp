// The folder selector's rules over real accounts and folders: which nodes the
// options keep and let be ticked, the tabs from the set descriptions and the
// folder history, ticks across tabs, the check-list result, the account
// choice and the quick search.

#include "msglist/foldertree/folder_select_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/input_history.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/data_container.h"
#include "model/account.h"
#include "config/config_db_items.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "msglist/foldertree/folder_select_columns.h"
#include "msglist/foldertree/folder_sets.h"



namespace {

// Stands in for a virtual folder: its meta info is the one virtual bit, which is what separates it
// from a plain TMailFolder in the option cases below.
class TVirtualTestFolder : public TMailFolder {
public:
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtVirtual; }
};

// Gives a test one listed account, "Work", with its standard folders in place. Folders a test adds
// must be there before it builds a model, since the model makes its tabs and nodes from the
// accounts as it finds them.
class FolderSelectRulesTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fWork = Account(u"Work");
    UsersList().push_back(fWork);
  }
  // Makes an account with its root folder, standard folders and a known password, but doesn't list
  // it. SetUp lists fWork itself, and a test that wants a second account in the tree must push it
  // to UsersList() as well.
  TUser *Account(const std::u16string &Name) {
    TUser *U = NewUser(Name);
    U->CreateFolders();
    U->FillStdFolders();
    U->SetOKPassword(true);
    return U;
  }
  // Adds a folder of class T below Parent and returns it as a plain TMailFolder. Owner, parent and
  // name are set before the folder joins its parent, so it is never in the tree half described.
  template <class T = TMailFolder>
  TMailFolder *Sub(TUser *U, TMailFolder *Parent, const std::u16string &Name) {
    TMailFolder *F = new T();
    F->AfterConstruction();
    F->SetData(U, Parent, Name);
    Parent->AddSubFolder(F);
    return F;
  }
  // Gives nullptr when the object has no node. Tests that dereference the result straight away
  // rely on the node being there. ShowTab makes new nodes, so look a node up again after a switch
  // instead of keeping the pointer.
  TSelectorNode *Node(TFolderSelectorModel &M, TObject *O) { return M.FindNode(O); }
  std::vector<std::u16string> TabNames(TFolderSelectorModel &M) {
    std::vector<std::u16string> R;
    for (const TSelectorTab &T : M.Tabs()) R.push_back(T.Name);
    return R;
  }
  // An empty list of set descriptions. It has to be a named object because the model takes the
  // list by non-const reference, to write generated names back into it.
  std::vector<std::unique_ptr<TDataContainer>> fNoSets;
  TUser *fWork = nullptr;
};

TEST_F(FolderSelectRulesTest, HistoryTabListsResolvableFoldersOnlyAndIsLeftOutWhenEmpty) {
  {
    // Nothing has been chosen yet, so the history is empty and its tab is dropped although
    // fsoNoHistory isn't set.
    TFolderSelectorModel M(fsel::fsoForceSelect, fWork, fNoSets);
    EXPECT_EQ(TabNames(M), (std::vector<std::u16string>{u"All"}));
  }
  TMailFolder *Projects = Sub(fWork, fWork->Folders, u"Projects");
  // A path that leads to no folder. Of the two history entries one resolves, so the tab below has
  // one node, not two.
  fWork->History()->Add(kFolderHistoryId, u"Gone\\Away");
  AddToFolderHistory(fWork, Projects);
  // Built after the history is filled, because the tabs are settled in the constructor.
  TFolderSelectorModel M(fsel::fsoForceSelect, fWork, fNoSets);
  ASSERT_EQ(TabNames(M), (std::vector<std::u16string>{u"All", u"History"}));
  M.ShowTab(1);
  ASSERT_EQ(M.Nodes().size(), 1u);
  EXPECT_EQ(M.Nodes()[0]->Obj, Projects);
  // The history still holds Projects here, so it is the option that removes the tab and not a lack
  // of folders.
  TFolderSelectorModel NoHistory(fsel::fsoForceSelect | fsel::fsoNoHistory, fWork, fNoSets);
  EXPECT_EQ(NoHistory.Tabs().size(), 1u);
}

TEST_F(FolderSelectRulesTest, RealFolderUnderVirtualStaysReachableWithTheVirtualOneUnchoosable) {
  TMailFolder *V = Sub<TVirtualTestFolder>(fWork, fWork->Folders, u"Search");
  TMailFolder *Real = Sub(fWork, V, u"Kept");
  // Virtual like V but without a subfolder. V keeps its node for the sake of "Kept", while this
  // one has nothing below it to keep it in the tree.
  TMailFolder *LoneV = Sub<TVirtualTestFolder>(fWork, fWork->Folders, u"Lone");
  TFolderSelectorModel M(fsel::fsoForceSelect | fsel::fsoNoVirtual, fWork, fNoSets);
  M.SetShowChecks(true);
  ASSERT_NE(Node(M, V), nullptr);
  EXPECT_EQ(Node(M, LoneV), nullptr);
  EXPECT_FALSE(Node(M, V)->HasCheck);
  ASSERT_NE(Node(M, Real), nullptr);
  EXPECT_TRUE(Node(M, Real)->HasCheck);
  EXPECT_EQ(Node(M, Real)->Parent, Node(M, V));
  TMailFolder *Chosen = nullptr;
  M.SetFocused(Node(M, V));
  // V has a node and can take the focus, but it may not be chosen. With fsoForceSelect that makes
  // Accept refuse instead of returning true with nullptr.
  EXPECT_FALSE(M.Accept(Chosen));  // stays open
  M.SetFocused(Node(M, Real));
  EXPECT_TRUE(M.Accept(Chosen));
  EXPECT_EQ(Chosen, Real);
}

TEST_F(FolderSelectRulesTest, AllTickedReturnsOneNilEntryAndOneUntickedReturnsTheTicked) {
  TMailFolder *A = Sub(fWork, fWork->Folders, u"A");
  TFolderSelectorModel M(fsel::fsoReturnNilWhenAllSelected, fWork, fNoSets);
  M.SetShowChecks(true);
  M.CheckAll(true);
  // The list and the result start out as A, so the checks below show that both get replaced.
  std::vector<TMailFolder *> L{A};
  TMailFolder *R = A;
  M.FinishCheckList(L, R);
  // One nil entry stands for "everything" and must not be confused with an empty list, which means
  // nothing is ticked.
  EXPECT_EQ(L, (std::vector<TMailFolder *>{nullptr}));
  EXPECT_EQ(R, nullptr);

  M.SetCheck(*Node(M, A), false);
  M.FinishCheckList(L, R);
  // A is a direct subfolder of the root, so with 6 subfolders 5 would remain. The exact size also
  // shows that the account's own node, still ticked, adds no entry.
  EXPECT_EQ(L.size(), fWork->Folders->Count() - 1u);
  EXPECT_EQ(std::count(L.begin(), L.end(), A), 0);
  EXPECT_EQ(std::count(L.begin(), L.end(), fWork->Inbox), 1);
  // R came out of the first call as nullptr, so here it takes the first folder of the list.
  EXPECT_EQ(R, L.front());
}

TEST_F(FolderSelectRulesTest, TicksSurviveASwitchToAFolderSetTabAndBack) {
  TMailFolder *A = Sub(fWork, fWork->Folders, u"A");
  TMailFolder *B = Sub(fWork, fWork->Folders, u"B");
  std::vector<std::unique_ptr<TDataContainer>> Sets;
  Sets.push_back(std::make_unique<TDataContainer>());
  Sets[0]->SetInt(ftabinfo::Kind, 4);
  Sets[0]->SetWStr(ftabinfo::ListName, u"Fav");
  // The count includes the nil entry stored next. Folders lie in consecutive fields starting at
  // ftabinfo::Folder.
  Sets[0]->SetInt(ftabinfo::FolderCount, 2);
  Sets[0]->SetPtr(ftabinfo::Folder, B);
  Sets[0]->SetPtr(ftabinfo::Folder + 1, nullptr);
  TFolderSelectorModel M(fsel::fsoNoHistory, fWork, Sets);
  ASSERT_EQ(TabNames(M), (std::vector<std::u16string>{u"All", u"Fav"}));
  M.SetShowChecks(true);
  M.SetCheck(*Node(M, A), true);
  M.ShowTab(1);
  ASSERT_EQ(M.Nodes().size(), 1u);  // the nil entry is dropped
  // The selection set holds just A at this point, so B's new node starts without a tick.
  EXPECT_FALSE(M.Nodes()[0]->Checked);
  M.SetCheck(*M.Nodes()[0], true);
  // Leaving the tab puts B's tick into the selection set before the nodes are replaced. The tree
  // is then ticked from the set, which by now holds A and B.
  M.ShowTab(0);
  EXPECT_TRUE(Node(M, A)->Checked);
  EXPECT_TRUE(Node(M, B)->Checked);
  std::vector<TMailFolder *> L;
  bool All = true;
  M.GetCheckedEx(L, All);
  // A comes before B both in the order of ticking and in the tree, so this result fits either
  // order.
  EXPECT_EQ(L, (std::vector<TMailFolder *>{A, B}));
  EXPECT_FALSE(All);
}

TEST_F(FolderSelectRulesTest, UnnamedFavouritesAreNumberedAndTheNameIsWrittenBack) {
  TMailFolder *A = Sub(fWork, fWork->Folders, u"A");
  std::vector<std::unique_ptr<TDataContainer>> Sets;
  // Both sets lack a name and hold the same folder. The running number goes by set, so they become
  // #1 and #2.
  for (int i = 0; i < 2; ++i) {
    Sets.push_back(std::make_unique<TDataContainer>());
    Sets.back()->SetInt(ftabinfo::Kind, 4);
    Sets.back()->SetInt(ftabinfo::FolderCount, 1);
    Sets.back()->SetPtr(ftabinfo::Folder, A);
  }
  TFolderSelectorModel M(fsel::fsoNoHistory, fWork, Sets);
  EXPECT_EQ(TabNames(M), (std::vector<std::u16string>{u"All", u"- #1 -", u"- #2 -"}));
  EXPECT_EQ(Sets[1]->GetWStr(ftabinfo::ListName), u"- #2 -");
}

TEST_F(FolderSelectRulesTest, AnAccountGivesItsRootFolderWithSelectUsersElseItsInbox) {
  EXPECT_EQ(SelectorChosenFolder(fWork, fsel::fsoSelectUsers), fWork->Folders);
  EXPECT_EQ(SelectorChosenFolder(fWork, 0), fWork->Inbox);
  // Without this the line above would also pass if both sides were nullptr.
  ASSERT_NE(fWork->Inbox, nullptr);
  TFolderSelectorModel M(fsel::fsoForceSelect, fWork, fNoSets);
  M.FocusObject(fWork);
  TMailFolder *R = nullptr;
  // An account counts as a valid choice even with fsoForceSelect, because it resolves to its
  // Inbox.
  EXPECT_TRUE(M.Accept(R));
  EXPECT_EQ(R, fWork->Inbox);
}

TEST_F(FolderSelectRulesTest, CheckBoxRulesFollowTheOptions) {
  TMailFolder *V = Sub<TVirtualTestFolder>(fWork, fWork->Folders, u"V");
  TMailFolder *P = Sub(fWork, fWork->Folders, u"Plain");
  // Expected answers for V and P under one option at a time. The account isn't an IMAP one, so
  // fsoIMAPOnly refuses both folders and fsoNoIMAP refuses neither.
  struct {
    TFolderSelectOptions O;
    bool Virtual, Plain;
  } Cases[] = {
      {0, true, true},
      {fsel::fsoNoVirtual, false, true},
      {fsel::fsoVirtualOnly, true, false},
      {fsel::fsoIMAPOnly, false, false},
      {fsel::fsoNoIMAP, true, true},
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(SelectorDoCheck(V, C.O), C.Virtual) << C.O;
    EXPECT_EQ(SelectorDoCheck(P, C.O), C.Plain) << C.O;
    // Accounts stay tickable even under fsoIMAPOnly, where both folders are refused.
    EXPECT_TRUE(SelectorDoCheck(fWork, C.O));
  }
  // An outbox is left out with fsel::fsoNoOutbox unless a subfolder qualifies.
  ASSERT_NE(fWork->Outbox, nullptr);
  EXPECT_FALSE(SelectorFolderQualifies(fWork->Outbox, fsel::fsoNoOutbox));
  // The rule looks at the subfolders present at the time of the call, so the same question now
  // gets the other answer.
  Sub(fWork, fWork->Outbox, u"Kept");
  EXPECT_TRUE(SelectorFolderQualifies(fWork->Outbox, fsel::fsoNoOutbox));
}

TEST_F(FolderSelectRulesTest, TickingAnAccountTicksItsBranch) {
  TMailFolder *A = Sub(fWork, fWork->Folders, u"A");
  TMailFolder *AA = Sub(fWork, A, u"AA");
  TFolderSelectorModel M(0, fWork, fNoSets);
  M.SetShowChecks(true);
  // The tick goes down two levels, from the account through A to AA.
  M.SetCheck(*Node(M, fWork), true);
  EXPECT_TRUE(Node(M, AA)->Checked);
  M.SetCheck(*Node(M, A), false);
  EXPECT_TRUE(Node(M, AA)->Checked);  // a folder alone, without fsel::fsoCheckSubfolders
}

TEST_F(FolderSelectRulesTest, ASecondSearchCharacterSearchesFromTheFocusedNodeWithoutSkippingIt) {
  Sub(fWork, fWork->Folders, u"Alpha");
  TMailFolder *Arch = Sub(fWork, fWork->Folders, u"Archive");
  TMailFolder *Arch2 = Sub(fWork, fWork->Folders, u"Archive 2");
  TFolderSelectorModel M(0, fWork, fNoSets);
  // The text may match anywhere in a name, so a standard folder with an "a" in it could come
  // before Alpha. That is why the test asks just for some match.
  TSelectorNode *First = M.Search(u"a", nullptr, true, true);
  ASSERT_NE(First, nullptr);
  M.SetFocused(M.Search(u"ar", First, true, true));
  EXPECT_EQ(M.Focused()->Obj, Arch);
  // Typing a further letter keeps a node that still matches. Without IncludeStart the focus would
  // jump on to "Archive 2".
  EXPECT_EQ(M.Search(u"arc", M.Focused(), true, true), M.Focused());
  EXPECT_EQ(M.Search(u"arc", M.Focused(), true, false)->Obj, Arch2);  // Alt+Right from the next node
  EXPECT_EQ(M.Search(u"zz", M.Focused(), true, true), nullptr);
  EXPECT_EQ(M.Search(u"", M.Focused(), true, true), nullptr);
}

TEST_F(FolderSelectRulesTest, CtrlTabWrapsAtBothEnds) {
  AddToFolderHistory(fWork, fWork->Inbox);
  TFolderSelectorModel M(0, fWork, fNoSets);
  ASSERT_EQ(M.Tabs().size(), 2u);
  // Back from tab 0 wraps to the last tab, 1. The call just works out an index; ShowTab does the
  // switch.
  EXPECT_EQ(M.NextTabIndex(true), 1);
  M.ShowTab(M.NextTabIndex(false));
  EXPECT_EQ(M.CurrentTab(), 1);
  // Forward from tab 1 would be 2, past the end, so it wraps to 0.
  EXPECT_EQ(M.NextTabIndex(false), 0);
}

// With fsoSelectCurrentViewMode the accounts and folders whose message list
// uses a view mode of the given name start ticked, also where the options
// give them no check box, and the ticks are the check list's result.
TEST_F(FolderSelectRulesTest, TheFoldersOfTheGivenViewModesNameStartTicked) {
  TViewMode Compact, Wide, Asked;
  Compact.SetName(u"Compact");
  Wide.SetName(u"Wide");
  Asked.SetName(u"Compact");  // another object of the same name
  TUser *Home = Account(u"Home");
  UsersList().push_back(Home);
  // This hook is shared by the whole program and captures local view modes by reference, so it is
  // reset at the end of the test. It gives Work "Compact" and Home "Wide".
  MLVRecServices().AccountViewMode = [&](TUser &U, int Tag) -> TViewMode * {
    if (Tag != 0) return nullptr;
    return &U == fWork ? &Compact : &Wide;
  };
  TMailFolder *Uses = Sub(fWork, fWork->Folders, u"Uses");
  // Uses and Elsewhere follow their account's view mode, Own has settings of its own. Of the three
  // folders, Uses alone ends up with the name "Compact".
  SetColumnsType(Uses, mlvfctAccount);
  TMailFolder *Own = Sub(fWork, fWork->Folders, u"Own");
  SetColumnsType(Own, mlvfctOwnSettings);
  TMailFolder *Elsewhere = Sub(Home, Home->Folders, u"Elsewhere");
  SetColumnsType(Elsewhere, mlvfctAccount);
  EXPECT_EQ(MessageListViewModeName(Uses), u"Compact");
  EXPECT_EQ(MessageListViewModeName(Elsewhere), u"Wide");
  {
    TFolderSelectorModel M(fsel::fsoSelectCurrentViewMode | fsel::fsoShowViewMode | fsel::fsoNoHistory |
                               fsel::fsoNoCommon,
                           fWork, fNoSets);
    M.SetShowChecks(true);
    M.SelectCurrentViewMode(&Asked);
    ASSERT_NE(Node(M, Uses), nullptr);
    // The account is ticked because its own message list uses "Compact", not because of the
    // folders below it.
    EXPECT_TRUE(Node(M, fWork)->Checked);
    EXPECT_TRUE(Node(M, Uses)->Checked);
    EXPECT_FALSE(Node(M, Own)->Checked);
    EXPECT_FALSE(Node(M, Elsewhere)->Checked);
    std::vector<TMailFolder *> L;
    bool All = false;
    M.GetCheckedEx(L, All);
    EXPECT_NE(std::find(L.begin(), L.end(), Uses), L.end());
    EXPECT_EQ(std::find(L.begin(), L.end(), Own), L.end());
    EXPECT_EQ(std::find(L.begin(), L.end(), Elsewhere), L.end());
    EXPECT_FALSE(All);
  }
  {
    // Without the option nothing is ticked for the view mode.
    TFolderSelectorModel M(fsel::fsoShowViewMode | fsel::fsoNoHistory, fWork, fNoSets);
    M.SetShowChecks(true);
    M.SelectCurrentViewMode(&Asked);
    EXPECT_FALSE(Node(M, Uses)->Checked);
  }
  MLVRecServices() = TMLVRecServices();
}

// The folder column set: headers, alignment, the view-mode cell, the
// accessible row texts with the counts of the set's columns, the taller
// account rows.
TEST_F(FolderSelectRulesTest, TheFolderColumnsNameTheirCellsAndRowsForEveryone) {
  TXTVFolderColumns C;
  const struct {
    std::int32_t Id;
    const char16_t *Header;
    bool Right;
  } Columns[] = {{fldcol::Name, u"Name", false},        {fldcol::Unread, u"Unread", false},
                 {fldcol::Total, u"Total", false},      {fldcol::Infected, u"Infected", true},
                 {fldcol::Deleted, u"Deleted", true},   {fldcol::Size, u"Size", true},
                 {fldcol::ViewMode, u"View mode", false}, {fldcol::FolderPath, u"Folder path", false}};
  for (const auto &Col : Columns) {
    EXPECT_EQ(C.GetColumnName(Col.Id), Col.Header) << Col.Id;
    // Compares the one flag bit, so other column flags may change without upsetting the test.
    EXPECT_EQ((C.GetColumnFlags(Col.Id) & xtcRight) != 0, Col.Right) << Col.Id;
  }
  TViewMode Compact;
  Compact.SetName(u"Compact");
  MLVRecServices().AccountViewMode = [&](TUser &, int Tag) { return Tag == 0 ? &Compact : nullptr; };
  TMailFolder *F = Sub(fWork, fWork->Folders, u"Lists");
  SetColumnsType(F, mlvfctAccount);
  std::u16string Text;
  C.GetItemText(0, F, Text, fldcol::ViewMode);
  EXPECT_EQ(Text, u"Compact");
  C.GetItemText(0, fWork, Text, fldcol::ViewMode);
  EXPECT_EQ(Text, u"Compact");
  C.GetItemText(0, F, Text, fldcol::Name);
  EXPECT_EQ(Text, u"Lists");
  // Only the set's count columns, and only counts above 0, join the folder's text.
  C.Add(fldcol::Name, 100);
  // The set has the name column alone so far, so the text is the name and the kind of row, parted
  // by a tab.
  EXPECT_EQ(C.GetItemName(0, F), u"Lists\tfolder");
  // This 4 comes back as "4 deleted" once the Deleted column is in the set. Unread is added too,
  // but its count is 0 and so it stays out of the text.
  F->SetInt(327, 4);
  C.Add(fldcol::Deleted, 40);
  C.Add(fldcol::Unread, 40);
  EXPECT_EQ(C.GetItemName(0, F), u"Lists\tfolder\t4 deleted");
  // An account gives its counts while its password is known.
  EXPECT_EQ(C.GetItemName(0, fWork).rfind(u"Work\taccount\t", 0), 0u) << "open";
  fWork->SetIsLocked(true);
  EXPECT_EQ(C.GetItemName(0, fWork), u"Work\taccount");
  fWork->SetIsLocked(false);
  EXPECT_EQ(C.GetItemHeight(fWork), C.GetItemHeight(F) + 5);
  EXPECT_TRUE(C.AutoAdjustSingleColumn());
  MLVRecServices() = TMLVRecServices();
}

TEST(SelectorHintColors, TheHintMixesTheWindowWithTheButtonFaceAndHalvesTheText) {
  const struct {
    std::uint32_t Window, Face, Text, Back, Hint;
  } Cases[] = {{0xFFFFFF, 0xF0F0F0, 0x000000, 0xFEFEFE, 0x7F7F7F},
               {0xFFFFFF, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x808080},
               {0x202020, 0x404040, 0xFFFFFF, 0x232323, 0x919191}};
  for (const auto &C : Cases) {
    std::uint32_t Back = 0, Hint = 0;
    SelectorHintColors(C.Window, C.Face, C.Text, Back, Hint);
    EXPECT_EQ(Back, C.Back) << std::hex << C.Window;
    EXPECT_EQ(Hint, C.Hint) << std::hex << C.Window;
  }
}

}  // namespace
