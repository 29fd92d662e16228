// The tree/list widget offscreen: clicks and keys select and expand, a click
// on the expand box opens a node, a header click sorts, and painting shows
// the rows.

#include "widgets/treeview/ui/xtree_view.h"
#include "widgets/treeview/ui/xtv_line_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTouchEvent>

#include <chrono>
#include <functional>
#include <thread>

#include "foundation/ui/qt_canvas.h"
#include "foundation/ui/qt_test_main.h"
#include "platform/message_loop.h"
#include "tests/support/message_pump.h"
#include "tests/support/qt_mouse.h"

namespace {

// Hands the press straight to the widget, so it has been handled when Key returns, without a round
// of the event loop. The event carries a key code but no text, unlike those that Type sends.
void Key(QWidget *W, int K, Qt::KeyboardModifiers M = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, K, M);
  QApplication::sendEvent(W, &press);
}

// A (A1, A2 (A21)), B, C (C1), in a list wide enough to scroll sideways.
struct TKeyTree {
  TXTreeView View;
  std::int32_t A, A1, A2, A21, B, C, C1;
  TKeyTree() {
    View.Columns().Add(1, 3000);
    TXTVNodes &n = View.Nodes();
    // Nodes start collapsed, so only A, B and C are visible at first. Fully expanded, the rows are
    // A, A1, A2, A21, B, C, C1: seven.
    A = n.Add(0, nullptr);
    A1 = n.Add(A, nullptr);
    A2 = n.Add(A, nullptr);
    A21 = n.Add(A2, nullptr);
    B = n.Add(0, nullptr);
    C = n.Add(0, nullptr);
    C1 = n.Add(C, nullptr);
    View.resize(300, 200);
    View.show();
    QApplication::processEvents();
  }
  // SetSelectedItem moves only the focus and SetSelected only marks the node, so both are needed
  // for a focused and selected row. The Space case uses the first alone.
  void Focus(std::int32_t Node) {
    View.Nodes().SetSelectedItem(Node);
    View.Nodes().SetSelected(Node, true);
  }
};

// A row of the table is a setup, one key press and a check of the outcome. The tree is built anew
// for each case, so an expansion, a scroll offset or a handler left by one case cannot reach the
// next.
TEST(XTreeViewTest, KeysMoveExpandAndScroll) {
  struct TCase {
    const char *Name;
    std::function<void(TKeyTree &)> Setup;
    int Key;
    Qt::KeyboardModifiers Mods;
    std::function<void(TKeyTree &)> Check;
  };
  const TCase cases[] = {
      {"Enter toggles", [](TKeyTree &t) { t.Focus(t.A); }, Qt::Key_Return, Qt::NoModifier,
       [](TKeyTree &t) { EXPECT_TRUE(t.View.Nodes().GetExpanded(t.A)); }},
      {"Left on a leaf goes to its parent",
       [](TKeyTree &t) {
         // A1 becomes a visible row only once A is open.
         t.View.Nodes().Expand(t.A, false);
         t.Focus(t.A1);
       },
       Qt::Key_Left, Qt::NoModifier, [](TKeyTree &t) { EXPECT_EQ(t.View.Nodes().SelectedItem(), t.A); }},
      {"Left on an expanded node collapses it",
       [](TKeyTree &t) {
         t.View.Nodes().Expand(t.A, false);
         t.Focus(t.A);
       },
       Qt::Key_Left, Qt::NoModifier,
       [](TKeyTree &t) {
         EXPECT_FALSE(t.View.Nodes().GetExpanded(t.A));
         EXPECT_EQ(t.View.Nodes().SelectedItem(), t.A);
       }},
      {"a vetoed collapse goes to the parent",
       [](TKeyTree &t) {
         t.View.Nodes().Expand(t.A, true);
         t.Focus(t.A2);
         // A2 was opened together with A, so Left first tries to collapse it. The handler refuses,
         // and the key then goes on to the parent instead of ending there.
         t.View.Nodes().OnCollapse = [](std::int32_t, TObject *, bool &OK) { OK = false; };
       },
       Qt::Key_Left, Qt::NoModifier, [](TKeyTree &t) { EXPECT_EQ(t.View.Nodes().SelectedItem(), t.A); }},
      {"Right expands and stays", [](TKeyTree &t) { t.Focus(t.C); }, Qt::Key_Right, Qt::NoModifier,
       [](TKeyTree &t) {
         EXPECT_TRUE(t.View.Nodes().GetExpanded(t.C));
         EXPECT_EQ(t.View.Nodes().SelectedItem(), t.C);
       }},
      {"Right with RightExpandAndGo expands and goes down",
       [](TKeyTree &t) {
         // The expansion makes C1 visible, so the same key press can already step onto it.
         t.View.RightExpandAndGo = true;
         t.Focus(t.C);
       },
       Qt::Key_Right, Qt::NoModifier, [](TKeyTree &t) { EXPECT_EQ(t.View.Nodes().SelectedItem(), t.C1); }},
      {"Right on a leaf stays without RightExpandAndGo", [](TKeyTree &t) { t.Focus(t.B); }, Qt::Key_Right,
       Qt::NoModifier, [](TKeyTree &t) { EXPECT_EQ(t.View.Nodes().SelectedItem(), t.B); }},
      {"* inverts the expansion", [](TKeyTree &t) { t.Focus(t.B); }, Qt::Key_Asterisk, Qt::NoModifier,
       [](TKeyTree &t) {
         // The inversion also reaches nodes that were hidden: A2, inside the collapsed A, ends up
         // open as well.
         EXPECT_TRUE(t.View.Nodes().GetExpanded(t.A));
         EXPECT_TRUE(t.View.Nodes().GetExpanded(t.A2));
       }},
      {"Ctrl+Shift+plus expands all fully", [](TKeyTree &t) { t.Focus(t.B); }, Qt::Key_Plus,
       Qt::ControlModifier | Qt::ShiftModifier, [](TKeyTree &t) { EXPECT_EQ(t.View.Nodes().VisibleCount(), 7); }},
      {"Page Down moves by the fully visible rows",
       [](TKeyTree &t) {
         // With everything open there are seven rows, enough for a page of three to move without
         // hitting the end.
         t.View.Nodes().ExpandAll(true);
         // Three rows plus 2 pixels, plus what the control takes for itself around the viewport.
         // The fourth row shows only 2 pixels and does not count as fully visible, so Page Down
         // goes from row 0 to row 3.
         t.View.resize(300, 3 * t.View.Columns().GetItemHeight(nullptr) + 2 + t.View.height() - t.View.viewport()->height());
         QApplication::processEvents();
         t.Focus(t.A);
       },
       Qt::Key_PageDown, Qt::NoModifier,
       [](TKeyTree &t) { EXPECT_EQ(t.View.Nodes().VisibleIndex(t.View.Nodes().SelectedItem()), 3); }},
      {"Shift+Right scrolls without moving the focus", [](TKeyTree &t) { t.Focus(t.B); }, Qt::Key_Right,
       Qt::ShiftModifier,
       [](TKeyTree &t) {
         EXPECT_EQ(t.View.Core().LeftColOffset(), 16);
         EXPECT_EQ(t.View.Nodes().SelectedItem(), t.B);
       }},
      {"Shift+Left scrolls back without moving the focus",
       [](TKeyTree &t) {
         // Starting at 40 leaves room for a whole step of 16 pixels, 40 - 16 = 24. From an offset
         // below 16 the stop at 0 would hide the size of the step.
         t.View.Core().SetTopLeftEx(0, 0, 40);
         t.Focus(t.B);
       },
       Qt::Key_Left, Qt::ShiftModifier,
       [](TKeyTree &t) {
         EXPECT_EQ(t.View.Core().LeftColOffset(), 24);
         EXPECT_EQ(t.View.Nodes().SelectedItem(), t.B);
       }},
      {"Space selects a focused node without a check box",
       [](TKeyTree &t) {
         // Moves the focus without selecting. The check after it makes sure of that, since
         // otherwise the Space key would have nothing to prove.
         t.View.Nodes().SetSelectedItem(t.B);
         EXPECT_FALSE(t.View.Nodes().GetSelected(t.B));
       },
       Qt::Key_Space, Qt::NoModifier, [](TKeyTree &t) { EXPECT_TRUE(t.View.Nodes().GetSelected(t.B)); }},
      {"Home goes to the first row", [](TKeyTree &t) { t.Focus(t.C); }, Qt::Key_Home, Qt::NoModifier,
       [](TKeyTree &t) { EXPECT_EQ(t.View.Nodes().SelectedItem(), t.A); }},
      {"End goes to the last row", [](TKeyTree &t) { t.Focus(t.A); }, Qt::Key_End, Qt::NoModifier,
       [](TKeyTree &t) { EXPECT_EQ(t.View.Nodes().SelectedItem(), t.C); }},
      {"Left on a collapsed top-level node scrolls",
       [](TKeyTree &t) {
         // C is collapsed and has no parent row, so Left can neither close it nor go up; what
         // remains is scrolling back by 16 pixels.
         t.View.Core().SetTopLeftEx(0, 0, 40);
         t.Focus(t.C);
       },
       Qt::Key_Left, Qt::NoModifier, [](TKeyTree &t) { EXPECT_EQ(t.View.Core().LeftColOffset(), 24); }},
  };
  for (const TCase &c : cases) {
    // Puts the case's name into the message of a failure.
    SCOPED_TRACE(c.Name);
    TKeyTree t;
    c.Setup(t);
    Key(&t.View, c.Key, c.Mods);
    c.Check(t);
  }
}

