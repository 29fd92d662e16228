/*
 * Drives the tag table, tag lists and their drawing through the process-wide manager, over a fresh
 * work directory and a clock the test sets. The fixture swaps in its own clock and message post,
 * so use times and menu updates can be checked to the number. Tests put labels in the
 * configuration or tags in the statistics file, then look the tags up; a lookup works on the
 * manager's own copy of a label, so the order of storing, looking up and announcing a change
 * matters. The last tests go through the hooks that the message list, the messages and the filters
 * use, and reset those hooks themselves.
 */
#include "search/tags/tag_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <locale>
#include <map>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/settings_test_support.h"
#include "filters/engine/further_conditions.h"
#include "filters/engine/msg_source.h"
#include "filters/engine/other_conditions.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "msglist/list/ml_columns.h"
#include "msglist/model/ml_items.h"
#include "msglist/pane/msglist_item_providers.h"
#include "platform/utf.h"
#include "search/colours/colour_group_services.h"
#include "search/colours/colour_groups.h"
#include "search/tags/tag_services.h"
#include "tests/support/recording_canvas.h"
#include "widgets/treeview/xtv_columns.h"

namespace {

// Noon by default, which leaves room to step hours either way within the day. A date the
// conversion refuses fails the running test without stopping it.
TFileTime At(int Year, int Month, int Day, int Hour = 12) {
  TSystemTime st;
  st.wYear = static_cast<std::uint16_t>(Year);
  st.wMonth = static_cast<std::uint16_t>(Month);
  st.wDay = static_cast<std::uint16_t>(Day);
  st.wHour = static_cast<std::uint16_t>(Hour);
  TFileTime t = 0;
  EXPECT_TRUE(SystemTimeToFileTime(st, t));
  return t;
}
// File times count steps of 100 ns: 3600 s * 10,000,000 = 36,000,000,000 for one hour.
constexpr TFileTime kHour = 36000000000LL;

// Numbers with a decimal comma, as a German user's program formats them.
struct TDecimalComma : std::numpunct<char> {
  // A stream made while this facet is in the global locale writes 7.00 as 7,00.
  char do_decimal_point() const override { return ','; }
};

// Gives each test a newly made manager and colour-group table. The services it replaces are
// process-wide, so they are saved first and put back at the end; the replacements capture the
// fixture and must not outlive it.
class TagManagerTest : public SettingsSectionsTest {
protected:
  void SetUp() override {
    SettingsSectionsTest::SetUp();
    fSavedModel = ModelOrganizerServices();
    fSavedMain = MainWindowServices().PostToMainWindow;
    // Counts only posts with exactly this message and this first parameter; other posts are
    // dropped, so fMenuPosts rises for menu changes alone.
    MainWindowServices().PostToMainWindow = [this](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t) {
      if (Msg == 3071 && W == 57) ++fMenuPosts;
    };
    // Reads fNow at each call, so assigning fNow moves the clock of a running manager.
    ModelOrganizerServices().LocalNowFT = [this] { return fNow; };
    // Drops whatever groups an earlier test left before the table is made anew.
    FinalizeColorGroups();
    InitColorGroups();
    InitTagManager();
  }
  // The manager goes first, because its end may still write the statistics and needs the work
  // directory and the clock. The saved services come back only when nothing that uses the
  // replacements is left.
  void TearDown() override {
    DoneTagManager();
    FinalizeColorGroups();
    FreeConfigDB();
    ModelOrganizerServices() = fSavedModel;
    MainWindowServices().PostToMainWindow = fSavedMain;
    SettingsSectionsTest::TearDown();
  }
  std::u16string StatFile() const { return WorkDir() + u"TagStat.ETX"; }
  // The manager made again over the working directory's files.
  void Restart() {
    // The old manager writes changed statistics as it ends, and the new one reads them as it
    // starts, so the order makes this a full round trip through the file. Indices and TTagManager
    // references taken before are void afterwards.
    DoneTagManager();
    InitTagManager();
  }
  std::vector<std::u16string> Names(const TTagList &L) {
    std::vector<std::u16string> out;
    for (int i = 0; i < L.Count(); ++i) out.push_back(L.GetTagName(i));
    return out;
  }
  std::vector<std::u16string> MenuNames() {
    std::vector<std::u16string> out;
    for (const auto &[name, index] : TagManager()->GetMenuTags()) out.push_back(name);
    return out;
  }
  // Writes to the configuration only. A tag whose label the manager has already copied keeps its
  // old settings until SettingsChanged.
  void PutLabel(const std::u16string &Tag, TColor Text, TColor Back, std::uint32_t Group = 0, bool Overrides = false) {
    TTagLabel label;
    label.SetName(Tag);
    label.SetFontColor(Text);
    label.SetColor(static_cast<std::int32_t>(Back));
    // Group 0 stands for no group: the three group fields stay at the label's defaults, and
    // Overrides is ignored.
    if (Group) {
      label.SetBool(TTagLabel::tlUseColorGroup, true);
      label.SetDword(TTagLabel::tlColorGroupID, Group);
      label.SetBool(TTagLabel::tlColorGroupOverrides, Overrides);
    }
    GetConfigDB()->SetTagLabel(Tag, &label);
  }

