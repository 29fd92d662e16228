/*
 * Checks the account list text in both directions and what the mail check action posts when it
 * fires. The fixture replaces the main window by a message target that copies each matching
 * request into Requests, so a test sets the values, calls Fire and then reads Requests. The action
 * registry and the MainWindow hook are shared by the whole test binary, which is why TearDown puts
 * both back.
 */
#include "organizer/check_mail_action.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/log_window_services.h"
#include "foundation/main_requests.h"
#include "model/account_test_support.h"
#include "model/check_send_request.h"
#include "platform/message_loop.h"

namespace {

class CheckMailActionTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // Other tests of the binary leave the registry with the do-nothing action alone.
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>(), TimeActionClass<TCheckMailAction>()});
    SetMainThread();
    fSavedMainWindow = LogWindowServices().MainWindow;
    fWindow = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      if (M.Msg == WM_MAIN_REQUEST && M.WParam == kRequestCheckSendAccounts)
        if (auto *R = dynamic_cast<TCheckSendActionMsg *>(M.Object.get())) {
          // The message owns the request, so a copy is kept for the test to read after the message
          // is gone.
          Requests.push_back(*R);
        }
      return 0;
    });
    // The lambda holds this, so TearDown has to replace it before the fixture is destroyed.
    LogWindowServices().MainWindow = [this] { return fWindow; };
  }
  void TearDown() override {
    // Messages still queued are delivered while their target window exists.
    ProcessMessages();
    LogWindowServices().MainWindow = fSavedMainWindow;
    DeallocateMessageTarget(fWindow);
    TimeActFinalizer();
    RegisterTimeActions({TimeActionClass<TZeroAction>()});
    AccountFixture::TearDown();
  }
  // Execute posts instead of calling the window, so the queue is run here; when Fire returns,
  // Requests is up to date.
  void Fire(TCheckMailAction &A) {
    bool stop = false;
    A.Execute(stop);
    EXPECT_FALSE(stop);
    ProcessMessages();
  }
  std::vector<TCheckSendActionMsg> Requests;
  HWND fWindow = 0;
  decltype(TLogWindowServices::MainWindow) fSavedMainWindow;
};

TEST(AccountListText, NamesWithSeparatorsAndEscapesComeBackWhole) {
  struct TCase {
    std::vector<std::u16string> Names;
    std::u16string Text;
  } cases[] = {
      {{u"Work", u"Home"}, u"Work|Home"},
      {{u"a|b", u"c\\d"}, u"a\\|b|c\\\\d"},
      {{u"ends\\"}, u"ends\\\\"},
      {{}, u""},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(AccountListText(c.Names), c.Text);
    EXPECT_EQ(ParseAccountListText(c.Text), c.Names) << std::string(c.Text.begin(), c.Text.end());
  }
}

TEST(AccountListText, ReadingTrimsNamesAndSkipsEmptyOnes) {
  EXPECT_EQ(ParseAccountListText(u" Work ||  | Home|"), (std::vector<std::u16string>{u"Work", u"Home"}));
  // A lone backslash at the end escapes nothing and is dropped.
  EXPECT_EQ(ParseAccountListText(u"Work\\"), (std::vector<std::u16string>{u"Work"}));
}

TEST_F(CheckMailActionTest, DefaultsCheckAndConnectButDoNotSend) {
  std::unique_ptr<TTimeAction> A = CreateTimeAction(2);
  ASSERT_TRUE(A);
  // Send and Users appear with nothing after the colon because Init does not set them.
  EXPECT_EQ(A->GetText(), u"Check:1;Send:;Users:;AutoConnect:1;AutoDisconnect:1");
}

TEST_F(CheckMailActionTest, AStoredActionNamesItsAccountsAfterAReload) {
  // The name holds both special characters, so it gets through the stored line only if escaping
  // and reading agree.
  TUser *odd = Add(u"a|b\\c");
  TUser *work = Add(u"Work");
  TCheckMailAction A;
  A.Init();
  A.SetBool(cmav::Send, true);
  A.SetWStr(cmav::Users, AccountListText({odd->Name(), work->Name()}));
  std::unique_ptr<TTimeAction> back = ReadTimeActionLine(TimeActionLine(A));
  ASSERT_TRUE(back);
  auto *reloaded = dynamic_cast<TCheckMailAction *>(back.get());
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(AccountsOfListText(reloaded->GetWStr(cmav::Users)), (std::vector<TUser *>{odd, work}));

  Fire(*reloaded);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Users, (std::vector<TUser *>{odd, work}));
  EXPECT_TRUE(Requests[0].Check);
  EXPECT_TRUE(Requests[0].Send);
  EXPECT_TRUE(Requests[0].Connect);
  EXPECT_TRUE(Requests[0].Disconnect);
}

TEST_F(CheckMailActionTest, AccountsThatNoLongerExistAreDropped) {
  TUser *work = Add(u"Work");
  TCheckMailAction A;
  A.Init();
  A.SetWStr(cmav::Users, AccountListText({u"Gone", u"Work"}));
  Fire(A);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Users, (std::vector<TUser *>{work}));

  // The earlier request is removed so that an empty Requests proves the second firing posted
  // nothing.
  Requests.clear();
  A.SetWStr(cmav::Users, AccountListText({u"Gone", u"Lost"}));
  Fire(A);
  EXPECT_TRUE(Requests.empty());
}

}  // namespace
