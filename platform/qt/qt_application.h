#pragma once
// The GUI application on Qt: QApplication's event loop drains the platform
// message queue and its timers, and a dispatching wait on the main thread
// runs Qt's pending events too.

#include <memory>

#include "foundation/gui_app.h"

std::unique_ptr<TGuiApplication> CreateQtGuiApplication(int &argc, char **argv);

// Whether the Qt platform that this process would start (its "-platform"
// argument, else QT_QPA_PLATFORM, else the desktop's) finds its display. Qt
// itself aborts the process when it does not, so the program asks first.
bool QtDisplayReachable(int argc, char **argv);
