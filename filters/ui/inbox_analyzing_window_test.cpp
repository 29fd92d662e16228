/*
 * Drives the analyzing dialog against real folders on disk, without exec(): the tests show it and
 * pump the event loop themselves until it reports a result. The fixture builds one account with an
 * Inbox and a Sent folder, which the tests fill through the message base.
 */
#include "filters/ui/inbox_analyzing_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include <chrono>
#include <thread>

#include "foundation/file_streams.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "msgbase/base_test_support.h"
#include "msgbase/folder_actions.h"
#include "msgbase/unix_msg_base.h"

namespace {

constexpr std::int32_t kDirValue = 209;  // a folder's own directory

class AnalyzingAccountsTest : public MsgBaseFolderTest {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    InitializeFldActions();
    // Each folder gets its own directory under the test directory, created before the folder is
    // pointed at it.
    for (auto [f, name] : {std::pair{&Inbox, "inbox"}, std::pair{&Sent, "sent"}}) {
      *f = std::make_unique<TMailFolder>();
      (*f)->AfterConstruction();
      std::filesystem::create_directories(fDir + name);
      (*f)->TDataContainer::SetWStr(kDirValue, Utf8ToUtf16(fDir + name + "/"));
    }
    User.AfterConstruction();
    User.SetName(u"Home");
    User.Inbox = Inbox.get();
    User.SentBox = Sent.get();
    User.SetOKPassword(true);
    TAccountSettings(User).SetFromAddr(u"me@home.test");
  }
  // User is a fixture member and outlives this call, so its folder pointers are cleared before the
  // folders are freed.
  void TearDown() override {
    User.Inbox = User.SentBox = nullptr;
    Inbox.reset();
    Sent.reset();
    FinalizeFldActions();
    MsgBaseFolderTest::TearDown();
  }
  // Appends N identical messages stamped with the current time. A failed ASSERT leaves only this
  // helper, not the calling test.
  void Store(TMailFolder *F, int N, const std::string &From, const std::string &To) {
    TUnixMsgBase mb(F);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < N; ++i) {
      std::string t = "From: " + From + "\r\nTo: " + To + "\r\nSubject: s\r\n\r\nbody\r\n";
      TMemoryStream s(t);
      s.Seek(0, soBeginning);
      ASSERT_GE(mb.StoreMsgExMemo(&s, "", 0, 0, u"", nullptr, {}, static_cast<std::uint32_t>(UnixTimeNow())), 0);
    }
    mb.EndWrite();
  }
  // Pumps events, since the dialog's timer fires only then. Gives up after 2000 rounds of 5 ms,
  // about 10 seconds, and answers the condition's final state.
  static bool WaitFor(const std::function<bool()> &Done) {
    for (int i = 0; i < 2000 && !Done(); ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Done();
  }
  std::unique_ptr<TMailFolder> Inbox, Sent;
  TUser User;
};

TEST_F(AnalyzingAccountsTest, WalksEachFolderThenClosesWithTheRows) {
  Store(Inbox.get(), 21, "news@shop.test", "me@home.test");
  Store(Inbox.get(), 21, "other@shop.test", "me@home.test");
  Store(Sent.get(), 2, "me@home.test", "news@shop.test");
  TInboxAnalysisSettings settings;
  TAnalyzing_Accs w({&User}, settings, NowLocal());
  // Rejected is 0 and Accepted is 1, so -1 stands for a dialog that is still open.
  int result = -1;
  QObject::connect(&w, &QDialog::finished, [&](int R) { result = R; });
  QStringList labels;
  QObject::connect(w.Meter(), &QProgressBar::valueChanged, [&] { labels << w.AccountsLabel()->text(); });
  w.show();
  // The first folder is named during show() itself, before any tick.
  EXPECT_TRUE(w.AccountsLabel()->text().startsWith("Analyzing account: Home")) << w.AccountsLabel()->text().toStdString();
  ASSERT_TRUE(WaitFor([&] { return result >= 0; }));
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(w.Meter()->value(), 100);
  // The 42 received messages come from two senders and give two rows; the two sent ones add no
  // row.
  ASSERT_EQ(w.Run().Rows().size(), 2u);
  EXPECT_EQ(w.Run().Rows()[0].Address, u"news@shop.test");
  EXPECT_EQ(w.Run().Rows()[1].Address, u"other@shop.test");
}

TEST_F(AnalyzingAccountsTest, WithoutAUsableAccountItClosesAtOnce) {
  // Leaves the run with nothing to walk, so the dialog must accept from its first showing.
  User.SetOKPassword(false);
  TInboxAnalysisSettings settings;
  TAnalyzing_Accs w({&User}, settings, NowLocal());
  int result = -1;
  QObject::connect(&w, &QDialog::finished, [&](int R) { result = R; });
  w.show();
  ASSERT_TRUE(WaitFor([&] { return result >= 0; }));
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_TRUE(w.Run().Rows().empty());
}

}  // namespace
