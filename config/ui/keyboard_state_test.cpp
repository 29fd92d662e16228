// The attachment check's Shift key is the key state of the windowing system.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include "config/attach_protection.h"

namespace {

TEST(KeyboardState, TheAttachmentCheckSeesShiftOnlyWhileItIsHeld) {
  QWindow window;
  window.resize(120, 80);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(OpenProtectionServices().ShiftKeyDown());
  QTest::keyPress(&window, Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_TRUE(OpenProtectionServices().ShiftKeyDown());
  QTest::keyRelease(&window, Qt::Key_Shift, Qt::NoModifier);
  EXPECT_FALSE(OpenProtectionServices().ShiftKeyDown());
  // Another modifier alone is not Shift.
  QTest::keyPress(&window, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_FALSE(OpenProtectionServices().ShiftKeyDown());
  QTest::keyRelease(&window, Qt::Key_Control, Qt::NoModifier);
}

}  // namespace
