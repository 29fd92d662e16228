/*
 * Drives the preview cache with a fake runner and a settable clock, while the loader thread itself
 * is real. The runner counts its runs per folder and answers through AddMsg, so tests see the same
 * path as a real load: a miss, a queued message, a run, a cached text. Because the loader works in
 * parallel, results are polled for and not expected at once. Idle time follows the fake clock, but
 * the loader's 5 ms waits are real.
 */
#include "msglist/list/announce_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "model/folder.h"
#include "model/message_record.h"
#include "msglist/model/ml_items.h"

namespace {

class AnnounceManagerTest : public ::testing::Test {
protected:
  // The manager goes first, since its destructor joins the loader and gives back the uses of
  // queued messages; then the fixture drops its own use of each record.
  void TearDown() override {
    Mgr.reset();
    for (TMailMessage *M : Made) M->DecUse();
  }
  // Previews are "text <base index>"; every run is counted per folder.
  void Make() {
    Mgr = std::make_unique<TAnnounceManager>(
        [this](TMailFolder *F, std::vector<TMailMessage *> &L, TAnnounceWatcher *) {
          {
            std::lock_guard<std::mutex> g(RunsLock);
            ++RunsOf[F];
          }
          for (TMailMessage *M : L) {
            // One digit is made from the index, so tests keep to indexes 0 to 9.
            Mgr->AddMsg(MsgListKey(M), u"text " + std::u16string(1, char16_t(u'0' + M->BaseIdx)));
            // Gives back the use GetMsgAnnounce took when it queued the message.
            M->DecUse();
          }
        },
        [](TMailMessage *M) { return MsgListKey(M); }, [this] { return Clock.load(); }, 30000, 5);
  }
  TMailMessage *Msg(TMailFolder *F, int Idx) {
    auto *M = new TMailMessage();
    M->IncUse();
    M->Folder = F;
    M->BaseIdx = Idx;
    Made.push_back(M);
    return M;
  }
  // Asks until the text is there (the loader runs on its own thread).
  std::u16string WaitFor(TMailMessage *M) {
    // Gives up after 2000 tries of 2 ms, at least 4 seconds, and then answers an empty text.
    for (int i = 0; i < 2000; ++i) {
      std::u16string t = Mgr->GetMsgAnnounce(M);
      if (!t.empty()) return t;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
  }
  template <class F>
  bool Eventually(F Cond) {
    for (int i = 0; i < 2000 && !Cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Cond();
  }

  std::atomic<std::uint64_t> Clock{1000};
  std::mutex RunsLock;
  std::map<TMailFolder *, int> RunsOf;
  TMailFolder A, B;
  std::vector<TMailMessage *> Made;
  std::unique_ptr<TAnnounceManager> Mgr;
};

TEST_F(AnnounceManagerTest, FirstRequestIsEmptyAndTheTextArrivesAfterTheRun) {
  Make();
  TMailMessage *m = Msg(&A, 3);
  EXPECT_EQ(Mgr->GetMsgAnnounce(m), u"");
  EXPECT_EQ(WaitFor(m), u"text 3");
  EXPECT_EQ(m->Announce(), u"text 3");
}

TEST_F(AnnounceManagerTest, TwoFoldersMakeTwoRuns) {
  Make();
  TMailMessage *a1 = Msg(&A, 1), *a2 = Msg(&A, 2), *b1 = Msg(&B, 1);
  Mgr->GetMsgAnnounce(a1);
  Mgr->GetMsgAnnounce(b1);
  Mgr->GetMsgAnnounce(a2);
  EXPECT_EQ(WaitFor(a1), u"text 1");
  EXPECT_EQ(WaitFor(b1), u"text 1");
  EXPECT_EQ(WaitFor(a2), u"text 2");
  std::lock_guard<std::mutex> g(RunsLock);
  // B has a single message and repeated requests for a pending key queue nothing, so one run must
  // do.
  EXPECT_EQ(RunsOf[&B], 1);
  EXPECT_GE(RunsOf[&A], 1);
  EXPECT_LE(RunsOf[&A], 2);  // a2 may come after the first run of A took a1
}

TEST_F(AnnounceManagerTest, LoaderEndsAfterThirtySecondsIdleAndTheNextMissStartsAnother) {
  Make();
  TMailMessage *m = Msg(&A, 1);
  Mgr->GetMsgAnnounce(m);
  EXPECT_EQ(WaitFor(m), u"text 1");
  EXPECT_TRUE(Mgr->LoaderRunning());
  // The last run started at clock 1000. At 30000 the idle time is 29000, within the limit of
  // 30000; at 32000 it is 31000 and the loader ends.
  Clock += 29000;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(Mgr->LoaderRunning());
  Clock += 2000;
  EXPECT_TRUE(Eventually([&] { return !Mgr->LoaderRunning(); }));
  TMailMessage *n = Msg(&A, 2);
  EXPECT_EQ(Mgr->GetMsgAnnounce(n), u"");
  EXPECT_TRUE(Mgr->LoaderRunning());
  EXPECT_EQ(WaitFor(n), u"text 2");
}

TEST_F(AnnounceManagerTest, CachePastTheLimitStartsEmptyAndAFolderCanBeDropped) {
  Make();
  Mgr->AddMsg(1, std::u16string(TAnnounceManager::kMaxTextSize + 1, u'x'));
  EXPECT_EQ(Mgr->TextSize(), TAnnounceManager::kMaxTextSize + 1);
  // The first text left the size at 2097153, one past the limit, so this call clears the cache and
  // then counts the 5 units of its own text.
  Mgr->AddMsg(2, u"small");
  EXPECT_EQ(Mgr->TextSize(), 5u);

  // After a compress the same base index holds another message: its old preview goes.
  TMailMessage *m = Msg(&A, 4);
  Mgr->GetMsgAnnounce(m);
  EXPECT_EQ(WaitFor(m), u"text 4");
  Mgr->DropFolder(&A);
  // A new record with the same folder and index, so an undropped text would be found for it.
  TMailMessage *other = Msg(&A, 4);
  EXPECT_EQ(Mgr->GetMsgAnnounce(other), u"");
}

}  // namespace
