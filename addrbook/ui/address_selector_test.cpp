// The address selector over books opened from their files: the texts it
// gives back, OK with empty lists, the secondary addresses, the last chosen
// book found again (in the next call and through the account), the chooser
// of one contact and the links of the TO list.

#include "addrbook/ui/address_selector.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QDropEvent>
#include <QListWidget>
#include <QTabBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <set>

#include "addrbook/address_item.h"
#include "addrbook/db_book_test_support.h"
#include "addrbook/ui/db_grid_view.h"
#include "addrbook/net/directory_search.h"
#include "addrbook/ui/address_book_grid_view.h"
#include "addrbook/ui/book_test_support.h"
#include "config/window_layout.h"
#include "foundation/system_info.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/model_startup.h"
#include "platform/message_loop.h"
#include "tests/support/peer_server.h"
#include "tests/support/temp_dir.h"

namespace {

// Each test builds its books through Book and drives the selector in one of two ways. The Pick
// routines block in a modal loop, so their tests first hand WhenShown a callback that acts on the
// open dialog and must close it. The other tests create the form themselves, fill it with SetData
// and call its methods directly. TearDown removes from the shared address book data whatever a
// test put into Opened.
class AddressSelectorTest : public ::testing::Test {
protected:
  void SetUp() override { Data = &CreateAddrWindow(); }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the temporary folder and the stores
    // still exist while the books are deleted.
    for (TAddressBook *B : Opened) Data->DeleteAddressBook(B);
  }
  // A book of the given contacts ("Name|main|other..."), written to its file and opened.
  TAddressBook *Book(const std::string &Name, const std::vector<std::vector<std::u16string>> &Contacts) {
    // The callback fills the book that is written. Tests must take their contacts from the
    // returned book, through Named, because t is gone after each pass of the loop.
    TAddressBook *b = OpenBookFile(*Data, fTemp.Path(), Name, [&](TAddressBook &B) {
      for (const auto &c : Contacts) {
        TAddressItem t;
        t.SetName(c[0]);
        for (std::size_t i = 1; i < c.size(); ++i) t.AddEmail(c[i]);
        B.Add(&t);
      }
    });
    Opened.push_back(b);
    return b;
  }
  // Gives the book's own object, so tests can compare pointers with what the selector returns. The
  // first exact match wins, and nullptr means there is none.
  static TAddressItem *Named(TAddressBook *B, const std::u16string &Name) {
    for (int i = 0; i < B->Count(); ++i)
      if (B->GetItem(i)->Name() == Name) return B->GetItem(i);
    return nullptr;
  }
  // Runs Act inside the next selector's modal loop.
  static void WhenShown(std::function<void(TAddressSelector &)> Act) { WhenModal<TAddressSelector>(Act); }
  // A left click on the grid's row.
  static void ClickRow(TAddressSelector &S, int Row) {
    // Mouse events go to the viewport, and CellRect is used in its coordinates. Only the global
    // position has to be mapped.
    QWidget *v = S.gAddr->viewport();
    const QPointF at = S.gAddr->CellRect(1, Row).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, v->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The last button argument is the state after the event: the left button is still held for the
    // press and no longer held for the release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, v->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(v, &press);
    QApplication::sendEvent(v, &release);
    // Lets queued work that follows from the click run before the caller looks at the selection or
    // the buttons.
    QApplication::processEvents();
  }

  // Must stay the first member: the store and the scope below take its path when they are
  // constructed, and it is destroyed after them.
  TTempDir fTemp{"address-selector"};
  TBookTestStore fStore{fTemp.Path()};
  TSelectorTestScope fScope{fTemp.Path()};
  TAddrWindowData *Data = nullptr;
  std::vector<TAddressBook *> Opened;
};

