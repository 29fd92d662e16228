/*
 * Checks the lookups against the system table and against a small table written to a temporary
 * directory. Each test chooses its table through SetMimeTypesFile, which changes state shared by
 * the whole process, so the fixture puts the usual path back after each test.
 */
#include "foundation/content_types.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

class ContentTypes : public ::testing::Test {
protected:
  void TearDown() override { SetMimeTypesFile("/etc/mime.types"); }
  TTempDir fTemp{"types"};
  // Declared after fTemp because members are initialized in declaration order and this one reads
  // its path.
  std::filesystem::path dir = fTemp.Path();
};

}  // namespace

TEST_F(ContentTypes, SystemTableAnswersInAnyCase) {
  SetMimeTypesFile("/etc/mime.types");
  EXPECT_EQ(ExtToContentType(u".JPG"), u"image/jpeg");
  EXPECT_EQ(ExtToContentType(u"jpg"), u"image/jpeg");
  EXPECT_EQ(ExtToContentType(u"pdf"), u"application/pdf");
  EXPECT_EQ(ExtToContentType(u"no-such-extension"), u"");
  EXPECT_EQ(ContentTypeToExt(u"IMAGE/PNG"), u"png");
  EXPECT_EQ(ContentTypeToExt(u"image/png"), ContentTypeToExt(u"Image/Png"));
  EXPECT_EQ(ContentTypeToExt(u"x-nothing/at-all"), u"");
  EXPECT_EQ(GetFileContentType(u"/home/u/README"), u"application/octet-stream");
  EXPECT_EQ(GetFileContentType(u"dir.d/README"), u"application/octet-stream");
  EXPECT_EQ(GetFileContentType(u"report.PDF"), u"application/pdf");
}

TEST_F(ContentTypes, FileTableWinsOverTheBuiltInOne) {
  {
    // The inner block closes the stream, so the text is written out before the first lookup reads
    // it.
    std::ofstream f(dir / "mime.types");
    f << "# comment\n"
         "application/x-first\tjpg\n"
         "text/x-own  aaa bbb  # trailing comment\n"
         "broken-line-without-slash xyz\n";
  }
  SetMimeTypesFile((dir / "mime.types").string());
  EXPECT_EQ(ExtToContentType(u"jpg"), u"application/x-first");
  EXPECT_EQ(ExtToContentType(u"png"), u"image/png");  // from the built-in table
  EXPECT_EQ(ExtToContentType(u"xyz"), u"");
  EXPECT_EQ(ContentTypeToExt(u"text/x-own"), u"aaa");  // the first listed extension
  EXPECT_EQ(ContentTypeToExt(u"TEXT/X-OWN"), u"aaa");  // and again from the cache
  // Extensions count in the order of the file: jpg 1, aaa 2, bbb 3.
  EXPECT_EQ(FileTypeFilterIndex(u"jpg"), 1);
  EXPECT_EQ(FileTypeFilterIndex(u"BBB"), 3);

  // With no file to read, only the built-in table answers.
  SetMimeTypesFile((dir / "missing").string());
  EXPECT_EQ(ExtToContentType(u"jpg"), u"image/jpeg");
  int all = FileTypeFilterIndex(u"nothing");
  EXPECT_EQ(FileTypeFilterIndex(u"also-nothing"), all);
  EXPECT_LT(FileTypeFilterIndex(u"txt"), all);
}
