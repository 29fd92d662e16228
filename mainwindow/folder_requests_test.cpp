#include "mainwindow/folder_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cmdline_tasks.h"
#include "foundation/cmdline_test_target.h"
#include "foundation/locks.h"
#include "foundation/main_requests.h"
#include "foundation/posted_objects.h"
#include "model/account.h"
#include "model/account_test_support.h"
#include "model/check_send_request.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "msgbase/cmdline_data_tasks.h"
#include "templates/forms/card_file_commands.h"
#include "templates/forms/form_submission.h"
#include "platform/utf.h"

namespace {

class FolderRequests : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    fSaved = FolderRequestActions();
    TFolderRequestActions &a = FolderRequestActions();
    a.CheckAll = [this] { Log.push_back("check all"); };
    a.ProcessFolders = [this](const std::vector<TMailFolder *> &F, const std::vector<TFolderOp> &Ops) {
      std::string line = "process";
      for (TFolderOp op : Ops) line += " " + std::to_string(op);
      line += " on";
      for (TMailFolder *f : F) line += " " + Utf16ToUtf8(f->Name());
      Log.push_back(line);
    };
    a.QueueCommand = [this](const std::u16string &T) {
      Log.push_back("queue " + Utf16ToUtf8(T));
      return true;
    };
    a.Warning = [this](const std::u16string &T) { Log.push_back("warning " + Utf16ToUtf8(T)); };
    a.CheckSendAccounts = [this](const TCheckSendActionMsg &R) {
      std::string line = std::string(R.Check ? "check" : "") + (R.Send ? " send" : "");
      for (TUser *U : R.Users) line += " " + Utf16ToUtf8(U->Name());
      Log.push_back(line);
    };
  }
  void TearDown() override {
    FolderRequestActions() = fSaved;
    AccountFixture::TearDown();
  }
  void Request(WPARAM Code, std::unique_ptr<TObject> Carried) {
    TWindowMessage M{};
    M.Msg = WM_MAIN_REQUEST;
    M.WParam = Code;
    M.Object = std::move(Carried);
    EXPECT_TRUE(HandleFolderRequest(M)) << Code;
  }
  std::vector<std::string> Log;
  TFolderRequestActions fSaved;
};

TEST_F(FolderRequests, KeywordsSelectTheOperationsAndTheLastPartTheTarget) {
  struct TCase {
    const char16_t *Text;
    std::vector<TFolderOp> Ops;
    const char16_t *Target;
  } cases[] = {
      {u"COMPRESS:PURGE;Acc", {fopCompress, fopPurge}, u"Acc"},
      {u"empty;purge;Compress:Acc", {fopCompress, fopPurge, fopEmpty}, u"Acc"},
      {u"KILLDUPES:CLEARCACHE:KILLDUPES;\\\\Root\\Lists", {fopKillDupes, fopClearCache}, u"\\\\Root\\Lists"},
      {u"SHRINK;Acc", {}, u"Acc"},
      {u"Acc", {}, u"Acc"},
  };
  for (const TCase &c : cases) {
    const TFolderOpsText t = ParseFolderOps(c.Text);
    EXPECT_EQ(t.Ops, c.Ops) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(t.Target, c.Target) << Utf16ToUtf8(c.Text);
  }
}

TEST_F(FolderRequests, FolderProcessingRunsOnEveryFolderOfTheAccountAndSetsThePostersEvent) {
  TUser *U = AddWithDir(u"Acc");
  TMailFolder *inbox = Sub(U, U->Folders, u"Inbox");
  Sub(U, inbox, u"Deep");
  Sub(U, U->Folders, u"Sent");
  TPellamEvent done(true, false);
  Request(mainreq::FolderOps, std::make_unique<TExecOPMsg>(u"COMPRESS:PURGE;Acc", done.GetHandle()));
  EXPECT_EQ(Log, (std::vector<std::string>{"process 0 1 on Inbox Deep Sent"}));
  EXPECT_TRUE(done.WaitFor(0));  // the waiting command line goes on
  Log.clear();
  Request(mainreq::FolderOps, std::make_unique<TSentStringW>(u"SHRINK;Acc"));     // no keyword
  Request(mainreq::FolderOps, std::make_unique<TSentStringW>(u"PURGE;Nobody"));  // no folders
  EXPECT_TRUE(Log.empty());
}