TEST(XTreeViewTest, ClicksAndKeysSelectAndExpand) {
  TXTreeView view;
  view.Columns().Add(1, 120);
  TXTVNodes &n = view.Nodes();
  const std::int32_t a = n.Add(0, nullptr);
  const std::int32_t a1 = n.Add(a, nullptr);
  const std::int32_t b = n.Add(0, nullptr);
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  // The click positions below are counted in rows, so the height is asked of the column set
  // instead of being written down.
  const int rowHeight = view.Columns().GetItemHeight(nullptr);
  ASSERT_GT(rowHeight, 0);
  // Row 1 (b) is clicked, then the expand box of a opens it.
  ClickAt(view.viewport(), QPoint(60, rowHeight + rowHeight / 2));
  EXPECT_EQ(n.SelectedItem(), b);
  EXPECT_TRUE(n.GetSelected(b));
  // x 8 lies on the expand box of a top-level row and y in the middle of row 0. Once a is open,
  // the visible rows are a, a1 and b.
  ClickAt(view.viewport(), QPoint(8, rowHeight / 2));
  EXPECT_TRUE(n.GetExpanded(a));
  EXPECT_EQ(n.VisibleCount(), 3);
  // Goes to the viewport, while the next keys go to the control itself. Home puts the focus on a,
  // so that Down lands on a1.
  Key(view.viewport(), Qt::Key_Home);
  Key(&view, Qt::Key_Down);
  EXPECT_EQ(n.SelectedItem(), a1);
  Key(&view, Qt::Key_Left);  // to the parent
  EXPECT_EQ(n.SelectedItem(), a);
  Key(&view, Qt::Key_Left);  // collapses it
  EXPECT_FALSE(n.GetExpanded(a));
  // Painting shows a selected row in the highlight colour.
  QImage image(view.viewport()->size(), QImage::Format_RGB32);
  view.viewport()->render(&image);
  // x 100 is inside the 120 pixel column but well right of the expand box, so the pixel shows the
  // row's background. Row 0 is a, which the Left keys left selected.
  EXPECT_EQ(image.pixelColor(100, rowHeight / 2), ToQColor(clHighlight));
}

TEST(XTreeViewTest, QuickMovesGiveOneFocusNoticeForTheRowWhereTheyStop) {
  TXTreeView view;
  view.Columns().Add(1, 120);
  static TObject item;
  // The callback fills in the data of the new nodes. It has to be non-null, or the notice for a
  // selected row would look like the one for an unselected row. All rows share one object, so the
  // row reached is checked by its index at the end.
  view.Nodes().AddNodes(0, 30, [](TObject *, std::int32_t, std::int32_t, TObject *&Data, bool &) { Data = &item; });
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  std::vector<TObject *> focused;
  std::uint64_t noticeAt = 0;
  view.OnFocusItem = [&](TXTreeView *, TObject *Data) {
    focused.push_back(Data);
    noticeAt = GetTickCount64();
  };
  Key(&view, Qt::Key_Home);
  for (int i = 0; i < 10; ++i) Key(&view, Qt::Key_Down);
  // No messages were pumped since the first key, so a notice by now would mean that a move calls
  // the handler directly instead of starting the timer.
  EXPECT_TRUE(focused.empty());
  // Each move starts the 50 ms over: a move after 30 ms without messages
  // puts the notice 50 ms after itself (timers never fire early).
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Taken before the key press, so the time measured to the notice includes the whole wait of the
  // timer that this press starts.
  const std::uint64_t lastMove = GetTickCount64();
  Key(&view, Qt::Key_Down);
  PumpMessagesUntil([&] { return !focused.empty(); });
  // Home and eleven Down presses give a single notice. Ten moves in the loop and one after the
  // sleep lead from row 0 to row 11.
  ASSERT_EQ(focused.size(), 1u);
  EXPECT_EQ(focused[0], &item);
  EXPECT_GE(noticeAt - lastMove, 50u);
  EXPECT_EQ(view.Nodes().VisibleIndex(view.Nodes().SelectedItem()), 11);
}

