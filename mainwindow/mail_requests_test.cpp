#include "mainwindow/mail_requests.h"

#include <gtest/gtest.h>

#include <memory>

#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/main_requests.h"
#include "foundation/running_jobs.h"
#include "mainwindow/mail_run.h"
#include "model/account_settings.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "net/smtp/smtp_task.h"
#include "platform/utf.h"

namespace {

class MailRequestsTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    SetMainThread();
    fSavedAdd = NetworkTaskServices().AddTaskToConnectionCentre;
    NetworkTaskServices().AddTaskToConnectionCentre = [this](TMailConnectionCentreTask *T) {
      Tasks.emplace_back(T);
    };
  }
  void TearDown() override {
    Tasks.clear();
    for (TUser *U : fWithOutbox) U->Outbox = nullptr;
    NetworkTaskServices().AddTaskToConnectionCentre = fSavedAdd;
    MsgActionsBaseTest::TearDown();
  }
  // An account with an Outbox, sending through Host when one is given.
  TUser *Account(const std::u16string &Name, const std::u16string &Host) {
    TUser *U = NewUser(Name);
    U->Outbox = NewFolder(U, Utf16ToUtf8(Name) + "-outbox");
    fWithOutbox.push_back(U);
    if (!Host.empty()) TAccountSettings(*U).SetSmtp(Host);
    return U;
  }
  TSMTPConnectionCentreTask *SmtpTask(std::size_t I) {
    return I < Tasks.size() ? dynamic_cast<TSMTPConnectionCentreTask *>(Tasks[I].get()) : nullptr;
  }

  std::vector<std::unique_ptr<TMailConnectionCentreTask>> Tasks;
  std::vector<TUser *> fWithOutbox;
  std::function<void(TMailConnectionCentreTask *)> fSavedAdd;
};

TEST_F(MailRequestsTest, OnlyMessagesNeitherParkedNorDeletedWaitToBeSent) {
  TUser *U = Account(u"Work", u"localhost");
  Fill(U->Outbox, {1});
  Fill(U->Outbox, {2}, mmflag::Parked);
  Fill(U->Outbox, {3}, mmflag::Deleted);
  Fill(U->Outbox, {4, 5}, mmflag::Read);
  const TQueuedOutbox queued = QueuedOutboxMessages(U);
  EXPECT_EQ(queued.Indexes, (std::vector<std::int32_t>{0, 3, 4}));
  ASSERT_EQ(queued.BaseUIDs.size(), 3u);
  EXPECT_NE(queued.BaseUIDs[0], queued.BaseUIDs[1]);
  EXPECT_EQ(queued.ServerUIDs.size(), 3u);
  EXPECT_TRUE(QueuedOutboxMessages(nullptr).Indexes.empty());
}

TEST_F(MailRequestsTest, EachAccountWithQueuedMailGetsOneSendingTask) {
  TUser *Work = Account(u"Work", u"localhost");
  TUser *Empty = Account(u"Empty", u"localhost");
  TUser *NoServer = Account(u"NoServer", u"");
  Fill(Work->Outbox, {1, 2});
  Fill(Work->Outbox, {3}, mmflag::Parked);
  Fill(NoServer->Outbox, {4});

  const std::vector<TSendRefusal> refused = SendMailOfAccounts({Work, Empty, NoServer, nullptr});
  ASSERT_EQ(Tasks.size(), 1u);
  ASSERT_NE(SmtpTask(0), nullptr);
  EXPECT_EQ(SmtpTask(0)->FUser, Work);
  EXPECT_EQ(SmtpTask(0)->BaseIdxs, (std::vector<std::int32_t>{0, 1}));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].Account, NoServer);
  EXPECT_EQ(refused[0].Reason, u"No SMTP server specified");

  // A second sending leaves out what the first one holds.
  SendMailOfAccounts({Work});
  ASSERT_EQ(Tasks.size(), 2u);
  ASSERT_NE(SmtpTask(1), nullptr);
  EXPECT_TRUE(SmtpTask(1)->BaseIdxs.empty());
}

// The request carries the accounts the command line chose; one that left
// the account list since is not touched, and the job text goes either way.
TEST_F(MailRequestsTest, TheSendRequestSendsForTheListedAccountsStillThere) {
  TUser *Work = Account(u"Work", u"localhost");
  TUser *Gone = Account(u"Gone", u"localhost");
  Fill(Work->Outbox, {1});
  Fill(Gone->Outbox, {2});
  UsersList() = {Work};
  auto list = std::make_unique<TCmdLineAccountList>();
  list->Accounts = {{Gone, u"Gone", false}, {Work, u"Work", false}};
  AddRunningImport(kSendCheckJob);
  TWindowMessage M;
  M.Msg = WM_MAIN_REQUEST;
  M.WParam = kRequestSend;
  M.Object = std::move(list);
  LRESULT result = 1;
  EXPECT_TRUE(HandleMailRequest(M, result));
  EXPECT_FALSE(HasRunningImports());
  ASSERT_EQ(Tasks.size(), 1u);
  EXPECT_EQ(Tasks[0]->FUser, Work);

  TWindowMessage other;
  other.Msg = WM_MAIN_REQUEST;
  other.WParam = kRequestRefreshAddrBook;
  EXPECT_FALSE(HandleMailRequest(other, result));
}

}  // namespace
