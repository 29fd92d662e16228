// The column setup dialog offscreen: its add buttons and drops on a full
// list of chosen columns, drops between and within its lists, and its keys.

#include "addrbook/ui/column_setup.h"

#include <gtest/gtest.h>

#include "addrbook/column_setup_test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>

#include "platform/utf.h"

namespace {

// Drops the rows of From, as a drag carries them, on the list To at a point of its viewport.
void Drop(TColumnListBox &From, const std::vector<int> &Rows, TColumnListBox &To, QPoint At) {
  std::unique_ptr<QMimeData> data(From.model()->mimeData([&] {
    QModelIndexList l;
    for (int r : Rows) l.push_back(From.model()->index(r, 0));
    return l;
  }()));
  To.DropAt(data.get(), At);
}

QPoint RowPoint(TColumnListBox &L, int Row) { return L.visualItemRect(L.item(Row)).center(); }
QPoint BelowAll(TColumnListBox &L) { return QPoint(5, L.viewport()->height() - 2); }

TEST(ColumnSetup, AFullChosenListDisablesAddingAndADropAddsNothing) {
  std::vector<int> chosen;
  for (int n = 0; n < 100; ++n) chosen.push_back(n);
  TColumnSetup D;
  D.SetData(NumberedColumns(102), chosen, 100);
  D.resize(500, 600);
  D.show();
  EXPECT_FALSE(D.bAdd->isEnabled());
  EXPECT_FALSE(D.bAddAll->isEnabled());
  ASSERT_EQ(D.lItems->count(), 2);
  Drop(*D.lItems, {0}, *D.lSel, RowPoint(*D.lSel, 0));
  EXPECT_EQ(D.lSel->count(), 100);
  EXPECT_EQ(D.lItems->count(), 2);
  // Taking one out makes room again.
  D.lSel->setCurrentRow(5);
  D.bDel->click();
  EXPECT_TRUE(D.bAdd->isEnabled());
  EXPECT_EQ(D.GetData().size(), 99u);
}

TEST(ColumnSetup, DropsMoveEntriesBetweenAndWithinTheLists) {
  TColumnSetup D;
  D.SetData(NumberedColumns(5), {0, 1, 2}, 100);
  D.resize(500, 600);
  D.show();
  // From the available list onto the second chosen entry.
  Drop(*D.lItems, {1}, *D.lSel, RowPoint(*D.lSel, 1));
  EXPECT_EQ(ColumnTags(D.GetData()), (std::vector<int>{0, 4, 1, 2}));
  EXPECT_EQ(D.lSel->currentRow(), 1);
  EXPECT_EQ(D.eWidth->value(), 14) << "the width follows the current entry";
  // Within the chosen list, the first entry below the last one.
  Drop(*D.lSel, {0}, *D.lSel, BelowAll(*D.lSel));
  EXPECT_EQ(ColumnTags(D.GetData()), (std::vector<int>{4, 1, 2, 0}));
  // Back to the available list.
  Drop(*D.lSel, {1}, *D.lItems, BelowAll(*D.lItems));
  EXPECT_EQ(ColumnTags(D.GetData()), (std::vector<int>{4, 2, 0}));
  EXPECT_EQ(D.lItems->count(), 2);
  // The available list takes nothing from itself.
  Drop(*D.lItems, {0}, *D.lItems, BelowAll(*D.lItems));
  EXPECT_EQ(D.lItems->count(), 2);
}

TEST(ColumnSetup, SpaceAndTheButtonsAddRemoveMoveAndSetTheWidth) {
  TColumnSetup D;
  D.SetData(NumberedColumns(4), {2}, 100);
  D.show();
  D.lItems->setCurrentRow(0);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QCoreApplication::sendEvent(D.lItems, &space);
  EXPECT_EQ(ColumnTags(D.GetData()), (std::vector<int>{2, 0}));
  D.lSel->setCurrentRow(1);
  D.eWidth->setValue(321);
  D.bUp->click();
  EXPECT_EQ(ColumnTags(D.GetData()), (std::vector<int>{0, 2}));
  EXPECT_EQ(D.GetData()[0].Width, 321);
  D.bUp->click();
  EXPECT_EQ(ColumnTags(D.GetData()), (std::vector<int>{0, 2})) << "the first entry stays first";
  QCoreApplication::sendEvent(D.lSel, &space);
  EXPECT_EQ(ColumnTags(D.GetData()), (std::vector<int>{2}));
  D.bAddAll->click();
  EXPECT_EQ(D.GetData().size(), 4u);
  D.bDelAll->click();
  EXPECT_TRUE(D.GetData().empty());
}

}  // namespace
