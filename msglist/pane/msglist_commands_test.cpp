/*
 * Drives a list pane through its commands, as menus and other clients would, and checks what
 * arrives in the model, the configuration or the hooks. A typical test fills a folder, opens a
 * pane on it, writes or triggers a property of the pane's collection, then reads the model or a
 * list recorded by a lambda. The opposite path is tested too: a change of focus, folder, tab or
 * sorting has to show in the commands without coming back as a user's choice. The hooks, services
 * and settings are shared by the whole process, so what a test changes there can reach the tests
 * after it. Commands a test needs beyond the fixture's are defined in the shared "MsgCtl"
 * collection before the pane opens, because the pane works on its own copy.
 */
#include "msglist/pane/msglist_commands.h"

#include <algorithm>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "foundation/charsets.h"
#include "model/account_settings.h"
#include "config/pref_list_pages.h"
#include "config/workplace_settings.h"
#include "model/content_loader.h"
#include "model/event_sounds.h"
#include "msglist/pane/list_tabs.h"
#include "msglist/pane/msglist_item_providers.h"
#include "uidef/model/global_item_providers.h"
#include "msglist/pane/quick_search.h"
#include "msgformat/charset_table.h"
#include "msgformat/mail_services.h"
#include "uidef/model/gui_tags.h"
#include "tests/support/temp_dir.h"
#include "msglist/pane/commands_test_support.h"
#include "msglist/pane/address_helpers.h"
#include "msglist/pane/msglist_links.h"
#include "msglist/pane/navigation_test_support.h"
#include "model/model_services.h"
#include "uidef/model/propcol_helpers.h"

namespace {

// The configuration (its view modes) in a folder of the test run.
class TConfigInTempDir : public ::testing::Environment {
public:
  // An environment's set-up runs before the first test, so the file name is in place before a test
  // here asks for the configuration.
  void SetUp() override {
    SetConfigDBFileNameForTest(CodePageToUnicode(ProcessTempDir("pane-commands-config") + "/config.dat", CP_UTF8));
  }
  void TearDown() override { FreeConfigDB(); }
};
// Initialising this constant is what registers the environment, before the tests run. The
// framework owns the object from then on, so it must not be deleted here.
const auto *const kConfigEnv = ::testing::AddGlobalTestEnvironment(new TConfigInTempDir);

using MsgListCommandsTest = PaneCommandsTest;

// Commands are dispatched by the hash of their name, so the hash function must keep giving these
// exact numbers. A changed hash would leave the names valid but match no branch of the dispatch.
TEST_F(MsgListCommandsTest, TheNamesHashAsTheCommandTableExpects) {
  EXPECT_EQ(MsgCtlId(u"MsgReplyAllNoQuotes"), 0x8EFEE33Eu);
  EXPECT_EQ(MsgCtlId(u"MsgStraightFwd"), 0xDFF20CADu);
  EXPECT_EQ(MsgCtlId(u"MsgForwardMIME"), 564822972u);
}

// The sign of the main sort index carries the direction and its magnitude the column. Choosing
// column 4 while -5 is active therefore gives -4, not 4.
TEST_F(MsgListCommandsTest, SortingBySubjectKeepsTheDescendingDirectionOfTheDateSort) {
  Fill(Inbox, {1, 2, 3});
  TMsgListPane &P = Open(Inbox, 3);
  P.Messages().SetSorting({-5});
  ASSERT_EQ(P.Messages().MainSortIndex(), -5);
  Prop(u"ViewSortBy").SetAsInteger(4);
  EXPECT_EQ(P.Messages().MainSortIndex(), -4);
  // The commands show the new sorting.
  EXPECT_EQ(Prop(u"ViewSortBy").GetAsInteger(), 4);
  // The direction command is derived from the negative index; nothing wrote it in this test.
  EXPECT_TRUE(Prop(u"ViewSortByDesc").GetAsBoolean());
  // While the filter commands are locked the choice is ignored.
  ++P.Commands().fFilterLockCount;
  // The lock is a counter, so each increment needs its decrement. The choice of 3 is dropped and
  // the model stays at -4.
  Prop(u"ViewSortBy").SetAsInteger(3);
  EXPECT_EQ(P.Messages().MainSortIndex(), -4);
  --P.Commands().fFilterLockCount;
}

// The same six commands are read for an outbox message and then for an inbox message, so their
// state must follow the focused message's folder.
TEST_F(MsgListCommandsTest, AnOutboxMessageDisablesTheFlagAndPriorityCommands) {
  const std::vector<std::u16string> Six = {u"mMsgFlagFlagged", u"mMsgFlagReplied", u"mMsgFlagForwarded",
                                           u"mMsgFlagUnread",  u"mMsgFlagParked",  u"MsgPriority"};
  std::vector<std::int32_t> In = Fill(Inbox, {1});
  TMailFolder *Outbox = NewFolder(User, "outbox");
  // The account has to know its outbox before the message is focused, since focusing is the moment
  // the pane writes the command states.
  User->Outbox = Outbox;
  std::vector<std::int32_t> Out = Fill(Outbox, {2});
  Open(Outbox, 1);
  Focus(Out[0]);
  for (const auto &N : Six) EXPECT_FALSE(Prop(N).IsEnabled()) << std::string(N.begin(), N.end());
  // The outbox pane goes before the inbox pane opens, so the states read below come from the new
  // pane's collection.
  Pane.reset();
  Open(Inbox, 1);
  Focus(In[0]);
  for (const auto &N : Six) EXPECT_TRUE(Prop(N).IsEnabled()) << std::string(N.begin(), N.end());
}

// The mapping is not a plain test of the sign: -111333 is negative yet shows as normal, while its
// neighbour -111334 and -1 show as low. Both 1 and 5 show as high.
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
  // The priority is set on the row before the focus, because the focus copies it into the command.
  // The command's value is the hash of the word, hence the comparison as a DWORD.
  Row(Idx[0])->Priority = -111333;
  Focus(Idx[0]);
  EXPECT_EQ(Prop(u"MsgPriority").GetAsDWORD(), MsgCtlId(u"NormalPty"));
}

