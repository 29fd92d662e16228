// The window-size saver on real Qt widgets (offscreen): a maximized window
// keeps its normal rectangle and opens maximized, a size kept at another
// density is not applied, a fixed-size widget keeps only its position.

#include "config/ui/window_sizes_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "config/settings_test_support.h"
#include "foundation/ui/qt_test_main.h"

namespace {

using QtWindowSizesTest = SettingsSectionsTest;

TEST_F(QtWindowSizesTest, MaximizedWidgetSavesItsNormalRectangleAndOpensMaximized) {
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect normal(work.left() + 40, work.top() + 30, 320, 200);
  {
    QWidget w;
    w.setGeometry(normal);
    w.show();
    // The window is shown at its normal size and the events are handled before it is maximized, so
    // that Qt has a normal rectangle to remember.
    QApplication::processEvents();
    w.showMaximized();
    QApplication::processEvents();
    TQtSizedWindow window(&w);
    ASSERT_EQ(window.State(), wshMaximized);
    TFormSizesSaver::SaveToRegistry(window, u"Main window");
  }
  TIntegerSaverIniFile store;
  store.SetSection(u"Main window");
  // 1 is the stored number for the maximized state. The default of -1 makes a missing entry fail
  // the check.
  EXPECT_EQ(store.ReadIntegerDef(u"State", -1), 1);
  EXPECT_EQ(store.ReadIntegerDef(u"Left", -1), normal.left());
  EXPECT_EQ(store.ReadIntegerDef(u"Top", -1), normal.top());
  EXPECT_EQ(store.ReadIntegerDef(u"Width", -1), 320);
  EXPECT_EQ(store.ReadIntegerDef(u"Height", -1), 200);

  QWidget again;
  // Starts at a different size, so that 320 x 200 can only come from the store.
  again.setGeometry(work.left(), work.top(), 100, 100);
  TQtSizedWindow window(&again);
  TFormSizesSaver::LoadFromRegistry(window, u"Main window", false);
  EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
  // Leaving the maximized state uncovers the normal rectangle, which must have been set as well as
  // the state.
  again.setWindowState(Qt::WindowNoState);
  EXPECT_EQ(again.geometry().size(), QSize(320, 200));
}

TEST_F(QtWindowSizesTest, SizeKeptAtAnotherDensityLeavesTheDesignedSize) {
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget w;
  w.setGeometry(work.left(), work.top(), 150, 120);
  TQtSizedWindow window(&w);
  std::int32_t dpiX = 0, dpiY = 0;
  window.LogicalDpi(dpiX, dpiY);
  {
    TIntegerSaverIniFile store;
    store.SetSection(u"Other density");
    store.WriteInteger(u"Left", work.left() + 25);
    store.WriteInteger(u"Top", work.top() + 15);
    store.WriteInteger(u"Width", 300);
    store.WriteInteger(u"Height", 250);
    // Any difference in density will do: at 96 dpi the stored value is 120. The position must
    // still be applied, moving the widget by 25 and 15, while 300 x 250 is ignored.
    store.WriteInteger(u"DpiX", dpiX + 24);
    store.WriteInteger(u"DpiY", dpiY + 24);
    store.Flush();
  }
  TFormSizesSaver::LoadFromRegistry(window, u"Other density", false);
  EXPECT_EQ(w.geometry(), QRect(work.left() + 25, work.top() + 15, 150, 120));
}

TEST_F(QtWindowSizesTest, FixedSizeWidgetIsADialog) {
  QWidget w;
  // Makes the minimum and maximum sizes equal, which is enough for IsDialogStyle although the
  // constructor's DialogStyle stays false.
  w.setFixedSize(200, 100);
  TQtSizedWindow window(&w);
  EXPECT_TRUE(window.IsDialogStyle());
  EXPECT_THROW(TFormSizesSaver::LoadFromRegistry(window, u"Fixed", false), Exception);
}

}  // namespace
