#pragma once
// Real mouse events for widget tests: a button event of a given type at a
// point of a widget, and a click (press and release) built from two of them.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

inline void SendMouse(QWidget *W, QEvent::Type Type, QPoint P, Qt::MouseButton Button = Qt::LeftButton,
                      Qt::KeyboardModifiers M = Qt::NoModifier) {
  const Qt::MouseButtons held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button);
  QMouseEvent e(Type, QPointF(P), W->mapToGlobal(QPointF(P)), Button, held, M);
  QApplication::sendEvent(W, &e);
}

inline void ClickAt(QWidget *W, QPoint P, Qt::KeyboardModifiers M = Qt::NoModifier) {
  SendMouse(W, QEvent::MouseButtonPress, P, Qt::LeftButton, M);
  SendMouse(W, QEvent::MouseButtonRelease, P, Qt::LeftButton, M);
}
