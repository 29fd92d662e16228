#include "msglist/pane/msglist_commands.h"

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/charsets.h"
#include "model/account_settings.h"
#include "model/content_loader.h"
#include "tests/support/temp_dir.h"
#include "msglist/pane/commands_test_support.h"
#include "uidef/model/propcol_helpers.h"

namespace {

// The configuration (its view modes) in a folder of the test run.
class TConfigInTempDir : public ::testing::Environment {
public:
  void SetUp() override {
    SetConfigDBFileNameForTest(CodePageToUnicode(ProcessTempDir("pane-commands-config") + "/config.dat", CP_UTF8));
  }
  void TearDown() override { FreeConfigDB(); }
};
const auto *const kConfigEnv = ::testing::AddGlobalTestEnvironment(new TConfigInTempDir);

using MsgListCommandsTest = PaneCommandsTest;

TEST_F(MsgListCommandsTest, TheNamesHashAsTheCommandTableExpects) {
  EXPECT_EQ(MsgCtlId(u"MsgReplyAllNoQuotes"), 0x8EFEE33Eu);
  EXPECT_EQ(MsgCtlId(u"MsgStraightFwd"), 0xDFF20CADu);
  EXPECT_EQ(MsgCtlId(u"MsgForwardMIME"), 564822972u);
}

TEST_F(MsgListCommandsTest, SortingBySubjectKeepsTheDescendingDirectionOfTheDateSort) {
  Fill(Inbox, {1, 2, 3});
  TMsgListPane &P = Open(Inbox, 3);
  P.Messages().SetSorting({-5});
  ASSERT_EQ(P.Messages().MainSortIndex(), -5);
  Prop(u"ViewSortBy").SetAsInteger(4);
  EXPECT_EQ(P.Messages().MainSortIndex(), -4);
  // The commands show the new sorting.
  EXPECT_EQ(Prop(u"ViewSortBy").GetAsInteger(), 4);
  EXPECT_TRUE(Prop(u"ViewSortByDesc").GetAsBoolean());
  // While the filter commands are locked the choice is ignored.
  ++P.Commands().fFilterLockCount;
  Prop(u"ViewSortBy").SetAsInteger(3);
  EXPECT_EQ(P.Messages().MainSortIndex(), -4);
  --P.Commands().fFilterLockCount;
}

TEST_F(MsgListCommandsTest, AnOutboxMessageDisablesTheFlagAndPriorityCommands) {
  const std::vector<std::u16string> Six = {u"mMsgFlagFlagged", u"mMsgFlagReplied", u"mMsgFlagForwarded",
                                           u"mMsgFlagUnread",  u"mMsgFlagParked",  u"MsgPriority"};
  std::vector<std::int32_t> In = Fill(Inbox, {1});
  TMailFolder *Outbox = NewFolder(User, "outbox");
  User->Outbox = Outbox;
  std::vector<std::int32_t> Out = Fill(Outbox, {2});
  Open(Outbox, 1);
  Focus(Out[0]);
  for (const auto &N : Six) EXPECT_FALSE(Prop(N).IsEnabled()) << std::string(N.begin(), N.end());
  Pane.reset();
  Open(Inbox, 1);
  Focus(In[0]);
  for (const auto &N : Six) EXPECT_TRUE(Prop(N).IsEnabled()) << std::string(N.begin(), N.end());
}

TEST_F(MsgListCommandsTest, PrioritiesShowAsHighNormalOrLow) {
  struct Case {
    std::int32_t Priority;
    const char16_t *Shown;
  } Cases[] = {{1, u"HighPty"}, {5, u"HighPty"}, {0, u"NormalPty"}, {-111333, u"NormalPty"}, {-1, u"LowPty"},
               {-111334, u"LowPty"}};
  for (const Case &C : Cases) EXPECT_EQ(PriorityCommandValue(C.Priority), MsgCtlId(C.Shown)) << C.Priority;
  // Through the focus of a row.
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  Open(Inbox, 1);
  Row(Idx[0])->Priority = -111333;
  Focus(Idx[0]);
  EXPECT_EQ(Prop(u"MsgPriority").GetAsDWORD(), MsgCtlId(u"NormalPty"));
}

TEST_F(MsgListCommandsTest, AListArchiveHeaderAloneEnablesOnlyTheArchiveCommand) {
  Fill(Inbox, {1});
  TMsgListPane &P = Open(Inbox, 1);
  TMsgContent *C = new TMsgContent();
  C->IncUse();
  C->SetAStr(69, "<https://lists.example.org/archive>");
  C->SetAStr(64, "   ");
  Viewer.LoadMessage(C);
  C->DecUse();
  P.Commands().CheckMailListMenu();
  for (const char16_t *N : {u"MailListActionHelp", u"MailListActionUnsub", u"MailListActionSub",
                            u"MailListActionPost", u"MailListActionOwner"})
    EXPECT_FALSE(Prop(N).IsEnabled()) << std::string(N, N + std::char_traits<char16_t>::length(N));
  EXPECT_TRUE(Prop(u"MailListActionArchive").IsEnabled());
}

TEST_F(MsgListCommandsTest, TheMemoCommandTogglesTheMemoWindowWhateverItsValue) {
  Fill(Inbox, {1});
  Open(Inbox, 1);
  std::vector<bool> Shown;
  MsgListWindowHooks().ShowMemoWindow = [&](bool S, TMailMessage *) { Shown.push_back(S); };
  const bool Start = TMsgListCommands::MemoShown();
  TProperty &Memo = Prop(u"ViewMemoAuto");
  // The same value arriving again, and a value of either kind: each toggles.
  Memo.Refresh();
  Memo.Refresh();
  Memo.SetAsBoolean(!Memo.GetAsBoolean());
  ASSERT_EQ(Shown.size(), 3u);
  EXPECT_EQ(Shown[0], !Start);
  EXPECT_EQ(Shown[1], Start);
  EXPECT_EQ(Shown[2], !Start);
  // The command shows the window's state.
  EXPECT_EQ(Memo.GetAsBoolean(), !Start);
  Pane->Commands().ShowMemoView(0);
}

TEST_F(MsgListCommandsTest, WritingTheFlagCommandsOfANewlyFocusedMessageChangesNoMessage) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = Open(Inbox, 2);
  Row(Idx[1])->SetFlagged(true);
  Row(Idx[1])->SetParked(true);
  Row(Idx[1])->SetTags(u"work; home");
  Row(Idx[1])->Priority = 1;
  Focus(Idx[0]);
  Focus(Idx[1]);
  EXPECT_TRUE(Prop(u"mMsgFlagFlagged").GetAsBoolean());
  EXPECT_TRUE(Prop(u"mMsgFlagParked").GetAsBoolean());
  EXPECT_EQ(Prop(u"MsgTags").GetSelectionCount(), 2);
  EXPECT_EQ(P.Commands().FlagChangesSent, 0);
  EXPECT_TRUE(Recorded.empty());
  // The user's own change afterwards reaches the selected message.
  P.Messages().SetSelected(P.Messages().SelectedItem(), true);
  Prop(u"mMsgFlagFlagged").SetAsBoolean(false);
  EXPECT_EQ(P.Commands().FlagChangesSent, 1);
  ASSERT_EQ(Keywords(), std::vector<std::u16string>{u"flag"});
  EXPECT_EQ(Recorded[0].Action->GetDword(mlact::FlagsOff), mmflag::Flagged);
}

}  // namespace

