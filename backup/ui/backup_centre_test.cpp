// The Maintenance Centre's window under offscreen Qt with a test installation:
// its opening modes and format warning, the Backup road's checks, a real
// backup read back with the archive reader, the ends of a run and the
// cancel question while the worker runs.

#include "backup/ui/backup_centre.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_book.h"
#include "backup/archive_header.h"
#include "backup/backup_test_support.h"
#include "backup/backup_thread.h"
#include "backup/settings_payloads.h"
#include "model/folder_registry.h"
#include "tests/support/saved_state.h"
#include "foundation/main_requests.h"
#include "model/model_services.h"
#include "config/editor_sections.h"
#include "config/window_layout.h"
#include "config/config_db.h"
#include "config/workplace_settings.h"
#include "foundation/file_streams.h"
#include "foundation/system_info.h"
#include "foundation/text_format.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "model/account_dialogs.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "model/folder.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/test_files.h"
#include "widgets/treeview/ui/xtv_check_list_box.h"

namespace {

namespace fs = std::filesystem;

// Google Test builds a fresh fixture for each test, so the flags below start from their initial
// values. A run is driven from the test's own thread: Open makes a centre, ToAccountPage takes it
// one step on, OKClick starts the worker, and RunUntilEnded pumps events until OnRunEnded has set
// Ended. Message boxes go to Boxes, whose Texts the tests compare and whose Answers they script.
class BackupCentreTest : public AccountFixture {
protected:
  // The base fixture comes first, because fDir and the account helpers used below belong to it.
  // Process-wide settings replaced here (the base-name function, the format warning) are saved
  // beforehand, so that TearDown can put them back for the next test.
  void SetUp() override {
    AccountFixture::SetUp();
    SetMainThread();
    Bases = std::make_unique<TTestFolderBases>(fDir + "/bases");
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    SavedBaseName = MsgBaseFileNameOfFolder();
    // With Hold false the wait ends at once and the hook only notes that it was reached. Store and
    // MessageCount call BaseOf directly and pass it by, so filling a base beforehand does not set
    // Reached.
    MsgBaseFileNameOfFolder() = [this](TMailFolder *F) {
      // A held worker waits here, in the middle of its folders.
      std::unique_lock<std::mutex> lock(HoldMutex);
      Reached = true;
      HoldChanged.notify_all();
      HoldChanged.wait(lock, [this] { return !Hold; });
      return BaseOf(F);
    };
    SavedWarning = WorkplaceSettings().BackupVersionWarning;
    Work = AddWithStdFolders(u"Work");
    Home = AddWithStdFolders(u"Home");
    Archive = fDir + "/out/backup.plk";
    // The configuration database is placed in the test directory, so folder sets stored by one
    // test stay out of any real configuration.
    SetConfigDBFileNameForTest(Utf8ToUtf16(fDir + "/CONFIG.EDB"));
  }
  // The order matters. Release comes first, since a worker parked in the base-name hook would have
  // nobody left to wake it. The centre then goes while the hook, the database and the box
  // presenter it may use are still in place. The hook captures this fixture, so the saved function
  // must be back before the fixture is gone.
  void TearDown() override {
    Release();
    Centre.reset();
    FreeConfigDB();
    SetConfigDBFileNameForTest(u"");
    WorkplaceSettings().BackupVersionWarning = SavedWarning;
    MsgBaseFileNameOfFolder() = SavedBaseName;
    AccountDialogServices().ConfirmationDlgShowWith = nullptr;
    SetMessageBoxPresenter(nullptr);
    AccountFixture::TearDown();
  }
  std::u16string BaseOf(TMailFolder *F) { return Bases->Of(F); }
  // Message i gets the subject "i" and the time 1700000000 + i, so Count 3 gives the subjects 0, 1
  // and 2, one second apart. A failed ASSERT leaves this helper, not the test that called it.
  void Store(TMailFolder *F, int Count) {
    TUnixMsgBase MB(BaseOf(F));
    ASSERT_TRUE(MB.BeginWrite());
    for (int i = 0; i < Count; ++i) {
      TMemoryStream m("From: a@example.org\r\nSubject: " + std::to_string(i) + "\r\n\r\nbody\r\n");
      ASSERT_GE(MB.StoreMsgExMemo(&m, {}, 0, 0, u"", nullptr, {}, 1700000000u + i), 0);
    }
    MB.EndWrite();
  }
  // Hold changes under the mutex that the waiting worker checks it with, so the wake-up cannot
  // slip in between its check and its sleep. Calling this with nobody waiting does no harm, which
  // TearDown relies on.
  void Release() {
    std::lock_guard<std::mutex> lock(HoldMutex);
    Hold = false;
    HoldChanged.notify_all();
  }
  // Blocks the test's thread without handling Qt events for up to 20 seconds; false means that no
  // worker asked for a base name in that time.
  bool WaitReached() {
    std::unique_lock<std::mutex> lock(HoldMutex);
    return HoldChanged.wait_for(lock, std::chrono::seconds(20), [this] { return Reached; });
  }
  // A centre in the Backup mode whose file choosers answer ChosenFile.
  TBackupCentre &Open(std::uint32_t Mode = kCentreModeBackup) {
    Centre = std::make_unique<TBackupCentre>(Mode, nullptr);
    Centre->ChooseBackupFile = [this](const std::u16string &) {
      ++Chooser;
      return ChosenFile;
    };
    Centre->OnRunEnded = [this] { Ended = true; };
    return *Centre;
  }
  // The Backup page filled and OK: the account page.
  void ToAccountPage(TBackupCentre &C) {
    C.eBackFile->setText(QString::fromStdString(Archive));
    C.OKClick();
    ASSERT_EQ(C.Action(), bckBackupSelect);
    ASSERT_EQ(C.Book->currentWidget(), C.tsSelect);
  }
  // The end of a run reaches the centre through the event loop, so this thread must keep pumping;
  // a plain sleep would never see it. The limit of 30 seconds turns a hanging run into a failed
  // assertion. If Ended is still true from an earlier run the loop is skipped and the result says
  // nothing about the new one.
  bool RunUntilEnded() {
    QElapsedTimer t;
    t.start();
    while (!Ended && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return Ended;
  }
  // A restore writes bases only inside the working directory.
  void BasesInWorkingDir() { Bases = std::make_unique<TTestFolderBases>(AccountFixture::Home("bases")); }
  // Every account backed up into Archive through the centre.
  void BackUpEveryAccount() {
    TBackupCentre &C = Open();
    ToAccountPage(C);
    C.lAccounts->SetAllChecks(true);
    C.OKClick();
    ASSERT_TRUE(RunUntilEnded());
    ASSERT_EQ(C.Action(), bckWaitFinish);
    Centre.reset();
  }
  // The messages of a folder's base; -1 when it has none.
  int MessageCount(TMailFolder *F) {
    TUnixMsgBase MB(BaseOf(F));
    if (!MB.BeginRead()) return -1;
    const int n = MB.Count();
    MB.EndRead();
    return n;
  }
  // Lists the lines in display order, ticked or not, so an index in the result is also the index
  // for GetItemCheck and SetItemCheck.
  std::vector<std::u16string> ListedAccounts(TBackupCentre &C) {
    std::vector<std::u16string> out;
    for (int i = 0; i < C.lAccounts->Count(); ++i) out.push_back(C.lAccounts->Items().Get(i));
    return out;
  }
  // The top-level items of the archive as the archive reader lists them: kind and account.
  std::multiset<std::pair<std::string, std::string>> ArchiveItems() {
    std::multiset<std::pair<std::string, std::string>> out;
    const std::u16string path = Utf8ToUtf16(Archive);
    TDosStream s(path, foRead);
    auto header = ReadArchiveHeader(s, path, u"", akBackup);
    EXPECT_TRUE(header && header->GetItem(28) == "+");
    if (!header) return out;
    // Field 26 of the header holds, as decimal text, the position where the item list begins; the
    // list is read from there to the end of the file.
    s.Seek(std::stoll(header->GetItem(26)), soBeginning);
    TBckProcessThread reader;
    auto items = reader.GetDataListW(s, path, s.GetSize());
    EXPECT_TRUE(items);
    if (items)
      for (const auto &i : *items) out.insert({i->GetItem(1), i->GetItem(11)});
    return out;
  }

  // The values of Field (by default the kind, a folder item's path) of the
  // items inside an item of the archive.
  std::vector<std::string> KindsInside(const std::string &Kind, const std::string &Account, std::int32_t Field = 1) {
    std::vector<std::string> out;
    const std::u16string path = Utf8ToUtf16(Archive);
    TDosStream s(path, foRead);
    auto header = ReadArchiveHeader(s, path, u"", akBackup);
    if (!header) return out;
    s.Seek(std::stoll(header->GetItem(26)), soBeginning);
    TBckProcessThread reader;
    auto items = reader.GetDataListW(s, path, s.GetSize());
    if (!items) return out;
    for (const auto &i : *items) {
      if (i->GetItem(1) != Kind || i->GetItem(11) != Account) continue;
      // Field 26 is the item's position and field 29 its length. An item at 1000 with length 300
      // has its inner list read from 1000 up to 1300, which keeps the reader out of the next item.
      // Moving the stream here is possible because the outer list is already in memory.
      const std::int64_t at = std::stoll(i->GetItem(26)), length = std::stoll(i->GetItem(29));
      s.Seek(at, soBeginning);
      if (auto inner = reader.GetDataListW(s, path, at + length))
        for (const auto &j : *inner) out.push_back(j->GetItem(Field));
    }
    return out;
  }

  std::shared_ptr<TRecordingBoxes> Boxes;
  std::function<std::u16string(TMailFolder *)> SavedBaseName;
  std::unique_ptr<TTestFolderBases> Bases;
  // Guards Hold and Reached, which the worker's thread and the test's thread share through the
  // base-name hook.
  std::mutex HoldMutex;
  std::condition_variable HoldChanged;
  // Reached is never set back to false, so it tells that a lookup has happened at some time in
  // this test, not that a worker is waiting now.
  bool Hold = false, Reached = false;
  bool SavedWarning = true;
  TUser *Work = nullptr, *Home = nullptr;
  std::string Archive;
  std::unique_ptr<TBackupCentre> Centre;
  // Left empty it plays the part of a save dialog that was cancelled.
  std::u16string ChosenFile;
  int Chooser = 0;
  // Set by OnRunEnded whatever the outcome was; the tests read the outcome from Action and the
  // title.
  bool Ended = false;
};

// Each mode opens with a single tab. The wizard's restore mode gives the same page as the plain
// restore, and a number that is no mode, 12345 here, falls back to Backup.
TEST_F(BackupCentreTest, EachModeShowsOnlyItsStartTabAndTheInnerPagesNone) {
  struct TCase {
    std::uint32_t Mode;
    std::u16string Tab;
    const char *Page;
  } cases[] = {
      {kCentreModeBackup, u"Backup", "tsBackup"},
      {kCentreModeRestore, u"Restore", "tsRestore"},
      {kCentreModeSynchronise, u"Synchronise", "tsSynchronise"},
      {kCentreModeWizardRestore, u"Restore", "tsRestore"},
      {12345, u"Backup", "tsBackup"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Mode);
    TBackupCentre &C = Open(c.Mode);
    EXPECT_EQ(C.VisibleTabs(), std::vector<std::u16string>{c.Tab});
    EXPECT_EQ(C.Book->currentWidget()->objectName().toStdString(), c.Page);
  }
  // The account and progress pages of the Backup road show no tab; Cancel
  // on the account page steps back to the Backup page with its tab.
  TBackupCentre &C = Open();
  ToAccountPage(C);
  EXPECT_TRUE(C.VisibleTabs().empty());
  C.CancelStep();
  EXPECT_EQ(C.Action(), bckSelect);
  EXPECT_EQ(C.Book->currentWidget(), C.tsBackup);
  EXPECT_EQ(C.VisibleTabs(), std::vector<std::u16string>{u"Backup"});
}

// The tick counts only together with OK: in the last case the box is ticked but the answer is
// Cancel, so no centre appears and the warning stays on for the next time.
TEST_F(BackupCentreTest, TheFormatWarningIsAskedWhileTheOptionIsOnAndItsBoxTurnsTheOptionOff) {
  struct TCase {
    const char *Name;
    bool WarningOn;
    int Answer;      // of the warning
    bool Tick;       // "Do not display this warning in future"
    int Asked;       // warnings shown
    bool Shown;      // the centre came up
    bool WarningAfter;
  } cases[] = {
      {"off", false, IDOK, false, 0, true, false},
      {"on, OK", true, IDOK, false, 1, true, true},
      {"on, ticked and OK", true, IDOK, true, 1, true, false},
      {"on, Cancel", true, IDCANCEL, true, 1, false, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    WorkplaceSettings().BackupVersionWarning = c.WarningOn;
    int asked = 0;
    AccountDialogServices().ConfirmationDlgShowWith = [&](const TConfirmationRequest &R) {
      ++asked;
      EXPECT_EQ(R.Message, GetLngString(3042));
      EXPECT_EQ(R.CheckText, GetLngString(3043));
      EXPECT_EQ(R.Flags, 0x1000031u);
      // Check is a pointer to the box's state, through which the dialog hands back whether it was
      // ticked.
      if (R.Check) *R.Check = c.Tick;
      return c.Answer;
    };
    std::string shown;
    // The timer has to be set up before the call, because ExecuteBackupCentre returns only when
    // its modal window has closed. Once the window's event loop runs, the timer notes the window's
    // name and rejects it.
    QTimer::singleShot(0, [&] {
      if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
        shown = d->objectName().toStdString();
        d->reject();
      }
    });
    ExecuteBackupCentre(kCentreModeBackup, Work, nullptr);
    // When the warning was cancelled no window ran an event loop, and the timer is still pending.
    // It must fire now, while the local variable it writes to is alive, and not during the next
    // case.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, c.Asked);
    EXPECT_EQ(shown, c.Shown ? "BackupCentre" : "");
    EXPECT_EQ(WorkplaceSettings().BackupVersionWarning, c.WarningAfter);
  }
}

// In every block the centre must stay where it is or go on by one page, and after a refusal the
// focus has to be in the field that needs correcting. The recorded texts pile up, so they are
// cleared between the blocks.
TEST_F(BackupCentreTest, TheBackupRoadStaysOnThePageOfAMissingOrWrongEntry) {
  // No backup file: the save dialog, and after its Cancel message 1196.
  {
    TBackupCentre &C = Open();
    C.OKClick();
    EXPECT_EQ(Chooser, 1);
    EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{GetLngString(1196)});
    EXPECT_EQ(C.Book->currentWidget(), C.tsBackup);
    EXPECT_EQ(C.focusWidget(), C.eBackFile);
  }
  // The file chosen in the dialog takes the road on.
  {
    Boxes->Texts.clear();
    ChosenFile = Utf8ToUtf16(Archive);
    TBackupCentre &C = Open();
    C.OKClick();
    EXPECT_EQ(C.eBackFile->text().toStdU16String(), ChosenFile);
    EXPECT_EQ(C.Action(), bckBackupSelect);
    EXPECT_TRUE(Boxes->Texts.empty());
  }
  // An update of an archive that does not exist: message 1195.
  {
    Boxes->Texts.clear();
    TBackupCentre &C = Open();
    // The target file is filled in, so the missing base archive is the one thing that can stop OK
    // here.
    C.eBackFile->setText(QString::fromStdString(Archive));
    C.rbBackUpdate->setChecked(true);
    const std::string missing = fDir + "/nowhere.plk";
    C.eBackOld->setText(QString::fromStdString(missing));
    C.OKClick();
    EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{FormatLngText(GetLngString(1195), {Utf8ToUtf16(missing)})});
    EXPECT_EQ(C.Action(), bckSelect);
    EXPECT_EQ(C.focusWidget(), C.eBackOld);
  }
  // A password that the second field does not confirm: message 1179, no worker.
  {
    Boxes->Texts.clear();
    TBackupCentre &C = Open();
    ToAccountPage(C);
    C.cbPassword->setChecked(true);
    C.ePsw->setText("one");
    C.ePswCfm->setText("two");
    C.OKClick();
    EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{GetLngString(1179)});
    EXPECT_EQ(C.Action(), bckBackupSelect);
    EXPECT_FALSE(C.Running());
    EXPECT_EQ(C.focusWidget(), C.ePsw);
    // The refused password must stop the road before anything is written, so not even an empty
    // archive may be left.
    EXPECT_FALSE(fs::exists(Archive));
  }
}