  TFileTime fNow = At(2026, 12, 7);
  int fMenuPosts = 0;
  TModelOrganizerServices fSavedModel;
  std::function<void(std::uint32_t, std::uintptr_t, std::uintptr_t)> fSavedMain;
};

// The table keeps one spelling per tag, the first one met. That is why "WORK" comes back as "Work"
// in the first case: both entries carry the same index, and the name is read from the table.
TEST_F(TagManagerTest, TagTextParsesIntoTagsAndWritesBack) {
  TTagManager &m = *TagManager();
  EXPECT_EQ(m.GetTagIndex(u"", true), 0);
  const std::int32_t work = m.GetTagIndex(u"  Work ", true);
  EXPECT_GT(work, 0);
  EXPECT_EQ(m.GetTagIndex(u"WORK", false), work);
  EXPECT_EQ(m.GetTagName(work), u"Work");
  // A leading tab is no blank: another tag.
  EXPECT_NE(m.GetTagIndex(u"\tWork", true), work);

  // Tags holds the decoded names in order, repeats included. In a\x41;b the semicolon ends the hex
  // escape and does not separate tags, so one tag aAb results. A quote left open loses its tag,
  // and a lone backslash at the end is dropped.
  struct TCase {
    const char16_t *Text;
    std::vector<std::u16string> Tags;
    const char16_t *Written;
  } cases[] = {
      {u"  Work ; WORK", {u"Work", u"Work"}, u"Work; Work"},
      {u"a; a", {u"a", u"a"}, u"a; a"},
      {u"\"x;y\", z", {u"x;y", u"z"}, u"x;y; z"},
      {u"tag=value; other", {u"tag", u"other"}, u"tag; other"},
      {u"tag=\"v;w\";other", {u"tag", u"other"}, u"tag; other"},
      {u"\"say \\\"hi\\\"\"", {u"say \"hi\""}, u"say \"hi\""},
      {u"a\\x41;b", {u"aAb"}, u"aAb"},
      {u"a\\nb", {u"a\r\nb"}, u"a\r\nb"},
      {u"one, \"open", {u"one"}, u"one"},
      {u"end\\", {u"end"}, u"end"},
      {u" ;, ", {}, u""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text));
    TTagList l(c.Text);
    EXPECT_EQ(Names(l), c.Tags);
    EXPECT_EQ(l.Text(), c.Written);
  }
  // Written back, the quoted name with its semicolon reads as three tags.
  EXPECT_EQ(TTagList(TTagList(u"\"x;y\", z").Text()).Count(), 3);
}

