/*
 * Checks the viewer and editor page rules by feeding tables of inputs to the plain functions and
 * by driving the two working-copy classes through load, edit and store. The profile tests share a
 * fixture that puts one known profile in the configuration database. They then compare three
 * places: the settings shown in the working copy, the program's global settings, and a freshly
 * reopened database. A working copy must leave the global state alone until Store runs, so several
 * tests look at both sides of that call.
 */
#include "config/pref_viewer_pages.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>

#include "config/config_items_test_support.h"
#include "config/other_config_items.h"
#include "config/window_layout.h"
#include "config/config_db.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"

namespace {

// Looks a box up by the text of its control name. ADD_FAILURE records the miss but does not stop
// the test, so the first box is returned merely to give the caller a valid reference.
const TEditorOptionBox &Box(const char *Name) {
  for (const TEditorOptionBox &b : EditorOptionBoxes())
    if (std::string_view(b.Control) == Name) return b;
  ADD_FAILURE() << Name;
  return EditorOptionBoxes().front();
}

// Runs every listed box from three starting option sets and in both check states, so a setter that
// only works on cleared or only on filled bytes is caught.
TEST(PrefEditorOptions, EachBoxFollowsItsBitAndLeavesTheOthers) {
  struct {
    const char *Control;
    int Bit;
  } cases[] = {{"cbAutoIndent", 0},     {"cbBSIndent", 1},         {"cbSmartTab", 2},     {"cbAutowrap", 4},
               {"cbWrapJustify", 5},    {"cbPersistentSel", 7},    {"cbOverwriteSel", 8}, {"cbBriefCaret", 9},
               {"cbPreserveSpaces", 10}, {"cbBlockInsertCaret", 11}, {"cbFreeCaret", 13},  {"cbFindAtCaret", 16},
               {"cbAutoFmt", 22},       {"cbDotDoubleSpace", 24}};
  for (const auto &c : cases) {
    const TEditorOptionBox &b = Box(c.Control);
    // Bit 13, the free caret, is the one box expected to read as checked while its bit is clear.
    const bool inverted = c.Bit == 13;
    EXPECT_EQ(b.Inverted, inverted) << c.Control;
    for (const std::array<std::uint8_t, 4> start :
         {std::array<std::uint8_t, 4>{0, 0, 0, 0}, std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF},
          std::array<std::uint8_t, 4>{0x37, 0x01, 0x01, 0x00}}) {
      for (bool checked : {false, true}) {
        std::array<std::uint8_t, 4> o = start;
        SetEditorOptionChecked(o, b, checked);
        EXPECT_EQ(EditorOptionChecked(o, b), checked) << c.Control;
        // Joins the four bytes with the lowest first, so bit n of the number is bit n % 8 of byte
        // n / 8. The last byte is widened to unsigned first, because 0xFF shifted by 24 does not
        // fit a signed int.
        const std::uint32_t before = start[0] | start[1] << 8 | start[2] << 16 | std::uint32_t(start[3]) << 24;
        const std::uint32_t after = o[0] | o[1] << 8 | o[2] << 16 | std::uint32_t(o[3]) << 24;
        const std::uint32_t mask = 1u << c.Bit;
        EXPECT_EQ(after & ~mask, before & ~mask) << c.Control;  // other bits kept
        // For a normal box, checked means the bit is set. For the inverted one, checked = true
        // gives true != true, so the bit has to be clear.
        EXPECT_EQ((after & mask) != 0, checked != inverted) << c.Control;
      }
    }
  }
  // Free caret is checked while bit 13 is clear.
  EXPECT_TRUE(EditorOptionChecked({0, 0, 0, 0}, Box("cbFreeCaret")));
  // 0x20 is bit 5 of byte 1, and 8 + 5 = 13.
  EXPECT_FALSE(EditorOptionChecked({0, 0x20, 0, 0}, Box("cbFreeCaret")));
}

