/*
 * Drives the mouse handlers directly with rows, columns and modifiers on a pane filled with a few
 * Inbox messages. Hooks are replaced by lambdas that note their calls, and message boxes are
 * answered by a counting presenter. Toggle actions collect in Recorded, where their values can be
 * checked before RunRecorded carries them out. The hooks outlive a single test, so the fixture
 * puts the defaults back at the end of each.
 */
#include "msglist/pane/msglist_mouse.h"

#include <typeinfo>

#include "msglist/holders/ml_quick_filters.h"
#include "msglist/pane/navigation_test_support.h"

namespace {

class MouseTest : public PaneNavigationTest {
protected:
  // The tests' lambdas capture local variables by reference. Left installed, they would refer to
  // variables that ended with the test body.
  void TearDown() override {
    MsgListRethreader() = [](TMailFolder *, const std::vector<TMailMessage *> &, TMailMessage *) {};
    // A fresh table restores all three popup defaults in one assignment.
    MsgListMouseHooks() = TMsgListMouseHooks();
    PaneNavigationTest::TearDown();
  }
  // Focuses the row of base index I and selects it, as a click does.
  void Pick(std::int32_t I) {
    // RethreadDragDrop takes its messages from the selection, so focusing the row is not enough
    // for the drag tests.
    Focus(I);
    Pane->Messages().SetSelected(Pane->Messages().SelectedItem(), true);
  }
  // The presenter is shared: the test keeps a reference to set Answer and read Texts while the
  // message boxes use the same object.
  std::shared_ptr<TCountingBoxes> Boxes() {
    auto B = std::make_shared<TCountingBoxes>();
    SetMessageBoxPresenter(B);
    return B;
  }
};

TEST_F(MouseTest, AClickOnTheParkedColumnOfAReadMessageParksItWithoutMovingTheFocus) {
  // Both messages start as read, so the result Parked | Read shows that parking adds its bit and
  // leaves the other alone.
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2}, mmflag::Read);
  TMsgListPane &P = OpenPaging(Inbox, 2);
  Focus(Idx[0]);
  TMailMessage *Focused = P.Messages().CurrentMessage();
  TMailMessage *Other = Row(Idx[1]);
  EXPECT_TRUE(XMLVItemClick(P, Other, mlcol::Parked, 0, 0));
  ASSERT_EQ(Keywords(), std::vector<std::u16string>{u"flag"});
  // At this point the action is merely recorded; the message's flags are compared after
  // RunRecorded.
  EXPECT_EQ(Recorded[0].Action->GetDword(mlact::FlagsOn), mmflag::Parked);
  RunRecorded();
  EXPECT_EQ(Flags(Inbox, Idx[1]) & (mmflag::Parked | mmflag::Read), mmflag::Parked | mmflag::Read);
  // The clicked row is the second one, while the current and the shown message must both remain
  // the first.
  EXPECT_EQ(P.Messages().CurrentMessage(), Focused);
  EXPECT_EQ(P.LastMessage(), Focused);
}

TEST_F(MouseTest, ClicksOnTheFlagAndCombinedColumnsToggleTheirStateAndOthersGoOn) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  TMailMessage *M = Row(Idx[0]);
  // SetOnMessage gives the state before the click and with it the expected key: a set flag must
  // arrive under FlagsOff, a clear one under FlagsOn.
  const struct {
    int Column, Item;
    std::uint32_t Flag;
    bool SetOnMessage;
  } Cases[] = {{mlcol::Flag, 0, mmflag::Flagged, false},
               {mlcol::Flag, 0, mmflag::Flagged, true},
               {mlcol::Combined, mlcol::ItemParked, mmflag::Parked, false},
               {mlcol::Combined, mlcol::ItemFlag, mmflag::Flagged, true},
               {mlcol::Combined, mlcol::ItemRead, mmflag::Read, true},
               {mlcol::Combined, mlcol::ItemRead, mmflag::Read, false}};
  for (const auto &C : Cases) {
    Recorded.clear();
    // Overwrites all base flags, so a case does not depend on what the one before left behind.
    M->SetBaseFlags(C.SetOnMessage ? C.Flag : 0);
    EXPECT_TRUE(XMLVItemClick(P, M, C.Column, C.Item, 0));
    // An assertion, since the next line reads Recorded[0] and must not run on an empty list.
    ASSERT_EQ(Recorded.size(), 1u);
    EXPECT_EQ(Recorded[0].Action->GetDword(C.SetOnMessage ? mlact::FlagsOff : mlact::FlagsOn), C.Flag)
        << C.Column << " " << C.Item;
  }
  Recorded.clear();
  // Three clicks that must go on: a column without a state, the picture item, and a parked cell
  // clicked with Alt, which belongs to the quick filters.
  EXPECT_FALSE(XMLVItemClick(P, M, 4, 0, 0));
  EXPECT_FALSE(XMLVItemClick(P, M, mlcol::Combined, mlcol::ItemPicture, 0));
  EXPECT_FALSE(XMLVItemClick(P, M, mlcol::Parked, 0, ssAlt));
  EXPECT_TRUE(Recorded.empty());
}

