// The set-password dialog answered through QTest: the confirmation check,
// the initial text, the length limit, a worker's request and the application
// hooker's set-password hook.

#include "dialogs/ui/set_password_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/app_hooker.h"
#include "foundation/message_boxes.h"
#include "tests/support/recording_boxes.h"

namespace {

class SetPasswordDialog : public ::testing::Test {
protected:
  void SetUp() override {
    fOldBoxes = GetMessageBoxPresenter();
    SetMessageBoxPresenter(fBoxes);
    fOldHook = AppHookerServices().SetPasswordDlgEx;
    InstallSetPasswordDlg();
    InstallSetPasswordDlgWindow();
  }
  void TearDown() override {
    SetPasswordDlgShownHookForTests() = nullptr;
    SetPasswordDlgPresenter() = nullptr;
    RemoveSetPasswordDlg();
    AppHookerServices().SetPasswordDlgEx = fOldHook;
    SetMessageBoxPresenter(fOldBoxes);
  }
  static void Answer(std::function<void(TSetPasswordDlg &)> Act) {
    SetPasswordDlgShownHookForTests() = [Act](TSetPasswordDlg &D) {
      TSetPasswordDlg *d = &D;
      QTimer::singleShot(0, d, [d, Act] { Act(*d); });
    };
  }
  std::shared_ptr<TRecordingBoxes> fBoxes = std::make_shared<TRecordingBoxes>();
  std::shared_ptr<TMessageBoxPresenter> fOldBoxes;
  decltype(TAppHookerServices::SetPasswordDlgEx) fOldHook;
};

// Entries that differ are refused with message 225, the focus in the first
// entry and nothing written; Cancel then leaves the buffer as it was.
TEST_F(SetPasswordDialog, DifferingEntriesAreNotTaken) {
  bool keptOpen = false, focusFirst = false;
  Answer([&](TSetPasswordDlg &D) {
    QTest::keyClicks(D.ePsw, QStringLiteral("secret"));
    D.eCfm->setFocus();
    QTest::keyClicks(D.eCfm, QStringLiteral("Secret"));
    QTest::keyClick(D.eCfm, Qt::Key_Return);
    keptOpen = D.isVisible();
    focusFirst = D.focusWidget() == D.ePsw;
    QTest::mouseClick(D.bCancel, Qt::LeftButton);
  });
  TPasswordBuf buf{};
  StrToPasswordBuf(u"kept", buf);
  EXPECT_FALSE(SetPasswordDlgEx(u"", u"", u"", u"", buf, 0, u"", 0, 0, spoUnicodeReturn));
  EXPECT_TRUE(keptOpen);
  EXPECT_TRUE(focusFirst);
  EXPECT_EQ(fBoxes->Texts, std::vector<std::u16string>{u"Password is not confirmed"});
  EXPECT_EQ(PasswordBufToStr(buf), u"kept");
}

// What OK gives without typing, and what typing past the limit leaves.
TEST_F(SetPasswordDialog, OkGivesTheConfirmedPassword) {
  struct TCase {
    const char *Name;
    std::u16string Old;
    std::uint32_t MaxLength;
    QString Typed;
    std::u16string Password;
  };
  const TCase cases[] = {
      {"two empty entries", u"", 0, QString(), u""},
      {"AOld fills both", u"old pin", 0, QString(), u"old pin"},
      {"AMaxLength stops typing", u"", 20, QString(25, QLatin1Char('p')), std::u16string(20, u'p')},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    fBoxes->Texts.clear();
    Answer([&](TSetPasswordDlg &D) {
      if (!c.Typed.isEmpty()) {
        QTest::keyClicks(D.ePsw, c.Typed);
        QTest::keyClicks(D.eCfm, c.Typed);
      }
      QTest::mouseClick(D.bOK, Qt::LeftButton);
    });
    TPasswordBuf buf{};
    StrToPasswordBuf(u"kept", buf);
    EXPECT_TRUE(::SetPasswordDlg(u"", u"", u"", c.Old, buf, c.MaxLength, 0, 0, spoUnicodeReturn));
    EXPECT_EQ(PasswordBufToStr(buf), c.Password);
    EXPECT_TRUE(fBoxes->Texts.empty());
  }
}

// A worker's request opens on the main thread and is answered true only
// after a confirmed OK; the application hooker's hook shows the caption and
// the note it is given.
TEST_F(SetPasswordDialog, TheHookersRequestFromAWorkerShowsTheDialog) {
  QString caption, note;
  bool noteShown = false, onMain = false;
  Answer([&](TSetPasswordDlg &D) {
    onMain = IsMainThread();
    caption = D.windowTitle();
    note = D.lTitle->text();
    noteShown = D.pnTop->isVisible();
    QTest::keyClicks(D.ePsw, QStringLiteral("new master"));
    QTest::keyClicks(D.eCfm, QStringLiteral("new master"));
    QTest::keyClick(D.eCfm, Qt::Key_Return);
  });
  std::u16string password = u"old";
  std::atomic<int> result{-1};
  std::thread worker([&] {
    result = AppHookerServices().SetPasswordDlgEx(u"Pellam Master Password",
                                                  u"Please set the new master password", 250, 2001, nullptr, password);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (result < 0 && std::chrono::steady_clock::now() < until)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(caption, QStringLiteral("Pellam Master Password"));
  EXPECT_EQ(note, QStringLiteral("Please set the new master password"));
  EXPECT_TRUE(noteShown);
  EXPECT_EQ(password, u"new master");
}

}  // namespace
