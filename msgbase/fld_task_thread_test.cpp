/*
 * Checks that actions and parameters outlive the object that started them, and that runs begun
 * through ExecuteFldTaskThread are waited for. The gate action blocks until the test opens it,
 * then notes what it read in a vector the test owns.
 */
#include "msgbase/fld_task_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "foundation/data_container.h"

namespace {

// Waits until let go, then notes the value 7 of its parameters.
class TGateAction : public TFolderAction {
public:
  TGateAction(std::mutex &M, std::condition_variable &C, bool &Open, std::vector<int> &Seen)
      : TFolderAction(nullptr), fM(M), fC(C), fOpen(Open), fSeen(Seen) {}
  void Execute() override {
    std::unique_lock<std::mutex> L(fM);
    // The condition is tested before sleeping, so a gate opened earlier is not missed.
    fC.wait(L, [this] { return fOpen; });
    fSeen.push_back(Params ? Params->GetInt(7) : -1);
  }

private:
  std::mutex &fM;
  std::condition_variable &fC;
  bool &fOpen;
  std::vector<int> &fSeen;
};

TEST(FldTaskExecThreadTest, TheRunKeepsItsActionsAndParametersAfterTheThreadObjectIsGone) {
  std::mutex M;
  std::condition_variable C;
  bool Open = false;
  std::vector<int> Seen;
  std::vector<std::unique_ptr<TFolderAction>> L;
  L.push_back(std::make_unique<TGateAction>(M, C, Open, Seen));
  L.push_back(std::make_unique<TGateAction>(M, C, Open, Seen));
  auto Params = std::make_unique<TDataContainer>();
  Params->SetInt(7, 42);
  auto T = std::make_unique<TFldTaskExecThread>(std::move(L), std::move(Params));
  std::atomic<int> Told{0};
  std::shared_ptr<TFolderActionRun> Run = T->Start([&](TMailFolder *) { ++Told; });
  EXPECT_EQ(T->Start(), Run);
  // The gate is still shut, so neither action has read its parameters yet; the two 42s seen later
  // must come from a container the run kept.
  T.reset();
  {
    std::lock_guard<std::mutex> G(M);
    Open = true;
  }
  C.notify_all();
  ASSERT_TRUE(Run->Wait(5000));
  EXPECT_EQ(Seen, (std::vector<int>{42, 42}));
  EXPECT_EQ(Run->Processed(), 2);
  // Told after each action and once at the end.
  EXPECT_EQ(Told.load(), 3);
}

TEST(FldTaskExecThreadTest, ExecutedThreadsAreWaitedFor) {
  std::mutex M;
  std::condition_variable C;
  // The gate starts open because nothing in this test opens it later.
  bool Open = true;
  std::vector<int> Seen;
  std::vector<std::unique_ptr<TFolderAction>> L;
  L.push_back(std::make_unique<TGateAction>(M, C, Open, Seen));
  ExecuteFldTaskThread(std::make_unique<TFldTaskExecThread>(std::move(L), nullptr));
  WaitFldTaskThreads();
  // No container was passed, so Params is null and the action notes -1.
  EXPECT_EQ(Seen, std::vector<int>{-1});
}

}  // namespace