TEST_F(MouseTest, AltClickMakesTheQuickFilterOfTheClickedColumn) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  TMailMessage *M = Row(Idx[0]);
  // Covers kinds 1 to 20 without a gap, so the kinds that make no filter (10, 11, 13, 17, 18) are
  // checked as well.
  const struct {
    int Column;
    const std::type_info *Kind;  // nullptr: no filter
  } Cases[] = {{1, &typeid(TXTMLUnreadFilter)},     {2, &typeid(TXTMLWFromFilter)},    {3, &typeid(TXTMLWToFilter)},
               {4, &typeid(TXTMLWSubjFilter)},      {5, &typeid(TXTMLDateFilter)},     {6, &typeid(TXTMLRcvDateFilter)},
               {7, &typeid(TXTMLParkFilter)},       {8, &typeid(TXTMLAttachmentFilter)}, {9, &typeid(TXTMLSizeFilter)},
               {10, nullptr},                        {11, nullptr},                     {12, &typeid(TXTMLPriorityFilter)},
               {13, nullptr},                        {14, &typeid(TXTMLFlagFilter)},    {15, &typeid(TXTMLColorFilter)},
               {16, &typeid(TXTMLWMemoFilter)},     {17, nullptr},                     {18, nullptr},
               {19, &typeid(TXTMLFromAddrFilter)},  {20, &typeid(TXTMLToAddrFilter)}};
  for (const auto &C : Cases) {
    std::unique_ptr<TXTMLFilter> F = MakeColumnQuickFilter(C.Column, M);
    if (!C.Kind) {
      EXPECT_EQ(F, nullptr) << C.Column;
      continue;
    }
    ASSERT_NE(F, nullptr) << C.Column;
    // typeid of the dereferenced pointer gives the dynamic type, so a wrong class behind the
    // common base is noticed.
    EXPECT_EQ(typeid(*F), *C.Kind) << C.Column;
  }
  // The sender filter takes the clicked message's sender.
  std::unique_ptr<TXTMLFilter> From = MakeColumnQuickFilter(2, M);
  // The expected value is the sender's name, or the address when the name is empty.
  EXPECT_EQ(static_cast<TXTMLWFromFilter &>(*From).V, M->FromName().empty() ? M->FromAddrW() : M->FromName());
  // On the combined column the cell item picks the filter; the read item and the picture make none.
  EXPECT_FALSE(AltClickQuickFilter(P, M, mlcol::Combined, mlcol::ItemRead));
  EXPECT_FALSE(AltClickQuickFilter(P, M, mlcol::Combined, mlcol::ItemPicture));
  // The two refused clicks must leave the list without a filter; otherwise the check of the added
  // one below would prove nothing.
  EXPECT_EQ(P.Messages().GetFilter(), nullptr);
  EXPECT_TRUE(AltClickQuickFilter(P, M, mlcol::Combined, mlcol::ItemFlag));
  TXTMLFilter *Added = P.Messages().GetFilter();
  ASSERT_NE(Added, nullptr);
  EXPECT_EQ(typeid(*Added), typeid(TXTMLFlagFilter));
  EXPECT_EQ(Added->Layer, flManual);
}

TEST_F(MouseTest, AShiftDragOfAMessageOntoItselfAsksToRemoveItsThreadingReferences) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = OpenPaging(Inbox, 2);
  // Mode 1 threads by references; in a mode that does not, the drop would return before asking.
  P.Messages().SetThreading(1);
  Pick(Idx[0]);
  auto Box = Boxes();
  Box->Answer = IDOK;
  // Notes the size of the message list instead of the reference to it, because the group it refers
  // to ends with RethreadDragDrop.
  struct TCall {
    TMailFolder *F;
    std::size_t Count;
    TMailMessage *Target;
  };
  std::vector<TCall> Calls;
  MsgListRethreader() = [&](TMailFolder *F, const std::vector<TMailMessage *> &L, TMailMessage *T) {
    Calls.push_back({F, L.size(), T});
  };
  // Row 0 is both the selection and the target, so the target is dropped and the question is the
  // one about removing references.
  RethreadDragDrop(P, Row(Idx[0]), ssShift);
  ASSERT_EQ(Box->Texts, std::vector<std::u16string>{u"OK to remove threading references from 1 message(s)?"});
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Target, nullptr);
  EXPECT_EQ(Calls[0].F, Inbox);
  // Onto another message: re-threading under it; a Cancel changes nothing.
  Box->Texts.clear();
  Calls.clear();
  // The confirmed drop has refilled the list, so the row is focused and selected anew.
  Pick(Idx[0]);
  RethreadDragDrop(P, Row(Idx[1]), ssShift);
  ASSERT_EQ(Box->Texts, std::vector<std::u16string>{u"OK to re-thread 1 message(s)?"});
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Target, Row(Idx[1]));
  // On Cancel the drop returns before the groups are built, so the handler must not be reached.
  Box->Answer = IDCANCEL;
  Calls.clear();
  Pick(Idx[0]);
  RethreadDragDrop(P, Row(Idx[1]), ssShift);
  EXPECT_TRUE(Calls.empty());
}

