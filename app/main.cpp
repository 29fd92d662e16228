// The program: hands the process over to the start-up sequence.

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/app_hooker.h"
#include "foundation/gui_app.h"
#include "foundation/params.h"
#include "foundation/pl_info.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/ui/qt_gui_app.h"
#include "platform/process.h"
#include "platform/utf.h"

int main(int argc, char **argv) {
  // A session end (SIGTERM, SIGINT, SIGHUP) ends the message loop, so the
  // remaining stages run in order and the process exits normally.
  InstallTerminationHandler([] { GuiApplication().Terminate(); });

  std::vector<std::string> args(argv + 1, argv + argc);
  SetProcessArguments(args);
  std::vector<std::u16string> params;
  for (const auto &a : args) params.push_back(Utf8ToUtf16(a));
  SetCommandLineParams(params);

  SetGuiApplication(CreateQtGuiApplication(argc, argv));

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
  return code;
}
