#pragma once
// Whether Qt can reach a display, asked before Qt starts: Qt itself aborts the
// process when its platform finds no display.

// Whether the Qt platform that this process would start (its "-platform"
// argument, else QT_QPA_PLATFORM, else the desktop's) finds its display.
bool QtDisplayReachable(int argc, char **argv);

// Closes the connection that found an X display; called once Qt holds its own.
void ReleaseQtDisplayProbe();
