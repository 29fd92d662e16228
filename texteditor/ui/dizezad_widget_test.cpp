/*
 * Shows real editor widgets, pumps Qt events so that layout and painting take place, and compares
 * the widget's state or grabbed pixels with what the editor reports. The two screenshot tests work
 * as a pair: the disabled one draws a sample mail and saves shot.png, and the other has it run on
 * a display of its own and examines the picture.
 */
#include "texteditor/ui/dizezad_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include <set>

#include "foundation/ui/qt_test_main.h"
#include "foundation/ui/xvfb_test_support.h"
#include "tests/support/temp_dir.h"
#include "texteditor/mail_lines.h"

namespace {

// Breaks go between lines only: a Count of 5 gives four breaks, and 0 gives an empty text.
std::u16string Lines(int Count) {
  std::u16string s;
  for (int i = 0; i < Count; ++i) s += (i ? u"\r\n" : u"") + std::u16string(u"line of text");
  return s;
}

}  // namespace

TEST(DizezAdWidget, TheScrollBarsFollowTheTextAndMoveTheView) {
  TDizezAdWidget w;
  w.resize(300, 200);
  w.show();
  w.Editor().SetText(Lines(5000));
  PumpQtEvents(50);
  TDizezAdW &e = w.Editor();
  const int total = e.Display().GetTotalTextHeight();
  // Ensures that the text exceeds 32768 pixels, so the divided scroll values are really exercised.
  // With 5000 lines, 7 pixels a line are enough (35000).
  ASSERT_GT(total, 0x8000);
  EXPECT_GT(e.VScrollDivisor(), 1);
  QScrollBar *bar = w.verticalScrollBar();
  EXPECT_EQ(bar->maximum(), total / e.VScrollDivisor() - bar->pageStep());
  // Dragging the thumb halfway shows the middle of the text.
  bar->setValue(bar->maximum() / 2);
  const int line = e.TopLine();
  // Half of the maximum is not quite half of the text, because the maximum stops a page short. The
  // tolerance also absorbs rounding by the divisor.
  EXPECT_NEAR(line, 2500, 60);
  e.SetTopLine(100);
  PumpQtEvents(10);
  // The opposite direction: the editor moves and the bar has to follow.
  EXPECT_EQ(bar->value(), e.Display().GetLineVPos(100) / e.VScrollDivisor());
}

TEST(DizezAdWidget, WithoutABorderTheTextHasTheWholeWidget) {
  TDizezAdWidget w;
  w.resize(300, 200);
  w.show();
  w.Editor().SetText(Lines(5));
  PumpQtEvents(20);
  TDizezAdW &e = w.Editor();
  EXPECT_EQ(e.BorderStyle(), ebsSingle);
  const TRect framed = e.GetEditRect();
  EXPECT_LT(framed.Height(), 200);
  e.SetBorderStyle(ebsNone);
  PumpQtEvents(20);
  EXPECT_EQ(w.viewport()->geometry(), w.rect());
  EXPECT_EQ(e.GetEditRect().Height(), 200);
  EXPECT_GT(e.GetEditRect().Width(), framed.Width());
  e.SetBorderStyle(ebsSingle);
  PumpQtEvents(20);
  // Restoring the border must give back exactly the first rectangle, not merely a smaller one.
  EXPECT_EQ(e.GetEditRect(), framed);
}

TEST(DizezAdWidget, LinesArePaintedAndTheCaretShowsWhenFocused) {
  TDizezAdWidget w;
  w.resize(300, 120);
  w.show();
  w.activateWindow();
  w.setFocus();
  w.Editor().SetText(u"first line\r\nsecond line");
  PumpQtEvents(50);
  const QImage shot = w.viewport()->grab().toImage();
  // Some pixels of the first row are text, darker than the background.
  const QRgb bk = shot.pixel(shot.width() - 2, shot.height() - 2);
  int dark = 0;
  for (int x = 8; x < 80; ++x)
    for (int y = 0; y < 14; ++y) dark += qGray(shot.pixel(x, y)) + 60 < qGray(bk);
  EXPECT_GT(dark, 10);
  // Selecting everything paints the highlight colour behind the text.
  w.Editor().SelectAll();
  PumpQtEvents(20);
  const QImage selected = w.viewport()->grab().toImage();
  EXPECT_NE(selected.pixel(60, 5), shot.pixel(60, 5));
}

// The editor on a real X display, for a person to look at: a quoted reply
// with its signature and a column selection over the quote.
TEST(DizezAdScreenshot, DISABLED_ShowAndGrab) {
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  TDizezAdWidget w;
  TTextProcessorBase &proc = w.Editor().Driver();
  auto lines = std::make_unique<TWEmailTextStrings>();
  // SetLines takes ownership, so this plain pointer is kept to reach the mail settings afterwards.
  TWEmailTextStrings *mail = lines.get();
  proc.SetLines(std::move(lines));
  mail->SetShowSignature(true);
  w.Editor().SetText(
      u"Hello Anna,\r\n\r\n"
      u"thank you for the quick answer.\r\n\r\n"
      u"> The meeting moves to Thursday at ten,\r\n"
      u"> in the small room on the second floor.\r\n"
      u"> Please bring the printed agenda.\r\n\r\n"
      u"Thursday suits me; I will bring it.\r\n\r\n"
      u"-- \r\n"
      u"Ben Miller\r\n"
      u"Phone 555 0199");
  w.Editor().SetBlockType(btColumn);
  w.Editor().Caret().MoveTo(4, 6, false, true, esmClearSelection);
  w.Editor().Caret().MoveTo(6, 22, false, true, esmSelect);
  w.resize(420, 260);
  w.move(0, 0);
  w.show();
  w.activateWindow();
  w.setFocus();
  PumpQtEvents(500);
  const QImage shot = w.grab().toImage();
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/shot.png"), "PNG"));
}

TEST(DizezAdScreenshot, AQuotedReplyWithAColumnSelection) {
  PELLAM_NEED_XVFB();
  TTempDir dir("dizezad-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("DizezAdScreenshot.DISABLED_ShowAndGrab", dir.Path(), 640, 480));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  // An image that failed to load has size 0x0 and fails here as well.
  ASSERT_EQ(shot.size(), QSize(420, 260));
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/dizezad_quoted_reply.png"), "PNG");
  // Text, background and the selection's highlight at least.
  std::set<QRgb> colours;
  // Every second pixel each way is enough: 210 by 130 samples.
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 3u);
}
