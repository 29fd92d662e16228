/*
 * Checks the sending task from its locks to its closing log entries. Some tests only build tasks
 * and call CheckupList or Disconnect with a task list made by hand, so no thread or network is
 * involved. The others play a scripted SMTP server on the local host, run the task through Run and
 * compare its counters, log and messages with the script. Hooks, services and the virus checker
 * are global tables that tests replace, so they must be put back afterwards.
 */
#include "net/smtp/smtp_task.h"

#include <gtest/gtest.h>

#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "model/account_services.h"
#include "model/account_settings.h"
#include "model/model_services.h"
#include "net/smtp/msg_editor_services.h"
#include "net/smtp/smtp_session.h"
#include "net/smtp/smtp_test_support.h"
#include "net/tasks/pop3_task_hooks.h"
#include "tests/support/saved_state.h"

using namespace smtp_test;

namespace {

// Gives each test an account with an Outbox and a Sent folder. The port is left to the tests that
// connect, as each script peer brings its own.
class SmtpTaskTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    // The test's thread takes the part of the main thread, because Run handles the task's messages
    // in it.
    SetMainThread();
    fUser = NewUser(u"Sender");
    fOutbox = NewTreeFolder(fUser, u"Outbox");
    fSent = NewTreeFolder(fUser, u"Sent");
    TAccountSettings s(*fUser);
    s.SetSmtp(u"127.0.0.1");
    s.SetConnSend(0);
    s.SetTimeout(20);
  }
  // The hooks hold lambdas that refer to locals of the finished test, so they are restored before
  // the base class tears down its model. The local copy action is registered anew because one test
  // removes all copy actions.
  void TearDown() override {
    fEditorServices.Restore();
    fPop3Hooks.Restore();
    fTaskServices.Restore();
    ClearMsgCopyActions();
    RegisterMsgCopyAction(LocalMsgCopyActionClass());
    MsgActionsBaseTest::TearDown();
  }
  // The tables the tests fill, given back as the program's units filled them.
  TSavedState<TMsgEditorServices> fEditorServices{MsgEditorServices()};
  TSavedState<TPop3TaskHooks> fPop3Hooks{Pop3TaskHooks()};
  TSavedState<TNetworkTaskServices> fTaskServices{NetworkTaskServices()};
  // Stores N small messages in one write session and returns their base indexes in storing order.
  // Recipients are numbered from r0, so messages can be told apart.
  std::vector<std::int32_t> Queue(int N) {
    std::vector<std::int32_t> r;
    TUnixMsgBase mb(fOutbox);
    EXPECT_TRUE(mb.BeginWrite());
    for (int i = 0; i < N; ++i) {
      TMemoryStream m("From: tim@example.test\r\nTo: r" + std::to_string(i) +
                      "@example.test\r\nSubject: s\r\n\r\nbody\r\n");
      r.push_back(mb.StoreMsgExMemo(&m, "", 0, 0, u""));
    }
    mb.EndWrite();
    return r;
  }
  // Gives the UIDs in the order of Idx, as the task's constructor expects parallel lists.
  std::vector<std::uint32_t> UIDs(const std::vector<std::int32_t> &Idx) {
    std::vector<std::uint32_t> out;
    TUnixMsgBase mb(fOutbox);
    mb.BeginRead();
    for (auto i : Idx) out.push_back(mb.fIndex->GetBaseUID(i));
    mb.EndRead();
    return out;
  }
  // Runs the task until its thread has finished.
  void Run(TSMTPConnectionCentreTask &T) {
    // Execute only starts the thread. State and SentMessages change when the thread's messages are
    // handled, so the loop has to pump them; sleeping alone would never see the end.
    T.Execute();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The limit of 30 seconds keeps a hanging session from blocking the test run; the caller's
    // checks then see an unfinished state.
    while (T.State() != mtsFinished && T.State() != mtsError && std::chrono::steady_clock::now() < until) {
      ProcessMessages();
      WaitForMessages(20);
    }
    // ThreadFinished can post further messages after it sets the state, so the queue is emptied
    // once more.
    ProcessMessages();
  }

  TUser *fUser = nullptr;
  TMailFolder *fOutbox = nullptr, *fSent = nullptr;
};

