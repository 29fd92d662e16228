// The contact editor offscreen over real books in a temporary folder: OK's
// checks of groups and handles, moving and copying to another book, the
// addresses and birthday it stores, a round trip of every field, the list of
// entries to add, the continuations of a non-modal editor and the editors of
// a deleted contact.

#include "addrbook/ui/address_editor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QLabel>
#include <QPixmap>
#include <QDateEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>

#include "addrbook/addr_window_data.h"
#include "addrbook/ui/book_test_support.h"
#include "addrbook/book_file.h"
#include "addrbook/contact_certs.h"
#include "addrbook/contact_photos.h"
#include "addrbook/ui/contact_cert_page.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/image_selector.h"
#include "foundation/ui/dialog_utils.h"
#include "config/store_files.h"
#include "foundation/message_boxes.h"
#include "foundation/report_except.h"
#include "foundation/shell_exec.h"
#include "foundation/text_utils.h"
#include "foundation/ui/xvfb_test_support.h"
#include "addrbook/photo_cache.h"
#include "msglist/list/ml_columns.h"
#include "msglist/pane/address_helpers.h"
#include "tests/support/recording_canvas.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Answers boxes from a script (the default button once it runs out) and keeps their texts.
class TScriptedBoxes : public TMessageBoxPresenter {
public:
  // Notes the text before looking for an answer, so a box that falls back to its default button is
  // still counted in Texts. Answers are used up from the front, one for each box.
  int Show(const TMessageBoxRequest &R) override {
    Texts.push_back(Utf16ToUtf8(R.Text));
    if (Answers.empty()) return DefaultButtonOf(R.Style);
    const int a = Answers.front();
    Answers.pop_front();
    return a;
  }
  std::vector<std::string> Texts;
  // Answers left over stay for the next box, so a test that reuses the presenter assigns the whole
  // queue anew.
  std::deque<int> Answers;
};

// The fixture shared by the tests. The member order matters: members are destroyed in reverse, so
// fData with its open books goes first and the temporary folder that holds their files goes last.
class AddressEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    fBoxes = std::make_shared<TScriptedBoxes>();
    SetMessageBoxPresenter(fBoxes);
  }
  void TearDown() override {
    // Editors keep a reference to the address book data, so those still open are freed here, while
    // fData exists.
    TAddressEditor::FreeAll();
    SetMessageBoxPresenter(nullptr);
  }
  // A book written to its file and opened from it.
  TAddressBook *OpenBook(const std::string &Name, const std::function<void(TAddressBook &)> &Fill = {}) {
    return OpenBookFile(fData, fTemp.Path(), Name, Fill);
  }
  // A modal-style editor (not shown) of the entry.
  std::unique_ptr<TAddressEditor> Edit(TAddressItem *Entry, TAddressBook *Book) { return EditorOf(fData, Entry, Book); }
  // Picks the book by its shown name. findText gives the first match, so the names of the open
  // books must differ, and -1 for an unknown name, which leaves no book chosen.
  static void ChooseBook(TAddressEditor &E, TAddressBook *B) {
    E.cbABook->setCurrentIndex(E.cbABook->findText(QString::fromStdU16String(B->fName)));
  }
  std::vector<std::u16string> Names(TAddressBook &B) {
    std::vector<std::u16string> r;
    for (int i = 0; i < B.Count(); ++i) r.push_back(B.GetItem(i)->Name());
    return r;
  }

  TTempDir fTemp{"addr-editor"};
  TBookTestStore fStore{fTemp.Path()};
  std::shared_ptr<TScriptedBoxes> fBoxes;
  TAddrWindowData fData;
};

