#include "msglist/pane/msglist_pane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "model/account_settings.h"
#include "model/auto_makers.h"
#include "model/folder_store.h"
#include "model/parsed_messages.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/holders/ml_quick_filters.h"
#include "msglist/holders/multi_folder_holders.h"
#include "msglist/list/xt_messages.h"
#include "msglist/pane/msglist_pane_hooks.h"
#include "foundation/neighbour_services.h"
#include "msglist/pane/pane_test_support.h"
#include "tests/support/saved_state.h"

namespace {

// A pane over a real base in a temporary folder: the pane's timers are
// recorded (id -> interval, 0 when stopped) and fired by the test.
class MsgListPaneTest : public HoldersTest {
protected:
  void SetUp() override {
    HoldersTest::SetUp();
    User = NewUser(u"Acc");
    Inbox = NewFolder(User, "inbox");
    Idx = Fill(Inbox, {1, 2, 3});
  }
  void TearDown() override {
    Pane.reset();
    HoldersTest::TearDown();
  }
  // A pane showing F (the Inbox by default) once its Count messages are listed.
  TMsgListPane &Open(std::int32_t ViewTag, TMailFolder *F = nullptr, std::int32_t Count = 3) {
    Pane = std::make_unique<TMsgListPane>(ViewTag);
    Pane->StartTimer = [this](WPARAM Id, std::uint32_t Ms) { Timers[Id] = Ms; };
    Pane->StopTimer = [this](WPARAM Id) { Timers[Id] = 0; };
    Pane->SetVFrame(&Viewer);
    Pane->SetCurFolder(F ? F : Inbox);
    EXPECT_TRUE(PumpUntil([&] { return Pane->Messages().MessagesTotal() == Count; }));
    return *Pane;
  }
  // The record of base index I as the list holds it.
  TMailMessage *Row(std::int32_t I) {
    for (std::int32_t k = 0; k < Pane->Messages().MessageCount(); ++k)
      if (TMailMessage *M = Pane->Messages().GetIdxMsg(k); M && M->BaseIdx == I) return M;
    return nullptr;
  }
  bool IsRead(std::int32_t I) { return (Flags(Inbox, I) & mmflag::Read) != 0; }

