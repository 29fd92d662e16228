#pragma once
// The tree/list control as a widget: a scroll area whose viewport shows the
// rows of its core (widgets/treeview/xtv_view_core.h), painted on the canvas,
// with the basic keyboard and mouse selection, expansion, check boxes and
// header sorting.

#include <QAbstractScrollArea>
#include <QImage>

#include <QPoint>

#include <functional>

#include "widgets/treeview/text_width_cache.h"
#include "widgets/treeview/xt_accessibility.h"
#include "widgets/treeview/xtv_view_core.h"
#include "widgets/treeview/xtview_file_target.h"
#include "platform/message_loop.h"

class QMimeData;
class TXTreeViewDropControl;

class TXTreeView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TXTreeView(QWidget *Parent = nullptr);
  ~TXTreeView() override;

  TXTreeViewCore &Core() { return *fCore; }
  TXTVNodes &Nodes() { return *fCore->Nodes(); }
  TXTVColumns &Columns() { return *fCore->Columns(); }
  // Replaces the node store or the column set and binds it to the control.
  void SetNodes(std::unique_ptr<TXTVNodes> ANodes);
  void SetColumns(std::unique_ptr<TXTVColumns> AColumns);

  // Right on a collapsed node expands it and moves down; on a leaf moves down.
  bool RightExpandAndGo = false;
  // A click on the text of a row that was not focused before counts as an item click too.
  bool AllowUnselectedClicking = false;
  // A mouse drag over a cell's text starts a drag of the selection (also
  // without AutoDrag while Alt is held, with xtoAltDrag): the node store's
  // StartDrag first, and when it does not take the drag, a drag of the data
  // that OnStartDrag hands over (none: no drag). OnEndDrag tells its outcome.
  bool AutoDrag = false;
  std::function<QMimeData *(TXTreeView *Sender)> OnStartDrag;
  std::function<void(TXTreeView *Sender, Qt::DropAction Action)> OnEndDrag;
  // Check marks of a node: Mode 0 unticks, 1 ticks, any other value toggles,
  // through the node store's check events. With exactly one of Ctrl and the
  // option xtoCheckChildren the whole branch takes the opposite of the node's
  // mark instead, without check events. OnClickCheck follows both.
  void CheckItem(std::int32_t Node, int Mode, TShiftState Shift);
  std::function<void(TXTreeView *Sender, std::int32_t Node)> OnClickCheck;
  // A link of a cell (the column set's CanHaveLinks and GetLinkAt) pressed
  // and released on the same text.
  std::function<void(TXTreeView *Sender, TShiftState Shift, const std::u16string &Link)> OnLinkClick;
  // The focused row settled: fired 50 ms after the last change of the focus
  // with the focused node's data when it is selected (else null).
  std::function<void(TXTreeView *Sender, TObject *Data)> OnFocusItem;
  // A click completed on a cell (press and release on the same node and column).
  std::function<void(TXTreeView *Sender, std::int32_t Item, TObject *Data, int Column, int ColumnOffset,
                     int RowOffset, TShiftState Shift, bool &AllowProcess)>
      OnItemClick;
  // The hot cell under the pointer may be changed by the owner.
  std::function<void(TXTreeView *Sender, TShiftState Shift, std::int32_t Node, TObject *Data, int Index,
                     bool &HotTrack)>
      OnHover;
  // The fourth and fifth mouse buttons (XButton 1 or 2); a press or release
  // not stopped by the handler travels on to the parent widgets.
  std::function<void(TXTreeView *Sender, int XButton, bool &StopProcessing)> OnXButtonDown, OnXButtonUp,
      OnXButtonDblClk;
  // Timers of the owner: 27 runs the column set's ColumnsChanged once, 120 the
  // node store's ControlTopRowSpecial once. Starting one stops the focus notice.
  void StartTimer(WPARAM ID, std::uint32_t Interval);
  void StopTimer(WPARAM ID);
  // In-place editing: the column set's editor for a cell, opened on it (with
  // the focus when Focus); HideEditor stores its text unless Cancel.
  void EditItem(std::int32_t Node, int Column, bool Focus);
  void HideEditor(bool Cancel);
  // Stores the editor's text when it was changed.
  void SaveEditorData();
  // Discards the editor's item and reopens it on the focused node in its
  // column, with the focus when the control or the editor had it.
  void RefreshEditor();
  // Reopens the editor on the focused node without the focus and cancels a
  // pending return of the focus to it; the focus notice is not sent.
  void CancelEditorFocus(int Column);
  TXTInplaceEditor *Editor() const { return fEditor; }
  std::function<void(TXTreeView *Sender)> OnShowEditor;
  // A drag moves over the control: true accepts it (no handler: refused).
  std::function<bool(TXTreeView *Sender, const QMimeData *Data, std::int32_t Target)> OnDragOver;
  std::function<void(TXTreeView *Sender, const QMimeData *Data, std::int32_t Target)> OnDragDrop;
  // The control's drop target of files from outside and of rows of other
  // lists of this process, made on first use and bound to the viewport; it
  // takes the viewport's drags from then on. Its drags are answered by
  // OnFileDragOver and OnFileDragDrop with Source the dragging list's
  // component (DragComponent) or the target itself; the dropped files are
  // the target's fFiles.
  TXTViewFileTarget *FileTarget();
  std::function<bool(TXTreeView *Sender, TObject *Source, std::int32_t Target)> OnFileDragOver;
  std::function<void(TXTreeView *Sender, TObject *Source, std::int32_t Target)> OnFileDragDrop;
  // The component this list names in the drags of its rows (TDropSource::SetDataComponent).
  TXTViewDragComponent &DragComponent() { return fDragComponent; }
  // A header section was clicked; AllowSort comes in as the option to sort by header clicks.
  std::function<void(TXTreeView *Sender, std::int32_t Index, TShiftState Shift, bool &AllowSort)> OnHeaderClick;
  // A double click on a node's text or image that the column set's CanDoubleClick allows.
  std::function<void(TXTreeView *Sender)> OnDblClick;
  // The control's accessibility object, made on first use; the platform's
  // accessibility reaches it through xtree_view_accessible.h.
  TXTCustomAccObject *GetAccObject();

