/*
 * Drives the sorting office window as a user would and checks the outcome mainly in the filter
 * file, read back by a separate storage object, so that a change left only in memory does not
 * pass. The fixture sets up a root user and one IMAP account with filter files in a working
 * folder, and replaces the window's questions and messages with recorders. A typical test adds
 * filters, opens the window, runs commands, undoes and redoes them, and compares the tree after
 * each step. Other tests cover the action dialogs, hot-key text and stored placement, and the last
 * pair grabs a screenshot on a separate display.
 */
#include "filters/ui/sorting_office.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSplitter>
#include <QThread>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QStackedWidget>
#include <QTimer>
#include <QDropEvent>
#include <QMimeData>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "config/window_sizes.h"
#include "config/workplace_settings.h"
#include "filters/engine/filter_conditions.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "tests/support/test_files.h"
#include "filters/engine/text_conditions.h"
#include "filters/rules/filter_sets.h"
#include "filters/rules/filter_storage.h"
#include "filters/rules/making_actions.h"
#include "filters/rules/message_filters.h"
#include "filters/rules/program_actions.h"
#include "filters/rules/tag_actions.h"
#include "filters/ui/action_setup.h"
#include "filters/ui/condition_frame.h"
#include "filters/ui/filter_creator.h"
#include "filters/ui/template_settings.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/account_filters.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "tests/support/qt_mouse.h"
#include "tests/support/temp_dir.h"

namespace {

// Turns UTF-16 text into UTF-8, so that expectations can be written as plain literals and failures
// print readably.
std::string A(const std::u16string &S) { return QString::fromStdU16String(S).toStdString(); }

class SortingOfficeTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    InstallFilterStoreHooks();
    // The root user holds the common filters. It is made the program's root user but is not put in
    // UsersList, which is why the share list later shows only the ordinary accounts.
    fRoot = NewUser(u"Root");
    fRoot->XList = std::make_unique<std::vector<TObject *>>();
    RootUser() = fRoot;
    fUser = NewUser(u"Acc");
    fUser->SetProtocolType(uptIMAP);
    UsersList().push_back(fUser);
    AccountFilters(*fRoot).CreateFilterDB(File("Root"));
    AccountFilters(*fUser).CreateFilterDB(File("Acc"));
    // Messages meant for the main window are only recorded by number, so a test can check that a
    // request was sent without a main window being there.
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t, std::uintptr_t) {
      fPosted.push_back(Msg);
    };
    // The window keeps its placement in the working folder's integers file.
    const std::u16string work = Utf8ToUtf16(fDir);
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
  }
  void TearDown() override {
    // The window goes first, while the filter stores it shows are still loaded. Closing only
    // schedules its deletion, and as no event loop runs between tests, the deferred deletes are
    // delivered by hand.
    if (TActionEditor *e = TActionEditor::Instance()) e->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The hook is a global that outlives the test, so it must not go on pointing to this test's
    // folder.
    WorkplaceSectionHooks().WorkingDirectory = nullptr;
    AccountFilters(*fUser).UnloadSorting();
    AccountFilters(*fRoot).UnloadSorting();
    MsgActionsBaseTest::TearDown();
  }
  std::u16string File(const std::string &Name) { return Utf8ToUtf16(fDir + Name + ".ERB"); }

  // Stores a filter into set Kind of the account, below Parent when given.
  TMessageFilter *Add(TUser *U, int Kind, const std::u16string &Name, TMessageFilter *Parent = nullptr,
                      const std::u16string &Condition = u"0") {
    // The local filter only carries the values; UpdateItem returns the stored one, and that
    // pointer goes into the set and back to the test. The set is stored as well, since otherwise
    // another reader of the file would find the filter but not its place in the tree.
    TFilterStorage *db = AccountFilterStore(*U);
    TMessageFilter f(U);
    f.SetName(Name);
    f.SetFilterText(Condition);
    f.SetIsActive(true);
    auto *own = dynamic_cast<TMessageFilter *>(db->UpdateItem(&f));
    TMsgFilterList *set = db->GetFilterSet(Kind);
    if (Parent)
      set->AddSubFilter(Parent, own, false);
    else
      set->AddFilter(own);
    set->ArrangeItems();
    db->UpdateItem(set);
    return own;
  }

  // The sets of the account's filter file as another reader sees them:
  // each entry as its level in dots and its name.
  std::vector<std::string> FileTree(TUser *U, const std::string &Name, int Kind) {
    // Name is the file's base name, such as "Acc", not a filter's. A new storage is opened on each
    // call to see the file's present state. A filter at level 2 named Leaf comes out as "..Leaf",
    // and a set that is not there gives an empty list.
    auto db = CreateDCStorage<TFilterStorage>(U, File(Name));
    std::vector<std::string> r;
    TMsgFilterList *set = db->LoadedFilterSet(Kind);
    for (int i = 0; set && i < set->Count(); ++i)
      r.push_back(std::string(static_cast<std::size_t>(set->GetLevel(i)), '.') + A(set->GetFilter(i)->Name()));
    return r;
  }
  // A stored filter of the file, read by another reader, by name.
  std::unique_ptr<TFilterStorage> fReadBack;
  // Searches all stored filters, whether or not a set lists them, so a null result means the
  // filter is really gone from the file. The returned pointer belongs to fReadBack and dies with
  // the next call; values needed later must be copied out first.
  TMessageFilter *FileFilter(TUser *U, const std::string &Name, const std::u16string &FilterName) {
    fReadBack = CreateDCStorage<TFilterStorage>(U, File(Name));
    for (TMessageFilter *f : fReadBack->Filters())
      if (f->Name() == FilterName) return f;
    return nullptr;
  }

  TActionEditor *Open(TUser *U) {
    // The callbacks are installed after opening, so anything the window asks or reports while it
    // opens does not reach these recorders.
    TActionEditor *e = OpenSortingOffice(U);
    e->AskYesNo = [this](const std::u16string &T, bool) {
      fAsked.push_back(A(T));
      // Queued answers are used up first, one per question; once they run out, every further
      // question gets fAnswer.
      if (fAnswers.empty()) return fAnswer;
      const bool a = fAnswers.front();
      fAnswers.erase(fAnswers.begin());
      return a;
    };
    e->ShowInfo = [this](const std::u16string &T) { fInfo.push_back(A(T)); };
    e->ShowError = [this](const std::u16string &T) { fErrors.push_back(A(T)); };
    return e;
  }
  // The top-level nodes of the tree, and the names under a node.
  static std::vector<std::int32_t> TopNodes(TActionEditor *E) {
    std::vector<std::int32_t> r;
    TXTVNodes &n = E->Tree()->Nodes();
    // Node 0 stands for the invisible root, and a number that is not above 0 ends the chain of
    // siblings.
    for (std::int32_t c = n.FirstChild(0); c > 0; c = n.NextTo(c)) r.push_back(c);
    return r;
  }
  static std::vector<std::string> Children(TActionEditor *E, std::int32_t N) {
    std::vector<std::string> r;
    TXTVNodes &n = E->Tree()->Nodes();
    for (std::int32_t c = n.FirstChild(N); c > 0; c = n.NextTo(c)) r.push_back(A(E->NodeText(c)));
    return r;
  }
  static std::string Current(TActionEditor *E) {
    // A node without a filter, such as that of a set, gives an empty string and not a failure, so
    // a wrong selection shows up in the comparison.
    TMessageFilter *f = E->NodeFilter(E->CurrentNode());
    return f ? A(f->Name()) : std::string();
  }

  TUser *fRoot = nullptr, *fUser = nullptr;
  std::vector<std::uint32_t> fPosted;
  std::vector<std::string> fAsked, fInfo, fErrors;
  bool fAnswer = true;
  std::vector<bool> fAnswers;  // answered first, in order
};

TEST_F(SortingOfficeTest, OpeningSelectsTheFilterLastEditedOrTheCurrentNode) {
  Add(fUser, 1, u"First");
  TMessageFilter *second = Add(fUser, 1, u"Second");
  // The second filter is chosen on purpose: it is neither the first node nor the first filter, so
  // only the remembered UID can lead to it.
  fUser->SetWStr(kLastEditedFilterValue, second->GetUID());
  TActionEditor *e = Open(fUser);
  EXPECT_EQ(Current(e), "Second");
  EXPECT_EQ(A(e->NameEdit()->text().toStdU16String()), "Second");
  e->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TActionEditor::Instance(), nullptr);

  // A filter that is gone: the current node (the first set) is shown.
  fUser->SetWStr(kLastEditedFilterValue, u"[gone]");
  e = Open(fUser);
  EXPECT_EQ(e->CurFilter, nullptr);
  ASSERT_NE(e->CurrentNode(), 0);
  EXPECT_NE(e->NodeSet(e->CurrentNode()), nullptr);
  EXPECT_EQ(e->Book()->currentWidget(), e->Book()->widget(5));
}

TEST_F(SortingOfficeTest, ASubFilterAskedOnASetNodeGoesToTheEndOfTheSet) {
  TMessageFilter *first = Add(fUser, 1, u"First");
  Add(fUser, 1, u"Child", first);
  TActionEditor *e = Open(fUser);
  e->SelectNode(e->SetNode(1));
  e->CreateSubFilter();
  EXPECT_EQ(Current(e), "New filter");
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"First", ".Child", "New filter"}));
  // On a filter it is the filter's last child.
  ASSERT_TRUE(e->SelectFilter(first->GetUID()));
  e->CreateSubFilter();
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"First", ".Child", ".New filter", "New filter"}));
}

