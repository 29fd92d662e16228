// An account's properties changed in its window decide its mail checks
// against a private Dovecot (tests/peers/dovecot.sh on 127.0.0.1): the
// program's check timer reads the interval of 90 seconds the window stored
// (as -90) and fetches only once 90 seconds have passed, and "Leave messages
// on server", chosen in the window for an account that deleted what it
// fetched, leaves every fetched message on the server.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QSpinBox>

#include "config/config_db.h"
#include "config/workplace_settings.h"
#include "dialogs/ui/user_dialog.h"
#include "mainwindow/main_timers.h"
#include "model/accounts_list.h"
#include "net/pop3/pop3_test_support.h"
#include "tests/support/recording_boxes.h"

namespace {

using namespace pop3_test;

class AccountPropertiesFetch : public Pop3Test {
protected:
  void SetUp() override {
    Pop3Test::SetUp();
    // The account list the window stores goes into the test's folder.
    fSavedWorkingDirectory = WorkplaceSectionHooks().WorkingDirectory;
    const std::u16string work = Utf8ToUtf16(fDir);
    WorkplaceSectionHooks().WorkingDirectory = [work] { return work; };
    AccountFilesServices().WorkingDir = [work] { return work; };
    // So does the window's size in the configuration database.
    SetConfigDBFileNameForTest(work + u"CONFIG.CDB");
    SetMessageBoxPresenter(fBoxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    FreeConfigDB();
    SetConfigDBFileNameForTest(u"");
    WorkplaceSectionHooks().WorkingDirectory = fSavedWorkingDirectory;
    Pop3Test::TearDown();
  }
  std::shared_ptr<TRecordingBoxes> fBoxes = std::make_shared<TRecordingBoxes>();
  decltype(TWorkplaceSectionHooks::WorkingDirectory) fSavedWorkingDirectory;
};

std::string Message(int I) {
  return "From: Sender <s@example.org>\nTo: tester@example.org\nSubject: message " + std::to_string(I) +
         "\nMessage-ID: <kept" + std::to_string(I) + "@example.org>\n\nbody " + std::to_string(I) + "\n";
}

TEST_F(AccountPropertiesFetch, TheIntervalAndLeaveOnServerSetInTheWindowDecideTheCheck) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  for (int I = 0; I < 2; ++I) ASSERT_EQ(Peer.Save(Message(I)), 0);
  TAccountSettings A(*U);
  A.SetAuthMethod(pamApop);
  A.Set_DelMessages(true);
  A.Set_AutoCheck(false);
  A.SetAutoCheck(10);
  UsePort(Peer.Pop3Port, 0);
  {
    TUserDialog d(U);
    d.cbLeave->setChecked(true);
    d.cbAutoCheck->setChecked(true);
    d.eCheck->setValue(90);
    d.cbPeriodTime->setCurrentIndex(1);  // seconds
    d.bOK->click();
    ASSERT_EQ(d.LastRefusal.Problem, aepNone) << Utf16ToUtf8(d.LastRefusal.Text);
  }
  EXPECT_EQ(A.GetAutoCheck(), -90);
  EXPECT_FALSE(A.Get_DelMessages());

  // The check timer over the stored values, its clock passed in.
  const double last = 46000.5, second = 1.0 / 86400.0;
  double now = last;
  int fetches = 0;
  TCheckTimerHooks h;
  h.Now = [&] { return now; };
  h.Ticks = [] { return std::uint64_t{0}; };
  h.Accounts = [this] { return std::vector<TUser *>{U}; };
  h.StateOf = [](TUser *User) {
    TAccountSettings s(*User);
    TAutoCheckAccount a;
    a.Value = s.GetAutoCheck();
    a.Switch = s.Get_AutoCheck();
    a.LastFetch = User->LastFetch;
    return a;
  };
  h.StoreModified = [](TUser *) {};
  h.Fetch = [&](TUser *User) {
    ++fetches;
    User->LastFetch = now;
    auto T = Run();
    EXPECT_TRUE(Log.Ended);
    EXPECT_FALSE(T->Error) << EventDump();
  };
  U->LastFetch = last;
  TCheckTimer timer(h);
  now = last + 80 * second;
  EXPECT_EQ(timer.Tick(), TCheckTimer::kSecondsInterval);
  EXPECT_EQ(fetches, 0);
  now = last + 91 * second;
  timer.Tick();
  ASSERT_EQ(fetches, 1);
  EXPECT_EQ(Payloads(Inbox).size(), 2u);
  // Left on the server.
  EXPECT_NE(Peer.InboxStatus().find("messages=2"), std::string::npos) << Peer.InboxStatus();
}

}  // namespace
