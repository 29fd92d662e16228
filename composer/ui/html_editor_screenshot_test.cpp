// A screenshot under Xvfb of the HTML editor in the message editor window,
// with a table, a picture and a quote table.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTextTable>
#include <cstdlib>
#include <set>

#include "composer/header_fields.h"
#include "composer/ui/html_editor.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_fill.h"
#include "foundation/ui/xvfb_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// Draws an orange disc and a blue square on a pale ground. The orange (230, 120, 30) lies inside
// the range the pixel check looks for, and the square's blue (40, 110, 200) differs from the quote
// bar's, so it can't stand in for the bar.
std::string Picture() {
  QImage img(64, 48, QImage::Format_RGB32);
  img.fill(qRgb(250, 235, 180));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(230, 120, 30));
  p.drawEllipse(8, 6, 36, 36);
  p.setBrush(QColor(40, 110, 200));
  p.drawRect(36, 22, 22, 20);
  // The painter must let go of the image before it is saved.
  p.end();
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b.toStdString();
}

}  // namespace

// Run on its own Xvfb screen by the test below.
TEST(HtmlEditorScreenshot, DISABLED_ShowAndGrab) {
  // The directory comes from the environment, so the test fails at once when it is started without
  // the one below.
  const char *dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(dir, nullptr);
  MsgEditorFillHooks().CreateBodyEditor = CreateHtmlBodyEditor;
  auto *e = CreateMsgEditorWindow(nullptr, nullptr, cemNewMessage, u"");
  // Without a frame the window's content starts at the screen's corner and fills exactly the 560
  // by 420 area grabbed below.
  e->setWindowFlag(Qt::FramelessWindowHint);
  e->resize(560, 420);
  e->move(0, 0);
  e->Header().SetField(u"To", u"Ann Example <ann@example.org>");
  e->Header().SetField(u"Subject", u"Re: the garden plan");
  e->ChangeEditorType(3);
  auto *html = dynamic_cast<THTMLEditCtl *>(&e->Body());
  ASSERT_NE(html, nullptr);
  html->SetTextW(u"Hello Ann,\r\n", false);
  TRichTextDoc &doc = html->Doc();
  QTextCursor c(doc.Document());
  c.movePosition(QTextCursor::End);
  // The quote table: a bar cell and the quoted text.
  QTextTable *q = doc.AddTable(c, 1, 2);
  QTextTableFormat qf = q->format();
  qf.setBorder(0);
  q->setFormat(qf);
  QTextCursor bar = q->cellAt(0, 0).firstCursorPosition();
  bar.insertText(QStringLiteral(">"));
  QTextTableCellFormat bf;
  bf.setBackground(QColor(120, 150, 220));
  q->cellAt(0, 0).setFormat(bf);
  QTextCursor quoted = q->cellAt(0, 1).firstCursorPosition();
  quoted.insertText(QStringLiteral("Could you send the plan with the beds and the path?"));
  // A QTextDocument keeps a block after a table, so its end lies outside the cells and the reply
  // text doesn't land in the quote.
  c.movePosition(QTextCursor::End);
  c.insertBlock();
  c.insertText(QStringLiteral("Here it is:"));
  c.insertBlock();
  // InsertPictureBytes takes no cursor, so the editor's own caret is moved to where c stands.
  // Afterwards c is read back from the editor, to put the table after the picture.
  html->Editor()->setTextCursor(c);
  ASSERT_TRUE(html->InsertPictureBytes(Picture(), u"plan.png"));
  c = html->Editor()->textCursor();
  c.insertBlock();
  QTextTable *t = doc.AddTable(c, 3, 2);
  QTextTableFormat tf = t->format();
  tf.setBorder(1);
  tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  tf.setCellPadding(3);
  tf.setCellSpacing(0);
  t->setFormat(tf);
  const char *cells[] = {"Bed", "Plants", "North", "Herbs", "South", "Tomatoes"};
  // The texts fill the table row by row: i = 3 gives row 1, column 1, which is "Herbs".
  for (int i = 0; i < 6; ++i) t->cellAt(i / 2, i % 2).firstCursorPosition().insertText(QString::fromLatin1(cells[i]));
  e->Show();
  // Showing only requests painting; the events must run before the screen is grabbed.
  PumpQtEvents(150);
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 560, 420).toImage();
  ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/shot.png"), "PNG"));
  delete e;
  MsgEditorFillHooks() = TMsgEditorFillHooks();
}

// The drawing is done by the disabled test on a display of its own, and only the saved PNG comes
// back here. The DISABLED_ prefix keeps that test out of an ordinary run.
TEST(HtmlEditorScreenshot, ATablePictureAndQuoteTable) {
  PELLAM_NEED_XVFB();
  TTempDir dir("html-editor-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("HtmlEditorScreenshot.DISABLED_ShowAndGrab", dir.Path(), 640, 480));
  const QImage shot(QString::fromStdString(dir / "shot.png"));
  ASSERT_EQ(shot.size(), QSize(560, 420));
  // With this variable set the run also stores its screenshot as the reference picture; the test
  // itself doesn't compare against it.
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/html_editor.png"), "PNG");
  // The picture's orange and the quote bar's blue are on the screen.
  bool orange = false, blue = false;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor p = shot.pixelColor(x, y);
      // A range is enough for the orange, while the pale ground (250, 235, 180) fails on green.
      // The bar is a flat fill, so its colour must match exactly.
      orange = orange || (p.red() > 200 && p.green() > 90 && p.green() < 150 && p.blue() < 60);
      blue = blue || (p.red() == 120 && p.green() == 150 && p.blue() == 220);
    }
  EXPECT_TRUE(orange);
  EXPECT_TRUE(blue);
}
