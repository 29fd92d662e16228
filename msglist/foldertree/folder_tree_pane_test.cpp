// The folder tree pane over real accounts and folders with bases in a
// temporary folder, without widgets: paths of rows, forced focus, switching
// sets and back, sorting by header clicks, new favourite sets, hiding tabs,
// the unread set's refresh after bursts of counter changes, row repaints
// from other threads, and the hint of a folder.

#include "msglist/foldertree/folder_tree_pane.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#include "filters/msgactions/msgactions_test_support.h"
#include "widgets/vista_tabs.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_counters.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "tests/support/recording_canvas.h"
#include "uidef/model/gui_tags.h"
#include "uidef/model/ident_cache.h"

namespace {

// The fixture has one open account, Work, whose Inbox counts 4 messages with 2 unread and whose
// Lists counts 2 with none unread. A second account, Locked, is closed and holds Secret. The pane
// is made only when a test first asks for it, so a test can install global handlers before Setup
// runs. The tree and strip cores stand in for the Qt controls, and tests call the pane's event
// methods directly.
class FolderTreePaneTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    // The encrypted store, where an account may wait for its password.
    SetStoreEncrypted(true);
    SetStoreKey("0123456789abcdef", 16, 2);
    // InvalidateFolder and its kin post a message only when another thread calls them, so the
    // test's own thread has to be known as the main one.
    SetMainThread();
    // Setup opens the tab store, so the directory has to be set before the first call of Pane();
    // otherwise the store would be looked for in the default mail directory.
    SetFolderTabStoreDir(Utf8ToUtf16(fDir));
    Root = NewUser(u"");
    // Account() appends to this list without a check, so it must exist before the first account is
    // made.
    Root->XList = std::make_unique<std::vector<TObject *>>();
    Root->CreateFolders();
    RootUser() = Root;
    Work = Account(u"Work", true);
    // The 2 unread messages are what brings up the unread tab. Lists below has none, so it is a
    // row of the all-folders set but not of the unread set.
    Inbox = Folder(Work, u"Inbox", 4, 2);
    Lists = Folder(Work, u"Lists", 2, 0);
    Locked = Account(u"Locked", false);
    Secret = Folder(Locked, u"Secret", 1, 0);
    // Column id 1 is the name column, the one that remains when the columns dialog checks nothing.
    Tree.Columns()->Add(1, 100);
    Tree.SetClientSize(300, 400);
  }
  void TearDown() override {
    // The pane goes first: it holds references to Tree and Tabs and works on sets loaded from the
    // store that is closed below.
    fPane.reset();
    FolderColorGroupHandles() = nullptr;
    CloseFolderTabStore();
    SetFolderTabStoreDir(u"");
    // Queued messages carry raw object pointers, so the queue is emptied before the base fixture
    // tears down and before another test can receive them.
    ProcessMessages();
    ClearStoreKey();
    MsgActionsBaseTest::TearDown();
  }
  // The account goes into both the global user list and the root's list. Open is its password
  // state: false makes an account whose folders cannot be focused. It is expanded so that its
  // folders have visible rows.
  TUser *Account(const std::u16string &Name, bool Open) {
    TUser *U = NewUser(Name);
    U->CreateFolders();
    U->SetOKPassword(Open);
    U->SetExpanded(true);
    UsersList().push_back(U);
    Root->XList->push_back(U);
    return U;
  }
  TMailFolder *Folder(TUser *U, const std::u16string &Name, int Total, int Unread) {
    TMailFolder *F = NewTreeFolder(U, Name);
    F->SetTotal(Total);
    F->SetUnread(Unread);
    return F;
  }
  // Makes the pane on the first call and returns the same one afterwards. A handler that Setup
  // must already see, such as the colour group list, has to be installed before that first call.
  TFolderTreePane &Pane() {
    if (!fPane) {
      fPane = std::make_unique<TFolderTreePane>(Tree, Tabs);
      // Set before Setup, so focus events raised during Setup are recorded too; a test that counts
      // events clears Focused first.
      fPane->fOnTreeFocus = [this](TFolderTreePane *, TFolderTreeItem *Item, bool Forced) {
        // The object is recorded instead of the row, because a refill may replace rows while the
        // account or folder stays the same.
        Focused.push_back({Item ? Item->DataObject() : nullptr, Forced});
      };
      std::u16string form = u"MainForm";
      fPane->Setup(form);
    }
    return *fPane;
  }
  // Finds the strip position of the first set with this tag, or -1 when no tab shows it. Positions
  // shift as tabs come and go, so look them up again after a change. Favourite sets share tag 5,
  // and only the first of them would be found.
  int TabOf(std::int32_t Tag) {
    for (std::size_t i = 0; i < Tabs.Tabs.size(); ++i)
      if (static_cast<TFldTabHandler *>(Tabs.Tabs[i].Data)->Tag() == Tag) return static_cast<int>(i);
    return -1;
  }
  // Node must be a found one (greater than 0). The result is the row item, not the account or
  // folder behind it; DataObject() gives that.
  TFolderTreeItem *RowAt(std::int32_t Node) { return static_cast<TFolderTreeItem *>(Pane().Nodes().GetData(Node)); }

  TFixedTextMeasurer Fixed;
  // Member order matters: Tree is built with Fixed, and fPane is declared after both cores so that
  // it is destroyed before them.
  TXTreeViewCore Tree{Fixed};
  TMxVistaTabSetCore Tabs;
  std::unique_ptr<TFolderTreePane> fPane;
  std::vector<std::pair<TObject *, bool>> Focused;
  TUser *Root = nullptr, *Work = nullptr, *Locked = nullptr;
  TMailFolder *Inbox = nullptr, *Lists = nullptr, *Secret = nullptr;
};