// Runs the same edit three times with another answer to the question about the original entry.
// Home and Work list the names expected in each book afterwards, and Deleted says by how many
// entries Deleted items grew.
TEST_F(AddressEditorTest, AnotherBookMovesOnYesCopiesOnNoAndStaysOnCancel) {
  struct TCase {
    const char *Name;
    int Answer;
    bool Stored;
    std::vector<std::u16string> Home, Work;
    std::size_t Deleted;
  };
  const TCase cases[] = {
      {"No copies", IDNO, true, {u"Ann"}, {u"Ann"}, 0},
      {"Yes moves", IDYES, true, {}, {u"Ann"}, 1},
      {"Cancel stops", IDCANCEL, false, {u"Ann"}, {}, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The case's name is part of the book names because the books of earlier cases stay open in
    // fData and ChooseBook searches by name.
    TAddressBook *home = OpenBook(std::string("Home ") + c.Name, [](TAddressBook &B) { B.AddAddress(u"Ann", u"ann@example.test"); });
    TAddressBook *work = OpenBook(std::string("Work ") + c.Name);
    // Deleted items is shared by the cases, so only its growth is compared: the entry moved in the
    // second case is still there in the third.
    const std::size_t deletedBefore = static_cast<std::size_t>(fData.DeletedBook().Count());
    auto E = Edit(home->GetItem(0), home);
    ChooseBook(*E, work);
    fBoxes->Answers = {c.Answer};
    fBoxes->Texts.clear();
    EXPECT_EQ(E->PerformOK(), c.Stored);
    // The script holds a single answer, so a second question would get its default button
    // unnoticed if the count were not checked.
    ASSERT_EQ(fBoxes->Texts.size(), 1u);
    EXPECT_EQ(fBoxes->Texts[0], "Delete the original entry from\r\"" + Utf16ToUtf8(home->fName) + "\"?");
    EXPECT_EQ(Names(*home), c.Home);
    EXPECT_EQ(Names(*work), c.Work);
    EXPECT_EQ(static_cast<std::size_t>(fData.DeletedBook().Count()) - deletedBefore, c.Deleted);
    // After Cancel the Work book is empty and has no entry 0 to look at.
    if (c.Stored) {
      EXPECT_EQ(work->GetItem(0)->MainEmail(), u"ann@example.test");
    }
  }
}

TEST_F(AddressEditorTest, GroupsTheBookLacksAreNamedTogetherAndKeepTheEditorOpen) {
  TAddressBook *home = OpenBook("Home", [](TAddressBook &B) {
    B.AddGroup(u"Friends", u"friends");
    B.AddAddress(u"Ann", u"ann@example.test");
  });
  auto E = Edit(home->GetItem(0), home);
  // Leaves the General page on purpose, so that the check below shows the failed OK bringing the
  // user back to the page with the groups field.
  E->Book->setCurrentWidget(E->tsPersonal);
  E->eGroups->setText(QStringLiteral("golf+friends+chess"));
  EXPECT_FALSE(E->PerformOK());
  // Of golf, friends and chess the book knows only friends. The other two are named in one box, in
  // the order they were typed.
  EXPECT_EQ(fBoxes->Texts, std::vector<std::string>{"Invalid group(s) detected: golf, chess"});
  EXPECT_EQ(E->Book->currentWidget(), E->tsGeneral);
  EXPECT_FALSE(E->Success());
  // The same editor is used again: a refused OK must leave it able to succeed once the field is
  // corrected.
  E->eGroups->setText(QStringLiteral("friends"));
  EXPECT_TRUE(E->PerformOK());
  // The group knows its members by their fBookID, so that is what is looked up.
  EXPECT_TRUE(home->GroupByHandle(u"friends")->HasMember(home->GetItem(0)->fBookID));
}

TEST_F(AddressEditorTest, AHandleOfAnotherEntryOfTheBookIsRefusedButNotOneOfAnotherBook) {
  auto fill = [](TAddressBook &B) {
    TAddressItem *bob = B.AddAddress(u"Bob", u"bob@example.test");
    // The handle is set on the entry and also registered with the book, two separate steps that
    // the set-up has to make itself.
    bob->SetHandle(u"bobby");
    B.AddHandle(u"bobby", bob);
    B.AddAddress(u"Ann", u"ann@example.test");
  };
  TAddressBook *home = OpenBook("Home", fill);
  TAddressBook *other = OpenBook("Other", [](TAddressBook &B) { B.AddAddress(u"Ann", u"ann@example.test"); });
  TAddressItem *ann = home->GetItem(1);
  ASSERT_EQ(ann->Name(), u"Ann");
  auto E = Edit(ann, home);
  // Differs from Bob's handle only in its capital letter, so the refusal also shows that handles
  // are compared without regard to case.
  E->eHandle->setText(QStringLiteral("Bobby"));
  EXPECT_FALSE(E->PerformOK());
  EXPECT_EQ(fBoxes->Texts, std::vector<std::string>{"Duplicate handle"});
  // The check comes before the storing: a refused OK has written nothing of the handle into the
  // entry.
  EXPECT_EQ(ann->Handle(), u"");
  // Bob keeps his own handle when he is saved.
  auto B = Edit(home->GetItem(0), home);
  EXPECT_TRUE(B->PerformOK());
  EXPECT_EQ(home->GetItem(0)->Handle(), u"bobby");
  // In another book nobody has it yet.
  auto O = Edit(other->GetItem(0), other);
  O->eHandle->setText(QStringLiteral("bobby"));
  EXPECT_TRUE(O->PerformOK());
  EXPECT_EQ(other->GetItem(0)->Handle(), u"bobby");
  EXPECT_EQ(other->FindHandle(u"bobby"), other->GetItem(0));
  // Still the one box from Ann's refused handle, so neither Bob's own handle nor the one in the
  // other book raised a question.
  EXPECT_EQ(fBoxes->Texts.size(), 1u);
}

TEST_F(AddressEditorTest, BlankLinesAndBlanksAroundAddressesAreDroppedAndTheFirstIsTheMainOne) {
  TAddressBook *home = OpenBook("Home", [](TAddressBook &B) {
    TAddressItem *I = B.AddAddress(u"Ann", u"old@example.test");
    I->AddEmail(u"main@example.test");
    I->SetMainEmailIndex(1);
  });
  auto E = Edit(home->GetItem(0), home);
  // The main address is shown first.
  EXPECT_EQ(E->eMail->toPlainText(), QStringLiteral("main@example.test\nold@example.test"));
  // Six lines, of which one is empty at the start, one in the middle, and two hold blanks only.
  // The two left lose their spaces and tab, and the first of them takes over as the main address.
  E->eMail->setPlainText(QStringLiteral("\n   \n  first@example.test  \n\n\tsecond@example.test\n   "));
  ASSERT_TRUE(E->PerformOK());
  TAddressItem *I = home->GetItem(0);
  EXPECT_EQ(I->Emails(), (std::vector<std::u16string>{u"first@example.test", u"second@example.test"}));
  EXPECT_EQ(I->MainEmail(), u"first@example.test");
  // The book's own search by address must follow the edit too: it finds the new address and no
  // longer the replaced one.
  EXPECT_TRUE(home->FindEmail(u"second@example.test"));
  EXPECT_FALSE(home->FindEmail(u"old@example.test"));
}

TEST_F(AddressEditorTest, TheDisplayNameFollowsTheNamesInTheChosenFormUntilTyped) {
  TAddressBook *home = OpenBook("Home", [](TAddressBook &B) { B.AddAddress(u"x", u"x@example.test"); });
  auto E = Edit(home->GetItem(0), home);
  // The form is chosen before the names are typed, so the display name has to be rebuilt by the
  // edits of the name fields themselves.
  E->cbPresentType->setCurrentIndex(dntLastFull);
  E->eFirstName->setText(QStringLiteral("Ann"));
  E->eMiddleName->setText(QString());
  E->eLastName->setText(QStringLiteral("Lee"));
  EXPECT_EQ(E->ePresent->text(), QStringLiteral("Lee, Ann"));
  // The suffix is typed while the last-name-first form is in use. Switching the form then has to
  // rebuild the name from the fields as they stand, giving "Ann Lee, Jr.".
  E->eNameSuffix->setText(QStringLiteral("Jr."));
  E->cbPresentType->setCurrentIndex(dntFullSuffix);
  EXPECT_EQ(E->ePresent->text(), QStringLiteral("Ann Lee, Jr."));
  ASSERT_TRUE(E->PerformOK());
  EXPECT_EQ(home->GetItem(0)->Name(), u"Ann Lee, Jr.");
  EXPECT_EQ(home->GetItem(0)->fDisplayNameAs, dntFullSuffix);
}

// Attribute 26 holds the birthday as text. Three entries cover the cases: text that is no date, a
// readable date and no birthday at all.
TEST_F(AddressEditorTest, ABirthdayThatDoesNotReadIsKeptUnlessTheUserChangesIt) {
  TAddressBook *home = OpenBook("Home", [](TAddressBook &B) {
    B.AddAddress(u"Ann", u"ann@example.test")->SetIdxAttr(26, u"sometime in May");
    TSystemTime t;
    t.wYear = 1980;
    t.wMonth = 2;
    // 29 February exists in 1980, a leap year, so a date handled with the wrong year would not
    // come back the same.
    t.wDay = 29;
    B.AddAddress(u"Bob", u"bob@example.test")->SetBirthday(t);
    B.AddAddress(u"Cleo", u"cleo@example.test");
  });
  auto E = Edit(home->GetItem(0), home);
  // OK without touching the birthday controls: the text that could not be shown as a date must not
  // be replaced by the date edit's value.
  ASSERT_TRUE(E->PerformOK());
  EXPECT_EQ(home->GetItem(0)->GetIdxAttr(26), u"sometime in May");
  auto E2 = Edit(home->GetItem(0), home);
  E2->cbBirthday->setChecked(true);
  E2->dtBirthday->setDate(QDate(1975, 5, 3));
  ASSERT_TRUE(E2->PerformOK());
  // A date the user sets is stored as year, month and day without separators, so 3 May 1975
  // becomes 19750503 and the old text is gone.
  EXPECT_EQ(home->GetItem(0)->GetIdxAttr(26), u"19750503");
  // A readable one shows in the date edit; an entry without one offers today's date, unticked.
  auto B = Edit(home->GetItem(1), home);
  EXPECT_TRUE(B->cbBirthday->isChecked());
  EXPECT_EQ(B->dtBirthday->date(), QDate(1980, 2, 29));
  // Removing the tick clears the stored birthday, although the date edit still holds a date.
  B->cbBirthday->setChecked(false);
  ASSERT_TRUE(B->PerformOK());
  EXPECT_EQ(home->GetItem(1)->GetIdxAttr(26), u"");
  auto C = Edit(home->GetItem(2), home);
  EXPECT_FALSE(C->cbBirthday->isChecked());
  // Today's date comes from the editor's Clock, so this holds on any day only while the clock is
  // fixed to 9 December 2025.
  EXPECT_EQ(C->dtBirthday->date(), QDate(2025, 12, 9));
}

// A picture of a few colours as the JPEG a contact keeps.
std::string SmallJpeg() {
  // The colour changes along both axes. At the last column x * 10 is 230 and at the last row y * 8
  // is 232, so neither value spills over into the neighbouring byte of the pixel.
  TBitmap32 b(24, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 24; ++x) b.Pixel(x, y) = 0xFF000000u | (static_cast<std::uint32_t>(x * 10) << 16) | (y * 8u);
  return EncodePhotoJpeg(b);
}

// Fills an entry, presses OK without a change and compares it with a copy taken before. A field
// that the form forgets to load or to store shows up as a difference.
TEST_F(AddressEditorTest, AContactWithEveryFieldComesBackEqualAfterOKWithoutChange) {
  const std::string photo = SmallJpeg();
  TAddressBook *home = OpenBook("Home", [&photo](TAddressBook &B) {
    B.AddGroup(u"Friends", u"friends");
    TAddressItem *I = B.AddAddress(u"Dr. Ann Marie Lee, PhD", u"ann@example.test");
    I->AddEmail(u"ann.lee@example.test");
    I->fFirstName = u"Ann";
    I->fMiddleName = u"Marie";
    I->fLastName = u"Lee";
    I->fDisplayNameAs = dntFull;
    I->SetHandle(u"annie");
    B.AddHandle(u"annie", I);
    // Each plain attribute gets a text with its own number, such as "value 7", so two fields
    // swapped between loading and storing are noticed as well as a lost one.
    for (int a : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 39, 46})
      I->SetIdxAttr(a, u"value " + IntToStrW(a));
    I->SetIdxAttr(27, u"Dr.");
    I->SetIdxAttr(28, u"PhD");
    // The memo has a CR LF inside, while a Qt text edit gives its lines back with a bare LF. An
    // unchanged memo must keep its original line break.
    I->SetIdxAttr(22, u"Met at the\r\nconference");
    I->SetIdxAttr(23, u"New %TO");
    I->SetIdxAttr(24, u"Reply %FROM");
    I->SetIdxAttr(25, u"Forward %SUBJECT");
    I->SetIdxAttr(26, u"19800229");
    I->SetSex(sexFemale);
    for (TAItemOption o : {aio_Template, aio_Reply, aio_Forward, aio_Charset, aioFavourite, aio_BCCSecondary})
      I->SetOption(o, true);
    I->SetLargeValue(TAddressItem::lvPhoto, photo);
    B.GroupByHandle(u"friends")->AddItem(I);
  });
  TAddressItem *I = home->GetItem(0);
  // The character set must be one the editor's own list offers, so a first editor is opened just
  // to read one. Its block ends before the entry is changed, so it is gone by then.
  std::u16string charset;
  {
    auto probe = Edit(I, home);
    ASSERT_GT(probe->eCharset->count(), 1);
    charset = probe->eCharset->itemData(1).toString().toStdU16String();
  }
  I->SetIdxAttr(29, charset);
  TAddressItem original;
  // The options are copied by hand beside Assign and later compared by themselves, so the check
  // does not hang on what Assign and Equal cover.
  original.fOptions = I->fOptions;
  original.Assign(*I);
  const std::u16string groups = I->GetIdxAttr(afield::Groups);
  auto E = Edit(I, home);
  EXPECT_EQ(E->eCharset->currentData().toString().toStdU16String(), charset);
  // Every template page shows its own text in the one frame.
  for (QWidget *page : {E->tsTemplate, E->tsReply, E->tsForward, E->tsMemo}) E->Book->setCurrentWidget(page);
  ASSERT_TRUE(E->PerformOK());
  TAddressItem *after = home->GetItem(0);
  EXPECT_TRUE(after->Equal(original));
  EXPECT_EQ(after->fOptions, original.fOptions);
  EXPECT_EQ(after->Handle(), u"annie");
  EXPECT_EQ(after->GetIdxAttr(afield::Groups), groups);
  for (int a : {22, 23, 24, 25, 26, 29, 39, 46}) EXPECT_EQ(after->GetIdxAttr(a), original.GetIdxAttr(a)) << a;
  EXPECT_EQ(after->Photo(), std::optional<std::string>(photo));
  // And so after the book is read again from its file.
  auto reread = std::make_unique<TAddressBook>();
  // Reads the file into a fresh book, so the comparison is with what was written to disk and not
  // with the entry still in memory.
  TBookFile::LoadFromFile(*reread, home->fFileName);
  ASSERT_EQ(reread->Count(), 1);
  EXPECT_TRUE(reread->GetItem(0)->Equal(original));
  EXPECT_EQ(reread->GetItem(0)->Photo(), std::optional<std::string>(photo));
}

