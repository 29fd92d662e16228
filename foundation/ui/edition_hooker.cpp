// The edition's hooker: it creates the main window. Until the mail window
// exists, the main window is a plain window with the program's title.

#include <QMainWindow>

#include <memory>

#include "foundation/app_hooker.h"
#include "foundation/neighbour_services.h"

namespace {

class TOndrelHooker : public TApplicationHooker {
public:
  void CreateMainForm() override {
    fMainWindow = std::make_unique<QMainWindow>();
    fMainWindow->setWindowTitle(QStringLiteral("Pellam"));
    fMainWindow->resize(1000, 700);
    fMainWindow->show();
  }
  void ShowMailWindowDirectly() override {
    if (fMainWindow) fMainWindow->show();
  }
  // The first run creates the master key of the encrypted store on the key
  // token; later runs load it. Either raises EAbort when the key cannot be
  // had, which ends the start quietly.
  void SetupTokenBeforeCfgLoadStartup() override { ConfigServices().SetupTokenBeforeCfgLoadStartup(0); }
  void LoadMasterKey() override { ConfigServices().LoadMasterKey(0); }
  ~TOndrelHooker() override = default;

private:
  std::unique_ptr<QMainWindow> fMainWindow;
};

struct TRegisterEdition {
  TRegisterEdition() {
    SetAppHookerClass([] { return std::unique_ptr<TApplicationHooker>(new TOndrelHooker()); });
  }
} gRegisterEdition;

}  // namespace