TEST_F(FolderTreePaneTest, PathsFocusAccountsAndFoldersButNeverAFolderOfAClosedAccount) {
  TFolderTreePane &P = Pane();
  ASSERT_EQ(P.ActiveTab()->Tag(), 6);
  struct TCase {
    std::u16string Path;
    TObject *Expected;
  };
  // Unescaped, a path is two backslashes, the account, then one backslash and the folder. The
  // third case shows that letter case is ignored, the fourth that a path into a closed account
  // stops at the account's row.
  const TCase cases[] = {
      {u"\\\\Work", Work},
      {u"\\\\Work\\Lists", Lists},
      {u"\\\\work\\inbox", Inbox},
      {u"\\\\Locked\\Secret", Locked},
      {u"\\\\Locked", Locked},
  };
  for (const TCase &c : cases) {
    // Moves the focus to Lists before each case, so that an ignored path shows up. Without it the
    // fifth case would pass by itself, since the fourth has already left Locked focused.
    P.SetSelectedItemPath(u"\\\\Work\\Lists");
    P.SetSelectedItemPath(c.Path);
    EXPECT_EQ(P.SelectedObject(), c.Expected) << Utf16ToUtf8(c.Path);
  }
  EXPECT_EQ(P.SelectedItemPath(), u"\\\\Locked");
  P.SetSelectedItemPath(u"\\\\Work\\Inbox");
  EXPECT_EQ(P.SelectedItemPath(), u"\\\\Work\\Inbox");
  EXPECT_EQ(P.CurrentFolder(), Inbox);
  // A six-backslash address-history path and an unknown one leave the focus where it was.
  for (const std::u16string path : {u"\\\\\\\\$EMAIL$\\a\\b", u"\\\\\\\\$email$\\Work\\Inbox", u"\\\\Nobody"}) {
    P.SetSelectedItemPath(path);
    EXPECT_EQ(P.SelectedObject(), Inbox) << Utf16ToUtf8(path);
  }
}

