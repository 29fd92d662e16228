/*
 * Translates the Qt input of a message list frame into calls on its list pane. Key presses on the
 * list and the viewer, and mouse events on the list's viewport, arrive through one event filter;
 * clicks on items and links, X buttons and drags arrive through callbacks set on the tree view.
 * Both ways turn Qt keys and modifiers into the pane's own codes, find the message behind a tree
 * node and call the pane's functions inside a guard that logs exceptions. The constructor connects
 * all this and the destructor takes it off again, so the frame, its view and its viewer have to
 * outlive the object.
 */
#include "msglist/ui/msglist_input_ui.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <exception>

#include "foundation/report_except.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/list/ml_columns.h"
#include "msglist/model/ml_items.h"
#include "msglist/pane/msglist_mouse.h"
#include "msglist/pane/msglist_navigation.h"
#include "msglist/ui/message_list_frame.h"

namespace {

// Node data that is no message item, such as a group row's, or no data at all gives null. Callers
// use this to tell messages from other rows.
TMailMessage *MessageOf(TObject *Data) {
  auto *Item = dynamic_cast<TMsgListItem *>(Data);
  return Item ? Item->GetMessage() : nullptr;
}

// What the key handling needs to know of the focused control.
TNavFocus FocusInfo() {
  // With no focused widget the defaults are returned.
  TNavFocus F;
  QWidget *W = QApplication::focusWidget();
  if (!W) return F;
  auto *TE = qobject_cast<QTextEdit *>(W);
  auto *PE = qobject_cast<QPlainTextEdit *>(W);
  // Read-only text views do not count as edit controls, so reading keys can still work there. A
  // widget whose name begins with two underscores counts as one whatever its class.
  F.EditControl = qobject_cast<QLineEdit *>(W) || qobject_cast<QComboBox *>(W) || (TE && !TE->isReadOnly()) ||
                  (PE && !PE->isReadOnly()) || W->objectName().startsWith(QStringLiteral("__"));
  if (QWidget *Parent = W->parentWidget()) F.ParentName = Parent->objectName().toStdU16String();
  return F;
}

// Runs a handler of the list's events; a failure is logged, never thrown into Qt.
template <class F>
void Guarded(const char16_t *Place, F &&Fn) {
  // Results are passed through captured variables, so after an exception the caller goes on with
  // the value set before the call, mostly false for "not handled".
  try {
    Fn();
  } catch (const std::exception &e) {
    WriteExLog(u"MsgListInput", Place, &e);
  }
}

}  // namespace

// Qt reports Shift+Tab as a key of its own, Backtab. It maps to Tab here, and the Shift travels
// separately in the shift state.
std::uint16_t NavKeyOfQtKey(int QtKey) {
  switch (QtKey) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return navkey::Tab;
    case Qt::Key_Escape: return navkey::Escape;
    case Qt::Key_Space: return navkey::Space;
    case Qt::Key_PageUp: return navkey::PageUp;
    case Qt::Key_PageDown: return navkey::PageDown;
    case Qt::Key_Left: return navkey::Left;
    case Qt::Key_Up: return navkey::Up;
    case Qt::Key_Right: return navkey::Right;
    case Qt::Key_Down: return navkey::Down;
    case Qt::Key_Insert: return navkey::Insert;
    case Qt::Key_C: return navkey::C;
    default: return 0;
  }
}

// The pane's own keys are tried first, then three ranges by their distance from the first key: F5
// is 4 past F1, so 0x70 + 4 = 0x74, and 7 gives 0x37.
std::uint16_t VirtualKeyOfQtKey(int QtKey) {
  if (const std::uint16_t K = NavKeyOfQtKey(QtKey)) return K;
  if (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) return static_cast<std::uint16_t>(0x41 + (QtKey - Qt::Key_A));
  if (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9) return static_cast<std::uint16_t>(0x30 + (QtKey - Qt::Key_0));
  if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F24) return static_cast<std::uint16_t>(0x70 + (QtKey - Qt::Key_F1));
  return 0;
}

int AppCommandOfQtKey(int QtKey) {
  switch (QtKey) {
    case Qt::Key_Back: return appcmd::BrowserBack;
    case Qt::Key_Forward: return appcmd::BrowserForward;
    case Qt::Key_Search: return appcmd::BrowserSearch;
    case Qt::Key_LaunchMail: return appcmd::LaunchMail;
    case Qt::Key_Find: return appcmd::Find;
    case Qt::Key_New: return appcmd::New;
    case Qt::Key_Open: return appcmd::Open;
    case Qt::Key_Save: return appcmd::Save;
    case Qt::Key_Print: return appcmd::Print;
    case Qt::Key_Reply: return appcmd::ReplyToMail;
    case Qt::Key_MailForward: return appcmd::ForwardMail;
    case Qt::Key_Send: return appcmd::SendMail;
    default: return 0;
  }
}

