#pragma once
// Test support of the task finisher and its dialog: a fixture that resets the
// shutdown services and the list of running jobs after each test, a
// Connection Centre that lists the tasks a test gives it, and a main window
// that keeps the requests it is sent.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/running_jobs.h"
#include "foundation/task_finisher.h"

class TTaskFinisherFixture : public ::testing::Test {
protected:
  // Starts and ends with no running job: a command-line request of another
  // test of the binary may have left its job, which only a main window removes.
  void SetUp() override { ClearJobs(); }
  void TearDown() override {
    ShutdownServices() = TShutdownServices();
    ClearJobs();
  }

private:
  static void ClearJobs() {
    for (const auto &j : RunningImports()) RemoveRunningImport(j);
  }
};

// Lists Tasks (none means quitting is fine), answers Need for "disconnect
// first" and records every request to disconnect.
class TFakeCentre : public TShutdownConnectionCentre {
public:
  bool OKQuit(bool &NeedDisconnect, std::vector<TShutdownTask> &Out) override {
    NeedDisconnect = Need;
    Out = Tasks;
    return Tasks.empty();
  }
  void DisconnectAllTasks(TMailTaskDisconnectKind Kind) override { Disconnects.push_back(Kind); }
  // Lists one task "Sending" that needs a disconnect, and becomes the
  // Connection Centre of the shutdown services.
  void ListOneSendingTask() {
    Tasks = {{&fSendingTask, u"Sending"}};
    Need = true;
    ShutdownServices().ConnectionCentre = [this] { return this; };
  }
  std::vector<TShutdownTask> Tasks;
  bool Need = false;
  std::vector<TMailTaskDisconnectKind> Disconnects;

private:
  int fSendingTask = 0;
};

// The main window of the shutdown services while it lives: keeps the WParam
// and LParam of every WM_MAIN_REQUEST it is sent.
class TMainWindowProbe {
public:
  TMainWindowProbe() {
    fWnd = AllocateMessageTarget([this](TWindowMessage &M) {
      if (M.Msg == WM_MAIN_REQUEST) Requests.emplace_back(M.WParam, M.LParam);
      return 0;
    });
    ShutdownServices().MainWindow = [w = fWnd] { return w; };
  }
  ~TMainWindowProbe() { DeallocateMessageTarget(fWnd); }
  TMainWindowProbe(const TMainWindowProbe &) = delete;
  TMainWindowProbe &operator=(const TMainWindowProbe &) = delete;
  std::vector<std::pair<WPARAM, LPARAM>> Requests;

private:
  HWND fWnd = 0;
};
