#include "model/msglist_changers.h"

#include <gtest/gtest.h>

#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_test_support.h"

namespace {

class TVirtualFolder : public TMailFolder {
public:
  // This bit is what makes LoadMessage turn the folder away.
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtVirtual; }
};

// A base that hands out a new record for every index it is asked for and
// notes the indexes in Asked, which outlives the base.
class TRecordBase : public TFakeFolderBase {
public:
  TRecordBase(TMailFolder *F, std::vector<std::int32_t> *AAsked, int *Open)
      : TFakeFolderBase(F, nullptr, Open), Asked(AAsked) {}
  TMailMessage *GetMsgHeader(std::int32_t Index) override {
    Asked->push_back(Index);
    return new TMailMessage();
  }
  std::vector<std::int32_t> *Asked;
};

// A changer that names one message of every folder: base index Idx.
class TOneMessageChanger : public TMsgListChanger {
public:
  explicit TOneMessageChanger(std::int32_t AIdx) : Idx(AIdx) {}
  std::int32_t FolderMessageCount(TMailFolder *) override { return 1; }
  std::int32_t FolderMessage(TMailFolder *, std::int32_t) override { return Idx; }
  std::int32_t Idx;
};

class MsgListChangersTest : public ModelTest {};

TEST_F(MsgListChangersTest, TheBaseClassTouchesNothingInOneNilFolder) {
  TMsgListChanger C;
  TMailFolder F;
  EXPECT_EQ(C.ChangeAction(), mlaChange);
  EXPECT_EQ(C.FolderCount(), 1);
  EXPECT_EQ(C.GetFolder(0), nullptr);
  EXPECT_EQ(C.FolderMessageCount(&F), 0);
  EXPECT_EQ(C.FolderMessage(&F, 0), -1);
  EXPECT_EQ(C.FlagChanged(&F, 0, 0xFF), 0);
  EXPECT_TRUE(C.PerformChange(&F, 0, nullptr));
  EXPECT_FALSE(C.IsPreliminary());
  EXPECT_FALSE(C.Assign(&C));
  // Starts at 7 so that the -1 below must have been written by the call.
  std::int32_t old = 7;
  EXPECT_EQ(C.GetReplacement(&F, 0, old), nullptr);
  EXPECT_EQ(old, -1);
  std::vector<TMailMessage *> list;
  EXPECT_EQ(C.GetFolderMessageList(true, &F, &list, nullptr), &list);
  EXPECT_TRUE(list.empty());
}

TEST_F(MsgListChangersTest, LoadMessageOpensNoBaseWithoutAMessageAndRaisesTheUseOnce) {
  TFakeFolderStore store;
  int made = 0;
  std::vector<std::int32_t> asked;
  store.Create = [&](TMailFolder *F) -> std::unique_ptr<TFolderBase> {
    ++made;
    // The log starts afresh with each base, so both rounds of the loop below expect just index 3.
    asked.clear();
    return std::make_unique<TRecordBase>(F, &asked, &store.Open);
  };
  TMailFolder plain;
  TVirtualFolder virt;
  TOneMessageChanger none(-1), three(3);
  // One refusal per call: no touched message, no folder, a virtual folder.
  EXPECT_EQ(none.LoadMessage(&plain, 0, true), nullptr);
  EXPECT_EQ(three.LoadMessage(nullptr, 0, true), nullptr);
  EXPECT_EQ(three.LoadMessage(&virt, 0, true), nullptr);
  EXPECT_EQ(made, 0);

  for (bool inc : {false, true}) {
    TMailMessage *M = three.LoadMessage(&plain, 0, inc);
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(asked, std::vector<std::int32_t>{3});
    EXPECT_EQ(M->UseCount(), inc ? 1 : 0);
    EXPECT_EQ(store.Open, 0);
    // Without AIncUse the record arrives with 0 uses; it takes one here so that DecUse brings both
    // cases from 1 to 0.
    if (!inc) M->IncUse();
    M->DecUse();
  }
}

TEST_F(MsgListChangersTest, AFillerCollectsInWalkOrder) {
  std::vector<TMailMessage *> list;
  TMLHolderFiller filler(&list);
  TMailMessagePtr a(new TMailMessage()), b(new TMailMessage()), c(new TMailMessage());
  bool stop = false;
  // The order b, a, c differs from the order of creation, so a filler that sorted or reversed
  // would be noticed.
  for (TMailMessage *M : {b.get(), a.get(), c.get()}) filler.Fill(nullptr, M, stop);
  EXPECT_EQ(list, (std::vector<TMailMessage *>{b.get(), a.get(), c.get()}));
  EXPECT_FALSE(stop);
}

}  // namespace
