// "Add multiple addresses to Address Book" over real books in memory: the
// ticks and books its lines start with, choosing a book for the selection,
// a contact saved from the editor, the stop at a contact that cannot be
// added, and the window with ten addresses on an X display.

#include "dialogs/ui/mass_adder_form.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <cstdlib>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/ui/address_editor.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/ui/xvfb_test_support.h"
#include "platform/utf.h"
#include "msglist/pane/address_helpers.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/temp_dir.h"

namespace {

// Each test runs against two books built in memory, opens the form over name and address pairs,
// and drives it through its own methods and widgets. Results are read from three places: the
// tree's column texts, the books' entries and the message boxes that Boxes records. SetUp fills
// the books before Open creates the form, so that a line can start with the book and groups its
// address already has. Line, Row and CountIn look things up by address, so the addresses within a
// test must differ. TearDown ends the form first, then the editors, while the books in Data are
// still there.
class MassAdderFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    Personal = AddBook(u"Personal");
    Work = AddBook(u"Work");
    Work->AddGroup(u"Team", u"team");
    Work->AddGroup(u"Board", u"board");
    // Ann is put in Work and not in the default book, which is what lets the tests tell "known
    // elsewhere" from "new". The groups are given by the second argument of AddGroup, joined with
    // a plus sign, and the groups column shows the same text.
    Work->AddAddress(u"Ann Lee", u"ann@example.test")->SetIdxAttr(afield::Groups, u"team+board");
  }
  void TearDown() override {
    Form.reset();
    // An editor can outlive the form that opened it, so those left over are freed here, before
    // Data and its books go with the fixture.
    TAddressEditor::FreeAll();
    SetMessageBoxPresenter(nullptr);
  }
  // The form over the addresses, shown.
  void Open(const std::vector<std::pair<std::u16string, std::u16string>> &Addresses) {
    TABMassAdder A;
    for (const auto &[Name, Address] : Addresses) A.Entries.push_back({Name, Address});
    Form.reset(TBasicForm::CreateForm<TABMassAdderForm>(Data, nullptr));
    Form->AddMessages(A);
    Form->show();
  }
  // Gives null once an address has left the list, which a test uses as its check. The lookup is
  // made afresh at each call, so sorting does not matter to it.
  TMassAddEntry *Line(const std::u16string &Address) {
    for (TMassAddEntry *E : Form->Lines())
      if (E->Address == Address) return E;
    return nullptr;
  }
  // Matches on column 1, the address. The tests then read column 2 for the groups and column 3 for
  // the book's name.
  QTreeWidgetItem *Row(const std::u16string &Address) {
    for (int n = 0; n < Form->xtList->topLevelItemCount(); ++n)
      if (Form->xtList->topLevelItem(n)->text(1).toStdU16String() == Address) return Form->xtList->topLevelItem(n);
    return nullptr;
  }
  // Returns the number of entries and not just whether there is one, so a contact stored twice
  // shows up as 2.
  int CountIn(TAddressBook *B, const std::u16string &Address) {
    std::vector<TAddressItem *> Hits;
    B->FindEmail(Address, &Hits);
    return static_cast<int>(Hits.size());
  }
  // An open book in memory; the first is the default book.
  TAddressBook *AddBook(const std::u16string &Name) {
    auto B = std::make_unique<TAddressBook>();
    B->fName = Name;
    // B is empty after the move, so the book is reached through the returned pointer, which does
    // not own it. As the default is set once, Personal keeps that role when a test adds a third
    // book.
    TAddressBook *R = Data.AddAddressBook(std::move(B));
    if (!Data.DefaultBook) Data.DefaultBook = R;
    return R;
  }
  std::shared_ptr<TRecordingBoxes> Boxes;
  TAddrWindowData Data;
  TAddressBook *Personal = nullptr, *Work = nullptr;
  std::unique_ptr<TABMassAdderForm> Form;
};