// AddTags skips tags already there and appends the rest: "a; b" with "b; c" gains only c, as the
// third entry, marked Changed. The return value tells whether the list changed, so merging b alone
// gives false.
TEST_F(TagManagerTest, ListsMergeRemoveAndTestTags) {
  TTagList l(u"a; b");
  const TTagList bc(u"b; c"), b(u"b"), d(u"d"), empty;
  EXPECT_FALSE(l.AddTags(b));
  EXPECT_EQ(l.Text(), u"a; b");
  EXPECT_TRUE(l.AddTags(bc));
  EXPECT_EQ(l.Text(), u"a; b; c");
  EXPECT_TRUE(l.Values()[2].Changed);
  EXPECT_FALSE(l.ClearTags(d));
  EXPECT_TRUE(l.ClearTags(b));
  EXPECT_EQ(l.Text(), u"a; c");

  TTagManager &m = *TagManager();
  // Looking up without creating is enough, since building the lists above entered their names in
  // the table. That includes d, which l never held; otherwise dd would be 0.
  const std::int32_t a = m.GetTagIndex(u"a", false), c = m.GetTagIndex(u"c", false), dd = m.GetTagIndex(u"d", false);
  struct TCase {
    std::vector<std::int32_t> Tags;
    bool AllOf, Want;
  } cases[] = {{{}, false, false}, {{}, true, false},   {{a, dd}, false, true},
               {{a, dd}, true, false}, {{a, c}, true, true}, {{dd}, false, false}};
  // An empty array gives false even when all are asked for. With l holding a and c, {a, d} passes
  // for any and fails for all.
  for (const TCase &k : cases) EXPECT_EQ(l.HasTags(k.Tags, k.AllOf), k.Want) << k.Tags.size() << k.AllOf;
}

// 0x20000000 keeps the default colour, and 0x1FFFFFFF counts as no colour of its own. For groups,
// an overriding tag displaces the group of an earlier plain one: "first; later" gives 22, though
// with the flag false, while "first; plain" stays at 21. Between two overriding tags the first
// wins, so "forced; later" gives 23.
TEST_F(TagManagerTest, TheColourGroupOfTagsAndTheirOwnColours) {
  PutLabel(u"plain", 0x20000000u, 0x20000000u, 11);
  PutLabel(u"none", 0x1FFFFFFFu, 0x1FFFFFFFu);
  PutLabel(u"first", 0x20000000u, 0x00FF0000u, 21);
  PutLabel(u"later", 0x20000000u, 0x20000000u, 22, true);
  PutLabel(u"forced", 0x20000000u, 0x20000000u, 23, true);
  // The label's flag is set with the tag editor; without it a group id means nothing.
  struct TCase {
    const char16_t *Tags;
    bool Found;
    std::uint32_t Group;
    bool Override;
  } cases[] = {
      {u"", false, 0, false},
      {u"none", false, 0, false},
      {u"plain", true, 11, false},
      {u"first; later", true, 22, false},
      {u"first; plain", true, 21, false},
      {u"forced; later", true, 23, true},
      {u"none; later", true, 22, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Tags));
    TTagList l(c.Tags);
    // Start values that no case expects together, so a found group whose outputs were left
    // unwritten would show. When nothing is found, the outputs are not checked.
    std::uint32_t group = 99;
    bool force = true;
    EXPECT_EQ(l.FindColorGroup(group, force), c.Found);
    if (c.Found) {
      EXPECT_EQ(group, c.Group);
      EXPECT_EQ(force, c.Override);
    }
  }
  TTagManager &m = *TagManager();
  TColor text = 0, back = 0;
  EXPECT_FALSE(m.HasSpecialColor(m.GetTagIndex(u"none", false), text, back));
  EXPECT_TRUE(m.HasSpecialColor(m.GetTagIndex(u"first", false), text, back));
  EXPECT_EQ(text, 0x20000000u);
  EXPECT_EQ(back, 0x00FF0000u);

  // A label changed in the store shows once the settings changed.
  const std::int32_t none = m.GetTagIndex(u"none", false);
  PutLabel(u"none", 0x00000080u, 0x1FFFFFFFu);
  // Still false, because the manager answers from the copy it made of the first label.
  EXPECT_FALSE(m.HasSpecialColor(none, text, back));
  m.SettingsChanged(false);
  ASSERT_TRUE(m.HasSpecialColor(none, text, back));
  EXPECT_EQ(text, 0x00000080u);
  EXPECT_EQ(back, 0x20000000u);
  // Mixes both sources: the text colour is the label's own, and the background, left at the
  // default, comes from the second style.
  m.GetTagColors(1, none, text, back);
  EXPECT_EQ(text, 0x00000080u);
  EXPECT_EQ(back, 0x00C0DCC0u);
}

