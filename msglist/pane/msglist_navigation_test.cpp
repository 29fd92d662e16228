/*
 * Checks how keys, application commands, X buttons and frame commands turn into viewer scrolling,
 * focus moves, message actions and clipboard text. A typical test fills a folder, opens a pane on
 * it, focuses or selects rows and calls one navigation function. The effects are read back from
 * what the fixture keeps: View for requests to the viewer, Recorded for the actions run, and the
 * pane's callbacks for moves left to the embedding window. Key is passed by reference and becomes
 * 0 when swallowed, so its value after the call is part of the result. The closing part binds
 * filters to shortcuts, with a small storage class supplying each account's filters.
 */
#include "msglist/pane/msglist_navigation.h"

#include "config/workplace_settings.h"
#include "msglist/pane/msglist_compose.h"
#include "msglist/pane/navigation_test_support.h"

namespace {

using NavigationTest = PaneNavigationTest;

TEST_F(NavigationTest, SpaceAtTheEndOfALongMessageAsksForTheNextUnreadEvenInAnotherFolder) {
  WorkplaceSettings().SmartSpaceMoveUnread = true;
  WorkplaceSettings().SmartSpaceMarkRead = false;
  TMailFolder *Other = NewFolder(User, "other");
  // Both inbox messages are stored as read, so the one unread message is in the other folder.
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2}, mmflag::Read);
  std::vector<std::int32_t> Unread = Fill(Other, {3});
  TMsgListPane &P = OpenPaging(Inbox, 2);
  Focus(Idx[1]);
  ShowFocused(3);
  // The embedding window finds the next unread message in the other folder.
  std::vector<TMoveMode> Asked;
  // The handler does the embedding window's part: the pane reports the wish to move, and the
  // folder change happens here.
  P.OnMoveNextUnread = [&](TMsgListPane *Sender, TMoveMode Mode) {
    Asked.push_back(Mode);
    Sender->SetCurFolder(Other);
  };
  // The message has three pages. Two presses page from 0 to 2 and ask for nothing; the third, made
  // on the last page, asks for the next unread message.
  for (int Press = 0; Press < 2; ++Press) {
    std::uint16_t Key = navkey::Space;
    FormKeyDown(P, Key, 0, {});
    EXPECT_EQ(Key, 0);
  }
  EXPECT_TRUE(Asked.empty());
  EXPECT_EQ(View.Page, 2);
  std::uint16_t Key = navkey::Space;
  FormKeyDown(P, Key, 0, {});
  EXPECT_EQ(Asked, std::vector<TMoveMode>{mmNext});
  EXPECT_EQ(P.CurFolder(), Other);
  // The list may fill after SetCurFolder has returned, so the test waits. The inbox has two
  // messages and the other folder one, so a total of 1 tells the new list from the old.
  ASSERT_TRUE(PumpUntil([&] { return P.Messages().MessagesTotal() == 1; }));
  EXPECT_EQ(P.Messages().GetIdxMsg(0)->BaseIdx, Unread[0]);
}

TEST_F(NavigationTest, SpaceReadingMarksTheMessageReadFirstWhenThePreferenceSaysSo) {
  WorkplaceSettings().SmartSpaceMoveUnread = true;
  WorkplaceSettings().SmartSpaceMarkRead = true;
  // Stored without the read flag, so the flag found at the end was set by the space reading. With
  // a single page the first call is already at the end of the message.
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  Focus(Idx[0]);
  ShowFocused(1);
  int Moves = 0;
  P.OnMoveNextUnread = [&](TMsgListPane *, TMoveMode) { ++Moves; };
  DoMoveDown(P);
  EXPECT_EQ(Moves, 1);
  EXPECT_EQ(Flags(Inbox, Idx[0]) & mmflag::Read, mmflag::Read);
}