// The tree is three levels deep with a sibling after the deleted part, so the test sees lost
// sub-filters, wrong levels and a wrong position alike.
TEST_F(SortingOfficeTest, DeletingAFilterWithItsSubTreeAndUndoingBringsItBackUnderItsParent) {
  TMessageFilter *top = Add(fUser, 1, u"Top");
  TMessageFilter *mid = Add(fUser, 1, u"Mid", top);
  TMessageFilter *leaf = Add(fUser, 1, u"Leaf", mid);
  Add(fUser, 1, u"Leaf2", mid);
  Add(fUser, 1, u"Last");
  (void)leaf;
  TActionEditor *e = Open(fUser);
  ASSERT_TRUE(e->SelectFilter(mid->GetUID()));
  fAnswer = true;
  e->DeleteFilter(false);
  // One question covers the whole sub-tree; it names only the filter that was selected.
  ASSERT_EQ(fAsked.size(), 1u);
  EXPECT_EQ(fAsked[0], "OK to delete \"Mid\"?");
  const std::vector<std::string> gone{"Top", "Last"};
  EXPECT_EQ(FileTree(fUser, "Acc", 1), gone);
  // The sub-filters have left the storage too and not just the set, so deleting leaves no orphans
  // behind.
  EXPECT_EQ(FileFilter(fUser, "Acc", u"Leaf"), nullptr);

  e->EditUndo();
  const std::vector<std::string> back{"Top", ".Mid", "..Leaf", "..Leaf2", "Last"};
  EXPECT_EQ(FileTree(fUser, "Acc", 1), back);
  EXPECT_EQ(Current(e), "Mid");
  ASSERT_NE(FileFilter(fUser, "Acc", u"Leaf2"), nullptr);
  // A second round shows that the change can be run repeatedly: redo must find the filter at its
  // old position, and undo must still have the full text.
  e->EditRedo();
  EXPECT_EQ(FileTree(fUser, "Acc", 1), gone);
  e->EditUndo();
  EXPECT_EQ(FileTree(fUser, "Acc", 1), back);

  // A refused question deletes nothing.
  fAnswer = false;
  e->DeleteFilter(false);
  EXPECT_EQ(FileTree(fUser, "Acc", 1), back);
}

TEST_F(SortingOfficeTest, UndoTwiceThenANewChangeDropsTheRedo) {
  Add(fUser, 1, u"One");
  TActionEditor *e = Open(fUser);
  e->SelectNode(e->SetNode(1));
  e->CreateFilter();
  // Creating a filter selects it, so the set's node is selected again to have the second one made
  // from the same place.
  e->SelectNode(e->SetNode(1));
  e->CreateFilter();
  // One filter from the start plus two created ones; the two undos below must take away exactly
  // those two.
  EXPECT_EQ(FileTree(fUser, "Acc", 1).size(), 3u);
  e->EditUndo();
  e->EditUndo();
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"One"}));
  EXPECT_TRUE(e->Changes().CanRedo());
  e->SelectNode(e->SetNode(1));
  e->CreateFilter();
  EXPECT_FALSE(e->Changes().CanRedo());
  EXPECT_FALSE(e->Command("EditRedo")->isEnabled());
  // With nothing left to redo the command has to do nothing, even when it is called directly and
  // not through its disabled menu entry.
  e->EditRedo();
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"One", "New filter"}));
}

TEST_F(SortingOfficeTest, ASendTypeChangeAndItsUndoAreSaved) {
  TMessageFilter *m = Add(fUser, 1, u"Mailer");
  TActionEditor *e = Open(fUser);
  ASSERT_TRUE(e->SelectFilter(m->GetUID()));
  e->SetSendType(2);
  e->NameEdit()->setText("Mailer 2");
  // QLineEdit::setText resets the modified flag, so it is set by hand to make the change look
  // typed.
  e->NameEdit()->setModified(true);
  // Moving to another node is what saves the pending name and send type, as no save is called
  // here.
  e->SelectNode(e->SetNode(1));
  TMessageFilter *f = FileFilter(fUser, "Acc", u"Mailer 2");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->IsSendQueue());
  // The set's node is selected at this point, so the undo also has to go back to the filter by
  // itself before it changes the send type.
  e->EditUndo();
  EXPECT_EQ(Current(e), "Mailer 2");
  EXPECT_EQ(e->SendType()->ItemIndex(), 0);
  // The undone send type is so far only in the window; CheckModified writes it out, and without it
  // the file would still be the one saved before.
  e->CheckModified();
  f = FileFilter(fUser, "Acc", u"Mailer 2");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->IsSendQueue());
  EXPECT_FALSE(f->IsSendNow());
  e->EditRedo();
  e->CheckModified();
  EXPECT_TRUE(FileFilter(fUser, "Acc", u"Mailer 2")->IsSendQueue());
}

TEST_F(SortingOfficeTest, TheFoldersPageShowsOnlyForFiltersThatChooseSourceFolders) {
  TUser *pop = NewUser(u"Pop");
  pop->SetProtocolType(uptPop);
  UsersList().push_back(pop);
  AccountFilters(*pop).CreateFilterDB(File("Pop"));
  struct Case {
    TUser *U;
    int Kind;
    bool Shown;
  };
  // Kind 1 tells the accounts apart: the page is shown for the IMAP account and hidden for the POP
  // one. Kind 3 shows it for both, and kinds 2 and 5 hide it where they are tried.
  const Case cases[] = {{fUser, 1, true}, {fUser, 2, false}, {fUser, 3, true}, {fUser, 4, true},
                        {pop, 1, false},  {pop, 5, false},   {pop, 3, true}};
  std::vector<TMessageFilter *> made;
  for (const Case &c : cases) made.push_back(Add(c.U, c.Kind, u"F" + QString::number(c.Kind).toStdU16String()));
  TActionEditor *e = Open(fUser);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Filters of two accounts are mixed in the table, so the window is put on the right account
    // before the filter is selected there.
    e->SetUser(cases[i].U);
    ASSERT_TRUE(e->SelectFilter(made[i]->GetUID()));
    EXPECT_EQ(e->IsFolderPageShown(), cases[i].Shown) << i;
  }
  // TearDown unloads only the two accounts of the fixture, so the third one is unloaded here.
  AccountFilters(*pop).UnloadSorting();
}

TEST_F(SortingOfficeTest, OkAsksForRefilteringAndEscNeitherAsksNorKeepsTheEdit) {
  TMessageFilter *kept = Add(fUser, 1, u"Kept");
  fUser->SetWStr(kLastEditedFilterValue, kept->GetUID());
  TActionEditor *e = Open(fUser);
  // The box is ticked and the name edited in both halves of the test, which leaves the way of
  // closing as the only difference between them.
  e->RefilterBox()->setChecked(true);
  e->NameEdit()->setText("Renamed");
  e->NameEdit()->setModified(true);
  e->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(fPosted.empty());
  EXPECT_NE(FileFilter(fUser, "Acc", u"Kept"), nullptr);
  EXPECT_EQ(FileFilter(fUser, "Acc", u"Renamed"), nullptr);

  e = Open(fUser);
  e->RefilterBox()->setChecked(true);
  e->NameEdit()->setText("Renamed");
  e->NameEdit()->setModified(true);
  e->OkButton()->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Exactly one request is expected: the first window posted none, and OK must not post it twice.
  EXPECT_EQ(fPosted, (std::vector<std::uint32_t>{kRefilterSelectedFolderRequest}));
  EXPECT_NE(FileFilter(fUser, "Acc", u"Renamed"), nullptr);
  EXPECT_EQ(TActionEditor::Instance(), nullptr);
}

TEST_F(SortingOfficeTest, RestoreWithoutOrphansOnlyTellsSo) {
  Add(fUser, 1, u"Listed");
  TActionEditor *e = Open(fUser);
  e->RestoreOrphanFilters();
  // With every filter listed in a set, a message is enough and no question may follow.
  EXPECT_EQ(fInfo, (std::vector<std::string>{"No orphaned filters found, no repair needed"}));
  EXPECT_TRUE(fAsked.empty());

  // An orphan is offered in a node of its own.
  TFilterStorage *db = AccountFilterStore(*fUser);
  TMessageFilter f(fUser);
  f.SetName(u"Lost");
  // Storing the filter without adding it to any set is what makes it an orphan.
  db->UpdateItem(&f);
  // The tree is counted before and after, so the test does not depend on how many set nodes the
  // window shows. The added node is expected to be the last one.
  const std::vector<std::int32_t> before = TopNodes(e);
  fAnswer = true;
  e->RestoreOrphanFilters();
  ASSERT_EQ(fAsked.size(), 1u);
  const std::vector<std::int32_t> after = TopNodes(e);
  ASSERT_EQ(after.size(), before.size() + 1);
  const std::int32_t n = after.back();
  EXPECT_EQ(A(e->NodeText(n)), "Orphan filters");
  EXPECT_EQ(Children(e, n), (std::vector<std::string>{"Lost"}));
}

TEST_F(SortingOfficeTest, AnExceptionFromACommandShowsItsTextAndTheWindowGoesOn) {
  Add(fUser, 1, u"Only");
  TActionEditor *e = Open(fUser);
  // The exception has to end inside RunCommand with its text shown; if it got out, the test would
  // stop here.
  e->RunCommand([] { throw Exception(u"broken command"); });
  EXPECT_EQ(fErrors, (std::vector<std::string>{"broken command"}));
  // An ordinary command right after the failure proves that the window still works and still
  // saves.
  e->SelectNode(e->SetNode(1));
  e->CreateFilter();
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"Only", "New filter"}));
}

