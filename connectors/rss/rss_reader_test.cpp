/*
 * Runs whole account readings against real message bases and checks what they leave behind: the
 * items in each folder, the task's state and counts, and the lines in the event log. Feeds come
 * from a local nginx serving test data, or from a scripted HTTP peer when a download has to stay
 * unfinished. A test adds feed folders through the fixture, executes a task, waits for its worker
 * threads to finish and only then looks at folders and events. The last test covers the account
 * kind that creates such tasks.
 */
#include "connectors/rss/rss_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "connectors/rss/rss_test_support.h"
#include "foundation/log_events.h"
#include "model/accounts_list.h"
#include "net/http/http_test_support.h"
#include "tests/support/taken_events.h"

namespace {

using TEntry = TTakenEvent;

// Adds an event watcher to the feed folder fixture. It is registered after the base set-up and
// unregistered before the base tear-down, so it lives only while the account exists.
class RssReaderTest : public rss_test::RssFolderTest {
protected:
  void SetUp() override {
    RssFolderTest::SetUp();
    fEvents = RegisterEventWatcher(nullptr, nullptr, 0, TEventHandle(), 0, 0, 0);
  }
  void TearDown() override {
    UnregisterEventWatcher(fEvents.get());
    fEvents.reset();
    RssFolderTest::TearDown();
  }
  // Moves newly logged events into fEntries, which keeps the earlier ones too. That is why a test
  // can ask for several ids in turn without losing events taken by a previous call.
  std::vector<TEntry> Events() {
    TakeEventsInto(*fEvents, fEntries);
    return fEntries;
  }
  std::vector<TEntry> EventsOf(int Id) {
    std::vector<TEntry> R;
    for (const TEntry &E : Events())
      if (E.Id == Id) R.push_back(E);
    return R;
  }
  // Runs a reading of the account to its end.
  void RunTask(TRssConnectionCentreTask &T) {
    T.Execute();
    // A failed ASSERT returns from this helper only, so the calling test carries on with its own
    // checks.
    ASSERT_TRUE(T.WaitFinished(60000));
    EXPECT_EQ(T.State(), mtsFinished);
  }

