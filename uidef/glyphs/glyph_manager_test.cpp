/*
 * Checks the manager, the image cache and blended drawing against a generated pattern strip, and
 * the skin search against temporary folders. The fixture's tests parse one small document whose
 * strip is registered as a program resource beforehand, and they work out expected pixels from the
 * same pattern at the glyph's place in the strip. The resource tests at the end stand apart from
 * the fixture and make their own parser or TGlyphResources.
 */
#include "uidef/glyphs/glyph_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/neighbour_services.h"
#include "foundation/program_resources.h"
#include "platform/utf.h"
#include "render/images/bitmap32_draw.h"
#include "uidef/glyphs/glyph_test_support.h"

namespace {

using glyphtest::EncodePng;
using glyphtest::PlacePattern;

// Send exists twice: 32 x 32 at column 0, and 16 x 16 at column 2. Columns are 32 wide, so the
// small one starts at x = 64 of the strip.
const char *const kDocument =
    "<skin><sizes><size id=\"MenuIcons\" width=\"16\" height=\"16\"/><size id=\"ToolbarIcons\" width=\"32\" "
    "height=\"32\"/></sizes><bitmaps><bitmap id=\"strip\" file=\"mgrstrip.png\"/></bitmaps><glyphs><source "
    "bitmap=\"strip\" width=\"32\" height=\"32\"/><grid/><glyph id=\"Send\" col=\"0\" row=\"0\"/>"
    "<glyph id=\"Send\" col=\"2\" row=\"0\" width=\"16\" height=\"16\"/></glyphs></skin>";

class GlyphManagerTest : public ::testing::Test {
protected:
  // Runs once before the first test of the fixture, so the strip is there when SetUp parses the
  // document that names it.
  static void SetUpTestSuite() { RegisterProgramResource(u"MGRSTRIP_PNG", EncodePng(PlacePattern(96, 32))); }
  void SetUp() override { ASSERT_TRUE(P.LoadFromBuffer(kDocument, true)); }
  TXMLGlyphParser P;
};

TEST_F(GlyphManagerTest, NamedSetsReferencesAndTheHook) {
  TGlyphManager m(P);
  // The order matters: asking for the size creates no set, the next line creates one with the 16 x
  // 16 fallback, and the other spelling then finds it.
  EXPECT_EQ(m.GetNamedGlyphSize("Nobody"), (TGlyphSize{0, 0}));
  EXPECT_EQ(m.GetNamedGlyphSet("Nobody").Width(), 16);
  EXPECT_EQ(m.GetNamedGlyphSize("NOBODY"), (TGlyphSize{16, 16}));
  int w = -1, h = -1;
  m.GetCurrentGlyphSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(m.GetImageIndex(GlyphIdOf(u"Send")), -1) << "no current set";
  EXPECT_EQ(m.GetGlyphRefOf(GlyphIdOf(u"Send")), nullptr);

  m.SelectNamedGlyphSet(u"ToolbarIcons");
  m.GetCurrentGlyphSize(w, h);
  EXPECT_EQ(w, 32);
  // The lower-case name gives the same id as "Send". It is the first image of this cache, hence
  // index 0 and a count of 1.
  EXPECT_EQ(m.GetImageIndex(GlyphIdOf(u"send")), 0);
  EXPECT_EQ(m.GetCurrentImageList()->Count(), 1);
  TGlyphManagerHook::TGlyphFrame frame;
  ASSERT_TRUE(m.FindGlyphOfSize(GlyphIdOf(u"Send"), 16, 16, frame));
  EXPECT_EQ(frame.Left, 64);
  EXPECT_EQ(frame.Width, 16);
  EXPECT_FALSE(m.FindGlyphOfSize(GlyphIdOf(u"Unknown"), 16, 16, frame));

  PGlyphRef ref = m.GetGlyphRefOf(GlyphIdOf(u"Send"));
  ASSERT_NE(ref, nullptr);
  m.GetGlyphSize(ref, w, h);
  EXPECT_EQ(h, 32);
  PGlyphRef unknown = m.GetGlyphRefOf(GlyphIdOf(u"Unknown"));
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->Index, -1);
  TBitmap32 canvas(40, 40);
  // Fill takes a colour without alpha and leaves the pixels opaque, as the 0xFFFFFFFF expected
  // below shows; Clear in the later tests is given the alpha too.
  canvas.Fill(0x00FFFFFF);
  m.DrawRef(canvas, 4, 4, unknown);
  EXPECT_EQ(canvas.Pixel(4, 4), 0xFFFFFFFFu) << "an unknown glyph draws nothing";
  m.DrawRef(canvas, 4, 4, ref);
  EXPECT_EQ(canvas.Pixel(4, 4), PlacePattern(96, 32).Pixel(0, 0));
  m.Draw(canvas, 0, true, static_cast<int>(GlyphIdOf(u"Send")), 0);
  // Drawn at (0, 0), the glyph ends exactly here. The reference drawn at (4, 4) had put pattern
  // pixel (27, 27) in this place, so the check tells the two apart.
  EXPECT_EQ(canvas.Pixel(31, 31), PlacePattern(96, 32).Pixel(31, 31));
}