// The books are added as Personal, Intermediate, Other. The centre preselects the default book and
// the one with a nonzero fCA, and offers the ordinary books before the certificate book, which is
// why the offered order differs from the order of adding.
TEST_F(BackupCentreTest, TheDefaultAndCertificateBooksAreChosenFirstAndChooseReplacesThem) {
  TAddrWindowData &data = CreateAddrWindow();
  const auto book = [&](const std::u16string &Name, std::int32_t CA) {
    auto b = std::make_unique<TAddressBook>();
    b->fName = Name;
    b->fCA = CA;
    // The window data takes over the book; the returned plain pointer serves for comparing and
    // stays usable until FreeAddrWindow.
    return data.AddAddressBook(std::move(b));
  };
  TAddressBook *personal = book(u"Personal", 0), *ca = book(u"Intermediate", 2), *other = book(u"Other", 0);
  data.DefaultBook = personal;
  TBackupCentre &C = Open();
  EXPECT_EQ(C.AddrBooks, (std::vector<TAddressBook *>{personal, ca}));
  EXPECT_EQ(C.lbAddrBooks->text().toStdU16String(), u" (Personal, Intermediate)");
  // Chosen comes in holding the present choice and is edited in place. Its content is taken over
  // when the chooser returns true and dropped when it returns false, as the second chooser below
  // shows by clearing the list first.
  C.ChooseBooks = [&](const std::vector<TAddressBook *> &Offered, std::vector<TAddressBook *> &Chosen) {
    EXPECT_EQ(Offered, (std::vector<TAddressBook *>{personal, other, ca}));
    EXPECT_EQ(Chosen, (std::vector<TAddressBook *>{personal, ca}));
    Chosen = {other};
    return true;
  };
  C.bBackAddr->click();
  EXPECT_EQ(C.AddrBooks, std::vector<TAddressBook *>{other});
  EXPECT_EQ(C.lbAddrBooks->text().toStdU16String(), u" (Other)");
  // Cancel keeps the choice.
  C.ChooseBooks = [](const std::vector<TAddressBook *> &, std::vector<TAddressBook *> &Chosen) {
    Chosen.clear();
    return false;
  };
  C.bBackAddr->click();
  EXPECT_EQ(C.AddrBooks, std::vector<TAddressBook *>{other});
  // The centre keeps plain pointers to the books in AddrBooks, so it has to go before the address
  // data is freed.
  Centre.reset();
  FreeAddrWindow();
}

