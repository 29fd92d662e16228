/*
 * Checks the glyph document reader by loading small documents from memory and comparing the
 * resulting rectangles, bitmaps, sizes and animations. The images come from generated PNG
 * resources with a known pixel pattern, so a copied pixel can be traced to its source position.
 * Two tests go on through TImageCache to see what is finally drawn, once copied 1:1 and once
 * scaled down. Most documents are loaded into the fixture's parser P, which is new for each test.
 */
#include "uidef/glyphs/glyph_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/png_images.h"
#include "foundation/program_resources.h"
#include "platform/utf.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/glyphs/glyph_test_support.h"
#include "uidef/model/ident_cache.h"

namespace {

using glyphtest::EncodePng;
using glyphtest::PlacePattern;

// The resources the documents below name: a 128 x 64 strip and a 700 x 520 picture.
class GlyphDocument : public ::testing::Test {
protected:
  // Registered once for the whole suite. The documents load with InResource set, and a file
  // "strip.png" is then found as STRIP_PNG.
  static void SetUpTestSuite() {
    RegisterProgramResource(u"STRIP_PNG", EncodePng(PlacePattern(128, 64)));
    RegisterProgramResource(u"BIG_PNG", EncodePng(PlacePattern(700, 520)));
  }
  // Loads the body wrapped in a bitmaps section naming the strip and a glyphs section.
  bool LoadGlyphs(const std::string &Glyphs) { return LoadGlyphsInto(P, Glyphs); }
  // Takes the parser as an argument so that a test can load into one of its own. The grid gives no
  // size and so uses the source's 32 x 32, which makes 4 columns and 2 rows on the strip.
  static bool LoadGlyphsInto(TXMLGlyphParser &Into, const std::string &Glyphs) {
    return Into.LoadFromBuffer("<skin><bitmaps><bitmap id=\"strip\" file=\"strip.png\"/></bitmaps><glyphs>"
                            "<source bitmap=\"strip\" width=\"32\" height=\"32\"/><grid/>" +
                                Glyphs + "</glyphs></skin>",
                            true);
  }
  const TGlyphDef *Def(const char16_t *Name) const { return P.FindGlyphDef(GlyphIdOf(Name)); }
  TXMLGlyphParser P;
};

// The two spellings of "Twice" share one id and one size, so the second rectangle replaces the
// first: column 2, row 1 starts at (64, 32). "Sized" has two different sizes and keeps both.
TEST_F(GlyphDocument, VersionsAreReplacedBySizeAndTheCacheTakesItsOwnSize) {
  ASSERT_TRUE(LoadGlyphs("<glyph id=\"Twice\" col=\"0\" row=\"0\"/><glyph id=\"twice\" col=\"2\" row=\"1\"/>"
                         "<glyph id=\"Sized\" col=\"0\" row=\"0\"/>"
                         "<glyph id=\"Sized\" col=\"3\" row=\"0\" width=\"16\" height=\"16\"/>"));
  const TGlyphDef *twice = Def(u"TWICE");
  ASSERT_NE(twice, nullptr);
  ASSERT_EQ(twice->Versions.size(), 1u);
  EXPECT_EQ(twice->Versions[0].SrcRect, (TRect{64, 32, 96, 64}));
  const TGlyphDef *sized = Def(u"Sized");
  ASSERT_NE(sized, nullptr);
  ASSERT_EQ(sized->Versions.size(), 2u);

  TImageCache cache(P);
  // Asks for the size of the second version, so that a wrong choice would show in the pixels. That
  // version is 16 wide but sits at 3 * 32 = 96, as the grid step does not depend on the glyph's
  // size.
  cache.SetImageSize(16, 16);
  const int index = cache.GetImageIndex(GlyphIdOf(u"Sized"));
  ASSERT_EQ(index, 0);
  TBitmap32 image(16, 16);
  cache.Images().GetLegacyBitmap(index, image);
  // The 16 x 16 version at (96, 0), copied 1:1.
  EXPECT_EQ(image.Pixel(0, 0), PlacePattern(128, 64).Pixel(96, 0));
  // The opposite corner, at 96 + 15 = 111, would differ if the image had been scaled.
  EXPECT_EQ(image.Pixel(15, 15), PlacePattern(128, 64).Pixel(111, 15));
  EXPECT_EQ(cache.GetImageIndex(GlyphIdOf(u"sized")), index) << "rendered once";
  EXPECT_EQ(cache.GetImageIndex(GlyphIdOf(u"Nothing")), -1);
  // Glyph names are known to the identifier cache.
  EXPECT_EQ(IdentCache().GetCRC32Name(GlyphIdOf(u"Sized")), u"Sized");
}

// Every case is one glyph tag on the 128 x 64 strip. With xofs 1 the last cell would end at 96 + 1
// + 32 = 129 and is rejected. Column -1 is left out by a check of its own, while -2 gives a left
// edge of -64 and fails the bounds check.
TEST_F(GlyphDocument, RectanglesOutsideTheBitmapAndSkippedCellsDefineNothing) {
  struct Case {
    const char *Glyph;
    bool Defined;
  } cases[] = {
      {"<glyph id=\"g\" col=\"3\" row=\"1\"/>", true},                 // the last cell, (96, 32)
      {"<glyph id=\"g\" col=\"4\" row=\"0\"/>", false},                // starts at the right edge
      {"<glyph id=\"g\" col=\"3\" row=\"1\" xofs=\"1\"/>", false},     // one pixel beyond
      {"<glyph id=\"g\" col=\"-1\" row=\"0\"/>", false},
      {"<glyph id=\"g\" col=\"0\" row=\"-1\"/>", false},
      {"<glyph id=\"g\" col=\"-2\" row=\"0\"/>", false},
      {"<glyph id=\"g\" col=\"2147483647\" row=\"0\"/>", false},        // no wrap into the bitmap
      {"<glyph id=\"g\" col=\"$7FFFFFFF\" row=\"$7FFFFFFF\"/>", false},
      {"<glyph id=\"g\" col=\"0\" row=\"0\" width=\"0\"/>", false},
      {"<glyph id=\"g\" col=\"0\" row=\"0\" bitmap=\"unknown\"/>", false},
      {"<glyph col=\"0\" row=\"0\"/>", false},
      {"<glyph id=\"g\" col=\"x1\" row=\"0\"/>", true},                // malformed: the cursor
  };
  for (const Case &c : cases) {
    // All cases use the id "g", so each needs an empty parser; otherwise the glyph of the first
    // case would still be found.
    TXMLGlyphParser fresh;
    // The load succeeds in every case, because a skipped element does not make the document fail.
    ASSERT_TRUE(LoadGlyphsInto(fresh, c.Glyph)) << c.Glyph;
    EXPECT_EQ(fresh.FindGlyphDef(GlyphIdOf(u"g")) != nullptr, c.Defined) << c.Glyph;
  }
}

// Glyphs a to d fill columns 0 to 3. Glyph e is tried at column 4, defines nothing, but moves the
// cursor on to 5, where 5 * 32 = 160 lies beyond 128 and wraps to row 1.
TEST_F(GlyphDocument, TheGridCursorAdvancesAndWrapsAfterTheRightEdge) {
  ASSERT_TRUE(LoadGlyphs("<grid xofs=\"0\"/><glyph id=\"a\"/><glyph id=\"b\"/><glyph id=\"c\"/><glyph id=\"d\"/>"
                         "<glyph id=\"e\"/><glyph id=\"f\" col=\"1\"/><glyph id=\"h\"/>"));
  EXPECT_EQ(Def(u"a")->Versions[0].SrcRect.Left, 0);
  EXPECT_EQ(Def(u"d")->Versions[0].SrcRect, (TRect{96, 0, 128, 32}));
  // After d the next cell would start at 128, the right edge: tried before the wrap.
  EXPECT_EQ(Def(u"e"), nullptr);
  // Only col is given, so the row comes from the wrapped cursor.
  EXPECT_EQ(Def(u"f")->Versions[0].SrcRect, (TRect{32, 32, 64, 64}));
  // An explicit col moves the cursor too, so h follows f at column 2.
  EXPECT_EQ(Def(u"h")->Versions[0].SrcRect, (TRect{64, 32, 96, 64}));
}

// "big" has its corners at (32, 32) and (0, 0), in the order of definition, and the alias gives
// both the size 16 x 16.
TEST_F(GlyphDocument, AliasesCopyEveryVersionAtTheirOwnSize) {
  ASSERT_TRUE(LoadGlyphs("<glyph id=\"big\" col=\"1\" row=\"1\"/><glyph id=\"big\" col=\"0\" row=\"0\" width=\"20\" "
                         "height=\"20\"/><glyph id=\"small\" alias=\"big\" width=\"16\" height=\"16\"/>"
                         "<glyph id=\"none\" alias=\"missing\" width=\"16\" height=\"16\"/>"));
  const TGlyphDef *small = Def(u"small");
  ASSERT_NE(small, nullptr);
  // Two versions of big, both 16 x 16 at big's corners: the later replaces the first.
  ASSERT_EQ(small->Versions.size(), 1u);
  EXPECT_EQ(small->Versions[0].SrcRect, (TRect{0, 0, 16, 16}));
  // With a single version of "big" nothing gets replaced, which shows the corner (32, 32) being
  // kept. The source here names no bitmap and so uses the first one loaded.
  TXMLGlyphParser q;
  ASSERT_TRUE(q.LoadFromBuffer("<s><bitmaps><bitmap id=\"s\" file=\"strip.png\"/></bitmaps><glyphs><source "
                               "width=\"32\" height=\"32\"/><grid/><glyph id=\"big\" col=\"1\" row=\"1\"/>"
                               "<glyph id=\"small\" alias=\"big\" width=\"16\" height=\"16\"/></glyphs></s>",
                               true));
  const TGlyphDef *one = q.FindGlyphDef(GlyphIdOf(u"small"));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->Versions[0].SrcRect, (TRect{32, 32, 48, 48}));
  // An alias of an unknown glyph defines nothing.
  EXPECT_EQ(Def(u"none"), nullptr);
}