TEST_F(FolderTreePaneTest, AForcedFocusOnAnObjectNotShownWaitsForTheNextFocusEvent) {
  TFolderTreePane &P = Pane();
  P.SetSelectedObject(Inbox);
  Focused.clear();
  // Made after the tree was filled, so no row shows it.
  TMailFolder *Elsewhere = NewFolder(Work, "elsewhere");
  PostMessage(P.Handle(), fldmsg::ForceFocus, 0, reinterpret_cast<LPARAM>(Elsewhere));
  ProcessMessages();
  EXPECT_TRUE(Focused.empty());
  EXPECT_EQ(P.SelectedObject(), Inbox);
  // The next focus event is for another object: not forced, and the request is gone.
  P.SetSelectedObject(Lists);
  ASSERT_EQ(Focused.size(), 1u);
  EXPECT_EQ(Focused[0], std::make_pair(static_cast<TObject *>(Lists), false));
  // A second move shows that the dropped request does not come back later.
  P.SetSelectedObject(Inbox);
  EXPECT_EQ(Focused.back(), std::make_pair(static_cast<TObject *>(Inbox), false));
  // Forcing a shown object reports it as forced.
  PostMessage(P.Handle(), fldmsg::ForceFocus, 0, reinterpret_cast<LPARAM>(Lists));
  ProcessMessages();
  EXPECT_EQ(Focused.back(), std::make_pair(static_cast<TObject *>(Lists), true));
  // The tree's own notice of the same row adds nothing.
  const std::size_t n = Focused.size();
  // The forced click has already reported Lists as the last object, so the notice for the same row
  // is swallowed.
  P.TreeFocusNotice(P.Nodes().GetData(P.FindData(Lists)));
  EXPECT_EQ(Focused.size(), n);
}

TEST_F(FolderTreePaneTest, SwitchingAwayAndBackRestoresTheSetsFocusedFolder) {
  TFolderTreePane &P = Pane();
  P.SetSelectedObject(Lists);
  ASSERT_GE(TabOf(1), 0);  // Inbox has unread messages: the unread tab is shown
  Tabs.SetTabIndex(TabOf(1));
  ASSERT_EQ(P.ActiveTab()->Tag(), 1);
  EXPECT_EQ(P.SelectedObject(), nullptr);  // Lists has nothing unread
  // Delivers what the switch posted before the strip goes back, as the running program's message
  // loop would.
  ProcessMessages();
  Tabs.SetTabIndex(TabOf(6));
  ASSERT_EQ(P.ActiveTab()->Tag(), 6);
  // The set keeps its focus as a path, not as a row or pointer, and finds the folder again from it
  // on return.
  EXPECT_EQ(P.ActiveTab()->GetWStr(fsetv::FocusedPath), u"\\\\Work\\Lists");
  EXPECT_EQ(P.SelectedObject(), Lists);
  EXPECT_EQ(Focused.back().first, Lists);
}

TEST_F(FolderTreePaneTest, ThreeHeaderClicksSortAscendingDescendingThenUnsorted) {
  TFolderTreePane &P = Pane();
  Tabs.SetTabIndex(TabOf(1));
  TFldTabHandler *Unread = P.ActiveTab();
  ASSERT_EQ(Unread->Tag(), 1);
  ASSERT_TRUE(Tree.Options() & xtoHeaderClickSort);
  // Sort keys are signed column ids: 1 is ascending on column 1, -1 descending, and an empty list
  // unsorted. Each click starts from the state the previous one left, so the order of these
  // entries matters.
  const TXTIntegerArray expected[] = {{1}, {-1}, {}};
  for (const TXTIntegerArray &keys : expected) {
    P.Columns()->ProcessSortClick(1, 0, true);
    EXPECT_EQ(Unread->Sorting(), keys);
    // The set's stored keys and the keys of the visible columns have to agree after each click.
    EXPECT_EQ(P.Columns()->GetSorting(), keys);
  }
  // The all-folders set does not sort by header clicks: its dialog takes them.
  Tabs.SetTabIndex(TabOf(6));
  EXPECT_FALSE(Tree.Options() & xtoHeaderClickSort);
  // Starts at -1 so that a dialog that was not asked can be told from one asked with a real sort
  // value.
  int asked = -1;
  P.SortFoldersDialog = [&](TFolderTreePane *, TObject *, int SortBy) {
    asked = SortBy;
    return false;
  };
  bool allow = true;
  // The dialog receives 2 for header index 30. It answers false here, yet the click stays refused
  // for the tree's own sorting.
  P.TreeHeaderClick(30, allow);
  EXPECT_FALSE(allow);
  EXPECT_EQ(asked, 2);
}