TEST_F(TagManagerTest, MenuTagsFollowTheUsesOnAnyDay) {
  // A Monday, the last day of a year and a leap day.
  for (const TFileTime day : {At(2026, 12, 7), At(2026, 12, 31), At(2028, 2, 29)}) {
    // The old manager must end before the file is removed, as it may write the file while ending.
    // The new one then starts without any uses from the previous day tested.
    DoneTagManager();
    std::filesystem::remove(Utf16ToUtf8(StatFile()));
    InitTagManager();
    TTagManager &m = *TagManager();
    fNow = day;
    std::vector<std::u16string> all;
    for (char16_t c = u'a'; c < u'a' + 16; ++c) all.push_back(std::u16string(1, c) + u" tag");
    for (const auto &n : all) m.GetTagIndex(n, true);
    // Never used: the 15 names last in the alphabet, the last first.
    std::vector<std::u16string> want(all.rbegin(), all.rbegin() + 15);
    EXPECT_EQ(MenuNames(), want);

    // Used within the week: by uses per elapsed time. The menu takes the new
    // order when it takes a new tag: here when the tag "zz" arrives.
    const std::int32_t slow = m.GetTagIndex(u"b tag", false), quick = m.GetTagIndex(u"a tag", false);
    // Gives "b tag" three uses over 48 hours, about 0.06 an hour, and "a tag" two uses over one
    // hour. So "a tag" must lead although it has fewer uses. The clock is set back for each first
    // use, since the use time is taken from it.
    fNow = day - 48 * kHour;
    m.NotifyTagUse({slow});
    fNow = day;
    m.NotifyTagUse({slow, slow});
    fNow = day - kHour;
    m.NotifyTagUse({quick});
    fNow = day;
    m.NotifyTagUse({quick});
    // Clears the posts caused by the set-up above, so that only the arrival of the new tag is
    // counted.
    fMenuPosts = 0;
    m.GetTagIndex(u"zz tag", true);
    EXPECT_EQ(fMenuPosts, 1);
    const std::vector<std::u16string> menu = MenuNames();
    ASSERT_EQ(menu.size(), 15u);
    EXPECT_EQ(menu[0], u"a tag");
    EXPECT_EQ(menu[1], u"b tag");
    EXPECT_EQ(menu[2], u"zz tag");
    EXPECT_EQ(menu[3], u"p tag");
    // A use that leaves the menu's tags as they are posts nothing.
    m.NotifyTagUse({quick, slow});
    EXPECT_EQ(fMenuPosts, 1);
    // A use a week and more ago counts by uses, after those of the week.
    fNow = day + 8 * 24 * kHour;
    // "c tag" had dropped out of the menu: after a, b and zz, twelve places remained, filled by p
    // down to e. Its use therefore changes the menu's tags and posts. One use now also beats the
    // three of "a tag" and the four of "b tag", which are over a week old.
    m.NotifyTagUse({m.GetTagIndex(u"c tag", false)});
    EXPECT_EQ(fMenuPosts, 2);
    EXPECT_EQ(MenuNames()[0], u"c tag");
  }
}

