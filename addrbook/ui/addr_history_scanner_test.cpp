// The address history's set-up wizard over real message bases of an account
// and a history in a test folder.

#include "addrbook/ui/addr_history_scanner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <algorithm>

#include "addrbook/addr_history_scan_test_support.h"
#include "addrbook/mail_history.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/messages.h"
#include "model/accounts_list.h"
#include "tests/support/recording_boxes.h"

namespace {

class AddrHistoryScannerTest : public AddrHistoryBaseTest {
protected:
  void SetUp() override {
    AddrHistoryBaseTest::SetUp();
    const std::u16string dir = Utf8ToUtf16(fDir);
    // The hook copies dir because it is called after SetUp has returned. TearDown clears it, so no
    // later test sees this folder. The directory is decided before the history is made anew below.
    WorkplaceSectionHooks().WorkingDirectory = [dir] { return dir; };
    DecideWorkDir({u"--workdir=" + dir});
    RecreateMailHistory();
    SetMessageBoxPresenter(fBoxes);
    U->SetOKPassword(true);
    // The list holds a plain pointer to the account, so TearDown has to take it out before the
    // base class cleans up.
    UsersList().push_back(U.get());
    A = NewFolder(u"a");
    Store(A, {"From: Ann <ann@example.org>\r\nTo: me@example.org\r\n",
              "From: me@example.org\r\nTo: Bob <bob@example.org>\r\n"});
    // The wizard writes its options into the global settings. This copy puts them back in
    // TearDown, so the tests don't influence one another.
    fSaved = WorkplaceSettings();
  }
  void TearDown() override {
    FinalizeMailHistory();
    std::erase(UsersList(), U.get());
    WorkplaceSettings() = fSaved;
    SetMessageBoxPresenter(nullptr);
    WorkplaceSectionHooks().WorkingDirectory = nullptr;
    AddrHistoryBaseTest::TearDown();
  }
  // The scan thread reports through the event queue, so waiting has to keep processing events.
  // Gives up with false after 10 seconds instead of hanging.
  static bool PumpUntil(const std::function<bool()> &Done) {
    QElapsedTimer t;
    t.start();
    while (!Done()) {
      if (t.elapsed() > 10000) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      // Without a running event loop processEvents leaves deferred deletes alone. They are sent
      // explicitly, or a wizard that deletes itself on close would never go.
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
  }
  // Sorted, so that the comparisons don't depend on the order in which the scan added the entries.
  std::vector<std::u16string> Entries() {
    std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
    std::vector<std::u16string> out;
    for (TMailHistoryItem *E : GetMailHistory()->GetAddrList()) out.push_back(E->EMail());
    std::sort(out.begin(), out.end());
    return out;
  }
  static QTreeWidgetItem *ItemOf(QTreeWidget *T, const QString &Name) {
    const auto found = T->findItems(Name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }

  std::shared_ptr<TRecordingBoxes> fBoxes = std::make_shared<TRecordingBoxes>();
  TWorkplaceSettings fSaved;
  TMailFolder *A = nullptr;
};

TEST_F(AddrHistoryScannerTest, TheWholeWayStoresTheCorrespondentsTheOptionsAndTheAccounts) {
  // Set beforehand, so that the check for false at the end proves that finishing the wizard clears
  // it.
  WorkplaceSettings().AddressHistoryInvite = true;
  auto W = std::unique_ptr<TAddrHistoryScanner>(TBasicForm::CreateForm<TAddrHistoryScanner>());
  W->show();
  // The two options get opposite values, so that mixing them up on the way to the settings would
  // show.
  W->cbFromIn->setChecked(true);
  W->cbFromOUt->setChecked(false);
  W->bNext->click();
  ASSERT_EQ(W->Page(), TAddrHistoryScanner::pgFolders);
  ASSERT_NE(ItemOf(W->xtFolders, QStringLiteral("a")), nullptr);
  EXPECT_EQ(ItemOf(W->xtFolders, QStringLiteral("a"))->checkState(0), Qt::Checked);
  // An account may have no trash folder. Where there is one it starts unchecked, unlike the
  // ordinary folder.
  if (U->Trash) {
    QTreeWidgetItem *trash = ItemOf(W->xtFolders, QString::fromStdU16String(U->Trash->Name()));
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->checkState(0), Qt::Unchecked);
  }
  W->bNext->click();
  EXPECT_EQ(W->Page(), TAddrHistoryScanner::pgProgress);
  ASSERT_TRUE(PumpUntil([&] { return W->Page() == TAddrHistoryScanner::pgResults; }));
  // The leading space keeps a count such as 13 from matching.
  EXPECT_TRUE(W->lbFinish->text().contains(QStringLiteral(" 3 correspondents"))) << W->lbFinish->text().toStdString();
  // Without the limit every correspondent is tracked.
  W->cbTrackLimit->setChecked(false);
  // Called directly, so the test needn't wait for the label timer.
  W->UpdateAddCount();
  EXPECT_EQ(W->lbAddCount->text().toStdU16String(), GetLngString(2830));
  W->bNext->click();
  ASSERT_EQ(W->Page(), TAddrHistoryScanner::pgFinish);
  EXPECT_EQ(W->bNext->text().toStdU16String(), GetLngString(2834));
  ASSERT_EQ(W->lUsers->count(), 1);
  // The unchecked account has to end with its AddressHistory flag off, which the last check reads.
  W->lUsers->item(0)->setCheckState(Qt::Unchecked);
  W->bNext->click();
  EXPECT_EQ(W->result(), QDialog::Accepted);
  EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"ann@example.org", u"bob@example.org", u"me@example.org"}));
  EXPECT_TRUE(WorkplaceSettings().AddressHistoryTrackIn);
  EXPECT_FALSE(WorkplaceSettings().AddressHistoryTrackOut);
  EXPECT_FALSE(WorkplaceSettings().AddressHistoryInvite);
  EXPECT_FALSE(U->GetBool(accv::AddressHistory));
}