// Every case makes Ann the grid's selection and clicks OK, so the results differ only through the
// kind, the given texts, a removal and the secondary addresses box. With kind 1 and the box
// checked, Ann's main address lands in CC, the page shown, her second one in BCC, and TO stays
// empty.
TEST_F(AddressSelectorTest, TextsComeBackFromTheListsAndOkWithEmptyListsTakesTheGridSelection) {
  TAddressBook *home = Book("Home", {{u"Ann", u"ann@example.test", u"ann@home.test"}});
  TAddressItem *ann = Named(home, u"Ann");
  const std::u16string annMain = u"Ann <ann@example.test>";
  struct TCase {
    const char *Name;
    int Kind;
    std::u16string InTo, InCC, InBCC;
    bool RemoveAll, Secondary;
    std::u16string To, CC, BCC;
  } cases[] = {
      {"one list gives CC and BCC back empty", -1, u"kept@example.test", u"c@example.test", u"b@example.test",
       false, false, u"kept@example.test", u"", u""},
      {"empty lists take the grid selection", 0, u"", u"", u"", false, false, annMain, u"", u""},
      {"secondary addresses go to BCC", 1, u"", u"", u"", false, true, u"", annMain, u"Ann <ann@home.test>"},
      {"a list that holds entries takes nothing", 0, u"kept@example.test", u"", u"", false, false,
       u"kept@example.test", u"", u""},
      {"after a removal OK keeps the lists empty", 2, u"", u"", u"b@example.test", true, false, u"", u"", u""},
  };
  for (const TCase &c : cases) {
    // The call writes its results into these strings, so each case works on copies and its inputs
    // stay as given.
    std::u16string to = c.InTo, cc = c.InCC, bcc = c.InBCC;
    WhenShown([&](TAddressSelector &S) {
      // A negative kind has no page of its own and shows TO, page 0, with the CC tab hidden.
      EXPECT_EQ(S.CurPage(), c.Kind < 0 ? 0 : c.Kind) << c.Name;
      EXPECT_EQ(S.xPages->isTabVisible(1), c.Kind >= 0) << c.Name;
      // Emptying the lists by hand is what sets the last case apart from the second: in both the
      // lists are empty at OK, but here Ann must not be taken.
      if (c.RemoveAll) S.RemoveAllLists();
      S.cbAddAll->setChecked(c.Secondary);
      S.Grid().SetActiveItemEx(ann);
      S.bOK->click();
    });
    ASSERT_TRUE(PickAddresses(nullptr, c.Kind, to, cc, bcc, nullptr, 1)) << c.Name;
    EXPECT_EQ(to, c.To) << c.Name;
    EXPECT_EQ(cc, c.CC) << c.Name;
    EXPECT_EQ(bcc, c.BCC) << c.Name;
  }
}

TEST_F(AddressSelectorTest, CancelLeavesTheTextsAsTheyWere) {
  Book("Home", {{u"Ann", u"ann@example.test"}});
  std::u16string to = u"a@example.test", cc = u"c@example.test", bcc;
  WhenShown([](TAddressSelector &S) {
    // The lists are emptied before Cancel, so texts rebuilt from them would come back empty and
    // fail the checks below.
    S.RemoveAllLists();
    S.bCancel->click();
  });
  EXPECT_FALSE(PickAddresses(nullptr, 0, to, cc, bcc, nullptr, 1));
  EXPECT_EQ(to, u"a@example.test");
  EXPECT_EQ(cc, u"c@example.test");
}

TEST_F(AddressSelectorTest, TheLastChosenBookIsFoundAgainInTheNextCallAndThroughTheAccount) {
  Book("Home", {{u"Ann", u"ann@example.test"}});
  TAddressBook *work = Book("Work", {{u"Bob", u"bob@example.test"}});
  // A group is an entry of its own in the book list, shown as book and group joined by a
  // backslash.
  work->AddGroup(u"Team", u"team")->SetOptions(0);
  std::u16string to, cc, bcc;
  // Shows the entry the selector chose at its start, then chooses Choose (empty: none).
  auto pick = [&](TUser *U, const std::u16string &Choose) {
    std::u16string shown;
    WhenShown([&](TAddressSelector &S) {
      // Read before any new choice is made, so pick returns the entry the selector opened with and
      // not the one chosen here.
      shown = S.cbBook->currentText().toStdU16String();
      if (!Choose.empty()) S.cbBook->setCurrentIndex(S.cbBook->findText(QString::fromStdU16String(Choose)));
      // The dialog is cancelled each time, so the checks below also show that the choice is kept
      // without OK.
      S.bCancel->click();
    });
    PickAddresses(U, 0, to, cc, bcc, nullptr, 1);
    return shown;
  };
  EXPECT_EQ(pick(nullptr, u"Work\\Team"), u"Home");
  EXPECT_EQ(pick(nullptr, u""), u"Work\\Team") << "the next call";
  // What is stored is the key made from the entry's text, not the text itself.
  EXPECT_EQ(ViewSections().AddressSelector.Book, BookChoiceKey(u"Work\\Team"));

  TUser account;
  // The new account has no choice of its own yet, so the one kept by the process is used. Choosing
  // Work then gives the account its own.
  EXPECT_EQ(pick(&account, u"Work"), u"Work\\Team");
  EXPECT_EQ(AccountFiles(account).Settings().GetLastABSel(), BookChoiceKey(u"Work"));
  EXPECT_TRUE(account.GetChanges(uchSettings)) << "written with the account's settings";
  // A new start forgets the process's choice; the account keeps its own.
  ViewSections().AddressSelector = {};
  EXPECT_EQ(pick(nullptr, u""), u"Home");
  // Cleared once more, so nothing left by the call without an account can stand in for the
  // account's choice.
  ViewSections().AddressSelector = {};
  EXPECT_EQ(pick(&account, u""), u"Work");
}