TEST_F(AddressEditorTest, AnEntryWhoseBookWasClosedOrIsReadOnlyIsNotTakenAsStored) {
  TAddressBook *home = OpenBook("Home", [](TAddressBook &B) { B.AddAddress(u"Ann", u"ann@example.test"); });
  TAddressBook *shared = OpenBook("Shared", [](TAddressBook &B) { B.AddAddress(u"Bob", u"bob@example.test"); });
  // Set only after OpenBook has filled the book and written it to its file.
  shared->fReadOnly = true;
  auto E = Edit(home->GetItem(0), home);
  E->eFirstName->setText(QStringLiteral("Anna"));
  // The editor was opened on an entry of this book, which is now gone. The home pointer must not
  // be used from here on.
  fData.DeleteAddressBook(home);
  EXPECT_FALSE(E->PerformOK());
  EXPECT_EQ(E->StoredEntry(), nullptr);
  auto R = Edit(shared->GetItem(0), shared);
  R->ePresent->setText(QStringLiteral("Robert"));
  EXPECT_FALSE(R->PerformOK());
  // The refused OK must not have put the typed name into the entry of the read-only book.
  EXPECT_EQ(shared->GetItem(0)->Name(), u"Bob");
  // Both refusals give the same message, once for the closed book and once for the read-only one.
  EXPECT_EQ(fBoxes->Texts, std::vector<std::string>(2, "There is no address book to add"));
}

