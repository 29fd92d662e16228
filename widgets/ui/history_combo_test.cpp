// The combo-box side of the input histories: filling, storing the accepted
// text, and the Delete key in the dropped-down list.

#include "widgets/ui/history_combo.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>

#include "config/input_history.h"

namespace {

QStringList Items(QComboBox &B) {
  QStringList r;
  for (int i = 0; i < B.count(); ++i) r << B.itemText(i);
  return r;
}

TEST(HistoryComboTest, DeleteInTheDroppedListSelectsTheLineThatMovedUpOrTheNewLastLine) {
  TInputHistory H;
  for (const char16_t *s : {u"d", u"c", u"b", u"a"}) H.Add(u"Find", s);
  H.Park(u"Find", u"d", true);
  QComboBox Box;
  Box.setEditable(true);
  InputHistoryFill(&Box, &H, u"find");
  ASSERT_EQ(Items(Box), (QStringList{"a", "b", "c", "d"}));
  Box.show();
  // Closed list: the key is left to the box.
  int key = Qt::Key_Delete;
  InputHistoryKeyDown(&Box, key, Qt::NoModifier, &H, u"Find");
  EXPECT_EQ(key, Qt::Key_Delete);
  Box.showPopup();
  ASSERT_TRUE(Box.view()->isVisible());
  auto press = [&](int Row, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    Box.view()->setCurrentIndex(Box.model()->index(Row, 0));
    int k = Qt::Key_Delete;
    InputHistoryKeyDown(&Box, k, Mods, &H, u"Find");
    return k;
  };
  EXPECT_EQ(press(1, Qt::ShiftModifier), Qt::Key_Delete);
  EXPECT_EQ(press(1), 0);
  EXPECT_EQ(Items(Box), (QStringList{"a", "c", "d"}));
  EXPECT_EQ(Box.view()->currentIndex().row(), 1);
  // The last line: the new last line is selected; a parked input leaves the box but stays in the history.
  press(2);
  EXPECT_EQ(Items(Box), (QStringList{"a", "c"}));
  EXPECT_EQ(Box.view()->currentIndex().row(), 1);
  EXPECT_EQ(H.GetItemCount(u"Find"), 3);
  Box.hidePopup();
  Box.setEditText("typed");
  InputHistoryStoreResult(&Box, &H, u"Find");
  EXPECT_EQ(H.GetItemCount(u"Find"), 4);
  // Without a history nothing happens.
  InputHistoryFill(&Box, nullptr, u"Find");
  EXPECT_EQ(Box.count(), 2);
}

}  // namespace
