#pragma once
// The GUI application of the program on Qt's event loop.

#include <memory>

#include "foundation/gui_app.h"

std::unique_ptr<TGuiApplication> CreateQtGuiApplication(int &argc, char **argv);