TEST_F(SortingOfficeTest, MovesKeepTheTreeAndTheFile) {
  TMessageFilter *a = Add(fUser, 1, u"A");
  TMessageFilter *b = Add(fUser, 1, u"B");
  Add(fUser, 1, u"B1", b);
  Add(fUser, 1, u"C");
  TActionEditor *e = Open(fUser);
  ASSERT_TRUE(e->SelectFilter(b->GetUID()));
  // One step up passes the whole sibling A, and B1 travels along with its parent B.
  e->MoveUpDown(-1);
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"B", ".B1", "A", "C"}));
  e->EditUndo();
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"A", "B", ".B1", "C"}));
  ASSERT_TRUE(e->SelectFilter(b->GetUID()));
  // Moving in makes the filter a child of the sibling before it: B goes below A, and B1 drops from
  // level 1 to level 2. Moving out is the exact reverse here.
  e->MoveFilterIn();
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"A", ".B", "..B1", "C"}));
  EXPECT_EQ(Current(e), "B");
  e->MoveFilterOut();
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"A", "B", ".B1", "C"}));
  (void)a;
}

TEST_F(SortingOfficeTest, ACheckColumnClickTogglesTheValueAndUndoes) {
  LoadControlGlyphs();  // the check boxes of the switch columns
  TMessageFilter *f = Add(fUser, 1, u"Flagged");
  TActionEditor *e = Open(fUser);
  ASSERT_TRUE(e->SelectFilter(f->GetUID()));
  // The cell's rectangle, the click and the grabbed picture all need a window that is laid out and
  // shown.
  e->show();
  QApplication::processEvents();
  const std::int32_t n = e->CurrentNode();
  ASSERT_NE(e->NodeFilter(n), nullptr);
  TXTreeView *tree = e->Tree();
  const TRect cell = tree->Core().ItemCellScreenRect(n, 1);
  ASSERT_FALSE(cell.IsEmpty());
  const QRect box(cell.Left, cell.Top, cell.Width(), cell.Height());
  // Repaints first and then grabs only the check box, in a fixed image format, so that two
  // pictures differ only if the box is drawn differently.
  auto shown = [&] {
    tree->viewport()->repaint();
    return tree->viewport()->grab(box).toImage().convertToFormat(QImage::Format_RGB32);
  };
  // A click on the row's check box in the "Active" column.
  ClickAt(tree->viewport(), box.center());
  // One click has to reach three places: the file, the "Active" box on the page and, by the
  // pictures below, the row in the tree.
  EXPECT_FALSE(FileFilter(fUser, "Acc", u"Flagged")->IsActive());
  EXPECT_FALSE(e->ActiveBox()->isChecked());
  const QImage unticked = shown();
  e->EditUndo();
  EXPECT_TRUE(FileFilter(fUser, "Acc", u"Flagged")->IsActive());
  EXPECT_TRUE(e->ActiveBox()->isChecked());
  EXPECT_NE(shown(), unticked) << "the box shows the switch";
  ClickAt(tree->viewport(), box.center());
  EXPECT_FALSE(FileFilter(fUser, "Acc", u"Flagged")->IsActive());
  // Unticking again must give the same picture as the first time.
  EXPECT_EQ(shown(), unticked);
}

TEST_F(SortingOfficeTest, ACopiedSetPastedOnAnotherSetRecreatesEachFilterOnceWithNewIds) {
  TMessageFilter *a = Add(fUser, 1, u"A");
  TMessageFilter *a1 = Add(fUser, 1, u"A1", a);
  Add(fUser, 1, u"A11", a1);
  Add(fUser, 1, u"B");
  TActionEditor *e = Open(fUser);
  // With the set's node selected, the copy takes the whole set with all its levels, not one
  // filter.
  e->SelectNode(e->SetNode(1));
  e->EditCopy(false);
  EXPECT_EQ(e->ClipType, 1);
  e->SelectNode(e->SetNode(3));
  e->EditPaste();
  const std::vector<std::string> copied{"A", ".A1", "..A11", "B"};
  EXPECT_EQ(FileTree(fUser, "Acc", 3), copied);
  EXPECT_EQ(FileTree(fUser, "Acc", 1), copied);
  // Every pasted filter has an identifier of its own.
  auto db = CreateDCStorage<TFilterStorage>(fUser, File("Acc"));
  std::set<std::u16string> uids;
  for (TMessageFilter *f : db->Filters()) uids.insert(f->GetUID());
  // Four filters were copied, so the file holds eight. As many different identifiers as filters
  // means that no pasted filter took over the one of its original.
  EXPECT_EQ(uids.size(), db->Filters().size());
  EXPECT_EQ(db->Filters().size(), 8u);
}

TEST_F(SortingOfficeTest, CopyTreeAndPasteOnAFilterReplaceOrAddAfterIt) {
  TMessageFilter *a = Add(fUser, 1, u"A");
  Add(fUser, 1, u"A1", a);
  TMessageFilter *b = Add(fUser, 1, u"B");
  TActionEditor *e = Open(fUser);
  ASSERT_TRUE(e->SelectFilter(a->GetUID()));
  e->EditCopy(true);
  const std::u16string clip = QApplication::clipboard()->text().toStdU16String();
  EXPECT_EQ(clip.rfind(kClipFilterHeader, 0), 0u);
  EXPECT_NE(clip.find(u"\r\n1\r\nbeginFilter"), std::u16string::npos);

  // "No": a new filter at the end of the set takes the text, twice over.
  fAnswer = false;
  ASSERT_TRUE(e->SelectFilter(b->GetUID()));
  e->EditPaste();
  ASSERT_TRUE(e->SelectFilter(b->GetUID()));
  e->EditPaste();
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"A", ".A1", "B", "A", ".A1", "A", ".A1"}));
  // "Yes": the focused filter takes the text; Copy without the tree takes only the filter.
  ASSERT_TRUE(e->SelectFilter(a->GetUID()));
  e->EditCopy(false);
  fAnswer = true;
  ASSERT_TRUE(e->SelectFilter(b->GetUID()));
  e->EditPaste();
  // B is replaced where it stood, third in the set. It also takes over the copied name, which is
  // why no filter called B is left in the file.
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"A", ".A1", "A", "A", ".A1", "A", ".A1"}));
  EXPECT_EQ(FileFilter(fUser, "Acc", u"B"), nullptr);
}

TEST_F(SortingOfficeTest, AnActionTravelsThroughTheClipboardIntoAnotherFilter) {
  TMessageFilter *from = Add(fUser, 1, u"From");
  {
    int pos = 1;
    from->AddText(u"MarkRead\r\nFlag\r\n", pos, false);
    AccountFilterStore(*fUser)->UpdateItem(from);
  }
  TMessageFilter *to = Add(fUser, 1, u"To");
  TActionEditor *e = Open(fUser);
  ASSERT_TRUE(e->SelectFilter(from->GetUID()));
  ASSERT_EQ(e->Actions()->count(), 2);
  // Stands for the keyboard focus being in the action list; that makes copy, cut and paste work on
  // the selected action instead of the filter.
  e->ActionsFocused = true;
  e->Actions()->setCurrentRow(1);
  e->EditCopy(false);
  EXPECT_EQ(e->ClipType, 4);
  ASSERT_TRUE(e->SelectFilter(to->GetUID()));
  e->EditPaste();
  ASSERT_EQ(e->Actions()->count(), 1);
  TMessageFilter *stored = FileFilter(fUser, "Acc", u"To");
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->Count(), 1);
  EXPECT_EQ(A(stored->GetAction(0)->IDName()), "Flag");
  // Text without the action header pastes nothing into the list.
  QApplication::clipboard()->setText("MarkRead\r\n");
  e->EditPaste();
  EXPECT_EQ(e->Actions()->count(), 1);
  // Cut takes the action out of the filter that had it.
  ASSERT_TRUE(e->SelectFilter(from->GetUID()));
  // Row 0 is MarkRead, so after the cut only Flag may remain in the source filter.
  e->Actions()->setCurrentRow(0);
  e->EditCut(false);
  stored = FileFilter(fUser, "Acc", u"From");
  ASSERT_EQ(stored->Count(), 1);
  EXPECT_EQ(A(stored->GetAction(0)->IDName()), "Flag");
}

TEST_F(SortingOfficeTest, QuickSearchFindsFromTheSelectedNodeAndPutsBackTheLastGoodText) {
  Add(fUser, 1, u"Newsletters", nullptr, u"0");
  Add(fUser, 1, u"Invoices");
  Add(fUser, 3, u"Invoice archive");
  TActionEditor *e = Open(fUser);
  struct Step {
    std::u16string Typed;
    std::string Selected, EditShows;
  };
  // Each step goes on from the selection the step before left. "Invo" would fit both invoice
  // filters but stays on the one already selected, while "archive" has to move on into another
  // set.
  const Step steps[] = {
      {u"Inv", "Invoices", "Inv"},
      {u"Invo", "Invoices", "Invo"},
      {u"Invoq", "Invoices", "Invo"},  // nothing holds it: the last good text comes back
      {u"archive", "Invoice archive", "archive"},
      {u"zzz", "Invoice archive", "archive"},
  };
  for (const Step &s : steps) {
    e->SetSearchText(s.Typed);
    // The timer's handler is called directly, so the test does not have to wait for the delay
    // after typing.
    e->QuickSearchTimer();
    EXPECT_EQ(Current(e), s.Selected) << A(s.Typed);
    EXPECT_EQ(e->SearchEdit()->text().toStdString(), s.EditShows) << A(s.Typed);
  }
  // Search back and next skip the selected node.
  e->SetSearchText(u"Invoice");
  // A new search begins with the selected node itself, so "Invoice" stays on the archive filter
  // although another match stands before it.
  e->QuickSearchTimer();
  EXPECT_EQ(Current(e), "Invoice archive");
  e->SearchNext(false);
  EXPECT_EQ(Current(e), "Invoices");
  e->SearchNext(true);
  EXPECT_EQ(Current(e), "Invoice archive");
}

