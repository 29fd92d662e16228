// The spin edit, the button edit and the input-language edit, offscreen:
// typed text turning red and canonical on leaving, dropped characters, arrow
// keys, a held spin button's accelerating repeat driven through its timer,
// the button edit's width and keys, and the language notice.
// PELLAM_WRITE_REFERENCE keeps a grab in testdata/screenshots/.

#include "widgets/ui/x_spin_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace {

// sendEvent runs the handler before it returns, so no window, focus or event loop is needed. Text
// is what keyPressEvent sees as typed; the arrow keys leave it empty.
void Key(QWidget *W, int K, Qt::KeyboardModifiers M = Qt::NoModifier, const QString &Text = QString()) {
  QKeyEvent E(QEvent::KeyPress, K, M, Text);
  QApplication::sendEvent(W, &E);
}

// Only the focus handlers run; the widget does not really gain or lose the focus.
void Focus(QWidget *W, bool In) {
  QFocusEvent E(In ? QEvent::FocusIn : QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(W, &E);
}

void Mouse(QWidget *W, QEvent::Type T, QPoint At) {
  // The buttons argument describes the state after the event, so a release carries NoButton while
  // the button argument still names the left one.
  QMouseEvent E(T, At, W->mapToGlobal(At), Qt::LeftButton, T == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                Qt::NoModifier);
  QApplication::sendEvent(W, &E);
}

TEST(XSpinEdit, TypedTextIsRedWhileNotCanonicalAndLeavingTheControlMendsIt) {
  TXSpinEdit S;
  S.SetMaxValue(10);
  S.SetMinValue(1);
  // 007 is a number in range but not in its canonical form, and 99 is above the maximum of 10;
  // both turn red, for different reasons.
  struct {
    const char *Typed, *After;
  } Cases[] = {{"007", "7"}, {"99", "10"}};
  for (const auto &C : Cases) {
    Focus(&S, true);
    S.setText(QString::fromLatin1(C.Typed));
    EXPECT_TRUE(S.ShowsError()) << C.Typed;
    Focus(&S, false);
    EXPECT_EQ(S.text(), QString::fromLatin1(C.After));
    EXPECT_FALSE(S.ShowsError());
  }
}

TEST(XSpinEdit, OnlyDigitsAreTypedAndTheArrowKeysStep) {
  TXSpinEdit S;
  S.SetMaxValue(100);
  S.SetStep(5);
  // Emptied first, or the 4 would be typed after the initial 0.
  S.setText(QString());
  Key(&S, Qt::Key_Minus, Qt::NoModifier, QStringLiteral("-"));
  Key(&S, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  Key(&S, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
  EXPECT_EQ(S.text(), QStringLiteral("4"));
  Key(&S, Qt::Key_Up);
  EXPECT_EQ(S.Value(), 9);
  // From 9 to 4, and then 4 - 5 falls below 0.
  Key(&S, Qt::Key_Down);
  Key(&S, Qt::Key_Down);
  EXPECT_EQ(S.Value(), 0);  // clamped at the minimum
}

TEST(XSpinEdit, AHeldButtonStepsOnceAtOnceThenFasterAndStopsOnRelease) {
  TXSpinEdit S;
  S.resize(80, 24);
  S.SetMaxValue(1000);
  S.SetValue(500);
  TXDoubleSpinButton *B = S.Button();
  ASSERT_GT(B->height(), 2);
  Mouse(B, QEvent::MouseButtonPress, QPoint(2, 1));  // the upper half
  EXPECT_EQ(S.Value(), 501);
  EXPECT_TRUE(S.RepeatTimer()->isActive());
  std::vector<int> Intervals{S.RepeatTimer()->interval()};
  // The ticks are called directly and no events are served in between, so the real timer cannot
  // add a step. 501 plus 15 ticks gives 516.
  for (int i = 0; i < 15; ++i) {
    S.RepeatTick();  // what the timer does when it fires
    Intervals.push_back(S.RepeatTimer()->interval());
  }
  EXPECT_EQ(S.Value(), 516);
  // One interval after the press and one after each tick make 16 entries: 6 here, then 8 of 150
  // and 2 of 100.
  std::vector<int> Want{500, 500, 250, 250, 250, 250};
  Want.insert(Want.end(), 8, 150);
  Want.insert(Want.end(), 2, 100);
  EXPECT_EQ(Intervals, Want);
  Mouse(B, QEvent::MouseButtonRelease, QPoint(2, 1));
  EXPECT_FALSE(S.RepeatTimer()->isActive());
  EXPECT_EQ(B->Pressed(), 0);
  // The lower half steps down.
  Mouse(B, QEvent::MouseButtonPress, QPoint(2, B->height() - 1));
  EXPECT_EQ(S.Value(), 515);
  Mouse(B, QEvent::MouseButtonRelease, QPoint(2, B->height() - 1));
}

TEST(XButtonEdit, WithMaxExpandSizeZeroItIsAsWideAsFourWs) {
  TXButtonEdit E;
  E.SetMaxExpandSize(0);
  E.SetAutoExpand(true);
  const int Least = E.fontMetrics().horizontalAdvance(QStringLiteral("WWWW"));
  for (const char *T : {"", "a rather long text that would need room"}) {
    E.setText(QString::fromLatin1(T));
    EXPECT_EQ(E.width(), Least) << T;
  }
  // The setter only stores the limit, so ProcessChange is called to apply it to the long text left
  // by the loop.
  E.SetMaxExpandSize(1000);
  E.ProcessChange();
  EXPECT_GT(E.width(), Least);
}

TEST(XButtonEdit, CtrlEnterClicksTheButtonAndEnterInsertsNothing) {
  TXButtonEdit E;
  int Clicks = 0;
  E.OnButtonClick() = [&Clicks] { ++Clicks; };
  E.setText(QStringLiteral("abc"));
  Key(&E, Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"));
  EXPECT_EQ(Clicks, 1);
  Key(&E, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  // The keypad modifier is taken off before the comparison, and without Ctrl this is a plain Enter
  // that is swallowed.
  Key(&E, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\n"));
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(E.text(), QStringLiteral("abc"));
}

TEST(ILCEdit, AnInputLanguageChangeIsReported) {
  TILCEdit E;
  int Told = 0;
  E.OnInputLngChange = [&Told] { ++Told; };
  // The signal is emitted by hand; the edit connected to it in its constructor and the call is
  // direct, so Told is set at once.
  emit QGuiApplication::inputMethod()->localeChanged();
  EXPECT_EQ(Told, 1);
}

TEST(XSpinEdit, Screenshot) {
  QWidget W;
  auto *L = new QHBoxLayout(&W);
  auto *S = new TXSpinEdit(&W);
  S->SetMaxValue(10000);
  S->SetValue(250);
  auto *B = new TXButtonEdit(&W);
  B->setText(QStringLiteral("Inbox; Archive"));
  L->addWidget(S);
  L->addWidget(B);
  W.resize(320, 40);
  W.show();
  const QImage Shot = W.grab().toImage();
  ASSERT_FALSE(Shot.isNull());
  // Without the variable the test only proves that both edits can be drawn.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/spin_and_button_edits.png"), "PNG");
}

}  // namespace
