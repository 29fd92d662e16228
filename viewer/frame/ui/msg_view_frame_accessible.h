#pragma once
// The message view frame for screen readers: the frame is one read-only
// document whose text is the text of the part shown.

class QAccessibleInterface;
class QObject;
class QString;

// Makes Qt's accessibility ask us for the frame's interface (once).
void InstallMsgViewFrameAccessible();
