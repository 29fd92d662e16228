/*
 * Drives the real log window against fake services that keep an account's log in a string. The
 * fixture installs the services before each test and afterwards frees any open window and resets
 * the global hooks. Window events and posted messages sit in separate queues, so the tests call
 * Pump after showing, closing or posting before they check the result. SetHighlight and ClearLog
 * act at once and need no pumping.
 */
#include "foundation/ui/log_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <cstdlib>

#include "foundation/log_window_services.h"
#include "foundation/message_boxes.h"
#include "foundation/posted_objects.h"
#include "foundation/running_jobs.h"
#include "foundation/ui/qt_test_main.h"

namespace {

// An account whose log file is a string.
struct TFakeAccount : TObject {
  std::u16string Name;
  std::string File;
  bool Highlight = false;
  // Counts StoreSettings calls, which shows how often the window was closed.
  int Stored = 0;
};

class TAnswer : public TMessageBoxPresenter {
public:
  explicit TAnswer(int A) : Answer(A) {}
  int Show(const TMessageBoxRequest &R) override {
    Asked.push_back(R.Text);
    return Answer;
  }
  // Changeable between calls, so one presenter can first cancel and then confirm.
  int Answer;
  std::vector<std::u16string> Asked;
};

void Pump() {
  // Handling an event can post a message and the reverse, as the first show does with its focus
  // request, so both queues are served several times.
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    ProcessMessages();
  }
}

class LogWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto &s = LogWindowServices();
    // The services receive a plain TObject pointer. The casts hold because the tests open the
    // window only for a TFakeAccount.
    s.AccountName = [](TObject *A) { return static_cast<TFakeAccount *>(A)->Name; };
    s.CheckSinglePassword = [](TObject *) { return true; };
    s.LogHighlight = [](TObject *A) { return static_cast<TFakeAccount *>(A)->Highlight; };
    s.SetLogHighlight = [](TObject *A, bool On) { static_cast<TFakeAccount *>(A)->Highlight = On; };
    s.ReadLogFile = [](TObject *A) { return static_cast<TFakeAccount *>(A)->File; };
    s.ClearLogFile = [](TObject *A) { static_cast<TFakeAccount *>(A)->File.clear(); };
    s.StoreSettings = [](TObject *A) { ++static_cast<TFakeAccount *>(A)->Stored; };
    fAcc.Name = u"Work";
    // Three lines, of which the second and third are highlighted. The final CRLF must not produce
    // a fourth, empty line.
    fAcc.File =
        " 01.02.2024, 10:00:00: FETCH - Connecting to POP3 server mail.example.org on port 995\r\n"
        "! 01.02.2024, 10:00:01: FETCH - Authentication failed for user@example.org\r\n"
        "< 01.02.2024, 10:00:02: SEND  - message to bob@example.org sent (1200 bytes)\r\n";
  }
  void TearDown() override {
    // FreeForm deletes the window directly without closing it, so StoreSettings is not called. The
    // form must go because the pointer to it outlives the fixture.
    if (TLogForm *f = AccountLogForm()) f->FreeForm();
    LogWindowServices() = TLogWindowServices();
    SetMessageBoxPresenter(nullptr);
  }
  TFakeAccount fAcc;
};