// A press on one of several selected rows may be the start of a drag of them all, so the selection
// must not shrink before the release. A click then leaves only the pressed row; a drag leaves the
// five as they were.
TEST(XTreeViewTest, PressingOneOfSeveralSelectedRowsDefersToTheRelease) {
  for (bool drag : {false, true}) {
    TXTreeView view;
    view.AutoDrag = true;
    view.Columns().Add(1, 120);
    for (int i = 0; i < 8; ++i) view.Nodes().Add(0, nullptr);
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
    view.Nodes().SelectItemInRow(0, xtssSelect, 0);
    // Shift extends the selection from row 0 to row 4. Row 2, pressed below, lies in the middle of
    // it.
    view.Nodes().SelectItemInRow(4, xtssSelect, ssShift);
    ASSERT_EQ(view.Nodes().SelCount(), 5);
    const int h = view.Columns().GetItemHeight(nullptr);
    const QPoint at(60, 2 * h + h / 2);
    SendMouse(view.viewport(), QEvent::MouseButtonPress, at);
    EXPECT_EQ(view.Nodes().SelCount(), 5);
    // 10 pixels is beyond the 4 pixels at which a drag starts. No OnStartDrag is set, so no data
    // is handed over, yet the release after such a move no longer counts as a click.
    if (drag) SendMouse(view.viewport(), QEvent::MouseMove, at + QPoint(0, 10));
    SendMouse(view.viewport(), QEvent::MouseButtonRelease, at);
    EXPECT_EQ(view.Nodes().SelCount(), drag ? 5 : 1) << (drag ? "dragged" : "clicked");
  }
}

TEST(XTreeViewTest, DividersFitRestoreAndOpenHiddenColumns) {
  TXTreeView view;
  view.Core().SetShowHeader(true);
  // Tree lines are off so that the widths alone give the divider positions: 40, again 40 for the
  // hidden column, and 100.
  view.Core().SetOptions(view.Core().Options() & ~xtoDrawTreeLines);
  view.Columns().Add(1, 40);
  view.Columns().Add(2, 0);
  view.Columns().Add(3, 60);
  auto *data = new TDataContainer;
  // Data index 2 belongs to the hidden column at position 1. This text is what the double click
  // later fits the column to.
  data->SetWStr(2, u"a much longer cell text");
  view.Nodes().Add(0, data);
  view.resize(400, 200);
  view.show();
  QApplication::processEvents();
  // The divider at 40 lies between column 0 and the hidden column 1: pulling it opens column 1.
  SendMouse(view.viewport(), QEvent::MouseButtonPress, QPoint(40, 3));
  SendMouse(view.viewport(), QEvent::MouseMove, QPoint(70, 3));
  SendMouse(view.viewport(), QEvent::MouseButtonRelease, QPoint(70, 3));
  // Two dividers share x 40. The 30 pixels pulled go to the hidden column, 0 + 30 = 30, and column
  // 0 keeps its 40.
  EXPECT_EQ(view.Core().GetColWidth(0), 40);
  EXPECT_EQ(view.Core().GetColWidth(1), 30);
  // A double click on column 1's divider (at 70) fits it to its text; a second one restores it.
  const QPoint divider(70, 3);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, divider, view.viewport()->mapToGlobal(divider), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &dbl);
  // The fitted width depends on the font, so the test checks only that it differs from 30 and uses
  // the measured value from here on.
  const int fitted = view.Core().GetColWidth(1);
  EXPECT_NE(fitted, 30);
  // The fit has moved the divider, so the second double click must aim at the new place; a fitted
  // width of 130 would put it at 170.
  const QPoint moved(40 + fitted, 3);
  QMouseEvent again(QEvent::MouseButtonDblClick, moved, view.viewport()->mapToGlobal(moved), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &again);
  // Restoring brings back the width from just before the fit, 30, and not the 0 the column was
  // added with.
  EXPECT_EQ(view.Core().GetColWidth(1), 30);
  delete data;
}

TEST(XTreeViewTest, RightToLeftReadingMirrorsBarsDividersAndArrowKeys) {
  TXTreeView view;
  view.setLayoutDirection(Qt::RightToLeft);
  view.Core().SetShowHeader(true);
  view.Core().SetOptions(view.Core().Options() & ~xtoDrawTreeLines);
  view.Columns().Add(1, 200);
  view.Columns().Add(2, 200);
  // Fifty rows exceed the height of 200 and two columns of 200 exceed the width of 300, so both
  // scroll bars are needed.
  for (int i = 0; i < 50; ++i) view.Nodes().Add(0, nullptr);
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  ASSERT_TRUE(view.Core().RightToLeft());
  // The vertical bar stands left of the rows.
  ASSERT_TRUE(view.verticalScrollBar()->isVisible());
  EXPECT_LT(view.verticalScrollBar()->geometry().right(), view.viewport()->geometry().left());
  // The horizontal bar's value is the distance scrolled from the reading start.
  ASSERT_TRUE(view.horizontalScrollBar()->isVisible());
  EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
  view.horizontalScrollBar()->setValue(30);
  EXPECT_EQ(view.Core().LeftColOffset(), 30);
  view.horizontalScrollBar()->setValue(0);
  EXPECT_EQ(view.Core().LeftColOffset(), 0);
  // Column 0's divider lies 200 pixels from the right edge; dragging it leftwards widens the column.
  const int w = view.viewport()->width();
  // Counted from the right edge, the press is at 200 and the release at 230, so the column grows
  // from 200 to 230. Without the mirroring, a move to a smaller x would narrow it.
  SendMouse(view.viewport(), QEvent::MouseButtonPress, QPoint(w - 200, 3));
  SendMouse(view.viewport(), QEvent::MouseMove, QPoint(w - 230, 3));
  SendMouse(view.viewport(), QEvent::MouseButtonRelease, QPoint(w - 230, 3));
  EXPECT_EQ(view.Core().GetColWidth(0), 230);
  // A click near the right edge hits the first column of a row.
  ClickAt(view.viewport(), QPoint(w - 10, view.Core().HeaderHeight() + 16 + 5));
  EXPECT_EQ(view.Nodes().SelectedItem(), view.Nodes().GetVisibleItem(1));

  // The arrow keys swap roles: Right goes back to the parent, Left opens a node.
  TKeyTree t;
  // Here the direction changes after the window is already shown, while the view above had it from
  // the start; the control has to follow both ways.
  t.View.setLayoutDirection(Qt::RightToLeft);
  t.View.Nodes().Expand(t.A, false);
  // A1 is a leaf with a parent, so the key that means "back" has somewhere to go; C, used next, is
  // collapsed and has a child to open.
  t.Focus(t.A1);
  Key(&t.View, Qt::Key_Right);
  EXPECT_EQ(t.View.Nodes().SelectedItem(), t.A);
  t.Focus(t.C);
  Key(&t.View, Qt::Key_Left);
  EXPECT_TRUE(t.View.Nodes().GetExpanded(t.C));
}

