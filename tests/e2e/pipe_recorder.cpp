// A first instance for the end-to-end tests of the command pipe: it runs the
// program's first start-up stage (the instance lock and the command pipe),
// with a main window that writes every message it receives as one line to
// <folder>/received.txt and two accounts, "Work" and "Home". The main window
// takes the pipe's pending lines only once the file <folder>/ready exists;
// "/TERMINATE" ends the run.
//
// Usage: e2e_pipe_recorder <folder>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "foundation/cmdline_tasks.h"
#include "foundation/command_pipe.h"
#include "foundation/data_container.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"
#include "foundation/posted_objects.h"
#include "foundation/startup_mgr.h"
#include "platform/message_loop.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

std::string gFolder;
int gAccounts[2];

bool Exists(const std::string &Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0;
}

void Record(const std::string &Line) {
  std::ofstream out(gFolder + "/received.txt", std::ios::app);
  out << Line << "\n";
}

LRESULT MainWindow(TWindowMessage &m) {
  if (m.Msg == WM_TIMER) {
    if (!PipeCommandsAccepted() && Exists(gFolder + "/ready")) {
      QueueOrOpenCmdLines(TakePendingPipeCommands());
      Record("taken");
    }
    return 0;
  }
  std::string line = std::to_string(m.Msg) + " " + std::to_string(m.WParam);
  if (auto *s = dynamic_cast<TSentStringW *>(m.Object.get())) line += " " + Utf16ToUtf8(s->SW);
  if (auto *a = dynamic_cast<TCmdLineAccountList *>(m.Object.get()))
    for (const auto &acc : a->Accounts) line += " " + Utf16ToUtf8(acc.Name);
  Record(line);
  if (m.Msg == WM_CMDLINE_TERMINATE) PostQuitMessage(0);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: e2e_pipe_recorder <folder>\n");
    return 2;
  }
  gFolder = argv[1];
  SetProcessArguments({});
  SetCommandLineParams({});
  CmdLineServices().Accounts = [] {
    return std::vector<TCmdLineAccount>{{&gAccounts[0], u"Work", false}, {&gAccounts[1], u"Home", false}};
  };
  SetMainThread();
  const HWND wnd = AllocateMessageTarget(MainWindow);
  MainWindowHooks().MessageTarget = [wnd] { return wnd; };
  SetTimer(wnd, 1, 50);

  StartupManager()->Execute(slmStartImmediately);
  if (!IsFirstInstance()) {
    std::fprintf(stderr, "not the first instance\n");
    return 1;
  }
  std::ofstream(gFolder + "/listening") << GetCmdLinePipeName() << "\n";
  const int code = RunMessageLoop();
  WaitCmdLineQueueIdle(5000);
  RunShutdownStage();
  return code;
}
