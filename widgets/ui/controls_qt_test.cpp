// The Qt controls of the module offscreen: the edit's timers, the speed
// button's glyph modes and fitting, placing a window on the monitors, icon
// pairs from the resources and stored positions of a tree widget.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTreeWidget>

#include "config/ui/window_sizes_qt.h"
#include "foundation/program_resources.h"
#include "foundation/ui/qt_test_main.h"
#include "widgets/ui/gui_utils_qt.h"
#include "widgets/ui/speed_button.h"
#include "widgets/ui/w_edit.h"
#include "platform/message_loop.h"
#include "tests/support/message_pump.h"

namespace {

// Drives the Qt controls by direct calls, and where timers matter by pumping the message loop,
// then checks the state they report. The edit tests count callbacks, and the button tests switch
// between glyph sources with a minimal glyph manager that knows one id. Window placing, icon
// loading and tree positions are checked by calling a function and reading back a geometry, a
// pixmap size or the current item. The installed glyph manager is shared state, so the test that
// sets it also clears it.
TEST(WEditTest, ATimerWhoseHandlerLeavesStopTimerFiresOnce) {
  TWEdit edit;
  int once = 0, repeated = 0;
  edit.OnTimer = [&](TWEdit *, int TimerID, bool &StopTimer) {
    if (TimerID == 7) {
      ++once;
    } else {
      ++repeated;
      // StopTimer arrives as true, which is why timer 7 ends after one call with the flag
      // untouched. The assignment here gives false, false and then true, so timer 8 runs exactly
      // three times.
      StopTimer = repeated >= 3;
    }
  };
  edit.TimerStart(7, 1);
  edit.TimerStart(8, 1);
  PumpMessagesUntil([&] { return once >= 1 && repeated >= 3; });
  EXPECT_EQ(once, 1);
  EXPECT_EQ(repeated, 3);
  // Both timers are gone now.
  EXPECT_EQ(NextTimerDueMs(), -1);
}

TEST(WEditTest, HeightFollowsTheFontAndSelectionIsReported) {
  TWEdit edit;
  QFont big = edit.font();
  big.setPointSize(24);
  edit.setFont(big);
  EXPECT_EQ(edit.height(), QFontMetrics(big).height() + 8);
  edit.setText(u"abcdef"_qs);
  int reported = 0;
  // Set after setText, so that only the selection made below is counted.
  edit.OnSelectionChange = [&](TWEdit *) { ++reported; };
  edit.SetSelection(1, 3);
  EXPECT_EQ(reported, 1);
  // Counting from zero, positions 1, 2 and 3 of the text hold b, c and d.
  EXPECT_EQ(edit.selectedText(), u"bcd"_qs);
}

class TOneGlyph : public TGlyphManagerHook {
public:
  int Ref = 0;
  void SelectNamedGlyphSet(const std::u16string &) override {}
  void GetCurrentGlyphSize(int &Width, int &Height) override { Width = Height = 20; }
  void Draw(TBitmap32 &, int, bool, int, int) override {}
  // The address of Ref serves as an opaque non-null handle; null is how the button learns that an
  // id has no glyph.
  const void *GetGlyphRef(std::uint32_t GlyphId) override { return GlyphId == 0x1234 ? &Ref : nullptr; }
  void GetGlyphSize(const void *, int &Width, int &Height) override { Width = Height = 20; }
};

TEST(SpeedButtonTest, GlyphModesFollowWhatTheButtonHolds) {
  TOneGlyph manager;
  TXSpeedButton b;
  EXPECT_EQ(b.GlyphMode(), gmDefault);
  b.SetGlyphExt(&manager, 0x1234);
  EXPECT_EQ(b.GlyphMode(), gmGlyphMgr);
  TBitmap32 glyph(8, 8);
  // Fill takes the colour as 0x00BBGGRR, so 0x0000FF is red; the pixel check at the end relies on
  // that.
  glyph.Fill(0x0000FF);
  b.SetGlyph32(&glyph);
  EXPECT_EQ(b.GlyphMode(), gmBitmap32);
  b.SetGlyph32(nullptr);  // back to the manager's glyph
  EXPECT_EQ(b.GlyphMode(), gmGlyphMgr);
  b.SetGlyph32(&glyph);
  b.SetGlyphExt(&manager, 0x9999);  // not found: the 32-bit glyph stays
  EXPECT_EQ(b.GlyphMode(), gmBitmap32);
  // A null manager, unlike an unknown id, drops the 32-bit glyph too.
  b.SetGlyphExt(nullptr, 0);
  EXPECT_EQ(b.GlyphMode(), gmDefault);
  EXPECT_EQ(b.GlyphState(), 3);
  b.setEnabled(false);
  EXPECT_EQ(b.GlyphState(), 5);
  // Painting in each mode draws without trouble.
  b.setEnabled(true);
  b.SetGlyph32(&glyph);
  b.resize(30, 30);
  QImage image(30, 30, QImage::Format_ARGB32);
  b.render(&image);
  EXPECT_GT(image.pixelColor(15, 15).red(), image.pixelColor(15, 15).blue());
}

TEST(SpeedButtonTest, SetButtonGlyphsFitsTheButtons) {
  TOneGlyph manager;
  SetGlyphManager(&manager);
  TXSpeedButton a, b;
  GM_SetButtonGlyphs(0x1234, {&a, nullptr, &b}, true);
  EXPECT_EQ(a.GlyphMode(), gmGlyphMgr);
  // The manager's glyph is 20 by 20 and fitting adds 6 each way; the null entry in the list is
  // skipped.
  EXPECT_EQ(b.size(), QSize(26, 26));
  // The manager is a local object, so the global pointer must not outlive this test.
  SetGlyphManager(nullptr);
}

TEST(PlaceFormQtTest, ARectangleOnNoMonitorKeepsOnlyItsSize) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QWidget w;
  w.setGeometry(screen.left() + 10, screen.top() + 10, 100, 80);
  TQtSizedWindow window(&w);
  // Height comes before width: 90, 140 makes the widget 140 wide and 90 high. False says the
  // position was not taken.
  EXPECT_FALSE(PlaceFormRect(window, -20000, 500, 90, 140));
  EXPECT_EQ(w.size(), QSize(140, 90));
  EXPECT_EQ(w.pos(), QPoint(screen.left() + 10, screen.top() + 10));
  EXPECT_TRUE(PlaceFormRect(window, screen.left() + 30, screen.top() + 40, 60, 120));
  EXPECT_EQ(w.geometry(), QRect(screen.left() + 30, screen.top() + 40, 120, 60));
  EXPECT_FALSE(PlaceFormRect(window, -20000, -20000, 60, 120));  // unset: nothing happens
  EXPECT_EQ(w.geometry(), QRect(screen.left() + 30, screen.top() + 40, 120, 60));
}

