/*
 * Drives the Connection Centre through fake network tasks that record what is asked of them and
 * connect to nothing. A task goes in through AddTaskToConnectionCentre; from there the test plays
 * the network by setting the task's state, and plays the timers and the message loop by calling
 * Refresh, DeletedCheck and ProcessMessages itself. The fixture makes a new centre for each test,
 * replaces the task clock with one moved by hand, and restores the shared hooks and settings
 * afterwards. The set of living fakes, kept by their constructors and destructors, shows whether
 * the centre freed a task without reading the task's memory.
 */
#include "net/tasks/connection_centre.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "config/workplace_settings.h"
#include "foundation/log_events.h"
#include "foundation/neighbour_services.h"
#include "model/account.h"
#include "model/model_services.h"
#include "platform/utf.h"
#include "tests/support/saved_state.h"

namespace {

// Addresses of the fake tasks that exist now. They are kept as plain addresses because a test asks
// about tasks that may be freed already: the address is compared, the object is not read. A new
// fake may get the address of a freed one, so ask about the old task before making another.
std::set<const void *> &Alive() {
  static std::set<const void *> S;
  return S;
}

// A task that records what the centre asks of it. CheckupList answers by
// Checkup when set; Disconnect answers DisconnectAnswer.
class TFakeTask : public TMailConnectionCentreTask {
public:
  explicit TFakeTask(TUser *U = nullptr) : TMailConnectionCentreTask(U) { Alive().insert(this); }
  ~TFakeTask() override { Alive().erase(this); }
  // The task stays in mtsConnect until the test sets another state, so it counts as running for as
  // long as the test wants.
  void Execute() override {
    ++Executed;
    SetState(mtsConnect);
  }
  // Records the request but leaves the state alone: a fake that agreed to disconnect still counts
  // as running, and waits in DeletedTasks until the test ends it.
  bool Disconnect(TMailTaskDisconnectKind) override {
    ++Disconnects;
    return DisconnectAnswer;
  }
  bool Changed() override { return false; }
  std::u16string GetParamW(std::int32_t) override { return u"fake"; }
  // Without a Checkup the task is free to start at once. CT is an output: a check that answers
  // mtcrFail names there the queued task that the new one duplicates.
  TMailConnectionCentreTaskCheckupResult CheckupList(const std::vector<TMailConnectionCentreTask *> &L,
                                                     TMailConnectionCentreTask *&CT) override {
    return Checkup ? Checkup(L, CT) : mtcrOK;
  }
  bool GetProgress(std::int64_t &, std::int64_t &, std::int64_t &, std::int64_t &) override { return false; }
  void GetStatusW(std::u16string &, std::u16string &, std::u16string &, std::u16string &,
                  std::u16string &) override {}
  bool CanBeDisconnectedHarshWithoutConsequences() override { return Harmless; }