TEST_F(MsgListCommandsTest, AListArchiveHeaderAloneEnablesOnlyTheArchiveCommand) {
  Fill(Inbox, {1});
  TMsgListPane &P = Open(Inbox, 1);
  // The content is counted by uses. The test holds one use while it fills the content and hands it
  // over, and must not touch C after DecUse.
  TMsgContent *C = new TMsgContent();
  C->IncUse();
  C->SetAStr(69, "<https://lists.example.org/archive>");
  // A header of nothing but blanks has to count as absent; otherwise one of the five commands
  // below would be enabled by it.
  C->SetAStr(64, "   ");
  Viewer.LoadMessage(C);
  C->DecUse();
  // The menu states are worked out from the viewer's content at this call, so it must come after
  // the content is loaded.
  P.Commands().CheckMailListMenu();
  for (const char16_t *N : {u"MailListActionHelp", u"MailListActionUnsub", u"MailListActionSub",
                            u"MailListActionPost", u"MailListActionOwner"})
    EXPECT_FALSE(Prop(N).IsEnabled()) << std::string(N, N + std::char_traits<char16_t>::length(N));
  EXPECT_TRUE(Prop(u"MailListActionArchive").IsEnabled());
}

// The command works as a toggle: its arrival counts, not the value it carries.
TEST_F(MsgListCommandsTest, TheMemoCommandTogglesTheMemoWindowWhateverItsValue) {
  Fill(Inbox, {1});
  Open(Inbox, 1);
  std::vector<bool> Shown;
  MsgListWindowHooks().ShowMemoWindow = [&](bool S, TMailMessage *) { Shown.push_back(S); };
  // The shown state belongs to the process, so the expectations are relative to it. Starting
  // hidden, the three calls give shown, hidden, shown; starting shown, the reverse.
  const bool Start = TMsgListCommands::MemoShown();
  TProperty &Memo = Prop(u"ViewMemoAuto");
  // The same value arriving again, and a value of either kind: each toggles.
  Memo.Refresh();
  Memo.Refresh();
  // Unlike the two refreshes, this call really changes the value, and it still has to toggle once
  // and not twice.
  Memo.SetAsBoolean(!Memo.GetAsBoolean());
  ASSERT_EQ(Shown.size(), 3u);
  EXPECT_EQ(Shown[0], !Start);
  EXPECT_EQ(Shown[1], Start);
  EXPECT_EQ(Shown[2], !Start);
  // The command shows the window's state.
  EXPECT_EQ(Memo.GetAsBoolean(), !Start);
  // Hides the memo window again, as its state outlives this test's pane.
  Pane->Commands().ShowMemoView(0);
}

// Focusing a message writes its flags, tags and priority into the commands. Without the guard
// those writes would look like the user's changes and be sent back to the messages.
TEST_F(MsgListCommandsTest, WritingTheFlagCommandsOfANewlyFocusedMessageChangesNoMessage) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = Open(Inbox, 2);
  // The row is changed directly, not through commands, so nothing is recorded before the focus
  // moves.
  Row(Idx[1])->SetFlagged(true);
  Row(Idx[1])->SetParked(true);
  Row(Idx[1])->SetTags(u"work; home");
  Row(Idx[1])->Priority = 1;
  // Focusing the plain message first makes the next focus a real change of the command values from
  // unset to set.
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
  // Clearing a flag travels as a mask of flags to switch off, in an action with the keyword
  // "flag".
  EXPECT_EQ(Recorded[0].Action->GetDword(mlact::FlagsOff), mmflag::Flagged);
}

}  // namespace

namespace {

TEST_F(MsgListCommandsTest, TheColourCommandsFollowTheFolderShown) {
  for (const char16_t *N : {u"FolderColourGroup", u"AccountColourGroup"}) {
    // The definition goes into the shared collection before Open, as the pane takes its copy from
    // there. A type set later would miss the pane's copy.
    TProperty *P = PropertyManager()->FindPropertyCollection(MsgCtlId(u"MsgCtl"))->DefineProperty(MsgCtlId(N));
    P->SetType(ptSelect);
  }
  Inbox->SetColorGroup(4);
  Open(Inbox, 0);
  EXPECT_TRUE(Prop(u"FolderColourGroup").IsEnabled());
  EXPECT_EQ(Prop(u"FolderColourGroup").GetAsInteger(), 4);
  // An account without a folder shown: the account's colour can be chosen.
  EXPECT_FALSE(Prop(u"AccountColourGroup").IsEnabled());
  // Showing an account without a folder swaps the two commands: the folder's value falls to -1 for
  // no folder, and the account's command becomes enabled.
  Pane->SetCurUser(User);
  EXPECT_EQ(Prop(u"FolderColourGroup").GetAsInteger(), -1);
  EXPECT_TRUE(Prop(u"AccountColourGroup").IsEnabled());
  // The user's choice colours the account shown, then the folder shown.
  std::vector<TUser *> Repainted;
  MsgListWindowHooks().AccountColorChanged = [&](TUser *U) { Repainted.push_back(U); };
  // The choice has two effects, the value stored in the account's settings and one call of the
  // repaint hook with that account.
  Prop(u"AccountColourGroup").SetAsInteger(5);
  EXPECT_EQ(TAccountSettings(*User).GetColorGroup(), 5u);
  EXPECT_EQ(Repainted, std::vector<TUser *>{User});
  // With a folder shown again, the folder command's choice of 2 is stored in the folder itself.
  Pane->SetCurFolder(Inbox);
  Prop(u"FolderColourGroup").SetAsInteger(2);
  EXPECT_EQ(Inbox->ColorGroup(), 2);
}

}  // namespace