TEST_F(FolderTreePaneTest, NewFavouriteSetsAreNumberedAfterTheHighestName) {
  TFolderTreePane &P = Pane();
  std::vector<std::u16string> offered;
  P.NewFavouriteSetDialog = [&](TFolderTreePane *, TFavouriteFolderHandler &, std::u16string &Name) {
    offered.push_back(Name);
    return true;
  };
  P.NewFavouriteSet();
  P.NewFavouriteSet();
  EXPECT_EQ(offered, (std::vector<std::u16string>{u"Favourites", u"Favourites 1"}));
  // The new set's tab is selected.
  ASSERT_EQ(P.ActiveTab()->Tag(), 5);
  EXPECT_EQ(P.ActiveTab()->Name(), u"Favourites 1");
  // The names are now Favourites and Favourites 3. The next one offered is 3 + 1 = 4, although 1
  // and 2 are free: gaps are not filled.
  dynamic_cast<TFavouriteFolderHandler *>(P.ActiveTab())->SetListName(u"Favourites 3");
  EXPECT_EQ(P.NewFavouriteSetName(), u"Favourites 4");
  // A refused dialog makes nothing.
  const std::int32_t count = P.Sets()->Count();
  P.NewFavouriteSetDialog = [](TFolderTreePane *, TFavouriteFolderHandler &, std::u16string &) { return false; };
  P.NewFavouriteSet();
  EXPECT_EQ(P.Sets()->Count(), count);
}

TEST_F(FolderTreePaneTest, TheCloseCrossHidesATabButTheAllFoldersTabHasNone) {
  TFolderTreePane &P = Pane();
  const int all = TabOf(6), unread = TabOf(1);
  ASSERT_GE(unread, 0);
  EXPECT_FALSE(Tabs.Tabs[static_cast<std::size_t>(all)].CanClose);
  EXPECT_TRUE(Tabs.Tabs[static_cast<std::size_t>(unread)].CanClose);
  // The tab is made active first, so closing it also forces the pane to pick another set, which
  // turns out to be the all-folders one.
  Tabs.SetTabIndex(unread);
  const std::size_t before = Tabs.Tabs.size();
  Tabs.CloseTab(unread);
  EXPECT_EQ(Tabs.Tabs.size(), before - 1);
  EXPECT_EQ(TabOf(1), -1);
  EXPECT_EQ(P.ActiveTab()->Tag(), 6);
  // The request is ignored for this tab, which keeps its old position.
  Tabs.CloseTab(TabOf(6));
  EXPECT_EQ(TabOf(6), all);
}

TEST_F(FolderTreePaneTest, ABurstOfUnreadChangesRefreshesTheUnreadSetOnce) {
  TFolderTreePane &P = Pane();
  Tabs.SetTabIndex(TabOf(1));
  ASSERT_EQ(P.ActiveTab()->Tag(), 1);
  int refreshes = 0;
  // A refresh clears the nodes before filling them again, so counting clears counts refreshes.
  P.Nodes().OnClear = [&](TObject *) { ++refreshes; };
  std::thread worker([this] {
    for (int i = 0; i < 20; ++i) FolderUnreadWatchers().Notify(Lists, FolderChangeUnread, i + 1, 0);
  });
  worker.join();
  ProcessMessages();
  // The 20 notices have been delivered by now, but they only start the timer; the refresh itself
  // waits for it.
  EXPECT_EQ(refreshes, 0);
  ASSERT_TRUE(DispatchingWait([&] { return refreshes > 0; }, 5000));
  ProcessMessages();
  EXPECT_EQ(refreshes, 1);
  // No timer is left running, so the burst cannot cause a second refresh later.
  EXPECT_EQ(NextTimerDueMs(), -1);
  // The handler refers to a local variable, while the pane lives on until TearDown.
  P.Nodes().OnClear = nullptr;
}