TEST_F(SortingOfficeTest, AHotKeyUsedByAnotherFilterIsRefusedAndCleared) {
  TMessageFilter *first = Add(fUser, 1, u"First");
  TMessageFilter *second = Add(fUser, 1, u"Second");
  TActionEditor *e = Open(fUser);
  const std::int32_t key = TextToHotKey(u"Ctrl+Shift+F5");
  ASSERT_NE(key, 0);
  ASSERT_TRUE(e->SelectFilter(first->GetUID()));
  e->HotKeyBox()->setChecked(true);
  e->SetHotKey(key);
  // Selecting another filter saves the first one with its key; the later conflict is found against
  // that filter.
  ASSERT_TRUE(e->SelectFilter(second->GetUID()));
  EXPECT_TRUE(fErrors.empty());
  TMessageFilter *stored = FileFilter(fUser, "Acc", u"First");
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->IsHotkey());
  EXPECT_EQ(stored->Hotkey(), key);
  EXPECT_EQ(A(e->NodeText(e->CurrentNode())), "Second");

  e->HotKeyBox()->setChecked(true);
  e->SetHotKey(key);
  EXPECT_EQ(fErrors, (std::vector<std::string>{"This Hot Key is used by another rule (First)"}));
  e->CheckModified();
  // The refused key is cleared and not merely reported, so 0 is what gets stored for the second
  // filter.
  EXPECT_EQ(FileFilter(fUser, "Acc", u"Second")->Hotkey(), 0);
  // The holder itself may keep its key.
  ASSERT_TRUE(e->SelectFilter(first->GetUID()));
  e->SetHotKey(key);
  // The count is still the one from the refusal above: a filter is not in conflict with its own
  // key.
  EXPECT_EQ(fErrors.size(), 1u);
}

TEST(HotKeyText, KeysAndModifiersGoBothWays) {
  // The low byte is the key's Windows virtual-key code and the high bits are the modifiers: 0x2000
  // Shift, 0x4000 Ctrl, 0x8000 Alt. F5 is 0x70 + 4 = 0x74, so Shift+Ctrl+F5 gives 0x6000 | 0x74.
  // As the text must come back unchanged, the table writes the modifiers in the order HotKeyToText
  // uses.
  const std::pair<std::u16string, std::int32_t> cases[] = {
      {u"A", 'A'},           {u"Ctrl+9", 0x4000 | '9'}, {u"Shift+Ctrl+F5", 0x6000 | 0x74},
      {u"Alt+Ins", 0x8000 | 0x2D}, {u"Del", 0x2E},      {u"F24", 0x87},
  };
  for (const auto &[text, key] : cases) {
    EXPECT_EQ(TextToHotKey(text), key) << A(text);
    EXPECT_EQ(HotKeyToText(key), text);
  }
  // Text with a modifier but no key, or with an unknown modifier, gives 0, and 0 turns back into
  // empty text.
  EXPECT_EQ(TextToHotKey(u"Ctrl+"), 0);
  EXPECT_EQ(TextToHotKey(u"Hyper+Q"), 0);
  EXPECT_EQ(HotKeyToText(0), u"");
}

// Runs when the next modal dialog is shown: hands it to Fill, then OK.
void OnNextDialog(std::function<void(QDialog *)> Fill) {
  // Must be called before the command that opens the dialog, because that command blocks until the
  // dialog closes. The timer then fires inside the dialog's own event loop. If no modal dialog is
  // up at that moment Fill does not run, so callers keep a flag to notice it.
  QTimer::singleShot(0, [Fill = std::move(Fill)] {
    auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!d) return;
    Fill(d);
    d->accept();
  });
}

template <class W> W *Child(QDialog *D, const char *Name) {
  W *w = D->findChild<W *>(QString::fromLatin1(Name));
  // A missing widget fails the test but does not stop it, and null is still returned; a caller
  // that wants to go on has to check.
  EXPECT_NE(w, nullptr) << Name;
  return w;
}

TEST_F(SortingOfficeTest, EachActionIsSetUpInItsOwnDialogAndOkWritesItBack) {
  TMessageFilter *f = Add(fUser, 1, u"Actions");
  TActionEditor *e = Open(fUser);
  ASSERT_TRUE(e->SelectFilter(f->GetUID()));
  // One row per action: which dialog must open, on which page, which field is filled, and what the
  // stored action must then contain.
  struct Case {
    std::u16string Word;
    const char *Dialog;  // object name of the dialog expected
    int Page;            // the setup form's page or the template form's page; -1 none
    const char *Edit;    // a line edit to fill
    std::u16string Value;
    std::string Shows;  // what the stored action's text form then holds
  };
  const Case cases[] = {
      {u"MoveMessage", "ActionSetup", TActionSetup::tsFolder, "eFolder", u"\\\\Acc\\Invoices", "Invoices"},
      {u"CopyMessage", "ActionSetup", TActionSetup::tsFolder, "eFolder", u"\\\\Acc\\Copies", "Copies"},
      {u"UserParam", "ActionSetup", TActionSetup::tsUserParam, "eParam", u"Score", "Score"},
      {u"Redirect", "ActionSetup", TActionSetup::tsRedirect, "eRedirectAddr", u"boss@example.test",
       "boss@example.test"},
      {u"ExportMessage", "ActionSetup", TActionSetup::tsExport, "eExportFile", u"exported.txt", "exported.txt"},
      {u"RunExternal", "ActionSetup", TActionSetup::tsExternal, "eCmdLine", u"archiver", "archiver"},
      {u"ExtractFiles", "ActionSetup", TActionSetup::tsExtract, "eExtractDir", u"attachments", "attachments"},
      {u"CreateMessage", "TplSortActionSettings", 1, "eNewAddr", u"team@example.test", "team@example.test"},
      {u"Forward", "TplSortActionSettings", 3, "eFwdAddr", u"home@example.test", "home@example.test"},
      {u"CreateFormatted", "TplSortActionSettings", 0, "eNewMsgFolder", u"\\\\Acc\\Digest", "Digest"},
      {u"ExportSignature", "DlgExportMsgSignature", -1, "eFileNameW", u"signature.p7s", "signature.p7s"},
  };
  for (const Case &c : cases) {
    bool seen = false;
    OnNextDialog([&](QDialog *d) {
      seen = true;
      EXPECT_EQ(d->objectName().toStdString(), c.Dialog) << A(c.Word);
      // The two shared dialogs are told apart by type, as each has its own way to report its page.
      // A dialog of neither type has no page to check, and its row holds -1.
      if (auto *setup = qobject_cast<TActionSetup *>(d)) {
        EXPECT_EQ(setup->PageIndex(), c.Page) << A(c.Word);
      }
      if (auto *tpl = qobject_cast<TTplSortActionSettings *>(d)) {
        EXPECT_EQ(tpl->Book->currentIndex(), c.Page) << A(c.Word);
      }
      if (auto *w = Child<QLineEdit>(d, c.Edit)) w->setText(QString::fromStdU16String(c.Value));
    });
    ASSERT_TRUE(e->AddFilterAction(FilterNameHash(c.Word))) << A(c.Word);
    // Catches an action that was added without a dialog being shown, since in that case none of
    // the checks above would have run.
    EXPECT_TRUE(seen) << A(c.Word);
  }
  TMessageFilter *stored = FileFilter(fUser, "Acc", u"Actions");
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->Count(), static_cast<int>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The actions are stored in the order they were added, so row i of the table is action i of
    // the filter.
    TFilterAction *a = stored->GetAction(static_cast<int>(i));
    EXPECT_EQ(a->IDName(), cases[i].Word);
    EXPECT_NE(A(a->GetText()).find(cases[i].Shows), std::string::npos) << A(a->GetText());
    // The list shows each action's own description.
    EXPECT_EQ(e->Actions()->item(static_cast<int>(i))->text().toStdU16String(),
              e->EditedRule()->GetAction(static_cast<int>(i))->GetDisplayTextW());
  }

  // Cancel adds nothing; an action without parameters needs no dialog.
  QTimer::singleShot(0, [] {
    if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) d->reject();
  });
  EXPECT_FALSE(e->AddFilterAction(FilterNameHash(u"UserParam")));
  EXPECT_TRUE(e->AddFilterAction(FilterNameHash(u"MarkRead")));
  // The eleven actions of the table plus MarkRead make twelve; the cancelled one is not counted.
  EXPECT_EQ(FileFilter(fUser, "Acc", u"Actions")->Count(), static_cast<int>(std::size(cases)) + 1);

  // Editing an existing action starts from its values and undo brings back the old ones.
  e->Actions()->setCurrentRow(2);
  OnNextDialog([&](QDialog *d) {
    EXPECT_EQ(Child<QLineEdit>(d, "eParam")->text().toStdString(), "Score");
    Child<QLineEdit>(d, "eValue")->setText("10");
  });
  ASSERT_TRUE(e->EditSelectedAction());
  EXPECT_NE(A(FileFilter(fUser, "Acc", u"Actions")->GetAction(2)->GetText()).find("10"), std::string::npos);
  e->EditUndo();
  // The value "10" is gone again, so undo restored the action's earlier text and did not just
  // empty the edit field.
  EXPECT_EQ(A(FileFilter(fUser, "Acc", u"Actions")->GetAction(2)->GetText()).find("10"), std::string::npos);
}