  int Executed = 0, Disconnects = 0;
  bool DisconnectAnswer = true, Harmless = false;
  std::function<TMailConnectionCentreTaskCheckupResult(const std::vector<TMailConnectionCentreTask *> &,
                                                       TMailConnectionCentreTask *&)>
      Checkup;
};
// Overrides nothing. With the answers of its base classes it counts as a receiving task, which is
// what makes the SMTP fake below wait.
class TFakePopTask : public TFakeTask {
public:
  using TFakeTask::TFakeTask;
};
// Sending waits while a receiving task of the queue runs.
class TFakeSmtpTask : public TFakeTask {
public:
  explicit TFakeSmtpTask(TUser *U = nullptr) : TFakeTask(U) {
    Checkup = [](const std::vector<TMailConnectionCentreTask *> &L, TMailConnectionCentreTask *&) {
      // The list is looked through afresh at each try, so the answer turns from mtcrWait to mtcrOK
      // once the last busy receiving task is gone. The >= relies on the order of the state values.
      for (auto *T : L)
        if (T->IsForMailRece() && T->State() >= mtsConnect && T->State() != mtsFinished) return mtcrWait;
      return mtcrOK;
    };
  }
  bool IsForMailRece() override { return false; }
  bool IsForMailSend() override { return true; }
};
// Passes as an IMAP online task, the kind that does not hold up quitting even while it runs.
class TFakeImapTask : public TFakeTask {
public:
  using TFakeTask::TFakeTask;
  bool IsIMAP() override { return true; }
};

bool IsAlive(const void *T) { return Alive().count(T) != 0; }

// The saved hook tables are members, so they are taken when the fixture is constructed, before a
// test body can fill a hook.
class ConnectionCentreTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The centre lives on the main thread: the test's thread is it, whatever
    // an earlier test of the process made the main thread.
    SetMainThread();
    ResetWorkplaceSettings();
    fClock = MailTaskClock();
    // Reads fNow at each call, so raising fNow moves the time at once and no test has to sleep.
    // The function holds the fixture's address, which is why TearDown must put the old clock back.
    MailTaskClock() = [this] { return fNow; };
    M = CreateConnectMonitor();
  }
  void TearDown() override {
    // Messages are run after the centre went, so that nothing posted by this test is left for the
    // next one. The check for living tasks comes after both, when no task has a reason to exist.
    FreeConnectMonitor();
    ProcessMessages();
    fCentreHooks.Restore();
    fMainWindowHooks.Restore();
    MailTaskClock() = fClock;
    ResetWorkplaceSettings();
    EXPECT_TRUE(Alive().empty()) << "the centre left tasks unfreed";
    // Emptied even when the check above failed, so that a task left over from one test does not
    // make the following ones fail too.
    Alive().clear();
  }
  // The hooks the tests fill, given back as the program's units filled them.
  TSavedState<TConnectionCentreHooks> fCentreHooks{ConnectionCentreHooks()};
  TSavedState<TMainWindowServices> fMainWindowHooks{MainWindowServices()};
  // Gives nullptr when the centre freed the task during its admission, so a test cannot go on with
  // a freed task. Without a template argument the task is a receiving one.
  template <class T = TFakePopTask>
  T *Add(TUser *U = nullptr) {
    auto *t = new T(U);
    AddTaskToConnectionCentre(t);
    return IsAlive(t) ? t : nullptr;
  }
  std::size_t Queued() const { return M->RequestQueue().size(); }

  // Counted in days, so that n seconds are n / 86400.
  double fNow = 45000.0;
  std::function<double()> fClock;
  TConnectMonitor *M = nullptr;
};

TEST_F(ConnectionCentreTest, SameTaskTwiceIsOneEntryAndDuplicateGivesItsDialAttempts) {
  TFakeTask *a = Add();
  ASSERT_TRUE(a);
  // AddTask takes the pointer by reference and may set it to nullptr; the copy keeps a usable for
  // the checks below.
  TMailConnectionCentreTask *again = a;
  M->AddTask(again);
  EXPECT_EQ(Queued(), 1u);
  // Admission tries a task at once, so a second entry for the same task would have raised this to
  // 2.
  EXPECT_EQ(a->Executed, 1);
  EXPECT_TRUE(M->UpdateTimerOn());

  // A queued waiting task on a dial-up entry, and a duplicate with more attempts.
  auto *queued = new TFakePopTask();
  queued->RasEntryNameW = u"Office";
  queued->RetryLeft = 2;
  // Keeps the task queued and unstarted while the duplicates below arrive.
  queued->Checkup = [](const std::vector<TMailConnectionCentreTask *> &, TMailConnectionCentreTask *&) {
    return mtcrWait;
  };
  AddTaskToConnectionCentre(queued);
  ASSERT_EQ(Queued(), 2u);
  EXPECT_EQ(queued->State(), mtsWait);

  auto *dup = new TFakePopTask();
  dup->RetryLeft = 7;
  dup->Checkup = [queued](const std::vector<TMailConnectionCentreTask *> &, TMailConnectionCentreTask *&CT) {
    // Names the task that is duplicated. Together with mtcrFail this makes the centre carry the
    // higher number of attempts over, 7 in place of 2, before it frees the newcomer.
    CT = queued;
    return mtcrFail;
  };
  AddTaskToConnectionCentre(dup);
  EXPECT_FALSE(IsAlive(dup)) << "a duplicate is freed at once";
  EXPECT_EQ(Queued(), 2u);
  EXPECT_EQ(queued->RetryLeft, 7);

  // Fewer attempts never lower the queued task's.
  auto *dup2 = new TFakePopTask();
  dup2->RetryLeft = 3;
  dup2->Checkup = [queued](const std::vector<TMailConnectionCentreTask *> &,
                            TMailConnectionCentreTask *&CT) {
    CT = queued;
    return mtcrFail;
  };
  AddTaskToConnectionCentre(dup2);
  EXPECT_EQ(queued->RetryLeft, 7);
}