TEST_F(SmtpTaskTest, SecondSendingOfTheWholeQueueGetsNothingAndYieldsToTheFirst) {
  const auto idx = Queue(3);
  TSMTPConnectionCentreTask first(fUser, idx, UIDs(idx), {0, 0, 0}, nullptr);
  // Both tasks get the same three indexes, so the order of construction alone decides who holds
  // them.
  TSMTPConnectionCentreTask second(fUser, idx, UIDs(idx), {0, 0, 0}, nullptr);
  EXPECT_EQ(first.FirstBaseIdx, idx[0]);
  EXPECT_TRUE(second.BaseIdxs.empty()) << "all locked by the first";
  EXPECT_EQ(second.FirstBaseIdx, -1);
  TMailConnectionCentreTask *ct = nullptr;
  EXPECT_EQ(second.CheckupList({&first, &second}, ct), mtcrFail);
  EXPECT_EQ(ct, &first);
  // The call also shows that CT is cleared: it still pointed to the first task from the check
  // before.
  EXPECT_EQ(first.CheckupList({&first}, ct), mtcrOK);
  EXPECT_EQ(ct, nullptr);
}

TEST_F(SmtpTaskTest, OverlappingSendingKeepsOnlyTheMessagesTheOtherDoesNotHold) {
  const auto idx = Queue(3);
  TSMTPConnectionCentreTask first(fUser, {idx[0]}, {0}, {0}, nullptr);
  // Made before the first locked anything of the rest.
  TSMTPConnectionCentreTask second(fUser, {idx[1], idx[2]}, {0, 0}, {0, 0}, nullptr);
  // The constructor would drop idx[0] as locked, so it is put back by hand into the three parallel
  // lists. CheckupList must then cut it from the front of each and, with two messages left, let
  // the task go.
  second.BaseIdxs.insert(second.BaseIdxs.begin(), idx[0]);
  second.BaseUIDs.insert(second.BaseUIDs.begin(), 0);
  second.ServerUIDs.insert(second.ServerUIDs.begin(), 0);
  TMailConnectionCentreTask *ct = nullptr;
  EXPECT_EQ(second.CheckupList({&first, &second}, ct), mtcrOK);
  EXPECT_EQ(second.BaseIdxs, (std::vector<std::int32_t>{idx[1], idx[2]}));
}

// The logon-only POP3 task of POP before SMTP, never run.
struct TFakePop : TBaseConnectionCentreMailTask {
  using TBaseConnectionCentreMailTask::TBaseConnectionCentreMailTask;
  // Nothing logs on here; the tests set Authenticated themselves to play a logon that came.
  void Execute() override {}
  bool Disconnect(TMailTaskDisconnectKind) override { return true; }
  void AbortSession() override {}
};

TEST_F(SmtpTaskTest, PopBeforeSmtpAddsALogonOnlyPop3TaskAndWaitsForItsLogon) {
  TAccountSettings(*fUser).Set_AuthPopBeforeSMTP(true);
  bool authorizeOnly = false;
  std::vector<TMailConnectionCentreTask *> added;
  // Of the five arguments only the fourth matters to the test: the task asked for must log on
  // without fetching mail.
  Pop3TaskHooks().CreatePopMailTask = [&](TUser *U, std::int32_t, bool, bool AAuthorizeOnly, bool) {
    authorizeOnly = AAuthorizeOnly;
    return std::unique_ptr<TMailConnectionCentreTask>(std::make_unique<TFakePop>(U));
  };
  // The service receives a released pointer, so the test has to take over ownership, which it does
  // with the unique_ptr further down.
  NetworkTaskServices().AddTaskToConnectionCentre = [&](TMailConnectionCentreTask *T) { added.push_back(T); };
  const auto idx = Queue(1);
  TSMTPConnectionCentreTask t(fUser, idx, UIDs(idx), {0}, nullptr);
  TMailConnectionCentreTask *ct = nullptr;
  EXPECT_EQ(t.CheckupList({&t}, ct), mtcrWait);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(authorizeOnly);
  std::unique_ptr<TMailConnectionCentreTask> pop(added.front());
  auto *popTask = dynamic_cast<TBaseConnectionCentreMailTask *>(pop.get());
  EXPECT_EQ(popTask->AuthPopBeforeSMTPTask, &t) << "the POP3 task knows who waits for its logon";
  // The POP3 task is now in the list, so the check finds it instead of creating another.
  EXPECT_EQ(t.CheckupList({pop.get(), &t}, ct), mtcrWait) << "not logged on yet";
  EXPECT_EQ(added.size(), 1u) << "no second POP3 task";
  pop->Authenticated = true;
  EXPECT_EQ(t.CheckupList({pop.get(), &t}, ct), mtcrOK);
  EXPECT_EQ(popTask->AuthPopBeforeSMTPTask, nullptr) << "a logon that came lets the sending go";

  // Whichever task goes first, the other is left with no link to it.
  {
    // The message is still locked by t, so this task has none of its own. The POP3 step does not
    // look at that and creates a second logon task, whose link must be gone once the block
    // destroys the waiting task.
    TSMTPConnectionCentreTask waiting(fUser, idx, UIDs(idx), {0}, nullptr);
    EXPECT_EQ(waiting.CheckupList({&waiting}, ct), mtcrWait);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(dynamic_cast<TBaseConnectionCentreMailTask *>(added.back())->AuthPopBeforeSMTPTask, &waiting);
  }
  std::unique_ptr<TMailConnectionCentreTask> second(added.back());
  EXPECT_EQ(dynamic_cast<TBaseConnectionCentreMailTask *>(second.get())->AuthPopBeforeSMTPTask, nullptr);
}

