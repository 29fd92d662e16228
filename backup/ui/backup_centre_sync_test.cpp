// The Maintenance Centre's Synchronise page under offscreen Qt: the waiting
// page with both sides' numbers, the confirmation before anything else, and
// a picture of the waiting page on a virtual display.

#include "backup/ui/backup_centre.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

#include "backup/sync_exchange.h"
#include "config/config_db.h"
#include "foundation/message_boxes.h"
#include "foundation/ui/xvfb_test_support.h"
#include "model/account_test_support.h"
#include "platform/utf.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes the bytes 04 03 02
// 01.
std::string LE32(std::uint32_t V) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((V >> (8 * i)) & 0xFF);
  return s;
}

class CentreSyncTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    SetMainThread();
    // Message boxes are recorded instead of shown, so a test can check that none was raised and
    // does not hang on one.
    Boxes = std::make_shared<TRecordingBoxes>();
    SetMessageBoxPresenter(Boxes);
    SetConfigDBFileNameForTest(Utf8ToUtf16(fDir + "/CONFIG.EDB"));
    Work = AddWithStdFolders(u"Work");
    AddWithStdFolders(u"Home");
    // Only the path is set; tests that need the folder create it themselves.
    Shared = fs::path(fDir) / "exchange";
  }
  void TearDown() override {
    // The centre goes first, while the accounts and the configuration database it works with still
    // exist.
    Centre.reset();
    FreeConfigDB();
    SetConfigDBFileNameForTest(u"");
    SetMessageBoxPresenter(nullptr);
    AccountFixture::TearDown();
  }
  TBackupCentre &Open() {
    // The new centre is built before the assignment destroys the old one. A test that needs the
    // old one gone first resets Centre itself.
    Centre = std::make_unique<TBackupCentre>(kCentreModeSynchronise, nullptr);
    Centre->User = Work;
    return *Centre;
  }
  // A partner's signal file that pulses once per call.
  void Pulse() {
    // Rewrites the whole file: the number combined with one of the four pulse words, then a zero
    // word. The index runs 0, 1, 2, 3 and then 0 again, so successive calls differ as a live
    // partner's file would. The file's name and the number inside must agree.
    test_files::WriteFile((Shared / "3d3d3d3d.bsn").string(),
                          LE32(0x3d3d3d3du ^ kSyncPulseWords[fPulse++ & 3]) + LE32(0));
  }
  // The page waiting for a partner, which pulses until the page found it.
  void ToPartnerFound(TBackupCentre &C) {
    fs::create_directories(Shared);
    C.eSyncPath->setText(QString::fromStdString(Shared.string()));
    // The signal file is there before the wait starts, and it changes ahead of each tick, so the
    // page sees a partner that is alive and not a leftover file.
    Pulse();
    C.OKClick();
    for (int t = 0; t < 3; ++t) {
      Pulse();
      C.SyncTick();
    }
  }
  QString WaitText() const { return Centre->lbWaitSync->text(); }

  std::shared_ptr<TRecordingBoxes> Boxes;
  std::unique_ptr<TBackupCentre> Centre;
  TUser *Work = nullptr;
  fs::path Shared;
  int fPulse = 0;
};