TEST(XTreeViewTest, AnUnhandledExtraButtonReachesTheParent) {
  class TPanel : public QWidget {
  public:
    int XButtons = 0;

  protected:
    // Counts the forward presses that arrive here. Qt passes a mouse event that a widget ignores
    // on to its parent, so the count shows whether the control let the press through.
    void mousePressEvent(QMouseEvent *E) override {
      if (E->button() == Qt::ForwardButton) ++XButtons;
    }
  } panel;
  auto *view = new TXTreeView(&panel);
  view->resize(200, 100);
  panel.resize(300, 200);
  panel.show();
  QApplication::processEvents();
  // The press starts at the viewport and has to pass both it and the control before the panel sees
  // it.
  SendMouse(view->viewport(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::ForwardButton);
  EXPECT_EQ(panel.XButtons, 1);
  // A handler that stops the press keeps it.
  std::vector<int> seen;
  view->OnXButtonDown = [&](TXTreeView *, int XButton, bool &Stop) {
    seen.push_back(XButton);
    Stop = true;
  };
  SendMouse(view->viewport(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::ForwardButton);
  // The forward button is reported as XButton 2. The panel's count stays at 1 because the handler
  // set Stop.
  EXPECT_EQ(seen, (std::vector<int>{2}));
  EXPECT_EQ(panel.XButtons, 1);
}

TEST(XTreeViewTest, CheckBoxClicks) {
  TXTreeView view;
  view.Core().SetCheckboxes(true);
  // Without tree lines the box of a top-level row stands at the left edge, where the point (5, 5)
  // hits it.
  view.Core().SetOptions(view.Core().Options() & ~xtoDrawTreeLines);
  view.Columns().Add(1, 120);
  TXTVNodes &n = view.Nodes();
  const std::int32_t a = n.Add(0, nullptr);
  const std::int32_t a1 = n.Add(a, nullptr);
  n.SetCheckbox(a, true);
  n.SetCheckbox(a1, true);
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  int asked = 0;
  // Counts how often the store asks and refuses each time. That tells the plain check, which asks,
  // from the branch check, which does not.
  n.OnItemCheck = [&](TObject *, std::int32_t, TObject *, bool, bool &OK) {
    ++asked;
    OK = false;
  };
  std::vector<std::int32_t> clicked;
  view.OnClickCheck = [&](TXTreeView *, std::int32_t Node) { clicked.push_back(Node); };
  const QPoint box(5, 5);
  // The press on a box does not select; the completed click selects the row and checks it.
  SendMouse(view.viewport(), QEvent::MouseButtonPress, box);
  EXPECT_EQ(n.SelCount(), 0);
  SendMouse(view.viewport(), QEvent::MouseButtonRelease, box);  // vetoed
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(n.GetChecked(a));
  EXPECT_TRUE(n.GetSelected(a));
  ClickAt(view.viewport(), box, Qt::ControlModifier);
  EXPECT_EQ(asked, 1);  // the whole branch, without check events
  EXPECT_TRUE(n.GetChecked(a));
  EXPECT_TRUE(n.GetChecked(a1));
  EXPECT_EQ(n.SelCount(), 1);
  EXPECT_TRUE(n.GetSelected(a));
  // Both clicks are reported, including the vetoed one: OnClickCheck tells that a box was clicked,
  // not that its mark changed.
  EXPECT_EQ(clicked, (std::vector<std::int32_t>{a, a}));
  // A press on the box released elsewhere is no click.
  SendMouse(view.viewport(), QEvent::MouseButtonPress, box);
  // x 80 is in the same row but away from the box. The same row is not enough; the release has to
  // be on the box as well.
  SendMouse(view.viewport(), QEvent::MouseButtonRelease, QPoint(80, 5));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(n.GetChecked(a));
  // Space checks the focused node's box the same way: Ctrl sets the branch, alone it asks first.
  n.OnItemCheck = [&](TObject *, std::int32_t, TObject *, bool, bool &) { ++asked; };
  Key(&view, Qt::Key_Space, Qt::ControlModifier);
  // The branch takes the opposite of a's own mark. That was ticked, so both nodes end up unticked,
  // and the count of questions stays at 1.
  EXPECT_FALSE(n.GetChecked(a));
  EXPECT_FALSE(n.GetChecked(a1));
  EXPECT_EQ(asked, 1);
  Key(&view, Qt::Key_Space);
  EXPECT_TRUE(n.GetChecked(a));
  EXPECT_FALSE(n.GetChecked(a1));
  EXPECT_EQ(asked, 2);
  // With xtoCheckChildren the plain check sets the branch and Ctrl one node; modes 0 and 1 force the mark.
  view.Core().SetOptions(view.Core().Options() | xtoCheckChildren);
  // The option alone, without Ctrl, selects the branch check, which ignores the mode: a is ticked
  // from the Space before, so both nodes end up unticked although mode 1 is passed.
  view.CheckItem(a, 1, 0);
  EXPECT_FALSE(n.GetChecked(a));
  EXPECT_FALSE(n.GetChecked(a1));
  // Ctrl together with the option cancels the branch check, so only a1 is set and the mode counts.
  view.CheckItem(a1, 1, ssCtrl);
  // The repeat must leave the mark ticked; a toggle would take it off again.
  view.CheckItem(a1, 1, ssCtrl);
  EXPECT_TRUE(n.GetChecked(a1));
  view.CheckItem(a1, 0, ssCtrl);
  EXPECT_FALSE(n.GetChecked(a1));
  // From 2 to 4: the branch check asks nothing, and of the three single checks only the two that
  // change the mark ask. Ticking a1 again is silent.
  EXPECT_EQ(asked, 4);
}

TEST(XTreeViewTest, ADragRestingOnRowsExpandsAndScrolls) {
  TXTreeView view;
  view.Columns().Add(1, 120);
  TXTVNodes &n = view.Nodes();
  std::vector<std::int32_t> tops;
  for (int i = 0; i < 30; ++i) tops.push_back(n.Add(0, nullptr));
  // Gives row 1 a child, so that there is something to expand when the drag rests on it.
  n.Add(tops[1], nullptr);
  const int h = view.Columns().GetItemHeight(nullptr);
  // Makes the viewport exactly five rows high; height() minus the viewport's height is what the
  // control takes around it. With 30 rows there is plenty left to scroll.
  view.resize(300, 5 * h + (view.height() - view.viewport()->height()));
  view.show();
  QApplication::processEvents();
  ASSERT_EQ(view.Core().FullVisibleRows(), 5);
  std::vector<std::int32_t> targets;
  // Accepts any target and records it. Without a handler the control refuses the drag.
  view.OnDragOver = [&](TXTreeView *, const QMimeData *, std::int32_t Target) {
    targets.push_back(Target);
    return true;
  };
  QMimeData data;
  // The drag is played with hand-made events, so one move followed by pumping messages is a
  // pointer at rest: what happens next comes from the control's timers.
  auto dragTo = [&](QPoint P) {
    QDragMoveEvent move(P, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
  };
  // Resting on the collapsed row 1 expands it after a while.
  QDragEnterEvent enter(QPoint(50, h + h / 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &enter);
  dragTo(QPoint(50, h + h / 2));
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.back(), tops[1]);
  PumpMessagesUntil([&] { return n.GetExpanded(tops[1]); });
  EXPECT_TRUE(n.GetExpanded(tops[1]));
  // Resting on the last fully visible row scrolls, again and again.
  dragTo(QPoint(50, 4 * h + h / 2));
  // No further move is sent, so getting to top row 3 is the work of the scroll timer alone.
  PumpMessagesUntil([&] { return view.Core().TopRow() >= 3; });
  EXPECT_GE(view.Core().TopRow(), 3);
  QDragLeaveEvent leave;
  QApplication::sendEvent(view.viewport(), &leave);
  // When the drag leaves, the marked target row is cleared; -1 stands for none.
  EXPECT_EQ(view.Core().DropTarget, -1);
}

// Column data index 2 is edited in a line editor on the viewport.
class TEditColumns : public TXTVColumns {
public:
  // Has to be set before an editor is asked for, since the new editor becomes a child of this
  // widget.
  QWidget *Parent = nullptr;
  int Released = 0;
  TXTInplaceEditor *GetEditor(std::int32_t, TObject *, std::int32_t AIndex) override {
    // AIndex is the column's data index, not its position. Null means that the cell cannot be
    // edited, and no editor opens. Each opening gets a new editor.
    return AIndex == 2 ? new TXTLineEditor(Parent) : nullptr;
  }
  // Counts the editors handed back, so that a test can compare openings with releases, and leaves
  // the release itself to the base class.
  void ReleaseEditor(TXTInplaceEditor *Editor) override {
    ++Released;
    TXTVColumns::ReleaseEditor(Editor);
  }
};

TEST(XTreeViewTest, InPlaceEditorsStoreOrDiscardTheirText) {
  TXTreeView view;
  auto owned = std::make_unique<TEditColumns>();
  // Stays usable after the move below, because the view keeps the column set for the rest of the
  // test.
  TEditColumns *columns = owned.get();
  columns->Parent = view.viewport();
  columns->Add(1, 100);
  columns->Add(2, 100);
  view.SetColumns(std::move(owned));
  TDataContainer row;
  row.SetWStr(2, u"old subject");
  const std::int32_t node = view.Nodes().Add(0, &row);
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  int shown = 0;
  view.OnShowEditor = [&](TXTreeView *) { ++shown; };
  // EditItem takes the position, here 1; that column's data index is 2, the one for which
  // TEditColumns has an editor.
  view.EditItem(node, 1, true);
  auto *editor = dynamic_cast<TXTLineEditor *>(view.Editor());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(shown, 1);
  // The editor opens with the value of the cell, read from the row's container.
  EXPECT_EQ(editor->Edit()->text(), u"old subject"_qs);
  EXPECT_EQ(editor->Edit()->geometry(),
            QRect(100 + view.Core().ColumnExtent(), 0, 100, view.Columns().GetItemHeight(nullptr)));
  // The editor remembers the column by its position, 1, and not by its data index, 2.
  EXPECT_EQ(editor->GetInt(xteColumnId), 1);
  // Filling in the old text does not count as a change, so closing now would have nothing to
  // store.
  EXPECT_FALSE(editor->Modified());
  editor->Edit()->setText(u"new subject"_qs);
  EXPECT_TRUE(editor->Modified());
  // Without Cancel the changed text goes into the row's container, and the control lets go of the
  // editor.
  view.HideEditor(false);
  EXPECT_EQ(row.GetWStr(2), u"new subject");
  EXPECT_EQ(view.Editor(), nullptr);
  // A cancelled edit leaves the value alone; a column without an editor opens none.
  view.EditItem(node, 1, false);
  dynamic_cast<TXTLineEditor *>(view.Editor())->Edit()->setText(u"discarded"_qs);
  view.HideEditor(true);
  EXPECT_EQ(row.GetWStr(2), u"new subject");
  // Column 0 has data index 1, for which GetEditor returns null.
  view.EditItem(node, 0, false);
  EXPECT_EQ(view.Editor(), nullptr);
  // Two editors were opened and both were handed back, the cancelled one too; the refused opening
  // adds none.
  EXPECT_EQ(columns->Released, 2);
}

TEST(XTreeViewTest, TheFocusComingBackGoesOnToTheOpenEditor) {
  QWidget window;
  auto *other = new QLineEdit(&window);
  auto *view = new TXTreeView(&window);
  other->setGeometry(0, 0, 300, 20);
  view->setGeometry(0, 30, 300, 200);
  auto owned = std::make_unique<TEditColumns>();
  owned->Parent = view->viewport();
  owned->Add(1, 100);
  owned->Add(2, 100);
  view->SetColumns(std::move(owned));
  TDataContainer rowA, rowB;
  rowA.SetWStr(2, u"a");
  rowB.SetWStr(2, u"b");
  const std::int32_t a = view->Nodes().Add(0, &rowA);
  const std::int32_t b = view->Nodes().Add(0, &rowB);
  window.resize(300, 240);
  window.show();
  window.activateWindow();
  // The window system activates a window in its own time, and without an active window no widget
  // holds the focus. Up to 100 rounds wait for it; if it never comes, the assertion ends the test
  // here.
  for (int i = 0; i < 100 && QApplication::activeWindow() != &window; ++i) QApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &window);
  view->EditItem(a, 1, true);
  auto *editor = dynamic_cast<TXTLineEditor *>(view->Editor());
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->Edit()->hasFocus());
  // Back on the list, the editor of the focused row takes the focus again.
  other->setFocus();
  view->setFocus();
  // The control passes the focus on by a message posted to itself, so the editor has it only after
  // messages were pumped, not when setFocus returns.
  PumpMessagesUntil([&] { return editor->Edit()->hasFocus(); });
  EXPECT_TRUE(editor->Edit()->hasFocus());
  // With the focus moved to another row meanwhile, the editor reopens there.
  other->setFocus();
  // The editor still stands on row a while the focused row becomes b, so giving it the focus is
  // not enough; it has to be reopened.
  view->Nodes().SetSelectedItem(b);
  view->setFocus();
  // Reopening may replace the editor object, so it is asked of the view again from here on instead
  // of using the pointer taken earlier.
  PumpMessagesUntil([&] { return view->Editor() && view->Editor()->GetInt(xteNodeId) == b; });
  ASSERT_NE(view->Editor(), nullptr);
  EXPECT_EQ(view->Editor()->GetInt(xteNodeId), b);
  EXPECT_EQ(dynamic_cast<TXTLineEditor *>(view->Editor())->Edit()->text(), u"b"_qs);
  // A cancelled refocus leaves the focus on the list, the editor open on the focused row without it.
  view->Nodes().SetSelectedItem(a);
  other->setFocus();
  view->setFocus();
  // Comes after setFocus, which posted the handover, and before the message is delivered. The
  // editor moves from b to a at once, but the posted message must no longer give it the focus.
  view->CancelEditorFocus(1);
  // Gives a handover that was not cancelled the chance to happen; without these rounds the focus
  // check would pass too early.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  PumpMessagesUntil([] { return true; });
  EXPECT_TRUE(view->hasFocus());
  EXPECT_EQ(view->Editor()->GetInt(xteNodeId), a);
  // RefreshEditor reopens the editor on the focused row, dropping what was typed.
  dynamic_cast<TXTLineEditor *>(view->Editor())->Edit()->setText(u"typed"_qs);
  view->Nodes().SetSelectedItem(b);
  // The editor on row a holds unsaved text. It reopens on b, and rowA still reads "a" afterwards,
  // so the text was dropped and not stored.
  view->RefreshEditor();
  EXPECT_EQ(view->Editor()->GetInt(xteNodeId), b);
  EXPECT_EQ(rowA.GetWStr(2), u"a");
  view->HideEditor(true);
}

TEST(XTInplaceEditorTest, ADoubleClickCountsOnlyBeforeTheDeadline) {
  QWidget parent;
  TXTLineEditor editor(&parent);
  std::uint64_t now = 1000;
  // Time becomes a plain variable, so the test does not sleep and can step just past the limit.
  editor.Clock = [&] { return now; };
  // No click was noted yet, so there is no deadline to be within.
  EXPECT_FALSE(editor.IsDoubleClicked());
  editor.SetClickTime();
  now += 400;
  EXPECT_TRUE(editor.IsDoubleClicked());
  EXPECT_FALSE(editor.IsDoubleClicked());  // the deadline is used up
  editor.SetClickTime();
  // The second click time is 1400 and the question comes at 1901. 501 ms is too late, where 400 ms
  // was in time.
  now += 501;
  EXPECT_FALSE(editor.IsDoubleClicked());
}

TEST(XTreeViewTest, HotCellsItemClicksAndOwnerTimers) {
  TXTreeView view;
  view.Core().SetOptions(view.Core().Options() | xtoHotTrack);
  view.Columns().Add(1, 100);
  view.Columns().Add(2, 100);
  const std::int32_t a = view.Nodes().Add(0, nullptr);
  view.Nodes().Add(0, nullptr);
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  const int h = view.Columns().GetItemHeight(nullptr);
  // Moving over the text of row 1, column 1 makes that cell hot.
  SendMouse(view.viewport(), QEvent::MouseMove, QPoint(view.Core().GetColWidth(0) + 20, h + 3), Qt::NoButton);
  EXPECT_EQ(view.Core().HotTrackRow, 1);
  EXPECT_EQ(view.Core().HotTrackCol, 1);
  // The first click focuses a row; a second click on its text is an item click.
  std::vector<int> clicked;
  view.OnItemClick = [&](TXTreeView *, std::int32_t Item, TObject *, int Column, int, int, TShiftState, bool &) {
    clicked.push_back(Item);
    clicked.push_back(Column);
  };
  const QPoint text(view.Core().GetColWidth(0) + 20, 3);
  ClickAt(view.viewport(), text);
  // The row was not focused before this click and AllowUnselectedClicking is off, so the click
  // only moves the focus.
  EXPECT_TRUE(clicked.empty());
  ClickAt(view.viewport(), text);
  // One pair of node and column position, so the handler ran once, for the second click.
  EXPECT_EQ(clicked, (std::vector<int>{a, 1}));
  // Timer 27 of the owner runs ColumnsChanged once.
  int changes = 0;
  // Set only after the columns were added, so that those changes are not counted.
  view.Columns().OnChange = [&](TObject *) { ++changes; };
  view.StartTimer(27, 1);
  PumpMessagesUntil([&] { return changes > 0; });
  EXPECT_EQ(changes, 1);
}

TEST(XTreeViewTest, AHeaderClickSorts) {
  TXTreeView view;
  view.Core().SetShowHeader(true);
  view.Core().SetOptions(view.Core().Options() | xtoHeaderClick);
  view.Columns().Add(4, 100);
  // The data indices 4 and 9 differ from the positions 0 and 1, so the checks show that the sort
  // list holds data indices.
  view.Columns().Add(9, 100);
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  ClickAt(view.viewport(), QPoint(150, 3));
  EXPECT_EQ(view.Columns().GetSorting(), (TXTIntegerArray{9}));
  // Ctrl adds the column as a further key behind 9; the plain click before made its column the
  // only key.
  ClickAt(view.viewport(), QPoint(50, 3), Qt::ControlModifier);
  EXPECT_EQ(view.Columns().GetSorting(), (TXTIntegerArray{9, 4}));
}

}  // namespace

