/*
 * Drives a banner dialog that runs one IMAP folder task and closes with that task's outcome. The
 * Dovecot cases hand the banner a real create task and compare its result with the server's own
 * mailbox list; the others need no server. The last case plays the task's part by calling the
 * updater directly, and its checks of the window follow ProcessEvents because the reports arrive
 * as posted events.
 */
#include "imap/ui/imap_banner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include "imap/imap_folder_ops.h"
#include "imap/imap_folder_test_support.h"

namespace {

using namespace imap_folder_test;

class ImapBannerDovecot : public ImapFolderListDovecot {
protected:
  // The server and the account, whose online task is the fixture's.
  void StartAccount() {
    Start({"slash"});
    User->OnlineTask = std::move(Online);
  }
  bool Listed(const std::string &Name) { return List(false).count(Name) > 0; }
  std::set<std::string> List(bool Subscribed) {
    std::string Out;
    std::vector<std::string> Args = {"mailbox", "list"};
    if (Subscribed) Args.push_back("-s");
    Doveadm(Args, &Out);
    return Lines(Out);
  }
};

// Five rounds, so that an event posted while another is being handled also gets its turn.
void ProcessEvents() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace

// Exists is made up front, so both rows with that name meet a CREATE the server refuses. With
// MayExist set this ends in success and CreatedName is filled; without it SetTask returns false
// and ErrorStr holds text. The folder is on the server in either case.
TEST_F(ImapBannerDovecot, CreatingAFolderClosesWithOK) {
  StartAccount();
  ASSERT_TRUE(Doveadm({"mailbox", "create", "Exists"}));
  struct Case {
    const char16_t *Name;
    bool MayExist;
    bool Subscribe;
    bool Result;
    bool Error;
    const char *Listed;
  } cases[] = {
      {u"Fresh", false, true, true, false, "Fresh"},
      // NO to the CREATE, then the listing shows the folder: success, no error.
      {u"Exists", true, true, true, false, "Exists"},
      // Refused and not listed as made by us: the banner closes with Cancel.
      {u"Exists", false, false, false, true, "Exists"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    TDataContainer Data;
    TImapBanner B;
    B.Data = &Data;
    auto *T = new TImapCreateFolderTask(c.Name, c.Subscribe, u"");
    if (c.MayExist) T->SetBool(opsv::MayExist, true);
    EXPECT_EQ(B.SetTask(User, T, nullptr), c.Result);
    EXPECT_EQ(B.Error, c.Error);
    EXPECT_EQ(B.ErrorStr.empty(), !c.Error);
    if (!c.Error) {
      EXPECT_EQ(Data.GetWStr(opsv::CreatedName), c.Name);
    }
    EXPECT_TRUE(Listed(c.Listed));
  }
}

// The zero timer is set before SetTask, so the key arrives while that call is waiting on the task.
// SetTask then returns false, yet the folder still turns up on the server.
TEST_F(ImapBannerDovecot, EscCancelsWhileTheTaskGoesOn) {
  StartAccount();
  TImapBanner B;
  QTimer::singleShot(0, &B, [&B] {
    QKeyEvent K(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&B, &K);
  });
  EXPECT_FALSE(B.SetTask(User, new TImapCreateFolderTask(u"Later", true, u""), nullptr));
  EXPECT_EQ(B.Updater(), nullptr) << "closing detaches the banner";
  EXPECT_TRUE(WaitUntil([this] { return Listed("Later"); }));
}

TEST(ImapBanner, WithoutAnOnlineTaskTheTaskIsDropped) {
  TImapBanner B;
  EXPECT_FALSE(B.SetTask(nullptr, new TProtocolCmdTask, nullptr));
}

// What the updater posts and how the banner takes it, report by report.
TEST(ImapBanner, ReportsReachTheWindow) {
  TImapBanner B;
  TDataContainer Data;
  B.Data = &Data;
  auto *Up = new TImapBannerUpdater;
  Up->IncUse();
  Up->SetBanner(&B);
  // The index decides the route: texts under 1232 join in the caption with a carriage return
  // between them, 1336 lands in Data, and 777 stays in the updater.
  Up->UpdateStr(nullptr, 1232, u"Connecting");
  Up->UpdateStr(nullptr, 1232, u"Creating");
  Up->UpdateStr(nullptr, 1232, u"Subscribing");
  Up->UpdateStr(nullptr, 1336, u"Parent");
  Up->UpdateStr(nullptr, 777, u"not shown");
  Up->PostError(nullptr, kSubscribeRefusedCode, u"SUBSCRIBE refused");
  ProcessEvents();
  EXPECT_EQ(B.lbCaption->text(), QStringLiteral("Connecting\rCreating\rSubscribing"));
  EXPECT_EQ(Data.GetWStr(1336), u"Parent");
  EXPECT_EQ(Data.GetWStr(777), u"");
  EXPECT_EQ(Up->GetWStr(777), u"not shown") << "the updater keeps what it heard";
  EXPECT_FALSE(B.Error) << "a refused subscription is no failure";
  Up->PostError(nullptr, -1009, u"NO exists");
  ProcessEvents();
  EXPECT_TRUE(B.Error);
  EXPECT_EQ(B.ErrorStr, u"NO exists");
  // After an error a created name still counts as success.
  Up->UpdateStr(nullptr, 1343, u"Parent/Child");
  Up->TaskFinished(nullptr);
  ProcessEvents();
  EXPECT_EQ(B.result(), QDialog::Accepted);
  Up->SetBanner(nullptr);
  Up->TaskFinished(nullptr);  // nobody listens: nothing happens
  ProcessEvents();
  Up->DecUse();
}