TEST_F(CentreSyncTest, TheWaitingPageShowsBothNumbersAndGoesOnOnlyOnceTheUserConfirmed) {
  TBackupCentre &C = Open();
  ASSERT_EQ(C.Book->currentWidget(), C.tsSynchronise);
  fs::create_directories(Shared);
  C.eSyncPath->setText(QString::fromStdString(Shared.string()));
  C.OKClick();
  ASSERT_EQ(C.Book->currentWidget(), C.tsWaitSync);
  EXPECT_EQ(C.Action(), bckSyncWait1);
  EXPECT_TRUE(C.tmSync->isActive());
  EXPECT_TRUE(C.VisibleTabs().empty());
  // The same text is shown on the page and names the signal file, so one string checks both.
  const QString own = QString::fromStdU16String(SyncNumberText(C.Sync()->SyncNumber()));
  EXPECT_TRUE(WaitText().contains(own)) << WaitText().toStdString();
  EXPECT_TRUE(fs::exists(Shared / (own.toStdString() + ".bsn")));
  // Nothing to confirm yet.
  EXPECT_FALSE(C.bOK->isEnabled());

  // The ticks are given by hand, each after a change of the partner's file, instead of waiting for
  // the one-second timer.
  for (int t = 0; t < 3; ++t) {
    Pulse();
    C.SyncTick();
  }
  ASSERT_TRUE(C.Sync()->PartnerFound());
  EXPECT_TRUE(WaitText().contains(own));
  EXPECT_TRUE(WaitText().contains(QStringLiteral("3d3d3d3d"))) << WaitText().toStdString();
  // Finding the partner enables OK but does not move the state on; that takes the user's
  // confirmation.
  EXPECT_EQ(C.Action(), bckSyncWait1);
  ASSERT_TRUE(C.bOK->isEnabled());

  // Confirmed: the account page, without the archive password's controls.
  C.OKClick();
  EXPECT_EQ(C.Action(), bckSyncSelect);
  ASSERT_EQ(C.Book->currentWidget(), C.tsSelect);
  // The window is not shown in this test, so isVisible would be false for any control. isHidden
  // tells whether the control itself was hidden.
  EXPECT_TRUE(C.ePsw->isHidden());
  EXPECT_TRUE(C.cbPassword->isHidden());
  // Cancel: the Synchronise page again, the own signal file gone.
  C.CancelStep();
  EXPECT_EQ(C.Action(), bckSelect);
  EXPECT_EQ(C.Book->currentWidget(), C.tsSynchronise);
  EXPECT_FALSE(fs::exists(Shared / (own.toStdString() + ".bsn")));
  EXPECT_FALSE(C.tmSync->isActive());
  EXPECT_TRUE(Boxes->Texts.empty());

  // The folder is offered again while the program runs.
  Centre.reset();
  TBackupCentre &again = Open();
  EXPECT_EQ(again.eSyncPath->text().toStdString(), Shared.string());
}

TEST_F(CentreSyncTest, AFolderThatCannotBeMadeLeavesTheSynchronisePage) {
  TBackupCentre &C = Open();
  // A regular file stands where a parent folder would be needed, so the directory below it cannot
  // be created.
  test_files::WriteFile((fs::path(fDir) / "a file").string(), "x");
  C.eSyncPath->setText(QString::fromStdString((fs::path(fDir) / "a file" / "below").string()));
  C.OKClick();
  EXPECT_EQ(C.Action(), bckSelect);
  EXPECT_EQ(C.Book->currentWidget(), C.tsSynchronise);
  EXPECT_FALSE(C.tmSync->isActive());
  // An empty field asks for the folder first; cancelling that changes nothing.
  int asked = 0;
  C.ChooseSyncFolder = [&asked](const std::u16string &) {
    ++asked;
    return std::u16string();
  };
  C.eSyncPath->clear();
  C.OKClick();
  // One question per OK: a cancelled chooser does not ask again.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(C.Book->currentWidget(), C.tsSynchronise);
  EXPECT_TRUE(Boxes->Texts.empty());
}

