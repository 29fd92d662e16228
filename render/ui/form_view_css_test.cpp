// Form controls in the viewer's Qt window offscreen: live widgets at their
// layout places, clipped by the viewport, reached by Tab, reporting typing,
// submitting and resetting their form; under Xvfb a page of every kind of
// control is grabbed for a person to look at.

#include "render/ui/form_view_css.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>

#include <cstdlib>
#include <string>

#include "foundation/ui/xvfb_test_support.h"
#include "render/layout/format_input.h"
#include "tests/support/temp_dir.h"

namespace render {
namespace {

// Sends the press and the release straight to W, so it works without an active window and
// whichever widget has the focus. Both are needed, since a button pressed with Space clicks on the
// release.
void Key(QWidget *W, int K, const QString &Text = {}) {
  QKeyEvent Press(QEvent::KeyPress, K, Qt::NoModifier, Text);
  QCoreApplication::sendEvent(W, &Press);
  QKeyEvent Release(QEvent::KeyRelease, K, Qt::NoModifier, Text);
  QCoreApplication::sendEvent(W, &Release);
}

void Type(QWidget *W, const QString &Text) {
  // Qt's key codes for Latin letters are those of the capitals, so 'b' is sent as Key_B while the
  // text keeps the small letter that the edit inserts.
  for (QChar C : Text) Key(W, C.toUpper().unicode(), QString(C));
}

// The widget that has the focus in the view's window (offscreen windows are not made active).
bool Focused(QWidget &View, QWidget *W) { return W && View.window()->focusWidget() == W; }

// The widget of the control named Name.
template <typename W>
W *WidgetOf(TCssViewerView &View, const std::u16string &Name) {
  // Needs a loaded page, as the driver is used unchecked. The result is null if no input has the
  // name, it has no window yet, or its widget is not a W, so a wrong kind of control shows up as
  // null too. The static cast relies on the windows having been made by TQtFormControlFactory.
  TFormatInput *In = View.Viewer().Driver()->FindInput(Name);
  if (!In || !In->Window()) return nullptr;
  return qobject_cast<W *>(static_cast<TQtFormControl *>(In->Window())->Widget());
}

// Each control starts with a value other than the one the tests give it, so both a change and a
// reset can be seen. The options carry labels that differ from their texts, which shows which of
// the two is submitted.
const char *const kForm =
    "<html><body><p>Order <a href=\"http://example.org/\">terms</a></p>"
    "<form action=\"/order\" method=post enctype=\"application/x-www-form-urlencoded\" charset=utf-8 target=_blank>"
    "<p>Name <input name=who value=Ann size=12> <input type=checkbox name=gift checked></p>"
    "<p><input type=radio name=size value=s><input type=radio name=size value=m checked></p>"
    "<p><select name=colour><option label=r>Red<option label=g selected>Green</select></p>"
    "<p><input type=submit name=go value=Send> <input type=reset name=rs value=Reset></p>"
    "</form></body></html>";

// Loads the form into a shown view and records what it reports: each change as name=value, and the
// last submission as its properties, names and values. The handlers are set before the page is
// loaded, so reports made during loading would be recorded too.
struct FormPage : ::testing::Test {
  void SetUp() override {
    View.resize(320, 160);
    View.show();
    View.Viewer().FormEvents.OnInpValChange = [this](TObject *, const std::u16string &N, const std::u16string &V,
                                                     const std::vector<std::u16string> *,
                                                     const std::vector<std::u16string> *) {
      Changes.push_back(N + u"=" + V);
    };
    View.Viewer().FormEvents.OnSubmit = [this](TFormatInputForm *, const std::vector<std::u16string> &P,
                                               const std::vector<std::u16string> &N,
                                               const std::vector<std::u16string> &V) {
      Props = P;
      Names = N;
      Values = V;
      ++Submits;
    };
    View.LoadHtml(kForm);
    // Painted at once, so that the tests need not wait for the event loop to draw the page.
    View.viewport()->repaint();
  }
  TCssViewerView View;
  std::vector<std::u16string> Changes, Props, Names, Values;
  int Submits = 0;
};

TEST_F(FormPage, ControlsAreLiveWidgetsAtTheirLayoutPlaces) {
  auto *Who = WidgetOf<QLineEdit>(View, u"who");
  ASSERT_NE(Who, nullptr);
  EXPECT_EQ(Who->parentWidget(), View.viewport());
  EXPECT_TRUE(Who->isVisible());
  EXPECT_EQ(Who->text(), QStringLiteral("Ann"));
  EXPECT_TRUE(WidgetOf<QCheckBox>(View, u"gift")->isChecked());
  EXPECT_EQ(WidgetOf<QComboBox>(View, u"colour")->currentText(), QStringLiteral("Green"));
  ASSERT_NE(WidgetOf<QPushButton>(View, u"go"), nullptr);
  // The widget stands where the layout put its part, its bottom 4 pixels below the baseline.
  TFormatInput *In = View.Viewer().Driver()->FindInput(u"who");
  bool Found = false;
  // Searches the laid-out lines for the part that belongs to the input and compares its place with
  // the widget's. If the line starts at 30 and its baseline is 14 below, the widget's bottom edge
  // must be at 48. Found guards against a loop that never meets the part and so checks nothing.
  for (const auto &R : View.Viewer().FormatLines())
    for (const auto &P : R.Line->parts)
      if (P.FormatInline == static_cast<TFormatInline *>(In)) {
        Found = true;
        EXPECT_EQ(Who->x(), R.X + P.X);
        EXPECT_EQ(Who->y() + Who->height(), R.Y + R.Line->BasLine + 4);
      }
  EXPECT_TRUE(Found);
  // Scrolled half out of view, the viewport clips it.
  View.resize(320, 80);
  // Lets the smaller size take effect before scrolling.
  QCoreApplication::processEvents();
  // Puts the top of the view at the middle of the edit. An edit at 40 that is 20 high gives
  // position 50, so its top lands at -10 and its lower 10 pixels still show. The checks below ask
  // for a visible height between none and all.
  View.Viewer().SetTextUpPos(Who->y() + Who->height() / 2);
  EXPECT_LT(Who->y(), 0);
  EXPECT_TRUE(Who->isVisible());
  EXPECT_LT(Who->visibleRegion().boundingRect().height(), Who->height());
  EXPECT_GT(Who->visibleRegion().boundingRect().height(), 0);
}

TEST_F(FormPage, TabMovesThroughLinksAndControls) {
  View.setFocus();
  ASSERT_EQ(View.Viewer().FocusCount(), 7);  // the link, text, check box, the radio group, select, two buttons
  // Each of these messages moves one step forward, first to the link and then to the edit. The
  // link has no widget, so it is checked through the viewer's selection instead of the window's
  // focus.
  View.Viewer().Perform(kMsgFocusEntry, static_cast<WPARAM>(-1), 1);
  EXPECT_EQ(View.Viewer().SelectionLink(), u"http://example.org/");
  View.Viewer().Perform(kMsgFocusEntry, static_cast<WPARAM>(-1), 1);
  EXPECT_TRUE(Focused(View, WidgetOf<QLineEdit>(View, u"who")));
  // Tab in the edit goes on to the check box, Shift+Tab back.
  QKeyEvent Tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  // Sent to the edit itself, since from here on the key has to leave through a control and not
  // through the viewer.
  QCoreApplication::sendEvent(WidgetOf<QLineEdit>(View, u"who"), &Tab);
  EXPECT_TRUE(Focused(View, WidgetOf<QCheckBox>(View, u"gift")));
  QKeyEvent Back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
  QCoreApplication::sendEvent(WidgetOf<QCheckBox>(View, u"gift"), &Back);
  EXPECT_TRUE(Focused(View, WidgetOf<QLineEdit>(View, u"who")));
}

// A viewer window that records the keys it is given, as a host's key handler would.
struct KeyRecordingView : TCssViewerView {
  std::vector<int> Keys;
  void keyPressEvent(QKeyEvent *E) override {
    // Recorded before the base class handles the key, so the viewer still acts on it as usual.
    Keys.push_back(E->key());
    TCssViewerView::keyPressEvent(E);
  }
};

TEST(FormViewCssKeys, AButtonPassesEveryKeyButSpaceToTheViewer) {
  KeyRecordingView View;
  View.resize(320, 160);
  View.show();
  int Submits = 0;
  View.Viewer().FormEvents.OnSubmit = [&](TFormatInputForm *, const std::vector<std::u16string> &,
                                          const std::vector<std::u16string> &,
                                          const std::vector<std::u16string> &) { ++Submits; };
  View.LoadHtml(kForm);
  View.viewport()->repaint();
  auto *Go = WidgetOf<QPushButton>(View, u"go");
  ASSERT_NE(Go, nullptr);
  Go->setFocus();
  // The arrows too, which a button would otherwise take to move among buttons.
  const std::vector<int> Passed = {Qt::Key_PageDown, Qt::Key_C, Qt::Key_Return, Qt::Key_Down,
                                   Qt::Key_Right,    Qt::Key_Up, Qt::Key_Left,  Qt::Key_Escape};
  for (int K : Passed) Key(Go, K, K == Qt::Key_C ? QStringLiteral("c") : QString());
  // Comparing the whole list checks the order as well, and that no key arrives twice.
  EXPECT_EQ(View.Keys, Passed);
  // Return is among the keys passed, and it must not press the button on its way.
  EXPECT_EQ(Submits, 0);
  // Space presses the button and stays with it.
  Key(Go, Qt::Key_Space, QStringLiteral(" "));
  EXPECT_EQ(View.Keys.size(), Passed.size());
  // One submission from one Space, although both a press and a release were sent.
  EXPECT_EQ(Submits, 1);
  // Tab is left to the focus chain, not handed to the view's keys.
  QKeyEvent Tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QCoreApplication::sendEvent(Go, &Tab);
  EXPECT_EQ(View.Keys.size(), Passed.size());
}

TEST_F(FormPage, TypingReportsTheValueAndSubmitHandsTheFormOver) {
  auto *Who = WidgetOf<QLineEdit>(View, u"who");
  Who->setFocus();
  Who->selectAll();
  Type(Who, QStringLiteral("Bob"));
  // Return ends the editing, which is what makes the edit report. The selected Ann was replaced by
  // the first letter typed, so the value is Bob and not AnnBob.
  Key(Who, Qt::Key_Return);
  ASSERT_FALSE(Changes.empty());
  // Only the last report is compared, so earlier ones do not matter.
  EXPECT_EQ(Changes.back(), u"who=Bob");
  WidgetOf<QCheckBox>(View, u"gift")->click();
  EXPECT_EQ(Changes.back(), u"gift=0");
  WidgetOf<QPushButton>(View, u"go")->click();
  ASSERT_EQ(Submits, 1);
  // The order is action, method, encoding, character set and target.
  EXPECT_EQ(Props, (std::vector<std::u16string>{u"/order", u"post", u"application/x-www-form-urlencoded", u"utf-8",
                                                u"_blank"}));
  // The two buttons hand over no value, and the two radio buttons share one entry.
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"who", u"gift", u"size", u"colour"}));
  // An unchecked box is handed over as 0 and not left out. The select gives the label g of its
  // chosen option, not the text Green.
  EXPECT_EQ(Values, (std::vector<std::u16string>{u"Bob", u"0", u"m", u"g"}));
}

