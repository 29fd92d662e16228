// The customise item of every window opens the customiser for the window's
// layout collection; whether the items are enabled follows the login's rights.

#include <QMainWindow>

#include "uidef/customize/ui/customizer.h"
#include "uidef/ui/gui_controller.h"

namespace {

// Describes a window and, by recursion, its nested windows.
TCustomizationObject CustomizationOf(TGuiController &C, QMainWindow &Window, int Depth) {
  TCustomizationObject obj;
  obj.LayoutCollectionId = C.WindowLayoutCollection(Window, &obj.Collections);
  obj.ClassName = QString::fromLatin1(Window.metaObject()->className()).toStdU16String();
  // The window itself has depth 0, so up to four levels below it are described.
  if (Depth < 4)
    for (int i = 0; i < C.NestedCount(Window); ++i)
      if (QMainWindow *nested = C.NestedWindow(Window, i)) obj.Nested.push_back(CustomizationOf(C, *nested, Depth + 1));
  return obj;
}

void InstallCustomizeHooks() {
  CustomizeHandler() = [](QMainWindow &Window, std::uint32_t ItemId) {
    TGuiController *c = GuiController();
    if (!c || !UICustomisationEnabled()) return;
    // The dialog keeps a pointer to obj; the local is enough because ShowCustomizer returns only
    // after the dialog has closed.
    const TCustomizationObject obj = CustomizationOf(*c, Window, 0);
    if (obj.LayoutCollectionId) ShowCustomizer(&Window, obj, ItemId);
  };
  UICustomisationListener() = [](bool Enabled) {
    if (TGuiController *c = GuiController()) c->EnableCustomization(Enabled);
  };
}

// The constructor of this global sets both hooks at static initialisation, so no call is needed.
struct TInstallCustomizeHooks {
  TInstallCustomizeHooks() { InstallCustomizeHooks(); }
} gInstallCustomizeHooks;

}  // namespace