  TUser *User = nullptr;
  TMailFolder *Inbox = nullptr;
  std::vector<std::int32_t> Idx;
  TRecordingMsgView Viewer;
  std::map<WPARAM, std::uint32_t> Timers;
  std::unique_ptr<TMsgListPane> Pane;
};

TEST_F(MsgListPaneTest, FocusingARowShowsItsBodyOnceAndTheDelayMarksItRead) {
  User->SetBool(33064, true);
  User->SetInt(33160, 3);
  TMsgListPane &P = Open(0);
  ASSERT_NE(Row(Idx[0]), nullptr);
  P.FocusItem(Row(Idx[0]));
  ASSERT_EQ(Viewer.Loads, 1);
  EXPECT_NE(Viewer.Texts[0].find(u"line 31"), std::u16string::npos);
  EXPECT_EQ(Timers[kReadTimerId], 3010u);
  // The same row clicked again loads nothing.
  P.FocusItem(Row(Idx[0]));
  EXPECT_EQ(Viewer.Loads, 1);
  EXPECT_FALSE(IsRead(Idx[0]));
  P.TimerFired(kReadTimerId);
  EXPECT_TRUE(IsRead(Idx[0]));
  EXPECT_TRUE(P.WasRead);
  EXPECT_EQ(Timers[kReadTimerId], 0u);
}

// The plug-ins hear when the current folder or account changes, and when
// another message gets the focus.
TEST_F(MsgListPaneTest, PlugInsHearOfTheCurrentFolderAccountAndMessage) {
  std::vector<int> events;
  TSavedState<TPluginServices> saved(PluginServices());
  PluginServices().NotifyEvent = [&](int E) { events.push_back(E); };
  TMsgListPane &P = Open(0);
  EXPECT_EQ(events, (std::vector<int>{pweCurAccountChanged, pweCurFolderChanged}));
  events.clear();
  P.SetCurFolder(Inbox);
  P.FocusItem(Row(Idx[0]));
  P.FocusItem(Row(Idx[0]));
  P.FocusItem(Row(Idx[1]));
  EXPECT_EQ(events, (std::vector<int>{pweCurMessageChanged, pweCurMessageChanged}));
  events.clear();
  P.SetCurUser(User);
  EXPECT_EQ(events, (std::vector<int>{pweCurAccountChanged, pweCurFolderChanged}));
}

TEST_F(MsgListPaneTest, MovingOnBeforeTheDelayLeavesTheFirstMessageUnread) {
  User->SetBool(33064, true);
  User->SetInt(33160, 3);
  TMsgListPane &P = Open(0);
  P.FocusItem(Row(Idx[0]));
  P.FocusItem(Row(Idx[1]));
  EXPECT_EQ(Viewer.Loads, 2);
  EXPECT_EQ(Timers[kReadTimerId], 3010u);
  P.TimerFired(kReadTimerId);
  EXPECT_FALSE(IsRead(Idx[0]));
  EXPECT_TRUE(IsRead(Idx[1]));
}

TEST_F(MsgListPaneTest, MarkingOnOpeningTimesOnlyTheSeparateViewerWindow) {
  User->SetBool(33063, true);
  for (std::int32_t Tag : {0, 1}) {
    SCOPED_TRACE(Tag);
    Timers.clear();
    TMsgListPane &P = Open(Tag);
    P.FocusItem(Row(Idx[2]));
    EXPECT_EQ(Viewer.Loads > 0, true);
    EXPECT_EQ(Timers[kReadTimerId], Tag == 1 ? 10u : 0u);
    Pane.reset();
  }
}

TEST_F(MsgListPaneTest, GroupRowsAndStaleContentsLeaveTheViewerEmpty) {
  TMsgListPane &P = Open(0);
  P.FocusItem(Row(Idx[0]));
  ASSERT_NE(Viewer.Content(), nullptr);
  const std::uint32_t LeftUID = Row(Idx[0])->BaseUID();
  // A group row has no message: the viewer is cleared.
  P.FocusItem(nullptr);
  EXPECT_EQ(Viewer.Content(), nullptr);
  // A content that arrives for the message the user left is dropped.
  bool Asked = false;
  EXPECT_FALSE(P.GotMessageContent(Inbox, LeftUID,
                                   [&](TMsgLoadOptions) {
                                     Asked = true;
                                     return std::unique_ptr<TMsgContent>();
                                   },
                                   nullptr));
  EXPECT_FALSE(Asked);
  EXPECT_EQ(Viewer.Content(), nullptr);
}

TEST_F(MsgListPaneTest, RefusedDirectionsAndChoosingAnAccount) {
  TMsgListPane &P = Open(0);
  for (std::int32_t D : {4, 5, 16}) EXPECT_FALSE(P.FocusOn(D, false, false)) << D;
  P.FocusItem(Row(Idx[0]));
  P.SetCurUser(User);
  EXPECT_EQ(P.Holder(), nullptr);
  EXPECT_EQ(P.CurFolder(), nullptr);
  EXPECT_EQ(P.Messages().MessagesTotal(), 0);
  EXPECT_EQ(Viewer.Content(), nullptr);
}

TEST_F(MsgListPaneTest, TheFourthCountNoticeShowsTheCountsAtOnce) {
  TMsgListPane &P = Open(0);
  int Told = 0;
  P.OnCountsChanged = [&](TMsgListPane *, int Total, int, int) {
    ++Told;
    EXPECT_EQ(Total, 3);
  };
  P.Messages().SelectAll();
  P.UpdateCounts();
  Told = 0;
  Timers.clear();
  for (int i = 0; i < 3; ++i) P.ScheduleCountsUpdate();
  EXPECT_EQ(Timers[kCountsTimerId], 300u);
  EXPECT_EQ(Told, 0);
  P.ScheduleCountsUpdate();
  EXPECT_EQ(Told, 1);
  EXPECT_EQ(Timers[kCountsTimerId], 0u);
  EXPECT_EQ(P.Hint(), u"3 messages total\r\n3 messages selected");
}

// A worker's content reaches the pane through a bounded send to the main thread.
TEST_F(MsgListPaneTest, ContentsFromWorkersReachTheViewThroughTheMainThread) {
  TMsgListPane &P = Open(0);
  P.FocusItem(Row(Idx[1]));
  TMailMessage *M = Row(Idx[1]);
  Viewer.Clear();
  auto Load = [&](TMsgLoadOptions) {
    TMsgContentLoader L(0);
    return L.LoadFromFolderByIndex(Inbox, M->BaseIdx);
  };
  std::atomic<int> Answer{-1};
  std::thread W([&] { Answer = P.GotMessageContent(Inbox, M->BaseUID(), Load, nullptr) ? 1 : 0; });
  EXPECT_TRUE(PumpUntil([&] { return Answer.load() >= 0; }));
  W.join();
  EXPECT_EQ(Answer.load(), 1);
  ASSERT_NE(Viewer.Content(), nullptr);
  EXPECT_EQ(Viewer.Content()->BaseUID, M->BaseUID());
  // The same content again: the view shows it already, so the worker is answered False.
  Answer = -1;
  std::thread W2([&] { Answer = P.GotMessageContent(Inbox, M->BaseUID(), Load, nullptr) ? 1 : 0; });
  EXPECT_TRUE(PumpUntil([&] { return Answer.load() >= 0; }));
  W2.join();
  EXPECT_EQ(Answer.load(), 0);
}

// Read confirmations when the user moves on from a message read in the
// viewer: asked for silently only when the confirmation goes back to the
// message's Return-Path; otherwise the user is asked (here: No).
TEST_F(MsgListPaneTest, ReadConfirmationsAskUnlessTheyGoToTheReturnPath) {
  User->SetBool(33064, true);
  User->SetInt(33160, 0);
  TMailFolder *F = NewFolder(User, "rcr");
  auto Store = [&](const std::string &ReturnPath, const std::string &DNT, int N) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S("Return-Path: <" + ReturnPath + ">\r\nFrom: Ann <ann@example.org>\r\nTo: me@example.org\r\n"
                    "Subject: rcr " + std::to_string(N) + "\r\nDisposition-Notification-To: " + DNT +
                    "\r\nMessage-ID: <rcr" + std::to_string(N) + "@example.org>\r\n\r\nbody\r\n");
    const std::int32_t I = MB.StoreMsgExMemo(&S, "rcr" + std::to_string(N), 0, 0, u"");
    MB.EndWrite();
    return I;
  };
  const std::int32_t Same = Store("ann@example.org", "Ann <ANN@example.org>", 1);
  const std::int32_t Other = Store("ann@example.org", "<collector@tracker.example>", 2);
  const std::int32_t Last = Store("ann@example.org", "", 3);
  int Queued = 0, Asked = 0;
  const auto PrevQueue = AutoMakerServices().AddSmallTaskToMainForm;
  AutoMakerServices().AddSmallTaskToMainForm = [&](std::unique_ptr<TSmallTask> T) {
    auto *M = dynamic_cast<TAutoRCRMaker *>(T.get());
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(M->AfterMake(), amaQueue);
    EXPECT_TRUE(M->AutoCreation);
    ++Queued;
  };
  Open(0, F);
  Pane->AskConfirmation = [&](const std::u16string &, const std::u16string &) {
    ++Asked;
    return false;
  };
  Pane->FocusItem(Row(Same));
  Pane->TimerFired(kReadTimerId);
  Pane->FocusItem(Row(Other));
  EXPECT_EQ(Queued, 1);
  EXPECT_EQ(Asked, 0);
  Pane->TimerFired(kReadTimerId);
  Pane->FocusItem(Row(Last));
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Queued, 1);
  Pane.reset();
  AutoMakerServices().AddSmallTaskToMainForm = PrevQueue;
}