// An account whose password has not been given is left out of the list altogether, so the indices
// below count only the open accounts: Work is 0 and Home is 1.
TEST_F(BackupCentreTest, TheAccountPageListsTheOpenAccountsWithTheCentresAccountTicked) {
  TUser *Locked = AddWithStdFolders(u"Private");
  TAccountSettings(*Locked).SetGuiPassword(u"guarded");
  Locked->SetOKPassword(false);
  TBackupCentre &C = Open();
  C.User = Home;
  ToAccountPage(C);
  EXPECT_EQ(ListedAccounts(C), (std::vector<std::u16string>{u"Work", u"Home"}));
  EXPECT_FALSE(C.lAccounts->GetItemCheck(0));
  EXPECT_TRUE(C.lAccounts->GetItemCheck(1));
  // With a common folder the root account comes first, under its own line.
  TUser *root = Root();
  root->CreateFolders();
  Sub(root, root->Folders, u"Shared");
  // The list is filled on the way to the account page, so the road is stepped back and taken again
  // to bring in the shared folder. The root's line moves the others down by one, and the ticked
  // Home is then at index 2.
  C.CancelStep();
  ToAccountPage(C);
  EXPECT_EQ(ListedAccounts(C), (std::vector<std::u16string>{GetLngString(1420), u"Work", u"Home"}));
  EXPECT_TRUE(C.lAccounts->GetItemCheck(2));
  EXPECT_FALSE(C.ePsw->isEnabled());
  C.cbPassword->setChecked(true);
  EXPECT_TRUE(C.ePsw->isEnabled() && C.ePswCfm->isEnabled());
}

// Follows one backup from start to end and then reads the archive with the reader instead of
// trusting the final page. Home also has messages, so its absence from the archive shows that the
// tick was obeyed and not that there was nothing to save.
TEST_F(BackupCentreTest, ABackupOfTheTickedAccountRunsToTheFinalPageAndReadsBack) {
  Store(Work->Inbox, 5);
  Store(Home->Inbox, 3);
  TBackupCentre &C = Open();
  C.User = Work;
  C.eBackComment->setText(QStringLiteral("Weekly [%ACCRECEIVEPORT]"));
  ToAccountPage(C);
  C.OKClick();
  // From here to RunUntilEnded the test looks at the progress page before it has pumped any
  // events, so the end of the run has not yet replaced the page's title and buttons.
  EXPECT_EQ(C.Action(), bckBackupProgress);
  EXPECT_EQ(C.Book->currentWidget(), C.tsProgress);
  EXPECT_FALSE(C.bOK->isEnabled());
  EXPECT_EQ(C.lProgressTitle->text().toStdU16String(), GetLngString(1180));
  EXPECT_NE(C.lbTargetFree->text(), "0M Bytes") << "the drive information is shown at the start";
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_TRUE(Boxes->Texts.empty()) << Utf16ToUtf8(Boxes->Texts.front());
  EXPECT_EQ(C.Action(), bckWaitFinish);
  EXPECT_EQ(C.lProgressTitle->text().toStdU16String(), GetLngString(1177));
  EXPECT_EQ(C.lbMsg->text().toStdU16String(), GetLngString(1209));
  EXPECT_TRUE(C.bOK->isEnabled());
  EXPECT_FALSE(C.bCancel->isEnabled());
  EXPECT_FALSE(C.Running());
  const auto items = ArchiveItems();
  EXPECT_EQ(items.count({"ACCOUNT", "Work"}), 1u);
  EXPECT_EQ(items.count({"FOLDERS", "Work"}), 1u);
  // Compares every item of the archive, whatever its kind, so data of the unticked account would
  // be found under a kind this test does not name.
  for (const auto &[kind, account] : items) EXPECT_NE(account, "Home") << kind;
  {
    // The comment's macros were expanded (no account's port for the plain processor).
    const std::u16string path = Utf8ToUtf16(Archive);
    TDosStream s(path, foRead);
    auto header = ReadArchiveHeader(s, path, u"", akBackup);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->GetItem(13), "Weekly []");
  }
  // OK on the final page closes the window.
  C.show();
  C.OKClick();
  EXPECT_FALSE(C.isVisible());
  EXPECT_EQ(C.result(), QDialog::Accepted);
}

