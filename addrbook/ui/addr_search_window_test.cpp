// The address search window offscreen over books of its own: starting
// without a ticked book, a search of a local book from start to a new
// search, and the inputs kept for the next window.

#include "addrbook/ui/addr_search_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "addrbook/addr_search_test_support.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/net/addr_search_run.h"
#include "config/editor_sections.h"
#include "filters/ui/filter_grid.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "platform/message_loop.h"
#include "platform/utf.h"

namespace {

// Stands in for the real message boxes: it keeps each text for the test and answers OK at once, so
// no box waits for a user.
class TRecordedBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(Utf16ToUtf8(R.Text));
    return IDOK;
  }
  std::vector<std::string> Texts;
};

class AddrSearchWindowTest : public ::testing::Test {
protected:
  // The search settings are shared by the whole program, so they are reset before and after each
  // test; otherwise one test's inputs would show up in the next. People is added first and
  // therefore is row 0.
  void SetUp() override {
    fBoxes = std::make_shared<TRecordedBoxes>();
    SetMessageBoxPresenter(fBoxes);
    LdapSearchSettings() = TLdapSearchSettings{};
    auto b = std::make_unique<TAddressBook>();
    b->fName = u"People";
    // fData takes the book over; People and Other are plain pointers valid as long as fData.
    People = fData.AddAddressBook(std::move(b));
    LoadSearchPeople(*People);
    auto o = std::make_unique<TAddressBook>();
    o->fName = u"Other";
    Other = fData.AddAddressBook(std::move(o));
  }
  void TearDown() override {
    // The window refers to fData, a member destroyed after TearDown, so it has to go here.
    if (ABSearchWindow()) delete ABSearchWindow();
    SetMessageBoxPresenter(nullptr);
    LdapSearchSettings() = TLdapSearchSettings{};
  }
  TABSearchWindow &Shown() { return *ShowAddrSearchWindow(fData, nullptr); }
  // Runs Qt events and platform messages in turn until the condition holds, because the search
  // reports through the event loop. It gives up with false after 20000 ms; between rounds it waits
  // at most about 10 ms for new messages.
  static bool Until(const std::function<bool()> &Cond) {
    const std::uint64_t start = GetTickCount64();
    while (!Cond()) {
      QCoreApplication::processEvents();
      ProcessMessages();
      if (GetTickCount64() - start > 20000) return false;
      WaitForMessages(10);
    }
    return true;
  }

  std::shared_ptr<TRecordedBoxes> fBoxes;
  TAddrWindowData fData;
  TAddressBook *People = nullptr, *Other = nullptr;
};

}  // namespace

TEST_F(AddrSearchWindowTest, StartWithoutATickedBookSaysSoAndStartsNothing) {
  TABSearchWindow &w = Shown();
  ASSERT_EQ(w.lBooks->topLevelItemCount(), 2);
  EXPECT_EQ(w.lBooks->topLevelItem(0)->text(0), "People");
  // No current book was set, so no row starts ticked and Start has nothing to search.
  EXPECT_EQ(w.lBooks->topLevelItem(0)->checkState(0), Qt::Unchecked);
  w.bOK->click();
  EXPECT_EQ(fBoxes->Texts, std::vector<std::string>{Utf16ToUtf8(GetLngString(380))});
  EXPECT_FALSE(w.Run().Running());
  EXPECT_TRUE(w.bOK->isEnabled());
  EXPECT_FALSE(w.bStop->isEnabled());
}

TEST_F(AddrSearchWindowTest, ALocalSearchFromStartToANewSearch) {
  fData.CurBook = People;
  TABSearchWindow &w = Shown();
  EXPECT_EQ(w.lBooks->topLevelItem(0)->checkState(0), Qt::Checked);  // the window's current book
  w.eName->setText("smith");
  w.cbANY->setChecked(true);
  w.bOKClick();
  EXPECT_FALSE(w.bOK->isEnabled());
  EXPECT_FALSE(w.bAdvanced->isEnabled());
  // The "New search" button appears only in Finished, which makes its visibility the sign that the
  // run is over.
  ASSERT_TRUE(Until([&] { return w.bNew->isVisible(); }));
  EXPECT_FALSE(w.bStop->isEnabled());
  EXPECT_TRUE(w.bClose->isDefault());
  EXPECT_EQ(w.lBooks->topLevelItem(0)->text(1).toStdU16String(), GetLngString(383));
  EXPECT_EQ(w.lBooks->topLevelItem(0)->text(2), "1");
  ASSERT_EQ(fData.FoundBook.size(), 1u);
  EXPECT_EQ(fData.FoundBook[0]->Handle(), u"jsmith");
  // The inputs were kept at the start.
  EXPECT_EQ(LdapSearchSettings().Name, u"smith");
  EXPECT_TRUE(LdapSearchSettings().SimpleAny);

  w.bNew->click();
  EXPECT_FALSE(w.bNew->isVisible());
  EXPECT_TRUE(w.bOK->isEnabled());
  EXPECT_TRUE(w.bOK->isDefault());
  // The status and count are both cleared, and RowChanged writes no hit count for such a row, not
  // even "0".
  EXPECT_TRUE(w.lBooks->topLevelItem(0)->text(1).isEmpty());
  EXPECT_TRUE(w.lBooks->topLevelItem(0)->text(2).isEmpty());
  EXPECT_EQ(w.Run().Rows()[0].Count, 0);
}

TEST_F(AddrSearchWindowTest, TheNextWindowStartsWithTheLastInputs) {
  TLdapSearchSettings &s = LdapSearchSettings();
  s.Org = u"Acme";
  s.AdvancedAny = true;
  // The first entry reads as field 3, condition 6 and the value Smith. The second does not start
  // with two digits and is expected to be dropped when the inputs are restored.
  s.Advanced = std::vector<std::u16string>{u"36Smith", u"ZZbad"};
  s.Columns = {10, 200, 90};
  TABSearchWindow &w = Shown();
  EXPECT_EQ(w.eOrg->text(), "Acme");
  EXPECT_TRUE(w.cbALL->isChecked());
  EXPECT_TRUE(w.cb_Any->isChecked());
  std::vector<std::u16string> items = w.gFilter->Items();
  // The first entry belongs to the grid's header row, so the comparison starts at the second.
  EXPECT_EQ(std::vector<std::u16string>(items.begin() + 1, items.end()), std::vector<std::u16string>{u"36Smith"});
  EXPECT_EQ(w.gFilter->item(0, 1)->text().toStdU16String(), GetLngString(343));  // "Fax"
  EXPECT_EQ(w.gFilter->item(0, 2)->text().toStdU16String(), GetLngString(378));  // "Sounds like"
  EXPECT_EQ(w.gFilter->columnWidth(1), 200);
  EXPECT_EQ(w.gFilter->columnWidth(2), 90);
}