  std::unique_ptr<TEventWatcher> fEvents;
  std::vector<TEntry> fEntries;
};

bool HaveNginx() { return peer_tool::HaveTool("nginx") || access("/usr/sbin/nginx", X_OK) == 0; }

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in
// and must leave the test body itself. With CI set a missing nginx fails the test; elsewhere it is
// skipped.
#define NEED_NGINX()                                                                     \
  if (!HaveNginx()) {                                                                    \
    if (std::getenv("CI")) FAIL() << "nginx is not installed (scripts/install-deps.sh)"; \
    GTEST_SKIP() << "nginx is not installed";                                            \
  }

TEST_F(RssReaderTest, EnabledFeedsAreReadIntoTheirFolders) {
  NEED_NGINX();
  TScriptedPeer Nginx("nginx.sh", {"gzip"});
  ASSERT_TRUE(Nginx.Started);
  for (const char *F : {"atom10.xml", "rss10.xml", "rss20_atomns.xml"})
    std::filesystem::copy_file(std::string(PELLAM_TESTDATA_DIR) + "/feeds/" + F, Nginx.File("www/") + F);
  const std::string N = "http://127.0.0.1:" + std::to_string(Nginx.PortOf("PORT"));
  TRssMailFolder *A = NewFeed(u"Atom", N + "/atom10.xml");
  TRssMailFolder *R1 = NewFeed(u"Rdf", N + "/rss10.xml");
  TRssMailFolder *R2 = NewFeed(u"Rss", N + "/rss20_atomns.xml");
  // Shares its URL with the feed above, so reading it by mistake would store 2 more items and make
  // the total below 6 instead of 1 + 1 + 2 = 4.
  TRssMailFolder *Off = NewFeed(u"Off", N + "/rss20_atomns.xml", false);
  {
    TRssConnectionCentreTask T(U);
    RunTask(T);
    // The check's line counts the items it stored, not new messages (the
    // main window words it from the task's count).
    TMailConnectionCentreTask &Task = T;
    EXPECT_EQ(Task.FeedItemsStored(), 4);
  }
  EXPECT_EQ(Payloads(A).size(), 1u);
  EXPECT_EQ(Payloads(R1).size(), 1u);
  EXPECT_EQ(Payloads(R2).size(), 2u);
  EXPECT_TRUE(Payloads(Off).empty());
  EXPECT_EQ(EventsOf(144).size(), 1u);
  const auto Done = EventsOf(145);
  ASSERT_EQ(Done.size(), 1u);
  // The disabled fourth feed is not counted as processed.
  EXPECT_EQ(Done[0].Text, "finished - 3 feeds were processed");
  EXPECT_TRUE(EventsOf(146).empty());
  EXPECT_TRUE(EventsOf(147).empty());

  // A feed that is now a 404 page: its error line, then the count with one error.
  std::filesystem::remove(Nginx.File("www/rss10.xml"));
  // Drops the first reading's events, so the checks below see the second reading alone.
  fEntries.clear();
  {
    TRssConnectionCentreTask T(U);
    RunTask(T);
  }
  const auto Err = EventsOf(147);
  ASSERT_EQ(Err.size(), 1u);
  ASSERT_EQ(Err[0].Args.size(), 5u);  // the four texts and the account's name
  EXPECT_EQ(Err[0].Args[0], N + "/rss10.xml");
  // The body of the 404 page still reaches the parser, so the failure shows up as a parser error.
  // Either text is accepted, as it depends on whether that page is well-formed XML.
  EXPECT_TRUE(Err[0].Args[1] == "Unsupported RSS format" || Err[0].Args[1] == "Invalid XML was received")
      << Err[0].Args[1];
  EXPECT_EQ(Err[0].Args[2], Utf16ToUtf8(R1->FullDisplayName()));
  EXPECT_NE(Err[0].Args[3].find("404"), std::string::npos) << Err[0].Args[3];
  const auto Bad = EventsOf(146);
  ASSERT_EQ(Bad.size(), 1u);
  // A failed feed counts as processed as well as an error, so the total stays 3.
  EXPECT_EQ(Bad[0].Text, "finished with errors - 3 feeds were processed, 1 errors");
}

TEST_F(RssReaderTest, NoEnabledFeedFinishesAtOnce) {
  NewFeed(u"Off", "http://127.0.0.1:1/feed", false);
  TRssConnectionCentreTask T(U);
  T.Execute();
  // No wait is needed: with nothing to read, the task is already finished when Execute returns.
  EXPECT_EQ(T.State(), mtsFinished);
  const auto Done = EventsOf(145);
  ASSERT_EQ(Done.size(), 1u);
  EXPECT_EQ(Done[0].Text, "finished - 0 feeds were processed");
}

TEST_F(RssReaderTest, CancellingLogsEachUnfinishedReaderAndEndsWithErrors) {
  // Declared before the task, so it is destroyed after it and outlives the task's readers.
  THttpPeer Peer;
  const std::string P = "http://127.0.0.1:" + std::to_string(Peer.Port);
  // More feeds than readers at once: some are still waiting when cancelled.
  for (int i = 0; i < 10; ++i) NewFeed(u"slow" + Utf8ToUtf16(std::to_string(i)), P + "/slow");
  TRssConnectionCentreTask T(U);
  T.Execute();
  // A second reading of the account while this one runs gives this one back.
  TRssConnectionCentreTask Second(U);
  TMailConnectionCentreTask *Running = nullptr;
  EXPECT_EQ(Second.CheckupList({&T, &Second}, Running), mtcrFail);
  EXPECT_EQ(Running, &T);
  // False means the task is still winding down, hence the wait that follows.
  EXPECT_FALSE(T.Disconnect(mtdHarsh));
  ASSERT_TRUE(T.WaitFinished(30000));
  const auto Err = EventsOf(147);
  // With at most 8 readers at once, at least 2 of the 10 feeds were still queued or had not
  // started together with the rest. Each of them is logged as cancelled and counted all the same.
  ASSERT_EQ(Err.size(), 10u);
  for (const TEntry &E : Err) EXPECT_EQ(E.Args[1], "Reading was cancelled by user");
  const auto Bad = EventsOf(146);
  ASSERT_EQ(Bad.size(), 1u);
  EXPECT_EQ(Bad[0].Text, "finished with errors - 10 feeds were processed, 10 errors");
  EXPECT_LE(T.MostReadersAtOnce(), kRssMaxReaders);
  // A task that was never executed has no readers to wait for and disconnects at once.
  EXPECT_TRUE(Second.Disconnect(mtdHarsh));
}

TEST_F(RssReaderTest, FiftyFeedsNeverRunMoreThanEightReaders) {
  NEED_NGINX();
  TScriptedPeer Nginx("nginx.sh", {});
  ASSERT_TRUE(Nginx.Started);
  std::filesystem::copy_file(std::string(PELLAM_TESTDATA_DIR) + "/feeds/rss091.xml", Nginx.File("www/f.xml"));
  const std::string N = "http://127.0.0.1:" + std::to_string(Nginx.PortOf("PORT"));
  std::vector<TRssMailFolder *> Feeds;
  // The query number gives each feed its own URL while nginx serves the same one-item file.
  for (int i = 0; i < 50; ++i) Feeds.push_back(NewFeed(u"f" + Utf8ToUtf16(std::to_string(i)), N + "/f.xml?" + std::to_string(i)));
  TRssConnectionCentreTask T(U);
  RunTask(T);
  EXPECT_LE(T.MostReadersAtOnce(), kRssMaxReaders);
  // Only the upper limit is certain; quick readers may end before others start, so no more than
  // one at a time can be demanded.
  EXPECT_GE(T.MostReadersAtOnce(), 1);
  for (TRssMailFolder *F : Feeds) EXPECT_EQ(Payloads(F).size(), 1u);
  ASSERT_EQ(EventsOf(145).size(), 1u);
  EXPECT_EQ(EventsOf(145)[0].Text, "finished - 50 feeds were processed");
}

// The feed accounts' kind tells a feed from a group folder (the new-feed
// command puts a feed chosen in the tree beside it, and a group folder holds
// the new feed itself), and a check of the account reads its feeds.
TEST_F(RssReaderTest, TheFeedAccountsKindKnowsAFeedFolderFromAGroupFolder) {
  // The list of handler classes is global, so a copy is kept and put back at the end for the tests
  // that follow.
  const std::vector<TProtocolHandlerClass> Saved = ProtocolHandlerClasses();
  InstallRssFolderHooks();
  U->SetProtocolType(uptRSS);
  fFolders.push_back(std::make_unique<TMailFolder>());
  TMailFolder *Group = fFolders.back().get();
  Group->SetData(U, U->Folders, u"News");
  U->Folders->AddSubFolder(Group);
  TRssMailFolder *Feed = NewFeed(u"Daily", "http://127.0.0.1/daily.xml");
  // NewFeed hung the feed under the root. It leaves that list before it gets its new parent, or it
  // would be in two lists at once. The fixture still owns the folder.
  U->Folders->GetFolderList().Delete(U->Folders->GetFolderList().IndexOf(Feed));
  Feed->SetData(U, Group, u"Daily");
  Group->AddSubFolder(Feed);
  ASSERT_TRUE(U->EnsureProtocolHandler());
  TProtocolHandler *Kind = U->ProtocolHandler();
  EXPECT_TRUE(Kind->IsFeedFolder(Feed));
  EXPECT_FALSE(Kind->IsFeedFolder(Group));
  EXPECT_FALSE(Kind->IsFeedFolder(U->Folders));
  std::unique_ptr<TMailConnectionCentreTask> Check = Kind->CreateCheckTask();
  EXPECT_NE(dynamic_cast<TRssConnectionCentreTask *>(Check.get()), nullptr);
  EXPECT_EQ(Kind->CreateSendTask({1}), nullptr) << "feeds send nothing";
  ProtocolHandlerClasses() = Saved;
}

}  // namespace