// The proposal raises the number at the end of the base archive's name and lets it grow by a
// digit: week999.plk leads to week1000.plk in the same directory. Once a target was picked with
// the browse button, choosing a base no longer touches it.
TEST_F(BackupCentreTest, AChosenBaseArchiveNamesTheUpdateUntilAFileIsChosenByHand) {
  TBackupCentre &C = Open();
  const std::u16string base = Utf8ToUtf16(fDir + "/week999.plk");
  C.ChooseBaseArchive = [&](const std::u16string &) { return base; };
  C.rbBackUpdate->setChecked(true);
  C.bBrowseBackOld->click();
  EXPECT_EQ(C.eBackOld->text().toStdU16String(), base);
  EXPECT_EQ(C.eBackFile->text().toStdU16String(), Utf8ToUtf16(fDir + "/week1000.plk"));
  // A file chosen by hand stays when another base is chosen.
  ChosenFile = Utf8ToUtf16(Archive);
  C.bBrowseBack->click();
  C.bBrowseBackOld->click();
  EXPECT_EQ(C.eBackFile->text().toStdU16String(), ChosenFile);
}

// An empty base archive name is accepted, unlike the name of a file that does not exist, which is
// refused with message 1195. The run still counts as an update, seen in field 9 of the folder
// items.
TEST_F(BackupCentreTest, AnUpdateWithoutABaseArchiveGoesAheadAsAnUpdate) {
  Store(Work->Inbox, 2);
  TBackupCentre &C = Open();
  C.User = Work;
  C.rbBackUpdate->setChecked(true);
  ToAccountPage(C);
  C.OKClick();
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(C.Action(), bckWaitFinish);
  EXPECT_TRUE(Boxes->Texts.empty());
  const std::vector<std::string> marks = KindsInside("FOLDERS", "Work", 9);
  // Without this check an empty list would let the loop below pass without having compared
  // anything.
  ASSERT_FALSE(marks.empty());
  for (const std::string &m : marks) EXPECT_EQ(m, "+");
}

// The folder option puts one more page into the road: the first OK opens the folder page and the
// second one starts the worker.
TEST_F(BackupCentreTest, TheFolderPageBacksUpOnlyTheTickedFolders) {
  Store(Work->Inbox, 4);
  Store(Work->SentBox, 2);
  TBackupCentre &C = Open();
  C.User = Work;
  C.cbSelFolders->setChecked(true);
  ToAccountPage(C);
  C.OKClick();
  ASSERT_EQ(C.Action(), bckBckFolderSelect);
  EXPECT_EQ(C.Book->currentWidget(), C.tsFolders);
  EXPECT_TRUE(C.VisibleTabs().empty());
  // Every folder starts ticked; the Sent folder is unticked.
  TXTVNodes &nodes = C.xtFolders->Nodes();
  std::vector<TObject *> checked;
  nodes.GetCheckedList(&checked);
  EXPECT_NE(std::find(checked.begin(), checked.end(), Work->SentBox), checked.end());
  // The tree's nodes carry the folder object as their data, so the Sent folder is found by its
  // pointer and not by its caption.
  nodes.ForEach([&](TObject *, std::int32_t Node, TObject *Data, bool &) {
    if (Data == Work->SentBox) nodes.SetChecked(Node, false);
  });
  C.OKClick();
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(C.Action(), bckWaitFinish);
  const std::vector<std::string> folders = KindsInside("FOLDERS", "Work");
  // Finding the Inbox comes first, since a list that could not be read would be empty and would
  // also lack the Sent folder.
  EXPECT_NE(std::find(folders.begin(), folders.end(), Utf16ToUtf8(Work->Inbox->FullNameSearchable())), folders.end());
  EXPECT_EQ(std::find(folders.begin(), folders.end(), Utf16ToUtf8(Work->SentBox->FullNameSearchable())), folders.end());
}

// Takes folder sets through their life: listed, made, chosen, deleted and listed again by a new
// centre. Names are compared without regard to case, so "zed" collides with "Zed". A new set goes
// to the end of the list and takes its place in name order when the page is opened again.
TEST_F(BackupCentreTest, FolderSetsAreOfferedByNameAndANewOneRefusesATakenName) {
  {
    TCentreFolderSets stored([](bool AutoCreate) { return GetConfigDB()->FolderSets(AutoCreate); });
    stored.Load();
    // The sets are added out of name order on purpose, so the sorted list seen below must come
    // from the centre. "Folder set 1" is taken, which makes "Folder set 2" the first free
    // proposal.
    stored.Add(u"Zed", u"", false);
    stored.Add(u"Folder set 1", u"", false);
  }
  const auto items = [](TBackupCentre &C) {
    std::vector<std::u16string> out;
    for (int i = 0; i < C.cbFldSet->count(); ++i) out.push_back(C.cbFldSet->itemText(i).toStdU16String());
    return out;
  };
  const auto toFolders = [this](TBackupCentre &C) {
    C.User = Work;
    C.cbSelFolders->setChecked(true);
    ToAccountPage(C);
    C.OKClick();
    ASSERT_EQ(C.Action(), bckBckFolderSelect);
  };
  TBackupCentre &C = Open();
  toFolders(C);
  EXPECT_EQ(items(C), (std::vector<std::u16string>{u"Folder set 1 ", u"Zed "}));
  EXPECT_FALSE(C.bRenameFldSet->isEnabled());

  // The Sent folder unticked, then a new set: the proposal, a taken name
  // refused with 3023 and asked again empty, then a free one.
  TXTVNodes &nodes = C.xtFolders->Nodes();
  nodes.ForEach([&](TObject *, std::int32_t Node, TObject *Data, bool &) {
    if (Data == Work->SentBox) nodes.SetChecked(Node, false);
  });
  std::vector<std::u16string> offered;
  std::vector<std::u16string> typed = {u"zed", u"Alpha"};
  // Plays the name dialog: Name comes in with the proposal and goes out with the typed text. The
  // answers are used up one by one, and with none left it reports Cancel, so a question that kept
  // being repeated would still come to an end.
  C.AskName = [&](int Caption, int Prompt, std::u16string &Name) {
    EXPECT_EQ(Caption, 3021);
    EXPECT_EQ(Prompt, 3022);
    offered.push_back(Name);
    if (typed.empty()) return false;
    Name = typed.front();
    typed.erase(typed.begin());
    return true;
  };
  C.NewFldSetClick();
  EXPECT_EQ(offered, (std::vector<std::u16string>{u"Folder set 2", u""}));
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{FormatLngText(GetLngString(3023), {u"zed"})});
  EXPECT_EQ(items(C), (std::vector<std::u16string>{u"Folder set 1 ", u"Zed ", u"Alpha "}));
  EXPECT_TRUE(C.bRenameFldSet->isEnabled() && C.bSaveFldSet->isEnabled() && C.bDelFldSet->isEnabled());

  // Choosing another set and then the new one ticks the new one's folders again.
  C.bSelectAllFolders->click();
  C.cbFldSet->setCurrentIndex(0);
  // The tests call the change handler themselves after moving the index, so they do not depend on
  // setCurrentIndex triggering it.
  C.FldSetChange();
  C.cbFldSet->setCurrentIndex(2);
  C.FldSetChange();
  std::vector<TObject *> checked;
  nodes.GetCheckedList(&checked);
  EXPECT_EQ(std::find(checked.begin(), checked.end(), Work->SentBox), checked.end());
  EXPECT_NE(std::find(checked.begin(), checked.end(), Work->Inbox), checked.end());

  // Deleting "Folder set 1" (number 1) moves Alpha (number 2) into its
  // slot; choosing Alpha afterwards still finds its folders.
  C.cbFldSet->setCurrentIndex(0);
  C.FldSetChange();
  // Clears the refusal of the taken name recorded above. The deletion's message then names the set
  // without the space that follows the name in the list.
  Boxes->Texts.clear();
  C.DelFldSetClick();
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{FormatLngText(GetLngString(3025), {u"Folder set 1"})});
  EXPECT_EQ(items(C), (std::vector<std::u16string>{u"Zed ", u"Alpha "}));
  C.bSelectAllFolders->click();
  C.cbFldSet->setCurrentIndex(1);
  C.FldSetChange();
  checked.clear();
  nodes.GetCheckedList(&checked);
  EXPECT_EQ(std::find(checked.begin(), checked.end(), Work->SentBox), checked.end());

  // Opened again, the sets are in name order.
  TBackupCentre &again = Open();
  toFolders(again);
  EXPECT_EQ(items(again), (std::vector<std::u16string>{u"Alpha ", u"Zed "}));
}