TEST(XTreeViewTest, TouchPanningADividerResizesItsColumn) {
  TXTreeView view;
  view.Core().SetShowHeader(true);
  view.Core().SetOptions(view.Core().Options() & ~xtoDrawTreeLines);
  view.Columns().Add(1, 60);
  view.Columns().Add(2, 60);
  view.Nodes().Add(0, nullptr);
  view.resize(400, 200);
  view.show();
  QApplication::processEvents();
  // Qt's touch events need a device to come from, so the test describes a touch screen with a
  // single touch point.
  QPointingDevice finger("finger", 1001, QInputDevice::DeviceType::TouchScreen, QPointingDevice::PointerType::Finger,
                         QInputDevice::Capability::Position, 1, 0);
  // Sends one finger's event and returns whether it was accepted. That matters for the begin,
  // since Qt goes on sending a touch to the widget that accepted its start.
  auto touch = [&](QEvent::Type Type, QEventPoint::State State, QPoint P) {
    const QPoint global = view.viewport()->mapToGlobal(P);
    QTouchEvent e(Type, &finger, Qt::NoModifier, {QEventPoint(1, State, P, global)});
    QApplication::sendEvent(view.viewport(), &e);
    return e.isAccepted();
  };
  // 5 pixels from the divider at 60 is close enough for a finger, and the column follows it.
  EXPECT_TRUE(touch(QEvent::TouchBegin, QEventPoint::State::Pressed, QPoint(65, 3)));
  touch(QEvent::TouchUpdate, QEventPoint::State::Updated, QPoint(90, 3));
  EXPECT_EQ(view.Core().GetColWidth(0), 90);
  touch(QEvent::TouchEnd, QEventPoint::State::Released, QPoint(100, 3));
  // The end of the touch counts as a last move: the width goes from 90 to the release point, 100.
  EXPECT_EQ(view.Core().GetColWidth(0), 100);
  // After the end, and for a pan that begins among the rows, the columns stay.
  touch(QEvent::TouchUpdate, QEventPoint::State::Updated, QPoint(140, 3));
  const int row = view.Core().HeaderHeight() + 3;
  // x 100 is now exactly on column 0's divider, but y is among the rows. What is tested is that
  // only a pan begun on the header resizes.
  touch(QEvent::TouchBegin, QEventPoint::State::Pressed, QPoint(100, row));
  touch(QEvent::TouchUpdate, QEventPoint::State::Updated, QPoint(150, row));
  touch(QEvent::TouchEnd, QEventPoint::State::Released, QPoint(150, row));
  EXPECT_EQ(view.Core().GetColWidth(0), 100);
  EXPECT_EQ(view.Core().GetColWidth(1), 60);
}