// The actions that add, set or clear tags open the program's tag dialog
// over their kind and their tags, and OK writes the chosen tags back.
TEST_F(SortingOfficeTest, TheTagActionsAreEditedInTheTagDialog) {
  TMessageFilter *f = Add(fUser, 1, u"Tags");
  TActionEditor *e = Open(fUser);
  ASSERT_TRUE(e->SelectFilter(f->GetUID()));
  std::vector<int> kinds;
  // Stands in for the tag dialog: it reads the kind from field 2001 and appends to the tag text in
  // field 2002. A new action starts without tags, so exactly "urgent" has to be stored.
  TagActionEditor() = [&](TDataContainer &Data, QWidget *) {
    kinds.push_back(Data.GetInt(2001));
    Data.SetWStr(2002, Data.GetWStr(2002) + u"urgent");
    return true;
  };
  for (const char16_t *word : {u"SetTags", u"AddTags", u"ClearTags"})
    ASSERT_TRUE(e->AddFilterAction(FilterNameHash(word))) << A(word);
  // The kinds arrive in the order of the words above: 0 for SetTags, 1 for AddTags and 2 for
  // ClearTags.
  EXPECT_EQ(kinds, (std::vector<int>{0, 1, 2}));
  TMessageFilter *stored = FileFilter(fUser, "Acc", u"Tags");
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->Count(), 3);
  auto *tags = dynamic_cast<TFilterSetTagsAction *>(stored->GetAction(1));
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->Tags, u"urgent");
  // A cancelled dialog adds nothing.
  TagActionEditor() = [](TDataContainer &, QWidget *) { return false; };
  EXPECT_FALSE(e->AddFilterAction(FilterNameHash(u"AddTags")));
  // The editor is a global hook, so it is taken out again for the tests that follow.
  TagActionEditor() = nullptr;
}

TEST_F(SortingOfficeTest, EditingAnActionAndConfirmingUnchangedKeepsEveryParameter) {
  // The folder that the actions below name has to exist, and the colour groups have to be known,
  // so that the dialogs can show these values and give them back.
  NewTreeFolder(fUser, u"Plain");
  ColourGroupListHook() = [] { return std::vector<TColourGroupEntry>{{3, u"Work"}, {9, u"Home"}}; };
  ColourGroupNameHook() = [](std::uint32_t Id) { return Id == 3 ? std::u16string(u"Work") : u"Home"; };
  const std::string wav = fDir + "bell.wav";
  test_files::WriteFile(wav, "RIFF");
  std::vector<std::unique_ptr<TFilterAction>> made;
  // Builds an action from its key word and lets the caller fill it. The static casts in the
  // callers rely on the word giving exactly that class, so word and cast must be changed together.
  auto make = [&](const char16_t *Word, const std::function<void(TFilterAction *)> &Set) {
    made.push_back(CreateFilterAction(FilterNameHash(Word)));
    Set(made.back().get());
  };
  make(u"ExtractFiles", [](TFilterAction *a) {
    auto *x = static_cast<TFilterExtractFilesAction *>(a);
    x->DirW = u"attachments";
    x->AltDirW = u"spare";
    x->Mode = eemOverwrite;
    x->DirMode = 2;
    x->Mask = u"*.pdf";
  });
  // A second action of the same class uses another directory mode, so that more than one state of
  // the dialog is tried.
  make(u"ExtractFiles", [](TFilterAction *a) {
    auto *x = static_cast<TFilterExtractFilesAction *>(a);
    x->DirW = u"inbox files";
    x->DirMode = 1;
  });
  make(u"PlaySound", [](TFilterAction *a) {
    auto *x = static_cast<TFilterSoundAction *>(a);
    x->Options = OptBit(fpoSystemSound) | OptBit(fpoExclamation) | OptBit(fpoTime);
    x->Time.AssignStr(std::string("08:00-17:30"));
  });
  // Names a sound file that was really written above, where the action before it uses a system
  // sound and a time range.
  make(u"PlaySound", [&](TFilterAction *a) { static_cast<TFilterSoundAction *>(a)->Sound = Utf8ToUtf16(wav); });
  make(u"decrypt", [](TFilterAction *a) {
    auto *x = static_cast<TFilterDecryptAction *>(a);
    x->SkipNoSign = x->StoreDecrypted = x->StoreDelOriginal = x->MoveNonDecrypted = x->ND_FolderAutoCreate = true;
    x->StoreMode = 2;
    x->StoreFolderName = u"\\\\Acc\\Plain";
    x->ND_FolderName = u"\\\\Acc\\Plain";
  });
  make(u"ExportMessage", [](TFilterAction *a) {
    auto *x = static_cast<TFilterMakeExportAction *>(a);
    x->FileName = u"box.mbox";
    x->Options = OptBit(feoFmtUnix) | OptBit(feoIncrementExist);
  });
  make(u"RunExternal", [](TFilterAction *a) {
    auto *x = static_cast<TFilterRunExternalAction *>(a);
    x->CmdLine = u"sorter %1";
    x->Folder = u"\\\\Acc\\Plain";
    x->Options = OptBit(feoWait) | OptBit(feoImportResult) | OptBit(feoStdIn);
  });
  make(u"AddToAddressBook", [](TFilterAction *a) {
    auto *x = static_cast<TFilterAddToBookAction *>(a);
    x->Fields = OptBit(mfmfFrom) | OptBit(mfmfCC);
    x->NeedMsgBodyAddrs = true;
    x->TemplateW = u"%BODY";
    x->Groups = u"Friends";
  });
  make(u"DeleteFromAddressBook", [](TFilterAction *a) {
    auto *x = static_cast<TFilterAddToBookAction *>(a);
    x->Fields = OptBit(mfmfTO);
    x->DelGroupComplete = true;
    x->Groups = u"Old";
  });
  make(u"Priority", [](TFilterAction *a) { static_cast<TFilterSetPriorityAction *>(a)->Priority = mfpHigh; });
  make(u"SetColour", [](TFilterAction *a) { static_cast<TFilterSetColourAction *>(a)->CGroup = 9; });
  make(u"CopyMessage", [](TFilterAction *a) {
    auto *x = static_cast<TFilterCopyAction *>(a);
    x->FFolder = u"\\\\Acc\\Plain";
    x->Options = OptBit(fsvMarkRead);
  });
  make(u"Forward", [](TFilterAction *a) {
    auto *x = static_cast<TFilterMakeForwardAction *>(a);
    x->Rcpt = u"desk@example.test";
    x->TemplateW = u"See below";
    x->FwdOptions = OptBit(ffoKludges) | OptBit(ffoNoAttach);
  });
  make(u"CreateFormatted", [](TFilterAction *a) {
    auto *x = static_cast<TFilterSaveFilteredAction *>(a);
    x->FFolder = u"\\\\Acc\\Plain";
    x->TemplateW = u"%SUBJECT";
    x->Options = OptBit(fsvNoAttach) | OptBit(fsvPark);
  });
  make(u"ExportSignature", [](TFilterAction *a) {
    auto *x = static_cast<TFilterExportSignatureAction *>(a);
    x->FileName = u"cert.cer";
    x->FileFormat = 2;
  });

  // What each action's text form keeps (relative file names come back expanded).
  std::vector<std::string> kept;
  // The expected text is each action's own text, read into a new action and written again. That
  // way, a change made just by reading and writing the text is not blamed on the dialog.
  for (auto &a : made) {
    std::unique_ptr<TFilterAction> again = CreateFilterAction(a->ID());
    int p = 1;
    again->SetText(a->GetText(), p);
    kept.push_back(A(again->GetText()));
  }
  TMessageFilter *f = Add(fUser, 1, u"Kept");
  std::u16string text;
  // Joins the actions one per line, so they go into the filter in one call and row i of the
  // window's list is made[i].
  for (auto &a : made) text += a->GetText() + u"\r\n";
  int pos = 1;
  f->AddText(text, pos, false);
  AccountFilterStore(*fUser)->UpdateItem(f);
  TActionEditor *e = Open(fUser);
  ASSERT_TRUE(e->SelectFilter(f->GetUID()));
  ASSERT_EQ(e->Actions()->count(), static_cast<int>(made.size()));
  for (std::size_t i = 0; i < made.size(); ++i) {
    e->Actions()->setCurrentRow(static_cast<int>(i));
    bool shown = false;
    // The dialog is confirmed without touching a field, so any difference found below was made by
    // loading or storing it.
    OnNextDialog([&](QDialog *) { shown = true; });
    EXPECT_TRUE(e->EditSelectedAction()) << A(made[i]->GetText()) << " " << fErrors.size();
    EXPECT_TRUE(shown);
  }
  TMessageFilter *stored = FileFilter(fUser, "Acc", u"Kept");
  ASSERT_EQ(stored->Count(), static_cast<int>(made.size()));
  for (std::size_t i = 0; i < made.size(); ++i)
    EXPECT_EQ(A(stored->GetAction(static_cast<int>(i))->GetText()), kept[i]);
  // Puts back an empty group list for the tests that follow.
  ColourGroupListHook() = [] { return std::vector<TColourGroupEntry>(); };
}

