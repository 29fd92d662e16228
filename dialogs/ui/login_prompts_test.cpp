// The mail tasks' login prompts: the POP3 and SMTP tasks' request on the
// main thread, and a worker's login data request, which the main thread
// answers while the worker waits.

#include "dialogs/login_prompts.h"
#include "dialogs/ui/id_psw_prompt.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "model/account_dialogs.h"
#include "net/tasks/base_cc_mail_task.h"
#include "platform/message_loop.h"

namespace {

class LoginPrompts : public ::testing::Test {
protected:
  void SetUp() override {
    fOldTask = MailTaskPromptHooks();
    InstallLoginPrompts();
    InstallIdPswDlg();
    setenv("PELLAM_TEST", "1", 1);
  }
  void TearDown() override {
    unsetenv("PELLAM_TEST_LOGIN");
    unsetenv("PELLAM_TEST");
    MailTaskPromptHooks() = fOldTask;
    IdPswDlgPresenter() = nullptr;
  }
  TMailTaskPromptHooks fOldTask;
};

TEST_F(LoginPrompts, TheTaskPromptGivesUserPasswordAndCheckBox) {
  struct TCase {
    const char *Answer;
    bool Ok;
    std::u16string User, Password;
  };
  const TCase cases[] = {
      {"tester|secret", true, u"tester", u"secret"},
      {"secret", true, u"ann@example.org", u"secret"},
      {"cancel", false, u"ann@example.org", u""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Answer);
    setenv("PELLAM_TEST_LOGIN", c.Answer, 1);
    TMailLoginPrompt p;
    p.Caption = u"ann@example.org - check mail";
    p.User = u"ann@example.org";
    p.Checked = true;
    EXPECT_EQ(MailTaskPromptHooks().AskLogin(p), c.Ok);
    EXPECT_EQ(p.User, c.User);
    EXPECT_EQ(p.Password, c.Password);
    EXPECT_TRUE(p.Checked);  // the test's answer leaves the check box as shown
  }
}

// The login data request of an IMAP connection's thread: the task prompt,
// shown by the main thread, answers the worker with the name and password.
TEST_F(LoginPrompts, AWorkersLoginDataRequestIsAnsweredOnTheMainThread) {
  const auto shown = MailTaskPromptHooks().AskLogin;
  std::atomic<bool> onMain{false};
  MailTaskPromptHooks().AskLogin = [&](TMailLoginPrompt &P) {
    onMain = IsMainThread();
    return shown(P);
  };
  setenv("PELLAM_TEST_LOGIN", "tester|secret", 1);
  std::atomic<bool> done{false};
  bool ok = false;
  TAccountLoginRequest r;
  r.Caption = u"Log in - Account Password - Work";
  r.User = u"ann@example.org";
  std::thread worker([&] {
    ok = AskAccountLogin(nullptr, r);
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && std::chrono::steady_clock::now() < until) {
    ProcessMessages();
    QApplication::processEvents();
    WaitForMessages(10);
  }
  worker.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(r.User, u"tester");
  EXPECT_EQ(r.Password, u"secret");
  EXPECT_FALSE(r.Keep) << "not ticked, nothing kept";
}

}  // namespace
