// The container panels with and without a visual style ("Fusion" and the
// classic "Windows" style), their border colours, background samples and the
// exception log line of a panel that outlives the theme manager.
// PELLAM_WRITE_REFERENCE keeps the grabs in testdata/screenshots/.

#include "widgets/ui/container_panel.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyleFactory>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "foundation/report_except.h"
#include "widgets/ui/theme_colors_qt.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// Both styles are created once and kept for the whole run: setStyle does not take ownership, and a
// style must outlive its widgets.
QStyle *Classic() {
  static QStyle *S = QStyleFactory::create(QStringLiteral("Windows"));
  return S;
}
QStyle *Modern() {
  static QStyle *S = QStyleFactory::create(QStringLiteral("Fusion"));
  return S;
}

TEST(ContainerPanel, ClientAreaFollowsTheLook) {
  TContainerPanel Panel;
  Panel.resize(100, 60);
  Panel.setStyle(Modern());
  Panel.SetModernBorders(blAll);
  EXPECT_EQ(Panel.ClientRect(), QRect(1, 1, 98, 58));
  EXPECT_EQ(Panel.contentsRect(), QRect(1, 1, 98, 58));
  // The style change reaches ThemeChanged through changeEvent, which sets the new margins without
  // a further call.
  Panel.setStyle(Classic());
  EXPECT_FALSE(Panel.Themed());
  // Two pixels per side: 100 - 4 = 96 and 60 - 4 = 56.
  EXPECT_EQ(Panel.ClientRect(), QRect(2, 2, 96, 56)) << "the default legacy borders";
  EXPECT_EQ(Panel.contentsRect(), QRect(2, 2, 96, 56));
}

TEST(ContainerPanel, FormBorderColourWinsAndSamplesAreKeptBySize) {
  TContainerPanel Panel;
  Panel.setStyle(Modern());
  QPalette Pal = Panel.palette();
  Pal.setColor(QPalette::Highlight, QColor(0x10, 0x20, 0x30));
  Pal.setColor(QPalette::Mid, QColor(0x40, 0x50, 0x60));
  Panel.setPalette(Pal);
  Panel.SetModernPanelStyle(mpsCommonBorderColor | mpsFormBorderColor);
  // Setting the style flags alone leaves BorderColor() as it was until the next paint.
  Panel.ThemeChanged();
  // TColor holds red in its low byte, so the RGB 10 20 30 reads 0x302010.
  EXPECT_EQ(Panel.BorderColor(), 0x302010u);
  Panel.SetModernPanelStyle(mpsCommonBorderColor);
  Panel.ThemeChanged();
  EXPECT_EQ(Panel.BorderColor(), 0x605040u);

  QImage *Sample = Panel.CreateBackgroundSample(30, 20);
  ASSERT_NE(Sample, nullptr);
  Sample->fill(Qt::red);
  // Read through constBits, since bits() could detach a shared image and move the data whose
  // address is compared.
  const uchar *Bits = Sample->constBits();
  EXPECT_EQ(Panel.CreateBackgroundSample(30, 20), Sample);
  EXPECT_EQ(Panel.BackSample()->constBits(), Bits) << "the same size keeps the picture";
  EXPECT_EQ(Panel.CreateBackgroundSample(40, 20)->width(), 40);
  EXPECT_EQ(Panel.CreateBackgroundSample(0, 20), nullptr);
  EXPECT_EQ(Panel.BackSample(), nullptr);
}

TEST(ContainerPanel, APanelOutlivingTheThemeManagerIsLoggedOnce) {
  TTempDir Dir("container-panel");
  SetExLogFolderForTest(Utf8ToUtf16(Dir.Path()));
  // The manager has to exist before the panel, or the panel has no handle and its destructor logs
  // nothing; freeing it before the delete leaves the handle without a manager.
  CreateThemeManager();
  auto Form = std::make_unique<QDialog>();
  auto *Panel = new TContainerPanel(Form.get());
  FreeThemeManager();
  // Deleting the panel also takes it out of the form's children, so the form does not delete it
  // again.
  delete Panel;
  std::ifstream In(Utf16ToUtf8(GetExLogFileName()), std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::string Log;
  // Keeps the first byte of each UTF-16 unit, which is enough to find a line of ASCII text.
  for (std::size_t i = 0; i < Bytes.size(); i += 2) Log.push_back(Bytes[i]);
  const std::string Line = "ContainerPanel:TContainerPanel.Destroy;ThemeManager=nil; Form Leak=QDialog";
  const auto First = Log.find(Line);
  EXPECT_NE(First, std::string::npos) << Log;
  // If the line is missing, First + 1 wraps to 0 and the search covers the whole log.
  EXPECT_EQ(Log.find(Line, First + 1), std::string::npos);
  SetExLogFolderForTest(u"");
}

// Two panels, a tagged panel and a splitter in one window, in a style.
std::unique_ptr<QWidget> Sampler(QStyle *Style) {
  auto W = std::make_unique<QWidget>();
  W->setStyle(Style);
  auto *Layout = new QHBoxLayout(W.get());
  auto *Split = new TpellamSplitter(Qt::Horizontal);
  Split->Tag = 11;
  auto *A = new TContainerPanel;
  A->SetModernBorders(blAll);
  A->SetFillContents(true);
  A->SetModernPanelStyle(mpsFormBorderColor);
  auto *B = new TContainerPanel;
  B->SetModernBorders(blTop | blBottom);
  auto *C = new TpellamPanel;
  C->Tag = 11;
  for (QWidget *Child : std::initializer_list<QWidget *>{A, B, C}) {
    // A style set on a parent is not passed to its children, so each gets it.
    Child->setStyle(Style);
    Child->setMinimumSize(60, 50);
    Split->addWidget(Child);
  }
  Split->setStyle(Style);
  Layout->addWidget(Split);
  W->resize(260, 80);
  return W;
}

// The pictures are not compared; a run passes when each look gives a non-null grab.
TEST(ContainerPanel, BothLooksDraw) {
  for (const auto &[Style, Name] : {std::pair{Modern(), "container_panels_styled"}, std::pair{Classic(), "container_panels_classic"}}) {
    auto W = Sampler(Style);
    W->show();
    const QImage Shot = W->grab().toImage();
    ASSERT_FALSE(Shot.isNull());
    if (std::getenv("PELLAM_WRITE_REFERENCE"))
      Shot.save(QStringLiteral(PELLAM_SOURCE_DIR "/testdata/screenshots/") + QString::fromLatin1(Name) + ".png",
                "PNG");
  }
}

}  // namespace