TEST_F(FolderTreePaneTest, ACounterChangeOnAnotherThreadRepaintsOnlyTheFoldersRow) {
  TFolderTreePane &P = Pane();
  // Connects the model's repaint service to the registry of panes; without it a counter change
  // would not reach this pane.
  FolderTreeServices().InvalidateFolderInAllFrames = InvalidateFolderInAllFrames;
  std::vector<int> rows;
  P.OnRepaintRow = [&](int Row) { rows.push_back(Row); };
  const std::int32_t node = P.FindData(Inbox);
  ASSERT_GT(node, 0);
  TFolderTreeItem *row = RowAt(node);
  std::thread worker([this] { Inbox->SetUnread(5); });
  worker.join();
  // The worker has been joined, so its message is already queued; nothing is repainted until the
  // main thread processes it.
  EXPECT_TRUE(rows.empty());
  ProcessMessages();
  // The callback gets the position among visible rows, not the node number.
  EXPECT_EQ(rows, (std::vector<int>{P.Nodes().VisibleIndex(node)}));
  // The row is the same object: the tree was not refilled.
  EXPECT_EQ(RowAt(P.FindData(Inbox)), row);
  // The services are global, so the defaults are put back for the tests that follow.
  FolderTreeServices() = TFolderTreeServices();
}

// A folder's counter changed on another thread: the account's row, which
// shows the sums of its folders, repaints with the folder's row.
TEST_F(FolderTreePaneTest, ACounterChangeOnAnotherThreadRepaintsTheAccountsRowToo) {
  FolderTreeServices().InvalidateFolderInAllFrames = InvalidateFolderInAllFrames;
  AccountRowChangeHandler() = InvalidateAccountInAllFrames;
  TFolderTreePane &P = Pane();
  std::vector<int> rows;
  P.OnRepaintRow = [&](int Row) { rows.push_back(Row); };
  const std::int32_t inbox = P.FindData(Inbox), account = P.FindData(Work);
  ASSERT_GT(inbox, 0);
  ASSERT_GT(account, 0);
  std::thread worker([this] { Inbox->SetUnread(5); });
  worker.join();
  ProcessMessages();
  // The test does not depend on which of the two repaints comes first. The account's row lies
  // above its folder's, so it leads in the sorted list.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<int>{P.Nodes().VisibleIndex(account), P.Nodes().VisibleIndex(inbox)}));
  AccountRowChangeHandler() = nullptr;
  Work->OnChange = nullptr;
  FolderTreeServices() = TFolderTreeServices();
}

// Work computed elsewhere for the tree, applied with the pane's tree and active set.
class TRecordingApplicant : public TFldTreeApplicant {
public:
  // The log belongs to the test because the applicant itself is handed over with the message and
  // is gone once that is handled.
  explicit TRecordingApplicant(std::vector<std::pair<TXTVNodes *, TFldTabHandler *>> *ALog) : Log(ALog) {}
  void Apply(TXTVNodes &T, TFldTabHandler *H) override { Log->emplace_back(&T, H); }
  std::vector<std::pair<TXTVNodes *, TFldTabHandler *>> *Log;
};

TEST_F(FolderTreePaneTest, ApplicantsReachTheActiveSetAndNotifiersKnowThePanesWindow) {
  TFolderTreePane &P = Pane();
  ASSERT_NE(P.ActiveTab(), nullptr);
  std::vector<std::pair<TXTVNodes *, TFldTabHandler *>> applied;
  // Ownership of the applicant passes to the message, so the sender keeps no pointer to it.
  PostMessageEx(P.Handle(), fldmsg::Applicant, 0, 0, std::make_unique<TRecordingApplicant>(&applied));
  ProcessMessages();
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].first, &P.Nodes());
  EXPECT_EQ(applied[0].second, P.ActiveTab());

  // The computed sets' notifiers are bound to the pane; the virtual set's binds nothing.
  ASSERT_FALSE(P.Notifiers().empty());
  for (const auto &N : P.Notifiers()) {
    const bool isVirtual = dynamic_cast<TFldTabVirtualNotifier *>(N.get()) != nullptr;
    EXPECT_EQ(N->FrameHandle(), isVirtual ? HWND(0) : P.Handle());
  }
}

