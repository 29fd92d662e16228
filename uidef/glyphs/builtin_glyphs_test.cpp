// The built-in glyph set as the program carries it: its thirteen sizes, every
// glyph the windows and the table of built-in glyphs name, at each strip's
// size, and a contact sheet of every glyph set, written to the folder the
// test runs in (the build folder) as glyph_contact_sheet.png.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/program_resources.h"
#include "widgets/treeview/draw_helpers.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/glyphs/glyph_test_support.h"

namespace {

// Ids of the named sizes in the skin document. The contact sheet stacks one block of glyphs for
// each, in this order.
const char *const kSets[] = {"MenuIcons", "ToolbarIcons", "Buttons",  "WorkIcons",  "StatusBarIcons",
                             "ListIcons", "Folders",      "Controls", "AddrBook",   "BigIcons",
                             "TrayIcons", "ToolBarIconsSource", "MenuIconsSource"};

// Glyphs that the windows name.
const char16_t *const kNamedByWindows[] = {
    u"AccountNewMsgs", u"FolderClosed", u"FolderOpened", u"NullFolderClosed", u"NullFolderOpened",
    u"UnsentClosed", u"UnsentOpened", u"RecentClosed", u"RecentOpened", u"RecentOutboxClosed",
    u"RecentOutboxOpened", u"GreyRuleClosed", u"GreyRuleOpened", u"BlueRuleClosed", u"BlueRuleOpened",
    u"Trash", u"UnemptyTrash", u"UnreadTrash", u"UnreadSubfolders", u"ImapTrash", u"ImapFlag",
    u"HighPriority", u"NormalPriority", u"LowPriority", u"RedCross", u"Plain", u"OTFE", u"acMale", u"acFemale",
    u"mlvSortAsc", u"mlvSortDesc", u"imgvNext", u"imgvPrev", u"imgvRotateCW", u"imgvRotateCCW", u"imgvTurnCW",
    u"imgvTurnCCW", u"bPrint", u"bPrintSetup", u"bPageSetup", u"ovrChat", u"ovrInboxSign", u"ovrJunkFlag",
    u"ovrOutboxDraft", u"ovrOutboxSign", u"ovrSentSign", u"pgpKey", u"pgpKeyPair", u"pgpDisabledKey",
    u"pgpRevokedKey", u"pgpRevokedKeyPair", u"pgpUID", u"pgpValidUID", u"pgpInvalidUID", u"pgpValidKey",
    u"pgpSignature", u"pgpRevokedSignature", u"CertSmallNormal", u"CertSmallWarning", u"CertSmallError",
    u"CertUnknown", u"CertWithPrivateKey", u"Account",
};

class BuiltInGlyphs : public ::testing::Test {
protected:
  void SetUp() override {
    // Skipping here also keeps the test body from running, which matters because Manager()
    // dereferences a pointer that is null until Load.
    if (!FindProgramResource(u"PELLAMSKIN_XML"))
      GTEST_SKIP() << "the program was built without its glyphs (python3-pil, librsvg2-bin, breeze-icon-theme)";
    R.Load();
  }
  TGlyphResources R{u"", u""};
};

TEST_F(BuiltInGlyphs, EveryNamedGlyphResolvesAtEveryStripSize) {
  // The fallback of (0, 0) makes a missing size visible; the manager's own fallback of 16 x 16
  // would hide it.
  for (const char *set : kSets) EXPECT_NE(R.Glyphs().GetNamedSize(set, {0, 0}).Width, 0) << set;
  EXPECT_EQ(R.Glyphs().GetNamedSize("ListIcons", {0, 0}), (TGlyphSize{20, 16}));
  EXPECT_EQ(R.Glyphs().GetNamedSize("AddrBook", {0, 0}), (TGlyphSize{20, 20}));

  std::vector<std::u16string> names(std::begin(kNamedByWindows), std::end(kNamedByWindows));
  // The name is the text before the first tab. A line without a tab is taken whole, since find
  // then gives npos and substr runs to the end.
  std::ifstream table(PELLAM_SOURCE_DIR "/scripts/glyph-table.tsv");
  for (std::string line; std::getline(table, line);)
    if (!line.empty() && line[0] != '#') names.push_back(Utf8ToUtf16(line.substr(0, line.find('\t'))));
  // A table that could not be opened yields no lines and no error, so the list must have grown
  // beyond the names above.
  ASSERT_GT(names.size(), std::size(kNamedByWindows));
  for (const std::u16string &name : names)
    for (const TGlyphSize size : {TGlyphSize{16, 16}, TGlyphSize{20, 16}, TGlyphSize{32, 32}}) {
      const TGlyphVersion *v = FindGlyphOfSize(GlyphIdOf(name), size.Width, size.Height, R.Glyphs());
      ASSERT_NE(v, nullptr) << Utf16ToUtf8(name);
      // Finding a version is not enough: its rectangle must have exactly the size asked for, or a
      // strip would get a glyph of the wrong size.
      EXPECT_EQ(v->SrcRect.Width(), size.Width) << Utf16ToUtf8(name);
      EXPECT_EQ(v->SrcRect.Height(), size.Height) << Utf16ToUtf8(name);
    }
  // The check boxes of the tree/list control.
  TImageCache &controls = R.Manager().GetNamedGlyphSet("Controls");
  EXPECT_GE(controls.GetImageIndex(kCheckBoxGlyphOff), 0);
  EXPECT_GE(controls.GetImageIndex(kCheckBoxGlyphOn), 0);
  // Asked through the resources, which put the glyph into the toolbar cache and answer with the
  // menu cache's index. The loop above went to the parser and filled neither cache, so the toolbar
  // count below is 1.
  EXPECT_GE(R.GetImageIndex(GlyphIdOf(u"bPrint")), 0);
  EXPECT_EQ(R.ToolbarImages().Images().Count(), 1) << "the toolbar cache took the glyph too";
}

TEST_F(BuiltInGlyphs, AContactSheetShowsEveryGlyphSet) {
  const int count = R.Glyphs().GetGlyphDefCount();
  ASSERT_GT(count, 0);
  const int columns = 32, gap = 2;
  int height = 0;
  for (const char *set : kSets) {
    // The same 16 x 16 fallback as in GetNamedGlyphSet, so the height reserved here matches the
    // cache that is drawn later.
    const TGlyphSize s = R.Glyphs().GetNamedSize(set, {16, 16});
    // The division rounds up to whole rows. With 33 glyphs and a set 16 high, that is 2 rows of 18
    // pixels plus 6 between blocks, 42 in all.
    height += ((count + columns - 1) / columns) * (s.Height + gap) + gap * 3;
  }
  // The width allows for cells of 32 pixels: 32 * 34 + 2 = 1090. Narrower sets leave the right
  // side white.
  TBitmap32 sheet(columns * (32 + gap) + gap, height);
  sheet.Clear(0xFFFFFFFFu);
  int top = gap;
  for (const char *set : kSets) {
    TImageCache &cache = R.Manager().GetNamedGlyphSet(set);
    for (int i = 0; i < count; ++i) {
      // Asking for the index is what brings the glyph into the cache, so a definition without an
      // image at this size fails here with its set and number.
      const int index = cache.GetImageIndex(R.Glyphs().GetGlyphId(i));
      ASSERT_GE(index, 0) << set << " glyph " << i;
      // Glyph 35 goes to column 3 of row 1; in a set of 20 x 16 that is x = 2 + 3 * 22 = 68 and y
      // = top + 18.
      cache.Images().DrawOnCanvas(sheet, gap + (i % columns) * (cache.Width() + gap),
                                  top + (i / columns) * (cache.Height() + gap), index, true, 255);
    }
    // Must advance by the sum used for the height. The start at 2 instead of 0 is taken up by the
    // spare 6 pixels under the last block.
    top += ((count + columns - 1) / columns) * (cache.Height() + gap) + gap * 3;
  }
  const std::string png = glyphtest::EncodePng(sheet);
  ASSERT_FALSE(png.empty());
  // Kept for a look beside the test binary, in the build folder: neither in
  // the sources nor left in the system's temporary folder.
  std::ofstream(GetProgramDir() + "glyph_contact_sheet.png", std::ios::binary) << png;
}

}  // namespace
