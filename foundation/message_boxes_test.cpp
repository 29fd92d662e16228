/*
 * Checks the message box functions by swapping the real presenter for one that records each
 * request and returns a preset button, so nothing appears on screen. The fixture installs that
 * recorder, and the tests read back the style, caption, owner and help fields that the box
 * functions built. The headless presenter is tested directly, without the fixture, for its log
 * line, default buttons and input answers. Presenter and hooks are shared by the process, so each
 * fixture test must leave them cleared for the next one.
 */
#include "foundation/message_boxes.h"

#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records the boxes and answers a chosen button.
class TRecorder : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    // Stores a copy, so a test can inspect a request after the call that made it has returned.
    Requests.push_back(R);
    return Answer;
  }
  std::vector<TMessageBoxRequest> Requests;
  int Answer = IDOK;
};

class MessageBoxTest : public ::testing::Test {
protected:
  void SetUp() override {
    // HelpOnlyOnTheMainThread compares this thread with a second one, so the test thread has to be
    // marked as the main one first.
    SetMainThread();
    fRecorder = std::make_shared<TRecorder>();
    SetMessageBoxPresenter(fRecorder);
  }
  void TearDown() override {
    // Tests install lambdas that capture their own locals by reference. Clearing the hooks here
    // keeps a later box from calling into a finished test.
    SetMessageBoxPresenter(nullptr);
    SetMsgBoxHooks(0, nullptr);
    SetMsgBoxOwnerCaptionHook(nullptr);
  }
  std::shared_ptr<TRecorder> fRecorder;
};

TEST(HeadlessMessageBoxes, LogsTheBoxAndAnswersItsDefault) {
  std::vector<std::u16string> lines;
  THeadlessMessageBoxes headless([&](const std::u16string &l) { lines.push_back(l); });
  TMessageBoxRequest r;
  r.Caption = u"Pellam";
  r.Text = u"OK to delete?\r\nIt cannot be undone.";
  // 308 is 256 + 48 + 4. The second of the two buttons is No, which the log line shows as 7.
  r.Style = 308;  // yes/no, warning, second button default
  EXPECT_EQ(headless.Show(r), IDNO);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], u"[Pellam] (warning) OK to delete? / It cannot be undone. -> 7");

  // The default is picked by position among the buttons the box has. 0x203 takes the third of
  // yes/no/cancel, so Cancel; 0x201 asks for a third button of OK/Cancel, which has two, and falls
  // back to OK.
  struct TCase {
    std::uint32_t Flags;
    int Button;
  } cases[] = {{0, IDOK},       {33, IDOK},      {289, IDCANCEL}, {35, IDYES},   {307, IDNO},
               {0x203, IDCANCEL}, {0x202, IDIGNORE}, {0x201, IDOK}, {0x206, IDCONTINUE}};
  for (const auto &c : cases) EXPECT_EQ(DefaultButtonOf(c.Flags), c.Button) << c.Flags;
}

TEST_F(MessageBoxTest, NamedBoxesFlagsAndAnswers) {
  struct TCase {
    std::function<int()> Call;
    std::uint32_t Flags;
  } cases[] = {
      {[] { return ErrorBox(u"e"); }, 16},
      {[] { return WarningBox(u"w"); }, 48},
      {[] { return InfoBox(u"i"); }, 64},
      {[] { return int(AskYesNo(u"q")); }, 36},
      {[] { return int(AskYesNoDefNo(u"q")); }, 292},
      {[] { return int(AskYesNoWarningDefNo(u"q")); }, 308},
      {[] { return AskYesNoCancelWarningDefNo(u"q"); }, 307},
      {[] { return int(AskOkCancelDefCancel(u"q")); }, 289},
      {[] { return int(AskOkCancelError(u"q")); }, 17},
  };
  for (const auto &c : cases) {
    // Cleared for each case, so that the size check proves that one call shows exactly one box.
    fRecorder->Requests.clear();
    c.Call();
    ASSERT_EQ(fRecorder->Requests.size(), 1u);
    // Compared for equality, so an extra bit such as MB_TOPMOST fails the test as surely as a
    // missing one.
    EXPECT_EQ(fRecorder->Requests[0].Style, c.Flags | MB_TASKMODAL | MB_SETFOREGROUND);
  }
  // The yes/no and OK/cancel questions turn the button into a bool: IDYES or IDOK gives true, IDNO
  // gives false.
  fRecorder->Answer = IDYES;
  EXPECT_TRUE(AskYesNo(u"q"));
  fRecorder->Answer = IDNO;
  EXPECT_FALSE(AskYesNo(u"q"));
  fRecorder->Answer = IDOK;
  EXPECT_TRUE(AskOkCancel(u"q"));
}

TEST_F(MessageBoxTest, CaptionFromOwnerElseProductName) {
  // One hundred characters go in and eighty are expected back, which pins the length at which an
  // owner's caption is cut.
  std::u16string caption = std::u16string(100, u'x');
  SetMsgBoxOwnerCaptionHook([&](HWND w) { return w == 5 ? caption : std::u16string(); });
  MsgBox(u"t", 0, 5);
  EXPECT_EQ(fRecorder->Requests.back().Caption, std::u16string(80, u'x'));
  MsgBox(u"t", 0, 6);  // an owner with an empty caption
  EXPECT_EQ(fRecorder->Requests.back().Caption, u"Pellam");
  MsgBox(u"t", 0, 0);
  EXPECT_EQ(fRecorder->Requests.back().Caption, u"Pellam");
}