TEST_F(ConnectionCentreTest, AdmissionLimitCountsRunningTasksOfTheSameKind) {
  // With the limit on, {true, 2, 2} leaves the third task waiting and {true, 10, 3} has room for
  // all. A maximum of 0 means no limit, and with the limit off the maximum of 1 is not looked at:
  // both start all three.
  struct {
    bool Limit;
    int Max;
    int StartedOfThree;
  } cases[] = {{true, 2, 2}, {true, 0, 3}, {false, 1, 3}, {true, 1, 1}, {true, 10, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.Limit << " max " << c.Max);
    // Set before the tasks are added, because each is tried during its own admission.
    WorkplaceSettings().LimitTasks = c.Limit;
    WorkplaceSettings().MaxTasks = c.Max;
    // A braced list is evaluated from left to right, so pop[0] is admitted first and the tasks
    // left waiting are the last ones of the array.
    TFakeTask *pop[3] = {Add(), Add(), Add()};
    TFakeTask *smtp = Add<TFakeSmtpTask>();
    int started = 0;
    for (auto *t : pop) started += t->Executed;
    EXPECT_EQ(started, c.StartedOfThree);
    // Sending is another kind of task: the POP3 limit does not hold it, but
    // its own check makes it wait for the receiving tasks.
    EXPECT_EQ(smtp->Executed, 0);
    EXPECT_EQ(smtp->State(), mtsWait);
    if (c.StartedOfThree < 3) {
      // The first one ends: the next waiting one starts on the next refresh.
      pop[0]->SetState(mtsFinished);
      M->Refresh();
      EXPECT_FALSE(IsAlive(pop[0]));
      // The index of the first task that had to wait: with two allowed, pop[0] and pop[1] were
      // started and pop[2] takes the free place; with one allowed it is pop[1].
      EXPECT_EQ(pop[c.StartedOfThree]->Executed, 1);
    }
    // Empties the centre for the next row. Waiting tasks are freed here, while running fakes move
    // to DeletedTasks and outlast the first DeletedCheck because they are still in mtsConnect.
    // Once they are set to finished, the second check frees them.
    M->DisconnectAllTasks(mtdHarsh, false);
    M->DeletedCheck();
    // Walks a copy, since DeletedTasks gives a reference to the centre's own list.
    for (auto *T : std::vector<TMailConnectionCentreTask *>(M->DeletedTasks())) T->SetState(mtsFinished);
    M->DeletedCheck();
    EXPECT_EQ(Queued(), 0u);
    EXPECT_TRUE(M->DeletedTasks().empty());
  }
}