// Choosing folders makes no sense with no account ticked, so the centre asks with message 3024
// instead of showing an empty folder page. Cancel stays on the account page and starts no worker.
TEST_F(BackupCentreTest, AFolderPageWithoutAnAccountAsksWhetherToBackUpWithoutIt) {
  TBackupCentre &C = Open();
  C.cbSelFolders->setChecked(true);
  ToAccountPage(C);
  C.lAccounts->SetAllChecks(false);
  Boxes->Answers = {IDCANCEL};
  C.OKClick();
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{GetLngString(3024)});
  EXPECT_EQ(C.Action(), bckBackupSelect);
  EXPECT_FALSE(C.Running());
  // OK goes on without a folder selection.
  Boxes->Answers = {IDOK};
  C.OKClick();
  EXPECT_EQ(C.Action(), bckBackupProgress);
  // The run itself is not checked further, but it is waited for, so that the worker has ended
  // before the test is torn down.
  ASSERT_TRUE(RunUntilEnded());
}

// The page that is current when the window appears decides the kind of backup. From the account
// page the whole account is saved, from the folder page the ticked folders, so the Sent folder is
// in the archive in the first case and missing in the second.
TEST_F(BackupCentreTest, AnAutomaticBackupStartsWhenTheWindowIsShownAndClosesItAtTheEnd) {
  Store(Work->Inbox, 3);
  Store(Work->SentBox, 2);
  struct TCase {
    const char *Name;
    bool Folders;
  } cases[] = {{"the account page", false}, {"the folder page", true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Both cases share the fixture, so the end flag and the first case's archive are removed;
    // otherwise the second case could pass on the results of the first.
    Ended = false;
    fs::remove(Archive);
    TBackupCentre &C = Open();
    C.User = Work;
    ToAccountPage(C);
    if (c.Folders) {
      // Fills and shows the folder page directly. Going there with OKClick would leave the start
      // of the run to the next OK and not to the showing of the window.
      C.FillFolders();
      TXTVNodes &nodes = C.xtFolders->Nodes();
      nodes.ForEach([&](TObject *, std::int32_t Node, TObject *Data, bool &) {
        if (Data == Work->SentBox) nodes.SetChecked(Node, false);
      });
      C.ShowPage(C.tsFolders);
    }
    // Has to be set before exec, because the action is looked at when the window is shown.
    C.SetAction(bckAutoBackUp);
    // No RunUntilEnded is needed: exec runs its own event loop and returns when the window closes
    // itself at the end of the run.
    C.exec();
    EXPECT_TRUE(Ended);
    EXPECT_FALSE(C.isVisible());
    EXPECT_EQ(C.Action(), bckWaitFinish);
    const std::vector<std::string> folders = KindsInside("FOLDERS", "Work");
    const bool sent =
        std::find(folders.begin(), folders.end(), Utf16ToUtf8(Work->SentBox->FullNameSearchable())) != folders.end();
    EXPECT_EQ(sent, !c.Folders);
  }
}

// No worker runs here; the end report is sent by hand with the code under test. Codes 0 and 200
// lead to the final page with different titles, 201 and 1 lead back to the Backup page. An
// auto-close window closes in both its cases, after 0 as well as after 1.
TEST_F(BackupCentreTest, TheEndOfARunShowsTheFinalPageOrTheBackupPageAndClosesAnAutoCloseWindow) {
  struct TCase {
    LPARAM Code;
    bool AutoClose;
    TBckCenterAction Action;
    int Title;  // 0: the Backup page
  } cases[] = {
      {0, false, bckWaitFinish, 1177},  {200, false, bckWaitFinish, 1614}, {201, false, bckSelect, 0},
      {0, true, bckWaitFinish, 1177},   {1, true, bckSelect, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Code);
    Ended = false;
    TBackupCentre &C = Open();
    C.AutoClose = c.AutoClose;
    C.show();
    // PostMessage only queues the report, so the centre handles it when RunUntilEnded pumps
    // events, the same way a worker's report arrives.
    PostMessage(C.Handle(), WM_BACKUP_REPORT, brcBackupDone, c.Code);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(C.Action(), c.Action);
    if (c.Title) {
      EXPECT_EQ(C.Book->currentWidget(), C.tsProgress);
      EXPECT_EQ(C.lProgressTitle->text().toStdU16String(), GetLngString(c.Title));
    } else {
      EXPECT_EQ(C.Book->currentWidget(), C.tsBackup);
      EXPECT_EQ(C.VisibleTabs(), std::vector<std::u16string>{u"Backup"});
    }
    EXPECT_EQ(C.isVisible(), !c.AutoClose);
  }
}

// The reply tells the sender whether the payload was used: 0 for taken over, 1 for refused. A
// payload cut short must leave the present settings exactly as they were, not half replaced.
TEST_F(BackupCentreTest, ARestoresHotKeysAndEditorSettingsAreTakenOverWhenTheirPayloadIsWhole) {
  const std::vector<THotkeyItemConfig> savedKeys = HotkeyConfigList();
  const TEditorSettings savedEditor = EditorSettings();
  TBackupCentre &C = Open();
  // The result starts at -1, which is neither reply, so a message that was never answered cannot
  // be mistaken for one.
  const auto send = [&](WPARAM Code, const std::string &Data) {
    LRESULT result = -1;
    EXPECT_TRUE(SendMessageTimeout(C.Handle(), WM_BACKUP_REPORT, Code, 0, std::make_unique<TMemoryStream>(Data),
                                   1000, &result));
    return result;
  };
  TMemoryStream keys;
  WriteHotKeys(keys, {{4242, 0x0141}});
  // Gives the program a hot key other than the payload's, so the refused and the accepted payload
  // can be told apart by the Id, 1 or 4242.
  HotkeyConfigList() = {{1, 2}};
  EXPECT_EQ(send(brcHotKeys, keys.DataString().substr(0, 2)), 1);
  ASSERT_EQ(HotkeyConfigList().size(), 1u);
  EXPECT_EQ(HotkeyConfigList()[0].Id, 1);
  EXPECT_EQ(send(brcHotKeys, keys.DataString()), 0);
  ASSERT_EQ(HotkeyConfigList().size(), 1u);
  EXPECT_EQ(HotkeyConfigList()[0].Id, 4242);

  // WriteEditorSettings writes the program's present settings, so the font is set to "Restored"
  // for the writing and then changed to "Mine" as the state the restore has to replace.
  EditorSettings().Font = u"Restored";
  TMemoryStream editor;
  WriteEditorSettings(editor);
  EditorSettings().Font = u"Mine";
  EXPECT_EQ(send(brcEditorSettings, editor.DataString().substr(0, 5)), 1);
  EXPECT_EQ(EditorSettings().Font, u"Mine");
  EXPECT_EQ(send(brcEditorSettings, editor.DataString()), 0);
  EXPECT_EQ(EditorSettings().Font, u"Restored");
  // Both settings are process-wide, so they are put back for the tests that follow.
  HotkeyConfigList() = savedKeys;
  EditorSettings() = savedEditor;
}

// The colour groups are used by the main window, which the centre reaches only by message. One
// report must lead to exactly one posted message, and the saved state puts the real services back
// when the test's scope ends.
TEST_F(BackupCentreTest, ARestoresColourGroupsMakeTheMainWindowDrawAnew) {
  TSavedState<TMainWindowServices> saved(MainWindowServices());
  std::vector<std::uint32_t> posted;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t, std::uintptr_t) {
    posted.push_back(Msg);
  };
  TBackupCentre &C = Open();
  LRESULT result = -1;
  ASSERT_TRUE(SendMessageTimeout(C.Handle(), WM_BACKUP_REPORT, brcColoursReplaced, 0, nullptr, 1000, &result));
  EXPECT_EQ(posted, std::vector<std::uint32_t>{WM_MAIN_COLOUR_GROUPS_CHANGED});
}

