/*
 * Checks the message list's commands by calling them on a pane opened over a test folder and
 * looking at the actions that pile up in Recorded. A typical test fills a folder, opens the pane,
 * collects message pointers by row and compares keywords, message counts and action fields.
 * RunRecorded then carries the captured actions out where the resulting flags matter. Questions
 * get their replies from Answers, and windows are replaced through MsgListWindowHooks, so each
 * test decides what the user would have chosen.
 */
#include "msglist/pane/msglist_actions.h"

#include "filters/msgactions/std_msg_actions.h"
#include "filters/rules/organizer_services.h"
#include "model/event_sounds.h"
#include "msglist/pane/commands_test_support.h"
#include "tests/support/saved_state.h"

namespace {

// A folder kind that offers no message action at all.
class TActionlessFolder : public TMailFolder {
public:
  // The null returned for whatever keyword is asked is what DeleteMessages must turn into
  // ENoActionDefined.
  std::unique_ptr<TMailMessageAction> GetMessageAction(const std::u16string &) override { return nullptr; }
  std::u16string DisplayName() override { return u"Archive 2026"; }
};

class MsgListActionsTest : public PaneCommandsTest {
protected:
  void SetUp() override {
    PaneCommandsTest::SetUp();
    // Deletion marks messages deleted in place.
    FolderDeleteMode() = [](TMailFolder *, bool, TMailFolder *&) { return 1; };
  }
  // The hook outlives a single test, so the saved function goes back before the base fixture is
  // taken down; otherwise later tests would still get mode 1.
  void TearDown() override {
    FolderDeleteMode() = fDeleteMode;
    PaneCommandsTest::TearDown();
  }
  std::vector<TMailMessage *> Rows(const std::vector<std::int32_t> &Idx) {
    std::vector<TMailMessage *> r;
    for (std::int32_t I : Idx) r.push_back(Row(I));
    return r;
  }
  // Initialised while the fixture object is constructed, which is before SetUp replaces the hook,
  // so it holds the function that was there before.
  std::function<std::int32_t(TMailFolder *, bool, TMailFolder *&)> fDeleteMode = FolderDeleteMode();
};

TEST_F(MsgListActionsTest, DeletingAMixUndeletesTheDeletedAndDeletesTheOthers) {
  std::vector<std::int32_t> Gone = Fill(Inbox, {1, 2}, mmflag::Deleted);
  std::vector<std::int32_t> Live = Fill(Inbox, {3, 4, 5});
  TMsgListPane &P = Open(Inbox, 3);
  P.SetShowDeleted(true);
  // The two deleted rows join the three live ones only once the list has caught up, and Row is of
  // no use for them until then.
  ASSERT_TRUE(PumpUntil([&] { return P.Messages().MessagesTotal() == 5; }));
  // Deleted and live messages alternate on purpose: the split has to go by state and not by
  // neighbouring rows, giving two actions with 2 and 3 messages rather than four.
  std::vector<TMailMessage *> All = Rows({Gone[0], Live[0], Gone[1], Live[1], Live[2]});
  ASSERT_EQ(std::count(All.begin(), All.end(), nullptr), 0);
  DeleteMessages(P, &All, false, false);
  // With delete mode 1 both halves are plain flag actions, the undelete first; only FlagsOff and
  // FlagsOn tell them apart.
  ASSERT_EQ(Keywords(), (std::vector<std::u16string>{u"flag", u"flag"}));
  EXPECT_EQ(Recorded[0].Messages, 2);
  EXPECT_EQ(Recorded[0].Action->GetDword(mlact::FlagsOff), mmflag::Deleted);
  EXPECT_EQ(Recorded[1].Messages, 3);
  EXPECT_EQ(Recorded[1].Action->GetDword(mlact::FlagsOn) & mmflag::Deleted, mmflag::Deleted);
  RunRecorded();
  for (std::int32_t I : Gone) EXPECT_EQ(Flags(Inbox, I) & mmflag::Deleted, 0u) << I;
  for (std::int32_t I : Live) EXPECT_EQ(Flags(Inbox, I) & mmflag::Deleted, mmflag::Deleted) << I;
}

TEST_F(MsgListActionsTest, AnsweringNoForParkedMessagesDeletesOnlyTheOthers) {
  std::vector<std::int32_t> Parked = Fill(Inbox, {1}, mmflag::Parked);
  std::vector<std::int32_t> Plain = Fill(Inbox, {2, 3});
  TMsgListPane &P = Open(Inbox, 3);
  std::vector<TMailMessage *> All = Rows({Parked[0], Plain[0], Plain[1]});
  Answers[5] = IDNO;
  DeleteMessages(P, &All, false, false);
  // One question covers the whole call, although three messages were passed. After No the parked
  // message drops out and two of the three remain.
  EXPECT_EQ(Asked, std::vector<std::int32_t>{5});
  ASSERT_EQ(Recorded.size(), 1u);
  EXPECT_EQ(Recorded[0].Messages, 2);
  RunRecorded();
  EXPECT_EQ(Flags(Inbox, Parked[0]) & mmflag::Deleted, 0u);
  EXPECT_EQ(Flags(Inbox, Plain[0]) & mmflag::Deleted, mmflag::Deleted);
  // Cancel deletes nothing; Yes deletes the parked one too.
  Recorded.clear();
  Answers[5] = IDCANCEL;
  std::vector<TMailMessage *> One = Rows({Parked[0]});
  DeleteMessages(P, &One, false, false);
  EXPECT_TRUE(Recorded.empty());
  Answers[5] = IDYES;
  DeleteMessages(P, &One, false, false);
  EXPECT_EQ(Recorded.size(), 1u);
}

TEST_F(MsgListActionsTest, AFolderWithoutADeleteActionStopsWithItsName) {
  Open(Inbox, 0);
  TActionlessFolder F;
  F.User = User;
  TMailMessage *M = new TMailMessage();
  // The test keeps its own use of the message across three expectations on it and gives it back
  // with DecUse at the end, while the folder F it points to still exists.
  M->IncUse();
  M->Folder = &F;
  std::vector<TMailMessage *> L{M};
  try {
    DeleteMessages(*Pane, &L, false, false);
    ADD_FAILURE() << "no exception";
  } catch (const ENoActionDefined &e) {
    EXPECT_NE(e.Message().find(u"No Delete action defined for the folder \""), std::u16string::npos);
    EXPECT_NE(e.Message().find(u"Archive 2026"), std::u16string::npos);
  }
  // A message already deleted takes the undelete route, which needs a folder action as well and so
  // must stop in the same way.
  M->SetDeleted(true);
  EXPECT_THROW(DeleteMessages(*Pane, &L, false, false), ENoActionDefined);
  EXPECT_TRUE(Recorded.empty());
  M->DecUse();
}

TEST_F(MsgListActionsTest, MovingMessagesIntoTheirOwnFolderDoesNothingForThem) {
  TMailFolder *Other = NewFolder(User, "other");
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = Open(Inbox, 2);
  std::vector<TMailMessage *> Two = Rows(Idx);
  // Source and target are the same folder here, so nothing is recorded; the same two messages sent
  // to another folder give one action for both.
  CopyMessages(P, true, Inbox, &Two);
  EXPECT_TRUE(Recorded.empty());
  CopyMessages(P, true, Other, &Two);
  ASSERT_EQ(Recorded.size(), 1u);
  EXPECT_EQ(Recorded[0].Messages, 2);
  // A move is recorded as a copy that deletes its source afterwards, and this field is what sets
  // it apart from a plain copy.
  EXPECT_TRUE(Recorded[0].Action->GetBool(mlact::DeleteAfter));
}

TEST_F(MsgListActionsTest, CopyingToTheClipboardCopiesTheMessageUrlsAndMovesNothing) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = Open(Inbox, 2);
  std::u16string Caption, Clip;
  std::uint32_t Options = 0;
  // Stands in for the folder window. It returns no folder but sets ToClipboard, so a null result
  // by itself must not be taken as a cancelled choice.
  MsgListWindowHooks().SelectFolder = [&](TMsgListPane &, const std::u16string &C, std::uint32_t O, TUser *,
                                        TMailFolder *, bool &ToClipboard) {
    Caption = C;
    Options = O;
    ToClipboard = true;
    return static_cast<TMailFolder *>(nullptr);
  };
  MsgListWindowHooks().CopyToClipboard = [&](const std::u16string &T) { Clip = T; };
  std::vector<TMailMessage *> Two = Rows(Idx);
  CopyMessages(P, false, nullptr, &Two);
  EXPECT_EQ(Caption, u"Copy Message(s) To");
  EXPECT_TRUE(Options & fsoShowClipBoard);
  EXPECT_TRUE(Recorded.empty());
  EXPECT_NE(Clip.find(u"index=" + Utf8ToUtf16(std::to_string(Idx[0]))), std::u16string::npos);
  EXPECT_NE(Clip.find(u"\r\n"), std::u16string::npos);
}

