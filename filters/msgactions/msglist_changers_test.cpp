/*
 * Drives the changers directly and checks their answers. One test runs a flag action and takes the
 * changer it broadcast from fHolders; the others build changers by hand, from a few records or
 * from an action that is never run. A bare TMailFolder serves where only the folder pointer
 * matters.
 */
#include "filters/msgactions/msglist_changers.h"

#include <gtest/gtest.h>

#include "filters/msgactions/msg_copy_action.h"
#include "filters/msgactions/msgactions_test_support.h"

namespace {

class MsgListChangersTest : public MsgActionsBaseTest {};

TEST_F(MsgListChangersTest, FlagChangerSummarisesGainsAndLosses) {
  TUser *U = NewUser(u"a");
  TMailFolder *F = NewFolder(U, "inbox");
  Fill(F, {1, 2, 3});
  {
    TUnixMsgBase MB(F);
    ASSERT_TRUE(MB.BeginWrite());
    // User flags go in before the action runs, so that the later check can tell untouched user
    // flags from zeroed ones.
    MB.SetUserFlagsLocalBaseEx(1, 0x30, 0);
    MB.EndWrite();
  }
  auto A = Action(u"flag");
  for (std::int32_t i : {0, 1, 2}) A->AddFolderIdx(F, i, 0, 0);
  A->SetDword(stdv::FlagsOn, mmflag::Read);
  A->MainAction();
  auto flags = fHolders->Of<TMsgListFlagChanger>();
  ASSERT_EQ(flags.size(), 1u);
  // With no folder the answer covers the whole changer; with F it is for the single record at that
  // position. Here 1 means gained, -1 lost and 0 neither.
  EXPECT_EQ(flags[0]->FlagChanged(nullptr, 0, mmflag::Read), 1);
  EXPECT_EQ(flags[0]->FlagChanged(F, 1, mmflag::Read), 1);
  EXPECT_EQ(flags[0]->FlagChanged(nullptr, 0, mmflag::Replied), 0);
  // A list's record gets the new flags and keeps the user flags the action did not touch.
  TMailMessagePtr M(new TMailMessage());
  M->BaseIdx = 1;
  M->SetUserFlags(0x30);
  ASSERT_EQ(flags[0]->FolderMessage(F, 1), 1);
  EXPECT_TRUE(flags[0]->PerformChange(F, 1, M.get()));
  EXPECT_EQ(M->BaseFlags(), mmflag::Read);
  EXPECT_EQ(M->UserFlags(), 0x30);

  TMsgListFlagChanger Mixed(F, 3);
  Mixed.AddMsg(0, mmflag::Read, 0);
  Mixed.AddMsg(1, 0, mmflag::Read);
  Mixed.AddMsg(2, 0, mmflag::Read);
  // One record loses Read and two gain it. The summary is the mixed mark -100, not the net gain of
  // 1.
  EXPECT_EQ(Mixed.FlagChanged(nullptr, 0, mmflag::Read), -100);
  EXPECT_EQ(Mixed.FlagChanged(F, 0, mmflag::Read), -1);
  EXPECT_EQ(Mixed.FlagChanged(nullptr, 0, 0x80000002u), 0);
}

TEST_F(MsgListChangersTest, SetChangersAnswerAndApplyTheirValues) {
  TMailFolder F;
  auto P = TMsgListPriorityChanger::CreateSinglePriority(&F, 4, 1, 3);
  // The mark has to match as a whole: parts of 0x8000000F, and even a mask containing all its
  // bits, get 0.
  for (std::uint32_t mask : {0x2u, 0x0Fu, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(P->FlagChanged(nullptr, 0, mask), 0);
  EXPECT_EQ(P->FlagChanged(nullptr, 0, 0x8000000Fu), 1);
  EXPECT_EQ(P->FlagChanged(&F, 0, 0x8000000Fu), 1);

  TMsgListColourChanger C(&F, 2);
  C.AddMsg(7, 1, 2);
  C.AddMsg(9, 1, 3);
  EXPECT_EQ(C.FolderMessageCount(&F), 2);
  EXPECT_EQ(C.FolderMessage(&F, 0), 7);
  EXPECT_EQ(C.FolderMessage(&F, 1), 9);
  EXPECT_EQ(C.FolderMessage(&F, 2), -1);

  // A charset changer of an action with fSetOld false sets the new translation.
  TMultiMsgAction A(u"set.Charset");
  A.AddFolderIdx(&F, 5, 0, 0);
  A.fMsgs[0].OldXLT = 3;
  A.fMsgs[0].NewXLT = 8;
  TMsgListXlatChanger X(A, false);
  TMailMessagePtr M(new TMailMessage());
  M->BaseIdx = 5;
  M->SetXCode(3);
  ASSERT_EQ(X.FolderMessage(&F, 0), 5);
  EXPECT_TRUE(X.PerformChange(&F, 0, M.get()));
  EXPECT_EQ(M->XCode(), 8u);
  // The first call moved the code from 3 to 8, so a repeat finds nothing to change and answers
  // false.
  EXPECT_FALSE(X.PerformChange(&F, 0, M.get()));
  TMsgListXlatChanger Back(A, true);
  EXPECT_TRUE(Back.PerformChange(&F, 0, M.get()));
  EXPECT_EQ(M->XCode(), 3u);
}

TEST_F(MsgListChangersTest, AdderMergesFollowingAddsOnlyBelowThirtyMessages) {
  TUser *U = NewUser(u"a");
  TMailFolder *S = NewFolder(U, "src"), *D = NewFolder(U, "dst");
  std::vector<std::uint32_t> seeds;
  // Indexes 0 to 30 exist, enough for the larger case: 30 held plus one following at index 30.
  for (std::uint32_t i = 0; i < 31; ++i) seeds.push_back(i);
  Fill(D, seeds);
  // The copy action dies when the lambda returns, so the adder has to keep the destination indexes
  // itself.
  auto adderOf = [&](std::int32_t From, std::int32_t Count) {
    TMsgCopyAction A(S, D);
    for (std::int32_t i = 0; i < Count; ++i) {
      A.AddMsgIndirect(i, 0, 0);
      A.GetCopyRecPtr(i)->DstBaseIdx = From + i;
    }
    A.fCopyValidCount = Count;
    return std::make_unique<TCopyMoveAdder>(A);
  };
  struct Case {
    std::int32_t Held;
    bool Merged;
  } cases[] = {{29, true}, {30, false}};
  for (const Case &c : cases) {
    auto First = adderOf(0, c.Held);
    auto Next = adderOf(c.Held, 1);
    EXPECT_EQ(First->Assign(Next.get()), c.Merged) << c.Held;
    EXPECT_EQ(First->FolderMessageCount(D), c.Merged ? c.Held + 1 : c.Held);
    // A merge empties the second adder, otherwise its message would be announced twice.
    EXPECT_EQ(Next->FolderMessageCount(D), c.Merged ? 0 : 1);
    if (c.Merged) {
      EXPECT_EQ(First->FolderMessage(D, c.Held), c.Held);
    }
  }
  // Another destination is not merged.
  auto First = adderOf(0, 1);
  TMsgCopyAction Other(D, S);
  Other.AddMsgIndirect(0, 0, 0);
  Other.GetCopyRecPtr(0)->DstBaseIdx = 0;
  Other.fCopyValidCount = 1;
  TCopyMoveAdder OtherAdder(Other);
  EXPECT_FALSE(First->Assign(&OtherAdder));
}

}  // namespace