TEST_F(FormPage, ResetRestoresTheInitialValuesAndRadiosStayOneOfAGroup) {
  auto *Who = WidgetOf<QLineEdit>(View, u"who");
  // Setting the text from code does not end an edit, so nothing is reported; the reset has to
  // restore the widget even so.
  Who->setText(QStringLiteral("changed"));
  WidgetOf<QCheckBox>(View, u"gift")->click();
  WidgetOf<QComboBox>(View, u"colour")->setCurrentIndex(0);
  // Clicking the first radio unchecks the second: the layout keeps the group.
  TFormatInput *Size = View.Viewer().Driver()->FindInput(u"size");
  // The name finds the whole group, and the single buttons are its lines in page order: first s,
  // then m, which is checked at the start.
  auto &Group = static_cast<TFormatRadioLine *>(Size)->rlines;
  ASSERT_EQ(Group.size(), 2u);
  auto *S = qobject_cast<QRadioButton *>(static_cast<TQtFormControl *>(Group[0]->Window())->Widget());
  auto *M = qobject_cast<QRadioButton *>(static_cast<TQtFormControl *>(Group[1]->Window())->Widget());
  S->click();
  EXPECT_TRUE(S->isChecked());
  EXPECT_FALSE(M->isChecked());
  WidgetOf<QPushButton>(View, u"rs")->click();
  EXPECT_EQ(Who->text(), QStringLiteral("Ann"));
  EXPECT_TRUE(WidgetOf<QCheckBox>(View, u"gift")->isChecked());
  EXPECT_EQ(WidgetOf<QComboBox>(View, u"colour")->currentText(), QStringLiteral("Green"));
  EXPECT_TRUE(M->isChecked());
  EXPECT_FALSE(S->isChecked());
  // The reset button goes through the same click path as the submit button, so it is checked that
  // it did not submit.
  EXPECT_EQ(Submits, 0);
}

