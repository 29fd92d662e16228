// "Browse Character Sets" offscreen: every converter at first, the offered
// ones with the box ticked, and one preview for a quick walk through the rows.

#include "viewer/frame/ui/charset_chooser.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>

#include "foundation/ansi_strings.h"
#include "foundation/ui/xvfb_test_support.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "tests/support/temp_dir.h"

namespace {

// Counts the converters the chooser should list with the box clear. The records are deleted by
// hand, as the chooser does through its unique_ptr.
int EditListCount() {
  std::unique_ptr<TAnsiStringList> L(XlatTables().GetEditList(nullptr));
  const int N = L->Count();
  for (int i = 0; i < N; ++i) delete L->Objects(i);
  return N;
}

// The expected rows come from the registry itself, so the test holds no fixed count of converters.
TEST(CharsetChooserTest, TheFirstOpenListsEveryConverterAndTheBoxListsTheOfferedOnes) {
  const std::uint32_t Koi = XlatTables().IndexByName("koi8-r");
  TXLATChooser D(Koi, nullptr, nullptr);
  EXPECT_FALSE(D.cbSelected->isChecked());
  EXPECT_EQ(D.Charsets().topLevelItemCount(), EditListCount());
  ASSERT_NE(D.Charsets().currentItem(), nullptr);
  EXPECT_EQ(D.Charsets().currentItem()->text(1), QStringLiteral("koi8-r"));
  // click() is needed here: the dialog listens to clicked, which setChecked would not emit.
  D.cbSelected->click();
  const auto Offered = XlatTables().GetCharsetDisplayList(false);
  ASSERT_EQ(D.Charsets().topLevelItemCount(), static_cast<int>(Offered.size()));
  // The offered sets must be fewer than all converters, or the box would make no visible
  // difference.
  EXPECT_LT(D.Charsets().topLevelItemCount(), EditListCount());
  for (int n = 0; n < D.Charsets().topLevelItemCount(); ++n) {
    QTreeWidgetItem *I = D.Charsets().topLevelItem(n);
    EXPECT_EQ(I->text(0).toStdU16String(), Offered[static_cast<std::size_t>(n)].Text);
    // Looks the charset up again through the offered index, so a row that pairs a text with
    // another entry's charset fails.
    EXPECT_EQ(QString::fromStdString(XlatTables().GetXlat(Offered[static_cast<std::size_t>(n)].Index)->Charset),
              I->text(1));
  }
  D.cbSelected->click();
  EXPECT_EQ(D.Charsets().topLevelItemCount(), EditListCount());
}

TEST(CharsetChooserTest, FiveQuickMovesSwitchTheFrameOnceToTheLastRowWhenTheListIsStill) {
  std::vector<std::uint32_t> Previews;
  TXLATChooser D(0, [&](std::uint32_t X) { Previews.push_back(X); }, nullptr);
  // The moves below go to rows 1 to 5, so at least six rows are needed.
  ASSERT_GE(D.Charsets().topLevelItemCount(), 6);
  for (int n = 1; n <= 5; ++n) D.Charsets().setCurrentItem(D.Charsets().topLevelItem(n));
  EXPECT_TRUE(Previews.empty());
  EXPECT_TRUE(D.tmFocus->isActive());
  EXPECT_EQ(D.tmFocus->interval(), TXLATChooser::kPreviewDelayMs);
  // The timer runs only in the event loop, which no move above entered.
  for (int Tries = 0; Previews.empty() && Tries < 500; ++Tries) PumpQtEvents(10);
  // After the first preview the test waits twice the delay, 200 ms, so that a second preview would
  // have time to arrive and spoil the comparison below.
  PumpQtEvents(2 * TXLATChooser::kPreviewDelayMs);
  const std::string Last = D.Charsets().topLevelItem(5)->text(1).toStdString();
  // The name is resolved as PreviewSelected does it. Comparing the whole vector checks both that
  // there was one preview and that it was for the last row.
  EXPECT_EQ(Previews, (std::vector<std::uint32_t>{XlatTables().GetXlatByName(Last)->Index}));
  EXPECT_FALSE(D.tmFocus->isActive());
}


// Runs on the Xvfb display only.
TEST(CharsetChooserTest, DISABLED_ShowAndGrab) {
  // The DISABLED_ prefix keeps this out of ordinary runs; the screenshot test below starts it by
  // name. The variable names the directory the picture is written to.
  ASSERT_NE(std::getenv("PELLAM_SHOT_DIR"), nullptr);
  TXLATChooser D(XlatTables().IndexByName("koi8-r"), nullptr, nullptr);
  D.move(20, 20);
  D.show();
  PumpQtEvents(700);
  const QImage Screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  // The dialog is also rendered directly. Matching that against the same area of the screen shows
  // that it really reached the display.
  const QImage Drawn = D.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage OnScreen =
      Screen.copy(QRect(D.mapToGlobal(QPoint(0, 0)), Drawn.size())).convertToFormat(QImage::Format_RGB32);
  const QDir Out(QString::fromLocal8Bit(std::getenv("PELLAM_SHOT_DIR")));
  // frameGeometry includes any window frame, so the saved picture may be larger than the compared
  // area.
  EXPECT_TRUE(Screen.copy(D.frameGeometry()).save(Out.filePath("charset_chooser.png"), "PNG"));
  EXPECT_TRUE(ImagesMatch(OnScreen, Drawn, 8));
}

TEST(CharsetChooserScreenshot, TheChooserIsOnTheScreen) {
  PELLAM_NEED_XVFB();
  TTempDir Dir("charset-chooser-shot");
  ASSERT_TRUE(RunShotOnOwnDisplay("CharsetChooserTest.DISABLED_ShowAndGrab", Dir.Path(), 800, 600));
  const QImage Shot(QString::fromStdString(Dir / "charset_chooser.png"));
  // The limits lie below the 420 by 360 the dialog asks for, so they catch an empty or cropped
  // picture without depending on the exact size.
  EXPECT_GE(Shot.width(), 400);
  EXPECT_GE(Shot.height(), 300);
  // The value is a prefix, not a directory: "out/run" gives "out/run-charset_chooser.png".
  if (const char *Keep = std::getenv("PELLAM_KEEP_SCREENSHOT"))
    Shot.save(QString::fromLocal8Bit(Keep) + "-charset_chooser.png", "PNG");
}

}  // namespace
