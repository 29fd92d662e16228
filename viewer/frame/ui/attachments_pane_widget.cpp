/*
 * Turns the mouse, focus and menu events of the attachment list into calls on the pane, which does
 * the work. A left press on an item gives the pane's drag state a start point, moves with the
 * button held may turn it into a drag out, and a release ends it. Calls that run pane commands go
 * through RunFrameSlot with Report. FillAttachMenu builds the menu from the pane's state and sends
 * each choice back as a command name with a value.
 */
#include "viewer/frame/ui/attachments_pane_widget.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include "widgets/drag_drop.h"
#include "model/attachments.h"
#include "viewer/frame/ui/slot_guard.h"

TVFAttachListWidget::TVFAttachListWidget(TVFAttachPane &APane, QWidget *Parent) : QListWidget(Parent), fPane(APane) {
  setObjectName(QStringLiteral("lvFiles"));
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  // The drag out is the pane's own.
  setDragEnabled(false);
  connect(this, &QListWidget::itemSelectionChanged, this,
          [this] { RunFrameSlot(Report, [&] { fPane.SelectionChanged(); }); });
}

void TVFAttachListWidget::mousePressEvent(QMouseEvent *Event) {
  // The base goes first, so the selection already reflects this press when a drag begins.
  QListWidget::mousePressEvent(Event);
  const QPoint P = Event->position().toPoint();
  // Only a press on an item can start a drag.
  if (Event->button() == Qt::LeftButton && itemAt(P))
    fPane.Drag.MouseDown(P.x(), P.y(), false);
  else
    fPane.Drag.MouseUp();
}

void TVFAttachListWidget::mouseReleaseEvent(QMouseEvent *Event) {
  fPane.Drag.MouseUp();
  QListWidget::mouseReleaseEvent(Event);
}

void TVFAttachListWidget::mouseMoveEvent(QMouseEvent *Event) {
  const QPoint P = Event->position().toPoint();
  // With a start point set, moves are kept from the base class, which would otherwise extend the
  // selection while the user drags.
  if ((Event->buttons() & Qt::LeftButton) && fPane.Drag.HasStartPoint()) {
    RunFrameSlot(Report, [&] {
      if (fPane.Drag.MouseMove(P.x(), P.y(), true)) {
        // Source lives on the stack, so it is valid only until DragOut returns.
        TDropFileSource Source;
        fPane.DragOut(Source);
      }
    });
    return;
  }
  QListWidget::mouseMoveEvent(Event);
}

void TVFAttachListWidget::mouseDoubleClickEvent(QMouseEvent *Event) {
  // The base handler is not called, so Qt's own doubleClicked and activated signals are not
  // emitted for this list.
  fPane.Drag.MouseDown(-1, -1, true);
  if (itemAt(Event->position().toPoint())) RunFrameSlot(Report, [&] { fPane.DoubleClick(); });
}

void TVFAttachListWidget::focusInEvent(QFocusEvent *Event) {
  QListWidget::focusInEvent(Event);
  RunFrameSlot(Report, [&] { fPane.ListEntered(); });
}

void TVFAttachListWidget::contextMenuEvent(QContextMenuEvent *Event) {
  // An unset DefinedPopup and one that returns nullptr both lead to the pane's own menu. The popup
  // is not deleted here.
  if (QMenu *P = DefinedPopup ? DefinedPopup() : nullptr) {
    P->exec(Event->globalPos());
    return;
  }
  QMenu Menu(this);
  FillAttachMenu(Menu, fPane, fPane.Attachments(), Report);
  Menu.exec(Event->globalPos());
}

namespace {

QString DefaultCaption(TVFAttachCommand Cmd) {
  switch (Cmd) {
    case vfacOpen: return QStringLiteral("Open");
    case vfacSave: return QStringLiteral("Save");
    case vfacResend: return QStringLiteral("Send to");
    default: return QStringLiteral("Print");
  }
}

}  // namespace

void FillAttachMenu(QMenu &Menu, TVFAttachPane &Pane, const std::vector<TAttach *> &Attachments,
                    const std::function<void(const std::u16string &)> &Report) {
  // The actions fire after this function has returned, so Report, Cmd and Value are copied into
  // the slot. Pane is held by reference and must outlive the menu.
  auto Command = [&Pane, Report](const std::u16string &Cmd, const std::u16string &Value) {
    return [&Pane, Report, Cmd, Value] { RunFrameSlot(Report, [&] { Pane.HandleCommand(Cmd, Value); }); };
  };
  auto Add = [&](QMenu &M, const char16_t *Cmd, const QString &Caption, const std::u16string &Value = {}) {
    // A command the pane hides is left out altogether, not shown disabled.
    if (!Pane.MenuVisible(Cmd)) return;
    QAction *A = M.addAction(Caption);
    A->setObjectName(QString::fromStdU16String(Cmd));
    QObject::connect(A, &QAction::triggered, &Menu, Command(Cmd, Value));
  };
  for (std::size_t i = 0; i < Attachments.size(); ++i) {
    // The value is the zero-based position as text: the third attachment sends "2".
    const std::u16string Index = QString::number(static_cast<int>(i)).toStdU16String();
    QMenu *Sub = Menu.addMenu(QString::fromStdU16String(Attachments[i]->GetDisplayNameW()));
    Sub->setObjectName(QStringLiteral("ViewFrameAttachments"));
    // The default command has a name of its own, so its caption can appear twice: with Save as
    // default, "Save" stands here and again below.
    Add(*Sub, u"AttachedObjects", DefaultCaption(Pane.DefaultAttachCommand()), Index);
    Add(*Sub, u"AttachedObjectsOpen", QStringLiteral("Open"), Index);
    Add(*Sub, u"AttachedObjectsSave", QStringLiteral("Save"), Index);
    Add(*Sub, u"AttachedObjectsPrint", QStringLiteral("Print"), Index);
    Add(*Sub, u"AttachedObjectsDelete", QStringLiteral("Delete"), Index);
  }
  if (!Attachments.empty()) Menu.addSeparator();
  Add(Menu, u"SaveAllAttachments", QStringLiteral("Save all"));
  Add(Menu, u"SaveAllAttachmentsTo", QStringLiteral("Save all to..."));
  Add(Menu, u"SaveSelectedAttachmentsTo", QStringLiteral("Save selected to..."));
  Add(Menu, u"DelCurAttachAction", QStringLiteral("Delete"));
  Add(Menu, u"SelectAllAttachments", QStringLiteral("Select all"));
}