TEST_F(SortingOfficeTest, ACommonFilterIsSharedWithTheCheckedAccounts) {
  TMessageFilter *common = Add(fRoot, 1, u"Common");
  TActionEditor *e = Open(fRoot);
  EXPECT_EQ(e->UserBox()->currentText().toStdString(), "Common filters");
  ASSERT_TRUE(e->SelectFilter(common->GetUID()));
  EXPECT_TRUE(e->Book()->isTabVisible(e->Book()->indexOf(e->SharePage())));
  // The IMAP account is the only one in UsersList, so it is the single row of the share list.
  ASSERT_EQ(e->ShareList()->count(), 1);
  e->ShareList()->item(0)->setCheckState(Qt::Checked);
  e->CheckModified();
  EXPECT_TRUE(AccountFilters(*fUser).SharesFilter(common->GetUID()));
  // The sharing is kept in two places, with the account and as a count in the common filter, and
  // both have to follow the tick.
  EXPECT_EQ(FileFilter(fRoot, "Root", u"Common")->GetInt(fltv::UsageCount), 1);
  // Taking the tick away has to end the sharing, not merely leave it as it was.
  e->ShareList()->item(0)->setCheckState(Qt::Unchecked);
  e->CheckModified();
  EXPECT_FALSE(AccountFilters(*fUser).SharesFilter(common->GetUID()));
  // An account's own filters have no share page.
  e->SetUser(fUser);
  EXPECT_FALSE(e->Book()->isTabVisible(e->Book()->indexOf(e->SharePage())));
}

TEST_F(SortingOfficeTest, ConditionButtonsChangeTheFilterAtOnceAndUndo) {
  TMessageFilter *f = Add(fUser, 1, u"Cond");
  TActionEditor *e = Open(fUser);
  ASSERT_TRUE(e->SelectFilter(f->GetUID()));
  const std::u16string before = FileFilter(fUser, "Acc", u"Cond")->FilterText();
  const std::u16string shown = e->Condition()->Text();
  // The click is checked in the file without CheckModified or a change of selection, so the button
  // itself has to save.
  e->Condition()->bBlock->click();
  const std::u16string after = FileFilter(fUser, "Acc", u"Cond")->FilterText();
  EXPECT_NE(after, before);
  EXPECT_NE(e->Condition()->Text(), shown);
  e->EditUndo();
  EXPECT_EQ(A(FileFilter(fUser, "Acc", u"Cond")->FilterText()), A(before));
  // Undo is checked in the file and on the page, as either one could be left behind.
  EXPECT_EQ(A(e->Condition()->Text()), A(shown));
  e->EditRedo();
  EXPECT_EQ(A(FileFilter(fUser, "Acc", u"Cond")->FilterText()), A(after));
}

TEST_F(SortingOfficeTest, RestoringOrphansIntoTheFileReplacesTheFiltersAndKeepsABackup) {
  Add(fUser, 1, u"Listed");
  TFilterStorage *db = AccountFilterStore(*fUser);
  TMessageFilter lost(fUser);
  lost.SetName(u"Lost");
  lost.SetFilterText(u"0");
  db->UpdateItem(&lost);
  TActionEditor *e = Open(fUser);
  // "No" to the first question declines the separate node for the orphans; the second question
  // then offers the restore into the file, and "yes" carries it out.
  fAnswers = {false, true};
  e->RestoreOrphanFilters();
  ASSERT_EQ(fAsked.size(), 2u);
  EXPECT_NE(fAsked[1].find("account.srb.restored"), std::string::npos);
  // The file then has only the restored orphan: "Listed" was in the set before and is replaced,
  // not joined.
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"Lost"}));
  bool backup = false;
  for (const auto &entry : std::filesystem::directory_iterator(fDir))
    if (entry.path().filename().string().rfind("Acc.ERB.backup", 0) == 0) backup = true;
  EXPECT_TRUE(backup);
  // The window shows the restored filters.
  ASSERT_NE(e->SetNode(1), 0);
  EXPECT_EQ(Children(e, e->SetNode(1)), (std::vector<std::string>{"Lost"}));
}

TEST_F(SortingOfficeTest, TheActionMenuNamesClassesByClassNameOrKeyWord) {
  // The left side may be a class name or a key word already, and both lead to the same action. An
  // unknown name is expected to give 0, written here as an empty word.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"FilterMoveAction", u"MoveMessage"},  {u"FilterSetMemoAction", u"SetMemo"}, {u"SetMemo", u"SetMemo"},
      {u"setReplied", u"setReplied"},         {u"AddTags", u"AddTags"},             {u"FilterSetColourAction", u"SetColour"},
      {u"FilterSetMsgReadFlag", u"MarkRead"}, {u"NoSuchAction", u""},
  };
  for (const auto &[value, word] : cases)
    EXPECT_EQ(TActionEditor::ActionOfCommandValue(FilterNameHash(value)), word.empty() ? 0u : FilterNameHash(word))
        << A(value);

  // Without a filter being edited the command adds nothing.
  TActionEditor *e = Open(fUser);
  // The set has no filters yet, so no filter is being edited and the command has to refuse.
  EXPECT_FALSE(e->AddFilterActionCommand(FilterNameHash(u"FilterSetMsgReadFlag")));
  TMessageFilter *f = Add(fUser, 1, u"Menu");
  // The filter was added behind the window's back; going to another account and back makes the
  // window load the set again and give the filter a node.
  e->SetUser(fRoot);
  e->SetUser(fUser);
  ASSERT_TRUE(e->SelectFilter(f->GetUID()));
  EXPECT_TRUE(e->AddFilterActionCommand(FilterNameHash(u"FilterSetMsgReadFlag")));
  EXPECT_EQ(A(FileFilter(fUser, "Acc", u"Menu")->GetAction(0)->IDName()), "MarkRead");
}

TEST_F(SortingOfficeTest, ASelectiveDownloadFilterEditsItsSignalFileAndKillAction) {
  TUser *pop = NewUser(u"Pop");
  pop->SetProtocolType(uptPop);
  UsersList().push_back(pop);
  AccountFilters(*pop).CreateFilterDB(File("Pop"));
  // The filter is of kind 5 on a POP account; the send type and the actions are hidden for it, and
  // no sub-filter can be created.
  TMessageFilter *f = Add(pop, 5, u"Spam");
  TActionEditor *e = Open(pop);
  ASSERT_TRUE(e->SelectFilter(f->GetUID()));
  EXPECT_TRUE(e->SendType()->isHidden());
  EXPECT_FALSE(e->Actions()->isVisibleTo(e));
  EXPECT_FALSE(e->Command("CreateSubFilter")->isEnabled());
  auto *file = e->findChild<QCheckBox *>("cbKillFile");
  auto *ignoreRead = e->findChild<QRadioButton *>("rbIgnoreRead");
  ASSERT_NE(file, nullptr);
  ASSERT_NE(ignoreRead, nullptr);
  file->click();
  std::vector<std::string> titles;
  // Replaces the file chooser: it records the title and returns a path, so the button can be
  // clicked without a real dialog opening.
  e->BrowseFile = [&](const std::u16string &Title, std::u16string &Path) {
    titles.push_back(A(Title));
    Path = u"signals.txt";
    return true;
  };
  e->findChild<QPushButton *>("bKillFile")->click();
  EXPECT_EQ(titles, (std::vector<std::string>{"Choose the file with signal strings"}));
  EXPECT_EQ(e->findChild<QLineEdit *>("eKillFile")->text().toStdString(), "signals.txt");
  ignoreRead->click();
  e->CheckModified();
  TMessageFilter *stored = FileFilter(pop, "Pop", u"Spam");
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->LoadListFromFile());
  EXPECT_EQ(A(stored->ListFile()), "signals.txt");
  EXPECT_EQ(stored->KillAction(), fkaIgnoreAndRead);
  // The list-file box is an undoable change.
  e->EditUndo();
  // One undo reaches the box, although the file and the radio button were set after it.
  e->CheckModified();
  EXPECT_FALSE(FileFilter(pop, "Pop", u"Spam")->LoadListFromFile());
  // The window still shows this account, so it is closed before the account's filters are
  // unloaded. TearDown would come too late, as it does not know this account.
  e->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  AccountFilters(*pop).UnloadSorting();
}

