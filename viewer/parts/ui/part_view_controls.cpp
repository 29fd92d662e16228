/*
 * Gives the part viewers their controls as Qt widgets. The panel makes each control hidden inside
 * its own layout and hands it over, and the viewer loads and shows it later. Key presses in the
 * HTML view are turned into virtual-key codes and shift bits for OnKeyDown, and a context menu
 * request opens the frame's menu or, without one, goes on to the base widget.
 */
#include "viewer/parts/ui/part_view_controls.h"
#include "viewer/parts/ui/picture_view_box.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The virtual-key code the viewers know of a Qt key; 0 for the others.
int ViewerKey(int Key) {
  switch (Key) {
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own. Both map to VK_TAB, and ShiftOf puts the shift bit
    // back.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    default: return 0;
  }
}

// The states add up as bits: Ctrl+Shift gives 4 | 1 = 5.
std::uint16_t ShiftOf(const QKeyEvent &E) {
  std::uint16_t S = 0;
  if (E.modifiers() & Qt::ShiftModifier || E.key() == Qt::Key_Backtab) S |= kShiftKey;
  if (E.modifiers() & Qt::AltModifier) S |= kAltKey;
  if (E.modifiers() & Qt::ControlModifier) S |= kCtrlKey;
  return S;
}

// False means no menu was opened, either because none was set or because its QMenu is gone, and
// the caller then falls back to its base class.
bool ShowPopup(TQtViewPopup *Popup, QContextMenuEvent *Event) {
  if (!Popup || !Popup->Menu()) return false;
  Popup->Menu()->popup(Event->globalPos());
  Event->accept();
  return true;
}

}  // namespace

// ------------------------------------------------------------ TMsgHtmlView

TMsgHtmlView::TMsgHtmlView(QWidget *Parent)
    : TCssViewerView(Parent, [](render::TScreenWindow *W) { return std::make_unique<TMsgViewerCss>(W); }) {
  setFocusPolicy(Qt::StrongFocus);
}

// The cast holds because the constructor's factory makes a TMsgViewerCss.
TMsgViewerCss &TMsgHtmlView::Viewer() { return static_cast<TMsgViewerCss &>(TCssViewerView::Viewer()); }

void TMsgHtmlView::SetHint(const std::u16string &Hint) {
  setToolTip(QString::fromStdU16String(Hint));
  // Clearing the text does not close a tip already on screen.
  if (Hint.empty()) QToolTip::hideText();
}

std::u16string TMsgHtmlView::Hint() const { return toolTip().toStdU16String(); }

void TMsgHtmlView::PaintViewer(TCanvas &C) { Viewer().PaintWithPictures(C); }

void TMsgHtmlView::keyPressEvent(QKeyEvent *Event) {
  int Key = ViewerKey(Event->key());
  // Tab belongs to the viewer's handler alone: it moves among the links
  // and at either end out of the view.
  if (Key == VK_TAB) {
    if (OnKeyDown) OnKeyDown(Key, ShiftOf(*Event));
    if (Key == 0) {
      viewport()->update();
      Event->accept();
      return;
    }
  }
  TCssViewerView::keyPressEvent(Event);
  // Keys that ViewerKey maps to 0 stay with the base class; the handler does not see them.
  if (Key && OnKeyDown) {
    OnKeyDown(Key, ShiftOf(*Event));
    if (Key == 0) Event->accept();
  }
}

void TMsgHtmlView::contextMenuEvent(QContextMenuEvent *Event) {
  if (!ShowPopup(fPopup, Event)) TCssViewerView::contextMenuEvent(Event);
}

// ------------------------------------------------------------ TPlainTextView

void TPlainTextView::contextMenuEvent(QContextMenuEvent *Event) {
  if (!ShowPopup(fPopup, Event)) TDizezAdWidget::contextMenuEvent(Event);
}

// ------------------------------------------------------------ TQtViewPanel

TQtViewPanel::TQtViewPanel(QWidget *Parent) : QWidget(Parent) {
  auto *L = new QVBoxLayout(this);
  L->setContentsMargins(0, 0, 0, 0);
  L->setSpacing(0);
}

std::unique_ptr<THtmlViewControl> TQtViewPanel::MakeHtmlControl() {
  // The widget belongs to both its Qt parent and the returned pointer. Freed through the pointer
  // first, it leaves the parent's child list; a panel destroyed first would delete it while the
  // pointer still owns it.
  auto C = std::make_unique<TMsgHtmlView>(this);
  // A hidden widget takes no room in the layout, so the control that is shown gets the whole
  // panel.
  C->hide();
  layout()->addWidget(C.get());
  return C;
}

std::unique_ptr<TTextViewControl> TQtViewPanel::MakeTextControl() {
  auto C = std::make_unique<TPlainTextView>(this);
  C->hide();
  layout()->addWidget(C.get());
  return C;
}

std::unique_ptr<TPictureViewControl> TQtViewPanel::MakePictureControl() {
  auto C = std::make_unique<TPictureViewBox>(this);
  C->hide();
  layout()->addWidget(C.get());
  return C;
}
