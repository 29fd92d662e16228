#include "msglist/ui/folders_frame.h"

#include <QMouseEvent>
#include <QToolTip>
#include <QVBoxLayout>

#include "widgets/ui/vista_tab_set.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "msglist/foldertree/folder_tree_rows.h"
#include "msglist/ui/folder_tree_dialogs.h"
#include "msglist/ui/folder_tree_drops.h"

TFoldersFrame::TFoldersFrame(QWidget *Parent) : QWidget(Parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pnTreeAligner = new QWidget(this);
  auto *aligner = new QVBoxLayout(pnTreeAligner);
  aligner->setContentsMargins(0, 0, 0, 0);
  fTree = new TXTreeView(pnTreeAligner);
  fTree->setFrameShape(QFrame::NoFrame);
  aligner->addWidget(fTree);
  fTabs = new TMxVistaTabSet(this);
  layout->addWidget(pnTreeAligner, 1);
  layout->addWidget(fTabs);
  fTree->SetNodes(std::make_unique<TXTVNodes>());
  fTree->SetColumns(std::make_unique<TFldTreeColumns>());
  fTree->RightExpandAndGo = true;
  fPane = std::make_unique<TFolderTreePane>(fTree->Core(), fTabs->Core());

  TFolderTreePane &p = *fPane;
  // The column, sort and favourite-set dialogs, and the folder-set tabs of the folder selector.
  AttachFolderTreeDialogs(p, this);
  p.ConfigureSetsDialog = [this](TFolderTreePane *P) { return ConfigureFolderSets(this, P); };
  p.OnRepaint = [this] {
    fTree->Core().RecalcView();
    fTree->viewport()->update();
  };
  p.OnRepaintRow = [this](int Row) {
    const TRect band = fTree->Core().RowBand(Row);
    if (!band.IsEmpty()) fTree->viewport()->update(QRect(band.Left, band.Top, band.Width(), band.Height()));
  };
  p.OnTabsChanged = [this] { TabsChanged(); };
  p.OnHintChanged = [this](const std::u16string &Hint) {
    // The shown hint is replaced at once by the new one.
    QToolTip::hideText();
    fTree->viewport()->setToolTip(
        QString::fromStdU16String(Hint).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
  };
  fTree->OnFocusItem = [this](TXTreeView *, TObject *Data) { fPane->TreeFocusNotice(Data); };
  fTree->OnDblClick = [this](TXTreeView *) { fPane->TreeDblClick(); };
  fTree->OnItemClick = [this](TXTreeView *, std::int32_t Item, TObject *, int Column, int, int, TShiftState,
                              bool &) {
    fPane->TreeItemClick(Item, fTree->Columns().GetIndex(Column));
  };
  fTree->Nodes().OnCollapsed = [this](std::int32_t, TObject *Data) { fPane->TreeCollapsed(Data); };
  // Drops: the tree's own rows, messages of the message lists, files from
  // outside, and rows onto the strip's favourite tabs.
  fDrops = new TFolderTreeDrops(*fTree, *fPane, *fTabs);
  fTree->OnHeaderClick = [this](TXTreeView *, std::int32_t Index, TShiftState, bool &AllowSort) {
    fPane->TreeHeaderClick(Index, AllowSort);
  };
  fTree->Core().OnZoom = [](bool) {};
  fTabs->installEventFilter(this);
  fTree->viewport()->installEventFilter(this);
}

bool TFoldersFrame::eventFilter(QObject *Watched, QEvent *E) {
  // A right click selects the tab under the mouse first, so that the strip's popup acts on it.
  if (Watched == fTabs && E->type() == QEvent::MouseButtonPress) {
    auto *m = static_cast<QMouseEvent *>(E);
    if (m->button() == Qt::RightButton) {
      const QPoint p = m->position().toPoint();
      const int tab = fTabs->Core().TabAtPoint(TMxPoint{p.x(), p.y()});
      if (tab >= 0 && tab != fTabs->Core().TabIndex()) {
        fTabs->Core().SetTabIndex(tab);
        TabsChanged();
      }
    }
  }
  // A right click on the header opens the column setup.
  if (Watched == fTree->viewport() && E->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent *>(E)->button() == Qt::RightButton) {
    const QPoint p = static_cast<QMouseEvent *>(E)->position().toPoint();
    int rowOffset, row, colOffset, col;
    fTree->Core().ItemAtPos(p.x(), p.y(), rowOffset, row, colOffset, col);
    if (row == xthHeaderRow) {
      fPane->TreeHeaderRightClick();
      return true;
    }
  }
  // The hint follows the folder under the mouse (none over accounts and empty space).
  if (Watched == fTree->viewport() && E->type() == QEvent::MouseMove) {
    const QPoint p = static_cast<QMouseEvent *>(E)->position().toPoint();
    fPane->TreeMouseMove(fTree->Core().ItemAtPos(p.x(), p.y()));
  }
  return QWidget::eventFilter(Watched, E);
}

TFoldersFrame::~TFoldersFrame() {
  delete fDrops;
  fDrops = nullptr;
  fTree->OnFocusItem = nullptr;
  fTree->Nodes().OnCollapsed = nullptr;
  fPane.reset();
}

void TFoldersFrame::showEvent(QShowEvent *E) {
  QWidget::showEvent(E);
  if (!fCreated) fPane->WindowCreated();
  fCreated = true;
}

void TFoldersFrame::ForceFocus(TObject *O) {
  PostMessage(fPane->Handle(), fldmsg::ForceFocus, 0, reinterpret_cast<LPARAM>(O));
}

void TFoldersFrame::TabsChanged() {
  fTabs->setVisible(fPane->ShowTabs());
  fTabs->Core().Width = fTabs->width();
  fTabs->Core().UpdateLayout();
  fTabs->update();
}