TEST_F(MassAdderFormTest, AKnownAddressStartsUntickedInItsBookAndChoosingBooksRestoresOrClearsItsGroups) {
  Open({{u"Bob", u"bob@example.test"}, {u"Ann", u"ann@example.test"}});
  EXPECT_EQ(Form->DefaultBook(), Personal);
  // Sorted by name; every line selected.
  ASSERT_EQ(Form->Lines().size(), 2u);
  // Bob was passed first, so finding Ann at index 0 shows the order comes from sorting and not
  // from the input.
  EXPECT_EQ(Form->Lines()[0]->Address, u"ann@example.test");
  EXPECT_EQ(Form->xtList->selectedItems().size(), 2);
  // Ann has an entry in Work, so adding her again is not proposed. Bob is in no book, so he starts
  // ticked and goes to the default book.
  EXPECT_FALSE(Form->Ticked(Line(u"ann@example.test")));
  EXPECT_TRUE(Form->Ticked(Line(u"bob@example.test")));
  EXPECT_EQ(Row(u"ann@example.test")->text(2), QStringLiteral("team+board"));
  EXPECT_EQ(Row(u"ann@example.test")->text(3), QStringLiteral("Work"));
  EXPECT_EQ(Row(u"bob@example.test")->text(3), QStringLiteral("Personal"));
  // The books' menu offers both books.
  EXPECT_EQ(Form->mBooks->actions().size(), 2);

  // Ann has no entry in Personal, so that choice empties her groups, and going back to Work brings
  // "team+board" again.
  Form->SelectLines({Line(u"ann@example.test")});
  Form->ChooseBook(Personal);
  EXPECT_EQ(Row(u"ann@example.test")->text(2), QString());
  EXPECT_EQ(Row(u"ann@example.test")->text(3), QStringLiteral("Personal"));
  Form->ChooseBook(Work);
  EXPECT_EQ(Row(u"ann@example.test")->text(2), QStringLiteral("team+board"));
  // Sorting again keeps the ticks as the user left them.
  Form->SetTicked(Line(u"ann@example.test"), true);
  // Emits the header's signal directly, as a click on the address column would. Ann began
  // unticked, so a sort that worked the ticks out anew would lose the one just set.
  Form->xtList->header()->sectionClicked(1);
  EXPECT_TRUE(Form->Ticked(Line(u"ann@example.test")));
  EXPECT_TRUE(Form->Ticked(Line(u"bob@example.test")));
}

TEST_F(MassAdderFormTest, AContactSavedFromTheEditorLeavesTheListAndOKDoesNotAddItAgain) {
  Open({{u"Bob", u"bob@example.test"}, {u"Cat", u"cat@example.test"}});
  Form->SelectLines({Line(u"bob@example.test")});
  Form->bEditClick();
  TAddressEditor *Ed = Form->EditorOf(Line(u"bob@example.test"));
  ASSERT_NE(Ed, nullptr);
  // Edit again brings the same editor forward.
  Form->bEditClick();
  EXPECT_EQ(TAddressEditor::Editors().size(), 1u);
  Ed->bOK->click();
  PumpQtEvents(50);
  EXPECT_EQ(Line(u"bob@example.test"), nullptr);
  EXPECT_EQ(CountIn(Personal, u"bob@example.test"), 1);
  // Cat is the one line left and was ticked from the start, so OK stores her. Bob's count has to
  // stay at 1; a 2 would mean his line was still handled.
  Form->bOKClick();
  EXPECT_TRUE(Boxes->Texts.empty());
  EXPECT_EQ(CountIn(Personal, u"bob@example.test"), 1);
  EXPECT_EQ(CountIn(Personal, u"cat@example.test"), 1);
  EXPECT_TRUE(Form->WasOK());
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(MassAdderFormTest, AContactThatCannotBeAddedStopsOKThereWithTheDialogOpen) {
  TAddressBook *Locked = AddBook(u"Locked");
  // The read-only book refuses the new entry. With the third of five lines bound to it, a1 and a2
  // are stored before the stop and a4 and a5 are not reached, hence the counts 1, 1, 0, 0. What
  // was added before the stop is not taken back.
  Locked->fReadOnly = true;
  Open({{u"a1", u"a1@example.test"}, {u"a2", u"a2@example.test"}, {u"a3", u"a3@example.test"},
        {u"a4", u"a4@example.test"}, {u"a5", u"a5@example.test"}});
  Form->SelectLines({Line(u"a3@example.test")});
  Form->ChooseBook(Locked);
  Form->bOKClick();
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], u"Could not add address entry for a3 <a3@example.test>");
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(CountIn(Personal, u"a1@example.test"), 1);
  EXPECT_EQ(CountIn(Personal, u"a2@example.test"), 1);
  EXPECT_EQ(CountIn(Personal, u"a4@example.test"), 0);
  EXPECT_EQ(CountIn(Personal, u"a5@example.test"), 0);
}

