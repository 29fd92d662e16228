#include "foundation/ui/qt_gui_app.h"

#include "foundation/ui/form_localisation.h"

#include "platform/message_loop.h"
#include "platform/qt/qt_event_loop.h"

namespace {

class TQtGuiApplication : public TGuiApplication {
public:
  TQtGuiApplication(int &argc, char **argv) : fLoop(argc, argv) {}

  void Initialize() override {
    fLoop.Start();
    CreateHandle();
    // A language change re-localises the open windows and sets their font.
    InstallFormLocalisationHooks();
  }
  void SetTitle(const std::u16string &Title) override { fLoop.SetDisplayName(Title); }
  int Run() override { return fLoop.Run(); }
  void Terminate() override { PostQuitMessage(0); }

private:
  TQtEventLoop fLoop;
};

}  // namespace

std::unique_ptr<TGuiApplication> CreateQtGuiApplication(int &argc, char **argv) {
  return std::make_unique<TQtGuiApplication>(argc, argv);
}