// The same through the real confirmation maker: the confirmation of the
// message whose Disposition-Notification-To is its Return-Path is stored in
// the account's Outbox when the user moves on; the other one is asked about
// (No) and nothing more is queued.
TEST_F(MsgListPaneTest, AReadConfirmationIsQueuedInTheOutboxWhenTheUserMovesOn) {
  User->SetBool(33064, true);
  User->SetInt(33160, 0);
  TMailFolder *Outbox = NewFolder(User, "outbox");
  User->Outbox = Outbox;
  TMailFolder *F = NewFolder(User, "rcr-queue");
  auto Store = [&](const std::string &DNT, int N) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S("Return-Path: <ann@example.org>\r\nFrom: Ann <ann@example.org>\r\nTo: me@example.org\r\n"
                    "Subject: asks " + std::to_string(N) + "\r\nDisposition-Notification-To: " + DNT +
                    "\r\nMessage-ID: <ask" + std::to_string(N) + "@example.org>\r\n\r\nbody\r\n");
    const std::int32_t I = MB.StoreMsgExMemo(&S, "ask" + std::to_string(N), 0, 0, u"");
    MB.EndWrite();
    return I;
  };
  const std::int32_t Same = Store("Ann <ann@example.org>", 1);
  const std::int32_t Other = Store("<collector@tracker.example>", 2);
  const std::int32_t Last = Store("", 3);
  int Asked = 0;
  Open(0, F);
  Pane->AskConfirmation = [&](const std::u16string &, const std::u16string &Subject) {
    ++Asked;
    EXPECT_EQ(Subject, u"asks 2");
    return false;
  };
  Pane->FocusItem(Row(Same));
  Pane->TimerFired(kReadTimerId);
  EXPECT_TRUE(Payloads(Outbox).empty()) << "nothing before the user moves on";
  Pane->FocusItem(Row(Other));
  std::vector<std::string> Queued = Payloads(Outbox);
  ASSERT_EQ(Queued.size(), 1u);
  // A disposition notification to the sender, for the first message.
  EXPECT_NE(Queued[0].find("To: Ann <ann@example.org>"), std::string::npos) << Queued[0];
  EXPECT_NE(Queued[0].find("report-type=disposition-notification"), std::string::npos) << Queued[0];
  EXPECT_NE(Queued[0].find("Original-Message-ID: <ask1@example.org>"), std::string::npos) << Queued[0];
  Pane->TimerFired(kReadTimerId);
  Pane->FocusItem(Row(Last));
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Payloads(Outbox).size(), 1u);
  Pane.reset();
  User->Outbox = nullptr;
}

