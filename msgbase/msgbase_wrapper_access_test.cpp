/*
 * Checks the file wrapper against a real base on disk: fast searches, filtered lists, look-ups
 * within a session, and a missing directory. Fill writes messages whose flags follow from their
 * number, so the expected counts can be worked out. The records come back with use count 0 and
 * belong to the test, which collects them in Got to free them.
 */
#include "msgbase/msgbase_wrapper_access.h"

#include <gtest/gtest.h>

#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/base_test_support.h"

namespace {

class WrapperAccessTest : public MsgBaseFolderTest {
protected:
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    Folder.TDataContainer::SetWStr(209, Utf8ToUtf16(fDir));  // the folder's directory
    InstallUnixMsgBaseAccess();
  }
  void TearDown() override {
    // The hook is process-wide, so the default services replace it for the tests that follow.
    MsgBaseWrapperServices() = TMsgBaseWrapperServices();
    // Frees what a test left in Got, also when a failed assertion ended it early.
    for (TMailMessage *M : Got) M->Free();
    MsgBaseFolderTest::TearDown();
  }
  // Message i: unread when i % 3 != 0, with attachments when i % 4 == 0,
  // deleted when i % 10 == 9.
  static std::uint32_t FlagsOf(int i) {
    // Number 4 is unread with an attachment, 12 is read with one, and 9 is read and deleted.
    std::uint32_t f = 0;
    if (i % 3 == 0) f |= mmflag::Read;
    if (i % 4 == 0) f |= mmflag::Attach;
    if (i % 10 == 9) f |= mmflag::Deleted;
    return f;
  }
  void Fill(int N) {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < N; ++i) {
      TMemoryStream s("From: a@example.org\r\nMessage-ID: <m" + std::to_string(i) + "@x>\r\nSubject: s\r\n\r\nbody\r\n");
      s.Seek(0, soBeginning);
      ASSERT_EQ(mb.StoreMsgExMemo(&s, "", FlagsOf(i), 0, u""), i);
    }
    mb.EndWrite();
  }
  TMailFolder Folder;
  std::vector<TMailMessage *> Got;
};

TEST_F(WrapperAccessTest, FastSearchOverARealBaseMeetsEveryCondition) {
  const int N = 600;
  Fill(N);
  // Of 600 messages 150 have attachments and 50 of those are read, which leaves 100; none of these
  // is deleted, as numbers ending in 9 are odd. 60 are deleted, so 540 are live.
  int expected = 0, live = 0;
  for (int i = 0; i < N; ++i) {
    const std::uint32_t f = FlagsOf(i);
    if (f & mmflag::Deleted) continue;
    ++live;
    if (!(f & mmflag::Read) && (f & mmflag::Attach)) ++expected;
  }
  TFileMsgBaseWrapper W(&Folder);
  TMsgFastSearch F(mfsUnread | mfsAttach);
  W.FastMsgSearch(&F, &Got);
  ASSERT_EQ(static_cast<int>(Got.size()), expected);
  for (TMailMessage *M : Got) {
    EXPECT_TRUE(M->Unread() && M->Attach());
    EXPECT_EQ(M->UseCount(), 0);
    EXPECT_EQ(M->Folder, &Folder);
  }
  for (TMailMessage *M : Got) M->Free();
  // Emptied after freeing, or TearDown would free the same records again.
  Got.clear();
  TMsgFastSearch All(0);
  W.FastMsgSearch(&All, &Got);
  EXPECT_EQ(static_cast<int>(Got.size()), live);
  for (TMailMessage *M : Got) M->Free();
  Got.clear();
  W.GetMsgList(&Got);
  EXPECT_EQ(static_cast<int>(Got.size()), live);
  EXPECT_EQ(W.MB, nullptr);
}

TEST_F(WrapperAccessTest, FilteredListAndLookUps) {
  Fill(40);
  struct TEveryFifth : TMsgFastSearch {
    TEveryFifth() : TMsgFastSearch(0) {}
    bool IsMessageOK(TMailMessage *M) override { return M->BaseIdx % 5 == 0; }
  } F;
  TFileMsgBaseWrapper W(&Folder);
  W.GetFilteredMsgList(&F, &Got);
  // Of 40 messages the multiples of 5 from 0 to 35 match, and none of them is deleted.
  ASSERT_EQ(Got.size(), 8u);
  for (TMailMessage *M : Got) EXPECT_EQ(M->UseCount(), 0);

  ASSERT_TRUE(W.BeginRead());
  TMailMessage *M = W.GetMsgHeaderByMsgId("<m7@x>");
  ASSERT_TRUE(M);
  Got.push_back(M);
  EXPECT_EQ(M->BaseIdx, 7);
  TMailMessage *H = W.GetMsgHeader(3);
  ASSERT_TRUE(H);
  Got.push_back(H);
  TMailMessage *U = W.GetMsgHeaderByUID(M->BaseUID());
  ASSERT_TRUE(U);
  Got.push_back(U);
  EXPECT_EQ(U->BaseIdx, 7);
  EXPECT_EQ(W.GetMsgHeaderByUID(0xFFFFFF), nullptr);
  // The look-ups shared the session opened above instead of adding to the count.
  EXPECT_EQ(W.ReadCount, 1);
  W.EndRead();
  EXPECT_EQ(W.MB, nullptr);
}

TEST_F(WrapperAccessTest, AMissingBaseGivesNothing) {
  Folder.TDataContainer::SetWStr(209, Utf8ToUtf16(fDir + "missing/dir"));
  TFileMsgBaseWrapper W(&Folder);
  TMsgFastSearch F(0);
  W.FastMsgSearch(&F, &Got);
  EXPECT_TRUE(Got.empty());
  EXPECT_EQ(W.GetMsgHeader(0), nullptr);
  // A failed opening leaves no session counted.
  EXPECT_EQ(W.ReadCount, 0);
}

}  // namespace
