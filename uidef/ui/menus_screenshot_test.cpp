// A window built by the GUI controller on a real X display, for a person to
// look at: menu bar, a toolbar with captions, an open popup menu and the open
// colour selector, grabbed from a private Xvfb screen. PELLAM_WRITE_REFERENCE
// keeps the grab in testdata/screenshots/.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QTextEdit>

#include <cstdlib>
#include <set>

#include "foundation/ui/xvfb_test_support.h"
#include "tests/support/temp_dir.h"
#include "uidef/ui/controller_test_support.h"
#include "uidef/ui/gui_controller.h"
#include "uidef/ui/selection_items.h"

namespace {

const QSize kGrab(560, 330);

const char *const kWindow =
    "property collection Mail {\n"
    "  property New caption \"New message\" hint \"Write a new message\" trigger\n"
    "  property Reply caption \"Reply\" trigger\n"
    "  property Forward caption \"Forward\" trigger\n"
    "  property Delete caption \"Delete\" trigger\n"
    "  property Flag caption \"Flagged\" boolean default checked\n"
    "  property Ink caption \"Colour\" color\n"
    "  item New shortcut \"Ctrl+N\" linked to New\n"
    "}\n"
    "property layout Menu type crc32(\"menubar\") {\n"
    "  use Mail\n"
    "  container item File menu caption \"File\" { item New <hr> item Delete }\n"
    "  container item Msg menu caption \"Message\" { item Reply item Forward item Flag }\n"
    "  container item View menu caption \"View\" { system item [TOOLBAR_MENU] }\n"
    "}\n"
    "property layout Bar type crc32(\"toolbar\") caption \"Main\" { use Mail item New item Reply item Forward <hr> item Ink }\n"
    "property layout Pop type crc32(\"popupmenu\") { use Mail item Reply item Forward <hr> item Delete item Flag }\n"
    "layout collection Shot { crc32(\"menubar\") [Menu] crc32(\"toolbar\") [Bar] linked to \"TopDock;0;0\"\n"
    "  crc32(\"popupmenu\") [Pop] linked to \"text\" }\n";

class MenusScreenshot : public ControllerTest {};

// Runs on the Xvfb display only: shows the window at (0, 0), opens both popups and saves the screen.
TEST_F(MenusScreenshot, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  Define(kWindow, u"Mail");
  TPropertyCollection *col = fCol.get();
  col->FindProperty(Id(u"Ink"))->SetAsColor(0x0000C0);
  {
    QMainWindow window;
    auto *text = new QTextEdit(&window);
    text->setObjectName(QStringLiteral("text"));
    text->setPlainText(QStringLiteral("Hello,\n\nthe menus of this window come from its command definitions."));
    window.setCentralWidget(text);
    TGuiController gui(M());
    gui.ApplyLayoutCollection(window, *col, Id(u"Shot"));
    window.resize(kGrab.width(), 180);
    window.move(0, 0);
    window.show();
    PumpQtEvents(400);
    gui.Popup(window, "text")->popup(text->mapToGlobal(QPoint(30, 30)));
    PumpQtEvents(200);
    auto *selector = window.findChild<TColorSelectorItem *>();
    ASSERT_NE(selector, nullptr);
    selector->menu()->popup(selector->mapToGlobal(QPoint(0, selector->height())));
    PumpQtEvents(500);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, kGrab.width(), kGrab.height()).toImage();
    ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/shot.png"), "PNG"));
  }
}

TEST(MenusScreenshotRun, MenuBarToolbarPopupAndColourSelectorOnARealDisplay) {
  PELLAM_NEED_XVFB();
  TTempDir dir("menus-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("MenusScreenshot.DISABLED_ShowAndGrab", dir.Path(), 800, 600));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  ASSERT_EQ(shot.size(), kGrab);
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/menus_toolbar_popups.png"), "PNG");
  // More than a plain fill: bars, captions, menus and the palette's colours.
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 16u);
}

}  // namespace