TEST_F(AddressEditorTest, EveryPageTabShowsInTheTabRowAtTheDefaultSize) {
  TAddressBook *home = OpenBook("Home");
  auto E = std::make_unique<TAddressEditor>(fData);
  ChooseBook(*E, home);
  E->show();
  // The tabs have their final places only after the shown window has been laid out, so events are
  // processed before tabRect is read.
  PumpQtEvents(50);
  QTabBar *bar = E->Book->tabBar();
  ASSERT_GE(E->Book->count(), 8) << "the certificates page is on";
  EXPECT_EQ(E->Book->tabText(E->Book->count() - 1), QStringLiteral("Certificates"));
  // A tab row too narrow for its tabs scrolls, which puts some of them left of 0 or beyond the
  // bar's width. Both ends are checked for each tab.
  for (int i = 0; i < bar->count(); ++i) {
    EXPECT_GE(bar->tabRect(i).left(), 0) << i;
    EXPECT_LE(bar->tabRect(i).right(), bar->width()) << Utf16ToUtf8(bar->tabText(i).toStdU16String());
  }
}

TEST_F(AddressEditorTest, EachListedCardIsAddedOnceToTheDefaultBook) {
  TAddressBook *home = OpenBook("Home");
  fData.DefaultBook = home;
  // The editor does not own the listed cards. They are declared before it, so they are destroyed
  // after it.
  std::vector<std::unique_ptr<TAddressItem>> cards;
  for (const char16_t *n : {u"Ann", u"Bob", u"Cleo"}) {
    cards.push_back(std::make_unique<TAddressItem>());
    cards.back()->SetName(n);
    cards.back()->AddEmail(std::u16string(n) + u"@example.test");
  }
  // Only Bob, the middle card, has a photo. A photo left over in the form from him would turn up
  // on Cleo, and one stored too early on Ann.
  cards[1]->SetLargeValue(TAddressItem::lvPhoto, SmallJpeg());
  std::vector<TAddressItem *> list;
  for (auto &c : cards) list.push_back(c.get());
  auto E = std::make_unique<TAddressEditor>(fData);
  E->SetAddList(list);
  ASSERT_EQ(E->cbAdd->count(), 3);
  EXPECT_FALSE(E->pnAdd->isHidden());
  // The card has only a full name, so the editor has worked out the first name while loading it.
  EXPECT_EQ(E->eFirstName->text(), QStringLiteral("Ann"));
  for (int i = 0; i < 3; ++i) {
    E->cbAdd->setCurrentIndex(i);
    // setCurrentIndex does nothing when the index is already the current one, as it is for the
    // first card, so the handler is called directly.
    E->cbAddChange(i);
    EXPECT_TRUE(E->bAdd->isEnabled());
    E->bAddClick();
    EXPECT_FALSE(E->bAdd->isEnabled());
  }
  // Going back to an added card edits it rather than adding it again.
  E->cbAdd->setCurrentIndex(0);
  E->cbAddChange(0);
  EXPECT_FALSE(E->bAdd->isEnabled());
  // Calling the handler goes past the disabled button, so the handler itself must refuse to add
  // Ann again. Neither this nor the OK after it may make a fourth entry.
  E->bAddClick();
  ASSERT_TRUE(E->PerformOK());
  EXPECT_EQ(Names(*home), (std::vector<std::u16string>{u"Ann", u"Bob", u"Cleo"}));
  EXPECT_TRUE(home->GetItem(1)->HasPhoto());
  EXPECT_FALSE(home->GetItem(0)->HasPhoto());
  EXPECT_TRUE(fBoxes->Texts.empty());
}

