/*
 * Applies server replies to message bases on disk and reads the results back. The fixture gives a
 * test the folder fF; Store fills it and returns base indexes, which FlagsAt takes to look up what
 * was saved. Changes announced to the message lists are collected in fHolders, so a test can check
 * both the base and the announcement. The last tests work on counters and UID values kept on the
 * folder itself, where a result can depend on the calls before it.
 */
#include "imap/imap_flag_replies.h"

#include <string>

#include <gtest/gtest.h>

#include "filters/msgactions/msglist_changers.h"
#include "filters/msgactions/msgactions_test_support.h"
#include "imap/imap_folder_counters.h"
#include "imap/imap_watcher.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "model/model_services.h"
#include "msgbase/base_names.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"
#include "tests/support/test_files.h"

namespace {

class ImapFlagRepliesTest : public MsgActionsBaseTest {
protected:
  void SetUp() override {
    MsgActionsBaseTest::SetUp();
    fF = NewFolder(NewUser(u"imap"), "flags");
  }
  // Indexes come back in the order of UIDs, and a UID given twice is stored as two entries, which
  // the duplicate test relies on.
  std::vector<std::int32_t> Store(const std::vector<std::uint32_t> &UIDs, std::uint32_t Flags = 0) {
    std::vector<std::int32_t> r;
    TUnixMsgBase MB(fF);
    EXPECT_TRUE(MB.BeginWrite());
    for (std::uint32_t u : UIDs) {
      TMemoryStream S(TestMessage(u));
      r.push_back(MB.StoreMsgExMemo(&S, std::to_string(u), Flags, 0, u""));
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
};

TEST_F(ImapFlagRepliesTest, ServerFlagsReplaceTheLocalOnesUnderTheirMask) {
  auto idx = Store({1, 2, 3}, mmflag::Read | mmflag::Forwarded);
  TFlagRepliesFromServerList L;
  // The mask 0x4F does not cover Forwarded, so that local flag survives these replies, while flags
  // under the mask take the server's value: Read and Forwarded become Read, Flagged and Forwarded.
  L.Add({1, mmflag::Read | mmflag::Flagged, 0x4F, 0});  // flag added elsewhere
  L.Add({2, 0, 0x4F, 10});                               // read cleared, colour group set
  L.Add({3, mmflag::Read, 0x4F, 0});                     // unchanged
  // A reply for a UID the base does not hold must raise neither Changed nor Vanished.
  L.Add({77, mmflag::Read, 0x4F, 0});                    // not local
  auto r = ApplyImapFlagReplies(fF, L, true);
  EXPECT_EQ(r.Changed, 2);
  EXPECT_EQ(r.Vanished, 0);
  EXPECT_EQ(FlagsAt(idx[0]), mmflag::Read | mmflag::Flagged | mmflag::Forwarded);
  EXPECT_EQ(FlagsAt(idx[1]), mmflag::Forwarded);
  EXPECT_EQ(FlagsAt(idx[2]), mmflag::Read | mmflag::Forwarded);
  auto changes = fHolders->Of<TMsgListFlagChanger>();
  // The changes of one call travel in a single changer, and UID 3 is not in it because its flags
  // and colour stayed the same.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]->fMsgs.size(), 2u);
}

TEST_F(ImapFlagRepliesTest, AnUnchangedColourKeywordWritesNothing) {
  auto idx = Store({1, 2});
  const std::uint32_t group = 0xA1B2C3D4u;  // a group ID above one byte, as the keyword carries it
  TFlagRepliesFromServerList L;
  L.Add({1, 0, 0x4F, group});
  L.Add({2, 0, 0x4F, 0});
  EXPECT_EQ(ApplyImapFlagReplies(fF, L, true).Changed, 1);
  const std::string index = Utf16ToUtf8(GetNewIndexFileNameOf(MsgBaseFileNameOfFolder()(fF)));
  const std::string before = test_files::ReadFile(index);
  ASSERT_FALSE(before.empty());
  // Applying the same replies again must find nothing to change and leave the bytes of the index
  // file as they were.
  EXPECT_EQ(ApplyImapFlagReplies(fF, L, true).Changed, 0);
  EXPECT_EQ(test_files::ReadFile(index), before);
  TUnixMsgBase MB(fF);
  ASSERT_TRUE(MB.BeginRead());
  EXPECT_EQ(MB.fIndex->GetColor(idx[0]), group);
  EXPECT_EQ(MB.fIndex->GetColor(idx[1]), 0u);
  MB.EndRead();
}

// A colour keyword or a flag that another client set reaches the open lists
// with the server's answer: the change they are told of gives the listed
// record the new flags and, only where the colour changed, the new colour.
TEST_F(ImapFlagRepliesTest, TheListsAreToldOfAServersNewColourAndFlags) {
  struct TCase {
    const char *Name;
    TImapFlagsReplyFromServer Reply;
    std::uint32_t ListedColour;  // the colour of the list's record before
    std::uint32_t Flags, Colour;  // the list's record after
  };
  const TCase cases[] = {
      {"a colour keyword set", {1, 0, 0x4F, 10}, 0, 0, 10},
      {"a colour keyword and the read flag set", {1, mmflag::Read, 0x4F, 0xA1B2C3D4u}, 0, mmflag::Read, 0xA1B2C3D4u},
      {"a colour keyword taken away", {1, 0, 0x4F, 0}, 7, 0, 0},
      {"the read flag set, the colour kept", {1, mmflag::Read, 0x4F, 7}, 7, mmflag::Read, 7},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The changers of the case before would otherwise be counted in the size check below.
    fHolders->Changers.clear();
    fF = NewFolder(fF->User, "flags " + std::to_string(&c - cases));
    auto idx = Store({1});
    {
      TUnixMsgBase MB(fF);
      ASSERT_TRUE(MB.BeginWrite());
      ASSERT_TRUE(MB.SetMsgColorLocalBase(idx[0], c.ListedColour));
      MB.EndWrite();
    }
    TUnixMsgBase MB(fF);
    ASSERT_TRUE(MB.BeginRead());
    // The record is read before the replies are applied and so keeps the old flags and colour,
    // like one shown in an open list; PerformChange has to bring it up to date.
    TMailMessage *listed = MB.GetMsgHeader(idx[0], fF);
    MB.EndRead();
    ASSERT_NE(listed, nullptr);
    listed->IncUse();
    TFlagRepliesFromServerList L;
    L.Add(c.Reply);
    EXPECT_EQ(ApplyImapFlagReplies(fF, L, true).Changed, 1);
    auto changes = fHolders->Of<TMsgListFlagChanger>();
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_EQ(changes[0]->fMsgs.size(), 1u);
    ASSERT_EQ(changes[0]->FolderMessage(fF, 0), idx[0]);
    EXPECT_TRUE(changes[0]->PerformChange(fF, 0, listed));
    EXPECT_EQ(listed->BaseFlags() & 0x4F, c.Flags);
    EXPECT_EQ(listed->xColor(), c.Colour);
    listed->DecUse();
  }
}

TEST_F(ImapFlagRepliesTest, AWholeFolderListingMarksUnnamedUidsGoneOnlyAfterOK) {
  // UID 11 is the one no reply names. It may vanish only when the listing covers the whole folder
  // and the command ended with OK, so one case breaks each condition.
  struct {
    const char *Name;
    bool EntireFolder, OK;
    std::int32_t Vanished;
  } cases[] = {{"whole folder, OK", true, true, 1}, {"whole folder, refused", true, false, 0},
               {"some messages", false, true, 0}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    fF = NewFolder(NewUser(u"imap"), "vanish" + std::to_string(n++));
    auto idx = Store({10, 11, 12});
    TFlagRepliesFromServerList L(c.EntireFolder);
    L.Add({10, 0, 0x4F, 0});
    L.Add({12, 0, 0x4F, 0});
    EXPECT_EQ(ApplyImapFlagReplies(fF, L, c.OK).Vanished, c.Vanished);
    // Compared with the whole mark, since a test for nonzero would also pass with just a part of
    // its bits set.
    EXPECT_EQ(FlagsAt(idx[1]) & kImapGoneMark, c.Vanished ? kImapGoneMark : 0u);
    EXPECT_EQ(FlagsAt(idx[0]) & kImapGoneFlag, 0u);
  }
}

TEST_F(ImapFlagRepliesTest, AUidHeldTwiceKeepsTheFirstEntry) {
  auto idx = Store({4, 5, 4});
  EXPECT_EQ(MarkImapDuplicateUIDs(fF), 1);
  EXPECT_EQ(FlagsAt(idx[0]), 0u);
  EXPECT_EQ(FlagsAt(idx[1]), 0u);
  EXPECT_EQ(FlagsAt(idx[2]), kImapGoneMark);
  // A later entry that is already marked is not counted again, so a second run answers 0.
  EXPECT_EQ(MarkImapDuplicateUIDs(fF), 0);
}

TEST_F(ImapFlagRepliesTest, DisplayCountersLeaveDeletedMessagesOut) {
  // Unread is all unseen less deleted unseen, 4 - 1 = 3. The total is the status count less the
  // deleted, 10 - 2 = 8, or, when that count is not valid, the exists count less the deleted, 9 -
  // 2 = 7. Without a valid search neither counter is given.
  struct {
    const char *Name;
    bool SearchValid, StatusValid, ExistsValid;
    std::int32_t Status, Exists, UnseenAll, DeletedUnseen, DeletedAll;
    TImapDisplayCounters Want;
  } cases[] = {
      {"no search yet", false, true, true, 10, 9, 4, 1, 2, {false, false, 0, 0}},
      {"status base", true, true, true, 10, 9, 4, 1, 2, {true, true, 3, 8}},
      {"exists base", true, false, true, 10, 9, 4, 1, 2, {true, true, 3, 7}},
      {"no base", true, false, false, 10, 9, 4, 1, 2, {true, false, 3, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    fF->SetBool(imtv::SearchUnseenValid, c.SearchValid);
    fF->SetBool(imtv::StatusMessagesValid, c.StatusValid);
    fF->SetBool(imtv::UntaggedExistsValid, c.ExistsValid);
    fF->SetInt(imtv::StatusMessagesValue, c.Status);
    fF->SetInt(imtv::UntaggedExistsValue, c.Exists);
    fF->SetInt(imtv::SearchUnseenAll, c.UnseenAll);
    fF->SetInt(imtv::SearchDeletedUnseen, c.DeletedUnseen);
    fF->SetInt(imtv::SearchDeletedAll, c.DeletedAll);
    auto got = ComputeImapDisplayCounters(fF);
    EXPECT_EQ(got.HaveUnread, c.Want.HaveUnread);
    EXPECT_EQ(got.HaveTotal, c.Want.HaveTotal);
    if (got.HaveUnread) {
      EXPECT_EQ(got.Unread, c.Want.Unread);
    }
    if (got.HaveTotal) {
      EXPECT_EQ(got.Total, c.Want.Total);
    }
  }
}

TEST_F(ImapFlagRepliesTest, ACounterRefreshAnnouncesOnlyWhatChanged) {
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> posted;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t M, std::uintptr_t, std::uintptr_t L) {
    posted.push_back({M, L});
  };
  fF->SetBool(imtv::SearchUnseenValid, true);
  fF->SetBool(imtv::StatusMessagesValid, true);
  fF->SetInt(imtv::StatusMessagesValue, 5);
  fF->SetInt(imtv::SearchUnseenAll, 2);
  EXPECT_TRUE(RefreshImapFolderCounters(fF));   // became scanned
  EXPECT_TRUE(RefreshImapFolderCounters(fF));   // first report of the scanned state
  EXPECT_FALSE(RefreshImapFolderCounters(fF));  // nothing new
  fF->SetInt(imtv::SearchUnseenAll, 3);
  EXPECT_TRUE(RefreshImapFolderCounters(fF));
  // One message for each of the three calls that returned true; the call that found nothing new
  // posted none.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].first, WM_IMAP_FOLDER_COUNTERS_CHANGED);
  EXPECT_EQ(posted[0].second, reinterpret_cast<std::uintptr_t>(fF));
}

TEST_F(ImapFlagRepliesTest, UidValidityCountsAsChangedOnlyAfterAKnownValue) {
  const struct {
    std::uint32_t V;
    bool Changed;
  } steps[] = {{0, false}, {1234, false}, {1234, false}, {999, true}};
  // The steps share one folder, so each value is compared with the one stored before it: 1234
  // after 0 is a first value, 999 after 1234 is a change.
  for (auto s : steps) EXPECT_EQ(StoreImapUidValidity(fF, s.V), s.Changed) << s.V;
  const struct {
    std::uint32_t V;
    bool Changed;
  } next[] = {{20, true}, {20, false}, {21, true}, {0, true}, {1, false}};
  // The rule for this value differs: the first 20 already counts as a change, and so does falling
  // back to 0, but 1 right after 0 does not.
  for (auto s : next) EXPECT_EQ(StoreImapUidNext(fF, s.V), s.Changed) << s.V;
}

}  // namespace
