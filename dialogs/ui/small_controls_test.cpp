/*
 * Checks the clipboard tracker against the application's clipboard, and the draw panel by
 * comparing its rendered pixels with a plain frame and with the handler's colour.
 */
#include "dialogs/ui/small_controls.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

#include "foundation/ui/xvfb_test_support.h"

namespace {

TEST(ClipboardTracker, CallsItsHandlerOnceForEachChangeAndNeverBeforeOrAfter) {
  QClipboard *clipboard = QGuiApplication::clipboard();
  QObject owner;
  int calls = 0;
  TClipboardTracker *seen = nullptr;
  auto *tracker = new TClipboardTracker(&owner, [&](TClipboardTracker *Sender) {
    ++calls;
    seen = Sender;
  });
  // Clipboard signals may arrive through the event loop, so each count is read only after the loop
  // has been pumped.
  PumpQtEvents(50);
  EXPECT_EQ(calls, 0);  // creating it calls nothing
  clipboard->setText("copied elsewhere");
  PumpQtEvents(50);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, tracker);
  // Deleting the tracker ahead of its owner also detaches it, so the owner does not delete it a
  // second time.
  delete tracker;
  clipboard->setText("copied after it went");
  PumpQtEvents(50);
  EXPECT_EQ(calls, 1);
}

// Gives both widgets one size and pixel format, so that comparing the images tells only of their
// painting.
QImage Drawn(QWidget &W) {
  W.resize(60, 30);
  return W.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(DrawPanel, PaintsAsAPlainPanelUnlessItsHandlerPaints) {
  TDrawPanel panel;
  QFrame plain;
  plain.setFrameStyle(QFrame::Panel | QFrame::Raised);
  EXPECT_EQ(Drawn(panel), Drawn(plain));
  bool hadCanvas = false;
  panel.OnRepaint = [&](TDrawPanel *Sender) {
    hadCanvas = Sender->Canvas() != nullptr;
    Sender->Canvas()->fillRect(Sender->rect(), QColor(10, 200, 30));
  };
  const QImage own = Drawn(panel);
  EXPECT_TRUE(hadCanvas);
  EXPECT_EQ(panel.Canvas(), nullptr);
  // No frame or background of the panel's own: every pixel is the handler's.
  for (int y = 0; y < own.height(); ++y)
    for (int x = 0; x < own.width(); ++x) ASSERT_EQ(own.pixel(x, y), qRgb(10, 200, 30)) << x << "," << y;
}

}  // namespace
