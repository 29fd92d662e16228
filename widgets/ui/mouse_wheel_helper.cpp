/*
 * Intercepts wheel events for one form and turns them into scroll bar actions. The
 * application-wide filter narrows the stream to widgets in the form's window and hands each event
 * to MouseWheelHandler. That offers it to a pop-up, finds the target and its scroll area, and
 * picks a bar with a range. FWheel then converts the angle into steps, keeping partial notches
 * between events. A result of true stops Qt from delivering the event further.
 */
#include "widgets/ui/mouse_wheel_helper.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include "widgets/ui/basic_form.h"

namespace {

bool Tagged(const QWidget *W) { return W->property("Tag").toInt() == kWheelTargetTag; }

// The scroll area whose bars scroll W: W itself, or the nearest around it within Form.
QAbstractScrollArea *ScrollAreaOf(QWidget *W, const QWidget *Form) {
  // The loop ends at the form's parent, not at the form, so a form that is itself a scroll area is
  // found too.
  for (; W && W != Form->parentWidget(); W = W->parentWidget())
    if (auto *Area = qobject_cast<QAbstractScrollArea *>(W)) return Area;
  return nullptr;
}

TWheelScrollRange RangeOf(const QScrollBar *Bar, Qt::ScrollBarPolicy Policy) {
  // A bar switched off by policy still has a minimum and maximum, so the policy is tested
  // separately.
  if (!Bar || Policy == Qt::ScrollBarAlwaysOff) return {};
  return TWheelScrollRange{true, Bar->minimum(), Bar->maximum()};
}

QAbstractSlider::SliderAction ActionOf(TWheelScrollCode Code) {
  switch (Code) {
    case wscLineUp: return QAbstractSlider::SliderSingleStepSub;
    case wscLineDown: return QAbstractSlider::SliderSingleStepAdd;
    case wscPageUp: return QAbstractSlider::SliderPageStepSub;
    default: return QAbstractSlider::SliderPageStepAdd;
  }
}

}  // namespace

TMouseWheelHelper::TMouseWheelHelper(QWidget *Form) : QObject(Form), FForm(Form) {}

void TMouseWheelHelper::InstallOnForm() { qApp->installEventFilter(this); }

bool TMouseWheelHelper::eventFilter(QObject *Watched, QEvent *E) {
  if (E->type() != QEvent::Wheel || !FForm) return false;
  auto *W = qobject_cast<QWidget *>(Watched);
  // A dialog opened from the form is a window of its own, so its wheel events pass through
  // untouched.
  if (!W || W->window() != FForm) return false;
  auto *Wheel = static_cast<QWheelEvent *>(E);
  if (auto *Basic = qobject_cast<TBasicForm *>(FForm.data()); Basic && !Basic->AllowWheelHelper(Wheel)) return false;
  return MouseWheelHandler(Wheel);
}

QWidget *TMouseWheelHelper::FindControlUnderCursor(const QPoint &GlobalPos) const {
  if (!FForm) return nullptr;
  // A tagged control directly under the pointer.
  QWidget *Direct = QApplication::widgetAt(GlobalPos);
  if (Direct && FForm->isAncestorOf(Direct))
    for (QWidget *W = Direct; W && W != FForm; W = W->parentWidget())
      if (Tagged(W)) return W;
  // Else the deepest enabled control at the point, through panels and frames.
  QWidget *Child = FForm->childAt(FForm->mapFromGlobal(GlobalPos));
  while (Child && !Child->isEnabled()) Child = Child->parentWidget();
  return Child == FForm ? nullptr : Child;
}

bool TMouseWheelHelper::MouseWheelHandler(QWheelEvent *Event) {
  // A pop-up holding the mouse gets the wheel first.
  if (QWidget *Grabber = QWidget::mouseGrabber(); Grabber && Grabber != FForm && Grabber->isWindow() &&
                                                  (Grabber->windowFlags() & Qt::Popup) == Qt::Popup) {
    // Clearing the flag first lets isAccepted() tell whether the pop-up took the event.
    Event->setAccepted(false);
    QApplication::sendEvent(Grabber, Event);
    if (Event->isAccepted()) return true;
  }
  if (!FForm) return true;
  const QPoint Global = Event->globalPosition().toPoint();
  QWidget *Target = FindControlUnderCursor(Global);
  if (!Target) return true;
  for (QWidget *W = Target; W && W != FForm; W = W->parentWidget())
    if (W->inherits("QWebEngineView")) {
      // The web view scrolls itself and answers for it.
      QWheelEvent Copy(W->mapFromGlobal(Event->globalPosition()), Event->globalPosition(), Event->pixelDelta(),
                       Event->angleDelta(), Event->buttons(), Event->modifiers(), Event->phase(), Event->inverted());
      Copy.setAccepted(false);
      QApplication::sendEvent(W, &Copy);
      return Copy.isAccepted();
    }
  QAbstractScrollArea *Area = ScrollAreaOf(Target, FForm);
  if (!Area) return true;
  TWheelScrollBar Bar = wsbVertical;
  if (!CanScrollWindow(RangeOf(Area->horizontalScrollBar(), Area->horizontalScrollBarPolicy()),
                       RangeOf(Area->verticalScrollBar(), Area->verticalScrollBarPolicy()), Bar))
    return true;
  const int Lines = LinesPerNotch ? LinesPerNotch() : QApplication::wheelScrollLines();
  const QPoint Angle = Event->angleDelta();
  // A sideways wheel reports y as 0 and is counted by its x.
  const int Delta = Angle.y() != 0 ? Angle.y() : Angle.x();
  QPointer<QScrollBar> ScrollBar = Bar == wsbHorizontal ? Area->horizontalScrollBar() : Area->verticalScrollBar();
  // One accumulator serves the whole form: with three events of 40, the steps come with the third.
  for (TWheelScrollCode Code : FWheel.Steps(Delta, Lines)) {
    // The bar is the context object, so calls still queued when it is destroyed are dropped.
    QMetaObject::invokeMethod(
        ScrollBar.data(),
        [ScrollBar, Code] {
          if (ScrollBar) ScrollBar->triggerAction(ActionOf(Code));
        },
        Qt::QueuedConnection);
  }
  return true;
}
