// The wheel helper on a real form: notches become line or page steps of the
// scroll area under the pointer, fine wheels wait for a full notch, a window
// with only a horizontal range scrolls horizontally, one with none is left
// alone, and a tagged control directly under the pointer takes the wheel.

#include "widgets/ui/mouse_wheel_helper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Three scroll areas stacked in one shown form, one for each case of ranges. The form takes
// ownership of the areas through its layout and of the helper as its child, so nothing is deleted
// by hand.
struct TForm {
  QWidget Form;
  QListWidget *List = new QListWidget;
  QScrollArea *Wide = new QScrollArea;   // only a horizontal range
  QScrollArea *Small = new QScrollArea;  // no range at all
  TMouseWheelHelper *Helper = new TMouseWheelHelper(&Form);
  TForm() {
    auto *Layout = new QVBoxLayout(&Form);
    for (int i = 0; i < 200; ++i) List->addItem(QStringLiteral("row %1").arg(i));
    auto *WideChild = new QWidget;
    // Far wider than the 300 pixel form but lower than the 60 pixel area, so there is something to
    // scroll sideways and nothing to scroll vertically.
    WideChild->setFixedSize(2000, 20);
    Wide->setWidget(WideChild);
    Wide->setFixedHeight(60);
    auto *SmallChild = new QWidget;
    SmallChild->setFixedSize(10, 10);
    Small->setWidget(SmallChild);
    Small->setFixedHeight(60);
    Layout->addWidget(List);
    Layout->addWidget(Wide);
    Layout->addWidget(Small);
    Form.resize(300, 400);
    Form.show();
    // A fixed count keeps the expected values independent of the desktop's wheel setting.
    Helper->LinesPerNotch = [] { return 3; };
  }
  // One wheel message of Delta over the middle of W; answers what the helper answered.
  bool Wheel(QWidget *W, int Delta) {
    const QPointF Local(W->width() / 2.0, W->height() / 2.0);
    const QPointF Global = W->mapToGlobal(Local);
    QWheelEvent E(Local, Global, QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The handler is called directly, so this path does not depend on the application filter.
    const bool Handled = Helper->MouseWheelHandler(&E);
    // The scroll steps are queued calls; without this flush the bar would still show its old value
    // when the test reads it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return Handled;
  }
};

TEST(MouseWheelHelper, NotchesScrollLinesOrPages) {
  TForm F;
  QScrollBar *Bar = F.List->verticalScrollBar();
  // setValue clamps to the range, so the list must be long enough for 50 and the steps around it.
  ASSERT_GT(Bar->maximum(), 60);
  Bar->setValue(50);
  const int Step = Bar->singleStep();
  EXPECT_TRUE(F.Wheel(F.List->viewport(), 120));
  EXPECT_EQ(Bar->value(), 50 - 3 * Step) << "away from the user: up";
  F.Wheel(F.List->viewport(), -120);
  EXPECT_EQ(Bar->value(), 50);
  // Two events of 40 make 80, short of the 120 of a full notch; the third completes it and yields
  // three line steps.
  F.Wheel(F.List->viewport(), 40);
  F.Wheel(F.List->viewport(), 40);
  EXPECT_EQ(Bar->value(), 50) << "a fine wheel waits for a full notch";
  F.Wheel(F.List->viewport(), 40);
  EXPECT_EQ(Bar->value(), 50 - 3 * Step);
  F.Helper->LinesPerNotch = [] { return -1; };
  Bar->setValue(50);
  // The notch before this was used up exactly, so -120 gives one page and no remainder disturbs
  // it.
  F.Wheel(F.List->viewport(), -120);
  EXPECT_EQ(Bar->value(), 50 + Bar->pageStep());
}

TEST(MouseWheelHelper, RangesChooseTheBarAndNoRangeScrollsNothing) {
  TForm F;
  QScrollBar *H = F.Wide->horizontalScrollBar();
  ASSERT_GT(H->maximum(), 0);
  ASSERT_EQ(F.Wide->verticalScrollBar()->maximum(), 0);
  H->setValue(500);
  // With no vertical range, a downward notch moves the horizontal bar towards its maximum.
  EXPECT_TRUE(F.Wheel(F.Wide->viewport(), -120));
  EXPECT_EQ(H->value(), 500 + 3 * H->singleStep());
  // The list's position is kept to show that an area without a range does not pass the wheel on to
  // its neighbour.
  const int ListBefore = F.List->verticalScrollBar()->value();
  EXPECT_TRUE(F.Wheel(F.Small->viewport(), -120)) << "handled though nothing scrolls";
  EXPECT_EQ(F.Small->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(F.List->verticalScrollBar()->value(), ListBefore);
}

TEST(MouseWheelHelper, ATaggedControlUnderThePointerIsTheTarget) {
  QWidget Form;
  auto *Outer = new QScrollArea(&Form);
  Outer->setGeometry(0, 0, 300, 300);
  auto *Inner = new QWidget;
  // At 2000 pixels high inside a 300 pixel area, the outer area can scroll as well as the list, so
  // the result shows which one was chosen.
  Inner->setFixedSize(280, 2000);
  auto *List = new QListWidget(Inner);
  List->setGeometry(10, 10, 200, 200);
  for (int i = 0; i < 100; ++i) List->addItem(QStringLiteral("row %1").arg(i));
  Outer->setWidget(Inner);
  Form.resize(300, 300);
  Form.show();
  // Declared after Form so that it is destroyed first and leaves the form's children; in the
  // reverse order Form would delete an object on the stack.
  TMouseWheelHelper Helper(&Form);
  Helper.LinesPerNotch = [] { return 3; };
  const QPoint Global = List->viewport()->mapToGlobal(QPoint(50, 50));
  EXPECT_EQ(Helper.FindControlUnderCursor(Global), List->viewport()) << "untagged: the deepest control";
  Outer->setProperty("Tag", kWheelTargetTag);
  // The search for a tag starts from widgetAt, which some platforms cannot answer; the untagged
  // check above also has the childAt route.
  if (QApplication::widgetAt(Global) != List->viewport()) GTEST_SKIP() << "the platform finds no window at a point";
  EXPECT_EQ(Helper.FindControlUnderCursor(Global), Outer);
  QWheelEvent E(QPointF(50, 50), QPointF(Global), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  Helper.MouseWheelHandler(&E);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Outer->verticalScrollBar()->value(), 3 * Outer->verticalScrollBar()->singleStep());
  EXPECT_EQ(List->verticalScrollBar()->value(), 0);
}

}  // namespace

namespace {

TEST(MouseWheelHelper, AnInstalledHelperTakesTheFormsWheelEvents) {
  TForm F;
  F.Helper->InstallOnForm();
  // One line per notch sets the helper's result apart from the list's own handling, which would
  // follow the application's wheel setting.
  F.Helper->LinesPerNotch = [] { return 1; };
  QScrollBar *Bar = F.List->verticalScrollBar();
  Bar->setValue(50);
  QWidget *Viewport = F.List->viewport();
  const QPointF Local(Viewport->width() / 2.0, Viewport->height() / 2.0);
  QWheelEvent E(Local, Viewport->mapToGlobal(Local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  // Sending through the application lets the installed filter see the event, unlike the direct
  // call in Wheel.
  QApplication::sendEvent(Viewport, &E);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Bar->value(), 50 + Bar->singleStep()) << "one line, not the list's own wheel step";
}

}  // namespace
