/*
 * Exercises the colour-group list, its file round trip, the looks derived from a group, and the
 * two services built on the list: the preferences page and the colour menu. The current groups are
 * process-wide state, so tests that touch them run on a fixture that rebuilds the list around each
 * test, while the looks tests construct groups of their own. File tests write a data file into the
 * working directory in encrypted form, load it and mostly check groups by index, so the order of
 * the sections in that data matters.
 */
#include "search/colours/colour_groups.h"

#include "search/colours/colour_group_services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "config/settings_test_support.h"
#include "foundation/canvas.h"
#include "foundation/messages.h"
#include "platform/utf.h"
#include "tests/support/recording_canvas.h"
#include "widgets/treeview/draw_helpers.h"

namespace {

// Opened in binary so the bytes reach the loader unchanged, including handles in the ANSI code
// page. A file that can't be opened yields an empty string, so a wrong name shows up only in the
// expectations that follow.
std::string Fixture(const char *Name) {
  std::ifstream in(std::string(PELLAM_TESTDATA_DIR) + "/colours/" + Name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts each test with a list that holds the default group alone. The base class is set up first
// and torn down last, so the groups come and go while its settings environment exists.
class ColourGroupsTest : public SettingsSectionsTest {
protected:
  void SetUp() override {
    SettingsSectionsTest::SetUp();
    // InitColorGroups does nothing when a list already exists, so groups left over from elsewhere
    // have to be freed first.
    FinalizeColorGroups();
    InitColorGroups();
  }
  void TearDown() override {
    FinalizeColorGroups();
    // FinalizeColorGroups forgets the base font's name but not its size, so a size set or loaded
    // by a test would otherwise carry over into the next one.
    SetMsgListFontSize(0);
    SettingsSectionsTest::TearDown();
  }
  std::u16string ColoursFile() const { return WorkDir() + u"COLORS.ENI"; }
  // Loading without a file name replaces the groups from the working directory's file; passing a
  // name would merge instead.
  void LoadFixture(const char *Name) {
    PutEncryptedIni(ColoursFile(), Fixture(Name));
    LoadColorGroups();
  }
};

TEST_F(ColourGroupsTest, TheFileLoadsSavesAndMergesItsGroups) {
  // The current default group's own look survives a file that has none.
  DefaultColorGroup().SetColor(cgiNormal, 0x00445566u);
  LoadFixture("colours_cases.ini");
  // This reference and the group pointers found through it are used only up to the
  // FinalizeColorGroups call below, which frees the groups. After that the list is fetched again.
  const TColorGroupList &l = CurrentColorGroups();
  // The default group first, then Work, Unnamed, Rows and Büro: the twin WORK is skipped.
  ASSERT_EQ(l.Count(), 5);
  EXPECT_EQ(l.GetItem(0)->RawHandle(), u"<>");
  EXPECT_EQ(l.GetItem(0)->StoredColor(cgiNormal), 0x00445566u);
  EXPECT_EQ(GetMsgListFontName(), u"Verdana");
  EXPECT_EQ(GetMsgListFontSize(), 11);

  // The handle is stored as "Work", but ids hash the upper-cased handle, so "WORK" finds the same
  // group. That equality is also what makes the twin a duplicate.
  const TColorGroup *work = l.FindItem(ColorGroupID(u"WORK"));
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(l.IndexOf(work), 1);
  EXPECT_EQ(work->RawHandle(), u"Work");
  EXPECT_EQ(work->StoredColor(cgiNormal), 0x000000FFu);
  // FFFFFFFF and a missing key both read as the default marker.
  EXPECT_EQ(work->StoredBkColor(cgiNormal), kCGDefaultColor);
  EXPECT_EQ(work->StoredBkColor(cgiUnread), kCGDefaultColor);
  EXPECT_EQ(work->StoredColor(cgiUnread), 0x00112233u);
  EXPECT_EQ(work->GetStyle(cgiNormal), 2);
  EXPECT_EQ(work->GetStyle(cgiSelUnread), 3);

  const TColorGroup *unnamed = l.GetItem(2);
  EXPECT_EQ(unnamed->RawHandle(), u"Unnamed");
  EXPECT_EQ(unnamed->RawName(), u"");
  EXPECT_EQ(unnamed->Name(), u"<Generic Group>");

  const TColorGroup *rows = l.GetItem(3);
  EXPECT_EQ(rows->SummaryRows(), 5u);
  EXPECT_TRUE(rows->ChangeFont());
  EXPECT_EQ(rows->FontName(), u"Serif");
  EXPECT_TRUE(rows->Row(0).ChangeFont);
  EXPECT_EQ(rows->Row(0).FontName, u"Mono");
  EXPECT_TRUE(rows->Row(1).ChangeSize);
  EXPECT_EQ(rows->Row(1).SizePercent, 150);
  EXPECT_EQ(rows->Row(2).Style, 2);
  EXPECT_EQ(rows->Row(2).StyleMask, 3);
  // Mask 3 makes the row decide bold and italic: the list's bold is dropped and the row's style 2
  // puts italic in. Underline lies outside the mask and passes through.
  EXPECT_EQ(rows->GetSCFontStyle(2, cfsBold | cfsUnderline), std::uint32_t(cfsItalic | cfsUnderline));

  // A section named with the ANSI form of the handle loads; its ids are both forms'.
  const TColorGroup *buero = l.GetItem(4);
  EXPECT_EQ(buero->RawHandle(), u"B\u00FCro");
  EXPECT_EQ(buero->StoredColor(cgiNormal), 0x00ABCDEFu);
  EXPECT_EQ(buero->AnsiID(), ColorGroupAnsiID(u"b\u00FCro"));
  EXPECT_EQ(l.FindItem(buero->AnsiID()), buero);
  // The umlaut is encoded as different bytes in UTF-8 and in the ANSI code page, so the two hashes
  // differ. FindItem has to accept either one.
  EXPECT_NE(buero->AnsiID(), buero->ID());

  // Saved and loaded again: the unnamed group carries the placeholder as its name.
  SaveColorGroups();
  const std::string saved = ReadEncrypted(ColoursFile());
  EXPECT_NE(saved.find("Background Color=FFFFFFFF"), std::string::npos);
  // Emptying the list first ensures that the values checked next come from the saved file and not
  // from the live groups.
  FinalizeColorGroups();
  LoadColorGroups();
  ASSERT_EQ(CurrentColorGroups().Count(), 5);
  EXPECT_EQ(CurrentColorGroups().GetItem(2)->RawName(), u"<Generic Group>");
  EXPECT_EQ(CurrentColorGroups().GetItem(1)->StoredBkColor(cgiNormal), kCGDefaultColor);
  EXPECT_EQ(CurrentColorGroups().GetItem(4)->RawHandle(), u"B\u00FCro");

  // Merging a restored file appends the new group only; Work keeps its settings.
  const std::u16string backup = WorkDir() + u"restored.eni";
  PutEncryptedIni(backup, Fixture("colours_merge.ini"));
  LoadColorGroups(backup);
  ASSERT_EQ(CurrentColorGroups().Count(), 6);
  EXPECT_EQ(CurrentColorGroups().GetItem(1)->Name(), u"Work");
  EXPECT_EQ(CurrentColorGroups().GetItem(1)->StoredColor(cgiNormal), 0x000000FFu);
  EXPECT_EQ(CurrentColorGroups().GetItem(5)->RawHandle(), u"Home");
  EXPECT_EQ(GetMsgListFontName(), u"Verdana");
}

// The loader must stop at the sections present: the default group plus three from the file gives
// 4.
TEST_F(ColourGroupsTest, AHugeCountReadsNoFurtherThanTheFileHolds) {
  LoadFixture("colours_huge_count.ini");
  const TColorGroupList &l = CurrentColorGroups();
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l.GetItem(1)->RawHandle(), u"One");
  EXPECT_EQ(l.GetItem(3)->RawHandle(), u"Three");
}

TEST_F(ColourGroupsTest, AMissingFileLeavesTheDefaultGroupAlone) {
  // The changed name would be lost if a failed load reset the default group.
  DefaultColorGroup().SetName(u"Mine");
  LoadColorGroups();
  ASSERT_EQ(CurrentColorGroups().Count(), 1);
  EXPECT_EQ(DefaultColorGroup().Name(), u"Mine");
}

TEST(ColourGroupLooksTest, UnreadSummaryColoursAndTheirSelectedMix) {
  // Fixing both system colours makes the mix independent of the machine's theme. The low byte of a
  // system colour constant is its index.
  SetSystemColor(clHighlightText & 0xFF, 0x00FFFFFFu);
  SetSystemColor(clHotLight & 0xFF, 0x00CC6600u);
  TColorGroup g;
  EXPECT_EQ(g.GetSCIColor(cgiUnread), clHotLight);
  // 70 % of the selected text (white) and 30 % of the hot-light colour, each channel rounded.
  EXPECT_EQ(ColorToRGB(g.GetSCIColor(cgiSelUnread)), 0x00F0D1B2u);
  // A stored unread summary colour goes into the mix instead.
  g.SetSCIColor(cgiUnread, 0x00000000u);
  // Zero is black, a real stored colour; only the default marker means unset.
  EXPECT_EQ(ColorToRGB(g.GetSCIColor(cgiSelUnread)), MixColors(0x00FFFFFFu, 0, 0.3));
  EXPECT_EQ(ColorToRGB(g.GetSCIColor(cgiSelUnread)), 0x00B2B2B2u);  // 178.5 rounds to even
}

TEST(ColourGroupLooksTest, SummaryRowsFontsAndHeights) {
  TColorGroup g;
  g.SetSummaryRows(0);
  EXPECT_EQ(g.SummaryRows(), 1u);
  g.SetSummaryRows(500);
  EXPECT_EQ(g.SummaryRows(), 200u);

  const TCanvasFont list{u"List", 10, 0, clWindowText};
  g.SetChangeFontSize(true);
  // The size is a percentage of the list's. 20 percent of 10 would be 2 points, yet the list's 10
  // is expected; 150 percent gives 15.
  g.SetFontSize(20);
  EXPECT_EQ(g.GroupFont(list).Size, 10);
  g.SetFontSize(150);
  EXPECT_EQ(g.GroupFont(list).Size, 15);

  // Heights of the address-info, subject and summary fonts, then the expected entry height. With
  // five summary lines the first case has 13 + 13 + 5 * 12 = 86 of text, and gaps make up the
  // other 18. The second has only 7 of text and ends at the minimum of 32.
  struct TCase {
    int A, S, M, Want;
  };
  for (const TCase &c : {TCase{13, 13, 12, 104}, TCase{1, 1, 1, 32}}) {
    TFixedTextMeasurer m;
    m.HeightAscentByFont = {{u"A", {c.A, 1}}, {u"S", {c.S, 1}}, {u"M", {c.M, 1}}};
    TColorGroup r;
    const char16_t *names[3] = {u"A", u"S", u"M"};
    for (int i = 0; i < 3; ++i) {
      r.Row(i).ChangeFont = true;
      r.Row(i).FontName = names[i];
    }
    r.SetSummaryRows(5);
    EXPECT_EQ(r.GetSummaryHeight(list, m), c.Want);
    // A row's font is built by measuring, so this is non-null only after GetSummaryHeight.
    ASSERT_NE(r.GetSCFont(0), nullptr);
    EXPECT_EQ(r.GetSCFont(0)->Name, u"A");
    // Cached: a changed measurer is not asked again until ResetData.
    m.HeightAscentByFont.clear();
    EXPECT_EQ(r.GetSummaryHeight(list, m), c.Want);
    r.ResetData();
    // ResetData destroys the built fonts, so a pointer obtained from GetSCFont must not be kept
    // across it.
    EXPECT_EQ(r.GetSCFont(0), nullptr);
  }
}

TEST_F(ColourGroupsTest, LookupsByIdAndIndex) {
  LoadFixture("colours_merge.ini");  // default, Work, Home
  const std::uint32_t work = ColorGroupID(u"Work"), home = ColorGroupID(u"Home"), unknown = 12345;
  // The 64-bit fields hold both signed indexes and full 32-bit ids without changing their value.
  struct TCase {
    const char *What;
    std::int64_t Got, Want;
  };
  // An absent id and the default group both give index 0 here; ItemIndex tells them apart by
  // returning -1.
  const TCase cases[] = {
      {"FindColorGroupOrDefault(Work)", CurrentColorGroups().IndexOf(&FindColorGroupOrDefault(work)), 1},
      {"FindColorGroupOrDefault(unknown)", CurrentColorGroups().IndexOf(&FindColorGroupOrDefault(unknown)), 0},
      {"ColorGroupIndexOf(Home)", ColorGroupIndexOf(home), 2},
      {"ColorGroupIndexOf(unknown)", ColorGroupIndexOf(unknown), 0},
      {"ColorGroupIDAt(1)", ColorGroupIDAt(1), work},
      {"ColorGroupIDAt(-1)", ColorGroupIDAt(-1), 0},
      {"ColorGroupIDAt(3)", ColorGroupIDAt(3), 0},
      {"CompareColorGroupIDs(Work, Work)", CompareColorGroupIDs(work, work), 0},
      {"CompareColorGroupIDs(0, Work)", CompareColorGroupIDs(0, work), -1},
      {"CompareColorGroupIDs(Home, 0)", CompareColorGroupIDs(home, 0), 1},
      {"CompareColorGroupIDs(Work, Home)", CompareColorGroupIDs(work, home), -1},
      {"CompareColorGroupIDs(Home, Work)", CompareColorGroupIDs(home, work), 1},
      {"CompareColorGroupIDs(unknown, 777)", CompareColorGroupIDs(unknown, 777), 0},
  };
  for (const TCase &c : cases) EXPECT_EQ(c.Got, c.Want) << c.What;
}

// The preferences' page edits a view of the groups: what it changed is
// stored, what it left keeps its default markers, a new group joins with
// its handle, and the list is saved.
TEST_F(ColourGroupsTest, ThePreferencesStoreWhatTheyChanged) {
  LoadFixture("colours_merge.ini");  // default, Work, Home
  std::vector<TPrefColourGroup> page = PrefColourGroups();
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[1].Name, u"Work from the backup");
  EXPECT_EQ(page[1].Id, ColorGroupID(u"Work"));
  // Only the name changes. The id comes from the handle, so the entry still belongs to Work.
  page[1].Name = u"Office";
  page[1].FocusedBack = 0x00123456u;
  TPrefColourGroup fresh;
  fresh.Name = u"Later";
  fresh.Handle = u"Later";
  fresh.Id = ColorGroupID(u"Later");
  page.push_back(fresh);
  // The new entry was appended at index 3, so index 2 is still Home.
  page.erase(page.begin() + 2);  // Home goes
  StorePrefColourGroups(page);

  // Reloading from the file proves that storing the page also saved it.
  FinalizeColorGroups();
  LoadColorGroups();
  const TColorGroupList &l = CurrentColorGroups();
  ASSERT_EQ(l.Count(), 3);
  const TColorGroup *office = l.GetItem(1);
  EXPECT_EQ(office->RawHandle(), u"Work");
  EXPECT_EQ(office->Name(), u"Office");
  EXPECT_EQ(office->StoredBkColor(cgiSelected), 0x00123456u);
  // An untouched colour must come back as the marker; storing the resolved colour would stop the
  // group from following the state's default.
  EXPECT_EQ(office->StoredColor(cgiSelected), kCGDefaultColor);
  EXPECT_EQ(office->StoredBkColor(cgiNormal), kCGDefaultColor);
  EXPECT_EQ(l.GetItem(2)->RawHandle(), u"Later");
  EXPECT_EQ(l.ItemIndex(ColorGroupID(u"Home")), -1);
  EXPECT_EQ(l.GetItem(0)->RawHandle(), u"<>");
}

}  // namespace