// Each row gives the expected colour, style, face and size switches of one item. Items 12 and -1
// lie just outside 0 to 11 and must come back with everything off instead of reading past the
// rules.
TEST(PrefViewerItems, EachItemEnablesItsOwnControls) {
  TMsgViewerSettings s = BuiltInViewerSettings();
  struct {
    int Item;
    bool Colour, Style, Face, Size;
  } cases[] = {{0, 1, 1, 1, 1}, {1, 1, 0, 0, 0}, {3, 1, 1, 1, 0},  {4, 1, 1, 0, 0},  {5, 1, 0, 1, 1},
               {6, 0, 0, 1, 1}, {9, 1, 1, 1, 0}, {10, 1, 0, 0, 0}, {11, 1, 0, 0, 0}, {12, 0, 0, 0, 0},
               {-1, 0, 0, 0, 0}};
  for (const auto &c : cases) {
    const TViewerItemControls v = ViewerItemControlsOf(s, c.Item);
    EXPECT_EQ(v.ColourEnabled, c.Colour) << c.Item;
    EXPECT_EQ(v.StyleEnabled, c.Style) << c.Item;
    EXPECT_EQ(v.FaceEnabled, c.Face) << c.Item;
    EXPECT_EQ(v.SizeEnabled, c.Size) << c.Item;
    // A control that is off must also show nothing: an empty face here and a size of -1 below.
    // Enabled controls are not compared with a value.
    if (!c.Face) {
      EXPECT_TRUE(v.Face.empty()) << c.Item;
    }
    if (!c.Size) {
      EXPECT_EQ(v.Size, -1) << c.Item;
    }
  }
  // The background keeps only its colour: no style shows even when one is stored.
  s.Fonts[1].Style = fsBold;
  // The bold style is still stored in the settings; it is the item's rule that keeps it from being
  // shown.
  EXPECT_FALSE(ViewerItemControlsOf(s, 1).Bold);
  // A hyperlink colour of blue is the default colour.
  s.Fonts[4].Color = 0xFF0000;
  EXPECT_TRUE(ViewerItemControlsOf(s, 4).ShowsDefault);
  // Colours are in BGR order, so 0x0000FF is red and no longer matches the blue default.
  s.Fonts[4].Color = 0x0000FF;
  EXPECT_FALSE(ViewerItemControlsOf(s, 4).ShowsDefault);
}

// Class names match in any letter case, and an empty or unknown class falls back to item 0, the
// regular text.
TEST(PrefViewerItems, PreviewClassesChooseItems) {
  struct {
    const char16_t *Class;
    int Item;
  } cases[] = {{u"ADDR", 7}, {u"addr", 7},       {u"ODD", 3},      {u"EVEN", 9}, {u"QODD", 2}, {u"qeven", 8},
               {u"RFCHeader", 5}, {u"rfcheader", 5}, {u"HR", 4}, {u"", 0},     {u"QUOTE", 0}};
  for (const auto &c : cases) EXPECT_EQ(ViewerItemOfClass(c.Class), c.Item);
}

// The last rows show the fallback: QEVEN and ADDR are viewer classes and give the same items, 8
// and 7, as ViewerItemOfClass. A class that is known nowhere gives 0.
TEST(PrefSourceViewer, ClassesChooseItemsByNameThenHashThenViewerClass) {
  struct {
    const char16_t *Class;
    int Item;
  } cases[] = {{u"SrcBackground", 0}, {u"srcheader", 1}, {u"SrcPlainText", 3}, {u"SRCMSGIDLINK", 10},
               {u"SrcLink", 9},       {u"QEVEN", 8},     {u"ADDR", 7},         {u"unknown", 0}};
  for (const auto &c : cases) EXPECT_EQ(SourceItemOfClass(c.Class), c.Item);
  EXPECT_EQ(SourceItemColour(0), -1);
  EXPECT_EQ(SourceItemColour(1), 1);
  EXPECT_EQ(SourceItemColour(10), 10);
  // The background is the last item on the page but the first colour slot, so item 11 maps to 0
  // while items 1 to 10 map to themselves.
  EXPECT_EQ(SourceItemColour(11), 0);
  EXPECT_EQ(std::u16string(SourceItemCaption(11)), u"Background colour");
}

