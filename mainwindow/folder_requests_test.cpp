#include "mainwindow/folder_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cmdline_tasks.h"
#include "foundation/locks.h"
#include "foundation/main_requests.h"
#include "foundation/posted_objects.h"
#include "model/account.h"
#include "model/account_test_support.h"
#include "model/folder.h"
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

TEST_F(FolderRequests, ACommandLineCardFileJoinsTheSubmissionQueueAndItsWaiterGoesOn) {
  TUser *U = AddWithDir(u"Acc");
  TPellamEvent done(true, false);
  auto card = std::make_unique<TCmdLineCardFile>();
  card->User = U;
  card->AutoSubmit = card->DelDataFile = true;
  card->CardFileName = u"Order";
  card->CardFileData = u"values.xml";
  card->Event = done.GetHandle();
  ASSERT_EQ(PendingCardFileCommands(), 0u);
  Request(mainreq::AddCardFile, std::move(card));
  EXPECT_TRUE(done.WaitFor(0));
  TSubmitCardFileCommand c;
  ASSERT_TRUE(PeekCardFileCommand(c));
  EXPECT_EQ(c.CardFileName, u"Order");
  EXPECT_EQ(c.CardFileData, u"values.xml");
  EXPECT_EQ(c.User, u"Acc");
  EXPECT_EQ(c.Options, kFormSubmitAtOnce | kFormDeleteValuesFile);
  FinishCardFileCommand();
  EXPECT_EQ(PendingCardFileCommands(), 0u);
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

}  // namespace