// A window's box is owned by it only while it is shown, and carries its caption either way.
TEST_F(MessageBoxTest, FormBoxOwnedWhileShownAndCaptionedByTheForm) {
  SetMsgBoxOwnerCaptionHook([](HWND w) { return w == 5 ? std::u16string(u"Submit form") : std::u16string(); });
  // The window handed in is 5 both times. Hidden, it must not become the owner (0 is expected),
  // yet its caption is still looked up.
  const struct {
    bool Visible;
    HWND Owner;
  } cases[] = {{true, 5}, {false, 0}};
  for (const auto &c : cases) {
    fRecorder->Answer = IDNO;
    EXPECT_EQ(FormMessageBox(u"Close cardfile ?", MB_YESNO | MB_ICONWARNING, 5, c.Visible), IDNO);
    ASSERT_FALSE(fRecorder->Requests.empty());
    EXPECT_EQ(fRecorder->Requests.back().Owner, c.Owner);
    EXPECT_EQ(fRecorder->Requests.back().Caption, u"Submit form");
    EXPECT_EQ(fRecorder->Requests.back().Text, u"Close cardfile ?");
  }
}

TEST_F(MessageBoxTest, HelpOnlyOnTheMainThread) {
  // No help window is set yet: the context number is still passed on, and the box is made topmost.
  MessageBoxCore(u"t", 0, 0, 42, u"c");
  EXPECT_EQ(fRecorder->Requests.back().HelpContext, 42u);
  EXPECT_TRUE(fRecorder->Requests.back().Style & MB_TOPMOST);  // no help window

  std::vector<std::pair<WPARAM, LPARAM>> helps;
  // Stands in for the help window and collects the parameters of each help message it receives.
  HWND help = AllocateMessageTarget([&](TWindowMessage &m) -> LRESULT {
    if (m.Msg == WM_MSGBOX_HELP) helps.emplace_back(m.WParam, m.LParam);
    return 0;
  });
  SetMsgBoxHooks(help, [] { return std::uint16_t(0x0407); });
  MessageBoxCore(u"t", 0, 0, 42, u"c");
  TMessageBoxRequest shown = fRecorder->Requests.back();
  EXPECT_EQ(shown.HelpWindow, help);
  EXPECT_FALSE(shown.Style & MB_TOPMOST);
  EXPECT_EQ(shown.LanguageId, 0x0407);
  MsgBoxHelpCallback(shown);
  // Runs the message loop before the check, so that a queued help message has reached the handler.
  // Its parameters are expected to be 1 and the help context, 42.
  ProcessMessages();
  ASSERT_EQ(helps.size(), 1u);
  EXPECT_EQ(helps[0], (std::pair<WPARAM, LPARAM>(1, 42)));

  // The help window is still set here, so the zeros below come from the calling thread alone. The
  // join comes before the recorder is read, so the two threads never touch it at once.
  std::thread([] { MessageBoxCore(u"t", 0, 0, 42, u"c"); }).join();
  EXPECT_EQ(fRecorder->Requests.back().HelpContext, 0u);
  EXPECT_EQ(fRecorder->Requests.back().HelpWindow, 0u);
  DeallocateMessageTarget(help);
}

}  // namespace

TEST(HeadlessInputBoxes, AnswerDefaultsAndTheTokenPinFromTheEnvironment) {
  THeadlessMessageBoxes boxes([](const std::u16string &) {});
  // Starts non-empty to prove that a cancelled input clears the answer instead of leaving the old
  // text.
  std::u16string answer = u"old";
  TInputRequest request;
  request.Kind = TInputKind::Text;
  EXPECT_FALSE(boxes.AskInput(request, answer));  // no default: cancelled
  EXPECT_TRUE(answer.empty());
  request.Default = u"Jane";
  ASSERT_TRUE(boxes.AskInput(request, answer));
  EXPECT_EQ(answer, u"Jane");

  request.Kind = TInputKind::Password;
  ::setenv("PELLAM_TOKEN_PIN", "1234", 1);
  // The default "Jane" is still in the request, so this also shows that a password is not answered
  // from the default.
  EXPECT_FALSE(boxes.AskInput(request, answer));  // only the token PIN comes from the environment
  request.Kind = TInputKind::TokenPin;
  ASSERT_TRUE(boxes.AskInput(request, answer));
  EXPECT_EQ(answer, u"1234");
  ::unsetenv("PELLAM_TOKEN_PIN");
  EXPECT_FALSE(boxes.AskInput(request, answer));

  request.Items = {u"a", u"b", u"c"};
  request.DefaultItem = 2;
  EXPECT_EQ(boxes.ChooseItem(request), 2);
  // Index 7 is outside the three items, so the first is chosen; with an empty list there is
  // nothing to choose and the answer is -1.
  request.DefaultItem = 7;
  EXPECT_EQ(boxes.ChooseItem(request), 0);
  request.Items.clear();
  EXPECT_EQ(boxes.ChooseItem(request), -1);
}