// A POP3 logon that never comes (its check hangs, or left the queue
// without one) ends the sending after six minutes with the reason, so that
// a mail run does not wait for ever; no POP3 task is added after that.
TEST_F(SmtpTaskTest, APopLogonThatNeverComesFailsTheSendingAfterSixMinutes) {
  TAccountSettings(*fUser).Set_AuthPopBeforeSMTP(true);
  // The clock is global, so it is saved before being replaced. The lambda reads now by reference,
  // which lets the test move time without sleeping.
  TSavedState<std::function<double()>> clock(MailTaskClock());
  // Any start but 0 will do, as 0 marks a wait that has not begun.
  double now = 45000.0;
  MailTaskClock() = [&] { return now; };
  std::vector<std::unique_ptr<TMailConnectionCentreTask>> added;
  Pop3TaskHooks().CreatePopMailTask = [](TUser *U, std::int32_t, bool, bool, bool) {
    return std::unique_ptr<TMailConnectionCentreTask>(std::make_unique<TFakePop>(U));
  };
  NetworkTaskServices().AddTaskToConnectionCentre = [&](TMailConnectionCentreTask *T) { added.emplace_back(T); };
  const auto idx = Queue(1);
  // The two rounds reach the time limit through different branches of CheckupList: with a POP3
  // task that has not logged on, and with none in the list at all.
  for (const bool popQueued : {true, false}) {
    SCOPED_TRACE(popQueued ? "the POP3 task still queued" : "the POP3 task gone");
    added.clear();
    TSMTPConnectionCentreTask t(fUser, idx, UIDs(idx), {0}, nullptr);
    TMailConnectionCentreTask *ct = nullptr;
    ASSERT_EQ(t.CheckupList({&t}, ct), mtcrWait);
    ASSERT_EQ(added.size(), 1u);
    auto queue = [&]() -> std::vector<TMailConnectionCentreTask *> {
      if (popQueued) return {added.front().get(), &t};
      return {&t};
    };
    // Times are in days, so 5.9 minutes are 5.9 / 1440. The limit is 6, and the task must still be
    // waiting.
    now += 5.9 / (24 * 60);
    EXPECT_EQ(t.CheckupList(queue(), ct), mtcrWait);
    EXPECT_EQ(t.State(), mtsWait);
    // The count differs by round. With the POP3 task queued it is still 1; with it gone the check
    // at 5.9 minutes has just added another, making 2. Only growth after the limit would be wrong.
    const std::size_t addedBefore = added.size();
    // Another 0.2 minutes make 6.1. The answer stays mtcrWait, and the failure shows in the state
    // and the error text.
    now += 0.2 / (24 * 60);
    EXPECT_EQ(t.CheckupList(queue(), ct), mtcrWait);
    EXPECT_EQ(t.State(), mtsError);
    EXPECT_NE(Utf16ToUtf8(t.ErrorStrW).find("POP before SMTP"), std::string::npos) << Utf16ToUtf8(t.ErrorStrW);
    EXPECT_EQ(added.size(), addedBefore) << "no POP3 task once the wait is over";
  }
}