namespace {

// A mode chosen for every folder stays forced on the pane until the pane is told of its deletion,
// then the default of the view tag steps in.
TEST_F(MsgListCommandsTest, AGlobalViewModeReplacesTheFoldersUntilItIsDeleted) {
  TConfigDB *DB = GetConfigDB();
  ASSERT_NE(DB, nullptr);
  auto Custom = [&](const std::u16string &Name) {
    std::unique_ptr<TViewMode> VM = DB->GetNewViewMode();
    VM->SetName(Name);
    // The local object dies when the lambda returns, so the pointer UpdateItem hands back is the
    // one to keep and compare.
    return static_cast<TViewMode *>(DB->UpdateItem(VM.get()));
  };
  TViewMode *Wide = Custom(u"wide");
  TViewMode *Narrow = Custom(u"narrow");
  ASSERT_TRUE(Wide && Narrow);
  // The view-mode commands carry a mode's position in the configuration, not its address. The
  // round trip below proves the position before it is used as a command value.
  const int WideAt = DB->GetViewModePos(Wide), NarrowAt = DB->GetViewModePos(Narrow);
  ASSERT_EQ(DB->GetViewMode(WideAt), Wide);
  ASSERT_GE(WideAt, 0);
  Fill(Inbox, {1});
  TMsgListPane &P = Open(Inbox, 1);
  // Choosing a forced mode must also switch off the automatic choice, or the folder's own mode
  // could replace it.
  Prop(u"ForcedViewMode").SetAsInteger(WideAt);
  EXPECT_EQ(P.Messages().ViewMode(), Wide);
  EXPECT_FALSE(P.Messages().AutoViewMode());
  EXPECT_TRUE(P.Commands().fViewModeForced);
  // The model's later change of mode shows in the command.
  P.Messages().SetViewMode(Narrow);
  EXPECT_EQ(Prop(u"ForcedViewMode").GetAsInteger(), NarrowAt);
  // A deleted mode gives way to the configuration's default of the view tag.
  TMsgListCommands::NotifyViewModeDeleted(Narrow);
  // The test does not remove the mode from the configuration; it only notifies the panes. The
  // change to the default therefore comes from the notification alone.
  EXPECT_EQ(P.Messages().ViewMode(), DB->GetDefViewMode(0));
  EXPECT_NE(P.Messages().ViewMode(), Narrow);
  // A mode the pane does not show leaves it alone.
  TViewMode *Shown = P.Messages().ViewMode();
  // Whichever of the two modes is not shown is the one reported, so the call must leave the pane's
  // mode as it is.
  TMsgListCommands::NotifyViewModeDeleted(Narrow == Shown ? Wide : Narrow);
  EXPECT_EQ(P.Messages().ViewMode(), Shown);
}

// The pane's tab strip as the frame's widget would hold it.
class TStripStandIn : public IMLTabStrip {
public:
  explicit TStripStandIn(TMsgListTabs &T) : Tabs(T) {}
  // Resetting the active index to -1 lets the next AddTab activate its tab.
  void Clear() override { Count = 0, Active = -1; }
  // The first tab added becomes active without a notification, and the returned index is the tab's
  // place: 0, then 1, and so on.
  int AddTab(const std::u16string &, std::optional<std::uint32_t>, bool) override {
    if (Active < 0) Active = 0;
    return Count++;
  }
  int ActiveTab() override { return Active; }
  void SetActiveTab(int I) override {
    // Selecting the tab that is already active reports nothing. Without this return, a repeated
    // selection would be passed to the pane's tabs as a new click.
    if (I == Active) return;
    Active = I;
    Tabs.MLVTabsChange(I);
  }
  void SetVisible(bool V) override { Visible = V; }
  TMsgListTabs &Tabs;
  int Count = 0, Active = -1;
  bool Visible = true;
};

// Another client of the pane's collection (a search box of the main window).
class TOtherClient : public IPropertyClient {
public:
  // A client hears the collection's other commands as well, so just the search text is recorded.
  void PropertyValueChanged(TProperty &P, std::uint32_t) override {
    if (P.Id() == MsgCtlId(u"QuickSearch")) Texts.push_back(P.GetAsString());
  }
  std::vector<std::u16string> Texts;
};

TEST_F(MsgListCommandsTest, TheDisplayFilterCommandChoosesAmongTheNineFiltersAndShowAllDropsThem) {
  Fill(Inbox, {1, 2});
  // The third message differs from the first two by being read and flagged, which is what makes
  // the filters give different counts.
  Fill(Inbox, {3}, mmflag::Read | mmflag::Flagged);
  TMsgListPane &P = Open(Inbox, 3);
  TMsgListTabs &T = P.Tabs();
  EXPECT_FALSE(Prop(u"CancelDisplayFilter").IsEnabled());
  struct Case {
    std::intptr_t Value;
    std::int32_t Shown;
  } Cases[] = {{1, 2}, {2, 1}, {3, 1}, {4, 2}, {8, 3}};
  // The first number is the command's value and the second the rows left of three: value 1 leaves
  // two, value 2 leaves one.
  for (const Case &C : Cases) {
    Prop(u"ViewMessageFilter").SetAsInteger(C.Value);
    // The filter takes effect while messages are pumped, so the count is waited for and not read
    // at once.
    EXPECT_TRUE(PumpUntil([&] { return P.Messages().MessagesShown() == C.Shown; })) << C.Value;
    // The command shows the filter the model holds, and Show All can drop it.
    EXPECT_EQ(Prop(u"ViewMessageFilter").GetAsInteger(), C.Value);
    EXPECT_EQ(T.ViewMessageFilter, C.Value);
    // Value 8 leaves the three rows in place, and the command must still be enabled: it depends on
    // a filter being set, not on rows being hidden.
    EXPECT_TRUE(Prop(u"CancelDisplayFilter").IsEnabled());
    Prop(u"CancelDisplayFilter").Trigger(0);
    EXPECT_TRUE(PumpUntil([&] { return P.Messages().MessagesShown() == 3; })) << C.Value;
    EXPECT_EQ(Prop(u"ViewMessageFilter").GetAsInteger(), 0);
    EXPECT_FALSE(Prop(u"CancelDisplayFilter").IsEnabled());
  }
  // While the filter commands are locked a choice is ignored.
  ++P.Commands().fFilterLockCount;
  Prop(u"ViewMessageFilter").SetAsInteger(1);
  --P.Commands().fFilterLockCount;
  // The model is asked for its filter directly, since an unchanged row count would not prove that
  // the choice was ignored.
  EXPECT_EQ(P.Messages().GetFilter(), nullptr);
}

TEST_F(MsgListCommandsTest, TheTabCommandsFollowTheActiveTab) {
  Fill(Inbox, {1, 2});
  TMsgListPane &P = Open(Inbox, 2);
  TMsgListTabs &T = P.Tabs();
  TStripStandIn Strip(T);
  // The tabs keep a pointer to this local strip, so it has to be taken away again before the strip
  // goes out of scope.
  T.SetStrip(&Strip);
  T.UpdateTabs();
  // "All": nothing to edit, close or save.
  EXPECT_FALSE(Prop(u"EditMLTab").IsEnabled());
  EXPECT_FALSE(Prop(u"CloseMLTab").IsEnabled());
  EXPECT_FALSE(Prop(u"SaveQSTab").IsVisible());
  // A quick-search tab made by the command.
  P.QuickSearch().fSearchEmpty = false;
  // The text must be there before the filter command is triggered, as the new tab is made from it.
  // "message 2" matches one of the two messages.
  P.QuickSearch().SetQuickSearchCommand(u"message 2");
  Prop(u"QSearchFilter").Trigger(0);
  // A tab's identifier tells its kind by the first character: "+" for a quick-search tab, while
  // "!" is the "All" tab.
  ASSERT_EQ(T.GetTabID(Strip.Active)[0], u'+');
  EXPECT_TRUE(Prop(u"EditMLTab").IsEnabled());
  EXPECT_TRUE(Prop(u"CloseMLTab").IsEnabled());
  EXPECT_TRUE(Prop(u"SaveQSTab").IsVisible());
  EXPECT_TRUE(Prop(u"CancelDisplayFilter").IsEnabled());
  EXPECT_TRUE(PumpUntil([&] { return P.Messages().MessagesShown() == 1; }));
  // Closing it by the command goes back to "All".
  Prop(u"CloseMLTab").Trigger(0);
  EXPECT_EQ(T.QSTabs().size(), 0u);
  // Closing removes the quick search and also activates "All", so the close command disables
  // itself again.
  EXPECT_EQ(T.GetTabID(Strip.Active), u"!");
  EXPECT_FALSE(Prop(u"CloseMLTab").IsEnabled());
  T.SetStrip(nullptr);
}

TEST_F(MsgListCommandsTest, TheTabStripCommandShowsAndHidesTheStripAndFollowsIt) {
  TMsgListPane &P = Open(Inbox, 0);
  TMsgListTabs &T = P.Tabs();
  TStripStandIn Strip(T);
  T.SetStrip(&Strip);
  std::vector<bool> Stored;
  // Records the changes of visibility the tabs report, so a change that came back through the
  // command would appear as an extra entry.
  T.OnTabsVisibleChanged = [&](bool V) { Stored.push_back(V); };
  EXPECT_TRUE(Prop(u"ViewMsgListTabs").GetAsBoolean());
  Prop(u"ViewMsgListTabs").SetAsBoolean(false);
  EXPECT_FALSE(Strip.Visible);
  EXPECT_FALSE(T.TabsVisible());
  EXPECT_EQ(Stored, std::vector<bool>{false});
  // The main window's pane keeps the choice as the preference of its strip.
  EXPECT_FALSE(WorkplaceSettings().MsgListTabs);
  // The pane's own change shows in the command without coming back.
  T.SetTabsVisible(true);
  EXPECT_TRUE(Prop(u"ViewMsgListTabs").GetAsBoolean());
  // Exactly two entries: false from the command and true from the pane. Had the pane heard its own
  // write into the command, a third would follow.
  EXPECT_EQ(Stored, (std::vector<bool>{false, true}));
  // Ignored while the tabs are locked.
  ++P.Commands().fLockTabClick;
  // The command is written but the strip stays visible, because a locked pane ignores what it
  // hears.
  Prop(u"ViewMsgListTabs").SetAsBoolean(false);
  --P.Commands().fLockTabClick;
  EXPECT_TRUE(Strip.Visible);
  Prop(u"ViewMsgListTabs").SetAsBoolean(true);
  // The preference belongs to the process, so it ends switched on and not hidden for later tests.
  EXPECT_TRUE(WorkplaceSettings().MsgListTabs);
  T.SetStrip(nullptr);
}

TEST_F(MsgListCommandsTest, TheSearchTextTravelsInTheQuickSearchCommand) {
  TMsgListPane &P = Open(Inbox, 0);
  std::vector<WPARAM> Timers;
  // The timer is recorded instead of started, so a search shows as one timer identifier and does
  // not run by itself.
  P.QuickSearch().StartTimer = [&](WPARAM Id, std::uint32_t) { Timers.push_back(Id); };
  auto Other = std::make_shared<TOtherClient>();
  P.Commands().PropCol()->RegisterPropertyClient(Other);
  // The pane's text reaches the other client, and the pane does not hear it again.
  P.QuickSearch().SetQuickSearchCommand(u"abc");
  EXPECT_EQ(Other->Texts, std::vector<std::u16string>{u"abc"});
  EXPECT_EQ(Prop(u"QuickSearch").GetAsString(), u"abc");
  // One timer only: the text came back to the pane neither as a second search nor as a second
  // notification.
  EXPECT_EQ(Timers, std::vector<WPARAM>{kQSearchRunTimerId});
  // Another client's text starts the pane's search.
  Timers.clear();
  // A text set from outside the pane takes the other path: the pane hears the command and
  // schedules the search itself.
  Prop(u"QuickSearch").SetAsString(u"xyz");
  EXPECT_EQ(Timers, std::vector<WPARAM>{kQSearchRunTimerId});
  P.QuickSearch().fSearchEmpty = false;
  EXPECT_EQ(P.QuickSearch().GetQuickSearchText(), u"xyz");
  // Next and previous search again.
  const int Before = P.QuickSearch().Searches;
  Prop(u"QSearchNext").Trigger(0);
  Prop(u"QSearchPrev").Trigger(0);
  // Searches is compared with its earlier value, as the steps above may already have counted some.
  EXPECT_EQ(P.QuickSearch().Searches, Before + 2);
  P.Commands().PropCol()->UnregisterPropertyClient(Other);
}

TEST_F(MsgListCommandsTest, TheMenuListsAreFilledWhenTheyOpen) {
  // Tags: those of the tag list (their spelling first) and those the pane met, once each, sorted;
  // the value is the tag's identifier. The program-wide tag list takes them from here.
  MsgListItemSources().TagNames = [] { return std::vector<std::u16string>{u"work", u"Home", u" "}; };
  // Asking for an identifier makes a tag known to the pane. "home" joins the list's "Home" and
  // keeps the list's spelling, and the blank name is dropped, which leaves three entries.
  MsgTagIdOf(u"home");
  MsgTagIdOf(u"Urgent");
  const auto tags = GlobalItemSources().MenuTags();
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0].first, u"Home");
  EXPECT_EQ(tags[1].first, u"Urgent");
  EXPECT_EQ(tags[2].first, u"work");
  // The menu value is an identifier that has to lead back to the tag's name.
  EXPECT_EQ(TagNameOfId(tags[2].second), u"work");

  std::shared_ptr<IDynamicItemProvider> D = MakeMsgListItemProviders();
  // Charsets stay the pane's: the built-in table, valued by row.
  ASSERT_TRUE(D->Reset(Id(u"GetCharsets")));
  EXPECT_EQ(D->GetCount(Id(u"GetCharsets")), kBuiltinCharsetCount);
  // The shared lists are filled as the program-wide ones: the tags from here.
  ASSERT_TRUE(D->Reset(Id(u"MsgTags")));
  // Reset fills the list and must come before the count and the entries are read.
  ASSERT_EQ(D->GetCount(Id(u"MsgTags")), 3);
  EXPECT_EQ(D->GetGuiTag(Id(u"MsgTags"), 1)->GetAsString(kCaptionIndex), u"Urgent");
  // A colour group keeps its looks through the pane's entries.
  GlobalItemSources().ColourGroups = [] {
    return std::vector<TColourGroupMenuEntry>{{u"Hot", 77, true, u"Serif", 12, 1, 0x000000FFu, 0x0000FFFFu}};
  };
  ASSERT_TRUE(D->Reset(Id(u"QueryColourGroupItems")));
  // The group's own number, 77, is the value of the entry, not its row 0.
  EXPECT_EQ(D->GetValue(Id(u"QueryColourGroupItems"), 0), 77);
  EXPECT_EQ(D->GetGuiTag(Id(u"QueryColourGroupItems"), 0)->FontName, u"Serif");
  // The sources are process-wide, so the defaults of a fresh object are put back here and on the
  // next line.
  GlobalItemSources().ColourGroups = TGlobalItemSources().ColourGroups;
  MsgListItemSources() = TMsgListItemSources();
  // Another list is not the pane's.
  EXPECT_FALSE(D->Reset(Id(u"NoSuchList")));
}

