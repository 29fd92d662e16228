#include "mainwindow/mail_run.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "config/data_store.h"
#include "model/account_test_support.h"
#include "net/pop3/pop3_mail_task.h"
#include "platform/utf.h"

namespace {

TEST(MailRun, OnlyAStartThatChecksOrSendsIsAMailRun) {
  struct TCase {
    std::vector<std::u16string> Commands;
    bool MailRun;
  } cases[] = {
      {{u"/CHECKALL"}, true},
      {{u"/SENDALL"}, true},
      {{u"/SEND Work", u"/SMARTEXIT"}, true},
      {{u"/CHECK Work", u"/EXIT"}, true},
      {{u"/STARTUP_TIMING_LOG", u"/CHECKALL", u"--workdir=/tmp/w"}, true},
      // A check or a sending alone ends with its tasks too.
      {{u"/CHECK Work"}, true},
      {{u"/SEND Work", u"/CHECK Home"}, true},
      // An exit without mail is no mail run.
      {{u"/EXIT"}, false},
      {{}, false},
      // Anything the window is wanted for.
      {{u"/CHECKALL", u"/ACTIVATE"}, false},
      {{u"/CHECKALL", u"mailto:ann@example.org"}, false},
      {{u"report.eml", u"/SENDALL"}, false},
  };
  for (const TCase &c : cases) {
    std::string text;
    for (const auto &s : c.Commands) text += Utf16ToUtf8(s) + " ";
    SCOPED_TRACE(text);
    EXPECT_EQ(IsMailRunStart(c.Commands), c.MailRun);
  }
}

TEST(MailRun, TheIdleCheckClosesOnlyWhenTheRequestedWorkIsDone) {
  enum : int { kExit = 1, kSmart = 2, kMailRun = 4, kNew = 8, kBusy = 16 };
  struct TCase {
    int State;
    TIdleAction Action;
  } cases[] = {
      {0, TIdleAction::Wait},
      {kBusy | kExit, TIdleAction::Wait},
      {kBusy | kSmart | kMailRun, TIdleAction::Wait},
      {kExit, TIdleAction::Close},
      {kExit | kNew, TIdleAction::Close},
      {kSmart, TIdleAction::Close},
      // A running instance stays when new mail came; a mail run ends all the same.
      {kSmart | kNew, TIdleAction::ClearSmartExit},
      {kSmart | kNew | kMailRun, TIdleAction::Close},
      {kMailRun | kNew, TIdleAction::Close},
      {kMailRun | kBusy, TIdleAction::Wait},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.State);
    TIdleState S;
    S.ExitWhenIdle = c.State & kExit;
    S.SmartExit = c.State & kSmart;
    S.MailRun = c.State & kMailRun;
    S.NewMessagesStored = c.State & kNew;
    S.Busy = c.State & kBusy;
    EXPECT_EQ(DecideIdleAction(S), c.Action);
  }
}

TEST(MailRun, EachTaskGivesOneLineAndAFailedOneTheExitCode) {
  struct TCase {
    TMailTaskOutcome Outcome;
    const char16_t *Line;
  } cases[] = {
      {{u"Work", false, false, 300, u""}, u"Work: check done, 300 new messages"},
      {{u"Work", false, false, 1, u""}, u"Work: check done, 1 new message"},
      // The check is done, but a change of the account's settings waits for room on the disk.
      {{u"Work", false, false, 3, u"", false, true},
       u"Work: check done, 3 new messages, but the account's settings could not be saved"},
      {{u"Home", true, false, 2, u""}, u"Home: sending done, 2 messages sent"},
      // A check of feeds counts the items it stored.
      {{u"Feeds", false, false, 4, u"", false, false, true}, u"Feeds: check done, 4 feed items stored"},
      {{u"Feeds", false, false, 1, u"", false, false, true}, u"Feeds: check done, 1 feed item stored"},
      {{u"Work", false, true, 0, u" Server reports error. The response is: -ERR [AUTH] Authentication failed. "},
       u"Work: check failed: Server reports error. The response is: -ERR [AUTH] Authentication failed."},
      {{u"Home", true, true, 0, u""}, u"Home: sending failed: no answer"},
  };
  std::vector<TMailTaskOutcome> all;
  for (const TCase &c : cases) {
    EXPECT_EQ(Utf16ToUtf8(MailTaskOutcomeLine(c.Outcome)), Utf16ToUtf8(c.Line));
    all.push_back(c.Outcome);
  }
  EXPECT_EQ(MailRunExitCode({cases[0].Outcome, cases[2].Outcome, cases[3].Outcome}), 0);
  EXPECT_EQ(MailRunExitCode(all), 1);
  EXPECT_EQ(MailRunExitCode({}), 0);
}

class MailRunAccountTest : public AccountFixture {};

// A check of an account whose settings file refused a change says so in its
// line until a later write takes the change.
TEST_F(MailRunAccountTest, ACheckWhoseAccountsSettingsWaitForTheDiskSaysSo) {
  TUser *U = AddWithDir(u"Work");
  SetDCSWriteFailureReport([](const TDCSWriteFailure &) {});
  const std::u16string settings = AccountFiles(*U).FileInHome(GetAccountCfnFileName());
  SetFileFaultHook([settings](TFileFault Kind, const std::u16string &P) {
    return Kind == TFileFault::Write && P == settings ? ENOSPC : 0;
  });
  TAccountSettings(*U).SetVFolderTemplate(u"* kept *");
  U->SetModified(true);
  AccountFiles(*U).StoreChanges();
  TPOPMailTask Task(U, 0, false, false, false);
  TMailTaskOutcome O = OutcomeOfTask(&Task);
  EXPECT_FALSE(O.Failed);
  EXPECT_TRUE(O.SettingsNotSaved);
  EXPECT_EQ(Utf16ToUtf8(MailTaskOutcomeLine(O)),
            "Work: check done, 0 new messages, but the account's settings could not be saved");
  SetFileFaultHook(nullptr);
  AccountFiles(*U).StoreChanges();
  EXPECT_FALSE(OutcomeOfTask(&Task).SettingsNotSaved);
  SetDCSWriteFailureReport(nullptr);
}

}  // namespace
