/*
 * Checks the finisher's state without a dialog: each test sets up fake services and running jobs,
 * calls the handlers directly and looks at the fields they leave. TFakeCentre stands in for the
 * Connection Centre and TMainWindowProbe for the main window, and the fixture resets the services
 * and jobs around the tests. The last test covers the forms closed on exit, with forms that write
 * their calls to a log.
 */
#include "foundation/task_finisher.h"

#include <gtest/gtest.h>

#include "foundation/running_jobs.h"
#include "foundation/task_finisher_test_support.h"

namespace {

using TaskFinisherTest = TTaskFinisherFixture;

TEST_F(TaskFinisherTest, NothingRunningClosesWithOKAtTheFirstUpdate) {
  TTaskFinisherState s;
  // TaskList is still null here, which alone forces the redraw although there is nothing to list.
  EXPECT_TRUE(s.Update());  // the first update always redraws
  EXPECT_EQ(s.ModalResult, mrOk);
  EXPECT_TRUE(s.Captions().empty());
}

TEST_F(TaskFinisherTest, TheListHoldsTasksThenJobsThenStoringThreadsInOrder) {
  TFakeCentre centre;
  int t1 = 0, th = 0;
  centre.Tasks = {{&t1, u"Checking mail of Work"}};
  ShutdownServices().ConnectionCentre = [&] { return &centre; };
  ShutdownServices().StoringThreads = [&] { return std::vector<TStoringThread>{{&th, u"Home"}}; };
  AddRunningImport(u"Processing folders on closing");
  // The same text is added twice on purpose: the job list keeps duplicates.
  AddRunningImport(u"Processing folders on closing");
  TTaskFinisherState s;
  EXPECT_TRUE(s.Update());
  EXPECT_EQ(s.ModalResult, mrNone);
  EXPECT_EQ(s.Captions(), (std::vector<std::u16string>{u"Checking mail of Work", u"Processing folders on closing",
                                                       u"Processing folders on closing",
                                                       u"Storing incoming messages for \"Home\""}));
  // Two equal job texts are two entries; the records compare by what they stand for.
  EXPECT_TRUE((*s.TaskList)[1]->IsEqual((*s.TaskList)[2].get()));
  EXPECT_FALSE((*s.TaskList)[0]->IsEqual((*s.TaskList)[1].get()));
  // Same task pointer under another name: the comparison goes by the pointer and ignores the
  // caption.
  TMailConnectionCentreTaskRecord same({&t1, u"other name"});
  EXPECT_TRUE((*s.TaskList)[0]->IsEqual(&same));
  // Every later update with something listed redraws.
  EXPECT_TRUE(s.Update());
  // The text matches in spite of its different case, and only one of the two equal jobs goes.
  RemoveRunningImport(u"PROCESSING folders on closing");
  EXPECT_EQ(RunningImports().size(), 1u);
}

TEST_F(TaskFinisherTest, GracefulShutdownCountsDownAndClosesAtOne) {
  TFakeCentre centre;
  centre.ListOneSendingTask();
  TTaskFinisherState s;
  // OKClick runs its own update as well; this one stands for the update when the dialog is shown.
  s.Update();
  s.OKClick();
  EXPECT_EQ(s.ModalResult, mrNone);
  EXPECT_EQ(centre.Disconnects, (std::vector<TMailTaskDisconnectKind>{mtdGracefulWhenCurrentFinished}));
  EXPECT_TRUE(s.InProgress);
  EXPECT_EQ(s.UpdateInterval, 500);
  EXPECT_TRUE(s.ShutdownTimer);
  EXPECT_FALSE(s.CancelEnabled);
  EXPECT_FALSE(s.Graceful);
  EXPECT_FALSE(s.GracefulEnabled);
  EXPECT_TRUE(s.AbortingText);
  int ticks = 0;
  while (s.ModalResult == mrNone && ticks < 100) {
    // Time is checked before the tick, so the first round sees 60 and the last one sees 1.
    EXPECT_EQ(s.Time, 60 - ticks);
    s.ShutdownTick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 60);  // 59 steps from 60 down to 1, then the tick that finds 1
  EXPECT_EQ(s.Time, 1);
  EXPECT_EQ(s.ModalResult, mrOk);
}

TEST_F(TaskFinisherTest, OKWithoutGracefulClosesAtOnceAfterAskingToStop) {
  TFakeCentre centre;
  centre.ListOneSendingTask();
  TTaskFinisherState s;
  s.Update();
  s.Graceful = false;
  s.OKClick();
  EXPECT_EQ(s.ModalResult, mrOk);
  // The request to stop depends on fNeedDisconnect alone, so it goes out even with the graceful
  // box cleared.
  EXPECT_EQ(centre.Disconnects.size(), 1u);
  // Without a Connection Centre nothing is asked to stop.
  ShutdownServices().ConnectionCentre = [] { return static_cast<TShutdownConnectionCentre *>(nullptr); };
  AddRunningImport(u"job");
  TTaskFinisherState t;
  t.Graceful = false;
  // There was no Update before this, so OKClick has to take the first snapshot itself.
  t.OKClick();
  EXPECT_EQ(t.ModalResult, mrOk);
  // Still the one request from the first half of the test.
  EXPECT_EQ(centre.Disconnects.size(), 1u);
}

TEST_F(TaskFinisherTest, LaterAsksTheMainWindowToExitWhenIdleAndCancels) {
  SetMainThread();
  TMainWindowProbe main;
  AddRunningImport(u"job");
  TTaskFinisherState s;
  s.Update();
  s.LaterClick();
  EXPECT_EQ(s.ModalResult, mrCancel);
  // The request is posted, not sent, so the probe gets it only when the messages are processed.
  ProcessMessages();
  EXPECT_EQ(main.Requests, (std::vector<std::pair<WPARAM, LPARAM>>{{3, 1}}));
}

TEST_F(TaskFinisherTest, ExitWaitEndsWhenNoStoringThreadAndNoJobIsLeft) {
  std::vector<TStoringThread> threads{{nullptr, u"Work"}};
  // Captured by reference, so that the clear() below shows at the next call.
  ShutdownServices().StoringThreads = [&] { return threads; };
  AddRunningImport(u"job");
  EXPECT_FALSE(ExitWaitDone());
  threads.clear();
  // The job alone still holds the wait.
  EXPECT_FALSE(ExitWaitDone());
  RemoveRunningImport(u"job");
  EXPECT_TRUE(ExitWaitDone());
}

// Must be created with new, because FreeForm deletes the object itself.
struct TFakeForm : TFormToClose {
  TFakeForm(std::vector<std::string> &L, std::string N) : Log(L), Name(std::move(N)) {}
  void CloseForm() override {
    Log.push_back("close " + Name);
    // The list therefore shrinks while CloseFormsOnExit is working through it.
    UnregisterFormToClose(this);  // as a window's own close path does
  }
  void FreeForm() override {
    Log.push_back("free " + Name);
    delete this;
  }
  // A reference to the test's log, which has to outlive the form so that the "free" entries can be
  // read afterwards.
  std::vector<std::string> &Log;
  std::string Name;
};

TEST_F(TaskFinisherTest, CloseFormsOnExitClosesTheLastRegisteredFormFirst) {
  std::vector<std::string> log;
  auto *a = new TFakeForm(log, "a");
  auto *b = new TFakeForm(log, "b");
  auto *c = new TFakeForm(log, "c");
  RegisterFormToClose(a);
  RegisterFormToClose(b);
  RegisterFormToClose(a);  // twice: one entry
  RegisterFormToClose(c);
  auto *gone = new TFakeForm(log, "gone");
  RegisterFormToClose(gone);
  UnregisterFormToClose(gone);
  // Deleted directly and not through FreeForm, so nothing about this form may appear in the log.
  delete gone;
  CloseFormsOnExit();
  // The second registration of a leaves it in its first place; had it moved a behind b, the order
  // would be c, a, b.
  EXPECT_EQ(log, (std::vector<std::string>{"close c", "free c", "close b", "free b", "close a", "free a"}));
  // A form registered afterwards starts a new list.
  auto *d = new TFakeForm(log, "d");
  RegisterFormToClose(d);
  EXPECT_TRUE(IsFormToClose(d));
  UnregisterFormToClose(d);
  delete d;
}

}  // namespace
