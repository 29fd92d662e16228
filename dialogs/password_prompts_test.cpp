// The prompts' entry points without windows: a presenter stands in for the
// dialog. A worker's prompt runs on the main thread and gets what a
// main-thread caller gets; the transfer buffer is zero after every prompt.

#include "dialogs/password_prompts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "model/account_dialogs.h"

namespace {

// What the stand-in dialog does: the result it closes with, and on OK the
// text it writes into the transfer buffer and the check box's state.
struct TFakeAnswer {
  int Result = kPromptOk;
  std::u16string Text;
  bool Check = false;
};

class PasswordPrompts : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    InstallPasswordPrompts();
    EnterPswDlgPresenter() = [this](const TEnterPasswordParams &P, TPasswordBuf &Transfer) {
      fShownOnMain = IsMainThread();
      fShownInitial = P.sPtr ? PasswordBufToStr(*P.sPtr) : u"";
      fTransferZeroBefore = Transfer == TPasswordBuf{};
      if (fAnswer.Result == kPromptOk) {
        StrToPasswordBuf(fAnswer.Text, Transfer);
        if (P.CB) *P.CB = fAnswer.Check;
      } else {
        // A dialog closed otherwise has written nothing; the buffer must stay zero anyway.
        StrToPasswordBuf(u"leftover", Transfer);
      }
      ++fShown;
      return fAnswer.Result;
    };
  }
  void TearDown() override {
    EnterPswDlgPresenter() = nullptr;
    RemovePasswordPrompts();
    ResetAccountDialogServices();
  }
  // Runs Ask on a worker while the main thread serves the messages.
  template <class F>
  void OnWorker(F Ask) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      Ask();
      done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < until) {
      ProcessMessages();
      WaitForMessages(10);
    }
    worker.join();
  }
  TFakeAnswer fAnswer;
  std::atomic<bool> fShownOnMain{false};
  std::u16string fShownInitial;
  bool fTransferZeroBefore = false;
  int fShown = 0;
};

// The modal result, the buffer and the check box as a caller sees them, from
// the main thread and from a worker alike.
TEST_F(PasswordPrompts, AWorkerGetsWhatTheMainThreadGets) {
  struct TCase {
    int Result;
    std::u16string Buffer;
    bool Check;
  };
  const TCase cases[] = {
      {kPromptOk, u"typed", true},
      {kPromptCancel, u"kept", false},
      {kPromptExtraButton, u"kept", false},
  };
  for (bool worker : {false, true}) {
    for (const TCase &c : cases) {
      SCOPED_TRACE(testing::Message() << "worker " << worker << " result " << c.Result);
      fAnswer = {c.Result, u"typed", true};
      TPasswordBuf buf{};
      StrToPasswordBuf(u"kept", buf);
      bool check = false;
      int result = 0;
      auto ask = [&] {
        result = EnterPasswordEx(u"Key", u"Pass phrase", buf, u"", nullptr, 0, u"Skip", u"Remember", &check, 0,
                                 epfUnicodeReturn);
      };
      if (worker)
        OnWorker(ask);
      else
        ask();
      EXPECT_EQ(result, c.Result);
      EXPECT_TRUE(fShownOnMain);
      EXPECT_EQ(fShownInitial, u"kept");
      EXPECT_EQ(PasswordBufToStr(buf), c.Buffer);
      EXPECT_EQ(check, c.Check);
      EXPECT_TRUE(fTransferZeroBefore);
      EXPECT_EQ(PasswordTransferBufferForTests(), TPasswordBuf{});
    }
  }
}

TEST_F(PasswordPrompts, AskPasswordAndInputStringDlgGiveTheText) {
  fAnswer = {kPromptOk, u"s\u00e9cret", false};
  EXPECT_EQ(AskPassword(0, 0), u"s\u00e9cret");
  fAnswer = {kPromptCancel, u"", false};
  EXPECT_EQ(AskPassword(0, 0), u"");

  std::u16string name = u"Old";
  fAnswer = {kPromptOk, u"Travel", false};
  EXPECT_TRUE(InputStringDlg(0, u"New folder set", u"Please enter the name", 0, name));
  EXPECT_EQ(name, u"Travel");
  fAnswer = {kPromptCancel, u"", false};
  EXPECT_FALSE(InputStringDlg(0, u"New folder set", u"Please enter the name", 0, name));
  EXPECT_EQ(name, u"Travel");
}

// A text the buffer cannot hold raises before any dialog is shown.
TEST_F(PasswordPrompts, InputStringDlgRefusesA126CharacterTextBeforeAnyWindow) {
  std::u16string text(126, u'x');
  EXPECT_THROW(InputStringDlg(0, u"Label", u"Name", 0, text), Exception);
  EXPECT_EQ(fShown, 0);
  text.resize(125);
  fAnswer = {kPromptOk, text, false};
  EXPECT_TRUE(InputStringDlg(0, u"Label", u"Name", 0, text));
  EXPECT_EQ(fShown, 1);
}

// The account dialogs' password hook is the prompt; the answer is cut to MaxLen.
TEST_F(PasswordPrompts, TheAccountPasswordHookAsksThroughThePrompt) {
  fAnswer = {kPromptOk, u"secret", false};
  std::u16string buffer = u"kept";
  bool ok = false;
  OnWorker([&] { ok = QueryPassword(u"IMAP", u"Password for tester", buffer, 3, 0, 0); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(buffer, u"sec");
  fAnswer = {kPromptCancel, u"", false};
  buffer = u"kept";
  OnWorker([&] { ok = QueryPassword(u"IMAP", u"Password for tester", buffer, 255, 0, 0); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(buffer, u"kept");
}

// A worker that waits while the program closes the prompts gets Cancel and
// keeps its buffer.
TEST_F(PasswordPrompts, APromptPendingAtShutdownAnswersCancel) {
  TPasswordBuf buf{};
  StrToPasswordBuf(u"kept", buf);
  std::atomic<int> result{0};
  std::thread worker([&] {
    result = EnterPasswordEx(u"", u"", buf, u"", nullptr, 0, u"", u"", nullptr, 0, epfUnicodeReturn);
  });
  while (MessageQueueLength() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  RemovePasswordPrompts();
  worker.join();
  EXPECT_EQ(result, kPromptCancel);
  EXPECT_EQ(fShown, 0);
  EXPECT_EQ(PasswordBufToStr(buf), u"kept");
}

}  // namespace
