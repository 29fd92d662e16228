/*
 * Fills message bases in separate folders with numbered messages, runs the list, backup and
 * restore calls between them, and compares what each base then holds. Which messages two bases
 * share is set by the number ranges they are filled with. The bases written to are inside a write
 * session before they are filled or copied into.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "model/message_record.h"
#include "msgbase/base_test_support.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"

namespace {

// The same N gives the same bytes and Message-ID, so the message has the same key in whichever
// base it is stored.
std::string Msg(int N) {
  return "From: a" + std::to_string(N) + "@example.org\r\nSubject: s" + std::to_string(N) + "\r\nMessage-ID: <m" +
         std::to_string(N) + "@x>\r\n\r\nbody " + std::to_string(N) + "\r\n";
}

class BaseSyncListsTest : public MsgBaseFolderTest {
protected:
  std::u16string Other(const std::string &Name) {
    std::filesystem::create_directories(fDir + Name);
    return Utf8ToUtf16(fDir + Name + "/MESSAGES.EPB");
  }
  static void Fill(TUnixMsgBase &MB, int From, int To) {
    // To is excluded, and every third number is stored as read: Fill(MB, 0, 10) marks 0, 3, 6 and
    // 9.
    for (int i = From; i < To; ++i) {
      TMemoryStream s(Msg(i));
      ASSERT_GE(MB.StoreMsgExMemo(&s, {}, i % 3 == 0 ? mmflag::Read : 0, 0, u"", nullptr, {}, 1700000000), 0);
    }
  }
  // The subjects and status flags of the live messages.
  static std::set<std::pair<std::string, std::uint32_t>> Contents(TUnixMsgBase &MB) {
    // Pairs the whole payload with the flags. Being a set, it folds identical messages into one,
    // so a duplicate shows only in Count().
    std::set<std::pair<std::string, std::uint32_t>> out;
    for (std::int32_t i = 0; i < MB.Count(); ++i) {
      const std::uint32_t f = MB.GetMsgFlags(i);
      if (f & mmflag::Deleted) continue;
      std::string p;
      EXPECT_TRUE(MB.ReadMessage(i, p));
      out.emplace(p, f & (mmflag::Read | mmflag::Replied | mmflag::Flagged | mmflag::Forwarded));
    }
    return out;
  }
};

TEST_F(BaseSyncListsTest, ARestoreAddsTheMissingMessagesAndTheirStatusAndNeverDeletes) {
  TUnixMsgBase folder(fBase);
  ASSERT_TRUE(folder.BeginWrite());
  Fill(folder, 0, 10);
  // The backup of the folder: every message and the list.
  TUnixMsgBase backup(Other("backup"));
  ASSERT_TRUE(backup.BeginWrite());
  std::int32_t copied = 0;
  std::string list;
  ASSERT_TRUE(folder.BackupMsgs2(backup, nullptr, copied, list));
  EXPECT_EQ(copied, 10);
  const auto original = Contents(folder);

  // The list is sorted lines of key, tab and flags, the same for the same bytes.
  TMemoryStream saved;
  ASSERT_TRUE(folder.SaveSyncInfo(saved));
  EXPECT_EQ(saved.DataString(), list);
  EXPECT_EQ(backup.SyncList(), list);
  // Message 3 was stored read and nothing else, so its line ends in that one flag in hex.
  EXPECT_NE(list.find(":<m3@x>\t2\n"), std::string::npos) << list;

  // Later: three messages deleted, two flags changed, one message added.
  for (const std::int32_t i : {1, 4, 7}) ASSERT_TRUE(folder.FreeChainExP(i, false, false, nullptr, false));
  // The second argument sets flags and the third clears them: message 0 loses Read, message 2
  // gains Flagged.
  folder.SetMsgFlagsLocalBaseEx(0, 0, mmflag::Read);
  folder.SetMsgFlagsLocalBaseEx(2, mmflag::Flagged, 0);
  Fill(folder, 10, 11);

  // Copies 1, 4 and 7 back first, then applies the list's flags to 0 and 2. Message 10 has no line
  // in the list, so its flags stay.
  ASSERT_TRUE(folder.RestoreMsgs2(&backup, list));
  auto want = original;
  want.emplace(Msg(10), 0);  // the later message stays
  EXPECT_EQ(Contents(folder), want);
  const std::int32_t count = folder.Count();
  ASSERT_TRUE(folder.RestoreMsgs2(&backup, list));
  EXPECT_EQ(folder.Count(), count) << "a second restore adds nothing";
  EXPECT_EQ(Contents(folder), want);
  // A list alone sets the flags and adds nothing.
  folder.SetMsgFlagsLocalBaseEx(3, mmflag::Replied, mmflag::Read);
  ASSERT_TRUE(folder.RestoreMsgs2(nullptr, list));
  EXPECT_EQ(Contents(folder), want);
  ASSERT_TRUE(folder.Commit());
  folder.EndWrite();
  backup.EndWrite();
}

TEST_F(BaseSyncListsTest, ASyncBaseHoldsExactlyWhatThePartnerLacks) {
  TUnixMsgBase mine(fBase), partner(Other("partner")), sync(Other("sync"));
  ASSERT_TRUE(mine.BeginWrite());
  ASSERT_TRUE(partner.BeginWrite());
  ASSERT_TRUE(sync.BeginWrite());
  Fill(mine, 0, 8);
  Fill(partner, 3, 12);
  std::int32_t n = 0;
  // Works one way only: mine has 0 to 7 and partner 3 to 11, so 0, 1 and 2 are copied and 8 to 11
  // are ignored.
  ASSERT_TRUE(mine.CreateSyncBase(partner.SyncList(), sync, n));
  EXPECT_EQ(n, 3);
  std::set<std::string> got;
  for (const auto &[text, flags] : Contents(sync)) got.insert(text);
  EXPECT_EQ(got, (std::set<std::string>{Msg(0), Msg(1), Msg(2)}));
  // An older list limits what a backup copies to what is new since.
  TUnixMsgBase update(Other("update"));
  ASSERT_TRUE(update.BeginWrite());
  // The list must be taken before the next Fill, so that 20 and 21 count as new.
  std::string old = mine.SyncList(), now;
  Fill(mine, 20, 22);
  ASSERT_TRUE(mine.BackupMsgs2(update, &old, n, now));
  EXPECT_EQ(n, 2);
  EXPECT_NE(now, old);
  mine.EndWrite();
  partner.EndWrite();
  sync.EndWrite();
  update.EndWrite();
}

}  // namespace