// The worker is parked in the middle of its folders, so both answers can be given while it is
// certain to be running. Without the hold, a backup of five messages might be over before the
// question is asked.
TEST_F(BackupCentreTest, CancelDuringABackupAsksAndStopsItOnlyOnYes) {
  Store(Work->Inbox, 5);
  TBackupCentre &C = Open();
  C.User = Work;
  ToAccountPage(C);
  // Must be set before OKClick: the worker starts there and could otherwise pass the hook before
  // it is held.
  Hold = true;
  C.OKClick();
  ASSERT_TRUE(WaitReached());
  EXPECT_TRUE(BackupCentreRunning()) << "the mail checks wait";
  // No: the backup goes on, Cancel stays enabled.
  Boxes->Answers = {IDNO};
  C.CancelStep();
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{GetLngString(1197)});
  EXPECT_TRUE(C.Running());
  EXPECT_EQ(C.Action(), bckBackupProgress);
  EXPECT_TRUE(C.bCancel->isEnabled());
  // Nothing closes the window while the worker runs.
  C.accept();
  EXPECT_TRUE(C.Running());
  // Yes: Cancel is disabled until the worker reports its end, which is a stop.
  Boxes->Answers = {IDYES};
  // Yes only asks the worker to stop. It is still parked in the hook, so the centre has to go on
  // reporting that it is running and must not accept another Cancel.
  C.CancelStep();
  EXPECT_EQ(C.lProgressTitle->text().toStdU16String(), GetLngString(1198));
  EXPECT_FALSE(C.bCancel->isEnabled());
  EXPECT_TRUE(C.Running());
  // Now the worker can go on, find that it is to stop and report its end. The run then ends like a
  // failed one, on the Backup page and with Cancel enabled again.
  Release();
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(C.Action(), bckSelect);
  EXPECT_EQ(C.Book->currentWidget(), C.tsBackup);
  EXPECT_TRUE(C.bCancel->isEnabled());
  EXPECT_FALSE(fs::exists(Archive)) << "a stopped backup leaves no archive";
  EXPECT_FALSE(BackupCentreRunning());
}

}  // namespace

// The restore is proved on the message bases: 5 messages were in Work and 3 in Home, and after
// restoring Work alone 5 and none are expected.
TEST_F(BackupCentreTest, TheRestorePageListsAnArchiveOnceAndRestoresOnlyTheTickedAccounts) {
  BasesInWorkingDir();
  Store(Work->Inbox, 5);
  Store(Home->Inbox, 3);
  ASSERT_NO_FATAL_FAILURE(BackUpEveryAccount());
  // The bases are deleted after the backup, so any message counted at the end must have come out
  // of the archive.
  fs::remove(Utf16ToUtf8(BaseOf(Work->Inbox)));
  fs::remove(Utf16ToUtf8(BaseOf(Home->Inbox)));
  const std::string wrong = fDir + "/notes.plk";
  test_files::WriteFile(wrong, std::string(64, 'x'));

  // The backup just made has left the flag true, and the wait for the restore would return at
  // once.
  Ended = false;
  TBackupCentre &C = Open(kCentreModeRestore);
  ASSERT_EQ(C.Book->currentWidget(), C.tsRestore);
  EXPECT_TRUE(C.AddArchive(Utf8ToUtf16(Archive)));
  // The path takes a detour through the parent directory but leads to the same file, so the
  // comparison has to work on resolved paths and not on the text.
  EXPECT_FALSE(C.AddArchive(Utf8ToUtf16(fDir + "/out/../out/backup.plk"))) << "the same archive is listed once";
  EXPECT_FALSE(C.AddArchive(Utf8ToUtf16(wrong)));
  ASSERT_EQ(Boxes->Texts.size(), 1u);
  EXPECT_EQ(Boxes->Texts[0], FormatW(GetLngString(1175), {Utf8ToUtf16(wrong), GetInternalNameText()}));
  EXPECT_EQ(C.ArchivePaths().size(), 1u);
  EXPECT_EQ(C.lArchives->count(), 1);
  Boxes->Texts.clear();

  C.OKClick();
  ASSERT_EQ(C.Action(), bckRestoreSelect);
  ASSERT_EQ(C.Book->currentWidget(), C.tsSelect);
  EXPECT_TRUE(C.VisibleTabs().empty());
  EXPECT_EQ(ListedAccounts(C), (std::vector<std::u16string>{u"Work", u"Home"}));
  EXPECT_TRUE(C.lAccounts->GetItemCheck(0) && C.lAccounts->GetItemCheck(1));
  EXPECT_FALSE(C.cbPassword->isVisibleTo(&C)) << "a restore asks for no new password";
  // Index 1 is Home, as the list checked above shows.
  C.lAccounts->SetItemCheck(1, false);
  C.OKClick();
  EXPECT_EQ(C.Action(), bckRestoreProgress);
  EXPECT_EQ(C.lProgressTitle->text().toStdU16String(), GetLngString(1184));
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_TRUE(Boxes->Texts.empty()) << Utf16ToUtf8(Boxes->Texts.front());
  EXPECT_EQ(C.Action(), bckWaitFinish);
  EXPECT_EQ(C.lProgressTitle->text().toStdU16String(), GetLngString(1178));
  EXPECT_EQ(MessageCount(Work->Inbox), 5);
  EXPECT_LE(MessageCount(Home->Inbox), 0) << "the unticked account got nothing back";
}

// Narrows a restore twice, first to one account and then to some of its folders. Home is dropped
// on the account page and the Sent folder on the folder page, and both must stay without messages.
TEST_F(BackupCentreTest, TheRestoresFolderPageRestoresOnlyTheTickedFolders) {
  BasesInWorkingDir();
  Store(Work->Inbox, 4);
  Store(Work->SentBox, 2);
  Store(Home->Inbox, 3);
  ASSERT_NO_FATAL_FAILURE(BackUpEveryAccount());
  for (TMailFolder *f : {Work->Inbox, Work->SentBox, Home->Inbox}) fs::remove(Utf16ToUtf8(BaseOf(f)));

  Ended = false;
  TBackupCentre &C = Open(kCentreModeRestore);
  ASSERT_TRUE(C.AddArchive(Utf8ToUtf16(Archive)));
  C.cbRestSelFolders->setChecked(true);
  C.OKClick();
  C.lAccounts->SetItemCheck(1, false);
  C.OKClick();
  ASSERT_EQ(C.Action(), bckRestoreFolderSelect);
  EXPECT_EQ(C.Book->currentWidget(), C.tsRestoreFolders);
  // Only the ticked account's folders are offered, every one ticked.
  ASSERT_EQ(C.twRestoreFolders->topLevelItemCount(), 1);
  QTreeWidgetItem *top = C.twRestoreFolders->topLevelItem(0);
  EXPECT_EQ(top->text(0), "Work");
  EXPECT_EQ(top->checkState(0), Qt::Checked);
  // Each folder node keeps its key in the user role: two backslashes, the account's name, a
  // backslash and the folder's path, so the caption does not matter for finding it.
  const QString sentKey = QString::fromStdU16String(u"\\\\Work\\" + Work->SentBox->FullNameSearchable());
  QTreeWidgetItem *sent = nullptr;
  for (int i = 0; i < top->childCount(); ++i)
    if (top->child(i)->data(0, Qt::UserRole).toString() == sentKey) sent = top->child(i);
  ASSERT_NE(sent, nullptr);
  // A null selection means no restriction and is different from a list that names every folder.
  // Unticking a single folder is enough to get a list.
  EXPECT_EQ(C.RestoreFolderSelection(), nullptr) << "every folder ticked restores every folder";
  sent->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(top->checkState(0), Qt::PartiallyChecked);
  const auto keys = C.RestoreFolderSelection();
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(std::count(keys->begin(), keys->end(), sentKey.toStdU16String()), 0);

  // Cancel goes back to the account page, OK from there to the folders again.
  C.CancelStep();
  EXPECT_EQ(C.Action(), bckRestoreSelect);
  C.OKClick();
  ASSERT_EQ(C.Action(), bckRestoreFolderSelect);
  // Coming back to the page can fill the tree anew, so the earlier item pointers are not used
  // again and the Sent folder is looked up and unticked once more.
  top = C.twRestoreFolders->topLevelItem(0);
  for (int i = 0; i < top->childCount(); ++i)
    if (top->child(i)->data(0, Qt::UserRole).toString() == sentKey) top->child(i)->setCheckState(0, Qt::Unchecked);
  C.OKClick();
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_TRUE(Boxes->Texts.empty()) << Utf16ToUtf8(Boxes->Texts.front());
  EXPECT_EQ(C.Action(), bckWaitFinish);
  EXPECT_EQ(MessageCount(Work->Inbox), 4);
  EXPECT_LE(MessageCount(Work->SentBox), 0);
  EXPECT_LE(MessageCount(Home->Inbox), 0);
}