TEST_F(NavigationTest, SpaceWithoutSmartSpaceStepsToTheNextRowAtTheEnd) {
  WorkplaceSettings().SmartSpaceMoveUnread = false;
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = OpenPaging(Inbox, 2);
  // The upper of the two rows, so that a step forward has a row to go to.
  Focus(Idx[0]);
  // Which row is the upper one depends on the list's order, so the test tries a move from Idx[0].
  // FocusOn moves the cursor of the list model; FocusItem then makes the pane take that row as its
  // last message.
  if (P.Messages().FocusOn(1, true, false) > 0) P.FocusItem(P.Messages().CurrentMessage());
  ShowFocused(1);
  bool AskedUnread = false;
  P.OnMoveNextUnread = [&](TMsgListPane *, TMoveMode) { AskedUnread = true; };
  TMailMessage *Before = P.Messages().CurrentMessage();
  DoMoveDown(P);
  EXPECT_FALSE(AskedUnread);
  EXPECT_NE(P.Messages().CurrentMessage(), Before);
}

TEST_F(NavigationTest, CtrlSpaceTypesASpaceInTheQuickReplyEditorAndPagesBackElsewhere) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  Focus(Idx[0]);
  ShowFocused(2);
  // Starts on the second page, so that there is a page to go back to.
  View.Page = 1;
  std::uint16_t Key = navkey::Space;
  // The parent's name is given in capitals on purpose: "PNREDIT" must match "pnREdit" regardless
  // of case. The key stays a space, and the next call uses it again.
  FormKeyDown(P, Key, ssCtrl, TNavFocus{false, u"PNREDIT"});
  EXPECT_EQ(Key, navkey::Space);
  EXPECT_TRUE(View.Codes.empty());
  FormKeyDown(P, Key, ssCtrl, TNavFocus{false, u"pnMain"});
  EXPECT_EQ(Key, 0);
  EXPECT_EQ(View.Codes, std::vector<int>{vfscPgUp});
  // Space with or without Shift stays with an edit box.
  for (TShiftState S : {0u, static_cast<TShiftState>(ssShift)}) {
    Key = navkey::Space;
    FormKeyDown(P, Key, S, TNavFocus{true, u""});
    EXPECT_EQ(Key, navkey::Space);
  }
  // Still the single page-up from before: the presses in the edit box sent nothing to the viewer.
  EXPECT_EQ(View.Codes.size(), 1u);
}

TEST_F(NavigationTest, EscapeHidesTheSearchBarOnlyWithTheFocusInTheMessage) {
  Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  View.SearchBar = true;
  std::uint16_t Key = navkey::Escape;
  FormKeyDown(P, Key, 0, {});
  EXPECT_TRUE(View.SearchBar);
  EXPECT_EQ(Key, navkey::Escape);
  // Key still holds Escape from the unhandled press, so the focus is the one thing that differs in
  // the second call.
  View.FocusInView = true;
  FormKeyDown(P, Key, 0, {});
  EXPECT_FALSE(View.SearchBar);
  EXPECT_EQ(Key, 0);
  // The swallowed Escape left Key at 0, so it has to be set again.
  Key = navkey::Tab;
  FormKeyDown(P, Key, ssCtrl | ssShift, {});
  EXPECT_EQ(View.PartTabs, std::vector<bool>{true});
}

TEST_F(NavigationTest, AltWithTheArrowAndPageKeysScrollsTheViewerFromTheFolderTree) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  Focus(Idx[0]);
  ShowFocused(3);
  const struct {
    std::uint16_t Key;
    int Code;
  } Cases[] = {{navkey::Down, vfscDown},         {navkey::Up, vfscUp},       {navkey::Left, vfscLeft},
               {navkey::Right, vfscRight},       {navkey::PageUp, vfscPgUp}, {navkey::PageDown, vfscPgDown}};
  for (const auto &C : Cases) {
    View.Codes.clear();
    std::uint16_t Key = C.Key;
    ListOrFoldersKeyDown(P, false, Key, ssAlt);
    EXPECT_EQ(Key, 0) << C.Key;
    EXPECT_EQ(View.Codes, std::vector<int>{C.Code}) << C.Key;
  }
  // Without Alt the key stays with the tree.
  View.Codes.clear();
  std::uint16_t Key = navkey::Down;
  ListOrFoldersKeyDown(P, false, Key, 0);
  EXPECT_EQ(Key, navkey::Down);
  EXPECT_TRUE(View.Codes.empty());
}

