/*
 * Gives a line edit numbered timers through a message target of its own, which lives exactly as
 * long as the widget and turns WM_TIMER into OnTimer.
 */
#include "widgets/ui/w_edit.h"

#include <QEvent>
#include <QFontMetrics>

TWEdit::TWEdit(QWidget *Parent) : QLineEdit(Parent) {
  fHandle = AllocateMessageTarget([this](TWindowMessage &M) -> LRESULT {
    if (M.Msg != WM_TIMER) return 0;
    bool stop = true;
    const int id = static_cast<int>(M.WParam);
    if (OnTimer) OnTimer(this, id, stop);
    // Without a handler stop stays true, so a timer fires once and ends.
    if (stop) KillTimer(fHandle, M.WParam);
    return 0;
  });
  AdjustHeight();
}

TWEdit::~TWEdit() { DeallocateMessageTarget(fHandle); }

void TWEdit::TimerStart(int ID, int Interval) {
  // A negative interval counts as 0.
  SetTimer(fHandle, static_cast<WPARAM>(ID), static_cast<std::uint32_t>(Interval < 0 ? 0 : Interval));
}

void TWEdit::SetSelection(int Start, int Length) {
  setSelection(Start, Length);
  if (OnSelectionChange) OnSelectionChange(this);
}

void TWEdit::AdjustHeight() { setFixedHeight(QFontMetrics(font()).height() + (hasFrame() ? 8 : 6)); }

void TWEdit::changeEvent(QEvent *E) {
  QLineEdit::changeEvent(E);
  if (E->type() == QEvent::FontChange) AdjustHeight();
}