// A link that a column set draws in the first 20 pixels of a cell's content
// is found there in either reading direction: a mirrored cell still has its
// content drawn left to right.
TEST(XTreeViewTest, ALinkIsFoundWhereTheCellShowsItInEitherReadingDirection) {
  class TLeftLinkColumns : public TXTVColumns {
  public:
    bool CanHaveLinks(std::int32_t, std::int32_t AIdx, int, int) override { return AIdx == 2; }
    void GetLinkAt(std::int32_t, std::int32_t, std::u16string &Link, int, int ColOffset) override {
      // The link covers the offsets 0 to 19; elsewhere Link stays as the caller passed it.
      if (ColOffset >= 0 && ColOffset < 20) Link = u"https://a.example/";
    }
  };
  for (const Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(dir == Qt::LeftToRight ? "left to right" : "right to left");
    TXTreeView view;
    view.SetColumns(std::make_unique<TLeftLinkColumns>());
    view.Columns().Add(1, 100);
    view.Columns().Add(2, 100);
    view.Nodes().Add(0, nullptr);
    view.setLayoutDirection(dir);
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
    // Read after the layout, because the column lies elsewhere in right-to-left reading. Both
    // clicks are counted from the cell's left edge in either direction.
    const TRect cell = view.Core().ItemCellScreenRect(view.Nodes().GetVisibleItem(0), 1);
    std::vector<std::u16string> links;
    view.OnLinkClick = [&](TXTreeView *, TShiftState, const std::u16string &Link) { links.push_back(Link); };
    ClickAt(view.viewport(), QPoint(cell.Left + 80, cell.Top + 3));
    EXPECT_TRUE(links.empty()) << "far from the link";
    // Offset 5 is on the link. If the control mirrored the offset within the 100 pixel cell, it
    // would ask for about 95 and miss the link.
    ClickAt(view.viewport(), QPoint(cell.Left + 5, cell.Top + 3));
    EXPECT_EQ(links, (std::vector<std::u16string>{u"https://a.example/"}));
  }
}