// The two Sans families differ only in their full names and fold into one entry once listed by
// face name. Mono is an exact repeat, and Zed has no face name at all, so its full name stays.
TEST(PrefViewerFonts, TheListIsSortedWithoutRepeatsAndNamesLongFamiliesByTheirFace) {
  const std::vector<TPrefFontFamily> families = {
      {u"Sans [Foundry A]", u"Sans", false}, {u"Mono", u"Mono", true},       {u"Sans [Foundry B]", u"Sans", false},
      {u"Courier Long", u"X", true},         {u"Arial", u"Arial", false},    {u"Mono", u"Mono", true},
      {u"Zed", u"", false},
  };
  const std::vector<TPrefFontEntry> list = ProfileFontList(families);
  // "Courier Long" keeps its full name: a face name of one character does not count.
  EXPECT_EQ(list, (std::vector<TPrefFontEntry>{
                      {u"Arial", false}, {u"Courier Long", true}, {u"Mono", true}, {u"Sans", false}, {u"Zed", false}}));
  EXPECT_EQ(ProfileFontNames(list, true), (std::vector<std::u16string>{u"Courier Long", u"Mono"}));
  EXPECT_EQ(ProfileFontNames(list, false).size(), list.size());
}

// The preview's sample gives every viewer item a class of its own style.
TEST(PrefViewerPreview, TheSampleCarriesTheClassOfEachStyle) {
  const std::vector<TPreviewLine> runs = ViewerPreviewRuns(ViewerPreviewLines(1252));
  std::set<int> items;
  // Collects the item of each run in the sample, counting a run without a class as item 0.
  for (const TPreviewLine &line : runs)
    for (const TPreviewRun &run : line) items.insert(run.Class.empty() ? 0 : ViewerItemOfClass(run.Class));
  // The set must match exactly, so a sample that loses a style, or gains a class for items 1, 6,
  // 10 or 11, fails here.
  EXPECT_EQ(items, (std::set<int>{0, 2, 3, 4, 5, 7, 8, 9}));
  // Indexes 9 and 10 count from the first header line, with the two inserted MIME lines included,
  // so adding or removing a line above the quotation shifts them. One ">" is an odd level and two
  // are an even one, and the prefix is a run apart from its text.
  EXPECT_EQ(runs[9], (TPreviewLine{{u">", u"ODD"}, {u" The first level of a quotation,", u"QODD"}}));
  EXPECT_EQ(runs[10], (TPreviewLine{{u">>", u"EVEN"}, {u" and the second level under it.", u"QEVEN"}}));
}

// 1250 and 1258 are the ends of the accepted range and 1259 is the first value past it. 932 and
// 65001 are real code pages that still fall back to 1251.
TEST(PrefViewerPreview, DeclaresTheAnsiCodePageOrWindows1251) {
  struct {
    int CodePage;
    const char16_t *Name;
  } cases[] = {{932, u"Windows-1251"},  {1250, u"Windows-1250"}, {1252, u"Windows-1252"},
               {1258, u"Windows-1258"}, {1259, u"Windows-1251"}, {65001, u"Windows-1251"}};
  for (const auto &c : cases) {
    EXPECT_EQ(PreviewCharsetName(c.CodePage), c.Name);
    const std::vector<std::u16string> lines = ViewerPreviewLines(c.CodePage);
    const auto blank = std::find(lines.begin(), lines.end(), std::u16string());
    ASSERT_NE(blank, lines.end());
    // Both assertions have to stop the test, because the next checks step two lines back from the
    // blank one and would otherwise read before the start of the list.
    ASSERT_GE(blank - lines.begin(), 2);
    EXPECT_EQ(*(blank - 2), u"MIME-Version: 1.0");
    EXPECT_EQ(*(blank - 1), u"Content-type: text/plain; charset=" + std::u16string(c.Name));
  }
  // Every item the preview shows is there: quotations, a link, a signature.
  const std::vector<std::u16string> lines = ViewerPreviewLines(1252);
  // The signature separator is two hyphens and a space; without the trailing space the line would
  // not match.
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"-- "), lines.end());
  bool link = false, second = false;
  for (const auto &l : lines) {
    link |= l.find(u"https://") != std::u16string::npos;
    // rfind with position 0 can only match at the start, so this asks whether the line begins with
    // a second-level quotation mark.
    second |= l.rfind(u">>", 0) == 0;
  }
  EXPECT_TRUE(link);
  EXPECT_TRUE(second);
}