// The main window's lists as a window would give them.
class TWindowLists : public IDynamicItemProvider {
public:
  // Accepts whatever list is asked for and notes it, so a test can tell which questions reached
  // the window.
  bool Reset(std::uint32_t AId) override {
    Resets.push_back(AId);
    return true;
  }
  // Two entries for the reply list and none for others, so a wrongly forwarded identifier shows as
  // an empty list.
  int GetCount(std::uint32_t AId) override { return AId == MsgCtlId(u"ReplyMessageQTList") ? 2 : 0; }
  std::shared_ptr<TGuiTag> GetGuiTag(std::uint32_t, int Index) override {
    auto T = std::make_shared<TGuiTag>();
    T->SetAsString(kCaptionIndex, Index == 0 ? u"Thanks (thx)" : u"Later (ltr)");
    return T;
  }
  std::uint16_t GetShortcut(std::uint32_t, int Index) override { return Index == 0 ? 0x4154 : 0; }
  TDynamicItemStatus GetItemStatus(std::uint32_t, int) override { return 0; }
  // The value contains the index, so row 1 answers 701 and a mixed-up row would be noticed.
  std::intptr_t GetValue(std::uint32_t, int Index) override { return 700 + Index; }
  int GetNestingLevel(std::uint32_t, int) override { return 0; }
  void GetHint(std::uint32_t, int, std::u16string &Text) override { Text = u"hint"; }
  std::vector<std::uint32_t> Resets;
};