TEST_F(AddressSelectorTest, OneContactIsChosenOnlyOnceOneWithAMainAddressWasClicked) {
  TAddressBook *home = Book("Home", {{u"Ann", u"ann@example.test"}, {u"Nomail"}});
  TAddressItem *ann = Named(home, u"Ann");
  WhenShown([&](TAddressSelector &S) {
    EXPECT_FALSE(S.bOK->isEnabled()) << "at the start";
    EXPECT_FALSE(S.xPages->isVisible());
    // Rows are looked up by contact, because the grid's order need not be the order in which the
    // contacts were added.
    const int nomail = S.Grid().RowOf(Named(home, u"Nomail"));
    ClickRow(S, nomail);
    EXPECT_EQ(S.ActiveItem(), Named(home, u"Nomail"));
    EXPECT_FALSE(S.bOK->isEnabled()) << "a contact without address";
    ClickRow(S, S.Grid().RowOf(ann));
    EXPECT_TRUE(S.bOK->isEnabled());
    S.bOK->click();
  });
  // The result is the book's own contact, not a copy, as the pointer comparison requires.
  EXPECT_EQ(PickSingleAddress(nullptr, nullptr, 1), ann);
  WhenShown([&](TAddressSelector &S) {
    // Ann is clicked again so that OK would have returned her. The nullptr then comes from Cancel
    // and not from a missing choice.
    ClickRow(S, S.Grid().RowOf(ann));
    S.bCancel->click();
  });
  EXPECT_EQ(PickSingleAddress(nullptr, nullptr, 1), nullptr) << "cancelled";
}

TEST_F(AddressSelectorTest, LinksAreGivenForTheContactsOfTheList) {
  TAddressBook *home = Book("Home", {{u"Ann", u"ann@example.test"}});
  TAddressItem *ann = Named(home, u"Ann");
  std::u16string text = u"old";
  WhenShown([&](TAddressSelector &S) {
    EXPECT_FALSE(S.cbAddAll->isVisible());
    S.Grid().SetActiveItemEx(ann);
    S.b_Add->click();
    // A typed address has no contact behind it and so yields no link. The comparison with Ann's
    // link alone proves that, and also that the old text was replaced.
    S.eAdd->setText(QStringLiteral("typed@example.test"));
    S.bAddToList->click();
    S.bOK->click();
  });
  ASSERT_TRUE(PickAddressURLs(nullptr, text));
  EXPECT_EQ(text, home->ItemURL(ann));
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. ItemURL stands on both sides of the check above, so the prefix is checked separately.
  EXPECT_EQ(text.rfind(u"pladdr:", 0), 0u);
}