TEST_F(MouseTest, ReThreadingWorksOnlyInTheReferenceThreadingModes) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1, 2});
  TMsgListPane &P = OpenPaging(Inbox, 2);
  auto Box = Boxes();
  Box->Answer = IDOK;
  int Calls = 0;
  MsgListRethreader() = [&](TMailFolder *, const std::vector<TMailMessage *> &, TMailMessage *) { ++Calls; };
  // Calls adds up over all modes, so each pass compares with Before; just modes 1 and 5 may raise
  // it by one.
  for (std::int32_t Mode : {0, 2, 3, 4, 6, 1, 5}) {
    P.Messages().SetThreading(Mode);
    Pick(Idx[0]);
    const bool ByReferences = Mode == 1 || Mode == 5;
    EXPECT_EQ(RethreadDragOver(P, Row(Idx[1]), ssShift), ByReferences) << Mode;
    // Without Shift the drag is refused in the reference modes too.
    EXPECT_FALSE(RethreadDragOver(P, Row(Idx[1]), 0)) << Mode;
    const int Before = Calls;
    RethreadDragDrop(P, Row(Idx[1]), ssShift);
    EXPECT_EQ(Calls - Before, ByReferences ? 1 : 0) << Mode;
  }
}

TEST_F(MouseTest, ACtrlClickOnALinkOfTheListFollowsIt) {
  Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  std::vector<std::pair<std::uint32_t, std::u16string>> Requests;
  MsgListWindowHooks().PostMainWindowRequest = [&](std::uint32_t Code, std::intptr_t, const std::u16string &T) {
    Requests.emplace_back(Code, T);
  };
  // The same link twice: without Ctrl nothing may be posted, with Ctrl exactly one request.
  XMLVLinkClick(P, 0, u"pop://user@mail.example.org");
  EXPECT_TRUE(Requests.empty());
  XMLVLinkClick(P, ssCtrl, u"pop://user@mail.example.org");
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].first, 0x19u);
}

TEST_F(MouseTest, AClickOnTheStatusColumnOpensTheFlagPopupAtThePressPoint) {
  std::vector<std::int32_t> Idx = Fill(Inbox, {1});
  TMsgListPane &P = OpenPaging(Inbox, 1);
  Focus(Idx[0]);
  std::vector<std::pair<int, int>> Flags;
  int Attach = 0;
  MsgListMouseHooks().FlagPopup = [&](TMsgListPane &, int X, int Y) { Flags.emplace_back(X, Y); };
  MsgListMouseHooks().AttachmentsPopup = [&](TMsgListPane &, int, int) { ++Attach; };
  // The first case opens the popup; the others differ from it in one respect each: release row,
  // release column, a modifier, the button, and a press on no row.
  const struct {
    std::int32_t DownRow, UpRow;
    int DownCol, UpCol;
    TShiftState Shift;
    bool Left;
    bool Opens;
  } Cases[] = {{3, 3, mlcol::Status, mlcol::Status, 0, true, true},
               {3, 4, mlcol::Status, mlcol::Status, 0, true, false},
               {3, 3, mlcol::Status, 2, 0, true, false},
               {3, 3, mlcol::Status, mlcol::Status, ssCtrl, true, false},
               {3, 3, mlcol::Status, mlcol::Status, 0, false, false},
               {0, 0, mlcol::Status, mlcol::Status, 0, true, false}};
  for (const auto &C : Cases) {
    Flags.clear();
    // The modifier goes to the press alone and the release gets 0, so the Ctrl case shows that a
    // modifier at the press is enough to block.
    XMLVMouseDown(P, C.Shift, 17, 40, C.DownRow, C.DownCol);
    XMLVMouseUp(P, C.Left, 0, C.UpRow, C.UpCol);
    EXPECT_EQ(Flags.size(), C.Opens ? 1u : 0u) << C.DownRow << C.UpRow << C.UpCol << C.Shift << C.Left;
    if (C.Opens && !Flags.empty()) {
      // The point is given to the press and not to the release, so it can come from nowhere but
      // the stored values.
      EXPECT_EQ(Flags[0], std::make_pair(17, 40));
    }
  }
  // The attachment column needs a shown message with attachments.
  XMLVMouseDown(P, 0, 5, 5, 3, mlcol::Attachments);
  XMLVMouseUp(P, true, 0, 3, mlcol::Attachments);
  EXPECT_EQ(Attach, 0);
  ShowFocused(1);
  P.LastMessage()->SetAttach(true);
  // No new press is needed: a release does not clear the stored row and column, so this one still
  // matches row 3.
  XMLVMouseUp(P, true, 0, 3, mlcol::Attachments);
  EXPECT_EQ(Attach, 1);
}

}  // namespace