TEST(GuiUtilsQtTest, IconPairsComeFromTheResources) {
  QImage picture(48, 48, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  // The length is passed because PNG data holds zero bytes, where a plain C string would end.
  RegisterProgramResource(u"TEST_ICON_PNG", std::string(png.constData(), static_cast<std::size_t>(png.size())));
  RegisterProgramResource(u"TEST_NOT_A_PICTURE", "plain text");
  QPixmap large, small;
  ASSERT_TRUE(LoadIconPair(u"TEST_ICON_PNG", large, small));
  EXPECT_EQ(large.size(), QSize(32, 32));
  EXPECT_EQ(small.size(), QSize(16, 16));
  EXPECT_FALSE(LoadIconPair(u"TEST_NOT_A_PICTURE", large, small));
  EXPECT_FALSE(LoadIconPair(u"NO_SUCH_RESOURCE", large, small));
}

TEST(GuiUtilsQtTest, TreeWidgetPositionsSelectTheSameItemAgain) {
  QTreeWidget tree;
  auto *a = new QTreeWidgetItem(&tree, {u"a"_qs});
  auto *a1 = new QTreeWidgetItem(a, {u"a1"_qs});
  auto *b = new QTreeWidgetItem(&tree, {u"b"_qs});
  tree.setCurrentItem(b);
  TQtTreePositions positions(&tree);
  const int stored = GetTreeSelectedPosition(positions);
  EXPECT_EQ(stored, 4);  // a a1 | a1 | b
  // Moves the selection away first; otherwise the last check would pass without any restoring.
  tree.setCurrentItem(a1);
  SelectTreeNodeByPosition(positions, stored);
  EXPECT_EQ(tree.currentItem(), b);
}

}  // namespace