TEST_F(AddressSelectorTest, ADirectoryBookFillsFromItsServerAfterThePauseAndClosingDisconnects) {
  PELLAM_NEED_SERVER("slapd", "slapd", "slapadd");
  TPeerServer server("slapd.sh", {});
  auto made = std::make_unique<TAddressBook>();
  made->fName = u"Directory";
  made->fBookType = abhLdap;
  made->fLdapServer = u"127.0.0.1";
  made->fLdapPort = server.PortOf();
  made->fLdapSearchBase = u"dc=example,dc=test";
  made->fLdapSearchTime = 10;
  // The data takes ownership of the book. The pointer kept in Opened lets TearDown remove it like
  // the books opened from files.
  Opened.push_back(Data->AddAddressBook(std::move(made)));
  // Both results are declared outside the callback, because they are checked after the dialog has
  // closed.
  std::set<std::u16string> names;
  bool disconnected = false;
  WhenShown([&](TAddressSelector &S) {
    ASSERT_NE(S.DirectorySearch(), nullptr);
    S.eSearch->setText(QStringLiteral("mit"));
    EXPECT_TRUE(S.tmLdapSearch->isActive()) << "the grid found nothing";
    EXPECT_EQ(S.tmLdapSearch->interval(), 2000);
    EXPECT_EQ(S.DirectorySearch()->Client().State(), lcsDisconnected) << "nothing before the pause";
    // Calls the timer's handler directly instead of waiting out the 2000 ms.
    S.LdapTimerFired();
    // The server's answers arrive through the message loop, so the wait keeps dispatching until
    // three rows are there or 20 seconds have passed.
    EXPECT_TRUE(DispatchingWait([&] { return S.Grid().GetCount() == 3; }, 20000)) << S.Grid().GetCount();
    for (int i = 0; i < S.Grid().GetCount(); ++i) names.insert(S.Grid().GetItem(i)->Name());
    EXPECT_EQ(S.DirectorySearch()->Client().State(), lcsBinded);
    // A found contact in TO outlives the next search, which frees it, as its text.
    S.Grid().SetActiveItemEx(S.Grid().GetItem(0));
    S.AddGridSelection(0);
    const std::u16string picked = S.List(0).Joined();
    // The entry must have its contact here, otherwise the nullptr found after the second search
    // would prove nothing.
    ASSERT_NE(S.List(0).Entries()[0].Object, nullptr);
    S.eSearch->setText(QStringLiteral("Smith"));
    S.LdapTimerFired();
    EXPECT_TRUE(DispatchingWait([&] { return S.Grid().GetCount() == 2; }, 20000)) << S.Grid().GetCount();
    EXPECT_EQ(S.List(0).Joined(), picked);
    EXPECT_EQ(S.List(0).Entries()[0].Object, nullptr);
    S.bCancel->click();
    // Read inside the callback, while the form and its search still exist. The click has already
    // closed the dialog by then.
    disconnected = S.DirectorySearch()->Client().State() == lcsDisconnected;
  });
  std::u16string to, cc, bcc;
  EXPECT_FALSE(PickAddresses(nullptr, 0, to, cc, bcc, nullptr, 1));
  EXPECT_EQ(names, (std::set<std::u16string>{u"Anna Schmidt", u"Bernd Schmitt", u"Carla Mittler"}));
  EXPECT_TRUE(disconnected);
}