// Folder sets hold folders of this installation while the tree shows those of the archive.
// Choosing a set has to find its folders among the archive's nodes, and saving one has to drop the
// nodes without a local folder.
TEST_F(BackupCentreTest, AFolderSetOverTheArchivesFoldersTicksItsFoldersAndKeepsOnlyLocalOnes) {
  Root();  // the program's root account, through which a path finds its folder
  BasesInWorkingDir();
  Store(Work->Inbox, 2);
  Store(Work->SentBox, 1);
  ASSERT_NO_FATAL_FAILURE(BackUpEveryAccount());
  // Gives the text form in which a set stores its folders; the end of this test turns it back into
  // folders with SetText and GetFolderList.
  const auto listOf = [](std::vector<TMailFolder *> Folders) {
    TFolderIDList list;
    list.FillFromList(Folders);
    return list.Text();
  };
  {
    TCentreFolderSets stored([](bool AutoCreate) { return GetConfigDB()->FolderSets(AutoCreate); });
    stored.Load();
    stored.Add(u"Inbox only", listOf({Work->Inbox}), false);
  }
  TBackupCentre &C = Open(kCentreModeRestore);
  ASSERT_TRUE(C.AddArchive(Utf8ToUtf16(Archive)));
  C.cbRestSelFolders->setChecked(true);
  C.OKClick();
  C.lAccounts->SetItemCheck(1, false);
  C.OKClick();
  ASSERT_EQ(C.Book->currentWidget(), C.tsRestoreFolders);
  EXPECT_TRUE(C.cbFldSet->isVisibleTo(C.tsRestoreFolders)) << "the set row came along";
  QTreeWidgetItem *top = C.twRestoreFolders->topLevelItem(0);
  // Finds a folder's node among the account's direct children by its key, ignoring case, and gives
  // null when there is none.
  const auto node = [&](TMailFolder *F) -> QTreeWidgetItem * {
    const QString key = QString::fromStdU16String(F->FullUserNameSearchable());
    for (int i = 0; i < top->childCount(); ++i)
      if (top->child(i)->data(0, Qt::UserRole).toString().compare(key, Qt::CaseInsensitive) == 0)
        return top->child(i);
    return nullptr;
  };
  QTreeWidgetItem *inbox = node(Work->Inbox), *sent = node(Work->SentBox);
  ASSERT_TRUE(inbox && sent);
  ASSERT_EQ(C.cbFldSet->count(), 1);
  C.cbFldSet->setCurrentIndex(0);
  C.FldSetChange();
  EXPECT_EQ(inbox->checkState(0), Qt::Checked);
  EXPECT_EQ(sent->checkState(0), Qt::Unchecked);
  int ticked = 0;
  // Goes through the whole tree below the account. Nodes without a key stand for no folder and are
  // not counted, even if they are ticked.
  const std::function<void(QTreeWidgetItem *)> count = [&](QTreeWidgetItem *I) {
    if (!I->data(0, Qt::UserRole).toString().isEmpty() && I->checkState(0) == Qt::Checked) ++ticked;
    for (int i = 0; i < I->childCount(); ++i) count(I->child(i));
  };
  count(top);
  EXPECT_EQ(ticked, 1) << "one folder ticks one node";

  // A folder of the archive that this installation lacks stays out of a new set.
  auto *gone = new QTreeWidgetItem(top, {QStringLiteral("Gone")});
  gone->setFlags(gone->flags() | Qt::ItemIsUserCheckable);
  gone->setData(0, Qt::UserRole, QStringLiteral("\\\\Work\\Gone"));
  gone->setCheckState(0, Qt::Checked);
  sent->setCheckState(0, Qt::Checked);
  C.AskName = [](int, int, std::u16string &Name) {
    Name = u"Both";
    return true;
  };
  C.NewFldSetClick();
  // Reads the sets from the configuration database again, so the check covers what was stored and
  // not what the page holds in memory.
  TCentreFolderSets stored([](bool AutoCreate) { return GetConfigDB()->FolderSets(AutoCreate); });
  stored.Load();
  const TStoredFolderSet *both = nullptr;
  for (const TStoredFolderSet &set : stored.Sets())
    if (set.Name == u"Both") both = &set;
  ASSERT_NE(both, nullptr);
  TFolderIDList saved;
  saved.SetText(both->Folders);
  std::vector<TMailFolder *> folders;
  saved.GetFolderList(folders, false);
  // The order in which the folders come back does not matter here, so both lists are sorted by
  // pointer before they are compared.
  std::sort(folders.begin(), folders.end());
  std::vector<TMailFolder *> expected = {Work->Inbox, Work->SentBox};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folders, expected);
}

// The password holds a letter outside ASCII and a space, so it has to come through the page, the
// archive and the restore page unchanged. With a wrong one the archive is refused with message
// 1173 and not listed at all.
TEST_F(BackupCentreTest, AProtectedArchiveIsListedOnlyWithItsPasswordAndRestoresWithIt) {
  BasesInWorkingDir();
  Store(Work->Inbox, 3);
  {
    TBackupCentre &C = Open();
    C.User = Work;
    // Leaves the address books out of the archive, so that the restore page later has a part it
    // cannot offer.
    C.cbBackAddr->setChecked(false);
    ToAccountPage(C);
    C.cbPassword->setChecked(true);
    C.ePsw->setText("p\u00e4ss 1");
    C.ePswCfm->setText("p\u00e4ss 1");
    C.OKClick();
    ASSERT_TRUE(RunUntilEnded());
    ASSERT_EQ(C.Action(), bckWaitFinish);
    Centre.reset();
  }
  fs::remove(Utf16ToUtf8(BaseOf(Work->Inbox)));
  Ended = false;
  TBackupCentre &C = Open(kCentreModeRestore);
  C.eRestorePsw->setText("wrong");
  EXPECT_FALSE(C.AddArchive(Utf8ToUtf16(Archive)));
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{GetLngString(1173)});
  EXPECT_TRUE(C.ArchivePaths().empty());
  Boxes->Texts.clear();
  C.eRestorePsw->setText("p\u00e4ss 1");
  ASSERT_TRUE(C.AddArchive(Utf8ToUtf16(Archive)));
  // The archive holds accounts and messages but no address book.
  EXPECT_TRUE(C.cbRestAccount->isEnabled() && C.cbRestMsg->isEnabled() && C.cbRestSelFolders->isEnabled());
  EXPECT_FALSE(C.cbRestAddr->isEnabled());
  C.OKClick();
  ASSERT_EQ(ListedAccounts(C), std::vector<std::u16string>{u"Work"});
  C.OKClick();
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_TRUE(Boxes->Texts.empty()) << Utf16ToUtf8(Boxes->Texts.front());
  EXPECT_EQ(C.Action(), bckWaitFinish);
  EXPECT_EQ(MessageCount(Work->Inbox), 3);
}

