// The edition's hooker: it creates the main window. Until the mail window
// exists, the main window is a plain window with the program's title; it
// takes the requests of the command line and the command pipe that bring it
// forward, minimise it or end the program.

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

#include "foundation/app_hooker.h"
#include "foundation/cmdline_tasks.h"
#include "foundation/command_pipe.h"
#include "foundation/event_waiter.h"
#include "foundation/gui_app.h"
#include "foundation/neighbour_services.h"
#include "foundation/params.h"

namespace {

class TOndrelHooker : public TApplicationHooker {
public:
  void CreateMainForm() override {
    fMainWindow = std::make_unique<QMainWindow>();
    fMainWindow->setWindowTitle(QStringLiteral("Pellam"));
    fMainWindow->resize(1000, 700);
    fMainWindow->show();
    // The application's window takes the main window's messages.
    MainWindowHooks().MessageTarget = [] { return GuiApplication().Handle(); };
    StartEventWaiter();
    // The program's own parameters first, then the lines that a second start
    // sent while this one was starting; later lines run as they come.
    std::vector<std::u16string> params;
    for (int i = 1; i <= ParamCount(); ++i) params.push_back(ParamStr(i));
    QueueOrOpenCmdLines(CommandsFromParams(params));
    QueueOrOpenCmdLines(TakePendingPipeCommands());
  }
  void ShowMailWindowDirectly() override {
    if (fMainWindow) fMainWindow->show();
  }
  bool MainWindowMsgHook(TWindowMessage &Message) override {
    if (!fMainWindow) return false;
    switch (Message.Msg) {
      case WM_CMDLINE_ACTIVATE: {
        // The token of the start that asked lets the compositor hand us the focus.
        const std::string token = TakeActivationToken();
        if (!token.empty()) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
        fMainWindow->showNormal();
        fMainWindow->raise();
        fMainWindow->activateWindow();
        return true;
      }
      case WM_CMDLINE_MINIMIZE: fMainWindow->showMinimized(); return true;
      case WM_CMDLINE_TERMINATE: GuiApplication().Terminate(); return true;
      default: return false;
    }
  }
  ~TOndrelHooker() override {
    MainWindowHooks().MessageTarget = [] { return HWND(0); };
  }

private:
  std::unique_ptr<QMainWindow> fMainWindow;
};

struct TRegisterEdition {
  TRegisterEdition() {
    SetAppHookerClass([] { return std::unique_ptr<TApplicationHooker>(new TOndrelHooker()); });
  }
} gRegisterEdition;

}  // namespace
