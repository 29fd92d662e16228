// The control through Qt's accessibility interfaces, offscreen: the list and
// its rows and header columns, names, states, places and hit tests.

#include "widgets/treeview/ui/xtree_view_accessible.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>

#include "widgets/treeview/ui/xtree_view.h"

namespace {

TEST(XTreeViewAccessible, TheListShowsItsRowsAndColumns) {
  TXTreeView view;
  view.Columns().Add(1, 120);
  view.Columns().SetWStr(xtvColumnNameId + 1, u"Folder");
  view.Core().SetShowHeader(true);
  TDataContainer rows[3];
  const char16_t *texts[] = {u"Inbox", u"Sub", u"Sent"};
  for (int i = 0; i < 3; ++i) rows[i].SetWStr(1, texts[i]);
  const std::int32_t inbox = view.Nodes().Add(0, &rows[0]);
  // Sub stays hidden under the collapsed Inbox, so two rows are visible until the Expand near the
  // end.
  view.Nodes().Add(inbox, &rows[1]);
  const std::int32_t sent = view.Nodes().Add(0, &rows[2]);
  view.resize(300, 200);
  view.show();
  view.setFocus();
  QApplication::processEvents();
  // With Sub hidden, row 1 is Sent; it becomes the focused and selected row that the state checks
  // expect.
  view.Nodes().SelectItemInRow(1, xtssSelect, 0);

  QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_TRUE(list->state().multiSelectable);
  ASSERT_EQ(list->childCount(), 3);  // two rows and one column
  QAccessibleInterface *first = list->child(0), *second = list->child(1), *column = list->child(2);
  ASSERT_TRUE(first && second && column);
  EXPECT_EQ(first->role(), QAccessible::ListItem);
  // The name tells the child state in words, in addition to the collapsed flag.
  EXPECT_EQ(first->text(QAccessible::Name), "Inbox, has children, collapsed");
  EXPECT_TRUE(first->state().collapsed);
  EXPECT_EQ(second->text(QAccessible::Name), "Sent");
  EXPECT_EQ(column->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(column->text(QAccessible::Name), "Folder");
  EXPECT_EQ(list->indexOfChild(second), 1);
  EXPECT_EQ(second->parent(), list);
  EXPECT_EQ(list->child(0), first);  // one interface per row

  EXPECT_TRUE(second->state().focused);
  EXPECT_TRUE(second->state().selected);
  EXPECT_FALSE(first->state().selected);
  EXPECT_EQ(list->focusChild(), second);

  const QRect r = second->rect();
  // Row 1 starts one 16 pixel row below the header.
  EXPECT_EQ(r.topLeft(), view.viewport()->mapToGlobal(QPoint(0, view.Core().HeaderHeight() + 16)));
  EXPECT_EQ(list->childAt(r.center().x(), r.center().y()), second);
  // Two pixels down is still on the header, so the hit must give the column and not row 0.
  const QPoint onHeader = view.viewport()->mapToGlobal(QPoint(10, 2));
  EXPECT_EQ(list->childAt(onHeader.x(), onHeader.y()), column);

  view.Nodes().Expand(inbox, false);
  EXPECT_EQ(list->childCount(), 4);
  // Sent moves from index 1 to 2 but keeps its interface, because children are cached by node and
  // not by index.
  EXPECT_EQ(list->child(2), second);
  EXPECT_EQ(view.Nodes().GetVisibleItem(2), sent);
}

TEST(XTreeViewAccessible, RowsOfAGoneControlAreInvalid) {
  QAccessibleInterface *row = nullptr;
  QAccessible::Id rowId = 0;
  {
    auto *view = new TXTreeView;
    view->Columns().Add(1, 120);
    TDataContainer data;
    data.SetWStr(1, u"Inbox");
    view->Nodes().Add(0, &data);
    row = QAccessible::queryAccessibleInterface(view)->child(0);
    ASSERT_NE(row, nullptr);
    // The id is taken while the row lives. After the delete the pointer may no longer be used, but
    // the id can still be looked up.
    rowId = QAccessible::uniqueId(row);
    EXPECT_TRUE(row->isValid());
    delete view;
  }
  // The list interface deletes its registered children in its destructor, so the id finds nothing.
  EXPECT_EQ(QAccessible::accessibleInterface(rowId), nullptr);
}

}  // namespace