// The picture is 700 x 520. "crop" ends at 656 x 496 and fits; "outside" would need 100 + 640 =
// 740 columns and is skipped as a whole, not trimmed.
TEST_F(GlyphDocument, CropsKeepExactlyTheirRectangleOrSkipTheBitmap) {
  ASSERT_TRUE(P.LoadFromBuffer("<s><bitmaps>"
                               "<bitmap id=\"crop\" file=\"big.png\" cropx=\"16\" cropy=\"16\" cropwidth=\"640\" "
                               "cropheight=\"480\"/>"
                               "<bitmap id=\"rest\" file=\"BIG.PNG\" cropx=\"100\" cropy=\"20\"/>"
                               "<bitmap id=\"outside\" file=\"big.png\" cropx=\"100\" cropwidth=\"640\"/>"
                               "<bitmap id=\"negative\" file=\"big.png\" cropx=\"-1\"/>"
                               "<bitmap id=\"missing\" file=\"missing.png\"/>"
                               "</bitmaps></s>",
                               true));
  const TBitmap32 big = PlacePattern(700, 520);
  TBitmap32 *crop = P.FindBitmap("CROP");
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->Width(), 640);
  EXPECT_EQ(crop->Height(), 480);
  EXPECT_EQ(crop->Pixel(0, 0), big.Pixel(16, 16));
  // The last pixel of the crop: 639 + 16 = 655 and 479 + 16 = 495.
  EXPECT_EQ(crop->Pixel(639, 479), big.Pixel(655, 495));
  TBitmap32 *rest = P.FindBitmap("rest");
  ASSERT_NE(rest, nullptr);
  // Without a crop size the rest of the picture is kept: 700 - 100 and 520 - 20.
  EXPECT_EQ(rest->Width(), 600);
  EXPECT_EQ(rest->Height(), 500);
  EXPECT_EQ(P.FindBitmap("outside"), nullptr);
  EXPECT_EQ(P.FindBitmap("negative"), nullptr);
  EXPECT_EQ(P.FindBitmap("missing"), nullptr);
}