// The companion that shows deleted messages lists the same messages after its
// own load: the selected and focused ones stay selected and focused, and a
// deleted message shows only there.
TEST_F(MsgListPaneTest, ShowingDeletedMessagesKeepsTheSelection) {
  TMsgListPane &P = Open(0);
  {
    TUnixMsgBase MB(Inbox);
    ASSERT_TRUE(MB.BeginWrite());
    MB.SetMsgFlagsLocalBaseEx(Idx[1], mmflag::Deleted, 0);
    MB.EndWrite();
  }
  TMsgListHolder *Plain = P.Holder();
  TXTMessages &M = P.Messages();
  auto Node = [&](std::int32_t I) {
    for (std::int32_t R = 0; R < M.VisibleCount(); ++R)
      if (auto *Item = dynamic_cast<TMsgListItem *>(M.GetData(M.GetVisibleItem(R))))
        if (Item->GetMessage() && Item->GetMessage()->BaseIdx == I) return M.GetVisibleItem(R);
    return 0;
  };
  auto Selected = [&] {
    std::vector<std::int32_t> R;
    std::vector<TMailMessage *> L;
    for (TMailMessage *X : M.GetSelection(L, mlsNoGroups)) R.push_back(X->BaseIdx);
    std::sort(R.begin(), R.end());
    return R;
  };
  M.SetSelectedItem(Node(Idx[2]));
  M.SetSelected(Node(Idx[0]), true);
  M.SetSelected(Node(Idx[2]), true);
  ASSERT_EQ(Selected(), (std::vector<std::int32_t>{Idx[0], Idx[2]}));
  P.SetShowDeleted(true);
  ASSERT_NE(P.Holder(), Plain);
  ASSERT_TRUE(PumpUntil([&] { return !Selected().empty(); }));
  EXPECT_EQ(Selected(), (std::vector<std::int32_t>{Idx[0], Idx[2]}));
  ASSERT_NE(M.CurrentMessage(), nullptr);
  EXPECT_EQ(M.CurrentMessage()->BaseIdx, Idx[2]);
  P.SetShowDeleted(false);
  EXPECT_EQ(P.Holder(), Plain);
  EXPECT_EQ(Selected(), (std::vector<std::int32_t>{Idx[0], Idx[2]}));
}

