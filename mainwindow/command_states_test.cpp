/*
 * Checks the command state decisions against real accounts and folders from the account fixture,
 * without a window. A table of folder and account pairs covers the current-selection commands, a
 * bit pattern covers the four tree moves, and a few tree rows cover the popup choice and the
 * mark-read state. States are looked up by name, except for the moves, whose order is checked too.
 */
#include "mainwindow/command_states.h"

#include <gtest/gtest.h>

#include "model/account.h"
#include "model/account_test_support.h"
#include "model/folder.h"

namespace {

// Stands in for a virtual folder by reporting only the fmtVirtual bit, which turns MessageFollow
// on and FolderAction off.
class TFilteredFolder : public TMailFolder {
public:
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtVirtual; }
};

// Returns whether the name is listed, apart from its state, so a missing command is not mistaken
// for a disabled one. On is left untouched when the name is missing.
bool StateOf(const std::vector<TCommandState> &States, const std::u16string &Name, bool &On) {
  for (const TCommandState &s : States)
    if (s.Name == Name) {
      On = s.On;
      return true;
    }
  return false;
}

using CommandStatesTest = AccountFixture;

TEST_F(CommandStatesTest, TheCurrentFolderAndAccountDecideTheWindowsCommands) {
  TUser *pop = AddWithDir(u"Pop");
  TUser *feeds = AddWithDir(u"Feeds", uptRSS);
  TMailFolder *inbox = Sub(pop, pop->Folders, u"Inbox");
  TFilteredFolder filtered;
  filtered.SetData(pop, pop->Folders, u"Filtered");
  struct TCase {
    const char *Label;
    TMailFolder *Folder;
    TUser *Account;
    bool FolderCommands, Follow, Import, Action, Aggregate;
  };
  const TCase cases[] = {
      {"nothing", nullptr, nullptr, false, false, false, false, false},
      {"account alone", nullptr, pop, false, false, true, false, false},
      {"plain folder", inbox, pop, true, false, true, true, false},
      {"filtered folder", &filtered, pop, true, true, true, false, false},
      {"feed account", nullptr, feeds, false, false, true, false, true},
      {"the root account's feeds stay hidden", nullptr, Root(), false, false, true, false, false},
  };
  for (const TCase &c : cases) {
    // Gives the root the feed protocol, so that its row stays hidden because it is the root and
    // not because of its protocol. The row is the last of the table, so no other case sees the
    // change.
    if (c.Account == RootUser()) c.Account->SetProtocolType(uptRSS);
    const TMainCommandStates s = MainCommandStates(c.Folder, c.Account);
    // Starts as the opposite of the expected value, so the first check cannot pass on an untouched
    // variable.
    bool on = !c.FolderCommands;
    for (const char16_t *name : {u"FolderDelete", u"FolderColourGroup", u"FolderViewMode", u"FolderBrowse",
                                 u"FolderDistributeColumns", u"FolderRefresh", u"FolderReset"}) {
      ASSERT_TRUE(StateOf(s.Enabled, name, on)) << c.Label;
      EXPECT_EQ(on, c.FolderCommands) << c.Label;
    }
    for (const char16_t *name : {u"FolderColourGroup", u"FolderViewMode"}) {
      ASSERT_TRUE(StateOf(s.ListEnabled, name, on)) << c.Label;
      EXPECT_EQ(on, c.FolderCommands) << c.Label;
    }
    ASSERT_TRUE(StateOf(s.Enabled, u"MessageFollow", on));
    EXPECT_EQ(on, c.Follow) << c.Label;
    ASSERT_TRUE(StateOf(s.Enabled, u"MessageImport", on));
    EXPECT_EQ(on, c.Import) << c.Label;
    ASSERT_TRUE(StateOf(s.Enabled, u"MessageWizardImport", on));
    EXPECT_EQ(on, c.Import) << c.Label;
    ASSERT_TRUE(StateOf(s.Enabled, u"FolderAction", on));
    EXPECT_EQ(on, c.Action) << c.Label;
    ASSERT_TRUE(StateOf(s.Shown, u"FolderAggregateNew", on));
    EXPECT_EQ(on, c.Aggregate) << c.Label;
  }
}

TEST_F(CommandStatesTest, TheTreesMoveBitsEnableTheFourMoves) {
  // Bits 0 and 1 move up and down, bit 2 inside the previous sibling, bit 3 out.
  const std::vector<TCommandState> s = FolderMoveStates(0b1010);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].Name, u"FolderTreeMoveUp");
  EXPECT_FALSE(s[0].On);
  EXPECT_EQ(s[1].Name, u"FolderTreeMoveDown");
  EXPECT_TRUE(s[1].On);
  EXPECT_EQ(s[2].Name, u"FolderTreeMoveIn");
  EXPECT_FALSE(s[2].On);
  EXPECT_EQ(s[3].Name, u"FolderTreeMoveOut");
  EXPECT_TRUE(s[3].On);
}

TEST_F(CommandStatesTest, TheRowsPopupAndMarkAllReadFollowTheRow) {
  TUser *pop = AddWithDir(u"Pop");
  TUser *imap = AddWithDir(u"Imap", uptIMAP);
  TMailFolder *inbox = Sub(pop, pop->Folders, u"Inbox");
  TMailFolder *deep = Sub(pop, inbox, u"Deep");
  // Only uptIMAP has a popup of its own among accounts; pop, added with the default protocol, gets
  // the general account popup.
  EXPECT_STREQ(TreePopupControl(TreePopupKind(inbox)), "pnFldPopup");
  EXPECT_STREQ(TreePopupControl(TreePopupKind(imap)), "pnIMAPpopup");
  EXPECT_STREQ(TreePopupControl(TreePopupKind(pop)), "pnPOPpopup");
  EXPECT_STREQ(TreePopupControl(TreePopupKind(nullptr)), "");

  EXPECT_FALSE(FolderMarkReadEnabled(inbox, pop));
  EXPECT_FALSE(FolderMarkReadEnabled(nullptr, pop));
  deep->SetUnread(2);
  // The subfolder total is set by hand beside the subfolder's own count; inbox itself keeps no
  // unread messages, so the next check rests on SubUnread alone.
  inbox->SetSubUnread(2);
  EXPECT_TRUE(FolderMarkReadEnabled(inbox, pop));  // unread only in a subfolder
  pop->SetUnreadMsgs(2);
  EXPECT_TRUE(FolderMarkReadEnabled(nullptr, pop));  // the account's own count without a folder
  EXPECT_FALSE(FolderMarkReadEnabled(nullptr, nullptr));
}

}  // namespace