TEST_F(MsgListActionsTest, SwappingOneTagForAnotherRunsOneClearAndOneAddSet) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = Open(Inbox, 1);
  Row(Idx[0])->SetTags(u"work; home");
  // This hook names travel only and answers other ids with an empty string, yet home must still
  // appear by name in the clear action.
  MsgListWindowHooks().TagName = [](std::intptr_t Id) {
    return Id == static_cast<std::intptr_t>(MsgCtlId(u"travel")) ? std::u16string(u"travel") : std::u16string();
  };
  Focus(Idx[0]);
  P.Messages().SetSelected(P.Messages().SelectedItem(), true);
  TProperty &Tags = Prop(u"MsgTags");
  // Both tags of the message have to be in the property first, because a change is worked out
  // against the set loaded for the selected message.
  ASSERT_EQ(Tags.GetSelectionCount(), 2);
  // The two edits are bracketed so that they arrive as one change from {work, home} to {work,
  // travel}. Work is in both sets and must appear in neither action.
  Tags.BeginUpdate();
  Tags.SetSelection(static_cast<std::intptr_t>(MsgCtlId(u"home")), false);
  Tags.SetSelection(static_cast<std::intptr_t>(MsgCtlId(u"travel")), true);
  Tags.EndUpdate();
  Tags.Refresh();
  ASSERT_EQ(Keywords(), (std::vector<std::u16string>{u"set.Tags.add", u"set.Tags.clear"}));
  EXPECT_EQ(Recorded[0].Action->GetWStr(mlact::TagNames), u"travel");
  EXPECT_EQ(Recorded[1].Action->GetWStr(mlact::TagNames), u"home");
}