TEST_F(TagManagerTest, StatisticsSurviveAnyDecimalSeparator) {
  std::ifstream in(std::string(PELLAM_TESTDATA_DIR) + "/tags/tag_statistics.txt", std::ios::binary);
  PutEncryptedIni(StatFile(), std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  // The manager from SetUp has counted no use, so its end does not overwrite the file just put in
  // place.
  Restart();
  struct TCase {
    const char16_t *Name;
    double Count;
    TFileTime First, Last;
  } kept[] = {{u"Work Name", 7, 133500000000000000, 133510000000000000},
              {u"Home", 7, 133500000000000000, 133510000000000000},
              {u"Last", 3.5, 1, 2}};
  std::map<std::u16string, double> seen;
  TagManager()->EnumTags([&](std::int32_t, const std::u16string &N, double F) { seen[N] = F; });
  // Only the three readable entries become tags; a line that cannot be used is passed over and
  // does not stop the ones after it.
  EXPECT_EQ(seen.size(), 3u);
  for (const char16_t *skipped : {u"Bad", u"Negative", u"Junk"}) EXPECT_EQ(seen.count(skipped), 0u);
  for (const TCase &c : kept) EXPECT_EQ(seen[c.Name], c.Count) << Utf16ToUtf8(c.Name);

  // Written with a full stop whatever the program's locale says, and read back whole.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new TDecimalComma));
  // One counted use marks the statistics as changed; without it the restart would write nothing
  // and the checks below would see the old file.
  TagManager()->NotifyTagUse({TagManager()->GetTagIndex(u"Home", false)});
  Restart();
  std::locale::global(saved);
  const std::string text = ReadEncrypted(StatFile());
  EXPECT_NE(text.find("Work Name 133500000000000000 133510000000000000 7.00\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Home 133500000000000000 " + std::to_string(fNow) + " 8.00"), std::string::npos) << text;
  // The last entry ends the file with no line break after it.
  EXPECT_EQ(text.substr(text.size() - 4), "3.50");
  // Without this the values from the first reading would stay in the map and could hide a tag lost
  // in the round trip.
  seen.clear();
  TagManager()->EnumTags([&](std::int32_t, const std::u16string &N, double F) { seen[N] = F; });
  EXPECT_EQ(seen[u"Work Name"], 7);
  EXPECT_EQ(seen[u"Home"], 8);
}

TEST_F(TagManagerTest, RemovedTagsComeBackUnderANewIndex) {
  TTagManager &m = *TagManager();
  const std::int32_t work = m.GetTagIndex(u"Work", true);
  m.GetTagIndex(u"Home", true);
  // Each line is trimmed and matched without regard to case, and a name not in the table is
  // ignored.
  m.RemoveTags(u"  work \r\nnot there");
  EXPECT_EQ(m.GetTagIndex(u"Work", false), 0);
  EXPECT_EQ(m.GetTagName(work), u"Work");  // the index stays the removed tag's
  const std::int32_t again = m.GetTagIndex(u"Work", true);
  EXPECT_GT(again, work);
  std::vector<std::u16string> listed;
  m.EnumTags([&](std::int32_t, const std::u16string &N, double) { listed.push_back(N); });
  // Listed by index: the first Work is skipped as deleted, and its successor stands after Home
  // because new tags go to the end of the table.
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"Home", u"Work"}));
}

TEST_F(TagManagerTest, TagsGivenFromTheListsMenuCountAsUses) {
  InstallTagHooks();
  // Set again after the hooks are installed, so the test's clock is the one in force whatever they
  // put there.
  ModelOrganizerServices().LocalNowFT = [this] { return fNow; };
  MsgListItemSources().TagsAssigned({u"Work", u" home "});
  MsgListItemSources().TagsAssigned({u"work"});
  std::map<std::u16string, double> uses;
  TagManager()->EnumTags([&](std::int32_t, const std::u16string &N, double F) { uses[N] = F; });
  // "Work" and "work" count as one tag under the spelling first given, and the blanks around
  // "home" are gone.
  EXPECT_EQ(uses, (std::map<std::u16string, double>{{u"Work", 2}, {u"home", 1}}));
  EXPECT_EQ(MenuNames(), (std::vector<std::u16string>{u"Work", u"home"}));
  // TearDown does not reset these two hook sets, so the test does, or later tests would still run
  // with them.
  MsgListItemSources() = TMsgListItemSources();
  MessageTagHooks() = TMessageTagHooks();
}

