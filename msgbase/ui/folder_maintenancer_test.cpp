// The maintenance window over a real enciphered base: the folders of the
// accounts in its tree, and a run that purges by the folder's age limit and
// compacts away the deleted messages, keeping the others byte for byte.

#include "msgbase/ui/folder_maintenancer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "model/account_test_support.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "model/message_record.h"
#include "msgbase/base_test_support.h"
#include "msgbase/folder_actions.h"
#include "msgbase/unix_msg_base.h"
#include "tests/support/folder_store_env.h"

namespace {

constexpr std::uint32_t kNow = 2100000000;  // the window's clock, years from any real "now"
constexpr std::uint32_t kDay = 86400;

class FolderMaintenancerTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    InitializeFldActions();
    fUser = AddWithStdFolders(u"Work");
    fUser->SetOKPassword(true);
    fInbox = fUser->Inbox;
    // A fatal failure in SetUp makes Google Test skip the test body, so the tests below use fInbox
    // without checking it again.
    ASSERT_NE(fInbox, nullptr);
  }
  void TearDown() override {
    FinalizeFldActions();
    InstallUnixFolderStore();
    AccountFixture::TearDown();
  }
  // Stores a message received Days days before kNow; answers its bytes.
  std::string Store(int N, std::uint32_t Days, std::uint32_t Flags) {
    // The body ends in the bytes 01 and FF, so comparing whole messages also covers bytes that are
    // not plain text.
    const std::string m = "From: a" + std::to_string(N) + "@example.test\r\nSubject: m" + std::to_string(N) +
                          "\r\nMessage-ID: <" + std::to_string(N) + "@gen>\r\n\r\nbody " + std::to_string(N) +
                          "\r\n\x01\xff\r\n";
    TUnixMsgBase mb(fInbox);
    EXPECT_TRUE(mb.BeginWrite());
    TMemoryStream s(m);
    s.Seek(0, soBeginning);
    // The received time is counted back from kNow: 100 days gives 2100000000 - 100 * 86400 =
    // 2091360000.
    EXPECT_GE(mb.StoreMsgExMemo(&s, "", Flags, 0, u"", nullptr, {}, kNow - Days * kDay), 0);
    mb.EndWrite();
    return m;
  }
  std::vector<std::string> Stored() { return StoredMessagesOf(fInbox); }
  // Until the window has taken the end of its run (RunFinished).
  static void WaitForRun(TFolderMaintenancer &W) {
    bool ended = false;
    QObject::connect(&W, &TFolderMaintenancer::RunFinished, &W, [&ended] { ended = true; });
    // Events have to be handled here for the window to take the end of its run. The 20 second
    // limit turns a run that never ends into a failed expectation instead of a hanging test.
    QElapsedTimer t;
    t.start();
    while (!ended && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(ended);
  }
  TUser *fUser = nullptr;
  TMailFolder *fInbox = nullptr;
};

TEST_F(FolderMaintenancerTest, TheTreeTicksTheFoldersGivenAndAnswersThemInTreeOrder) {
  TFolderMaintenancer w;
  TMailFolder *sent = fUser->SentBox;
  w.SetFolders({sent, fInbox});
  // The expected order is read from the account's own folder list, while SetFolders got sent
  // before inbox; the test thus holds whichever of the two comes first in the tree.
  std::vector<TMailFolder *> inTreeOrder;
  for (int i = 0; i < fUser->Folders->Count(); ++i)
    if (TMailFolder *F = fUser->Folders->GetSubfolder(i); F == sent || F == fInbox) inTreeOrder.push_back(F);
  ASSERT_EQ(inTreeOrder.size(), 2u);
  EXPECT_EQ(w.GetFolderList(), inTreeOrder);
  w.SetupForAction({});
  EXPECT_TRUE(w.GetFolderList().empty());
  EXPECT_TRUE(w.bStart->isHidden());
  EXPECT_FALSE(w.cbNoModality->isHidden());
}

