/*
 * Turns Qt's window events into calls on the HTML viewer and shows the viewer's output through the
 * back buffer. The input handlers translate keys, wheel turns, gestures and mouse positions, pass
 * them to fViewer and ask for a repaint where the picture may change; paintEvent then clears the
 * buffer, has PaintViewer draw and hands over to TScreenView. The viewer keeps its own focus
 * state, which the focusChanged watch and the two focus handlers keep in step with Qt's. Each
 * compares ViewerFocused first, so one change is reported once.
 */
#include "render/ui/css_viewer_view.h"

#include <QApplication>
#include <QFileDialog>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <mutex>

namespace render {

namespace {

// The engine learns the machine's families, with the face fontconfig
// chooses for each generic family, once.
void LoadSystemFontFamilies() {
  // If the lambda throws, the flag stays unset and the next view made tries again.
  static std::once_flag Once;
  std::call_once(Once, [] { SetEngineFontFamilies(FontconfigFamilies()); });
}

}  // namespace

TCssViewerView::TCssViewerView(QWidget *Parent, const TMakeViewer &Make) : TScreenView(Parent) {
  fControls = std::make_unique<TQtFormControlFactory>(viewport(), this);
  LoadSystemFontFamilies();
  // An empty Make, the default argument, gives a plain TViewerCss. A given Make must not return
  // null, since the result is used at once.
  fViewer = Make ? Make(this) : std::make_unique<TViewerCss>(this);
  fViewer->SetControlFactory(fControls.get());
  // An input with LISTS="file": the user's double click opens the chooser, whose pick only fills the field.
  fViewer->FormEvents.ChooseFile = [this](const std::u16string &Folder, std::u16string &Path) {
    const QString F = QFileDialog::getOpenFileName(this, QStringLiteral("Open file"), QString::fromStdU16String(Folder),
                                                   QStringLiteral("*.*"));
    // A cancelled dialog gives an empty name: Path keeps its old value and false tells the viewer
    // that nothing was picked.
    if (F.isEmpty()) return false;
    Path = F.toStdU16String();
    return true;
  };
  SetScreen(fViewer.get());
  // The caret blinks at the desktop's pace: Qt's flash time is a whole cycle.
  fViewer->SetCaretBlinkTime(static_cast<unsigned>(std::max(0, QApplication::cursorFlashTime() / 2)));
  if (!fViewer->forprint) {
    viewport()->grabGesture(Qt::PinchGesture);
    viewport()->grabGesture(Qt::PanGesture);
    grabGesture(Qt::PinchGesture);
    grabGesture(Qt::PanGesture);
  }
  // Focus moving in or out of the viewer's form controls is the viewer's too.
  fFocusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *Now) {
    if (!fViewer) return;
    // Now is null when no widget of the application has the focus, which counts as out.
    const bool In = Now && (Now == this || isAncestorOf(Now));
    if (In != fViewer->ViewerFocused()) fViewer->Perform(In ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int V) {
    // A value the viewer already stands at is dropped, so a bar moved to match the viewer does not
    // scroll it a second time.
    if (V != fViewer->TextUpPos()) fViewer->SetTextUpPos(V);
  });
}

TCssViewerView::~TCssViewerView() {
  // Cut first: deleting the form controls can move the focus, and the watch would then call into a
  // viewer that is going away.
  disconnect(fFocusWatch);
  SetScreen(nullptr);
  fViewer.reset();  // the controls' widgets go with the document, before their factory
}

// The order matters: the old document is cleared before the new one is parsed, and the controls
// are placed last, when the layout is finished and the position is back at the top.
void TCssViewerView::LoadHtml(const std::string &Html) {
  fViewer->fullclear(true);
  fViewer->GetData(Html.data(), static_cast<int>(Html.size()));
  fViewer->ClearRelation();
  fViewer->EndLoad();
  fViewer->SetTextUpPos(0);
  fViewer->PlaceControls();
  viewport()->update();
}

