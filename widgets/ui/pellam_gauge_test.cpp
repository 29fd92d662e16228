// The gauge drawn in both looks: the classic bar fills its share of columns,
// the classic pie fills the done quarter and the styled pie leaves it open,
// the classic text shows inverted. PELLAM_WRITE_REFERENCE keeps a grab of the
// kinds in testdata/screenshots/.

#include "widgets/ui/pellam_gauge.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QStyleFactory>

#include <cstdlib>

namespace {

QStyle *Style(const char *Name) {
  static QStyle *Classic = QStyleFactory::create(QStringLiteral("Windows"));
  static QStyle *Modern = QStyleFactory::create(QStringLiteral("Fusion"));
  return QString::fromLatin1(Name) == QStringLiteral("Windows") ? Classic : Modern;
}

int Lightness(const QImage &I, int X, int Y) { return QColor(I.pixel(X, Y)).lightness(); }

TEST(PellamGauge, TheClassicBarFillsItsShareOfColumns) {
  TPellamGauge G;
  G.setStyle(Style("Windows"));
  G.resize(201, 20);
  G.SetShowText(false);
  G.SetForeColor(Qt::red);
  G.SetBackColor(Qt::white);
  G.SetProgress(50);
  G.PaintBuffer();
  const QImage &B = G.Buffer();
  EXPECT_EQ(QColor(B.pixel(1, 10)), QColor(Qt::red));
  EXPECT_EQ(QColor(B.pixel(99, 10)), QColor(Qt::red));
  EXPECT_EQ(QColor(B.pixel(100, 10)), QColor(Qt::white));
  // The text shows inverted: somewhere over the bar a pixel is no longer red.
  G.SetShowText(true);
  G.SetShowPercent(true);
  G.PaintBuffer();
  bool Inverted = false;
  for (int X = 60; X < 140 && !Inverted; ++X)
    for (int Y = 2; Y < 18; ++Y) Inverted = Inverted || QColor(G.Buffer().pixel(X, Y)) == QColor(Qt::cyan);
  EXPECT_TRUE(Inverted) << "white text over red by exclusive or";
}

TEST(PellamGauge, PiesAtAQuarter) {
  TPellamGauge Classic;
  Classic.setStyle(Style("Windows"));
  Classic.resize(100, 100);
  Classic.SetKind(gkPie);
  Classic.SetShowText(false);
  Classic.SetForeColor(Qt::blue);
  Classic.SetProgress(25);
  Classic.PaintBuffer();
  const QImage &C = Classic.Buffer();
  EXPECT_EQ(QColor(C.pixel(70, 30)), QColor(Qt::blue)) << "12 to 3 o'clock is filled";
  EXPECT_EQ(QColor(C.pixel(30, 70)), QColor(Qt::white));
  EXPECT_EQ(QColor(C.pixel(30, 30)), QColor(Qt::white));

  TPellamGauge Styled;
  Styled.setStyle(Style("Fusion"));
  Styled.resize(100, 100);
  Styled.SetKind(gkPie);
  Styled.SetProgress(25);
  Styled.PaintBuffer();
  const QImage &S = Styled.Buffer();
  // The sector (light) covers what is not done; the done quarter shows the darker inner disc.
  EXPECT_LT(Lightness(S, 68, 32), Lightness(S, 32, 68));
  EXPECT_LT(Lightness(S, 68, 32), Lightness(S, 32, 32));
}

TEST(PellamGauge, TheKindsInBothLooks) {
  QWidget W;
  auto *Layout = new QHBoxLayout(&W);
  for (const char *Name : {"Fusion", "Windows"}) {
    for (TPellamGaugeKind Kind : {gkHorizontalBar, gkVerticalBar, gkPie}) {
      auto *G = new TPellamGauge;
      G->setStyle(Style(Name));
      G->SetKind(Kind);
      G->SetMaxValue(3145728);
      G->SetProgress(3145728 * 0.6);
      G->SetShowPercent(Kind != gkPie);
      G->SetForeColor(QColor(0x20, 0x60, 0xC0));
      G->setFixedSize(Kind == gkHorizontalBar ? 110 : Kind == gkVerticalBar ? 24 : 64,
                      Kind == gkHorizontalBar ? 20 : 64);
      Layout->addWidget(G);
    }
  }
  W.show();
  const QImage Shot = W.grab().toImage();
  ASSERT_FALSE(Shot.isNull());
  if (std::getenv("PELLAM_WRITE_REFERENCE"))
    Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/pellam_gauge_kinds.png"), "PNG");
}

}  // namespace
