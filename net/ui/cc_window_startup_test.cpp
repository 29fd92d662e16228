// The program's Connection Centre window: made when the program first wants
// the centre, listing the tasks handed over from any thread, following the
// show mode, and freed with the centre. Against Dovecot: a running POP3
// check appears with its status and leaves when it ends.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include <chrono>
#include <thread>

#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/neighbour_services.h"
#include "model/account_settings.h"
#include "net/pop3/pop3_mail_task.h"
#include "net/pop3/pop3_test_support.h"
#include "net/tasks/connection_centre.h"
#include "net/ui/cc_window_test_support.h"
#include "net/ui/connection_centre_window.h"
#include "net/ui/fetch_mgr.h"

namespace {

class TListedTask : public TMailConnectionCentreTask {
public:
  explicit TListedTask(std::u16string AName) : TMailConnectionCentreTask(nullptr), Name(std::move(AName)) {}
  void Execute() override { SetState(mtsConnect); }
  bool Disconnect(TMailTaskDisconnectKind) override { return true; }
  bool Changed() override { return false; }
  std::u16string GetParamW(std::int32_t Idx) override { return Idx == 0 ? Name : u""; }
  bool GetProgress(std::int64_t &, std::int64_t &, std::int64_t &, std::int64_t &) override { return false; }
  void GetStatusW(std::u16string &, std::u16string &, std::u16string &, std::u16string &, std::u16string &) override {}
  std::u16string Name;
};

TConnectMonitorWindow *CentreWindow() {
  return ConnectMonitor() ? dynamic_cast<TConnectMonitorWindow *>(ConnectMonitor()->View()) : nullptr;
}

QStringList Rows(TConnectMonitorWindow *W) {
  QStringList r;
  for (TMailConnectionCentreTask *T : W->ListedTasks()) r << QString::fromStdU16String(W->CellText(T, 0));
  return r;
}

bool PumpUntil(const std::function<bool()> &Done, int Seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (!Done() && std::chrono::steady_clock::now() < until) {
    ProcessMessages();
    QApplication::processEvents();
    WaitForMessages(10);
  }
  return Done();
}

class CentreWindowStartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetWorkplaceSettings();
    SetMainThread();
    InstallConnectionCentreReceiver();
  }
  void TearDown() override {
    FreeConnectMonitor();
    RemoveConnectionCentreReceiver();
    ProcessMessages();
    ResetWorkplaceSettings();
  }
};

TEST_F(CentreWindowStartupTest, EveryWayTheProgramWantsTheCentreMakesItsWindow) {
  struct TCase {
    const char *Way;
    std::function<void()> Want;
    bool Visible;
  } cases[] = {
      {"a task on the main thread", [] { AddTaskToConnectionCentre(new TListedTask(u"main")); }, false},
      {"the show mode 1", [] { UpdateConnectionCentreVisibility(1); }, true},
      {"the main window's toggle", [] { NetworkServices().CreateConnectionCentre(); }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Way);
    ResetWorkplaceSettings();
    ASSERT_EQ(ConnectMonitor(), nullptr);
    c.Want();
    QPointer<TConnectMonitorWindow> w = CentreWindow();
    ASSERT_FALSE(w.isNull());
    EXPECT_EQ(w->isVisible(), c.Visible);
    // Wanting the centre again keeps the one window.
    UpdateConnectionCentreVisibility(-1);
    EXPECT_EQ(CentreWindow(), w.data());
    EXPECT_FALSE(w->isVisible());
    FreeConnectMonitor();
    EXPECT_TRUE(w.isNull()) << "the window goes with the centre";
  }
}

TEST_F(CentreWindowStartupTest, TasksFromTheMainThreadAndFromWorkersAreListed) {
  AddTaskToConnectionCentre(new TListedTask(u"checked here"));
  TConnectMonitorWindow *w = CentreWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Rows(w), QStringList{"checked here"});
  // The first task that started is the selected one.
  ASSERT_NE(w->CurrentTask(), nullptr);
  EXPECT_EQ(w->CellText(w->CurrentTask(), 0), u"checked here");

  std::thread worker([] { AddTaskToConnectionCentre(new TListedTask(u"from a worker")); });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return Rows(w).size() == 2; }, 5)) << Rows(w).join(",").toStdString();
  EXPECT_EQ(Rows(w), (QStringList{"checked here", "from a worker"}));
  EXPECT_EQ(CentreWindow(), w);

  // Show mode 0: shown while tasks are queued.
  UpdateConnectionCentreVisibility(0);
  EXPECT_TRUE(w->isVisible());
}

TEST_F(CentreWindowStartupTest, WorkerTaskBeforeAnyCentreMakesTheWindowOnTheMainThread) {
  std::thread worker([] { AddTaskToConnectionCentre(new TListedTask(u"first of all")); });
  worker.join();
  EXPECT_EQ(ConnectMonitor(), nullptr);
  ASSERT_TRUE(PumpUntil([] { return CentreWindow() != nullptr && CentreWindow()->ListedTasks().size() == 1; },
                        5));
  EXPECT_EQ(Rows(CentreWindow()), QStringList{"first of all"});
}

using namespace pop3_test;


TEST_F(CentreWindowPop3Test, RunningPop3CheckIsListedWithItsStatusAndLeavesWhenItEnds) {
  PELLAM_NEED_DOVECOT_POP3();
  TDovecotPeer Peer;
  ASSERT_NE(Peer.Pop3Port, 0);
  ASSERT_EQ(Peer.Save("From: a@example.org\nTo: tester@example.org\nSubject: one\n\nbody\n"), 0);
  TAccountSettings(*U).SetAuthMethod(pamApop);
  UsePort(Peer.Pop3Port);
  // Show mode 0: the window shows while tasks are queued.
  WorkplaceSettings().MonitorShow = 0;

  // With the manager the session waits for the user: the task keeps running.
  auto *task = new TPOPMailTask(U, 1, false, false, false);
  AddTaskToConnectionCentre(task);
  TConnectMonitorWindow *w = CentreWindow();
  ASSERT_NE(w, nullptr);
  TFetchMgr *mgr = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    for (QWidget *x : QApplication::topLevelWidgets())
      if (auto *f = qobject_cast<TFetchMgr *>(x); f && f->isVisible()) mgr = f;
    return mgr != nullptr;
  })) << EventDump();
  EXPECT_TRUE(w->isVisible());
  ASSERT_EQ(w->ListedTasks(), std::vector<TMailConnectionCentreTask *>{task});
  EXPECT_EQ(w->CellText(task, 0), task->GetParamW(0));
  EXPECT_FALSE(w->CellText(task, 0).empty());
  EXPECT_FALSE(w->KeepMarkerRect(task).isEmpty());
  // The selected running task fills the detail pane: the server line at least.
  ASSERT_EQ(w->CurrentTask(), task);
  w->ShowCurrent();
  EXPECT_TRUE(w->ValueLabel(0)->text().contains("127.0.0.1")) << w->ValueLabel(0)->text().toStdString();

  // The user cancels; the session ends and the refresh takes the task out.
  mgr->CancelDispatch();
  ASSERT_TRUE(PumpUntil([&] { return ConnectMonitor()->RequestQueue().empty(); })) << EventDump();
  EXPECT_TRUE(w->ListedTasks().empty());
}

}  // namespace