TEST_F(MsgListCommandsTest, TheQuickTemplateListsComeFromTheMainWindow) {
  std::shared_ptr<IDynamicItemProvider> D = MakeMsgListItemProviders();
  const std::uint32_t Reply = Id(u"ReplyMessageQTList");
  // Every list the window keeps is registered with the pane's collection.
  for (std::uint32_t W : MsgListWindowProviderIds()) {
    const std::vector<std::uint32_t> All = MsgListProviderIds();
    EXPECT_NE(std::find(All.begin(), All.end(), W), All.end());
  }
  // Without a window the lists are empty, not unknown.
  MsgListWindowItemProvider().reset();
  // A list the window would fill is still known without a window: Reset succeeds and the count is
  // 0, whereas an unknown list makes Reset fail.
  EXPECT_TRUE(D->Reset(Reply));
  EXPECT_EQ(D->GetCount(Reply), 0);
  // With one, each question goes to the window's provider.
  auto W = std::make_shared<TWindowLists>();
  // D was made before this provider was installed, so it has to look the window's provider up when
  // asked and not keep the one found at its creation.
  MsgListWindowItemProvider() = W;
  EXPECT_TRUE(D->Reset(Reply));
  EXPECT_EQ(W->Resets, std::vector<std::uint32_t>{Reply});
  ASSERT_EQ(D->GetCount(Reply), 2);
  EXPECT_EQ(D->GetGuiTag(Reply, 1)->GetAsString(kCaptionIndex), u"Later (ltr)");
  EXPECT_EQ(D->GetShortcut(Reply, 0), 0x4154);
  EXPECT_EQ(D->GetValue(Reply, 1), 701);
  std::u16string Hint;
  D->GetHint(Reply, 0, Hint);
  EXPECT_EQ(Hint, u"hint");
  // The pane's own lists stay the pane's.
  EXPECT_TRUE(D->Reset(Id(u"GetCharsets")));
  // Still one reset at the window: the request for the charsets was answered by the pane's own
  // lists.
  EXPECT_EQ(W->Resets.size(), 1u);
  EXPECT_EQ(D->GetCount(Id(u"GetCharsets")), kBuiltinCharsetCount);
  MsgListWindowItemProvider().reset();
}

