/*
 * Passes drags over the folder tree and its tab strip to the pane's rules, after telling the
 * tree's own rows, messages of a list in this process and files apart. The constructor hooks the
 * tree and its drop target; each stage of a drag stores the key state in fShift, which CtrlDown
 * reads when the drag is judged or dropped. A drop on the tree is judged by DragOver once more
 * before Drop acts on it. The strip is served by the event filter and takes tree rows only.
 * Exceptions thrown while a drag is judged or dropped are logged.
 */
#include "msglist/ui/folder_tree_drops.h"

#include <QDragMoveEvent>
#include <QDropEvent>

#include "config/input_history.h"
#include "foundation/report_except.h"
#include "widgets/drag_drop.h"
#include "widgets/ui/drag_drop_qt.h"
#include "widgets/ui/vista_tab_set.h"
#include "model/account.h"
#include "model/folder.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "widgets/treeview/xtview_file_target.h"
#include "msglist/foldertree/folder_drops.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "msglist/list/xt_messages.h"
#include "msglist/model/ml_drag_drop.h"
#include "msglist/pane/msglist_actions.h"
#include "msglist/pane/msglist_pane.h"

namespace {

// The component a drag of this process names, nullptr for any other drag.
TObject *ComponentOf(IDragData *Data) {
  if (!Data) return nullptr;
  std::uint32_t pid = 0;
  TObject *c = GetDataComponent(*Data, pid);
  // The component is a pointer, which means something only in the process that wrote it, so
  // another process's value is discarded before anyone casts it.
  return pid == CurrentProcessID() ? c : nullptr;
}

// Gives nullptr for a drag over no row (Node 0 or less) and for a row that is not a
// TFolderTreeItem, so callers need only one check.
TObject *RowObject(TFolderTreePane &P, std::int32_t Node) {
  auto *row = Node > 0 ? dynamic_cast<TFolderTreeItem *>(P.Nodes().GetData(Node)) : nullptr;
  return row ? row->DataObject() : nullptr;
}

}  // namespace

TFolderTreeDrops::TFolderTreeDrops(TXTreeView &Tree, TFolderTreePane &Pane, TMxVistaTabSet &Tabs)
    : QObject(&Tree), fTree(Tree), fPane(Pane), fTabs(Tabs), fRowSource(std::make_unique<TDropSource>()) {
  CtrlDown = [this] { return (fShift & kDragCtrl) != 0; };
  TXTViewFileTarget *target = fTree.FileTarget();
  // The key state of every stage, for the Ctrl of the drop.
  auto keep = [this](TDropTarget *, unsigned Shift, TDragPoint, std::uint32_t &) { fShift = Shift; };
  target->OnEnter = keep;
  target->OnDragOver = keep;
  // The drop records its keys too, so a Ctrl pressed or released after the last move still counts.
  target->OnDrop = keep;
  // Messages and rows show a move, or a copy with Ctrl; files a copy.
  target->OnGetDropEffectEx = [this, target](TObject *, unsigned Shift, std::uint32_t &Effect) {
    // For tree rows and list messages Ctrl gives a copy and no Ctrl a move. For any other drag
    // Effect keeps the value it came with.
    if (target->IsFromView() || dynamic_cast<IMsgListSelectionSource *>(DragComponent()))
      Effect = (Shift & kDragCtrl) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  };
  fTree.OnFileDragOver = [this](TXTreeView *, TObject *Source, std::int32_t Target) {
    try {
      return DragOver(Source, Target);
    } catch (const std::exception &e) {
      WriteExLog(u"FolderTreeDrops", u"DragOver", &e);
      // A rule that throws refuses the drag instead of letting the exception travel up into event
      // handling.
      return false;
    }
  };
  fTree.OnFileDragDrop = [this](TXTreeView *, TObject *Source, std::int32_t Target) {
    try {
      // Asked again because the keys or the row may have changed since the last move.
      if (DragOver(Source, Target)) Drop(Source, Target);
    } catch (const std::exception &e) {
      WriteExLog(u"FolderTreeDrops", u"Drop", &e);
    }
  };
  // The tree's own rows are dragged as this process's data naming the tree.
  fRowSource->Dragtypes = DragTypeBit(dtCopy) | DragTypeBit(dtMove);
  fTree.AutoDrag = true;
  fTree.OnStartDrag = [this](TXTreeView *) -> QMimeData * {
    // Needs a selected node and an active tab that allows dragging. The drag runs through
    // fRowSource, so nullptr is returned in either case and the tree gets no data to start a drag
    // of its own.
    if (fPane.Nodes().SelectedItem() > 0 && fPane.ActiveTab() && fPane.ActiveTab()->CanDrag()) {
      fRowSource->SetDataComponent(&fTree.DragComponent());
      fRowSource->Execute();
    }
    return nullptr;
  };
  fTabs.setAcceptDrops(true);
  fTabs.installEventFilter(this);
}

