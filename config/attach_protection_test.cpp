/*
 * Drives ConfirmOpenAttachment without real windows: a scripted presenter answers the boxes and
 * records them, while the Shift key is a plain function that a case can replace. Settings,
 * presenter and services are shared by the whole process, so the fixture puts them back after each
 * test to keep one from affecting the next. The tests then compare the returned value with the
 * boxes that were recorded.
 */
#include "config/attach_protection.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"

namespace {

// Answers boxes from a script (then the box's default) and keeps what it was shown.
class TScriptedBoxes : public TMessageBoxPresenter {
public:
  int Show(const TMessageBoxRequest &R) override {
    Shown.push_back(R);
    // With the script used up, the box gets the default button named by its style, so an empty
    // script also tests what the default leads to.
    if (Answers.empty()) return DefaultButtonOf(R.Style);
    int A = Answers.front();
    Answers.pop_front();
    return A;
  }
  std::deque<int> Answers;
  std::vector<TMessageBoxRequest> Shown;
};

class OpenProtection : public ::testing::Test {
protected:
  void SetUp() override {
    ResetWorkplaceSettings();
    // The fixture keeps its own share of the presenter, so a test can still load answers and read
    // the boxes after handing it over.
    Boxes = std::make_shared<TScriptedBoxes>();
    SetMessageBoxPresenter(Boxes);
  }
  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    OpenProtectionServices() = TOpenProtectionServices();
    ResetWorkplaceSettings();
  }
  std::shared_ptr<TScriptedBoxes> Boxes;
};

bool Has(const std::u16string &Text, const std::u16string &Part) { return Text.find(Part) != std::u16string::npos; }

}  // namespace

TEST_F(OpenProtection, AnswersUnderTheDefaultLists) {
  struct TCase {
    std::u16string Name;
    std::deque<int> Answers;
    bool Shift;
    int Expected;
    std::vector<std::u16string> Boxes;  // a text part of each box shown, in order
  };
  const std::u16string Refused = u"not allowed for opening";
  const std::u16string Dangerous = u"potentially dangerous";
  const std::vector<TCase> Cases = {
      // The double extension is asked about first, with the real extension.
      {u"report.pdf.exe", {IDYES}, false, kOpenAttachCancel, {u"\".exe\"", Refused}},
      {u"report.pdf.exe", {IDNO}, false, kOpenAttachCancel, {u"\".exe\""}},
      {u"photo.jpg", {}, false, kOpenAttachOpen, {}},
      {u"notes.txt", {IDYES}, false, kOpenAttachSave, {u"\".txt\"."}},
      {u"notes.txt", {IDNO}, false, kOpenAttachOpen, {Dangerous}},
      {u"notes.txt", {IDCANCEL}, false, kOpenAttachCancel, {Dangerous}},
      // Shift skips the question, never a refusal.
      {u"notes.txt", {}, true, kOpenAttachOpen, {}},
      {u"setup.exe", {}, true, kOpenAttachCancel, {Refused}},
      // The kinds this system runs are refused as well.
      {u"install.sh", {}, false, kOpenAttachCancel, {Refused}},
      {u"app.AppImage", {}, false, kOpenAttachCancel, {Refused}},
      {u"tool.desktop", {}, false, kOpenAttachCancel, {Refused}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(std::string(C.Name.begin(), C.Name.end()));
    // The cases share one presenter, so boxes and unused answers of the case before must go first.
    Boxes->Shown.clear();
    Boxes->Answers = C.Answers;
    // Holds a reference to the loop's case, so it is good only until the loop ends; TearDown puts
    // the default function back.
    OpenProtectionServices().ShiftKeyDown = [&] { return C.Shift; };
    EXPECT_EQ(ConfirmOpenAttachment(C.Name, 0), C.Expected);
    // Stops the test on a mismatch, as the loop below indexes both lists by the same number.
    ASSERT_EQ(Boxes->Shown.size(), C.Boxes.size());
    for (std::size_t i = 0; i < C.Boxes.size(); ++i) {
      EXPECT_TRUE(Has(Boxes->Shown[i].Text, C.Boxes[i])) << i;
      EXPECT_EQ(Boxes->Shown[i].Caption, u"Warning");
    }
  }
}

TEST_F(OpenProtection, QuestionsHaveTheirButtonsAndNoAsTheDefault) {
  ConfirmOpenAttachment(u"a.pdf.exe", 0);
  ConfirmOpenAttachment(u"notes.txt", 0);
  ASSERT_EQ(Boxes->Shown.size(), 2u);
  // Unanswered, both fall back to No: the double extension cancels, the
  // dangerous kind opens.
  EXPECT_EQ(Boxes->Shown[0].Style & 0xF, MB_YESNO);
  // The style packs its choices into separate digits: 0xF masks the buttons, 0xF0 the icon and
  // 0xF00 the default button.
  EXPECT_EQ(Boxes->Shown[0].Style & 0xF0, MB_ICONERROR);
  EXPECT_EQ(Boxes->Shown[0].Style & 0xF00, MB_DEFBUTTON2);
  EXPECT_EQ(Boxes->Shown[1].Style & 0xF, MB_YESNOCANCEL);
  EXPECT_EQ(Boxes->Shown[1].Style & 0xF0, MB_ICONWARNING);
  EXPECT_EQ(Boxes->Shown[1].Style & 0xF00, MB_DEFBUTTON2);
  EXPECT_TRUE(Has(Boxes->Shown[1].Text, u"File extension is \".txt\".\r\n\r\nOpening of this file"));
}

TEST_F(OpenProtection, EmptyWarnListOpensAllThatIsNotRefused) {
  // Blanks alone count as an empty list, since the list is trimmed before the check.
  WorkplaceSettings().ProtectWarnOpen = u"  ";
  EXPECT_EQ(ConfirmOpenAttachment(u"notes.txt", 0), kOpenAttachOpen);
  EXPECT_EQ(ConfirmOpenAttachment(u"setup.exe", 0), kOpenAttachCancel);
  ASSERT_EQ(Boxes->Shown.size(), 1u);
}

TEST_F(OpenProtection, ControlCharactersAreMatchedAsUnderscores) {
  // The mask is in capitals and the name in small letters, so this also shows that matching
  // ignores case.
  WorkplaceSettings().ProtectDisableOpen = u"*_EVIL.TXT";
  WorkplaceSettings().ProtectDoubleExt = false;
  EXPECT_EQ(ConfirmOpenAttachment(u"x\r\nevil.txt", 0), kOpenAttachCancel);
  ASSERT_EQ(Boxes->Shown.size(), 1u);
  EXPECT_TRUE(Has(Boxes->Shown[0].Text, u"not allowed"));
  // Without the switch a double extension is not questioned.
  Boxes->Shown.clear();
  Boxes->Answers = {IDNO};
  EXPECT_EQ(ConfirmOpenAttachment(u"a.pdf.txt", 0), kOpenAttachOpen);
  ASSERT_EQ(Boxes->Shown.size(), 1u);
  EXPECT_TRUE(Has(Boxes->Shown[0].Text, u"potentially dangerous"));
}