// The callback object of an interactive add, counting its calls.
struct TCountingCtrl : TAddAddressCtrl {
  void OnOK(TAddressEditorResult *R) override {
    ++OK;
    Book = R ? R->Book : nullptr;
  }
  void OnCancel(TAddressEditorResult *) override { ++Cancel; }
  int OK = 0, Cancel = 0;
  void *Book = nullptr;
};

// Cancel and Escape must both end in OnCancel and OK in OnOK, each exactly once. The editor
// belongs to the program's own address book window here and not to the fixture's fData.
TEST_F(AddressEditorTest, ANonModalEditorCallsItsContinuationOnceForOKOrCancel) {
  TAddressBook *book = ProgramWindowWithBook(u"Mine");
  ASSERT_NE(book, nullptr);
  for (const char *how : {"Cancel", "Escape", "OK"}) {
    SCOPED_TRACE(how);
    const bool ok = std::string(how) == "OK";
    // A new object for each round, so the counts start at zero.
    TCountingCtrl ctrl;
    MsgListAddressBookHooks().AddAddressInteractiveEx(u"Ann Lee <ann@example.test>", &ctrl, nullptr, u"");
    ASSERT_FALSE(TAddressEditor::Editors().empty());
    // The editor frees itself when closed. A QPointer turns null at that moment, where a plain
    // pointer would dangle.
    QPointer<TAddressEditor> E = TAddressEditor::Editors().back();
    EXPECT_TRUE(E->isVisible());
    EXPECT_EQ(E->ePresent->text(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(E->eMail->toPlainText(), QStringLiteral("ann@example.test"));
    if (ok) {
      E->bOK->click();
    } else if (std::string(how) == "Cancel") {
      E->bCancel->click();
    } else {
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      // The key goes to a line edit and not to the editor. It has to travel up from the field with
      // the focus to the dialog, as it does for a user.
      QApplication::sendEvent(E->eFirstName, &esc);
    }
    // Qt carries out deleteLater from an event loop, and none is running here, so the pending
    // deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(E.isNull());
    EXPECT_EQ(ctrl.OK, ok ? 1 : 0);
    EXPECT_EQ(ctrl.Cancel, ok ? 0 : 1);
    if (ok) {
      EXPECT_EQ(ctrl.Book, book);
    }
  }
  // Three editors were opened for the same sender, but only the one closed with OK left an entry.
  ASSERT_EQ(book->Count(), 1);
  EXPECT_EQ(book->GetItem(0)->MainEmail(), u"ann@example.test");
  // A callback object that is gone before the user answers is not called.
  auto gone = std::make_unique<TCountingCtrl>();
  MsgListAddressBookHooks().AddAddressInteractiveEx(u"bob@example.test", gone.get(), nullptr, u"");
  // The callback object dies while the editor is still open. OK must still store the entry, hence
  // the count of 2, but must not call into the freed object.
  gone.reset();
  ASSERT_FALSE(TAddressEditor::Editors().empty());
  TAddressEditor::Editors().back()->bOK->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(book->Count(), 2);
  FreeAddressBookWindow();
}

// The DER form of a certificate of the test data.
std::string CertDer(const char *Name) {
  // Returns an empty string when the file is missing or holds no readable certificate, which the
  // caller checks before using the result.
  std::ifstream in(std::string(PELLAM_SOURCE_DIR) + "/testdata/smime/" + Name, std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The BIO reads straight from pem's memory without copying it, so pem has to live until the BIO
  // is freed.
  BIO *b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509 *x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  if (!x) return {};
  // A null pointer makes i2d_X509 allocate the buffer itself, so it must be released with
  // OPENSSL_free.
  unsigned char *der = nullptr;
  const int n = i2d_X509(x, &der);
  std::string out = n > 0 ? std::string(reinterpret_cast<char *>(der), static_cast<std::size_t>(n)) : std::string();
  OPENSSL_free(der);
  X509_free(x);
  return out;
}

// Completes the new entry with the certificates of a signed message's signers.
struct TSignedSenderCtrl : TAddAddressCtrl {
  void FillAddressItem(TObject *AI) override { MsgListAddressBookHooks().AddSignerCertsToAddressItem(Certs, AI, nullptr); }
  std::vector<TSignerCertificate> Certs;
};

// A sender added from a signed message gets the certificate of its checked
// signature; one whose signature did not check out, or another signer's,
// never comes along.
TEST_F(AddressEditorTest, ASignedSendersNewEntryTakesOnlyItsOwnCheckedCertificate) {
  TAddressBook *book = ProgramWindowWithBook(u"Mine");
  ASSERT_NE(book, nullptr);
  const std::string alice = CertDer("alice.pem"), mallory = CertDer("mallory.pem");
  ASSERT_FALSE(alice.empty());
  ASSERT_FALSE(mallory.empty());
  TSignedSenderCtrl ctrl;
  // One signer fits in both respects, one has the right address but a failed signature, and one
  // has a good signature but another address. Only the first certificate may reach the entry.
  ctrl.Certs = {{u"alice@example.org", true, alice},
                {u"alice@example.org", false, mallory},
                {u"bob@example.org", true, mallory}};
  // The address is written with capitals while the signer's is in lower case, so the match must
  // ignore case.
  MsgListAddressBookHooks().AddAddressInteractiveEx(u"Alice <Alice@Example.org>", &ctrl, nullptr, u"");
  ASSERT_FALSE(TAddressEditor::Editors().empty());
  QPointer<TAddressEditor> E = TAddressEditor::Editors().back();
  // The certificates page can be absent. The stored entry is checked below in either case.
  if (E->tsCerts) {
    ASSERT_NE(E->tsCerts->CertList, nullptr);
    EXPECT_EQ(E->tsCerts->CertList->topLevelItemCount(), 1);
  }
  E->bOK->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(book->Count(), 1);
  TCertWrapperList stored = LoadContactCerts(*book->GetItem(0));
  ASSERT_EQ(stored.size(), 1u);
  unsigned char *der = nullptr;
  const int n = i2d_X509(stored[0]->Cert(), &der);
  // A failed encoding gives a negative n, which would turn into a huge length. It is raised to 0,
  // so the comparison fails in an orderly way.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(der), static_cast<std::size_t>(std::max(n, 0))), alice);
  OPENSSL_free(der);
  FreeAddressBookWindow();
}

TEST_F(AddressEditorTest, DeletingTheContactClosesItsEditors) {
  TAddressBook *home = OpenBook("Home", [](TAddressBook &B) {
    B.AddAddress(u"Ann", u"ann@example.test");
    B.AddAddress(u"Bob", u"bob@example.test");
  });
  // Connects the books with the editors: deleting an entry calls this hook, which closes the
  // editors of that entry.
  fData.OnItemDeleted = [](TAddressItem &I) { TAddressEditor::CancelEditing(&I); };
  QPointer<TAddressEditor> ann = EditAddressEntry(fData, *home->GetItem(0), nullptr);
  QPointer<TAddressEditor> bob = EditAddressEntry(fData, *home->GetItem(1), nullptr);
  // A second request for the same contact raises its editor.
  EXPECT_EQ(EditAddressEntry(fData, *home->GetItem(0), nullptr), ann.data());
  home->Delete(home->GetItem(0));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(ann.isNull());
  // Only the editors of the deleted contact close. Bob's stays open and visible.
  ASSERT_FALSE(bob.isNull());
  EXPECT_TRUE(bob->isVisible());
  fData.OnItemDeleted = nullptr;
}

TEST_F(AddressEditorTest, ChangeOnAPhotoBoxOfAnotherSizeSaysSoInsteadOfOpeningTheSelector) {
  TAddressBook *home = OpenBook("Home", [](TAddressBook &B) { B.AddAddress(u"Ann", u"ann@example.test"); });
  auto E = Edit(home->GetItem(0), home);
  // The photo box is 120 by 144 pixels. A picture of 100 by 100 in it stands for a box of the
  // wrong size.
  QPixmap other(100, 100);
  other.fill(Qt::gray);
  E->gPhoto->setPixmap(other);
  E->bChangePhoto->click();
  EXPECT_EQ(fBoxes->Texts, std::vector<std::string>{"Address Book photo width/height is mis-sized"});
  EXPECT_EQ(E->GetImage(), std::nullopt);
}

TEST_F(AddressEditorTest, ChangeCropsAPictureIntoTheContactsPhotoAndTheNextChangeStartsFromIt) {
  TAddressBook *home = OpenBook("Home", [](TAddressBook &B) { B.AddAddress(u"Ann", u"ann@example.test"); });
  auto E = Edit(home->GetItem(0), home);
  int dialogs = 0;
  // Answers the file dialog with a test picture and counts how often it is asked for.
  SetFileDialogHook([&dialogs](QFileDialog &) {
    ++dialogs;
    return TFileDialogAnswer{{QStringLiteral(PELLAM_SOURCE_DIR "/testdata/addrbook/photos/png_named.jpg")}, 1};
  });
  // The selector is answered with OK once its picture is loaded.
  std::vector<TRect> started;
  // The selector is modal, so bChangePhotoClick does not return until it closes. A timer running
  // inside that modal loop is what lets the test press its button.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto *S = qobject_cast<TImageSelector *>(QApplication::activeModalWidget());
    // Before the picture is loaded there is no selection to read, so the test waits for the next
    // tick.
    if (!S || !S->Selector()) return;
    // Noted before OK is pressed: this is the selection the user would find on opening.
    started.push_back(S->Selector()->GetSelRect());
    S->bOK->click();
  });
  answer.start(20);
  // The first round asks for a file. The second must reuse that picture and its selection, so one
  // dialog is counted and both starting rectangles are equal.
  for (int round = 0; round < 2; ++round) E->bChangePhotoClick();
  answer.stop();
  // The hook refers to the local counter, so it must be gone before the test returns.
  SetFileDialogHook(nullptr);
  EXPECT_EQ(dialogs, 1);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1], started[0]);
  ASSERT_TRUE(E->GetImage());
  const std::string jpeg = *E->GetImage();
  ASSERT_TRUE(E->PerformOK());
  const std::optional<std::string> stored = home->GetItem(0)->Photo();
  // The bytes shown as the new photo are stored as they are, without being encoded a second time.
  ASSERT_EQ(stored, std::optional<std::string>(jpeg));
  TBitmap32 photo;
  ASSERT_TRUE(DecodePhoto(*stored, TPhotoFormat::Jpeg, photo));
  EXPECT_EQ(photo.Width(), 120);
  EXPECT_EQ(photo.Height(), 144);
}

