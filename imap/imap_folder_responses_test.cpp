/*
 * Feeds single untagged lines to ApplySelectedFolderResponse and checks the stored message flags,
 * the folder's counters and the requests that follow. Apply parses a line and applies it to a
 * watcher local to the test, so neither a server nor the table of connections takes part. The
 * callbacks in fReq only add words to fLog, which lets a test compare which requests came and in
 * what order.
 */
#include "imap/imap_folder_responses.h"

#include <gtest/gtest.h>

#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "imap/imap_folder_counters.h"
#include "imap/imap_watcher.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/unix_msg_base.h"

namespace {

// One untagged line as the connection reads it (after the "*").
std::unique_ptr<TImapTokenList> Line(const std::string &Text) {
  TImapBufferSource src(" " + Text + "\r\n");
  TImapResponseReader reader(src);
  return reader.ReadResponse(nullptr);
}

class ImapFolderResponsesTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fF = NewFolder(NewUser(u"imap"), "selected");
    // A request for any other folder is logged as "search?" and so fails the comparison.
    fReq.CounterSearch = [this](TMailFolder *F) { fLog.push_back(F == fF ? "search" : "search?"); };
    fReq.Rescan = [this](TMailFolder *, bool Dont) { fLog.push_back(Dont ? "rescan" : "rescan+expunged"); };
  }
  std::unique_ptr<TImapMessage> Apply(TImapFolderWatcher &W, const std::string &Text) {
    auto r = Line(Text);
    EXPECT_TRUE(r) << Text;
    return ApplySelectedFolderResponse(W, ResponseKindOf(*r), *r, fReq);
  }
  // Returns the base indexes in the order of the UIDs given, so idx[1] belongs to the second UID.
  // Each UID is stored as the message's text id, by which flag answers find it.
  std::vector<std::int32_t> Store(const std::vector<std::uint32_t> &UIDs) {
    std::vector<std::int32_t> r;
    TUnixMsgBase MB(fF);
    EXPECT_TRUE(MB.BeginWrite());
    for (std::uint32_t u : UIDs) {
      TMemoryStream S(TestMessage(u));
      r.push_back(MB.StoreMsgExMemo(&S, std::to_string(u), 0, 0, u""));
    }
    MB.EndWrite();
    return r;
  }
  std::uint32_t FlagsAt(std::int32_t Idx) {
    TUnixMsgBase MB(fF);
    EXPECT_TRUE(MB.BeginRead());
    std::uint32_t f = MB.GetMsgFlags(Idx);
    MB.EndRead();
    return f;
  }
  TMailFolder *fF = nullptr;
  TImapFolderRequests fReq;
  std::vector<std::string> fLog;
};

TEST_F(ImapFolderResponsesTest, AFetchWithoutUidUpdatesTheMessageItsNumberNamedBefore) {
  auto idx = Store({40, 41});
  TImapFolderWatcher W(fF);
  // This answer ties number 2 to UID 41; the one after it has no UID and depends on that pair.
  auto first = Apply(W, "2 FETCH (UID 41 FLAGS ())");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ServerUID(), 41u);
  auto M = Apply(W, "2 FETCH (FLAGS (\\Seen \\Flagged))");
  ASSERT_TRUE(M);
  EXPECT_EQ(M->ServerUID(), 41u);
  ApplyImapMessageFlags(fF, *M);
  EXPECT_EQ(FlagsAt(idx[1]), mmflag::Read | mmflag::Flagged);
  EXPECT_EQ(FlagsAt(idx[0]), 0u);
  // A number never seen gives a record without UID, which changes nothing.
  auto unknown = Apply(W, "7 FETCH (FLAGS (\\Deleted))");
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->Has(imvUID));
  ApplyImapMessageFlags(fF, *unknown);
  EXPECT_EQ(FlagsAt(idx[0]), 0u);
}

TEST_F(ImapFolderResponsesTest, CountsAskForARecountAndARescanOnlyWhenTheFolderChanged) {
  TImapFolderWatcher W(fF);
  const struct {
    const char *Line;
    bool ScannedBefore;
    std::vector<std::string> Want;
  } steps[] = {
      {"10 EXISTS", false, {"search", "rescan+expunged"}},
      {"10 EXISTS", true, {}},
      {"13 EXISTS", true, {"search", "rescan"}},
      {"OK [UIDNEXT 50] next", true, {"search", "rescan"}},
      {"OK [UIDNEXT 50] next", true, {}},
      {"2 RECENT", true, {}},
      {"OK [UIDVALIDITY 7] v", true, {}},
      {"OK still here", false, {}},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.Line);
    // The steps build on one another, so the second "10 EXISTS" is no change while 13 is. The
    // scanned state is set by hand for each step because the logged rescans are never run.
    fF->SetScanned(s.ScannedBefore);
    fLog.clear();
    // Only a FETCH gives a record, so each of these lines must return null.
    EXPECT_FALSE(Apply(W, s.Line));
    EXPECT_EQ(fLog, s.Want);
  }
  EXPECT_EQ(fF->GetInt(imtv::UntaggedExistsValue), 13);
  EXPECT_EQ(W.Exists(), 13);
  EXPECT_EQ(fF->GetInt(imtv::UidNext), 50);
  EXPECT_EQ(fF->GetInt(imtv::UntaggedRecentValue), 2);
}

TEST_F(ImapFolderResponsesTest, ANewUidValidityClearsTheLocalCopyButTheFirstDoesNot) {
  Store({1, 2});
  TImapFolderWatcher W(fF);
  fF->SetScanned(true);
  Apply(W, "OK [UIDVALIDITY 100] first");
  EXPECT_TRUE(fHolders->Changers.empty());
  Apply(W, "OK [UIDVALIDITY 100] same");
  EXPECT_TRUE(fHolders->Changers.empty());
  Apply(W, "OK [UIDVALIDITY 200] new");
  // Only the step from 100 to 200 queues a change, and it covers the entire folder; the first
  // value and its repetition queue none.
  ASSERT_EQ(fHolders->Changers.size(), 1u);
  EXPECT_EQ(fHolders->Changers[0]->ChangeAction(), mlaEntireFolder);
  EXPECT_EQ(W.UidValidity(), 200);
}

TEST_F(ImapFolderResponsesTest, AnExpungeAnswerReachesTheWatcher) {
  auto idx = Store({5, 6, 7});
  TImapFolderWatcher W(fF);
  // Pairs the numbers 1, 2 and 3 with the UIDs 5, 6 and 7.
  for (std::uint32_t s = 1; s <= 3; ++s) Apply(W, std::to_string(s) + " FETCH (UID " + std::to_string(4 + s) + ")");
  Apply(W, "2 EXPUNGE");
  EXPECT_EQ(FlagsAt(idx[1]), kImapGoneMark);
  // Removing number 2 moves the later ones down by one, so UID 7, which was number 3, is now found
  // under 2.
  EXPECT_EQ(W.FindUidBySeq(2), 7u);
}

}  // namespace