// The archive knows an account that no longer exists here. It starts unticked, and ticking it is
// still not enough: the centre asks by name first, and Cancel on that question makes no account
// and starts no restore.
TEST_F(BackupCentreTest, AnArchiveAccountTheInstallationLacksIsMadeOnlyWhenTheUserSaysSo) {
  BasesInWorkingDir();
  TUser *Club = AddWithStdFolders(u"Club");
  Store(Club->Inbox, 2);
  ASSERT_NO_FATAL_FAILURE(BackUpEveryAccount());
  // The account goes, with its home.
  const std::string home = Utf16ToUtf8(TAccountFiles(*Club).HomeDir());
  std::erase(UsersList(), Club);
  if (Root()->XList) std::erase(*Root()->XList, Club);
  delete Club;
  fs::remove_all(home);

  Ended = false;
  TBackupCentre &C = Open(kCentreModeRestore);
  std::vector<std::u16string> asked;
  TCreateAnswer answer = caCancel;
  // The answer is captured by reference, so changing the variable changes the reply to the next
  // question without a new handler.
  C.AskCreateAccount = [&](const std::u16string &Name, bool &) {
    asked.push_back(Name);
    return answer;
  };
  ASSERT_TRUE(C.AddArchive(Utf8ToUtf16(Archive)));
  C.OKClick();
  // More than two accounts come by name; the missing one is not ticked.
  ASSERT_EQ(ListedAccounts(C), (std::vector<std::u16string>{u"Club", u"Home", u"Work"}));
  EXPECT_FALSE(C.lAccounts->GetItemCheck(0));
  EXPECT_TRUE(C.lAccounts->GetItemCheck(1) && C.lAccounts->GetItemCheck(2));
  C.lAccounts->SetItemCheck(0, true);
  C.OKClick();
  EXPECT_EQ(asked, std::vector<std::u16string>{u"Club"});
  EXPECT_EQ(C.Action(), bckRestoreSelect) << "a cancelled question starts nothing";
  EXPECT_EQ(FindUserByName(u"Club"), nullptr);

  answer = caCreate;
  C.OKClick();
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_TRUE(Boxes->Texts.empty()) << Utf16ToUtf8(Boxes->Texts.front());
  // The restore makes a new account object, so it is looked up by name; the old pointer was
  // deleted above.
  TUser *made = FindUserByName(u"Club");
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made->Inbox, nullptr);
  EXPECT_EQ(MessageCount(made->Inbox), 2);
}

// An empty list of files stands for a cancelled file dialog. The window must be shown first, or
// the check that it closed would hold from the start.
TEST_F(BackupCentreTest, OKOnTheRestorePageWithoutAnArchiveAsksForOneAndClosesWithoutIt) {
  TBackupCentre &C = Open(kCentreModeRestore);
  int asked = 0;
  C.ChooseRestoreFiles = [&](const std::u16string &) {
    ++asked;
    return std::vector<std::u16string>{};
  };
  C.show();
  C.OKClick();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(C.isVisible());
  EXPECT_FALSE(C.Running());
}

namespace {

// A scheduled backup takes its settings from stored values and not from the pages. Both accounts
// have messages but the value names only Home, and the archive must open with the stored password
// alone.
TEST_F(BackupCentreTest, AScheduledBackupWritesTheChosenAccountsUnderItsPassword) {
  Store(Work->Inbox, 2);
  Store(Home->Inbox, 1);
  TDataContainer values;
  for (std::int32_t on : {bavAccountProp, bavFoldwMess, bavStandartBackup, bavWithPassword}) values.SetBool(on, true);
  for (std::int32_t off : {bavAddrBooks, bavGlobOptions, bavAttach, bavExtAttach}) values.SetBool(off, false);
  values.SetWStr(bavFileName, Utf8ToUtf16(Archive));
  values.SetWStr(bavAccounts, u"Home\r\n");
  values.SetWStr(bavPassword, u"pw");
  TBackupCentre &C = Open();
  // The preset fills the centre in place of the user; the run then starts when exec shows the
  // window, and exec returns after the window has closed itself.
  C.PresetAutoBackup(AutoBackupPresetOf(values, u""));
  C.exec();
  ASSERT_TRUE(Ended);
  EXPECT_FALSE(C.isVisible());

  const std::u16string path = Utf8ToUtf16(Archive);
  TDosStream s(path, foRead);
  EXPECT_FALSE(ReadArchiveHeader(s, path, u"nope", akBackup));
  // The refused attempt has already read from the stream, so it is set back to the start before
  // the header is read with the right password.
  s.Seek(0, soBeginning);
  auto header = ReadArchiveHeader(s, path, u"pw", akBackup);
  ASSERT_TRUE(header);
  s.Seek(std::stoll(header->GetItem(26)), soBeginning);
  TBckProcessThread reader;
  auto items = reader.GetDataListW(s, path, s.GetSize());
  ASSERT_TRUE(items);
  std::set<std::string> accounts;
  for (const auto &i : *items) accounts.insert(i->GetItem(11));
  // Compares the whole set, so an item of Work or one without an account name would fail it;
  // address books and global options are switched off above for that reason.
  EXPECT_EQ(accounts, std::set<std::string>{"Home"});
}

// Both "all" and an empty value take every book. A list takes the books whose ids it names, and an
// id without a book is passed over: U2 and U9 give the one book Other.
TEST_F(BackupCentreTest, AScheduledBackupTakesAllBooksOrThoseOfItsIds) {
  TAddrWindowData &data = CreateAddrWindow();
  const auto book = [&](const std::u16string &Name, const std::u16string &UID) {
    auto b = std::make_unique<TAddressBook>();
    b->fName = Name;
    b->SetBookUID(UID);
    return data.AddAddressBook(std::move(b));
  };
  TAddressBook *personal = book(u"Personal", u"U1"), *other = book(u"Other", u"U2");
  data.DefaultBook = personal;
  struct TCase {
    const char16_t *IDs;
    std::vector<TAddressBook *> Books;
  } cases[] = {{u"all", {personal, other}}, {u"", {personal, other}}, {u"U2\r\nU9", {other}}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.IDs));
    TDataContainer values;
    values.SetWStr(bavAddrBookIDs, c.IDs);
    TBackupCentre &C = Open();
    C.PresetAutoBackup(AutoBackupPresetOf(values, u""));
    EXPECT_EQ(C.AddrBooks, c.Books);
  }
  // The last centre still holds pointers to the books and therefore goes before them.
  Centre.reset();
  FreeAddrWindow();
}

// A name made of spaces counts as no name. The same message 1196 appears as for an empty field on
// the Backup page, and no archive is written.
TEST_F(BackupCentreTest, AScheduledBackupWithoutAFileNameIsRefused) {
  TDataContainer values;
  values.SetBool(bavStandartBackup, true);
  values.SetWStr(bavFileName, u"  ");
  RunAutoBackup(values, u"", nullptr);
  EXPECT_EQ(Boxes->Texts, std::vector<std::u16string>{GetLngString(1196)});
  EXPECT_FALSE(fs::exists(Archive));
}

// An empty line is a value of its own and must be kept, while the break that ends the last line
// adds nothing: "Work", "Home" and one further break give three lines, the third empty. An empty
// text gives no line at all, and a bare line feed separates lines as well.
TEST(BackupListLines, AllNamesAndTheEmptyLineOfTheCommonFolders) {
  struct TCase {
    const char16_t *Text;
    bool All;
    std::vector<std::u16string> Lines;
  } cases[] = {
      {u"all", true, {u"all"}},
      {u"Work\r\nHome\r\n\r\n", false, {u"Work", u"Home", u""}},
      {u"Work\nHome", false, {u"Work", u"Home"}},
      {u"", false, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text));
    bool all = false;
    EXPECT_EQ(BackupListLines(c.Text, all), c.Lines);
    EXPECT_EQ(all, c.All);
  }
}

}  // namespace