TEST_F(AddressSelectorTest, TheGridsMenuSortsByItsFieldsAndSelectsAll) {
  TAddressBook *home = Book("Home", {{u"Cleo", u"a@example.test"}, {u"Anna", u"c@example.test"},
                                     {u"Bert", u"b@example.test"}});
  std::unique_ptr<TAddressSelector> S(TBasicForm::CreateForm<TAddressSelector>(nullptr));
  S->SetData(nullptr, {home}, 1, nullptr);
  // Finds a menu entry by its exact text. A missing one is reported as a failure with its name.
  auto action = [&](QMenu *M, const char *Text) -> QAction * {
    for (QAction *a : M->actions())
      if (a->text() == QLatin1String(Text)) return a;
    ADD_FAILURE() << "no " << Text;
    return nullptr;
  };
  auto order = [&] {
    std::vector<std::u16string> names;
    for (int i = 0; i < S->Grid().GetCount(); ++i) names.push_back(S->Grid().GetItem(i)->Name());
    return names;
  };
  // The addresses run against the names: Cleo has a@, Bert b@ and Anna c@. Sorting by name
  // therefore gives Anna, Bert, Cleo and sorting by address the opposite.
  EXPECT_EQ(order(), (std::vector<std::u16string>{u"Anna", u"Bert", u"Cleo"}));
  QMenu *sort = action(S->GridPopup(), "Sort by")->menu();
  EXPECT_TRUE(action(sort, "Name")->isChecked());
  action(sort, "E-mail address")->trigger();
  EXPECT_EQ(order(), (std::vector<std::u16string>{u"Cleo", u"Bert", u"Anna"}));
  // The menu is built anew on each call, so the submenu has to be fetched again to see the new
  // check marks.
  sort = action(S->GridPopup(), "Sort by")->menu();
  EXPECT_TRUE(action(sort, "E-mail address")->isChecked());
  EXPECT_FALSE(action(sort, "Name")->isChecked());
  action(sort, "Reverse order")->trigger();
  // Addresses in reverse are c@, b@, a@, which is the same order as by name.
  EXPECT_EQ(order(), (std::vector<std::u16string>{u"Anna", u"Bert", u"Cleo"}));
  EXPECT_TRUE(action(action(S->GridPopup(), "Sort by")->menu(), "Reverse order")->isChecked());
  // A contact of two addresses offers each of them on its own.
  S->Grid().SetActiveItemEx(Named(home, u"Bert"));
  for (QAction *a : S->GridPopup()->actions()) EXPECT_NE(a->text(), QStringLiteral("Add address")) << "one address";
  // Added while the form is open. The next GridPopup call must already offer both addresses.
  Named(home, u"Anna")->AddEmail(u"anna@home.test");
  S->Grid().SetActiveItemEx(Named(home, u"Anna"));
  QMenu *addresses = action(S->GridPopup(), "Add address")->menu();
  ASSERT_EQ(addresses->actions().size(), 2);
  EXPECT_EQ(addresses->actions()[1]->text(), QStringLiteral("Anna <anna@home.test>"));
  addresses->actions()[1]->trigger();
  EXPECT_EQ(S->List(0).Joined(), u"Anna <anna@home.test>");
  // Emptied so that the three entries counted at the end all come from Select All.
  S->List(0).Clear();

  action(S->GridPopup(), "Select All")->trigger();
  EXPECT_EQ(S->Grid().SelCount(), 3);
  action(S->GridPopup(), "Add")->trigger();
  EXPECT_EQ(S->List(0).Count(), 3);
}

TEST_F(AddressSelectorTest, TheQuickSearchKeepsTheLastTextThatFoundARowAndEnterFilters) {
  TAddressBook *home = Book("Home", {{u"Anna", u"anna@example.test"}, {u"Bert", u"bert@example.test"},
                                     {u"Berta", u"berta@example.test"}});
  std::unique_ptr<TAddressSelector> S(TBasicForm::CreateForm<TAddressSelector>(nullptr));
  S->SetData(nullptr, {home}, 1, nullptr);
  S->show();
  S->eSearch->setText(QStringLiteral("be"));
  // Both texts wait for the same pause. When it ends the newest is tried first: "bez" matches no
  // row, "be" finds Bert, so "be" goes back into the box.
  S->eSearch->setText(QStringLiteral("bez"));
  S->QuickSearchTimer();
  EXPECT_EQ(S->eSearch->text(), QStringLiteral("be")) << "the newest step that found a row";
  EXPECT_EQ(S->ActiveItem(), Named(home, u"Bert"));
  S->eSearch->setText(QStringLiteral("bexy"));
  S->QuickSearchTimer();
  EXPECT_EQ(S->eSearch->text(), QStringLiteral("be")) << "nothing found: the last text that did comes back";
  // Searches on from Bert with the restored "be"; the next match in name order is Berta.
  EXPECT_TRUE(S->FindClick(1));
  EXPECT_EQ(S->ActiveItem(), Named(home, u"Berta"));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Sent to the box itself, since an Enter that reached the dialog could press its default button
  // and close it.
  QApplication::sendEvent(S->eSearch, &enter);
  EXPECT_TRUE(S->isVisible()) << "Enter in the search box filters, it is no OK";
  // The filter "be" keeps Bert and Berta and drops Anna.
  EXPECT_EQ(S->Grid().GetCount(), 2);
  S->eSearch->clear();
  S->FilterClick(false);
  EXPECT_EQ(S->Grid().GetCount(), 3) << "an empty text lists the entry again";
}

