/*
 * Runs copy actions on real folders with filled message bases and checks the stored payloads, the
 * reported errors and the changers that were broadcast. A subclass overrides the two protected
 * steps of the copy to make a chosen message fail or throw and to note how the bases are opened.
 * The last two tests cover the choice among registered classes and the multi-copier's cache.
 */
#include "filters/msgactions/msg_copy_action.h"

#include <gtest/gtest.h>

#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msgactions_test_support.h"

namespace {

// Counts the errors a copy reports.
class TErrorLog : public TTaskUpdater {
public:
  void PostError(TObject *, std::int32_t Code, const std::u16string &) override { Codes.push_back(Code); }
  // Never asks to stop, so the runs are not cut short by a cancel.
  bool CheckStop() override { return false; }
  std::vector<std::int32_t> Codes;
};

// A copy whose base fails on chosen messages and that records how it opened the bases.
class TFailingCopy : public TMsgCopyAction {
public:
  using TMsgCopyAction::TMsgCopyAction;
  // FailAt and ThrowAt are compared with the index in the source base, not with the order of
  // adding; -1 matches no message.
  std::int32_t FailAt = -1;
  std::int32_t ThrowAt = -1;
  std::vector<std::pair<TMailFolder *, bool>> Opened;

protected:
  TFolderSession OpenBase(TMailFolder *F, bool ForWrite) override {
    // Noted before the base is opened, so a failed attempt would be listed too.
    Opened.push_back({F, ForWrite});
    return TMsgCopyAction::OpenBase(F, ForWrite);
  }
  TStoreResult CopyMsg(TFolderBase &Src, TFolderBase &Dst, std::int32_t SrcIndex, TMsgBaseCopyOptions O,
                       TMsgCopyActionRec &Rec) override {
    // Returns before the real copy, so nothing of this message reaches the destination.
    if (SrcIndex == FailAt) return TStoreResult::Failed(u"failing on purpose");
    if (SrcIndex == ThrowAt) throw Exception(u"a step fails");
    return TMsgCopyAction::CopyMsg(Src, Dst, SrcIndex, O, Rec);
  }
};

class MsgCopyActionTest : public MsgActionsBaseTest {};

TEST_F(MsgCopyActionTest, MoveWithOneFailingMessageCopiesTheOthersAndTellsTheListsOfThem) {
  TUser *U = NewUser(u"a");
  TMailFolder *S = NewFolder(U, "src"), *D = NewFolder(U, "dst");
  Fill(S, {1, 2, 3});
  auto *log = new TErrorLog;
  TFailingCopy C(S, D);
  C.SetUpdater(log);
  C.FailAt = 1;
  C.SetBool(copyv::Move, true);
  // Added out of order on purpose: the checks below by position hold only if the run sorts the
  // records by source index.
  for (std::int32_t i : {2, 0, 1}) C.AddMsgIndirect(i, 0, 0);  // sorted by the run
  C.MainAction();

  EXPECT_EQ(log->Codes, std::vector<std::int32_t>{kCopyErrMessageNotCopied});
  // Three although two messages were copied: the last success is at position 2, and the value is
  // one past it.
  EXPECT_EQ(C.fCopyValidCount, 3);
  EXPECT_EQ(C.GetCopyRec(1).DstBaseIdx, -1);
  EXPECT_EQ(Payloads(D), (std::vector<std::string>{TestMessage(1), TestMessage(3)}));
  // The message that could not be copied is the one that stays, so a failure in a move loses
  // nothing.
  EXPECT_EQ(Payloads(S), std::vector<std::string>{TestMessage(2)});
  // The preliminary changer came first, then the source's and the destination's.
  ASSERT_EQ(fHolders->Of<TMsgListFlagPreChanger>().size(), 1u);
  ASSERT_EQ(fHolders->Of<TCopyMoveChanger>().size(), 1u);
  TCopyMoveChanger *SC = fHolders->Of<TCopyMoveChanger>()[0];
  ASSERT_EQ(SC->FolderMessageCount(S), 2);
  // These are indexes in the source base; 1 is left out because its copy failed.
  EXPECT_EQ(SC->FolderMessage(S, 0), 0);
  EXPECT_EQ(SC->FolderMessage(S, 1), 2);
  EXPECT_EQ(SC->FlagChanged(nullptr, 0, mmflag::Deleted), 1);
  ASSERT_EQ(fHolders->Of<TCopyMoveAdder>().size(), 1u);
  TCopyMoveAdder *A = fHolders->Of<TCopyMoveAdder>()[0];
  ASSERT_EQ(A->FolderMessageCount(D), 2);
  // The caller frees the list; the unique_ptr deletes the vector but not the messages it points
  // to.
  std::unique_ptr<std::vector<TMailMessage *>> L(A->GetFolderMessageList(false, D, nullptr, nullptr));
  ASSERT_EQ(L->size(), 2u);
  EXPECT_EQ((*L)[0]->SubjW(), u"message 1");
  EXPECT_EQ((*L)[1]->SubjW(), u"message 3");
}

TEST_F(MsgCopyActionTest, CopyOpensTheSourceForReadingAndSendsNoPreliminaryChanger) {
  TUser *U = NewUser(u"a");
  TMailFolder *S = NewFolder(U, "src"), *D = NewFolder(U, "dst");
  Fill(S, {5, 6});
  TFailingCopy C(S, D);
  C.AddMsgIndirect(0, 0, 0);
  C.AddMsgIndirect(1, 0, 0);
  C.MainAction();
  // The order matters as well as the modes: source first, for reading, then the destination for
  // writing.
  EXPECT_EQ(C.Opened, (std::vector<std::pair<TMailFolder *, bool>>{{S, false}, {D, true}}));
  EXPECT_TRUE(fHolders->Of<TMsgListFlagPreChanger>().empty());
  EXPECT_EQ(Payloads(S).size(), 2u);
  EXPECT_EQ(Payloads(D), (std::vector<std::string>{TestMessage(5), TestMessage(6)}));
  // Nothing changed in the source: its changer lists no message.
  ASSERT_EQ(fHolders->Of<TCopyMoveChanger>().size(), 1u);
  EXPECT_EQ(fHolders->Of<TCopyMoveChanger>()[0]->FolderMessageCount(S), 0);
}

// A step that throws leaves neither folder's base held: both sessions end,
// and a move frees no source.
TEST_F(MsgCopyActionTest, AMoveWhoseStepThrowsEndsTheSessionsOfBothFolders) {
  TUser *U = NewUser(u"a");
  TMailFolder *S = NewFolder(U, "src"), *D = NewFolder(U, "dst");
  Fill(S, {1, 2, 3});
  TFailingCopy C(S, D);
  // Message 0 has been copied when message 1 throws, so the exception arrives with both sessions
  // open and before the pass that frees sources.
  C.ThrowAt = 1;
  C.SetBool(copyv::Move, true);
  for (std::int32_t i : {0, 1, 2}) C.AddMsgIndirect(i, 0, 0);
  EXPECT_THROW(C.MainAction(), Exception);
  for (TMailFolder *F : {S, D})
    EXPECT_TRUE(WithBaseFilesLocked(MsgBaseFileNameOfFolder()(F), [] { return true; })) << Utf16ToUtf8(F->Name());
  // All three remain, including message 0, whose copy had already been made.
  EXPECT_EQ(Payloads(S).size(), 3u);
}

TEST_F(MsgCopyActionTest, ClassChoiceAndMultiCopier) {
  TUser *U = NewUser(u"a");
  TMailFolder *S = NewFolder(U, "src"), *D = NewFolder(U, "dst"), *V = NewFolder(U, "other");
  // Empties the list so that only the classes registered below compete.
  ClearMsgCopyActions();
  auto classOf = [](std::int32_t P, const char *Tag, bool Can) {
    TMsgCopyActionClass C;
    C.Priority = [P] { return P; };
    C.CanCopy = [Can](TMailFolder *, TMailFolder *) { return Can; };
    C.CreateWithData = [Tag](TMailFolder *A, TMailFolder *B) {
      auto X = std::make_unique<TMsgCopyAction>(A, B);
      // The tag travels with the action and tells later which class made it.
      X->SetAStr(1, Tag);
      return X;
    };
    return C;
  };
  RegisterMsgCopyAction(classOf(0, "first", true));
  RegisterMsgCopyAction(classOf(0, "second", true));
  // Has the highest priority but refuses the pair, so it must not keep "first" from being chosen.
  RegisterMsgCopyAction(classOf(5, "cannot", false));
  EXPECT_EQ(CreateMsgCopyAction(S, D)->GetAStr(1), "first");
  RegisterMsgCopyAction(classOf(1, "higher", true));
  EXPECT_EQ(CreateMsgCopyAction(S, D)->GetAStr(1), "higher");

  TMultiCopier M;
  TMsgCopyAction *A1 = nullptr, *A2 = nullptr, *A3 = nullptr;
  // Each flag starts as the opposite of the expected answer, so a call that left it untouched
  // would be noticed.
  bool new1 = false, new2 = true, new3 = false;
  M.GetCopyAction(S, D, A1, new1);
  M.GetCopyAction(S, D, A2, new2);
  // Same source but another destination, hence a separate action.
  M.GetCopyAction(S, V, A3, new3);
  EXPECT_TRUE(new1);
  EXPECT_FALSE(new2);
  EXPECT_EQ(A1, A2);
  EXPECT_TRUE(new3);
  EXPECT_NE(A1, A3);
  // From here the list owns the actions; A1 and A3 stay valid only as long as it does.
  auto L = M.GetActionList();
  ASSERT_TRUE(L);
  ASSERT_EQ(L->size(), 2u);
  EXPECT_EQ((*L)[0].get(), A1);
  // The first call emptied the cache, so there is nothing left to hand out.
  EXPECT_FALSE(M.GetActionList());
}

// Registers no class itself, so the first expectation also shows that the local class is already
// in the list. The second pair fails because a default-made folder does not pass the check for a
// message base.
TEST_F(MsgCopyActionTest, LocalClassCopiesOnlyBetweenFoldersWithBases) {
  TUser *U = NewUser(u"a");
  TMailFolder *S = NewFolder(U, "src"), *D = NewFolder(U, "dst");
  TMailFolder NoBase;
  EXPECT_TRUE(CreateMsgCopyAction(S, D));
  EXPECT_FALSE(CreateMsgCopyAction(S, &NoBase));
}

}  // namespace
