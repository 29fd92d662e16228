// The book properties dialog offscreen: the file name a new book's name
// gives, the ports of directory books across connection types, the figures
// of the book file from the worker, compaction and the reload after it, the
// controls of each kind, the name made on OK, and the window's New Address
// Book command.

#include "addrbook/ui/book_property_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>

#include "addrbook/addr_profile.h"
#include "addrbook/addr_window_data.h"
#include "addrbook/book_file.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/book_test_support.h"
#include "config/ini_files.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/neighbour_services.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"
#include "uidef/lang/def_compile.h"
#include "uidef/lang/ui_definitions.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/property_manager.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Lets the workers' figures arrive; false when Done is still false after the deadline.
bool WaitFor(const std::function<bool()> &Done, int Ms = 20000) {
  // Done is asked before the clock, so a condition that holds at the first look returns at once,
  // and one met in the last round still counts even when Ms has passed.
  QElapsedTimer t;
  t.start();
  while (!Done()) {
    if (t.elapsed() > Ms) return false;
    // No dialog loop runs in these tests while they wait, so what a worker posts to this thread is
    // handled here. Sleeping instead would leave Done false until the deadline.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class BookPropertyEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The temporary folder differs from test to test, so the work directory is decided first and
    // the folder cache reset after it. Otherwise GetDefaultMailDir could answer with the folder of
    // an earlier test.
    DecideWorkDir({u"--workdir=" + Utf8ToUtf16(fTemp.Path())});
    ResetFolderCache();
    // The presenter is shared by the whole program, so TearDown takes it out again. Its callback
    // drops the text: these tests do not check messages.
    SetMessageBoxPresenter(std::make_shared<THeadlessMessageBoxes>([](const std::u16string &) {}));
  }
  void TearDown() override { SetMessageBoxPresenter(nullptr); }

  std::u16string File(const char *Name) { return Utf8ToUtf16(fTemp.Path() + "/" + Name); }
  // A saved book whose file holds dead records: a contact rewritten past its room.
  std::unique_ptr<TAddressBook> BookWithDeadSpace(const std::u16string &FileName) {
    {
      // The inner block ends the first book before the file is opened again, so the returned book
      // knows just what the file gave it.
      TAddressBook made;
      made.fName = u"Work";
      TAddressItem *ann = made.AddAddress(u"Ann", u"ann@example.test");
      made.AddAddress(u"Bob", u"bob@example.test");
      // A large value stored with Ann lets the compaction test see that such data is carried over
      // along with the plain records.
      ann->SetLargeValue(TAddressItem::lvPhoto, std::string("photo of Ann"));
      TBookFile::SaveToFile(made, FileName);
    }
    auto book = std::make_unique<TAddressBook>();
    TBookFile::LoadFromFile(*book, FileName);
    // Item 1 is Bob, the second one added. His record was saved with a short address; with 400
    // more characters it no longer fits its old place, so ItemModified writes it elsewhere and
    // leaves the old one dead.
    book->GetItem(1)->SetIdxAttr(7, std::u16string(400, u'x'));
    book->ItemModified(book->GetItem(1));
    return book;
  }

  // The order of these two members matters: fStore is built from the path of fTemp, and as members
  // go in reverse order, it lets go of the log and configuration paths before the folder itself is
  // removed.
  TTempDir fTemp{"book-properties"};
  TBookTestStore fStore{fTemp.Path()};
};

TEST_F(BookPropertyEditorTest, ANewBooksNameGivesItsFileInTheMailFolder) {
  TAddressBook book;
  TABookPropertyEditor d;
  d.SetAddrBk(book);
  // The colon and the trailing dot cannot stay in the file name, so "a:b." becomes "ab" and, with
  // the extension, "ab.EBD" in the mail folder.
  d.eName->setText(QStringLiteral("a:b."));
  EXPECT_EQ(d.eFile->text(), Q(CombinePath(GetDefaultMailDir(), u"ab.EBD")));
  // A book with a file keeps it whatever its name becomes.
  TAddressBook named;
  named.fFileName = File("Kept.EBD");
  TABookPropertyEditor e;
  e.SetAddrBk(named);
  e.eName->setText(QStringLiteral("Other"));
  EXPECT_EQ(e.eFile->text(), Q(named.fFileName));
}