void TCssViewerView::paintEvent(QPaintEvent *Event) {
  const QSize Size = viewport()->size();
  if (BackBufferImage().size() != Size)
    ResizeBackBuffer(Size.width(), Size.height(), 0xFFFFFF);
  else
    BackBuffer()->FillRect({0, 0, Size.width(), Size.height()}, 0xFFFFFF);
  PaintViewer(*BackBuffer());
  TScreenView::paintEvent(Event);
}

void TCssViewerView::wheelEvent(QWheelEvent *Event) {
  // Qt counts 120 for a notch and the division drops the rest: 180 is one notch, 60 is none.
  const int Notches = Event->angleDelta().y() / 120;
  if (Event->modifiers() & Qt::ControlModifier) {
    // One event zooms by one step, however many notches it carries.
    if (Notches != 0) fViewer->Zoom(Notches > 0);
  } else {
    // Qt's delta is negative when the wheel turns towards the user, hence the minus: -120 gives -1
    // notch and ScrollBy(48), down the page.
    fViewer->ScrollBy(-Notches * 3 * 16);  // three lines a notch
  }
  viewport()->update();
  Event->accept();
}

namespace {

// The virtual key code of a Qt key the viewer knows, 0 for another.
int VirtualKey(int QtKey) {
  switch (QtKey) {
    case Qt::Key_C: return 'C';
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    // The 0 keeps a key from CaretKeyDown, yet it still reaches DefaultKeyDown.
    default: return 0;
  }
}

}  // namespace

void TCssViewerView::keyPressEvent(QKeyEvent *Event) {
  const auto Mods = Event->modifiers();
  const bool Ctrl = Mods & Qt::ControlModifier, Shift = Mods & Qt::ShiftModifier, Alt = Mods & Qt::AltModifier;
  const bool Keypad = Mods & Qt::KeypadModifier;
  TViewerCss &V = *fViewer;
  const int Key = VirtualKey(Event->key());
  bool Consumed = false;
  if (Event->key() == Qt::Key_Escape || Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    // The window's default and cancel buttons still hear these keys.
    if (Event->key() == Qt::Key_Escape && !Ctrl && !Shift && !Alt) V.ClearFind();
    viewport()->update();
    TScreenView::keyPressEvent(Event);
    return;
  } else if ((Event->key() == Qt::Key_Plus || Event->key() == Qt::Key_Minus) && Ctrl && Keypad && !Alt && !Shift) {
    // Only the keypad's plus and minus zoom; those of the main block have no virtual key and end
    // in the last branch with 0.
    V.Zoom(Event->key() == Qt::Key_Plus);
    Consumed = true;
  } else if (Key == 'C' || Key == 0x2D) {
    // Copy keys skip the caret step, so they cannot disturb the selection they are about to copy.
    Consumed = V.DefaultKeyDown(Key, Shift, Ctrl, Alt);
  } else {
    // The caret keys move the caret; the key table of the control decides the rest.
    if (V.Caret_on && Key) V.CaretKeyDown(Key, Shift, Ctrl, Alt);
    Consumed = V.DefaultKeyDown(Key, Shift, Ctrl, Alt);
  }
  if (!Consumed) {
    TScreenView::keyPressEvent(Event);
    return;
  }
  viewport()->update();
  Event->accept();
}

bool TCssViewerView::event(QEvent *Event) {
  if (Event->type() == QEvent::Gesture) {
    GestureEvent(static_cast<QGestureEvent *>(Event));
    return true;
  }
  return TScreenView::event(Event);
}