TEST_F(AddrHistoryScannerTest, WithoutTheScanTheFirstPageLeadsToTheAccounts) {
  auto W = std::unique_ptr<TAddrHistoryScanner>(TBasicForm::CreateForm<TAddrHistoryScanner>());
  // With no scan the folder, IMAP, progress and result pages are passed over in both directions:
  // Next goes to the accounts, Back to the first page.
  W->cbScanNow->setChecked(false);
  W->bNext->click();
  EXPECT_EQ(W->Page(), TAddrHistoryScanner::pgFinish);
  W->bBack->click();
  EXPECT_EQ(W->Page(), TAddrHistoryScanner::pgGeneral);
  EXPECT_FALSE(W->bBack->isEnabled());
  EXPECT_EQ(W->bNext->text().toStdU16String(), GetLngString(2718));
}

TEST_F(AddrHistoryScannerTest, CancelOnTheStopQuestionKeepsTheScanAndOkEndsIt) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    auto *W = TBasicForm::CreateForm<TAddrHistoryScanner>(nullptr, true, true);
    // The wizard deletes itself once closed. The guarded pointer turns null then, which the end of
    // the loop waits for in both rounds.
    W->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TAddrHistoryScanner> alive(W);
    W->show();
    ASSERT_EQ(W->Page(), TAddrHistoryScanner::pgFolders);
    W->bNext->click();
    ASSERT_TRUE(W->Scanning());
    fBoxes->Texts.clear();
    fBoxes->Answers = {stop ? 1 : 2};  // OK, Cancel
    W->close();
    ASSERT_EQ(fBoxes->Texts.size(), 1u);
    EXPECT_EQ(fBoxes->Texts[0], GetLngString(2827));
    if (!stop) {
      ASSERT_TRUE(alive);
      EXPECT_TRUE(W->isVisible());
      ASSERT_TRUE(PumpUntil([&] { return W->Page() == TAddrHistoryScanner::pgResults; }));
      // The scan-only wizard ends with its results.
      W->bNext->click();
      EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"ann@example.org", u"bob@example.org", u"me@example.org"}));
      // The click on Next may already have closed the wizard, so it is reached only through the
      // guard.
      if (alive) W->close();
    }
    ASSERT_TRUE(PumpUntil([&] { return alive.isNull(); }));
  }
}

TEST_F(AddrHistoryScannerTest, BackFromTheResultsAsksBeforeTheyAreDropped) {
  auto W = std::unique_ptr<TAddrHistoryScanner>(TBasicForm::CreateForm<TAddrHistoryScanner>(nullptr, true, true));
  W->bNext->click();
  ASSERT_TRUE(PumpUntil([&] { return W->Page() == TAddrHistoryScanner::pgResults; }));
  // The answers are used up in order: the first Back is cancelled and stays on the results, the
  // second is confirmed, goes to the folders and drops the results. The question is therefore
  // recorded twice.
  fBoxes->Answers = {2, 1};  // Cancel, then OK
  W->bBack->click();
  EXPECT_EQ(W->Page(), TAddrHistoryScanner::pgResults);
  W->bBack->click();
  EXPECT_EQ(W->Page(), TAddrHistoryScanner::pgFolders);
  EXPECT_EQ(W->ScanResults(), nullptr);
  EXPECT_EQ(fBoxes->Texts, (std::vector<std::u16string>{GetLngString(2839), GetLngString(2839)}));
}

}  // namespace