protected:
  void paintEvent(QPaintEvent *E) override;
  void resizeEvent(QResizeEvent *E) override;
  void mousePressEvent(QMouseEvent *E) override;
  void mouseDoubleClickEvent(QMouseEvent *E) override;
  void mouseMoveEvent(QMouseEvent *E) override;
  void mouseReleaseEvent(QMouseEvent *E) override;
  void leaveEvent(QEvent *E) override;
  void keyPressEvent(QKeyEvent *E) override;
  void wheelEvent(QWheelEvent *E) override;
  void changeEvent(QEvent *E) override;
  void dragEnterEvent(QDragEnterEvent *E) override;
  void dragMoveEvent(QDragMoveEvent *E) override;
  void dragLeaveEvent(QDragLeaveEvent *E) override;
  void dropEvent(QDropEvent *E) override;
  // Gaining and losing the focus repaint; coming back to the control with an
  // editor open hands the focus on to the editor once the event is done.
  void focusInEvent(QFocusEvent *E) override;
  void focusOutEvent(QFocusEvent *E) override;
  void showEvent(QShowEvent *E) override;
  // Touch on the viewport: a pan that begins on the header near a divider resizes that column.
  bool viewportEvent(QEvent *E) override;

private:
  friend class TXTreeViewDropControl;
  static constexpr WPARAM kFocusTimer = 10;
  // Empties the type-ahead text 2 s after the last typed key.
  static constexpr WPARAM kQuickSearchTimer = 13;
  static constexpr WPARAM kDragExpandTimer = 14;
  static constexpr WPARAM kDragScrollTimer = 25;
  static constexpr WPARAM kHotTimer = 12, kColumnsTimer = 27, kTopRowTimer = 120;
  // Posted to the control when it gains the focus with an editor open.
  static constexpr std::uint32_t kRefocusEditor = WM_USER + 120;
  enum TMouseMode { mmFree, mmColResize, mmHeaderClick };
  // The last left-button press on a node's text.
  struct TPress {
    QPoint Pos;
    int Row = -1, Col = -1, ColOffset = -1, RowOffset = 0;
    std::int32_t Item = -1, LastSel = -1;
    bool OnText = false, Deferred = false, DragStarted = false;
    TShiftState Shift = 0;
    std::u16string Link;
  };

  // The widths of the texts painted, measured once (before fCore, which measures with it).
  TTextWidthCache fWidths;
  std::unique_ptr<TXTreeViewCore> fCore;
  std::unique_ptr<TXTAccHost> fAccHost;
  std::unique_ptr<TXTCustomAccObject> fXTAccObject;
  TXTViewDragComponent fDragComponent;
  std::unique_ptr<IXTViewDropControl> fFileControl;
  std::unique_ptr<TXTViewFileTarget> fFileTarget;
  // The source of the drag the file target carries (nullptr: a drag of Qt's own).
  TObject *fFileDragSource = nullptr;
  bool fApplying = false;
  HWND fTimers = 0;
  TMouseMode fMouseMode = mmFree, fPanMode = mmFree;
  TPress fPress;
  // The header section held pressed, the one drawn pressed (only while the
  // pointer is over the held one) and the hot one.
  int fResizeColumn = -1, fSavedWidth = 0, fHeldColumn = -1, fPressedColumn = -1, fHotHeader = -1;
  std::int32_t fLastFittedIndex = -1;
  int fLastFittedWidth = 0, fLastFittedPrevious = 0;

  TXTInplaceEditor *fEditor = nullptr;
  int fPendingRefocus = 0;
  bool fCancelRefocus = false, fShown = false;
  QPoint fDragPos;
  bool fDragging = false;
  const QMimeData *fDragData = nullptr;

  void StartFocusNotice();
  // The header's hot section under the pointer (-1 for none); repaints the header when it changes.
  void SetHotHeader(int Col);
  // Sets the hot cell from the pointer at P (none outside a cell's text).
  void UpdateHotTrack(QPoint P, TShiftState Shift);
  // Moves an open editor to its cell after a scroll or resize.
  void RepositionEditor();
  // The drag is over P: a new target restarts the expand and scroll timers; true when accepted.
  bool DragOverAt(QPoint P);
  void DragScrollDue();
  void EndDrag();
  // The drop at the marked target row: OnFileDragDrop or OnDragDrop.
  void DropOnTarget(const QMimeData *Data);
  void FocusNoticeDue();
  // Hands an accessibility event of the core to the platform's accessibility.
  void RaiseAccEvent(std::uint32_t Event, std::int32_t ChildId);
  void RefocusEditor();
  // The column whose end divider lies within Margin of X on the header, -1 for none.
  int DividerAt(int X, int Margin);
  // A divider position of the viewport in the left-to-right layout (mirrored
  // for right-to-left reading).
  int LayoutX(int X) const;
  // A horizontal scroll bar value and the core's horizontal position, both ways.
  int MirroredBarValue(int V) const;
  // The column being resized follows the pointer at X.
  void ResizeColumnTo(int X);
  // The link under P (the column set's), empty for none.
  std::u16string LinkAt(QPoint P);
  void BeginDrag();
  // A completed click on a node's cell: OnItemClick, and on a check box the row is selected and checked.
  void ItemClick(std::int32_t Item, int Col, TShiftState Shift, int RowOffset, int ColOffset);
  int ColumnStart(int Col);

  void BindNodes();
  // Repaints one visible row.
  void UpdateRow(int Row);
  void Relayout();
  void ApplyScrollBars();
  void SelectRow(int Row, TShiftState Shift, TXTVSelectStyle Style = xtssSelect);
  // Moves the focus Delta rows, over disabled rows.
  void MoveFocusBy(int Delta, TShiftState Shift);
};