TEST_F(MsgListCommandsTest, TheMemoWindowFollowsThePaneOfTheWindowActivatedLast) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &First = Open(Inbox, 1);
  Focus(Idx[0]);
  ASSERT_NE(First.LastMessage(), nullptr);
  std::vector<TMailMessage *> Given;
  MsgListWindowHooks().ShowMemoWindow = [&](bool, TMailMessage *M) { Given.push_back(M); };
  // Before any activation the first pane is the current one.
  EXPECT_EQ(TMsgListCommands::CurrentPane(), &First);
  {
    TMsgListPane Second(0);
    // The second pane gets timer functions that do nothing, set before its collection is made, so
    // it starts no real timers.
    Second.StartTimer = [](WPARAM, std::uint32_t) {};
    Second.StopTimer = [](WPARAM) {};
    Second.Commands().InitializePropertyCollection();
    // Making a pane does not make it current; that takes the activation of its window.
    EXPECT_EQ(TMsgListCommands::CurrentPane(), &First);
    Second.Commands().FormActivated();
    EXPECT_EQ(TMsgListCommands::CurrentPane(), &Second);
    // The first pane's call goes to the current one, which shows no message.
    First.Commands().ShowMemoView(1);
    ASSERT_EQ(Given.size(), 1u);
    // Had the first pane handled the call itself, its last message would stand here. The null
    // shows that the call went to the second pane, which has no message.
    EXPECT_EQ(Given[0], nullptr);
    // Hidden again before the second pane goes, so that showing the window below starts from the
    // hidden state.
    First.Commands().ShowMemoView(0);
  }
  // The current pane has gone: the first live pane takes over, and a call makes its caller current.
  EXPECT_EQ(TMsgListCommands::CurrentPane(), &First);
  // Drops what the calls above recorded, including the one that hid the window.
  Given.clear();
  First.Commands().ShowMemoView(1);
  ASSERT_EQ(Given.size(), 1u);
  EXPECT_EQ(Given[0], First.LastMessage());
  First.Commands().ShowMemoView(0);
}

TEST_F(MsgListCommandsTest, SubmittingACardFileQueuesItForTheLastMessage) {
  std::vector<TSubmitCardFileCommand> Queued;
  TemplateServices().AddCardFileCommand = [&](const TSubmitCardFileCommand &C) { Queued.push_back(C); };
  TConfigDB *DB = GetConfigDB();
  ASSERT_NE(DB, nullptr);
  TCardFilesEdit Edit;
  // The existing card files are loaded first, so storing the edited list adds one and keeps the
  // rest.
  Edit.Load(*DB);
  auto Link = std::make_unique<TCardFileLink>();
  Link->SetAStr(1, "Survey");
  Edit.Append(std::move(Link));
  ASSERT_TRUE(Edit.Store(*DB));
  int Index = -1;
  // The command's value is the card file's position in the configuration, which depends on what is
  // stored there already, so it is looked up by name.
  for (int i = 0; i < DB->CardFileCount(); ++i)
    if (DB->GetCardFile(i)->Name() == "Survey") Index = i;
  ASSERT_GE(Index, 0);
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = Open(Inbox, 1);
  // Without a message nothing is queued.
  Prop(u"SubmitForm").SetAsInteger(Index);
  EXPECT_TRUE(Queued.empty());
  Focus(Idx[0]);
  Prop(u"SubmitForm").SetAsInteger(Index + 1000);  // no such card file
  EXPECT_TRUE(Queued.empty());
  Prop(u"SubmitForm").SetAsInteger(-1);
  Prop(u"SubmitForm").SetAsInteger(Index);
  // One entry in total, so neither the index beyond the list nor -1 queued anything.
  ASSERT_EQ(Queued.size(), 1u);
  EXPECT_EQ(Queued[0].CardFileName, u"Survey");
  EXPECT_EQ(Queued[0].User, u"Acc");
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(Queued[0].MessageURL.rfind(u"mailmsg:", 0), 0u);
  EXPECT_EQ(Queued[0].OwnerWindow, P.Handle());
  // The recording function refers to the local list, so it is replaced before that list goes away.
  TemplateServices().AddCardFileCommand = [](const TSubmitCardFileCommand &) {};
}

