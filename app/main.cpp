// The program: hands the process over to the start-up sequence.

#include <cstdio>
#include <string>
#include <vector>

#include "config/data_store.h"
#include "foundation/app_hooker.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/exception_logger.h"
#include "foundation/files_paths.h"
#include "foundation/gui_app.h"
#include "foundation/message_boxes.h"
#include "foundation/params.h"
#include "foundation/pl_info.h"
#include "foundation/report_except.h"
#include "foundation/startup_login.h"
#include "foundation/startup_mgr.h"
#include "foundation/ui/qt_gui_app.h"
#include "platform/process.h"
#include "platform/qt/qt_display.h"
#include "platform/utf.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The copy keeps a password of the command line; the process's arguments,
  // which every local user can read, no longer show it.
  HideCommandLinePasswords(argc, argv);
  // Questions about the program are answered without starting it.
  switch (FindInfoSwitch(args)) {
    case TInfoSwitch::Help: std::fputs(CommandLineHelpText().c_str(), stdout); return 0;
    case TInfoSwitch::Version: std::fputs(ProgramVersionLine().c_str(), stdout); return 0;
    case TInfoSwitch::None: break;
  }
  if (!QtDisplayReachable(argc, argv)) {
    std::fputs("no display: set DISPLAY or QT_QPA_PLATFORM=offscreen\n", stderr);
    return 1;
  }

  TuneLargeBlockReuse();
  // Crash reports and snapshots, before any other thread exists.
  InitExceptionLogger();

  // A session end (SIGTERM, SIGINT, SIGHUP) marks the session as ending and
  // ends the message loop, so the remaining stages run in order and the
  // process exits normally.
  InstallTerminationHandler([] { EndSessionBySignal(); });

  SetProcessArguments(args);
  std::vector<std::u16string> params;
  for (const auto &a : args) params.push_back(Utf8ToUtf16(a));
  SetCommandLineParams(params);
  DecideWorkDir(params);

  SetGuiApplication(CreateQtGuiApplication(argc, argv));
  // A settings or data file that cannot take a change is told in a box.
  ShowDCSWriteFailureBoxes(true);

  int code = 0;
  try {
    code = ProgramMain();
  } catch (const std::exception &e) {
    WriteExLog(u"plmain", u"ProgramMain", &e);
    std::fprintf(stderr, "%s\n", e.what());
    code = 1;
  }
  try {
    RunShutdownStage();
  } catch (const std::exception &e) {
    WriteExLog(u"plmain", u"RunShutdownStage", &e);
  }
  FreeAppHooker();
  ReleaseGuiApplication();
  // A start without a display that needed a window did not fail quietly.
  if (code == 0 && HeadlessWindowRefused()) code = 1;
  // A start that only checked or sent mail ends with 1 when a task failed.
  if (code == 0) code = CmdLineRunExitCode();
  // So does one whose settings or data files could not take a change.
  if (code == 0 && DCSWriteFailed()) code = 1;
  FinalizeExceptionLogger();
  return code;
}