TEST(XTreeViewTest, LinksDragsAndExtraButtonDoubleClicks) {
  // Column 2 holds a link on every row whose data is set.
  class TLinkColumns : public TXTVColumns {
  public:
    bool CanHaveLinks(std::int32_t, std::int32_t AIdx, int, int) override { return AIdx == 2; }
    void GetLinkAt(std::int32_t AItem, std::int32_t, std::u16string &Link, int, int ColOffset) override {
      // The text depends on the row, so that pressing and releasing on different rows meets
      // different links. This counts on the first node having id 1.
      if (ColOffset >= 0) Link = AItem == 1 ? u"https://a.example/" : u"https://b.example/";
    }
  };
  TXTreeView view;
  view.SetColumns(std::make_unique<TLinkColumns>());
  view.Columns().Add(1, 100);
  view.Columns().Add(2, 100);
  view.Nodes().Add(0, nullptr);
  view.Nodes().Add(0, nullptr);
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  const int h = view.Columns().GetItemHeight(nullptr);
  std::vector<std::u16string> links;
  view.OnLinkClick = [&](TXTreeView *, TShiftState, const std::u16string &Link) { links.push_back(Link); };
  const QPoint first(view.Core().GetColWidth(0) + 20, 3), second(first.x(), h + 3);
  SendMouse(view.viewport(), QEvent::MouseMove, first, Qt::NoButton);
  // The hand appears from hovering alone, before a button is pressed.
  EXPECT_EQ(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
  ClickAt(view.viewport(), first);
  // Pressed on one link and released on another: no link click.
  SendMouse(view.viewport(), QEvent::MouseButtonPress, first);
  // The release finds the link of row 1, which differs from the one noted at the press. The list
  // therefore still holds only the link of the plain click before.
  SendMouse(view.viewport(), QEvent::MouseButtonRelease, second);
  EXPECT_EQ(links, (std::vector<std::u16string>{u"https://a.example/"}));

  // A drag the node store does not take asks the owner for its data; none means no drag.
  int asked = 0;
  view.OnStartDrag = [&](TXTreeView *) -> QMimeData * {
    ++asked;
    // Null ends the attempt without a drag; the handler is there to count how often the control
    // asks.
    return nullptr;
  };
  view.AutoDrag = true;
  SendMouse(view.viewport(), QEvent::MouseButtonPress, first);
  SendMouse(view.viewport(), QEvent::MouseMove, first + QPoint(0, 3));
  EXPECT_EQ(asked, 0);  // not yet 4 pixels away
  SendMouse(view.viewport(), QEvent::MouseMove, first + QPoint(6, 0));
  // A second move beyond the limit during the same press. The count stays at 1, so one press asks
  // for a drag once.
  SendMouse(view.viewport(), QEvent::MouseMove, first + QPoint(12, 0));
  SendMouse(view.viewport(), QEvent::MouseButtonRelease, first + QPoint(12, 0));
  EXPECT_EQ(asked, 1);
  // Without AutoDrag, only Alt with xtoAltDrag drags.
  view.AutoDrag = false;
  // The option is set in both rounds, one without a modifier and one with Alt. Only the Alt round
  // asks, which takes the count from 1 to 2.
  for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::AltModifier)}) {
    view.Core().SetOptions(view.Core().Options() | xtoAltDrag);
    SendMouse(view.viewport(), QEvent::MouseButtonPress, first, Qt::LeftButton, mods);
    SendMouse(view.viewport(), QEvent::MouseMove, first + QPoint(0, 8), Qt::LeftButton, mods);
    SendMouse(view.viewport(), QEvent::MouseButtonRelease, first + QPoint(0, 8), Qt::LeftButton, mods);
  }
  EXPECT_EQ(asked, 2);

  // The extra buttons' double clicks go to their own handler.
  std::vector<int> doubles;
  view.OnXButtonDblClk = [&](TXTreeView *, int XButton, bool &Stop) {
    doubles.push_back(XButton);
    Stop = true;
  };
  for (Qt::MouseButton b : {Qt::BackButton, Qt::ForwardButton}) {
    QMouseEvent dbl(QEvent::MouseButtonDblClick, first, view.viewport()->mapToGlobal(first), b, b, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &dbl);
  }
  // The back button is reported as 1 and the forward button as 2, as for single presses.
  EXPECT_EQ(doubles, (std::vector<int>{1, 2}));
}