// Two ports are remembered, one for regular and STARTTLS and one for TLS. Traced: 389 is changed
// to 1389, TLS starts at 636 and is changed to 1636, and going back and forth then gives 1389,
// 1389 and 1636.
TEST_F(BookPropertyEditorTest, EachConnectionTypeGetsBackThePortTypedUnderIt) {
  TAddressBook book;
  book.fBookType = abhLdap;
  book.fLdapServer = u"ldap.example.test";
  TABookPropertyEditor d;
  d.SetAddrBk(book);
  // The book sets no port of its own, so the dialog starts with the standard LDAP port.
  ASSERT_EQ(d.ePort->value(), 389);
  d.ePort->setValue(1389);
  // The connection constants serve as combo box indexes, so the order of the entries must follow
  // the order of the constants.
  d.cbConnectionType->setCurrentIndex(lctTls);
  EXPECT_EQ(d.ePort->value(), 636);
  d.ePort->setValue(1636);
  d.cbConnectionType->setCurrentIndex(lctRegular);
  EXPECT_EQ(d.ePort->value(), 1389);
  // STARTTLS shares the regular port.
  d.cbConnectionType->setCurrentIndex(lctStartTls);
  EXPECT_EQ(d.ePort->value(), 1389);
  d.cbConnectionType->setCurrentIndex(lctTls);
  EXPECT_EQ(d.ePort->value(), 1636);
  // The button is enabled while the port differs from the default of the chosen type, here 1636
  // against 636. Its click restores 636, which leaves it nothing to do, so it is disabled.
  EXPECT_TRUE(d.bDefaultPort->isEnabled());
  d.bDefaultPort->click();
  EXPECT_EQ(d.ePort->value(), 636);
  EXPECT_FALSE(d.bDefaultPort->isEnabled());
}

TEST_F(BookPropertyEditorTest, TheFiguresTellOfAMissingFileAndOfNothingToCompact) {
  struct Case {
    const char *Name;
    bool Save;
    const char *Shown;
  } cases[] = {
      {"Missing.EBD", false, "File does not exist"},
      {"Fresh.EBD", true, "Can be compacted by 0%"},
  };
  for (const Case &c : cases) {
    TAddressBook book;
    book.fFileName = File(c.Name);
    // The missing case has a name but no file behind it. The fresh one is written in one go, holds
    // no dead records and so has 0% to gain.
    if (c.Save) {
      book.AddAddress(u"Ann", u"ann@example.test");
      TBookFile::SaveToFile(book, book.fFileName);
    }
    TABookPropertyEditor d;
    d.SetAddrBk(book);
    ASSERT_TRUE(WaitFor([&] { return d.lbFileInfo->text().contains(QLatin1String(c.Shown)); }))
        << c.Name << ": " << d.lbFileInfo->text().toStdString();
    // The dialog is never shown, so isVisible would be false for every control and prove nothing.
    // isVisibleTo tells whether the control would be seen if the dialog were.
    EXPECT_FALSE(d.bCompress->isVisibleTo(&d)) << c.Name;
  }
}