// The title element stands outside any section and is passed over. The sizes come before the
// animation and the glyph that refer to them by name.
TEST_F(GlyphDocument, SizesAnimationsAndExtraGlyphs) {
  ASSERT_TRUE(P.LoadFromBuffer(
      "<s><title>x</title><sizes><size id=\"MenuIcons\" width=\"16\" height=\"16\"/>"
      "<size id=\"menuicons\" width=\"$14\"/><size id=\"Big\" width=\"32\" height=\"32\"/>"
      "<size id=\"Huge\" width=\"20000\" height=\"20000\"/><size id=\"Big\" width=\"0\"/></sizes>"
      "<animations><animation id=\"busy\" size=\"big\"><frame glyph=\"a\" time=\"0\"/><frame glyph=\"b\" "
      "time=\"80\"/><frame glyph=\"c\"/></animation><animation id=\"BUSY\"><frame glyph=\"z\"/></animation>"
      "</animations><glyphs><glyphex id=\"one\" file=\"strip.png\" xofs=\"100\" yofs=\"60\"/>"
      "<glyphex id=\"sized\" file=\"strip.png\" size=\"big\"/><glyphex id=\"gone\" file=\"nothing.png\"/>"
      "</glyphs></s>",
      true));
  // The second spelling replaced the first: $14 is 20, and the missing height falls back to 16.
  EXPECT_EQ(P.GetNamedSize("MENUICONS", {1, 1}), (TGlyphSize{20, 16}));
  EXPECT_EQ(P.GetNamedSize("unknown", {7, 9}), (TGlyphSize{7, 9}));
  EXPECT_EQ(P.GetNamedSize("Huge", {7, 9}), (TGlyphSize{7, 9})) << "absurd sizes are skipped";
  const TAnimation *busy = P.FindAnimation("Busy");
  ASSERT_NE(busy, nullptr);
  // Three frames, not four: the repeated "BUSY" is ignored together with its frame.
  EXPECT_EQ(busy->FrameCount(), 3);
  EXPECT_EQ(busy->Frame(1), GlyphIdOf(u"B"));
  // The first frame's time of 0 does not count, so the second frame sets the speed.
  EXPECT_EQ(busy->Speed(), 80);
  // Also shows that the later "Big" with width 0 did not replace the valid 32 x 32.
  EXPECT_EQ(busy->FrameSize, (TGlyphSize{32, 32}));
  ASSERT_NE(Def(u"one"), nullptr);
  // No size is given, so the glyph runs from (100, 60) to the strip's corner, 28 x 4 pixels.
  EXPECT_EQ(Def(u"one")->Versions[0].SrcRect, (TRect{100, 60, 128, 64}));
  // A glyphex image is stored under the glyph's id between asterisks.
  EXPECT_EQ(Def(u"one")->Versions[0].Bitmap, P.FindBitmap("*one*"));
  EXPECT_EQ(Def(u"sized")->Versions[0].SrcRect, (TRect{0, 0, 32, 32}));
  EXPECT_EQ(Def(u"gone"), nullptr);
}