TEST_F(SmtpTaskTest, DisconnectKindsByState) {
  const auto idx = Queue(1);
  // Each row is a starting state, the kind of disconnect, the expected answer and the state
  // afterwards.
  struct Case {
    TMailConnectionCentreTaskState State;
    TMailTaskDisconnectKind Kind;
    bool Result;
    TMailConnectionCentreTaskState After;
  } cases[] = {
      {mtsWait, mtdHarsh, true, mtsFinished},
      {mtsError, mtdHarsh, true, mtsError},
      {mtsFinished, mtdGracefulWhenCurrentFinished, true, mtsFinished},
      {mtsConnect, mtdHarsh, true, mtsError},  // no thread
  };
  for (const auto &c : cases) {
    TSMTPConnectionCentreTask t(fUser, idx, UIDs(idx), {0}, nullptr);
    // Writing the field puts the task into the state without running it, so mtsConnect comes
    // without a thread and has to end as an error.
    t.fState = c.State;
    EXPECT_EQ(t.Disconnect(c.Kind), c.Result);
    EXPECT_EQ(t.State(), c.After);
  }
}

TEST_F(SmtpTaskTest, SendingFromTheEditorStopsAfterTheFirstFailureAndReopensItWithTheError) {
  TObject editor;
  std::u16string reopenedWith;
  bool reopened = false;
  // Only this object counts as an editor, so the task keeps it as its form and answers a failed
  // message with a stop.
  MsgEditorServices().IsMsgEditor = [&](TObject *F) { return F == &editor; };
  MsgEditorServices().ReopenMsgEditor = [&](TObject *, const std::u16string &E) {
    reopened = true;
    reopenedWith = E;
  };
  // In the scripts, S lines are what the server says and C lines are patterns for what the client
  // must send. After the refusal only RSET and QUIT may follow, so trying the second message would
  // break the script.
  TSmtpScriptPeer peer("S 220 x\nC EHLO .*\nS 250 x\nC MAIL FROM:.*\nS 550 sender refused\nC RSET\nS 250 ok\n"
                       "C QUIT\nS 221 bye\n");
  ASSERT_NE(peer.Port, 0);
  TAccountSettings(*fUser).SetPort_Smtp(peer.Port);
  const auto idx = Queue(2);
  TSMTPConnectionCentreTask t(fUser, idx, UIDs(idx), {0, 0}, &editor);
  Run(t);
  EXPECT_EQ(peer.Wait(), 0);
  // A refused message is no error of the task: the session ended in order, so the state is
  // finished and the refusal is found only in the error text.
  EXPECT_EQ(t.State(), mtsFinished);
  EXPECT_EQ(t.SentMessages, 0);
  EXPECT_TRUE(reopened);
  EXPECT_NE(reopenedWith.find(u"sender refused"), std::u16string::npos);
}

TEST_F(SmtpTaskTest, SentMessageThatCannotBeMovedIsParkedAndTheSessionEndsAfterIt) {
  // With no copy action left, the step that follows a successful delivery fails, while the
  // delivery itself stands.
  ClearMsgCopyActions();  // nothing can copy from the Outbox to Sent
  TSmtpScriptPeer peer("S 220 x\nC EHLO .*\nS 250 x\nC MAIL FROM:.*\nS 250 ok\nC RCPT .*\nS 250 ok\n"
                       "C DATA\nS 354 go\nDATA\nS 250 queued\nC RSET\nS 250 ok\nC QUIT\nS 221 bye\n");
  ASSERT_NE(peer.Port, 0);
  TAccountSettings(*fUser).SetPort_Smtp(peer.Port);
  const auto idx = Queue(2);
  TEventLog log(fUser);
  TSMTPConnectionCentreTask t(fUser, idx, UIDs(idx), {0, 0}, nullptr);
  Run(t);
  EXPECT_EQ(peer.Wait(), 0) << "one message, then QUIT";
  // The message counts as sent because the server accepted it, even though it stays in the Outbox.
  EXPECT_EQ(t.SentMessages, 1);
  EXPECT_TRUE(t.SkipFinalMessage);
  EXPECT_TRUE(log.Has(133));
  EXPECT_FALSE(log.Has(63)) << "no closing entry";
  EXPECT_EQ(log.FormatErrors, std::vector<int>{});
  TUnixMsgBase mb(fOutbox);
  ASSERT_TRUE(mb.BeginRead());
  EXPECT_TRUE(mb.GetMsgFlags(idx[0]) & mmflag::Parked);
  // The second message was not tried, so it must stay unparked.
  EXPECT_FALSE(mb.GetMsgFlags(idx[1]) & mmflag::Parked);
  mb.EndRead();
}

