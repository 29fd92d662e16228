#pragma once
// Test support of the task finisher and its dialog: a fixture that resets the
// shutdown services and the list of running jobs after each test, and a
// Connection Centre that lists the tasks a test gives it.

#include <gtest/gtest.h>

#include <vector>

#include "foundation/running_jobs.h"
#include "foundation/task_finisher.h"

class TTaskFinisherFixture : public ::testing::Test {
protected:
  void TearDown() override {
    ShutdownServices() = TShutdownServices();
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