// A message named by reference: the list's holder is asked first; another
// folder is shown only with mfoForceHolder and when the main window agrees;
// a quick filter that hides the message goes.
TEST_F(MsgListPaneTest, FocusingAMessageByReferenceShowsItsFolderOrDropsAQuickFilter) {
  TMailFolder *Other = NewFolder(User, "other");
  const std::vector<std::int32_t> OtherIdx = Fill(Other, {7, 8});
  TMsgListPane &P = Open(0);
  TXTMessages &M = P.Messages();
  int Asked = 0;
  bool Allow = false;
  P.OnNeedChangeFolder = [&](TMsgListPane *, TMailFolder *F, bool &AllowChange) {
    ++Asked;
    EXPECT_EQ(F, Other);
    AllowChange = Allow;
  };
  EXPECT_FALSE(P.FocusMessage(Other, OtherIdx[1], 0, "", 0));
  EXPECT_EQ(Asked, 0);
  EXPECT_FALSE(P.FocusMessage(Other, OtherIdx[1], mfoForceHolder, "", 0));
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(P.CurFolder(), Inbox);
  Allow = true;
  P.FocusMessage(Other, OtherIdx[1], mfoForceHolder, "", 0);
  EXPECT_EQ(P.CurFolder(), Other);
  // Focused as soon as the folder's list is there.
  ASSERT_TRUE(PumpUntil([&] { return M.CurrentMessage() && M.CurrentMessage()->BaseIdx == OtherIdx[1]; }));

  // Back in the Inbox, under a quick search that shows only "message 1".
  P.SetCurFolder(Inbox);
  ASSERT_TRUE(PumpUntil([&] { return M.MessagesTotal() == 3; }));
  auto *Search = new TXTMLWSubjFilter(u"message 1");
  Search->Layer = flQSearch;
  M.AddFilter(Search, false);
  ASSERT_EQ(M.MessagesShown(), 1);
  EXPECT_TRUE(P.FocusMessage(Inbox, Idx[2], 0, "", 0));
  EXPECT_EQ(M.MessagesShown(), 3);
  ASSERT_NE(M.CurrentMessage(), nullptr);
  EXPECT_EQ(M.CurrentMessage()->BaseIdx, Idx[2]);
}

