/*
 * Stores real messages in temporary Inbox and Sent folders and checks what the collectors and the
 * analysis make of them. Store writes through TUnixMsgBase, Analyze collects both folders and
 * groups the entries, and ReleaseCollectors ends the life of those entries, so rows must be read
 * before it is called. The last test drives TInboxAnalysisRun step by step over usable and
 * unusable accounts.
 */
#include "filters/rules/inbox_collector.h"

#include <gtest/gtest.h>

#include "foundation/file_streams.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/folder.h"
#include "model/message_record.h"
#include "msgbase/base_test_support.h"
#include "msgbase/folder_actions.h"
#include "msgbase/unix_msg_base.h"
#include "platform/utf.h"

namespace {

constexpr std::int32_t kDirValue = 209;  // a folder's own directory
constexpr std::int64_t kDay = 86400;

// An Inbox and a Sent folder with message bases in temporary folders; the
// analysis runs over what the collectors find in them.
class InboxCollectorTest : public MsgBaseFolderTest {
public:
  // Also called by hand between cases. The folder actions must be initialised before Analyze,
  // since CollectFolder runs one.
  void SetUp() override {
    MsgBaseFolderTest::SetUp();
    InitializeFldActions();
    for (auto *f : {&Inbox, &Sent}) {
      *f = std::make_unique<TMailFolder>();
      (*f)->AfterConstruction();
    }
    // Each case gets folders of its own.
    const std::string n = std::to_string(++fCase);
    // The running number keeps a case from finding the messages of the one before, as fCase only
    // grows within a test.
    std::filesystem::create_directories(fDir + "inbox" + n);
    std::filesystem::create_directories(fDir + "sent" + n);
    // The qualified call selects the SetWStr of TDataContainer itself, past any function of that
    // name in TMailFolder.
    Inbox->TDataContainer::SetWStr(kDirValue, Utf8ToUtf16(fDir + "inbox" + n + "/"));
    Sent->TDataContainer::SetWStr(kDirValue, Utf8ToUtf16(fDir + "sent" + n + "/"));
    Now = NowLocal();
  }
  // Undoes SetUp in reverse: the folders go before the actions and the base fixture.
  void TearDown() override {
    Inbox.reset();
    Sent.reset();
    FinalizeFldActions();
    MsgBaseFolderTest::TearDown();
  }
  // N messages from From to To, received DaysAgo days ago; Flags as stored.
  void Store(TMailFolder *F, int N, const std::string &From, const std::string &To, int DaysAgo,
             std::uint32_t Flags = 0) {
    TUnixMsgBase mb(F);
    // A failed ASSERT leaves only this helper, not the test that called it; the test is still
    // marked as failed.
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < N; ++i) {
      // The Date header is the same in every message. Age comes from the receive time passed to
      // StoreMsgExMemo, which is what the collector compares with its 60 days.
      std::string t = "From: " + From + "\r\nTo: " + To + "\r\nSubject: note " + std::to_string(i) +
                      "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nbody\r\n";
      TMemoryStream s(t);
      s.Seek(0, soBeginning);
      // Counts back in seconds: 3 days are 259200 seconds before now.
      const auto rcv = static_cast<std::uint32_t>(UnixTimeNow() - DaysAgo * kDay);
      ASSERT_GE(mb.StoreMsgExMemo(&s, "", Flags, 0, u"", nullptr, {}, rcv), 0);
    }
    mb.EndWrite();
  }
  void Receive(int N, const std::string &From, const std::string &To = "me@home.test", int DaysAgo = 3) {
    Store(Inbox.get(), N, From, To, DaysAgo);
  }
  void SendTo(int N, const std::string &To) { Store(Sent.get(), N, "me@home.test", To, 3); }
  // The Inbox is keyed by From and the Sent folder by To. The returned rows point into the
  // collectors kept in Collectors, so they are valid only until ReleaseCollectors.
  std::vector<TAnalyzerRow> Analyze() {
    TMailCollectMsg *in = CollectFolder(Inbox.get(), nullptr, true, Now);
    TMailCollectMsg *out = CollectFolder(Sent.get(), nullptr, false, Now);
    EXPECT_TRUE(in && out);
    if (!in || !out) return {};
    Collectors = {in, out};
    return AnalyzeAccount(nullptr, u"me@home.test", in->Entries, out->Entries, Settings);
  }
  void ReleaseCollectors() {
    for (auto *c : Collectors) c->DecUse();
    Collectors.clear();
  }
  std::unique_ptr<TMailFolder> Inbox, Sent;
  TDateTime Now = 0;
  TInboxAnalysisSettings Settings;
  std::vector<TMailCollectMsg *> Collectors;
  int fCase = 0;
};