TEST_F(AddressEditorTest, GoOpensOnlyWebAddresses) {
  const std::string opener = fTemp.Path() + "/opener.sh", opened = fTemp.Path() + "/opened.txt";
  {
    std::ofstream s(opener);
    // The script writes each argument on a line of its own, so an address split at its space would
    // show as two lines.
    s << "#!/bin/sh\nprintf '%s\\n' \"$@\" >>'" << opened << "'\n";
  }
  ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
  SetShellOpenProgram(opener);
  TAddressBook *home = OpenBook("Home", [](TAddressBook &B) { B.AddAddress(u"Ann", u"ann@example.test"); });
  auto E = Edit(home->GetItem(0), home);
  // A local file, a script address, a bare path and a text that looks like an option: none is http
  // or https, so each gives a box and opens nothing.
  for (const char *refused : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "-e sh"}) {
    E->eHomePage->setText(QString::fromLatin1(refused));
    E->bHomeWeb->click();
  }
  EXPECT_EQ(fBoxes->Texts.size(), 4u);
  EXPECT_NE(fBoxes->Texts[0].find("file:///etc/passwd"), std::string::npos);
  // The blanks around the address are dropped, while the space inside it must reach the opener
  // within a single argument.
  E->eBusPage->setText(QStringLiteral("  https://example.test/a b  "));
  E->bVisitBusPage->click();
  // The opener runs as a separate process, so the test keeps processing events until its output
  // file appears, for at most 100 turns.
  for (int i = 0; i < 100 && !std::ifstream(opened); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  SetShellOpenProgram("xdg-open");
  std::ifstream in(opened);
  std::string line, all;
  while (std::getline(in, line)) all += line + "\n";
  // The file holds this one line only, which also proves that none of the four refused texts
  // reached the opener.
  EXPECT_EQ(all, "https://example.test/a b\n");
}

