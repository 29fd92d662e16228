/*
 * Checks the entry format in both directions and the keyboard commands. Entries go in through
 * SetItems, cells are read or changed directly, and Items gives the entries back behind an empty
 * header entry. The grid is never shown; key events are sent to it directly.
 */
#include "filters/ui/filter_grid.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QApplication>

namespace {

QString Cell(TFilterGrid &G, int Row, int Column) {
  auto *it = G.item(Row, Column);
  return it ? it->text() : QString();
}

void Key(TFilterGrid &G, int K, Qt::KeyboardModifiers M) {
  QKeyEvent e(QEvent::KeyPress, K, M);
  // sendEvent handles the key before it returns, so the caller can check the grid at once.
  QApplication::sendEvent(&G, &e);
}

TEST(FilterGrid, EntriesShowTheirChoicesAndShortOnesReadBackAsDefaults) {
  struct TCase {
    const char16_t *Entry;
    const char *Text, *Location, *Presence;
    const char16_t *Stored;
  } cases[] = {
      {u"1", "", "Sender", "Yes", u"00"},
      {u"", "", "Sender", "Yes", u"00"},
      {u"21spam", "spam", "Subject", "No", u"21spam"},
      {u"51x", "x", "Anywhere", "No", u"51x"},
      // Digits beyond the choices wrap around.
      {u"73abc", "abc", "Recipient", "No", u"11abc"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    TFilterGrid g;
    g.SetItems({c.Entry});
    ASSERT_EQ(g.rowCount(), 1);
    EXPECT_EQ(Cell(g, 0, 0), c.Text);
    EXPECT_EQ(Cell(g, 0, 1), c.Location);
    EXPECT_EQ(Cell(g, 0, 2), c.Presence);
    auto items = g.Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], u"");
    // What comes back is the reduced entry: "73abc" was shown as positions 1 and 1 and is stored
    // as "11abc".
    EXPECT_EQ(items[1], c.Stored);
  }
}

TEST(FilterGrid, CellsWriteTheirChoiceDigits) {
  TFilterGrid g;
  g.SetItems({u"00a", u"10b"});
  g.item(1, 1)->setText("Kludges");
  g.item(1, 2)->setText("No");
  g.item(0, 0)->setText("changed");
  // A text outside the choices is stored as digit 0, hence "00changed" below, while Kludges at
  // position 4 and No at 1 give "41b".
  g.item(0, 1)->setText("not a choice");
  EXPECT_EQ(g.Items(), (std::vector<std::u16string>{u"", u"00changed", u"41b"}));
  // Space in a choice column moves on to the next choice.
  g.setCurrentCell(0, 2);
  Key(g, Qt::Key_Space, Qt::NoModifier);
  EXPECT_EQ(Cell(g, 0, 2), "No");
  Key(g, Qt::Key_Space, Qt::NoModifier);
  EXPECT_EQ(Cell(g, 0, 2), "Yes");
}

TEST(FilterGrid, AltDeleteOnTheLastRowLeavesOneEmptyRowAndAltInsertAppends) {
  TFilterGrid g;
  g.SetItems({u"21only"});
  g.setCurrentCell(0, 0);
  Key(g, Qt::Key_Delete, Qt::AltModifier);
  ASSERT_EQ(g.rowCount(), 1);
  EXPECT_EQ(g.Items(), (std::vector<std::u16string>{u"", u"00"}));

  g.SetItems({u"21copy me"});
  g.setCurrentCell(0, 0);
  Key(g, Qt::Key_Insert, Qt::AltModifier);
  // The cursor is on the row just appended, so this copies the empty row and not "21copy me".
  Key(g, Qt::Key_Insert, Qt::AltModifier | Qt::ControlModifier);
  EXPECT_EQ(g.Items(), (std::vector<std::u16string>{u"", u"21copy me", u"00", u"00"}));
  // Back on the first row, the same keys copy its entry into a fourth row.
  g.setCurrentCell(0, 0);
  Key(g, Qt::Key_Insert, Qt::AltModifier | Qt::ControlModifier);
  EXPECT_EQ(g.Items().back(), u"21copy me");
  EXPECT_EQ(g.currentRow(), 3);

  // A read-only grid keeps its rows.
  g.SetReadOnly(true);
  Key(g, Qt::Key_Delete, Qt::AltModifier);
  EXPECT_EQ(g.rowCount(), 4);
}

}  // namespace
