/*
 * Checks how the installed services route work to the main window: posts go to the earlier post
 * hook until a window handle is published, then to that handle. A message target made by the test
 * plays the window and records what reaches it. Other tests follow a worker's request that the
 * main thread must answer, and when small tasks run and are freed. The hooks are global, so they
 * are saved before InstallMainWindowServices overwrites them and put back at the end.
 */
#include "mainwindow/window_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/main_requests.h"
#include "mainwindow/main_form.h"
#include "mainwindow/open_requests.h"
#include "model/account.h"
#include "model/auto_makers.h"
#include "model/model_services.h"
#include "net/tasks/task_executor.h"
#include "platform/message_loop.h"

namespace {

class WindowServices : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    fSaved = MainWindowServices();
    fWnd = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
      Window.push_back(M.Msg);
      // The answer is just an address to recognise on the worker's side; it is compared and not
      // used as a task.
      if (M.Msg == WM_MAIN_CREATE_ONLINE_TASK) return reinterpret_cast<LRESULT>(&fSentinel);
      return 0;
    });
  }
  void TearDown() override {
    // The handle is withdrawn before its target goes, so nothing can be posted to a target that no
    // longer exists.
    PublishMainWindowHandle(0);
    DeallocateMessageTarget(fWnd);
    MainWindowServices() = fSaved;
  }

  HWND fWnd = 0;
  int fSentinel = 0;
  std::vector<std::uint32_t> Window;
  TMainWindowServices fSaved;
};

TEST_F(WindowServices, PostsGoToTheExecutorWithoutAWindowAndToTheWindowOnceItExists) {
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> executor;
  // Must be in place before the install, which keeps the current post as the fallback for the time
  // without a window.
  MainWindowServices().PostToMainWindow = [&](std::uint32_t Msg, std::uintptr_t W, std::uintptr_t) {
    executor.emplace_back(Msg, W);
  };
  InstallMainWindowServices();
  // Were our own post stored as the fallback, a post without a window would call itself without
  // end.
  InstallMainWindowServices();  // twice: the executor's post is kept, not our own
  MainWindowServices().PostToMainWindow(WM_MAIN_OPEN_ITEM, 1, 2);  // no window yet: to the executor
  MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kMainRequestRunTicket, 7);
  PublishMainWindowHandle(fWnd);
  MainWindowServices().PostToMainWindow(WM_MAIN_OPEN_ITEM, 1, 2);
  MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kMainRequestRunTicket, 7);
  MainWindowServices().PostToMainWindow(WM_RUN_CONTENT_ACTION, 0, 0);
  // Posted messages wait in the queue, so Window stays empty until this runs them.
  ProcessMessages();
  EXPECT_EQ(Window, (std::vector<std::uint32_t>{WM_MAIN_OPEN_ITEM, WM_MAIN_REQUEST, WM_RUN_CONTENT_ACTION}));
  const std::vector<std::pair<std::uint32_t, std::uintptr_t>> expected = {{WM_MAIN_OPEN_ITEM, 1},
                                                                          {WM_MAIN_REQUEST, kMainRequestRunTicket}};
  EXPECT_EQ(executor, expected);
  EXPECT_TRUE(MainWindowServices().IsMainThread());
}

// A small task that finishes only when told, and says when it is freed.
struct TLateTask : TSmallTask {
  TLateTask(std::vector<std::string> &L, bool &D) : Log(L), Done(D) {}
  ~TLateTask() override { Log.push_back("freed"); }
  void MainAction() override { Log.push_back("ran"); }
  bool Terminated() override { return Done; }
  std::vector<std::string> &Log;
  bool &Done;
};

TEST(WindowTaskMessages, TheWindowRunsTheExecutorsTasksAndFreesUnfinishedOnesOnceTheyFinish) {
  SetMainThread();
  const TMainWindowServices saved = MainWindowServices();
  std::vector<std::uint32_t> seen;
  HWND wnd = AllocateMessageTarget([&](TWindowMessage &M) -> LRESULT {
    // Counts just the messages that the executor recognises as its own.
    if (HandleTaskExecMainThreadMessage(M)) seen.push_back(M.Msg);
    return 0;
  });
  InstallMainWindowServices();
  PublishMainWindowHandle(wnd);
  std::vector<std::string> log;
  bool done = false;
  // Code 0x25: runs and is freed with its message.
  MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kMainRequestRunSmallTask,
                                        reinterpret_cast<std::uintptr_t>(new TLateTask(log, done)));
  // Code 0x38: an unfinished task waits on the window until it has finished.
  FinishSmallTask(new TLateTask(log, done));
  ProcessMessages();
  // Both tasks share done, still false here. The first ran and was freed regardless; the second
  // was handed in as finished work, so it is not run, and it stays pending until Terminated
  // answers true.
  EXPECT_EQ(log, (std::vector<std::string>{"ran", "freed"}));
  EXPECT_EQ(PendingSmallTaskCount(), 1u);
  done = true;
  EXPECT_TRUE(DispatchingWait([] { return PendingSmallTaskCount() == 0; }, 5000));
  // The third entry is the second task being freed, with no second "ran" before it.
  EXPECT_EQ(log, (std::vector<std::string>{"ran", "freed", "freed"}));
  EXPECT_GE(seen.size(), 3u);  // the two requests and the sweep
  PublishMainWindowHandle(0);
  DeallocateMessageTarget(wnd);
  MainWindowServices() = saved;
}

TEST_F(WindowServices, AWorkerGetsTheOnlineTaskTheMainThreadAnswers) {
  InstallMainWindowServices();
  TUser U;
  std::atomic<bool> done{false};
  TMailConnectionCentreTask *got = nullptr;
  // Starts as true so that the later check for false proves the worker wrote it.
  bool onMain = true;
  auto ask = [&] {
    std::thread worker([&] {
      onMain = MainWindowServices().IsMainThread();
      got = MainWindowServices().SendCreateOnlineTask(&U);
      done = true;
      WakeMessageLoop();
    });
    // The worker's send is answered by this thread, so messages must be dispatched while waiting.
    // Joining at once would leave the worker blocked until its send times out.
    ASSERT_TRUE(DispatchingWait([&] { return done.load(); }, 5000));
    worker.join();
    done = false;
  };
  ask();  // no window: no task, no wait
  EXPECT_EQ(got, nullptr);
  EXPECT_FALSE(onMain);
  PublishMainWindowHandle(fWnd);
  ask();
  EXPECT_EQ(reinterpret_cast<void *>(got), static_cast<void *>(&fSentinel));
  // A single entry: the first ask, made without a window, sent nothing.
  EXPECT_EQ(Window, std::vector<std::uint32_t>{WM_MAIN_CREATE_ONLINE_TASK});
}

TEST(WindowSmallTasks, AMakersTaskWithoutAWindowRunsAtOnceAndIsFreed) {
  struct TRecorded : TSmallTask {
    explicit TRecorded(std::vector<std::string> &L) : Log(L) {}
    ~TRecorded() override { Log.push_back("freed"); }
    void MainAction() override { Log.push_back("ran"); }
    std::vector<std::string> &Log;
  };
  std::vector<std::string> log;
  // The case depends on there being no main form, so this is checked before the task is handed
  // over.
  ASSERT_EQ(MailerForm(), nullptr);
  AutoMakerServices().AddSmallTaskToMainForm(std::make_unique<TRecorded>(log));
  // No messages are processed in between, so the task must have run and been freed inside the call
  // itself.
  EXPECT_EQ(log, (std::vector<std::string>{"ran", "freed"}));
}

}  // namespace