TEST_F(AddressEditorTest, AfterAnAddressChangeTheListsShowTheContactsPhotoForTheNewAddress) {
  TAddressBook *book = ProgramWindowWithBook(u"Mine");
  ASSERT_NE(book, nullptr);
  TAddrWindowData &data = *AddrWindow();
  book->AddAddress(u"Ann Lee", u"ann@old.example.test")->SetLargeValue(TAddressItem::lvPhoto, SmallJpeg());
  // The message lists draw through the photo cache and repaint when it changed.
  const TMsgListColumns::TDrawPicture draw = TMsgListColumns::DefaultDrawPicture();
  ASSERT_TRUE(draw);
  ASSERT_TRUE(PhotoCacheManager().Changed);
  // The program's cache starts without these addresses, whatever ran before.
  for (const char16_t *a : {u"ann@old.example.test", u"ann@new.example.test"}) PhotoCacheManager().AddrUpdated(a);
  int repaints = 0;
  const std::function<void()> repaintLists = PhotoCacheManager().Changed;
  // Wraps the existing callback instead of replacing it, so the repaints are counted and the lists
  // are still told.
  PhotoCacheManager().Changed = [&] {
    ++repaints;
    repaintLists();
  };
  TRecordingCanvas c;
  const TRect cell{0, 0, 31, 37};
  draw(c, cell, u"ann@old.example.test", u"Ann Lee");
  // Nobody has the new address yet, so the initials AL are drawn. The cache has now looked up both
  // addresses, and OK has to make it forget both answers.
  draw(c, cell, u"ann@new.example.test", u"Ann Lee");
  EXPECT_EQ(c.Bitmaps.size(), 1u);
  EXPECT_EQ(c.CallsStartingWith("Text \"AL\"").size(), 1u);
  auto E = std::make_unique<TAddressEditor>(data);
  E->SetData(book->GetItem(0), book);
  E->eMail->setPlainText(QStringLiteral("ann@new.example.test"));
  ASSERT_TRUE(E->PerformOK());
  // Two addresses changed, the old one and the new one, yet the lists are told to repaint only
  // once.
  EXPECT_EQ(repaints, 1);
  draw(c, cell, u"ann@new.example.test", u"Ann Lee");
  // The photo is drawn for the new address, the second bitmap in all. The old address then adds no
  // bitmap but a second polygon, the first having come from the new address before the edit.
  EXPECT_EQ(c.Bitmaps.size(), 2u);
  draw(c, cell, u"ann@old.example.test", u"Ann Lee");
  EXPECT_EQ(c.Bitmaps.size(), 2u);
  EXPECT_EQ(c.CallsStartingWith("Polygon").size(), 2u);
  // The editor refers to the window's data, so it must go before the window is freed.
  E.reset();
  FreeAddressBookWindow();
  EXPECT_FALSE(TMsgListColumns::DefaultDrawPicture());
}

