// The group and book selectors offscreen: which rows a handle list ticks in
// one book or several, the answer OK gives, the select buttons, New... and
// the contact editor's groups button.

#include "addrbook/ui/group_selector.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/book_test_support.h"
#include "addrbook/ui/group_editor.h"
#include "foundation/message_boxes.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "widgets/treeview/ui/xtv_check_list_box.h"

namespace {

// The rows as "book/handle", with a "*" before a ticked one, in row order.
std::vector<std::string> Rows(TGroupSelector &S) {
  std::vector<std::string> r;
  for (int n = 0; n < S.lvGroups->topLevelItemCount(); ++n) {
    QTreeWidgetItem *I = S.lvGroups->topLevelItem(n);
    // Columns 2, 1 and 0 are the book, the handle and the name with its check box.
    r.push_back((I->checkState(0) == Qt::Checked ? "*" : "") + I->text(2).toStdString() + "/" + I->text(1).toStdString());
  }
  return r;
}

// Two books that share the handle team, while home is only in A and chess only in B, so one handle
// list can resolve in one book and fail in the other.
class GroupSelectorTest : public ::testing::Test {
protected:
  void SetUp() override {
    fA.fName = u"A";
    fA.AddGroup(u"Team", u"team");
    fA.AddGroup(u"Home", u"home");
    fB.fName = u"B";
    fB.AddGroup(u"Team", u"team");
    fB.AddGroup(u"Chess", u"chess");
  }
  // Declared before fStore, which takes its path; members are destroyed in reverse order, so the
  // folder object outlives the store.
  TTempDir fTemp{"group-selector"};
  TBookTestStore fStore{fTemp.Path()};
  TAddressBook fA, fB;
};

// The expected rows follow the group names, not the books: Chess, Home, Team, Team puts B/chess
// first although A is given first. "team+home" leaves B/team unticked because B has no home.
TEST_F(GroupSelectorTest, AHandleListTicksARowOnlyInABookWhereEveryHandleResolves) {
  const struct {
    const char16_t *Groups;
    std::vector<std::string> Rows;
  } cases[] = {
      {u"team", {"B/chess", "A/home", "*A/team", "*B/team"}},
      {u"team+home", {"B/chess", "*A/home", "*A/team", "B/team"}},
      {u"team+ghost", {"B/chess", "A/home", "A/team", "B/team"}},
      {u"", {"B/chess", "A/home", "A/team", "B/team"}},
  };
  for (const auto &c : cases) {
    TGroupSelector S;
    S.SetList({&fA, &fB}, c.Groups);
    EXPECT_EQ(Rows(S), c.Rows) << Utf16ToUtf8(c.Groups);
  }
}

// OK is clicked repeatedly on one selector, which also proves that each click starts a new answer.
// The fixture adds Team before Home, yet the answer is "home+team", as the rows are sorted by
// name.
TEST_F(GroupSelectorTest, OKAnswersTheTickedHandlesInRowOrder) {
  TGroupSelector S;
  S.SetData(&fA, u"team", true);
  EXPECT_TRUE(S.lvGroups->isColumnHidden(2));
  // The dialog is never shown, so isVisible would be false for its buttons in any case; isHidden
  // tells whether the button itself was hidden.
  EXPECT_FALSE(S.bNew->isHidden());
  S.bOK->click();
  EXPECT_EQ(S.ResultGroups(), u"team");
  S.bSelect->click();
  S.bOK->click();
  EXPECT_EQ(S.ResultGroups(), u"home+team");
  S.bUnselect->click();
  S.bOK->click();
  EXPECT_EQ(S.ResultGroups(), u"");
  S.SetData(&fA, u"", false);
  EXPECT_TRUE(S.bNew->isHidden());
}

TEST_F(GroupSelectorTest, NewMakesAGroupOfTheBookAndTicksIt) {
  TGroupSelector S;
  S.SetData(&fA, u"", true);
  // Queued before the click, because the click does not return until the modal editor closes; the
  // timer fires inside the editor's own event loop and fills it in from there.
  QTimer::singleShot(0, [] {
    if (auto *D = dynamic_cast<TAGroupEditor *>(QApplication::activeModalWidget())) {
      D->eName->setText(QStringLiteral("Golf"));
      D->eHandle->setText(QStringLiteral("golf"));
      D->bOK->click();
    }
  });
  S.bNew->click();
  ASSERT_NE(fA.GroupByHandle(u"golf"), nullptr);
  S.bOK->click();
  EXPECT_EQ(S.ResultGroups(), u"golf");
}

// The ticks are given as C, A but answered as A, C: the order of the list counts, not that of the
// request.
TEST(BookSelector, TicksTheGivenBooksAndAnswersTheTickedOnes) {
  TAddressBook a, b, c;
  TBookSelector S;
  S.SetChecks({{u"A", &a}, {u"B", &b}, {u"C", &c}}, {&c, &a});
  EXPECT_EQ(S.GetChecks(), (std::vector<TObject *>{&a, &c}));
  S.bUnselectAll->click();
  EXPECT_TRUE(S.GetChecks().empty());
  S.bSelectAll->click();
  EXPECT_EQ(S.GetChecks(), (std::vector<TObject *>{&a, &b, &c}));
}

TEST(GroupSelectorInEditor, TheGroupsButtonPicksTheContactsGroupsOfItsBook) {
  TTempDir temp{"group-selector"};
  TBookTestStore store{temp.Path()};
  TAddrWindowData data;
  TAddressBook *home = OpenBookFile(data, temp.Path(), "Home", [](TAddressBook &B) {
    B.AddGroup(u"Friends", u"friends");
    B.AddGroup(u"Golf", u"golf");
    B.AddAddress(u"Ann", u"ann@example.test");
  });
  TAddressEditor E(data);
  E.SetData(home->GetItem(0), home);
  E.eGroups->setText(QStringLiteral("friends"));
  // Both rounds tick everything. The first one cancels and must leave "friends" alone; the second
  // one confirms and gets both handles.
  for (const bool ok : {false, true}) {
    QTimer::singleShot(0, [ok] {
      if (auto *S = dynamic_cast<TGroupSelector *>(QApplication::activeModalWidget())) {
        S->bSelect->click();
        (ok ? S->bOK : S->bCancel)->click();
      }
    });
    E.bGroups->click();
    EXPECT_EQ(E.eGroups->text().toStdString(), ok ? "friends+golf" : "friends");
  }
  // Runs while the book data and the store, both locals of this test, still exist.
  TAddressEditor::FreeAll();
}

}  // namespace
