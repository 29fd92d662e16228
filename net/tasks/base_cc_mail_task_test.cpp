#include "net/tasks/base_cc_mail_task.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/log_events.h"
#include "model/account_settings.h"
#include "model/account_test_support.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "tests/support/saved_state.h"

namespace {

class TTestMailTask : public TBaseConnectionCentreMailTask {
public:
  using TBaseConnectionCentreMailTask::TBaseConnectionCentreMailTask;
  void Execute() override {}
  bool Disconnect(TMailTaskDisconnectKind) override { return true; }
  void AbortSession() override { ++Aborts; }
  int Aborts = 0;
};

class BaseMailTaskTest : public AccountFixture {
protected:
  void SetUp() override {
    AccountFixture::SetUp();
    SetMainThread();
    fNow = 45000.0;
    fOldClock = MailTaskClock();
    MailTaskClock() = [this] { return fNow; };
  }
  void TearDown() override {
    MailTaskClock() = fOldClock;
    fPromptHooks.Restore();
    ProcessMessages();
    AccountFixture::TearDown();
  }
  // Posts a progress record to the task window and delivers it.
  void Post(TTestMailTask &T, TPOPTaskInfoFlags F, const TPOPTaskInfoRecord &R, const std::u16string &S = {}) {
    auto I = TPOPTaskInfo::CreateW(F, S);
    I->R = R;
    ASSERT_TRUE(PostMessage(T.NeedWindow(), WM_POP_TASK_INFO, 0, 0, std::move(I)));
    ProcessMessages();
  }
  double fNow = 0;
  std::function<double()> fOldClock;
  TSavedState<TMailTaskPromptHooks> fPromptHooks{MailTaskPromptHooks()};
};

TEST_F(BaseMailTaskTest, TaskInfoCopiesOnlyTheFlaggedFieldsAndMergesFlags) {
  TTestMailTask T(Add(u"A"));
  TPOPTaskInfoRecord R;
  R.TotalMsgs = 7;
  R.TotalSize = 1000;
  R.CurMsg = 3;  // not flagged: must not be taken
  Post(T, {ptfTotalMsgs, ptfTotalSize}, R);
  EXPECT_TRUE(T.fChanged);
  EXPECT_EQ(T.R.TotalMsgs, 7);
  EXPECT_EQ(T.R.TotalSize, 1000);
  EXPECT_EQ(T.R.CurMsg, 0);

  TPOPTaskInfoRecord R2;
  R2.TotalRcv = 250;
  R2.TotalMsgs = 99;  // not flagged this time
  Post(T, {ptfTotalRcv, ptfStatus}, R2, u"Receiving");
  EXPECT_EQ(T.R.TotalMsgs, 7);
  EXPECT_EQ(T.R.TotalRcv, 250);
  EXPECT_TRUE(T.RFlags.Has(ptfTotalMsgs));
  EXPECT_TRUE(T.RFlags.Has(ptfTotalRcv));
  EXPECT_EQ(T.fStatusW, u"Receiving");
  EXPECT_EQ(T.GetParamW(1), u"25%");
}

TEST_F(BaseMailTaskTest, ColumnTexts) {
  struct TCase {
    const char *Name;
    TMailConnectionCentreTaskState State;
    TPOPTaskInfoFlags Flags;
    TPOPTaskInfoRecord R;
    int Idx;
    std::u16string Want;
  };
  TPOPTaskInfoRecord Big;
  Big.TotalSize = 200, Big.TotalRcv = 500, Big.TotalMsgs = 4, Big.CurMsg = 2, Big.Estimate = 3725;
  const TCase Cases[] = {
      {"finished without any size", mtsFinished, {}, {}, 1, u"100%"},
      {"received beyond the total counts as the total", mtsLogged, {ptfTotalSize, ptfTotalRcv}, Big, 1, u"100%"},
      {"no sizes", mtsLogged, {}, Big, 1, u"0%"},
      {"size without received bytes", mtsLogged, {ptfTotalSize}, Big, 1, u"0%"},
      {"message counter while waiting", mtsWait, {ptfCurMsg, ptfTotalMsgs}, Big, 2, u""},
      {"message counter without totals", mtsLogged, {ptfCurMsg}, Big, 2, u"2/?"},
      {"message counter without current", mtsLogged, {ptfTotalMsgs}, Big, 2, u"0/4"},
      {"estimate", mtsLogged, {ptfEstimate}, Big, 3, u"01:02:05"},
      {"no estimate", mtsLogged, {}, Big, 3, u""},
  };
  for (const TCase &C : Cases) {
    TTestMailTask T(Add(Utf8ToUtf16(C.Name)));
    T.fState = C.State;
    T.RFlags = C.Flags;
    T.R = C.R;
    EXPECT_EQ(T.GetParamW(C.Idx), C.Want) << C.Name;
  }
}

TEST_F(BaseMailTaskTest, ProgressIsClippedAndNeedsATotalSize) {
  TTestMailTask T(Add(u"P"));
  std::int64_t TS = -1, CS = -1, TX = -1, CX = -1;
  T.R.TotalSize = 100;
  EXPECT_FALSE(T.GetProgress(TS, CS, TX, CX)) << "without the size flag";
  T.RFlags = {ptfTotalSize};
  T.R.TotalSize = 0;
  EXPECT_FALSE(T.GetProgress(TS, CS, TX, CX)) << "a total of 0";
  T.R = {};
  T.R.TotalSize = 100, T.R.TotalRcv = 130, T.R.CurSize = 10, T.R.CurRcv = 12;
  ASSERT_TRUE(T.GetProgress(TS, CS, TX, CX));
  EXPECT_EQ(TS, 100);
  EXPECT_EQ(TX, 100);
  EXPECT_EQ(CS, 10);
  EXPECT_EQ(CX, 10);
}

TEST_F(BaseMailTaskTest, StatusTextsClearChangedWhileAnOldStartKeepsItChanged) {
  TTestMailTask T(Add(u"S"));
  T.fChanged = true;
  T.fServerW = u"pop.example / POP3";
  T.RFlags = {ptfTotalMsgs, ptfCurMsg};
  T.R.TotalMsgs = 5, T.R.CurMsg = 2;
  std::u16string Srv, St, Msg, X, Tm;
  T.GetStatusW(Srv, St, Msg, X, Tm);
  EXPECT_FALSE(T.fChanged);
  EXPECT_FALSE(T.Changed()) << "not started";
  EXPECT_EQ(Srv, u"pop.example / POP3");
  EXPECT_EQ(St, u"") << "no status flag";
  EXPECT_EQ(Msg, u"[ 2 / 5 ]");
  EXPECT_EQ(Tm, u"");

  T.Start = fNow;
  fNow += 0.5 / 86400.0;
  EXPECT_FALSE(T.Changed()) << "half a second after the start";
  fNow += 0.6 / 86400.0;
  EXPECT_TRUE(T.Changed()) << "more than a second after the start";
  fNow = T.Start + 61.0 / 86400.0;
  T.GetStatusW(Srv, St, Msg, X, Tm);
  EXPECT_NE(Tm.find(u"00:01:01"), std::u16string::npos) << Utf16ToUtf8(Tm);
  EXPECT_TRUE(T.Changed());

  T.R.CurMsg = 0;
  T.GetStatusW(Srv, St, Msg, X, Tm);
  EXPECT_EQ(Msg, u"[Total: 5]");
}

TEST_F(BaseMailTaskTest, PasswordRequestAnswers) {
  struct TCase {
    const char *Name;
    bool AskAlways;
    bool Ok;
    std::u16string Typed;
    bool Check;
    int WantAborts;
    std::u16string WantS;
    bool WantStored;
  };
  const TCase Cases[] = {
      {"cancel", false, false, u"pw", true, 1, u"", false},
      {"empty password", false, true, u"", true, 1, u"", false},
      {"typed and kept", false, true, u"new-pw", true, 0, u"new-pw", true},
      {"typed, not kept", false, true, u"new-pw", false, 0, u"new-pw", false},
      {"always asks: nothing kept", true, true, u"new-pw", true, 0, u"new-pw", false},
  };
  for (const TCase &C : Cases) {
    TUser *U = Add(Utf8ToUtf16(C.Name));
    TAccountSettings A(*U);
    A.SetReceiveUser(u"olduser");
    A.SetReceivePassword(u"oldpw");
    A.Set_AskReceivePassword(C.AskAlways);
    A.SetNewPassword(false);
    TTestMailTask T(U);
    T.LogUser = u"olduser";
    T.fCaptionW = u"caption";
    TMailLoginPrompt Seen;
    MailTaskPromptHooks().AskLogin = [&](TMailLoginPrompt &P) {
      Seen = P;
      P.User = u"newuser";
      P.Password = C.Typed;
      P.Checked = C.Check;
      return C.Ok;
    };
    auto Req = std::make_shared<TPOPSentString>(u"");
    ASSERT_TRUE(PostMessage(T.NeedWindow(), WM_POP_ASK_PASSWORD, 0, 0,
                            std::make_unique<TSharedRequest<TPOPSentString>>(Req)));
    ProcessMessages();
    EXPECT_TRUE(Req->E.WaitFor(0)) << C.Name << ": the event is set in every case";
    EXPECT_EQ(T.Aborts, C.WantAborts) << C.Name;
    EXPECT_EQ(Req->S, C.WantS) << C.Name;
    EXPECT_EQ(Seen.ShowCheckBox, !C.AskAlways) << C.Name;
    EXPECT_EQ(Seen.Caption, u"caption") << C.Name;
    EXPECT_EQ(Seen.UserLabel, u"&Username:") << C.Name;
    if (!C.AskAlways) {
      EXPECT_EQ(Seen.Password, u"oldpw") << C.Name << ": an empty login takes the account's password";
    }
    if (C.WantS.size()) {
      EXPECT_EQ(Req->S2, u"newuser") << C.Name;
    }
    EXPECT_EQ(A.GetReceivePassword(), C.WantStored ? C.Typed : std::u16string(u"oldpw")) << C.Name;
    EXPECT_EQ(A.GetNewPassword(), C.WantStored) << C.Name;
  }
}

TEST_F(BaseMailTaskTest, WithoutAPromptThePasswordRequestAbortsTheSession) {
  TUser *U = Add(u"H");
  TTestMailTask T(U);
  std::unique_ptr<TEventWatcher> Log = RegisterEventWatcher(U, nullptr, 0, nullptr, 0, 0, 3);
  auto Req = std::make_shared<TPOPSentString>(u"");
  const HWND W = T.NeedWindow();
  std::thread Session([&] {
    ASSERT_TRUE(PostMessage(W, WM_POP_ASK_PASSWORD, 0, 0,
                            std::make_unique<TSharedRequest<TPOPSentString>>(Req)));
  });
  Session.join();
  ProcessMessages();
  EXPECT_TRUE(Req->E.WaitFor(0));
  EXPECT_EQ(T.Aborts, 1);
  // The account's log says why the session ends, as an error.
  std::vector<std::u16string> errors;
  for (TLogEvent *E : Log->TakeEvents()) {
    if (E->FEventType & kLogEventErrorBits) errors.push_back(E->FormatMessage());
    E->Release();
  }
  UnregisterEventWatcher(Log.get());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(u"needs a password"), std::u16string::npos) << Utf16ToUtf8(errors[0]);
}

TEST_F(BaseMailTaskTest, TheWindowGoesWithTheTask) {
  HWND W;
  {
    TTestMailTask T(Add(u"W"));
    W = T.NeedWindow();
    EXPECT_EQ(T.NeedWindow(), W);
    EXPECT_TRUE(IsMessageTarget(W));
  }
  EXPECT_FALSE(IsMessageTarget(W));
}

TEST(FormatHMSTest, HoursMinutesSeconds) {
  EXPECT_EQ(FormatHMS(0), u"00:00:00");
  EXPECT_EQ(FormatHMS(3725), u"01:02:05");
  EXPECT_EQ(FormatHMS(100 * 3600), u"100:00:00");
}

}  // namespace
