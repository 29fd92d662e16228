#pragma once
// The desktop's screen saver as its session bus tells it.

class QDBusConnection;

// Whether the screen saver is active: org.freedesktop.ScreenSaver.GetActive
// on the session bus (or on Bus). False where there is no bus, no screen
// saver answers within a short wait, or the answer is no Boolean. Any thread.
bool DesktopScreenSaverActive();
bool DesktopScreenSaverActive(const QDBusConnection &Bus);
