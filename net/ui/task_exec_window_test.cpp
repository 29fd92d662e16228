/*
 * Tests the progress window against real pool threads: a run cancelled before it starts, a run
 * that holds the window open, and a locked window for one long action. The test action and hooker
 * count what the executor does to them in a shared TRecorder. The window frees itself, so the
 * tests hold it in a QPointer and treat a null pointer as the end of the run. Waiting goes through
 * DispatchingWait, since the window needs its timer and messages served meanwhile.
 */
#include "net/ui/task_exec_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>

#include "platform/message_loop.h"

namespace {

// The counters are atomic because pool threads raise them while the test thread reads them.
struct TRecorder {
  std::atomic<int> Ran{0}, Terminated{0}, Freed{0}, Cancelled{0}, Finished{0};
};

// An action whose work is a callback. It implements the finishing and release steps itself, so the
// tests see each of them.
class TStepAction : public TMailMessageAction {
public:
  TStepAction(TRecorder *AR, std::function<void(TStepAction &)> AWork = {})
      : TMailMessageAction(u"test"), R(AR), Work(std::move(AWork)) {}
  ~TStepAction() override { ++R->Freed; }
  void MainAction() override {
    ++R->Ran;
    if (Work) Work(*this);
  }
  bool Terminate() override {
    ++R->Terminated;
    return true;
  }
  void SetUpdater(TTaskUpdater *U) override { Updater = U; }
  TTaskUpdater *GetUpdater() override { return Updater; }
  void ReleaseIfNeeded() override {
    bool keep;
    {
      TTaskDoneLock lock;
      keep = GetBool(mactv::KeepAfterRun);
    }
    // The flag is copied out first because the object is gone after this statement; by then the
    // lock has been released as well.
    if (!keep) delete this;
  }
  // As the keyword actions do: the finish event, then the window's notice.
  void PostFinish() override {
    // Both targets are copied under the lock and signalled outside it, so a waiter that wakes up
    // can take the same lock at once.
    TEventHandle e;
    HWND w = 0;
    {
      TTaskDoneLock lock;
      if (auto *h = static_cast<TEventHandle *>(GetPtr(mactv::FinishEvent))) e = *h;
      w = reinterpret_cast<HWND>(GetPtr(mactv::ProgressWindow));
    }
    if (e) TPellamEvent::SetEventByHandle(e);
    if (w) PostMessage(w, WM_TEP_ACTION_FINISHED, 0, 0);
  }
  int MessageCount() override { return 1; }
  TRecorder *R;
  std::function<void(TStepAction &)> Work;
  TTaskUpdater *Updater = nullptr;
};

class THooker : public TTaskExecHooker {
public:
  THooker(TRecorder *AR, int ATasks, std::function<void(TStepAction &)> AWork = {})
      : R(AR), Tasks(ATasks), Work(std::move(AWork)) {}
  void FillTaskList(TTaskList &L) override {
    // The hooker keeps no pointer to the actions; each one deletes itself in ReleaseIfNeeded,
    // which is what the Freed count checks.
    for (int i = 0; i < Tasks; ++i) L.push_back(new TStepAction(R, Work));
  }
  void ExecCancelled() override { ++R->Cancelled; }
  void ExecFinished() override { ++R->Finished; }
  TRecorder *R;
  int Tasks;
  std::function<void(TStepAction &)> Work;
};

bool WaitUntil(const std::function<bool()> &Done) { return DispatchingWait(Done, 20000); }

class TaskExecWindowTest : public ::testing::Test {
protected:
  // Shuts the pool down after each test, so no worker carries over into the next one.
  void TearDown() override { ShutdownTaskExecPool(); }
};

TEST_F(TaskExecWindowTest, CancelBeforeTheFirstTaskFreesEveryTaskAndFinishesWhenTheWindowCloses) {
  TRecorder R;
  QPointer<TTaskExecProcessor> W = new TTaskExecProcessor();
  W->SetMyHooker(new THooker(&R, 3));
  // SetMyHooker has already created the stop event, so this click sets it, and Start keeps that
  // event for the run.
  W->CancelButton()->click();
  W->Start();
  ASSERT_TRUE(WaitUntil([&] { return W.isNull(); }));
  // None of the 3 tasks ran, yet each was terminated once and freed once, and the hooker heard of
  // the cancellation and of the end once each.
  EXPECT_EQ(R.Ran, 0);
  EXPECT_EQ(R.Terminated, 3);
  EXPECT_EQ(R.Freed, 3);
  EXPECT_EQ(R.Cancelled, 1);
  EXPECT_EQ(R.Finished, 1);
}

TEST_F(TaskExecWindowTest, TheWindowStaysWhileTheRunGoesOnAndShowsItsTexts) {
  TRecorder R;
  TPellamEvent step(false, false), go(false, false);
  QPointer<TTaskExecProcessor> W = new TTaskExecProcessor();
  // The callback refers to step and go on this stack frame, so the test must not return before the
  // run has ended; the last wait sees to that. Each event holds the action at a known point while
  // the window is checked.
  W->SetMyHooker(new THooker(&R, 1, [&](TStepAction &A) {
    A.UpdateStr(mactv::ProgressText, u"Working");
    A.UpdateInt(mactv::ProgressCompleted, 1);
    step.WaitFor(INFINITE);
    A.UpdateStr(mactv::ProgressText, u"");
    go.WaitFor(INFINITE);
  }));
  W->Start();
  ASSERT_TRUE(WaitUntil([&] { return W->MessageLabel()->text() == QStringLiteral("Working"); }));
  EXPECT_EQ(W->ProgressBar()->value(), 1);
  // The refused close has already set the stop event. The only task was running by then, and
  // Cancelled is expected to stay 0.
  W->close();  // refused while the run goes on
  ProcessMessages();
  ASSERT_FALSE(W.isNull());
  step.SetEvent();
  ASSERT_TRUE(WaitUntil([&] { return W->MessageLabel()->text().isEmpty(); }));
  go.SetEvent();
  ASSERT_TRUE(WaitUntil([&] { return W.isNull(); }));
  EXPECT_EQ(R.Cancelled, 0);
  EXPECT_EQ(R.Finished, 1);
}

TEST_F(TaskExecWindowTest, ALongWaitedActionShowsALockedWindowThatItsFinishCloses) {
  TRecorder R;
  int windows = 0;
  QTimer probe;
  // ExecMailAction blocks the test, so the window can only be observed from inside its modal loop.
  // This timer runs there and stops at the first sighting, which is why the count is exactly 1.
  QObject::connect(&probe, &QTimer::timeout, [&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *p = qobject_cast<TTaskExecProcessor *>(w); p && p->isVisible() && p->Locked) {
        ++windows;
        probe.stop();
      }
  });
  probe.start(50);
  ExecMailAction(new TStepAction(&R, [](TStepAction &) { SleepMs(1500); }), emaWait);
  probe.stop();
  EXPECT_EQ(R.Freed, 1);
  EXPECT_EQ(windows, 1);
  // The window may be freed a little after the call returns, so the test waits until no such
  // window is left among the top-level widgets.
  ASSERT_TRUE(WaitUntil([&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (qobject_cast<TTaskExecProcessor *>(w)) return false;
    return true;
  }));
}

}  // namespace