TEST_F(TagManagerTest, MessagesDrawTheirTagsAndTheColourGroupTheyName) {
  InstallColourGroupHooks();
  InstallTagHooks();
  ModelOrganizerServices().LocalNowFT = [this] { return fNow; };
  // The group "Urgent" draws read messages in red on yellow.
  std::vector<std::unique_ptr<TColorGroup>> groups;
  groups.push_back(std::make_unique<TColorGroup>());
  auto urgent = std::make_unique<TColorGroup>();
  urgent->SetHandle(u"Urgent");
  urgent->SetName(u"Urgent mail");
  urgent->SetColor(cgiNormal, 0x000000FFu);
  urgent->SetBkColor(cgiNormal, 0x0000FFFFu);
  groups.push_back(std::move(urgent));
  // The table takes over the groups, and urgent is empty after the move; the id is therefore
  // looked up by handle, which ignores case.
  ReplaceColorGroups(std::move(groups));
  const std::uint32_t id = ColorGroupID(u"URGENT");
  // Stored before the message gets its tags, so the manager's first copy of Home's label already
  // has the group.
  PutLabel(u"Home", 0x20000000u, 0x20000000u, id);

  auto *msg = new TMailMessage();
  // Holds the message for the whole test; the DecUse near the end gives this hold back.
  msg->IncUse();
  msg->SetTags(u"Work; Home");
  ASSERT_NE(msg->Tags(), nullptr);
  EXPECT_EQ(msg->Tags()->Count(), 2);
  EXPECT_EQ(msg->DrawColorGroup(), id);
  TMsgMessageListItem row(msg);

  TMsgListColumns cols;
  ConnectMsgListColumns(cols);
  TRecordingCanvas canvas;
  cols.SetupCanvas(1, &row, 0, canvas);
  EXPECT_EQ(canvas.Font().Color, 0x000000FFu);
  cols.DrawIndexBackground(1, &row, TRect{}, 0, TRect{0, 0, 50, 20}, canvas, 2);
  // Colours keep red in the lowest byte and green in the next, so 0000FFFF is yellow.
  EXPECT_EQ(canvas.CallsStartingWith("FillRect").back(), "FillRect 0,0,50,20 #0000FFFF");
  // Forgets the row's background fill, so the count below covers the tags alone.
  canvas.Calls.clear();
  cols.DrawIndexText(1, &row, TRect{}, 0, TRect{10, 0, 200, 20}, canvas, 22);
  // Work in the first style, Home in the second (the tag colours' defaults).
  const auto fills = canvas.CallsStartingWith("FillRect");
  // Two fills for each tag; the first of each pair, at 0 and 2, carries the tag's background
  // colour.
  ASSERT_EQ(fills.size(), 4u);
  EXPECT_NE(fills[0].find("#00F0CAA6"), std::string::npos) << fills[0];
  EXPECT_NE(fills[2].find("#00C0DCC0"), std::string::npos) << fills[2];
  const auto texts = canvas.CallsStartingWith("Text ");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].find("Text \"Work\""), 0u) << texts[0];
  EXPECT_NE(texts[0].find("#00FFFFFF"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1].find("Text \"Home\""), 0u) << texts[1];
  EXPECT_NE(texts[1].find("#00000000"), std::string::npos) << texts[1];

  // A colour-group condition names the group; a tag filter finds the message by its tags.
  msg->SetxColor(id);
  TMsgMsgSource src;
  src.SetMsg(msg);
  TMsgColourFilter f;
  f.Colour = id;
  f.Presence = false;
  EXPECT_TRUE(f.Test(src));
  EXPECT_EQ(src.GetResult(0), u"Urgent mail");
  EXPECT_TRUE(src.HasTags(FurtherConditionHooks().TagIDsOfText(u"home"), false));
  // Home alone would match, but all tags are asked for and the message has no "elsewhere".
  EXPECT_FALSE(src.HasTags(FurtherConditionHooks().TagIDsOfText(u"home; elsewhere"), true));
  // Detaches the source from the message before the test gives up its hold.
  src.SetMsg(nullptr);

  // New tag text drops the parsed tags and the colour group they gave.
  msg->SetxColor(0);
  msg->SetTags(u"Work");
  EXPECT_EQ(msg->DrawColorGroup(), 0u);
  msg->DecUse();
  // Puts the process-wide hooks back to empty sets for the tests that follow.
  FilterConditionHooks() = TFilterConditionHooks();
  FurtherConditionHooks() = TFurtherConditionHooks();
  MessageTagHooks() = TMessageTagHooks();
}

}  // namespace