// The folder remembers the message shown last, and coming back with
// FocusOnLast set focuses it again.
TEST_F(MsgListPaneTest, TheLastViewedMessageIsFocusedWhenTheFolderIsShownAgain) {
  TMsgListPane &P = Open(0);
  TMailMessage *Shown = Row(Idx[1]);
  P.FocusItem(Shown);
  ASSERT_EQ(Viewer.Loads, 1);
  EXPECT_EQ(Inbox->GetInt(kFolderLastMsgIndex), Idx[1]);
  EXPECT_EQ(Inbox->GetDword(kFolderLastMsgUID), Shown->BaseUID() + 1);
  EXPECT_EQ(Utf16ToUtf8(Inbox->GetWStr(kFolderLastMsgID)), Shown->ID());
  P.SetCurUser(User);
  ASSERT_EQ(P.Messages().MessagesTotal(), 0);
  P.FocusOnLast = true;
  P.SetCurFolder(Inbox);
  EXPECT_FALSE(P.FocusOnLast);
  ASSERT_TRUE(PumpUntil([&] {
    TMailMessage *C = P.Messages().CurrentMessage();
    return C && C->BaseIdx == Idx[1];
  }));
}

// Update notices reach every live pane: the control's parts in their order,
// the view-mode parts through the list model.
TEST_F(MsgListPaneTest, UpdateNoticesReachTheControlInTheirOrder) {
  TMsgListPane &P = Open(0);
  std::vector<TMsgListFrameUpdateItem> Told;
  P.UpdateControl = [&](TMsgListFrameUpdateItem I) { Told.push_back(I); };
  UpdateAllMessageListFrames({fuiRefresh, fuiTags, fuiAutoSummary, fuiRowContrast, fuiMaxExpandLevel, fuiLanguage,
                              fuiInfoView, fuiViewMode, fuiStoreViewMode});
  EXPECT_EQ(Told, (std::vector<TMsgListFrameUpdateItem>{fuiMaxExpandLevel, fuiRowContrast, fuiColors, fuiAutoSummary,
                                                        fuiRefresh}));
  Told.clear();
  P.UpdateBy({fuiColors, fuiTags});
  EXPECT_EQ(Told, (std::vector<TMsgListFrameUpdateItem>{fuiColors}));
}

// An address-history item puts the holder of the address under the list:
// one holder for the address in any case, no folder or account shown.
TEST_F(MsgListPaneTest, AnAddressHistoryItemShowsTheHolderOfItsAddress) {
  TMsgListPane &P = Open(0);
  P.FocusItem(Row(Idx[0]));
  ASSERT_NE(Viewer.Content(), nullptr);
  P.SetCurAddressHistory(u"sender1@example.org");
  ASSERT_NE(P.Holder(), nullptr);
  EXPECT_EQ(P.Holder()->ClassID(), TAddrHistoryMLHolder::kClassID);
  EXPECT_EQ(P.CurFolder(), nullptr);
  EXPECT_EQ(P.CurUser(), nullptr);
  EXPECT_EQ(Viewer.Content(), nullptr);
  TMsgListHolder *H = P.Holder();
  P.SetCurAddressHistory(u"Sender1@Example.org");
  EXPECT_EQ(P.Holder(), H);
  P.SetCurFolder(Inbox);
  EXPECT_NE(P.Holder(), H);
}

TEST_F(MsgListPaneTest, FollowingAMessageAsksTheMainWindowToShowItInItsFolder) {
  std::vector<std::pair<std::uint32_t, std::intptr_t>> posted;
  MsgListWindowHooks().PostMainWindowRequest = [&](std::uint32_t Code, std::intptr_t P, const std::u16string &) {
    posted.emplace_back(Code, P);
  };
  struct Restore {
    ~Restore() { MsgListWindowHooks().PostMainWindowRequest = TMsgListWindowHooks().PostMainWindowRequest; }
  } restore;
  TMsgListPane &P = Open(0);
  P.FollowMessage();  // no message focused yet
  EXPECT_TRUE(posted.empty());
  TMailMessage *M = Row(Idx[1]);
  P.FocusItem(M);
  P.FollowMessage();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, 0x37u);
  EXPECT_EQ(reinterpret_cast<TMailMessage *>(posted[0].second), M);
  // The posted record lives on when the list lets it go before the request is handled.
  P.SetCurUser(User);
  ProcessMessages();
  auto *Posted = reinterpret_cast<TMailMessage *>(posted[0].second);
  EXPECT_EQ(Posted->BaseIdx, Idx[1]);
  EXPECT_EQ(Posted->Folder, Inbox);
}