TEST_F(ConnectionCentreTest, RefreshRemovesEndedTasksAfterTheirGrace) {
  TFakeTask *failed = Add();
  TFakeTask *finished = Add();
  TFakeTask *parked = Add();
  failed->SetState(mtsError);
  finished->SetState(mtsFinished);
  parked->Parked = true;
  parked->SetState(mtsError);

  M->Refresh();
  EXPECT_FALSE(IsAlive(finished)) << "a finished task leaves on the next refresh";
  EXPECT_TRUE(IsAlive(failed)) << "an error stays visible for 5 seconds";
  // The error is now 4 seconds old, inside its 5 seconds. The step of 2 seconds further down makes
  // it 6, and the task goes.
  fNow += 4.0 / 86400;
  M->Refresh();
  EXPECT_TRUE(IsAlive(failed));
  fNow += 2.0 / 86400;
  M->Refresh();
  EXPECT_FALSE(IsAlive(failed));
  EXPECT_TRUE(IsAlive(parked)) << "a parked task stays";
  // The error of this task is more than 5 seconds old as well, so only the parking held it, and
  // the next refresh takes it.
  parked->Parked = false;
  M->Refresh();
  EXPECT_FALSE(IsAlive(parked));
  EXPECT_EQ(Queued(), 0u);
  M->Refresh();
  EXPECT_FALSE(M->UpdateTimerOn()) << "the refresh stops with an empty queue";
}

// A run started only to check or send waits for its tasks to leave the
// queue: a failed one leaves at once instead of after the window's grace.
TEST_F(ConnectionCentreTest, FailedTaskLeavesAtOnceWhenErrorsDoNotStayOnView) {
  // Counts the questions, to show that the centre asked the hook before it let the failed task go.
  int asked = 0;
  ConnectionCentreHooks().ErrorsStayOnView = [&asked] {
    ++asked;
    return false;
  };
  TFakeTask *failed = Add();
  TFakeTask *parked = Add();
  TFakeTask *running = Add();
  failed->SetState(mtsError);
  parked->Parked = true;
  parked->SetState(mtsError);

  M->Refresh();  // the clock has not moved since the error
  EXPECT_GT(asked, 0);
  EXPECT_FALSE(IsAlive(failed)) << "no grace for the error";
  EXPECT_TRUE(IsAlive(parked)) << "a parked task stays all the same";
  EXPECT_TRUE(IsAlive(running));
  EXPECT_EQ(Queued(), 2u);
}

TEST_F(ConnectionCentreTest, WaitingSmtpTaskStartsWhenTheReceivingTaskLeaves) {
  TFakeTask *pop = Add();
  TFakeTask *smtp = Add<TFakeSmtpTask>();
  ASSERT_EQ(pop->Executed, 1);
  ASSERT_EQ(smtp->Executed, 0);
  pop->SetState(mtsFinished);
  M->Refresh();
  EXPECT_FALSE(IsAlive(pop));
  ProcessMessages();  // the removal notice
  // Exactly one start: Refresh and the removal notice both try waiting tasks, and a task that one
  // of them started must not be started again by the other.
  EXPECT_EQ(smtp->Executed, 1);
  M->DisconnectAllTasks(mtdHarsh, false);
  smtp->SetState(mtsFinished);
  M->DeletedCheck();
}

TEST_F(ConnectionCentreTest, POPBeforeSMTPLogonStartsTheAccountsWaitingSmtpTask) {
  TUser U, Other;
  U.AfterConstruction();
  Other.AfterConstruction();
  TFakeTask *pop = Add(&U);
  TFakeTask *mine = Add<TFakeSmtpTask>(&U);
  TFakeTask *theirs = Add<TFakeSmtpTask>(&Other);
  // The centre fills this handler at admission; through it a logon reported by the task reaches
  // UserAuth.
  ASSERT_TRUE(pop->fOnAuthenticate);
  // The receiving task is still in mtsConnect, so the sending task's own check would answer
  // mtcrWait. The logon starts it all the same, but only for the account that logged on.
  pop->fOnAuthenticate(&U, true);
  EXPECT_EQ(mine->Executed, 1);
  EXPECT_EQ(theirs->Executed, 0);
  // The tasks were made with U and Other, which are destroyed when this body ends, before
  // TearDown. The centre and its tasks therefore go first, and M gets a new centre instead of
  // pointing to a freed one.
  FreeConnectMonitor();
  M = CreateConnectMonitor();
}