// Gives each test a database with one stored profile, whose regular text colour 0x123456 differs
// from the built-in one, so a mix-up between the profile and the generic settings shows. The
// window layout is reset before and after, as the tests edit settings shared by the whole process.
class PrefViewerProfilesTest : public ConfigItemsTest {
protected:
  void SetUp() override {
    ConfigItemsTest::SetUp();
    ResetWindowLayout();
    auto p = std::make_unique<TMsgViewerProfile>();
    p->SetNameW(u"Cyrillic");
    TMsgViewerSettings s = BuiltInViewerSettings();
    s.Fonts[0].Color = 0x123456;
    p->SetViewSettings(s);
    // The pointer is only lent: p still owns the profile and frees it when SetUp returns.
    GetConfigDB()->UpdateItem(p.get());
  }
  void TearDown() override {
    ResetWindowLayout();
    ConfigItemsTest::TearDown();
  }
};

// The green edit is made on the profile and must vanish with it. Store answers true because a
// stored profile is removed, and the global colour still being the default shows that the edit did
// not slip into the generic settings.
TEST_F(PrefViewerProfilesTest, DeletingTheCurrentProfileDropsItsEditsAndShowsTheGenericOne) {
  TViewProfilesEdit e;
  e.Load(*GetConfigDB());
  ASSERT_EQ(e.Count(), 1);
  e.ChooseProfile(0);
  EXPECT_EQ(e.ViewSet().Fonts[0].Color, 0x123456u);
  TFontDesc f = e.ViewSet().Fonts[0];
  f.Color = 0x00FF00;
  e.EditItem(0, f);
  e.Delete(0);
  EXPECT_EQ(e.Current(), -1);
  EXPECT_FALSE(e.ViewSetChange());
  EXPECT_EQ(e.ViewSet().Fonts[0].Color, GlobalViewerSettings().Fonts[0].Color);
  EXPECT_TRUE(e.Store(GetConfigDB()));
  EXPECT_EQ(Reopen()->ViewProfileCount(), 0);
  EXPECT_EQ(GlobalViewerSettings().Fonts[0].Color, kClWindowText);
}

TEST_F(PrefViewerProfilesTest, GenericEditsReachTheGlobalSettingsAndNoProfile) {
  TViewProfilesEdit e;
  e.Load(*GetConfigDB());
  TFontDesc f = e.ViewSet().Fonts[4];
  f.Color = 0x0000FF;
  e.EditItem(4, f);
  // False although the global settings do change: the result speaks only of profiles written or
  // removed.
  EXPECT_FALSE(e.Store(GetConfigDB()));
  EXPECT_EQ(GlobalViewerSettings().Fonts[4].Color, 0x0000FFu);
  EXPECT_EQ(ViewSections().MessagePreview[4].Color, 0x0000FF);
  std::unique_ptr<TConfigDB> disk = Reopen();
  ASSERT_EQ(disk->ViewProfileCount(), 1);
  // The stored profile keeps its blue link colour, so the generic edit stayed out of it.
  EXPECT_EQ(disk->GetViewProfile(0)->ViewSettings().Fonts[4].Color, kViewerBlue);
  EXPECT_EQ(disk->GetViewProfile(0)->ViewSettings().Fonts[0].Color, 0x123456u);
}

// The new profile takes the count from 1 to 2 and Delete takes it back to 1. As it never reached
// the database, Store has neither anything to write nor anything to remove.
TEST_F(PrefViewerProfilesTest, ProfileAddedAndDeletedInOneOpeningWritesNothing) {
  TViewProfilesEdit e;
  e.Load(*GetConfigDB());
  auto p = std::make_unique<TMsgViewerProfile>();
  p->SetNameW(u"Passing");
  const int i = e.Add(std::move(p), true);
  EXPECT_EQ(e.Current(), i);
  e.Delete(i);
  EXPECT_EQ(e.Count(), 1);
  EXPECT_FALSE(e.Store(GetConfigDB()));
  EXPECT_EQ(Reopen()->ViewProfileCount(), 1);
}

// ChooseProfile saves the shown edits before it switches, so moving between the generic settings
// and profile 0 keeps both changes without a Store in between.
TEST_F(PrefViewerProfilesTest, ChangingProfilesKeepsEachOnesEdits) {
  TViewProfilesEdit e;
  e.Load(*GetConfigDB());
  TFontDesc f = e.ViewSet().Fonts[7];
  f.Style = fsItalic;
  e.EditItem(7, f);  // the generic profile
  e.ChooseProfile(0);
  f = e.ViewSet().Fonts[2];
  f.Size = 14;
  e.EditItem(2, f);
  e.ChooseProfile(-1);
  EXPECT_EQ(e.ViewSet().Fonts[7].Style, std::uint32_t(fsItalic));
  e.ChooseProfile(0);
  EXPECT_EQ(e.ViewSet().Fonts[2].Size, 14);
  EXPECT_TRUE(e.Store(GetConfigDB()));
  EXPECT_EQ(Reopen()->GetViewProfile(0)->ViewSettings().Fonts[2].Size, 14);
  EXPECT_EQ(GlobalViewerSettings().Fonts[7].Style, std::uint32_t(fsItalic));
}