TEST_F(GlyphManagerTest, BlendTypesDrawWithTheirMasterAlphaAndGreyOutTakesTheMean) {
  TBitmap32 source(4, 1);
  // One opaque pixel, one half transparent, one fully transparent that still carries a colour, and
  // opaque black.
  source.Pixel(0, 0) = 0xFF306090;
  source.Pixel(1, 0) = 0x80FF0000;
  source.Pixel(2, 0) = 0x00123456;
  source.Pixel(3, 0) = 0xFF000000;
  const std::uint32_t back = 0xFF20A040;
  struct Case {
    TBlendType Blend;
    std::uint32_t Alpha;
  } cases[] = {{btBlend100, 255}, {btOpaque, 255}, {btBlend75, 192}, {btBlend50, 128}, {btGrayOut, 96}};
  for (const Case &c : cases) {
    TBitmap32 dest(4, 1);
    dest.Clear(back);
    DrawBitmap32Blended(dest, c.Blend, source);
    for (int x = 0; x < 4; ++x) {
      const std::uint32_t f = source.Pixel(x, 0);
      std::uint32_t expected;
      if (c.Blend == btGrayOut) {
        // The colour mixed over the background by alpha x 96, then the mean of its channels.
        const std::uint32_t a = 96 * (f >> 24) / 256, b = 256 - a;
        // For the first pixel a = 96 * 255 / 256 = 95 and b = 161. The channels mix to 37, 136 and
        // 93, whose mean is 88, so 0xFF585858 is expected.
        auto mix = [&](int s) { return (((f >> s) & 0xFF) * a + ((back >> s) & 0xFF) * b) / 256; };
        const std::uint32_t grey = a == 0 ? 0 : (mix(16) + mix(8) + mix(0)) / 3;
        // A fully transparent pixel must leave the background in colour, not grey it. Otherwise
        // the multiplication copies the grey byte into all three channels.
        expected = a == 0 ? back : 0xFF000000u | grey * 0x010101u;
      } else {
        expected = BlendMem(f, back, c.Alpha);
      }
      EXPECT_EQ(dest.Pixel(x, 0), expected) << "blend " << c.Blend << " pixel " << x;
    }
    EXPECT_EQ(BlendTypeAlpha(c.Blend), c.Alpha);
  }
  // Half opacity over white of an opaque black pixel.
  TBitmap32 white(1, 1);
  white.Clear(0xFFFFFFFF);
  TBitmap32 black(1, 1);
  black.Clear(0xFF000000);
  DrawBitmap32Blended(white, btBlend50, black);
  // 128 of 255 over white leaves 127; the tolerance of 1 allows for rounding in the blend.
  EXPECT_NEAR(static_cast<int>(white.Pixel(0, 0) & 0xFF), 127, 1);
}