// The middle of a node's cell in a column of a list, in viewport coordinates.
QPoint CellCentre(TXTreeView *List, std::int32_t Node, int Col) {
  const TRect r = List->Core().ItemCellScreenRect(Node, Col);
  return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

// Where a node's check box is in its row (nothing when none is shown).
std::optional<QPoint> CheckboxAt(TXTreeView *List, std::int32_t Node) {
  const TRect r = List->Core().ItemCellScreenRect(Node, 0);
  const int y = (r.Top + r.Bottom) / 2;
  // Walks along the row's middle line until the hit test reports the check box of this very node,
  // then goes 4 pixels further so that the click lands inside the box and not on its edge.
  for (int x = r.Left; x < r.Right; ++x) {
    int rowOffset, row, colOffset, col;
    if (List->Core().ItemAtPos(x, y, rowOffset, row, colOffset, col) == Node && colOffset == xthCheckbox)
      return QPoint(x + 4, y);
  }
  return std::nullopt;
}

TEST_F(SortingOfficeTest, TheFoldersPageTicksTheFiltersFoldersAndKeepsTheTickedRows) {
  TMailFolder *work = NewTreeFolder(fUser, u"Work");
  TMailFolder *lists = NewTreeFolder(fUser, u"Lists");
  TMessageFilter *f = Add(fUser, 1, u"Sorted");
  // Only the first folder is chosen at the start, so the page has to show one ticked and one
  // unticked row.
  f->SetSourceFolders(1, {work});
  AccountFilterStore(*fUser)->UpdateItem(f);
  TMessageFilter *other = Add(fUser, 1, u"Other");
  TActionEditor *e = Open(fUser);
  e->resize(900, 700);
  e->show();
  ASSERT_TRUE(e->SelectFilter(f->GetUID()));
  ASSERT_TRUE(e->IsFolderPageShown());
  // The page has to be the visible one before its rows can be measured and clicked.
  e->Book()->setCurrentWidget(e->FoldersPage());
  QApplication::processEvents();
  TXTreeView *list = e->FolderTree();
  // Rows are found by the folder object they stand for, so the test does not depend on their order
  // in the tree.
  const std::int32_t workRow = list->Nodes().FindData(work), listsRow = list->Nodes().FindData(lists);
  ASSERT_GT(workRow, 0);
  ASSERT_GT(listsRow, 0);
  EXPECT_TRUE(list->Nodes().GetChecked(workRow));
  EXPECT_FALSE(list->Nodes().GetChecked(listsRow));

  // A click on the second folder's box ticks it; leaving the filter stores both.
  const std::optional<QPoint> box = CheckboxAt(list, listsRow);
  ASSERT_TRUE(box.has_value());
  ClickAt(list->viewport(), *box);
  EXPECT_TRUE(list->Nodes().GetChecked(listsRow));
  // Selecting another filter is what takes the ticks over into f; the stored filter object itself
  // is asked below.
  ASSERT_TRUE(e->SelectFilter(other->GetUID()));
  std::vector<TMailFolder *> chosen;
  f->GetSourceFolders(chosen);
  EXPECT_EQ(chosen, (std::vector<TMailFolder *>{work, lists}));
  // Back on the filter, the boxes show what it stored.
  ASSERT_TRUE(e->SelectFilter(f->GetUID()));
  EXPECT_TRUE(list->Nodes().GetChecked(listsRow));
}

TEST_F(SortingOfficeTest, AFilterDraggedOntoAnotherRowOfTheTreeIsDroppedThere) {
  Add(fUser, 1, u"A");
  TMessageFilter *b = Add(fUser, 1, u"B");
  Add(fUser, 1, u"C");
  TActionEditor *e = Open(fUser);
  e->show();
  QApplication::processEvents();
  TXTreeView *tree = e->Tree();
  // A set's node is not dragged.
  e->SelectNode(e->SetNode(1));
  ASSERT_TRUE(tree->OnStartDrag);
  // The selected node decides what is dragged: a set gives no drag data, while a filter does.
  EXPECT_EQ(tree->OnStartDrag(tree), nullptr);
  ASSERT_TRUE(e->SelectFilter(b->GetUID()));
  // Here the test calls the drag start itself, so it must own the data and keep it alive until the
  // drop has been delivered.
  std::unique_ptr<QMimeData> data(tree->OnStartDrag(tree));
  ASSERT_NE(data, nullptr);
  const QPoint at = CellCentre(tree, e->SetNode(3), 0);
  // Enter, move and drop are sent in the order a real drag produces them, all at the centre of the
  // same row.
  QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &enter);
  QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &move);
  EXPECT_TRUE(move.isAccepted());
  QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &drop);
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(FileTree(fUser, "Acc", 3), (std::vector<std::string>{"B"}));
  EXPECT_EQ(Current(e), "B");
}