// The junk commands hand the selected messages to the spam learner, as junk
// for a value of 1 and as not junk for 0.
TEST_F(MsgListCommandsTest, TheJunkCommandsTeachTheSelectedMessagesByTheirValue) {
  TProperty *Def = PropertyManager()->FindPropertyCollection(Id(u"MsgCtl"))->DefineProperty(Id(u"MarkSpam"));
  Def->SetType(ptTrigger);
  Def->Enable(true);
  Def->Show(true);
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2, 3});
  Open(Inbox, 3);
  std::vector<std::pair<std::vector<std::int32_t>, bool>> Fed;
  MsgListWindowHooks().FeedSpam = [&](TMsgListPane &, const std::vector<TMailMessage *> &Messages, bool IsSpam) {
    std::vector<std::int32_t> Got;
    for (TMailMessage *M : Messages) Got.push_back(M->BaseIdx);
    // Sorted before the comparison, so the test does not depend on the order in which the
    // selection is handed over.
    std::sort(Got.begin(), Got.end());
    Fed.emplace_back(Got, IsSpam);
  };
  // With nothing selected nothing is taught.
  Focus(Idx[1]);
  Prop(u"MarkSpam").Trigger(1);
  EXPECT_TRUE(Fed.empty());
  SelectAll();
  // Going from 1 to 0 and back to 1 shows that the verdict follows the value of each trigger and
  // not the one before.
  for (const auto &[Value, IsSpam] : {std::pair<std::intptr_t, bool>{1, true}, {0, false}, {1, true}}) {
    Fed.clear();
    Prop(u"MarkSpam").Trigger(Value);
    ASSERT_EQ(Fed.size(), 1u) << Value;
    EXPECT_EQ(Fed[0].first, (std::vector<std::int32_t>{Idx[0], Idx[1], Idx[2]})) << Value;
    EXPECT_EQ(Fed[0].second, IsSpam) << Value;
  }
}

}  // namespace

namespace {

// The reading, address-book and mailing-list commands as the menus give them.
class MsgListReadingCommandsTest : public PaneNavigationTest {
protected:
  void SetUp() override {
    PaneNavigationTest::SetUp();
    TPropertyCollection *C = PropertyManager()->FindPropertyCollection(Id(u"MsgCtl"));
    ASSERT_NE(C, nullptr);
    // These commands are added to the shared collection as enabled, visible triggers before a test
    // opens its pane, because the pane copies the collection.
    for (const char16_t *N : {u"SmartSpace", u"MLVMoveToUnread", u"MLVMoveToViewed", u"AddAddrBook", u"DelAddrBook",
                              u"ImgDownloadManager", u"MessageSecurityVerify"}) {
      TProperty *P = C->DefineProperty(Id(N));
      P->SetType(ptTrigger);
      P->Enable(true);
      P->Show(true);
    }
    Box = std::make_shared<TCountingBoxes>();
    SetMessageBoxPresenter(Box);
  }
  void TearDown() override {
    // The hooks would otherwise keep lambdas that refer to locals of the finished test, so they go
    // back to their defaults here.
    MsgListAddressBookHooks() = TMsgListAddressBookHooks();
    MsgListLinkHooks() = TMsgListLinkHooks();
    MainWindowServices().PostToMainWindow = [](std::uint32_t, std::uintptr_t, std::uintptr_t) {};
    PaneNavigationTest::TearDown();
  }
  std::shared_ptr<TCountingBoxes> Box;
};

TEST_F(MsgListReadingCommandsTest, SmartSpaceAtTheEndOfTheMessageAsksForTheNextUnread) {
  WorkplaceSettings().SmartSpaceMoveUnread = true;
  WorkplaceSettings().SmartSpaceMarkRead = false;
  std::vector<std::int32_t> Idx = Fill(Inbox, {1}, mmflag::Read);
  TMsgListPane &P = OpenPaging(Inbox, 1);
  Focus(Idx[0]);
  // The message is shown in two pages: the first trigger turns to page 1 and asks for nothing, the
  // second finds the end and asks for the next unread message.
  ShowFocused(2);
  std::vector<TMoveMode> Asked;
  P.OnMoveNextUnread = [&](TMsgListPane *, TMoveMode M) { Asked.push_back(M); };
  Prop(u"SmartSpace").Trigger(0);
  EXPECT_EQ(View.Page, 1);
  EXPECT_TRUE(Asked.empty());
  Prop(u"SmartSpace").Trigger(0);
  EXPECT_EQ(Asked, std::vector<TMoveMode>{mmNext});
}

// Verify from the menus checks the signatures of the message the view
// shows; with none shown it goes to the tool windows as before.
TEST_F(MsgListReadingCommandsTest, VerifyChecksTheShownMessageInTheView) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  OpenPaging(Inbox, 1);
  std::vector<std::uint32_t> Tools;
  auto Saved = MsgListWindowHooks().OpenToolWindow;
  MsgListWindowHooks().OpenToolWindow = [&](TMsgListPane &, std::uint32_t C) { Tools.push_back(C); };
  Prop(u"MessageSecurityVerify").Trigger(0);
  // The view is asked first even when it shows nothing, so its counter rises here too. Only when
  // it has nothing to verify does the command go on to the tool windows.
  EXPECT_EQ(View.Verifies, 1);
  EXPECT_EQ(Tools, std::vector<std::uint32_t>{Id(u"MessageSecurityVerify")});
  Focus(Idx[0]);
  ShowFocused(1);
  Prop(u"MessageSecurityVerify").Trigger(0);
  EXPECT_EQ(View.Verifies, 2);
  EXPECT_EQ(Tools.size(), 1u) << "the shown message was verified in the view";
  MsgListWindowHooks().OpenToolWindow = Saved;
}