// Runs Qt's events until Done or 30 seconds passed.
bool PumpUntil(const std::function<bool()> &Done) {
  // Done runs on each pass, so it may also drive the work, as the two-centre test does with its
  // ticks. It is asked once more at the end, so a timeout returns false unless the condition has
  // just come true.
  QElapsedTimer t;
  t.start();
  while (!Done() && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return Done();
}

TEST_F(CentreSyncTest, TwoCentresRunTheThreeStepsToTheirFinalPagesAndClosingRemovesTheFiles) {
  fs::create_directories(Shared);
  auto a = std::make_unique<TBackupCentre>(kCentreModeSynchronise, nullptr);
  auto b = std::make_unique<TBackupCentre>(kCentreModeSynchronise, nullptr);
  a->User = Work;
  for (TBackupCentre *c : {a.get(), b.get()}) {
    c->eSyncPath->setText(QString::fromStdString(Shared.string()));
    // The two share this process's accounts: their messages only.
    c->cbSyncAccount->setChecked(false);
    c->OKClick();
    ASSERT_EQ(c->Action(), bckSyncWait1);
  }
  // The two tick in turn because each has to see the other's signal file change between its own
  // ticks. Five rounds are the limit; the loop stops as soon as both have found each other.
  for (int t = 0; t < 5 && !(a->Sync()->PartnerFound() && b->Sync()->PartnerFound()); ++t) {
    a->SyncTick();
    b->SyncTick();
  }
  ASSERT_TRUE(a->Sync()->PartnerFound() && b->Sync()->PartnerFound());
  a->OKClick();
  b->OKClick();
  // Work is ticked on this side's account page; its OK starts step 1.
  a->OKClick();
  EXPECT_EQ(a->Action(), bckSync1);
  EXPECT_EQ(a->Book->currentWidget(), a->tsProgress);
  // bckSelect counts as finished too, so a run that fell back to the start page ends the wait at
  // once instead of after 30 seconds. The checks below then reject it.
  const auto finished = [](TBackupCentre &C) { return C.Action() == bckWaitFinish || C.Action() == bckSelect; };
  ASSERT_TRUE(PumpUntil([&] {
    // Ticks by hand only on a side without a worker; while one runs, its reports arrive through
    // the pumped events. The second centre gets no further OK and goes on by its ticks alone.
    if (!a->Running()) a->SyncTick();
    if (!b->Running()) b->SyncTick();
    return finished(*a) && finished(*b);
  }));
  for (TBackupCentre *c : {a.get(), b.get()}) {
    EXPECT_EQ(c->Action(), bckWaitFinish);
    EXPECT_EQ(c->lProgressTitle->text().toStdU16String(), GetLngString(1176));
  }
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(Boxes->Texts.empty()) << Utf16ToUtf8(Boxes->Texts.front());
  std::size_t dataFiles = 0;
  // rfind from position 0 tests for a prefix, so .PL1 adds one and .bsn adds nothing.
  for (const auto &e : fs::directory_iterator(Shared)) dataFiles += e.path().extension().string().rfind(".PL", 0) == 0;
  EXPECT_EQ(dataFiles, 4u);
  // The data files outlast the final pages and go when the centres are destroyed.
  a.reset();
  b.reset();
  EXPECT_TRUE(fs::is_empty(Shared));
}

// A suite name of its own lets the screenshot test below run this one case by name; the DISABLED_
// prefix keeps it out of ordinary runs.
class CentreSyncShot : public CentreSyncTest {};

// Shows the waiting page with a partner found and grabs it into PELLAM_SHOT_DIR.
TEST_F(CentreSyncShot, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  TBackupCentre &C = Open();
  C.move(20, 20);
  C.show();
  PumpQtEvents(300);
  ToPartnerFound(C);
  ASSERT_TRUE(C.Sync()->PartnerFound());
  PumpQtEvents(800);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  // The whole screen is grabbed and cut to the frame, so the picture shows what was really drawn,
  // window frame included.
  const QImage shot = screen.copy(C.frameGeometry());
  ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath("sync_waiting.png"), "PNG"));
  // The page as drawn: more than the background's colour.
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 4)
    for (int x = 0; x < shot.width(); x += 4) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 3u);
  // Confirmed: the account page with the accounts.
  C.OKClick();
  PumpQtEvents(800);
  const QImage accounts = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(C.frameGeometry());
  ASSERT_TRUE(accounts.save(QDir(QString::fromLocal8Bit(dir)).filePath("sync_accounts.png"), "PNG"));
  C.hide();
}

TEST(CentreSyncScreenshot, TheWaitingPageWithBothNumbersIsOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir dir("sync-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("CentreSyncShot.DISABLED_ShowAndGrab", dir.Path(), 1024, 768));
  const QImage shot(QString::fromStdString(dir.Path() + "/sync_waiting.png"));
  // A missing or unreadable picture loads as a null image of width 0, so the size checks catch
  // that as well.
  EXPECT_GE(shot.width(), 400);
  EXPECT_GE(shot.height(), 300);
  // The value is a path prefix: /tmp/x gives /tmp/x-sync.png and /tmp/x-sync-accounts.png. The
  // copies are made here, while the temporary folder still exists.
  if (const char *keep = std::getenv("PELLAM_KEEP_SCREENSHOT")) {
    shot.save(QString::fromLocal8Bit(keep) + "-sync.png", "PNG");
    QImage(QString::fromStdString(dir.Path() + "/sync_accounts.png"))
        .save(QString::fromLocal8Bit(keep) + "-sync-accounts.png", "PNG");
  }
}

}  // namespace
