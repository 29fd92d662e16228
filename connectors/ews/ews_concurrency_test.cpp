// The facade while the library calls back from threads of its own: a
// Disconnect and then the facade's destruction run while four of the fake's
// threads keep calling back. Run under the sanitizer build as well.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "connectors/ews/ews_test_support.h"

namespace {

using ews_test::EwsTest;

TEST_F(EwsTest, DisconnectAndDestructionWaitForTheBlockedCallWhileFourThreadsCallBack) {
  ews_test::TFakeBridge &B = Fake({"password\tS3cret-Pa55word", "block", "threads\t4", "stats\tinbox-key\t2",
                                   "mail\tinbox-key\tm1\tOne", "mail\tinbox-key\tm2\tTwo"});
  TUser *U = Account();
  U->SetBool(ews::kEwsTreeKnown, true);
  U->SetInt64(ews::kEwsLastRefresh, 77);
  ews::TEwsConnectionCentreTask &T = Task(U);
  T.Execute();
  for (int I = 0; I < 5000 && B.Callbacks() < 200; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(B.Callbacks(), 200);

  EXPECT_FALSE(T.Disconnect(mtdGraceful));
  EXPECT_EQ(T.State(), mtsFinished);
  ews::TEwsFacade *F = Facade(U);
  ASSERT_NE(F, nullptr);
  EXPECT_TRUE(F->Stopped());
  // The stopped load goes on calling back; the answers are neutral now.
  const int AtStop = B.Callbacks();
  for (int I = 0; I < 5000 && B.Callbacks() < AtStop + 200; ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(T.WaitJob(0));

  std::atomic<bool> Destroyed{false};
  std::thread Destroy([&] {
    U->ProtocolHandler()->ExternalProtocolHandler.reset();
    Destroyed = true;
  });
  // The destruction waits for the job, which waits for its library call.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(Destroyed.load());
  EXPECT_FALSE(T.WaitJob(0));
  B.Release();
  Destroy.join();
  EXPECT_TRUE(Destroyed.load());
  ASSERT_TRUE(T.WaitJob(30000));
  // What the stopped load dropped is asked for again next time.
  EXPECT_EQ(U->GetInt64(ews::kEwsLastRefresh), 77);
  EXPECT_EQ(B.CallsOf("DisconnectAccount"), (std::vector<std::string>{"DisconnectAccount"}));

  // No lock stayed held: the next check connects again and loads.
  ews_test::TFakeBridge &Next = Fake({"password\tS3cret-Pa55word", "stats\tinbox-key\t1", "mail\tinbox-key\tm1\tOne"});
  RunLoad(U);
  EXPECT_EQ(Next.CallsOf("RefreshFoldersContent").size(), 1u);
  EXPECT_GT(U->GetInt64(ews::kEwsLastRefresh), 77);
  ExpectNoPasswordLogged();
}

}  // namespace