TEST_F(NavigationTest, TheReplyKeyPicksTheReplyByModifiersAndTheViewersSelection) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  Focus(Idx[0]);
  SelectAll();
  // Shift, Ctrl and Alt choose the kind of reply, and the selection then matters for some kinds.
  // With selected text, Shift gives "reply.all.selection" and no modifier "reply.selection", but
  // Ctrl stays "reply.sender".
  const struct {
    TShiftState Shift;
    bool Selection;
    const char16_t *Keyword;
  } Cases[] = {{ssShift, true, u"reply.all.selection"}, {ssShift, false, u"reply.all"},
               {ssCtrl, true, u"reply.sender"},         {ssAlt, false, u"reply.no-quote"},
               {0, true, u"reply.selection"},           {0, false, u"reply"}};
  for (const auto &C : Cases) {
    Recorded.clear();
    if (C.Selection) View.Select(u"quoted words");
    else View.Unselect();
    EXPECT_TRUE(HandleAppCommand(P, appcmd::ReplyToMail, C.Shift));
    ASSERT_EQ(Recorded.size(), 1u) << Utf16ToUtf8(C.Keyword);
    EXPECT_EQ(Recorded[0].Keyword, C.Keyword);
  }
  // 3 is not among the appcmd numbers, so the command is reported as not handled.
  EXPECT_FALSE(HandleAppCommand(P, 3, 0));
}

TEST_F(NavigationTest, TheSendKeyRunsTheAccountOrEveryAccountByModifiers) {
  Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  struct TRun {
    TUser *U;
    bool Send, Fetch, Dispatch;
    bool operator==(const TRun &) const = default;
  };
  std::vector<TRun> Runs;
  P.OnMailRun = [&](TUser *U, bool S, bool F, bool D) { Runs.push_back({U, S, F, D}); };
  HandleAppCommand(P, appcmd::SendMail, 0);
  HandleAppCommand(P, appcmd::SendMail, ssCtrl);
  HandleAppCommand(P, appcmd::SendMail, ssCtrl | ssAlt);
  HandleAppCommand(P, appcmd::SendMail, ssShift | ssAlt);
  // No modifier sends, Ctrl sends and fetches, Ctrl+Alt dispatches. Shift+Alt fetches with a null
  // account, which stands for every account.
  EXPECT_EQ(Runs, (std::vector<TRun>{{User, true, false, false},
                                     {User, true, true, false},
                                     {User, false, false, true},
                                     {nullptr, false, true, false}}));
}

TEST_F(NavigationTest, XButtonFlagCodeFollowsShiftCtrlAndTheLastMessage) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1}, mmflag::Flagged);
  TMsgListPane &P = OpenPaging(Inbox, 1);
  Focus(Idx[0]);
  SelectAll();
  bool Shift = false, Ctrl = false;
  MsgListWindowHooks().ShiftDown = [&] { return Shift; };
  MsgListWindowHooks().CtrlDown = [&] { return Ctrl; };
  // Ctrl sets the flag and Shift clears it, whatever the last message has; with both held on a
  // flagged message the result is cleared. With neither, the last message decides: flagged gives
  // FlagsOff, unflagged gives FlagsOn.
  const struct {
    bool Shift, Ctrl, LastFlagged;
    bool Set;
  } Cases[] = {{false, true, true, true},   {true, false, false, false}, {true, true, true, false},
               {false, false, true, false}, {false, false, false, true}};
  for (const auto &C : Cases) {
    Recorded.clear();
    Shift = C.Shift;
    Ctrl = C.Ctrl;
    // Changes the list's record directly, because the code looks at the last message when no
    // modifier is held.
    P.LastMessage()->SetFlagged(C.LastFlagged);
    EXPECT_TRUE(PerformXButtonCode(P, 7));
    ASSERT_EQ(Keywords(), std::vector<std::u16string>{u"flag"});
    TMailMessageAction &A = *Recorded[0].Action;
    EXPECT_EQ(A.GetDword(C.Set ? mlact::FlagsOn : mlact::FlagsOff), mmflag::Flagged)
        << C.Shift << C.Ctrl << C.LastFlagged;
  }
  EXPECT_FALSE(PerformXButtonCode(P, 9));
  // The buttons run the codes of the preferences: X1 with code 3 asks for the next unread.
  WorkplaceSettings().XButton1Function = 3;
  int Moves = 0;
  // Counts mmNext alone, so a request with another mode would leave Moves at 0.
  P.OnMoveNextUnread = [&](TMsgListPane *, TMoveMode M) { Moves += M == mmNext; };
  EXPECT_TRUE(PerformXButton(P, 1));
  EXPECT_EQ(Moves, 1);
  EXPECT_FALSE(PerformXButton(P, 3));
}

