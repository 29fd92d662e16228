// The password dialog answered through QTest while the main loop runs: what a
// worker's prompt returns, the buffer limits told by OK, and the layout that
// the request's parts give it.

#include "dialogs/ui/enter_psw_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/charsets.h"
#include "foundation/message_boxes.h"
#include "tests/support/recording_boxes.h"

namespace {

class EnterPswDlg : public ::testing::Test {
protected:
  void SetUp() override {
    unsetenv("PELLAM_TEST_LOGIN");
    fOldBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(fBoxes);
    InstallPasswordPrompts();
    InstallEnterPswDlg();
  }
  void TearDown() override {
    EnterPswDlgShownHookForTests() = nullptr;
    EnterPswDlgPresenter() = nullptr;
    RemovePasswordPrompts();
    SetMessageBoxPresenter(fOldBoxes);
  }
  // Runs Ask on a worker while the main thread's Qt loop serves its prompt.
  template <class F>
  static void OnWorker(F Ask) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      Ask();
      done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
  }
  // Runs Act on each dialog once its modal loop runs.
  static void Answer(std::function<void(TEnterPswDlg &)> Act) {
    EnterPswDlgShownHookForTests() = [Act](TEnterPswDlg &D) {
      TEnterPswDlg *d = &D;
      QTimer::singleShot(0, d, [d, Act] { Act(*d); });
    };
  }
  std::shared_ptr<TRecordingBoxes> fBoxes = std::make_shared<TRecordingBoxes>();
  std::shared_ptr<TMessageBoxPresenter> fOldBoxes;
};

// From a worker the result and the buffer are what the buttons gave: OK the
// typed text, Cancel and the extra button the buffer untouched.
TEST_F(EnterPswDlg, AWorkersPromptReturnsTheButtonAndTheText) {
  struct TCase {
    const char *Button;
    int Result;
    std::u16string Buffer;
    bool Check;
  };
  const TCase cases[] = {
      {"bOK", kPromptOk, u"keptsecret", true},
      {"bCancel", kPromptCancel, u"kept", false},
      {"bCustom", kPromptExtraButton, u"kept", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Button);
    bool onMain = false;
    Answer([&, button = QString::fromLatin1(c.Button)](TEnterPswDlg &D) {
      onMain = IsMainThread();
      D.ePsw->setFocus();
      D.ePsw->end(false);
      QTest::keyClicks(D.ePsw, QStringLiteral("secret"));
      D.CheckBox->click();
      QTest::mouseClick(D.findChild<QPushButton *>(button), Qt::LeftButton);
    });
    TPasswordBuf buf{};
    StrToPasswordBuf(u"kept", buf);
    bool check = false;
    int result = 0;
    OnWorker([&] {
      result = EnterPasswordEx(u"Key", u"Pass phrase", buf, u"", nullptr, 0, u"Skip", u"Remember", &check, 0,
                               epfUnicodeReturn);
    });
    EXPECT_TRUE(onMain);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(PasswordBufToStr(buf), c.Buffer);
    EXPECT_EQ(check, c.Check);
    EXPECT_EQ(PasswordTransferBufferForTests(), TPasswordBuf{});
  }
}

// The second worker's prompt opens over the first, which is still open; each
// worker gets its own answer.
TEST_F(EnterPswDlg, TwoWorkersGetTwoDialogsTheSecondOverTheFirst) {
  std::vector<TEnterPswDlg *> shown;
  bool firstOpenUnderSecond = false;
  EnterPswDlgShownHookForTests() = [&](TEnterPswDlg &D) {
    shown.push_back(&D);
    if (shown.size() == 2) {
      TEnterPswDlg *first = shown[0], *second = shown[1];
      firstOpenUnderSecond = first->isVisible() && second->parentWidget() == first;
      QTimer::singleShot(0, second, [first, second] {
        QTest::keyClicks(second->ePsw, QStringLiteral("two"));
        QTest::keyClick(second->ePsw, Qt::Key_Return);
        QTimer::singleShot(0, first, [first] {
          QTest::keyClicks(first->ePsw, QStringLiteral("one"));
          QTest::keyClick(first->ePsw, Qt::Key_Return);
        });
      });
    }
  };
  TPasswordBuf a{}, b{};
  std::atomic<int> ra{0}, rb{0};
  std::atomic<bool> done{false};
  std::thread w1([&] { ra = EnterPasswordEx(u"A", u"", a, u"", nullptr, 0, u"", u"", nullptr, 0, epfUnicodeReturn); });
  std::thread w2([&] {
    while (shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    rb = EnterPasswordEx(u"B", u"", b, u"", nullptr, 0, u"", u"", nullptr, 0, epfUnicodeReturn);
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!done || ra == 0) && std::chrono::steady_clock::now() < until)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  w1.join();
  w2.join();
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_TRUE(firstOpenUnderSecond);
  EXPECT_EQ(ra, kPromptOk);
  EXPECT_EQ(rb, kPromptOk);
  EXPECT_EQ(PasswordBufToStr(a), u"one");
  EXPECT_EQ(PasswordBufToStr(b), u"two");
}

// OK with a text the buffer cannot hold tells why in a box and keeps the
// dialog open with the text; a shorter text then closes it.
TEST_F(EnterPswDlg, OkRefusesWhatTheBufferCannotHold) {
  struct TCase {
    TEnterPasswordFlags Flags;
    std::u16string Refused, Accepted, Box;
  };
  const TCase cases[] = {
      {epfUnicodeReturn, std::u16string(126, u'x'), std::u16string(125, u'x'), u"Password is too long"},
      {0, u"pass\u20ac", u"pass", u"The password holds a character that the legacy code page lacks"},
      {0, std::u16string(256, u'a'), std::u16string(255, u'a'), u"The password holds a character"},
  };
  const int oldCp = LegacyAnsiCodePage();
  SetLegacyAnsiCodePage(850);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Refused.size());
    fBoxes->Texts.clear();
    bool keptOpen = false;
    QString kept;
    Answer([&](TEnterPswDlg &D) {
      D.ePsw->setText(QString::fromStdU16String(c.Refused));
      QTest::mouseClick(D.bOK, Qt::LeftButton);
      keptOpen = D.isVisible();
      kept = D.ePsw->text();
      D.ePsw->setText(QString::fromStdU16String(c.Accepted));
      QTest::mouseClick(D.bOK, Qt::LeftButton);
    });
    TPasswordBuf buf{};
    const int result = EnterPasswordEx(u"", u"", buf, u"", nullptr, 0, u"", u"", nullptr, 0, c.Flags);
    EXPECT_EQ(result, kPromptOk);
    EXPECT_TRUE(keptOpen);
    EXPECT_EQ(kept.toStdU16String(), c.Refused);
    ASSERT_EQ(fBoxes->Texts.size(), 1u);
    EXPECT_EQ(fBoxes->Texts[0].substr(0, c.Box.size()), c.Box);
    EXPECT_EQ(c.Flags ? PasswordBufToStr(buf) : AnsiPasswordBufToStr(buf), c.Accepted);
    EXPECT_EQ(PasswordTransferBufferForTests(), TPasswordBuf{});
  }
  SetLegacyAnsiCodePage(oldCp);
}