TEST_F(MsgListReadingCommandsTest, TheUnreadAndViewedMovesGoToTheEmbeddingWindowByTheirValue) {
  Fill(Inbox, {1});
  TMsgListPane &P = Open(Inbox, 1);
  std::vector<TMoveMode> Unread;
  std::vector<bool> Viewed;
  // Without a viewed-history handler the viewed moves do nothing.
  Prop(u"MLVMoveToViewed").Trigger(static_cast<std::intptr_t>(Id(u"prev")));
  P.OnMoveNextUnread = [&](TMsgListPane *, TMoveMode M) { Unread.push_back(M); };
  P.OnMoveNextViewed = [&](TMsgListPane *, bool Previous) { Viewed.push_back(Previous); };
  // The unread move keeps the four modes apart, but the viewed move has just a direction: "next"
  // goes forward, and "prev", "first" and "last" are passed as previous.
  struct Case {
    const char16_t *Value;
    TMoveMode Mode;
    bool Previous;
  } Cases[] = {{u"next", mmNext, false}, {u"prev", mmPrev, true}, {u"first", mmFirst, true}, {u"last", mmLast, true}};
  for (const Case &C : Cases) {
    Unread.clear();
    Viewed.clear();
    Prop(u"MLVMoveToUnread").Trigger(static_cast<std::intptr_t>(Id(C.Value)));
    Prop(u"MLVMoveToViewed").Trigger(static_cast<std::intptr_t>(Id(C.Value)));
    // Four characters is the length of the shortest words, so the label never reads past a value;
    // "first" appears as "firs".
    EXPECT_EQ(Unread, std::vector<TMoveMode>{C.Mode}) << std::string(C.Value, C.Value + 4);
    EXPECT_EQ(Viewed, std::vector<bool>{C.Previous}) << std::string(C.Value, C.Value + 4);
  }
}

TEST_F(MsgListReadingCommandsTest, TheAddressBookCommandsAddTheSenderAndRemoveTheRecipients) {
  Fill(Inbox, {1});
  Open(Inbox, 1);
  SelectAll();
  std::vector<std::u16string> Edited, Deleted;
  TMsgListAddressBookHooks &H = MsgListAddressBookHooks();
  H.AddAddressInteractiveEx = [&](const std::u16string &T, TAddAddressCtrl *, void *, const std::u16string &) {
    Edited.push_back(T);
  };
  // The returned number is counted as deleted entries, so 1 for the single recipient leads to the
  // text "1 entries have been deleted".
  H.DeleteAddress = [&](TUser *, const std::u16string &A) {
    Deleted.push_back(A);
    return 1;
  };
  Prop(u"AddAddrBook").Trigger(0);
  ASSERT_EQ(Edited.size(), 1u);
  EXPECT_NE(Edited[0].find(u"sender1@example.org"), std::u16string::npos);
  // The answer must be set before the trigger, as the removal asks for confirmation while the
  // command runs.
  Box->Answer = IDOK;
  Prop(u"DelAddrBook").Trigger(1);
  // The address arrives in capitals, so a hook that compares addresses has to expect that form.
  EXPECT_EQ(Deleted, std::vector<std::u16string>{u"RCPT@EXAMPLE.ORG"});
  // Two boxes in this order: the question before the removal, then the result.
  ASSERT_EQ(Box->Texts.size(), 2u);
  EXPECT_EQ(Box->Texts[1], u"1 entries have been deleted");
}

TEST_F(MsgListReadingCommandsTest, AMailingListCommandFollowsItsHeaderOfTheShownMessage) {
  Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  std::vector<std::u16string> Opened;
  MsgListLinkHooks().ShellOpen = [&](HWND, const std::u16string &U) {
    Opened.push_back(U);
    return true;
  };
  TMsgContent *C = new TMsgContent();
  C->IncUse();
  C->SetAStr(69, "<https://lists.example.org/archive>");
  // The header offers a mail address and a web address. The command opens the web address although
  // the mail address comes first.
  C->SetAStr(65, "<mailto:leave@lists.example.org>, <https://lists.example.org/leave>");
  View.LoadMessage(C);
  C->DecUse();
  // The commands take their states from the loaded message here; the help command has no header
  // and so must open nothing below.
  P.Commands().CheckMailListMenu();
  Prop(u"MailListActionArchive").Trigger(0);
  Prop(u"MailListActionUnsub").Trigger(0);
  Prop(u"MailListActionHelp").Trigger(0);  // no such header: nothing
  EXPECT_EQ(Opened,
            (std::vector<std::u16string>{u"https://lists.example.org/archive", u"https://lists.example.org/leave"}));
}

TEST_F(MsgListReadingCommandsTest, TheImageDownloadManagerCommandAsksTheMainWindow) {
  Fill(Inbox, {1});
  Open(Inbox, 1);
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> Posted;
  // Records the message number and its first parameter; the second parameter is not checked.
  MainWindowServices().PostToMainWindow = [&](std::uint32_t M, std::uintptr_t W, std::uintptr_t) {
    Posted.emplace_back(M, W);
  };
  Prop(u"ImgDownloadManager").Trigger(0);
  // The command does no work in the pane: one posted message with the first parameter 0 is its
  // whole effect here.
  EXPECT_EQ(Posted, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{3154u, 0u}}));
}

}  // namespace
