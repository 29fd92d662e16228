// The find bar offscreen over the plain-text editor: its options as the
// editor's, the search after a pause in typing with the red box of a text
// found nowhere, the next button's fresh search, the history of the texts
// found, and its keys.

#include "search/ui/search_frame.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <functional>
#include <string>

#include "config/input_history.h"
#include "model/account.h"
#include "search/finder/search_folders_test_support.h"
#include "texteditor/editor_control.h"
#include "texteditor/text_caret.h"
#include "texteditor/ui/dizezad_widget.h"

namespace {

TEST(SearchFrameOptions, TheBarsOptionsAreTheEditorsOptions) {
  const std::pair<unsigned, TMESearchOptions> options[] = {
      {0, 0},
      {sfopt::ShowAll, mesoShowAll},
      {sfopt::WholeWords, mesoWholeWords},
      {sfopt::CaseSensitive, mesoCaseSensitive},
      {sfopt::RegExp, mesoRegExp},
      {sfopt::Backwards, mesoBackwards},
      {sfopt::CaseSensitive | sfopt::RegExp | sfopt::Backwards, mesoCaseSensitive | mesoRegExp | mesoBackwards},
  };
  for (const auto &[bar, editor] : options) EXPECT_EQ(SearchFrameEditorOptions(bar), editor) << bar;
  EXPECT_EQ(SearchFrameEditorDirection(sfdForward), mesoForward);
  EXPECT_EQ(SearchFrameEditorDirection(sfdBackward), mesoBackwards);
  EXPECT_EQ(SearchFrameEditorDirection(sfdFirst), mesoFromStart);
  EXPECT_EQ(SearchFrameEditorDirection(sfdLast), mesoFromEnd);
}

class SearchFrameTest : public SearchFoldersTest {
protected:
  void SetUp() override {
    SearchFoldersTest::SetUp();
    Edit.Editor().SetText(u"alpha beta\r\ngamma beta\r\ndelta\r\nbeta end");
    Bar.Setup(Edit.Editor(), &Edit);
    // The typing timer is the test's: it fires when the test says.
    Bar.RestartTypingTimer = [this](std::function<void()> Fire) { Pending = std::move(Fire); };
    Bar.SetSearchVisibleEx(true, true);
  }
  void Type(const char *Text) { Bar.eSearchComboBox->setEditText(QString::fromLatin1(Text)); }
  void Fire() {
    ASSERT_TRUE(Pending);
    auto f = std::exchange(Pending, nullptr);
    f();
  }
  void Key(int K, Qt::KeyboardModifiers M = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, K, M);
    QCoreApplication::sendEvent(Bar.eSearchComboBox->lineEdit(), &e);
  }
  int Line() { return Edit.Editor().Caret().LineIndex(); }

  TDizezAdWidget Edit;
  TSearchFrame Bar;
  std::function<void()> Pending;
};

// An empty box searches nothing; a text found nowhere turns the box red
// once typing pauses, and emptying the box turns it back.
TEST_F(SearchFrameTest, ATextFoundNowhereTurnsTheBoxRedAfterThePause) {
  EXPECT_FALSE(Bar.PerformTextSearch(false));
  EXPECT_FALSE(Bar.NotFoundShown());
  Type("zebra");
  EXPECT_FALSE(Bar.NotFoundShown());  // not before the pause
  Fire();
  EXPECT_TRUE(Bar.NotFoundShown());
  EXPECT_EQ(Bar.eSearchComboBox->lineEdit()->palette().color(QPalette::Base), QColor(Qt::red));
  Type("");
  Fire();
  EXPECT_FALSE(Bar.NotFoundShown());
  Type("gamma");
  Fire();
  EXPECT_FALSE(Bar.NotFoundShown());
  EXPECT_EQ(Line(), 1);
}

// The next button steps through the matches; with none left to step to
// (the marks gone) it runs a fresh search, and each success keeps the text
// once in the account's history, at the top of the list.
TEST_F(SearchFrameTest, TheNextButtonSearchesAfreshAndKeepsTheTextOnce) {
  Bar.SetUser(U);
  Type("beta");
  EXPECT_TRUE(Bar.SearchNextCombo(sfdForward));
  EXPECT_EQ(Line(), 0);
  EXPECT_TRUE(Bar.SearchNextCombo(sfdForward));
  EXPECT_EQ(Line(), 1);
  Edit.Editor().Caret().ResetSearch();
  EXPECT_TRUE(Bar.SearchNextCombo(sfdForward));
  EXPECT_FALSE(Bar.NotFoundShown());
  TStringList L;
  InputHistoryGetList(U->History(), u"SearchText", L);
  ASSERT_EQ(L.GetCount(), 1);
  EXPECT_EQ(L.Get(0), u"beta");
  EXPECT_EQ(Bar.eSearchComboBox->count(), 1);
  EXPECT_EQ(Bar.eSearchComboBox->itemText(0).toStdString(), "beta");
  Type("delta");
  EXPECT_TRUE(Bar.SearchNextCombo(sfdForward));
  ASSERT_EQ(Bar.eSearchComboBox->count(), 2);
  EXPECT_EQ(Bar.eSearchComboBox->itemText(0).toStdString(), "delta");
  // A new bar of the account offers the texts found.
  TSearchFrame Other;
  Other.SetUser(U);
  EXPECT_EQ(Other.eSearchComboBox->count(), 2);
}

// Enter and Alt+Right act as the next button, Alt+Left as the previous one,
// and Ctrl+F hides the bar; the case box makes the search case-sensitive.
TEST_F(SearchFrameTest, TheBoxsKeysActAsTheButtons) {
  Type("beta");
  Key(Qt::Key_Return);
  EXPECT_EQ(Line(), 0);
  Key(Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(Line(), 1);
  Key(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(Line(), 0);
  Bar.cbSearchCase->setChecked(true);
  Type("BETA");
  Key(Qt::Key_Return);
  EXPECT_TRUE(Bar.NotFoundShown());
  Key(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(Bar.isHidden());
  EXPECT_FALSE(Edit.Editor().Caret().HasSearchResults());
}

}  // namespace