TEST_F(NavigationTest, FrameCommandsReachTheirOperations) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  Focus(Idx[0]);
  SelectAll();
  // Command 8 sets the read flag and command 7 clears it. Command 3 records no action, so the
  // keywords stay at two.
  ProcessFrameCommand(P, 8);
  ProcessFrameCommand(P, 7);
  ProcessFrameCommand(P, 3);
  ASSERT_EQ(Keywords(), (std::vector<std::u16string>{u"flag", u"flag"}));
  EXPECT_EQ(Recorded[0].Action->GetDword(mlact::FlagsOn), mmflag::Read);
  EXPECT_EQ(Recorded[1].Action->GetDword(mlact::FlagsOff), mmflag::Read);
  std::vector<bool> Viewed;
  // The bool means backwards: command 23 and the browser's Back key give true, command 24 gives
  // false.
  P.OnMoveNextViewed = [&](TMsgListPane *, bool Prev) { Viewed.push_back(Prev); };
  ProcessFrameCommand(P, 23);
  ProcessFrameCommand(P, 24);
  EXPECT_TRUE(HandleAppCommand(P, appcmd::BrowserBack, 0));
  EXPECT_EQ(Viewed, (std::vector<bool>{true, false, true}));
}

TEST_F(NavigationTest, CtrlCInTheListCopiesTheSelectedMessagesUrlsOnePerLine) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = OpenPaging(Inbox, 2);
  SelectAll();
  std::vector<std::u16string> Clips;
  MsgListWindowHooks().CopyToClipboard = [&](const std::u16string &T) { Clips.push_back(T); };
  for (std::uint16_t K : {navkey::C, navkey::Insert}) {
    std::uint16_t Key = K;
    ListOrFoldersKeyDown(P, true, Key, ssCtrl);
    EXPECT_EQ(Key, 0);
  }
  ASSERT_EQ(Clips.size(), 2u);
  const std::u16string &T = Clips[0];
  // Checked before the substr below, since a start position past the end of a shorter text would
  // throw.
  ASSERT_GE(T.size(), 4u);
  EXPECT_EQ(T.substr(T.size() - 2), u"\r\n");
  std::size_t Lines = 0;
  // Stepping by 2 passes the pair just found; without it find would return the same place forever.
  // In "a\r\nb\r\n" the pairs are at 1 and 4, which counts two lines.
  for (std::size_t At = 0; (At = T.find(u"\r\n", At)) != std::u16string::npos; At += 2) ++Lines;
  EXPECT_EQ(Lines, 2u);
  EXPECT_EQ(T.rfind(u"msgid:", 0), 0u);
  EXPECT_NE(T.find(u"m1@example.org"), std::u16string::npos);
  EXPECT_NE(T.find(u"\r\nmsgid:"), std::u16string::npos);
  // Nothing selected: nothing copied; the folder tree does not copy.
  std::uint16_t Key = navkey::C;
  // Both messages are still selected, so the key is left alone because it comes from the folder
  // tree.
  ListOrFoldersKeyDown(P, false, Key, ssCtrl);
  EXPECT_EQ(Key, navkey::C);
  EXPECT_EQ(Clips.size(), 2u);
}

}  // namespace

