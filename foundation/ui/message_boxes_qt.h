#pragma once
// The Qt presenter of message boxes. InstallQtMessageBoxes (main thread, with
// the QApplication created) makes it the presenter; the start-up stage
// slmAppCreated does so by itself when a QApplication exists.

void InstallQtMessageBoxes();
