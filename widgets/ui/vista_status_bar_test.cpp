// The status bar widget: elements laid out in its font, a click on a button
// element reaches OnElementClick, a maximised window has no grip, and the
// bar draws its strip. PELLAM_WRITE_REFERENCE keeps the grabs in
// testdata/screenshots/.

#include "widgets/ui/vista_status_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QVBoxLayout>

#include <cstdlib>

#include "tests/support/qt_mouse.h"

namespace {

// A bar as the main window fills it: a label, three grouped buttons, a
// progress element and a checked button with a divider.
void Fill(TMxVistaStatusBar &Bar) {
  TMxVistaStatusBarElement &Status = Bar.Add();
  Status.SetCaption(u"Connected: 3 new messages");
  Status.SetDivider(true);
  Status.ID = 1;
  for (const char16_t *C : {u"All", u"Unread", u"Flagged"}) {
    TMxVistaStatusBarElement &B = Bar.Add();
    B.SetKind(sbetButton);
    B.SetCaption(C);
    B.SetGrouped(true);
  }
  Bar.Core().Items(2).SetChecked(true);
  TMxVistaStatusBarElement &Progress = Bar.Add();
  Progress.SetKind(sbetProgress);
  Progress.SetProgMax(100);
  Progress.SetProgPos(60);
  TMxVistaStatusBarElement &Online = Bar.Add();
  Online.SetKind(sbetButton);
  Online.SetCaption(u"Online");
  Online.SetChecked(true);
  Online.ID = 7;
}

TEST(VistaStatusBarWidget, ButtonsClickAndTheBarDraws) {
  QMainWindow Window;
  auto *Bar = new TMxVistaStatusBar;
  Window.setCentralWidget(new QWidget);
  Window.setStatusBar(nullptr);
  auto *Central = Window.centralWidget();
  auto *Layout = new QVBoxLayout(Central);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addStretch();
  Layout->addWidget(Bar);
  Fill(*Bar);
  Window.resize(560, 60);
  Window.show();
  ASSERT_EQ(Bar->height(), 22);
  const QImage Shot = Bar->grab().toImage();
  ASSERT_FALSE(Shot.isNull());
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/vista_status_bar.png"), "PNG");
  const TMxVistaStatusBarElement &Status = Bar->Core().Items(0);
  EXPECT_EQ(Status.RealWidth(), Bar->fontMetrics().horizontalAdvance(u"Connected: 3 new messages"_qs) + 4 + 6 + 6);

  std::uint32_t Clicked = 0;
  Bar->Core().OnElementClick = [&](TMxVistaStatusBarCore *, TMxVistaStatusBarElement &El) { Clicked = El.ID; };
  TMxVistaStatusBarElement *Online = Bar->GetElementByID(7);
  ASSERT_NE(Online, nullptr);
  ClickAt(Bar, QPoint(Online->Left() + 4, 10));
  EXPECT_EQ(Clicked, 7u);
  Clicked = 0;
  ClickAt(Bar, QPoint(Status.Left() + 4, 10));
  EXPECT_EQ(Clicked, 0u) << "a label is not clicked";

  EXPECT_TRUE(Bar->Core().GripVisible());
  Window.showMaximized();
  Bar->grab();
  EXPECT_FALSE(Bar->Core().GripVisible());
}

TEST(VistaStatusBarWidget, TheFlatThemeDrawsInTheButtonColours) {
  TMxVistaStatusBar Bar;
  Fill(Bar);
  Bar.resize(560, 22);
  BuildStatusBarImages(mxtFlat, 0);
  const QImage Shot = Bar.grab().toImage();
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/vista_status_bar_flat.png"), "PNG");
  // The background column takes the face colour.
  const TColor Face = ColorToRGB(clBtnFace);
  EXPECT_EQ(Shot.pixelColor(1, 20), QColor(Face & 0xFF, (Face >> 8) & 0xFF, (Face >> 16) & 0xFF));
  Bar.ThemeChanged();
}

}  // namespace
