#include "uidef/ui/qt_texts.h"

#include <gtest/gtest.h>

namespace {

QKeySequence Key(Qt::KeyboardModifiers Mods, Qt::Key K) { return QKeySequence(QKeyCombination(Mods, K)); }

// A stored Enter stands for both Enter keys: the keypad's (as written, the
// one a menu shows) and the main keyboard's Return. Other keys are one key.
TEST(QtKeysOfTest, AnEnterShortcutIsEitherEnterKey) {
  const struct {
    const char *Text;
    QList<QKeySequence> Keys;
  } cases[] = {
      {"Ctrl+Enter", {Key(Qt::ControlModifier, Qt::Key_Enter), Key(Qt::ControlModifier, Qt::Key_Return)}},
      {"Enter", {Key(Qt::NoModifier, Qt::Key_Enter), Key(Qt::NoModifier, Qt::Key_Return)}},
      {"Ctrl+Shift+Enter",
       {Key(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Enter),
        Key(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Return)}},
      {"Ctrl+S", {Key(Qt::ControlModifier, Qt::Key_S)}},
      {"F4", {Key(Qt::NoModifier, Qt::Key_F4)}},
  };
  for (const auto &c : cases) {
    const std::uint16_t sc = TextToShortCut(c.Text);
    ASSERT_NE(sc, 0) << c.Text;
    EXPECT_EQ(QtKeysOf(sc), c.Keys) << c.Text;
    EXPECT_EQ(QtKeysOf(sc).first(), QtKeyOf(sc)) << c.Text;
  }
}

}  // namespace