TEST_F(ConnectionCentreTest, QuittingIsHeldOnlyByRunningTasksThatAreNotImap) {
  TFakeTask *imap = Add<TFakeImapTask>();
  ASSERT_EQ(imap->State(), mtsConnect);
  bool abort = false;
  std::vector<TMailConnectionCentreTask *> running;
  EXPECT_TRUE(M->OKQuit(abort, &running));
  EXPECT_FALSE(abort);

  TFakeTask *pop = Add();
  // The same vector is passed again. The first call added nothing to it, so the single entry
  // expected below is the receiving task, without the IMAP one.
  EXPECT_FALSE(M->OKQuit(abort, &running));
  EXPECT_TRUE(abort);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0], pop);

  std::vector<TShutdownTask> listed;
  bool need = false;
  // The same question asked through the interface the shutdown uses. It must reach this very
  // centre, and the name it lists is the text of the fake's GetParamW.
  TShutdownConnectionCentre *S = ShutdownServices().ConnectionCentre();
  ASSERT_EQ(S, M);
  EXPECT_FALSE(S->OKQuit(need, listed));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Task, pop);
  EXPECT_EQ(listed[0].DisplayName, u"fake");
}

TEST_F(ConnectionCentreTest, DisconnectingOnlyHarmlessTasksKeepsTheOthersAndFreesWaitingOnes) {
  TFakeTask *running = Add();
  auto *waiting = new TFakePopTask();
  waiting->Checkup = [](const std::vector<TMailConnectionCentreTask *> &, TMailConnectionCentreTask *&) {
    return mtcrWait;
  };
  AddTaskToConnectionCentre(waiting);
  TFakeTask *harmless = Add();
  harmless->Harmless = true;

  // False because one task stayed. The waiting task is freed on the spot, the harmless one is
  // disconnected and moves to DeletedTasks, and the third is not even asked, as its count of 0
  // shows.
  EXPECT_FALSE(M->DisconnectAllTasks(mtdHarsh, true));
  EXPECT_FALSE(IsAlive(waiting));
  EXPECT_EQ(running->Disconnects, 0);
  ASSERT_EQ(Queued(), 1u);
  EXPECT_EQ(M->RequestQueue()[0], running);
  ASSERT_EQ(M->DeletedTasks().size(), 1u);
  EXPECT_EQ(M->DeletedTasks()[0], harmless);
  EXPECT_TRUE(M->DeletedTimerOn());

  // A disconnected task is freed once it has stopped.
  M->DeletedCheck();
  EXPECT_TRUE(IsAlive(harmless));
  // An error counts as stopped just as a finish does. The clock has not moved, so a disconnected
  // task gets no 5 seconds of grace.
  harmless->SetState(mtsError);
  M->DeletedCheck();
  EXPECT_FALSE(IsAlive(harmless));
  EXPECT_FALSE(M->DeletedTimerOn());

  // A task that refuses to disconnect stays where it is.
  running->DisconnectAnswer = false;
  EXPECT_FALSE(M->DisconnectTask(mtdGracefulWhenAllFinished, running));
  EXPECT_EQ(Queued(), 1u);
  running->DisconnectAnswer = true;
  EXPECT_TRUE(M->DisconnectTask(mtdGracefulWhenAllFinished, running));
  EXPECT_EQ(Queued(), 0u);
  running->SetState(mtsFinished);
  M->DeletedCheck();
  EXPECT_FALSE(IsAlive(running));
}

// A task its owner frees (a test, a window that made it) is forgotten by the
// centre, queued or disconnected, instead of being looked at after it went.
TEST_F(ConnectionCentreTest, ATaskFreedElsewhereLeavesTheQueueAndTheDisconnectedTasks) {
  TFakeTask *queued = Add();
  TFakeTask *stopping = Add();
  ASSERT_TRUE(queued && stopping);
  M->Select(queued);
  stopping->SetState(mtsConnect);
  ASSERT_TRUE(M->DisconnectTask(mtdGracefulWhenCurrentFinished, stopping));
  ASSERT_EQ(M->DeletedTasks().size(), 1u);
  // The delete is the only notice the centre gets. One task is queued and selected, the other
  // already disconnected, so that each place holding a pointer is covered.
  delete queued;
  delete stopping;
  EXPECT_EQ(Queued(), 0u);
  EXPECT_TRUE(M->DeletedTasks().empty());
  EXPECT_EQ(M->Selected(), nullptr);
  // Each of these walks one of the two lists and would meet a freed task if its pointer had
  // stayed.
  M->Refresh();
  M->DeletedCheck();
}