TEST_F(LogWindowTest, ShowsTheLogFiltersHighlightedLinesAndAppendsPostedLines) {
  ShowAccountLog(&fAcc);
  Pump();
  TLogForm *f = AccountLogForm();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(IsAccountLogVisible());
  // The text before the name comes from GetLngString(59).
  EXPECT_EQ(f->windowTitle().toStdU16String(), u"Account Log - Work");
  ASSERT_EQ(f->Editor().Lines().size(), 3u);
  EXPECT_EQ(AccountLogWindow().load(), f->Handle());
  EXPECT_TRUE(IsFormToClose(f));

  // A line for the window's account arrives as message 3014; another account's is ignored.
  TFakeAccount other;
  PostMessage(f->Handle(), WM_ACCOUNT_LOG_LINE, reinterpret_cast<WPARAM>(&fAcc), 0,
              std::make_unique<TSentStringW>(u" 01.02.2024, 10:00:03: FETCH - No new messages detected"));
  // Starts with "!", so the highlight filter would let it through; only the account comparison can
  // keep it out.
  PostMessage(f->Handle(), WM_ACCOUNT_LOG_LINE, reinterpret_cast<WPARAM>(&other), 0,
              std::make_unique<TSentStringW>(u"! someone else"));
  Pump();
  auto lines = f->Editor().Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], u" 01.02.2024, 10:00:03: FETCH - No new messages detected");

  // Saves a picture only when the variable is set; the checks do not depend on it.
  if (const char *dir = std::getenv("PELLAM_SCREENSHOT_DIR")) {
    f->resize(760, 300);
    Pump();
    f->grab().save(QString::fromUtf8(dir) + QStringLiteral("/account_log.png"));
  }

  f->SetHighlight(true);
  EXPECT_TRUE(fAcc.Highlight);
  lines = f->Editor().Lines();
  // Of the four lines so far only the "!" and "<" ones remain, in file order.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][0], u'!');
  EXPECT_EQ(lines[1][0], u'<');
  // With the switch on, only highlighted lines are appended.
  PostMessage(f->Handle(), WM_ACCOUNT_LOG_LINE, reinterpret_cast<WPARAM>(&fAcc), 0,
              std::make_unique<TSentStringW>(u" plain"));
  PostMessage(f->Handle(), WM_ACCOUNT_LOG_LINE, reinterpret_cast<WPARAM>(&fAcc), 0,
              std::make_unique<TSentStringW>(u"> sent"));
  Pump();
  lines = f->Editor().Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], u"> sent");
  f->SetHighlight(false);
  // Three lines from the file and three posted ones. " plain" was not shown while the filter was
  // on, but it was kept in the full list.
  EXPECT_EQ(f->Editor().Lines().size(), 6u);

  HideAccountLog();
  EXPECT_FALSE(IsAccountLogVisible());
  // With the handle withdrawn, a hidden window is no longer announced as the target for log lines.
  EXPECT_EQ(AccountLogWindow().load(), HWND(0));
}

TEST_F(LogWindowTest, ClearEmptiesTheFileOnlyAfterOK) {
  // Shared with the presenter hook, so the test can still change the answer and read the
  // questions.
  auto answer = std::make_shared<TAnswer>(IDCANCEL);
  SetMessageBoxPresenter(answer);
  ShowAccountLog(&fAcc);
  Pump();
  TLogForm *f = AccountLogForm();
  ASSERT_NE(f, nullptr);
  f->ClearLog();
  EXPECT_FALSE(fAcc.File.empty());
  // Cancel must leave both the file and the view as they were.
  EXPECT_EQ(f->Editor().Lines().size(), 3u);
  answer->Answer = IDOK;
  f->ClearLog();
  EXPECT_TRUE(fAcc.File.empty());
  // Relies on Lines() reporting an empty document as no lines rather than one empty line.
  EXPECT_TRUE(f->Editor().Lines().empty());
  ASSERT_EQ(answer->Asked.size(), 2u);
  EXPECT_EQ(answer->Asked[0], u"OK to clear entire log file?");
}

TEST_F(LogWindowTest, ClosingUnregistersStoresSettingsAndTheExitStepFreesAnOpenWindow) {
  ShowAccountLog(&fAcc);
  Pump();
  TLogForm *f = AccountLogForm();
  ASSERT_NE(f, nullptr);
  f->close();
  Pump();
  // closeEvent clears the pointer itself, so this does not depend on when the deferred deletion
  // runs.
  EXPECT_EQ(AccountLogForm(), nullptr);
  EXPECT_EQ(fAcc.Stored, 1);
  EXPECT_EQ(AccountLogWindow().load(), HWND(0));
  // A window still open at exit is closed and freed by "CloseFormsOnExit".
  ShowAccountLog(&fAcc);
  Pump();
  ASSERT_NE(AccountLogForm(), nullptr);
  CloseFormsOnExit();
  EXPECT_EQ(AccountLogForm(), nullptr);
  // The exit step goes through the normal close, so the settings are stored a second time.
  EXPECT_EQ(fAcc.Stored, 2);
  Pump();
}

TEST_F(LogWindowTest, NoWindowWithoutAnAccountOrWhenThePasswordCheckFails) {
  // The fixture's password check accepts everyone, so it is the null account alone that stops the
  // window here.
  ShowAccountLog(nullptr);
  EXPECT_EQ(AccountLogForm(), nullptr);
  LogWindowServices().CheckSinglePassword = [](TObject *) { return false; };
  ShowAccountLog(&fAcc);
  EXPECT_EQ(AccountLogForm(), nullptr);
  // Without an owner to ask, the check refuses.
  LogWindowServices().CheckSinglePassword = TLogWindowServices().CheckSinglePassword;
  ShowAccountLog(&fAcc);
  // Neither refused call may leave a window behind.
  EXPECT_EQ(AccountLogForm(), nullptr);
}

}  // namespace
