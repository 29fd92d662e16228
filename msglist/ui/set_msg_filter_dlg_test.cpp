// The display filter dialog over the list: Cancel keeps the list's filters,
// OK gives back the condition put in, and the window reopens with the size it
// was closed with.

#include "msglist/ui/set_msg_filter_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <functional>

#include "config/workplace_settings.h"
#include "filters/ui/condition_frame.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/holders/ml_quick_filters.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/list_tabs.h"
#include "msglist/ui/message_list_frame.h"
#include "platform/utf.h"

namespace {

class SetMsgFilterDlgTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    Saved = WorkplaceSectionHooks();
    const std::u16string Work = Utf8ToUtf16(fDir);
    WorkplaceSectionHooks().WorkingDirectory = [Work] { return Work; };
  }
  void TearDown() override {
    WorkplaceSectionHooks() = Saved;
    HoldersTest::TearDown();
  }
  // Answers the dialog once it is shown: Act gets it, then it ends with Result.
  void AnswerDialog(std::function<void(TSetMsgFilterDlg &)> Act, int Result) {
    QTimer::singleShot(0, [Act, Result] {
      auto *D = dynamic_cast<TSetMsgFilterDlg *>(QApplication::activeModalWidget());
      if (!D) return;
      if (Act) Act(*D);
      D->done(Result);
    });
  }
  std::u16string Condition() {
    TXTMLSubWTextFilter F;
    F.SetWText(u"news");
    F.Flags = TXTMLSubFlags{xmffSubject};
    TMsgComplexFilter C;
    F.AddToMsgFilter(C);
    return C.GetText();
  }
  TWorkplaceSectionHooks Saved;
};

TEST_F(SetMsgFilterDlgTest, CancelLeavesTheListsFiltersAlone) {
  TMessageListFrame Frame(0);
  TXTMLFilter *Before = Frame.Pane().Messages().GetFilter();
  AnswerDialog([](TSetMsgFilterDlg &D) { D.Frame().SetText(u""); }, QDialog::Rejected);
  Frame.Pane().Tabs().SetupAdvViewFilter();
  EXPECT_EQ(Frame.Pane().Messages().GetFilter(), Before);
}

TEST_F(SetMsgFilterDlgTest, OkGivesBackTheConditionPutIn) {
  std::u16string Text = Condition();
  std::u16string Shown;
  AnswerDialog([&](TSetMsgFilterDlg &D) { Shown = D.Frame().Text(); }, QDialog::Accepted);
  ASSERT_TRUE(EditMsgListFilter(nullptr, Text));
  EXPECT_EQ(Text, Shown);
  // The same condition as was put in (the frame writes its zeros out).
  TMsgComplexFilter Given, Back;
  Given.SetText(Condition());
  Back.SetText(Text);
  EXPECT_EQ(Back.GetText(), Given.GetText());
  EXPECT_NE(Text.find(u"news"), std::u16string::npos);
}

TEST_F(SetMsgFilterDlgTest, ReopensWithItsLastSize) {
  std::u16string Text = Condition();
  AnswerDialog([](TSetMsgFilterDlg &D) { D.resize(700, 420); }, QDialog::Rejected);
  EXPECT_FALSE(EditMsgListFilter(nullptr, Text));
  TSetMsgFilterDlg Again;
  EXPECT_EQ(Again.size(), QSize(700, 420));
}

}  // namespace
