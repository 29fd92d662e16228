// The tab strip widget: captions measured in its font, a click on a tab
// selects it, a click on a close cross closes it, and the strip draws.
// PELLAM_WRITE_REFERENCE keeps the grab in testdata/screenshots/.

#include "mainwindow/controls/ui/vista_tab_set.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <cstdlib>

namespace {

void Click(QWidget &W, QPoint P) {
  QMouseEvent Down(QEvent::MouseButtonPress, P, W.mapToGlobal(P), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&W, &Down);
  QMouseEvent Up(QEvent::MouseButtonRelease, P, W.mapToGlobal(P), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&W, &Up);
}

TEST(VistaTabSetWidget, ClicksSelectAndCloseTabs) {
  TMxVistaTabSet S;
  S.resize(480, S.height());
  S.Core().AlwaysShowScroller = false;
  S.AddTab(QStringLiteral("All messages"));
  S.AddTab(QStringLiteral("Unread"));
  S.AddTab(QStringLiteral("Flagged"));
  S.Core().SetTabIndex(0);
  S.show();
  S.Core().Width = S.width();
  S.Core().UpdateLayout();
  EXPECT_EQ(S.Core().Tabs[0].Width,
            4 + S.fontMetrics().horizontalAdvance(QStringLiteral("All messages")) + 14 + 10 + 12);
  const TMxVistaTab &Second = S.Core().Tabs[1];
  Click(S, QPoint(Second.Left + 14, S.height() / 2));
  EXPECT_EQ(S.Core().TabIndex(), 1);
  const QImage Shot = S.grab().toImage();
  EXPECT_FALSE(Shot.isNull());
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/vista_tab_set.png"), "PNG");
  // The close cross of the active tab closes it; the tab before becomes active.
  int Closed = -1;
  S.Core().OnTabClosed = [&](TMxVistaTabSetCore *, int I) { Closed = I; };
  const TMxVistaTab &Active = S.Core().Tabs[1];
  Click(S, QPoint(Active.Left + Active.Width - 19, 7));
  EXPECT_EQ(Closed, 1);
  EXPECT_EQ(S.Core().TabIndex(), 0);
  EXPECT_EQ(S.Core().Tabs.size(), 2u);
}

}  // namespace