void TCssViewerView::GestureEvent(QGestureEvent *Event) {
  if (auto *Pinch = static_cast<QPinchGesture *>(Event->gesture(Qt::PinchGesture))) {
    if (Pinch->state() == Qt::GestureStarted) fPinchBase = 1;
    const double F = Pinch->totalScaleFactor();
    // The total factor is measured against its value at the last step. From base 1, 1.05 does
    // nothing, 1.15 zooms in and becomes the base, and 1.3 (1.13 times that) zooms in again;
    // falling back to 1.1 zooms out. A factor of 0 taken as the base stops the zooming until the
    // next pinch starts, as the tests for > 0 avoid a division by it.
    if (fPinchBase > 0 && F / fPinchBase >= 1.1) {
      fViewer->Zoom(true);
      fPinchBase = F;
    } else if (fPinchBase > 0 && F / fPinchBase <= 1 / 1.1) {
      fViewer->Zoom(false);
      fPinchBase = F;
    }
    Event->accept(Pinch);
  }
  if (auto *Pan = static_cast<QPanGesture *>(Event->gesture(Qt::PanGesture))) {
    // The delta is the movement since the last pan event, so the steps add up: a finger moving up
    // 30 pixels gives -30 and scrolls down by 30.
    fViewer->ScrollBy(-static_cast<int>(Pan->delta().y()));
    Event->accept(Pan);
  }
  viewport()->update();
}

void TCssViewerView::focusInEvent(QFocusEvent *Event) {
  TScreenView::focusInEvent(Event);
  if (!fViewer->ViewerFocused()) fViewer->Perform(WM_SETFOCUS, 0, 0);
  viewport()->update();
}

void TCssViewerView::focusOutEvent(QFocusEvent *Event) {
  TScreenView::focusOutEvent(Event);
  // The focus stays with the viewer while one of its form controls has it.
  QWidget *Now = QApplication::focusWidget();
  if (Now && Now != this && isAncestorOf(Now)) return;
  if (fViewer->ViewerFocused()) fViewer->Perform(WM_KILLFOCUS, 0, 0);
  viewport()->update();
}

void TCssViewerView::mousePressEvent(QMouseEvent *Event) {
  const QPoint P = Event->position().toPoint();
  if (Event->button() == Qt::LeftButton) {
    // The focus is asked for before the press is passed on, so the viewer can already have it when
    // it handles the click.
    setFocus();
    fViewer->MouseDown(P.x(), P.y(), Event->modifiers() & Qt::ShiftModifier);
    viewport()->update();
  }
}

void TCssViewerView::mouseMoveEvent(QMouseEvent *Event) {
  TScreenView::mouseMoveEvent(Event);
  const QPoint P = Event->position().toPoint();
  // A move event carries no button of its own, so the held buttons are asked: with the left one
  // down it is a drag, otherwise a hover.
  if (Event->buttons() & Qt::LeftButton) {
    fViewer->MouseMove(P.x(), P.y());
    viewport()->update();
  } else {
    fViewer->MouseOver(P.x(), P.y());
  }
}

void TCssViewerView::mouseReleaseEvent(QMouseEvent *Event) {
  const QPoint P = Event->position().toPoint();
  if (Event->button() == Qt::LeftButton)
    fViewer->MouseUp(P.x(), P.y());
  else if (Event->button() == Qt::RightButton)
    fViewer->RightClick();
  viewport()->update();
}

bool TCssViewerView::focusNextPrevChild(bool Next) {
  if (fViewer->FocusCount() > 0 &&
      fViewer->Perform(kMsgFocusEntry, static_cast<WPARAM>(-1), Next ? 1 : -1) == 1) {
    // When no control takes the focus for this stop, the view takes it itself, so that the next
    // Tab comes back here.
    if (!fViewer->FocusControlAt(fViewer->PerimObj)) setFocus(Qt::TabFocusReason);
    viewport()->update();
    return true;
  }
  // No stop is left in this direction: the frame is dropped before Qt moves the focus on, and the
  // next entry starts afresh.
  fViewer->PerimObj = -1;
  return TScreenView::focusNextPrevChild(Next);
}

// Qt sends this event in place of the second press, so the viewer gets DoubleClick without a
// MouseDown before it, and a MouseUp after.
void TCssViewerView::mouseDoubleClickEvent(QMouseEvent *Event) {
  if (Event->button() != Qt::LeftButton) return;
  const QPoint P = Event->position().toPoint();
  fViewer->DoubleClick(P.x(), P.y(), Event->modifiers() & Qt::ShiftModifier);
  viewport()->update();
}

}  // namespace render
