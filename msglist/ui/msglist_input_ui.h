#pragma once
// The keyboard and mouse of a message list frame in the running program:
// the keys of the list and of the message view (space reading, Alt+arrows,
// Ctrl+C, the keyboard's mail and browser keys), the mouse's X buttons,
// Alt-clicks, clicks on the state columns, double clicks, Ctrl-clicks on
// links and Shift-drags that re-thread, translated from Qt and handed to the
// list pane (msglist_navigation.h, msglist_mouse.h).

#include <QObject>

#include <cstdint>

#include "foundation/shift_state.h"

class QKeyEvent;
class TMessageListFrame;

// The pane's key code of a Qt key (0: none the pane knows).
std::uint16_t NavKeyOfQtKey(int QtKey);
// The key code of a Qt key for the keys above and the filter shortcuts
// (letters, digits, function keys); 0: none.
std::uint16_t VirtualKeyOfQtKey(int QtKey);
// The application command of a Qt key (0: none).
int AppCommandOfQtKey(int QtKey);
TShiftState ShiftOfQtModifiers(Qt::KeyboardModifiers M);

class TMsgListInput : public QObject {
public:
  explicit TMsgListInput(TMessageListFrame &AFrame);
  ~TMsgListInput() override;
  // Handles a key of the list (FromList) or of the view; true when swallowed.
  bool KeyPressed(QKeyEvent *E, bool FromList);

protected:
  bool eventFilter(QObject *Watched, QEvent *E) override;

private:
  TMessageListFrame &fFrame;
};