TEST_F(GlyphDocument, DocumentsTheReaderRefuses) {
  EXPECT_FALSE(P.LoadFromBuffer("", true));
  EXPECT_FALSE(P.LoadFromBuffer("not xml", true));
  // A document type could declare entities: refused before anything is read.
  EXPECT_FALSE(P.LoadFromBuffer("<!DOCTYPE s [<!ENTITY a \"aaaa\">]><s><sizes><size id=\"&a;\"/></sizes></s>", true));
  EXPECT_EQ(P.GetNamedSize("aaaa", {0, 0}), (TGlyphSize{0, 0}));
  // One byte over the limit is enough to be refused by size, before any parsing.
  EXPECT_FALSE(P.LoadFromBuffer(std::string(MaxGlyphDocumentSize + 1, ' '), true));
  // Broken after a good start: what was read stays, and the load counts.
  EXPECT_TRUE(P.LoadFromBuffer("<s><sizes><size id=\"Early\" width=\"5\"/></sizes><glyphs><oops></s>", true));
  EXPECT_EQ(P.GetNamedSize("early", {0, 0}).Width, 5);
}

// The glyph has only a 32 x 32 version while the cache wants 16 x 16, so the drawn image has to be
// a scaled one. It is compared with a stored reference picture.
TEST_F(GlyphDocument, AGlyphScaledDownMatchesThePillowLanczosReference) {
  const std::string dir = PELLAM_TESTDATA_DIR "/glyphs/";
  std::unique_ptr<TBitmap32> source = LoadPngBitmap32File(Utf8ToUtf16(dir + "lanczos_32.png"));
  std::unique_ptr<TBitmap32> expected = LoadPngBitmap32File(Utf8ToUtf16(dir + "lanczos_16_pil.png"));
  ASSERT_TRUE(source && expected);
  // The name under which the document's "lanczos_32.png" is found.
  RegisterProgramResource(u"LANCZOS_32_PNG", EncodePng(*source));
  ASSERT_TRUE(P.LoadFromBuffer("<s><bitmaps><bitmap id=\"l\" file=\"lanczos_32.png\"/></bitmaps><glyphs><source "
                               "bitmap=\"l\" width=\"32\" height=\"32\"/><grid/><glyph id=\"only32\" col=\"0\" "
                               "row=\"0\"/></glyphs></s>",
                               true));
  TImageCache cache(P);
  cache.SetImageSize(16, 16);
  const int index = cache.GetImageIndex(GlyphIdOf(u"only32"));
  ASSERT_GE(index, 0);
  TBitmap32 image(16, 16);
  cache.Images().GetLegacyBitmap(index, image);
  int worst = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (int shift : {0, 8, 16}) {
        const int a = (image.Pixel(x, y) >> shift) & 0xFF, b = (expected->Pixel(x, y) >> shift) & 0xFF;
        worst = std::max(worst, std::abs(a - b));
      }
  // The largest difference over all pixels and channels counts, and up to 2 steps of 255 are
  // allowed.
  EXPECT_LE(worst, 2);
}

}  // namespace
