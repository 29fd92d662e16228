// The tab strip widget: captions measured in its font, a click on a tab
// selects it, a click on a close cross closes it, and the strip draws.
// PELLAM_WRITE_REFERENCE keeps the grab in testdata/screenshots/.

#include "widgets/ui/vista_tab_set.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <cstdlib>

#include "widgets/vista_tabs.h"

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

// The hue (0-240) and saturation of a grabbed pixel.
void HueOf(QRgb P, int &H, int &S) {
  int L = 0;
  RGBToHLS(static_cast<std::uint32_t>(P) & 0xFFFFFF, H, L, S);
}

TEST(VistaTabSetWidget, ATabWithAColourIsTintedWithItAndTheOthersKeepTheTheme) {
  TMxVistaTabSet S;
  S.resize(420, S.height());
  S.Core().AlwaysShowScroller = false;
  S.Core().Borders.Left = S.Core().Borders.Right = true;
  S.AddTab(QStringLiteral("All"));
  S.AddTab(QStringLiteral("Unread"));
  S.AddTab(QStringLiteral("Search: invoice"));
  S.Core().Tabs[2].Color = 0x008000;  // 0x00BBGGRR green, as the quick-search tabs' default
  S.Core().SetTabIndex(0);
  S.show();
  const QImage Shot = S.grab().toImage();
  ASSERT_FALSE(Shot.isNull());
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/vista_tab_set_tinted.png"), "PNG");
  int GreenH = 0, GreenL = 0, GreenS = 0;
  RGBToHLS(0x008000, GreenH, GreenL, GreenS);
  // Green pixels along the top rows of a tab's body, clear of its neighbours'
  // edges (each tab lies under the one before it by 10 pixels) and of captions.
  auto GreenShare = [&](int I) {
    const TMxVistaTab &T = S.Core().Tabs[static_cast<std::size_t>(I)];
    int Green = 0, All = 0;
    for (int Y = 1; Y <= 2; ++Y)
      for (int X = T.Left + 12; X < T.Left + T.Width - 24; ++X) {
        int H = 0, Sat = 0;
        HueOf(Shot.pixel(X, Y), H, Sat);
        ++All;
        if (Sat > 0 && std::abs(H - GreenH) <= 3) ++Green;
      }
    return All ? static_cast<double>(Green) / All : 0.0;
  };
  EXPECT_GT(GreenShare(2), 0.9);
  EXPECT_LT(GreenShare(1), 0.1);
  EXPECT_LT(GreenShare(0), 0.1);
  // The border lines take the normal piece's corner colour.
  EXPECT_EQ(Shot.pixel(0, 8), Shot.pixel(Shot.width() - 1, 8));
}

TEST(VistaTabSetWidget, TheRightCloseButtonClosesTheActiveTab) {
  TMxVistaTabSet S;
  S.resize(360, S.height());
  S.Core().CloseType = mxctRight;
  S.AddTab(QStringLiteral("First"));
  S.AddTab(QStringLiteral("Second"));
  S.Core().SetTabIndex(1);
  S.show();
  const QImage Before = S.grab().toImage();
  Click(S, QPoint(S.width() - 9, S.height() / 2));
  EXPECT_EQ(S.Core().Tabs.size(), 1u);
  EXPECT_EQ(S.Core().TabIndex(), 0);
  const QImage Hot = S.grab().toImage();
  EXPECT_NE(Hot.copy(S.width() - 18, 0, 18, S.height()), Before.copy(S.width() - 18, 0, 18, S.height()));
  QEvent Leave(QEvent::Leave);
  QApplication::sendEvent(&S, &Leave);
  EXPECT_EQ(S.Core().HotButton(), -1);
  // The button is drawn in the last 18 pixels, whatever the tabs are.
  const QImage After = S.grab().toImage();
  EXPECT_EQ(After.copy(S.width() - 18, 0, 18, S.height()), Before.copy(S.width() - 18, 0, 18, S.height()));
}

TEST(VistaTabSetWidget, ACollapsedStripIsItsThinBackgroundUntilOpenedAgain) {
  TMxVistaTabSet S;
  S.resize(200, S.height());
  const int Open = S.height();
  S.AddTab(QStringLiteral("Tab"));
  S.Close();
  EXPECT_LT(S.height(), Open);
  S.show();
  const QImage Shot = S.grab().toImage();
  for (int X : {0, 60, 199}) EXPECT_EQ(Shot.pixel(X, 1), Shot.pixel(100, 1)) << X;
  S.Open();
  EXPECT_EQ(S.height(), Open);
}

// Square images of one colour each.
class TSolidImages : public TBitmap32AbstractImageList {
public:
  explicit TSolidImages(std::vector<std::uint32_t> AColors) : Colors(std::move(AColors)) {}
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  int GetWidth() const override { return 8; }
  int GetHeight() const override { return 8; }
  void Clear() override { Colors.clear(); }
  void DrawOnBitmap32(TBitmap32 &B, int X, int Y, int Index, bool, std::uint32_t) override {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (X + x < B.Width() && Y + y < B.Height()) B.Pixel(X + x, Y + y) = Colors[static_cast<std::size_t>(Index)];
  }
  void DrawOnCanvas(TBitmap32 &B, int X, int Y, int Index, bool E, std::uint32_t O) override {
    DrawOnBitmap32(B, X, Y, Index, E, O);
  }
  int Count() const override { return static_cast<int>(Colors.size()); }
  bool GetLegacyBitmap(int, TBitmap32 &) override { return false; }
  std::vector<std::uint32_t> Colors;
};

TEST(VistaTabSetWidget, ATabsImageSitsAtTenPixelsAndPushesTheCaptionRight) {
  TSolidImages Images({0xFF00C0C0u});
  TMxVistaTabSet S;
  S.resize(300, S.height());
  S.Core().AlwaysShowScroller = false;
  S.AddTab(QStringLiteral("Text"));
  S.AddTab(QStringLiteral("Parts"));
  S.Core().Tabs[1].ImageIndex = 0;
  S.Core().SetTabIndex(0);
  S.SetImageList(&Images);
  S.show();
  const TMxVistaTab &Plain = S.Core().Tabs[0], &WithImage = S.Core().Tabs[1];
  EXPECT_EQ(Plain.TextLeft, 10);
  EXPECT_EQ(WithImage.TextLeft, 18);
  const QImage Shot = S.grab().toImage();
  EXPECT_EQ(Shot.pixel(WithImage.Left + 12, (S.height() - 8) / 2 + 3) & 0xFFFFFF, 0x00C0C0u);
  // Lighting a tab from outside draws it hot; -1 puts it back.
  S.SetHotTabIndex(1);
  EXPECT_EQ(S.Core().HotTab(), 1);
  const QImage Hot = S.grab().toImage();
  S.SetHotTabIndex(-1);
  EXPECT_NE(Hot, S.grab().toImage());
  S.SetImageList(nullptr);
  EXPECT_EQ(S.Core().Tabs[1].TextLeft, 10);
}

}  // namespace