TEST(PrefHeaderColours, WorkingCopyIsWrittenBackOnlyOnStore) {
  InitializeMHColors();
  ASSERT_NE(HeaderPaneColors(), nullptr);
  // Both panes keep their colours in one container, each from its own base key, so item 2 of the
  // viewer and item 2 of the editor are separate entries.
  HeaderPaneColors()->SetDword(kViewerHeaderColorBase + 2, 0x445566);
  THeaderColorsEdit e;
  e.Load();
  EXPECT_EQ(e.Colour(false, 2), 0x445566u);
  EXPECT_EQ(e.Colour(true, 2), 0x20000000u);
  e.SetColour(true, 2, 0x010203);
  // SetColour has touched only the working copy so far; the shared container changes at Store.
  EXPECT_EQ(HeaderPaneColors()->GetDword(kEditorHeaderColorBase + 2), 0x20000000u);
  e.Store();
  EXPECT_EQ(HeaderPaneColors()->GetDword(kEditorHeaderColorBase + 2), 0x010203u);
  EXPECT_EQ(HeaderPaneColors()->GetDword(kViewerHeaderColorBase + 2), 0x445566u);
  FinalizeMHColors();
}

// Only the part in angle brackets is lower-cased; the display name keeps its capitals.
TEST(PrefHeaderSample, AddressesAreNameAndLowerCasedAddress) {
  EXPECT_EQ(SampleHeaderAddress(u"Anna", u"Miller", u"Example"), u"Anna Miller <anna@miller.example>");
}

using PrefHeaderSampleTest = ConfigItemsTest;

// Only CC gets a header definition with a display name, which must replace the field name as its
// label. The two rows use constant draws to reach the fewest and the most addresses.
TEST_F(PrefHeaderSampleTest, SevenLinesWithTheirLabelsAndCounts) {
  TConfigDB *db = GetConfigDB();
  {
    TRFCHeader h;
    h.SetAStr(TRFCHeader::rhName, "CC");
    h.SetWStr(TRFCHeader::rhDisplayName, u"Copy to");
    db->UpdateItem(&h);
  }
  struct {
    const char *What;
    int Draw;  // what every random draw answers
    int Addresses;
    int Text;
  } cases[] = {{"lowest draws", 0, 1, 2460}, {"highest draws", 99, 5, 2461}};
  for (const auto &c : cases) {
    // The lambda ignores the limit it is given, so 99 can lie above it; five addresses and the
    // second text are still expected.
    const auto lines = HeaderSampleLines(db, [&](int) { return c.Draw; });
    ASSERT_EQ(lines.size(), 7u) << c.What;
    const char *fields[] = {"To", "From", "Reply-to", "CC", "BCC", "Subject", "Comments"};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(lines[i].Field, fields[i]) << c.What;
    EXPECT_EQ(lines[3].Label, u"Copy to");
    // Each sample address holds exactly one "<", so counting them counts the addresses.
    auto addressCount = [](const std::u16string &V) {
      return static_cast<int>(std::count(V.begin(), V.end(), u'<'));
    };
    EXPECT_EQ(addressCount(lines[0].Value), c.Addresses) << c.What;
    EXPECT_EQ(addressCount(lines[1].Value), 1) << c.What;
    EXPECT_EQ(addressCount(lines[2].Value), 1) << c.What;
    EXPECT_EQ(addressCount(lines[3].Value), c.Addresses) << c.What;
    EXPECT_EQ(addressCount(lines[4].Value), c.Addresses) << c.What;
    // The subject is the chosen text with the line's own label filled in, so the expected value is
    // built from that label.
    EXPECT_EQ(lines[5].Value, FormatW(GetLngString(c.Text), {lines[5].Label})) << c.What;
  }
}

}  // namespace