TEST_F(GlyphManagerTest, CacheEntriesAndDefinitionsDrawBlendedOntoTheCanvas) {
  TImageCache cache(P);
  cache.SetImageSize(32, 32);
  const int index = cache.GetImageIndex(GlyphIdOf(u"Send"));
  TBitmap32 canvas(40, 40);
  canvas.Clear(0xFF000000);
  cache.DrawEntry(canvas, 8, 8, btBlend50, index);
  // Glyph pixel (5, 3) lands at (13, 11) because the entry is drawn at (8, 8); 128 is the alpha of
  // btBlend50. Pixel (7, 7) below is just outside the glyph.
  EXPECT_EQ(canvas.Pixel(8 + 5, 8 + 3), BlendMem(PlacePattern(96, 32).Pixel(5, 3), 0xFF000000, 128));
  EXPECT_EQ(canvas.Pixel(7, 7), 0xFF000000u);
  cache.DrawEntry(canvas, 0, 0, btBlend100, index + 1);  // no such entry: nothing
  EXPECT_EQ(canvas.Pixel(0, 0), 0xFF000000u);

  TBitmap32 small(20, 20);
  small.Clear(0xFF000000);
  DrawGlyphDef(small, 2, 2, btBlend100, P.FindGlyphDef(GlyphIdOf(u"Send")), 16, 16);
  // The 16 x 16 version is chosen, so its first pixel is (64, 0) of the strip and not (0, 0).
  EXPECT_EQ(small.Pixel(2, 2), PlacePattern(96, 32).Pixel(64, 0));
  EXPECT_EQ(small.Pixel(1, 1), 0xFF000000u);
  // No expectation follows: a null definition only has to be accepted without a crash.
  DrawGlyphDef(small, 0, 0, btBlend100, nullptr, 16, 16);
}

TEST(GlyphResourcesTest, ASkinFileOfTheWorkingFolderResizesTheMenuCache) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/glyph-skin-XXXXXX";
  // mkdtemp writes the real name over the X's, so tmpl has to be a writable array and names the
  // folder from here on.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path work = fs::path(tmpl) / "work", program = fs::path(tmpl) / "program";
  fs::create_directories(work);
  fs::create_directories(program);
  std::ofstream(work / "pellamskin.xml") << "<skin><sizes><size id=\"MenuIcons\" width=\"20\" height=\"20\"/>"
                                            "</sizes></skin>";
  // A skin in the program's folder comes second: the working folder's wins.
  std::ofstream(program / "pellamskin.xml") << "<skin><sizes><size id=\"MenuIcons\" width=\"24\"/></sizes></skin>";
  // The relative entry sits between the two real folders to show that dropping it does not end the
  // search.
  TGlyphResources r(Utf8ToUtf16(work.string() + ";" + program.string()),
                    Utf8ToUtf16(work.string() + ";relative;" + program.string()));
  r.Load();
  EXPECT_EQ(r.MenuImages().Width(), 20);
  EXPECT_EQ(r.MenuImages().Height(), 20);
  // The working folder still exists but has no skin now, so the search must go on to the program's
  // folder and its width of 24.
  fs::remove(work / "pellamskin.xml");
  TGlyphResources second(u"", Utf8ToUtf16(work.string() + ";" + program.string()));
  second.Load();
  EXPECT_EQ(second.MenuImages().Width(), 24);
  fs::remove_all(tmpl);
}

TEST(GlyphResourcesTest, SearchPathsKeepOnlyAbsoluteFolders) {
  TXMLGlyphParser p;
  p.SetSearchPath(u".;BMPS;/a/b;;../c;/d/BMPS");
  // The empty entry between the two semicolons goes as well, and the folders kept stay in order.
  EXPECT_EQ(p.SearchPath(), u"/a/b;/d/BMPS");
}

}  // namespace
