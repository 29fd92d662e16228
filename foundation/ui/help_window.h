#pragma once
// The program's own help: the README the program carries, rendered in a
// window of its own. It serves Help Topics and F1 when no help page, local
// or online, is at hand.

#include <QTextBrowser>

class THelpWindow : public QTextBrowser {
  Q_OBJECT
public:
  explicit THelpWindow(QWidget *Parent = nullptr);
};

// Shows the help window, made on first use, and brings it forward.
THelpWindow *ShowHelpWindow();
