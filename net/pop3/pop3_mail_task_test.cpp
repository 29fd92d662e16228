/*
 * Checks the POP3 task from outside: admission beside other tasks, captions, stopping, the summary
 * and the hooks that make the tasks. Some tests set fState by hand or post the session's messages
 * themselves; two run a real session against a scripted peer. In those two the test thread has to
 * pump messages, because the task's state moves on when its window handles what the session
 * posted.
 */
#include "net/pop3/pop3_mail_task.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/date_time.h"
#include "net/pop3/pop3_test_support.h"
#include "net/tasks/pop3_task_hooks.h"

namespace {

using namespace pop3_test;

class Pop3MailTaskTest : public Pop3Test {};

// The listed tasks are not executed; an fState set by hand stands for how far they have got. An
// unfinished task of the same account makes the conflict, and the kind of the new task turns it
// into a refusal or a wait.
TEST_F(Pop3MailTaskTest, AdmissionBesideOtherTasksOfTheAccount) {
  TUser *Other = NewUser(u"Other");
  TPOPMailTask Running(U, 0, false, false, true);
  Running.fState = mtsLogged;
  TPOPMailTask Finished(U, 0, false, false, true);
  Finished.fState = mtsFinished;
  TPOPMailTask OtherAccount(Other, 0, false, false, true);
  OtherAccount.fState = mtsLogged;
  struct TCase {
    const char *Name;
    std::function<std::unique_ptr<TPOPMailTask>()> Make;
    std::vector<TMailConnectionCentreTask *> List;
    TMailConnectionCentreTaskCheckupResult Want;
    TMailConnectionCentreTask *WantCT;
  };
  const TCase Cases[] = {
      {"a second check is refused", [&] { return std::make_unique<TPOPMailTask>(U, 0, false, false, true); },
       {&Running}, mtcrFail, &Running},
      {"POP before SMTP waits", [&] { return std::make_unique<TPOPMailTask>(U, 0, false, true, false); },
       {&Running}, mtcrWait, &Running},
      {"a finished task does not count", [&] { return std::make_unique<TPOPMailTask>(U, 0, false, false, true); },
       {&Finished}, mtcrOK, nullptr},
      {"another account's task does not count",
       [&] { return std::make_unique<TPOPMailTask>(U, 0, false, false, true); }, {&OtherAccount}, mtcrOK, nullptr},
      {"a URL task waits, never refused",
       [&] { return std::unique_ptr<TPOPMailTask>(std::make_unique<TPOPMailURLTask>(U, 1, u"pop://a@b/c")); },
       {&Running}, mtcrWait, &Running},
  };
  for (const TCase &C : Cases) {
    auto T = C.Make();
    std::vector<TMailConnectionCentreTask *> L = C.List;
    // A task finds itself on the list it is checked against and must not count itself as a
    // conflict.
    L.push_back(T.get());
    // A non-null start value: the mtcrOK cases pass only if CheckupList itself writes nullptr to
    // CT.
    TMailConnectionCentreTask *CT = reinterpret_cast<TMailConnectionCentreTask *>(1);
    EXPECT_EQ(T->CheckupList(L, CT), C.Want) << C.Name;
    EXPECT_EQ(CT, C.WantCT) << C.Name;
  }
}

TEST_F(Pop3MailTaskTest, CaptionsByKind) {
  struct TCase {
    std::int32_t Dispatch;
    bool New, AuthOnly;
    std::u16string Want;
  };
  const TCase Cases[] = {
      {0, false, true, u"Pop - POP authentication"},
      {-1, false, false, u"Pop - check mail"},
      {1, true, false, u"Pop - Dispatch NEW messages"},
      {1, false, false, u"Pop - Dispatch ALL messages"},
  };
  TAccountSettings(*U).SetReceiveHost(u"pop.example");
  for (const TCase &C : Cases) {
    // The constructor already sets the captions, so no session is needed, but the receive host
    // must be in the settings before it runs.
    TPOPMailTask T(U, C.Dispatch, C.New, C.AuthOnly, false);
    EXPECT_EQ(T.fCaptionW, C.Want);
    EXPECT_EQ(T.fServerW, u"pop.example / POP3");
    EXPECT_EQ(T.GetParamW(0), C.Want);
  }
}

// Nothing was executed, so there is no thread to wait for and Disconnect can finish the task at
// once and return true.
TEST_F(Pop3MailTaskTest, AWaitingTaskDisconnectedIsFinished) {
  TPOPMailTask T(U, 0, false, false, true);
  EXPECT_TRUE(T.Disconnect(mtdHarsh));
  EXPECT_EQ(T.State(), mtsFinished);
  EXPECT_EQ(T.GetParamW(1), u"100%");
}

// The end of a session with 3 downloaded and 2 stored tells the user; 1 and 0 does not.
TEST_F(Pop3MailTaskTest, SummaryOfTheStoredMessages) {
  struct TCase {
    std::int64_t Downloaded;
    std::int32_t Stored;
    bool Want140;
  };
  // Event 140 goes with a shortfall beside at least one stored message: 3 against 2 reports it, 1
  // against 0 stored nothing, and 2 against 2 lost nothing.
  const TCase Cases[] = {{3, 2, true}, {1, 0, false}, {2, 2, false}};
  for (const TCase &C : Cases) {
    fEntries.clear();
    TakeEvents();
    fEntries.clear();
    TPOPMailTask T(U, 0, false, false, true);
    T.fState = mtsLogged;
    const HWND W = T.NeedWindow();
    // With the thread object put in place by hand and Execute not called, the two messages posted
    // below play the part of a session that has run.
    T.T = std::make_unique<TPopThread>(U, W, 0, false, false, &T, u"");
    auto I = TPOPTaskInfo::CreateW({ptfCurMsg});
    I->R.CurMsg = C.Downloaded;
    PostMessage(W, WM_POP_TASK_INFO, 0, 0, std::move(I));
    T.MsgStoredSuccessfully = C.Stored;
    // Posted after WM_POP_TASK_INFO, so that the downloaded count has arrived when the task writes
    // its summary.
    PostMessage(W, WM_POP_SESSION_ENDED, 0, C.Stored);
    ProcessMessages();
    EXPECT_EQ(T.State(), mtsFinished);
    EXPECT_FALSE(T.T);
    EXPECT_EQ(T.GetParamW(1), u"100%");
    EXPECT_EQ(HasEvent(140), C.Want140) << EventDump();
    if (C.Want140) {
      const std::vector<std::string> Want = {std::to_string(C.Downloaded), std::to_string(C.Stored), "Pop"};
      EXPECT_EQ(EventArgs(140), Want) << "downloaded, stored and the account";
    }
    EXPECT_TRUE(HasEvent(15));
  }
}

// A whole check through the task: its window gets the session's reports, the
// task ends finished with the counts of the store thread.
TEST_F(Pop3MailTaskTest, ACheckRunsTheSessionAndEndsFinished) {
  TAccountSettings(*U).Container().SetBool(kAccAllowPlainPopLogon, true);
  // C lines are what the client must send, S lines what the peer answers. CAPA is refused, both
  // messages are fetched and no DELE comes before QUIT, so a command added to the session or moved
  // breaks the script.
  TScriptPeer Peer("S +OK ready\nC USER tester\nS +OK\nC PASS secret\nS +OK\nC STAT\nS +OK 2 20\n"
                   "C LIST\nS +OK\nS 1 10\nS 2 10\nS .\nC UIDL\nS +OK\nS 1 a\nS 2 b\nS .\nC CAPA\nS -ERR\n"
                   "C RETR 1\nS +OK\nS Subject: 1\nS \nS x\nS .\nC RETR 2\nS +OK\nS Subject: 2\nS \nS y\nS .\n"
                   "C QUIT\nS +OK\n");
  UsePort(Peer.Port);
  std::mutex PostLock;
  std::vector<std::uintptr_t> Changed;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t, std::uintptr_t L) {
    std::lock_guard<std::mutex> G(PostLock);
    if (Msg == WM_MODEL_FOLDER_CHANGED) Changed.push_back(L);
  };
  TPOPMailTask T(U, -1, false, false, false);
  std::vector<bool> Logins;
  T.fOnAuthenticate = [&](TUser *, bool Ok) { Logins.push_back(Ok); };
  // Zeroed so that the comparison with Before proves that Execute set it.
  U->LastFetch = 0;
  const double Before = NowLocal();
  T.Execute();
  // Execute returns while the connection is still being made; the later states need the message
  // loop below.
  EXPECT_EQ(T.State(), mtsConnect);
  EXPECT_GE(U->LastFetch, Before) << "the account remembers when it began to fetch";
  EXPECT_LE(U->LastFetch, NowLocal());
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (T.State() != mtsFinished && T.State() != mtsError && std::chrono::steady_clock::now() < Until) {
    ProcessMessages();
    WaitForMessages(20);
  }
  EXPECT_EQ(T.State(), mtsFinished) << EventDump();
  EXPECT_EQ(Peer.Wait(), 0);
  EXPECT_EQ(T.MsgStoredSuccessfully.load(), 2);
  EXPECT_EQ(Payloads(Inbox).size(), 2u);
  EXPECT_EQ(Logins, std::vector<bool>{true});
  EXPECT_EQ(EventArgs(15).at(0), "2") << EventDump();
  EXPECT_FALSE(HasEvent(140));
  EXPECT_EQ(T.GetParamW(1), u"100%");
  std::u16string Srv, St, Msg, X, Tm;
  T.GetStatusW(Srv, St, Msg, X, Tm);
  EXPECT_EQ(St, u"Finished");
  EXPECT_FALSE(T.T) << "the thread goes once the session has ended";
  std::lock_guard<std::mutex> G(PostLock);
  EXPECT_EQ(Changed, std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(Inbox)})
      << "the main window hears of the folder that got mail, once";
}