TEST_F(MsgListPaneTest, ReThreadingRewritesTheReferencesInTheBaseAndTheList) {
  TMsgListPane &P = Open(0);
  TMailMessage *Parent = Row(Idx[0]);
  ASSERT_NE(Parent, nullptr);
  ASSERT_EQ(Parent->ID(), "<m1@example.org>");
  // The stored records as a fresh read of the base gives them.
  auto stored = [&](std::int32_t I) {
    TFolderSession B(Inbox, TSessionKind::Read);
    TMailMessagePtr H(B ? B->GetMsgHeader(I) : nullptr);
    std::vector<std::string> refs;
    if (H) UnpackMemoText(H->RefList(), &refs);
    return std::make_pair(H ? H->Ref() : std::string("?"), refs);
  };
  RethreadFolderMessages(Inbox, {Row(Idx[1]), Row(Idx[2])}, Parent);
  for (std::int32_t i : {Idx[1], Idx[2]}) {
    EXPECT_EQ(stored(i).first, "<m1@example.org>") << i;
    EXPECT_EQ(stored(i).second, std::vector<std::string>{"<m1@example.org>"}) << i;
    EXPECT_EQ(Row(i)->Ref(), "<m1@example.org>") << "the list's record follows " << i;
  }
  // A grandchild takes its parent's chain; without a target the references go.
  RethreadFolderMessages(Inbox, {Row(Idx[2])}, Row(Idx[1]));
  EXPECT_EQ(stored(Idx[2]).first, "<m2@example.org>");
  EXPECT_EQ(stored(Idx[2]).second, (std::vector<std::string>{"<m1@example.org>", "<m2@example.org>"}));
  RethreadFolderMessages(Inbox, {Row(Idx[1])}, nullptr);
  EXPECT_EQ(stored(Idx[1]).first, "");
  EXPECT_TRUE(stored(Idx[1]).second.empty());
  EXPECT_EQ(Row(Idx[1])->Ref(), "");
  EXPECT_EQ(stored(Idx[0]).first, "") << "the target itself is left alone";
  (void)P;
}

// The list asks about a changed view mode in an OK/Cancel warning box with
// the changes below the question, as the preference for saving says.
TEST_F(MsgListPaneTest, AChangedViewModeIsAskedAboutInAWarningBox) {
  class TRecordingBoxes : public TMessageBoxPresenter {
  public:
    int Show(const TMessageBoxRequest &R) override {
      Asked.push_back(R);
      return Answer;
    }
    std::vector<TMessageBoxRequest> Asked;
    int Answer = IDOK;
  };
  auto Boxes = std::make_shared<TRecordingBoxes>();
  SetMessageBoxPresenter(Boxes);
  TMsgListPane &P = Open(0);
  WorkplaceSettings().VMSaveMode = 2;
  EXPECT_EQ(P.Messages().SaveChangedViewModes(), 2);
  ResetWorkplaceSettings();
  EXPECT_TRUE(P.Messages().AskSaveViewMode(u"Old threading: 0, New threading: 1\r\n"));
  Boxes->Answer = IDCANCEL;
  EXPECT_FALSE(P.Messages().AskSaveViewMode(u"x"));
  ASSERT_EQ(Boxes->Asked.size(), 2u);
  EXPECT_EQ(Boxes->Asked[0].Text,
            u"View mode was changed, OK to save changes?\r\nOld threading: 0, New threading: 1\r\n");
  EXPECT_EQ(Boxes->Asked[0].Style & 0xF0, MB_ICONWARNING);
  EXPECT_EQ(Boxes->Asked[0].Style & 0x0F, MB_OKCANCEL);
  SetMessageBoxPresenter(nullptr);
}

}  // namespace
