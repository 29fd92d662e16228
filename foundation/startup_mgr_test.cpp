/*
 * Drives TStartupManager through its stages with small steps that append a letter to gRan, so one
 * vector comparison checks both which steps ran and in what order. The fixture clears that shared
 * list and supplies a fresh manager for each test. Tests that need several runs build their own
 * managers, because a stage cannot run twice on one manager.
 */
#include "foundation/startup_mgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

namespace {

std::vector<std::string> gRan;

void StepA() { gRan.push_back("A"); }
void StepB() { gRan.push_back("B"); }
void StepC() { gRan.push_back("C"); }
void Failing() {
  gRan.push_back("fail");
  throw Exception("step failed");
}

class StartupManagerTest : public ::testing::Test {
protected:
  void SetUp() override { gRan.clear(); }
  TStartupManager manager;
};

// Gives the text of the raised Exception, or an empty string when the stage ran, so an unexpected
// success fails the caller's comparison.
std::string PastStageMessage(TStartupManager &m, TStartupLoadMode mode) {
  try {
    m.Execute(mode);
  } catch (const Exception &e) {
    return std::string(e.what());
  }
  return "";
}

}  // namespace

TEST_F(StartupManagerTest, PrioritiesOrderStepsWithinAStage) {
  manager.Register(StepB, slmAppCreated, 290, u"B");
  manager.Register(StepA, slmAppCreated, 4, u"A");
  manager.Register(StepC, slmStartImmediately, 1000, u"C");
  manager.Execute(slmStartImmediately);
  EXPECT_EQ(gRan, (std::vector<std::string>{"C"}));
  manager.Execute(slmAppCreated);
  EXPECT_EQ(gRan, (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(manager.PendingCount(), 0u);
}

TEST_F(StartupManagerTest, PastStagesRaise) {
  struct Case {
    TStartupLoadMode first, second;
  } cases[] = {{slmAppCreated, slmAppCreated},
               {slmAppCreated, slmStartImmediately},
               {slmShutdown, slmBeforeAppDestroy}};
  for (const auto &c : cases) {
    TStartupManager m;
    m.Register(StepA, c.second, 1, u"A");
    m.Execute(c.first);
    // In the first case the step belongs to the stage that just ran, so its entry must go before
    // the check that nothing ran.
    gRan.clear();
    EXPECT_EQ(PastStageMessage(m, c.second), "Attempting to execute events from a past stage");
    EXPECT_TRUE(gRan.empty());
  }
}

TEST_F(StartupManagerTest, StepRegisteredAfterItsStageNeverRuns) {
  manager.Execute(slmAppCreated);
  manager.Register(StepA, slmAppCreated, 1, u"late");
  manager.Register(StepB, slmMainFormCreated, 2, u"B");
  manager.Register(StepC, slmMainFormCreated, 1, u"C");  // resorted before the next stage
  manager.Execute(slmMainFormCreated);
  EXPECT_EQ(gRan, (std::vector<std::string>{"C", "B"}));
  EXPECT_EQ(manager.PendingCount(), 1u);  // the late step stays, unrun
}

TEST_F(StartupManagerTest, FailingStepStopsItsStageAndStaysListed) {
  manager.Register(StepA, slmAppCreated, 1, u"A");
  manager.Register(Failing, slmAppCreated, 2, u"F");
  manager.Register(StepB, slmAppCreated, 3, u"B");
  EXPECT_THROW(manager.Execute(slmAppCreated), Exception);
  EXPECT_EQ(gRan, (std::vector<std::string>{"A", "fail"}));
  // A was erased after it ran; F and B remain because the exception left the loop before either
  // was erased.
  EXPECT_EQ(manager.PendingCount(), 2u);
  // fMode is set before the steps run, so even a failed stage counts as past.
  EXPECT_EQ(manager.CurrentMode(), slmAppCreated);
}

TEST_F(StartupManagerTest, ClosingStagesRunEveryStepDespiteFailures) {
  for (TStartupLoadMode mode : {slmBeforeAppDestroy, slmShutdown}) {
    TStartupManager m;
    gRan.clear();
    m.Register(StepA, mode, 1, u"A");
    m.Register(Failing, mode, 2, u"F");
    m.Register(StepB, mode, 3, u"B");
    EXPECT_NO_THROW(m.Execute(mode));
    EXPECT_EQ(gRan, (std::vector<std::string>{"A", "fail", "B"}));
    EXPECT_EQ(m.PendingCount(), 0u);
  }
}

TEST_F(StartupManagerTest, EmptyProcedureIsANoOp) {
  // nullptr selects the TStartupProc overload, since a pointer conversion ranks above building a
  // std::function; Execute then finds fEvent null and does nothing.
  manager.Register(nullptr, slmAppCreated, 1, u"Empty");
  EXPECT_NO_THROW(manager.Execute(slmAppCreated));
  EXPECT_EQ(manager.PendingCount(), 0u);
}

TEST_F(StartupManagerTest, BackgroundStage) {
  manager.Execute(slmBkLoad);
  EXPECT_FALSE(manager.HasBkThread());

  TStartupManager m;
  static std::atomic<int> ran{0};
  ran = 0;
  // The plus sign turns the lambda into a plain function pointer; without it the call would be
  // ambiguous between TStartupProc and std::function.
  m.Register(+[] { ran++; }, slmBkLoad, 1, u"Bk1");
  m.Register(+[] { ran++; }, slmBkLoad, 2, u"Bk2");
  m.Execute(slmBkLoad);
  EXPECT_TRUE(m.HasBkThread());
  m.WaitBkThread();
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(m.PendingCount(), 0u);
}

TEST_F(StartupManagerTest, MethodAndDescendantEvents) {
  int calls = 0;
  manager.Register([&calls] { calls += 10; }, slmAppCreated, 5, u"Method");
  struct TOwnStep : TStartupEvent {
    int *counter;
    explicit TOwnStep(int *c) : TStartupEvent(slmAppCreated, 1, u"Own"), counter(c) {}
    void Execute() override { *counter += 1; }
  };
  manager.Register(new TOwnStep(&calls));
  manager.Register(static_cast<TStartupEvent *>(nullptr));
  manager.Execute(slmAppCreated);
  // 1 from the descendant's override plus 10 from the method; the null registration added nothing.
  EXPECT_EQ(calls, 11);
}