TEST_F(AddressSelectorTest, DropsAddTheGridSelectionOrMoveEntriesBetweenLists) {
  TAddressBook *home = Book("Home", {{u"Ann", u"ann@example.test"}, {u"Bob", u"bob@example.test"}});
  std::unique_ptr<TAddressSelector> S(TBasicForm::CreateForm<TAddressSelector>(nullptr));
  S->SetData(nullptr, {home}, 1, nullptr);
  // The form gets a size and is shown so that the tab strip is laid out and tabRect gives usable
  // places for the drop.
  S->resize(720, 440);
  S->show();
  QMimeData fromGrid;
  // These events have no drag source object, so the data format alone marks them as coming from
  // the grid.
  fromGrid.setData(QStringLiteral("application/x-pellam-selector-grid"), QByteArray("grid"));
  auto drop = [&](QWidget *On, QPointF At) {
    QDropEvent e(At, Qt::CopyAction, &fromGrid, Qt::LeftButton, Qt::NoModifier);
    // Starts the event as not accepted, so an accepted one at the end shows that HandleDrop took
    // it.
    e.ignore();
    return S->HandleDrop(On, e) && e.isAccepted();
  };
  S->Grid().SetActiveItemEx(Named(home, u"Ann"));
  EXPECT_TRUE(drop(S->l_CC->viewport(), QPointF(5, 5)));
  EXPECT_EQ(S->List(1).Joined(), u"Ann <ann@example.test>");
  S->Grid().SetActiveItemEx(Named(home, u"Bob"));
  QTabBar *tabs = S->xPages->tabBar();
  EXPECT_TRUE(drop(tabs, tabs->tabRect(2).center()));
  EXPECT_EQ(S->List(2).Joined(), u"Bob <bob@example.test>") << "the tab under the drop";

  QMimeData foreign;
  foreign.setText(QStringLiteral("someone@example.test"));
  QDropEvent other(QPointF(5, 5), Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
  EXPECT_FALSE(S->HandleDrop(S->l_To->viewport(), other)) << "text from elsewhere is not taken";
  EXPECT_TRUE(S->List(0).Empty());

  // From another list the selected entries move, keeping their contacts.
  S->l_CC->item(0)->setSelected(true);
  S->DropOnPage(2, S->l_CC);
  EXPECT_TRUE(S->List(1).Empty());
  // Ann stands before Bob although she came later, which is why the first entry is the one checked
  // for her contact.
  EXPECT_EQ(S->List(2).Joined(), u"Ann <ann@example.test>, Bob <bob@example.test>");
  EXPECT_EQ(S->List(2).Entries()[0].Object, Named(home, u"Ann"));
}

TEST_F(AddressSelectorTest, TheDatabasePageAddsItsSelectedRowsAsTextsAndSortsByItsHeader) {
  // Declared before the form, so it is destroyed after it and the grid never outlives the book it
  // shows.
  TNumberedBook rows(100000);
  std::unique_ptr<TAddressSelector> S(TBasicForm::CreateForm<TAddressSelector>(nullptr));
  S->SetData(nullptr, {}, 1, nullptr);
  S->resize(700, 400);
  S->show();
  S->ShowDBBook(&rows);
  EXPECT_TRUE(S->DBPageShown());
  EXPECT_FALSE(S->b_AddAll->isEnabled());
  EXPECT_EQ(S->dbGrid->ColumnCount(), S->Grid().ColumnCount()) << "the columns of the contact grid";
  S->dbGrid->RowClick(3, Qt::NoModifier);
  // The Ctrl click adds row 5 to the selection and keeps row 3. The contacts are numbered like
  // their rows, which gives the two texts expected below.
  S->dbGrid->RowClick(5, Qt::ControlModifier);
  S->AddGridSelection(0);
  ASSERT_EQ(S->List(0).Count(), 2);
  EXPECT_EQ(S->List(0).Joined(), u"Contact 000003 <c000003@example.test>, Contact 000005 <c000005@example.test>");
  EXPECT_EQ(S->List(0).Entries()[0].Object, nullptr) << "the rows' contacts are gone after the call";
  S->dbGrid->HeaderClick(1);
  // A second click on the same header turns the order round: the book is asked to sort by 100 and
  // then by -100, the sign carrying the direction.
  S->dbGrid->HeaderClick(1);
  EXPECT_EQ(rows.Sorts, (std::vector<std::int32_t>{100, -100}));
  // Grabbing paints the grid off screen. The check after it holds the book's cache to its limit
  // even with 100000 rows.
  EXPECT_FALSE(S->dbGrid->grab().isNull());
  EXPECT_LE(rows.Cache.size(), static_cast<std::size_t>(rows.MaxCacheSize));
  S->ChooseEntry(-1);
  EXPECT_TRUE(S->DBPageShown()) << "no entry: the page stays";
}

}  // namespace