TEST_F(FolderTreePaneTest, TheTreesFontBecomesTheFolderTreeFontOfTheSettings) {
  TFolderTreePane &P = Pane();
  const TWorkplaceSettings saved = WorkplaceSettings();
  // Restores the global settings in its destructor, even if the test ends early. It refers to
  // saved, which is declared before it and therefore outlives it.
  struct Restore {
    const TWorkplaceSettings &S;
    ~Restore() { WorkplaceSettings() = S; }
  } restore{saved};
  (void)P;
  Tree.SetFont({u"Tree Sans", 11, cfsBold | cfsItalic, 0x00112233});
  const TWorkplaceSettings &W = WorkplaceSettings();
  EXPECT_EQ(W.FontFolders, u"Tree Sans");
  EXPECT_EQ(W.FontFoldersSize, 11);
  EXPECT_EQ(W.FontFoldersStyle, static_cast<std::int32_t>(cfsBold | cfsItalic));
  EXPECT_EQ(W.FontFoldersColor, 0x00112233);
}

TEST_F(FolderTreePaneTest, TheHintTellsTheFoldersCounts) {
  TFolderTreePane &P = Pane();
  std::vector<std::u16string> hints;
  P.OnHintChanged = [&](const std::u16string &H) { hints.push_back(H); };
  P.TreeMouseMove(P.FindData(Inbox));
  // Moving within the same folder's row reports no new hint, hence the single entry expected
  // below.
  P.TreeMouseMove(P.FindData(Inbox));
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_TRUE(hints[0].starts_with(u"Inbox\r\n   New Messages: 2\r\n   Total Messages: 4")) << Utf16ToUtf8(hints[0]);
  // An account row has no hint.
  P.TreeMouseMove(P.FindData(Work));
  EXPECT_EQ(P.Hint(), u"");
}

TEST_F(FolderTreePaneTest, AFolderTakingAColourGroupOnAnotherThreadBringsThatGroupsTab) {
  // Installed before Pane() so that the group is known when the sets are loaded.
  FolderColorGroupHandles() = [] { return std::vector<TFolderColorGroupRef>{{u"Red", 7, u"Red"}}; };
  TFolderTreePane &P = Pane();
  // The group exists, but no folder belongs to it yet, so it has no tab.
  EXPECT_EQ(TabOf(3), -1);
  std::thread worker([this] { Lists->SetColorGroup(7); });
  worker.join();
  ProcessMessages();
  const int tab = TabOf(3);
  ASSERT_GE(tab, 0);
  Tabs.SetTabIndex(tab);
  ASSERT_EQ(P.ActiveTab()->Tag(), 3);
  EXPECT_GT(P.FindData(Lists), 0);
  // FindData gives 0 or less for an object without a row: the set holds only the folder of its
  // group.
  EXPECT_LE(P.FindData(Inbox), 0);
}

TEST_F(FolderTreePaneTest, TheColumnSetupRebuildsTheColumnsAndASetMayKeepItsOwn) {
  TFolderTreePane &P = Pane();
  Tabs.SetTabIndex(TabOf(1));
  TFldTabHandler *Unread = P.ActiveTab();
  bool shownOwn = false;
  P.ConfigureColumnsDialog = [&](TFolderTreePane *, std::vector<TFolderTreePane::TColumnChoice> &Cols,
                                 const std::vector<std::int32_t> &Available, bool ShowOwn, bool &Own) {
    shownOwn = ShowOwn;
    EXPECT_EQ(Available.size(), 10u);
    // The dialog edits the list in place. Only id 3 stays checked and id 62 is appended as
    // checked, so the columns become 3, 62 in that order.
    for (auto &c : Cols) c.Checked = c.Id == 3;
    Cols.push_back({62, 90, true});
    // With this choice the columns are stored in the set itself, which is why its second column id
    // reads 62 below.
    Own = true;
    return true;
  };
  P.TreeHeaderRightClick();
  EXPECT_TRUE(shownOwn);
  ASSERT_EQ(P.Columns()->Count(), 2);
  EXPECT_EQ(P.Columns()->GetIndex(0), 3);
  EXPECT_EQ(P.Columns()->GetIndex(1), 62);
  EXPECT_TRUE(Unread->GetBool(fsetv::OwnColumns));
  EXPECT_EQ(Unread->GetColumnID(1), 62);
  // Nothing checked: the name column alone.
  P.ConfigureColumnsDialog = [](TFolderTreePane *, std::vector<TFolderTreePane::TColumnChoice> &Cols,
                                const std::vector<std::int32_t> &, bool, bool &) {
    for (auto &c : Cols) c.Checked = false;
    return true;
  };
  P.TreeHeaderRightClick();
  ASSERT_EQ(P.Columns()->Count(), 1);
  EXPECT_EQ(P.Columns()->GetIndex(0), 1);
  // The fallback name column comes with a width of 200, not the 100 it was given in SetUp.
  EXPECT_EQ(P.Columns()->GetWidth(0), 200);
}

