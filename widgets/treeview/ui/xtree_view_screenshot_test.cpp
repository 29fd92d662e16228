// The tree/list control on a real X display, for a person to look at: a
// three-level tree with check boxes, two sort keys, odd-row contrast and a
// hot cell, grabbed from a private Xvfb screen. PELLAM_WRITE_REFERENCE keeps
// the grab in testdata/screenshots/.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <cstdlib>
#include <deque>
#include <set>

#include "foundation/ui/xvfb_test_support.h"
#include "widgets/treeview/draw_helpers.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "tests/support/temp_dir.h"

namespace {

const QSize kGrab(420, 230);

// Runs on the Xvfb display only: shows the tree at (0, 0) and saves the screen.
TEST(XTreeViewScreenshot, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  LoadControlGlyphs();
  std::deque<TDataContainer> rows;
  TXTreeView view;
  view.Core().SetShowHeader(true);
  view.Core().SetCheckboxes(true);
  view.Core().RowContrast = 12;
  view.Columns().Add(1, 170);
  view.Columns().Add(2, 90);
  view.Columns().Add(3, 90);
  view.Columns().SetWStr(xtvColumnNameId + 1, u"Folder");
  view.Columns().SetWStr(xtvColumnNameId + 2, u"Unread");
  view.Columns().SetWStr(xtvColumnNameId + 3, u"Total");
  view.Columns().SetSortingSilent({1, -3});
  TXTVNodes &n = view.Nodes();
  auto add = [&](std::int32_t Parent, const char16_t *Name, const char16_t *Unread, const char16_t *Total) {
    TDataContainer &d = rows.emplace_back();
    d.SetWStr(1, Name);
    d.SetWStr(2, Unread);
    d.SetWStr(3, Total);
    const std::int32_t node = n.Add(Parent, &d);
    n.SetCheckbox(node, true);
    return node;
  };
  const std::int32_t mail = add(0, u"Mail", u"12", u"840");
  const std::int32_t inbox = add(mail, u"Inbox", u"9", u"512");
  add(inbox, u"Lists", u"3", u"120");
  add(inbox, u"Receipts", u"0", u"44");
  add(mail, u"Sent", u"0", u"260");
  const std::int32_t archive = add(0, u"Archive", u"0", u"3100");
  add(archive, u"2025", u"0", u"1800");
  n.Expand(0, true);
  n.SetChecked(inbox, true);
  n.SelectItemInRow(2, xtssSelect, 0);
  view.Core().HotTrackRow = 4;
  view.Core().HotTrackCol = 0;
  view.resize(kGrab);
  view.move(0, 0);
  view.show();
  view.setFocus();
  PumpQtEvents(500);
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, kGrab.width(), kGrab.height()).toImage();
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/shot.png"), "PNG"));
}

TEST(XTreeViewScreenshot, ThreeLevelTreeOnARealDisplay) {
  PELLAM_NEED_XVFB();
  TTempDir dir("xtree-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("XTreeViewScreenshot.DISABLED_ShowAndGrab", dir.Path(), 640, 480));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  ASSERT_EQ(shot.size(), kGrab);
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/xtree_view_three_levels.png"), "PNG");
  // The picture holds more than a plain fill: header, rows, lines and boxes.
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 8u);
}

}  // namespace
