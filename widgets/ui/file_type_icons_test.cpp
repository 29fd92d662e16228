// File type icons from an icon theme of the test's own (so that the
// machine's installed themes play no part): which extensions get an icon,
// and that the icons keep the order they were added in.

#include "widgets/ui/file_type_icons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

class FileTypeIconsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fSavedPaths = QIcon::themeSearchPaths();
    fSavedTheme = QIcon::themeName();
    fSavedFallback = QIcon::fallbackThemeName();
    const std::string theme = fTemp.Path() + "/plaintest";
    std::filesystem::create_directories(theme + "/16x16/mimetypes");
    std::ofstream(theme + "/index.theme") << "[Icon Theme]\nName=plaintest\nDirectories=16x16/mimetypes\n\n"
                                             "[16x16/mimetypes]\nSize=16\nType=Fixed\n";
    // A PDF file's own icon in red, and the generic icon of text in blue.
    for (const auto &[name, colour] : {std::pair{"application-pdf", Qt::red}, std::pair{"text-x-generic", Qt::blue}}) {
      QImage image(16, 16, QImage::Format_ARGB32);
      image.fill(colour);
      ASSERT_TRUE(image.save(QString::fromStdString(theme + "/16x16/mimetypes/" + name + ".png")));
    }
    QIcon::setThemeSearchPaths({QString::fromStdString(fTemp.Path())});
    QIcon::setFallbackThemeName(QString());
    QIcon::setThemeName(QStringLiteral("plaintest"));
  }
  void TearDown() override {
    QIcon::setThemeName(fSavedTheme);
    QIcon::setFallbackThemeName(fSavedFallback);
    QIcon::setThemeSearchPaths(fSavedPaths);
  }
  static QRgb Colour(const QIcon &I) { return I.pixmap(16, 16).toImage().pixel(8, 8); }

  TTempDir fTemp{"icons"};
  QStringList fSavedPaths;
  QString fSavedTheme, fSavedFallback;
};

TEST_F(FileTypeIconsTest, AnExtensionGetsItsTypesIconOrItsGenericOneAndNoneWithoutEither) {
  const struct {
    const char16_t *Ext;
    bool Added;
    QRgb Colour;
  } cases[] = {
      {u".pdf", true, qRgb(255, 0, 0)},
      {u".PDF", true, qRgb(255, 0, 0)},  // extensions match without regard to case
      {u".txt", true, qRgb(0, 0, 255)},  // text/plain has no icon here: its generic one
      {u".png", false, 0},               // a known type the theme has no icon for
      {u".nosuchtype", false, 0},        // no type
      {u"pdf", false, 0},                // not an extension
      {u".", false, 0},
  };
  int added = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.Ext).toStdString());
    ASSERT_EQ(AddFileTypeIcon(c.Ext), c.Added);
    if (!c.Added) continue;
    // Each icon takes the next index.
    const QIcon icon = FileTypeIcon(added++);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(Colour(icon), c.Colour);
  }
  EXPECT_TRUE(FileTypeIcon(added).isNull());
  EXPECT_TRUE(FileTypeIcon(-1).isNull());
}

}  // namespace
