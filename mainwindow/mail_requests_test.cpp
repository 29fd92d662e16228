/*
 * Checks the request layer below the window's commands: which Outbox messages are queued, which
 * accounts get a sending task, and how a posted request is handled and answered. Most tests catch
 * the tasks in a list instead of giving them to the Connection Centre. The last one uses the real
 * centre and a socket pair, because a handed-over request is answered only as tasks leave the
 * centre's queue.
 */
#include "mainwindow/mail_requests.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/socket.h>

#include "filters/msgactions/msgactions_test_support.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/command_pipe.h"
#include "foundation/main_requests.h"
#include "foundation/running_jobs.h"
#include "mainwindow/mail_run.h"
#include "model/account_settings.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "net/smtp/smtp_task.h"
#include "net/tasks/connection_centre.h"
#include "platform/instance_pipe.h"
#include "platform/utf.h"

namespace {

// The collector captures this fixture, so TearDown puts the saved function back after freeing the
// tasks.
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
    // Account set these Outbox pointers by hand, so they are cleared by hand before the base
    // fixture's TearDown.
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
  // Position 1 is parked and 2 is deleted. The read mark on 3 and 4 holds nothing back, so 0, 3
  // and 4 remain.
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

  // One call covers four outcomes: Work gets a task, Empty is passed over in silence, NoServer
  // comes back as a refusal, and the null entry is skipped.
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
  // Gone is still in the request but no longer in the account list. The handler compares pointers
  // with this list and does not touch an account it cannot find there.
  UsersList() = {Work};
  auto list = std::make_unique<TCmdLineAccountList>();
  list->Accounts = {{Gone, u"Gone", false}, {Work, u"Work", false}};
  // Registers the job as the sender of the request would; the handler takes it off again, which
  // the check for running imports below relies on.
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
  // An unknown request is refused, so that another handler can take it.
  EXPECT_FALSE(HandleMailRequest(other, result));
}

// A sending task of the centre that does nothing of itself: the test ends it.
class TIdleSendTask : public TMailConnectionCentreTask {
public:
  using TMailConnectionCentreTask::TMailConnectionCentreTask;
  // Leaves the task in a state that is neither finished nor failed, so it counts as running until
  // the test changes it.
  void Execute() override { SetState(mtsConnect); }
  bool Disconnect(TMailTaskDisconnectKind) override { return true; }
  bool Changed() override { return false; }
  std::u16string GetParamW(std::int32_t) override { return u"idle"; }
  TMailConnectionCentreTaskCheckupResult CheckupList(const std::vector<TMailConnectionCentreTask *> &,
                                                     TMailConnectionCentreTask *&) override {
    return mtcrOK;
  }
  bool GetProgress(std::int64_t &, std::int64_t &, std::int64_t &, std::int64_t &) override { return false; }
  void GetStatusW(std::u16string &, std::u16string &, std::u16string &, std::u16string &,
                  std::u16string &) override {}
  bool IsForMailRece() override { return false; }
  // A waiting reply watches only tasks whose direction matches its request, so this must be true
  // for a send request.
  bool IsForMailSend() override { return true; }
};

// A sending handed over by a second start is answered once the tasks of its
// accounts have ended: the name that named no account, the account with
// nothing to send and the account whose running task failed, then the exit code.
TEST_F(MailRequestsTest, AHandedOverSendingIsAnsweredWhenItsAccountsTasksHaveEnded) {
  TUser *Work = Account(u"Work", u"localhost");
  TUser *Home = Account(u"Home", u"localhost");
  UsersList() = {Work, Home};
  TConnectMonitor *M = CreateConnectMonitor();
  auto *running = new TIdleSendTask(Work);
  // The request looks for running tasks in the centre's own queue, so the fixture's collector
  // would hide this one.
  NetworkTaskServices().AddTaskToConnectionCentre = AddTaskToConnectionCentre;
  AddTaskToConnectionCentre(running);
  ASSERT_EQ(M->RequestQueue().size(), 1u);

  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
  // The length is given because the text starts with a zero byte; without it the string would be
  // empty.
  ASSERT_TRUE(SendPipeMessage(fds[1], std::string("\0WAIT", 5)));
  auto list = std::make_unique<TCmdLineAccountList>();
  list->Accounts = {{Work, u"Work", false}, {Home, u"Home", false}};
  list->Unknown = {u"NOSUCH"};
  // The test keeps no copy of this pointer: the exit code is sent when the last owner lets go, and
  // a copy here would delay it.
  list->Reply = std::make_shared<TCmdLineReply>(fds[1]);
  TWindowMessage R;
  R.Msg = WM_MAIN_REQUEST;
  R.WParam = kRequestSend;
  R.Object = std::move(list);
  LRESULT result = 1;
  ASSERT_TRUE(HandleMailRequest(R, result));
  EXPECT_EQ(WaitingMailReplies(), 1u);
  // The condition is never true, so this handles messages for the full 500 ms and gives the idle
  // timer many rounds in which it must not answer.
  DispatchingWait([] { ProcessMessages(); return false; }, 500);
  EXPECT_EQ(WaitingMailReplies(), 1u) << "the running task has not ended";

  // The error text is set before the task leaves the queue, because its outcome is read at that
  // moment. The pointer is not used after DelObject.
  running->FirstErrorW = u"554 5.7.1 Relay access denied";
  running->SetState(mtsError);
  M->DelObject(running);
  ASSERT_TRUE(DispatchingWait([] { ProcessMessages(); return WaitingMailReplies() == 0; }, 3000));
  std::vector<std::string> lines;
  // The exit code is 1 because two of the three outcomes failed.
  EXPECT_EQ(WaitForHandOverResult(fds[0], [&lines](const std::string &L) { lines.push_back(L); }), 1);
  // The lines follow the order in which outcomes became known: the unknown name at once, Home when
  // no task was found for it, and Work when its task left.
  EXPECT_EQ(lines, (std::vector<std::string>{"NOSUCH: sending failed: no account has this name",
                                             "Home: sending done, 0 messages sent",
                                             "Work: sending failed: 554 5.7.1 Relay access denied"}));
  ClosePipe(fds[0]);
  FreeConnectMonitor();
}

}  // namespace