TEST_F(ConnectionCentreTest, TaskFromAWorkerThreadArrivesThroughTheMessageQueue) {
  auto *t = new TFakePopTask();
  std::thread worker([t] { NetworkTaskServices().AddTaskToConnectionCentre(t); });
  // After the join the message has surely been posted. The empty queue below thus shows that
  // posting alone admits nothing, and ProcessMessages is certain to find the task.
  worker.join();
  EXPECT_EQ(Queued(), 0u) << "nothing happens off the main thread";
  ProcessMessages();
  ASSERT_EQ(Queued(), 1u);
  EXPECT_EQ(t->Executed, 1);
  EXPECT_TRUE(t->EventWatcher) << "the task gets its account's log watcher";
}

TEST_F(ConnectionCentreTest, LogEventsReachTheTaskLogAndAreDroppedAfterTheTaskWent) {
  TUser U;
  U.AfterConstruction();
  TFakeTask *t = Add(&U);
  std::vector<std::u16string> seen;
  // Takes the place of the centre's own handler, so the line arrives here.
  t->fOnAddLog = [&](TObject *, const std::u16string &S) { seen.push_back(S); };
  ASSERT_TRUE(PostLogEvent(&U, t, 0, LogArgStr(0, u"hello"), 0, 0));
  ProcessMessages();
  ASSERT_EQ(t->fLogW.size(), 1u);
  EXPECT_EQ(seen.size(), 1u);

  // Posted, then the task is freed before the message arrives.
  ASSERT_TRUE(PostLogEvent(&U, t, 0, LogArgStr(0, u"late"), 0, 0));
  t->SetState(mtsFinished);
  M->Refresh();
  EXPECT_FALSE(IsAlive(t));
  ProcessMessages();  // no crash, nothing to log into
}

// What a command-line run reports of a task: the error that made it fail
// (its first error event, not the ones that follow from it), and the moment
// it leaves the queue.
TEST_F(ConnectionCentreTest, ATaskKeepsItsFirstErrorAndItsLeavingIsReported) {
  TUser U;
  U.AfterConstruction();
  TFakeTask *t = Add(&U);
  std::vector<TMailConnectionCentreTask *> left;
  ConnectionCentreHooks().TaskLeaving = [&](TMailConnectionCentreTask *T) { left.push_back(T); };
  // The events posted with 4 and 2 leave FirstErrorW empty. The first one posted with 1 fills it,
  // and the second one with 1 does not replace it.
  ASSERT_TRUE(PostLogEvent(&U, t, 4, LogArgStr(9, u"connected"), 70, 3));
  ASSERT_TRUE(PostLogEvent(&U, t, 2, LogArgStr(9, u"a warning"), 70, 3));
  ProcessMessages();
  EXPECT_TRUE(t->FirstErrorW.empty());
  ASSERT_TRUE(PostLogEvent(&U, t, 1, LogArgStr(9, u"-ERR [AUTH] Authentication failed."), 70, 3));
  ProcessMessages();
  ASSERT_TRUE(PostLogEvent(&U, t, 1, LogArgStr(9, u"no password"), 70, 3));
  ProcessMessages();
  // Looks for the server's text inside the stored line, which may hold more than that text.
  EXPECT_NE(t->FirstErrorW.find(u"-ERR [AUTH] Authentication failed."), std::u16string::npos)
      << Utf16ToUtf8(t->FirstErrorW);
  EXPECT_TRUE(left.empty());
  t->SetState(mtsFinished);
  M->Refresh();
  // Compares addresses only, since the task is freed by now.
  EXPECT_EQ(left, (std::vector<TMailConnectionCentreTask *>{t}));
  // The hook refers to left, a local of this test, and TearDown frees the centre after the body
  // has returned. An empty hook keeps it from being called then.
  ConnectionCentreHooks().TaskLeaving = [](TMailConnectionCentreTask *) {};
}