TEST_F(BookPropertyEditorTest, CompactRunsInTheWorkerShowsTheNewFiguresAndTheBookIsReloaded) {
  const std::u16string file = File("Work.EBD");
  auto book = BookWithDeadSpace(file);
  {
    // The dialog lives in a block of its own because the book is reloaded when the dialog is
    // destroyed; the checks after the block depend on that.
    TABookPropertyEditor d;
    d.SetAddrBk(*book);
    // The button appears once the worker has found something to gain, so it can't be clicked
    // before this wait.
    ASSERT_TRUE(WaitFor([&] { return d.bCompress->isVisibleTo(&d); })) << d.lbFileInfo->text().toStdString();
    EXPECT_TRUE(d.lbFileInfo->text().contains(QLatin1String("2 records")));
    d.bCompress->click();
    // Checked straight after the click, before events are processed again, so the dialog still
    // counts the work as running and must not take a second click.
    EXPECT_FALSE(d.bCompress->isEnabled());
    EXPECT_TRUE(d.Compressing());
    ASSERT_TRUE(WaitFor([&] { return !d.Compressing(); }));
    EXPECT_TRUE(d.lbFileInfo->text().contains(QLatin1String("Can be compacted by 0%")))
        << d.lbFileInfo->text().toStdString();
    EXPECT_FALSE(d.bCompress->isVisibleTo(&d));
    EXPECT_TRUE(std::filesystem::exists(fTemp.Path() + "/Work.BCK"));
    // The file has been rewritten under the open book, so what the book knows of it is out of date
    // until the reload.
    EXPECT_TRUE(book->NeedReload());
    // The name is changed after the compaction and before the reload, so the reload would bring
    // back "Work" if OK had not stored the new name.
    d.eName->setText(QStringLiteral("Renamed"));
    d.bOK->click();
  }
  // Read again from the compacted file when the dialog went, with what OK took.
  EXPECT_FALSE(book->NeedReload());
  EXPECT_EQ(book->fName, u"Renamed");
  ASSERT_EQ(book->Count(), 2);
  // The photo has now been through the first save, the compaction and the second load.
  EXPECT_EQ(book->GetItem(0)->Photo(), std::optional<std::string>("photo of Ann"));
  // Adding an entry shows that the reloaded book can still be written to, not just read.
  EXPECT_TRUE(book->AddAddress(u"Cy", u"cy@example.test"));
}

TEST_F(BookPropertyEditorTest, EachKindShowsItsControlsAndAnEmptyNameGetsTheKindsWord) {
  struct Case {
    TAddressBookType Kind;
    bool Directory, Sync, ServerEnabled, Password;
    const char16_t *Word;
  } cases[] = {
      {abhLocal, false, false, false, false, u"Personal"},
      {abhLdap, true, false, false, false, u"LDAP"},
      {abhWinDomain, true, false, false, false, u"Windows Domain"},
      {abhActiveDirectory, true, false, false, false, u"Active Directory"},
      {abhGoogleContacts, false, true, false, false, u"Google"},
      {abhiCloudContacts, false, true, false, true, u"iCloud"},
      {abhCardDAVServer, false, true, true, true, u"CardDAV"},
  };
  for (const Case &c : cases) {
    TAddressBook book;
    TABookPropertyEditor d;
    d.SetAddrBk(book);
    // The index in the combo box need not equal the constant of the kind, so both conversions are
    // used and checked against each other.
    d.cbABType->setCurrentIndex(d.BookTypeToIdx(c.Kind));
    ASSERT_EQ(d.IdxToBookType(), c.Kind);
    const std::string kind = Utf16ToUtf8(c.Word);
    // isHidden asks for the box's own state alone, while isVisibleTo also takes in the widgets
    // between it and the dialog.
    EXPECT_EQ(!d.gbLDAP->isHidden(), c.Directory) << kind;
    EXPECT_EQ(d.cb_SyncFrequency->isVisibleTo(&d), c.Sync) << kind;
    // A hidden control and a disabled one both count as not offered, so iCloud passes with a
    // server field the user can't edit.
    EXPECT_EQ(d.eServer->isVisibleTo(&d) && d.eServer->isEnabled(), c.ServerEnabled) << kind;
    EXPECT_EQ(d.eServerPassword->isVisibleTo(&d) && d.eServerPassword->isEnabled(), c.Password) << kind;
    // Only the Google kind signs in in the browser.
    EXPECT_EQ(d.bSignIn->isVisibleTo(&d), c.Kind == abhGoogleContacts) << kind;
    // A CardDAV server of the user's own may be reached over http: the page offers the password's permission.
    EXPECT_EQ(d.cbServerAllowClearPassword->isVisibleTo(&d) && d.cbServerAllowClearPassword->isEnabled(),
              c.Kind == abhCardDAVServer)
        << kind;
    // The made name ends in a random number. With it fixed and the name cleared, a local book must
    // become "Personal Address Book #42".
    d.RandomNumber = [] { return 42; };
    d.eName->clear();
    ASSERT_TRUE(d.Store());
    EXPECT_EQ(book.fName, std::u16string(c.Word) + u" Address Book #42") << kind;
    EXPECT_EQ(book.fBookType, c.Kind) << kind;
  }
}