TEST_F(SmtpTaskTest, FinishedSessionLogsTheSentCountAndUnlocksTheMessages) {
  TSmtpScriptPeer peer("S 220 x\nC EHLO .*\nS 250 x\nC MAIL FROM:.*\nS 250 ok\nC RCPT .*\nS 250 ok\n"
                       "C DATA\nS 354 go\nDATA\nS 250 queued\nC RSET\nS 250 ok\nC QUIT\nS 221 bye\n");
  ASSERT_NE(peer.Port, 0);
  TAccountSettings(*fUser).SetPort_Smtp(peer.Port);
  const auto idx = Queue(1);
  std::vector<std::int32_t> closed;
  // Returning false reports that no editor was open; the index is recorded all the same.
  MsgEditorServices().CloseMsgEditorsFor = [&](TUser *U, std::int32_t I) {
    EXPECT_EQ(U, fUser);
    closed.push_back(I);
    return false;
  };
  TRecordingTaskWindow requester;
  TEventLog log(fUser);
  {
    // The form lives in the inner block with the task, whose destruction has to come before the
    // last check that the lock is gone.
    TObject form;
    TSMTPConnectionCentreTask t(fUser, idx, UIDs(idx), {0}, &form, requester.Handle());
    EXPECT_EQ(t.WHandle, requester.Handle()) << "a form that is no editor is kept by its window";
    EXPECT_TRUE(fUser->IsMessageLocked(reinterpret_cast<const void *>(static_cast<std::intptr_t>(idx[0]))));
    Run(t);
    EXPECT_EQ(peer.Wait(), 0);
    EXPECT_EQ(t.SentMessages, 1);
    EXPECT_EQ(t.State(), mtsFinished);
    EXPECT_TRUE(log.Has(63));
    EXPECT_FALSE(log.Has(52));
    EXPECT_EQ(log.FormatErrors, std::vector<int>{});
    // Delivers what the task posted to the requesting window, so that the records are complete
    // before they are read below.
    ProcessMessages();
  }
  EXPECT_EQ(closed, std::vector<std::int32_t>{idx[0]}) << "the sent message's editors are closed";
  bool told = false;
  for (const auto &r : requester.Records) told = told || (r.Msg == kMsgSmtpSentToForm && r.L == idx[0]);
  EXPECT_TRUE(told) << "the requesting window learns which message went";
  EXPECT_FALSE(fUser->IsMessageLocked(reinterpret_cast<const void *>(static_cast<std::intptr_t>(idx[0]))));
}