TEST_F(FolderMaintenancerTest, PurgesByTheFoldersAgeLimitAndCompactsKeepingTheOthersByteForByte) {
  fInbox->SetBool(fldv::PurgeDays, true);
  fInbox->SetInt(fldv::MaxDays, 30);
  std::vector<std::string> kept;
  Store(0, 100, mmflag::Read);                // too old: purged
  Store(1, 50, mmflag::Read | mmflag::Deleted);
  kept.push_back(Store(2, 40, mmflag::Read | mmflag::Parked));  // parked: never purged
  kept.push_back(Store(3, 10, mmflag::Read));
  Store(4, 5, mmflag::Deleted);
  kept.push_back(Store(5, 1, 0));
  // The count includes the two messages marked Deleted, so the final comparison with kept can hold
  // only if compaction took them out; marking alone would not do.
  ASSERT_EQ(Stored().size(), 6u);

  TFolderMaintenancer w;
  // Ages must be counted from the kNow that Store used. With a limit of 30 days, message 0 at 100
  // days is over it and message 3 at 10 days is under it.
  w.Clock = [] { return kNow; };
  w.SetupMainShow({fInbox});
  // The boxes are set before show(), because the run prepared by SetupMainShow starts once the
  // window appears.
  w.cbPurge->setChecked(true);
  w.cbCompress->setChecked(true);
  w.show();
  QApplication::processEvents();
  WaitForRun(w);
  ASSERT_FALSE(w.Running());
  EXPECT_EQ(w.RunTotal(), 2);
  EXPECT_EQ(w.RunProcessed(), 2);
  EXPECT_EQ(Stored(), kept);
}

TEST_F(FolderMaintenancerTest, NothingStartsWithoutAFolderOrAnOperation) {
  Store(1, 1, mmflag::Deleted);
  TFolderMaintenancer w;
  EXPECT_FALSE(w.Start());
  w.SetFolders({fInbox});
  w.cbCompress->setChecked(false);
  EXPECT_FALSE(w.Start());
  EXPECT_FALSE(w.lbStatus->text().isEmpty());
  EXPECT_EQ(Stored().size(), 1u);
}

// A duplicate removal that waits until the test lets it go, and counts its runs.
struct TGate {
  std::mutex Lock;
  std::condition_variable Changed;
  int Entered = 0;
  bool Open = false;
};
class TGatedAction : public TFolderAction {
public:
  TGatedAction(TMailFolder *F, TGate &G) : TFolderAction(F), fGate(G) {}
  void Execute() override {
    std::unique_lock<std::mutex> l(fGate.Lock);
    ++fGate.Entered;
    fGate.Changed.notify_all();
    // The wait gives up the lock while it blocks, so the test can read Entered and set Open; the
    // condition also lets through an action that arrives after the gate was opened.
    fGate.Changed.wait(l, [this] { return fGate.Open; });
  }

private:
  // The gate must outlive the action, so the test declares it before the window, whose destructor
  // waits for a run still going.
  TGate &fGate;
};

TEST_F(FolderMaintenancerTest, CancelStopsTheRunAfterTheFolderAtHandAndClosesTheWindow) {
  TGate gate;
  RegisterFolderAction("undupe", MakeFolderActionHandler(
                                     [&gate](TMailFolder *F) { return std::make_unique<TGatedAction>(F, gate); }, 10));
  TFolderMaintenancer w;
  w.SetFolders({fInbox, fUser->SentBox, fUser->Trash});
  w.cbCompress->setChecked(false);
  w.cbKillDupes->setChecked(true);
  w.show();
  ASSERT_TRUE(w.Start());
  {
    std::unique_lock<std::mutex> l(gate.Lock);
    ASSERT_TRUE(gate.Changed.wait_for(l, std::chrono::seconds(20), [&] { return gate.Entered == 1; }));
  }
  // Cancel while the first folder is at work: the window stays until it ends.
  w.bCancel->click();
  EXPECT_TRUE(w.isVisible());
  {
    std::lock_guard<std::mutex> l(gate.Lock);
    // Set under the lock so that the worker cannot check Open, miss this change and then sleep
    // through the notification.
    gate.Open = true;
  }
  gate.Changed.notify_all();
  WaitForRun(w);
  // Three folders times one operation give a total of 3, but only the first action was entered and
  // ended; the two others never began.
  EXPECT_EQ(gate.Entered, 1);
  EXPECT_EQ(w.RunTotal(), 3);
  EXPECT_EQ(w.RunProcessed(), 1);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), QDialog::Rejected);
}

}  // namespace