// Works through the IFormView interface alone, with no submission and without showing the window,
// so values can be set and read before anything is painted.
TEST(FormViewCss, AnswersTheSubmissionAsItsView) {
  TFormViewCss View(nullptr, nullptr);
  View.resize(320, 200);
  IFormView &F = View;
  F.LoadFromBuffer("<form><input name=qty value=1><textarea name=note>hi</textarea></form>");
  // The name is matched without regard to case, and GetValues returns it as the page spells it.
  F.SetValue(u"QTY", u"4");
  std::vector<std::u16string> N, V, K;
  F.GetValues(N, V, K);
  EXPECT_EQ(N, (std::vector<std::u16string>{u"qty", u"note"}));
  EXPECT_EQ(V, (std::vector<std::u16string>{u"4", u"hi"}));
  EXPECT_EQ(K, (std::vector<std::u16string>{u"FormatInpText", u"FormatInpMemo"}));
}

// Holds every kind of control that the factory makes, with both states of the check marks and a
// list with two items selected.
const char *const kEveryControl =
    "<html><body><form>"
    "<p>Text <input name=t value=\"Some text\" size=12> Password <input type=password name=p value=secret></p>"
    "<p><input type=checkbox name=c checked> Check <input type=radio name=r value=a checked> A "
    "<input type=radio name=r value=b> B</p>"
    "<p><select name=s><option>One<option>Two</select> "
    "<select name=m multiple size=3><option selected>Red<option>Green<option selected>Blue</select></p>"
    "<p><textarea name=memo cols=20 rows=3>A memo\nof two lines</textarea></p>"
    "<p><grid name=g colinfo=\"item,80,Item,qty,40,Qty\"></grid></p>"
    "<p><input type=submit value=Submit> <input type=reset value=Reset></p>"
    "</form></body></html>";