TEST_F(SmtpTaskTest, MaximumMessageSizeBelowSixteenKilobytesCountsAsSixteen) {
  struct Case {
    std::int32_t MaxKB;
    std::size_t BodyKB;
    int Parts;
  } cases[] = {{0, 12, 1}, {5, 12, 1}, {0, 20, 2}};
  // The limits 0 and 5 both count as 16 KB: a body of 12 KB then goes out whole, although it
  // exceeds 5, and one of 20 KB is split in two.
  for (const auto &c : cases) {
    TAccountSettings(*fUser).SetMaxMsgSize(c.MaxKB);
    std::string script = "S 220 x\nC EHLO .*\nS 250 x\n";
    // Every part is a mail transaction of its own within one session, so the script repeats the
    // block from MAIL FROM to RSET for each.
    for (int i = 0; i < c.Parts; ++i)
      script += "C MAIL FROM:.*\nS 250 ok\nC RCPT .*\nS 250 ok\nC DATA\nS 354 go\nDATA\nS 250 queued\nC RSET\nS 250 ok\n";
    TSmtpScriptPeer peer(script + "C QUIT\nS 221 bye\n");
    ASSERT_NE(peer.Port, 0);
    TAccountSettings(*fUser).SetPort_Smtp(peer.Port);
    std::string body;
    while (body.size() < c.BodyKB * 1024) body += "a line of the body that fills it up\r\n";
    std::int32_t i;
    {
      TUnixMsgBase mb(fOutbox);
      ASSERT_TRUE(mb.BeginWrite());
      TMemoryStream m("From: tim@example.test\r\nTo: r@example.test\r\nSubject: big\r\n\r\n" + body);
      i = mb.StoreMsgExMemo(&m, "", 0x1000, 0, u"");
      mb.EndWrite();
    }
    TSMTPConnectionCentreTask t(fUser, {i}, UIDs({i}), {0}, nullptr);
    Run(t);
    EXPECT_EQ(peer.Wait(), 0) << c.MaxKB << " " << c.BodyKB;
    // SentMessages counts parts, so the one stored message of 20 KB gives 2.
    EXPECT_EQ(t.SentMessages, c.Parts) << c.MaxKB << " " << c.BodyKB;
  }
}

TEST_F(SmtpTaskTest, MessageTheVirusCheckerRefusesStaysBehindAndTheNextIsSent) {
  // Refuses every message whose text holds the word "infected".
  struct TChecker : TAntiVirusChecker {
    int CheckFile(const std::u16string &, std::u16string &) override { return 0; }
    int CheckStream(TStream &S, std::u16string &Report) override {
      std::string text(static_cast<std::size_t>(S.GetSize()), '\0');
      // The stream may stand at any position when it is handed over, so it is rewound before its
      // whole size is read.
      S.Seek(0, soBeginning);
      S.Read(text.data(), static_cast<std::int64_t>(text.size()));
      if (text.find("infected") == std::string::npos) return 0;
      Report = u"Test-Virus";
      return 1;
    }
  };
  SetAntiVirusChecker(std::make_shared<TChecker>());
  TAccountSettings(*fUser).SetVerboseLog(true);
  // The script knows only the clean recipient and one transaction. If the refused message reached
  // the server, its RCPT line would not match.
  TSmtpScriptPeer peer("S 220 x\nC EHLO .*\nS 250 x\nC MAIL FROM:<tim@example.test>\nS 250 ok\n"
                       "C RCPT TO:<clean@example.test>\nS 250 ok\n"
                       "C DATA\nS 354 go\nDATA\nS 250 queued\nC RSET\nS 250 ok\nC QUIT\nS 221 bye\n");
  ASSERT_NE(peer.Port, 0);
  TAccountSettings(*fUser).SetPort_Smtp(peer.Port);
  std::vector<std::int32_t> idx;
  {
    TUnixMsgBase mb(fOutbox);
    ASSERT_TRUE(mb.BeginWrite());
    // The infected message is stored first, which proves that a refusal does not end the session.
    for (const char *m : {"From: tim@example.test\r\nTo: bad@example.test\r\nSubject: a\r\n\r\ninfected\r\n",
                          "From: tim@example.test\r\nTo: clean@example.test\r\nSubject: b\r\n\r\nfine\r\n"}) {
      TMemoryStream s(m);
      idx.push_back(mb.StoreMsgExMemo(&s, "", 0, 0, u""));
    }
    mb.EndWrite();
  }
  TEventLog log(fUser);
  {
    TSMTPConnectionCentreTask t(fUser, idx, UIDs(idx), {0, 0}, nullptr);
    Run(t);
    EXPECT_EQ(peer.Wait(), 0);
    EXPECT_EQ(t.SentMessages, 1);
    // Checked while the task still exists, so the unlocking cannot be the destructor's work.
    EXPECT_FALSE(fUser->IsMessageLocked(reinterpret_cast<const void *>(static_cast<std::intptr_t>(idx[0]))))
        << "a refused message is unlocked at once";
  }
  // The checker is global and would otherwise go on checking the messages of later tests.
  SetAntiVirusChecker(nullptr);
  EXPECT_TRUE(log.Has(92));
  EXPECT_EQ(log.FormatErrors, std::vector<int>{});
}

}  // namespace