#include "filters/rules/message_filters.h"
#include "model/account_files.h"
#include "model/account_filters.h"
#include "model/model_test_support.h"
#include "uidef/model/shortcut_texts.h"

namespace {

// One account's filters of set 1 as the shortcut test gives them.
class TOneSetStore : public TAbstractFilterStorage {
public:
  // Takes its own copy of the vector but shares the filter objects, so entries added to the
  // caller's vector later do not show up here.
  explicit TOneSetStore(std::vector<std::shared_ptr<TMessageFilter>> L) {
    fSet.Set = 1;
    fSet.Items = std::move(L);
  }
  // Hands out the address of a member, so the list is valid only as long as this store. Sets other
  // than 1 give null.
  TAbstractMsgFilterList *GetFilterSet(int Set) override { return Set == 1 ? &fSet : nullptr; }
  void Update() override {}
  void SetFileName(const std::u16string &) override {}

private:
  TFakeFilterList<TMessageFilter> fSet;
};

class HotkeyTest : public PaneNavigationTest {
protected:
  void SetUp() override {
    PaneNavigationTest::SetUp();
    // Saved before the filter hooks are installed, so that TearDown can put back the services as
    // they were.
    fFiles = AccountFilesServices();
    InstallAccountFilterHooks();
  }
  void TearDown() override {
    PaneNavigationTest::TearDown();
    AccountFilterServices() = TAccountFilterServices();
    AccountFilesServices() = fFiles;
  }
  TAccountFilesServices fFiles;
  std::shared_ptr<TMessageFilter> Filter(const std::u16string &UID, bool Active) {
    auto F = std::make_shared<TMessageFilter>();
    F->SetUID(UID);
    F->SetIsActive(Active);
    return F;
  }
};

TEST_F(HotkeyTest, AFilterShortcutRunsTheAccountsActiveFilterOnTheSelection) {
  std::map<TUser *, std::vector<std::shared_ptr<TMessageFilter>>> Sets;
  // An account without an entry gets an empty set, because operator[] creates one.
  AccountFilterServices().CreateFilterStorage = [&](TUser &U, const std::u16string &) {
    return std::make_unique<TOneSetStore>(Sets[&U]);
  };
  const std::uint16_t CtrlF5 = 0x74 | scCtrl, CtrlF6 = 0x75 | scCtrl;
  // Filled before AccountFilters is used, since a store copies the list when it is created.
  Sets[User] = {Filter(u"[on]", true), Filter(u"[off]", false)};
  AccountFilters(*User).RegisterFilter(CtrlF5, u"[on]");
  AccountFilters(*User).RegisterFilter(CtrlF6, u"[off]");
  Fill(Inbox, {1, 2});
  TMsgListPane &P = OpenPaging(Inbox, 2);
  SelectAll();
  // The key code and Ctrl arrive separately here, while the filter is registered under the
  // combined value 0x74 | scCtrl. The test therefore also covers joining the two.
  std::uint16_t Key = 0x74;
  FormKeyDown(P, Key, ssCtrl, {});
  ASSERT_EQ(Keywords(), std::vector<std::u16string>{u"filter.hotkey"});
  TMailMessageAction &A = *Recorded[0].Action;
  EXPECT_EQ(Recorded[0].Messages, 2);
  // The action names its filter by two values: the UID of the owning account and the UID of the
  // filter.
  EXPECT_EQ(A.GetInt64(493), User->UID());
  EXPECT_EQ(A.GetWStr(494), u"[on]");
  EXPECT_TRUE(A.GetBool(495));
  // An inactive filter and an unbound key run nothing.
  Recorded.clear();
  ControlHotkey(P, CtrlF6);
  ControlHotkey(P, 0x76 | scCtrl);
  EXPECT_TRUE(Recorded.empty());
}

}  // namespace
