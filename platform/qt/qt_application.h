#pragma once
// The GUI application on Qt: QApplication's event loop drains the platform
// message queue and its timers, and a dispatching wait on the main thread
// runs Qt's pending events too.

#include <memory>

#include "foundation/gui_app.h"

std::unique_ptr<TGuiApplication> CreateQtGuiApplication(int &argc, char **argv);
