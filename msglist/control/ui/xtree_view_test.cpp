// The tree/list widget offscreen: clicks and keys select and expand, a click
// on the expand box opens a node, a header click sorts, and painting shows
// the rows.

#include "msglist/control/ui/xtree_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include "foundation/ui/qt_canvas.h"
#include "foundation/ui/qt_test_main.h"

namespace {

void Click(QWidget *W, QPoint P, Qt::KeyboardModifiers M = Qt::NoModifier) {
  QMouseEvent press(QEvent::MouseButtonPress, P, W->mapToGlobal(P), Qt::LeftButton, Qt::LeftButton, M);
  QApplication::sendEvent(W, &press);
}

void Key(QWidget *W, int K) {
  QKeyEvent press(QEvent::KeyPress, K, Qt::NoModifier);
  QApplication::sendEvent(W, &press);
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
  const int rowHeight = view.Columns().GetItemHeight(nullptr);
  ASSERT_GT(rowHeight, 0);
  std::vector<TObject *> focused;
  view.OnFocusItem = [&](TXTreeView *, TObject *Data) { focused.push_back(Data); };
  // Row 1 (b) is clicked, then the expand box of a opens it.
  Click(view.viewport(), QPoint(60, rowHeight + rowHeight / 2));
  EXPECT_EQ(n.SelectedItem(), b);
  EXPECT_TRUE(n.GetSelected(b));
  EXPECT_EQ(focused.size(), 1u);
  Click(view.viewport(), QPoint(8, rowHeight / 2));
  EXPECT_TRUE(n.GetExpanded(a));
  EXPECT_EQ(n.VisibleCount(), 3);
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
  EXPECT_EQ(image.pixelColor(100, rowHeight / 2), ToQColor(clHighlight));
}

TEST(XTreeViewTest, AHeaderClickSorts) {
  TXTreeView view;
  view.Core().SetShowHeader(true);
  view.Columns().Add(4, 100);
  view.Columns().Add(9, 100);
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  Click(view.viewport(), QPoint(150, 3));
  EXPECT_EQ(view.Columns().GetSorting(), (TXTIntegerArray{9}));
  Click(view.viewport(), QPoint(50, 3), Qt::ControlModifier);
  EXPECT_EQ(view.Columns().GetSorting(), (TXTIntegerArray{9, 4}));
}

}  // namespace