namespace {

TEST_F(MsgListCommandsTest, TheColourCommandsFollowTheFolderShown) {
  for (const char16_t *N : {u"FolderColourGroup", u"AccountColourGroup"}) {
    TProperty *P = PropertyManager()->FindPropertyCollection(MsgCtlId(u"MsgCtl"))->DefineProperty(MsgCtlId(N));
    P->SetType(ptSelect);
  }
  Inbox->SetColorGroup(4);
  Open(Inbox, 0);
  EXPECT_TRUE(Prop(u"FolderColourGroup").IsEnabled());
  EXPECT_EQ(Prop(u"FolderColourGroup").GetAsInteger(), 4);
  // An account without a folder shown: the account's colour can be chosen.
  EXPECT_FALSE(Prop(u"AccountColourGroup").IsEnabled());
  Pane->SetCurUser(User);
  EXPECT_EQ(Prop(u"FolderColourGroup").GetAsInteger(), -1);
  EXPECT_TRUE(Prop(u"AccountColourGroup").IsEnabled());
  // The user's choice colours the account shown, then the folder shown.
  std::vector<TUser *> Repainted;
  MsgListWindowHooks().AccountColorChanged = [&](TUser *U) { Repainted.push_back(U); };
  Prop(u"AccountColourGroup").SetAsInteger(5);
  EXPECT_EQ(TAccountSettings(*User).GetColorGroup(), 5u);
  EXPECT_EQ(Repainted, std::vector<TUser *>{User});
  Pane->SetCurFolder(Inbox);
  Prop(u"FolderColourGroup").SetAsInteger(2);
  EXPECT_EQ(Inbox->ColorGroup(), 2);
}

}  // namespace

namespace {

TEST_F(MsgListCommandsTest, AGlobalViewModeReplacesTheFoldersUntilItIsDeleted) {
  TConfigDB *DB = GetConfigDB();
  ASSERT_NE(DB, nullptr);
  auto Custom = [&](const std::u16string &Name) {
    std::unique_ptr<TViewMode> VM = DB->GetNewViewMode();
    VM->SetName(Name);
    return static_cast<TViewMode *>(DB->UpdateItem(VM.get()));
  };
  TViewMode *Wide = Custom(u"wide");
  TViewMode *Narrow = Custom(u"narrow");
  ASSERT_TRUE(Wide && Narrow);
  const int WideAt = DB->GetViewModePos(Wide), NarrowAt = DB->GetViewModePos(Narrow);
  ASSERT_EQ(DB->GetViewMode(WideAt), Wide);
  ASSERT_GE(WideAt, 0);
  Fill(Inbox, {1});
  TMsgListPane &P = Open(Inbox, 1);
  Prop(u"ForcedViewMode").SetAsInteger(WideAt);
  EXPECT_EQ(P.Messages().ViewMode(), Wide);
  EXPECT_FALSE(P.Messages().AutoViewMode());
  EXPECT_TRUE(P.Commands().fViewModeForced);
  // The model's later change of mode shows in the command.
  P.Messages().SetViewMode(Narrow);
  EXPECT_EQ(Prop(u"ForcedViewMode").GetAsInteger(), NarrowAt);
  // A deleted mode gives way to the configuration's default of the view tag.
  TMsgListCommands::NotifyViewModeDeleted(Narrow);
  EXPECT_EQ(P.Messages().ViewMode(), DB->GetDefViewMode(0));
  EXPECT_NE(P.Messages().ViewMode(), Narrow);
  // A mode the pane does not show leaves it alone.
  TViewMode *Shown = P.Messages().ViewMode();
  TMsgListCommands::NotifyViewModeDeleted(Narrow == Shown ? Wide : Narrow);
  EXPECT_EQ(P.Messages().ViewMode(), Shown);
}

}  // namespace
