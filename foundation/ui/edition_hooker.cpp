// The edition's hooker: it creates the main window. Until the mail window
// exists, the main window is a plain window with the program's title.

#include <QMainWindow>

#include <memory>

#include "foundation/app_hooker.h"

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
