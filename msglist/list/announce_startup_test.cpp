// The preview cache with its real loader: the folder's "load.announce" runs
// over a real message base, and the texts reach the cache through the holder
// registry.

#include <gtest/gtest.h>

#include <cstdio>

#include "msglist/holders/change_broadcasters.h"
#include "msglist/holders/holders_test_support.h"
#include "msglist/list/announce_manager.h"

namespace {

class AnnounceLoadTest : public HoldersTest {
protected:
  void TearDown() override {
    ResetAnnounceManagerForTest();
    for (TMailMessage *M : fMsgs) M->DecUse();
    HoldersTest::TearDown();
  }
  // Stores a message with the body and no Message-ID; answers its record.
  TMailMessage *Store(TMailFolder *F, const std::string &Body) {
    TUnixMsgBase MB(F);
    EXPECT_TRUE(MB.BeginWrite());
    TMemoryStream S("From: a@example.org\r\nSubject: s\r\n\r\n" + Body + "\r\n");
    const std::int32_t idx = MB.StoreMsgExMemo(&S, "", 0, 0, u"");
    MB.EndWrite();
    auto *M = new TMailMessage();
    M->IncUse();
    M->Folder = F;
    M->BaseIdx = idx;
    fMsgs.push_back(M);
    return M;
  }
  std::u16string WaitFor(TMailMessage *M) {
    std::u16string t;
    PumpUntil([&] { return !(t = GetAnnounceManager()->GetMsgAnnounce(M)).empty(); });
    return t;
  }
  std::vector<TMailMessage *> fMsgs;
};

TEST_F(AnnounceLoadTest, PreviewsOfMessagesWithoutMessageIdArriveEachUnderItsOwnKey) {
  TUser *U = NewUser(u"u");
  TMailFolder *A = NewFolder(U, "a"), *B = NewFolder(U, "b");
  TMailMessage *a0 = Store(A, "First in a."), *a1 = Store(A, "Second in a."), *b0 = Store(B, "First in b.");
  TAnnounceManager *Mgr = GetAnnounceManager();
  ASSERT_NE(Mgr, nullptr);
  EXPECT_EQ(Mgr->GetMsgAnnounce(a0), u"");
  EXPECT_EQ(WaitFor(a0), u"First in a.");
  EXPECT_EQ(WaitFor(a1), u"Second in a.");
  EXPECT_EQ(WaitFor(b0), u"First in b.");
  EXPECT_EQ(a1->Announce(), u"Second in a.");
}

// Compressing rewrites the base and reuses its indexes: a major refresh, and
// likewise emptying the folder, drops its previews, so index 0 shows the
// text of the message now stored there.
TEST_F(AnnounceLoadTest, AMajorRefreshOrAClearedFolderDropsItsPreviews) {
  TUser *U = NewUser(u"u");
  TMailFolder *A = NewFolder(U, "a"), *B = NewFolder(U, "b");
  TMailMessage *old0 = Store(A, "Old text."), *b0 = Store(B, "Kept.");
  ASSERT_EQ(WaitFor(old0), u"Old text.");
  ASSERT_EQ(WaitFor(b0), u"Kept.");
  const std::u16string file = MsgBaseFileNameOfFolder()(A);
  for (int round = 0; round < 2; ++round) {
    FinalizeMBase();
    ASSERT_EQ(std::remove(Utf16ToUtf8(file).c_str()), 0);
    const std::string text = round == 0 ? "New text." : "Newer text.";
    TMailMessage *now0 = Store(A, text);
    ASSERT_EQ(now0->BaseIdx, old0->BaseIdx);
    if (round == 0)
      MLHolders->RefreshFolder(A, hrtMajorChange);
    else
      MLHolders->BroadcastChange(std::make_unique<TMsgListClearBroadcaster>(A));
    EXPECT_EQ(GetAnnounceManager()->GetMsgAnnounce(now0), u"") << round;
    EXPECT_EQ(WaitFor(now0), Utf8ToUtf16(text)) << round;
    EXPECT_EQ(GetAnnounceManager()->GetMsgAnnounce(b0), u"Kept.") << "other folders keep theirs";
  }
}

}  // namespace