TEST_F(MsgListActionsTest, RemindersFallOnTheLastDayOfShortMonthsAndRepeatOnTheirWeekday) {
  TDateTime Jan31 = 0, Sunday = 0;
  ASSERT_TRUE(TryEncodeDate(2027, 1, 31, Jan31));
  ASSERT_TRUE(TryEncodeDate(2027, 1, 3, Sunday));
  // Dates count in days, so 10.5 / 24 adds half past ten in the morning.
  Jan31 += 10.5 / 24;
  Sunday += 9.0 / 24;
  TMessageReminder Month;
  Month.SetInt(5, 1);
  Month.SetInt(6, 4);
  filters::TTimeTemplate T;
  // One month after 31 January would be 31 February; 2027 is no leap year, so the day is cut to 28
  // while the hour stays at 10.
  FillReminderEvent(T, &Month, Jan31);
  TSystemTime S = DateTimeToSysTime(T.Start);
  EXPECT_EQ(S.wYear, 2027);
  EXPECT_EQ(S.wMonth, 2);
  EXPECT_EQ(S.wDay, 28);
  EXPECT_EQ(S.wHour, 10);
  EXPECT_FALSE(T.Recur);

  TMessageReminder Weekly;
  Weekly.SetInt(5, 4);
  Weekly.SetInt(6, 3);
  Weekly.SetBool(2, true);
  Weekly.SetInt(3, 1);
  Weekly.SetInt(4, 3);
  filters::TTimeTemplate W;
  // The base date is Sunday 3 January 2027, and four weeks on from it is 31 January, the stop day
  // expected below.
  FillReminderEvent(W, &Weekly, Sunday);
  EXPECT_TRUE(W.Recur);
  EXPECT_EQ(W.RepeatBy, 4);
  EXPECT_EQ(W.WeeklyDays, 1u);  // Sunday
  EXPECT_EQ(DateTimeToSysTime(W.Start).wDayOfWeek, 0);
  EXPECT_EQ(DateTimeToSysTime(W.StopDate).wDay, 31);
  // Without a preset: one day from now.
  filters::TTimeTemplate D;
  FillReminderEvent(D, nullptr, Sunday);
  EXPECT_DOUBLE_EQ(D.Start, Sunday + 1);
}

