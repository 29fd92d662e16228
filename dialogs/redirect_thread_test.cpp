// The redirect worker with actions that finish at once and with actions that
// keep running: only the second start the wait, whose progress counts them
// down as they end; the stop event is set when the worker is done.

#include "dialogs/redirect_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "model/msg_actions.h"

namespace {

// An action that has finished once its flag says so (at once without one).
class TRunningAction : public TMailMessageAction {
public:
  TRunningAction(std::shared_ptr<std::atomic<bool>> Done, std::atomic<int> &Runs)
      : TMailMessageAction(u"redirect"), fDone(std::move(Done)), fRuns(Runs) {}
  void MainAction() override { ++fRuns; }
  bool Terminated() override { return !fDone || *fDone; }

private:
  std::shared_ptr<std::atomic<bool>> fDone;
  std::atomic<int> &fRuns;
};

std::vector<std::unique_ptr<TMailMessageAction>> Actions(const std::vector<std::shared_ptr<std::atomic<bool>>> &Done,
                                                         std::atomic<int> &Runs) {
  std::vector<std::unique_ptr<TMailMessageAction>> L;
  for (const auto &D : Done) L.push_back(std::make_unique<TRunningAction>(D, Runs));
  return L;
}

TEST(RedirectThread, ActionsThatFinishAtOnceNeverWait) {
  std::atomic<int> Runs{0};
  auto Data = std::make_shared<TRedirectProgress>();
  auto Stop = std::make_shared<TPellamEvent>(true, false);
  TRedirectThread T(Data, Stop, Actions({nullptr, nullptr, nullptr}, Runs));
  T.Execute();
  EXPECT_EQ(Runs, 3);
  TRedirectProgress::TState S;
  ASSERT_TRUE(Data->TakeChange(S));
  EXPECT_FALSE(S.SecondPhase);
  EXPECT_EQ(S.Position, 2);
  EXPECT_TRUE(Stop->WaitFor(0));
}

TEST(RedirectThread, RunningActionsAreWaitedForAndCountedDown) {
  std::atomic<int> Runs{0};
  auto First = std::make_shared<std::atomic<bool>>(false), Third = std::make_shared<std::atomic<bool>>(false);
  auto Data = std::make_shared<TRedirectProgress>();
  auto Stop = std::make_shared<TPellamEvent>(true, false);
  TRedirectThread T(Data, Stop, Actions({First, nullptr, Third}, Runs));
  T.PollMs = 1;
  T.Start();
  // Waits until the progress shows what Want accepts.
  auto WaitFor = [&](auto Want) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    TRedirectProgress::TState S;
    while (std::chrono::steady_clock::now() < Deadline) {
      if (Data->TakeChange(S) && Want(S)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  // The two still running start the wait, once.
  EXPECT_TRUE(WaitFor([](const TRedirectProgress::TState &S) { return S.SwitchPhase && S.Position == 2; }));
  EXPECT_FALSE(Stop->WaitFor(0));
  // The last one ends: its place in the remaining list, plus one.
  *Third = true;
  EXPECT_TRUE(WaitFor([](const TRedirectProgress::TState &S) {
    return S.SecondPhase && !S.SwitchPhase && S.Position == 2;
  }));
  *First = true;
  EXPECT_TRUE(WaitFor([](const TRedirectProgress::TState &S) { return S.Position == 1; }));
  T.WaitFor();
  EXPECT_TRUE(Stop->WaitFor(0));
  EXPECT_EQ(Runs, 3);
}

}  // namespace