TEST_F(ConnectionCentreTest, ServiceTablesReachTheCentre) {
  EXPECT_TRUE(NetworkServices().ConnectionCentreExists());
  EXPECT_EQ(NetworkServices().DialUpConnectionCount(), 0);
  FreeConnectMonitor();
  // Asking for the centre does not make one: both tables report none until CreateConnectionCentre
  // is called. M is then read again because its old centre is gone.
  EXPECT_FALSE(NetworkServices().ConnectionCentreExists());
  EXPECT_EQ(ShutdownServices().ConnectionCentre(), nullptr);
  NetworkServices().CreateConnectionCentre();
  M = ConnectMonitor();
  ASSERT_TRUE(M);
  // A task naming a dial-up entry runs at once: there is no dial-up service.
  auto *t = new TFakePopTask();
  t->RasEntryNameW = u"Office";
  AddTaskToConnectionCentre(t);
  EXPECT_EQ(t->Executed, 1);
  // Show modes.
  UpdateConnectionCentreVisibility(0);
  // The modes 0 and 1 show the window and -1 hides it. Visible gives the centre's own flag.
  EXPECT_TRUE(M->Visible());
  UpdateConnectionCentreVisibility(-1);
  EXPECT_FALSE(M->Visible());
  UpdateConnectionCentreVisibility(1);
  EXPECT_TRUE(M->Visible());
}

TEST_F(ConnectionCentreTest, StartingAMailCheckSyncsAddressBooksAndTheEndOfWorkClosesAWaitingMainWindow) {
  TUser U;
  U.AfterConstruction();
  std::vector<TUser *> synced;
  ConnectionCentreHooks().SyncAddressBooksForMailCheck = [&](TUser *A) { synced.push_back(A); };
  std::vector<std::uint32_t> posted;
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t, std::uintptr_t) {
    posted.push_back(Msg);
  };
  TFakeTask *pop = Add(&U);
  TFakeTask *anonymous = Add();
  TFakeTask *smtp = Add<TFakeSmtpTask>(&U);
  smtp->Execute();
  EXPECT_EQ(synced, std::vector<TUser *>{&U}) << "only a receiving task of an account";

  for (auto *T : {pop, anonymous, smtp}) T->SetState(mtsFinished);
  M->UpdateVisibility(1);
  M->Refresh();
  EXPECT_TRUE(posted.empty()) << "the main window does not wait";
  ConnectionCentreHooks().MainWindowWaitsToExit = [] { return true; };
  // The end of work has to be reached a second time, now with the main window waiting, so one more
  // task comes and goes. Exactly one WM_CLOSE may follow.
  TFakeTask *last = Add();
  last->SetState(mtsFinished);
  M->Refresh();
  EXPECT_EQ(posted, std::vector<std::uint32_t>{WM_CLOSE});
}

}  // namespace

TEST_F(ConnectionCentreTest, ATaskAddedWhileTheUsersSendingIsMarkedBringsTheCentreForward) {
  // Show mode 1: the centre comes forward only for what the user started.
  WorkplaceSettings().MonitorShow = 1;
  M->SetVisible(false);
  Add<TFakeSmtpTask>();
  ProcessMessages();
  EXPECT_FALSE(M->Visible());
  UserSendFlag() = true;
  Add<TFakeSmtpTask>();
  // Cleared before the messages run: the flag counts at the moment the task is added, and the
  // request to come forward is already on its way as a message.
  UserSendFlag() = false;
  ProcessMessages();
  EXPECT_TRUE(M->Visible());
}
