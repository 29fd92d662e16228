/*
 * Checks the order, the limit, the position and the matching rule of the view history. The fixture
 * builds records by hand in a local and an IMAP folder; the tests feed them to TMsgViewHistory and
 * read the order back through Uids or Items. The last test also goes through the TUser methods.
 */
#include <gtest/gtest.h>

#include "model/account.h"
#include "model/message_record.h"
#include "model/model_test_support.h"
#include "model/view_history.h"

namespace {

class TImapTestFolder : public TMailFolder {
public:
  // The IMAP bit is the only one set, which is enough for server identifiers to count in this
  // folder.
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtIMAP; }
};

// Its records carry just the folder and the identifiers, all that SameHistoryMessage compares.
class ViewHistoryTest : public ModelTest {
protected:
  // A record of folder F with base identifier Uid (and server identifier Server).
  TMailMessagePtr Msg(TMailFolder *F, std::uint32_t Uid, std::uint32_t Server = 0) {
    TMailMessagePtr M(new TMailMessage());
    M->Folder = F;
    M->SetBaseUID(Uid);
    M->SetServerDwordUID(false, Server);
    return M;
  }
  static std::vector<std::uint32_t> Uids(const TMsgViewHistory &H) {
    std::vector<std::uint32_t> r;
    for (int i = 0; i < H.Count(); ++i) r.push_back(H.Items(i)->BaseUID());
    return r;
  }
  TMailFolder Local;
  TImapTestFolder Imap;
};

TEST_F(ViewHistoryTest, ViewingAgainMovesToTheEndUnlessItIsTheCurrentInnerEntry) {
  TMsgViewHistory H;
  auto a = Msg(&Local, 1), b = Msg(&Local, 2), c = Msg(&Local, 3);
  EXPECT_EQ(H.AddMessage(a.get()), 0);
  H.AddMessage(b.get());
  EXPECT_EQ(H.AddMessage(c.get()), 2);
  // The position is on message 3, so the entry of message 2 is moved to the end and not kept in
  // place.
  EXPECT_EQ(H.AddMessage(b.get()), 2);
  EXPECT_EQ(Uids(H), (std::vector<std::uint32_t>{1, 3, 2}));

  TMsgViewHistory K;
  K.AddMessage(a.get());
  K.AddMessage(b.get());
  K.AddMessage(c.get());
  EXPECT_EQ(K.SetPtr(vhoFromStart, 1), 1);
  // Changes the test's record alone; the entry shows the new text only after the message is added
  // again.
  b->SetItem(2, "refreshed");
  EXPECT_EQ(K.AddMessage(b.get()), 1);  // the position stays, the data is new
  EXPECT_EQ(Uids(K), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(K.Items(1)->GetItem(2), "refreshed");
  EXPECT_NE(K.Items(1), b.get());  // a copy of its own
}

TEST_F(ViewHistoryTest, OldestUnparkedEntriesGoBeyondAHundred) {
  TMsgViewHistory H;
  for (std::uint32_t i = 1; i <= 100; ++i) H.AddMessage(Msg(&Local, i).get());
  EXPECT_EQ(H.Count(), 100);
  // The 101st entry is trimmed back to 100, so the newest stands at 99.
  EXPECT_EQ(H.AddMessage(Msg(&Local, 101).get()), 99);
  EXPECT_EQ(H.Items(0)->BaseUID(), 2u);  // the oldest went

  TMsgViewHistory P;
  for (std::uint32_t i = 1; i <= 100; ++i) {
    auto M = Msg(&Local, i);
    // Messages 1 to 50 are parked, so the trim for message 101 steps over indexes 0 to 49 and
    // drops index 50, message 51.
    M->SetHistoryParked(i <= 50);
    P.AddMessage(M.get());
  }
  P.AddMessage(Msg(&Local, 101).get());
  ASSERT_EQ(P.Count(), 100);
  EXPECT_EQ(P.Items(49)->BaseUID(), 50u);
  EXPECT_EQ(P.Items(50)->BaseUID(), 52u);  // the 51st oldest went instead

  // A parked entry viewed again keeps its mark.
  auto again = Msg(&Local, 10);
  // This record is given no mark; the one found afterwards comes from the old entry at index 9.
  P.AddMessage(again.get());
  EXPECT_TRUE(P.Items(P.Count() - 1)->HistoryParked());
}

TEST_F(ViewHistoryTest, SetPtrStaysWithinTheEntries) {
  TMsgViewHistory E;
  EXPECT_EQ(E.SetPtr(vhoFromStart, 3), -1);
  TMsgViewHistory H;
  for (std::uint32_t i = 1; i <= 3; ++i) H.AddMessage(Msg(&Local, i).get());
  // The rows share one history, so a relative row starts where the row before ended: {vhoRelative,
  // 1} gives 2 because the position was 1.
  const struct {
    TMVHistoryOrigin O;
    int Offset, Result;
  } cases[] = {{vhoRelative, -5, 0}, {vhoFromEnd, 0, 2}, {vhoFromEnd, 1, 2}, {vhoFromEnd, 2, 1},
               {vhoRelative, 1, 2},  {vhoFromStart, 9, 2}, {vhoFromStart, -1, 0}};
  for (const auto &c : cases) EXPECT_EQ(H.SetPtr(c.O, c.Offset), c.Result) << c.O << " " << c.Offset;
}

TEST_F(ViewHistoryTest, ServerIdentifiersMatchOnlyInImapFolders) {
  const struct {
    bool InImap;
    std::uint32_t Uid1, Server1, Uid2, Server2;
    bool Same;
  } cases[] = {
      {false, 1, 0, 1, 0, true},
      {false, 1, 0, 2, 0, false},
      {false, 1, 7, 2, 7, false},  // a local folder: server identifiers do not count
      {true, 1, 7, 2, 7, true},    // the same in an IMAP folder
      {true, 1, 0, 2, 0, false},   // IMAP, both 0
  };
  for (const auto &c : cases) {
    TMailFolder *F = c.InImap ? static_cast<TMailFolder *>(&Imap) : &Local;
    auto a = Msg(F, c.Uid1, c.Server1), b = Msg(F, c.Uid2, c.Server2);
    EXPECT_EQ(SameHistoryMessage(a.get(), b.get()), c.Same) << c.InImap << " " << c.Server1;
  }
  // Equal base identifiers leave the folder as the only difference.
  auto a = Msg(&Local, 1), b = Msg(&Imap, 1);
  EXPECT_FALSE(SameHistoryMessage(a.get(), b.get()));  // another folder object

  auto U = NewUser(u"A");
  EXPECT_EQ(U->AddMVHistory(a.get()), 0);
  // One step back from 0 reaches -1 and is brought back to 0.
  EXPECT_EQ(U->SetMVHistoryPtr(vhoRelative, -1), 0);
}

}  // namespace