// An automatically submitted card file from the command line: its waiting
// task goes on once the form is done, not once it was queued; a program that
// closes before the form opens lets it go on too.
TEST_F(FolderRequests, ACommandLineCardFileJoinsTheSubmissionQueueAndItsWaiterGoesOnWhenTheFormIsDone) {
  TUser *U = AddWithDir(u"Acc");
  TRecordingMainWindow main;  // takes the queue's requests to run its head
  const auto queue = [&](TPellamEvent &Done) {
    auto card = std::make_unique<TCmdLineCardFile>();
    card->User = U;
    card->AutoSubmit = card->DelDataFile = true;
    card->CardFileName = u"Order";
    card->CardFileData = u"values.xml";
    card->Event = Done.GetHandle();
    Request(mainreq::AddCardFile, std::move(card));
  };
  {
    TPellamEvent done(true, false);
    ASSERT_EQ(PendingCardFileCommands(), 0u);
    queue(done);
    EXPECT_FALSE(done.WaitFor(0)) << "queued, not yet submitted";
    TSubmitCardFileCommand c;
    ASSERT_TRUE(PeekCardFileCommand(c));
    EXPECT_EQ(c.CardFileName, u"Order");
    EXPECT_EQ(c.CardFileData, u"values.xml");
    EXPECT_EQ(c.User, u"Acc");
    EXPECT_EQ(c.Options, kFormSubmitAtOnce | kFormDeleteValuesFile);
    FinishCardFileCommand();
    EXPECT_EQ(PendingCardFileCommands(), 0u);
    EXPECT_FALSE(done.WaitFor(0)) << "the form's run still holds the command";
    c = TSubmitCardFileCommand();
    EXPECT_TRUE(done.WaitFor(0));
  }
  {
    TPellamEvent done(true, false);
    queue(done);
    ASSERT_EQ(PendingCardFileCommands(), 1u);
    const auto savedClosing = MainWindowServices().ProgramClosing;
    MainWindowServices().ProgramClosing = [] { return true; };
    Request(mainreq::RunCardFile, nullptr);
    MainWindowServices().ProgramClosing = savedClosing;
    EXPECT_EQ(PendingCardFileCommands(), 0u);
    EXPECT_TRUE(done.WaitFor(0));
  }
}

TEST_F(FolderRequests, TheOtherCommandLineRequests) {
  Request(mainreq::CheckAll, nullptr);
  Request(mainreq::QueueCommand, std::make_unique<TSentStringW>(u"/CHECK Acc"));
  Request(mainreq::Warning, std::make_unique<TSentStringW>(u"3 messages are not on the server"));
  EXPECT_EQ(Log, (std::vector<std::string>{"check all", "queue /CHECK Acc", "warning 3 messages are not on the server"}));
  TWindowMessage other{};
  other.Msg = WM_MAIN_REQUEST;
  other.WParam = 24;
  EXPECT_FALSE(HandleFolderRequest(other));
}

TEST_F(FolderRequests, AScheduledCheckAndSendGoesToItsAccountsUnlessTheProgramCloses) {
  auto request = [this](bool Check, bool Send) {
    auto R = std::make_unique<TCheckSendActionMsg>();
    R->Users = {Add(u"Work"), Add(u"Home")};
    R->Check = Check;
    R->Send = Send;
    Request(kRequestCheckSendAccounts, std::move(R));
  };
  request(true, true);
  request(false, true);
  // A request without its object, or while the program closes, does nothing.
  Request(kRequestCheckSendAccounts, nullptr);
  const auto savedClosing = MainWindowServices().ProgramClosing;
  MainWindowServices().ProgramClosing = [] { return true; };
  request(true, false);
  MainWindowServices().ProgramClosing = savedClosing;
  EXPECT_EQ(Log, (std::vector<std::string>{"check send Work Home", " send Work Home"}));
}

}  // namespace