// Just Shift, Ctrl and Alt are carried over. Other Qt modifiers, such as the keypad one, are
// dropped, so they cannot upset an exact comparison with ssAlt.
TShiftState ShiftOfQtModifiers(Qt::KeyboardModifiers M) {
  TShiftState S = 0;
  if (M & Qt::ShiftModifier) S |= ssShift;
  if (M & Qt::ControlModifier) S |= ssCtrl;
  if (M & Qt::AltModifier) S |= ssAlt;
  return S;
}

TMsgListInput::TMsgListInput(TMessageListFrame &AFrame) : QObject(&AFrame), fFrame(AFrame) {
  TXTreeView &X = fFrame.XMLV();
  TMsgListPane &P = fFrame.Pane();
  // Keys arrive at the tree view itself but mouse events at its viewport, so both need the filter.
  X.installEventFilter(this);
  X.viewport()->installEventFilter(this);
  fFrame.Viewer().installEventFilter(this);
  X.OnXButtonDown = [&P](TXTreeView *, int XButton, bool &Stop) {
    Guarded(u"XButton", [&] { Stop = PerformXButton(P, XButton); });
  };
  X.OnLinkClick = [&P](TXTreeView *, TShiftState Shift, const std::u16string &Link) {
    Guarded(u"LinkClick", [&] { XMLVLinkClick(P, Shift, Link); });
  };
  TMsgListColumns *Columns = &fFrame.Columns();
  X.OnItemClick = [&P, Columns](TXTreeView *, std::int32_t Item, TObject *Data, int Column, int ColumnOffset,
                                int RowOffset, TShiftState Shift, bool &AllowProcess) {
    Guarded(u"ItemClick", [&] {
      // The combined column holds several parts, so the offsets decide which one was hit. For
      // other columns the part is 0.
      const int Cell = Column == mlcol::Combined ? Columns->GetCellItem(Item, Column, ColumnOffset, RowOffset) : 0;
      // AllowProcess is only ever turned off here; a click the pane does not use leaves the view's
      // own handling as it was.
      if (XMLVItemClick(P, MessageOf(Data), Column, Cell, Shift)) AllowProcess = false;
    });
  };
  X.OnDblClick = [&P, Columns](TXTreeView *V) {
    Guarded(u"DblClick", [&] {
      // The callback brings no position, so the cursor's current one is mapped to the viewport to
      // find the row and cell.
      const QPoint At = V->viewport()->mapFromGlobal(QCursor::pos());
      int RowOffset = 0, Row = 0, ColOffset = 0, Col = 0;
      const std::int32_t Node = V->Core().ItemAtPos(At.x(), At.y(), RowOffset, Row, ColOffset, Col);
      if (Node <= 0) return;
      TMailMessage *M = MessageOf(V->Nodes().GetData(Node));
      if (!M) {
        // A group row expands or collapses.
        V->Nodes().SetExpanded(Node, !V->Nodes().GetExpanded(Node));
        return;
      }
      const int Cell = Col == mlcol::Combined ? Columns->GetCellItem(Node, Col, ColOffset, RowOffset) : 0;
      XMLVDblClick(P, M, Col, Cell);
    });
  };
  auto TargetMessage = [](TXTreeView *V, std::int32_t Target) {
    // A target of zero or less is no row and is passed on as null, leaving the decision to the
    // re-thread functions.
    return Target > 0 ? MessageOf(V->Nodes().GetData(Target)) : nullptr;
  };
  X.OnDragOver = [&P, TargetMessage](TXTreeView *V, const QMimeData *, std::int32_t Target) {
    bool Ok = false;
    Guarded(u"DragOver", [&] {
      Ok = RethreadDragOver(P, TargetMessage(V, Target), ShiftOfQtModifiers(QApplication::keyboardModifiers()));
    });
    return Ok;
  };
  X.OnDragDrop = [&P, TargetMessage](TXTreeView *V, const QMimeData *, std::int32_t Target) {
    Guarded(u"DragDrop", [&] {
      RethreadDragDrop(P, TargetMessage(V, Target), ShiftOfQtModifiers(QApplication::keyboardModifiers()));
    });
  };
}

TMsgListInput::~TMsgListInput() {
  // The callbacks hold references to the pane and the columns, so they are cleared along with the
  // filters. The view and the viewer are reached through the frame and must still exist at this
  // point.
  TXTreeView &X = fFrame.XMLV();
  X.removeEventFilter(this);
  X.viewport()->removeEventFilter(this);
  fFrame.Viewer().removeEventFilter(this);
  X.OnXButtonDown = nullptr;
  X.OnLinkClick = nullptr;
  X.OnItemClick = nullptr;
  X.OnDblClick = nullptr;
  X.OnDragOver = nullptr;
  X.OnDragDrop = nullptr;
}