// A CardDAV book's permission to send its password over http is read from
// the book, shown beside the password and written back by OK.
TEST_F(BookPropertyEditorTest, ACardDAVBookOffersThePasswordOverHttp) {
  // Both starting values are tried and each is flipped before storing, so a check box that ignores
  // the book, or a Store that always writes the same value, fails in one of the rounds.
  for (const bool allowed : {false, true}) {
    TAddressBook book;
    book.fBookType = abhCardDAVServer;
    book.fSyncServer = u"http://dav.example.test/test/book/";
    book.fLdapAllowClearPassword = allowed;
    TABookPropertyEditor d;
    d.SetAddrBk(book);
    // Visibility is asked relative to the page that holds the box, so the answer does not depend
    // on which page is current.
    ASSERT_TRUE(d.cbServerAllowClearPassword->isVisibleTo(d.tsInfo));
    EXPECT_EQ(d.cbServerAllowClearPassword->isChecked(), allowed);
    d.cbServerAllowClearPassword->setChecked(!allowed);
    ASSERT_TRUE(d.Store());
    EXPECT_EQ(book.fLdapAllowClearPassword, !allowed);
    EXPECT_EQ(book.fSyncServer, u"http://dav.example.test/test/book/");
  }
}

// Without its account a Google book's Sign in says so and starts nothing.
TEST_F(BookPropertyEditorTest, SignInAsksForTheAccountFirst) {
  TAddressBook book;
  book.fBookType = abhGoogleContacts;
  TABookPropertyEditor d;
  d.SetAddrBk(book);
  d.eUserID->setCurrentText(QString());
  d.bSignIn->click();
  EXPECT_EQ(d.lbSignIn->text(), QStringLiteral("Enter the account first."));
  EXPECT_TRUE(d.bSignIn->isEnabled());
}

TEST_F(BookPropertyEditorTest, OKWritesTheFieldsBackAndSavesUnderANewFile) {
  const std::u16string first = File("First.EBD"), second = File("Second.EBD");
  TAddressBook book;
  book.fFileName = first;
  book.AddAddress(u"Ann", u"ann@example.test");
  TBookFile::SaveToFile(book, first);
  TABookPropertyEditor d;
  d.SetAddrBk(book);
  d.cbABType->setCurrentIndex(d.BookTypeToIdx(abhLdap));
  // The spaces around the host are there to be trimmed: the book must get "ldap.example.test"
  // without them.
  d.eLdapHost->setText(QStringLiteral(" ldap.example.test "));
  d.cbLdapLogin->setChecked(true);
  // This is the directory's own check box, not the one of a CardDAV server, though both end in
  // fLdapAllowClearPassword.
  d.cbAllowClearPassword->setChecked(true);
  d.eName->setText(QStringLiteral("Directory"));
  d.eFile->setText(Q(second));
  ASSERT_TRUE(d.Store());
  EXPECT_EQ(book.fName, u"Directory");
  EXPECT_EQ(book.fLdapServer, u"ldap.example.test");
  EXPECT_EQ(book.fLdapSecure, 1);
  EXPECT_TRUE(book.fLdapAllowClearPassword);
  EXPECT_EQ(book.fFileName, second);
  // A separate book reads the second file, so Ann's entry is proved to be on disk there and not
  // merely in memory.
  TAddressBook stored;
  TBookFile::LoadFromFile(stored, second);
  EXPECT_EQ(stored.Count(), 1);
}

// The window's command over the program's books and profile.
class NewAddressBookTest : public BookPropertyEditorTest {
protected:
  void SetUp() override {
    // The base class goes first, as it sets the work directory. The property manager and the
    // parser must then exist before the built-in definitions are compiled, and the window's
    // commands are looked up among those.
    BookPropertyEditorTest::SetUp();
    InitializePropertyManager();
    InitParser();
    ASSERT_EQ(CompileBuiltInDefinitions(), kDefCompiled);
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp: the parser, the property manager if there still is
    // one, then the base class.
    FinalizeParserScope();
    if (PropertyManager()) FinalizePropertyManager();
    BookPropertyEditorTest::TearDown();
  }
};

