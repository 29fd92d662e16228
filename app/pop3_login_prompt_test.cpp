// A POP3 account without a stored password, checked against Dovecot through
// the connection centre with the program's login prompts installed: the
// task's password request reaches the ID-and-password dialog (answered by its
// test answer, PELLAM_TEST_LOGIN), a typed password logs on and the messages
// are stored; Cancel ends the check without a logon, stores nothing, shows no
// box and says why in the account's log.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/login_prompts.h"
#include "dialogs/ui/id_psw_prompt.h"
#include "filters/msgactions/window_fakes_test_support.h"
#include "foundation/message_boxes.h"
#include "net/pop3/pop3_mail_task.h"
#include "net/pop3/pop3_test_support.h"
#include "net/tasks/connection_centre.h"
#include "net/tasks/mail_checkers.h"

namespace {

using namespace pop3_test;

class Pop3LoginPromptTest : public Pop3Test {
protected:
  void SetUp() override {
    Pop3Test::SetUp();
    fOldHooks = MailTaskPromptHooks();
    InstallLoginPrompts();
    InstallIdPswDlg();
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    unsetenv("PELLAM_TEST_LOGIN");
    SetMessageBoxPresenter(nullptr);
    IdPswDlgPresenter() = nullptr;
    MailTaskPromptHooks() = fOldHooks;
    FreeConnectMonitor();
    Pop3Test::TearDown();
  }
  // One check of the account through the connection centre, to its end.
  void Check() {
    U->Fetch(true);
    TConnectMonitor *M = ConnectMonitor();
    ASSERT_NE(M, nullptr);
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!M->RequestQueue().empty() && std::chrono::steady_clock::now() < Until) {
      ProcessMessages();
      WaitForMessages(20);
    }
    ASSERT_TRUE(M->RequestQueue().empty()) << "the check did not end";
  }
  // Every box a check would show is kept.
  std::shared_ptr<TScriptedBoxes> Boxes = std::make_shared<TScriptedBoxes>();
  TMailTaskPromptHooks fOldHooks;
};

TEST_F(Pop3LoginPromptTest, TheTypedPasswordLogsOnAndCancelEndsTheCheckWithoutABox) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  for (int I = 0; I < 3; ++I)
    ASSERT_EQ(Peer.Save("From: s@example.org\nTo: tester@example.org\nSubject: message " + std::to_string(I) +
                        "\nMessage-ID: <p" + std::to_string(I) + "@example.org>\n\nline of " + std::to_string(I) +
                        "\n"),
              0);
  RegisterMailCheckers();
  InstallPop3TaskHooks();
  U->SetProtocolType(uptPop);
  TAccountSettings(*U).SetAuthMethod(pamApop);
  TAccountSettings(*U).SetReceivePassword(u"");
  UsePort(Peer.Pop3Port, 0);
  struct TCase {
    const char *Answer;
    std::size_t Stored;
    bool SaysNoPassword;
  };
  // Cancel first: the messages still wait on the server for the typed password.
  const TCase cases[] = {{"cancel", 0, true}, {"tester|secret", 3, false}};
  for (const TCase &c : cases) {
    setenv("PELLAM_TEST_LOGIN", c.Answer, 1);
    TakeEvents();
    fEntries.clear();
    Check();
    EXPECT_EQ(Payloads(Inbox).size(), c.Stored) << c.Answer << "\n" << EventDump();
    EXPECT_EQ(HasEvent(70, "The logon needs a password, and none was given"), c.SaysNoPassword) << c.Answer;
    EXPECT_TRUE(Boxes->Texts.empty()) << c.Answer;
  }
  // The answer was not kept: the account still has no password.
  EXPECT_TRUE(TAccountSettings(*U).GetReceivePassword().empty());
}

}  // namespace