TEST_F(MsgListActionsTest, AReminderForTheLastMessageGoesToTheEventList) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = Open(Inbox, 1);
  Focus(Idx[0]);
  std::vector<filters::TTimeTemplate> Stored;
  // Taken before the hook is replaced, because the new lambda refers to the local Stored and must
  // not stay installed after this test.
  TSavedState<std::function<void(const filters::TTimeTemplate &)>> Hook(EventListUpdateHook());
  EventListUpdateHook() = [&](const filters::TTimeTemplate &T) { Stored.push_back(T); };
  MsgListWindowHooks().EditReminderAction = [](filters::TOpenLinkAction &) { return true; };
  AddMsgReminder(P, nullptr, false);
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_NE(Stored[0].Description.find(u"\"message 1\""), std::u16string::npos);
  EXPECT_TRUE(Stored[0].Notification);
  EXPECT_EQ(Stored[0].Actions.size(), 1u);
  EXPECT_NE(Stored[0].Values[66].find(u"index="), std::u16string::npos);
  // Cancelling the action's editor makes no event.
  MsgListWindowHooks().EditReminderAction = [](filters::TOpenLinkAction &) { return false; };
  AddMsgReminder(P, nullptr, false);
  EXPECT_EQ(Stored.size(), 1u);
}

TEST_F(MsgListActionsTest, FlagsPriorityAndColourGoAsOneActionPerFolder) {
  TMailFolder *Other = NewFolder(User, "other");
  std::vector<std::int32_t> A = Fill(Inbox, {1, 2});
  Fill(Other, {3});
  TMsgListPane &P = Open(Inbox, 2);
  std::vector<TMailMessage *> Two = Rows(A);
  FlagMessages(P, mmflag::Read, mmflag::Flagged, &Two);
  SetMessagePriority(P, MsgCtlId(u"LowPty"), &Two);
  SetMessageColor(P, 3, &Two);
  ASSERT_EQ(Keywords(), (std::vector<std::u16string>{u"flag", u"set.Priority", u"set.Color"}));
  EXPECT_EQ(Recorded[0].Action->GetDword(mlact::FlagsOn), mmflag::Read);
  EXPECT_EQ(Recorded[0].Action->GetDword(mlact::FlagsOff), mmflag::Flagged);
  // The action carries the number 255 for low priority, not the command identifier that was passed
  // in.
  EXPECT_EQ(Recorded[1].Action->GetInt(mlact::Priority), 255);
  EXPECT_EQ(Recorded[2].Action->GetInt(mlact::ColorGroup), 3);
  RunRecorded();
  for (std::int32_t I : A) EXPECT_EQ(Flags(Inbox, I) & mmflag::Read, mmflag::Read);
}

}  // namespace

namespace {

// Answers the choice box with the entry of a given text.
class TChoosingBoxes : public TMessageBoxPresenter {
public:
  // Ordinary message boxes are answered with Cancel, so only the choice box can move a command
  // forward in this test.
  int Show(const TMessageBoxRequest &) override { return IDCANCEL; }
  int ChooseItem(const TInputRequest &R) override {
    // Kept from the latest call, which lets the test look at what was offered after CopyMessages
    // has returned.
    Items = R.Items;
    for (std::size_t i = 0; i < R.Items.size(); ++i)
      if (R.Items[i] == Pick) return static_cast<int>(i);
    // No entry matched Pick exactly, which is reported as no choice.
    return -1;
  }
  std::vector<std::u16string> Items;
  std::u16string Pick;
};

TEST_F(MsgListActionsTest, WithoutTheSelectorWindowTheDestinationIsChosenFromTheAccountsFolders) {
  User->CreateFolders();
  TMailFolder *Work = NewTreeFolder(User, u"Work");
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = Open(Inbox, 1);
  auto Boxes = std::make_shared<TChoosingBoxes>();
  SetMessageBoxPresenter(Boxes);
  std::vector<TMailMessage *> One = Rows(Idx);
  // Copying offers the clipboard as the last entry.
  Boxes->Pick = u"To clipboard";
  std::u16string Clip;
  MsgListWindowHooks().CopyToClipboard = [&](const std::u16string &T) { Clip = T; };
  // The target is null and this test installs no SelectFolder hook, so the destination has to be
  // asked for through ChooseItem.
  CopyMessages(P, false, nullptr, &One);
  ASSERT_FALSE(Boxes->Items.empty());
  EXPECT_EQ(Boxes->Items.back(), u"To clipboard");
  EXPECT_FALSE(Clip.empty());
  EXPECT_TRUE(Recorded.empty());
  // Moving does not offer it; the chosen folder receives the message.
  Boxes->Pick = Work->FullDisplayName();
  CopyMessages(P, true, nullptr, &One);
  // Items was filled again by the second call, so this looks at the list offered for moving and
  // not at the earlier one.
  EXPECT_NE(Boxes->Items.back(), u"To clipboard");
  ASSERT_EQ(Recorded.size(), 1u);
  EXPECT_TRUE(Recorded[0].Action->GetBool(mlact::DeleteAfter));
}

}  // namespace
