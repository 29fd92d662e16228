#include "foundation/ui/qt_gui_app.h"

#include <QGuiApplication>
#include <QPalette>

#include "foundation/canvas.h"
#include "foundation/ui/form_localisation.h"

#include "platform/message_loop.h"
#include "platform/qt/qt_event_loop.h"

namespace {

// The window's background and text colours of the system colour table come
// from the application's palette, so that "the window's colour" drawn or
// written into a style sheet is the one the user's desktop shows.
void LoadSystemColorsFromPalette() {
  const QPalette P = QGuiApplication::palette();
  const auto Set = [&P](TColor Which, QPalette::ColorRole Role) {
    const QColor C = P.color(QPalette::Active, Role);
    SetSystemColor(static_cast<int>(Which & 0x1F),
                   static_cast<TColor>(C.red()) | static_cast<TColor>(C.green()) << 8 |
                       static_cast<TColor>(C.blue()) << 16);
  };
  Set(clWindow, QPalette::Base);
  Set(clWindowText, QPalette::Text);
}

class TQtGuiApplication : public TGuiApplication {
public:
  TQtGuiApplication(int &argc, char **argv) : fLoop(argc, argv) {}

  void Initialize() override {
    fLoop.Start();
    LoadSystemColorsFromPalette();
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