TEST_F(MassAdderFormTest, AnEditorStillOpenWhenTheDialogGoesStaysOpenAndStillStores) {
  Open({{u"Bob", u"bob@example.test"}, {u"Cat", u"cat@example.test"}});
  Form->SelectLines({Line(u"cat@example.test")});
  Form->bEditClick();
  // The QPointer turns null if the editor is destroyed along with the form, so the check after the
  // reset never reads a dangling pointer.
  QPointer<TAddressEditor> Ed = Form->EditorOf(Line(u"cat@example.test"));
  ASSERT_NE(Ed, nullptr);
  Form->Cancel->click();
  Form.reset();
  ASSERT_FALSE(Ed.isNull());
  EXPECT_TRUE(Ed->isVisible());
  Ed->bOK->click();
  PumpQtEvents(50);
  EXPECT_EQ(CountIn(Personal, u"cat@example.test"), 1);
  EXPECT_EQ(CountIn(Personal, u"bob@example.test"), 0);
}

TEST_F(MassAdderFormTest, ABookClosedWhileTheWindowIsOpenIsForgottenAndItsLinesGoToTheDefaultBook) {
  Open({{u"Ann", u"ann@example.test"}, {u"Bob", u"bob@example.test"}});
  // Ann starts unticked because Work knows her. Without this tick OK would pass her over and the
  // count in Personal at the end would be 0.
  Form->SetTicked(Line(u"ann@example.test"), true);
  // The Work pointer must not be used from here on.
  Data.DeleteAddressBook(Work);
  Form->xtList->header()->sectionClicked(3);
  EXPECT_EQ(Row(u"ann@example.test")->text(3), QStringLiteral("Personal"));
  EXPECT_EQ(Row(u"ann@example.test")->text(2), QString());
  EXPECT_EQ(Form->mBooks->actions().size(), 2);  // as the menu was made; it is made again as it opens
  // The signal is emitted by hand because the test opens no menu; its handler rebuilds the list,
  // which drops from two books to one.
  emit Form->mBooks->aboutToShow();
  EXPECT_EQ(Form->mBooks->actions().size(), 1);
  Form->bOKClick();
  EXPECT_TRUE(Boxes->Texts.empty());
  EXPECT_EQ(CountIn(Personal, u"ann@example.test"), 1);
  EXPECT_EQ(CountIn(Personal, u"bob@example.test"), 1);
}

// Runs on the Xvfb display only.
TEST_F(MassAdderFormTest, DISABLED_TenAddressesShowAndGrab) {
  // The output folder comes from the environment, which is set when the test below starts this one
  // by name; the DISABLED_ prefix keeps it out of ordinary runs.
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  FillEnglishLng();
  std::vector<std::pair<std::u16string, std::u16string>> Ten = {{u"Ann", u"ann@example.test"}};
  // Ann and writer1 to writer9 make the ten lines.
  for (int i = 1; i < 10; ++i) {
    const std::u16string N = Utf8ToUtf16(std::to_string(i));
    Ten.push_back({u"Writer " + N, u"writer" + N + u"@example.test"});
  }
  Open(Ten);
  Form->move(20, 20);
  PumpQtEvents(700);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const QDir out(QString::fromLocal8Bit(std::getenv("PELLAM_SHOT_DIR")));
  // The comparison needs the form's client area, so its origin is mapped to the screen; the saved
  // picture uses frameGeometry and takes in the window's frame as well.
  const QPoint at = Form->mapToGlobal(QPoint(0, 0));
  const QImage drawn = Form->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage onScreen = screen.copy(QRect(at, drawn.size())).convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(screen.copy(Form->frameGeometry()).save(out.filePath("mass_adder.png"), "PNG"));
  EXPECT_TRUE(ImagesMatch(onScreen, drawn, 8));
  EXPECT_EQ(Form->xtList->topLevelItemCount(), 10);
}

TEST(MassAdderFormScreenshot, TheWindowWithTenAddressesIsOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("mass-adder-shot");
  // Runs the disabled test above on a display of its own, then reads back the picture it left in
  // the temporary folder.
  ASSERT_TRUE(RunShotOnOwnDisplay("MassAdderFormTest.DISABLED_TenAddressesShowAndGrab", dir.Path(), 800, 600));
  const QImage shot(QString::fromStdString(dir / "mass_adder.png"));
  EXPECT_GE(shot.width(), 600);
  EXPECT_GE(shot.height(), 300);
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT")) shot.save(QString::fromLocal8Bit(keep) + "-mass_adder.png", "PNG");
}

}  // namespace