TEST(XTreeViewTest, HeaderSectionsAndRowDoubleClicks) {
  class TColumns : public TXTVColumns {
  public:
    // Column 2 refuses double clicks.
    bool CanDoubleClick(std::int32_t Index, std::int32_t, TObject *) override { return Index != 2; }
  };
  TXTreeView view;
  view.SetColumns(std::make_unique<TColumns>());
  view.Core().SetShowHeader(true);
  // Header clicks are on, but sorting by them is off. Without tree lines the first divider lies at
  // exactly 100.
  view.Core().SetOptions((view.Core().Options() | xtoHeaderClick) & ~(xtoHeaderClickSort | xtoDrawTreeLines));
  view.Columns().Add(1, 100);
  view.Columns().Add(2, 100);
  const std::int32_t a = view.Nodes().Add(0, nullptr);
  view.Nodes().Add(a, nullptr);
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  QWidget *vp = view.viewport();
  std::vector<std::int32_t> headerClicks;
  view.OnHeaderClick = [&](TXTreeView *, std::int32_t Index, TShiftState, bool &) { headerClicks.push_back(Index); };
  // Over a divider the split cursor; over a section's middle the default cursor, and the section is hot.
  SendMouse(vp, QEvent::MouseMove, QPoint(101, 3), Qt::NoButton);
  EXPECT_EQ(vp->cursor().shape(), Qt::SplitHCursor);
  SendMouse(vp, QEvent::MouseMove, QPoint(150, 3), Qt::NoButton);
  EXPECT_EQ(vp->cursor().shape(), Qt::ArrowCursor);
  // A right-button press cancels a divider drag and gives the column its width back.
  SendMouse(vp, QEvent::MouseButtonPress, QPoint(100, 3));
  SendMouse(vp, QEvent::MouseMove, QPoint(140, 3));
  EXPECT_EQ(view.Core().GetColWidth(0), 140);
  SendMouse(vp, QEvent::MouseButtonPress, QPoint(140, 3), Qt::RightButton);
  EXPECT_EQ(view.Core().GetColWidth(0), 100);
  // The cancelled drag must stay cancelled: neither this move nor the release after it changes the
  // width again.
  SendMouse(vp, QEvent::MouseMove, QPoint(170, 3));
  EXPECT_EQ(view.Core().GetColWidth(0), 100);
  SendMouse(vp, QEvent::MouseButtonRelease, QPoint(170, 3));
  // A held section clicks only when released over itself, and a right press cancels it.
  SendMouse(vp, QEvent::MouseButtonPress, QPoint(150, 3));
  // The pointer goes from the second column to the first, so the release is over another section
  // than the press.
  SendMouse(vp, QEvent::MouseMove, QPoint(50, 3));
  SendMouse(vp, QEvent::MouseButtonRelease, QPoint(50, 3));
  SendMouse(vp, QEvent::MouseButtonPress, QPoint(150, 3));
  SendMouse(vp, QEvent::MouseButtonPress, QPoint(150, 3), Qt::RightButton);
  SendMouse(vp, QEvent::MouseButtonRelease, QPoint(150, 3));
  EXPECT_TRUE(headerClicks.empty());
  ClickAt(vp, QPoint(150, 3));
  // Only the last, complete click is listed. The handler gets the data index 2 and not the
  // position 1.
  EXPECT_EQ(headerClicks, (std::vector<std::int32_t>{2}));

  // A double click on a row's text expands it and reaches OnDblClick where the column set allows.
  int doubles = 0;
  view.OnDblClick = [&](TXTreeView *) { ++doubles; };
  const int y = view.Core().HeaderHeight() + 3;
  auto dbl = [&](QPoint P) {
    QMouseEvent e(QEvent::MouseButtonDblClick, P, vp->mapToGlobal(P), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
  };
  // x 60 is in the column with data index 1, which allows double clicks, and a has a child to
  // show.
  dbl(QPoint(60, y));
  EXPECT_TRUE(view.Nodes().GetExpanded(a));
  EXPECT_EQ(doubles, 1);
  dbl(QPoint(150, y));  // refused by the column set, still toggles the expansion
  EXPECT_FALSE(view.Nodes().GetExpanded(a));
  EXPECT_EQ(doubles, 1);
}

namespace {

// Sends each character as a press with key code 0 and the character as its text, so it is taken as
// typing and not as a command key.
void Type(QWidget *W, const QString &Text) {
  for (QChar ch : Text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(W, &press);
  }
}

TEST(XTreeViewTest, TypedLettersSearchTheFirstColumnOnlyWithTheOption) {
  TXTreeView view;
  view.Columns().Add(1, 120);
  TDataContainer rows[3];
  const char16_t *texts[] = {u"alpha", u"berry", u"bell"};
  for (int i = 0; i < 3; ++i) {
    rows[i].SetWStr(1, texts[i]);
    view.Nodes().Add(0, &rows[i]);
  }
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  // A known starting row, so that a search that moves the focus can be told from one that does not
  // run.
  Key(&view, Qt::Key_Home);
  Type(&view, "be");
  // Had the letters been searched, "be" would have moved the focus to berry.
  EXPECT_EQ(view.Nodes().SelectedData(), &rows[0]);
  view.Core().SetOptions(view.Core().Options() | xtoQuickSearch);
  Type(&view, "bel");
  // "b" and "be" fit both berry and bell; the "l" leaves only bell, the third row.
  EXPECT_EQ(view.Nodes().SelectedData(), &rows[2]);
  Key(&view, Qt::Key_Backspace);
  // Backspace shortens the search text by one letter instead of clearing it.
  EXPECT_EQ(view.Core().QuickSearch.Text(), u"be");
  EXPECT_EQ(view.Nodes().SelCount(), 1);
}

}  // namespace

namespace {

TEST(XTreeViewTest, TheFileTargetTakesFilesOntoTheRowUnderThePointer) {
  TXTreeView view;
  view.Columns().Add(1, 120);
  std::vector<std::int32_t> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(view.Nodes().Add(0, nullptr));
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  const int h = view.Columns().GetItemHeight(nullptr);
  // Asking for the target also turns the viewport's drags over to it, so this has to come before
  // the enter event.
  TXTViewFileTarget *target = view.FileTarget();
  std::vector<std::pair<TObject *, std::int32_t>> over, dropped;
  std::vector<std::u16string> files;
  view.OnFileDragOver = [&](TXTreeView *, TObject *Source, std::int32_t Row) {
    over.emplace_back(Source, Row);
    // Only row 1 accepts, so the same drag shows a refusal first and an acceptance after moving
    // one row down.
    return Row == rows[1];
  };
  view.OnFileDragDrop = [&](TXTreeView *, TObject *Source, std::int32_t Row) {
    dropped.emplace_back(Source, Row);
    // The paths are not passed to the handler; it reads them from the target while the drop is
    // being handled.
    files = target->fFiles;
  };
  QMimeData data;
  // A URI list, with %20 for the space and CR LF at the end of the line. The target is expected to
  // turn it into the plain path "/tmp/a b.eml".
  data.setData("text/uri-list", "file:///tmp/a%20b.eml\r\n");
  const QPoint onFirst(50, h / 2), onSecond(50, h + h / 2);
  QDragEnterEvent enter(onFirst, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &enter);
  EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);  // the control refuses row 0
  QDragMoveEvent move(onSecond, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &move);
  EXPECT_TRUE(move.isAccepted());
  // The source offers copy and move; for files the target settles on copy.
  EXPECT_EQ(move.dropAction(), Qt::CopyAction);
  EXPECT_EQ(view.Core().DropTarget, rows[1]);
  QDropEvent drop(onSecond, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &drop);
  ASSERT_EQ(dropped.size(), 1u);
  // No other list is dragging, so the target itself is named as the source.
  EXPECT_EQ(dropped[0], std::make_pair(static_cast<TObject *>(target), rows[1]));
  EXPECT_EQ(files, std::vector<std::u16string>{u"/tmp/a b.eml"});
  // The mark on the target row goes away once the drop is done.
  EXPECT_EQ(view.Core().DropTarget, -1);
  ASSERT_GE(over.size(), 2u);
  EXPECT_EQ(over[0], std::make_pair(static_cast<TObject *>(target), rows[0]));
}

}  // namespace
