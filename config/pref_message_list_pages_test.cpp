/*
 * Exercises the rules behind the message-list pages: proposed names, colour-group handles and
 * looks, renaming a view mode, tag marks, tag colours and fonts, and the tag editor loop. The name
 * and colour-group cases are plain tables of input and expected result. The tests on the
 * ConfigItemsTest fixture change the database from GetConfigDB and then read through a second one
 * from Reopen, so a change that stayed in memory would fail them. The tag editor is replaced by a
 * scripted TTagEditorServices that also records what it was told.
 */
#include "config/pref_message_list_pages.h"

#include <gtest/gtest.h>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/config_items_test_support.h"
#include "config/pref_general_pages.h"
#include "foundation/name_hashes.h"

namespace {

// The view mode name depends on the count alone, so 4 gives ViewMode5. The tab name looks for the
// first gap: with 1, 2 and 4 taken it is Tab 3, and with only Tab 2 taken it is Tab 1. The
// comparison is case-sensitive, so "tab 1" does not occupy "Tab 1".
TEST(PrefMessageListNames, NewViewModesAndTabsGetTheNextFreeName) {
  EXPECT_EQ(NewViewModeName(4), u"ViewMode5");
  EXPECT_EQ(NewViewModeName(0), u"ViewMode1");
  struct {
    std::vector<std::u16string> Lines;
    const char16_t *Name;
  } cases[] = {{{}, u"Tab 1"},
               {{u"< Information >", u"Tab 1"}, u"Tab 2"},
               {{u"Tab 2"}, u"Tab 1"},
               {{u"Tab 1", u"Tab 2", u"Tab 4"}, u"Tab 3"},
               {{u"tab 1"}, u"Tab 1"}};
  for (const auto &c : cases) EXPECT_EQ(NewTabName(c.Lines), c.Name);
}

// A handle of blanks counts as empty (915). The identifier ignores case and outer blanks, so "
// Work " collides with the CRC-32 of "WORK" and gives 913, while the unrelated identifiers 1 and 2
// leave "work" acceptable.
TEST(PrefColourGroups, HandlesThatAreEmptyZeroOrTakenAreRefused) {
  std::uint32_t id = 0;
  const std::uint32_t work = Crc32OfAnsi("WORK");
  struct {
    const char16_t *Handle;
    std::vector<std::uint32_t> Others;
    int Message;
  } cases[] = {{u"", {}, 915},          {u"  \t", {}, 915},           {u"work", {work}, 913},
               {u" Work ", {work}, 913}, {u"work", {1, 2}, 0},        {u"Home", {work}, 0}};
  for (const auto &c : cases) EXPECT_EQ(CheckColourGroupHandle(c.Handle, c.Others, id), c.Message);
  // Checked once more on its own because the loop leaves the identifier of its last accepted
  // handle, "Home", in id.
  ASSERT_EQ(CheckColourGroupHandle(u"work", {}, id), 0);
  EXPECT_EQ(id, work);
  EXPECT_FALSE(CanDeleteColourGroup(0));
  EXPECT_TRUE(CanDeleteColourGroup(1));
}

using PrefViewModesTest = ConfigItemsTest;

// Focus matters only for a selected line: an unselected one has state 0 and the plain look either
// way. The heights cover both sides of the limit: 14 gives the fixed 17, 15 gives 15 + 2 = 17 as
// well, and 16 is the first to grow, to 18.
TEST(PrefColourGroups, EachLineStateHasTheGroupsOwnLookAndTheLineHeightFollowsTheFont) {
  TPrefColourGroup g;
  g.TextColour = 1, g.BackColour = 2, g.Style = 4;
  g.FocusedText = 11, g.FocusedBack = 12, g.FocusedStyle = 1;
  g.SelectedText = 21, g.SelectedBack = 22, g.SelectedStyle = 2;
  const struct {
    bool Selected, Focused;
    int State;
    TColourGroupLook Look;
  } cases[] = {{false, false, 0, {1, 2, 4}},
               {false, true, 0, {1, 2, 4}},
               {true, true, 2, {11, 12, 1}},
               {true, false, 4, {21, 22, 2}}};
  for (const auto &c : cases) {
    const int state = ColourGroupLineState(c.Selected, c.Focused);
    EXPECT_EQ(state, c.State) << c.Selected << c.Focused;
    EXPECT_EQ(ColourGroupLook(g, state), c.Look) << state;
  }
  const std::pair<int, int> heights[] = {{10, 17}, {14, 17}, {15, 17}, {16, 18}, {30, 32}};
  for (const auto &[text, line] : heights)
    EXPECT_EQ(ColourGroupLineHeight(text), line) << text;
}

TEST_F(PrefViewModesTest, ARenamedViewModeIsInTheStoreAtOnce) {
  TConfigDB *db = GetConfigDB();
  std::unique_ptr<TViewMode> vm = db->GetNewViewMode();
  vm->SetName(u"Reading");
  // The rename has to act on the item UpdateItem returns, which is the database's own, not on the
  // vm it was made from.
  TViewMode *stored = static_cast<TViewMode *>(db->UpdateItem(vm.get()));
  ASSERT_NE(stored, nullptr);
  ASSERT_TRUE(RenameViewModeInPlace(*db, *stored, u"Reading closely"));
  bool found = false;
  // Reopened only after the rename, with no further store call in between, which proves that
  // RenameViewModeInPlace writes by itself.
  std::unique_ptr<TConfigDB> disk = Reopen();
  std::vector<TViewMode *> modes;
  disk->GetViewModeList(modes, false);
  for (TViewMode *m : modes) found |= m->Name() == u"Reading closely";
  EXPECT_TRUE(found);

  // The unique identifier "-1" alone makes this the generic view mode; the refused rename must
  // also leave its name as it was.
  TViewMode generic;
  generic.SetAStr(TViewMode::vmUniqueID, "-1");
  EXPECT_FALSE(RenameViewModeInPlace(*db, generic, u"Other"));
  EXPECT_EQ(generic.Name(), u"<Generic View Mode>");
}

using PrefTagsTest = ConfigItemsTest;

// Marking a tag that has no label yet creates one under the tag's name, as the reopened database
// shows. The lookup ignores case ("music" finds "Music"), other tags stay unmarked, and taking the
// mark away must reach the store too.
TEST_F(PrefTagsTest, IgnoredMarkSurvivesARestart) {
  TConfigDB *db = GetConfigDB();
  EXPECT_FALSE(TagIgnored(*db, u"Music"));
  SetTagIgnored(*db, u"Music", true);
  EXPECT_TRUE(TagIgnored(*db, u"Music"));
  {
    std::unique_ptr<TConfigDB> disk = Reopen();
    EXPECT_TRUE(TagIgnored(*disk, u"music"));
    EXPECT_FALSE(TagIgnored(*disk, u"Friends"));
    ASSERT_NE(disk->GetTagLabel(u"Music"), nullptr);
    EXPECT_EQ(disk->GetTagLabel(u"Music")->Name(), u"Music");
  }
  SetTagIgnored(*db, u"Music", false);
  EXPECT_FALSE(TagIgnored(*Reopen(), u"Music"));
}

// A font equal to the list font in name, size and style is treated like no font: the result is 0
// and none is read back. A difference in just one of the three is enough for kMLUpdateTagFont, and
// then the same font must come back. The four colours are written in every case.
TEST_F(PrefTagsTest, TagFontIsItsOwnOnlyWhenItDiffersFromTheListFont) {
  const TPrefTagFont list{u"Sans", 9, 0};
  struct {
    const char *What;
    std::optional<TPrefTagFont> Font;
    std::uint32_t Bits;
  } cases[] = {{"no tag font", std::nullopt, 0},
               {"the list font", list, 0},
               {"another name", TPrefTagFont{u"Serif", 9, 0}, kMLUpdateTagFont},
               {"another size", TPrefTagFont{u"Sans", 11, 0}, kMLUpdateTagFont},
               {"another style", TPrefTagFont{u"Sans", 9, 1}, kMLUpdateTagFont}};
  for (const auto &c : cases) {
    TConfigDB *db = GetConfigDB();
    TPrefTagColours colours{0x102030, 0x405060, 0x708090, 0xA0B0C0, c.Font};
    EXPECT_EQ(StoreTagColours(*db->TagColors(), colours, list), c.Bits) << c.What;
    const TPrefTagColours back = LoadTagColours(*Reopen()->TagColors());
    EXPECT_EQ(back.Primary, 0x102030u) << c.What;
    EXPECT_EQ(back.Secondary, 0x405060u) << c.What;
    EXPECT_EQ(back.PrimaryText, 0x708090u) << c.What;
    EXPECT_EQ(back.SecondaryText, 0xA0B0C0u) << c.What;
    // Bits doubles as the expectation here: nonzero means the font was stored as the tags' own.
    EXPECT_EQ(back.Font, c.Bits ? c.Font : std::nullopt) << c.What;
  }
}

// Plays the tag editor from a script and logs the calls EditTagLabel makes. The fixed colour it
// sets lets a test recognise in the store a label that went through the editor.
class TTagEditorServices : public TPrefPageServices {
public:
  // Each answer: the name the editor returns (nullopt: Cancel).
  std::vector<std::optional<std::u16string>> Answers;
  std::vector<bool> ReadOnly;
  std::vector<std::u16string> Registered;
  int Changes = 0;
  bool EditTag(TTagLabel &Label, bool NameReadOnly) override {
    ReadOnly.push_back(NameReadOnly);
    // ReadOnly has just grown by one, so its size less one is the index of this call's answer.
    // Running out of answers counts as Cancel, which also ends the repeat after blank names.
    if (ReadOnly.size() > Answers.size() || !Answers[ReadOnly.size() - 1]) return false;
    // A read-only name is left alone, whatever the script holds.
    if (!NameReadOnly) Label.SetName(*Answers[ReadOnly.size() - 1]);
    Label.SetColor(0x123456);
    return true;
  }
  void TagSettingsChanged() override { ++Changes; }
  void RegisterTag(const std::u16string &Name) override { Registered.push_back(Name); }
};

// The blocks share one database and build on each other: the first stores "Travel", which the
// second then finds as "travel" and edits as an existing label. Each block has its own services
// object, so the recorded calls start from nothing.
TEST_F(PrefTagsTest, NewAndEditedTagsAreStoredAtOnce) {
  TConfigDB *db = GetConfigDB();
  {
    // A blank name shows the editor again; the trimmed name is kept.
    TTagEditorServices s;
    s.Answers = {u"  ", u" Travel "};
    EXPECT_EQ(EditTagLabel(*db, u"", s), std::optional<std::u16string>(u"Travel"));
    // Two entries mean the editor was shown twice; the registration and the settings change still
    // happen once, after the accepted name.
    EXPECT_EQ(s.ReadOnly, (std::vector<bool>{false, false}));
    EXPECT_EQ(s.Registered, (std::vector<std::u16string>{u"Travel"}));
    EXPECT_EQ(s.Changes, 1);
    std::unique_ptr<TConfigDB> disk = Reopen();
    TTagLabel *stored = disk->GetTagLabel(u"Travel");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Color(), 0x123456);
  }
  {
    // A known tag is edited with its name read-only.
    TTagEditorServices s;
    s.Answers = {u"ignored"};
    EXPECT_EQ(EditTagLabel(*db, u"travel", s), std::optional<std::u16string>(u"travel"));
    EXPECT_EQ(s.ReadOnly, (std::vector<bool>{true}));
  }
  {
    // A tag without a label starts from a new one with its name, editable.
    TTagEditorServices s;
    s.Answers = {u"Music"};
    EXPECT_EQ(EditTagLabel(*db, u"Music", s), std::optional<std::u16string>(u"Music"));
    EXPECT_EQ(s.ReadOnly, (std::vector<bool>{false}));
    EXPECT_NE(Reopen()->GetTagLabel(u"Music"), nullptr);
  }
  {
    // Cancel stores nothing and tells nobody.
    TTagEditorServices s;
    s.Answers = {std::nullopt};
    EXPECT_EQ(EditTagLabel(*db, u"", s), std::nullopt);
    // The script's single answer went to the call before, so this one is cancelled because the
    // answers have run out.
    EXPECT_EQ(EditTagLabel(*db, u"Friends", s), std::nullopt);
    EXPECT_EQ(s.Changes, 0);
    EXPECT_TRUE(s.Registered.empty());
    EXPECT_EQ(Reopen()->GetTagLabel(u"Friends"), nullptr);
  }
  // Every name is followed by a line break, the last one included.
  EXPECT_EQ(RemovedTagsText({u"Music", u"Links"}), u"Music\r\nLinks\r\n");
}

}  // namespace
