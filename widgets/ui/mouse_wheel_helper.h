#pragma once
// Routes a form's mouse wheel to the control under the pointer as scroll
// steps: a control tagged kWheelTargetTag (its "Tag" property) directly under
// the pointer, else the deepest enabled control there, scrolled through the
// nearest scroll area around it by the lines per notch of the application
// (or a page at a time). An embedded web view gets the wheel itself. The
// steps are posted, so the scrolling happens after the handler returns.

#include <QObject>
#include <QPointer>

#include <functional>

#include "widgets/wheel_routing.h"

class QWheelEvent;
class QWidget;

class TMouseWheelHelper : public QObject {
public:
  // Owned by Form, which it serves.
  explicit TMouseWheelHelper(QWidget *Form);

  // Handles one wheel event of the form; true when handled (always, unless
  // a pop-up holding the mouse or a web view answered otherwise).
  bool MouseWheelHandler(QWheelEvent *Event);
  // The control the wheel goes to at a point of the screen, nullptr for none.
  QWidget *FindControlUnderCursor(const QPoint &GlobalPos) const;

  // Lines per notch; negative scrolls a page at a time. Unset, the
  // application's wheelScrollLines.
  std::function<int()> LinesPerNotch;
  // Routes every wheel event that reaches the form or its children through
  // this helper while Enabled; a TBasicForm is asked through AllowWheelHelper.
  void InstallOnForm();

protected:
  bool eventFilter(QObject *Watched, QEvent *E) override;

private:
  QPointer<QWidget> FForm;
  TWheelAccumulator FWheel;
};
