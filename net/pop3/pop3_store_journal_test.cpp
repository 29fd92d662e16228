// The pending stores of a POP3 account: an entry counts as fetched only when
// the Inbox holds its very bytes stored after its base UID, each stored
// message answering one entry; the others are forgotten.

#include <gtest/gtest.h>

#include "net/pop3/pop3_store_journal.h"
#include "net/pop3/pop3_test_support.h"

namespace {

using namespace pop3_test;

// Runs one crash recovery end to end: messages go into the Inbox, entries describing them and some
// decoys go through the journal file, settling reads that file, and the account's lists are then
// checked after a reload from disk. Entries are built from the same byte strings that are stored,
// so a match rests on size and hash alone. The Inbox must be filled before settling, since
// settling only looks messages up.
class Pop3StoreJournalTest : public Pop3Test {
protected:
  // Uses EXPECT because gtest's ASSERT macros need a function returning void.
  TPendingStore Entry(const std::string &UID, const std::string &Bytes, std::uint32_t After, bool Delete) {
    TPendingStore E;
    E.UID = UID;
    E.ReadId = "         20000 " + UID;
    E.Delete = Delete;
    E.AfterUID = After;
    TMemoryStream S(Bytes);
    EXPECT_TRUE(FingerprintStream(S, E.Size, E.Sha256));
    return E;
  }
  // A failed ASSERT here leaves only this helper; the test body runs on.
  void Store(const std::string &Bytes) {
    TUnixMsgBase MB(Inbox);
    ASSERT_TRUE(MB.BeginWrite());
    TMemoryStream S(Bytes);
    ASSERT_GE(MB.StoreMsgExMemo(&S, "", 0, 0, u""), 0);
    MB.EndWrite();
  }
};

TEST_F(Pop3StoreJournalTest, OnlyMessagesTheInboxHoldsAfterTheirUIDCountAsFetched) {
  const std::string Old = "Subject: old\r\n\r\nalready there\r\n", A = "Subject: a\r\n\r\na\r\n",
                    B = "Subject: b\r\n\r\nb\r\n", Twin = "Subject: twin\r\n\r\nsame bytes\r\n",
                    Missing = "Subject: m\r\n\r\nnever stored\r\n", Other = "Subject: a\r\n\r\nA\r\n";
  Store(Old);  // base UID 1
  // Taken between the stores: Old has UID 1 and is not after 1, while the three later messages
  // are.
  const std::uint32_t After = LastBaseUID(Inbox);
  ASSERT_EQ(After, 1u);
  Store(A);
  Store(B);
  Store(Twin);
  struct TCase {
    TPendingStore E;
    bool Fetched;
    const char *Why;
  };
  // Order matters for t1 and t2: their fingerprints and base UIDs are equal, so only their place
  // in the list decides which gets the single stored Twin.
  const TCase Cases[] = {
      {Entry("a", A, After, true), true, "stored after its UID, to delete"},
      {Entry("b", B, After, false), true, "stored after its UID, to keep"},
      {Entry("old", Old, After, true), false, "the same bytes stored before its UID"},
      {Entry("m", Missing, After, true), false, "never stored"},
      {Entry("x", Other, After, true), false, "same size, other bytes"},
      {Entry("t1", Twin, After, true), true, "the first of two with the same bytes"},
      {Entry("t2", Twin, After, true), false, "the second finds no stored message left"},
  };
  std::vector<TPendingStore> Entries;
  for (const TCase &C : Cases) Entries.push_back(C.E);
  std::u16string Why;
  ASSERT_TRUE(WritePendingStores(*U, Entries, Why)) << Utf16ToUtf8(Why);
  // Shows the file really held all entries, so finding it empty later means settling removed them.
  ASSERT_EQ(ReadPendingStores(*U).size(), Entries.size());

  ASSERT_TRUE(SettlePendingStores(*U, Inbox, Why)) << Utf16ToUtf8(Why);
  // What the lists hold on the disk, as a new start reads them.
  AccountFiles(*U).ReadMsgs.Clear();
  AccountFiles(*U).DelMsgs.Clear();
  AccountFiles(*U).LoadMsgData(false);
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Why);
    EXPECT_EQ(AccountFiles(*U).ReadMsgs.IndexOf(C.E.ReadId) >= 0, C.Fetched);
    // For b this is true && false: in the read list, but no deletion wanted.
    EXPECT_EQ(AccountFiles(*U).DelMsgs.IndexOf(C.E.UID) >= 0, C.Fetched && C.E.Delete);
  }
  EXPECT_TRUE(ReadPendingStores(*U).empty()) << "settled entries are forgotten";
  // Old, A, B and Twin make four.
  EXPECT_EQ(Payloads(Inbox).size(), 4u) << "settling stores and removes nothing";
}

}  // namespace