// Takes the pictures for the test below, which runs it by name on a display of its own. The
// disabled prefix keeps it out of ordinary runs.
TEST_F(AddressEditorTest, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  TAddressBook *home = OpenBook("Home", [](TAddressBook &B) {
    B.AddGroup(u"Friends", u"friends");
    TAddressItem *I = B.AddAddress(u"Ann Lee", u"ann@example.test");
    I->AddEmail(u"ann.lee@work.example.test");
    I->fFirstName = u"Ann";
    I->fLastName = u"Lee";
    I->fDisplayNameAs = dntFirstLast;
    I->SetSex(sexFemale);
    I->SetIdxAttr(1, u"Bergen");
    I->SetIdxAttr(4, u"Norway");
    I->SetIdxAttr(8, u"https://ann.example.test/");
    I->SetIdxAttr(9, u"Example Works");
    I->SetIdxAttr(15, u"Engineer");
    I->SetIdxAttr(26, u"19800229");
    I->SetLargeValue(TAddressItem::lvPhoto, SmallJpeg());
    B.GroupByHandle(u"friends")->AddItem(I);
  });
  auto E = Edit(home->GetItem(0), home);
  // Placed at the corner and 640 by 560 in size, the window fits on the 800 by 600 display the
  // test below asks for.
  E->setGeometry(0, 0, 640, 560);
  E->show();
  PumpQtEvents(300);
  const std::pair<QWidget *, const char *> pages[] = {
      {E->tsGeneral, "editor_general"}, {E->tsPersonal, "editor_personal"}, {E->tsBusiness, "editor_business"}};
  for (auto [page, name] : pages) {
    E->Book->setCurrentWidget(page);
    PumpQtEvents(200);
    const QRect r = E->frameGeometry();
    // Copies the screen itself and not a rendering of the widget, so the picture shows what the
    // display really drew.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/") + QString::fromLatin1(name) +
                              QStringLiteral(".png"),
                          "PNG"));
  }
}

TEST(AddressEditorScreenshot, TheGeneralPersonalAndBusinessPagesOnARealDisplay) {
  PELLAM_NEED_XVFB();
  TTempDir dir("address-editor-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("AddressEditorTest.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  for (const char *name : {"editor_general", "editor_personal", "editor_business"}) {
    SCOPED_TRACE(name);
    const QImage shot(QString::fromStdString(dir / (std::string(name) + ".png")));
    ASSERT_FALSE(shot.isNull());
    // With this variable set, the run also saves its pictures as the reference screenshots in the
    // source folder.
    if (std::getenv("PELLAM_WRITE_REFERENCE"))
      shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/") + QString::fromLatin1(name) +
                    QStringLiteral(".png"),
                "PNG");
    // Looks at every third pixel in both directions. An empty or plain window has very few
    // colours, so more than four count as a page that was drawn.
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
      for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 4u);
  }
}

}  // namespace