// Runs on the Xvfb display only: shows a page of every control and grabs it.
TEST(FormViewCssScreenshot, DISABLED_ShowAndGrab) {
  const char *Dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Dir, nullptr);
  TCssViewerView View;
  View.resize(520, 460);
  View.move(0, 0);
  View.show();
  PumpQtEvents(300);
  View.LoadHtml(kEveryControl);
  View.viewport()->repaint();
  PumpQtEvents(300);
  // The grab takes window 0, the whole screen, so the viewport's corner must be given in screen
  // coordinates.
  const QPoint Origin = View.viewport()->mapToGlobal(QPoint(0, 0));
  const QImage Shot = QGuiApplication::primaryScreen()->grabWindow(0, Origin.x(), Origin.y(), 500, 440).toImage();
  ASSERT_TRUE(Shot.save(QDir(QString::fromLocal8Bit(Dir)).filePath(QStringLiteral("shot.png")), "PNG"));
}

// The picture is kept for a person (testdata/screenshots/render_form_controls.png,
// written with PELLAM_WRITE_REFERENCE); the test checks that the controls drew.
TEST(FormViewCssScreenshot, APageOfEveryControlShows) {
  PELLAM_NEED_XVFB();
  TTempDir Dir("form-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("FormViewCssScreenshot.DISABLED_ShowAndGrab", Dir.Path(), 800, 600));
  const QImage Shot(QString::fromStdString(Dir / "shot.png"));
  // A picture that is missing or cannot be read has no size and fails here, before its pixels are
  // counted.
  ASSERT_EQ(Shot.size(), QSize(500, 440));
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/render_form_controls.png"), "PNG");
  int NotWhite = 0;
  // Every second pixel each way is sampled, 250 by 220 or 55000 in all. More than 2000 must differ
  // from white, about one in 27, which an empty page would not reach.
  for (int y = 0; y < Shot.height(); y += 2)
    for (int x = 0; x < Shot.width(); x += 2)
      if (Shot.pixel(x, y) != qRgb(255, 255, 255)) ++NotWhite;
  EXPECT_GT(NotWhite, 2000);
}

}  // namespace
}  // namespace render