TEST_F(FolderTreePaneTest, TheTabMenuListsTheVisibleSetsByTheirStoreIds) {
  TFolderTreePane &P = Pane();
  TDynamicItemProviderRef Menu = P.FolderTabsProvider();
  const std::uint32_t id = IdentCache().RegisterString(u"FldTabsToSwitch");
  ASSERT_TRUE(Menu->Reset(id));
  ASSERT_EQ(Menu->GetCount(id), static_cast<int>(Tabs.Tabs.size()));
  const int unread = TabOf(1);
  // An entry's value is the set's store id, not its tab position, so it still names the same set
  // after tabs have moved.
  const auto value = static_cast<std::uint32_t>(Menu->GetValue(id, unread));
  EXPECT_EQ(value, static_cast<TFldTabHandler *>(Tabs.Tabs[static_cast<std::size_t>(unread)].Data)->StoredID);
  EXPECT_EQ(Menu->GetGuiTag(id, unread)->GetAsString(kMenuCaptionIndex), Tabs.Tabs[static_cast<std::size_t>(unread)].Caption);
  // The provider answers only for its own identifier; another one has no entries.
  EXPECT_EQ(Menu->GetCount(IdentCache().RegisterString(u"Other")), 0);
  // Choosing the entry switches to that set.
  P.SwitchToTabByID(value);
  EXPECT_EQ(P.ActiveTab()->Tag(), 1);
}

}  // namespace

TEST_F(FolderTreePaneTest, CollapsesAndDropsReachTheOwnerWithTheRowsAccountOrFolder) {
  TFolderTreePane &P = Pane();
  std::vector<TObject *> collapsed;
  std::vector<std::pair<std::vector<std::u16string>, TObject *>> dropped;
  P.OnItemCollapsed = [&](TFolderTreePane *, TObject *Data) { collapsed.push_back(Data); };
  P.OnFilesDragOver = [](TFolderTreePane *, bool FromOwnList) { return !FromOwnList; };
  P.OnFilesDropped = [&](TFolderTreePane *, const std::vector<std::u16string> &Files, TObject *Target) {
    dropped.emplace_back(Files, Target);
  };
  const std::int32_t work = P.FindData(Work), inbox = P.FindData(Inbox);
  ASSERT_GT(work, 0);
  ASSERT_GT(inbox, 0);
  P.Nodes().Collapse(work, false);
  // No frame is there to forward the event, so it is raised by hand. It takes the row item, and
  // the owner is told the account behind it.
  P.TreeCollapsed(RowAt(work));
  EXPECT_EQ(collapsed, (std::vector<TObject *>{Work}));
  EXPECT_TRUE(P.TreeFilesDragOver(false));
  EXPECT_FALSE(P.TreeFilesDragOver(true));
  // Inbox's node is still a valid target although its account was collapsed above, because nodes
  // are not visible row numbers.
  P.TreeFilesDropped({u"a.eml"}, inbox);
  P.TreeFilesDropped({u"b.txt"}, 0);   // below the rows: no target
  P.TreeFilesDropped({}, inbox);       // nothing dropped: nothing told
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].first, (std::vector<std::u16string>{u"a.eml"}));
  EXPECT_EQ(dropped[0].second, Inbox);
  EXPECT_EQ(dropped[1].second, nullptr);
  // Without an owner's rule a drag is refused.
  P.OnFilesDragOver = nullptr;
  EXPECT_FALSE(P.TreeFilesDragOver(false));
}