namespace {

TEST_F(ColourGroupsTest, TheColourMenuStartsWithTheGenericGroupAndShowsEachGroupsLooks) {
  SetMsgListFontSize(10);
  auto hot = std::make_unique<TColorGroup>();
  hot->SetName(u"Hot");
  hot->SetChangeFont(true);
  hot->SetFontName(u"Serif");
  hot->SetChangeFontSize(true);
  hot->SetFontSize(150);
  hot->SetColor(cgiNormal, 0x000000FFu);
  hot->SetBkColor(cgiNormal, 0x0000FFFFu);
  hot->SetStyle(cgiNormal, 1);
  auto plain = std::make_unique<TColorGroup>();
  plain->SetName(u"Plain");
  plain->SetBkColor(cgiNormal, clWindow);
  // Add takes ownership and leaves the local pointer empty, so the checks below reach the group
  // through the list.
  CurrentColorGroups().Add(std::move(hot));
  CurrentColorGroups().Add(std::move(plain));
  const std::vector<TColourGroupMenuEntry> e = ColourGroupMenuEntries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].Name, GetLngString(910));
  // The generic entry carries 0 rather than the id hashed from the default group's handle.
  EXPECT_EQ(e[0].Value, 0);
  EXPECT_EQ(e[1].Name, u"Hot");
  EXPECT_EQ(e[1].Value, static_cast<std::intptr_t>(CurrentColorGroups().GetID(1)));
  EXPECT_TRUE(e[1].ChangesFont);
  EXPECT_EQ(e[1].FontName, u"Serif");
  // 150 percent of the base size 10 set above.
  EXPECT_EQ(e[1].FontSize, 15);
  EXPECT_EQ(e[1].FontStyle, 1u);
  EXPECT_EQ(e[1].TextColour, 0x000000FFu);
  EXPECT_EQ(e[1].BackColour, 0x0000FFFFu);
  // A group that keeps the list's font and has the window's background changes neither.
  EXPECT_FALSE(e[2].ChangesFont);
  // Zero goes with ChangesFont being false: the entry has no size of its own.
  EXPECT_EQ(e[2].FontSize, 0);
  EXPECT_EQ(e[2].BackColour, kNoMenuColour);
}

}  // namespace