namespace render {
namespace {

// Follows one edit from the table through the grid to the reported change, then a new row back
// from the grid to the table.
TEST(FormViewCssGrid, TheGridTableEditsItsCellsAndDoubleClicksAddRows) {
  TCssViewerView View;
  View.resize(400, 300);
  View.show();
  std::vector<std::u16string> Changes;
  View.Viewer().FormEvents.OnInpValChange = [&](TObject *, const std::u16string &N, const std::u16string &V,
                                                const std::vector<std::u16string> *,
                                                const std::vector<std::u16string> *) { Changes.push_back(N + u"=" + V); };
  View.LoadHtml("<form><grid colinfo=\"item,80,Item,qty,40,Qty\"></grid></form>");
  auto *T = View.viewport()->findChild<QTableWidget *>();
  ASSERT_NE(T, nullptr);
  // The two columns of the page follow two of the grid's own, so Item heads column 2 and Qty
  // column 3.
  EXPECT_EQ(T->columnCount(), 4);
  EXPECT_EQ(T->rowCount(), 5);
  EXPECT_EQ(T->item(0, 2)->text(), QStringLiteral("Item"));
  T->setCurrentCell(1, 2);
  // Setting the text stands for typing, as it raises the same cellChanged signal. The change is
  // looked for after the move to the next cell.
  T->item(1, 2)->setText(QStringLiteral("pen"));
  T->setCurrentCell(1, 3);
  ASSERT_FALSE(Changes.empty());
  // The reported name joins the column's name and the row's number, counted from 1 below the
  // headings.
  EXPECT_EQ(Changes.back(), u"&item&1=pen");
  emit T->cellDoubleClicked(0, 0);  // the sign column's header adds a row
  // The table grows only if the grid's refresh callback ran, so this checks that path as well.
  EXPECT_EQ(T->rowCount(), 6);
  std::vector<std::u16string> N, V, K;
  View.Viewer().Driver()->GetValues(N, V, &K);
  // Only row 1 is handed over, as the other rows are empty. It comes whole, with an empty value
  // for the quantity that was not filled in.
  EXPECT_EQ(N, (std::vector<std::u16string>{u"&item&1", u"&qty&1"}));
  EXPECT_EQ(V, (std::vector<std::u16string>{u"pen", u""}));
}

}  // namespace
}  // namespace render