TEST_F(InboxCollectorTest, StoredFoldersGiveTheSuggestedRows) {
  struct TCase {
    const char *Name;
    std::function<void(InboxCollectorTest &)> Fill;
    std::vector<std::pair<std::string, std::int32_t>> Rows;  // address, kind
    std::vector<int> Counts;
  } cases[] = {
      {"recent sender written to 3 times",
       [](InboxCollectorTest &t) {
         t.Receive(25, "news@shop.test");
         t.SendTo(3, "news@shop.test");
       },
       {{"news@shop.test", akNewsletter}},
       {25}},
      {"recent sender written to 5 times",
       [](InboxCollectorTest &t) {
         t.Receive(25, "ann@friends.test");
         t.SendTo(5, "ann@friends.test");
       },
       {{"ann@friends.test", akCorrespondent}},
       {30}},
      {"all older than 60 days", [](InboxCollectorTest &t) { t.Receive(25, "old@shop.test", "me@home.test", 90); },
       {{"old@shop.test", akOldNewsletter}},
       {25}},
      {"one list address, three senders",
       [](InboxCollectorTest &t) {
         // Ten messages from each of three senders make 30 for the list address, though no sender
         // passes 20 alone.
         for (const char *s : {"a@people.test", "b@people.test", "c@people.test"}) t.Receive(10, s, "list@lists.test");
       },
       {{"list@lists.test", akMailingList}},
       {30}},
      {"one list address, two senders",
       [](InboxCollectorTest &t) {
         // The address again has 30 messages, but two senders make no list, and 15 messages each
         // are too few for rows by sender.
         for (const char *s : {"a@people.test", "b@people.test"}) t.Receive(15, s, "list@lists.test");
       },
       {},
       {}},
      {"twenty messages", [](InboxCollectorTest &t) { t.Receive(20, "twenty@shop.test"); }, {}, {}},
      {"twenty-one messages", [](InboxCollectorTest &t) { t.Receive(21, "more@shop.test"); },
       {{"more@shop.test", akNewsletter}},
       {21}},
      {"deleted messages do not count",
       [](InboxCollectorTest &t) {
         // With the 5 deleted messages counted the sender would reach 25 and get a row; the 20
         // live ones do not pass the limit.
         t.Receive(20, "del@shop.test");
         t.Store(t.Inbox.get(), 5, "del@shop.test", "me@home.test", 3, mmflag::Deleted);
       },
       {},
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The framework has already called SetUp once and calls TearDown once at the end, so this pair
    // starts each case on new folders and keeps the calls balanced.
    TearDown();
    SetUp();
    c.Fill(*this);
    auto rows = Analyze();
    ASSERT_EQ(rows.size(), c.Rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(Utf16ToUtf8(rows[i].Address), c.Rows[i].first);
      EXPECT_EQ(rows[i].Kind, c.Rows[i].second);
      EXPECT_EQ(rows[i].Count(), c.Counts[i]);
      // Record is set by the collector alone, so a non-null value shows that the entry came from a
      // stored message.
      for (auto *e : rows[i].Entries) EXPECT_NE(e->Record, nullptr);
    }
    if (!rows.empty() && rows[0].Kind == akNewsletter) {
      EXPECT_EQ(Utf16ToUtf8(rows[0].FolderPath), "\\Analyze\\" + c.Rows[0].first);
    }
    // Comes after the last use of rows, whose entries belong to the collectors.
    ReleaseCollectors();
  }
}

TEST_F(InboxCollectorTest, AnalysisRunWalksTheUsableAccountsFolderByFolder) {
  Receive(25, "news@shop.test");
  SendTo(5, "news@shop.test");
  // Declared before the run, so the accounts outlive it; the run keeps plain pointers to them.
  TUser open, locked, noSent;
  for (TUser *u : {&open, &locked, &noSent}) u->AfterConstruction();
  open.SetName(u"Home");
  open.Inbox = Inbox.get();
  open.SentBox = Sent.get();
  open.SetOKPassword(true);
  TAccountSettings(open).SetFromAddr(u"me@home.test");
  locked.Inbox = Inbox.get();
  locked.SentBox = Sent.get();
  locked.SetOKPassword(false);
  // SentBox is not assigned here, which leaves the account unusable although it is open.
  noSent.Inbox = Inbox.get();
  noSent.SetOKPassword(true);

  // The locked account comes first, so skipping it must not end the search for usable ones.
  TInboxAnalysisRun run({&locked, &open, &noSent}, Settings, Now);
  EXPECT_EQ(run.FolderCount(), 2) << "only the open account with both folders is walked";
  EXPECT_EQ(run.Progress(), 0);
  EXPECT_TRUE(run.Step());
  EXPECT_EQ(run.Progress(), 50);
  EXPECT_TRUE(run.Step());
  // Both folders are walked, but the grouping is still to come. The third Step does it and returns
  // false, so a loop that runs until Step returns false needs no extra call.
  EXPECT_FALSE(run.Done());
  EXPECT_FALSE(run.Step());
  EXPECT_TRUE(run.Done());
  EXPECT_EQ(run.Progress(), 100);
  ASSERT_EQ(run.Rows().size(), 1u);
  EXPECT_EQ(run.Rows()[0].Kind, akCorrespondent);
  EXPECT_EQ(run.Rows()[0].Account, &open);
  // 25 received and 5 sent messages.
  EXPECT_EQ(run.Rows()[0].Count(), 30);

  TInboxAnalysisRun nothing({&locked}, Settings, Now);
  // Without a usable account the run is done from its construction, before any Step.
  EXPECT_TRUE(nothing.Done());
  EXPECT_FALSE(nothing.Step());
  EXPECT_TRUE(nothing.Rows().empty());
}

}  // namespace