bool TMsgListInput::KeyPressed(QKeyEvent *E, bool FromList) {
  TMsgListPane &P = fFrame.Pane();
  const TShiftState Shift = ShiftOfQtModifiers(E->modifiers());
  bool Swallowed = false;
  Guarded(u"KeyPressed", [&] {
    // Mail and browser keys are settled first and go no further, whether or not the pane took
    // them.
    if (const int Cmd = AppCommandOfQtKey(E->key())) {
      Swallowed = HandleAppCommand(P, Cmd, Shift);
      return;
    }
    // Other keys still reach the filter shortcuts.
    std::uint16_t Key = VirtualKeyOfQtKey(E->key());
    // A key without a code is left unswallowed and goes on to the widget.
    if (!Key) return;
    // The handlers take Key by reference and set it to 0 once they have used it. A key the list
    // has used therefore skips the form's handling, and the final test for 0 tells that it was
    // swallowed.
    if (FromList) ListOrFoldersKeyDown(P, true, Key, Shift);
    if (Key) FormKeyDown(P, Key, Shift, FocusInfo());
    Swallowed = Key == 0;
  });
  return Swallowed;
}

bool TMsgListInput::eventFilter(QObject *Watched, QEvent *E) {
  TXTreeView &X = fFrame.XMLV();
  // Returning true keeps the event from the widget. A key the pane does not swallow falls through
  // and gets the widget's normal handling.
  if (E->type() == QEvent::KeyPress && (Watched == &X || Watched == &fFrame.Viewer()))
    if (KeyPressed(static_cast<QKeyEvent *>(E), Watched == &X)) return true;
  if (E->type() == QEvent::MouseButtonPress && Watched == X.viewport()) {
    auto *ME = static_cast<QMouseEvent *>(E);
    TMsgListPane &P = fFrame.Pane();
    const QPoint At = ME->position().toPoint();
    {
      int RowOffset = 0, Row = 0, ColOffset = 0, Col = 0;
      const std::int32_t Node = X.Core().ItemAtPos(At.x(), At.y(), RowOffset, Row, ColOffset, Col);
      bool Opened = false;
      Guarded(u"MouseDown", [&] {
        Opened = XMLVMouseDown(P, ShiftOfQtModifiers(ME->modifiers()), At.x(), At.y(), Node, Col,
                               ME->button() == Qt::RightButton);
      });
      // Once a popup has opened, the press must not reach the view as well.
      if (Opened) return true;
    }
    // Alt alone with the left button: the clicked cell's quick filter.
    if (ME->button() == Qt::LeftButton && P.TestClickShift == ssAlt) {
      bool Made = false;
      Guarded(u"AltClick", [&] {
        int RowOffset = 0, Row = 0, ColOffset = 0, Col = 0;
        const std::int32_t Node = X.Core().ItemAtPos(At.x(), At.y(), RowOffset, Row, ColOffset, Col);
        TMailMessage *M = Node > 0 ? MessageOf(X.Nodes().GetData(Node)) : nullptr;
        // A header, empty space or group row has no message to filter by, so the press goes on to
        // the view.
        if (!M) return;
        const int Cell =
            Col == mlcol::Combined ? fFrame.Columns().GetCellItem(Node, Col, ColOffset, RowOffset) : 0;
        Made = AltClickQuickFilter(P, M, Col, Cell);
      });
      if (Made) return true;
    }
  }
  // The header has a popup of its own (opened as the button went down): the
  // list's popup does not open there.
  if (E->type() == QEvent::ContextMenu && Watched == X.viewport()) {
    auto *CE = static_cast<QContextMenuEvent *>(E);
    int RowOffset = 0, Row = 0, ColOffset = 0, Col = 0;
    if (X.Core().ItemAtPos(CE->pos().x(), CE->pos().y(), RowOffset, Row, ColOffset, Col) == xthHeaderRow) return true;
  }
  if (E->type() == QEvent::MouseButtonRelease && Watched == X.viewport()) {
    auto *ME = static_cast<QMouseEvent *>(E);
    const QPoint At = ME->position().toPoint();
    // The release is reported to the pane but not held back, so the view can finish what it began
    // on the press.
    Guarded(u"MouseUp", [&] {
      int RowOffset = 0, Row = 0, ColOffset = 0, Col = 0;
      const std::int32_t Node = X.Core().ItemAtPos(At.x(), At.y(), RowOffset, Row, ColOffset, Col);
      XMLVMouseUp(fFrame.Pane(), ME->button() == Qt::LeftButton, ShiftOfQtModifiers(ME->modifiers()), Node, Col);
    });
  }
  return QObject::eventFilter(Watched, E);
}