// A message without input: no edit, no Cancel, no indicator; Esc answers OK
// with an empty buffer.
TEST_F(EnterPswDlg, AMessageWithoutInputAnswersOkToEsc) {
  bool edit = true, cancel = true, indicator = true;
  Answer([&](TEnterPswDlg &D) {
    edit = D.ePsw->isVisible();
    cancel = D.bCancel->isVisible();
    indicator = D.lLanguage->isVisible();
    QTest::keyClick(&D, Qt::Key_Escape);
  });
  TPasswordBuf buf{};
  StrToPasswordBuf(u"old", buf);
  EXPECT_EQ(EnterPasswordEx(u"", u"Insert the card", buf, u"", nullptr, 0, u"", u"", nullptr, 0,
                            epfUnicodeReturn | epfDontInputPassword),
            kPromptOk);
  EXPECT_FALSE(edit);
  EXPECT_FALSE(cancel);
  EXPECT_FALSE(indicator);
  EXPECT_EQ(PasswordBufToStr(buf), u"");
}

// The parts a request leaves out are not shown, its empty caption and prompt
// read as the defaults, a long prompt grows the dialog and a wide extra
// caption widens its button.
TEST_F(EnterPswDlg, TheLayoutFollowsTheRequest) {
  struct TShape {
    QString Title, Prompt;
    bool List = false, CheckBox = false, Custom = false, Indicator = true;
    int Height = 0, CustomWidth = 0;
  };
  auto shape = [&](const std::u16string &Prompt, const std::vector<std::u16string> *List,
                   const std::u16string &Button, const std::u16string &CheckBox) {
    TShape s;
    Answer([&](TEnterPswDlg &D) {
      s.Title = D.windowTitle();
      s.Prompt = D.lTitle->text();
      s.List = D.TopPanel->isVisible() && D.ListBox->count() == int(List ? List->size() : 0);
      s.CheckBox = D.pnCheckbox->isVisible();
      s.Custom = D.bCustom->isVisible();
      s.Indicator = D.lLanguage->isVisible();
      s.Height = D.height();
      s.CustomWidth = D.bCustom->width();
      QTest::mouseClick(D.bCancel, Qt::LeftButton);
    });
    TPasswordBuf buf{};
    bool cb = false;
    EXPECT_EQ(EnterPasswordEx(u"", Prompt, buf, u"Can be decrypted by", List, 0, Button, CheckBox, &cb, 0,
                              epfUnicodeReturn),
              kPromptCancel);
    return s;
  };
  const TShape plain = shape(u"", nullptr, u"", u"");
  EXPECT_EQ(plain.Title, QStringLiteral("Enter password"));
  EXPECT_EQ(plain.Prompt, QStringLiteral("&Password"));
  EXPECT_FALSE(plain.List);
  EXPECT_FALSE(plain.CheckBox);
  EXPECT_FALSE(plain.Custom);
  EXPECT_FALSE(plain.Indicator) << "one layout and Caps Lock off";

  const std::vector<std::u16string> keys = {u"Ann <ann@example.org>", u"Bob <bob@example.org>"};
  const TShape full = shape(u"Pass phrase", &keys, u"Skip", u"Remember");
  EXPECT_TRUE(full.List);
  EXPECT_TRUE(full.CheckBox);
  EXPECT_TRUE(full.Custom);

  std::u16string longPrompt;
  for (int i = 0; i < 30; ++i) longPrompt += u"Enter the pass phrase of the key ";
  EXPECT_GT(shape(longPrompt, nullptr, u"", u"").Height, plain.Height);

  const TShape narrow = shape(u"", nullptr, u"Skip", u"");
  const TShape wide = shape(u"", nullptr, u"Skip this key and try the next one", u"");
  EXPECT_GT(wide.CustomWidth, narrow.CustomWidth);
}

}  // namespace
