// A window with one tree/list control for the AT-SPI test: Inbox (collapsed,
// with a child), a row with an empty first column, Sent and Trash; the focus
// on Sent. Prints "ready" once shown; each line "down" on standard input
// moves the focus a row down, "quit" ends it.

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>

#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

#include "foundation/gui_app.h"
#include "foundation/ui/qt_gui_app.h"
#include "widgets/treeview/ui/xtree_view.h"

int main(int argc, char **argv) {
  // The program's application: its loop drains the platform's messages and timers.
  SetGuiApplication(CreateQtGuiApplication(argc, argv));
  GuiApplication().Initialize();
  QApplication::setApplicationName("xtree_view_atspi");
  // Gone before the application it lives in.
  auto owned = std::make_unique<TXTreeView>();
  TXTreeView &view = *owned;
  view.setWindowTitle("Folders");
  view.Columns().Add(1, 200);
  TDataContainer rows[5];
  const char16_t *texts[] = {u"Inbox", u"Sub", u"", u"Sent", u"Trash"};
  for (int i = 0; i < 5; ++i) rows[i].SetWStr(1, texts[i]);
  const std::int32_t inbox = view.Nodes().Add(0, &rows[0]);
  view.Nodes().Add(inbox, &rows[1]);
  for (int i = 2; i < 5; ++i) view.Nodes().Add(0, &rows[i]);
  view.resize(300, 200);
  view.show();
  view.activateWindow();
  view.setFocus();
  view.Nodes().SelectItemInRow(2, xtssSelect, 0);

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    const std::string text = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "quit";
    if (text.find("down") != std::string::npos) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QApplication::sendEvent(&view, &press);
    }
    if (text.find("quit") != std::string::npos) GuiApplication().Terminate();
  });
  QMetaObject::invokeMethod(qApp, [] { std::cout << "ready" << std::endl; }, Qt::QueuedConnection);
  const int result = GuiApplication().Run();
  owned.reset();
  ReleaseGuiApplication();
  return result;
}