TEST_F(SortingOfficeTest, DroppingAFilterMovesOrLinksItWithItsSubTree) {
  using Tree = std::vector<std::string>;
  struct Case {
    const char *Source, *Target;  // filter names; a target "set3" or "set1" is that set's node
    bool Ctrl;
    Tree Incoming, Read;
  };
  // On a set's node a plain drop moves the filter to the front, and with Ctrl the filter stays in
  // its old set and is listed in the new one too. On a filter a plain drop puts it beside the
  // target, and with Ctrl below it as a child: B dropped on R with Ctrl becomes ".B" with "..B1".
  const Case cases[] = {
      {"B", "set3", false, {"A", "C"}, {"B", ".B1", "R"}},
      {"B", "set3", true, {"A", "B", ".B1", "C"}, {"B", ".B1", "R"}},
      {"C", "set1", false, {"C", "A", "B", ".B1"}, {"R"}},
      {"B", "R", false, {"A", "C"}, {"R", "B", ".B1"}},  // dragged downwards: after the target
      {"A", "R", false, {"B", ".B1", "C"}, {"R", "A"}},
      {"B", "R", true, {"A", "C"}, {"R", ".B", "..B1"}},
      {"A", "C", false, {"B", ".B1", "C", "A"}, {"R"}},
      {"C", "A", true, {"A", ".C", "B", ".B1"}, {"R"}},
      {"B", "B1", false, {"A", "B", ".B1", "C"}, {"R"}},  // not into its own sub-tree
  };
  for (const Case &c : cases) {
    // Every case starts from a file built anew. The store is unloaded before the file is removed,
    // so that the old filters neither stay in memory nor come back from disk.
    AccountFilters(*fUser).UnloadSorting();
    std::filesystem::remove(fDir + "Acc.ERB");
    AccountFilters(*fUser).CreateFilterDB(File("Acc"));
    std::map<std::string, TMessageFilter *> byName;
    byName["A"] = Add(fUser, 1, u"A");
    byName["B"] = Add(fUser, 1, u"B");
    byName["B1"] = Add(fUser, 1, u"B1", byName["B"]);
    byName["C"] = Add(fUser, 1, u"C");
    byName["R"] = Add(fUser, 3, u"R");
    TActionEditor *e = Open(fUser);
    e->SetUser(fRoot);
    e->SetUser(fUser);
    // Filter names are turned into nodes through the UID, which works only once the window shows
    // the account's sets.
    auto node = [&](const std::string &N) {
      if (N == "set1") return e->SetNode(1);
      if (N == "set3") return e->SetNode(3);
      return e->FindNode(byName[N]->GetUID());
    };
    e->DropFilter(node(c.Source), node(c.Target), c.Ctrl);
    EXPECT_EQ(FileTree(fUser, "Acc", 1), c.Incoming) << c.Source << " on " << c.Target << (c.Ctrl ? " ctrl" : "");
    EXPECT_EQ(FileTree(fUser, "Acc", 3), c.Read) << c.Source << " on " << c.Target << (c.Ctrl ? " ctrl" : "");
    // The window has to be gone before the next case unloads the store it works on.
    e->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(SortingOfficeTest, AnInvalidConditionIsSavedAfterOneWarningPerText) {
  TMsgSubjectFilter bad;
  bad.SetSearchType(tfsMatch);
  // The open bracket has no partner, so the expression cannot be compiled and the condition counts
  // as invalid.
  bad.SetMatchTextW(u"a(");
  // A subject line (kind 2) that matches a broken regular expression.
  TMessageFilter *f = Add(fUser, 1, u"Regex", nullptr, u"{\r\n0`2`" + bad.GetText() + u"\r\n}");
  TMessageFilter *other = Add(fUser, 1, u"Other");
  TActionEditor *e = Open(fUser);
  // The filter is changed and left twice with the same bad condition. Only the first time may
  // bring the warning, yet the second name has to be saved as well.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(e->SelectFilter(f->GetUID()));
    e->NameEdit()->setText(QString::fromStdU16String(u"Regex " + QString::number(round).toStdU16String()));
    e->NameEdit()->setModified(true);
    ASSERT_TRUE(e->SelectFilter(other->GetUID()));
  }
  ASSERT_EQ(fErrors.size(), 1u) << A(bad.GetText()) << " / " << A(e->Condition()->Text());
  EXPECT_EQ(fErrors[0].rfind("The filter condition contains some problems.", 0), 0u) << fErrors[0];
  TMessageFilter *stored = FileFilter(fUser, "Acc", u"Regex 1");
  ASSERT_NE(stored, nullptr);
  std::u16string err;
  EXPECT_FALSE(stored->IsValid(err));
}

TEST_F(SortingOfficeTest, StatisticsAndCommandStatesFollowTheFocusedFilter) {
  TMessageFilter *first = Add(fUser, 1, u"First");
  TMessageFilter *child = Add(fUser, 1, u"Child", first);
  TMessageFilter *last = Add(fUser, 1, u"Last");
  // Two hits in eight tests give 2 / 8 = 25.00%, the figure expected on the statistics page.
  first->SetInt(fltv::TotalCount, 8);
  first->SetInt(fltv::TriggeredCount, 2);
  AccountFilterStore(*fUser)->UpdateItem(first);
  TActionEditor *e = Open(fUser);
  ASSERT_TRUE(e->SelectFilter(first->GetUID()));
  const QString stats = e->StatisticsPage()->findChild<QLabel *>()->text();
  EXPECT_TRUE(stats.contains("Tested 8 times")) << stats.toStdString();
  EXPECT_TRUE(stats.contains("Efficiency 25.00%")) << stats.toStdString();
  struct Case {
    TMessageFilter *F;
    bool Up, Down, Out, In;
  };
  // Moving up or down needs a sibling on that side, moving out needs a parent, and moving in needs
  // a sibling before the filter. So the child can only go out, while the last filter can go up
  // past "First" or in below it.
  const Case cases[] = {{first, false, true, false, false}, {child, false, false, true, false},
                        {last, true, false, false, true}};
  for (const Case &c : cases) {
    ASSERT_TRUE(e->SelectFilter(c.F->GetUID()));
    EXPECT_EQ(e->Command("EditMoveUp")->isEnabled(), c.Up) << A(c.F->Name());
    EXPECT_EQ(e->Command("EditMoveDown")->isEnabled(), c.Down) << A(c.F->Name());
    EXPECT_EQ(e->Command("EditMoveOut")->isEnabled(), c.Out) << A(c.F->Name());
    EXPECT_EQ(e->Command("EditMoveIn")->isEnabled(), c.In) << A(c.F->Name());
  }
  // "Last" follows the child's sub-tree: it can go up among its siblings and in.
  ASSERT_TRUE(e->SelectFilter(last->GetUID()));
  e->MoveUpDown(-1);
  // "Last" passes "First" together with its child, and being first now it cannot go up any
  // further.
  EXPECT_EQ(FileTree(fUser, "Acc", 1), (std::vector<std::string>{"Last", "First", ".Child"}));
  EXPECT_FALSE(e->Command("EditMoveUp")->isEnabled());
  // A set node edits nothing.
  e->SelectNode(e->SetNode(1));
  EXPECT_EQ(e->CurFilter, nullptr);
  EXPECT_FALSE(e->Command("EditCopyTree")->isEnabled());
  EXPECT_FALSE(e->Command("CreateSubFilter")->isEnabled());
  EXPECT_TRUE(e->Command("CreateFilter")->isEnabled());
}

TEST_F(SortingOfficeTest, TheColourMenuOffersTheGroupsAfterTheFirstAndAddsWithoutADialog) {
  ColourGroupListHook() = [] {
    return std::vector<TColourGroupEntry>{{3, u"Group 3"}, {9, u"Group 9"}, {12, u"Group 12"}};
  };
  TMessageFilter *f = Add(fUser, 1, u"Colours");
  TActionEditor *e = Open(fUser);
  ASSERT_TRUE(e->SelectFilter(f->GetUID()));
  e->RefillColorGroups();
  ASSERT_NE(e->ColourMenu(), nullptr);
  std::vector<std::pair<std::string, int>> entries;
  for (QAction *a : e->ColourMenu()->actions())
    if (!a->isSeparator()) entries.emplace_back(a->text().toStdString(), a->data().toInt());
  // The first group of the list, number 3, does not appear; "<Generic Group>" with the value 0
  // stands in its place. The last entry carries -1, which is not a group.
  const std::vector<std::pair<std::string, int>> expected{
      {"<Generic Group>", 0}, {"Group 9", 9}, {"Group 12", 12}, {"Manage Colour Groups...", -1}};
  EXPECT_EQ(entries, expected);
  // The entry at index 2 is "Group 12", and its number has to end up in the stored action.
  e->ColourMenu()->actions()[2]->trigger();
  TMessageFilter *stored = FileFilter(fUser, "Acc", u"Colours");
  ASSERT_EQ(stored->Count(), 1);
  EXPECT_EQ(A(stored->GetAction(0)->GetText()), "SetColour 12");
  EXPECT_TRUE(e->Changes().CanUndo());
  // "Manage Colour Groups..." asks the main window for the colour-group settings.
  e->ColourMenu()->actions().back()->trigger();
  EXPECT_EQ(fPosted, (std::vector<std::uint32_t>{3071}));
  ColourGroupListHook() = [] { return std::vector<TColourGroupEntry>(); };
}

TEST_F(SortingOfficeTest, TheNextWindowOpensWhereTheLastOneClosedWithItsTreeWidths) {
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect placed(work.left() + 50, work.top() + 30, 720, 520);
  TActionEditor *first = Open(fUser);
  first->setGeometry(placed);
  first->show();
  QApplication::processEvents();
  // The splitter is reached as the grandparent of the tree, so this line depends on how the window
  // nests its widgets; the check below reports a changed layout.
  auto *split = qobject_cast<QSplitter *>(first->Tree()->parentWidget()->parentWidget());
  ASSERT_NE(split, nullptr);
  // The two widths and the handle have to add up to the splitter's full width, or Qt would share
  // out the difference and change the 260.
  split->setSizes({260, split->width() - 260 - split->handleWidth()});
  first->Tree()->Columns().SetWidth(0, 187);
  QApplication::processEvents();
  // The real width is read back, since the splitter may not grant exactly what was asked for.
  const int treeWidth = split->sizes().front();
  first->accept();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(TActionEditor::Instance(), nullptr);

  TIntegerSaverIniFile store;
  store.SetSection(u"\\AdvSort");
  // The default of -1 cannot be a real width, so a value that was not stored makes the test fail.
  EXPECT_EQ(store.ReadIntegerDef(u"Width", -1), placed.width());
  EXPECT_EQ(store.ReadIntegerDef(u"Splitter1Left", -1), treeWidth);

  TActionEditor *second = Open(fUser);
  second->show();
  QApplication::processEvents();
  EXPECT_EQ(second->geometry().size(), placed.size());
  auto *split2 = qobject_cast<QSplitter *>(second->Tree()->parentWidget()->parentWidget());
  ASSERT_NE(split2, nullptr);
  // Laying out the new window may move the splitter slightly, so a difference of up to 2 pixels is
  // accepted.
  EXPECT_NEAR(split2->sizes().front(), treeWidth, 2);
  EXPECT_EQ(second->Tree()->Columns().GetWidth(0), 187) << "column widths are kept while the program runs";
  second->reject();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- On a real X display

void Pump(int Ms) {
  // Lets real time pass while events are handled, because the display answers from another
  // process. The short sleep keeps the loop from using the processor fully.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

// Runs on the Xvfb display only: the editor with a filter that has a
// condition line of every kind and an action of every family.
TEST_F(SortingOfficeTest, DISABLED_ShowAndGrab) {
  // GoogleTest skips tests whose names start with DISABLED_ unless told otherwise. The test at the
  // end of the file starts this one on its own display and names the folder for the picture in
  // this variable.
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  LoadControlGlyphs();  // the check boxes of the filter switches
  std::u16string condition = u"{";
  // Adds one condition line for each class in the table, skipping the empty places. Every field is
  // left blank, so a class with three fields gets its number followed by three more backquotes.
  for (const TMsgFilterClass *C : FilterClassTable()) {
    if (!C) continue;
    condition += u"\r\n `" + QString::number(C->ID).toStdU16String();
    const QStringList fields = QString::fromStdU16String(C->GetFieldOrderStr()).split(':', Qt::SkipEmptyParts);
    for (int i = 0; i < fields.size(); ++i) condition += u'`';
  }
  condition += u"\r\n}";
  TMessageFilter *f = Add(fUser, 1, u"Everything", nullptr, condition);
  std::u16string actions;
  for (const char16_t *w : {u"MoveMessage", u"ExportMessage", u"MarkRead", u"SetTags", u"Forward", u"RunExternal",
                            u"PlaySound", u"SetColour", u"Priority", u"UserParam", u"RemindLater", u"decrypt"})
    if (auto a = CreateFilterAction(FilterNameHash(w))) actions += a->GetText() + u"\r\n";
  int pos = 1;
  f->AddText(actions, pos, false);
  AccountFilterStore(*fUser)->UpdateItem(f);
  fUser->SetWStr(kLastEditedFilterValue, f->GetUID());
  TActionEditor *e = Open(fUser);
  e->resize(900, 700);
  e->move(0, 0);
  // The window needs time to appear before it can take the focus, and again to draw the focus
  // before the screen is grabbed.
  Pump(500);
  e->Tree()->setFocus();
  Pump(500);
  ASSERT_EQ(e->CurFilter, f);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  // Cuts the window with its frame out of the full screen, which works because the window was
  // moved to the corner and lies completely on it.
  ASSERT_TRUE(screen.copy(e->frameGeometry()).save(QDir(QString::fromLocal8Bit(dir)).filePath("shot.png"), "PNG"));
  const QPoint at = e->mapToGlobal(QPoint(0, 0));
  const QImage drawn = e->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Compares what the screen really shows with what the widget draws into an image, so a window
  // that is covered or not yet painted is noticed.
  EXPECT_TRUE(ImagesMatch(screen.copy(QRect(at, drawn.size())).convertToFormat(QImage::Format_RGB32), drawn, 8));
  EXPECT_TRUE(e->Condition()->isVisible());
  EXPECT_TRUE(e->Actions()->isVisible());
  EXPECT_GE(e->Actions()->count(), 10);
}

TEST(SortingOfficeScreenshot, TheEditorShowsAFilterWithEveryKindOfConditionAndAction) {
  PELLAM_NEED_XVFB();
  TTempDir dir("sorting-office-shot");
  EXPECT_TRUE(RunShotOnOwnDisplay("SortingOfficeTest.DISABLED_ShowAndGrab", dir.Path()));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  // The grab itself is checked in the other run; here it is enough that the picture was written
  // and is wide enough for the window. A missing file loads as an empty image of width 0 and
  // fails.
  EXPECT_GE(shot.width(), 652);
  // The temporary folder goes away with the test, so a picture that is to be kept has to be copied
  // out before that.
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT")) shot.save(QString::fromLocal8Bit(keep), "PNG");
}

}  // namespace
