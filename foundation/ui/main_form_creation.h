#pragma once
// The maker of the program's main window, filled by the main window's unit
// when it is linked: the edition's hooker calls it when the main form is due
// and owns the window it answers. Unset, the hooker makes a plain window.

#include <QWidget>

#include <functional>
#include <memory>

std::function<std::unique_ptr<QWidget>()> &MainFormCreationHook();