// A harsh stop closes the connection of a session that waits for the server;
// the session still ends through the task window.
TEST_F(Pop3MailTaskTest, AHarshStopEndsARunningSession) {
  TAccountSettings(*U).Container().SetBool(kAccAllowPlainPopLogon, true);
  // STAT gets no reply, so the session is waiting for the server when the stop comes.
  TScriptPeer Peer("S +OK ready\nC USER tester\nS +OK\nC PASS secret\nS +OK\nC STAT\nHOLD\n");
  UsePort(Peer.Port);
  TPOPMailTask T(U, -1, false, false, false);
  T.Execute();
  auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (T.State() != mtsLogged && std::chrono::steady_clock::now() < Until) {
    ProcessMessages();
    WaitForMessages(20);
  }
  ASSERT_EQ(T.State(), mtsLogged);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the STAT is out
  EXPECT_FALSE(T.Disconnect(mtdHarsh)) << "the thread ends by itself";
  Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The thread object goes when the task window handles the end of the session, so this loop must
  // keep pumping messages.
  while (T.T && std::chrono::steady_clock::now() < Until) {
    ProcessMessages();
    WaitForMessages(20);
  }
  EXPECT_FALSE(T.T);
  EXPECT_TRUE(T.IsFinished() || T.State() == mtsError);
  EXPECT_EQ(Peer.Wait(), 0);
  EXPECT_TRUE(T.Disconnect(mtdHarsh)) << "a finished task is stopped already";
}

TEST_F(Pop3MailTaskTest, TheMailCheckersMakeTheseTasks) {
  InstallPop3TaskHooks();
  auto T = Pop3TaskHooks().CreatePopMailTask(U, 0, false, false, true);
  ASSERT_TRUE(T);
  EXPECT_NE(dynamic_cast<TPOPMailTask *>(T.get()), nullptr);
  auto V = Pop3TaskHooks().CreatePopMailUrlTask(U, 1, u"pop://a@b/c");
  auto *Url = dynamic_cast<TPOPMailURLTask *>(V.get());
  ASSERT_NE(Url, nullptr);
  EXPECT_EQ(Url->GetURL(), u"pop://a@b/c");
  // The hooks are global; emptying them keeps this test from changing what later tests in the same
  // process get.
  Pop3TaskHooks() = TPop3TaskHooks();
}

}  // namespace