TEST_F(NewAddressBookTest, ANewBookIsSavedAddedMadeDefaultAndTheProfileStored) {
  // The window data belongs to the program and could be left from an earlier test, so it is
  // dropped before a new one is made.
  FreeAddrWindow();
  TAddrWindowData &data = CreateAddrWindow();
  const std::u16string profile = Utf8ToUtf16(fTemp.Path() + "/ADDRBOOK.ENI");
  AddressBookServices().SetProfile(profile);
  TAddressBook *first = OpenBookFile(data, fTemp.Path(), "Work", nullptr);
  data.DefaultBook = first;
  auto W = std::make_unique<TAddrWindow>(data);
  W->CreatePropertyManager();
  struct Case {
    const char *Name;
    bool Default, Cancel;
  } cases[] = {{"Cancelled", false, true}, {"Private", false, false}, {"Shared", true, false}};
  // Counts the books that should be open, starting with "Work": it stays 1 after the cancelled
  // round, then goes to 2 and 3.
  int open = 1;
  for (const Case &c : cases) {
    // Queued before the command is triggered, because Trigger does not return until the modal
    // dialog closes. The timer fires inside the dialog's own loop and answers it there.
    QTimer::singleShot(0, [&] {
      auto *D = dynamic_cast<TABookPropertyEditor *>(QApplication::activeModalWidget());
      ASSERT_TRUE(D);
      D->eName->setText(QString::fromUtf8(c.Name));
      D->cbDefault->setChecked(c.Default);
      (c.Cancel ? D->bCancel : D->bOK)->click();
    });
    W->PropCol()->FindProperty(UIIdentOf(u"AddrBookNew"))->Trigger(0);
    // The name is appended directly, so the mail folder is expected to end with its separator.
    const std::string file = Utf16ToUtf8(GetDefaultMailDir()) + c.Name + ".EBD";
    open += c.Cancel ? 0 : 1;
    EXPECT_EQ(static_cast<int>(data.AddrBooks().size()), open) << c.Name;
    EXPECT_EQ(std::filesystem::exists(file), !c.Cancel) << c.Name;
    if (c.Cancel) continue;
    TAddressBook *made = data.AddrBooks().back();
    EXPECT_EQ(Utf16ToUtf8(made->fFileName), file) << c.Name;
    EXPECT_FALSE(made->BookUID().empty()) << c.Name;
    // "Private" leaves the default with the first book, and "Shared" takes it over.
    EXPECT_EQ(data.DefaultBook == made, c.Default) << c.Name;
    // Opened anew in each round to read what was stored by then; -1 tells a missing key from a
    // stored 0.
    TBigIniFile ini(profile, true);
    EXPECT_EQ(ini.ReadInteger("Profile", "Address Books", -1), open) << c.Name;
  }
  // The window refers to data, so it goes before FreeAddrWindow. The profile path is cleared in
  // between, as it points into this test's folder.
  W.reset();
  AddressBookServices().SetProfile(u"");
  FreeAddrWindow();
}

TEST_F(BookPropertyEditorTest, PropertiesOfABookStoreItsSettingsAndTheDefaultChoice) {
  TAddrWindowData data;
  TAddressBook *first = OpenBookFile(data, fTemp.Path(), "Work", nullptr);
  TAddressBook *second = OpenBookFile(data, fTemp.Path(), "Home", nullptr);
  data.DefaultBook = first;
  struct Case {
    bool Ok;
    const char *Name;
    TAddressBook *Default;
  } cases[] = {{false, "Ignored", first}, {true, "Family", second}};
  for (const Case &c : cases) {
    QTimer::singleShot(0, [&] {
      auto *D = dynamic_cast<TABookPropertyEditor *>(QApplication::activeModalWidget());
      ASSERT_TRUE(D);
      EXPECT_FALSE(D->cbDefault->isChecked());
      D->eName->setText(QString::fromUtf8(c.Name));
      D->cbDefault->setChecked(true);
      (c.Ok ? D->bOK : D->bCancel)->click();
    });
    EXPECT_EQ(EditBookProperties(data, *second, nullptr), c.Ok) << c.Name;
    EXPECT_EQ(data.DefaultBook, c.Default) << c.Name;
    TAddressBook stored;
    // The name is read from the file and not from the open book, which shows that OK saved it and
    // Cancel wrote nothing.
    TBookFile::LoadFromFile(stored, second->fFileName);
    EXPECT_EQ(stored.fName, c.Ok ? u"Family" : u"Home") << c.Name;
  }
}

}  // namespace
