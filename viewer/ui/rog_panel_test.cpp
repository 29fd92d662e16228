// The emoticon picker: its size from the cells and the count, its place
// near the screen's corner, a choice and a click past the last emoticon.

#include "viewer/ui/rog_panel.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <cstdlib>
#include <fstream>

#include "config/editor_sections.h"
#include "foundation/ui/xvfb_test_support.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

class RogPanelTest : public ::testing::Test {
protected:
  // The pictures differ only in hue (I * 10, so 0 to 350) and are coded ":s0:" to ":s35:". The
  // count matters to the tests: 36 emoticons fill a 6 by 6 grid exactly, and 35 is the last cell
  // with a choice.
  void SetUp() override {
    for (int I = 0; I < 36; ++I) {
      QImage Img(24, 24, QImage::Format_ARGB32);
      Img.fill(Qt::transparent);
      QPainter P(&Img);
      P.setRenderHint(QPainter::Antialiasing);
      P.setBrush(QColor::fromHsv(I * 10, 200, 255));
      P.drawEllipse(1, 1, 22, 22);
      P.setBrush(Qt::black);
      P.drawEllipse(7, 7, 3, 3);
      P.drawEllipse(14, 7, 3, 3);
      P.drawArc(6, 8, 12, 10, 200 * 16, 140 * 16);
      P.end();
      std::string File = fDir.Path() + "/s" + std::to_string(I) + ".png";
      Img.save(QString::fromStdString(File), "PNG");
      H.AddRogueF(Utf8ToUtf16(File), Utf8ToUtf16(File), u":s" + Utf8ToUtf16(std::to_string(I)) + u":");
    }
  }
  TTempDir fDir{"rogpanel"};
  TRogueHolder H;
};

TEST_F(RogPanelTest, SizeFromCellsAndCount) {
  TFM_RogPanel P(&H);
  // P lives on the stack, so Qt must not delete it when it closes.
  P.setAttribute(Qt::WA_DeleteOnClose, false);
  P.SetWindowSizes(32, 32, 0, true);
  // 36 cells make 6 columns and 6 rows: 6 * 32 + 10 = 202 each way, and the info strip adds 24 to
  // the height.
  EXPECT_EQ(P.size(), QSize(202, 226));
  EXPECT_EQ(P.Columns(), 6);
  P.SetWindowSizes(32, 32, 0, false);
  EXPECT_EQ(P.size(), QSize(202, 202));
}

TEST_F(RogPanelTest, StaysThirtyPixelsInsideTheWorkArea) {
  TFM_RogPanel P(&H);
  P.setAttribute(Qt::WA_DeleteOnClose, false);
  P.SetWindowSizes(32, 32, 0, true);
  QRect A = QGuiApplication::primaryScreen()->availableGeometry();
  P.PositionAt(A.bottomRight() - QPoint(2, 2));
  // QRect::right() is the last pixel inside, hence the + 1: a work area 800 wide from 0 has
  // right() 799, and the picker must end at 770.
  EXPECT_EQ(P.x() + P.width(), A.right() + 1 - 30);
  EXPECT_EQ(P.y() + P.height(), A.bottom() + 1 - 30);
}

TEST_F(RogPanelTest, AChoiceIsToldAndAClickPastTheLastChoosesNothing) {
  std::vector<std::u16string> Chosen;
  int Closed = 0;
  // Cell 7 is column 1, row 1; cell 40 is column 4, row 6, below the last filled row 5.
  for (int Cell : {7, 40}) {
    // Unlike the pickers on the stack, this one keeps its own WA_DeleteOnClose setting and is left
    // to its close.
    auto *P = new TFM_RogPanel(&H);
    P->OnRogItemSelected = [&](QObject *, const TRogInfo &Ri, bool liketxt, bool attachfile) {
      EXPECT_TRUE(liketxt);
      EXPECT_FALSE(attachfile);
      Chosen.push_back(Ri.smile);
    };
    P->OnRogFormClosed = [&](QObject *, bool, bool) { ++Closed; };
    P->SetWindowSizes(32, 32, 0, true);
    P->LikeText()->setChecked(true);
    P->show();
    P->ClickCell(Cell % 6, Cell / 6);
    QCoreApplication::processEvents();
  }
  ASSERT_EQ(Chosen.size(), 1u);
  EXPECT_EQ(Chosen[0], u":s7:");
  EXPECT_EQ(Closed, 2);
  // The editor's setting, stored with the program's settings.
  EXPECT_TRUE(EditorSettings().InsertTextualSmiles);
  // The ticked box has changed a setting the whole process shares, so it is put back for the tests
  // that follow.
  EditorSettings().InsertTextualSmiles = false;
}

// Shown on an X display by hand (xvfb-run): PELLAM_SHOT_DIR receives the picker.
TEST_F(RogPanelTest, DISABLED_Screenshot) {
  const char *Dir = std::getenv("PELLAM_SHOT_DIR");
  ASSERT_NE(Dir, nullptr);
  TFM_RogPanel P(&H);
  P.setAttribute(Qt::WA_DeleteOnClose, false);
  P.SetWindowSizes(32, 32, 0, true);
  P.PositionAt(QPoint(200, 200));
  P.show();
  PumpQtEvents(300);
  EXPECT_TRUE(P.grab().save(QString::fromUtf8(Dir) + "/emoticon_picker.png"));
}

}  // namespace