TFolderTreeDrops::~TFolderTreeDrops() {
  fTree.OnFileDragOver = nullptr;
  fTree.OnFileDragDrop = nullptr;
  fTree.OnStartDrag = nullptr;
}

TObject *TFolderTreeDrops::DragComponent() { return ComponentOf(fTree.FileTarget()->DataObject()); }

std::vector<TMailMessage *> TFolderTreeDrops::DraggedMessages(TObject *Source) {
  auto *list = dynamic_cast<IMsgListSelectionSource *>(Source);
  return list ? list->GetSelectedMessages() : std::vector<TMailMessage *>();
}

bool TFolderTreeDrops::DragOver(TObject *Source, std::int32_t Target) {
  if (Source == &fTree.DragComponent()) return fPane.TreeRowDragOver(Target, CtrlDown());
  // A drag that comes in through the drop target has that target as its Source; any other non-null
  // Source counts as the tree's own list.
  const bool fromOwnList = Source && !dynamic_cast<TXTViewFileTarget *>(Source);
  if (!fromOwnList) {
    // For messages Source is only the drop target, so the list they come from is read from the
    // dragged data.
    if (TObject *list = DragComponent(); dynamic_cast<IMsgListSelectionSource *>(list))
      return CanDropMessages(RowObject(fPane, Target), DraggedMessages(list));
  }
  return fPane.TreeFilesDragOver(fromOwnList);
}

// Runs only after DragOver has agreed, and tests the sources in the same order; what is neither a
// tree row nor a message list is dropped as files.
void TFolderTreeDrops::Drop(TObject *Source, std::int32_t Target) {
  if (Source == &fTree.DragComponent()) {
    fPane.TreeRowDropped(Target, CtrlDown());
    return;
  }
  if (TObject *list = DragComponent(); dynamic_cast<IMsgListSelectionSource *>(list)) {
    DropMessages(list, Target);
    return;
  }
  fPane.TreeFilesDropped(fTree.FileTarget()->fFiles, Target);
}

void TFolderTreeDrops::DropMessages(TObject *Source, std::int32_t Target) {
  // No destination, as for a row that cannot take these messages, means nothing is copied or
  // moved.
  TMailFolder *dest = MessageDropDestination(RowObject(fPane, Target), DraggedMessages(Source));
  if (!dest) return;
  for (TMsgListPane *P : TMsgListPane::AllFrames()) {
    // Finds the pane that owns the dragged list by comparing addresses as TObject, the type Source
    // has. The first match does the work and ends the search.
    if (!P || static_cast<TObject *>(&P->Messages()) != Source) continue;
    if (TUser *U = P->CurUser())
      if (TInputHistory *H = U->History()) H->Add(u"Folder History", dest->FullUserNameSearchable());
    CopyMessages(*P, MessageDropMoves(CtrlDown()), dest, nullptr);
    return;
  }
}

bool TFolderTreeDrops::eventFilter(QObject *Watched, QEvent *E) {
  if (Watched != &fTabs) return QObject::eventFilter(Watched, E);
  const QEvent::Type t = E->type();
  // The hot tab is the one a drop is offered on, none once the drag left.
  auto hot = [this](TMxPoint P) {
    fTabs.Core().MouseMove(P);
    fTabs.update();
  };
  if (t == QEvent::DragLeave) {
    // A point far outside every tab, which leaves no tab hot.
    hot(TMxPoint{-1000, -1000});
    return QObject::eventFilter(Watched, E);
  }
  if (t != QEvent::DragEnter && t != QEvent::DragMove && t != QEvent::Drop) return QObject::eventFilter(Watched, E);
  // Qt's enter and move events both derive from QDropEvent, so this cast holds for all three types
  // let through above.
  auto *d = static_cast<QDropEvent *>(E);
  TQtDragData data(d->mimeData());
  // Only rows of this tree drop on the strip.
  if (ComponentOf(&data) != &fTree.DragComponent()) {
    d->ignore();
    return true;
  }
  const QPoint p = d->position().toPoint();
  const TMxPoint at{p.x(), p.y()};
  const int tab = fTabs.Core().TabAtPoint(at);
  // Stays false if the pane throws, so the event is then ignored.
  bool accepted = false;
  try {
    accepted = t == QEvent::Drop ? fPane.TreeRowDroppedOnTab(tab) : fPane.TreeRowOverTab(tab);
  } catch (const std::exception &e) {
    WriteExLog(u"FolderTreeDrops", u"Tabs", &e);
  }
  if (accepted)
    d->acceptProposedAction();
  else
    d->ignore();
  // The tab stays hot only while an accepted drag hovers over it; a refusal or the drop itself
  // clears it.
  hot(accepted && t != QEvent::Drop ? at : TMxPoint{-1000, -1000});
  // The event is fully answered here, so the strip's own handlers do not see it.
  return true;
}
